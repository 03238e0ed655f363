// Particle-system assets: the PSEM and PSYS readers on files from the
// writer (and on hostile ones), systems made and burst from assets, and the
// asset builtins (particle_add with its errors, particle_get_info).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Function/Function.h"
#include "runner/Function/Random.h"
#include "runner/Particle/Function_Particle.h"
#include "runner/Particle/Particle.h"
#include "runner/Particle/ParticleAsset.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Run/Asset.h"
#include "tests/support/BuiltinCalls.h"
#include "tests/support/Values.h"
#include "tools/datafile/DataFileWriter.h"

namespace {

using datafile::ParticleEmitterAssetRecord;
using datafile::ParticleSystemAssetRecord;

// Fills in just a name, mode, count and a 10 x 10 region, leaving the other fields at the record's
// defaults. Tests lean on these values: a burst at x 100 must land within 95 to 105, half the
// width to either side. In the tests below mode 1 emits its number in one burst, while the default
// mode 0 is used for the emitter that is not expected to burst.
ParticleEmitterAssetRecord Emitter(const char* name, int32_t mode = 0, float number = 1) {
    ParticleEmitterAssetRecord e;
    e.name = std::string(name);
    e.mode = mode;
    e.number = number;
    e.width = e.height = 10;
    return e;
}

// Runs the asset readers and builtins against globals that the fixture borrows. SetUp saves the
// running room, both consoles and the error flag and puts its own in their place; TearDown puts
// them back. Load writes the two chunks to an image and LoadImage reads them from there, while
// Call goes through the registered function table. Error text ends up in error_ or debug_, where
// the tests search it.
class ParticleAssets : public ::testing::Test {
protected:
    void SetUp() override {
        // The function table is emptied first, so the rows found by name are the ones the particle
        // registration has just added.
        Function_FreeTable();
        Builtins_RegisterParticle();
        saved_ = g_ErrorsSuppressed;
        g_ErrorsSuppressed = 1;
        savedRoom_ = g_RunRoom;
        g_RunRoom = &room_;
        savedDebug_ = g_DebugConsole;
        savedError_ = g_ErrorConsole;
        g_DebugConsole = &debug_;
        g_ErrorConsole = &error_;
        Particle_ClearAll();
        // A fixed seed repeats the same random draws on every run. The test that wants lives of
        // exactly 10 and 19 among 200 particles depends on that.
        Random_SeedShifted(91);
    }
    void TearDown() override {
        // Values held from builtin calls go before the assets, systems and layers they may refer
        // to. The room's layers are freed while room_ is still the running room.
        calls_.Clear();
        ParticleSystemAsset_FreeAll();
        Particle_ClearAll();
        CLayerManager::FreeRoomLayers(&room_);
        // room_ and the two consoles are members and die with the fixture, so the globals must
        // stop pointing at them before that.
        g_RunRoom = savedRoom_;
        g_DebugConsole = savedDebug_;
        g_ErrorConsole = savedError_;
        g_ErrorsSuppressed = saved_;
        Function_FreeTable();
    }

    // Writes the two chunks and reads them back as the loader does.
    bool Load(const std::vector<std::optional<ParticleEmitterAssetRecord>>& emitters,
              const std::vector<std::optional<ParticleSystemAssetRecord>>& systems) {
        datafile::DataFileWriter w;
        w.AddParticleEmitters(emitters);
        w.AddParticleSystems(systems);
        w.AddStrings();
        datafile::FileLayout layout;
        // The image is stored in a member, so the bytes stay in place for the rest of the test
        // after the readers have been given pointers into them.
        image_ = w.Finish(&layout);
        return LoadImage(layout);
    }
    // PSEM has to come first, because the emitter indices of a PSYS record are checked against the
    // table that PSEM fills. The && also keeps PSYS from being read after a failed PSEM. Both
    // readers get the chunk body and the whole file, since records and names are found by file
    // offset. The layout must hold both chunks, as the results of Find are used unchecked.
    bool LoadImage(const datafile::FileLayout& layout) {
        const datafile::ChunkLayout* psem = layout.Find(datafile::TAG_PSEM);
        const datafile::ChunkLayout* psys = layout.Find(datafile::TAG_PSYS);
        return PSEM_Load(image_.data() + psem->bodyOffset, psem->bodySize, image_.data(), image_.size()) &&
               PSYS_Load(image_.data() + psys->bodyOffset, psys->bodySize, image_.data(), image_.size());
    }

    const RValue& Call(const char* name, std::vector<RValue> args) { return calls_.Call(name, std::move(args)); }
    // Gives null for a value that is not a struct, so a lookup on the wrong kind of result does
    // not reach into pObj. Callers that dereference the result straight away rely on the key being
    // there.
    static RValue* Member(const RValue& s, const char* key) {
        return RValue_Kind(&s) == VALUE_OBJECT ? s.pObj->FindVariable(key) : nullptr;
    }
    // The "name" of each entry of the info struct's "emitters".
    static std::vector<std::string> EmitterNames(const RValue& info) {
        // A missing or non-array list gives an empty vector, and an entry without a string name
        // gives "?". The result therefore has one name per entry, and a malformed struct shows up
        // as a failed comparison instead of a crash.
        std::vector<std::string> names;
        RValue* list = Member(info, "emitters");
        if (list == nullptr || RValue_Kind(list) != VALUE_ARRAY) return names;
        for (int32_t i = 0; i < list->pRefArray->length; ++i) {
            RValue* name = Member(list->pRefArray->items[i], "name");
            names.push_back(name != nullptr && RValue_StringText(name) ? RValue_StringText(name) : "?");
        }
        return names;
    }

    std::vector<uint8_t> image_;
    BuiltinCalls calls_;
    CRoom room_;
    // These three pointers hold what the globals pointed at before SetUp, for TearDown to put
    // back.
    CRoom* savedRoom_ = nullptr;
    tagIConsole* savedDebug_ = nullptr;
    tagIConsole* savedError_ = nullptr;
    // The readers' messages are looked for in error_; the burst with a missing asset reports to
    // debug_ instead.
    TErrStreamConsole debug_, error_;
    uint8_t saved_ = 0;
};

TEST_F(ParticleAssets, PsemRecordsBecomeTypesAndEmitterAssets) {
    ParticleEmitterAssetRecord e = Emitter("spark", 1, 4);
    e.x = 100;
    e.y = 50;
    e.width = 20;
    e.height = 10;
    e.colour1 = 0x80FF0000u;  // blue, alpha 128
    e.lifeMin = 10.9f;
    e.lifeMax = 20.2f;
    e.frame = 2.7f;
    e.additive = true;
    // The empty first entry shows that indices are positions in the file's list: "spark" must land
    // at index 1, not move down to 0.
    ASSERT_TRUE(Load({std::nullopt, e}, {})) << error_.Text();
    ASSERT_EQ(g_ParticleEmitterAssets.size(), 2u);
    EXPECT_EQ(g_ParticleEmitterAssets[0], nullptr) << "an empty entry keeps its index";
    const ParticleEmitterRecord* r = g_ParticleEmitterAssets[1];
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, "spark");
    EXPECT_EQ(r->mode, 1);
    // The record gives a centre and a size, the loaded emitter gives edges: x 100 with width 20
    // becomes 90 to 110, and y 50 with height 10 becomes 45 to 55.
    EXPECT_FLOAT_EQ(r->xmin, 90);
    EXPECT_FLOAT_EQ(r->xmax, 110);
    EXPECT_FLOAT_EQ(r->ymin, 45);
    EXPECT_FLOAT_EQ(r->ymax, 55);
    const ParticleTypeRecord* t = ParticleType_Get(r->type);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->color_mode, 2);
    EXPECT_EQ(t->color1, 0x80FF0000u) << "the top byte is carried along";
    // The top byte of the colour is the alpha: 0x80 is 128, so alpha1 is 128 / 255, about 0.502.
    // The test leaves the second colour at its default, which must come out fully opaque.
    EXPECT_FLOAT_EQ(t->alpha1, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(t->alpha2, 1.0f);
    // Fractions are cut off, not rounded: 10.9 becomes 10, 20.2 becomes 20 and frame 2.7 becomes
    // 2. Rounding would give 11 and 3 for the first and last.
    EXPECT_EQ(t->life_min, 10);
    EXPECT_EQ(t->life_max, 20);
    EXPECT_EQ(t->frame, 2);
    EXPECT_TRUE(t->additive);
}

// Starts from one well-formed file and overwrites a single 32-bit word per case, so each failure
// has one cause. A reader that fails must name the entry and leave its own table empty.
TEST_F(ParticleAssets, HostileChunksFailNamingTheEntryAndAddNothing) {
    datafile::DataFileWriter w;
    w.AddParticleEmitters({Emitter("a"), Emitter("b")});
    ParticleSystemAssetRecord s;
    s.name = std::string("sys");
    s.emitters = {0, 1};
    w.AddParticleSystems({s});
    w.AddStrings();
    datafile::FileLayout layout;
    const std::vector<uint8_t> good = w.Finish(&layout);
    const datafile::ChunkLayout& psem = *layout.Find(datafile::TAG_PSEM);
    const datafile::ChunkLayout& psys = *layout.Find(datafile::TAG_PSYS);
    // Copies the four bytes with memcpy, so the offset need not be aligned for a uint32_t.
    auto put = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    // The offset counts from the start of the file. In PSEM the entry count is at body + 4 and the
    // record offsets follow from body + 8, so body + 12 belongs to emitter 1. In a PSYS record the
    // emitter count is at + 20 and the indices start at + 24, so writing 2 at + 28 makes emitter 1
    // name entry 2 in a table of 2. An offset of size - 100 starts inside the file but leaves too
    // little room for the record.
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        const char* message;
    } cases[] = {
        {"PSEM count past the chunk", psem.bodyOffset + 4, 0x40000000u, "PSEM: 1073741824 entries do not fit"},
        {"PSEM record past the file", psem.bodyOffset + 12, uint32_t(good.size() - 100), "PSEM: emitter 1: its record"},
        {"PSEM name past the file", psem.records[0], uint32_t(good.size() + 5), "PSEM: emitter 0: its name"},
        {"PSYS emitter count negative", psys.records[0] + 20, 0xFFFFFFFFu, "PSYS: system 0: its -1 emitters"},
        {"PSYS emitter count past the file", psys.records[0] + 20, 0x10000u, "PSYS: system 0: its 65536 emitters"},
        {"PSYS emitter index past the table", psys.records[0] + 28, 2, "PSYS: system 0: emitter 1 names entry 2 of 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        image_ = good;
        put(image_, c.at, c.value);
        // Taken before loading, because PSEM creates a particle type for its emitters. The count
        // must be back at this number once the case is over.
        const int32_t typesBefore = ParticleType_CountLive(nullptr, nullptr);
        const bool psemOk =
            PSEM_Load(image_.data() + psem.bodyOffset, psem.bodySize, image_.data(), image_.size());
        // The case does not say which reader should fail. If PSEM accepts the image, the damage
        // lies in PSYS, which must then refuse it; its own table stays empty while the emitters
        // from PSEM remain until they are freed below.
        if (psemOk) {
            EXPECT_FALSE(PSYS_Load(image_.data() + psys.bodyOffset, psys.bodySize, image_.data(), image_.size()));
            EXPECT_TRUE(g_ParticleSystemAssets.empty());
        } else {
            // In the case with a bad record for emitter 1, emitter 0 is well formed. Whatever was
            // made for it has to be undone when the next entry fails.
            EXPECT_TRUE(g_ParticleEmitterAssets.empty());
            EXPECT_EQ(ParticleType_CountLive(nullptr, nullptr), typesBefore) << "no half table of types";
        }
        // The loop does not clear error_ between cases, so the message is searched for within the
        // text and not compared as a whole.
        EXPECT_NE(std::string(error_.Text()).find(c.message), std::string::npos) << error_.Text();
        // Frees the emitters and their types along with the systems, as the type count after it
        // shows, so the next case starts from empty tables.
        ParticleSystemAsset_FreeAll();
        EXPECT_EQ(ParticleType_CountLive(nullptr, nullptr), typesBefore);
    }
    // The unpatched file must still load after the failures. This shows that the overwritten words
    // caused them, and that no case left state behind that blocks a later load.
    image_ = good;
    EXPECT_TRUE(LoadImage(layout)) << error_.Text();
}

// Follows one asset with three emitters through creation, updates, both info builtins and the
// asset name table. A is a burst of 3, B uses the default mode, and C is a burst of 5 with a
// delay, so the counts tell the slots apart.
TEST_F(ParticleAssets, SystemsFromAnAssetTakeItsEmittersInReverse) {
    ParticleEmitterAssetRecord a = Emitter("A", 1, 3), b = Emitter("B"), c = Emitter("C", 1, 5);
    c.delayMin = c.delayMax = 30;  // burst mode, 30 frames late
    ParticleSystemAssetRecord s;
    s.name = std::string("ps_three");
    s.xorigin = 7;
    s.newToOld = 1;
    s.emitters = {0, 1, 2};
    ASSERT_TRUE(Load({a, b, c}, {s})) << error_.Text();

    // Held as a copy and not as a reference, because the value is passed on to a later call.
    const RValue sys = Call("part_system_create", {Ref(kRefTypeParticleSystemAsset, 0)});
    ASSERT_EQ(RValue_RefType(&sys), kRefTypeParticleSystem);
    ParticleSystemRecord* r = ParticleSystem_Get(RValue_RefIndex(&sys));
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->slotCount, 3);
    // The asset lists A, B, C, and the slots are filled from the last emitter to the first: slot 0
    // is C and slot 2 is A.
    EXPECT_STREQ(r->slots[0]->name, "C");
    EXPECT_STREQ(r->slots[2]->name, "A");
    // The file stores newToOld and the system stores the opposite, so 1 in the record becomes
    // false here.
    EXPECT_FALSE(r->oldToNew);
    EXPECT_FLOAT_EQ(r->xorigin, 7);
    EXPECT_FALSE(r->destroyAtRoomEnd) << "part_system_create makes a persistent system";
    // Checked before the first update: A's three particles come from creating the system, while C
    // in slot 0 is still waiting.
    EXPECT_EQ(r->slots[2]->count, 3) << "a burst emitter without delay emits at once";
    EXPECT_EQ(r->slots[0]->count, 0);
    for (int i = 0; i < 30; ++i) ParticleSystem_Update(r->id);
    EXPECT_EQ(ParticleSystem_Get(r->id)->slots[0]->count, 5) << "the 30-frame delay has run out";

    const RValue& assetInfo = Call("particle_get_info", {Ref(kRefTypeParticleSystemAsset, 0)});
    // The asset's info lists its emitters in the same reversed order as the slots of a system made
    // from it, so the two lists can be compared index by index.
    EXPECT_EQ(EmitterNames(assetInfo), (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_STREQ(RValue_StringText(Member(assetInfo, "name")), "ps_three");
    EXPECT_EQ(Member(assetInfo, "oldtonew")->val, 0);
    const RValue& systemInfo = Call("particle_get_info", {sys});
    EXPECT_EQ(EmitterNames(systemInfo), (std::vector<std::string>{"C", "B", "A"}));
    RValue* list = Member(systemInfo, "emitters");
    ASSERT_NE(list, nullptr);
    for (int32_t i = 0; i < 3; ++i) {
        // For a live system "ind" is an emitter reference whose index is the slot number, matching
        // the entry's place in the list.
        RValue* ind = Member(list->pRefArray->items[i], "ind");
        EXPECT_EQ(RValue_RefType(ind), kRefTypeParticleEmitter);
        EXPECT_EQ(RValue_RefIndex(ind), i);
    }

    // Starts at a value the lookup should not give, so the 11 below must have been written by
    // Asset_GetIndex.
    int32_t kind = -1;
    EXPECT_EQ(Asset_GetIndex("ps_three", &kind), 0) << "the asset table names kind 11";
    EXPECT_EQ(kind, 11);
    EXPECT_STREQ(Asset_GetName(0, 11), "ps_three");

    Errors errors;
    // One system was loaded, so index 4 is past the table. The call reports an error and still
    // returns a value, whose index is -1.
    const RValue& missing = Call("part_system_create", {Ref(kRefTypeParticleSystemAsset, 4)});
    EXPECT_EQ(RValue_RefIndex(&missing), -1);
    EXPECT_NE(errors.Last().find("particle system resource 4 does not exist"), std::string::npos)
        << errors.Last();
}

// Bursts an asset into a system that already has one slot, made free beforehand. The burst must
// reuse that slot and add one more, not append two.
TEST_F(ParticleAssets, BurstOfAnAssetFillsEnabledSlotsAndTakesFreeOnesIntoUse) {
    ParticleEmitterAssetRecord a = Emitter("A", 1, 2), b = Emitter("B", 1, 3);
    ParticleSystemAssetRecord s;
    s.emitters = {0, 1};
    ASSERT_TRUE(Load({a, b}, {s})) << error_.Text();
    const RValue sys = Call("part_system_create", {});
    const int32_t id = RValue_RefIndex(&sys);
    // Creating and then destroying an emitter leaves slot 0 in place but unused. The update that
    // follows settles its state before the burst.
    const RValue e = Call("part_emitter_create", {sys});
    Call("part_emitter_destroy", {sys, e});
    ParticleSystem_Update(id);  // the destroyed slot has no particles left: it is free
    ASSERT_EQ(ParticleEmitter_LiveCount(), 0);
    ASSERT_FALSE(ParticleSystem_Get(id)->slots[0]->destroyedWithParticles);
    Call("part_particles_burst", {sys, Num(100), Num(0), Ref(kRefTypeParticleSystemAsset, 0)});
    ParticleSystemRecord* r = ParticleSystem_Get(id);
    ASSERT_EQ(r->slotCount, 2) << "one enabled slot and one made";
    // The emitters are taken from the end: B with 3 goes to slot 0 and A with 2 to slot 1.
    EXPECT_EQ(r->slots[0]->count, 3) << "the asset's last emitter goes to the first slot";
    EXPECT_EQ(r->slots[1]->count, 2);
    for (int32_t k = 0; k < 2; ++k) {
        // The burst position is added to the emitter's own region: x 100 with a width of 10 gives
        // 95 to 105.
        const ParticleRecord* p = r->slots[k]->particles[0];
        EXPECT_GE(p->x, 95);
        EXPECT_LE(p->x, 105);
    }
    EXPECT_TRUE(r->slots[0]->inUse) << "the free slot is taken into use";
    // 101 updates outlast the default life of these particles. If slot 0 were not marked as in
    // use, its particles could stay behind and keep the count above zero.
    for (int i = 0; i < 101; ++i) ParticleSystem_Update(id);
    EXPECT_EQ(ParticleSystem_ParticleCount(id), 0) << "so its particles age and die";

    // A missing asset makes this builtin write to the debug console, so the test reads debug_ and
    // not an Errors collector.
    Call("part_particles_burst", {sys, Num(0), Num(0), Ref(kRefTypeParticleSystemAsset, 3)});
    EXPECT_NE(std::string(debug_.Text()).find("part_particles_burst :: particle system asset does not exist!"), std::string::npos);
}

// Builds the nested struct that particle_add expects, reads it back through particle_get_info,
// then makes a system from it to check that the numbers reach real particles.
TEST_F(ParticleAssets, ParticleAddBuildsAnAssetThatRoundTripsThroughItsInfo) {
    RValue type = Struct();
    type.pObj->AddReal("life_min", 10, 0);
    type.pObj->AddReal("life_max", 20, 0);
    type.pObj->AddReal("shape", -1, 0);
    RValue emitter = Struct();
    emitter.pObj->AddString("name", "em", 0);
    emitter.pObj->AddReal("mode", 1, 0);
    emitter.pObj->AddReal("number", 200, 0);
    emitter.pObj->Add("parttype", &type, 0);
    RValue list{};
    RValue_NewArrayLiteral(&list, nullptr, 1, &emitter);
    RValue top = Struct();
    top.pObj->AddBool("oldtonew", false, 0);
    top.pObj->AddReal("xorigin", 3.9, 0);
    top.pObj->Add("emitters", &list, 0);
    // Drops the local holds on the inner values. The containers they were added to have holds of
    // their own, so the nested data stays reachable through top.
    RValue_FreeIfCounted(&type);
    RValue_FreeIfCounted(&emitter);
    RValue_FreeIfCounted(&list);

    const RValue asset = Call("particle_add", {top});
    ASSERT_EQ(RValue_RefType(&asset), kRefTypeParticleSystemAsset);
    EXPECT_EQ(Call("particle_exists", {asset}).val, 1);
    const RValue& info = Call("particle_get_info", {asset});
    EXPECT_EQ(Member(info, "oldtonew")->val, 0);
    // The origin is cut to a whole number: 3.9 comes back as 3.
    EXPECT_EQ(Member(info, "xorigin")->val, 3);
    RValue* parttype = Member(Member(info, "emitters")->pRefArray->items[0], "parttype");
    ASSERT_EQ(RValue_Kind(parttype), uint32_t(VALUE_OBJECT));
    EXPECT_EQ(Member(*parttype, "life_min")->val, 10);
    EXPECT_EQ(Member(*parttype, "life_max")->val, 20);

    const RValue sys = Call("part_system_create", {asset});
    ParticleSystemRecord* r = ParticleSystem_Get(RValue_RefIndex(&sys));
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->oldToNew);
    // An ASSERT, because the loop below reads 200 particles by index and must not run with fewer.
    ASSERT_EQ(r->slots[0]->count, 200);
    // Both start outside the expected range, so the first particle replaces them.
    int32_t shortest = 1000, longest = 0;
    for (int32_t i = 0; i < 200; ++i) {
        shortest = std::min(shortest, r->slots[0]->particles[i]->life);
        longest = std::max(longest, r->slots[0]->particles[i]->life);
    }
    // The lower bound can be drawn and the upper one cannot: 10 and 20 give lives of 10 to 19.
    // With 200 draws over ten values, both ends are practically certain to turn up.
    EXPECT_EQ(shortest, 10);
    EXPECT_EQ(longest, 19);

    // A system emitter never given a number has no type in its info.
    const RValue plain = Call("part_system_create", {});
    // The emitter is created but has not been given a type by a burst or stream, so its "parttype"
    // has nothing to describe and must be undefined.
    Call("part_emitter_create", {plain});
    const RValue& plainInfo = Call("part_system_get_info", {plain});
    RValue* none = Member(Member(plainInfo, "emitters")->pRefArray->items[0], "parttype");
    EXPECT_EQ(RValue_Kind(none), uint32_t(VALUE_UNDEFINED));

    // Deleting the asset ends its existence for particle_exists, but the system made from it is
    // independent and must survive.
    Call("particle_delete", {asset});
    EXPECT_EQ(Call("particle_exists", {asset}).val, 0);
    EXPECT_TRUE(ParticleSystem_Exists(r->id)) << "its systems keep running";
    EXPECT_EQ(Call("particle_exists", {Num(-1)}).val, 0);
}

// Passes one bad key at a time. A refused asset must report a single error with the full path of
// the key, and release whatever types and emitters were built before it.
TEST_F(ParticleAssets, ParticleAddRefusesBadKeysAndLeavesOneEmptySlot) {
    struct Case {
        const char* what;
        // A function and not a ready value, so the struct is built when its case runs and is
        // handed to a single call.
        std::function<RValue()> make;
        const char* message;
    };
    // Puts one key at the depth to be tested: emitters[0].key, or emitters[0].parttype.key when
    // inType is set. It takes over the value passed in and frees its own hold once the container
    // has one, so callers must not free it as well.
    auto withEmitter = [](const char* key, RValue value, bool inType) {
        RValue emitter = Struct();
        if (inType) {
            RValue type = Struct();
            type.pObj->Add(key, &value, 0);
            emitter.pObj->Add("parttype", &type, 0);
            RValue_FreeIfCounted(&type);
        } else {
            emitter.pObj->Add(key, &value, 0);
        }
        RValue_FreeIfCounted(&value);
        RValue list{};
        RValue_NewArrayLiteral(&list, nullptr, 1, &emitter);
        RValue_FreeIfCounted(&emitter);
        RValue top = Struct();
        top.pObj->Add("emitters", &list, 0);
        RValue_FreeIfCounted(&list);
        return top;
    };
    // Does the same for a key of the outermost struct, and takes over the value too.
    auto topKey = [](const char* key, RValue value) {
        RValue top = Struct();
        top.pObj->Add(key, &value, 0);
        RValue_FreeIfCounted(&value);
        return top;
    };
    // The refusals cover both kind and value. An int64 4 is refused where a plain number is
    // needed, although it is whole; mode 2 and shape 14 have the right kind but lie outside their
    // sets.
    const Case cases[] = {
        {"xorigin as int64", [&] { return topKey("xorigin", Int64(4)); },
         "xorigin invalid type (int64) needs to be a number"},
        {"emitters not an array", [&] { return topKey("emitters", Num(1)); },
         "emitters invalid type (number) needs to be an array"},
        {"mode out of its set", [&] { return withEmitter("mode", Num(2), false); },
         "emitters[0].mode invalid value (2) needs to be a valid particle emitter mode constant"},
        {"relative as a string", [&] { return withEmitter("relative", Str("yes"), false); },
         "emitters[0].relative invalid type (string) needs to be a bool"},
        {"parttype another ref", [&] { return withEmitter("parttype", Ref(kRefTypeParticleSystem, 0), false); },
         "emitters[0].parttype invalid type (ref) needs to be a particle type ref"},
        {"type shape 14", [&] { return withEmitter("shape", Num(14), true); },
         "emitters[0].parttype.shape invalid value (14) needs to be a valid particle shape constant"},
        {"type sprite a number", [&] { return withEmitter("sprite", Num(0), true); },
         "emitters[0].parttype.sprite invalid type (number) needs to be a sprite ref"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sizes are measured per case because a refusal leaves a null slot behind, so the asset
        // table is one longer when the next case begins.
        const size_t assetsBefore = g_ParticleSystemAssets.size();
        const int32_t typesBefore = ParticleType_CountLive(nullptr, nullptr);
        const size_t emittersBefore = g_ParticleEmitterAssets.size();
        // Declared inside the loop so that the count of 1 covers this case alone.
        Errors errors;
        Call("particle_add", {c.make()});
        EXPECT_EQ(errors.Count(), 1);
        EXPECT_NE(errors.Last().find(c.message), std::string::npos) << errors.Last();
        ASSERT_EQ(g_ParticleSystemAssets.size(), assetsBefore + 1);
        EXPECT_EQ(g_ParticleSystemAssets.back(), nullptr) << "one empty slot is all that is left";
        EXPECT_EQ(ParticleType_CountLive(nullptr, nullptr), typesBefore);
        // The emitter table may have grown before the refusal. New entries may stay, but they must
        // be null.
        for (size_t i = emittersBefore; i < g_ParticleEmitterAssets.size(); ++i)
            EXPECT_EQ(g_ParticleEmitterAssets[i], nullptr);
    }
    Errors errors;
    // Here the argument itself is of the wrong kind, so the message names the argument and not a
    // key path.
    Call("particle_add", {Num(1)});
    EXPECT_NE(errors.Last().find("argument 0 invalid type (number) needs to be a struct"),
              std::string::npos)
        << errors.Last();
}

}  // namespace
