// Chunk formats, buffers from PCM, in-memory WAV images (built here), the
// buffer queues with their flag protocol, and the pool.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qxal/Audio_BufferQueue.h"
#include "qxal/Audio_PcmChunk.h"
#include "qxal/Audio_Platform.h"
#include "support/ByteMutation.h"
#include "tests/qxal/Support/LogCapture.h"

namespace {

// Turns raw PCM and WAV images built in memory into buffers, then moves PCM chunks through the
// queues between a decoder and a source. The fixture makes a fresh context current for each test,
// so created buffers land in it and are looked up there by name. Tests that refuse input compare
// the context's buffer count before and after, which shows that a refusal leaves no buffer behind.
// The queue tests play both sides by hand: take a free chunk, fill it, push it, pop its
// description and return it by buffer name.
class SoundDataTest : public ::testing::Test {
protected:
    ALCcontext_struct* context = nullptr;
    void SetUp() override {
        ASSERT_EQ(qxal_log::StartLogCapture(), QXAL_OK);
        context = qxalcCreateContext(nullptr);
        qxalcMakeContextCurrent(context);
        qxalGetError();
    }
    void TearDown() override {
        qxalGetError();
        // The context stops being current before it is destroyed, so no later call can reach a
        // dead one.
        qxalcMakeContextCurrent(nullptr);
        qxalcDestroyContext(context);
        qxal_log::StopLogCapture();
    }
    size_t BufferCount() const { return context->bufferByName.size(); }
};

// A RIFF/WAVE image from its chunks.
struct Wav {
    std::vector<uint8_t> bytes;
    // The RIFF size stays 0 for good. The valid images below load all the same, so the loader does
    // not depend on that field.
    Wav() { Raw("RIFF"), U32(0), Raw("WAVE"); }
    Wav& Raw(const char* text) {
        bytes.insert(bytes.end(), text, text + std::strlen(text));
        return *this;
    }
    Wav& U16(uint16_t v) {
        // WAV numbers are little-endian, so the low byte goes first: 0x1234 is stored as 34 12.
        bytes.push_back(uint8_t(v)), bytes.push_back(uint8_t(v >> 8));
        return *this;
    }
    Wav& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    // The default ~0u means "write the real size". Another value makes the header lie about the
    // body that follows.
    Wav& Chunk(const char* id, const std::vector<uint8_t>& body, uint32_t claimed = ~0u) {
        Raw(id).U32(claimed == ~0u ? uint32_t(body.size()) : claimed);
        bytes.insert(bytes.end(), body.begin(), body.end());
        // RIFF chunks start on even offsets. The pad byte is not counted in the size: a 3-byte
        // body says 3 but takes up 4.
        if (body.size() % 2) bytes.push_back(0);
        return *this;
    }
    // A plain fmt body is 16 bytes; extra appends zero bytes after them, as a longer fmt chunk
    // would have.
    Wav& Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, size_t extra = 0) {
        // The body borrows the number writers of Wav, so the 12 header bytes its constructor wrote
        // are cleared first.
        Wav body;
        body.bytes.clear();
        // Byte rate, then bytes per frame. Mono 16-bit at 22050 Hz gives 44100 and 2. The product
        // is unsigned and may wrap for the absurd rates used below, which is well defined.
        body.U16(tag).U16(channels).U32(rate).U32(rate * channels * bits / 8).U16(uint16_t(channels * bits / 8));
        body.U16(bits);
        body.bytes.resize(body.bytes.size() + extra, 0);
        return Chunk("fmt ", body.bytes);
    }
};

TEST_F(SoundDataTest, ChunkFormatsFollowTheTable) {
    uint8_t memory[16];
    PcmChunk chunk(memory, 16, 3);
    EXPECT_EQ(chunk.Format(), -1);
    EXPECT_EQ(chunk.Frequency(), 0u);
    // Channels by bytes per sample. The -1 rows are pairs with no format, and they follow valid
    // rows on the same chunk, so a refusal must also overwrite the format set before it.
    const struct {
        int channels, bytes;
        ALenum format;
    } cases[] = {{1, 1, 0x1100}, {1, 2, 0x1101}, {1, 4, 0x10010}, {1, 8, 0x10012}, {2, 1, 0x1102},
                 {2, 2, 0x1103}, {2, 4, 0x10011}, {2, 8, 0x10013}, {4, 2, 0x1205}, {6, 2, 0x120B},
                 {7, 4, 0x120F}, {8, 1, 0x1210}, {3, 2, -1},      {5, 1, -1},      {4, 8, -1},
                 {9, 2, -1},     {0, 2, -1},     {2, 3, -1}};
    for (const auto& c : cases) {
        qxal_log::ClearLog();
        chunk.SetChunkFormat(44100, c.channels, c.bytes);
        EXPECT_EQ(chunk.Format(), c.format) << c.channels << "x" << c.bytes;
        // The rate is stored even when the format is refused.
        EXPECT_EQ(chunk.Frequency(), 44100u);
        const qxal_log::LogLines logged = qxal_log::LogCopy();
        // The log is cleared for each row, so a refusal adds exactly one line and a success none.
        EXPECT_EQ(logged.size(), c.format == -1 ? 1u : 0u);
        if (c.format == -1) {
            EXPECT_EQ(logged[0], std::make_pair(2, std::string("Error: Failed to set buffer format\n")));
        }
    }
    chunk.AddMarker(0, 100);
    chunk.Advance(10);
    EXPECT_EQ(chunk.FreeSpace(), 6u);
    EXPECT_EQ(chunk.WritePointer(), memory + 10);
    chunk.Advance(100);  // never past the capacity
    EXPECT_EQ(chunk.Filled(), 16u);
    chunk.Reset();
    EXPECT_EQ(chunk.Filled(), 0u);
    EXPECT_TRUE(chunk.Markers().empty());
}

TEST_F(SoundDataTest, WavImagesLoadOnlyPlainPcm) {
    const std::vector<uint8_t> samples(400, 0x10);
    {  // mono 16-bit 22050 Hz, with an odd LIST chunk before fmt and a cue after
        Wav wav;
        // The 3-byte LIST body checks that the pad byte is skipped; otherwise the fmt header would
        // be looked for one byte early. The fmt body here is 18 bytes, not 16.
        wav.Chunk("LIST", {1, 2, 3}).Fmt(1, 1, 22050, 16, 2).Chunk("data", samples).Chunk("cue ", {9});
        const ALuint name = LoadWavFromMemory(wav.bytes.data(), uint32_t(wav.bytes.size()));
        ASSERT_NE(name, 0u);
        const ALbuffer* buffer = qxalFindBuffer(context, name);
        EXPECT_EQ(buffer->format, AL_FORMAT_MONO16);
        EXPECT_EQ(buffer->frequency, 22050);
        // Length counts frames: 400 bytes at 2 bytes a frame.
        EXPECT_EQ(buffer->length, 200u);
        // The second entry point accepts the same image, and names are handed out in sequence.
        EXPECT_EQ(Audio_CreateBufferFromWavImage(wav.bytes.data(), uint32_t(wav.bytes.size())), name + 1);
    }
    {  // a data chunk of part of a frame more: whole frames only
        Wav wav;
        wav.Fmt(1, 2, 8000, 16).Chunk("data", std::vector<uint8_t>(13, 1));
        const ALuint name = LoadWavFromMemory(wav.bytes.data(), uint32_t(wav.bytes.size()));
        ASSERT_NE(name, 0u);
        // A stereo 16-bit frame takes 4 bytes, so 13 bytes hold 3 frames and the last byte is
        // dropped.
        EXPECT_EQ(qxalFindBuffer(context, name)->length, 3u);
    }
    struct Refused {
        const char* what;
        Wav wav;
    };
    // Each image here is meant to break one rule; the label is printed when one loads after all.
    std::vector<Refused> refused;
    refused.push_back({"float", Wav()});
    // Format tag 3 is IEEE float; tag 1 is integer PCM.
    refused.back().wav.Fmt(3, 1, 44100, 32).Chunk("data", samples);
    refused.push_back({"24-bit", Wav()});
    refused.back().wav.Fmt(1, 1, 44100, 24).Chunk("data", samples);
    refused.push_back({"4 channels", Wav()});
    refused.back().wav.Fmt(1, 4, 44100, 16).Chunk("data", samples);
    for (uint16_t channels : {0, 3, 9, 255}) {
        refused.push_back({"channels", Wav()});
        refused.back().wav.Fmt(1, channels, 44100, 16).Chunk("data", samples);
    }
    for (uint32_t rate : {0u, 192001u, 0x80000000u}) {
        refused.push_back({"rate", Wav()});
        refused.back().wav.Fmt(1, 1, rate, 16).Chunk("data", samples);
    }
    refused.push_back({"short fmt", Wav()});
    // 14 bytes end just before the bits-per-sample field.
    refused.back().wav.Chunk("fmt ", std::vector<uint8_t>(14, 1)).Chunk("data", samples);
    refused.push_back({"data before fmt", Wav()});
    refused.back().wav.Chunk("data", samples).Fmt(1, 1, 44100, 16);
    refused.push_back({"no data", Wav()});
    refused.back().wav.Fmt(1, 1, 44100, 16);
    refused.push_back({"data past the end", Wav()});
    refused.back().wav.Fmt(1, 1, 44100, 16).Chunk("data", samples, 100000);
    refused.push_back({"fmt past the end", Wav()});
    // A size this close to 2^32 tests the bounds check itself. The body would start at offset 20,
    // and 20 + 0xFFFFFFF0 wraps to 4 in 32 bits, which looks as if it fitted.
    refused.back().wav.Raw("fmt ").U32(0xFFFFFFF0u);
    refused.push_back({"empty data", Wav()});
    refused.back().wav.Fmt(1, 1, 44100, 16).Chunk("data", {});
    refused.push_back({"not WAVE", Wav()});
    refused.back().wav.bytes[8] = 'X';
    // The buffers loaded above still exist, so the count is compared with this value and not with
    // 0.
    const size_t before = BufferCount();
    for (const Refused& r : refused)
        EXPECT_EQ(LoadWavFromMemory(r.wav.bytes.data(), uint32_t(r.wav.bytes.size())), 0u) << r.what;
    EXPECT_EQ(BufferCount(), before);  // no buffer left behind
    // The WAV loader refuses silently, unlike the Vorbis probes, which log a reason.
    EXPECT_TRUE(qxal_log::LogCopy().empty());

    // Every truncation of a valid image is refused.
    Wav good;
    good.Chunk("LIST", {1, 2, 3}).Fmt(1, 2, 44100, 16).Chunk("data", samples);
    // The longest prefix tried lacks only the last byte of the data chunk's size field.
    for (size_t n = 0; n < good.bytes.size() - samples.size(); ++n)
        EXPECT_EQ(LoadWavFromMemory(good.bytes.data(), uint32_t(n)), 0u) << n;
    EXPECT_EQ(LoadWavFromMemory(nullptr, 100), 0u);
}

TEST_F(SoundDataTest, MutatedWavImagesNeverReadOutside) {
    Wav good;
    good.Chunk("LIST", {1, 2, 3}).Fmt(1, 2, 44100, 16).Chunk("data", std::vector<uint8_t>(64, 7));
    std::mt19937 rng(uint32_t(FuzzSeed(5)));
    const uint64_t rounds = FuzzIterations(3000);
    for (uint64_t round = 0; round < rounds; ++round) {
        std::vector<uint8_t> bytes = good.bytes;
        MutateBytes(bytes, 4, rng, 64);
        // One round in four also cuts the image, possibly down to nothing. Shrinking a vector
        // keeps its old allocation, hence the exact copy below.
        if (rng() % 4 == 0) bytes.resize(rng() % bytes.size());
        // The image sits at the end of its own allocation, so a read past it
        // is caught by the sanitizers.
        std::vector<uint8_t> exact(bytes);
        const ALuint name = LoadWavFromMemory(exact.data(), uint32_t(exact.size()));
        if (name) {
            const ALbuffer* buffer = qxalFindBuffer(context, name);
            ASSERT_NE(buffer, nullptr);
            // The buffer points into the image instead of holding a copy, so the image must
            // outlive it. Whatever sizes the mutated header claims, the range must stay inside the
            // image.
            const uint8_t* start = static_cast<const uint8_t*>(buffer->samples);
            EXPECT_GE(start, exact.data());
            EXPECT_LE(start + buffer->size, exact.data() + exact.size());
            // Deleted while the image is still alive, and so that the final count of 0 exposes a
            // leak from any round.
            qxalDeleteBuffers(1, &name);
        }
    }
    EXPECT_EQ(BufferCount(), 0u);
}

TEST_F(SoundDataTest, PcmBuffersTakeMonoAndStereo8And16BitOnly) {
    const int16_t samples[8] = {};
    // A fractional rate is cut, not rounded: 44100.9 becomes 44100.
    const ALuint stereo = CreateBufferFromPcm(samples, sizeof samples, 2, 16, 44100.9f);
    ASSERT_NE(stereo, 0u);
    EXPECT_EQ(qxalFindBuffer(context, stereo)->format, AL_FORMAT_STEREO16);
    EXPECT_EQ(qxalFindBuffer(context, stereo)->frequency, 44100);
    EXPECT_EQ(qxalFindBuffer(context, CreateBufferFromPcm(samples, 3, 1, 8, 8000))->format, AL_FORMAT_MONO8);
    const size_t before = BufferCount();
    EXPECT_EQ(CreateBufferFromPcm(samples, sizeof samples, 3, 16, 44100), 0u);
    EXPECT_EQ(CreateBufferFromPcm(samples, sizeof samples, 1, 24, 44100), 0u);
    EXPECT_EQ(CreateBufferFromPcm(samples, sizeof samples, 1, 16, 0), 0u);
    EXPECT_EQ(CreateBufferFromPcm(samples, 1, 2, 16, 44100), 0u);  // under one frame
    EXPECT_EQ(BufferCount(), before);
}

TEST_F(SoundDataTest, QueuePassesChunksBetweenDecoderAndSource) {
    // The pool is local, so it is destroyed before TearDown drops the context that its buffers
    // live in.
    BufferQueuePool pool;
    BufferQueue* queue = pool.Acquire();
    EXPECT_EQ(pool.FreeCount(), 63u);
    PcmChunk* a = queue->PopFree();
    PcmChunk* b = queue->PopFree();
    ASSERT_TRUE(a && b);
    // A queue owns two chunks; with both taken, PopFree gives null instead of waiting.
    EXPECT_EQ(queue->PopFree(), nullptr);
    EXPECT_EQ(a->Capacity(), 16384u);
    // Both chunks share one block of memory, the second starting where the first ends.
    EXPECT_EQ(b->Data(), a->Data() + 16384);
    EXPECT_NE(a->BufferName(), b->BufferName());
    EXPECT_TRUE(qxalIsBuffer(a->BufferName()));

    a->SetChunkFormat(44100, 2, 2);
    a->AddMarker(0, 4410);
    a->Advance(400);
    queue->PushFilled(a);
    DecodedChunk decoded;
    ASSERT_TRUE(queue->PopChunk(&decoded));
    EXPECT_EQ(decoded.samples, a->Data());
    EXPECT_EQ(decoded.size, 400);
    EXPECT_EQ(decoded.format, AL_FORMAT_STEREO16);
    EXPECT_EQ(decoded.bufferName, a->BufferName());
    ASSERT_EQ(decoded.positionCount, 1u);
    EXPECT_EQ(decoded.positionMap[0].streamPosition, 4410);
    EXPECT_FALSE(queue->PopChunk(&decoded));

    // The source knows a chunk only by its buffer name. Returning the name empties the chunk and
    // makes it free; b is still held here, so one is free.
    queue->ReturnBuffer(a->BufferName());
    EXPECT_EQ(a->Filled(), 0u);
    EXPECT_EQ(queue->FreeCount(), 1u);
    BufferQueue* other = pool.Acquire();
    queue->ReturnBuffer(other->Chunk(0)->BufferName());  // another queue's name: nothing
    queue->ReturnBuffer(0);
    EXPECT_EQ(queue->FreeCount(), 1u);

    b->Advance(10);
    queue->PushFilled(b);
    queue->RequeueFilled();  // a rewind drops what waits
    EXPECT_EQ(queue->FilledCount(), 0u);
    EXPECT_EQ(queue->FreeCount(), 2u);
    EXPECT_EQ(b->Filled(), 0u);

    queue->SetFlag(SourceStream::kEnded);
    EXPECT_EQ(queue->GetFlags(), 1u);
    queue->ClearEndFlag();
    EXPECT_EQ(queue->GetFlags(), 0u);

    // Once the source let go, decoded chunks go straight back to free.
    PcmChunk* late = queue->PopFree();
    queue->Request(SourceStream::kDetachRequest);
    // One chunk is still free at this point, so the null comes from the detach request, not from
    // an empty list.
    EXPECT_EQ(queue->PopFree(), nullptr);
    late->Advance(50);
    queue->PushFilled(late);
    EXPECT_EQ(queue->FilledCount(), 0u);
    EXPECT_EQ(late->Filled(), 0u);
}

TEST_F(SoundDataTest, QueueReturnsToThePoolOnlyWhenBothSidesFinished) {
    BufferQueuePool pool;
    // Either side may finish first. The first flag must leave the queue out of the pool, and the
    // second puts it back within SetFlag itself, with flags cleared and both chunks free.
    for (bool sourceFirst : {true, false}) {
        SCOPED_TRACE(sourceFirst);
        BufferQueue* queue = pool.Acquire();
        const size_t free = pool.FreeCount();
        queue->SetFlag(sourceFirst ? SourceStream::kDetachRequest : SourceStream::kFailed);
        EXPECT_EQ(pool.FreeCount(), free);
        queue->SetFlag(sourceFirst ? SourceStream::kFailed : SourceStream::kDetachRequest);
        EXPECT_EQ(pool.FreeCount(), free + 1);
        EXPECT_EQ(queue->GetFlags(), 0u);
        EXPECT_EQ(queue->FreeCount(), 2u);
    }
    // The 65th queue is made when the pool is empty.
    std::vector<BufferQueue*> taken;
    for (int i = 0; i < 64; ++i) taken.push_back(pool.Acquire());
    EXPECT_EQ(pool.Count(), 64u);
    BufferQueue* extra = pool.Acquire();
    EXPECT_EQ(pool.Count(), 65u);
    EXPECT_EQ(std::count(taken.begin(), taken.end(), extra), 0);
    const size_t buffers = BufferCount();
    // All 65 queues are still handed out, yet the three that remain count as free. Pointers in
    // taken must not be used after this.
    pool.Resize(3);
    EXPECT_EQ(pool.Count(), 3u);
    EXPECT_EQ(pool.FreeCount(), 3u);
    // 65 queues hold 130 buffers; destroying 62 of them removes 124 and leaves 6.
    EXPECT_EQ(BufferCount(), buffers - 62 * 2);  // the destroyed queues' buffers are gone
}

}  // namespace
