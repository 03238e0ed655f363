// The built-in effects: the manager's shared systems and type table, the
// time scale, the recipes' counts, lives and spreads, and the layer effect
// systems.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Function/Function.h"
#include "runner/Function/Random.h"
#include "runner/Particle/Function_Particle.h"
#include "runner/Particle/Particle.h"
#include "runner/Particle/ParticleEffect.h"
#include "runner/Room/LayerBuiltins.h"
#include "runner/Room/LayerDraw.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Run/FrameStages.h"
#include "runner/Run/FrameTick.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Run/RoomTransitions.h"
#include "tests/support/BuiltinCalls.h"
#include "tests/support/Values.h"

namespace {

// Drives the built-in effects by name through the function table and reads the outcome from the
// particle records. SetUp puts process-wide state (function table, run room, consoles, rates,
// random seed) into a known condition, and a test's first effect call then builds the shared
// systems. Recipes depend on the room size and the two rates, so 640 by 480 and 30 over 30 are the
// base for the expected numbers unless a test sets other rates. TearDown undoes this, because the
// globals outlive the fixture and would otherwise point into its destroyed members.
class ParticleEffects : public ::testing::Test {
protected:
    void SetUp() override {
        Function_FreeTable();
        Builtins_RegisterParticle();
        saved_ = g_ErrorsSuppressed;
        g_ErrorsSuppressed = 1;
        savedRoom_ = g_RunRoom;
        room_.width = 640;
        room_.height = 480;
        g_RunRoom = &room_;
        savedDebug_ = g_DebugConsole;
        g_DebugConsole = &debug_;
        savedFps_ = g_FrameTiming.fpsValue;
        savedSpeed_ = g_GameSpeed.fps.load();
        // Equal rates of 30 give a time scale of 1, so lives and sizes come out unscaled.
        SetRates(30, 30);
        Particle_ClearAll();
        Random_SeedShifted(5);
    }
    void TearDown() override {
        calls_.Clear();
        // Systems go before the room's layers and while g_RunRoom still names room_, since a
        // system may be bound to one of those layers.
        Particle_ClearAll();
        g_LayerParticleHooks = LayerParticleHooks{};
        g_FrameStages.particlesUpdate = nullptr;
        g_FrameStages.applyParticleDepthChanges = nullptr;
        Run_SetTransitionServices(nullptr);
        CLayerManager::FreeRoomLayers(&room_);
        g_RunRoom = savedRoom_;
        g_DebugConsole = savedDebug_;
        g_ErrorsSuppressed = saved_;
        g_FrameTiming.fpsValue = savedFps_;
        g_GameSpeed.fps = savedSpeed_;
        Function_FreeTable();
    }
    static void SetRates(double speed, int32_t measured) {
        g_GameSpeed.fps = speed;
        g_FrameTiming.fpsValue = measured;
    }
    void Call(const char* name, std::vector<RValue> args) { calls_.Call(name, std::move(args)); }
    void Below(int kind, double x, double y, int size, int colour = 0xFFFFFF) {
        Call("effect_create_below", {Num(kind), Num(x), Num(y), Num(size), Num(colour)});
    }
    // Gives null for a missing system or one without slots. The effects tested here put their
    // particles into slot 0 of a system, so the records can be read from there.
    static ParticleEmitterRecord* Slot0(int32_t system) {
        ParticleSystemRecord* s = ParticleSystem_Get(system);
        return s != nullptr && s->slotCount > 0 ? s->slots[0] : nullptr;
    }
    static int32_t Count(int32_t system) { return ParticleSystem_ParticleCount(system); }

    BuiltinCalls calls_;
    CRoom room_;
    CRoom* savedRoom_ = nullptr;
    tagIConsole* savedDebug_ = nullptr;
    TErrStreamConsole debug_;
    int32_t savedFps_ = 0;
    double savedSpeed_ = 0;
    uint8_t saved_ = 0;
};

TEST_F(ParticleEffects, TheFirstCallMakesTwoSystemsAndTheTypesOnce) {
    Call("effect_clear", {});
    EXPECT_EQ(ParticleSystem_CountLive(nullptr, nullptr), 0) << "effect_clear first makes nothing";
    EXPECT_EQ(ParticleType_CountLive(nullptr, nullptr), 0);

    Below(12, 0, 0, 0);  // no recipe: nothing spawned, the manager still made
    const int32_t below = ParticleEffect_BelowSystem(), above = ParticleEffect_AboveSystem();
    ASSERT_TRUE(ParticleSystem_Exists(below));
    ASSERT_TRUE(ParticleSystem_Exists(above));
    // A lower depth is drawn later, so 50 lies behind depth 0 and -15000 in front of it.
    EXPECT_FLOAT_EQ(ParticleSystem_Get(below)->depth, 50);
    EXPECT_FLOAT_EQ(ParticleSystem_Get(above)->depth, -15000);
    // The shared systems must outlast a room; room entry empties them instead, which the layer
    // test checks.
    EXPECT_FALSE(ParticleSystem_Get(below)->destroyAtRoomEnd);
    EXPECT_EQ(ParticleType_CountLive(nullptr, nullptr), 35);
    EXPECT_EQ(Count(below) + Count(above), 0);

    // Later calls, even one with kind -1, reuse the manager's systems and types, so the totals
    // stay at 2 and 35.
    Below(-1, 0, 0, 0);
    Call("effect_create_above", {Num(1), Num(0), Num(0), Num(0), Num(0)});
    EXPECT_EQ(ParticleSystem_CountLive(nullptr, nullptr), 2);
    EXPECT_EQ(ParticleType_CountLive(nullptr, nullptr), 35);
    EXPECT_EQ(Count(above), 1);

    // A shared system can be destroyed through its handle. The next effect call has to notice the
    // dead id and make a new system, or the particle would have nowhere to go.
    Call("part_system_destroy", {Ref(kRefTypeParticleSystem, above)});
    Call("effect_create_above", {Num(1), Num(0), Num(0), Num(0), Num(0)});
    EXPECT_TRUE(ParticleSystem_Exists(ParticleEffect_AboveSystem())) << "a destroyed shared system is made again";
    EXPECT_EQ(Count(ParticleEffect_AboveSystem()), 1);
}

TEST_F(ParticleEffects, TheTimeScaleFollowsTheGameSpeedAndTheMeasuredRate) {
    // The scale is 30 divided by the frame rate. A measured 59 is near enough to a speed of 60 to
    // count as 60, giving 0.5 and not 30/59; 45 is too far off and is used itself. A measured rate
    // of 0 or a speed of 25 leaves the scale at 1.
    struct Case {
        double speed;
        int32_t measured;
        float scale;
    } cases[] = {{30, 30, 1}, {60, 0, 1}, {60, 59, 0.5f}, {60, 45, 30.0f / 45.0f}, {25, 60, 1}};
    for (const Case& c : cases) {
        SetRates(c.speed, c.measured);
        EXPECT_FLOAT_EQ(ParticleEffect_TimeScale(), c.scale) << c.speed << " " << c.measured;
    }
    // A small ring at F 0.5 lives twice as long and grows half as fast.
    SetRates(60, 60);
    // Life is divided by the scale and growth multiplied by it: 20 to 24 steps and 0.075 here
    // correspond to 10 to 12 and 0.15 at scale 1. The rates must be set first, because the ring's
    // type takes its values from the scale in force.
    Below(1, 0, 0, 0);
    const ParticleTypeRecord* ring = ParticleType_Get(ParticleEffect_Type(6));
    EXPECT_EQ(ring->life_min, 20);
    EXPECT_EQ(ring->life_max, 24);
    EXPECT_FLOAT_EQ(ring->size_xincr, 0.075f);
}

TEST_F(ParticleEffects, RecipesMakeTheirCountsInTheirPlaces) {
    Below(0, 10, 10, 2, 0xFFFFFF);
    const ParticleEmitterRecord* e = Slot0(ParticleEffect_BelowSystem());
    // The cloud is spawned last, at index 20; the particle before it has the colour passed in.
    ASSERT_EQ(e->count, 21);
    EXPECT_EQ(e->particles[20]->colour, 0u) << "the cloud is black";
    EXPECT_EQ(e->particles[19]->colour, 0xFFFFFFu);
    Call("effect_clear", {});
    EXPECT_EQ(Count(ParticleEffect_BelowSystem()), 0);

    // The out-of-range sizes 3 and -5 are treated like size 1 and give 150. The clear after each
    // case is needed because all of them spawn into the same system and the counts would add up.
    struct CountCase {
        int kind, size, count;
    } counts[] = {{3, 2, 250}, {3, 1, 150}, {3, 3, 150}, {3, -5, 150}, {3, 0, 75}, {4, 0, 6}, {5, 2, 16}};
    for (const CountCase& c : counts) {
        Below(c.kind, 0, 0, c.size);
        EXPECT_EQ(Count(ParticleEffect_BelowSystem()), c.count) << c.kind << " size " << c.size;
        Call("effect_clear", {});
    }

    // Twenty bursts of 6 give 120 samples of the random offset, which runs from 5 below the point
    // to 4 above it on each axis.
    for (int i = 0; i < 20; ++i) Below(4, 100, 100, 0);
    e = Slot0(ParticleEffect_BelowSystem());
    for (int32_t i = 0; i < e->count; ++i) {
        EXPECT_GE(e->particles[i]->x, 95);
        EXPECT_LE(e->particles[i]->x, 104);
        EXPECT_GE(e->particles[i]->y, 95);
        EXPECT_LE(e->particles[i]->y, 104);
    }
    Call("effect_clear", {});

    for (int i = 0; i < 50; ++i) Below(6, 0, 0, 0);
    e = Slot0(ParticleEffect_BelowSystem());
    for (int32_t i = 0; i < e->count; ++i) {
        EXPECT_GE(e->particles[i]->xsize, 0.3f);
        EXPECT_LE(e->particles[i]->xsize, 0.4f);
    }
}

TEST_F(ParticleEffects, WeatherKindsIgnoreThePointAndLiveByTheRoomHeight) {
    // At time scale 1 the room height of 480 gives lives of 96 (a fifth) for kind 10 and 240 (a
    // half) for kind 11. Both spread over 1.2 room widths, 768 pixels, with kind 11 starting 60
    // left of the room.
    struct Case {
        int kind;
        int32_t life;
        float xlow;
    } cases[] = {{10, 96, 0}, {11, 240, -60}};
    for (const Case& c : cases) {
        // The point at 5000 lies far outside the room. If a recipe used it, x would leave its
        // range and y would not stay just above the top edge.
        for (double at : {0.0, 5000.0}) {
            Call("effect_clear", {});
            for (int i = 0; i < 30; ++i) Below(c.kind, at, at, 2);
            const ParticleEmitterRecord* e = Slot0(ParticleEffect_BelowSystem());
            // An empty slot would let the loop below pass without checking anything.
            ASSERT_GT(e->count, 0);
            for (int32_t i = 0; i < e->count; ++i) {
                const ParticleRecord* p = e->particles[i];
                EXPECT_EQ(p->life, c.life) << c.kind;
                EXPECT_GE(p->x, c.xlow);
                EXPECT_LT(p->x, c.xlow + 640 * 1.2f);
                EXPECT_GE(p->y, -30);
                EXPECT_LT(p->y, -10);
            }
        }
    }
}

TEST_F(ParticleEffects, LayerSystemsAreSharedPerLayerAndSurviveTheRoomEntryClear) {
    CLayerManager::AddLayer(&room_, 300, "Designed", kLayerKindRoom);
    Call("effect_create_depth", {Num(300), Num(1), Num(0), Num(0), Num(0), Num(0)});
    // The last argument asks for a dynamic layer, so the designed one at the same depth is not
    // returned.
    CLayer* dynamic = CLayerManager::FindLayerAtDepth(&room_, 300, true);
    ASSERT_NE(dynamic, nullptr) << "a designed layer at the depth gets a dynamic one beside it";
    Call("effect_create_depth", {Num(300), Num(1), Num(0), Num(0), Num(0), Num(0)});
    EXPECT_EQ(CLayerManager::FindLayerAtDepth(&room_, 300, true), dynamic);
    const int32_t layerSystem = ParticleEffect_LayerSystem(dynamic);
    EXPECT_EQ(Count(layerSystem), 2) << "both went into one layer system";
    EXPECT_TRUE(ParticleSystem_Get(layerSystem)->destroyAtRoomEnd);

    Below(1, 0, 0, 0);
    // The reset callback has to be registered by Particle_Install before the transition services
    // are read.
    Particle_Install();
    ASSERT_NE(Run_TransitionServices().resetBuiltinParticles, nullptr);
    Run_TransitionServices().resetBuiltinParticles();
    EXPECT_EQ(Count(ParticleEffect_BelowSystem()), 0) << "room entry clears the shared systems";
    EXPECT_EQ(Count(layerSystem), 2) << "and keeps the layer's";

    // The layer still remembers the destroyed system's id, so effect_create_layer must check that
    // it is alive before spawning into it.
    Call("part_system_destroy", {Ref(kRefTypeParticleSystem, layerSystem)});
    Call("effect_create_layer", {Ref(kRefTypeLayer, dynamic->id), Num(1), Num(0), Num(0), Num(0), Num(0)});
    const int32_t replaced = ParticleEffect_LayerSystem(dynamic);
    EXPECT_TRUE(ParticleSystem_Exists(replaced));
    EXPECT_EQ(Count(replaced), 1) << "a stale layer system is replaced";

    Errors errors;
    Call("effect_create_layer", {Str("nowhere"), Num(1), Num(0), Num(0), Num(0), Num(0)});
    EXPECT_NE(errors.Last().find("Specified layer does not exist"), std::string::npos) << errors.Last();
    EXPECT_EQ(errors.Count(), 2) << "after the layer argument's own error";
}

}  // namespace
