// Stone cells and their queries, the tile masks read from a fixture sheet,
// the autotile, blob finishing and dressing, called as the game calls them
// once its tables and world exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/scr_balance/scr_balance.h"
#include "game/scr_stones/scr_stones.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_worldgen/scr_worldgen.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Function.h"
#include "tests/game/GameHarness.h"

namespace {

using game_test::GameHarness;
using game_test::Text;
using Cell = std::pair<int, int>;

RValue Num(double d) { return RValue{{d}, 0, VALUE_NUMBER}; }
RValue Bool(bool b) { return RValue{{b ? 1.0 : 0.0}, 0, VALUE_BOOL}; }

// The spy membership test: the cells asked, and the stone it answers for.
std::vector<Cell> g_asked;
std::set<Cell> g_stone;
RValue& SpyIsStone(CInstance*, CInstance*, RValue& result, int32_t argc, RValue** args) {
    const Cell c{int(vnl::Real(vnl::Argument(argc, args, 0))), int(vnl::Real(vnl::Argument(argc, args, 1)))};
    g_asked.push_back(c);
    return vnl::Return(result, vnl::Bool(g_stone.count(c) != 0));
}

class StonesTest : public game_test::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        game_ = std::make_unique<GameHarness>(std::vector<game_test::Placed>{}, Options());
        ASSERT_TRUE(game_->Load()) << capture_.Errors();
        Script(scr_balance::vnl_Script_balance_init);
        Script(scr_visual::vnl_Script_visual_init);
        Script(scr_worldgen::vnl_Script_worldgen_init);
        scr_world::ResetForTests();
        Script(scr_world::vnl_Script_world_init, 0);
    }
    void TearDown() override {
        scr_stones::SetStoneSheetForTests(-1);
        scr_world::ResetForTests();
        g_asked.clear();
        g_stone.clear();
        game_.reset();
        GameTest::TearDown();
    }
    virtual game_test::HarnessOptions Options() const { return {}; }

    vnl::Local Struct() { return Builtin("@@NewVNLObject@@", {}); }
    vnl::Local EmptyArray() { return Builtin("array_create", {Num(0)}); }
    void Set(const RValue& s, const char* key, const RValue& value) {
        Text k(key);
        Builtin("variable_struct_set", {s, k, value});
    }
    static const RValue* Member(const RValue& s, const char* key) { return s.pObj->FindVariable(key); }
    static double Number(const RValue& s, const char* key) {
        const RValue* v = Member(s, key);
        return v != nullptr ? RValue_AsReal(v) : std::nan("");
    }
    static std::string Str(const RValue& v) {
        return RValue_Kind(&v) == VALUE_STRING ? std::string(RValue_StringText(&v)) : std::string("<not a string>");
    }
    static std::string Key(int col, int row) { return std::to_string(col) + ":" + std::to_string(row); }

    // A holder {stone_cells, stone_map} with the given cells (tile (3, 3)).
    vnl::Local Holder(const std::vector<Cell>& cells = {}, int tc = 3, int tr = 3) {
        vnl::Local h = Struct();
        vnl::Local list = EmptyArray();
        vnl::Local map = Struct();
        Set(h, "stone_cells", list);
        Set(h, "stone_map", map);
        for (const Cell& c : cells) {
            vnl::Local cell = Struct();
            Set(cell, "col", Num(c.first));
            Set(cell, "row", Num(c.second));
            Set(cell, "tc", Num(tc));
            Set(cell, "tr", Num(tr));
            Builtin("array_push", {list, cell});
            Set(map, Key(c.first, c.second).c_str(), cell);
        }
        return h;
    }
    // A cell-key set.
    vnl::Local KeySet(const std::vector<Cell>& cells) {
        vnl::Local s = Struct();
        for (const Cell& c : cells) Set(s, Key(c.first, c.second).c_str(), Bool(true));
        return s;
    }
    std::set<Cell> SetCells(const RValue& s) {
        std::set<Cell> out;
        vnl::Local names = Builtin("variable_struct_get_names", {s});
        for (int32_t i = 0; i < names.pRefArray->length; ++i) {
            const RValue* v = s.pObj->FindVariable(RValue_StringText(&names.pRefArray->items[i]));
            int c = 0, r = 0;
            if (v != nullptr && RValue_Kind(v) != VALUE_UNDEFINED &&
                std::sscanf(RValue_StringText(&names.pRefArray->items[i]), "%d:%d", &c, &r) == 2) {
                out.insert({c, r});
            }
        }
        return out;
    }
    std::vector<Cell> ListCells(const RValue& list) {
        std::vector<Cell> out;
        for (int32_t i = 0; i < list.pRefArray->length; ++i) {
            const RValue& p = list.pRefArray->items[i];
            out.push_back({int(Number(p, "col")), int(Number(p, "row"))});
        }
        return out;
    }
    // A rectangle of cells, rows outer.
    static std::vector<Cell> Rect(int c0, int r0, int w, int h) {
        std::vector<Cell> out;
        for (int r = r0; r < r0 + h; ++r)
            for (int c = c0; c < c0 + w; ++c) out.push_back({c, r});
        return out;
    }
    // The tile stone_tile_for gives with the spy over the given stone.
    Cell TileFor(int col, int row, const std::set<Cell>& stone, double band) {
        g_stone = stone;
        g_asked.clear();
        vnl::Local spy = vnl::Method(nullptr, SpyIsStone);
        vnl::Local t = Script(scr_stones::vnl_Script_stone_tile_for, spy, col, row, band);
        return {int(RValue_AsReal(&t.pRefArray->items[0])), int(RValue_AsReal(&t.pRefArray->items[1]))};
    }

    wad_test::ConsoleCapture capture_;
    std::unique_ptr<GameHarness> game_;
};

TEST_F(StonesTest, CellKeysAndLookupsOnTheGrid) {
    const struct {
        double col, row;
        const char* key;
    } keys[] = {{0, 0, "0:0"}, {-1, 0, "-1:0"}, {12, 30, "12:30"}, {-2, 5, "-2:5"}, {3, -40000, "3:-40000"},
                 // Fractions cut toward zero; the widest integer keys; past 1e15 the rounded form.
                 {-0.0, 7.9, "0:7"}, {-1.5, 2.5, "-1:2"},
                 {999999999999999.0, -999999999999999.0, "999999999999999:-999999999999999"},
                 {1e15, 0, "1000000000000000:0"}};
    for (const auto& k : keys) EXPECT_EQ(Str(Script(scr_stones::vnl_Script_stone_cell_key, k.col, k.row)), k.key);

    // An empty holder, and one whose stone_cells is not an array.
    vnl::Local empty = Holder();
    vnl::Local odd = Holder({{0, 0}});
    Set(odd, "stone_cells", Num(7));
    for (const RValue* h : {static_cast<const RValue*>(&empty), static_cast<const RValue*>(&odd)}) {
        EXPECT_EQ(Script(scr_stones::vnl_Script_stone_cell_at, *h, 10, 10).kind, VALUE_UNDEFINED);
        EXPECT_FALSE(vnl::Truth(Script(scr_stones::vnl_Script_stone_solid_at, *h, 10, 10)));
        EXPECT_FALSE(vnl::Truth(Script(scr_stones::vnl_Script_world_stone_covers, *h, 10, 10)));
    }

    // Cells (1, 0) and (-1, -1): the column is floor(x / 48).
    vnl::Local h = Holder({{1, 0}, {-1, -1}});
    const struct {
        double x, y;
        bool covered;
    } points[] = {{48, 0, true},  {95.99, 47.99, true}, {47.9, 10, false}, {96, 10, false},
                  {-0.5, -0.5, true}, {-48, -48, true},   {-48.01, -1, false}, {-0.5, 0, false}};
    for (const auto& p : points) {
        vnl::Local c = Script(scr_stones::vnl_Script_stone_cell_at, h, p.x, p.y);
        EXPECT_EQ(RValue_Kind(&c) == VALUE_OBJECT, p.covered) << p.x << ", " << p.y;
        EXPECT_EQ(vnl::Truth(Script(scr_stones::vnl_Script_world_stone_covers, h, p.x, p.y)), p.covered);
        // No masks yet: the whole cell is stone.
        EXPECT_EQ(vnl::Truth(Script(scr_stones::vnl_Script_stone_solid_at, h, p.x, p.y)), p.covered);
    }
    vnl::Local c = Script(scr_stones::vnl_Script_stone_cell_at, h, -0.5, -0.5);
    EXPECT_EQ(Number(c, "col"), -1);
    EXPECT_EQ(c.pObj, h.pObj->FindVariable("stone_map")->pObj->FindVariable("-1:-1")->pObj) << "the map's own record";
}

// --- the tile masks, on a sheet drawn offscreen ---------------------------------

class StoneMasksTest : public StonesTest {
protected:
    game_test::HarnessOptions Options() const override { return {.graphics = true}; }

    // A sheet of w x h pixels from alpha bytes at the given pixels (the rest
    // transparent), as a sprite; its index.
    int Sheet(int w, int h, const std::map<std::pair<int, int>, int>& alpha) {
        vnl::Local surf = Builtin("surface_create", {Num(w), Num(h)});
        vnl::Local buf = Builtin("buffer_create", {Num(double(w) * h * 4), Num(0), Num(1)});
        for (int i = 0; i < w * h * 4; i += 4) Builtin("buffer_poke", {buf, Num(i + 3), Num(1), Num(0)});
        for (const auto& [p, a] : alpha) {
            const double at = (double(p.second) * w + p.first) * 4;
            for (int k = 0; k < 3; ++k) Builtin("buffer_poke", {buf, Num(at + k), Num(1), Num(255)});
            Builtin("buffer_poke", {buf, Num(at + 3), Num(1), Num(a)});
        }
        Builtin("buffer_set_surface", {buf, surf, Num(0)});
        vnl::Local sprite = Builtin("sprite_create_from_surface",
                                    {surf, Num(0), Num(0), Num(w), Num(h), Bool(false), Bool(false), Num(0), Num(0)});
        Builtin("buffer_delete", {buf});
        Builtin("surface_free", {surf});
        return int(RValue_AsReal(&sprite));
    }
    static void Fill(std::map<std::pair<int, int>, int>& a, int x0, int y0, int w, int h, int alpha) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) a[{x, y}] = alpha;
    }
    std::vector<double> Runs(int tc, int tr, int ly) {
        const RValue* tiles = Global("stone_tiles");
        const RValue& mask = tiles->pRefArray->items[tr * 7 + tc];
        const RValue& row = mask.pRefArray->items[ly];
        std::vector<double> out;
        for (int32_t i = 0; i < row.pRefArray->length; ++i) out.push_back(RValue_AsReal(&row.pRefArray->items[i]));
        return out;
    }
    // global.stone_tiles = 0: no masks.
    void ClearTiles() {
        Text name("stone_tiles");
        Builtin("variable_global_set", {name, Num(0)});
    }
    bool Solid(double tc, double tr, double lx, double ly) {
        return vnl::Truth(Script(scr_stones::vnl_Script_stone_tile_solid_at, tc, tr, lx, ly));
    }
};

TEST_F(StoneMasksTest, MasksFollowTheSheetsAlpha) {
    // Tile (1, 0) at (64, 0): row 0 opaque, row 1 every other pixel, row 2
    // alpha 127 at lx 0 and 128 at lx 1; tile (3, 3) opaque; tile (2, 0) the
    // left half; the 16-pixel gaps between tiles opaque (they belong to no tile).
    std::map<std::pair<int, int>, int> a;
    Fill(a, 64, 0, 48, 1, 255);
    for (int x = 0; x < 48; x += 2) a[{64 + x, 1}] = 255;
    a[{64, 2}] = 127;
    a[{65, 2}] = 128;
    Fill(a, 192, 192, 48, 48, 255);
    Fill(a, 128, 0, 24, 48, 200);
    Fill(a, 48, 0, 16, 448, 255);
    const int sheet = Sheet(448, 448, a);
    ASSERT_GE(sheet, 0);
    scr_stones::SetStoneSheetForTests(sheet);

    std::vector<double> alternate;
    for (int x = 0; x < 48; x += 2) alternate.insert(alternate.end(), {double(x), double(x)});
    // The masks do not depend on the draw alpha left by the caller; a
    // global stone_tiles that is no array is rebuilt.
    for (double drawAlpha : {1.0, 0.5}) {
        SCOPED_TRACE(drawAlpha);
        ClearTiles();
        EXPECT_FALSE(vnl::Truth(Script(scr_stones::vnl_Script_stone_tiles_ready)));
        Builtin("draw_set_alpha", {Num(drawAlpha)});
        Script(scr_stones::vnl_Script_stone_tiles_init);
        ASSERT_TRUE(vnl::Truth(Script(scr_stones::vnl_Script_stone_tiles_ready)));
        ASSERT_EQ(Global("stone_tiles")->pRefArray->length, 49);
        for (int ly = 0; ly < 48; ++ly) EXPECT_TRUE(Runs(0, 0, ly).empty()) << ly;
        EXPECT_EQ(Runs(1, 0, 0), (std::vector<double>{0, 47}));
        EXPECT_EQ(Runs(1, 0, 1), alternate);
        EXPECT_EQ(Runs(1, 0, 2), (std::vector<double>{1, 1})) << "alpha 127 is not solid, 128 is";
        EXPECT_TRUE(Runs(1, 0, 3).empty());
        EXPECT_EQ(Runs(3, 3, 47), (std::vector<double>{0, 47}));
        EXPECT_EQ(Runs(2, 0, 20), (std::vector<double>{0, 23}));
        EXPECT_EQ(Global("stone_tiles")->pRefArray->items[3 * 7 + 3].pRefArray->length, 48);
    }
    Builtin("draw_set_alpha", {Num(1)});
    // Lookups: inside the runs only, and never outside 0 .. 47.
    const struct {
        double tc, tr, lx, ly;
        bool solid;
    } probes[] = {{1, 0, 0, 0, true},   {1, 0, 47, 0, true},  {1, 0, 48, 0, false}, {1, 0, -1, 0, false},
                  {1, 0, 2, 1, true},   {1, 0, 3, 1, false},  {3, 3, 20, -1, false}, {3, 3, 20, 48, false},
                  {3, 3, 20, 47.5, true}, {2, 0, 23, 5, true}, {2, 0, 24, 5, false}, {0, 0, 10, 10, false}};
    for (const auto& p : probes) EXPECT_EQ(Solid(p.tc, p.tr, p.lx, p.ly), p.solid) << p.tc << "," << p.tr << " " << p.lx << "," << p.ly;

    // A second call keeps the same arrays.
    const RValue* before = Global("stone_tiles");
    auto* array = before->pRefArray;
    Script(scr_stones::vnl_Script_stone_tiles_init);
    EXPECT_EQ(Global("stone_tiles")->pRefArray, array);

    // stone_solid_at reads the tile's pixel once the masks exist, while the
    // cell still covers the point: a cell (2, 1) showing tile (2, 0).
    vnl::Local h = Holder({{2, 1}}, 2, 0);
    EXPECT_TRUE(vnl::Truth(Script(scr_stones::vnl_Script_stone_solid_at, h, 96 + 23.9, 48 + 5)));
    EXPECT_FALSE(vnl::Truth(Script(scr_stones::vnl_Script_stone_solid_at, h, 96 + 24, 48 + 5)));
    EXPECT_TRUE(vnl::Truth(Script(scr_stones::vnl_Script_world_stone_covers, h, 96 + 24, 48 + 5)));
    EXPECT_FALSE(vnl::Truth(Script(scr_stones::vnl_Script_stone_solid_at, h, 96 + 24, 96)));
}

TEST_F(StoneMasksTest, ASmallOrMissingSheet) {
    // 100 x 100 opaque: tile (0, 0) whole, tile (1, 0) up to x 99 (lx 35),
    // tile (2, 0) and row 2 beyond the sheet.
    std::map<std::pair<int, int>, int> a;
    Fill(a, 0, 0, 100, 100, 255);
    scr_stones::SetStoneSheetForTests(Sheet(100, 100, a));
    Script(scr_stones::vnl_Script_stone_tiles_init);
    ASSERT_TRUE(vnl::Truth(Script(scr_stones::vnl_Script_stone_tiles_ready)));
    EXPECT_EQ(Runs(0, 0, 10), (std::vector<double>{0, 47}));
    EXPECT_EQ(Runs(1, 0, 47), (std::vector<double>{0, 35})) << "x 100 lies beyond the sheet";
    EXPECT_EQ(Runs(0, 1, 35), (std::vector<double>{0, 47}));
    EXPECT_TRUE(Runs(0, 1, 36).empty()) << "y 100 lies beyond the sheet";
    EXPECT_TRUE(Runs(2, 0, 0).empty());
    EXPECT_TRUE(Runs(0, 2, 0).empty());

    // No sheet: nothing is built, stone stays whole cells, one log line.
    ClearTiles();
    scr_stones::SetStoneSheetForTests(4000);
    for (int i = 0; i < 3; ++i) Script(scr_stones::vnl_Script_stone_tiles_init);
    EXPECT_FALSE(vnl::Truth(Script(scr_stones::vnl_Script_stone_tiles_ready)));
    const std::string log = capture_.Debug() + capture_.Release();
    const std::string line = "stone tiles: the stone sheet has no size";
    ASSERT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "logged once";
    vnl::Local h = Holder({{0, 0}}, 0, 0);
    EXPECT_TRUE(vnl::Truth(Script(scr_stones::vnl_Script_stone_solid_at, h, 1, 1)));
}

// --- autotile ---------------------------------------------------------------------

TEST_F(StonesTest, AutotileRolesAndAskedNeighbours) {
    const int c = 10, r = 20;
    auto around = [&](std::initializer_list<Cell> offsets) {
        std::set<Cell> s;
        for (const Cell& o : offsets) s.insert({c + o.first, r + o.second});
        return s;
    };
    const std::set<Cell> all = around({{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}});
    auto without = [&](Cell o) {
        std::set<Cell> s = all;
        s.erase({c + o.first, r + o.second});
        return s;
    };
    const struct {
        const char* what;
        std::set<Cell> stone;
        double band;
        std::set<Cell> tiles;
    } table[] = {
        {"lone, band 0", {}, 0, {{0, 0}, {1, 0}}},
        {"lone, band 1", {}, 1, {{0, 1}, {1, 1}}},
        {"lone, band 0.5", {}, 0.5, {{0, 0}, {1, 0}}},
        {"lone, band 2", {}, 2, {{0, 1}, {1, 1}}},
        {"lone, band -1", {}, -1, {{0, 0}, {1, 0}}},
        {"stone only below", around({{0, 1}}), 0, {{0, 0}, {1, 0}}},
        {"vertical strip", around({{0, -1}, {0, 1}}), 1, {{1, 2}, {1, 3}, {1, 4}}},
        {"horizontal strip", around({{-1, 0}, {1, 0}}), 0, {{2, 0}, {3, 0}, {4, 0}}},
        {"horizontal strip, band 1", around({{-1, 0}, {1, 0}}), 1, {{2, 1}, {3, 1}, {4, 1}}},
        {"bottom edge", around({{-1, 0}, {1, 0}, {0, -1}}), 0, {{2, 6}, {3, 6}, {4, 6}}},
        {"bottom right corner, band 1", around({{-1, 0}, {0, -1}}), 1, {{5, 5}, {6, 5}}},
        {"right edge", around({{-1, 0}, {0, -1}, {0, 1}}), 0, {{5, 2}, {5, 3}, {5, 4}}},
        {"all eight", all, 0, {{3, 3}}},
        {"all eight, band 1", all, 1, {{3, 3}}},
        {"open up-left", without({-1, -1}), 0, {{2, 2}}},
        {"open up-right", without({1, -1}), 1, {{4, 2}}},
        {"open down-left", without({-1, 1}), 0, {{2, 4}}},
        {"open down-right", without({1, 1}), 0, {{4, 4}}},
    };
    for (const auto& t : table) {
        const Cell tile = TileFor(c, r, t.stone, t.band);
        EXPECT_TRUE(t.tiles.count(tile)) << t.what << ": (" << tile.first << ", " << tile.second << ")";
        // The four sides in order, the diagonals only when all four are stone,
        // never the cell itself.
        std::vector<Cell> asked = {{c, r - 1}, {c, r + 1}, {c - 1, r}, {c + 1, r}};
        const bool closed = t.stone.count({c, r - 1}) && t.stone.count({c, r + 1}) && t.stone.count({c - 1, r}) &&
                            t.stone.count({c + 1, r});
        if (closed) asked.insert(asked.end(), {{c - 1, r - 1}, {c + 1, r - 1}, {c - 1, r + 1}, {c + 1, r + 1}});
        EXPECT_EQ(g_asked, asked) << t.what;
    }
    // Two open diagonals: one of their inner corners; the hash picks over
    // the cells, and the same cell always gets the same tile.
    std::set<Cell> picked;
    for (int col = 0; col < 40; ++col) {
        std::set<Cell> stone;
        for (const Cell& o : std::vector<Cell>{{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}})
            if (o != Cell{1, -1} && o != Cell{-1, 1}) stone.insert({col + o.first, r + o.second});
        const Cell tile = TileFor(col, r, stone, 0);
        EXPECT_TRUE(tile == Cell(4, 2) || tile == Cell(2, 4)) << col;
        EXPECT_EQ(TileFor(col, r, stone, 0), tile);
        picked.insert(tile);
        // The plain edge pick too: the top edge over 40 columns uses all three.
        picked.insert(TileFor(col, r, {{col - 1, r}, {col + 1, r}, {col, r + 1}}, 0));
    }
    EXPECT_EQ(picked, (std::set<Cell>{{4, 2}, {2, 4}, {2, 0}, {3, 0}, {4, 0}}));
    // The picks are world_hash01(col, row, 41) over the role's list and
    // world_hash01(col, row, 42) over the open diagonals.
    const double seed = Number(*Global("world"), "seed");
    for (int col = -3; col < 9; ++col) {
        const int k = int(std::min(2.0, std::floor(scr_world::WorldHash01(col, r, 41, seed) * 3)));
        EXPECT_EQ(TileFor(col, r, {{col - 1, r}, {col + 1, r}, {col, r + 1}}, 1), Cell(2 + k, 1)) << col;
        std::set<Cell> two;
        for (const Cell& o : std::vector<Cell>{{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}})
            if (o != Cell{-1, -1} && o != Cell{1, 1}) two.insert({col + o.first, r + o.second});
        const bool first = std::floor(scr_world::WorldHash01(col, r, 42, seed) * 2) < 1;
        EXPECT_EQ(TileFor(col, r, two, 0), first ? Cell(2, 2) : Cell(4, 4)) << col;
    }

    // The tiles are the tables' shared arrays: the fill tile of two cells is
    // the same array as the _fill list's one entry.
    vnl::Local spy = vnl::Method(nullptr, SpyIsStone);
    g_stone = all;
    vnl::Local a = Script(scr_stones::vnl_Script_stone_tile_for, spy, c, r, 0);
    for (int col = c - 1; col <= c + 1; ++col)
        for (int row = r - 1; row <= r + 1; ++row) g_stone.insert({col + 5, row});
    vnl::Local b = Script(scr_stones::vnl_Script_stone_tile_for, spy, c + 5, r, 1);
    vnl::Local fill = Script(scr_stones::vnl_Script_stone_role_tiles, false, false, false, false, 0);
    EXPECT_EQ(a.pRefArray, b.pRefArray);
    EXPECT_EQ(a.pRefArray, fill.pRefArray->items[0].pRefArray);
    vnl::Local inner = Script(scr_stones::vnl_Script_stone_inner_corner_tile, false, true);
    EXPECT_EQ(RValue_AsReal(&inner.pRefArray->items[0]), 2);
    EXPECT_EQ(RValue_AsReal(&inner.pRefArray->items[1]), 4);
    // A one-tile list gives its tile whatever the hash.
    vnl::Local one = Builtin("array_create", {Num(1), Num(5)});
    for (int col = 0; col < 5; ++col) EXPECT_EQ(vnl::Real(Script(scr_stones::vnl_Script_stone_pick_tile, col, 3, one, 41)), 5);
}

// --- blob finishing ------------------------------------------------------------------

TEST_F(StonesTest, BlobFinishSmoothsAndKeepsPieces) {
    auto finish = [&](const std::vector<Cell>& cells, int c0, int c1, int r0, int r1, double minimum,
                      vnl::Local* setOut = nullptr) {
        vnl::Local set = KeySet(cells);
        vnl::Local blob = minimum < 0 ? Script(scr_stones::vnl_Script_stone_blob_finish, set, c0, c1, r0, r1)
                                      : Script(scr_stones::vnl_Script_stone_blob_finish, set, c0, c1, r0, r1, minimum);
        const std::vector<Cell> list = ListCells(*Member(blob, "list"));
        EXPECT_EQ(SetCells(*Member(blob, "keys")), std::set<Cell>(list.begin(), list.end()));
        EXPECT_EQ(std::set<Cell>(list.begin(), list.end()).size(), list.size());
        if (setOut != nullptr) *setOut = set;
        return list;
    };
    auto sorted = [](std::vector<Cell> v) { return std::set<Cell>(v.begin(), v.end()); };
    // A 5 x 5 block with a one-cell hole at (2, 2): filled. A two-cell hole
    // stays open.
    std::vector<Cell> holed = Rect(0, 0, 5, 5);
    holed.erase(holed.begin() + 12);
    EXPECT_EQ(sorted(finish(holed, 0, 4, 0, 4, -1)), sorted(Rect(0, 0, 5, 5)));
    std::vector<Cell> two = Rect(0, 0, 6, 5);
    two.erase(two.begin() + 15);  // (3, 2)
    two.erase(two.begin() + 14);  // (2, 2)
    EXPECT_EQ(finish(two, 0, 5, 0, 4, -1).size(), 28u);
    // A one-thick run, a lone cell: gone. A 2 x 2 stays.
    EXPECT_TRUE(finish(Rect(0, 0, 6, 1), 0, 5, 0, 0, -1).empty());
    EXPECT_TRUE(finish({{3, 3}}, 0, 5, 0, 5, -1).empty());
    EXPECT_EQ(finish(Rect(0, 0, 2, 2), 0, 5, 0, 5, -1), (std::vector<Cell>{{0, 0}, {0, 1}, {1, 1}, {1, 0}}))
        << "the seed, then depth first with the neighbour pushed last taken first";
    // A spur one cell thick out of a 3 x 3 block goes entirely.
    std::vector<Cell> spur = Rect(0, 0, 3, 3);
    for (int c = 3; c < 7; ++c) spur.push_back({c, 1});
    EXPECT_EQ(sorted(finish(spur, 0, 7, 0, 3, -1)), sorted(Rect(0, 0, 3, 3)));
    // An empty set, an inverted window.
    EXPECT_TRUE(finish({}, 0, 5, 0, 5, -1).empty());
    EXPECT_TRUE(finish(Rect(0, 0, 3, 3), 3, 0, 0, 3, -1).empty());
    EXPECT_TRUE(finish(Rect(0, 0, 3, 3), 0, 3, 3, 0, -1).empty());

    // Minimum 0: the larger piece; on ties the first in row-major order.
    std::vector<Cell> tie = Rect(10, 0, 2, 3);  // 6 cells, seed (10, 0)
    for (const Cell& c : Rect(0, 1, 3, 2)) tie.push_back(c);  // 6 cells, seed (0, 1)
    EXPECT_EQ(sorted(finish(tie, 0, 12, 0, 3, 0)), sorted(Rect(10, 0, 2, 3)));
    std::vector<Cell> later = Rect(0, 0, 2, 3);  // 6 cells first
    for (const Cell& c : Rect(5, 4, 2, 4)) later.push_back(c);  // 8 cells later
    EXPECT_EQ(sorted(finish(later, 0, 8, 0, 8, -1)), sorted(Rect(5, 4, 2, 4)));
    // Minimum 6: pieces of 10, 4 and 6 in order of discovery give 16 cells.
    std::vector<Cell> three = Rect(0, 0, 5, 2);               // 10
    for (const Cell& c : Rect(8, 0, 2, 2)) three.push_back(c);  // 4
    for (const Cell& c : Rect(0, 5, 3, 2)) three.push_back(c);  // 6
    vnl::Local set;
    const std::vector<Cell> kept = finish(three, 0, 10, 0, 8, 6, &set);
    ASSERT_EQ(kept.size(), 16u);
    EXPECT_EQ(sorted(std::vector<Cell>(kept.begin(), kept.begin() + 10)), sorted(Rect(0, 0, 5, 2)));
    EXPECT_EQ(sorted(std::vector<Cell>(kept.begin() + 10, kept.end())), sorted(Rect(0, 5, 3, 2)));
    EXPECT_TRUE(SetCells(set).count({8, 0})) << "the caller's set keeps the dropped piece";
    // Corner-touching blocks are two pieces.
    std::vector<Cell> corner = Rect(0, 0, 2, 2);
    for (const Cell& c : Rect(2, 2, 3, 3)) corner.push_back(c);
    EXPECT_EQ(sorted(finish(corner, 0, 5, 0, 5, 0)), sorted(Rect(2, 2, 3, 3)));
    EXPECT_EQ(finish(corner, 0, 5, 0, 5, 4).size(), 13u);
    // The largest piece follows cells beyond the window; seeds only inside.
    vnl::Local wide = KeySet(Rect(0, 0, 6, 2));
    vnl::Local piece = Script(scr_stones::vnl_Script_stone_blob_largest_piece, wide, 0, 0, 0, 0);
    EXPECT_EQ(piece.pRefArray->length, 12);
    EXPECT_EQ(Script(scr_stones::vnl_Script_stone_blob_largest_piece, wide, 7, 9, 0, 1).pRefArray->length, 0);

    // Random sets: the smoothing ends, its result is stable, and finishing a
    // finished blob changes nothing.
    uint32_t state = 7;
    auto next = [&] { return (state = state * 1664525u + 1013904223u) >> 8; };
    for (int round = 0; round < 12; ++round) {
        std::vector<Cell> cells;
        for (const Cell& c : Rect(0, 0, 12, 12))
            if (next() % 100 < 55) cells.push_back(c);
        vnl::Local s;
        const std::vector<Cell> once = finish(cells, 0, 11, 0, 11, round % 2 == 0 ? -1 : 6, &s);
        const std::set<Cell> smoothed = SetCells(s);
        for (const Cell& c : smoothed) {
            const bool h = smoothed.count({c.first - 1, c.second}) || smoothed.count({c.first + 1, c.second});
            const bool v = smoothed.count({c.first, c.second - 1}) || smoothed.count({c.first, c.second + 1});
            EXPECT_TRUE(h && v) << c.first << "," << c.second;
        }
        EXPECT_EQ(finish(once, 0, 11, 0, 11, round % 2 == 0 ? -1 : 6), once);
    }
}

// --- dressing ----------------------------------------------------------------------------

// The dressing's is_stone asks for each cell by its own key, also when
// many more cells than the kept key texts have places are asked, around
// the origin, in one order and then the other (cells that share a place
// take it over from each other).
TEST_F(StonesTest, DressingsStoneTestAnswersForTheCellAsked) {
    std::vector<Cell> stone;
    const std::vector<Cell> all = Rect(-40, -80, 80, 160);
    for (const Cell& c : all)
        if ((c.first * 7 + c.second * 3) % 5 == 0) stone.push_back(c);
    const std::set<Cell> isStone(stone.begin(), stone.end());
    vnl::Local record = Struct();
    Set(record, "keys", KeySet(stone));
    CInstance* const self = reinterpret_cast<CInstance*>(record.pObj);
    for (int pass = 0; pass < 2; ++pass) {
        int wrong = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            const Cell& c = pass == 0 ? all[i] : all[all.size() - 1 - i];
            vnl::Local got = vnl::CallScript(self, self, scr_stones::vnl_Script_stone_dress_is_stone, c.first, c.second);
            if (RValue_AsBool(&got) != (isStone.count(c) != 0)) ++wrong;
        }
        EXPECT_EQ(wrong, 0) << "pass " << pass;
    }
}

TEST_F(StonesTest, DressingMakesSharedCellsAndOneDeepFlag) {
    // The deep line moved onto the stone grid (it lies surface_y plus whole
    // soil rows down).
    double deepY = vnl::Real(Script(scr_world::vnl_Script_world_deep_y));
    Set(*Global("world"), "surface_y", Num(Number(*Global("world"), "surface_y") - std::fmod(deepY, 48)));
    deepY = vnl::Real(Script(scr_world::vnl_Script_world_deep_y));
    const int lastShallow = int(std::floor(deepY / 48)) - 1;
    ASSERT_EQ((lastShallow + 1) * 48.0, deepY);
    auto dress = [&](const RValue& holder, const std::vector<Cell>& cells, double band) {
        int c0 = 0, c1 = -1, r0 = 0, r1 = -1;
        for (const Cell& c : cells) {
            if (c1 < c0) c0 = c1 = c.first, r0 = r1 = c.second;
            c0 = std::min(c0, c.first), c1 = std::max(c1, c.first);
            r0 = std::min(r0, c.second), r1 = std::max(r1, c.second);
        }
        vnl::Local blob = Script(scr_stones::vnl_Script_stone_blob_finish, KeySet(cells), c0, c1, r0, r1);
        Script(scr_stones::vnl_Script_stone_dress_blob, holder, blob, band);
        return blob;
    };
    auto deepOf = [&](const RValue& holder) {
        std::set<bool> flags;
        const RValue* cells = Member(holder, "stone_cells");
        for (int32_t i = 0; i < cells->pRefArray->length; ++i)
            flags.insert(RValue_AsBool(Member(cells->pRefArray->items[i], "deep")));
        return flags;
    };
    // A 3 x 3 blob whose lowest row ends on the line: not deep; one row lower: deep.
    vnl::Local a = Holder();
    dress(a, Rect(0, lastShallow - 2, 3, 3), 0);
    EXPECT_EQ(deepOf(a), std::set<bool>{false});
    vnl::Local b = Holder();
    dress(b, Rect(0, lastShallow - 1, 3, 3), 1);
    EXPECT_EQ(deepOf(b), std::set<bool>{true}) << "every cell of the blob, also those above the line";

    // n cells: n list entries in list order, n map keys naming the same records.
    vnl::Local h = Holder({{50, 0}});
    vnl::Local blob = dress(h, Rect(0, 0, 4, 3), 1);
    const RValue* cells = Member(h, "stone_cells");
    const std::vector<Cell> list = ListCells(*Member(blob, "list"));
    ASSERT_EQ(cells->pRefArray->length, 1 + int32_t(list.size()));
    const RValue* map = Member(h, "stone_map");
    std::set<std::string> order = {"col", "row", "tc", "tr", "deep", "band"};
    for (size_t i = 0; i < list.size(); ++i) {
        const RValue& cell = cells->pRefArray->items[1 + i];
        EXPECT_EQ(Cell(int(Number(cell, "col")), int(Number(cell, "row"))), list[i]);
        EXPECT_EQ(Number(cell, "band"), 1);
        const RValue* byKey = Member(*map, Key(list[i].first, list[i].second).c_str());
        ASSERT_NE(byKey, nullptr);
        EXPECT_EQ(byKey->pObj, cell.pObj);
        vnl::Local names = Builtin("variable_struct_get_names", {cell});
        EXPECT_EQ(names.pRefArray->length, 6);
    }
    EXPECT_EQ(Builtin("variable_struct_names_count", {*map}).val, 13);
    // Roles from the blob's own keys: the corner (0, 0) is an up-left tile of
    // band 1, the middle of the top edge an up tile, the inside of the bottom
    // row a down tile; the stone of (50, 0) plays no part.
    auto tiles = [&](const RValue& holder) {
        std::map<Cell, Cell> out;
        const RValue* list = Member(holder, "stone_cells");
        for (int32_t i = 0; i < list->pRefArray->length; ++i) {
            const RValue& x = list->pRefArray->items[i];
            out[{int(Number(x, "col")), int(Number(x, "row"))}] = {int(Number(x, "tc")), int(Number(x, "tr"))};
        }
        return out;
    };
    std::map<Cell, Cell> first = tiles(h);
    EXPECT_TRUE(std::set<Cell>({{0, 1}, {1, 1}}).count(first[Cell(0, 0)]));
    EXPECT_TRUE(std::set<Cell>({{2, 1}, {3, 1}, {4, 1}}).count(first[Cell(1, 0)]));
    EXPECT_TRUE(std::set<Cell>({{2, 5}, {3, 5}, {4, 5}}).count(first[Cell(1, 2)]));
    EXPECT_EQ(first[Cell(50, 0)], Cell(3, 3)) << "the holder's older cell is left as it was";
    // The same cell gets the same tile over repeated dressing.
    vnl::Local again = Holder();
    dress(again, Rect(0, 0, 4, 3), 1);
    first.erase(Cell(50, 0));
    EXPECT_EQ(tiles(again), first);
    // An empty blob adds nothing.
    vnl::Local none = Holder();
    dress(none, {}, 0);
    EXPECT_EQ(Member(none, "stone_cells")->pRefArray->length, 0);
}

}  // namespace

namespace {

// Every dressed cell shows the tile stone_tile_for picks over the blob's
// keys, in both bands: ragged blobs give every role, inner corners and
// several tiles of a role's list; keys beyond the list (a surface maze's
// roof) count as stone.
TEST_F(StonesTest, DressingGivesTheAutotilesTileOverTheBlobsKeys) {
    uint32_t state = 11;
    auto next = [&] { return (state = state * 1664525u + 1013904223u) >> 8; };
    for (int round = 0; round < 4; ++round) {
        std::vector<Cell> cells;
        for (const Cell& c : Rect(3, 5, 14, 10))
            if (next() % 100 < 80) cells.push_back(c);
        vnl::Local blob = Script(scr_stones::vnl_Script_stone_blob_finish, KeySet(cells), 3, 16, 5, 14);
        std::vector<Cell> list = ListCells(*Member(blob, "list"));
        ASSERT_GT(list.size(), 20u);
        std::set<Cell> keys(list.begin(), list.end());
        if (round >= 2) {
            for (const Cell& c : list) {
                if (c.second != 5) continue;
                Set(*Member(blob, "keys"), Key(c.first, 4).c_str(), Bool(true));
                keys.insert({c.first, 4});
            }
        }
        const double band = round % 2;
        vnl::Local holder = Holder();
        Script(scr_stones::vnl_Script_stone_dress_blob, holder, blob, band);
        const RValue* dressed = Member(holder, "stone_cells");
        ASSERT_EQ(dressed->pRefArray->length, int32_t(list.size()));
        std::set<Cell> seen;
        for (size_t i = 0; i < list.size(); ++i) {
            const RValue& cell = dressed->pRefArray->items[i];
            const Cell got{int(Number(cell, "tc")), int(Number(cell, "tr"))};
            EXPECT_EQ(got, TileFor(list[i].first, list[i].second, keys, band))
                << "round " << round << " cell " << list[i].first << "," << list[i].second;
            seen.insert(got);
        }
        EXPECT_GT(seen.size(), 8u) << "round " << round;
    }
}

}  // namespace
