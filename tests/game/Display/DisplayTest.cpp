// The display settings in the harness's offscreen window: the sizes fitted
// to the window, the settings file, the deferred windowed resize.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "game/scr_game/scr_game_display.h"
#include "runner/Code/RefString.h"
#include "runner/IO/LoadSave.h"
#include "tests/game/GameHarness.h"

namespace {

using game_test::GameHarness;
using game_test::Text;
namespace dsp = scr_game::display;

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

INSTANTIATE_TEST_SUITE_P(Values, HandEditedDisplayTest,
                         ::testing::Values("[display]\nfullscreen=\"yes\"\nwindow_w=\"wide\"\nwindow_h=\"\"\n",
                                           "[display]\nfullscreen=\"-5\"\nwindow_w=\"-5\"\nwindow_h=\"-5\"\n",
                                           "[display]\nfullscreen=\"1e30\"\nwindow_w=\"1e30\"\nwindow_h=\"1e30\"\n"));

}  // namespace
