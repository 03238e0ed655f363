// The resampling kernels against linear interpolation computed here, and
// the source cursor: loops, queued buffers and the end of the data.
#include <cmath>
#include <random>

#include "MixerFixture.h"

namespace {

using mixer_test::MixerTest;

constexpr double kPi = 3.14159265358979323846;

struct Layout {
    ALenum format;
    int channels;
    int bytes;
    double quantum;  // the sample format's rounding step
};

// One channel of a 44.1 kHz tone, stored in the layout; returns what the
// mixer reads back for each stored sample.
std::vector<float> StoreTone(const Layout& layout, int frames, std::vector<uint8_t>* bytes) {
    std::vector<float> readBack(size_t(frames) * size_t(layout.channels));
    bytes->resize(readBack.size() * size_t(layout.bytes));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < layout.channels; ++c) {
            const double freq = c == 0 ? 440.0 : 1000.0;
            const double v = 0.8 * std::sin(2 * kPi * freq * i / 44100.0);
            const size_t k = size_t(i) * size_t(layout.channels) + size_t(c);
            if (layout.bytes == 1) {
                const uint8_t s = uint8_t(std::lround(v * 128.0) + 128);
                (*bytes)[k] = s;
                readBack[k] = (float(s) - 128.0f) / 128.0f;
            } else if (layout.bytes == 2) {
                const int16_t s = int16_t(std::lround(v * 32768.0));
                std::memcpy(bytes->data() + k * 2, &s, 2);
                readBack[k] = float(s) / 32768.0f;
            } else {
                const float s = float(v);
                std::memcpy(bytes->data() + k * 4, &s, 4);
                readBack[k] = s;
            }
        }
    return readBack;
}

TEST_F(MixerTest, KernelsInterpolateLinearlyWithTheFixedPointStep) {
    const Layout layouts[] = {
        {AL_FORMAT_MONO8, 1, 1, 1.0 / 128}, {AL_FORMAT_MONO16, 1, 2, 1.0 / 32768},
        {AL_FORMAT_MONO_FLOAT32, 1, 4, 0}, {AL_FORMAT_STEREO8, 2, 1, 1.0 / 128},
        {AL_FORMAT_STEREO16, 2, 2, 1.0 / 32768}, {AL_FORMAT_STEREO_FLOAT32, 2, 4, 0},
    };
    const float pitches[] = {1.0f, 0.5f, 2.0f, 1.37f};
    const uint32_t frames = 480;
    for (const Layout& layout : layouts)
        for (float pitch : pitches) {
            SCOPED_TRACE(testing::Message() << "format " << std::hex << layout.format << std::dec << " pitch "
                                            << pitch);
            std::vector<uint8_t> bytes;
            const std::vector<float> readBack = StoreTone(layout, 2000, &bytes);
            const ALuint source = PlayStatic(NewBuffer(layout.format, bytes.data(), bytes.size(), 44100));
            qxalSourcef(source, AL_PITCH, pitch);
            const std::vector<float> out = MixFloat(frames);
            const uint32_t step = uint32_t(1.0f * pitch * 44100.0f / 48000.0f * 16384.0f);
            ASSERT_EQ(Mixer_SourceStep(Source(source), Source(source)->currentBuffer, &device), step);
            for (uint32_t i = 0; i < frames; ++i) {
                const uint64_t a = uint64_t(i) * step;
                const uint64_t index = a >> 14;
                const double t = double(a & 0x3FFF) / 16384.0;
                for (int c = 0; c < 2; ++c) {
                    const int sc = layout.channels == 1 ? 0 : c;  // a mono source reaches both channels
                    const double s0 = readBack[index * size_t(layout.channels) + size_t(sc)];
                    const double s1 = readBack[(index + 1) * size_t(layout.channels) + size_t(sc)];
                    const double expected = s0 * (1 - t) + s1 * t;
                    const float got = out[size_t(i) * 2 + size_t(c)];
                    ASSERT_NEAR(got, expected, 1e-6) << "frame " << i << " channel " << c;
                    // Against the true tone: interpolation error, the step's
                    // truncation drift, the sample rounding.
                    const double freq = sc == 0 ? 440.0 : 1000.0;
                    const double w = 2 * kPi * freq / 44100.0;
                    const double exactPos = double(i) * double(pitch) * 44100.0 / 48000.0;
                    const double bound = 0.8 * w * w / 8 + 0.8 * w * (exactPos - double(a) / 16384.0 + 1e-6) +
                                         layout.quantum + 1e-6;
                    ASSERT_NEAR(got, 0.8 * std::sin(w * exactPos), bound) << "frame " << i;
                }
            }
            qxalSourceStop(source);
        }
}

TEST_F(MixerTest, CursorEndsWhereTheSourceIsAdvancedTo) {
    // Samples that rise along the whole chain, so equal outputs mean equal
    // positions.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> pitchOf(0.3f, 3.2f);
    std::uniform_int_distribution<int> lengthOf(1, 700);
    float counter = 1.0f;
    auto rising = [&](int frames) {
        std::vector<float> v(static_cast<size_t>(frames));
        for (float& x : v) x = counter++;
        return v;
    };
    const ResampleKernel kernel = Mixer_FindKernel(1, 4);
    ASSERT_NE(kernel, nullptr);
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        const bool queued = trial % 2 == 1;
        ALuint source;
        if (queued) {
            std::vector<ALuint> buffers;
            for (int b = 0; b < 3; ++b) buffers.push_back(FloatBuffer(rising(lengthOf(random)), 44100));
            source = PlayQueue(buffers);
        } else {
            const int length = lengthOf(random) + 200;
            const ALuint buffer = FloatBuffer(rising(length), 44100);
            source = PlayStatic(buffer, trial % 4 == 0);
            ALbuffer* record = qxalFindBuffer(context, buffer);
            record->loopStart = uint32_t(random() % uint32_t(length / 2));
            record->loopEnd = record->loopStart + 1 + uint32_t(random() % uint32_t(length - record->loopStart));
        }
        qxalSourcef(source, AL_PITCH, pitchOf(random));
        ALsource* s = Source(source);
        for (int block = 0; block < 12 && s->state == AL_PLAYING; ++block) {
            const uint32_t count = 1 + uint32_t(random() % 300);
            std::vector<float> longer(count + 1);
            const uint32_t produced = kernel(longer.data(), count + 1, s->currentBuffer, s, &device);
            AdvanceSources(&device, count);
            if (produced <= count) {
                EXPECT_EQ(s->state, AL_STOPPED) << "block " << block;
                break;
            }
            ASSERT_EQ(s->state, AL_PLAYING) << "block " << block;
            float first = 0;
            ASSERT_EQ(kernel(&first, 1, s->currentBuffer, s, &device), 1u);
            ASSERT_EQ(first, longer[count]) << "block " << block;
        }
        qxalSourceStop(source);
    }
}

TEST_F(MixerTest, LoopRegionWrapsAndShortLoopsPlayOnce) {
    std::vector<float> samples(1000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(i);
    const ALuint buffer = FloatBuffer(samples);
    ALbuffer* record = qxalFindBuffer(context, buffer);
    record->loopStart = 100;
    record->loopEnd = 200;
    const ALuint source = PlayStatic(buffer, true);
    Source(source)->sampleOffset = 100;
    AdvanceSources(&device, 250);
    EXPECT_EQ(Source(source)->sampleOffset, 150u);  // 50 frames into the loop

    // The mixed frames wrap the same way: 199 is followed by 100.
    Source(source)->sampleOffset = 190;
    const std::vector<float> out = MixFloat(20);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(out[size_t(i) * 2], float(i < 10 ? 190 + i : 100 + i - 10)) << i;

    // An empty loop region plays unlooped to the end.
    qxalSourceStop(source);
    record->loopStart = record->loopEnd = 300;
    const ALuint once = PlayStatic(buffer, true);
    AdvanceSources(&device, 999);
    EXPECT_EQ(Source(once)->sampleOffset, 999u);
    AdvanceSources(&device, 1);
    EXPECT_EQ(State(once), AL_STOPPED);
}

TEST_F(MixerTest, EndsOfDataStopTheSource) {
    // A one-frame buffer: one frame heard, then stopped and reported.
    Audio_SourceNames() = {0};
    const ALuint single = PlayStatic(FloatBuffer({0.5f}));
    Audio_SourceNames()[0] = single;
    PlaybackEventQueue::Get().Register(0, 400001, 7);
    std::vector<float> out = MixFloat(8);
    EXPECT_EQ(out[0], 0.5f);
    for (size_t i = 2; i < out.size(); ++i) EXPECT_EQ(out[i], 0.0f) << i;
    AdvanceSources(&device, 8);
    EXPECT_EQ(State(single), AL_STOPPED);
    EXPECT_EQ(PlaybackEventQueue::Get().ScheduledCount(), 1u);
    PlaybackEventQueue::Get().Drain();
    PlaybackEvent event{};
    ASSERT_TRUE(PlaybackEventQueue::Get().PopEvent(&event));
    EXPECT_EQ(event.voiceId, 400001u);
    EXPECT_EQ(event.soundId, 7u);
    EXPECT_EQ(event.wasStopped, 0);

    // A start offset at the end of the buffer reads nothing and ends.
    const ALuint atEnd = PlayStatic(FloatBuffer({0.25f, 0.25f, 0.25f}));
    Source(atEnd)->sampleOffset = 3;
    out = MixFloat(4);
    for (float v : out) EXPECT_EQ(v, 0.0f);
    AdvanceSources(&device, 4);
    EXPECT_EQ(State(atEnd), AL_STOPPED);
}

TEST_F(MixerTest, QueuedBuffersPlayInTurnAndAStreamIsWaitedFor) {
    const ALuint a = FloatBuffer({1, 2, 3});
    const ALuint b = FloatBuffer({4, 5});
    const ALuint source = PlayQueue({a, b});
    std::vector<float> out = MixFloat(6);
    const float expected[] = {1, 2, 3, 4, 5, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[size_t(i) * 2], expected[i]) << i;
    AdvanceSources(&device, 4);
    EXPECT_EQ(Source(source)->currentBuffer, qxalFindBuffer(context, b));
    EXPECT_EQ(Source(source)->sampleOffset, 1u);
    EXPECT_EQ(Source(source)->queued, 1u);  // the played buffer left the queue

    // A stream that may still deliver: the source waits for data.
    struct Stream : SourceStream {
        uint32_t flags = 0;
        std::vector<ALuint> returned;
        bool PopChunk(DecodedChunk*) override { return false; }
        uint32_t GetFlags() override { return flags; }
        void Flush() override {}
        void ReturnBuffer(ALuint name) override { returned.push_back(name); }
        void Request(uint32_t) override {}
    } stream;
    Source(source)->stream = &stream;
    AdvanceSources(&device, 5);
    EXPECT_EQ(State(source), AL_PENDING);
    EXPECT_EQ(Source(source)->targetState, AL_PLAYING);
    EXPECT_EQ(context->active.count(Source(source)), 0u);
    EXPECT_EQ(stream.returned, std::vector<ALuint>({b}));

    // Once the stream has ended, running dry stops it.
    const ALuint c = FloatBuffer({6});
    qxalSourceQueueBuffers(source, 1, &c);
    stream.flags = SourceStream::kEnded;
    ALsource::BufferNewData(Source(source));
    ASSERT_EQ(State(source), AL_PLAYING);
    AdvanceSources(&device, 2);
    EXPECT_EQ(State(source), AL_STOPPED);
    EXPECT_EQ(Source(source)->queued, 0u);
}

TEST_F(MixerTest, AQueueHasOneFormatAndReadsOnIntoTheNextBuffer) {
    // Another format or rate than the queue's is refused and changes nothing.
    const int16_t shorts[4] = {100, 200, 300, 400};
    const ALuint tenFrames = FloatBuffer({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    const ALuint s16 = NewBuffer(AL_FORMAT_MONO16, shorts, sizeof shorts, 48000);
    const ALuint slower = FloatBuffer({20, 21}, 44100);
    const ALuint source = PlayQueue({tenFrames});
    for (ALuint other : {s16, slower}) {
        qxalSourceQueueBuffers(source, 1, &other);
        EXPECT_EQ(qxalGetError(), AL_INVALID_OPERATION);
        EXPECT_EQ(Source(source)->queued, 1u);
        EXPECT_EQ(qxalFindBuffer(context, other)->queuedOn, nullptr);
    }
    const ALuint mixed[2] = {FloatBuffer({20, 21}), s16};
    qxalSourceQueueBuffers(source, 2, mixed);
    EXPECT_EQ(qxalGetError(), AL_INVALID_OPERATION);
    EXPECT_EQ(Source(source)->queued, 1u);

    // One format: at half speed, the last frame of the first buffer
    // interpolates towards the first frame of the next.
    qxalSourceQueueBuffers(source, 1, &mixed[0]);
    ASSERT_EQ(qxalGetError(), AL_NO_ERROR);
    qxalSourcef(source, AL_PITCH, 0.5f);
    const std::vector<float> out = MixFloat(22);
    EXPECT_EQ(out[18 * 2], 9.0f);
    EXPECT_EQ(out[19 * 2], 14.5f);
    EXPECT_EQ(out[20 * 2], 20.0f);
    EXPECT_EQ(out[21 * 2], 20.5f);
}

TEST_F(MixerTest, SixtyFourBitDataHasNoKernelAndIsNotHeard) {
    const double samples[] = {0.5, 0.5, 0.5, 0.5};
    PlayStatic(NewBuffer(AL_FORMAT_MONO_DOUBLE, samples, sizeof samples, 48000));
    for (int block = 0; block < 2; ++block)
        for (float v : MixFloat(4)) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(mixer_test::CountLogged(2, "no mixing function for 1 source channels 8 source bytes\n"), 1u);
    EXPECT_EQ(Mixer_FindKernel(3, 2), nullptr);
    EXPECT_EQ(Mixer_FindKernel(2, 3), nullptr);
}

TEST_F(MixerTest, AFadingStopEndsAfterOneBlockWhetherTheSourceIsMixedOrNot) {
    const float floats[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    const double doubles[4] = {0.5, 0.5, 0.5, 0.5};
    struct Row {
        const char* what;
        uint32_t mask;
        bool noKernel;
    };
    const Row rows[] = {{"mixed", 1, false}, {"another listener's", 2, false}, {"no kernel", 1, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ALuint buffer = row.noKernel ? NewBuffer(AL_FORMAT_MONO_DOUBLE, doubles, sizeof doubles, 48000)
                                           : NewBuffer(AL_FORMAT_MONO_FLOAT32, floats, sizeof floats, 48000);
        qxalSetPendingListenerMask(row.mask);
        const ALuint source = PlayStatic(buffer, true);
        qxalSetPendingListenerMask(1);
        for (int block = 0; block < 3; ++block) {
            MixFloat(16);
            AdvanceSources(&device, 16);
        }
        ASSERT_EQ(State(source), AL_PLAYING);
        int32_t atOnce = 7;
        qxalSourceStopFade(source, &atOnce);
        ASSERT_EQ(atOnce, 0);
        ASSERT_EQ(State(source), AL_STOPPING);
        MixFloat(16);
        AdvanceSources(&device, 16);
        EXPECT_EQ(State(source), AL_STOPPED);
        EXPECT_EQ(context->active.count(Source(source)), 0u);
    }
    // Four blocks of the unmixable source, one line.
    EXPECT_EQ(mixer_test::CountLogged(2, "no mixing function for 1 source channels 8 source bytes\n"), 1u);
}

}  // namespace

namespace {

// A step that would truncate to 0 moves one unit a frame, so the sound ends
// no later than its rate and pitch say, on the null device's clock.
TEST_F(MixerTest, ASlowSoundStillAdvancesAndEnds) {
    struct Row {
        int32_t frequency;
        float pitch;
    };
    const Row rows[] = {{700, 1.0f / 256.0f}, {2, 1.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.frequency << " Hz at pitch " << row.pitch);
        const ALuint source = PlayStatic(FloatBuffer(std::vector<float>(8, 0.25f), row.frequency));
        qxalSourcef(source, AL_PITCH, row.pitch);
        ALCdevice_null device;
        device.Format = AL_FORMAT_STEREO_FLOAT32;
        BuildPanningTables(&device);
        device.BeginTiming(0);
        const double seconds = 8.0 / (double(row.frequency) * double(row.pitch));
        // Half-way it still plays; one block past its time it has ended.
        device.RunDue(int64_t(seconds / 2 * 1e9));
        EXPECT_EQ(State(source), AL_PLAYING);
        EXPECT_GT(Source(source)->sampleOffset + Source(source)->secondOffset, 0u);
        device.RunDue(int64_t((seconds + 0.034) * 1e9));
        EXPECT_EQ(State(source), AL_STOPPED);
    }
}

}  // namespace
