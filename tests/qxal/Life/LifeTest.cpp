// The library's life on real output devices: start-up on the silent device
// (SDL finds no driver), plays to their end records through the frame tick,
// streams over missing, truncated and lying files, a removed output device
// reopened by the tick on SDL's dummy driver, levels heard on its disk driver,
// and shut-down.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/wasapi/Wasapi.h"
#include "qxal/AudioEngine.h"
#include "qxal/Audio_BusGraph.h"
#include "qxal/Audio_Group.h"
#include "qxal/Audio_Life.h"
#include "qxal/Audio_Listener.h"
#include "qxal/Audio_Main.h"
#include "qxal/Audio_Platform.h"
#include "qxal/QXOpenAL/ALCdevice.h"
#include "qxal/QXOpenAL/ALCdevice_wasapi.h"
#include "qxal/QXOpenAL/ALmixer.h"
#include "tests/qxal/Support/LogCapture.h"

namespace {

using qxal_log::CountLogged;
using qxal_log::LoggedStartingWith;

// A RIFF/WAVE image of 16-bit mono samples at 48 kHz; dataBytes is what the
// header claims, samples what follows it.
std::vector<uint8_t> WavImage(uint32_t frames, uint32_t dataBytes) {
    std::vector<uint8_t> out;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(t[i]));
    };
    tag("RIFF");
    u32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(48000);
    u32(96000);
    u16(2);
    u16(16);
    tag("data");
    u32(dataBytes);
    for (uint32_t i = 0; i < frames; ++i) u16(uint16_t(i % 2 ? 8000 : -8000));
    return out;
}

// Ticks the library until the condition holds, about five seconds at most.
template <typename Condition>
bool TickUntil(Condition condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (QXAL_Tick() != QXAL_OK) return false;
    }
    return true;
}

std::vector<PlaybackEvent> PopAll() {
    std::vector<PlaybackEvent> events;
    PlaybackEvent event{};
    while (QXAL_PopEndOfPlayback(&event) == QXAL_OK) events.push_back(event);
    return events;
}

int32_t PlaySound(int32_t sound, bool loop = false) {
    SoundPlayParams params;
    params.soundId = sound;
    params.priority = 1.0;
    params.loop = loop;
    int32_t voice = -1;
    EXPECT_EQ(QXAL_AudioPlay(&params, &voice), QXAL_OK);
    return voice;
}

class LifeTest : public ::testing::Test {
protected:
    std::vector<uint8_t> image;  // count word, then the WAV image
    std::filesystem::path folder;

    void SetUp() override {
        ASSERT_EQ(qxal_log::StartLogCapture(), QXAL_OK);
        WASAPIInitialiser_Shutdown();
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        while (ConsumeOutputDeviceChange()) {
        }
        char pattern[] = "/tmp/vn_qxal_life_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;

        // The runner's readers register the sounds and groups before start-up:
        // a 0.1 s tone in group 0 and one in group 1.
        const std::vector<uint8_t> wav = WavImage(4800, 9600);
        const uint32_t count = uint32_t(wav.size());
        image.resize(4);
        std::memcpy(image.data(), &count, 4);
        image.insert(image.end(), wav.begin(), wav.end());
        AudioGroupManager& groups = AudioGroupManager::Get();
        AudioGroup* groupZero = groups.Create("audiogroup_default", "");
        AudioGroup* groupOne = groups.Create("audiogroup_music", "audiogroup1.dat");
        for (uint32_t n = 0; n < 2; ++n) {
            SoundAsset* sound = new SoundAsset;
            sound->name = "snd_tone" + std::to_string(n);
            sound->data = image.data();
            sound->dataSize = uint32_t(image.size());
            sound->groupId = n;
            sound->info.duration = 0.1;
            Audio_SoundTables().assets.push_back(sound);
            AudioGroup::AddAsset(n == 0 ? groupZero : groupOne, sound);
        }
    }
    void TearDown() override {
        QXAL_Quit();
        WASAPIInitialiser_Shutdown();
        unsetenv("SDL_AUDIODRIVER");
        std::filesystem::remove_all(folder);
        Audio_NextVoiceId() = 400001;
        Audio_QueueEvents().clear();
        Audio_SetSoundDataHooks(nullptr);
        qxal_log::StopLogCapture();
    }
    std::string WriteFile(const char* name, const std::vector<uint8_t>& bytes) {
        const std::filesystem::path path = folder / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
        return path.string();
    }
};

TEST_F(LifeTest, StartUpOnTheSilentDevicePlaysToTheEndAndShutDownFreesEverything) {
    ASSERT_EQ(QXAL_Init(), QXAL_OK);
    EXPECT_EQ(CountLogged(3, "Warning: Could not initialize audio output device. Falling back to dummy device.\n"), 1u);
    EXPECT_EQ(CountLogged(3, "Note: No audio will be heard.\n"), 1u);
    ALCcontext_struct* context = qxalcGetCurrentContext();
    ASSERT_NE(context, nullptr);
    EXPECT_NE(dynamic_cast<ALCdevice_null*>(qxalcGetContextsDevice(context)), nullptr);
    AudioEngine* engine = *AudioEngine::Get();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->State(), uint32_t(AudioEngine::kRunning));
    AudioMixer* mixer = Audio_GetBusGraph();
    AudioListener* listener = *AudioListener::Get();
    ASSERT_NE(mixer, nullptr);
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(Audio_SourceNames().size(), 128u);
    EXPECT_EQ(context->sources.size(), 128u);
    EXPECT_EQ(context->distanceModel, AL_INVERSE_DISTANCE);
    EXPECT_EQ(Audio_GetFalloffModelNumber(), 0);

    // Group 0's sound is ready, group 1's is not; group 0's load waits once.
    EXPECT_GT(Audio_SoundTables().assets[0]->alBuffer, 0);
    EXPECT_LE(Audio_SoundTables().assets[1]->alBuffer, 0);
    EXPECT_EQ(CountLogged(5, "Audio group 0 -> Loaded\n"), 1u);
    uint32_t loaded = 99;
    ASSERT_TRUE(AudioGroupManager::Get().PopLoaded(&loaded));
    EXPECT_EQ(loaded, 0u);
    EXPECT_FALSE(AudioGroupManager::Get().PopLoaded(&loaded));

    // The first tick hands the listener's start place to the layer.
    ASSERT_EQ(QXAL_Tick(), QXAL_OK);
    EXPECT_EQ(context->listenerAt[2], 1.0f);
    EXPECT_EQ(context->listenerUp[1], 1.0f);
    EXPECT_EQ(QXAL_SubTick(), QXAL_OK);

    // A play on the silent device reaches its end: one record, not stopped.
    const int32_t voice = PlaySound(0);
    ASSERT_GE(voice, 400001);
    std::vector<PlaybackEvent> events;
    ASSERT_TRUE(TickUntil([&] {
        for (const PlaybackEvent& e : PopAll()) events.push_back(e);
        return !events.empty();
    }));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].voiceId, uint32_t(voice));
    EXPECT_EQ(events[0].soundId, 0u);
    EXPECT_EQ(events[0].wasStopped, 0);
    bool playing = true;
    ASSERT_EQ(QXAL_AudioIsPlaying(voice, &playing), QXAL_OK);
    EXPECT_FALSE(playing);
    PlaybackEvent none{};
    EXPECT_EQ(QXAL_PopEndOfPlayback(&none), QXAL_NOTHING_MORE);
    EXPECT_EQ(QXAL_PopEndOfPlayback(nullptr), QXAL_NULL_ARGUMENT);

    // A second start keeps what the first made and reports group 0 no more.
    EXPECT_EQ(PlaySound(1), -1);  // group 1 is not loaded
    ASSERT_EQ(QXAL_Init(), QXAL_OK);
    EXPECT_EQ(Audio_GetBusGraph(), mixer);
    EXPECT_EQ(*AudioListener::Get(), listener);
    EXPECT_EQ(*AudioEngine::Get(), engine);
    EXPECT_EQ(context->sources.size(), 128u);
    EXPECT_FALSE(AudioGroupManager::Get().PopLoaded(&loaded));

    // Shut-down takes everything down and leaves the hooks.
    const int32_t looping = PlaySound(0, true);
    ASSERT_GE(looping, 400001);
    ASSERT_EQ(QXAL_Quit(), QXAL_OK);
    EXPECT_EQ(*AudioEngine::Get(), nullptr);
    EXPECT_EQ(Audio_GetBusGraph(), nullptr);
    EXPECT_EQ(*AudioListener::Get(), nullptr);
    EXPECT_EQ(qxalcGetCurrentContext(), nullptr);
    EXPECT_TRUE(Audio_SoundTables().assets.empty());
    EXPECT_TRUE(Audio_SoundTables().assetIndexByName.empty());
    EXPECT_TRUE(Audio_Voices().empty());
    EXPECT_TRUE(Audio_SourceNames().empty());
    EXPECT_EQ(AudioGroupManager::Get().Find(0), nullptr);
    EXPECT_EQ(QXAL_Tick(), QXAL_NOT_INITIALISED);
    EXPECT_EQ(QXAL_SubTick(), QXAL_NOT_INITIALISED);
    EXPECT_EQ(QXAL_PopEndOfPlayback(&none), QXAL_NOTHING_MORE);
    EXPECT_EQ(QXAL_Quit(), QXAL_OK);  // nothing left to take down
    Audio_Log(3, "still hooked\n");
    EXPECT_EQ(CountLogged(3, "still hooked\n"), 1u);
}

TEST_F(LifeTest, StreamsOverBadFilesEndInOneRecordThroughTheTick) {
    ASSERT_EQ(QXAL_Init(), QXAL_OK);
    std::vector<uint8_t> lying = WavImage(100, 0xFFFFFF00u);
    lying[22] = 0;  // no channels
    std::vector<uint8_t> noise(3000);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 131 + 7);
    const struct {
        std::string path;
        bool compressed;
    } cases[] = {
        {(folder / "missing.wav").string(), false},
        {(folder / "missing.ogg").string(), true},
        {WriteFile("truncated.wav", WavImage(100, 96000)), false},
        {WriteFile("lying.wav", lying), false},
        {WriteFile("noise.ogg", noise), true},
    };
    for (const auto& c : cases) {
        int32_t stream = -1;
        ASSERT_EQ(QXAL_StreamCreate(c.path.c_str(), c.compressed, &stream), QXAL_OK) << c.path;
        const int32_t voice = PlaySound(stream);
        ASSERT_GE(voice, 400001) << c.path;
        std::vector<PlaybackEvent> events;
        ASSERT_TRUE(TickUntil([&] {
            for (const PlaybackEvent& e : PopAll()) events.push_back(e);
            return !events.empty();
        })) << c.path;
        // A few more frames bring no second record.
        for (int frame = 0; frame < 10; ++frame) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_EQ(QXAL_Tick(), QXAL_OK);
            for (const PlaybackEvent& e : PopAll()) events.push_back(e);
        }
        ASSERT_EQ(events.size(), 1u) << c.path;
        EXPECT_EQ(events[0].voiceId, uint32_t(voice)) << c.path;
        EXPECT_EQ(events[0].soundId, uint32_t(stream)) << c.path;
        bool playing = true;
        ASSERT_EQ(QXAL_AudioIsPlaying(voice, &playing), QXAL_OK);
        EXPECT_FALSE(playing) << c.path;
        ASSERT_EQ(QXAL_StreamFree(stream, false), QXAL_OK);
    }
    EXPECT_TRUE(LoggedStartingWith(2, "Error: ")) << "a failed decode is logged";
}

TEST_F(LifeTest, TheTickReopensAnOutputDeviceSdlReportedRemoved) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(QXAL_Init(), QXAL_OK);
    ALCcontext_struct* context = qxalcGetCurrentContext();
    ASSERT_NE(dynamic_cast<ALCdevice_wasapi*>(qxalcGetContextsDevice(context)), nullptr);
    const int32_t voice = PlaySound(0, true);
    ASSERT_GE(voice, 400001);
    ASSERT_EQ(QXAL_Tick(), QXAL_OK);
    Mixer_ResetCounts();

    const uint32_t open = wasapi::CurrentOutputDeviceId();
    ASSERT_NE(open, 0u);
    SDL_Event removed{};
    removed.type = SDL_AUDIODEVICEREMOVED;
    removed.adevice.which = open;
    SDL_PushEvent(&removed);
    EXPECT_FALSE(IsOutputDeviceCurrent());
    ASSERT_EQ(QXAL_Tick(), QXAL_OK);
    ALCdevice_struct* reopened = qxalcGetContextsDevice(context);
    ASSERT_NE(dynamic_cast<ALCdevice_wasapi*>(reopened), nullptr);
    EXPECT_NE(wasapi::CurrentOutputDeviceId(), 0u);
    // The new device renders, catching the sources up once; the voice plays on.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Mixer_Counts().catchUps.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(Mixer_Counts().catchUps.load(), 1u);
    ASSERT_EQ(QXAL_Tick(), QXAL_OK);
    EXPECT_EQ(qxalcGetContextsDevice(context), reopened) << "one change, one reopen";
    bool playing = false;
    ASSERT_EQ(QXAL_AudioIsPlaying(voice, &playing), QXAL_OK);
    EXPECT_TRUE(playing);
    EXPECT_TRUE(PopAll().empty());
}


// What reaches the output: on SDL's disk driver a constant tone played at
// gain 1 and then at gain 0.5 is written at full and then at half level.
TEST_F(LifeTest, TheDiskDriverHearsAToneAtHalfScaleAtGainOneHalf) {
    // Sound 0 becomes a constant level: resampling and block ramps cannot
    // blur a constant, so its most common sample value is the level heard.
    for (size_t at = 4 + 44; at + 1 < image.size(); at += 2) {
        image[at] = uint8_t(8000 & 0xFF);
        image[at + 1] = uint8_t(8000 >> 8);
    }
    const std::string file = (folder / "out.raw").string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    ASSERT_EQ(QXAL_Init(), QXAL_OK);
    ASSERT_NE(dynamic_cast<ALCdevice_wasapi*>(qxalcGetContextsDevice(qxalcGetCurrentContext())), nullptr);
    for (double gain : {1.0, 0.5}) {
        SoundPlayParams params;
        params.soundId = 0;
        params.priority = 1.0;
        params.gain = gain;
        int32_t voice = -1;
        ASSERT_EQ(QXAL_AudioPlay(&params, &voice), QXAL_OK);
        std::vector<PlaybackEvent> events;
        ASSERT_TRUE(TickUntil([&] {
            for (const PlaybackEvent& e : PopAll()) events.push_back(e);
            return !events.empty();
        })) << gain;
    }
    QXAL_Quit();
    WASAPIInitialiser_Shutdown();  // closes the SDL device and its file
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIODELAY");

    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size() % sizeof(float), 0u);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), bytes.size());
    // The two most common non-silent levels, in the order they were heard.
    std::vector<std::pair<float, size_t>> runs;  // level, count
    for (float s : samples) {
        if (s == 0.0f) continue;
        bool found = false;
        for (auto& r : runs)
            if (std::fabs(r.first - s) <= 1e-6f) ++r.second, found = true;
        if (!found && runs.size() < 4096) runs.emplace_back(s, 1);
    }
    std::vector<std::pair<float, size_t>> top = runs;
    std::sort(top.begin(), top.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    ASSERT_GE(top.size(), 2u);
    ASSERT_GT(top[1].second, 2000u) << "both plays were heard for most of their length";
    const float full = std::max(top[0].first, top[1].first), half = std::min(top[0].first, top[1].first);
    EXPECT_GT(full, 0.1f) << "the tone is 8000 / 32768 before any pan";
    EXPECT_NEAR(half / full, 0.5f, 0.01f);
}

}  // namespace
