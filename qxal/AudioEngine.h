// The engine object of the audio library, as far as the library's platform
// wrappers and sound preparation need it: the global engine pointer (null
// while no engine exists) and the engine's file access layer.
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "qxal/Audio_BusGraph.h"
#include "qxal/Audio_Platform.h"

// File access of the engine: keeps a record per open file and forwards to the
// file hooks the library installed.
class AudioFileSystem {
public:
    AudioFileSystem() = default;
    ~AudioFileSystem();
    AudioFileSystem(const AudioFileSystem&) = delete;
    AudioFileSystem& operator=(const AudioFileSystem&) = delete;

    // Calls the open hook, which runs onOpened(file, context) or onFailed(context).
    int Open(const char* path, void* context, AudioFileOpened onOpened, AudioFileFailed onFailed);
    int Close(void* file);  // frees the file's record
    size_t Read(void* buffer, size_t size, size_t count, void* file);
    int Seek(void* file, int64_t offset, int origin);
    int64_t Tell(void* file);

    size_t OpenFileCount() const { return files_.size(); }

private:
    struct FileRecord {
        std::string path;
        void* context;
        AudioFileOpened onOpened;
        AudioFileFailed onFailed;
        AudioFileSystem* owner;
    };
    static int OpenedTrampoline(void* file, void* record);
    static int FailedTrampoline(void* record);

    std::unordered_map<void*, FileRecord*> files_;
};

// Keeps the file set the file access layer calls (installed with the
// library's file hooks).
void AudioFileSystem_SetHooks(const AudioFileHooks* hooks);

class AudioEngine {
public:
    // Address of the global engine pointer; it holds null while there is no
    // engine, and the library tests it before file access and decoding work.
    static AudioEngine** Get();
    // Address of the engine's file access object pointer.
    static AudioFileSystem** GetFileSystem(AudioEngine* engine) { return &engine->fileSystem_; }

    // Set while the debug view wants the main output: the mixer then
    // publishes every main block to outputSnapshot.
    std::atomic<bool> debugCapture{false};
    OutputSnapshot outputSnapshot;

private:
    AudioFileSystem* fileSystem_ = nullptr;
};
