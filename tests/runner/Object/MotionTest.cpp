// The motion commands, friction and gravity, path following and the making
// of physics bodies.
#include <cmath>
#include <string>

#include "CollisionWorld.h"
#include "runner/Object/Motion.h"
#include "runner/Path/Path.h"
#include "runner/Physics/PhysicsWorld.h"

namespace {

class MotionTest : public CollisionWorld {
protected:
    void SetUp() override {
        CollisionWorld::SetUp();
        BoxObject(0, "obj_mover");
        BoxObject(1, "obj_wall", kObjectFlagSolid);
        BoxObject(2, "obj_ghost");
    }
    void TearDown() override {
        Path_Free();
        CollisionWorld::TearDown();
    }
    static void Speeds(CInstance* i, float h, float v) {
        i->SetHSpeed(h);
        i->SetVSpeed(v);
    }
};

TEST_F(MotionTest, SimpleBounceTable) {
    struct Case {
        float wallX, wallY;  // a solid box placed here
        float h, v;
        float h2, v2;        // the speeds afterwards
    } cases[] = {
        {14, 0, 5, 5, -5, 5},      // a wall to the right: only hspeed turns
        {0, 14, 5, 5, 5, -5},      // below: only vspeed
        {14, 14, 5, 5, -5, -5},    // only the diagonal blocked: both turn
        {300, 300, 5, 5, 5, 5},    // open space: nothing
    };
    for (const Case& c : cases) {
        CInstance* me = Place(0, 0, 0);
        CInstance* wall = Place(1, c.wallX, c.wallY);
        Speeds(me, c.h, c.v);
        Command_MoveBounce(me, false, false);
        EXPECT_FLOAT_EQ(me->hspeed, c.h2) << c.wallX << "," << c.wallY;
        EXPECT_FLOAT_EQ(me->vspeed, c.v2) << c.wallX << "," << c.wallY;
        Forget(me);
        Forget(wall);
    }
}

TEST_F(MotionTest, BounceAgainstNonSolidCountsOnlyForAll) {
    CInstance* me = Place(0, 0, 0);
    Place(2, 14, 0);
    Speeds(me, 5, 0);
    Command_MoveBounce(me, false, false);
    EXPECT_FLOAT_EQ(me->hspeed, 5);
    Command_MoveBounce(me, false, true);
    EXPECT_FLOAT_EQ(me->hspeed, -5);
}

TEST_F(MotionTest, AdvancedBounce) {
    // Open space: nothing changes.
    CInstance* me = Place(0, 0, 0);
    me->SetDirection(45);
    me->SetSpeed(4);
    Command_MoveBounce(me, true, false);
    EXPECT_FLOAT_EQ(me->direction, 45);
    // Overlapping a wall: back to the previous position, and a new
    // direction from the two searches.
    me->xprevious = -30;
    me->yprevious = 0;
    me->SetPosition(5, 0);
    Place(1, 8, 0);
    me->SetDirection(0);
    me->SetSpeed(12);
    Command_MoveBounce(me, true, false);
    EXPECT_EQ(me->x, -30.0f);
    // From -30 with speed 12 only angles pointing away from the wall are
    // free: the clockwise search stops at -90 - 10k, the other at 90 + 10k,
    // and the new direction is their sum plus 180 less the base.
    EXPECT_FLOAT_EQ(me->direction, 180.0f);
}

TEST_F(MotionTest, ContactAndOutsideStepLimits) {
    struct Case {
        float maxDistance;
        float expectedX;
    } cases[] = {{3.5f, 4}, {2.5f, 2}, {-1, 1000}, {0, 1000}};
    for (const Case& c : cases) {
        CInstance* me = Place(0, 0, 0);
        Command_MoveContact(me, 0, c.maxDistance, false);
        EXPECT_NEAR(me->x, c.expectedX, 1e-3) << c.maxDistance;
        Forget(me);
    }
    // Up to the last free position before a wall.
    CInstance* me = Place(0, 0, 0);
    Place(1, 30, 0);
    Command_MoveContact(me, 0, -1, true);
    EXPECT_NEAR(me->x, 20, 1e-3);
    // Touching already: contact does not move, outside moves until free.
    me->SetPosition(25, 0);
    Command_MoveContact(me, 0, -1, true);
    EXPECT_EQ(me->x, 25.0f);
    Command_MoveOutside(me, 180, -1, true);
    EXPECT_NEAR(me->x, 20, 1e-3);
    Command_MoveOutside(me, 180, -1, true);
    EXPECT_NEAR(me->x, 20, 1e-3) << "free already: no move";
    // Upwards is -y.
    me->SetPosition(0, 0);
    Command_MoveContact(me, 90, 3, false);
    EXPECT_NEAR(me->y, -3, 1e-3);
}

TEST_F(MotionTest, SnapAndTowardsPoint) {
    CInstance* me = Place(0, 16, 48);
    Command_MoveSnap(me, 32, 32);
    EXPECT_EQ(me->x, 0.0f) << "16 / 32 = 0.5 rounds to 0";
    EXPECT_EQ(me->y, 64.0f) << "48 / 32 = 1.5 rounds to 2";
    me->SetPosition(13, 20);
    Command_MoveSnap(me, 0, 16);
    EXPECT_EQ(me->x, 13.0f);
    EXPECT_EQ(me->y, 16.0f);
    me->SetPosition(0, 0);
    Command_MoveTowardsPoint(me, 0, 10, 4);
    EXPECT_FLOAT_EQ(me->direction, 270);
    EXPECT_NEAR(me->hspeed, 0, 1e-6);
    EXPECT_FLOAT_EQ(me->vspeed, 4);
    auto raised = Raised([] { Command_MoveSnap(nullptr, 8, 8); });
    EXPECT_EQ(raised.second, "current self is not an instance");
}

TEST_F(MotionTest, FrictionGravityAndAddedMotion) {
    CInstance* me = Place(0, 0, 0);
    me->SetDirection(0);
    me->SetSpeed(0.3f);
    me->friction = 0.5f;
    me->ApplyFrictionAndGravity();
    EXPECT_EQ(me->speed, 0.0f) << "stops, does not reverse";
    me->SetSpeed(2);
    me->friction = -0.5f;
    me->ApplyFrictionAndGravity();
    EXPECT_FLOAT_EQ(me->speed, 2.5f);
    EXPECT_FLOAT_EQ(me->hspeed, 2.5f);
    me->friction = 0;
    me->SetSpeed(0);
    me->gravity = 1;
    me->gravityDirection = 270;
    me->ApplyFrictionAndGravity();
    me->ApplyFrictionAndGravity();
    EXPECT_NEAR(me->vspeed, 2, 1e-5);
    EXPECT_FLOAT_EQ(me->direction, 270);
    me->gravity = 0;
    me->AddMotion(90, 2);
    EXPECT_NEAR(me->vspeed, 0, 1e-5);
    me->AddMotion(180, 3);
    EXPECT_NEAR(me->hspeed, -3, 1e-5);
    EXPECT_FLOAT_EQ(me->direction, 180);
}

class PathTest : public MotionTest {
protected:
    // A straight open path from (0, 0) to (100, 0).
    int32_t Line() {
        const int32_t k = Path_Add();
        CPath* p = Path_Data(k);
        p->SetClosed(false);
        p->AddPoint(0, 0, 100);
        p->AddPoint(100, 0, 100);
        return k;
    }
};

TEST_F(PathTest, EndActions) {
    const int32_t k = Line();
    struct Case {
        int32_t action;
        float speed;
        int32_t index;       // afterwards
        float position;
        float pathSpeed;
        float x;
        float originX;
    } cases[] = {
        {0, 60, -1, 1, 60, 100, 0},    // stop at the end
        {1, 60, k, 0, 60, 0, 0},       // restart: back to the start at once
        {2, 60, k, 0, 60, 100, 100},   // continue: the origin moves to the end
        {3, 60, k, 1, -60, 100, 0},    // reverse
        {7, 60, -1, 1, 60, 100, 0},    // anything else stops
        {1, -60, k, 1, -60, 100, 0},   // restart at the start end, backwards
        {2, -60, k, 1, -60, 0, -100},   // the origin moves back by the path
        {3, -60, k, 0, 60, 0, 0},
    };
    for (const Case& c : cases) {
        CInstance* me = Place(0, 0, 0);
        me->StartPath(k, c.speed, 1, 0, false, c.action);
        const float startX = me->x;
        EXPECT_EQ(startX, c.speed >= 0 ? 0.0f : 100.0f);
        EXPECT_FALSE(me->StepPath()) << "halfway: no end yet";
        EXPECT_NEAR(me->x, c.speed >= 0 ? 60 : 40, 1e-3);
        EXPECT_TRUE(me->StepPath()) << "action " << c.action << " speed " << c.speed;
        EXPECT_EQ(me->path->pathIndex, c.index) << c.action;
        EXPECT_EQ(me->path->pathPosition, c.position) << c.action;
        EXPECT_EQ(me->path->pathSpeed, c.pathSpeed) << c.action;
        EXPECT_NEAR(me->x, c.x, 1e-3) << c.action;
        EXPECT_NEAR(me->path->pathXStart, c.originX, 1e-3) << c.action;
        EXPECT_EQ(me->speed, 0.0f);
        Forget(me);
    }
}

TEST_F(PathTest, StartRelativeScaledOrMissing) {
    const int32_t k = Line();
    CInstance* me = Place(0, 30, 40);
    me->StartPath(k, 25, 1, 0, true, 0);
    EXPECT_EQ(me->x, 30.0f) << "a relative path starts where the instance stands";
    me->StepPath();
    EXPECT_NEAR(me->x, 55, 1e-3);
    EXPECT_NEAR(me->y, 40, 1e-3);
    EXPECT_FLOAT_EQ(me->direction, 0);
    // Turned by 90 degrees the path heads up the screen.
    me->SetPosition(0, 0);
    me->StartPath(k, 50, 1, 90, true, 0);
    me->StepPath();
    EXPECT_NEAR(me->x, 0, 1e-3);
    EXPECT_NEAR(me->y, -50, 1e-3);
    // A missing path or a negative scale ends the path.
    me->StartPath(k + 5, 4, 1, 0, false, 0);
    EXPECT_EQ(me->path->pathIndex, -1);
    me->StartPath(k, 4, -1, 0, false, 0);
    EXPECT_EQ(me->path->pathIndex, -1);
    EXPECT_FALSE(me->StepPath());
    // A zero scale with a zero speed leaves the position where it is
    // (a number, not NaN), and the instance at the path's origin.
    me->StartPath(k, 0, 1, 0, false, 0);
    me->path->pathScale = 0;
    me->StepPath();
    EXPECT_EQ(me->path->pathPosition, 0.0f);
    EXPECT_EQ(me->x, 0.0f);
}

TEST_F(PathTest, SmoothClosedPathIsFollowedAlongItsCurve) {
    const int32_t k = Path_Add();
    CPath* p = Path_Data(k);
    p->SetKind(1);
    for (const float* q : {(const float[]){0, 0}, (const float[]){200, 0}, (const float[]){200, 200},
                           (const float[]){0, 200}})
        p->AddPoint(q[0], q[1], 100);
    CInstance* me = Place(0, 0, 0);
    me->StartPath(k, 4, 1, 0, false, 0);
    // Absolute: the instance moves to the curve's start, not the first point.
    EXPECT_EQ(me->x, p->GetX(0));
    EXPECT_EQ(me->y, p->GetY(0));
    for (int i = 0; i < 10; ++i) me->StepPath();
    const float t = me->path->pathPosition;
    EXPECT_NEAR(t, 40.0f / p->GetLength(), 1e-6);
    EXPECT_FLOAT_EQ(me->x, p->GetX(t));
    EXPECT_FLOAT_EQ(me->y, p->GetY(t));
    EXPECT_GT(me->y, 0.5f);  // on the curve, off the straight top edge
}

class PhysicsBodyTest : public MotionTest {
protected:
    void SetUp() override {
        MotionTest::SetUp();
        room.physicsWorld = &world;
        body = AddObject(5, "obj_body");
        body->spriteIndex = 0;
        body->usesPhysics = true;
        body->density = 0.5f;
        body->kinematic = true;
    }
    void TearDown() override {
        room.physicsWorld = nullptr;
        delete[] body->physicsPoints;
        body->physicsPoints = nullptr;
        MotionTest::TearDown();
    }
    void Points(int32_t shape, std::initializer_list<float> xy) {
        body->shapeKind = shape;
        body->pointCount = int32_t(xy.size() / 2);
        delete[] body->physicsPoints;
        body->physicsPoints = new float[xy.size()];
        std::copy(xy.begin(), xy.end(), body->physicsPoints);
    }
    CPhysicsWorld world{0.1f, 60};
    CObject* body = nullptr;
};

TEST_F(PhysicsBodyTest, ShapesScalesAndMessages) {
    // A circle centred at (4, 6) with radius 8, scaled by 2: the body sits at
    // the shape's centre and keeps the instance origin as its offset.
    Points(0, {4, 6, 8, 0});
    CInstance* c = Place(5, 100, 100);
    c->imageXScale = 2;
    c->imageYScale = 2;
    CInstance::CreatePhysicsBody(c, &room);
    ASSERT_EQ(world.records.size(), 1u);
    const CInstancePhysics* b = world.records[0];
    EXPECT_EQ(c->physicsBody, b);
    EXPECT_FLOAT_EQ(b->offsetX, -8);
    EXPECT_FLOAT_EQ(b->offsetY, -12);
    PhysicsBodyState s = Physics_ReadState(b);
    EXPECT_EQ(s.type, kPhysicsBodyDynamic);
    EXPECT_NEAR(s.x, 0.1f * 108, 1e-5);
    EXPECT_NEAR(s.y, 0.1f * 112, 1e-5);
    EXPECT_NEAR(s.mass, 0.5f * 3.1415927f * 1.6f * 1.6f, 1e-4) << "radius 0.1 x 8 x 2";

    c->imageYScale = 1;
    auto raised = Raised([&] { CInstance::RecreatePhysicsBody(c, &room); });
    EXPECT_EQ(raised.second, "Image scale for physics object using circle collision should not vary across axes: obj_body\n");
    EXPECT_TRUE(world.records.empty());
    EXPECT_EQ(c->physicsBody, nullptr);

    Points(0, {4, 6});
    raised = Raised([&] { CInstance::CreatePhysicsBody(c, &room); });
    EXPECT_EQ(raised.second, "Corrupt shape data for obj_body\n");
    EXPECT_TRUE(world.records.empty());

    // A mirrored polygon keeps its winding (points in reverse order): no
    // convexity error, and the body has the triangle's mass.
    Points(2, {0, 0, 10, 0, 10, 5});
    c->imageXScale = -1;
    c->imageYScale = 1;
    raised = Raised([&] { CInstance::CreatePhysicsBody(c, &room); });
    EXPECT_EQ(raised.first, 0) << raised.second;
    ASSERT_EQ(world.records.size(), 1u);
    EXPECT_NEAR(Physics_ReadState(world.records[0]).mass, 0.5f * 0.5f * 1.0f * 0.5f, 1e-5);

    // No vertices: nothing made. No world, no physics: nothing either.
    Points(2, {});
    CInstance* d = Place(5, 0, 0);
    CInstance::CreatePhysicsBody(d, &room);
    EXPECT_EQ(d->physicsBody, nullptr);
    body->usesPhysics = false;
    Points(1, {0, 0, 4, 0, 4, 4});
    CInstance::CreatePhysicsBody(d, &room);
    EXPECT_EQ(d->physicsBody, nullptr);
    EXPECT_EQ(world.records.size(), 1u);
    Physics_FreeInstanceBody(c);
}

}  // namespace
