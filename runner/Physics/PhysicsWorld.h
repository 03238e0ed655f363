// The physics world as instances see it: fixtures describing a shape and its
// settings, and the bodies a world makes from them.
//
// The physics simulation is not built yet: CPhysicsWorld is a recording
// stand-in that keeps each body it is asked to make (instance, fixture
// copy, offset) and destroys them on request, so that the code that makes
// bodies can run and be checked. Each body keeps the state scripts read and
// write through the phy_* variables (position, angle, velocities, damping,
// flags); nothing moves it, and the stand-in world never reports a
// collision, so it has no contact points.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;

constexpr int32_t kPhysicsShapeNone = -1;
constexpr int32_t kPhysicsShapeCircle = 0;
constexpr int32_t kPhysicsShapePolygon = 2;

class CPhysicsFixture {
public:
    void SetCircleShape(float radius);
    void SetPolygonShape();
    void AddPoint(float x, float y);

    int32_t shape = kPhysicsShapeNone;
    float radius = 0;
    std::vector<float> points;  // x, y pairs in metres
    float linearDamping = 0;
    float angularDamping = 0;
    bool sensor = false;
    int32_t collisionGroup = 0;
    float density = 0;
    float restitution = 0;
    float friction = 0;
    bool awake = true;
    bool kinematic = false;
};

CPhysicsFixture* CPhysicsFixture_Create();
void CPhysicsFixture_Delete(CPhysicsFixture* fixture);

constexpr int32_t kPhysicsBodyStatic = 0;
constexpr int32_t kPhysicsBodyKinematic = 1;
constexpr int32_t kPhysicsBodyDynamic = 2;

// A body's state in the world's units: metres, radians, metres a second.
struct PhysicsBodyState {
    int32_t type = kPhysicsBodyDynamic;
    float x = 0, y = 0, angle = 0;
    float previousX = 0, previousY = 0;  // the position at the previous step
    float velocityX = 0, velocityY = 0, angularVelocity = 0;
    float linearDamping = 0, angularDamping = 0;
    float mass = 0, inertia = 0;           // inertia about the body's origin
    float localCentreX = 0, localCentreY = 0;
    bool awake = true, bullet = false, fixedRotation = false, active = true;
};

struct PhysicsBodyRecord {
    CInstance* instance;
    CPhysicsFixture fixture;
    float offsetX, offsetY;
    int32_t id;
    PhysicsBodyState state;
};

// The body record an instance holds (its physicsBody), or null.
inline PhysicsBodyRecord* PhysicsBody_Of(void* body) { return static_cast<PhysicsBodyRecord*>(body); }

// What the phy_* variables change on a body (units of the world). Each one
// wakes the body.
// A non-zero velocity makes a static body kinematic first; a non-static body
// takes the velocity.
void Physics_SetLinearVelocity(PhysicsBodyRecord* body, float vx, float vy);
void Physics_SetPosition(PhysicsBodyRecord* body, float x, float y);
void Physics_SetRotation(PhysicsBodyRecord* body, float degrees);
// A non-static body takes the angular velocity (given in degrees a second).
void Physics_SetAngularVelocity(PhysicsBodyRecord* body, float degrees);

class CPhysicsWorld {
public:
    explicit CPhysicsWorld(float pixelToMetre) : pixelToMetre(pixelToMetre) {}

    // A body for the instance from the fixture (copied); the body's handle.
    void* CreateBody(CInstance* instance, const CPhysicsFixture* fixture, float offsetX, float offsetY);
    void DestroyBody(void* body);

    // The collision being reported to the instance's collision event: the
    // point count when the instance owns one of its bodies, point i and the
    // normal of its manifold (negated for the second body). The stand-in
    // world reports no collision: 0 and false.
    int32_t GetContactPointCount(const CInstance* instance) const;
    bool GetContactPoint(const CInstance* instance, int32_t i, float* x, float* y) const;
    bool GetContactNormal(const CInstance* instance, int32_t i, float* x, float* y) const;

    float pixelToMetre;
    std::vector<PhysicsBodyRecord*> bodies;

    ~CPhysicsWorld();

private:
    int32_t m_nextId = 0;
};
