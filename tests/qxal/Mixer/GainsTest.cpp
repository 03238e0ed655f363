// Gains and their ramps, the channel routing of stereo sources, delayed
// starts, sums of sources, the output conversion and the block's memory.
#include <atomic>
#include <cmath>
#include <limits>

#include "MixerFixture.h"
#include "qxal/AudioEngine.h"

namespace {

using mixer_test::g_channelGains;
using mixer_test::MixerTest;

TEST_F(MixerTest, AGainChangeRampsOverOneBlockAndNoChangeIsFlat) {
    const ALuint source = PlayStatic(FloatBuffer(std::vector<float>(4000, 0.25f)), false);
    g_channelGains[0] = 0.5f;
    g_channelGains[1] = 0.5f;
    // With no earlier gain to ramp from, each sample is 0.25 x 0.5 = 0.125.
    std::vector<float> out = MixFloat(100);  // first block: flat at once
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 0.125f) << i;
    // Mixing only renders; this call moves the play position on and, as the end of the test shows,
    // completes a stop. The five blocks use 500 of the 4000 frames, so the buffer's end never
    // interferes.
    AdvanceSources(&device, 100);

    g_channelGains[0] = 1.0f;  // left rises to 1, right stays
    out = MixFloat(100);
    for (int i = 0; i < 100; ++i) {
        // Frame i has the gain 0.5 + 0.5 x i / 100: frame 0 still has the old one, frame 50 has
        // 0.75 and gives 0.1875, and frame 99 has 0.995. The full new gain is first reached in the
        // next block.
        EXPECT_NEAR(out[size_t(i) * 2], 0.25f * (0.5f + 0.5f * float(i) / 100.0f), 1e-6f) << i;
        EXPECT_EQ(out[size_t(i) * 2 + 1], 0.125f) << i;
    }
    AdvanceSources(&device, 100);
    out = MixFloat(100);  // the change is done: flat at the new gain
    for (int i = 0; i < 100; ++i) EXPECT_EQ(out[size_t(i) * 2], 0.25f) << i;
    AdvanceSources(&device, 100);

    // AL_GAIN is the fade gain: a change, then a stop, fade over one block.
    qxalSourcef(source, AL_GAIN, 0.5f);
    out = MixFloat(100);
    EXPECT_EQ(out[0], 0.25f);
    // The fade runs from 1 to 0.5, so frame 99 has the factor 1 - 0.495 = 0.505 and gives 0.12625.
    EXPECT_NEAR(out[99 * 2], 0.25f * (1.0f - 0.5f * 99 / 100.0f), 1e-6f);
    AdvanceSources(&device, 100);
    int32_t atOnce = -1;
    qxalSourceStopFade(source, &atOnce);
    // Zero means that the stop was not carried out at once: the source needs one more block to
    // fade out.
    EXPECT_EQ(atOnce, 0);
    out = MixFloat(100);
    EXPECT_EQ(out[0], 0.125f);
    // The last frame is one step short of silence: 0.125 x 1 / 100 = 0.00125.
    EXPECT_NEAR(out[99 * 2], 0.125f / 100.0f, 1e-6f);
    // The source stays in the stopping state after the fade was mixed; only the advance below
    // makes it stopped.
    EXPECT_EQ(State(source), AL_STOPPING);
    AdvanceSources(&device, 100);
    EXPECT_EQ(State(source), AL_STOPPED);
}

TEST_F(MixerTest, StereoRoutingFollowsTheSpeakerLayout) {
    struct Case {
        ALenum format;
        // Per speaker: left factor, right factor.
        std::vector<std::tuple<ALSpeaker, float, float>> speakers;
    };
    // The factors are compared exactly, so this must be the same float that the routing returns
    // for a centre speaker.
    const float h = 0.707f;
    // The LFE channel gets nothing from a stereo source. The side speakers differ by layout:
    // silent in 6.1, where the back centre takes both channels, and at half level in 7.1.
    const Case cases[] = {
        {AL_FORMAT_MONO16, {{FRONT_CENTER, h, h}}},
        {AL_FORMAT_STEREO16, {{FRONT_LEFT, 1, 0}, {FRONT_RIGHT, 0, 1}}},
        {AL_FORMAT_QUAD16, {{FRONT_LEFT, 1, 0}, {FRONT_RIGHT, 0, 1}, {BACK_LEFT, 1, 0}, {BACK_RIGHT, 0, 1}}},
        {AL_FORMAT_51CHN16,
         {{FRONT_LEFT, 1, 0}, {FRONT_RIGHT, 0, 1}, {FRONT_CENTER, h, h}, {LFE, 0, 0}, {BACK_LEFT, 1, 0},
          {BACK_RIGHT, 0, 1}}},
        {AL_FORMAT_61CHN16,
         {{FRONT_LEFT, 1, 0}, {FRONT_RIGHT, 0, 1}, {FRONT_CENTER, h, h}, {LFE, 0, 0}, {BACK_CENTER, h, h},
          {SIDE_LEFT, 0, 0}, {SIDE_RIGHT, 0, 0}}},
        {AL_FORMAT_71CHN16,
         {{FRONT_LEFT, 1, 0}, {FRONT_RIGHT, 0, 1}, {FRONT_CENTER, h, h}, {LFE, 0, 0}, {BACK_LEFT, 1, 0},
          {BACK_RIGHT, 0, 1}, {SIDE_LEFT, 0.5f, 0}, {SIDE_RIGHT, 0, 0.5f}}},
    };
    for (const Case& c : cases) {
        SetFormat(c.format);
        SCOPED_TRACE(device.NumChan);
        ASSERT_EQ(size_t(device.NumChan), c.speakers.size());
        for (const auto& [speaker, left, right] : c.speakers) {
            // The output index of a speaker depends on the layout, so it is looked up in the
            // device's channel order. If the speaker is absent, d ends at NumChan and the assert
            // below fails.
            int d = 0;
            while (d < device.NumChan && device.ChannelOrder[d] != speaker) ++d;
            ASSERT_LT(d, device.NumChan) << "speaker " << speaker;
            EXPECT_EQ(StereoRoutingFactor(&device, 2, device.NumChan, 0, d), left) << "speaker " << speaker;
            EXPECT_EQ(StereoRoutingFactor(&device, 2, device.NumChan, 1, d), right) << "speaker " << speaker;
            // Only two-channel sources use the table: a mono source has factor 1 on every output,
            // and a three-channel source has 0.
            EXPECT_EQ(StereoRoutingFactor(&device, 1, device.NumChan, 0, d), 1.0f);
            EXPECT_EQ(StereoRoutingFactor(&device, 3, device.NumChan, 0, d), 0.0f);
        }
    }
    // The device is still 7.1 from the last case, but the call asks for three outputs, a count
    // outside the table, and gets 0.
    EXPECT_EQ(StereoRoutingFactor(&device, 2, 3, 0, 0), 0.0f);

    // Through the mixer: a stereo source on 7.1 float output.
    SetFormat(AL_FORMAT_71CHN32);
    PlayStatic(FloatBuffer({0.5f, 0.25f, 0.5f, 0.25f}, 48000, true));
    const std::vector<float> out = MixFloat(2);
    for (int d = 0; d < 8; ++d) {
        // Both source channels add up in one speaker. The front centre gets 0.707 x 0.5 + 0.707 x
        // 0.25 = 0.53025, the left side only 0.5 x 0.5 = 0.25.
        const float expected = StereoRoutingFactor(&device, 2, 8, 0, d) * 0.5f +
                               StereoRoutingFactor(&device, 2, 8, 1, d) * 0.25f;
        EXPECT_NEAR(out[size_t(d)], expected, 1e-7f) << d;
    }
}

TEST_F(MixerTest, TwoSourcesMixToTheSumOfEachAlone) {
    std::vector<float> a(300), b(300);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = std::sin(float(i) * 0.05f) * 0.5f;
        b[i] = std::cos(float(i) * 0.11f) * 0.25f;
    }
    const ALuint bufferA = FloatBuffer(a, 44100);
    const ALuint bufferB = FloatBuffer(b, 32000);
    auto alone = [&](ALuint buffer, float pitch) {
        const ALuint s = PlayStatic(buffer);
        qxalSourcef(s, AL_PITCH, pitch);
        const std::vector<float> out = MixFloat(200);
        // The source is stopped before the next one plays, otherwise the second recording would
        // contain both.
        qxalSourceStop(s);
        return out;
    };
    const std::vector<float> onlyA = alone(bufferA, 1.3f);
    const std::vector<float> onlyB = alone(bufferB, 0.7f);
    // Fresh sources start at the beginning of their buffers, as in the solo runs, so the blocks
    // can be compared frame by frame. Different rates and pitches give each source its own
    // resampling step, 57330 against 22400 source frames a second.
    const ALuint sa = PlayStatic(bufferA);
    const ALuint sb = PlayStatic(bufferB);
    qxalSourcef(sa, AL_PITCH, 1.3f);
    qxalSourcef(sb, AL_PITCH, 0.7f);
    const std::vector<float> both = MixFloat(200);
    for (size_t i = 0; i < both.size(); ++i) ASSERT_NEAR(both[i], onlyA[i] + onlyB[i], 1e-6f) << i;
}

TEST_F(MixerTest, AStartAfterTheLastMixBeginsLaterInTheBlock) {
    const int64_t last = 5'000'000'000;
    Mixer_SetLastMainMixTime(last);
    // The clock is in nanoseconds and must be set before the play, which takes its start time from
    // it. At 48 kHz, 10 ms are 480 frames of silence ahead of the sound.
    Audio_SetClockNow(last + 10'000'000);  // played 10 ms after the last mix
    const ALuint source = PlayStatic(FloatBuffer(std::vector<float>(4000, 0.5f)));
    const std::vector<float> out = MixFloat(1600);
    for (int i = 0; i < 480; ++i) ASSERT_EQ(out[size_t(i) * 2], 0.0f) << i;
    EXPECT_EQ(out[480 * 2], 0.5f);
    EXPECT_EQ(out[1599 * 2 + 1], 0.5f);
    AdvanceSources(&device, 1600);
    // Only the sounding part of the block is consumed: 1600 - 480 = 1120 frames.
    EXPECT_EQ(Source(source)->sampleOffset, 1120u);
    EXPECT_GT(Mixer_LastMainMixTime(), 0);
}

TEST_F(MixerTest, SixteenBitOutputClampsAndTruncates) {
    SetFormat(AL_FORMAT_MONO16);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The values pick out the conversion rules. 0.99999 x 32768 is 32767.67 and becomes 32767, and
    // -0.00002 x 32768 is -0.66 and becomes 0, where rounding would give -1.
    PlayStatic(FloatBuffer({1.5f, -1.5f, nan, -1.0f / 32768.0f, 0.99999f, -0.00002f}));
    int16_t out[6] = {};
    mixer(&device, out, 6, true);
    const int16_t expected[] = {32767, -32768, 0, -1, 32767, 0};  // a NaN sample reads as silence
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], expected[i]) << i;

    // A NaN that reaches the output becomes the lowest value.
    g_channelGains[0] = nan;
    const ALuint other = PlayStatic(FloatBuffer({0.5f}));
    (void)other;
    mixer(&device, out, 1, true);
    EXPECT_EQ(out[0], -32768);
}

TEST_F(MixerTest, WithoutContextOrGraphTheBlockIsSilent) {
    Audio_SetBusGraph(nullptr);
    PlayStatic(FloatBuffer({0.5f, 0.5f}));
    for (float v : MixFloat(2)) EXPECT_EQ(v, 0.0f);
    // The graph is put back before the context is taken away, so that each missing piece is tested
    // alone.
    Audio_SetBusGraph(graph);
    qxalcMakeContextCurrent(nullptr);
    for (float v : MixFloat(2)) EXPECT_EQ(v, 0.0f);
    AdvanceSources(&device, 2);  // nothing to advance
    qxalcMakeContextCurrent(context);
}

std::atomic<uint64_t> g_allocations{0};
void* CountingAlloc(size_t size) {
    g_allocations.fetch_add(1);
    return calloc(1, size);
}
void* CountingRealloc(void* p, size_t size) { return realloc(p, size); }
void CountingFree(void* p) { free(p); }

TEST_F(MixerTest, BlocksAfterTheFirstAllocateNothing) {
    // The graph's buffers must come from the counting allocator too.
    Audio_SetBusGraph(nullptr);
    // The graph is detached before it is deleted, so the global pointer never refers to freed
    // memory.
    delete graph;
    AudioAllocatorHooks hooks = {CountingAlloc, CountingRealloc, CountingFree};
    ASSERT_EQ(QXAL_SetAllocatorHooks(&hooks), QXAL_OK);
    graph = new BusGraph;
    Audio_SetBusGraph(graph);
    AudioEngine engine;
    *AudioEngine::Get() = &engine;
    // The capture is on so that publishing the output snapshot is part of what is measured.
    engine.debugCapture = true;

    PlayStatic(FloatBuffer(std::vector<float>(20000, 0.1f)), true);
    PlayStatic(FloatBuffer(std::vector<float>(20000, 0.2f), 44100, true));
    std::vector<float> out(480 * 2);
    // The warm-up uses 480 frames, the largest block of the loop below, so the buffers have
    // already grown to the size needed.
    mixer(&device, out.data(), 480, true);
    AdvanceSources(&device, 480);
    mixer(&device, out.data(), 480, true);  // both snapshot buffers are filled once
    AdvanceSources(&device, 480);
    const uint64_t before = g_allocations.load();
    // This proves that the hooks were in use; with a count of 0 the final comparison would hold
    // for no good reason.
    EXPECT_GT(before, 0u);
    for (int block = 0; block < 20; ++block) {
        mixer(&device, out.data(), block % 2 ? 480 : 200, true);
        AdvanceSources(&device, 480);
    }
    EXPECT_EQ(g_allocations.load(), before);

    *AudioEngine::Get() = nullptr;
    // The graph is deleted while the hooks that supplied its memory are still set. Only then are
    // they removed and a new graph made for the fixture.
    Audio_SetBusGraph(nullptr);
    delete graph;
    graph = nullptr;
    QXAL_SetAllocatorHooks(nullptr);
    graph = new BusGraph;
    Audio_SetBusGraph(graph);
}

TEST_F(MixerTest, SnapshotReaderHoldsTheLastCompletedBlock) {
    AudioEngine engine;
    *AudioEngine::Get() = &engine;
    PlayStatic(FloatBuffer(std::vector<float>(100, 0.5f)));
    MixFloat(4);
    // The engine is already installed here, so it is the flag alone that holds publishing back.
    EXPECT_EQ(engine.outputSnapshot.WriteIndex(), 0);  // nothing published without the flag
    engine.debugCapture = true;
    MixFloat(4);
    // Acquire pins this buffer until Release; the reference stays readable while further blocks
    // are mixed.
    const AudioBuffer& held = engine.outputSnapshot.Acquire();
    EXPECT_EQ(held.Frames(), 4);
    EXPECT_EQ(held.GetSample(0, 3), 0.5f);
    const int32_t write = engine.outputSnapshot.WriteIndex();
    MixFloat(8);  // written into the free buffer, no flip while held
    EXPECT_EQ(engine.outputSnapshot.WriteIndex(), write);
    // Still 4 frames, not 8: the later block did not touch the buffer being read.
    EXPECT_EQ(held.Frames(), 4);
    engine.outputSnapshot.Release();
    // With the reader gone this block can be published, and the next Acquire sees its 8 frames.
    MixFloat(8);
    EXPECT_EQ(engine.outputSnapshot.Acquire().Frames(), 8);
    engine.outputSnapshot.Release();
    *AudioEngine::Get() = nullptr;
}

}  // namespace
