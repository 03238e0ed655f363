#include "runner/Path/Path.h"

#include <cmath>

namespace path_cpp {

std::vector<CPath*> s_paths;

}  // namespace path_cpp

int32_t CPath::AddPoint(float x, float y, float speed) {
    m_points.push_back(PathPoint{x, y, speed});
    ComputeInternal();
    return int32_t(m_points.size()) - 1;
}

void CPath::Clear() {
    m_points.clear();
    m_computed.clear();
    m_length = 0;
}

void CPath::SetClosed(bool closed) {
    m_closed = closed;
    ComputeInternal();
}

void CPath::SetKind(int32_t kind) {
    m_kind = kind;
    ComputeInternal();
}

void CPath::ComputeInternal() {
    m_computed.clear();
    for (const PathPoint& p : m_points) m_computed.push_back(PathComputedPoint{p.x, p.y, p.speed, 0});
    if (m_closed && !m_points.empty()) {
        const PathPoint& p = m_points.front();
        m_computed.push_back(PathComputedPoint{p.x, p.y, p.speed, 0});
    }
    float l = 0;
    for (size_t k = 1; k < m_computed.size(); ++k) {
        const float dx = m_computed[k].x - m_computed[k - 1].x, dy = m_computed[k].y - m_computed[k - 1].y;
        l += std::sqrt(dx * dx + dy * dy);
        m_computed[k].l = l;
    }
    m_length = m_computed.empty() ? 0 : m_computed.back().l;
}

void CPath::GetPosition(float t, float* x, float* y, float* speed) const {
    float ox = 0, oy = 0, os = 100;
    const int32_t m = int32_t(m_computed.size());
    if (m > 0) {
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        if (m == 1 || m_length == 0 || t == 0) {
            ox = m_computed[0].x, oy = m_computed[0].y, os = m_computed[0].speed;
        } else if (t == 1) {
            ox = m_computed[m - 1].x, oy = m_computed[m - 1].y, os = m_computed[m - 1].speed;
        } else {
            const float d = m_length * t;
            int32_t j = 0;
            while (j < m - 2 && d >= m_computed[j + 1].l) ++j;
            const PathComputedPoint& a = m_computed[j];
            const PathComputedPoint& b = m_computed[j + 1];
            const float s = b.l - a.l;
            if (s == 0) {
                ox = a.x, oy = a.y, os = a.speed;
            } else {
                const float f = (d - a.l) / s;
                ox = a.x + (b.x - a.x) * f;
                oy = a.y + (b.y - a.y) * f;
                os = a.speed + (b.speed - a.speed) * f;
            }
        }
    }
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

int32_t Path_Add() {
    path_cpp::s_paths.push_back(new CPath());
    return int32_t(path_cpp::s_paths.size()) - 1;
}

int32_t Path_Number() { return int32_t(path_cpp::s_paths.size()); }

CPath* Path_Data(int32_t index) {
    if (index < 0 || size_t(index) >= path_cpp::s_paths.size()) return nullptr;
    return path_cpp::s_paths[size_t(index)];
}

bool Path_Delete(int32_t index) {
    CPath* p = Path_Data(index);
    if (p == nullptr) return false;
    delete p;
    path_cpp::s_paths[size_t(index)] = nullptr;
    return true;
}

void Path_Free() {
    for (CPath* p : path_cpp::s_paths) delete p;
    path_cpp::s_paths.clear();
}
