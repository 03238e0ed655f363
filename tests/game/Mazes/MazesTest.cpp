// Mazes and rock clusters: the carving tools on hand-made grids (stream,
// cells, discs, rooms, tunnels, distance field, dig-out, branches,
// hollows), the two builders, finishing, cluster placement and the painting
// of built parts into chunks, and the generated world (order independence,
// connectivity of every hollow).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/scr_stones/scr_stones_maze.h"
#include "game/scr_world/scr_world_caves.h"
#include "game/scr_world/scr_world_chunks.h"
#include "game/scr_world/scr_world_capture.h"
#include "game/scr_world/scr_world_details.h"
#include "game/scr_world/scr_world_draw.h"
#include "tests/game/Stones/StoneGenFixture.h"

namespace {

using namespace scr_stones::maze;
using stone_gen_test::Cell;

constexpr double kSeed = 12345;

// A plain grid of w x h cells at world (c1, top), bounds its whole area.
MazeGrid Plain(int w, int h, int keepTop = 0, double key = 5) {
    MazeGrid g;
    g.key = key;
    g.c1 = 100;
    g.top = 20;
    g.w = w;
    g.h = h;
    g.c2 = g.c1 + w - 1;
    g.keepTop = keepTop;
    g.xmin = g.c1;
    g.xmax = g.c2;
    g.ymin = g.top;
    g.ymax = g.top + h - 1;
    g.open.assign(size_t(w * h), 0);
    g.seed = kSeed;
    return g;
}
bool OpenXY(const MazeGrid& g, int x, int y) { return g.open[size_t(x + y * g.w)] != 0; }
int OpenCount(const MazeGrid& g) { return int(std::count(g.open.begin(), g.open.end(), 1)); }

// Cells reachable (8-neighbour) through open cells, or cells outside a
// cluster's outline, from the grid's border cells below its kept rows.
std::vector<uint8_t> Reached(const MazeGrid& g) {
    std::vector<uint8_t> seen(g.open.size(), 0);
    std::deque<int> q;
    auto passable = [&](int i) { return g.open[size_t(i)] != 0 || (g.HasOutline() && g.inside[size_t(i)] == 0); };
    for (int i = 0; i < g.w * g.h; ++i) {
        const int x = i % g.w, y = i / g.w;
        const bool border = (x == 0 || x == g.w - 1 || y == 0 || y == g.h - 1) && y >= g.keepTop;
        if (border && passable(i)) {
            seen[size_t(i)] = 1;
            q.push_back(i);
        }
    }
    while (!q.empty()) {
        const int i = q.front();
        q.pop_front();
        const int x = i % g.w, y = i / g.w;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= g.w || ny >= g.h) continue;
                const int j = nx + ny * g.w;
                if (!seen[size_t(j)] && passable(j)) {
                    seen[size_t(j)] = 1;
                    q.push_back(j);
                }
            }
    }
    return seen;
}

// The rooms whose centre cell is not joined to the grid's open border.
int SealedRooms(const Carved& c) {
    const std::vector<uint8_t> seen = Reached(c.grid);
    int sealed = 0;
    for (const MazeRoom& r : c.rooms) {
        const int x = int(std::floor(r.cx) - c.grid.c1), y = int(std::floor(r.cy) - c.grid.top);
        if (x < 0 || y < 0 || x >= c.grid.w || y >= c.grid.h || !seen[size_t(x + y * c.grid.w)]) ++sealed;
    }
    return sealed;
}

// --- the stream, cells and discs -------------------------------------------------

TEST(MazeGridTest, EachToolTakesItsDrawsFromTheStream) {
    MazeGrid g = Plain(30, 30);
    EXPECT_EQ(MazeRng(g), scr_world::WorldHash01(5, 1, 220, kSeed));
    EXPECT_EQ(g.n, 1);
    struct Case {
        const char* what;
        double draws;
        void (*run)(MazeGrid&);
    };
    const Case cases[] = {
        {"rng_int(5, 5)", 1, [](MazeGrid& m) { EXPECT_EQ(MazeRngInt(m, 5, 5), 5); }},
        {"a tunnel shorter than one step", 2,
         [](MazeGrid& m) { EXPECT_TRUE(MazeTunnel(m, 110, 30, 0, 0.5, 1, 2, nullptr, false).empty()); }},
        {"a dig-out starting on a source", 1,
         [](MazeGrid& m) { MazeDigOut(m, MazeDistance(m, nullptr), 0, 5); }},
        {"branches on an empty path", 1,
         [](MazeGrid& m) {
             std::vector<MazeRoom> rooms;
             MazeBranches(m, {}, rooms);
             EXPECT_TRUE(rooms.empty());
         }},
        {"a cave only touching the box", 0,
         [](MazeGrid& m) { MazeCaveHollows(m, 0, 0, 480, 480, {{480, 0, 600, 100}, {0, 480, 100, 600}}); }},
    };
    for (const Case& c : cases) {
        MazeGrid m = Plain(30, 30);
        c.run(m);
        EXPECT_EQ(m.n, c.draws) << c.what;
        EXPECT_EQ(OpenCount(m), 0) << c.what;
    }
    // A room takes its two draws before it opens anything: the same
    // room from a stream two draws further on is shaped differently.
    MazeGrid a = Plain(30, 30), b = Plain(30, 30);
    MazeRoomCarve(a, 115, 35, 4, 3);
    EXPECT_EQ(a.n, 2);
    EXPECT_GT(OpenCount(a), 0);
    MazeRng(b);
    MazeRng(b);
    MazeRoomCarve(b, 115, 35, 4, 3);
    EXPECT_NE(a.open, b.open);
}

TEST(MazeGridTest, CellsAndDiscs) {
    Tuning t;
    MazeGrid maze = NewMazeGrid(4, 100, 119, 10, 68, kSeed, t);
    for (double row = 10; row < 13; ++row) {
        MazeOpenAt(maze, 105, row);
        EXPECT_FALSE(MazeIsOpen(maze, 105, row)) << row;
    }
    MazeOpenAt(maze, 105, 13);
    EXPECT_TRUE(MazeIsOpen(maze, 105, 13));
    EXPECT_FALSE(MazeIsOpen(maze, 99, 13));
    EXPECT_FALSE(MazeIsOpen(maze, 105, 10 + maze.h));
    EXPECT_TRUE(MazeInside(maze, 0, 0));
    MazeGrid cluster = NewClusterGrid(9, 50, 80, 20, kSeed, t);
    MazeOpenAt(cluster, cluster.c1 + 3, cluster.top);
    EXPECT_TRUE(MazeIsOpen(cluster, cluster.c1 + 3, cluster.top));

    MazeGrid g = Plain(20, 20);
    MazeDisc(g, 110.5, 30.5, 1);
    EXPECT_EQ(OpenCount(g), 5);
    for (auto [x, y] : std::vector<Cell>{{10, 10}, {9, 10}, {11, 10}, {10, 9}, {10, 11}}) { EXPECT_TRUE(OpenXY(g, x, y)); }
    MazeGrid h = Plain(20, 20);
    MazeDisc(h, 110.5, 30.5, 0.5);
    EXPECT_EQ(OpenCount(h), 1);
    MazeGrid e = Plain(20, 20);
    MazeDisc(e, 100.5, 20.5, 2);  // on the corner cell: only its quarter lies in the grid
    EXPECT_EQ(OpenCount(e), 6);
    EXPECT_TRUE(OpenXY(e, 0, 0) && OpenXY(e, 2, 0) && OpenXY(e, 1, 1) && OpenXY(e, 0, 2));
}

// --- the distance field and the dig-out ---------------------------------------------

TEST(MazeGridTest, DistanceFieldIsTheDistanceToTheNearestSource) {
    MazeGrid g = Plain(7, 7);
    EXPECT_EQ(MazeDistance(g, nullptr)[3 + 3 * 7], 3);
    MazeGrid one = Plain(21, 21);
    one.open[size_t(10 + 10 * 21)] = 1;
    const std::vector<int> d = MazeDistance(one, nullptr);
    EXPECT_EQ(d[size_t(10 + 10 * 21)], 0);
    EXPECT_EQ(d[size_t(11 + 10 * 21)], 1);
    EXPECT_EQ(d[size_t(10 + 9 * 21)], 1);
    EXPECT_EQ(d[size_t(11 + 11 * 21)], 2);
    std::vector<uint8_t> mask(one.open.size(), 0);
    mask[size_t(10 + 10 * 21)] = 1;
    EXPECT_EQ(MazeDistance(one, &mask)[size_t(10 + 10 * 21)], 10);
    MazeGrid cl = NewClusterGrid(3, 0, 0, 20, kSeed, Tuning{});
    const std::vector<int> dc = MazeDistance(cl, nullptr);
    for (size_t i = 0; i < dc.size(); ++i)
        if (!cl.inside[i]) { ASSERT_EQ(dc[i], 0) << i; }
    // Random grids, with and without kept rows, against brute force.
    for (int k = 0; k < 30; ++k) {
        MazeGrid r = Plain(9 + k % 5, 8 + k % 4, k % 2 ? 3 : 0);
        for (size_t i = 0; i < r.open.size(); ++i)
            r.open[i] = scr_world::WorldHash01(k, double(i), 7, kSeed) < 0.06 ? 1 : 0;
        const std::vector<int> f = MazeDistance(r, nullptr);
        for (int i = 0; i < r.w * r.h; ++i) {
            int best = 1 << 20;
            for (int j = 0; j < r.w * r.h; ++j) {
                const int x = j % r.w, y = j / r.w;
                const bool border = (x == 0 || y == 0 || x == r.w - 1 || y == r.h - 1) && y >= r.keepTop;
                if (r.open[size_t(j)] || border) best = std::min(best, std::abs(x - i % r.w) + std::abs(y - i / r.w));
            }
            ASSERT_EQ(f[size_t(i)], best) << "grid " << k << " cell " << i;
        }
    }
}

TEST(MazeGridTest, DigOutWalksDownhillToAnOpening) {
    MazeGrid g = Plain(41, 41);
    g.open[size_t(20 + 20 * 41)] = 1;
    const std::vector<int> d = MazeDistance(g, nullptr);
    const int end = MazeDigOut(g, d, 23, 20);
    EXPECT_EQ(end, 20 + 20 * 41);
    EXPECT_EQ(g.n, 1);
    for (int x = 20; x <= 22; ++x) EXPECT_TRUE(OpenXY(g, x, 20)) << x;
    for (int y = 15; y <= 25; ++y)
        for (int x = 15; x <= 27; ++x)
            if (y < 19 || y > 21 || x < 19 || x > 24) { EXPECT_FALSE(OpenXY(g, x, y)) << x << "," << y; }
    // Ties: upper-left before upper before upper-right before left.
    struct Tie {
        std::vector<Cell> lows;
        Cell first;
    };
    for (const Tie& t : std::vector<Tie>{{{{3, 1}, {1, 1}}, {1, 1}}, {{{3, 1}, {2, 1}}, {2, 1}},
                                         {{{1, 2}, {3, 1}}, {3, 1}}, {{{3, 3}, {1, 2}}, {1, 2}}}) {
        MazeGrid m = Plain(5, 5);
        std::vector<int> f(25, 5);
        f[2 + 2 * 5] = 3;
        for (const Cell& c : t.lows) f[size_t(c.first + c.second * 5)] = 0;
        EXPECT_EQ(MazeDigOut(m, f, 2, 2), t.first.first + t.first.second * 5);
    }
}

// --- tunnels and rooms ---------------------------------------------------------------

TEST(MazeGridTest, TunnelsMirrorAtTheirBoundsAndStopAtTheirTarget) {
    Tuning calm;
    calm.bulgeChance = 0;
    MazeGrid g = Plain(40, 40);
    g.tune = calm;
    g.xmin = 105;
    g.xmax = 130;
    g.ymin = 25;
    g.ymax = 50;
    // Past xmax: x stays for that step, then the walk heads back left.
    const Path p = MazeTunnel(g, 129.8, 40, 0, 1.8, 1, 1, nullptr, false);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[1][0], p[0][0]);
    EXPECT_NE(p[1][1], p[0][1]);
    EXPECT_LT(p[2][0], p[1][0]);
    // Past xmax and ymax at once: both stay, the heading turns about.
    MazeGrid c = g;
    const Path q = MazeTunnel(c, 129.8, 49.8, 315, 1.8, 1, 1, nullptr, false);
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[1], q[0]);
    EXPECT_LT(q[2][0], q[1][0]);
    EXPECT_LT(q[2][1], q[1][1]);
    // With a target the walk ends at its first point within one cell of it.
    const Point target{125, 30};
    const Path t = MazeTunnel(g, 108, 45, PointDirection(108, 45, 125, 30), 400, 1, 2, &target, false);
    ASSERT_FALSE(t.empty());
    EXPECT_LT(PointDistance(t.back()[0], t.back()[1], 125, 30), 1);
    for (size_t i = 0; i + 1 < t.size(); ++i) { EXPECT_GE(PointDistance(t[i][0], t[i][1], 125, 30), 1 - 1e-5); }
    EXPECT_LT(t.size(), 200u);
    // Random walks that start inside stay inside.
    for (int k = 0; k < 40; ++k) {
        MazeGrid r = Plain(40, 40, 0, 100 + k);
        r.xmin = 105;
        r.xmax = 130;
        r.ymin = 25;
        r.ymax = 50;
        for (const Point& pt : MazeTunnel(r, 117, 37, k * 37.0, 120, 1, 2, nullptr, false)) {
            ASSERT_TRUE(pt[0] >= 105 - 1e-5 && pt[0] <= 130 + 1e-5 && pt[1] >= 25 - 1e-5 && pt[1] <= 50 + 1e-5)
                << k << ": " << pt[0] << "," << pt[1];
        }
    }
    // A room asked for at the grid's left edge is moved in by half its width.
    MazeGrid m = g;
    const MazeRoom room = MazeRoomCarve(m, 90, 40, 4, 3);
    EXPECT_EQ(room.cx, 105 + 2);
    EXPECT_EQ(room.cy, 40);
}

// --- branches and hollows -------------------------------------------------------------

// The value of the stream's next draw.
double NextDraw(const MazeGrid& g) { return scr_world::WorldHash01(g.key, g.n + 1, 220, g.seed); }

TEST(MazeGridTest, ChamberAndWaterRollsAtTheirChanceFail) {
    // One branch from one point; the draws up to the chamber roll replayed.
    Tuning t;
    t.branchesMin = t.branchesMax = 1;
    MazeGrid base = Plain(60, 60);
    base.tune = t;
    base.xmin = 105;
    base.xmax = 150;
    base.ymin = 25;
    base.ymax = 70;
    const Path path{{125, 45}};
    MazeGrid replay = base;
    MazeRngInt(replay, 1, 1);
    MazeRng(replay);
    const double dir = 360 * MazeRng(replay);
    const double len = 8 + 22 * MazeRng(replay);
    ASSERT_FALSE(MazeTunnel(replay, 125, 45, dir, len, 0.8, 1.6, nullptr, false).empty());
    const double chamberRoll = NextDraw(replay);
    MazeRng(replay);
    const double waterRoll = NextDraw(replay);
    struct Case {
        double chamber, water;
        size_t rooms;
        bool wet;
    };
    for (const Case& c : {Case{chamberRoll, 1, 0, false}, Case{chamberRoll + 1e-3, waterRoll, 1, false},
                          Case{chamberRoll + 1e-3, waterRoll + 1e-3, 1, true}}) {
        MazeGrid g = base;
        g.tune.chamberChance = c.chamber;
        g.tune.waterShare = c.water;
        std::vector<MazeRoom> rooms;
        MazeBranches(g, path, rooms);
        ASSERT_EQ(rooms.size(), c.rooms) << c.chamber;
        if (c.rooms) {
            EXPECT_EQ(rooms[0].water, c.wet);
            EXPECT_EQ(rooms[0].foodMin, 14);
            if (c.wet) { EXPECT_EQ(rooms[0].rx, 3.0); }
        }
    }
}

TEST(MazeGridTest, HollowsGoOnlyWhereTheRockIsThickerThanTheLimit) {
    // An open grid with one solid square: side 11 puts its centre 6 cells
    // from the nearest opening, side 13 puts it 7 away.
    for (int side : {11, 13}) {
        MazeGrid g = Plain(31, 31);
        std::fill(g.open.begin(), g.open.end(), 1);
        for (int y = 15 - side / 2; y <= 15 + side / 2; ++y)
            for (int x = 15 - side / 2; x <= 15 + side / 2; ++x) g.open[size_t(x + y * 31)] = 0;
        std::vector<MazeRoom> rooms;
        MazeHollows(g, rooms);
        EXPECT_EQ(rooms.size(), side == 13 ? 1u : 0u) << side;
        if (side == 11) { EXPECT_EQ(g.n, 0); }
        if (side == 13) { EXPECT_EQ(rooms[0].foodMin, 3); }
    }
    // A large solid grid gets its 3 x 16 hollows and no more.
    MazeGrid big = Plain(200, 200);
    std::vector<MazeRoom> rooms;
    MazeHollows(big, rooms);
    EXPECT_EQ(rooms.size(), 48u);
}

TEST(MazeGridTest, CaveHollowsOpenAroundTheCaveAndDigOut) {
    MazeGrid g = Plain(40, 40);
    const double x0 = g.c1 * 48, y0 = g.top * 48;
    MazeCaveHollows(g, x0, y0, x0 + 40 * 48, y0 + 40 * 48, {{x0 + 18 * 48, y0 + 18 * 48, x0 + 22 * 48, y0 + 21 * 48}});
    EXPECT_TRUE(OpenXY(g, 20, 19));
    EXPECT_GT(g.n, 1);
    Carved c;
    c.grid = g;
    c.rooms.push_back(MazeRoom{g.c1 + 20.5, g.top + 19.5, 1, 1});
    EXPECT_EQ(SealedRooms(c), 0);
}

// Every chamber and hollow joined to the open network, over hundreds of keys
// and seeds of both builders (k = 26 once left a hollow of each sealed);
// without the mend some stay sealed.
TEST(MazeGridTest, EveryHollowIsJoinedToTheOpenNetwork) {
    Tuning t;
    int sealedWithout = 0;
    for (bool mend : {true, false}) {
        SetHollowMendForTests(mend);
        int sealed = 0, rooms = 0;
        for (int k = 0; k < (mend ? 400 : 24); ++k) {
            const double seed = 1000 + k * 7919;
            const Carved m = CarveMaze(k * 3 + 2, 200, 200 + 12 + (k * 7) % 70, 10, 68, seed, t, {});
            const Carved c = CarveCluster(90000 + k, 300, 400, 20 + k % 9, seed, t, {});
            rooms += int(m.rooms.size() + c.rooms.size());
            sealed += SealedRooms(m) + SealedRooms(c);
        }
        if (mend) {
            EXPECT_EQ(sealed, 0);
            EXPECT_GT(rooms, 200);
        } else {
            sealedWithout = sealed;
        }
    }
    SetHollowMendForTests(true);
    EXPECT_GT(sealedWithout, 0);
    // A cluster grid (no kept rows) whose walks all end on openings is the
    // same with and without the mend, draw for draw.
    for (int k = 0; k < 24; ++k) {
        const double seed = 1000 + k * 7919;
        const Carved with = CarveCluster(90000 + k, 300, 400, 20 + k % 9, seed, t, {});
        SetHollowMendForTests(false);
        const Carved without = CarveCluster(90000 + k, 300, 400, 20 + k % 9, seed, t, {});
        SetHollowMendForTests(true);
        if (SealedRooms(without) == 0) {
            EXPECT_EQ(with.grid.n, without.grid.n) << k;
            EXPECT_EQ(with.grid.open, without.grid.open) << k;
        }
    }
}

// --- the builders ---------------------------------------------------------------------

TEST(MazeBuildTest, AMazeHangsFromTheSurfaceAndIsCrossedFlankToFlank) {
    Tuning t;
    const Carved c = CarveMaze(11, 300, 339, 10, 68, kSeed, t, {});
    const MazeGrid& g = c.grid;
    std::set<std::array<double, 2>> solid(c.solid.begin(), c.solid.end());
    for (double col = 300; col <= 339; ++col)
        for (double row = 10; row < 13; ++row) EXPECT_TRUE(solid.count(std::array<double, 2>{col, row})) << col << ":" << row;
    for (const auto& s : c.solid) { EXPECT_FALSE(MazeIsOpen(g, s[0], s[1])); }
    double deepest = 0;
    for (const auto& s : c.solid)
        if (s[0] == 319 || s[0] == 320) deepest = std::max(deepest, s[1] - 10 + 1);
    EXPECT_GE(deepest, 67);
    EXPECT_LE(deepest, 69);
    // Chambers come before hollows in the room list.
    bool hollowSeen = false;
    for (const MazeRoom& r : c.rooms) {
        if (r.foodMin == t.hollowFoodMin) hollowSeen = true;
        if (r.foodMin == t.foodMin) { EXPECT_FALSE(hollowSeen); }
    }
    // A fill from the left flank's open cells reaches the right flank.
    std::vector<uint8_t> seen(g.open.size(), 0);
    std::deque<int> q;
    for (int y = 0; y < g.h; ++y)
        if (OpenXY(g, 0, y)) {
            seen[size_t(y * g.w)] = 1;
            q.push_back(y * g.w);
        }
    ASSERT_FALSE(q.empty());
    bool across = false;
    while (!q.empty()) {
        const int i = q.front();
        q.pop_front();
        if (i % g.w == g.w - 1) across = true;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = i % g.w + dx, y = i / g.w + dy;
                if (x < 0 || y < 0 || x >= g.w || y >= g.h) continue;
                const int j = x + y * g.w;
                if (!seen[size_t(j)] && g.open[size_t(j)]) {
                    seen[size_t(j)] = 1;
                    q.push_back(j);
                }
            }
    }
    EXPECT_TRUE(across);
    // The same key and seed give the same maze; another key another.
    EXPECT_EQ(CarveMaze(11, 300, 339, 10, 68, kSeed, t, {}).solid, c.solid);
    EXPECT_NE(CarveMaze(12, 300, 339, 10, 68, kSeed, t, {}).solid, c.solid);
}

TEST(MazeBuildTest, AClusterIsStoneOnlyInsideItsOutline) {
    Tuning t;
    const Carved c = CarveCluster(90003, 500, 300, 24, kSeed, t, {});
    const MazeGrid& g = c.grid;
    ASSERT_GT(c.solid.size(), 500u);
    for (const auto& s : c.solid) {
        const size_t i = size_t(s[0] - g.c1) + size_t(s[1] - g.top) * size_t(g.w);
        ASSERT_TRUE(g.inside[i] && !g.open[i]);
    }
    // With no entrances, branches or hollows only the two main tunnels
    // are carved, in the order the stream gives them.
    Tuning bare = t;
    bare.entrancesMin = bare.entrancesMax = 0;
    bare.branchesMin = bare.branchesMax = 0;
    bare.solidMax = 1e9;
    const Carved only = CarveCluster(90003, 500, 300, 24, kSeed, bare, {});
    MazeGrid r = NewClusterGrid(90003, 500, 300, 24, kSeed, bare);
    const double d0 = MazeRng(r) * 360;
    const double d1 = d0 + 180 + (MazeRng(r) - 0.5) * 80;
    const Point p0{500.5 + LengthdirX(26, d0), 300.5 + LengthdirY(26, d0)};
    Point mid;
    mid[0] = 500.5 + (MazeRng(r) - 0.5) * 24 * 0.6;
    mid[1] = 300.5 + (MazeRng(r) - 0.5) * 24 * 0.6;
    const Point p1{500.5 + LengthdirX(26, d1), 300.5 + LengthdirY(26, d1)};
    const Path a = MazeTunnel(r, p0[0], p0[1], PointDirection(p0[0], p0[1], mid[0], mid[1]), 200, 1, 2.4, &mid, true);
    const Point last = a.empty() ? mid : a.back();
    MazeTunnel(r, last[0], last[1], PointDirection(last[0], last[1], p1[0], p1[1]), 200, 1, 2.4, &p1, true);
    MazeRngInt(r, 0, 0);  // entrances
    MazeRngInt(r, 0, 0);  // branches
    EXPECT_EQ(only.grid.open, r.open);
    EXPECT_EQ(only.grid.n, r.n);
    EXPECT_TRUE(only.rooms.empty());
}

// --- the game: finishing, placement, painting ----------------------------------------

class MazesTest : public stone_gen_test::StoneGenTest {
protected:
    // A maze obstacle of columns c1..c2, not built.
    vnl::Local Obstacle(double key, double c1, double c2) {
        vnl::Local ob = Struct();
        Set(ob, "kind", Text("maze"));
        Set(ob, "key", Num(key));
        Set(ob, "c1", Num(c1));
        Set(ob, "c2", Num(c2));
        Set(ob, "x1", Num(c1 * 48));
        Set(ob, "x2", Num((c2 + 1) * 48));
        return ob;
    }
    vnl::Local Text(const char* s) {
        vnl::Local v;
        RValue_SetString(&v, s);
        return v;
    }
    // An empty generated-style chunk.
    vnl::Local Empty(double cx) {
        vnl::Local c = Chunk(cx);
        Set(c, "foods", EmptyArray());
        Set(c, "rows", Num(0));
        return c;
    }
    bool SameRecord(const RValue& a, const RValue& b) {
        return RValue_Kind(&a) == VALUE_OBJECT && RValue_Kind(&b) == VALUE_OBJECT && a.pObj == b.pObj;
    }
    int32_t ClusterCount() {
        vnl::Local l = Script(scr_stones::vnl_Script_world_rock_clusters);
        return Length(&l);
    }
    const RValue& Entry(const RValue& data, int32_t i) { return At(Member(data, "entries"), i); }
};

TEST_F(MazesTest, FinishingTurnsRoomsIntoLakesAndSalt) {
    const double chunkW = WorldNumber("chunk_w");
    // A 10 x 6 solid block at the surface row 10, and four rooms: wet and
    // inside one chunk, wet across a chunk border, dry, dry with no food.
    auto carved = [&](bool withSolid) {
        Carved c;
        c.grid = Plain(30, 30, 0, 77);
        c.grid.top = 10;
        if (withSolid)
            for (double r = 10; r < 16; ++r)
                for (double col = 40; col < 50; ++col) c.solid.push_back({col, r});
        const double mid = (chunkW * 2 + chunkW / 2) / 48;
        const double border = chunkW * 3 / 48;
        c.rooms.push_back({mid, 30, 3, 2.2, true, 14, 20});
        c.rooms.push_back({border, 30, 3, 2.2, true, 14, 20});
        c.rooms.push_back({mid, 40, 3, 2, false, 2, 2});
        c.rooms.push_back({45, 13, 3, 2.2, true, 3, 3});  // in the rock: no water, no salt
        c.rooms.push_back({mid, 50, 3, 2, false, 0, 0});
        return c;
    };
    Carved roof = carved(true), flat = carved(true);
    vnl::Local a = MazeFinish(Self(), Self(), roof, 39, 50, 9, 18, true);
    vnl::Local b = MazeFinish(Self(), Self(), flat, 39, 50, 9, 18, false);
    const RValue* ea = Member(a, "entries");
    const RValue* eb = Member(b, "entries");
    ASSERT_EQ(Length(ea), 60);
    ASSERT_EQ(Length(eb), 60);
    int differ = 0;
    for (int32_t i = 0; i < 60; ++i) {
        EXPECT_EQ(Number(At(ea, i), "col"), Number(At(eb, i), "col"));
        EXPECT_EQ(Number(At(ea, i), "row"), Number(At(eb, i), "row"));  // blob order both times
        EXPECT_GE(Number(At(ea, i), "row"), 10);
        if (Number(At(ea, i), "tr") != Number(At(eb, i), "tr") || Number(At(ea, i), "tc") != Number(At(eb, i), "tc"))
            ++differ;
        if (Number(At(ea, i), "row") != 10) { EXPECT_EQ(Number(At(ea, i), "tr"), Number(At(eb, i), "tr")); }
    }
    EXPECT_GT(differ, 0);  // the top row is dressed as stone going on upwards
    // Rooms: the lake of room 0 only; 2 food items from the dry room and
    // 14..20 from the wet room across the border; none from the room in the
    // rock (its lake would touch the stone, its salt would lie in it) nor
    // from the last one.
    const RValue* lakes = Member(a, "lakes");
    ASSERT_EQ(Length(lakes), 1);
    EXPECT_EQ(Number(At(lakes, 0), "seed"), 700);
    EXPECT_EQ(Number(At(lakes, 0), "cx"), 2);
    EXPECT_EQ(Number(At(lakes, 0), "amount"), Wld("maze_water_amount"));
    const RValue* foods = Member(a, "foods");
    ASSERT_GE(Length(foods), 16);
    ASSERT_LE(Length(foods), 22);
    int dry = 0;
    for (int32_t i = 0; i < Length(foods); ++i) {
        const double y = Number(At(foods, i), "y");
        EXPECT_EQ(Member(At(foods, i), "collected"), nullptr);
        if (std::fabs(y - 40 * 48) < 100) ++dry;
        EXPECT_GT(std::fabs(y - 50 * 48), 100);
        const double x = Number(At(foods, i), "x");
        EXPECT_FALSE(x >= 40 * 48 && x < 50 * 48 && y >= 10 * 48 && y < 16 * 48) << x << "," << y;
    }
    EXPECT_EQ(dry, 2);
    // The room with no food takes only its count draw: a room list without
    // it ends one draw earlier.
    Carved fewer = carved(true);
    fewer.rooms.pop_back();
    MazeFinish(Self(), Self(), fewer, 39, 50, 9, 18, true);
    EXPECT_EQ(fewer.grid.n + 1, roof.grid.n);
    // No solid cells: no entries, the rooms all the same (the room that was
    // in the rock now holds its lake).
    Carved none = carved(false);
    vnl::Local e = MazeFinish(Self(), Self(), none, 39, 50, 9, 18, true);
    EXPECT_EQ(Length(Member(e, "entries")), 0);
    EXPECT_EQ(Length(Member(e, "lakes")), 2);
    EXPECT_EQ(Length(Member(e, "foods")), Length(foods));
}

// The stone a spy membership test answers for.
std::set<std::pair<int, int>> g_spyStone;
RValue& SpyIsStone(CInstance*, CInstance*, RValue& result, int32_t argc, RValue** args) {
    const std::pair<int, int> c{int(vnl::Real(vnl::Argument(argc, args, 0))), int(vnl::Real(vnl::Argument(argc, args, 1)))};
    return vnl::Return(result, vnl::Bool(g_spyStone.count(c) != 0));
}

// The solid cells go to the finish as cells: their key names are still
// added in the order a key set of them is written, then the hole the
// smoothing fills and the roof row above (a struct lists its members in
// the order of their names, so saves keep theirs); every cell shows the
// autotile's tile over the finished stone with the roof row above it.
TEST_F(MazesTest, FinishingFromCellsNamesTheKeysInOrderAndTilesOverTheStone) {
    static int run = 0;
    const double top = 8000 + 20 * run++;  // rows no name was made for
    Carved c;
    c.grid = Plain(40, 20, 0, 78);
    c.grid.top = top;
    // A 12 x 6 block at the roof row with a one-cell hole, listed bottom row
    // first and right to left.
    for (double r = top + 5; r >= top; --r)
        for (double col = 7011; col >= 7000; --col)
            if (!(col == 7005 && r == top + 2)) c.solid.push_back({col, r});
    const std::vector<std::array<double, 2>> solid = c.solid;
    vnl::Local content = MazeFinish(Self(), Self(), c, 6999, 7012, top - 1, top + 7, true);
    const RValue* entries = Member(content, "entries");
    ASSERT_EQ(Length(entries), 72);
    auto slot = [&](double col, double row) {
        const std::string key = std::to_string(int(col)) + ":" + std::to_string(int(row));
        vnl::Local h = Builtin("variable_get_hash", {Text(key.c_str())});
        return RValue_AsReal(&h);
    };
    double last = -1;
    for (const auto& s : solid) {
        const double h = slot(s[0], s[1]);
        EXPECT_GT(h, last) << s[0] << ":" << s[1];
        last = h;
    }
    const double hole = slot(7005, top + 2);
    EXPECT_GT(hole, last);
    for (double col = 7000; col <= 7011; ++col) {
        const double roof = slot(col, top - 1);
        EXPECT_GT(roof, hole);
        EXPECT_LT(roof, hole + 13);
    }
    g_spyStone.clear();
    for (int32_t i = 0; i < Length(entries); ++i)
        g_spyStone.insert({int(Number(At(entries, i), "col")), int(Number(At(entries, i), "row"))});
    for (int col = 7000; col <= 7011; ++col) g_spyStone.insert({col, int(top - 1)});
    vnl::Local spy = vnl::Method(nullptr, SpyIsStone);
    for (int32_t i = 0; i < Length(entries); ++i) {
        const RValue& e = At(entries, i);
        vnl::Local t = Script(scr_stones::vnl_Script_stone_tile_for, spy, Number(e, "col"), Number(e, "row"),
                              Number(e, "band"));
        EXPECT_EQ(Number(e, "tc"), RValue_AsReal(&t.pRefArray->items[0])) << Number(e, "col") << ":" << Number(e, "row");
        EXPECT_EQ(Number(e, "tr"), RValue_AsReal(&t.pRefArray->items[1])) << Number(e, "col") << ":" << Number(e, "row");
    }
    g_spyStone.clear();
}

// Every room of a finished maze or cluster is joined to the soil round it
// through cells free of stone, stepping along rows and columns (two cells
// that meet at a corner leave no way through); a maze's roof and the sky
// above it do not count. The smoothing of the finish once filled the one
// open cell of a passage and sealed two rooms of the maze of k = 8.
TEST_F(MazesTest, EveryRoomOfTheFinishedStoneIsOpen) {
    Tuning t;
    // The rooms of the content whose centre cell the flood from the box's
    // edge (the window grown by 3) does not reach.
    auto sealed = [&](const RValue& content, const Carved& c, double cmin, double cmax, double rmin, double rmax,
                      bool surface) {
        std::set<Cell> stone;
        const RValue* entries = Member(content, "entries");
        for (int32_t i = 0; i < Length(entries); ++i)
            stone.insert({int(Number(At(entries, i), "col")), int(Number(At(entries, i), "row"))});
        const int x0 = int(cmin) - 3, y0 = int(rmin) - 3, w = int(cmax - cmin) + 7, h = int(rmax - rmin) + 7;
        auto passable = [&](int x, int y) {
            return !stone.count({x0 + x, y0 + y}) && !(surface && y0 + y < int(c.grid.top));
        };
        std::vector<uint8_t> seen(size_t(w * h), 0);
        std::deque<std::pair<int, int>> q;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if ((x == 0 || y == 0 || x == w - 1 || y == h - 1) && passable(x, y)) {
                    seen[size_t(x + y * w)] = 1;
                    q.push_back({x, y});
                }
        while (!q.empty()) {
            const auto [x, y] = q.front();
            q.pop_front();
            for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= w || ny >= h || seen[size_t(nx + ny * w)] || !passable(nx, ny)) continue;
                seen[size_t(nx + ny * w)] = 1;
                q.push_back({nx, ny});
            }
        }
        int out = 0;
        for (const MazeRoom& r : c.rooms) {
            const int x = int(std::floor(r.cx)) - x0, y = int(std::floor(r.cy)) - y0;
            if (x < 0 || y < 0 || x >= w || y >= h || !seen[size_t(x + y * w)]) ++out;
        }
        return out;
    };
    int sealedWithout = 0;
    for (bool mend : {true, false}) {
        SetHollowMendForTests(mend);
        int shut = 0, rooms = 0;
        for (int k = 0; k < (mend ? 300 : 24); ++k) {
            const double seed = 1000 + k * 7919;
            // Widths of the existing keys and of one to three screens.
            const double c2 = k % 2 == 0 ? 212 + (k * 7) % 70 : 239 + (k * 13) % 81;
            Carved m = CarveMaze(k * 3 + 2, 200, c2, 10, 68, seed, t, {});
            vnl::Local mc = MazeFinish(Self(), Self(), m, 199, c2 + 1, 9, 10 + 67 + 3, true);
            const int sm = sealed(mc, m, 199, c2 + 1, 9, 80, true);
            const double r = 20 + k % 9, s = r * 2 + 7, cc1 = 300 - r - 3, ctop = 400 - r - 3;
            Carved cl = CarveCluster(90000 + k, 300, 400, r, seed, t, {});
            vnl::Local cc = MazeFinish(Self(), Self(), cl, cc1 - 1, cc1 + s, ctop - 1, ctop + s + 1, false);
            const int sc = sealed(cc, cl, cc1 - 1, cc1 + s, ctop - 1, ctop + s + 1, false);
            if (mend) {
                EXPECT_EQ(sm, 0) << "maze k = " << k;
                EXPECT_EQ(sc, 0) << "cluster k = " << k;
            }
            shut += sm + sc;
            rooms += int(m.rooms.size() + cl.rooms.size());
        }
        if (mend) EXPECT_GT(rooms, 3000);
        else sealedWithout = shut;
    }
    SetHollowMendForTests(true);
    EXPECT_GT(sealedWithout, 0);
}

TEST_F(MazesTest, MazeDataBuildsOnceAndByKind) {
    vnl::Local ob = Obstacle(5, 200, 229);
    Set(World(), "test_ob", ob);
    vnl::Local d1 = Script(scr_stones::vnl_Script_maze_data, ob);
    ASSERT_EQ(RValue_Kind(&d1), unsigned(VALUE_OBJECT));
    EXPECT_GT(Length(Member(d1, "entries")), 500);
    vnl::Local d2 = Script(scr_stones::vnl_Script_maze_data, ob);
    EXPECT_TRUE(SameRecord(d1, d2));
    EXPECT_TRUE(SameRecord(*Member(ob, "data"), d1));
    // Another obstacle of the same key and columns builds the same cells.
    vnl::Local twin = Obstacle(5, 200, 229);
    Set(World(), "test_twin", twin);
    vnl::Local d3 = Script(scr_stones::vnl_Script_world_maze_build, twin);
    EXPECT_EQ(Json(*Member(d3, "entries")), Json(*Member(d1, "entries")));
    EXPECT_EQ(Json(*Member(d3, "foods")), Json(*Member(d1, "foods")));
    // A cave the test places in the maze's box is cleared round: the cells
    // under it are no stone, the roof above it included.
    // It goes into the world's own cave list (the cached array the builder
    // reads), and out again.
    vnl::Local caves = Script(scr_world::vnl_Script_world_cave_rects);
    vnl::Local cave = Struct();
    Set(cave, "x1", Num(210 * 48));
    Set(cave, "y1", Num(10 * 48));
    Set(cave, "x2", Num(214 * 48));
    Set(cave, "y2", Num(13 * 48));
    Builtin("array_push", {caves, cave});
    vnl::Local caved = Obstacle(5, 200, 229);
    Set(World(), "test_caved", caved);
    vnl::Local d4 = Script(scr_stones::vnl_Script_world_maze_build, caved);
    Builtin("array_pop", {caves});
    for (int32_t i = 0; i < Length(Member(d4, "entries")); ++i) {
        const double col = Number(Entry(d4, i), "col"), row = Number(Entry(d4, i), "row");
        EXPECT_FALSE(col >= 210 && col < 214 && row >= 10 && row < 13) << col << ":" << row;
    }
    // The roof: every column's surface row is stone.
    std::set<int> roof;
    for (int32_t i = 0; i < Length(Member(d1, "entries")); ++i)
        if (Number(Entry(d1, i), "row") == 10) roof.insert(int(Number(Entry(d1, i), "col")));
    EXPECT_EQ(roof.size(), 30u);
}

TEST_F(MazesTest, ClusterPlacement) {
    vnl::Local list = Script(scr_stones::vnl_Script_world_rock_clusters);
    ASSERT_GT(Length(&list), 10);
    vnl::Local again = Script(scr_stones::vnl_Script_world_rock_clusters);
    EXPECT_EQ(list.pRefArray, again.pRefArray);
    std::set<std::string> ids;
    for (int32_t i = 0; i < Length(&list); ++i) {
        const RValue& c = At(&list, i);
        const double n = Number(c, "r");
        EXPECT_GE(n, 20);
        EXPECT_LE(n, 28);
        EXPECT_EQ(Number(c, "x2") - Number(c, "x1"), (2 * n + 7) * 48);
        EXPECT_EQ(Number(c, "y2") - Number(c, "y1"), (2 * n + 7) * 48);
        const std::string id = RValue_StringText(Member(c, "id"));
        const std::string tier = RValue_StringText(Member(c, "tier"));
        const int s = std::stoi(id.substr(id.find('_') + 1));
        EXPECT_EQ(Number(c, "key"), 90000 + (tier == "deep" ? 1000 : 0) + s) << id;
        EXPECT_EQ(id.substr(0, id.find('_')), tier);
        EXPECT_EQ(RValue_Kind(Member(c, "data")), unsigned(VALUE_UNDEFINED));
        ids.insert(id);
        if (tier == "deep") {
            const double bottom = vnl::Real(Script(scr_world::vnl_Script_world_ocean_y)) - Wld("ocean_clear_margin_px");
            EXPECT_LE(Number(c, "row") * 48, bottom - (n + 2) * 48 - Wld("caves_margin_px")) << id;
        }
    }
    EXPECT_TRUE(ids.count("clay_-10") && ids.count("deep_10") && ids.count("clay_0"));
    // A changed seed gives a new list with no data.
    Set(At(&list, 0), "data", Struct());
    Set(World(), "seed", Num(WorldNumber("seed") + 1));
    vnl::Local other = Script(scr_stones::vnl_Script_world_rock_clusters);
    EXPECT_NE(other.pRefArray, list.pRefArray);
    EXPECT_EQ(RValue_Kind(Member(At(&other, 0), "data")), unsigned(VALUE_UNDEFINED));
    // Switched off: empty, and still empty when switched on, until the start moves.
    Tune("rock_clusters_enabled", 0);
    Set(World(), "seed", Num(WorldNumber("seed") + 1));
    EXPECT_EQ(ClusterCount(), 0);
    Tune("rock_clusters_enabled", 1);
    EXPECT_EQ(ClusterCount(), 0);
    Set(World(), "start_x", Num(WorldNumber("start_x") + 1));
    EXPECT_GT(ClusterCount(), 10);
    // A band thin for some radii and not others drops some side indices.
    const double clayH = vnl::Real(Script(scr_world::vnl_Script_world_deep_y)) -
                         vnl::Real(Script(scr_world::vnl_Script_world_dense_y));
    Tune("caves_margin_px", (clayH - 2 * 26 * 48) / 2);
    Set(World(), "start_x", Num(WorldNumber("start_x") + 1));
    vnl::Local thin = Script(scr_stones::vnl_Script_world_rock_clusters);
    int clay = 0;
    for (int32_t i = 0; i < Length(&thin); ++i)
        if (std::string(RValue_StringText(Member(At(&thin, i), "tier"))) == "clay") ++clay;
    EXPECT_GT(clay, 0);
    EXPECT_LT(clay, 21);
}

TEST_F(MazesTest, PaintingSharesCellsAndCopiesFoodAndLakes) {
    const double W = WorldNumber("chunk_w");  // 1024: the border at x 1024 cuts column 21
    // A built part by hand: cells of columns 20..22 of row 30, food at the
    // border, a lake of chunk 1.
    vnl::Local part = Obstacle(1, 20, 22);
    Set(World(), "test_part", part);
    vnl::Local data = Struct();
    Set(part, "data", data);
    Set(data, "entries", EmptyArray());
    Set(data, "foods", EmptyArray());
    Set(data, "lakes", EmptyArray());
    vnl::Local holder = Chunk(99, {{20, 30}, {21, 30}, {22, 30}, {20, 31}, {21, 31}, {22, 31}});
    Set(data, "entries", *Member(holder, "stone_cells"));
    for (double x : {W - 1, W}) {
        vnl::Local f = Struct();
        Set(f, "x", Num(x));
        Set(f, "y", Num(1500));
        Set(f, "kind", Num(0));
        Set(f, "cell", Num(0));
        Builtin("array_push", {*Member(data, "foods"), f});
    }
    vnl::Local lake = Lake(W + 100, 1500, 200, 60);
    Set(lake, "cx", Num(1));
    Set(lake, "amount", Num(100));
    Builtin("array_push", {*Member(data, "lakes"), lake});
    vnl::Local c0 = Empty(0), c1 = Empty(1);
    Store(c0);
    Store(c1);
    Script(scr_stones::vnl_Script_world_paint_maze_part, c0, part);
    Script(scr_stones::vnl_Script_world_paint_maze_part, c1, part);
    EXPECT_EQ(ListCells(Member(c0, "stone_cells")), (std::vector<Cell>{{20, 30}, {21, 30}, {20, 31}, {21, 31}}));
    EXPECT_EQ(ListCells(Member(c1, "stone_cells")), (std::vector<Cell>{{21, 30}, {22, 30}, {21, 31}, {22, 31}}));
    const RValue* shared0 = Member(*Member(c0, "stone_map"), "21:30");
    const RValue* shared1 = Member(*Member(c1, "stone_map"), "21:30");
    ASSERT_TRUE(shared0 && shared1);
    EXPECT_TRUE(SameRecord(*shared0, *shared1));
    EXPECT_TRUE(SameRecord(*shared0, Entry(data, 1)));
    ASSERT_EQ(Length(Member(c0, "foods")), 1);
    ASSERT_EQ(Length(Member(c1, "foods")), 1);
    EXPECT_EQ(Number(At(Member(c0, "foods"), 0), "x"), W - 1);
    EXPECT_EQ(Number(At(Member(c1, "foods"), 0), "x"), W);
    EXPECT_FALSE(RValue_AsBool(Member(At(Member(c1, "foods"), 0), "collected")));
    EXPECT_EQ(Length(Member(c0, "lakes")), 0);
    ASSERT_EQ(Length(Member(c1, "lakes")), 1);
    // The chunk's food and lakes are its own; a redress of the shared cell
    // shows in both chunks and in the part.
    Set(At(Member(c1, "foods"), 0), "collected", Bool(true));
    Set(At(Member(c1, "lakes"), 0), "amount", Num(3));
    EXPECT_EQ(Member(At(Member(data, "foods"), 1), "collected"), nullptr);
    EXPECT_EQ(Number(At(Member(data, "lakes"), 0), "amount"), 100);
    Script(scr_stones::vnl_Script_stone_redress_after_cut, c0, KeySet({{20, 30}}));
    const RValue& seen = *Member(*Member(c1, "stone_map"), "21:30");
    EXPECT_FALSE(Number(seen, "tc") == 3 && Number(seen, "tr") == 3);
    EXPECT_TRUE(SameRecord(seen, *Member(*Member(c0, "stone_map"), "21:30")));
    EXPECT_TRUE(SameRecord(seen, Entry(data, 1)));
    // At the border x 3072 (column 64) a cell only touching a chunk stays out of it.
    vnl::Local edge = Obstacle(2, 63, 64);
    Set(World(), "test_edge", edge);
    vnl::Local edgeData = Struct();
    Set(edge, "data", edgeData);
    Set(edgeData, "entries", *Member(Chunk(98, {{63, 5}, {64, 5}}), "stone_cells"));
    Set(edgeData, "foods", EmptyArray());
    Set(edgeData, "lakes", EmptyArray());
    vnl::Local c2 = Empty(2), c3 = Empty(3);
    Script(scr_stones::vnl_Script_world_paint_maze_part, c2, edge);
    Script(scr_stones::vnl_Script_world_paint_maze_part, c3, edge);
    EXPECT_EQ(ListCells(Member(c2, "stone_cells")), (std::vector<Cell>{{63, 5}}));
    EXPECT_EQ(ListCells(Member(c3, "stone_cells")), (std::vector<Cell>{{64, 5}}));
}

TEST_F(MazesTest, ClustersArePaintedOncePerChunk) {
    vnl::Local list = Script(scr_stones::vnl_Script_world_rock_clusters);
    const RValue& cl = At(&list, 10);  // clay_0
    const double W = WorldNumber("chunk_w");
    const double x1 = Number(cl, "x1"), x2 = Number(cl, "x2"), y1 = Number(cl, "y1"), y2 = Number(cl, "y2");
    const double cx = std::floor((x1 + x2) / 2 / W);
    const double surfaceY = WorldNumber("surface_y"), tile = WorldNumber("tile"), layerRows = WorldNumber("layer_rows");
    // Every layer of chunk cx over the cluster: painted at its first one.
    vnl::Local c = Empty(cx);
    Store(c);
    int layers = 0;
    for (double k = 1; k < 200; ++k) {
        const double top = vnl::Real(Script(scr_world::vnl_Script_world_layer_top, k));
        if (top >= y2) break;
        Script(scr_stones::vnl_Script_world_paint_clusters, c, k);
        if (vnl::Real(Script(scr_world::vnl_Script_world_layer_bottom, k)) > y1) ++layers;
    }
    EXPECT_GT(layers, 1);
    const int32_t n = Length(Member(c, "stone_cells"));
    EXPECT_GT(n, 100);
    const std::vector<Cell> painted = ListCells(Member(c, "stone_cells"));
    EXPECT_EQ(std::set<Cell>(painted.begin(), painted.end()).size(), size_t(n));
    Script(scr_stones::vnl_Script_world_paint_clusters_late, c);
    EXPECT_EQ(Length(Member(c, "stone_cells")), n);
    // The late painter: rows ending at or above the cluster's top paint nothing;
    // rows ending just below it paint the whole cluster, once.
    const double rowsAtTop = std::floor((y1 - surfaceY) / tile);
    vnl::Local late = Empty(cx);
    Store(late);
    Set(late, "rows", Num(rowsAtTop));
    Script(scr_stones::vnl_Script_world_paint_clusters_late, late);
    EXPECT_EQ(Length(Member(late, "stone_cells")), 0);
    Set(late, "rows", Num(rowsAtTop + 1));
    Script(scr_stones::vnl_Script_world_paint_clusters_late, late);
    Script(scr_stones::vnl_Script_world_paint_clusters_late, late);
    EXPECT_EQ(Length(Member(late, "stone_cells")), n);
    (void)layerRows;
}

}  // namespace

namespace {

// --- the generated world ----------------------------------------------------------------

class MazeWorldTest : public MazesTest {
protected:
    struct Span {
        double x1, x2, y2;
    };
    // The first maze right of the start and the cluster clay_0.
    std::vector<Span> Parts() {
        std::vector<Span> out;
        vnl::Local row = Script(scr_stones::vnl_Script_world_obstacles_reach, 1, 60000);
        for (int32_t i = 0; i < Length(&row); ++i) {
            const RValue& ob = At(&row, i);
            if (std::string(RValue_StringText(Member(ob, "kind"))) != "maze") continue;
            out.push_back({Number(ob, "x1"), Number(ob, "x2"), 0});
            break;
        }
        vnl::Local list = Script(scr_stones::vnl_Script_world_rock_clusters);
        const RValue& cl = At(&list, 10);
        out.push_back({Number(cl, "x1"), Number(cl, "x2"), Number(cl, "y2")});
        return out;
    }
    // A fresh world whose chunks over the parts are generated in the given
    // order, down past the cluster; the stone records of each chunk.
    std::map<int, std::set<std::tuple<int, int, int, int, int, int>>> Generate(double seed, bool reverse) {
        scr_world::ResetForTests();
        Script(scr_world::vnl_Script_world_init, 0);
        // Only the chunks of this order: the start's guarantees are left out.
        Set(World(), "chunks", Struct());
        Set(World(), "chunk_index", EmptyArray());
        Remove(World(), "obstacles");
        Set(World(), "seed", Num(seed));
        const double W = WorldNumber("chunk_w");
        std::vector<double> order;
        double deepest = 0;
        for (const Span& s : Parts()) {
            for (double cx = std::floor(s.x1 / W) - 1; cx <= std::floor(s.x2 / W) + 1; ++cx) order.push_back(cx);
            deepest = std::max(deepest, s.y2);
        }
        EXPECT_EQ(order.size() > 6, true);
        if (reverse) std::reverse(order.begin(), order.end());
        const double rows = std::ceil((deepest - WorldNumber("surface_y")) / WorldNumber("tile"));
        std::map<int, std::set<std::tuple<int, int, int, int, int, int>>> out;
        for (double cx : order) {
            vnl::Local chunk = Script(scr_world::chunks::vnl_Script_world_get_chunk, cx);
            Script(scr_world::chunks::vnl_Script_world_chunk_reach, chunk, rows);
        }
        for (double cx : order) {
            vnl::Local chunk = Script(scr_world::chunks::vnl_Script_world_get_chunk, cx);
            const auto records = StoneRecords(chunk);
            out[int(cx)] = {records.begin(), records.end()};
            EXPECT_EQ(out[int(cx)].size(), MapCells(chunk).size()) << cx;
            // Food never on stone, lake water never in it (the lake painter keeps
            // its clearance at its own sample points only, and a cluster comes
            // with the first layer it overlaps, after the lakes above it).
            const std::set<Cell> cells = MapCells(chunk);
            const RValue* food = Member(chunk, "foods");
            for (int32_t i = 0; i < Length(food); ++i) {
                const double x = Number(At(food, i), "x"), y = Number(At(food, i), "y");
                EXPECT_EQ(cells.count({int(std::floor(x / 48)), int(std::floor(y / 48))}), 0u) << x << "," << y;
            }
            const double C = 0;
            const RValue* lakes = Member(chunk, "lakes");
            for (int32_t i = 0; i < Length(lakes); ++i) {
                const RValue& l = At(lakes, i);
                const double bx = Number(l, "body_x") - C, by = Number(l, "body_y") - C;
                const double bx2 = Number(l, "body_x") + Number(l, "body_w") + C;
                const double by2 = Number(l, "body_y") + Number(l, "body_h") + C;
                for (const Cell& c : cells) {
                    EXPECT_FALSE(c.first * 48 + 48 > bx && c.first * 48 < bx2 && c.second * 48 + 48 > by &&
                                 c.second * 48 < by2)
                        << "stone " << c.first << ":" << c.second << " by lake seed " << Number(l, "seed") << " body " << Number(l, "body_x") << "," << Number(l, "body_y") << ", chunk " << cx;
                }
            }
        }
        return out;
    }
};

TEST_F(MazeWorldTest, ChunkOrderDoesNotChangeTheStone) {
    for (double seed : {4242.0, 777.0}) {
        const auto forward = Generate(seed, false);
        const auto backward = Generate(seed, true);
        ASSERT_EQ(forward.size(), backward.size());
        size_t total = 0;
        for (const auto& [cx, cells] : forward) {
            std::string diff;
            for (const auto& c : cells)
                if (!backward.at(cx).count(c)) diff += " +" + Key(std::get<0>(c), std::get<1>(c));
            for (const auto& c : backward.at(cx))
                if (!cells.count(c)) diff += " -" + Key(std::get<0>(c), std::get<1>(c));
            EXPECT_TRUE(diff.empty()) << "seed " << seed << " chunk " << cx << ":" << diff;
            total += cells.size();
        }
        EXPECT_GT(total, 3000u);
    }
}

}  // namespace
