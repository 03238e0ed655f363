// The bus and effect script structs: the effect factory's table of clamps,
// roundings and defaults, the equaliser's bands, the bus properties and
// their errors, one effect shared by two buses, and what the collector does
// to buses and effects (on the main thread and from the collector thread).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "qxal/Audio_Api.h"
#include "qxal/Audio_BusGraph.h"
#include "runner/Code/Array.h"
#include "runner/Code/GC.h"
#include "runner/Code/GCInternal.h"
#include "runner/Run/GlobalVariables.h"
#include "runner/Sound/Audio_Structs.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/GCObjectContainer.h"
#include "runner/Variable/JSObject.h"
#include "runner/Variable/ObjectTable.h"
#include "tests/runner/Sound/AudioTestSupport.h"
#include "tests/runner/Variable/ObjectTestSupport.h"
#include "tests/support/ObjectReset.h"
#include "tests/support/Values.h"

namespace {

using namespace audio_test;



// Indexed access to a property, as compiled code makes it.
RValue* PrototypeCell(QXObjectBase* o, const char* name) {
    // Properties are cells on the prototype, found by name slot. The helpers below pass the cell
    // together with the object itself, since the cell is shared by all objects of that prototype.
    return o->prototype->FindVariableBySlot(Variable_FindSlot(name));
}
// The result starts as undefined, so a getter that stores nothing reads as undefined and not as
// stray memory.
RValue ReadAt(QXObjectBase* o, const char* name, int32_t i) {
    RValue out = kUndefined;
    Property_Read(&out, PrototypeCell(o, name), o, i);
    return out;
}
// The caller keeps v: nothing is released here, so one value can be written to several slots in
// turn, as the effects test does. Write below takes its value over and releases it after the
// write.
void WriteAt(QXObjectBase* o, const char* name, const RValue& v, int32_t i) {
    Property_Write(PrototypeCell(o, name), &v, o, i);
}
RValue Read(QXObjectBase* o, const char* name) { return ReadAt(o, name, kArrayIndexWhole); }
void Write(QXObjectBase* o, const char* name, RValue v) {
    WriteAt(o, name, v, kArrayIndexWhole);
    RValue_FreeIfCounted(&v);
}
// Only for members that read back as plain numbers. "type" (an int32) and "bypass" (a bool) would
// fail the kind check and are read with Read instead.
double ReadNumber(QXObjectBase* o, const char* name) {
    RValue v = Read(o, name);
    EXPECT_EQ(RValue_Kind(&v), uint32_t(VALUE_NUMBER)) << name;
    return v.val;
}

// A script struct with number members.
QXObjectBase* Params(std::initializer_list<std::pair<const char*, double>> members) {
    // The struct comes back as a bare pointer with no root added, so it is to be used before any
    // collection. An empty list still gives a struct, which the equaliser treats differently from
    // a null pointer.
    RValue s{};
    JS_NewStruct(&s);
    for (const auto& m : members) s.pObj->AddReal(m.first, m.second, 0);
    return s.pObj;
}

class StructsTest : public AudioTest {
protected:
    // Audio is not started here. A test that needs the library calls Start itself; the others see
    // the structs as they behave before start-up.
    void SetUp() override {
        AudioTest::SetUp();
        // SDL's dummy driver plays to no hardware. It has to be chosen before Start, because
        // Audio_Init opens the device.
        SetEnv("SDL_AUDIODRIVER", "dummy");
        g_GCHeadless = false;
        BeginScriptWorld();
    }
    void TearDown() override {
        EndScriptWorld();
        // Put back for the next test, since the test without audio turns this global off and does
        // not restore it itself.
        g_AudioEnabled = true;
        AudioTest::TearDown();
    }
    void Start() {
        Audio_Init();
        ASSERT_EQ(g_AudioInterfaceState, 1u) << consoles->All();
        ASSERT_NE(AudioBus_GetMain(), nullptr);
    }
    static uint32_t SampleRate() {
        uint32_t rate = 0;
        // A failed query falls back to 48000, the same rate the factory assumes when there is no
        // device.
        return QXAL_EngineGetSampleRate(&rate) == 0 ? rate : 48000;
    }
};

// --- effects ---------------------------------------------------------------------------

TEST_F(StructsTest, FactoryClampsRoundsAndFloorsEachParameter) {
    struct Case {
        int32_t type;
        QXObjectBase* params;
        const char* name;
        double expected;
    };
    // The comparisons are exact. A factor of 33.7 becomes 33 and not 34, so fractions are dropped;
    // a resolution of 40 stops at 16. The default mix is 0.8 held as a float and widened to
    // double, hence 0.800000011920929. With no device the upper cutoff is 48000 x 0.45 = 21600,
    // and NaN lands on the lower limit, 10.
    const Case cases[] = {
        {2, nullptr, "gain", 0.5},
        {0, Params({{"factor", 33.7}, {"resolution", 40}}), "factor", 33},
        {0, Params({{"factor", 33.7}, {"resolution", 40}}), "resolution", 16},
        {0, nullptr, "mix", 0.800000011920929},
        {0, Params({{"factor", -5}}), "factor", 1},
        {1, Params({{"time", 7}}), "time", 5},
        {6, Params({{"shape", 2.9}}), "shape", 2},
        {11, Params({{"threshold", 0}}), "threshold", 0.001},
        {4, Params({{"cutoff", 30000}}), "cutoff", 21600},  // no device: 48 kHz
        {4, Params({{"cutoff", 5}}), "cutoff", 10},
        {3, Params({{"cutoff", kNaN}}), "cutoff", 10},
        {7, Params({{"gain", 0}}), "gain", 0.000001},
    };
    for (const Case& c : cases) {
        AudioEffectStruct* e = AudioEffectStruct::Create(c.type, c.params);
        ASSERT_NE(e, nullptr) << c.type;
        EXPECT_EQ(ReadNumber(e, c.name), c.expected) << c.type << " " << c.name;
    }
    // Types just outside the range used above, 0 to 11, give null and not some default effect.
    EXPECT_EQ(AudioEffectStruct::Create(12, nullptr), nullptr);
    EXPECT_EQ(AudioEffectStruct::Create(-1, nullptr), nullptr);
}

TEST_F(StructsTest, GainEffectClassTypeAndBypass) {
    AudioEffectStruct* e = AudioEffectStruct::Create(2, nullptr);
    EXPECT_STREQ(e->className, "GainEffect");
    EXPECT_STREQ(e->prototype->className, "GainEffectPrototype");
    EXPECT_EQ(e->kind, OBJECT_KIND_AUDIO_EFFECT);
    // The payload's place depends on the kind: an int32 is read from v32, a bool from val as 0.0
    // or 1.0.
    RValue type = Read(e, "type");
    EXPECT_EQ(RValue_Kind(&type), uint32_t(VALUE_INT32));
    EXPECT_EQ(type.v32, 2);
    RValue bypass = Read(e, "bypass");
    EXPECT_EQ(RValue_Kind(&bypass), uint32_t(VALUE_BOOL));
    EXPECT_EQ(bypass.val, 0.0);
    // Converted as a truth value, not truncated: dropping the fraction of 0.7 would store 0.
    // Parameter 0 of the effect holds bypass.
    Write(e, "bypass", Num(0.7));
    EXPECT_EQ(e->GetParams()[0], 1.0);
    // Writes are clamped and rounded like the factory's values; text converts.
    Write(e, "gain", Num(-3));
    EXPECT_EQ(ReadNumber(e, "gain"), 0.0);
    Write(e, "gain", Str("0.3"));
    // The parameter passes through a float, so the expected value must too: float 0.3 widened to
    // double is about 0.3000000119, and an exact comparison with plain 0.3 would fail.
    EXPECT_EQ(ReadNumber(e, "gain"), double(float(0.3)));
    AudioEffectStruct* tremolo = AudioEffectStruct::Create(6, nullptr);
    Write(tremolo, "shape", Num(2.9));
    EXPECT_EQ(ReadNumber(tremolo, "shape"), 2.0);
}

TEST_F(StructsTest, FilterFrequencyFollowsTheDeviceRate) {
    Start();
    // The limit follows the opened device, so it is computed here from the same rate. Writing
    // 30000 exceeds it at either common rate: 19845 at 44100 Hz, 21600 at 48000 Hz.
    const double upper = SampleRate() * 0.45;
    for (int32_t type : {3, 4, 7, 8, 9}) {
        AudioEffectStruct* e = AudioEffectStruct::Create(type, nullptr);
        // Among the listed types, 3 and 4 name their frequency "cutoff"; 7, 8 and 9 name it
        // "freq".
        const char* name = type <= 4 ? "cutoff" : "freq";
        Write(e, name, Num(30000));
        EXPECT_EQ(ReadNumber(e, name), upper) << type;
        Write(e, name, Num(5));
        EXPECT_EQ(ReadNumber(e, name), 10.0) << type;
    }
    // The device decides the rate, so only one of these two checks can apply. They pin the limit
    // to literal numbers, independent of the product above.
    if (SampleRate() == 44100) {
        EXPECT_EQ(upper, 19845.0);
    }
    if (SampleRate() == 48000) {
        EXPECT_EQ(upper, 21600.0);
    }
}

struct Band {
    const char* name;
    double freq;       // "freq" or "cutoff"
    double gainNone;   // "gain" with no struct at all (NaN: no gain row)
    double gainEmpty;  // with an empty struct
};
// The order matters: FreqName treats rows 0 and 7 as the cutoff bands, and the test below skips
// row 3 as eq2. Gains are linear, worked out from decibels: 12 dB is 10^(12/20), about 3.98, and
// -24 dB is about 0.063. With an empty struct each gain is 1 instead.
const Band kBands[8] = {
    {"locut", 10, kNaN, kNaN},
    {"loshelf", 200, std::pow(10.0, 12.0 / 20), 1},
    {"eq1", 500, std::pow(10.0, -24.0 / 20), 1},
    {"eq2", 1000, 1, 1},
    {"eq3", 2000, 1, 1},
    {"eq4", 3000, 1, 1},
    {"hishelf", 5000, std::pow(10.0, 18.0 / 20), 1},
    {"hicut", 21600, kNaN, kNaN},
};

// Hands back the band object itself, so two calls can be compared by pointer to see whether a band
// was replaced.
QXObjectBase* BandOf(QXObjectBase* eq, const char* name) {
    RValue b = Read(eq, name);
    EXPECT_EQ(RValue_Kind(&b), uint32_t(VALUE_OBJECT)) << name;
    return b.pObj;
}
const char* FreqName(int32_t i) { return i == 0 || i == 7 ? "cutoff" : "freq"; }

TEST_F(StructsTest, EqualiserBandsWithNoStructAnEmptyOneAndOneBandGiven) {
    Start();  // 10^(dB/20) needs the library
    ASSERT_EQ(SampleRate(), 48000u) << "the band table is written for a 48 kHz device";
    AudioEffectStruct* none = AudioEffectStruct::Create(10, nullptr);
    AudioEffectStruct* empty = AudioEffectStruct::Create(10, Params({}));
    QXObjectBase* withEq2 = Params({});
    // The outer struct holds only eq2, and that band holds only freq. This shows both what happens
    // to the seven bands left out and to the members left out of a band that is given.
    RValue s = Obj(withEq2);
    s.pObj->AddObject("eq2", Params({{"freq", 800}}), 0);
    AudioEffectStruct* one = AudioEffectStruct::Create(10, s.pObj);
    ASSERT_NE(none, nullptr);
    EXPECT_STREQ(none->className, "EQEffect");
    for (int32_t i = 0; i < 8; ++i) {
        const Band& b = kBands[i];
        QXObjectBase* n = BandOf(none, b.name);
        QXObjectBase* e = BandOf(empty, b.name);
        EXPECT_DOUBLE_EQ(ReadNumber(n, FreqName(i)), b.freq) << b.name;
        EXPECT_DOUBLE_EQ(ReadNumber(e, FreqName(i)), b.freq) << b.name;
        EXPECT_EQ(ReadNumber(n, "q"), 1.0) << b.name;
        // NaN marks the two cutoff bands, which have no gain to compare.
        if (!std::isnan(b.gainNone)) {
            EXPECT_DOUBLE_EQ(ReadNumber(n, "gain"), b.gainNone) << b.name;
            EXPECT_DOUBLE_EQ(ReadNumber(e, "gain"), b.gainEmpty) << b.name;
        }
        // eq2 is the band that was given, so its frequency is 800 and not the table's 1000; it is
        // checked after the loop.
        if (i != 3) {
            EXPECT_DOUBLE_EQ(ReadNumber(BandOf(one, b.name), FreqName(i)), b.freq) << b.name;
        }
    }
    QXObjectBase* eq2 = BandOf(one, "eq2");
    EXPECT_EQ(ReadNumber(eq2, "freq"), 800.0);
    EXPECT_EQ(ReadNumber(eq2, "q"), 1.0);
    // A band that is given without a gain gets neither of the table's two values but 0.01, held as
    // a float and widened to double.
    EXPECT_EQ(ReadNumber(eq2, "gain"), 0.009999999776482582);
    // The bands cannot be replaced.
    QXObjectBase* before = BandOf(one, "eq2");
    Write(one, "eq2", Num(1));
    EXPECT_EQ(BandOf(one, "eq2"), before);
}

TEST_F(StructsTest, WithoutAudioTheEqualiserGainsClampToTheirMinimum) {
    // The default gains need the library's decibel conversion. With audio off, even eq2 to eq4,
    // whose gain would otherwise be 1, end at the lower limit of 0.000001.
    g_AudioEnabled = false;
    AudioEffectStruct* eq = AudioEffectStruct::Create(10, nullptr);
    for (const char* name : {"loshelf", "eq1", "eq2", "eq3", "eq4", "hishelf"})
        EXPECT_EQ(ReadNumber(BandOf(eq, name), "gain"), 0.000001) << name;
}

// --- buses --------------------------------------------------------------------------------

TEST_F(StructsTest, BusParametersAreClampedConvertedAndReachTheLibrary) {
    Start();
    AudioBusStruct* bus = Audio_BusCreate();
    ASSERT_NE(bus, nullptr);
    EXPECT_STREQ(bus->className, "AudioBus");
    // The handle leads back to the same struct, not to a second wrapper for the same library bus.
    EXPECT_EQ(AudioBus_FromHandle(bus->GetHandle()), bus);
    struct Case {
        const char* name;
        RValue value;
        int32_t index;
        double expected;
    };
    // The index is the parameter's place in the bus: 0 is bypass, 1 is gain. For bypass 0.7 counts
    // as true and 0.2 as false.
    const Case cases[] = {
        {"gain", Num(-2), 1, 0.0},
        {"gain", Str("0.5"), 1, 0.5},
        {"bypass", Num(0.7), 0, 1.0},
        {"bypass", Num(0.2), 0, 0.0},
    };
    for (const Case& c : cases) {
        // Write releases the value it is given, so the text in a case must not be used after this
        // line.
        Write(bus, c.name, c.value);
        EXPECT_EQ(bus->GetParams()[size_t(c.index)], c.expected) << c.name;
        // Starts at -1, which no case expects, so a query that leaves it untouched cannot pass for
        // a result of 0.
        double library = -1;
        ASSERT_EQ(QXAL_BusGetParameter(bus->GetHandle(), uint32_t(c.index), &library), 0u);
        EXPECT_EQ(library, c.expected) << c.name;
    }
    RValue bypass = Read(bus, "bypass");
    EXPECT_EQ(RValue_Kind(&bypass), uint32_t(VALUE_BOOL));
}

TEST_F(StructsTest, EffectsSlotsReadWriteAndTheirErrors) {
    Start();
    AudioBusStruct* bus = Audio_BusCreate();
    AudioEffectStruct* gain = Audio_EffectStructCreate(2, nullptr);
    RValue effect = Obj(gain);

    WriteAt(bus, "effects", effect, 3);
    RValue at3 = ReadAt(bus, "effects", 3);
    EXPECT_EQ(at3.pObj, gain);
    // Placing the effect in a slot makes one library instance of it. The struct lists the handles
    // of its instances, and the library's slot must hold that same handle.
    ASSERT_EQ(gain->GetInstances().size(), 1u);
    int64_t slot = -1;
    ASSERT_EQ(QXAL_BusGetEffect(bus->GetHandle(), 3, &slot), 0u);
    EXPECT_EQ(slot, int64_t(gain->GetInstances()[0]));

    // The whole array: a fresh copy each time.
    RValue whole1 = Read(bus, "effects");
    // Both arrays are held at the same time before their pointers are compared. Were the first
    // freed earlier, the second could get the same address and look like a shared one.
    RValue whole2 = Read(bus, "effects");
    ASSERT_EQ(RValue_Kind(&whole1), uint32_t(VALUE_ARRAY));
    EXPECT_NE(whole1.pRefArray, whole2.pRefArray);
    ASSERT_EQ(whole1.pRefArray->length, 8);
    EXPECT_EQ(whole1.pRefArray->items[3].pObj, gain);
    EXPECT_EQ(RValue_Kind(&whole1.pRefArray->items[0]), uint32_t(VALUE_UNDEFINED));
    RValue_Free(&whole1);
    RValue_Free(&whole2);

    struct Bad {
        RValue value;
        int32_t index;
        const char* message;
    };
    // Three ways to be refused: an index one past the last slot, 7; a write to the property as a
    // whole; and a value that is neither an effect nor undefined.
    const Bad bad[] = {
        {effect, 8, "Invalid index 8 for array of size 8."},
        {effect, kArrayIndexWhole, "Cannot overwrite Struct.AudioBus.effects - access elements by index."},
        {Num(5), 0, "Elements in AudioBus.effects must be either of type Struct.AudioEffect or undefined."},
    };
    for (const Bad& b : bad) {
        // A new recorder for each case, so that the message compared belongs to this write.
        Errors errors;
        WriteAt(bus, "effects", b.value, b.index);
        EXPECT_EQ(errors.Last(), b.message);
    }
    // The refused write of 5 left slot 0 empty.
    EXPECT_EQ(bus->GetEffect(0), nullptr);
    Errors readErrors;
    RValue at8 = ReadAt(bus, "effects", 8);
    EXPECT_EQ(readErrors.Last(), "Invalid index 8 for array of size 8.");
    // Index -1 is neither the whole array nor an error: a read gives undefined, and a write does
    // nothing.
    RValue atMinus1 = ReadAt(bus, "effects", -1);
    EXPECT_EQ(RValue_Kind(&atMinus1), uint32_t(VALUE_UNDEFINED));
    WriteAt(bus, "effects", effect, -1);  // ignored
    (void)at8;

    // Emptying the slot releases its instance.
    WriteAt(bus, "effects", kUndefined, 3);
    EXPECT_EQ(bus->GetEffect(3), nullptr);
    EXPECT_TRUE(gain->GetInstances().empty());
    ASSERT_EQ(QXAL_BusGetEffect(bus->GetHandle(), 3, &slot), 0u);
    // The variable still held the instance's handle from the earlier query, so -1 here comes from
    // the library and means an empty slot.
    EXPECT_EQ(slot, -1);
}

TEST_F(StructsTest, OneEffectInTwoBusesHasTwoInstancesAndOneWriteReachesBoth) {
    Start();
    AudioBusStruct* a = Audio_BusCreate();
    AudioBusStruct* b = Audio_BusCreate();
    AudioEffectStruct* gain = Audio_EffectStructCreate(2, nullptr);
    a->SetEffect(0, gain);
    b->SetEffect(0, gain);
    ASSERT_EQ(gain->GetInstances().size(), 2u);
    // One write to the struct has to be passed on to every instance it lists. 0.25 is exact in a
    // float, so the gains can be compared for equality.
    Write(gain, "gain", Num(0.25));
    for (uint32_t h : gain->GetInstances()) {
        auto* e = static_cast<GainEffect*>(Audio_GetBusGraph()->FindEffect(h).get());
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->GetGain(), 0.25f);
    }
}

TEST_F(StructsTest, PlacingAndRemovingAnEqualiserKeepsTheEffectRegistrySize) {
    Start();
    AudioBusStruct* bus = Audio_BusCreate();
    AudioEffectStruct* eq = Audio_EffectStructCreate(10, nullptr);
    // Counted after the struct is made, so the differences below come from placing and removing
    // alone.
    const size_t before = Audio_GetBusGraph()->EffectCount();
    for (int i = 0; i < 5; ++i) {
        bus->SetEffect(1, eq);
        // One equaliser instance and its eight bands make nine. Repeating the round five times
        // would show any instance left behind by a removal.
        EXPECT_EQ(Audio_GetBusGraph()->EffectCount(), before + 9);
        bus->SetEffect(1, nullptr);
    }
    EXPECT_EQ(Audio_GetBusGraph()->EffectCount(), before);
    EXPECT_TRUE(eq->GetInstances().empty());
}

TEST_F(StructsTest, TheMainBusIsWhatAudioBusMainReads) {
    RValue v = kUndefined;
    ASSERT_NE(g_AudioBusGetMain, nullptr);
    g_AudioBusGetMain(&v);
    EXPECT_EQ(RValue_Kind(&v), uint32_t(VALUE_UNDEFINED)) << "no main bus before start-up";
    Start();
    g_AudioBusGetMain(&v);
    ASSERT_EQ(RValue_Kind(&v), uint32_t(VALUE_OBJECT));
    EXPECT_EQ(v.pObj, AudioBus_GetMain());
    // Handle 0 is the main bus, so 0 must not be taken to mean "no bus". A handle that was never
    // given out, such as 77, answers null.
    EXPECT_EQ(AudioBus_GetMain()->GetHandle(), 0u);
    EXPECT_EQ(AudioBus_FromHandle(0), AudioBus_GetMain());
    EXPECT_EQ(AudioBus_FromHandle(77), nullptr);
}

// --- the collector -----------------------------------------------------------------------

// The collector with its thread off (a whole-heap collection on the main
// thread) and on (an incremental one whose sweep hands the unreachable
// objects to the collector thread).
class CollectorTest : public StructsTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        StructsTest::SetUp();
        if (GetParam()) GC_StartThread();
    }
    void TearDown() override {
        // The thread stops before the script world is taken down, so no delete can still be
        // running on objects of that world. This also runs when the thread was never started.
        GC_StopThread();
        g_GCThreadInUse = false;
        StructsTest::TearDown();
    }
    // One whole collection; with the thread on, wait says whether to wait
    // for the collector thread's deletes too.
    void Collect(bool wait = true) {
        if (!GetParam()) {
            GC_CollectAll();
            return;
        }
        ASSERT_TRUE(GC_ThreadRunning());
        const bool automatic = g_GCAutomatic;
        const int64_t target = g_GCTargetStepTime;
        g_GCAutomatic = true;
        // The large time budget lets a step run to its end, and the last generation is chosen so
        // that older objects are examined too. The loop still repeats until a step reports
        // completion, and its bound keeps a collection that never completes from hanging the test.
        g_GCTargetStepTime = 60000000;  // one step is enough
        g_GCUseNotedGeneration = false;
        g_GCNextGeneration = kGCGenerationCount - 1;
        bool done = false;
        for (int i = 0; i < 100000 && !done; ++i) {
            GC_Collect(-1);
            done = g_GCStepCompleted;
        }
        g_GCAutomatic = automatic;
        g_GCTargetStepTime = target;
        if (wait) GC_WaitForThread();
        EXPECT_TRUE(done);
    }
};

TEST_P(CollectorTest, ALiveBusKeepsItsEffectsAndADroppedOneGivesItsEmittersToTheMainBus) {
    Start();
    AudioBusStruct* bus = Audio_BusCreate();
    const uint32_t handle = bus->GetHandle();
    AudioEffectStruct* eq = Audio_EffectStructCreate(10, nullptr);
    bus->SetEffect(0, eq);
    // Slot numbers are kept because the objects may be gone later: asking the object table about a
    // number never touches a freed object.
    const int32_t eqSlot = eq->slot;
    const int32_t bandSlot = static_cast<EQEffectStruct*>(eq)->bands[4]->slot;
    const int32_t emitter = Audio_EmitterCreate();
    Audio_EmitterSetBus(emitter, bus);
    EXPECT_EQ(Audio_EmitterGetBus(emitter), bus);

    // A live bus keeps its effects, an equaliser its bands.
    AddGlobalObject(bus);
    Collect();
    EXPECT_TRUE(ObjectTable_IsLive(eqSlot));
    EXPECT_TRUE(ObjectTable_IsLive(bandSlot));
    EXPECT_EQ(AudioBus_FromHandle(handle), bus);

    // Dropped: the collection frees it (the collector thread only queues its
    // library handles), the next tick releases its library bus.
    RemoveGlobalObject(bus);
    Collect();
    EXPECT_EQ(Audio_EmitterGetBus(emitter), AudioBus_GetMain());
    // True only with the thread on: then the handles wait in the queue for the tick. With it off,
    // the collection runs on the main thread and queues nothing.
    EXPECT_EQ(AudioStructs_QueuedCount() > 0, GetParam());
    Audio_Tick();
    EXPECT_EQ(AudioStructs_QueuedCount(), 0u);
    EXPECT_EQ(Audio_GetBusGraph()->FindBus(handle), nullptr);
    // The main bus still exists here, so it is not counted in this map.
    EXPECT_EQ(AudioBus_MapSize(), 0u);
    EXPECT_EQ(Audio_EmitterGetBus(emitter), AudioBus_GetMain());
    Audio_EmitterFree(emitter);
}

// Asked right after the frame's collection step, while the collector thread
// may still be deleting the struct: the emitter's bus is the main bus struct
// every time, never the condemned one nor undefined.
TEST_P(CollectorTest, AnEmitterOfACollectedBusAnswersTheMainBusAtOnce) {
    Start();
    const int32_t emitter = Audio_EmitterCreate();
    // With the thread on this is a race, so it is tried many times. The same emitter is used
    // throughout, and each round gives it a new bus that nothing roots.
    for (int trial = 0; trial < 50; ++trial) {
        AudioBusStruct* bus = Audio_BusCreate();
        Audio_EmitterSetBus(emitter, bus);
        ASSERT_EQ(Audio_EmitterGetBus(emitter), bus);
        bus = nullptr;
        Collect(false);
        // The answer is checked at three moments: while the deletes may still be running, after
        // they have finished, and after the tick has released the library bus.
        ASSERT_EQ(Audio_EmitterGetBus(emitter), AudioBus_GetMain()) << "trial " << trial;
        GC_WaitForThread();
        ASSERT_EQ(Audio_EmitterGetBus(emitter), AudioBus_GetMain()) << "trial " << trial;
        Audio_Tick();
        ASSERT_EQ(Audio_EmitterGetBus(emitter), AudioBus_GetMain()) << "trial " << trial;
    }
    EXPECT_EQ(AudioBus_MapSize(), 0u);
    Audio_EmitterFree(emitter);
}

INSTANTIATE_TEST_SUITE_P(ThreadOffAndOn, CollectorTest, testing::Bool());

// Plays both halves of a threaded collection by hand on the test's own thread, so each state
// between them can be examined without a race.
TEST_F(StructsTest, FreedOnTheCollectorThreadItQueuesItsHandlesForTheNextTick) {
    Start();
    AudioBusStruct* bus = Audio_BusCreate();
    const uint32_t handle = bus->GetHandle();
    AudioEffectStruct* gain = Audio_EffectStructCreate(2, nullptr);
    bus->SetEffect(0, gain);
    // Both handles are copied as numbers while the structs are alive; after ThreadFree only the
    // numbers are used.
    const uint32_t instance = gain->GetInstances()[0];
    const size_t effects = Audio_GetBusGraph()->EffectCount();

    const int32_t emitter = Audio_EmitterCreate();
    Audio_EmitterSetBus(emitter, bus);

    // What the sweep does with an unreachable struct on the main thread:
    // from then on the struct is never handed out.
    GC_PreFree(bus);
    ObjectTable_Remove(bus);
    EXPECT_EQ(Audio_EmitterGetBus(emitter), AudioBus_GetMain());
    EXPECT_EQ(AudioBus_MapSize(), 0u);
    // Then the collector thread's part.
    bus->ThreadFree(false, nullptr);
    ObjectTable_Remove(gain);
    gain->ThreadFree(false, nullptr);
    // One entry for the bus and one for the effect. The library objects stay until the tick
    // empties the queue.
    EXPECT_EQ(AudioStructs_QueuedCount(), 2u);
    EXPECT_NE(Audio_GetBusGraph()->FindBus(handle), nullptr) << "no library call off the main thread";
    EXPECT_NE(Audio_GetBusGraph()->FindEffect(instance), nullptr);
    // The map is already empty, yet the handle does not answer null as an unknown one does: while
    // its library bus exists, the main bus stands in for it.
    EXPECT_EQ(AudioBus_FromHandle(handle), AudioBus_GetMain()) << "a freed struct is never handed out";

    Audio_Tick();
    EXPECT_EQ(AudioStructs_QueuedCount(), 0u);
    EXPECT_EQ(Audio_GetBusGraph()->FindBus(handle), nullptr);
    EXPECT_EQ(AudioBus_MapSize(), 0u);
    EXPECT_EQ(Audio_GetBusGraph()->FindEffect(instance), nullptr);
    // The count was taken with the gain instance in place, so releasing that single instance
    // lowers it by exactly one.
    EXPECT_EQ(Audio_GetBusGraph()->EffectCount(), effects - 1);
    EXPECT_EQ(Audio_EmitterGetBus(emitter), AudioBus_GetMain());
    Audio_EmitterFree(emitter);
}

}  // namespace
