// The null device's thread mixing while the main thread plays, stops and
// changes sources, and reads the end-of-playback events (run under the
// thread sanitizer by CI).
#include <chrono>
#include <thread>

#include "MixerFixture.h"

namespace {

using mixer_test::MixerTest;

TEST_F(MixerTest, NullDeviceThreadMixesWhileTheMainThreadPlaysAndStops) {
    ALCdevice_null null;
    null.Format = AL_FORMAT_STEREO16;
    null.UpdateSize = 240;  // 5 ms blocks: many blocks in a short test
    BuildPanningTables(&null);
    std::vector<ALuint> buffers;
    for (int i = 0; i < 4; ++i) buffers.push_back(FloatBuffer(std::vector<float>(size_t(200 + 150 * i), 0.1f)));
    std::vector<ALuint> sources(8);
    qxalGenSources(8, sources.data());
    Audio_SourceNames() = sources;
    PlaybackEventQueue& queue = PlaybackEventQueue::Get();

    null.StartPlayback();
    const uint64_t blocksAtStart = Mixer_Counts().mixCalls.load();
    uint32_t plays = 0;
    size_t events = 0;
    PlaybackEvent event{};
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    for (int round = 0; std::chrono::steady_clock::now() < until; ++round) {
        const int i = round % 8;
        const ALuint name = sources[size_t(i)];
        if (State(name) == AL_STOPPED || State(name) == AL_INITIAL) {
            qxalSourcei(name, AL_SOURCE_TYPE, AL_STATIC);
            qxalSourcei(name, AL_BUFFER, ALint(buffers[size_t(round) % buffers.size()]));
            queue.Register(i, ++plays, uint32_t(i));
            qxalSourcePlay(name);
        } else if (round % 5 == 0) {
            queue.SourceStopped(i);
            qxalSourceStop(name);
        } else if (round % 3 == 0) {
            int32_t atOnce = 0;
            queue.SourceStopped(i);
            qxalSourceStopFade(name, &atOnce);
        } else {
            qxalSourcef(name, AL_GAIN, float(round % 10) / 10.0f);
            qxalSourcef(name, AL_PITCH, 0.5f + float(round % 4) / 2.0f);
        }
        queue.Drain();
        while (queue.PopEvent(&event)) ++events;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    // Every play ends: stop what still runs and let the thread report it.
    for (int i = 0; i < 8; ++i) {
        queue.SourceStopped(i);
        qxalSourceStop(sources[size_t(i)]);
    }
    const uint64_t blocksBeforeEnd = Mixer_Counts().mixCalls.load();
    ASSERT_TRUE(WaitUntil([&] { return Mixer_Counts().mixCalls.load() > blocksBeforeEnd + 1; }));
    null.StopPlayback();
    queue.Drain();
    while (queue.PopEvent(&event)) ++events;
    EXPECT_GT(blocksBeforeEnd, blocksAtStart + 10);
    EXPECT_GT(plays, 8u);
    EXPECT_EQ(events, size_t(plays));
    EXPECT_EQ(queue.PendingCount(), 0u);
}

}  // namespace
