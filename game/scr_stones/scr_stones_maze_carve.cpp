// scr_stones: the carving tools of a maze grid: its random stream, cells and
// discs, lumpy rooms, steered meandering tunnels, the distance field and the
// dig-out walk, branches with chambers, the hollows round caves and in rock
// left too thick.
#include <algorithm>
#include <cmath>
#include <deque>

#include "game/scr_stones/scr_stones_maze.h"
#include "game/scr_world/scr_world.h"

namespace scr_stones::maze {

namespace {

// Tolerance of Lt, Le and Gt below. Values closer than this count as equal, so a cell centre lying
// exactly on a rim is not won or lost by rounding.
constexpr double kEps = 1e-05;
constexpr float kPiF = 3.1415927f;
// The widest span one disc, room or hollow scans; far beyond any the game
// makes, so a broken radius cannot stall a build.
constexpr double kMaxSpan = 4096;

// modf cuts toward zero, so a value snaps only when it lies just past a whole number on the side
// away from zero: 2.00005 becomes 2, while 1.99995 has the fraction 0.99995 and stays. It mainly
// clears the tiny rest that a float cosine of 90 degrees leaves, so a straight step does not
// drift.
float SnapNearWhole(float v) {
    float whole;
    const float fraction = std::modf(v, &whole);
    return std::fabs(double(fraction)) < 0.0001 ? whole : v;
}

// When lo exceeds hi the result is hi. MazeRoomCarve can meet that case with a room larger than
// its band.
double Clamp(double v, double lo, double hi) { return std::min(hi, std::max(lo, v)); }
double Lerp(double a, double b, double t) { return a + (b - a) * t; }

// Infinite and NaN ends are refused as well as wide spans, so a loop counting from a to b is sure
// to finish.
bool SpanOk(double a, double b) { return std::isfinite(a) && std::isfinite(b) && b - a <= kMaxSpan; }

}  // namespace

bool Lt(double a, double b) { return a < b - kEps; }
bool Le(double a, double b) { return a <= b + kEps; }
bool Gt(double a, double b) { return a > b + kEps; }

// Degrees run counterclockwise on a grid whose y grows downward: 0 is right, 90 up, 180 left, 270
// down. From (0,0) to (1,1) atan2 gives 45 and the result is 315. Two equal points give 0.
double PointDirection(double x1, double y1, double x2, double y2) {
    const float dx = float(x2) - float(x1);
    const float dy = float(y2) - float(y1);
    if (dx == 0.0f) {
        if (dy > 0.0f) return 270.0;
        return dy < 0.0f ? 90.0 : 0.0;
    }
    const float a = std::atan2(dy, dx) * 180.0f / kPiF;
    return double(a > 0.0f ? 360.0f - a : -a);
}

double PointDistance(double x1, double y1, double x2, double y2) {
    const float dx = float(x2) - float(x1);
    const float dy = float(y2) - float(y1);
    return double(std::sqrt(dx * dx + dy * dy));
}

// Signed shortest turn from b to a, from -180 up to but not including 180. For a = 10 and b = 350:
// -340 + 540 = 200, less 180 is 20. Adding 540 keeps the outer fmod off negative numbers, whose
// remainder would be negative too.
double AngleDifference(double a, double b) {
    const float fa = float(a), fb = float(b);
    return double(std::fmod(std::fmod(fa - fb, 360.0f) + 540.0f, 360.0f) - 180.0f);
}

double LengthdirX(double len, double dir) {
    return double(SnapNearWhole(std::cos(float(dir) * kPiF / 180.0f) * float(len)));
}

// The sine is negated because rows grow downward: length 1 at 90 degrees gives -1, one row up.
double LengthdirY(double len, double dir) {
    return double(SnapNearWhole(-(std::sin(float(dir) * kPiF / 180.0f) * float(len))));
}

// --- grid and stream ---------------------------------------------------------------

double MazeRng(MazeGrid& g) {
    // The counter moves before the hash, and it is the only thing a draw changes here. What a
    // caller gets depends on how many draws came before it, so adding, dropping or reordering a
    // draw alters everything carved later in the same grid.
    g.n += 1;
    return scr_world::WorldHash01(g.key, g.n, 220, g.seed);
}

// Whole steps from lo to hi, both included. With lo = 2 and hi = 4 a draw of 0.5 gives floor(1.5)
// = 1, so 3. The min keeps a draw of exactly 1 from giving hi + 1. One draw is spent even when lo
// equals hi.
double MazeRngInt(MazeGrid& g, double lo, double hi) {
    const double u = MazeRng(g);
    return lo + std::min(hi - lo, std::floor(u * (hi - lo + 1)));
}

// Takes world columns and rows and shifts them by c1 and top to index the grid. Cells off the grid
// or in the first keepTop rows are passed over silently, so the carvers may ask for any cell.
void MazeOpenAt(MazeGrid& g, double col, double row) {
    const double x = col - g.c1, y = row - g.top;
    if (x >= 0 && x < g.w && y >= g.keepTop && y < g.h) g.open[size_t(x) + size_t(y) * size_t(g.w)] = 1;
}

// Cells off the grid read as closed. The test is written as a negation so that a NaN coordinate
// also ends here and never becomes an index.
bool MazeIsOpen(const MazeGrid& g, double col, double row) {
    const double x = col - g.c1, y = row - g.top;
    if (!(x >= 0 && x < g.w && y >= 0 && y < g.h)) return false;
    return g.open[size_t(x) + size_t(y) * size_t(g.w)] != 0;
}

// A cell opens when its centre, not its corner, lies within r. A disc of r = 1 centred on (5.5,
// 5.5) opens that cell and its four side neighbours, but not the diagonal ones, whose squared
// distance is 2. A small disc centred on a cell corner may open nothing.
void MazeDisc(MazeGrid& g, double cx, double cy, double r) {
    const double j0 = std::floor(cy - r) - 1, j1 = std::ceil(cy + r) + 1;
    const double i0 = std::floor(cx - r) - 1, i1 = std::ceil(cx + r) + 1;
    if (!SpanOk(j0, j1) || !SpanOk(i0, i1)) return;
    // Only the rows and columns of the grid can change.
    const double jA = std::max(j0, g.top), jB = std::min(j1, g.top + g.h - 1);
    const double iA = std::max(i0, g.c1), iB = std::min(i1, g.c1 + g.w - 1);
    for (double j = jA; j <= jB; ++j) {
        const double dy = j + 0.5 - cy;
        for (double i = iA; i <= iB; ++i) {
            const double dx = i + 0.5 - cx;
            if (Le(dx * dx + dy * dy, r * r)) MazeOpenAt(g, i, j);
        }
    }
}

// x and y are grid cells, not world ones, and are not range checked, so callers clamp them first.
// Without an outline every cell counts as inside.
bool MazeInside(const MazeGrid& g, int x, int y) {
    if (!g.HasOutline()) return true;
    return g.inside[size_t(x) + size_t(y) * size_t(g.w)] != 0;
}

// --- rooms and tunnels -------------------------------------------------------------

MazeRoom MazeRoomCarve(MazeGrid& g, double cx, double cy, double rx, double ry) {
    // The centre is pulled into the band first, and the returned room carries the moved centre.
    // MazeJoinRooms starts its search from that centre, so it has to match what was carved.
    cy = Clamp(cy, g.ymin + 0.6 * ry, g.ymax + 2 - ry);
    cx = Clamp(cx, g.xmin + 0.5 * rx, g.xmax - 0.5 * rx);
    // Both phases are drawn before the span check, so a refused room uses up as many draws as a
    // carved one.
    const double a1 = MazeRng(g) * 6.283;
    const double a2 = MazeRng(g) * 6.283;
    const double j0 = std::floor(cy - ry) - 2, j1 = std::ceil(cy + ry) + 2;
    const double i0 = std::floor(cx - rx) - 2, i1 = std::ceil(cx + rx) + 2;
    if (SpanOk(j0, j1) && SpanOk(i0, i1)) {
        const double jA = std::max(j0, g.top), jB = std::min(j1, g.top + g.h - 1);
        const double iA = std::max(i0, g.c1), iB = std::min(i1, g.c1 + g.w - 1);
        for (double j = jA; j <= jB; ++j) {
            for (double i = iA; i <= iB; ++i) {
                const double nx = (i + 0.5 - cx) / rx, ny = (j + 0.5 - cy) / ry;
                const double th = std::atan2(ny, nx);
                // The rim factor k stays between 0.72 and 1.28. The lobes reach at most 0.28 of a
                // radius past the plain ellipse, which the scan margin of two cells covers for
                // radii up to about 7 (0.28 * 7 = 1.96). Larger lobes or rooms need a wider
                // margin.
                const double k = 1 + 0.18 * std::sin(3 * th + a1) + 0.1 * std::sin(5 * th + a2);
                if (Le(nx * nx + ny * ny, k * k)) MazeOpenAt(g, i, j);
            }
        }
    }
    MazeRoom room;
    room.cx = cx;
    room.cy = cy;
    room.rx = rx;
    room.ry = ry;
    return room;
}

Path MazeTunnel(MazeGrid& g, double x, double y, double dir, double length, double rFrom, double rTo,
                const Point* target, bool freeX) {
    // These two draws are taken even when the length allows no step and the returned path is
    // empty. The path holds the centre of each disc carved, in walking order, one per 0.6 of
    // length: a length of 8 gives 13 points.
    const double ph = MazeRng(g) * 6.283;
    const double fr = 0.15 + MazeRng(g) * 0.2;
    double turn = 0, bulge = 0, swell = 0;
    Path path;
    double steps = std::floor(length / 0.6);
    // The negated test also catches NaN. NaN and infinity give no steps, and a huge finite length
    // is cut to a million.
    if (!(steps <= 1e6)) steps = std::isfinite(steps) && steps > 0 ? 1e6 : 0;
    const double chance = g.tune.bulgeChance;
    for (double s = 0; s < steps; ++s) {
        // The sine is scaled to 0..1, so the radius swings between rFrom and rTo. The phase moves
        // 0.09 to 0.21 per step, which makes one full swing about 30 to 70 steps long.
        double r = Lerp(rFrom, rTo, (std::sin(s * 0.6 * fr + ph) + 1) * 0.5);
        if (Le(bulge, 0)) {
            // This draw is taken only while no bulge is running, so the number of draws in a
            // tunnel depends on its bulges as well as on its length.
            if (Lt(MazeRng(g), chance)) {
                bulge = 6 + MazeRng(g) * 6;
                swell = 1 + MazeRng(g) * 1.6;
            }
        }
        if (Gt(bulge, 0)) {
            bulge -= 0.6;
            // While bulge is 6 or more the sine is that of pi and adds nothing. The widening peaks
            // at bulge = 3 with the full swell and fades again toward 0, so the walls have no
            // sudden step.
            r += swell * std::sin(M_PI * std::min(1.0, bulge / 6));
        }
        MazeDisc(g, x, y, r);
        path.push_back({x, y});
        // The turn keeps 85 percent of its last value and gains at most 7 degrees either way, so
        // bends build up smoothly and stay below 7 / 0.15, about 47 degrees a step.
        turn = turn * 0.85 + (MazeRng(g) - 0.5) * 14;
        dir += turn;
        if (target != nullptr) {
            const double tx = (*target)[0], ty = (*target)[1];
            // Each step takes away 12 percent of the angle still missing to the target, so the
            // tunnel goes on meandering while it closes in. It ends once the point just carved is
            // within 1 of the target.
            dir += AngleDifference(PointDirection(x, y, tx, ty), dir) * 0.12;
            if (Lt(PointDistance(x, y, tx, ty), 1)) return path;
        }
        double nx = x + LengthdirX(0.6, dir), ny = y + LengthdirY(0.6, dir);
        if (!freeX && (Lt(nx, g.xmin) || Gt(nx, g.xmax))) {
            // Mirrors the heading at a side wall and holds x for this step: 30 degrees becomes
            // 150. The floor and roof case below flips the sign instead, so 30 becomes -30.
            dir = 180 - dir;
            nx = x;
        }
        if (Lt(ny, g.ymin) || Gt(ny, g.ymax)) {
            dir = -dir;
            ny = y;
        }
        x = nx;
        y = ny;
    }
    return path;
}

// --- distance field and dig-out ----------------------------------------------------

static bool g_mendForTests = true;
// One switch for every grid in the process. It governs the kept rows in BorderSource, the repeated
// walks of DigOutToAnOpening and the whole of MazeJoinRooms, so a test that turns it off has to
// turn it on again.
void SetHollowMendForTests(bool on) { g_mendForTests = on; }
bool HollowMendOn() { return g_mendForTests; }

// A border cell is a source (the soil around the grid is open), except in
// the kept top rows of a maze, which never open: a walk ending there would
// leave its hollow sealed under the roof.
static bool BorderSource(const MazeGrid& g, int x, int y) {
    if (g_mendForTests && y < g.keepTop) return false;
    return x == 0 || x == g.w - 1 || y == 0 || y == g.h - 1;
}

// The same three tests that MazeDistance uses for its zero cells when it has no mask. Keep the two
// in step, or a walk could end on a zero cell that is not accepted here.
bool MazeTrueSource(const MazeGrid& g, int i) {
    const int x = i % g.w, y = i / g.w;
    return g.open[size_t(i)] != 0 || BorderSource(g, x, y) || (g.HasOutline() && g.inside[size_t(i)] == 0);
}

// Breadth-first search from all sources at once, in steps along rows and columns. Sources hold 0,
// and -1 remains only where no source can be reached. Open cells set in the mask do not count as
// sources, so a new hollow can measure its way to the other openings.
std::vector<int> MazeDistance(const MazeGrid& g, const std::vector<uint8_t>* mask) {
    const int n = g.w * g.h;
    std::vector<int> dist(size_t(std::max(n, 0)), -1);
    // A cell is queued only when its distance is first set, so n places are enough and the queue
    // need not wrap.
    std::vector<int> queue(size_t(std::max(n, 0)) + 4, 0);
    int head = 0, tail = 0;
    const bool outline = g.HasOutline();
    for (int i = 0; i < n; ++i) {
        const int x = i % g.w, y = i / g.w;
        const bool source = (g.open[size_t(i)] != 0 && (mask == nullptr || (*mask)[size_t(i)] == 0)) ||
                            BorderSource(g, x, y) || (outline && g.inside[size_t(i)] == 0);
        if (source) {
            dist[size_t(i)] = 0;
            queue[size_t(tail++)] = i;
        }
    }
    while (head < tail) {
        const int i = queue[size_t(head++)];
        const int x = i % g.w, y = i / g.w;
        const int next[4] = {x > 0 ? i - 1 : -1, x < g.w - 1 ? i + 1 : -1, y > 0 ? i - g.w : -1,
                             y < g.h - 1 ? i + g.w : -1};
        for (int j : next) {
            if (j >= 0 && dist[size_t(j)] < 0) {
                dist[size_t(j)] = dist[size_t(i)] + 1;
                queue[size_t(tail++)] = j;
            }
        }
    }
    return dist;
}

// Walks down the field to the lowest of the eight neighbours and opens a disc after each move. The
// field is not updated while digging. The returned grid index is where the walk stopped, which
// need not be an opening, so DigOutToAnOpening checks it.
int MazeDigOut(MazeGrid& g, const std::vector<int>& dist, int x, int y) {
    const double m = g.tune.tunnelMin;
    const double ph = MazeRng(g) * 6;
    for (int step = 0; step < 120; ++step) {
        int d = dist[size_t(x + y * g.w)];
        if (!(d > 0)) break;
        int bx = x, by = y;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int cx = x + dx, cy = y + dy;
                if (cx < 0 || cx >= g.w || cy < 0 || cy >= g.h) continue;
                const int v = dist[size_t(cx + cy * g.w)];
                // Only a strictly lower neighbour is taken, so the walk cannot circle. A diagonal
                // move can drop the distance by 2, from 5 to 3 for example. Among equal neighbours
                // the first in row order wins.
                if (v >= 0 && v < d) {
                    bx = cx;
                    by = cy;
                    d = v;
                }
            }
        }
        if (bx == x && by == y) break;
        x = bx;
        y = by;
        // The sideways wobble of up to 0.6 cell moves only the disc, while x and y stay on the
        // field. The radius swings between 0.9 and 1.5 times tunnelMin.
        MazeDisc(g, g.c1 + x + 0.5 + std::sin(step * 0.5 + ph) * 0.6, g.top + y + 0.5,
                 Lerp(m * 0.9, m * 1.5, (std::sin(step * 0.3 + ph) + 1) * 0.5));
    }
    return x + y * g.w;
}

// A walk that stopped on a cell that is neither open nor a real opening (a
// cell the lowering of the hollows set to 0 without opening it) goes on
// from there over a fresh field, so the hollow it started in is joined to
// the open network. Walks that end on openings take no draw more.
static void DigOutToAnOpening(MazeGrid& g, int end) {
    // Each further walk costs one draw and a field over the whole grid, and four is the limit.
    for (int again = 0; g_mendForTests && again < 4 && !MazeTrueSource(g, end); ++again) {
        const std::vector<int> fresh = MazeDistance(g, nullptr);
        end = MazeDigOut(g, fresh, end % g.w, end / g.w);
    }
}

// --- joining sealed rooms ------------------------------------------------------------

std::vector<int> MazeJoinToOpen(int w, int h, std::vector<uint8_t>& passable, const std::vector<uint8_t>& blocked,
                                const std::vector<uint8_t>& source, const std::vector<int>& starts, bool diagonal) {
    // Collects the cells turned from rock to passable. The caller's passable array is changed in
    // place as well, so later starts profit from earlier openings.
    std::vector<int> opened;
    const int n = w * h;
    if (w <= 0 || h <= 0 || passable.size() != size_t(n) || blocked.size() != size_t(n) || source.size() != size_t(n))
        return opened;
    std::vector<uint8_t> reached(size_t(n), 0);
    std::deque<int> queue;
    // Spreads the reached mark from the queued cells over the passable ones.
    const auto spread = [&]() {
        while (!queue.empty()) {
            const int i = queue.front();
            queue.pop_front();
            const int x = i % w, y = i / w;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    // Skips the centre cell always and the four corners unless diagonal is set.
                    if ((dx == 0) == (dy == 0) && !(diagonal && dx != 0)) continue;
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    const int j = nx + ny * w;
                    if (reached[size_t(j)] || !passable[size_t(j)]) continue;
                    reached[size_t(j)] = 1;
                    queue.push_back(j);
                }
            }
        }
    };
    for (int i = 0; i < n; ++i) {
        if (source[size_t(i)] && passable[size_t(i)]) {
            reached[size_t(i)] = 1;
            queue.push_back(i);
        }
    }
    spread();
    // For each sealed start: the path through the fewest rock cells (steps
    // along rows and columns only, so the opening is never a corner) to a
    // reached cell or an opening of the border; its rock cells open.
    for (int start : starts) {
        // A start that is off the grid, in rock or already joined needs no path. MazeJoinRooms
        // passes -1 for a room whose centre is off the grid.
        if (start < 0 || start >= n || reached[size_t(start)] || !passable[size_t(start)]) continue;
        std::vector<int> cost(size_t(n), -1), from(size_t(n), -1);
        std::deque<int> open;
        cost[size_t(start)] = 0;
        open.push_back(start);
        int goal = -1;
        while (!open.empty()) {
            const int i = open.front();
            open.pop_front();
            // Tested when a cell is taken out, not when it is queued: only then is its cost known
            // to be the lowest. A source cell may itself be rock, in which case it is opened with
            // the rest of the path.
            if (reached[size_t(i)] || source[size_t(i)]) {
                goal = i;
                break;
            }
            const int x = i % w, y = i / w;
            const int next[4] = {x > 0 ? i - 1 : -1, x < w - 1 ? i + 1 : -1, y > 0 ? i - w : -1, y < h - 1 ? i + w : -1};
            for (int j : next) {
                if (j < 0 || blocked[size_t(j)]) continue;
                // Entering rock costs 1 and entering a passable cell costs 0. Passable cells go to
                // the front of the queue and rock to the back, which keeps it ordered by cost. A
                // path over open, rock, rock, open costs 2, and a longer way through open cells
                // costs nothing extra.
                const int c = cost[size_t(i)] + (passable[size_t(j)] ? 0 : 1);
                if (cost[size_t(j)] >= 0 && cost[size_t(j)] <= c) continue;
                cost[size_t(j)] = c;
                from[size_t(j)] = i;
                if (passable[size_t(j)]) open.push_front(j);
                else open.push_back(j);
            }
        }
        // Blocked cells close every way out, so this start stays sealed and nothing is changed.
        if (goal < 0) continue;
        // Follows the from links back to the start, whose own link is -1. The cells are queued so
        // that the spread afterwards marks the whole room, and other starts in it are then
        // skipped.
        for (int i = goal; i >= 0; i = from[size_t(i)]) {
            if (!passable[size_t(i)]) {
                passable[size_t(i)] = 1;
                opened.push_back(i);
            }
            if (!reached[size_t(i)]) {
                reached[size_t(i)] = 1;
                queue.push_back(i);
            }
        }
        spread();
    }
    return opened;
}

void MazeJoinRooms(MazeGrid& g, const std::vector<MazeRoom>& rooms) {
    if (!g_mendForTests || g.w <= 0 || g.h <= 0) return;
    const int n = g.w * g.h;
    std::vector<uint8_t> passable(size_t(n), 0), blocked(size_t(n), 0), source(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        const int y = i / g.w;
        // Cells outside the outline count as passable, so a path that reaches them opens nothing
        // there.
        passable[size_t(i)] = g.open[size_t(i)] != 0 || (g.HasOutline() && g.inside[size_t(i)] == 0);
        blocked[size_t(i)] = y < g.keepTop;
        source[size_t(i)] = BorderSource(g, i % g.w, y);
    }
    std::vector<int> starts;
    for (const MazeRoom& r : rooms) {
        const double x = std::floor(r.cx) - g.c1, y = std::floor(r.cy) - g.top;
        starts.push_back(x >= 0 && y >= 0 && x < g.w && y < g.h ? int(x + y * g.w) : -1);
    }
    // Corner contact counts as joined when the reached cells spread, though the dug paths
    // themselves run along rows and columns only.
    for (int i : MazeJoinToOpen(g.w, g.h, passable, blocked, source, starts, true)) g.open[size_t(i)] = 1;
}

// --- branches ------------------------------------------------------------------------

void MazeBranches(MazeGrid& g, const Path& path, std::vector<MazeRoom>& rooms) {
    const double tmin = g.tune.tunnelMin, tmax = g.tune.tunnelMax;
    const double n = MazeRngInt(g, g.tune.branchesMin, g.tune.branchesMax);
    for (double b = 0; b < n && b < 1e4; ++b) {
        if (path.empty()) return;
        const double pick = std::floor(MazeRng(g) * double(path.size()));
        // The clamp matters for a draw of exactly 1, which would pick one place past the end of
        // the path.
        const Point p = path[size_t(std::clamp(pick, 0.0, double(path.size() - 1)))];
        const double dir = 360 * MazeRng(g);
        const double len = 8 + 22 * MazeRng(g);
        const Path t = MazeTunnel(g, p[0], p[1], dir, len, 0.8 * tmin, 0.8 * tmax, nullptr, false);
        if (t.empty()) continue;
        // Each early continue leaves out the draws below it, so the order of these tests is part
        // of the layout a seed gives.
        if (!Lt(MazeRng(g), g.tune.chamberChance)) continue;
        const Point e = t.back();
        const int ex = int(Clamp(std::floor(e[0]) - g.c1, 0, g.w - 1));
        const int ey = int(Clamp(std::floor(e[1]) - g.top, 0, g.h - 1));
        if (!MazeInside(g, ex, ey)) continue;
        const bool water = Lt(MazeRng(g), g.tune.waterShare);
        MazeRoom room;
        if (water) {
            // Water chambers have a fixed size and take no size draws; dry ones take two.
            room = MazeRoomCarve(g, e[0], e[1], 3.0, 2.2);
        } else {
            const double rx = 2.4 + 2 * MazeRng(g);
            const double ry = 1.8 + 1.3 * MazeRng(g);
            room = MazeRoomCarve(g, e[0], e[1], rx, ry);
        }
        // The carve returns a whole new room, so these fields can only be set after it.
        room.water = water;
        room.foodMin = g.tune.foodMin;
        room.foodMax = g.tune.foodMax;
        rooms.push_back(room);
    }
}

// --- hollows -------------------------------------------------------------------------

void MazeCaveHollows(MazeGrid& g, double x1, double y1, double x2, double y2, const std::vector<Rect>& caves) {
    // Cave rectangles are in units of 48 to a cell, and the pad adds half a cell to the clearance.
    // A cave 480 wide with a clearance of 24 gives rx = (240 + 48) / 48 = 6 cells.
    const double pad = g.tune.cavesClearance + 24;
    for (const Rect& r : caves) {
        // A cave that only touches the edge of the area is skipped and takes no draw.
        if (!(Gt(r[2], x1) && Lt(r[0], x2) && Gt(r[3], y1) && Lt(r[1], y2))) continue;
        const double ccx = (r[0] + r[2]) * 0.5 / 48, ccy = (r[1] + r[3]) * 0.5 / 48;
        const double rx = ((r[2] - r[0]) * 0.5 + pad) / 48, ry = ((r[3] - r[1]) * 0.5 + pad) / 48;
        const double phase = MazeRng(g) * 6.283;
        std::vector<uint8_t> mask(g.open.size(), 0);
        const double j0 = std::floor(ccy - 1.2 * ry) - 1, j1 = std::ceil(ccy + 1.2 * ry) + 1;
        const double i0 = std::floor(ccx - 1.2 * rx) - 1, i1 = std::ceil(ccx + 1.2 * rx) + 1;
        if (SpanOk(j0, j1) && SpanOk(i0, i1)) {
            for (double row = std::max(j0, g.top); row <= std::min(j1, g.top + g.h - 1); ++row) {
                for (double col = std::max(i0, g.c1); col <= std::min(i1, g.c1 + g.w - 1); ++col) {
                    const double nx = (col + 0.5 - ccx) / rx, ny = (row + 0.5 - ccy) / ry;
                    const double k = 1.05 + 0.08 * std::sin(4 * std::atan2(ny, nx) + phase);
                    // Fourth powers make a rounded box instead of an ellipse, so the hollow also
                    // follows the corners of the cave. k is at most 1.13, inside the 1.2 used for
                    // the scan bounds.
                    if (!Le(std::pow(std::fabs(nx), 4) + std::pow(std::fabs(ny), 4), std::pow(k, 4))) continue;
                    const size_t i = size_t(col - g.c1) + size_t(row - g.top) * size_t(g.w);
                    g.open[i] = 1;
                    mask[i] = 1;
                }
            }
        }
        const int sx = int(Clamp(std::floor(ccx) - g.c1, 0, g.w - 1));
        const int sy = int(Clamp(std::floor(ccy) - g.top, 0, g.h - 1));
        // Without the mask the start cell would be a source itself, with distance 0, and the walk
        // would stop before leaving the hollow.
        const std::vector<int> dist = MazeDistance(g, &mask);
        DigOutToAnOpening(g, MazeDigOut(g, dist, sx, sy));
    }
}

void MazeHollows(MazeGrid& g, std::vector<MazeRoom>& rooms) {
    const double solid = g.tune.solidMax;
    const int n = g.w * g.h;
    for (int pass = 0; pass < 3; ++pass) {
        // Within a pass the field is only patched by estimate, so each pass measures again from
        // what is really open.
        std::vector<int> dist = MazeDistance(g, nullptr);
        int made = 0;
        for (int t = 0; t < 16; ++t) {
            int best = -1;
            // Starting at solidMax means only cells deeper than that qualify. The deepest one
            // wins, and the first in row order on a tie.
            double bestd = solid;
            for (int i = 0; i < n; ++i) {
                const double row = g.top + i / g.w;
                if (dist[size_t(i)] > bestd && row >= g.ymin && row <= g.ymax + 2) {
                    best = i;
                    bestd = dist[size_t(i)];
                }
            }
            if (best < 0) break;
            const int bx = best % g.w, by = best / g.w;
            const double cx = g.c1 + bx + 0.5, cy = g.top + by + 0.5;
            const bool water = Lt(MazeRng(g), g.tune.hollowWaterShare);
            MazeRoom room;
            if (water) {
                room = MazeRoomCarve(g, cx, cy, 3.0, 2.2);
            } else {
                const double rx = 2.8 + 2.4 * MazeRng(g);
                const double ry = 2.0 + 1.6 * MazeRng(g);
                room = MazeRoomCarve(g, cx, cy, rx, ry);
            }
            room.water = water;
            room.foodMin = g.tune.hollowFoodMin;
            room.foodMax = g.tune.hollowFoodMax;
            rooms.push_back(room);
            ++made;
            // The walk has to come before the lowering below, which sets this cell to 0 and would
            // end the walk at once.
            DigOutToAnOpening(g, MazeDigOut(g, dist, bx, by));
            // At this reach the lowered value along the axes is solid + 1, so cells further out
            // could not be brought down to the limit anyway.
            const int R = int(solid) + 4;
            for (int dy = -R; dy <= R; ++dy) {
                for (int dx = -R; dx <= R; ++dx) {
                    const int x = bx + dx, y = by + dy;
                    if (x < 0 || x >= g.w || y < 0 || y >= g.h) continue;
                    int& v = dist[size_t(x + y * g.w)];
                    // Treats the new room as open within 3 steps and counts up from there: at dx =
                    // 4, dy = 2 the cap is 3. Without it the next round would choose the same spot
                    // again.
                    v = std::min(v, std::max(0, std::abs(dx) + std::abs(dy) - 3));
                }
            }
        }
        // A pass that made no room changed nothing, so another would find nothing either.
        if (made == 0) break;
    }
}

}  // namespace scr_stones::maze
