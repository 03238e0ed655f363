// The skill tree's level ring and the build bar read back offscreen. A
// program of its own: the window it sets up outlives its harness.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>
#include <memory>

#include "game/obj_hud/hud_tree.h"
#include "game/scr_skilltree/scr_skilltree.h"
#include "game/scr_upgrades/scr_upgrades.h"
#include "runner/Object/Instance.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Graphics/DrawState.h"
#include "tests/game/GameHarness.h"
#include "tests/game/PlayerInput.h"

namespace {

using game_test::GameHarness;

// Object indices for the two instances the fixture places. The HUD's index is also the key by
// which SetUp finds it again.
constexpr int kObjGame = 1, kObjHud = 2;

// Each test gets its own loaded game with graphics on. Tests draw through Onto, then read single
// pixels with GameHarness::Pixel or the whole surface with Read.
class SkillTreeDrawTest : public game_test::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        game = std::make_unique<GameHarness>(std::vector<game_test::Placed>{{kObjGame}, {kObjHud}},
                                             game_test::HarnessOptions{.graphics = true});
        // A fatal failure here ends SetUp and gtest skips the test body, so tests may use the game
        // and hud without checking them. TearDown still runs.
        ASSERT_TRUE(game->Load()) << capture.Errors();
        // The harness's start-up leaves the circle table unset; the runner's fills it.
        B("draw_set_circle_precision", 24);
        // Sprites draw onto the surfaces below whatever the window's view.
        GR_SpriteCullDisabled = true;
        hud = player_input::Find(kObjHud);
        ASSERT_NE(hud, nullptr);
    }
    // The culling flag is a global and would carry over into later tests, so it is put back first.
    // The captured console text is checked before the game is destroyed.
    void TearDown() override {
        GR_SpriteCullDisabled = false;
        EXPECT_EQ(capture.Errors().find("ERROR"), std::string::npos) << capture.Errors();
        game.reset();
        GameTest::TearDown();
    }
    // Calls a runner builtin by name with the current Self() as both self and other. The index is
    // looked up on every call, and an unknown name fails the test with that name in the message.
    template <class... A>
    static vnl::Local B(const char* name, A&&... a) {
        QXCFunctionRef ref{name, -1};
        EXPECT_TRUE(Function_Find(name, &ref.index)) << name;
        return vnl::CallBuiltin(Self(), Self(), ref, std::forward<A>(a)...);
    }
    // draw() onto a cleared w x h surface.
    template <class F>
    vnl::Local Onto(int w, int h, F&& draw, double clearAlpha = 0) {
        // The surface passes to the caller: Read frees it, other callers call surface_free
        // themselves. With the default clear alpha of 0, a pixel that draw() never touched reads
        // back with alpha 0, which the emptiness checks rely on.
        vnl::Local surf = B("surface_create", w, h);
        B("surface_set_target", surf);
        B("draw_clear_alpha", 0, clearAlpha);
        draw();
        B("surface_reset_target");
        return surf;
    }

    // A surface's pixels, RGBA, top row first (sprite culling off while drawing).
    static std::vector<uint8_t> Read(const vnl::Local& surface, int w, int h) {
        // Consumes the surface: it is freed along with the scratch buffer. Each peek fetches one
        // pixel as an unsigned 32-bit number, which a double holds exactly, and the shifts split
        // it from the low byte up: 0xFF0000FF becomes 255, 0, 0, 255.
        std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
        vnl::Local buf = B("buffer_create", w * h * 4, 0, 1);
        B("buffer_get_surface", buf, surface, 0);
        for (size_t i = 0; i < rgba.size(); i += 4) {
            const vnl::Local v = B("buffer_peek", buf, double(i), 5);
            const uint32_t px = uint32_t(RValue_AsReal(&v));
            for (size_t k = 0; k < 4; ++k) rgba[i + k] = uint8_t(px >> (8 * k));
        }
        B("buffer_delete", buf);
        B("surface_free", surface);
        return rgba;
    }
    // Does nothing unless the environment variable is set, so ordinary runs write no files. The
    // encoder's buffer is released with free.
    static void Keep(const char* env, const std::vector<uint8_t>& rgba, int w, int h) {
        const char* path = std::getenv(env);
        if (path == nullptr) return;
        uint8_t* png = nullptr;
        size_t size = 0;
        if (PNG_EncodeRGBA(rgba.data(), w, h, &png, &size)) {
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png), std::streamsize(size));
            std::free(png);
        }
    }

    wad_test::ConsoleCapture capture;
    std::unique_ptr<GameHarness> game;
    // Borrowed from the game, so it is valid only until TearDown resets that.
    CInstance* hud = nullptr;
};

TEST_F(SkillTreeDrawTest, LevelRingLitFromTheLowerLeft) {
    // Level 2 of 5 in red over green: the chords' midpoints read back.
    const vnl::Local surf = Onto(200, 200, [&] {
        // Colours carry red in the low byte: 255 is red and 65280 is green.
        Script(scr_skilltree::vnl_Script_tree_draw_level_ring, 100, 100, 60, 2, 5, 255, 65280, 6);
    });
    // Five segments of 52 degrees run clockwise from 220 down to -40, leaving a 100 degree gap
    // centred straight down.
    const double kPi = 3.141592653589793, seg = 52;
    for (int i = 0; i < 5; ++i) {
        // Each segment is trimmed by 12% at both ends. For i = 0 it spans 213.76 to 174.24
        // degrees.
        const double a1 = 220 - i * seg - seg * 0.12, a2 = 220 - (i + 1) * seg + seg * 0.12;
        // A segment is a straight chord, so its midpoint lies inside the radius by the cosine of
        // half its span. For i = 0 that is 60 * cos(19.76), about 56.5 at 194 degrees, which lands
        // on pixel (45, 114).
        const double mid = (a1 + a2) / 2 * kPi / 180, reach = 60 * std::cos((a1 - a2) / 2 * kPi / 180);
        const int x = int(std::lround(100 + reach * std::cos(mid))), y = int(std::lround(100 - reach * std::sin(mid)));
        const uint32_t p = GameHarness::Pixel(surf, x, y);
        const uint32_t red = p & 0xFF, green = (p >> 8) & 0xFF, alpha = p >> 24;
        if (i < 2) {
            EXPECT_GT(red, 200u) << i;
            EXPECT_LT(green, 30u) << i;
            EXPECT_GT(alpha, 200u) << i;
        } else {
            // 0.35 of 255 is about 89, so the limits leave room on both sides for how blending
            // rounds or scales it.
            EXPECT_LT(red, 30u) << i;
            EXPECT_GT(green, 30u) << i;
            EXPECT_LT(alpha, 160u) << i << " the dim segments at 0.35";
        }
    }
    // The gap at the bottom stays empty.
    EXPECT_EQ(GameHarness::Pixel(surf, 100, 160) >> 24, 0u);
    B("surface_free", surf);
}

// A grown hypha at zoom 2 and offset (40, 30) covers the pixels its cells map to.
TEST_F(SkillTreeDrawTest, HyphaCoversItsCells) {
    const vnl::Local h = Script(scr_skilltree::vnl_Script_tree_hypha_build, 0, 0, 60, 80, 1, vnl::Local());
    const vnl::Local surf = Onto(300, 300, [&] { Script(scr_skilltree::vnl_Script_tree_hypha_draw, h, 40, 30, 2, 255, 1); });
    const RValue* branches = h.pObj->FindVariable("branches");
    ASSERT_NE(branches, nullptr);
    int checked = 0;
    for (int b = 0; b < branches->pRefArray->length; ++b) {
        // Held through the inner loop because cells points into this branch's object.
        const vnl::Local br = vnl::Item(*branches, b);
        const RValue* cells = br.pObj->FindVariable("cells");
        // Every third cell is sampled.
        for (int c = 0; c < cells->pRefArray->length; c += 3) {
            const vnl::Local cell = vnl::Item(*cells, c);
            const double x = RValue_AsReal(cell.pObj->FindVariable("x")), y = RValue_AsReal(cell.pObj->FindVariable("y"));
            // Aims at the middle of the scaled cell, not its edge: cell (10, 20) maps to pixel
            // (61, 71).
            const int px = int(40 + (x + 0.5) * 2), py = int(30 + (y + 0.5) * 2);
            // Cells beyond the surface have no pixel to read; the count below keeps the test from
            // passing when nearly all are skipped.
            if (px < 0 || py < 0 || px >= 300 || py >= 300) continue;
            EXPECT_EQ(GameHarness::Pixel(surf, px, py), 0xFF0000FFu) << b << " " << c;
            ++checked;
        }
    }
    EXPECT_GT(checked, 10);
    EXPECT_EQ(GameHarness::Pixel(surf, 290, 10) >> 24, 0u) << "nothing far from the hypha";
    B("surface_free", surf);
}

TEST_F(SkillTreeDrawTest, HalfOutBarLeavesNothingLeftOfTheButtonCentre) {
    B("display_set_gui_size", 1920, 1080);
    // The design layout: no offsets for a wider or taller window.
    B("variable_global_set", game_test::Text("ui_ox"), 0);
    B("variable_global_set", game_test::Text("ui_by"), 0);
    // Runs after the GUI size and offsets are set, since the bar row read below comes from this
    // layout.
    vnl::CallScript(hud, hud, obj_hud::layout::vnl_Script_hud_layout_apply);
    // Draws the build menu at a given slide over opaque black.
    auto shot = [&](double slide) {
        vnl::Local v(slide);
        B("variable_instance_set", double(hud->id), game_test::Text("hud_build_slide"), v);
        return Read(Onto(1920, 1080, [&] { obj_hud::tree::DrawBuildMenu(hud, hud); }, 1), 1920, 1080);
    };
    // The closed shot is the baseline: whatever both shots draw alike cancels out, leaving only
    // what the slide changes.
    const std::vector<uint8_t> closed = shot(0), half = shot(0.5);
    auto at = [](const std::vector<uint8_t>& p, int x, int y) { return &p[(size_t(y) * 1920 + size_t(x)) * 4]; };
    // The bar's row as the layout placed it for this GUI.
    const RValue* b = hud->FindVariable("hud_build");
    ASSERT_NE(b, nullptr);
    const int barY = int(RValue_AsReal(b->pObj->FindVariable("bar_y")));
    // Keeps the 123 rows scanned below inside the image; the lowest bar_y that fits is 957.
    ASSERT_LE(barY + 123, 1080);
    int lit = 0, differ = 0;
    for (int y = barY; y < barY + 123; ++y) {
        // Columns 0 to 125 must match exactly. Columns 126 to 199 are left unchecked.
        for (int x = 0; x < 126; ++x) differ += std::memcmp(at(half, x, y), at(closed, x, y), 4) != 0 ? 1 : 0;
        for (int x = 200; x < 1000; ++x) lit += std::memcmp(at(half, x, y), at(closed, x, y), 4) != 0 ? 1 : 0;
    }
    EXPECT_EQ(differ, 0) << "nothing of the bar left of the button's centre";
    // The scanned area is 800 by 123, or 98400 pixels, so about a fifth of it must change.
    EXPECT_GT(lit, 20000) << "the bar shows right of the button";
    Keep("VN_BUILD_BAR_PNG", half, 1920, 1080);
}

// The tree view of the game's table, fitted: kept as a picture with
// VN_TREE_VIEW_PNG=<file>; the nodes' bodies cover their centres.
TEST_F(SkillTreeDrawTest, TreeViewDraws) {
    B("display_set_gui_size", 1920, 1080);
    B("variable_global_set", game_test::Text("menu_open"), true);
    // Fitted before drawing, so that the picture and the later node lookup share one view.
    vnl::CallScript(hud, hud, obj_hud::tree::vnl_Script_hud_tree_fit);
    B("variable_global_set", game_test::Text("upgrade_points"), 3);
    // Bought nodes: their hyphae grown in, one half way.
    const RValue* levels = g_GlobalObject->FindVariable("upgrade_levels");
    const RValue* grow = g_GlobalObject->FindVariable("upgrade_grow");
    ASSERT_TRUE(levels != nullptr && grow != nullptr);
    // Sets level and growth together for each node; the spelled-out first pair fixes the type of
    // the other entries.
    for (const auto& [id, g] : {std::pair{"unlock_spore", 1.0}, {"shot_range", 1.0}, {"unlock_absorption", 0.5}}) {
        B("variable_struct_set", *levels, game_test::Text(id), 1);
        B("variable_struct_set", *grow, game_test::Text(id), g);
    }
    const std::vector<uint8_t> pic = Read(Onto(1920, 1080, [&] { obj_hud::tree::DrawTree(hud, hud); }), 1920, 1080);
    Keep("VN_TREE_VIEW_PNG", pic, 1920, 1080);
    const vnl::Local def = vnl::CallScript(hud, hud, scr_upgrades::vnl_Script_upg_def, game_test::Text("unlock_spore"));
    // Converts the node's definition to the screen point where its centre was drawn.
    const vnl::Local p = vnl::CallScript(hud, hud, obj_hud::tree::vnl_Script_hud_tree_screen, def);
    const int x = int(RValue_AsReal(p.pObj->FindVariable("x"))), y = int(RValue_AsReal(p.pObj->FindVariable("y")));
    // Pixel (100, 900) stands for the bare canvas, and the node's centre must differ from it in at
    // least one RGBA byte.
    EXPECT_NE(std::memcmp(&pic[(size_t(y) * 1920 + size_t(x)) * 4], &pic[(size_t(900) * 1920 + 100) * 4], 4), 0)
        << "the node's body and icon over the canvas";
}

}  // namespace
