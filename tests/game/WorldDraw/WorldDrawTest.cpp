// The underground draw pass and the soil sprite choosers, on a fixture world
// of two chunks with literal tiles and food: the calls it makes (recorded at
// the builtin boundary and through the stand-ins' recorder), in order, with
// their arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "game/scr_balance/scr_balance.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_world/scr_world_draw.h"
#include "game/scr_world/scr_world_chunks.h"
#include "game/scr_worldgen/scr_worldgen.h"
#include "runner/Code/RefCountedArray.h"
#include "tests/game/GameHarness.h"

namespace {

using game_test::GameHarness;
using game_test::Text;
namespace draw = scr_world::draw;

// One call seen by the draw pass: a builtin or a stand-in, its arguments as
// text ("struct", "array" for records) and as numbers.
struct Seen {
    std::string name;
    std::vector<std::string> args;
    std::vector<double> numbers;
    double arrayLength = -1;  // of the first argument, when it is an array
};

class WorldDrawTest : public game_test::GameTest {
protected:
    static constexpr double kTile = 64, kSurface = 480, kCols = 4, kRows = 20;

    void SetUp() override {
        GameTest::SetUp();
        game_ = std::make_unique<GameHarness>(std::vector<game_test::Placed>{}, game_test::HarnessOptions{true});
        ASSERT_TRUE(game_->Load()) << capture_.Errors();
        Script(scr_balance::vnl_Script_balance_init);
        Script(scr_visual::vnl_Script_visual_init);
        Script(scr_worldgen::vnl_Script_worldgen_init);
        scr_world::ResetForTests();
        // The soil's cells are drawn one by one, as the tests here count them.
        scr_world::draw::SetSoilLayerKeptForTests(false);
        Script(scr_world::vnl_Script_world_init, 0);
        // A small world: 4 columns a chunk, 20 rows, every chunk generated.
        SetField(World(), "tile", kTile);
        SetField(World(), "surface_y", kSurface);
        SetField(World(), "cols", kCols);
        SetField(World(), "chunk_w", kCols * kTile);
        SetField(World(), "rows", kRows);
        chunk0_ = Chunk(0, 0);
        chunk1_ = Chunk(1, 0);
        // The chunk lookups and the stone masks are real: the spy sees them
        // in the same log and lets them run. The loose stones and the detail
        // passes (tested in their own programs) are only noted; the food
        // glow's outer pass answers undefined, as with nothing to light.
        scr_world::SetCallSpyForTests([this](const char* name, int32_t argc, RValue** args, RValue&) {
            Seen s{name, {}, {}, -1};
            for (int32_t i = 0; i < argc; ++i) Note(s, *args[i]);
            log_.push_back(std::move(s));
            const std::string n = name;
            static const std::set<std::string> answered = {
                "stones_init", "world_draw_stones", "world_draw_soil_edges", "world_draw_dirt",
                "world_draw_water_fill", "world_draw_stone_deposits", "world_draw_lakes", "world_draw_ocean",
                "world_draw_food_glow", "world_draw_food_glow_inner"};
            return answered.count(n) > 0;
        });
    }
    void TearDown() override {
        scr_world::SetCallSpyForTests({});
        chunk0_.Clear();
        chunk1_.Clear();
        scr_world::ResetForTests();
        game_.reset();
        GameTest::TearDown();
    }

    static void Note(Seen& s, const RValue& v) {
        switch (RValue_Kind(&v)) {
            case VALUE_NUMBER: s.args.push_back(Num(v.val)); break;
            case VALUE_OBJECT: s.args.push_back("struct"); break;
            case VALUE_ARRAY:
                s.args.push_back("array");
                if (s.arrayLength < 0) s.arrayLength = v.pRefArray->length;
                break;
            case VALUE_UNDEFINED: s.args.push_back("undefined"); break;
            default: s.args.push_back("?"); break;
        }
        s.numbers.push_back(RValue_Kind(&v) == VALUE_NUMBER ? v.val : std::nan(""));
    }
    static std::string Num(double d) {
        char b[32];
        std::snprintf(b, sizeof b, "%.10g", d);
        return b;
    }

    CInstance* Self() { return reinterpret_cast<CInstance*>(g_GlobalObject); }
    template <class... A>
    vnl::Local Script(CompiledScriptFn fn, A&&... a) {
        return vnl::CallScript(Self(), Self(), fn, std::forward<A>(a)...);
    }
    template <class... A>
    vnl::Local Builtin(const char* name, A&&... a) {
        QXCFunctionRef ref{name, -1};
        EXPECT_TRUE(Function_Find(name, &ref.index)) << name;
        return vnl::CallBuiltin(Self(), Self(), ref, std::forward<A>(a)...);
    }
    void SetField(const RValue& s, const char* key, const vnl::Arg& value) { Builtin("variable_struct_set", s, Text(key), *value.Get()); }
    const RValue& World() { return *Global("world"); }

    // Chunk cx of the fixture, all its cells of one code, no food.
    vnl::Local Chunk(double cx, double code) {
        vnl::Local chunk = Builtin("@@NewVNLObject@@");
        SetField(chunk, "cx", cx);
        SetField(chunk, "rows", kRows);
        SetField(chunk, "tiles", Builtin("array_create", kRows * kCols, code));
        for (const char* list : {"foods", "lakes", "stone_cells", "stones", "bones"}) SetField(chunk, list, Builtin("array_create", 0));
        SetField(Builtin("variable_struct_get", World(), Text("chunks")), (std::string("c") + Num(cx)).c_str(), chunk);
        return chunk;
    }
    void SetTile(const vnl::Local& chunk, int row, int col, double code) {
        vnl::Local tiles = Builtin("variable_struct_get", chunk, Text("tiles"));
        Builtin("array_set", tiles, row * kCols + col, code);
    }
    void AddFood(const vnl::Local& chunk, double x, double y, double kind, double cell, bool collected) {
        vnl::Local item = Builtin("@@NewVNLObject@@");
        SetField(item, "x", x);
        SetField(item, "y", y);
        SetField(item, "kind", kind);
        SetField(item, "cell", cell);
        SetField(item, "collected", vnl::Bool(collected));
        Builtin("array_push", Builtin("variable_struct_get", chunk, Text("foods")), item);
    }

    // world_draw with the draw builtins recorded into the same log.
    void Draw(double x, double y, double w, double h) {
        log_.clear();
        game_test::BuiltinRecorder rec({"draw_sprite", "draw_sprite_part_ext"});
        rec.onCall = [this](const game_test::BuiltinCall& c) {
            Seen s{c.name, c.args, c.numbers, -1};
            log_.push_back(std::move(s));
        };
        Script(draw::vnl_Script_world_draw, x, y, w, h);
    }
    // The sprite index of a recorded reference argument ("ref <type> <index>").
    static int SpriteOf(const Seen& s) {
        const std::string& a = s.args.at(0);
        return std::stoi(a.substr(a.find_last_of(' ') + 1));
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (const Seen& s : log_) out.push_back(s.name);
        return out;
    }
    // (sprite, x, y) of each draw_sprite call.
    struct Sprite {
        int sprite;
        double x, y;
        bool operator==(const Sprite&) const = default;
    };
    std::vector<Sprite> Sprites(int only = -1) const {
        std::vector<Sprite> out;
        for (const Seen& s : log_) {
            if (s.name != "draw_sprite") continue;
            if (only >= 0 && SpriteOf(s) != only) continue;
            out.push_back({SpriteOf(s), s.numbers.at(2), s.numbers.at(3)});
        }
        return out;
    }

    wad_test::ConsoleCapture capture_;
    std::unique_ptr<GameHarness> game_;
    vnl::Local chunk0_, chunk1_;
    std::vector<Seen> log_;
};

// --- visible range and culling ---------------------------------------------

TEST_F(WorldDrawTest, AViewAboveTheSoilRunsOnlyTheInitialisers) {
    Draw(0, 0, 100, 479.5);
    EXPECT_EQ(Names(), (std::vector<std::string>{"stones_init", "stone_tiles_init"}));
    // lakes_init ran between them: the lake table exists.
    EXPECT_NE(Global("lake_kinds"), nullptr);
}

// A view of infinite or undefined size, one so far out that a cell index
// no longer steps (a damaged camera's), or one larger than a few screens
// draws nothing: its walk would not end within a frame.
TEST_F(WorldDrawTest, AViewThatIsNotFiniteDrawsNothing) {
    for (double w : {double(INFINITY), -double(INFINITY), double(NAN), 1e9}) {
        Draw(0, 480, w, 100);
        EXPECT_EQ(Names(), (std::vector<std::string>{"stones_init", "stone_tiles_init"})) << w;
    }
    Draw(-INFINITY, 480, 100, INFINITY);
    EXPECT_EQ(Names(), (std::vector<std::string>{"stones_init", "stone_tiles_init"}));
    for (double x : {5e305, -1e308, 1e16}) {
        Draw(x, 480, 1280, 720);
        EXPECT_EQ(Names(), (std::vector<std::string>{"stones_init", "stone_tiles_init"})) << x;
    }
}

TEST_F(WorldDrawTest, VisibleRowsAndColumns) {
    struct Case {
        const char* what;
        double x, y, w, h;
        std::vector<Sprite> soil;  // the soil sprites drawn (88: band 0, 90: band 1, ...)
        double reachRow;
    };
    const Case cases[] = {
        {"bottom edge on the surface line: row 0", 0, 0, 100, 480, {{88, 0, 480}, {88, 64, 480}}, 0},
        {"view below the last row: the last row", 10, kSurface + 40 * kTile, 50, 10,
         {{88, 0, kSurface + 19 * kTile}}, 19},  // row 19: band 6, variant A again
        {"partial cells at both ends, two chunks", -10, kSurface + 128, 80, 1,
         {{90, -64, kSurface + 128}, {90, 0, kSurface + 128}, {90, 64, kSurface + 128}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Draw(c.x, c.y, c.w, c.h);
        std::vector<Sprite> soil;
        for (const Sprite& s : Sprites())
            if (s.sprite != 62 && s.sprite != 106) soil.push_back(s);
        EXPECT_EQ(soil, c.soil);
        // Every chunk in view reached down to the last visible row.
        int reached = 0;
        for (const Seen& s : log_) {
            if (s.name != "world_chunk_reach") continue;
            ++reached;
            EXPECT_EQ(s.numbers.at(1), c.reachRow);
        }
        EXPECT_EQ(reached, int(std::floor((c.x + c.w) / 256) - std::floor(c.x / 256) + 1));
    }
}

// The soil cells wholly inside the view are drawn first and flushed as one
// batch, the cells the view's edge cuts after it; together they are the same
// cells as the plain row-by-row walk, each once. A view with no cell wholly
// inside draws in row order without the flush.
TEST_F(WorldDrawTest, SoilCellsInsideTheViewGoFirstThenTheCutOnes) {
    struct Case {
        const char* what;
        double x, y, w, h;
        bool flush;
    };
    const Case cases[] = {
        {"cut on all four sides", -10, kSurface + 30, 300, 200, true},
        {"aligned on the cells: only the row on the bottom edge is cut", 0, kSurface, 256, 192, true},
        {"thinner than a cell: none inside", 5, kSurface + 10, 300, 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Seen> plain, split;
        for (bool on : {false, true}) {
            scr_world::draw::SetSoilCellsSplitForTests(on);
            std::vector<Seen>& seen = on ? split : plain;
            game_test::BuiltinRecorder rec({"draw_sprite", "draw_flush"});
            rec.onCall = [&](const game_test::BuiltinCall& b) { seen.push_back(Seen{b.name, b.args, b.numbers, -1}); };
            Script(draw::vnl_Script_world_draw, c.x, c.y, c.w, c.h);
        }
        scr_world::draw::SetSoilCellsSplitForTests(true);
        auto cells = [](const std::vector<Seen>& v) {
            std::vector<Sprite> out;
            for (const Seen& s : v)
                if (s.name == "draw_sprite" && SpriteOf(s) != 62 && SpriteOf(s) != 106)
                    out.push_back({SpriteOf(s), s.numbers.at(2), s.numbers.at(3)});
            return out;
        };
        auto key = [](const Sprite& a, const Sprite& b) { return std::tie(a.y, a.x) < std::tie(b.y, b.x); };
        std::vector<Sprite> a = cells(plain), b = cells(split);
        ASSERT_FALSE(a.empty());
        std::vector<Sprite> sortedB = b;
        std::sort(sortedB.begin(), sortedB.end(), key);
        EXPECT_EQ(a, sortedB) << "the same cells, each once";
        EXPECT_EQ(std::count_if(plain.begin(), plain.end(), [](const Seen& s) { return s.name == "draw_flush"; }), 0);
        const auto flush = std::find_if(split.begin(), split.end(), [](const Seen& s) { return s.name == "draw_flush"; });
        ASSERT_EQ(flush != split.end(), c.flush);
        if (!c.flush) {
            EXPECT_EQ(a, b) << "row order kept";
            continue;
        }
        EXPECT_EQ(std::count_if(split.begin(), split.end(), [](const Seen& s) { return s.name == "draw_flush"; }), 1);
        // Inside before the flush, cut after it, each group in row order.
        auto inside = [&](const Sprite& s) {
            return s.x >= c.x && s.x + kTile <= c.x + c.w && s.y >= c.y && s.y + kTile <= c.y + c.h;
        };
        const std::vector<Sprite> before = cells(std::vector<Seen>(split.begin(), flush));
        const std::vector<Sprite> after = cells(std::vector<Seen>(flush + 1, split.end()));
        ASSERT_FALSE(before.empty());
        ASSERT_FALSE(after.empty());
        for (const Sprite& s : before) EXPECT_TRUE(inside(s)) << s.x << " " << s.y;
        for (const Sprite& s : after) EXPECT_FALSE(inside(s)) << s.x << " " << s.y;
        EXPECT_TRUE(std::is_sorted(before.begin(), before.end(), key));
        EXPECT_TRUE(std::is_sorted(after.begin(), after.end(), key));
    }
}

// Chunk 0 is all hard soil and chunk 1 all stone: the view (64, 480, 192, 64)
// ends exactly on the chunk boundary at x 256 and starts on the right edge of
// chunk 0's first cell.
TEST_F(WorldDrawTest, CellsTouchingTheViewEdgesAreDrawn) {
    chunk0_ = Chunk(0, 1);
    chunk1_ = Chunk(1, 2);
    Draw(64, kSurface, 192, 63);
    EXPECT_EQ(Sprites(62), (std::vector<Sprite>{{62, 0, 480}, {62, 64, 480}, {62, 128, 480}, {62, 192, 480}}));
    EXPECT_EQ(Sprites(106), (std::vector<Sprite>{{106, 256, 480}}));
    // A view one pixel narrower leaves the next chunk out entirely.
    Draw(64, kSurface, 191, 63);
    EXPECT_TRUE(Sprites(106).empty());
    int fetched = 0;
    for (const Seen& s : log_) fetched += s.name == "world_get_chunk" && s.numbers.at(0) == 1;
    EXPECT_EQ(fetched, 0);
}

TEST_F(WorldDrawTest, TileCodesPickTheirDrawing) {
    SetTile(chunk0_, 1, 0, 1);
    SetTile(chunk0_, 1, 1, 2);
    SetTile(chunk0_, 1, 2, 3);
    SetTile(chunk0_, 1, 3, 7);
    Draw(0, kSurface + 64, 255, 10);
    EXPECT_EQ(Sprites(62), (std::vector<Sprite>{{62, 0, 544}}));
    EXPECT_EQ(Sprites(106), (std::vector<Sprite>{{106, 64, 544}}));
    std::vector<std::vector<std::string>> fills;
    for (const Seen& s : log_)
        if (s.name == "world_draw_water_fill") fills.push_back(s.args);
    EXPECT_EQ(fills, (std::vector<std::vector<std::string>>{{"128", "544", "64"}}));
    // Code 7 at x 192 leaves its soil sprite alone: four soil cells, one per column.
    EXPECT_EQ(Sprites(88).size(), 4u);
}

TEST_F(WorldDrawTest, SubPassesInOrderWithTheirArguments) {
    Draw(10, 500, 300, 20);
    std::vector<std::string> calls;
    for (const Seen& s : log_) {
        if (s.name == "draw_sprite") continue;
        std::string line = s.name;
        for (const std::string& a : s.args) line += " " + a;
        calls.push_back(line);
    }
    const std::vector<std::string> want = {
        "stones_init", "stone_tiles_init",
        "world_draw_soil_edges 10 500 300 20", "world_draw_dirt 10 500 300 20",
        "world_draw_bones 10 500 300 20", "world_draw_cave 10 500 300 20",
        "world_get_chunk 0", "world_chunk_reach struct 0", "world_paint_clusters_late struct",
        "world_get_chunk 1", "world_chunk_reach struct 0", "world_paint_clusters_late struct",
        "world_get_chunk 0", "world_draw_stone_deposits struct 10 500 300 20",
        "world_get_chunk 1", "world_draw_stone_deposits struct 10 500 300 20",
        "world_get_chunk 0", "world_draw_lakes struct 10 500 300 20",
        "world_get_chunk 1", "world_draw_lakes struct 10 500 300 20",
        "world_get_chunk 0", "world_draw_stones struct 10 500 300 20",
        "world_get_chunk 1", "world_draw_stones struct 10 500 300 20",
        "world_draw_ocean 10 500 300 20",
        "world_get_chunk 0", "world_get_chunk 1",
        "world_draw_food_glow array 10 500 300 20", "world_draw_food_glow_inner undefined"};
    EXPECT_EQ(calls, want);
    // The soil rows come before every sub-pass but the initialisers.
    EXPECT_EQ(log_.at(2).name, "draw_sprite");
}

TEST_F(WorldDrawTest, ChunksInViewAreMadeAndGeneratedOnFirstSight) {
    // Chunk -1 is not in the fixture: the view makes it and generates it
    // down to its lowest visible row.
    Draw(-100, kSurface, 50, 5 * kTile);
    const vnl::Local made = Builtin("variable_struct_get", Builtin("variable_struct_get", World(), Text("chunks")), Text("c-1"));
    ASSERT_EQ(RValue_Kind(&made), VALUE_OBJECT);
    const RValue* rows = made.pObj->FindVariable("rows");
    ASSERT_NE(rows, nullptr);
    EXPECT_GT(rows->val, 5);
}

// --- food ---------------------------------------------------------------------

TEST_F(WorldDrawTest, FoodWithinTheMarginIsListedLitAndDrawn) {
    // View (0, 480) to (256, 736); margin 48.
    AddFood(chunk0_, 100, 600, 0, 0, true);      // collected
    AddFood(chunk0_, -48, 600, 0, 1, false);     // exactly 48 left of the view
    AddFood(chunk0_, -48.5, 600, 0, 0, false);   // half a pixel further
    AddFood(chunk0_, 100.7, 784, 0, 2, false);   // exactly 48 below, fractional x
    AddFood(chunk0_, 100, 784.5, 0, 0, false);
    AddFood(chunk1_, 300, 432, 0, 0, false);     // chunk 1, exactly 48 above
    AddFood(chunk1_, 304.5, 431.5, 0, 0, false);
    Draw(0, 480, 256, 256);
    std::vector<std::vector<double>> drawn;
    double glowListed = -1;
    for (const Seen& s : log_) {
        if (s.name == "world_draw_food_glow") glowListed = s.arrayLength;
        if (s.name != "draw_sprite_part_ext") continue;
        EXPECT_EQ(SpriteOf(s), 58);  // kind 0: the small salt strip, 32 wide
        drawn.push_back(std::vector<double>(s.numbers.begin() + 1, s.numbers.end()));
    }
    const double tint = 201 + 201 * 256 + 201 * 65536;
    EXPECT_EQ(drawn, (std::vector<std::vector<double>>{{0, 0, 32, 32, 32, -64, 584, 1, 1, tint, 1},
                                                       {0, 0, 64, 32, 32, 84, 768, 1, 1, tint, 1},
                                                       {0, 0, 0, 32, 32, 284, 416, 1, 1, tint, 1}}));
    EXPECT_EQ(glowListed, 3);
    // The glow's outer pass comes before the sprites, its inner pass after.
    std::vector<std::string> order;
    for (const Seen& s : log_)
        if (s.name.rfind("world_draw_food", 0) == 0 || s.name == "draw_sprite_part_ext") order.push_back(s.name);
    EXPECT_EQ(order.front(), "world_draw_food_glow");
    EXPECT_EQ(order.back(), "world_draw_food_glow_inner");
}

TEST_F(WorldDrawTest, FoodShadeIsReadEveryFrame) {
    AddFood(chunk0_, 100, 600, 1, 0, false);
    auto tint = [&] {
        for (const Seen& s : log_)
            if (s.name == "draw_sprite_part_ext") return s.numbers.at(10);
        return -1.0;
    };
    Draw(0, 480, 256, 256);
    EXPECT_EQ(tint(), 201 + 201 * 256 + 201 * 65536);
    SetField(*Global("visual"), "food_shade", 0.5);
    Draw(0, 480, 256, 256);
    EXPECT_EQ(tint(), 128 + 128 * 256 + 128 * 65536);
}

// --- sprite choice ---------------------------------------------------------------

TEST_F(WorldDrawTest, SoilDirtAndEdgeSprites) {
    auto index = [&](const vnl::Local& ref) { return int(ref.v64 & 0xFFFFFF); };
    auto soil = [&](double row) { return index(Script(draw::vnl_Script_world_soil_sprite, row)); };
    auto dirt = [&](double row) { return index(Script(draw::vnl_Script_world_dirt_sprite, row)); };
    auto edge = [&](double band, double row) { return index(Script(draw::vnl_Script_world_soil_edge_sprite, band, row)); };
    EXPECT_EQ(soil(0), 88);
    EXPECT_EQ(dirt(0), 47);
    // Bands 0..6 of the plain tier: band 0 holds rows 0-1, then 3 rows a band.
    const double dense = Script(scr_world::vnl_Script_world_dense_row).val;
    const double deep = Script(scr_world::vnl_Script_world_deep_row).val;
    ASSERT_GT(dense, 2 + 6 * 3);
    std::vector<int> bands;
    for (double row : {0, 2, 5, 8, 11, 14, 17}) bands.push_back(soil(row));
    EXPECT_EQ(bands, (std::vector<int>{88, 90, 92, 94, 92, 90, 88}));
    // The deep tier at a row of a band = 5 (mod 6): soil 29, dirt 23.
    double row = deep;
    while (std::fmod(Script(scr_world::vnl_Script_world_soil_band, row).val, 6) != 5) ++row;
    EXPECT_EQ(soil(row), 29);
    EXPECT_EQ(dirt(row), 23);
    // The dense tier and its band variant (dense row's band mod 6 picks the column).
    const double denseBand = std::fmod(Script(scr_world::vnl_Script_world_soil_band, dense).val, 6);
    const int denseSoil[6] = {39, 41, 43, 45, 43, 41};
    EXPECT_EQ(soil(dense), denseSoil[int(denseBand)]);
    // The edge above the first dense row belongs to the plain soil above it.
    EXPECT_EQ(edge(0, dense), 87);
    EXPECT_EQ(edge(3, dense), 93);
    EXPECT_EQ(edge(4, dense + 1), 42);
    EXPECT_EQ(edge(1, deep + 1), 28);
    // A band that is no whole number takes the last column (B).
    EXPECT_EQ(edge(2.5, 1), 89);
}

}  // namespace
