/*
 * Checks the collector's root stack and mark stack directly through their globals: the depth that
 * pops return, what pushes and member adds do while g_GCActive is false, and which values
 * GC_MarkValue queues. The stacks are shared by the whole process, so the test that switches the
 * collector off turns it on again and pops its root before it ends.
 */
#include "runner/Variable/GCArrayThing.h"
#include "tests/runner/Variable/ObjectTestSupport.h"

namespace {

using RootStackTest = ObjectTest;

TEST_F(RootStackTest, PushPopAndTop) {
    QXObjectBase* a = NewStruct();
    QXObjectBase* b = NewStruct();
    EXPECT_EQ(GC_RootTop(), nullptr);
    for (int i = 0; i < 5; ++i) GC_PushRoot(a);  // grows past its first capacities
    GC_PushRoot(b);
    EXPECT_EQ(GC_RootTop(), b);
    // Six entries are on the stack here, so popping b returns the 5 that remain.
    EXPECT_EQ(GC_PopRoots(1), 5);
    EXPECT_EQ(GC_RootTop(), a);
    EXPECT_EQ(GC_PopRoots(9), 0);  // never below 0
    EXPECT_EQ(GC_RootTop(), nullptr);
}

TEST_F(RootStackTest, CollectorOffPushesNothingAndAddLeavesOtherRootsAlone) {
    QXObjectBase* outer = NewStruct();
    QXObjectBase* o = NewStruct();
    GC_PushRoot(outer);
    g_GCActive = false;
    GC_PushRoot(o);
    EXPECT_EQ(g_GCRootStack.depth, 1);

    RValue v;
    RValue_FromReal(&v, 2.0);
    ASSERT_NE(o->AddBySlot(100950, &v, 0), nullptr);
    EXPECT_EQ(g_GCRootStack.depth, 1);
    EXPECT_EQ(GC_RootTop(), outer);

    // The barrier does nothing either.
    GC_WriteBarrier(o, outer);
    EXPECT_EQ(g_GCWriteBarrierCount, 0);
    g_GCActive = true;
    GC_PopRoots(1);
}

TEST_F(RootStackTest, MarkValueQueuesObjectsAndArrayHoldersOnce) {
    QXObjectBase* o = NewStruct();
    RValue v;
    RValue_FromObject(&v, o);
    GC_MarkValue(&v);
    RValue n;
    RValue_FromReal(&n, 1.0);
    GC_MarkValue(&n);
    GCArrayThing* holder = new GCArrayThing();
    RValue a;
    a.pRefArray = holder->array;
    a.flags = 0;
    a.kind = VALUE_ARRAY;
    GC_MarkValue(&a);
    // The number left no entry: only the struct and the array's holder were queued, in the order
    // they were marked.
    ASSERT_EQ(g_GCMarkStack.count, 2);
    EXPECT_EQ(g_GCMarkStack.entries[0].object, o);
    EXPECT_EQ(g_GCMarkStack.entries[0].force, 0);
    EXPECT_EQ(g_GCMarkStack.entries[1].object, holder);

    // Stamped in this collection: not queued again.
    GC_ClearMarkStack();
    EXPECT_EQ(o->flags & kObjectFlagQueued, 0u);
    // The stamp alone has to stop the value now, since clearing the stack also cleared the queued
    // flag.
    o->lastMarkStamp = g_GCStamp;
    GC_MarkValue(&v);
    EXPECT_EQ(g_GCMarkStack.count, 0);
}

}  // namespace
