// The flexpanel_* builtins: registration, node arguments, structure,
// UI-layer bookkeeping, style setters through the getters, and layout.
#include <gtest/gtest.h>

#include <cmath>

#include "runner/Code/BuiltinFunctions.h"
#include <json-c/json.h>

#include "runner/Code/Conversion.h"
#include "runner/Function/Json.h"
#include "runner/Object/Instance.h"
#include "runner/RoomDraw/RoomDraw.h"
#include "tests/runner/UILayer/FlexWorld.h"

namespace {

using namespace vn::uilayer;

// Shorthands on top of FlexWorld for tests that go through the builtins by name, as a script
// would. The helpers assert nothing themselves, so a test reads Error() or the tree straight after
// the call it wants to judge: the next call may replace the text.
class FlexBuiltins : public FlexWorld {
protected:
    // Passes one argument in every case. With no argument given that is an undefined value, which
    // yields a node with the default style; a string is read as JSON and a struct as panel data.
    YGNodeRef Create(RValue arg = Undefined()) {
        const RValue& r = Call("flexpanel_create_node", {arg});
        return NodeOf(r);
    }
    // Makes the node directly, without flexpanel_create_node and with no owner. The name is in
    // place before any builtin sees the node, so lookups by name can be tested apart from panel
    // data.
    YGNodeRef Named(const char* name) {
        YGNodeRef n = FlexPanel_NewNode(nullptr);
        FlexPanel_SetName(n, name);
        return n;
    }
    // Says nothing about success. Refused inserts are part of the tests, so callers look at
    // Error() or at the child's parent afterwards.
    void Insert(YGNodeRef parent, YGNodeRef child, int32_t index) {
        Call("flexpanel_node_insert_child", {NodeRef(parent), NodeRef(child), Num(index)});
    }
    // Reads a getter that returns a struct with value and unit, and turns it back into a YGValue.
    // An edge of -1 means the getter has no edge argument; 0 (left) to 8 (all) are real edges and
    // go in as the second argument. The unit number is Yoga's own: 0 undefined, 1 point, 2
    // percent, 3 auto.
    YGValue Value(const char* getter, YGNodeRef n, int edge = -1) {
        const RValue& s = edge < 0 ? Call(getter, {NodeRef(n)}) : Call(getter, {NodeRef(n), Num(edge)});
        return YGValue{float(NumOf(s, "value")), YGUnit(int(NumOf(s, "unit")))};
    }
};

// Pins the registered name and argument count of the whole group. A count of -1 stands for a
// variable number: flexpanel_delete_node, for one, is called below with one argument and with two.
// The counts are compared as table data; other tests here pass flexpanel_calculate_layout three or
// five arguments although its row says 4.
TEST_F(FlexBuiltins, SeventyRowsWithTheirCounts) {
    struct Row {
        const char* name;
        int32_t count;
    } rows[] = {
        {"flexpanel_create_node", -1}, {"flexpanel_delete_node", -1}, {"flexpanel_node_insert_child", 3},
        {"flexpanel_node_remove_child", 2}, {"flexpanel_node_remove_all_children", 1},
        {"flexpanel_node_get_num_children", 1}, {"flexpanel_node_get_child", 2}, {"flexpanel_node_get_child_hash", 2},
        {"flexpanel_node_get_parent", 1}, {"flexpanel_node_get_name", 1}, {"flexpanel_node_set_name", 2},
        {"flexpanel_node_get_data", 1}, {"flexpanel_node_set_data", 2}, {"flexpanel_node_get_struct", 1},
        {"flexpanel_node_get_measure_function", 1}, {"flexpanel_node_set_measure_function", 2},
        {"flexpanel_calculate_layout", 4}, {"flexpanel_node_layout_get_position", -1},
        {"flexpanel_set_rounding_scale", 1}, {"flexpanel_get_rounding_scale", 0},
        {"flexpanel_node_style_get_align_content", 1}, {"flexpanel_node_style_get_align_items", 1},
        {"flexpanel_node_style_get_align_self", 1}, {"flexpanel_node_style_get_direction", 1},
        {"flexpanel_node_style_get_display", 1}, {"flexpanel_node_style_get_flex_direction", 1},
        {"flexpanel_node_style_get_flex_wrap", 1}, {"flexpanel_node_style_get_justify_content", 1},
        {"flexpanel_node_style_get_position_type", 1}, {"flexpanel_node_style_get_aspect_ratio", 1},
        {"flexpanel_node_style_get_flex", 1}, {"flexpanel_node_style_get_flex_grow", 1},
        {"flexpanel_node_style_get_flex_shrink", 1}, {"flexpanel_node_style_get_border", 2},
        {"flexpanel_node_style_get_gap", 2}, {"flexpanel_node_style_get_flex_basis", 1},
        {"flexpanel_node_style_get_width", 1}, {"flexpanel_node_style_get_height", 1},
        {"flexpanel_node_style_get_min_width", 1}, {"flexpanel_node_style_get_max_width", 1},
        {"flexpanel_node_style_get_min_height", 1}, {"flexpanel_node_style_get_max_height", 1},
        {"flexpanel_node_style_get_margin", 2}, {"flexpanel_node_style_get_padding", 2},
        {"flexpanel_node_style_get_position", 2}, {"flexpanel_node_style_set_align_content", 2},
        {"flexpanel_node_style_set_align_items", 2}, {"flexpanel_node_style_set_align_self", 2},
        {"flexpanel_node_style_set_direction", 2}, {"flexpanel_node_style_set_display", 2},
        {"flexpanel_node_style_set_flex_direction", 2}, {"flexpanel_node_style_set_flex_wrap", 2},
        {"flexpanel_node_style_set_justify_content", 2}, {"flexpanel_node_style_set_position_type", 2},
        {"flexpanel_node_style_set_aspect_ratio", 2}, {"flexpanel_node_style_set_flex", 2},
        {"flexpanel_node_style_set_flex_grow", 2}, {"flexpanel_node_style_set_flex_shrink", 2},
        {"flexpanel_node_style_set_border", 3}, {"flexpanel_node_style_set_gap", 3},
        {"flexpanel_node_style_set_flex_basis", 3}, {"flexpanel_node_style_set_width", 3},
        {"flexpanel_node_style_set_height", 3}, {"flexpanel_node_style_set_min_width", 3},
        {"flexpanel_node_style_set_max_width", 3}, {"flexpanel_node_style_set_min_height", 3},
        {"flexpanel_node_style_set_max_height", 3}, {"flexpanel_node_style_set_margin", 3},
        {"flexpanel_node_style_set_padding", 3}, {"flexpanel_node_style_set_position", 4},
    };
    // Guards the list itself: a row dropped by mistake would otherwise just test less. Together
    // with the next check it means that a newly registered flexpanel builtin needs a row here and
    // a new total in both places.
    ASSERT_EQ(sizeof(rows) / sizeof(rows[0]), 70u);
    EXPECT_EQ(g_BuiltinFunctionCount, 70) << "the group alone, each name once";
    for (const Row& r : rows) {
        int32_t index = -1;
        ASSERT_TRUE(Function_Find(r.name, &index)) << r.name;
        const char* name = nullptr;
        BuiltinScriptFn fn = nullptr;
        // A value no row uses, so a lookup that leaves the count untouched fails the comparison
        // instead of passing by chance.
        int32_t count = -99;
        Function_GetInfo(index, &name, &fn, &count);
        EXPECT_EQ(count, r.count) << r.name;
        EXPECT_NE(fn, nullptr) << r.name;
    }
}

// A node argument may be a typed reference or a plain number. Both end in an index that must name
// a live node, and a typed reference must also be of the flexpanel type.
TEST_F(FlexBuiltins, NodeArgumentsAreCheckedAgainstTheTable) {
    YGNodeRef a = Create();
    // One node has been made by this test, so 57 lies beyond the table. The expected text stops
    // before the maximum, which depends on how large the table is.
    Call("flexpanel_node_get_num_children", {Num(57)});
    EXPECT_NE(Error().find("argument 1 invalid reference to (flexpanel) - requested 57 max is"), std::string::npos)
        << Error();
    EXPECT_NE(std::string(debug.Text()).find("invalid flexpanel node at argument 0"), std::string::npos);
    // The index inside this reference is that of the live node a. Just the type part is wrong, so
    // the refusal has to come from the type and not from the index.
    Call("flexpanel_node_get_num_children", {Ref(0x08000006, FlexPanel_GetNodeIndex(a))});
    EXPECT_NE(Error().find("(flexpanel)"), std::string::npos) << "a layer ref is no node: " << Error();
    EXPECT_EQ(Call("flexpanel_node_get_num_children", {NodeRef(a)}).val, 0);
    EXPECT_EQ(Call("flexpanel_node_get_num_children", {Num(FlexPanel_GetNodeIndex(a))}).val, 0) << "plain index";
}

// Two ways for JSON to be wrong, with different results. Text that does not parse leaves a default
// node; an unknown key is reported, yet the other keys still apply. In both cases the script gets
// a node back.
TEST_F(FlexBuiltins, CreateFromJsonKeepsTheNodeOnErrors) {
    const int32_t before = g_FlexNodeCount;
    YGNodeRef bad = Create(Str("{ width: "));
    // rfind with start 0 tests for a prefix. The rest of the message describes the parse failure
    // and is left open.
    EXPECT_EQ(Error().rfind("json parsing error - ", 0), 0u) << Error();
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(YGNodeStyleGetWidth(bad).unit, YGUnitAuto) << "default style";
    EXPECT_EQ(YGNodeGetChildCount(bad), 0u);
    YGNodeRef odd = Create(Str(R"({"width": 40, "wobble": 1, "height": 9})"));
    EXPECT_EQ(Error(), "unknown flexpanel style key wobble");
    ASSERT_NE(odd, nullptr);
    EXPECT_FLOAT_EQ(YGNodeStyleGetWidth(odd).value, 40);
    // The height stands after the unknown key in the text, so a value of 9 shows that reading went
    // on past the error.
    EXPECT_FLOAT_EQ(YGNodeStyleGetHeight(odd).value, 9);
    // Both nodes stay in the table, the failed one included, so a script has to delete them like
    // any other node.
    EXPECT_EQ(g_FlexNodeCount, before + 2);
}

// Feeds texts of the wrong shape, type or range and takes each resulting node through its whole
// life: create, lay out, read back, delete. Which error a text gives is left open; what counts is
// that a node comes back and each later step still works. Some numbers do not fit their target:
// 1e300 exceeds any 32-bit index, and 1e39 exceeds the largest float, about 3.4e38.
TEST_F(FlexBuiltins, HostileJsonIsRefusedWithoutHarm) {
    const char* texts[] = {
        "", "[]", "null", "7", "\"text\"", "{\"nodes\": 5}", "{\"nodes\": [1, \"x\", null, []]}",
        "{\"layerElements\": {}}", "{\"layerElements\": [1]}", "{\"layerElements\": [{\"type\": 4}]}",
        "{\"layerElements\": [{\"type\": \"Sprite\", \"spriteIndex\": 1e300}]}",
        "{\"layerElements\": [{\"type\": \"Text\", \"textFontIndex\": -1, \"textText\": \"a\"}]}",
        "{\"layerElements\": [{\"type\": \"Instance\", \"instanceObjectIndex\": 0, \"instanceVariables\": [1]}]}",
        "{\"width\": \"1e39%\", \"margin\": \"-nan\", \"flexGrow\": 1e300, \"data\": 3}",
        "{\"nodes\": [{\"nodes\": [{\"nodes\": [{\"layerElements\": [{\"type\": \"Sprite\", \"spriteIndex\": 0, "
        "\"flexAnchor\": 3}]}]}]}]}",
    };
    for (const char* text : texts) {
        YGNodeRef n = Create(Str(text));
        ASSERT_NE(n, nullptr) << text;
        Call("flexpanel_calculate_layout", {NodeRef(n), Num(640), Num(480)});
        const RValue& s = Call("flexpanel_node_get_struct", {NodeRef(n)});
        EXPECT_EQ(RValue_Kind(&s), uint32_t(VALUE_OBJECT)) << text;
        // Taken before the delete, because afterwards the pointer must not be used and the index
        // is the one way left to ask for the node.
        const int32_t id = FlexPanel_GetNodeIndex(n);
        Call("flexpanel_delete_node", {NodeRef(n), Bool(true)});
        EXPECT_EQ(FlexPanel_GetNode(id), nullptr) << text;
    }
}

// Goes from struct to node to struct twice and compares the two structs read back. The input is
// not compared with the output, since a struct read back may hold keys the input left out; two
// generations of output must agree exactly, key order included.
TEST_F(FlexBuiltins, PanelStructWithElementsRoundTrips) {
    RValue sprite = Make({{"type", Str("Sprite")}, {"spriteIndex", Num(1)}, {"spriteOffsetX", Num(3)}});
    RValue text = Make({{"type", Str("Text")}, {"textFontIndex", Num(font)}, {"textText", Str("ok")}});
    RValue child = Make({{"name", Str("row")}, {"layerElements", Array({Copy(sprite), Copy(text)})}});
    RValue top = Make({{"name", Str("top")}, {"width", Num(100)}, {"nodes", Array({Copy(child)})}, {"clipContent", Bool(true)}});
    YGNodeRef n = Create(Copy(top));
    ASSERT_EQ(Error(), "");
    ASSERT_NE(n, nullptr);
    // The owner hangs on the child, not on the top node, because layerElements stands in the
    // child's struct. The cast gives null for an owner of another kind or for none.
    auto* owner = dynamic_cast<UILayerContainer*>(FlexPanel_GetOwner(YGNodeGetChild(n, 0)));
    ASSERT_NE(owner, nullptr) << "layerElements give the node a UI panel";
    ASSERT_EQ(owner->elements.size(), 2u);
    // Copied, not kept as a reference, because two more builtin calls follow before it is
    // compared.
    const RValue first = Copy(Call("flexpanel_node_get_struct", {NodeRef(n)}));
    held.push_back(first);
    YGNodeRef again = Create(Copy(first));
    ASSERT_EQ(Error(), "");
    const RValue& second = Call("flexpanel_node_get_struct", {NodeRef(again)});
    // Both structs written as JSON are the same text.
    auto asJson = [](const RValue& v) {
        json_object* o = JSON_ValueToObject(nullptr, &v);
        // The text belongs to the JSON object, so it is copied into a string before
        // json_object_put gives the object up. The plain format has no spaces, which the search
        // for "spriteOffsetX":3 below relies on.
        std::string t = o != nullptr ? json_object_to_json_string_ext(o, JSON_C_TO_STRING_PLAIN) : "";
        if (o != nullptr) json_object_put(o);
        return t;
    };
    const std::string t1 = asJson(first);
    EXPECT_EQ(t1, asJson(second));
    EXPECT_NE(t1.find("\"layerElements\""), std::string::npos) << t1;
    EXPECT_NE(t1.find("\"clipContent\""), std::string::npos) << t1;
    EXPECT_NE(t1.find("\"spriteOffsetX\":3"), std::string::npos) << t1;
}

// Builds p with children c1 and c2, and g below c2, then deletes p alone and c2 with its subtree.
// The second argument of flexpanel_delete_node chooses between the two; left out, it means not
// recursive.
TEST_F(FlexBuiltins, DeleteNodes) {
    YGNodeRef p = Create(), c1 = Create(), c2 = Create(), g = Create();
    Insert(p, c1, 0);
    Insert(p, c2, 1);
    Insert(c2, g, 0);
    // All indexes are read while the nodes are alive. After a delete the pointers dangle, and the
    // checks go through FlexPanel_GetNode, which gives null for a deleted index.
    const int32_t pi = FlexPanel_GetNodeIndex(p), c1i = FlexPanel_GetNodeIndex(c1), c2i = FlexPanel_GetNodeIndex(c2),
                  gi = FlexPanel_GetNodeIndex(g);
    // Not recursive: the children stay, parentless.
    Call("flexpanel_delete_node", {Num(pi)});
    EXPECT_EQ(Error(), "");
    EXPECT_EQ(FlexPanel_GetNode(pi), nullptr);
    ASSERT_EQ(FlexPanel_GetNode(c1i), c1);
    EXPECT_EQ(YGNodeGetParent(c1), nullptr);
    // Deleting the same index twice and deleting one that was not handed out here give the same
    // message, so a script cannot tell the two cases apart by the text.
    Call("flexpanel_delete_node", {Num(pi)});
    EXPECT_EQ(Error(), "Flexpanel node has already been deleted");
    Call("flexpanel_delete_node", {Num(99999)});
    EXPECT_EQ(Error(), "Flexpanel node has already been deleted");
    // Recursive: the subtree goes.
    Call("flexpanel_delete_node", {Num(c2i), Bool(true)});
    EXPECT_EQ(FlexPanel_GetNode(c2i), nullptr);
    EXPECT_EQ(FlexPanel_GetNode(gi), nullptr);
    // A UI layer's root is refused.
    auto* layer = new UILayer();
    // Owner and layer point at each other: the node is made with the layer as its owner, and the
    // layer keeps the node as its root. The refusal tested below needs this link.
    layer->node = FlexPanel_NewNode(layer);
    layer->kind = 1;
    uiLayers.push_back(layer);
    Call("flexpanel_delete_node", {NodeRef(layer->node)});
    EXPECT_EQ(Error(), "The root node of a UI layer cannot be deleted");
    EXPECT_NE(FlexPanel_GetNode(FlexPanel_GetNodeIndex(layer->node)), nullptr);
}

// Valid insert positions run from 0 to the child count. With two children 0, 1 and 2 are accepted,
// while 3 and -1 are refused with the count in the message. The nodes c and d stay without a
// parent throughout, so they can serve as the refused child and the wrong parent.
TEST_F(FlexBuiltins, InsertAndRemoveChildren) {
    YGNodeRef p = Create(), a = Create(), b = Create(), c = Create(), d = Create();
    Insert(p, a, 0);
    Insert(p, b, 1);  // index equal to the count appends
    EXPECT_EQ(Error(), "");
    EXPECT_EQ(YGNodeGetChild(p, 1), b);
    Insert(p, c, 3);
    EXPECT_EQ(Error(), "cannot insert child at index 3, only 2 children in this node");
    Insert(p, c, -1);
    EXPECT_EQ(Error(), "cannot insert child at index -1, only 2 children in this node");
    // The node a still hangs below p. A child has to be removed from its old parent first; an
    // insert does not move it.
    Insert(d, a, 0);
    EXPECT_EQ(Error(), "cannot insert child that is already added to another flexpanel node");
    // No cycles: a root under its own descendant, or under itself.
    Insert(a, p, 0);
    // p has no parent here, so the check for a child that is already added cannot catch this
    // insert. It takes a separate look up the ancestors of the target, otherwise p and a would be
    // each other's parent and any walk through the tree would not end.
    EXPECT_EQ(Error(), "cannot insert a flexpanel node into itself or one of its own descendants");
    Insert(c, c, 0);
    EXPECT_EQ(Error(), "cannot insert a flexpanel node into itself or one of its own descendants");
    EXPECT_EQ(YGNodeGetParent(p), nullptr);
    EXPECT_EQ(YGNodeGetChildCount(c), 0u);

    // a is a child, but of p and not of d. The call must leave it where it is.
    Call("flexpanel_node_remove_child", {NodeRef(d), NodeRef(a)});
    EXPECT_EQ(Error(), "flexpanel_node_remove_child() called with child which is not a direct child of root");
    EXPECT_EQ(YGNodeGetParent(a), p);
    Call("flexpanel_node_remove_child", {NodeRef(p), NodeRef(a)});
    EXPECT_EQ(YGNodeGetParent(a), nullptr);
    EXPECT_NE(FlexPanel_GetNode(FlexPanel_GetNodeIndex(a)), nullptr) << "detached, not deleted";
    Call("flexpanel_node_remove_all_children", {NodeRef(p)});
    EXPECT_EQ(Call("flexpanel_node_get_num_children", {NodeRef(p)}).val, 0);
    EXPECT_EQ(YGNodeGetParent(b), nullptr);
}

// A script builds trees only to a bounded depth, whatever the way: a chain
// grown leaf by leaf to 16,000 stops at the limit with an error and can be
// laid out, read back as a struct and deleted whole; a tall subtree is not
// hung below a deep node; struct data nested past the limit, or listing
// itself among its own nodes, stops there too.
TEST_F(FlexBuiltins, TreesStayWithinTheDepthLimit) {
    // Counts as level 1, so a full chain holds this node and kFlexPanelMaxDepth - 1 leaves below
    // it.
    YGNodeRef root = Create();
    YGNodeRef at = root;
    int refused = 0;
    std::string firstError;
    for (int k = 1; k < 16000; ++k) {
        YGNodeRef leaf = Create();
        Insert(at, leaf, 0);
        // The parent tells whether the insert was accepted. After a refusal the insertion point
        // stays on the deepest node, so each later leaf is refused as well.
        if (YGNodeGetParent(leaf) == at) {
            at = leaf;
        } else {
            // Saved before the leaf is deleted, since that delete is another builtin call and
            // Error() would then speak of it.
            if (refused++ == 0) firstError = Error();
            Call("flexpanel_delete_node", {NodeRef(leaf)});
        }
    }
    EXPECT_EQ(firstError, "cannot insert child, the tree would be deeper than 1024 levels");
    // The loop makes 15,999 leaves. With a limit of 1024, 1,023 of them fit below the root and
    // 14,976 are refused, which is 16,000 - 1,024.
    EXPECT_EQ(refused, 16000 - kFlexPanelMaxDepth);
    EXPECT_EQ(FlexPanel_Height(root), kFlexPanelMaxDepth);
    Call("flexpanel_calculate_layout", {NodeRef(root), Num(500), Num(500)});
    EXPECT_EQ(Error(), "");
    const RValue& tree = Call("flexpanel_node_get_struct", {NodeRef(root)});
    EXPECT_EQ(RValue_Kind(&tree), uint32_t(VALUE_OBJECT));

    // A two-level subtree below the deepest node but one is refused too.
    YGNodeRef top = Create(), below = Create();
    Insert(top, below, 0);
    // The parent of the deepest node is on level 1023. top alone would land on 1024 and fit, but
    // below would land on 1025, so the height of the inserted subtree has to count. Index 1 is
    // valid because that parent already has one child; the depth is the sole reason for the
    // refusal.
    Insert(YGNodeGetParent(at), top, 1);
    EXPECT_EQ(Error(), "cannot insert child, the tree would be deeper than 1024 levels");
    EXPECT_EQ(YGNodeGetParent(top), nullptr);

    const int32_t rootId = FlexPanel_GetNodeIndex(root), deepestId = FlexPanel_GetNodeIndex(at);
    Call("flexpanel_delete_node", {NodeRef(root), Bool(true)});
    EXPECT_EQ(FlexPanel_GetNode(rootId), nullptr);
    EXPECT_EQ(FlexPanel_GetNode(deepestId), nullptr);

    // Wraps an empty struct 1,124 times, which makes 1,125 levels, 101 more than the limit.
    // Creation does not fail as a whole: the node comes back with the first 1,024 levels and the
    // error tells that the rest was cut.
    RValue nested = Make({});
    for (int k = 0; k < kFlexPanelMaxDepth + 100; ++k) nested = Make({{"nodes", Array({Copy(nested)})}});
    YGNodeRef fromData = Create(Copy(nested));
    ASSERT_NE(fromData, nullptr);
    EXPECT_EQ(Error(), "flexpanel data is nested deeper than 1024 levels");
    EXPECT_EQ(FlexPanel_Height(fromData), kFlexPanelMaxDepth);

    RValue self = Make({{"width", Num(5)}});
    RValue list = Array({Copy(self)});
    // Closes the loop: the list already holds self, and now self holds the list under nodes. Such
    // data has no end, so nothing but the depth limit stops the reading.
    self.pObj->AddBySlot(Variable_FindOrAddSlot("nodes"), &list, 0);
    // Gives up the test's own hold on the list. The struct's slot still uses it, as the create
    // call below shows.
    RValue_FreeIfCounted(&list);
    YGNodeRef fromSelf = Create(Copy(self));
    ASSERT_NE(fromSelf, nullptr);
    EXPECT_EQ(Error(), "flexpanel data is nested deeper than 1024 levels");
    EXPECT_EQ(FlexPanel_Height(fromSelf), kFlexPanelMaxDepth);
    Call("flexpanel_delete_node", {NodeRef(fromData), Bool(true)});
    Call("flexpanel_delete_node", {NodeRef(fromSelf), Bool(true)});
}

// A UI layer's root cannot be hung below a script's node, so no recursive
// delete of that node can take the layer with it.
TEST_F(FlexBuiltins, AUiLayersRootIsNotInsertedUnderAnotherNode) {
    // A minimal UI layer, with just a root node that names the layer as its owner. It goes into
    // uiLayers so that the builtins and the checks below see a registered layer.
    auto* layer = new UILayer();
    layer->node = FlexPanel_NewNode(layer);
    layer->kind = 1;
    uiLayers.push_back(layer);
    YGNodeRef n = Create();
    Insert(n, layer->node, 0);
    EXPECT_EQ(Error(), "cannot insert the root node of a UI layer into another flexpanel node");
    EXPECT_EQ(YGNodeGetParent(layer->node), nullptr);
    // A recursive delete is the call that would reach the layer's root if the refused insert had
    // left any link behind.
    Call("flexpanel_delete_node", {NodeRef(n), Bool(true)});
    ASSERT_EQ(uiLayers.size(), 1u);
    EXPECT_NE(FlexPanel_GetNode(FlexPanel_GetNodeIndex(layer->node)), nullptr);
}

// In Yoga a node with a measure function must be a leaf, since its size comes from the callback
// and not from children. An insert therefore drops the callback of the new parent and writes a
// debug line. The reverse order is refused: a node that has children cannot be given a measure
// function.
TEST_F(FlexBuiltins, InsertClearsTheMeasureCallbackAndSaysSo) {
    // The parent needs a name because the debug line expected below ends with it.
    YGNodeRef p = Named("box"), c = Create();
    RValue fn;
    RValue_NewMethod(&fn, [](CInstance*, CInstance*, RValue& r, int32_t, RValue**) -> RValue& { return r; }, nullptr);
    Call("flexpanel_node_set_measure_function", {NodeRef(p), fn});
    EXPECT_TRUE(YGNodeHasMeasureFunc(p));
    Insert(p, c, 0);
    EXPECT_EQ(Error(), "");
    EXPECT_EQ(YGNodeGetParent(c), p);
    // Yoga's callback and the script's value are kept apart. The first is gone after the insert,
    // while the getter still returns the method that was set.
    EXPECT_FALSE(YGNodeHasMeasureFunc(p));
    EXPECT_NE(std::string(debug.Text()).find("flexpanel_node_insert_child :: removing measure function from node box\n"),
              std::string::npos);
    EXPECT_EQ(RValue_Kind(&Call("flexpanel_node_get_measure_function", {NodeRef(p)})), uint32_t(VALUE_OBJECT))
        << "the slot keeps its value";
    // A node with children, or a value that is not callable, is refused.
    Call("flexpanel_node_set_measure_function", {NodeRef(p), Undefined()});
    EXPECT_EQ(Error(), "Unable to set measure function on flexpanel node");
    // c has no children, so here the string itself is the reason for the refusal. In the call
    // before, it was the child of p.
    Call("flexpanel_node_set_measure_function", {NodeRef(c), Str("f")});
    EXPECT_EQ(Error(), "Unable to set measure function on flexpanel node");
}

// A number picks a direct child by position, while a name searches the node itself and everything
// below it: deep is a grandchild of root and is still found. What is not found comes back as
// undefined, without a node.
TEST_F(FlexBuiltins, ChildrenByIndexNameAndHash) {
    YGNodeRef root = Named("root"), a = Named("a"), b = Named("b"), deep = Named("deep");
    Insert(root, a, 0);
    Insert(root, b, 1);
    Insert(b, deep, 0);
    EXPECT_EQ(NodeOf(Call("flexpanel_node_get_child", {NodeRef(root), Str("root")})), root) << "its own name";
    EXPECT_EQ(NodeOf(Call("flexpanel_node_get_child", {NodeRef(root), Str("deep")})), deep);
    EXPECT_EQ(NodeOf(Call("flexpanel_node_get_child", {NodeRef(root), Num(1)})), b);
    EXPECT_EQ(RValue_Kind(&Call("flexpanel_node_get_child", {NodeRef(root), Num(2)})), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(RValue_Kind(&Call("flexpanel_node_get_child", {NodeRef(root), Str("none")})), uint32_t(VALUE_UNDEFINED));
    // The hash of a name is its variable slot number, so a script that has looked the slot up once
    // can search without the string.
    const int32_t hash = Variable_FindOrAddSlot("deep");
    EXPECT_EQ(NodeOf(Call("flexpanel_node_get_child_hash", {NodeRef(root), Num(hash)})), deep);
    EXPECT_EQ(NodeOf(Call("flexpanel_node_get_child_hash", {NodeRef(root), Num(Variable_FindOrAddSlot("root"))})), root);
    EXPECT_EQ(NodeOf(Call("flexpanel_node_get_parent", {NodeRef(deep)})), b);
    EXPECT_EQ(RValue_Kind(&Call("flexpanel_node_get_parent", {NodeRef(root)})), uint32_t(VALUE_UNDEFINED));
    Call("flexpanel_node_set_name", {NodeRef(a), Str("renamed")});
    EXPECT_EQ(TextOf(&Call("flexpanel_node_get_name", {NodeRef(a)})), "renamed");
    // A rename must also change what the hash search compares, or the node would still be found
    // under its old slot.
    EXPECT_EQ(NodeOf(Call("flexpanel_node_get_child_hash", {NodeRef(root), Num(Variable_FindOrAddSlot("renamed"))})), a);
    // Data: a new empty struct on the first get, the same one afterwards.
    const RValue& d1 = Call("flexpanel_node_get_data", {NodeRef(a)});
    ASSERT_EQ(RValue_Kind(&d1), uint32_t(VALUE_OBJECT));
    EXPECT_EQ(Call("flexpanel_node_get_data", {NodeRef(a)}).pObj, d1.pObj);
}

// Sets a style through one builtin and reads it through its getter. The setters for sizes take
// value and unit; those for margin, padding and position take the edge first. The rows run in
// order on one node and build on each other, so their order matters.
TEST_F(FlexBuiltins, StyleSettersThroughTheGetters) {
    YGNodeRef n = Create();
    struct Case {
        const char* setter;
        std::vector<RValue> args;  // after the node
        const char* getter;
        int edge;
        YGUnit unit;
        float value;  // NaN: not compared
    };
    std::vector<Case> cases;
    cases.push_back({"flexpanel_node_style_set_width", {Num(50), Num(1)}, "flexpanel_node_style_get_width", -1, YGUnitPoint, 50});
    // Unit 0 means different things by property. It makes width auto, leaves the minimum and
    // maximum sizes and the position undefined, keeps the old flex basis, and is an invalid unit
    // for margin.
    cases.push_back({"flexpanel_node_style_set_width", {Num(50), Num(0)}, "flexpanel_node_style_get_width", -1, YGUnitAuto, NAN});
    cases.push_back({"flexpanel_node_style_set_height", {Num(25), Num(2)}, "flexpanel_node_style_get_height", -1, YGUnitPercent, 25});
    cases.push_back({"flexpanel_node_style_set_max_width", {Num(70), Num(1)}, "flexpanel_node_style_get_max_width", -1, YGUnitPoint, 70});
    cases.push_back({"flexpanel_node_style_set_max_width", {Num(70), Num(0)}, "flexpanel_node_style_get_max_width", -1, YGUnitUndefined, NAN});
    cases.push_back({"flexpanel_node_style_set_min_height", {Num(5), Num(2)}, "flexpanel_node_style_get_min_height", -1, YGUnitPercent, 5});
    // The row before set 5 percent, so an undefined unit clears the limit and does not leave it as
    // it was.
    cases.push_back({"flexpanel_node_style_set_min_height", {Num(5), Undefined()}, "flexpanel_node_style_get_min_height", -1, YGUnitUndefined, NAN});
    cases.push_back({"flexpanel_node_style_set_min_width", {Num(9), Num(1)}, "flexpanel_node_style_get_min_width", -1, YGUnitPoint, 9});
    // Decided: unit 0 makes the minimum width undefined, as for its sisters.
    cases.push_back({"flexpanel_node_style_set_min_width", {Num(9), Num(0)}, "flexpanel_node_style_get_min_width", -1, YGUnitUndefined, NAN});
    cases.push_back({"flexpanel_node_style_set_flex_basis", {Num(30), Num(1)}, "flexpanel_node_style_get_flex_basis", -1, YGUnitPoint, 30});
    // Expects the 30 points of the row above, not 80: unit 0 changes nothing here. This row fails
    // if it is moved in front of the other.
    cases.push_back({"flexpanel_node_style_set_flex_basis", {Num(80), Num(0)}, "flexpanel_node_style_get_flex_basis", -1, YGUnitPoint, 30});
    cases.push_back({"flexpanel_node_style_set_flex_basis", {Num(0), Num(3)}, "flexpanel_node_style_get_flex_basis", -1, YGUnitAuto, NAN});
    // Two arguments after the node are edge and value. With the unit left out, points are assumed,
    // so this sets the left margin to 4 points.
    cases.push_back({"flexpanel_node_style_set_margin", {Num(0), Num(4)}, "flexpanel_node_style_get_margin", 0, YGUnitPoint, 4});
    // For margin, auto is unit 3, and the value 0 passed with it has no meaning. Padding has no
    // auto, which is why unit 3 is an error for it further down.
    cases.push_back({"flexpanel_node_style_set_margin", {Num(1), Num(0), Num(3)}, "flexpanel_node_style_get_margin", 1, YGUnitAuto, NAN});
    cases.push_back({"flexpanel_node_style_set_padding", {Num(2), Num(10), Num(2)}, "flexpanel_node_style_get_padding", 2, YGUnitPercent, 10});
    cases.push_back({"flexpanel_node_style_set_position", {Num(3), Num(12), Num(1)}, "flexpanel_node_style_get_position", 3, YGUnitPoint, 12});
    cases.push_back({"flexpanel_node_style_set_position", {Num(3), Num(12), Num(0)}, "flexpanel_node_style_get_position", 3, YGUnitUndefined, NAN});
    for (Case& c : cases) {
        std::vector<RValue> args = {NodeRef(n)};
        for (RValue& a : c.args) args.push_back(a);
        Call(c.setter, args);
        EXPECT_EQ(Error(), "") << c.setter;
        const YGValue v = Value(c.getter, n, c.edge);
        EXPECT_EQ(v.unit, c.unit) << c.setter << " " << c.args.size();
        // Auto and undefined carry no usable number, so just the unit is compared for those rows.
        if (!std::isnan(c.value)) {
            EXPECT_FLOAT_EQ(v.value, c.value) << c.setter;
        }
    }
    // Errors change nothing.
    Call("flexpanel_node_style_set_padding", {NodeRef(n), Num(0), Num(5), Num(3)});
    EXPECT_EQ(Error(), "flexpanel_node_style_set_padding() - invalid unit parameter value");
    // Edges end at 8, so 9 is the first invalid one. The unit is left out here, which makes the
    // edge the sole thing wrong.
    Call("flexpanel_node_style_set_padding", {NodeRef(n), Num(9), Num(5)});
    EXPECT_EQ(Error(), "flexpanel_node_style_set_padding() - invalid edge parameter value");
    Call("flexpanel_node_style_set_margin", {NodeRef(n), Num(9), Num(5)});
    EXPECT_EQ(Error(), "flexpanel_node_style_set_margin() - invalid edge parameter value");
    Call("flexpanel_node_style_set_margin", {NodeRef(n), Num(0), Num(5), Num(0)});
    EXPECT_EQ(Error(), "flexpanel_node_style_set_margin() - invalid unit parameter value");
    // The earlier padding row touched edge 2, so edge 0 must still be undefined, and the left
    // margin must still be the 4 points set in the table. Either would differ if a refused call
    // had stored its 5.
    EXPECT_EQ(Value("flexpanel_node_style_get_padding", n, 0).unit, YGUnitUndefined);
    EXPECT_FLOAT_EQ(Value("flexpanel_node_style_get_margin", n, 0).value, 4);
    // Enumerations pass through unchecked; floats and NaN as reals.
    Call("flexpanel_node_style_set_justify_content", {NodeRef(n), Num(42)});
    EXPECT_EQ(Call("flexpanel_node_style_get_justify_content", {NodeRef(n)}).val, 42);
    // No aspect ratio was set on this node. Yoga's undefined is NaN, and the script gets it as a
    // plain real.
    EXPECT_TRUE(std::isnan(Call("flexpanel_node_style_get_aspect_ratio", {NodeRef(n)}).val));
    Call("flexpanel_node_style_set_flex_grow", {NodeRef(n), Num(2.5)});
    EXPECT_EQ(Call("flexpanel_node_style_get_flex_grow", {NodeRef(n)}).val, 2.5);
    Call("flexpanel_node_style_set_gap", {NodeRef(n), Num(1), Num(6)});
    EXPECT_EQ(Call("flexpanel_node_style_get_gap", {NodeRef(n), Num(1)}).val, 6);
    Call("flexpanel_node_style_set_border", {NodeRef(n), Num(8), Num(3)});
    EXPECT_EQ(Call("flexpanel_node_style_get_border", {NodeRef(n), Num(8)}).val, 3);
}

// Both boxes are placed absolutely with fixed offsets, so the expected numbers follow from the
// style and not from how flex shares out space. p sits at 100, 50 in outer, and c at 10, 20 in p.
TEST_F(FlexBuiltins, LayoutPositionsRelativeAndAbsolute) {
    YGNodeRef p = Create(), c = Create();
    YGNodeStyleSetWidth(p, 300);
    YGNodeStyleSetHeight(p, 200);
    YGNodeRef outer = Create();
    Insert(outer, p, 0);
    YGNodeStyleSetPositionType(p, YGPositionTypeAbsolute);
    YGNodeStyleSetPosition(p, YGEdgeLeft, 100);
    YGNodeStyleSetPosition(p, YGEdgeTop, 50);
    Insert(p, c, 0);
    YGNodeStyleSetPositionType(c, YGPositionTypeAbsolute);
    YGNodeStyleSetPosition(c, YGEdgeLeft, 10);
    YGNodeStyleSetPosition(c, YGEdgeTop, 20);
    YGNodeStyleSetWidth(c, 30);
    YGNodeStyleSetHeight(c, 40);
    Call("flexpanel_calculate_layout", {NodeRef(outer), Num(640), Num(480), Num(1)});
    ASSERT_EQ(Error(), "");
    // Without a second argument the position is relative to the parent; false asks for the
    // position from the top of the tree. That gives 100 + 10 = 110 for left and 50 + 20 = 70 for
    // top.
    const RValue& rel = Call("flexpanel_node_layout_get_position", {NodeRef(c)});
    EXPECT_EQ(NumOf(rel, "left"), 10);
    EXPECT_EQ(NumOf(rel, "top"), 20);
    EXPECT_EQ(NumOf(rel, "width"), 30);
    EXPECT_EQ(NumOf(rel, "height"), 40);
    const RValue& abs = Call("flexpanel_node_layout_get_position", {NodeRef(c), Bool(false)});
    EXPECT_EQ(NumOf(abs, "left"), 110);
    EXPECT_EQ(NumOf(abs, "top"), 70);
    // Only the presence of these members is tested, so that scripts can read them without a check.
    for (const char* k : {"bottom", "right", "hadOverflow", "direction", "paddingLeft", "paddingRight", "paddingTop",
                          "paddingBottom", "marginLeft", "marginRight", "marginTop", "marginBottom"})
        EXPECT_NE(Member(abs, k), nullptr) << k;
    Call("flexpanel_calculate_layout", {});
    EXPECT_EQ(Error(), "flexpanel_calculate_layout:: Insufficient arguments, requires at least a node to be passed in \n");
}

// Counts calls across layouts. It is a global because the measure function is a plain function
// pointer and cannot capture a test's variables; the test sets it to 0 before its first layout.
int g_measureCalls = 0;
// Stands in for a script's measure function: it returns a struct with width and height. The height
// is NaN on purpose, to show how an unusable result is handled.
RValue& MeasureWide(CInstance*, CInstance*, RValue& result, int32_t, RValue**) {
    ++g_measureCalls;
    RValue_NewStruct(&result);
    result.pObj->AddRealBySlot(Variable_FindOrAddSlot("width"), 120, 0);
    result.pObj->AddRealBySlot(Variable_FindOrAddSlot("height"), NAN, 0);
    return result;
}

// Yoga keeps the measured size of a clean node and does not ask again. The builtin therefore marks
// nodes with script measure functions before a layout, since a script's result may change without
// any style change. Passing false as the fifth argument turns that off.
TEST_F(FlexBuiltins, ScriptMeasureRunsAgainUnlessRefreshIsFalse) {
    YGNodeRef root = Create(), leaf = Create();
    YGNodeStyleSetFlexDirection(root, YGFlexDirectionRow);
    // With the default, stretch, the leaf would take the full height of 300 and hide the height
    // that was measured. At flex-start the layout shows the 0 that NaN became.
    YGNodeStyleSetAlignItems(root, YGAlignFlexStart);
    Insert(root, leaf, 0);
    RValue fn;
    RValue_NewMethod(&fn, MeasureWide, nullptr);
    Call("flexpanel_node_set_measure_function", {NodeRef(leaf), fn});
    ASSERT_EQ(Error(), "");
    g_measureCalls = 0;
    Call("flexpanel_calculate_layout", {NodeRef(root), Num(500), Num(300), Num(1)});
    EXPECT_GT(g_measureCalls, 0);
    EXPECT_FLOAT_EQ(YGNodeLayoutGetWidth(leaf), 120);
    EXPECT_FLOAT_EQ(YGNodeLayoutGetHeight(leaf), 0) << "a NaN result is taken as 0";
    const int after = g_measureCalls;
    // Same node, size and direction as before. With nothing marked Yoga could answer from its
    // cache, so a higher count shows that the leaf was marked.
    Call("flexpanel_calculate_layout", {NodeRef(root), Num(500), Num(300), Num(1)});
    EXPECT_GT(g_measureCalls, after);
    // Without the refresh the leaf is not marked: its measure stays clean.
    Call("flexpanel_node_style_set_flex_grow", {NodeRef(root), Num(0)});
    // A style change marks the node and its ancestors, not its children. The root's new flex grow
    // therefore leaves the leaf clean, which is the state the next layout has to start from.
    EXPECT_FALSE(YGNodeIsDirty(leaf));
    Call("flexpanel_calculate_layout", {NodeRef(root), Num(500), Num(300), Num(1), Bool(false)});
    EXPECT_FALSE(YGNodeIsDirty(leaf));
    EXPECT_FLOAT_EQ(YGNodeLayoutGetWidth(leaf), 120);
}

// A measure function that tries to change the tree it is measured in.
YGNodeRef g_victim = nullptr;
// Calls flexpanel_delete_node through its function pointer while the outer layout call is still
// running. g_victim must be set before the layout starts. The undefined result is no size; what
// the test looks at is the error the inner call leaves.
RValue& MeasureAndDelete(CInstance*, CInstance*, RValue& result, int32_t, RValue**) {
    RValue arg = Num(FlexPanel_GetNodeIndex(g_victim));
    int32_t index = -1;
    Function_Find("flexpanel_delete_node", &index);
    const char* name = nullptr;
    BuiltinScriptFn fn = nullptr;
    int32_t count = 0;
    Function_GetInfo(index, &name, &fn, &count);
    RValue r;
    RValue_InitUndefined(&r);
    fn(r, nullptr, nullptr, 1, &arg);
    RValue_InitUndefined(&result);
    return result;
}

// The node to delete is a sibling of the measured leaf, so it belongs to the tree Yoga is walking
// at that moment. Removing it there would change the child list under the walk, so the builtin
// refuses while a layout runs.
TEST_F(FlexBuiltins, NoTreeChangesDuringItsLayout) {
    YGNodeRef root = Create(), leaf = Create(), other = Create();
    Insert(root, leaf, 0);
    Insert(root, other, 1);
    g_victim = other;
    RValue fn;
    RValue_NewMethod(&fn, MeasureAndDelete, nullptr);
    Call("flexpanel_node_set_measure_function", {NodeRef(leaf), fn});
    Call("flexpanel_calculate_layout", {NodeRef(root), Num(100), Num(100)});
    // The error comes from the inner delete, although the call made here is the layout: it stays
    // readable after the outer call returns.
    EXPECT_EQ(Error(), "flexpanel_delete_node() - cannot change a flexpanel tree while it is being laid out");
    EXPECT_EQ(FlexPanel_GetNode(FlexPanel_GetNodeIndex(other)), other);
    EXPECT_EQ(YGNodeGetParent(other), root);
    // After the layout the same call works.
    Call("flexpanel_delete_node", {NodeRef(other)});
    EXPECT_EQ(Error(), "");
}

// Setting display on a node that a UI layer owns also reaches the room elements made from that
// layer. The element has to exist in the room first, so the layer is created before its element is
// looked up.
TEST_F(FlexBuiltins, DisplayShowsAndHidesAUiOwnersElements) {
    auto* layer = new UILayer();
    layer->node = FlexPanel_NewNode(layer);
    layer->kind = 1;
    uiLayers.push_back(layer);
    auto sprite = std::make_unique<UILayerSpriteGraphic>();
    sprite->spriteIndex = 0;
    layer->elements.push_back(std::move(sprite));
    ASSERT_TRUE(layer->CreateRoomLayer(1));
    // The element id is read through the layer, because the local pointer is empty after the move.
    CLayerElementBase* e = CLayerManager::GetElementFromID(&room, layer->elements[0]->elementId);
    ASSERT_NE(e, nullptr);
    struct Step {
        int value;
        // Display 1 hides and any other value in the table shows. The step before 7 hides the
        // element, so 7 must actively bring it back; the getter still returns the 7 unchanged.
        int visible;
    } steps[] = {{1, 0}, {0, 1}, {1, 0}, {7, 1}};
    for (const Step& s : steps) {
        Call("flexpanel_node_style_set_display", {NodeRef(layer->node), Num(s.value)});
        EXPECT_EQ(int(e->visible), s.visible) << s.value;
        EXPECT_EQ(Call("flexpanel_node_style_get_display", {NodeRef(layer->node)}).val, s.value);
    }
}

// The scale takes no node, so it holds beyond a single tree. It is set to 0 first, a valid value
// that turns Yoga's rounding off. A refused value must then leave 0 in place, which could not be
// told from a reset to the default if the scale were still 1.
TEST_F(FlexBuiltins, RoundingScale) {
    EXPECT_EQ(Call("flexpanel_get_rounding_scale").val, 1);
    Call("flexpanel_set_rounding_scale", {Num(0)});
    EXPECT_EQ(Error(), "");
    EXPECT_EQ(Call("flexpanel_get_rounding_scale").val, 0);
    for (double bad : {-1.0, kInf, kNaN}) {
        Call("flexpanel_set_rounding_scale", {Num(bad)});
        EXPECT_EQ(Error(), "rounding scale factor must be a finite non-negative number") << bad;
        EXPECT_EQ(Call("flexpanel_get_rounding_scale").val, 0) << bad;
    }
    // Puts the starting value back, which the first check of this test expects if it runs again
    // and which other layouts round with.
    Call("flexpanel_set_rounding_scale", {Num(1)});
}

// Asking for a position before any layout has run makes the builtin lay out the layer's tree
// first. The size it uses depends on the layer's kind: the visible GUI rectangle for kind 1, the
// room for kind 2.
TEST_F(FlexBuiltins, NeverLaidOutUiNodesAreLaidOutWithTheirLayersRectangle) {
    struct Case {
        int32_t kind;
        float width, height;
    };
    // The GUI rectangle and the room's (no views): both differ from each other.
    float g[4];
    // The four numbers are left, top, right and bottom, so width and height are the differences
    // used in the cases below.
    GUI_GetVisibleRect(g);
    for (const Case c : {Case{1, g[2] - g[0], g[3] - g[1]}, Case{2, 320, 240}}) {
        auto* layer = new UILayer();
        layer->node = FlexPanel_NewNode(layer);
        layer->kind = c.kind;
        uiLayers.push_back(layer);
        // The count has just grown by one, so each of the two layers gets its own number.
        layer->CreateRoomLayer(int32_t(uiLayers.size()));
        YGNodeStyleSetWidthPercent(layer->node, 100);
        YGNodeStyleSetHeightPercent(layer->node, 100);
        YGNodeRef child = Create();
        YGNodeStyleSetWidthPercent(child, 50);
        YGNodeStyleSetHeightPercent(child, 50);
        YGNodeInsertChild(layer->node, child, 0);  // no builtin: nothing laid out yet
        // Yoga's layout width is NaN until a layout has run. This makes sure that the numbers
        // below come from the position call and not from an earlier layout.
        ASSERT_TRUE(std::isnan(YGNodeLayoutGetWidth(child)));
        const RValue& pos = Call("flexpanel_node_layout_get_position", {NodeRef(child)});
        // The root fills the rectangle and the child takes half of it: 160 by 120 in the 320 by
        // 240 room. The expected value is rounded because Yoga rounds to whole units at scale 1.
        EXPECT_FLOAT_EQ(float(NumOf(pos, "width")), std::round(c.width / 2)) << c.kind;
        EXPECT_FLOAT_EQ(float(NumOf(pos, "height")), std::round(c.height / 2)) << c.kind;
    }
}

// Panel data with elements is first just a tree with owners. Inserting it into a layer that has a
// room layer makes the room objects: the sprite element, the instance with its variables, and an
// owner for the panel that had none. It also lays the tree out, so the sprite lands in its final
// place.
TEST_F(FlexBuiltins, InsertingAUiSubtreeIntoALayerMakesItsRoomElements) {
    auto* layer = new UILayer();
    layer->node = FlexPanel_NewNode(layer);
    layer->kind = 2;
    uiLayers.push_back(layer);
    YGNodeStyleSetWidth(layer->node, 320);
    YGNodeStyleSetHeight(layer->node, 240);
    auto base = std::make_unique<UILayerSpriteGraphic>();
    base->spriteIndex = 0;
    base->elementOrder = 50;
    layer->elements.push_back(std::move(base));
    ASSERT_TRUE(layer->CreateRoomLayer(1));
    // Gives the layer a finished layout before the insert, as it would have in a running room.
    UILayer_Relayout(layer);
    // Its order of 90 is above the 50 of the layer's own sprite. After the insert it must be below
    // 50, so the order given in the struct is not taken over as it stands.
    RValue item = Make({{"type", Str("Sprite")}, {"spriteIndex", Num(1)}, {"elementOrder", Num(90)}});
    RValue inst = Make({{"type", Str("Instance")}, {"instanceObjectIndex", Num(0)}, {"instanceVariables", Make({{"hp", Num(5)}})}});
    RValue inner = Make({{"layerElements", Array({Copy(item), Copy(inst)})}, {"width", Num(32)}, {"height", Num(16)}});
    // The panel itself has no layerElements; they belong to its child. The panel is absolute at
    // 40, 30 and the child starts at its corner, so the sprite is expected at exactly that point.
    RValue panel = Make({{"left", Num(40)}, {"top", Num(30)}, {"positionType", Str("absolute")}, {"nodes", Array({Copy(inner)})}});
    YGNodeRef sub = Create(Copy(panel));
    ASSERT_EQ(Error(), "");
    Insert(layer->node, sub, 0);
    ASSERT_EQ(Error(), "");
    auto* owner = dynamic_cast<UILayerContainer*>(FlexPanel_GetOwner(YGNodeGetChild(sub, 0)));
    ASSERT_NE(owner, nullptr);
    // The elements keep the order of the layerElements array: the sprite is 0 and the instance is
    // 1. The casts below depend on it.
    ASSERT_EQ(owner->elements.size(), 2u);
    // The instance made for the struct element has its variables.
    CInstance* made = Instance_FindById(static_cast<UILayerInstance*>(owner->elements[1].get())->instanceId);
    ASSERT_NE(made, nullptr);
    const RValue* hp = made->FindVariableBySlot(Variable_FindOrAddSlot("hp"));
    ASSERT_NE(hp, nullptr);
    EXPECT_EQ(hp->val, 5);
    EXPECT_LT(owner->elements[0]->elementOrder, 50) << "below the layer's own elements";
    EXPECT_NE(dynamic_cast<UILayerContainer*>(FlexPanel_GetOwner(sub)), nullptr) << "the panel without elements got one";
    const int32_t id = owner->elements[0]->elementId;
    // An id of -1 means that no room element exists yet. It is checked before the lookup so that a
    // missing element is not mistaken for one in the wrong layer.
    ASSERT_NE(id, -1) << "created in the room layer";
    CLayer* where = nullptr;
    auto* e = static_cast<CLayerSpriteElement*>(CLayerManager::GetElementFromID(&room, id, &where));
    ASSERT_NE(e, nullptr);
    // The lookup also reports the layer that holds the element. It has to be the one made for this
    // UI layer and not another layer of the room.
    EXPECT_EQ(where, layer->GetRoomLayer());
    EXPECT_FLOAT_EQ(e->x, 40) << "placed where the layout put the panel";
    EXPECT_FLOAT_EQ(e->y, 30);
}

}  // namespace
