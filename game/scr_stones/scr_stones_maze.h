// scr_stones: the carving of mazes and rock clusters. A MazeGrid is a
// rectangle of stone cells that starts solid and is opened by discs, rooms
// and tunnels; every random choice of one grid comes from its own stream
// (the world hash of (key, n, 220)), in a fixed order, so a maze depends only
// on the seed, its key and that order. The grid lives only while its maze or
// cluster is built, so it is a native record; the builders and painters that
// scripts call are in scr_stones.h.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "runner/Script/CompiledGame.h"

namespace scr_stones::maze {

// The tuning values the carving reads, taken from the tables once per build.
struct Tuning {
    double tunnelMin = 1, tunnelMax = 2;
    double bulgeChance = 0.025;
    double branchesMin = 3, branchesMax = 6;
    double chamberChance = 0.6;
    double waterShare = 0.4;
    double foodMin = 14, foodMax = 20;
    double solidMax = 6;
    double hollowFoodMin = 3, hollowFoodMax = 6;
    double hollowWaterShare = 0.15;
    double cavesClearance = 72;
    double entrancesMin = 2, entrancesMax = 4;
    double sideBite = 0.35;
};

struct MazeGrid {
    double key = 0;
    double n = 0;  // draws taken so far
    double c1 = 0, c2 = 0, top = 0;
    int w = 0, h = 0;
    int keepTop = 0;  // rows from row 0 that maze_open_at never opens
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    std::vector<uint8_t> open;    // w * h, index x + y * w
    std::vector<uint8_t> inside;  // a cluster's outline; empty in a maze grid
    double seed = 0;              // the world seed the stream hashes with
    Tuning tune;

    bool HasOutline() const { return !inside.empty(); }
};

struct MazeRoom {
    double cx = 0, cy = 0, rx = 0, ry = 0;
    bool water = false;
    double foodMin = 0, foodMax = 0;
};

using Point = std::array<double, 2>;
using Path = std::vector<Point>;
// A cave rectangle in pixels: x1, y1, x2, y2.
using Rect = std::array<double, 4>;

// The runtime's comparisons of reals: within 1e-05 counts as equal.
bool Lt(double a, double b);
bool Le(double a, double b);
bool Gt(double a, double b);

// The single-precision builtins the tunnels steer with.
double PointDirection(double x1, double y1, double x2, double y2);
double PointDistance(double x1, double y1, double x2, double y2);
double AngleDifference(double a, double b);
double LengthdirX(double len, double dir);
double LengthdirY(double len, double dir);

// Grid and stream.
double MazeRng(MazeGrid& g);
double MazeRngInt(MazeGrid& g, double lo, double hi);
void MazeOpenAt(MazeGrid& g, double col, double row);
bool MazeIsOpen(const MazeGrid& g, double col, double row);
void MazeDisc(MazeGrid& g, double cx, double cy, double r);
bool MazeInside(const MazeGrid& g, int x, int y);

// Rooms and tunnels (world cell coordinates).
MazeRoom MazeRoomCarve(MazeGrid& g, double cx, double cy, double rx, double ry);
Path MazeTunnel(MazeGrid& g, double x, double y, double dir, double length, double rFrom, double rTo,
                const Point* target, bool freeX);

// Distance field (grid coordinates) and dig-out. mask may be null. The kept
// top rows of a maze are no sources: they never open. The dig-out answers
// the grid index it stopped on.
std::vector<int> MazeDistance(const MazeGrid& g, const std::vector<uint8_t>* mask);
int MazeDigOut(MazeGrid& g, const std::vector<int>& dist, int x, int y);
// A cell a dig-out may end on: open, on the grid's border below the kept
// rows, or outside a cluster's outline.
bool MazeTrueSource(const MazeGrid& g, int i);

// The rock to open so that every start cell is joined to the open network:
// cells reached from an opening of the border (source and passable) through
// passable cells (also across corners when diagonal), and for each start
// that is passable but not reached, in order, the path through the fewest
// rock cells, stepping along rows and columns and never into a blocked
// cell. Marks the opened cells passable and answers them in the order
// opened; all grids are w * h.
std::vector<int> MazeJoinToOpen(int w, int h, std::vector<uint8_t>& passable, const std::vector<uint8_t>& blocked,
                                const std::vector<uint8_t>& source, const std::vector<int>& starts, bool diagonal);
// Opens in the grid the rock that still seals a room's centre from the
// open border (the kept top rows stay shut). Takes no draw.
void MazeJoinRooms(MazeGrid& g, const std::vector<MazeRoom>& rooms);

// Branches, hollows (rooms appended to the list).
void MazeBranches(MazeGrid& g, const Path& path, std::vector<MazeRoom>& rooms);
void MazeCaveHollows(MazeGrid& g, double x1, double y1, double x2, double y2, const std::vector<Rect>& caves);
void MazeHollows(MazeGrid& g, std::vector<MazeRoom>& rooms);

// The carving of the two builders up to the solid set: the grid with its
// rooms, the main path and the solid cells (world col, row) in scan order.
struct Carved {
    MazeGrid grid;
    std::vector<MazeRoom> rooms;
    Path path;
    std::vector<std::array<double, 2>> solid;
    double depth = 0;  // a maze's rows (0 for a cluster)
};
// A maze obstacle of columns c1..c2 and key; top the surface row, depth its rows.
Carved CarveMaze(double key, double c1, double c2, double top, double depth, double seed, const Tuning& t,
                 const std::vector<Rect>& caves);
// A rock cluster of centre cell (col, row), radius r and key, box in pixels.
Carved CarveCluster(double key, double col, double row, double r, double seed, const Tuning& t,
                    const std::vector<Rect>& caves);

// The carved part finished into a new MazeContent {entries, foods, lakes}:
// the solid cells smoothed and dressed within columns cmin..cmax and rows
// rmin..rmax (a surface maze's roof dressed as stone going on upwards), a
// lake in each wet room whose water fits one chunk, salt in the others.
vnl::Local MazeFinish(CInstance* self, CInstance* other, Carved& c, double cmin, double cmax, double rmin, double rmax,
                      bool surface);

// For tests only: a fresh grid as the maze or the cluster builder makes it.
MazeGrid NewMazeGrid(double key, double c1, double c2, double top, double depth, double seed, const Tuning& t);
// The cluster grid comes with its outline, which takes the first two draws.
MazeGrid NewClusterGrid(double key, double col, double row, double r, double seed, const Tuning& t);
// For tests only: false builds without the guards that keep hollows joined
// to the open network (the kept top rows are no sources; a walk that stops
// on a lowered cell goes on; sealed rooms are joined after the carving and
// again after the finishing), to show what they mend.
void SetHollowMendForTests(bool on);
bool HollowMendOn();

}  // namespace scr_stones::maze

namespace scr_stones::mazes {
// What the builders read of the game's state, shared with the carving's
// script functions: the tuning of the tables, the world seed, the caves
// after the cave list has been extended to columns x1 and x2 (pixels).
maze::Tuning ReadTuning(CInstance* self, CInstance* other);
double Seed();
std::vector<maze::Rect> CaveRects(CInstance* self, CInstance* other, double x1, double x2);
// Finishing from a solid set held as a cell-key struct.
vnl::Local FinishSolid(CInstance* self, CInstance* other, maze::MazeGrid& g, const std::vector<maze::MazeRoom>& rooms,
                       const vnl::Local& solid, double cmin, double cmax, double rmin, double rmax, bool surface);
}  // namespace scr_stones::mazes
