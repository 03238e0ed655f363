// Decoding of streamed voices: one task per voice owns its stream and borrows
// the buffer queue that links it to the voice's source; the stream decoder
// runs every task on four worker threads, each working through its tasks
// every 16 ms. The game's thread creates tasks, posts the voices' loop, seek
// and stop requests as messages, and collects the tasks that have finished.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <vector>

class BufferQueue;
class CompressedAudioStream;
struct SoundAsset;
struct Voice;

// Kinds: 0 loop flag (value 0 or 1), 1 loop start, 2 loop end (seconds),
// 3 seek (seconds), 4 stop.
struct DecodingMessage {
    enum : uint32_t { kLoop = 0, kLoopStart = 1, kLoopEnd = 2, kSeek = 3, kStop = 4 };
    uint32_t kind = 0;
    double value = 0.0;
};

class DecodingTask {
public:
    enum : uint32_t { kNew = 0, kOpening = 1, kDecoding = 2, kDone = 3, kFailed = 4 };

    DecodingTask();
    ~DecodingTask();
    DecodingTask(DecodingTask&&) noexcept;
    DecodingTask& operator=(DecodingTask&&) noexcept;
    DecodingTask(const DecodingTask&) = delete;
    DecodingTask& operator=(const DecodingTask&) = delete;

    void Start();
    void CheckOpen();
    void Step();
    bool IsFinished() const { return state_ == kDone || state_ == kFailed; }
    uint32_t GetState() const { return state_; }
    uint32_t GetVoiceId() const { return voiceId_; }
    void PushMessage(const DecodingMessage& message) { messages_.push_back(message); }
    const char* GetErrorText() const;

    BufferQueue* Queue() const { return queue_; }
    CompressedAudioStream* Stream() const { return stream_.get(); }

private:
    void Apply(const DecodingMessage& message);

    std::unique_ptr<CompressedAudioStream> stream_;
    BufferQueue* queue_ = nullptr;
    uint32_t state_ = kNew;
    std::deque<DecodingMessage> messages_;
    uint32_t voiceId_ = 0;
    friend DecodingTask CreateDecodingTask(SoundAsset* sound, Voice* voice);
};

// A task for the voice, which InitNoise has set up for the sound: it borrows
// a queue from the engine's pool, makes the stream the sound's kind needs,
// gives the voice's source the queue and carries the voice's loop and start
// as its first messages. Without engine the task is failed from the start.
DecodingTask CreateDecodingTask(SoundAsset* sound, Voice* voice);

class StreamDecoder;

class DecoderThread {
public:
    explicit DecoderThread(StreamDecoder* owner);
    ~DecoderThread();  // stops and joins the thread, destroys the tasks
    DecoderThread(const DecoderThread&) = delete;
    DecoderThread& operator=(const DecoderThread&) = delete;

    void StartThread();
    // Asks the thread to end and joins it.
    void StopThread();
    void Pass();

private:
    static void Entry(void* self);
    void Run();
    size_t Load();

    struct InboxEntry {
        uint32_t voiceId;
        DecodingMessage message;
    };
    void* thread_ = nullptr;
    void* lock_ = nullptr;
    std::list<DecodingTask> active_;
    std::list<DecodingTask> new_;
    std::list<DecodingTask> finished_;
    std::vector<InboxEntry> inbox_;
    StreamDecoder* owner_;
    std::atomic<bool> stop_{false};
    friend class StreamDecoder;
};

class StreamDecoder {
public:
    static constexpr int kWorkers = 4;
    static constexpr int kPassMilliseconds = 16;

    explicit StreamDecoder(bool threaded);
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    // To the worker with the fewest active and new tasks (the first on a tie).
    void AddTask(DecodingTask task);
    void PostMessage(uint32_t voiceId, DecodingMessage message);
    std::list<DecodingTask> CollectFinished();
    void StopThreads();
    void StartThreads();
    // One pass of every worker on the caller's thread; nothing while the
    // decoder runs worker threads.
    void RunPassOnCaller();

    bool Threaded() const { return threaded_; }
    size_t WorkerCount() const { return workers_.size(); }
    // Active plus new tasks of a worker, and its undelivered messages.
    size_t WorkerLoad(size_t worker);
    size_t WorkerInbox(size_t worker);
    // A voice's task in any list of any worker, or none: for looking at tasks
    // between the passes of a decoder without threads.
    const DecodingTask* FindTask(uint32_t voiceId);

private:
    // BasicLockable over the library mutex, for the condition variable.
    struct Lockable {
        void* mutex;
        void lock();
        void unlock();
    };

    std::vector<std::unique_ptr<DecoderThread>> workers_;
    void* lock_ = nullptr;
    std::condition_variable_any wake_;
    bool threaded_;
    friend class DecoderThread;
};
