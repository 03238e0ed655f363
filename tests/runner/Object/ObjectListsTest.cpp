// Object instance lists, the instance iterator, `with` over instances, the
// per-event object lists and the collision pairs, and what scripts reach
// through instance ids and object indices.
#include <string>
#include <vector>

#include "InstanceFixture.h"
#include "runner/Code/Arguments.h"
#include "runner/Code/Console.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Runner/General.h"
#include "runner/Variable/VariableAccess.h"

namespace {

// Builds one family and one outsider for the tests: object 0 is the root, 1 its child, 2 the
// grandchild, and 3 stands alone. Tests pass these indices as iteration targets and use the
// matching pointers to look straight into the lists, so the order of the AddObject calls must stay
// in step with the numbers.
class ObjectListsTest : public InstanceWorld {
protected:
    void SetUp() override {
        InstanceWorld::SetUp();
        p = AddObject(0, "obj_p");
        c = AddObject(1, "obj_c", p);
        g = AddObject(2, "obj_g", c);
        other = AddObject(3, "obj_other");
    }
    // Returns what the iterator yields, in its order and with repeats kept, so a test can compare
    // whole sequences. The self and other arguments matter for the targets -1 and -2, which name
    // them.
    std::vector<CInstance*> Iterate(int32_t target, bool includeDeactivated = false, CInstance* self = nullptr,
                                    CInstance* otherInstance = nullptr) {
        std::vector<CInstance*> out;
        InstanceIterator it;
        InstanceIterator_Begin(&it, target, self, otherInstance, includeDeactivated);
        for (CInstance* i; (i = InstanceIterator_Current(&it)) != nullptr; InstanceIterator_Advance(&it)) {
            out.push_back(i);
            // An iterator that never reaches null stops here with 101 entries, so the comparison
            // fails instead of the test hanging.
            if (out.size() > 100) break;
        }
        return out;
    }
    CObject *p, *c, *g, *other;
};

using InstanceList = std::vector<CInstance*>;

TEST_F(ObjectListsTest, AnInstanceIsListedUnderItsTypeAndEveryAncestor) {
    CInstance* gi = Make(2);
    CInstance* ci = Make(1);
    EXPECT_EQ(g->instances.count, 1);
    EXPECT_EQ(p->instances.count, 0) << "the own list holds exactly its type";
    EXPECT_EQ(p->instancesRecursive.count, 2);
    EXPECT_EQ(c->instancesRecursive.count, 2);
    EXPECT_EQ(g->instancesRecursive.count, 1);
    // Both sit in the recursive list of object 0 in creation order: gi comes first although its
    // type is the more distant descendant.
    EXPECT_EQ(Iterate(0), (InstanceList{gi, ci}));
    EXPECT_EQ(Iterate(1), (InstanceList{gi, ci}));
    EXPECT_EQ(Iterate(2), (InstanceList{gi}));
    EXPECT_EQ(Iterate(3), InstanceList{});

    // Removal has to find the instance before it counts down; taking one off blindly would upset
    // the counts of a list that never held gi.
    CObject::RemoveInstance(other, gi);  // not there: nothing changes
    EXPECT_EQ(p->instancesRecursive.count, 2);
    Forget(gi);
    EXPECT_EQ(p->instancesRecursive.count, 1) << "a freed instance leaves every list";
    EXPECT_EQ(g->instances.count, 0);
    EXPECT_EQ(g->instances.head, nullptr);
}

TEST_F(ObjectListsTest, IterationOrderIsListsThenObjectChangesThenActivations) {
    CInstance* a = Make(2);
    CInstance* b = Make(3);
    CInstance* d = Make(1);
    // A changed from G into P: listed under G still, and queued.
    a->ChangeObject(0);
    // B changed into C: only through the queue.
    b->ChangeObject(1);
    // D is being activated.
    d->instanceFlags |= kInstanceInInactiveList | kInstanceDeactivated;
    // The two flags above make d look like a deactivated instance waiting its turn, so Activate
    // queues it. Its entry from Make stays, which is why d shows up twice when iterating object 0:
    // once from the list and once from the activations.
    d->Activate();
    // E sits in the room's deactivated list.
    CInstance* e = Make(2);
    room.deactivated.first = e;
    EXPECT_EQ(Iterate(0), (InstanceList{a, d, e, a, b, d}));
    EXPECT_EQ(Iterate(0, true), (InstanceList{a, d, e, a, b, d, e}));
    EXPECT_EQ(Iterate(3), InstanceList{b}) << "still listed under its old type; its new type is C";

    // The target -3 walks the room instead of the type lists, so a and d come once each, whatever
    // is queued.
    EXPECT_EQ(Iterate(-3), (InstanceList{a, b, d, e}));
    EXPECT_EQ(Iterate(-1, false, a, b), InstanceList{a});
    EXPECT_EQ(Iterate(-2, false, a, b), InstanceList{b});
    EXPECT_EQ(Iterate(b->id), InstanceList{b});
    EXPECT_EQ(Iterate(999999), InstanceList{});
    EXPECT_EQ(Iterate(-4), InstanceList{});
    EXPECT_EQ(Iterate(77), InstanceList{});
    // The list head was set by hand, so it is taken back by hand before the fixture is torn down.
    room.deactivated.first = nullptr;
}

// Covers the collection step of `with`: it gathers instances, drops repeats and then visits from
// the back. For object 0 it meets a, b and then a again through the queue, which leaves b, a and
// so visits a, b.
TEST_F(ObjectListsTest, WithVisitsTheNamedInstancesInReverseCollectionOrder) {
    CInstance* a = Make(2);
    CInstance* b = Make(1);
    CInstance* gone = Make(1);
    // Both gone and unborn stay in their type's lists, so their flags alone must keep them out of
    // the visits. The lookup of gone by id further down shows that an id gives no way round this.
    gone->instanceFlags |= kInstanceDestroyed;
    CInstance* unborn = Make(1);
    unborn->instanceFlags &= ~kInstanceCreated;
    CInstance* x = Make(3);
    a->ChangeObject(0);  // met again through the queue: moved to the end
    auto visits = [&](double target) {
        CInstance* self = x;
        CInstance* otherInstance = nullptr;
        RValue t;
        RValue_FromReal(&t, target);
        std::vector<CInstance*> seen;
        {
            WithScope with(&self, &otherInstance, &t);
            // The first instance is already in place when the body starts, and Next moves on
            // afterwards. Without the count check an empty selection would run the body once with
            // the caller's own self.
            if (with.Count() > 0) do {
                    seen.push_back(self);
                    EXPECT_EQ(otherInstance, x);
                } while (with.Next());
        }
        // The scope ends with the inner block, and its destructor has to put the caller's self
        // back by then.
        EXPECT_EQ(self, x);
        return seen;
    };
    EXPECT_EQ(visits(0), (InstanceList{a, b}));
    EXPECT_EQ(visits(-3), (InstanceList{x, b, a}));
    EXPECT_EQ(visits(double(b->id)), InstanceList{b});
    EXPECT_EQ(visits(double(gone->id)), InstanceList{});
    g_RunRoom = nullptr;
    EXPECT_EQ(visits(-3), InstanceList{});
    g_RunRoom = &room;
}

TEST_F(ObjectListsTest, EventListsAndCollisionPairs) {
    AddEvent(p, 3, 0, [](CInstance*, CInstance*) {}, {c, g});  // inherited Step
    // Object 2 now has Step both by inheritance and by its own definition, yet it must appear once
    // in the Step list.
    AddEvent(g, 3, 0, [](CInstance*, CInstance*) {});          // G's own Step
    AddEvent(c, 2, 2, nullptr);                                // alarm without code
    AddEvent(c, 0, 0, nullptr);                                // Create without code
    AddEvent(other, 5, 200, [](CInstance*, CInstance*) {});    // key beyond 128
    AddEvent(p, kEventCollision, 3, [](CInstance*, CInstance*) {});
    AddEvent(other, kEventCollision, 42, [](CInstance*, CInstance*) {});  // names no type
    auto list = [](int32_t type, int32_t sub) {
        return std::vector<int32_t>(g_EventObjectLists[type][sub].objects,
                                    g_EventObjectLists[type][sub].objects + g_EventObjectCounts[type][sub]);
    };
    std::string log;
    static std::string* s_log = nullptr;
    // The hook is a plain function pointer, so its lambda can't capture and reaches the local
    // string through this static pointer.
    s_log = &log;
    g_ConsoleLogHook = [](const char* text) { *s_log += text; };
    const uint64_t savedBits = g_General.builtinBits;
    g_General.builtinBits = 0;

    ObjectLists_Build();
    EXPECT_EQ(list(3, 0), (std::vector<int32_t>{0, 1, 2}));
    // An alarm without code still lists its object, whereas a Create without code does not.
    EXPECT_EQ(list(2, 2), (std::vector<int32_t>{1}));
    EXPECT_EQ(list(0, 0), std::vector<int32_t>{});
    EXPECT_EQ(list(5, 200), std::vector<int32_t>{});
    // Collision events stay out of the per-event lists, even though object 0 has one naming object
    // 3.
    EXPECT_EQ(list(4, 3), std::vector<int32_t>{});
    EXPECT_NE(p->flags & kObjectFlagCollisionEvents, 0u);
    EXPECT_NE(other->flags & kObjectFlagCollisionEvents, 0u);
    EXPECT_EQ(c->flags & kObjectFlagCollisionEvents, 0u);
    EXPECT_EQ(ObjectLists_ColPairCount(), 0) << "no pairs outside pair mode";
    EXPECT_NE(log.find("for 4 object types obj_col_numb=0 physobjcount=0 resizes 0 final size 0\n"), std::string::npos)
        << log;

    // A managed type turns pair mode on; building again keeps the lists.
    g_AnyObjectManaged = true;
    // Emptied so that the search below sees the summary of the second build and not that of the
    // first.
    log.clear();
    ObjectLists_Build();
    // A rebuild replaces the lists; appending would give six entries here.
    EXPECT_EQ(list(3, 0), (std::vector<int32_t>{0, 1, 2}));
    // The event of object 0 with 3 makes one pair, found from either side. The event naming 42
    // adds none, since no such type exists.
    EXPECT_EQ(ObjectLists_ColPairCount(), 1);
    EXPECT_TRUE(ObjectLists_HasColPair(3, 0));
    EXPECT_TRUE(ObjectLists_HasColPair(0, 3));
    EXPECT_NE(log.find("physobjcount=2 resizes 0 final size 1\n"), std::string::npos) << log;
    // The hook writes through a pointer to the local log, so it must go before that string does.
    g_ConsoleLogHook = nullptr;
    g_General.builtinBits = savedBits;
}

TEST_F(ObjectListsTest, ScriptsReachInstancesByIdAndObjectIndex) {
    CInstance* a = Make(2);
    CInstance* b = Make(1);
    const int32_t slot = 100005;
    RValue five;
    RValue_FromReal(&five, 5);
    // A write through an object index reaches every instance of its own list.
    EXPECT_TRUE(Variable_SetOnIntTarget(1, slot, int32_t(0x80000000), &five));
    EXPECT_EQ(b->FindVariableBySlot(slot)->val, 5.0);
    // Instance a descends from object 1 but is not of that type, so the write passes it by.
    EXPECT_EQ(a->FindVariableBySlot(slot), nullptr);
    RValue seven;
    RValue_FromReal(&seven, 7);
    EXPECT_TRUE(Variable_SetOnIntTarget(-3, slot, int32_t(0x80000000), &seven));
    EXPECT_EQ(a->FindVariableBySlot(slot)->val, 7.0);

    RValue got;
    RValue_InitUnset(&got);
    EXPECT_TRUE(Variable_GetOnIntTarget(a->id, slot, int32_t(0x80000000), &got, false, false));
    EXPECT_EQ(got.val, 7.0);
    // Object 3 exists but has no instances, so the read raises an error that names both the index
    // and the object.
    auto [count, message] = Raised([&] { Variable_GetOnIntTarget(3, slot, int32_t(0x80000000), &got, false, false); });
    EXPECT_EQ(message, "Unable to find any instance for object index '3' name 'obj_other'");

    // Instances convert to their ids; numbers resolve to instances.
    RValue asValue;
    RValue_FromObject(&asValue, a);
    EXPECT_EQ(RValue_ToReal(&asValue), double(a->id));
    EXPECT_EQ(RValue_ToInt32(&asValue), a->id);
    EXPECT_EQ(RValue_ToInt64(&asValue), a->id);
    EXPECT_EQ(Arg_GetInt32(1, &asValue, 0), a->id);
    EXPECT_EQ(Arg_GetFloat(1, &asValue, 0), float(a->id));
    RValue byId;
    RValue_FromReal(&byId, double(b->id));
    EXPECT_EQ(RValue_ResolveObject(&byId), b);
    RValue byObject;
    RValue_FromReal(&byObject, 1);
    // Object 1 has b in its own list, while the older a belongs to a descendant. Getting b shows
    // that the number resolves through the own list, as a would come first in the recursive one.
    EXPECT_EQ(RValue_ResolveObject(&byObject), b);
    EXPECT_EQ(RValue_ResolveObject(&asValue), a);

    // Names come from the object type.
    EXPECT_STREQ(Variable_TargetName(a->id, slot, nullptr, nullptr), "obj_g");
}

}  // namespace
