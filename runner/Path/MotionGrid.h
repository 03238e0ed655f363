// Motion-planning grids: a rectangle of the room cut into equal cells, each
// free (0) or forbidden (-1); cells are marked by cell, rectangle or the area
// an instance covers, and a breadth-first search writes the way between two
// points into a path through cell centres. The grids live in a table whose
// empty slots are reused.
//
// A grid whose cell counts or sizes are 0 or less has no cells: every
// operation on it does nothing and searches fail.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"

class CInstance;

class CGrid {
public:
    virtual ~CGrid();

    int32_t left = 0, top = 0;
    int32_t cellWidth = 0, cellHeight = 0;
    int32_t horizontalCells = 0, verticalCells = 0;
    int32_t* cells = nullptr;  // column by column: cell (x, y) is x * verticalCells + y
    int32_t cellCount = 0;
};

// The new grid's index, or -1 (with a debug-console line) when the cell
// count does not fit 32 bits or cannot be allocated.
int32_t Motion_Grid_Create(int32_t left, int32_t top, int32_t horizontalCells, int32_t verticalCells,
                           int32_t cellWidth, int32_t cellHeight);
void Motion_Grid_Destroy(int32_t index);
// Deletes every grid and the table (game end).
void Motion_Grid_FreeAll();
// The live grids; the highest live index (-1 for none) and the slot count.
int32_t Motion_Grid_Count(int32_t* highest, int32_t* slots);
CGrid* Motion_Grid_Data(int32_t index);

void Motion_Grid_AddCell(int32_t index, int32_t x, int32_t y);
void Motion_Grid_ClearCell(int32_t index, int32_t x, int32_t y);
// The cell's value, or -1 for a bad grid or cell.
int32_t Motion_Grid_GetCell(int32_t index, int32_t x, int32_t y);
// Every cell the room rectangle touches (corners either way).
void Motion_Grid_AddRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void Motion_Grid_ClearRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void Motion_Grid_ClearAll(int32_t index);
// Forbids the cells the instance covers: its bounding box, or with precise
// (or a rotated-rectangle sprite mask) only the cells its shape meets.
void Motion_Grid_AddInstance(int32_t index, CInstance* instance, bool precise);
// The shortest way (every step costs one) from start to goal written into
// path (start, cell centres, goal); false, path untouched, when there is
// none.
bool Motion_Grid_Path(int32_t index, int32_t pathIndex, int32_t xstart, int32_t ystart, int32_t xgoal,
                      int32_t ygoal, bool allowDiagonal);
// Every cell as a filled rectangle, red when forbidden, green when free.
void Motion_Grid_Draw(int32_t index);
// What grids ask of the instances, sprites and renderer above them;
// installed at start-up (Runner_InstallCoreHooks). Not installed: boxes are
// taken as they stand, no mask is a rotated rectangle and drawing draws
// nothing.
struct MotionGridHooks {
    // Brings an instance's bounding box up to date.
    void (*computeBoundingBox)(CInstance* instance, bool updateTree);
    // Whether the sprite's collision mask is a rotated rectangle.
    bool (*rotatedMask)(int32_t sprite);
    // A rectangle with its four corner colours, filled or outlined.
    void (*rectangle)(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                      bool outline);
};
void Motion_Grid_SetHooks(const MotionGridHooks* hooks);

// Cells from a ds_grid's values, or from function(value, x, y) when given.
void Motion_Grid_FromDsGrid(int32_t index, int32_t dsGrid, const RValue* function);
// The cells (0 or -1) into a ds_grid of the same size.
void Motion_Grid_ToDsGrid(int32_t index, int32_t dsGrid);

// The search queue shared by every grid: a ring of cell indices with one
// slot always empty; 4096 cells at first, doubling.
void Motion_Grid_GrowQueue();
void Motion_Grid_Push(int32_t cell);
// Test access to the queue: reset it (storage kept), pop the head, its
// capacity and count.
void Motion_Grid_QueueReset();
int32_t Motion_Grid_QueuePop();
int32_t Motion_Grid_QueueCapacity();
int32_t Motion_Grid_QueueCount();
