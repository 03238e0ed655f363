/*
 * Holds the game's paths in a table of slots and turns each path's control points into a polyline
 * with running lengths. Every edit of points, kind, closing or precision ends in ComputeInternal,
 * which rebuilds the polyline; positions are then found by length along it, so equal steps of t
 * cover equal distances. Paths come from the game's image through Path_Load or are added at run
 * time. Deleting one empties its slot without moving the others, which keeps indices stable.
 */
#include "runner/Path/Path.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Support/ImageReader.h"

namespace path_cpp {

// A null path marks an empty slot. named tells a path without a name from one whose name is an
// empty string.
struct Slot {
    CPath* path = nullptr;
    std::string name;
    bool named = false;
};

std::vector<Slot> s_slots;

// GetPoint returns a reference, so the answer for a bad index needs an object that outlives the
// call.
const PathPoint kDefaultPoint{0.0f, 0.0f, 1.0f};

// A record: name, kind, closed, precision, point count, then the points.
constexpr uint32_t kRecordHeader = 20;
// Three 4-byte values: x, y and speed.
constexpr uint32_t kPointSize = 12;

// The running length is left at 0; ComputeInternal fills it in at the end.
PathComputedPoint Mid(const PathComputedPoint& a, const PathComputedPoint& b) {
    return PathComputedPoint{(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, (a.speed + b.speed) / 2.0f, 0.0f};
}

PathComputedPoint Of(const PathPoint& p) { return PathComputedPoint{p.x, p.y, p.speed, 0.0f}; }

// Squared, to save a square root; HandlePiece compares it with 16, which is a distance of 4.
float Dist2(const PathComputedPoint& a, const PathComputedPoint& b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    return dx * dx + dy * dy;
}

// Appends a slot, growing the capacity to one and a half times (or to the
// count plus 10 when that is still too small), or exactly when asked.
int32_t AppendSlot(CPath* p, bool exactGrowth) {
    // With capacity 1 and one slot used, one and a half times is still 1, below the 2 needed, so
    // room for 11 is reserved; when those are full the next size is 11 + 5 = 16. Empty slots are
    // not reused here.
    const size_t count = s_slots.size() + 1;
    if (count > s_slots.capacity()) {
        size_t grown = exactGrowth ? count : s_slots.capacity() + s_slots.capacity() / 2;
        if (grown < count) grown = s_slots.size() + 10;
        s_slots.reserve(grown);
    }
    const int32_t index = int32_t(s_slots.size());
    char name[256];
    // Uses the slot index, so the path at index 7 is called __newpath7.
    std::snprintf(name, sizeof name, "__newpath%d", index);
    s_slots.push_back(Slot{p, name, true});
    return index;
}

// Returns false so that Path_Load can report and leave in one statement. It also frees the slots
// already loaded, so a refused chunk leaves an empty table rather than half of one.
__attribute__((format(printf, 1, 2))) bool Refuse(const char* format, ...) {
    char text[192];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_ErrorConsole->Output("PATH: %s\n", text);
    Path_Free();
    return false;
}

}  // namespace path_cpp

using path_cpp::Of;

// --- points ---------------------------------------------------------------------------------------

int32_t CPath::AddPoint(float x, float y, float speed) {
    const int32_t i = GetNumber();
    InsertPoint(i, x, y, speed);
    return i;
}

void CPath::InsertPoint(int32_t i, float x, float y, float speed) {
    // An index equal to the count is allowed and appends, which is how AddPoint uses it.
    if (i < 0 || i > GetNumber()) return;
    m_points.insert(m_points.begin() + i, PathPoint{x, y, speed});
    ComputeInternal();
}

void CPath::ChangePoint(int32_t i, float x, float y, float speed) {
    if (i < 0 || i >= GetNumber()) return;
    m_points[size_t(i)] = PathPoint{x, y, speed};
    ComputeInternal();
}

void CPath::DeletePoint(int32_t i) {
    if (i < 0 || i >= GetNumber()) return;
    m_points.erase(m_points.begin() + i);
    ComputeInternal();
}

void CPath::SetPoints(std::vector<PathPoint> points) {
    // One rebuild for the whole list, where AddPoint in a loop would rebuild the curve for each
    // point.
    m_points = std::move(points);
    ComputeInternal();
}

void CPath::Clear() {
    // Swapping releases the storage, which clear() would keep. Kind, closing and precision stay as
    // they were.
    std::vector<PathPoint>().swap(m_points);
    std::vector<PathComputedPoint>().swap(m_computed);
    m_length = 0;
}

void CPath::Assign(const CPath* other) {
    // Assigning a path to itself changes nothing, so the rebuild is skipped.
    if (other == nullptr || other == this) return;
    m_kind = other->m_kind;
    m_closed = other->m_closed;
    m_precision = other->m_precision;
    m_points = other->m_points;
    ComputeInternal();
}

void CPath::Append(const CPath* other) {
    if (other == nullptr || other->m_points.empty()) return;
    const std::vector<PathPoint> theirs = other->m_points;  // other may be this path
    m_points.insert(m_points.end(), theirs.begin(), theirs.end());
    ComputeInternal();
}

void CPath::SetKind(int32_t kind) {
    // The unsigned cast catches negative kinds as well: -1 becomes 4294967295, is above 1 and
    // gives 0.
    m_kind = uint32_t(kind) > 1u ? 0 : kind;
    ComputeInternal();
}

void CPath::SetClosed(bool closed) {
    m_closed = closed;
    ComputeInternal();
}

void CPath::SetPrecision(int32_t precision) {
    // The precision is the depth of halving in HandlePiece, and each level can double the work:
    // depth 8 gives up to 255 points per piece.
    m_precision = std::clamp(precision, 0, 8);
    ComputeInternal();
}

const PathPoint& CPath::GetPoint(int32_t i) const {
    if (i < 0 || i >= GetNumber()) return path_cpp::kDefaultPoint;
    return m_points[size_t(i)];
}

// --- transformations ----------------------------------------------------------------------------

void CPath::Shift(float dx, float dy) {
    for (PathPoint& p : m_points) p.x += dx, p.y += dy;
    ComputeInternal();
}

void CPath::Scale(float sx, float sy) {
    // Scales about the centre, so the path stays in place: with centre x 50 and sx 2, a point at
    // 60 goes to 70. A negative factor also mirrors it.
    float cx, cy;
    Center(&cx, &cy);
    for (PathPoint& p : m_points) p.x = (p.x - cx) * sx + cx, p.y = (p.y - cy) * sy + cy;
    ComputeInternal();
}

void CPath::Rotate(float degrees) {
    float cx, cy;
    Center(&cx, &cy);
    const float r = degrees * 3.1415927f / 180.0f;
    const float c = std::cos(r), s = std::sin(r);
    for (PathPoint& p : m_points) {
        // Both offsets are saved first, because p.x is overwritten before p.y is computed. With y
        // growing downwards, positive degrees turn anticlockwise on screen: an offset of (1, 0)
        // turned by 90 becomes (0, -1).
        const float x = p.x - cx, y = p.y - cy;
        p.x = c * x + s * y + cx;
        p.y = c * y - s * x + cy;
    }
    ComputeInternal();
}

void CPath::Mirror() {
    float cx, cy;
    Center(&cx, &cy);
    for (PathPoint& p : m_points) p.x = -(p.x - cx) + cx;
    ComputeInternal();
}

void CPath::Flip() {
    float cx, cy;
    Center(&cx, &cy);
    for (PathPoint& p : m_points) p.y = -(p.y - cy) + cy;
    ComputeInternal();
}

void CPath::Reverse() {
    const int32_t n = GetNumber();
    // An empty path must leave here: (0 - 1) / 2 is 0, so the loop would run once and index
    // outside the vector.
    if (n < 2) return;
    // For 5 points this swaps 0 with 4, 1 with 3 and 2 with itself; for 4 points, 0 with 3 and 1
    // with 2.
    for (int32_t i = 0; i <= (n - 1) / 2; ++i) std::swap(m_points[size_t(i)], m_points[size_t(n - 1 - i)]);
    ComputeInternal();
}

void CPath::Center(float* cx, float* cy) const {
    // The centre of the bounding box of the control points, not their average: x values 0, 2 and
    // 10 give 5. With no points the two limits cancel out and the centre is (0, 0).
    float minX = 100000000.0f, minY = 100000000.0f, maxX = -100000000.0f, maxY = -100000000.0f;
    for (const PathPoint& p : m_points) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    *cx = (minX + maxX) / 2.0f;
    *cy = (minY + maxY) / 2.0f;
}

// --- the computed curve -----------------------------------------------------------------------------

void CPath::HandlePiece(int32_t depth, PathComputedPoint a, PathComputedPoint b, PathComputedPoint c) {
    // Halves a quadratic curve from a to c with control point b, where m is the point in its
    // middle. The first half is done by recursion, then m is stored, then the loop goes on with
    // the second half, so points come out in order along the curve. For (0, 0), (8, 0), (8, 8), m
    // is (6, 2). The ends a and c are not stored.
    while (depth > 0) {
        const PathComputedPoint m{(a.x + 2.0f * b.x + c.x) / 4.0f, (a.y + 2.0f * b.y + c.y) / 4.0f,
                                  (a.speed + 2.0f * b.speed + c.speed) / 4.0f, 0.0f};
        // A half is divided further just when its outer end is more than 4 units from b, so short
        // pieces get fewer points.
        if (path_cpp::Dist2(a, b) > 16.0f) HandlePiece(depth - 1, a, path_cpp::Mid(a, b), m);
        m_computed.push_back(m);
        if (!(path_cpp::Dist2(b, c) > 16.0f)) return;
        // The second half runs from m to c, which stays unchanged. m must be read before b is
        // replaced, as it was built from the old b.
        a = m;
        b = path_cpp::Mid(b, c);
        --depth;
    }
}

void CPath::ComputeInternal() {
    m_computed.clear();
    const size_t n = m_points.size();
    if (m_kind != 1) {
        for (const PathPoint& p : m_points) m_computed.push_back(Of(p));
        // Repeating the first point makes the closing line part of the length.
        if (m_closed && n > 0) m_computed.push_back(Of(m_points.front()));
    } else if (n > 0) {
        // An open smooth path begins and ends on its own end points; a closed one touches neither
        // and starts on the curve.
        if (!m_closed) m_computed.push_back(Of(m_points.front()));
        // Each piece uses three neighbouring points. Four open points give 2 pieces, (0, 1, 2) and
        // (1, 2, 3); four closed points give 4, with the indices wrapping round.
        const size_t pieces = m_closed ? n : (n >= 3 ? n - 2 : 0);
        for (size_t k = 0; k < pieces; ++k) {
            const PathComputedPoint a = Of(m_points[k % n]), b = Of(m_points[(k + 1) % n]),
                                    c = Of(m_points[(k + 2) % n]);
            // Pieces run between the middles of neighbouring lines, so one ends where the next
            // begins and the curve has no corner at the join.
            HandlePiece(m_precision, path_cpp::Mid(a, b), b, path_cpp::Mid(b, c));
        }
        // A closed smooth path of precision 0 has no points to close with.
        if (m_closed) {
            // The first computed point is copied, not the first control point, which does not lie
            // on the curve in general.
            if (!m_computed.empty()) m_computed.push_back(m_computed.front());
        } else {
            m_computed.push_back(Of(m_points.back()));
        }
    }
    // l is the distance from the start of the polyline to each point; it does not fall from one
    // point to the next, which the search in FindSegment needs.
    float l = 0.0f;
    for (size_t k = 0; k < m_computed.size(); ++k) {
        if (k > 0) {
            const PathComputedPoint& p = m_computed[k - 1];
            const float dx = m_computed[k].x - p.x, dy = m_computed[k].y - p.y;
            l += std::sqrt(dx * dx + dy * dy);
        }
        m_computed[k].l = l;
    }
    m_length = m_computed.size() < 2 ? 0.0f : m_computed.back().l;
}

// The segment walk moves j up while j < m - 2 and d >= l[j+1]; lengths never
// decrease, so j is the number of l[1..m-2] at or below d.
int32_t CPath::FindSegment(float d) const {
    const int32_t m = ComputedCount();
    if (std::isnan(d)) return 0;
    // Needs at least two computed points, which GetPosition makes sure of. The last point is left
    // out of the range, so the result is at most m - 2 and j + 1 is a valid index. With lengths 0,
    // 10, 10, 30 and d = 10 the result is 2, past the segment of no length.
    const PathComputedPoint* first = m_computed.data() + 1;
    const PathComputedPoint* last = m_computed.data() + (m - 1);
    const PathComputedPoint* it =
        std::upper_bound(first, last, d, [](float v, const PathComputedPoint& p) { return v < p.l; });
    return int32_t(it - first);
}

void CPath::GetPosition(float t, float* x, float* y, float* speed) const {
    // The answer for a path with no computed points.
    float ox = 0.0f, oy = 0.0f, os = 100.0f;
    const int32_t m = ComputedCount();
    if (m > 0) {
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        // Covers a single point and points that all coincide, where there is no segment to divide
        // by.
        if (m == 1 || m_length == 0.0f || t == 0.0f) {
            ox = m_computed[0].x, oy = m_computed[0].y, os = m_computed[0].speed;
        } else if (t == 1.0f) {
            ox = m_computed[size_t(m - 1)].x, oy = m_computed[size_t(m - 1)].y, os = m_computed[size_t(m - 1)].speed;
        } else {
            // t is a share of the length, not of the point count: with lengths 0, 10, 30 and t =
            // 0.5, d is 15, j is 1 and f is (15 - 10) / 20 = 0.25. Speed is blended in the same
            // way.
            const float d = m_length * t;
            const int32_t j = FindSegment(d);
            const PathComputedPoint& a = m_computed[size_t(j)];
            const PathComputedPoint& b = m_computed[size_t(j + 1)];
            const float s = b.l - a.l;
            if (s == 0.0f) {
                ox = a.x, oy = a.y, os = a.speed;
            } else {
                const float f = (d - a.l) / s;
                ox = a.x + (b.x - a.x) * f;
                oy = a.y + (b.y - a.y) * f;
                os = a.speed + (b.speed - a.speed) * f;
            }
        }
    }
    // Null outputs are skipped, so callers can ask for one value, as GetX, GetY and GetSpeed do.
    if (x != nullptr) *x = ox;
    if (y != nullptr) *y = oy;
    if (speed != nullptr) *speed = os;
}

float CPath::GetX(float t) const {
    float x;
    GetPosition(t, &x, nullptr, nullptr);
    return x;
}

float CPath::GetY(float t) const {
    float y;
    GetPosition(t, nullptr, &y, nullptr);
    return y;
}

float CPath::GetSpeed(float t) const {
    float s;
    GetPosition(t, nullptr, nullptr, &s);
    return s;
}

void CPath::LoadFromRecord(int32_t kind, bool closed, int32_t precision, const uint8_t* points, uint32_t n) {
    // Stored as read: ComputeInternal treats every kind other than 1 as straight.
    m_kind = kind;
    m_closed = closed;
    // A stored depth is bounded as SetPrecision bounds it: an unbounded one
    // is unbounded work.
    m_precision = std::clamp(precision, 0, 8);
    m_points.resize(n);
    // Copies the bytes because the record may not be aligned for floats. The caller must have
    // checked that n points are readable.
    for (uint32_t i = 0; i < n; ++i) std::memcpy(&m_points[i], points + size_t(i) * path_cpp::kPointSize, 12);
    ComputeInternal();
}

// --- the table ------------------------------------------------------------------------------------

int32_t Path_Add() { return path_cpp::AppendSlot(new CPath(), false); }

int32_t Path_Duplicate(int32_t i) {
    const CPath* source = Path_Data(i);
    if (source == nullptr) return -1;
    auto* p = new CPath();
    // Copies the settings and points but not the name; the new slot gets a generated one.
    p->Assign(source);
    return path_cpp::AppendSlot(p, true);
}

bool Path_Assign(int32_t target, int32_t source) {
    const CPath* from = Path_Data(source);
    // The target may be an empty slot, but it must lie within the table; assigning does not grow
    // it.
    if (from == nullptr || target < 0 || target >= Path_Number()) return false;
    if (target == source) {
        Error_Raise("ERROR: Can not assign a path to itself!");
        return false;
    }
    path_cpp::Slot& s = path_cpp::s_slots[size_t(target)];
    // An empty target slot gets a fresh path without a name, which Path_Find will not find.
    if (s.path == nullptr) {
        s.path = new CPath();
        s.named = false;
        s.name.clear();
    }
    s.path->Assign(from);
    return true;
}

bool Path_Delete(int32_t index) {
    if (Path_Data(index) == nullptr) return false;
    path_cpp::Slot& s = path_cpp::s_slots[size_t(index)];
    delete s.path;
    // The slot stays in the table, so the indices of later paths do not shift.
    s.path = nullptr;
    s.named = false;
    std::string().swap(s.name);
    return true;
}

CPath* Path_Data(int32_t index) {
    if (index < 0 || size_t(index) >= path_cpp::s_slots.size()) return nullptr;
    return path_cpp::s_slots[size_t(index)].path;
}

bool Path_Exists(int32_t index) { return Path_Data(index) != nullptr; }

// Counts empty slots too, which makes it the upper bound for indices; Path_CountLive counts the
// paths.
int32_t Path_Number() { return int32_t(path_cpp::s_slots.size()); }

int32_t Path_CountLive() {
    int32_t n = 0;
    for (const path_cpp::Slot& s : path_cpp::s_slots) n += s.path != nullptr ? 1 : 0;
    return n;
}

const char* Path_Name(int32_t index) {
    if (Path_Data(index) == nullptr) return "<undefined>";
    const path_cpp::Slot& s = path_cpp::s_slots[size_t(index)];
    // A live path without a name gives null, unlike a missing path. The text belongs to the slot,
    // so adding or deleting paths can make the pointer stale.
    return s.named ? s.name.c_str() : nullptr;
}

int32_t Path_Find(const char* name) {
    if (name == nullptr) return -1;
    for (size_t i = 0; i < path_cpp::s_slots.size(); ++i) {
        const path_cpp::Slot& s = path_cpp::s_slots[i];
        // The comparison is case-sensitive, and of several equal names the lowest index wins.
        if (s.path != nullptr && s.named && std::strcmp(s.name.c_str(), name) == 0) return int32_t(i);
    }
    return -1;
}

void Path_GetIds(std::vector<int32_t>& out) {
    // Adds to out without clearing it first.
    for (size_t i = 0; i < path_cpp::s_slots.size(); ++i)
        if (path_cpp::s_slots[i].path != nullptr) out.push_back(int32_t(i));
}

bool Path_Load(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize) {
    using path_cpp::Refuse;
    Path_Free();
    if (body == nullptr || size < 4) return Refuse("the chunk holds no slot count");
    const uint32_t n = ReadU32(body);
    // Compared in 64 bits: 1073741824 slots times 4 would wrap to 0 in 32 bits and pass. The test
    // comes before the table is sized by n.
    if (uint64_t(n) * 4 > uint64_t(size) - 4) return Refuse("%u slots do not fit the chunk of %u bytes", n, size);
    const ImageReader r{image, imageSize};
    path_cpp::s_slots.reserve(n);
    path_cpp::s_slots.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        // Each entry is the record's offset within the whole image, not within the chunk.
        const uint32_t record = ReadU32(body + 4 + size_t(i) * 4);
        // An offset of 0 leaves the slot empty, so later paths keep their stored indices.
        if (record == 0) continue;
        // The header must be inside the image before the point count and the other fields are read
        // from it.
        if (!r.Has(record, path_cpp::kRecordHeader)) return Refuse("slot %u: the record lies outside the file", i);
        const uint32_t points = r.U32(uint64_t(record) + 16);
        // The points are checked before LoadFromRecord allocates room for them and copies them.
        if (!r.Has(uint64_t(record) + path_cpp::kRecordHeader, uint64_t(points) * path_cpp::kPointSize))
            return Refuse("slot %u: %u points lie outside the file", i, points);
        const char* name = nullptr;
        if (!ImageText(image, imageSize, r.U32(record), &name))
            return Refuse("slot %u: the name lies outside the file", i);
        // Created after the last check, so a refused record leaves no path outside the table that
        // Path_Free would miss.
        auto* p = new CPath();
        p->LoadFromRecord(r.I32(uint64_t(record) + 4), r.U32(uint64_t(record) + 8) != 0,
                          r.I32(uint64_t(record) + 12), image + uint64_t(record) + path_cpp::kRecordHeader, points);
        path_cpp::Slot& s = path_cpp::s_slots[i];
        s.path = p;
        // A record without a name offset gives a nameless path.
        s.named = name != nullptr;
        s.name = name != nullptr ? name : "";
    }
    return true;
}

void Path_Init() { std::vector<path_cpp::Slot>().swap(path_cpp::s_slots); }

void Path_Free() {
    // Empty slots hold null, which delete ignores. Pointers from Path_Data are invalid afterwards.
    for (path_cpp::Slot& s : path_cpp::s_slots) delete s.path;
    std::vector<path_cpp::Slot>().swap(path_cpp::s_slots);
}
