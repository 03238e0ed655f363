// The world's particle operations: script units (pixels, degrees, engine
// colours) turned into the particle layer's, the group table and particle
// data written into buffers.
#include <algorithm>
#include <cmath>

#include "runner/Buffer/Buffer.h"
#include "runner/Code/RValue.h"
#include "runner/Physics/PhysicsWorld.h"


namespace physics_particles {

constexpr float kPi = 3.14159265358979323846f;

// The library colour of an engine colour word and an alpha in 0..1: the
// alpha byte is the low 8 bits of the integer part of alpha × 255.
void LibraryColour(int32_t colour, float alpha, uint8_t out[4]) {
    // Red sits in the lowest byte of the colour word: 0x112233 gives r = 0x33, g = 0x22, b = 0x11.
    const uint32_t c = uint32_t(colour);
    out[0] = uint8_t(c & 0xFF);
    out[1] = uint8_t((c >> 8) & 0xFF);
    out[2] = uint8_t((c >> 16) & 0xFF);
    const double t = std::trunc(double(alpha) * 255.0);
    // The range test comes before the cast because converting NaN, infinity or a huge double to
    // int64_t is undefined; those give alpha 0. Values outside 0..1 wrap and are not clamped: 0.5
    // gives 127, while 2.0 gives 510, whose low byte is 254.
    out[3] = (std::isfinite(t) && std::fabs(t) < 9e15) ? uint8_t(int64_t(t) & 0xFF) : 0;
}

}  // namespace physics_particles

namespace pp = physics_particles;

int32_t CPhysicsWorld::CreateParticle(uint32_t flags, float x, float y, float vx, float vy, int32_t colour, float alpha,
                                      int32_t category) {
    uint8_t rgba[4];
    pp::LibraryColour(colour, alpha, rgba);
    const float f = pixelToMetre;
    // The result is a position in the particle arrays, not a lasting handle: once particles are
    // removed and the arrays compacted, the same number can name another particle.
    return particles.Create(flags, x * f, y * f, vx * f, vy * f, rgba, category);
}

void CPhysicsWorld::DeleteParticle(int32_t index) { particles.Destroy(index); }

void CPhysicsWorld::DeleteParticlesInCircle(float x, float y, float radius) {
    ParticleShape s;
    // The shape is built about its own origin, and the position is passed separately as its
    // placement.
    s.SetCircle(radius * pixelToMetre);
    particles.DestroyInShape(s, x * pixelToMetre, y * pixelToMetre, 0);
}

void CPhysicsWorld::DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight) {
    ParticleShape s;
    s.SetBox(halfWidth * pixelToMetre, halfHeight * pixelToMetre);
    particles.DestroyInShape(s, x * pixelToMetre, y * pixelToMetre, 0);
}

void CPhysicsWorld::DeleteParticlesInPolygon(const float* points, int32_t n) {
    // The array holds n x, y pairs, so 2 * n floats are expected. Pairs past
    // kPhysicsPolygonMaxPoints are not read.
    if (points == nullptr || n < 3) return;
    std::vector<float> xy;
    for (int32_t i = 0; i < std::min(n, kPhysicsPolygonMaxPoints); ++i) {
        xy.push_back(points[2 * i] * pixelToMetre);
        xy.push_back(points[2 * i + 1] * pixelToMetre);
    }
    ParticleShape s;
    // The vertices are already world positions, so the shape is placed at the origin with no turn.
    // If no valid hull comes out of them, nothing is deleted.
    if (s.SetPolygon(xy)) particles.DestroyInShape(s, 0, 0, 0);
}

void CPhysicsWorld::SetParticleFlags(int32_t index, uint32_t flags) {
    // The whole flag word is replaced, not merged, so bits to be kept must be passed again.
    if (index >= 0 && index < particles.Count()) particles.flags[size_t(index)] = flags;
}

void CPhysicsWorld::SetParticleFlagsByCategory(int32_t category, uint32_t flags) {
    for (int32_t i = 0; i < particles.Count(); ++i) {
        // Category 0 acts as a wildcard and matches every particle, not just those whose category
        // is 0.
        if (category == 0 || particles.category[size_t(i)] == category) particles.flags[size_t(i)] = flags;
    }
}

void CPhysicsWorld::BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float vx,
                                       float vy, float angularVelocity, int32_t colour, float alpha, float strength,
                                       int32_t category) {
    // This only fills in the definition. No particle exists until EndParticleGroup, and the shape
    // is set by separate calls in between.
    ParticleGroupDef& d = groupDef;
    d.flags = flags;
    d.groupFlags = groupFlags;
    d.x = x * pixelToMetre;
    d.y = y * pixelToMetre;
    // The angle is negated as it is turned into radians, so 90 degrees is stored as about -1.571.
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
    // The kind is 1 for a circle, 2 for a box and 3 for a polygon. Only kind 3 accepts points and
    // has its shape rebuilt when the group ends.
    groupShapeKind = 1;
    // A negative radius gives the same circle as its positive value.
    groupShape.SetCircle(std::fabs(radius * pixelToMetre));
    groupPoints.clear();
}

void CPhysicsWorld::SetParticleGroupBox(float halfWidth, float halfHeight) {
    // A zero half size is replaced by 1 pixel before scaling: (0, 10) makes a box 2 pixels wide
    // and 20 high.
    if (halfWidth == 0.0f) halfWidth = 1;
    if (halfHeight == 0.0f) halfHeight = 1;
    groupShapeKind = 2;
    groupShape.SetBox(halfWidth * pixelToMetre, halfHeight * pixelToMetre);
    groupPoints.clear();
}

void CPhysicsWorld::SetParticleGroupPolygon() {
    groupShapeKind = 3;
    // Clears the earlier shape and points, so this must be called before the first
    // AddParticleGroupPoint; calling it again starts the polygon over.
    groupShape = ParticleShape{};
    groupPoints.clear();
}

void CPhysicsWorld::AddParticleGroupPoint(float x, float y) {
    // Each point takes two floats, hence the division by 2. Points are ignored when the current
    // shape is not a polygon or the limit is reached.
    if (groupShapeKind != 3 || int32_t(groupPoints.size() / 2) >= kPhysicsPolygonMaxPoints) return;
    groupPoints.push_back(x * pixelToMetre);
    groupPoints.push_back(y * pixelToMetre);
}

int32_t CPhysicsWorld::EndParticleGroup() {
    // A polygon is rebuilt from its gathered vertices; fewer than 3 hull
    // points make no group.
    if (groupShapeKind == 3 && !groupShape.SetPolygon(groupPoints)) return -1;
    // The definition, shape and points are left in place, so ending again without a new setup
    // makes another group from the same settings.
    ParticleGroup* g = particles.CreateGroup(groupDef, groupShape);
    if (g == nullptr) return -1;
    // The lowest free slot is taken, so the id of a deleted or joined group is handed out again
    // later. Scripts must not keep an old id.
    for (size_t k = 0; k < groupTable.size(); ++k) {
        if (groupTable[k] == nullptr) {
            groupTable[k] = g;
            return int32_t(k);
        }
    }
    const size_t old = groupTable.size();
    // Grows by about half and always by at least one slot: 0 becomes 1, then 3, 6 and 10. The
    // extra slots are null, which marks them as free for the search above.
    groupTable.resize((old + 1) * 3 / 2, nullptr);
    groupTable[old] = g;
    return int32_t(old);
}

ParticleGroup* CPhysicsWorld::ParticleGroupAt(int32_t id) const {
    // Null covers both an id outside the table and a free slot; the getters below turn it into 0.
    if (id < 0 || size_t(id) >= groupTable.size()) return nullptr;
    return groupTable[size_t(id)];
}

void CPhysicsWorld::JoinParticleGroups(int32_t to, int32_t from) {
    ParticleGroup* a = ParticleGroupAt(to);
    ParticleGroup* b = ParticleGroupAt(from);
    // Joining a group to itself is refused, because the join deletes the second group, which would
    // then be the one meant to survive.
    if (a == nullptr || b == nullptr || a == b) return;
    particles.JoinGroups(a, b);
    // The joined group no longer exists, so its slot must be cleared or the id would lead to a
    // dangling pointer.
    groupTable[size_t(from)] = nullptr;
}

void CPhysicsWorld::DeleteParticleGroup(int32_t id) {
    ParticleGroup* g = ParticleGroupAt(id);
    if (g == nullptr) return;
    // The particles must be marked while the group still exists, since DeleteGroup ends the use of
    // the pointer and leaves its particles ungrouped.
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
    // Reads the x stored in the group and turns it back into pixels. GetParticleGroupCentreX works
    // the centre out from the particles instead.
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
    // Mass, like the inertia below, is returned in the particle layer's units, with no pixel
    // conversion.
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
    // A NaN or infinite value is ignored and the previous setting stays; the damping and gravity
    // scale setters do the same.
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
    // Gravity is read from the world on every step, so a change to it reaches the particles at the
    // next one.
    box2d::GetGravity(world, &gx, &gy);
    particles.Step(dt, gx, gy, world);
}

// --- buffers ----------------------------------------------------------------------------

void CPhysicsWorld::WriteParticleData(IBuffer* buffer, uint32_t dataFlags, int32_t first, int32_t last) {
    const int32_t count = particles.Count();
    // The range is half-open, so last may equal the count, and first == last writes nothing. With
    // no particles, every call returns here.
    if (buffer == nullptr || first < 0 || first >= count || last < first || last > count) return;
    // The current position is remembered and restored at the end, so the caller's buffer position
    // is the same after the write as before it.
    const int64_t position = buffer->Seek(1, 0);
    RValue v;
    RValue_FromReal(&v, 0);
    auto put = [&](int32_t type, double value) {
        RValue_SetReal(&v, value);
        // Write returns 0 on success, so put yields true while values still fit.
        return buffer->Write(type, &v) == 0;
    };
    const float inv = 1.0f / pixelToMetre;
    for (int32_t k = first; k < last; ++k) {
        const size_t i = size_t(k);
        // Once one write fails, the && chain skips the remaining fields of this particle; those
        // already written stay. Fields always come in the order flags, position, velocity, colour,
        // category, so a mask of 3 gives three values per particle: flags, x, y.
        bool ok = true;
        if ((dataFlags & 1) != 0) ok = ok && put(eBuffer_U32, particles.flags[i]);
        if ((dataFlags & 2) != 0) ok = ok && put(eBuffer_F32, particles.x[i] * inv) && put(eBuffer_F32, particles.y[i] * inv);
        if ((dataFlags & 4) != 0) ok = ok && put(eBuffer_F32, particles.vx[i] * inv) && put(eBuffer_F32, particles.vy[i] * inv);
        if ((dataFlags & 8) != 0) {
            const uint8_t* c = &particles.colour[4 * i];
            // Alpha goes in the top byte and red above green and blue: r = 0x11, g = 0x22, b =
            // 0x33, a = 0xFF gives 0xFF112233. This differs from the colour word taken at
            // creation, where red is lowest.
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
    // A group's particles are contiguous in the arrays, so its first index and count describe the
    // whole range.
    if (g != nullptr) WriteParticleData(buffer, dataFlags, g->first, g->first + g->count);
}

void CPhysicsWorld::WriteOneParticleData(IBuffer* buffer, uint32_t dataFlags, int32_t index) {
    // Checking the index first also keeps index + 1 from overflowing.
    if (index < 0 || index >= particles.Count()) return;
    WriteParticleData(buffer, dataFlags, index, index + 1);
}
