// The mixer thread computing spatial gains while the main thread plays
// voices on moving emitters, moves the listener and ticks, and an audio
// group's loader thread preparing assets while the main thread adds the same
// assets to the loading group (run under the thread sanitizer by CI).
#include <atomic>
#include <chrono>
#include <thread>

#include "PoolFixture.h"
#include "qxal/Audio_BusGraph.h"
#include "qxal/Audio_Group.h"
#include "qxal/Audio_Listener.h"
#include "qxal/QXOpenAL/ALCdevice.h"
#include "qxal/QXOpenAL/ALmixer.h"
#include "support/Wait.h"

namespace {

using pool_test::PoolTest;

constexpr int kAssets = 40;
// Atomic because the reader can run on the loader thread; a count above 1 would show an asset
// prepared twice.
std::atomic<int> g_preparedTimes[kAssets];

// The image's first sample byte names the asset.
ALuint ThreadedWavReader(const void* image, uint32_t) {
    g_preparedTimes[static_cast<const uint8_t*>(image)[0] % kAssets].fetch_add(1);
    ALuint name = 0;
    qxalGenBuffers(1, &name);
    return name;
}

TEST_F(PoolTest, MixerThreadLoaderThreadAndMainThreadTogether) {
    // The fixture's fake clock moves only when a test changes it.
    Audio_SetSteadyClock(nullptr);  // the device keeps real time
    BusGraph graph;
    Audio_SetBusGraph(&graph);
    const AudioSoundDataHooks data = {ThreadedWavReader, nullptr, nullptr, nullptr, nullptr};
    Audio_SetSoundDataHooks(&data);
    // The counts outlive the test, so a repeated run would otherwise start from 1.
    for (std::atomic<int>& n : g_preparedTimes) n = 0;
    AudioListener listener;
    Audio_SetFalloffModel(2);

    // Group 1 with one asset to start; the others join while it loads.
    AudioGroupManager& groups = AudioGroupManager::Get();
    // Created first, this takes number 0, so the next group becomes 1, the number the assets and
    // StartLoad use.
    groups.Create("audiogroup_default", "");
    AudioGroup* group = groups.Create("audiogroup_sfx", "audiogroup1.dat");
    std::vector<std::vector<uint8_t>> images;
    std::vector<SoundAsset*> grouped;
    for (int i = 0; i < kAssets; ++i) {
        // A four-byte length, 4 with its low byte first, then the image itself: asset 7 is 4 0 0 0
        // 7 0 0 0, and the reader sees 7 first.
        images.push_back({4, 0, 0, 0, uint8_t(i), 0, 0, 0});
        SoundAsset* sound = new SoundAsset;
        sound->groupId = 1;
        // This pointer stays valid while images grows, because moving an inner vector keeps its
        // heap storage.
        sound->data = images.back().data();
        sound->dataSize = 8;
        Audio_SoundTables().assets.push_back(sound);
        grouped.push_back(sound);
    }
    AudioGroup::AddAsset(group, grouped[0]);

    std::vector<AudioEmitter*> emitters;
    for (int i = 0; i < 4; ++i) {
        emitters.push_back(new AudioEmitter);
        emitters.back()->active = 1;
        Audio_Emitters().push_back(emitters.back());
    }

    ALCdevice_null device;
    device.Format = AL_FORMAT_STEREO16;
    device.UpdateSize = 240;
    BuildPanningTables(&device);
    device.StartPlayback();
    const uint64_t blocksAtStart = Mixer_Counts().mixCalls.load();

    ASSERT_TRUE(groups.StartLoad(1, 5));
    // These adds run against the loader, which may already be working through the group.
    for (int i = 1; i < kAssets; ++i) AudioGroup::AddAsset(group, grouped[size_t(i)]);

    int plays = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    for (int round = 0; std::chrono::steady_clock::now() < until; ++round) {
        const int32_t emitter = round % 4;
        AudioEmitter* e = emitters[size_t(emitter)];
        // x stays within -200 to 199 and y within -150 to 149: round 11 gives 407 % 400 - 200 =
        // -193 and 583 % 300 - 150 = 133.
        e->position[0] = float((round * 37) % 400) - 200.0f;
        e->position[1] = float((round * 53) % 300) - 150.0f;
        // Every third round plays, and as 3 and 4 share no factor all emitters get a turn: rounds
        // 0, 3, 6 and 9 use emitters 0, 3, 2 and 1.
        if (round % 3 == 0 && Play(kStatic, double(round % 7), emitter) > 0) ++plays;
        // Rounds 0 and 22 stop at once, 11 and 33 with a fade.
        if (round % 11 == 0)
            for (Voice* voice : Audio_Voices()) Audio_StopSoundNoise(voice, round % 2 == 0);
        AudioListener::SetPosition(&listener, float(round % 50), 0, 0);
        AudioListener::SetOrientation(&listener, 0, 0, 1, 0, 1, 0);
        AudioListener::Update(&listener);
        for (AudioEmitter* each : emitters)
            for (Voice* voice : each->voices)
                if (voice)
                    qxalSource3f(Audio_SourceNameAt(voice->sourceIndex), AL_POSITION, each->position[0],
                                 each->position[1], each->position[2]);
        Tick();
        groups.Update();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ASSERT_TRUE(WaitUntil([&] {
        groups.Update();
        return groups.IsLoaded(1);
    }));
    const uint64_t blocks = Mixer_Counts().mixCalls.load();
    // The mixer stops before the voices, groups and bus graph are taken away below.
    device.StopPlayback();

    EXPECT_GT(plays, 10);
    EXPECT_GT(blocks, blocksAtStart + 10);
    // 0 would mean an asset was lost between the threads, 2 that both prepared it.
    for (int i = 0; i < kAssets; ++i) EXPECT_EQ(g_preparedTimes[i].load(), 1) << "asset " << i;
    uint32_t id = 0;
    EXPECT_TRUE(groups.PopLoaded(&id));
    EXPECT_EQ(id, 1u);
    EXPECT_FALSE(groups.PopLoaded(&id));

    Audio_SetFalloffModel(0);
    Audio_SetSoundDataHooks(nullptr);
    Audio_DeleteVoices();
    groups.Clear();
    // The graph is a local, so the library must let go of it before the test returns and TearDown
    // runs.
    Audio_SetBusGraph(nullptr);
}

}  // namespace
