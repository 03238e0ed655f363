// Audio and audio-effect tracks over the audio library on SDL's "dummy"
// driver with a tone loaded as sound 0: voices start when their keyframe is
// active with the offset of the head inside it, follow the node's gain,
// pitch and position, stop outside the keyframe, when the track is invisible
// or the instance finishes, restart on reversal; effect sub-tracks fill the
// track's bus from slot 7 down and bus sub-tracks set its parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runner/Room/Layers.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Sequence/ParameterTrack.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sequence/SequenceUpdate.h"
#include "runner/Sequence/TrackKeys.h"
#include "runner/Sequence/Tracks.h"
#include "runner/Variable/VariableAccess.h"
#include "tests/runner/Sound/AudioTestSupport.h"
#include "tests/support/Values.h"

namespace {

using namespace audio_test;

struct Recorded {
    std::vector<SoundPlayParams> plays;
    std::vector<int32_t> voices;
    std::vector<int32_t> stops;
    int32_t refuse = 0;  // plays still to answer -1
};
Recorded& Rec() {
    static Recorded r;
    return r;
}
// A number property of a script object, read as scripts read it.
double Property(QXObjectBase* o, const char* name) {
    RValue out = kUndefined;
    Variable_GetOnObject(o, Variable_FindSlot(name), INT32_MIN, &out, false, false);
    const double v = RValue_Kind(&out) == uint32_t(VALUE_NUMBER) ? out.val : -1000;
    RValue_FreeIfCounted(&out);
    return v;
}

int32_t RecordPlay(const SoundPlayParams& p) {
    Rec().plays.push_back(p);
    int32_t voice = -1;
    if (Rec().refuse > 0)
        --Rec().refuse;
    else
        voice = Audio_SoundPlay(p);
    Rec().voices.push_back(voice);
    return voice;
}
void RecordStop(int32_t voice) {
    Rec().stops.push_back(voice);
    Audio_SoundStop(voice);
}

class SequenceAudio : public AudioTest {
protected:
    void SetUp() override {
        AudioTest::SetUp();
        SetEnv("SDL_AUDIODRIVER", "dummy");
        BeginScriptWorld();
        datafile::DataFileWriter w;
        w.AddSounds({Sound("snd_tone", 0, 0)});
        w.AddAudioGroups({datafile::AudioGroupRecord{std::string("audiogroup_default"), std::string("x.dat")}});
        w.AddAudioData({datafile::ToneWav(440.0, 4.0, 8000, 1, 0.5)});
        game = Build(w);
        ASSERT_NO_FATAL_FAILURE(LoadSoundsGroupsAudio(game));
        Audio_Init();
        ASSERT_EQ(g_AudioInterfaceState, 1u) << consoles->All();
        Rec() = Recorded();
        g_SequenceAudioCalls = {RecordPlay, RecordStop};
        sequence = CSequenceManager::NewSequence();
        sequence->length = 30;
        sequence->playbackSpeed = 30;
        track = static_cast<CSequenceAudioTrack*>(SequenceTrack_Create(eTrack_Audio));
        sequence->AddTrack(track, true);
        key = new CAudioTrackKey();
        key->soundIndex = 0;
        auto* map = new ChannelMap<CAudioTrackKey>();
        map->Set(0, key);
        EXPECT_TRUE(track->Store()->AddKeyframe(10, 20, false, false, map));
        Restart();
    }
    void TearDown() override {
        SequenceAudio_ResetCalls();
        CSequenceManager::Clear();
        SequenceEvalStack_Reset();
        EndScriptWorld();
        AudioTest::TearDown();
    }
    // A fresh instance of the sequence on the element.
    void Restart() {
        if (instance != nullptr) CSequenceManager::DestroyInstance(instance);
        instance = CSequenceManager::NewInstance();
        instance->sequenceIndex = sequence->index;
        element.instanceId = instance->id;
    }
    // One evaluation with the head put at p (the head-position change bit).
    void At(float p, int32_t direction = 1) {
        instance->head = p;
        instance->direction = direction;
        element.overrideFlags = 1ull << 48;
        CSequenceManager::UpdateInstance(&element, true);
    }
    CSequenceInstance::AudioEntry& Entry() {
        EXPECT_EQ(instance->audio.Count(), 1);
        CSequenceInstance::AudioEntry* first = nullptr;
        instance->audio.ForEach([&](auto& e) {
            if (first == nullptr) first = &e.value;
        });
        return first != nullptr ? *first : none;
    }
    // A real sub-track of the audio track driving parameter code `code`.
    CSequenceRealTrack* Parameter(int32_t code, std::vector<float> values) {
        auto* p = static_cast<CSequenceRealTrack*>(SequenceTrack_Create(eTrack_Real));
        p->subType = code;
        auto* map = new ChannelMap<CRealTrackKey>();
        for (size_t c = 0; c < values.size(); ++c) {
            auto* k = new CRealTrackKey();
            k->value = values[c];
            map->Set(int32_t(c), k);
        }
        EXPECT_TRUE(p->Store()->AddKeyframe(0, 30, false, false, map));
        CSequenceBaseTrack::AddSubTrack(track, p, true);
        return p;
    }
    // An audio-effect sub-track with constant channel values.
    CSequenceAudioEffectTrack* Effect(int32_t subType, std::vector<float> values = {}) {
        auto* p = static_cast<CSequenceAudioEffectTrack*>(SequenceTrack_Create(eTrack_AudioEffect));
        p->subType = subType;
        auto* map = new ChannelMap<CAudioEffectTrackKey>();
        for (size_t c = 0; c < values.size(); ++c) {
            auto* k = new CAudioEffectTrackKey();
            k->value = values[c];
            map->Set(int32_t(c), k);
        }
        EXPECT_TRUE(p->Store()->AddKeyframe(0, 30, false, false, map));
        CSequenceBaseTrack::AddSubTrack(track, p, true);
        return p;
    }

    Built game;
    CSequence* sequence = nullptr;
    CSequenceAudioTrack* track = nullptr;
    CAudioTrackKey* key = nullptr;
    CSequenceInstance* instance = nullptr;
    CLayerSequenceElement element;
    CSequenceInstance::AudioEntry none;
};

TEST_F(SequenceAudio, VoicesStartWithTheOffsetOfTheHeadInsideTheKeyframe) {
    const double gameFps = GameSpeed_GetFPS(&g_GameSpeed);
    ASSERT_GT(gameFps, 0);
    // Keyframe 10..30 (length 20). Offsets are frames over speed scale x
    // frames a second; for speed type 1 the frames a second are the speed
    // times the game speed.
    const struct {
        const char* name;
        float head;
        int32_t direction;
        float speed;
        int32_t speedType;
        float speedScale;
        double offset;
    } cases[] = {
        {"forward at its frame", 10, 1, 30, 0, 1, 0.0},
        {"forward jump to 25", 25, 1, 30, 0, 1, 0.5},
        {"backward at its last frame", 29, -1, 30, 0, 1, 0.0},
        {"backward at 20", 20, -1, 30, 0, 1, 0.3},
        {"speed scale 2", 25, 1, 30, 0, 2, 0.25},
        {"frames per game frame", 25, 1, float(30.0 / gameFps), 1, 1, 0.5},
        {"no speed: offset 0", 25, 1, 0, 0, 1, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sequence->playbackSpeed = c.speed;
        sequence->playbackSpeedType = c.speedType;
        Restart();
        instance->speedScale = c.speedScale;
        Rec() = Recorded();
        At(c.head, c.direction);
        ASSERT_EQ(Rec().plays.size(), 1u);
        const SoundPlayParams& p = Rec().plays[0];
        EXPECT_NEAR(p.offset, c.offset, 1e-5);
        EXPECT_EQ(p.kind, 2u);
        EXPECT_EQ(p.soundId, 0);
        EXPECT_EQ(p.priority, 1.0);
        EXPECT_FALSE(p.loop);
        EXPECT_EQ(p.emitterId, Entry().emitter);
        EXPECT_GE(Rec().voices[0], 0) << consoles->All();
        EXPECT_EQ(Entry().sound, Rec().voices[0]);
        EXPECT_EQ(Entry().direction, c.direction);
        ASSERT_NE(instance->evalTree, nullptr);
        EXPECT_EQ(instance->evalTree->kindValue, Entry().emitter) << "the node's emitterIndex";
        EXPECT_EQ(instance->evalTree->soundIndex, Entry().sound) << "the node's soundIndex";
        EXPECT_EQ(Property(instance->evalTree, "emitterIndex"), Entry().emitter);
        EXPECT_EQ(Property(instance->evalTree, "soundIndex"), Entry().sound);
    }
    key->playbackMode = 1;
    Restart();
    Rec().plays.clear();
    At(12);
    ASSERT_EQ(Rec().plays.size(), 1u);
    EXPECT_TRUE(Rec().plays[0].loop) << "playback mode 1 loops";
}

TEST_F(SequenceAudio, VoicesStopOutsideTheKeyframeAndRestartOnReversalOrVisibility) {
    At(0);
    EXPECT_TRUE(Rec().plays.empty()) << "before the keyframe nothing plays";
    EXPECT_EQ(instance->evalTree->soundIndex, -1);
    At(12);
    ASSERT_EQ(Rec().plays.size(), 1u);
    const int32_t first = Entry().sound;
    At(14);
    EXPECT_EQ(Rec().plays.size(), 1u) << "a playing voice is not started again";
    EXPECT_TRUE(Rec().stops.empty());

    // The direction reverses: stopped and at once started backwards.
    At(20, -1);
    ASSERT_EQ(Rec().stops.size(), 1u);
    EXPECT_EQ(Rec().stops[0], first);
    ASSERT_EQ(Rec().plays.size(), 2u);
    EXPECT_NEAR(Rec().plays[1].offset, 0.3, 1e-5);
    EXPECT_EQ(Entry().direction, -1);

    // Out of the keyframe: stopped, and nothing starts.
    At(5);
    EXPECT_EQ(Rec().stops.size(), 2u);
    EXPECT_EQ(Entry().sound, -1);
    EXPECT_EQ(Rec().plays.size(), 2u);

    // Invisible inside the keyframe: stopped; visible again: restarted with
    // the offset of the head then.
    At(15);
    EXPECT_EQ(Rec().plays.size(), 3u);
    track->AddTag(new TagInvisible());
    At(16);
    EXPECT_EQ(Rec().stops.size(), 3u);
    EXPECT_EQ(Entry().sound, -1);
    EXPECT_EQ(instance->evalTree->kindValue, -1);
    track->RemoveTag(eTag_Invisible);
    At(22);
    ASSERT_EQ(Rec().plays.size(), 4u);
    EXPECT_NEAR(Rec().plays[3].offset, 12.0 / 30.0, 1e-5);
    EXPECT_TRUE(Audio_SoundIsPlaying(Entry().sound)) << consoles->All();
}

TEST_F(SequenceAudio, AFailedPlayIsTriedAgainAndFinishingStopsTheVoice) {
    Rec().refuse = 1;
    At(12);
    ASSERT_EQ(Rec().plays.size(), 1u);
    EXPECT_EQ(Entry().sound, -1) << "the refused play leaves no voice";
    EXPECT_EQ(instance->evalTree->kindValue, -1);
    At(13);
    ASSERT_EQ(Rec().plays.size(), 2u) << "tried again at the next evaluation";
    EXPECT_NE(Entry().sound, -1);

    // Play mode once: stepping past the end finishes and stops the voice.
    sequence->playbackMode = 0;
    sequence->playbackSpeedType = 1;
    sequence->playbackSpeed = 40;
    element.overrideFlags = 0;
    CSequenceManager::UpdateInstance(&element, false);
    EXPECT_TRUE(instance->finished);
    EXPECT_EQ(Rec().stops.size(), 1u);
    EXPECT_EQ(Entry().sound, -1);
}

TEST_F(SequenceAudio, PausingTheInstancePausesItsVoicesAndResumingResumesThem) {
    At(12);
    const int32_t voice = Entry().sound;
    ASSERT_NE(voice, -1) << consoles->All();
    instance->Pause();
    EXPECT_TRUE(Audio_SoundIsPaused(voice));
    instance->Pause();  // already paused: nothing changes
    EXPECT_TRUE(Audio_SoundIsPaused(voice));
    element.overrideFlags = 0;
    CSequenceManager::UpdateInstance(&element, false);
    EXPECT_TRUE(Rec().stops.empty()) << "a paused, unchanged instance is not evaluated";
    instance->Resume();
    EXPECT_FALSE(Audio_SoundIsPaused(voice));
    EXPECT_TRUE(Audio_SoundIsPlaying(voice));
    instance->StopAudio();
    EXPECT_EQ(instance->audio.Count(), 0);
    EXPECT_FALSE(Audio_SoundIsPlaying(voice));
}

// The audio sequence nested in an outer one: its key gets an emitter at the
// first update and plays when the nested head is inside the keyframe.
TEST_F(SequenceAudio, AudioTracksOfNestedSequencesPlay) {
    CSequence* outer = CSequenceManager::NewSequence();
    outer->length = 60;
    outer->playbackSpeed = 30;
    auto* nesting = static_cast<CSequenceSequenceTrack*>(SequenceTrack_Create(eTrack_Sequence));
    outer->AddTrack(nesting, true);
    auto* map = new ChannelMap<CSequenceTrackKey>();
    auto* k = new CSequenceTrackKey();
    k->sequence = sequence->index;
    map->Set(0, k);
    ASSERT_TRUE(nesting->Store()->AddKeyframe(20, 30, false, false, map));
    instance->sequenceIndex = outer->index;
    At(25);
    EXPECT_EQ(instance->audio.Count(), 1);
    EXPECT_TRUE(Rec().plays.empty()) << "nested head 5: before the keyframe";
    At(32);
    ASSERT_EQ(Rec().plays.size(), 1u) << consoles->All();
    EXPECT_NEAR(Rec().plays[0].offset, 2.0 / 30.0, 1e-5) << "nested head 12, two frames into the keyframe";
    EXPECT_NE(Entry().sound, -1);
}

TEST_F(SequenceAudio, TheEmitterFollowsTheNodesGainPitchFalloffAndPosition) {
    Parameter(5, {0.5f});                 // gain
    Parameter(6, {1.5f});                 // pitch
    Parameter(7, {50.0f, 500.0f, 2.0f});  // falloff
    Parameter(14, {10.0f, 20.0f});        // position
    instance->volume = 0.5f;
    sequence->volume = 0.8f;
    element.x = 100;
    element.y = 50;
    At(12);
    ASSERT_NE(Entry().sound, -1) << consoles->All();
    const int32_t e = Entry().emitter;
    EXPECT_NEAR(Audio_EmitterGetGain(e), 0.5 * 0.5 * 0.8, 1e-5);
    EXPECT_NEAR(Audio_EmitterGetPitch(e), 1.5, 1e-5);
    const AudioVector3 at = Audio_EmitterGetPosition(e);
    EXPECT_NEAR(at.x, 110, 1e-4);
    EXPECT_NEAR(at.y, 70, 1e-4);
    EXPECT_NEAR(at.z, 0, 1e-6);
    element.x = 200;
    At(13);
    EXPECT_NEAR(Audio_EmitterGetPosition(e).x, 210, 1e-4) << "followed while it plays";
}

TEST_F(SequenceAudio, EffectSubTracksFillTheBusFromSlotSevenDown) {
    std::vector<CSequenceAudioEffectTrack*> fx;
    for (int32_t i = 0; i < 9; ++i) fx.push_back(Effect(i == 0 ? 44 : 38));
    const int before = g_ErrorRaiseCount;
    At(12);
    ASSERT_NE(track->bus, nullptr) << consoles->All();
    for (CSequenceAudioEffectTrack* t : fx) ASSERT_NE(t->effect, nullptr);
    EXPECT_EQ(fx[0]->effect->type, 5u) << "subType 44 is the reverb (code 5)";
    EXPECT_EQ(fx[1]->effect->type, 2u) << "subType 38 is the gain (code 2)";
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(track->bus->GetEffect(uint32_t(7 - i)), fx[size_t(i)]->effect) << i;
    for (uint32_t s = 0; s < 8; ++s) EXPECT_NE(track->bus->GetEffect(s), fx[8]->effect);
    char text[1024];
    Error_CopyLastMessage(text, sizeof text);
    EXPECT_NE(std::strstr(text, "Failed to assign effect to bus. Audio tracks cannot hold more than 8 audio effect tracks"),
              nullptr)
        << text;
    // One error for the ninth effect's creation, one for the synchronisation.
    EXPECT_EQ(g_ErrorRaiseCount - before, 2);
    EXPECT_EQ(Audio_EmitterGetBus(Entry().emitter), track->bus) << "the emitter plays through the bus";

    // Without its eighth effect track the synchronisation empties slot 0.
    CSequenceBaseTrack::RemoveSubTrack(track, fx[7]);
    CSequenceBaseTrack::RemoveSubTrack(track, fx[8]);
    AddGlobalObject(fx[7]);
    AddGlobalObject(fx[8]);
    At(13);
    EXPECT_EQ(track->bus->GetEffect(0), nullptr);
    EXPECT_EQ(track->bus->GetEffect(1), fx[6]->effect);
}

TEST_F(SequenceAudio, BusAndEffectChannelsSetTheirParameters) {
    Effect(34, {0.7f, 3.5f});                // bus: bypass, gain
    auto* crusher = Effect(35, {1, 0.5f, 30.4f});  // bitcrusher: bypass, gain, factor
    // Under a graphic track an effect track has no bus to use: it does nothing.
    CSequenceBaseTrack* graphic = SequenceTrack_Create(eTrack_Graphic);
    sequence->AddTrack(graphic, true);
    auto* stray = static_cast<CSequenceAudioEffectTrack*>(SequenceTrack_Create(eTrack_AudioEffect));
    stray->subType = 44;
    auto* strayMap = new ChannelMap<CAudioEffectTrackKey>();
    strayMap->Set(0, new CAudioEffectTrackKey());
    ASSERT_TRUE(stray->Store()->AddKeyframe(0, 30, false, false, strayMap));
    CSequenceBaseTrack::AddSubTrack(graphic, stray, true);
    const int errors = g_ErrorRaiseCount;
    At(12);
    EXPECT_EQ(stray->effect, nullptr);
    EXPECT_EQ(g_ErrorRaiseCount, errors);
    ASSERT_NE(track->bus, nullptr) << consoles->All();
    EXPECT_EQ(track->bus->GetParams()[0], 0.0) << "bypass is an integer parameter: 0.7 floors to 0";
    EXPECT_NEAR(track->bus->GetParams()[1], 3.5, 1e-6);
    ASSERT_NE(crusher->effect, nullptr);
    EXPECT_EQ(crusher->effect->type, 0u);
    EXPECT_EQ(crusher->effect->GetParams()[0], 1.0);
    EXPECT_NEAR(crusher->effect->GetParams()[1], 0.5, 1e-6);
    EXPECT_EQ(crusher->effect->GetParams()[2], 30.0) << "factor is an integer parameter";
    EXPECT_EQ(track->bus->GetEffect(7), crusher->effect);
}

// Channel values of an effect track with two keyframes: channel 0 (bypass)
// steps, an integer channel blends to whole numbers, a real one blends, and
// before the first point the value starts from the parameter's default.
TEST_F(SequenceAudio, EffectChannelsStepBypassAndFloorIntegerParameters) {
    auto* t = static_cast<CSequenceAudioEffectTrack*>(SequenceTrack_Create(eTrack_AudioEffect));
    AddGlobalObject(t);
    t->subType = 35;
    t->effect = Audio_EffectStructCreate(0, nullptr);  // bitcrusher: bypass, gain, factor (1..100, integer)
    ASSERT_NE(t->effect, nullptr);
    for (float frame : {10.0f, 20.0f}) {
        auto* map = new ChannelMap<CAudioEffectTrackKey>();
        const float values[] = {frame == 10 ? 0.0f : 1.0f, frame == 10 ? 0.0f : 1.0f, frame == 10 ? 10.0f : 15.0f};
        for (int32_t c = 0; c < 3; ++c) {
            auto* k = new CAudioEffectTrackKey();
            k->value = values[c];
            map->Set(c, k);
        }
        ASSERT_TRUE(t->Store()->AddKeyframe(frame, 1, false, false, map));
    }
    const struct {
        int32_t channel;
        float head, expected;
    } cases[] = {
        {0, 15, 0},     // bypass holds the segment's start
        {1, 15, 0.5f},  // gain blends
        {2, 15, 12},    // factor 12.5 floors to 12
        {2, 5, 15},     // before the first point: from the default 20 at frame 0 to 10, floored
        {1, 5, 0.5f},   // gain's default 1 to 0
        {2, 25, 15},    // past the last point
    };
    for (const auto& c : cases) {
        float v = -99;
        ASSERT_TRUE(t->EvaluateChannel(c.channel, c.head, 30, &v));
        EXPECT_NEAR(v, c.expected, 1e-5) << "channel " << c.channel << " at " << c.head;
    }
    // Without its effect there is no descriptor: the first point stands in
    // for the default and nothing divides by zero.
    t->effect = nullptr;
    float v = -99;
    ASSERT_TRUE(t->EvaluateChannel(2, 5, 30, &v));
    EXPECT_NEAR(v, 10, 1e-5);
}

}  // namespace
