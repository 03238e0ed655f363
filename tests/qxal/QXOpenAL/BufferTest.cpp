// Buffers of the OpenAL-style layer: data checks, formats, loop points,
// queues, the streamed-data step and what deleting a buffer does to the
// sources holding it.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

#include "ALFixture.h"
#include "qxal/Audio_Platform.h"

namespace {

// Buffers are exercised through the public qxal calls, and the ALbuffer and ALsource records
// behind the names are then read directly, so both the reported error and the stored fields are
// checked. The tests rely on the context, samples and helpers of the ALTest fixture. Streaming
// tests follow one path: chunks wait in a TestStream, qxalSourcePlay leaves the source waiting,
// and ALsource::BufferNewData takes the data in and settles the state. Order matters for error
// checks, because qxalGetError hands back the pending error and clears it, so it is read straight
// after the call under test.
TEST_F(ALTest, BufferDataChecksSizeFormatAndRate) {
    ALuint name = 0;
    qxalGenBuffers(1, &name);
    struct Row {
        ALuint name;
        ALenum format;
        int32_t size, frequency;
        ALenum error;
        uint32_t length;  // afterwards
    };
    // The rows run in order on one buffer. The refused ones come first, so the length of 0 they
    // expect is that of a buffer that never had data. Length is size divided by channels times
    // bytes per sample: 12 / (2 * 2) = 3, 32 / (2 * 8) = 2 and 7 / 1 = 7.
    const Row rows[] = {
        {name, AL_FORMAT_STEREO16, 10, 44100, AL_INVALID_VALUE, 0},  // 2.5 frames
        {name, AL_FORMAT_STEREO16, 0, 44100, AL_INVALID_VALUE, 0},
        {name, AL_FORMAT_QUAD16, 16, 44100, AL_INVALID_ENUM, 0},     // known, not mixable
        {name, 0x1207, 16, 44100, AL_INVALID_ENUM, 0},
        {name, AL_FORMAT_MONO16, 8, 0, AL_INVALID_VALUE, 0},         // rate 0 never advances
        {name, AL_FORMAT_MONO16, 8, -5, AL_INVALID_VALUE, 0},
        {0, AL_FORMAT_MONO16, 8, 100, AL_INVALID_VALUE, 0},
        {name + 50, AL_FORMAT_MONO16, 8, 100, AL_INVALID_VALUE, 0},
        {name, AL_FORMAT_STEREO16, 12, 44100, AL_NO_ERROR, 3},
        {name, AL_FORMAT_STEREO_DOUBLE, 32, 8000, AL_NO_ERROR, 2},
        {name, AL_FORMAT_MONO8, 7, 8000, AL_NO_ERROR, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        qxalBufferData(row.name, row.format, samples, row.size, row.frequency);
        EXPECT_EQ(qxalGetError(), row.error);
        // The lookup uses the generated name and not row.name, so the rows with name 0 and name +
        // 50 show that a wrong name leaves the real buffer alone.
        const ALbuffer* buffer = qxalFindBuffer(context, name);
        EXPECT_EQ(buffer->length, row.length);
        if (row.error == AL_NO_ERROR) {
            // Accepted data resets the loop to the whole buffer, whatever loop the previous data
            // had.
            EXPECT_EQ(buffer->loopEnd, row.length);
            EXPECT_EQ(buffer->loopStart, 0u);
            EXPECT_EQ(buffer->samples, samples);  // referred to, not copied
            EXPECT_EQ(buffer->frequency, row.frequency);
        }
    }
    // Size, format and rate are valid here, so the null block alone causes the refusal, and the
    // pointer from the last accepted row must survive it.
    qxalBufferData(name, AL_FORMAT_MONO16, nullptr, 8, 100);
    EXPECT_EQ(qxalGetError(), AL_INVALID_VALUE);
    EXPECT_EQ(qxalFindBuffer(context, name)->samples, samples);
}

TEST_F(ALTest, FormatTables) {
    struct Row {
        ALenum format;
        int32_t channels, bytes;
    };
    // A format without an entry gives 0 channels and 0 bytes. Code that divides a size by the
    // frame size has to rule out this 0 first.
    const Row rows[] = {{0x1100, 1, 1}, {0x1103, 2, 2}, {0x1205, 4, 2}, {0x1208, 0, 0}, {0x120C, 6, 4},
                        {0x120D, 7, 1}, {0x1212, 8, 4}, {0x10005, 4, 2}, {0x10012, 1, 8}, {0x10013, 2, 8},
                        {0x1104, 0, 0}, {0, 0, 0}};
    for (const Row& row : rows) {
        // The qxal function and its C++ counterpart are held to the same row, so the two cannot
        // drift apart unnoticed.
        EXPECT_EQ(qxalFormatChannels(row.format), row.channels) << row.format;
        EXPECT_EQ(ChannelsFromFormat(row.format), row.channels);
        EXPECT_EQ(qxalFormatBytesPerSample(row.format), row.bytes) << row.format;
        EXPECT_EQ(BytesFromFormat(row.format), row.bytes);
    }
}

TEST_F(ALTest, LoopPointsInSeconds) {
    // 1000 frames at 100 Hz last 10 seconds, so one second is 100 frames in the rows below.
    ALbuffer* buffer = qxalFindBuffer(context, NewBuffer(1000, 100));
    struct Row {
        bool start;
        double seconds;
        uint32_t loopStartBefore, loopEndBefore;
        uint32_t expected;
    };
    // An end of 5.0 s is frame 500, while 0.0 and 20.0 both give the full 1000. A start of 4.0 s
    // would be 400, but with the end at 300 it is held at 299, and an end of 1.0 s behind a start
    // of 400 becomes 401, so one frame always remains. A stored end of 0 does not limit the start:
    // 3.0 s gives 300.
    const Row rows[] = {
        {false, 5.0, 0, 1000, 500},  {false, 0.0, 0, 1000, 1000}, {false, 20.0, 0, 1000, 1000},
        {true, 4.0, 0, 300, 299},    {true, 2.0, 0, 300, 200},    {false, 1.0, 400, 1000, 401},
        {true, 3.0, 0, 0, 300},      {true, -1.0, 50, 300, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.seconds);
        // Both points are written directly before each row, because each setter clamps against the
        // other point and a leftover value would change the result.
        buffer->loopStart = row.loopStartBefore;
        buffer->loopEnd = row.loopEndBefore;
        if (row.start) {
            ALbuffer::SetLoopStartSeconds(buffer, row.seconds);
            EXPECT_EQ(buffer->loopStart, row.expected);
        } else {
            ALbuffer::SetLoopEndSeconds(buffer, row.seconds);
            EXPECT_EQ(buffer->loopEnd, row.expected);
        }
    }
    // Through the source parameters, on the current buffer.
    const ALuint source = NewSource();
    qxalSourcei(source, AL_BUFFER, ALint(buffer->name));
    buffer->loopStart = 0;
    buffer->loopEnd = 1000;
    // The loop points live on the buffer, so values set through the source are read back from the
    // buffer record.
    qxalSourced(source, AL_LOOP_END_SECONDS, 6.0);
    qxalSourced(source, AL_LOOP_START_SECONDS, 1.5);
    EXPECT_EQ(buffer->loopEnd, 600u);
    EXPECT_EQ(buffer->loopStart, 150u);
    EXPECT_EQ(ALbuffer::GetLoopLength(buffer), 450u);
}

TEST_F(ALTest, AnyLoopSecondsKeepTheLoopInsideTheBuffer) {
    // The fixed seed repeats the same engine sequence on each run, which lets a failure be
    // reproduced from the printed frames and seconds.
    std::mt19937 rng(42);
    // These values cannot be converted to a frame number directly: converting NaN, an infinity or
    // an out-of-range double to an integer is undefined in C++. 4294967296.0 is 2^32, one more
    // than a uint32_t can hold even before it is multiplied by the rate.
    const double specials[] = {-1.0, -1e300, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                               1e300, 0.0, 4294967296.0};
    for (int32_t frames : {1, 2, 1000, 4096}) {
        // Adding 1 keeps the rate at 1 or more, since the random range below divides by it. With
        // one frame the only valid loop is 0 to 1.
        ALbuffer* buffer = qxalFindBuffer(context, NewBuffer(frames, 1 + int32_t(rng() % 48000)));
        // The loop points carry over from one pass to the next, so each setter has to cope with
        // any pair the earlier calls left.
        for (int i = 0; i < 2000; ++i) {
            double seconds;
            if (rng() % 3 == 0)
                seconds = specials[rng() % 8];
            else
                seconds = std::uniform_real_distribution<double>(-2.0, 2.0 * frames / buffer->frequency)(rng);
            if (rng() % 2)
                ALbuffer::SetLoopStartSeconds(buffer, seconds);
            else
                ALbuffer::SetLoopEndSeconds(buffer, seconds);
            // The comparison is strict because an empty loop is not allowed either. ASSERT ends
            // the test at the first bad pair, since later passes would start from it.
            ASSERT_LT(buffer->loopStart, buffer->loopEnd) << frames << " " << seconds;
            ASSERT_LE(buffer->loopEnd, buffer->length) << frames << " " << seconds;
        }
    }
}

TEST_F(ALTest, QueueingBuffers) {
    const ALuint source = NewSource();
    const ALuint a = NewBuffer(), b = NewBuffer();
    const ALuint zero = 0;
    qxalSourceQueueBuffers(source, 1, &zero);
    EXPECT_EQ(qxalGetError(), AL_NO_ERROR);
    EXPECT_EQ(Source(source)->queued, 0u);
    EXPECT_EQ(Source(source)->currentBuffer, nullptr);

    const ALuint names[4] = {a, 0, 999, b};  // 0 and unknown names are skipped
    qxalSourceQueueBuffers(source, 4, names);
    EXPECT_EQ(qxalGetError(), AL_NO_ERROR);
    ALsource* s = Source(source);
    EXPECT_EQ(s->queued, 2u);
    EXPECT_EQ(s->queueHead, qxalFindBuffer(context, a));
    EXPECT_EQ(s->queueTail, qxalFindBuffer(context, b));
    EXPECT_EQ(s->currentBuffer, s->queueHead);
    EXPECT_EQ(s->queueHead->queueNext, s->queueTail);
    EXPECT_EQ(s->queueTail->queuePrev, s->queueHead);

    // A buffer lives in one queue only.
    const ALuint other = NewSource();
    // The queueNext and queuePrev links are part of the buffer record, so linking it into a second
    // queue would overwrite the links of the first.
    qxalSourceQueueBuffers(other, 1, &a);
    EXPECT_EQ(qxalGetError(), AL_INVALID_OPERATION);
    EXPECT_EQ(Source(other)->queued, 0u);
    const ALuint c = NewBuffer();
    // The call is all or nothing: the first c is valid by itself, yet it is not left in the queue
    // when the second one is refused.
    const ALuint twice[2] = {c, c};
    qxalSourceQueueBuffers(other, 2, twice);
    EXPECT_EQ(qxalGetError(), AL_INVALID_OPERATION);
    EXPECT_EQ(Source(other)->queued, 0u);

    // Unqueueing processed buffers records their names and stops at an
    // empty queue whatever the count says.
    qxalSourcei(source, AL_SOURCE_RECORD_PROCESSED, 1);
    // With 5 processed and 2 queued, two buffers come off and the count ends at 0, not at 3.
    s->processed = 5;
    ALsource::UnqueueProcessed(s);
    EXPECT_EQ(s->queued, 0u);
    EXPECT_EQ(s->processed, 0u);
    EXPECT_EQ(s->queueHead, nullptr);
    EXPECT_EQ(s->currentBuffer, nullptr);
    EXPECT_EQ(context->processedNames[source], (std::deque<ALuint>{a, b}));
    qxalSourceQueueBuffers(other, 1, &a);  // free again
    EXPECT_EQ(qxalGetError(), AL_NO_ERROR);
}

TEST_F(ALTest, StreamedOffsetFollowsThePositionMap) {
    const ALuint source = NewSource();
    TestStream stream;
    qxalSourcePointer(source, AL_SOURCE_STREAM, &stream);
    qxalSourcei(source, AL_SOURCE_TYPE, AL_STREAMING);
    ALuint buffer = 0;
    qxalGenBuffers(1, &buffer);
    // The entry in force is the last one whose first number is not above the sample offset. Offset
    // 100 uses {0, 4410} and gives 4510 / 44100 s; offset 600 uses {500, 90000} and gives 100 +
    // 90000 = 90100 frames, about 2.04 s.
    const StreamPosition map[2] = {{0, 4410}, {500, 90000}};
    DecodedChunk chunk;
    chunk.samples = samples;
    // 2000 bytes of mono 16-bit are 1000 frames, so both offsets tried below lie inside the
    // buffer.
    chunk.size = 2000;
    chunk.format = AL_FORMAT_MONO16;
    chunk.frequency = 44100;
    chunk.bufferName = buffer;
    chunk.positionMap = map;
    chunk.positionCount = 2;
    stream.chunks.push_back(chunk);
    qxalSourcePlay(source);
    ALsource::BufferNewData(Source(source));
    ASSERT_EQ(State(source), AL_PLAYING);
    Source(source)->sampleOffset = 100;
    float seconds = 0;
    qxalGetSourcef(source, AL_SEC_OFFSET, &seconds);
    EXPECT_FLOAT_EQ(seconds, (100.0f + 4410.0f) / 44100.0f);
    Source(source)->sampleOffset = 600;
    qxalGetSourcef(source, AL_SEC_OFFSET, &seconds);
    EXPECT_FLOAT_EQ(seconds, (600.0f - 500.0f + 90000.0f) / 44100.0f);
    // A static source ignores the map.
    Source(source)->sourceType = AL_STATIC;
    qxalGetSourcef(source, AL_SEC_OFFSET, &seconds);
    EXPECT_FLOAT_EQ(seconds, 600.0f / 44100.0f);

    // A chunk the buffer refuses leaves it as it was and is reported.
    chunk.format = AL_FORMAT_QUAD16;
    // The chunk still names the same buffer, so the mono format read back shows that the refused
    // call did not write part of its data.
    qxalBufferFromChunk(&chunk);
    EXPECT_EQ(qxalGetError(), AL_INVALID_ENUM);
    EXPECT_EQ(qxalFindBuffer(context, buffer)->format, AL_FORMAT_MONO16);
}

TEST_F(ALTest, StoppingAStreamingSourceHandsEveryBufferBack) {
    const ALuint source = NewSource();
    TestStream stream;
    qxalSourcePointer(source, AL_SOURCE_STREAM, &stream);
    qxalSourcei(source, AL_SOURCE_TYPE, AL_STREAMING);
    qxalSourcei(source, AL_SOURCE_RECORD_PROCESSED, 1);
    const ALuint names[3] = {NewBuffer(), NewBuffer(), NewBuffer()};
    qxalSourceQueueBuffers(source, 3, names);
    qxalSourcePlay(source);
    ALsource::BufferNewData(Source(source));
    // Stopping may only clear this pointer. It does not refer to a real AudioMixerBus, so the stop
    // path must not look inside it.
    Source(source)->bus = reinterpret_cast<AudioMixerBus*>(&stream);  // any non-null bus
    // The watch is set before the stop, so the single end counted below belongs to that stop.
    WatchEnds(source);
    qxalSourceStop(source);
    ALsource* s = Source(source);
    EXPECT_EQ(s->state, AL_STOPPED);
    EXPECT_EQ(s->queued, 0u);
    EXPECT_EQ(s->processed, 0u);
    EXPECT_EQ(s->stream, nullptr);
    EXPECT_EQ(s->bus, nullptr);
    EXPECT_EQ(s->sourceType, AL_UNDETERMINED);
    // The stream gets its buffers back in queue order, and it is asked to detach exactly once. The
    // same three names are also recorded in the context because recording was turned on above.
    EXPECT_EQ(stream.returned, std::vector<ALuint>(names, names + 3));
    EXPECT_EQ(stream.requests, std::vector<uint32_t>{SourceStream::kDetachRequest});
    EXPECT_EQ(context->processedNames[source].size(), 3u);
    EXPECT_EQ(EndsReported(), 1u);
    EXPECT_FALSE(Active(source));
    // Stopping a stopped source does nothing more.
    qxalSourceStop(source);
    EXPECT_EQ(EndsReported(), 1u);
}

TEST_F(ALTest, DeletingABufferTakesItOffEverySourceHoldingIt) {
    // Playing it as the current buffer: the source stops.
    const ALuint playing = PlayingSource();
    // The name is copied out first, because the delete clears currentBuffer and there would be
    // nothing left to read it from.
    const ALuint played = ALuint(Source(playing)->currentBuffer->name);
    const ALuint idle = NewSource();
    // Unlike a queue entry, one buffer can be the current buffer of several sources, so the delete
    // has to visit them all.
    qxalSourcei(idle, AL_BUFFER, ALint(played));
    qxalDeleteBuffers(1, &played);
    EXPECT_FALSE(qxalIsBuffer(played));
    EXPECT_EQ(State(playing), AL_STOPPED);
    EXPECT_FALSE(Active(playing));
    EXPECT_EQ(Source(playing)->currentBuffer, nullptr);
    EXPECT_EQ(Source(idle)->currentBuffer, nullptr);

    // Queued on a source that is not running: the queue closes over the gap.
    const ALuint queueing = NewSource();
    const ALuint names[3] = {NewBuffer(), NewBuffer(), NewBuffer()};
    qxalSourceQueueBuffers(queueing, 3, names);
    // The processed count covers the front of the queue. With 2 processed, deleting the middle
    // buffer removes one of them and leaves 1; deleting the head then leaves 0 processed and 1
    // queued.
    Source(queueing)->processed = 2;
    qxalDeleteBuffers(1, &names[1]);
    ALsource* s = Source(queueing);
    EXPECT_EQ(State(queueing), AL_INITIAL);
    EXPECT_EQ(s->queued, 2u);
    EXPECT_EQ(s->processed, 1u);
    EXPECT_EQ(s->queueHead->name, names[0]);
    EXPECT_EQ(s->queueHead->queueNext->name, names[2]);
    EXPECT_EQ(s->queueTail->queuePrev->name, names[0]);
    qxalDeleteBuffers(1, &names[0]);  // the head, which was also current
    // The source does not move on to the next queued buffer here, although names[2] is still in
    // the queue.
    EXPECT_EQ(s->currentBuffer, nullptr);
    EXPECT_EQ(s->queueHead->name, names[2]);
    EXPECT_EQ(s->queued, 1u);
    EXPECT_EQ(s->processed, 0u);
    EXPECT_EQ(qxalGetError(), AL_NO_ERROR);
}

// The hook is a plain function pointer and cannot carry state, so the count is global and each
// test that uses it must reset it.
int g_frees = 0;
void CountingFree(void* p) {
    ++g_frees;
    std::free(p);
}

TEST_F(ALTest, OwnedSamplesAreFreedWithTheBuffer) {
    AudioAllocatorHooks hooks = {[](size_t n) { return std::calloc(1, n); },
                                 [](void* p, size_t n) { return std::realloc(p, n); }, CountingFree};
    // The hooks go in before AudioAlloc, so the block is allocated and freed through the same set.
    ASSERT_EQ(QXAL_SetAllocatorHooks(&hooks), 0u);
    g_frees = 0;
    ALuint names[3];
    qxalGenBuffers(3, names);
    EXPECT_EQ(names[1], names[0] + 1);
    EXPECT_EQ(context->buffersTail->name, names[2]);
    void* owned = AudioAlloc(64);
    qxalBufferData(names[0], AL_FORMAT_MONO16, owned, 64, 8000);
    // Ownership is given after the data call has attached the block. From here the buffer frees
    // it, and the test must not.
    qxalBufferTakeOwnership(names[0]);
    qxalBufferData(names[1], AL_FORMAT_MONO16, samples, 64, 8000);  // not owned
    qxalBufferLabel(names[1], "rain");
    EXPECT_EQ(qxalFindBuffer(context, names[1])->label, "rain");
    qxalBufferLabel(0, "nothing");
    qxalDeleteBuffers(2, names);
    // One free for two deleted buffers: the fixture's samples are left alone, and the buffer
    // records themselves do not pass through this hook.
    EXPECT_EQ(g_frees, 1);
    EXPECT_FALSE(qxalIsBuffer(names[0]));
    EXPECT_FALSE(qxalIsBuffer(0));
    EXPECT_TRUE(qxalIsBuffer(names[2]));
    EXPECT_EQ(context->buffersHead, qxalFindBuffer(context, names[2]));
    ALuint next = 0;
    qxalGenBuffers(1, &next);
    EXPECT_EQ(next, names[2] + 1);  // names are never reused
    // The hooks outlast the test, so they are withdrawn before other tests allocate.
    QXAL_SetAllocatorHooks(nullptr);
}

}  // namespace
