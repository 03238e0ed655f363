// The struct form of flex-panel nodes: keys into styles through the layout
// library's getters, and back; the script measure callback.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Flex/FlexPanel.h"
#include "runner/Function/ArraySupport.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableNames.h"
#include "support/Values.h"

namespace {


// Values made through Make and ToStruct are kept in held_ and released in TearDown, so a test may
// read members and nested items until its end without freeing anything itself.
class FlexStructTest : public testing::Test {
protected:
    void SetUp() override { FlexPanel_Reset(); }
    void TearDown() override {
        for (RValue& v : held_) RValue_FreeIfCounted(&v);
        held_.clear();
        FlexPanel_Reset();
    }
    // A struct built from (key, value) pairs; the test owns it.
    RValue Make(std::vector<std::pair<const char*, RValue>> members) {
        RValue s = Struct();
        for (auto& [key, value] : members) {
            s.pObj->AddBySlot(Variable_FindOrAddSlot(key), &value, 0);
            // The struct has taken its own hold on the value by now, so the caller's reference is
            // dropped here. Strings and arrays written inline in a test therefore need no further
            // release.
            RValue_FreeIfCounted(&value);
        }
        held_.push_back(s);
        return s;
    }
    // The array is not put into held_: the tests pass it straight to Make, which releases it after
    // storing it. Struct items inside it were made by Make and are held there.
    RValue Array(std::vector<RValue> items) {
        RValue a;
        RValue_InitUndefined(&a);
        // Turns the undefined value into an array and gives back its storage, so the items can be
        // stored by index.
        RefCountedArray* arr = array_support::NewResultArray(a);
        for (size_t i = 0; i < items.size(); ++i) array_support::Store(arr, int64_t(i), &items[i]);
        return a;
    }
    RValue ToStruct(YGNodeRef n) {
        RValue out;
        FlexPanel_NodeToStruct(n, &out);
        held_.push_back(out);
        return out;
    }
    // Gives null both for a key that is absent and for one that is present but unset, so a null
    // check means "not written". A key never seen before gets a slot from the lookup, but no
    // member.
    static const RValue* Member(const RValue& s, const char* key) {
        const RValue* v = s.pObj->FindVariableBySlot(Variable_FindOrAddSlot(key));
        return v != nullptr && !RValue_IsUnset(v) ? v : nullptr;
    }
    static std::string TextOf(const RValue* v) {
        return v != nullptr && RValue_Kind(v) == VALUE_STRING && v->pRefString != nullptr ? v->pRefString->text : "<none>";
    }
    // A struct without a member table counts as having 0 members.
    static int MemberCount(const RValue& s) { return s.pObj->members != nullptr ? s.pObj->members->count : 0; }
    std::vector<RValue> held_;
};

void ExpectValue(YGValue got, YGUnit unit, float value, const char* what) {
    EXPECT_EQ(got.unit, unit) << what;
    // NaN never compares equal, even to itself, so values whose number is undefined, such as auto,
    // need their own check.
    if (std::isnan(value)) {
        EXPECT_TRUE(std::isnan(got.value)) << what;
    } else {
        EXPECT_FLOAT_EQ(got.value, value) << what;
    }
}

TEST_F(FlexStructTest, KeysSetStylesByTheirValueForms) {
    YGNodeRef n = FlexPanel_NewNode(nullptr);
    RValue s = Make({{"width", Str("50%")},
                     {"height", Str("auto")},
                     {"margin", Str("12px")},
                     {"minWidth", Str("auto")},
                     {"maxHeight", Num(80)},
                     {"flexBasis", Str("25.5%")},
                     {"paddingStart", Str("nothing")},
                     {"marginInline", Num(5)},
                     {"flexDirection", Str("row-reverse")},
                     {"alignItems", Str("space-evenly")},
                     {"justifyContent", Str("Center")},  // names are case-sensitive: ignored
                     {"flexGrow", Str("2")},
                     {"rowGap", Num(4)},
                     {"borderWidth", Num(3)},
                     {"position", Str("absolute")},
                     {"name", Str("panel")}});
    // True although "Center" and "nothing" are not usable values: the result reports unknown keys,
    // not values that were ignored or read as 0.
    EXPECT_TRUE(FlexPanel_ApplyStruct(n, &s));
    ExpectValue(YGNodeStyleGetWidth(n), YGUnitPercent, 50, "width");
    ExpectValue(YGNodeStyleGetHeight(n), YGUnitAuto, NAN, "height");
    ExpectValue(YGNodeStyleGetMargin(n, YGEdgeAll), YGUnitPoint, 12, "margin");
    // A minimum width does not take auto. The text holds no number either, so it ends as 0 points,
    // just like "nothing" for paddingStart.
    ExpectValue(YGNodeStyleGetMinWidth(n), YGUnitPoint, 0, "minWidth auto");
    ExpectValue(YGNodeStyleGetMaxHeight(n), YGUnitPoint, 80, "maxHeight");
    ExpectValue(YGNodeStyleGetFlexBasis(n), YGUnitPercent, 25.5f, "basis");
    ExpectValue(YGNodeStyleGetPadding(n, YGEdgeStart), YGUnitPoint, 0, "no number: 0 points");
    // marginInline goes to the left and right edges separately. The 12 points from "margin" sit on
    // the edge for all sides and are not overwritten, which is why both can be read back.
    ExpectValue(YGNodeStyleGetMargin(n, YGEdgeLeft), YGUnitPoint, 5, "inline left");
    ExpectValue(YGNodeStyleGetMargin(n, YGEdgeRight), YGUnitPoint, 5, "inline right");
    EXPECT_EQ(YGNodeStyleGetFlexDirection(n), YGFlexDirectionRowReverse);
    EXPECT_EQ(YGNodeStyleGetAlignItems(n), YGAlignSpaceEvenly);
    // The value the node started with, since "Center" did not match.
    EXPECT_EQ(YGNodeStyleGetJustifyContent(n), YGJustifyFlexStart);
    // Number keys also accept text: "2" is read as 2.
    EXPECT_FLOAT_EQ(YGNodeStyleGetFlexGrow(n), 2);
    EXPECT_FLOAT_EQ(YGNodeStyleGetGap(n, YGGutterRow), 4);
    EXPECT_FLOAT_EQ(YGNodeStyleGetBorder(n, YGEdgeAll), 3);
    EXPECT_EQ(YGNodeStyleGetPositionType(n), YGPositionTypeAbsolute);
    const FlexPanelNodeContext* c = FlexPanel_Context(n);
    EXPECT_STREQ(c->name, "panel");
    // The name key fills both search fields: the text, and the variable slot of that text, which
    // FlexPanel_FindNode can use when it is given no name.
    EXPECT_EQ(c->nameSlot, uint32_t(Variable_FindOrAddSlot("panel")));
}

TEST_F(FlexStructTest, WrittenBackUnderTheirMainKeysWithoutDefaults) {
    YGNodeRef fresh = FlexPanel_NewNode(nullptr);
    EXPECT_EQ(MemberCount(ToStruct(fresh)), 0) << "defaults are not written";

    YGNodeRef n = FlexPanel_NewNode(nullptr);
    // Several keys here are second spellings or cover two edges. The checks below show which key
    // each style comes back under.
    RValue s = Make({{"rowGap", Num(4)},
                     {"marginInline", Num(5)},
                     {"width", Str("50%")},
                     {"height", Str("auto")},
                     {"paddingTop", Str("12.5%")},
                     {"flexShrink", Num(1)},
                     {"alignSelf", Str("initial")},
                     {"borderWidth", Num(2)}});
    ASSERT_TRUE(FlexPanel_ApplyStruct(n, &s));
    // Set through the layout library, because the "position" key is read as a position type and
    // cannot set an offset.
    YGNodeStyleSetPosition(n, YGEdgeAll, 10);
    RValue out = ToStruct(n);
    ASSERT_NE(Member(out, "gapRow"), nullptr);
    EXPECT_DOUBLE_EQ(Member(out, "gapRow")->val, 4);
    EXPECT_EQ(Member(out, "rowGap"), nullptr);
    EXPECT_EQ(Member(out, "marginInline"), nullptr);
    ASSERT_NE(Member(out, "marginLeft"), nullptr);
    // One marginInline of 5 comes back as two members, marginLeft and marginRight.
    EXPECT_DOUBLE_EQ(Member(out, "marginLeft")->val, 5);
    EXPECT_DOUBLE_EQ(Member(out, "marginRight")->val, 5);
    // A whole percentage is written without decimals, while 12.5 below gets two.
    EXPECT_EQ(TextOf(Member(out, "width")), "50%");
    EXPECT_EQ(TextOf(Member(out, "paddingTop")), "12.50%") << "the engine's real-to-text form";
    EXPECT_EQ(Member(out, "height"), nullptr) << "auto is not written";
    // "initial" and "stretch" set the same alignment, so the original word cannot be recovered;
    // writing takes the first name in the table that has the value.
    EXPECT_EQ(TextOf(Member(out, "alignSelf")), "stretch") << "the first row with the value";
    EXPECT_DOUBLE_EQ(Member(out, "border")->val, 2);
    EXPECT_EQ(Member(out, "borderWidth"), nullptr);
    // Written because 1 differs from the default of 0. flexGrow was not set and stays out.
    EXPECT_DOUBLE_EQ(Member(out, "flexShrink")->val, 1);
    EXPECT_EQ(Member(out, "flexGrow"), nullptr);
    EXPECT_EQ(Member(out, "alignItems"), nullptr);
    EXPECT_EQ(Member(out, "nodes"), nullptr);
    // Edge 8's position is written under "position", which reads back as a
    // position type name: a number changes nothing.
    ASSERT_NE(Member(out, "position"), nullptr);
    EXPECT_DOUBLE_EQ(Member(out, "position")->val, 10);
    EXPECT_EQ(Member(out, "positionType"), nullptr);
    YGNodeRef again = FlexPanel_NewNode(nullptr);
    // The written struct is applied to a second node, to see which styles survive the way out and
    // back.
    ASSERT_TRUE(FlexPanel_ApplyStruct(again, &out));
    EXPECT_EQ(YGNodeStyleGetPositionType(again), YGPositionTypeRelative);
    ExpectValue(YGNodeStyleGetPosition(again, YGEdgeAll), YGUnitUndefined, NAN, "position not round-tripped");
    ExpectValue(YGNodeStyleGetWidth(again), YGUnitPercent, 50, "width round-tripped");
}

TEST_F(FlexStructTest, UnknownKeysAndBadValues) {
    YGNodeRef n = FlexPanel_NewNode(nullptr);
    Errors errors;
    // One unknown key, one good one, and two known keys with values of the wrong kind. A failure
    // in one must not stop the rest.
    RValue s = Make({{"bogusKey", Num(1)}, {"width", Num(30)}, {"data", Num(3)}, {"nodes", Num(2)}});
    EXPECT_FALSE(FlexPanel_ApplyStruct(n, &s));
    EXPECT_STREQ(FlexPanel_LastMessage(), "unknown flexpanel style key bogusKey");
    ExpectValue(YGNodeStyleGetWidth(n), YGUnitPoint, 30, "other keys applied");
    // Two errors are raised in total, the one about "nodes" last. The unknown key is also told by
    // the false result and FlexPanel_LastMessage.
    ASSERT_EQ(errors.Count(), 2);
    const std::string last = errors.Last();
    EXPECT_NE(last.find("'nodes' property in flexpanel data must be an array"), std::string::npos) << last;
    // A plain number is refused as data, so the field stays null.
    EXPECT_EQ(FlexPanel_Context(n)->data, nullptr);
    // Not a struct, or an empty one: true and nothing happens.
    RValue number = Num(4), empty = Make({});
    EXPECT_TRUE(FlexPanel_ApplyStruct(n, &number));
    EXPECT_TRUE(FlexPanel_ApplyStruct(n, &empty));
}

TEST_F(FlexStructTest, NodesReplaceTheChildrenAndOldHandlesStayValid) {
    YGNodeRef n = FlexPanel_NewNode(nullptr);
    YGNodeRef old1 = FlexPanel_NewNode(nullptr), old2 = FlexPanel_NewNode(nullptr);
    ASSERT_TRUE(YGNodeInsertChild(n, old1, 0));
    ASSERT_TRUE(YGNodeInsertChild(n, old2, 1));
    // Taken before the children are replaced, so the registry can be asked for the old node by id
    // afterwards.
    const int32_t id1 = FlexPanel_GetNodeIndex(old1);
    RValue a = Make({{"name", Str("a")}, {"flexGrow", Num(1)}});
    // "nope" lies two levels below n. The false result has to travel up through both levels of
    // "nodes", while the nodes themselves are still built.
    RValue inner = Make({{"name", Str("deep")}, {"nope", Num(0)}});
    RValue b = Make({{"nodes", Array({inner})}});
    RValue s = Make({{"nodes", Array({a, Num(7), b})}});
    EXPECT_FALSE(FlexPanel_ApplyStruct(n, &s)) << "an unknown key deep in the subtree";
    EXPECT_EQ(YGNodeGetParent(old1), nullptr);
    EXPECT_EQ(YGNodeGetParent(old2), nullptr);
    EXPECT_EQ(FlexPanel_GetNode(id1), old1) << "detached, still registered";
    ASSERT_EQ(YGNodeGetChildCount(n), 3u);
    // Array position decides child position: 0 is a, 1 comes from the number 7, and 2 is b. The
    // two old children are gone from the list.
    EXPECT_STREQ(FlexPanel_Context(YGNodeGetChild(n, 0))->name, "a");
    EXPECT_EQ(YGNodeGetChildCount(YGNodeGetChild(n, 1)), 0u) << "a non-struct item: a default node";
    YGNodeRef deep = FlexPanel_FindNode(n, "deep", 0);
    ASSERT_NE(deep, nullptr);
    // deep is the child of b, and b is the child of n, so two steps up end at n.
    EXPECT_EQ(YGNodeGetParent(YGNodeGetParent(deep)), n);

    // Back to a struct: "nodes" in child order, recursively.
    RValue out = ToStruct(n);
    const RValue* nodes = Member(out, "nodes");
    ASSERT_NE(nodes, nullptr);
    ASSERT_EQ(RValue_Kind(nodes), uint32_t(VALUE_ARRAY));
    ASSERT_EQ(nodes->pRefArray->length, 3);
    EXPECT_EQ(TextOf(Member(nodes->pRefArray->items[0], "name")), "a");
    EXPECT_DOUBLE_EQ(Member(nodes->pRefArray->items[0], "flexGrow")->val, 1);
    // Item 2 is b, whose own "nodes" array was written by the recursion.
    const RValue* sub = Member(nodes->pRefArray->items[2], "nodes");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(TextOf(Member(sub->pRefArray->items[0], "name")), "deep");

    RValue byIndex;
    // No node has this index. The value is uninitialised before the call, so the undefined must be
    // written by the call itself.
    FlexPanel_NodeToStructByIndex(9999, &byIndex);
    EXPECT_EQ(RValue_Kind(&byIndex), uint32_t(VALUE_UNDEFINED));
}

// The measure callback is a plain function and cannot capture anything, so its arguments and the
// width slot pass through globals. The list holds the latest call only.
std::vector<double> g_measureArgs;
int32_t g_slotWidth = -1;

// Returns a struct with a width of 120 and no height, whatever it is asked, so a test can tell
// which dimension was taken from the script and which from the request.
RValue& MeasureReturnsWidth(CInstance*, CInstance*, RValue& result, int32_t argc, RValue** args) {
    g_measureArgs.clear();
    for (int32_t k = 0; k < argc; ++k) g_measureArgs.push_back(args[k]->val);
    RValue_NewStruct(&result);
    result.pObj->AddRealBySlot(g_slotWidth, 120, 0);
    return result;
}

TEST_F(FlexStructTest, ScriptMeasureTakesTheStructsWidth) {
    // Has to be set before the first measurement, since the callback stores its width under this
    // slot.
    g_slotWidth = Variable_FindOrAddSlot("width");
    YGNodeRef root = FlexPanel_NewNode(nullptr);
    YGNodeRef leaf = FlexPanel_NewNode(nullptr);
    ASSERT_TRUE(YGNodeInsertChild(root, leaf, 0));
    EXPECT_FALSE(FlexPanel_HasScriptMeasure(leaf));
    RValue* slot = FlexPanel_MeasureSlot(FlexPanel_GetNodeIndex(leaf));
    ASSERT_NE(slot, nullptr);
    RValue_NewMethod(slot, MeasureReturnsWidth, nullptr);
    // The method was built directly in the slot, so the slot is both source and destination here.
    FlexPanel_CopyValueRef(slot, slot);
    EXPECT_TRUE(FlexPanel_HasScriptMeasure(leaf));

    // Modes reach the script as the layout library's numbers: exactly is 1 and at most is 2,
    // giving 50, 1, 30, 2. The returned 120 wins even though the width was asked for exactly.
    const YGSize s = FlexPanel_ScriptMeasure(leaf, 50, YGMeasureModeExactly, 30, YGMeasureModeAtMost);
    EXPECT_FLOAT_EQ(s.width, 120);
    EXPECT_FLOAT_EQ(s.height, 30) << "the height as asked";
    EXPECT_EQ(g_measureArgs, (std::vector<double>{50, 1, 30, 2}));

    // Through a layout: a 200 x 100 row measures the leaf unbounded first.
    ASSERT_TRUE(YGNodeSetMeasureFunc(leaf, FlexPanel_ScriptMeasure));
    YGNodeStyleSetFlexDirection(root, YGFlexDirectionRow);
    YGNodeStyleSetHeight(leaf, 10);
    YGNodeCalculateLayout(root, 200, 100, YGDirectionLTR);
    // The script's 120 fits into the 200 available, so the leaf is neither shrunk nor, without
    // flexGrow, stretched along the row.
    EXPECT_FLOAT_EQ(YGNodeLayoutGetWidth(leaf), 120);

    YGNodeMarkDirty(root);
    YGNodeCalculateLayout(root, 200, 100, YGDirectionLTR);
    // The leaf is clean at this point, so its dirty state below comes from
    // FlexPanel_DirtyScriptMeasured, which is given the root and finds the leaf beneath it.
    EXPECT_FALSE(YGNodeIsDirty(leaf));
    FlexPanel_DirtyScriptMeasured(root);
    EXPECT_TRUE(YGNodeIsDirty(leaf));
    g_measureArgs.clear();
}

}  // namespace
