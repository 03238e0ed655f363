#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runner/Code/Arguments.h"
#include "runner/Code/Console.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/Operators.h"
#include "runner/Support/RandomGenerator.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/DsCascade.h"
#include "runner/Support/DsContainers.h"
#include "runner/Support/DsSort.h"

bool g_DsGridWarnings = true;

namespace ds_grid {

constexpr size_t kMaxConcatBytes = 1023;

bool IsStringWord(const RValue* v) { return v->kind == VALUE_STRING; }

// A number as the add and multiply see it: the payload of a real, the
// conversion of anything else.
double AsReal(const RValue* v) { return v->kind == VALUE_NUMBER ? v->val : RValue_ToReal(v); }

bool IsObjectLike(const RValue* v) { return RValue_Kind(v) == VALUE_OBJECT; }

const char* TextOf(const RValue* v) {
    return v->pRefString != nullptr ? RefCountedString_Text(v->pRefString) : "";
}

void Release(RValue* cells, int64_t n) {
    for (int64_t i = 0; i < n; ++i) RValue_FreeIfCounted(&cells[i]);
}

RValue* NewCells(int64_t n) {
    // Zero bytes read as the real 0.
    return static_cast<RValue*>(VN_ALLOC(size_t(n) * sizeof(RValue), true));
}

bool SizeAllowed(int32_t w, int32_t h) {
    if (w < 1 || h < 1) return true;
    if (int64_t(w) * int64_t(h) <= kDsMaxItems) return true;
    Error_Raise("ds_grid of %d x %d cells is larger than %lld cells", w, h, static_cast<long long>(kDsMaxItems));
    return false;
}

// The clipped, ordered range of a region on one axis.
void RegionRange(int32_t a, int32_t b, int32_t size, int32_t* lo, int32_t* hi) {
    *lo = std::max(std::min(a, b), 0);
    *hi = std::min(std::max(a, b), size - 1);
}

// The clipped range of a disk on one axis; lo > hi when it misses the grid.
// Both ends are clipped in doubles first: a centre or radius beyond the
// int32 range must never reach the cast.
void DiskRange(double centre, double r, int32_t size, int32_t* lo, int32_t* hi) {
    double l = std::floor(centre - r);
    double h = std::ceil(centre + r);
    if (!(l >= 0.0)) l = 0.0;
    if (!(h <= double(size - 1))) h = double(size - 1);
    if (!(l <= h)) {  // wholly before or past the grid (or a negative radius)
        *lo = 0;
        *hi = -1;
        return;
    }
    *lo = static_cast<int32_t>(l);
    *hi = static_cast<int32_t>(h);
}

bool InDisk(int32_t i, int32_t j, double x, double y, double r) {
    const double dx = double(i) - x;
    const double dy = double(j) - y;
    return r * r >= dx * dx + dy * dy;
}

// Calls f(x, y) for every cell of a region, columns outer.
template <typename F>
void ForRegion(const CDS_Grid& g, int32_t x1, int32_t y1, int32_t x2, int32_t y2, F&& f) {
    int32_t cx0, cx1, cy0, cy1;
    RegionRange(x1, x2, g.width, &cx0, &cx1);
    RegionRange(y1, y2, g.height, &cy0, &cy1);
    if (g.cells == nullptr) return;
    for (int32_t i = cx0; i <= cx1; ++i)
        for (int32_t j = cy0; j <= cy1; ++j) f(i, j);
}

template <typename F>
void ForDisk(const CDS_Grid& g, double x, double y, double r, F&& f) {
    if (g.cells == nullptr) return;
    int32_t cx0, cx1, cy0, cy1;
    DiskRange(x, r, g.width, &cx0, &cx1);
    DiskRange(y, r, g.height, &cy0, &cy1);
    for (int32_t i = cx0; i <= cx1; ++i)
        for (int32_t j = cy0; j <= cy1; ++j)
            if (InDisk(i, j, x, y, r)) f(i, j);
}

struct ExtremeScan {
    const RValue* best = nullptr;
    bool mixed = false;
    void Visit(const RValue* c, bool max) {
        if (best == nullptr) {
            best = c;
            return;
        }
        if (IsStringWord(c) != IsStringWord(best)) mixed = true;
        const int32_t r = RValue_Compare(best, c, g_DsEpsilon, false);
        if (max ? r < 0 : r >= 1) best = c;
    }
    void Finish(RValue* result, const char* name) const {
        if (mixed && g_DsGridWarnings)
            g_DebugConsole->Output("Warning:: %s called on grid with mix of strings and numerical values\n", name);
        if (best != nullptr) RValue_CopyInit(result, best);
    }
};

struct RowSortContext {
    const CDS_Grid* grid;
    int32_t column;
    int32_t direction;
};

bool RowLess(void* context, int32_t a, int32_t b) {
    const auto* c = static_cast<const RowSortContext*>(context);
    return RValue_Compare(c->grid->Cell(c->column, a), c->grid->Cell(c->column, b), g_DsEpsilon, false) *
               c->direction <
           0;
}

}  // namespace ds_grid

void Grid_ApplyOp(int32_t op, RValue* cell, const RValue* value) {
    const RValue v = *value;  // value may be the cell itself
    switch (op) {
        case GRID_OP_SET:
            RValue_Assign(cell, &v);
            return;
        case GRID_OP_ADD:
            if (ds_grid::IsStringWord(cell) && ds_grid::IsStringWord(&v)) {
                std::string text = ds_grid::TextOf(cell);
                text += ds_grid::TextOf(&v);
                if (text.size() > ds_grid::kMaxConcatBytes) text.resize(ds_grid::kMaxConcatBytes);
                RValue_SetString(cell, text.c_str());
                return;
            }
            if (!ds_grid::IsObjectLike(cell) && !ds_grid::IsObjectLike(&v) && !ds_grid::IsStringWord(cell) &&
                !ds_grid::IsStringWord(&v)) {
                const double sum = ds_grid::AsReal(cell) + ds_grid::AsReal(&v);
                RValue_FreeIfCounted(cell);
                RValue_FromReal(cell, sum);
                return;
            }
            RValue_Assign(cell, &v);
            return;
        case GRID_OP_MULTIPLY: {
            if (ds_grid::IsStringWord(cell) || ds_grid::IsStringWord(&v)) return;
            const double product = ds_grid::AsReal(cell) * ds_grid::AsReal(&v);
            RValue_FreeIfCounted(cell);
            RValue_FromReal(cell, product);
            return;
        }
        default:
            return;
    }
}

CDS_Grid::~CDS_Grid() { Clear(); }

void CDS_Grid::NoteStored(const RValue* value) {
    if (Ds_ValueNeedsProxy(value)) Ds_EnsureProxy(&proxy, DS_KIND_GRID, this);
}

bool CDS_Grid::Allocate(int32_t w, int32_t h) {
    if (!ds_grid::SizeAllowed(w, h)) return false;
    // The new cells first: a failed allocation leaves the grid as it was
    // and is reported, never a size without cells.
    RValue* fresh = nullptr;
    if (w >= 1 && h >= 1) {
        fresh = ds_grid::NewCells(int64_t(w) * h);
        if (fresh == nullptr) return false;
    }
    if (cells != nullptr) ds_grid::Release(cells, int64_t(width) * height);
    MemoryManager::Free(cells);
    cells = fresh;
    width = w;
    height = h;
    return true;
}

void CDS_Grid::Clear() {
    if (cells != nullptr) ds_grid::Release(cells, int64_t(width) * height);
    MemoryManager::Free(cells);
    cells = nullptr;
    Ds_DetachProxy(&proxy);
}

bool CDS_Grid::Resize(int32_t w, int32_t h) {
    if (!ds_grid::SizeAllowed(w, h)) return false;
    RValue* fresh = w >= 1 && h >= 1 ? ds_grid::NewCells(int64_t(w) * h) : nullptr;
    if (w >= 1 && h >= 1 && fresh == nullptr) return false;  // the grid stays as it was
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            RValue* old = Cell(x, y);
            if (fresh != nullptr && x < w && y < h) {
                fresh[int64_t(y) * w + x] = *old;  // the reference moves with the value
            } else {
                RValue_FreeIfCounted(old);
            }
        }
    }
    MemoryManager::Free(cells);
    cells = fresh;
    width = w;
    height = h;
    return true;
}

void CDS_Grid::ApplyAt(int32_t op, int32_t x, int32_t y, const RValue* value, int32_t gridIndex) {
    if (!Inside(x, y) || cells == nullptr) {
        g_DebugConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", gridIndex, x, y,
                               width, height);
        return;
    }
    NoteStored(value);
    GCRootScope root(proxy);
    Grid_ApplyOp(op, Cell(x, y), value);
}

void CDS_Grid::Fill(const RValue* value) {
    if (cells == nullptr) return;
    NoteStored(value);
    const RValue v = *value;
    GCRootScope root(proxy);
    for (int64_t i = 0, n = int64_t(width) * height; i < n; ++i) RValue_Assign(&cells[i], &v);
}

void CDS_Grid::ApplyRegion(int32_t op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) {
    NoteStored(value);
    const RValue v = *value;
    GCRootScope root(proxy);
    ds_grid::ForRegion(*this, x1, y1, x2, y2, [&](int32_t i, int32_t j) { Grid_ApplyOp(op, Cell(i, j), &v); });
}

void CDS_Grid::ApplyDisk(int32_t op, double x, double y, double r, const RValue* value) {
    NoteStored(value);
    const RValue v = *value;
    GCRootScope root(proxy);
    ds_grid::ForDisk(*this, x, y, r, [&](int32_t i, int32_t j) { Grid_ApplyOp(op, Cell(i, j), &v); });
}

void CDS_Grid::ApplyGridRegion(int32_t op, const CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               int32_t x, int32_t y) {
    if (source == nullptr || source->cells == nullptr || cells == nullptr) return;
    // 64-bit arithmetic: corners and offsets come straight from scripts.
    int64_t sx0 = std::max<int64_t>(std::min(x1, x2), 0);
    int64_t sx1 = std::min<int64_t>(std::max(x1, x2), source->width - 1);
    int64_t sy0 = std::max<int64_t>(std::min(y1, y2), 0);
    int64_t sy1 = std::min<int64_t>(std::max(y1, y2), source->height - 1);
    const int64_t dx0 = std::max<int64_t>(x, 0);
    const int64_t dy0 = std::max<int64_t>(y, 0);
    if (x < 0) sx0 += -int64_t(x);
    if (y < 0) sy0 += -int64_t(y);
    if (dx0 - sx0 + sx1 > width - 1) sx1 = width - 1 + sx0 - dx0;
    if (dy0 - sy0 + sy1 > height - 1) sy1 = height - 1 + sy0 - dy0;
    if (sx0 > sx1 || sy0 > sy1) return;
    if (source->proxy != nullptr) Ds_EnsureProxy(&proxy, DS_KIND_GRID, this);
    GCRootScope root(proxy);
    const bool colsDown = sx0 < dx0;
    const bool rowsDown = sy0 < dy0;
    for (int64_t ci = 0; ci <= sx1 - sx0; ++ci) {
        const int64_t sx = colsDown ? sx1 - ci : sx0 + ci;
        for (int64_t ri = 0; ri <= sy1 - sy0; ++ri) {
            const int64_t sy = rowsDown ? sy1 - ri : sy0 + ri;
            const int64_t tx = sx - sx0 + dx0;
            const int64_t ty = sy - sy0 + dy0;
            if (!source->Inside(sx, sy) || !Inside(tx, ty)) continue;
            Grid_ApplyOp(op, Cell(int32_t(tx), int32_t(ty)), source->Cell(int32_t(sx), int32_t(sy)));
        }
    }
}

void CDS_Grid::GetRegionSum(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    double sum = 0.0;
    ds_grid::ForRegion(*this, x1, y1, x2, y2, [&](int32_t i, int32_t j) { sum += Arg_GetReal(1, Cell(i, j), 0); });
    RValue_FromReal(result, sum);
}

void CDS_Grid::GetRegionMean(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    double sum = 0.0;
    int64_t n = 0;
    ds_grid::ForRegion(*this, x1, y1, x2, y2, [&](int32_t i, int32_t j) {
        sum += Arg_GetReal(1, Cell(i, j), 0);
        ++n;
    });
    RValue_FromReal(result, n > 0 ? sum / double(n) : 0.0);
}

void CDS_Grid::GetRegionMin(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    ds_grid::ExtremeScan scan;
    ds_grid::ForRegion(*this, x1, y1, x2, y2, [&](int32_t i, int32_t j) { scan.Visit(Cell(i, j), false); });
    scan.Finish(result, "ds_grid_get_min");
}

void CDS_Grid::GetRegionMax(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    ds_grid::ExtremeScan scan;
    ds_grid::ForRegion(*this, x1, y1, x2, y2, [&](int32_t i, int32_t j) { scan.Visit(Cell(i, j), true); });
    scan.Finish(result, "ds_grid_get_max");
}

void CDS_Grid::GetDiskSum(RValue* result, double x, double y, double r) const {
    double sum = 0.0;
    ds_grid::ForDisk(*this, x, y, r, [&](int32_t i, int32_t j) {
        const RValue* c = Cell(i, j);
        if (c->kind == VALUE_NUMBER) sum += c->val;
    });
    RValue_FromReal(result, sum);
}

void CDS_Grid::GetDiskMean(RValue* result, double x, double y, double r) const {
    double sum = 0.0;
    int64_t n = 0;
    ds_grid::ForDisk(*this, x, y, r, [&](int32_t i, int32_t j) {
        const RValue* c = Cell(i, j);
        if (c->kind == VALUE_NUMBER) {
            sum += c->val;
            ++n;
        }
    });
    RValue_FromReal(result, n > 0 ? sum / double(n) : 0.0);
}

void CDS_Grid::GetDiskMin(RValue* result, double x, double y, double r) const {
    ds_grid::ExtremeScan scan;
    ds_grid::ForDisk(*this, x, y, r, [&](int32_t i, int32_t j) { scan.Visit(Cell(i, j), false); });
    scan.Finish(result, "ds_grid_get_disk_min");
}

void CDS_Grid::GetDiskMax(RValue* result, double x, double y, double r) const {
    ds_grid::ExtremeScan scan;
    ds_grid::ForDisk(*this, x, y, r, [&](int32_t i, int32_t j) { scan.Visit(Cell(i, j), true); });
    scan.Finish(result, "ds_grid_get_disk_max");
}

bool CDS_Grid::FindInRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value, int32_t* outX,
                            int32_t* outY) const {
    bool found = false;
    ds_grid::ForRegion(*this, x1, y1, x2, y2, [&](int32_t i, int32_t j) {
        if (!found && RValue_Compare(Cell(i, j), value, g_DsEpsilon, false) == 0) {
            found = true;
            *outX = i;
            *outY = j;
        }
    });
    if (!found) *outX = *outY = -1;
    return found;
}

bool CDS_Grid::FindInDisk(double x, double y, double r, const RValue* value, int32_t* outX, int32_t* outY) const {
    bool found = false;
    ds_grid::ForDisk(*this, x, y, r, [&](int32_t i, int32_t j) {
        if (!found && RValue_Compare(Cell(i, j), value, g_DsEpsilon, false) == 0) {
            found = true;
            *outX = i;
            *outY = j;
        }
    });
    if (!found) *outX = *outY = -1;
    return found;
}

void CDS_Grid::CopyFrom(const CDS_Grid* source) {
    if (source == this || source == nullptr) return;
    if (!Allocate(source->width, source->height)) return;
    if (source->proxy != nullptr) Ds_EnsureProxy(&proxy, DS_KIND_GRID, this);
    if (cells == nullptr) return;
    GCRootScope root(proxy);
    for (int64_t i = 0, n = int64_t(width) * height; i < n; ++i) RValue_CopyInit(&cells[i], &source->cells[i]);
}

void CDS_Grid::Shuffle() {
    if (cells == nullptr) return;
    for (int64_t n = int64_t(width) * height * 8; n > 0; --n) {
        const int32_t xa = Random_Integer(width);
        const int32_t xb = Random_Integer(width);
        const int32_t ya = Random_Integer(height);
        const int32_t yb = Random_Integer(height);
        if (xa == xb && ya == yb) continue;
        const RValue t = *Cell(xa, ya);
        *Cell(xa, ya) = *Cell(xb, yb);
        *Cell(xb, yb) = t;
    }
}

void CDS_Grid::SortByColumn(int32_t column, int32_t direction) {
    if (column < 0 || column >= width || cells == nullptr || height < 2) return;
    std::vector<int32_t> order(static_cast<size_t>(height));
    for (int32_t r = 0; r < height; ++r) order[size_t(r)] = r;
    ds_grid::RowSortContext context{this, column, direction};
    Ds_SortOrder(order, ds_grid::RowLess, &context);
    std::vector<RValue> moved(size_t(int64_t(width) * height));
    for (int32_t r = 0; r < height; ++r)
        std::memcpy(static_cast<void*>(&moved[size_t(int64_t(r) * width)]), Cell(0, order[size_t(r)]),
                    size_t(width) * sizeof(RValue));
    std::memcpy(static_cast<void*>(cells), moved.data(), moved.size() * sizeof(RValue));
}

void CDS_Grid::MarkValues() const {
    if (cells == nullptr) return;
    for (int64_t i = 0, n = int64_t(width) * height; i < n; ++i) Ds_MarkStoredValue(&cells[i]);
}
