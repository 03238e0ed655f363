// The chunk pipeline, its clearings, the tile and water queries, harvesting,
// the water economy and the start area, called as the game calls them after
// its tables exist. The painters of later parts are replaced by recording
// spies where a test needs to see or steer them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "game/scr_balance/scr_balance.h"
#include "game/scr_game/scr_game.h"
#include "game/scr_stones/scr_stones.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_world/scr_world_chunks.h"
#include "game/scr_worldgen/scr_worldgen.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Function.h"
#include "tests/game/GameHarness.h"

namespace {

using game_test::GameHarness;
using game_test::Text;
namespace chunks = scr_world::chunks;
namespace water = scr_world::water;
namespace start = scr_world::start;

// Loads the game with no placed objects and runs the table scripts the world code reads. The
// helpers build chunks, lakes and food by hand, and Spy puts a callback in front of the scripts
// scr_world calls. The geometry used throughout: 64 px tiles, 16 columns or 1024 px to a chunk, 31
// rows to a layer, and the surface at y = 480.
class WorldChunkTest : public game_test::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        game_ = std::make_unique<GameHarness>(std::vector<game_test::Placed>{});
        // A failure here ends SetUp before any script runs and prints the errors captured while
        // loading.
        ASSERT_TRUE(game_->Load()) << capture_.Errors();
        Script(scr_balance::vnl_Script_balance_init);
        Script(scr_visual::vnl_Script_visual_init);
        Script(scr_worldgen::vnl_Script_worldgen_init);
        scr_world::ResetForTests();
        Script(scr_game::vnl_Script_tasks_init);
        // The water globals are set here by hand. Expected totals in the water tests start from
        // these 80 free units.
        SetGlobal("water_free", Num(80));
        SetGlobal("water_sources", Builtin("array_create", {Num(0)}));
        SetGlobal("water_infinite", Bool(false));
        SetGlobal("water_dip", Num(0));
        SetGlobal("water_dip_hold", Num(0));
    }
    void TearDown() override {
        // The world's test state is reset while the game still exists, and the game goes before
        // the base fixture is torn down.
        scr_world::ResetForTests();
        game_.reset();
        GameTest::TearDown();
    }

    static RValue Num(double d) { return RValue{{d}, 0, VALUE_NUMBER}; }
    static RValue Bool(bool b) { return RValue{{b ? 1.0 : 0.0}, 0, VALUE_BOOL}; }
    static double Real(const RValue& v) { return RValue_AsReal(&v); }
    // Returns a reference into the struct, so a value read through it later is the current one. A
    // missing key fails the test but yields undefined, which lets the remaining checks run.
    const RValue& Member(const RValue& s, const char* key) {
        const RValue* v = s.pObj->FindVariable(key);
        EXPECT_NE(v, nullptr) << key;
        return v != nullptr ? *v : vnl::kUndefinedValue;
    }
    double Field(const RValue& s, const char* key) { return Real(Member(s, key)); }
    void SetField(const RValue& s, const char* key, const RValue& value) {
        Text k(key);
        Builtin("variable_struct_set", {s, k, value});
    }
    void SetGlobal(const char* name, const RValue& value) {
        Text k(name);
        Builtin("variable_global_set", {k, value});
    }
    const RValue& World() { return *Global("world"); }
    // A value that is not an array gives -1, so a missing list cannot pass for an empty one.
    int32_t Length(const RValue& array) { return RValue_Kind(&array) == VALUE_ARRAY ? array.pRefArray->length : -1; }
    int32_t IndexLength() { return Length(Member(World(), "chunk_index")); }
    std::string Json(const RValue& v) {
        vnl::Local s = Builtin("json_stringify", {v});
        return RValue_Kind(&s) == VALUE_STRING ? RefCountedString_Text(s.pRefString) : "?";
    }
    // A new world at start_x with an empty chunk store and a given seed.
    void NewWorld(double startX, double seed) {
        Script(scr_world::vnl_Script_world_init, startX);
        // world_init has already generated a start area. Replacing the seed, the store and the
        // index discards it, so the chunks a test asks for depend only on the seed and start given
        // here.
        SetField(World(), "seed", Num(seed));
        SetField(World(), "chunks", Builtin("@@NewVNLObject@@", {}));
        SetField(World(), "chunk_index", Builtin("array_create", {Num(0)}));
        // The surface row that world_init's start laid out under its own seed.
        Text row("obstacles");
        Builtin("variable_struct_remove", {World(), row});
    }
    // Fetches the chunk of column cx, or makes it with its first layer of 31 rows if the store has
    // none.
    vnl::Local Chunk(double cx) { return Script(chunks::vnl_Script_world_get_chunk, cx); }
    // A record with the given numeric fields, in order.
    vnl::Local Record(std::vector<std::pair<const char*, double>> fields) {
        vnl::Local r = Builtin("@@NewVNLObject@@", {});
        for (const auto& [k, v] : fields) SetField(r, k, Num(v));
        return r;
    }
    vnl::Local List(std::vector<RValue> items) {
        vnl::Local a = Builtin("array_create", {Num(0)});
        for (const RValue& v : items) Builtin("array_push", {a, v});
        return a;
    }
    vnl::Local Lake(double bx, double by, double bw, double bh, double amount = 67) {
        // Kind 1 with its picture corner 41, 55 above-left of its body.
        vnl::Local l = Record({{"cx", 0}, {"seed", 0}, {"kind", 1}, {"x", bx - 41}, {"y", by - 55}, {"body_x", bx},
                               {"body_y", by}, {"body_w", bw}, {"body_h", bh}, {"amount", amount}, {"full", 67}});
        // connected must be a bool, and Record writes numbers only.
        SetField(l, "connected", Bool(false));
        return l;
    }
    vnl::Local Food(double x, double y, double kind) {
        vnl::Local f = Record({{"x", x}, {"y", y}, {"kind", kind}, {"cell", 0}});
        SetField(f, "collected", Bool(false));
        return f;
    }
    // col is the column in the world and not in the chunk: chunk -1 holds columns -16 to -1.
    void SetTile(const RValue& chunk, double col, double row, double code, double amount = 0) {
        Script(scr_world::vnl_Script_world_chunk_set, chunk, col, row, code, amount);
    }
    // Records every spied call by name; answers those in answers with the
    // function's value instead of running it.
    struct SpyLog {
        // names[i] and args[i] belong to the same call, so both have to be cleared together unless
        // only the names are read afterwards.
        std::vector<std::string> names;
        std::vector<std::vector<double>> args;
    };
    // The callback's result decides what happens: true means r holds the answer and the real
    // function is skipped, false lets it run. The log is shared with the callback, so it lives as
    // long as either of them needs it.
    void Spy(std::shared_ptr<SpyLog> log,
             std::function<bool(const std::string&, int32_t, RValue**, RValue&)> answer = nullptr) {
        scr_world::SetCallSpyForTests([log, answer](const char* name, int32_t argc, RValue** args, RValue& r) {
            log->names.push_back(name);
            std::vector<double> a;
            // An argument that is not a number, such as a chunk struct, is logged as NaN, so the
            // later arguments keep their positions.
            for (int32_t i = 0; i < argc; ++i) a.push_back(RValue_Kind(args[i]) == VALUE_NUMBER ? args[i]->val : NAN);
            log->args.push_back(a);
            return answer ? answer(name, argc, args, r) : false;
        });
    }
    // The lake masks as body rectangles, and row ly of kind k replaced by the
    // given runs of columns.
    void LakeKinds(int k = -1, double ly = 0, std::vector<double> runs = {}) {
        vnl::Local kinds = scr_world::LakeKindsFrom(Self(), Self(), vnl::Local(), 801, 200);
        SetGlobal("lake_kinds", kinds);
        // Without a kind the masks stay plain body rectangles.
        if (k < 0) return;
        // A row is a flat list of first and last column pairs, both included: {5, 5} is one pixel
        // at column 5.
        const RValue& spans = Member(kinds.pRefArray->items[k], "spans");
        vnl::Local row = List({});
        for (double r : runs) Builtin("array_push", {row, Num(r)});
        RValue_Assign(&spans.pRefArray->items[int(ly)], &row);
    }

    // Declared before game_, so it is destroyed after it and can capture what the game prints
    // until the end.
    wad_test::ConsoleCapture capture_;
    std::unique_ptr<GameHarness> game_;
};

// --- the pipeline ---------------------------------------------------------------

TEST_F(WorldChunkTest, ChunkStoreAndReachBoundaries) {
    NewWorld(0, 11);
    auto log = std::make_shared<SpyLog>();
    Spy(log);
    vnl::Local a = Chunk(4);
    vnl::Local b = Chunk(4);
    EXPECT_EQ(a.pObj, b.pObj) << "the same record";
    ASSERT_EQ(IndexLength(), 1);
    EXPECT_EQ(Real(Member(World(), "chunk_index").pRefArray->items[0]), 4);
    EXPECT_EQ(Field(a, "rows"), 31);
    // One layer is 31 * 16 = 496 entries in each of the three parallel lists.
    for (const char* list : {"tiles", "amount", "connected"}) EXPECT_EQ(Length(Member(a, list)), 31 * 16) << list;

    // world_paint_bones runs once for each layer, whatever its kind, with the layer as second
    // argument, so its calls list the layers generated since the last look. The log is emptied for
    // the next one.
    auto layersPainted = [&] {
        std::vector<double> ks;
        for (size_t i = 0; i < log->names.size(); ++i) {
            if (log->names[i] == "world_paint_bones") ks.push_back(log->args[i][1]);
        }
        log->names.clear();
        log->args.clear();
        return ks;
    };
    EXPECT_EQ(layersPainted(), (std::vector<double>{0}));
    // The argument is a row. Row 30 is the last of layer 0, and row 31 is the first that needs
    // layer 1.
    Script(chunks::vnl_Script_world_chunk_reach, a, 30);
    EXPECT_EQ(Field(a, "rows"), 31) << "rows - 1: nothing";
    Script(chunks::vnl_Script_world_chunk_reach, a, 31);
    EXPECT_EQ(Field(a, "rows"), 62) << "rows: one layer";
    EXPECT_EQ(layersPainted(), (std::vector<double>{1}));
    vnl::Local c = Chunk(-2);
    // Drops the log of layer 0, which making the chunk has just painted.
    layersPainted();
    // Row 155 is the first of layer 5. All layers between are generated on the way and in order,
    // giving 6 * 31 = 186 rows.
    Script(chunks::vnl_Script_world_chunk_reach, c, 5 * 31);
    EXPECT_EQ(layersPainted(), (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Length(Member(c, "tiles")), 6 * 31 * 16);
    // Row numbers run up to rows - 1, so the world's row count is already outside, and a row that
    // is not a number asks for nothing.
    for (double row : {Field(World(), "rows"), std::nan("")}) {
        Script(chunks::vnl_Script_world_chunk_reach, c, row);
        EXPECT_EQ(Field(c, "rows"), 6 * 31) << row;
    }
    EXPECT_TRUE(layersPainted().empty());
    // A world whose last row lies inside a layer generates that whole layer.
    SetField(World(), "rows", Num(200));
    Script(chunks::vnl_Script_world_chunk_reach, c, 199);
    // Row 199 lies in layer 6, rows 186 to 216. The whole layer is made, 217 rows, although the
    // world ends at row 200.
    EXPECT_EQ(Field(c, "rows"), 7 * 31);
    Script(chunks::vnl_Script_world_chunk_reach, c, 200);
    EXPECT_EQ(Field(c, "rows"), 7 * 31);
}

// A layer's entries start as soil 0, amount 0 and not connected (a bool),
// every one of them, before any painter runs; the layer after an unreached
// gap is cleared the same way.
TEST_F(WorldChunkTest, NewLayersStartClearInEveryEntry) {
    NewWorld(0, 11);
    auto log = std::make_shared<SpyLog>();
    // Answers every spied call, so no painter runs and the lists show what a new layer holds on
    // its own.
    Spy(log, [](const std::string&, int32_t, RValue**, RValue&) { return true; });
    vnl::Local c = Chunk(3);
    // Row 62 is the first of layer 2, so this one request adds layers 1 and 2.
    Script(chunks::vnl_Script_world_chunk_reach, c, 2 * 31);
    ASSERT_EQ(Field(c, "rows"), 3 * 31);
    const int32_t n = 3 * 31 * 16;
    for (const char* list : {"tiles", "amount", "connected"}) {
        const RValue& a = Member(c, list);
        ASSERT_EQ(Length(a), n) << list;
        const bool flag = std::string(list) == "connected";
        int32_t wrong = 0, first = -1;
        for (int32_t i = 0; i < n; ++i) {
            const RValue& e = a.pRefArray->items[i];
            // Kind and value are both tested, since a number 0 in connected would compare equal to
            // false. Counting the misses gives one message per list in place of up to 1488.
            if (RValue_Kind(&e) != (flag ? VALUE_BOOL : VALUE_NUMBER) || e.val != 0) {
                if (first < 0) first = i;
                ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0) << list << ": first at " << first;
    }
}

TEST_F(WorldChunkTest, PainterOrderOfEachKindOfLayer) {
    NewWorld(0, 5);
    auto log = std::make_shared<SpyLog>();
    // Three obstacles over the chunk: a maze, a wall standing in it and a
    // wall of its neighbour.
    Spy(log, [this](const std::string& name, int32_t, RValue**, RValue& r) {
        // Only the obstacle query is answered. The other calls are logged and then run as usual.
        if (name != "world_obstacles_at_chunk") return false;
        vnl::Local maze = Record({});
        SetField(maze, "kind", Text("maze"));
        vnl::Local wall = Record({{"cx", 3}});
        SetField(wall, "kind", Text("wall"));
        vnl::Local other = Record({{"cx", 4}});
        SetField(other, "kind", Text("wall"));
        vnl::Local list = List({maze, wall, other});
        RValue_Assign(&r, &list);
        return true;
    });
    vnl::Local chunk = Chunk(3);
    // The maze is painted before the lakes and the surface wall after them. Only one wall is
    // painted: the one whose cx is 4 belongs to the neighbour and is left to it.
    const std::vector<std::string> first = {
        "caves_extend",          "world_paint_stone_clusters", "world_paint_stone_clusters",
        "world_paint_stone_clusters", "world_paint_stone_pillar", "world_paint_stone_pillar",
        "world_paint_stone_pillar",   "world_obstacles_at_chunk", "world_paint_maze_part",
        "world_paint_lakes",          "world_paint_surface_wall", "world_paint_stone_deposits",
        "world_paint_food",           "world_start_clear",        "world_paint_stones",
        "world_paint_bones",          "world_clear_caves"};
    EXPECT_EQ(log->names, first);
    // The caves are extended to the chunk's middle, x = 3584.
    EXPECT_EQ(log->args[0], (std::vector<double>{3.5 * 1024}));
    // The first and last cluster calls get 2 and 4, the columns on either side of chunk 3, and the
    // last pillar call gets 4 too. Stone that starts in a neighbour can therefore reach into this
    // chunk.
    EXPECT_EQ(log->args[1][1], 2);
    EXPECT_EQ(log->args[3][1], 4);
    EXPECT_EQ(log->args[6][1], 4);

    const std::vector<std::string> above = {"caves_extend",       "world_paint_clusters", "world_paint_lakes",
                                            "world_paint_stone_deposits", "world_paint_food", "world_paint_stones",
                                            "world_paint_bones",  "world_clear_caves"};
    std::vector<std::string> straddling = above;
    // Index 6 is just before world_paint_bones, so the ocean clearing follows the stones and comes
    // before the bones.
    straddling.insert(straddling.begin() + 6, "world_clear_ocean");
    const std::vector<std::string> below = {"caves_extend", "world_paint_bones", "world_clear_caves"};
    // The ocean line lies inside layer 5 with the default tuning.
    ASSERT_LT(Real(Script(scr_world::vnl_Script_world_layer_top, 5)), Real(Script(scr_world::vnl_Script_world_ocean_y)));
    ASSERT_GT(Real(Script(scr_world::vnl_Script_world_layer_bottom, 5)),
              Real(Script(scr_world::vnl_Script_world_ocean_y)));
    struct Case {
        int layer;
        const std::vector<std::string>& want;
    };
    for (const Case& c : {Case{1, above}, Case{4, above}, Case{5, straddling}, Case{6, below}}) {
        // Reaching the layer paints it once. The log is then cleared and the layer painted again
        // by a direct call, so the names are those of one layer only.
        Script(chunks::vnl_Script_world_chunk_reach, chunk, c.layer * 31);
        log->names.clear();
        log->args.clear();
        Script(chunks::vnl_Script_world_paint_layer, chunk, c.layer);
        EXPECT_EQ(log->names, c.want) << "layer " << c.layer;
    }
    // Below the ocean line a layer keeps its soft tiles and gets nothing.
    vnl::Local fresh = Chunk(9);
    // Row 217 brings the chunk to layer 7. The ocean line is in layer 5, so both layer 6 and layer
    // 7 lie below it.
    Script(chunks::vnl_Script_world_chunk_reach, fresh, 7 * 31);
    const RValue& tiles = Member(fresh, "tiles");
    for (int32_t i = 6 * 31 * 16; i < tiles.pRefArray->length; ++i) ASSERT_EQ(tiles.pRefArray->items[i].val, 0) << i;
}

TEST_F(WorldChunkTest, StartPocketCutsStoneUnderTheStart) {
    NewWorld(0, 5);
    auto log = std::make_shared<SpyLog>();
    // A cluster painter that writes stone into every tile of the chunk.
    Spy(log, [this](const std::string& name, int32_t, RValue** args, RValue&) {
        // Returning true puts this painter in the place of the real one. It writes code 2 into all
        // 16 columns of every row the chunk has so far.
        if (name != "world_paint_stone_clusters") return false;
        const RValue& chunk = *args[0];
        const double cx = Field(chunk, "cx");
        for (double row = 0; row < Field(chunk, "rows"); ++row) {
            for (double col = cx * 16; col < cx * 16 + 16; ++col) SetTile(chunk, col, row, 2);
        }
        return true;
    });
    for (double cx : {-1.0, 0.0, 1.0}) {
        vnl::Local chunk = Chunk(cx);
        for (double row = 0; row < 31; ++row) {
            for (double col = cx * 16; col < cx * 16 + 16; ++col) {
                // The pocket is columns -3 to 3 and rows 0 to 4. It crosses a chunk border:
                // columns -3 to -1 are cut in chunk -1 and 0 to 3 in chunk 0, while chunk 1 keeps
                // all its stone.
                const bool pocket = col >= -3 && col <= 3 && row <= 4;
                ASSERT_EQ(Real(Script(scr_world::vnl_Script_world_chunk_get, chunk, col, row)), pocket ? 0 : 2)
                    << col << " " << row;
            }
        }
    }
}

TEST_F(WorldChunkTest, GenerationDoesNotDependOnTheOrderOfRequests) {
    auto generate = [&](std::vector<double> order, bool deepestFirst) {
        // Each order gets a fresh store with the same seed and start, so only the order of the
        // requests differs.
        NewWorld(700, 4321);
        for (double cx : order) {
            vnl::Local chunk = Chunk(cx);
            // With deepestFirst every chunk goes to layer 5 as soon as it is made. Otherwise only
            // the last one does, and the others wait at one layer until the loop below.
            if (deepestFirst || cx == order.back()) Script(chunks::vnl_Script_world_chunk_reach, chunk, 5 * 31);
        }
        for (double cx : order) Script(chunks::vnl_Script_world_chunk_reach, Chunk(cx), 5 * 31);
        std::string all;
        // Chunks are written out by rising column, not in the order of chunk_index, which follows
        // the requests and would differ.
        for (double cx = -3; cx <= 3; ++cx) all += Json(Chunk(cx)) + "\n";
        return all;
    };
    const std::string ltr = generate({-3, -2, -1, 0, 1, 2, 3}, false);
    EXPECT_EQ(generate({3, 2, 1, 0, -1, -2, -3}, false), ltr);
    EXPECT_EQ(generate({0, 3, -3, 1, -1, 2, -2}, true), ltr);
    // Shows that the comparison covers real content; seven chunks without lakes or food would
    // match too easily.
    EXPECT_NE(ltr.find("\"body_x\""), std::string::npos) << "the area holds lakes";
    EXPECT_NE(ltr.find("\"collected\""), std::string::npos) << "and food";

    // The same seed twice gives the same new world, start area included.
    std::string worlds[2];
    for (std::string& w : worlds) {
        // world_init is run with the random generator in the same state both times, as its own
        // seed is not overwritten here.
        Builtin("random_set_seed", {Num(99)});
        Script(scr_world::vnl_Script_world_init, 0);
        w = Json(Member(World(), "chunks")) + Json(Member(World(), "chunk_index"));
    }
    EXPECT_EQ(worlds[0], worlds[1]);
}

// --- clearings --------------------------------------------------------------------

TEST_F(WorldChunkTest, OceanClearingKeepsWhatEndsAboveTheMargin) {
    NewWorld(0, 1);
    const double oceanY = 20000;
    // What reaches 24 px above the ocean line or lower is dropped, so the limit is 19976.
    const double limit = oceanY - 24;
    vnl::Local chunk = Record({{"cx", 0}});
    vnl::Local tiles = List({Num(1), Num(2)});
    SetField(chunk, "tiles", tiles);
    // The first body ends at limit - 85 + 85, exactly on the limit, and goes. The second starts a
    // pixel higher, ends at limit - 1 and stays.
    SetField(chunk, "lakes", List({Lake(0, limit - 85, 154, 85), Lake(200, limit - 86, 154, 85), Lake(400, 0, 10, 10)}));
    // A food counts as a point: at the limit it goes, half a pixel above it stays.
    SetField(chunk, "foods", List({Food(1, oceanY - 30, 0), Food(2, limit, 0), Food(3, limit - 0.5, 1)}));
    // Stones need y < limit - 48, so limit - 49 is the lowest whole pixel that stays.
    SetField(chunk, "stones", List({Record({{"x", 1}, {"y", oceanY - 30}}), Record({{"x", 2}, {"y", limit - 49}}),
                                    Record({{"x", 3}, {"y", limit - 48}})}));
    // Holds the old array, so it can be compared after the chunk has been given another one.
    vnl::Local keptLakes(Member(chunk, "lakes"));
    Script(chunks::vnl_Script_world_clear_ocean, chunk, oceanY);
    auto xs = [&](const char* list, const char* key) {
        std::vector<double> out;
        const RValue& a = Member(chunk, list);
        for (int32_t i = 0; i < Length(a); ++i) out.push_back(Field(a.pRefArray->items[i], key));
        return out;
    };
    EXPECT_EQ(xs("lakes", "body_x"), (std::vector<double>{200, 400})) << "a body ending at the limit goes";
    EXPECT_EQ(xs("foods", "x"), (std::vector<double>{1, 3}));
    EXPECT_EQ(xs("stones", "x"), (std::vector<double>{2})) << "stones keep 48 px further up";
    EXPECT_EQ(Length(Member(chunk, "bones")), 0) << "a missing bones list becomes []";
    EXPECT_NE(Member(chunk, "lakes").pRefArray, keptLakes.pRefArray) << "a new array";
    EXPECT_EQ(Length(keptLakes), 3) << "the old list is left as it was";
    // The tile array is the same object as before; the clearing replaces only the object lists.
    EXPECT_EQ(Member(chunk, "tiles").pRefArray, tiles.pRefArray);

    // Bones are judged by their lower edge: limit - 10 + 10 touches the limit and goes, with a
    // height of 9 it stays.
    SetField(chunk, "bones", List({Record({{"y", limit - 10}, {"h", 10}}), Record({{"y", limit - 10}, {"h", 9}})}));
    Script(chunks::vnl_Script_world_clear_ocean, chunk, oceanY);
    EXPECT_EQ(xs("bones", "h"), (std::vector<double>{9}));
}

TEST_F(WorldChunkTest, StartClearingByBodyAndByPoint) {
    NewWorld(5000, 1);  // the start point (5000, 480), near 512
    vnl::Local chunk = Record({{"cx", 4}});
    // A body holding the start; a body 600 px right whose picture (41 px
    // left of it) reaches nearer; a body 511 px away.
    SetField(chunk, "lakes",
             List({Lake(4950, 470, 154, 85), Lake(5600, 400, 154, 85), Lake(5511, 400, 154, 85)}));
    SetField(chunk, "foods", List({Food(5512, 480, 0), Food(5511, 480, 1), Food(4488, 480, 2), Food(5000, 992, 0)}));
    // near is twice base_shot_range, 512 here. The bodies at y 400 to 485 span the start's y of
    // 480, so their distance is purely horizontal: 600 stays, 511 goes, and the body around the
    // start has distance 0.
    Script(chunks::vnl_Script_world_start_clear, chunk);
    auto xs = [&](const char* list, const char* key) {
        std::vector<double> out;
        const RValue& a = Member(chunk, list);
        for (int32_t i = 0; i < Length(a); ++i) out.push_back(Field(a.pRefArray->items[i], key));
        return out;
    };
    EXPECT_EQ(xs("lakes", "body_x"), (std::vector<double>{5600}));
    EXPECT_EQ(xs("foods", "x"), (std::vector<double>{5512, 4488, 5000})) << "exactly near stays";
    // With near 0 or below everything stays.
    for (double range : {0.0, -10.0}) {
        // A near of 0 or less switches the clearing off, so even the lake that holds the start
        // point remains.
        SetField(*Global("balance"), "base_shot_range", Num(range));
        SetField(chunk, "lakes", List({Lake(4950, 470, 154, 85)}));
        Script(chunks::vnl_Script_world_start_clear, chunk);
        EXPECT_EQ(Length(Member(chunk, "lakes")), 1) << range;
    }
}

// --- queries ----------------------------------------------------------------------

// The real stone cells under the tile query: a cell over soft soil reads as
// stone (the whole cell while the masks are not built), and the soft tile
// comes back once the cell is gone.
TEST_F(WorldChunkTest, AStoneCellOverSoftSoilReadsAsStone) {
    NewWorld(0, 1);
    vnl::Local c0 = Chunk(0);
    const double x = 3 * 48 + 10, y = 12 * 48 + 10;  // stone cell 3:12, below the surface line
    ASSERT_EQ(Real(Script(chunks::vnl_Script_world_tile_at, x, y)), 0) << "soft soil before";
    const RValue& stoneMap = Member(c0, "stone_map");
    SetField(stoneMap, "3:12", Bool(true));
    // The map and the list get an entry each and lose it again together below, so the two agree at
    // every query.
    Builtin("array_push", {Member(c0, "stone_cells"), Bool(true)});
    EXPECT_EQ(Real(Script(chunks::vnl_Script_world_tile_at, x, y)), 2);
    // The stone grid has 48 px cells and is separate from the 64 px tiles, so moving 48 px reaches
    // cell 4:12, which is free.
    EXPECT_EQ(Real(Script(chunks::vnl_Script_world_tile_at, x + 48, y)), 0) << "the next cell is soft";
    {
        Text key("3:12");
        Builtin("variable_struct_remove", {stoneMap, key});
        Builtin("array_pop", {Member(c0, "stone_cells")});
    }
    EXPECT_EQ(Real(Script(chunks::vnl_Script_world_tile_at, x, y)), 0);
}

TEST_F(WorldChunkTest, TileAtDecisionTable) {
    NewWorld(0, 1);
    const double deepRow = Real(Script(scr_world::vnl_Script_world_deep_row));
    const double denseRow = Real(Script(scr_world::vnl_Script_world_dense_row));
    const double oceanY = Real(Script(scr_world::vnl_Script_world_ocean_y));
    ASSERT_EQ(denseRow, 53);
    vnl::Local c0 = Chunk(0);
    vnl::Local cm = Chunk(-1);
    // Generates the rows down to the deep row before the spy is set, so the queries below find
    // them made and do not change the row count.
    Script(chunks::vnl_Script_world_chunk_reach, c0, deepRow + 1);
    SetTile(c0, 2, 0, 1);
    SetTile(c0, 3, 0, 2);
    SetTile(c0, 4, 0, 3);
    SetTile(c0, 5, deepRow, 2);
    SetTile(c0, 6, deepRow, 3);
    SetTile(cm, -1, 0, 2);  // world column -1: the last column of chunk -1
    // A point 10 px inside the given soil row.
    auto y = [](double row) { return 480 + row * 64 + 10; };
    // Points the stone-cell and cave spies call solid.
    const double stoneX = 7 * 64 + 5, caveX = 8 * 64 + 5;
    auto log = std::make_shared<SpyLog>();
    Spy(log, [&](const std::string& name, int32_t, RValue** args, RValue& r) {
        if (name == "stone_solid_at" || name == "world_cave_solid_any") {
            const double x = args[name == "stone_solid_at" ? 1 : 0]->val;
            // The two functions take x at different positions, 1 and 0. Tile column 7 is answered
            // as stone and column 8 as cave, over soil that is otherwise soft.
            RValue_FromBool(&r, std::floor(x / 64) == (name == "stone_solid_at" ? 7 : 8));
            return true;
        }
        return false;
    });
    struct Case {
        double x, y, want;
        bool early;  // answered before any chunk is looked at
    };
    const double nan = std::nan("");
    // The table also fixes the order of the tests. In the cave column a point on the ocean line
    // reads 3, so the ocean comes before the caves; the cave answer in turn comes before any chunk
    // is asked for. Soil stored as 0 reads as 1 from the dense row down, while stored stone and
    // water keep their codes.
    for (const Case& c : {Case{nan, 600, 2, true}, Case{10, nan, 2, true}, Case{10, 479.9, -1, true},
                          Case{10, 480, 0, false}, Case{2 * 64, 480, 1, false}, Case{3 * 64, 480, 2, false},
                          Case{4 * 64, 480, 3, false}, Case{10, y(denseRow - 1), 0, false},
                          Case{10, y(denseRow), 1, false}, Case{10, y(deepRow), 1, false},
                          Case{5 * 64, y(deepRow), 2, false}, Case{6 * 64, y(deepRow), 3, false},
                          Case{stoneX, y(0), 2, false}, Case{stoneX, y(deepRow), 2, false},
                          Case{caveX, y(0), 2, true}, Case{caveX, oceanY, 3, true}, Case{10, oceanY - 1, 1, false},
                          Case{10, oceanY, 3, true}, Case{10, Field(World(), "bottom_y"), 2, true},
                          Case{-1, 480, 2, false}, Case{-17 * 64, 480, 0, false}}) {
        const int32_t before = IndexLength();
        const double rowsBefore = Field(c0, "rows");
        EXPECT_EQ(Real(Script(chunks::vnl_Script_world_tile_at, c.x, c.y)), c.want) << c.x << ", " << c.y;
        if (c.early) {
            // An early answer must neither make a chunk nor deepen one. Many points are asked far
            // from the view, and each would otherwise cost a generated layer.
            EXPECT_EQ(IndexLength(), before) << c.x << ", " << c.y;
            EXPECT_EQ(Field(c0, "rows"), rowsBefore);
        }
    }
    // The last case is column -17, which belongs to chunk -2. Rounding towards zero in place of
    // down would have named chunk -1.
    EXPECT_EQ(Real(Member(World(), "chunk_index").pRefArray->items[IndexLength() - 1]), -2) << "x = -1088";
    // Row rows of the world and below is stone, with no chunk made.
    SetField(World(), "rows", Num(100));
    const int32_t before = IndexLength();
    // Chunk 40 is not in the store, so an unchanged index shows that the row was tested before the
    // chunk was fetched.
    EXPECT_EQ(Real(Script(chunks::vnl_Script_world_tile_at, 40 * 1024, y(100))), 2);
    EXPECT_EQ(IndexLength(), before);

    vnl::Local loc = Script(chunks::vnl_Script_world_locate, -1, 479);
    EXPECT_EQ((std::vector<double>{Field(loc, "cx"), Field(loc, "row"), Field(loc, "idx")}),
              (std::vector<double>{-1, -1, -1}))
        << "row -1 x 16 + column 15";
}

// Tile queries made under one TileQueryScope give the answers of separate
// queries: over a sweep of points across chunk columns, the surface, soft
// and dense soil, stone, the ocean and the bottom, asked first under the
// scope (the chunks are generated inside it) and then one by one, and the
// other way round over chunks already made.
TEST_F(WorldChunkTest, SharedTileQueriesAnswerAsSeparateOnes) {
    NewWorld(0, 11);
    const double denseRow = Real(Script(scr_world::vnl_Script_world_dense_row));
    const double oceanY = Real(Script(scr_world::vnl_Script_world_ocean_y));
    const double bottomY = Field(World(), "bottom_y");
    std::vector<std::pair<double, double>> points;
    auto sweep = [&](double x0, double x1) {
        points.clear();
        // A step of 23 px does not divide 64, so the points fall on changing offsets inside their
        // tiles and on both sides of chunk borders.
        for (double x = x0; x <= x1; x += 23) {
            for (double y : {479.0, 480.0, 530.5, 480 + 9 * 64 + 3.0, 480 + (denseRow - 1) * 64 + 40,
                             480 + denseRow * 64 + 1, 480 + (denseRow + 6) * 64 + 17, oceanY - 1, oceanY, bottomY}) {
                points.push_back({x, y});
            }
            // The four neighbours a placement check asks, 12 pixels away.
            for (auto [dx, dy] : {std::pair{-12.0, 0.0}, {12.0, 0.0}, {0.0, -12.0}, {0.0, 12.0}}) {
                points.push_back({x + dx, 480 + 5 * 64 + 30 + dy});
            }
        }
    };
    auto ask = [&](bool shared) {
        std::vector<double> answers;
        // The scope is held by a pointer so that it can be left out. It ends when the lambda
        // returns, so the next pass does not run under it.
        std::unique_ptr<chunks::TileQueryScope> scope;
        if (shared) scope = std::make_unique<chunks::TileQueryScope>();
        for (auto [x, y] : points) answers.push_back(Real(Script(chunks::vnl_Script_world_tile_at, x, y)));
        return answers;
    };
    std::vector<double> seen;
    // The ranges touch chunks -2 to 1 and 2 to 4 and have none in common. Each first pass
    // therefore has to generate chunks, once inside the scope and once without it.
    for (auto [x0, x1, sharedFirst] : {std::tuple{-1100.0, 1100.0, true}, std::tuple{3000.0, 4200.0, false}}) {
        sweep(x0, x1);
        const int32_t before = IndexLength();
        const std::vector<double> first = ask(sharedFirst);
        EXPECT_GT(IndexLength(), before) << "the first pass makes the chunks";
        const int32_t made = IndexLength();
        EXPECT_EQ(ask(!sharedFirst), first) << x0;
        EXPECT_EQ(IndexLength(), made);
        seen.insert(seen.end(), first.begin(), first.end());
    }
    // Shows that the sweep met every tile code, including -1 above the surface, so the equal
    // answers cover each kind of ground.
    for (double code : {-1, 0, 1, 2, 3}) {
        EXPECT_NE(std::find(seen.begin(), seen.end(), code), seen.end()) << "the sweep meets code " << code;
    }
}

TEST_F(WorldChunkTest, TerrainCostsFromTheTile) {
    NewWorld(0, 1);
    const double deepRow = Real(Script(scr_world::vnl_Script_world_deep_row));
    vnl::Local c0 = Chunk(0);
    Script(chunks::vnl_Script_world_chunk_reach, c0, deepRow);
    SetTile(c0, 1, 0, 1);
    SetTile(c0, 2, 0, 2);
    SetTile(c0, 3, 0, 3);
    const double hardY = 490, deepY = 480 + deepRow * 64 + 5, stoneX = 2 * 64, waterX = 3 * 64;
    struct Case {
        double x, y;
        bool passable, deep;
        double water, cost;
    };
    // The cost is 1 over a speed factor: 0.35 in hard soil gives about 2.86 and 0.2 in deep soil
    // gives 5. Stone, water and the air above the surface cost 1, so whether a point can be
    // crossed has to be asked separately.
    for (const Case& c : {Case{64, hardY, true, false, 2, 1 / 0.35}, Case{10, deepY, true, true, 5, 5},
                          Case{10, hardY, true, false, 1, 1}, Case{stoneX, hardY, false, false, 1, 1},
                          Case{waterX, hardY, true, false, 1, 1}, Case{10, 400, false, false, 1, 1}}) {
        EXPECT_EQ(Script(chunks::vnl_Script_world_is_passable, c.x, c.y).val != 0, c.passable) << c.x << " " << c.y;
        EXPECT_EQ(Script(chunks::vnl_Script_world_is_deep_soil, c.x, c.y).val != 0, c.deep) << c.x << " " << c.y;
        EXPECT_EQ(Real(Script(chunks::vnl_Script_world_soil_water_factor, c.x, c.y)), c.water) << c.x << " " << c.y;
        EXPECT_DOUBLE_EQ(Real(Script(chunks::vnl_Script_world_travel_cost, c.x, c.y, 0)), c.cost) << c.x << " " << c.y;
    }
    // The clamp of the speed factor: 20 and 1 at its ends.
    EXPECT_DOUBLE_EQ(Real(Script(chunks::vnl_Script_world_travel_cost, 10, deepY, -0.19)), 20);
    // The third argument is added to the factor, which is held between 0.05 and 1. In deep soil
    // 0.2 - 0.19 = 0.01 is raised to 0.05, a cost of 20, and 0.2 + 1.3 = 1.5 is cut to 1.
    EXPECT_DOUBLE_EQ(Real(Script(chunks::vnl_Script_world_travel_cost, 10, deepY, 1.3)), 1);
    // Stone can be crossed once this tuning value is set; the tile itself still reads as stone.
    SetField(*Global("balance"), "stone_passable", Num(1));
    EXPECT_TRUE(Script(chunks::vnl_Script_world_is_passable, stoneX, hardY).val != 0);
}

TEST_F(WorldChunkTest, WaterQueriesWithAndWithoutLakeMasks) {
    NewWorld(0, 1);
    vnl::Local c0 = Chunk(0);
    // The body covers x from 300 up to 454 and y from 700 up to 785, the far edges not included.
    SetField(c0, "lakes", List({Lake(300, 700, 154, 85, 67)}));
    // A water tile in column 1 of the top row, x 64 to 127, which the point (70, 490) meets.
    SetTile(c0, 1, 0, 3);
    const double oceanY = Real(Script(scr_world::vnl_Script_world_ocean_y));
    const double bottomY = Field(World(), "bottom_y");
    auto at = [&](double x, double y) { return Script(chunks::vnl_Script_world_water_at, x, y).val != 0; };
    auto shown = [&](double x, double y) { return Script(chunks::vnl_Script_world_water_shown_at, x, y).val != 0; };
    struct Case {
        double x, y;
        bool water;
    };
    // Before the masks are read: the body rectangle, right and bottom open.
    for (const Case& c : {Case{300, 700, true}, Case{453.5, 784.5, true}, Case{454, 700, false},
                          Case{300, 785, false}, Case{299.5, 700, false}, Case{70, 490, true},
                          Case{10, 479, false}, Case{10, oceanY, true}, Case{10, bottomY, false},
                          Case{std::nan(""), 700, false}}) {
        EXPECT_EQ(at(c.x, c.y), c.water) << c.x << " " << c.y;
    }
    EXPECT_FALSE(shown(300, 750)) << "no lake is shown before the masks";
    // The two queries differ here: water_at ends at the world's bottom, the shown water does not.
    EXPECT_TRUE(shown(10, bottomY)) << "no bottom for the shown water";

    // With masks: row 10 of the medium picture holds a pixel at column 5
    // (above the body), and body row 60 (ly) holds nothing.
    LakeKinds(1, 10, {5, 5});
    const RValue& kinds = *Global("lake_kinds");
    vnl::Local empty = List({});
    // Row 60 of the picture lies inside the body, which starts at row 55, so an empty row there
    // tells the mask from the rectangle.
    RValue_Assign(&Member(kinds.pRefArray->items[1], "spans").pRefArray->items[60], &empty);
    // Mask rows and columns count from the picture's corner, 41 px left of the body and 55 px
    // above it.
    const double lx = 300 - 41, ly = 700 - 55;
    // The offset is cut to whole pixels: 5.5 and 10.5 fall on column 5 of row 10, the one pixel
    // that row holds.
    EXPECT_TRUE(at(lx + 5.5, ly + 10.5));
    EXPECT_FALSE(at(lx + 6, ly + 10));
    EXPECT_FALSE(at(lx + 100, ly + 60)) << "the mask, not the body";
    EXPECT_TRUE(at(lx + 100, ly + 61));
    EXPECT_FALSE(shown(70, 490)) << "water tiles are not shown";
    // Shown: at or below the water line only, and never for an empty lake.
    const RValue& lake = Member(c0, "lakes").pRefArray->items[0];
    SetField(lake, "amount", Num(33.5));  // half full: the line halfway down the body
    // The cut row is the picture row of the water line. Half full, it must lie below the body's
    // top at row 55.
    const double cut = Real(Script(scr_world::vnl_Script_lake_cut_row, lake, kinds.pRefArray->items[1]));
    EXPECT_GT(cut, 55);
    EXPECT_FALSE(shown(lx + 100, ly + cut - 1));
    EXPECT_TRUE(shown(lx + 100, ly + cut));
    EXPECT_TRUE(at(lx + 100, ly + cut - 1)) << "water_at keeps the full shape";
    SetField(lake, "amount", Num(0));
    EXPECT_FALSE(shown(lx + 100, ly + 120));
    // water_at goes by the lake's shape and ignores the amount, so a dry lake still counts for it.
    EXPECT_TRUE(at(lx + 100, ly + 120));
}

// --- harvesting ---------------------------------------------------------------------

TEST_F(WorldChunkTest, CollectingFood) {
    NewWorld(0, 1);
    vnl::Local c0 = Chunk(0);
    SetField(c0, "foods", List({Food(600, 700, 2), Food(640, 700, 1), Food(640.01, 700, 0), Food(600, 660, 0)}));
    auto log = std::make_shared<SpyLog>();
    Spy(log);
    // The radius is inclusive. The items at distance 0, 40 and 40 count, worth 5, 3 and 1 for
    // kinds 2, 1 and 0; the one at 40.01 is left.
    EXPECT_EQ(Real(Script(water::vnl_Script_world_collect_food_at, 600, 700, 40)), 5 + 3 + 1);
    EXPECT_EQ(log->names, (std::vector<std::string>{"tutorial_event"}));
    EXPECT_EQ(Length(Member(c0, "foods")), 4) << "collected items stay listed";
    // Collected items are only flagged, so the second pass passes over them and, having gained
    // nothing, sends no event.
    EXPECT_EQ(Real(Script(water::vnl_Script_world_collect_food_at, 600, 700, 40)), 0);
    EXPECT_EQ(log->names.size(), 1u) << "no second event";
    EXPECT_EQ(Real(Script(water::vnl_Script_world_collect_food_at, 600, 700, 41)), 1);
    // A radius across the border makes the neighbour.
    const int32_t before = IndexLength();
    // The circle ends at x = 1030, past the border at 1024, so chunk 1 is fetched even though no
    // food there is known yet.
    Script(water::vnl_Script_world_collect_food_at, 1020, 700, 10);
    EXPECT_EQ(IndexLength(), before + 1);
    EXPECT_EQ(Real(Member(World(), "chunk_index").pRefArray->items[before]), 1);
}

TEST_F(WorldChunkTest, ConnectingLakesByTheirShape) {
    NewWorld(0, 1);
    vnl::Local c0 = Chunk(0);
    // Connecting needs the masks. Before they are built it fails everywhere and does not fall back
    // to the body rectangle as water_at does.
    EXPECT_FALSE(Script(water::vnl_Script_world_connect_lake_at, 300, 700).val != 0) << "no masks yet";
    // The medium picture is 274 x 200 here; row 20 of it holds water at
    // column 0 and, outside the picture (for the bounds), at -6 to -5 and
    // 277 to 280.
    LakeKinds(1, 20, {-6, -5, 0, 0, 277, 280});
    const double lx = 500 - 41, ly = 800 - 55;  // the lake's picture corner
    SetField(c0, "lakes", List({Lake(500, 800, 154, 85, 67)}));
    const RValue& lake = Member(c0, "lakes").pRefArray->items[0];
    struct Case {
        double dx, dy;
        bool connects;
    };
    // Water 4 px away connects, as from column -4 or rows 16 and 24. From column 2 it does not,
    // though water is 2 px off: only set points are probed and not the area between. The point
    // itself may lie at most 4 px outside the picture, so -5 and 279 fail in spite of the water
    // the mask holds there.
    for (const Case& c : {Case{-4, 20, true}, Case{-5, 20, false}, Case{278, 20, true}, Case{279, 20, false},
                          Case{0, 16, true}, Case{0, 24, true}, Case{2, 20, false}, Case{100, 3, false}}) {
        // A connected lake refuses further calls, so the flag is cleared for each case.
        SetField(lake, "connected", Bool(false));
        EXPECT_EQ(Script(water::vnl_Script_world_connect_lake_at, lx + c.dx + 0.5, ly + c.dy + 0.5).val != 0,
                  c.connects)
            << c.dx << " " << c.dy;
    }
    SetGlobal("water_sources", List({}));
    // The source, the statistic and the event, in this order.
    SetField(lake, "connected", Bool(false));
    auto log = std::make_shared<SpyLog>();
    std::vector<int32_t> sourcesSeen;
    Spy(log, [&](const std::string& name, int32_t, RValue**, RValue&) {
        // Notes the number of sources at the moment of each call. With the flag checked as well,
        // this shows that the lake is marked and its source listed before the statistic and the
        // event go out.
        sourcesSeen.push_back(Length(*Global("water_sources")));
        EXPECT_TRUE(Member(lake, "connected").val != 0) << name;
        return false;
    });
    EXPECT_TRUE(Script(water::vnl_Script_world_connect_lake_at, lx + 0.5, ly + 20.5).val != 0);
    EXPECT_EQ(log->names, (std::vector<std::string>{"tasks_stat_add", "tutorial_event"}));
    // The statistic is given the lake's amount.
    EXPECT_EQ(log->args[0][1], 67);
    EXPECT_EQ(sourcesSeen, (std::vector<int32_t>{1, 1}));
    ASSERT_EQ(Length(*Global("water_sources")), 1);
    const RValue& src = Global("water_sources")->pRefArray->items[0];
    // The source refers to the lake struct itself, so spending from the source lowers the amount
    // in the chunk.
    EXPECT_EQ(Member(src, "lake").pObj, lake.pObj);
    EXPECT_EQ(Field(src, "cx"), 0);
    // For a lake, idx is its place in the chunk's lake list; for a water tile it is the tile's
    // index.
    EXPECT_EQ(Field(src, "idx"), 0);
    // Connected, or empty: never again.
    EXPECT_FALSE(Script(water::vnl_Script_world_connect_lake_at, lx + 0.5, ly + 20.5).val != 0);
    SetField(lake, "connected", Bool(false));
    SetField(lake, "amount", Num(0));
    EXPECT_FALSE(Script(water::vnl_Script_world_connect_lake_at, lx + 0.5, ly + 20.5).val != 0);
}

TEST_F(WorldChunkTest, ConnectingTheOceanAndWaterTiles) {
    NewWorld(0, 1);
    vnl::Local c0 = Chunk(0);
    LakeKinds();
    SetField(c0, "lakes", List({Lake(500, 800, 154, 85, 67)}));
    const double oceanY = Real(Script(scr_world::vnl_Script_world_ocean_y));
    auto connect = [&](double x, double y) { return Script(water::vnl_Script_world_connect_water_at, x, y).val != 0; };
    auto log = std::make_shared<SpyLog>();
    Spy(log);
    const int32_t before = IndexLength();
    // Chunk 50 does not exist. The ocean answers by depth alone and sets water_infinite; a second
    // contact returns false since nothing changes any more.
    EXPECT_TRUE(connect(50 * 1024, oceanY));
    EXPECT_TRUE(Global("water_infinite")->val != 0);
    EXPECT_FALSE(connect(50 * 1024, oceanY + 500));
    EXPECT_EQ(IndexLength(), before) << "the ocean asks no chunk";
    EXPECT_TRUE(log->names.empty()) << "no statistic, no event";
    EXPECT_EQ(Length(*Global("water_sources")), 0);
    // Above the surface and at the world's bottom there is nothing to connect.
    for (double y : {479.0, Field(World(), "bottom_y")}) EXPECT_FALSE(connect(10, y)) << y;
    EXPECT_FALSE(connect(std::nan(""), 700));
    EXPECT_EQ(IndexLength(), before) << "a point that is not a number names no chunk";

    SetTile(c0, 1, 2, 3, 20);
    SetTile(c0, 2, 2, 3, 5);
    EXPECT_TRUE(connect(500, 800)) << "the lake before the tiles";
    EXPECT_TRUE(connect(64 + 10, 480 + 2 * 64 + 10));
    EXPECT_FALSE(connect(64 + 10, 480 + 2 * 64 + 10)) << "once";
    // The lake sends a statistic and an event, the tile a statistic only.
    EXPECT_EQ(log->names, (std::vector<std::string>{"tasks_stat_add", "tutorial_event", "tasks_stat_add"}));
    EXPECT_EQ(log->args[2][1], 20);
    ASSERT_EQ(Length(*Global("water_sources")), 2);
    const RValue& src = Global("water_sources")->pRefArray->items[1];
    EXPECT_EQ(RValue_Kind(&Member(src, "lake")), VALUE_UNDEFINED);
    // Row 2, column 1 of the chunk: 2 * 16 + 1 = 33.
    EXPECT_EQ(Field(src, "idx"), 2 * 16 + 1);
    // A tile drunk dry is soft soil and connects no more.
    EXPECT_TRUE(connect(2 * 64 + 10, 480 + 2 * 64 + 10));
    // The ocean made the water unlimited, and spending then leaves the sources alone. With that
    // off and no free water, 1000 units are more than the 67 + 20 + 5 on hand and drain them all.
    SetGlobal("water_infinite", Bool(false));
    SetGlobal("water_free", Num(0));
    Script(water::vnl_Script_water_spend, 1000);
    EXPECT_EQ(Real(Script(scr_world::vnl_Script_world_chunk_get, c0, 2, 2)), 0);
    // Clears the flag by hand, so the refusal below can only come from the tile now being soil.
    Member(c0, "connected").pRefArray->items[2 * 16 + 2].val = 0;
    EXPECT_FALSE(connect(2 * 64 + 10, 480 + 2 * 64 + 10));
}

// --- the water economy ---------------------------------------------------------------

TEST_F(WorldChunkTest, SpendingFreeWaterThenTheOldestSource) {
    NewWorld(0, 1);
    vnl::Local c0 = Chunk(0);
    SetField(c0, "lakes", List({Lake(500, 800, 154, 85, 67)}));
    SetTile(c0, 1, 2, 3, 20);
    const RValue& lake = Member(c0, "lakes").pRefArray->items[0];
    vnl::Local lakeSrc = Record({{"cx", 0}, {"idx", 0}});
    SetField(lakeSrc, "lake", lake);
    // A source without a lake draws from the chunk's amount list at idx, here the tile in row 2,
    // column 1.
    vnl::Local tileSrc = Record({{"cx", 0}, {"idx", 33}});
    SetGlobal("water_sources", List({lakeSrc, tileSrc}));
    // Free water, lake, tile, number of sources and total, read together so that each check also
    // shows what a spend left alone.
    auto state = [&] {
        return std::vector<double>{Real(*Global("water_free")), Field(lake, "amount"),
                                   Real(Member(c0, "amount").pRefArray->items[33]),
                                   double(Length(*Global("water_sources"))),
                                   Real(Script(water::vnl_Script_water_total))};
    };
    using V = std::vector<double>;
    EXPECT_EQ(state(), (V{80, 67, 20, 2, 167}));
    Script(water::vnl_Script_water_spend, 30);
    EXPECT_EQ(state(), (V{50, 67, 20, 2, 137})) << "below the free water";
    Script(water::vnl_Script_water_spend, 50);
    EXPECT_EQ(state(), (V{0, 67, 20, 2, 87})) << "exactly the free water";
    Script(water::vnl_Script_water_spend, 60);
    EXPECT_EQ(state(), (V{0, 7, 20, 2, 27})) << "the oldest source first";
    // The lake gives its last 7 and the tile the other 3, leaving 17. One spend can thus run over
    // from a source to the next.
    Script(water::vnl_Script_water_spend, 10);
    EXPECT_EQ(state(), (V{0, 0, 17, 1, 17})) << "the emptied source goes";
    EXPECT_EQ(Length(Member(c0, "lakes")), 1) << "the dry lake stays in its chunk";
    // Amounts that are not a spend change nothing.
    for (const RValue& bad : std::vector<RValue>{Num(-5), Num(std::nan("")), vnl::kUndefinedValue}) {
        Script(water::vnl_Script_water_spend, bad);
        EXPECT_EQ(state(), (V{0, 0, 17, 1, 17}));
    }
    // A string is refused even when it reads as a number.
    Script(water::vnl_Script_water_spend, Text("5"));
    EXPECT_EQ(state(), (V{0, 0, 17, 1, 17}));
    Script(water::vnl_Script_water_spend, 500);
    EXPECT_EQ(state(), (V{0, 0, 0, 0, 0})) << "an overspend empties every source and loses the rest";
    EXPECT_EQ(Real(Script(scr_world::vnl_Script_world_chunk_get, c0, 1, 2)), 0) << "the dry tile is soft soil";
    EXPECT_EQ(Real(Script(water::vnl_Script_water_shown)), 0);
}

TEST_F(WorldChunkTest, UnlimitedWaterDipsAndRefills) {
    NewWorld(0, 1);
    SetGlobal("water_infinite", Bool(true));
    // The hold counts down only while there is a dip to show.
    SetGlobal("water_dip_hold", Num(5));
    Script(water::vnl_Script_water_counter_step);
    EXPECT_EQ(Real(*Global("water_dip_hold")), 5) << "no dip: nothing changes";
    // Unlimited water is not used up: total and free water stay. The spend is only shown, as a dip
    // of 100 below the 1000000 that stands for the supply.
    Script(water::vnl_Script_water_spend, 100);
    EXPECT_EQ(Real(Script(water::vnl_Script_water_total)), 1000000);
    EXPECT_EQ(Real(*Global("water_free")), 80);
    // The dip keeps its full size for the 30 frames of the hold and starts to shrink on the frame
    // after.
    for (int f = 0; f < 30; ++f) {
        ASSERT_EQ(Real(Script(water::vnl_Script_water_shown)), 999900) << f;
        Script(water::vnl_Script_water_counter_step);
    }
    std::vector<double> dips;
    for (int f = 0; f < 29; ++f) {
        Script(water::vnl_Script_water_counter_step);
        dips.push_back(Real(*Global("water_dip")));
    }
    // Each frame takes off 0.07 of the dip plus 1: 100 - 8 = 92, then 92 - 7.44 = 84.56. The fixed
    // 1 is what brings it to 0, on the 29th frame; the share alone would only come close.
    EXPECT_NEAR(dips[0], 92, 1e-9);
    EXPECT_NEAR(dips[1], 84.56, 1e-9);
    EXPECT_NEAR(dips[2], 77.6408, 1e-9);
    EXPECT_GT(dips[27], 0);
    EXPECT_EQ(dips[28], 0) << "0 on the 29th shrinking frame";
    // A second spend during the dip adds to it and restarts the hold.
    Script(water::vnl_Script_water_spend, 100);
    // Ten frames are still within the hold, so the dip is 100 when the second spend raises it to
    // 150.
    for (int f = 0; f < 10; ++f) Script(water::vnl_Script_water_counter_step);
    Script(water::vnl_Script_water_spend, 50);
    EXPECT_EQ(Real(*Global("water_dip_hold")), 30);
    EXPECT_EQ(Real(Script(water::vnl_Script_water_shown)), 999850);
    for (double bad : {-2000000.0, std::nan("")}) {
        Script(water::vnl_Script_water_spend, bad);
        EXPECT_EQ(Real(Script(water::vnl_Script_water_shown)), 999850) << bad;
    }
    // A dip larger than the supply shows 0 and not a negative number.
    Script(water::vnl_Script_water_spend, 5000000);
    EXPECT_EQ(Real(Script(water::vnl_Script_water_shown)), 0);
}

// --- the start area --------------------------------------------------------------------

TEST_F(WorldChunkTest, GuaranteeScansTheBandAndAddsWhatIsMissing) {
    // The worked example: start 5000 fetches chunks 3 to 6 first.
    auto log = std::make_shared<SpyLog>();
    Spy(log, [](const std::string& name, int32_t, RValue**, RValue&) {
        // Both adders are answered without running, so the log tells what the scan found missing
        // and no chunk is changed by it.
        return name == "world_start_add_lake" || name == "world_start_add_food";
    });
    Script(scr_world::vnl_Script_world_init, 5000);
    const RValue& index = Member(World(), "chunk_index");
    ASSERT_GE(Length(index), 4);
    // The area scanned around 5000 runs from chunk 3 to chunk 6, and the scan fetches them from
    // left to right.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Real(index.pRefArray->items[i]), 3 + i);

    // Hand-made chunks 3 to 6: the adders run for what they lack, lake first.
    SetField(*Global("balance"), "base_shot_range", Num(100));  // near 200, far 300
    auto adders = [&](std::vector<RValue> lakes, std::vector<RValue> foods) {
        // Replacing the store gives every call its own four chunks. The lakes go into chunk 4 and
        // the food into chunk 5, so the scan has to look past the first chunk.
        SetField(World(), "chunks", Builtin("@@NewVNLObject@@", {}));
        SetField(World(), "start_x", Num(5000));
        for (double cx = 3; cx <= 6; ++cx) {
            vnl::Local ch = Record({{"cx", cx}, {"rows", 31}});
            SetField(ch, "lakes", List(cx == 4 ? lakes : std::vector<RValue>{}));
            SetField(ch, "foods", List(cx == 5 ? foods : std::vector<RValue>{}));
            // Chunks are stored under the letter c and their column, so the hand-made ones are
            // found and not generated.
            Text key(("c" + std::to_string(int(cx))).c_str());
            Builtin("variable_struct_set", {Member(World(), "chunks"), key, ch});
        }
        log->names.clear();
        Script(scr_world::vnl_Script_world_start_guarantee);
        return log->names;
    };
    using N = std::vector<std::string>;
    // 200 px right of the start and 120 below it, a distance of about 233, inside the band of 200
    // to 300.
    vnl::Local lakeIn = Lake(5200, 600, 100, 60);
    vnl::Local foodFar = Food(5180, 720, 0);  // 3-4-5: exactly 300 away
    EXPECT_EQ(adders({lakeIn}, {foodFar}), N{});
    EXPECT_EQ(adders({}, {}), (N{"world_start_add_lake", "world_start_add_food"}));
    EXPECT_EQ(adders({lakeIn}, {}), N{"world_start_add_food"});
    vnl::Local collected = Food(5180, 720, 0);
    SetField(collected, "collected", Bool(true));
    vnl::Local lakeOff = Lake(5200, 560, 710, 60);  // reaches past the screen's right edge (5904)
    // Neither lake counts: the first is about 215 away but ends at x = 5910, past the screen, and
    // the second is too near. A lake must meet both conditions by itself.
    vnl::Local lakeHome = Lake(4950, 470, 100, 60);  // holds the start: distance 0
    // The 0.6 and 0.8 make the distance exactly 199, one short of near.
    vnl::Local foodNear = Food(5000 + 199 * 0.6, 480 + 199 * 0.8, 0);
    EXPECT_EQ(adders({lakeOff, lakeHome}, {collected, foodNear}),
              (N{"world_start_add_lake", "world_start_add_food"}));
}

TEST_F(WorldChunkTest, StartAreaOverManySeeds) {
    int lakesAdded = 0, coveredFood = 0;
    for (double startX : {0.0, 5000.0}) {
        // Fourteen seeds for each of the two starts, 28 worlds in all.
        for (double seed = 1; seed <= 40; seed += 3) {
            NewWorld(startX, seed * 2411);
            auto log = std::make_shared<SpyLog>();
            Spy(log);
            Script(scr_world::vnl_Script_world_start_guarantee);
            const bool addedLake = std::find(log->names.begin(), log->names.end(), "world_start_add_lake") !=
                                   log->names.end();
            const bool addedFood = std::find(log->names.begin(), log->names.end(), "world_start_add_food") !=
                                   log->names.end();
            lakesAdded += addedLake;
            // The spy is taken off, as the queries below generate chunks whose calls are of no
            // interest.
            scr_world::SetCallSpyForTests(nullptr);
            // A lake and food in the band on the start screen.
            vnl::Local ring = Script(scr_world::vnl_Script_world_start_ring);
            bool lake = false, food = false;
            // Looks 1168 px to each side of the start, enough to meet all that can lie in the band
            // on the start screen.
            for (double cx = std::floor((startX - 1168) / 1024); cx <= std::floor((startX + 1168) / 1024); ++cx) {
                vnl::Local ch = Chunk(cx);
                const RValue& lakes = Member(ch, "lakes");
                for (int32_t i = 0; i < Length(lakes); ++i) {
                    const RValue& l = lakes.pRefArray->items[i];
                    const double bx = Field(l, "body_x"), by = Field(l, "body_y");
                    const double bx2 = bx + Field(l, "body_w"), by2 = by + Field(l, "body_h");
                    // A lake is measured from the nearest point of its body, a food from its own
                    // position.
                    const double d = Real(Script(scr_world::vnl_Script_world_rect_distance, startX, 480, bx, by, bx2, by2));
                    lake |= d >= 512 && d <= 768 &&
                            Script(scr_world::vnl_Script_world_start_on_screen, ring, bx, by, bx2, by2).val != 0;
                }
                const RValue& foods = Member(ch, "foods");
                for (int32_t i = 0; i < Length(foods); ++i) {
                    const RValue& f = foods.pRefArray->items[i];
                    const double d = Real(Builtin("point_distance", {Num(startX), Num(480), Member(f, "x"), Member(f, "y")}));
                    food |= d >= 512 && d <= 768 &&
                            Script(scr_world::vnl_Script_world_start_on_screen, ring, Member(f, "x"), Member(f, "y"),
                                   Member(f, "x"), Member(f, "y"))
                                    .val != 0;
                }
            }
            EXPECT_TRUE(lake) << startX << " " << seed;
            // The one documented miss: the new lake drowned the only
            // qualifying food, and the verdict was taken before it.
            if (!food) {
                // The miss is accepted only when a lake was added and no food was. In each other
                // case the band must hold food.
                EXPECT_TRUE(addedLake && !addedFood) << startX << " " << seed;
                ++coveredFood;
            }

            Script(scr_world::vnl_Script_world_start_food_quota);
            const double x0 = startX - 960;
            // The target is 65 to 70, taken from the world's hash, so it is fixed for a seed.
            const double target = 65 + std::floor(Real(Script(scr_world::vnl_Script_world_hash01, 7, 7, 120)) * 6);
            const double have = Real(Script(start::vnl_Script_world_food_value_in, x0, 0, x0 + 1920, 1080));
            if (have != target) {
                // Only a trim that cannot go on: every item inside is worth
                // more than the surplus.
                EXPECT_GT(have, target) << startX << " " << seed;
                for (double cx = std::floor(x0 / 1024); cx <= std::floor((x0 + 1920) / 1024); ++cx) {
                    const RValue& foods = Member(Chunk(cx), "foods");
                    for (int32_t i = 0; i < Length(foods); ++i) {
                        const RValue& f = foods.pRefArray->items[i];
                        const double x = Field(f, "x"), y = Field(f, "y");
                        // Only items that count for the value are looked at: those in the
                        // half-open screen that are not collected.
                        if (x < x0 || x >= x0 + 1920 || y < 0 || y >= 1080 || Member(f, "collected").val != 0) continue;
                        // Taking out any one of them would drop the value below the target, which
                        // is why the trim stopped.
                        EXPECT_LT(have - Real(Script(scr_world::vnl_Script_world_food_value, Member(f, "kind"))),
                                  target);
                    }
                }
            }
            for (double dy : {0.0, 1.0}) {
                for (double dx : {-1.0, 0.0, 1.0}) {
                    // Leaves out the home screen. The five others, left, right and the three
                    // below, must each hold food worth at least 35.
                    if (dx == 0 && dy == 0) continue;
                    const double sx = x0 + dx * 1920, sy = dy * 1080;
                    EXPECT_GE(Real(Script(start::vnl_Script_world_food_value_in, sx, sy, sx + 1920, sy + 1080)), 35)
                        << startX << " " << seed << " " << dx << " " << dy;
                }
            }
        }
    }
    // Without a single added lake the loop would not have tested the adder at all.
    EXPECT_GT(lakesAdded, 0) << "some seeds need the start lake";
    // Keeps the accepted miss rare, fewer than 5 of the 28 worlds.
    EXPECT_LT(coveredFood, 5);
}

TEST_F(WorldChunkTest, TrimTakesTheValuableKindFirstFromTheListEnd) {
    NewWorld(0, 1);
    vnl::Local c10 = Chunk(10);
    vnl::Local collected = Food(10300, 800, 0);
    SetField(collected, "collected", Bool(true));
    // Inside x 10240 .. 11000, y 600 .. 1000: 5 + 1 + 5 + 1 + 1 = 13, and
    // a collected item and one on the right edge that do not count.
    SetField(c10, "foods", List({Food(10300, 700, 2), Food(10310, 700, 0), Food(10320, 700, 2), collected,
                                 Food(10330, 700, 0), Food(11000, 700, 0), Food(10340, 700, 0)}));
    EXPECT_EQ(Real(Script(start::vnl_Script_world_food_value_in, 10240, 600, 11000, 1000)), 13);
    // The surplus is 13 - 11 = 2. An item worth 5 would overshoot, so two worth 1 go, taken from
    // the end of the list: 10340 and 10330. The collected item and the one on the right edge are
    // outside the count and stay.
    Script(start::vnl_Script_world_food_fill, 10240, 600, 11000, 1000, 11, 11, 500);
    std::vector<double> xs;
    const RValue& foods = Member(c10, "foods");
    for (int32_t i = 0; i < Length(foods); ++i) xs.push_back(Field(foods.pRefArray->items[i], "x"));
    EXPECT_EQ(xs, (std::vector<double>{10300, 10310, 10320, 10300, 11000})) << "two 1s from the end go";
    // A surplus of 5 goes as one item of the valuable kind, the later one.
    SetField(c10, "foods", List({Food(10300, 700, 2), Food(10301, 700, 0), Food(10302, 700, 2), Food(10303, 700, 0),
                                 Food(10304, 700, 0), Food(10305, 700, 0), Food(10306, 700, 0)}));
    // 15 against a target of 10. The item worth 5 at 10302 fits the surplus exactly and is found
    // before the one at 10300, as the search runs from the end.
    Script(start::vnl_Script_world_food_fill, 10240, 600, 11000, 1000, 10, 10, 500);
    xs.clear();
    for (int32_t i = 0; i < Length(Member(c10, "foods")); ++i) xs.push_back(Field(Member(c10, "foods").pRefArray->items[i], "x"));
    EXPECT_EQ(xs, (std::vector<double>{10300, 10301, 10303, 10304, 10305, 10306}));
    // Surplus only in items worth more: nothing goes, nothing comes.
    SetField(c10, "foods", List({Food(10300, 700, 2), Food(10310, 700, 2)}));
    // Two items worth 5 against a target of 8: removing either would leave 5, so the value stays
    // at 10.
    Script(start::vnl_Script_world_food_fill, 10240, 600, 11000, 1000, 8, 8, 500);
    EXPECT_EQ(Length(Member(c10, "foods")), 2);
    // A fill ends on the target: 5, then 1 and 1 for the room left.
    SetField(c10, "foods", List({}));
    // After the first 5 only 2 are left, too little for the kind worth 3, so two items worth 1
    // complete the 7.
    Script(start::vnl_Script_world_food_fill, 10240, 600, 11000, 1000, 7, 7, 500);
    std::vector<double> kinds;
    for (int32_t i = 0; i < Length(Member(c10, "foods")); ++i) {
        kinds.push_back(Field(Member(c10, "foods").pRefArray->items[i], "kind"));
    }
    EXPECT_EQ(kinds, (std::vector<double>{2, 0, 0}));
}

TEST_F(WorldChunkTest, FoodSpotTests) {
    NewWorld(0, 1);
    vnl::Local ring = Script(scr_world::vnl_Script_world_start_ring);  // (0, 480), near 512
    // Chunk 10 starts at x = 10240, far from the ring's centre, so the near limit plays no part
    // until the ring is moved to the spot's height below.
    vnl::Local c10 = Chunk(10);
    SetTile(c10, 162, 5, 2);
    SetField(c10, "lakes", List({Lake(10600, 900, 100, 50)}));
    auto ok = [&](double x, double y) {
        return Script(start::vnl_Script_world_food_spot_ok, x, y, 10240, 500, 11000, 1500, ring).val != 0;
    };
    struct Case {
        double x, y;
        bool ok;
    };
    // The rectangle includes its left and top edges and not the right and bottom ones. A spot must
    // also lie at or below 544, the top of soil row 1, which is why 500 fails. A lake body is
    // half-open too, so 10700 on its right edge is free.
    for (const Case& c : {Case{10240, 700, true}, Case{11000, 700, false}, Case{10300, 500, false},
                          Case{10300, 1500, false}, Case{10300, 543.9, false}, Case{10300, 544, true},
                          Case{162 * 64 + 5, 480 + 5 * 64 + 5, false}, Case{10600, 900, false},
                          Case{10700, 900, true}}) {
        EXPECT_EQ(ok(c.x, c.y), c.ok) << c.x << " " << c.y;
    }
    scr_world::SetCaveZonesForTests({{10290, 690, 10310, 710}});
    EXPECT_FALSE(ok(10300, 700)) << "a cave near";
    // Clears the zones again, so the stone cell is the only thing that can refuse the same spot
    // next.
    scr_world::SetCaveZonesForTests({});
    // A stone cell over the spot (cell 214:14 of the 48-px stone grid).
    const RValue& stoneMap = Member(c10, "stone_map");
    SetField(stoneMap, "214:14", Bool(true));
    // Cell 214:14 covers x 10272 to 10320 and y 672 to 720. As in the tile test, the map and the
    // list are changed together.
    Builtin("array_push", {Member(c10, "stone_cells"), Bool(true)});
    EXPECT_FALSE(ok(10300, 700)) << "a stone cell";
    {
        Text key("214:14");
        Builtin("variable_struct_remove", {stoneMap, key});
        Builtin("array_pop", {Member(c10, "stone_cells")});
    }
    // Exactly near from the ring's centre passes; a little nearer fails.
    SetField(ring, "y", Num(700));
    EXPECT_TRUE(Script(start::vnl_Script_world_food_spot_ok, 512, 700, 0, 0, 2000, 2000, ring).val != 0);
    EXPECT_FALSE(Script(start::vnl_Script_world_food_spot_ok, 511.9, 700, 0, 0, 2000, 2000, ring).val != 0);
}

TEST_F(WorldChunkTest, StartLakeAndFoodBoundaries) {
    NewWorld(0, 77);
    vnl::Local ring = Script(scr_world::vnl_Script_world_start_ring);
    // A band narrower than 32 px lets no try pass, and asks no chunk.
    SetField(ring, "far", Num(Field(ring, "near") + 31));
    const int32_t before = IndexLength();
    EXPECT_FALSE(Script(start::vnl_Script_world_start_add_lake, ring).val != 0);
    EXPECT_EQ(IndexLength(), before);

    // Try 0's body for this ring, worked out as the search does; moving the
    // ring by whole pixels moves the body by as many.
    SetField(ring, "far", Num(768));
    // Screen edges this far out cannot refuse a body, so each case below can bring in one edge at
    // a time.
    SetField(ring, "x1", Num(-100000));
    SetField(ring, "x2", Num(100000));
    SetField(ring, "y1", Num(0));
    SetField(ring, "y2", Num(100000));
    const double a = Real(Script(scr_world::vnl_Script_world_start_angle, 0, 91));
    // The first try aims 0.2 to 0.8 of the way through the band, plus 0.3 of the body's width
    // because the aim is its centre and the band is measured to its edge.
    const double d = 512 + (768 - 512) * (0.2 + Real(Script(scr_world::vnl_Script_world_hash01, 0, 0, 92)) * 0.6) +
                     154 * 0.3;
    // From the centre to the corner: half of 154 and of 85, rounded down to a whole pixel.
    const double bx0 = std::floor(Real(Builtin("lengthdir_x", {Num(d), Num(a)})) - 77);
    const double by0 = std::floor(480 + Real(Builtin("lengthdir_y", {Num(d), Num(a)})) - 42.5);
    const double e = Real(Script(scr_world::vnl_Script_world_rect_distance, 0, 480, bx0, by0, bx0 + 154, by0 + 85));
    // These checks make sure that try 0 passes the band and the soil rows for this seed. Otherwise
    // the cases below would fail for a reason they do not mean to test.
    ASSERT_TRUE(e >= 528 && e <= 752) << e;
    // 544 is the top of soil row 1, and 2464 = 480 + 31 * 64 is the top of row 31, the lowest
    // place for the body's bottom.
    ASSERT_TRUE(by0 >= 544 && by0 + 85 <= 2464) << by0;
    auto wide = [&](const RValue& r) {
        SetField(r, "x1", Num(-100000));
        SetField(r, "x2", Num(100000));
        SetField(r, "y1", Num(0));
        SetField(r, "y2", Num(100000));
    };
    auto firstTry = [&](double shift, std::vector<std::pair<const char*, double>> edges, double down = 0) {
        NewWorld(0, 77);
        // Empties the chunk the body is moved into, so a generated lake cannot stand in its way.
        SetField(Chunk(3), "lakes", List({}));
        SetField(ring, "x", Num(shift));
        SetField(ring, "y", Num(480 + down));
        wide(ring);
        for (const auto& [k, v] : edges) SetField(ring, k, Num(v));
        // A later try may succeed where the first is refused, so success alone is not enough: the
        // lake of try 0 is known by its seed, 900.
        if (Script(start::vnl_Script_world_start_add_lake, ring).val == 0) return false;
        for (int32_t i = 0; i < IndexLength(); ++i) {
            const RValue& lakes = Member(Chunk(Real(Member(World(), "chunk_index").pRefArray->items[i])), "lakes");
            for (int32_t j = 0; j < Length(lakes); ++j) {
                if (Field(lakes.pRefArray->items[j], "seed") == 900) {
                    // The ring moved by whole pixels, so the body must have moved by exactly as
                    // many.
                    EXPECT_EQ(Field(lakes.pRefArray->items[j], "body_x"), bx0 + shift);
                    return true;
                }
            }
        }
        return false;
    };
    // bx exactly a chunk's left edge + gap passes, a pixel less fails.
    const double edge = 3 * 1024 + 24 - bx0;
    EXPECT_TRUE(firstTry(edge, {}));
    EXPECT_FALSE(firstTry(edge - 1, {}));
    // The body's edges on the screen's edges pass.
    EXPECT_TRUE(firstTry(edge, {{"x1", bx0 + edge}, {"x2", bx0 + edge + 154}, {"y1", by0}, {"y2", by0 + 85}}));
    // With the screen starting one pixel inside the body, the first try is refused.
    EXPECT_FALSE(firstTry(edge, {{"x1", bx0 + edge + 1}}));
    EXPECT_FALSE(firstTry(edge, {{"y2", by0 + 84}}));
    // The body's top on soil row 1 and its bottom on row hard_row pass.
    EXPECT_TRUE(firstTry(edge, {}, 544 - by0));
    // One pixel higher and the body's top would stand in soil row 0.
    EXPECT_FALSE(firstTry(edge, {}, 543 - by0));
    // The bottom may stand exactly on 2464; a pixel lower is refused.
    EXPECT_TRUE(firstTry(edge, {}, 2464 - 85 - by0));
    EXPECT_FALSE(firstTry(edge, {}, 2465 - 85 - by0));
    // firstTry leaves the ring at its last height, so it is put back before by0 is used again.
    SetField(ring, "y", Num(480));

    // The new lake drops the food in its half-open body and keeps loose
    // stones without a position.
    NewWorld(0, 77);
    SetField(ring, "x", Num(edge));
    wide(ring);
    vnl::Local chunk = Chunk(3);
    SetField(chunk, "lakes", List({}));
    const double bx = bx0 + edge;
    // Only the first food is inside: the second stands on the right edge and the third on the
    // bottom edge, which do not belong to the body.
    SetField(chunk, "foods", List({Food(bx, by0, 0), Food(bx + 154, by0, 0), Food(bx, by0 + 85, 1)}));
    // The first stone has no x and is kept, since it cannot be placed against the body. The second
    // is inside and goes, the third is one pixel to the left and stays.
    SetField(chunk, "stones", List({Record({{"y", by0 + 10}}), Record({{"x", bx + 5}, {"y", by0 + 5}}),
                                    Record({{"x", bx - 1}, {"y", by0 + 5}})}));
    ASSERT_TRUE(Script(start::vnl_Script_world_start_add_lake, ring).val != 0);
    const RValue& lakes = Member(chunk, "lakes");
    // A new lake is added at the end of the list.
    const RValue& lake = lakes.pRefArray->items[Length(lakes) - 1];
    for (const auto& [key, want] : std::vector<std::pair<const char*, double>>{
             {"cx", 3}, {"seed", 900}, {"kind", 1}, {"x", bx - 41}, {"y", by0 - 55}, {"body_x", bx},
             {"body_y", by0}, {"body_w", 154}, {"body_h", 85}, {"amount", 67}, {"full", 67}, {"flare_seq", 0}}) {
        EXPECT_EQ(Field(lake, key), want) << key;
    }
    EXPECT_EQ(RValue_Kind(&Member(lake, "connected")), VALUE_BOOL);
    EXPECT_EQ(Member(lake, "connected").val, 0);
    // flares is left undefined, while flare_seq starts at 0 and connected is a real bool as in
    // generated chunks.
    EXPECT_EQ(RValue_Kind(&Member(lake, "flares")), VALUE_UNDEFINED);
    std::vector<double> left;
    for (int32_t i = 0; i < Length(Member(chunk, "foods")); ++i) {
        left.push_back(Field(Member(chunk, "foods").pRefArray->items[i], "kind"));
    }
    EXPECT_EQ(left, (std::vector<double>{0, 1}));
    EXPECT_EQ(Length(Member(chunk, "stones")), 2);

    // Start food: try 0's base spot on a lake's left edge fails there, on its
    // right edge it is placed.
    auto foodAt = [&](double lakeRight) {
        NewWorld(0, 77);
        vnl::Local r = Script(scr_world::vnl_Script_world_start_ring);
        SetField(r, "y2", Num(2000));
        SetField(r, "x1", Num(-2000));
        SetField(r, "x2", Num(2000));
        const double fa = Real(Script(scr_world::vnl_Script_world_start_angle, 0, 95));
        // The base spot lies between 0.25 and 0.75 of the band, 576 to 704 px from the start.
        const double fd = 512 + 256 * (0.25 + Real(Script(scr_world::vnl_Script_world_hash01, 0, 0, 96)) * 0.5);
        const double fx = Real(Builtin("lengthdir_x", {Num(fd), Num(fa)}));
        const double fy = 480 + Real(Builtin("lengthdir_y", {Num(fd), Num(fa)}));
        vnl::Local ch = Chunk(std::floor(fx / 1024));
        // The lake is 30 px square with its top at the spot's height. It holds the spot on its
        // left edge or has it just outside its right edge.
        SetField(ch, "lakes", List({Lake(lakeRight ? fx - 30 : fx, fy, 30, 30)}));
        // Food is placed in both cases; when the lake covers the base spot, another spot is taken.
        EXPECT_TRUE(Script(start::vnl_Script_world_start_add_food, r).val != 0);
        const RValue& foods = Member(ch, "foods");
        for (int32_t i = 0; i < Length(foods); ++i) {
            const RValue& f = foods.pRefArray->items[i];
            // Exact comparison works because the spot was worked out here by the same steps as in
            // the search.
            if (Field(f, "x") == fx && Field(f, "y") == fy) {
                EXPECT_EQ(Field(f, "kind"), 1);
                return true;
            }
        }
        return false;
    };
    EXPECT_FALSE(foodAt(false));
    EXPECT_TRUE(foodAt(true));
}

}  // namespace
