// Paths: control points with a speed factor each, and the curve computed
// through them (straight segments, or a smooth curve of quadratic pieces
// through the midpoints of the legs), its length and the position at a
// fraction of that length; the table of paths by index with their names, and
// the reader of the game file's PATH chunk.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct PathPoint {
    float x, y, speed;
};

struct PathComputedPoint {
    float x, y, speed, l;  // l: the length along the path up to this point
};

class CPath {
public:
    // Every operation that changes points, kind, closed or precision
    // rebuilds the computed points and the length.
    int32_t AddPoint(float x, float y, float speed);
    void InsertPoint(int32_t i, float x, float y, float speed);
    void ChangePoint(int32_t i, float x, float y, float speed);
    void DeletePoint(int32_t i);
    // Replaces every control point at once (one rebuild, for long paths
    // made by the planners).
    void SetPoints(std::vector<PathPoint> points);
    // Drops every point; kind, closed and precision stay.
    void Clear();
    void Assign(const CPath* other);
    void Append(const CPath* other);
    void SetKind(int32_t kind);  // 1 smooth; anything else becomes 0
    void SetClosed(bool closed);
    void SetPrecision(int32_t precision);  // clamped to 0..8

    void Shift(float dx, float dy);
    void Scale(float sx, float sy);
    void Rotate(float degrees);
    void Mirror();
    void Flip();
    void Reverse();

    int32_t GetNumber() const { return int32_t(m_points.size()); }
    int32_t PointCount() const { return GetNumber(); }
    int32_t GetKind() const { return m_kind; }
    bool GetClosed() const { return m_closed; }
    int32_t GetPrecision() const { return m_precision; }
    float GetLength() const { return m_length; }
    // The control point, or the default point (0, 0, 1) out of range.
    const PathPoint& GetPoint(int32_t i) const;

    // Position and speed factor (percent) at fraction t of the length.
    void GetPosition(float t, float* x, float* y, float* speed) const;
    float GetX(float t) const;
    float GetY(float t) const;
    float GetSpeed(float t) const;
    // The middle of the control points' bounding box; (0, 0) without points.
    void Center(float* cx, float* cy) const;

    int32_t ComputedCount() const { return int32_t(m_computed.size()); }
    const PathComputedPoint* Computed() const { return m_computed.data(); }

    // Fills the path from a record the caller has checked: kind, closed,
    // precision (clamped to 0..8), n points.
    void LoadFromRecord(int32_t kind, bool closed, int32_t precision, const uint8_t* points, uint32_t n);

private:
    void ComputeInternal();
    void HandlePiece(int32_t depth, PathComputedPoint a, PathComputedPoint b, PathComputedPoint c);
    // The index j of the segment [j, j+1] holding length d (m >= 2).
    int32_t FindSegment(float d) const;

    std::vector<PathPoint> m_points;
    std::vector<PathComputedPoint> m_computed;
    int32_t m_kind = 0;
    bool m_closed = true;
    int32_t m_precision = 4;
    float m_length = 0;
};

// Appends a new empty path named "__newpath<index>"; its index.
int32_t Path_Add();
// A copy of path i in a new slot; -1 when i holds no path.
int32_t Path_Duplicate(int32_t i);
// Copies source into target (an emptied target gets a new, nameless path).
// Raises for a path assigned to itself.
bool Path_Assign(int32_t target, int32_t source);
bool Path_Delete(int32_t index);
// The path at an index, or null (out of range or deleted).
CPath* Path_Data(int32_t index);
bool Path_Exists(int32_t index);
// The number of path slots (deleted ones included).
int32_t Path_Number();
// The number of slots holding a path.
int32_t Path_CountLive();
// The name, "<undefined>" for no path, null for a nameless one.
const char* Path_Name(int32_t index);
// The lowest index whose name is exactly name, or -1.
int32_t Path_Find(const char* name);
// Appends the index of every path, in increasing order.
void Path_GetIds(std::vector<int32_t>& out);
// The PATH chunk: u32 count, count record offsets (0: no path); a record is
// u32 name offset, kind, closed, precision, n, then n × (x, y, speed). A
// chunk that does not fit the file is refused with a message and leaves the
// table empty.
bool Path_Load(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize);
// Sets the table empty without freeing (start-up).
void Path_Init();
// Destroys every path; the table becomes empty.
void Path_Free();
