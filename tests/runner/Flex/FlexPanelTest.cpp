// The flex-panel node registry: ids never reused, deletion of a node or a
// subtree with its owners destroyed once, search by name, measure slots, and
// the shared configuration's end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/Code/RValue.h"
#include "runner/Flex/FlexPanel.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Code/RefString.h"

namespace {

// Names in the order the owners died. Owners have no other way to report, so the list is global;
// the fixture clears it after FlexPanel_Reset, dropping names pushed during that reset.
std::vector<std::string> g_destroyed;

// An owner that records its destruction. By then its node is gone from
// the table, so an element looking its node up finds nothing to delete.
class RecordingOwner : public FlexNodeOwner {
public:
    explicit RecordingOwner(std::string n) : name(std::move(n)) {}
    ~RecordingOwner() override {
        g_destroyed.push_back(name);
        EXPECT_EQ(FlexPanel_GetNode(id), nullptr) << name;
    }
    std::string name;
    // Stays -1 until Owned fills it in, because the owner must exist before its node has an id.
    int32_t id = -1;
};

class FlexPanelTest : public testing::Test {
protected:
    void SetUp() override {
        FlexPanel_Reset();
        g_destroyed.clear();
    }
    void TearDown() override {
        FlexPanel_Reset();
        g_destroyed.clear();
    }
    // The owner is allocated here but never deleted by a test: it is handed to the node, and
    // freeing the node is what destroys it.
    YGNodeRef Owned(const char* name) {
        auto* owner = new RecordingOwner(name);
        YGNodeRef n = FlexPanel_NewNode(owner);
        owner->id = Id(n);
        return n;
    }
    // The old name is freed before it is replaced, and the new one is a heap copy so that it can
    // be freed the same way later. nameSlot is left alone.
    static void Name(YGNodeRef n, const char* name) {
        FlexPanelNodeContext* c = FlexPanel_Context(n);
        VN_FREE(c->name);
        c->name = String_Duplicate(name);
    }
    static int32_t Id(YGNodeRef n) { return FlexPanel_Context(n)->id; }
};

TEST_F(FlexPanelTest, IdsCountUpAndAreNeverReused) {
    YGNodeRef a = FlexPanel_NewNode(nullptr), b = FlexPanel_NewNode(nullptr), c = FlexPanel_NewNode(nullptr);
    EXPECT_EQ(Id(a), 0);
    EXPECT_EQ(Id(b), 1);
    EXPECT_EQ(Id(c), 2);
    // Freeing id 1 leaves a hole: the next node gets 3, and looking up 1 keeps giving null.
    FlexPanel_FreeNode(b, false);
    YGNodeRef d = FlexPanel_NewNode(nullptr);
    EXPECT_EQ(Id(d), 3);
    EXPECT_EQ(FlexPanel_GetNode(1), nullptr);
    EXPECT_EQ(FlexPanel_GetNode(3), d);
    EXPECT_EQ(g_FlexNodeCapacity, 10);
    for (int k = 0; k < 7; ++k) FlexPanel_NewNode(nullptr);
    // Four nodes plus seven make 11, with the freed id still counted. That passes the capacity of
    // 10, so the table has grown to 15.
    EXPECT_EQ(g_FlexNodeCount, 11);
    EXPECT_EQ(g_FlexNodeCapacity, 15);
    const FlexPanelNodeContext* ctx = FlexPanel_Context(a);
    EXPECT_EQ(ctx->name, nullptr);
    EXPECT_EQ(ctx->data, nullptr);
    EXPECT_EQ(ctx->nameSlot, 0u);
    EXPECT_EQ(ctx->owner, nullptr);
}

TEST_F(FlexPanelTest, DeletionWithAndWithoutItsSubtree) {
    // Ids follow the order of declaration: root 0, left 1, right 2, leaf 3. The lookups below rely
    // on this.
    YGNodeRef root = Owned("root"), left = Owned("left"), right = Owned("right"), leaf = Owned("leaf");
    YGNodeInsertChild(root, left, 0);
    YGNodeInsertChild(root, right, 1);
    YGNodeInsertChild(left, leaf, 0);

    // Without recursion the children stay registered, without a parent.
    FlexPanel_FreeNode(left, false);
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{"left"}));
    EXPECT_EQ(FlexPanel_GetNode(1), nullptr);
    EXPECT_EQ(FlexPanel_GetNode(3), leaf);
    EXPECT_EQ(YGNodeGetParent(leaf), nullptr);
    EXPECT_EQ(YGNodeGetChildCount(root), 1u);

    // With recursion the children go first.
    YGNodeInsertChild(right, leaf, 0);
    FlexPanel_FreeNode(root, true);
    // "left" is still listed from the first deletion. The second adds leaf, then its parent right,
    // then root.
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{"left", "leaf", "right", "root"}));
    for (int32_t id = 0; id < 4; ++id) EXPECT_EQ(FlexPanel_GetNode(id), nullptr) << id;
}

TEST_F(FlexPanelTest, SearchIsDepthFirstAndMatchesNamesExactly) {
    // The tree is root with children a and b, and a1 under a. Depth first reaches a1 before b,
    // though b is nearer the root.
    YGNodeRef root = FlexPanel_NewNode(nullptr), a = FlexPanel_NewNode(nullptr), a1 = FlexPanel_NewNode(nullptr),
              b = FlexPanel_NewNode(nullptr);
    YGNodeInsertChild(root, a, 0);
    YGNodeInsertChild(a, a1, 0);
    YGNodeInsertChild(root, b, 1);
    Name(a1, "panel");
    Name(b, "panel");
    Name(a, "Panel");
    FlexPanel_Context(b)->nameSlot = 9;
    EXPECT_EQ(FlexPanel_FindNode(root, "panel", 0), a1);
    EXPECT_EQ(FlexPanel_FindNode(root, "Panel", 0), a);
    // Slot 0 is no match here, although nodes with a nameSlot of 0 exist.
    EXPECT_EQ(FlexPanel_FindNode(root, "none", 0), nullptr);
    // With a null name the search goes by nameSlot, which was set by hand on b.
    EXPECT_EQ(FlexPanel_FindNode(root, nullptr, 9), b);
    EXPECT_EQ(FlexPanel_FindNode(b, "panel", 0), b);  // the node itself first
}

TEST_F(FlexPanelTest, ANewNodesMeasureSlotIsUndefined) {
    YGNodeRef first = FlexPanel_NewNode(nullptr);
    RValue* slot = FlexPanel_MeasureSlot(Id(first));
    ASSERT_NE(slot, nullptr);
    RValue_FromReal(slot, 5.0);  // a function index stands for the function
    YGNodeRef second = FlexPanel_NewNode(nullptr);
    ASSERT_NE(FlexPanel_MeasureSlot(Id(second)), nullptr);
    EXPECT_EQ(RValue_Kind(FlexPanel_MeasureSlot(Id(second))), uint32_t(VALUE_UNDEFINED));
    // The slot is looked up again after the second node was made, to see that the 5 survived.
    EXPECT_EQ(FlexPanel_MeasureSlot(Id(first))->val, 5.0);
    FlexPanel_FreeNode(first, false);
    // The literal 0 is the freed node's id; its context can no longer be asked. The slot remains
    // reachable but is cleared.
    EXPECT_EQ(RValue_Kind(FlexPanel_MeasureSlot(0)), uint32_t(VALUE_UNDEFINED));

    // A string copied into a slot gains its reference.
    RValue text;
    RValue_InitString(&text, "measure");
    RValue* s = FlexPanel_MeasureSlot(Id(second));
    RValue_CopyWords(s, &text);
    // Read after the plain word copy, so the increase of one can come only from
    // FlexPanel_CopyValueRef.
    const uint32_t before = text.pRefString->refCount;
    FlexPanel_CopyValueRef(s, &text);
    EXPECT_EQ(text.pRefString->refCount, before + 1);
    RValue_FreeIfCounted(s);
    // The slot's reference is already released; undefined keeps a later cleanup from releasing it
    // twice.
    RValue_InitUndefined(s);
    RValue_FreeIfCounted(&text);
}

TEST_F(FlexPanelTest, TheConfigurationIsSharedUntilTheGameEnds) {
    // No configuration exists after the reset in SetUp; the first node creates it.
    EXPECT_EQ(FlexPanel_Config(), nullptr);
    FlexPanel_NewNode(nullptr);
    YGConfigRef config = FlexPanel_Config();
    ASSERT_NE(config, nullptr);
    FlexPanel_NewNode(nullptr);
    EXPECT_EQ(FlexPanel_Config(), config);
    FlexPanel_FreeConfig();
    EXPECT_EQ(FlexPanel_Config(), nullptr);
}

}  // namespace
