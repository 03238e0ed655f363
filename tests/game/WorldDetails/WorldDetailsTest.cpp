// The underground details: soil edges, the ocean and its flares, lakes and
// water tiles, dirt specks, stone deposits and the turf strip, from the draw
// calls they make on literal fixtures.
#include <algorithm>
#include <set>

#include "game/scr_stones/scr_stones.h"
#include "tests/game/WorldDetails/WorldDetailsFixture.h"

namespace {

using namespace details_test;
namespace sw = scr_world;

// --- soil edges ----------------------------------------------------------------

TEST_F(DetailsTest, SoilEdgesLieOnTheBandBoundaries) {
    // Boundaries at rows 2, 5, 8 (bands 0, 1, 2: variants A, B, C of the plain edges).
    std::vector<std::vector<double>> drawn;
    for (const BuiltinCall& c : Only(Record(sw::vnl_Script_world_draw_soil_edges, 0, kSurface, 10, 9 * kTile), "draw_sprite"))
        drawn.push_back({double(SpriteOf(c)), c.numbers.at(2), c.numbers.at(3)});
    EXPECT_EQ(drawn, (std::vector<std::vector<double>>{{87, 0, kSurface + 128}, {89, 0, kSurface + 320}, {91, 0, kSurface + 512}}));
    // A boundary exactly on the view's bottom edge is drawn.
    EXPECT_EQ(Only(Record(sw::vnl_Script_world_draw_soil_edges, 0, kSurface, 10, 128), "draw_sprite").size(), 1u);
    // Strips lie on multiples of the sprite's own width.
    const double s = Width(87);
    const auto strip = Only(Record(sw::vnl_Script_world_draw_soil_edges, -1, kSurface, s, 3 * kTile), "draw_sprite");
    ASSERT_EQ(strip.size(), 2u);
    EXPECT_EQ(strip[0].numbers.at(2), -s);
    EXPECT_EQ(strip[1].numbers.at(2), 0);
}

TEST_F(DetailsTest, SoilEdgeWalkStartsFourBoundariesAboveTheView) {
    // The walk shows in the edge sprites asked for their width: band 5 is
    // variant B (89), band 0 variant A (87).
    auto firstAsked = [&](double y, double h) {
        game_test::BuiltinRecorder rec({"sprite_get_width"});
        Script(sw::vnl_Script_world_draw_soil_edges, 0, y, 10, h);
        return rec.Calls().empty() ? -1 : SpriteOf(rec.Calls().front());
    };
    EXPECT_EQ(firstAsked(0, kSurface + 200), 87);
    EXPECT_EQ(firstAsked(kSurface, 200), 87);
    EXPECT_EQ(firstAsked(kSurface + 30 * kTile, 10), 89);  // boundary 5, row 17
    // A width-0 sprite is skipped and the next boundary still takes the next band.
    game_test::BuiltinRecorder rec({"draw_sprite"});
    game_test::BuiltinScript zero({"sprite_get_width"}, [](const std::string&, int32_t, RValue* args, RValue& r) {
        if ((uint64_t(args[0].v64) & 0xFFFFFF) != 87) return false;
        r.kind = VALUE_NUMBER, r.val = 0;
        return true;
    });
    Script(sw::vnl_Script_world_draw_soil_edges, 0, kSurface, 10, 6 * kTile);  // boundaries 0 and 1
    std::vector<int> sprites;
    for (const BuiltinCall& c : rec.Calls()) sprites.push_back(SpriteOf(c));
    EXPECT_EQ(sprites, (std::vector<int>{89}));
}

// --- ocean -----------------------------------------------------------------------

TEST_F(DetailsTest, OceanFillsByDepth) {
    Vis("ocean_flare_chance", 0);
    const double oy = vnl::Real(Script(sw::vnl_Script_world_ocean_y));
    const vnl::Local res = Builtin("variable_struct_get", *Global("visual"), Text("water_reservoir_colour"));
    const vnl::Local deep = Builtin("variable_struct_get", *Global("visual"), Text("ocean_deep_colour"));
    auto merge = [&](double t) { return vnl::Real(Builtin("merge_colour", res, deep, t)); };
    struct Case {
        const char* what;
        double y, h;
        std::vector<std::vector<double>> gradient;  // x0, top, x1, bottom, c_top, c_bottom
        std::vector<std::vector<double>> deep;      // x0, top, x1, bottom
    };
    const Case cases[] = {
        {"bottom on the line: nothing", oy - 100, 100, {}, {}},
        {"top inside the fade band", oy + 42, 10, {{-1, oy + 42, 11, oy + 52, merge(0.1), merge(52.0 / 420)}}, {}},
        {"deep only", oy + 500, 50, {}, {{-1, oy + 500, 11, oy + 550}}},
        {"both", oy - 100, 700, {{-1, oy, 11, oy + 420, merge(0), merge(1)}}, {{-1, oy + 420, 11, oy + 600}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto calls = Record(sw::vnl_Script_world_draw_ocean, 0, c.y, 10, c.h);
        std::vector<std::vector<double>> gradient, deepRects;
        for (const BuiltinCall& r : Only(calls, "draw_rectangle_colour"))
            gradient.push_back({r.numbers[0], r.numbers[1], r.numbers[2], r.numbers[3], r.numbers[4], r.numbers[6]});
        for (const BuiltinCall& r : Only(calls, "draw_rectangle")) {
            deepRects.push_back({r.numbers[0], r.numbers[1], r.numbers[2], r.numbers[3]});
            EXPECT_EQ(r.colour, vnl::Real(deep));
        }
        EXPECT_EQ(gradient, c.gradient);
        EXPECT_EQ(deepRects, c.deep);
        if (calls.empty()) continue;
        EXPECT_EQ(Only(calls, "draw_set_colour").back().numbers.at(0), 16777215);
    }
    // One pixel down the fade band moves the top colour 1/420 of the way.
    const auto a = Only(Record(sw::vnl_Script_world_draw_ocean, 0, oy + 1, 10, 5), "draw_rectangle_colour");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].numbers[4], merge(1.0 / 420));
}

TEST_F(DetailsTest, OceanShoreEdge) {
    Vis("ocean_flare_chance", 0);
    const double oy = vnl::Real(Script(sw::vnl_Script_world_ocean_y));
    const auto edges = Only(Record(sw::vnl_Script_world_draw_ocean, -10, oy - 50, 20, 100), "draw_sprite");
    ASSERT_FALSE(edges.empty());
    const double ew = Width(SpriteOf(edges[0]));
    EXPECT_EQ(edges[0].numbers.at(2), -ew);
    EXPECT_EQ(edges[0].numbers.at(3), oy);
    // An edge that ends above the view is not drawn while the water is.
    const double eh = Height(SpriteOf(edges[0]));
    const auto below = Record(sw::vnl_Script_world_draw_ocean, 0, oy + eh + 1, 10, 10);
    EXPECT_TRUE(Only(below, "draw_sprite").empty());
    EXPECT_FALSE(Only(below, "draw_rectangle_colour").empty());
}

TEST_F(DetailsTest, OceanFlaresAreAPureFunctionOfSeedCellAndClock) {
    const double oy = vnl::Real(Script(sw::vnl_Script_world_ocean_y));
    Vis("ocean_flare_chance", 1);
    auto flares = [&](double x) {
        std::vector<std::vector<double>> out;
        for (const BuiltinCall& c :
             Only(Record(sw::vnl_Script_world_draw_ocean_flares, x, oy, 1500, 1500, oy), "draw_sprite_part_ext"))
            out.push_back(std::vector<double>(c.numbers.begin() + 1, c.numbers.end()));  // past the sprite
        return out;
    };
    const auto here = flares(0);
    ASSERT_FALSE(here.empty());
    flares(5000);
    EXPECT_EQ(flares(0), here);
    // No flare's top inside the gap below the line.
    for (const auto& f : here) EXPECT_GE(f.at(6), oy + 50);
    Vis("ocean_flare_chance", 0);
    EXPECT_TRUE(flares(0).empty());
    // A cell below 32 pixels counts as 32, an fps below 1 as 1.
    Vis("ocean_flare_chance", 1);
    Vis("ocean_flare_cell_px", 32);
    Vis("water_flare_fps", 1);
    const auto small = flares(0);
    Vis("ocean_flare_cell_px", 10);
    Vis("water_flare_fps", 0);
    EXPECT_EQ(flares(0), small);
    // A view whose bottom is at the gap's line shows none.
    EXPECT_TRUE(Only(Record(sw::vnl_Script_world_draw_ocean_flares, 0, oy - 500, 1500, 550, oy), "draw_sprite_part_ext").empty());
}

// --- lakes and water tiles ---------------------------------------------------------

class LakesTest : public DetailsTest {
protected:
    void SetUp() override {
        DetailsTest::SetUp();
        Script(sw::vnl_Script_lakes_init);
        ASSERT_TRUE(vnl::Truth(Script(sw::vnl_Script_lakes_ready)));
        chunk_ = Struct();
        SetField(chunk_, "cx", 0);
        SetField(chunk_, "lakes", Builtin("array_create", 0));
        kind_ = vnl::Item(*Global("lake_kinds"), 0);
    }
    void TearDown() override {
        chunk_.Clear();
        kind_.Clear();
        DetailsTest::TearDown();
    }
    vnl::Local Lake(double x, double y, double kind, double amount, double full = 100) {
        vnl::Local L = Struct();
        SetField(L, "x", x);
        SetField(L, "y", y);
        SetField(L, "kind", kind);
        SetField(L, "amount", amount);
        SetField(L, "full", full);
        SetField(L, "cx", 0);
        SetField(L, "seed", 7);
        SetField(L, "flare_seq", 0);
        Builtin("array_push", Field(chunk_, "lakes"), L);
        return L;
    }
    std::vector<BuiltinCall> Draw(double x = -1000, double y = -1000, double w = 5000, double h = 5000) {
        return Record(sw::vnl_Script_world_draw_lakes, chunk_, x, y, w, h);
    }
    static std::vector<BuiltinCall> OfSprite(const std::vector<BuiltinCall>& calls, int sprite) {
        std::vector<BuiltinCall> out;
        for (const BuiltinCall& c : calls)
            if (c.name.rfind("draw_sprite", 0) == 0 && SpriteOf(c) == sprite) out.push_back(c);
        return out;
    }
    double Cut(const vnl::Local& L) { return vnl::Real(Script(sw::vnl_Script_lake_cut_row, L, kind_)); }
    vnl::Local chunk_, kind_;
};

TEST_F(LakesTest, DryFullAndHalfLakes) {
    const double kh = Num(kind_, "height");
    vnl::Local dry = Lake(0, 0, 0, 0);
    auto calls = Draw();
    EXPECT_EQ(OfSprite(calls, 156).size(), 1u);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(Field(dry, "flares").kind, VALUE_UNDEFINED);

    SetField(dry, "amount", 100);
    calls = Draw();
    const auto water = OfSprite(calls, 157);
    ASSERT_EQ(water.size(), 1u);
    EXPECT_EQ(water[0].numbers.at(3), Num(kind_, "top"));
    EXPECT_TRUE(OfSprite(calls, 154).empty());
    EXPECT_EQ(Field(dry, "flares").kind, VALUE_ARRAY);

    SetField(dry, "amount", 50);
    const double cut = Cut(dry);
    std::set<double> rows;
    for (const BuiltinCall& c : OfSprite(Draw(), 154)) rows.insert(c.numbers.at(7));  // L.y + row
    const double eh = Height(154), s = 3;
    std::set<double> want;
    for (double rr = 0; rr < eh; ++rr)
        if (cut - s + rr >= 0 && cut - s + rr < kh) want.insert(cut - s + rr);
    EXPECT_EQ(rows, want);
    if (eh == 6) {
        EXPECT_EQ(*rows.begin(), cut - 3);
        EXPECT_EQ(*rows.rbegin(), cut + 2);
    }
}

// Each full lake drawn onto a cleared surface and read back: its water
// follows the sheet's water pixels, so the shore moves in and out from row
// to row over the body's rows, on both sides, and the body itself is water.
TEST_F(LakesTest, FullLakesDrawCurvedShoresAroundTheirBodies) {
    // The water body rectangles of the three lake pictures.
    const int bodies[3][4] = {{42, 27, 247, 143}, {41, 55, 154, 85}, {38, 65, 93, 51}};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        SetField(chunk_, "lakes", Builtin("array_create", 0));
        const vnl::Local kind = vnl::Item(*Global("lake_kinds"), k);
        const int w = int(Num(kind, "width")) + 32, h = int(Height(157)) + 32;
        Lake(16, 16, k, 100);
        const vnl::Local surf = Builtin("surface_create", w, h);
        Builtin("surface_set_target", surf);
        Builtin("draw_clear_alpha", 0, 0);
        Script(sw::vnl_Script_world_draw_lakes, chunk_, 0, 0, w, h);
        Builtin("surface_reset_target");
        const vnl::Local buf = Builtin("buffer_create", w * h * 4, 0, 1);
        Builtin("buffer_get_surface", buf, surf, 0);
        // Water (or a flare on it): opaque, and not the basin's brown.
        auto water = [&](int x, int y) {
            const uint32_t px = uint32_t(vnl::Real(Builtin("buffer_peek", buf, double((y * w + x) * 4), 5)));
            const int r = int(px & 255), b = int((px >> 16) & 255), a = int(px >> 24);
            return a >= 128 && b > r - 6;
        };
        const int bx = 16 + bodies[k][0], by = 16 + bodies[k][1], bw = bodies[k][2], bh = bodies[k][3];
        int dry = 0, leftMin = w, leftMax = -1, rightMin = w, rightMax = -1;
        for (int y = by; y < by + bh; ++y) {
            int left = -1, right = -1;
            for (int x = 0; x < w; ++x) {
                if (!water(x, y)) continue;
                if (left < 0) left = x;
                right = x;
            }
            for (int x = bx; x < bx + bw; x += 7) dry += !water(x, y);
            leftMin = std::min(leftMin, left), leftMax = std::max(leftMax, left);
            rightMin = std::min(rightMin, right), rightMax = std::max(rightMax, right);
        }
        Builtin("buffer_delete", buf);
        Builtin("surface_free", surf);
        EXPECT_EQ(dry, 0) << "the body is water";
        EXPECT_LT(leftMax, bx) << "the shore lies outside the body";
        EXPECT_GT(rightMin, bx + bw - 1);
        EXPECT_GE(leftMax - leftMin, 6) << "the left shore is not a straight side";
        EXPECT_GE(rightMax - rightMin, 6) << "the right shore is not a straight side";
    }
}

TEST_F(LakesTest, FlaresAreCutAtTheLineAndRetried) {
    vnl::Local L = Lake(100, 200, 0, 50);
    const double cut = Cut(L);
    SetField(L, "flares", Builtin("array_create", 0));
    const double now = Now();
    vnl::Local shown = Struct();  // placed, in its hold, two rows above the line
    SetField(shown, "x", 5), SetField(shown, "y", cut - 2), SetField(shown, "born", now - 6000);
    SetField(shown, "placed", vnl::Bool(true));
    vnl::Local waiting = Struct();  // unplaced, tried 499 ms ago
    SetField(waiting, "x", 0), SetField(waiting, "y", 0), SetField(waiting, "born", now - 499);
    SetField(waiting, "placed", vnl::Bool(false));
    Builtin("array_push", Field(L, "flares"), shown);
    Builtin("array_push", Field(L, "flares"), waiting);
    const auto flares = Only(Draw(), "draw_sprite_part_ext");
    ASSERT_EQ(flares.size(), 1u);
    const double fw = std::trunc(Width(155) / 3), fh = Height(155);
    // frame 6000 ms at 5 fps: 30 mod 3 = 0; top two rows clipped, drawn in place.
    EXPECT_EQ(std::vector<double>(flares[0].numbers.begin() + 2, flares[0].numbers.begin() + 9),
              (std::vector<double>{0, 2, fw, fh - 2, 105, 200 + cut, 1}));
    EXPECT_EQ(Num(waiting, "born"), now - 499);
    SetClockMs(100001);
    Draw();
    EXPECT_EQ(Num(waiting, "born"), Now());
}

TEST_F(LakesTest, CullingAndUnknownKinds) {
    const double kw = Num(kind_, "width");
    Lake(0, 0, 0, 0);
    EXPECT_EQ(Draw(kw, 0, 100, 100).size(), 1u);
    EXPECT_TRUE(Draw(kw + 1, 0, 100, 100).empty());
    EXPECT_TRUE(Draw(-101, 0, 100, 100).size() == 0u);
    EXPECT_EQ(Draw(-100, 0, 100, 100).size(), 1u);
    // A kind that names no layout (an edited save) is skipped.
    SetField(chunk_, "lakes", Builtin("array_create", 0));
    for (double k : {-1.0, 0.5, 3.0, 99.0}) Lake(0, 0, k, 50);
    EXPECT_TRUE(Draw().empty());
}

TEST_F(DetailsTest, WaterTileFillsItsSquare) {
    const auto calls = Record(sw::vnl_Script_world_draw_water_fill, 64, 96, 32);
    const auto rect = Only(calls, "draw_rectangle");
    ASSERT_EQ(rect.size(), 1u);
    EXPECT_EQ(std::vector<double>(rect[0].numbers.begin(), rect[0].numbers.begin() + 4), (std::vector<double>{64, 96, 95, 127}));
    EXPECT_EQ(rect[0].colour, 8615762);
    EXPECT_EQ(Only(calls, "draw_set_colour").back().numbers.at(0), 16777215);
}

// --- dirt --------------------------------------------------------------------------

TEST_F(DetailsTest, DirtSpecksStayInTheSoil) {
    const double s = Height(47);
    Wld("dirt_spacing_px", 0);  // spacing = s, room 0: specks on their cells' corners
    Wld("dirt_chance", 1);
    SetField(World(), "bottom_y", kSurface + 2 * s + s);
    auto specks = [&](double y, double h) {
        std::vector<std::pair<double, double>> out;
        for (const BuiltinCall& c : Only(Record(sw::vnl_Script_world_draw_dirt, 0, y, 2 * s - 1, h), "draw_sprite_part"))
            out.push_back({c.numbers.at(6), c.numbers.at(7)});
        return out;
    };
    const auto all = specks(kSurface - 100, 1000);
    std::set<double> ys;
    for (const auto& p : all) {
        ys.insert(p.second);
        EXPECT_EQ(std::fmod(p.first, s), 0);
    }
    // Rows 0, 1, 2: row -1 never, row 2 touches bottom_y.
    EXPECT_EQ(ys, (std::set<double>{kSurface, kSurface + s, kSurface + 2 * s}));
    SetField(World(), "bottom_y", kSurface + 2 * s + s - 1);
    ys.clear();
    for (const auto& p : specks(kSurface - 100, 1000)) ys.insert(p.second);
    EXPECT_EQ(ys, (std::set<double>{kSurface, kSurface + s}));
    Wld("dirt_chance", 0);
    EXPECT_TRUE(specks(kSurface, 1000).empty());
    // A view above the soil shows none.
    Wld("dirt_chance", 1);
    EXPECT_TRUE(specks(0, kSurface).empty());
}

// --- stone deposits ------------------------------------------------------------------

TEST_F(DetailsTest, StoneDepositsCullClipAndTint) {
    // A deep line on the 48-pixel grid.
    double deepY = vnl::Real(Script(sw::vnl_Script_world_deep_y));
    SetField(World(), "surface_y", kSurface - std::fmod(deepY, 48));
    deepY = vnl::Real(Script(sw::vnl_Script_world_deep_y));
    ASSERT_EQ(std::fmod(deepY, 48), 0);
    const double deepRow = deepY / 48;
    SetField(World(), "chunk_w", 254);
    vnl::Local chunk = Struct();
    SetField(chunk, "cx", 1);  // x 254 .. 508
    SetField(chunk, "stone_cells", Builtin("array_create", 0));
    auto cell = [&](double col, double row, double tc, double tr, int deep) {
        vnl::Local c = Struct();
        SetField(c, "col", col), SetField(c, "row", row), SetField(c, "tc", tc), SetField(c, "tr", tr);
        if (deep >= 0) SetField(c, "deep", vnl::Bool(deep == 1));
        Builtin("array_push", Field(chunk, "stone_cells"), c);
    };
    cell(6, deepRow - 1, 1, 2, -1);  // x 288, bottom on the deep line: white
    cell(7, deepRow, 0, 0, -1);      // one row lower: deep
    cell(6, deepRow + 40, 2, 1, 0);  // deep false far down: white
    cell(10, deepRow, 3, 0, 1);      // x 480 .. 528: 20 px past the chunk, 28 columns inside
    cell(4, deepRow, 0, 0, 1);       // x 192 .. 240: wholly left of the chunk
    const double deepColour = 3552314;
    auto draws = [&](double vx, double vw) {
        std::vector<std::vector<double>> out;
        for (const BuiltinCall& c : Only(Record(scr_stones::vnl_Script_world_draw_stone_deposits, chunk, vx, 0, vw, 1e6),
                                         "draw_sprite_part_ext"))
            out.push_back({c.numbers[2], c.numbers[3], c.numbers[4], c.numbers[5], c.numbers[6], c.numbers[7], c.numbers[10]});
        return out;
    };
    const double py = deepRow * 48;
    EXPECT_EQ(draws(0, 1000), (std::vector<std::vector<double>>{
                                  {64, 128, 48, 48, 288, py - 48, 16777215},
                                  {0, 0, 48, 48, 336, py, deepColour},
                                  {128, 64, 48, 48, 288, py + 40 * 48, 16777215},
                                  {192, 0, 28, 48, 480, py, deepColour}}));
    // Right edge on the view's left edge: drawn; start past its right edge: not.
    EXPECT_EQ(draws(336, 0).size(), 3u);  // cells at 288 (right edge 336) and 336; 480 is out
    EXPECT_EQ(draws(0, 287).size(), 0u);
    // A chunk whose stone_cells is no array draws nothing.
    SetField(chunk, "stone_cells", 5);
    EXPECT_TRUE(draws(0, 1000).empty());
}

// --- turf ---------------------------------------------------------------------------

TEST_F(DetailsTest, TurfRepeatsOnMultiplesOfItsWidth) {
    SetField(World(), "turf", Sprite(47));
    game_test::BuiltinRecorder rec({"draw_sprite"});
    game_test::BuiltinScript width({"sprite_get_width", "sprite_get_height", "sprite_get_yoffset"},
                                   [](const std::string& n, int32_t, RValue*, RValue& r) {
                                       r.kind = VALUE_NUMBER;
                                       r.val = n == "sprite_get_width" ? 100 : n == "sprite_get_height" ? 30 : 10;
                                       return true;
                                   });
    auto xs = [&](double vx, double vy, double vh) {
        rec.Clear();
        Script(sw::vnl_Script_world_draw_turf, vx, vy, 150, vh);
        std::vector<double> out;
        for (const BuiltinCall& c : rec.Calls()) {
            out.push_back(c.numbers.at(2));
            EXPECT_EQ(c.numbers.at(3), kSurface + 15);
        }
        return out;
    };
    EXPECT_EQ(xs(-1, 0, 1000), (std::vector<double>{-100, 0, 100}));
    EXPECT_EQ(xs(0, 0, 1000), (std::vector<double>{0, 100}));
    // The strip spans y 485 .. 515: views touching it draw, views beyond do not.
    EXPECT_EQ(xs(0, 0, 485).size(), 2u);
    EXPECT_TRUE(xs(0, 0, 484).empty());
    EXPECT_EQ(xs(0, 515, 10).size(), 2u);
    EXPECT_TRUE(xs(0, 516, 10).empty());
    SetField(World(), "turf", -1);
    EXPECT_TRUE(xs(0, 0, 1000).empty());
}

}  // namespace
