// The world's particle operations: script units (pixels, degrees, engine
// colours) turned into the particle layer's, the group table, particle data
// written into buffers, and the particles drawn with a sprite straight into
// the vertex batch.
#include <algorithm>
#include <cmath>

#include "runner/Buffer/Buffer.h"
#include "runner/Code/RValue.h"
#include "runner/Graphics/DrawState.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Physics/PhysicsWorld.h"
#include "runner/Sprite/Sprite_Class.h"

int32_t g_PhysicsParticleBatchVerts = 0;
extern float g_GR_Depth;

namespace physics_particles {

constexpr float kPi = 3.14159265358979323846f;

// The library colour of an engine colour word and an alpha in 0..1: the
// alpha byte is the low 8 bits of the integer part of alpha × 255.
void LibraryColour(int32_t colour, float alpha, uint8_t out[4]) {
    const uint32_t c = uint32_t(colour);
    out[0] = uint8_t(c & 0xFF);
    out[1] = uint8_t((c >> 8) & 0xFF);
    out[2] = uint8_t((c >> 16) & 0xFF);
    const double t = std::trunc(double(alpha) * 255.0);
    out[3] = (std::isfinite(t) && std::fabs(t) < 9e15) ? uint8_t(int64_t(t) & 0xFF) : 0;
}

struct Vertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
static_assert(sizeof(Vertex) == 24, "sprite vertex format");

}  // namespace physics_particles

namespace pp = physics_particles;

int32_t CPhysicsWorld::CreateParticle(uint32_t flags, float x, float y, float vx, float vy, int32_t colour, float alpha,
                                      int32_t category) {
    uint8_t rgba[4];
    pp::LibraryColour(colour, alpha, rgba);
    const float f = pixelToMetre;
    return particles.Create(flags, x * f, y * f, vx * f, vy * f, rgba, category);
}

void CPhysicsWorld::DeleteParticle(int32_t index) { particles.Destroy(index); }

void CPhysicsWorld::DeleteParticlesInCircle(float x, float y, float radius) {
    ParticleShape s;
    s.SetCircle(radius * pixelToMetre);
    particles.DestroyInShape(s, x * pixelToMetre, y * pixelToMetre, 0);
}

void CPhysicsWorld::DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight) {
    ParticleShape s;
    s.SetBox(halfWidth * pixelToMetre, halfHeight * pixelToMetre);
    particles.DestroyInShape(s, x * pixelToMetre, y * pixelToMetre, 0);
}

void CPhysicsWorld::DeleteParticlesInPolygon(const float* points, int32_t n) {
    if (points == nullptr || n < 3) return;
    std::vector<float> xy;
    for (int32_t i = 0; i < std::min(n, kPhysicsPolygonMaxPoints); ++i) {
        xy.push_back(points[2 * i] * pixelToMetre);
        xy.push_back(points[2 * i + 1] * pixelToMetre);
    }
    ParticleShape s;
    if (s.SetPolygon(xy)) particles.DestroyInShape(s, 0, 0, 0);
}

void CPhysicsWorld::SetParticleFlags(int32_t index, uint32_t flags) {
    if (index >= 0 && index < particles.Count()) particles.flags[size_t(index)] = flags;
}

void CPhysicsWorld::SetParticleFlagsByCategory(int32_t category, uint32_t flags) {
    for (int32_t i = 0; i < particles.Count(); ++i) {
        if (category == 0 || particles.category[size_t(i)] == category) particles.flags[size_t(i)] = flags;
    }
}

void CPhysicsWorld::BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float vx,
                                       float vy, float angularVelocity, int32_t colour, float alpha, float strength,
                                       int32_t category) {
    ParticleGroupDef& d = groupDef;
    d.flags = flags;
    d.groupFlags = groupFlags;
    d.x = x * pixelToMetre;
    d.y = y * pixelToMetre;
    d.angle = -angle * pp::kPi / 180.0f;
    d.vx = vx * pixelToMetre;
    d.vy = vy * pixelToMetre;
    d.angularVelocity = angularVelocity * pp::kPi / 180.0f;
    uint8_t rgba[4];
    pp::LibraryColour(colour, alpha, rgba);
    d.r = rgba[0], d.g = rgba[1], d.b = rgba[2], d.a = rgba[3];
    d.strength = strength;
    d.destroyAutomatically = true;
    d.category = category;
}

void CPhysicsWorld::SetParticleGroupCircle(float radius) {
    groupShapeKind = 1;
    groupShape.SetCircle(std::fabs(radius * pixelToMetre));
    groupPoints.clear();
}

void CPhysicsWorld::SetParticleGroupBox(float halfWidth, float halfHeight) {
    if (halfWidth == 0.0f) halfWidth = 1;
    if (halfHeight == 0.0f) halfHeight = 1;
    groupShapeKind = 2;
    groupShape.SetBox(halfWidth * pixelToMetre, halfHeight * pixelToMetre);
    groupPoints.clear();
}

void CPhysicsWorld::SetParticleGroupPolygon() {
    groupShapeKind = 3;
    groupShape = ParticleShape{};
    groupPoints.clear();
}

void CPhysicsWorld::AddParticleGroupPoint(float x, float y) {
    if (groupShapeKind != 3 || int32_t(groupPoints.size() / 2) >= kPhysicsPolygonMaxPoints) return;
    groupPoints.push_back(x * pixelToMetre);
    groupPoints.push_back(y * pixelToMetre);
}

int32_t CPhysicsWorld::EndParticleGroup() {
    // A polygon is rebuilt from its gathered vertices; fewer than 3 hull
    // points make no group.
    if (groupShapeKind == 3 && !groupShape.SetPolygon(groupPoints)) return -1;
    ParticleGroup* g = particles.CreateGroup(groupDef, groupShape);
    if (g == nullptr) return -1;
    for (size_t k = 0; k < groupTable.size(); ++k) {
        if (groupTable[k] == nullptr) {
            groupTable[k] = g;
            return int32_t(k);
        }
    }
    const size_t old = groupTable.size();
    groupTable.resize((old + 1) * 3 / 2, nullptr);
    groupTable[old] = g;
    return int32_t(old);
}

ParticleGroup* CPhysicsWorld::ParticleGroupAt(int32_t id) const {
    if (id < 0 || size_t(id) >= groupTable.size()) return nullptr;
    return groupTable[size_t(id)];
}

void CPhysicsWorld::JoinParticleGroups(int32_t to, int32_t from) {
    ParticleGroup* a = ParticleGroupAt(to);
    ParticleGroup* b = ParticleGroupAt(from);
    if (a == nullptr || b == nullptr || a == b) return;
    particles.JoinGroups(a, b);
    groupTable[size_t(from)] = nullptr;
}

void CPhysicsWorld::DeleteParticleGroup(int32_t id) {
    ParticleGroup* g = ParticleGroupAt(id);
    if (g == nullptr) return;
    particles.DestroyGroupParticles(g);
    particles.DeleteGroup(g);
    groupTable[size_t(id)] = nullptr;
}

int32_t CPhysicsWorld::GetParticleGroupCount(int32_t id) const {
    const ParticleGroup* g = ParticleGroupAt(id);
    return g != nullptr ? g->count : 0;
}
uint32_t CPhysicsWorld::GetParticleGroupFlags(int32_t id) const {
    const ParticleGroup* g = ParticleGroupAt(id);
    return g != nullptr ? g->groupFlags : 0;
}
float CPhysicsWorld::GetParticleGroupX(int32_t id) const {
    const ParticleGroup* g = ParticleGroupAt(id);
    return g != nullptr ? g->x / pixelToMetre : 0.0f;
}
float CPhysicsWorld::GetParticleGroupY(int32_t id) const {
    const ParticleGroup* g = ParticleGroupAt(id);
    return g != nullptr ? g->y / pixelToMetre : 0.0f;
}
float CPhysicsWorld::GetParticleGroupCentreX(int32_t id) const {
    const ParticleGroup* g = ParticleGroupAt(id);
    if (g == nullptr) return 0;
    float x, y;
    particles.GroupCentre(g, &x, &y);
    return x / pixelToMetre;
}
float CPhysicsWorld::GetParticleGroupCentreY(int32_t id) const {
    const ParticleGroup* g = ParticleGroupAt(id);
    if (g == nullptr) return 0;
    float x, y;
    particles.GroupCentre(g, &x, &y);
    return y / pixelToMetre;
}
float CPhysicsWorld::GetParticleGroupVelocityX(int32_t id) const {
    const ParticleGroup* g = ParticleGroupAt(id);
    if (g == nullptr) return 0;
    float x, y;
    particles.GroupVelocity(g, &x, &y);
    return x / pixelToMetre;
}
float CPhysicsWorld::GetParticleGroupVelocityY(int32_t id) const {
    const ParticleGroup* g = ParticleGroupAt(id);
    if (g == nullptr) return 0;
    float x, y;
    particles.GroupVelocity(g, &x, &y);
    return y / pixelToMetre;
}
float CPhysicsWorld::GetParticleGroupAngle(int32_t id) const {
    const ParticleGroup* g = ParticleGroupAt(id);
    return g != nullptr ? g->angle * 180.0f / pp::kPi : 0.0f;
}
float CPhysicsWorld::GetParticleGroupAngularVelocity(int32_t id) const {
    const ParticleGroup* g = ParticleGroupAt(id);
    return g != nullptr ? particles.GroupAngularVelocity(g) * 180.0f / pp::kPi : 0.0f;
}
float CPhysicsWorld::GetParticleGroupMass(int32_t id) const {
    const ParticleGroup* g = ParticleGroupAt(id);
    return g != nullptr ? particles.GroupMass(g) : 0.0f;
}
float CPhysicsWorld::GetParticleGroupInertia(int32_t id) const {
    const ParticleGroup* g = ParticleGroupAt(id);
    return g != nullptr ? particles.GroupInertia(g) : 0.0f;
}
void CPhysicsWorld::SetParticleGroupFlags(int32_t id, uint32_t flags) {
    ParticleGroup* g = ParticleGroupAt(id);
    if (g != nullptr) g->groupFlags = flags;
}

void CPhysicsWorld::SetParticleDensity(float v) {
    if (std::isfinite(v)) particles.density = v;
}
void CPhysicsWorld::SetParticleDamping(float v) {
    if (std::isfinite(v)) particles.damping = v;
}
void CPhysicsWorld::SetParticleGravityScale(float v) {
    if (std::isfinite(v)) particles.gravityScale = v;
}

void CPhysicsWorld::StepParticles(float dt) {
    float gx = 0, gy = 0;
    box2d::GetGravity(world, &gx, &gy);
    particles.Step(dt, gx, gy, world);
}

// --- buffers ----------------------------------------------------------------------------

void CPhysicsWorld::WriteParticleData(IBuffer* buffer, uint32_t dataFlags, int32_t first, int32_t last) {
    const int32_t count = particles.Count();
    if (buffer == nullptr || first < 0 || first >= count || last < first || last > count) return;
    const int64_t position = buffer->Seek(1, 0);
    RValue v;
    RValue_FromReal(&v, 0);
    auto put = [&](int32_t type, double value) {
        RValue_SetReal(&v, value);
        return buffer->Write(type, &v) == 0;
    };
    const float inv = 1.0f / pixelToMetre;
    for (int32_t k = first; k < last; ++k) {
        const size_t i = size_t(k);
        bool ok = true;
        if ((dataFlags & 1) != 0) ok = ok && put(eBuffer_U32, particles.flags[i]);
        if ((dataFlags & 2) != 0) ok = ok && put(eBuffer_F32, particles.x[i] * inv) && put(eBuffer_F32, particles.y[i] * inv);
        if ((dataFlags & 4) != 0) ok = ok && put(eBuffer_F32, particles.vx[i] * inv) && put(eBuffer_F32, particles.vy[i] * inv);
        if ((dataFlags & 8) != 0) {
            const uint8_t* c = &particles.colour[4 * i];
            ok = ok && put(eBuffer_U32, double(uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]));
        }
        if ((dataFlags & 16) != 0) ok = ok && put(eBuffer_S32, particles.category[i]);
        if (!ok) break;  // the buffer is full
    }
    buffer->Seek(0, position);
}

void CPhysicsWorld::WriteAllParticleData(IBuffer* buffer, uint32_t dataFlags) {
    WriteParticleData(buffer, dataFlags, 0, particles.Count());
}

void CPhysicsWorld::WriteParticleGroupData(IBuffer* buffer, uint32_t dataFlags, int32_t group) {
    const ParticleGroup* g = ParticleGroupAt(group);
    if (g != nullptr) WriteParticleData(buffer, dataFlags, g->first, g->first + g->count);
}

void CPhysicsWorld::WriteOneParticleData(IBuffer* buffer, uint32_t dataFlags, int32_t index) {
    if (index < 0 || index >= particles.Count()) return;
    WriteParticleData(buffer, dataFlags, index, index + 1);
}

// --- drawing ----------------------------------------------------------------------------

namespace physics_particles {

struct Frame {
    const TPageEntry* entry = nullptr;
    CTexture* texture = nullptr;
    float left = 0, top = 0;  // page offset less origin
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};

bool FrameOf(int32_t spriteIndex, int32_t frame, Frame* out) {
    const CSprite* s = Sprite_Data(spriteIndex);
    if (s == nullptr || s->pageEntries == nullptr) return false;
    const int32_t n = s->EntryCount();
    if (n <= 0) return false;
    int32_t f = frame % n;
    if (f < 0) f += n;
    const TPageEntry* e = s->pageEntries[f];
    if (e == nullptr) return false;
    CTexture* t = GR_Texture_Get(e->page, false, false, false, true);
    if (t == nullptr || t->texture == nullptr) return false;
    auto* w = const_cast<TPageEntry*>(e);
    if (w->cropWidth == 0) w->cropWidth = 1;
    if (w->cropHeight == 0) w->cropHeight = 1;
    out->entry = e;
    out->texture = t;
    out->left = float(e->xOffset - s->xOrigin);
    out->top = float(e->yOffset - s->yOrigin);
    out->u0 = float(e->x) * t->texelWidth;
    out->v0 = float(e->y) * t->texelHeight;
    out->u1 = float(e->x + e->w) * t->texelWidth;
    out->v1 = float(e->y + e->h) * t->texelHeight;
    return true;
}

int32_t BatchVerts() {
    int32_t n = g_PhysicsParticleBatchVerts > 0 ? g_PhysicsParticleBatchVerts : Graphics::GetMaxBatchVerts();
    n -= n % 6;
    return n < 6 ? 6 : n;
}

// Calls quad(i, corners) for every drawn particle, writing its six vertices
// (TL, TR, BR, BR, BL, TL) into batches of at most BatchVerts().
template <typename Corners>
void Emit(const ParticleSystem& ps, uint32_t typeMask, int32_t category, const Frame& fr, Corners corners) {
    std::vector<int32_t> drawn;
    for (int32_t i = 0; i < ps.Count(); ++i) {
        const uint32_t fl = ps.flags[size_t(i)];
        if (fl != 0 && (fl & typeMask) == 0) continue;
        if (category != 0 && ps.category[size_t(i)] != category) continue;
        drawn.push_back(i);
    }
    const int32_t perBatch = BatchVerts() / 6;
    static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
    const float u[4] = {fr.u0, fr.u1, fr.u1, fr.u0}, w[4] = {fr.v0, fr.v0, fr.v1, fr.v1};
    for (size_t start = 0; start < drawn.size(); start += size_t(perBatch)) {
        const int32_t quads = int32_t(std::min(drawn.size() - start, size_t(perBatch)));
        auto* v = static_cast<Vertex*>(Graphics::AllocVerts(4, fr.texture->texture, 24, quads * 6));
        if (v == nullptr) return;
        for (int32_t q = 0; q < quads; ++q) {
            float cx[4], cy[4];
            uint32_t col[4];
            corners(drawn[start + size_t(q)], cx, cy, col);
            for (int k = 0; k < 6; ++k) {
                const int c = kOrder[k];
                Vertex& o = v[q * 6 + k];
                o.u = u[c], o.v = w[c], o.colour = col[c];
                o.x = cx[c], o.y = cy[c], o.z = g_GR_Depth;
            }
        }
    }
}

void CornerTags(uint32_t* c) {
    if (!g_CornerIdEnabled) return;
    static const uint32_t kBits[4] = {0, 0x1, 0x10000, 0x10001};
    for (int i = 0; i < 4; ++i) c[i] = (c[i] & ~0x10001u) | kBits[i];
}

}  // namespace physics_particles

void CPhysicsWorld::DrawParticles(uint32_t typeMask, int32_t category, int32_t sprite, int32_t frame) {
    pp::Frame fr;
    if (!pp::FrameOf(sprite, frame, &fr)) return;
    const float inv = 1.0f / pixelToMetre;
    const float cw = float(fr.entry->cropWidth), ch = float(fr.entry->cropHeight);
    const ParticleSystem& ps = particles;
    pp::Emit(ps, typeMask, category, fr, [&](int32_t i, float* x, float* y, uint32_t* c) {
        const float left = ps.x[size_t(i)] * inv + fr.left, top = ps.y[size_t(i)] * inv + fr.top;
        x[0] = x[3] = left, x[1] = x[2] = left + cw;
        y[0] = y[1] = top, y[2] = y[3] = top + ch;
        const uint8_t* b = &ps.colour[4 * size_t(i)];
        const uint32_t word = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        c[0] = c[1] = c[2] = c[3] = word;
        pp::CornerTags(c);
    });
}

void CPhysicsWorld::DrawParticlesExt(uint32_t typeMask, int32_t category, int32_t sprite, int32_t frame, float xScale,
                                     float yScale, float angle, int32_t colour, float alpha) {
    pp::Frame fr;
    if (!pp::FrameOf(sprite, frame, &fr)) return;
    const float inv = 1.0f / pixelToMetre;
    const float cw = float(fr.entry->cropWidth), ch = float(fr.entry->cropHeight);
    const float dx0 = fr.left * xScale, dx1 = dx0 + cw * xScale;
    const float dy0 = fr.top * yScale, dy1 = dy0 + ch * yScale;
    const float ox[4] = {dx0, dx1, dx1, dx0}, oy[4] = {dy0, dy0, dy1, dy1};
    const bool turn = std::fabs(angle) >= 0.001f;
    const float s = std::sin(angle), co = std::cos(angle);
    const uint32_t* quad = GR_Draw_QuadColours(uint32_t(colour), alpha);
    uint32_t corners[4] = {quad[0], quad[1], quad[2], quad[3]};
    const ParticleSystem& ps = particles;
    pp::Emit(ps, typeMask, category, fr, [&](int32_t i, float* x, float* y, uint32_t* c) {
        const float px = ps.x[size_t(i)] * inv, py = ps.y[size_t(i)] * inv;
        for (int k = 0; k < 4; ++k) {
            if (turn) {
                x[k] = px + ox[k] * co + oy[k] * s;
                y[k] = py - ox[k] * s + oy[k] * co;
            } else {
                x[k] = px + ox[k];
                y[k] = py + oy[k];
            }
            c[k] = corners[k];
        }
    });
}
