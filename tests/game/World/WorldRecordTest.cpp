// The world record, the start ring, the seeded hash, the chunk accessors and
// the layer bounds, called as the game calls them after its tables exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/scr_balance/scr_balance.h"
#include "game/scr_stones/scr_stones.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_worldgen/scr_worldgen.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Function.h"
#include "runner/Sprite/Sprite_Class.h"
#include "tests/game/GameHarness.h"

namespace {

using game_test::GameHarness;
using game_test::Text;

// Every test starts with the game loaded and its balance, visual and worldgen tables built, but
// without a world. A test therefore calls world_init before it uses World(), Chunk or the paint
// helpers, which all read the world record.
class WorldRecordTest : public game_test::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        game_ = std::make_unique<GameHarness>(std::vector<game_test::Placed>{}, Options());
        // A fatal failure here ends SetUp, and gtest then skips the test body, so no test runs
        // against a game that did not load.
        ASSERT_TRUE(game_->Load()) << capture_.Errors();
        Script(scr_balance::vnl_Script_balance_init);
        Script(scr_visual::vnl_Script_visual_init);
        Script(scr_worldgen::vnl_Script_worldgen_init);
        // The world code keeps state outside the world record, such as the strata boundaries, the
        // cave zones and the lake masks. Clearing it here lets each test begin from its own
        // tuning.
        scr_world::ResetForTests();
    }
    // Takes things down in the reverse order of SetUp: the world code's kept state goes while the
    // game still exists, then the game, then the base fixture.
    void TearDown() override {
        scr_world::ResetForTests();
        game_.reset();
        GameTest::TearDown();
    }

    // The harness set-up: no window unless a test draws.
    virtual game_test::HarnessOptions Options() const { return {}; }

    // A builtin of the runner called by name.
    static RValue Num(double d) { return RValue{{d}, 0, VALUE_NUMBER}; }
    // Reads a numeric field. A missing key records a failure at once. A field of another kind
    // returns NaN, which equals nothing, so the caller's comparison fails instead of passing on a
    // stray value.
    double Field(const RValue& s, const char* key) {
        const RValue* v = s.pObj->FindVariable(key);
        EXPECT_NE(v, nullptr) << key;
        return v != nullptr && RValue_Kind(v) == VALUE_NUMBER ? v->val : std::nan("");
    }
    // Writes through the runner's own builtin, so a key that does not exist yet is added and an
    // existing one is replaced.
    void SetField(const RValue& s, const char* key, const RValue& value) {
        Text k(key);
        Builtin("variable_struct_set", {s, k, value});
    }
    // Dereferences the global directly, so it is valid only once world_init has stored the record.
    const RValue& World() { return *Global("world"); }
    // A hand-made all-soft chunk at cx with layers 0 .. layers - 1 generated.
    vnl::Local Chunk(double cx, int layers) {
        vnl::Local chunk = Builtin("@@NewVNLObject@@", {});
        // Rows count from the surface, not from the layer's top. With 31 rows to a layer and 16
        // columns, two layers give 62 rows and 992 cells.
        const double rows = layers * Field(World(), "layer_rows");
        const double cols = Field(World(), "cols");
        SetField(chunk, "cx", Num(cx));
        SetField(chunk, "rows", Num(rows));
        // The two arrays run in parallel, one entry per cell and row after row. Zero in tiles is
        // soft soil, which is what food needs.
        for (const char* list : {"tiles", "amount"}) {
            vnl::Local a = Builtin("array_create", {Num(rows * cols), Num(0)});
            SetField(chunk, list, a);
        }
        // Each list gets an array of its own, so appending to one during painting cannot show up
        // in another.
        for (const char* list : {"foods", "bones", "stones", "lakes", "stone_cells"}) {
            vnl::Local a = Builtin("array_create", {Num(0)});
            SetField(chunk, list, a);
        }
        vnl::Local map = Builtin("@@NewVNLObject@@", {});
        SetField(chunk, "stone_map", map);
        if (stoneEverywhere_) {
            // Stone cells over the chunk and a margin around it (the placement
            // tests look around their rectangles): every lookup finds stone.
            Builtin("array_push", {*chunk.pObj->FindVariable("stone_cells"), RValue{{1.0}, 0, VALUE_BOOL}});
            // The map works in cells of 48 units. For cx 0 and one layer the columns run from -4
            // to 21 + 4 = 25, and the rows from 10 - 4 = 6 to 51 + 4 = 55, since the layer ends at
            // 2464.
            const double w = Field(World(), "chunk_w");
            const double top = Field(World(), "surface_y");
            const double bottom = top + rows * Field(World(), "tile");
            for (double row = std::floor(top / 48) - 4; row <= std::floor(bottom / 48) + 4; ++row) {
                for (double col = std::floor(cx * w / 48) - 4; col <= std::floor((cx + 1) * w / 48) + 4; ++col) {
                    // The key is column, colon, row in whole numbers, such as "-4:6"; a decimal
                    // point in it would make a different key.
                    char key[64];
                    std::snprintf(key, sizeof key, "%.0f:%.0f", col, row);
                    Text k(key);
                    Builtin("variable_struct_set", {map, k, RValue{{1.0}, 0, VALUE_BOOL}});
                }
            }
        }
        return chunk;
    }
    // The placement fields of a lake record as plain numbers. The defaulted comparison checks all
    // eight exactly, so two paintings can be compared by content although their records are
    // different objects.
    struct Body {
        double kind, x, y, bx, by, bw, bh, seed;
        bool operator==(const Body&) const = default;
    };
    // Copies the lakes in list order. The order matters to the callers: they compare whole lists
    // and pick out new lakes by their position.
    std::vector<Body> Lakes(const RValue& chunk) {
        std::vector<Body> out;
        const RValue* lakes = chunk.pObj->FindVariable("lakes");
        for (int32_t i = 0; i < lakes->pRefArray->length; ++i) {
            const RValue& l = lakes->pRefArray->items[i];
            // x and y place the whole picture, while the body fields give the water rectangle
            // inside it; the spacing checks use only the body.
            out.push_back({Field(l, "kind"), Field(l, "x"), Field(l, "y"), Field(l, "body_x"), Field(l, "body_y"),
                           Field(l, "body_w"), Field(l, "body_h"), Field(l, "seed")});
        }
        return out;
    }
    // A food item as plain numbers, compared exactly, as Body does for lakes.
    struct Food {
        double x, y, kind, cell;
        bool operator==(const Food&) const = default;
    };
    std::vector<Food> Foods(const RValue& chunk) {
        std::vector<Food> out;
        const RValue* foods = chunk.pObj->FindVariable("foods");
        for (int32_t i = 0; i < foods->pRefArray->length; ++i) {
            const RValue& f = foods->pRefArray->items[i];
            out.push_back({Field(f, "x"), Field(f, "y"), Field(f, "kind"), Field(f, "cell")});
        }
        return out;
    }
    // Lakes and then food of layers 0 .. layer of a fresh chunk; the food of
    // the last layer only.
    std::vector<Food> PaintFood(double seed, double cx, int layer, vnl::Local* out = nullptr) {
        // The seed is written into the shared world record and stays there after the call, so a
        // later paint that sets no seed of its own uses this one.
        SetField(World(), "seed", Num(seed));
        // A layer index needs layer + 1 generated layers, because the rows above it belong to the
        // same tile array.
        vnl::Local chunk = Chunk(cx, layer + 1);
        // Lakes go first because food has to keep off their bodies, and it can only avoid lakes
        // that are already in the chunk's list.
        Script(scr_world::vnl_Script_world_paint_lakes, chunk, layer);
        Script(scr_world::vnl_Script_world_paint_food, chunk, layer);
        if (out != nullptr) *out = chunk;
        return Foods(chunk);
    }
    // Paints one layer of a fresh chunk, so the result depends on the seed, the chunk index, the
    // layer and the current tuning, not on lakes painted earlier.
    std::vector<Body> PaintLakes(double seed, double cx, int layer) {
        SetField(World(), "seed", Num(seed));
        vnl::Local chunk = Chunk(cx, layer + 1);
        Script(scr_world::vnl_Script_world_paint_lakes, chunk, layer);
        return Lakes(chunk);
    }

    // Declared before the game, so it is built first and destroyed last and can catch output from
    // the game's whole life.
    wad_test::ConsoleCapture capture_;
    std::unique_ptr<GameHarness> game_;
    // Read only while Chunk builds a chunk. Changing it afterwards has no effect on a chunk that
    // already exists.
    bool stoneEverywhere_ = false;
};

TEST_F(WorldRecordTest, NewWorldFromTheDefaultTuning) {
    // The argument becomes start_x, the centre of the start area.
    Script(scr_world::vnl_Script_world_init, 300);
    ASSERT_NE(Global("world"), nullptr);
    ASSERT_EQ(RValue_Kind(&World()), VALUE_OBJECT);
    struct Case {
        const char* key;
        double value;
    };
    // Several values follow from others: chunk_w is 16 columns of 64, which is 1024, and bottom_y
    // is the surface at 480 plus 1000000 rows of 64. hard_row equals layer_rows, so the first
    // layer ends where it begins.
    for (const Case& c : {Case{"tile", 64}, Case{"surface_y", 480}, Case{"rows", 1000000}, Case{"cols", 16},
                          Case{"chunk_w", 1024}, Case{"bottom_y", 480 + 64000000.0}, Case{"water_row", 1000000},
                          Case{"hard_row", 31}, Case{"layer_rows", 31}, Case{"start_x", 300}}) {
        EXPECT_EQ(Field(World(), c.key), c.value) << c.key;
    }
    // The turf is the sprite found by its name, as a sprite reference.
    const RValue* turf = World().pObj->FindVariable("turf");
    ASSERT_NE(turf, nullptr);
    ASSERT_EQ(RValue_Kind(turf), uint32_t(VALUE_REF));
    // Compares the whole 64-bit value, so both the upper half of the reference and the sprite
    // index 119 in the lower half must be right.
    EXPECT_EQ(uint64_t(turf->v64), uint64_t(0x01000001) << 32 | 119u);
    const double seed = Field(World(), "seed");
    EXPECT_GE(seed, 0);
    EXPECT_LE(seed, 99999);
    // Together with the bounds above this makes the seed a whole number from 0 to 99999, both ends
    // included.
    EXPECT_EQ(seed, std::floor(seed));
    const RValue* chunks = World().pObj->FindVariable("chunks");
    ASSERT_NE(chunks, nullptr);
    ASSERT_EQ(RValue_Kind(chunks), VALUE_OBJECT);
    // The start area made its chunks: the guarantee's -1 to 1 first, then
    // those of the quota's side screens.
    const RValue* index = World().pObj->FindVariable("chunk_index");
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(RValue_Kind(index), VALUE_ARRAY);
    std::vector<double> made;
    // The index is an array and keeps the order in which the chunks were made, which the struct of
    // chunks is not asked to show.
    for (int32_t i = 0; i < index->pRefArray->length; ++i) made.push_back(index->pRefArray->items[i].val);
    EXPECT_EQ(made, (std::vector<double>{-1, 0, 1, -3, -2, 2, 3}));
    ASSERT_NE(chunks->pObj->members, nullptr);
    // The struct must hold as many chunks as the index lists, so none was made twice or left out
    // of either.
    EXPECT_EQ(chunks->pObj->members->count, 7);
    const RValue* moving = Global("stones_moving");
    ASSERT_NE(moving, nullptr);
    ASSERT_EQ(RValue_Kind(moving), VALUE_ARRAY);
    EXPECT_EQ(moving->pRefArray->length, 0);
    // The start's chunks asked for their surface obstacles, which laid out the row.
    EXPECT_NE(World().pObj->FindVariable("obstacles"), nullptr);
    // The fifteen are the ten numbers of the table above, turf, seed, chunks, chunk_index and
    // obstacles. A new field in the record has to be counted here.
    EXPECT_EQ(World().pObj->members->count, 15) << "exactly the record's fields and the surface row";
}

// A depth of one screen would leave too thin a layer, so layer_rows stops at 4 and hard_row
// follows it. The tuning is changed before world_init because the record takes the value when it
// is made.
TEST_F(WorldRecordTest, ShortUndergroundKeepsFourLayerRows) {
    SetField(*Global("worldgen"), "underground_screen_depth", Num(1));
    Script(scr_world::vnl_Script_world_init, 0);
    EXPECT_EQ(Field(World(), "layer_rows"), 4);
    EXPECT_EQ(Field(World(), "hard_row"), 4);
}

TEST_F(WorldRecordTest, SeedDrawnFromTheRandomGenerator) {
    std::vector<double> seeds;
    for (int run = 0; run < 2; ++run) {
        // Seeding the generator before each world makes both runs draw from the same state, so
        // equal seeds show that the world takes its seed from this generator.
        Builtin("random_set_seed", {Num(777)});
        Script(scr_world::vnl_Script_world_init, 0);
        seeds.push_back(Field(World(), "seed"));
    }
    EXPECT_EQ(seeds[0], seeds[1]) << "the seed is the generator's next draw";
    // These worlds follow one another without seeding again, so each takes a later draw.
    for (int run = 0; run < 200; ++run) {
        Script(scr_world::vnl_Script_world_init, 0);
        const double s = Field(World(), "seed");
        ASSERT_TRUE(s >= 0 && s <= 99999 && s == std::floor(s)) << s;
        seeds.push_back(s);
    }
    // A draw limited to 16 bits would stop at 65535. With 200 even draws from the full range, the
    // chance that all stay at or below it is negligible.
    EXPECT_GT(*std::max_element(seeds.begin(), seeds.end()), 65535) << "the whole range 0 ... 99999 is drawn";
}

TEST_F(WorldRecordTest, StartRingAndScreen) {
    Script(scr_world::vnl_Script_world_init, 1000);
    vnl::Local ring = Script(scr_world::vnl_Script_world_start_ring);
    ASSERT_EQ(RValue_Kind(&ring), VALUE_OBJECT);
    struct Case {
        const char* key;
        double value;
    };
    // The screen is symmetric about the start: 1000 - 904 = 96 and 1000 + 904 = 1904. Its top is
    // one tile below the surface, 480 + 64 = 544, and its bottom is 480 units further down.
    for (const Case& c : {Case{"x", 1000}, Case{"y", 480}, Case{"near", 512}, Case{"far", 768}, Case{"x1", 96},
                          Case{"x2", 1904}, Case{"y1", 544}, Case{"y2", 1024}}) {
        EXPECT_EQ(Field(ring, c.key), c.value) << c.key;
    }
    // Both records are alive at the comparison, so different pointers really mean different
    // objects and not memory used again.
    vnl::Local other = Script(scr_world::vnl_Script_world_start_ring);
    EXPECT_NE(other.pObj, ring.pObj) << "a new record on every call";

    struct Rect {
        double x1, y1, x2, y2;
        bool inside;
    };
    // A rectangle equal to the screen is inside, and moving any one of its four edges out by a
    // single unit puts it outside. The last case lies a hair inside the left edge and must not be
    // lost to rounding.
    for (const Rect& r : {Rect{96, 544, 1904, 1024, true}, Rect{95, 544, 1904, 1024, false},
                          Rect{96, 543, 1904, 1024, false}, Rect{96, 544, 1905, 1024, false},
                          Rect{96, 544, 1904, 1025, false}, Rect{500, 600, 600, 700, true},
                          Rect{96.0000000001, 544, 1904, 1024, true}}) {
        vnl::Local in = Script(scr_world::vnl_Script_world_start_on_screen, ring, r.x1, r.y1, r.x2, r.y2);
        EXPECT_EQ(RValue_Kind(&in), VALUE_BOOL);
        EXPECT_EQ(in.val != 0, r.inside) << r.x1 << " " << r.y1 << " " << r.x2 << " " << r.y2;
    }
    struct Distance {
        double px, py, want;
    };
    // The distance runs to the nearest point of the square from 0 to 10. From (13, 14) that is 3
    // across and 4 down, so 5; inside the square or on its edge it is 0, and beside it only one
    // axis counts.
    for (const Distance& d : {Distance{13, 14, 5}, Distance{5, 5, 0}, Distance{10, 0, 0}, Distance{-3, 5, 3},
                              Distance{-3, -4, 5}}) {
        EXPECT_EQ(Script(scr_world::vnl_Script_world_rect_distance, d.px, d.py, 0, 0, 10, 10).val, d.want)
            << d.px << " " << d.py;
    }
}

TEST_F(WorldRecordTest, StartAngleLiesBelowTheHorizontal) {
    Script(scr_world::vnl_Script_world_init, 0);
    int left = 0, right = 0;
    for (int i = 0; i < 400; ++i) {
        // The angle is in degrees, with 270 pointing straight down. The two arguments vary
        // together, so the 400 calls cover many different pairs.
        const double a = Script(scr_world::vnl_Script_world_start_angle, i, 7 + i % 3).val;
        if (a >= 188 && a < 238) {
            ++left;
        } else {
            // The right side mirrors the left one about 270: 540 - 188 = 352 and 540 - 238 = 302.
            // Mirroring also swaps the open end, so 352 can occur and 302 cannot.
            EXPECT_TRUE(a > 302 && a <= 352) << a;
            ++right;
        }
        // The same arguments give the same angle again, so the call must not draw from the random
        // generator.
        EXPECT_EQ(Script(scr_world::vnl_Script_world_start_angle, i, 7 + i % 3).val, a);
    }
    // An even split would give about 200 on each side; 100 leaves wide room for chance but catches
    // a choice that favours one side.
    EXPECT_GT(left, 100);
    EXPECT_GT(right, 100);
}

TEST_F(WorldRecordTest, HashTable) {
    Script(scr_world::vnl_Script_world_init, 0);
    struct Case {
        double seed, a, b, c, want;
    };
    // The wanted values are whole numbers before the division by 65536. The rows with -1 and
    // 4294967295 agree because the inputs wrap at 32 bits, so -1 and 2^32 - 1 are the same input.
    const Case cases[] = {
        {0, 0, 0, 0, 0},
        {12345, 1, 2, 3, 51446},
        {0, -1, 0, 0, 22168},
        {0, 4294967295.0, 0, 0, 22168},
        {0, 0, -5, -3.7, 63193},
        {0, -7.9, -2.5, -0.5, 33369},  // a and b truncate towards zero
        {12345 + 65536, 1, 2, 3, 51446},  // the seed enters modulo 65536
    };
    for (const Case& c : cases) {
        SetField(World(), "seed", Num(c.seed));
        vnl::Local h = Script(scr_world::vnl_Script_world_hash01, c.a, c.b, c.c);
        // Dividing by a power of two is exact in a double, so the comparison needs no tolerance.
        EXPECT_EQ(h.val, c.want / 65536) << c.seed << " " << c.a << " " << c.b << " " << c.c;
    }
    // Over negative and fractional inputs the result stays in [0, 1) and does
    // not depend on what was hashed before.
    SetField(World(), "seed", Num(4242));
    std::vector<double> first;
    // The first pass stores the 600 results and the second must repeat them. The index i + 300
    // maps -300 to 0 and 299 to 599.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = -300; i < 300; ++i) {
            const double h = Script(scr_world::vnl_Script_world_hash01, i * 7.3, -i * 0.61, i * 0.37 - 11).val;
            ASSERT_TRUE(h >= 0 && h < 1) << h;
            if (pass == 0) {
                first.push_back(h);
            } else {
                EXPECT_EQ(first[size_t(i + 300)], h);
            }
        }
    }
}

TEST_F(WorldRecordTest, ChunkAccessorsAndLayers) {
    Script(scr_world::vnl_Script_world_init, 0);
    for (double cx : {-2.0, 0.0, 12.0}) {
        vnl::Local key = Script(scr_world::vnl_Script_world_chunk_key, cx);
        ASSERT_EQ(RValue_Kind(&key), VALUE_STRING);
        EXPECT_EQ(std::string(RefCountedString_Text(key.pRefString)), "c" + std::to_string(int(cx)));
    }
    // Keys are kept by the index's exact value: asked again, each index keeps
    // its own text, that of string(index).
    auto text = [](const RValue& v) {
        return RValue_Kind(&v) == VALUE_STRING ? std::string(RefCountedString_Text(v.pRefString)) : std::string("?");
    };
    // The first pass creates each key and the second gets the kept one, so a mix-up between
    // indices shows in the second pass at the latest.
    for (int pass = 0; pass < 2; ++pass) {
        // The list holds pairs that a careless lookup would merge: 1 and 1.5 share their whole
        // part, and 0.0 and -0.0 compare equal but have different bits. Each must give the text
        // that string gives for that very value.
        for (double cx : {1.0, 1.5, 0.0, -0.0, -2.0, 1e15, 0.1}) {
            const vnl::Local key = Script(scr_world::vnl_Script_world_chunk_key, cx);
            EXPECT_EQ(text(key), "c" + text(Builtin("string", {Num(cx)}))) << cx << " pass " << pass;
        }
    }
    EXPECT_NE(text(Script(scr_world::vnl_Script_world_chunk_key, 1.5)),
              text(Script(scr_world::vnl_Script_world_chunk_key, 1.0)));
    // A hand-made chunk at cx 1 with two generated rows.
    vnl::Local chunk = Builtin("@@NewVNLObject@@", {});
    ASSERT_EQ(RValue_Kind(&chunk), VALUE_OBJECT);
    // Two rows of 16 columns make 32 cells.
    vnl::Local tiles = Builtin("array_create", {Num(32), Num(0)});
    vnl::Local amounts = Builtin("array_create", {Num(32), Num(0)});
    SetField(chunk, "cx", Num(1));
    SetField(chunk, "rows", Num(2));
    SetField(chunk, "tiles", tiles);
    SetField(chunk, "amount", amounts);
    // Lets go of the local references, so only the chunk's own fields hold the arrays when
    // chunk_set writes to them.
    tiles = vnl::Local();
    amounts = vnl::Local();
    // These refer to the fields inside the chunk, so writes made by the script are visible through
    // them.
    const RValue& t = *chunk.pObj->FindVariable("tiles");
    const RValue& a = *chunk.pObj->FindVariable("amount");
    t.pRefArray->items[0].val = 7;

    struct Get {
        double col, row, want;
    };
    // Columns are counted over the whole world: chunk 1 owns 16 to 31, so 15 and 32 belong to its
    // neighbours and give -1, as do rows outside the two generated ones. Column 31 in row 1 is
    // cell 15 + 16 = 31.
    for (const Get& g : {Get{15, 0, -1}, Get{32, 0, -1}, Get{16, 0, 7}, Get{16, -1, -1}, Get{16, 2, -1},
                         Get{31, 1, 0}}) {
        EXPECT_EQ(Script(scr_world::vnl_Script_world_chunk_get, chunk, g.col, g.row).val, g.want)
            << g.col << " " << g.row;
    }
    // The last two arguments are the tile and its amount, and both go to the same cell index, here
    // 31.
    Script(scr_world::vnl_Script_world_chunk_set, chunk, 31, 1, 2, 50);
    EXPECT_EQ(t.pRefArray->items[31].val, 2);
    EXPECT_EQ(a.pRefArray->items[31].val, 50);
    EXPECT_EQ(Script(scr_world::vnl_Script_world_chunk_get, chunk, 31, 1).val, 2);
    // Outside the columns or the generated rows nothing is written.
    for (const Get& g : {Get{15, 0, 0}, Get{32, 0, 0}, Get{16, 2, 0}, Get{16, -1, 0}}) {
        // Writes the value 9, which nothing else in the test uses, so the count below finds a
        // stray write in any cell of either array.
        Script(scr_world::vnl_Script_world_chunk_set, chunk, g.col, g.row, 9, 9);
    }
    EXPECT_EQ(t.pRefArray->length, 32) << "no row grows";
    int nines = 0;
    for (int i = 0; i < 32; ++i) nines += t.pRefArray->items[i].val == 9 || a.pRefArray->items[i].val == 9;
    EXPECT_EQ(nines, 0);

    struct Layer {
        double k, top, bottom;
    };
    // Layer 0 starts at row 1, so its top is 480 + 64 = 544 and it has 30 rows. Later layers start
    // at 480 + k * 31 * 64, which is 2464 for k = 1, and each bottom is the next layer's top,
    // without a gap.
    for (const Layer& l : {Layer{0, 544, 2464}, Layer{1, 2464, 4448}, Layer{2, 4448, 6432}}) {
        EXPECT_EQ(Script(scr_world::vnl_Script_world_layer_top, l.k).val, l.top) << l.k;
        EXPECT_EQ(Script(scr_world::vnl_Script_world_layer_bottom, l.k).val, l.bottom) << l.k;
    }
    EXPECT_EQ(Script(scr_world::vnl_Script_world_layer_key, 5, 0).val, 5);
    // The key is the chunk index plus the layer times a fixed stride, so two pairs can share a key
    // only if their chunk indices differ by a multiple of that stride.
    EXPECT_EQ(Script(scr_world::vnl_Script_world_layer_key, 5, 2).val, 5 + 2 * 2424832);
    EXPECT_EQ(Script(scr_world::vnl_Script_world_layer_key, -3, 1).val, -3 + 2424832);
}

TEST_F(WorldRecordTest, StrataFromTheDefaultTuning) {
    Script(scr_world::vnl_Script_world_init, 0);
    struct Row {
        CompiledScriptFn fn;
        double want;
    };
    // The depths follow from the rows as 480 + row * 64: row 53 lies at 3872, row 104 at 7136 and
    // row 170 at 11360.
    for (const Row& r : {Row{scr_world::vnl_Script_world_dense_row, 53}, Row{scr_world::vnl_Script_world_deep_row, 104},
                         Row{scr_world::vnl_Script_world_ocean_row, 170}, Row{scr_world::vnl_Script_world_dense_y, 3872},
                         Row{scr_world::vnl_Script_world_deep_y, 7136}, Row{scr_world::vnl_Script_world_ocean_y, 11360}}) {
        EXPECT_EQ(Script(r.fn).val, r.want);
    }
    struct Band {
        double row, band, tier;
    };
    // Rows 0 and 1 and everything above them are band 0. From row 2 on the band is 1 + floor((row
    // - 2) / 3), so row 52 is in band 17 and row 53 in band 18. The tier steps up exactly at the
    // dense and deep rows.
    for (const Band& b : {Band{-5, 0, 0}, Band{0, 0, 0}, Band{1, 0, 0}, Band{2, 1, 0}, Band{4, 1, 0}, Band{5, 2, 0},
                          Band{52, 17, 0}, Band{53, 18, 1}, Band{103, 34, 1}, Band{104, 35, 2}, Band{400, 133, 2}}) {
        EXPECT_EQ(Script(scr_world::vnl_Script_world_soil_band, b.row).val, b.band) << b.row;
        EXPECT_EQ(Script(scr_world::vnl_Script_world_soil_tier, b.row).val, b.tier) << b.row;
    }
    struct Seam {
        double screens, row;
    };
    // A depth moves down to the next seam, and seams lie at 2, 5, 8 and so on. The rows fit a
    // screen of 16.875 tiles: 3 screens are 50.6 rows and the next seam is 53. Zero and negative
    // depths give the first seam.
    for (const Seam& s : {Seam{0, 2}, Seam{-4, 2}, Seam{3, 53}, Seam{6, 104}, Seam{10, 170}}) {
        EXPECT_EQ(Script(scr_world::vnl_Script_world_seam_row_at_screens, s.screens).val, s.row) << s.screens;
    }
    const double oceanY = Script(scr_world::vnl_Script_world_ocean_y).val;
    // The ocean line itself already counts as ocean, while half a unit above it does not.
    EXPECT_EQ(Script(scr_world::vnl_Script_world_is_ocean_at, oceanY).val, 1);
    EXPECT_EQ(Script(scr_world::vnl_Script_world_is_ocean_at, oceanY - 0.5).val, 0);

    // The boundaries are fixed by their first call; the bands follow the tuning.
    SetField(*Global("worldgen"), "dense_soil_depth_screens", Num(1));
    SetField(*Global("worldgen"), "deep_soil_depth_screens", Num(2));
    SetField(*Global("worldgen"), "soil_band_rows", Num(5));
    // Still 53, although the tuning now asks for one screen, because the earlier calls in this
    // test fixed the row.
    EXPECT_EQ(Script(scr_world::vnl_Script_world_dense_row).val, 53);
    EXPECT_EQ(Script(scr_world::vnl_Script_world_deep_row).val, 104);
    EXPECT_EQ(Script(scr_world::vnl_Script_world_ocean_row).val, 170);
    // The new band size of 5 applies at once: 1 + floor((53 - 2) / 5) = 11.
    EXPECT_EQ(Script(scr_world::vnl_Script_world_soil_band, 53).val, 11);
}

TEST_F(WorldRecordTest, StrataFromOddTunings) {
    struct Case {
        double first, band, dense, deep, oceanAfter;
        double denseRow, deepRow, oceanRow, seamAtZero;
    };
    // In the last case the ocean counts from the deep tuning and not from the row that was moved
    // down: 3 + 4 = 7 screens are 118.1 rows, and the next seam is 119. In the two middle cases
    // 105 is simply the deep row plus one and not a seam.
    const Case cases[] = {
        // Band sizes below 1 act as 1: every row from 1 on is a seam.
        {0, -2, 3, 6, 4, 51, 102, 169, 1},
        // No ocean screens after the deep soil: the ocean is still one row lower.
        {2, 3, 3, 6, 0, 53, 104, 105, 2},
        {2, 3, 3, 6, -3, 53, 104, 105, 2},
        // A deep depth above the dense one: deep soil starts with the dense soil.
        {2, 3, 6, 3, 4, 104, 104, 119, 2},
    };
    for (const Case& c : cases) {
        // The boundaries stay fixed once they are known, so each case has to clear them first. The
        // tuning is then written before world_init, so that whatever that call asks for already
        // sees it.
        scr_world::ResetForTests();
        const RValue& wg = *Global("worldgen");
        SetField(wg, "soil_first_rows", Num(c.first));
        SetField(wg, "soil_band_rows", Num(c.band));
        SetField(wg, "dense_soil_depth_screens", Num(c.dense));
        SetField(wg, "deep_soil_depth_screens", Num(c.deep));
        SetField(wg, "ocean_after_deep_screens", Num(c.oceanAfter));
        Script(scr_world::vnl_Script_world_init, 0);
        EXPECT_EQ(Script(scr_world::vnl_Script_world_dense_row).val, c.denseRow) << c.first << " " << c.band;
        EXPECT_EQ(Script(scr_world::vnl_Script_world_deep_row).val, c.deepRow) << c.dense << " " << c.deep;
        EXPECT_EQ(Script(scr_world::vnl_Script_world_ocean_row).val, c.oceanRow) << c.oceanAfter;
        EXPECT_EQ(Script(scr_world::vnl_Script_world_seam_row_at_screens, 0).val, c.seamAtZero);
        // With both boundaries on one row there is no dense layer left, and the tier jumps from 0
        // to 2.
        if (c.denseRow == c.deepRow) {
            EXPECT_EQ(Script(scr_world::vnl_Script_world_soil_tier, c.denseRow - 1).val, 0);
            EXPECT_EQ(Script(scr_world::vnl_Script_world_soil_tier, c.denseRow).val, 2);
        }
    }
}

// The runs of a mask row as numbers.
std::vector<double> Runs(const RValue& kind, int y) {
    // The spans are stored as one flat list per row, with the first and last column of each run in
    // turn, both included.
    const RValue* spans = kind.pObj->FindVariable("spans");
    std::vector<double> out;
    // A row outside the mask reads as dry, like a row without runs, so tests can look one row past
    // either end.
    if (spans == nullptr || RValue_Kind(spans) != VALUE_ARRAY || y < 0 || y >= spans->pRefArray->length) return out;
    const RValue& row = spans->pRefArray->items[y];
    // A row that is not an array gives -1, which no expected list contains, so a malformed row
    // cannot pass for a dry one.
    if (RValue_Kind(&row) != VALUE_ARRAY) return {-1};
    for (int32_t i = 0; i < row.pRefArray->length; ++i) out.push_back(row.pRefArray->items[i].val);
    return out;
}

TEST_F(WorldRecordTest, LakeMasksFromSheetPixels) {
    // A 12 x 4 sheet: only the big picture has columns on it, and it is cut to
    // the sheet's width; the other two lie beyond it.
    const double w = 12, h = 4;
    // The test pokes only alpha bytes, and the rest of the fixed buffer stays zero, so pixels not
    // named below are transparent.
    vnl::Local buf = Builtin("buffer_create", {Num(w * h * 4), Num(0), Num(1)});
    // A pixel takes four bytes with alpha last, so pixel (3, 0) has its alpha at byte 15.
    auto alpha = [&](int x, int y, int a) { Builtin("buffer_poke", {buf, Num((y * w + x) * 4 + 3), Num(1), Num(a)}); };
    for (int x : {3, 4, 5, 9}) alpha(x, 0, 200);
    alpha(2, 1, 127);
    alpha(11, 1, 128);
    for (int x = 0; x < 12; ++x) alpha(x, 3, 255);
    alpha(5, 3, 0);
    // Builds the masks straight from the buffer, without a surface, so the test needs no window.
    // The buffer can go right after, since the masks are lists of their own.
    vnl::Local kinds = scr_world::LakeKindsFrom(Self(), Self(), buf, w, h);
    Builtin("buffer_delete", {buf});
    ASSERT_EQ(RValue_Kind(&kinds), VALUE_ARRAY);
    ASSERT_EQ(kinds.pRefArray->length, 3);
    const RValue& big = kinds.pRefArray->items[0];
    EXPECT_EQ(Field(big, "left"), 0);
    EXPECT_EQ(Field(big, "width"), 12) << "a narrow sheet shortens the picture";
    EXPECT_EQ(Field(big, "height"), 4);
    // Top and bottom are the first and last rows with water; the dry row 2 between them does not
    // end the picture.
    EXPECT_EQ(Field(big, "top"), 0);
    EXPECT_EQ(Field(big, "bottom"), 3);
    EXPECT_EQ(Runs(big, 0), (std::vector<double>{3, 5, 9, 9}));
    EXPECT_EQ(Runs(big, 1), (std::vector<double>{11, 11})) << "alpha 127 is dry, 128 water; the last column closes";
    EXPECT_EQ(Runs(big, 2), std::vector<double>{});
    EXPECT_EQ(Runs(big, 3), (std::vector<double>{0, 4, 6, 11}));
    const RValue& small = kinds.pRefArray->items[2];
    // The small picture would start at column 625, so nothing of it is left on a sheet 12 wide.
    // With no water found, its body rows 65 to 115 stand in, and only the bottom is cut to the
    // last row, 3.
    EXPECT_EQ(Field(small, "width"), 0);
    EXPECT_EQ(Field(small, "top"), 65) << "the body fallback, beyond this short sheet";
    EXPECT_EQ(Field(small, "bottom"), 3);

    struct Probe {
        double lx, ly;
        bool water;
    };
    // Fractions are allowed: 4.5 lies in the run 3 to 5 and y 0.7 still reads row 0, while x 2.9
    // falls short of the run. Rows above or below the mask are dry.
    for (const Probe& p : {Probe{3, 0, true}, Probe{5, 0, true}, Probe{6, 0, false}, Probe{9, 0, true},
                           Probe{4.5, 0, true}, Probe{2.9, 0, false}, Probe{-1, 3, false}, Probe{0, 3, true},
                           Probe{3, -1, false}, Probe{3, 4, false}, Probe{11, 1, true}, Probe{3, 0.7, true}}) {
        vnl::Local at = Script(scr_world::vnl_Script_lake_solid_at, big, p.lx, p.ly);
        EXPECT_EQ(at.val != 0, p.water) << p.lx << " " << p.ly;
    }
}

TEST_F(WorldRecordTest, TransparentPictureTakesItsBodyRectangle) {
    // The three pictures stand side by side, 351 + 274 + 176 = 801 columns, so this sheet has room
    // for each at its full width.
    const double w = 801, h = 180;
    vnl::Local buf = Builtin("buffer_create", {Num(w * h * 4), Num(0), Num(1)});
    vnl::Local kinds = scr_world::LakeKindsFrom(Self(), Self(), buf, w, h);
    Builtin("buffer_delete", {buf});
    ASSERT_EQ(RValue_Kind(&kinds), VALUE_ARRAY);
    struct Want {
        double left, width, top, bottom, first, last;
    };
    // First and last are columns inside the picture and not on the sheet. The small body, 38 to
    // 130 and 65 to 115, is 93 wide and 51 high.
    const Want want[3] = {{0, 351, 27, 169, 42, 288}, {351, 274, 55, 139, 41, 194}, {625, 176, 65, 115, 38, 130}};
    for (int k = 0; k < 3; ++k) {
        const RValue& kind = kinds.pRefArray->items[k];
        EXPECT_EQ(Field(kind, "left"), want[k].left) << k;
        EXPECT_EQ(Field(kind, "width"), want[k].width) << k;
        EXPECT_EQ(Field(kind, "height"), 180) << k;
        EXPECT_EQ(Field(kind, "top"), want[k].top) << k;
        EXPECT_EQ(Field(kind, "bottom"), want[k].bottom) << k;
        // The rows just above and just below the body must be dry, so the fallback is exactly the
        // rectangle and not the whole picture.
        EXPECT_EQ(Runs(kind, int(want[k].top) - 1), std::vector<double>{}) << k;
        EXPECT_EQ(Runs(kind, int(want[k].top)), (std::vector<double>{want[k].first, want[k].last})) << k;
        EXPECT_EQ(Runs(kind, int(want[k].bottom)), (std::vector<double>{want[k].first, want[k].last})) << k;
        EXPECT_EQ(Runs(kind, int(want[k].bottom) + 1), std::vector<double>{}) << k;
    }
}

TEST_F(WorldRecordTest, MissingLakeSheetGivesBodyMasksOnce) {
    auto lines = [&] {
        // Searches all three captured streams, so the count does not depend on which of them the
        // message goes to.
        const std::string all = capture_.Release() + capture_.Debug() + capture_.Errors();
        int n = 0;
        for (size_t at = all.find("lake sheet is missing"); at != std::string::npos;
             at = all.find("lake sheet is missing", at + 1)) {
            ++n;
        }
        return n;
    };
    // The sheet of the data file emptied to 0 x 0, then deleted.
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted sheet" : "empty sheet");
        // Without this the second round would find the masks of the first already built and would
        // never look for the sheet.
        scr_world::ResetForTests();
        if (deleted) {
            Sprite_Delete(157);
        } else {
            CSprite empty;
            empty.width = empty.height = 0;
            Sprite_Insert(157, empty, "empty_lake_sheet");
        }
        EXPECT_EQ(Script(scr_world::vnl_Script_lakes_ready).val, 0);
        // The capture may still hold the line from the first round, so the check below uses the
        // difference from this count.
        const int logged = lines();
        Script(scr_world::vnl_Script_lakes_init);
        EXPECT_EQ(Script(scr_world::vnl_Script_lakes_ready).val, 1);
        const RValue* kinds = Global("lake_kinds");
        ASSERT_NE(kinds, nullptr);
        ASSERT_EQ(RValue_Kind(kinds), VALUE_ARRAY);
        // Kept as a pointer, so the check after the second call can tell the same array from an
        // equal one that was built again.
        RefCountedArray* first = kinds->pRefArray;
        const RValue& big = first->items[0];
        // The big body ends lowest, at row 169, so a mask of 170 rows holds all three. This is
        // also why the small body's bottom stays at 115 here and is not cut as it is on a very low
        // sheet.
        EXPECT_EQ(Field(big, "height"), 170) << "tall enough for every body";
        EXPECT_EQ(Field(big, "top"), 27);
        EXPECT_EQ(Field(big, "bottom"), 169);
        EXPECT_EQ(Runs(big, 100), (std::vector<double>{42, 288}));
        EXPECT_EQ(Field(first->items[2], "bottom"), 115);
        Script(scr_world::vnl_Script_lakes_init);
        EXPECT_EQ(Global("lake_kinds")->pRefArray, first) << "a second call changes nothing";
        EXPECT_EQ(lines() - logged, 1) << "one log line";
    }
}

// The lake sheet drawn onto a surface and read back, with a window.
class LakeSheetTest : public WorldRecordTest {
protected:
    // SetUp calls this once the object is fully built, so the override takes effect and the
    // harness starts with graphics, which the surfaces need.
    game_test::HarnessOptions Options() const override { return {.graphics = true}; }

    // Replaces the lake sheet (sprite 157) with a w x h picture whose pixels
    // are given as 0xAABBGGRR, its origin at (xo, yo).
    void SetSheet(int w, int h, const std::vector<uint32_t>& pixels, int xo, int yo) {
        // The pixels travel from a buffer to a surface, from there to a temporary sprite, and are
        // then assigned to sprite 157, the index under which the world code finds the sheet.
        vnl::Local buf = Builtin("buffer_create", {Num(w * h * 4), Num(0), Num(1)});
        for (int i = 0; i < w * h; ++i) {
            for (int b = 0; b < 4; ++b) {
                // Byte b of a pixel is the value shifted right by 8 * b, so 0xC8806040 is stored
                // as 0x40, 0x60, 0x80, 0xC8: red first and alpha last, as the surface expects.
                Builtin("buffer_poke", {buf, Num(i * 4 + b), Num(1), Num((pixels[size_t(i)] >> (8 * b)) & 0xFF)});
            }
        }
        vnl::Local surface = Builtin("surface_create", {Num(w), Num(h)});
        Builtin("buffer_set_surface", {buf, surface, Num(0)});
        vnl::Local sprite = Builtin("sprite_create_from_surface", {surface, Num(0), Num(0), Num(w), Num(h), Num(0),
                                                                    Num(0), Num(xo), Num(yo)});
        // Assigning copies the picture into the existing index, so the temporary sprite can be
        // deleted straight after.
        Builtin("sprite_assign", {Num(157), sprite});
        Builtin("sprite_delete", {sprite});
        Builtin("surface_free", {surface});
        Builtin("buffer_delete", {buf});
        // Confirms that the sheet really was replaced. A failed assertion here leaves only this
        // helper, while the calling test carries on.
        ASSERT_EQ(Builtin("sprite_get_width", {Num(157)}).val, w);
        ASSERT_EQ(Builtin("sprite_get_xoffset", {Num(157)}).val, xo);
    }
    // global.lake_kinds[k] after lakes_init.
    const RValue& Kind(int k) {
        const RValue* kinds = Global("lake_kinds");
        // The function returns a reference, so the failure path needs an object that outlives the
        // call. Callers check for an object before they read fields from it.
        static const RValue none{};
        if (kinds == nullptr || RValue_Kind(kinds) != VALUE_ARRAY || kinds->pRefArray->length != 3) {
            ADD_FAILURE() << "no lake kinds";
            return none;
        }
        return kinds->pRefArray->items[k];
    }
};

TEST_F(LakeSheetTest, FixtureSheetDrawnOffscreenAndReadBack) {
    // A 14 x 5 sheet with its origin inside it: only the big picture has
    // columns on it, cut to the sheet's width. Colours vary (black water
    // counts as water too); only alpha decides.
    const int w = 14, h = 5;
    // Every pixel starts white but fully transparent, so colour alone must not count as water.
    std::vector<uint32_t> px(size_t(w * h), 0x00FFFFFFu);
    auto set = [&](int x, int y, uint32_t alpha, uint32_t rgb) { px[size_t(y * w + x)] = alpha << 24 | rgb; };
    for (int x : {3, 4, 5, 9}) set(x, 0, 200, 0x00806040);
    set(2, 1, 127, 0x00FFFFFF);
    set(13, 1, 128, 0x00000000);
    for (int x = 0; x < w; ++x) set(x, 3, 255, 0x000000FF);
    set(5, 3, 0, 0);
    // With the origin at (3, 2), a sheet drawn at (0, 0) without allowing for it would land 3
    // columns too far left and 2 rows too high, and the runs below would not match.
    SetSheet(w, h, px, 3, 2);

    // Drawn as the world drawing would leave the state, and at a dimmed draw
    // colour and alpha: the masks come out the same.
    struct DrawState {
        double alpha, colour;
    };
    // At a draw alpha of 0.5 a pixel of alpha 200 would come out near 100, below the limit of 128,
    // so the masks agree only if the draw state does not reach the copied pixels.
    for (const DrawState& d : {DrawState{1, 16777215}, DrawState{0.5, 255}}) {
        SCOPED_TRACE(d.alpha);
        // lakes_init does nothing once the masks exist, so they are cleared to make it draw and
        // read the sheet again.
        scr_world::ResetForTests();
        Builtin("draw_set_alpha", {Num(d.alpha)});
        Builtin("draw_set_colour", {Num(d.colour)});
        // Only the low 32 bits are compared, which leaves out the upper half of the returned
        // value.
        auto target = [&] { return Builtin("surface_get_target", {}).v64 & 0xFFFFFFFF; };
        const int64_t targetBefore = target();
        Script(scr_world::vnl_Script_lakes_init);
        const RValue& big = Kind(0);
        // Kind has already recorded the failure; reading fields from a value that is not an object
        // would crash the test.
        if (RValue_Kind(&big) != VALUE_OBJECT) return;
        EXPECT_EQ(Field(big, "left"), 0);
        EXPECT_EQ(Field(big, "width"), 14) << "a narrow sheet shortens the picture";
        EXPECT_EQ(Field(big, "height"), 5);
        EXPECT_EQ(Field(big, "top"), 0);
        EXPECT_EQ(Field(big, "bottom"), 3);
        EXPECT_EQ(Runs(big, 0), (std::vector<double>{3, 5, 9, 9})) << "the frame's top-left at the surface's";
        EXPECT_EQ(Runs(big, 1), (std::vector<double>{13, 13})) << "alpha 127 dry, 128 water, the last column closes";
        EXPECT_EQ(Runs(big, 2), std::vector<double>{});
        EXPECT_EQ(Runs(big, 3), (std::vector<double>{0, 4, 6, 13}));
        EXPECT_EQ(Runs(big, 4), std::vector<double>{});
        const RValue& medium = Kind(1);
        EXPECT_EQ(Field(medium, "width"), 0);
        EXPECT_EQ(Field(medium, "top"), 55) << "the body fallback, beyond this short sheet";
        // The state after: the target as before and the normal blend mode.
        EXPECT_EQ(Builtin("gpu_get_blendmode", {}).val, 0);
        EXPECT_EQ(target(), targetBefore);
        // Puts full alpha and white back, so the second state does not leak into anything drawn
        // later.
        Builtin("draw_set_alpha", {Num(1)});
        Builtin("draw_set_colour", {Num(16777215)});
    }
    RefCountedArray* first = Global("lake_kinds")->pRefArray;
    Script(scr_world::vnl_Script_lakes_init);
    EXPECT_EQ(Global("lake_kinds")->pRefArray, first) << "a second call changes nothing";
    EXPECT_EQ(capture_.Debug().find("lake sheet is missing"), std::string::npos);
}

TEST_F(LakeSheetTest, GameSheetHoldsEveryWaterBody) {
    // The sheet the data file carries: each picture's water holds its body
    // rectangle, and lies within the sheet.
    Script(scr_world::vnl_Script_lakes_init);
    vnl::Local layouts = Script(scr_world::vnl_Script_lake_layout);
    const double h = Builtin("sprite_get_height", {Num(157)}).val;
    EXPECT_GE(h, 170);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const RValue& kind = Kind(k);
        const RValue& lay = layouts.pRefArray->items[k];
        if (RValue_Kind(&kind) != VALUE_OBJECT) return;
        // All three pictures keep their full layout width, so the sheet must reach at least as far
        // as the end of the last one.
        EXPECT_EQ(Field(kind, "width"), Field(lay, "width"));
        EXPECT_EQ(Field(kind, "height"), h);
        const double bx = Field(lay, "body_x"), by = Field(lay, "body_y");
        const double bw = Field(lay, "body_w"), bh = Field(lay, "body_h");
        EXPECT_LT(Field(kind, "top"), by) << "water above the body's top: the mask is the art's, not the fallback";
        // Rows are counted inclusively, so the last body row is the top plus the height minus one.
        EXPECT_GE(Field(kind, "bottom"), by + bh - 1);
        for (int y = int(by); y < int(by + bh); ++y) {
            const std::vector<double> runs = Runs(kind, y);
            // Two entries mean a single unbroken run, so there is no dry hole inside the body. The
            // two checks that follow make that run reach at least from the body's first column to
            // its last.
            ASSERT_EQ(runs.size(), 2u) << y;
            EXPECT_LE(runs[0], bx) << y;
            EXPECT_GE(runs[1], bx + bw - 1) << y;
        }
    }
}

TEST_F(WorldRecordTest, LakeLayoutKindsAndAmounts) {
    vnl::Local a = Script(scr_world::vnl_Script_lake_layout);
    vnl::Local b = Script(scr_world::vnl_Script_lake_layout);
    ASSERT_EQ(RValue_Kind(&a), VALUE_ARRAY);
    // Comparing the pointers shows that the second call returns the same array, so a change made
    // through one result would be seen by all users.
    EXPECT_EQ(a.pRefArray, b.pRefArray) << "one array for the run";
    ASSERT_EQ(a.pRefArray->length, 3);
    EXPECT_EQ(Field(a.pRefArray->items[1], "left"), 351);
    EXPECT_EQ(Field(a.pRefArray->items[2], "body_h"), 51);
    struct Pick {
        double t, r, kind;
    };
    // The roll is tested against big first, then small, and medium takes the rest. The share of
    // big grows with t and goes on past 1: a roll of 0.75 is medium at t = 1, but even 0.9 is big
    // at t = 2.
    for (const Pick& p : {Pick{0, 0.04, 0}, Pick{0, 0.5, 2}, Pick{0, 0.7, 1}, Pick{1, 0.59, 0}, Pick{1, 0.65, 2},
                          Pick{1, 0.75, 1}, Pick{2, 0.9, 0}}) {
        EXPECT_EQ(Script(scr_world::vnl_Script_lake_pick_kind, p.t, p.r).val, p.kind) << p.t << " " << p.r;
    }
    struct Amount {
        double kind, amount;
    };
    // A kind outside 0 to 2 gets the amount of the small lake.
    for (const Amount& m : {Amount{0, 150}, Amount{1, 67}, Amount{2, 25}, Amount{5, 25}, Amount{-1, 25}}) {
        EXPECT_EQ(Script(scr_world::vnl_Script_lake_amount, m.kind).val, m.amount) << m.kind;
    }
}

TEST_F(WorldRecordTest, LakePlacementProperties) {
    Script(scr_world::vnl_Script_world_init, 0);
    const double gap = 24, chunkW = 1024;
    int placed = 0;
    std::vector<int> kinds(3, 0);
    for (double seed : {0.0, 1.0, 777.0, 4242.0, 65535.0, 99999.0}) {
        for (double cx = -3; cx <= 3; ++cx) {
            SetField(World(), "seed", Num(seed));
            // The four layers are painted into one chunk, so later layers meet the lakes of
            // earlier ones, and the pair check below can cover neighbours across a layer line.
            vnl::Local chunk = Chunk(cx, 4);
            for (int layer = 0; layer < 4; ++layer) {
                // Painting appends to the list, so the entries from this index on are those of the
                // current layer.
                const size_t before = Lakes(chunk).size();
                Script(scr_world::vnl_Script_world_paint_lakes, chunk, layer);
                const std::vector<Body> lakes = Lakes(chunk);
                const double top = Script(scr_world::vnl_Script_world_layer_top, layer).val;
                const double bottom = Script(scr_world::vnl_Script_world_layer_bottom, layer).val;
                for (size_t n = before; n < lakes.size(); ++n) {
                    const Body& b = lakes[n];
                    ++placed;
                    ++kinds[size_t(b.kind)];
                    // The gap is kept to the chunk's sides as well. Lakes of neighbouring chunks
                    // therefore stay apart, although each chunk is painted without looking at the
                    // other.
                    EXPECT_GE(b.bx, cx * chunkW + gap) << seed << " " << cx << " " << layer;
                    EXPECT_LE(b.bx + b.bw, cx * chunkW + chunkW - gap) << seed << " " << cx << " " << layer;
                    EXPECT_GE(b.by, top);
                    EXPECT_LE(b.by + b.bh, bottom);
                    // The seeds fit the layer times 8 plus the number of the try, 0 to 4 with five
                    // tries; layer 3 gives 24 to 28. Lakes of different layers in one chunk thus
                    // never share a seed.
                    EXPECT_GE(b.seed, layer * 8);
                    EXPECT_LE(b.seed, layer * 8 + 4);
                }
            }
            // Every pair keeps the gap, across layers too.
            const std::vector<Body> all = Lakes(chunk);
            for (size_t a = 0; a < all.size(); ++a) {
                for (size_t b = a + 1; b < all.size(); ++b) {
                    // Keeping the gap along one axis is enough, so two lakes may overlap in x as
                    // long as they are 24 apart in y.
                    const bool apart = all[b].bx >= all[a].bx + all[a].bw + gap ||
                                       all[b].bx + all[b].bw + gap <= all[a].bx ||
                                       all[b].by >= all[a].by + all[a].bh + gap ||
                                       all[b].by + all[b].bh + gap <= all[a].by;
                    EXPECT_TRUE(apart) << seed << " " << cx << " lakes " << a << " and " << b;
                }
            }
        }
    }
    // The loops above check nothing when no lake is placed. These counts make sure that a fair
    // number were, and that each kind was among them.
    EXPECT_GT(placed, 60);
    for (int k = 0; k < 3; ++k) EXPECT_GT(kinds[size_t(k)], 0) << "kind " << k;
}

TEST_F(WorldRecordTest, LakeRecordFields) {
    Script(scr_world::vnl_Script_world_init, 0);
    SetField(World(), "seed", Num(4242));
    vnl::Local chunk = Chunk(2, 1);
    Script(scr_world::vnl_Script_world_paint_lakes, chunk, 0);
    const RValue* lakes = chunk.pObj->FindVariable("lakes");
    ASSERT_GT(lakes->pRefArray->length, 0);
    vnl::Local layouts = Script(scr_world::vnl_Script_lake_layout);
    for (int32_t i = 0; i < lakes->pRefArray->length; ++i) {
        const RValue& l = lakes->pRefArray->items[i];
        // The fourteen are kind, cx, x, y, the four body fields, seed, amount, full, flare_seq,
        // connected and flares.
        EXPECT_EQ(l.pObj->members->count, 14);
        const RValue& lay = layouts.pRefArray->items[int(Field(l, "kind"))];
        EXPECT_EQ(Field(l, "cx"), 2);
        // The record places the body first, and the picture follows by subtracting where the body
        // lies within it. The two must be moved together.
        EXPECT_EQ(Field(l, "x"), Field(l, "body_x") - Field(lay, "body_x"));
        EXPECT_EQ(Field(l, "y"), Field(l, "body_y") - Field(lay, "body_y"));
        EXPECT_EQ(Field(l, "body_w"), Field(lay, "body_w"));
        EXPECT_EQ(Field(l, "body_h"), Field(lay, "body_h"));
        EXPECT_EQ(Field(l, "amount"), Script(scr_world::vnl_Script_lake_amount, Field(l, "kind")).val);
        // A new lake starts full, and full keeps that first amount as the measure for the water
        // line.
        EXPECT_EQ(Field(l, "full"), Field(l, "amount"));
        EXPECT_EQ(Field(l, "flare_seq"), 0);
        // Checks the kind as well as the value, since a plain 0 would compare equal to false.
        EXPECT_EQ(RValue_Kind(l.pObj->FindVariable("connected")), VALUE_BOOL);
        EXPECT_EQ(l.pObj->FindVariable("connected")->val, 0);
        EXPECT_EQ(RValue_Kind(l.pObj->FindVariable("flares")), VALUE_UNDEFINED);
        EXPECT_EQ(Field(l, "body_x"), std::floor(Field(l, "body_x")));
    }

    // Coverage: the body is closed at its left and top, open at right and bottom.
    const RValue& l = lakes->pRefArray->items[0];
    // The points below are built from the first lake's own rectangle, so they hold wherever the
    // seed puts it.
    const double bx = Field(l, "body_x"), by = Field(l, "body_y");
    const double bw = Field(l, "body_w"), bh = Field(l, "body_h");
    struct Cover {
        double x, y;
        bool in;
    };
    for (const Cover& c : {Cover{bx, by, true}, Cover{bx + bw - 0.5, by + bh - 0.5, true}, Cover{bx + bw, by, false},
                           Cover{bx, by + bh, false}, Cover{bx - 0.5, by, false}}) {
        EXPECT_EQ(Script(scr_world::vnl_Script_world_lake_covers, chunk, c.x, c.y).val != 0, c.in) << c.x << " " << c.y;
    }
    // A chunk without lakes covers nothing, even at a point that lies in a lake of another chunk.
    vnl::Local empty = Chunk(0, 1);
    EXPECT_EQ(Script(scr_world::vnl_Script_world_lake_covers, empty, bx, by).val, 0);
}

TEST_F(WorldRecordTest, LakesFollowTheSeedAndTheirBlocks) {
    Script(scr_world::vnl_Script_world_init, 0);
    // The same seed paints equal lists; s and s + 65536 give the same world,
    // since the hash takes the seed modulo 65536.
    for (double cx : {-1.0, 0.0, 1.0}) {
        EXPECT_EQ(PaintLakes(321, cx, 0), PaintLakes(321, cx, 0));
        EXPECT_EQ(PaintLakes(321, cx, 1), PaintLakes(321 + 65536, cx, 1));
    }
    for (const auto& pair : {std::pair<double, double>{1, 2}, {100, 5000}, {30000, 65535}}) {
        // One chunk may look alike under two seeds, for instance when both leave it without lakes,
        // so a difference in any of the six paintings is enough.
        bool differ = false;
        for (double cx : {-1.0, 0.0, 1.0}) {
            for (int layer : {0, 1}) differ = differ || PaintLakes(pair.first, cx, layer) != PaintLakes(pair.second, cx, layer);
        }
        EXPECT_TRUE(differ) << pair.first << " " << pair.second;
    }
    // No tries, caves or stone everywhere: no lakes.
    struct Block {
        const char* what;
        std::function<void()> set;
    };
    // Each entry is applied after a normal painting has been seen to work. The lambdas capture by
    // reference, which the stone case needs to set the fixture's own flag.
    const Block blocks[] = {
        {"zero tries", [&] { SetField(*Global("worldgen"), "water_lake_tries", Num(0)); }},
        {"negative tries", [&] { SetField(*Global("worldgen"), "water_lake_tries", Num(-3)); }},
        {"caves", [&] { scr_world::SetCaveZonesForTests({{-1e9, -1e9, 1e9, 1e9}}); }},
        {"stone", [&] { stoneEverywhere_ = true; }},
    };
    for (const Block& b : blocks) {
        // Shows that lakes appear here with nothing in the way. It also proves that the previous
        // entry was fully undone.
        ASSERT_FALSE(PaintLakes(4242, 0, 0).empty());
        b.set();
        for (double seed : {4242.0, 1.0, 99.0}) {
            for (int layer : {0, 2}) EXPECT_TRUE(PaintLakes(seed, 0, layer).empty()) << b.what;
        }
        // Undoes whichever entry was set: the reset drops the cave zones, but the flag belongs to
        // the fixture and the tries to the tuning, so both are put back by hand.
        scr_world::ResetForTests();
        stoneEverywhere_ = false;
        SetField(*Global("worldgen"), "water_lake_tries", Num(5));
    }
    // A cave zone keeps lakes off its rectangle only.
    scr_world::SetCaveZonesForTests({{0, 0, 1024, 2464}});
    for (double seed : {4242.0, 1.0, 99.0}) {
        for (const Body& b : PaintLakes(seed, 1, 1)) EXPECT_GE(b.by, 2464);
        // The zone spans chunk 0 from side to side and down to 2464, where layer 0 ends, so no
        // place is left for a lake in it.
        EXPECT_TRUE(PaintLakes(seed, 0, 0).empty());
    }
}

TEST_F(WorldRecordTest, WaterLine) {
    Script(scr_world::vnl_Script_world_init, 0);
    vnl::Local kind = Builtin("@@NewVNLObject@@", {});
    SetField(kind, "top", Num(27));
    SetField(kind, "bottom", Num(169));
    struct Case {
        double amount, full, row;
    };
    // The cut row moves from the top when full to one row past the bottom when empty. Half full is
    // 27 + 143 / 2 = 98.5, cut down to 98. Amounts above full or below zero stop at the ends, and
    // a full of 0 counts as empty.
    for (const Case& c : {Case{150, 150, 27}, Case{0, 150, 170}, Case{75, 150, 98}, Case{0, 0, 170},
                          Case{300, 150, 27}, Case{-5, 150, 170}}) {
        vnl::Local lake = Builtin("@@NewVNLObject@@", {});
        SetField(lake, "amount", Num(c.amount));
        SetField(lake, "full", Num(c.full));
        EXPECT_EQ(Script(scr_world::vnl_Script_lake_cut_row, lake, kind).val, c.row) << c.amount << " " << c.full;
    }
}

TEST_F(WorldRecordTest, FoodKinds) {
    Script(scr_world::vnl_Script_world_init, 0);
    vnl::Local a = Script(scr_world::vnl_Script_world_food_sheets);
    vnl::Local b = Script(scr_world::vnl_Script_world_food_sheets);
    ASSERT_EQ(RValue_Kind(&a), VALUE_ARRAY);
    EXPECT_EQ(a.pRefArray, b.pRefArray) << "the same array on every call";
    ASSERT_EQ(a.pRefArray->length, 3);
    // The sprite indices run against the kinds: kind 0 uses 58 and kind 2 uses 56.
    const int64_t sheets[3] = {58, 57, 56};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(RValue_Kind(&a.pRefArray->items[k]), VALUE_REF);
        EXPECT_EQ(a.pRefArray->items[k].v64 & 0xFFFFFF, sheets[k]) << k;
    }
    EXPECT_EQ(Script(scr_world::vnl_Script_world_food_kinds).val, 3);
    struct Sprite {
        double kind;
        int64_t sheet;
    };
    // The kind loses its fraction and is held to 0 to 2, so 1.7 reads sheet 57, -4 reads 58 and 9
    // reads 56.
    for (const Sprite& c : {Sprite{2.5, 56}, Sprite{-4, 58}, Sprite{1.7, 57}, Sprite{9, 56}}) {
        vnl::Local s = Script(scr_world::vnl_Script_world_food_sprite, c.kind);
        EXPECT_EQ(s.v64 & 0xFFFFFF, c.sheet) << c.kind;
    }
    struct Value {
        double kind, value;
    };
    for (const Value& v : {Value{0, 1}, Value{1, 3}, Value{2, 5}, Value{-1, 1}, Value{1.9, 3}, Value{3, 5},
                           Value{99, 5}}) {
        EXPECT_EQ(Script(scr_world::vnl_Script_world_food_value, v.kind).val, v.value) << v.kind;
    }
    // Cells: the sheet's height div its width, at least one.
    struct Sheet {
        int32_t index, w, h;
        double kind, cells;
    };
    // Whole cells only: 96 / 32 gives 3 and 40 / 32 gives 1. A sheet wider than it is high would
    // give 0, which is raised to 1 so that there is a cell to pick.
    for (const Sheet& sh : {Sheet{58, 32, 96, 0, 3}, Sheet{57, 32, 40, 1, 1}, Sheet{56, 40, 32, 2, 1}}) {
        CSprite sprite;
        sprite.width = sh.w;
        sprite.height = sh.h;
        Sprite_Insert(sh.index, sprite, "food_sheet_fixture");
        EXPECT_EQ(Script(scr_world::vnl_Script_world_food_cells, sh.kind).val, sh.cells) << sh.index;
    }
}

TEST_F(WorldRecordTest, FoodPlacementProperties) {
    Script(scr_world::vnl_Script_world_init, 0);
    const double denseY = Script(scr_world::vnl_Script_world_dense_y).val;
    // The first zone lies in layer 1 of chunk -1 and the second in layer 0 of chunk 0. Both chunks
    // and layers are painted below, so the cave check has real ground to work on.
    scr_world::SetCaveZonesForTests({{-700, 2600, -300, 3200}, {200, 600, 500, 900}});
    int items = 0;
    for (double seed : {3.0, 777.0, 4242.0, 65000.0}) {
        for (double cx = -2; cx <= 2; ++cx) {
            for (int layer : {0, 1, 3, 5}) {
                vnl::Local chunk;
                // A block of hard soil in the chunk's first columns.
                SetField(World(), "seed", Num(seed));
                chunk = Chunk(cx, layer + 1);
                const RValue& tiles = *chunk.pObj->FindVariable("tiles");
                for (int32_t t = 0; t < tiles.pRefArray->length; ++t) {
                    // Cells run row after row with 16 to a row, so the remainder is the column,
                    // and the first four columns become hard from top to bottom.
                    if (t % 16 < 4) tiles.pRefArray->items[t].val = 1;
                }
                Script(scr_world::vnl_Script_world_paint_lakes, chunk, layer);
                Script(scr_world::vnl_Script_world_paint_food, chunk, layer);
                const double top = Script(scr_world::vnl_Script_world_layer_top, layer).val;
                const double bottom = Script(scr_world::vnl_Script_world_layer_bottom, layer).val;
                const double x0 = cx * 1024;
                for (const Food& f : Foods(chunk)) {
                    ++items;
                    EXPECT_GE(f.x, x0 + 8);
                    EXPECT_LE(f.x, x0 + 1024 - 8);
                    EXPECT_GE(f.y, top);
                    EXPECT_LE(f.y, bottom);
                    // Turns the position back into a column within the chunk; the hard block takes
                    // columns 0 to 3.
                    EXPECT_GE(std::floor(f.x / 64) - cx * 16, 4) << "on soft soil only";
                    EXPECT_EQ(Script(scr_world::vnl_Script_world_lake_covers, chunk, f.x, f.y).val, 0);
                    // A rectangle with equal corners asks about a single point.
                    EXPECT_EQ(Script(scr_world::vnl_Script_world_cave_hits, f.x, f.y, f.x, f.y).val, 0);
                    EXPECT_TRUE(f.kind == 0 || f.kind == 1 || f.kind == 2) << f.kind;
                    EXPECT_GE(f.cell, 0);
                    EXPECT_LT(f.cell, Script(scr_world::vnl_Script_world_food_cells, f.kind).val) << "a cell of its sheet";
                }
                // Food records hold five fields. An empty list stands in as 5, because a layer may
                // end up without food.
                EXPECT_EQ(chunk.pObj->FindVariable("foods")->pRefArray->length > 0
                              ? chunk.pObj->FindVariable("foods")->pRefArray->items[0].pObj->members->count
                              : 5,
                          5);
            }
        }
    }
    EXPECT_GT(items, 200);
    scr_world::ResetForTests();

    // The extra anchors of a layer reaching into dense soil come after the
    // base ones and lie below the dense line (members within half a spread).
    size_t extra = 0;
    // Layer 1 runs from 2464 to 4448, so the dense line at 3872 passes through it and the
    // multiplier can act. Both paintings use the same seed and differ only in that tuning.
    for (double seed : {3.0, 777.0, 4242.0, 9.0, 10.0, 11.0}) {
        SetField(*Global("worldgen"), "dense_food_multiplier", Num(1));
        const std::vector<Food> base = PaintFood(seed, 1, 1);
        SetField(*Global("worldgen"), "dense_food_multiplier", Num(2));
        const std::vector<Food> more = PaintFood(seed, 1, 1);
        // Must come before the comparison of the first items, which would read past the end of a
        // shorter list.
        ASSERT_GE(more.size(), base.size()) << seed;
        extra += more.size() - base.size();
        EXPECT_TRUE(std::equal(base.begin(), base.end(), more.begin())) << "the base anchors come first";
        // A member may lie up to 96 above its anchor, so an anchor on the line at 3872 can leave
        // an item at 3776.
        for (size_t n = base.size(); n < more.size(); ++n) EXPECT_GE(more[n].y, denseY - 96) << seed;
        // Layer 0 does not reach dense soil: its count does not change.
        SetField(*Global("worldgen"), "dense_food_multiplier", Num(1));
        const std::vector<Food> shallow = PaintFood(seed, 1, 0);
        SetField(*Global("worldgen"), "dense_food_multiplier", Num(5));
        EXPECT_EQ(PaintFood(seed, 1, 0), shallow);
    }
    EXPECT_GT(extra, 0u) << "the dense multiplier adds anchors below the line";
    SetField(*Global("worldgen"), "dense_food_multiplier", Num(2));
}

TEST_F(WorldRecordTest, FoodClumpsAndSeeds) {
    Script(scr_world::vnl_Script_world_init, 0);
    const RValue& wg = *Global("worldgen");
    // With no clumps each anchor is one item; with a sure clump of max extra 0
    // each anchor has exactly one member more; a huge max extra stops at 15.
    SetField(wg, "food_clump_chance", Num(0));
    const size_t singles = PaintFood(11, 0, 0).size();
    ASSERT_GT(singles, 0u);
    SetField(wg, "food_clump_chance", Num(1));
    SetField(wg, "food_clump_max_extra", Num(0));
    // Each anchor brings exactly one member, so the count doubles. It comes out exact only if none
    // of the members is dropped for landing on a blocked place.
    EXPECT_EQ(PaintFood(11, 0, 0).size(), 2 * singles);
    SetField(wg, "food_clump_max_extra", Num(1000));
    const size_t big = PaintFood(11, 0, 0).size();
    // One anchor and at most 15 more make 16. The lower bound shows that the large tuning really
    // fills the clumps and is not thrown out as a whole.
    EXPECT_LE(big, 16 * singles);
    EXPECT_GT(big, 8 * singles);
    SetField(wg, "food_clump_chance", Num(0.45));
    SetField(wg, "food_clump_max_extra", Num(9));

    // Blocked everywhere: no food.
    stoneEverywhere_ = true;
    EXPECT_TRUE(PaintFood(11, 0, 0).empty());
    stoneEverywhere_ = false;
    scr_world::SetCaveZonesForTests({{-1e9, -1e9, 1e9, 1e9}});
    EXPECT_TRUE(PaintFood(11, 0, 0).empty());
    // An empty list takes the zones away again; otherwise the comparisons below would all be
    // between empty lists.
    scr_world::SetCaveZonesForTests({});

    // The same seed paints equal lists; different seeds differ; s and
    // s + 65536 give the same world.
    for (double cx : {-1.0, 0.0, 1.0}) EXPECT_EQ(PaintFood(500, cx, 1), PaintFood(500, cx, 1));
    EXPECT_EQ(PaintFood(500, 1, 2), PaintFood(500 + 65536, 1, 2));
    for (const auto& pair : {std::pair<double, double>{1, 2}, {100, 5000}, {30000, 65535}}) {
        bool differ = false;
        for (double cx : {-1.0, 0.0, 1.0}) differ = differ || PaintFood(pair.first, cx, 0) != PaintFood(pair.second, cx, 0);
        EXPECT_TRUE(differ) << pair.first << " " << pair.second;
    }
    // Far from the start the spacing grows: fewer items.
    size_t near = 0, far = 0;
    // Sums over six seeds so that one sparse painting does not decide the result.
    for (double seed : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}) {
        near += PaintFood(seed, 0, 0).size();
        far += PaintFood(seed, 40, 0).size();
    }
    // Chunk 40 must hold less than two thirds of the food of chunk 0; multiplying both sides keeps
    // the check in whole numbers.
    EXPECT_LT(far * 3, near * 2) << near << " " << far;
}

TEST_F(WorldRecordTest, StoneGridOfASmallLake) {
    Script(scr_world::vnl_Script_world_init, 0);
    const RValue& wg = *Global("worldgen");
    // One sure try of the small kind (93 x 51) in an empty chunk.
    SetField(wg, "water_lake_tries", Num(1));
    SetField(wg, "water_lake_chance", Num(1));
    // The chances for top and bottom are set alike, so the kind does not depend on the depth at
    // which the lake lands.
    SetField(wg, "water_lake_big_chance_top", Num(0));
    SetField(wg, "water_lake_big_chance_bottom", Num(0));
    SetField(wg, "water_lake_small_chance_top", Num(1));
    SetField(wg, "water_lake_small_chance_bottom", Num(1));
    // Cleared right before painting, because world_init has already made chunks and may have asked
    // about stones.
    scr_stones::ResetStoneCoversCallsForTests();
    const std::vector<Body> lakes = PaintLakes(4242, 0, 0);
    ASSERT_EQ(lakes.size(), 1u);
    EXPECT_EQ(lakes[0].kind, 2);
    // The points are 16 apart and reach 48 beyond the body. Across, 93 + 48 = 141 makes 128 the
    // last step, so 176 / 16 + 1 = 12 columns. Down, 51 + 48 = 99 makes 96 the last, so 144 / 16 +
    // 1 = 10 rows.
    EXPECT_EQ(scr_stones::StoneCoversCallsForTests(), 12 * 10) << "sx bx - 48 ... bx + 128, sy by - 48 ... by + 96";
    stoneEverywhere_ = true;
    scr_stones::ResetStoneCoversCallsForTests();
    EXPECT_TRUE(PaintLakes(4242, 0, 0).empty());
    stoneEverywhere_ = false;
    // There is only one try, so a total of one call also shows that the rest of the rectangle was
    // not looked at.
    EXPECT_EQ(scr_stones::StoneCoversCallsForTests(), 1) << "the first stone ends the grid";
}

}  // namespace
