// Instance activation and deactivation builtins: the layer kinds, the
// region test, the object and id forms, notme, and the candidate lists kept
// between calls.
#include <string>
#include <vector>

#include "runner/Function/Function_Game.h"
#include "runner/Object/Instance.h"
#include "runner/Object/InstanceQueues.h"
#include "runner/Room/Room.h"
#include "runner/Run/Events.h"
#include "tests/runner/Object/CollisionWorld.h"
#include "tests/support/Values.h"

namespace {

// A struct method as an instance's event calls it: the struct is self and
// the instance only runs the event.
void DeactivateAllFromAStruct(CInstance*, CInstance*) {
    RValue s = Struct();
    RValue result = Undefined();
    RValue notme = Bool(true);
    F_InstanceDeactivateAll(result, reinterpret_cast<CInstance*>(s.pObj), nullptr, 1, &notme);
    RValue_FreeIfCounted(&s);
}

using Builtin = void (*)(RValue&, CInstance*, CInstance*, int32_t, RValue*);

class ActivationBuiltinsTest : public CollisionWorld {
protected:
    void SetUp() override {
        CollisionWorld::SetUp();
        BoxObject(0, "obj_parent");
        CObject* child = BoxObject(1, "obj_child");
        child->parent = objects[0];
        child->parentIndex = 0;
        AddObject(2, "obj_bare");  // no sprite
    }
    void TearDown() override {
        Instance_FreeActivationLists();
        CollisionWorld::TearDown();
    }
    void Run(Builtin fn, std::vector<RValue> args, CInstance* self = nullptr) {
        RValue result = Undefined();
        fn(result, self, nullptr, int32_t(args.size()), args.data());
        EXPECT_EQ(RValue_Kind(&result), uint32_t(VALUE_UNDEFINED)) << "no result is written";
    }
    // Moves the instances between the room's lists, as the step's end does.
    void EndStep() {
        room.ApplyActivation();
        Run_ClearActivationChanges();
    }
    static bool Off(const CInstance* i) { return (i->instanceFlags & kInstanceDeactivated) != 0; }
    // A UI-layer instance of kind 1 or 2.
    static void OnKind(CInstance* i, int32_t kind) {
        i->instanceFlags |= kind == 2 ? kInstanceCollisionSpace2 | kInstanceCollisionSpace1 : kInstanceCollisionSpace1;
    }
};

TEST_F(ActivationBuiltinsTest, DeactivateAllKeepsTheCallerAndStaysOnItsLayerKind) {
    CInstance* me = Place(0, 0, 0);
    CInstance* a = Place(0, 50, 0);
    CInstance* ui = Place(0, 0, 0);
    OnKind(ui, 1);
    Run(F_InstanceDeactivateAll, {Bool(true)}, me);
    EXPECT_FALSE(Off(me)) << "notme";
    EXPECT_TRUE(Off(a));
    EXPECT_FALSE(Off(ui)) << "another layer kind";
    Run(F_InstanceActivateAll, {});
    EXPECT_FALSE(Off(a));
    // Without an instance self the kind is 0; the optional kind picks another.
    Run(F_InstanceDeactivateAll, {Bool(true), Num(1)});
    EXPECT_TRUE(Off(ui));
    EXPECT_FALSE(Off(me));
    Run(F_InstanceActivateAll, {Num(1)}, me);
    EXPECT_FALSE(Off(ui));
    // From a UI-layer instance its own kind is meant.
    Run(F_InstanceDeactivateAll, {Bool(false)}, ui);
    EXPECT_TRUE(Off(ui));
    EXPECT_FALSE(Off(a));
    // A kind argument is only taken at exactly one more than registered.
    Run(F_InstanceActivateAll, {Num(1), Num(0)});
    EXPECT_TRUE(Off(ui)) << "two arguments: no kind, so self's (0)";
    Run(F_InstanceActivateAll, {Num(3)});
    EXPECT_FALSE(Off(ui)) << "kind 3 is every kind";
}

TEST_F(ActivationBuiltinsTest, AStructSelfActsOnTheKindOfTheInstanceWhoseEventRuns) {
    AddEvent(objects[2], kEventStep, 0, DeactivateAllFromAStruct);
    CInstance* onRoom = Place(0, 0, 0);
    CInstance* ui = Place(0, 0, 0);
    OnKind(ui, 1);
    CInstance* runner = Place(2, 0, 0);
    OnKind(runner, 1);
    ASSERT_TRUE(Instance_PerformEvent(runner, runner, kEventStep, 0));
    EXPECT_TRUE(Off(ui)) << "the running instance's kind, 1";
    EXPECT_TRUE(Off(runner)) << "a struct is never 'me'";
    EXPECT_FALSE(Off(onRoom));
    EXPECT_EQ(g_CurrentInstance, nullptr) << "given back after the event";
    Run(F_InstanceActivateAll, {Num(3)});
    EndStep();
    // From a room-layer instance's event the same call stays on kind 0.
    CInstance* roomRunner = Place(2, 0, 0);
    ASSERT_TRUE(Instance_PerformEvent(roomRunner, roomRunner, kEventStep, 0));
    EXPECT_TRUE(Off(onRoom));
    EXPECT_FALSE(Off(ui));
}

TEST_F(ActivationBuiltinsTest, RegionsCountTouchingEdgesInsideAndUsePositionsWithoutASprite) {
    struct Case {
        const char* label;
        int32_t object;
        float x;
        bool inside;
        bool deactivated;
    } cases[] = {
        {"box touching x = 100, inside", 0, 100, true, true},
        {"box past x = 100, inside", 0, 100.5f, true, false},
        {"box touching x = 100, outside", 0, 100, false, false},
        {"box past x = 100, outside", 0, 100.5f, false, true},
        {"box reaching in from the left", 0, -9.5f, true, true},
        {"no sprite: position on the edge", 2, 100, true, true},
        {"no sprite: position past the edge", 2, 100.5f, true, false},
    };
    for (const Case& c : cases) {
        CInstance* i = Place(c.object, c.x, 50);
        Run(F_InstanceDeactivateRegion, {Num(0), Num(0), Num(100), Num(100), Bool(c.inside), Bool(false)});
        EXPECT_EQ(Off(i), c.deactivated) << c.label;
        // The same region brings it back.
        Run(F_InstanceActivateRegion, {Num(0), Num(0), Num(100), Num(100), Bool(c.inside)});
        EXPECT_FALSE(Off(i)) << c.label;
        EndStep();
        Forget(i);
    }
    // Activation by position: a bare instance whose box would overlap but
    // whose position lies outside stays deactivated.
    CInstance* bare = Place(2, 150, 50);
    bare->bboxLeft = 0, bare->bboxRight = 200, bare->bboxTop = 0, bare->bboxBottom = 100;
    bare->instanceFlags &= ~kInstanceBBoxDirty;
    bare->Deactivate();
    EndStep();
    Run(F_InstanceActivateRegion, {Num(0), Num(0), Num(100), Num(100), Bool(true)});
    EXPECT_TRUE(Off(bare));
    Run(F_InstanceActivateRegion, {Num(0), Num(0), Num(100), Num(100), Bool(false)});
    EXPECT_FALSE(Off(bare)) << "outside by its position";
    // notme re-activates the caller only when the region deactivated it.
    EndStep();
    Forget(bare);
    CInstance* me = Place(0, 10, 10);
    Run(F_InstanceDeactivateRegion, {Num(0), Num(0), Num(100), Num(100), Bool(true), Bool(true)}, me);
    EXPECT_FALSE(Off(me));
    EXPECT_EQ(g_ActivationChangeCount, 1) << "only the caller came and went";
}

TEST_F(ActivationBuiltinsTest, ObjectsIdsAndSelfReachTheirInstances) {
    CInstance* parent = Place(0, 0, 0);
    CInstance* child = Place(1, 0, 0);
    CInstance* bare = Place(2, 0, 0);
    CInstance* uiChild = Place(1, 0, 0);
    OnKind(uiChild, 2);
    Run(F_InstanceDeactivateObject, {Num(0)});
    EXPECT_TRUE(Off(parent));
    EXPECT_TRUE(Off(child)) << "a child is an instance of its parent";
    EXPECT_FALSE(Off(bare));
    EXPECT_FALSE(Off(uiChild)) << "kind 0 only";
    Run(F_InstanceDeactivateObject, {Num(1), Num(3)});
    EXPECT_TRUE(Off(uiChild)) << "kind 3: every kind";
    EndStep();
    Run(F_InstanceActivateObject, {Num(0)});
    EXPECT_FALSE(Off(parent));
    EXPECT_FALSE(Off(child));
    EXPECT_TRUE(Off(uiChild));
    Run(F_InstanceActivateObject, {Num(uiChild->id)});
    EXPECT_FALSE(Off(uiChild)) << "an id whatever its kind";
    // -1 self, -2 other; -3 every deactivated instance on the kind.
    bare->Deactivate();
    Run(F_InstanceActivateObject, {Num(-1)}, bare);
    EXPECT_FALSE(Off(bare));
    parent->Deactivate();
    child->Deactivate();
    Run(F_InstanceActivateObject, {Num(-3)});
    EXPECT_FALSE(Off(parent));
    EXPECT_FALSE(Off(child));
    // A destroyed instance is never brought back.
    child->Deactivate();
    child->instanceFlags |= kInstanceDestroyed;
    Run(F_InstanceActivateObject, {Num(child->id)});
    Run(F_InstanceActivateObject, {Num(1)});
    EXPECT_TRUE(Off(child));
    child->instanceFlags &= ~kInstanceDestroyed;
}

TEST_F(ActivationBuiltinsTest, TheLastCallOfAStepWinsAndTheListsFollowEveryChange) {
    CInstance* a = Place(0, 0, 0);
    Run(F_InstanceActivateObject, {Num(0)});
    Run(F_InstanceDeactivateObject, {Num(0)});
    EndStep();
    EXPECT_TRUE(Off(a));
    EXPECT_EQ(room.deactivated.first, a);
    Run(F_InstanceActivateAll, {});
    Run(F_InstanceDeactivateAll, {Bool(false)});
    Run(F_InstanceActivateAll, {});
    EndStep();
    EXPECT_FALSE(Off(a));
    EXPECT_EQ(room.active.first, a);

    // A region call that changed nothing, then deactivate_all: the list
    // built for it must still hold every live instance.
    Run(F_InstanceDeactivateAll, {Bool(false)});
    Run(F_InstanceActivateAll, {});
    EndStep();
    Run(F_InstanceDeactivateRegion, {Num(500), Num(500), Num(1), Num(1), Bool(true), Bool(false)});
    CInstance* b = Place(0, 0, 0);
    Run(F_InstanceDeactivateAll, {Bool(false)});
    EXPECT_TRUE(Off(a));
    EXPECT_TRUE(Off(b)) << "made after the list was last built";
    // The first instance of a kind that had none.
    Run(F_InstanceDeactivateAll, {Bool(false), Num(1)});
    CInstance* ui = Place(0, 0, 0);
    OnKind(ui, 1);
    Run(F_InstanceDeactivateAll, {Bool(false), Num(1)});
    EXPECT_TRUE(Off(ui));
    EndStep();
    // A freed instance leaves the lists.
    Run(F_InstanceActivateAll, {Num(3)});
    EndStep();
    Run(F_InstanceDeactivateAll, {Bool(false), Num(3)});
    Run(F_InstanceActivateAll, {Num(3)});
    EndStep();
    Forget(b);
    Run(F_InstanceDeactivateAll, {Bool(false), Num(3)});
    EXPECT_TRUE(Off(a));
    EXPECT_TRUE(Off(ui));
}

}  // namespace
