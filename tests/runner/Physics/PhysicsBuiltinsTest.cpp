// The physics builtins: their registration, ray casts, bindings, the body
// and world messages, physics debugging, and debug drawing through a
// recording canvas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Console.h"
#include "runner/Code/Array.h"
#include "runner/Code/RValue.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Function/Function_Physics.h"
#include "runner/Object/InstanceFixture.h"
#include "runner/Physics/PhysicsJoint.h"
#include "runner/Physics/PhysicsWorld.h"
#include "runner/Variable/QXObjectBase.h"
#include "tests/support/Values.h"

namespace physics_builtins_test {
namespace {

// Records what the debug drawer asks for.
class Recorder : public box2d::DebugCanvas {
public:
    // The stored colour is handed back so a drawer can save it, paint in others and restore it;
    // the tests then compare it with the starting value.
    uint32_t GetColour() override { return colour; }
    // Every set is logged, a restoring one included, so `colours` stays empty only when the drawer
    // never touched the colour.
    void SetColour(uint32_t c) override {
        colour = c;
        colours.push_back(c);
    }
    void Line(float x1, float y1, float x2, float y2) override { lines.push_back({x1, y1, x2, y2}); }
    // Triangles and rectangles are only counted, since the tests ask whether filled shapes were
    // drawn and not where.
    void Triangle(float, float, float, float, float, float) override { ++triangles; }
    void Ellipse(float x1, float y1, float x2, float y2, bool outline) override {
        ellipses.push_back({x1, y1, x2, y2});
        (void)outline;
    }
    void Rectangle(float, float, float, float) override { ++rectangles; }
    // Counts the shapes of all four kinds but not colour changes, so 0 means nothing visible was
    // asked for.
    size_t Drawn() const { return lines.size() + ellipses.size() + size_t(triangles + rectangles); }

    // The starting value is one that no test draws with, so finding it again after drawing shows
    // that it was put back.
    uint32_t colour = 0x123456;
    std::vector<uint32_t> colours;
    // Each entry is {x1, y1, x2, y2} in the order of the calls; tests index into `lines` and rely
    // on that order.
    std::vector<std::vector<float>> lines, ellipses;
    int triangles = 0, rectangles = 0;
};

// Gives each test a room with a physics world, the physics builtins alone in the function table
// and a recording canvas. The world belongs to this class: the room only points at it, so a test
// may clear the room's pointer without losing the world.
class PhysicsBuiltinsTest : public InstanceWorld {
protected:
    void SetUp() override {
        InstanceWorld::SetUp();
        // One pixel is 0.1 metre here. `Box` multiplies by the same 0.1, so the two must change
        // together.
        world = new CPhysicsWorld(0.1f, 60);
        world->SetGravity(0, 10);
        room.physicsWorld = world;
        // The table is emptied before registering so that it holds the physics rows and nothing
        // left by earlier code.
        Function_FreeTable();
        Builtins_RegisterPhysics();
        // Debug drawing goes to whatever this global points at, so it has to be set before a test
        // draws and cleared before `canvas` dies.
        g_PhysicsDebugCanvas = &canvas;
    }
    void TearDown() override {
        g_PhysicsDebugCanvas = nullptr;
        // The debug mode outlives a test, so it is switched off here even when a test stopped
        // early with it on.
        Physics_SetDebugMode(false);
        // Results stay alive until now because tests keep references to them and to the structs
        // inside their arrays.
        for (RValue& v : held) RValue_FreeIfCounted(&v);
        // Cleared before the delete so that the base teardown cannot reach a dead world through
        // the room.
        room.physicsWorld = nullptr;
        delete world;
        for (int32_t id : fixtureIds) PhysicsFixture_Delete(id);
        Function_FreeTable();
        InstanceWorld::TearDown();
    }
    // Runs a builtin by its registered name, as a script would, with `self` also passed as the
    // other instance. The result lives in `held` and is freed in TearDown, so callers must not
    // free it.
    RValue& Call(const char* name, std::vector<RValue> args, CInstance* self = nullptr) {
        int32_t index = -1;
        EXPECT_TRUE(Function_Find(name, &index)) << name;
        const char* n = nullptr;
        BuiltinScriptFn fn = nullptr;
        int32_t count = 0;
        Function_GetInfo(index, &n, &fn, &count);
        // The slot starts as undefined, so a builtin that raises before writing a result can be
        // told from one that returns a number.
        held.push_back(Undefined());
        fn(held.back(), self, self, int32_t(args.size()), args.data());
        return held.back();
    }
    // Takes half sizes in pixels, so Box(10, 10, d) is 20 pixels wide and is stored as 1 metre
    // each way from the centre. Density 0 is used for bodies that should stay static. The id is
    // noted so that TearDown can delete the fixture.
    CPhysicsFixture* Box(float hwPixels, float hhPixels, float density) {
        CPhysicsFixture* f = PhysicsFixture_Create();
        fixtureIds.push_back(f->id);
        f->SetBoxShape(hwPixels * 0.1f, hhPixels * 0.1f);
        f->density = density;
        return f;
    }
    // Makes an instance and gives it a body. The result must be 0 because fixture ids count from 0
    // within each body and this is the body's first.
    CInstance* Body(int32_t object, float x, float y, CPhysicsFixture* f) {
        CInstance* i = Make(object, x, y);
        EXPECT_EQ(world->CreateBody(f, i, 0, 0, false), 0);
        return i;
    }
    // A missing member gives NaN, which equals nothing, so an equality or nearness check on it
    // fails instead of matching a default of 0.
    static double Member(const RValue& s, const char* name) {
        const RValue* v = s.pObj->FindVariable(name);
        return v != nullptr ? RValue_AsReal(v) : NAN;
    }
    // Returns -1 for anything that is not an array, which keeps a wrong kind of result apart from
    // an empty array's 0.
    static int32_t Length(const RValue& r) {
        return RValue_Kind(&r) == VALUE_ARRAY && r.pRefArray != nullptr ? r.pRefArray->length : -1;
    }

    CPhysicsWorld* world = nullptr;
    Recorder canvas;
    std::vector<int32_t> fixtureIds;
    // A deque keeps references to its elements valid when more are pushed at the end. With a
    // vector, a result from one `Call` could dangle after the next.
    std::deque<RValue> held;
};

TEST_F(PhysicsBuiltinsTest, RegistersTheHundredRowsInOrder) {
    // Name and registered parameter count, in table order: the position in this list is the
    // expected function index. For physics_raycast the 5 covers the required parameters only; two
    // optional ones may follow.
    const std::vector<std::pair<const char*, int32_t>> want = {
        {"physics_world_create", 1}, {"physics_world_gravity", 2}, {"physics_world_update_speed", 1},
        {"physics_world_update_iterations", 1}, {"physics_world_draw_debug", 1}, {"physics_pause_enable", 1},
        {"physics_fixture_create", 0}, {"physics_fixture_set_kinematic", 1}, {"physics_fixture_set_awake", 2},
        {"physics_fixture_set_density", 2}, {"physics_fixture_set_restitution", 2},
        {"physics_fixture_set_friction", 2}, {"physics_fixture_set_collision_group", 2},
        {"physics_fixture_set_sensor", 2}, {"physics_fixture_set_linear_damping", 2},
        {"physics_fixture_set_angular_damping", 2}, {"physics_fixture_set_circle_shape", 2},
        {"physics_fixture_set_box_shape", 3}, {"physics_fixture_set_edge_shape", 5},
        {"physics_fixture_set_polygon_shape", 1}, {"physics_fixture_set_chain_shape", 2},
        {"physics_fixture_add_point", 3}, {"physics_fixture_bind", 2}, {"physics_fixture_bind_ext", 4},
        {"physics_fixture_delete", 1}, {"physics_apply_force", 4}, {"physics_apply_impulse", 4},
        {"physics_apply_angular_impulse", 1}, {"physics_apply_local_force", 4}, {"physics_apply_local_impulse", 4},
        {"physics_apply_torque", 1}, {"physics_mass_properties", 4}, {"physics_draw_debug", 0},
        {"physics_test_overlap", 4}, {"physics_remove_fixture", 2}, {"physics_get_friction", 1},
        {"physics_get_density", 1}, {"physics_get_restitution", 1}, {"physics_set_friction", 2},
        {"physics_set_density", 2}, {"physics_set_restitution", 2}, {"physics_joint_distance_create", 7},
        {"physics_joint_rope_create", 8}, {"physics_joint_revolute_create", 11},
        {"physics_joint_prismatic_create", 13}, {"physics_joint_pulley_create", 12},
        {"physics_joint_wheel_create", 12}, {"physics_joint_gear_create", 5}, {"physics_joint_weld_create", 8},
        {"physics_joint_friction_create", 7}, {"physics_joint_enable_motor", 2}, {"physics_joint_get_value", 2},
        {"physics_joint_set_value", 3}, {"physics_joint_delete", 1}, {"physics_particle_create", 8},
        {"physics_particle_delete", 1}, {"physics_particle_delete_region_circle", 3},
        {"physics_particle_delete_region_box", 4}, {"physics_particle_delete_region_poly", 1},
        {"physics_particle_set_flags", 2}, {"physics_particle_set_category_flags", 2},
        {"physics_particle_draw", 4}, {"physics_particle_draw_ext", 9}, {"physics_particle_count", 0},
        {"physics_particle_get_data", 2}, {"physics_particle_get_data_particle", 3},
        {"physics_particle_group_begin", 12}, {"physics_particle_group_circle", 1},
        {"physics_particle_group_box", 2}, {"physics_particle_group_polygon", 1},
        {"physics_particle_group_add_point", 2}, {"physics_particle_group_end", 0},
        {"physics_particle_group_join", 2}, {"physics_particle_group_delete", 1},
        {"physics_particle_group_count", 1}, {"physics_particle_group_get_data", 3},
        {"physics_particle_group_get_mass", 1}, {"physics_particle_group_get_inertia", 1},
        {"physics_particle_group_get_centre_x", 1}, {"physics_particle_group_get_centre_y", 1},
        {"physics_particle_group_get_vel_x", 1}, {"physics_particle_group_get_vel_y", 1},
        {"physics_particle_group_get_ang_vel", 1}, {"physics_particle_group_get_x", 1},
        {"physics_particle_group_get_y", 1}, {"physics_particle_group_get_angle", 1},
        {"physics_particle_set_group_flags", 2}, {"physics_particle_get_group_flags", 1},
        {"physics_particle_get_max_count", 0}, {"physics_particle_get_radius", 0},
        {"physics_particle_get_density", 0}, {"physics_particle_get_damping", 0},
        {"physics_particle_get_gravity_scale", 0}, {"physics_particle_set_max_count", 1},
        {"physics_particle_set_radius", 1}, {"physics_particle_set_density", 1},
        {"physics_particle_set_damping", 1}, {"physics_particle_set_gravity_scale", 1}, {"physics_raycast", 5},
        {"physics_debug", 1}};
    // Checks the list itself first, since the loop below indexes it up to 99.
    ASSERT_EQ(want.size(), 100u);
    // SetUp has already registered these rows. Emptying the table lets registration run again
    // under `Raised`, starting at index 0.
    Function_FreeTable();
    auto raised = Raised([] { Builtins_RegisterPhysics(); });
    EXPECT_EQ(raised.first, 0) << "no name twice";
    // Goes one index past the last row, where the name must come back null; that catches an extra
    // row at the end.
    for (int32_t k = 0; k < 101; ++k) {
        const char* name = nullptr;
        BuiltinScriptFn fn = nullptr;
        // No row expects -7, so a lookup that leaves the count unwritten fails the comparison
        // below.
        int32_t count = -7;
        Function_GetInfo(k, &name, &fn, &count);
        if (k == 100) {
            EXPECT_EQ(name, nullptr) << "exactly 100 rows";
            break;
        }
        // Must stop the test here, because building a std::string from a null name is undefined.
        ASSERT_NE(name, nullptr) << k;
        EXPECT_EQ(std::string(name), want[size_t(k)].first) << k;
        EXPECT_EQ(count, want[size_t(k)].second) << name;
        EXPECT_NE(fn, nullptr) << name;
    }
}

// Three boxes, each 20 pixels wide, stand at x 100, 200 and 300 on the line y 100. A ray from x 0
// to 400 meets their left faces at 90, 190 and 290, which are fractions 0.225, 0.475 and 0.725.
TEST_F(PhysicsBuiltinsTest, RaycastNearestEveryHitAndTheMaximumFraction) {
    CObject* o = AddObject(0, "obj_wall");
    o->usesPhysics = true;
    ObjectLists_Build();
    CInstance* a = Body(0, 100, 100, Box(10, 10, 0));
    CInstance* b = Body(0, 200, 100, Box(10, 10, 0));
    CInstance* c = Body(0, 300, 100, Box(10, 10, 0));
    // Four arguments are one too few: the call must raise and leave its result undefined.
    auto raised = Raised([&] {
        EXPECT_EQ(RValue_Kind(&Call("physics_raycast", {Num(0), Num(100), Num(400), Num(100)})), VALUE_UNDEFINED);
    });
    EXPECT_EQ(raised.second, "physics_raycast() :: must have at least 5 parameters");
    // Nearest: one struct.
    RValue& near = Call("physics_raycast", {Num(0), Num(100), Num(400), Num(100), Num(0)});
    ASSERT_EQ(Length(near), 1);
    const RValue& hit = near.pRefArray->items[0];
    EXPECT_EQ(Member(hit, "instance"), a->id);
    // The left face of `a` is at 100 - 10 = 90.
    EXPECT_NEAR(Member(hit, "hitpointX"), 90, 0.05);
    EXPECT_NEAR(Member(hit, "hitpointY"), 100, 1e-6);
    EXPECT_NEAR(Member(hit, "fraction"), 90.0 / 400, 1e-4);
    // The normal points out of the face that was hit, back towards the start of the ray.
    EXPECT_NEAR(Member(hit, "normalX"), -1, 1e-5);
    EXPECT_NEAR(Member(hit, "normalY"), 0, 1e-5);
    // Every hit, in target order then instance order.
    RValue order = Undefined();
    {
        // The order c, a, b matches neither the distance along the ray nor the order of creation,
        // so only following the target array can produce it.
        const RValue ids[3] = {Num(c->id), Num(a->id), Num(b->id)};
        RValue_NewArrayLiteral(&order, nullptr, 3, &ids[0], &ids[1], &ids[2]);
    }
    RValue& every = Call("physics_raycast", {Num(0), Num(100), Num(400), Num(100), order, Bool(true)});
    ASSERT_EQ(Length(every), 3);
    EXPECT_EQ(Member(every.pRefArray->items[0], "instance"), c->id);
    EXPECT_EQ(Member(every.pRefArray->items[1], "instance"), a->id);
    EXPECT_EQ(Member(every.pRefArray->items[2], "instance"), b->id);
    // Nothing past the middle with maxFraction 0.5.
    RValue& half = Call("physics_raycast", {Num(0), Num(100), Num(400), Num(100), Num(0), Bool(true), Num(0.5)});
    // Half of the ray ends at x 200: the faces at 190 and earlier are within reach, the one at 290
    // is not.
    ASSERT_EQ(Length(half), 2);
    for (int32_t k = 0; k < 2; ++k) EXPECT_NE(Member(half.pRefArray->items[k], "instance"), c->id);
    // A destroyed instance (this frame, body still there) is not hit.
    a->instanceFlags |= kInstanceDestroyed;
    RValue& after = Call("physics_raycast", {Num(0), Num(100), Num(400), Num(100), Num(0)});
    ASSERT_EQ(Length(after), 1);
    EXPECT_EQ(Member(after.pRefArray->items[0], "instance"), b->id);
    // Cleared again because `a` is the self instance of the overlap tests further down.
    a->instanceFlags &= ~kInstanceDestroyed;
    // Nor one excluded from lookups.
    b->instanceFlags |= kInstanceDestroyDeferred;
    // Starting at x 150 leaves `a` behind the ray, so with `b` skipped the first hit has to be
    // `c`.
    RValue& excluded = Call("physics_raycast", {Num(150), Num(100), Num(400), Num(100), Num(0)});
    ASSERT_EQ(Length(excluded), 1);
    EXPECT_EQ(Member(excluded.pRefArray->items[0], "instance"), c->id);
    b->instanceFlags &= ~kInstanceDestroyDeferred;
    // Overlap tests: target -1 is the self body, placed where asked.
    EXPECT_EQ(Call("physics_test_overlap", {Num(105), Num(100), Num(0), Num(-1)}, a).val, 1);
    // Placed at (10, 10) the box covers 0 to 20 on both axes, clear of the body's real place at 90
    // to 110.
    EXPECT_EQ(Call("physics_test_overlap", {Num(10), Num(10), Num(0), Num(-1)}, a).val, 0);
    // Turned by 45 degrees, the box reaches half its diagonal, about 14.1 pixels, so its corner
    // comes to x 199, past the left edge of `b` at 190.
    EXPECT_EQ(Call("physics_test_overlap", {Num(185), Num(100), Num(45), Num(b->id)}, a).val, 1);
    // The box covers x 140 to 160, inside the gap from 110 to 190.
    EXPECT_EQ(Call("physics_test_overlap", {Num(150), Num(100), Num(0), Num(0)}, a).val, 0) << "between the bodies";
    // The box covers 285 to 305 and meets only `c`, the last one made, so the search may not stop
    // at the first instance of the object.
    EXPECT_EQ(Call("physics_test_overlap", {Num(295), Num(100), Num(0), Num(0)}, a).val, 1) << "any of the object's";
    // Removing fixtures: the last instance decides.
    EXPECT_EQ(Call("physics_remove_fixture", {Num(c->id), Num(0)}).val, 1);
    // Three results are told apart: 1 for a fixture removed, 0 for an instance without that
    // fixture, -1 when no instance matches.
    EXPECT_EQ(Call("physics_remove_fixture", {Num(c->id), Num(0)}).val, 0) << "already gone";
    EXPECT_EQ(Call("physics_remove_fixture", {Num(77), Num(0)}).val, -1) << "no instance";
    // This array was made by the test and is not in `held`, so TearDown would not free it.
    RValue_FreeIfCounted(&order);
    room.physicsWorld = nullptr;
    raised = Raised([&] { Call("physics_raycast", {Num(0), Num(0), Num(1), Num(1), Num(0)}); });
    EXPECT_EQ(raised.second, "physics_raycast() The current room does not have a physics world representation");
    room.physicsWorld = world;
}

TEST_F(PhysicsBuiltinsTest, BindingSkipsDeactivatedInstancesAndNamesNothingSilently) {
    CObject* o = AddObject(0, "obj_crate");
    o->usesPhysics = true;
    // An object that exists but has no instances, which makes it a valid target that matches
    // nothing.
    AddObject(5, "obj_empty");
    ObjectLists_Build();
    CInstance* i1 = Make(0, 10, 10);
    CInstance* i2 = Make(0, 50, 10);
    CInstance* i3 = Make(0, 90, 10);
    i2->instanceFlags |= kInstanceDeactivated;
    CPhysicsFixture* f = Box(5, 5, 1);
    RValue* r = nullptr;
    auto raised = Raised([&] { r = &Call("physics_fixture_bind", {Num(f->id), Num(0)}); });
    EXPECT_EQ(raised.first, 0);
    // `i1` and `i3` each get a first fixture on their own body, so the last id is 0 again and not
    // a running count.
    EXPECT_EQ(r->val, 0) << "the last binding's fixture id";
    EXPECT_NE(i1->physicsBody, nullptr);
    EXPECT_EQ(i2->physicsBody, nullptr);
    EXPECT_NE(i3->physicsBody, nullptr);
    // Matching no instance is not an error: the call stays quiet and only the -1 tells.
    raised = Raised([&] { r = &Call("physics_fixture_bind", {Num(f->id), Num(5)}); });
    EXPECT_EQ(raised.first, 0);
    EXPECT_EQ(r->val, -1);
    // An unknown fixture does raise, even though the target has instances.
    raised = Raised([&] { r = &Call("physics_fixture_bind", {Num(9999), Num(0)}); });
    EXPECT_EQ(raised.second, "The physics fixture does not exist");
    EXPECT_EQ(r->val, -1);
    // Offsets in pixels with the ext form: a second fixture on i1.
    EXPECT_EQ(Call("physics_fixture_bind_ext", {Num(f->id), Num(i1->id), Num(10), Num(0)}).val, 1);
}

TEST_F(PhysicsBuiltinsTest, BodyFixtureAndWorldMessages) {
    CObject* o = AddObject(0, "obj_crate");
    o->usesPhysics = true;
    ObjectLists_Build();
    CInstance* bare = Make(0, 0, 0);
    RValue* r = nullptr;
    auto raised = Raised([&] { r = &Call("physics_get_density", {Num(0)}, bare); });
    EXPECT_EQ(raised.second, "The instance does not have an associated physics representation");
    EXPECT_EQ(r->val, -1);
    // "no body" is checked before "no world".
    room.physicsWorld = nullptr;
    // Body and world are both missing here, so the message shows which check comes first.
    raised = Raised([&] { Call("physics_apply_force", {Num(0), Num(0), Num(1), Num(1)}, bare); });
    EXPECT_EQ(raised.second, "The instance does not have an associated physics representation");
    // This builtin needs no instance, so the missing world is its only complaint, and the message
    // carries the builtin's name.
    raised = Raised([&] { Call("physics_pause_enable", {Bool(true)}); });
    EXPECT_EQ(raised.second, "physics_pause_enable() The current room does not have a physics world representation");
    room.physicsWorld = world;
    CInstance* body = Body(0, 100, 100, Box(10, 10, 2));
    EXPECT_NEAR(Call("physics_get_density", {Num(0)}, body).val, 2, 1e-6);
    EXPECT_EQ(Call("physics_set_friction", {Num(0), Num(-3)}, body).val, 0);
    EXPECT_EQ(Call("physics_get_friction", {Num(0)}, body).val, 0) << "negative friction stored as 0";
    // An unknown fixture id on a real body reads as 0, unlike the -1 given when there is no body.
    EXPECT_EQ(Call("physics_get_restitution", {Num(5)}, body).val, 0) << "no such fixture id";
    // The polygon message names the real limit.
    CPhysicsFixture* circle = PhysicsFixture_Create();
    // Created without `Box`, so its id has to be noted by hand for TearDown.
    fixtureIds.push_back(circle->id);
    Call("physics_fixture_set_circle_shape", {Num(circle->id), Num(10)});
    EXPECT_NEAR(circle->radius, 1.0f, 1e-6) << "pixels converted";
    // A circle takes no points, and the refusal uses the general polygon message.
    raised = Raised([&] { Call("physics_fixture_add_point", {Num(circle->id), Num(0), Num(0)}); });
    EXPECT_EQ(raised.second,
              "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 32 points");
    raised = Raised([&] { Call("physics_fixture_set_density", {Num(4242), Num(1)}); });
    EXPECT_EQ(raised.second, "The physics fixture does not exist");
    // A second physics_world_create keeps the bodies and the gravity.
    Call("physics_world_gravity", {Num(3), Num(-4)});
    // The room already has a world, so only its scale changes, from 0.1 to 0.05; the pointer must
    // stay the same because bodies and this test hold on to it.
    Call("physics_world_create", {Num(0.05)});
    EXPECT_EQ(room.physicsWorld, world);
    EXPECT_FLOAT_EQ(world->pixelToMetre, 0.05f);
    float gx = 0, gy = 0;
    // Read from the library's own world, to show that (3, -4) reached it and survived the second
    // create.
    box2d::GetGravity(world->world, &gx, &gy);
    EXPECT_EQ(gx, 3);
    EXPECT_EQ(gy, -4);
    EXPECT_NE(body->physicsBody, nullptr);
    // The one record is that of `body`; `bare` never got one.
    EXPECT_EQ(world->records.size(), 1u);
}

TEST_F(PhysicsBuiltinsTest, DebuggingRaisesRefusalsOnlyWhenOn) {
    CObject* o = AddObject(0, "obj_crate");
    o->usesPhysics = true;
    ObjectLists_Build();
    CInstance* a = Body(0, 100, 100, Box(10, 10, 1));
    TErrStreamConsole log;
    tagIConsole* saved = g_DebugConsole;
    // The console is swapped for a local one to capture its text, and must be put back before
    // `log` goes out of scope.
    g_DebugConsole = &log;
    // With -1 for both instances, each end is `a` itself, and a joint from a body to itself is
    // refused.
    auto selfJoint = [&] {
        return Raised([&] { Call("physics_joint_distance_create", {Num(-1), Num(-1), Num(0), Num(0), Num(10), Num(0), Num(0)}, a); });
    };
    auto off = selfJoint();
    EXPECT_EQ(off.first, 0) << "off: only a line on the debug console";
    // Copied now, before the later calls can add to the log.
    const std::string line = log.Text();
    EXPECT_FALSE(line.empty());
    Call("physics_debug", {Bool(true)});
    auto on = selfJoint();
    EXPECT_EQ(on.first, 1);
    EXPECT_FALSE(on.second.empty());
    // The raised text must be part of the line logged earlier, so both modes report the same
    // refusal.
    EXPECT_NE(line.find(on.second), std::string::npos) << "the condition's own text: " << on.second;
    Call("physics_debug", {Bool(false)});
    EXPECT_EQ(selfJoint().first, 0);
    g_DebugConsole = saved;
}

TEST_F(PhysicsBuiltinsTest, DebugDrawingKeepsTheColourAndDrawsJointMarks) {
    CObject* o = AddObject(0, "obj_crate");
    o->usesPhysics = true;
    ObjectLists_Build();
    CInstance* ground = Body(0, 100, 200, Box(50, 10, 0));
    CInstance* box = Body(0, 100, 100, Box(10, 10, 1));
    CInstancePhysics* g = PhysicsBody_Of(ground->physicsBody);
    CInstancePhysics* b = PhysicsBody_Of(box->physicsBody);
    // The anchor (120, 150) lies outside both boxes, so the mark drawn there cannot be taken for
    // an outline.
    ASSERT_GT(world->CreateRevoluteJoint(g, b, 120, 150, 0, 0, false, 0, 0, false, false), 0);
    Call("physics_world_draw_debug", {Num(1 | 2)});
    EXPECT_EQ(canvas.colour, 0x123456u) << "put back";
    ASSERT_FALSE(canvas.colours.empty());
    // Static bodies are drawn in the library colour (0.5, 0.9, 0.5).
    const uint32_t green = uint32_t(Colour_FromRGBBytes(128, 230, 128));
    EXPECT_NE(std::find(canvas.colours.begin(), canvas.colours.end(), green), canvas.colours.end());
    EXPECT_GT(canvas.triangles, 0) << "solid polygons";
    // Assigning a fresh recorder resets the counts and colour but keeps the object's address, so
    // the global canvas pointer stays valid.
    canvas = Recorder{};
    Call("physics_world_draw_debug", {Num(32)});
    EXPECT_EQ(canvas.Drawn(), 0u) << "no script bit selects particles";
    // One body: its outline, then the revolute cross at the anchor.
    canvas = Recorder{};
    Call("physics_draw_debug", {}, box);
    // Four sides of the box, then two strokes of the cross. The later checks index by this order,
    // hence the assert.
    ASSERT_EQ(canvas.lines.size(), 4u + 2u);
    // The strokes reach 2 pixels each way from the anchor: 120 - 2 = 118 to 122 and 150 - 2 = 148
    // to 152.
    EXPECT_EQ(canvas.lines[4], (std::vector<float>{118, 148, 122, 152}));
    EXPECT_EQ(canvas.lines[5], (std::vector<float>{118, 152, 122, 148}));
    EXPECT_TRUE(canvas.colours.empty()) << "in the current colour";
    // Without a body: nothing, no message.
    canvas = Recorder{};
    CInstance* bare = Make(0, 0, 0);
    auto raised = Raised([&] { Call("physics_draw_debug", {}, bare); });
    EXPECT_EQ(raised.first, 0);
    EXPECT_EQ(canvas.Drawn(), 0u);
    // A pulley: this body's anchor to its ground anchor, then the two ground anchors.
    CInstance* other = Body(0, 300, 100, Box(10, 10, 1));
    // The ground anchors are (100, 20) for `b` and (300, 20) for `other`. The zero offsets put the
    // body anchors at the centres, so each rope runs straight up.
    ASSERT_GT(world->CreatePulleyJoint(b, PhysicsBody_Of(other->physicsBody), 100, 20, 300, 20, 0, 0, 0, 0, 1,
                                       false),
              0);
    canvas = Recorder{};
    // Called on the body directly, with 10 pixels to the metre, the inverse of the world's 0.1.
    // `other` has the pulley as its only joint, so no revolute cross is mixed in.
    PhysicsBody_Of(other->physicsBody)->DrawDebug(10);
    ASSERT_EQ(canvas.lines.size(), 4u + 2u);
    EXPECT_NEAR(canvas.lines[4][0], 300, 1e-3) << "from its own anchor";
    EXPECT_NEAR(canvas.lines[4][1], 100, 1e-3);
    EXPECT_NEAR(canvas.lines[4][2], 300, 1e-3) << "to its own ground anchor (B)";
    EXPECT_NEAR(canvas.lines[4][3], 20, 1e-3);
    // The last line joins the two ground anchors, from x 100 to x 300.
    EXPECT_EQ(canvas.lines[5][0], 100.0f);
    EXPECT_NEAR(canvas.lines[5][2], 300, 1e-3);
}

TEST_F(PhysicsBuiltinsTest, TheDrawersParticlesAreOutlinedCirclesInTheirColours) {
    world->SetParticleRadius(2);
    world->CreateParticle(0, 10, 20, 0, 0, 0x0000FF, 1, 0);
    world->CreateParticle(0, 50, 60, 0, 0, 0x00FF00, 0.25f, 0);
    world->DrawDebugParticles();
    // Radius 2 around (10, 20) gives the box 8, 18 to 12, 22; positions and radius come back in
    // pixels.
    EXPECT_EQ(canvas.ellipses, (std::vector<std::vector<float>>{{8, 18, 12, 22}, {48, 58, 52, 62}}));
    // At least two, since putting the old colour back may be logged as well.
    ASSERT_GE(canvas.colours.size(), 2u);
    EXPECT_EQ(canvas.colours[0], 0x0000FFu) << "red, alpha not used";
    // This particle was made with alpha 0.25, yet its colour arrives unchanged.
    EXPECT_EQ(canvas.colours[1], 0x00FF00u);
    EXPECT_EQ(canvas.colour, 0x123456u) << "put back";
}

}  // namespace
}  // namespace physics_builtins_test
