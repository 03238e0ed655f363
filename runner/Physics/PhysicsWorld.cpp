#include "runner/Physics/PhysicsWorld.h"

#include <algorithm>

#include "runner/Object/Instance.h"

namespace physics_world {

constexpr float kDegreesToRadians = 3.1415927f / 180.0f;

void Wake(PhysicsBodyRecord* body) { body->state.awake = true; }

}  // namespace physics_world

void CPhysicsFixture::SetCircleShape(float r) {
    shape = kPhysicsShapeCircle;
    radius = r;
    points.clear();
}

void CPhysicsFixture::SetPolygonShape() {
    shape = kPhysicsShapePolygon;
    points.clear();
}

void CPhysicsFixture::AddPoint(float x, float y) {
    points.push_back(x);
    points.push_back(y);
}

CPhysicsFixture* CPhysicsFixture_Create() { return new CPhysicsFixture(); }
void CPhysicsFixture_Delete(CPhysicsFixture* fixture) { delete fixture; }

void* CPhysicsWorld::CreateBody(CInstance* instance, const CPhysicsFixture* fixture, float offsetX, float offsetY) {
    auto* b = new PhysicsBodyRecord{instance, *fixture, offsetX, offsetY, m_nextId++, PhysicsBodyState{}};
    PhysicsBodyState& s = b->state;
    if (fixture->kinematic) {
        s.type = kPhysicsBodyKinematic;
    } else if (fixture->density == 0.0f) {
        s.type = kPhysicsBodyStatic;
    }
    if (instance != nullptr) {
        s.x = s.previousX = instance->x * pixelToMetre;
        s.y = s.previousY = instance->y * pixelToMetre;
    }
    s.linearDamping = fixture->linearDamping;
    s.angularDamping = fixture->angularDamping;
    s.awake = fixture->awake;
    bodies.push_back(b);
    return b;
}

void CPhysicsWorld::DestroyBody(void* body) {
    auto it = std::find(bodies.begin(), bodies.end(), static_cast<PhysicsBodyRecord*>(body));
    if (it == bodies.end()) return;
    delete *it;
    bodies.erase(it);
}

CPhysicsWorld::~CPhysicsWorld() {
    for (PhysicsBodyRecord* b : bodies) delete b;
}

int32_t CPhysicsWorld::GetContactPointCount(const CInstance*) const { return 0; }
bool CPhysicsWorld::GetContactPoint(const CInstance*, int32_t, float*, float*) const { return false; }
bool CPhysicsWorld::GetContactNormal(const CInstance*, int32_t, float*, float*) const { return false; }

void Physics_SetLinearVelocity(PhysicsBodyRecord* body, float vx, float vy) {
    PhysicsBodyState& s = body->state;
    if ((vx != 0.0f || vy != 0.0f) && s.type == kPhysicsBodyStatic) s.type = kPhysicsBodyKinematic;
    if (s.type != kPhysicsBodyStatic) {
        s.velocityX = vx;
        s.velocityY = vy;
    }
    physics_world::Wake(body);
}

void Physics_SetPosition(PhysicsBodyRecord* body, float x, float y) {
    body->state.x = x;
    body->state.y = y;
    physics_world::Wake(body);
}

void Physics_SetRotation(PhysicsBodyRecord* body, float degrees) {
    body->state.angle = degrees * physics_world::kDegreesToRadians;
    physics_world::Wake(body);
}

void Physics_SetAngularVelocity(PhysicsBodyRecord* body, float degrees) {
    if (body->state.type != kPhysicsBodyStatic) body->state.angularVelocity = degrees * physics_world::kDegreesToRadians;
    physics_world::Wake(body);
}
