// The DebugView window over headless UI frames: views as windows, the
// column switching, controls driven with the mouse and the keyboard writing
// through their references, Copy and Paste through the clipboard, and
// buttons calling their functions on the next update.
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <json-c/json.h>

#include <cstdlib>
#include <memory>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "platform/win32/OsInfo.h"
#include "platform/win32/Window.h"
#include "runner/Code/Array.h"
#include "runner/Code/Error.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Debug/DebugRefs.h"
#include "runner/Debug/DebugViewWindow.h"
#include "runner/Debug/DebugViews.h"
#include "runner/Debug/DebugWindow.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Debug.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Option/Options.h"
#include "runner/Run/AsyncEvents.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/ObjectTestSupport.h"
#include "runner/Variable/VariableAccess.h"
#include "runner/Variable/VariableNames.h"
#include "support/ImGuiFrame.h"
#include "support/Values.h"
#include "tests/support/BuiltinCalls.h"

namespace debug_view_draw_test {
namespace {

// Call counts, index 0 for FirstFunction and 1 for SecondFunction. They are file-level because the
// callbacks have a fixed signature with no room for the fixture; SetUp zeroes them.
int s_calls[2] = {0, 0};
RValue& FirstFunction(CInstance*, CInstance*, RValue& r, int32_t, RValue**) {
    ++s_calls[0];
    return r;
}
RValue& SecondFunction(CInstance*, CInstance*, RValue& r, int32_t, RValue**) {
    ++s_calls[1];
    return r;
}

// The fixture that plays the overlay. Made calls a builtin to create controls, RunFrame draws them
// in a headless ImGui frame, Click and Type feed input across frames, and Truth, Real and Value
// read the variables back. The rectangle a control stores in shownAt while drawing is what Click
// aims at, so a control must be drawn before it is clicked.
class DebugViewDrawTest : public ObjectTest {
protected:
    void SetUp() override {
        // The last argument 0 keeps a driver that the environment already names; offscreen is only
        // the default.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ObjectTest::SetUp();
        // Emptied before registering, so the table holds just what this SetUp puts in and no rows
        // from an earlier test.
        Function_FreeTable();
        Builtins_RegisterGraphic();
        saved_[0] = g_DebugOverlayFlags[0];
        saved_[1] = g_DebugOverlayFlags[1];
        // With both words at zero, any overlay bit a test finds set was set during that test.
        g_DebugOverlayFlags[0] = g_DebugOverlayFlags[1] = 0;
        suppressed_ = g_ErrorsSuppressed;
        g_ErrorsSuppressed = 1;
        GlobalObject_Create(16);
        s_calls[0] = s_calls[1] = 0;
        window_.reset(DebugWindow_NewDebugView());
    }
    void TearDown() override {
        // The window goes before the views it draws, and the queue is drained before the views,
        // the global object and the function table go, so a button call still waiting runs while
        // these exist.
        window_.reset();
        calls_.Clear();
        HandleAsyncHTTP();  // nothing queued stays for the next test
        DebugViews_FreeAll();
        Sprite_ResetTable();
        g_DebugOverlayFlags[0] = saved_[0];
        g_DebugOverlayFlags[1] = saved_[1];
        g_ErrorsSuppressed = suppressed_;
        g_ErrorNotedWhileSuppressed = 0;
        g_GlobalObject = nullptr;
        Function_FreeTable();
        ObjectTest::TearDown();
    }

    template <class T = DBGControl>
    T* Made(const char* name, std::vector<RValue> args) {
        // The cast is not checked at run time, so T has to be the type that the named builtin
        // creates. Any result that is not a pointer becomes null, which the tests assert against.
        const RValue& r = calls_.Call(name, std::move(args));
        return RValue_Kind(&r) == VALUE_PTR ? static_cast<T*>(r.ptr) : nullptr;
    }
    // A reference to a member of a fresh struct, holding value.
    int32_t NewRef(const char* member, RValue value) {
        QXObjectBase* s = NewStruct();
        // The member text is passed as the reference's name too, and a control made without a
        // label shows that name.
        const int32_t id = DbgRef_Create(member, s, Variable_FindOrAddSlot(member), INT32_MIN);
        // The starting value goes in through the reference, so a write that fails is reported here
        // and not later as a puzzling control result.
        EXPECT_TRUE(DbgRef_Write(DbgRef_Get(id), &value));
        RValue_FreeIfCounted(&value);
        return id;
    }
    static RValue R(int32_t id) { return Ref(kRefTypeDbgRef, id); }
    static RValue Refs(std::vector<int32_t> ids) {
        RValue v{};
        // Starts as an empty array and grows by one element per turn, in the order of ids, which
        // is the order in which the controls are made.
        RValue_NewArrayLiteral(&v, nullptr, 0);
        for (size_t i = 0; i < ids.size(); ++i) {
            RValue item = R(ids[i]);
            Variable_SetArrayElement(&v, &item, nullptr, int32_t(i));
        }
        return v;
    }
    // The referenced value (undefined when it does not read).
    struct Value {
        // The member initializers run before this body, so v is already undefined and ok false
        // when the read starts, and the destructor has a valid value to free even if the read
        // fails.
        explicit Value(int32_t id) { ok = DbgRef_Read(DbgRef_Get(id), &v); }
        // Frees the value, so text taken from v is good only while this object lives.
        ~Value() { RValue_FreeIfCounted(&v); }
        RValue v{{0.0}, 0, VALUE_UNDEFINED};
        bool ok = false;
    };
    static bool Truth(int32_t id) {
        Value v(id);
        // A reference that cannot be read counts as false.
        return v.ok && RValue_ToBool(&v.v);
    }
    static double Real(int32_t id) {
        Value v(id);
        // -12345 marks a failed read; no test stores that number.
        return v.ok ? RValue_ToReal(&v.v) : -12345;
    }

    // One overlay frame of the window (the overlay's end step).
    void RunFrame() {
        frame_.Frame();
        // The visibility is loaded before visible is looked at and synced back after rendering, so
        // flag bits set by a builtin between frames take effect in the next frame, and a change
        // made while drawing is carried over at its end.
        window_->LoadVisibility();
        if (window_->visible) {
            window_->PreDraw();
            window_->Draw();
            window_->PostDraw();
        }
        frame_.Render();
        window_->SyncVisibility();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) RunFrame();
    }
    // A left click at fraction fx across the control's widget.
    void Click(const DBGControl* c, float fx = 0.5f) {
        ImGuiIO& io = ImGui::GetIO();
        // shownAt holds left, top, right and bottom from the last drawn frame. A widget from 100
        // to 300 with fx 0.5 is clicked at x = 200, and y is halfway between top and bottom.
        io.MousePos = ImVec2(c->shownAt[0] + (c->shownAt[2] - c->shownAt[0]) * fx, (c->shownAt[1] + c->shownAt[3]) / 2);
        // Moving, pressing and releasing each get a frame of their own. ImGui compares input from
        // frame to frame, so a press and release set between two frames would never be seen.
        RunFrame();
        io.MouseDown[0] = true;
        RunFrame();
        io.MouseDown[0] = false;
        RunFrame();
    }
    // The text goes to whichever field has the focus, so Click the input first. Each character
    // gets its own frame.
    void Type(const char* text) {
        for (const char* p = text; *p != 0; ++p) {
            ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(*p));
            RunFrame();
        }
    }

    ImGuiFrame frame_;
    std::unique_ptr<VNDebugWindowBase> window_;
    BuiltinCalls calls_;
    uint32_t saved_[2] = {};
    int suppressed_ = 0;
};

TEST_F(DebugViewDrawTest, TheFirstControlShowsTheWindowAndEveryViewIsAWindowOfItsOwn) {
    const int32_t a = NewRef("a", Bool(true)), b = NewRef("b", Bool(false)), c = NewRef("c", Bool(false));
    auto* third = Made<DBGCheckBox>("dbg_checkbox", {Refs({a, b, c})});
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->ref, DbgRef_Get(c)) << "the third is returned";
    // Both bits must be on, hence the comparison with the whole mask; SetUp cleared the flags, so
    // making the control set them.
    EXPECT_EQ(g_DebugOverlayFlags[0] & 0x40000100u, 0x40000100u);
    auto* tools = Made<DBGView>("dbg_view", {Str("Tools"), Bool(true), Num(600), Num(40), Num(300), Num(200)});
    // dbg_view made "Tools" the current view, so the watch lands there and not in "Default".
    Made("dbg_watch", {R(a)});
    // ImGui copies Active to WasActive when the next frame starts, so one frame would leave
    // WasActive false even for a window that was drawn.
    Frames(2);
    ASSERT_NE(g_DebugViews.first, nullptr);
    char title[256];
    // ImGui leaves the text from "##" on out of the visible title but keeps it in the window's
    // identity. Two views with the same label therefore stay separate windows.
    std::snprintf(title, sizeof title, "Default##%p", static_cast<void*>(g_DebugViews.first));
    ImGuiWindow* shown = ImGui::FindWindowByName(title);
    ASSERT_NE(shown, nullptr) << "the view's window, made unique by its address";
    EXPECT_TRUE(shown->WasActive);
    std::snprintf(title, sizeof title, "Tools##%p", static_cast<void*>(tools));
    ImGuiWindow* placed = ImGui::FindWindowByName(title);
    ASSERT_NE(placed, nullptr);
    // The view's last four arguments are x, y, width and height.
    EXPECT_EQ(placed->Pos.x, 600);
    EXPECT_EQ(placed->Pos.y, 40);
    EXPECT_EQ(placed->Size.x, 300);
    EXPECT_EQ(ImGui::FindWindowByName("DebugView"), nullptr) << "no window of its own";
    // Clicking the second box writes only its variable.
    DBGControl* second = g_DebugViews.first->first->first->next;
    Click(second);
    // The boxes began as true, false, false; after the click only b has changed.
    EXPECT_TRUE(Truth(b));
    EXPECT_TRUE(Truth(a));
    EXPECT_FALSE(Truth(c));
    // Closing the view hides its window; the overlay window stays.
    tools->visible = false;
    // Two frames again: the first no longer draws the view, and the second carries that over to
    // WasActive.
    Frames(2);
    // title still holds the "Tools" window's name from above.
    EXPECT_FALSE(ImGui::FindWindowByName(title)->WasActive);
    EXPECT_EQ(g_DebugOverlayFlags[0] & 0x100u, 0x100u);
}

TEST_F(DebugViewDrawTest, RowsSwitchBetweenTwoColumnsAndTheFullWidth) {
    const int32_t r = NewRef("on", Bool(false));
    // Two-column controls (check box, watch) and full-width ones (button, text) are mixed, so the
    // layout has to switch in both directions within one section.
    auto* box = Made("dbg_checkbox", {R(r)});
    auto* button = Made("dbg_button", {Str("Go"), Num(0)});
    auto* text = Made("dbg_text", {Str("plain")});
    auto* watch = Made("dbg_watch", {R(r)});
    ASSERT_TRUE(box && button && text && watch);
    Frames(2);
    // Two-column rows put the widget in the right half, full-width rows start
    // at the left.
    const float viewLeft = box->shownAt[0] < button->shownAt[0] ? box->shownAt[0] : button->shownAt[0];
    EXPECT_GT(box->shownAt[0], button->shownAt[0] + 150) << "check box widget in the right column";
    EXPECT_GT(watch->shownAt[0], text->shownAt[0] + 150);
    EXPECT_EQ(button->shownAt[0], viewLeft);
    EXPECT_EQ(text->shownAt[0], button->shownAt[0]);
    // Switching the layout must still start a new row, so each later control lies lower than the
    // one before it.
    EXPECT_GT(button->shownAt[1], box->shownAt[1]);
    EXPECT_GT(watch->shownAt[1], text->shownAt[1]);
}

TEST_F(DebugViewDrawTest, DropDownShowsTheFirstEntryOfTheValueElseTheFirst) {
    const int32_t r = NewRef("level", Num(7));
    auto* d = Made<DBGDropDown>("dbg_drop_down", {R(r), Str("a,b:10,c")});
    ASSERT_NE(d, nullptr);
    // An entry without a number takes the previous value plus one, and the first starts at 0: a is
    // 0, b is set to 10, c follows with 11.
    EXPECT_EQ(d->integers, (std::vector<int64_t>{0, 10, 11}));
    const struct {
        double value;
        int32_t shown;
    } cases[] = {{7, 0}, {0, 0}, {10, 1}, {11, 2}, {10.000001, 0}};
    for (const auto& c : cases) {
        const RValue v = Num(c.value);
        EXPECT_EQ(DebugViews_DropDownShown(d, &v), c.shown) << c.value;
    }
    // Value lists compare with the math epsilon.
    RValue values{};
    const double items[2] = {0.5, 1.0};
    Array_CreateFromReals(&values, 2, items);
    auto* list = Made<DBGDropDown>("dbg_drop_down", {R(r), values});
    ASSERT_NE(list, nullptr);
    // Close enough to 1.0 to pick entry 1, while the integer list above rejected the same distance
    // from 10.
    const RValue near = Num(1.000001);
    EXPECT_EQ(DebugViews_DropDownShown(list, &near), 1);
    // The variable holds 7, which neither list contains. Both show their first entry, and this
    // must not store that entry's value.
    Frames(2);
    EXPECT_EQ(Real(r), 7) << "drawing writes nothing";
}

TEST_F(DebugViewDrawTest, ChoosingADropDownEntryWritesItsValueAsAReal) {
    const int32_t r = NewRef("level", Num(7));
    auto* d = Made<DBGDropDown>("dbg_drop_down", {R(r), Str("a,b:10,c")});
    ASSERT_NE(d, nullptr);
    Frames(2);
    Click(d);  // opens the list
    Frames(2);  // placed and sized
    ImGuiWindow* popup = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && (w->Flags & ImGuiWindowFlags_Popup) != 0) popup = w;
    ASSERT_NE(popup, nullptr) << "the entries' list is open";
    // The third entry's row.
    const float row = ImGui::GetTextLineHeightWithSpacing();
    const float x = popup->Pos.x + popup->Size.x / 2;
    // Two whole rows plus half of the third, below the padding: with rows 20 pixels high that is
    // 50 pixels down, the middle of the third entry.
    const float y = popup->Pos.y + popup->WindowPadding.y + row * 2.5f;
    // If the list were shorter than three rows, the click would miss it and close it without
    // choosing anything.
    ASSERT_LT(y, popup->Pos.y + popup->Size.y) << "three rows shown";
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    RunFrame();
    io.MouseDown[0] = true;
    RunFrame();
    io.MouseDown[0] = false;
    RunFrame();
    Value v(r);
    // The entries are kept as int64, but the variable receives a real.
    EXPECT_EQ(RValue_Kind(&v.v), uint32_t(VALUE_NUMBER));
    EXPECT_EQ(RValue_ToReal(&v.v), 11);
}

TEST_F(DebugViewDrawTest, SpriteFramesWrapAndTakeTheCropSizeOrTheControlsWidth) {
    // Both frames are 8 by 4 images placed 2 right and 3 down inside a 12 by 8 sprite. They are
    // static, so the pointers stored in the sprite stay good until the table is reset.
    static const TPageEntry frames[2] = {{0, 0, 8, 4, 2, 3, 8, 4, 12, 8, 0}, {8, 0, 8, 4, 2, 3, 8, 4, 12, 8, 0}};
    CSprite record;
    record.width = 12;
    record.height = 8;
    record.frameCount = 2;
    Sprite_Insert(0, record, "spr_two")->pageEntries = new const TPageEntry*[2]{&frames[0], &frames[1]};
    const struct {
        double frame;
        double width;
        float shownWidth, shownHeight;  // crop offset plus the image
    } cases[] = {
        {5, -1, 2 + 8, 3 + 4},
        {-1, -1, 2 + 8, 3 + 4},
        {0, 16, 2 + 16, 3 + 8},
    };
    for (const auto& c : cases) {
        const int32_t sprite = NewRef("spr", Num(0)), frame = NewRef("frame", Num(c.frame));
        auto* s = Made<DBGSprite>("dbg_sprite", {R(sprite), R(frame), Str("s"), Num(c.width)});
        ASSERT_NE(s, nullptr);
        Frames(2);
        EXPECT_FLOAT_EQ(s->shownAt[2] - s->shownAt[0], c.shownWidth) << c.frame << " " << c.width;
        EXPECT_FLOAT_EQ(s->shownAt[3] - s->shownAt[1], c.shownHeight) << c.frame << " " << c.width;
        // Removed so that the next case is drawn without this sprite above it.
        DebugViews_DeleteControl(s);
    }
    // No such sprite: nothing drawn.
    const int32_t missing = NewRef("spr", Num(9)), frame = NewRef("frame", Num(0));
    auto* none = Made<DBGSprite>("dbg_sprite", {R(missing), R(frame)});
    Frames(2);
    // Narrower than the 8-pixel image, so no frame of the sprite was drawn.
    EXPECT_LT(none->shownAt[2] - none->shownAt[0], 8);
}

TEST_F(DebugViewDrawTest, SliderWithAStepWritesWholeSteps) {
    const int32_t r = NewRef("speed", Num(0.5));
    // The undefined argument skips the label so that the step can be given after it.
    auto* s = Made<DBGSlider>("dbg_slider", {R(r), Num(0), Num(1), Undefined(), Num(0.25)});
    ASSERT_NE(s, nullptr);
    Frames(2);
    // Five positions: the middle of each fifth of the widget.
    const double expected[] = {0, 0.25, 0.5, 0.75, 1};
    // Goes downwards so that each click has to change the value: it starts at 0.5, position 4
    // (fraction 0.9) writes 4 * 0.25 = 1, then come 0.75, 0.5, 0.25 and 0. A click that wrote
    // nothing would fail its check.
    for (int p = 4; p >= 0; --p) {
        Click(s, (p + 0.5f) / 5.0f);
        EXPECT_DOUBLE_EQ(Real(r), expected[p]) << "position " << p;
    }
}

TEST_F(DebugViewDrawTest, SlidersWithoutLimitsAcceptNegativeValues) {
    const int32_t real = NewRef("x", Num(-5)), whole = NewRef("n", Num(-5));
    auto* s = Made<DBGSlider>("dbg_slider", {R(real)});
    auto* i = Made<DBGSliderInt>("dbg_slider_int", {R(whole)});
    ASSERT_TRUE(s && i);
    Frames(3);  // the library refuses ranges wider than half its type's: no abort here
    EXPECT_EQ(Real(real), -5);
    EXPECT_EQ(Real(whole), -5);
    // The default minimum lies below -5, so the starting value is inside the range and needs no
    // clamping.
    EXPECT_LT(s->minimum, -5);
    EXPECT_LT(i->minimum, -5);
    // Reversed, empty, zero-step and NaN ranges draw too.
    for (bool integer : {false, true}) {
        for (auto [lo, hi, step] : std::vector<std::tuple<double, double, double>>{
                 {10, 0, 1}, {3, 3, 0.5}, {0, 10, 0}, {NAN, 1, 0.25}, {0, NAN, -1}, {-1e300, 1e300, 1e-300}}) {
            // All of these sliders share one variable, so a single check afterwards catches a
            // write by any of them.
            Made(integer ? "dbg_slider_int" : "dbg_slider", {R(real), Num(lo), Num(hi), Undefined(), Num(step)});
        }
    }
    Frames(2);
    EXPECT_EQ(Real(real), -5) << "drawing writes nothing";
}

TEST_F(DebugViewDrawTest, IntegerTextInputWritesTheNumberOrZero) {
    // The variables start as empty strings, so the typed characters are the whole content of each
    // field.
    const int32_t r = NewRef("count", Str("")), t = NewRef("name", Str(""));
    auto* in = Made<DBGTextInput>("dbg_text_input", {R(r), Str("n"), Str("i")});
    auto* text = Made<DBGTextInput>("dbg_text_input", {R(t)});
    ASSERT_TRUE(in && text);
    Frames(2);
    Click(in);
    // Each keystroke is written through at once: the value is 42 without Enter and without leaving
    // the field.
    Type("42");
    {
        Value v(r);
        EXPECT_EQ(RValue_Kind(&v.v), uint32_t(VALUE_INT64));
        EXPECT_EQ(RValue_ToInt64(&v.v), 42);
    }
    Click(text);
    Type("ab");
    {
        Value v(t);
        // The kind is asserted first because the text may only be taken from a string.
        ASSERT_EQ(RValue_Kind(&v.v), uint32_t(VALUE_STRING));
        EXPECT_STREQ(RValue_StringText(&v.v), "ab");
    }
    // Letters only: 0.
    const int32_t z = NewRef("zero", Str(""));
    auto* letters = Made<DBGTextInput>("dbg_text_input", {R(z), Str("z"), Str("d")});
    Frames(2);
    Click(letters);
    // Nothing here can be read as a number, and the result is still an int64 and not the text.
    Type("xy");
    Value v(z);
    EXPECT_EQ(RValue_Kind(&v.v), uint32_t(VALUE_INT64));
    EXPECT_EQ(RValue_ToInt64(&v.v), 0);
}

TEST_F(DebugViewDrawTest, CopyAndPasteRoundTripThroughTheClipboard) {
    const int32_t flag = NewRef("flag", Bool(true)), speed = NewRef("speed", Num(2.5));
    Made("dbg_checkbox", {R(flag)});
    Made("dbg_slider", {R(speed), Num(0), Num(10)});
    Made("dbg_button", {Str("Go"), Num(0)});  // adds nothing
    // All three controls were made without naming a section, so they share the default one.
    const DBGSection* section = g_DebugViews.current->current;
    DebugViews_CopySection(section);
    char* copied = win32::GetClipboardText();
    ASSERT_NE(copied, nullptr);
    // Copied into a std::string because the clipboard text has to be given back with its own free
    // function.
    const std::string text = copied;
    win32::FreeClipboardText(copied);
    EXPECT_NE(text.find('\n'), std::string::npos) << "pretty layout: " << text;
    json_object* o = json_tokener_parse(text.c_str());
    ASSERT_NE(o, nullptr) << text;
    // Three controls but two members, since the button has no value to copy.
    EXPECT_EQ(json_object_object_length(o), 2) << text;
    json_object* member = nullptr;
    // json-c lends the member without adding a reference, so only o is released, and member must
    // not be used after that.
    ASSERT_TRUE(json_object_object_get_ex(o, "flag", &member));
    EXPECT_TRUE(json_object_get_boolean(member));
    json_object_put(o);
    // Change both, paste: both come back.
    RValue off = Bool(false), slow = Num(0);
    DbgRef_Write(DbgRef_Get(flag), &off);
    DbgRef_Write(DbgRef_Get(speed), &slow);
    EXPECT_TRUE(DebugViews_PasteSection(section));
    EXPECT_TRUE(Truth(flag));
    EXPECT_EQ(Real(speed), 2.5);
    // A member flag false clears it; texts that are no object change nothing.
    ASSERT_TRUE(win32::SetClipboardText("{\"flag\": false, \"other\": 3}"));
    EXPECT_TRUE(DebugViews_PasteSection(section));
    EXPECT_FALSE(Truth(flag));
    // A valid array, a cut-off object and a bare number: only a complete object is accepted. The
    // cut-off text names "flag", and it is still refused as a whole.
    for (const char* bad : {"[1, 2]", "{\"flag\": tru", "7"}) {
        ASSERT_TRUE(win32::SetClipboardText(bad));
        EXPECT_FALSE(DebugViews_PasteSection(section)) << bad;
    }
    EXPECT_EQ(Real(speed), 2.5);
}

TEST_F(DebugViewDrawTest, DeletingTheLastSectionLeavesNoneAndTheNextControlMakesDefault) {
    auto* view = Made<DBGView>("dbg_view", {Str("V"), Bool(true)});
    auto* only = Made<DBGSection>("dbg_section", {Str("Only")});
    ASSERT_TRUE(view && only);
    EXPECT_TRUE(DebugViews_DeleteSection(only));
    EXPECT_EQ(view->current, nullptr);
    const int32_t r = NewRef("w", Num(1));
    // The current view is kept and only a section is added, which then is both the first and the
    // current one.
    Made("dbg_watch", {R(r)});
    ASSERT_NE(view->current, nullptr);
    EXPECT_EQ(view->current->label, "Default");
    EXPECT_EQ(view->first, view->current);
    // Draws once the section is gone, so a leftover pointer to it in the view would be followed
    // here.
    Frames(2);
}

TEST_F(DebugViewDrawTest, TwoButtonsCallTheirOwnFunctionsOnTheNextUpdate) {
    // A 4 x 4 frame for the sprite button (no texture page needed).
    static const TPageEntry entry{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 0};
    CSprite record;
    record.width = record.height = 4;
    record.frameCount = 1;
    Sprite_Insert(0, record, "spr_button")->pageEntries = new const TPageEntry*[1]{&entry};
    RValue first{}, second{};
    RValue_FromMethod(&first, FirstFunction, nullptr);
    RValue_FromMethod(&second, SecondFunction, nullptr);
    const int32_t sprite = NewRef("spr", Num(0)), frame = NewRef("frame", Num(0));
    auto* a = Made("dbg_button", {Str("First"), first});
    // The callback comes first for this builtin, then sprite, frame, width and height; dbg_button
    // takes its label first.
    auto* b = Made("dbg_sprite_button", {second, R(sprite), R(frame), Num(24), Num(24)});
    ASSERT_TRUE(a && b);
    Frames(2);
    // The later button is clicked first and the earlier one after it, so two buttons sharing one
    // callback variable would raise the wrong count.
    Click(b);
    EXPECT_EQ(s_calls[1], 0) << "queued, not called while drawing";
    // Runs the calls that the click queued; until then the counter has not moved.
    HandleAsyncHTTP();
    EXPECT_EQ(s_calls[0], 0);
    EXPECT_EQ(s_calls[1], 1);
    Click(a);
    HandleAsyncHTTP();
    EXPECT_EQ(s_calls[0], 1);
    EXPECT_EQ(s_calls[1], 1);
    // A button whose variable no longer holds a function is disabled.
    RValue none = Num(-1);
    // Replaces the function in the button's own variable by a number, so the click that follows
    // must queue nothing.
    DbgRef_Write(a->ref, &none);
    Click(a);
    HandleAsyncHTTP();
    EXPECT_EQ(s_calls[0], 1);
}

}  // namespace
}  // namespace debug_view_draw_test
