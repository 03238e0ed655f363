// The debug-view builtins: where controls go, references and arrays of
// them, buttons' hidden callback variables, drop-down entries, slider
// ranges, deleting, finding and choosing views, sections and controls, the
// font queue and the gamepad answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/Code/Error.h"
#include "runner/Code/Array.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Debug/DebugRefs.h"
#include "runner/Debug/DebugViews.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Debug.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/IO/LoadSave.h"
#include "runner/Option/Options.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/ObjectTestSupport.h"
#include "runner/Variable/VariableAccess.h"
#include "runner/Variable/VariableNames.h"
#include "support/Values.h"
#include "tests/runner/IO/FileAreaFixture.h"
#include "tests/support/BuiltinCalls.h"

namespace debug_views_test {
namespace {

// The fixture for the builtins themselves, with no window and no frames. Tests call a builtin by
// name, cast the pointer it returns and inspect the view, section and control lists behind
// g_DebugViews. Each test begins with an empty function table filled by Builtins_RegisterGraphic
// and with cleared overlay flags, and TearDown frees the views.
class DebugViewsTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        Function_FreeTable();
        Builtins_RegisterGraphic();
        savedFlags_ = g_DebugOverlayFlags[0];
        g_DebugOverlayFlags[0] = 0;
        saved_ = g_ErrorsSuppressed;
        g_ErrorsSuppressed = 1;
        GlobalObject_Create(16);
    }
    void TearDown() override {
        // The call helper lets go of its values first, while the views and the function table are
        // still there.
        calls_.Clear();
        DebugViews_FreeAll();
        g_DebugOverlayFlags[0] = savedFlags_;
        g_ErrorsSuppressed = saved_;
        g_ErrorNotedWhileSuppressed = 0;
        g_GlobalObject = nullptr;
        Function_FreeTable();
        ObjectTest::TearDown();
    }
    const RValue& Call(const char* name, std::vector<RValue> args = {}) {
        // Emptied before each call, so an empty Error() means that this call raised nothing.
        g_LastErrorMessage[0] = 0;
        return calls_.Call(name, std::move(args));
    }
    template <class T = DBGControl>
    T* Made(const char* name, std::vector<RValue> args) {
        const RValue& r = Call(name, std::move(args));
        // An unchecked cast: T has to fit the named builtin. Null stands both for a result of
        // another kind and for an empty pointer.
        return RValue_Kind(&r) == VALUE_PTR ? static_cast<T*>(r.ptr) : nullptr;
    }
    // A dbgref to a member of a fresh struct.
    int32_t NewRef(const char* member) {
        QXObjectBase* s = NewStruct();
        return DbgRef_Create(member, s, Variable_FindOrAddSlot(member), INT32_MIN);
    }
    static RValue R(int32_t id) { return Ref(kRefTypeDbgRef, id); }
    static RValue Refs(std::vector<int32_t> ids) {
        RValue v{};
        std::vector<RValue> items;
        for (int32_t id : ids) items.push_back(R(id));
        RValue_NewArrayLiteral(&v, nullptr, 0);
        for (size_t i = 0; i < items.size(); ++i) Variable_SetArrayElement(&v, &items[i], nullptr, int32_t(i));
        return v;
    }
    static RValue Texts(std::vector<const char*> texts) {
        RValue v{};
        RValue_NewArrayLiteral(&v, nullptr, 0);
        for (size_t i = 0; i < texts.size(); ++i) {
            RValue s = Str(texts[i]);
            Variable_SetArrayElement(&v, &s, nullptr, int32_t(i));
            // The local string is released once the array element is set, so the caller has only
            // the array to deal with.
            RValue_FreeIfCounted(&s);
        }
        return v;
    }
    static std::string Error() { return g_LastErrorMessage; }

    BuiltinCalls calls_;
    uint32_t savedFlags_ = 0;
    int saved_ = 0;
};

TEST_F(DebugViewsTest, FirstControlMakesTheDefaultsAndArraysMakeOnePerReference) {
    const int32_t a = NewRef("alpha"), b = NewRef("beta");
    auto* last = Made<DBGCheckBox>("dbg_checkbox", {Refs({a, b}), Str("flags")});
    ASSERT_NE(last, nullptr);
    // One control is made per reference and the last one is returned; the one for a is found at
    // the front of the section's list.
    EXPECT_EQ(last->ref, DbgRef_Get(b));
    // The label is given once for the whole array.
    EXPECT_EQ(last->label, "flags");
    DBGView* view = g_DebugViews.current;
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->label, "Default");
    // Size 500 by 400 and x = -1 are what a view gets when no dbg_view call gave it a place.
    EXPECT_EQ(view->width, 500);
    EXPECT_EQ(view->height, 400);
    EXPECT_EQ(view->x, -1);
    ASSERT_NE(view->current, nullptr);
    EXPECT_EQ(view->current->label, "Default");
    EXPECT_TRUE(view->current->startsOpen);
    EXPECT_EQ(view->current->first->ref, DbgRef_Get(a));
    EXPECT_EQ(view->current->last, last);
    EXPECT_EQ(g_DebugOverlayFlags[0] & 0x40000100u, 0x40000100u);
    // Without a label the reference's name shows.
    auto* watch = Made("dbg_watch", {R(a)});
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(watch->label, "alpha");
    // Ids grow in the order in which controls are made.
    EXPECT_GT(watch->id, last->id);
    // An id outside the table makes nothing: an empty pointer.
    const RValue& none = Call("dbg_watch", {R(DbgRef_Count() + 5)});
    // The result is still of pointer kind, only empty. A refused button callback, by contrast,
    // returns undefined.
    EXPECT_EQ(RValue_Kind(&none), uint32_t(VALUE_PTR));
    EXPECT_EQ(none.ptr, nullptr);
}

TEST_F(DebugViewsTest, ButtonsBindTheirOwnHiddenVariables) {
    const int32_t sprite = NewRef("spr"), frame = NewRef("frame");
    // The number 0 is accepted as a callback because it names a row of the function table, as does
    // the 1 below.
    auto* b1 = Made<DBGButton>("dbg_button", {Str("go"), Num(0)});
    auto* b2 = Made<DBGSpriteButton>("dbg_sprite_button", {Num(1), R(sprite), R(frame)});
    ASSERT_NE(b1, nullptr);
    ASSERT_NE(b2, nullptr);
    EXPECT_EQ(b1->width, 150);
    EXPECT_EQ(b1->height, 25);
    // Only the prefix is compared, since the rest of the name varies from button to button.
    EXPECT_EQ(b1->ref->name.rfind("@@DbgRef", 0), 0u);
    // If the names were equal, both buttons would share one variable and the second callback would
    // replace the first. The reads below confirm that 0 and 1 are kept apart.
    EXPECT_NE(b1->ref->name, b2->functionRef->name);
    RValue f1{}, f2{};
    ASSERT_TRUE(DbgRef_Read(b1->ref, &f1));
    ASSERT_TRUE(DbgRef_Read(b2->functionRef, &f2));
    EXPECT_EQ(f1.val, 0);
    EXPECT_EQ(f2.val, 1);
    EXPECT_EQ(b2->background, 0xFF000000u);
    EXPECT_EQ(b2->tint, 0xFFFFFFFFu);
    // A string callback makes nothing and says nothing; a number that names
    // no function raises.
    EXPECT_EQ(RValue_Kind(&Call("dbg_button", {Str("x"), Str("not a function")})), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(Error(), "");
    EXPECT_EQ(RValue_Kind(&Call("dbg_button", {Str("x"), Num(99999999)})), uint32_t(VALUE_UNDEFINED));
    // Arguments are counted from 0 and the callback's place differs: second for dbg_button, first
    // for dbg_sprite_button.
    EXPECT_EQ(Error(), "argument 1 needs to be function");
    Call("dbg_sprite_button", {Num(99999999), R(sprite), R(frame)});
    EXPECT_EQ(Error(), "argument 0 needs to be function");
}

TEST_F(DebugViewsTest, DropDownEntries) {
    // A number after the colon sets the value, and an entry without one continues from the entry
    // before: A:5,B,C:10,D gives 5, 6, 10, 11. A number too large for 64 bits stops at INT64_MAX,
    // and the next entry stays there too and does not wrap to a negative value.
    const struct {
        const char* spec;
        std::vector<std::string> labels;
        std::vector<int64_t> values;
    } specs[] = {
        {"Low,Mid:5,High", {"Low", "Mid", "High"}, {0, 5, 6}},
        {"A:5,B,C:10,D", {"A", "B", "C", "D"}, {5, 6, 10, 11}},
        {"Big:99999999999999999999,Next", {"Big", "Next"}, {INT64_MAX, INT64_MAX}},
    };
    const int32_t r = NewRef("level");
    for (const auto& c : specs) {
        auto* d = Made<DBGDropDown>("dbg_drop_down", {R(r), Str(c.spec), Str("Level")});
        ASSERT_NE(d, nullptr) << c.spec;
        EXPECT_TRUE(d->integerValues);
        EXPECT_EQ(d->labels, c.labels) << c.spec;
        EXPECT_EQ(d->integers, c.values) << c.spec;
        EXPECT_EQ(d->label, "Level");
    }
    RValue values{};
    const double v[2] = {10, 20};
    Array_CreateFromReals(&values, 2, v);
    // With a value array the labels come as a separate array, and the control's own label moves to
    // the fourth argument.
    auto* d = Made<DBGDropDown>("dbg_drop_down", {R(r), values, Texts({"a", "b"}), Str("Pick")});
    ASSERT_NE(d, nullptr);
    // False means that the entries are in values; for text specs they are in integers.
    EXPECT_FALSE(d->integerValues);
    EXPECT_EQ(d->labels, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(d->values.size(), 2u);
    EXPECT_EQ(d->values[1].val, 20);
    EXPECT_EQ(d->label, "Pick");
    // A text spec already carries its labels, so a second set is refused and no control is made.
    EXPECT_EQ(Made("dbg_drop_down", {R(r), Str("a,b"), Texts({"x", "y"})}), nullptr);
    EXPECT_EQ(Error(), "dbg_drop_down :: when value array is not provided, label array is not supported.");
}

TEST_F(DebugViewsTest, SliderRangesAndTextInputTypes) {
    const int32_t r = NewRef("speed");
    auto* s = Made<DBGSliderInt>("dbg_slider_int", {R(r)});
    ASSERT_NE(s, nullptr);
    // Written as a real because the limits are compared as doubles.
    EXPECT_EQ(s->minimum, -2147483648.0) << "without limits: the 32-bit range";
    EXPECT_EQ(s->maximum, 2147483647);
    auto* plain = Made<DBGSlider>("dbg_slider", {R(r)});
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->minimum, -1.7976931348623157e308) << "zero and negatives lie inside";
    // A step that was not given is kept as -1.
    EXPECT_EQ(s->step, -1);
    auto* f = Made<DBGSlider>("dbg_slider", {R(r), Num(0), Num(1), Undefined(), Num(0.25)});
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->step, 0.25);
    EXPECT_EQ(f->label, "speed") << "an undefined label is absent";
    // Limits of an integer slider are cut towards zero, so -3.9 becomes -3 and not -4, and 1e20 is
    // held at the largest 32-bit value.
    auto* neg = Made<DBGSliderInt>("dbg_slider_int", {R(r), Num(-3.9), Num(1e20)});
    EXPECT_EQ(neg->minimum, -3);
    EXPECT_EQ(neg->maximum, 2147483647);
    // i and d select integers, r and g reals. The unknown letter x ends up with the same type as
    // s, so a wrong letter raises nothing.
    for (auto [type, expected] : std::vector<std::pair<const char*, int>>{{"i", 2}, {"d", 2}, {"r", 3}, {"g", 3},
                                                                          {"s", 1}, {"x", 1}}) {
        auto* t = Made<DBGTextInput>("dbg_text_input", {R(r), Str("v"), Str(type)});
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->valueType, expected) << type;
    }
    auto* sep = Made<DBGTextSeparator>("dbg_text_separator", {Str("--"), Num(1)});
    ASSERT_NE(sep, nullptr);
    // The argument 1 is stored as the alignment 0.5.
    EXPECT_EQ(sep->alignment, 0.5f);
    // The text went into the label, so the separator is bound to no variable.
    EXPECT_EQ(sep->ref, nullptr);
    EXPECT_EQ(sep->label, "--");
    // dbg_text takes a reference as well as plain text, and then keeps it in ref.
    auto* bound = Made<DBGText>("dbg_text", {R(r)});
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->ref, DbgRef_Get(r));
}

TEST_F(DebugViewsTest, DeleteExistsAndChoose) {
    auto* view = Made<DBGView>("dbg_view", {Str("Tools"), Bool(true)});
    auto* s1 = Made<DBGSection>("dbg_section", {Str("One")});
    auto* s2 = Made<DBGSection>("dbg_section", {Str("Two")});
    auto* s3 = Made<DBGSection>("dbg_section", {Str("Three"), Bool(false)});
    ASSERT_TRUE(view && s1 && s2 && s3);
    EXPECT_FALSE(s3->startsOpen);
    // Wraps a raw pointer the way a script would hold it. The pointer is only passed on, never
    // followed here, so deleted ones can be handed in on purpose.
    auto truth = [&](const char* name, void* p) {
        RValue v{};
        v.ptr = p;
        v.kind = VALUE_PTR;
        return RValue_AsReal(&Call(name, {v})) != 0;
    };
    // s3 was made last, so this moves the choice back to the middle section and gives the first
    // deletion a neighbour on both sides.
    EXPECT_TRUE(truth("dbg_set_section", s2));
    EXPECT_EQ(view->current, s2);
    // Deleting the current section moves to the next, or the previous when last.
    EXPECT_TRUE(truth("dbg_section_delete", s2));
    // The list is s1, s2, s3: removing s2 moves on to s3, and removing s3, which has nothing after
    // it, goes back to s1.
    EXPECT_EQ(view->current, s3);
    EXPECT_TRUE(truth("dbg_section_delete", s3));
    EXPECT_EQ(view->current, s1);
    // s3 is already deleted, so the builtin has to look for the address in its lists and must not
    // read through it.
    EXPECT_FALSE(truth("dbg_section_exists", s3));
    // A deleted pointer changes neither the current view nor the section.
    auto* other = Made<DBGView>("dbg_view", {Str("Other"), Bool(true)});
    // A new view becomes the current one at once, which sets up the two section checks that
    // follow.
    EXPECT_EQ(g_DebugViews.current, other);
    EXPECT_FALSE(truth("dbg_set_section", s2));
    EXPECT_EQ(g_DebugViews.current, other);
    EXPECT_TRUE(truth("dbg_set_section", s1));
    // Choosing a section brings its view along: s1 belongs to "Tools", so "Other" is no longer
    // current.
    EXPECT_EQ(g_DebugViews.current, view);
    // Controls: true, then false.
    const int32_t r = NewRef("hp");
    DBGControl* c = Made("dbg_watch", {R(r)});
    EXPECT_TRUE(truth("dbg_control_exists", c));
    EXPECT_TRUE(truth("dbg_control_delete", c));
    // The second deletion finds nothing and answers false, so a script may delete twice.
    EXPECT_FALSE(truth("dbg_control_delete", c));
    EXPECT_FALSE(truth("dbg_control_exists", c));
    // Views: the current one moves to the next, or the previous when last.
    EXPECT_TRUE(truth("dbg_set_view", view));
    EXPECT_TRUE(truth("dbg_view_delete", view));
    // "Tools" came before "Other", so deleting it moves on to the next view; deleting "Other" then
    // leaves no view at all.
    EXPECT_EQ(g_DebugViews.current, other);
    EXPECT_TRUE(truth("dbg_view_delete", other));
    EXPECT_EQ(g_DebugViews.current, nullptr);
    EXPECT_FALSE(truth("dbg_view_exists", view));
    EXPECT_FALSE(RValue_AsReal(&Call("dbg_view_exists", {Num(3)})) != 0) << "not a pointer";
}

TEST_F(DebugViewsTest, FamilyRowsRunFromRefCreateToGamepadInput) {
    int32_t first = -1, last = -1, view = -1;
    ASSERT_TRUE(Function_Find("ref_create", &first));
    ASSERT_TRUE(Function_Find("dbg_view", &view));
    ASSERT_TRUE(Function_Find("dbg_get_gamepad_input", &last));
    EXPECT_EQ(view, first + 1);
    // Both ends count: rows first to first + 26 make 27. The builtins have to be registered one
    // after another in this order, and a row added between them shifts the last number.
    EXPECT_EQ(last, first + 26) << "27 rows";
}

}  // namespace
}  // namespace debug_views_test


namespace debug_views_test {
namespace {

// A second fixture for the test that needs real files: its base provides the file areas, and its
// TearDown also empties the font queue, which freeing the views is not relied on to do.
class DebugFontTest : public file_area_test::FileAreaTest {
protected:
    void SetUp() override {
        FileAreaTest::SetUp();
        Function_FreeTable();
        Builtins_RegisterGraphic();
    }
    void TearDown() override {
        calls_.Clear();
        DebugOverlay_FreeFontQueue();
        DebugViews_FreeAll();
        Function_FreeTable();
        FileAreaTest::TearDown();
    }
    BuiltinCalls calls_;
};

TEST_F(DebugFontTest, FontGlyphsQueueFromTheSaveAreaThenTheBundle) {
    const uint8_t bytes[] = {1, 2, 3, 4};
    // Put in the save area under a bare name, the same name the builtin is then given.
    ASSERT_TRUE(LoadSave_WriteSaveFile("glyphs.ttf", bytes, 4));
    calls_.Call("dbg_add_font_glyphs", {Str("glyphs.ttf"), Num(12), Num(3)});
    EXPECT_EQ(DebugOverlay_QueuedFontCount(), 1);
    // The count stays at 1, so the missing file neither adds an entry nor removes the one already
    // queued.
    calls_.Call("dbg_add_font_glyphs", {Str("missing.ttf")});
    EXPECT_EQ(DebugOverlay_QueuedFontCount(), 1) << "a missing file does nothing";
    // The gamepad the overlay listens to: -1 off, the index, -3 any.
    const bool nav = g_DebugOverlayGamepadNavigation;
    const int32_t index = g_DebugOverlayGamepadIndex;
    const struct {
        bool nav;
        int32_t index;
        double expected;
    } cases[] = {{false, 2, -1}, {true, 2, 2}, {true, -1, -3}};
    for (const auto& c : cases) {
        g_DebugOverlayGamepadNavigation = c.nav;
        g_DebugOverlayGamepadIndex = c.index;
        EXPECT_EQ(RValue_AsReal(&calls_.Call("dbg_get_gamepad_input", {})), c.expected);
    }
    // Reached even when a case fails, because EXPECT_EQ carries on where ASSERT_EQ would leave the
    // test.
    g_DebugOverlayGamepadNavigation = nav;
    g_DebugOverlayGamepadIndex = index;
}

}  // namespace
}  // namespace debug_views_test
