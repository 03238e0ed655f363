#include "runner/Physics/ParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "runner/Physics/Box2DAdapter.h"

namespace {

// The solver's strengths, per sub-step, in the units of the critical
// velocity (a diameter per sub-step) where they are speeds.
constexpr float kPressureStrength = 0.2f;
constexpr float kMinWeight = 1.0f;  // the summed weight of a particle at rest in the lattice
constexpr float kMaxWeight = 5.0f;  // pressure stops growing past this
constexpr float kViscousStrength = 1.0f;  // times the weight, at most a half
constexpr float kPowderStrength = 0.5f;
constexpr float kPowderFriction = 0.5f;  // of the sliding speed, each side: the pair stops sliding
constexpr float kTensionPressure = 0.2f;
constexpr float kTensionNormal = 0.2f;
constexpr float kEjectionStrength = 0.5f;
constexpr float kSpringStrength = 0.25f;
constexpr float kElasticStrength = 0.25f;
constexpr int32_t kColourMixing = 128;  // of 512: each moves a quarter of the difference
constexpr int32_t kMaxSubSteps = 8;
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
    MakeGroupBonds(g);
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
    const size_t oldCount = flags.size();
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
    std::vector<int32_t> where(oldCount, -1);
    for (size_t k = 0; k < order.size(); ++k) where[size_t(order[k])] = int32_t(k);
    auto at = [&](int32_t i) { return i >= 0 && size_t(i) < where.size() ? where[size_t(i)] : -1; };
    std::vector<Pair> keptPairs;
    for (Pair p : pairs) {
        p.a = at(p.a), p.b = at(p.b);
        if (p.a >= 0 && p.b >= 0) keptPairs.push_back(p);
    }
    pairs.swap(keptPairs);
    std::vector<Triad> keptTriads;
    for (Triad t : triads) {
        t.a = at(t.a), t.b = at(t.b), t.c = at(t.c);
        if (t.a >= 0 && t.b >= 0 && t.c >= 0) keptTriads.push_back(t);
    }
    triads.swap(keptTriads);
    m_proxiesStale = true;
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

// --- bonds made with a group ----------------------------------------------------------

void ParticleSystem::MakeGroupBonds(ParticleGroup* g) {
    uint32_t any = 0;
    for (int32_t i = g->first; i < g->first + g->count; ++i) any |= flags[size_t(i)];
    const bool wantPairs = (any & (particle_flag::kSpring | particle_flag::kBarrier)) != 0;
    const bool wantTriads = (any & particle_flag::kElastic) != 0;
    if (!wantPairs && !wantTriads) return;
    // Neighbours within the lattice's diagonal: the group's particles on a
    // grid of cells that wide, each met with the cells after it.
    const float reach = 1.5f * ParticleStride();
    const float reach2 = reach * reach;
    std::vector<std::pair<uint64_t, int32_t>> cells;
    const double inv = 1.0 / double(reach);
    auto cellOf = [&](float v) { return int64_t(std::floor(std::max(-1e9, std::min(1e9, double(v) * inv)))); };
    auto keyOf = [](int64_t cx, int64_t cy) { return (uint64_t(cx + (1LL << 31)) << 32) | uint64_t(cy + (1LL << 31)); };
    for (int32_t i = g->first; i < g->first + g->count; ++i)
        cells.push_back({keyOf(cellOf(x[size_t(i)]), cellOf(y[size_t(i)])), i});
    std::sort(cells.begin(), cells.end());
    // A particle of the lattice has at most four neighbours in reach after
    // it (the next in its row and three in the row after), and a cell as
    // wide as the reach holds a handful. Only positions that float precision
    // has run together (a group placed far out, a tiny radius) hold more:
    // there every particle would be every other's neighbour, and the
    // triangles' search would grow with the cube of the group. The search
    // keeps to the lattice's counts, which leaves every other group's bonds
    // as they were.
    constexpr size_t kMostNear = 4;
    constexpr int32_t kMostLooked = 16;  // entries of one neighbouring cell looked at
    std::vector<std::vector<int32_t>> near(size_t(g->count));
    for (size_t a = 0; a < cells.size(); ++a) {
        const uint64_t k = cells[a].first;
        const int64_t cx = int64_t(k >> 32) - (1LL << 31), cy = int64_t(k & 0xFFFFFFFFu) - (1LL << 31);
        const int32_t i = cells[a].second;
        std::vector<int32_t>& ni = near[size_t(i - g->first)];
        for (int64_t ox = -1; ox <= 1; ++ox) {
            for (int64_t oy = -1; oy <= 1; ++oy) {
                const uint64_t nk = keyOf(cx + ox, cy + oy);
                // The cell's entries after i, in index order.
                auto it = std::lower_bound(cells.begin(), cells.end(), std::make_pair(nk, i + 1));
                for (int32_t looked = 0; it != cells.end() && it->first == nk && looked < kMostLooked &&
                                         ni.size() < kMostNear;
                     ++it, ++looked) {
                    const int32_t j = it->second;
                    const float dx = x[size_t(j)] - x[size_t(i)], dy = y[size_t(j)] - y[size_t(i)];
                    if (dx * dx + dy * dy < reach2) ni.push_back(j);
                }
            }
        }
    }
    const float strength = Finite(g->strength) ? g->strength : 1.0f;
    constexpr uint32_t kPairFlags = particle_flag::kSpring | particle_flag::kBarrier;
    for (int32_t i = g->first; i < g->first + g->count; ++i) {
        const auto& ni = near[size_t(i - g->first)];
        for (int32_t j : ni) {
            if ((flags[size_t(i)] & kPairFlags) != 0 && (flags[size_t(j)] & kPairFlags) != 0) {
                const float dx = x[size_t(j)] - x[size_t(i)], dy = y[size_t(j)] - y[size_t(i)];
                pairs.push_back({i, j, std::sqrt(dx * dx + dy * dy), strength});
            }
        }
        if ((flags[size_t(i)] & particle_flag::kElastic) == 0) continue;
        // Triangles i < j < k whose three sides are all in reach.
        for (size_t p = 0; p < ni.size(); ++p) {
            const int32_t j = ni[p];
            if ((flags[size_t(j)] & particle_flag::kElastic) == 0) continue;
            const auto& nj = near[size_t(j - g->first)];
            for (size_t q = p + 1; q < ni.size(); ++q) {
                const int32_t k = ni[q];
                if ((flags[size_t(k)] & particle_flag::kElastic) == 0) continue;
                if (std::find(nj.begin(), nj.end(), k) == nj.end() &&
                    std::find(near[size_t(k - g->first)].begin(), near[size_t(k - g->first)].end(), j) ==
                        near[size_t(k - g->first)].end())
                    continue;
                Triad t;
                t.a = i, t.b = j, t.c = k;
                const float mx = (x[size_t(i)] + x[size_t(j)] + x[size_t(k)]) / 3.0f;
                const float my = (y[size_t(i)] + y[size_t(j)] + y[size_t(k)]) / 3.0f;
                t.oa[0] = x[size_t(i)] - mx, t.oa[1] = y[size_t(i)] - my;
                t.ob[0] = x[size_t(j)] - mx, t.ob[1] = y[size_t(j)] - my;
                t.oc[0] = x[size_t(k)] - mx, t.oc[1] = y[size_t(k)] - my;
                t.strength = strength;
                triads.push_back(t);
            }
        }
    }
}

// --- the step ---------------------------------------------------------------------------

int32_t ParticleSystem::SubSteps(float dt, float gx, float gy) const {
    // Water's compression under its own weight goes with g h² / r: a
    // sub-step h keeps g h² within 0.004 r, so a tank sixteen particles deep
    // loses under a tenth of its height.
    const double g = std::sqrt(double(gx) * gx + double(gy) * gy) * std::fabs(double(gravityScale));
    if (!(g > 0.0) || !std::isfinite(g) || !(radius > 0.0f)) return 1;
    const double n = std::ceil(double(dt) * std::sqrt(g / (0.004 * double(radius))));
    if (!(n >= 1.0)) return 1;
    return n > double(kMaxSubSteps) ? kMaxSubSteps : int32_t(n);
}

void ParticleSystem::Step(float dt, float gx, float gy, box2d::World* world) {
    // Zombies go at the step, with what was marked.
    for (size_t i = 0; i < flags.size(); ++i) {
        if ((flags[i] & particle_flag::kZombie) != 0 && dead[i] == 0) dead[i] = 1, m_anyDead = true;
    }
    Compact();
    if (flags.empty() || !(dt > 0.0f) || !Finite(dt)) return;
    const int32_t n = SubSteps(dt, gx, gy);
    for (int32_t k = 0; k < n; ++k) SubStep(dt / float(n), gx, gy, world);
}

uint64_t ParticleSystem::CellKey(float px, float py) const {
    const double inv = 1.0 / (2.0 * double(radius));
    auto cell = [&](float v) -> int64_t {
        double c = std::floor(double(v) * inv);
        if (!(c > -1e9)) c = -1e9;  // NaN too
        if (c > 1e9) c = 1e9;
        return int64_t(c);
    };
    return (uint64_t(cell(px) + (1LL << 31)) << 32) | uint64_t(cell(py) + (1LL << 31));
}

void ParticleSystem::SortProxies() {
    const size_t n = flags.size();
    if (m_proxiesStale || m_proxies.size() != n) {
        m_proxies.resize(n);
        for (size_t i = 0; i < n; ++i) m_proxies[i] = {CellKey(x[i], y[i]), int32_t(i)};
        std::sort(m_proxies.begin(), m_proxies.end());
        m_proxiesStale = false;
        return;
    }
    // Particles move little between sub-steps, so last order is nearly
    // sorted: insertion sort, given up for a full sort past a budget.
    for (Proxy& p : m_proxies) p.key = CellKey(x[size_t(p.index)], y[size_t(p.index)]);
    size_t budget = 4 * n + 64;
    for (size_t i = 1; i < n; ++i) {
        const Proxy v = m_proxies[i];
        size_t j = i;
        while (j > 0 && v < m_proxies[j - 1]) {
            m_proxies[j] = m_proxies[j - 1];
            --j;
            if (--budget == 0) break;
        }
        m_proxies[j] = v;
        if (budget == 0) {
            std::sort(m_proxies.begin(), m_proxies.end());
            return;
        }
    }
}

void ParticleSystem::FindContacts() {
    m_contacts.clear();
    m_contacts.reserve(4 * flags.size());
    const size_t n = m_proxies.size();
    const float d = 2.0f * radius, d2 = d * d, invD = 1.0f / d;
    // Positions copied in cell order, so the distance tests read memory in
    // sequence.
    m_cellX.resize(n), m_cellY.resize(n);
    for (size_t k = 0; k < n; ++k) {
        m_cellX[k] = x[size_t(m_proxies[k].index)];
        m_cellY[k] = y[size_t(m_proxies[k].index)];
    }
    const float* px = m_cellX.data();
    const float* py = m_cellY.data();
    float* weight = m_weight.data();
    auto touch = [&](size_t p, size_t q) __attribute__((always_inline)) {
        const float dx = px[q] - px[p], dy = py[q] - py[p];
        const float r2 = dx * dx + dy * dy;
        if (!(r2 < d2)) return;
        const int32_t i = m_proxies[p].index, j = m_proxies[q].index;
        const float r = std::sqrt(r2);
        const float w = 1.0f - r * invD;
        weight[i] += w, weight[j] += w;
        // Two walls, or two particles of one rigid group, have nothing to
        // solve between them; they still count in each other's weight.
        const uint32_t fi = flags[size_t(i)], fj = flags[size_t(j)];
        if ((fi & fj & particle_flag::kWall) != 0) return;
        const ParticleGroup* gi = group[size_t(i)];
        if (gi != nullptr && gi == group[size_t(j)] && (gi->groupFlags & particle_group_flag::kRigid) != 0) return;
        float nx = 1, ny = 0;
        if (r > 1e-6f * d) nx = dx / r, ny = dy / r;
        m_contacts.push_back({i, j, w, nx, ny, fi | fj});
    };
    // Cell by cell: pairs inside the cell, then with the four cells after
    // it, so every pair is met once. For a fixed offset the neighbour's key
    // grows with the cell's, so one cursor per offset walks forward.
    static const int64_t kAfter[4][2] = {{1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    size_t cursor[4] = {0, 0, 0, 0};
    for (size_t a = 0; a < n;) {
        const uint64_t k = m_proxies[a].key;
        size_t b = a;
        while (b < n && m_proxies[b].key == k) ++b;
        for (size_t p = a; p < b; ++p) {
            for (size_t q = p + 1; q < b; ++q) touch(p, q);
        }
        const int64_t cx = int64_t(k >> 32), cy = int64_t(k & 0xFFFFFFFFu);
        for (int o = 0; o < 4; ++o) {
            const uint64_t nk = (uint64_t(cx + kAfter[o][0]) << 32) | uint64_t(cy + kAfter[o][1]);
            size_t& c = cursor[o];
            while (c < n && m_proxies[c].key < nk) ++c;
            for (size_t q = c; q < n && m_proxies[q].key == nk; ++q) {
                for (size_t p = a; p < b; ++p) touch(p, q);
            }
        }
        a = b;
    }
}

void ParticleSystem::FindBodyContacts(box2d::World* world) {
    m_bodyContacts.clear();
    m_pieces.clear();
    const size_t n = flags.size();
    if (world == nullptr || n == 0) return;
    const float d = 2.0f * radius;
    float x0 = x[0], y0 = y[0], x1 = x[0], y1 = y[0];
    for (size_t i = 1; i < n; ++i) {
        x0 = std::min(x0, x[i]), x1 = std::max(x1, x[i]);
        y0 = std::min(y0, y[i]), y1 = std::max(y1, y[i]);
    }
    box2d::ParticlePieces(world, x0 - d, y0 - d, x1 + d, y1 + d, &m_pieces);
    auto test = [&](int32_t piece, int32_t i) {
        if ((flags[size_t(i)] & particle_flag::kWall) != 0) return;
        float dist, nx, ny;
        if (!box2d::PieceDistance(m_pieces[size_t(piece)], x[size_t(i)], y[size_t(i)], &dist, &nx, &ny)) return;
        // A particle of a lattice resting on a fixture lies half a stride
        // from it and misses one neighbour there (weight 1 - stride /
        // diameter): the fixture's weight is that at half a stride, and more
        // as the particle comes closer.
        const float at = 0.5f * ParticleStride();
        if (dist >= at + d - ParticleStride()) return;
        const float w = (at - std::max(dist, -d)) / d + (1.0f - ParticleStride() / d);
        m_bodyContacts.push_back({i, piece, w, nx, ny});
    };
    for (size_t k = 0; k < m_pieces.size(); ++k) {
        const box2d::ParticlePiece& pc = m_pieces[k];
        ForEachInBox(pc.x0 - d, pc.y0 - d, pc.x1 + d, pc.y1 + d, [&](int32_t i) { test(int32_t(k), i); });
    }
}

// Pressure: a particle pressed by more than its lattice neighbours (summed
// weight above kMinWeight) pushes its contacts apart; fixtures push with the
// particle's pressure plus their own contact's.
void ParticleSystem::SolvePressure(float crit) {
    const size_t n = flags.size();
    for (size_t i = 0; i < n; ++i) {
        const bool none = (flags[i] & particle_flag::kPowder) != 0;
        m_pressure[i] = none ? 0.0f : kPressureStrength * std::max(0.0f, std::min(m_weight[i], kMaxWeight) - kMinWeight);
    }
    // With each pair's push, its damping (one pass over the contacts).
    const float invCrit = 1.0f / crit;
    for (const Contact& c : m_contacts) {
        const size_t a = size_t(c.a), b = size_t(c.b);
        const float h = m_pressure[a] + m_pressure[b];
        if (h > 0.0f) {
            const float f = crit * c.w * h;
            vx[a] -= f * c.nx, vy[a] -= f * c.ny;
            vx[b] += f * c.nx, vy[b] += f * c.ny;
        }
        const float vn = (vx[b] - vx[a]) * c.nx + (vy[b] - vy[a]) * c.ny;
        if (vn < 0.0f) {
            const float k = std::max(damping * c.w, std::min(-vn * invCrit, 0.5f));
            const float f = k * vn;
            vx[a] += f * c.nx, vy[a] += f * c.ny;
            vx[b] -= f * c.nx, vy[b] -= f * c.ny;
        }
    }
    const float mass = ParticleMass();
    for (const BodyContact& c : m_bodyContacts) {
        const size_t i = size_t(c.i);
        const float h = m_pressure[i] + kPressureStrength * c.w;
        const float f = crit * c.w * h;
        vx[i] += f * c.nx, vy[i] += f * c.ny;
        const box2d::ParticlePiece& pc = m_pieces[size_t(c.piece)];
        if (pc.dynamic) box2d::ParticleImpulse(pc.body, x[i], y[i], -mass * f * c.nx, -mass * f * c.ny);
    }
}

// Damping: approaching pairs lose part of their closing speed, at least
// damping × weight of it, more when they close fast (up to a half). Pairs
// of particles are damped with their pressure; this is fixtures'.
void ParticleSystem::SolveDamping(float crit) {
    const float invCrit = 1.0f / crit;
    const float mass = ParticleMass(), invMassP = 1.0f / mass;
    for (const BodyContact& c : m_bodyContacts) {
        const size_t i = size_t(c.i);
        const box2d::ParticlePiece& pc = m_pieces[size_t(c.piece)];
        const float rx = x[i] - pc.cx, ry = y[i] - pc.cy;
        const float bvx = pc.vx - pc.angularVelocity * ry, bvy = pc.vy + pc.angularVelocity * rx;
        const float vn = (vx[i] - bvx) * c.nx + (vy[i] - bvy) * c.ny;
        if (vn >= 0.0f) continue;
        const float rn = rx * c.ny - ry * c.nx;
        const float invM = invMassP + pc.invMass + pc.invInertia * rn * rn;
        const float k = std::max(damping * std::min(c.w, 1.0f), std::min(-vn * invCrit, 0.5f));
        const float j = k * vn / invM;  // momentum, negative
        vx[i] -= j * invMassP * c.nx, vy[i] -= j * invMassP * c.ny;
        if (pc.dynamic) box2d::ParticleImpulse(pc.body, x[i], y[i], j * c.nx, j * c.ny);
    }
}

// Viscous, powder, tensile and solid contacts.
void ParticleSystem::SolveFlags(float h, float crit) {
    (void)h;
    using namespace particle_flag;
    const bool anyGroupSolid = [&] {
        for (const auto& g : m_groups) {
            if ((g->groupFlags & particle_group_flag::kSolid) != 0) return true;
        }
        return false;
    }();
    if ((m_allFlags & kTensile) != 0) {
        std::fill(m_tensionX.begin(), m_tensionX.end(), 0.0f);
        std::fill(m_tensionY.begin(), m_tensionY.end(), 0.0f);
        for (const Contact& c : m_contacts) {
            if ((c.flags & kTensile) == 0) continue;
            const float s = (1.0f - c.w) * c.w;
            m_tensionX[size_t(c.a)] -= s * c.nx, m_tensionY[size_t(c.a)] -= s * c.ny;
            m_tensionX[size_t(c.b)] += s * c.nx, m_tensionY[size_t(c.b)] += s * c.ny;
        }
    }
    if ((m_allFlags & kViscous) != 0) {
        // Viscous particles drag along fixtures.
        for (const BodyContact& c : m_bodyContacts) {
            const size_t i = size_t(c.i);
            if ((flags[i] & kViscous) == 0) continue;
            const box2d::ParticlePiece& pc = m_pieces[size_t(c.piece)];
            const float rx = x[i] - pc.cx, ry = y[i] - pc.cy;
            const float k = std::min(0.5f, kViscousStrength * c.w);
            vx[i] -= k * (vx[i] - (pc.vx - pc.angularVelocity * ry));
            vy[i] -= k * (vy[i] - (pc.vy + pc.angularVelocity * rx));
        }
    }
    if ((m_allFlags & kPowder) != 0) {
        // Grains on a fixture do not slide along it.
        for (const BodyContact& c : m_bodyContacts) {
            const size_t i = size_t(c.i);
            if ((flags[i] & kPowder) == 0) continue;
            const box2d::ParticlePiece& pc = m_pieces[size_t(c.piece)];
            const float rx = x[i] - pc.cx, ry = y[i] - pc.cy;
            const float rvx = vx[i] - (pc.vx - pc.angularVelocity * ry), rvy = vy[i] - (pc.vy + pc.angularVelocity * rx);
            const float vn = rvx * c.nx + rvy * c.ny;
            vx[i] -= kPowderFriction * (rvx - vn * c.nx), vy[i] -= kPowderFriction * (rvy - vn * c.ny);
        }
    }
    const float minPowder = 1.0f - ParticleStride() / (2.0f * radius);
    for (const Contact& c : m_contacts) {
        const size_t a = size_t(c.a), b = size_t(c.b);
        if ((c.flags & kViscous) != 0) {
            const float k = std::min(0.5f, kViscousStrength * c.w);
            const float fx = k * (vx[b] - vx[a]), fy = k * (vy[b] - vy[a]);
            vx[a] += fx, vy[a] += fy;
            vx[b] -= fx, vy[b] -= fy;
        }
        if ((c.flags & kPowder) != 0) {
            if (c.w > minPowder) {
                // Overlapping grains are moved apart rather than given a
                // speed, which would throw them off once apart.
                const float shift = 0.5f * kPowderStrength * (c.w - minPowder) * 2.0f * radius;
                m_shiftX[a] -= shift * c.nx, m_shiftY[a] -= shift * c.ny;
                m_shiftX[b] += shift * c.nx, m_shiftY[b] += shift * c.ny;
            }
            // Grains in contact resist sliding past each other, and meet
            // without bouncing.
            const float rvx = vx[b] - vx[a], rvy = vy[b] - vy[a];
            const float vn = rvx * c.nx + rvy * c.ny;
            const float closing = vn < 0.0f ? 0.5f * vn : 0.0f;
            const float tx = kPowderFriction * (rvx - vn * c.nx) + closing * c.nx;
            const float ty = kPowderFriction * (rvy - vn * c.ny) + closing * c.ny;
            vx[a] += tx, vy[a] += ty;
            vx[b] -= tx, vy[b] -= ty;
        }
        if ((c.flags & kTensile) != 0) {
            // Fewer neighbours than inside (summed weight below 2 for the
            // pair) pulls together; the normals' difference evens the surface.
            const float hw = m_weight[a] + m_weight[b];
            const float sx = m_tensionX[b] - m_tensionX[a], sy = m_tensionY[b] - m_tensionY[a];
            const float fn = (kTensionPressure * (hw - 2.0f) + kTensionNormal * (sx * c.nx + sy * c.ny)) * c.w * crit;
            vx[a] -= fn * c.nx, vy[a] -= fn * c.ny;
            vx[b] += fn * c.nx, vy[b] += fn * c.ny;
        }
        if (anyGroupSolid) {
            const ParticleGroup* ga = group[a];
            const ParticleGroup* gb = group[b];
            const bool solid = (ga != nullptr && (ga->groupFlags & particle_group_flag::kSolid) != 0) ||
                               (gb != nullptr && (gb->groupFlags & particle_group_flag::kSolid) != 0);
            if (solid && ga != gb) {
                const float f = kEjectionStrength * crit * c.w;
                vx[a] -= f * c.nx, vy[a] -= f * c.ny;
                vx[b] += f * c.nx, vy[b] += f * c.ny;
            }
        }
    }
}

// Springs and elastic triangles pull their particles' next positions
// towards the kept distances and shapes.
void ParticleSystem::SolveShapes(float h) {
    const float invH = 1.0f / h;
    for (const Pair& p : pairs) {
        const size_t a = size_t(p.a), b = size_t(p.b);
        if (((flags[a] | flags[b]) & particle_flag::kSpring) == 0) continue;
        const float dx = (x[b] + h * vx[b]) - (x[a] + h * vx[a]), dy = (y[b] + h * vy[b]) - (y[a] + h * vy[a]);
        const float r = std::sqrt(dx * dx + dy * dy);
        if (!(r > 1e-9f)) continue;
        const float k = kSpringStrength * p.strength * invH * (p.distance - r) / r;
        vx[a] -= k * dx, vy[a] -= k * dy;
        vx[b] += k * dx, vy[b] += k * dy;
    }
    for (const Triad& t : triads) {
        const size_t a = size_t(t.a), b = size_t(t.b), c = size_t(t.c);
        if (((flags[a] & flags[b] & flags[c]) & particle_flag::kElastic) == 0) continue;
        const float ax = x[a] + h * vx[a], ay = y[a] + h * vy[a];
        const float bx = x[b] + h * vx[b], by = y[b] + h * vy[b];
        const float cx = x[c] + h * vx[c], cy = y[c] + h * vy[c];
        const float mx = (ax + bx + cx) / 3.0f, my = (ay + by + cy) / 3.0f;
        const float pax = ax - mx, pay = ay - my, pbx = bx - mx, pby = by - my, pcx = cx - mx, pcy = cy - my;
        // The rotation that best maps the rest offsets onto the current ones.
        float rs = Cross(t.oa[0], t.oa[1], pax, pay) + Cross(t.ob[0], t.ob[1], pbx, pby) +
                   Cross(t.oc[0], t.oc[1], pcx, pcy);
        float rc = t.oa[0] * pax + t.oa[1] * pay + t.ob[0] * pbx + t.ob[1] * pby + t.oc[0] * pcx + t.oc[1] * pcy;
        const float len = std::sqrt(rs * rs + rc * rc);
        if (!(len > 0.0f)) continue;
        rs /= len, rc /= len;
        const float k = kElasticStrength * t.strength * invH;
        auto pull = [&](size_t i, const float o[2], float px, float py) {
            const float tx = rc * o[0] - rs * o[1], ty = rs * o[0] + rc * o[1];
            vx[i] += k * (tx - px), vy[i] += k * (ty - py);
        };
        pull(a, t.oa, pax, pay);
        pull(b, t.ob, pbx, pby);
        pull(c, t.oc, pcx, pcy);
    }
}

// Rigid groups: every particle takes the group's rigid motion (its mean
// velocity and the angular velocity of its momentum), and the group's
// position and angle follow it.
void ParticleSystem::SolveRigid(float h) {
    for (const auto& owned : m_groups) {
        ParticleGroup* g = owned.get();
        if ((g->groupFlags & particle_group_flag::kRigid) == 0 || g->count == 0) continue;
        float cx, cy, gvx, gvy;
        GroupCentre(g, &cx, &cy);
        GroupVelocity(g, &gvx, &gvy);
        const float w = GroupAngularVelocity(g);
        if (!Finite(w) || !Finite(gvx) || !Finite(gvy)) continue;
        for (int32_t k = g->first; k < g->first + g->count; ++k) {
            const size_t i = size_t(k);
            if ((flags[i] & particle_flag::kWall) != 0) continue;
            vx[i] = gvx - w * (y[i] - cy);
            vy[i] = gvy + w * (x[i] - cx);
        }
        const float da = w * h, c = std::cos(da), s = std::sin(da);
        const float ox = g->x - cx, oy = g->y - cy;
        g->x = cx + gvx * h + c * ox - s * oy;
        g->y = cy + gvy * h + s * ox + c * oy;
        g->angle += da;
    }
}

template <typename Fn>
void ParticleSystem::ForEachInBox(float x0, float y0, float x1, float y1, Fn&& fn) const {
    const size_t n = m_proxies.size();
    const uint64_t lo = CellKey(x0, y0), hi = CellKey(x1, y1);
    const int64_t cx0 = int64_t(lo >> 32), cx1 = int64_t(hi >> 32);
    const uint32_t cy0 = uint32_t(lo), cy1 = uint32_t(hi);
    if (cx1 - cx0 > int64_t(n)) {
        // Wider than there are particles: look at each one.
        for (size_t i = 0; i < flags.size(); ++i) {
            if (x[i] >= x0 && x[i] <= x1 && y[i] >= y0 && y[i] <= y1) fn(int32_t(i));
        }
        return;
    }
    // Column by column through the sorted cells.
    for (int64_t cx = cx0; cx <= cx1; ++cx) {
        const uint64_t column = uint64_t(cx) << 32;
        auto it = std::lower_bound(m_proxies.begin(), m_proxies.end(), Proxy{column | cy0, -1});
        for (; it != m_proxies.end() && (it->key >> 32) == uint64_t(cx) && uint32_t(it->key) <= cy1; ++it)
            fn(it->index);
    }
}

// Barriers: a particle whose path would cross the segment between two
// paired barrier particles within the sub-step takes the segment's
// velocity there instead.
void ParticleSystem::SolveBarrier(float h) {
    using namespace particle_flag;
    if ((m_allFlags & kBarrier) == 0 || pairs.empty()) return;
    const float reach = 2.0f * radius;  // the farthest a particle moves in a sub-step
    auto cross = [&](size_t a, size_t b, size_t c) {
        // Where c's path meets the moving segment a-b: the roots of
        // cross(b(t) - a(t), c(t) - a(t)) = 0 over t in [0, 1].
        const float ex = x[b] - x[a], ey = y[b] - y[a], evx = vx[b] - vx[a], evy = vy[b] - vy[a];
        const float px = x[c] - x[a], py = y[c] - y[a], pvx = vx[c] - vx[a], pvy = vy[c] - vy[a];
        const float qa = h * h * Cross(evx, evy, pvx, pvy);
        const float qb = h * (Cross(ex, ey, pvx, pvy) + Cross(evx, evy, px, py));
        const float qc = Cross(ex, ey, px, py);
        float roots[2];
        int count = 0;
        if (std::fabs(qa) < 1e-12f) {
            if (std::fabs(qb) > 1e-12f) roots[count++] = -qc / qb;
        } else {
            const float disc = qb * qb - 4.0f * qa * qc;
            if (disc >= 0.0f) {
                const float sq = std::sqrt(disc);
                roots[count++] = (-qb - sq) / (2.0f * qa);
                roots[count++] = (-qb + sq) / (2.0f * qa);
            }
        }
        for (int k = 0; k < count; ++k) {
            const float t = roots[k];
            if (!(t >= 0.0f && t <= 1.0f)) continue;
            const float sx = ex + t * h * evx, sy = ey + t * h * evy;
            const float len2 = sx * sx + sy * sy;
            if (!(len2 > 0.0f)) continue;
            const float s = ((px + t * h * pvx) * sx + (py + t * h * pvy) * sy) / len2;
            if (s >= 0.0f && s <= 1.0f) {
                vx[c] = vx[a] + s * (vx[b] - vx[a]);
                vy[c] = vy[a] + s * (vy[b] - vy[a]);
                return;
            }
        }
    };
    for (const Pair& p : pairs) {
        const size_t a = size_t(p.a), b = size_t(p.b);
        if ((flags[a] & flags[b] & kBarrier) == 0) continue;
        ForEachInBox(std::min(x[a], x[b]) - reach, std::min(y[a], y[b]) - reach, std::max(x[a], x[b]) + reach,
                     std::max(y[a], y[b]) + reach, [&](int32_t c) {
                         if ((flags[size_t(c)] & (kBarrier | kWall)) == 0) cross(a, b, size_t(c));
                     });
    }
}

void ParticleSystem::MixColours() {
    for (const Contact& c : m_contacts) {
        if ((flags[size_t(c.a)] & flags[size_t(c.b)] & particle_flag::kColourMixing) == 0) continue;
        uint8_t* ca = &colour[4 * size_t(c.a)];
        uint8_t* cb = &colour[4 * size_t(c.b)];
        for (int k = 0; k < 4; ++k) {
            const int32_t dc = (kColourMixing * (int32_t(cb[k]) - int32_t(ca[k]))) / 512;
            ca[k] = uint8_t(int32_t(ca[k]) + dc);
            cb[k] = uint8_t(int32_t(cb[k]) - dc);
        }
    }
}

void ParticleSystem::SubStep(float h, float gx, float gy, box2d::World* world) {
    const size_t n = flags.size();
    m_allFlags = 0;
    for (uint32_t f : flags) m_allFlags |= f;
    const float d = 2.0f * radius;
    const float crit = d / h;  // a diameter per sub-step
    const float hx = 0.5f * h * gx * gravityScale, hy = 0.5f * h * gy * gravityScale;
    const bool gravityOk = Finite(hx) && Finite(hy);
    auto kick = [&] {
        if (!gravityOk) return;
        for (size_t i = 0; i < n; ++i) {
            if ((flags[i] & particle_flag::kWall) == 0) vx[i] += hx, vy[i] += hy;
        }
    };
    // Half the gravity before the move and half after: exact for a free fall.
    kick();
    m_weight.assign(n, 0.0f);
    m_pressure.resize(n);
    m_tensionX.resize(n), m_tensionY.resize(n);
    m_shiftX.assign(n, 0.0f), m_shiftY.assign(n, 0.0f);
    SortProxies();
    FindContacts();
    FindBodyContacts(world);
    for (const BodyContact& c : m_bodyContacts) m_weight[size_t(c.i)] += c.w;
    SolveFlags(h, crit);
    if ((m_allFlags & particle_flag::kColourMixing) != 0) MixColours();
    SolvePressure(crit);
    SolveDamping(crit);
    SolveShapes(h);
    // No particle moves more than a diameter in a sub-step.
    const float crit2 = crit * crit;
    for (size_t i = 0; i < n; ++i) {
        const float v2 = vx[i] * vx[i] + vy[i] * vy[i];
        if (v2 > crit2) {
            const float k = std::sqrt(crit2 / v2);
            vx[i] *= k, vy[i] *= k;
        }
    }
    auto still = [&] {
        for (size_t i = 0; i < n; ++i) {
            if ((flags[i] & particle_flag::kWall) != 0) vx[i] = vy[i] = 0;
        }
    };
    still();  // barriers see walls standing
    SolveBarrier(h);
    SolveRigid(h);
    still();
    box2d::MoveParticles(world, int32_t(n), x.data(), y.data(), vx.data(), vy.data(), h, 0.01f * radius);
    if ((m_allFlags & particle_flag::kPowder) != 0) {
        // The grains' separation, at most half a radius a sub-step, checked
        // against the fixtures as a motion of its own.
        const float most = 0.5f * radius;
        for (size_t i = 0; i < n; ++i) {
            const float l = std::sqrt(m_shiftX[i] * m_shiftX[i] + m_shiftY[i] * m_shiftY[i]);
            const float k = (l > most ? most / l : 1.0f) / h;
            m_shiftX[i] *= k, m_shiftY[i] *= k;
            if ((flags[i] & particle_flag::kWall) != 0) m_shiftX[i] = m_shiftY[i] = 0;
        }
        box2d::MoveParticles(world, int32_t(n), x.data(), y.data(), m_shiftX.data(), m_shiftY.data(), h,
                             0.01f * radius);
    }
    kick();
    // A particle whose motion overflowed stops where it last was finite.
    for (size_t i = 0; i < n; ++i) {
        if (!Finite(vx[i]) || !Finite(vy[i])) vx[i] = vy[i] = 0;
    }
}
