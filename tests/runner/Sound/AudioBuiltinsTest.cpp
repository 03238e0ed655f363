// The sound group's builtins over the library on SDL's "dummy" driver: the
// registration, the play builtins' argument rules (counts, undefined,
// clamps, the emitter's mask), the sound argument's kinds, result kinds,
// buses and effects, the live-wallpaper refusals and the deprecated lines.
#include <gtest/gtest.h>

#include <cfloat>
#include <set>
#include <string>

#include "runner/Code/GC.h"
#include "runner/Code/GCInternal.h"
#include "runner/Function/Function.h"
#include "runner/Run/Asset.h"
#include "runner/Sound/Audio_Structs.h"
#include "runner/Sound/Function_Sound.h"
#include "runner/Support/DsContainers.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/GCObjectContainer.h"
#include "tests/runner/Sound/AudioTestSupport.h"
#include "tests/runner/Variable/ObjectTestSupport.h"
#include "tests/support/BuiltinCalls.h"
#include "tests/support/ObjectReset.h"
#include "tests/support/Values.h"

namespace {

using namespace audio_test;

// Fixture for calling the sound builtins by name, as a script would. Results come back by
// reference from calls, which holds them until Clear, so a test can pass an earlier result into a
// later call. No sound is loaded until a test calls StartWithTone.
class BuiltinsTest : public AudioTest {
protected:
    // The driver name goes into the environment here because StartWithTone calls Audio_Init later.
    // The function table is global, so it is emptied before the sound group registers. Builtins
    // left in it would upset lookups and counts.
    void SetUp() override {
        AudioTest::SetUp();
        SetEnv("SDL_AUDIODRIVER", "dummy");
        BeginScriptWorld();
        Function_FreeTable();
        Builtins_RegisterSound();
    }
    // The held results go first, while the script world their objects and arrays belong to still
    // exists. The wallpaper flag is a global that one test turns on, so it is put back for the
    // tests that follow.
    void TearDown() override {
        calls.Clear();
        EndScriptWorld();
        g_WallpaperMode = false;
        Function_FreeTable();
        AudioTest::TearDown();
    }
    // A four-second tone as sound 0, and the library started.
    void StartWithTone() {
        // The tone's samples last four seconds, which leaves room for start offsets such as 2.5.
        // The built file is kept in the member game, so it outlives this helper.
        datafile::DataFileWriter w;
        w.AddSounds({Sound("snd_tone", 0, 0)});
        w.AddAudioGroups({datafile::AudioGroupRecord{std::string("audiogroup_default"), std::string("x.dat")}});
        w.AddAudioData({datafile::ToneWav(440.0, 4.0, 8000, 1, 0.5)});
        game = Build(w);
        ASSERT_NO_FATAL_FAILURE(LoadSoundsGroupsAudio(game));
        Audio_Init();
        ASSERT_EQ(g_AudioInterfaceState, 1u) << consoles->All();
    }
    // Checks the kind as well as returning the value: a builtin answering VALUE_INT32 or
    // VALUE_BOOL fails here even if its number is right. Results of those kinds are read through
    // calls.Call directly.
    double Number(const char* name, std::vector<RValue> args) {
        const RValue& r = calls.Call(name, std::move(args));
        EXPECT_EQ(RValue_Kind(&r), uint32_t(VALUE_NUMBER)) << name;
        return r.val;
    }
    BuiltinCalls calls;
    Built game;
};

TEST_F(BuiltinsTest, EveryNameIsRegisteredOnceWithItsCount) {
    Errors errors;
    // SetUp has already registered the group, so the table is emptied again. Otherwise this second
    // registration would meet its own names and raise the errors checked below.
    Function_FreeTable();
    Builtins_RegisterSound();
    EXPECT_EQ(errors.Count(), 0) << errors.Last();  // no name twice
    EXPECT_EQ(g_BuiltinFunctionCount, 117);
    // A set drops repeats, so a size equal to the table's count of 117 proves the names distinct
    // without relying on the registration to report duplicates.
    std::set<std::string> names;
    int32_t audioNames = 0;
    for (int32_t i = 0; i < g_BuiltinFunctionCount; ++i) {
        const char* name = nullptr;
        BuiltinScriptFn fn = nullptr;
        int32_t count = 0;
        Function_GetInfo(i, &name, &fn, &count);
        names.insert(name);
        if (std::string(name).rfind("audio_", 0) == 0) ++audioNames;
    }
    EXPECT_EQ(names.size(), 117u);
    EXPECT_EQ(audioNames, 115);
    // A count of -1 marks builtins that take a varying number of arguments and check it
    // themselves. A fixed count does not stop a longer call through BuiltinCalls: audio_sound_gain
    // is listed with 2, yet another test passes it a third argument, the fade time.
    const std::pair<const char*, int32_t> counts[] = {
        {"audio_play_sound", -1}, {"audio_play_sound_on", -1},   {"audio_play_sound_at", -1},
        {"audio_play_sound_ext", 1}, {"audio_effect_create", -1}, {"audio_sound_gain", 2},
        {"audio_listener_set_orientation", 7}, {"audio_create_buffer_sound", 6}, {"audio_play_music", 2},
        {"db_to_lin", 1}, {"audio_stop_all", 0}, {"audio_emitter_gain", 2},
    };
    for (const auto& c : counts) {
        int32_t index = -1;
        ASSERT_TRUE(Function_Find(c.first, &index)) << c.first;
        const char* name = nullptr;
        BuiltinScriptFn fn = nullptr;
        int32_t count = 0;
        Function_GetInfo(index, &name, &fn, &count);
        EXPECT_EQ(count, c.second) << c.first;
    }
}

// The optional arguments are, in order, gain, offset, pitch and listener mask. They are read
// according to the total count, so a call with too many falls back to the defaults.
TEST_F(BuiltinsTest, PlaySoundReadsItsOptionalArgumentsByExactCount) {
    StartWithTone();
    struct Case {
        const char* what;
        std::vector<RValue> extra;  // after sound, priority, loop
        float gain, pitch;
        float position;
        int32_t mask;
    };
    // Expected values without options are gain 1, pitch 1, position 0 and mask 1. An undefined
    // gain keeps its default while the offset after it is still read. Gain -3 and offset -0.5 are
    // both raised to 0. The last row makes 3 + 5 = 8 arguments, one past the longest form, so even
    // its gain of 0.5 is ignored.
    const Case cases[] = {
        {"three", {}, 1, 1, 0, 1},
        {"gain undefined, offset", {kUndefined, Num(2.5)}, 1, 1, 2.5f, 1},
        {"negative gain", {Num(-3)}, 0, 1, 0, 1},
        {"offset -0.5", {Num(1), Num(-0.5)}, 1, 1, 0, 1},
        {"all four", {Num(0.5), Num(1), Num(1.5), Num(2)}, 0.5f, 1.5f, 1, 2},
        {"eight reads none", {Num(0.5), Num(1), Num(1.5), Num(2), Num(0)}, 1, 1, 0, 1},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args{Num(0), Num(0), Bool(false)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const double voice = Number("audio_play_sound", args);
        ASSERT_GE(voice, 0) << c.what << consoles->All();
        const int32_t v = int32_t(voice);
        EXPECT_EQ(Number("audio_is_playing", {Num(voice)}), 1.0) << c.what;
        EXPECT_FLOAT_EQ(Audio_SoundGetGain(v), c.gain) << c.what;
        EXPECT_FLOAT_EQ(Audio_SoundGetPitch(v), c.pitch) << c.what;
        EXPECT_NEAR(Audio_SoundGetPlaybackPosition(v), c.position, 0.01) << c.what;
        EXPECT_EQ(Audio_SoundGetListenerMask(v), uint32_t(c.mask)) << c.what;
        // Stops the voice so that the next case starts with nothing playing.
        Audio_SoundStopAll(true);
    }
}

TEST_F(BuiltinsTest, TheSoundArgumentAndItsErrors) {
    StartWithTone();
    // A sound reference and a plain number both name sound 0.
    EXPECT_GE(Number("audio_play_sound", {Ref(kRefTypeSound, 0), Num(0), Bool(false)}), 0.0);
    EXPECT_GE(Number("audio_play_sound", {Num(0), Num(0), Bool(false)}), 0.0);
    {
        Errors errors;
        calls.Call("audio_play_sound", {kUndefined, Num(0), Bool(false)});
        EXPECT_NE(errors.Last().find("argument 1 incorrect type"), std::string::npos) << errors.Last();
    }
    {
        Errors errors;
        // The calls in this block with too few arguments are checked for the exact text, which
        // carries the builtin's own name and minimum. The failed call leaves its result undefined,
        // not a voice number of -1.
        const RValue& r = calls.Call("audio_play_sound", {Num(0), Num(0)});
        EXPECT_EQ(errors.Last(), "audio_play_sound requires at least 3 arguments");
        EXPECT_EQ(RValue_Kind(&r), uint32_t(VALUE_UNDEFINED));
        calls.Call("audio_play_sound_on", {Num(0), Num(0), Bool(false)});
        EXPECT_EQ(errors.Last(), "audio_play_sound_on requires at least 4 arguments");
        calls.Call("audio_play_sound_at", {Num(0)});
        EXPECT_EQ(errors.Last(), "audio_play_sound_at requires at least 9 arguments");
        // The count is right here, one argument, but a number is not the struct it wants, so the
        // message is about the kind.
        calls.Call("audio_play_sound_ext", {Num(0)});
        EXPECT_EQ(errors.Last(), "Error: audio_play_sound_ext -> argument must be a struct");
    }
    Errors quiet;
    // Asking whether undefined exists is a valid question answered with 0, whereas playing
    // undefined raises a type error.
    EXPECT_EQ(Number("audio_exists", {kUndefined}), 0.0);
    EXPECT_EQ(quiet.Count(), 0);
    EXPECT_EQ(Number("audio_exists", {Ref(kRefTypeSound, 0)}), 1.0);
}

// The order differs from audio_play_sound: emitter, sound, loop, priority, then the options, which
// puts the mask in eighth place.
TEST_F(BuiltinsTest, PlayOnAnEmitterTakesItsMaskUnlessAnEighthArgumentGivesOne) {
    StartWithTone();
    const RValue& e = calls.Call("audio_emitter_create", {});
    ASSERT_EQ(RValue_Kind(&e), uint32_t(VALUE_INT32));
    const int32_t emitter = e.v32;
    calls.Call("audio_emitter_set_listener_mask", {Num(emitter), Num(2)});
    // Loop comes before priority here.
    const double v1 = Number("audio_play_sound_on", {Num(emitter), Num(0), Bool(true), Num(5)});
    ASSERT_GE(v1, 0.0);
    EXPECT_EQ(Audio_SoundGetListenerMask(int32_t(v1)), 2u);
    const RValue& loop = calls.Call("audio_sound_get_loop", {Num(v1)});
    EXPECT_EQ(RValue_Kind(&loop), uint32_t(VALUE_BOOL));
    EXPECT_EQ(loop.val, 1.0);
    // All eight arguments are given, so mask 4 replaces the emitter's 2 for this voice.
    const double v2 =
        Number("audio_play_sound_on", {Num(emitter), Num(0), Bool(false), Num(0), Num(1), Num(-1), Num(1), Num(4)});
    EXPECT_EQ(Audio_SoundGetListenerMask(int32_t(v2)), 4u);
    // The emitter plays through the main bus until given another.
    const RValue& bus = calls.Call("audio_emitter_get_bus", {Num(emitter)});
    ASSERT_EQ(RValue_Kind(&bus), uint32_t(VALUE_OBJECT));
    // Compares pointers: the builtin hands out the main bus object itself, not a copy of it.
    EXPECT_EQ(bus.pObj, AudioBus_GetMain());
}

TEST_F(BuiltinsTest, GainPitchAndAssetOfAVoice) {
    StartWithTone();
    const double voice = Number("audio_play_sound", {Num(0), Num(0), Bool(false)});
    calls.Call("audio_sound_gain", {Num(voice), Num(0.5)});
    EXPECT_FLOAT_EQ(Audio_SoundGetGain(int32_t(voice)), 0.5f);
    // An undefined fade time counts as none, so the new gain can be read back at once.
    calls.Call("audio_sound_gain", {Num(voice), Num(0.25), kUndefined});
    EXPECT_EQ(Number("audio_sound_get_gain", {Num(voice)}), 0.25);
    // Over a second: the gain has not reached its target yet.
    calls.Call("audio_sound_gain", {Num(voice), Num(0), Num(1000)});
    // The fade runs from 0.25 towards 0. Had the time been ignored, the gain would already read 0
    // here.
    EXPECT_GT(Audio_SoundGetGain(int32_t(voice)), 0.2f);
    calls.Call("audio_sound_gain", {Num(voice), Num(0.25)});
    calls.Call("audio_sound_pitch", {Num(voice), Num(2)});
    EXPECT_EQ(Number("audio_sound_get_pitch", {Num(voice)}), 2.0);
    // Maps a playing voice back to its asset, as a reference whose low 32 bits are the sound's
    // index. A number that is no voice gives undefined rather than a reference to some sound.
    const RValue& asset = calls.Call("audio_sound_get_asset", {Num(voice)});
    ASSERT_EQ(RValue_Kind(&asset), uint32_t(VALUE_REF));
    EXPECT_EQ(RValue_RefType(&asset), kRefTypeSound);
    EXPECT_EQ(int32_t(asset.v64), 0);
    const RValue& none = calls.Call("audio_sound_get_asset", {Num(123456789)});
    EXPECT_EQ(RValue_Kind(&none), uint32_t(VALUE_UNDEFINED));
    // The samples last four seconds, so 0.5 shows that the length comes from the sound's record
    // and not from the decoded audio.
    EXPECT_FLOAT_EQ(float(Number("audio_sound_length", {Num(0)})), 0.5f);  // the record's duration
    const RValue& name = calls.Call("audio_get_name", {Num(0)});
    ASSERT_EQ(RValue_Kind(&name), uint32_t(VALUE_STRING));
    EXPECT_EQ(std::string(RValue_StringText(&name)), "snd_tone");
    // The asset lookup that prints refs names it as well.
    EXPECT_STREQ(Asset_GetName(0, ASSET_SOUND), "snd_tone");
    calls.Call("audio_stop_sound", {Num(voice)});
    EXPECT_EQ(Number("audio_is_playing", {Num(voice)}), 0.0);
}

TEST_F(BuiltinsTest, BusAndEffectBuiltins) {
    StartWithTone();
    const RValue& bus = calls.Call("audio_bus_create", {});
    ASSERT_EQ(RValue_Kind(&bus), uint32_t(VALUE_OBJECT));
    const RValue& emitters = calls.Call("audio_bus_get_emitters", {bus});
    ASSERT_EQ(RValue_Kind(&emitters), uint32_t(VALUE_ARRAY));
    EXPECT_EQ(emitters.pRefArray->length, 0);
    // Made through the library, not the builtin, so the handle is a plain int32_t. The emitter
    // list below still reports it as VALUE_NUMBER.
    const int32_t emitter = Audio_EmitterCreate();
    calls.Call("audio_emitter_bus", {Num(emitter), bus});
    const RValue& one = calls.Call("audio_bus_get_emitters", {bus});
    ASSERT_EQ(one.pRefArray->length, 1);
    EXPECT_EQ(RValue_Kind(&one.pRefArray->items[0]), uint32_t(VALUE_NUMBER));
    EXPECT_EQ(one.pRefArray->items[0].val, double(emitter));
    EXPECT_EQ(calls.Call("audio_emitter_get_bus", {Num(emitter)}).pObj, bus.pObj);
    // Clearing a bus sends its emitters back to the main bus; they are not left without one.
    calls.Call("audio_bus_clear_emitters", {bus});
    EXPECT_EQ(calls.Call("audio_emitter_get_bus", {Num(emitter)}).pObj, AudioBus_GetMain());

    // Kind 2 gives a GainEffect object, while 12 names no effect and gives undefined.
    const RValue& gain = calls.Call("audio_effect_create", {Num(2)});
    ASSERT_EQ(RValue_Kind(&gain), uint32_t(VALUE_OBJECT));
    EXPECT_STREQ(gain.pObj->className, "GainEffect");
    EXPECT_EQ(RValue_Kind(&calls.Call("audio_effect_create", {Num(12)})), uint32_t(VALUE_UNDEFINED));
    struct Bad {
        const char* name;
        std::vector<RValue> args;
        const char* message;
    };
    // The last row passes a real object of the wrong class: an effect where a bus is wanted, so
    // being an object is not enough.
    const Bad bad[] = {
        {"audio_effect_create", {}, "audio_effect_create requires at least 1 argument"},
        {"audio_effect_create", {Num(2), Num(5)}, "incorrect type"},
        {"audio_bus_get_emitters", {Num(0)}, "incorrect type"},
        {"audio_emitter_bus", {Num(emitter), gain}, "incorrect type"},
    };
    for (const Bad& b : bad) {
        Errors errors;
        const RValue& r = calls.Call(b.name, b.args);
        EXPECT_NE(errors.Last().find(b.message), std::string::npos) << b.name << ": " << errors.Last();
        // After an error no object may come back, or a script could go on with a half-made bus or
        // effect.
        EXPECT_NE(RValue_Kind(&r), uint32_t(VALUE_OBJECT)) << b.name;
    }
    Audio_EmitterFree(emitter);
}

TEST_F(BuiltinsTest, WithoutAudioTheStructBuiltinsAnswerUndefinedAndTheSystemStillAnswers) {
    // The library is not started in this test. Builtins that would return a struct answer
    // undefined, while the two system queries keep their usual kinds and values.
    g_AudioEnabled = false;
    EXPECT_EQ(RValue_Kind(&calls.Call("audio_bus_create", {})), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(RValue_Kind(&calls.Call("audio_effect_create", {Num(2)})), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(RValue_Kind(&calls.Call("audio_emitter_get_bus", {Num(0)})), uint32_t(VALUE_UNDEFINED));
    const RValue& system = calls.Call("audio_system", {});
    EXPECT_EQ(RValue_Kind(&system), uint32_t(VALUE_INT32));
    EXPECT_EQ(system.v32, 1);
    const RValue& init = calls.Call("audio_system_is_initialised", {});
    EXPECT_EQ(RValue_Kind(&init), uint32_t(VALUE_BOOL));
    EXPECT_EQ(init.val, 1.0);
    // Voices are 0 or above, so -1 tells the script that nothing was played.
    EXPECT_EQ(Number("audio_play_sound", {Num(0), Num(0), Bool(false)}), -1.0);
}

TEST_F(BuiltinsTest, RecordingIsRefusedInALiveWallpaper) {
    g_WallpaperMode = true;
    g_AudioEnabled = false;  // the calls that still go ahead answer their defaults
    Errors errors;
    // Counting recorders is still allowed and answers 0 without an error. The three builtins below
    // are refused by name.
    const RValue& count = calls.Call("audio_get_recorder_count", {});
    EXPECT_EQ(RValue_Kind(&count), uint32_t(VALUE_INT32));
    EXPECT_EQ(count.v32, 0);
    EXPECT_EQ(errors.Count(), 0);
    for (const char* name : {"audio_get_recorder_info", "audio_start_recording", "audio_stop_recording"}) {
        calls.Call(name, {Num(0)});
        EXPECT_EQ(errors.Last(), std::string("Error :: ") + name + " invalid in a Live Wallpaper\n");
    }
}

TEST_F(BuiltinsTest, DeprecatedMusicBuiltinsPrintTheirLine) {
    // Runs twice to show that the line is printed on each call, not just the first. Clearing the
    // consoles beforehand lets the comparison be exact.
    for (int i = 0; i < 2; ++i) {
        consoles->ClearAll();
        const RValue& r = calls.Call("audio_music_is_playing", {});
        EXPECT_EQ(RValue_Kind(&r), uint32_t(VALUE_BOOL));
        EXPECT_EQ(r.val, 0.0);
        EXPECT_EQ(consoles->Debug(), "audio_music_is_playing :: deprecated function\n");
    }
    for (const char* name : {"audio_play_music", "audio_stop_music", "audio_pause_music", "audio_resume_music",
                             "audio_music_gain"}) {
        consoles->ClearAll();
        calls.Call(name, {Num(0), Num(0)});
        EXPECT_EQ(consoles->Debug(), std::string(name) + " :: deprecated function\n");
    }
}

}  // namespace
