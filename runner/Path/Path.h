// Paths: control points with a speed factor each, the straight segments
// through them (closed paths return to the first point), their length and
// the position at a fraction of that length; the table of paths by index.
//
// Only what instances need to follow a path is here: straight paths. Smooth
// curves, the path chunk and the path builtins are not built yet; a path of
// the smooth kind is followed along its straight segments.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

struct PathPoint {
    float x, y, speed;
};

struct PathComputedPoint {
    float x, y, speed, l;
};

class CPath {
public:
    int32_t AddPoint(float x, float y, float speed);
    void Clear();
    void SetClosed(bool closed);
    void SetKind(int32_t kind);

    // Position, speed factor (percent) at fraction t of the length.
    void GetPosition(float t, float* x, float* y, float* speed) const;
    float GetX(float t) const;
    float GetY(float t) const;
    float GetLength() const { return m_length; }
    int32_t PointCount() const { return int32_t(m_points.size()); }

private:
    void ComputeInternal();

    std::vector<PathPoint> m_points;
    std::vector<PathComputedPoint> m_computed;
    int32_t m_kind = 0;
    bool m_closed = true;
    float m_length = 0;
};

// Appends a new empty path; its index.
int32_t Path_Add();
// The number of path slots (deleted ones included).
int32_t Path_Number();
// The path at an index, or null (out of range or deleted).
CPath* Path_Data(int32_t index);
bool Path_Delete(int32_t index);
// Destroys every path; the table becomes empty.
void Path_Free();
