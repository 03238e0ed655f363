// The display and window families of the graphics group: their rows in
// order, the values the wrappers hand back, the display reset request, the
// frame-timing rows and the rows that do nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runner/Code/RefString.h"
#include "runner/Function/Function_Window.h"
#include "runner/Graphics/FrameTiming.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/IO/GR_Window.h"
#include "runner/Run/FrameTick.h"
#include "runner/Support/Timing.h"
#include "tests/runner/Function/BuiltinCallSupport.h"

namespace {

// Runs the builtins by name against the real window and timing globals. Those globals outlive a
// test, so the fixture saves the ones it may change in SetUp and puts them back in TearDown. The
// display reset globals are not among them; the test that changes those saves them itself.
class WindowBuiltinsTest : public BuiltinTest {
protected:
    void SetUp() override {
        BuiltinTest::SetUp();
        // The table must be empty before the two families go in, because the row test counts rows
        // from index 0.
        Function_FreeTable();
        Builtins_RegisterDisplay();
        Builtins_RegisterWindow();
        savedMethod = g_FramePacing.timingMethod;
        savedWait = g_FrameTiming.waitEnabled;
        savedMargin = g_SleepMargin;
        savedCaption = GR_Window_GetCaption();
        GR_Window_ResetState();
    }
    void TearDown() override {
        g_FramePacing.timingMethod = savedMethod;
        g_FrameTiming.waitEnabled = savedWait;
        g_SleepMargin = savedMargin;
        GR_Window_SetCaption(savedCaption.c_str());
        GR_Window_ResetState();
        BuiltinTest::TearDown();
    }
    int32_t savedMethod = 1;
    bool savedWait = true;
    int32_t savedMargin = 10;
    std::string savedCaption;
};

TEST_F(WindowBuiltinsTest, TheFamilyRegistersItsRowsInOrder) {
    // Rows 0 to 7 come from the first eight and rows 8 to 65 from the other 58, so the last index
    // is 8 + 58 - 1 = 65. Adding a row to either family shifts these numbers.
    ASSERT_EQ(g_BuiltinFunctionCount, 8 + 58);
    EXPECT_STREQ(g_BuiltinFunctions[0].name, "display_get_width");
    EXPECT_STREQ(g_BuiltinFunctions[7].name, "display_mouse_set");
    EXPECT_STREQ(g_BuiltinFunctions[8].name, "display_set_windows_alternate_sync");
    EXPECT_STREQ(g_BuiltinFunctions[65].name, "window_views_mouse_set");
    int32_t row = -1;
    for (const char* name : {"window_set_rectangle", "window_get_visible_rects"}) {
        ASSERT_TRUE(Function_Find(name, &row)) << name;
        EXPECT_EQ(g_BuiltinFunctions[row].argumentCount, 4) << name;
    }
    // Both spellings share one function.
    int32_t colour = -1, color = -1;
    ASSERT_TRUE(Function_Find("window_set_colour", &colour));
    ASSERT_TRUE(Function_Find("window_set_color", &color));
    EXPECT_EQ(g_BuiltinFunctions[colour].function, g_BuiltinFunctions[color].function);
}

TEST_F(WindowBuiltinsTest, WrappersHandBackTheWindowState) {
    // The top byte 0x12 is dropped and the low three bytes 0xABCDEF come back.
    Call("window_set_colour", {Num(double(0x12ABCDEF))});
    EXPECT_EQ(Call("window_get_color", {}).val, double(0xABCDEF)) << "never the alpha byte";
    Call("window_set_caption", {Str("Spores")});
    const RValue& caption = Call("window_get_caption", {});
    ASSERT_EQ(RValue_Kind(&caption), uint32_t(VALUE_STRING));
    EXPECT_STREQ(RValue_StringText(&caption), "Spores");
    Call("window_set_cursor", {Num(-20)});
    EXPECT_EQ(Call("window_get_cursor", {}).val, -20.0);
    // Asking for an invisible window has no effect on the getter, which still answers 1.
    Call("window_set_visible", {Num(0)});
    EXPECT_EQ(Call("window_get_visible", {}).val, 1.0);
    EXPECT_EQ(Call("window_get_stayontop", {}).val, 0.0);
    EXPECT_EQ(Call("window_get_fullscreen", {}).val, 0.0);
    const RValue& locked = Call("window_mouse_get_locked", {});
    EXPECT_EQ(RValue_Kind(&locked), uint32_t(VALUE_BOOL));
    EXPECT_EQ(RValue_Kind(&Call("window_minimise", {})), uint32_t(VALUE_UNDEFINED));

    // Hostile rectangles still give whole monitor blocks.
    for (double v : {std::nan(""), 1e300, -1e300}) {
        // NaN and huge values cannot be converted to int32_t as they stand, so the wrapper has to
        // cope with them first. The result holds eight numbers per monitor whatever the rectangle,
        // hence the count taken with an all-zero one.
        const RValue& rects = Call("window_get_visible_rects", {Num(v), Num(0), Num(v), Num(100)});
        ASSERT_EQ(RValue_Kind(&rects), uint32_t(VALUE_ARRAY)) << v;
        std::vector<GRMonitor> monitors;
        const int32_t n = GR_Window_GetMonitors(0, 0, 0, 0, &monitors);
        EXPECT_EQ(Nums(rects).size(), size_t(n) * 8) << v;
    }
}

TEST_F(WindowBuiltinsTest, DisplayResetRequestsAResetWithTheLevelsTheDeviceHas) {
    const uint32_t mask = g_AASupportMask, level = g_AALevel;
    const uint8_t vsync = g_VSyncOption;
    const int32_t pending = g_FramePacing.resetPending;
    // With 4 as the only supported level, 3 shares no bit with the mask and gives 0, while 260 (4
    // + 256) still gives 4. The -1 case needs its own handling: all its bits are set, so masking
    // alone would give 4 and not the expected 0.
    g_AASupportMask = 4;
    struct Case {
        double asked;
        uint32_t level;
    } cases[] = {{3, 0}, {4, 4}, {4 + 256, 4}, {-1, 0}};
    for (const Case& c : cases) {
        // Cleared in each round, so the 1s checked below can only come from this call.
        g_FramePacing.resetPending = 0;
        g_VSyncOption = 0;
        Call("display_reset", {Num(c.asked), Num(1)});
        EXPECT_EQ(g_AALevel, c.level) << c.asked;
        EXPECT_EQ(g_VSyncOption, 1) << c.asked;
        EXPECT_EQ(g_FramePacing.resetPending, 1) << c.asked;
    }
    EXPECT_EQ(Call("display_get_orientation", {}).val, 0.0);
    // Put back by hand. The checks above are EXPECTs, which carry on after a failure; an ASSERT
    // there could leave the test before this line.
    g_AASupportMask = mask, g_AALevel = level, g_VSyncOption = vsync;
    g_FramePacing.resetPending = pending;
}

TEST_F(WindowBuiltinsTest, TimingMethodAndSleepMargin) {
    struct Case {
        double method;
        int32_t stored;
        bool wait;
    } cases[] = {{2, 2, false}, {7, 2, false}, {-1, 2, false}, {0, 0, true}, {3, 3, true}, {1, 1, true}};
    for (const Case& c : cases) {
        Call("display_set_timing_method", {Num(c.method)});
        EXPECT_EQ(Call("display_get_timing_method", {}).val, c.stored) << c.method;
        EXPECT_EQ(g_FrameTiming.waitEnabled, c.wait) << c.method;
    }
    // The margin is a signed 32-bit field, but the getter reads its bits as unsigned: -1 becomes
    // 2^32 - 1.
    Call("display_set_sleep_margin", {Num(-1)});
    EXPECT_EQ(Call("display_get_sleep_margin", {}).val, 4294967295.0) << "read as unsigned";
    EXPECT_EQ(Call("display_set_windows_alternate_sync", {Num(1)}).val, 0.0);
}

}  // namespace
