#include "runner/Physics/PhysicsWorld.h"

#include <algorithm>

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
    auto* b = new PhysicsBodyRecord{instance, *fixture, offsetX, offsetY, m_nextId++};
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
