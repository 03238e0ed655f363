// Object types from the object chunk: fields, physics by version, the event
// maps completed by inheritance and collision expansion, and the lookups.
#include <gtest/gtest.h>

#include <cstring>

#include "ObjectFileFixture.h"
#include "runner/Object/Instance.h"
#include "runner/Script/Code.h"

using datafile::ObjectEvent;
using datafile::ObjectRecord;

namespace {

// Folds a missing event and an event without code into the same -1. Tests that must tell the two
// apart ask HasEvent or look at the code pointer themselves.
int32_t CodeOf(const CEvent* e) { return e != nullptr && e->code != nullptr ? e->code->codeIndex : -1; }

}  // namespace

// The table holds one slot per chunk entry plus one for the internal object. Three entries with a
// gap at 1 therefore give index 3 to the internal object and a count of 4.
TEST_F(ObjectLoadTest, GapKeepsItsIndexAndTheInternalObjectComesLast) {
    ObjectFile f = BuildObjects({Obj("obj_a"), std::nullopt, Obj("obj_c")});
    ASSERT_TRUE(f.Load());

    EXPECT_EQ(g_ObjectCount, 4);
    EXPECT_EQ(g_InternalObjectIndex, 3);
    EXPECT_TRUE(Object_Exists(0));
    EXPECT_FALSE(Object_Exists(1));
    EXPECT_EQ(Object_FindByIndex(1), nullptr);
    EXPECT_STREQ(Object_Name(1), "<undefined>");
    EXPECT_STREQ(Object_Name(2), "obj_c");
    EXPECT_STREQ(Object_Name(3), "__QXInternalObject__3");
    EXPECT_EQ(Object_FindByName("obj_c"), 2);
    EXPECT_EQ(Object_FindByName("obj_b"), -1);

    const CObject* internal = Object_FindByIndex(3);
    ASSERT_NE(internal, nullptr);
    EXPECT_EQ(internal->parent, nullptr);
    EXPECT_EQ(internal->events.Count(), 0);

    // The gap is left out as well as the internal object, so the list is shorter than the table
    // and a position in it is not an object index: position 1 holds object 2.
    cArray<int32_t> ids;
    Object_ListIndices(&ids);
    ASSERT_EQ(ids.Length(), 2);  // the internal object is not listed
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[1], 2);
}

TEST_F(ObjectLoadTest, InternalNameCarriesEveryDigitOfTheCount) {
    // Only entry 0 is filled, and the 39 gaps still count, so the internal object lands on 40 and
    // its name needs two digits.
    std::vector<std::optional<ObjectRecord>> objects(40);
    objects[0] = Obj("first");
    ObjectFile f = BuildObjects(objects);
    ASSERT_TRUE(f.Load());
    EXPECT_STREQ(Object_Name(40), "__QXInternalObject__40");
    EXPECT_EQ(g_ObjectCount, 41);
}

TEST_F(ObjectLoadTest, EntryFields) {
    // Pairs the raw sprite word in the file with the index expected after loading. Bit 31 is
    // dropped only while bit 28 is clear. Dropping it in all cases would turn -1 into 0x7FFFFFFF,
    // and the sprite would no longer read as absent.
    struct Case {
        int32_t fileSprite;
        int32_t sprite;
    } cases[] = {
        {int32_t(0x80000005u), 5},                  // bit 31 is a flag outside the index
        {-1, -1},                                    // every bit set stays -1
        {int32_t(0x90000005u), int32_t(0x90000005u)},  // bit 28 set: taken whole
    };
    std::vector<std::optional<ObjectRecord>> objects;
    for (const Case& c : cases) {
        ObjectRecord o = Obj("o");
        o.sprite = c.fileSprite;
        objects.push_back(o);
    }
    // Changes the first record alone, so the other two show what an untouched record loads as. The
    // reference points into the vector and holds only while nothing more is pushed.
    ObjectRecord& o = *objects[0];
    o.visible = false;
    o.solid = true;
    o.persistent = true;
    o.managed = true;
    o.depth = -150;
    o.mask = 7;
    ObjectFile f = BuildObjects(objects);
    // The load sets this global when it meets a managed type, so it starts out false here; a value
    // left over from another test would hide a load that fails to set it.
    g_AnyObjectManaged = false;
    ASSERT_TRUE(f.Load());

    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(Object_FindByIndex(int32_t(i))->spriteIndex, cases[i].sprite) << "object " << i;
    }
    const CObject* a = Object_FindByIndex(0);
    // Flag 6 comes from the collision expansion after the chunk.
    EXPECT_EQ(a->flags, kObjectFlagSolid | kObjectFlagPersistent | kObjectFlagManaged | kObjectFlagCollisionExpanded);
    EXPECT_EQ(a->depth, -150);
    EXPECT_EQ(a->maskIndex, 7);
    EXPECT_EQ(a->parentIndex, -1);
    // The whole flag word is compared, so a stray bit fails too. An untouched record is visible
    // and carries nothing else but the mark from the expansion.
    EXPECT_EQ(Object_FindByIndex(1)->flags, kObjectFlagVisible | kObjectFlagCollisionExpanded);
    EXPECT_TRUE(g_AnyObjectManaged);
}

TEST_F(ObjectLoadTest, PhysicsBlockByVersion) {
    // The versions stand on both sides of two steps in the format: 5 has no physics to read, 8 has
    // the block without friction, awake and kinematic, and 9 and 15 have all of it.
    struct Case {
        uint8_t version;
        bool physicsRead;
        bool v9Fields;
    } cases[] = {{5, false, false}, {8, true, false}, {9, true, true}, {15, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.version));
        // Drops the table of the previous round, so that no field from another version can satisfy
        // the checks.
        Object_Free();
        ObjectRecord o = Obj("body", -1, {{3, 0, 42}});
        o.physics.usesPhysics = true;
        o.physics.sensor = true;
        o.physics.shape = 2;
        o.physics.density = 0.75f;
        o.physics.restitution = 0.25f;
        o.physics.group = -3;
        o.physics.linearDamping = 0.5f;
        o.physics.angularDamping = 0.125f;
        o.physics.friction = 0.9f;
        o.physics.awake = false;
        o.physics.kinematic = true;
        o.physics.points = {{1.5f, 2.5f}, {-3.0f, 4.0f}, {5.0f, -6.0f}};
        ObjectFile f = BuildObjects({o}, c.version);
        ASSERT_TRUE(f.Load());
        const CObject* b = Object_FindByIndex(0);
        // The event list after the block is found at the version's offset.
        EXPECT_EQ(CodeOf(b->GetEvent(3, 0)), 42);
        if (!c.physicsRead) {
            EXPECT_FALSE(b->usesPhysics);
            EXPECT_EQ(b->pointCount, 0);
            EXPECT_EQ(b->physicsPoints, nullptr);
            // Without the block there are no points, and the checks below would read through a
            // null pointer.
            continue;
        }
        EXPECT_TRUE(b->usesPhysics);
        EXPECT_TRUE(b->sensor);
        EXPECT_EQ(b->shapeKind, 2);
        EXPECT_EQ(b->density, 0.75f);
        EXPECT_EQ(b->restitution, 0.25f);
        EXPECT_EQ(b->collisionGroup, -3);
        EXPECT_EQ(b->linearDamping, 0.5f);
        EXPECT_EQ(b->angularDamping, 0.125f);
        ASSERT_EQ(b->pointCount, 3);
        // Points are stored flat as x and y in turn, while pointCount counts pairs: 3 points fill
        // the indices 0 to 5.
        const float points[] = {1.5f, 2.5f, -3.0f, 4.0f, 5.0f, -6.0f};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(b->physicsPoints[i], points[i]) << i;
        if (c.v9Fields) {
            EXPECT_EQ(b->friction, 0.9f);
            EXPECT_FALSE(b->awake);
            EXPECT_TRUE(b->kinematic);
        } else {
            uint32_t bits;
            // Version 8 has no friction field, so the value is a default and the 0.9 of the record
            // must not show through. Comparing the bits pins the exact float, and memcpy reads
            // them without breaking the aliasing rules.
            std::memcpy(&bits, &b->friction, 4);
            EXPECT_EQ(bits, 0x3E4CCCCDu);
            EXPECT_TRUE(b->awake);
            EXPECT_FALSE(b->kinematic);
        }
    }
}

TEST_F(ObjectLoadTest, EventCodeAndDuplicateKeys) {
    // Two Alarm 1 entries: the later one is dispatched. Code index -1: the
    // event exists and runs nothing.
    ObjectFile f = BuildObjects({Obj("o", -1, {{2, 1, 5}, {2, 1, 6}, {7, 10, -1}})});
    ASSERT_TRUE(f.Load());
    const CObject* o = Object_FindByIndex(0);
    EXPECT_EQ(CodeOf(o->GetEvent(2, 1)), 6);
    ASSERT_TRUE(o->HasEvent(7, 10));
    // The event is found but its code is null, so whoever dispatches it has to test the code as
    // well as the event.
    EXPECT_EQ(o->GetEvent(7, 10)->code, nullptr);
    EXPECT_EQ(o->GetEvent(7, 10)->owner, 0);
    // Lookups match type and sub-number exactly: Alarm 1 does not answer for Alarm 0, nor 10 for
    // 11.
    EXPECT_FALSE(o->HasEvent(2, 0));
    EXPECT_FALSE(o->HasEvent(7, 11));
}

TEST_F(ObjectLoadTest, InheritanceOverThreeGenerations) {
    // G defines Step and Destroy, P (child of G) Step, C (child of P) Create.
    ObjectFile f = BuildObjects({
        Obj("grand", -1, {{3, 0, 100}, {1, 0, 101}}),
        Obj("parent", 0, {{3, 0, 200}}),
        Obj("child", 1, {{0, 0, 300}}),
        Obj("stranger", -1, {}),
    });
    ASSERT_TRUE(f.Load());
    const CObject* g = Object_FindByIndex(0);
    const CObject* p = Object_FindByIndex(1);
    const CObject* c = Object_FindByIndex(2);

    EXPECT_EQ(c->parent, p);
    EXPECT_EQ(p->parent, g);
    // Children are the direct ones: the grandchild does not count here.
    EXPECT_EQ(g->children.Count(), 1);

    // The nearest definition wins and keeps its definer as owner.
    EXPECT_EQ(c->GetEvent(3, 0), p->GetEvent(3, 0));
    // The child holds the same event object as its parent, not a copy, so a change made through
    // one type shows in the other. The owner field is what tells an inherited event from an own
    // one.
    EXPECT_EQ(c->GetEvent(3, 0)->owner, 1);
    EXPECT_EQ(CodeOf(c->GetEvent(3, 0)), 200);
    // Destroy has to pass through the middle type, which does not define it, and still arrives
    // with owner 0.
    EXPECT_EQ(c->GetEvent(1, 0), g->GetEvent(1, 0));
    EXPECT_EQ(c->GetEvent(1, 0)->owner, 0);
    EXPECT_EQ(c->GetEvent(0, 0)->owner, 2);
    EXPECT_EQ(p->GetEvent(1, 0)->owner, 0);
    // Nothing flows down the wrong way.
    EXPECT_FALSE(g->HasEvent(0, 0));
    EXPECT_EQ(CodeOf(g->GetEvent(3, 0)), 100);

    EXPECT_TRUE(Object_IsAncestor(c, 0));
    EXPECT_TRUE(Object_IsAncestor(c, 1));
    // A type is not its own ancestor, so code that wants "this type or below" has to compare the
    // index separately.
    EXPECT_FALSE(Object_IsAncestor(c, 2));
    EXPECT_FALSE(Object_IsAncestor(c, 3));
    EXPECT_FALSE(Object_IsAncestor(g, 1));
}

TEST_F(ObjectLoadTest, ParentThatNamesNoObject) {
    // 7 names nothing; 100000 is past the parent range even though object
    // 100000 could never be in this chunk.
    ObjectFile f = BuildObjects({Obj("a", 7, {}), Obj("b", 100000, {}), Obj("base", -1, {{3, 0, 1}})});
    // An unknown parent is no load error: the object becomes a root without inherited events. This
    // differs from a parent loop, which refuses the file.
    ASSERT_TRUE(f.Load());
    for (int32_t i : {0, 1}) {
        const CObject* o = Object_FindByIndex(i);
        EXPECT_EQ(o->parent, nullptr);
        EXPECT_EQ(o->events.Count(), 0);
        EXPECT_FALSE(Object_IsAncestor(o, 2));
    }
    // The index from the file is kept although it leads nowhere, so a parentIndex other than -1
    // does not promise a parent pointer.
    EXPECT_EQ(Object_FindByIndex(0)->parentIndex, 7);
}

TEST_F(ObjectLoadTest, CollisionEventsExpandOverTheHierarchyWithAnOverride) {
    // P has children C1 and C2; C1 has child D. A collides with P and, with
    // its own event, with C1. B collides with P only. A2 is a child of A.
    enum { P, C1, C2, D, A, B, A2 };
    // The enum names double as object indices, so the records must stay in the order of the enum.
    ObjectFile f = BuildObjects({
        Obj("P"),
        Obj("C1", P),
        Obj("C2", P),
        Obj("D", C1),
        Obj("A", -1, {{4, P, 10}, {4, C1, 11}}),
        Obj("B", -1, {{4, P, 20}}),
        Obj("A2", A, {{4, C2, 30}}),
    });
    ASSERT_TRUE(f.Load());
    auto codeWith = [](int32_t self, int32_t other) { return CodeOf(Object_FindByIndex(self)->GetEvent(4, other)); };

    EXPECT_EQ(codeWith(A, P), 10);
    // For each type the expansion takes the event on its nearest ancestor, the type itself first.
    // D reaches C1 in one step and P in two, so it gets 11; C2 has only P above it and gets 10.
    EXPECT_EQ(codeWith(A, C1), 11);
    EXPECT_EQ(codeWith(A, C2), 10);
    EXPECT_EQ(codeWith(A, D), 11);  // the nearer event covers C1's subtree
    // The expanded entry is the same event object under another key, so one event can be reached
    // through several keys of one map.
    EXPECT_EQ(Object_FindByIndex(A)->GetEvent(4, C2), Object_FindByIndex(A)->GetEvent(4, P));

    for (int32_t other : {P, C1, C2, D}) EXPECT_EQ(codeWith(B, other), 20) << other;

    // The child takes its parent's expanded events, keeping its own.
    EXPECT_EQ(codeWith(A2, P), 10);
    // A2 defines nothing for C1 or D, so these entries come from the map of A after expansion. The
    // parent's event with D exists only as a result of that expansion.
    EXPECT_EQ(codeWith(A2, C1), 11);
    EXPECT_EQ(codeWith(A2, D), 11);
    // Its own event beats the inherited 10 that A had obtained for C2.
    EXPECT_EQ(codeWith(A2, C2), 30);

    // Types without collision events get none.
    EXPECT_FALSE(Object_FindByIndex(P)->HasEvent(4, A));
    // The mark means that a type has been dealt with, not that it gained events: P and its
    // descendants carry it too.
    for (int32_t i = P; i <= A2; ++i) {
        EXPECT_TRUE(Object_FindByIndex(i)->flags & kObjectFlagCollisionExpanded) << i;
    }
}

TEST_F(ObjectLoadTest, MarkCollisionQueriedStopsAtMarkedTypes) {
    enum { Root, Mid, Leaf, Other };
    ObjectFile f = BuildObjects({Obj("root"), Obj("mid", Root), Obj("leaf", Mid), Obj("other", Root)});
    ASSERT_TRUE(f.Load());
    // Set by hand after loading, since none of these records has a collision event. It turns Mid
    // into the type where the walk down from Root must halt.
    Object_FindByIndex(Mid)->flags |= kObjectFlagCollisionEvents;
    Object_FindByIndex(Root)->MarkCollisionQueried();
    EXPECT_TRUE(Object_FindByIndex(Root)->flags & kObjectFlagCollisionQueried);
    EXPECT_TRUE(Object_FindByIndex(Other)->flags & kObjectFlagCollisionQueried);
    EXPECT_FALSE(Object_FindByIndex(Mid)->flags & kObjectFlagCollisionQueried);
    // Leaf has no collision events itself; it stays unmarked because the walk never goes past Mid.
    EXPECT_FALSE(Object_FindByIndex(Leaf)->flags & kObjectFlagCollisionQueried);
}

TEST_F(ObjectLoadTest, ParentLoopFailsTheLoadCleanly) {
    // Each case closes a loop in another way. In the first, 0 has parent 2, 2 has parent 1 and 1
    // has parent 0; in the last, objects 1 and 2 point at each other beside a sound object 0.
    struct Case {
        const char* what;
        std::vector<std::optional<ObjectRecord>> objects;
    } cases[] = {
        {"three types in a ring", {Obj("a", 2), Obj("b", 0), Obj("c", 1)}},
        {"own parent", {Obj("base"), Obj("self", 1)}},
        {"ring below a sound chain", {Obj("top"), Obj("x", 2, {{3, 0, 1}}), Obj("y", 1)}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Object_Free();
        // The error text keeps growing over the cases, so its length is noted and only what this
        // load adds is examined.
        const size_t before = Errors().size();
        ObjectFile f = BuildObjects(c.objects);
        EXPECT_FALSE(f.Load());
        const std::string message = Errors().substr(before);
        EXPECT_NE(message.find("OBJT: object "), std::string::npos) << message;
        EXPECT_NE(message.find("parent chain loops"), std::string::npos) << message;
        // Nothing can walk forever afterwards.
        for (int32_t i = 0; i < 3; ++i) {
            // A refused load may leave objects or none, so both are accepted. Index 99 matches no
            // ancestor, which forces the search to the end of the chain; with a loop left in place
            // it would not return.
            if (const CObject* o = Object_FindByIndex(i)) {
                EXPECT_FALSE(Object_IsAncestor(o, 99));
            }
        }
    }
}

TEST_F(ObjectLoadTest, ReferencesOutsideTheFileFailTheLoad) {
    // Field offsets written out by hand from the entry layout (version 15).
    struct Case {
        const char* what;
        // Each case spoils one field of a sound file, so a refusal can be traced to that field.
        // The lambdas capture nothing and therefore fit a plain function pointer.
        void (*mutate)(ObjectFile& f);
    } cases[] = {
        {"entry offset", [](ObjectFile& f) { f.PutU32(f.Chunk().bodyOffset + 4 + 4, uint32_t(f.bytes.size())); }},
        {"entry count", [](ObjectFile& f) { f.PutU32(f.Chunk().bodyOffset, 0x40000000u); }},
        {"name", [](ObjectFile& f) { f.PutU32(f.Record(1), uint32_t(f.bytes.size()) + 3); }},
        {"negative point count", [](ObjectFile& f) { f.PutU32(f.Record(1) + 68, 0xFFFFFFFFu); }},
        {"point count", [](ObjectFile& f) { f.PutU32(f.Record(1) + 68, 0x7FFFFFFFu); }},
        {"event-type count", [](ObjectFile& f) { f.PutU32(f.Record(1) + 84, 0xFFFFFFF0u); }},
        {"event list", [](ObjectFile& f) { f.PutU32(f.Record(1) + 88 + 4 * 3, 0xFFFFFF00u); }},
        {"event entry", [](ObjectFile& f) {
             // The table of event lists starts at 88 with four bytes per event type, so type 3 is
             // found at 88 + 12 = 100.
             const uint32_t list = f.U32(f.Record(1) + 88 + 4 * 3);
             // The first word of a list is its count, so the first event offset follows at +4. The
             // new offset still lies inside the file, but just 4 bytes remain there: checking the
             // start alone would let it through.
             f.PutU32(list + 4, uint32_t(f.bytes.size()) - 4);
         }},
        {"action", [](ObjectFile& f) {
             const uint32_t list = f.U32(f.Record(1) + 88 + 4 * 3);
             const uint32_t event = f.U32(list + 4);
             // Again the start is inside the file and the end is not, as 20 bytes are too few for
             // an action.
             f.PutU32(event + 8, uint32_t(f.bytes.size()) - 20);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Object_Free();
        // Object 1 has one Step event, so that a list, an event and an action exist for the cases
        // to spoil.
        ObjectFile f = BuildObjects({Obj("a"), Obj("b", 0, {{3, 0, 1}})});
        c.mutate(f);
        const size_t before = Errors().size();
        EXPECT_FALSE(f.Load());
        const std::string message = Errors().substr(before);
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(message.rfind("OBJT: ", 0), 0u) << message;
    }
}

TEST_F(ObjectLoadTest, EmptyActionListAndNoActionMeanNoCode) {
    ObjectFile f = BuildObjects({Obj("o", -1, {{3, 0, 9}, {3, 1, 9}})});
    // Both events are built with code 9, so a null code below can only come from the two patches.
    // In an event record the action count is at +4 and the offset of the first action at +8.
    const uint32_t list = f.U32(f.Record(0) + 88 + 4 * 3);
    f.PutU32(f.U32(list + 4) + 4, 0);  // Step: action count 0
    f.PutU32(f.U32(list + 8) + 8, 0);  // Begin Step: first action offset 0
    ASSERT_TRUE(f.Load());
    for (int32_t sub : {0, 1}) {
        const CEvent* e = Object_FindByIndex(0)->GetEvent(3, sub);
        // The event must survive without its code: dropping it would let an ancestor's event take
        // its place in types that inherit.
        ASSERT_NE(e, nullptr) << sub;
        EXPECT_EQ(e->code, nullptr) << sub;
    }
}
