// The physics world of a room and the bodies of its instances.
//
// A room may own one CPhysicsWorld: a library world (through the Box2D
// adapter), 32 collision-category slots, and the contact stack that turns
// the library's touching pairs into collision events once per frame.
// Scripts describe shapes with fixtures (CPhysicsFixture, kept in a
// program-wide table by id) and bind them to instances; each instance with
// a body holds a CInstancePhysics record.
//
// Units: scripts speak pixels and degrees, the library metres and radians;
// metres = pixels × the world's pixel-to-metre factor, and a body's angle
// is the negated image angle.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "runner/Physics/Box2DAdapter.h"
#include "runner/Physics/ParticleSystem.h"

class CInstance;
class CRoom;
class IBuffer;

// Shape kinds (the library's numbers, plus the box).
constexpr int32_t kPhysicsShapeNone = -1;
constexpr int32_t kPhysicsShapeCircle = 0;
constexpr int32_t kPhysicsShapeEdge = 1;
constexpr int32_t kPhysicsShapePolygon = 2;
constexpr int32_t kPhysicsShapeChain = 3;
constexpr int32_t kPhysicsShapeBox = 4;

constexpr int32_t kPhysicsPolygonMaxPoints = 32;

// A reusable description of one collision shape and its material, in metres.
class CPhysicsFixture {
public:
    // Each shape setter discards the earlier shape and its points.
    void SetCircleShape(float radius);
    void SetBoxShape(float halfWidth, float halfHeight);
    void SetEdgeShape(float x1, float y1, float x2, float y2);
    void SetPolygonShape();
    void SetChainShape(bool closed);
    // Polygon: up to 32 points, the set tested to be convex and clockwise on
    // screen after each one (the point stays stored when the test fails).
    // Chain: any number. Other shapes: false.
    bool AddPoint(float x, float y);
    // Checks the gathered points before a body is made: false (with the
    // error raised) for a polygon of fewer than 3 points.
    bool Finalise(const CInstance* instance);
    void SetFriction(float value) { friction = value < 0.0f ? 0.0f : value; }

    int32_t id = 0;
    int32_t shape = kPhysicsShapeNone;
    float radius = 0;
    float halfWidth = 0, halfHeight = 0;
    std::vector<float> points;  // x, y pairs
    int32_t pointCapacity = 0;  // the point array's capacity, in points
    bool closed = false;
    float linearDamping = 0;
    float angularDamping = 0;
    bool awake = true;
    bool kinematic = false;
    float density = 0;
    float restitution = 0;
    float friction = 0.2f;
    bool sensor = false;
    int32_t collisionGroup = 0;  // 16-bit group index
};

// The fixture table: ids from 1, never reused.
CPhysicsFixture* PhysicsFixture_Create();
CPhysicsFixture* PhysicsFixture_Find(int32_t id);
bool PhysicsFixture_Delete(int32_t id);
void PhysicsFixture_ClearAll();

class CPhysicsWorld;
struct CPhysicsJoint;

// An instance's body and the fixtures bound to it, by id.
struct CInstancePhysics {
    b2Body* body = nullptr;
    CPhysicsWorld* world = nullptr;  // the world that made the body
    CInstance* instance = nullptr;
    float offsetX = 0, offsetY = 0;      // pixels, in the body's rotated frame
    float previousX = 0, previousY = 0;  // metres, before the latest step
    int32_t slot = -1;
    int32_t nextFixtureId = 0;
    std::unordered_map<int32_t, box2d::BoundFixture*> fixtures;

    int32_t AddFixture(box2d::BoundFixture* fixture);
    bool RemoveFixture(int32_t id);
    float GetFixtureDensity(int32_t id) const;
    float GetFixtureFriction(int32_t id) const;
    float GetFixtureRestitution(int32_t id) const;
    void SetFixtureDensity(int32_t id, float value);
    void SetFixtureFriction(int32_t id, float value);
    void SetFixtureRestitution(int32_t id, float value);

    void SetAngularVelocity(float degreesPerSecond);
    void SetPosition(float x, float y);
    void SetRotation(float degrees);
    void SetMassData(float mass, float centreX, float centreY, float inertia);
    void ApplyForce(float px, float py, float fx, float fy);
    void ApplyImpulse(float px, float py, float ix, float iy);
    void ApplyLocalForce(float px, float py, float fx, float fy);
    void ApplyLocalImpulse(float px, float py, float ix, float iy);
    void ApplyAngularImpulse(float i);
    void ApplyTorque(float t);
    bool RayCast(float x1, float y1, float x2, float y2, float maxFraction, float* nx, float* ny,
                 float* fraction) const;
    // The body's fixtures and joint marks in the current draw colour;
    // lengths in metres × scale. Nothing without a body.
    void DrawDebug(float scale) const;
};

constexpr int32_t kPhysicsBodyStatic = box2d::kBodyStatic;
constexpr int32_t kPhysicsBodyKinematic = box2d::kBodyKinematic;
constexpr int32_t kPhysicsBodyDynamic = box2d::kBodyDynamic;

// What the phy_* rows read: the body's state plus the record's.
struct PhysicsBodyState : box2d::BodyState {
    float previousX = 0, previousY = 0;
};

// The record an instance holds (its physicsBody), or null.
inline CInstancePhysics* PhysicsBody_Of(void* body) { return static_cast<CInstancePhysics*>(body); }
PhysicsBodyState Physics_ReadState(const CInstancePhysics* record);

// A non-zero velocity makes a static body kinematic first; a body that is
// not static takes it; the body is woken.
void Physics_SetLinearVelocity(CInstancePhysics* record, float vx, float vy);
void Physics_SetLinearDamping(CInstancePhysics* record, float value);
void Physics_SetAngularDamping(CInstancePhysics* record, float value);
void Physics_SetBullet(CInstancePhysics* record, bool on);
void Physics_SetFixedRotation(CInstancePhysics* record, bool on);
void Physics_SetActive(CInstancePhysics* record, bool on);

// Deletes the joints on the record's body, destroys the body in its world
// (clearing every contact record naming its fixtures) and frees the fixture
// map. The caller frees the record.
void Physics_DestroyInstanceBody(CInstancePhysics* record);
// Physics_DestroyInstanceBody, then frees the record and clears the
// instance's pointer. Nothing when the instance has no body.
void Physics_FreeInstanceBody(CInstance* instance);

// One touching pair of fixtures gathered during a frame's steps.
struct PhysicsContactRecord {
    int32_t count = 0;
    box2d::BoundFixture* fixtureA = nullptr;
    box2d::BoundFixture* fixtureB = nullptr;
    box2d::ContactManifold manifolds[8];
};

class PhysicsContactStack {
public:
    void Push(box2d::BoundFixture* a, box2d::BoundFixture* b, const box2d::ContactManifold& manifold);
    PhysicsContactRecord* Pop();
    void ClearFixture(const box2d::BoundFixture* fixture);
    void Clear();
    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return int32_t(m_records.size()); }

private:
    std::vector<PhysicsContactRecord> m_records;  // grows by 10
    int32_t m_count = 0;
    std::unordered_map<uint64_t, int32_t> m_index;  // pair key -> record
};

struct PhysicsCollisionCategory {
    int32_t owner = -1;
    uint32_t category = 0;
    uint32_t mask = 0;
};

class CPhysicsWorld : public box2d::ContactSink {
public:
    CPhysicsWorld(float pixelToMetre, int32_t updateSpeed);
    CPhysicsWorld(const CPhysicsWorld& other);  // settings and gravity only
    CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;
    ~CPhysicsWorld() override;

    void SetGravity(float x, float y);
    int32_t AssignCollisionCategory(int32_t objectIndex);

    // Binds the fixture to the instance; the new fixture id or -1.
    int32_t CreateBody(CPhysicsFixture* fixture, CInstance* instance, float offsetX, float offsetY, bool fromObject);
    void DestroyBody(CInstancePhysics* record);
    bool TestOverlap(CInstance* self, CInstance* other, float x, float y, float angle) const;

    // The collision being run: point count, point i (pixels) and the normal
    // of its manifold (negated for the body of fixture B).
    int32_t GetContactPointCount(const CInstance* instance) const;
    bool GetContactPoint(const CInstance* instance, int32_t index, float* x, float* y) const;
    bool GetContactNormal(const CInstance* instance, int32_t index, float* x, float* y) const;

    void OnContact(box2d::BoundFixture* a, box2d::BoundFixture* b, const box2d::ContactManifold& m) override;

    // --- joints: script units in (pixels, degrees as the builtins give
    // them), the new joint id out, or -1 when refused ---
    int32_t CreateDistanceJoint(CInstancePhysics* a, CInstancePhysics* b, float x1, float y1, float x2, float y2,
                                bool collide);
    int32_t CreateRopeJoint(CInstancePhysics* a, CInstancePhysics* b, float x1, float y1, float x2, float y2,
                            float maxLength, bool collide);
    int32_t CreateRevoluteJoint(CInstancePhysics* a, CInstancePhysics* b, float x, float y, float lower, float upper,
                                bool limit, float maxTorque, float speed, bool motor, bool collide);
    int32_t CreatePrismaticJoint(CInstancePhysics* a, CInstancePhysics* b, float x, float y, float axisX, float axisY,
                                 float lower, float upper, bool limit, float maxForce, float speed, bool motor,
                                 bool collide);
    int32_t CreatePulleyJoint(CInstancePhysics* a, CInstancePhysics* b, float gx1, float gy1, float gx2, float gy2,
                              float lx1, float ly1, float lx2, float ly2, float ratio, bool collide);
    int32_t CreateWheelJoint(CInstancePhysics* a, CInstancePhysics* b, float x, float y, float axisX, float axisY,
                             bool motor, float maxTorque, float speed, float frequency, float dampingRatio,
                             bool collide);
    int32_t CreateGearJoint(CInstancePhysics* a, CInstancePhysics* b, CPhysicsJoint* j1, CPhysicsJoint* j2,
                            float ratio);
    int32_t CreateWeldJoint(CInstancePhysics* a, CInstancePhysics* b, float x, float y, float referenceDegrees,
                            float frequency, float dampingRatio, bool collide);
    int32_t CreateFrictionJoint(CInstancePhysics* a, CInstancePhysics* b, float x, float y, float maxForce,
                                float maxTorque, bool collide);

    // --- particles (pixels and degrees in, as the builtins pass them) ---
    int32_t CreateParticle(uint32_t flags, float x, float y, float vx, float vy, int32_t colour, float alpha,
                           int32_t category);
    void DeleteParticle(int32_t index);
    void DeleteParticlesInCircle(float x, float y, float radius);
    void DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight);
    // Points as x, y pairs; the first min(n, 32) are taken; fewer than 3
    // hull points delete nothing.
    void DeleteParticlesInPolygon(const float* points, int32_t n);
    void SetParticleFlags(int32_t index, uint32_t flags);
    void SetParticleFlagsByCategory(int32_t category, uint32_t flags);
    void BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float vx, float vy,
                            float angularVelocity, int32_t colour, float alpha, float strength, int32_t category);
    void SetParticleGroupCircle(float radius);
    void SetParticleGroupBox(float halfWidth, float halfHeight);
    void SetParticleGroupPolygon();
    void AddParticleGroupPoint(float x, float y);
    // The new group's id, or -1 when its shape makes no group.
    int32_t EndParticleGroup();
    void JoinParticleGroups(int32_t to, int32_t from);
    void DeleteParticleGroup(int32_t id);
    ParticleGroup* ParticleGroupAt(int32_t id) const;  // null outside the table or for an empty slot
    // Group queries: 0 for an id that names no group.
    int32_t GetParticleGroupCount(int32_t id) const;
    uint32_t GetParticleGroupFlags(int32_t id) const;
    float GetParticleGroupX(int32_t id) const;
    float GetParticleGroupY(int32_t id) const;
    float GetParticleGroupCentreX(int32_t id) const;
    float GetParticleGroupCentreY(int32_t id) const;
    float GetParticleGroupVelocityX(int32_t id) const;
    float GetParticleGroupVelocityY(int32_t id) const;
    float GetParticleGroupAngle(int32_t id) const;
    float GetParticleGroupAngularVelocity(int32_t id) const;
    float GetParticleGroupMass(int32_t id) const;
    float GetParticleGroupInertia(int32_t id) const;
    void SetParticleGroupFlags(int32_t id, uint32_t flags);
    // Data of particles first .. last - 1 written at the buffer's position,
    // which is then put back.
    void WriteParticleData(IBuffer* buffer, uint32_t dataFlags, int32_t first, int32_t last);
    void WriteAllParticleData(IBuffer* buffer, uint32_t dataFlags);
    void WriteParticleGroupData(IBuffer* buffer, uint32_t dataFlags, int32_t group);
    void WriteOneParticleData(IBuffer* buffer, uint32_t dataFlags, int32_t index);
    int32_t GetParticleCount() const { return particles.Count(); }
    int32_t GetParticleMaxCount() const { return particles.maxCount; }
    float GetParticleRadius() const { return particles.radius / pixelToMetre; }
    float GetParticleDensity() const { return particles.density; }
    float GetParticleDamping() const { return particles.damping; }
    float GetParticleGravityScale() const { return particles.gravityScale; }
    void SetParticleMaxCount(int32_t count) { particles.maxCount = count < 0 ? 0 : count; }
    void SetParticleRadius(float radius) { particles.SetRadius(radius * pixelToMetre); }
    void SetParticleDensity(float density);
    void SetParticleDamping(float damping);
    void SetParticleGravityScale(float scale);
    // The library's debug drawing with the script flags (1 shapes, 2 joints,
    // 4 centres of mass, 8 bounding boxes, 64 broad-phase pairs).
    void DrawDebug(uint32_t scriptFlags);
    // The particles as outlined circles in their colours (no script flag
    // selects this).
    void DrawDebugParticles();
    // The particles' step after each library step of dt seconds (in the
    // particle sub-steps gravity and the radius need), pushing the bodies
    // they touch.
    void StepParticles(float dt);

    PhysicsContactStack contacts;
    PhysicsContactRecord* currentContact = nullptr;
    box2d::World* world = nullptr;
    int32_t updateSpeed = 0;
    int32_t iterations = 10;
    float pixelToMetre = 0;
    bool paused = false;
    PhysicsCollisionCategory categories[32];
    std::vector<CInstancePhysics*> records;  // the bodies this world holds
    CRoom* room = nullptr;                   // the room that owns it, if any

    ParticleSystem particles;
    ParticleGroupDef groupDef;  // the group being built
    int32_t groupShapeKind = 0;  // 0 none, 1 circle, 2 box, 3 polygon
    ParticleShape groupShape;    // kept from one group to the next
    std::vector<float> groupPoints;  // a polygon's gathered vertices, metres
    std::vector<ParticleGroup*> groupTable;  // script group ids; null slots are free

private:
    void Init();
    const PhysicsContactRecord* Member(const CInstance* instance) const;
    void RefreshFilters();
};

// What the world asks of the object types, the room and the events above
// it; installed at start-up (Runner_InstallCoreHooks). Not installed: no
// object type has a name, a parent or collision partners, no room is
// running and no event runs.
struct PhysicsWorldHooks {
    // The object type's name ("<undefined>" for none), and the name of an
    // instance's object type ("" for none).
    const char* (*objectName)(int32_t objectIndex);
    const char* (*instanceObjectName)(const CInstance* instance);
    // The object type's parent when it has one that exists, else -1.
    int32_t (*objectParent)(int32_t objectIndex);
    // The object types in a collision pair with the object type.
    void (*collisionPartners)(int32_t objectIndex, std::vector<int32_t>* out);
    // The running room's first active instance (the rest follow roomNext)
    // and its world; null without a room.
    CInstance* (*firstActiveInstance)();
    CPhysicsWorld* (*runWorld)();
    // The world of a room.
    CPhysicsWorld* (*roomWorld)(CRoom* room);
    // The instance's end-of-path event; self's collision event with other.
    void (*endOfPathEvent)(CInstance* instance);
    void (*collisionEvent)(CInstance* self, CInstance* other);
};
void Physics_SetWorldHooks(const PhysicsWorldHooks* hooks);

// Where physics debug drawing goes when set (tests); else the runner's
// drawing primitives.
extern box2d::DebugCanvas* g_PhysicsDebugCanvas;
// The renderer's drawing primitives that debug drawing uses, in the draw
// colour; installed at start-up (Runner_InstallCoreHooks). Not installed:
// debug drawing draws nothing.
struct PhysicsDrawHooks {
    uint32_t (*getColour)();
    void (*setColour)(uint32_t colour);
    void (*line)(float x1, float y1, float x2, float y2);
    void (*triangle)(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
    void (*ellipse)(float x1, float y1, float x2, float y2, bool outline);
    void (*rectangle)(float x1, float y1, float x2, float y2, bool outline);
};
void Physics_SetDrawHooks(const PhysicsDrawHooks* hooks);
uint32_t Physics_DebugFlagsToLibrary(uint32_t scriptFlags);


// Steps the world for one frame (see the .cpp); framesPerSecond <= 0 does
// nothing. Sub-steps are capped at kPhysicsMaxSubSteps a frame.
constexpr int32_t kPhysicsMaxSubSteps = 1000;
void PhysicsWorldUpdate(CPhysicsWorld* world, int32_t framesPerSecond, bool stepPaths);
// Installs the frame's physics step.
void Physics_Install();
