// The display settings in the harness's offscreen window: the sizes fitted
// to the window, the settings file, the deferred windowed resize.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "game/obj_mycelium_controller/obj_mycelium_controller.h"
#include "game/scr_game/scr_game_display.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/RefString.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/IO/LoadSave.h"
#include "runner/StartUp.h"
#include "tests/game/GameHarness.h"

namespace {

using game_test::GameHarness;
using game_test::Text;
namespace dsp = scr_game::display;

// The monitor and the window's client area as the display code sees them:
// while a Screen lives, the runner's display and window size queries answer
// these (a minimised window has a client area of 0 x 0).
class Screen {
public:
    Screen(double monitorW, double monitorH, double clientW, double clientH) {
        s_values[0] = monitorW, s_values[1] = monitorH, s_values[2] = clientW, s_values[3] = clientH;
        Replace("display_get_width", Answer<0>);
        Replace("display_get_height", Answer<1>);
        Replace("window_get_width", Answer<2>);
        Replace("window_get_height", Answer<3>);
    }
    ~Screen() {
        for (const auto& [name, fn] : m_original) Function_Replace(name.c_str(), fn);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
    static void Client(double w, double h) { s_values[2] = w, s_values[3] = h; }

private:
    template <int I>
    static void Answer(RValue& r, CInstance*, CInstance*, int32_t, RValue*) {
        RValue_FreeIfCounted(&r);
        RValue_FromReal(&r, s_values[I]);
    }
    void Replace(const char* name, BuiltinScriptFn fn) {
        int32_t index = -1;
        ASSERT_TRUE(Function_Find(name, &index)) << name;
        const char* rowName = nullptr;
        int32_t count = 0;
        BuiltinScriptFn original = nullptr;
        Function_GetInfo(index, &rowName, &original, &count);
        m_original.emplace_back(name, original);
        Function_Replace(name, fn);
    }
    static inline double s_values[4] = {};
    std::vector<std::pair<std::string, BuiltinScriptFn>> m_original;
};

class DisplayTest : public game_test::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        const char* old = std::getenv("XDG_DATA_HOME");
        hadDataHome = old != nullptr;
        if (old != nullptr) dataHome = old;
        ASSERT_FALSE(dataFolder.Path().empty());
        setenv("XDG_DATA_HOME", dataFolder.Path().c_str(), 1);
        game = std::make_unique<GameHarness>(std::vector<game_test::Placed>{});
        ASSERT_TRUE(game->Load()) << capture.Errors();
    }
    void TearDown() override {
        game.reset();
        if (hadDataHome)
            setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        GameTest::TearDown();
    }
    CInstance* Self() { return reinterpret_cast<CInstance*>(g_GlobalObject); }
    template <class... A>
    vnl::Local Builtin(const char* name, A&&... a) {
        QXCFunctionRef ref{name, -1};
        EXPECT_TRUE(Function_Find(name, &ref.index)) << name;
        return vnl::CallBuiltin(Self(), Self(), ref, std::forward<A>(a)...);
    }
    template <class... A>
    vnl::Local Call(CompiledScriptFn fn, A&&... a) {
        return vnl::CallScript(Self(), Self(), fn, std::forward<A>(a)...);
    }
    static double Number(const char* name) {
        const RValue* v = Global(name);
        return v != nullptr && (RValue_Kind(v) == VALUE_NUMBER || RValue_Kind(v) == VALUE_BOOL) ? v->val : -1e300;
    }
    void PutSettings(const std::string& text) {
        ASSERT_TRUE(LoadSave_WriteSaveFile("settings.ini", text.data(), int32_t(text.size())));
    }
    std::string Settings() {
        char path[4096];
        if (LoadSave_ResolveWritePath(path, sizeof path, "settings.ini") != 0) return "<no path>";
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void Window(int w, int h) {
        Builtin("window_set_size", w, h);
    }
    std::string Sizes() {
        const RValue* a = Global("display_sizes");
        if (a == nullptr || RValue_Kind(a) != VALUE_ARRAY) return "<not an array>";
        std::string out;
        for (int i = 0; i < a->pRefArray->length; ++i) {
            vnl::Local size = vnl::Item(*a, i);
            out += (i > 0 ? " " : "") + std::to_string(int(vnl::Item(size, 0).val)) + "x" +
                   std::to_string(int(vnl::Item(size, 1).val));
        }
        return out;
    }

    // A new harness in place of the fixture's (the save area stays).
    void Restart(bool graphics = false) {
        game.reset();
        game = std::make_unique<GameHarness>(std::vector<game_test::Placed>{},
                                             game_test::HarnessOptions{.graphics = graphics});
        ASSERT_TRUE(game->Load()) << capture.Errors();
    }

    game_test::TempFolder dataFolder;
    std::string dataHome;
    bool hadDataHome = false;
    wad_test::ConsoleCapture capture;
    std::unique_ptr<GameHarness> game;
};

TEST_F(DisplayTest, FittedSizesOfTheWorkedWindows) {
    struct Case {
        double ww, wh, vw, vh, sw, sh;
    };
    for (const Case& c : {Case{1920, 1080, 1920, 1080, 1920, 1080},
                          {1280, 720, 1920, 1080, 1280, 720},
                          {3840, 2160, 1920, 1080, 3840, 2160},
                          {5120, 2880, 1920, 1080, 3840, 2160},
                          {2560, 1080, 2560, 1080, 2560, 1080},
                          {1280, 1024, 1920, 1536, 1280, 1024},
                          {1024, 1024, 1920, 1536, 1024, 819}}) {
        vnl::Local ww = c.ww, wh = c.wh;
        const dsp::Fitted f = dsp::FitSizes(Self(), Self(), ww, wh);
        EXPECT_EQ(f.vw.val, c.vw) << c.ww << "x" << c.wh;
        EXPECT_EQ(f.vh.val, c.vh) << c.ww << "x" << c.wh;
        EXPECT_EQ(f.sw.val, c.sw) << c.ww << "x" << c.wh;
        EXPECT_EQ(f.sh.val, c.sh) << c.ww << "x" << c.wh;
    }
}

// The harness has no window: a monitor of 0 x 0 and a client area of 0 x 0.
TEST_F(DisplayTest, NoMonitorAndNoWindowArea) {
    Call(dsp::vnl_Script_display_init);
    EXPECT_EQ(Sizes(), "1280x720");  // too small a monitor still offers the first size
    EXPECT_EQ(Number("display_size_index"), 0);
    EXPECT_EQ(Number("display_fullscreen"), 1);
    vnl::Local changed = Call(dsp::vnl_Script_display_fit);
    EXPECT_EQ(changed.val, 0);
    EXPECT_EQ(Number("view_w"), 1920);
    EXPECT_EQ(Number("view_h"), 1080);
    EXPECT_EQ(Number("surf_w"), 1920);
    EXPECT_EQ(Number("ui_ox"), 0);
    // A second display_init changes nothing.
    Builtin("variable_global_set", Text("display_size_index"), 5);
    Call(dsp::vnl_Script_display_init);
    EXPECT_EQ(Number("display_size_index"), 5);
}

TEST_F(DisplayTest, DeferredWindowedResize) {
    PutSettings("[display]\nfullscreen=\"0.000000\"\n");
    Call(dsp::vnl_Script_display_init);
    EXPECT_EQ(Number("display_fullscreen"), 0);
    EXPECT_EQ(Number("display_pending"), 4);
    for (double left : {3, 2, 1, 0, 0}) {
        Call(dsp::vnl_Script_display_step);
        EXPECT_EQ(Number("display_pending"), left);
    }
    // Windowed again, then fullscreen before the count ends: cancelled.
    Call(dsp::vnl_Script_display_set_fullscreen, false);
    Call(dsp::vnl_Script_display_step);
    EXPECT_EQ(Number("display_pending"), 3);
    Call(dsp::vnl_Script_display_set_fullscreen, true);
    EXPECT_EQ(Number("display_pending"), 0);
}

TEST_F(DisplayTest, SaveWritesFixedDecimalsInAnyLocaleAndKeepsOtherSections) {
    PutSettings("[game]\nlanguage=\"de\"\n[audio]\nvolume_sfx=\"0.500000\"\n");
    Call(dsp::vnl_Script_display_init);
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    Call(dsp::vnl_Script_display_set_fullscreen, true);
    std::setlocale(LC_NUMERIC, old.c_str());
    const std::string ini = Settings();
    EXPECT_NE(ini.find("fullscreen=\"1.000000\""), std::string::npos) << ini << (comma ? "" : " (no de_DE locale)");
    EXPECT_NE(ini.find("window_w=\"1280.000000\""), std::string::npos) << ini;
    EXPECT_NE(ini.find("window_h=\"720.000000\""), std::string::npos) << ini;
    EXPECT_NE(ini.find("language=\"de\""), std::string::npos) << ini;
    EXPECT_NE(ini.find("volume_sfx"), std::string::npos) << ini;
    // Cycling the one size keeps it and writes windowed.
    Call(dsp::vnl_Script_display_set_fullscreen, false);
    Call(dsp::vnl_Script_display_cycle_size, 1);
    EXPECT_EQ(Number("display_size_index"), 0);
    Call(dsp::vnl_Script_display_cycle_size, -1);
    EXPECT_EQ(Number("display_size_index"), 0);
    EXPECT_NE(Settings().find("fullscreen=\"0.000000\""), std::string::npos) << Settings();
}

// A hand-edited file: text, a negative number, a huge number. Each starts
// on the defaults of the list without an error.
class HandEditedDisplayTest : public DisplayTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(HandEditedDisplayTest, StartsWithoutError) {
    PutSettings(GetParam());
    Call(dsp::vnl_Script_display_init);
    EXPECT_EQ(Sizes(), "1280x720");
    EXPECT_EQ(Number("display_size_index"), 0);
    Call(dsp::vnl_Script_display_step);
    EXPECT_EQ(capture.Errors().find("ERROR"), std::string::npos) << capture.Errors();
}

// The sizes offered on a monitor: those that fit its width and its height
// less 80, the first one alone when none fits; the largest is the default.
struct MonitorCase {
    double w, h;
    const char* sizes;
};
class MonitorDisplayTest : public DisplayTest, public ::testing::WithParamInterface<MonitorCase> {};

TEST_P(MonitorDisplayTest, SizesThatFitTheMonitor) {
    Screen screen(GetParam().w, GetParam().h, 1280, 720);
    Call(dsp::vnl_Script_display_init);
    EXPECT_EQ(Sizes(), GetParam().sizes);
    const RValue* sizes = Global("display_sizes");
    ASSERT_NE(sizes, nullptr);
    EXPECT_EQ(Number("display_size_index"), sizes->pRefArray->length - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Monitors, MonitorDisplayTest,
    ::testing::Values(MonitorCase{1920, 1080, "1280x720 1366x768 1600x900"},
                      MonitorCase{2560, 1440, "1280x720 1366x768 1600x900 1920x1080"},
                      MonitorCase{3840, 2160, "1280x720 1366x768 1600x900 1920x1080 2560x1440 3200x1800"},
                      MonitorCase{1366, 768, "1280x720"}, MonitorCase{640, 480, "1280x720"}));

// A stored size that is offered is chosen; one that is not gives the
// largest offered.
TEST_F(DisplayTest, StoredSizeIsChosenWhenOffered) {
    {
        Screen screen(2560, 1440, 1280, 720);
        PutSettings("[display]\nwindow_w=\"1600.000000\"\nwindow_h=\"900.000000\"\n");
        Call(dsp::vnl_Script_display_init);
        EXPECT_EQ(Number("display_size_index"), 2);
    }
    PutSettings("[display]\nwindow_w=\"1500.000000\"\nwindow_h=\"900.000000\"\n");
    Restart();
    Screen screen(2560, 1440, 1280, 720);
    Call(dsp::vnl_Script_display_init);
    EXPECT_EQ(Number("display_size_index"), 3);
}

// Windowed: the window takes its size on the 2nd frame and is centred on
// the 4th, nothing after; fullscreen switched on before then cancels both.
TEST_F(DisplayTest, WindowSizedOnTheSecondFrameAndCentredOnTheFourth) {
    Screen screen(2560, 1440, 1280, 720);
    PutSettings("[display]\nfullscreen=\"0.000000\"\nwindow_w=\"1600.000000\"\nwindow_h=\"900.000000\"\n");
    Call(dsp::vnl_Script_display_init);
    game_test::BuiltinRecorder recorder({"window_set_size", "window_center"});
    std::vector<std::string> seen;
    for (int frame = 1; frame <= 6; ++frame) {
        recorder.Clear();
        Call(dsp::vnl_Script_display_step);
        for (const game_test::BuiltinCall& c : recorder.Calls()) {
            std::string text = std::to_string(frame) + " " + c.name;
            for (double n : c.numbers) text += " " + std::to_string(int(n));
            seen.push_back(text);
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"2 window_set_size 1600 900", "4 window_center"}));

    Call(dsp::vnl_Script_display_set_fullscreen, false);
    Call(dsp::vnl_Script_display_step);
    Call(dsp::vnl_Script_display_set_fullscreen, true);
    recorder.Clear();
    for (int frame = 0; frame < 5; ++frame) Call(dsp::vnl_Script_display_step);
    EXPECT_TRUE(recorder.Calls().empty()) << recorder.Calls().front().name;
}

// A change of the fitted sizes frees the logo's surface once; the same size
// again, or a minimised window (client area 0 x 0), changes nothing.
TEST_F(DisplayTest, LogoSurfaceFreedOnceOnAChange) {
    Restart(true);
    Screen screen(1920, 1080, 1920, 1080);
    Call(dsp::vnl_Script_display_init);
    auto logo = [&] {
        Builtin("variable_global_set", Text("logo_surface"), Builtin("surface_create", 16, 16));
        return vnl::Local(*Global("logo_surface"));
    };
    const vnl::Local first = logo();
    Screen::Client(1280, 1024);
    EXPECT_TRUE(vnl::Truth(Call(dsp::vnl_Script_display_fit)));
    EXPECT_EQ(Number("view_h"), 1536);
    EXPECT_EQ(Number("surf_w"), 1280);
    EXPECT_FALSE(vnl::Truth(Builtin("surface_exists", first)));
    EXPECT_EQ(Number("logo_surface"), -1);

    // The application surface takes its new size at the next frame.
    game->Step(1);
    const vnl::Local second = logo();
    EXPECT_FALSE(vnl::Truth(Call(dsp::vnl_Script_display_fit))) << "the same size";
    Screen::Client(0, 0);
    EXPECT_FALSE(vnl::Truth(Call(dsp::vnl_Script_display_fit))) << "minimised";
    EXPECT_TRUE(vnl::Truth(Builtin("surface_exists", second)));
    EXPECT_EQ(Number("view_h"), 1536);
    EXPECT_EQ(Number("surf_h"), 1024);
    Builtin("surface_free", second);
}

INSTANTIATE_TEST_SUITE_P(Values, HandEditedDisplayTest,
                         ::testing::Values("[display]\nfullscreen=\"yes\"\nwindow_w=\"wide\"\nwindow_h=\"\"\n",
                                           "[display]\nfullscreen=\"-5\"\nwindow_w=\"-5\"\nwindow_h=\"-5\"\n",
                                           "[display]\nfullscreen=\"1e30\"\nwindow_w=\"1e30\"\nwindow_h=\"1e30\"\n"));

// The pause menu's window size and screen mode changed while the game runs,
// in the harness's window with the renderer: each change goes through the
// device reset at the next frame start, and the frames after it run the
// game's display step (which resizes application_surface) without an error.
// No surface is freed by it: the application surface and a game surface
// made before live on, and the window, the back buffer and the surface take
// the chosen size.
class PlayingDisplayTest : public game_test::GameTest {
protected:
    CInstance* Self() { return reinterpret_cast<CInstance*>(g_GlobalObject); }
    template <class... A>
    vnl::Local Builtin(const char* name, A&&... a) {
        QXCFunctionRef ref{name, -1};
        EXPECT_TRUE(Function_Find(name, &ref.index)) << name;
        return vnl::CallBuiltin(Self(), Self(), ref, std::forward<A>(a)...);
    }
    template <class... A>
    vnl::Local Call(CompiledScriptFn fn, A&&... a) {
        return vnl::CallScript(Self(), Self(), fn, std::forward<A>(a)...);
    }
    wad_test::ConsoleCapture capture;
};

TEST_F(PlayingDisplayTest, SizeAndModeChangedWhilePlayingKeepEverySurface) {
    GameHarness harness(game_test::kGameDataFile, {.graphics = true});
    GameHarness* game = &harness;
    ASSERT_TRUE(game->Load()) << capture.Errors();
    ASSERT_EQ(game->Step(3), 3) << capture.Errors();
    // The sizes a 1920 x 1080 monitor offers.
    vnl::Local offered = vnl::Array(Self(), vnl::Array(Self(), 1280, 720), vnl::Array(Self(), 1366, 768),
                                    vnl::Array(Self(), 1600, 900));
    Builtin("variable_global_set", Text("display_sizes"), offered);
    Builtin("variable_global_set", Text("display_size_index"), 2);
    const vnl::Local kept = Builtin("surface_create", 32, 32);
    // application_surface reads the runner's id.
    const int32_t app = g_ApplicationSurface;
    auto expectPlaying = [&](const std::string& what, int w, int h) {
        EXPECT_EQ(game->Step(6), 6) << what << capture.Errors();
        EXPECT_EQ(capture.Errors().find("does not exist"), std::string::npos) << what << capture.Errors();
        EXPECT_TRUE(vnl::Truth(Builtin("surface_exists", kept))) << what;
        const int32_t now = g_ApplicationSurface;
        EXPECT_TRUE(vnl::Truth(Builtin("surface_exists", now))) << what;
        EXPECT_EQ(now, app) << what << ": the application surface was made anew";
        if (w == 0) return;
        EXPECT_EQ(Builtin("window_get_width").val, w) << what;
        EXPECT_EQ(Builtin("window_get_height").val, h) << what;
        EXPECT_EQ(Builtin("surface_get_width", now).val, w) << what;
        EXPECT_EQ(Builtin("surface_get_height", now).val, h) << what;
        EXPECT_EQ(g_BackBufferWidth, uint32_t(w)) << what;
        EXPECT_EQ(g_BackBufferHeight, uint32_t(h)) << what;
    };
    Call(dsp::vnl_Script_display_set_fullscreen, false);
    expectPlaying("windowed", 1600, 900);
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1280, 720}, {1366, 768}, {1600, 900}}) {
        Call(dsp::vnl_Script_display_cycle_size, 1);
        expectPlaying(std::to_string(w) + "x" + std::to_string(h), w, h);
    }
    Call(dsp::vnl_Script_display_set_fullscreen, true);
    expectPlaying("full screen", 0, 0);
    Call(dsp::vnl_Script_display_set_fullscreen, false);
    expectPlaying("windowed again", 1600, 900);
    Builtin("surface_free", kept);
}


// The build prompt's label ("ADD NODE  5 FOOD", in the small font) as the
// game draws it in its GUI pass, at a fixed place of the 1920 x 1080 GUI:
// the controller's rectangle method answers that place.
RValue& FixedPromptRect(CInstance* self, CInstance* other, RValue& result, int32_t, RValue** args) {
    vnl::Local label = vnl::CallScript(self, other, obj_mycelium_controller::vnl_Script_myc_build_option_label, *args[1]);
    QXCFunctionRef parse{"json_parse", -1}, set{"variable_struct_set", -1};
    Function_Find("json_parse", &parse.index);
    Function_Find("variable_struct_set", &set.index);
    vnl::Local r = vnl::CallBuiltin(self, other, parse, Text("{\"x1\":300,\"y1\":840,\"x2\":520,\"y2\":868}"));
    vnl::CallBuiltin(self, other, set, r, Text("label"), label);
    result = r;
    return result;
}

// The picture of the GUI layer scaled to a smaller window is the 1920 x 1080
// picture scaled by the same filter (bilinear, texel centres mapped): read
// back at 1280 x 720 and compared with the 1920 x 1080 read-back scaled on
// the CPU, over the label's ink. Point sampling instead drops whole rows and
// columns of each letter and misses by far.
TEST_F(PlayingDisplayTest, SmallTextAtTheSmallestSizeIsTheLargeOneFiltered) {
    GameHarness harness(game_test::kGameDataFile, {.graphics = true});
    ASSERT_TRUE(harness.Load()) << capture.Errors();
    ASSERT_EQ(harness.Step(3), 3) << capture.Errors();
    Builtin("variable_global_set", Text("display_sizes"),
            vnl::Array(Self(), vnl::Array(Self(), 1280, 720), vnl::Array(Self(), 1920, 1080)));
    Builtin("variable_global_set", Text("display_size_index"), 1);
    Builtin("variable_global_set", Text("food"), 1000);
    // In play (no title and no intro, which would clear the prompts), with
    // the build menu open on one node option.
    Builtin("variable_global_set", Text("title_open"), vnl::Local(false));
    const vnl::Local ctrl(4.0);  // obj_mycelium_controller, its one instance
    Builtin("variable_instance_set", ctrl, Text("myc_build_hover"), -1);
    Builtin("variable_instance_set", ctrl, Text("myc_build_hint"), Text(""));
    Builtin("variable_instance_set", ctrl, Text("myc_build_button_rect"), vnl::Method(Self(), FixedPromptRect));
    Call(dsp::vnl_Script_display_set_fullscreen, false);
    auto frameAt = [&](int w, int h, std::vector<uint8_t>* rgba) {
        harness.Step(7);
        Builtin("variable_global_set", Text("intro_active"), vnl::Local(false));
        Builtin("variable_instance_set", ctrl, Text("myc_mushroom_prompt"), vnl::Local(true));
        Builtin("variable_instance_set", ctrl, Text("myc_build_options"), Builtin("json_parse", Text("[{\"kind\":\"node\"}]")));
        harness.Step(1);
        ASSERT_EQ(Builtin("window_get_width").val, w);
        ASSERT_EQ(Builtin("window_get_height").val, h);
        int fw = 0, fh = 0;
        *rgba = GameHarness::ReadFrame(&fw, &fh);
        ASSERT_EQ(fw, w);
        ASSERT_EQ(fh, h);
    };
    std::vector<uint8_t> large, small;
    frameAt(1920, 1080, &large);
    Call(dsp::vnl_Script_display_cycle_size, 1);
    frameAt(1280, 720, &small);
    ASSERT_FALSE(HasFatalFailure());
    if (const char* keep = std::getenv("VN_SMALL_TEXT_PNG")) {
        std::ofstream out(keep, std::ios::binary);
        out << "P6\n1280 720\n255\n";
        for (size_t i = 0; i < small.size(); i += 4) out.write(reinterpret_cast<const char*>(&small[i]), 3);
    }
    // The large picture scaled by two thirds, bilinear with texel centres
    // mapped onto pixel centres, as the GPU samples the stretched layer.
    auto scaled = [&](int x, int y, int c) {
        const double u = (x + 0.5) * 1.5 - 0.5, v = (y + 0.5) * 1.5 - 0.5;
        const int u0 = int(std::floor(u)), v0 = int(std::floor(v));
        const double fu = u - u0, fv = v - v0;
        auto at = [&](int xx, int yy) { return double(large[(size_t(yy) * 1920 + xx) * 4 + c]); };
        return (at(u0, v0) * (1 - fu) + at(u0 + 1, v0) * fu) * (1 - fv) + (at(u0, v0 + 1) * (1 - fu) + at(u0 + 1, v0 + 1) * fu) * fv;
    };
    // Over the label box (GUI 300..520 x 840..868, two thirds of that here):
    // the pixels with ink in either picture.
    double diff = 0, ink = 0;
    int n = 0;
    for (int y = 560; y < 579; ++y) {
        for (int x = 200; x < 347; ++x) {
            const double want = scaled(x, y, 1), got = small[(size_t(y) * 1280 + x) * 4 + 1];
            if (std::max(want, got) < 90) continue;
            diff += std::abs(want - got);
            ink += want;
            ++n;
        }
    }
    // The label is drawn: its box is dark (black at 0.78) round a few
    // hundred ink pixels of the large picture.
    int dark = 0, lit = 0;
    for (int y = 842; y < 866; ++y) {
        for (int x = 302; x < 518; ++x) {
            const int g = large[(size_t(y) * 1920 + x) * 4 + 1];
            dark += g < 70, lit += g >= 90;
        }
    }
    ASSERT_GT(lit, 150) << "no label drawn";
    ASSERT_GT(dark, 216 * 24 / 2) << "no prompt box drawn";
    ASSERT_GT(n, 60) << "no label drawn";
    EXPECT_LT(diff / n, 14.0) << "mean difference over " << n << " ink pixels (mean ink " << ink / n << ")";
}
}  // namespace
