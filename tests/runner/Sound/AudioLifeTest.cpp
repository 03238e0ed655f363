// The interface's life over the library on its fallback output device:
// start-up from state 0 and again after a shut-down, the frame tick's events
// in order, and the play parameters read from a struct.
#include <gtest/gtest.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <utility>

#include "qxal/Audio_Input.h"
#include "qxal/Audio_Life.h"
#include "qxal/Audio_Platform.h"
#include "qxal/Audio_PlaybackEvents.h"
#include "qxal/Audio_Voice.h"
#include "qxal/QXOpenAL/ALCdevice.h"
#include "qxal/QXOpenAL/ALmixer.h"
#include "qxal/QXOpenAL/QXOpenAL.h"
#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Platform/Mutex.h"
#include "runner/Run/AsyncEvents.h"
#include "runner/Support/DsContainers.h"
#include "tests/runner/Sound/AudioTestSupport.h"
#include "tests/support/Values.h"

namespace {

using namespace audio_test;

struct Event {
    int32_t kind;
    int32_t map;
};

// The queued asynchronous events so far, in order.
std::vector<Event> Events() {
    std::vector<Event> out;
    MutexHold hold(Async_Mutex());
    Async_ForEachRequest(
        [](HTTP_REQ_CONTEXT* r, void* user) {
            if (r->process != Async_ProcessQueued) return;
            int32_t map = -1;
            const int32_t kind = r->process(r, r->userData, &map);
            static_cast<std::vector<Event>*>(user)->push_back({kind, map});
        },
        &out);
    return out;
}

double Real(int32_t map, const char* key) {
    RValue k = Str(key);
    DsMapPair* p = GetDsMap(map)->Find(&k);
    RValue_Free(&k);
    return p ? p->value.val : -12345.0;
}
std::string Text(int32_t map, const char* key) {
    RValue k = Str(key);
    DsMapPair* p = GetDsMap(map)->Find(&k);
    RValue_Free(&k);
    return p && p->value.kind == VALUE_STRING ? RValue_StringText(&p->value) : "<none>";
}

// Capture devices of the test's own: "mic A" and "mic B", each yielding a
// ramp of 16-bit samples from its own start (0 and 1000) once started; the
// test says how many samples wait.
struct RampCapture : ALCdevice_struct {
    explicit RampCapture(int16_t first) : next(first) {}
    void StartCapture() override { started = true; }
    void StopCapture() override { started = false; }
    void ReadCaptureSamples(void* buffer, int32_t samples) override {
        int16_t* out = static_cast<int16_t*>(buffer);
        for (int32_t i = 0; i < samples; ++i) out[i] = next++;
        waiting -= samples;
    }
    int32_t AvailableCaptureSamples() override { return started ? waiting : 0; }
    int16_t next;
    int32_t waiting = 0;
    bool started = false;
};
RampCapture* g_micA = nullptr;
RampCapture* g_micB = nullptr;
const char* RampList() { return "mic A\0mic B\0"; }
ALCdevice_struct* RampOpen(const char* name) {
    RampCapture* d = new RampCapture(std::string(name) == "mic A" ? 0 : 1000);
    (std::string(name) == "mic A" ? g_micA : g_micB) = d;
    return d;
}

// The samples of a recording event's buffer, and whether it is still there.
std::vector<int16_t> Samples(int32_t map) {
    IBuffer* b = Buffer_Get(int32_t(Real(map, "buffer_id")));
    if (!b) return {};
    std::vector<int16_t> out(b->m_UsedSize / 2);
    std::memcpy(out.data(), b->m_pData, out.size() * 2);
    return out;
}
std::vector<int16_t> Ramp(int16_t first, int n) {
    std::vector<int16_t> out;
    for (int i = 0; i < n; ++i) out.push_back(int16_t(first + i));
    return out;
}

class LifeTest : public AudioTest {
protected:
    void SetUp() override {
        AudioTest::SetUp();
        SetEnv("SDL_AUDIODRIVER", "dummy");
        g_AudioInterfaceState = 0;
        Async_FreeAll();
    }
    void TearDown() override {
        if (g_AudioInterfaceState == 1) Audio_Quit();
        Async_FreeAll();
        SetCaptureDeviceLayer(nullptr);
        Audio_InputDeviceNames().clear();
        g_micA = g_micB = nullptr;
        AudioTest::TearDown();
    }
    // One tone of group 0 through the readers, as the game file gives it.
    void LoadTone() {
        datafile::DataFileWriter w;
        w.AddSounds({Sound("snd_tone", 0, 0)});
        w.AddAudioGroups({datafile::AudioGroupRecord{std::string("audiogroup_default"), std::string("x.dat")}});
        w.AddAudioData({datafile::ToneWav(440.0, 0.05, 22050, 1, 0.5)});
        game = Build(w);
        ASSERT_NO_FATAL_FAILURE(LoadSoundsGroupsAudio(game));
    }
    // Recording goes to the test's capture devices.
    static void UseRampCapture() {
        const CaptureDeviceLayer layer = {RampList, RampOpen};
        SetCaptureDeviceLayer(&layer);
    }
    Built game;
};

TEST_F(LifeTest, InitFromZeroQuitQuietlyTwiceAndInitAgainFromTwo) {
    LoadTone();
    Audio_Init();
    ASSERT_EQ(g_AudioInterfaceState, 1u) << consoles->All();
    EXPECT_TRUE(Audio_GroupIsLoaded(0));
    EXPECT_FLOAT_EQ(Audio_SoundGetDuration(0), 0.5f);
    Audio_Quit();
    EXPECT_EQ(g_AudioInterfaceState, 2u);
    EXPECT_TRUE(Audio_SoundTables().assets.empty());
    consoles->ClearAll();
    Audio_Quit();
    EXPECT_EQ(consoles->All(), "");
    // After the shut-down the other calls warn.
    EXPECT_EQ(Audio_SoundGetType(0), -1);
    EXPECT_NE(consoles->Release().find("uninitialised qxal from Audio_SoundGetType"), std::string::npos);

    // A restart with another game file: the readers, then the start-up.
    LoadTone();
    Audio_Init();
    EXPECT_EQ(g_AudioInterfaceState, 1u);
    EXPECT_TRUE(Audio_GroupIsLoaded(0));
}

TEST_F(LifeTest, QuitBeforeInitWarnsAndWithoutAudioNothingStarts) {
    Audio_Quit();
    EXPECT_NE(consoles->Release().find("uninitialised qxal from Audio_Quit"), std::string::npos);
    EXPECT_EQ(g_AudioInterfaceState, 0u);
    consoles->ClearAll();
    g_AudioEnabled = false;
    Audio_Init();
    EXPECT_EQ(g_AudioInterfaceState, 0u);
    Audio_Tick();
    Audio_Quit();
    EXPECT_EQ(Audio_EmitterGetListenerMask(0), 1u);
    EXPECT_EQ(Audio_LinToDb(1.0), -INFINITY);
    EXPECT_EQ(consoles->All(), "");
    // The status event still goes out, as unavailable.
    Audio_PostSystemStatus();
    const std::vector<Event> events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, 75);
    EXPECT_EQ(Text(events[0].map, "event_type"), "audio_system_status");
    EXPECT_EQ(Text(events[0].map, "status"), "unavailable");
}

TEST_F(LifeTest, OneTickPostsEndsThenQueuesThenGroupLoadsThenRecordings) {
    LoadTone();
    Audio_Init();
    ASSERT_EQ(g_AudioInterfaceState, 1u);
    Audio_PostSystemStatus();
    // A play that ran out and one that was stopped (the mixer's and the stop
    // path's reports), and a buffer a queue finished with.
    PlaybackEventQueue& ends = PlaybackEventQueue::Get();
    ends.Register(0, 400010, 0);
    std::vector<ALuint> finished{Audio_SourceNameAt(0)};
    ends.SourcesFinished(finished);
    SoundPlayParams p = SoundPlayParams_Default();
    p.soundId = 0;
    const int32_t voice = Audio_SoundPlay(p);
    ASSERT_GE(voice, 400000) << consoles->All();
    Audio_SoundStop(voice);
    Audio_QueueEvents().push_back({200003, -1, 1});
    UseRampCapture();
    ASSERT_EQ(Audio_InputStart(0), 0) << consoles->All();
    g_micA->waiting = 4;

    Audio_Tick();
    const std::vector<Event> events = Events();
    std::vector<int32_t> kinds;
    for (const Event& e : events) kinds.push_back(e.kind);
    ASSERT_EQ(kinds, (std::vector<int32_t>{75, 80, 80, 74, 72, 73})) << consoles->All();
    EXPECT_EQ(Text(events[0].map, "status"), "available");
    EXPECT_EQ(Real(events[1].map, "sound_id"), 400010.0);
    EXPECT_EQ(Real(events[1].map, "asset_id"), 0.0);
    EXPECT_EQ(Real(events[1].map, "was_stopped"), 0.0);
    EXPECT_EQ(Real(events[2].map, "sound_id"), double(voice));
    EXPECT_EQ(Real(events[2].map, "was_stopped"), 1.0);
    EXPECT_EQ(Real(events[3].map, "queue_id"), 200003.0);
    EXPECT_EQ(Real(events[3].map, "queue_shutdown"), 1.0);
    EXPECT_EQ(Text(events[4].map, "type"), "audiogroup_load");
    EXPECT_EQ(Real(events[4].map, "group_id"), 0.0);
    EXPECT_EQ(Real(events[5].map, "data_len"), 8.0);
    // Group 0's load is posted once.
    Audio_Tick();
    EXPECT_EQ(Events().size(), events.size());
}

TEST_F(LifeTest, RecordedSamplesReachTheGameInABufferDeletedAfterTheEvent) {
    UseRampCapture();
    Audio_Init();
    ASSERT_EQ(g_AudioInterfaceState, 1u);
    ASSERT_EQ(Audio_InputStart(0), 0) << consoles->All();
    ASSERT_NE(g_micA, nullptr);
    Audio_Tick();  // nothing captured yet: no event
    EXPECT_TRUE(Events().empty());

    g_micA->waiting = 50;
    Audio_Tick();
    std::vector<Event> events = Events();
    ASSERT_EQ(events.size(), 1u) << consoles->All();
    EXPECT_EQ(events[0].kind, 73);
    EXPECT_EQ(Real(events[0].map, "channel_index"), 0.0);
    EXPECT_EQ(Real(events[0].map, "data_len"), 100.0);
    EXPECT_EQ(Samples(events[0].map), Ramp(0, 50));
    const int32_t first = int32_t(Real(events[0].map, "buffer_id"));
    // The event queue owns the buffer: gone once the event is.
    Async_FreeAll();
    EXPECT_EQ(Buffer_Get(first), nullptr);

    // With handle 0 stopped, the one active capture is handle 1: its data
    // arrives, and the freed handle raises nothing.
    ASSERT_EQ(Audio_InputStart(1), 1);
    ASSERT_EQ(Audio_InputStop(0), 0);
    g_micB->waiting = 6;
    consoles->ClearAll();
    Audio_Tick();
    events = Events();
    ASSERT_EQ(events.size(), 1u) << consoles->All();
    EXPECT_EQ(Real(events[0].map, "channel_index"), 1.0);
    EXPECT_EQ(Samples(events[0].map), Ramp(1000, 6));
    EXPECT_EQ(g_ErrorNotedWhileSuppressed, 0);
    EXPECT_EQ(consoles->All(), "");
}

TEST_F(LifeTest, AStreamedSoundIsLookedForOnceAndThenRemembered) {
    datafile::DataFileWriter w;
    datafile::SoundRecord found = Sound("snd_found", 0, 0, 100);
    found.fileName = std::string("found.ogg");
    datafile::SoundRecord missing = Sound("snd_missing", 0, 1, 100);
    missing.fileName = std::string("missing.ogg");
    w.AddSounds({found, missing});
    game = Build(w);
    ASSERT_TRUE(LoadSounds(game));
    WriteFile(bundle + "found.ogg", "OggS not really");
    Audio_Init();
    ASSERT_EQ(g_AudioInterfaceState, 1u);
    g_AudioThrowOnError = false;
    SoundPlayParams p = SoundPlayParams_Default();
    p.soundId = 1;
    EXPECT_EQ(Audio_SoundPlay(p), -1);
    EXPECT_NE(consoles->Release().find("Error: Failed to find streamed sound with path '" + bundle + "missing.ogg'"),
              std::string::npos)
        << consoles->Release();
    p.soundId = 0;
    Audio_SoundPlay(p);
    std::remove((bundle + "found.ogg").c_str());
    consoles->ClearAll();
    Audio_SoundPlay(p);
    EXPECT_EQ(consoles->Release().find("Failed to find streamed sound"), std::string::npos) << consoles->Release();
}

// A game file with one tone three times: sounds 0 (gain 0.5) and 1 (gain
// 0.25) in group 0, sound 2 (gain 1) in group 1's file. The output device
// is the silent one, its thread stopped: the test mixes its blocks.
class MixTest : public LifeTest {
protected:
    void SetUp() override {
        LifeTest::SetUp();
        // One steady time for the whole test: every play starts at the same
        // place in the block that mixes it.
        Audio_SetSteadyClock([]() -> int64_t { return 5'000'000'000; });
        Mixer_SetLastMainMixTime(0);
        SetEnv("SDL_AUDIODRIVER", "no-such-driver");
        const std::vector<uint8_t> tone = datafile::ToneWav(300.0, 0.2, 48000, 1, 0.8);
        datafile::SoundRecord s0 = Sound("snd_half", 0, 0), s1 = Sound("snd_quarter", 0, 1),
                              s2 = Sound("snd_music", 1, 0);
        s0.gain = 0.5f;
        s1.gain = 0.25f;
        datafile::DataFileWriter w;
        w.AddSounds({s0, s1, s2});
        w.AddAudioGroups({datafile::AudioGroupRecord{std::string("audiogroup_default"), std::string("x.dat")},
                          datafile::AudioGroupRecord{std::string("music"), std::string("music.dat")}});
        w.AddAudioData({tone, tone});
        game = Build(w);
        const std::vector<uint8_t> group = datafile::AudioGroupFileBytes({tone});
        WriteFile(bundle + "music.dat", std::string(group.begin(), group.end()));
        ASSERT_NO_FATAL_FAILURE(LoadSoundsGroupsAudio(game));
        Audio_Init();
        ASSERT_EQ(g_AudioInterfaceState, 1u);
        // The silent device, or SDL's dummy driver when an earlier test
        // started it: either way its thread stops and the test mixes.
        device = qxalcGetContextsDevice(qxalcGetCurrentContext());
        ASSERT_NE(device, nullptr);
        device->StopPlayback();
        bytes = uint32_t(BytesFromFormat(device->Format));
        ASSERT_TRUE(bytes == 2 || bytes == 4) << device->Format;
    }
    void TearDown() override {
        LifeTest::TearDown();  // the library shuts down first
        Audio_SetSteadyClock(nullptr);
        Mixer_SetLastMainMixTime(0);
    }
    // A block in 16-bit units, whatever the device's sample format.
    std::vector<int16_t> Block() { return MixBlock16(device, kFrames, bytes); }
    // The second block of a play of sound at gain, then the play stopped and
    // mixed out; the voice id in *voiceOut.
    std::vector<int16_t> Play(int32_t sound, double gain, int32_t* voiceOut = nullptr) {
        SoundPlayParams p = SoundPlayParams_Default();
        p.soundId = sound;
        p.gain = gain;
        const int32_t voice = Audio_SoundPlay(p);
        EXPECT_GE(voice, 400000) << consoles->All();
        if (voiceOut) *voiceOut = voice;
        Audio_Tick();
        Block();
        std::vector<int16_t> second = Block();
        Audio_SoundStop(voice);
        for (int i = 0; i < 4; ++i) {
            Block();
            Audio_Tick();
        }
        return second;
    }
    static constexpr uint32_t kFrames = 480;
    ALCdevice_struct* device = nullptr;
    uint32_t bytes = 2;
};

TEST_F(MixTest, MixedBlocksFollowTheSoundGroupAndVoiceGains) {
    int32_t voice = -1;
    const std::vector<int16_t> a = Play(0, 1.0, &voice);
    int peak = 0;
    for (int16_t v : a) peak = std::max(peak, std::abs(int(v)));
    ASSERT_GT(peak, 2000);
    // Sound 1: 0.25 x 0.8 where sound 0 had 0.5 x 1.
    const std::vector<int16_t> b = Play(1, 0.8);
    for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(b[i], a[i] * 0.4, 2.0) << i;

    // Group 1 from its file, at half gain: 1 x 0.5 as loud as sound 0.
    ASSERT_TRUE(Audio_GroupLoad(1));
    for (int i = 0; i < 2000 && !Audio_GroupIsLoaded(1); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Audio_Tick();
    }
    ASSERT_TRUE(Audio_GroupIsLoaded(1));
    Audio_GroupSetGain(1, 0.5f, 0);
    const std::vector<int16_t> c = Play(2, 1.0);
    for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(c[i], a[i], 2.0) << i;

    // The first play's end reached the game with its ids, stopped; and both
    // groups' loads were posted.
    bool ended = false;
    std::vector<double> groups;
    for (const Event& e : Events()) {
        if (e.kind == 80 && Real(e.map, "sound_id") == double(voice)) {
            ended = true;
            EXPECT_EQ(Real(e.map, "asset_id"), 0.0);
            EXPECT_EQ(Real(e.map, "was_stopped"), 1.0);
        }
        if (e.kind == 72) groups.push_back(Real(e.map, "group_id"));
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(groups, (std::vector<double>{0.0, 1.0}));
}

// The "Audio Playback Ended" records the game has been handed, in order:
// the voice and whether it was stopped.
std::vector<std::pair<int32_t, int32_t>> EndRecords() {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const Event& e : Events())
        if (e.kind == kAudioEventPlaybackEnded)
            out.emplace_back(int32_t(Real(e.map, "sound_id")), int32_t(Real(e.map, "was_stopped")));
    return out;
}

// A play that takes a source stopped at once in the same frame gets its own
// end, once, when it really ends; the stopped play gets its record first.
TEST_F(MixTest, AnEndRecordBelongsToThePlayThatEnded) {
    using Records = std::vector<std::pair<int32_t, int32_t>>;
    const auto play = [](float priority) {
        SoundPlayParams p = SoundPlayParams_Default();
        p.soundId = 0;
        p.priority = priority;
        return Audio_SoundPlay(p);
    };
    // The tone lasts 20 blocks; 30 leave every play ended.
    const auto mixOut = [this]() {
        for (int i = 0; i < 30; ++i) {
            Block();
            Audio_Tick();
        }
    };
    {
        SCOPED_TRACE("a full pool of 4: a higher priority takes the first voice");
        Audio_EngineSetNumVoices(4);
        int32_t v[5];
        for (int i = 0; i < 4; ++i) v[i] = play(0.0f);
        Audio_Tick();
        Block();
        v[4] = play(5.0f);
        ASSERT_GE(v[4], 400000) << consoles->All();
        Block();
        Audio_Tick();
        EXPECT_EQ(EndRecords(), (Records{{v[0], 1}}));
        EXPECT_TRUE(Audio_SoundIsPlaying(v[4]));
        mixOut();
        EXPECT_EQ(EndRecords(), (Records{{v[0], 1}, {v[1], 0}, {v[2], 0}, {v[3], 0}, {v[4], 0}}));
    }
    Async_FreeAll();
    {
        SCOPED_TRACE("paused, stopped and played again in one frame");
        const int32_t a = play(0.0f);
        Audio_Tick();
        Block();
        Audio_SoundPause(a);
        Audio_SoundStop(a);
        const int32_t b = play(0.0f);
        ASSERT_GE(b, 400000) << consoles->All();
        Block();
        Audio_Tick();
        EXPECT_EQ(EndRecords(), (Records{{a, 1}}));
        EXPECT_TRUE(Audio_SoundIsPlaying(b));
        mixOut();
        EXPECT_EQ(EndRecords(), (Records{{a, 1}, {b, 0}}));
    }
}

// A looping voice that no device mixes (listener mask 2), stopped with a
// fade, ends as a heard one would, and its group can then unload.
TEST_F(MixTest, AFadingStopOfAnUnheardVoiceEndsAndItsGroupUnloads) {
    ASSERT_TRUE(Audio_GroupLoad(1));
    for (int i = 0; i < 2000 && !Audio_GroupIsLoaded(1); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Audio_Tick();
    }
    ASSERT_TRUE(Audio_GroupIsLoaded(1));
    SoundPlayParams p = SoundPlayParams_Default();
    p.soundId = 2;
    p.loop = true;
    p.listenerMask = 2;
    const int32_t voice = Audio_SoundPlay(p);
    ASSERT_GE(voice, 400000) << consoles->All();
    Audio_Tick();
    Block();
    Audio_SoundStop(voice);
    ASSERT_TRUE(Audio_GroupUnload(1));
    // Unloading waits for the group's voices; 10 blocks are far more than
    // one fade.
    const auto state = [] {
        uint32_t s = 99;
        QXAL_GroupGetState(1, &s);
        return s;
    };
    for (int i = 0; i < 10 && state() != 0; ++i) {
        Block();
        Audio_Tick();
    }
    EXPECT_EQ(state(), 0u) << "unloaded";
    Audio_Tick();  // the end drained by the last tick reaches the game
    EXPECT_EQ(EndRecords(), (std::vector<std::pair<int32_t, int32_t>>{{voice, 1}}));
    EXPECT_TRUE(Audio_GroupLoad(1)) << "a group being unloaded refuses a load";
}

TEST_F(LifeTest, PlayParametersFromAStruct) {
    RValue s = Struct();
    QXObjectBase* o = s.pObj;
    SoundPlayParams p;
    SoundPlayParams_FromStruct(&p, o);
    EXPECT_EQ(p.soundId, -1);
    EXPECT_EQ(p.kind, 0u);
    EXPECT_EQ(p.maxDistance, 0.0f);
    EXPECT_EQ(p.listenerMask, 1u);

    o->AddReal("sound", 3, 0);
    o->AddReal("gain", -2, 0);
    o->AddReal("offset", -0.5, 0);
    o->AddReal("pitch", 0, 0);
    o->AddBool("loop", true, 0);
    RValue at = Struct();
    at.pObj->AddReal("x", 1.5, 0);
    at.pObj->AddReal("falloff_max", 300, 0);
    o->Add("position", &at, 0);
    o->AddReal("listener_mask", 6, 0);
    SoundPlayParams_FromStruct(&p, o);
    EXPECT_EQ(p.soundId, 3);
    EXPECT_EQ(p.gain, 0.0);
    EXPECT_EQ(p.offset, 0.0);
    EXPECT_EQ(p.pitch, DBL_MIN);
    EXPECT_TRUE(p.loop);
    EXPECT_EQ(p.kind, 1u);
    EXPECT_EQ(p.x, 1.5f);
    EXPECT_EQ(p.maxDistance, 300.0f);
    EXPECT_EQ(p.falloffFactor, 1.0f);
    EXPECT_EQ(p.listenerMask, 6u);
    RValue_Free(&at);

    RValue e = Struct();
    e.pObj->AddReal("offset", -1, 0);
    e.pObj->AddReal("emitter", 5, 0);
    g_AudioEnabled = false;  // the emitter is not looked up
    SoundPlayParams_FromStruct(&p, e.pObj);
    EXPECT_EQ(p.offset, -1.0);
    EXPECT_EQ(p.kind, 2u);
    EXPECT_EQ(p.emitterId, 5);
    EXPECT_EQ(p.listenerMask, 1u);
    RValue_Free(&e);
    RValue_Free(&s);
}

}  // namespace
