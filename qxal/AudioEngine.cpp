#include "qxal/AudioEngine.h"

namespace audio_engine_file {
AudioFileHooks g_fileHooks = Audio_DefaultFileHooks();
AudioEngine* g_engine = nullptr;
}  // namespace audio_engine_file

AudioEngine** AudioEngine::Get() { return &audio_engine_file::g_engine; }

AudioEngine::~AudioEngine() {
    for (DecodeTask* task : tasks_) delete task;
}

void AudioEngine::SubmitTask(AudioEngine* engine, DecodeTask* task) {
    if (engine && task)
        engine->tasks_.push_back(task);
    else
        delete task;
}

void AudioEngine::QueueCommand(AudioEngine* engine, uint32_t voiceId, AudioEngineCommand command) {
    if (engine) engine->commands_.push_back(QueuedCommand{voiceId, command});
}

void AudioFileSystem_SetHooks(const AudioFileHooks* hooks) {
    audio_engine_file::g_fileHooks = hooks ? *hooks : Audio_DefaultFileHooks();
}

AudioFileSystem::~AudioFileSystem() {
    for (auto& entry : files_) delete entry.second;
}

int AudioFileSystem::OpenedTrampoline(void* file, void* context) {
    FileRecord* record = static_cast<FileRecord*>(context);
    if (file) {
        auto [it, inserted] = record->owner->files_.emplace(file, record);
        if (!inserted) {  // the hook handed out a file that is already open here
            delete it->second;
            it->second = record;
        }
    }
    return record->onOpened(file, record->context);
}

int AudioFileSystem::FailedTrampoline(void* context) {
    FileRecord* record = static_cast<FileRecord*>(context);
    void* callerContext = record->context;
    AudioFileFailed onFailed = record->onFailed;
    delete record;
    return onFailed(callerContext);
}

int AudioFileSystem::Open(const char* path, void* context, AudioFileOpened onOpened, AudioFileFailed onFailed) {
    FileRecord* record = new FileRecord{path ? path : "", context, onOpened, onFailed, this};
    return audio_engine_file::g_fileHooks.open(record->path.c_str(), record, OpenedTrampoline, FailedTrampoline);
}

int AudioFileSystem::Close(void* file) {
    const int result = audio_engine_file::g_fileHooks.close(file);
    auto it = files_.find(file);
    if (it != files_.end()) {
        delete it->second;
        files_.erase(it);
    }
    return result;
}

size_t AudioFileSystem::Read(void* buffer, size_t size, size_t count, void* file) {
    return audio_engine_file::g_fileHooks.read(buffer, size, count, file);
}

int AudioFileSystem::Seek(void* file, int64_t offset, int origin) {
    return audio_engine_file::g_fileHooks.seek(file, offset, origin);
}

int64_t AudioFileSystem::Tell(void* file) { return audio_engine_file::g_fileHooks.tell(file); }
