// The lakes' flares (counts, life, alpha, spots and staggered births) on
// hand-made lakes and water masks, and the world script's bindings after
// start-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/scr_balance/scr_balance.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_world/scr_world_capture.h"
#include "game/scr_world/scr_world_details.h"
#include "game/scr_world/scr_world_draw.h"
#include "game/scr_worldgen/scr_worldgen.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Function.h"
#include "tests/game/GameHarness.h"

namespace world_flares_test {

using game_test::GameHarness;
using game_test::Text;

// Fixture for the flare tests: each test gets a freshly loaded game with nothing placed in it,
// runs the world scripts directly, and works on lakes and masks built by Kind and Lake. Tests
// change the global "visual" settings freely, because the next test's SetUp loads and initialises
// again.
class WorldFlaresTest : public game_test::GameTest {
protected:
    // Options() is called here and not in a constructor, so a derived fixture's override takes
    // effect. If the load fails, the fatal assertion ends SetUp and the test body does not run.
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
    // The flare sprite override and the world script's state sit outside the fixture, so they are
    // put back here, before the game goes; otherwise one test's sprite would carry over into the
    // next.
    void TearDown() override {
        scr_world::SetFlareSpriteForTests(-1);
        scr_world::ResetForTests();
        game_.reset();
        GameTest::TearDown();
    }
    virtual game_test::HarnessOptions Options() const { return {}; }

    static RValue Num(double d) { return RValue{{d}, 0, VALUE_NUMBER}; }
    // Goes through the runtime's own builtin, which adds the variable when the struct does not
    // have it yet. Kind and Lake rely on this to fill empty structs.
    void Set(const RValue& s, const char* key, const RValue& value) {
        Text k(key);
        Builtin("variable_struct_set", {s, k, value});
    }
    // A missing variable gives NaN, which equals nothing, so a comparison with a wrong or absent
    // name fails instead of passing as 0.
    static double Number(const RValue& s, const char* key) {
        const RValue* v = s.pObj->FindVariable(key);
        return v != nullptr ? RValue_AsReal(v) : std::nan("");
    }
    void SetVisual(const char* key, double v) { Set(*Global("visual"), key, Num(v)); }
    // The age is in milliseconds, while the phase settings that shape the curve are in seconds.
    double Alpha(double age) { return vnl::Real(Script(scr_world::vnl_Script_lake_flare_alpha, age)); }

    // A lake kind of w x h pixels, water on rows top .. bottom over all
    // columns (spans per row: [0, w - 1]), nothing elsewhere.
    vnl::Local Kind(double w, double h, double top, double bottom) {
        vnl::Local k = Builtin("@@NewVNLObject@@", {});
        Set(k, "width", Num(w));
        Set(k, "height", Num(h));
        Set(k, "top", Num(top));
        Set(k, "bottom", Num(bottom));
        vnl::Local spans = Builtin("array_create", {Num(h)});
        for (double y = 0; y < h; ++y) {
            // Each row has an entry, and a dry one holds an empty array. Both span ends are
            // inclusive, so a width of 300 gives [0, 299]. Water rows outside 0 .. h - 1 leave the
            // whole mask dry, which the tests use for lakes without water.
            vnl::Local row = y >= top && y <= bottom ? vnl::Array(Self(), 0, w - 1) : vnl::Array(Self());
            vnl::SetItem(spans, y, row);
        }
        Set(k, "spans", spans);
        return k;
    }
    // The kind here is only the number that selects the flare count; the mask from Kind is passed
    // to the scripts separately. flares starts undefined, so the first spot has no neighbours to
    // keep clear of, and flare_seq counts the tries made.
    vnl::Local Lake(double kind, double cx, double seed) {
        vnl::Local l = Builtin("@@NewVNLObject@@", {});
        Set(l, "cx", Num(cx));
        Set(l, "seed", Num(seed));
        Set(l, "kind", Num(kind));
        Set(l, "flares", RValue{{0}, 0, VALUE_UNDEFINED});
        Set(l, "flare_seq", Num(0));
        return l;
    }
    // The flare frame of the flare sprite in use.
    struct Frame {
        // Frame size in pixels, then the core's first and last columns and rows. All four bounds
        // are inclusive and relative to the frame's top left corner.
        double w, h, c0, c1, r0, r1;
    };
    // The sprite is a strip of three frames side by side, so a frame is a third of its width,
    // rounded down. A 30 x 10 sprite gives w = 10, h = 10, columns floor(1) = 1 to ceil(9) - 1 = 8
    // and rows floor(2) = 2 to ceil(8) - 1 = 7.
    Frame FrameOf(int sprite) {
        vnl::Local ref;
        RValue_FromAssetRef(&ref, (1 << 24) | sprite);
        const double w = std::floor(vnl::Real(Builtin("sprite_get_width", {ref})) / 3);
        const double h = vnl::Real(Builtin("sprite_get_height", {ref}));
        return {w, h, std::floor(0.1 * w), std::ceil(0.9 * w) - 1, std::floor(0.2 * h), std::ceil(0.8 * h) - 1};
    }
    // Calls the world's hash with the current world seed, so a test can work out beforehand which
    // spot or birth time the scripts will pick.
    double Hash(double a, double b, double c) {
        return scr_world::WorldHash01(a, b, c, Number(*Global("world"), "seed"));
    }

    // Declared before game_ so that it exists before the game loads and is destroyed after it; its
    // text explains a failed load.
    wad_test::ConsoleCapture capture_;
    std::unique_ptr<GameHarness> game_;
};

// The expected numbers follow from a fade-in of 5 s, a hold of 10 s and a fade-out of 5 s: 20000
// ms in all. Later steps change these settings one after another and build on the earlier changes,
// so their order matters.
TEST_F(WorldFlaresTest, LifeAlphaAndCount) {
    EXPECT_EQ(vnl::Real(Script(scr_world::vnl_Script_lake_flare_life_ms)), 20000);
    const struct {
        double age, alpha;
    } curve[] = {{-5000, 0}, {-0.5, 0}, {0, 0}, {2500, 0.5}, {5000, 1}, {14999, 1},
                 {17500, 0.5}, {19999, 0.0002}, {20000, 0}, {1e9, 0}};
    // On the ramps alpha is the share of the phase: 2500 / 5000 = 0.5 going in, and (20000 -
    // 19999) / 5000 = 0.0002 going out. Ages before birth or past the end give 0.
    for (const auto& c : curve) EXPECT_NEAR(Alpha(c.age), c.alpha, 1e-9) << c.age;
    // A zero phase is skipped.
    SetVisual("water_flare_fade_in_seconds", 0);
    EXPECT_EQ(Alpha(0), 1);
    // Skipping the fade-in does not show a flare early: an age below 0, as with a birth set in the
    // future, still gives 0.
    EXPECT_EQ(Alpha(-1), 0);
    SetVisual("water_flare_fade_out_seconds", 0);
    // With only the hold left, a flare is at full alpha from age 0 up to but not including 10000.
    EXPECT_EQ(Alpha(9999), 1);
    EXPECT_EQ(Alpha(10000), 0);
    EXPECT_EQ(vnl::Real(Script(scr_world::vnl_Script_lake_flare_life_ms)), 10000);
    // Negative phases count as 0; no phase at all lives 1 ms and never shows.
    SetVisual("water_flare_hold_seconds", -4);
    // The fade-out is still 0 from the step above, so now none of the three phases has any length.
    SetVisual("water_flare_fade_in_seconds", -1);
    EXPECT_EQ(vnl::Real(Script(scr_world::vnl_Script_lake_flare_life_ms)), 1);
    for (double age : {-1.0, 0.0, 0.5, 1.0}) EXPECT_EQ(Alpha(age), 0) << age;

    const struct {
        double kind, count;
    } counts[] = {{0, 5}, {1, 3}, {2, 2}, {7, 2}, {-1, 2}};
    // Kinds 0 and 1 have their own counts; any other number tested here, even a negative one, gets
    // the same count as kind 2.
    for (const auto& c : counts) EXPECT_EQ(vnl::Real(Script(scr_world::vnl_Script_lake_flare_count, c.kind)), c.count);
    // A count of 0 leaves an empty array, not undefined.
    SetVisual("water_flares_big", 0);
    vnl::Local lake = Lake(0, 0, 1);
    vnl::Local kind = Kind(300, 200, 10, 190);
    Script(scr_world::vnl_Script_lake_init_flares, lake, kind, 10);
    const RValue* flares = lake.pObj->FindVariable("flares");
    ASSERT_EQ(RValue_Kind(flares), VALUE_ARRAY);
    EXPECT_EQ(flares->pRefArray->length, 0);
}

TEST_F(WorldFlaresTest, SpotBoundsTriesAndSpacing) {
    // No override is set in this test, so the script measures the same sprite as this frame. The
    // expected y values below depend on that match.
    const Frame f = FrameOf(155);
    ASSERT_GT(f.w, 0);
    // Too few rows left under the water line, or a kind narrower than the
    // core: undefined at once, flare_seq unmoved.
    vnl::Local lake = Lake(1, 3, 2);
    vnl::Local kind = Kind(300, 200, 10, 190);
    const double coreRows = f.r1 - f.r0 + 1;
    const double coreCols = f.c1 - f.c0 + 1;
    vnl::Local narrow = Kind(coreCols - 1, 200, 10, 190);
    // Starting at row 190 - coreRows + 2 leaves rows up to 190, which is coreRows - 1 rows, one
    // too few. The narrow kind is one column short instead and has plenty of rows.
    for (const auto& [k, row] : std::vector<std::pair<const RValue*, double>>{{&kind, 190 - coreRows + 2}, {&narrow, 10}}) {
        EXPECT_EQ(Script(scr_world::vnl_Script_lake_flare_spot, lake, *k, 0, row).kind, unsigned(VALUE_UNDEFINED));
        // An impossible fit is refused before the first try, so no numbers of the sequence are
        // used up.
        EXPECT_EQ(Number(lake, "flare_seq"), 0);
    }
    // Exactly the core's rows left: a spot, on the one row that fits.
    vnl::Local fit = Script(scr_world::vnl_Script_lake_flare_spot, lake, kind, 0, 190 - coreRows + 1);
    ASSERT_EQ(RValue_Kind(&fit), VALUE_OBJECT);
    // A spot is the frame's top left corner, not the core's. The core begins r0 rows further down,
    // so y is the core's first row minus r0.
    EXPECT_EQ(Number(fit, "y"), 190 - coreRows + 1 - f.r0);
    // No water at all: 12 failed tries.
    Set(lake, "flare_seq", Num(5));
    vnl::Local dry = Kind(300, 200, 500, 600);
    // top and bottom are put back to a normal range although no row holds water. The range check
    // then passes, and only the mask can refuse a spot, which makes the script use up all its
    // tries: 5 + 12 = 17.
    Set(dry, "top", Num(10));
    Set(dry, "bottom", Num(190));
    EXPECT_EQ(Script(scr_world::vnl_Script_lake_flare_spot, lake, dry, 0, 0).kind, unsigned(VALUE_UNDEFINED));
    EXPECT_EQ(Number(lake, "flare_seq"), 17);

    // Spacing, a box of 0.75 w by 0.5 h: the first try's spot (x, y) against
    // one other flare.
    Set(lake, "flare_seq", Num(0));
    vnl::Local first = Script(scr_world::vnl_Script_lake_flare_spot, lake, kind, 0, 10);
    ASSERT_EQ(RValue_Kind(&first), VALUE_OBJECT);
    // The reference spot for the table below. flares is still undefined here, so nothing could
    // push the first try away.
    const double x = Number(first, "x"), y = Number(first, "y");
    // Each row puts one flare at an offset from the reference spot. A flare blocks only if it is
    // closer than the box on both axes, so a distance of exactly 0.75 w or 0.5 h is still free.
    // skip is the array index of the flare being renewed: 0 ignores the single flare, 1 matches
    // none.
    const struct {
        const char* what;
        double dx, dy;
        bool placed;
        double skip;
        bool blocks;
    } others[] = {
        {"0.75 w apart, level", 0.75 * f.w, 0, true, 1, false},
        {"0.75 w apart, far below", -0.75 * f.w, 1000, true, 1, false},
        {"0.5 h apart", 0, 0.5 * f.h, true, 1, false},
        {"inside the box", 0.75 * f.w - 1, 0.5 * f.h - 1, true, 1, true},
        {"on the spot, not placed", 0, 0, false, 1, false},
        {"on the spot, the flare renewed", 0, 0, true, 0, false},
        {"on the spot", 0, 0, true, 1, true},
    };
    for (const auto& o : others) {
        // Made with the script's own flare constructor, so fields that are not set below hold what
        // the constructor gives them.
        vnl::Local made = Builtin("@@NewVNLObject@@", {Num(scr_world::flares::row_LakeFlare.index), Num(0)});
        Set(made, "x", Num(x + o.dx));
        Set(made, "y", Num(y + o.dy));
        Set(made, "placed", RValue{{o.placed ? 1.0 : 0.0}, 0, VALUE_BOOL});
        vnl::Local flares = vnl::Array(Self(), made);
        Set(lake, "flares", flares);
        // The sequence number feeds the hash, so going back to 0 makes the first try land on the
        // reference spot again.
        Set(lake, "flare_seq", Num(0));
        vnl::Local spot = Script(scr_world::vnl_Script_lake_flare_spot, lake, kind, o.skip, 10);
        // Free means the reference spot came back after a single try. When it is blocked, the
        // script may find another spot or none, and both count as blocked.
        const bool same = RValue_Kind(&spot) == VALUE_OBJECT && Number(spot, "x") == x && Number(spot, "y") == y &&
                          Number(lake, "flare_seq") == 1;
        EXPECT_EQ(same, !o.blocks) << o.what;
    }
}

TEST_F(WorldFlaresTest, InitStaggersBirthsWithinHalfALife) {
    // Frames first: the collector does not see a test's locals.
    game_->Step(3);
    vnl::Local lake = Lake(0, -2, 9);
    vnl::Local kind = Kind(340, 170, 20, 160);
    // A leftover count from earlier use, which the init script has to clear before it places
    // flares.
    Set(lake, "flare_seq", Num(40));
    // A dry lake's flares stay unplaced, born now (the clock stands still
    // between frames).
    vnl::Local dry = Lake(0, -2, 9);
    Script(scr_world::vnl_Script_lake_init_flares, dry, Kind(340, 170, 500, 600), 20);
    // Reading the last of the five flares also shows that the array is filled to its full count
    // when no flare finds a spot. The value serves as the clock reading for the checks below.
    const double now = Number(dry.pObj->FindVariable("flares")->pRefArray->items[4], "born");
    EXPECT_GT(now, 0);
    Script(scr_world::vnl_Script_lake_init_flares, lake, kind, 20);
    const RValue* flares = lake.pObj->FindVariable("flares");
    ASSERT_EQ(flares->pRefArray->length, 5);
    int placed = 0;
    for (int32_t i = 0; i < 5; ++i) {
        const RValue& fl = flares->pRefArray->items[i];
        const double born = Number(fl, "born");
        if (RValue_AsBool(fl.pObj->FindVariable("placed"))) {
            ++placed;
            EXPECT_GE(born, now);
            EXPECT_LT(born, now + 10000);
            // The delay is a hash of the lake's base number, -2 * 64 + 9 = -119, and the flare's
            // index, scaled to half the 20000 ms life. A hash of 0.25 gives floor(0.25 * 20000 *
            // 0.5) = 2500 ms after now.
            EXPECT_EQ(born, now + std::floor(Hash(-2 * 64 + 9, i, 93) * 20000 * 0.5)) << i;
        } else {
            // A flare without a spot gets no delay and keeps x at 0, so its position must not be
            // read unless placed is true.
            EXPECT_EQ(born, now);
            EXPECT_EQ(Number(fl, "x"), 0);
        }
    }
    // Fewer than five is allowed, since spacing can use up a flare's 12 tries.
    EXPECT_GE(placed, 3);
    EXPECT_GT(Number(lake, "flare_seq"), 4) << "reset to 0, then one per try";
    // Five flares with at least one and at most 12 tries each give a count from 5 to 60.
    EXPECT_LE(Number(lake, "flare_seq"), 5 * 12);
}

// --- a fixture flare sprite and water mask ---------------------------------------

class WorldFlareSpotTest : public WorldFlaresTest {
protected:
    // Graphics are switched on because this test builds its sprites from a surface. The base SetUp
    // picks this up through the virtual call.
    game_test::HarnessOptions Options() const override { return {.graphics = true}; }
};

TEST_F(WorldFlareSpotTest, ACoreCornerOffTheWaterRefusesTheSpot) {
    // Three frames of 10 x 10: core columns 1 .. 8, rows 2 .. 7.
    vnl::Local surf = Builtin("surface_create", {Num(30), Num(10)});
    vnl::Local sprite = Builtin("sprite_create_from_surface", {surf, Num(0), Num(0), Num(30), Num(10),
                                                                RValue{{0}, 0, VALUE_BOOL}, RValue{{0}, 0, VALUE_BOOL},
                                                                Num(0), Num(0)});
    // Two pixels across three frames give a frame width of floor(2 / 3) = 0, the too narrow case
    // at the end of the test.
    vnl::Local slim = Builtin("sprite_create_from_surface", {surf, Num(0), Num(0), Num(2), Num(10),
                                                              RValue{{0}, 0, VALUE_BOOL}, RValue{{0}, 0, VALUE_BOOL},
                                                              Num(0), Num(0)});
    // The sprites hold their own copy of the pixels, so the surface can go now. Nothing was drawn
    // on it, as only the sprites' sizes matter here.
    Builtin("surface_free", {surf});
    scr_world::SetFlareSpriteForTests(int(vnl::Real(sprite)));
    const Frame f = FrameOf(int(vnl::Real(sprite)));
    ASSERT_EQ(f.w, 10);
    ASSERT_EQ(f.c1, 8);
    ASSERT_EQ(f.r1, 7);
    // Water over 40 x 30; the lake's first two tries, as the hash gives them.
    const double W = 40, H = 30, cx = 1, seed = 3, base = cx * 64 + seed;
    // Repeats the script's choice for try s. The frame may hang over the mask's edge as long as
    // the core stays inside: x runs from -1 to 39 - 8 = 31, which is 33 values, and y from -2 to
    // 29 - 7 = 22, which is 25. A hash of 0.5 gives x = -1 + floor(16.5) = 15. The last hash
    // argument, 91 or 92, keeps x and y independent.
    auto tryAt = [&](double s) {
        const double xlo = -f.c0, xhi = W - 1 - f.c1, ylo = -f.r0, yhi = (H - 1) - f.r1;
        return std::pair<double, double>{xlo + std::floor(Hash(base, s, 91) * (xhi - xlo + 1)),
                                         ylo + std::floor(Hash(base, s, 92) * (yhi - ylo + 1))};
    };
    const auto [x1, y1] = tryAt(1);
    const auto [x2, y2] = tryAt(2);
    // The first try's lower right core corner is dry.
    const double dx = x1 + f.c1, dy = y1 + f.r1;
    // The second try must not have a core corner on the dry pixel, or it would be refused too and
    // the expected result would be wrong. Another hash or seed can cause that, so it is checked
    // first.
    for (double cxr : {x2 + f.c0, x2 + f.c1})
        for (double cyr : {y2 + f.r0, y2 + f.r1}) ASSERT_FALSE(cxr == dx && cyr == dy) << "pick another seed";
    vnl::Local kind = Kind(W, H, 0, H - 1);
    // Dries out a single pixel by splitting the row's water around it: dx = 23 gives 0 .. 22 and
    // 24 .. 39. At either edge only one span remains, because the other would end before it
    // starts.
    vnl::Local row = dx == 0 ? vnl::Array(Self(), 1, W - 1)
                  : dx == W - 1 ? vnl::Array(Self(), 0, W - 2)
                                : vnl::Array(Self(), 0, dx - 1, dx + 1, W - 1);
    Builtin("array_set", {*kind.pObj->FindVariable("spans"), Num(dy), row});
    vnl::Local lake = Lake(2, cx, seed);
    vnl::Local spot = Script(scr_world::vnl_Script_lake_flare_spot, lake, kind, 0, 0);
    ASSERT_EQ(RValue_Kind(&spot), VALUE_OBJECT);
    EXPECT_EQ(Number(spot, "x"), x2);
    EXPECT_EQ(Number(spot, "y"), y2);
    // The refused try counts as well, so the accepted second one leaves the sequence at 2.
    EXPECT_EQ(Number(lake, "flare_seq"), 2);
    // With the whole corner row wet the first try stands.
    Builtin("array_set", {*kind.pObj->FindVariable("spans"), Num(dy), vnl::Array(Self(), 0, W - 1)});
    // Starts the sequence again so that the same first try is made, this time on a fully wet row.
    Set(lake, "flare_seq", Num(0));
    spot = Script(scr_world::vnl_Script_lake_flare_spot, lake, kind, 0, 0);
    EXPECT_EQ(Number(spot, "x"), x1);
    EXPECT_EQ(Number(lake, "flare_seq"), 1);
    // A sprite too narrow for three frames, or none: no spot, no error.
    for (int bad : {int(vnl::Real(slim)), 4000}) {
        // Sprite 4000 stands for an index with no sprite behind it. Both cases are refused before
        // any try, so the sequence stays at 0.
        scr_world::SetFlareSpriteForTests(bad);
        Set(lake, "flare_seq", Num(0));
        EXPECT_EQ(Script(scr_world::vnl_Script_lake_flare_spot, lake, kind, 0, 0).kind, unsigned(VALUE_UNDEFINED));
        EXPECT_EQ(Number(lake, "flare_seq"), 0);
    }
}


// --- the world script's bindings ---------------------------------------------------

// The names the world script binds, in its order.
const char* const kBound[] = {
    "world_init", "world_start_ring", "world_start_on_screen", "world_start_angle", "world_rect_distance",
    "cave_defs", "cave_def", "cave_range", "cave_place", "cave_host_pick", "world_cave_rects",
    "cave_blue_place", "caves_extend", "world_clear_zones", "bone_kinds", "bone_kind_weight",
    "bone_kind_pick", "world_paint_bones", "world_big_bones", "world_draw_bones", "world_cave_hits",
    "caves_mask_init", "cave_hash", "cave_branch_points", "cave_outline_build", "cave_solid_at",
    "world_cave_solid_any", "world_clear_caves", "perk_has", "cave_taken", "caves_touch_at", "cave_take",
    "perk_time_mult", "perk_cost_mult", "world_draw_cave", "caves_wrap_hit", "caves_wrap_draw_visible",
    "cave_wrap_draw", "cave_popups_draw", "cave_perk_icons_draw", "cave_hover_tip", "perk_debug_next",
    "caves_debug_draw", "world_start_clear", "world_start_food_quota", "world_food_value_in",
    "world_food_fill", "world_food_spot_ok", "world_start_guarantee", "world_start_add_lake",
    "world_start_add_food", "world_hash01", "world_chunk_key", "world_get_chunk", "world_chunk_set",
    "world_chunk_get", "world_paint_stone_clusters", "world_paint_stone_pillar", "lake_layout", "lakes_init",
    "lakes_ready", "lake_solid_at", "lake_pick_kind", "lake_amount", "lake_flare_count", "world_paint_lakes",
    "world_lake_covers", "lake_flare_life_ms", "lake_flare_alpha", "lake_flare_spot", "lake_init_flares",
    "lake_cut_row", "world_paint_food", "world_layer_top", "world_layer_bottom", "world_layer_key",
    "world_generate_chunk", "world_chunk_reach", "world_paint_layer", "world_paint_layer_content",
    "world_clear_ocean", "world_locate", "world_tile_at", "world_water_at", "world_water_shown_at",
    "world_is_passable", "world_is_deep_soil", "world_soil_water_factor", "world_travel_cost",
    "world_connect_lake_at", "world_connect_water_at", "world_food_sheets", "world_food_kinds",
    "world_food_sprite", "world_food_cells", "world_food_value", "world_collect_food_at",
    "water_source_amount", "water_source_take", "water_total", "water_spend", "water_shown",
    "water_counter_step", "world_draw_turf", "world_soil_band", "world_seam_row_at_screens",
    "world_dense_row", "world_deep_row", "world_soil_tier", "world_deep_y", "world_ocean_row",
    "world_ocean_y", "world_is_ocean_at", "world_dense_y", "world_soil_sprite", "world_dirt_sprite",
    "world_soil_edge_sprite", "world_draw_soil_edges", "world_draw_ocean", "world_draw_ocean_flares",
    "world_draw_water_fill", "world_draw_lakes", "world_draw_dirt", "world_draw", "world_draw_food_glow",
    "food_glow_pulse", "world_draw_food_glow_inner",
};

// One load per test: right after start-up (no obj_game), or after
// obj_game's Create has run game_init.
class WorldBindingsTest : public game_test::GameTest {
protected:
    // Loads the game once and compares each name in kBound with what the global object holds.
    // withGame adds the object whose Create runs game_init, which changes what cave_taken refers
    // to.
    void Check(bool withGame);
};

TEST_F(WorldBindingsTest, EveryWorldNameIsAMethodOfTheGlobalObjectAfterStartUp) { Check(false); }
TEST_F(WorldBindingsTest, GameInitTakesTheNameCaveTakenAndTheFunctionStillAnswers) { Check(true); }

void WorldBindingsTest::Check(bool withGame) {
    // Fixes the length of the list, so adding or removing a name also means changing this number
    // and the two totals further down.
    ASSERT_EQ(sizeof kBound / sizeof kBound[0], 127u);
    {
        wad_test::ConsoleCapture capture;
        GameHarness game(withGame ? std::vector<game_test::Placed>{{1}} : std::vector<game_test::Placed>{});
        ASSERT_TRUE(game.Load()) << capture.Errors();
        // The global object is passed as self and other in the calls below, and it is also the
        // owner each bound method should report.
        CInstance* self = reinterpret_cast<CInstance*>(g_GlobalObject);
        int32_t getSelf = -1, getIndex = -1;
        ASSERT_TRUE(Function_Find("method_get_self", &getSelf));
        ASSERT_TRUE(Function_Find("method_get_index", &getIndex));
        int32_t isMethod = -1;
        ASSERT_TRUE(Function_Find("is_method", &isMethod));
        std::vector<double> indices;
        for (const char* name : kBound) {
            const RValue* bound = Global(name);
            ASSERT_NE(bound, nullptr) << name;
            if (withGame && std::string(name) == "cave_taken") {
                // game_init's record of taken caves took the name.
                EXPECT_EQ(RValue_Kind(bound), VALUE_OBJECT);
                // The name now holds a plain struct, so the owner and index checks below do not
                // apply to it and the loop moves on.
                EXPECT_FALSE(vnl::Truth(vnl::CallIndex(self, self, isMethod, *bound)));
                continue;
            }
            vnl::Local owner = vnl::CallIndex(self, self, getSelf, *bound);
            EXPECT_TRUE(vnl::Truth(vnl::CallIndex(self, self, isMethod, *bound))) << name;
            ASSERT_EQ(RValue_Kind(&owner), VALUE_OBJECT) << name;
            EXPECT_EQ(owner.pObj, g_GlobalObject) << name;
            // The function of that name.
            vnl::Local index = vnl::CallIndex(self, self, getIndex, *bound);
            const std::string row = std::string("vnl_Script_") + name;
            int32_t byName = -1;
            EXPECT_TRUE(Function_Find(row.c_str(), &byName)) << row;
            // Comparing with the index found by name catches a name bound to the wrong function,
            // which the method and owner checks alone would miss.
            EXPECT_EQ(vnl::Real(index), double(byName)) << name;
            indices.push_back(vnl::Real(index));
        }
        // cave_taken was passed over when the game ran, hence one fewer: 127 - 1 = 126.
        EXPECT_EQ(indices.size(), withGame ? 126u : 127u);
        // Every name is a member of the global object (its list of members
        // follows its table of names, not the order of binding; cave_taken,
        // the one name game_init takes over later, is left out).
        if (!withGame) {
            RValue global{};
            RValue_FromObject(&global, g_GlobalObject);
            int32_t names = -1;
            ASSERT_TRUE(Function_Find("variable_struct_get_names", &names));
            vnl::Local all = vnl::CallIndex(self, self, names, global);
            std::vector<std::string> seen;
            const std::set<std::string> bound(std::begin(kBound), std::end(kBound));
            for (int32_t i = 0; i < all.pRefArray->length; ++i) {
                const std::string n = RValue_StringText(&all.pRefArray->items[i]);
                // Other globals are ignored. The names go into a vector and not a set, so one
                // listed twice would show up as a difference.
                if (bound.count(n) && n != "cave_taken") seen.push_back(n);
            }
            std::vector<std::string> want;
            for (const char* n : kBound)
                if (std::string(n) != "cave_taken") want.push_back(n);
            // Both lists are sorted because only their contents are compared, not their order.
            std::sort(seen.begin(), seen.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(seen, want);
        }
        // Called through its global, a function answers as called directly.
        scr_world::ResetForTests();
        // The checks from here on use the struct that game_init stores under cave_taken, so they
        // need the run with the game.
        if (!withGame) return;
        vnl::Local viaGlobal = vnl::CallMethod(self, self, *Global("world_hash01"), 3, 4, 5);
        EXPECT_EQ(vnl::Real(viaGlobal), vnl::Real(vnl::CallScript(self, self, scr_world::vnl_Script_world_hash01, 3, 4, 5)));
        // cave_taken the function still reads the struct under its name.
        vnl::Local cave = vnl::CallIndex(self, self, [] {
            // Finds the builtin's index in place; calling it without arguments gives an empty
            // struct to use as the cave.
            int32_t i = -1;
            Function_Find("@@NewVNLObject@@", &i);
            return i;
        }());
        // The same text is used twice: as the cave's id and as the key in the global record.
        Text id("c7");
        int32_t setIndex = -1;
        Function_Find("variable_struct_set", &setIndex);
        Text idKey("id");
        vnl::CallIndex(self, self, setIndex, cave, idKey, id);
        EXPECT_FALSE(vnl::Truth(vnl::CallScript(self, self, scr_world::vnl_Script_cave_taken, cave)));
        // Writes the record directly, without the script that takes caves. The answer turning from
        // false to true therefore shows that the function looks up the cave's id in the struct
        // that replaced its own global name.
        vnl::CallIndex(self, self, setIndex, *Global("cave_taken"), id, RValue{{1}, 0, VALUE_BOOL});
        EXPECT_TRUE(vnl::Truth(vnl::CallScript(self, self, scr_world::vnl_Script_cave_taken, cave)));
    }
}

}  // namespace world_flares_test
