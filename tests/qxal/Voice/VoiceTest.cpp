// Voices: play request checks, the source calls a voice makes for each kind
// of play and sound (recorded, each with its error-check step), gain and
// pitch, and loop points with their clipping.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qxal/AudioEngine.h"
#include "qxal/Audio_BusGraph.h"
#include "qxal/Audio_Noise.h"
#include "qxal/Audio_PlaybackEvents.h"
#include "qxal/Audio_Platform.h"
#include "tests/qxal/Support/LogCapture.h"

namespace {

// One property call as the voice made it. The letter in type tells where the value is: i, f and d
// fill v[0], 3 fills the whole of v, p fills pointer, and m is a listener mask in v[0] with
// parameter 0. Numbers are widened to double so one table of expected values can be compared with
// calls of different types.
struct Call {
    char type;  // i f 3 d p m
    ALenum parameter;
    double v[3];
    void* pointer;
};
// Global because the recorders are plain functions installed as callbacks and have no object to
// write to. It keeps growing until cleared, so a test clears it right before the calls it wants to
// look at.
std::vector<Call> g_calls;

// Every recorded property call leaves an error, so the check after it logs
// its step.
void Fail() { qxalSetError(nullptr, AL_INVALID_VALUE); }
// The source name is dropped here and in the other recorders, so these tests do not show which
// source a call went to.
void RecI(ALuint, ALenum p, ALint v) { g_calls.push_back({'i', p, {double(v), 0, 0}, nullptr}), Fail(); }
void RecF(ALuint, ALenum p, float v) { g_calls.push_back({'f', p, {double(v), 0, 0}, nullptr}), Fail(); }
void Rec3(ALuint, ALenum p, float x, float y, float z) {
    g_calls.push_back({'3', p, {double(x), double(y), double(z)}, nullptr}), Fail();
}
void RecD(ALuint, ALenum p, double v) { g_calls.push_back({'d', p, {v, 0, 0}, nullptr}), Fail(); }
void RecP(ALuint, ALenum p, void* v) { g_calls.push_back({'p', p, {0, 0, 0}, v}), Fail(); }
// Unlike the property recorders this one leaves no error, so it produces no step in the log.
// Comparisons that pair calls with steps must leave the m entries out.
void RecMask(uint32_t mask) { g_calls.push_back({'m', 0, {double(mask), 0, 0}, nullptr}); }

// The "After:" steps and functions of the logged layer errors, in order.
std::vector<std::string> CheckedSteps(const char* function) {
    std::vector<std::string> steps;
    for (const auto& [level, text] : qxal_log::LogCopy()) {
        const size_t after = text.find("    After: ");
        // Other errors share level 2, for example the refusal of an unloaded group, so the
        // "After:" line is what marks an error of the layer.
        if (level != 2 || after == std::string::npos) continue;
        EXPECT_NE(text.find("    In file: QXAL/src/Audio_Noise\n"), std::string::npos);
        EXPECT_NE(text.find(std::string("    In function: ") + function + "\n"), std::string::npos) << text;
        // The marker is 11 characters long (four spaces, "After:" and a space), so the step starts
        // at after + 11 and runs to the end of that line.
        const size_t start = after + 11;
        steps.push_back(text.substr(start, text.find('\n', start) - start));
    }
    return steps;
}

// Returns the texts logged at levels 3 and 4, which cover both the "Warning:" and the "Note:"
// lines. The level 2 errors that the recorders provoke stay out, so a test can compare warnings
// exactly even while source calls are failing.
std::vector<std::string> Warnings() {
    std::vector<std::string> lines;
    for (const auto& [level, text] : qxal_log::LogCopy())
        if (level == 3 || level == 4) lines.push_back(text);
    return lines;
}

// Sets up one voice, one sound with id 1 and one emitter with id 1, and registers them in the
// engine's global tables. The tables hold plain pointers to these members, so TearDown has to
// empty them before the fixture goes away.
class VoiceTest : public ::testing::Test {
protected:
    SoundAsset* sound = nullptr;
    EmitterRecord emitter;
    BusGraph graph;
    SoundNoise voice;

    void SetUp() override {
        g_calls.clear();
        ASSERT_EQ(qxal_log::StartLogCapture(), QXAL_OK);
        // With the recorders in place of the real source calls, a test sees the property, value
        // and order of what the voice sends.
        const VoiceSourceCalls calls = {RecI, RecF, Rec3, RecD, RecP, RecMask};
        Audio_SetVoiceSourceCalls(&calls);
        Audio_SetBusGraph(&graph);
        Audio_SourceNames() = {21, 22};
        sound = new SoundAsset;
        sound->name = "snd_bell";
        sound->alBuffer = 9;
        sound->info.duration = 2.0;
        sound->loopStart = 0.25;
        sound->loopEnd = 1.5;
        // The position in the table is the sound id. Entry 0 is null and the bell is 1, so ids
        // such as 7 and 77 in the tests have no sound.
        Audio_SoundTables().assets = {nullptr, sound};
        emitter.position[0] = 3;
        emitter.velocity[1] = 4;
        emitter.active = 1;
        // These distances differ from the 40, 4 and 0.5 that the play request carries later, so a
        // value taken from the wrong place shows up.
        emitter.falloffMax = 50;
        emitter.falloffReference = 5;
        emitter.falloffFactor = 2;
        emitter.listenerMask = 6;
        // The tests compare just the address, which must differ from graph.MainBus() to tell the
        // two buses apart.
        emitter.bus = reinterpret_cast<AudioMixerBus*>(&emitter);  // any bus of its own
        Audio_Emitters() = {nullptr, &emitter};
        Audio_SetFalloffModel(1);
        // Fixes the voice ids: the first play of a test gets 400001, which the id checks below
        // depend on.
        Audio_NextVoiceId() = 400001;
        voice.sourceIndex = 1;
    }
    void TearDown() override {
        Audio_SetVoiceSourceCalls(nullptr);
        Audio_SetDecoderLoopMessage(nullptr);
        Audio_SetBusGraph(nullptr);
        Audio_SourceNames().clear();
        // The table lets go of the sound before it is deleted, so no entry points at freed memory.
        Audio_SoundTables().assets.clear();
        delete sound;
        Audio_Emitters().clear();
        AudioGroupManager::Get().Clear();
        Audio_SetFalloffModel(0);
        qxalGetError();
        qxal_log::StopLogCapture();
    }

    // A started voice of the sound, calls and log cleared.
    void Start(bool decoded = false) {
        // The sound's loop points are copied into the voice by InitNoise, so calling Start again
        // brings back 0.25 and 1.5 after a test has moved them.
        voice.decoded = decoded;
        InitNoise(&voice, NoisePlayParams(1, 1.0, true));
        // InitNoise does not mark the voice as playing. The loop setters ignore a voice that is
        // not live, so the flag is set by hand.
        voice.playing = 1;
        // InitNoise makes source calls and logs their errors itself. Clearing both afterwards
        // leaves just what the test causes.
        g_calls.clear();
        qxal_log::ClearLog();
    }
};

TEST_F(VoiceTest, RequestsWithoutSoundGroupOrEmitterAreRefused) {
    // ValidatePlayParams returns true when the request must be refused and false when it may play.
    EXPECT_TRUE(ValidatePlayParams(NoisePlayParams(7, 1.0, false)));  // no sound: silent
    EXPECT_TRUE(qxal_log::LogCopy().empty());
    EXPECT_FALSE(ValidatePlayParams(NoisePlayParams(1, 1.0, false)));

    // No group exists yet, so this request is refused because group 3 cannot be found. The next
    // one is refused because the group exists but is not loaded.
    sound->groupId = 3;
    EXPECT_TRUE(ValidatePlayParams(NoisePlayParams(1, 1.0, false)));
    AudioGroupManager& groups = AudioGroupManager::Get();
    // Groups are numbered in order of creation from 0, so four are needed before id 3 exists.
    for (int i = 0; i < 4; ++i) groups.Create("group", "audiogroup.dat");
    EXPECT_TRUE(ValidatePlayParams(NoisePlayParams(1, 1.0, false)));
    groups.Find(3)->state = AUDIO_GROUP_LOADED;
    EXPECT_FALSE(ValidatePlayParams(NoisePlayParams(1, 1.0, false)));
    const qxal_log::LogLines refused = qxal_log::LogCopy();
    // Two refusals, one for the absent group and one for the unloaded group, give two lines. The
    // unknown sound and the accepted requests add none.
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0], std::make_pair(2, std::string("Error: Audio group for snd_bell (3) is not loaded\n")));

    SoundPlayParams onEmitter;
    onEmitter.kind = 2;
    onEmitter.soundId = 1;
    onEmitter.emitterId = 1;
    // The constructor already looks up the emitter from its id, so a request built earlier keeps
    // the result of that lookup. The later checks build a new request after changing the emitter
    // or the id.
    NoisePlayParams found(onEmitter);
    EXPECT_EQ(found.emitter, &emitter);
    EXPECT_EQ(found.listenerMask, 1u);  // the interface's mask, not the emitter's 6
    EXPECT_EQ(NoisePlayParams(1, 1.0, false).listenerMask, 1u);
    EXPECT_FALSE(ValidatePlayParams(found));
    emitter.active = 0;
    EXPECT_TRUE(ValidatePlayParams(NoisePlayParams(onEmitter)));
    // The emitter table has two entries, so 5 is past its end. It is reported with the same
    // message as the inactive emitter 1.
    onEmitter.emitterId = 5;
    EXPECT_TRUE(ValidatePlayParams(NoisePlayParams(onEmitter)));
    const qxal_log::LogLines logged = qxal_log::LogCopy();
    ASSERT_GE(logged.size(), 2u);
    EXPECT_EQ(logged.back(), std::make_pair(2, std::string("Error: No emitter found for index 5\n")));
    EXPECT_EQ(logged[logged.size() - 2].second, "Error: No emitter found for index 1\n");
}

// Runs the three kinds of play against the three kinds of sound. The expected list is put together
// in the order of the calls: first the part for the sound, then gain, pitch and bus, then the part
// for the place.
TEST_F(VoiceTest, SourceCallsFollowTheKindOfPlayAndSound) {
    enum SoundKind { Static, Queue, Decoded };
    const float origin[3] = {0, 0, 0};
    // Kind 0 has no place and is relative to the listener, kind 1 plays at the request's own
    // position, and kind 2 plays on an emitter.
    for (int kind = 0; kind < 3; ++kind)
        for (SoundKind soundKind : {Static, Queue, Decoded}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " sound " << soundKind);
            sound->isQueue = soundKind == Queue;
            sound->streamed = soundKind == Decoded;
            g_calls.clear();
            qxal_log::ClearLog();
            SoundPlayParams params;
            params.kind = uint32_t(kind);
            params.soundId = 1;
            params.emitterId = kind == 2 ? 1 : -1;
            params.loop = true;
            params.gain = 0.5;
            params.offset = 0.75;
            // Differs from the emitter's mask of 6, so the check for 2 below proves that the
            // request's mask is used for kind 2 as well.
            params.listenerMask = 2;
            params.x = 1, params.y = 2, params.z = 3;
            params.maxDistance = 40, params.referenceDistance = 4, params.falloffFactor = 0.5f;
            const NoisePlayParams request(params);
            InitNoise(&voice, request);

            // Holds the first component of the value alone. The y of the velocity and the bus
            // pointer are checked separately further down.
            struct Expect {
                ALenum parameter;
                std::string step;
                double value;
            };
            std::vector<Expect> expected;
            // A static sound loops on the source, so its loop points go there. A decoded one gets
            // loop state 0 on the source although the request loops, while voice.loop stays 1,
            // because its decoder handles the loop. A queue gets neither a buffer nor a loop
            // state.
            if (soundKind == Static)
                expected = {{AL_SOURCE_TYPE, "Setting source type", AL_STATIC},
                            {AL_BUFFER, "Setting source buffer", 9},
                            {AL_SEC_OFFSET, "Setting source offset", 0.75},
                            {AL_LOOPING, "Setting source loop state", 1},
                            {AL_LOOP_START_SECONDS, "Setting source loop start", 0.25},
                            {AL_LOOP_END_SECONDS, "Setting source loop end", 1.5},
                            {AL_BUFFER_NOTIFICATIONS, "Setting buffer notifications", 0}};
            else if (soundKind == Queue)
                expected = {{AL_SOURCE_TYPE, "Setting source type", AL_STREAMING},
                            {AL_BUFFER_NOTIFICATIONS, "Setting buffer notifications", 1}};
            else
                expected = {{AL_SOURCE_TYPE, "Setting source type", AL_STREAMING},
                            {AL_LOOPING, "Setting source loop state", 0},
                            {AL_BUFFER, "Setting source buffer", 0},
                            {AL_BUFFER_NOTIFICATIONS, "Setting buffer notifications", 0}};
            expected.push_back({AL_GAIN, "Setting source gain", 0.5});
            expected.push_back({AL_PITCH, "Setting source pitch", 1});
            // The 0 is never compared, since the loop below skips the value of pointer calls.
            expected.push_back({AL_SOURCE_BUS, "Setting source bus", 0});
            const float* position = kind == 2 ? emitter.position : kind == 1 ? &params.x : origin;
            if (kind == 0) {
                // Without a place the maximum distance is a fixed 100000 and the request's 40 is
                // not used. The three falloff calls further down are left out too.
                expected.push_back({AL_MAX_DISTANCE, "Setting source max distance", 100000});
                expected.push_back({AL_SOURCE_RELATIVE, "Setting source relativity", 1});
            } else {
                expected.push_back({AL_MAX_DISTANCE, "Setting source max distance", kind == 2 ? 50.0 : 40.0});
                expected.push_back({AL_SOURCE_RELATIVE, "Setting source relativity", 0});
            }
            expected.push_back({AL_POSITION, "Setting source position", position[0]});
            // Just x is compared here and it is 0 for the three kinds; the emitter's velocity of 4
            // is in y.
            expected.push_back({AL_VELOCITY, "Setting source velocity", 0});
            if (kind != 0) {
                expected.push_back({AL_REFERENCE_DISTANCE, "Setting source reference distance", kind == 2 ? 5.0 : 4.0});
                expected.push_back({AL_ROLLOFF_FACTOR, "Setting source rolloff factor", kind == 2 ? 2 : 0.5});
                expected.push_back({AL_DISTANCE_MODEL, "Setting source distance model", 0xD001});
            }

            std::vector<Call> calls;
            // Removes the mask call so that calls, steps and expected share one index. Its place
            // is then checked in the full list: for kind 0 with a static sound 14 calls are
            // expected, four of them for the place, so the mask is at index 14 - 4 = 10, right
            // after the bus.
            for (const Call& c : g_calls)
                if (c.type != 'm') calls.push_back(c);
            const std::vector<std::string> steps = CheckedSteps("ConfigureSource");
            // The sizes must stop the test on a mismatch, because the loop below indexes the three
            // lists together.
            ASSERT_EQ(calls.size(), expected.size());
            ASSERT_EQ(steps.size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i) {
                EXPECT_EQ(calls[i].parameter, expected[i].parameter) << i;
                EXPECT_EQ(steps[i], expected[i].step) << i;
                if (calls[i].type != 'p') {
                    EXPECT_FLOAT_EQ(float(calls[i].v[0]), float(expected[i].value)) << i;
                }
            }
            // The bus: the emitter's, else the main bus.
            for (const Call& c : calls)
                if (c.parameter == AL_SOURCE_BUS) {
                    EXPECT_EQ(c.pointer, kind == 2 ? static_cast<void*>(emitter.bus) : graph.MainBus());
                }
            for (const Call& c : calls)
                if (c.parameter == AL_VELOCITY) {
                    EXPECT_EQ(c.v[1], kind == 2 ? 4.0 : 0.0);
                }
            // The listener mask is handed over between the bus and the place.
            ASSERT_EQ(g_calls[expected.size() - (kind == 0 ? 4 : 7)].type, 'm');
            EXPECT_EQ(voice.listenerMask, 2u);
            EXPECT_EQ(voice.loop, soundKind == Queue ? 0 : 1);  // a queue never loops
        }
    // Nine plays starting from 400001 end at 400009. Each InitNoise takes a new id even though the
    // voice object is the same.
    EXPECT_EQ(voice.voiceId, 400009u);
    EXPECT_EQ(Audio_NextVoiceId(), 400010u);
    EXPECT_EQ(emitter.voices.size(), 1u);  // re-entered in the same entry (not playing)
}

TEST_F(VoiceTest, GainMultipliesEveryLevelAndPitchIsClipped) {
    AudioGroup* group = AudioGroupManager::Get().Create("default", "");
    // A time of 0 makes the new gain count at once, without an update in between.
    GainRamp::Set(&group->gain, 0.5f, 0);
    GainRamp::Set(&sound->gain, 0.8f, 0);
    GainRamp::Set(&emitter.gain, 0.25f, 0);
    SoundPlayParams params;
    params.kind = 2;
    params.soundId = 1;
    params.emitterId = 1;
    params.gain = 0.5;
    InitNoise(&voice, NoisePlayParams(params));
    // The product is 0.5 (group) * 0.8 (sound) * 0.25 (emitter) * 0.5 (request) = 0.05. The four
    // gains are applied together, so leaving one out changes the result.
    EXPECT_FLOAT_EQ(ComputeSourceGain(&voice), 0.5f * 0.8f * 0.25f * 0.5f);

    struct Case {
        float pitch;
        bool decoded;
        float result;
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {5.0f, true, 4.0f,
         {"Warning: Source pitch was clipped to 4.000000\n",
          "Note: Compressed sounds have a lower pitch limit than uncompressed sounds\n"}},
        {5.0f, false, 5.0f, {}},
        {300.0f, false, 256.0f, {"Warning: Source pitch was clipped to 256.000000\n"}},
        {0.0f, true, 1.0f / 256, {"Warning: Source pitch was clipped to 0.003906\n"}},
        {2.0f, true, 2.0f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        qxal_log::ClearLog();
        // The wanted pitch is split between voice and emitter, for example 2.5 * 2 = 5, so the
        // limit must apply to the product and not to either factor alone.
        voice.pitch = c.pitch / 2;
        emitter.pitch = 2.0f;
        voice.decoded = c.decoded;
        // The upper limit is 4 for a decoded voice and 256 otherwise, so 5 is clipped in the first
        // case and kept in the second. The lower limit is 1/256, which the log prints as 0.003906.
        EXPECT_EQ(ComputeSourcePitch(&voice), c.result);
        EXPECT_EQ(Warnings(), c.logged);
    }
}

TEST_F(VoiceTest, StartOffsetFallsBackToTheSoundsPosition) {
    // The request brings no offset of its own, so the sound's position is used until
    // voice.startOffset is set.
    sound->defaultPosition = 0.4f;
    InitNoise(&voice, NoisePlayParams(1, 0.0, false));
    EXPECT_FLOAT_EQ(GetStartOffset(&voice), 0.4f);
    voice.startOffset = 0.1f;
    EXPECT_FLOAT_EQ(GetStartOffset(&voice), 0.1f);
    voice.soundId = 77;  // no sound
    // A negative offset counts as not set, and with no sound to ask, the result is 0.
    voice.startOffset = -1.0f;
    EXPECT_EQ(GetStartOffset(&voice), 0.0f);
}

TEST_F(VoiceTest, LoopPointsAreClippedWithTheirWarnings) {
    // One change of a loop point: end picks the setter, value is what is asked for, and stored is
    // what must be kept and sent to the source.
    struct Case {
        bool end;
        double value;
        double stored;
        const char* warning;  // null: none
    };
    // The limits come from the fixture: start 0.25, end 1.5, duration 2. An end of 3.0 becomes
    // 2.0, an end of 0.1 becomes 0.25, and a start of 1.75 becomes 1.5. An end of exactly 0 is not
    // clipped up to the start, as it has a meaning of its own.
    const Case cases[] = {
        {true, 0.0, 0.0, nullptr},  // the end of the sound
        {true, 1.0, 1.0, nullptr},
        {true, 3.0, 2.0, "Warning: Loop end (3.000000) was clipped to 2.000000 as it cannot be greater than the duration\n"},
        {true, 0.1, 0.25, "Warning: Loop end (0.100000) was clipped to 0.250000 as it cannot be less than the loop start (0.250000)\n"},
        {true, -1.0, 0.0, "Warning: Loop end (-1.000000) was clipped to 0.000000 as it cannot be less than the loop start (0.000000)\n"},
        {false, -1.0, 0.0, "Warning: Loop start was clipped to 0.000000 as it cannot be negative (-1.000000)\n"},
        {false, 1.75, 1.5, "Warning: Loop start (1.750000) was clipped to 1.500000 as it cannot be greater than the loop end (1.500000)\n"},
        {false, 0.5, 0.5, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.end ? "end " : "start ") << c.value);
        // Starts afresh for each row, since the row before has moved a loop point that serves as a
        // limit for the next.
        Start();
        if (c.end)
            SetLoopEnd(&voice, c.value);
        else
            SetLoopStart(&voice, c.value);
        EXPECT_EQ(c.end ? GetLoopEnd(&voice) : GetLoopStart(&voice), c.stored);
        if (c.warning)
            EXPECT_EQ(Warnings(), std::vector<std::string>({c.warning}));
        else
            EXPECT_TRUE(Warnings().empty());
        // The source gets exactly one call whether or not the value was clipped, and it carries
        // the clipped value.
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].parameter, c.end ? AL_LOOP_END_SECONDS : AL_LOOP_START_SECONDS);
        EXPECT_EQ(g_calls[0].v[0], c.stored);
        EXPECT_EQ(CheckedSteps(c.end ? "SetLoopEnd" : "SetLoopStart"),
                  std::vector<std::string>({c.end ? "Setting source loop end" : "Setting source loop start"}));
    }
    // With the loop end at the sound's end, the start may go up to the length.
    Start();
    // A stored end of 0 counts as the duration, 2.0, when it limits the start. That is why 1.9 is
    // kept although it lies past the sound's own loop end of 1.5.
    SetLoopEnd(&voice, 0.0);
    SetLoopStart(&voice, 1.9);
    EXPECT_EQ(GetLoopStart(&voice), 1.9);
    EXPECT_EQ(GetEffectiveLoopEnd(&voice), 2.0);

    Start();
    SetLoopState(&voice, false);
    EXPECT_FALSE(GetLoopState(&voice));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].parameter, AL_LOOPING);
    EXPECT_EQ(CheckedSteps("SetLoopState"), std::vector<std::string>({"Setting source loop state"}));
}

std::vector<std::pair<int32_t, double>> g_messages;
// Expects the first id of the test, so a test using it can start its voice just once.
void Receive(uint32_t voiceId, int32_t kind, double value) {
    EXPECT_EQ(voiceId, 400001u);
    g_messages.emplace_back(kind, value);
}

TEST_F(VoiceTest, DecodedVoicesSendLoopsToTheirDecoder) {
    g_messages.clear();
    Audio_SetDecoderLoopMessage(Receive);
    sound->streamed = 1;
    Start(true);
    // The message needs an engine as well as the callback, and without one it is dropped without
    // falling back to the source.
    SetLoopStart(&voice, 0.5);  // no engine: dropped
    EXPECT_TRUE(g_messages.empty());
    // A local object, so the global pointer to it is reset before the test ends.
    AudioEngine engine;
    *AudioEngine::Get() = &engine;
    SetLoopState(&voice, true);
    SetLoopStart(&voice, 0.75);
    SetLoopEnd(&voice, 1.25);
    *AudioEngine::Get() = nullptr;
    // The message kinds are 0 for the loop state, sent as 1.0 when on, 1 for the loop start and 2
    // for the loop end.
    EXPECT_EQ(g_messages, (std::vector<std::pair<int32_t, double>>{{0, 1.0}, {1, 0.75}, {2, 1.25}}));
    EXPECT_TRUE(g_calls.empty());  // nothing reaches the source
}

TEST_F(VoiceTest, AVoiceThatIsNotLiveIgnoresLoopChanges) {
    Start();
    const double start = voice.loopStart;
    // The voice still has playing set, so stopping alone is enough to make it not live.
    voice.stopping = 1;  // fading out
    SetLoopStart(&voice, 0.1);
    // 5.0 is past the duration and would be clipped with a warning on a live voice. The empty log
    // below shows that the live check comes first.
    SetLoopEnd(&voice, 5.0);
    SetLoopState(&voice, false);
    EXPECT_EQ(voice.loopStart, start);
    EXPECT_EQ(voice.loop, 1);
    // The getters answer 0 for a voice that is not live, while the field itself keeps its value.
    EXPECT_EQ(GetLoopStart(&voice), 0.0);
    EXPECT_EQ(GetEffectiveLoopEnd(&voice), 0.0);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(qxal_log::LogCopy().empty());
    InitNoise(&voice, NoisePlayParams(1, 0.0, false));  // a new play clears stopping
    EXPECT_EQ(voice.stopping, 0);
}

}  // namespace
