// Physics particles as liquids and soft matter: water settling flat in a
// tank, viscous and powder flow, elastic and spring shapes, bodies floating
// and sinking, walls, rigid and solid groups, barriers, surface tension,
// colour mixing, zombies, and the counts the builtins report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/RValue.h"
#include "runner/Function/Function_Physics.h"
#include "runner/Object/InstanceFixture.h"
#include "runner/Physics/ParticleSystem.h"
#include "runner/Physics/PhysicsWorld.h"
#include "tests/support/Values.h"

namespace physics_particle_motion_test {
namespace {

using namespace particle_flag;

constexpr float kFactor = 0.01f;  // metres a pixel
constexpr float kRadius = 3;     // pixels: a diameter of 6, the lattice's stride 4.5

class MotionTest : public InstanceWorld {
protected:
    void SetUp() override {
        InstanceWorld::SetUp();
        world = new CPhysicsWorld(kFactor, 60);
        world->SetGravity(0, 10);
        room.physicsWorld = world;
        box2d::SetRefusalHook(Quiet);
        CObject* o = AddObject(0, "obj_body");
        o->usesPhysics = true;
        AddEvent(o, kEventCollision, 0, Touch);  // its bodies collide with each other
        ObjectLists_Build();
        world->SetParticleRadius(kRadius);
    }
    void TearDown() override {
        box2d::SetRefusalHook(nullptr);
        room.physicsWorld = nullptr;
        delete world;
        for (int32_t id : fixtureIds) PhysicsFixture_Delete(id);
        if (registered) Function_FreeTable();
        InstanceWorld::TearDown();
    }
    static void Quiet(const char*, const char*) {}
    static void Touch(CInstance*, CInstance*) {}

    // A box body of half-size (hw, hh) pixels centred at (x, y); static when
    // density is 0.
    CInstance* Box(float x, float y, float hw, float hh, float density = 0) {
        CPhysicsFixture* f = PhysicsFixture_Create();
        fixtureIds.push_back(f->id);
        f->SetBoxShape(hw * kFactor, hh * kFactor);
        f->density = density;
        f->friction = 0.2f;
        CInstance* i = Make(0, x, y);
        EXPECT_GE(world->CreateBody(f, i, 0, 0, false), 0);
        return i;
    }
    // An open tank: a floor whose top is at y 200 between x 100 and x 100 +
    // width, and two walls up to y 0.
    void Tank(float width) {
        Box(100 + width / 2, 210, width / 2 + 20, 10);
        Box(90, 100, 10, 110);
        Box(110 + width, 100, 10, 110);
    }
    int32_t Group(uint32_t flags, uint32_t groupFlags, float x, float y, float hw, float hh, int32_t colour = 0xFFFFFF) {
        world->BeginParticleGroup(flags, groupFlags, x, y, 0, 0, 0, 0, colour, 1, 1, 0);
        world->SetParticleGroupBox(hw, hh);
        return world->EndParticleGroup();
    }
    void Frames(int32_t n) {
        for (int32_t k = 0; k < n; ++k) PhysicsWorldUpdate(world, 60, false);
    }
    float Px(size_t i) const { return world->particles.x[i] / kFactor; }
    float Py(size_t i) const { return world->particles.y[i] / kFactor; }
    // The particles' extent in pixels over [first, last).
    void Extent(int32_t first, int32_t last, float* x0, float* y0, float* x1, float* y1) const {
        *x0 = *y0 = 1e9f, *x1 = *y1 = -1e9f;
        for (int32_t i = first; i < last; ++i) {
            *x0 = std::min(*x0, Px(size_t(i))), *x1 = std::max(*x1, Px(size_t(i)));
            *y0 = std::min(*y0, Py(size_t(i))), *y1 = std::max(*y1, Py(size_t(i)));
        }
    }
    // How far a group's particles are from its starting shape (pixels, root
    // mean square), after the best fitting rotation about the centre.
    float ShapeError(const ParticleGroup* g, const std::vector<float>& rest) const {
        float cx, cy, rx = 0, ry = 0;
        world->particles.GroupCentre(g, &cx, &cy);
        for (int32_t k = 0; k < g->count; ++k) rx += rest[2 * size_t(k)], ry += rest[2 * size_t(k) + 1];
        rx /= float(g->count), ry /= float(g->count);
        double s = 0, c = 0;
        for (int32_t k = 0; k < g->count; ++k) {
            const size_t i = size_t(g->first + k);
            const double ox = rest[2 * size_t(k)] - rx, oy = rest[2 * size_t(k) + 1] - ry;
            const double px = world->particles.x[i] - cx, py = world->particles.y[i] - cy;
            s += ox * py - oy * px, c += ox * px + oy * py;
        }
        const double len = std::sqrt(s * s + c * c);
        s /= len, c /= len;
        double sum = 0;
        for (int32_t k = 0; k < g->count; ++k) {
            const size_t i = size_t(g->first + k);
            const double ox = rest[2 * size_t(k)] - rx, oy = rest[2 * size_t(k) + 1] - ry;
            const double ex = world->particles.x[i] - cx - (c * ox - s * oy);
            const double ey = world->particles.y[i] - cy - (s * ox + c * oy);
            sum += ex * ex + ey * ey;
        }
        return float(std::sqrt(sum / g->count)) / kFactor;
    }
    std::vector<float> Positions(const ParticleGroup* g) const {
        std::vector<float> out;
        for (int32_t i = g->first; i < g->first + g->count; ++i)
            out.insert(out.end(), {world->particles.x[size_t(i)], world->particles.y[size_t(i)]});
        return out;
    }
    RValue Call(const char* name, std::vector<RValue> args) {
        if (!registered) Builtins_RegisterPhysics();
        registered = true;
        int32_t index = -1;
        EXPECT_TRUE(Function_Find(name, &index)) << name;
        const char* n = nullptr;
        BuiltinScriptFn fn = nullptr;
        int32_t count = 0;
        Function_GetInfo(index, &n, &fn, &count);
        RValue result = Undefined();
        fn(result, nullptr, nullptr, int32_t(args.size()), args.data());
        return result;
    }

    CPhysicsWorld* world = nullptr;
    std::vector<int32_t> fixtureIds;
    bool registered = false;
};

TEST_F(MotionTest, WaterPouredIntoATankSettlesFlatAtTheHeightOfItsVolume) {
    const float width = 90;
    Tank(width);
    // A tall column at one side, so it must flow across the floor.
    Group(0, 0, 120, 100, 18, 80);
    const int32_t n = world->GetParticleCount();
    ASSERT_GT(n, 250);
    Frames(360);
    ASSERT_EQ(world->GetParticleCount(), n);
    // Each particle stands for a stride × stride of water.
    const float stride = 0.75f * 2 * kRadius;
    const float surface = 200 - float(n) * stride * stride / width;
    // The top particle of each stride-wide column, away from the walls.
    std::map<int, float> top;
    for (int32_t i = 0; i < n; ++i) {
        const float px = Px(size_t(i)), py = Py(size_t(i));
        ASSERT_GT(px, 100) << "inside the tank";
        ASSERT_LT(px, 100 + width);
        ASSERT_LT(py, 200);
        const int column = int((px - 100) / stride);
        if (column < 2 || column > int(width / stride) - 3) continue;
        if (top.count(column) == 0 || py < top[column]) top[column] = py;
    }
    ASSERT_GE(top.size(), 10u);
    float lo = 1e9f, hi = -1e9f;
    for (const auto& [column, y] : top) lo = std::min(lo, y), hi = std::max(hi, y);
    EXPECT_LT(hi - lo, 2 * kRadius) << "flat within a diameter";
    // A top particle's centre lies half a stride under the water's surface.
    for (const auto& [column, y] : top) EXPECT_NEAR(y - stride / 2, surface, 2 * kRadius) << "column " << column;
    // And it has stopped.
    float fastest = 0;
    for (int32_t i = 0; i < n; ++i)
        fastest = std::max(fastest, std::hypot(world->particles.vx[size_t(i)], world->particles.vy[size_t(i)]));
    EXPECT_LT(fastest / kFactor, 30) << "pixels a second";
}

TEST_F(MotionTest, ViscousAndPowderFlowLessThanWater) {
    // The same column released on a wide floor, once for each kind: how far
    // its foot spreads in half a second, and how high the heap stays.
    struct Case {
        uint32_t flags;
        float spread, height;
    };
    std::vector<Case> cases = {{0, 0, 0}, {kViscous, 0, 0}, {kPowder, 0, 0}};
    for (Case& c : cases) {
        world->DeleteParticlesInBox(0, 0, 1e6f, 1e6f);
        Frames(1);
        if (fixtureIds.empty()) Box(400, 210, 400, 10);
        const int32_t g = Group(c.flags, 0, 400, 140, 15, 55);
        Frames(30);
        float x0, y0, x1, y1;
        Extent(0, world->GetParticleCount(), &x0, &y0, &x1, &y1);
        c.spread = x1 - x0;
        Frames(270);
        Extent(0, world->GetParticleCount(), &x0, &y0, &x1, &y1);
        c.height = 200 - y0;
        world->DeleteParticleGroup(g);
    }
    const Case& water = cases[0];
    const Case& viscous = cases[1];
    const Case& powder = cases[2];
    EXPECT_LT(viscous.spread, 0.8f * water.spread) << "water " << water.spread << ", viscous " << viscous.spread;
    // Water levels out; powder keeps a heap whose sides slope.
    EXPECT_LT(water.height, 4 * 2 * kRadius) << water.height;
    EXPECT_GT(powder.height, 2 * water.height) << "powder " << powder.height << ", water " << water.height;
}

TEST_F(MotionTest, PowderPileHasASlope) {
    Box(400, 210, 400, 10);
    // Poured in small batches onto one spot.
    for (int32_t k = 0; k < 14; ++k) {
        Group(kPowder, 0, 400, 120, 8, 8);
        Frames(40);
    }
    Frames(120);
    const int32_t n = world->GetParticleCount();
    // The heap's height in bands across it: highest in the middle, falling
    // off to both sides.
    float x0, y0, x1, y1;
    Extent(0, n, &x0, &y0, &x1, &y1);
    const float middle = 0.5f * (x0 + x1), half = 0.5f * (x1 - x0);
    auto heightNear = [&](float at) {
        float top = 200;
        for (int32_t i = 0; i < n; ++i) {
            if (std::fabs(Px(size_t(i)) - at) < 6) top = std::min(top, Py(size_t(i)));
        }
        return 200 - top;
    };
    // Mean heights of the middle third and of the outer thirds.
    float inner = 0, outer = 0;
    int32_t ni = 0, no = 0;
    for (float f = -0.95f; f < 1.0f; f += 0.1f) {
        const float at = heightNear(middle + f * half);
        if (std::fabs(f) < 0.34f) {
            inner += at, ++ni;
        } else if (std::fabs(f) > 0.66f) {
            outer += at, ++no;
        }
    }
    inner /= float(ni), outer /= float(no);

    EXPECT_GT(inner, 5 * kRadius) << "a heap, not a layer";
    EXPECT_GT(inner - outer, kRadius) << "inner " << inner << ", outer " << outer;
    EXPECT_GT(inner / half, 0.15f) << "a slope of " << inner / half;
}

TEST_F(MotionTest, ElasticAndSpringGroupsReturnToTheirShapeWaterDoesNot) {
    world->SetGravity(0, 0);
    struct Case {
        uint32_t flags;
        float error;
    };
    std::vector<Case> cases = {{kElastic, 0}, {kSpring, 0}, {0, 0}};
    float x = 200;
    for (Case& c : cases) {
        const int32_t id = Group(c.flags, 0, x, 200, 15, 15);
        x += 200;
        const ParticleGroup* g = world->ParticleGroupAt(id);
        const std::vector<float> rest = Positions(g);
        // The left half pushed inward by 3 pixels, half a diameter.
        float cx, cy;
        world->particles.GroupCentre(g, &cx, &cy);
        for (int32_t i = g->first; i < g->first + g->count; ++i) {
            if (world->particles.x[size_t(i)] < cx) world->particles.x[size_t(i)] += 3 * kFactor;
        }
        EXPECT_GT(ShapeError(g, rest), 1.0f) << c.flags << ": the push deforms it";
        Frames(180);
        c.error = ShapeError(g, rest);
    }
    EXPECT_LT(cases[0].error, 1.0f) << "elastic, pixels";
    EXPECT_LT(cases[1].error, 1.5f) << "spring, pixels";
    EXPECT_GT(cases[2].error, 3.0f) << "water keeps no shape";
}

TEST_F(MotionTest, ALightBoxFloatsOnWaterAndAHeavyOneSinks) {
    const float width = 120;
    struct Case {
        float density;
        float y;
    };
    std::vector<Case> cases = {{0.5f, 0}, {3.0f, 0}};
    for (Case& c : cases) {
        world->DeleteParticlesInBox(0, 0, 1e6f, 1e6f);
        Frames(1);
        if (fixtureIds.empty()) Tank(width);
        Group(0, 0, 100 + width / 2, 180, width / 2 - 2, 20);  // 40 pixels of water
        Frames(120);
        CInstance* box = Box(100 + width / 2, 140, 12, 12, c.density);
        Frames(360);
        c.y = box->y;
        Physics_FreeInstanceBody(box);
    }
    const float stride = 0.75f * 2 * kRadius;
    ASSERT_GT(world->GetParticleCount(), 0);
    // Water 40 pixels deep: its surface near y 160. Floating at half its
    // density, half the box (12 of 24 pixels) is under it.
    EXPECT_NEAR(cases[0].y, 160, 3 * stride) << "floats";
    EXPECT_GT(cases[1].y, 200 - 12 - 2 * stride) << "sinks to the floor";
    EXPECT_LE(cases[1].y, 200 - 12 + 0.5f);
}

TEST_F(MotionTest, WallParticlesHoldWaterAndNeverMove) {
    // A floor of wall particles under a block of water; no fixture at all.
    const int32_t wall = Group(kWall, 0, 300, 200, 200, 6);  // three rows
    const ParticleGroup* w = world->ParticleGroupAt(wall);
    const std::vector<float> before = Positions(w);
    Group(0, 0, 300, 170, 20, 20);
    Frames(240);
    EXPECT_EQ(Positions(world->ParticleGroupAt(wall)), before);
    float x0, y0, x1, y1;
    Extent(w->first, w->first + w->count, &x0, &y0, &x1, &y1);
    // Pressed into the top row's gaps at most, never past the middle row.
    // (Water that spills over the ends falls past them, as it should.)
    const float middle = 0.5f * (y0 + y1);
    int32_t through = 0, held = 0;
    for (int32_t i = 0; i < world->GetParticleCount(); ++i) {
        if (world->particles.group[size_t(i)] == w || Px(size_t(i)) < x0 || Px(size_t(i)) > x1) continue;
        if (Py(size_t(i)) > middle) {
            ++through;
        } else {
            ++held;
        }
    }
    EXPECT_GT(held, 50);
    EXPECT_EQ(through, 0) << "water fell through the wall";
}

TEST_F(MotionTest, RigidGroupsKeepTheirShapeAndSolidOnesKeepWaterOut) {
    Box(400, 210, 400, 10);
    // A rigid, solid block that lands on the floor, then water poured on it.
    const int32_t id = Group(0, particle_group_flag::kRigid | particle_group_flag::kSolid, 400, 150, 20, 10);
    const ParticleGroup* g = world->ParticleGroupAt(id);
    const std::vector<float> rest = Positions(g);
    Frames(60);
    Group(0, 0, 400, 80, 12, 30);
    Frames(180);
    EXPECT_LT(ShapeError(g, rest), 0.05f) << "rigid";
    float x0, y0, x1, y1;
    Extent(g->first, g->first + g->count, &x0, &y0, &x1, &y1);
    EXPECT_NEAR(y1, 200 - kRadius, kRadius) << "resting on the floor";
    int32_t inside = 0;
    for (int32_t i = 0; i < world->GetParticleCount(); ++i) {
        if (world->particles.group[size_t(i)] == g) continue;
        if (Px(size_t(i)) > x0 + 1 && Px(size_t(i)) < x1 - 1 && Py(size_t(i)) > y0 + 1 && Py(size_t(i)) < y1 - 1)
            ++inside;
    }
    EXPECT_EQ(inside, 0);
    // The group's position follows its motion; a water group's stays put.
    EXPECT_NEAR(world->GetParticleGroupY(id), 200 - 10 - 0.5f * 0.75f * 2 * kRadius, 2 * kRadius);
}

TEST_F(MotionTest, BarrierParticlesStopFastParticles) {
    world->SetGravity(0, 0);
    // A barrier line of spaced particles across the path of fast ones; with
    // plain wall particles the same line lets them through.
    for (uint32_t extra : {kBarrier, 0u}) {
        world->DeleteParticlesInBox(0, 0, 1e6f, 1e6f);
        Frames(1);
        // The line made at twice the radius (stride 9), then the radius
        // back: gaps of 3 pixels between particles 6 wide.
        world->SetParticleRadius(2 * kRadius);
        world->BeginParticleGroup(kWall | extra, 0, 200, 100, 0, 0, 0, 0, 0xFFFFFF, 1, 1, 0);
        world->SetParticleGroupBox(60, 1);
        const int32_t line = world->EndParticleGroup();
        world->SetParticleRadius(kRadius);
        ASSERT_GT(world->ParticleGroupAt(line)->count, 10);
        for (int32_t k = 0; k < 40; ++k)
            world->CreateParticle(0, 150 + 2.5f * float(k), 80, 0, 1e4f, 0xFFFFFF, 1, 0);
        Frames(20);
        int32_t past = 0;
        for (int32_t i = 0; i < world->GetParticleCount(); ++i) {
            if (world->particles.group[size_t(i)] == nullptr && Py(size_t(i)) > 100) ++past;
        }
        if (extra != 0) {
            EXPECT_EQ(past, 0) << "through the barrier";
        } else {
            EXPECT_GT(past, 0) << "a line of plain walls with gaps lets particles by";
        }
        world->DeleteParticleGroup(line);
    }
}

TEST_F(MotionTest, TensileWaterRoundsItselfOff) {
    world->SetGravity(0, 0);
    // A square drop: surface tension pulls the corners in, plain water
    // keeps them.
    float corner[2];
    for (uint32_t flags : {kTensile, 0u}) {
        const int32_t id = Group(flags, 0, flags != 0 ? 200 : 500, 200, 20, 20);
        Frames(120);
        const ParticleGroup* g = world->ParticleGroupAt(id);
        float cx, cy, far = 0;
        world->particles.GroupCentre(g, &cx, &cy);
        for (int32_t i = g->first; i < g->first + g->count; ++i)
            far = std::max(far, std::hypot(world->particles.x[size_t(i)] - cx, world->particles.y[size_t(i)] - cy));
        corner[flags != 0 ? 0 : 1] = far / kFactor;
    }
    EXPECT_LT(corner[0], corner[1] - 2) << "tensile " << corner[0] << ", water " << corner[1];
}

TEST_F(MotionTest, ColourMixingOnlyBetweenMixingParticles) {
    world->SetGravity(0, 0);
    struct Case {
        uint32_t a, b;
        bool mixes;
    };
    const Case cases[] = {{kColourMixing, kColourMixing, true}, {kColourMixing, 0, false}, {0, 0, false}};
    float x = 0;
    for (const Case& c : cases) {
        const int32_t red = world->CreateParticle(c.a, x, 0, 0, 0, 0x0000FF, 1, 0);
        const int32_t blue = world->CreateParticle(c.b, x + 4, 0, 0, 0, 0xFF0000, 1, 0);
        x += 100;
        Frames(30);
        const uint8_t* r = &world->particles.colour[4 * size_t(red)];
        const uint8_t* b = &world->particles.colour[4 * size_t(blue)];
        if (c.mixes) {
            EXPECT_NEAR(r[0], 128, 8);
            EXPECT_NEAR(r[2], 128, 8);
            EXPECT_NEAR(b[0], 128, 8);
            EXPECT_EQ(r[3], 255) << "equal alphas stay";
        } else {
            EXPECT_EQ(std::vector<int>({r[0], r[2], b[0], b[2]}), std::vector<int>({255, 0, 0, 255}));
        }
    }
}

TEST_F(MotionTest, ZombiesGoAtTheStepAndTheBuiltinsCountWhatIsLeft) {
    world->SetGravity(0, 0);
    const int32_t id = Group(0, 0, 100, 100, 9, 9);  // 5 × 5
    const int32_t lone = world->CreateParticle(0, 400, 400, 0, 0, 0, 1, 0);
    ASSERT_EQ(Call("physics_particle_count", {}).val, 26);
    Call("physics_particle_set_flags", {Num(lone), Num(kZombie)});
    Call("physics_particle_set_flags", {Num(world->ParticleGroupAt(id)->first), Num(kZombie | kWall)});
    EXPECT_EQ(Call("physics_particle_count", {}).val, 26) << "until the step";
    Frames(1);
    EXPECT_EQ(Call("physics_particle_count", {}).val, 24);
    EXPECT_EQ(Call("physics_particle_group_count", {Num(id)}).val, 24);
    const double stride = 0.75 * 2 * kRadius * kFactor;
    EXPECT_NEAR(Call("physics_particle_group_get_mass", {Num(id)}).val, 24 * stride * stride, 1e-6)
        << "density × stride² a particle";
    // A water group at rest in its lattice does not move.
    EXPECT_NEAR(Call("physics_particle_group_get_vel_x", {Num(id)}).val, 0, 1e-3);
    EXPECT_NEAR(Call("physics_particle_group_get_vel_y", {Num(id)}).val, 0, 1e-3);
}

TEST(ParticleSubSteps, AsGravityAndTheRadiusNeed) {
    struct Case {
        float radius, gravity;
        int32_t steps;
    };
    // g h² ≤ 0.004 r for each sub-step of h.
    const Case cases[] = {{1.0f, 10, 1}, {0.3f, 10, 2}, {0.1f, 10, 3}, {0.001f, 10, 8}, {0.1f, 0, 1}};
    for (const Case& c : cases) {
        ParticleSystem p;
        p.SetRadius(c.radius);
        EXPECT_EQ(p.SubSteps(1.0f / 60.0f, 0, c.gravity), c.steps) << c.radius << " " << c.gravity;
    }
}

// An elastic spring box of n x n lattice points bonds each point to the
// neighbours after it in reach (the next in its row, three in the next
// row) and makes a triangle of each three mutual neighbours: the counts of
// the lattice. Placed so far out that float precision runs its positions
// together, the same group keeps to those counts instead of bonding every
// particle to every other (which grew with the cube of the group).
TEST(ParticleGroupBonds, FollowTheLatticeAndStayWithinItsCountsWherePositionsRunTogether) {
    constexpr int32_t n = 21;  // points a side, at -10 to 10 strides
    struct Case {
        float x;
        bool collapsed;
    };
    for (const Case c : {Case{0.0f, false}, Case{123.0f, false}, Case{1e9f, true}}) {
        ParticleSystem p;
        p.SetRadius(0.01f);
        const float stride = p.ParticleStride();
        ParticleShape box;
        box.SetBox(10.25f * stride, 10.25f * stride);
        ParticleGroupDef def;
        def.flags = kElastic | kSpring;
        def.x = c.x;
        ParticleGroup* g = p.CreateGroup(def, box);
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(g->count, n * n) << c.x;
        if (c.collapsed) {
            EXPECT_EQ(p.x[0], p.x[size_t(n * n - 1)]) << "the positions did not run together";
            EXPECT_LE(p.pairs.size(), size_t(4 * n * n));
            EXPECT_LE(p.triads.size(), size_t(6 * n * n));
        } else {
            // Per row n - 1, between rows 3 n - 2 per row pair; two triangles a
            // square of the lattice.
            EXPECT_EQ(p.pairs.size(), size_t(n * (n - 1) + (n - 1) * (3 * n - 2))) << c.x;
            EXPECT_EQ(p.triads.size(), size_t(4 * (n - 1) * (n - 1))) << c.x;
        }
    }
}

}  // namespace
}  // namespace physics_particle_motion_test
