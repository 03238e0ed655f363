// The physics world on Box2D: sub-steps, collision categories, contact
// events, fixtures, bodies, and the checks that keep bad values away from
// the library (whose assertions would end this program).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/RValue.h"
#include "runner/Function/Function_Physics.h"
#include "runner/Physics/Box2DAdapter.h"
#include "runner/Physics/PhysicsJoint.h"
#include "runner/Physics/PhysicsWorld.h"
#include "runner/Object/InstanceFixture.h"

namespace {

// What one collision event saw, stored as object indexes rather than instance pointers so that a
// test can compare it after a body has gone. Points and normal are those given to self, so the two
// sides of one contact carry opposite normals.
struct Event {
    int32_t self, other, points;
    float nx, ny;
};
std::vector<Event> g_events;
CPhysicsWorld* g_world = nullptr;
// When set, RecordCollision frees the other side's body while the world is still handing out
// events, which is the hard case for the dispatch loop.
bool g_destroyOther = false;

// Contact queries answer for the contact being dispatched, so they are made here, inside the
// event. They come before the optional free below, because freeing the other body removes a
// fixture that the current record refers to.
void RecordCollision(CInstance* self, CInstance* other) {
    float nx = 0, ny = 0;
    g_world->GetContactNormal(self, 0, &nx, &ny);
    g_events.push_back({self->objectIndex, other->objectIndex, g_world->GetContactPointCount(self), nx, ny});
    if (g_destroyOther) {
        other->instanceFlags |= kInstanceDestroyed;
        // Frees the body at once instead of leaving the flagged instance to the next world update,
        // so later records of the same frame may name a fixture that is gone.
        Physics_FreeInstanceBody(other);
    }
}

// One entry per refused call, as "builtin: condition". Tests clear it before a call and then check
// the count, which shows both that the value was refused and that it was reported once.
std::vector<std::string> g_refusals;
void CatchRefusal(const char* builtin, const char* condition) {
    g_refusals.push_back(std::string(builtin) + ": " + condition);
}

// The world uses 0.1 metres per pixel and 60 updates a second, with gravity 10 along positive y,
// which is down on screen. So 100 pixels are 10 metres, and one frame at 60 fps is one sub-step of
// 1/60 second.
class PhysicsWorldTest : public InstanceWorld {
protected:
    void SetUp() override {
        InstanceWorld::SetUp();
        world = new CPhysicsWorld(0.1f, 60);
        world->SetGravity(0, 10);
        room.physicsWorld = world;
        g_world = world;
        g_events.clear();
        g_refusals.clear();
        g_destroyOther = false;
        box2d::SetRefusalHook(CatchRefusal);
        // The log points at a member of this test object, so TearDown must take it away before the
        // object is destroyed.
        box2d::g_StepLog = &steps;
    }
    // The world goes before the fixture definitions, and both hooks go first because they reach
    // into test state. A test may delete the world itself if it sets the pointer to null, since
    // deleting null does nothing. Fixture ids already deleted are harmless too: the delete just
    // returns false.
    void TearDown() override {
        box2d::g_StepLog = nullptr;
        box2d::SetRefusalHook(nullptr);
        room.physicsWorld = nullptr;
        delete world;  // clears every instance's body
        g_world = nullptr;
        for (int32_t id : fixtureIds) PhysicsFixture_Delete(id);
        InstanceWorld::TearDown();
    }
    // A box fixture of half-size (hw, hh) pixels.
    CPhysicsFixture* Box(float hw, float hh, float density) {
        // Half-sizes arrive in pixels and are scaled by 0.1 to metres, so Box(100, 10, 0) is 10 by
        // 1 metres in half-size. A density of 0 makes the body static, which is how the tests
        // build ground and anchors.
        CPhysicsFixture* f = PhysicsFixture_Create();
        fixtureIds.push_back(f->id);
        f->SetBoxShape(hw * 0.1f, hh * 0.1f);
        f->density = density;
        return f;
    }
    // Takes x, y pairs already in metres, unlike Box. Results of AddPoint are ignored on purpose
    // of the callers: a rejected order still yields a fixture they can inspect. An odd value at
    // the end would be left out by the loop condition.
    CPhysicsFixture* Polygon(const std::vector<float>& metres) {
        CPhysicsFixture* f = PhysicsFixture_Create();
        fixtureIds.push_back(f->id);
        f->SetPolygonShape();
        for (size_t k = 0; k + 1 < metres.size(); k += 2) f->AddPoint(metres[k], metres[k + 1]);
        return f;
    }
    // Objects 0 (ground) and 1 (box), with collision events between them
    // when joined.
    void Objects(bool joined) {
        // Joining adds a collision event on both objects, so one contact gives two recorded
        // events, one from either side. Without it the pair has no reason to collide by category.
        CObject* ground = AddObject(0, "obj_ground");
        CObject* box = AddObject(1, "obj_box");
        ground->usesPhysics = box->usesPhysics = true;
        if (joined) {
            AddEvent(ground, kEventCollision, 1, RecordCollision);
            AddEvent(box, kEventCollision, 0, RecordCollision);
        }
        ObjectLists_Build();
    }
    // CreateBody returns the index of the new binding, so 0 means the first fixture on a fresh
    // body and -1 would mean failure. The offset is (0, 0), which puts the shape on the instance
    // position.
    CInstance* Body(int32_t object, float x, float y, CPhysicsFixture* f) {
        CInstance* i = Make(object, x, y);
        EXPECT_EQ(world->CreateBody(f, i, 0, 0, false), 0);
        return i;
    }
    // Ground at y 200 (top edge 190), box of half-size 10 dropped at y.
    void Scene(float boxY, CInstance** ground, CInstance** box) {
        *ground = Body(0, 100, 200, Box(100, 10, 0));
        *box = Body(1, 100, boxY, Box(10, 10, 1));
    }
    // At the default update speed and fps this is one sub-step per frame, so Frames(120) simulates
    // two seconds.
    void Frames(int32_t n, int32_t fps = 60) {
        for (int32_t k = 0; k < n; ++k) PhysicsWorldUpdate(world, fps, false);
    }

    CPhysicsWorld* world = nullptr;
    std::vector<float> steps;
    // Ids are kept rather than pointers, so TearDown can ask for a deletion without holding a
    // pointer to a fixture that a test has already removed.
    std::vector<int32_t> fixtureIds;
};

// The sub-steps of a frame add up to the frame time 1/fps. Speed 100 at 60 fps is 1.667 updates:
// one step of 1/100 and a remainder of 0.667/100, together 1/60. Speed 30 at 60 fps is less than
// one update, yet gives a single step of the frame's 1/60. A speed or fps of zero or less gives no
// step.
TEST_F(PhysicsWorldTest, SubStepsPerFrame) {
    struct Case {
        int32_t speed, fps;
        std::vector<float> dts;
    } cases[] = {
        {60, 30, {1 / 60.0f, 1 / 60.0f}},
        {30, 60, {1 / 60.0f}},
        {100, 60, {1 / 100.0f, (100 / 60.0f - 1) / 100.0f}},
        {0, 60, {}},
        {-5, 60, {}},
        {60, 0, {}},
    };
    for (const Case& c : cases) {
        steps.clear();
        world->updateSpeed = c.speed;
        PhysicsWorldUpdate(world, c.fps, false);
        ASSERT_EQ(steps.size(), c.dts.size()) << c.speed << "@" << c.fps;
        for (size_t k = 0; k < steps.size(); ++k) EXPECT_NEAR(steps[k], c.dts[k], 1e-6) << c.speed << "@" << c.fps;
    }
    // A huge update speed is held by the cap.
    steps.clear();
    // Uncapped, this would ask for about 16.7 million sub-steps in one frame.
    world->updateSpeed = 1000000000;
    PhysicsWorldUpdate(world, 60, false);
    EXPECT_EQ(steps.size(), size_t(kPhysicsMaxSubSteps));
}

TEST_F(PhysicsWorldTest, NoStepStillRemovesDestroyedBodiesAndCopiesBack) {
    Objects(true);
    CInstance *ground = nullptr, *box = nullptr;
    Scene(100, &ground, &box);
    // A speed of 0 means no sub-step, which separates the clean-up and copy-back work of the
    // update from the simulation itself.
    world->updateSpeed = 0;
    box->instanceFlags |= kInstanceDestroyed;
    // SetPosition takes metres, so 15 must come back as 150 pixels in the instance.
    PhysicsBody_Of(ground->physicsBody)->SetPosition(15, 20);
    PhysicsWorldUpdate(world, 60, false);
    EXPECT_EQ(box->physicsBody, nullptr);
    EXPECT_EQ(world->records.size(), 1u);
    EXPECT_NEAR(ground->x, 150, 1e-3) << "copied back without a step";
    // fps 0: nothing at all.
    PhysicsBody_Of(ground->physicsBody)->SetPosition(17, 20);
    // With fps 0 the update leaves before the copy-back. The body now stands at 170 pixels, but
    // the instance must still read 150.
    PhysicsWorldUpdate(world, 0, false);
    EXPECT_NEAR(ground->x, 150, 1e-3);
}

// Two equal scenes stand 900 pixels apart so that they cannot touch. The joined box stops where
// its centre is 10 above the ground's top edge at 190, so at 180. The other pair has no event: two
// seconds of undamped fall are 20 metres, or 200 pixels, which takes the ghost from 150 to about
// 350.
TEST_F(PhysicsWorldTest, CategoriesDecideWhoCollides) {
    Objects(true);  // 0 and 1 joined by collision events
    CObject* g2 = AddObject(2, "obj_ground2");
    CObject* b3 = AddObject(3, "obj_box2");
    g2->usesPhysics = b3->usesPhysics = true;
    ObjectLists_Build();
    Body(0, 100, 200, Box(100, 10, 0));
    CInstance* box = Body(1, 100, 150, Box(10, 10, 1));
    Body(2, 1000, 200, Box(100, 10, 0));
    CInstance* ghost = Body(3, 1000, 150, Box(10, 10, 1));
    Frames(120);
    EXPECT_NEAR(box->y, 180, 1.0) << "rests on the ground";
    EXPECT_GT(ghost->y, 300) << "no collision event between them: falls through";
}

// The objects share no collision event, so categories alone would let the box fall through. A
// shared positive group makes the pair collide anyway and the box rests at 180, while a shared
// negative group keeps them apart.
TEST_F(PhysicsWorldTest, GroupsOverrideCategories) {
    Objects(false);
    for (int32_t group : {3, -3}) {
        CPhysicsFixture* g = Box(100, 10, 0);
        CPhysicsFixture* b = Box(10, 10, 1);
        g->collisionGroup = b->collisionGroup = group;
        CInstance* ground = Body(0, 100, 200, g);
        CInstance* box = Body(1, 100, 150, b);
        Frames(120);
        if (group > 0) {
            EXPECT_NEAR(box->y, 180, 1.0);
        } else {
            EXPECT_GT(box->y, 300);
        }
        // Both bodies go before the next group is tried, since the second pair is built in the
        // same place.
        Physics_FreeInstanceBody(ground);
        Physics_FreeInstanceBody(box);
    }
}

// Slots run from 0 to 31. The hub is asked first and takes 0, objects 1 to 31 take the rest, and
// the next new object asked for, 33, gets -1 and an error naming it.
TEST_F(PhysicsWorldTest, ParentsShareSlotsAndThe33rdObjectGetsNone) {
    // 34 objects each joined to object 0; 1..33 get slots 1..32 then none.
    CObject* hub = AddObject(0, "obj_hub");
    hub->usesPhysics = true;
    for (int32_t k = 1; k <= 33; ++k) {
        CObject* o = AddObject(k, ("obj_" + std::to_string(k)).c_str());
        AddEvent(o, kEventCollision, 0, RecordCollision);
    }
    CObject* parent = objects[1];
    CObject* child = AddObject(40, "obj_child", parent);
    AddEvent(child, kEventCollision, 0, RecordCollision);  // same pair count as its parent
    ObjectLists_Build();
    EXPECT_EQ(world->AssignCollisionCategory(0), 0);
    for (int32_t k = 1; k <= 31; ++k) EXPECT_EQ(world->AssignCollisionCategory(k), k);
    // Asked when the 32 slots are already taken, so the answer 1 can come only from sharing the
    // parent's slot and not from a free one.
    EXPECT_EQ(world->AssignCollisionCategory(40), 1) << "the child shares its parent's slot";
    // The filter has to agree from both sides: Box2D lets two fixtures collide only if each one's
    // mask holds the other's category.
    EXPECT_NE(world->categories[0].mask & world->categories[1].category, 0u);
    EXPECT_NE(world->categories[1].mask & world->categories[0].category, 0u);
    auto raised = Raised([&] { EXPECT_EQ(world->AssignCollisionCategory(33), -1); });
    EXPECT_EQ(raised.second,
              "Unable to assign a collision category for object obj_33.\nConsider using parenting to reduce collision "
              "overheads where possible.");
    // With no slot the body collides with nothing (bits 0) but is made.
    CInstance* late = Make(33, 0, 0);
    // Wrapped in Raised because making the body asks for a slot again and may raise the same
    // error. What counts is that a body still results, with slot -1.
    Raised([&] { EXPECT_EQ(world->CreateBody(Box(5, 5, 1), late, 0, 0, false), 0); });
    EXPECT_EQ(PhysicsBody_Of(late->physicsBody)->slot, -1);
}

// The box starts one pixel above the ground (bottom edge 189, top edge 190) and gets 30 frames to
// settle. Then five frames with two sub-steps each must give 5 * 2 = 10 events, not 20, because
// contacts of the sub-steps are merged into one record per frame.
TEST_F(PhysicsWorldTest, RestingPairGivesOnePairOfEventsEachFrame) {
    Objects(true);
    CInstance *ground = nullptr, *box = nullptr;
    Scene(179, &ground, &box);
    Frames(30);
    g_events.clear();
    world->updateSpeed = 120;  // two sub-steps, still one pair a frame
    Frames(5);
    ASSERT_EQ(g_events.size(), 10u);
    // Events come in neighbouring pairs, the two sides of one contact, so k and k + 1 must name
    // each other and carry opposite normals.
    for (size_t k = 0; k < g_events.size(); k += 2) {
        const Event& a = g_events[k];
        const Event& b = g_events[k + 1];
        EXPECT_NE(a.self, b.self);
        EXPECT_EQ(a.self, b.other);
        EXPECT_EQ(a.points, 2 * (a.points / 2)) << "a box on a box: two points per manifold";
        EXPECT_GE(a.points, 2);
        EXPECT_FLOAT_EQ(a.nx, -b.nx);
        EXPECT_FLOAT_EQ(a.ny, -b.ny) << "the normal is negated for body B";
        EXPECT_NEAR(std::fabs(a.ny), 1.0f, 1e-4);
    }
    // The current contact is set only for the time of the events. Left behind, it would make later
    // contact queries answer for an old record.
    EXPECT_EQ(world->currentContact, nullptr);
}

// The box's bottom edge starts at 160 and the sensor's top edge is at 190, so it falls 3 metres
// and arrives after about 0.77 seconds, or 46 frames. Five frames later it is still inside, since
// passing right through takes another 4 metres, and no new event may have come.
TEST_F(PhysicsWorldTest, SensorReportsOnlyWhenOverlapBegins) {
    Objects(true);
    CPhysicsFixture* s = Box(100, 10, 0);
    s->sensor = true;
    Body(0, 100, 200, s);
    Body(1, 100, 150, Box(10, 10, 1));
    int32_t frames = 0;
    // The frame limit turns a missing event into a failed assertion below instead of an endless
    // loop.
    while (g_events.empty() && frames < 120) {
        Frames(1);
        ++frames;
    }
    ASSERT_EQ(g_events.size(), 2u);
    Frames(5);
    EXPECT_EQ(g_events.size(), 2u) << "no more events while the overlap lasts";
}

// At speed 600 and 60 fps a frame has ten sub-steps, and each adds a manifold of the resting pair
// to the same record. Eight fit, so two are dropped with a warning and 8 * 2 = 16 points remain.
// The pair must still get its two events.
TEST_F(PhysicsWorldTest, TooManyManifoldsAreDroppedWithAWarning) {
    Objects(true);
    CInstance *ground = nullptr, *box = nullptr;
    Scene(179, &ground, &box);
    Frames(30);
    world->updateSpeed = 600;  // ten sub-steps a frame
    TErrStreamConsole capture;
    tagIConsole* saved = g_DebugConsole;
    g_DebugConsole = &capture;
    g_events.clear();
    Frames(1);
    // The console is put back before the assertions, because ASSERT_EQ can leave the function and
    // the global would then point at a destroyed local.
    g_DebugConsole = saved;
    EXPECT_NE(std::string(capture.Text()).find("WARNING: Too many manifolds in collision\n"), std::string::npos);
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[0].points, 8 * 2) << "8 manifolds of two points kept";
}

// Uses a hand-built record instead of a simulated one, so the numbering is exact. The first
// manifold has two points (indices 0 and 1) and the second has one (index 2). Index 2 therefore
// reads x[0] of the second manifold, 2.5 metres or 25 pixels, while 3 and -1 are out of range.
TEST_F(PhysicsWorldTest, ContactPointIndicesRunThroughManifolds) {
    Objects(true);
    CInstance* a = Body(0, 0, 0, Box(10, 10, 0));
    CInstance* b = Body(1, 0, 0, Box(10, 10, 0));
    PhysicsContactRecord r;
    r.count = 2;
    r.fixtureA = PhysicsBody_Of(a->physicsBody)->fixtures[0];
    r.fixtureB = PhysicsBody_Of(b->physicsBody)->fixtures[0];
    r.manifolds[0].pointCount = 2;
    r.manifolds[0].x[1] = 1.5f;
    r.manifolds[1].pointCount = 1;
    r.manifolds[1].x[0] = 2.5f;
    r.manifolds[1].nx = 1;
    world->currentContact = &r;
    float x = 0, y = 0;
    EXPECT_EQ(world->GetContactPointCount(a), 3);
    EXPECT_TRUE(world->GetContactPoint(a, 1, &x, &y));
    EXPECT_FLOAT_EQ(x, 15) << "metres to pixels";
    EXPECT_TRUE(world->GetContactPoint(a, 2, &x, &y));
    EXPECT_FLOAT_EQ(x, 25);
    EXPECT_FALSE(world->GetContactPoint(a, 3, &x, &y));
    EXPECT_FALSE(world->GetContactPoint(a, -1, &x, &y));
    // The normal is stored as seen from body A. Point 2 belongs to the second manifold with nx 1,
    // so body B reads -1.
    EXPECT_TRUE(world->GetContactNormal(b, 2, &x, &y));
    EXPECT_FLOAT_EQ(x, -1);
    CInstance* stranger = Make(1, 0, 0);
    EXPECT_EQ(world->GetContactPointCount(stranger), 0);
    // The record lives on this function's stack, so the world must let go of it before the
    // function returns.
    world->currentContact = nullptr;
}

TEST_F(PhysicsWorldTest, DestroyingInsideACollisionEventSkipsItsRecords) {
    Objects(true);
    CInstance* ground = Body(0, 100, 200, Box(100, 10, 0));
    Body(1, 60, 179, Box(10, 10, 1));
    Body(1, 140, 179, Box(10, 10, 1));
    Frames(10);
    g_events.clear();
    g_destroyOther = true;  // the first event frees the other's body
    Frames(1);
    // Only the first pair dispatched: its other is gone; the ground stays
    // but every record naming a freed fixture is skipped.
    EXPECT_GE(g_events.size(), 1u);
    EXPECT_LE(g_events.size(), 3u);
    // If the first event had a box as self, it freed the ground, both records name it, and one
    // event is the total. If the ground was self, it freed the first box, and the second record is
    // still valid and gives at least one more event. So a surviving ground implies two or more.
    EXPECT_TRUE(ground->physicsBody == nullptr || g_events.size() >= 2u);
    g_destroyOther = false;
    Frames(2);  // no crash, no stale record
}

// Points must run clockwise on screen. With y down, (0,0), (1,0), (1,1) turns the right way (cross
// product +1) and passes; the reversed order gives -1 and raises the error; a straight line gives
// 0 and is accepted here, though it is refused later when the fixture is bound.
TEST_F(PhysicsWorldTest, PolygonPointsAndFinalise) {
    struct Case {
        std::vector<float> pts;
        bool error;
    } cases[] = {
        {{0, 0, 1, 0, 1, 1}, false},
        {{0, 0, 1, 1, 1, 0}, true},
        {{0, 0, 1, 0, 2, 0}, false},  // collinear is tolerated here
    };
    for (const Case& c : cases) {
        CPhysicsFixture* f = nullptr;
        auto raised = Raised([&] { f = Polygon(c.pts); });
        EXPECT_EQ(raised.first, c.error ? 1 : 0);
        if (c.error) {
            EXPECT_EQ(raised.second,
                      "ERROR: The polygon shape for fixture " + std::to_string(f->id) + " is concave or ordered anti-clockwise");
        }
        EXPECT_EQ(f->points.size(), 6u) << "the point stays stored";
    }
    CObject* o = AddObject(0, "obj_poly");
    (void)o;
    CInstance* i = Make(0, 0, 0);
    CPhysicsFixture* two = Polygon({0, 0, 1, 0});
    // The point count is checked at binding, not while points are added, because a polygon under
    // construction has too few for a while. Failure returns -1 and must not leave an empty body on
    // the instance.
    auto raised = Raised([&] { EXPECT_EQ(world->CreateBody(two, i, 0, 0, false), -1); });
    EXPECT_EQ(raised.second, "Too few vertices in polygon shape fixture for obj_poly");
    EXPECT_EQ(i->physicsBody, nullptr);

    CPhysicsFixture* none = PhysicsFixture_Create();
    fixtureIds.push_back(none->id);
    raised = Raised([&] { EXPECT_FALSE(none->AddPoint(1, 1)); });
    EXPECT_EQ(raised.second, "physics_fixture_add_point called without shape having been set");
    none->SetCircleShape(1);
    // A fixture with a shape that takes no points refuses quietly, while one with no shape at all
    // raises an error.
    raised = Raised([&] { EXPECT_FALSE(none->AddPoint(1, 1)); });
    EXPECT_EQ(raised.first, 0);
    none->SetChainShape(false);
    for (int32_t k = 0; k < 33; ++k) EXPECT_TRUE(none->AddPoint(float(k), 0));
    // The capacity counts points, not floats: 33 points are 66 floats and would not fit in 48.
    EXPECT_EQ(none->pointCapacity, 48);
    none->SetEdgeShape(0, 0, 1, 0);
    // Choosing a shape starts it with an empty point list, so points of the earlier chain do not
    // leak into the polygon.
    none->SetPolygonShape();
    EXPECT_TRUE(none->points.empty());
    none->SetFriction(-1);
    EXPECT_EQ(none->friction, 0.0f);
}

// The first fixture is deleted by the test itself, so its id is not handed to fixtureIds. A reused
// id would show up as id instead of id + 1.
TEST_F(PhysicsWorldTest, FixtureIdsCountUpAndAreNeverReused) {
    CPhysicsFixture* a = PhysicsFixture_Create();
    const int32_t id = a->id;
    EXPECT_EQ(PhysicsFixture_Find(id), a);
    EXPECT_TRUE(PhysicsFixture_Delete(id));
    EXPECT_FALSE(PhysicsFixture_Delete(id));
    EXPECT_EQ(PhysicsFixture_Find(id), nullptr);
    CPhysicsFixture* b = PhysicsFixture_Create();
    fixtureIds.push_back(b->id);
    EXPECT_EQ(b->id, id + 1);
}

// Box2D polygons hold a limited number of vertices, so a larger one is cut into pieces. The test
// checks that callers see one fixture: one index, one density, one mass and one contact record per
// partner.
TEST_F(PhysicsWorldTest, TwelvePointPolygonActsAsOneShape) {
    Objects(true);
    std::vector<float> pts;
    for (int32_t k = 0; k < 12; ++k) {
        // Steps of 30 degrees on a circle of radius 1 metre, which is 10 pixels.
        const float a = float(k) * 3.1415927f * 2 / 12;
        pts.push_back(std::cos(a));
        pts.push_back(std::sin(a));  // clockwise on screen (y down)
    }
    CPhysicsFixture* round = Polygon(pts);
    round->density = 1;
    Body(0, 100, 200, Box(100, 10, 0));
    CInstance* ball = Body(1, 100, 150, round);
    CInstancePhysics* r = PhysicsBody_Of(ball->physicsBody);
    ASSERT_EQ(r->fixtures.size(), 1u);
    EXPECT_GT(r->fixtures[0]->pieces.size(), 1u) << "split into pieces of at most 8 vertices";
    // Twelve triangles of 0.5 * sin(30 degrees) give an area of 3, so density 1 means a mass of 3
    // and density 2 a mass of 6. Overlapping or missing pieces would change the sum.
    const float area = 0.5f * 12 * std::sin(3.1415927f * 2 / 12);
    EXPECT_NEAR(Physics_ReadState(r).mass, area, 1e-3) << "one density over the whole hull";
    Frames(120);
    // On a flat side the centre sits at the distance to the edge, not to a corner: 10 * cos(15
    // degrees) is about 9.66, so y is about 180.34.
    EXPECT_NEAR(ball->y, 190 - 10 * std::cos(3.1415927f / 12), 1.0) << "rests on a flat side";
    // One contact record per partner, whatever the number of pieces (the
    // body has fallen asleep by now: wake it).
    Physics_SetLinearVelocity(r, 0, 0);
    g_events.clear();
    Frames(1);
    EXPECT_EQ(g_events.size(), 2u);
    r->SetFixtureDensity(0, 2);
    EXPECT_NEAR(Physics_ReadState(r).mass, 2 * area, 2e-3) << "the mass changes at once";
    EXPECT_NEAR(r->GetFixtureDensity(0), 2, 1e-6);
    EXPECT_EQ(r->GetFixtureDensity(7), 0.0f);
    EXPECT_TRUE(r->RemoveFixture(0));
    EXPECT_FALSE(r->RemoveFixture(0));
}

TEST_F(PhysicsWorldTest, BindingOffsetTurnsWithTheInstance) {
    AddObject(0, "obj_a");
    for (float angle : {0.0f, 90.0f}) {
        CInstance* i = Make(0, 100, 100);
        i->imageAngle = angle;
        CPhysicsFixture* f = PhysicsFixture_Create();
        fixtureIds.push_back(f->id);
        f->SetCircleShape(0.2f);
        EXPECT_EQ(world->CreateBody(f, i, 10, 0, false), 0);
        // The same fixture definition can be bound more than once. The second call finds the
        // instance's body and adds a fixture to it, and the returned index 1 shows that no new
        // body replaced the first.
        EXPECT_EQ(world->CreateBody(f, i, 10, 0, false), 1) << "a second binding, same body";
        CInstancePhysics* r = PhysicsBody_Of(i->physicsBody);
        // Where is the shape in the room? Cast rays along the row and the
        // column through the instance origin.
        float nx = 0, ny = 0, fr = 0;
        const bool right = r->RayCast(130, 100, 100, 100, 1, &nx, &ny, &fr);
        const bool left = r->RayCast(70, 100, 100, 100, 1, &nx, &ny, &fr);
        EXPECT_EQ(right, angle == 0.0f) << angle;
        EXPECT_EQ(left, angle == 90.0f) << angle;
        PhysicsWorldUpdate(world, 60, false);
        // The offset belongs to the shape, not to the body, so copying the body position back must
        // not move the instance by those 10 pixels.
        EXPECT_NEAR(i->x, 100, 1e-3) << "the instance keeps its position";
        Physics_FreeInstanceBody(i);
    }
}

// A static body cannot move by velocity, so a nonzero one turns it into a kinematic body; a
// velocity of 0 leaves it static.
TEST_F(PhysicsWorldTest, VelocityOnStaticBodyAndRayCasts) {
    AddObject(0, "obj_a");
    for (float v : {0.0f, 1.0f}) {
        CInstance* i = Body(0, 0, 0, Box(5, 5, 0));
        CInstancePhysics* r = PhysicsBody_Of(i->physicsBody);
        Physics_SetLinearVelocity(r, v, 0);
        EXPECT_EQ(Physics_ReadState(r).type, v != 0 ? kPhysicsBodyKinematic : kPhysicsBodyStatic);
        EXPECT_FLOAT_EQ(Physics_ReadState(r).velocityX, v);
        Physics_FreeInstanceBody(i);
    }
    // Two fixtures on one body: the nearer wins; a miss; a chain's later segment.
    CInstance* i = Body(0, 0, 0, Box(5, 5, 0));
    world->CreateBody(Box(5, 5, 0), i, 50, 0, false);
    CPhysicsFixture* chain = PhysicsFixture_Create();
    fixtureIds.push_back(chain->id);
    chain->SetChainShape(false);
    // Chain points are in metres: x 0, 10 and 20 pixels at y 100. The ray at x 15 below therefore
    // crosses the second segment, halfway between y 50 and y 150, for a fraction of 0.5.
    for (float x : {0.0f, 1.0f, 2.0f}) chain->AddPoint(x, 10.0f);
    EXPECT_EQ(world->CreateBody(chain, i, 0, 0, false), 2);
    CInstancePhysics* r = PhysicsBody_Of(i->physicsBody);
    float nx = 0, ny = 0, fr = 0;
    EXPECT_TRUE(r->RayCast(100, 0, -100, 0, 1, &nx, &ny, &fr));
    // The ray runs 200 pixels from x 100 to x -100. The box at offset 50 has its near face at 55,
    // so the hit comes after 45 pixels: 45 / 200 = 0.225. The box at the origin would give 95 /
    // 200.
    EXPECT_NEAR(fr, 45.0f / 200, 1e-4) << "the fixture at x 50 is hit first";
    EXPECT_FLOAT_EQ(nx, 1);
    EXPECT_FALSE(r->RayCast(100, 300, -100, 300, 1, &nx, &ny, &fr));
    EXPECT_TRUE(r->RayCast(15, 50, 15, 150, 1, &nx, &ny, &fr)) << "the chain's second segment";
    EXPECT_NEAR(fr, 0.5f, 1e-4);
    EXPECT_FALSE(world->TestOverlap(i, Make(0, 0, 0), 0, 0, 0));
}

// Every case must report exactly one refusal and bind nothing. Calls without a result return false
// by hand so that they fit the same check. Afterwards the body, its fixture count and the world's
// gravity must be as before, which rules out values that were half applied.
TEST_F(PhysicsWorldTest, BadValuesAreRefusedBeforeTheLibrary) {
    AddObject(0, "obj_a");
    CInstance* i = Body(0, 0, 0, Box(5, 5, 1));
    CInstancePhysics* r = PhysicsBody_Of(i->physicsBody);
    const PhysicsBodyState before = Physics_ReadState(r);
    const float nan = std::nanf("");
    struct Case {
        const char* what;
        std::function<bool()> call;  // true when something was bound
    } cases[] = {
        {"negative damping", [&] { Physics_SetLinearDamping(r, -1); return false; }},
        {"NaN position", [&] { r->SetPosition(nan, 0); return false; }},
        {"inertia", [&] { r->SetMassData(1, 1, 0, 0.5f); return false; }},
        {"inertia, a mass of 0 counting as 1", [&] { r->SetMassData(0, 1, 0, 0.5f); return false; }},
        {"a tiny circle far from the body origin", [&] {
             CPhysicsFixture* c = PhysicsFixture_Create();
             fixtureIds.push_back(c->id);
             c->SetCircleShape(1e-3f);
             c->density = 1;
             CInstance* fresh = Make(0, 0, 0);
             // The offset of 1e5 pixels is 10000 metres. The inertia about the origin is then
             // about 314, while the circle's own share is near 1e-12, far below float precision,
             // so nothing positive is left after the subtraction. A fresh instance is used to show
             // that a refused first fixture leaves no body behind.
             const bool made = world->CreateBody(c, fresh, 1e5f, 0, false) >= 0;
             return made || fresh->physicsBody != nullptr;
         }},
        {"gravity NaN", [&] { world->SetGravity(nan, 0); return false; }},
        {"box half-width 0", [&] { return world->CreateBody(Box(0, 5, 1), i, 0, 0, false) >= 0; }},
        {"collinear polygon", [&] { return world->CreateBody(Polygon({0, 0, 1, 0, 2, 0}), i, 0, 0, false) >= 0; }},
        {"chain repeated point", [&] {
             CPhysicsFixture* c = PhysicsFixture_Create();
             fixtureIds.push_back(c->id);
             c->SetChainShape(false);
             c->AddPoint(0, 0);
             c->AddPoint(0, 0);
             c->AddPoint(1, 0);
             return world->CreateBody(c, i, 0, 0, false) >= 0;
         }},
        {"NaN density", [&] { r->SetFixtureDensity(0, nan); return false; }},
    };
    for (Case& c : cases) {
        g_refusals.clear();
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(g_refusals.size(), 1u) << c.what;
    }
    const PhysicsBodyState after = Physics_ReadState(r);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.linearDamping, before.linearDamping);
    EXPECT_EQ(after.mass, before.mass);
    EXPECT_EQ(r->fixtures.size(), 1u);
    float gx = 0, gy = 0;
    box2d::GetGravity(world->world, &gx, &gy);
    EXPECT_EQ(gy, 10.0f);
    // The default hook writes a debug-console line naming the builtin.
    box2d::SetRefusalHook(nullptr);
    TErrStreamConsole capture;
    tagIConsole* saved = g_DebugConsole;
    g_DebugConsole = &capture;
    // The rejected call runs with the console swapped for a capture, and the old one is restored
    // before the check.
    r->SetPosition(nan, 0);
    g_DebugConsole = saved;
    EXPECT_EQ(std::string(capture.Text()), "phy_position: the position and angle must be finite\n");
}

// The copy gets a Box2D world of its own with the same gravity and settings but no bodies.
// Deleting it must therefore leave the instance's body, which belongs to the first world,
// untouched.
TEST_F(PhysicsWorldTest, CopiedWorldKeepsSettingsNotBodiesAndDeletionClearsRecords) {
    AddObject(0, "obj_a");
    CInstance* i = Body(0, 0, 0, Box(5, 5, 1));
    world->iterations = 4;
    world->SetGravity(1, 2);
    CPhysicsWorld* copy = new CPhysicsWorld(*world);
    EXPECT_EQ(copy->iterations, 4);
    EXPECT_EQ(copy->updateSpeed, 60);
    float gx = 0, gy = 0;
    box2d::GetGravity(copy->world, &gx, &gy);
    EXPECT_EQ(gx, 1.0f);
    EXPECT_EQ(gy, 2.0f);
    EXPECT_TRUE(copy->records.empty());
    delete copy;
    EXPECT_NE(i->physicsBody, nullptr);
    delete world;
    // Set to null so that TearDown does not delete the world a second time; the room must drop its
    // pointer as well.
    world = nullptr;
    room.physicsWorld = nullptr;
    EXPECT_EQ(i->physicsBody, nullptr) << "the world clears the record of every instance whose body it held";
}

// Starts from a static anchor at (100, 100) and a dynamic weight at (200, 100), 100 pixels or 10
// metres apart, with no collision event between their objects.
class PhysicsJointTest : public PhysicsWorldTest {
protected:
    void SetUp() override {
        PhysicsWorldTest::SetUp();
        Objects(false);
        anchor = Body(0, 100, 100, Box(5, 5, 0));
        weight = Body(1, 200, 100, Box(5, 5, 1));
        a = PhysicsBody_Of(anchor->physicsBody);
        b = PhysicsBody_Of(weight->physicsBody);
    }
    // Joints are deleted while the world still exists, so before the base class deletes it. Ids
    // that went earlier, by a test or along with a body or gear, just return false.
    void TearDown() override {
        for (int32_t id : joints) PhysicsJoint_Delete(world, id);
        PhysicsWorldTest::TearDown();
    }
    // Passes the id through so that a creation call can be wrapped in place. A failed creation
    // gives -1, which is not remembered.
    int32_t Keep(int32_t id) {
        if (id > 0) joints.push_back(id);
        return id;
    }
    // Measured in pixels from the instances, not from the bodies, so it is current only after a
    // world update has copied positions back.
    float Distance() const {
        return std::hypot(weight->x - anchor->x, weight->y - anchor->y);
    }
    CInstance* anchor = nullptr;
    CInstance* weight = nullptr;
    CInstancePhysics* a = nullptr;
    CInstancePhysics* b = nullptr;
    std::vector<int32_t> joints;
};

TEST_F(PhysicsJointTest, ValueCodesReadAndWrite) {
    const int32_t d = Keep(world->CreateDistanceJoint(a, b, 100, 100, 200, 100, false));
    ASSERT_GT(d, 0);
    CPhysicsJoint* dj = PhysicsJoint_Find(d);
    EXPECT_NEAR(PhysicsJoint_GetValue(dj, 15), 100, 1e-3) << "read in pixels";
    // Reading and writing this code use different units: 5 is written as metres and comes back as
    // 50 pixels.
    PhysicsJoint_SetValue(dj, 15, 5);
    EXPECT_NEAR(PhysicsJoint_GetValue(dj, 15), 50, 1e-3) << "written in metres";
    EXPECT_NEAR(PhysicsJoint_GetValue(dj, 2), 200, 1e-3) << "anchor B x";
    EXPECT_EQ(PhysicsJoint_GetValue(dj, 19), 0.0f) << "not a distance joint's code";
    EXPECT_EQ(PhysicsJoint_GetValue(dj, 99), 0.0f);
    PhysicsJoint_SetValue(dj, 18, 4);
    PhysicsJoint_SetValue(dj, 17, 0.5f);
    EXPECT_EQ(PhysicsJoint_GetValue(dj, 18), 4.0f) << "frequency stored as given";
    EXPECT_EQ(PhysicsJoint_GetValue(dj, 17), 0.5f);

    const int32_t r = Keep(world->CreateRevoluteJoint(a, b, 150, 100, -45, 45, true, 0, 0, false, false));
    CPhysicsJoint* rj = PhysicsJoint_Find(r);
    // Limits are read and written in degrees. The new lower limit of 30 stays below the upper 45;
    // one above it would be refused.
    PhysicsJoint_SetValue(rj, 19, 30);
    EXPECT_NEAR(PhysicsJoint_GetValue(rj, 19), 30, 1e-4);
    EXPECT_NEAR(PhysicsJoint_GetValue(rj, 20), 45, 1e-4);
    EXPECT_EQ(PhysicsJoint_GetValue(rj, 21), 1.0f);
    // SetRotation takes degrees and 57.29578 degrees are 1 radian, the unit in which code 8
    // answers.
    b->SetRotation(57.29578f);
    EXPECT_NEAR(PhysicsJoint_GetValue(rj, 8), 1.0f, 1e-4) << "code 8 in radians";
    EXPECT_EQ(r, d + 1) << "ids count up";
}

// A gear refers to two other joints, so it must not outlive either of them. Here it joins the
// revolute joints r1 and r2, and the attempt with a distance joint as its second joint is turned
// down with -1.
TEST_F(PhysicsJointTest, GearsAndDeletion) {
    CInstance* third = Body(1, 300, 100, Box(5, 5, 1));
    CInstancePhysics* c = PhysicsBody_Of(third->physicsBody);
    const int32_t r1 = Keep(world->CreateRevoluteJoint(a, b, 100, 100, 0, 0, false, 0, 0, false, false));
    const int32_t r2 = Keep(world->CreateRevoluteJoint(a, c, 300, 100, 0, 0, false, 0, 0, false, false));
    const int32_t d = Keep(world->CreateDistanceJoint(a, c, 100, 100, 300, 100, false));
    EXPECT_EQ(world->CreateGearJoint(b, c, PhysicsJoint_Find(r1), PhysicsJoint_Find(d), 1), -1);
    const int32_t g = Keep(world->CreateGearJoint(b, c, PhysicsJoint_Find(r1), PhysicsJoint_Find(r2), 2));
    ASSERT_GT(g, 0);
    const int32_t before = PhysicsJoint_Count();
    // Deleting a joint under a gear deletes the gear first.
    EXPECT_TRUE(PhysicsJoint_Delete(world, r1));
    EXPECT_EQ(PhysicsJoint_Find(g), nullptr);
    // Two fewer: the joint asked for and the gear that was built on it.
    EXPECT_EQ(PhysicsJoint_Count(), before - 2);
    EXPECT_FALSE(PhysicsJoint_Delete(world, r1));
    // Deleting a body removes its joints from the table.
    Physics_FreeInstanceBody(third);
    // Both remaining joints were attached to the third instance, so freeing its body takes them
    // along and no table entry points to a destroyed Box2D joint.
    EXPECT_EQ(PhysicsJoint_Find(r2), nullptr);
    EXPECT_EQ(PhysicsJoint_Find(d), nullptr);
    const int32_t next = Keep(world->CreateDistanceJoint(a, b, 100, 100, 200, 100, false));
    EXPECT_GT(next, g) << "ids are never reused";
    Frames(2);
}

TEST_F(PhysicsJointTest, RopeAndRigidDistanceHoldUnderGravity) {
    // A rope of 150 pixels: the weight falls until the rope is taut.
    Keep(world->CreateRopeJoint(a, b, 100, 100, 200, 100, 150, false));
    Frames(240);
    EXPECT_NEAR(Distance(), 150, 1.5);
    EXPECT_GT(weight->y, 150);
    for (int32_t id : joints) PhysicsJoint_Delete(world, id);
    joints.clear();
    // A rigid distance joint: the weight swings at its length.
    b->SetPosition(20, 10);
    Physics_SetLinearVelocity(b, 0, 0);
    Frames(1);
    Keep(world->CreateDistanceJoint(a, b, 100, 100, 200, 100, false));
    float worst = 0;
    for (int32_t k = 0; k < 120; ++k) {
        Frames(1);
        // Keeps the largest deviation over two seconds, since a check at the end alone could miss
        // a stretch in the middle of the swing.
        worst = std::max(worst, std::fabs(Distance() - 100));
    }
    EXPECT_LT(worst, 1.0f) << "within 1% of its length";
}

TEST_F(PhysicsJointTest, BadJointsAreRefused) {
    const int32_t count = PhysicsJoint_Count();
    struct Case {
        const char* what;
        std::function<int32_t()> make;
    } cases[] = {
        {"same body twice", [&] { return world->CreateDistanceJoint(b, b, 0, 0, 10, 0, false); }},
        {"revolute lower above upper",
         [&] { return world->CreateRevoluteJoint(a, b, 150, 100, 30, 10, true, 0, 0, false, false); }},
        {"pulley ratio 0",
         [&] { return world->CreatePulleyJoint(a, b, 100, 0, 200, 0, 0, 0, 0, 0, 0, false); }},
        {"prismatic axis (0, 0)",
         [&] { return world->CreatePrismaticJoint(a, b, 150, 100, 0, 0, 0, 10, true, 0, 0, false, false); }},
        {"negative damping", [&] { return world->CreateWeldJoint(a, b, 150, 100, 0, 1, -1, false); }},
        {"negative friction force", [&] { return world->CreateFrictionJoint(a, b, 150, 100, -1, 0, false); }},
    };
    for (Case& c : cases) {
        // Each refusal is counted on its own. The joint count after the loop then shows that no
        // refused joint stayed in the table.
        g_refusals.clear();
        EXPECT_EQ(c.make(), -1) << c.what;
        EXPECT_EQ(g_refusals.size(), 1u) << c.what;
    }
    EXPECT_EQ(PhysicsJoint_Count(), count);
    // Limits changed through codes 19 and 20 stay ordered.
    CPhysicsJoint* r =
        PhysicsJoint_Find(Keep(world->CreateRevoluteJoint(a, b, 150, 100, -10, 10, true, 0, 0, false, false)));
    g_refusals.clear();
    // The limits are -10 and 10. A lower limit of 20 would pass the upper one and an upper limit
    // of -20 would pass the lower one, so both writes are refused and the old values remain.
    PhysicsJoint_SetValue(r, 19, 20);
    PhysicsJoint_SetValue(r, 20, -20);
    EXPECT_EQ(g_refusals.size(), 2u);
    EXPECT_NEAR(PhysicsJoint_GetValue(r, 19), -10, 1e-4);
    EXPECT_NEAR(PhysicsJoint_GetValue(r, 20), 10, 1e-4);
}

// The argument is tried as several kinds of reference: -1 is self, -2 is other, and other numbers
// can be an instance id or an object index. Nothing found gives null, which callers must handle.
TEST_F(PhysicsJointTest, FindInstance) {
    EXPECT_EQ(Physics_FindInstance(-1, anchor, weight), anchor);
    EXPECT_EQ(Physics_FindInstance(-2, anchor, weight), weight);
    EXPECT_EQ(Physics_FindInstance(weight->id, nullptr, nullptr), weight);
    EXPECT_EQ(Physics_FindInstance(0, nullptr, nullptr), anchor) << "an object index: its first instance";
    EXPECT_EQ(Physics_FindInstance(77, nullptr, nullptr), nullptr);
}

TEST_F(PhysicsJointTest, BuiltinsReportInTheirOrder) {
    Builtins_RegisterPhysics();
    // Calls a builtin by name through the function table, as a script would, with anchor as self
    // and weight as other. Thus -1 and -2 in the argument lists stand for those two.
    auto call = [&](const char* name, std::vector<double> argv) {
        int32_t index = -1;
        EXPECT_TRUE(Function_Find(name, &index)) << name;
        const char* n = nullptr;
        BuiltinScriptFn fn = nullptr;
        int32_t count = 0;
        Function_GetInfo(index, &n, &fn, &count);
        std::vector<RValue> args(argv.size());
        for (size_t k = 0; k < argv.size(); ++k) RValue_FromReal(&args[k], argv[k]);
        RValue result;
        // Preset to a value the builtin does not return in these cases, so a result of -1 proves
        // that it was written.
        RValue_FromReal(&result, 123);
        fn(result, anchor, weight, int32_t(args.size()), args.data());
        return result.val;
    };
    const double none = 99;  // an object index without instances
    // An instance of the weight's object with no body: it can be found by id, so the call gets
    // past the lookup and fails at the body check.
    CInstance* bare = Make(1, 0, 0);
    struct Case {
        std::vector<double> args;
        const char* message;
    } cases[] = {
        {{none, -1, 0, 0, 0, 0, 0}, "Unable to find instance: 99"},
        {{-1, none, 0, 0, 0, 0, 0}, "Unable to find instance: 99"},
        {{-1, double(bare->id), 0, 0, 0, 0, 0},
         "physics_joint_distance_create: An instance does not have an associated physics representation"},
    };
    for (const Case& c : cases) {
        double value = 0;
        auto raised = Raised([&] { value = call("physics_joint_distance_create", c.args); });
        EXPECT_EQ(raised.second, c.message);
        EXPECT_EQ(value, -1);
    }
    const double id = call("physics_joint_distance_create", {-1, -2, 100, 100, 200, 100, 0});
    Keep(int32_t(id));
    EXPECT_NEAR(call("physics_joint_get_value", {id, 15}), 100, 1e-3);
    auto raised = Raised([&] { call("physics_joint_get_value", {id + 50, 15}); });
    EXPECT_EQ(raised.second, "A joint does not exist");
    call("physics_joint_delete", {id});
    EXPECT_EQ(PhysicsJoint_Find(int32_t(id)), nullptr);
    room.physicsWorld = nullptr;
    // The joint was deleted just above, yet the message is about the missing world, so the world
    // is checked before the joint is looked up.
    raised = Raised([&] { call("physics_joint_delete", {id}); });
    EXPECT_EQ(raised.second, "The current room does not have a physics world representation");
    // Restored so that the room is left as the other tests leave it; the function table registered
    // at the start of this test is then freed.
    room.physicsWorld = world;
    Function_FreeTable();
}

}  // namespace
