// The engine object of the audio library, as far as the library's platform
// wrappers, sound preparation and the voice pool need it: the global engine
// pointer (null while no engine exists), the engine's file access layer and
// its voice count. Until the decoder exists, the engine keeps the decoding
// tasks and commands it is handed without running them.
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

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

struct SoundAsset;
struct Voice;

// A decoding task of a voice whose sound is streamed or compressed. Until the
// decoder exists a task only names its sound and voice.
struct DecodeTask {
    int32_t soundId = 0;
    uint32_t voiceId = 0;
    static DecodeTask* Create(SoundAsset* sound, Voice* voice);
};

// A command for the decoding task of a voice (kind 4: stop).
struct AudioEngineCommand {
    int32_t kind = 0;
    double value = 0.0;
};

class AudioEngine {
public:
    AudioEngine() = default;
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // Address of the global engine pointer; it holds null while there is no
    // engine, and the library tests it before file access and decoding work.
    static AudioEngine** Get();
    // Address of the engine's file access object pointer.
    static AudioFileSystem** GetFileSystem(AudioEngine* engine) { return &engine->fileSystem_; }

    // Set while the debug view wants the main output: the mixer then
    // publishes every main block to outputSnapshot.
    std::atomic<bool> debugCapture{false};
    OutputSnapshot outputSnapshot;

    // The voice pool's limit (128 unless changed).
    static int32_t GetNumVoices(const AudioEngine* engine) { return engine->numVoices_; }
    static void SetNumVoices(AudioEngine* engine, int32_t n) { engine->numVoices_ = n; }
    // Takes the task (the engine owns it from here).
    static void SubmitTask(AudioEngine* engine, DecodeTask* task);
    static void QueueCommand(AudioEngine* engine, uint32_t voiceId, AudioEngineCommand command);

    struct QueuedCommand {
        uint32_t voiceId;
        AudioEngineCommand command;
    };
    const std::vector<DecodeTask*>& Tasks() const { return tasks_; }
    const std::vector<QueuedCommand>& Commands() const { return commands_; }

private:
    int32_t numVoices_ = 128;
    std::vector<DecodeTask*> tasks_;
    std::vector<QueuedCommand> commands_;
    AudioFileSystem* fileSystem_ = nullptr;
};
