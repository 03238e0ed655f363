// The write forms that store a reference where the value layer's barrier
// does not see the real container: array writes with an empty root stack or
// no self (the global object is the container), compiled item writes into a
// holder older than the variable's owner, and accessor values, which are not
// counted but name an object. After each, a young collection keeps what is
// reachable.
#include "GCTestSupport.h"
#include "runner/Code/Array.h"

namespace {

class GCWriteFormsTest : public GCTest {
protected:
    // A cell of the global object, as compiled code reaches a global.
    RValue* GlobalCell(const char* name) { return global->GetOrCreateVariableDirect(Variable_FindOrAddSlot(name)); }

    // A number, to make an item exist.
    RValue zero = {{0.0}, 0, VALUE_NUMBER};

    static RValue NewNode(int id) {
        RValue v;
        RValue_FromObject(&v, Node(id));
        return v;
    }
};

enum class GlobalWrite { WriteSlot, WriteSlotPinned, SetElement, ItemReference };

// global.arr[0] = a new struct with nothing on the root stack and no self.
TEST_F(GCWriteFormsTest, GlobalArrayWritesWithoutARootKeepTheirItems) {
    const struct {
        GlobalWrite form;
        const char* name;
    } cases[] = {
        {GlobalWrite::WriteSlot, "slot"},
        {GlobalWrite::WriteSlotPinned, "pinned"},
        {GlobalWrite::SetElement, "set"},
        {GlobalWrite::ItemReference, "ref"},
    };
    int id = 1;
    std::set<int> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(g_GCRootStack.depth, 0);
        RValue node = NewNode(id);
        RValue* cell = GlobalCell(c.name);
        switch (c.form) {
            case GlobalWrite::WriteSlot: RValue_Assign(Variable_ArrayWriteSlot(cell, 0), &node); break;
            case GlobalWrite::WriteSlotPinned:
                RValue_Assign(Variable_ArrayWriteSlotPinned(cell, 0), &node);
                GC_PopRoots(1);
                break;
            case GlobalWrite::SetElement: Variable_SetArrayElement(cell, &node, nullptr, 0); break;
            case GlobalWrite::ItemReference: {
                RValue ref{};
                ASSERT_TRUE(Variable_GetArrayElement(&ref, cell, nullptr, 0, true, true));
                ASSERT_EQ(RValue_Kind(&ref), VALUE_PTR);
                RValue_Assign(static_cast<RValue*>(ref.ptr), &node);
                break;
            }
        }
        expected.insert(id++);
        GC_Collect(0);
        EXPECT_EQ(LiveIds(), expected);
        ASSERT_EQ(RValue_Kind(cell), VALUE_ARRAY);
        EXPECT_TRUE(IsLive(cell->pRefArray->holder)) << "the array's holder was freed";
    }
}

// o.arr[0] = a young struct, compiled style (the owner o on the root stack),
// where the array's holder is older than o.
TEST_F(GCWriteFormsTest, ItemWritesIntoAnOlderHolderKeepTheYoungItem) {
    for (const bool pinned : {false, true}) {
        SCOPED_TRACE(pinned ? "pinned" : "not pinned");
        QXObjectBase* owner = Node(10);
        Link(global, "owner", owner);
        RValue* cell = owner->GetOrCreateVariableDirect(Variable_FindOrAddSlot("arr"));
        g_GCCurrentGeneration = 3;
        Variable_SetArrayElement(cell, &zero, owner, 0);
        g_GCCurrentGeneration = 0;
        ASSERT_EQ(cell->pRefArray->holder->generation, 3);

        {
            GCRootScope root(owner);
            RValue node = NewNode(11);
            RValue* item = pinned ? Variable_ArrayWriteSlotPinned(cell, 0) : Variable_ArrayWriteSlot(cell, 0);
            RValue_Assign(item, &node);
        }
        GC_Collect(0);
        EXPECT_EQ(LiveIds(), (std::set<int>{10, 11}));
        Link(global, "owner", nullptr);
        GC_CollectAll();
        EXPECT_EQ(LiveIds(), (std::set<int>{}));
    }
}

// An accessor value naming a young object, stored into an old struct.
TEST_F(GCWriteFormsTest, AccessorValuesPassTheBarrierWhereverTheyAreStored) {
    QXObjectBase* old = NodeIn(3, 20);
    Link(global, "old", old);
    RValue accessor;
    accessor.pObj = Node(21);
    accessor.flags = 0;
    accessor.kind = VALUE_ACCESSOR;
    old->Add("getter", &accessor, 0);

    // A copy made with RValue_CopyInit into an old array's item.
    g_GCCurrentGeneration = 3;
    RValue* arrayCell = global->GetOrCreateVariableDirect(Variable_FindOrAddSlot("accessors"));
    Variable_SetArrayElement(arrayCell, &zero, nullptr, 0);
    g_GCCurrentGeneration = 0;
    RValue second;
    second.pObj = Node(22);
    second.flags = 0;
    second.kind = VALUE_ACCESSOR;
    {
        GCRootScope root(arrayCell->pRefArray->holder);
        RValue_CopyInit(&arrayCell->pRefArray->items[0], &second);
    }
    GC_Collect(0);
    EXPECT_EQ(LiveIds(), (std::set<int>{20, 21, 22}));
}

}  // namespace
