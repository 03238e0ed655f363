// The two-chunk queues that carry a streamed voice's decoded samples from
// its decoder to its source, and the pool they are borrowed from. Flags: 1
// the last data was delivered, 2 the decoding task finished, 4 the source let
// go; with 2 and 4 both set the queue resets and goes back to the pool.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "qxal/Audio_PcmChunk.h"
#include "qxal/Audio_SoundAsset.h"
#include "qxal/QXOpenAL/QXOpenAL.h"

class BufferQueuePool;

class BufferQueue : public SourceStream {
public:
    static constexpr uint32_t kChunkBytes = 16384;

    explicit BufferQueue(BufferQueuePool* pool);
    ~BufferQueue() override;
    BufferQueue(const BufferQueue&) = delete;
    BufferQueue& operator=(const BufferQueue&) = delete;

    // Decoder side.
    PcmChunk* PopFree();  // none once the decoder or the source finished
    void PushFilled(PcmChunk* chunk);
    void PushFree(PcmChunk* chunk);
    void ClearEndFlag();
    // Source side.
    PcmChunk* PopFilled();
    void ReturnBuffer(ALuint bufferName) override;  // a name of another queue: nothing
    void RequeueFilled();
    // Both.
    uint32_t GetFlags() override;
    void SetFlag(uint32_t flag);
    void NameBuffers(const SoundRecord* sound);
    void Reset();

    // The layer's view: the next filled chunk as a decoded block, a rewind,
    // and the source letting go.
    bool PopChunk(DecodedChunk* out) override;
    void Flush() override { RequeueFilled(); }
    void Request(uint32_t kind) override { SetFlag(kind); }

    PcmChunk* Chunk(int i) { return chunks_[i].get(); }
    size_t FreeCount();
    size_t FilledCount();

private:
    BufferQueuePool* pool_;
    uint8_t* sampleMemory_ = nullptr;
    std::deque<PcmChunk*> free_;
    std::deque<PcmChunk*> filled_;
    std::unique_ptr<PcmChunk> chunks_[2];
    void* lock_ = nullptr;
    uint32_t flags_ = 0;
};

class BufferQueuePool {
public:
    static constexpr int kInitialQueues = 64;

    BufferQueuePool();
    ~BufferQueuePool();
    BufferQueuePool(const BufferQueuePool&) = delete;
    BufferQueuePool& operator=(const BufferQueuePool&) = delete;

    BufferQueue* Acquire();
    // Makes or destroys queues (from the end) until there are count, all free.
    void Resize(int32_t count);
    // A queue whose both sides finished comes back.
    void Return(BufferQueue* queue);

    size_t FreeCount();
    size_t Count();

private:
    std::deque<BufferQueue*> free_;
    std::vector<std::unique_ptr<BufferQueue>> all_;
    void* lock_ = nullptr;
};
