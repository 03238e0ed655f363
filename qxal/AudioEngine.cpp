#include "qxal/AudioEngine.h"

#include "qxal/Audio_BufferQueue.h"
#include "qxal/Audio_Noise.h"
#include "qxal/Audio_PlaybackEvents.h"
#include "qxal/Audio_Result.h"
#include "qxal/SyncGroup.h"

namespace audio_engine_file {

AudioEngine* g_engine = nullptr;
AudioFileHooks g_installedHooks = Audio_DefaultFileHooks();

class Held {
public:
    explicit Held(void* mutex) : mutex_(mutex) { Audio_MutexLock(mutex_); }
    ~Held() { Audio_MutexUnlock(mutex_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    void* mutex_;
};

// A decoded voice's loop changes reach its task.
void PostLoopMessage(uint32_t voiceId, int32_t kind, double value) {
    if (AudioEngine* engine = g_engine) engine->PostMessage(voiceId, DecodingMessage{uint32_t(kind), value});
}

}  // namespace audio_engine_file

void AudioFileSystem_InstallHostFunctions(const AudioFileHooks& hooks) {
    audio_engine_file::g_installedHooks = hooks;
    if (AudioEngine* engine = audio_engine_file::g_engine)
        if (AudioFileSystem* files = engine->Files()) files->SetHostFunctions(hooks);
}

AudioFileSystem::AudioFileSystem() : host_(audio_engine_file::g_installedHooks) { Audio_MutexCreate(&lock_); }

AudioFileSystem::~AudioFileSystem() { Audio_MutexDestroy(lock_); }

void AudioFileSystem::SetHostFunctions(const AudioFileHooks& hooks) {
    audio_engine_file::Held hold(lock_);
    host_ = hooks;
}

int AudioFileSystem::HostOpened(void* hostFile, void* context) {
    FileRequest* request = static_cast<FileRequest*>(context);
    AudioEngine* engine = audio_engine_file::g_engine;
    AudioFileSystem* files = engine ? engine->Files() : nullptr;
    int result;
    if (files) {
        AudioFile* file = new AudioFile{request->path, hostFile};
        files->openFiles_.fetch_add(1);
        result = request->opened(file, request->userData);
    } else {
        // No engine to hand the file to: it is closed again and the open fails,
        // so that the stream does not wait for it.
        if (hostFile) audio_engine_file::g_installedHooks.close(hostFile);
        result = request->failed(request->userData);
    }
    delete request;
    return result;
}

int AudioFileSystem::HostFailed(void* context) {
    FileRequest* request = static_cast<FileRequest*>(context);
    const int result = request->failed(request->userData);
    delete request;
    return result;
}

int AudioFileSystem::OpenFile(const char* path, void* userData, AudioFileOpened opened, AudioFileFailed failed) {
    FileRequest* request = new FileRequest{path ? path : "", userData, opened, failed};
    AudioFileHooks host;
    {
        audio_engine_file::Held hold(lock_);
        host = host_;
    }
    // The lock is not held across the host open: its callbacks run inside it.
    return host.open(request->path.c_str(), request, HostOpened, HostFailed);
}

int AudioFileSystem::CloseFile(AudioFile* file) {
    if (!file) return -1;
    int result;
    {
        audio_engine_file::Held hold(lock_);
        result = host_.close(file->hostFile);
    }
    delete file;
    openFiles_.fetch_sub(1);
    return result;
}

size_t AudioFileSystem::ReadFile(void* dest, size_t size, size_t count, AudioFile* file) {
    if (!file) return 0;
    AudioFileHooks host;
    {
        audio_engine_file::Held hold(lock_);
        host = host_;
    }
    return host.read(dest, size, count, file->hostFile);
}

int AudioFileSystem::SeekFile(AudioFile* file, int64_t offset, int origin) {
    if (!file) return -1;
    AudioFileHooks host;
    {
        audio_engine_file::Held hold(lock_);
        host = host_;
    }
    return host.seek(file->hostFile, offset, origin);
}

int64_t AudioFileSystem::TellFile(AudioFile* file) {
    if (!file) return -1;
    AudioFileHooks host;
    {
        audio_engine_file::Held hold(lock_);
        host = host_;
    }
    return host.tell(file->hostFile);
}

int32_t AudioFileSystem::FindStreamedSound(const char*) const { return -1; }
void AudioFileSystem::RegisterStreamedSound(const char*, int32_t) {}
void AudioFileSystem::UnregisterStreamedSound(const char*) {}
void AudioFileSystem::RegisterAssets() {}

AudioEngine** AudioEngine::Get() { return &audio_engine_file::g_engine; }

bool AudioEngine::Create() {
    if (audio_engine_file::g_engine) return false;
    audio_engine_file::g_engine = new AudioEngine;
    return true;
}

void AudioEngine::Destroy() {
    AudioEngine* engine = audio_engine_file::g_engine;
    audio_engine_file::g_engine = nullptr;
    delete engine;
}

AudioEngine::~AudioEngine() {
    DestroySyncGroups();
    // The decoder goes before the file layer: its streams close their files.
    delete decoder_;
    delete files_;
    delete bufferQueues_;
}

void AudioEngine::DestroySyncGroups() {
    for (SyncGroup*& group : syncGroups_) {
        delete group;
        group = nullptr;
    }
    syncGroups_.clear();
}

bool AudioEngine::Init(bool threaded) {
    delete decoder_;
    decoder_ = nullptr;
    delete files_;
    delete bufferQueues_;
    bufferQueues_ = new BufferQueuePool;
    files_ = new AudioFileSystem;
    decoder_ = new StreamDecoder(threaded);
    Audio_SetDecoderLoopMessage(audio_engine_file::PostLoopMessage);
    state_.store(kRunning);
    return true;
}

void AudioEngine::Shutdown() {
    delete decoder_;
    decoder_ = nullptr;
    delete files_;
    files_ = nullptr;
    delete bufferQueues_;
    bufferQueues_ = nullptr;
    state_.store(kNotRunning);
}

void AudioEngine::SetNumVoices(int32_t count) {
    // Every source lets go of its queue at once (a fading source would still
    // read it) before the queues are remade.
    std::vector<ALuint>& sources = Audio_SourceNames();
    if (!sources.empty()) {
        qxalSourceStopv(int32_t(sources.size()), sources.data());
        Audio_CheckALError("Stopping sources", "QXAL/src/AudioEngine", "SetNumVoices", __LINE__);
    }
    if (decoder_) decoder_->StopThreads();
    if (bufferQueues_) bufferQueues_->Resize(count < 32 ? count : count < 64 ? 32 : count / 2);
    if (decoder_) decoder_->StartThreads();
    voiceCount_ = uint64_t(count < 0 ? 0 : count);
}

BufferQueue* AudioEngine::AcquireBufferQueue() { return bufferQueues_ ? bufferQueues_->Acquire() : nullptr; }

void AudioEngine::AddTask(DecodingTask task) {
    if (decoder_) decoder_->AddTask(std::move(task));
}

void AudioEngine::PostMessage(uint32_t voiceId, DecodingMessage message) {
    if (decoder_) decoder_->PostMessage(voiceId, message);
}

int32_t AudioEngine::CreateSyncGroup(bool loop) {
    SyncGroup* group = new SyncGroup(loop);
    for (size_t i = 0; i < syncGroups_.size(); ++i)
        if (!syncGroups_[i]) {
            syncGroups_[i] = group;
            return int32_t(i);
        }
    syncGroups_.push_back(group);
    return int32_t(syncGroups_.size() - 1);
}

bool AudioEngine::DestroySyncGroup(int32_t id) {
    SyncGroup* group = GetSyncGroup(id);
    if (!group) return false;
    syncGroups_[size_t(id)] = nullptr;
    delete group;
    return true;
}

SyncGroup* AudioEngine::GetSyncGroup(int32_t id) const {
    if (id < 0 || size_t(id) >= syncGroups_.size()) return nullptr;
    return syncGroups_[size_t(id)];
}

void AudioEngine::UpdateSyncGroups() {
    for (SyncGroup* group : syncGroups_)
        if (group) group->Update();
}
