// Physics debug drawing with the runner's primitives: the whole world as the
// library sees it, or one instance's body and joints.
#include "runner/Physics/PhysicsWorld.h"

// When set, this canvas takes the place of the hook-backed one. Canvas() reads it afresh on each
// draw, so it can be switched between draws, but the object must stay alive while the pointer is
// installed.
box2d::DebugCanvas* g_PhysicsDebugCanvas = nullptr;

namespace physics_debug_draw {

// Only the pointer is kept, so the caller's hook struct must outlive its installation; installing
// null turns drawing off.
const PhysicsDrawHooks* s_draw = nullptr;

// The renderer's primitives through the installed hooks; nothing is drawn
// without them.
class RunnerCanvas : public box2d::DebugCanvas {
public:
    uint32_t GetColour() override { return s_draw != nullptr ? s_draw->getColour() : 0; }
    void SetColour(uint32_t colour) override {
        if (s_draw != nullptr) s_draw->setColour(colour);
    }
    void Line(float x1, float y1, float x2, float y2) override {
        if (s_draw != nullptr) s_draw->line(x1, y1, x2, y2);
    }
    void Triangle(float x1, float y1, float x2, float y2, float x3, float y3) override {
        if (s_draw != nullptr) s_draw->triangle(x1, y1, x2, y2, x3, y3, false);
    }
    void Ellipse(float x1, float y1, float x2, float y2, bool outline) override {
        if (s_draw != nullptr) s_draw->ellipse(x1, y1, x2, y2, outline);
    }
    void Rectangle(float x1, float y1, float x2, float y2) override {
        if (s_draw != nullptr) s_draw->rectangle(x1, y1, x2, y2, false);
    }
};

box2d::DebugCanvas* Canvas() {
    static RunnerCanvas runner;
    return g_PhysicsDebugCanvas != nullptr ? g_PhysicsDebugCanvas : &runner;
}

}  // namespace physics_debug_draw

void Physics_SetDrawHooks(const PhysicsDrawHooks* hooks) { physics_debug_draw::s_draw = hooks; }

// Bits outside 1, 2, 4, 8 and 64 are dropped. For example 83 (64 + 16 + 2 + 1) gives pairs, joints
// and shapes, and its 16 has no effect.
uint32_t Physics_DebugFlagsToLibrary(uint32_t script) {
    uint32_t f = 0;
    if ((script & 1) != 0) f |= box2d::kDrawShapes;
    if ((script & 2) != 0) f |= box2d::kDrawJoints;
    if ((script & 4) != 0) f |= box2d::kDrawCentres;
    if ((script & 8) != 0) f |= box2d::kDrawAABBs;
    if ((script & 64) != 0) f |= box2d::kDrawPairs;
    return f;
}

void CPhysicsWorld::DrawDebug(uint32_t scriptFlags) {
    box2d::DrawDebugData(world, Physics_DebugFlagsToLibrary(scriptFlags), pixelToMetre, physics_debug_draw::Canvas());
}

void CPhysicsWorld::DrawDebugParticles() {
    // The library reads straight from the particle arrays. Positions and radius are in metres, and
    // the count must match the arrays, which hold one x, one y and four colour bytes per particle.
    box2d::DrawDebugParticles(world, particles.x.data(), particles.y.data(), particles.radius,
                              particles.colour.data(), particles.Count(), pixelToMetre, physics_debug_draw::Canvas());
}

void CInstancePhysics::DrawDebug(float scale) const {
    if (body != nullptr) box2d::DrawBodyDebug(body, scale, physics_debug_draw::Canvas());
}
