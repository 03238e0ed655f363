// Physics particles: groups and their ids, buffers written byte for byte,
// the motion of a sub-step (free fall, rest on a fixture, deletion and
// joins), and the particle builtins' messages.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferBuiltins.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/RValue.h"
#include "runner/Function/Function_Physics.h"
#include "runner/Physics/PhysicsWorld.h"
#include "runner/Object/InstanceFixture.h"
#include "tests/support/Values.h"

namespace physics_particles_test {
namespace {

// Fixture for the particle tests: each test gets its own world at 0.1 metres a pixel with gravity
// 10 m/s² towards larger y. World methods take pixels, while the particle arrays they fill hold
// metres, which is why the tests divide raw positions by 0.1f. Bodies, buffers and the function
// table are made by the tests that need them and given back in TearDown.
class ParticleTest : public InstanceWorld {
protected:
    void SetUp() override {
        InstanceWorld::SetUp();
        world = new CPhysicsWorld(0.1f, 60);
        world->SetGravity(0, 10);
        // The builtins find the world through the room, so without this line Call would raise the
        // missing world error.
        room.physicsWorld = world;
        box2d::SetRefusalHook(Quiet);
    }
    // The room lets go of the world before it is deleted, so it is not left with a dangling
    // pointer. Fixtures go after the world whose bodies were made from them, and the base class,
    // which owns the room and instances, is torn down last.
    void TearDown() override {
        box2d::SetRefusalHook(nullptr);
        room.physicsWorld = nullptr;
        delete world;
        for (int32_t b : buffers) Buffer_Delete(b);
        for (int32_t id : fixtureIds) PhysicsFixture_Delete(id);
        // The function table is freed only if Call filled it; most tests never touch it.
        if (registered) Function_FreeTable();
        InstanceWorld::TearDown();
    }
    static void Quiet(const char*, const char*) {}

    // A group box of half-size (hw, hh) pixels at (x, y).
    int32_t GroupBox(float x, float y, float hw, float hh, uint32_t flags = 0, int32_t category = 0) {
        // The start angle, velocity and spin are all zero here, and strength and alpha are 1. The
        // box stays set in the world after the end, so a test may call EndParticleGroup again to
        // get another group like it.
        world->BeginParticleGroup(flags, 0, x, y, 0, 0, 0, 0, 0xFFFFFF, 1, 1, category);
        world->SetParticleGroupBox(hw, hh);
        return world->EndParticleGroup();
    }
    int32_t NewBuffer() {
        // Alignment 1 packs values back to back, which the byte counts and the odd start offset in
        // the data test depend on. The 16 bytes are only a start, as the buffer grows with what is
        // written.
        const int32_t b = Buffer_Create(16, buffer_grow, 1);
        buffers.push_back(b);
        return b;
    }
    static std::vector<uint8_t> Bytes(int32_t index, int32_t count) {
        std::vector<uint8_t> out;
        RValue v;
        for (int32_t k = 0; k < count; ++k) {
            // Reset for each byte, so that a value left from the previous Peek cannot pass for
            // this one.
            RValue_FromReal(&v, -1);
            Buffer_Get(index)->Peek(k, eBuffer_U8, &v);
            out.push_back(uint8_t(RValue_AsReal(&v)));
        }
        return out;
    }
    static float F32(const std::vector<uint8_t>& b, size_t at) {
        float f;
        // Copied rather than read through a cast pointer, because offsets such as 3 are not
        // aligned for a float. The bytes are taken in the machine's own order.
        std::memcpy(&f, &b[at], 4);
        return f;
    }
    static uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
        uint32_t u;
        std::memcpy(&u, &b[at], 4);
        return u;
    }
    void Frames(int32_t n) {
        for (int32_t k = 0; k < n; ++k) PhysicsWorldUpdate(world, 60, false);
    }
    // Runs a builtin by name as a script would, passing self as both self and other. The builtins
    // are registered on the first call only, and the flag set then tells TearDown to free the
    // table. The result starts undefined, so a builtin that sets nothing is noticed.
    RValue Call(const char* name, std::vector<RValue> args, CInstance* self = nullptr) {
        if (!registered) Builtins_RegisterPhysics();
        registered = true;
        int32_t index = -1;
        EXPECT_TRUE(Function_Find(name, &index)) << name;
        const char* n = nullptr;
        BuiltinScriptFn fn = nullptr;
        int32_t count = 0;
        Function_GetInfo(index, &n, &fn, &count);
        RValue result = Undefined();
        fn(result, self, self, int32_t(args.size()), args.data());
        return result;
    }

    CPhysicsWorld* world = nullptr;
    std::vector<int32_t> buffers;
    std::vector<int32_t> fixtureIds;
    bool registered = false;
};

TEST_F(ParticleTest, GroupIdsReuseEmptySlotsAndTheTableGrows) {
    world->SetParticleRadius(2);  // stride 3 pixels
    EXPECT_EQ(GroupBox(100, 100, 10, 10), 0);
    const int32_t first = world->GetParticleGroupCount(0);
    EXPECT_GT(first, 0);
    // A second end without a new shape reuses the box.
    EXPECT_EQ(world->EndParticleGroup(), 1);
    EXPECT_EQ(world->GetParticleGroupCount(1), first);
    world->DeleteParticleGroup(0);
    // The id is free as soon as the group is deleted: no frame has run since, although single
    // particles only leave at a step.
    EXPECT_EQ(world->EndParticleGroup(), 0) << "the empty slot first";
    EXPECT_EQ(world->GetParticleGroupCount(7), 0) << "outside the table";
    // Growth (length + 1) × 3 / 2.
    CPhysicsWorld w(0.1f, 60);
    // A separate world, so that its table starts empty. From length 0 it grows to 1 × 3 / 2 = 1,
    // then 2 × 3 / 2 = 3, 4 × 3 / 2 = 6 and 7 × 3 / 2 = 10, each time only when an id no longer
    // fits.
    w.SetParticleRadius(2);
    w.BeginParticleGroup(0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0);
    w.SetParticleGroupCircle(4);
    std::vector<size_t> sizes;
    for (int32_t k = 0; k < 7; ++k) {
        EXPECT_EQ(w.EndParticleGroup(), k);
        sizes.push_back(w.groupTable.size());
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{1, 3, 3, 6, 6, 6, 10}));
}

TEST_F(ParticleTest, GroupShapesFillTheirLattice) {
    // Stride 1 pixel: a box (0, 5) is 2 wide (the zero half-width is 1), 10 high.
    world->SetParticleRadius(1.0f / 1.5f);
    // The lattice stride is 1.5 times the radius, so a radius of 1 / 1.5 puts lattice points one
    // pixel apart and the extents below can be read as counts of rows.
    ASSERT_EQ(GroupBox(50, 50, 0, 5), 0);
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (int32_t i = 0; i < world->GetParticleCount(); ++i) {
        const float x = world->particles.x[size_t(i)] / 0.1f, y = world->particles.y[size_t(i)] / 0.1f;
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    EXPECT_GE(x0, 49 - 1e-3f);
    EXPECT_LE(x1, 51 + 1e-3f);
    EXPECT_GE(y0, 45 - 1e-3f);
    EXPECT_LE(y1, 55 + 1e-3f);
    // The box is 10 high, but its outermost rows may fall just inside or outside the edge, so a
    // row may be missing at each end.
    EXPECT_GE(y1 - y0, 8 - 1e-3f);
    EXPECT_LE(x1 - x0, 2 + 1e-3f);
    // A circle holds about π r² / stride² particles.
    world->SetParticleRadius(2);  // stride 3
    world->BeginParticleGroup(0, 0, 300, 300, 0, 0, 0, 0, 0, 1, 1, 0);
    world->SetParticleGroupCircle(50);
    const int32_t c = world->EndParticleGroup();
    const double want = 3.14159265 * 50 * 50 / 9;
    // 2500 π / 9 is about 873 particles; the tenth of slack is for lattice points near the rim,
    // which fall in or out whole.
    EXPECT_NEAR(world->GetParticleGroupCount(c), want, want * 0.1);
    EXPECT_NEAR(world->GetParticleGroupCentreX(c), 300, 0.5);
    EXPECT_NEAR(world->GetParticleGroupX(c), 300, 1e-3);
    EXPECT_NEAR(world->GetParticleGroupMass(c), world->GetParticleGroupCount(c) * 0.3f * 0.3f, 1e-3)
        << "density 1 × stride² (metres) each";
    // Polygons of 1 or 2 points make no group; a triangle does.
    for (int32_t points : {1, 2, 3}) {
        // No new BeginParticleGroup: only the shape changes, and the rest of the definition is
        // still the circle's. A refused polygon must return -1 and also leave the particle count
        // as it was.
        world->SetParticleGroupPolygon();
        const float xy[3][2] = {{0, 0}, {60, 0}, {0, 60}};
        for (int32_t k = 0; k < points; ++k) world->AddParticleGroupPoint(xy[k][0], xy[k][1]);
        const int32_t before = world->GetParticleCount();
        const int32_t id = world->EndParticleGroup();
        if (points < 3) {
            EXPECT_EQ(id, -1) << points;
            EXPECT_EQ(world->GetParticleCount(), before);
        } else {
            EXPECT_GE(id, 0);
            // Half of 60 × 60 is 1800 square pixels, at 9 a particle about 200, give or take 30
            // for the slanted edge.
            EXPECT_NEAR(world->GetParticleGroupCount(id), 60.0 * 60 / 2 / 9, 60.0 * 60 / 2 / 9 * 0.15);
        }
    }
}

TEST_F(ParticleTest, GroupVelocityAndAngle) {
    world->SetParticleRadius(2);
    // Turned 90 degrees (the library angle is negated), spinning at 90 °/s.
    world->BeginParticleGroup(0, 0, 100, 100, 90, 30, 0, 90, 0, 1, 1, 0);
    world->SetParticleGroupBox(20, 4);
    const int32_t g = world->EndParticleGroup();
    // Read back before any frame runs, so this is the starting angle with its sign turned, not the
    // effect of the spin. The angular velocity further down keeps the sign it was given.
    EXPECT_NEAR(world->GetParticleGroupAngle(g), -90, 1e-3);
    float w = 0, h = 0;
    for (int32_t i = 0; i < world->GetParticleCount(); ++i) {
        w = std::max(w, std::fabs(world->particles.x[size_t(i)] / 0.1f - 100));
        h = std::max(h, std::fabs(world->particles.y[size_t(i)] / 0.1f - 100));
    }
    // The half-sizes 20 and 4 have changed places: no particle is more than 4 pixels to the side,
    // while some are over 15 above or below.
    EXPECT_LE(w, 4 + 1e-3f) << "the long side turned upright";
    EXPECT_GT(h, 15);
    EXPECT_NEAR(world->GetParticleGroupVelocityX(g), 30, 1e-3);
    EXPECT_NEAR(world->GetParticleGroupAngularVelocity(g), 90, 0.5);
    EXPECT_GT(world->GetParticleGroupInertia(g), 0);
}

TEST_F(ParticleTest, DataIsWrittenByteForByteAndThePositionKept) {
    // The two particles differ in every field, so data from the wrong one shows. No frame is run,
    // so position and velocity are still the numbers given here.
    world->CreateParticle(7, 10, 20, 30, -40, 0x332211, 0.5f, 9);
    world->CreateParticle(0, 15, 25, 0, 0, 0x0000FF, 1.0f, 0);
    const int32_t b = NewBuffer();
    // Writing starts at the buffer's position, here 3, not at its beginning.
    Buffer_Get(b)->Seek(0, 3);
    struct Case {
        uint32_t flags;
        int32_t bytesEach;
    } cases[] = {{1, 4}, {2, 8}, {4, 8}, {8, 4}, {16, 4}, {2 | 8, 12}, {31, 28}};
    for (const Case& c : cases) {
        world->WriteAllParticleData(Buffer_Get(b), c.flags);
        // A relative seek by 0 only reports the position. It is still 3 after the write, so each
        // case overwrites the one before and can be read from the same offset.
        EXPECT_EQ(Buffer_Get(b)->Seek(1, 0), 3) << c.flags;
        const std::vector<uint8_t> out = Bytes(b, 3 + 2 * c.bytesEach + 4);
        size_t at = 3;
        if (c.flags & 1) {
            EXPECT_EQ(U32(out, at), 7u);
            at += 4;
        }
        if (c.flags & 2) {
            EXPECT_NEAR(F32(out, at), 10, 1e-4);
            EXPECT_NEAR(F32(out, at + 4), 20, 1e-4);
            at += 8;
        }
        if (c.flags & 4) {
            EXPECT_NEAR(F32(out, at), 30, 1e-3);
            EXPECT_NEAR(F32(out, at + 4), -40, 1e-3);
            at += 8;
        }
        if (c.flags & 8) {
            // The colour goes in with red in its low byte, 0x11, and comes out with red above
            // green and blue. The alpha is cut, not rounded: 127.5 becomes 127, or 0x7F.
            EXPECT_EQ(U32(out, at), 0x7F112233u) << "ARGB, alpha int(0.5 × 255)";
            at += 4;
        }
        if (c.flags & 16) {
            EXPECT_EQ(U32(out, at), 9u);
            at += 4;
        }
        EXPECT_EQ(at, size_t(3 + c.bytesEach)) << c.flags;
        if (c.flags == (2 | 8)) {
            EXPECT_NEAR(F32(out, at), 15, 1e-4) << "the second particle follows at once";
            EXPECT_EQ(U32(out, at + 8), 0xFFFF0000u);
        }
    }
    // One particle; an index equal to the count writes nothing.
    const int32_t c = NewBuffer();
    world->WriteOneParticleData(Buffer_Get(c), 16, 1);
    world->WriteOneParticleData(Buffer_Get(c), 16, 2);
    world->WriteParticleData(Buffer_Get(c), 16, 1, 3);
    RValue v;
    // Starts at -5, so the 0 expected below has to come from Peek.
    RValue_FromReal(&v, -5);
    Buffer_Get(c)->Peek(4, eBuffer_U32, &v);
    EXPECT_EQ(Bytes(c, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(RValue_AsReal(&v), 0) << "nothing past the first write";
}

TEST_F(ParticleTest, GroupDataAndTheBufferMessages) {
    world->SetParticleRadius(2);
    // A particle outside the group, placed first so that the group does not begin at index 0. Its
    // category 0 would show up among the fives if the write began at the start of the arrays.
    world->CreateParticle(0, 0, 0, 0, 0, 0, 1, 0);
    const int32_t g = GroupBox(100, 100, 3, 3, 0, 5);
    const int32_t n = world->GetParticleGroupCount(g);
    ASSERT_GT(n, 1);
    const int32_t b = NewBuffer();
    RValue r = Call("physics_particle_group_get_data", {Num(g), Ref(kRefTypeBuffer, b), Num(16)});
    EXPECT_EQ(r.val, -1);
    const std::vector<uint8_t> out = Bytes(b, 4 * n + 4);
    for (int32_t k = 0; k < n; ++k) EXPECT_EQ(U32(out, size_t(4 * k)), 5u) << "only the group's particles";
    EXPECT_EQ(U32(out, size_t(4 * n)), 0u);
    // No buffer has index 77; Raised gives back the error's text as the second of its pair.
    auto raised = Raised([&] { Call("physics_particle_get_data", {Num(77), Num(2)}); });
    EXPECT_EQ(raised.second, "Illegal Buffer Index");
    // The fixture holds its own pointer to the world, so taking it off the room loses nothing and
    // TearDown can still delete it.
    room.physicsWorld = nullptr;
    raised = Raised([&] { r = Call("physics_particle_group_end", {}); });
    EXPECT_EQ(raised.second, "physics_particle_group_end() The current room does not have a physics world representation");
    EXPECT_EQ(r.val, -1);
    room.physicsWorld = world;
}

TEST_F(ParticleTest, FreeFallAndGravityScale) {
    const int32_t a = world->CreateParticle(0, 100, 0, 0, 0, 0, 1, 0);
    Frames(60);
    // ½ g t² = 5 m = 50 pixels.
    EXPECT_NEAR(world->particles.y[size_t(a)] / 0.1f, 50, 0.5);
    world->SetParticleGravityScale(0);
    // A gravity scale of 0 stops further acceleration but not the speed already gained, about 10
    // m/s after one second. With that cleared nothing moves the particle, so the position is
    // compared exactly.
    world->particles.vy[size_t(a)] = 0;
    const float y = world->particles.y[size_t(a)];
    Frames(30);
    EXPECT_EQ(world->particles.y[size_t(a)], y);
}

TEST_F(ParticleTest, ABoxOfParticlesRestsOnTheGround) {
    CObject* ground = AddObject(0, "obj_ground");
    ground->usesPhysics = true;
    ObjectLists_Build();
    CPhysicsFixture* f = PhysicsFixture_Create();
    fixtureIds.push_back(f->id);
    f->SetBoxShape(200, 1);  // 4000 x 20 pixels: wide enough for the spreading pile
    CInstance* floor = Make(0, 200, 200);  // top at 190
    ASSERT_EQ(world->CreateBody(f, floor, 0, 0, false), 0);
    world->SetParticleRadius(3);
    // The block spans y 130 to 170, so it falls about 20 pixels before it meets the ground at 190.
    ASSERT_EQ(GroupBox(200, 150, 30, 20), 0);
    Frames(240);
    float lowest = -1e9f, highest = 1e9f;
    for (int32_t i = 0; i < world->GetParticleCount(); ++i) {
        // y grows downwards, so the lowest particle is the one with the largest y.
        lowest = std::max(lowest, world->particles.y[size_t(i)] / 0.1f);
        highest = std::min(highest, world->particles.y[size_t(i)] / 0.1f);
    }
    EXPECT_LE(lowest, 190.0f) << "above the ground's top";
    EXPECT_GT(lowest, 180.0f) << "fell onto it";
    EXPECT_GT(highest, 100.0f) << "did not fly off";
    EXPECT_NEAR(floor->y, 200, 1e-3) << "a static body stays put";
}

TEST_F(ParticleTest, DeletionJoinAndTheMaximum) {
    world->SetParticleRadius(2);
    // Without gravity the particles stay where they were put, which the deletions by position
    // below rely on.
    world->SetParticleGravityScale(0);
    for (int32_t k = 0; k < 3; ++k) world->CreateParticle(0, float(k) * 50, 0, 0, 0, 0, 1, 0);
    const int32_t g = GroupBox(500, 500, 6, 6);  // 5 × 5 at stride 3
    ASSERT_EQ(world->GetParticleGroupCount(g), 25);
    world->CreateParticle(0, 900, 0, 0, 0, 0, 1, 0);
    // Index 1 is the second lone particle. The group sits behind the three lone ones at 3 to 27,
    // so closing the gap moves its first index to 2.
    world->DeleteParticle(1);
    world->DeleteParticle(world->GetParticleCount());  // outside: nothing
    world->DeleteParticle(-1);
    EXPECT_EQ(world->GetParticleCount(), 29) << "removed at the next step";
    Frames(1);
    EXPECT_EQ(world->GetParticleCount(), 28);
    ParticleGroup* p = world->ParticleGroupAt(g);
    EXPECT_EQ(p->first, 2) << "the group's buffer index follows";
    EXPECT_EQ(p->count, 25);
    // Regions: a circle around the lone particle at 900.
    world->DeleteParticlesInCircle(900, 0, 5);
    // The group's points are 3 pixels apart, so a box reaching 1 pixel from its centre holds just
    // one of them.
    world->DeleteParticlesInBox(500, 500, 1, 1);  // the group's centre particle
    const float tri[6] = {0, 0, 0, 0, 0, 0};
    world->DeleteParticlesInPolygon(tri, 2);  // too few points: nothing
    Frames(1);
    EXPECT_EQ(world->GetParticleCount(), 26);
    EXPECT_EQ(world->GetParticleGroupCount(g), 24);
    // A join moves the second group's particles behind the first's.
    world->CreateParticle(0, 0, 900, 0, 0, 0, 1, 0);
    const int32_t h = GroupBox(800, 800, 3, 3);
    const int32_t hn = world->GetParticleGroupCount(h);
    world->JoinParticleGroups(g, h);
    EXPECT_EQ(world->GetParticleGroupCount(g), 24 + hn);
    EXPECT_EQ(world->ParticleGroupAt(h), nullptr);
    // Looked up again after the join. Every particle in the run must now point at g's group, since
    // h's group no longer exists.
    p = world->ParticleGroupAt(g);
    for (int32_t i = p->first; i < p->first + p->count; ++i) EXPECT_EQ(world->particles.group[size_t(i)], p);
    EXPECT_NEAR(world->particles.y[size_t(p->first + p->count)] / 0.1f, 900, 1e-3) << "the lone one after";
    // The maximum: the sixth particle of five is refused.
    CPhysicsWorld w(0.1f, 60);
    // A full system refuses a new particle with -1 rather than dropping an old one. The limit is
    // set on a world of its own, where the count starts at 0.
    w.SetParticleMaxCount(5);
    for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(w.CreateParticle(0, 0, 0, 0, 0, 0, 1, 0), k);
    EXPECT_EQ(w.CreateParticle(0, 0, 0, 0, 0, 0, 1, 0), -1);
}

TEST_F(ParticleTest, FlagsAndSettings) {
    for (int32_t k = 0; k < 3; ++k) world->CreateParticle(0, 0, 0, 0, 0, 0, 1, k == 2 ? 4 : 0);
    world->SetParticleFlags(1, 0x80000001u);
    world->SetParticleFlags(3, 5);  // outside: nothing
    world->SetParticleFlags(-1, 5);
    EXPECT_EQ(world->particles.flags, (std::vector<uint32_t>{0, 0x80000001u, 0}));
    // Only the third particle has category 4. Category 0 in the next call reaches all three,
    // whatever their own category, and both calls replace the old flags instead of adding to them.
    world->SetParticleFlagsByCategory(4, 8);
    EXPECT_EQ(world->particles.flags, (std::vector<uint32_t>{0, 0x80000001u, 8}));
    world->SetParticleFlagsByCategory(0, 2);
    EXPECT_EQ(world->particles.flags, (std::vector<uint32_t>{2, 2, 2}));
    // Defaults, and the radius written in pixels.
    EXPECT_EQ(Call("physics_particle_get_max_count", {}).val, 0);
    EXPECT_NEAR(Call("physics_particle_get_radius", {}).val, 10, 1e-4) << "1 m at 0.1 m a pixel";
    EXPECT_EQ(Call("physics_particle_get_density", {}).val, 1);
    EXPECT_EQ(Call("physics_particle_get_damping", {}).val, 1);
    EXPECT_EQ(Call("physics_particle_get_gravity_scale", {}).val, 1);
    Call("physics_particle_set_radius", {Num(4)});
    EXPECT_NEAR(world->particles.radius, 0.4f, 1e-6);
    // A NaN must leave the old radius in place, as the lattice stride and the particles' spacing
    // are worked out from it.
    Call("physics_particle_set_radius", {Num(kNaN)});
    EXPECT_NEAR(world->particles.radius, 0.4f, 1e-6) << "refused";
    EXPECT_EQ(Call("physics_particle_count", {}).val, 3);
}

}  // namespace
}  // namespace physics_particles_test
