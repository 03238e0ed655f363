// The library's C functions on emitters, the listener, buses and effects,
// engine settings and diagnostics, sync groups and capture, over the voice
// pool's fixture with a mixer and a listener: result codes and texts, and
// what each setter does to the sources of the voices it concerns.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "qxal/Audio_Api.h"
#include "qxal/Audio_BusGraph.h"
#include "qxal/Audio_Effects.h"
#include "qxal/Audio_Input.h"
#include "qxal/Audio_Listener.h"
#include "qxal/Audio_Main.h"
#include "qxal/QXOpenAL/ALCdevice.h"
#include "qxal/SyncGroup.h"
#include "qxal/Voice/PoolFixture.h"

namespace {

using pool_test::g_now;

// Works like a small world around the voice pool: a mixer to route into and a listener to hear,
// both reached through globals. Gain, pitch and masks go to the sources during the call, positions
// and velocities at the next Tick, so tests of the latter look both before and after it. No device
// is mixed here.
class WorldApiTest : public pool_test::PoolTest {
protected:
    // Owned by the fixture. Some tests unregister it for a while with Audio_SetBusGraph(nullptr)
    // and must register the same object again before they end.
    AudioMixer* audioMixer = nullptr;

    void SetUp() override {
        PoolTest::SetUp();
        audioMixer = new AudioMixer;
        Audio_SetBusGraph(audioMixer);
        *AudioListener::Get() = new AudioListener;
    }
    // Besides the objects, the falloff model and the default listener mask go back to 0 and 1:
    // both are global, and tests here change them. Deleting the listener is harmless when a test
    // has already deleted it, since that test leaves the pointer null.
    void TearDown() override {
        PoolTest::TearDown();  // the emitters leave the mixer's buses first
        Audio_SetBusGraph(nullptr);
        delete audioMixer;
        delete *AudioListener::Get();
        *AudioListener::Get() = nullptr;
        Audio_SetFalloffModel(0);
        Audio_DefaultListenerMask() = 1;
    }
    // Returns the new emitter's index, or -1 if the call failed and wrote nothing.
    static int32_t NewEmitter() {
        int32_t index = -1;
        EXPECT_EQ(QXAL_EmitterCreate(&index), QXAL_OK);
        return index;
    }
    // Copied into a string so that EXPECT_EQ compares text and not addresses.
    static std::string LastError() { return QXAL_GetLastError(); }
};

TEST_F(WorldApiTest, EmittersReuseTheFirstFreedSlotWithItsDefaults) {
    EXPECT_EQ(NewEmitter(), 0);
    EXPECT_EQ(NewEmitter(), 1);
    EXPECT_EQ(NewEmitter(), 2);
    // Gain and position are moved off their defaults first; otherwise a slot reused without a
    // reset would look the same as a fresh one.
    ASSERT_EQ(QXAL_EmitterSetGain(2, 0.3, 0), QXAL_OK);
    ASSERT_EQ(QXAL_EmitterSetPosition(2, 5, 6, 7), QXAL_OK);
    ASSERT_EQ(QXAL_EmitterFree(2), QXAL_OK);
    bool exists = true;
    ASSERT_EQ(QXAL_EmitterExists(2, &exists), QXAL_OK);
    EXPECT_FALSE(exists);
    EXPECT_EQ(QXAL_EmitterFree(2), QXAL_NO_SUCH_OBJECT);

    EXPECT_EQ(NewEmitter(), 2);
    // The outputs start at 1, so the zeros below must have been written. Leftovers of the old
    // emitter would add up to 5 + 6 + 7 = 18.
    float gain = 0, x = 1, y = 1, z = 1;
    ASSERT_EQ(QXAL_EmitterGetGain(2, &gain), QXAL_OK);
    EXPECT_EQ(gain, 1.0f);
    ASSERT_EQ(QXAL_EmitterGetPosition(2, &x, &y, &z), QXAL_OK);
    EXPECT_EQ(x + y + z, 0.0f);
    uint32_t bus = 9;
    ASSERT_EQ(QXAL_EmitterGetBus(2, &bus), QXAL_OK);
    EXPECT_EQ(bus, 0u);

    // Below the table, one past its three slots, and far outside: existence is a question with the
    // answer false, not an error. The flag is set to true again in each round so that an old false
    // cannot pass.
    for (int32_t index : {-1, 3, 1000}) {
        exists = true;
        ASSERT_EQ(QXAL_EmitterExists(index, &exists), QXAL_OK) << index;
        EXPECT_FALSE(exists) << index;
    }

    // Freeing an emitter stops its voices at once; the stop is an end record.
    const int32_t voice = Play(kStatic, 1.0, 1);
    ASSERT_GE(voice, 400001);
    ASSERT_EQ(QXAL_EmitterFree(1), QXAL_OK);
    // The voice is gone before the Tick, while its end record is looked for only after it.
    EXPECT_EQ(Audio_GetVoiceById(voice), nullptr);
    Tick();
    PlaybackEvent event{};
    ASSERT_TRUE(PlaybackEventQueue::Get().PopEvent(&event));
    EXPECT_EQ(event.voiceId, uint32_t(voice));
    EXPECT_EQ(event.wasStopped, 1);
}

TEST_F(WorldApiTest, EmitterSettersReachLiveVoicesAtOnceAndTheirPlaceAtTheTick) {
    const int32_t e = NewEmitter();
    Voice* voice = Audio_GetVoiceById(Play(kStatic, 1.0, e));
    ASSERT_NE(voice, nullptr);
    // The source is read through this one pointer for the whole test, as the voice keeps its
    // source while it lives.
    const ALsource* source = SourceOf(voice);

    ASSERT_EQ(QXAL_EmitterSetGain(e, 0.5, 0), QXAL_OK);
    EXPECT_FLOAT_EQ(source->targetGain, 0.5f);
    // A negative gain over a negative time: 0 at once.
    ASSERT_EQ(QXAL_EmitterSetGain(e, -1.0, -5), QXAL_OK);
    EXPECT_EQ(source->targetGain, 0.0f);
    EXPECT_FALSE(GainRamp::IsFading(&Audio_GetEmitter(e)->gain));
    // A fade: the tick moves the source along.
    ASSERT_EQ(QXAL_EmitterSetGain(e, 0.8, 100), QXAL_OK);
    // The fade starts from the 0 set just before, and the call alone does not move the source.
    EXPECT_EQ(source->targetGain, 0.0f);
    // The test clock counts nanoseconds: 50 ms are half of the 100 ms fade, so the gain is 0.8 / 2
    // = 0.4.
    g_now += 50'000'000;
    Tick();
    EXPECT_NEAR(source->targetGain, 0.4f, 1e-6f);

    ASSERT_EQ(QXAL_EmitterSetPitch(e, 2.0), QXAL_OK);
    EXPECT_EQ(source->pitch, 2.0f);
    ASSERT_EQ(QXAL_EmitterSetPitch(e, -3.0), QXAL_OK);  // the smallest double, 0 as a float
    float pitch = 1;
    ASSERT_EQ(QXAL_EmitterGetPitch(e, &pitch), QXAL_OK);
    EXPECT_EQ(pitch, 0.0f);
    // 1/256, a power of two and so exact as a float. The emitter reads back 0, but the source
    // holds its own floor, so the two values differ here.
    EXPECT_EQ(source->pitch, 0.00390625f);  // the source's lower limit

    ASSERT_EQ(QXAL_EmitterSetListenerMask(e, 6), QXAL_OK);
    // The mask is kept in two places, on the voice and on its source. Both have to follow the
    // emitter.
    EXPECT_EQ(voice->listenerMask, 6u);
    EXPECT_EQ(source->listenerMask, 6u);

    ASSERT_EQ(QXAL_EmitterSetFalloff(e, 10.0, 500.0, 2.0), QXAL_OK);
    EXPECT_EQ(source->referenceDistance, 10.0f);
    EXPECT_EQ(source->maxDistance, 500.0f);
    EXPECT_EQ(source->rolloffFactor, 2.0f);

    ASSERT_EQ(QXAL_EmitterSetPosition(e, 1, 2, 3), QXAL_OK);
    ASSERT_EQ(QXAL_EmitterSetVelocity(e, 4, 5, 6), QXAL_OK);
    EXPECT_EQ(source->position[0], 0.0f);  // not before the tick
    Tick();
    // Position first, velocity after it, hence the i + 3 below.
    const float expected[] = {1, 2, 3, 4, 5, 6};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(source->position[i], expected[i]);
        EXPECT_EQ(source->velocity[i], expected[i + 3]);
    }
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(QXAL_EmitterGetVelocity(e, &x, &y, &z), QXAL_OK);
    EXPECT_EQ(z, 6.0f);
}

// Emitter 7 is never made, so the calls must fail on the lookup and write to none of their
// outputs. The second half settles which check comes first when more than one thing is wrong.
TEST_F(WorldApiTest, AMissingEmitterOrBusGivesCodeFiveWithItsText) {
    float f = 0;
    uint32_t u = 0;
    // The calls run in list order while the array is filled, so the text checked after the loop is
    // that of the last one. There bus 0 does exist, which leaves the emitter as the cause.
    const uint32_t codes[] = {
        QXAL_EmitterFree(7),
        QXAL_EmitterGetBus(7, &u),
        QXAL_EmitterGetGain(7, &f),
        QXAL_EmitterGetPitch(7, &f),
        QXAL_EmitterGetListenerMask(7, &u),
        QXAL_EmitterGetPosition(7, &f, &f, &f),
        QXAL_EmitterSetFalloff(7, 1, 2, 3),
        QXAL_EmitterSetGain(7, 1, 0),
        QXAL_EmitterSetPitch(7, 1),
        QXAL_EmitterSetListenerMask(7, 1),
        QXAL_EmitterSetPosition(7, 1, 2, 3),
        QXAL_EmitterSetVelocity(-1, 1, 2, 3),
        QXAL_EmitterSetBus(7, 0),
    };
    for (size_t i = 0; i < std::size(codes); ++i) EXPECT_EQ(codes[i], QXAL_NO_SUCH_OBJECT) << i;
    EXPECT_EQ(LastError(), "Index did not map to an existing audio emitter\n");

    // The bus is looked up before the emitter.
    EXPECT_EQ(QXAL_EmitterSetBus(7, 12345), QXAL_NO_SUCH_OBJECT);
    // Emitter and bus are both missing; the text tells which lookup failed first.
    EXPECT_EQ(LastError(), "Handle did not map to an existing audio bus\n");
    EXPECT_EQ(QXAL_EmitterGetGain(NewEmitter(), nullptr), QXAL_NULL_ARGUMENT);
    // Index 0 is the emitter made on the line above. One null among the three outputs is enough
    // for a refusal.
    EXPECT_EQ(QXAL_EmitterGetPosition(0, &f, nullptr, &f), QXAL_NULL_ARGUMENT);

    // The mixer object stays alive and is registered again at the end, as the teardown expects to
    // find it.
    Audio_SetBusGraph(nullptr);
    EXPECT_EQ(QXAL_EmitterSetBus(0, 0), QXAL_NOT_INITIALISED);
    EXPECT_EQ(LastError(), "Audio mixer has not been initialised\n");
    Audio_SetBusGraph(audioMixer);
}

TEST_F(WorldApiTest, BusesRouteEmittersAndReportTheirParameters) {
    const int32_t a = NewEmitter(), b = NewEmitter();
    uint32_t bus = 0;
    ASSERT_EQ(QXAL_BusCreate(&bus), QXAL_OK);
    // Handle 0 is the main bus, so a created bus must differ from it.
    EXPECT_NE(bus, 0u);
    ASSERT_EQ(QXAL_EmitterSetBus(a, bus), QXAL_OK);
    ASSERT_EQ(QXAL_EmitterSetBus(b, bus), QXAL_OK);
    uint32_t n = 0, got = 9;
    ASSERT_EQ(QXAL_EmitterGetBus(b, &got), QXAL_OK);
    EXPECT_EQ(got, bus);
    ASSERT_EQ(QXAL_BusGetNumEmitters(bus, &n), QXAL_OK);
    EXPECT_EQ(n, 2u);
    // 77 marks the entries as unwritten. With a capacity of 1, the first emitter attached is
    // listed and the second entry keeps its mark.
    uint32_t ids[2] = {77, 77};
    uint32_t written = 0;
    ASSERT_EQ(QXAL_BusGetEmitterIds(bus, ids, 1, &written), QXAL_OK);  // capacity 1
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(ids[0], uint32_t(a));
    EXPECT_EQ(ids[1], 77u);

    // A voice on a routed emitter mixes into the bus.
    Voice* voice = Audio_GetVoiceById(Play(kStatic, 1.0, a));
    ASSERT_NE(voice, nullptr);
    // The route is fixed on the source itself, as a pointer to the bus, so the voice must carry it
    // from its start.
    EXPECT_EQ(SourceOf(voice)->bus, audioMixer->FindBus(bus));

    // Clearing a bus does not orphan its emitters: they fall back to the main bus, and the playing
    // voice's source moves with them during the call. The main bus then lists both.
    ASSERT_EQ(QXAL_BusClearEmitters(bus), QXAL_OK);
    ASSERT_EQ(QXAL_BusGetNumEmitters(bus, &n), QXAL_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(SourceOf(voice)->bus, audioMixer->MainBus());
    ASSERT_EQ(QXAL_BusGetEmitterIds(0, ids, 2, &written), QXAL_OK);
    EXPECT_EQ(written, 2u);

    double value = -1;
    ASSERT_EQ(QXAL_BusSetParameter(bus, 0, 0.5), QXAL_OK);
    ASSERT_EQ(QXAL_BusGetParameter(bus, 0, &value), QXAL_OK);
    // Parameter 0 does not keep a fraction: 0.5 reads back as 1.0.
    EXPECT_EQ(value, 1.0);
    ASSERT_EQ(QXAL_BusSetParameter(bus, 1, 0.1), QXAL_OK);
    ASSERT_EQ(QXAL_BusGetParameter(bus, 1, &value), QXAL_OK);
    // The value passes through a float, so 0.1 comes back as about 0.10000000149. Comparing with
    // the double 0.1 would fail.
    EXPECT_EQ(value, double(0.1f));

    struct Row {
        uint32_t code;
        const char* text;
    };
    // The error text is compared only for a failed call, since a success need not clear the
    // previous one. For the row with code 0 the text is just a label in the failure message.
    const auto check = [](uint32_t got, const Row& row) {
        EXPECT_EQ(got, row.code) << row.text;
        if (got != QXAL_OK) {
            EXPECT_EQ(LastError(), row.text);
        }
    };
    check(QXAL_BusGetParameter(bus, 2, &value), {4, "Attempted to get unknown bus parameter\n"});
    check(QXAL_BusSetParameter(bus, 2, 1.0), {4, "Attempted to set unknown bus parameter\n"});
    // The main bus can be neither cleared nor destroyed: it is where emitters go when another bus
    // lets them go.
    check(QXAL_BusClearEmitters(0), {4, "Cannot clear emitters on the main audio bus\n"});
    check(QXAL_BusDestroy(0), {4, "Cannot free main audio bus\n"});
    check(QXAL_BusGetNumEmitters(99999, &n), {5, "Handle did not map to an existing audio bus\n"});
    check(QXAL_BusDestroy(bus), {0, "destroyed"});
    check(QXAL_BusDestroy(bus), {5, "Handle did not map to an existing audio bus\n"});
}

// An effect is held from two sides: by handle in the mixer's registry, and by the bus slots and
// equaliser bands that use it. The test follows one effect through a slot, a band and its release,
// and checks which argument is examined first when several are bad.
TEST_F(WorldApiTest, EffectsFillAndClearBusSlots) {
    uint32_t bus = 0, effect = 0;
    ASSERT_EQ(QXAL_BusCreate(&bus), QXAL_OK);
    const double values[] = {0.0, 0.5};
    ASSERT_EQ(QXAL_EffectCreate(2, values, &effect), QXAL_OK);
    ASSERT_EQ(QXAL_BusSetEffect(bus, 3, effect), QXAL_OK);
    // Signed and 64 bits wide, so that -1 can mean an empty slot beside the full range of unsigned
    // handles.
    int64_t slot = 0;
    ASSERT_EQ(QXAL_BusGetEffect(bus, 3, &slot), QXAL_OK);
    EXPECT_EQ(slot, int64_t(effect));
    ASSERT_EQ(QXAL_BusGetEffect(bus, 4, &slot), QXAL_OK);
    EXPECT_EQ(slot, -1);
    // Setting slot 8 succeeds without doing anything and reading it gives -1, while clearing it
    // below is an error.
    ASSERT_EQ(QXAL_BusSetEffect(bus, 8, effect), QXAL_OK);  // no such slot: nothing
    ASSERT_EQ(QXAL_BusGetEffect(bus, 8, &slot), QXAL_OK);
    EXPECT_EQ(slot, -1);
    ASSERT_EQ(QXAL_EffectSetParameter(effect, 1, 0.25), QXAL_OK);
    // Parameter 1 is this effect's gain. The cast is valid because type 2 was asked for when the
    // effect was made.
    EXPECT_EQ(static_cast<GainEffect*>(audioMixer->FindEffect(effect).get())->GetGain(), 0.25f);

    // Slot 8 is refused before the bus is looked up.
    EXPECT_EQ(QXAL_BusClearEffect(99999, 8), QXAL_OUT_OF_RANGE);
    EXPECT_EQ(LastError(), "Attempted to clear a non-existent effect slot\n");
    // Slot 4 is within range but holds nothing, so the code differs from the one for slot 8.
    EXPECT_EQ(QXAL_BusClearEffect(bus, 4), QXAL_INVALID_STATE);
    EXPECT_EQ(LastError(), "Attempted to clear an empty bus slot\n");
    // The effect is looked up before the bus.
    EXPECT_EQ(QXAL_BusSetEffect(99999, 0, 424242), QXAL_NO_SUCH_OBJECT);
    EXPECT_EQ(LastError(), "Handle did not map to an existing audio effect\n");
    // With a valid effect, the same missing bus is now the one reported.
    EXPECT_EQ(QXAL_BusSetEffect(99999, 0, effect), QXAL_NO_SUCH_OBJECT);
    EXPECT_EQ(LastError(), "Handle did not map to an existing audio bus\n");
    uint32_t none = 5;
    // A type the library does not know is refused, and the 5 in the output stays as it was.
    EXPECT_EQ(QXAL_EffectCreate(12, nullptr, &none), QXAL_OUT_OF_RANGE);
    EXPECT_EQ(none, 5u);

    // An equaliser's band takes another effect; only an equaliser has bands.
    uint32_t eq = 0;
    ASSERT_EQ(QXAL_EffectCreate(10, nullptr, &eq), QXAL_OK);
    ASSERT_EQ(QXAL_EffectSetSubEffect(eq, 2, effect), QXAL_OK);
    // The band holds the very object the registry has, not a copy, so a later parameter change
    // would reach both users.
    EXPECT_EQ(static_cast<EQEffect*>(audioMixer->FindEffect(eq).get())->Slot(2), audioMixer->FindEffect(effect));
    // The reverse is refused: the gain effect has no bands to put the equaliser into.
    EXPECT_EQ(QXAL_EffectSetSubEffect(effect, 0, eq), QXAL_INVALID_STATE);
    EXPECT_EQ(QXAL_EffectSetSubEffect(eq, 0, 424242), QXAL_NO_SUCH_OBJECT);
    EXPECT_EQ(LastError(), "Handle did not map to an existing audio effect\n");

    // Released, the effect keeps its slot but is gone from the registry.
    ASSERT_EQ(QXAL_EffectRelease(effect), QXAL_OK);
    EXPECT_EQ(QXAL_EffectSetParameter(effect, 1, 1.0), QXAL_NO_SUCH_OBJECT);
    EXPECT_EQ(QXAL_EffectRelease(effect), QXAL_NO_SUCH_OBJECT);
    ASSERT_EQ(QXAL_BusGetEffect(bus, 3, &slot), QXAL_OK);
    // The bus slot still holds the effect after its release, so the slot goes on reporting the
    // handle until it is cleared.
    EXPECT_EQ(slot, int64_t(effect));
    ASSERT_EQ(QXAL_BusClearEffect(bus, 3), QXAL_OK);
    ASSERT_EQ(QXAL_BusGetEffect(bus, 3, &slot), QXAL_OK);
    EXPECT_EQ(slot, -1);

    // Without a mixer: code 2, except destroy and release, which do nothing.
    Audio_SetBusGraph(nullptr);
    // The failed create must leave the handle in bus untouched, because the last line of the test
    // looks that bus up again.
    EXPECT_EQ(QXAL_BusCreate(&bus), QXAL_NOT_INITIALISED);
    EXPECT_EQ(QXAL_EffectCreate(2, values, &effect), QXAL_NOT_INITIALISED);
    EXPECT_EQ(QXAL_BusClearEffect(bus, 0), QXAL_NOT_INITIALISED);
    EXPECT_EQ(QXAL_BusDestroy(bus), QXAL_OK);
    EXPECT_EQ(QXAL_EffectRelease(effect), QXAL_OK);
    Audio_SetBusGraph(audioMixer);
    // Destroy reported success while no mixer was registered, yet the bus is still there: the call
    // had nothing to act on.
    EXPECT_NE(audioMixer->FindBus(bus), nullptr);
}

TEST_F(WorldApiTest, TheListenerTakesGainAtOnceAndItsPlaceAtTheTick) {
    // There is a single listener, with index 0; index 1 is already outside.
    EXPECT_EQ(QXAL_ListenerSetPosition(1, 0, 0, 0), QXAL_NO_SUCH_OBJECT);
    EXPECT_EQ(LastError(), "Index did not map to an existing audio listener\n");
    ASSERT_EQ(QXAL_ListenerSetGain(0, -2.0f), QXAL_OK);
    float gain = 1;
    ASSERT_EQ(QXAL_ListenerGetGain(0, &gain), QXAL_OK);
    EXPECT_EQ(gain, 0.0f);
    // The negative gain is raised to 0 and is in the context before a Tick.
    EXPECT_EQ(context->listenerGain, 0.0f);

    ASSERT_EQ(QXAL_ListenerSetPosition(0, 1, 2, 3), QXAL_OK);
    ASSERT_EQ(QXAL_ListenerSetVelocity(0, 4, 5, 6), QXAL_OK);
    ASSERT_EQ(QXAL_ListenerSetOrientation(0, 0, 0, 1, 0, 1, 0), QXAL_OK);
    // Twelve floats in a fixed order: position, velocity, then the two orientation vectors, three
    // values each.
    float data[12] = {};
    ASSERT_EQ(QXAL_ListenerGetData(0, data), QXAL_OK);
    const float expected[12] = {1, 2, 3, 4, 5, 6, 0, 0, 1, 0, 1, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(data[i], expected[i]) << i;
    // The getter above already returns the new place, while the context keeps the old one until
    // the Tick.
    EXPECT_EQ(context->listenerPosition[0], 0.0f);
    Tick();
    EXPECT_EQ(context->listenerPosition[2], 3.0f);
    EXPECT_EQ(context->listenerVelocity[1], 5.0f);
    EXPECT_EQ(context->listenerAt[2], 1.0f);

    uint32_t count = 0;
    ASSERT_EQ(QXAL_ListenerGetCount(&count), QXAL_OK);
    EXPECT_EQ(count, 1u);
    // The global mask is what new emitters start with, as the emitter made below shows.
    ASSERT_EQ(QXAL_ListenerSetGlobalMask(4), QXAL_OK);
    uint32_t mask = 0;
    ASSERT_EQ(QXAL_ListenerGetGlobalMask(&mask), QXAL_OK);
    EXPECT_EQ(mask, 4u);
    ASSERT_EQ(QXAL_EmitterGetListenerMask(NewEmitter(), &mask), QXAL_OK);
    EXPECT_EQ(mask, 4u);

    // Without a listener: code 2; the info checks the index only.
    delete *AudioListener::Get();
    *AudioListener::Get() = nullptr;
    EXPECT_EQ(QXAL_ListenerSetPosition(0, 1, 1, 1), QXAL_NOT_INITIALISED);
    EXPECT_EQ(LastError(), "Audio listener has not been initialised\n");
    // With no listener, a bad index gives the same code as a good one, so the listener is checked
    // before the index.
    EXPECT_EQ(QXAL_ListenerGetData(1, data), QXAL_NOT_INITIALISED);
    AudioListenerInfo info{};
    ASSERT_EQ(QXAL_ListenerGetInfo(0, &info), QXAL_OK);
    EXPECT_STREQ(info.name, "default");
    // The info reports mask 1 although the global mask was set to 4 above: it is a fixed
    // description and does not read the current settings.
    EXPECT_EQ(info.mask, 1u);
    EXPECT_EQ(info.index, 0u);
    EXPECT_EQ(QXAL_ListenerGetInfo(1, &info), QXAL_NO_SUCH_OBJECT);
}

TEST_F(WorldApiTest, FalloffModelsOutsideTheTableKeepThePreviousOne) {
    // The number and the context's model are two values that must stay in step: number 3 is 0xD003
    // in the context, and 0 is AL_NONE.
    ASSERT_EQ(QXAL_EngineSetFalloffModel(3), QXAL_OK);
    EXPECT_EQ(context->distanceModel, 0xD003);
    // 9 is one past the last model and -1 one below the first. Both must leave number and context
    // at model 3.
    EXPECT_EQ(QXAL_EngineSetFalloffModel(9), QXAL_OUT_OF_RANGE);
    EXPECT_EQ(LastError(), "Value does not map to an audio falloff model\n");
    EXPECT_EQ(QXAL_EngineSetFalloffModel(-1), QXAL_OUT_OF_RANGE);
    EXPECT_EQ(Audio_GetFalloffModelNumber(), 3);
    EXPECT_EQ(context->distanceModel, 0xD003);
    ASSERT_EQ(QXAL_EngineSetFalloffModel(0), QXAL_OK);
    EXPECT_EQ(context->distanceModel, AL_NONE);
    ASSERT_EQ(QXAL_EngineSetFalloffModel(8), QXAL_OK);
    EXPECT_EQ(context->distanceModel, 0xD008);
    size_t errors = 0;
    // find returns npos when the text is absent, so each matching log line adds 1.
    for (const auto& entry : pool_test::LogCopy())
        errors += entry.second.find("Setting distance model") != std::string::npos;
    EXPECT_EQ(errors, 0u) << "every model of the table is one the layer takes";
}

// A real change of the count rebuilds the sources, so whatever points at an old voice must let go
// of it. The test first shows the two cases that leave a playing voice alone, the same count and a
// refused one, then gives a sync group and a queue voices to lose.
TEST_F(WorldApiTest, ChangingTheVoiceCountStopsEverythingOnlyWhenItChanges) {
    const int32_t voice = Play(kStatic);
    ASSERT_GE(voice, 400001);
    const std::string line = "Setting audio channel count to 64\n";
    ASSERT_EQ(QXAL_EngineSetNumVoices(128), QXAL_OK);  // the current count
    EXPECT_NE(Audio_GetVoiceById(voice), nullptr);
    // Not even the log line appears, so the call returned before starting any change.
    EXPECT_EQ(pool_test::CountLogged(4, "Setting audio channel count to 128\n"), 0u);
    EXPECT_EQ(QXAL_EngineSetNumVoices(AUDIO_MAX_VOICES + 1), QXAL_OUT_OF_RANGE);
    EXPECT_NE(Audio_GetVoiceById(voice), nullptr) << "a refused count stops nothing";
    EXPECT_EQ(AudioEngine::GetNumVoices(engine), 128);

    // A sync group and a queue that hold voices let go of them.
    int32_t group = -1;
    ASSERT_EQ(QXAL_SyncGroupCreate(false, &group), QXAL_OK);
    int32_t track = -1;
    ASSERT_EQ(QXAL_SyncGroupAddSound(group, kStatic, &track), QXAL_OK);
    ASSERT_EQ(QXAL_SyncGroupPlay(group), QXAL_OK);
    int32_t queue = -1;
    ASSERT_EQ(QXAL_QueueCreate(2, 48000, 0, false, &queue), QXAL_OK);
    int16_t samples[64] = {};
    int32_t queueVoice = -1;
    // This queue is not started by a play call; the voice id comes back from queuing the buffer.
    // The size is in bytes: 64 samples of 2 make 128.
    ASSERT_EQ(QXAL_QueueBuffer(queue, samples, 3, 0, sizeof samples, &queueVoice), QXAL_OK);

    ASSERT_EQ(QXAL_EngineSetNumVoices(64), QXAL_OK);
    EXPECT_EQ(pool_test::CountLogged(4, line), 1u);
    EXPECT_EQ(AudioEngine::GetNumVoices(engine), 64);
    EXPECT_TRUE(Audio_Voices().empty());
    // The library's name list and the context's own sources must both shrink, or voices would be
    // given names with no source behind them.
    EXPECT_EQ(Audio_SourceNames().size(), 64u);
    EXPECT_EQ(context->sources.size(), 64u);
    // Voices cut off in this way leave no end record, unlike those stopped by freeing their
    // emitter.
    EXPECT_EQ(PlaybackEventQueue::Get().PendingCount(), 0u);
    // The queue itself survives; only its pointer to the deleted voice is cleared.
    EXPECT_EQ(Audio_GetSoundFromId(queue)->queueVoice, nullptr);
    bool playing = true;
    ASSERT_EQ(QXAL_SyncGroupIsPlaying(group, &playing), QXAL_OK);
    EXPECT_FALSE(playing);
    Tick();  // the sync group's update sees no deleted voice
    ASSERT_EQ(QXAL_AudioIsPlaying(voice, &playing), QXAL_OK);
    EXPECT_FALSE(playing);
    const int32_t next = Play(kStatic);
    // Voice ids go on counting across the change, so an id from before it cannot name a new voice.
    EXPECT_GT(next, queueVoice);
    // The new voice has to use one of the 64 sources, index 0 to 63.
    EXPECT_LT(Audio_GetVoiceById(next)->sourceIndex, 64);

    ASSERT_EQ(QXAL_EngineSetNumVoices(-5), QXAL_OK);  // counts as 0
    // With no voices at all, a play is refused with -1.
    EXPECT_EQ(Play(kStatic), -1);
    *AudioEngine::Get() = nullptr;
    EXPECT_EQ(QXAL_EngineSetNumVoices(10), QXAL_NOT_INITIALISED);
    *AudioEngine::Get() = engine;
}

TEST_F(WorldApiTest, DiagnosticsDescribeEverySourceAndTheEmitterTable) {
    const int32_t voice = Play(kStatic);
    ASSERT_GE(voice, 400001);
    uint32_t count = 0;
    ASSERT_EQ(QXAL_EngineGetDebugInfoCount(&count), QXAL_OK);
    EXPECT_EQ(count, 128u);
    // One entry more than there are sources, so that written has to stop at the real count and not
    // at the capacity.
    std::vector<AudioDebugSourceInfo> info(count + 1);
    uint32_t written = 0;
    ASSERT_EQ(QXAL_EngineGetDebugInfo(info.data(), count + 1, &written), QXAL_OK);
    ASSERT_EQ(written, count);
    // The entry is found by source name, because the order of the list is not assumed to match the
    // voice's source index.
    const ALuint name = Audio_SourceNameAt(Audio_GetVoiceById(voice)->sourceIndex);
    const AudioDebugSourceInfo* played = nullptr;
    for (uint32_t i = 0; i < written; ++i)
        if (info[i].sourceName == name) played = &info[i];
    ASSERT_NE(played, nullptr);
    EXPECT_EQ(played->bufferName, int32_t(buffer));
    EXPECT_STREQ(played->bufferLabel, "snd_0");
    EXPECT_EQ(played->state, 1u);  // waiting for the mixer
    EXPECT_EQ(played->gain, 65535);
    EXPECT_EQ(played->syncSource, -1);
    // One voice is playing, so another entry must be idle: the first, or the second if the first
    // is the played one.
    const AudioDebugSourceInfo& idle = info[played == &info[0] ? 1 : 0];
    EXPECT_EQ(idle.bufferName, -1);
    EXPECT_STREQ(idle.bufferLabel, "none");
    EXPECT_EQ(idle.state, 0u);
    EXPECT_EQ(idle.progress, 0.0f);
    ASSERT_EQ(QXAL_EngineGetDebugInfo(info.data(), 2, &written), QXAL_OK);
    EXPECT_EQ(written, 2u);

    // The emitter table: the last active slot, the slots, the active ones.
    for (int i = 0; i < 3; ++i) NewEmitter();
    // Freeing the last of three emitters keeps its slot: the highest active index becomes 1, the
    // table still has 3 slots and 2 are in use.
    ASSERT_EQ(QXAL_EmitterFree(2), QXAL_OK);
    int32_t highest = 0;
    uint32_t slots = 0, active = 0;
    ASSERT_EQ(QXAL_EngineGetNumEmitters(&highest, &slots, &active), QXAL_OK);
    EXPECT_EQ(highest, 1);
    EXPECT_EQ(slots, 3u);
    EXPECT_EQ(active, 2u);
    EXPECT_EQ(QXAL_EngineGetNumEmitters(&highest, nullptr, &active), QXAL_NULL_ARGUMENT);

    double lin = 0, db = 0;
    ASSERT_EQ(QXAL_DbToLin(20.0, &lin), QXAL_OK);
    // 20 dB is 10^(20/20) = 10. The other way, 20 * log10(0.5) is about -6.0206.
    EXPECT_DOUBLE_EQ(lin, 10.0);
    ASSERT_EQ(QXAL_LinToDb(0.5, &db), QXAL_OK);
    EXPECT_NEAR(db, -6.0206, 1e-4);
    bool available = false;
    ASSERT_EQ(QXAL_EngineIsAvailable(&available), QXAL_OK);
    EXPECT_TRUE(available);

    // The debug capture is refused while debug mode is off.
    AudioDebugSignal signal{};
    EXPECT_EQ(QXAL_EngineAcquireDebugSignal(&signal), QXAL_INVALID_STATE);
    EXPECT_EQ(LastError(), "Debug mode is not enabled\n");
    EXPECT_EQ(QXAL_EngineReleaseDebugSignal(), QXAL_INVALID_STATE);
    ASSERT_EQ(QXAL_EngineSetDebugMode(true), QXAL_OK);
    AudioBuffer block;
    ASSERT_TRUE(block.Resize(2, 16));
    // Channel first, then frame. One odd spot is marked so that swapped channels or frames would
    // show.
    block.SetSample(1, 3, 0.75f);
    engine->outputSnapshot.Publish(block);
    ASSERT_EQ(QXAL_EngineAcquireDebugSignal(&signal), QXAL_OK);
    EXPECT_EQ(signal.frames, 16u);
    EXPECT_EQ(signal.channels, 2u);
    ASSERT_NE(signal.samples, nullptr);
    // The captured block is interleaved: frame 3, channel 1 of 2 is element 3 * 2 + 1 = 7.
    EXPECT_EQ(signal.samples[3 * 2 + 1], 0.75f);
    // The signal is given back before debug mode is switched off, because the release is refused
    // while it is off.
    ASSERT_EQ(QXAL_EngineReleaseDebugSignal(), QXAL_OK);
    ASSERT_EQ(QXAL_EngineSetDebugMode(false), QXAL_OK);

    // The output's rate needs a device; the source records a context.
    uint32_t rate = 0;
    EXPECT_EQ(QXAL_EngineGetSampleRate(&rate), QXAL_NOT_INITIALISED);
    EXPECT_EQ(LastError(), "Audio output device has not been initialised\n");
    // A local object, so it is taken off the context again below, before it goes out of scope.
    ALCdevice_struct device;
    device.Frequency = 44100;
    qxalcSetContextsDevice(context, &device);
    ASSERT_EQ(QXAL_EngineGetSampleRate(&rate), QXAL_OK);
    EXPECT_EQ(rate, 44100u);
    qxalcSetContextsDevice(context, nullptr);
    // No context is current from here until the last line makes it current again for the teardown.
    // The two calls between give the same code but slightly different texts.
    qxalcMakeContextCurrent(nullptr);
    EXPECT_EQ(QXAL_EngineGetDebugInfoCount(&count), QXAL_NOT_INITIALISED);
    EXPECT_EQ(LastError(), "Audio context has not been initialised\n");
    EXPECT_EQ(QXAL_EngineGetDebugInfo(info.data(), 1, &written), QXAL_NOT_INITIALISED);
    EXPECT_EQ(LastError(), "The audio context has not been initialised\n");
    qxalcMakeContextCurrent(context);
}

// Sync groups report mistakes in two ways: a bad sound or group gives an error code, while a call
// that does not fit the group's state returns QXAL_OK and only logs.
TEST_F(WorldApiTest, SyncGroupsCheckTheirSoundsAndLogStateErrors) {
    int32_t group = -1, track = -1;
    ASSERT_EQ(QXAL_SyncGroupCreate(true, &group), QXAL_OK);
    EXPECT_EQ(QXAL_SyncGroupAddSound(group, 77, &track), QXAL_NO_SUCH_OBJECT);
    EXPECT_EQ(LastError(), "Index did not map to an existing audio asset\n");
    EXPECT_EQ(QXAL_SyncGroupAddSound(group, kGrouped, &track), QXAL_INVALID_STATE);  // group 3 not loaded
    EXPECT_EQ(LastError(), "Audio group for asset has not been loaded\n");
    ASSERT_EQ(QXAL_SyncGroupAddSound(group, kStatic, &track), QXAL_OK);
    EXPECT_EQ(track, 0);
    // The same sound may be added twice; it becomes a track of its own.
    ASSERT_EQ(QXAL_SyncGroupAddSound(group, kStatic, &track), QXAL_OK);
    EXPECT_EQ(track, 1);

    bool playing = false, paused = true;
    ASSERT_EQ(QXAL_SyncGroupPause(group), QXAL_OK);  // not playing: logged only
    EXPECT_EQ(pool_test::CountLogged(2, "Error: Cannot pause a sync group that isn't playing\n"), 1u);
    ASSERT_EQ(QXAL_SyncGroupPlay(group), QXAL_OK);
    ASSERT_EQ(QXAL_SyncGroupIsPlaying(group, &playing), QXAL_OK);
    EXPECT_TRUE(playing);
    ASSERT_EQ(QXAL_SyncGroupAddSound(group, kStatic, &track), QXAL_OK);
    // The add on a playing group is refused without an error code. A third track would have been
    // number 2.
    EXPECT_EQ(track, 1);
    EXPECT_EQ(pool_test::CountLogged(2, "Error: Cannot add assets to a sync group that isn't stopped\n"), 1u);
    ASSERT_EQ(QXAL_SyncGroupPause(group), QXAL_OK);
    ASSERT_EQ(QXAL_SyncGroupIsPaused(group, &paused), QXAL_OK);
    EXPECT_TRUE(paused);
    ASSERT_EQ(QXAL_SyncGroupIsPlaying(group, &playing), QXAL_OK);
    EXPECT_TRUE(playing);  // paused counts as playing
    float position = -1;
    ASSERT_EQ(QXAL_SyncGroupGetPlaybackPosition(group, &position), QXAL_OK);
    // Nothing has been mixed since the group started, so its position is still 0.
    EXPECT_EQ(position, 0.0f);
    ASSERT_EQ(QXAL_SyncGroupResume(group), QXAL_OK);
    ASSERT_EQ(QXAL_SyncGroupIsPaused(group, &paused), QXAL_OK);
    EXPECT_FALSE(paused);

    // The group is freed while playing, with no stop before it.
    ASSERT_EQ(QXAL_SyncGroupFree(group), QXAL_OK);
    EXPECT_EQ(QXAL_SyncGroupIsPlaying(group, &playing), QXAL_NO_SUCH_OBJECT);
    EXPECT_EQ(LastError(), "Index did not map to an existing audio sync group\n");
    EXPECT_EQ(QXAL_SyncGroupStop(-1), QXAL_NO_SUCH_OBJECT);
    int32_t again = -1;
    ASSERT_EQ(QXAL_SyncGroupCreate(false, &again), QXAL_OK);
    EXPECT_EQ(again, group);  // the first empty slot
    *AudioEngine::Get() = nullptr;
    EXPECT_EQ(QXAL_SyncGroupCreate(false, &again), QXAL_NOT_INITIALISED);
    // The group's index is valid here, so the code can only come from the missing engine.
    EXPECT_EQ(QXAL_SyncGroupPlay(again), QXAL_NOT_INITIALISED);
    *AudioEngine::Get() = engine;
}

// A capture layer with one device that yields 1, 2, 3... once started.
struct RampInput : ALCdevice_struct {
    void StartCapture() override { started = true; }
    void StopCapture() override { started = false; }
    // The ramp goes on from one read to the next, so a test can tell from the values whether an
    // earlier call used up samples.
    void ReadCaptureSamples(void* buffer, int32_t samples) override {
        int16_t* out = static_cast<int16_t*>(buffer);
        for (int32_t i = 0; i < samples; ++i) out[i] = ++next;
    }
    // Counted in samples; the library reports the same 50 as 100 bytes.
    int32_t AvailableCaptureSamples() override { return started ? 50 : 0; }
    bool started = false;
    int16_t next = 0;
};
// The list is names one after another, ended by an empty one. The written zero plus the literal's
// own closing zero make that end after the single name.
const char* OneMicrophone() { return "mic\0"; }
// Each opening makes a new device, so its ramp begins at 1.
ALCdevice_struct* OpenRamp(const char*) { return new RampInput; }

TEST_F(WorldApiTest, CaptureStartsReadsInEvenSizesAndStops) {
    // The layer is a local, and the library is given its address, so it must be withdrawn before
    // the test returns.
    const CaptureDeviceLayer layer = {OneMicrophone, OpenRamp};
    SetCaptureDeviceLayer(&layer);
    uint32_t count = 0;
    ASSERT_EQ(QXAL_InputGetCount(&count), QXAL_OK);
    EXPECT_EQ(count, 1u);
    const char* name = nullptr;
    ASSERT_EQ(QXAL_InputGetName(0, &name), QXAL_OK);
    EXPECT_STREQ(name, "mic");
    EXPECT_EQ(QXAL_InputGetName(1, &name), QXAL_NO_SUCH_OBJECT);
    EXPECT_EQ(LastError(), "Index did not map to an existing audio input device\n");
    uint32_t handle = 99;
    EXPECT_EQ(QXAL_InputStart(1, &handle), QXAL_NO_SUCH_OBJECT);
    EXPECT_EQ(LastError(), "Index does not map to an existing audio input device\n");
    ASSERT_EQ(QXAL_InputStart(0, &handle), QXAL_OK);
    // A second start of the same device is refused while the first is active.
    EXPECT_EQ(QXAL_InputStart(0, &handle), QXAL_INVALID_STATE);
    ASSERT_EQ(QXAL_InputGetActiveCount(&count), QXAL_OK);
    EXPECT_EQ(count, 1u);
    uint32_t bytes = 0;
    ASSERT_EQ(QXAL_InputGetAvailable(handle, &bytes), QXAL_OK);
    EXPECT_EQ(bytes, 100u);

    // The ramp yields positive numbers, so a -1 marks a sample that was not written.
    int16_t samples[4] = {-1, -1, -1, -1};
    EXPECT_EQ(QXAL_InputRead(handle, samples, 3), QXAL_OUT_OF_RANGE);
    EXPECT_EQ(LastError(), "Requested audio input data size must be a multiple of 2\n");
    // Even, but negative: being a multiple of 2 is not enough.
    EXPECT_EQ(QXAL_InputRead(handle, samples, -2), QXAL_OUT_OF_RANGE);
    ASSERT_EQ(QXAL_InputRead(handle, samples, 0), QXAL_OK);
    EXPECT_EQ(samples[0], -1);  // nothing copied
    ASSERT_EQ(QXAL_InputRead(handle, samples, 4), QXAL_OK);
    // The first value read is 1, so neither the refused reads nor the one of size 0 took samples
    // from the device. Sizes are bytes: 4 bytes are the two samples 1 and 2.
    EXPECT_EQ(samples[0], 1);
    EXPECT_EQ(samples[1], 2);
    EXPECT_EQ(samples[2], -1);

    ASSERT_EQ(QXAL_InputStop(handle), QXAL_OK);
    EXPECT_EQ(QXAL_InputStop(handle), QXAL_NO_SUCH_OBJECT);
    EXPECT_EQ(LastError(), "Handle did not map to an active audio input\n");
    // The handle is dead after the stop, for reading as well as for a second stop.
    EXPECT_EQ(QXAL_InputRead(handle, samples, 2), QXAL_NO_SUCH_OBJECT);
    ASSERT_EQ(QXAL_InputGetActiveCount(&count), QXAL_OK);
    EXPECT_EQ(count, 0u);
    // The registry, the cached device names and the layer are global and outlive the test. The
    // registry is cleared while the layer is still in place, and the layer is dropped last.
    AudioInputRegistry::Get().Clear();
    Audio_InputDeviceNames().clear();
    SetCaptureDeviceLayer(nullptr);
}

}  // namespace
