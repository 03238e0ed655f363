// The game's own data file loaded on the offscreen driver and stepped: the
// forest controller's Draw event draws the underground (soil bands and salt)
// and the mycelium controller's Draw GUI event a fixture strand, both onto a
// surface of the window's size, read back. (The room's instances are on no
// layer yet, so the room draw does not reach them.) VN_GAME_DRAW_PNG=<file>
// keeps a copy of the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "game/obj_mycelium_controller/obj_mycelium_controller_strands.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_world/scr_world_chunks.h"
#include "game/scr_world/scr_world_draw.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Object/Instance.h"
#include "tests/game/GameHarness.h"
#include "tests/game/PlayerInput.h"

namespace obj_forest_controller {
void vnl_Object_obj_forest_controller_Draw_0(CInstance* self, CInstance* other);
}
namespace obj_mycelium_controller {
void vnl_Object_obj_mycelium_controller_Draw_64(CInstance* self, CInstance* other);
}

namespace {

using game_test::GameHarness;
using game_test::Text;

constexpr int kObjForestController = 0;
constexpr int kObjMyceliumController = 4;

class WholeGameDrawTest : public game_test::GameTest {
protected:
    CInstance* Self() { return reinterpret_cast<CInstance*>(g_GlobalObject); }
    template <class... A>
    vnl::Local Builtin(const char* name, A&&... a) {
        QXCFunctionRef ref{name, -1};
        EXPECT_TRUE(Function_Find(name, &ref.index)) << name;
        return vnl::CallBuiltin(Self(), Self(), ref, std::forward<A>(a)...);
    }
    void Set(const RValue& s, const char* key, const vnl::Arg& v) { Builtin("variable_struct_set", s, Text(key), *v.Get()); }
    vnl::Local Get(const RValue& s, const char* key) { return Builtin("variable_struct_get", s, Text(key)); }
    CInstance* Controller(int object) { return player_input::Find(object); }
    vnl::Local Var(CInstance* inst, const char* name) {
        return Builtin("variable_instance_get", double(inst->id), Text(name));
    }

    // The surfaces the kept layers' tests draw their pictures on, one a size,
    // each with a buffer to read it back into; FreeTargets lets them go.
    struct Target {
        int w, h;
        vnl::Local surface, buf;
    };
    std::vector<Target> targets_;
    Target& TargetOf(int w, int h) {
        for (Target& t : targets_)
            if (t.w == w && t.h == h) return t;
        targets_.push_back({w, h, Builtin("surface_create", w, h), Builtin("buffer_create", w * h * 4, 0, 1)});
        return targets_.back();
    }
    // The md5 of the target's pixels.
    std::string PictureOf(Target& t) {
        Builtin("buffer_get_surface", t.buf, t.surface, 0);
        const vnl::Local md5 = Builtin("buffer_md5", t.buf, 0, t.w * t.h * 4);
        return std::string(RValue_StringText(&md5));
    }
    void FreeTargets() {
        for (Target& t : targets_) {
            Builtin("buffer_delete", t.buf);
            Builtin("surface_free", t.surface);
        }
        targets_.clear();
    }

    struct Frame {
        int w = 0, h = 0;
        std::vector<uint8_t> rgba;
        const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4]; }
        // The mean colour of a rectangle.
        std::array<double, 3> Mean(int x0, int y0, int x1, int y1) const {
            std::array<double, 3> m{0, 0, 0};
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    for (int c = 0; c < 3; ++c) m[size_t(c)] += At(x, y)[c];
            for (double& v : m) v /= double((x1 - x0) * (y1 - y0));
            return m;
        }
        int Count(int x0, int y0, int x1, int y1, const uint8_t (&rgb)[3], int tolerance) const {
            int n = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const uint8_t* p = At(x, y);
                    n += std::abs(p[0] - rgb[0]) <= tolerance && std::abs(p[1] - rgb[1]) <= tolerance &&
                         std::abs(p[2] - rgb[2]) <= tolerance;
                }
            return n;
        }
    };
    Frame Read() {
        Frame f;
        f.rgba = GameHarness::ReadFrame(&f.w, &f.h);
        return f;
    }
};

TEST_F(WholeGameDrawTest, SoilBandsSaltAndStrandsReachTheScreen) {
    wad_test::ConsoleCapture capture;
    GameHarness game(game_test::kGameDataFile, {.graphics = true});
    ASSERT_TRUE(game.Load()) << capture.Errors();
    ASSERT_EQ(game.Step(2), 2);
    CInstance* ctrl = Controller(kObjMyceliumController);
    CInstance* forest = Controller(kObjForestController);
    ASSERT_NE(ctrl, nullptr);
    ASSERT_NE(forest, nullptr);
    // A finished strand of 60 cells of side 6 along y 600 from x 300.
    vnl::Local cells = Builtin("array_create", 0);
    for (int i = 0; i < 60; ++i) {
        vnl::Local c = Builtin("@@NewVNLObject@@");
        Set(c, "x", 300 + i * 5), Set(c, "y", 600), Set(c, "w", 6);
        Builtin("array_push", cells, c);
    }
    vnl::Local branch = Builtin("@@NewVNLObject@@");
    Set(branch, "cells", cells);
    vnl::Local branches = Builtin("array_create", 1, branch);
    vnl::Local g = Builtin("@@NewVNLObject@@");
    Set(g, "branches", branches), Set(g, "vbuf", -1), Set(g, "finished", vnl::Bool(true));
    Set(g, "bx1", 297), Set(g, "by1", 597), Set(g, "bx2", 600), Set(g, "by2", 603);
    Builtin("array_push", Var(ctrl, "myc_growths"), g);
    Builtin("array_push", Var(ctrl, "myc_unbaked"), g);

    // The controllers' draw events onto a surface of the window's size, its
    // top-left the view's (no camera: the view starts at the origin). The
    // sprite draw culls against the window's view, so the surface is no
    // bigger than the window.
    const int sw = int(vnl::Real(Builtin("window_get_width"))), sh = int(vnl::Real(Builtin("window_get_height")));
    ASSERT_GT(sh, 480 + 2 * 64 + 32);
    vnl::Local surface = Builtin("surface_create", sw, sh);
    // The forest's camera and the controller's copy of it at the origin.
    auto setVar = [&](CInstance* inst, const char* name, double v) {
        Builtin("variable_instance_set", double(inst->id), Text(name), v);
    };
    for (const char* v : {"camera_x", "camera_y", "camera_view_x", "camera_view_y", "camera_vx", "camera_vy"})
        setVar(forest, v, 0);
    Builtin("camera_set_view_pos", Var(forest, "forest_camera"), 0, 0);
    setVar(ctrl, "myc_camera_x", 0), setVar(ctrl, "myc_camera_y", 0);
    auto frame = [&] {
        Builtin("surface_set_target", surface);
        Builtin("draw_clear_alpha", 0, 1);
        obj_forest_controller::vnl_Object_obj_forest_controller_Draw_0(forest, forest);
        obj_mycelium_controller::vnl_Object_obj_mycelium_controller_Draw_64(ctrl, ctrl);
        Builtin("surface_reset_target");
        Frame f;
        f.w = sw, f.h = sh;
        f.rgba.resize(size_t(f.w) * size_t(f.h) * 4);
        vnl::Local buf = Builtin("buffer_create", f.w * f.h * 4, 0, 1);
        Builtin("buffer_get_surface", buf, surface, 0);
        for (size_t i = 0; i < f.rgba.size(); i += 4) {
            const uint32_t p = uint32_t(vnl::Real(Builtin("buffer_peek", buf, double(i), 5)));  // u32, little-endian
            for (size_t k = 0; k < 4; ++k) f.rgba[i + k] = uint8_t(p >> (8 * k));
        }
        Builtin("buffer_delete", buf);
        return f;
    };
    frame();
    // The first frame makes and generates the chunks in view. A salt item
    // of each kind where the view shows it, beside what
    // generation put there.
    const RValue* world = Global("world");
    ASSERT_NE(world, nullptr);
    for (int kind = 0; kind < 3; ++kind) {
        vnl::Local item = Builtin("@@NewVNLObject@@");
        Set(item, "x", 700 + kind * 100), Set(item, "y", 650), Set(item, "kind", kind), Set(item, "cell", 0);
        Set(item, "collected", vnl::Bool(false));
        vnl::Local chunk0 = Get(Get(*world, "chunks"), "c0");
        ASSERT_EQ(RValue_Kind(&chunk0), VALUE_OBJECT) << "the first frame made chunk 0";
        Builtin("array_push", Get(chunk0, "foods"), item);
    }

    const Frame with = frame();
    if (const char* png = std::getenv("VN_GAME_DRAW_PNG")) {
        uint8_t* bytes = nullptr;
        size_t size = 0;
        if (PNG_EncodeRGBA(with.rgba.data(), with.w, with.h, &bytes, &size)) {
            std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(bytes), std::streamsize(size));
            std::free(bytes);
        }
    }
    const double tile = vnl::Real(Get(*world, "tile"));
    ASSERT_EQ(vnl::Real(Get(*world, "surface_y")), 480);
    // Below the surface line the soil rows: band 0 (rows 0-1) and band 1 (rows 2-3), two variants of the
    // plain soil (a warm brown).
    const auto band0 = with.Mean(0, 480, with.w, 480 + int(2 * tile));
    const auto band1 = with.Mean(0, 480 + int(2 * tile), with.w, std::min(with.h, 480 + int(4 * tile)));
    for (const auto& m : {band0, band1}) {
        EXPECT_GT(m[0], m[2] + 10);  // red over blue: soil
        EXPECT_GT(m[0], 40);
    }
    EXPECT_GT(std::abs(band0[0] - band1[0]) + std::abs(band0[1] - band1[1]) + std::abs(band0[2] - band1[2]), 0.5);

    // The strand in the core colour (238, 243, 226).
    const uint8_t ink[3] = {238, 243, 226};
    EXPECT_GT(with.Count(300, 597, 600, 603, ink, 2), 250 * 4);

    // Without the salt and the strand the same frame has neither: every salt
    // square in view changes and no ink is left.
    struct Square {
        int x, y;
    };
    std::vector<Square> salt;
    vnl::Local all = Get(*world, "chunks");
    for (const char* key : {"c0", "c1"}) {
        vnl::Local chunk = Get(all, key);
        if (RValue_Kind(&chunk) != VALUE_OBJECT) continue;
        vnl::Local foods = Get(chunk, "foods");
        for (int32_t i = 0; i < foods.pRefArray->length; ++i) {
            const RValue& f = foods.pRefArray->items[i];
            const double fx = vnl::Real(Get(f, "x")), fy = vnl::Real(Get(f, "y"));
            if (fx >= 16 && fx < with.w - 16 && fy >= 496 && fy < with.h - 16) salt.push_back({int(fx), int(fy)});
            Set(f, "collected", vnl::Bool(true));
        }
    }
    ASSERT_FALSE(salt.empty()) << "no salt generated in view";
    vnl::CallScript(ctrl, ctrl, obj_mycelium_controller::strands::vnl_Script_myc_tiles_clear);
    Builtin("array_resize", Var(ctrl, "myc_unbaked"), 0);
    const Frame without = frame();
    EXPECT_EQ(without.Count(300, 597, 600, 603, ink, 2), 0);
    int changed = 0;
    for (const Square& sq : salt) {
        const auto a = with.Mean(sq.x - 12, sq.y - 12, sq.x + 12, sq.y + 12);
        const auto b = without.Mean(sq.x - 12, sq.y - 12, sq.x + 12, sq.y + 12);
        changed += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 3;
    }
    EXPECT_EQ(changed, int(salt.size()));
    Builtin("surface_free", surface);
    EXPECT_EQ(capture.Errors().find("rror"), std::string::npos) << capture.Errors();
}

// The soil cells wholly inside the view and those its edges cut, drawn as
// two batches, give the picture of the plain row-by-row walk, byte for byte:
// on a view cut on every side, at the surface and deeper down.
TEST_F(WholeGameDrawTest, SoilCellsSplitByTheViewEdgeDrawTheSamePicture) {
    wad_test::ConsoleCapture capture;
    GameHarness game(game_test::kGameDataFile, {.graphics = true});
    ASSERT_TRUE(game.Load()) << capture.Errors();
    ASSERT_EQ(game.Step(2), 2);
    CInstance* forest = Controller(kObjForestController);
    ASSERT_NE(forest, nullptr);
    const int sw = int(vnl::Real(Builtin("window_get_width"))), sh = int(vnl::Real(Builtin("window_get_height")));
    vnl::Local surface = Builtin("surface_create", sw, sh);
    vnl::Local buf = Builtin("buffer_create", sw * sh * 4, 0, 1);
    struct View {
        double x, y, w, h;
    };
    for (const View v : {View{-23, 417, double(sw) - 40, double(sh) - 50}, View{37, 3011, double(sw) - 75, double(sh) - 9}}) {
        SCOPED_TRACE(v.y);
        std::string pictures[2];
        int flushes[2] = {0, 0};
        for (bool split : {false, true}) {
            scr_world::draw::SetSoilCellsSplitForTests(split);
            scr_world::draw::SetSoilLayerKeptForTests(false);
            game_test::BuiltinRecorder rec({"draw_flush"});
            rec.onCall = [&](const game_test::BuiltinCall&) { ++flushes[split]; };
            Builtin("surface_set_target", surface);
            Builtin("draw_clear_alpha", 0, 1);
            // The view's origin on the surface's, so both the cells inside
            // and those cut by its edges land on it.
            Builtin("matrix_set", 2, Builtin("matrix_build", -v.x, -v.y, 0, 0, 0, 0, 1, 1, 1));
            vnl::CallScript(Self(), Self(), scr_world::draw::vnl_Script_world_draw, v.x, v.y, v.w, v.h);
            Builtin("matrix_set", 2, Builtin("matrix_build_identity"));
            Builtin("surface_reset_target");
            Builtin("buffer_get_surface", buf, surface, 0);
            const vnl::Local md5 = Builtin("buffer_md5", buf, 0, sw * sh * 4);
            ASSERT_EQ(RValue_Kind(&md5), VALUE_STRING);
            pictures[split] = RValue_StringText(&md5);
        }
        scr_world::draw::SetSoilCellsSplitForTests(true);
        scr_world::draw::SetSoilLayerKeptForTests(true);
        EXPECT_EQ(flushes[0], 0);
        EXPECT_GE(flushes[1], 1) << "the split was taken";
        EXPECT_EQ(pictures[0], pictures[1]);
        // Not an empty picture: the soil shows in the middle of the view.
        Builtin("buffer_get_surface", buf, surface, 0);
        const uint32_t p = uint32_t(vnl::Real(Builtin("buffer_peek", buf, double((sh / 2 * sw + sw / 2) * 4), 5)));
        EXPECT_NE(p & 0xFFFFFFu, 0u);
    }
    Builtin("buffer_delete", buf);
    Builtin("surface_free", surface);
}

// The soil layer kept on a surface gives the picture of drawing its cells,
// byte for byte: when first filled, when kept, after a sideways move of the
// view by a fraction of a tile, after a move down to other rows, after its
// surface is lost, and scaled with a view at fractional positions as the
// game's camera draws it.
TEST_F(WholeGameDrawTest, KeptSoilLayerDrawsTheCellsPicture) {
    wad_test::ConsoleCapture capture;
    GameHarness game(game_test::kGameDataFile, {.graphics = true});
    ASSERT_TRUE(game.Load()) << capture.Errors();
    ASSERT_EQ(game.Step(2), 2);
    const int sw = int(vnl::Real(Builtin("window_get_width"))), sh = int(vnl::Real(Builtin("window_get_height")));
    vnl::Local surface = Builtin("surface_create", sw, sh);
    vnl::Local buf = Builtin("buffer_create", sw * sh * 4, 0, 1);
    struct Calls {
        int sprites = 0, parts = 0;
    };
    // The view drawn onto the test surface at the given scale; the picture's
    // hash and the calls it took.
    const auto draw = [&](double x, double y, double w, double h, double scale, bool kept, Calls* calls) {
        scr_world::draw::SetSoilLayerKeptForTests(kept);
        game_test::BuiltinRecorder rec({"draw_sprite", "draw_surface_part"});
        rec.onCall = [&](const game_test::BuiltinCall& c) { ++(c.name == "draw_sprite" ? calls->sprites : calls->parts); };
        Builtin("surface_set_target", surface);
        Builtin("draw_clear_alpha", 0, 1);
        Builtin("matrix_set", 2, Builtin("matrix_build", -x * scale, -y * scale, 0, 0, 0, 0, scale, scale, 1));
        vnl::CallScript(Self(), Self(), scr_world::draw::vnl_Script_world_draw, x, y, w, h);
        Builtin("matrix_set", 2, Builtin("matrix_build_identity"));
        Builtin("surface_reset_target");
        scr_world::draw::SetSoilLayerKeptForTests(true);
        Builtin("buffer_get_surface", buf, surface, 0);
        const vnl::Local md5 = Builtin("buffer_md5", buf, 0, sw * sh * 4);
        return std::string(RValue_StringText(&md5));
    };
    struct Case {
        const char* what;
        double x, y, w, h, scale;
        bool lose, refilled, fromLayer;
    };
    // The game's own scale: a view of 1920 by 1440 on a window of 1024 by 768.
    const double s = 8.0 / 15.0;
    const double vw = double(sw) - 40, vh = double(sh) - 50;
    const Case cases[] = {
        {"first fill", -23, 417, vw, vh, 1, false, true, true},
        {"kept", -23, 417, vw, vh, 1, false, false, true},
        {"moved sideways", 13, 417, vw, vh, 1, false, false, true},
        {"moved down", 13, 3011, vw, vh, 1, false, true, true},
        {"surface lost", 13, 3011, vw, vh, 1, true, true, true},
        {"at a fraction of a pixel: drawn cell by cell", 13.5, 3011.25, vw, vh, 1, false, false, false},
        {"scaled", 101, 1777, vw / s, vh / s, s, false, true, true},
        {"scaled, kept and moved", 152, 1777, vw / s, vh / s, s, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.lose) {
            const vnl::Local kept = scr_world::draw::SoilLayerSurfaceForTests();
            ASSERT_TRUE(vnl::Truth(Builtin("surface_exists", kept)));
            Builtin("surface_free", kept);
        }
        Calls direct, fromLayer;
        const std::string want = draw(c.x, c.y, c.w, c.h, c.scale, false, &direct);
        const std::string got = draw(c.x, c.y, c.w, c.h, c.scale, true, &fromLayer);
        EXPECT_EQ(got, want);
        EXPECT_EQ(direct.parts, 0);
        EXPECT_EQ(fromLayer.parts, c.fromLayer ? 1 : 0) << "the layer was drawn from its surface";
        // Kept, the soil's cells are not drawn at all; filled, they are drawn
        // onto the surface (with a column to spare).
        if (c.refilled || !c.fromLayer) {
            EXPECT_GE(fromLayer.sprites, direct.sprites);
        } else {
            EXPECT_LT(fromLayer.sprites + 100, direct.sprites);
        }
    }
    // Not an empty picture: the soil shows in the middle of the view.
    const uint32_t p = uint32_t(vnl::Real(Builtin("buffer_peek", buf, double((sh / 2 * sw + sw / 2) * 4), 5)));
    EXPECT_NE(p & 0xFFFFFFu, 0u);
    Builtin("buffer_delete", buf);
    Builtin("surface_free", surface);
    EXPECT_EQ(capture.Errors().find("rror"), std::string::npos) << capture.Errors();
}

// The view drawn onto a surface it covers exactly, as the game draws it: the
// band edges and dirt specks then go on the kept layer too, refilled when
// their draws change, and the picture stays byte for byte that of drawing
// everything directly. Where the layer could show other pixels it steps back.
TEST_F(WholeGameDrawTest, KeptSoilLayerHoldsTheEdgesAndSpecks) {
    wad_test::ConsoleCapture capture;
    GameHarness game(game_test::kGameDataFile, {.graphics = true});
    ASSERT_TRUE(game.Load()) << capture.Errors();
    ASSERT_EQ(game.Step(2), 2);
    struct Calls {
        int sprites = 0, parts = 0, surfaces = 0;
        int Total() const { return sprites + parts; }
    };
    // The view drawn at the scale onto a surface of pw by ph pixels; the
    // picture's hash and the calls it took.
    const auto draw = [&](double x, double y, double w, double h, double scale, double shift, int pw, int ph,
                          bool kept, Calls* calls) {
        Target& t = TargetOf(pw, ph);
        scr_world::draw::SetSoilLayerKeptForTests(kept);
        game_test::BuiltinRecorder rec({"draw_sprite", "draw_sprite_part", "draw_surface_part"});
        rec.onCall = [&](const game_test::BuiltinCall& c) {
            ++(c.name == "draw_sprite" ? calls->sprites : c.name == "draw_sprite_part" ? calls->parts : calls->surfaces);
        };
        Builtin("surface_set_target", t.surface);
        Builtin("draw_clear_alpha", 0, 1);
        Builtin("matrix_set", 2,
                Builtin("matrix_build", -(x + shift) * scale, -(y + shift) * scale, 0, 0, 0, 0, scale, scale, 1));
        vnl::CallScript(Self(), Self(), scr_world::draw::vnl_Script_world_draw, x, y, w, h);
        Builtin("matrix_set", 2, Builtin("matrix_build_identity"));
        Builtin("surface_reset_target");
        scr_world::draw::SetSoilLayerKeptForTests(true);
        return PictureOf(t);
    };
    vnl::Local world = Builtin("variable_global_get", Text("world"));
    const double tile = vnl::Real(Get(world, "tile"));
    const double seed = vnl::Real(Get(world, "seed"));
    const double surfaceY = vnl::Real(Get(world, "surface_y"));
    vnl::Local worldgen = Builtin("variable_global_get", Text("worldgen"));
    const vnl::Local chance = Get(worldgen, "dirt_chance");
    enum Change { kNone, kLose, kSeed, kChance, kSpy, kDetailsOff };
    enum Expect { kKept, kRefilled, kDetailsDirect, kAllDirect };
    struct Case {
        const char* what;
        double x, y, scale;
        int pw, ph;
        Change change;
        Expect expect;
        double shift = 0;  // the target's edge this far right of and below the view's
    };
    const double s = 8.0 / 15.0;  // the game's own: 1920 by 1440 on 1024 by 768
    const Case cases[] = {
        {"first fill", -23, 417, 1, 1024, 768, kNone, kRefilled},
        {"kept", -23, 417, 1, 1024, 768, kNone, kKept},
        {"moved sideways within the spare columns", -23 + 2 * tile + 5, 417, 1, 1024, 768, kNone, kKept},
        {"moved sideways past them", -23 + 9 * tile, 417, 1, 1024, 768, kNone, kRefilled},
        {"moved down a row", -23 + 9 * tile, 417 + tile, 1, 1024, 768, kNone, kRefilled},
        {"surface lost", -23 + 9 * tile, 417 + tile, 1, 1024, 768, kLose, kRefilled},
        {"another seed: other specks", -23 + 9 * tile, 417 + tile, 1, 1024, 768, kSeed, kRefilled},
        {"another seed, kept", -23 + 9 * tile, 417 + tile, 1, 1024, 768, kNone, kKept},
        // The same view: only the setting tells the specks apart.
        {"another dirt chance: other specks", -23 + 9 * tile, 417 + tile, 1, 1024, 768, kChance, kRefilled},
        {"another dirt chance, kept", -23 + 9 * tile, 417 + tile, 1, 1024, 768, kNone, kKept},
        {"the soil's top in view", 300, surfaceY - 211, 1, 1024, 768, kNone, kRefilled},
        {"deep and scaled", 101, 2777, s, 1024, 768, kNone, kRefilled},
        {"deep and scaled, kept", 101 + tile, 2777, s, 1024, 768, kNone, kKept},
        {"a spy stands in for the scripts: they are called", 101, 2777, s, 1024, 768, kSpy, kDetailsDirect},
        {"details kept off the layer", 101, 2777, s, 1024, 768, kDetailsOff, kDetailsDirect},
        // 3 pixels for every 2 units: pixel centres fall on texel edges.
        {"at three pixels to two units: drawn directly", 40, 900, 1.5, 960, 720, kNone, kAllDirect},
        // Whole view, but the target's edge half a unit off it: pixel centres
        // on texel edges again.
        {"target edge between whole coordinates: drawn directly", 40, 900, 1, 1024, 768, kNone, kAllDirect, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.change == kLose) {
            const vnl::Local kept = scr_world::draw::SoilLayerSurfaceForTests();
            ASSERT_TRUE(vnl::Truth(Builtin("surface_exists", kept)));
            Builtin("surface_free", kept);
        }
        if (c.change == kSeed) Set(world, "seed", seed + 17);
        if (c.change == kChance) Set(worldgen, "dirt_chance", std::min(1.0, vnl::Real(chance) + 0.2));
        scr_world::draw::SetSoilDetailsKeptForTests(c.change != kDetailsOff);
        int spied = 0;
        if (c.change == kSpy) {
            scr_world::SetCallSpyForTests([&](const char* name, int32_t, RValue**, RValue&) {
                spied += std::string(name) == "world_draw_dirt";
                return false;
            });
        }
        const double w = c.pw / c.scale, h = c.ph / c.scale;
        Calls direct, layered;
        const std::string want = draw(c.x, c.y, w, h, c.scale, c.shift, c.pw, c.ph, false, &direct);
        const std::string got = draw(c.x, c.y, w, h, c.scale, c.shift, c.pw, c.ph, true, &layered);
        scr_world::SetCallSpyForTests({});
        scr_world::draw::SetSoilDetailsKeptForTests(true);
        EXPECT_EQ(got, want);
        EXPECT_EQ(direct.surfaces, 0);
        EXPECT_EQ(layered.surfaces, c.expect == kAllDirect ? 0 : 1);
        EXPECT_EQ(scr_world::draw::SoilLayerHoldsDetailsForTests(), c.expect == kKept || c.expect == kRefilled);
        switch (c.expect) {
            case kKept:  // no cell, strip or speck drawn
                EXPECT_LT(layered.Total() + 200, direct.Total());
                EXPECT_LT(layered.parts + 50, direct.parts);
                break;
            case kRefilled:  // all of them drawn, onto the surface, with the spare columns
                EXPECT_GT(layered.parts, direct.parts);
                break;
            case kDetailsDirect:
                if (c.change == kSpy) {
                    EXPECT_EQ(spied, 2);
                }
                EXPECT_EQ(layered.parts, direct.parts);
                break;
            case kAllDirect:
                EXPECT_EQ(layered.Total(), direct.Total());
                break;
        }
    }
    Set(world, "seed", seed);
    Set(worldgen, "dirt_chance", chance);
    FreeTargets();
    EXPECT_EQ(capture.Errors().find("rror"), std::string::npos) << capture.Errors();
}

// The mycelium's baked strand buffers kept on a layer give the picture of
// submitting the buffers, byte for byte, RGBA included, over a translucent
// background: filled, kept, after moves within and past the layer's spare
// stretch, after a new growth is baked (in another colour, over the first),
// after the tile merges its growths, after every buffer is freed and one made
// again under a reused id, after the surface is lost, and at the game's own
// scale. Where the copy could differ (pixel centres on texel edges, blending
// off) the buffers are submitted as before. A draw before any buffer makes
// the layer's surface and changes no pixel.
TEST_F(WholeGameDrawTest, KeptStrandLayerDrawsTheBuffersPicture) {
    namespace strands = obj_mycelium_controller::strands;
    wad_test::ConsoleCapture capture;
    GameHarness game(game_test::kGameDataFile, {.graphics = true});
    ASSERT_TRUE(game.Load()) << capture.Errors();
    ASSERT_EQ(game.Step(2), 2);
    CInstance* ctrl = Controller(kObjMyceliumController);
    ASSERT_NE(ctrl, nullptr);
    vnl::CallScript(ctrl, ctrl, strands::vnl_Script_myc_tiles_clear);
    Builtin("array_resize", Var(ctrl, "myc_unbaked"), 0);
    const auto setVar = [&](const char* name, const vnl::Arg& v) {
        Builtin("variable_instance_set", double(ctrl->id), Text(name), *v.Get());
    };
    const vnl::Local coreColour = Var(ctrl, "myc_core_color");
    // A finished growth of one branch: n cells from (x, y), dx apart, of
    // widths 1 to 7 in turn, queued for baking.
    std::vector<vnl::Local> growths;
    const auto grow = [&](double x, double y, double dx, double dy, int n) {
        vnl::Local cells = Builtin("array_create", 0);
        for (int i = 0; i < n; ++i) {
            vnl::Local c = Builtin("@@NewVNLObject@@");
            Set(c, "x", x + i * dx), Set(c, "y", y + i * dy), Set(c, "w", 1 + i % 7);
            Builtin("array_push", cells, c);
        }
        vnl::Local branch = Builtin("@@NewVNLObject@@");
        Set(branch, "cells", cells);
        vnl::Local g = Builtin("@@NewVNLObject@@");
        Set(g, "branches", Builtin("array_create", 1, branch)), Set(g, "vbuf", -1), Set(g, "finished", vnl::Bool(true));
        const double x2 = x + (n - 1) * dx, y2 = y + (n - 1) * dy;
        Set(g, "bx1", std::min(x, x2)), Set(g, "by1", std::min(y, y2)), Set(g, "bx2", std::max(x, x2));
        Set(g, "by2", std::max(y, y2));
        Builtin("array_push", Var(ctrl, "myc_growths"), g);
        Builtin("array_push", Var(ctrl, "myc_unbaked"), g);
        growths.push_back(g);
        return g;
    };
    struct Calls {
        int submits = 0, copies = 0;
    };
    // The view at (x, y) drawn at the scale onto a pw by ph target, as the
    // controller's Draw GUI draws it (the strands' rectangle 64 units beyond
    // the view); the picture's hash and the calls it took.
    const auto draw = [&](double x, double y, double scale, int pw, int ph, bool kept, bool blend, Calls* calls) {
        Target& t = TargetOf(pw, ph);
        strands::SetStrandLayerKeptForTests(kept);
        game_test::BuiltinRecorder rec({"vertex_submit", "draw_surface_part"});
        rec.onCall = [&](const game_test::BuiltinCall& c) { ++(c.name == "vertex_submit" ? calls->submits : calls->copies); };
        Builtin("surface_set_target", t.surface);
        Builtin("draw_clear_alpha", 0x405060, 0.5);
        Builtin("matrix_set", 2, Builtin("matrix_build", -x * scale, -y * scale, 0, 0, 0, 0, scale, scale, 1));
        if (!blend) Builtin("gpu_set_blendenable", vnl::Bool(false));
        const double w = pw / scale, h = ph / scale;
        vnl::CallScript(ctrl, ctrl, strands::vnl_Script_myc_draw_strands, 0xFFFFFF, x - 64, y - 64, x + w + 64, y + h + 64);
        Builtin("gpu_set_blendenable", vnl::Bool(true));
        Builtin("matrix_set", 2, Builtin("matrix_build_identity"));
        Builtin("surface_reset_target");
        strands::SetStrandLayerKeptForTests(true);
        return PictureOf(t);
    };
    enum Change { kNone, kBake, kBakeSame, kBakeLast, kMerge, kClear, kRemake, kLose, kNoBlend, kFog, kHalf };
    // kOver: only the new growth's buffer is drawn, over the kept layer.
    enum Expect { kKept, kRefilled, kOver, kDirect };
    struct Case {
        const char* what;
        double x, y, scale;
        int pw, ph;
        Change change;
        Expect expect;
    };
    const double s = 8.0 / 15.0;  // the game's own: 1920 by 1440 on 1024 by 768
    const Case cases[] = {
        {"first fill", 200, 400, 1, 1024, 768, kNone, kRefilled},
        {"kept", 200, 400, 1, 1024, 768, kNone, kKept},
        {"moved within the spare stretch", 293, 341, 1, 1024, 768, kNone, kKept},
        {"moved past it", 700, 341, 1, 1024, 768, kNone, kRefilled},
        // Drawn between the first tile's buffers and the second's: with every
        // square in one colour the order does not show.
        {"a growth in the same colour baked into the first tile", 700, 341, 1, 1024, 768, kBakeSame, kOver},
        {"a growth baked over the first, in another colour", 700, 341, 1, 1024, 768, kBake, kRefilled},
        {"kept with both", 650, 380, 1, 1024, 768, kNone, kKept},
        // After every buffer the layer holds, whatever the colours.
        {"a growth baked into the last tile", 650, 380, 1, 1024, 768, kBakeLast, kOver},
        {"the first tile all in view", 200, 400, 1, 1024, 768, kNone, kRefilled},
        // The joined buffers hold the same squares in the same order.
        {"the tiles merged", 200, 400, 1, 1024, 768, kMerge, kKept},
        {"moved back", 650, 380, 1, 1024, 768, kNone, kRefilled},
        {"every buffer freed, one growth made", 650, 380, 1, 1024, 768, kClear, kRefilled},
        {"that one freed, another made under its id", 650, 380, 1, 1024, 768, kRemake, kRefilled},
        {"surface lost", 650, 380, 1, 1024, 768, kLose, kRefilled},
        {"the game's scale", 101, 77, s, 1024, 768, kNone, kRefilled},
        {"the game's scale, kept and moved", 160, 90, s, 1024, 768, kNone, kKept},
        // 3 pixels for every 2 units: pixel centres fall on texel edges.
        {"three pixels to two units: submitted", 400, 500, 1.5, 960, 720, kNone, kDirect},
        {"blending off: submitted", 650, 380, 1, 1024, 768, kNoBlend, kDirect},
        {"fog on: submitted", 650, 380, 1, 1024, 768, kFog, kDirect},
        // Squares whose edges are not whole: a copy could round them otherwise.
        {"a growth at half units: submitted", 650, 380, 1, 1024, 768, kHalf, kDirect},
    };
    // Before any buffer: the layer's surface is made, the target is left as
    // it was and the first fill below still draws the buffers onto it.
    {
        strands::ForgetStrandLayerForTests();
        Calls direct, layered;
        const std::string want = draw(200, 400, 1, 1024, 768, false, true, &direct);
        const int64_t fills = strands::StrandLayerFills();
        const std::string got = draw(200, 400, 1, 1024, 768, true, true, &layered);
        EXPECT_EQ(got, want);
        EXPECT_EQ(direct.submits, 0);
        EXPECT_EQ(layered.copies, 0);
        EXPECT_EQ(strands::StrandLayerFills(), fills);
        EXPECT_TRUE(vnl::Truth(Builtin("surface_exists", strands::StrandLayerSurfaceForTests())));
    }
    grow(300, 600, 5, 0, 120);
    grow(450, 450, 0, 4, 90);
    grow(1500, 520, 3, 2, 100);  // right of the first view and its stretch
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.change == kBakeSame) grow(720, 560, 4, 1, 80);
        if (c.change == kBake) {
            setVar("myc_core_color", 0x2040E0);
            grow(420, 580, 4, 1, 80);
        }
        if (c.change == kBakeLast) grow(1600, 600, 3, 0, 50);
        if (c.change == kMerge) {
            vnl::Local tiles = Var(ctrl, "myc_tile_list");
            for (int32_t i = 0; i < tiles.pRefArray->length; ++i) {
                vnl::CallScript(ctrl, ctrl, strands::vnl_Script_myc_tile_merge, tiles.pRefArray->items[i]);
            }
        }
        if (c.change == kClear || c.change == kRemake) {
            const double id = growths.empty() ? -1 : vnl::Real(Get(growths.back(), "vbuf"));
            vnl::CallScript(ctrl, ctrl, strands::vnl_Script_myc_tiles_clear);
            Builtin("array_resize", Var(ctrl, "myc_unbaked"), 0);
            Builtin("array_resize", Var(ctrl, "myc_growths"), 0);
            growths.clear();
            vnl::Local g = grow(300, c.change == kClear ? 620 : 640, 5, 0, 120);
            if (c.change == kRemake) {
                // Baked here, before the draws: the lowest free id, the one
                // just freed.
                vnl::CallScript(ctrl, ctrl, strands::vnl_Script_myc_growth_bake, g);
                ASSERT_EQ(vnl::Real(Get(g, "vbuf")), id);
            }
        }
        if (c.change == kHalf) grow(700.5, 700.5, 3, 0, 60);
        if (c.change == kLose) {
            const vnl::Local kept = strands::StrandLayerSurfaceForTests();
            ASSERT_TRUE(vnl::Truth(Builtin("surface_exists", kept)));
            Builtin("surface_free", kept);
        }
        const bool blend = c.change != kNoBlend;
        if (c.change == kFog) Builtin("gpu_set_fog", vnl::Bool(true), 0x808080, 0, 1000);
        Calls direct, layered;
        const std::string want = draw(c.x, c.y, c.scale, c.pw, c.ph, false, blend, &direct);
        const int64_t fills = strands::StrandLayerFills();
        const std::string got = draw(c.x, c.y, c.scale, c.pw, c.ph, true, blend, &layered);
        if (c.change == kFog) Builtin("gpu_set_fog", vnl::Bool(false), 0, 0, 1);
        EXPECT_EQ(got, want);
        EXPECT_GT(direct.submits, 0);
        EXPECT_EQ(direct.copies, 0);
        EXPECT_EQ(strands::StrandLayerFills() - fills, c.expect == kRefilled || c.expect == kOver ? 1 : 0);
        switch (c.expect) {
            case kKept:
                EXPECT_EQ(layered.submits, 0);
                EXPECT_EQ(layered.copies, 1);
                break;
            case kRefilled:  // the same buffers, onto the layer
                EXPECT_EQ(layered.submits, direct.submits);
                EXPECT_EQ(layered.copies, 1);
                break;
            case kOver:
                EXPECT_EQ(layered.submits, 1);
                EXPECT_GT(direct.submits, 1);
                EXPECT_EQ(layered.copies, 1);
                break;
            case kDirect:
                EXPECT_EQ(layered.submits, direct.submits);
                EXPECT_EQ(layered.copies, 0);
                break;
        }
    }
    // Not an empty picture: the growth made again shows in its colour, the
    // background beside it.
    {
        Target& t = TargetOf(1024, 768);
        Calls calls;
        draw(0, 0, 1, 1024, 768, true, true, &calls);
        const auto pixel = [&](int x, int y) {
            return uint32_t(vnl::Real(Builtin("buffer_peek", t.buf, double((y * 1024 + x) * 4), 5)));
        };
        EXPECT_EQ(pixel(400, 640), 0xFF2040E0u);
        EXPECT_EQ(pixel(400, 700) & 0xFFFFFFu, 0x405060u);
    }
    // Clearing the tiles frees the layer with them.
    setVar("myc_core_color", coreColour);
    const vnl::Local kept = strands::StrandLayerSurfaceForTests();
    ASSERT_TRUE(vnl::Truth(Builtin("surface_exists", kept)));
    vnl::CallScript(ctrl, ctrl, strands::vnl_Script_myc_tiles_clear);
    Builtin("array_resize", Var(ctrl, "myc_unbaked"), 0);
    Builtin("array_resize", Var(ctrl, "myc_growths"), 0);
    EXPECT_FALSE(vnl::Truth(Builtin("surface_exists", kept)));
    EXPECT_EQ(vnl::Real(strands::StrandLayerSurfaceForTests()), -1);
    FreeTargets();
    EXPECT_EQ(capture.Errors().find("rror"), std::string::npos) << capture.Errors();
}

}  // namespace
