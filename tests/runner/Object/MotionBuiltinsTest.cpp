// The motion builtins as scripts call them: motion_set, move_random,
// move_wrap, move_and_collide, the contact, outside and snap rows, and the
// texts raised when self is not an instance.
#include <cmath>
#include <string>

#include "BuiltinWorld.h"
#include "runner/Function/Random.h"

namespace {

class MotionBuiltinsTest : public BuiltinWorld {
protected:
    void SetUp() override {
        BuiltinWorld::SetUp();
        BoxObject(0, "obj_mover");
        BoxObject(1, "obj_wall", kObjectFlagSolid);
        BoxObject(2, "obj_ghost");
        room.width = 640;
        room.height = 480;
    }
    // move_and_collide's answer as (type code, index) pairs; released.
    std::vector<std::pair<uint32_t, int32_t>> Collide(CInstance* me, std::vector<RValue> args) {
        RValue r = Call("move_and_collide", me, nullptr, std::move(args));
        std::vector<std::pair<uint32_t, int32_t>> out;
        EXPECT_EQ(RValue_Kind(&r), uint32_t(VALUE_ARRAY));
        if (RValue_Kind(&r) == VALUE_ARRAY && r.pRefArray != nullptr)
            for (int32_t k = 0; k < r.pRefArray->length; ++k) out.push_back(RefOf(r.pRefArray->items[k]));
        RValue_FreeIfCounted(&r);
        return out;
    }
};

TEST_F(MotionBuiltinsTest, NotAnInstanceTexts) {
    struct Case {
        const char* name;
        int args;
        const char* text;
    } cases[] = {
        {"motion_add", 2, "motion_add() can only be called from an instance\n"},
        {"motion_set", 2, "motion_set() can only be called from an instance\n"},
        {"move_random", 2, "move_random() can only be called from an instance\n"},
        {"place_snapped", 2, "place_snapped() can only be called from an instance\n"},
        {"move_and_collide", 3, "Error:: move_and_collide::current self is not an instance"},
        {"move_contact_solid", 2, "current self is not an instance"},
        {"path_end", 0, "path_end :: function cannot be called from outside the scope of an instance"},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args(size_t(c.args), Real(1));
        auto raised = Raised([&] {
            RValue r = Call(c.name, nullptr, nullptr, args);
            RValue_FreeIfCounted(&r);
        });
        EXPECT_EQ(raised.second, c.text) << c.name;
    }
    // move_towards_point and move_wrap do nothing quietly.
    auto raised = Raised([&] {
        Call("move_towards_point", nullptr, nullptr, {Real(1), Real(1), Real(1)});
        Call("move_wrap", nullptr, nullptr, {Real(1), Real(1), Real(0)});
    });
    EXPECT_EQ(raised.first, 0);
}

TEST_F(MotionBuiltinsTest, MotionSetWrapsTheDirectionThenSetsTheSpeed) {
    CInstance* me = Place(0, 0, 0);
    Call("motion_set", me, nullptr, {Real(370), Real(2)});
    EXPECT_FLOAT_EQ(me->direction, 10);
    EXPECT_FLOAT_EQ(me->speed, 2);
    EXPECT_NEAR(me->hspeed, 2 * std::cos(10 * 3.1415927 / 180), 1e-5);
    EXPECT_NEAR(me->vspeed, -2 * std::sin(10 * 3.1415927 / 180), 1e-5);
}

TEST_F(MotionBuiltinsTest, ContactOutsideAndSnapRows) {
    CInstance* me = Place(0, 0, 0);
    CInstance* wall = Place(1, 47.5f, 0);
    // Whole pixels until the next would touch: 37 is the last free x.
    Call("move_contact_solid", me, nullptr, {Real(0), Real(0)});
    EXPECT_FLOAT_EQ(me->x, 37);
    // Started inside: no move.
    me->SetPosition(45, 0);
    Call("move_contact_solid", me, nullptr, {Real(0), Real(0)});
    EXPECT_FLOAT_EQ(me->x, 45);
    // Out upwards, one pixel at a time, at most 5.
    Forget(wall);
    CInstance* ghost = Place(2, 0, -2);
    me->SetPosition(0, 0);
    Call("move_outside_all", me, nullptr, {Real(90), Real(5)});
    EXPECT_NEAR(me->y, -5, 1e-4) << "still touching after 5 steps: it stops there";
    ghost->SetPosition(0, 5);
    me->SetPosition(0, 0);
    Call("move_outside_all", me, nullptr, {Real(90), Real(20)});
    EXPECT_NEAR(me->y, -5, 1e-4) << "free as soon as the box clears y = 5";
    // Snap: halves to even.
    me->SetPosition(24, 8);
    Call("move_snap", me, nullptr, {Real(16), Real(16)});
    EXPECT_EQ(me->x, 32.0f);
    EXPECT_EQ(me->y, 0.0f);
    // A grid far past the integer range keeps the position (no overflow).
    me->SetPosition(3e9f, 5);
    Call("move_snap", me, nullptr, {Real(1e-3), Real(0)});
    EXPECT_TRUE(std::isfinite(me->x));
}

TEST_F(MotionBuiltinsTest, MoveWrapTable) {
    struct Case {
        bool hor, vert;
        float margin, x, y, x2, y2;
    } cases[] = {
        {true, false, 0, -1, 5, 639, 5},
        {true, false, 0, 641, 5, 1, 5},
        {true, false, 10, -5, 5, -5, 5},     // inside the margin
        {true, false, 10, -11, 5, 649, 5},   // -11 + 640 + 20
        {false, true, 0, -1, -1, -1, 479},   // vertical only
        {true, true, 0, 700, 500, 60, 20},
    };
    CInstance* me = Place(0, 0, 0);
    for (const Case& c : cases) {
        me->SetPosition(c.x, c.y);
        Call("move_wrap", me, nullptr, {Real(c.hor), Real(c.vert), Real(c.margin)});
        EXPECT_FLOAT_EQ(me->x, c.x2) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(me->y, c.y2) << c.x << "," << c.y;
    }
}

TEST_F(MotionBuiltinsTest, MoveRandomLandsOnTheGridInsideTheRoom) {
    CInstance* me = Place(0, 0, 0);
    RandomState kept;
    Random_GetState(&kept);
    Random_SeedShifted(42);
    for (int k = 0; k < 20; ++k) {
        Call("move_random", me, nullptr, {Real(32), Real(32)});
        EXPECT_EQ(std::fmod(me->x, 32.0f), 0.0f);
        EXPECT_EQ(std::fmod(me->y, 32.0f), 0.0f);
        me->RefreshCollisionBounds(false);
        EXPECT_GE(me->bboxLeft, 0);
        EXPECT_LE(me->bboxRight, 640);
        EXPECT_GE(me->bboxTop, 0);
        EXPECT_LE(me->bboxBottom, 480);
    }
    // The same seed, the same places.
    Random_SeedShifted(42);
    Call("move_random", me, nullptr, {Real(32), Real(32)});
    const float x1 = me->x, y1 = me->y;
    Random_SeedShifted(42);
    Call("move_random", me, nullptr, {Real(32), Real(32)});
    EXPECT_EQ(me->x, x1);
    EXPECT_EQ(me->y, y1);
    Random_SetState(&kept);
}

TEST_F(MotionBuiltinsTest, MoveRandomInAFullRoomOrAnEmptyRangeStays) {
    CInstance* me = Place(0, 5, 5);
    CInstance* wall = Place(1, 0, 0);
    wall->imageXScale = 100;
    wall->imageYScale = 100;
    wall->MarkBBoxDirty();
    Call("move_random", me, nullptr, {Real(0), Real(0)});
    EXPECT_EQ(me->x, 5.0f);
    EXPECT_EQ(me->y, 5.0f);
    // A box as wide as the room: no place to draw.
    Forget(wall);
    room.width = 10;
    me->SetPosition(0, 0);
    Call("move_random", me, nullptr, {Real(0), Real(0)});
    EXPECT_EQ(me->x, 0.0f);
}

TEST_F(MotionBuiltinsTest, PlaceSnapped) {
    CInstance* me = Place(0, 32.0005f, 7);
    EXPECT_EQ(CallReal("place_snapped", me, {Real(16), Real(0)}), 1);
    EXPECT_EQ(CallReal("place_snapped", me, {Real(16), Real(16)}), 0) << "y = 7 is off the grid";
    me->SetPosition(32.002f, 7);
    EXPECT_EQ(CallReal("place_snapped", me, {Real(16), Real(0)}), 0);
    me->SetPosition(24, 0);
    EXPECT_EQ(CallReal("place_snapped", me, {Real(16), Real(-1)}), 0) << "1.5 rounds to 2: 32 is 8 away";
    // A quotient past 32 bits is kept in double precision.
    me->SetPosition(1e12f, 0);
    EXPECT_EQ(CallReal("place_snapped", me, {Real(1), Real(0)}), 1);
}

TEST_F(MotionBuiltinsTest, MoveAndCollideTable) {
    // Touching already: that instance, no move.
    CInstance* me = Place(0, 0, 0);
    CInstance* wall = Place(1, 10, 0);
    auto hits = Collide(me, {Real(4), Real(0), Real(1)});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0], std::make_pair(kRefTypeInstance, wall->id));
    EXPECT_EQ(me->x, 0.0f);
    // Clear: 4 pixels in four steps, nothing hit.
    wall->SetPosition(100, 0);
    me->SetPosition(-1, 0);
    EXPECT_TRUE(Collide(me, {Real(4), Real(0), Real(1)}).empty());
    EXPECT_FLOAT_EQ(me->x, 3);
    // noone: nothing, no move.
    EXPECT_TRUE(Collide(me, {Real(4), Real(0), Real(-4)}).empty());
    EXPECT_FLOAT_EQ(me->x, 3);
    // A limit of 2 on x.
    me->SetPosition(0, 200);
    EXPECT_TRUE(Collide(me, {Real(10), Real(0), Real(1), Real(4), Undefined(), Undefined(), Real(2), Real(-1)}).empty());
    EXPECT_FLOAT_EQ(me->x, 2);
    EXPECT_FLOAT_EQ(me->y, 200);
}

TEST_F(MotionBuiltinsTest, MoveAndCollideSlides) {
    // A wall low on the right: straight on is blocked, up-right (j = 1, A)
    // is free, then the rest runs straight over the wall's top.
    CInstance* me = Place(0, 0, 0);
    CInstance* wall = Place(1, 10.5f, 9.5f);
    auto hits = Collide(me, {Real(4), Real(0), Real(1)});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].second, wall->id);
    EXPECT_NEAR(me->x, 0.70710677f + 3, 1e-4);
    EXPECT_NEAR(me->y, -0.70710677f, 1e-4);
    // A slide direction replaces the two candidates: sliding down meets the
    // wall again and self stays; sliding up goes up-right.
    me->SetPosition(0, 0);
    hits = Collide(me, {Real(1), Real(0), Real(1), Real(1), Real(0), Real(1)});
    ASSERT_EQ(hits.size(), 1u) << "the same wall is listed once";
    EXPECT_EQ(me->x, 0.0f);
    EXPECT_EQ(me->y, 0.0f);
    hits = Collide(me, {Real(1), Real(0), Real(1), Real(1), Real(0), Real(-1)});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(me->x, 0.70710677f, 1e-4);
    EXPECT_NEAR(me->y, -0.70710677f, 1e-4);
    // Boxed in on every side: steps of 0.25 up to contact, then the tries
    // run out.
    me->SetPosition(0, 0);
    Forget(wall);
    CInstance* ring[4] = {Place(1, 10.5f, 0), Place(1, -10.5f, 0), Place(1, 0, 10.5f), Place(1, 0, -10.5f)};
    hits = Collide(me, {Real(1), Real(0), Real(1)});
    EXPECT_EQ(me->x, 0.5f);
    EXPECT_EQ(me->y, 0.0f);
    ASSERT_EQ(hits.size(), 1u) << "every candidate meets the right-hand wall";
    EXPECT_EQ(hits[0].second, ring[0]->id);
}

}  // namespace
