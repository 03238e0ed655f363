/*
 * Moves streamed voices from compressed or file data to filled PCM chunks on a fixed set of
 * workers. CreateDecodingTask ties a stream and a borrowed queue to a voice, AddTask hands the
 * task to a worker, and each pass opens the stream, applies waiting messages and fills the queue's
 * free chunks. A task travels through a worker's new, active and finished lists until
 * CollectFinished takes it away. Each worker's lock guards its lists and inbox, while the
 * decoder's own lock serves only the timed wait and its wake-up.
 */
#include "qxal/Audio_Decoder.h"

#include <chrono>

#include "qxal/AudioEngine.h"
#include "qxal/Audio_BufferQueue.h"
#include "qxal/Audio_Noise.h"
#include "qxal/Audio_PlaybackEvents.h"
#include "qxal/Audio_Platform.h"
#include "qxal/Audio_Result.h"
#include "qxal/Audio_Streams.h"

namespace audio_decoder {

// Holds a library mutex for the enclosing scope, so the early returns inside the locked loops
// below release it too. A copy would unlock the same mutex twice, hence the deleted copy
// operations.
class Held {
public:
    explicit Held(void* mutex) : mutex_(mutex) { Audio_MutexLock(mutex_); }
    ~Held() { Audio_MutexUnlock(mutex_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    void* mutex_;
};

// The caller holds the worker's lock, because the worker moves tasks between its lists under that
// lock.
bool HasVoice(const std::list<DecodingTask>& tasks, uint32_t voiceId) {
    for (const DecodingTask& task : tasks)
        if (task.GetVoiceId() == voiceId) return true;
    return false;
}

}  // namespace audio_decoder

using audio_decoder::Held;

// These are defaulted here and not in the header because the header only forward-declares
// CompressedAudioStream, and destroying or moving its unique_ptr needs the complete type.
DecodingTask::DecodingTask() = default;
DecodingTask::~DecodingTask() = default;
DecodingTask::DecodingTask(DecodingTask&&) noexcept = default;
DecodingTask& DecodingTask::operator=(DecodingTask&&) noexcept = default;

// Without an engine, sound, voice or free queue the task comes back as kFailed with no stream, so
// a worker's next pass moves it straight to the finished list. Past that check sound, voice and
// queue are known to be non-null.
DecodingTask CreateDecodingTask(SoundAsset* sound, Voice* voice) {
    DecodingTask task;
    task.voiceId_ = voice ? voice->voiceId : 0;
    AudioEngine* engine = *AudioEngine::Get();
    BufferQueue* queue = engine && sound && voice ? engine->AcquireBufferQueue() : nullptr;
    if (!queue) {
        task.state_ = DecodingTask::kFailed;
        return task;
    }
    task.queue_ = queue;
    queue->NameBuffers(sound);
    if (!sound->streamed)
        task.stream_ = std::make_unique<VorbisMemoryStream>(sound->compressedData, sound->compressedSize);
    else if (sound->compressed)
        task.stream_ = std::make_unique<VorbisFileStream>(sound->path);
    else
        task.stream_ = std::make_unique<WavFileStream>(sound->path);
    qxalSourcep(Audio_SourceNameAt(voice->sourceIndex), AL_SOURCE_BUFFER_QUEUE, static_cast<SourceStream*>(queue));
    Audio_CheckALError("Setting source buffer queue", "QXAL/src/DecodingTask", "CreateDecodingTask", __LINE__);
    // The stream is not open yet, so these settings wait in the task's message queue until Step
    // finds it open. They are applied in this order, with the loop flag and range set before any
    // seek.
    task.PushMessage({DecodingMessage::kLoop, voice->loop ? 1.0 : 0.0});
    task.PushMessage({DecodingMessage::kLoopStart, voice->loopStart});
    task.PushMessage({DecodingMessage::kLoopEnd, voice->loopEnd});
    // An offset of exactly -1 selects the sound's default position: -1 with a default of 2.5 seeks
    // to 2.5 seconds. An offset of 0 posts no seek, even when the sound has a default position.
    if (voice->startOffset > 0.0f)
        task.PushMessage({DecodingMessage::kSeek, double(voice->startOffset)});
    else if (voice->startOffset == -1.0f && sound->defaultPosition > 0.0f)
        task.PushMessage({DecodingMessage::kSeek, double(sound->defaultPosition)});
    return task;
}

const char* DecodingTask::GetErrorText() const {
    return stream_ ? stream_->GetErrorText().c_str() : "Stream was not created\n";
}

void DecodingTask::Start() {
    state_ = kOpening;
    if (stream_) stream_->Open();
}

// A stream that is neither decoding nor failed leaves the task in kOpening, and the next pass asks
// again. A missing stream counts as failed.
void DecodingTask::CheckOpen() {
    const uint32_t streamState = stream_ ? stream_->GetState() : CompressedAudioStream::kFailed;
    if (streamState == CompressedAudioStream::kDecoding) {
        state_ = kDecoding;
    } else if (streamState == CompressedAudioStream::kFailed) {
        if (queue_) queue_->SetFlag(SourceStream::kFailed);
        state_ = kFailed;
    }
}

// Step has already checked that the stream exists and is open; nothing is checked again here.
// Unknown kinds are ignored.
void DecodingTask::Apply(const DecodingMessage& message) {
    switch (message.kind) {
        case DecodingMessage::kLoop: stream_->SetLoop(message.value != 0.0); break;
        case DecodingMessage::kLoopStart: stream_->SetLoopStart(message.value); break;
        case DecodingMessage::kLoopEnd: stream_->SetLoopEnd(message.value); break;
        case DecodingMessage::kSeek: stream_->Seek(message.value); break;
        case DecodingMessage::kStop: stream_->Close(); break;
        default: break;
    }
}

void DecodingTask::Step() {
    if (!stream_ || !queue_) {
        state_ = kFailed;
        if (queue_) queue_->SetFlag(SourceStream::kFailed);
        return;
    }
    // The open check is repeated for each message because a stop message closes the stream, and
    // what follows it must not be applied to a closed stream.
    while (!messages_.empty() && stream_->IsOpen()) {
        const DecodingMessage message = messages_.front();
        messages_.pop_front();
        Apply(message);
    }
    // A detach request closes the stream before its state is read below, so it is handled ahead of
    // any further decoding.
    if (stream_->IsOpen() && (queue_->GetFlags() & SourceStream::kDetachRequest)) stream_->Close();
    switch (stream_->GetState()) {
        case CompressedAudioStream::kClosed:
            queue_->SetFlag(SourceStream::kFailed);
            state_ = kDone;
            break;
        case CompressedAudioStream::kDecoding: {
            // A seek can bring an ended stream back to decoding, so an end flag from an earlier
            // pass is cleared before new chunks arrive.
            queue_->ClearEndFlag();
            PcmChunk* chunk = queue_->PopFree();
            // Runs until the queue has no free chunk left. Every chunk popped goes back to one of
            // the queue's two lists on each path, otherwise the pool would shrink.
            while (chunk) {
                stream_->Decode(chunk);
                const uint32_t after = stream_->GetState();
                if (after == CompressedAudioStream::kDecoding) {
                    queue_->ClearEndFlag();
                    queue_->PushFilled(chunk);
                    chunk = queue_->PopFree();
                } else if (after == CompressedAudioStream::kFailed) {
                    queue_->PushFree(chunk);
                    queue_->SetFlag(SourceStream::kFailed);
                    state_ = kFailed;
                    return;
                } else {  // ended (or closed by a failing read)
                    // The last chunk may be partly filled and still has to be played; an empty one
                    // returns to the free list. The task stays in kDecoding, so later passes still
                    // apply messages such as a seek.
                    if (chunk->Filled() > 0)
                        queue_->PushFilled(chunk);
                    else
                        queue_->PushFree(chunk);
                    queue_->SetFlag(SourceStream::kEnded);
                    return;
                }
            }
            break;
        }
        case CompressedAudioStream::kEnded: queue_->SetFlag(SourceStream::kEnded); break;
        case CompressedAudioStream::kFailed:
            queue_->SetFlag(SourceStream::kFailed);
            state_ = kFailed;
            break;
        default: break;
    }
}

DecoderThread::DecoderThread(StreamDecoder* owner) : owner_(owner) {
    Audio_ThreadInit(&thread_);
    Audio_MutexCreate(&lock_);
}

// The thread is joined before the lists are cleared, since a running pass works on them partly
// without the lock.
DecoderThread::~DecoderThread() {
    StopThread();
    active_.clear();
    new_.clear();
    finished_.clear();
    inbox_.clear();
    Audio_MutexDestroy(lock_);
}

void DecoderThread::StartThread() {
    // Cleared before the thread exists; a stop request left from an earlier run would make Run
    // return at once.
    stop_.store(false);
    Audio_ThreadCreate(&thread_, Entry, this);
}

void DecoderThread::StopThread() {
    if (!thread_) return;
    stop_.store(true);
    {
        // Under the decoder's lock, so that a worker between its check of the
        // stop request and its wait cannot miss the wake-up.
        Held hold(owner_->lock_);
        owner_->wake_.notify_all();
    }
    Audio_ThreadJoinAndClear(&thread_);
}

void DecoderThread::Entry(void* self) { static_cast<DecoderThread*>(self)->Run(); }

void DecoderThread::Run() {
    if (stop_.load()) return;
    for (;;) {
        // The deadline is taken before the pass, so the period includes the work: after a 5 ms
        // pass the worker waits about 11 ms, and after a 20 ms pass it goes on without waiting.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(StreamDecoder::kPassMilliseconds);
        Pass();
        {
            StreamDecoder::Lockable lockable{owner_->lock_};
            std::unique_lock<StreamDecoder::Lockable> hold(lockable);
            owner_->wake_.wait_until(hold, deadline, [this] { return stop_.load(); });
        }
        if (stop_.load()) return;
    }
}

// The caller holds this worker's lock.
size_t DecoderThread::Load() { return active_.size() + new_.size(); }

void DecoderThread::Pass() {
    {
        Held hold(lock_);
        // New tasks join the active list before the inbox is delivered, so a message posted right
        // after AddTask finds its task. An entry whose task has finished meanwhile matches nothing
        // and is dropped by the clear.
        active_.splice(active_.end(), new_);
        for (const InboxEntry& entry : inbox_)
            for (DecodingTask& task : active_)
                if (task.GetVoiceId() == entry.voiceId) {
                    task.PushMessage(entry.message);
                    break;
                }
        inbox_.clear();
    }
    // Only this worker touches its active tasks, so they are worked on
    // without the lock; only the moves between lists take it.
    for (auto it = active_.begin(); it != active_.end();) {
        DecodingTask& task = *it;
        // The three checks follow one another without else, so a stream that opens immediately is
        // started, checked and decoded in the same pass.
        if (task.GetState() == DecodingTask::kNew) task.Start();
        if (task.GetState() == DecodingTask::kOpening) task.CheckOpen();
        if (task.GetState() == DecodingTask::kDecoding) task.Step();
        // Taken before the splice, after which the iterator belongs to the finished list and
        // stepping it would leave the active one.
        auto next = std::next(it);
        if (task.IsFinished()) {
            Held hold(lock_);
            finished_.splice(finished_.end(), active_, it);
        }
        it = next;
    }
}

void StreamDecoder::Lockable::lock() { Audio_MutexLock(mutex); }
void StreamDecoder::Lockable::unlock() { Audio_MutexUnlock(mutex); }

StreamDecoder::StreamDecoder(bool threaded) : threaded_(threaded) {
    Audio_MutexCreate(&lock_);
    StartThreads();
}

StreamDecoder::~StreamDecoder() {
    // Workers wait on this decoder's lock, so they must be joined before it is destroyed.
    StopThreads();
    Audio_MutexDestroy(lock_);
}

// Workers are locked one at a time, so the loads may change before the task is pushed; that
// affects only the balance. Loads of 2, 1, 1 and 3 pick the second worker.
void StreamDecoder::AddTask(DecodingTask task) {
    DecoderThread* least = nullptr;
    size_t leastLoad = 0;
    for (auto& worker : workers_) {
        Held hold(worker->lock_);
        const size_t load = worker->Load();
        if (!least || load < leastLoad) {
            least = worker.get();
            leastLoad = load;
        }
    }
    if (!least) return;  // no workers (between a stop and a start): the task is dropped
    Held hold(least->lock_);
    least->new_.push_back(std::move(task));
}

// The message goes to the inbox and not to the task, whose message queue the worker uses without
// the lock. It takes effect on that worker's next pass.
void StreamDecoder::PostMessage(uint32_t voiceId, DecodingMessage message) {
    for (auto& worker : workers_) {
        Held hold(worker->lock_);
        if (audio_decoder::HasVoice(worker->active_, voiceId) || audio_decoder::HasVoice(worker->new_, voiceId)) {
            worker->inbox_.push_back({voiceId, message});
            return;
        }
        if (audio_decoder::HasVoice(worker->finished_, voiceId)) {
            AudioLog(3, "Warning: Message for sound with id %d was rejected as it has finished and is waiting to "
                        "deinitialise\n",
                     int(voiceId));
            return;
        }
    }
    AudioLog(2, "Error: Could not find decoding task for sound with id %d\n", int(voiceId));
}

// Splicing moves the list nodes without copying tasks. The caller then owns them, and their
// streams are destroyed outside the worker's lock.
std::list<DecodingTask> StreamDecoder::CollectFinished() {
    std::list<DecodingTask> result;
    for (auto& worker : workers_) {
        Held hold(worker->lock_);
        result.splice(result.end(), worker->finished_);
    }
    return result;
}

// Clearing the workers also destroys the tasks they still hold, including finished ones not yet
// collected.
void StreamDecoder::StopThreads() {
    for (auto& worker : workers_) worker->StopThread();
    workers_.clear();
}

// Tops the list up to kWorkers, so a second call without a stop in between adds nothing.
void StreamDecoder::StartThreads() {
    while (workers_.size() < size_t(kWorkers)) {
        workers_.push_back(std::make_unique<DecoderThread>(this));
        if (threaded_) workers_.back()->StartThread();
    }
}

void StreamDecoder::RunPassOnCaller() {
    if (threaded_) return;
    for (auto& worker : workers_) worker->Pass();
}

size_t StreamDecoder::WorkerLoad(size_t worker) {
    if (worker >= workers_.size()) return 0;
    Held hold(workers_[worker]->lock_);
    return workers_[worker]->Load();
}

size_t StreamDecoder::WorkerInbox(size_t worker) {
    if (worker >= workers_.size()) return 0;
    Held hold(workers_[worker]->lock_);
    return workers_[worker]->inbox_.size();
}

// The returned pointer outlives the lock. Splices between lists keep a task's address, so it holds
// until the task is destroyed or moved from.
const DecodingTask* StreamDecoder::FindTask(uint32_t voiceId) {
    for (auto& worker : workers_) {
        Held hold(worker->lock_);
        for (const std::list<DecodingTask>* list : {&worker->active_, &worker->new_, &worker->finished_})
            for (const DecodingTask& task : *list)
                if (task.GetVoiceId() == voiceId) return &task;
    }
    return nullptr;
}
