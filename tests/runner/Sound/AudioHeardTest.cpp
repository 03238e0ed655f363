// What the sound builtins make heard. A known tone (a sine the data-file
// writer makes) is played through the builtins as compiled code calls them
// and mixed block by block on the silent output device with its thread
// stopped. Each block is compared, sample by sample, with what the test
// computes from the mixer's rules: where the voice reads (its start, its
// 14-bit fixed-point step, its loop region, its end), the gain of each block
// (a change ramps linearly over one block, the first block of a source is
// flat), the even spread 1/sqrt(channels) of a source on the listener's
// facing axis, the distance models' formulas, and the bus stage (bus gain,
// bypass, effects in slots).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "qxal/Audio_Noise.h"
#include "qxal/Audio_Platform.h"
#include "qxal/QXOpenAL/AL.h"
#include "qxal/QXOpenAL/ALCdevice.h"
#include "qxal/QXOpenAL/ALCdevice_wasapi.h"
#include "qxal/QXOpenAL/ALmixer.h"
#include "qxal/QXOpenAL/QXOpenAL.h"
#include "platform/wasapi/Wasapi.h"
#include "runner/Code/Array.h"
#include "runner/Code/GC.h"
#include "runner/Code/GCInternal.h"
#include "runner/Function/Function.h"
#include "runner/Sound/Audio_Structs.h"
#include "runner/Sound/Function_Sound.h"
#include "runner/Run/AsyncEvents.h"
#include "runner/Variable/GCObjectContainer.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/JSObject.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/VariableNames.h"
#include "tests/runner/Sound/AudioTestSupport.h"
#include "tests/runner/Variable/ObjectTestSupport.h"
#include "tests/support/BuiltinCalls.h"
#include "tests/support/ObjectReset.h"
#include "tests/support/Values.h"

namespace audio_heard_test {

using namespace audio_test;

constexpr uint32_t kRate = 48000;   // the tones' rate and the silent device's
constexpr uint32_t kFrames = 480;   // frames per mixed block
constexpr uint32_t kOne = 16384;    // one frame in the mixer's fixed point
constexpr double kAmplitude = 0.5;  // leaves room for gains up to 2

// The tones: sound 0 lasts 3 s, sound 1 0.105 s (5040 frames, not a whole
// number of blocks). Both mono 16-bit at 48 kHz.
const double kSeconds[2] = {3.0, 0.105};

std::atomic<int64_t> g_clock{5'000'000'000};
int64_t TestClock() { return g_clock.load(); }

// What a step's arguments and results refer to.
enum Slot { kNone, kVoice, kEmitter, kBus, kEffect, kMainBus, kSlotCount };

struct Arg {
    enum Kind { kNumber, kBool, kHandle, kStruct } kind;
    double value = 0;
    Slot slot = kNone;
    const char* member = nullptr;  // kStruct: a struct with this one member
};
Arg N(double v) { return {Arg::kNumber, v}; }
Arg B(bool v) { return {Arg::kBool, v ? 1.0 : 0.0}; }
Arg H(Slot s) { return {Arg::kHandle, 0, s}; }
Arg S(const char* member, double v) { return {Arg::kStruct, v, kNone, member}; }

struct Step {
    enum Kind { kCall, kWrite, kTick, kMix, kPaused } kind;
    const char* name = nullptr;  // builtin (kCall) or member (kWrite)
    std::vector<Arg> args;       // kCall: the arguments; kWrite: the value
    Slot slot = kNone;           // kCall: where the answer goes; kWrite: whose member
    int32_t index = kArrayIndexWhole;
    double ms = 0;               // kTick: how far the clock moves first
    int32_t blocks = 0;          // kMix, kPaused
    double from = 0, to = 0;     // kMix: the source's gain before and after the first block
};
Step Call(const char* name, std::vector<Arg> args, Slot result = kNone) {
    Step s{};
    s.kind = Step::kCall;
    s.name = name;
    s.args = std::move(args);
    s.slot = result;
    return s;
}
Step Write(Slot target, const char* member, Arg value, int32_t index = kArrayIndexWhole) {
    Step s{};
    s.kind = Step::kWrite;
    s.name = member;
    s.args = {value};
    s.slot = target;
    s.index = index;
    return s;
}
Step Tick(double ms) {
    Step s{};
    s.kind = Step::kTick;
    s.ms = ms;
    return s;
}
// blocks blocks of the playing voice: the first ramps from -> to, the rest
// stay at to.
Step Mix(int32_t blocks, double from, double to) {
    Step s{};
    s.kind = Step::kMix;
    s.blocks = blocks;
    s.from = from;
    s.to = to;
    return s;
}
Step Mix(int32_t blocks, double gain) { return Mix(blocks, gain, gain); }
// blocks blocks of silence while the voice holds its place.
Step Paused(int32_t blocks) {
    Step s{};
    s.kind = Step::kPaused;
    s.blocks = blocks;
    return s;
}

struct Case {
    const char* name;
    int32_t sound;
    // Where the voice reads: start (seconds), pitch, loop region (seconds).
    double offset = 0, pitch = 1;
    bool loop = false;
    double loopStart = 0, loopEnd = 0;
    std::vector<Step> steps;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

Step PlaySound(int32_t sound) { return Call("audio_play_sound", {N(sound), N(0), B(false)}, kVoice); }
Step PlayOnEmitter(int32_t sound) {
    return Call("audio_play_sound_on", {H(kEmitter), N(sound), B(false), N(0)}, kVoice);
}

// The distance gain of the falloff models (before the minimum gain, which
// is 0 here): models 1 to 8 as the layer's 0xD001 to 0xD008.
double DistanceGain(int32_t model, double dist, double ref, double max, double rolloff) {
    const bool clamped = model == 2 || model == 4 || model == 6;
    if (clamped) {
        if (ref > max) return 1;
        dist = std::fmin(std::fmax(dist, ref), max);
    }
    switch (model) {
        case 1:
        case 2:
            if (ref > 0 && ref + rolloff * (dist - ref) > 0) return ref / (ref + rolloff * (dist - ref));
            return 1;
        case 3:
        case 4: return max != ref ? 1 - rolloff * (std::fmin(dist, max) - ref) / (max - ref) : 1;
        case 5:
        case 6: return dist > 0 && ref > 0 ? std::pow(dist / ref, -rolloff) : 1;
        case 7:
        case 8: {
            if (!(ref < max && ref > 0)) return 1;
            const double c = std::fmin(std::fmax(dist, ref), max);
            const double fade = std::pow((max - c) / (max - ref), c / max);
            if (model == 8) return fade * std::pow(c / ref, -rolloff);
            const double e = (c - ref) * rolloff + ref;
            return e > 0 ? fade * ref / e : 1;
        }
        default: return 1;
    }
}

// An emitter at distance dist in front of a listener away from the origin
// (on the listener's facing axis, so the even spread is all of the panning).
Case Falloff(const char* name, int32_t model, double ref, double max, double rolloff, double dist) {
    const double lx = 120, ly = -40, lz = 30;
    return {name, 0, 0, 1, false, 0, 0,
            {Call("audio_listener_position", {N(lx), N(ly), N(lz)}), Tick(0),
             Call("audio_emitter_create", {}, kEmitter),
             Call("audio_emitter_position", {H(kEmitter), N(lx), N(ly), N(lz + dist)}),
             Call("audio_emitter_falloff", {H(kEmitter), N(ref), N(max), N(rolloff)}),
             Call("audio_falloff_set_model", {N(model)}), PlayOnEmitter(0),
             Mix(2, DistanceGain(model, dist, ref, max, rolloff))}};
}

// A bus made by the game with an emitter on it; extra are the steps that set
// the bus up before the sound plays on the emitter.
Case OnBus(const char* name, std::vector<Step> extra, double gain) {
    std::vector<Step> steps{Call("audio_bus_create", {}, kBus), Call("audio_emitter_create", {}, kEmitter),
                            Call("audio_emitter_bus", {H(kEmitter), H(kBus)})};
    steps.insert(steps.end(), extra.begin(), extra.end());
    steps.push_back(PlayOnEmitter(0));
    steps.push_back(Mix(2, gain));
    return {name, 0, 0, 1, false, 0, 0, steps};
}
Step HalfGainEffect() { return Call("audio_effect_create", {N(2), S("gain", 0.5)}, kEffect); }

std::vector<Case> Cases() {
    std::vector<Case> c = {
        {"GainAtOnceRampsOverOneBlock", 0, 0, 1, false, 0, 0,
         {PlaySound(0), Mix(1, 1), Call("audio_sound_gain", {H(kVoice), N(0.5)}), Mix(2, 1, 0.5),
          Call("audio_sound_gain", {H(kVoice), N(0.25), N(0)}), Mix(2, 0.5, 0.25)}},
        {"GainOverASecondFollowsTheClockAtEachTick", 0, 0, 1, false, 0, 0,
         {PlaySound(0), Mix(1, 1), Call("audio_sound_gain", {H(kVoice), N(0), N(1000)}), Mix(1, 1), Tick(250),
          Mix(2, 1, 0.75), Tick(250), Mix(1, 0.75, 0.5), Tick(400), Mix(1, 0.5, 0.1), Tick(100), Mix(2, 0.1, 0),
          Tick(500), Mix(1, 0)}},
        {"TheSoundsOwnGain", 0, 0, 1, false, 0, 0,
         {Call("audio_sound_gain", {N(0), N(0.5)}), PlaySound(0), Mix(2, 0.5)}},
        {"PitchTwoEndsAtHalfLength", 1, 0, 2, false, 0, 0,
         {PlaySound(1), Call("audio_sound_pitch", {H(kVoice), N(2)}), Mix(7, 1)}},
        {"PitchThreeQuartersInterpolates", 1, 0, 0.75, false, 0, 0,
         {Call("audio_play_sound", {N(1), N(0), B(false), N(1), N(0), N(0.75)}, kVoice), Mix(16, 1)}},
        {"OffsetTwoAndAHalfSeconds", 0, 2.5, 1, false, 0, 0,
         {Call("audio_play_sound", {N(0), N(0), B(false), N(1), N(2.5)}, kVoice), Mix(3, 1)}},
        {"LoopPointsRepeatTheirRegion", 0, 0, 1, true, 0.03125, 0.0625,
         {Call("audio_play_sound", {N(0), N(0), B(true)}, kVoice),
          Call("audio_sound_loop_start", {H(kVoice), N(0.03125)}),
          Call("audio_sound_loop_end", {H(kVoice), N(0.0625)}), Mix(12, 1)}},
        {"ALoopingShortSoundWrapsAtItsEnd", 1, 0, 1, true, 0, 0,
         {Call("audio_play_sound", {N(1), N(0), B(true)}, kVoice), Mix(13, 1)}},
        {"PauseHoldsThePlaceAndResumeGoesOn", 0, 0, 1, false, 0, 0,
         {PlaySound(0), Mix(2, 1), Call("audio_pause_sound", {H(kVoice)}), Paused(3),
          Call("audio_resume_sound", {H(kVoice)}), Mix(2, 1)}},
        {"StopFadesOutOverOneBlock", 0, 0, 1, false, 0, 0,
         {PlaySound(0), Mix(2, 1), Call("audio_stop_sound", {H(kVoice)}), Mix(1, 1, 0), Mix(2, 0)}},
        {"MasterGain", 0, 0, 1, false, 0, 0, {Call("audio_master_gain", {N(0.5)}), PlaySound(0), Mix(2, 0.5)}},
        {"MasterGainChangedWhilePlaying", 0, 0, 1, false, 0, 0,
         {PlaySound(0), Mix(1, 1), Call("audio_master_gain", {N(0.3)}), Mix(2, 1, 0.3)}},
        {"GroupGain", 0, 0, 1, false, 0, 0,
         {Call("audio_group_set_gain", {N(0), N(0.25), N(0)}), PlaySound(0), Mix(2, 0.25)}},
        {"EmitterGainTimesVoiceGain", 0, 0, 1, false, 0, 0,
         {Call("audio_emitter_create", {}, kEmitter), Call("audio_emitter_gain", {H(kEmitter), N(0.5)}),
          Call("audio_play_sound_on", {H(kEmitter), N(0), B(false), N(0), N(0.6)}, kVoice), Mix(2, 0.3)}},
        {"EveryGainMultiplies", 0, 0, 1, false, 0, 0,
         {Call("audio_master_gain", {N(0.8)}), Call("audio_group_set_gain", {N(0), N(0.5)}),
          Call("audio_sound_gain", {N(0), N(1.5)}), Call("audio_emitter_create", {}, kEmitter),
          Call("audio_emitter_gain", {H(kEmitter), N(0.75)}), PlayOnEmitter(0), Mix(2, 0.8 * 0.5 * 1.5 * 0.75)}},
        Falloff("FalloffNone", 0, 100, 1000, 1, 400),
        Falloff("FalloffInverse", 1, 100, 1000, 1, 400),
        Falloff("FalloffInverseInsideTheReference", 1, 100, 1000, 1, 50),
        Falloff("FalloffInverseClampedInside", 2, 100, 1000, 1, 50),
        Falloff("FalloffInverseClampedBeyondTheMaximum", 2, 100, 1000, 1, 2000),
        Falloff("FalloffLinear", 3, 100, 1000, 1, 400),
        Falloff("FalloffLinearBeyondTheMaximum", 3, 100, 1000, 0.5, 2000),
        Falloff("FalloffLinearClamped", 4, 100, 1000, 1, 400),
        Falloff("FalloffLinearClampedInside", 4, 100, 1000, 1, 50),
        Falloff("FalloffExponent", 5, 100, 1000, 0.5, 400),
        Falloff("FalloffExponentClampedBeyondTheMaximum", 6, 100, 1000, 1, 2000),
        Falloff("FalloffInverseFading", 7, 100, 1000, 0.5, 400),
        Falloff("FalloffExponentFading", 8, 100, 1000, 2, 400),
        OnBus("BusGain", {Write(kBus, "gain", N(0.5))}, 0.5),
        OnBus("BusBypassedPassesItsSoundUnchanged", {Write(kBus, "gain", N(0.5)), Write(kBus, "bypass", N(1))}, 1),
        OnBus("GainEffectInASlot", {HalfGainEffect(), Write(kBus, "effects", H(kEffect), 0)}, 0.5),
        OnBus("GainEffectAndBusGain",
              {HalfGainEffect(), Write(kBus, "effects", H(kEffect), 3), Write(kBus, "gain", N(0.8))}, 0.4),
        OnBus("BypassedGainEffect",
              {HalfGainEffect(), Write(kEffect, "bypass", N(1)), Write(kBus, "effects", H(kEffect), 0)}, 1),
        OnBus("BypassedBusSkipsItsEffects",
              {HalfGainEffect(), Write(kBus, "effects", H(kEffect), 0), Write(kBus, "bypass", N(1))}, 1),
        {"GainEffectOnTheMainBus", 0, 0, 1, false, 0, 0,
         {HalfGainEffect(), Write(kMainBus, "effects", H(kEffect), 0), PlaySound(0), Mix(2, 0.5)}},
    };
    return c;
}

// The tone's samples as the test wrote them.
std::vector<int16_t> Samples(const std::vector<uint8_t>& wav) {
    EXPECT_EQ(std::memcmp(&wav[36], "data", 4), 0);
    std::vector<int16_t> s((wav.size() - 44) / 2);
    std::memcpy(s.data(), &wav[44], s.size() * 2);
    return s;
}

// Where a voice reads, frame by frame, by the mixer's kernel rules: linear
// interpolation between the frame at the position and the next one, the
// position a frame index and a 14-bit fraction moved by the step, a crossed
// loop end going back to the loop start, the end of the data ending it.
class Reader {
public:
    Reader(const std::vector<int16_t>& s, const Case& c) : s_(s) {
        length_ = s.size();
        cur_ = std::min<uint64_t>(uint64_t(std::trunc(double(kRate) * c.offset)), length_);
        step_ = uint32_t(float(c.pitch) * float(kRate) / float(kRate) * float(kOne));
        loop_ = c.loop;
        if (loop_) {
            loopStart_ = uint64_t(std::trunc(double(kRate) * c.loopStart));
            loopEnd_ = c.loopEnd > 0 ? uint64_t(std::trunc(double(kRate) * c.loopEnd)) : length_;
        }
        ended_ = cur_ >= length_;
    }
    // The next frame's value in 16-bit units; 0 once the data has ended.
    double Next() {
        if (ended_) return 0;
        uint64_t next = cur_ + 1;
        if (loop_ && next >= loopEnd_ && cur_ < loopEnd_)
            next = loopStart_ + (next - loopEnd_);
        else if (next >= length_)
            next = cur_;
        const float t = float(frac_) / float(kOne);
        const double v = double(s_[cur_]) * (1.0 - t) + double(s_[next]) * t;
        const uint64_t prev = cur_;
        frac_ += step_;
        cur_ += frac_ >> 14;
        frac_ &= kOne - 1;
        if (loop_ && cur_ >= loopEnd_ && prev < loopEnd_)
            cur_ = loopStart_ + (cur_ - loopEnd_);
        else if (cur_ >= length_)
            ended_ = true;
        return v;
    }

private:
    const std::vector<int16_t>& s_;
    uint64_t length_ = 0, cur_ = 0, loopStart_ = 0, loopEnd_ = 0;
    uint32_t frac_ = 0, step_ = kOne;
    bool loop_ = false, ended_ = false;
};

class HeardTest : public AudioTest, public testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        AudioTest::SetUp();
        // No output device can be listed: the library falls back to its
        // silent device (whatever state SDL's audio is in).
        wasapi::SetDeviceEnumeratorFactory([](wasapi::IMMDeviceEnumerator** e) -> wasapi::HRESULT {
            *e = nullptr;
            return wasapi::E_FAIL;
        });
        WASAPIInitialiser_Shutdown();  // the next start-up lists devices afresh
        BeginScriptWorld();
        Function_FreeTable();
        Builtins_RegisterSound();
        // One steady time until a step moves it: every play starts at the
        // start of the block that mixes it.
        g_clock = 5'000'000'000;
        Audio_SetSteadyClock(TestClock);
        // The falloff model is the library's global and outlives its
        // shut-down: each case starts from a fresh process's.
        Audio_SetFalloffModel(0);
        Mixer_SetLastMainMixTime(0);
    }
    void TearDown() override {
        calls.Clear();
        for (RValue& v : slots) RValue_FreeIfCounted(&v);
        EndScriptWorld();
        Async_FreeAll();
        Function_FreeTable();
        Audio_SetSteadyClock(nullptr);
        Mixer_SetLastMainMixTime(0);
        Audio_SetFalloffModel(0);
        WASAPIInitialiser_Shutdown();
        wasapi::SetDeviceEnumeratorFactory(nullptr);
        AudioTest::TearDown();
    }

    void Start() {
        std::vector<std::optional<datafile::SoundRecord>> sounds;
        std::vector<std::optional<std::vector<uint8_t>>> data;
        for (int32_t i = 0; i < 2; ++i) {
            datafile::SoundRecord r = Sound(i == 0 ? "snd_long" : "snd_short", 0, uint32_t(i));
            r.duration = float(kSeconds[i]);
            sounds.push_back(r);
            data.push_back(datafile::ToneWav(440.0, kSeconds[i], kRate, 1, kAmplitude));
            tones[i] = Samples(*data.back());
        }
        datafile::DataFileWriter w;
        w.AddSounds(sounds);
        w.AddAudioGroups({datafile::AudioGroupRecord{std::string("audiogroup_default"), std::string("x.dat")}});
        w.AddAudioData(data);
        game = Build(w);
        ASSERT_NO_FATAL_FAILURE(LoadSoundsGroupsAudio(game));
        Audio_Init();
        ASSERT_EQ(g_AudioInterfaceState, 1u) << consoles->All();
        device = qxalcGetContextsDevice(qxalcGetCurrentContext());
        ASSERT_NE(device, nullptr);
        device->StopPlayback();
        // The silent device: stereo 16-bit at 48 kHz.
        ASSERT_EQ(device->Format, AL_FORMAT_STEREO16);
        ASSERT_EQ(device->Frequency, kRate);
        ASSERT_EQ(device->NumChan, 2);
    }

    RValue Value(const Arg& a) {
        switch (a.kind) {
            case Arg::kNumber: return Num(a.value);
            case Arg::kBool: return Bool(a.value != 0);
            case Arg::kHandle: {
                if (a.slot == kMainBus) return Obj(AudioBus_GetMain());
                RValue v{};
                RValue_CopyInit(&v, &slots[a.slot]);
                return v;
            }
            case Arg::kStruct: {
                RValue s{};
                JS_NewStruct(&s);
                s.pObj->AddReal(a.member, a.value, 0);
                return s;
            }
        }
        return kUndefined;
    }
    QXObjectBase* Target(Slot s) { return s == kMainBus ? AudioBus_GetMain() : slots[s].pObj; }

    // One block as the device thread makes it: mixed, then the sources moved.
    std::vector<int16_t> Block() {
        std::vector<int16_t> out(size_t(kFrames) * 2);
        mixer(device, out.data(), kFrames, true);
        AdvanceSources(device, kFrames);
        return out;
    }

    // Compares a block with the reader's frames at gain g0 ramping to g1
    // over the block (the mixer's per-frame ramp), or flat at g0 when the
    // two are equal, each channel taking the panning's even spread of it;
    // without advance the block is silent and the reader keeps its place.
    void Expect(const std::vector<int16_t>& out, Reader* reader, double g0, double g1, bool advance,
                const std::string& where) {
        const float spread = 1.0f / std::sqrt(2.0f);
        const float c0 = float(g0) * spread, c1 = float(g1) * spread;
        const float delta = (c1 - c0) / float(kFrames);
        const bool ramp = std::fabs(delta) > 1.1920929e-7f;
        float g = c0;
        int32_t bad = 0;
        std::string first;
        for (uint32_t i = 0; i < kFrames; ++i, g += ramp ? delta : 0.0f) {
            const double v = advance ? reader->Next() : 0.0;
            const double e = std::trunc(v * double(g));
            for (uint32_t ch = 0; ch < 2; ++ch) {
                const int16_t got = out[size_t(i) * 2 + ch];
                if (std::fabs(got - e) <= 1.0) continue;
                if (bad++ == 0)
                    first = "frame " + std::to_string(i) + " channel " + std::to_string(ch) + ": " +
                            std::to_string(got) + ", expected " + std::to_string(e);
            }
        }
        EXPECT_EQ(bad, 0) << where << ": " << first;
    }

    BuiltinCalls calls;
    Built game;
    std::vector<int16_t> tones[2];
    RValue slots[kSlotCount] = {};
    ALCdevice_struct* device = nullptr;
};

TEST_P(HeardTest, TheMixedToneMatchesTheMixersRules) {
    const Case& c = GetParam();
    Start();
    if (HasFatalFailure()) return;
    for (RValue& v : slots) v = kUndefined;
    Reader reader(tones[c.sound], c);
    int32_t block = 0;
    for (size_t n = 0; n < c.steps.size(); ++n) {
        const Step& s = c.steps[n];
        const std::string where = "step " + std::to_string(n);
        switch (s.kind) {
            case Step::kCall: {
                std::vector<RValue> args;
                for (const Arg& a : s.args) args.push_back(Value(a));
                const RValue& r = calls.Call(s.name, std::move(args));
                if (s.slot != kNone) {
                    ASSERT_NE(RValue_Kind(&r), uint32_t(VALUE_UNDEFINED)) << where << " " << s.name;
                    if (s.slot == kVoice || s.slot == kEmitter) {
                        ASSERT_GE(RValue_ToReal(&r), 0.0) << s.name;
                    }
                    RValue_FreeIfCounted(&slots[s.slot]);
                    RValue_CopyInit(&slots[s.slot], &r);
                }
                EXPECT_EQ(consoles->Errors(), "") << where << " " << s.name;
                break;
            }
            case Step::kWrite: {
                QXObjectBase* o = Target(s.slot);
                ASSERT_NE(o, nullptr) << where;
                RValue v = Value(s.args[0]);
                RValue* cell = o->prototype->FindVariableBySlot(Variable_FindSlot(s.name));
                ASSERT_NE(cell, nullptr) << where << " " << s.name;
                Property_Write(cell, &v, o, s.index);
                RValue_FreeIfCounted(&v);
                break;
            }
            case Step::kTick:
                g_clock += int64_t(s.ms * 1e6);
                Audio_Tick();
                break;
            case Step::kMix:
            case Step::kPaused:
                for (int32_t b = 0; b < s.blocks; ++b, ++block) {
                    const bool playing = s.kind == Step::kMix;
                    const double g0 = playing ? (b == 0 ? s.from : s.to) : 0;
                    const double g1 = playing ? s.to : 0;
                    Expect(Block(), &reader, g0, g1, playing, where + ", block " + std::to_string(block));
                }
                break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HeardTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace audio_heard_test
