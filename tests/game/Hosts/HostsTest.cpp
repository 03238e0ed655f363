// The two host objects in a fixture room drawn offscreen: obj_game's Create,
// Step, Game End and draw events (the GUI surface, the glow composite, the
// world through the post-process into the window rectangle) and obj_life's
// events around the intro and the UI.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "game/obj_game/obj_game_calls.h"
#include "game/scr_life/scr_life.h"
#include "runner/Code/CallStack.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Function/Function.h"
#include "runner/IO/Quor_GUI.h"
#include "runner/StartUp.h"
#include "tests/game/GameHarness.h"

namespace obj_game {
void vnl_Object_obj_game_Create_0(CInstance* self, CInstance* other);
void vnl_Object_obj_game_Step_0(CInstance* self, CInstance* other);
void vnl_Object_obj_game_Draw_74(CInstance* self, CInstance* other);
void vnl_Object_obj_game_Draw_75(CInstance* self, CInstance* other);
}  // namespace obj_game
using obj_game::vnl_Object_obj_game_Create_0;
using obj_game::vnl_Object_obj_game_Step_0;
using obj_game::vnl_Object_obj_game_Draw_74;
using obj_game::vnl_Object_obj_game_Draw_75;

namespace {

using game_test::GameHarness;
using game_test::Text;

constexpr int kObjGame = 1, kObjLife = 3, kObjMycelium = 4;
constexpr double kControllerId = 100002;  // the second instance of the room
constexpr uint32_t kWorldColour = 0xFF3080E0;  // 0xAABBGGRR: the world's paint

RValue Num(double d) { return RValue{{d}, 0, VALUE_NUMBER}; }

// The glow spy: the draw target at each call.
std::vector<double> g_glowTargets;
RValue& SpyGlow(CInstance* self, CInstance* other, RValue& result, int32_t, RValue**);

class HostsTest : public game_test::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        scr_life::ResetLifeForTests();
        g_glowTargets.clear();
        game_ = std::make_unique<GameHarness>(
            std::vector<game_test::Placed>{{kObjGame}, {kObjMycelium, 0, 480}, {kObjLife}},
            game_test::HarnessOptions{.graphics = true});
        ASSERT_TRUE(game_->Load()) << capture_.Errors();
        // Nothing holds the game: no logo, title, pause or menu.
        for (const char* flag : {"menu_open", "debug_open", "pause_open", "logo_open", "intro_active", "title_open"})
            SetGlobal(flag, RValue{{0}, 0, VALUE_BOOL});
    }
    void TearDown() override {
        scr_life::ResetLifeForTests();
        game_.reset();
        EXPECT_EQ(capture_.Errors().find("ERROR"), std::string::npos) << capture_.Errors();
        GameTest::TearDown();
    }
    CInstance* Self() { return reinterpret_cast<CInstance*>(g_GlobalObject); }

public:
    static vnl::Local Builtin(const char* name, std::vector<RValue> args) {
        int32_t index = -1;
        EXPECT_TRUE(Function_Find(name, &index)) << name;
        const char* rowName = nullptr;
        BuiltinScriptFn fn = nullptr;
        int32_t count = 0;
        Function_GetInfo(index, &rowName, &fn, &count);
        vnl::Local r;
        CInstance* g = reinterpret_cast<CInstance*>(g_GlobalObject);
        if (fn != nullptr) fn(r, g, g, int32_t(args.size()), args.data());
        return r;
    }

protected:
    static void SetGlobal(const char* name, const RValue& v) {
        Text n(name);
        Builtin("variable_global_set", {n, v});
    }
    static double Real(const vnl::Local& v) { return vnl::Real(v); }
    static int LiveSurfaces() {
        int n = 0;
        for (int id = 0; id < 64; ++id) n += vnl::Truth(Builtin("surface_exists", {Num(id)})) ? 1 : 0;
        return n;
    }
    // A recorded argument as a number (a reference by its index).
    static double ArgNumber(const game_test::BuiltinCall& c, size_t i) {
        if (!std::isnan(c.numbers[i])) return c.numbers[i];
        const size_t space = c.args[i].rfind(' ');
        return std::stod(c.args[i].substr(space == std::string::npos ? 0 : space + 1));
    }
    void SetGlowSpy() {
        vnl::Local spy = vnl::Method(nullptr, SpyGlow);
        Text name("myc_glow_composite");
        Builtin("variable_instance_set", {Num(kControllerId), name, spy});
    }
    // The world painted in one colour by life_draw.
    static void PaintWorld(CInstance*) {
        Builtin("draw_set_colour", {Num(kWorldColour & 0xFFFFFF)});
        Builtin("draw_rectangle", {Num(-10), Num(-10), Num(5000), Num(5000), RValue{{0}, 0, VALUE_BOOL}});
    }
    uint32_t FramePixel(int x, int y, int* w = nullptr, int* h = nullptr) {
        int fw = 0, fh = 0;
        const std::vector<uint8_t> rgba = GameHarness::ReadFrame(&fw, &fh);
        if (w != nullptr) *w = fw;
        if (h != nullptr) *h = fh;
        if (x < 0 || y < 0 || x >= fw || y >= fh) return 0;
        const uint8_t* p = &rgba[(size_t(y) * fw + x) * 4];
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }

    wad_test::ConsoleCapture capture_;
    std::unique_ptr<GameHarness> game_;
};

RValue& SpyGlow(CInstance*, CInstance*, RValue& result, int32_t, RValue**) {
    g_glowTargets.push_back(vnl::Real(HostsTest::Builtin("surface_get_target", {})));
    return result;
}

// The step script running under obj_game's event at a builtin call.
std::string StepOf(const char* event) {
    for (CallStackFrame* f = CallStack_Head(); f != nullptr && f->next != nullptr; f = f->next) {
        if (std::string(f->next->name) == event) return f->name;
    }
    return "";
}

TEST_F(HostsTest, CreateAndStepRunTheirScriptsInOrder) {
    CInstance* self = reinterpret_cast<CInstance*>(g_GlobalObject);
    std::vector<std::string> order;
    std::vector<std::string> firstCall;
    {
        game_test::BuiltinRecorder recorder({"application_surface_draw_enable", "randomise", "variable_struct_get",
                                             "@@NewVNLObject@@", "clamp", "extension_stubfunc_real",
                                             "display_get_width", "keyboard_check_pressed", "keyboard_check",
                                             "array_length", "max", "min", "ini_open"});
        recorder.onCall = [&](const game_test::BuiltinCall& c) {
            if (firstCall.empty()) firstCall.push_back(c.name + "(" + (c.args.empty() ? "" : c.args[0]) + ")");
            const std::string step = StepOf("vnl_Object_obj_game_Create_0");
            if (!step.empty() && (order.empty() || order.back() != step)) order.push_back(step);
        };
        vnl_Object_obj_game_Create_0(self, self);
    }
    ASSERT_FALSE(firstCall.empty());
    EXPECT_EQ(firstCall[0], "application_surface_draw_enable(false)");
    // audio_init calls none of these builtins yet: game_init's are all seen.
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), "vnl_Script_game_init");
    EXPECT_NE(std::find(order.begin(), order.end(), "vnl_Script_game_init"), order.end());

    order.clear();
    {
        game_test::BuiltinRecorder recorder({"variable_struct_get", "extension_stubfunc_real", "display_get_width",
                                             "keyboard_check_pressed", "keyboard_check", "array_length", "max", "min",
                                             "clamp", "irandom_range", "random_range", "variable_global_exists",
                                             "window_get_width", "window_get_fullscreen"});
        recorder.onCall = [&](const game_test::BuiltinCall&) {
            const std::string step = StepOf("vnl_Object_obj_game_Step_0");
            if (!step.empty() && (order.empty() || order.back() != step)) order.push_back(step);
        };
        vnl_Object_obj_game_Step_0(self, self);
    }
    // Each step seen once, in the fixed order (steps that call none of these
    // builtins are not seen).
    const std::vector<std::string> fixed = {"vnl_Script_game_step",   "vnl_Script_save_step",
                                            "vnl_Script_display_step", "vnl_Script_audio_step",
                                            "vnl_Script_cheats_step",  "vnl_Script_steam_step"};
    size_t at = 0;
    for (const std::string& s : order) {
        while (at < fixed.size() && fixed[at] != s) ++at;
        EXPECT_LT(at, fixed.size()) << s << " out of order";
    }
    EXPECT_EQ(order.front(), "vnl_Script_game_step");
    EXPECT_EQ(order.back(), "vnl_Script_steam_step");
}

TEST_F(HostsTest, GuiSurfaceKeptUntilTheGuiSizeChanges) {
    game_->Step(1);
    const double first = vnl::Real(*Global("gui_surface"));
    ASSERT_TRUE(vnl::Truth(Builtin("surface_exists", {Num(first)})));
    const double w = Real(Builtin("display_get_gui_width", {}));
    const double h = Real(Builtin("display_get_gui_height", {}));
    EXPECT_EQ(Real(Builtin("surface_get_width", {Num(first)})), w);
    game_->Step(2);
    EXPECT_EQ(vnl::Real(*Global("gui_surface")), first) << "same size, same surface";
    // A new GUI size: a surface of that size in place of the old one, which
    // is freed (as many surfaces live as before).
    const int live = LiveSurfaces();
    Builtin("display_set_gui_size", {Num(w / 2), Num(h / 2)});
    const double w2 = Real(Builtin("display_get_gui_width", {}));
    const double h2 = Real(Builtin("display_get_gui_height", {}));
    ASSERT_NE(w2, w) << "the GUI size changed";
    // (The game's display settings fit the GUI again at each frame's step,
    // so the GUI events run here at once.)
    CInstance* self = reinterpret_cast<CInstance*>(g_GlobalObject);
    vnl_Object_obj_game_Draw_74(self, self);
    vnl_Object_obj_game_Draw_75(self, self);
    const double second = vnl::Real(*Global("gui_surface"));
    EXPECT_EQ(Real(Builtin("surface_get_width", {Num(second)})), w2);
    EXPECT_EQ(Real(Builtin("surface_get_height", {Num(second)})), h2);
    EXPECT_EQ(LiveSurfaces(), live);
    vnl_Object_obj_game_Draw_74(self, self);
    vnl_Object_obj_game_Draw_75(self, self);
    EXPECT_EQ(vnl::Real(*Global("gui_surface")), second);
}

TEST_F(HostsTest, GuiLayerStartsTransparentAndGlowGoesUnderIt) {
    SetGlowSpy();
    scr_life::SetLifeDrawHookForTests(&HostsTest::PaintWorld);
    game_test::BuiltinRecorder recorder({"draw_surface_stretched"});
    game_->Step(2);
    // Nothing is drawn in the GUI events: the world shows through.
    int w = 0, h = 0;
    const uint32_t centre = FramePixel(640, 360, &w, &h);
    ASSERT_GT(w, 0);
    EXPECT_EQ(centre, kWorldColour);
    // Per frame: the world (Post Draw), then the glow on the screen, then the
    // GUI layer over the whole GUI area.
    ASSERT_EQ(g_glowTargets.size(), 2u);
    for (double t : g_glowTargets) EXPECT_EQ(t, -1) << "the glow goes to the screen";
    const double gui = vnl::Real(*Global("gui_surface"));
    ASSERT_EQ(recorder.Calls().size(), 4u);
    const game_test::BuiltinCall& layer = recorder.Calls()[3];
    EXPECT_EQ(ArgNumber(layer, 0), gui);
    EXPECT_EQ(layer.numbers[1], 0);
    EXPECT_EQ(layer.numbers[2], 0);
    EXPECT_EQ(layer.numbers[3], Real(Builtin("display_get_gui_width", {})));
    EXPECT_EQ(layer.numbers[4], Real(Builtin("display_get_gui_height", {})));
    if (const char* keep = std::getenv("VN_HOSTS_FRAME_PNG")) GameHarness::SaveFrame(keep);
}

TEST_F(HostsTest, ALostGuiSurfaceSkipsGlowAndLayerButGivesTheTargetBack) {
    CInstance* self = reinterpret_cast<CInstance*>(g_GlobalObject);
    SetGlowSpy();
    game_test::BuiltinRecorder recorder({"draw_surface_stretched"});
    const double before = Real(Builtin("surface_get_target", {}));
    vnl_Object_obj_game_Draw_74(self, self);
    const double gui = vnl::Real(*Global("gui_surface"));
    EXPECT_EQ(Real(Builtin("surface_get_target", {})), gui);
    SetGlobal("gui_surface", Num(-1));  // lost between Begin and End
    vnl_Object_obj_game_Draw_75(self, self);
    Builtin("surface_free", {Num(gui)});
    EXPECT_EQ(Real(Builtin("surface_get_target", {})), before) << "the target stack as before Begin";
    EXPECT_TRUE(g_glowTargets.empty());
    EXPECT_TRUE(recorder.Calls().empty());
    // The next Begin makes a new surface; End then composites and draws it.
    vnl_Object_obj_game_Draw_74(self, self);
    vnl_Object_obj_game_Draw_75(self, self);
    EXPECT_EQ(Real(Builtin("surface_get_target", {})), before);
    EXPECT_EQ(g_glowTargets.size(), 1u);
    ASSERT_EQ(recorder.Calls().size(), 1u);
    EXPECT_TRUE(vnl::Truth(Builtin("surface_exists", {*Global("gui_surface")})));
    // Without a glow method on the controller the layer is still drawn.
    Text name("myc_glow_composite");
    Builtin("variable_instance_set", {Num(kControllerId), name, Num(0)});
    vnl_Object_obj_game_Draw_74(self, self);
    vnl_Object_obj_game_Draw_75(self, self);
    EXPECT_EQ(g_glowTargets.size(), 1u);
    EXPECT_EQ(recorder.Calls().size(), 2u);
}

TEST_F(HostsTest, WorldLandsInTheWindowRectangleOnBlack) {
    scr_life::SetLifeDrawHookForTests(&HostsTest::PaintWorld);
    game_->Step(1);
    // An application surface wider than the window, its aspect kept: the
    // world is letter-boxed in the frame whose start applies the new size.
    const bool keepAspect = g_AppSurface.keepAspect;
    g_AppSurface.keepAspect = true;
    Builtin("surface_resize", {Num(g_ApplicationSurface), Num(1280), Num(480)});
    std::vector<game_test::BuiltinCall> calls;
    {
        game_test::BuiltinRecorder recorder({"draw_surface_stretched", "draw_clear", "application_get_position"});
        game_->Step(1);
        calls = recorder.Calls();
    }
    // The rectangle of that frame (the size it applied holds until the next
    // frame starts).
    std::vector<double> rect;
    vnl::Local p = Builtin("application_get_position", {});
    for (int i = 0; i < 4; ++i) rect.push_back(RValue_AsReal(&p.pRefArray->items[i]));
    g_AppSurface.keepAspect = keepAspect;
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0].name, "draw_clear");
    EXPECT_EQ(calls[0].numbers[0], 0);
    EXPECT_EQ(calls[1].name, "application_get_position");
    const game_test::BuiltinCall& world = calls[2];
    EXPECT_EQ(world.name, "draw_surface_stretched");
    EXPECT_EQ(ArgNumber(world, 0), double(g_ApplicationSurface));
    EXPECT_EQ(world.numbers[1], rect[0]);
    EXPECT_EQ(world.numbers[2], rect[1]);
    EXPECT_EQ(world.numbers[3], rect[2] - rect[0]);
    EXPECT_EQ(world.numbers[4], rect[3] - rect[1]);
    // The world inside that rectangle, black above and below it.
    int w = 0, h = 0;
    FramePixel(0, 0, &w, &h);
    ASSERT_GT(rect[1], 1) << "letter-boxed: " << rect[0] << " " << rect[1] << " " << rect[2] << " " << rect[3];
    EXPECT_EQ(rect[3] - rect[1], std::round((rect[2] - rect[0]) * 480 / 1280));
    EXPECT_EQ(FramePixel(w / 2, int(rect[1]) / 2), 0xFF000000u) << "black above the world";
    EXPECT_EQ(FramePixel(w / 2, int(rect[3] + h) / 2), 0xFF000000u) << "black below the world";
    EXPECT_EQ(FramePixel(w / 2, int((rect[1] + rect[3]) / 2)), kWorldColour);
    if (const char* keep = std::getenv("VN_HOSTS_LETTERBOX_PNG")) GameHarness::SaveFrame(keep);
}

TEST_F(HostsTest, LifeStepsOnlyWhileNothingHoldsTheGame) {
    const scr_life::LifeCallsForTests created = scr_life::LifeCalls();
    EXPECT_EQ(created.init, 1);
    const RValue* mushrooms = Global("mushrooms");
    ASSERT_NE(mushrooms, nullptr);
    ASSERT_EQ(RValue_Kind(mushrooms), VALUE_ARRAY);
    EXPECT_EQ(mushrooms->pRefArray->length, 0);
    vnl::Local life = Builtin("instance_find", {Num(kObjLife), Num(0)});
    EXPECT_EQ(Real(Builtin("variable_instance_get", {life, Text("depth")})), -10);

    const struct {
        const char* what;
        bool intro, pause;
        int64_t steps;
    } frames[] = {
        {"free", false, false, 1},
        {"paused", false, true, 0},
        {"intro playing", true, false, 0},
        {"intro playing while paused", true, true, 0},
        {"intro over", false, false, 1},
    };
    for (const auto& f : frames) {
        scr_life::SetIntroPlayingForTests(f.intro);
        SetGlobal("pause_open", RValue{{f.pause ? 1.0 : 0.0}, 0, VALUE_BOOL});
        const scr_life::LifeCallsForTests before = scr_life::LifeCalls();
        game_->Step(1);
        const scr_life::LifeCallsForTests after = scr_life::LifeCalls();
        EXPECT_EQ(after.step - before.step, f.steps) << f.what;
        EXPECT_EQ(after.draw - before.draw, 1) << f.what << ": drawn every frame";
        EXPECT_EQ(after.intro - before.intro, 1) << f.what;
    }
}

}  // namespace
