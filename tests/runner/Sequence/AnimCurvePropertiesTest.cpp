// Script properties of animation curves, channels and points: the list
// protocol of "channels" and "points" (append at count, errors past it and
// on reads out of range), and the stamps and cached lists the setters keep
// current so that evaluation sees a script's edit.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Code/Error.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/GC/GCTestSupport.h"
#include "runner/Sequence/AnimCurve.h"
#include "runner/Sequence/KeyframeStore.h"
#include "runner/Sequence/SequenceBase.h"
#include "runner/Variable/VariableAccess.h"
#include "tests/support/Values.h"

namespace {

// Reads and writes curve, channel and point properties through the variable functions, then
// compares the result with the C++ fields behind them. The fixture builds a small linear curve,
// turns objects into script values and captures the error a refused call raises. Values that may
// own a reference are collected in held and given back in TearDown. INT32_MIN as the index stands
// for access without an index, since 0 is a real one.
constexpr int32_t kWholeCurveList = INT32_MIN;

class AnimCurveProperties : public GCTest {
protected:
    void SetUp() override {
        Struct_ForgetSharedPrototypes();
        GCTest::SetUp();
    }
    void TearDown() override {
        // The held references go first, while the objects and strings they name still exist; the
        // curve list and the base fixture are torn down after them.
        for (RValue& v : held) RValue_FreeIfCounted(&v);
        held.clear();
        CAnimCurveManager::Clear();
        SequenceEvalStack_Reset();
        GCTest::TearDown();
    }
    // The result shares the one reference kept in held, so a caller must not free it; it stays
    // usable until TearDown.
    RValue Get(QXObjectBase* o, const char* name, int32_t index = kWholeCurveList) {
        RValue out = kUndefined;
        Variable_GetOnObject(o, Variable_FindSlot(name), index, &out, false, false);
        held.push_back(out);
        return out;
    }
    void Set(QXObjectBase* o, const char* name, const RValue& v, int32_t index = kWholeCurveList) {
        Variable_SetOnObject(o, Variable_FindSlot(name), index, &v);
    }
    // Runs the call and returns the message it raised, or an empty string. The error count
    // decides, and the message buffer is cleared first, so text left by an earlier error cannot
    // pass for a new one.
    template <class F>
    std::string Raised(F call) {
        const int before = g_ErrorRaiseCount;
        g_LastErrorMessage[0] = '\0';
        call();
        return g_ErrorRaiseCount > before ? g_LastErrorMessage : "";
    }
    RValue Array(const std::vector<QXObjectBase*>& objects) {
        RValue a = kUndefined;
        ObjectArray_ToValue(&a, objects.data(), int32_t(objects.size()));
        held.push_back(a);
        return a;
    }
    RValue Text(const char* text) {
        held.push_back(Str(text));
        return held.back();
    }
    // Unlike the result of Array, this value is not added to held; loose objects are registered
    // with AddGlobalObject by the tests that make them.
    static RValue Obj(QXObjectBase* o) {
        RValue v;
        RValue_FromObject(&v, o);
        return v;
    }
    // Writes the fields directly, before a channel has seen the point, so no change mark is
    // needed.
    static CCurvePoint* Point(float x, float y) {
        auto* p = new CCurvePoint();
        p->posx = x;
        p->value = y;
        return p;
    }
    // A listed curve with one linear channel from (0, 0) to (1, 10).
    CAnimCurve* Curve() {
        CAnimCurve* curve = CAnimCurveManager::NewCurve();
        auto* ch = new CAnimCurveChannel();
        ch->type = eAnimCurve_Linear;
        ch->AddPoint(Point(0, 0));
        ch->AddPoint(Point(1, 10));
        curve->AddChannel(ch);
        return curve;
    }
    std::vector<RValue> held;
};

TEST_F(AnimCurveProperties, ScalarsAndNames) {
    CAnimCurve* curve = Curve();
    CAnimCurveChannel* ch = curve->channels[0];
    Set(curve, "name", Text("wave"));
    Set(ch, "name", Text("x"));
    EXPECT_STREQ(curve->name, "wave");
    const RValue name = Get(ch, "name");
    ASSERT_EQ(RValue_Kind(&name), uint32_t(VALUE_STRING));
    EXPECT_STREQ(RValue_StringText(&name), "x");
    // Out-of-range types and iterations are stored as given; type 7 is linear.
    Set(ch, "type", Num(7));
    Set(ch, "iterations", Num(-3));
    EXPECT_EQ(Get(ch, "type").val, 7.0);
    EXPECT_EQ(ch->iterations, -3);
    EXPECT_FLOAT_EQ(ch->Evaluate(0.25f), 2.5f);
    // The evaluation above has already filled the channel's list from the old value 10. With the
    // new value, 0.25 * 20 gives 5; a stale list would still give 2.5.
    Set(ch->points[1], "value", Num(20));
    EXPECT_EQ(Get(ch->points[1], "value").val, 20.0);
    EXPECT_FLOAT_EQ(ch->Evaluate(0.25f), 5.0f);  // the point's stamp reached the cache

    const char* kNotArray = "trying to index a property which is not an array";
    // Index 0 is refused as well: a scalar does not act as a list of one.
    EXPECT_EQ(Raised([&] { Get(ch, "type", 0); }), kNotArray);
    EXPECT_EQ(Raised([&] { Set(ch->points[0], "posx", Num(9), 0); }), kNotArray);
    EXPECT_EQ(Raised([&] { Set(curve, "name", Text("other"), 1); }), kNotArray);
    EXPECT_EQ(ch->points[0]->posx, 0.0f);
    EXPECT_STREQ(curve->name, "wave");
}

TEST_F(AnimCurveProperties, ListsAppendAtCountAndRefuseBeyond) {
    CAnimCurve* curve = Curve();
    CAnimCurveChannel* ch = curve->channels[0];
    EXPECT_EQ(Raised([&] { Get(ch, "points", 5); }), "Trying to access entry 5 in an array with 2 elements");
    EXPECT_EQ(Get(ch, "points", 1).pObj, ch->points[1]);

    auto* second = new CAnimCurveChannel();
    AddGlobalObject(second);
    Set(curve, "channels", Obj(second), 1);  // at count: appends
    ASSERT_EQ(curve->channels.size(), 2u);
    EXPECT_EQ(curve->channels[1], second);
    // With two entries, index 2 would append; 3 would leave a gap.
    EXPECT_EQ(Raised([&] { Set(curve, "channels", Obj(second), 3); }),
              "Array index 3 passed to channels property is invalid\nYou can only overwrite an existing entry or add "
              "a new one just following the existing entries");
    EXPECT_EQ(Raised([&] { Set(curve, "channels", Num(1), 0); }),
              "Parameter passed to channels property is not an animation curve channel");
    // Entry 0 is valid in both arrays, so the counts checked below would show a list replaced only
    // up to the bad entry.
    EXPECT_EQ(Raised([&] { Set(curve, "channels", Array({second, ch->points[0]})); }),
              "Entry 1 in array passed to channels property is not an animation curve channel");
    EXPECT_EQ(Raised([&] { Set(ch, "points", Array({ch->points[0], second})); }),
              "Entry 1 in array passed to points property is not a point");
    EXPECT_EQ(Raised([&] { Set(ch, "points", Obj(second), 0); }), "Parameter passed to points property is not a point");
    EXPECT_EQ(curve->channels.size(), 2u);
    EXPECT_EQ(ch->points.size(), 2u);
    const RValue all = Get(curve, "channels");
    ASSERT_EQ(RValue_Kind(&all), uint32_t(VALUE_ARRAY));
    EXPECT_EQ(all.pRefArray->length, 2);
    EXPECT_EQ(all.pRefArray->items[1].pObj, second);
}

TEST_F(AnimCurveProperties, PointListSettersKeepStampsAndCache) {
    CAnimCurve* curve = Curve();
    CAnimCurveChannel* ch = curve->channels[0];
    // Evaluating fills the cache, which gives the setters below something to keep or to empty.
    ch->Evaluate(0.5f);
    ASSERT_FALSE(ch->cache.empty());

    // Replacing one point keeps the cache and the channel's own stamp.
    const int32_t stamp = ch->changeStamp;
    CCurvePoint* replacement = Point(0, 4);
    AddGlobalObject(replacement);
    Set(ch, "points", Obj(replacement), 0);
    EXPECT_EQ(ch->points[0], replacement);
    EXPECT_EQ(ch->changeStamp, stamp);
    EXPECT_FALSE(ch->cache.empty());

    // The whole list: order kept as given, cache emptied, new stamp.
    CCurvePoint* a = Point(1, 1);
    CCurvePoint* b = Point(0, 0);
    AddGlobalObject(a);
    AddGlobalObject(b);
    // The x values run 1, then 0, so a setter that sorted would swap the two.
    Set(ch, "points", Array({a, b}));
    EXPECT_EQ(ch->points, (std::vector<CCurvePoint*>{a, b}));
    EXPECT_TRUE(ch->cache.empty());
    EXPECT_GT(ch->changeStamp, stamp);
    Set(ch, "points", Array({}));
    EXPECT_TRUE(ch->points.empty());
    EXPECT_TRUE(ch->cache.empty());

    // A point's edit shows through the channel and the curve.
    Set(ch, "points", Array({a, b}));
    const int32_t before = curve->changeStamp;
    Set(a, "value", Num(3));
    EXPECT_TRUE(curve->HasChangedSince(before));
    // The curve's own setters take a stamp past its channels'.
    Set(curve, "name", Text("n"));
    // The edit of a took a stamp of its own, so the name setter must lift the curve's stamp at
    // least that far.
    EXPECT_GE(curve->changeStamp, a->changeStamp);
}

}  // namespace
