// The whole runner with sound: a game file that `datawin build` made (one
// tone three times: sounds 0 and 1 in group 0, sound 2 in group 1's file),
// loaded and stepped frame by frame, over the silent output device with its
// thread stopped so that the test mixes the blocks between frames. A fixture
// object's Other 80 event notes the ids the end of each play hands it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qxal/Audio_Life.h"
#include "qxal/Audio_Platform.h"
#include "qxal/QXOpenAL/ALCdevice.h"
#include "qxal/QXOpenAL/ALmixer.h"
#include "qxal/QXOpenAL/QXOpenAL.h"
#include "runner/Code/GC.h"
#include "runner/Function/Function.h"
#include "runner/Object/Object.h"
#include "runner/Room/Room.h"
#include "runner/Run/FrameStages.h"
#include "runner/Script/Link.h"
#include "runner/Script/Script.h"
#include "runner/Run/AsyncEvents.h"
#include "runner/Support/DsContainers.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Variable/Constructor.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/VariableNames.h"
#include "tests/runner/Sound/AudioTestSupport.h"
#include "tests/support/FrameHarness.h"
#include "tests/support/Values.h"
#include "tests/support/Wait.h"
#include "tools/datafile/DataWinCommand.h"

namespace audio_runner_test {

using namespace audio_test;

// The tone: 300 Hz for 0.2 s at 48 kHz, mono, amplitude 0.8.
const char* const kManifest = R"({
  "bytecode_version": 15,
  "audio_group_files": [{"file": "music.dat", "entries": [
    {"tone": {"hz": 300, "seconds": 0.2, "rate": 48000, "channels": 1, "amplitude": 0.8}}]}],
  "chunks": [
    {"chunk": "GEN8", "file_name": "audio_runner", "game_id": 5005, "game_name": "Fungi",
     "window_width": 64, "window_height": 64, "room_order": [0], "game_speed": 60, "last_instance_id": 100001},
    {"chunk": "OPTN"},
    {"chunk": "STRG"},
    {"chunk": "SOND", "sounds": [
      {"name": "snd_half", "kind": 101, "gain": 0.5, "group": 0, "index": 0},
      {"name": "snd_quarter", "kind": 101, "gain": 0.25, "group": 0, "index": 1},
      {"name": "snd_music", "kind": 101, "gain": 1, "group": 1, "index": 0}]},
    {"chunk": "AGRP", "groups": [{"name": "audiogroup_default", "data_file": "default.dat"},
                                 {"name": "music", "data_file": "music.dat"}]},
    {"chunk": "AUDO", "entries": [
      {"tone": {"hz": 300, "seconds": 0.2, "rate": 48000, "channels": 1, "amplitude": 0.8}},
      {"tone": {"hz": 300, "seconds": 0.2, "rate": 48000, "channels": 1, "amplitude": 0.8}}]},
    {"chunk": "VARI"},
    {"chunk": "SCPT"},
    {"chunk": "OBJT", "objects": [{"name": "obj_listener", "events": [{"type": 7, "sub": 80, "code": 0}]}]},
    {"chunk": "ROOM", "rooms": [{"name": "rm_audio", "width": 64, "height": 64,
                                 "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}]}]},
    {"chunk": "FUNC"}
  ]
})";

// What the fixture object's Other 80 event read from async_load.
struct Ended {
    double voice, sound, stopped;
};
std::vector<Ended> g_ended;

double MapReal(int32_t map, const char* key) {
    CDS_Map* m = GetDsMap(map);
    if (!m) return -12345.0;
    RValue k = Str(key);
    DsMapPair* p = m->Find(&k);
    RValue_Free(&k);
    return p ? p->value.val : -12345.0;
}

void ListenerPlaybackEnded(CInstance*, CInstance*) {
    g_ended.push_back({MapReal(g_AsyncLoadMapIndex, "sound_id"), MapReal(g_AsyncLoadMapIndex, "asset_id"),
                       MapReal(g_AsyncLoadMapIndex, "was_stopped")});
}

QXCFunctionRef g_rowRecord;
QXCScriptRow g_rows[] = {{"vnl_Object_obj_listener_Other_80", ListenerPlaybackEnded, &g_rowRecord}};
QXCVariableRef* g_variables[] = {nullptr};
QXCFunctionRef* g_functions[] = {nullptr};

void Descriptor(QXCDescriptor* d) {
    d->gameImage = nullptr;
    d->gameImageSize = 0;
    d->declaredVariableCount = 0;
    d->variableSlotCount = 8;
    d->scriptRowCount = 1;
    d->variables = g_variables;
    d->functions = g_functions;
    d->scriptRows = g_rows;
    d->callStackHead = nullptr;
}

// The scale k at which channel 0 of the block best matches the tone's
// samples from some place on, and the largest difference at that place.
struct Fit {
    double k = 0, worst = 1e9;
};
Fit FitTone(const std::vector<int16_t>& block, size_t channels) {
    const std::vector<uint8_t> wav = datafile::ToneWav(300.0, 0.2, 48000, 1, 0.8);
    std::vector<double> tone((wav.size() - 44) / 2);
    for (size_t i = 0; i < tone.size(); ++i) {
        int16_t v;
        std::memcpy(&v, &wav[44 + 2 * i], 2);
        tone[i] = v;
    }
    const size_t n = block.size() / channels;
    Fit best;
    for (size_t at = 0; at + n <= tone.size(); ++at) {
        double num = 0, den = 0;
        for (size_t i = 0; i < n; ++i) {
            num += block[i * channels] * tone[at + i];
            den += tone[at + i] * tone[at + i];
        }
        const double k = den > 0 ? num / den : 0;
        double worst = 0;
        for (size_t i = 0; i < n && worst < best.worst; ++i)
            worst = std::max(worst, std::abs(block[i * channels] - k * tone[at + i]));
        if (worst < best.worst) best = {k, worst};
    }
    return best;
}

class AudioRunnerTest : public AudioTest {
protected:
    static void SetUpTestSuite() {
        ObjectTable_Init();
        for (GCGeneration& g : g_GCGenerations) GCGeneration_Reset(&g);
    }
    void SetUp() override {
        AudioTest::SetUp();
        Runner_MarkMainThread();
        g_AudioInterfaceState = 0;
        g_ended.clear();
        g_rowRecord = {g_rows[0].name, 100000};
        Async_FreeAll();
        // One steady time for the whole test: every play starts at the same
        // place in the block that mixes it.
        Audio_SetSteadyClock([]() -> int64_t { return 5'000'000'000; });
        Mixer_SetLastMainMixTime(0);
        SetEnv("SDL_AUDIODRIVER", "no-such-driver");

        std::ofstream(bundle + "game.json", std::ios::binary) << kManifest;
        const std::string out = bundle + "data.win";
        const char* argv[] = {"datawin", "build", nullptr, nullptr};
        const std::string in = bundle + "game.json";
        argv[2] = in.c_str();
        argv[3] = out.c_str();
        std::ostringstream o, e;
        ASSERT_EQ(datafile::DataWin_Run(4, argv, o, e), 0) << e.str();

        g_GCActive = true;
        g_GCRootStack.depth = 0;
        Script_ForgetStaticObjects();
        Function_FreeTable();
        Wad_SetBuiltinRegistrar([] {});
        Wad_SetDescriptorSource(Descriptor);
        g_FrameStages.audioTick = Audio_Tick;
        g_FrameStages.audioSubTick = Audio_SubTick;
    }
    void TearDown() override {
        delete harness;
        harness = nullptr;
        if (g_AudioInterfaceState == 1) Audio_Quit();
        Async_FreeAll();
        g_FrameStages.audioTick = nullptr;
        g_FrameStages.audioSubTick = nullptr;
        Room_FreeAll();
        Object_Free();
        Script_Free();
        RunnerFreeGame();
        Wad_SetDescriptorSource(nullptr);
        Wad_SetBuiltinRegistrar(nullptr);
        GC_StopThread();
        Script_ForgetStaticObjects();
        Function_FreeTable();
        Variable_Init(0, 0);
        Variable_InitSlotNames(0);
        Audio_SetSteadyClock(nullptr);
        Mixer_SetLastMainMixTime(0);
        AudioTest::TearDown();
    }

    // The game loaded and started; the output's thread stopped.
    void Start() {
        // The header's reader replaces the game name: the file area's own
        // text is not the reader's to free.
        g_General.gameName = nullptr;
        harness = new FrameHarness;
        ASSERT_TRUE(harness->Load()) << consoles->All();
        ASSERT_EQ(g_AudioInterfaceState, 1u) << consoles->All();
        ASSERT_NE(g_RunRoom, nullptr);
        device = qxalcGetContextsDevice(qxalcGetCurrentContext());
        ASSERT_NE(device, nullptr);
        device->StopPlayback();
        bytes = uint32_t(BytesFromFormat(device->Format));
        ASSERT_TRUE(bytes == 2 || bytes == 4) << device->Format;
    }

    // A block in 16-bit units, whatever the device's sample format.
    std::vector<int16_t> Block() { return MixBlock16(device, kFrames, bytes); }

    // A play of sound at gain with a frame between the blocks: the second
    // block; then the play stopped and mixed out over frames. The voice in
    // *voiceOut.
    std::vector<int16_t> Play(int32_t sound, double gain, int32_t* voiceOut) {
        SoundPlayParams p = SoundPlayParams_Default();
        p.soundId = sound;
        p.gain = gain;
        const int32_t voice = Audio_SoundPlay(p);
        EXPECT_GE(voice, 400000) << consoles->All();
        *voiceOut = voice;
        harness->Step(1);
        Block();
        harness->Step(1);
        std::vector<int16_t> second = Block();
        Audio_SoundStop(voice);
        for (int i = 0; i < 4; ++i) {
            Block();
            harness->Step(1);
        }
        return second;
    }

    static constexpr uint32_t kFrames = 480;
    FrameHarness* harness = nullptr;
    ALCdevice_struct* device = nullptr;
    uint32_t bytes = 2;
};

TEST_F(AudioRunnerTest, TheGamesSoundsMixAtTheirGainsAndTheirEndsReachTheObject) {
    Start();
    if (HasFatalFailure()) return;
    EXPECT_FLOAT_EQ(Audio_SoundGetDuration(0), 0.2f);
    EXPECT_EQ(Audio_SoundGetGroupId(2), 1);

    // Sound 0: its gain 0.5 times the voice's 1.
    int32_t half = -1, quarter = -1, music = -1;
    const std::vector<int16_t> a = Play(0, 1.0, &half);
    int peak = 0;
    for (int16_t v : a) peak = std::max(peak, std::abs(int(v)));
    ASSERT_GT(peak, 2000);
    // It is the tone, scaled.
    const Fit fit = FitTone(a, size_t(ChannelsFromFormat(device->Format)));
    EXPECT_GT(fit.k, 0.1);
    EXPECT_LT(fit.worst, 3.0) << fit.k;
    // Sound 1: 0.25 x 0.8 = 0.4 of sound 0's.
    const std::vector<int16_t> b = Play(1, 0.8, &quarter);
    for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(b[i], a[i] * (0.25 * 0.8) / 0.5, 2.0) << i;

    // Group 1 from its file beside the game's, at gain 0.5: 1 x 0.5 x 1
    // against sound 0's 0.5.
    ASSERT_TRUE(Audio_GroupLoad(1)) << consoles->All();
    // The group's loader thread runs in real time; frames pass meanwhile.
    ASSERT_TRUE(WaitUntil([&] {
        harness->Step(1);
        return Audio_GroupIsLoaded(1);
    })) << consoles->All();
    Audio_GroupSetGain(1, 0.5f, 0);
    const std::vector<int16_t> c = Play(2, 1.0, &music);
    for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(c[i], a[i] * (1.0 * 0.5) / 0.5, 2.0) << i;

    // Each stopped play's end reached the room's instance, in order.
    harness->Step(2);
    ASSERT_EQ(g_ended.size(), 3u) << consoles->All();
    const double voices[] = {double(half), double(quarter), double(music)};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g_ended[i].voice, voices[i]) << i;
        EXPECT_EQ(g_ended[i].sound, double(i)) << i;
        EXPECT_EQ(g_ended[i].stopped, 1.0) << i;
    }
}

}  // namespace audio_runner_test
