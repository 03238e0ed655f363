// The surface row of obstacles, the round and tunnel cuts, and the surface
// walls painted into hand-made chunks.
#include <algorithm>
#include <cmath>
#include <map>
#include <queue>
#include <set>
#include <string>
#include <vector>

#include "tests/game/Stones/StoneGenFixture.h"

namespace stone_gen_test {
namespace {

class StoneSurfaceTest : public StoneGenTest {
protected:
    void SetUp() override {
        StoneGenTest::SetUp();
        // The world's start made a row for its first chunks: start afresh.
        ForgetRow();
    }
    vnl::Local Reach(double dir, double x) { return Script(scr_stones::vnl_Script_world_obstacles_reach, dir, x); }
    vnl::Local AtChunk(double cx) {
        vnl::Local chunk = Struct();
        Set(chunk, "cx", Num(cx));
        return Script(scr_stones::vnl_Script_world_obstacles_at_chunk, chunk);
    }
    std::string Kind(const RValue& ob) {
        const RValue* k = Member(ob, "kind");
        return k != nullptr && RValue_Kind(k) == VALUE_STRING ? RValue_StringText(k) : "?";
    }
    void ForgetRow() { Remove(World(), "obstacles"); }
    static int32_t Count(const vnl::Local& list) { return Length(&list); }
};

// --- the surface row -------------------------------------------------------------------

TEST_F(StoneSurfaceTest, RowIsLaidOutLazilyOutward) {
    const double s = Wld("surface_wall_min_start_px");
    const double start = WorldNumber("start_x");
    // Below the first cursor nothing is made; at it, one obstacle.
    EXPECT_EQ(Count(Reach(1, start + s - 1)), 0);
    ASSERT_NE(Member(World(), "obstacles"), nullptr) << "the member is made on first use";
    EXPECT_EQ(Count(Reach(1, start + s)), 1);
    EXPECT_EQ(Count(Reach(-1, start - s + 1)), 0);
    EXPECT_EQ(Count(Reach(-1, start - s)), 1);

    // Wall, wall, maze outward; keys count * 2 + side; gaps of 1500 .. 5500
    // before each obstacle; the side's own array, only ever grown.
    vnl::Local right = Reach(1, start + 40000);
    vnl::Local left = Reach(-1, start - 40000);
    EXPECT_EQ(Reach(1, start + 100).pRefArray, right.pRefArray) << "the side's own list";
    const double chunkW = WorldNumber("chunk_w");
    for (int side = 0; side < 2; ++side) {
        const RValue* list = side == 0 ? &right : &left;
        const double dir = side == 0 ? 1 : -1;
        ASSERT_GT(Length(list), 5);
        double cursor = start + dir * s;
        for (int32_t i = 0; i < Length(list); ++i) {
            const RValue& ob = At(list, i);
            EXPECT_EQ(Number(ob, "key"), 2 * i + side);
            EXPECT_EQ(Kind(ob), i % 3 == 2 ? "maze" : "wall") << i;
            const double near = side == 0 ? Number(ob, "x1") : Number(ob, "x2");
            const double gap = dir * (near - cursor);
            if (Kind(ob) == "wall") {
                EXPECT_EQ(Number(ob, "x2") - Number(ob, "x1"), chunkW);
                EXPECT_EQ(Number(ob, "x1"), Number(ob, "cx") * chunkW);
                // The wall is the chunk holding the gap's end.
                EXPECT_TRUE(gap > 1500 - chunkW && gap <= 5500) << gap;
            } else {
                EXPECT_GE(Number(ob, "c2") - Number(ob, "c1") + 1, 12);
                EXPECT_EQ(Number(ob, "x1"), Number(ob, "c1") * 48);
                EXPECT_EQ(Number(ob, "x2"), (Number(ob, "c2") + 1) * 48);
                EXPECT_EQ(RValue_Kind(Member(ob, "data")), VALUE_UNDEFINED);
                EXPECT_TRUE(gap >= 1500 - 24 && gap <= 5500 + 24) << gap;
            }
            cursor = side == 0 ? Number(ob, "x2") : Number(ob, "x1");
        }
        EXPECT_EQ(Number(*Member(*Member(World(), "obstacles"), side == 0 ? "right" : "left"), "cursor"), cursor);
    }
    EXPECT_EQ(Kind(At(&right, 2)), "maze");
    EXPECT_EQ(Number(At(&right, 2), "key"), 4);
    EXPECT_EQ(Number(At(&left, 2), "key"), 5);

    // Asking in two steps gives the same row as asking at once.
    const std::string stepwise = [&] {
        ForgetRow();
        Reach(1, start + 10000);
        Reach(-1, start - 10000);
        return Json(Reach(1, start + 20000)) + Json(Reach(-1, start - 20000));
    }();
    ForgetRow();
    EXPECT_EQ(Json(Reach(1, start + 20000)) + Json(Reach(-1, start - 20000)), stepwise);
}

TEST_F(StoneSurfaceTest, RowTuning) {
    const double start = WorldNumber("start_x");
    // Switched off: the member exists, every list stays empty.
    Tune("surface_obstacles_enabled", 0);
    EXPECT_EQ(Count(Reach(1, start + 50000)), 0);
    EXPECT_EQ(Count(Reach(-1, start - 50000)), 0);
    EXPECT_NE(Member(World(), "obstacles"), nullptr);
    for (double cx : {-20.0, 0.0, 20.0}) EXPECT_EQ(Count(AtChunk(cx)), 0);
    Tune("surface_obstacles_enabled", 1);
    // maze_every 1, 0 and -1 make every obstacle a maze; tiny widths give 12 columns.
    Tune("maze_min_width_screens", 0.01);
    Tune("maze_max_width_screens", 0.02);
    for (double every : {1.0, 0.0, -1.0}) {
        ForgetRow();
        Tune("maze_every", every);
        for (double dir : {1.0, -1.0}) {
            vnl::Local list = Reach(dir, start + dir * 30000);
            ASSERT_GT(Length(&list), 3);
            for (int32_t i = 0; i < Length(&list); ++i) {
                EXPECT_EQ(Kind(At(&list, i)), "maze") << every;
                EXPECT_EQ(Number(At(&list, i), "c2") - Number(At(&list, i), "c1") + 1, 12);
            }
        }
    }
}

TEST_F(StoneSurfaceTest, ObstaclesOfAChunk) {
    const double start = WorldNumber("start_x");
    const double chunkW = WorldNumber("chunk_w");
    vnl::Local right = Reach(1, start + 30000);
    vnl::Local left = Reach(-1, start - 30000);
    int walls = 0, mazes = 0;
    for (const RValue* list : {&right, &left}) {
        const int32_t made = Length(list);  // the chunk queries below grow the list
        for (int32_t i = 0; i < made; ++i) {
            // A copy: the list's storage moves as it grows.
            const vnl::Local ob = vnl::Value(At(list, i));
            const double x1 = Number(ob, "x1"), x2 = Number(ob, "x2");
            // Every chunk that the span overlaps returns it, and the chunks it
            // only touches do not.
            const int first = int(std::floor(x1 / chunkW)), last = int(std::ceil(x2 / chunkW)) - 1;
            for (int cx = first - 1; cx <= last + 1; ++cx) {
                vnl::Local got = AtChunk(cx);
                bool found = false;
                for (int32_t j = 0; j < Length(&got); ++j) found = found || At(&got, j).pObj == ob.pObj;
                EXPECT_EQ(found, cx >= first && cx <= last) << Kind(ob) << " " << x1 << ".." << x2 << " chunk " << cx;
            }
            if (Kind(ob) == "wall") {
                EXPECT_EQ(first, last) << "a wall covers exactly its own chunk";
                EXPECT_EQ(first, Number(ob, "cx"));
                ++walls;
            } else {
                ++mazes;
            }
        }
    }
    EXPECT_GT(walls, 4);
    EXPECT_GT(mazes, 1);
}

// --- the cuts ---------------------------------------------------------------------------

TEST_F(StoneSurfaceTest, RoundCuts) {
    // A centred cut of radius 1 always takes the centre cell.
    for (int key = 0; key < 20; ++key) {
        vnl::Local set = KeySet(Rect(4, 4, 3, 3));
        Script(scr_stones::vnl_Script_stone_cut_round, set, 5.5, 5.5, 1, 1, key);
        EXPECT_EQ(SetCells(set).count({5, 5}), 0u) << key;
    }
    // Every cell within 0.75 radii goes, none beyond 1.25 radii.
    int cut = 0;
    for (int i = 0; i < 60; ++i) {
        const double cx = 20 + Hash(i, 1, 950) * 10, cy = 20 + Hash(i, 2, 950) * 10;
        const double rx = 0.5 + Hash(i, 3, 950) * 6, ry = 0.5 + Hash(i, 4, 950) * 6;
        const std::vector<Cell> all = Rect(0, 0, 50, 50);
        vnl::Local set = KeySet(all);
        Script(scr_stones::vnl_Script_stone_cut_round, set, cx, cy, rx, ry, i);
        const std::set<Cell> left = SetCells(set);
        for (const Cell& c : all) {
            const double dx = (c.first + 0.5 - cx) / rx, dy = (c.second + 0.5 - cy) / ry;
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d < 0.75 - 1e-9) { EXPECT_EQ(left.count(c), 0u) << i; }
            if (d > 1.25 + 1e-9) { EXPECT_EQ(left.count(c), 1u) << i; }
        }
        cut += int(all.size() - left.size());
        // Cutting again changes nothing.
        Script(scr_stones::vnl_Script_stone_cut_round, set, cx, cy, rx, ry, i);
        EXPECT_EQ(SetCells(set), left);
    }
    EXPECT_GT(cut, 500);
    // Cells that are not in the set stay out of it; the rest are untouched.
    vnl::Local far = KeySet({{100, 100}, {101, 100}});
    Script(scr_stones::vnl_Script_stone_cut_round, far, 5.5, 5.5, 2, 2, 3);
    EXPECT_EQ(SetCells(far), (std::set<Cell>{{100, 100}, {101, 100}}));
}

TEST_F(StoneSurfaceTest, TunnelCuts) {
    // Between two equal points: three discs, at t = 0, 0.5 and 1, the middle
    // one pushed wob cells up (the direction is 0, so across it is 90).
    for (int key = 0; key < 6; ++key) {
        const double x = 10.3, y = 12.6, r = 1.3;
        const double p = Hash(key, 4, 232) * 6.283;
        const double wobMid = std::sin(0.5 * M_PI) * std::sin(M_PI + p) * 0.9;
        struct Disc {
            double x, y, r;
        } discs[] = {{x, y, r * (0.975 + 0.175 * std::sin(p))},
                     {x, y - wobMid, r * (0.975 + 0.175 * std::sin(4.5 + p))},
                     {x, y, r * (0.975 + 0.175 * std::sin(9 + p))}};
        const std::vector<Cell> all = Rect(0, 0, 25, 25);
        std::set<Cell> want(all.begin(), all.end());
        for (const Disc& d : discs)
            for (const Cell& c : all) {
                const double dx = c.first + 0.5 - d.x, dy = c.second + 0.5 - d.y;
                if (dx * dx + dy * dy <= d.r * d.r) want.erase(c);
            }
        vnl::Local set = KeySet(all);
        Script(scr_stones::vnl_Script_stone_cut_tunnel, set, x, y, x, y, r, key);
        EXPECT_EQ(SetCells(set), want) << key;
    }
    // A long tunnel takes both end cells and everything along a straight
    // line within 0.8 r less the wobble; twice is once.
    const std::vector<Cell> all = Rect(0, 0, 40, 20);
    vnl::Local set = KeySet(all);
    Script(scr_stones::vnl_Script_stone_cut_tunnel, set, 3.5, 10.5, 35.5, 10.5, 2, 7);
    const std::set<Cell> left = SetCells(set);
    for (int c = 3; c <= 35; ++c) EXPECT_EQ(left.count({c, 10}), 0u) << c;
    for (const Cell& c : all) {
        if (std::abs(c.second + 0.5 - 10.5) > 0.9 + 2 * 1.15 + 1e-9) { EXPECT_EQ(left.count(c), 1u); }
    }
    Script(scr_stones::vnl_Script_stone_cut_tunnel, set, 3.5, 10.5, 35.5, 10.5, 2, 7);
    EXPECT_EQ(SetCells(set), left);
    vnl::Local far = KeySet({{100, 100}});
    Script(scr_stones::vnl_Script_stone_cut_tunnel, far, 3.5, 10.5, 35.5, 10.5, 2, 7);
    EXPECT_EQ(SetCells(far), (std::set<Cell>{{100, 100}}));
}

// --- surface walls ---------------------------------------------------------------------

class StoneWallTest : public StoneSurfaceTest {
protected:
    struct Setup {
        double width, cmin, cmax, top, rows, depth, c0;
    };
    Setup WallSetup(double cx) {
        const double wmin = std::max(3.0, Wld("surface_wall_min_width_cells"));
        const double wmax = std::max(wmin, Wld("surface_wall_max_width_cells"));
        Setup s;
        s.width = wmin + std::floor(Hash(cx, 1, 192) * (wmax - wmin + 1));
        s.depth = std::max(3.0, std::nearbyint(Wld("surface_wall_depth_screens") * 1080 / 48));
        s.rows = s.depth + 2;
        const double chunkW = WorldNumber("chunk_w");
        s.cmin = std::ceil(cx * chunkW / 48) + 1;
        s.cmax = std::floor((cx + 1) * chunkW / 48) - 2;
        s.top = std::floor(WorldNumber("surface_y") / 48);
        s.c0 = s.cmin + std::floor(Hash(cx, 3, 194) * (s.cmax - s.cmin - s.width + 2));
        return s;
    }
    std::set<Cell> Paint(const RValue& chunk) {
        Script(scr_stones::vnl_Script_world_paint_surface_wall, chunk);
        return MapCells(chunk);
    }
    static std::map<int, std::pair<int, int>> RowSpans(const std::set<Cell>& cells) {
        std::map<int, std::pair<int, int>> spans;
        for (const Cell& c : cells) {
            auto it = spans.find(c.second);
            if (it == spans.end()) spans[c.second] = {c.first, c.first};
            else it->second = {std::min(it->second.first, c.first), std::max(it->second.second, c.first)};
        }
        return spans;
    }
};

TEST_F(StoneWallTest, WallShapesOverManyChunks) {
    const double deepMin = std::max(3.0, Wld("surface_wall_min_deep_width_cells"));
    int painted = 0;
    for (double seed : {5.0, 777.0, 31337.0}) {
        Set(World(), "seed", Num(seed));
        for (int cx : {-40, -31, -22, -13, -7, 6, 9, 17, 26, 35, 44}) {
            const Setup s = WallSetup(cx);
            vnl::Local chunk = Chunk(cx);
            const std::set<Cell> cells = Paint(chunk);
            if (cells.empty()) continue;
            ++painted;
            const std::string where = "seed " + std::to_string(int(seed)) + " chunk " + std::to_string(cx);
            EXPECT_GE(double(cells.size()), s.width * 3) << where;
            // Rows 0..2: exactly the starting width, unbitten.
            for (int w = 0; w < 3; ++w)
                for (int c = int(s.cmin) - 2; c <= int(s.cmax) + 2; ++c)
                    EXPECT_EQ(cells.count({c, int(s.top) + w}) == 1, c >= s.c0 && c < s.c0 + s.width) << where;
            const auto spans = RowSpans(cells);
            std::map<int, std::pair<int, int>> columnRows;
            for (const Cell& c : cells) {
                EXPECT_TRUE(c.first >= s.cmin && c.first <= s.cmax) << where;
                EXPECT_TRUE(c.second >= s.top && c.second < s.top + s.rows) << where;
                auto it = columnRows.find(c.first);
                if (it == columnRows.end()) columnRows[c.first] = {c.second, c.second};
                else it->second = {std::min(it->second.first, c.second), std::max(it->second.second, c.second)};
            }
            // Above the rounded bottom no row is narrower than deepMin.
            for (const auto& [row, span] : spans) {
                if (row - s.top < s.depth - 14) { EXPECT_GE(span.second - span.first + 1, deepMin) << where << " row " << row; }
            }
            // A column that starts at the surface reaches at least 3 rows down.
            for (const auto& [col, r] : columnRows) {
                if (r.first == s.top) { EXPECT_GE(r.second - r.first + 1, 3) << where; }
            }
            // Stone above the top row for the tile choice: no top-edge tile on row 0.
            for (const Cell& c : cells) {
                if (c.second != s.top) continue;
                const RValue* cell = Member(*Member(chunk, "stone_map"), Key(c.first, c.second).c_str());
                const double tr = Number(*cell, "tr");
                EXPECT_TRUE(tr >= 2) << where << " top cell tile row " << tr;
            }
        }
    }
    EXPECT_GT(painted, 25);
}

TEST_F(StoneWallTest, LakesInsideAWall) {
    // Straight sides: every side move is refused, so the wall keeps columns c0 .. c0 + width - 1.
    Tune("surface_wall_min_deep_width_cells", 100);
    const double cx = 9;
    const Setup s = WallSetup(cx);
    const double L = s.c0, R = s.c0 + s.width - 1;
    const std::set<Cell> plain = Paint(Chunk(cx));
    ASSERT_FALSE(plain.empty());
    for (const Cell& c : plain) ASSERT_TRUE(c.first >= L && c.first <= R);

    // A lake in the middle of the wall, 30 rows down: no cell on its body,
    // and a way out of the wall from its centre.
    {
        const double bw = 40, bh = 30;
        const double mx = (L * 48 + (R + 1) * 48) / 2 + 13, my = (s.top + 30) * 48 + 20;
        vnl::Local chunk = Chunk(cx);
        AddLake(chunk, Lake(mx - bw / 2, my - bh / 2, bw, bh));
        const std::set<Cell> cells = Paint(chunk);
        ASSERT_FALSE(cells.empty());
        for (const Cell& c : cells) {
            const bool onBody = c.first * 48 + 48 > mx - bw / 2 && c.first * 48 < mx + bw / 2 &&
                                c.second * 48 + 48 > my - bh / 2 && c.second * 48 < my + bh / 2;
            EXPECT_FALSE(onBody) << c.first << ":" << c.second;
        }
        std::set<Cell> seen{{int(std::floor(mx / 48)), int(std::floor(my / 48))}};
        std::queue<Cell> open;
        open.push(*seen.begin());
        bool out = false;
        while (!open.empty() && !out) {
            const Cell p = open.front();
            open.pop();
            if (p.first < L || p.first > R) out = true;
            for (const Cell& q : {Cell{p.first + 1, p.second}, Cell{p.first - 1, p.second}, Cell{p.first, p.second + 1},
                                 Cell{p.first, p.second - 1}}) {
                if (cells.count(q) || !seen.insert(q).second) continue;
                if (q.second < s.top || q.second > s.top + s.rows) continue;
                open.push(q);
            }
        }
        EXPECT_TRUE(out) << "the lake's tunnel leads out of the wall";
    }
    // The game's own lake bodies, each at a few depths and hollow keys (the
    // far lakes put first only move the key): the lobed hollow does not
    // always reach a big body's corners, yet no wall cell lies in the water.
    vnl::Local layouts = Script(scr_world::vnl_Script_lake_layout);
    int cases = 0;
    for (int32_t k = 0; k < Length(&layouts); ++k) {
        const double bw = Number(At(&layouts, k), "body_w"), bh = Number(At(&layouts, k), "body_h");
        for (int far = 0; far < 4; ++far) {
            for (double down : {12.0, 31.0, 47.0}) {
                const double bx = std::floor((L * 48 + (R + 1) * 48) / 2 - bw / 2) + far * 7;
                const double by = (s.top + down) * 48 + 5;
                vnl::Local chunk = Chunk(cx);
                for (int i = 0; i < far; ++i) AddLake(chunk, Lake(bx, (s.top + s.rows + 5 + 2 * i) * 48, 8, 8));
                AddLake(chunk, Lake(bx, by, bw, bh));
                for (const Cell& c : Paint(chunk)) {
                    EXPECT_FALSE(c.first * 48 + 48 > bx && c.first * 48 < bx + bw && c.second * 48 + 48 > by &&
                                 c.second * 48 < by + bh)
                        << "body " << bw << " x " << bh << " at " << bx << "," << by << ": stone " << c.first << ":"
                        << c.second;
                }
                ++cases;
            }
        }
    }
    EXPECT_GE(cases, 24);
    // A small lake in row 1 exactly halfway: the tunnel leaves on the left;
    // one pixel to the right, on the right.
    for (double shift : {0.0, 1.0}) {
        const double mx = (L * 48 + (R + 1) * 48) / 2 + shift, my = (s.top + 1) * 48 + 24;
        vnl::Local chunk = Chunk(cx);
        AddLake(chunk, Lake(mx - 4, my - 4, 8, 8));
        const std::set<Cell> cells = Paint(chunk);
        int leftCut = 0, rightCut = 0;
        for (const Cell& c : plain) {
            if (cells.count(c)) continue;
            if ((c.first + 0.5) * 48 < mx) ++leftCut;
            else ++rightCut;
        }
        EXPECT_GT(leftCut + rightCut, 0);
        if (shift == 0) { EXPECT_GT(leftCut, rightCut + 2) << "exits left"; }
        else { EXPECT_GT(rightCut, leftCut + 2) << "exits right"; }
    }
    // A tall lake whose grown box ends exactly at the wall's left edge is not
    // cut into the wall; one a cell further in is.
    for (double overlap : {0.0, 48.0}) {
        const double clr = Wld("stone_water_clearance_px");
        const double bw = 400, bh = 600;
        const double bx = L * 48 + overlap - clr - bw;
        vnl::Local chunk = Chunk(cx);
        AddLake(chunk, Lake(bx, (s.top + 20) * 48, bw, bh));
        const std::set<Cell> cells = Paint(chunk);
        if (overlap == 0) { EXPECT_EQ(cells, plain); }
        else { EXPECT_NE(cells, plain); }
    }
}

TEST_F(StoneWallTest, NoWallInTheStartZoneOrANarrowChunk) {
    // The start chunk: every attempt reaches into the start zone.
    EXPECT_TRUE(Paint(Chunk(0)).empty());
    EXPECT_TRUE(Paint(Chunk(1)).empty());
    // Room for no wall at all.
    Tune("surface_wall_min_width_cells", 30);
    EXPECT_TRUE(Paint(Chunk(12)).empty());
}

}  // namespace
}  // namespace stone_gen_test
