// The shot hyphae drawn: the strand cell buffers read back offscreen, and a
// shot from the press to the grown strand. A program of its own: the window
// and the display scale it sets up outlive its harness.
#include <algorithm>

#include "tests/game/Hyphae/HyphaeFixture.h"


namespace {

using namespace hyphae_test;

class HyphaeDrawTest : public HyphaeTest {
protected:
    void SetUp() override {
        game_test::GameTest::SetUp();
        Load({{kObjGame}, {kObjController, 0, 480}}, game_test::HarnessOptions{.graphics = true});
    }
    // The buffer drawn onto a cleared w x h surface, straight alpha.
    vnl::Local Draw(const vnl::Local& buf, int w, int h, double dx = 0, double dy = 0) {
        vnl::Local surf = Builtin("surface_create", w, h);
        Builtin("surface_set_target", surf);
        Builtin("draw_clear_alpha", 0, 0);
        if (dx != 0 || dy != 0) Builtin("matrix_set", 2, Builtin("matrix_build", -dx, -dy, 0, 0, 0, 0, 1, 1, 1));
        Builtin("vertex_submit", buf, 4, -1);
        if (dx != 0 || dy != 0) Builtin("matrix_set", 2, Builtin("matrix_build_identity"));
        Builtin("surface_reset_target");
        return surf;
    }
    static bool Lit(const vnl::Local& surf, int x, int y) { return (GameHarness::Pixel(surf, x, y) >> 24) != 0; }
};

TEST_F(HyphaeDrawTest, CellsBufferSquares) {
    vnl::Local none = M("myc_cells_buffer", Arr(), 0, 0);
    EXPECT_EQ(vnl::Real(none), -2);
    vnl::Local cells = Arr();
    for (auto [x, y, w] : {std::tuple{3, 4, 1}, {9, 4, 3}, {16, 4, 4}}) {
        vnl::Local c = Struct();
        Put(c, "x", x), Put(c, "y", y), Put(c, "w", w);
        Builtin("array_push", cells, c);
    }
    vnl::Local buf = M("myc_cells_buffer", cells, 0, 3);
    EXPECT_EQ(vnl::Real(Builtin("vertex_get_number", buf)), 18);
    vnl::Local surf = Draw(buf, 24, 10);
    // Width 1: the pixel alone; width 3: x - 1 to x + 1; width 4: x - 2 to x + 1 (its centre a pixel corner).
    std::string row, col;
    for (int x = 0; x < 24; ++x) row += Lit(surf, x, 4) ? '#' : '.';
    EXPECT_EQ(row, "...#....###...####......");
    for (int y = 0; y < 10; ++y) col += Lit(surf, 15, y) ? '#' : '.';
    EXPECT_EQ(col, "..####....");
    col.clear();
    for (int y = 0; y < 10; ++y) col += Lit(surf, 3, y) ? '#' : '.';
    EXPECT_EQ(col, "....#.....");
    EXPECT_EQ(GameHarness::Pixel(surf, 9, 4) & 0xFFFFFF, 0xE2F3EEu) << "the core colour (red 238, green 243, blue 226)";
    Builtin("surface_free", surf);

    // Freeing: every id >= 0 deleted once, -2 skipped, the second time nothing.
    vnl::Local g = Struct();
    vnl::Local branches = Arr();
    vnl::Local b = Struct();
    vnl::Local chunks = Arr();
    Builtin("array_push", chunks, buf);
    Builtin("array_push", chunks, -2);
    Put(b, "chunks", chunks);
    Builtin("array_push", branches, b);
    Builtin("array_push", branches, Struct());  // never drawn: no chunks field
    Put(g, "branches", branches);
    game_test::BuiltinRecorder deletes({"vertex_delete_buffer"});
    M("myc_growth_free_chunks", g);
    EXPECT_EQ(deletes.Calls().size(), 1u);
    EXPECT_EQ(Len(Get(b, "chunks")), 0);
    EXPECT_FALSE(Has(At(branches, 1), "chunks"));
    M("myc_growth_free_chunks", g);
    EXPECT_EQ(deletes.Calls().size(), 1u);
}

// Press on the origin knot, drag 200 px down and release: the strand grows
// through the food and the water the world holds there, counts its length
// and the game pays the points for it.
TEST_F(HyphaeDrawTest, ShotEndToEnd) {
    FreePointers();
    ASSERT_TRUE(vnl::Truth(M("myc_add_knot", 40, 480)));
    WarmUp(40, 480);
    SetVar("myc_active", Arr());
    SetVar("myc_growths", Arr());
    SetTuning("balance", "xp_length_step_cm", 10);  // a point for every 32 px
    AddFood(40, 600, 2);
    SetTileAt(40, 650, 3, 40);  // a water tile holding 40
    SetGlobal("water_free", 20);
    SetGlobal("food", 0);
    const double points = GlobalNum("upgrade_points");
    // The water-touch sound plays where the strand met the water, on an
    // emitter of the positional pool.
    game_test::BuiltinRecorder played({"audio_play_sound_on"});
    Frame(In(Pos{{40, 480}}, {kMouseLeft}));
    Frame(In(Pos{{40, 600}}));
    Frame(In(Pos{{40, 680}}));
    // The pointer about 200 px below the knot (the window's pixels map onto
    // the room's with the display's scale): the aim is a whole number of
    // 5 px samples, downwards.
    const double aim = VarNum("myc_aim_len");
    EXPECT_TRUE(aim >= 200 && aim <= 215 && std::fmod(aim, 5) == 0) << aim;
    EXPECT_NEAR(VarNum("myc_aim_dir"), 270, 5);
    Frame(In(std::nullopt, {}, {kMouseLeft}));
    ASSERT_EQ(Len(Var("myc_growths")), 1);
    const double cost = 5.0 / 256 * aim;
    EXPECT_DOUBLE_EQ(GlobalNum("water_free"), 20 - cost);
    vnl::Local g = At(Var("myc_growths"), 0);
    for (int f = 0; f < 300 && !vnl::Truth(Get(g, "finished")); ++f) Frame();
    ASSERT_TRUE(vnl::Truth(Get(g, "finished")));
    Frame();
    EXPECT_EQ(GlobalNum("food"), FoodValue(2));
    EXPECT_DOUBLE_EQ(GlobalNum("water_free"), 20 - cost);
    EXPECT_DOUBLE_EQ(WaterTotal(), 20 - cost + 40) << "the water tile connected";
    EXPECT_EQ(std::count_if(played.Calls().begin(), played.Calls().end(),
                            [](const game_test::BuiltinCall& c) { return c.numbers.at(1) == 21; }),
              1);
    vnl::Local main = At(Get(g, "branches"), 0);
    const auto pts = PointList(Get(main, "points"));
    double len = 0;
    for (size_t i = 1; i < pts.size(); ++i) len += Dist(pts[i - 1], pts[i]);
    EXPECT_GT(len, 190);
    EXPECT_NEAR(GlobalNum("mycelium_length_px"), len, 1e-9 * len);
    EXPECT_EQ(GlobalNum("upgrade_points") - points, std::floor(len / 3.2 / 10));

    // The strand's cells drawn through the chunk buffer: pixels along the branch.
    vnl::Local cells = Get(main, "cells");
    vnl::Local buf = M("myc_cells_buffer", cells, 0, Len(cells));
    vnl::Local surf = Draw(buf, 80, 240, 0, 470);
    for (size_t i = 0; i < pts.size(); i += 3) {
        const int x = int(std::floor(pts[i].first)), y = int(std::floor(pts[i].second)) - 470;
        EXPECT_TRUE(Lit(surf, x, y)) << "point " << i << " (" << x << ", " << y << ")";
    }
    EXPECT_FALSE(Lit(surf, 75, 120)) << "away from the strand";
    // VN_HYPHAE_PNG=<file>: the drawn strand kept as a picture, white on black.
    if (const char* png = std::getenv("VN_HYPHAE_PNG")) {
        std::vector<uint8_t> rgba;
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 80; ++x) {
                const uint32_t p = GameHarness::Pixel(surf, x, y);
                for (int k = 0; k < 3; ++k) rgba.push_back(uint8_t(p >> (8 * k)));
                rgba.push_back(255);
            }
        }
        uint8_t* bytes = nullptr;
        size_t size = 0;
        if (PNG_EncodeRGBA(rgba.data(), 80, 240, &bytes, &size)) {
            std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(bytes), std::streamsize(size));
            std::free(bytes);
        }
    }
    Builtin("surface_free", surf);
    Builtin("vertex_delete_buffer", buf);
}

}  // namespace
