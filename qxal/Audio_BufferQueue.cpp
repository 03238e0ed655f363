#include "qxal/Audio_BufferQueue.h"

#include "qxal/Audio_Platform.h"
#include "qxal/Audio_Result.h"

namespace audio_buffer_queue {
constexpr const char* kFile = "QXAL/src/BufferQueue";

// Holds a library mutex for a scope.
class Hold {
public:
    explicit Hold(void* mutex) : mutex_(mutex) { Audio_MutexLock(mutex_); }
    ~Hold() { Audio_MutexUnlock(mutex_); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    void* mutex_;
};
}  // namespace audio_buffer_queue

using audio_buffer_queue::Hold;

BufferQueue::BufferQueue(BufferQueuePool* pool) : pool_(pool) {
    Audio_MutexCreate(&lock_);
    sampleMemory_ = static_cast<uint8_t*>(AudioAlloc(2 * kChunkBytes));
    ALuint names[2] = {0, 0};
    qxalGenBuffers(2, names);
    CheckALError("Generating buffers", audio_buffer_queue::kFile, "BufferQueue", __LINE__);
    for (int i = 0; i < 2; ++i) {
        // Without sample memory the chunks hold nothing and are never handed out.
        chunks_[i] = std::make_unique<PcmChunk>(sampleMemory_ ? sampleMemory_ + i * kChunkBytes : nullptr,
                                                sampleMemory_ ? kChunkBytes : 0, names[i]);
        if (sampleMemory_) free_.push_back(chunks_[i].get());
    }
}

BufferQueue::~BufferQueue() {
    ALuint names[2] = {chunks_[0]->BufferName(), chunks_[1]->BufferName()};
    qxalDeleteBuffers(2, names);
    CheckALError("Deleting buffers", audio_buffer_queue::kFile, "~BufferQueue", __LINE__);
    AudioFree(sampleMemory_);
    Audio_MutexDestroy(lock_);
}

PcmChunk* BufferQueue::PopFree() {
    Hold hold(lock_);
    if ((flags_ & (kFailed | kDetachRequest)) || free_.empty()) return nullptr;
    PcmChunk* chunk = free_.front();
    free_.pop_front();
    return chunk;
}

void BufferQueue::PushFilled(PcmChunk* chunk) {
    if (!chunk) return;
    Hold hold(lock_);
    if (flags_ & (kFailed | kDetachRequest)) {
        chunk->Reset();
        free_.push_back(chunk);
    } else {
        filled_.push_back(chunk);
    }
}

PcmChunk* BufferQueue::PopFilled() {
    Hold hold(lock_);
    if (filled_.empty()) return nullptr;
    PcmChunk* chunk = filled_.front();
    filled_.pop_front();
    return chunk;
}

void BufferQueue::PushFree(PcmChunk* chunk) {
    if (!chunk) return;
    Hold hold(lock_);
    chunk->Reset();
    free_.push_back(chunk);
}

void BufferQueue::ReturnBuffer(ALuint bufferName) {
    Hold hold(lock_);
    for (auto& chunk : chunks_)
        if (sampleMemory_ && chunk->BufferName() == bufferName && bufferName != 0) {
            chunk->Reset();
            free_.push_back(chunk.get());
            return;
        }
}

void BufferQueue::RequeueFilled() {
    Hold hold(lock_);
    while (!filled_.empty()) {
        PcmChunk* chunk = filled_.front();
        filled_.pop_front();
        chunk->Reset();
        free_.push_back(chunk);
    }
}

uint32_t BufferQueue::GetFlags() {
    Hold hold(lock_);
    return flags_;
}

void BufferQueue::ClearEndFlag() {
    Hold hold(lock_);
    flags_ &= ~kEnded;
}

void BufferQueue::SetFlag(uint32_t flag) {
    Hold hold(lock_);
    flags_ |= flag;
    if ((flags_ & kFailed) && (flags_ & kDetachRequest)) {
        Reset();
        if (pool_) pool_->Return(this);  // lock order: queue, then pool
    }
}

void BufferQueue::NameBuffers(const SoundRecord* sound) {
    for (auto& chunk : chunks_) qxalSetBufferName(chunk->BufferName(), sound);
}

void BufferQueue::Reset() {
    Hold hold(lock_);
    free_.clear();
    filled_.clear();
    for (auto& chunk : chunks_) {
        chunk->Reset();
        if (sampleMemory_) free_.push_back(chunk.get());
    }
    flags_ = 0;
}

bool BufferQueue::PopChunk(DecodedChunk* out) {
    PcmChunk* chunk = PopFilled();
    if (!chunk) return false;
    out->samples = chunk->Data();
    out->size = int32_t(chunk->Filled());
    out->format = chunk->Format();
    out->frequency = int32_t(chunk->Frequency());
    out->bufferName = chunk->BufferName();
    out->positionMap = chunk->Markers().empty() ? nullptr : chunk->Markers().data();
    out->positionCount = uint32_t(chunk->Markers().size());
    return true;
}

size_t BufferQueue::FreeCount() {
    Hold hold(lock_);
    return free_.size();
}

size_t BufferQueue::FilledCount() {
    Hold hold(lock_);
    return filled_.size();
}

BufferQueuePool::BufferQueuePool() {
    Audio_MutexCreate(&lock_);
    Resize(kInitialQueues);
}

BufferQueuePool::~BufferQueuePool() {
    {
        Hold hold(lock_);
        free_.clear();
    }
    all_.clear();
    Audio_MutexDestroy(lock_);
}

// Queues are made, reset and destroyed outside the pool's lock: they take
// the layer's context lock and their own, and a queue's flags take the pool's
// lock inside both (the mixer sets them under the context lock).
BufferQueue* BufferQueuePool::Acquire() {
    {
        Hold hold(lock_);
        if (!free_.empty()) {
            BufferQueue* queue = free_.front();
            free_.pop_front();
            return queue;
        }
    }
    auto made = std::make_unique<BufferQueue>(this);
    BufferQueue* queue = made.get();
    Hold hold(lock_);
    all_.push_back(std::move(made));
    return queue;
}

void BufferQueuePool::Resize(int32_t count) {
    if (count < 0) count = 0;
    std::vector<std::unique_ptr<BufferQueue>> removed;
    std::vector<BufferQueue*> kept;
    {
        Hold hold(lock_);
        free_.clear();
        while (all_.size() > size_t(count)) {
            removed.push_back(std::move(all_.back()));
            all_.pop_back();
        }
        for (auto& queue : all_) kept.push_back(queue.get());
    }
    removed.clear();
    for (BufferQueue* queue : kept) queue->Reset();
    std::vector<std::unique_ptr<BufferQueue>> made;
    while (kept.size() + made.size() < size_t(count)) made.push_back(std::make_unique<BufferQueue>(this));
    Hold hold(lock_);
    for (auto& queue : made) all_.push_back(std::move(queue));
    for (auto& queue : all_) free_.push_back(queue.get());
}

void BufferQueuePool::Return(BufferQueue* queue) {
    Hold hold(lock_);
    free_.push_back(queue);
}

size_t BufferQueuePool::FreeCount() {
    Hold hold(lock_);
    return free_.size();
}

size_t BufferQueuePool::Count() {
    Hold hold(lock_);
    return all_.size();
}
