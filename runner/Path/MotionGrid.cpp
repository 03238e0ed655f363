/*
 * Keeps a table of grids whose int cells are 0 when free and -1 when forbidden, and finds ways
 * through them. Callers pass an index; the functions look the grid up through the table and do
 * nothing, or return a failure value, when it is unusable. The search borrows the same cells for
 * its distance marks, which are positive numbers, and sets them back to 0 before it returns, so
 * the marking functions and the next search find just 0 and -1 again. One ring queue serves the
 * searches of every grid, so two searches cannot run at the same time.
 */
#include "runner/Path/MotionGrid.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Object/Instance.h"
#include "runner/Option/Options.h"
#include "runner/Path/Path.h"
#include "runner/Support/DsContainers.h"

namespace motion_grid_cpp {

const MotionGridHooks* s_hooks = nullptr;

// Owns the grids. A destroyed grid leaves a null slot, so the other indices stay as they are and
// Motion_Grid_Create can fill the gap.
std::vector<CGrid*> s_grids;

// Ring buffer: head is the next cell to pop, tail the next slot to write. The capacity must stay a
// power of two, because positions wrap with & (capacity - 1).
struct Queue {
    int32_t* cells = nullptr;
    int32_t head = 0, tail = 0, count = 0, capacity = 0;
};
Queue s_queue;

// Must be a power of two; doubling then keeps the wrap mask valid.
constexpr int32_t kFirstQueueCapacity = 4096;

// The grid at index when it has cells to work on.
CGrid* Usable(int32_t index) {
    // Motion_Grid_Create allocates cells just when both counts and both sizes are above 0, so a
    // grid returned here can be divided by its cell size without a zero check.
    CGrid* g = Motion_Grid_Data(index);
    return g != nullptr && g->cells != nullptr ? g : nullptr;
}

// Takes 64-bit values so that results of CellX and CellY are tested before they are narrowed to a
// 32-bit cell index.
bool Inside(const CGrid* g, int64_t x, int64_t y) {
    return x >= 0 && y >= 0 && x < g->horizontalCells && y < g->verticalCells;
}

// No bounds check: callers test with Inside or clamp first. With verticalCells 10, cell (3, 4) is
// element 34.
int32_t& Cell(CGrid* g, int64_t x, int64_t y) { return g->cells[x * g->verticalCells + y]; }

// Room coordinate to cell, truncating towards zero, in 64 bits.
int64_t CellX(const CGrid* g, int64_t v) { return (v - g->left) / g->cellWidth; }
// Truncation means that coordinates less than one cell before the edge still give 0: with top 100
// and cellHeight 32, v = 90 gives -10 / 32 = 0, and v = 60 gives -40 / 32 = -1.
int64_t CellY(const CGrid* g, int64_t v) { return (v - g->top) / g->cellHeight; }

void SetRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value) {
    CGrid* g = Usable(index);
    if (g == nullptr) return;
    // Sorts the corners before converting, so c0 <= c1 and r0 <= r1 whichever way the rectangle
    // was given.
    int64_t c0 = CellX(g, x1 < x2 ? x1 : x2), c1 = CellX(g, x1 < x2 ? x2 : x1);
    int64_t r0 = CellY(g, y1 < y2 ? y1 : y2), r1 = CellY(g, y1 < y2 ? y2 : y1);
    if (c0 < 0) c0 = 0;
    if (r0 < 0) r0 = 0;
    // Clamping also handles rectangles off the grid: with 10 columns, c0 = 12 and c1 = 15 become
    // 12 and 9, and the loop below does not run.
    if (c1 > g->horizontalCells - 1) c1 = g->horizontalCells - 1;
    if (r1 > g->verticalCells - 1) r1 = g->verticalCells - 1;
    for (int64_t x = c0; x <= c1; ++x)
        for (int64_t y = r0; y <= r1; ++y) Cell(g, x, y) = value;
}

// A single-precision cell coordinate truncated towards zero, bounded so that
// it converts; false for NaN.
bool TruncCell(float v, int64_t* out) {
    if (std::isnan(v)) return false;
    // Converting a float outside the int64 range is undefined behaviour. The bound is beyond any
    // 32-bit cell count, so the later clamp to the grid gives the same result.
    if (v > 4.0e9f) v = 4.0e9f;
    if (v < -4.0e9f) v = -4.0e9f;
    *out = int64_t(v);
    return true;
}

// Sets every cell the search marked back to free.
void ClearMarks(CGrid* g) {
    // Forbidden cells are -1 and are left alone; the search's marks start at 1.
    for (int32_t i = 0; i < g->cellCount; ++i)
        if (g->cells[i] > 0) g->cells[i] = 0;
}

}  // namespace motion_grid_cpp

using namespace motion_grid_cpp;

CGrid::~CGrid() { std::free(cells); }

// --- the table ------------------------------------------------------------------------------------

int32_t Motion_Grid_Create(int32_t left, int32_t top, int32_t horizontalCells, int32_t verticalCells,
                           int32_t cellWidth, int32_t cellHeight) {
    // A grid without cells still gets an object and a slot, so its index is valid although Usable
    // turns it down.
    const bool hasCells = horizontalCells > 0 && verticalCells > 0 && cellWidth > 0 && cellHeight > 0;
    int32_t* cells = nullptr;
    int32_t count = 0;
    if (hasCells) {
        const int64_t n = int64_t(horizontalCells) * int64_t(verticalCells);
        // The product is formed in 64 bits and must fit int32_t, since cell indices and the queue
        // are 32-bit. 50000 x 50000 gives 2500000000, above 2147483647, and is refused.
        if (n > INT32_MAX) {
            g_DebugConsole->Output("mp_grid_create: %d x %d cells are too many\n", horizontalCells, verticalCells);
            return -1;
        }
        // Zeroed memory makes every cell start out free.
        cells = static_cast<int32_t*>(std::calloc(size_t(n), sizeof(int32_t)));
        if (cells == nullptr) {
            g_DebugConsole->Output("mp_grid_create: out of memory for %d x %d cells\n", horizontalCells,
                                   verticalCells);
            return -1;
        }
        count = int32_t(n);
    }
    auto* g = new CGrid();
    g->left = left, g->top = top;
    g->cellWidth = cellWidth, g->cellHeight = cellHeight;
    g->horizontalCells = horizontalCells, g->verticalCells = verticalCells;
    g->cells = cells;
    g->cellCount = count;
    // The lowest empty slot is taken first; the table grows when there is none.
    for (size_t i = 0; i < s_grids.size(); ++i) {
        if (s_grids[i] == nullptr) {
            s_grids[i] = g;
            return int32_t(i);
        }
    }
    s_grids.push_back(g);
    return int32_t(s_grids.size()) - 1;
}

void Motion_Grid_Destroy(int32_t index) {
    CGrid* g = Motion_Grid_Data(index);
    if (g == nullptr) return;
    delete g;
    // The slot must be nulled, or Motion_Grid_Data would hand out the deleted grid. The table does
    // not shrink here.
    s_grids[size_t(index)] = nullptr;
}

void Motion_Grid_FreeAll() {
    for (CGrid* g : s_grids) delete g;
    // Swapping with an empty vector gives the storage back too; the next grid created gets index
    // 0.
    std::vector<CGrid*>().swap(s_grids);
}

int32_t Motion_Grid_Count(int32_t* highest, int32_t* slots) {
    int32_t live = 0, top = -1;
    for (size_t i = 0; i < s_grids.size(); ++i) {
        if (s_grids[i] == nullptr) continue;
        ++live;
        // Indices rise, so the last live slot seen is the highest. Slots {grid, null, grid} give a
        // count of 2, highest 2 and 3 slots.
        top = int32_t(i);
    }
    if (highest != nullptr) *highest = top;
    if (slots != nullptr) *slots = int32_t(s_grids.size());
    return live;
}

CGrid* Motion_Grid_Data(int32_t index) {
    if (index < 0 || size_t(index) >= s_grids.size()) return nullptr;
    return s_grids[size_t(index)];
}

// --- cells -------------------------------------------------------------------------------------------

void Motion_Grid_AddCell(int32_t index, int32_t x, int32_t y) {
    CGrid* g = Usable(index);
    if (g != nullptr && Inside(g, x, y)) Cell(g, x, y) = -1;
}

void Motion_Grid_ClearCell(int32_t index, int32_t x, int32_t y) {
    CGrid* g = Usable(index);
    if (g != nullptr && Inside(g, x, y)) Cell(g, x, y) = 0;
}

int32_t Motion_Grid_GetCell(int32_t index, int32_t x, int32_t y) {
    CGrid* g = Usable(index);
    // A forbidden cell and a bad index both read -1, so the result alone does not tell them apart.
    return g != nullptr && Inside(g, x, y) ? Cell(g, x, y) : -1;
}

void Motion_Grid_AddRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    SetRectangle(index, x1, y1, x2, y2, -1);
}

void Motion_Grid_ClearRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    SetRectangle(index, x1, y1, x2, y2, 0);
}

void Motion_Grid_ClearAll(int32_t index) {
    CGrid* g = Usable(index);
    if (g != nullptr) std::memset(g->cells, 0, sizeof(int32_t) * size_t(g->cellCount));
}

void Motion_Grid_AddInstance(int32_t index, CInstance* instance, bool precise) {
    CGrid* g = Usable(index);
    if (g == nullptr || instance == nullptr) return;
    // The box is read below, so a stale one has to be recomputed first.
    if ((instance->instanceFlags & kInstanceBBoxDirty) != 0 && s_hooks != nullptr)
        s_hooks->computeBoundingBox(instance, true);
    // Collision compatibility: box edges count whole.
    const float e = Option_IsSet(kOptionCollisionCompatibility) ? 0.0f : 0.0001f;
    // The cell range is worked out in single precision, like the bounding box itself.
    const float left = float(g->left), top = float(g->top);
    const float cw = float(g->cellWidth), ch = float(g->cellHeight);
    int64_t c0, c1, r0, r1;
    // Shrinking the box by e keeps an edge that lies exactly on a cell border from claiming the
    // next cell. With left 0, cells 32 wide and bboxRight 64, the last column is 1; with e = 0 it
    // is 64 / 32 = 2. A NaN edge marks nothing.
    if (!TruncCell((instance->bboxLeft + e - left) / cw, &c0) || !TruncCell((instance->bboxRight - e - left) / cw, &c1) ||
        !TruncCell((instance->bboxTop + e - top) / ch, &r0) || !TruncCell((instance->bboxBottom - e - top) / ch, &r1))
        return;
    if (c0 < 0) c0 = 0;
    if (r0 < 0) r0 = 0;
    if (c1 > g->horizontalCells - 1) c1 = g->horizontalCells - 1;
    if (r1 > g->verticalCells - 1) r1 = g->verticalCells - 1;
    bool shaped = precise;
    // The sprite's mask is asked about just when the instance has no mask index of its own (below
    // 0). Without hooks the plain box is used.
    if (!shaped && instance->maskIndex < 0) shaped = s_hooks != nullptr && s_hooks->rotatedMask(instance->spriteIndex);
    for (int64_t x = c0; x <= c1; ++x) {
        for (int64_t y = r0; y <= r1; ++y) {
            int32_t& cell = Cell(g, x, y);
            if (!shaped) {
                cell = -1;
                continue;
            }
            // An already forbidden cell cannot change, so the costlier shape test is skipped.
            if (cell == -1) continue;
            const float x1 = float(x * g->cellWidth + g->left), y1 = float(y * g->cellHeight + g->top);
            // The far edge is the cell's last whole coordinate: cell 1 of width 32 with left 0 is
            // tested as 32 to 63, so it does not overlap cell 2.
            const float x2 = float((x + 1) * g->cellWidth + g->left - 1);
            const float y2 = float((y + 1) * g->cellHeight + g->top - 1);
            if (instance->Collision_Rectangle(x1, y1, x2, y2, true)) cell = -1;
        }
    }
}

// --- the queue -----------------------------------------------------------------------------------

void Motion_Grid_GrowQueue() {
    Queue& q = s_queue;
    const int32_t capacity = q.capacity == 0 ? kFirstQueueCapacity : q.capacity * 2;
    auto* cells = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * size_t(capacity)));
    // Thrown before the old ring is touched, so the queue still holds its contents.
    if (cells == nullptr) throw std::bad_alloc();
    // Copies in queue order, which unrolls a wrapped ring to start at 0. With capacity 4096 and
    // head 4000, k = 96 reads slot 4096 & 4095 = 0. For the first allocation count is 0 and
    // nothing is read.
    for (int32_t k = 0; k < q.count; ++k) cells[k] = q.cells[(q.head + k) & (q.capacity - 1)];
    std::free(q.cells);
    q.cells = cells;
    q.capacity = capacity;
    q.head = 0;
    q.tail = q.count;
}

void Motion_Grid_Push(int32_t cell) {
    Queue& q = s_queue;
    // The capacity test comes first because a capacity of 0 gives no usable mask. Growing while
    // one slot is still free keeps head == tail from meaning both empty and full.
    if (q.capacity == 0 || ((q.tail + 1) & (q.capacity - 1)) == q.head) Motion_Grid_GrowQueue();
    q.cells[q.tail] = cell;
    q.tail = (q.tail + 1) & (q.capacity - 1);
    ++q.count;
}

// Keeps the storage, so later searches reuse a ring that has already grown.
void Motion_Grid_QueueReset() { s_queue.head = s_queue.tail = s_queue.count = 0; }

int32_t Motion_Grid_QueuePop() {
    Queue& q = s_queue;
    // Cell indices are 0 or more, so -1 can stand for an empty queue.
    if (q.count == 0) return -1;
    const int32_t cell = q.cells[q.head];
    q.head = (q.head + 1) & (q.capacity - 1);
    --q.count;
    return cell;
}

int32_t Motion_Grid_QueueCapacity() { return s_queue.capacity; }
int32_t Motion_Grid_QueueCount() { return s_queue.count; }

// --- the search --------------------------------------------------------------------------------

bool Motion_Grid_Path(int32_t index, int32_t pathIndex, int32_t xstart, int32_t ystart, int32_t xgoal,
                      int32_t ygoal, bool allowDiagonal) {
    CGrid* g = Usable(index);
    CPath* path = Path_Data(pathIndex);
    if (g == nullptr || path == nullptr) return false;
    const int64_t sx = CellX(g, xstart), sy = CellY(g, ystart), gx = CellX(g, xgoal), gy = CellY(g, ygoal);
    // Both ends must be inside before their cells are read. A forbidden start or goal fails here,
    // before any mark or change to the path.
    if (!Inside(g, sx, sy) || !Inside(g, gx, gy) || Cell(g, sx, sy) == -1 || Cell(g, gx, gy) == -1) return false;
    const int32_t h = g->verticalCells;
    // Fits 32 bits because Motion_Grid_Create limits the cell count. Adding or subtracting h moves
    // one column, adding or subtracting 1 moves one row.
    const int32_t start = int32_t(sx * h + sy), goal = int32_t(gx * h + gy);
    int32_t* cells = g->cells;
    // Marks hold the distance plus one, so the start is 1 and cannot be confused with a free 0.
    cells[start] = 1;
    Motion_Grid_QueueReset();
    if (s_queue.capacity == 0) Motion_Grid_GrowQueue();
    Motion_Grid_Push(start);
    bool found = false;
    while (s_queue.count > 0) {
        const int32_t c = Motion_Grid_QueuePop();
        if (c == goal) {
            found = true;
            break;
        }
        // Undoes the index: with h = 10, cell 34 is column 3, row 4.
        const int32_t x = c / h, y = c % h;
        const int32_t d = cells[c] + 1;
        const bool left = x > 0 && cells[c - h] == 0;
        const bool right = x < g->horizontalCells - 1 && cells[c + h] == 0;
        // The row tests matter as much as the column ones: for y = 0, c - 1 would be the bottom
        // cell of the previous column.
        const bool up = y > 0 && cells[c - 1] == 0;
        const bool down = y < h - 1 && cells[c + 1] == 0;
        // A diagonal step needs both cells beside it to read 0, so the way does not cut the corner
        // of a forbidden cell.
        const bool downLeft = allowDiagonal && down && left && cells[c - h + 1] == 0;
        const bool upLeft = allowDiagonal && up && left && cells[c - h - 1] == 0;
        const bool downRight = allowDiagonal && down && right && cells[c + h + 1] == 0;
        const bool upRight = allowDiagonal && up && right && cells[c + h - 1] == 0;
        // All eight tests are finished before any mark is written. Marking left and down while
        // testing would make them non-zero and rule out downLeft from the same cell.
        const struct {
            bool present;
            int32_t cell;
        } next[] = {{left, c - h},          {right, c + h},    {up, c - 1},           {down, c + 1},
                    {downLeft, c - h + 1}, {upLeft, c - h - 1}, {downRight, c + h + 1}, {upRight, c + h - 1}};
        for (const auto& n : next) {
            if (!n.present) continue;
            // Marked when pushed, not when popped, so a cell enters the queue once per search.
            cells[n.cell] = d;
            Motion_Grid_Push(n.cell);
        }
    }
    if (found) {
        path->Clear();
        path->SetKind(0);
        path->SetClosed(false);
        // Goal, the cells walked back, start; then reversed. Set at once: one
        // rebuild however long the way.
        std::vector<PathPoint> points;
        // The ends use the exact room coordinates asked for, while the cells between them use
        // their centres.
        points.push_back(PathPoint{float(xgoal), float(ygoal), 100.0f});
        int64_t x = gx, y = gy;
        // Each step moves one closer to the start; the cell's value bounds
        // the walk.
        for (int32_t steps = cells[goal]; steps > 0 && !(x == sx && y == sy); --steps) {
            // Marks fall by one per step: a goal marked 4 is followed by cells marked 3 and 2,
            // then the start marked 1.
            const int32_t want = Cell(g, x, y) - 1;
            auto is = [&](int64_t cx, int64_t cy) { return Inside(g, cx, cy) && Cell(g, cx, cy) == want; };
            auto open = [&](int64_t cx, int64_t cy) { return Inside(g, cx, cy) && Cell(g, cx, cy) != -1; };
            int64_t nx = x, ny = y;
            // The first match wins, so straight neighbours are preferred to diagonal ones. The
            // diagonal cases repeat the corner rule of the search, but with open, since the cells
            // beside the step may have been marked since.
            if (is(x - 1, y)) nx = x - 1;
            else if (is(x + 1, y)) nx = x + 1;
            else if (is(x, y - 1)) ny = y - 1;
            else if (is(x, y + 1)) ny = y + 1;
            else if (allowDiagonal && open(x, y + 1) && open(x - 1, y) && is(x - 1, y + 1)) nx = x - 1, ny = y + 1;
            else if (allowDiagonal && open(x, y + 1) && open(x + 1, y) && is(x + 1, y + 1)) nx = x + 1, ny = y + 1;
            else if (allowDiagonal && open(x, y - 1) && open(x - 1, y) && is(x - 1, y - 1)) nx = x - 1, ny = y - 1;
            else if (allowDiagonal && open(x, y - 1) && open(x + 1, y) && is(x + 1, y - 1)) nx = x + 1, ny = y - 1;
            else break;
            x = nx, y = ny;
            // Leaves out the centre of the start cell, because the exact start point is added
            // after the loop.
            if (x == sx && y == sy) break;
            // The cell's corner plus half its size: column 2 with width 32 and left 0 gives 64 + 0
            // + 16 = 80.
            points.push_back(PathPoint{float(g->cellWidth) * float(x) + float(g->left) + float(g->cellWidth) * 0.5f,
                                       float(g->cellHeight) * float(y) + float(g->top) + float(g->cellHeight) * 0.5f,
                                       100.0f});
        }
        points.push_back(PathPoint{float(xstart), float(ystart), 100.0f});
        std::reverse(points.begin(), points.end());
        path->SetPoints(std::move(points));
    }
    // Needed after a failed search too: a leftover positive mark is not 0 and would block the next
    // search like a wall.
    ClearMarks(g);
    return found;
}

// --- drawing and ds_grid copies ----------------------------------------------------------------

void Motion_Grid_SetHooks(const MotionGridHooks* hooks) { s_hooks = hooks; }

void Motion_Grid_Draw(int32_t index) {
    CGrid* g = Usable(index);
    if (g == nullptr || s_hooks == nullptr) return;
    for (int64_t x = 0; x < g->horizontalCells; ++x) {
        for (int64_t y = 0; y < g->verticalCells; ++y) {
            const uint32_t c = Cell(g, x, y) == -1 ? 255u : 32768u;
            s_hooks->rectangle(float(x * g->cellWidth + g->left), float(y * g->cellHeight + g->top),
                               float((x + 1) * g->cellWidth + g->left), float((y + 1) * g->cellHeight + g->top), c,
                               c, c, c, false);
        }
    }
}

namespace motion_grid_cpp {

// Negative indices are answered here and do not reach the registry.
CDS_Grid* DsGrid(int32_t index) {
    return index < 0 ? nullptr : static_cast<CDS_Grid*>(DsRegistry_Get(&g_DsGrids, index));
}

// Owns a value copied for a call; released on every way out.
struct HeldValue {
    RValue v{};
    // Gives the value a valid kind at once, so the destructor can release it even when nothing was
    // stored.
    HeldValue() { v.kind = VALUE_UNDEFINED; }
    ~HeldValue() { RValue_Destroy(&v); }
    HeldValue(const HeldValue&) = delete;
    HeldValue& operator=(const HeldValue&) = delete;
};

}  // namespace motion_grid_cpp

void Motion_Grid_FromDsGrid(int32_t index, int32_t dsGrid, const RValue* function) {
    CGrid* g = Motion_Grid_Data(index);
    CDS_Grid* ds = DsGrid(dsGrid);
    if (g == nullptr || ds == nullptr) {
        Error_Raise("ds_grid_to_mp_grid :: Invalid source or destination grid");
        return;
    }
    // Sizes must match exactly; the loops below use one pair of coordinates for both grids.
    if (ds->width != g->horizontalCells || ds->height != g->verticalCells) {
        Error_Raise("ds_grid_to_mp_grid :: Error, grid sizes do not match");
        return;
    }
    if (g->cells == nullptr || ds->cells == nullptr) return;
    const int32_t w = ds->width, h = ds->height;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const RValue* value = ds->Cell(x, y);
            if (function == nullptr) {
                const double v = RValue_Kind(value) == VALUE_NUMBER ? value->val : RValue_ToReal(value);
                // Any non-zero value forbids the cell, negative and fractional ones included.
                Cell(g, x, y) = v != 0.0 ? -1 : 0;
                continue;
            }
            HeldValue a, b, c, answer;
            // The script gets its own copy, because value points into the ds_grid, which the call
            // may change.
            RValue_CopyInit(&a.v, value);
            RValue_SetReal(&b.v, x);
            RValue_SetReal(&c.v, y);
            RValue* argv[3] = {&a.v, &b.v, &c.v};
            Method_Call(nullptr, nullptr, answer.v, 3, function, argv);
            // Read before the checks below; answer is released on the early return as well.
            const bool forbidden = RValue_ToBool(&answer.v);
            // The call may have destroyed or resized either grid.
            if (Motion_Grid_Data(index) != g || DsGrid(dsGrid) != ds || ds->width != w || ds->height != h ||
                ds->cells == nullptr)
                return;
            // The lookups are compared before ds->width is read, so a deleted ds_grid is not
            // touched. Cells written before an early return keep their new values.
            Cell(g, x, y) = forbidden ? -1 : 0;
        }
    }
}

void Motion_Grid_ToDsGrid(int32_t index, int32_t dsGrid) {
    CGrid* g = Motion_Grid_Data(index);
    CDS_Grid* ds = DsGrid(dsGrid);
    if (g == nullptr || ds == nullptr) {
        Error_Raise("Invalid source or destination grid");
        return;
    }
    if (ds->width != g->horizontalCells || ds->height != g->verticalCells) {
        Error_Raise("Error, grid sizes do not match (mp_grid_to_ds_grid) ");
        return;
    }
    if (g->cells == nullptr || ds->cells == nullptr) return;
    for (int32_t y = 0; y < ds->height; ++y)
        for (int32_t x = 0; x < ds->width; ++x) RValue_SetReal(ds->Cell(x, y), Cell(g, x, y));
}
