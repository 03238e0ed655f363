// Sources of the OpenAL-style layer: parameters, error state, the state
// machine with its pending and stopping states, sync groups and the reuse of
// deleted sources.
#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "ALFixture.h"
#include "qxal/Audio_Platform.h"

namespace {

// Sources are driven through the public qxal calls, and the error raised is compared with the
// fields left in the ALsource record. Playing from initial or stopped puts a source into pending
// with a target state, and ALsource::BufferNewData lets it out once data is there; pause, stop,
// fade and restart act on the state they find. Sources tied into a sync group leave pending
// together. The context keeps an active set, which holds a source while it plays or fades out, so
// the tests check membership next to the state.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One row of the range table. The limits are inclusive, and the pointer to member lets a single
// loop check every parameter against the field it is stored in.
struct FloatRange {
    ALenum parameter;
    float low, high;  // high is infinity for "0 or more"
    float ALsource::*field;
};

// AL_GAIN is tied to targetGain and not to gain: the setter names the level to move to, while the
// getter reads the current level.
const FloatRange kFloatRows[] = {
    {AL_CONE_INNER_ANGLE, 0, 360, &ALsource::coneInnerAngle},
    {AL_CONE_OUTER_ANGLE, 0, 360, &ALsource::coneOuterAngle},
    {AL_PITCH, 0, kInf, &ALsource::pitch},
    {AL_GAIN, 0, kInf, &ALsource::targetGain},
    {AL_MIN_GAIN, 0, 1, &ALsource::minGain},
    {AL_MAX_GAIN, 0, 1, &ALsource::maxGain},
    {AL_REFERENCE_DISTANCE, 0, kInf, &ALsource::referenceDistance},
    {AL_ROLLOFF_FACTOR, 0, kInf, &ALsource::rolloffFactor},
    {AL_CONE_OUTER_GAIN, 0, 1, &ALsource::coneOuterGain},
    {AL_MAX_DISTANCE, 0, kInf, &ALsource::maxDistance},
    {AL_SOURCE_DOPPLER_SCALE, 0, 1, &ALsource::dopplerScale},
};

TEST_F(ALTest, EveryFloatParameterTakesItsRangeAndRefusesTheRest) {
    for (const FloatRange& row : kFloatRows) {
        SCOPED_TRACE(row.parameter);
        const ALuint name = NewSource();
        // A new source for each row keeps values from one parameter out of the checks of the next.
        ALsource* source = Source(name);
        const bool bounded = std::isfinite(row.high);
        struct Case {
            float value;
            bool accepted;
        };
        // For a range of 0 to 360 this accepts 0, 360 and 180 and refuses -0.1, 360.1 and both
        // infinities. For an open range it accepts 0, 1e30, 0.5, 0.25 and also positive infinity.
        // NaN is refused for both: comparisons with it are false, so a check for "below low or
        // above high" would let it pass.
        const Case cases[] = {
            {row.low, true},
            {bounded ? row.high : 1e30f, true},
            {bounded ? row.high / 2 : 0.5f, true},
            {row.low - 0.1f, false},
            {bounded ? row.high + 0.1f : 0.25f, !bounded},
            {kNaN, false},
            {kInf, !bounded},
            {-kInf, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.value);
            // The old value is kept so that a refused call can be shown to change nothing, not
            // merely to report an error.
            const float before = source->*row.field;
            qxalSourcef(name, row.parameter, c.value);
            EXPECT_EQ(qxalGetError(), c.accepted ? AL_NO_ERROR : AL_INVALID_VALUE);
            EXPECT_EQ(qxalGetError(), AL_NO_ERROR);  // reported once
            if (c.accepted)
                EXPECT_EQ(source->*row.field, c.value);
            else
                EXPECT_EQ(source->*row.field, before);
        }
    }
}

TEST_F(ALTest, UnknownParametersAreInvalidEnums) {
    const ALuint name = NewSource();
    for (ALenum parameter : {0xC001, 0x1008, 0x1004, 0x1027, 0x7FFF}) {
        SCOPED_TRACE(parameter);
        qxalSourcef(name, parameter, 1.0f);
        EXPECT_EQ(qxalGetError(), AL_INVALID_ENUM);
        EXPECT_EQ(context->error, AL_INVALID_ENUM);
    }
    // AL_GAIN is known to the float setter but not to the integer one. Each setter accepts only
    // the parameters of its own kind, which the three calls after this loop check for the
    // remaining setters.
    for (ALenum parameter : {0x9999, AL_GAIN}) {
        qxalSourcei(name, parameter, 1);
        EXPECT_EQ(qxalGetError(), AL_INVALID_ENUM);
    }
    qxalSource3f(name, AL_GAIN, 1, 2, 3);
    EXPECT_EQ(qxalGetError(), AL_INVALID_ENUM);
    qxalSourced(name, AL_GAIN, 1.0);
    EXPECT_EQ(qxalGetError(), AL_INVALID_ENUM);
    qxalSourcePointer(name, AL_GAIN, nullptr);
    EXPECT_EQ(qxalGetError(), AL_INVALID_ENUM);
    // The context keeps its copy after the global error was read.
    EXPECT_EQ(context->error, AL_INVALID_ENUM);
    EXPECT_STREQ(qxalGetErrorString(AL_INVALID_ENUM), "Invalid enum");
    // A code without an entry still gives a printable text and not null.
    EXPECT_STREQ(qxalGetErrorString(0xA006), "Unknown error");
}

TEST_F(ALTest, IntegerParametersTakeTheirValues) {
    const ALuint name = NewSource();
    const ALuint other = NewSource();
    ALsource* source = Source(name);
    struct Row {
        ALenum parameter;
        ALint value;
        ALenum error;
    };
    // Order matters: for the first four parameters the refused value follows the accepted one, so
    // the fields read afterwards also prove that the refusal kept the earlier value. The
    // per-source distance model takes any number, even 12345.
    const Row rows[] = {
        {AL_SOURCE_RELATIVE, 1, AL_NO_ERROR},          {AL_SOURCE_RELATIVE, 2, AL_INVALID_VALUE},
        {AL_LOOPING, 1, AL_NO_ERROR},                  {AL_LOOPING, -1, AL_INVALID_VALUE},
        {AL_SOURCE_TYPE, AL_STREAMING, AL_NO_ERROR},   {AL_SOURCE_TYPE, 0x1031, AL_INVALID_VALUE},
        {AL_SOURCE_RECORD_PROCESSED, 1, AL_NO_ERROR},  {AL_SOURCE_RECORD_PROCESSED, 5, AL_INVALID_VALUE},
        {AL_DISTANCE_MODEL, 12345, AL_NO_ERROR},       {AL_SOURCE_PANNING_OFF, 7, AL_NO_ERROR},
        {AL_SOURCE_SYNC_PARENT, 999, AL_INVALID_VALUE}, {AL_SOURCE_SYNC_PARENT, ALint(other), AL_NO_ERROR},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.parameter);
        qxalSourcei(name, row.parameter, row.value);
        EXPECT_EQ(qxalGetError(), row.error);
    }
    EXPECT_EQ(source->sourceRelative, 1);
    EXPECT_EQ(source->looping, 1);
    EXPECT_EQ(source->sourceType, AL_STREAMING);
    EXPECT_EQ(source->recordProcessed, 1);
    EXPECT_EQ(source->distanceModel, 12345);
    // Any non-zero value is stored as 1, here from 7.
    EXPECT_EQ(source->panningOff, 1);
    EXPECT_EQ(source->syncParent, Source(other));
    // The link is kept on both sides, in the member's syncParent and in the leader's syncMembers,
    // and the two must change together.
    EXPECT_EQ(Source(other)->syncMembers.count(source), 1u);

    ALint value = 0;
    qxalGetSourcei(name, AL_SOURCE_SYNC_PARENT, &value);
    EXPECT_EQ(value, ALint(other));
    qxalSourcei(name, AL_SOURCE_SYNC_PARENT, ALint(name));  // itself: no leader
    EXPECT_EQ(source->syncParent, nullptr);
    EXPECT_TRUE(Source(other)->syncMembers.empty());
    qxalGetSourcei(name, AL_SOURCE_SYNC_PARENT, &value);
    // No leader reads back as -1.
    EXPECT_EQ(value, -1);
}

TEST_F(ALTest, GettersReportNullOutputsAndUnknownNames) {
    const ALuint name = NewSource();
    // The source exists, so the null output alone is the error, and it is told apart from an
    // unknown name by its code.
    qxalGetSourcef(name, AL_GAIN, nullptr);
    EXPECT_EQ(qxalGetError(), AL_INVALID_VALUE);
    float f = 5;
    qxalGetSourcef(name + 100, AL_GAIN, &f);
    EXPECT_EQ(qxalGetError(), AL_INVALID_NAME);
    // A failed getter leaves the caller's variable as it was.
    EXPECT_EQ(f, 5);
    ALint i = 5;
    qxalGetSourcei(name + 100, AL_LOOPING, &i);
    EXPECT_EQ(qxalGetError(), AL_INVALID_NAME);
    qxalSourcePointer(name + 100, AL_SOURCE_BUS, nullptr);
    EXPECT_EQ(qxalGetError(), AL_INVALID_NAME);
    qxalSourceRestart(name + 100);
    EXPECT_EQ(qxalGetError(), AL_INVALID_NAME);
    // Setters, play, pause and stop ignore unknown names.
    qxalSourcef(name + 100, AL_GAIN, -5);
    qxalSourcePlay(name + 100);
    qxalSourceStop(name + 100);
    EXPECT_EQ(qxalGetError(), AL_NO_ERROR);

    // The largest float distance reads back as the largest integer, not an
    // overflowed conversion.
    qxalGetSourcei(name, AL_MAX_DISTANCE, &i);
    EXPECT_EQ(i, INT_MAX);
    qxalGetSourcef(name, AL_MAX_DISTANCE, &f);
    EXPECT_EQ(f, FLT_MAX);
    qxalGetSourcei(name, AL_CONE_INNER_ANGLE, &i);
    EXPECT_EQ(i, 360);
    qxalGetSourcef(name, AL_GAIN, &f);  // the current gain
    EXPECT_EQ(f, 1.0f);
    qxalGetSourcef(name, 0x1008, &f);
    EXPECT_EQ(qxalGetError(), AL_INVALID_ENUM);
}

TEST_F(ALTest, OffsetsAreClampedToTheBufferBeforeBecomingIntegers) {
    const ALuint name = NewSource();
    qxalSourcef(name, AL_SEC_OFFSET, 2.0f);  // no buffer: nothing
    EXPECT_EQ(qxalGetError(), AL_NO_ERROR);
    EXPECT_EQ(Source(name)->sampleOffset, 0u);
    // At 100 Hz, 1000 frames make each second 100 frames.
    qxalSourcei(name, AL_BUFFER, ALint(NewBuffer(1000, 100)));
    struct Row {
        ALenum parameter;
        float value;
        uint32_t offset;
        ALenum error;
    };
    // 2.5 s is frame 250, and anything past the end, even infinity, stops at 1000. The refused
    // rows expect the offset of the row before them, so the order must stay. 10.9 is cut to 10. A
    // byte offset of 3 is accepted but does not move the sample offset, which stays at 1000.
    const Row rows[] = {
        {AL_SEC_OFFSET, 2.5f, 250, AL_NO_ERROR},     {AL_SEC_OFFSET, 1e30f, 1000, AL_NO_ERROR},
        {AL_SEC_OFFSET, kInf, 1000, AL_NO_ERROR},    {AL_SEC_OFFSET, -1.0f, 1000, AL_INVALID_VALUE},
        {AL_SAMPLE_OFFSET, 10.9f, 10, AL_NO_ERROR},  {AL_SAMPLE_OFFSET, 1e12f, 1000, AL_NO_ERROR},
        {AL_SAMPLE_OFFSET, kNaN, 1000, AL_INVALID_VALUE}, {AL_BYTE_OFFSET, 3.0f, 1000, AL_NO_ERROR},
        {AL_BYTE_OFFSET, -3.0f, 1000, AL_INVALID_VALUE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        qxalSourcef(name, row.parameter, row.value);
        EXPECT_EQ(qxalGetError(), row.error);
        EXPECT_EQ(Source(name)->sampleOffset, row.offset);
    }
    // The sample offset reads back only while playing or paused.
    float f = -1;
    // The record holds 1000 at this point, yet the source is still initial and so reads as 0.
    qxalGetSourcef(name, AL_SAMPLE_OFFSET, &f);
    EXPECT_EQ(f, 0.0f);
    qxalSourcePlay(name);
    ALsource::BufferNewData(Source(name));
    // The offset is set once the source is playing, and 300 frames at 100 Hz then read back as 3
    // seconds.
    qxalSourcef(name, AL_SAMPLE_OFFSET, 300);
    qxalGetSourcef(name, AL_SAMPLE_OFFSET, &f);
    EXPECT_EQ(f, 300.0f);
    qxalGetSourcef(name, AL_SEC_OFFSET, &f);
    EXPECT_FLOAT_EQ(f, 3.0f);
}

TEST_F(ALTest, GainIsIgnoredWhileFadingOut) {
    const ALuint name = PlayingSource();
    // 7 is neither of the two values the call writes, so an untouched flag would be noticed.
    int32_t stopped = 7;
    qxalSourceStopFade(name, &stopped);
    ASSERT_EQ(State(name), AL_STOPPING);
    // The fade works by aiming targetGain at 0. Taking a new gain here would pull it away from 0
    // and the source would not finish stopping, so the value is dropped without an error.
    qxalSourcef(name, AL_GAIN, 0.5f);
    EXPECT_EQ(qxalGetError(), AL_NO_ERROR);
    EXPECT_EQ(Source(name)->targetGain, 0.0f);
    // Play leaves a fading source alone.
    qxalSourcePlay(name);
    EXPECT_EQ(State(name), AL_STOPPING);
}

TEST_F(ALTest, PlayPauseAndDataMoveThroughPending) {
    // From initial and from stopped: pending, then playing once data is there.
    for (bool fromStopped : {false, true}) {
        SCOPED_TRACE(fromStopped);
        const ALuint name = NewSource();
        qxalSourcei(name, AL_BUFFER, ALint(NewBuffer()));
        if (fromStopped) {
            // The state is written straight into the record, because only the starting state
            // matters here and not the way it was reached.
            Source(name)->state = AL_STOPPED;
        }
        // The mask waits in the context and is taken over by the source when it is played.
        context->pendingListenerMask = 6;
        // The clock is fixed just around the play call, so the stamp can be compared exactly.
        Audio_SetClockNow(123456789);
        qxalSourcePlay(name);
        Audio_SetClockNow(0);
        EXPECT_EQ(Source(name)->playStamp, 123456789u);
        EXPECT_EQ(State(name), AL_PENDING);
        EXPECT_EQ(Target(name), AL_PLAYING);
        // A pending source stays out of the active set, since it has no data to mix yet.
        EXPECT_FALSE(Active(name));
        EXPECT_EQ(Source(name)->listenerMask, 6u);
        EXPECT_EQ(Source(name)->started, 1);
        ALsource::BufferNewData(Source(name));
        EXPECT_EQ(State(name), AL_PLAYING);
        EXPECT_EQ(Target(name), 0);
        EXPECT_TRUE(Active(name));
        qxalSourcePause(name);
        EXPECT_EQ(State(name), AL_PAUSED);
        EXPECT_FALSE(Active(name));
        // Resuming needs no BufferNewData: the paused source still has its buffer and goes
        // straight to playing.
        qxalSourcePlay(name);
        EXPECT_EQ(State(name), AL_PLAYING);
        EXPECT_TRUE(Active(name));
    }

    // Paused while waiting for a stream: paused when the data arrives.
    const ALuint name = NewSource();
    TestStream stream;
    qxalSourcePointer(name, AL_SOURCE_STREAM, &stream);
    qxalSourcei(name, AL_SOURCE_TYPE, AL_STREAMING);
    qxalSourcePlay(name);
    // Pausing a pending source changes only its target. The state cannot become paused until data
    // arrives.
    qxalSourcePause(name);
    EXPECT_EQ(State(name), AL_PENDING);
    EXPECT_EQ(Target(name), AL_PAUSED);
    ALsource::BufferNewData(Source(name));  // nothing decoded yet: waits
    EXPECT_EQ(State(name), AL_PENDING);
    ALuint buffer = 0;
    qxalGenBuffers(1, &buffer);
    DecodedChunk chunk;
    chunk.samples = samples;
    // 400 bytes of stereo 16-bit at 4 bytes a frame give the 100 frames checked below.
    chunk.size = 400;
    chunk.format = AL_FORMAT_STEREO16;
    chunk.frequency = 44100;
    chunk.bufferName = buffer;
    stream.chunks.push_back(chunk);
    ALsource::BufferNewData(Source(name));
    EXPECT_EQ(State(name), AL_PAUSED);
    EXPECT_FALSE(Active(name));
    EXPECT_EQ(Source(name)->currentBuffer, qxalFindBuffer(context, buffer));
    // BufferNewData both queues the decoded buffer and makes it current, even when the source ends
    // up paused.
    EXPECT_EQ(Source(name)->queued, 1u);
    EXPECT_EQ(qxalFindBuffer(context, buffer)->length, 100u);
    EXPECT_EQ(qxalGetError(), AL_NO_ERROR);
}

TEST_F(ALTest, StopWithFadeByState) {
    struct Row {
        const char* what;
        float gain;
        ALenum state;  // before
        ALenum after;
        int32_t flag;  // 7: left untouched
    };
    // The flag is 0 when a fade has begun, 1 when the source stopped at once, and stays 7 when
    // there was nothing to stop. Only a playing source fades; with gain 0 there is nothing to
    // fade, so it stops directly. NaN does not count as silence and therefore fades.
    const Row rows[] = {
        {"playing at 0.5", 0.5f, AL_PLAYING, AL_STOPPING, 0},
        {"playing at 0", 0.0f, AL_PLAYING, AL_STOPPED, 1},
        {"playing at NaN", kNaN, AL_PLAYING, AL_STOPPING, 0},
        {"paused", 0.5f, AL_PAUSED, AL_STOPPED, 1},
        {"pending", 0.5f, AL_PENDING, AL_STOPPED, 1},
        {"initial", 0.5f, AL_INITIAL, AL_INITIAL, 7},
        {"stopped", 0.5f, AL_STOPPED, AL_STOPPED, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ALuint name = PlayingSource();
        ALsource* source = Source(name);
        if (row.state == AL_PAUSED) qxalSourcePause(name);
        if (row.state == AL_PENDING) qxalSourceRestart(name);
        if (row.state == AL_INITIAL || row.state == AL_STOPPED) {
            // The source is stopped properly first, so it has left the active set before its state
            // is overwritten.
            qxalSourceStop(name);
            source->state = row.state;
        }
        // Watching starts after the setup, because the stop used there may report an end of its
        // own.
        WatchEnds(name);
        // The current gain is written directly: qxalSourcef would refuse NaN and would set
        // targetGain, not gain.
        source->gain = row.gain;
        int32_t flag = 7;
        qxalSourceStopFade(name, &flag);
        EXPECT_EQ(State(name), row.after);
        EXPECT_EQ(flag, row.flag);
        if (row.after == AL_STOPPING) {
            EXPECT_EQ(source->targetGain, 0.0f);
            EXPECT_TRUE(Active(name));  // the mixer fades it out
            // The end is not reported when the fade begins, only once the source has really
            // stopped.
            EXPECT_EQ(EndsReported(), 0u);
        }
        if (row.flag == 1) {
            EXPECT_FALSE(Active(name));
            EXPECT_EQ(EndsReported(), 1u);
            EXPECT_EQ(source->currentBuffer, nullptr);
            EXPECT_EQ(Target(name), 0);
            EXPECT_EQ(source->sourceType, AL_UNDETERMINED);
        }
    }
    // The plural form takes parallel names and flags.
    const ALuint names[2] = {PlayingSource(), PlayingSource()};
    // One source is silent and one is not, so the two flags must differ and a mixed-up index would
    // show.
    Source(names[1])->gain = 0;
    int32_t flags[2] = {7, 7};
    qxalSourceStopFadev(2, names, flags);
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(flags[1], 1);
}

TEST_F(ALTest, RestartKeepsTheTargetAndUnqueuesEverything) {
    const ALuint name = NewSource();
    TestStream stream;
    qxalSourcePointer(name, AL_SOURCE_STREAM, &stream);
    qxalSourcei(name, AL_SOURCE_TYPE, AL_STREAMING);
    const ALuint buffers[2] = {NewBuffer(), NewBuffer()};
    qxalSourceQueueBuffers(name, 2, buffers);
    qxalSourcePlay(name);
    ALsource::BufferNewData(Source(name));
    ASSERT_EQ(State(name), AL_PLAYING);
    // A non-zero offset makes the reset by the restart visible.
    Source(name)->sampleOffset = 55;

    // The playing source goes back to waiting and remembers that it was playing. The stream is
    // flushed once and gets both buffers back in queue order, so decoding can begin again with an
    // empty queue.
    qxalSourceRestart(name);
    EXPECT_EQ(State(name), AL_PENDING);
    EXPECT_EQ(Target(name), AL_PLAYING);
    EXPECT_FALSE(Active(name));
    EXPECT_EQ(stream.flushes, 1);
    EXPECT_EQ(stream.returned, std::vector<ALuint>(buffers, buffers + 2));
    EXPECT_EQ(Source(name)->queued, 0u);
    EXPECT_EQ(Source(name)->currentBuffer, nullptr);
    EXPECT_EQ(Source(name)->sampleOffset, 0u);

    qxalSourcePause(name);
    qxalSourceRestart(name);  // already pending: the target stays
    EXPECT_EQ(State(name), AL_PENDING);
    EXPECT_EQ(Target(name), AL_PAUSED);
    // A pending stream source without data whose stream ended is stopped.
    stream.flags = SourceStream::kEnded;
    ALsource::BufferNewData(Source(name));
    EXPECT_EQ(State(name), AL_STOPPED);
    EXPECT_EQ(Source(name)->stream, nullptr);
    // There is a single detach request although the source was restarted twice: a restart flushes
    // the stream but keeps it attached.
    EXPECT_EQ(stream.requests, std::vector<uint32_t>{SourceStream::kDetachRequest});
}

TEST_F(ALTest, SyncGroupLeavesPendingOnlyOnceEveryMemberHasData) {
    const ALuint leader = NewSource(), a = NewSource(), b = NewSource();
    qxalSourcei(a, AL_SOURCE_SYNC_PARENT, ALint(leader));
    qxalSourcei(b, AL_SOURCE_SYNC_PARENT, ALint(leader));
    const ALuint names[3] = {leader, a, b};
    // None of the three has data yet, so all of them start out pending.
    qxalSourcePlayv(3, names);
    for (ALuint n : names) EXPECT_EQ(State(n), AL_PENDING);

    // Data reaches a waiting source through its queue (AL_BUFFER is refused
    // while it waits).
    const ALuint first = NewBuffer(), second = NewBuffer(), third = NewBuffer();
    qxalSourcei(leader, AL_BUFFER, ALint(first));
    EXPECT_EQ(qxalGetError(), AL_INVALID_VALUE);
    qxalSourceQueueBuffers(leader, 1, &first);
    // The leader has data now but must keep waiting. Starting it alone would put it ahead of the
    // other members.
    ALsource::BufferNewData(Source(leader));
    qxalSourceQueueBuffers(a, 1, &second);
    ALsource::BufferNewData(Source(a));
    for (ALuint n : names) EXPECT_EQ(State(n), AL_PENDING);

    qxalSourceQueueBuffers(b, 1, &third);
    ALsource::BufferNewData(Source(b));  // a member settles its leader's group
    for (ALuint n : names) {
        EXPECT_EQ(State(n), AL_PLAYING);
        EXPECT_TRUE(Active(n));
    }

    // A member losing its data sends the whole group back to waiting.
    Source(a)->currentBuffer = nullptr;
    ALsource::BufferNewData(Source(leader));
    for (ALuint n : names) {
        EXPECT_EQ(State(n), AL_PENDING);
        EXPECT_EQ(Target(n), AL_PLAYING);
        EXPECT_FALSE(Active(n));
    }

    // Stopping the leader releases its members.
    qxalSourceStop(leader);
    EXPECT_EQ(Source(a)->syncParent, nullptr);
    EXPECT_TRUE(Source(leader)->syncMembers.empty());
}

// Deleted records go onto a free list that is used from its end. Deleting names[0] and then
// names[1] brings names[1] back first, with the same name and at the same address, so a pointer
// kept across the delete ends up referring to a source in use again.
TEST_F(ALTest, DeletedSourcesComeBackLastDeletedFirst) {
    ALuint names[3];
    qxalGenSources(3, names);
    EXPECT_EQ(names[0] + 1, names[1]);
    ALsource* first = Source(names[0]);
    ALsource* second = Source(names[1]);
    // The changed pitch is still there after reuse. Code that generates a source cannot count on
    // default parameters and has to set those it needs.
    first->pitch = 2.0f;
    qxalDeleteSources(2, names);
    EXPECT_EQ(Source(names[0]), nullptr);
    EXPECT_EQ(context->sources.size(), 1u);
    ALuint again[2];
    qxalGenSources(2, again);
    EXPECT_EQ(again[0], names[1]);
    EXPECT_EQ(again[1], names[0]);
    EXPECT_EQ(Source(again[0]), second);
    EXPECT_EQ(Source(again[1]), first);
    EXPECT_EQ(first->pitch, 2.0f);  // kept as it was
    // With the free list empty, a new name follows the highest one given out so far.
    const ALuint fresh = NewSource();
    EXPECT_EQ(fresh, names[2] + 1);
}

TEST_F(ALTest, DeletingARunningSourceStopsItFirst) {
    for (ALenum state : {AL_PLAYING, AL_PENDING, AL_STOPPING, AL_PAUSED}) {
        SCOPED_TRACE(state);
        const ALuint name = PlayingSource();
        if (state == AL_PENDING) qxalSourceRestart(name);
        if (state == AL_PAUSED) qxalSourcePause(name);
        if (state == AL_STOPPING) {
            int32_t flag;
            qxalSourceStopFade(name, &flag);
        }
        ASSERT_EQ(State(name), state);
        // The pointer is taken before the delete, because the name no longer leads to the record
        // afterwards.
        ALsource* record = Source(name);
        qxalDeleteSources(1, &name);
        EXPECT_EQ(context->active.count(record), 0u);
        ALuint back = 0;
        // Generating again returns the record just deleted, which makes its final state readable:
        // stopped, with no buffer attached.
        qxalGenSources(1, &back);
        EXPECT_EQ(back, name);
        EXPECT_EQ(State(back), AL_STOPPED);
        EXPECT_EQ(Source(back)->currentBuffer, nullptr);
    }
}

TEST_F(ALTest, WithoutAContextNothingHappens) {
    qxalcMakeContextCurrent(nullptr);
    ALuint name = 77;
    qxalGenSources(1, &name);
    // The output keeps its 77, so callers must not take it for a valid name without a current
    // context.
    EXPECT_EQ(name, 77u);
    // On a real source this gain would be an error, but without a context it is not even recorded.
    qxalSourcef(1, AL_GAIN, -1);
    qxalSetPendingListenerMask(4);
    EXPECT_FALSE(qxalIsBuffer(1));
    EXPECT_EQ(qxalGetError(), AL_NO_ERROR);
    qxalcMakeContextCurrent(context);
    // The mask is still 1, so the call made without a context was dropped and not saved up for the
    // next one.
    EXPECT_EQ(context->pendingListenerMask, 1u);
    SetContextListenerMask(4);
    EXPECT_EQ(context->pendingListenerMask, 4u);
    EXPECT_EQ(qxalcGetCurrentContext(), context);
    EXPECT_EQ(qxalcGetContextsDevice(context), nullptr);

    qxalDistanceModel(AL_EXPONENT_DISTANCE_CLAMPED);
    EXPECT_EQ(context->distanceModel, AL_EXPONENT_DISTANCE_CLAMPED);
    // A refused model keeps the one before it, while AL_NONE is a valid choice.
    qxalDistanceModel(0xD009);
    EXPECT_EQ(qxalGetError(), AL_INVALID_VALUE);
    EXPECT_EQ(context->distanceModel, AL_EXPONENT_DISTANCE_CLAMPED);
    qxalDistanceModel(AL_NONE);
    EXPECT_EQ(context->distanceModel, AL_NONE);
}

}  // namespace
