// Particle types, the system registry, emitter slots, particle birth,
// emission, the update and the layer binding, headless and seeded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Debug/Profiler.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Function/Random.h"
#include "runner/Particle/Particle.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Run/FrameTick.h"

namespace {

// Calls the particle engine directly and checks the records it keeps. Tests create types and
// systems, spawn at a point or through an emitter, step with ParticleSystem_Update and read the
// particles back through SlotOf and First. Types, systems and the random sequence are
// process-wide, so SetUp empties the registries, which makes ids start at 0 again, and seeds the
// generator with a fixed value, which keeps the statistical checks repeatable. The two consoles
// are separate so that a test can tell a debug message from a reported error.
class ParticleTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedRoom_ = g_RunRoom;
        g_RunRoom = &room_;
        savedDebug_ = g_DebugConsole;
        g_DebugConsole = &debug_;
        savedErrorConsole_ = g_ErrorConsole;
        g_ErrorConsole = &errors_;
        savedSuppressed_ = g_ErrorsSuppressed;
        g_ErrorsSuppressed = 1;
        // The stream test overwrites the frame time, so it is saved here and restored in TearDown.
        savedDelta_ = g_FrameTiming.deltaTime;
        Particle_ClearAll();
        Random_SeedShifted(1234);
    }
    void TearDown() override {
        // Systems are dropped before the layers they may be attached to are freed, and while
        // g_RunRoom still points at room_.
        Particle_ClearAll();
        CLayerManager::FreeRoomLayers(&room_);
        g_RunRoom = savedRoom_;
        g_DebugConsole = savedDebug_;
        g_ErrorConsole = savedErrorConsole_;
        g_ErrorsSuppressed = savedSuppressed_;
        g_FrameTiming.deltaTime = savedDelta_;
    }
    // A system with one emitter slot holding the particle types given.
    int32_t System() { return ParticleSystem_CreateOnLayer(-1, false, -1); }
    // Gives null for an unknown system and for an index at or past slotCount. The index must not
    // be negative.
    ParticleEmitterRecord* SlotOf(int32_t system, int32_t index) {
        ParticleSystemRecord* s = ParticleSystem_Get(system);
        return s != nullptr && index < s->slotCount ? s->slots[index] : nullptr;
    }
    // The slot must exist and hold at least one particle, since nothing is checked here. Fetch the
    // record again after an update that may remove particles.
    ParticleRecord* First(int32_t system, int32_t slot = 0) { return SlotOf(system, slot)->particles[0]; }

    CRoom room_;
    CRoom* savedRoom_ = nullptr;
    tagIConsole* savedDebug_ = nullptr;
    tagIConsole* savedErrorConsole_ = nullptr;
    int savedSuppressed_ = 0;
    int64_t savedDelta_ = 0;
    TErrStreamConsole debug_;
    TErrStreamConsole errors_;
};

// --- types -------------------------------------------------------------------------------------

TEST_F(ParticleTest, TypesTakeTheLowestFreeSlotAndKeepWhatClearKeeps) {
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ParticleType_Create(), i);
    ParticleType_Destroy(3);
    EXPECT_FALSE(ParticleType_Exists(3));
    EXPECT_EQ(ParticleType_Create(), 3);
    EXPECT_EQ(ParticleType_Count(), 6);
    // Freeing the top slot does not shrink the table: types 0 to 4 are alive, so the live count is
    // 5 and the highest id 4, while the slots stay at 6.
    ParticleType_Destroy(5);
    int32_t highest = 0, slots = 0;
    EXPECT_EQ(ParticleType_CountLive(&highest, &slots), 5);
    EXPECT_EQ(highest, 4);
    EXPECT_EQ(slots, 6);

    const ParticleTypeRecord* t = ParticleType_Get(0);
    EXPECT_EQ(t->sprite, -1);
    EXPECT_TRUE(t->animate);
    EXPECT_EQ(t->life_min, 100);
    EXPECT_EQ(t->life_max, 100);
    EXPECT_FLOAT_EQ(t->grav_dir, 270.0f);
    EXPECT_EQ(t->color1, 0xFFFFFFu);
    EXPECT_EQ(t->color4, 0u);
    EXPECT_FLOAT_EQ(t->alpha3, 1.0f);
    EXPECT_FALSE(t->additive);

    // Clear is not a full reset. The blend mode and colour values 4 and 6 survive it, while colour
    // 1, the colour mode and the life go back to their defaults.
    ParticleType_SetBlend(0, true);
    ParticleType_SetColourRGB(0, 1, 2, 3, 4, 5, 6);
    ParticleType_SetLife(0, 7, 9);
    ParticleType_Clear(0);
    EXPECT_TRUE(t->additive);
    EXPECT_EQ(t->color1, 0xFFFFFFu);
    EXPECT_EQ(t->color4, 4u);
    EXPECT_EQ(t->color6, 6u);
    EXPECT_EQ(t->color_mode, 0);
    EXPECT_EQ(t->life_min, 100);

    // Setting a shape takes away the sprite set before it: 7 becomes -1.
    ParticleType_SetSprite(1, 7, true, false, false);
    ParticleType_SetShape(1, 4);
    EXPECT_EQ(ParticleType_Get(1)->sprite, -1);
    // With two alphas given, the middle one is their mean, (0 + 1) / 2 = 0.5, so the three-point
    // curve is a straight line.
    ParticleType_SetAlpha2(1, 0, 1);
    EXPECT_FLOAT_EQ(ParticleType_Get(1)->alpha1, 0.0f);
    EXPECT_FLOAT_EQ(ParticleType_Get(1)->alpha2, 0.5f);
    EXPECT_FLOAT_EQ(ParticleType_Get(1)->alpha3, 1.0f);

    // Destroying all types takes the built-in effect types with them. The flag must fall too, or
    // the effects would go on using ids that no longer exist.
    g_ParticleEffectTypesMade = true;
    ParticleType_DestroyAll();
    EXPECT_FALSE(g_ParticleEffectTypesMade);
    EXPECT_EQ(ParticleType_Count(), 0);
    ParticleType_SetLife(0, 1, 1);  // no type: nothing happens
}

TEST_F(ParticleTest, ColourModesFollowAgeFromTheParticlesOwnCopy) {
    // A bare record is enough, because the colour is worked out from the particle's own
    // parameters, mode, age and life; no type exists here.
    ParticleRecord p{};
    p.colourParams[0] = 0x0000FF;
    p.colourParams[1] = 0x00FF00;
    p.colourParams[2] = 0xFF0000;
    p.life = 10;
    // Mode 1 blends the first colour into the second over the life and stays there past its end
    // (age 20 of 10). Mode 2 reaches the second colour at half life, age 5, and the third at the
    // end.
    struct Case {
        int32_t mode, age;
        uint32_t want;
    } cases[] = {
        {0, 5, 0x0000FF},
        {1, 0, 0x0000FF},
        {1, 5, Colour_Merge(0x0000FF, 0x00FF00, 0.5f)},
        {1, 10, 0x00FF00},
        {1, 20, 0x00FF00},
        {2, 5, 0x00FF00},
        {2, 10, 0xFF0000},
        {2, 0, 0x0000FF},
    };
    for (const Case& c : cases) {
        p.colourMode = c.mode;
        p.age = c.age;
        // None of the cases expects this value, so a mode that merely handed back the stored
        // colour would fail.
        p.colour = 0x123456;
        EXPECT_EQ(Particle_ComputeColour(&p), c.want) << "mode " << c.mode << " age " << c.age;
    }
    // Drawn once at birth, unchanged afterwards.
    p.colourMode = 3;
    p.age = 0;
    // Lowest and highest values for red, green and blue in turn, with red in the low byte. Red's
    // upper bound is not reached, so it gives 10 to 19, and green's equal bounds give exactly 100.
    uint32_t rgb[6] = {10, 20, 100, 100, 200, 255};
    std::memcpy(p.colourParams, rgb, sizeof rgb);
    for (int i = 0; i < 50; ++i) {
        const uint32_t c = Particle_ComputeColour(&p);
        EXPECT_GE(c & 0xFF, 10u);
        EXPECT_LT(c & 0xFF, 20u);
        EXPECT_EQ((c >> 8) & 0xFF, 100u);
        EXPECT_GE(c >> 16, 200u);
    }
    // Past age 0 the function returns the stored colour and draws nothing new, otherwise a mode 3
    // particle would flicker from step to step.
    p.age = 3;
    const uint32_t kept = p.colour;
    EXPECT_EQ(Particle_ComputeColour(&p), kept);
}

// --- registry ----------------------------------------------------------------------------------

TEST_F(ParticleTest, LowIdsReuseTheLowestFreeSlot) {
    // The id is the slot index, and -1 as the wanted id lets the registry choose. Destroying 1
    // leaves a hole that the next system fills, so three slots are enough throughout.
    EXPECT_EQ(System(), 0);
    EXPECT_EQ(System(), 1);
    EXPECT_EQ(System(), 2);
    ParticleSystem_Destroy(1);
    EXPECT_FALSE(ParticleSystem_Exists(1));
    EXPECT_EQ(System(), 1);
    EXPECT_EQ(ParticleSystem_SlotCount(), 3);
}

TEST_F(ParticleTest, HighIdsAreFoundByBisectionAndTheTableGrowsAndHalves) {
    const int32_t base = kParticleSystemHighIdBase;
    // Bisection needs a sorted table, so ids created out of order have to be inserted at their
    // place: 1 goes before 9, and 5 between them.
    for (int32_t off : {9, 1, 5}) ParticleSystem_CreateOnLayer(-1, false, base + off);
    for (int32_t off : {1, 5, 9}) ASSERT_NE(ParticleSystem_Get(base + off), nullptr) << off;
    // A lookup remembers the system it found last. Destroying that system has to drop the memory
    // too, or the next lookup of the same id would return a dead record.
    ParticleSystemRecord* five = ParticleSystem_Get(base + 5);  // now the last hit
    EXPECT_EQ(five->id, base + 5);
    ParticleSystem_Destroy(base + 5);
    EXPECT_EQ(ParticleSystem_Get(base + 5), nullptr);
    EXPECT_EQ(ParticleSystem_Get(base + 5), nullptr) << "not returned through the last hit";
    // Falls in the gap between base + 1 and base + 9, so the search has to end without a match.
    EXPECT_EQ(ParticleSystem_Get(base + 4), nullptr);
    EXPECT_EQ(ParticleSystem_Get(-1), nullptr);

    ParticleSystem_DestroyAll();
    EXPECT_EQ(ParticleSystem_HighCapacity(), 2);
    // The table starts with 2 places and doubles when a new system finds it full: the third makes
    // it 4 and the fifth 8. Ids fall from base + 100, so each new one sorts in front of those
    // present.
    const int32_t wantCapacity[8] = {2, 2, 4, 4, 8, 8, 8, 8};
    for (int32_t i = 0; i < 8; ++i) {
        ParticleSystem_CreateOnLayer(-1, false, base + 100 - i);
        EXPECT_EQ(ParticleSystem_HighCapacity(), wantCapacity[i]) << "after " << i + 1;
    }
    // Count after each removal -> capacity.
    const int32_t afterRemoval[8] = {8, 8, 8, 8, 8, 4, 2, 2};
    for (int32_t i = 0; i < 8; ++i) {
        ParticleSystem_Destroy(base + 100 - i);
        EXPECT_EQ(ParticleSystem_HighCapacity(), afterRemoval[i]) << "count " << 7 - i;
    }
}

// --- emitters and particles at a point ---------------------------------------------------------

TEST_F(ParticleTest, CreateParticlesUsesOneSlotAndDestroyedSlotsWaitForTheirParticles) {
    const int32_t s = System();
    const int32_t t = ParticleType_Create();
    ParticleSystem_CreateParticles(s, 5, 6, t, 5);
    ASSERT_EQ(ParticleSystem_Get(s)->slotCount, 1);
    EXPECT_EQ(SlotOf(s, 0)->count, 5);
    // Growing adds 100 places to what is needed, 5 + 100 = 105, so the next 3 particles fit
    // without another allocation.
    EXPECT_EQ(SlotOf(s, 0)->capacity, 105);
    ParticleSystem_CreateParticles(s, 5, 6, t, 3);
    EXPECT_EQ(ParticleSystem_Get(s)->slotCount, 1);
    EXPECT_EQ(ParticleSystem_ParticleCount(s), 8);
    EXPECT_EQ(First(s)->x, 5.0f);
    EXPECT_EQ(First(s)->life, 100);

    // A missing type and a missing system each leave their own message on the debug console and
    // spawn nothing.
    ParticleSystem_CreateParticles(s, 0, 0, t + 7, 1);
    ParticleSystem_CreateParticles(s + 9, 0, 0, t, 1);
    EXPECT_NE(debug_.Text(), std::string());
    EXPECT_NE(std::string(debug_.Text()).find("part_particles_create :: particle type does not exist!"),
              std::string::npos);
    EXPECT_NE(std::string(debug_.Text()).find("part_particles_create :: particle system does not exist!"),
              std::string::npos);

    EXPECT_EQ(ParticleEmitter_LiveCount(), 1);
    // Destroying an emitter that still has particles hides it at once but keeps its slot until
    // they are gone, so the 8 particles can finish their lives. A new emitter therefore gets index
    // 1.
    ParticleEmitter_Destroy(s, 0);
    EXPECT_FALSE(ParticleEmitter_Exists(s, 0));
    EXPECT_EQ(ParticleEmitter_LiveCount(), 0);
    EXPECT_EQ(ParticleEmitter_Create(s), 1) << "the destroyed slot with particles is not reused";
    ParticleType_SetLife(t, 1, 1);  // the particles live on by their own life
    ParticleSystem_ClearParticles(s);
    ParticleSystem_Update(s);  // the empty destroyed slot becomes free
    EXPECT_EQ(ParticleEmitter_Create(s), 0);
    EXPECT_EQ(ParticleEmitter_Create(-5), -1);
}

TEST_F(ParticleTest, SpawnRequestsBeyondTheSlotLimitMakeNothingMore) {
    const int32_t s = System();
    const int32_t t = ParticleType_Create();
    const int32_t slot = ParticleEmitter_Create(s);
    ParticleEmitterRecord* e = SlotOf(s, slot);
    e->count = kParticleSlotLimit;  // pretend it is full without making the records
    // The request is the largest signed 32-bit value, so a plain sum of count and request would
    // overflow. The limit has to be applied before anything is allocated, which the capacity of 0
    // shows.
    Particle_Spawn(ParticleSystem_Get(s), slot, 0, 0, t, 0x7FFFFFFF, false, 0);
    EXPECT_EQ(e->count, kParticleSlotLimit);
    EXPECT_EQ(e->capacity, 0);
    EXPECT_NE(std::string(debug_.Text()).find("limit"), std::string::npos);
    // Put back before TearDown, which would otherwise walk records that were never made.
    e->count = 0;
}

// --- update ------------------------------------------------------------------------------------

TEST_F(ParticleTest, LifeEndsOnItsStepAndDeathSpawnsAreAgedInTheSameUpdate) {
    const int32_t s = System();
    const int32_t a = ParticleType_Create(), b = ParticleType_Create();
    // With life 3 the particle survives updates 1 and 2 and dies in the third. Its two successors
    // join the slot while that update is still running and are aged by it, hence age 1. They start
    // where it died, at 7, 8.
    ParticleType_SetLife(a, 3, 3);
    ParticleType_SetDeath(a, 2, b);
    ParticleSystem_CreateParticles(s, 7, 8, a, 1);
    ParticleSystem_Update(s);
    ParticleSystem_Update(s);
    EXPECT_EQ(ParticleSystem_ParticleCount(s), 1);
    ParticleSystem_Update(s);
    ASSERT_EQ(ParticleSystem_ParticleCount(s), 2);
    for (int i = 0; i < 2; ++i) {
        const ParticleRecord* p = SlotOf(s, 0)->particles[i];
        EXPECT_EQ(p->type, b);
        EXPECT_EQ(p->age, 1);
        EXPECT_EQ(p->x, 7.0f);
        EXPECT_EQ(p->y, 8.0f);
    }
}

TEST_F(ParticleTest, StepSpawningByChanceAndTheSameTypeError) {
    const int32_t s = System();
    const int32_t a = ParticleType_Create(), b = ParticleType_Create();
    // Lives far beyond the 2000 updates keep deaths out of the count.
    ParticleType_SetLife(a, 100000, 100000);
    ParticleType_SetLife(b, 100000, 100000);
    // A negative number is a chance, here 1 in 10 on each update. Over 2000 updates about 200
    // spawns are expected with a standard deviation of about 13, so 140 to 260 leaves ample room
    // for chance.
    ParticleType_SetStep(a, -10, b);
    ParticleSystem_CreateParticles(s, 0, 0, a, 1);
    for (int i = 0; i < 2000; ++i) ParticleSystem_Update(s);
    const int32_t spawned = ParticleSystem_ParticleCount(s) - 1;
    EXPECT_GT(spawned, 140);
    EXPECT_LT(spawned, 260);

    // A type that steps itself is refused when the update tries to spawn it: the count stays and
    // the message goes to the error console.
    ParticleType_SetStep(a, 1, a);
    const int32_t count = ParticleSystem_ParticleCount(s);
    ParticleSystem_Update(s);
    EXPECT_EQ(ParticleSystem_ParticleCount(s), count);
    EXPECT_NE(std::string(errors_.Text()).find("Error: a particle cannot spawn another of the same type"),
              std::string::npos);
}

TEST_F(ParticleTest, MutualSpawningEndsEveryUpdate) {
    // A steps B, B steps A: each update grows by one generation only.
    const int32_t s = System();
    const int32_t a = ParticleType_Create(), b = ParticleType_Create();
    ParticleType_SetStep(a, 1, b);
    ParticleType_SetStep(b, 1, a);
    ParticleSystem_CreateParticles(s, 0, 0, a, 1);
    // The new B is stepped in the same update and makes an A, but that A does not step until a
    // later one: 1 + 1 + 1 = 3. Without such a bound the update would never finish.
    ParticleSystem_Update(s);
    EXPECT_EQ(ParticleSystem_ParticleCount(s), 3) << "A, its B (aged, stepping), and that B's A";
    // A type that dies at once and spawns itself on death.
    const int32_t c = ParticleType_Create();
    ParticleType_SetLife(c, 1, 1);
    // Death, unlike stepping, accepts the particle's own type. The first c dies and leaves 2, both
    // die in the same update and leave 2 each, and those 4 remain when it ends.
    ParticleType_SetDeath(c, 2, c);
    const int32_t s2 = System();
    ParticleSystem_CreateParticles(s2, 0, 0, c, 1);
    ParticleSystem_Update(s2);
    EXPECT_EQ(ParticleSystem_ParticleCount(s2), 4);
}

// The profiler sees the particle update as its own engine scope.
TEST_F(ParticleTest, TheUpdateOfAllSystemsIsAProfilerScope) {
    const int32_t s = System();
    ParticleSystem_CreateParticles(s, 0, 0, ParticleType_Create(), 1);
    g_Profiler.Init(nullptr, 0);
    g_Profiler.SetEnabled(true);
    // Scopes are gathered between FrameBegin and FrameEnd, so the update has to run inside that
    // pair.
    g_Profiler.FrameBegin();
    ParticleSystem_UpdateAll();
    g_Profiler.FrameEnd();
    bool found = false;
    for (int32_t i = 0; i < g_Profiler.nodeCount; ++i) {
        // A node's key holds the category from bit 28 up and the scope's id below it. The pass
        // over the systems must show as one call.
        found = found || (g_Profiler.nodes[i].key == (kProfileCategoryEngine << 28 | kProfileParticleSystemUpdateAll) &&
                          g_Profiler.nodes[i].calls == 1);
    }
    // The nodes are read before Shutdown, and the active flag is cleared by hand so that later
    // tests do not go on profiling.
    g_Profiler.Shutdown();
    g_ProfilerActive = 0;
    EXPECT_TRUE(found);
}

TEST_F(ParticleTest, MotionGravityDirectionAndWiggle) {
    const int32_t s = System();
    const int32_t g = ParticleType_Create();
    // Gravity adds 0.5 to the velocity on each update before the move. Direction 270 points down
    // and y grows downwards, so a resting particle is at y 0.5 after one update and has speed 1
    // after two.
    ParticleType_SetGravity(g, 0.5f, 270);
    ParticleSystem_CreateParticles(s, 0, 0, g, 1);
    ParticleSystem_Update(s);
    ParticleRecord* p = First(s);
    EXPECT_NEAR(p->speed, 0.5f, 1e-6);
    EXPECT_NEAR(p->direction, 270.0f, 1e-3);
    EXPECT_NEAR(p->y, 0.5f, 1e-5);
    ParticleSystem_Update(s);
    EXPECT_NEAR(First(s)->speed, 1.0f, 1e-5);

    // Without gravity 350 + 20 stays 370. With it the direction is worked out afresh from the
    // combined velocity, which brings it into 0 to 360; want is not read in that case.
    struct Case {
        float gravity, want;
        bool wrapped;
    } cases[] = {{0, 370, false}, {0.1f, 0, true}};
    for (const Case& c : cases) {
        const int32_t t = ParticleType_Create();
        ParticleType_SetDirection(t, 350, 350, 20, 0);
        ParticleType_SetSpeed(t, 1, 1, 0, 0);
        ParticleType_SetGravity(t, c.gravity, 270);
        const int32_t sys = System();
        ParticleSystem_CreateParticles(sys, 0, 0, t, 1);
        ParticleSystem_Update(sys);
        const float d = First(sys)->direction;
        if (!c.wrapped) {
            EXPECT_FLOAT_EQ(d, c.want);
        } else {
            EXPECT_GE(d, 0.0f);
            EXPECT_LT(d, 360.0f);
        }
    }

    // Speed 3 with wiggle 2: distances from 1 to 5, repeating every 20 steps.
    const int32_t w = ParticleType_Create();
    ParticleType_SetSpeed(w, 3, 3, 0, 2);
    const int32_t sw = System();
    ParticleSystem_CreateParticles(sw, 0, 0, w, 1);
    float dist[40];
    // The default direction 0 moves along x alone, so x minus xprevious is the length of one step,
    // wiggle included. Forty samples cover two periods and stay within the default life of 100.
    for (float& d : dist) {
        ParticleSystem_Update(sw);
        d = First(sw)->x - First(sw)->xprevious;
    }
    float lo = 10, hi = -10;
    for (int i = 0; i < 40; ++i) {
        lo = std::fmin(lo, dist[i]);
        hi = std::fmax(hi, dist[i]);
        if (i >= 20) {
            EXPECT_NEAR(dist[i], dist[i - 20], 1e-4) << i;
        }
    }
    EXPECT_NEAR(lo, 1.0f, 1e-4);
    EXPECT_NEAR(hi, 5.0f, 1e-4);
    EXPECT_FLOAT_EQ(First(sw)->speed, 3.0f) << "the wiggle is not stored";
}

TEST_F(ParticleTest, AlphaFollowsTheThreeAlphasOverLife) {
    const int32_t s = System();
    const int32_t t = ParticleType_Create();
    ParticleType_SetLife(t, 10, 10);
    // The three alphas apply at birth, half life and the end. From age 5 the value falls from 1 to
    // 0 across 5 steps: at age 7 it is 1 - 2/5 = 0.6.
    ParticleType_SetAlpha3(t, 1, 1, 0);
    ParticleSystem_CreateParticles(s, 0, 0, t, 1);
    // Stops at 9 because the particle dies in its tenth update, and First would then read from an
    // empty slot.
    for (int age = 1; age <= 9; ++age) {
        ParticleSystem_Update(s);
        const float want = age <= 5 ? 1.0f : 1.0f - float(age - 5) / 5.0f;
        EXPECT_NEAR(First(s)->alpha, want, 1e-5) << age;
    }
}

TEST_F(ParticleTest, StreamsAndDelaysEmitOnTheirUpdates) {
    const int32_t t = ParticleType_Create();
    // The life is longer than the updates of each case, so the count never falls and a rise marks
    // an emission.
    ParticleType_SetLife(t, 1000, 1000);
    // Unit 1 counts updates and unit 0 seconds. Delta is in microseconds: 29 updates make 483343,
    // short of half a second, and 30 make 500010, so the 30th emits. The frame cases run with a
    // delta of 0, so elapsed time cannot move them.
    struct Case {
        const char* name;
        double delay, interval;
        int32_t unit;
        int64_t delta;
        int updates;
        std::vector<int> emitting;  // 1-based updates that emit
    } cases[] = {
        {"interval 3 frames", 0, 3, 1, 0, 9, {3, 6, 9}},
        {"delay 2 then every update", 2, 0, 1, 0, 4, {2, 3, 4}},
        {"0.5 s at 60 fps", 0, 0.5, 0, 16667, 31, {30}},
    };
    for (const Case& c : cases) {
        g_FrameTiming.deltaTime = c.delta;
        const int32_t s = System();
        const int32_t e = ParticleEmitter_Create(s);
        ParticleEmitter_Stream(s, e, t, 1);
        // A delay of 2 makes the first emission fall on update 2 itself, and the interval of 0
        // then emits on each update after it. Without a delay the stream first waits out its
        // interval.
        if (c.delay > 0) ParticleEmitter_SetDelay(s, e, c.delay, c.delay, c.unit);
        ParticleEmitter_SetInterval(s, e, c.interval, c.interval, c.unit);
        std::vector<int> got;
        for (int u = 1; u <= c.updates; ++u) {
            const int32_t before = ParticleSystem_ParticleCount(s);
            ParticleSystem_Update(s);
            if (ParticleSystem_ParticleCount(s) > before) got.push_back(u);
        }
        EXPECT_EQ(got, c.emitting) << c.name;
    }
}

// --- emission ----------------------------------------------------------------------------------

TEST_F(ParticleTest, EmissionCountsFollowFractionsChanceAndArea) {
    const int32_t t = ParticleType_Create();
    // The whole part of a number is emitted and the fraction is the chance of one more, so 2.5
    // gives 2 or 3. A negative number is a chance of one in that many: -4 gives one particle in
    // about a quarter of the bursts. A relative number scales with the region's area. Where the
    // tolerance is 0 the mean must match exactly.
    struct Case {
        const char* name;
        float number;
        bool relative;
        float width, height;
        double wantMean;  // particles per emission
        double tolerance;
    } cases[] = {
        {"2.5", 2.5f, false, 0, 0, 2.5, 0.08},
        {"-4", -4, false, 0, 0, 0.25, 0.04},
        {"-0.5 draws nothing", -0.5f, false, 0, 0, 0, 0},
        {"relative 100 x 100 x 10", 10, true, 100, 100, 3, 0},
    };
    for (const Case& c : cases) {
        const int32_t s = System();
        const int32_t e = ParticleEmitter_Create(s);
        ParticleEmitter_SetRegion(s, e, 0, c.width, 0, c.height, 0, 0);
        ParticleEmitter_SetRelative(s, e, c.relative);
        int32_t low = 1 << 30, high = -1;
        const int rounds = 1000;
        // No update runs between the bursts, so nothing ages or dies and the final count divided
        // by the rounds is the mean.
        for (int i = 0; i < rounds; ++i) {
            const int32_t before = ParticleSystem_ParticleCount(s);
            ParticleEmitter_Burst(s, e, t, c.number);
            const int32_t made = ParticleSystem_ParticleCount(s) - before;
            low = std::min(low, made);
            high = std::max(high, made);
        }
        EXPECT_NEAR(double(ParticleSystem_ParticleCount(s)) / rounds, c.wantMean, c.tolerance) << c.name;
        // A mean of 2.5 would also fit bursts of 0 and 5; the extremes pin each burst to 2 or 3.
        if (c.number == 2.5f) {
            EXPECT_EQ(low, 2);
            EXPECT_EQ(high, 3);
        }
    }
}

TEST_F(ParticleTest, RegionShapesAndRanges) {
    const int32_t t = ParticleType_Create();
    const int32_t s = System();
    const int32_t e = ParticleEmitter_Create(s);
    // Shape 1 is the ellipse inside the region. Dividing by the region's size and moving the
    // centre to 0 turns it into a circle of radius 0.5, so the squared distance may not pass 0.25.
    ParticleEmitter_SetRegion(s, e, 0, 100, 0, 50, 1, 0);
    ParticleEmitter_Burst(s, e, t, 500);
    ParticleEmitterRecord* slot = SlotOf(s, e);
    ASSERT_EQ(slot->count, 500);
    for (int i = 0; i < slot->count; ++i) {
        const float u = slot->particles[i]->x / 100 - 0.5f, v = slot->particles[i]->y / 50 - 0.5f;
        EXPECT_LE(u * u + v * v, 0.25f + 1e-5f);
    }
    ParticleSystem_ClearParticles(s);
    // Shape 3 is the line between the corners (10, 0) and (30, 40), so y rises 40 over 20 in x, a
    // slope of 2.
    ParticleEmitter_SetRegion(s, e, 10, 30, 0, 40, 3, 2);
    ParticleEmitter_Burst(s, e, t, 200);
    for (int i = 0; i < slot->count; ++i)
        EXPECT_NEAR(slot->particles[i]->y, (slot->particles[i]->x - 10) * 2, 1e-3) << "on the diagonal";

    // Gaussian values stay in range and peak in the middle.
    int middle = 0;
    // An even draw would put about 667 of the 2000 values into the middle third, so more than 1000
    // tells the Gaussian from it.
    for (int i = 0; i < 2000; ++i) {
        const float r = Particle_RandomInRange(10, 20, 1);
        ASSERT_GE(r, 10.0f);
        ASSERT_LE(r, 20.0f);
        if (r > 13.33f && r < 16.67f) ++middle;
    }
    EXPECT_GT(middle, 1000);
    EXPECT_EQ(Particle_RandomInRange(5, 5, 1), 5.0f);

    // Intervals 2 to 6 frames draw 2 to 5; equal bounds draw the min; a span
    // below one frame draws the low end.
    ParticleEmitterRecord r{};
    r.intervalUnit = 1;
    // The bounds are given in reverse and have to be put in order before the draw. The upper bound
    // 6 is not drawn, which leaves 2, 3, 4 and 5.
    r.intervalMin = 6;
    r.intervalMax = 2;
    int seen[8] = {};
    for (int i = 0; i < 400; ++i) {
        ParticleEmitter_RollInterval(&r);
        // The range is asserted before the value serves as an index into seen.
        ASSERT_GE(r.intervalRemaining, 2);
        ASSERT_LE(r.intervalRemaining, 5);
        ++seen[int(r.intervalRemaining)];
    }
    for (int k = 2; k <= 5; ++k) EXPECT_GT(seen[k], 0) << k;
    r.intervalMin = r.intervalMax = 4;
    ParticleEmitter_RollInterval(&r);
    EXPECT_EQ(r.intervalRemaining, 4);
    r.intervalMin = 1;
    r.intervalMax = 1.5;
    ParticleEmitter_RollInterval(&r);
    EXPECT_EQ(r.intervalRemaining, 1);
}

TEST_F(ParticleTest, GlobalSpaceEmissionGoesThroughTheTransform) {
    const int32_t t = ParticleType_Create();
    const int32_t s = System();
    // The local point (10, 0) is turned by 90 degrees counterclockwise, which with y downwards
    // gives (0, -10), and then moved by (100, 0) to (100, -10). In global space that result is
    // stored in the particle itself.
    ParticleSystem_SetGlobalSpace(s, true);
    ParticleSystem_SetPosition(s, 100, 0);
    ParticleSystem_SetAngle(s, 90);
    const int32_t e = ParticleEmitter_Create(s);
    ParticleEmitter_SetRegion(s, e, 10, 10, 0, 0, 0, 0);
    ParticleSystem_Update(s);
    ParticleEmitter_Burst(s, e, t, 1);
    ASSERT_EQ(SlotOf(s, e)->count, 1);
    EXPECT_NEAR(First(s)->x, 100.0f, 1e-4);
    EXPECT_NEAR(First(s)->y, -10.0f, 1e-4);
    EXPECT_NEAR(First(s)->direction, 90.0f, 1e-3) << "the direction gains the system's rotation";
}

TEST_F(ParticleTest, ABurstIntoAFreeSlotTakesItIntoUse) {
    const int32_t t = ParticleType_Create();
    ParticleType_SetLife(t, 2, 2);
    const int32_t s = System();
    const int32_t e = ParticleEmitter_Create(s);
    ParticleEmitter_Destroy(s, e);
    ParticleSystem_Update(s);  // empty: the slot is free now
    ASSERT_FALSE(SlotOf(s, e)->destroyedWithParticles);
    // Emits straight into a slot whose emitter is gone. The slot must count as in use again, or
    // the updates would pass it by and the 3 particles would never age; with life 2 they are gone
    // after two updates.
    ParticleEmitter_EmitInRegion(ParticleSystem_Get(s), e, 0, 0, 0, 0, 0, 0, t, 3);
    EXPECT_EQ(ParticleSystem_ParticleCount(s), 3);
    ParticleSystem_Update(s);
    ParticleSystem_Update(s);
    EXPECT_EQ(ParticleSystem_ParticleCount(s), 0) << "aged and gone";
}

// --- layers and rooms --------------------------------------------------------------------------

TEST_F(ParticleTest, ClearReattachesToDepthZeroAndDepthChangesWaitForTheList) {
    CLayer* deep = CLayerManager::AddLayer(&room_, 200, "deep", kLayerKindRoom);
    // The system takes its depth, 200, from the layer it is created on.
    const int32_t s = ParticleSystem_CreateOnLayer(deep->id, false, -1);
    ASSERT_GE(s, 0);
    EXPECT_EQ(ParticleSystem_GetLayer(s), deep->id);
    EXPECT_EQ(ParticleSystem_Get(s)->depth, 200.0f);
    // Clearing also moves the system, to a dynamic layer at depth 0. The second clear finds it
    // there already and must not move it to another one.
    ParticleSystem_Clear(s, true);
    CLayer* now = CLayerManager::GetLayerFromID(&room_, ParticleSystem_GetLayer(s));
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->depth, 0);
    EXPECT_TRUE(now->dynamic);
    EXPECT_EQ(ParticleSystem_Get(s)->depth, 0.0f);
    const int32_t same = now->id;
    ParticleSystem_Clear(s, true);
    EXPECT_EQ(ParticleSystem_GetLayer(s), same) << "already at depth 0";

    // SetDepth alone does not move the system to another layer; that waits for ApplyDepthChanges.
    // The layer's depth is whole, so 55.7 is cut to 55.
    ParticleSystem_SetDepth(s, 55.7f);
    EXPECT_EQ(ParticleSystem_GetLayer(s), same) << "applied with the list changes";
    ParticleSystem_ApplyDepthChanges();
    CLayer* moved = CLayerManager::GetLayerFromID(&room_, ParticleSystem_GetLayer(s));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->depth, 55);

    // An unknown layer id gives no system and returns -1, whereas -1 as the layer is accepted, as
    // in System.
    EXPECT_EQ(ParticleSystem_CreateOnLayer(99999, false, -1), -1);
    // Unlike a depth change, a layer change takes effect at once and brings the layer's depth with
    // it.
    ParticleSystem_SetLayer(s, deep->id);
    EXPECT_EQ(ParticleSystem_GetLayer(s), deep->id);
    EXPECT_EQ(ParticleSystem_Get(s)->depth, 200.0f);
}

TEST_F(ParticleTest, PersistentSystemsComeBackOnTheirLayerNameInTheNextRoom) {
    CLayer* named = CLayerManager::AddLayer(&room_, 300, "Sparks", kLayerKindRoom);
    const int32_t onNamed = ParticleSystem_CreateOnLayer(named->id, true, -1);
    const int32_t onDynamic = ParticleSystem_CreateOnLayer(-1, true, -1);
    ParticleSystem_SetDepth(onDynamic, 40);
    // Applied before the room ends, so the system is already on a layer at depth 40 when it is
    // detached.
    ParticleSystem_ApplyDepthChanges();
    const int32_t gone = ParticleSystem_CreateOnLayer(-1, false, -1);
    ParticleSystem_CreateParticles(onNamed, 1, 1, ParticleType_Create(), 4);

    // A room change has a fixed order: RoomEnd destroys the systems that are not persistent and
    // detaches the others, g_RunRoom is switched, and RoomStart attaches the survivors to layers
    // of the new room.
    ParticleSystem_RoomEnd();
    EXPECT_FALSE(ParticleSystem_Exists(gone));
    EXPECT_EQ(ParticleSystem_GetLayer(onNamed), -1) << "detached between rooms";

    CRoom next;
    g_RunRoom = &next;
    ParticleSystem_RoomStart();
    // The next room has no layer called Sparks, so one is made under that name. The system keeps
    // its id and its 4 particles through the change.
    CLayer* l = CLayerManager::GetLayerFromID(&next, ParticleSystem_GetLayer(onNamed));
    ASSERT_NE(l, nullptr);
    EXPECT_STREQ(l->name, "Sparks");
    EXPECT_EQ(l->depth, 300) << "made at the system's depth";
    EXPECT_EQ(ParticleSystem_ParticleCount(onNamed), 4);
    // The second system had no named layer, so its depth decides and it gets a dynamic layer at
    // 40.
    CLayer* d = CLayerManager::GetLayerFromID(&next, ParticleSystem_GetLayer(onDynamic));
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->dynamic);
    EXPECT_EQ(d->depth, 40);
    // The room next is a local: systems bound to its layers go first, then the layers, and
    // g_RunRoom returns to room_ before next is destroyed and TearDown runs.
    ParticleSystem_DestroyAll();
    CLayerManager::FreeRoomLayers(&next);
    g_RunRoom = &room_;
}

}  // namespace
