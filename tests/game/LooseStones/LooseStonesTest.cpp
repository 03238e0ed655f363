// The loose stones: slicing and measuring the stone sheet on synthetic
// buffers, the greying, the kinds built once from the real sheet on the GPU,
// the placement on the hashed grid and its filters, the culled and tinted
// drawing, and the motion: shoves, separation and the step.
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "game/scr_stones/scr_stones_loose.h"
#include "tests/game/Stones/StoneGenFixture.h"

namespace {

namespace sl = scr_stones::loose;

// Base fixture for the tests on the CPU side. A test builds its own world from the helpers: sheet
// buffers through Sheet and Paint, fake kinds through FakeKinds, chunks and stones through
// StoneChunk and AddLoose. A test that calls Sheet ends with FreeBuffers, because TearDown does
// not touch buffers_.
class LooseStonesTest : public stone_gen_test::StoneGenTest {
protected:
    // The sheet override and the cave zones are put back before the base class tears down, so that
    // neither reaches the next test, even when an ASSERT ends this one early.
    void TearDown() override {
        sl::SetLooseSheetForTests(-1);
        scr_world::SetCaveZonesForTests({});
        StoneGenTest::TearDown();
    }
    // A w x h sheet buffer, transparent; Paint sets one pixel.
    vnl::Local Sheet(double w, double h) {
        // Four bytes a pixel in a fixed buffer. The fill writes zero over the whole length, so a
        // pixel that no test paints has alpha 0.
        vnl::Local b = Builtin("buffer_create", {Num(w * h * 4), Num(0), Num(1)});
        Builtin("buffer_fill", {b, Num(0), Num(1), Num(0), Num(w * h * 4)});
        buffers_.push_back(b);
        return b;
    }
    // Writes the bytes in the order red, green, blue, alpha from offset (y * w + x) * 4. In a
    // sheet 40 wide, pixel (2, 1) takes bytes 168 to 171. w must be the width the sheet was made
    // with, or the pixel lands in another row.
    void Paint(const RValue& b, double w, double x, double y, std::array<double, 4> rgba) {
        for (int c = 0; c < 4; ++c) Builtin("buffer_poke", {b, Num((y * w + x) * 4 + c), Num(1), Num(rgba[c])});
    }
    double Byte(const RValue& b, double offset) { return R(Builtin("buffer_peek", {b, Num(offset), Num(1)})); }
    // Turns the script's array of structs into plain (left, width) pairs, so that a whole result
    // can be compared with one expected vector.
    std::vector<std::pair<double, double>> Slices(const RValue& b, double w, double h) {
        vnl::Local s = Script(sl::vnl_Script_stones_slice_sheet, b, w, h);
        std::vector<std::pair<double, double>> out;
        for (int32_t i = 0; i < Length(&s); ++i) out.push_back({Number(At(&s, i), "left"), Number(At(&s, i), "width")});
        return out;
    }
    void FreeBuffers() {
        for (auto& b : buffers_) Builtin("buffer_delete", {b});
        buffers_.clear();
    }
    // Seven fake kinds, every radius r and body b, sprite 1000 + k, a 20 x 20
    // part at left 30 k with its origin at its corner, the grey part 50 below.
    void FakeKinds(double r, double body) {
        vnl::Local kinds = EmptyArray();
        for (int k = 0; k < 7; ++k) {
            vnl::Local rec = Struct();
            Set(rec, "sprite", Num(1000 + k));
            for (const auto& [name, v] : std::vector<std::pair<const char*, double>>{
                     {"left", 30 * k}, {"w", 20}, {"h", 20}, {"top", 0}, {"top_grey", 50}, {"ox", 0}, {"oy", 0}})
                Set(rec, name, Num(v));
            Set(rec, "radius", Num(r));
            Set(rec, "body", Num(body));
            Builtin("array_push", {kinds, rec});
        }
        SetGlobalValue("stone_kinds", kinds);
        SetGlobalValue("stone_reach", Num(r));
    }
    void SetGlobalValue(const char* name, const RValue& v) {
        game_test::Text k(name);
        Builtin("variable_global_set", {k, v});
    }
    // A stored chunk with an empty stone list and no generated rows.
    vnl::Local StoneChunk(double cx) {
        vnl::Local c = Chunk(cx);
        Set(c, "stones", EmptyArray());
        Set(c, "rows", Num(0));
        Store(c);
        // The chunk's number goes into chunk_index as well as the chunk into the store. The border
        // test reads the length of that list to see whether a shove had another chunk made.
        Builtin("array_push", {*Member(World(), "chunk_index"), Num(cx)});
        return c;
    }
    static double R(const RValue& v) { return RValue_AsReal(&v); }
    // The returned struct is the same one that sits in the chunk's list, so a test reads what a
    // script did to the stone straight from it. The stone starts at rest and off the moving list;
    // a shove or stones_wake puts it there.
    vnl::Local AddLoose(const RValue& chunk, double kind, double x, double y, double side = 1) {
        vnl::Local s = Struct();
        for (const auto& [k, v] : std::vector<std::pair<const char*, double>>{
                 {"cx", Number(chunk, "cx")}, {"kind", kind}, {"x", x}, {"y", y}, {"angle", 0}, {"side", side},
                 {"vx", 0}, {"vy", 0}, {"spin", 0}}) {
            Set(s, k, Num(v));
        }
        Set(s, "moving", Bool(false));
        Builtin("array_push", {*Member(chunk, "stones"), s});
        return s;
    }
    // Counts the global list, not the stones' moving flags. The two are meant to agree, so some
    // tests check both.
    int Moving() { return Length(Global("stones_moving")); }
    std::vector<vnl::Local> buffers_;
};

using Slice = std::pair<double, double>;

// Each run of columns that holds some alpha becomes one slice. Only a count of exactly seven is
// trusted; any other count falls back to seven equal slices.
TEST_F(LooseStonesTest, SlicingTakesSevenRunsOrFallsBackToEqualSlices) {
    // Seven runs, the last reaching the right edge; column 2 is faint
    // (alpha 1) and still joins its run.
    vnl::Local b = Sheet(40, 3);
    // These columns are painted in row 2 alone, so the slicer has to look through the rows of a
    // column before it calls the column clear.
    for (double x : {0, 1, 3, 6, 7, 8, 12, 20, 21, 25, 30, 38, 39}) Paint(b, 40, x, 2, {9, 9, 9, 255});
    // Painted in row 0, unlike its neighbours. If this pixel did not count, columns 0 to 1 and
    // column 3 would be separate runs, which makes eight and would trigger the fallback.
    Paint(b, 40, 2, 0, {0, 0, 0, 1});
    EXPECT_EQ(Slices(b, 40, 3),
              (std::vector<Slice>{{0, 4}, {6, 3}, {12, 1}, {20, 2}, {25, 1}, {30, 1}, {38, 2}}));
    // Six runs (w 350) and eight runs (w 351): seven equal slices.
    struct Case {
        double w;
        int runs;
        std::vector<Slice> want;
    };
    // The fallback width is floor(w / 7) and the last slice takes what is left over. For 351 that
    // is 50 a slice, with the seventh running from 300 to 351, so 51 wide and no column lost.
    for (const Case& c : {Case{350, 6, {{0, 50}, {50, 50}, {100, 50}, {150, 50}, {200, 50}, {250, 50}, {300, 50}}},
                          Case{351, 8, {{0, 50}, {50, 50}, {100, 50}, {150, 50}, {200, 50}, {250, 50}, {300, 51}}}}) {
        vnl::Local sheet = Sheet(c.w, 2);
        // Runs one column wide with nine clear columns between them. Only their number matters
        // here, since the fallback ignores where they lie.
        for (int r = 0; r < c.runs; ++r) Paint(sheet, c.w, r * 10, 1, {1, 1, 1, 200});
        EXPECT_EQ(Slices(sheet, c.w, 2), c.want) << c.w;
    }
    FreeBuffers();
}

TEST_F(LooseStonesTest, MeasuringTakesTheOpaqueBoxOrTheWholeSlice) {
    // Box columns 3..13, rows 5..18 of a slice at left 10; faint pixels
    // outside it do not widen it.
    const double w = 40, h = 24;
    vnl::Local b = Sheet(w, h);
    // Alpha 128 is the lowest value that counts as opaque, and 127 below is the highest that does
    // not. The two faint pixels sit in opposite corners of the slice, so counting either of them
    // would visibly stretch the box.
    Paint(b, w, 10 + 3, 5, {1, 1, 1, 128});
    Paint(b, w, 10 + 13, 18, {1, 1, 1, 255});
    Paint(b, w, 10 + 0, 0, {1, 1, 1, 127});
    Paint(b, w, 10 + 19, 23, {1, 1, 1, 1});
    // The box reaches from 3 to 14 and from 5 to 19 when the far edge is exclusive. Its centre is
    // (8.5, 12) and its half sizes are 5.5 and 7, rounded to 6 and 7. The origin is relative to
    // the slice, so the left of 10 does not appear in ox.
    const sl::KindMeasure m = sl::MeasureKind(Self(), Self(), b, w, h, 10, 20);
    EXPECT_EQ(m.ox, 8) << "round(8.5) to even";
    EXPECT_EQ(m.oy, 12);
    EXPECT_EQ(m.rx, 6);
    EXPECT_EQ(m.ry, 7);
    // The radius is the half diagonal of the rounded half sizes, sqrt(36 + 49), while the body is
    // their mean, (6 + 7) / 2. The radius therefore encloses the picture and the body is smaller.
    EXPECT_NEAR(m.radius, std::sqrt(85.0), 1e-5);
    EXPECT_EQ(m.body, 6.5);
    // No opaque pixel: the whole 20 x 24 slice.
    vnl::Local empty = Sheet(20, 24);
    // The same rules on the full slice give half sizes 10 and 12, a body of 11 and a radius of
    // sqrt(244), about 15.62. A blank slice thus still yields usable, non-zero sizes.
    const sl::KindMeasure z = sl::MeasureKind(Self(), Self(), empty, 20, 24, 0, 20);
    EXPECT_EQ(std::vector<double>({z.ox, z.oy, z.rx, z.ry, z.body}), std::vector<double>({10, 12, 10, 12, 11}));
    EXPECT_NEAR(z.radius, 15.62, 0.005);
    FreeBuffers();
}

TEST_F(LooseStonesTest, GreyingMixesTowardTheLuminanceAndKeepsAlpha) {
    vnl::Local b = Sheet(2, 1);
    Paint(b, 2, 0, 0, {120, 100, 80, 77});
    Paint(b, 2, 1, 0, {255, 255, 255, 255});
    // At 0.75 a quarter of each colour stays. Red keeps 30 of its 120 and gains three quarters of
    // a luminance near 104, which gives 108. Blue keeps 20 and aims a little higher, near 108,
    // which gives 101. Alpha 77 has to come out unchanged.
    sl::GreyBuffer(Self(), Self(), b, 2, 1, 0.75);
    EXPECT_EQ(std::vector<double>({Byte(b, 0), Byte(b, 1), Byte(b, 2), Byte(b, 3)}),
              std::vector<double>({108, 103, 101, 77}));
    // White aims blue at 1.04 x 255: clamped, not wrapped to a dark byte.
    EXPECT_EQ(Byte(b, 6), 255);
    // The buffer is greyed in place, so the first pixel needs its colours back before the second
    // pass. An amount of 0 must then leave them exactly as painted.
    Paint(b, 2, 0, 0, {120, 100, 80, 77});
    sl::GreyBuffer(Self(), Self(), b, 2, 1, 0);
    EXPECT_EQ(std::vector<double>({Byte(b, 0), Byte(b, 1), Byte(b, 2)}), std::vector<double>({120, 100, 80}));
    FreeBuffers();
}

TEST_F(LooseStonesTest, PlacementIsDeterministicPerLayerAndKeepsTheStartAreaAndRowZeroClear) {
    // With a chance of 1 each cell gets a stone unless a filter takes it, so the result can be
    // predicted cell by cell.
    Tune("stone_chance", 1);
    Tune("stone_spacing_px", 30);  // behaves as 48
    const double tile = WorldNumber("tile"), surfaceY = WorldNumber("surface_y"), chunkW = WorldNumber("chunk_w");
    const double layerH = WorldNumber("layer_rows") * tile;
    const double startCol = std::floor(WorldNumber("start_x") / tile);
    // Paints into a fresh chunk 0 on each call, so the lists never pile up and two calls with the
    // same layer differ only if the placement depends on something besides chunk, layer and cell.
    auto paint = [&](double layer) {
        vnl::Local c = StoneChunk(0);
        Script(sl::vnl_Script_world_paint_stones, c, layer);
        std::vector<std::array<double, 5>> out;
        const RValue* list = Member(c, "stones");
        for (int32_t i = 0; i < Length(list); ++i) {
            const RValue& s = At(list, i);
            out.push_back({Number(s, "x"), Number(s, "y"), Number(s, "kind"), Number(s, "side"), Number(s, "angle")});
        }
        return out;
    };
    const auto a = paint(0), again = paint(0), deeper = paint(1);
    EXPECT_EQ(a, again);
    EXPECT_NE(a, deeper);
    // Every cell of the grid whose point passes row 0 and the start area has
    // its stone, in cell order.
    const double nx = std::max(1.0, std::nearbyint(chunkW / 48)), ny = std::max(1.0, std::nearbyint(layerH / 48));
    std::vector<std::array<double, 5>> want;
    bool sawRow6NearStart = false;
    for (double j = 0; j < ny; ++j) {
        for (double i = 0; i < nx; ++i) {
            const double c = j * nx + i;
            // The point stays between 0.15 and 0.85 of its cell on both axes, so stones of
            // neighbouring cells keep at least 0.3 of a cell between them. x, y, kind and side
            // each use a hash salt of their own, 62 to 65, so that they do not follow one another.
            const double x = (i + 0.15 + 0.7 * Hash(0, c, 62)) * (chunkW / nx);
            const double y = surfaceY + (j + 0.15 + 0.7 * Hash(0, c, 63)) * (layerH / ny);
            const double col = std::floor(x / tile), row = std::floor((y - surfaceY) / tile);
            // Row 0 is kept clear across the whole chunk. Rows 1 to 5 are kept clear only within
            // three columns of the start, and row 6 is the first where a stone may lie there.
            if (row < 1 || (row <= 5 && std::fabs(col - startCol) <= 3)) continue;
            if (row == 6 && std::fabs(col - startCol) <= 3) sawRow6NearStart = true;
            // The kind is floor(hash * 7), capped at 6 so that a hash of 1 could not give a kind
            // past the last.
            want.push_back({x, y, std::min(6.0, std::floor(Hash(0, c, 64) * 7)), Hash(0, c, 65) >= 0.5 ? 1.0 : -1.0, 0});
        }
    }
    // The doubles are compared exactly, so the formula above must be evaluated in a way that gives
    // the same bits as the placement. Rearranging it can break this test without any stone moving
    // visibly.
    EXPECT_EQ(a, want);
    // Without a stone in row 6 near the start, the list would match even if the clear area reached
    // one row too deep, so the test insists that this edge was exercised.
    EXPECT_TRUE(sawRow6NearStart) << "the fixture should reach row 6 beside the start";
    Tune("stone_chance", 0);
    EXPECT_TRUE(paint(0).empty());
}

// A first pass without obstacles shows where the stones fall. Each case then blocks the second
// stone and paints the same chunk and layer again, which gives the same stones except for the
// blocked one.
TEST_F(LooseStonesTest, WaterCavesLakesAndStoneCellsTakeTheirCellsStone) {
    Tune("stone_chance", 1);
    const double tile = WorldNumber("tile");
    vnl::Local base = StoneChunk(3);
    Script(sl::vnl_Script_world_paint_stones, base, 1);
    const RValue* list = Member(base, "stones");
    // At least four stones, so that one can be removed and there are still neighbours before and
    // after it to compare.
    ASSERT_GE(Length(list), 4);
    const int n = Length(list);
    // The second stone is used rather than the first, so that the first can show that cells ahead
    // of the blocked one keep their stone.
    const double x = Number(At(list, 1), "x"), y = Number(At(list, 1), "y");
    struct Case {
        const char* name;
        std::function<void(const RValue&)> block;
    };
    const double surfaceY = WorldNumber("surface_y"), cols = WorldNumber("cols");
    const double col = std::floor(x / tile), row = std::floor((y - surfaceY) / tile);
    for (const Case& c : std::vector<Case>{
             {"water", [&](const RValue& ch) {
                  // Just enough rows to include the row the stone lies in, so the tile array
                  // covers it and ends there.
                  const double rows = row + 1;
                  Set(ch, "rows", Num(rows));
                  vnl::Local tiles = Builtin("array_create", {Num(rows * cols), Num(0)});
                  // col counts columns from the world's origin, while the tile array counts them
                  // from the chunk's left edge. Chunk 3 starts at column 3 * cols, hence the
                  // subtraction.
                  Builtin("array_set", {tiles, Num(row * cols + (col - 3 * cols)), Num(3)});
                  Set(ch, "tiles", tiles);
              }},
             // With no cave clearance of its own the zone reaches only the
             // stones' 24 px.
             {"cave zone + 24", [&](const RValue&) {
                  Tune("caves_clearance_px", 0);
                  // The zone's left edge is 23.5 px to the right of the stone, half a pixel inside
                  // the 24 px margin. The zone is only 1 px high, which keeps it from taking
                  // stones of other cells.
                  scr_world::SetCaveZonesForTests({{x + 24 - 0.5, y, x + 100, y + 1}});
              }},
             {"lake", [&](const RValue& ch) { AddLake(ch, Lake(x - 1, y - 1, 2, 2)); }},
             {"stone cell", [&](const RValue& ch) { AddStone(ch, {{int(std::floor(x / 48)), int(std::floor(y / 48))}}); }},
         }) {
        SCOPED_TRACE(c.name);
        vnl::Local ch = StoneChunk(3);
        c.block(ch);
        Script(sl::vnl_Script_world_paint_stones, ch, 1);
        const RValue* got = Member(ch, "stones");
        // ASSERT rather than EXPECT, because the lines below index into the list. A placement that
        // tried another spot for the blocked cell would still give n stones.
        ASSERT_EQ(Length(got), n - 1) << "that cell only, and not retried";
        // The stone of the next cell has moved up into index 1, so its x must differ from the
        // blocked one's.
        EXPECT_NE(Number(At(got, 1), "x"), x);
        EXPECT_EQ(Number(At(got, 0), "x"), Number(At(list, 0), "x"));
        // Cleared within the loop, so that the zone of one case cannot take stones in the next.
        scr_world::SetCaveZonesForTests({});
    }
}

TEST_F(LooseStonesTest, DrawingCullsAtTheReachAndTintsAndGreysIndependently) {
    FakeKinds(10, 5);
    vnl::Local c = StoneChunk(0);
    const double deepY = R(Script(scr_world::vnl_Script_world_deep_y));
    const double denseY = R(Script(scr_world::vnl_Script_world_dense_y));
    // View (0, 0, 1000, H): pad = reach + 2 = 12.
    const double H = std::max(deepY, denseY) + 100;
    AddLoose(c, 0, -12, 100);        // drawn, on the grown edge
    AddLoose(c, 1, -12.5, 100);      // culled
    AddLoose(c, 2, 500, H + 12);     // drawn
    AddLoose(c, 3, 500, H + 12.5);   // culled
    // Valid kinds are 0 to 6. A stone with a kind outside that range has to be passed over without
    // stopping the ones after it.
    AddLoose(c, 7, 500, 100);          // a damaged kind: skipped
    // A stone's bottom is its y plus the radius of 10, so denseY - 10 touches the line exactly and
    // denseY - 9 is 1 px past it. The fractional x checks that positions are floored: 500.7 is
    // drawn at 500.
    AddLoose(c, 4, 500.7, denseY - 10);  // bottom exactly at the dense line: not grey
    AddLoose(c, 5, 500, denseY - 9);     // grey
    AddLoose(c, 6, 500, deepY - 10);     // bottom at the deep line: untinted
    AddLoose(c, 6, 500, deepY - 9);      // tinted
    std::vector<std::vector<double>> calls;
    {
        // Takes the place of the built-in and keeps the arguments of each call, as the sprite
        // numbers are made up. The block ends its life right after the drawing script.
        game_test::BuiltinScript script({"draw_sprite_general"}, [&](const std::string&, int32_t argc, RValue* args,
                                                                 RValue&) {
            std::vector<double> v;
            for (int32_t i = 0; i < argc; ++i) v.push_back(RValue_AsReal(&args[i]));
            calls.push_back(v);
            return true;
        });
        Script(sl::vnl_Script_world_draw_stones, c, 0, 0, 1000, H);
    }
    const double tint = Number(*Global("visual"), "deep_stone_colour");
    const double white = 16777215;
    // Nine stones less two culled and one with a damaged kind. The calls come in the order of the
    // chunk's list, which the indices below rely on.
    ASSERT_EQ(calls.size(), 6u);
    // draw_sprite_general(sprite, 0, left, top, w, h, x, y, 1, 1, angle, c1, c2, c3, c4, alpha).
    EXPECT_EQ(calls[0][0], 1000);
    EXPECT_EQ(calls[0][2], 0);
    EXPECT_EQ(calls[0][3], 0);
    EXPECT_EQ(calls[0][6], -12);
    EXPECT_EQ(calls[1][0], 1002);
    EXPECT_EQ(calls[1][2], 60) << "kind 2's part";
    EXPECT_EQ(calls[1][3], 50) << "deep down: grey";
    EXPECT_EQ(calls[1][11], tint) << "and tinted";
    EXPECT_EQ(calls[1][14], tint) << "every corner";
    EXPECT_EQ(calls[2][0], 1004);
    EXPECT_EQ(calls[2][3], 0) << "not grey at the dense line";
    EXPECT_EQ(calls[2][6], 500) << "whole pixels";
    EXPECT_EQ(calls[3][3], 50);
    // The last check needs a stone that is past the dense line but not past the deep one. That is
    // possible only when the dense line lies higher, so the order is checked here too.
    const bool denseAboveDeep = denseY < deepY;
    EXPECT_TRUE(denseAboveDeep);
    EXPECT_EQ(calls[4][11], white) << "untinted at the deep line";
    EXPECT_EQ(calls[5][11], tint);
    EXPECT_EQ(calls[4][3], 50) << "grey and untinted at once";
}

// --- motion --------------------------------------------------------------------------------

TEST_F(LooseStonesTest, AShoveDeflectsToTheSideTheStoneLiesOnWithADeadBand) {
    FakeKinds(10, 5);
    // With no wobble the push has exactly the direction worked out below.
    Tune("stone_shove_wobble", 0);
    vnl::Local c = StoneChunk(0);
    // Shove at (500, 600) to the right (dir 0): the normal is (0, 1), so a
    // stone's lateral distance is its dy and the push's y has the side's sign.
    struct Case {
        double dy, side, wantSign;
    };
    // At 0.9 px to either side the stone counts as dead centre and its own side value decides. At
    // 1.5 px where it lies decides, even against its side value.
    for (const Case& k : {Case{0, 1, 1}, Case{0, -1, -1}, Case{0.9, -1, -1}, Case{-0.9, 1, 1}, Case{-1.5, 1, -1},
                          Case{1.5, -1, 1}}) {
        Set(c, "stones", EmptyArray());
        // The stone of the case before is still on the moving list, so the list is emptied along
        // with the chunk's.
        SetGlobalValue("stones_moving", EmptyArray());
        vnl::Local s = AddLoose(c, 0, 500, 600 + k.dy, k.side);
        Script(sl::vnl_Script_stones_shove, 500, 600, 0, 1.4);
        const double vy = Number(s, "vy");
        EXPECT_EQ(vy > 0 ? 1 : -1, k.wantSign) << k.dy << " side " << k.side;
        EXPECT_GT(Number(s, "vx"), 0) << "the lead pushes forward";
    }
    // At the point: full power, the unit push (0.35, ±1) normalised.
    Set(c, "stones", EmptyArray());
    SetGlobalValue("stones_moving", EmptyArray());
    vnl::Local s = AddLoose(c, 0, 500, 600, 1);
    Script(sl::vnl_Script_stones_shove, 500, 600, 0, 1.4);
    // The push (0.35, 1) has length 1.0595, so at full power the speed is about (0.462, 1.321).
    // Its length must be the given power of 1.4, not 1.4 times the unnormalised push.
    EXPECT_NEAR(std::hypot(Number(s, "vx"), Number(s, "vy")), 1.4, 1e-6);
    // d = hit: woken with nothing, at rest after one step; waking twice lists once.
    Set(c, "stones", EmptyArray());
    SetGlobalValue("stones_moving", EmptyArray());
    // 16 px is the very edge of the shove's reach, where the power has fallen to nothing. The
    // stone is still woken, and the step then finds it slow enough to rest.
    vnl::Local edge = AddLoose(c, 0, 500 + 16, 600);
    Script(sl::vnl_Script_stones_shove, 500, 600, 0, 1.4);
    EXPECT_EQ(Number(edge, "vx"), 0);
    EXPECT_EQ(Moving(), 1);
    Script(sl::vnl_Script_stones_wake, edge);
    EXPECT_EQ(Moving(), 1);
    Script(sl::vnl_Script_stones_step);
    EXPECT_EQ(Moving(), 0);
    EXPECT_FALSE(RValue_AsBool(Member(edge, "moving")));
}

TEST_F(LooseStonesTest, TheStepDragsFirstThenRestsMovesAndClampsOneAxis) {
    FakeKinds(10, 5);
    vnl::Local c = StoneChunk(0);
    const double chunkW = WorldNumber("chunk_w"), top = WorldNumber("surface_y") + WorldNumber("tile") * 0.5;
    struct Case {
        const char* name;
        double x, y, vx, vy, spin;
        bool moving;
        double wantX, wantY, wantVx, wantVy;
    };
    // The part of speed and spin that is left after one step. A stone moves by its speed after the
    // drag, so the expected positions carry this factor too.
    const double d = 0.86;
    for (const Case& k : {
             // 0.045 drags to 0.0387: at rest, though it was above 0.04 before.
             Case{"drag before rest", 500, 700, 0.045, 0, 0, false, 500, 700, 0, 0},
             // Slow but spinning 0.12 after drag: keeps moving.
             Case{"spin keeps it", 500, 700, 0.01, 0, 0.12 / d + 1e-9, true, 500 + 0.01 * d, 700, 0.01 * d, 0},
             Case{"left edge", 4.5, 700, -2, 1, 0, true, 4, 700 + d, 0, d},
             Case{"right edge", chunkW - 4.5, 700, 2, 1, 0, true, chunkW - 4, 700 + d, 0, d},
             Case{"surface", 500, top + 0.5, 1, -2, 0, true, 500 + d, top, d, 0},
         }) {
        SCOPED_TRACE(k.name);
        Set(c, "stones", EmptyArray());
        SetGlobalValue("stones_moving", EmptyArray());
        vnl::Local s = AddLoose(c, 0, k.x, k.y);
        Set(s, "vx", Num(k.vx));
        Set(s, "vy", Num(k.vy));
        Set(s, "spin", Num(k.spin));
        // Waking puts the stone on the moving list that the step works through.
        Script(sl::vnl_Script_stones_wake, s);
        Script(sl::vnl_Script_stones_step);
        EXPECT_EQ(Moving(), k.moving ? 1 : 0);
        EXPECT_NEAR(Number(s, "x"), k.wantX, 1e-9);
        EXPECT_NEAR(Number(s, "y"), k.wantY, 1e-9);
        EXPECT_NEAR(Number(s, "vx"), k.wantVx, 1e-9);
        EXPECT_NEAR(Number(s, "vy"), k.wantVy, 1e-9);
    }
}

TEST_F(LooseStonesTest, SeparationPushesOnlyOverlappingStonesOfTheSameChunk) {
    FakeKinds(10, 5);
    vnl::Local a = StoneChunk(0);
    vnl::Local b = StoneChunk(1);
    const double chunkW = WorldNumber("chunk_w");
    SetGlobalValue("stones_moving", EmptyArray());
    vnl::Local mover = AddLoose(a, 0, chunkW - 6, 700);  // turning in place
    vnl::Local same = AddLoose(a, 0, chunkW - 6, 706);       // overlapping, same chunk
    vnl::Local twin = AddLoose(a, 0, chunkW - 6, 700);       // on the very spot: not separated
    vnl::Local across = AddLoose(b, 0, chunkW + 1, 700);     // overlapping, next chunk
    Set(mover, "spin", Num(1));
    Script(sl::vnl_Script_stones_wake, mover);
    Script(sl::vnl_Script_stones_step);
    EXPECT_GT(Number(same, "vy"), 0) << "pushed away along the line between them";
    EXPECT_TRUE(RValue_AsBool(Member(same, "moving")));
    EXPECT_EQ(Number(twin, "vx"), 0);
    EXPECT_EQ(Number(across, "vx"), 0) << "neighbouring chunks never push";
    EXPECT_FALSE(RValue_AsBool(Member(across, "moving")));
    // Woken during the pass: moves from the next frame.
    EXPECT_EQ(Number(same, "y"), 706);
    const double vy = Number(same, "vy");
    Script(sl::vnl_Script_stones_step);
    EXPECT_NEAR(Number(same, "y"), 706 + vy * 0.86, 1e-9);
}

// A stone the cave or ocean clearing dropped from its chunk while moving is
// put to rest and pushes nobody.
TEST_F(LooseStonesTest, AMovingStoneDroppedFromItsChunkStopsAndPushesNoOne) {
    FakeKinds(10, 5);
    vnl::Local c = StoneChunk(0);
    SetGlobalValue("stones_moving", EmptyArray());
    vnl::Local gone = AddLoose(c, 0, 500, 700);
    vnl::Local neighbour = AddLoose(c, 0, 500, 704);
    Set(gone, "vx", Num(2));
    Script(sl::vnl_Script_stones_wake, gone);
    Builtin("array_delete", {*Member(c, "stones"), Num(0), Num(1)});
    Script(sl::vnl_Script_stones_step);
    EXPECT_EQ(Moving(), 0);
    EXPECT_FALSE(RValue_AsBool(Member(gone, "moving")));
    EXPECT_EQ(Number(gone, "x"), 500);
    EXPECT_EQ(Number(neighbour, "vy"), 0);
}

TEST_F(LooseStonesTest, NothingMovesBeforeTheKindsExistAndABorderShoveReachesTheNeighbour) {
    vnl::Local c = StoneChunk(0);
    SetGlobalValue("stones_moving", EmptyArray());
    vnl::Local s = AddLoose(c, 0, 500, 700);
    Script(sl::vnl_Script_stones_shove, 500, 700, 0, 1.4);
    EXPECT_EQ(Moving(), 0) << "not ready";
    FakeKinds(10, 5);
    const double chunkW = WorldNumber("chunk_w");
    vnl::Local c1 = StoneChunk(1);
    vnl::Local near = AddLoose(c1, 0, 2 * chunkW - 5, 700);
    const double before = Length(Member(World(), "chunk_index"));
    Script(sl::vnl_Script_stones_shove, 2 * chunkW - 3, 700, 0, 1.4);
    EXPECT_EQ(Length(Member(World(), "chunk_index")), before + 1) << "chunk 2 generated";
    EXPECT_TRUE(RValue_AsBool(Member(near, "moving")));
}

// The kinds from the real stone sheet, on the GPU.
class LooseStonesGpuTest : public LooseStonesTest {
protected:
    game_test::HarnessOptions Options() const override { return {.graphics = true}; }
    // The pixels (0xAABBGGRR) of a sprite's frame 0 drawn at (x, y) onto a
    // clear w x h surface, its texels as they are.
    std::vector<uint32_t> SpritePixels(const RValue& sprite, double x, double y, int w, int h) {
        vnl::Local surf = Builtin("surface_create", {Num(w), Num(h)});
        Builtin("surface_set_target", {surf});
        Builtin("draw_clear_alpha", {Num(0), Num(0)});
        Builtin("gpu_set_blendmode_ext", {Num(2), Num(6)});
        Builtin("draw_sprite", {sprite, Num(0), Num(x), Num(y)});
        Builtin("gpu_set_blendmode", {Num(0)});
        Builtin("surface_reset_target", {});
        vnl::Local b = Builtin("buffer_create", {Num(w * h * 4), Num(0), Num(1)});
        Builtin("buffer_get_surface", {b, surf, Num(0)});
        std::vector<uint32_t> out(size_t(w) * size_t(h), 0);
        for (size_t i = 0; i < out.size(); ++i)
            for (int c = 0; c < 4; ++c) out[i] |= uint32_t(Byte(b, double(i * 4 + size_t(c)))) << (8 * c);
        Builtin("buffer_delete", {b});
        Builtin("surface_free", {surf});
        return out;
    }
    static bool SameSprite(const RValue& a, const RValue& b) {
        return RValue_Kind(&a) == RValue_Kind(&b) && a.v64 == b.v64;
    }
};

TEST_F(LooseStonesGpuTest, KindsShareOneSpriteOfTheSheetOverItsGreyedCopy) {
    std::vector<std::vector<double>> made;
    {
        game_test::BuiltinRecorder r({"sprite_create_from_surface"});
        Script(sl::vnl_Script_stones_init);
        for (const auto& c : r.Calls()) made.push_back(c.numbers);
        EXPECT_TRUE(vnl::Truth(Script(sl::vnl_Script_stones_ready)));
        r.Clear();
        Script(sl::vnl_Script_stones_init);
        EXPECT_TRUE(r.Calls().empty()) << "a second call creates nothing";
    }
    ASSERT_EQ(made.size(), 1u) << "one sprite for every stone";
    const RValue* kinds = Global("stone_kinds");
    ASSERT_EQ(Length(kinds), 7);
    const RValue sprite = *Member(At(kinds, 0), "sprite");
    vnl::Local sheet;
    RValue_FromAssetRef(&sheet, (1 << 24) | 107);
    const int w = int(R(Builtin("sprite_get_width", {sheet}))), h = int(R(Builtin("sprite_get_height", {sheet})));
    EXPECT_EQ(R(Builtin("sprite_get_width", {sprite})), w);
    ASSERT_EQ(R(Builtin("sprite_get_height", {sprite})), 2 * h + 1);
    // The sheet splits into its seven pictures, not the equal-slice fallback
    // (whose first slice would start at column 0).
    EXPECT_GT(Number(At(kinds, 0), "left"), 0);
    double reach = 0, lastLeft = -1;
    for (int k = 0; k < 7; ++k) {
        const RValue& kind = At(kinds, k);
        EXPECT_TRUE(SameSprite(*Member(kind, "sprite"), sprite)) << k;
        EXPECT_GT(Number(kind, "left"), lastLeft) << "left to right";
        lastLeft = Number(kind, "left");
        EXPECT_EQ(Number(kind, "top"), 0);
        EXPECT_EQ(Number(kind, "top_grey"), h + 1);
        EXPECT_EQ(Number(kind, "h"), h);
        EXPECT_LE(Number(kind, "ox"), Number(kind, "w"));
        reach = std::max(reach, Number(kind, "radius"));
    }
    EXPECT_EQ(R(*Global("stone_reach")), reach);
    // Rows 0..h-1 are the sheet as drawn, row h is clear, the rest is the
    // sheet greyed by the game's amount.
    const std::vector<uint32_t> atlas = SpritePixels(sprite, 0, 0, w, 2 * h + 1);
    const std::vector<uint32_t> drawn = SpritePixels(sheet, R(Builtin("sprite_get_xoffset", {sheet})),
                                                     R(Builtin("sprite_get_yoffset", {sheet})), w, h);
    vnl::Local grey = Sheet(w, h);
    for (int i = 0; i < w * h; ++i)
        for (int c = 0; c < 4; ++c)
            Builtin("buffer_poke", {grey, Num(i * 4 + c), Num(1), Num(double((drawn[size_t(i)] >> (8 * c)) & 255))});
    sl::GreyBuffer(Self(), Self(), grey, w, h, Number(*Global("visual"), "stone_grey_amount"));
    int sheetDiffers = 0, clearRow = 0, greyDiffers = 0, opaque = 0;
    for (int i = 0; i < w * h; ++i) {
        sheetDiffers += atlas[size_t(i)] != drawn[size_t(i)];
        opaque += (drawn[size_t(i)] >> 24) >= 128;
        uint32_t g = 0;
        for (int c = 0; c < 4; ++c) g |= uint32_t(Byte(grey, i * 4 + c)) << (8 * c);
        greyDiffers += atlas[size_t((h + 1) * w + i)] != g;
    }
    for (int i = 0; i < w; ++i) clearRow += atlas[size_t(h * w + i)] != 0;
    EXPECT_GT(opaque, 100);
    EXPECT_EQ(sheetDiffers, 0);
    EXPECT_EQ(clearRow, 0);
    EXPECT_EQ(greyDiffers, 0);
    FreeBuffers();
}

// Stones drawn as parts of the shared sprite look as they did drawn from a
// sprite of their own with the kind's origin (cut from the same texels), at
// rest and turned, overlapping or apart, byte for byte; and they take one
// batch where sprites of their own took one a change of kind.
TEST_F(LooseStonesGpuTest, StonesDrawnAsPartsLookAsStonesOfTheirOwnSprites) {
    Script(sl::vnl_Script_stones_init);
    const RValue* kinds = Global("stone_kinds");
    const RValue sprite = *Member(At(kinds, 0), "sprite");
    const int W = int(R(Builtin("sprite_get_width", {sprite}))), H = int(R(Builtin("sprite_get_height", {sprite})));
    // The parts cut into sprites of their own, as the kinds used to be made.
    vnl::Local cut = Builtin("surface_create", {Num(W), Num(H)});
    Builtin("surface_set_target", {cut});
    Builtin("draw_clear_alpha", {Num(0), Num(0)});
    Builtin("gpu_set_blendmode_ext", {Num(2), Num(6)});
    Builtin("draw_sprite", {sprite, Num(0), Num(0), Num(0)});
    Builtin("gpu_set_blendmode", {Num(0)});
    Builtin("surface_reset_target", {});
    std::vector<vnl::Local> own;
    for (int k = 0; k < 7; ++k) {
        const RValue& kind = At(kinds, k);
        own.push_back(Builtin("sprite_create_from_surface",
                              {cut, Num(Number(kind, "left")), Num(0), Num(Number(kind, "w")), Num(Number(kind, "h")),
                               Bool(false), Bool(false), Num(Number(kind, "ox")), Num(Number(kind, "oy"))}));
    }
    Builtin("surface_free", {cut});
    vnl::Local c = StoneChunk(0);
    struct Placed {
        double kind, x, y, angle;
    };
    const std::vector<Placed> placed = {
        {0, 40, 40, 0},     {1, 120.6, 40.2, 30}, {0, 200, 40, 77},    {1, 280, 40, 145}, {0, 360, 40, 200},
        {2, 300, 200, 10},  {3, 306, 203, 50},   {2, 311, 207, 95},   {4, 500, 200, 0},  {5, 580, 300, 311},
        {6, 420, 120, 0.02}, {6, 460, 130, -0.3}, {5, 40, 300, 359.9}, {4, 100, 320, 12.5},
    };
    for (const Placed& p : placed) Set(AddLoose(c, p.kind, p.x, p.y), "angle", Num(p.angle));
    vnl::Local surf = Builtin("surface_create", {Num(640), Num(360)});
    vnl::Local buf = Builtin("buffer_create", {Num(640 * 360 * 4), Num(0), Num(1)});
    std::string pictures[2];
    int drawn = 0;
    for (int asParts = 0; asParts < 2; ++asParts) {
        Builtin("surface_set_target", {surf});
        Builtin("draw_clear_alpha", {Num(0), Num(0)});
        if (asParts) {
            game_test::BuiltinRecorder r({"draw_sprite_general"});
            Script(sl::vnl_Script_world_draw_stones, c, 0, 0, 640, 360);
            drawn = int(r.Calls().size());
        } else {
            for (const Placed& p : placed)
                Builtin("draw_sprite_ext", {own[size_t(p.kind)], Num(0), Num(std::floor(p.x)), Num(std::floor(p.y)),
                                            Num(1), Num(1), Num(p.angle), Num(16777215), Num(1)});
        }
        Builtin("surface_reset_target", {});
        Builtin("buffer_get_surface", {buf, surf, Num(0)});
        vnl::Local md5 = Builtin("buffer_md5", {buf, Num(0), Num(640 * 360 * 4)});
        pictures[asParts] = RValue_StringText(&md5);
    }
    Builtin("buffer_delete", {buf});
    Builtin("surface_free", {surf});
    for (const vnl::Local& s : own) Builtin("sprite_delete", {s});
    EXPECT_EQ(drawn, int(placed.size()));
    EXPECT_EQ(pictures[0], pictures[1]);
}

TEST_F(LooseStonesGpuTest, ASheetNarrowerThanSevenPixelsRaisesOneClearError) {
    vnl::Local s = Builtin("surface_create", {Num(5), Num(4)});
    vnl::Local spr = Builtin("sprite_create_from_surface", {s, Num(0), Num(0), Num(5), Num(4), Bool(false),
                                                            Bool(false), Num(0), Num(0)});
    Builtin("surface_free", {s});
    sl::SetLooseSheetForTests(int(RValue_AsReal(&spr)));
    std::string message;
    try {
        Script(sl::vnl_Script_stones_init);
    } catch (const QXVNLException& e) {
        message = RValue_Kind(&e.value) == VALUE_STRING ? RValue_StringText(&e.value) : "raised";
    }
    EXPECT_NE(message.find("5 x 4"), std::string::npos) << message;
    EXPECT_FALSE(vnl::Truth(Script(sl::vnl_Script_stones_ready)));
}

}  // namespace
