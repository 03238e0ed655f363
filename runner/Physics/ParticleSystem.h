// The particle layer of a physics world: particles kept in parallel arrays
// (flags, position and velocity in metres, colour bytes, category), groups
// of contiguous particles filled on a lattice inside a shape, deletion that
// marks particles and compacts the arrays at the next step, and the motion
// of a sub-step (gravity, a neighbour repulsion on a uniform grid, and
// collision with the world's fixtures through the adapter).
//
// Flags are stored and written back unchanged; no flag changes the motion.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace box2d {
struct World;
}

// A shape in metres, in its own frame: a circle about the origin, or a
// convex polygon (counter-clockwise hull, at most 32 points).
struct ParticleShape {
    enum Kind : int32_t { kNone = 0, kCircle = 1, kPolygon = 2 };
    int32_t kind = kNone;
    float radius = 0;
    std::vector<float> points;  // x, y pairs of the hull

    void SetCircle(float r);
    void SetBox(float halfWidth, float halfHeight);
    // The hull of the points (non-finite ones dropped, the first 32 taken);
    // false (kind kNone) when fewer than 3 hull points remain.
    bool SetPolygon(const std::vector<float>& xy);
    bool Contains(float x, float y) const;
    // The bounds in the shape's frame; false for kNone.
    bool Bounds(float* x0, float* y0, float* x1, float* y1) const;
};

struct ParticleGroup {
    int32_t first = 0, count = 0;  // its range in the arrays
    uint32_t groupFlags = 0;
    float x = 0, y = 0, angle = 0;  // as defined
    float strength = 1;
    int32_t category = 0;
};

struct ParticleGroupDef {
    uint32_t flags = 0, groupFlags = 0;
    float x = 0, y = 0, angle = 0;
    float vx = 0, vy = 0, angularVelocity = 0;
    uint8_t r = 0, g = 0, b = 0, a = 0;
    float strength = 1;
    bool destroyAutomatically = true;
    int32_t category = 0;
};

class ParticleSystem {
public:
    ParticleSystem();
    ~ParticleSystem();
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    int32_t Count() const { return int32_t(flags.size()); }

    // The new particle's index, or -1 past a non-zero maximum count.
    int32_t Create(uint32_t flag, float x, float y, float vx, float vy, const uint8_t rgba[4], int32_t category);
    // A group of the definition's particles inside the shape, placed and
    // turned by the definition; null when the shape is kNone.
    ParticleGroup* CreateGroup(const ParticleGroupDef& def, const ParticleShape& shape);
    // Marks for removal at the next step: one index (outside the range:
    // nothing), every particle inside a shape at (x, y, angle), a group's.
    void Destroy(int32_t index);
    int32_t DestroyInShape(const ParticleShape& shape, float x, float y, float angle);
    void DestroyGroupParticles(ParticleGroup* group);
    // Forgets the group (its particles become ungrouped); it must not be
    // used afterwards.
    void DeleteGroup(ParticleGroup* group);
    // Moves from's particles behind to's and deletes from.
    void JoinGroups(ParticleGroup* to, ParticleGroup* from);
    bool Owns(const ParticleGroup* group) const;

    // Group statistics from its particles.
    void GroupCentre(const ParticleGroup* g, float* x, float* y) const;
    void GroupVelocity(const ParticleGroup* g, float* vx, float* vy) const;
    float GroupMass(const ParticleGroup* g) const;
    float GroupInertia(const ParticleGroup* g) const;
    float GroupAngularVelocity(const ParticleGroup* g) const;

    float ParticleStride() const { return 0.75f * 2.0f * radius; }
    float ParticleMass() const { return density * ParticleStride() * ParticleStride(); }
    void SetRadius(float r);

    // Removes the marked particles, keeping every group's range.
    void Compact();
    // One sub-step: removal of marked particles, gravity (gx, gy) × the
    // gravity scale, neighbour repulsion and damping, motion with collision
    // against the world's fixtures (none when world is null).
    void Step(float dt, float gx, float gy, box2d::World* world);

    // Settings.
    int32_t maxCount = 0;  // 0: no limit
    float radius = 1;
    float density = 1;
    float damping = 1;
    float gravityScale = 1;

    // The arrays (index = particle).
    std::vector<uint32_t> flags;
    std::vector<float> x, y, vx, vy;
    std::vector<uint8_t> colour;  // r, g, b, a per particle
    std::vector<int32_t> category;
    std::vector<ParticleGroup*> group;
    std::vector<uint8_t> dead;

private:
    void Push(uint32_t flag, float px, float py, float pvx, float pvy, const uint8_t rgba[4], int32_t cat,
              ParticleGroup* g);
    void Permute(const std::vector<int32_t>& order);  // order[k] = old index of new k
    void RefreshRanges();
    void Neighbours(float dt);

    std::vector<std::unique_ptr<ParticleGroup>> m_groups;
    bool m_anyDead = false;
    // Scratch of the neighbour pass.
    std::vector<uint64_t> m_cells;
};
