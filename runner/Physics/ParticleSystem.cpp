#include "runner/Physics/ParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "runner/Physics/Box2DAdapter.h"

namespace {

// Neighbours closer than a diameter push apart: the overlap (0..1) times
// this fraction of a diameter per step, shared by the two.
constexpr float kRepulsion = 0.25f;
// The most particles one system holds whatever the maximum count says, so a
// huge shape cannot take all memory.
constexpr int64_t kHardLimit = 1 << 20;

bool Finite(float v) { return std::isfinite(v); }

float Cross(float ax, float ay, float bx, float by) { return ax * by - ay * bx; }

}  // namespace

// --- shapes -----------------------------------------------------------------------------

void ParticleShape::SetCircle(float r) {
    kind = kCircle;
    radius = std::fabs(r);
    points.clear();
}

void ParticleShape::SetBox(float hw, float hh) {
    hw = std::fabs(hw), hh = std::fabs(hh);
    kind = kPolygon;
    radius = 0;
    points = {-hw, -hh, hw, -hh, hw, hh, -hw, hh};
}

bool ParticleShape::SetPolygon(const std::vector<float>& xy) {
    std::vector<float> finite;
    for (size_t i = 0; i + 1 < xy.size() && finite.size() < 64; i += 2) {
        if (Finite(xy[i]) && Finite(xy[i + 1])) finite.insert(finite.end(), {xy[i], xy[i + 1]});
    }
    points = box2d::ConvexHull(finite);
    radius = 0;
    kind = points.size() >= 6 ? kPolygon : kNone;
    if (kind == kNone) points.clear();
    return kind == kPolygon;
}

bool ParticleShape::Contains(float px, float py) const {
    if (kind == kCircle) return px * px + py * py <= radius * radius;
    if (kind != kPolygon) return false;
    const size_t n = points.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        const float ex = points[2 * j] - points[2 * i], ey = points[2 * j + 1] - points[2 * i + 1];
        if (Cross(ex, ey, px - points[2 * i], py - points[2 * i + 1]) < 0.0f) return false;
    }
    return true;
}

bool ParticleShape::Bounds(float* x0, float* y0, float* x1, float* y1) const {
    if (kind == kCircle) {
        *x0 = *y0 = -radius;
        *x1 = *y1 = radius;
        return true;
    }
    if (kind != kPolygon || points.empty()) return false;
    *x0 = *x1 = points[0];
    *y0 = *y1 = points[1];
    for (size_t i = 0; i + 1 < points.size(); i += 2) {
        *x0 = std::min(*x0, points[i]), *x1 = std::max(*x1, points[i]);
        *y0 = std::min(*y0, points[i + 1]), *y1 = std::max(*y1, points[i + 1]);
    }
    return true;
}

// --- the system -------------------------------------------------------------------------

ParticleSystem::ParticleSystem() = default;
ParticleSystem::~ParticleSystem() = default;

void ParticleSystem::SetRadius(float r) {
    if (Finite(r) && r > 0.0f) radius = r;
}

void ParticleSystem::Push(uint32_t flag, float px, float py, float pvx, float pvy, const uint8_t rgba[4],
                          int32_t cat, ParticleGroup* g) {
    flags.push_back(flag);
    x.push_back(px), y.push_back(py), vx.push_back(pvx), vy.push_back(pvy);
    colour.insert(colour.end(), rgba, rgba + 4);
    category.push_back(cat);
    group.push_back(g);
    dead.push_back(0);
}

int32_t ParticleSystem::Create(uint32_t flag, float px, float py, float pvx, float pvy, const uint8_t rgba[4],
                               int32_t cat) {
    if ((maxCount > 0 && Count() >= maxCount) || Count() >= kHardLimit) return -1;
    if (!Finite(px) || !Finite(py) || !Finite(pvx) || !Finite(pvy)) return -1;
    Push(flag, px, py, pvx, pvy, rgba, cat, nullptr);
    return Count() - 1;
}

ParticleGroup* ParticleSystem::CreateGroup(const ParticleGroupDef& def, const ParticleShape& shape) {
    float x0, y0, x1, y1;
    if (!shape.Bounds(&x0, &y0, &x1, &y1)) return nullptr;
    const float stride = ParticleStride();
    if (!Finite(def.x) || !Finite(def.y) || !Finite(def.angle) || !Finite(def.vx) || !Finite(def.vy) ||
        !Finite(def.angularVelocity) || !(stride > 0.0f))
        return nullptr;
    const double i0 = std::floor(double(x0) / stride), i1 = std::ceil(double(x1) / stride);
    const double j0 = std::floor(double(y0) / stride), j1 = std::ceil(double(y1) / stride);
    if (!std::isfinite(i0) || !std::isfinite(i1) || !std::isfinite(j0) || !std::isfinite(j1)) return nullptr;
    if ((i1 - i0 + 1) * (j1 - j0 + 1) > double(kHardLimit)) {
        box2d::Refuse("physics_particle_group_end", "the group's shape holds too many particles");
        return nullptr;
    }
    auto owned = std::make_unique<ParticleGroup>();
    ParticleGroup* g = owned.get();
    g->first = Count();
    g->groupFlags = def.groupFlags;
    g->x = def.x, g->y = def.y, g->angle = def.angle;
    g->strength = def.strength;
    g->category = def.category;
    const float c = std::cos(def.angle), s = std::sin(def.angle);
    const uint8_t rgba[4] = {def.r, def.g, def.b, def.a};
    for (int64_t j = int64_t(j0); j <= int64_t(j1); ++j) {
        for (int64_t i = int64_t(i0); i <= int64_t(i1); ++i) {
            const float lx = float(double(i) * stride), ly = float(double(j) * stride);
            if (!shape.Contains(lx, ly)) continue;
            if ((maxCount > 0 && Count() >= maxCount) || Count() >= kHardLimit) break;
            const float rx = c * lx - s * ly, ry = s * lx + c * ly;
            Push(def.flags, def.x + rx, def.y + ry, def.vx - def.angularVelocity * ry,
                 def.vy + def.angularVelocity * rx, rgba, def.category, g);
            ++g->count;
        }
    }
    m_groups.push_back(std::move(owned));
    return g;
}

void ParticleSystem::Destroy(int32_t index) {
    if (index < 0 || index >= Count()) return;
    dead[size_t(index)] = 1;
    m_anyDead = true;
}

int32_t ParticleSystem::DestroyInShape(const ParticleShape& shape, float px, float py, float angle) {
    if (shape.kind == ParticleShape::kNone) return 0;
    const float c = std::cos(-angle), s = std::sin(-angle);
    int32_t n = 0;
    for (size_t i = 0; i < flags.size(); ++i) {
        const float dx = x[i] - px, dy = y[i] - py;
        if (dead[i] == 0 && shape.Contains(c * dx - s * dy, s * dx + c * dy)) {
            dead[i] = 1;
            ++n;
        }
    }
    if (n > 0) m_anyDead = true;
    return n;
}

void ParticleSystem::DestroyGroupParticles(ParticleGroup* g) {
    if (!Owns(g)) return;
    for (int32_t i = g->first; i < g->first + g->count; ++i) dead[size_t(i)] = 1;
    if (g->count > 0) m_anyDead = true;
}

bool ParticleSystem::Owns(const ParticleGroup* g) const {
    if (g == nullptr) return false;
    for (const auto& p : m_groups) {
        if (p.get() == g) return true;
    }
    return false;
}

void ParticleSystem::DeleteGroup(ParticleGroup* g) {
    for (auto it = m_groups.begin(); it != m_groups.end(); ++it) {
        if (it->get() != g) continue;
        for (int32_t i = g->first; i < g->first + g->count; ++i) group[size_t(i)] = nullptr;
        m_groups.erase(it);
        return;
    }
}

void ParticleSystem::JoinGroups(ParticleGroup* to, ParticleGroup* from) {
    if (to == from || !Owns(to) || !Owns(from)) return;
    std::vector<int32_t> order;
    order.reserve(flags.size());
    const int32_t last = to->first + to->count - 1;
    for (int32_t i = 0; i < Count(); ++i) {
        if (group[size_t(i)] == from) continue;
        order.push_back(i);
        if (i == last) {
            for (int32_t k = from->first; k < from->first + from->count; ++k) order.push_back(k);
        }
    }
    if (to->count == 0) {
        for (int32_t k = from->first; k < from->first + from->count; ++k) order.push_back(k);
    }
    for (int32_t k = from->first; k < from->first + from->count; ++k) group[size_t(k)] = to;
    for (auto it = m_groups.begin(); it != m_groups.end(); ++it) {
        if (it->get() == from) {
            m_groups.erase(it);
            break;
        }
    }
    Permute(order);
}

void ParticleSystem::Permute(const std::vector<int32_t>& order) {
    auto apply = [&](auto& v) {
        std::remove_reference_t<decltype(v)> out;
        out.reserve(order.size());
        for (int32_t k : order) out.push_back(v[size_t(k)]);
        v.swap(out);
    };
    apply(flags), apply(x), apply(y), apply(vx), apply(vy), apply(category), apply(group), apply(dead);
    std::vector<uint8_t> c;
    c.reserve(order.size() * 4);
    for (int32_t k : order) c.insert(c.end(), colour.begin() + 4 * k, colour.begin() + 4 * k + 4);
    colour.swap(c);
    RefreshRanges();
}

void ParticleSystem::RefreshRanges() {
    for (auto& g : m_groups) g->first = 0, g->count = 0;
    for (size_t i = 0; i < group.size(); ++i) {
        ParticleGroup* g = group[i];
        if (g == nullptr) continue;
        if (g->count == 0) g->first = int32_t(i);
        ++g->count;
    }
}

void ParticleSystem::Compact() {
    if (!m_anyDead) return;
    m_anyDead = false;
    std::vector<int32_t> order;
    order.reserve(flags.size());
    for (int32_t i = 0; i < Count(); ++i) {
        if (dead[size_t(i)] == 0) order.push_back(i);
    }
    Permute(order);
}

void ParticleSystem::GroupCentre(const ParticleGroup* g, float* cx, float* cy) const {
    double sx = 0, sy = 0;
    for (int32_t i = g->first; i < g->first + g->count; ++i) sx += x[size_t(i)], sy += y[size_t(i)];
    *cx = g->count > 0 ? float(sx / g->count) : 0.0f;
    *cy = g->count > 0 ? float(sy / g->count) : 0.0f;
}

void ParticleSystem::GroupVelocity(const ParticleGroup* g, float* gvx, float* gvy) const {
    double sx = 0, sy = 0;
    for (int32_t i = g->first; i < g->first + g->count; ++i) sx += vx[size_t(i)], sy += vy[size_t(i)];
    *gvx = g->count > 0 ? float(sx / g->count) : 0.0f;
    *gvy = g->count > 0 ? float(sy / g->count) : 0.0f;
}

float ParticleSystem::GroupMass(const ParticleGroup* g) const { return float(g->count) * ParticleMass(); }

float ParticleSystem::GroupInertia(const ParticleGroup* g) const {
    float cx, cy;
    GroupCentre(g, &cx, &cy);
    double sum = 0;
    for (int32_t i = g->first; i < g->first + g->count; ++i) {
        const double dx = x[size_t(i)] - cx, dy = y[size_t(i)] - cy;
        sum += dx * dx + dy * dy;
    }
    return float(sum * ParticleMass());
}

float ParticleSystem::GroupAngularVelocity(const ParticleGroup* g) const {
    float cx, cy, gvx, gvy;
    GroupCentre(g, &cx, &cy);
    GroupVelocity(g, &gvx, &gvy);
    double l = 0, inertia = 0;
    for (int32_t i = g->first; i < g->first + g->count; ++i) {
        const double dx = x[size_t(i)] - cx, dy = y[size_t(i)] - cy;
        l += dx * (vy[size_t(i)] - gvy) - dy * (vx[size_t(i)] - gvx);
        inertia += dx * dx + dy * dy;
    }
    return inertia > 0 ? float(l / inertia) : 0.0f;
}

void ParticleSystem::Neighbours(float dt) {
    const size_t n = flags.size();
    const float d = 2.0f * radius;
    const double inv = 1.0 / double(d);
    auto cell = [&](float v) -> int64_t {
        double c = std::floor(double(v) * inv);
        if (!(c > -1e9)) c = -1e9;
        if (c > 1e9) c = 1e9;
        return int64_t(c);
    };
    auto key = [](int64_t cx, int64_t cy) { return (uint64_t(cx + (1LL << 31)) << 32) | uint64_t(cy + (1LL << 31)); };
    // (cell key << 20 | index) sorted: the particles of a cell are adjacent.
    m_cells.resize(n);
    for (size_t i = 0; i < n; ++i) m_cells[i] = key(cell(x[i]), cell(y[i]));
    std::vector<std::pair<uint64_t, int32_t>> sorted(n);
    for (size_t i = 0; i < n; ++i) sorted[i] = {m_cells[i], int32_t(i)};
    std::sort(sorted.begin(), sorted.end());
    const float repulse = kRepulsion * d / dt;
    const float d2 = d * d;
    auto pair = [&](size_t i, size_t j) {
        const float dx = x[j] - x[i], dy = y[j] - y[i];
        const float r2 = dx * dx + dy * dy;
        if (r2 >= d2) return;
        const float r = std::sqrt(r2);
        float nx = 1, ny = 0;
        if (r > 1e-6f * d) nx = dx / r, ny = dy / r;
        const float w = 1.0f - r / d;
        float push = 0.5f * repulse * w;
        const float vn = (vx[j] - vx[i]) * nx + (vy[j] - vy[i]) * ny;
        if (vn < 0.0f) push -= 0.5f * std::min(damping * w, 1.0f) * vn;
        vx[i] -= push * nx, vy[i] -= push * ny;
        vx[j] += push * nx, vy[j] += push * ny;
    };
    // Cell by cell: pairs inside the cell, then with the four cells after it
    // (right, and the three below), so every pair is met once.
    auto first = [&](uint64_t k, size_t from) {
        auto it = std::lower_bound(sorted.begin() + std::ptrdiff_t(from), sorted.end(), std::make_pair(k, int32_t(-1)));
        return size_t(it - sorted.begin());
    };
    static const int64_t kAfter[4][2] = {{1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    for (size_t a = 0; a < n;) {
        const uint64_t k = sorted[a].first;
        size_t b = a;
        while (b < n && sorted[b].first == k) ++b;
        for (size_t p = a; p < b; ++p) {
            for (size_t q = p + 1; q < b; ++q) pair(size_t(sorted[p].second), size_t(sorted[q].second));
        }
        const int64_t cx = int64_t(k >> 32) - (1LL << 31), cy = int64_t(k & 0xFFFFFFFFu) - (1LL << 31);
        for (const auto& o : kAfter) {
            const uint64_t nk = key(cx + o[0], cy + o[1]);
            // Cells after this one in key order lie at or after b.
            const size_t from = nk > k ? b : 0;
            for (size_t q = first(nk, from); q < n && sorted[q].first == nk; ++q) {
                for (size_t p = a; p < b; ++p) pair(size_t(sorted[p].second), size_t(sorted[q].second));
            }
        }
        a = b;
    }
}

void ParticleSystem::Step(float dt, float gx, float gy, box2d::World* world) {
    Compact();
    if (flags.empty() || !(dt > 0.0f) || !Finite(dt)) return;
    const float hx = 0.5f * dt * gx * gravityScale, hy = 0.5f * dt * gy * gravityScale;
    const bool gravityOk = Finite(hx) && Finite(hy);
    const size_t n = flags.size();
    // Half the gravity before the move and half after: exact for a free fall.
    if (gravityOk) {
        for (size_t i = 0; i < n; ++i) vx[i] += hx, vy[i] += hy;
    }
    Neighbours(dt);
    box2d::MoveParticles(world, int32_t(n), x.data(), y.data(), vx.data(), vy.data(), dt, 0.01f * radius);
    if (gravityOk) {
        for (size_t i = 0; i < n; ++i) vx[i] += hx, vy[i] += hy;
    }
    // A particle whose motion overflowed stops where it last was finite.
    for (size_t i = 0; i < n; ++i) {
        if (!Finite(vx[i]) || !Finite(vy[i])) vx[i] = vy[i] = 0;
    }
}
