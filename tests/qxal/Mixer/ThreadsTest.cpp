// The null device's thread mixing while the main thread plays, stops and
// changes sources, and reads the end-of-playback events, or changes the
// buses, their effect slots and the routing (run under the thread sanitizer
// by CI).
#include <chrono>
#include <thread>

#include "MixerFixture.h"
#include "qxal/Audio_Effect.h"
#include "qxal/Audio_Emitter.h"

namespace {

using mixer_test::MixerTest;

// Each play is registered once in the queue, and its end may come from the mixing thread or from a
// stop on this thread. At the end the number of events must equal the number of plays, so a lost
// end and one reported twice both show.
TEST_F(MixerTest, NullDeviceThreadMixesWhileTheMainThreadPlaysAndStops) {
    ALCdevice_null null;
    null.Format = AL_FORMAT_STEREO16;
    null.UpdateSize = 240;  // 5 ms blocks: many blocks in a short test
    BuildPanningTables(&null);
    std::vector<ALuint> buffers;
    for (int i = 0; i < 4; ++i) buffers.push_back(FloatBuffer(std::vector<float>(size_t(200 + 150 * i), 0.1f)));
    std::vector<ALuint> sources(8);
    qxalGenSources(8, sources.data());
    // The position in this list is the index the queue calls below use for a source.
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
            // Registered before the start, since the mixing thread could otherwise reach the end
            // of a short buffer before the queue knows the play.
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
            // Gain runs from 0 to 0.9 and pitch from 0.5 to 2: round 7 sets 0.7 and 2.0.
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
    // Two more blocks are awaited because the first may have been under way when the stops were
    // made; the second began after them.
    ASSERT_TRUE(WaitUntil([&] { return Mixer_Counts().mixCalls.load() > blocksBeforeEnd + 1; }));
    // The thread is stopped before the last drain, so no end can arrive after the final count.
    null.StopPlayback();
    queue.Drain();
    while (queue.PopEvent(&event)) ++events;
    EXPECT_GT(blocksBeforeEnd, blocksAtStart + 10);
    // More plays than the eight sources means at least one source was started again after ending.
    EXPECT_GT(plays, 8u);
    EXPECT_EQ(events, size_t(plays));
    EXPECT_EQ(queue.PendingCount(), 0u);
}

TEST_F(MixerTest, NullDeviceThreadRunsTheBusStageWhileTheGameThreadChangesBuses) {
    ALCdevice_null null;
    null.Format = AL_FORMAT_STEREO_FLOAT32;
    null.UpdateSize = 240;
    BuildPanningTables(&null);
    const ALuint tone = PlayStatic(FloatBuffer(std::vector<float>(4800, 0.25f)), true);
    AudioEmitter emitter;
    null.StartPlayback();
    const uint64_t blocksAtStart = Mixer_Counts().mixCalls.load();
    std::vector<uint32_t> live;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    for (int round = 0; std::chrono::steady_clock::now() < until; ++round) {
        // The order of the cases keeps live filled: case 0 adds a bus before cases 1 and 2 use
        // front and back, and the default case removes one only when more than three exist. The
        // list thus never holds more than four.
        switch (round % 6) {
            case 0: live.push_back(graph->CreateBus()); break;
            case 1:
                if (AudioMixerBus* bus = graph->FindBus(live.back())) {
                    const int64_t id = graph->CreateEffect(round % 12, nullptr);
                    bus->SetEffect(uint32_t(round) % 9, graph->FindEffect(uint32_t(id)));
                    // The id is given up right after the effect went to the bus, while the mixing
                    // thread may be running it.
                    graph->ReleaseEffect(uint32_t(id));
                    bus->SetGain(0.5);
                    bus->SetBypass(round % 4 == 1);
                }
                break;
            case 2:
                // The emitter goes to the newest bus and the tone to the oldest, the one freed
                // next, so buses are freed with a source still routed to them.
                graph->SetEmitterBus(&emitter, graph->FindBus(live.back()));
                qxalSourcep(tone, AL_SOURCE_BUS, graph->FindBus(live.front()));
                break;
            case 3: graph->MainBus()->SetEffect(uint32_t(round) % 8, AudioEffect_Create(2, nullptr, {})); break;
            case 4: graph->ApplyDeviceFormat({48000, 2}); break;
            default:
                if (live.size() > 3) {
                    EXPECT_TRUE(graph->FreeBus(graph->FindBus(live.front())));
                    live.erase(live.begin());
                }
                break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const uint64_t blocks = Mixer_Counts().mixCalls.load();
    ASSERT_TRUE(WaitUntil([&] { return Mixer_Counts().mixCalls.load() > blocks + 1; }));
    null.StopPlayback();
    EXPECT_GT(blocks, blocksAtStart + 10);
    // Freeing the remaining buses must hand whatever is still routed to them back to the main bus,
    // as the last two checks require.
    for (uint32_t id : live) EXPECT_TRUE(graph->FreeBus(graph->FindBus(id)));
    EXPECT_EQ(emitter.bus, graph->MainBus());
    EXPECT_EQ(Source(tone)->bus, graph->MainBus());
}

}  // namespace
