// Stone deposits: blob shapes, the fit test, the deposit painter over seeds,
// chunks and layers, the redress after a cut, and the generated world's food
// and lakes kept off the stone.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <queue>
#include <set>
#include <string>
#include <vector>

#include "game/scr_world/scr_world_chunks.h"
#include "tests/game/Stones/StoneGenFixture.h"

namespace stone_gen_test {
namespace {

// Runs the stone scripts on chunks built by hand or generated, and checks the cells they leave in
// the chunk's stone_cells list and stone_map. Where the outcome depends on chance, the tests
// repeat the script's own Hash draws, with the same arguments and thresholds, and compare the
// results or look for a draw that explains them. The world struct, the tuned worldgen values and
// the cave zones are shared state, so a test sets them before the script call that reads them and
// sets them anew between cases. The redress tests build on the same helpers but first cut cells
// out of both list and map, because the script expects the two to agree.
class StoneDepositsTest : public StoneGenTest {
protected:
    vnl::Local Blob(double cc, double cr, double rx, double ry, double lobes) {
        return Script(scr_stones::vnl_Script_stone_blob_cells, cc, cr, rx, ry, lobes);
    }
    // Builds by hand the two views of a blob that stone_blob_cells returns, "list" and "keys",
    // from the same cells. This lets a test place single cells and mixtures that the blob shapes
    // would not produce.
    bool Fits(const RValue& chunk, const std::vector<Cell>& cells) {
        vnl::Local blob = Struct();
        vnl::Local list = EmptyArray();
        for (const Cell& c : cells) {
            vnl::Local p = Struct();
            Set(p, "col", Num(c.first));
            Set(p, "row", Num(c.second));
            Builtin("array_push", {list, p});
        }
        Set(blob, "list", list);
        Set(blob, "keys", KeySet(cells));
        return vnl::Truth(Script(scr_stones::vnl_Script_stone_blob_fits, chunk, blob));
    }
    // Layer edges and the deep line are y positions in world pixels; the tests divide them by 48
    // to get cell rows.
    double LayerTop(double k) { return vnl::Real(Script(scr_world::vnl_Script_world_layer_top, k)); }
    double LayerBottom(double k) { return vnl::Real(Script(scr_world::vnl_Script_world_layer_bottom, k)); }
    double DeepY() { return vnl::Real(Script(scr_world::vnl_Script_world_deep_y)); }
    // The first layer whose last full cell row reaches the deep row while its
    // top lies above the deep line.
    int DeepReachingLayer() {
        const double deepRow = std::floor(DeepY() / 48);
        for (int k = 0; k < 200; ++k) {
            // The last full row is the one before the row the bottom edge falls in: a bottom at
            // 1000 gives floor(20.83) - 1 = 19, whose cell ends at 960. The search stops at the
            // first layer that passes, and answers -1 if that layer starts at or below the deep
            // line, because then it would not straddle it.
            if (std::floor(LayerBottom(k) / 48) - 1 >= deepRow) return LayerTop(k) < DeepY() ? k : -1;
        }
        return -1;
    }
};

// --- blob shapes ---------------------------------------------------------------------

TEST_F(StoneDepositsTest, BlobsStayInTheirBoxAndRepeat) {
    // Over many hashed arguments no cell leaves cc +- rx, cr +- ry, and equal
    // arguments give equal lists.
    int nonEmpty = 0;
    // The loop index and a number per argument select the draws, so the arguments vary widely yet
    // are the same in every run. A draw of 0.5 gives cc = 200 - 200 = 0 and rx = 1 + int(4.5) = 5.
    for (int i = 0; i < 300; ++i) {
        const int cc = int(Hash(i, 1, 900) * 400) - 200, cr = int(Hash(i, 2, 900) * 300);
        const int rx = 1 + int(Hash(i, 3, 900) * 9), ry = 1 + int(Hash(i, 4, 900) * 9);
        const int lobes = 1 + int(Hash(i, 5, 900) * 5);
        vnl::Local a = Blob(cc, cr, rx, ry, lobes);
        const std::vector<Cell> cells = ListCells(Member(a, "list"));
        for (const Cell& c : cells) {
            ASSERT_LE(std::abs(c.first - cc), rx) << cc << "," << cr << " r " << rx << "x" << ry;
            ASSERT_LE(std::abs(c.second - cr), ry) << cc << "," << cr << " r " << rx << "x" << ry;
        }
        // Both views must name the same cells. They are compared as sets, so the order of the list
        // plays no part here.
        EXPECT_EQ(SetCells(*Member(a, "keys")), std::set<Cell>(cells.begin(), cells.end()));
        // An empty blob is a valid answer, since the finishing can remove every cell. The count
        // makes sure that the box checks above had cells to look at in most rounds.
        nonEmpty += cells.empty() ? 0 : 1;
        // Here the lists are compared as vectors, so a repeated call must also give the same
        // order.
        if (i % 10 == 0) { EXPECT_EQ(ListCells(Member(Blob(cc, cr, rx, ry, lobes), "list")), cells); }
    }
    EXPECT_GT(nonEmpty, 200);
}

// A blob is its lobes' cells, nibbled and grown, finished as
// stone_blob_finish finishes their key set: the cells go to the finish as
// they are, not read back out of the set, and the answer is the same.
TEST_F(StoneDepositsTest, BlobsAreTheirKeySetFinished) {
    // Read from the live worldgen values, so the recomputation below uses the same chances as the
    // script after a change of tuning.
    const double nibble = Wld("stone_deposit_nibble_chance"), grow = Wld("stone_deposit_grow_chance");
    int compared = 0;
    for (int i = 0; i < 120; ++i) {
        // Whole numbers kept as doubles, because they go into Hash and the script as they are. The
        // rows start at -100 so that negative rows are covered too.
        const double cc = std::floor(Hash(i, 1, 902) * 4000) - 2000, cr = std::floor(Hash(i, 2, 902) * 3000) - 100;
        const double rx = 1 + std::floor(Hash(i, 3, 902) * 9), ry = 1 + std::floor(Hash(i, 4, 902) * 9);
        const double lobes = 1 + std::floor(Hash(i, 5, 902) * 5);
        std::set<Cell> cells;
        for (double k = 0; k < lobes; ++k) {
            // Gives each lobe a hash argument of its own. At most 5 lobes fit in the stride of 8,
            // so neighbouring centre rows do not share draws: row 5 uses 40 to 44, row 6 starts at
            // 48.
            const double s = 8 * cr + k;
            // A lobe takes 0.3 to 0.85 of the blob's radius, and at least 1. With rx = 9 and a
            // draw of 0.5 that is 9 * 0.575 = 5.175, rounded to 5. The rounding is nearbyint's,
            // which by default takes a half to the even number, so 2.5 becomes 2.
            const double lrx = std::max(1.0, std::nearbyint(rx * (0.3 + 0.55 * Hash(cc, s, 56))));
            const double lry = std::max(1.0, std::nearbyint(ry * (0.3 + 0.55 * Hash(cc, s, 57))));
            // The shift is limited to the room the lobe leaves, which keeps it inside the blob's
            // box. With rx = 9, lrx = 5 and a draw of 0.75 it is 0.5 * 4 = 2, so the lobe covers
            // cc - 3 to cc + 7.
            const double ox = std::nearbyint((2 * Hash(cc, s, 58) - 1) * (rx - lrx));
            const double oy = std::nearbyint((2 * Hash(cc, s, 59) - 1) * (ry - lry));
            for (double dy = -lry; dy <= lry; ++dy)
                for (double dx = -lrx; dx <= lrx; ++dx) {
                    // The added half cell rounds the ellipse outwards. For radius 1 a corner gives
                    // 2 * (1 / 1.5)^2 = 0.89, still within 1, so the smallest lobe is a full 3 x 3
                    // block and not a plus.
                    const double a = dx / (lrx + 0.5), b = dy / (lry + 0.5);
                    if (a * a + b * b <= 1) cells.insert({int(cc + ox + dx), int(cr + oy + dy)});
                }
        }
        // One cell wider than the box on each side. The same bounds are handed to the finish
        // below, so its window takes in the empty rim around the blob.
        const int c0 = int(cc - rx - 1), c1 = int(cc + rx + 1), r0 = int(cr - ry - 1), r1 = int(cr + ry + 1);
        std::vector<Cell> removals, additions;
        for (int row = r0; row <= r1; ++row)
            for (int col = c0; col <= c1; ++col) {
                // Counts the four edge neighbours in the lobes' cells as they were before any
                // change. Removals and additions are only collected in this pass; applying them at
                // once would make the result depend on the scan order.
                const int n = int(cells.count({col, row - 1}) + cells.count({col, row + 1}) + cells.count({col - 1, row}) +
                                  cells.count({col + 1, row}));
                if (cells.count({col, row})) {
                    // A cell with all four neighbours is never nibbled, so holes do not open in
                    // the middle of a blob at this step.
                    if (n < 4 && Hash(col, row, 62) < nibble) removals.push_back({col, row});
                } else if (std::fabs(col - cc) <= rx && std::fabs(row - cr) <= ry && n > 0 && Hash(col, row, 63) < grow) {
                    additions.push_back({col, row});
                }
            }
        for (const Cell& c : removals) cells.erase(c);
        for (const Cell& c : additions) cells.insert(c);
        vnl::Local finished = Script(scr_stones::vnl_Script_stone_blob_finish,
                                     KeySet(std::vector<Cell>(cells.begin(), cells.end())), c0, c1, r0, r1);
        vnl::Local blob = Blob(cc, cr, rx, ry, lobes);
        const std::vector<Cell> want = ListCells(Member(finished, "list"));
        // Compared in order, since the painter's list is built from this one and a different order
        // would be a different answer for equal arguments.
        ASSERT_EQ(ListCells(Member(blob, "list")), want) << cc << "," << cr << " r " << rx << "x" << ry;
        EXPECT_EQ(SetCells(*Member(blob, "keys")), SetCells(*Member(finished, "keys")));
        compared += want.empty() ? 0 : 1;
    }
    EXPECT_GT(compared, 80);
}

TEST_F(StoneDepositsTest, SmallestBlobsAndThePlusShape) {
    // rx = ry = 1 stays inside its 3 x 3 box whatever the draws.
    for (int i = 0; i < 200; ++i) {
        // Draws numbered 901 keep these centres apart from those of the other tests. The lobe
        // count runs through 1 to 5 with i.
        const int cc = int(Hash(i, 7, 901) * 1000) - 500, cr = int(Hash(i, 8, 901) * 1000);
        for (const Cell& c : ListCells(Member(Blob(cc, cr, 1, 1, 1 + i % 5), "list"))) {
            ASSERT_LE(std::abs(c.first - cc), 1);
            ASSERT_LE(std::abs(c.second - cr), 1);
        }
    }
    // Without roughening one lobe of radius 1 is the full 3 x 3 block.
    Tune("stone_deposit_nibble_chance", 0);
    // With both chances at 0 no draw falls below them, so the lobe's cells reach the finish
    // unchanged.
    Tune("stone_deposit_grow_chance", 0);
    std::vector<Cell> block = ListCells(Member(Blob(10, 20, 1, 1, 1), "list"));
    // Only the shape matters here, so both lists are sorted before they are compared.
    std::sort(block.begin(), block.end());
    std::vector<Cell> want = Rect(9, 19, 3, 3);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(block, want);
    // A centre whose four corners are nibbled and whose four edge cells are
    // not leaves a plus, which the finishing removes: the blob is empty.
    Tune("stone_deposit_nibble_chance", 0.3);
    // Growing is still switched off, so a nibbled corner is not filled again. If the draws are
    // evenly spread, a centre fits with a chance of 0.3^4 * 0.7^4, about 0.002, so the 160000
    // centres searched hold some 300 and three are soon found.
    int found = 0;
    for (int cr = 0; cr < 400 && found < 3; ++cr) {
        for (int cc = -200; cc < 200 && found < 3; ++cc) {
            bool plus = true;
            for (int dy = -1; dy <= 1 && plus; ++dy)
                for (int dx = -1; dx <= 1 && plus; ++dx) {
                    // The centre has all four neighbours and is therefore never nibbled, whatever
                    // its draw.
                    if (dx == 0 && dy == 0) continue;
                    const bool corner = dx != 0 && dy != 0;
                    // Keeps the candidate only while the corners draw below the nibble chance and
                    // the edge cells do not; the first mismatch ends both loops.
                    plus = (Hash(cc + dx, cr + dy, 62) < 0.3) == corner;
                }
            if (!plus) continue;
            ++found;
            // Two lobes change nothing here: with rx = ry = 1 each has radius 1 and no room to
            // shift, so both cover the same 3 x 3 block.
            EXPECT_EQ(Length(Member(Blob(cc, cr, 1, 1, 2), "list")), 0) << cc << "," << cr;
        }
    }
    EXPECT_EQ(found, 3);
}

// --- the fit test --------------------------------------------------------------------

TEST_F(StoneDepositsTest, FitTestTable) {
    // The start-tree zone on the grid: x -96 .. 96, bottom at surface_y + 6 tiles.
    Tune("start_tree_clear_px", 96);
    const double bottom = WorldNumber("surface_y") + 6 * WorldNumber("tile");
    ASSERT_EQ(std::fmod(bottom, 48), 0) << "the zone's bottom edge lies on the grid";
    const int zb = int(bottom / 48);
    vnl::Local chunk = Chunk(0);
    // A lake body at x 480 .. 580, y 960 .. 1008: grown by 48 it reaches 432 .. 628, 912 .. 1056.
    AddLake(chunk, Lake(480, 960, 100, 48));
    // The one stone cell that the gap cases below are measured from.
    AddStone(chunk, {{16, 40}});
    // Stone of the neighbouring chunk 1 (from column 22) right beside chunk 0's cells.
    vnl::Local next = Chunk(1, {{22, 30}});
    // Both chunks are in the world, so the last case shows that stone in a neighbouring chunk does
    // not refuse a cell: 21:30 fits although 22:30 is stone.
    Store(chunk);
    Store(next);
    // The cases come in pairs on either side of an edge, and touching counts as fitting. Column -3
    // covers x -144 to -96 and only meets the start zone, while column -2 starts at -96 and lies
    // in it. Likewise column 8 ends at 432, where the grown lake begins, and column 9 is inside.
    // For the gap the distance is counted in whole cells, diagonals included.
    const struct {
        const char* what;
        std::vector<Cell> cells;
        double gap;
        bool fits;
    } cases[] = {
        {"an empty list", {}, 1, true},
        {"right edge on the zone's left edge", {{-3, zb - 1}}, 1, true},
        {"just inside the zone's left edge", {{-2, zb - 1}}, 1, false},
        {"left edge on the zone's right edge", {{2, zb - 1}}, 1, true},
        {"just inside the zone's right edge", {{1, zb - 1}}, 1, false},
        {"top on the zone's bottom edge", {{0, zb}}, 1, true},
        {"just above the zone's bottom edge", {{0, zb - 1}}, 1, false},
        {"grown rectangle touching the lake on the left", {{8, 20}}, 1, true},
        {"grown rectangle into the lake on the left", {{9, 20}}, 1, false},
        {"grown rectangle touching the lake from below", {{10, 22}}, 1, true},
        {"grown rectangle into the lake from below", {{10, 21}}, 1, false},
        {"a later cell into the lake", {{5, 30}, {6, 30}, {10, 21}}, 1, false},
        {"gap 1: stone beside", {{17, 40}}, 1, false},
        {"gap 1: stone diagonal", {{15, 39}}, 1, false},
        {"gap 1: stone two cells away", {{18, 40}}, 1, true},
        {"gap 0: stone beside", {{17, 40}}, 0, true},
        {"gap 0: on the stone", {{16, 40}}, 0, false},
        {"gap 1.5 acts as 1", {{18, 40}}, 1.5, true},
        {"gap 1.5: stone beside", {{17, 41}}, 1.5, false},
        {"gap 2: stone two cells away", {{18, 40}}, 2, false},
        {"the neighbour chunk's adjacent stone", {{21, 30}}, 1, true},
    };
    for (const auto& c : cases) {
        Tune("stone_deposit_gap_cells", c.gap);
        EXPECT_EQ(Fits(chunk, c.cells), c.fits) << c.what;
    }
    // Back to the usual gap, so that only the cave zone can refuse the cells below.
    Tune("stone_deposit_gap_cells", 1);
    // A clear zone (caves, big bones) refuses; one that only touches does not.
    // The zone grows by the 72-px cave clearance: to x 576, cell 12's left edge.
    scr_world::SetCaveZonesForTests({{480, 1440, 504, 1500}});
    // Cell 5:5 is clear of the zone and comes first, so the refusal shows that later cells are
    // tested too.
    EXPECT_FALSE(Fits(chunk, {{5, 5}, {10, 30}})) << "the zone overlaps cell 10:30";
    EXPECT_TRUE(Fits(chunk, {{12, 30}})) << "the grown zone ends at x 576, cell 12's left edge";
    scr_world::SetCaveZonesForTests({});
}

// --- the deposit painter ---------------------------------------------------------------

TEST_F(StoneDepositsTest, DepositsOverSeedsChunksAndLayers) {
    const int deepLayer = DeepReachingLayer();
    ASSERT_GT(deepLayer, 0);
    const double deepRow = std::floor(DeepY() / 48);
    const double chunkW = WorldNumber("chunk_w");
    int deposits = 0, extraPlaced = 0;
    for (double seed : {11.0, 4242.0, 90001.0}) {
        Set(World(), "seed", Num(seed));
        for (int cx = -2; cx <= 2; ++cx) {
            for (int layer : {0, 1, deepLayer, deepLayer + 1}) {
                // A new chunk for each layer, so that the records read below come from this one
                // painter call.
                vnl::Local chunk = Chunk(cx);
                Script(scr_stones::vnl_Script_world_paint_stone_deposits, chunk, layer);
                const auto records = StoneRecords(chunk);
                // Every list entry has its key in the map and back.
                std::set<Cell> listed;
                for (const auto& r : records) listed.insert({std::get<0>(r), std::get<1>(r)});
                // Equal sizes mean that no cell is listed twice, since the set would have merged a
                // repeated one.
                ASSERT_EQ(listed.size(), records.size());
                ASSERT_EQ(listed, MapCells(chunk));
                // Inside the chunk's and the layer's full cells.
                const double c0 = std::ceil(cx * chunkW / 48), c1 = std::floor((cx + 1) * chunkW / 48) - 1;
                const double r0 = std::ceil(LayerTop(layer) / 48), r1 = std::floor(LayerBottom(layer) / 48) - 1;
                for (const Cell& c : listed) {
                    ASSERT_TRUE(c.first >= c0 && c.first <= c1 && c.second >= r0 && c.second <= r1)
                        << c.first << ":" << c.second << " layer " << layer;
                }
                // Deposits keep the gap: each 8-connected group is one
                // 4-connected blob with one band and one deep flag.
                std::map<Cell, std::pair<int, int>> flags;
                for (const auto& r : records) flags[{std::get<0>(r), std::get<1>(r)}] = {std::get<4>(r), std::get<5>(r)};
                std::set<Cell> seen;
                std::vector<std::vector<Cell>> groups;
                // Flood fill over all eight neighbours. A cell is marked when it is pushed, not
                // when it is popped, so it enters one group and only once.
                for (const Cell& start : listed) {
                    if (seen.count(start)) continue;
                    std::vector<Cell> group;
                    std::vector<Cell> stack{start};
                    seen.insert(start);
                    while (!stack.empty()) {
                        const Cell p = stack.back();
                        stack.pop_back();
                        group.push_back(p);
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx) {
                                const Cell q{p.first + dx, p.second + dy};
                                if (listed.count(q) && !seen.count(q)) {
                                    seen.insert(q);
                                    stack.push_back(q);
                                }
                            }
                    }
                    groups.push_back(group);
                }
                for (const auto& g : groups) {
                    // A second fill inside the group, now over edge neighbours alone. If two parts
                    // meet only at a corner, it cannot cross there and reaches fewer cells than
                    // the group holds.
                    std::set<Cell> in(g.begin(), g.end()), reached{g[0]};
                    std::vector<Cell> stack{g[0]};
                    while (!stack.empty()) {
                        const Cell p = stack.back();
                        stack.pop_back();
                        for (const Cell& q : {Cell{p.first + 1, p.second}, Cell{p.first - 1, p.second},
                                             Cell{p.first, p.second + 1}, Cell{p.first, p.second - 1}}) {
                            if (in.count(q) && reached.insert(q).second) stack.push_back(q);
                        }
                    }
                    ASSERT_EQ(reached.size(), in.size()) << "two deposits closer than the gap";
                    for (const Cell& c : g) ASSERT_EQ(flags[c], flags[g[0]]);
                }
                deposits += int(groups.size());
                // Each deposit lies in the box of a try whose draws place it;
                // in a layer reaching the deep row, a try past the normal
                // count explains it only with its centre at or below the deep row.
                if (layer != deepLayer) continue;
                // The painter's draws hang on this key and the number of the try, so the tries can
                // be replayed here without looking into the script.
                const double key = vnl::Real(Script(scr_world::vnl_Script_world_layer_key, cx, layer));
                for (const auto& g : groups) {
                    bool explained = false;
                    // Stays true only while every try that explains the deposit is an extra one.
                    // This is why the loop runs on after a match: a later or earlier normal try
                    // could explain it as well.
                    bool byExtra = true;
                    // Tries 0 to 7 are the normal ones; 8 to 55 are the extra ones of a layer
                    // reaching the deep row, with a higher chance and larger radii.
                    for (int i = 0; i < 56; ++i) {
                        const bool deep = i >= 8;
                        if (!(Hash(key, i, 51) < (deep ? 0.9 : 0.7))) continue;
                        const double maxr = deep ? 9 : 7;
                        // Squaring the draw favours small radii. With maxr = 7 a draw of 0.5 gives
                        // 1 + floor(1.75) = 2, and 0.9 gives 1 + floor(5.67) = 6.
                        const double rx = 1 + std::floor(std::pow(Hash(key, i, 52), 2) * maxr);
                        const double ry = 1 + std::floor(std::pow(Hash(key, i, 53), 2) * maxr);
                        // The centre is drawn from the range that keeps the whole box inside the
                        // layer's cells. For columns 0 to 20 and rx = 6 that is 6 to 14, and a
                        // draw of 0.5 gives 6 + floor(4.5) = 10. A box too large for the area
                        // leaves an empty range, and the try is passed over.
                        const double cmin = c0 + rx, cmax = c1 - rx, rmin = r0 + ry, rmax = r1 - ry;
                        if (cmax < cmin || rmax < rmin) continue;
                        const double cc = cmin + std::floor(Hash(key, i, 54) * (cmax - cmin + 1));
                        const double cr = rmin + std::floor(Hash(key, i, 55) * (rmax - rmin + 1));
                        if (deep && cr < deepRow) continue;
                        // The deposit need only lie within the try's box, since nibbling, growing
                        // and finishing decide which of its cells remain.
                        bool inside = true;
                        for (const Cell& c : g)
                            inside = inside && std::fabs(c.first - cc) <= rx && std::fabs(c.second - cr) <= ry;
                        if (inside) {
                            explained = true;
                            byExtra = byExtra && deep;
                        }
                    }
                    EXPECT_TRUE(explained) << "a deposit no allowed try explains, cx " << cx;
                    extraPlaced += explained && byExtra ? 1 : 0;
                }
            }
        }
    }
    EXPECT_GT(deposits, 30);
    EXPECT_GT(extraPlaced, 0) << "the deep layer's extra tries placed deposits";

    // The same seed gives the same cells; a layer that reaches the deep row too.
    Set(World(), "seed", Num(4242));
    // The seed is set again above because the loop left the world on its last one. Each layer is
    // painted into two separate chunks at the same place, and the check for records keeps two
    // empty results from passing as equal.
    for (int layer : {0, deepLayer}) {
        vnl::Local a = Chunk(1), b = Chunk(1);
        Script(scr_stones::vnl_Script_world_paint_stone_deposits, a, layer);
        Script(scr_stones::vnl_Script_world_paint_stone_deposits, b, layer);
        EXPECT_FALSE(StoneRecords(a).empty());
        EXPECT_EQ(StoneRecords(a), StoneRecords(b));
    }
}

TEST_F(StoneDepositsTest, SwitchedOffOrNoTriesPaintsNothing) {
    const int deepLayer = DeepReachingLayer();
    ASSERT_GT(deepLayer, 0);
    for (const auto& [key, value] : std::vector<std::pair<const char*, double>>{
             {"stone_deposits_enabled", 0}, {"stone_deposit_tries", 0}, {"stone_deposit_tries", -3}}) {
        // Sets up the worldgen values afresh for each case. Otherwise the switch turned off in the
        // first case would still hold, and the cases about the number of tries would not test it.
        Script(scr_worldgen::vnl_Script_worldgen_init);
        Tune(key, value);
        // The deep layers are included because their extra tries must stay away as well when the
        // normal count is 0 or below.
        for (int layer : {0, 2, deepLayer, deepLayer + 2}) {
            for (int cx = -1; cx <= 1; ++cx) {
                vnl::Local chunk = Chunk(cx);
                Script(scr_stones::vnl_Script_world_paint_stone_deposits, chunk, layer);
                EXPECT_EQ(Length(Member(chunk, "stone_cells")), 0) << key << " " << value << " layer " << layer;
            }
        }
    }
}

// --- redress after a cut --------------------------------------------------------------

class StoneRedressTest : public StoneDepositsTest {
protected:
    // Cuts the cells out of the chunk as the cave clearing does, then redresses.
    vnl::Local Cut(const RValue& chunk, const std::vector<Cell>& cut, const std::vector<Cell>& extraKeys = {}) {
        // The redress takes its window from these keys. The extra ones name cells that are not
        // cut, which lets a test widen or place the window without removing stone.
        vnl::Local dropped = KeySet(cut);
        for (const Cell& c : extraKeys) Set(dropped, Key(c.first, c.second).c_str(), Bool(true));
        const RValue* map = Member(chunk, "stone_map");
        for (const Cell& c : cut) Remove(*map, Key(c.first, c.second).c_str());
        vnl::Local kept = EmptyArray();
        const RValue* list = Member(chunk, "stone_cells");
        for (int32_t i = 0; i < Length(list); ++i) {
            const Cell c{int(Number(At(list, i), "col")), int(Number(At(list, i), "row"))};
            if (std::find(cut.begin(), cut.end(), c) == cut.end()) Builtin("array_push", {kept, At(list, i)});
        }
        // List and map must agree again before the redress runs, so the list is replaced here,
        // after the map lost its cells.
        Set(chunk, "stone_cells", kept);
        Script(scr_stones::vnl_Script_stone_redress_after_cut, chunk, dropped);
        // Handed back because the redress adds the cells it prunes to this set, and the tests read
        // them from it.
        return dropped;
    }
    // Answers {-1, -1} where the map has no stone, which no sentinel or real tile in these tests
    // uses.
    Cell Tile(const RValue& chunk, int col, int row) {
        const RValue* cell = Member(*Member(chunk, "stone_map"), Key(col, row).c_str());
        if (cell == nullptr) return {-1, -1};
        return {int(Number(*cell, "tc")), int(Number(*cell, "tr"))};
    }
    void ExpectListMatchesMap(const RValue& chunk) {
        const std::vector<Cell> listed = ListCells(Member(chunk, "stone_cells"));
        EXPECT_EQ(std::set<Cell>(listed.begin(), listed.end()), MapCells(chunk));
    }
};

TEST_F(StoneRedressTest, EmptySetChangesNothing) {
    vnl::Local chunk = Chunk(0, Rect(0, 0, 4, 4), 9, 9);
    const RValue* before = Member(chunk, "stone_cells");
    // The array's address is kept to show that the script leaves the list itself in place; equal
    // contents in a new array would not do.
    RefCountedArray* array = before->pRefArray;
    vnl::Local dropped = Struct();
    Script(scr_stones::vnl_Script_stone_redress_after_cut, chunk, dropped);
    EXPECT_EQ(Member(chunk, "stone_cells")->pRefArray, array) << "stone_cells not even replaced";
    EXPECT_EQ(Tile(chunk, 1, 1), Cell(9, 9));
}

TEST_F(StoneRedressTest, OneCellHoleRetilesTheWindowOnly) {
    // A 14 x 14 block at 0..13 with the sentinel tile (9, 9); cell 7:7 cut out.
    vnl::Local chunk = Chunk(0, Rect(0, 0, 14, 14), 9, 9);
    vnl::Local dropped = Cut(chunk, {{7, 7}});
    EXPECT_EQ(SetCells(dropped), (std::set<Cell>{{7, 7}})) << "nothing pruned";
    // 14 * 14 = 196 cells less the one cut.
    EXPECT_EQ(MapCells(chunk).size(), 195u);
    ExpectListMatchesMap(chunk);
    for (int row = 0; row < 14; ++row) {
        for (int col = 0; col < 14; ++col) {
            if (col == 7 && row == 7) continue;
            // The window reaches three cells from the hole in each direction, 7 - 3 = 4 to 7 + 3 =
            // 10. The block is large enough that the window stays clear of its outer edges, so the
            // hole alone decides the tiles.
            const bool inWindow = col >= 4 && col <= 10 && row >= 4 && row <= 10;
            const Cell t = Tile(chunk, col, row);
            if (!inWindow) {
                EXPECT_EQ(t, Cell(9, 9)) << col << ":" << row << " outside the window keeps its tile";
                continue;
            }
            EXPECT_NE(t, Cell(9, 9)) << col << ":" << row;
            // The four cells sharing an edge with the hole get a border tile, the four at its
            // corners an inner corner tile with even column and row. The rest of the window still
            // has stone on all sides and gets the full tile 3:3.
            const bool edgeNeighbour = std::abs(col - 7) + std::abs(row - 7) == 1;
            const bool diagonal = std::abs(col - 7) == 1 && std::abs(row - 7) == 1;
            if (edgeNeighbour) { EXPECT_NE(t, Cell(3, 3)) << "an open side next to the hole"; }
            else if (diagonal) { EXPECT_TRUE(t.first % 2 == 0 && t.second % 2 == 0 && t != Cell(3, 3)) << "an inner corner"; }
            else { EXPECT_EQ(t, Cell(3, 3)) << col << ":" << row; }
        }
    }
}

TEST_F(StoneRedressTest, PrunesUnsupportedStoneWithCascadeAndAPassLimit) {
    // A one-thick strip under a block: the cut of the block's bottom row
    // above it leaves the strip's cells below the cut without vertical support.
    {
        // The block fills rows 0 to 4 and the strip is row 5. Once 9:4 to 11:4 are gone, the strip
        // cells under them have nothing above or below and fall; 8:5 and 12:5 still hang from the
        // block. That makes 3 cut and 3 pruned, 6 in all.
        std::vector<Cell> cells = Rect(0, 0, 21, 5);
        for (int c = 0; c < 21; ++c) cells.push_back({c, 5});
        vnl::Local chunk = Chunk(0, cells, 9, 9);
        vnl::Local dropped = Cut(chunk, {{9, 4}, {10, 4}, {11, 4}});
        std::set<Cell> want = {{9, 4}, {10, 4}, {11, 4}, {9, 5}, {10, 5}, {11, 5}};
        EXPECT_EQ(SetCells(dropped), want);
        ExpectListMatchesMap(chunk);
        EXPECT_EQ(MapCells(chunk).size(), cells.size() - 6);
    }
    // A 2 x 2 block with one cell cut: the other three go within one pass.
    {
        // Without 4:4, cell 5:4 has no neighbour at its side and 4:5 none above or below; when
        // they go, 5:5 has neither.
        vnl::Local chunk = Chunk(0, Rect(4, 4, 2, 2));
        vnl::Local dropped = Cut(chunk, {{4, 4}});
        EXPECT_EQ(SetCells(dropped).size(), 4u);
        EXPECT_TRUE(MapCells(chunk).empty());
        EXPECT_EQ(Length(Member(chunk, "stone_cells")), 0);
    }
    // A staircase hanging from a block loses one step per pass from its cut
    // end: after 12 passes 12 steps are gone and the rest still stands,
    // re-tiled. The far key widens the window over the whole staircase.
    {
        std::vector<Cell> cells = Rect(0, 0, 3, 3);
        std::vector<Cell> stairs;
        // The steps go 3:2, 3:3, 4:3, 4:4 and so on to 17:17. Each inner step leans on one
        // neighbour at its side and one above or below, so taking the end away leaves just the
        // step before it unsupported.
        for (int k = 0, c = 3, r = 2; k < 30; ++k) {
            stairs.push_back({c, r});
            if (k % 2 == 0) ++r;
            else ++c;
        }
        cells.insert(cells.end(), stairs.begin(), stairs.end());
        vnl::Local chunk = Chunk(0, cells, 9, 9);
        const Cell end = stairs.back();
        vnl::Local dropped = Cut(chunk, {end}, {{-1, -1}});
        std::set<Cell> want = {end, {-1, -1}};
        // The steps pruned are numbers 28 down to 17, counted from 0, with 29 being the end that
        // was cut.
        for (int k = 0; k < 12; ++k) want.insert(stairs[stairs.size() - 2 - k]);
        EXPECT_EQ(SetCells(dropped), want);
        ExpectListMatchesMap(chunk);
        // Step 16 is the first one left. It has lost the cell below it and would go in a further
        // pass, so only the pass limit keeps it.
        const Cell left = stairs[stairs.size() - 14];
        EXPECT_EQ(MapCells(chunk).count(left), 1u) << "the pruning stopped";
        EXPECT_NE(Tile(chunk, left.first, left.second), Cell(9, 9)) << "the redress still ran";
    }
}

TEST_F(StoneRedressTest, TheOtherSideOfABorderSupportsWhetherItsChunkIsMadeOrNot) {
    // Chunk 0 ends with column 21 (1008..1056, across the border at 1024);
    // chunk 1's own columns start at 22. A column of chunk 0's stone at 21
    // stands beside chunk 1's column 22; the dropped key 20:1 (no stone)
    // opens the window over both. Whether chunk 1 has been made yet must
    // not change chunk 0.
    const std::vector<Cell> mine = {{21, 0}, {21, 1}, {21, 2}, {21, 3}};
    const std::vector<Cell> theirs = {{22, 0}, {22, 1}, {22, 2}, {22, 3}};
    std::vector<Cell> tiles;
    for (bool neighbourExists : {true, false}) {
        // An empty chunk table for each round, so that the neighbour stored in the first does not
        // remain in the second.
        Set(World(), "chunks", Struct());
        vnl::Local chunk = Chunk(0, mine, 9, 9);
        // Made in both rounds but stored only in one, so that its cells can be checked for changes
        // either way.
        vnl::Local next = Chunk(1, theirs, 9, 9);
        Store(chunk);
        if (neighbourExists) Store(next);
        Cut(chunk, {}, {{20, 1}});
        // Column 21 has no stone at its side within chunk 0. It survives only because the place
        // across the border counts as support, even when chunk 1 is not there to be asked.
        EXPECT_EQ(MapCells(chunk), std::set<Cell>(mine.begin(), mine.end())) << "made: " << neighbourExists;
        ExpectListMatchesMap(chunk);
        EXPECT_NE(Tile(chunk, 21, 1), Cell(9, 9)) << "re-tiled";
        tiles.push_back(Tile(chunk, 21, 1));
        EXPECT_EQ(MapCells(next), std::set<Cell>(theirs.begin(), theirs.end()));
        for (const Cell& c : theirs) EXPECT_EQ(Tile(next, c.first, c.second), Cell(9, 9)) << "never re-tiled";
    }
    EXPECT_EQ(tiles[0], tiles[1]) << "the same tile either way";
    // Chunk 1 holding the border column 21 as well (a maze's cells across the
    // border): its cut beside them leans on it, but only chunk 0, whose
    // columns hold it, dresses it again.
    Set(World(), "chunks", Struct());
    std::vector<Cell> both = mine;
    both.insert(both.end(), theirs.begin(), theirs.end());
    vnl::Local next = Chunk(1, both, 9, 9);
    Store(next);
    // The window around 23:1 covers columns 20 to 26, so column 21 lies in it and keeps its
    // sentinel tile only because the column belongs to chunk 0.
    Cut(next, {}, {{23, 1}});
    EXPECT_EQ(MapCells(next), std::set<Cell>(both.begin(), both.end()));
    EXPECT_NE(Tile(next, 22, 1), Cell(9, 9));
    for (const Cell& c : mine) EXPECT_EQ(Tile(next, c.first, c.second), Cell(9, 9)) << "chunk 0's column";
}

// --- the generated world -------------------------------------------------------------

TEST_F(StoneDepositsTest, GeneratedFoodAndLakesStayOffTheStone) {
    // The world is reset and built again before any chunk is asked for, so the chunks below are
    // generated ones and not those of a fixture.
    scr_world::ResetForTests();
    Script(scr_world::vnl_Script_world_init, 0);
    const double W = Wld("stone_water_clearance_px");
    const double layerBottom = LayerBottom(5);
    int stone = 0, foods = 0, lakes = 0;
    for (int cx = -3; cx <= 3; ++cx) {
        vnl::Local chunk = Script(scr_world::chunks::vnl_Script_world_get_chunk, cx);
        // Chunks are filled downwards on demand. The depth is given in tiles below the surface and
        // ends one tile above the bottom of layer 5; the cells, foods and lakes are read only
        // after this call.
        Script(scr_world::chunks::vnl_Script_world_chunk_reach, chunk,
               (layerBottom - WorldNumber("surface_y")) / WorldNumber("tile") - 1);
        const std::set<Cell> cells = MapCells(chunk);
        stone += int(cells.size());
        const RValue* food = Member(chunk, "foods");
        for (int32_t i = 0; i < Length(food); ++i) {
            const double x = Number(At(food, i), "x"), y = Number(At(food, i), "y");
            // Floor and not a cast, since the chunks left of 0 have negative positions: x = -10
            // belongs to column -1, while a cast would give 0.
            EXPECT_EQ(cells.count({int(std::floor(x / 48)), int(std::floor(y / 48))}), 0u) << "food on stone " << x << "," << y;
            ++foods;
        }
        const RValue* lake = Member(chunk, "lakes");
        for (int32_t i = 0; i < Length(lake); ++i) {
            const RValue& l = At(lake, i);
            // The lake's body grown by the clearance on all four sides. The comparisons below are
            // strict, so stone that just meets the grown edge is allowed.
            const double bx = Number(l, "body_x") - W, by = Number(l, "body_y") - W;
            const double bx2 = Number(l, "body_x") + Number(l, "body_w") + W;
            const double by2 = Number(l, "body_y") + Number(l, "body_h") + W;
            for (const Cell& c : cells) {
                const bool touches = c.first * 48 + 48 > bx && c.first * 48 < bx2 && c.second * 48 + 48 > by &&
                                     c.second * 48 < by2;
                EXPECT_FALSE(touches) << "stone " << c.first << ":" << c.second << " by a lake, chunk " << cx;
            }
            ++lakes;
        }
    }
    // The checks above pass on an empty world too, so the totals show that stone, food and lakes
    // were really generated.
    EXPECT_GT(stone, 50);
    EXPECT_GT(foods, 0);
    EXPECT_GT(lakes, 0);
}

class StoneDepositsDrawnTest : public StoneDepositsTest {
protected:
    // The solid test depends on the stone tiles being ready, which the test asserts first, so this
    // fixture turns graphics on.
    game_test::HarnessOptions Options() const override { return {.graphics = true}; }
};

TEST_F(StoneDepositsDrawnTest, TileQueryAnswersStoneOnDepositPixels) {
    Script(scr_stones::vnl_Script_stone_tiles_init);
    ASSERT_TRUE(vnl::Truth(Script(scr_stones::vnl_Script_stone_tiles_ready)));
    scr_world::ResetForTests();
    Script(scr_world::vnl_Script_world_init, 0);
    vnl::Local chunk = Script(scr_world::chunks::vnl_Script_world_get_chunk, 2);
    Script(scr_world::chunks::vnl_Script_world_chunk_reach, chunk,
           (LayerBottom(3) - WorldNumber("surface_y")) / WorldNumber("tile") - 1);
    const RValue* list = Member(chunk, "stone_cells");
    ASSERT_GT(Length(list), 0);
    int fill = 0;
    for (int32_t i = 0; i < Length(list); ++i) {
        const RValue& c = At(list, i);
        // The middle of the cell in world pixels: column 2 gives 2 * 48 + 24 = 120.
        const double x = Number(c, "col") * 48 + 24, y = Number(c, "row") * 48 + 24;
        const bool solid = vnl::Truth(Script(scr_stones::vnl_Script_stone_solid_at, chunk, x, y));
        const double tile = vnl::Real(Script(scr_world::chunks::vnl_Script_world_tile_at, x, y));
        // A listed cell is not stone at every pixel, as a border tile may be open at its middle.
        // The tile query must answer 2 exactly where the drawn tile is solid.
        EXPECT_EQ(tile == 2, solid) << x << "," << y;
        // The full tile 3:3 has no open part, so its middle must be stone. The count makes sure
        // that at least one such cell was met and the comparison above was not made on open pixels
        // alone.
        if (Number(c, "tc") == 3 && Number(c, "tr") == 3) {
            EXPECT_EQ(tile, 2);
            ++fill;
        }
    }
    EXPECT_GT(fill, 0);
}

}  // namespace
}  // namespace stone_gen_test
