// The engine object of the audio library: the voice count, the buffer-queue
// pool, the stream decoder, the file access layer the streams read through
// and the sync groups. It is reached through one library-wide pointer, null
// while the library is not initialised; every entry point that needs the
// engine checks the pointer first.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qxal/Audio_BusGraph.h"
#include "qxal/Audio_Decoder.h"
#include "qxal/Audio_Platform.h"

class BufferQueue;
class BufferQueuePool;
class SyncGroup;

// One open file handed to a stream: the path it was opened with and the
// host's file.
struct AudioFile {
    std::string path;
    void* hostFile = nullptr;
};

// One pending open.
struct FileRequest {
    std::string path;
    void* userData = nullptr;
    AudioFileOpened opened = nullptr;  // receives the AudioFile
    AudioFileFailed failed = nullptr;
};

// Adapts the host's five file functions to the streams: a stream holds an
// AudioFile, the host functions see only their own file.
class AudioFileSystem {
public:
    AudioFileSystem();  // with the library's installed file functions
    ~AudioFileSystem();
    AudioFileSystem(const AudioFileSystem&) = delete;
    AudioFileSystem& operator=(const AudioFileSystem&) = delete;

    void SetHostFunctions(const AudioFileHooks& hooks);
    // The host open is called with the path; its success runs opened(AudioFile,
    // userData), its failure failed(userData). Returns the host open's result.
    int OpenFile(const char* path, void* userData, AudioFileOpened opened, AudioFileFailed failed);
    int CloseFile(AudioFile* file);  // the host close's result; the AudioFile is gone
    size_t ReadFile(void* dest, size_t size, size_t count, AudioFile* file);
    int SeekFile(AudioFile* file, int64_t offset, int origin);
    int64_t TellFile(AudioFile* file);

    // Streamed sounds are not shared between voices: never found, and
    // registration does nothing.
    int32_t FindStreamedSound(const char* path) const;
    void RegisterStreamedSound(const char* path, int32_t soundId);
    void UnregisterStreamedSound(const char* path);
    void RegisterAssets();

    // AudioFiles made and not yet closed (for leak checks).
    size_t OpenFileCount() const { return openFiles_.load(); }

private:
    static int HostOpened(void* hostFile, void* request);
    static int HostFailed(void* request);

    AudioFileHooks host_;
    void* lock_ = nullptr;
    std::atomic<size_t> openFiles_{0};
    friend class AudioEngine;
};

// The library's file functions changed: later file layers take them, and
// so does the engine's current one.
void AudioFileSystem_InstallHostFunctions(const AudioFileHooks& hooks);

class AudioEngine {
public:
    enum : uint32_t { kNotRunning = 0, kRunning = 2 };

    AudioEngine() = default;
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // Address of the library-wide engine pointer.
    static AudioEngine** Get();
    // False while an engine exists; else a new engine becomes the library's.
    static bool Create();
    // The library-wide engine is destroyed and the pointer cleared.
    static void Destroy();

    // Makes the pool (64 queues), the file layer and the decoder (with worker
    // threads unless threaded is false: the tests run its passes), replacing
    // any there were; the engine is running. Always true.
    bool Init(bool threaded = true);
    // Destroys the decoder (threads joined), the file layer and the pool.
    void Shutdown();
    uint32_t State() const { return state_.load(); }

    // Called while no voice plays: the decoder's threads are stopped, the pool
    // sized for count voices, the threads started again.
    void SetNumVoices(int32_t count);
    uint64_t GetVoiceCount() const { return voiceCount_; }

    BufferQueue* AcquireBufferQueue();  // none without a pool
    void AddTask(DecodingTask task);    // dropped without a decoder
    void PostMessage(uint32_t voiceId, DecodingMessage message);

    BufferQueuePool* BufferQueues() const { return bufferQueues_; }
    StreamDecoder* Decoder() const { return decoder_; }
    AudioFileSystem* Files() const { return files_; }

    int32_t CreateSyncGroup(bool loop);
    bool DestroySyncGroup(int32_t id);
    SyncGroup* GetSyncGroup(int32_t id) const;
    size_t SyncGroupSlots() const { return syncGroups_.size(); }
    void UpdateSyncGroups();

    bool GetDebugCapture() const { return debugCapture.load(); }
    void SetDebugCapture(bool on) { debugCapture.store(on); }

    // The voice pool's limit (128 unless changed).
    static int32_t GetNumVoices(const AudioEngine* engine) { return int32_t(engine->voiceCount_); }

    // Set while the debug view wants the main output: the mixer then
    // publishes every main block to outputSnapshot.
    std::atomic<bool> debugCapture{false};
    OutputSnapshot outputSnapshot;

private:
    void DestroySyncGroups();

    uint64_t voiceCount_ = 128;
    BufferQueuePool* bufferQueues_ = nullptr;
    StreamDecoder* decoder_ = nullptr;
    AudioFileSystem* files_ = nullptr;
    std::vector<SyncGroup*> syncGroups_;
    std::atomic<uint32_t> state_{kNotRunning};
};
