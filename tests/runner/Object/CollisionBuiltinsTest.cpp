// The collision builtins' argument handling: targets, self and other, the
// answers as instance references, the list forms.
#include <cmath>
#include <string>
#include <vector>

#include "CollisionWorld.h"
#include "runner/Code/Array.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Game.h"
#include "runner/Object/Collision.h"
#include "runner/Path/MotionGrid.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Path/Path.h"
#include "tests/support/Values.h"
#include "runner/Run/Commands.h"
#include "runner/Run/Events.h"
#include "runner/Support/DsListAccess.h"

namespace {

// Runs collision, motion, path and grid builtins by name in small worlds whose positions are
// chosen so that each answer can be worked out by hand. A test places instances, sends real
// numbers or packed references through Call, and reads the result as a number or, with RefId, as
// an instance id. Raised wraps calls that should report an error and gives back the count and the
// text. The function table, paths, grids, lists and option flags are global, so the fixture or the
// test itself has to put them back.
RValue Real(double d) {
    RValue v;
    RValue_FromReal(&v, d);
    return v;
}

// Packs the type into the high 32 bits and the id into the low 32. Going through uint32_t matters
// for a negative id such as -4, whose sign extension would otherwise overwrite the type.
RValue InstanceRef(int32_t id) {
    RValue v;
    v.v64 = int64_t((uint64_t(kRefTypeInstance) << 32) | uint32_t(id));
    v.flags = 0;
    v.kind = VALUE_REF;
    return v;
}

class CollisionBuiltinsTest : public CollisionWorld {
protected:
    // The world comes first, then an emptied and refilled function table, so no entry is left from
    // an earlier test. Objects 0 and 1 are the numbers that the tests pass as targets.
    void SetUp() override {
        CollisionWorld::SetUp();
        Function_FreeTable();
        Builtins_RegisterGame();
        BoxObject(0, "obj_a");
        BoxObject(1, "obj_b");
    }
    void TearDown() override {
        Function_FreeTable();
        Path_Free();
        CollisionWorld::TearDown();
    }
    // The result starts as undefined, so a builtin that writes nothing is seen as undefined. The
    // arguments are a copy: what a builtin writes back into them is lost to the caller, and
    // nothing is released here, so a test that passes an array must free it.
    RValue Call(const char* name, CInstance* self, CInstance* other, std::vector<RValue> args) {
        int32_t index = -1;
        RValue result;
        result.v64 = 0;
        result.flags = 0;
        result.kind = VALUE_UNDEFINED;
        if (!Function_Find(name, &index)) {
            ADD_FAILURE() << name;
            return result;
        }
        const char* rowName = nullptr;
        BuiltinScriptFn fn = nullptr;
        int32_t count = 0;
        Function_GetInfo(index, &rowName, &fn, &count);
        fn(result, self, other, int32_t(args.size()), args.data());
        return result;
    }
    // The instance id of a reference answer, -1 for noone.
    static int32_t RefId(const RValue& v) {
        // Both checks hold for a miss too: noone arrives as a reference of the instance type with
        // index -4, the value that the tests compare with.
        EXPECT_EQ(RValue_Kind(&v), uint32_t(VALUE_REF));
        EXPECT_EQ(RValue_RefType(&v), kRefTypeInstance);
        return RValue_RefIndex(&v);
    }
};

TEST_F(CollisionBuiltinsTest, FirstHitAnswersAndSelfOther) {
    CInstance* me = Place(0, 0, 0);
    CInstance* b = Place(1, 30, 0);
    // Self's box moved to x 25 covers 25 to 35 and overlaps b, which starts at 30. At x 100
    // nothing is near.
    EXPECT_EQ(RefId(Call("instance_place", me, nullptr, {Real(25), Real(0), Real(1)})), b->id);
    EXPECT_EQ(RefId(Call("instance_place", me, nullptr, {Real(100), Real(0), Real(1)})), -4) << "noone";
    EXPECT_EQ(Call("place_meeting", me, b, {Real(25), Real(0), Real(-2)}).val, 1.0) << "-2 is other";
    EXPECT_EQ(Call("place_meeting", me, b, {Real(0), Real(0), Real(-1)}).val, 0.0) << "never self";
    EXPECT_EQ(Call("place_empty", me, nullptr, {Real(25), Real(0)}).val, 0.0);
    // With object 0 as the target the one candidate is self, which does not count, so the place
    // that b made occupied above is now empty.
    EXPECT_EQ(Call("place_empty", me, nullptr, {Real(25), Real(0), Real(0)}).val, 1.0);
    // The position still overlaps b, but place_free looks at solid instances and nothing here
    // makes b solid.
    EXPECT_EQ(Call("place_free", me, nullptr, {Real(25), Real(0)}).val, 1.0);
    EXPECT_EQ(RefId(Call("collision_point", me, nullptr, {Real(35), Real(5), InstanceRef(b->id), Real(0), Real(1)})),
              b->id);
    // Target -3 means all instances. From (28, 0) b is 2 away, while self's box ends 18 away.
    EXPECT_EQ(RefId(Call("instance_nearest", me, nullptr, {Real(28), Real(0), Real(-3)})), b->id);
    EXPECT_EQ(Call("instance_number", me, nullptr, {Real(-3)}).val, 2.0);
}

TEST_F(CollisionBuiltinsTest, AReferenceOfAnotherTypeIsReported) {
    CInstance* me = Place(0, 0, 0);
    RValue bad;
    bad.v64 = int64_t((uint64_t(0x02000001) << 32) | 0u);
    bad.flags = 0;
    bad.kind = VALUE_REF;
    // collision_point names itself in the error, while instance_place below reports through the
    // shared "Collision test" text. Both append the reference's type code in decimal and a
    // newline.
    auto raised = Raised([&] { Call("collision_point", me, nullptr, {Real(5), Real(5), bad, Real(0), Real(0)}); });
    EXPECT_EQ(raised.second, "collision_point being called with handle that isn't a tilemap, instance or object " +
                                 std::to_string(0x02000001) + "\n");
    raised = Raised([&] { Call("instance_place", me, nullptr, {Real(5), Real(5), bad}); });
    EXPECT_EQ(raised.second, "Collision test being called with handle that isn't a tilemap, instance or object " +
                                 std::to_string(0x02000001) + "\n");
}

TEST_F(CollisionBuiltinsTest, ListFormsAppendReferencesOrderedByDistance) {
    // Self stands far outside the searched area. The other three are created from far to near, so
    // ids in creation order would not pass for an order by distance from the left.
    CInstance* me = Place(0, -100, -100);
    CInstance* far = Place(1, 60, 0);
    CInstance* nearer = Place(1, 20, 0);
    CInstance* nearest = Place(1, 5, 0);
    const int32_t list = DsList_NewIndexed();
    RValue n = Call("collision_rectangle_list", me, nullptr,
                    {Real(0), Real(0), Real(80), Real(8), Real(1), Real(0), Real(1), Real(list), Real(1)});
    EXPECT_EQ(n.val, 3.0);
    CDS_List* l = DsList_Get(list);
    ASSERT_EQ(DsList_Count(l), 3);
    // Centre (40, 4): 20 and 60 are 20 away, 5 is 35 away.
    const int32_t ids[3] = {RefId(*DsList_At(l, 0)), RefId(*DsList_At(l, 1)), RefId(*DsList_At(l, 2))};
    EXPECT_EQ(ids[2], nearest->id);
    // Two of the hits are equally far from the centre, so either order is accepted for them; just
    // the last place is fixed.
    EXPECT_TRUE((ids[0] == nearer->id && ids[1] == far->id) || (ids[0] == far->id && ids[1] == nearer->id));
    // The line form orders from its start point.
    DsList_DestroyIndexed(list);
    const int32_t list2 = DsList_NewIndexed();
    // The line runs from right to left. Measured from x 80, the boxes at 60, 20 and 5 are 20, 60
    // and 75 away, so the instance named far comes first.
    n = Call("collision_line_list", me, nullptr,
             {Real(80), Real(4), Real(0), Real(4), Real(1), Real(0), Real(1), Real(list2), Real(1)});
    EXPECT_EQ(n.val, 3.0);
    l = DsList_Get(list2);
    ASSERT_EQ(DsList_Count(l), 3);
    EXPECT_EQ(RefId(*DsList_At(l, 0)), far->id);
    EXPECT_EQ(RefId(*DsList_At(l, 1)), nearer->id);
    EXPECT_EQ(RefId(*DsList_At(l, 2)), nearest->id);
    DsList_DestroyIndexed(list2);
    // A list that does not exist: reported, nothing found.
    auto raised = Raised([&] {
        Call("instance_place_list", me, nullptr, {Real(0), Real(0), Real(1), Real(9999), Real(0)});
    });
    EXPECT_EQ(raised.first, 1);
}

TEST_F(CollisionBuiltinsTest, TargetRulesTable) {
    CInstance* me = Place(0, 0, 0);
    CInstance* b = Place(1, 30, 0);
    // A sprite reference: the builtin's text (or the shared one), then its
    // low 32 bits as a number: object 1 here.
    RValue spriteRef;
    spriteRef.v64 = int64_t((uint64_t(0x01000001) << 32) | 1u);
    spriteRef.flags = 0;
    spriteRef.kind = VALUE_REF;
    // The report does not end the search: the same call must raise the text and still find b
    // through the number 1 in the low half.
    auto raised = Raised([&] {
        EXPECT_EQ(RefId(Call("collision_point", me, nullptr, {Real(35), Real(5), spriteRef, Real(0), Real(0)})), b->id);
    });
    EXPECT_EQ(raised.second, "collision_point being called with handle that isn't a tilemap, instance or object " +
                                 std::to_string(0x01000001) + "\n");
    raised = Raised([&] { EXPECT_EQ(RefId(Call("collision_circle", me, nullptr, {Real(35), Real(5), Real(1), spriteRef, Real(0), Real(0)})), b->id); });
    EXPECT_EQ(raised.first, 1);
    // A find from position 0 that gives 0 means the text starts with these words; the rest is left
    // open.
    EXPECT_EQ(raised.second.rfind("Collision test being called", 0), 0u);
    // self never meets itself; other is tested by id.
    EXPECT_EQ(RefId(Call("instance_place", me, nullptr, {Real(0), Real(0), Real(-1)})), -4);
    EXPECT_EQ(Call("place_meeting", me, b, {Real(25), Real(0), Real(-2)}).val, 1.0);
    // place_meeting writes the id it used back into the argument.
    std::vector<RValue> args = {Real(25), Real(0), Real(-2)};
    // The function is fetched and run directly because Call would hand the builtin its own copy of
    // the vector, and the written-back id could not be seen.
    int32_t index = -1;
    ASSERT_TRUE(Function_Find("place_meeting", &index));
    const char* rowName = nullptr;
    BuiltinScriptFn fn = nullptr;
    int32_t count = 0;
    Function_GetInfo(index, &rowName, &fn, &count);
    RValue result;
    RValue_InitUndefined(&result);
    fn(result, me, b, 3, args.data());
    EXPECT_EQ(args[2].val, double(b->id));
    // position_meeting replaces -1 element by element in an array.
    RValue arr{};
    arr.pRefArray = Array_Create();
    arr.kind = VALUE_ARRAY;
    RValue minus1 = Real(-1);
    Array_SetElement(&arr, &minus1, nullptr, 0);
    // The point (5, 5) lies in self's own box and self is accepted here, unlike instance_place
    // with -1 above, which answers noone.
    EXPECT_EQ(Call("position_meeting", me, nullptr, {Real(5), Real(5), arr}).val, 1.0);
    // An instance hit by two array elements is listed twice.
    RValue_FreeIfCounted(&arr);
    arr.pRefArray = Array_Create();
    arr.kind = VALUE_ARRAY;
    // The point (35, 5) hits b once through object 1 and once through b's own reference, and the
    // two hits are not merged, so the count is 2.
    RValue one = Real(1), bid = InstanceRef(b->id);
    Array_SetElement(&arr, &one, nullptr, 0);
    Array_SetElement(&arr, &bid, nullptr, 1);
    const int32_t list = DsList_NewIndexed();
    EXPECT_EQ(Call("collision_point_list", me, nullptr, {Real(35), Real(5), arr, Real(0), Real(0), Real(list), Real(0)}).val, 2.0);
    EXPECT_EQ(DsList_Count(DsList_Get(list)), 2);
    DsList_DestroyIndexed(list);
    RValue_FreeIfCounted(&arr);
    // A missing list: the text, and the result left as it was.
    RValue kept = Real(77);
    raised = Raised([&] {
        RValue listArgs[7] = {Real(35), Real(5), Real(1), Real(0), Real(0), Real(99999), Real(0)};
        Function_Find("collision_point_list", &index);
        Function_GetInfo(index, &rowName, &fn, &count);
        fn(kept, me, nullptr, 7, listArgs);
    });
    EXPECT_EQ(raised.second, "Data structure with index does not exist.");
    EXPECT_EQ(kept.val, 77.0);
    // notme from a struct is ignored: a non-instance self.
    EXPECT_EQ(RefId(Call("collision_point", nullptr, nullptr, {Real(5), Real(5), Real(0), Real(0), Real(1)})), me->id);
    // The same query with an instance as self: notme now drops the one instance at that point.
    EXPECT_EQ(RefId(Call("collision_point", me, nullptr, {Real(5), Real(5), Real(0), Real(0), Real(1)})), -4);
}

TEST_F(CollisionBuiltinsTest, UiLayerInstancesMeetOnlyTheirOwnKind) {
    CInstance* me = Place(0, 0, 0);
    CInstance* ui = Place(1, 50, 0);
    ui->instanceFlags |= kInstanceCollisionSpace1;
    ui->MarkBBoxDirty();
    // The rectangle reaches from 45 to 60 and covers the ui box at 50 to 60, so the miss comes
    // from the flag and not from the position.
    EXPECT_EQ(RefId(Call("collision_rectangle", me, nullptr,
                         {Real(45), Real(0), Real(60), Real(5), Real(1), Real(0), Real(0)})),
              -4)
        << "the rectangle form keeps to self's layer kind";
    EXPECT_EQ(RefId(Call("collision_point", me, nullptr, {Real(55), Real(5), Real(1), Real(0), Real(0)})), ui->id)
        << "the point form does not";
    // Self moved to x 45 would cover 45 to 55 and overlap ui, yet place_meeting does not see it,
    // as with the rectangle form.
    EXPECT_EQ(Call("place_meeting", me, nullptr, {Real(45), Real(0), Real(1)}).val, 0.0);
}

// Event handlers are plain functions and cannot capture a test's variables, so they count in
// globals that the test sets to zero before use.
int g_destroyEvents = 0, g_cleanUpEvents = 0;
void CountDestroy(CInstance*, CInstance*) { ++g_destroyEvents; }
void CountCleanUp(CInstance*, CInstance*) { ++g_cleanUpEvents; }

TEST_F(CollisionBuiltinsTest, PositionDestroyAndChange) {
    g_destroyEvents = g_cleanUpEvents = 0;
    AddEvent(objects[1], kEventDestroy, 0, CountDestroy);
    AddEvent(objects[1], kEventCleanUp, 0, CountCleanUp);
    CInstance* room0 = Place(1, 0, 0);
    CInstance* ui = Place(1, 2, 2);
    ui->instanceFlags |= kInstanceCollisionSpace2;
    CInstance* away = Place(1, 100, 0);
    // The point (5, 5) lies in the boxes at (0, 0) and (2, 2) but not in the one at 100. No self
    // is passed, so the call has to work without one.
    Call("position_destroy", nullptr, nullptr, {Real(5), Real(5)});
    EXPECT_EQ(g_destroyEvents, 2) << "whatever the layer kind";
    EXPECT_EQ(g_cleanUpEvents, 2);
    // Destroyed instances are marked by a flag and can still be read through their pointers at
    // this stage, which these checks depend on.
    EXPECT_NE(room0->instanceFlags & kInstanceDestroyed, 0u);
    EXPECT_NE(ui->instanceFlags & kInstanceDestroyed, 0u);
    EXPECT_EQ(away->instanceFlags & kInstanceDestroyed, 0u);
    // position_change: deprecated without the option.
    const bool keptOption = g_OptionDeprecatedBuiltins;
    g_OptionDeprecatedBuiltins = false;
    // Without the option the call reports and changes nothing: the instance under (105, 5) keeps
    // object 1. With it set, the object number is checked next, and 42 does not exist.
    auto raised = Raised([&] { Call("position_change", nullptr, nullptr, {Real(105), Real(5), Real(0), Real(0)}); });
    EXPECT_EQ(raised.second, "Calling position_change when it is marked as deprecated");
    EXPECT_EQ(away->objectIndex, 1);
    g_OptionDeprecatedBuiltins = true;
    raised = Raised([&] { Call("position_change", nullptr, nullptr, {Real(105), Real(5), Real(42), Real(0)}); });
    EXPECT_EQ(raised.second, "Asking to change into non-existing object: 42");
    Call("position_change", nullptr, nullptr, {Real(105), Real(5), Real(0), Real(0)});
    EXPECT_EQ(away->objectIndex, 0);
    g_OptionDeprecatedBuiltins = keptOption;
}

TEST_F(CollisionBuiltinsTest, MotionAndPathBuiltins) {
    CInstance* me = Place(0, 0, 0);
    // From (0, 0) towards (0, 10) is straight down, and y grows downwards, so the whole speed of 4
    // lands in vspeed. The next call adds 3 in direction 0, to the right, which gives the hspeed
    // of 3.
    Call("move_towards_point", me, nullptr, {Real(0), Real(10), Real(4)});
    EXPECT_FLOAT_EQ(me->vspeed, 4);
    Call("motion_add", me, nullptr, {Real(0), Real(3)});
    EXPECT_NEAR(me->hspeed, 3, 1e-5);
    const int32_t k = Path_Add();
    Path_Data(k)->SetClosed(false);
    Path_Data(k)->AddPoint(50, 50, 100);
    Path_Data(k)->AddPoint(150, 50, 100);
    // The last argument, 1, makes the path absolute: self jumps to the first point at once, with
    // no step run in between. Ending the path sets its index to -1.
    Call("path_start", me, nullptr, {Real(k), Real(10), Real(0), Real(1)});
    EXPECT_EQ(me->x, 50.0f) << "absolute: to the path's start";
    EXPECT_EQ(me->path->pathIndex, k);
    Call("path_end", me, nullptr, {});
    EXPECT_EQ(me->path->pathIndex, -1);
    auto raised = Raised([&] { Call("move_snap", nullptr, nullptr, {Real(8), Real(8)}); });
    EXPECT_EQ(raised.second, "current self is not an instance");
}

TEST_F(CollisionBuiltinsTest, PathStartAndEndArguments) {
    const int32_t k = Path_Add();
    Path_Data(k)->SetClosed(false);
    Path_Data(k)->AddPoint(50, 50, 100);
    Path_Data(k)->AddPoint(150, 50, 100);
    CInstance* me = Place(0, 10, 20);
    // A negative speed starts at position 1, the end of the path, so self is put on the second
    // point at x 150 instead of the first at 50.
    Call("path_start", me, nullptr, {Real(k), Real(-2), Real(0), Real(1)});
    EXPECT_EQ(me->path->pathPosition, 1.0f) << "backwards: from the end";
    EXPECT_EQ(me->x, 150.0f);
    // Puts self back, as the absolute start has moved it; the relative start below must then keep
    // x 10 and store it as the path's origin.
    me->SetPosition(10, 20);
    Call("path_start", me, nullptr, {Real(k), Real(2), Real(0), Real(0)});
    EXPECT_EQ(me->x, 10.0f) << "relative: self stays";
    EXPECT_EQ(me->path->pathXStart, 10.0f);
    Call("path_end", me, nullptr, {});
    EXPECT_EQ(me->path->pathIndex, -1);
    // A path reference; a sprite reference is the wrong type.
    Call("path_start", me, nullptr, {Ref(kRefTypeAssetBase + 4, k), Real(2), Real(0), Real(1)});
    EXPECT_EQ(me->path->pathIndex, k);
    auto raised = Raised([&] { Call("path_start", me, nullptr, {Ref(kRefTypeAssetBase + 1, k), Real(2), Real(0), Real(1)}); });
    EXPECT_GE(raised.first, 1);
    EXPECT_NE(raised.second, "");
    // k is the path added last, so k + 1 is the first index beyond the table.
    raised = Raised([&] { Call("path_start", me, nullptr, {Real(k + 1), Real(2), Real(0), Real(1)}); });
    EXPECT_EQ(raised.first, 1) << "outside the table";
    EXPECT_NE(raised.second.find("invalid reference to (path)"), std::string::npos) << raised.second;
    RValue st = Struct();
    // A struct is passed where an instance is expected, so path_start and path_end have to tell
    // the kind of object before they touch an instance's fields.
    CInstance* structSelf = reinterpret_cast<CInstance*>(st.pObj);
    raised = Raised([&] { Call("path_start", structSelf, nullptr, {Real(k), Real(2), Real(0), Real(1)}); });
    EXPECT_EQ(raised.second, "path_start :: function cannot be called from outside the scope of an instance");
    raised = Raised([&] { Call("path_end", structSelf, nullptr, {}); });
    EXPECT_EQ(raised.second, "path_end :: function cannot be called from outside the scope of an instance");
    RValue_FreeIfCounted(&st);
}

TEST_F(CollisionBuiltinsTest, GridBuiltinsMarkInstancesAndFindPaths) {
    auto number = [&](const char* name, std::vector<RValue> args) {
        const RValue r = Call(name, nullptr, nullptr, std::move(args));
        return RValue_AsReal(&r);
    };
    const int32_t g = int32_t(number("mp_grid_create", {Real(0), Real(0), Real(30), Real(30), Real(1), Real(1)}));
    EXPECT_EQ(g, 0);
    // The edges are cut to whole cells: 10.7 to 20.2 marks columns 10 to 20, which is 11, and rows
    // 0 to 5 make 6, so 66 cells in total. Marked cells read as -1 and free ones as 0.
    Call("mp_grid_add_rectangle", nullptr, nullptr, {Real(g), Real(10.7), Real(0), Real(20.2), Real(5)});
    int32_t marked = 0;
    for (int x = 0; x < 30; ++x)
        for (int y = 0; y < 30; ++y) marked += number("mp_grid_get_cell", {Real(g), Real(x), Real(y)}) == -1 ? 1 : 0;
    EXPECT_EQ(marked, 11 * 6);
    EXPECT_EQ(number("mp_grid_get_cell", {Real(g), Real(20), Real(5)}), -1);
    EXPECT_EQ(number("mp_grid_get_cell", {Real(g), Real(21), Real(5)}), 0);
    Call("mp_grid_clear_all", nullptr, nullptr, {Real(g)});

    // Boxes of 10 x 10 on cells of 5: the box at (5, 5) covers 5 .. 15 and
    // its right edge lies on a cell border, so cells 1 and 2 only.
    const int32_t cells = int32_t(number("mp_grid_create", {Real(0), Real(0), Real(8), Real(8), Real(5), Real(5)}));
    Place(0, 5, 5);
    Place(1, 30, 30);  // another object
    Call("mp_grid_add_instances", nullptr, nullptr, {Real(cells), Real(0), Real(0)});
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) {
            const bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 2;
            EXPECT_EQ(number("mp_grid_get_cell", {Real(cells), Real(x), Real(y)}), inside ? -1 : 0) << x << "," << y;
        }

    const int32_t p = Path_Add();
    // (2, 2) is in cell (0, 0) and (38, 2) in cell (7, 0). The marked cells lie in rows 1 and 2,
    // so the way along row 0 is open.
    EXPECT_EQ(number("mp_grid_path", {Real(cells), Real(p), Real(2), Real(2), Real(38), Real(2), Real(0)}), 1);
    EXPECT_EQ(Path_Data(p)->GetNumber(), 8);  // start, cells 1 to 6 of row 0, goal
    // The goal (7, 7) falls into the marked cell (1, 1), so no path is found and the answer is 0,
    // without an error.
    EXPECT_EQ(number("mp_grid_path", {Real(cells), Real(p), Real(2), Real(2), Real(7), Real(7), Real(0)}), 0);
    auto raised = Raised([&] {
        const RValue r = Call("mp_grid_path", nullptr, nullptr, {Real(cells), Real(p + 1), Real(2), Real(2), Real(7), Real(7), Real(0)});
        EXPECT_EQ(RValue_Kind(&r), uint32_t(VALUE_UNDEFINED));
    });
    EXPECT_EQ(raised.second, "Trying to assign to a non-existing path.");
    Call("mp_grid_destroy", nullptr, nullptr, {Real(g)});
    // Destroying the first grid frees its index, and the next grid takes 0 again although the
    // second grid still holds a higher one.
    EXPECT_EQ(number("mp_grid_create", {Real(0), Real(0), Real(1), Real(1), Real(1), Real(1)}), 0);
    // TearDown does not free grids, so any left over here would shift the indices that a later
    // test expects.
    Motion_Grid_FreeAll();
}

TEST_F(CollisionBuiltinsTest, GridMarkingFollowsARotatedShape) {
    // The 10 x 10 box at scale 4 turned by 45 degrees: a diamond whose
    // bounding box corners lie outside it. The whole box is marked unless
    // the shape test is asked for (precise, or a rotated-rectangle mask) and
    // the shape is not the box itself.
    CInstance* me = Place(0, 100, 100);
    me->SetImageScaleX(4);
    me->SetImageScaleY(4);
    me->SetImageAngle(45);
    // Brings the box up to date after the scale and angle changes, before its edges are copied for
    // the probes below.
    Compute_BoundingBox(me, true);
    const float l = me->bboxLeft, t = me->bboxTop, r = me->bboxRight, b = me->bboxBottom;
    auto cell = [&](int32_t g, float x, float y) { return Motion_Grid_GetCell(g, int32_t(x / 8), int32_t(y / 8)); };
    struct Case {
        const char* what;
        int32_t kind;
        bool precise;
        bool shaped;
    };
    const Case cases[] = {
        {"box", kSpriteCollisionBox, false, false},
        {"precise flag on a box mask: the shape is the box", kSpriteCollisionBox, true, false},
        {"rotated-rectangle mask", kSpriteCollisionRotated, false, true},
        {"precise flag on a rotated-rectangle mask", kSpriteCollisionRotated, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sprite_Data(0)->collisionKind = c.kind;
        // A new grid for each case, since marks from the case before would hide a corner that
        // should stay free.
        const int32_t g = Motion_Grid_Create(0, 0, 40, 40, 8, 8);
        Motion_Grid_AddInstance(g, me, c.precise);
        const int32_t corner = c.shaped ? 0 : -1;
        // The side of 40 turned by 45 degrees puts the diamond's points about 28 from each box
        // corner. A cell of 8 holding a point 2 inside the corner reaches at most 10 inwards both
        // ways, a sum of 20, so it cannot touch the shape.
        EXPECT_EQ(cell(g, l + 2, t + 2), corner);
        EXPECT_EQ(cell(g, r - 2, t + 2), corner);
        EXPECT_EQ(cell(g, l + 2, b - 2), corner);
        EXPECT_EQ(cell(g, r - 2, b - 2), corner);
        EXPECT_EQ(cell(g, (l + r) / 2, (t + b) / 2), -1);
        Motion_Grid_Destroy(g);
    }
    Motion_Grid_FreeAll();
}

}  // namespace

namespace {

// A room with two precise-mask objects: a ring (32 x 32, solid 2-pixel
// border, drawn at scale 2: box 100..164, hole 104..160) and a solid 4 x 4
// block that moves right through the hole and out over the right border.
// place_meeting and collision_line answer per frame as the masks say, in
// both collision variants.
TEST_F(CollisionBuiltinsTest, TwoPreciseObjectsOverAFewFramesOfMovement) {
    // One bit per pixel: a row of 32 takes 4 bytes, a row of 4 takes one. They are static because
    // the sprites keep pointers to the masks, which must outlive the setup code.
    static uint8_t ringBits[32 * 4], blockBits[4];
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (x < 2 || y < 2 || x >= 30 || y >= 30) ringBits[y * 4 + x / 8] |= uint8_t(0x80u >> (x & 7));
    // The upper four bits of each row's byte are the block's 4 pixels.
    for (uint8_t& b : blockBits) b = 0xF0;
    static SpriteMask ringMask[1] = {{sizeof ringBits, ringBits}}, blockMask[1] = {{sizeof blockBits, blockBits}};
    auto precise = [](int32_t n, SpriteMask* mask) {
        CSprite s;
        s.width = s.height = n;
        s.frameCount = 1;
        s.collisionKind = kSpriteCollisionPrecise;
        // The sprite's box names its last pixel, not the one after it: 31 for the ring and 3 for
        // the block.
        s.bboxRight = s.bboxBottom = float(n - 1);
        s.maskCount = 1;
        s.masks = mask;
        return s;
    };
    AddSprite(1, precise(32, ringMask));
    AddSprite(2, precise(4, blockMask));
    AddObject(2, "obj_ring")->spriteIndex = 1;
    AddObject(3, "obj_block")->spriteIndex = 2;
    struct Frame {
        float x;           // the block's x (y = 130)
        bool meets;        // place_meeting(x, y, obj_ring) from the block
        bool lineToBlock;  // collision_line along row 132 from (110, 132) in the hole to the block's right edge
    } frames[] = {
        {110, false, false}, {130, false, false}, {150, false, false},
        {155.5f, false, false},  // 155.5..159.5: still in the hole
        {157, true, true},   // 157..161 reaches the border at 160
        {163, true, true},   {164, false, true},  // past the ring's box; the line still crosses the border
        {170, false, true},
    };
    CInstance* ring = Place(2, 100, 100);
    ring->SetImageScaleX(2);
    ring->SetImageScaleY(2);
    CInstance* block = Place(3, 110, 130);
    for (bool whole : {false, true}) {
        // Sets or clears one bit and leaves the other options as they are. The boxes are marked
        // dirty afterwards so that none computed under the other variant is used again.
        g_OptionBits = whole ? g_OptionBits | (1ull << kOptionCollisionCompatibility)
                             : g_OptionBits & ~(1ull << kOptionCollisionCompatibility);
        ring->MarkBBoxDirty();
        block->MarkBBoxDirty();
        for (const Frame& f : frames) {
            // Whole-pixel positions: this frame's x, as the movement code
            // leaves it.
            if (whole && f.x != std::floor(f.x)) continue;
            block->SetPosition(f.x, 130);
            EXPECT_EQ(Call("place_meeting", block, nullptr, {Real(f.x), Real(130), Real(2)}).val, f.meets ? 1.0 : 0.0)
                << f.x << (whole ? " whole" : "");
            // The line starts in the hole and ends at the block's right edge, x + 4. At x 155.5 it
            // stops at 159.5, before the border; at 157 it reaches 161 and hits the ring.
            const int32_t hit = RefId(Call("collision_line", block, nullptr,
                                           {Real(110), Real(132), Real(f.x + 4), Real(132), Real(2), Real(1), Real(1)}));
            EXPECT_EQ(hit, f.lineToBlock ? ring->id : -4) << f.x << (whole ? " whole" : "");
        }
        // From x 90 to 102 the line crosses the left edge of the ring's box at 100.
        EXPECT_EQ(RefId(Call("collision_line", block, nullptr,
                             {Real(90), Real(132), Real(102), Real(132), Real(2), Real(0), Real(1)})),
                  ring->id)
            << "imprecise: the box answers";
        EXPECT_EQ(RefId(Call("collision_line", block, nullptr,
                             {Real(110), Real(110), Real(150), Real(150), Real(2), Real(0), Real(1)})),
                  ring->id)
            << "imprecise: inside the box";
        // The same line as above with the precise flag set: it stays between 110 and 150, within
        // the hole of 104 to 160, so the mask gives no hit.
        EXPECT_EQ(RefId(Call("collision_line", block, nullptr,
                             {Real(110), Real(110), Real(150), Real(150), Real(2), Real(1), Real(1)})),
                  -4)
            << "precise: the hole";
    }
    // Leaves the variant switched off, since the loop ends with it on and the option bits are
    // global.
    g_OptionBits &= ~(1ull << kOptionCollisionCompatibility);
}

}  // namespace
