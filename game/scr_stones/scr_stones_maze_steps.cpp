// scr_stones: the maze carving's steps as script functions. The builders run
// these steps natively on a grid of their own; a script that calls one by
// name hands it a MazeGrid record instead. Each function here reads the
// record into a native grid (checking its members), runs the same step, and
// writes back what the step changed: the draw count `n`, the cells it opened
// (only ever false to true), and the rooms it appended to a room list.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "game/scr_stones/scr_stones.h"
#include "game/scr_stones/scr_stones_internal.h"
#include "game/scr_stones/scr_stones_maze.h"

namespace scr_stones {

extern ::vnl::UnitRecords vnl_unit;

namespace mazesteps {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(array_push, "array_push");
VNL_VAR(key);
VNL_VAR(n);
VNL_VAR(c1);
VNL_VAR(c2);
VNL_VAR(top);
VNL_VAR(w);
VNL_VAR(h);
VNL_VAR(keep_top);
VNL_VAR(xmin);
VNL_VAR(xmax);
VNL_VAR(ymin);
VNL_VAR(ymax);
VNL_VAR(open);
VNL_VAR(inside);
VNL_VAR(cx);
VNL_VAR(cy);
VNL_VAR(rx);
VNL_VAR(ry);
VNL_VAR(water);
VNL_VAR(food_min);
VNL_VAR(food_max);

namespace {

// Grids larger than this are refused: no maze or cluster comes near it, and a
// record claiming more would make the native copy unbounded.
constexpr double kMaxCells = double(1 << 22);

[[noreturn]] void Fail(const char* fn, const std::string& what) {
    vnl::Local message;
    RValue_SetString(&message, (std::string(fn) + ": " + what).c_str());
    vnl::Throw(message);
}

double Length(CInstance* self, CInstance* other, const vnl::Local& a) {
    return vnl::Real(VNL_CALL(array_length, a));
}

bool IsArray(const vnl::Local& v) { return RValue_Kind(&v) == VALUE_ARRAY; }

// A number of the runtime (real, integer or boolean) that is finite.
bool IsFiniteNumber(const RValue& v) {
    const auto k = RValue_Kind(&v);
    if (k != VALUE_NUMBER && k != VALUE_INT32 && k != VALUE_INT64 && k != VALUE_BOOL) return false;
    return std::isfinite(RValue_AsReal(&v));
}

// A whole number member of the record, within [lo, hi].
double Whole(const char* fn, const vnl::Local& rec, const vnl::VariableRecord& v, const char* name, double lo,
             double hi) {
    const vnl::Local m = vnl::GetOn(rec, v);
    const double x = vnl::Real(m);
    if (!IsFiniteNumber(m) || !(x >= lo && x <= hi) || x != std::floor(x))
        Fail(fn, std::string("the grid's ") + name + " is not valid");
    return x;
}

double Finite(const char* fn, const vnl::Local& rec, const vnl::VariableRecord& v, const char* name) {
    const vnl::Local m = vnl::GetOn(rec, v);
    if (!IsFiniteNumber(m)) Fail(fn, std::string("the grid's ") + name + " is not a number");
    return vnl::Real(m);
}

// A boolean array of exactly cells entries, as bytes.
std::vector<uint8_t> Flags(CInstance* self, CInstance* other, const char* fn, const vnl::Local& a, double cells,
                           const char* name) {
    if (!IsArray(a) || Length(self, other, a) != cells)
        Fail(fn, std::string(name) + " must be an array of w * h entries");
    std::vector<uint8_t> out(size_t(cells), 0);
    for (double i = 0; i < cells; ++i) out[size_t(i)] = vnl::Truth(vnl::Item(a, i)) ? 1 : 0;
    return out;
}

// The record as a native grid; the tuning and seed come from the tables, as
// for the builders' own grids.
maze::MazeGrid ReadGrid(CInstance* self, CInstance* other, const char* fn, const vnl::Local& rec) {
    if (RValue_Kind(&rec) != VALUE_OBJECT) Fail(fn, "a MazeGrid record is expected");
    maze::MazeGrid g;
    g.key = Finite(fn, rec, var_key, "key");
    g.n = Whole(fn, rec, var_n, "n", 0, 9007199254740992.0);
    g.c1 = Finite(fn, rec, var_c1, "c1");
    g.c2 = Finite(fn, rec, var_c2, "c2");
    g.top = Finite(fn, rec, var_top, "top");
    g.w = int(Whole(fn, rec, var_w, "w", 0, kMaxCells));
    g.h = int(Whole(fn, rec, var_h, "h", 0, kMaxCells));
    const double cells = double(g.w) * double(g.h);
    if (cells > kMaxCells) Fail(fn, "the grid is too large");
    g.keepTop = int(Whole(fn, rec, var_keep_top, "keep_top", 0, kMaxCells));
    g.xmin = Finite(fn, rec, var_xmin, "xmin");
    g.xmax = Finite(fn, rec, var_xmax, "xmax");
    g.ymin = Finite(fn, rec, var_ymin, "ymin");
    g.ymax = Finite(fn, rec, var_ymax, "ymax");
    g.open = Flags(self, other, fn, vnl::GetOn(rec, var_open), cells, "open");
    // A maze grid has no outline at all; a cluster grid's is an array.
    const vnl::Local inside = vnl::GetOn(rec, var_inside);
    if (IsArray(inside)) g.inside = Flags(self, other, fn, inside, cells, "inside");
    g.seed = mazes::Seed();
    g.tune = mazes::ReadTuning(self, other);
    return g;
}

// The step's changes back into the record: the draw count and every cell it
// opened, written into the record's own open array.
void WriteBack(const vnl::Local& rec, const maze::MazeGrid& before, const maze::MazeGrid& g) {
    vnl::SetOn(rec, var_n, g.n);
    for (size_t i = 0; i < g.open.size(); ++i)
        if (g.open[i] && !before.open[i]) vnl::SetOn(rec, var_open, vnl::Bool(true), int32_t(i));
}

double Number(const char* fn, const RValue& v, const char* name) {
    if (!IsFiniteNumber(v)) Fail(fn, std::string(name) + " is not a number");
    return RValue_AsReal(&v);
}

// A cell in grid coordinates, which must lie within the grid.
void GridCell(const char* fn, const maze::MazeGrid& g, double x, double y) {
    if (!(x >= 0 && x < g.w && y >= 0 && y < g.h) || x != std::floor(x) || y != std::floor(y))
        Fail(fn, "the cell lies outside the grid");
}

// A point [x, y] of a path.
maze::Point ReadPoint(const char* fn, const vnl::Local& p) {
    if (!IsArray(p)) Fail(fn, "a point must be an array [x, y]");
    return {Number(fn, vnl::Item(p, 0), "a point's x"), Number(fn, vnl::Item(p, 1), "a point's y")};
}

maze::Path ReadPath(CInstance* self, CInstance* other, const char* fn, const vnl::Local& a) {
    if (!IsArray(a)) Fail(fn, "the path must be an array of points");
    maze::Path out;
    const double n = Length(self, other, a);
    for (double i = 0; i < n; ++i) out.push_back(ReadPoint(fn, vnl::Item(a, i)));
    return out;
}

vnl::Local PathValue(CInstance* self, const maze::Path& path) {
    vnl::Local out = vnl::Array(self);
    vnl::RootScope keep(out);
    for (size_t i = 0; i < path.size(); ++i) vnl::SetItem(out, double(i), vnl::Array(self, path[i][0], path[i][1]));
    return out;
}

// A MazeRoom record; a chamber or hollow also carries its water and food range.
vnl::Local RoomValue(CInstance* self, CInstance* other, const maze::MazeRoom& r, bool full) {
    vnl::Local room = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope keep(room);
    vnl::SetOn(room, var_cx, r.cx);
    vnl::SetOn(room, var_cy, r.cy);
    vnl::SetOn(room, var_rx, r.rx);
    vnl::SetOn(room, var_ry, r.ry);
    if (full) {
        vnl::SetOn(room, var_water, vnl::Bool(r.water));
        vnl::SetOn(room, var_food_min, r.foodMin);
        vnl::SetOn(room, var_food_max, r.foodMax);
    }
    return room;
}

void AppendRooms(CInstance* self, CInstance* other, const char* fn, vnl::Local rooms,
                 const std::vector<maze::MazeRoom>& made) {
    if (!IsArray(rooms)) Fail(fn, "the room list must be an array");
    for (const maze::MazeRoom& r : made) VNL_CALL(array_push, rooms, RoomValue(self, other, r, true));
}

std::vector<maze::MazeRoom> ReadRooms(CInstance* self, CInstance* other, const char* fn, const vnl::Local& a) {
    if (!IsArray(a)) Fail(fn, "the room list must be an array");
    std::vector<maze::MazeRoom> out;
    const double n = Length(self, other, a);
    for (double i = 0; i < n; ++i) {
        const vnl::Local r = vnl::Item(a, i);
        if (RValue_Kind(&r) != VALUE_OBJECT) Fail(fn, "a room must be a MazeRoom record");
        maze::MazeRoom room;
        room.cx = Number(fn, vnl::GetOn(r, var_cx), "a room's cx");
        room.cy = Number(fn, vnl::GetOn(r, var_cy), "a room's cy");
        room.rx = Number(fn, vnl::GetOn(r, var_rx), "a room's rx");
        room.ry = Number(fn, vnl::GetOn(r, var_ry), "a room's ry");
        room.water = vnl::Truth(vnl::GetOn(r, var_water));
        room.foodMin = Number(fn, vnl::GetOn(r, var_food_min), "a room's food_min");
        room.foodMax = Number(fn, vnl::GetOn(r, var_food_max), "a room's food_max");
        out.push_back(room);
    }
    return out;
}

}  // namespace

// maze_rng(grid): the grid's next draw in [0, 1).
VNL_SCRIPT(maze_rng) {
    VNL_LINE(500);
    const vnl::Local rec(VNL_ARG(0));
    maze::MazeGrid g = ReadGrid(self, other, "maze_rng", rec);
    const double u = maze::MazeRng(g);
    vnl::SetOn(rec, var_n, g.n);
    VNL_RETURN(u);
}

// maze_rng_int(grid, lo, hi): a whole number from lo to hi, one draw.
VNL_SCRIPT(maze_rng_int) {
    VNL_LINE(501);
    const vnl::Local rec(VNL_ARG(0));
    maze::MazeGrid g = ReadGrid(self, other, "maze_rng_int", rec);
    const double lo = Number("maze_rng_int", VNL_ARG(1), "lo"), hi = Number("maze_rng_int", VNL_ARG(2), "hi");
    const double v = maze::MazeRngInt(g, lo, hi);
    vnl::SetOn(rec, var_n, g.n);
    VNL_RETURN(v);
}

// maze_open_at(grid, col, row): opens one cell (world cell coordinates).
VNL_SCRIPT(maze_open_at) {
    VNL_LINE(502);
    const vnl::Local rec(VNL_ARG(0));
    const maze::MazeGrid before = ReadGrid(self, other, "maze_open_at", rec);
    maze::MazeGrid g = before;
    maze::MazeOpenAt(g, Number("maze_open_at", VNL_ARG(1), "col"), Number("maze_open_at", VNL_ARG(2), "row"));
    WriteBack(rec, before, g);
    return result;
}

// maze_is_open(grid, col, row): whether the cell is open; false outside.
VNL_SCRIPT(maze_is_open) {
    VNL_LINE(503);
    const maze::MazeGrid g = ReadGrid(self, other, "maze_is_open", vnl::Local(VNL_ARG(0)));
    VNL_RETURN(vnl::Bool(
        maze::MazeIsOpen(g, Number("maze_is_open", VNL_ARG(1), "col"), Number("maze_is_open", VNL_ARG(2), "row"))));
}

// maze_disc(grid, cx, cy, r): opens every cell whose centre is within r.
VNL_SCRIPT(maze_disc) {
    VNL_LINE(504);
    const vnl::Local rec(VNL_ARG(0));
    const maze::MazeGrid before = ReadGrid(self, other, "maze_disc", rec);
    maze::MazeGrid g = before;
    maze::MazeDisc(g, Number("maze_disc", VNL_ARG(1), "cx"), Number("maze_disc", VNL_ARG(2), "cy"),
                   Number("maze_disc", VNL_ARG(3), "r"));
    WriteBack(rec, before, g);
    return result;
}

// maze_room(grid, cx, cy, rx, ry): carves a room; the new MazeRoom.
VNL_SCRIPT(maze_room) {
    VNL_LINE(505);
    const char* fn = "maze_room";
    const vnl::Local rec(VNL_ARG(0));
    const maze::MazeGrid before = ReadGrid(self, other, fn, rec);
    maze::MazeGrid g = before;
    const maze::MazeRoom room = maze::MazeRoomCarve(g, Number(fn, VNL_ARG(1), "cx"), Number(fn, VNL_ARG(2), "cy"),
                                                    Number(fn, VNL_ARG(3), "rx"), Number(fn, VNL_ARG(4), "ry"));
    WriteBack(rec, before, g);
    VNL_RETURN(RoomValue(self, other, room, false));
}

// maze_tunnel(grid, x, y, dir, length, r_from, r_to, target, free_x): the
// tunnel's path, an array of [x, y] points.
VNL_SCRIPT(maze_tunnel) {
    VNL_LINE(506);
    const char* fn = "maze_tunnel";
    const vnl::Local rec(VNL_ARG(0));
    const maze::MazeGrid before = ReadGrid(self, other, fn, rec);
    maze::MazeGrid g = before;
    const vnl::Local target(VNL_ARG(7));
    maze::Point aim{};
    const bool aimed = RValue_Kind(&target) != VALUE_UNDEFINED && RValue_Kind(&target) != VALUE_UNSET;
    if (aimed) aim = ReadPoint(fn, target);
    const maze::Path path =
        maze::MazeTunnel(g, Number(fn, VNL_ARG(1), "x"), Number(fn, VNL_ARG(2), "y"), Number(fn, VNL_ARG(3), "dir"),
                         Number(fn, VNL_ARG(4), "length"), Number(fn, VNL_ARG(5), "r_from"),
                         Number(fn, VNL_ARG(6), "r_to"), aimed ? &aim : nullptr, vnl::Truth(VNL_ARG(8)));
    WriteBack(rec, before, g);
    VNL_RETURN(PathValue(self, path));
}

// maze_distance(grid, mask): the distance field, w * h reals.
VNL_SCRIPT(maze_distance) {
    VNL_LINE(507);
    const char* fn = "maze_distance";
    const maze::MazeGrid g = ReadGrid(self, other, fn, vnl::Local(VNL_ARG(0)));
    const vnl::Local maskArg(VNL_ARG(1));
    std::vector<uint8_t> mask;
    const bool masked = RValue_Kind(&maskArg) != VALUE_UNDEFINED && RValue_Kind(&maskArg) != VALUE_UNSET;
    if (masked) mask = Flags(self, other, fn, maskArg, double(g.open.size()), "the mask");
    const std::vector<int> dist = maze::MazeDistance(g, masked ? &mask : nullptr);
    vnl::Local out = vnl::Array(self);
    vnl::RootScope keep(out);
    // Written from the end, so the array is sized once.
    for (size_t i = dist.size(); i-- > 0;) vnl::SetItem(out, double(i), double(dist[i]));
    VNL_RETURN(out);
}

// maze_dig_out(grid, dist, x, y): digs from the cell down the field.
VNL_SCRIPT(maze_dig_out) {
    VNL_LINE(508);
    const char* fn = "maze_dig_out";
    const vnl::Local rec(VNL_ARG(0));
    const maze::MazeGrid before = ReadGrid(self, other, fn, rec);
    maze::MazeGrid g = before;
    const vnl::Local field(VNL_ARG(1));
    const double cells = double(g.open.size());
    if (!IsArray(field) || Length(self, other, field) != cells)
        Fail(fn, "the distance field must be an array of w * h entries");
    std::vector<int> dist(g.open.size());
    for (double i = 0; i < cells; ++i) {
        const double d = vnl::Real(vnl::Item(field, i));
        if (!(d >= -1 && d <= kMaxCells) || d != std::floor(d)) Fail(fn, "the distance field holds a bad entry");
        dist[size_t(i)] = int(d);
    }
    const double x = Number(fn, VNL_ARG(2), "x"), y = Number(fn, VNL_ARG(3), "y");
    GridCell(fn, g, x, y);
    maze::MazeDigOut(g, dist, int(x), int(y));
    WriteBack(rec, before, g);
    return result;
}

// maze_inside(grid, x, y): within a cluster's outline (always, in a maze).
VNL_SCRIPT(maze_inside) {
    VNL_LINE(509);
    const char* fn = "maze_inside";
    const maze::MazeGrid g = ReadGrid(self, other, fn, vnl::Local(VNL_ARG(0)));
    const double x = Number(fn, VNL_ARG(1), "x"), y = Number(fn, VNL_ARG(2), "y");
    if (!g.HasOutline()) VNL_RETURN(vnl::Bool(true));
    GridCell(fn, g, x, y);
    VNL_RETURN(vnl::Bool(maze::MazeInside(g, int(x), int(y))));
}

// maze_cave_hollows(grid, x1, y1, x2, y2): hollows round the caves in the box.
VNL_SCRIPT(maze_cave_hollows) {
    VNL_LINE(510);
    const char* fn = "maze_cave_hollows";
    const vnl::Local rec(VNL_ARG(0));
    const maze::MazeGrid before = ReadGrid(self, other, fn, rec);
    maze::MazeGrid g = before;
    const double x1 = Number(fn, VNL_ARG(1), "x1"), y1 = Number(fn, VNL_ARG(2), "y1");
    const double x2 = Number(fn, VNL_ARG(3), "x2"), y2 = Number(fn, VNL_ARG(4), "y2");
    const std::vector<maze::Rect> caves = mazes::CaveRects(self, other, x1, x2);
    maze::MazeCaveHollows(g, x1, y1, x2, y2, caves);
    WriteBack(rec, before, g);
    return result;
}

// maze_hollows(grid, rooms): rooms in rock too far from any opening.
VNL_SCRIPT(maze_hollows) {
    VNL_LINE(511);
    const char* fn = "maze_hollows";
    const vnl::Local rec(VNL_ARG(0));
    const vnl::Local rooms(VNL_ARG(1));
    if (!IsArray(rooms)) Fail(fn, "the room list must be an array");
    const maze::MazeGrid before = ReadGrid(self, other, fn, rec);
    maze::MazeGrid g = before;
    std::vector<maze::MazeRoom> made;
    maze::MazeHollows(g, made);
    WriteBack(rec, before, g);
    AppendRooms(self, other, fn, rooms, made);
    return result;
}

// maze_branches(grid, path, rooms): side tunnels and chambers off the path.
VNL_SCRIPT(maze_branches) {
    VNL_LINE(512);
    const char* fn = "maze_branches";
    const vnl::Local rec(VNL_ARG(0));
    const vnl::Local rooms(VNL_ARG(2));
    if (!IsArray(rooms)) Fail(fn, "the room list must be an array");
    const maze::MazeGrid before = ReadGrid(self, other, fn, rec);
    maze::MazeGrid g = before;
    const maze::Path path = ReadPath(self, other, fn, vnl::Local(VNL_ARG(1)));
    std::vector<maze::MazeRoom> made;
    maze::MazeBranches(g, path, made);
    WriteBack(rec, before, g);
    AppendRooms(self, other, fn, rooms, made);
    return result;
}

// maze_finish(grid, solid, rooms, cmin, cmax, rmin, rmax, surface): the
// finished MazeContent {entries, foods, lakes}.
VNL_SCRIPT(maze_finish) {
    VNL_LINE(513);
    const char* fn = "maze_finish";
    const vnl::Local rec(VNL_ARG(0));
    const vnl::Local solid(VNL_ARG(1));
    if (RValue_Kind(&solid) != VALUE_OBJECT) Fail(fn, "the solid set must be a struct of cell keys");
    maze::MazeGrid g = ReadGrid(self, other, fn, rec);
    const std::vector<maze::MazeRoom> rooms = ReadRooms(self, other, fn, vnl::Local(VNL_ARG(2)));
    const double cmin = Number(fn, VNL_ARG(3), "cmin"), cmax = Number(fn, VNL_ARG(4), "cmax");
    const double rmin = Number(fn, VNL_ARG(5), "rmin"), rmax = Number(fn, VNL_ARG(6), "rmax");
    const vnl::Local content =
        mazes::FinishSolid(self, other, g, rooms, solid, cmin, cmax, rmin, rmax, vnl::Truth(VNL_ARG(7)));
    vnl::SetOn(rec, var_n, g.n);
    VNL_RETURN(content);
}

}  // namespace mazesteps
}  // namespace scr_stones
