// The particle builtins: registration rows, reference readers and their
// messages, the quiet forms, layer arguments and the emitter numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Function/Function.h"
#include "runner/Function/Random.h"
#include "runner/Particle/Function_Particle.h"
#include "runner/Particle/Particle.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "tests/support/BuiltinCalls.h"
#include "tests/support/Values.h"

namespace {

// Calls the builtins by name through the function table, as a script would, and checks their
// results and messages. SetUp registers the particle rows into an empty table and lends room_ and
// debug_ to the globals; TearDown clears the held values, particles and layers before handing the
// globals back. System, Type and Number are short forms of Call for the values the tests need
// most.
class ParticleBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        Function_FreeTable();
        Builtins_RegisterParticle();
        saved_ = g_ErrorsSuppressed;
        g_ErrorsSuppressed = 1;
        savedRoom_ = g_RunRoom;
        g_RunRoom = &room_;
        savedDebug_ = g_DebugConsole;
        g_DebugConsole = &debug_;
        Particle_ClearAll();
        Random_SeedShifted(77);
    }
    void TearDown() override {
        calls_.Clear();
        Particle_ClearAll();
        CLayerManager::FreeRoomLayers(&room_);
        g_RunRoom = savedRoom_;
        g_DebugConsole = savedDebug_;
        g_ErrorsSuppressed = saved_;
        Function_FreeTable();
    }
    const RValue& Call(const char* name, std::vector<RValue> args) { return calls_.Call(name, std::move(args)); }
    // Reads the numeric field without checking the value's kind, so it suits builtins that return
    // a number and not those that return a reference.
    double Number(const char* name, std::vector<RValue> args) { return Call(name, std::move(args)).val; }
    RValue System() { return Call("part_system_create", {}); }
    RValue Type() { return Call("part_type_create", {}); }

    BuiltinCalls calls_;
    CRoom room_;
    CRoom* savedRoom_ = nullptr;
    tagIConsole* savedDebug_ = nullptr;
    TErrStreamConsole debug_;
    uint8_t saved_ = 0;
};

TEST_F(ParticleBuiltins, RowsComeInOrderWithTheirCountsAndColourTwins) {
    // A count of -1 marks a builtin that takes a varying number of arguments: part_system_create
    // is called here with none and elsewhere with an asset.
    struct Row {
        const char* name;
        int32_t count;
    } rows[] = {
        {"part_type_create", 0},         {"part_type_sprite", 5},         {"part_type_orientation", 6},
        {"part_type_color_rgb", 7},      {"part_type_colour_rgb", 7},     {"part_type_colour3", 4},
        {"part_type_blend", 2},          {"particle_add", 1},             {"particle_delete", 1},
        {"particle_exists", 1},          {"particle_get_info", 1},        {"part_system_create", -1},
        {"part_system_create_layer", -1}, {"part_system_global_space", 2}, {"part_system_get_info", 1},
        {"part_particles_create_color", 6}, {"part_particles_create_colour", 6}, {"part_particles_burst", 4},
        {"part_emitter_region", 8},      {"part_emitter_relative", 3},    {"effect_create_below", 5},
        {"effect_create_above", 5},      {"effect_create_layer", 6},      {"effect_create_depth", 6},
        {"effect_clear", 0},
    };
    // Indices must rise strictly from row to row, but gaps are fine, because the list above is a
    // selection of the registered builtins.
    int32_t previous = -1;
    for (const Row& r : rows) {
        int32_t index = -1;
        ASSERT_TRUE(Function_Find(r.name, &index)) << r.name;
        const char* name = nullptr;
        BuiltinScriptFn fn = nullptr;
        int32_t count = 0;
        Function_GetInfo(index, &name, &fn, &count);
        EXPECT_EQ(count, r.count) << r.name;
        EXPECT_GT(index, previous) << r.name << " in order";
        previous = index;
    }
    int32_t a = -1, b = -1;
    ASSERT_TRUE(Function_Find("part_system_color", &a));
    ASSERT_TRUE(Function_Find("part_system_colour", &b));
    BuiltinScriptFn fa = nullptr, fb = nullptr;
    const char* n = nullptr;
    int32_t c = 0;
    Function_GetInfo(a, &n, &fa, &c);
    Function_GetInfo(b, &n, &fb, &c);
    // Both spellings must lead to the same function pointer, so the two names cannot drift apart
    // in behaviour.
    EXPECT_EQ(fa, fb);
}

TEST_F(ParticleBuiltins, ReferencesAreCheckedAndTheQuietFormsSayNothing) {
    const RValue s = System();
    ASSERT_EQ(RValue_Kind(&s), uint32_t(VALUE_REF));
    EXPECT_EQ(RValue_RefType(&s), kRefTypeParticleSystem);
    const RValue t = Type();
    EXPECT_EQ(RValue_RefType(&t), kRefTypeParticleType);
    {
        // Collected in a scope of its own, so this error does not count towards the zero expected
        // at the end of the test.
        Errors errors;
        Call("part_system_position", {Ref(kRefTypeParticleSystem, 42), Num(1), Num(2)});
        EXPECT_EQ(errors.Count(), 1);
        EXPECT_NE(errors.Last().find("argument 1 invalid reference to (particle_system_instance) - requested 42"),
                  std::string::npos)
            << errors.Last();
    }
    {
        Errors errors;
        // The system has no emitters yet, so index 3 is refused with a maximum of 0.
        Call("part_emitter_clear", {s, Num(3)});
        EXPECT_NE(errors.Last().find("requested 3 max is 0"), std::string::npos) << errors.Last();
    }
    // Covers the calls from here to the end. The exists and destroy builtins get bad references
    // and must answer 0 or do nothing, without reporting an error.
    Errors errors;
    EXPECT_EQ(Number("part_emitter_exists", {Ref(kRefTypeParticleSystem, 9), Num(0)}), 0);
    EXPECT_EQ(Number("part_type_exists", {Num(-1)}), 0);
    EXPECT_EQ(Number("part_type_exists", {t}), 1);
    EXPECT_EQ(Number("part_system_exists", {Num(77)}), 0);
    Call("part_system_destroy", {Num(77)});
    EXPECT_EQ(errors.Count(), 0);
}

TEST_F(ParticleBuiltins, EmitterNumbersAreTruncatedAndUnitsChecked) {
    const RValue s = System();
    const RValue e = Call("part_emitter_create", {s});
    EXPECT_EQ(RValue_RefType(&e), kRefTypeParticleEmitter);
    const RValue t = Type();
    // The count is cut to a whole number: 2.9 gives 2 particles, not 3.
    Call("part_emitter_burst", {s, e, t, Num(2.9)});
    EXPECT_EQ(Number("part_particles_count", {s}), 2);
    Call("part_particles_clear", {s});
    // A negative number is a chance, here one in three per call. That makes about 1000 particles
    // from 3000 calls, with a standard deviation near 26, so the tolerance of 90 is about three
    // and a half deviations. No update runs in between, so none of them die.
    for (int i = 0; i < 3000; ++i) Call("part_emitter_burst", {s, e, t, Num(-3)});
    EXPECT_NEAR(Number("part_particles_count", {s}), 1000, 90);

    Errors errors;
    // The last argument must be a time source unit and 2 is not accepted as one. The message
    // counts arguments from 1, hence argument 5.
    Call("part_emitter_delay", {s, e, Num(1), Num(2), Num(2)});
    EXPECT_NE(errors.Last().find("invalid argument 5 expecting a time source unit"), std::string::npos)
        << errors.Last();
}

TEST_F(ParticleBuiltins, LayersByNameOrIdAndPersistence) {
    // The layer is called "Effects" but looked up as "effects", so layer names match without
    // regard to case.
    CLayer* named = CLayerManager::AddLayer(&room_, 10, "Effects", kLayerKindRoom);
    const RValue s = Call("part_system_create_layer", {Str("effects")});
    ASSERT_EQ(RValue_Kind(&s), uint32_t(VALUE_REF));
    EXPECT_EQ(Number("part_system_get_layer", {s}), named->id);
    // Without further arguments, a system made on a layer ends with the room, while one from
    // part_system_create persists.
    EXPECT_TRUE(ParticleSystem_Get(RValue_RefIndex(&s))->destroyAtRoomEnd);
    const RValue kept = System();
    EXPECT_FALSE(ParticleSystem_Get(RValue_RefIndex(&kept))->destroyAtRoomEnd);
    {
        Errors errors;
        Call("part_system_layer", {s, Str("nowhere")});
        EXPECT_NE(errors.Last().find("invalid argument 2 layer name (nowhere) does not exist"), std::string::npos)
            << errors.Last();
        EXPECT_EQ(Number("part_system_get_layer", {s}), named->id) << "left where it was";
    }
    Errors errors;
    // A number is taken as a layer id and a string as a name, so this failure has a message of its
    // own.
    Call("part_system_layer", {s, Num(123456)});
    EXPECT_NE(errors.Last().find("layer ID (123456) does not exist"), std::string::npos) << errors.Last();

    // After two refused moves the system must still accept particles.
    Call("part_particles_create", {s, Num(0), Num(0), Type(), Num(10)});
    EXPECT_EQ(Number("part_particles_count", {s}), 10);
}

}  // namespace
