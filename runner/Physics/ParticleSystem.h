// The particle layer of a physics world: particles kept in parallel arrays
// (flags, position and velocity in metres, colour bytes, category), groups
// of contiguous particles filled on a lattice inside a shape, deletion that
// marks particles and compacts the arrays at the next step, and the
// simulation of liquids and soft matter.
//
// Each sub-step finds the touching pairs on a uniform grid of cells one
// diameter wide (particles sorted by cell), and the particles touching the
// world's fixtures, then changes velocities by impulses: pressure from each
// particle's summed contact weight (so water keeps its density), damping of
// approaching pairs, and the flags' own rules (viscous, powder, tensile,
// spring and elastic shapes, solid and rigid groups, barriers, walls, colour
// mixing). Contacts with fixtures push dynamic bodies back. Particles then
// move, stopping at fixture surfaces.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace box2d {
struct World;
struct ParticlePiece;
}

// Particle flags (bits as scripts pass them; water is 0).
namespace particle_flag {
constexpr uint32_t kZombie = 1u << 1;    // removed at the next step
constexpr uint32_t kWall = 1u << 2;      // never moves
constexpr uint32_t kSpring = 1u << 3;    // keeps its distance to its group's neighbours
constexpr uint32_t kElastic = 1u << 4;   // keeps its group's local shape
constexpr uint32_t kViscous = 1u << 5;   // shares velocity with its neighbours
constexpr uint32_t kPowder = 1u << 6;    // no pressure: repulsion and friction only
constexpr uint32_t kTensile = 1u << 7;   // surface tension
constexpr uint32_t kColourMixing = 1u << 8;
constexpr uint32_t kBarrier = 1u << 10;  // pairs of them block other particles
}  // namespace particle_flag

// Group flags.
namespace particle_group_flag {
constexpr uint32_t kSolid = 1u << 0;  // pushes other groups' particles out
constexpr uint32_t kRigid = 1u << 1;  // moves as one rigid body
}  // namespace particle_group_flag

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
    // One step of the world (dt seconds) in as many particle sub-steps as
    // gravity needs for the radius (1..8): removal of marked and zombie
    // particles, gravity (gx, gy) × the gravity scale, the contact impulses
    // and the motion with collision against the world's fixtures (none when
    // world is null).
    void Step(float dt, float gx, float gy, box2d::World* world);
    // The sub-steps Step takes for dt.
    int32_t SubSteps(float dt, float gx, float gy) const;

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

    // Pairs keeping a distance (spring and barrier particles of a group) and
    // triangles keeping their shape (elastic particles of a group), made
    // when the group is created.
    struct Pair {
        int32_t a, b;
        float distance, strength;
    };
    struct Triad {
        int32_t a, b, c;
        float oa[2], ob[2], oc[2];  // rest offsets from the triangle's centre
        float strength;
    };
    std::vector<Pair> pairs;
    std::vector<Triad> triads;

private:
    struct Contact {
        int32_t a, b;
        float w, nx, ny;  // weight 1 - distance / diameter, unit normal a to b
        uint32_t flags;   // both particles' flags
    };
    struct BodyContact {
        int32_t i, piece;
        float w, nx, ny;  // normal out of the fixture
    };
    struct Proxy {
        uint64_t key;
        int32_t index;
        bool operator<(const Proxy& o) const { return key < o.key || (key == o.key && index < o.index); }
    };

    void SubStep(float h, float gx, float gy, box2d::World* world);
    void SortProxies();
    void FindContacts();
    void FindBodyContacts(box2d::World* world);
    void SolvePressure(float crit);
    void SolveDamping(float crit);
    void SolveFlags(float h, float crit);
    void SolveShapes(float h);
    void SolveRigid(float h);
    void SolveBarrier(float h);
    void MixColours();
    void MakeGroupBonds(ParticleGroup* g);
    uint64_t CellKey(float px, float py) const;
    // fn(index) for the particles in the cells that cover the box (after
    // SortProxies).
    template <typename Fn>
    void ForEachInBox(float x0, float y0, float x1, float y1, Fn&& fn) const;
    void Push(uint32_t flag, float px, float py, float pvx, float pvy, const uint8_t rgba[4], int32_t cat,
              ParticleGroup* g);
    void Permute(const std::vector<int32_t>& order);  // order[k] = old index of new k
    void RefreshRanges();

    std::vector<std::unique_ptr<ParticleGroup>> m_groups;
    bool m_anyDead = false;
    uint32_t m_allFlags = 0;  // every particle's flags or'ed, at the sub-step
    // Scratch of a sub-step.
    std::vector<Proxy> m_proxies;  // sorted by cell; kept between steps
    bool m_proxiesStale = true;    // indices changed since the sort
    std::vector<Contact> m_contacts;
    std::vector<BodyContact> m_bodyContacts;
    std::vector<box2d::ParticlePiece> m_pieces;
    std::vector<float> m_weight, m_pressure, m_tensionX, m_tensionY;
    std::vector<float> m_shiftX, m_shiftY;
    std::vector<float> m_cellX, m_cellY;  // positions in cell order  // powder grains' separation this sub-step
};
