// The physics world as instances see it: fixtures describing a shape and its
// settings, and the bodies a world makes from them.
//
// The physics simulation is not built yet: CPhysicsWorld is a recording
// stand-in that keeps each body it is asked to make (instance, fixture
// copy, offset) and destroys them on request, so that the code that makes
// bodies can run and be checked.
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

struct PhysicsBodyRecord {
    CInstance* instance;
    CPhysicsFixture fixture;
    float offsetX, offsetY;
    int32_t id;
};

class CPhysicsWorld {
public:
    explicit CPhysicsWorld(float pixelToMetre) : pixelToMetre(pixelToMetre) {}

    // A body for the instance from the fixture (copied); the body's handle.
    void* CreateBody(CInstance* instance, const CPhysicsFixture* fixture, float offsetX, float offsetY);
    void DestroyBody(void* body);

    float pixelToMetre;
    std::vector<PhysicsBodyRecord*> bodies;

    ~CPhysicsWorld();

private:
    int32_t m_nextId = 0;
};
