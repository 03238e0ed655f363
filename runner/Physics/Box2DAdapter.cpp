/*
 * Wraps Box2D in plain functions that check their arguments first: a value or state the library
 * would assert on goes to Refuse, and the call returns without acting. CreateWorld makes a World
 * holding the library world with its filter, listener and debug drawer, and bodies, joints and
 * fixtures are then made in it and handled by pointer. AddFixture ties library fixtures to a
 * BoundFixture, which the filter reads and the listener hands to the ContactSink during Step.
 * While a step runs the world is locked, and structural changes are refused. The particle
 * functions query the same world for shapes to hit.
 */
#include "runner/Physics/Box2DAdapter.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "runner/Code/Console.h"
#include "runner/Physics/PhysicsWorld.h"

namespace box2d {

// While this is set, Step appends the dt of each step it accepts, in order; refused steps leave no
// entry. Null turns the recording off.
std::vector<float>* g_StepLog = nullptr;

namespace {

void DefaultRefusal(const char* builtin, const char* condition) {
    if (g_DebugConsole != nullptr) g_DebugConsole->Output("%s: %s\n", builtin, condition);
}

// SetRefusalHook swaps null for DefaultRefusal, so this pointer is never null and Refuse can call
// it without a test.
RefusalHook s_refusal = DefaultRefusal;

// Finite, and small enough that the library's products stay finite: its
// assertions check for that deep inside (broad-phase boxes, mass data).
constexpr float kLargest = 1e7f;
// NaN and infinity fail the first test. The bound matters for ordinary numbers too: 1e20 is
// finite, but its square overflows a float, while two accepted values multiply to at most 1e14.
// The refusals that say "must be finite" therefore also cover values beyond 1e7.
bool Finite(float v) { return std::isfinite(v) && std::fabs(v) <= kLargest; }
bool Finite(float a, float b) { return Finite(a) && Finite(b); }

// Undoes the cast AddFixture makes when it stores the BoundFixture in the fixture's user data. The
// const_cast is there because the library's GetUserData is not const; nothing is modified through
// it.
BoundFixture* Bound(const b2Fixture* f) {
    return reinterpret_cast<BoundFixture*>(const_cast<b2Fixture*>(f)->GetUserData().pointer);
}

}  // namespace

namespace adapter_detail {

// Decides which fixture pairs may touch, from the bits in their BoundFixtures instead of the
// library's own filter data. A change to those bits reaches contacts that already exist after
// Refilter has been called.
class Filter : public b2ContactFilter {
public:
    bool ShouldCollide(b2Fixture* fa, b2Fixture* fb) override {
        const BoundFixture* a = Bound(fa);
        const BoundFixture* b = Bound(fb);
        if (a == nullptr || b == nullptr) return false;
        // A shared non-zero group settles the matter before the masks are looked at: two fixtures
        // in group 3 collide whatever their masks say, two in group -3 do not. Groups 3 and 4, or
        // a group of 0, fall through to the masks.
        if (a->group != 0 && a->group == b->group) return a->group > 0;
        // Both sides must agree. If a's mask has b's category but b's mask lacks a's category, the
        // pair passes through each other.
        return (a->mask & b->category) != 0 && (b->mask & a->category) != 0;
    }
};

// Copies a contact into the adapter's own struct so that sinks need no library types. The points
// are in world space, and i < 2 keeps the copy within the two points a Box2D manifold can hold.
ContactManifold Manifold(b2Contact* contact) {
    ContactManifold m;
    b2WorldManifold wm;
    contact->GetWorldManifold(&wm);
    m.pointCount = contact->GetManifold()->pointCount;
    for (int32_t i = 0; i < m.pointCount && i < 2; ++i) {
        m.x[i] = wm.points[i].x;
        m.y[i] = wm.points[i].y;
    }
    m.nx = wm.normal.x;
    m.ny = wm.normal.y;
    return m;
}

// Feeds the sink from two callbacks, because the library does not solve sensor contacts and so
// makes no PostSolve call for them. Sensor pairs are reported once, when they begin to touch;
// solid pairs are reported after they are solved, which repeats for as long as the contact is
// being solved. Both run inside Step with the world locked, so a sink that wants to destroy or
// create something must wait until Step returns.
class Listener : public b2ContactListener {
public:
    explicit Listener(ContactSink* s) : sink(s) {}
    void BeginContact(b2Contact* contact) override {
        if (sink == nullptr) return;
        b2Fixture* a = contact->GetFixtureA();
        b2Fixture* b = contact->GetFixtureB();
        // Solid pairs are left to PostSolve; reporting them here as well would give the sink the
        // same contact twice in its first step.
        if (a->IsSensor() || b->IsSensor()) sink->OnContact(Bound(a), Bound(b), Manifold(contact));
    }
    void PostSolve(b2Contact* contact, const b2ContactImpulse*) override {
        if (sink != nullptr) sink->OnContact(Bound(contact->GetFixtureA()), Bound(contact->GetFixtureB()), Manifold(contact));
    }
    ContactSink* sink;
};

}  // namespace adapter_detail

namespace {

// The z part of the cross product: positive when b lies counter-clockwise of a with y pointing up.
// ConvexHull and Area both depend on this sign.
float Cross(const b2Vec2& a, const b2Vec2& b) { return a.x * b.y - a.y * b.x; }

// Signed area by a fan of triangles from v[0], positive for the vertex order ConvexHull produces.
// For the square (0,0), (1,0), (1,1), (0,1) the two triangles give 0.5 + 0.5 = 1; the reverse
// order gives -1, and fewer than 3 points give 0.
float Area(const b2Vec2* v, int32_t n) {
    float area = 0;
    for (int32_t i = 1; i + 1 < n; ++i) area += 0.5f * Cross(v[i] - v[0], v[i + 1] - v[0]);
    return area;
}

}  // namespace

}  // namespace box2d

// The world's debug drawer: the library's drawing calls in metres and float
// colours, drawn on the canvas in pixels and engine colours; the canvas's
// draw colour is put back after every operation.
class CPhysicsDebugRender : public b2Draw {
public:
    void DrawPolygon(const b2Vec2* v, int32 n, const b2Color& c) override {
        if (canvas == nullptr || n <= 0) return;
        const uint32_t saved = Begin(c);
        for (int32 i = 0; i < n; ++i) {
            const b2Vec2& a = v[i];
            // The modulo joins the last vertex back to the first, so the outline is closed.
            const b2Vec2& b = v[(i + 1) % n];
            canvas->Line(a.x * inv, a.y * inv, b.x * inv, b.y * inv);
        }
        canvas->SetColour(saved);
    }
    void DrawSolidPolygon(const b2Vec2* v, int32 n, const b2Color& c) override {
        if (canvas == nullptr) return;
        const uint32_t saved = Begin(c);
        // A convex polygon is filled as a fan from vertex 0: 5 vertices give the triangles 0-1-2,
        // 0-2-3 and 0-3-4. With fewer than 3 vertices the loop does not run.
        for (int32 i = 1; i + 1 < n; ++i)
            canvas->Triangle(v[0].x * inv, v[0].y * inv, v[i].x * inv, v[i].y * inv, v[i + 1].x * inv, v[i + 1].y * inv);
        canvas->SetColour(saved);
    }
    void DrawCircle(const b2Vec2& p, float r, const b2Color& c) override { Circle(p, r, c, true); }
    void DrawSolidCircle(const b2Vec2& p, float r, const b2Vec2&, const b2Color& c) override { Circle(p, r, c, false); }
    void DrawSegment(const b2Vec2& a, const b2Vec2& b, const b2Color& c) override {
        if (canvas == nullptr) return;
        const uint32_t saved = Begin(c);
        canvas->Line(a.x * inv, a.y * inv, b.x * inv, b.y * inv);
        canvas->SetColour(saved);
    }
    void DrawTransform(const b2Transform& xf) override {
        if (canvas == nullptr) return;
        const uint32_t saved = canvas->GetColour();
        const b2Vec2 p = xf.p;
        // The two axes are drawn 0.4 metres long from the body's origin. With red in the low byte
        // of the colour word, the x axis comes out red and the y axis blue.
        const b2Vec2 ax = p + 0.4f * xf.q.GetXAxis(), ay = p + 0.4f * xf.q.GetYAxis();
        canvas->SetColour(0x0000FF);
        canvas->Line(p.x * inv, p.y * inv, ax.x * inv, ax.y * inv);
        canvas->SetColour(0xFF0000);
        canvas->Line(p.x * inv, p.y * inv, ay.x * inv, ay.y * inv);
        canvas->SetColour(saved);
    }
    // Box2D 2.4 asks for points: a filled square of 2 pixels.
    void DrawPoint(const b2Vec2& p, float, const b2Color& c) override {
        if (canvas == nullptr) return;
        const uint32_t saved = Begin(c);
        canvas->Rectangle(p.x * inv - 1.0f, p.y * inv - 1.0f, p.x * inv + 1.0f, p.y * inv + 1.0f);
        canvas->SetColour(saved);
    }
    // Not a library callback: DrawDebugParticles calls it directly. The positions and r are in
    // metres like everything else given to this class, and rgba holds 4 bytes per particle, of
    // which the fourth is not used.
    void DrawParticles(const float* x, const float* y, float r, const uint8_t* rgba, int32_t n) {
        if (canvas == nullptr) return;
        const uint32_t saved = canvas->GetColour();
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t* c = rgba + 4 * i;
            canvas->SetColour(uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16);
            canvas->Ellipse((x[i] - r) * inv, (y[i] - r) * inv, (x[i] + r) * inv, (y[i] + r) * inv, true);
        }
        canvas->SetColour(saved);
    }

    // Set by DrawDebugData and DrawDebugParticles for the length of one call and null in between;
    // the drawing methods return early on null, so a stray library call draws nothing.
    box2d::DebugCanvas* canvas = nullptr;
    // Pixels per metre, the reciprocal of the callers' factor: with a factor of 0.1 it is 10, and
    // a point at 2.5 metres lands on pixel 25.
    float inv = 1;

private:
    static uint8_t Byte(float v) {
        const float b = std::trunc(v * 256.0f);
        // Clamped before the cast, since converting an out-of-range float to uint8_t is undefined.
        // 0.5 gives 128, 1.0 gives 256 and is cut to 255, negative values give 0, and b == b is
        // false for NaN, which also gives 0.
        return b <= 0.0f || !(b == b) ? 0 : b >= 255.0f ? 255 : uint8_t(b);
    }
    // Sets the draw colour and returns the one it replaced, which the caller must hand back to
    // SetColour when it has finished. It uses canvas without a test, so the null check comes
    // before this call.
    uint32_t Begin(const b2Color& c) {
        const uint32_t saved = canvas->GetColour();
        // The engine colour word: red in the low byte.
        canvas->SetColour(uint32_t(Byte(c.r)) | uint32_t(Byte(c.g)) << 8 | uint32_t(Byte(c.b)) << 16);
        return saved;
    }
    void Circle(const b2Vec2& p, float r, const b2Color& c, bool outline) {
        if (canvas == nullptr) return;
        const uint32_t saved = Begin(c);
        canvas->Ellipse((p.x - r) * inv, (p.y - r) * inv, (p.x + r) * inv, (p.y + r) * inv, outline);
        canvas->SetColour(saved);
    }
};

namespace box2d {

// The library keeps plain pointers to the filter, listener and drawer, so they have to live as
// long as the b2World and stay at the same address. A World is therefore made on the heap and
// passed around by pointer, not copied. The pointers are handed over in the constructor's body,
// when all four members exist.
struct World {
    explicit World(const b2Vec2& g, ContactSink* sink) : world(g), listener(sink) {
        world.SetContactFilter(&filter);
        world.SetContactListener(&listener);
        world.SetDebugDraw(&debug);
    }
    b2World world;
    adapter_detail::Filter filter;
    adapter_detail::Listener listener;
    CPhysicsDebugRender debug;
};

// Null restores the default, which prints to the debug console when there is one. The hook is
// shared by every world.
void SetRefusalHook(RefusalHook hook) { s_refusal = hook != nullptr ? hook : DefaultRefusal; }
// Returns nothing, which lets callers write "return Refuse(...), false" and report and leave in
// one statement. A null builtin is reported under the name "physics".
void Refuse(const char* builtin, const char* condition) { s_refusal(builtin != nullptr ? builtin : "physics", condition); }

// --- world ---------------------------------------------------------------------------

World* CreateWorld(float gx, float gy, ContactSink* sink) {
    // The comma makes both assignments part of the if: when either component is unusable the whole
    // vector becomes (0, 10), so (NaN, 5) does not keep its 5.
    if (!Finite(gx, gy)) gx = 0, gy = 10;
    return new World(b2Vec2(gx, gy), sink);
}

void DestroyWorld(World* world) {
    if (world == nullptr) return;
    // The sink may already be on its way out when the world is destroyed; clearing it first means
    // the listener has nothing to call while the library tears down.
    world->listener.sink = nullptr;
    delete world;
}

void SetContactSink(World* world, ContactSink* sink) { world->listener.sink = sink; }

bool Locked(const World* world) { return world->world.IsLocked(); }

// The library does not wake sleeping bodies when gravity changes, so a body at rest would ignore
// the new direction until something touched it. The loop wakes sleeping dynamic bodies, and is
// skipped for zero gravity, which gives a resting body no push.
bool SetGravity(World* world, float x, float y, const char* who) {
    if (!Finite(x, y)) return Refuse(who, "gravity must be finite"), false;
    if (world->world.IsLocked()) return Refuse(who, "the world is locked"), false;
    world->world.SetGravity(b2Vec2(x, y));
    if (x != 0.0f || y != 0.0f) {
        for (b2Body* b = world->world.GetBodyList(); b != nullptr; b = b->GetNext()) {
            if (b->GetType() == b2_dynamicBody && !b->IsAwake()) b->SetAwake(true);
        }
    }
    return true;
}

void GetGravity(const World* world, float* x, float* y) {
    const b2Vec2 g = world->world.GetGravity();
    *x = g.x;
    *y = g.y;
}

// Advances the simulation by dt seconds and runs the contact callbacks on the way. A dt of 0 is
// accepted. The locked test catches a sink that calls Step from inside a step.
bool Step(World* world, float dt, int32_t iterations, const char* who) {
    if (!Finite(dt) || dt < 0.0f) return Refuse(who, "the time step must be finite and >= 0"), false;
    if (world->world.IsLocked()) return Refuse(who, "the world is locked"), false;
    if (iterations < 0) iterations = 0;
    if (g_StepLog != nullptr) g_StepLog->push_back(dt);
    // One count serves as both the velocity and the position iterations of the library's solver;
    // negative counts have been raised to 0 above.
    world->world.Step(dt, iterations, iterations);
    return true;
}

void ClearForces(World* world) { world->world.ClearForces(); }
b2Body* FirstBody(World* world) { return world->world.GetBodyList(); }
b2Body* NextBody(b2Body* body) { return body->GetNext(); }
void* BodyUser(const b2Body* body) {
    return reinterpret_cast<void*>(const_cast<b2Body*>(body)->GetUserData().pointer);
}
b2Joint* FirstJoint(World* world) { return world->world.GetJointList(); }
b2Joint* NextJoint(b2Joint* joint) { return joint->GetNext(); }

// --- bodies ----------------------------------------------------------------------------

namespace {
// A value that is neither dynamic nor kinematic becomes static, so an unknown type gives a body
// that does not move.
b2BodyType Type(int32_t t) { return t == kBodyDynamic ? b2_dynamicBody : t == kBodyKinematic ? b2_kinematicBody : b2_staticBody; }
// For calls that have a body but no World at hand; the body leads back to its library world. Used
// before the operations the library forbids in the middle of a step.
bool Unlocked(const b2Body* body, const char* who) {
    if (body->GetWorld()->IsLocked()) return Refuse(who, "the world is locked"), false;
    return true;
}
// Whether the library's mass computation for a dynamic body keeps a
// positive rotational inertia about the centre (it asserts so): the body's
// fixtures (override's pieces at overrideDensity) plus the extra shapes at
// extraDensity, the same sums in the same order, with a margin for rounding.
bool MassOk(const b2Body* body, const BoundFixture* override, float overrideDensity,
            const std::vector<const b2Shape*>& extra, float extraDensity, bool fixedRotation) {
    float mass = 0, inertia = 0;
    b2Vec2 centre(0, 0);
    auto add = [&](const b2Shape* shape, float density) {
        // The library also leaves density 0 out of its mass sums. Skipping it here lets
        // RemoveFixture ask about a fixture's absence by passing an override density of 0.
        if (density == 0.0f) return;
        b2MassData m;
        shape->ComputeMass(&m, density);
        mass += m.mass;
        // The centre is summed weighted by mass and divided by the total further down. The
        // inertias can be added directly because ComputeMass gives each about the body's origin,
        // not about the shape's own centre.
        centre += m.mass * m.center;
        inertia += m.I;
    };
    for (const b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
        const bool overridden =
            override != nullptr && std::find(override->pieces.begin(), override->pieces.end(), f) != override->pieces.end();
        add(f->GetShape(), overridden ? overrideDensity : f->GetDensity());
    }
    for (const b2Shape* shape : extra) add(shape, extraDensity);
    if (!std::isfinite(mass) || !std::isfinite(inertia) || !std::isfinite(centre.x) || !std::isfinite(centre.y))
        return false;
    if (mass > 0.0f) centre *= 1.0f / mass;
    if (inertia > 0.0f && !fixedRotation) {
        // Parallel-axis rule: the inertia about the origin less mass times squared distance gives
        // the inertia about the centre. With mass 1, centre (10, 0) and inertia 100.5 this leaves
        // 0.5, above the margin of 0.01005, and passes. The same shape at (100, 0) has 10000.5 and
        // also leaves 0.5, but the margin is now about 1.0, so it is turned down: the remainder is
        // too small beside the numbers it came from.
        const float central = inertia - mass * b2Dot(centre, centre);
        return central > 1e-4f * inertia;
    }
    // Reached with no inertia at all, as for a body without dense shapes, or with rotation fixed.
    // The library does not need a positive inertia in either case.
    return true;
}

// Asks about the body as it stands, with nothing replaced or added; for changes of type or
// rotation lock.
bool MassOk(const b2Body* body, bool fixedRotation) { return MassOk(body, nullptr, 0, {}, 0, fixedRotation); }

}  // namespace

// Makes a body without fixtures, so it has no mass computation to check yet; AddFixture does that
// as shapes arrive. The user pointer is stored as given and returned by BodyUser, and is not owned
// here.
b2Body* CreateBody(World* world, const BodyParams& params, const char* who) {
    if (!Finite(params.x, params.y) || !Finite(params.angle)) return Refuse(who, "the body position must be finite"), nullptr;
    if (!Finite(params.linearDamping, params.angularDamping) || params.linearDamping < 0.0f || params.angularDamping < 0.0f)
        return Refuse(who, "damping must be finite and >= 0"), nullptr;
    if (world->world.IsLocked()) return Refuse(who, "the world is locked"), nullptr;
    b2BodyDef def;
    def.type = Type(params.type);
    def.position.Set(params.x, params.y);
    def.angle = params.angle;
    def.linearDamping = params.linearDamping;
    def.angularDamping = params.angularDamping;
    def.allowSleep = true;
    def.awake = params.awake;
    def.userData.pointer = reinterpret_cast<uintptr_t>(params.user);
    return world->world.CreateBody(&def);
}

// The library destroys the body's fixtures and attached joints along with it. After this, pieces
// held in a BoundFixture and joint pointers for this body are dangling and must not be passed back
// in, so anything needed from BodyJoints has to be collected first.
bool DestroyBody(World* world, b2Body* body) {
    if (world->world.IsLocked()) return Refuse("physics", "the world is locked"), false;
    world->world.DestroyBody(body);
    return true;
}

BodyState ReadBody(const b2Body* b) {
    BodyState s;
    s.type = b->GetType() == b2_dynamicBody ? kBodyDynamic : b->GetType() == b2_kinematicBody ? kBodyKinematic : kBodyStatic;
    s.x = b->GetPosition().x;
    s.y = b->GetPosition().y;
    s.angle = b->GetAngle();
    s.velocityX = b->GetLinearVelocity().x;
    s.velocityY = b->GetLinearVelocity().y;
    s.angularVelocity = b->GetAngularVelocity();
    s.linearDamping = b->GetLinearDamping();
    s.angularDamping = b->GetAngularDamping();
    s.mass = b->GetMass();
    s.localCentreX = b->GetLocalCenter().x;
    s.localCentreY = b->GetLocalCenter().y;
    // The library reports inertia about the body's origin; this moves it to the centre of mass.
    // With mass 2, local centre (3, 0) and a reported 20, the result is 20 - 2 x 9 = 2.
    s.inertia = b->GetInertia() - s.mass * (s.localCentreX * s.localCentreX + s.localCentreY * s.localCentreY);
    s.worldCentreX = b->GetWorldCenter().x;
    s.worldCentreY = b->GetWorldCenter().y;
    s.awake = b->IsAwake();
    s.bullet = b->IsBullet();
    s.fixedRotation = b->IsFixedRotation();
    s.active = b->IsEnabled();
    return s;
}

bool HasFixtures(const b2Body* body) { return body->GetFixtureList() != nullptr; }

// Places the body's origin, not its centre of mass, and does so at once without sweeping, so the
// body can land inside another. Refused during a step because the library has to update its
// broad-phase boxes.
bool SetTransform(b2Body* body, float x, float y, float angle, const char* who) {
    if (!Finite(x, y) || !Finite(angle)) return Refuse(who, "the position and angle must be finite"), false;
    if (!Unlocked(body, who)) return false;
    body->SetTransform(b2Vec2(x, y), angle);
    return true;
}

bool SetLinearVelocity(b2Body* body, float vx, float vy, const char* who) {
    if (!Finite(vx, vy)) return Refuse(who, "the velocity must be finite"), false;
    body->SetLinearVelocity(b2Vec2(vx, vy));
    return true;
}

bool SetAngularVelocity(b2Body* body, float w, const char* who) {
    if (!Finite(w)) return Refuse(who, "the angular velocity must be finite"), false;
    body->SetAngularVelocity(w);
    return true;
}

bool SetType(b2Body* body, int32_t type, const char* who) {
    if (!Unlocked(body, who)) return false;
    // Turning a body dynamic makes the library compute its mass from the fixtures, which is where
    // it asserts on the inertia. Static and kinematic bodies carry no mass, so those changes need
    // no check.
    if (type == kBodyDynamic && !MassOk(body, body->IsFixedRotation()))
        return Refuse(who, "the body's shapes give it no rotational inertia"), false;
    body->SetType(Type(type));
    return true;
}

bool SetAwake(b2Body* body, bool awake, const char*) {
    body->SetAwake(awake);
    return true;
}

bool SetLinearDamping(b2Body* body, float d, const char* who) {
    if (!Finite(d) || d < 0.0f) return Refuse(who, "damping must be finite and >= 0"), false;
    body->SetLinearDamping(d);
    return true;
}

bool SetAngularDamping(b2Body* body, float d, const char* who) {
    if (!Finite(d) || d < 0.0f) return Refuse(who, "damping must be finite and >= 0"), false;
    body->SetAngularDamping(d);
    return true;
}

bool SetBullet(b2Body* body, bool on, const char*) {
    body->SetBullet(on);
    return true;
}

bool SetFixedRotation(b2Body* body, bool on, const char* who) {
    // Releasing the rotation lock brings the inertia back into the mass computation, and shapes
    // that were acceptable while locked may not be now. Setting the lock drops the inertia and
    // needs no check.
    if (!on && body->GetType() == b2_dynamicBody && !MassOk(body, false))
        return Refuse(who, "the body's shapes give it no rotational inertia"), false;
    body->SetFixedRotation(on);
    return true;
}

// Refused during a step, since enabling or disabling a body adds or removes its broad-phase
// entries and contacts.
bool SetActive(b2Body* body, bool on, const char* who) {
    if (!Unlocked(body, who)) return false;
    body->SetEnabled(on);
    return true;
}

// Replaces the mass computed from the fixtures. The values hold until the library next recomputes
// the mass, as SetFixtureDensity makes it do, and the library ignores the call for bodies that are
// not dynamic.
bool SetMassData(b2Body* body, float mass, float cx, float cy, float inertia, const char* who) {
    if (!Finite(mass, inertia) || !Finite(cx, cy)) return Refuse(who, "the mass data must be finite"), false;
    if (mass < 0.0f) return Refuse(who, "the mass must be >= 0"), false;
    // The library takes a mass of 0 as 1, and checks the inertia against that.
    const float m = mass > 0.0f ? mass : 1.0f;
    // The inertia is given about the body's origin, so it must exceed the share that comes from
    // the centre's offset. For mass 2 and centre (3, 0) it has to be above 18; for mass 0, taken
    // as 1, above 9. The negated comparison refuses equality too, which would leave an inertia of
    // 0 about the centre.
    if (!(inertia > m * (cx * cx + cy * cy))) return Refuse(who, "the inertia must exceed mass x |centre|^2"), false;
    if (!Unlocked(body, who)) return false;
    b2MassData data;
    data.mass = mass;
    data.center.Set(cx, cy);
    data.I = inertia;
    body->SetMassData(&data);
    return true;
}

// Applies a force or an impulse at a point, waking the body. An impulse changes the velocity at
// once, whereas a force is gathered and acts over the next step.
bool ApplyForce(b2Body* body, float px, float py, float fx, float fy, bool local, bool impulse, const char* who) {
    if (!Finite(px, py) || !Finite(fx, fy)) return Refuse(who, "the point and vector must be finite"), false;
    b2Vec2 p(px, py), v(fx, fy);
    if (local) {
        // The point is moved and rotated into world space, the vector only rotated: a push of (1,
        // 0) on a body turned by 90 degrees acts along (0, 1) wherever the body stands.
        p = body->GetWorldPoint(p);
        v = body->GetWorldVector(v);
    }
    if (impulse) {
        body->ApplyLinearImpulse(v, p, true);
    } else {
        body->ApplyForce(v, p, true);
    }
    return true;
}

bool ApplyAngularImpulse(b2Body* body, float i, const char* who) {
    if (!Finite(i)) return Refuse(who, "the impulse must be finite"), false;
    body->ApplyAngularImpulse(i, true);
    return true;
}

bool ApplyTorque(b2Body* body, float t, const char* who) {
    if (!Finite(t)) return Refuse(who, "the torque must be finite"), false;
    body->ApplyTorque(t, true);
    return true;
}

// --- joints ----------------------------------------------------------------------------

namespace {

// The library's limit on distance-joint lengths.
constexpr float kHugeLength = 100000.0f * b2_lengthUnitsPerMeter;

bool AllFinite(std::initializer_list<float> values) {
    for (float v : values)
        if (!Finite(v)) return false;
    return true;
}

// Turns the stored frequency and damping ratio into the library's stiffness
// and damping, for the joint's current bodies.
void ApplySpring(b2Joint* j, const JointExtra& e) {
    float k = 0, d = 0;
    // Handles the three kinds that have a spring; others fall through unchanged.
    if (e.kind == kJointDistance) {
        auto* dj = static_cast<b2DistanceJoint*>(j);
        b2LinearStiffness(k, d, e.frequency, e.dampingRatio, j->GetBodyA(), j->GetBodyB());
        if (e.frequency > 0.0f) {
            // Opens both limits so that the spring alone sets the distance. The library raises the
            // minimum of 0 to its linear slop.
            dj->SetMaxLength(kHugeLength);
            dj->SetMinLength(0.0f);
        } else {
            // Rigid: held at its length.
            const float len = dj->GetLength();
            // The library clamps a new minimum to the current maximum, so the maximum is opened
            // first. For a joint held at 5 that is to be held at 8, setting the minimum straight
            // away would leave it at 5. Equal limits are what make the joint rigid.
            dj->SetMaxLength(kHugeLength);
            dj->SetMinLength(len);
            dj->SetMaxLength(len);
            k = d = 0;
        }
        dj->SetStiffness(k);
        dj->SetDamping(d);
    } else if (e.kind == kJointWheel) {
        b2LinearStiffness(k, d, e.frequency, e.dampingRatio, j->GetBodyA(), j->GetBodyB());
        static_cast<b2WheelJoint*>(j)->SetStiffness(k);
        static_cast<b2WheelJoint*>(j)->SetDamping(d);
    } else if (e.kind == kJointWeld) {
        b2AngularStiffness(k, d, e.frequency, e.dampingRatio, j->GetBodyA(), j->GetBodyB());
        static_cast<b2WeldJoint*>(j)->SetStiffness(k);
        static_cast<b2WeldJoint*>(j)->SetDamping(d);
    }
}

// The library normalises the axis and treats one shorter than its epsilon as zero, which would
// leave the joint without a direction. Comparing squares saves the root.
bool AxisOk(float x, float y) { return x * x + y * y > b2_epsilon * b2_epsilon; }

}  // namespace

// Creates one joint from a description shared by the kinds; each case reads the fields it needs.
// The anchors are in world coordinates, and Initialize turns them into body coordinates from the
// current poses, so the bodies should stand where they are meant to be joined.
b2Joint* CreateJoint(World* world, const JointParams& s, JointExtra* extra, const char* who) {
    if (s.a == nullptr || s.b == nullptr) return Refuse(who, "a joint needs two bodies"), nullptr;
    if (s.a == s.b) return Refuse(who, "the joint's bodies must be distinct"), nullptr;
    if (!AllFinite({s.x1, s.y1, s.x2, s.y2, s.groundX1, s.groundY1, s.groundX2, s.groundY2, s.axisX, s.axisY, s.lower,
                    s.upper, s.maxMotor, s.motorSpeed, s.length, s.ratio, s.frequency, s.dampingRatio,
                    s.referenceAngle, s.maxForce, s.maxTorque}))
        return Refuse(who, "joint values must be finite"), nullptr;
    if (s.frequency < 0.0f || s.dampingRatio < 0.0f) return Refuse(who, "frequency and damping must be >= 0"), nullptr;
    if (s.maxMotor < 0.0f || s.maxForce < 0.0f || s.maxTorque < 0.0f)
        return Refuse(who, "maximum forces and torques must be >= 0"), nullptr;
    if (world->world.IsLocked()) return Refuse(who, "the world is locked"), nullptr;
    const b2Vec2 p1(s.x1, s.y1), p2(s.x2, s.y2);
    // Filled before the joint is made because ApplySpring reads it. The kind is kept here since
    // the library's own type cannot tell a rope from a distance joint.
    extra->kind = s.kind;
    extra->frequency = s.frequency;
    extra->dampingRatio = s.dampingRatio;
    b2Joint* j = nullptr;
    switch (s.kind) {
        case kJointDistance:
        case kJointRope: {
            b2DistanceJointDef d;
            d.Initialize(s.a, s.b, p1, p2);
            d.collideConnected = s.collide;
            // A rope is a distance joint without a spring: the distance may be anything up to
            // maxLength, and there is no pull while it is slack. A length of 0 is raised to the
            // linear slop. Its frequency and ratio are stored as 0, as they have no part in it.
            if (s.kind == kJointRope) {
                if (s.length < 0.0f) return Refuse(who, "the rope length must be >= 0"), nullptr;
                d.length = std::max(s.length, b2_linearSlop);
                d.minLength = 0.0f;
                d.maxLength = d.length;
                extra->frequency = extra->dampingRatio = 0;
            }
            j = world->world.CreateJoint(&d);
            if (s.kind == kJointDistance) ApplySpring(j, *extra);
            return j;
        }
        case kJointRevolute: {
            // Tested even when the limit is off, because JointSetValue can switch the limit on
            // later without looking at the two angles again.
            if (s.lower > s.upper) return Refuse(who, "the lower angle must not exceed the upper"), nullptr;
            b2RevoluteJointDef d;
            d.Initialize(s.a, s.b, p1);
            d.lowerAngle = s.lower;
            d.upperAngle = s.upper;
            d.enableLimit = s.limit;
            d.maxMotorTorque = s.maxMotor;
            d.motorSpeed = s.motorSpeed;
            d.enableMotor = s.motor;
            d.collideConnected = s.collide;
            return world->world.CreateJoint(&d);
        }
        case kJointPrismatic: {
            if (s.lower > s.upper) return Refuse(who, "the lower translation must not exceed the upper"), nullptr;
            if (!AxisOk(s.axisX, s.axisY)) return Refuse(who, "the axis is too short"), nullptr;
            b2PrismaticJointDef d;
            d.Initialize(s.a, s.b, p1, b2Vec2(s.axisX, s.axisY));
            d.lowerTranslation = s.lower;
            d.upperTranslation = s.upper;
            d.enableLimit = s.limit;
            d.maxMotorForce = s.maxMotor;
            d.motorSpeed = s.motorSpeed;
            d.enableMotor = s.motor;
            d.collideConnected = s.collide;
            return world->world.CreateJoint(&d);
        }
        case kJointPulley: {
            // The library asserts on this bound; a negative ratio fails it as well.
            if (!(s.ratio > b2_epsilon)) return Refuse(who, "the pulley ratio must be above the library's epsilon"), nullptr;
            b2PulleyJointDef d;
            d.Initialize(s.a, s.b, b2Vec2(s.groundX1, s.groundY1), b2Vec2(s.groundX2, s.groundY2), p1, p2, s.ratio);
            d.collideConnected = s.collide;
            return world->world.CreateJoint(&d);
        }
        case kJointWheel: {
            if (!AxisOk(s.axisX, s.axisY)) return Refuse(who, "the axis is too short"), nullptr;
            // The bounds in s are not passed on: the travel along the axis is governed by the
            // spring that ApplySpring sets up.
            b2WheelJointDef d;
            d.Initialize(s.a, s.b, p1, b2Vec2(s.axisX, s.axisY));
            d.enableMotor = s.motor;
            d.maxMotorTorque = s.maxMotor;
            d.motorSpeed = s.motorSpeed;
            d.collideConnected = s.collide;
            j = world->world.CreateJoint(&d);
            ApplySpring(j, *extra);
            return j;
        }
        case kJointGear: {
            if (s.joint1 == nullptr || s.joint2 == nullptr || s.joint1 == s.joint2)
                return Refuse(who, "a gear needs two distinct joints"), nullptr;
            // A gear acts on the second body of each of its joints and measures their rotation or
            // translation, hence the two permitted types and the demand that those bodies be
            // dynamic.
            for (const b2Joint* g : {s.joint1, s.joint2}) {
                if (g->GetType() != e_revoluteJoint && g->GetType() != e_prismaticJoint)
                    return Refuse(who, "a gear couples revolute and prismatic joints"), nullptr;
                if (const_cast<b2Joint*>(g)->GetBodyB()->GetType() != b2_dynamicBody)
                    return Refuse(who, "the second body of each geared joint must be dynamic"), nullptr;
            }
            // The sign may be negative, which reverses the direction of the coupling; 0 would
            // leave the two joints uncoupled.
            if (!(std::fabs(s.ratio) > 0.0f)) return Refuse(who, "the gear ratio must not be 0"), nullptr;
            b2GearJointDef d;
            d.bodyA = s.a;
            d.bodyB = s.b;
            // The gear keeps pointers to both joints, so it has to be destroyed before either of
            // them. GearJoints tells a caller which ones a gear holds.
            d.joint1 = s.joint1;
            d.joint2 = s.joint2;
            d.ratio = s.ratio;
            d.collideConnected = false;
            return world->world.CreateJoint(&d);
        }
        case kJointWeld: {
            b2WeldJointDef d;
            d.Initialize(s.a, s.b, p1);
            // Initialize has just set this to the bodies' present angle difference; the given
            // value replaces it. Bodies welded at another difference are therefore turned towards
            // referenceAngle once the world steps.
            d.referenceAngle = s.referenceAngle;
            d.collideConnected = s.collide;
            j = world->world.CreateJoint(&d);
            ApplySpring(j, *extra);
            return j;
        }
        case kJointFriction: {
            b2FrictionJointDef d;
            d.Initialize(s.a, s.b, p1);
            d.maxForce = s.maxForce;
            d.maxTorque = s.maxTorque;
            d.collideConnected = s.collide;
            return world->world.CreateJoint(&d);
        }
        default:
            return Refuse(who, "unknown joint kind"), nullptr;
    }
}

bool DestroyJoint(World* world, b2Joint* joint) {
    if (world->world.IsLocked()) return Refuse("physics_joint_delete", "the world is locked"), false;
    world->world.DestroyJoint(joint);
    return true;
}

// The library's own type number, not one of the kJoint values; a rope reports the distance joint's
// type.
int32_t JointType(const b2Joint* joint) { return int32_t(joint->GetType()); }

// Leaves both outputs null for a joint that is not a gear, so callers can use it on any joint and
// test the results.
void GearJoints(const b2Joint* joint, b2Joint** j1, b2Joint** j2) {
    *j1 = *j2 = nullptr;
    if (joint->GetType() != e_gearJoint) return;
    auto* g = const_cast<b2GearJoint*>(static_cast<const b2GearJoint*>(joint));
    *j1 = g->GetJoint1();
    *j2 = g->GetJoint2();
}

// Appends without clearing out. Having the joints in a separate list lets a caller destroy them
// without walking edges that vanish underneath it.
void BodyJoints(const b2Body* body, std::vector<b2Joint*>* out) {
    for (const b2JointEdge* e = const_cast<b2Body*>(body)->GetJointList(); e != nullptr; e = e->next) out->push_back(e->joint);
}

void WakeBody(b2Body* body) { body->SetAwake(true); }

// Reads one property by number, returning 0 where the joint's kind does not have it. Positions and
// lengths such as codes 0 to 3, 11, 15, 16 and 22 are divided by factor: 2.5 metres at a factor of
// 0.1 reads as 25. invDt turns the last step's impulses into forces and torques, so it should be 1
// over that step's dt.
float JointGetValue(b2Joint* j, const JointExtra& e, int32_t code, float factor, float invDt) {
    const int32_t k = e.kind;
    switch (code) {
        case 0: return j->GetAnchorA().x / factor;
        case 1: return j->GetAnchorA().y / factor;
        case 2: return j->GetAnchorB().x / factor;
        case 3: return j->GetAnchorB().y / factor;
        case 4: return j->GetReactionForce(invDt).x;
        case 5: return j->GetReactionForce(invDt).y;
        case 6: return j->GetReactionTorque(invDt);
        case 7:
            if (k == kJointRevolute) return static_cast<b2RevoluteJoint*>(j)->GetMotorSpeed();
            if (k == kJointPrismatic) return static_cast<b2PrismaticJoint*>(j)->GetMotorSpeed();
            if (k == kJointWheel) return static_cast<b2WheelJoint*>(j)->GetMotorSpeed();
            return 0;
        case 8:
            if (k == kJointRevolute) return static_cast<b2RevoluteJoint*>(j)->GetJointAngle();
            if (k == kJointWeld) return static_cast<b2WeldJoint*>(j)->GetReferenceAngle();
            return 0;
        case 9:
            if (k == kJointRevolute) return static_cast<b2RevoluteJoint*>(j)->GetMotorTorque(invDt);
            if (k == kJointWheel) return static_cast<b2WheelJoint*>(j)->GetMotorTorque(invDt);
            return 0;
        case 10:
            if (k == kJointRevolute) return static_cast<b2RevoluteJoint*>(j)->GetMaxMotorTorque();
            if (k == kJointWheel) return static_cast<b2WheelJoint*>(j)->GetMaxMotorTorque();
            return 0;
        case 11:
            if (k == kJointPrismatic) return static_cast<b2PrismaticJoint*>(j)->GetJointTranslation() / factor;
            if (k == kJointWheel) return static_cast<b2WheelJoint*>(j)->GetJointTranslation() / factor;
            return 0;
        case 12:
            if (k == kJointPrismatic) return static_cast<b2PrismaticJoint*>(j)->GetJointSpeed();
            if (k == kJointWheel) return static_cast<b2WheelJoint*>(j)->GetJointLinearSpeed();
            return 0;
        case 13: return k == kJointPrismatic ? static_cast<b2PrismaticJoint*>(j)->GetMotorForce(invDt) : 0.0f;
        case 14: return k == kJointPrismatic ? static_cast<b2PrismaticJoint*>(j)->GetMaxMotorForce() : 0.0f;
        case 15:
            if (k == kJointDistance) return static_cast<b2DistanceJoint*>(j)->GetLength() / factor;
            if (k == kJointPulley) return static_cast<b2PulleyJoint*>(j)->GetLengthA() / factor;
            return 0;
        case 16: return k == kJointPulley ? static_cast<b2PulleyJoint*>(j)->GetLengthB() / factor : 0.0f;
        // Answered from the stored extra, because the library holds the stiffness and damping
        // derived from these numbers and not the numbers themselves. Rope joints answer 0.
        case 17: return k == kJointDistance || k == kJointWheel || k == kJointWeld ? e.dampingRatio : 0.0f;
        case 18: return k == kJointDistance || k == kJointWheel || k == kJointWeld ? e.frequency : 0.0f;
        // The library works in radians; codes 19 and 20 are in degrees here and in JointSetValue,
        // so a stored 1.5707964 reads as 90.
        case 19: return k == kJointRevolute ? static_cast<b2RevoluteJoint*>(j)->GetLowerLimit() * 180.0f / 3.1415927f : 0.0f;
        case 20: return k == kJointRevolute ? static_cast<b2RevoluteJoint*>(j)->GetUpperLimit() * 180.0f / 3.1415927f : 0.0f;
        case 21: return k == kJointRevolute && static_cast<b2RevoluteJoint*>(j)->IsLimitEnabled() ? 1.0f : 0.0f;
        case 22: return k == kJointRope ? static_cast<b2DistanceJoint*>(j)->GetMaxLength() / factor : 0.0f;
        case 23: return k == kJointFriction ? static_cast<b2FrictionJoint*>(j)->GetMaxTorque() : 0.0f;
        case 24: return k == kJointFriction ? static_cast<b2FrictionJoint*>(j)->GetMaxForce() : 0.0f;
        default: return 0;
    }
}

// The counterpart of JointGetValue for the codes that can be changed; other codes, and codes that
// do not fit the joint's kind, are ignored without a refusal. No factor is applied to v, so
// lengths must arrive in metres.
void JointSetValue(b2Joint* j, JointExtra* e, int32_t code, float v, const char* who) {
    if (!Finite(v)) return Refuse(who, "the value must be finite");
    const int32_t k = e->kind;
    switch (code) {
        case 7:
            if (k != kJointRevolute && k != kJointPrismatic && k != kJointWheel) return;
            // A sleeping pair would not respond to the new speed. Both bodies are woken even when
            // v equals the speed already set.
            j->GetBodyA()->SetAwake(true);
            j->GetBodyB()->SetAwake(true);
            if (k == kJointRevolute) static_cast<b2RevoluteJoint*>(j)->SetMotorSpeed(v);
            if (k == kJointPrismatic) static_cast<b2PrismaticJoint*>(j)->SetMotorSpeed(v);
            if (k == kJointWheel) static_cast<b2WheelJoint*>(j)->SetMotorSpeed(v);
            return;
        case 10:
            if (k != kJointRevolute && k != kJointWheel) return;
            if (v < 0.0f) return Refuse(who, "the maximum motor torque must be >= 0");
            if (k == kJointRevolute) static_cast<b2RevoluteJoint*>(j)->SetMaxMotorTorque(v);
            if (k == kJointWheel) static_cast<b2WheelJoint*>(j)->SetMaxMotorTorque(v);
            return;
        case 14:
            if (k != kJointPrismatic) return;
            if (v < 0.0f) return Refuse(who, "the maximum motor force must be >= 0");
            static_cast<b2PrismaticJoint*>(j)->SetMaxMotorForce(v);
            return;
        case 15:
            if (k != kJointDistance) return;
            if (v < 0.0f) return Refuse(who, "the length must be >= 0");
            static_cast<b2DistanceJoint*>(j)->SetLength(v);
            // A rigid joint is held by its minimum and maximum, which SetLength does not move;
            // ApplySpring brings them to the new length.
            ApplySpring(j, *e);
            return;
        case 17:
        case 18:
            if (k != kJointDistance && k != kJointWheel && k != kJointWeld) return;
            if (v < 0.0f) return Refuse(who, "frequency and damping must be >= 0");
            (code == 17 ? e->dampingRatio : e->frequency) = v;
            ApplySpring(j, *e);
            return;
        case 19:
        case 20: {
            if (k != kJointRevolute) return;
            auto* r = static_cast<b2RevoluteJoint*>(j);
            const float a = v * 3.1415927f / 180.0f;
            // One bound changes and the other is read back, so the order of two calls matters. To
            // go from 0..45 to 60..90 the upper angle must be set first: setting the lower to 60
            // while the upper is still 45 is refused.
            const float lower = code == 19 ? a : r->GetLowerLimit();
            const float upper = code == 20 ? a : r->GetUpperLimit();
            if (lower > upper) return Refuse(who, "the lower angle must not exceed the upper");
            r->SetLimits(lower, upper);
            return;
        }
        case 21:
            // The value stands for a flag: above 0.5 switches the limit on, anything else switches
            // it off.
            if (k == kJointRevolute) static_cast<b2RevoluteJoint*>(j)->EnableLimit(v > 0.5f);
            return;
        case 22:
            if (k != kJointRope) return;
            if (v < 0.0f) return Refuse(who, "the length must be >= 0");
            static_cast<b2DistanceJoint*>(j)->SetMaxLength(v);
            return;
        case 23:
        case 24:
            if (k != kJointFriction) return;
            if (v < 0.0f) return Refuse(who, "maximum forces and torques must be >= 0");
            if (code == 23) static_cast<b2FrictionJoint*>(j)->SetMaxTorque(v);
            if (code == 24) static_cast<b2FrictionJoint*>(j)->SetMaxForce(v);
            return;
        default:
            return;
    }
}

// Picks the joint by the library's type, so no JointExtra is needed. The bodies are woken for
// switching off as well as on, since losing the motor can set a resting pair moving.
void JointEnableMotor(b2Joint* j, bool on) {
    const b2JointType t = j->GetType();
    if (t != e_revoluteJoint && t != e_prismaticJoint && t != e_wheelJoint) return;
    j->GetBodyA()->SetAwake(true);
    j->GetBodyB()->SetAwake(true);
    if (t == e_revoluteJoint) static_cast<b2RevoluteJoint*>(j)->EnableMotor(on);
    if (t == e_prismaticJoint) static_cast<b2PrismaticJoint*>(j)->EnableMotor(on);
    if (t == e_wheelJoint) static_cast<b2WheelJoint*>(j)->EnableMotor(on);
}

// --- fixtures --------------------------------------------------------------------------

std::vector<float> ConvexHull(const std::vector<float>& points) {
    // Weld near points as the library does, then wrap the hull.
    std::vector<b2Vec2> ps;
    // Points closer than half the linear slop count as one. Done up front because the library
    // drops such points itself and could be left with too few vertices.
    const float weld = 0.5f * b2_linearSlop;
    for (size_t i = 0; i + 1 < points.size(); i += 2) {
        const b2Vec2 v(points[i], points[i + 1]);
        bool unique = true;
        for (const b2Vec2& q : ps) {
            if (b2DistanceSquared(v, q) < weld * weld) {
                unique = false;
                break;
            }
        }
        if (unique) ps.push_back(v);
    }
    std::vector<float> out;
    const int32_t n = int32_t(ps.size());
    if (n < 3) return out;
    int32_t i0 = 0;
    for (int32_t i = 1; i < n; ++i) {
        // The rightmost point, the lowest y winning a tie, is certain to be a corner, so the wrap
        // can start and end there.
        if (ps[i].x > ps[i0].x || (ps[i].x == ps[i0].x && ps[i].y < ps[i0].y)) i0 = i;
    }
    std::vector<int32_t> hull;
    int32_t ih = i0;
    // Each round adds one corner. Rounding could keep the wrap from returning to i0, so the count
    // is bounded; a wrap that fails to close pushes n + 1 entries, which the size test below
    // rejects.
    for (int32_t guard = 0; guard <= n; ++guard) {
        hull.push_back(ih);
        int32_t ie = 0;
        for (int32_t j = 1; j < n; ++j) {
            // The candidate is the current corner itself and gives no direction to compare with,
            // so the next point takes its place.
            if (ie == ih) {
                ie = j;
                continue;
            }
            const b2Vec2 r = ps[ie] - ps[hull.back()];
            const b2Vec2 v = ps[j] - ps[hull.back()];
            const float c = Cross(r, v);
            // A point to the right of the line to the candidate becomes the new candidate. From
            // (1,0) in the unit square the candidate (0,0) gives way to (1,1), as their cross
            // product is -1; (0,1) then gives +1 and is passed over, so the next corner is (1,1).
            if (c < 0.0f) ie = j;
            // Of points on one line the farthest wins, which drops those in between: (0.5, 0) does
            // not become a corner between (0, 0) and (1, 0).
            if (c == 0.0f && v.LengthSquared() > r.LengthSquared()) ie = j;
        }
        ih = ie;
        if (ie == i0) break;
    }
    if (hull.size() < 3 || hull.size() > size_t(n)) return out;
    for (int32_t k : hull) {
        out.push_back(ps[k].x);
        out.push_back(ps[k].y);
    }
    return out;
}

namespace {

// The library shapes of a fixture, checked; empty with the refusal made.
struct Shapes {
    std::vector<b2CircleShape> circles;
    std::vector<b2PolygonShape> polygons;
    std::vector<b2EdgeShape> edges;
};

bool PointsFinite(const std::vector<float>& p) {
    for (float v : p)
        if (!Finite(v)) return false;
    return true;
}

bool BuildPolygon(const std::vector<float>& points, float sx, float sy, Shapes* out, const char* who) {
    if (!PointsFinite(points)) return Refuse(who, "polygon points must be finite"), false;
    std::vector<float> hull = ConvexHull(points);
    const int32_t n = int32_t(hull.size() / 2);
    if (n < 3) return Refuse(who, "a polygon needs at least 3 distinct hull points"), false;
    std::vector<b2Vec2> v(static_cast<size_t>(n));
    // The offset is added after the hull is made, so a shape far from its body's origin gets the
    // same corners as one at the origin.
    for (int32_t i = 0; i < n; ++i) v[size_t(i)].Set(hull[2 * size_t(i)] + sx, hull[2 * size_t(i) + 1] + sy);
    if (!(Area(v.data(), n) > b2_epsilon)) return Refuse(who, "the polygon's area is too small"), false;
    // Pieces of at most 8 vertices fanning from hull vertex 0.
    for (int32_t s = 1; s + 1 < n;) {
        // Vertex 0 and the run s..e make up at most 8 vertices. A hull of 10 gives s = 1, e = 7, a
        // piece of vertices 0 to 7, and then s = 7, e = 9, a piece of 0, 7, 8 and 9. Neighbouring
        // pieces share the edge from vertex 0 to vertex e, so no gap is left.
        const int32_t e = std::min(s + b2_maxPolygonVertices - 2, n - 1);
        b2Vec2 piece[b2_maxPolygonVertices];
        int32_t count = 0;
        piece[count++] = v[0];
        for (int32_t k = s; k <= e; ++k) piece[count++] = v[size_t(k)];
        // A thin slice can fall below the limit even though the whole polygon passed, and the
        // library checks the pieces one by one. Pieces already in out are of no use after a
        // refusal; AddFixture discards them.
        if (!(Area(piece, count) > b2_epsilon)) return Refuse(who, "the polygon's area is too small"), false;
        b2PolygonShape shape;
        shape.Set(piece, count);
        out->polygons.push_back(shape);
        s = e;
    }
    return true;
}

// Checks a fixture description and turns it into library shapes, shifted by (sx, sy) in the body's
// frame. Nothing is attached to a body here, so a refusal leaves the world as it was.
bool Build(const CPhysicsFixture& f, float sx, float sy, Shapes* out, const char* who) {
    if (!Finite(f.density) || f.density < 0.0f) return Refuse(who, "density must be finite and >= 0"), false;
    if (!Finite(f.friction, f.restitution)) return Refuse(who, "friction and restitution must be finite"), false;
    if (!Finite(sx, sy)) return Refuse(who, "the fixture offset must be finite"), false;
    switch (f.shape) {
        case kPhysicsShapeCircle: {
            if (!Finite(f.radius) || f.radius < 0.0f) return Refuse(who, "the radius must be finite and >= 0"), false;
            b2CircleShape c;
            c.m_radius = f.radius;
            c.m_p.Set(sx, sy);
            out->circles.push_back(c);
            return true;
        }
        case kPhysicsShapeBox: {
            if (!Finite(f.halfWidth, f.halfHeight)) return Refuse(who, "box half-sizes must be finite"), false;
            // A box with no width or height is allowed while it has no density, and is then
            // thickened to the linear slop below. With density it would have no area to take a
            // mass from.
            if (f.halfWidth < 0.0f || f.halfHeight < 0.0f || (f.density > 0.0f && (f.halfWidth <= 0.0f || f.halfHeight <= 0.0f)))
                return Refuse(who, "box half-sizes must be > 0 for a fixture with density"), false;
            const float hx = std::max(f.halfWidth, b2_linearSlop), hy = std::max(f.halfHeight, b2_linearSlop);
            b2PolygonShape p;
            p.SetAsBox(hx, hy, b2Vec2(sx, sy), 0.0f);
            out->polygons.push_back(p);
            return true;
        }
        case kPhysicsShapeEdge: {
            if (f.points.size() != 4 || !PointsFinite(f.points)) return Refuse(who, "edge points must be finite"), false;
            const b2Vec2 a(f.points[0] + sx, f.points[1] + sy), b(f.points[2] + sx, f.points[3] + sy);
            if (!(b2Distance(a, b) > b2_linearSlop)) return Refuse(who, "the edge is too short"), false;
            b2EdgeShape e;
            // Two-sided, so that it stops bodies from either side whatever the order of its
            // points.
            e.SetTwoSided(a, b);
            out->edges.push_back(e);
            return true;
        }
        case kPhysicsShapePolygon:
            return BuildPolygon(f.points, sx, sy, out, who);
        case kPhysicsShapeChain: {
            if (!PointsFinite(f.points)) return Refuse(who, "chain points must be finite"), false;
            const int32_t n = int32_t(f.points.size() / 2);
            if (n < (f.closed ? 3 : 2)) return Refuse(who, "a chain needs at least 2 points (3 closed)"), false;
            std::vector<b2Vec2> v(static_cast<size_t>(n));
            for (int32_t i = 0; i < n; ++i) v[size_t(i)].Set(f.points[2 * size_t(i)] + sx, f.points[2 * size_t(i) + 1] + sy);
            // A closed chain has one more segment, from the last point back to the first: 4 points
            // give 4 segments closed and 3 open. The modulo in the loops below wraps only in the
            // closed case.
            const int32_t segments = f.closed ? n : n - 1;
            for (int32_t i = 0; i < segments; ++i) {
                if (!(b2Distance(v[size_t(i)], v[size_t((i + 1) % n)]) > b2_linearSlop))
                    return Refuse(who, "consecutive chain points must be farther apart than the linear slop"), false;
            }
            for (int32_t i = 0; i < segments; ++i) {
                // The chain becomes separate edge fixtures instead of one library chain shape, so
                // each piece has a single child.
                b2EdgeShape e;
                e.SetTwoSided(v[size_t(i)], v[size_t((i + 1) % n)]);
                out->edges.push_back(e);
            }
            return true;
        }
        default:
            return Refuse(who, "the fixture has no shape"), false;
    }
}

}  // namespace

// Attaches a fixture in two stages: shapes are built and the resulting mass checked first, and
// only then is the body touched, so a refusal attaches nothing. One fixture can become several
// library fixtures, which are listed in bound->pieces and share its user data. The bound object
// must stay at its address while they exist, because the filter and listener read it.
bool AddFixture(World* world, b2Body* body, const CPhysicsFixture& f, float sx, float sy, BoundFixture* bound,
                const char* who) {
    if (world->world.IsLocked()) return Refuse(who, "the world is locked"), false;
    Shapes shapes;
    if (!Build(f, sx, sy, &shapes, who)) return false;
    b2FixtureDef def;
    def.friction = f.friction;
    def.restitution = f.restitution;
    def.density = f.density;
    def.isSensor = f.sensor;
    def.userData.pointer = reinterpret_cast<uintptr_t>(bound);
    bound->sensor = f.sensor;
    bound->group = int16_t(f.collisionGroup);
    if (body->GetType() == b2_dynamicBody) {
        // The new shapes are checked together with those already on the body, as it is their
        // combined mass that the library works out. Bodies that are not dynamic have no mass and
        // skip this.
        std::vector<const b2Shape*> all;
        for (const b2CircleShape& c : shapes.circles) all.push_back(&c);
        for (const b2PolygonShape& c : shapes.polygons) all.push_back(&c);
        for (const b2EdgeShape& c : shapes.edges) all.push_back(&c);
        if (!MassOk(body, nullptr, 0, all, f.density, body->IsFixedRotation()))
            return Refuse(who, "the body's shapes give it no rotational inertia"), false;
    }
    auto add = [&](const b2Shape& shape) {
        // The library clones the shape when it creates the fixture, so the local shapes can be
        // dropped on return.
        def.shape = &shape;
        bound->pieces.push_back(body->CreateFixture(&def));
    };
    for (const b2CircleShape& s : shapes.circles) add(s);
    for (const b2PolygonShape& s : shapes.polygons) add(s);
    for (const b2EdgeShape& s : shapes.edges) add(s);
    return true;
}

// Detaches every piece of a fixture. MassOk is given the pieces at density 0, which shows the mass
// the body would have without them before anything is changed. A fixture with no pieces counts as
// removed.
bool RemoveFixture(World* world, BoundFixture* bound, const char* who) {
    if (world->world.IsLocked()) return Refuse(who, "the world is locked"), false;
    if (bound->pieces.empty()) return true;
    b2Body* body = bound->pieces[0]->GetBody();
    // What stays must keep the library's mass computation sound.
    if (body->GetType() == b2_dynamicBody && !MassOk(body, bound, 0.0f, {}, 0, body->IsFixedRotation()))
        return Refuse(who, "the body's other shapes would give it no rotational inertia"), false;
    // Density 0 first, so that each piece's removal sees the final mass.
    for (b2Fixture* f : bound->pieces) f->SetDensity(0.0f);
    // Destroying a fixture that has density makes the library recompute the mass, and the pointer
    // is dead afterwards; the list is cleared so that the read functions below answer 0 and a
    // second removal does nothing.
    for (b2Fixture* f : bound->pieces) body->DestroyFixture(f);
    bound->pieces.clear();
    return true;
}

void Refilter(BoundFixture* bound) {
    // The filter reads the bits from bound; Refilter re-tests the contacts.
    for (b2Fixture* f : bound->pieces) f->Refilter();
}

// The pieces of a fixture are given the same values, so the first speaks for the rest; an
// unattached fixture reads as 0. The same holds for friction and restitution.
float FixtureDensity(const BoundFixture* b) { return b->pieces.empty() ? 0.0f : b->pieces[0]->GetDensity(); }
float FixtureFriction(const BoundFixture* b) { return b->pieces.empty() ? 0.0f : b->pieces[0]->GetFriction(); }
float FixtureRestitution(const BoundFixture* b) { return b->pieces.empty() ? 0.0f : b->pieces[0]->GetRestitution(); }

bool SetFixtureDensity(BoundFixture* bound, float value, const char* who) {
    if (!Finite(value) || value < 0.0f) return Refuse(who, "density must be finite and >= 0"), false;
    if (bound->pieces.empty()) return true;
    b2Body* body = bound->pieces[0]->GetBody();
    if (!Unlocked(body, who)) return false;
    if (body->GetType() == b2_dynamicBody && !MassOk(body, bound, value, {}, 0, body->IsFixedRotation()))
        return Refuse(who, "the body's shapes give it no rotational inertia"), false;
    // SetDensity does not touch the body's mass by itself. All pieces are changed first and the
    // mass recomputed once, so the library does not see a half-changed body. The recomputation
    // also replaces a mass given through SetMassData.
    for (b2Fixture* f : bound->pieces) f->SetDensity(value);
    bound->pieces[0]->GetBody()->ResetMassData();
    return true;
}

bool SetFixtureFriction(BoundFixture* bound, float value, const char* who) {
    if (!Finite(value)) return Refuse(who, "friction must be finite"), false;
    // The library combines two frictions as the square root of their product, which a negative
    // value could turn into NaN, so negatives become 0. Contacts that already exist keep the
    // friction they were made with.
    for (b2Fixture* f : bound->pieces) f->SetFriction(value < 0.0f ? 0.0f : value);
    return true;
}

bool SetFixtureRestitution(BoundFixture* bound, float value, const char* who) {
    if (!Finite(value)) return Refuse(who, "restitution must be finite"), false;
    for (b2Fixture* f : bound->pieces) f->SetRestitution(value);
    return true;
}

// Asks whether a would touch b if a's body had its origin at (x, y) with the given angle; b is
// taken where it stands and nothing is moved. Shapes are compared exactly, without regard to
// groups, masks or sensors. Values out of range and fixtures without pieces give false, with no
// refusal.
bool TestOverlap(const BoundFixture* a, float x, float y, float angle, const BoundFixture* b) {
    if (!Finite(x, y) || !Finite(angle)) return false;
    const b2Transform ta(b2Vec2(x, y), b2Rot(angle));
    for (const b2Fixture* fa : a->pieces) {
        for (const b2Fixture* fb : b->pieces) {
            const b2Shape* sa = fa->GetShape();
            const b2Shape* sb = fb->GetShape();
            for (int32_t ca = 0; ca < sa->GetChildCount(); ++ca) {
                for (int32_t cb = 0; cb < sb->GetChildCount(); ++cb) {
                    if (b2TestOverlap(sa, ca, sb, cb, ta, fb->GetBody()->GetTransform())) return true;
                }
            }
        }
    }
    return false;
}

// Finds the nearest hit of a ray on one body's fixtures, sensors included. The fraction is
// measured along the ray from the first point: from (0,0) to (10,0), a surface at x = 4 gives 0.4.
// The outputs are written on a hit and otherwise left alone, so the result must be tested before
// they are read.
bool RayCast(const b2Body* body, float x1, float y1, float x2, float y2, float maxFraction, float* nx, float* ny,
             float* fraction, const char* who) {
    if (!Finite(x1, y1) || !Finite(x2, y2) || !Finite(maxFraction) || maxFraction < 0.0f)
        return Refuse(who, "the ray must be finite, its fraction >= 0"), false;
    b2RayCastInput in;
    in.p1.Set(x1, y1);
    in.p2.Set(x2, y2);
    in.maxFraction = maxFraction;
    // The library's polygon ray cast asserts on a zero-length ray.
    if (b2DistanceSquared(in.p1, in.p2) <= 0.0f) return false;
    double best = DBL_MAX;
    bool hit = false;
    for (const b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
        const b2Shape* s = f->GetShape();
        for (int32_t c = 0; c < s->GetChildCount(); ++c) {
            b2RayCastOutput out;
            // Fixtures come in no useful order, so they are all tried and the smallest fraction is
            // kept.
            if (s->RayCast(&out, in, body->GetTransform(), c) && double(out.fraction) < best) {
                best = out.fraction;
                *nx = out.normal.x;
                *ny = out.normal.y;
                *fraction = out.fraction;
                hit = true;
            }
        }
    }
    return hit;
}

// Draws the parts chosen by libraryFlags, with factor in metres per pixel. A locked world is left
// undrawn, since its state is in the middle of changing.
void DrawDebugData(World* world, uint32_t libraryFlags, float factor, DebugCanvas* canvas) {
    if (world == nullptr || world->world.IsLocked() || !(factor > 0.0f) || !std::isfinite(factor)) return;
    CPhysicsDebugRender& d = world->debug;
    d.canvas = canvas;
    d.inv = 1.0f / factor;
    d.SetFlags(libraryFlags);
    world->world.DebugDraw();
    // Flags and canvas are reset because the drawer stays with the world, while the canvas belongs
    // to the caller and may be gone before the next call.
    d.SetFlags(0);
    d.canvas = nullptr;
}

// Uses the world just for its drawer and reads no bodies, so it does not mind a locked world.
void DrawDebugParticles(World* world, const float* x, const float* y, float radius, const uint8_t* rgba, int32_t n,
                        float factor, DebugCanvas* canvas) {
    if (world == nullptr || !(factor > 0.0f) || !std::isfinite(factor)) return;
    CPhysicsDebugRender& d = world->debug;
    d.canvas = canvas;
    d.inv = 1.0f / factor;
    d.DrawParticles(x, y, radius, rgba, n);
    d.canvas = nullptr;
}

// Draws one body's shapes in outline and markers for its joints. Here scale is pixels per metre
// and multiplies, the reverse of the factor in DrawDebugData. Edge shapes are not drawn.
void DrawBodyDebug(const b2Body* body, float scale, DebugCanvas* canvas) {
    if (body == nullptr || canvas == nullptr) return;
    const b2Transform& xf = body->GetTransform();
    for (const b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
        const b2Shape* s = f->GetShape();
        if (s->GetType() == b2Shape::e_circle) {
            const auto* c = static_cast<const b2CircleShape*>(s);
            const b2Vec2 p = b2Mul(xf, c->m_p);
            const float r = c->m_radius;
            canvas->Ellipse((p.x - r) * scale, (p.y - r) * scale, (p.x + r) * scale, (p.y + r) * scale, true);
        } else if (s->GetType() == b2Shape::e_polygon) {
            const auto* poly = static_cast<const b2PolygonShape*>(s);
            const int32_t n = poly->m_count;
            for (int32_t i = 0; i < n; ++i) {
                // Vertices are stored in the body's frame and have to be moved by its transform
                // before scaling.
                const b2Vec2 a = b2Mul(xf, poly->m_vertices[i]), b = b2Mul(xf, poly->m_vertices[(i + 1) % n]);
                canvas->Line(a.x * scale, a.y * scale, b.x * scale, b.y * scale);
            }
        }
    }
    for (const b2JointEdge* e = body->GetJointList(); e != nullptr; e = e->next) {
        b2Joint* j = e->joint;
        const b2Vec2 a = j->GetAnchorA(), b = j->GetAnchorB();
        const float ax = a.x * scale, ay = a.y * scale;
        switch (j->GetType()) {
            case e_revoluteJoint:
                // A cross 4 pixels wide at the anchor; the 2 is added after scaling, so its size
                // does not change with the zoom.
                canvas->Line(ax - 2, ay - 2, ax + 2, ay + 2);
                canvas->Line(ax - 2, ay + 2, ax + 2, ay - 2);
                break;
            case e_prismaticJoint: {
                const b2Vec2 p = body->GetPosition();
                canvas->Line(ax, ay, p.x * scale, p.y * scale);
                break;
            }
            case e_distanceJoint:
                canvas->Line(ax, ay, b.x * scale, b.y * scale);
                break;
            case e_pulleyJoint: {
                const auto* pj = static_cast<const b2PulleyJoint*>(j);
                // A pulley has a rope end on each body; the line is drawn for the end that belongs
                // to this one, followed by the line between the two ground anchors.
                const bool isA = j->GetBodyA() == body;
                const b2Vec2 own = isA ? a : b;
                const b2Vec2 ground = isA ? pj->GetGroundAnchorA() : pj->GetGroundAnchorB();
                canvas->Line(own.x * scale, own.y * scale, ground.x * scale, ground.y * scale);
                const b2Vec2 ga = pj->GetGroundAnchorA(), gb = pj->GetGroundAnchorB();
                canvas->Line(ga.x * scale, ga.y * scale, gb.x * scale, gb.y * scale);
                break;
            }
            default:
                break;
        }
    }
}

namespace {

// One child of a fixture with its bounding box, kept so that particles can be tested against the
// box without going back to the world.
struct ShapeCandidate {
    const b2Fixture* fixture;
    int32_t child;
    b2AABB box;
};

// Collects the fixtures found by an area query, leaving out sensors because they do not stop
// particles. Returning true asks the library to carry on with the search. The shapes AddFixture
// makes have one child each, so each adds one entry.
class CandidateQuery : public b2QueryCallback {
public:
    bool ReportFixture(b2Fixture* f) override {
        if (f->IsSensor()) return true;
        for (int32_t c = 0; c < f->GetShape()->GetChildCount(); ++c) out.push_back({f, c, f->GetAABB(c)});
        return true;
    }
    std::vector<ShapeCandidate> out;
};

}  // namespace

// Moves n particles by their velocity over dt, stopping them at solid shapes. The world is queried
// once for the area that covers the whole motion, and each particle is then tested against that
// list, which spares a query per particle. With a null or locked world the list is empty and the
// particles move freely.
void MoveParticles(World* world, int32_t n, float* x, float* y, float* vx, float* vy, float dt, float slop) {
    b2AABB all;
    bool any = false;
    for (int32_t i = 0; i < n; ++i) {
        const float x2 = x[i] + vx[i] * dt, y2 = y[i] + vy[i] * dt;
        // A particle out of range is kept out of the box: one stray value would stretch the query
        // over the whole world, or spoil it with NaN. The second loop handles such particles
        // separately.
        if (!Finite(x[i], y[i]) || !Finite(x2, y2)) continue;
        const b2Vec2 lo(std::min(x[i], x2), std::min(y[i], y2)), hi(std::max(x[i], x2), std::max(y[i], y2));
        if (!any) {
            all.lowerBound = lo, all.upperBound = hi;
            any = true;
        } else {
            all.lowerBound = b2Min(all.lowerBound, lo), all.upperBound = b2Max(all.upperBound, hi);
        }
    }
    CandidateQuery query;
    if (any && world != nullptr && !world->world.IsLocked()) world->world.QueryAABB(&query, all);
    for (int32_t i = 0; i < n; ++i) {
        const b2Vec2 p1(x[i], y[i]);
        const b2Vec2 p2(x[i] + vx[i] * dt, y[i] + vy[i] * dt);
        if (!Finite(p1.x, p1.y) || !Finite(p2.x, p2.y)) {
            // Outside the range the library can take: no collision; a motion
            // that overflows stops the particle.
            if (std::isfinite(p2.x) && std::isfinite(p2.y)) {
                x[i] = p2.x, y[i] = p2.y;
            } else {
                vx[i] = vy[i] = 0;
            }
            continue;
        }
        // Hits lie between 0 and 1, so 2 stands for no hit and is tested as best > 1 below.
        float best = 2.0f;
        b2Vec2 normal(0, 0);
        // A particle at rest has no ray to cast; it goes on to the inside test, where its start
        // and end are the same point, and stays put.
        if (b2DistanceSquared(p1, p2) > 0.0f) {
            const b2Vec2 lo = b2Min(p1, p2), hi = b2Max(p1, p2);
            b2RayCastInput in;
            in.p1 = p1;
            in.p2 = p2;
            in.maxFraction = 1.0f;
            for (const ShapeCandidate& c : query.out) {
                // A cheap test of the motion's box against the shape's box, so that the ray cast
                // is done just for shapes that could be hit.
                if (hi.x < c.box.lowerBound.x || lo.x > c.box.upperBound.x || hi.y < c.box.lowerBound.y ||
                    lo.y > c.box.upperBound.y)
                    continue;
                b2RayCastOutput out;
                if (c.fixture->RayCast(&out, in, c.child) && out.fraction < best) {
                    best = out.fraction;
                    normal = out.normal;
                }
            }
        }
        if (best > 1.0f) {
            // A ray that starts inside a shape reports nothing: a particle
            // that would end inside one stays where it was instead, unless it
            // was inside one already.
            auto insideAny = [&](const b2Vec2& p) {
                for (const ShapeCandidate& c : query.out) {
                    if (p.x < c.box.lowerBound.x || p.x > c.box.upperBound.x || p.y < c.box.lowerBound.y ||
                        p.y > c.box.upperBound.y)
                        continue;
                    if (c.fixture->TestPoint(p)) return true;
                }
                return false;
            };
            // Starting inside is exempt, or a particle caught by a moving body would be held there
            // and could not leave.
            if (insideAny(p2) && !insideAny(p1)) {
                vx[i] = vy[i] = 0;
            } else {
                x[i] = p2.x, y[i] = p2.y;
            }
            continue;
        }
        // Back on the surface, the velocity into it gone.
        const b2Vec2 at = p1 + best * (p2 - p1) + slop * normal;
        x[i] = at.x, y[i] = at.y;
        // Negative when the particle moves against the surface. In the example above it is -10,
        // and taking that part away makes vx 0; motion along the surface is kept, so the particle
        // slides.
        const float into = vx[i] * normal.x + vy[i] * normal.y;
        if (into < 0.0f) vx[i] -= into * normal.x, vy[i] -= into * normal.y;
    }
}

// Takes a snapshot of the solid shapes in a box together with the motion of their bodies, for
// PieceDistance to measure against. The pieces point at live fixtures, so they must be dropped
// before any of those is destroyed, and their velocities are those at the time of the call. The
// list is cleared first: an empty, inverted or refused area gives no pieces.
void ParticlePieces(World* world, float x0, float y0, float x1, float y1, std::vector<ParticlePiece>* out) {
    out->clear();
    if (world == nullptr || world->world.IsLocked() || !Finite(x0, y0) || !Finite(x1, y1) || x1 < x0 || y1 < y0)
        return;
    CandidateQuery query;
    b2AABB box;
    box.lowerBound.Set(x0, y0);
    box.upperBound.Set(x1, y1);
    world->world.QueryAABB(&query, box);
    for (const ShapeCandidate& c : query.out) {
        ParticlePiece p;
        p.fixture = c.fixture;
        p.child = c.child;
        p.x0 = c.box.lowerBound.x, p.y0 = c.box.lowerBound.y;
        p.x1 = c.box.upperBound.x, p.y1 = c.box.upperBound.y;
        b2Body* body = const_cast<b2Fixture*>(c.fixture)->GetBody();
        p.body = body;
        p.dynamic = body->GetType() == b2_dynamicBody;
        const float mass = body->GetMass(), inertia = body->GetInertia();
        // An inverse of 0 stands for something that cannot be pushed, which covers static and
        // kinematic bodies as well as a dynamic one without mass, and avoids dividing by 0.
        p.invMass = p.dynamic && mass > 0.0f ? 1.0f / mass : 0.0f;
        p.invInertia = p.dynamic && inertia > 0.0f ? 1.0f / inertia : 0.0f;
        const b2Vec2 centre = body->GetWorldCenter(), v = body->GetLinearVelocity();
        p.cx = centre.x, p.cy = centre.y;
        p.vx = v.x, p.vy = v.y;
        p.angularVelocity = body->GetAngularVelocity();
        out->push_back(p);
    }
}

namespace {

// Distance from p to the segment a-b and the closest point on it.
float SegmentDistance(const b2Vec2& p, const b2Vec2& a, const b2Vec2& b, b2Vec2* closest) {
    const b2Vec2 e = b - a;
    const float len2 = b2Dot(e, e);
    // The position of p's projection along the segment, then held to 0..1 so that the closest
    // point stays on it. For a = (0,0), b = (10,0) and p = (12,5), 1.2 becomes 1 and the end
    // (10,0) is closest, about 5.39 away. A segment of no length uses a.
    float t = len2 > 0.0f ? b2Dot(p - a, e) / len2 : 0.0f;
    t = std::min(1.0f, std::max(0.0f, t));
    *closest = a + t * e;
    return b2Distance(p, *closest);
}

}  // namespace

// Gives the signed distance from a world point to a piece's surface, negative inside, and the
// outward direction there. A circle of radius 2 whose centre is 5 away gives 3, and one whose
// centre is 1.5 away gives -0.5. The outputs are set just when the result is true.
bool PieceDistance(const ParticlePiece& piece, float px, float py, float* distance, float* nx, float* ny) {
    if (piece.fixture == nullptr || !Finite(px, py)) return false;
    const b2Transform& xf = piece.fixture->GetBody()->GetTransform();
    const b2Vec2 p = b2MulT(xf, b2Vec2(px, py));  // in the body's frame
    const b2Shape* shape = piece.fixture->GetShape();
    b2Vec2 n(0, 0);
    float d = 0;
    // Shared by the shapes measured from a closest point; skin is the radius the library puts
    // around them, so the distance counts from the outer surface.
    auto fromClosest = [&](const b2Vec2& closest, float dist, float skin) {
        // On top of the closest point there is no direction to take, and dividing by such a small
        // distance would blow up; a fixed unit vector in the body's frame is used instead.
        if (dist > 1e-6f) {
            n = (1.0f / dist) * (p - closest);
        } else {
            n.Set(0, -1);
        }
        d = dist - skin;
    };
    switch (shape->GetType()) {
        case b2Shape::e_circle: {
            const auto* c = static_cast<const b2CircleShape*>(shape);
            fromClosest(c->m_p, b2Distance(p, c->m_p), c->m_radius);
            break;
        }
        case b2Shape::e_polygon: {
            const auto* poly = static_cast<const b2PolygonShape*>(shape);
            const int32_t count = poly->m_count;
            if (count < 3) return false;
            float most = -FLT_MAX;
            int32_t edge = 0;
            for (int32_t i = 0; i < count; ++i) {
                const float s = b2Dot(poly->m_normals[i], p - poly->m_vertices[i]);
                // The largest of the signed distances to the sides decides: if it is not positive,
                // the point is behind every side and so inside. In a box of half-size 1, the point
                // (0.8, 0) has -0.2 for the right side and -1 or less for the others, so the right
                // side is the nearest way out.
                if (s > most) most = s, edge = i;
            }
            if (most <= 0.0f) {
                // Inside: out through the nearest side.
                n = poly->m_normals[edge];
                d = most - poly->m_radius;
            } else {
                // Outside, the side distances are not enough near a corner: from (2, 2) to that
                // same box the sides give 1, but the corner is about 1.41 away. The edges are
                // therefore measured as segments and the nearest kept.
                float best = FLT_MAX;
                b2Vec2 closest(0, 0);
                for (int32_t i = 0; i < count; ++i) {
                    b2Vec2 q;
                    const float dist = SegmentDistance(p, poly->m_vertices[i], poly->m_vertices[(i + 1) % count], &q);
                    if (dist < best) best = dist, closest = q;
                }
                fromClosest(closest, best, poly->m_radius);
            }
            break;
        }
        case b2Shape::e_edge: {
            const auto* e = static_cast<const b2EdgeShape*>(shape);
            b2Vec2 q;
            const float dist = SegmentDistance(p, e->m_vertex1, e->m_vertex2, &q);
            // An edge has no inside. The normal points to whichever side the particle is on, and
            // the distance goes below 0 just within the edge's radius.
            fromClosest(q, dist, e->m_radius);
            break;
        }
        case b2Shape::e_chain: {
            const auto* chain = static_cast<const b2ChainShape*>(shape);
            if (piece.child < 0 || piece.child >= chain->GetChildCount()) return false;
            b2EdgeShape e;
            // One child of a chain is a single edge, measured in the same way as above.
            chain->GetChildEdge(&e, piece.child);
            b2Vec2 q;
            const float dist = SegmentDistance(p, e.m_vertex1, e.m_vertex2, &q);
            fromClosest(q, dist, e.m_radius);
            break;
        }
        default:
            return false;
    }
    // Rotated without being moved, as it is a direction. The distance needs no conversion, since a
    // body's transform does not change lengths.
    const b2Vec2 wn = b2Mul(xf.q, n);
    if (!std::isfinite(d) || !std::isfinite(wn.x) || !std::isfinite(wn.y)) return false;
    *distance = d;
    *nx = wn.x, *ny = wn.y;
    return true;
}

// Passes a particle's push on to a body at a world point and wakes it. Bodies that are not
// dynamic, values out of range and a locked world are skipped without a refusal.
void ParticleImpulse(b2Body* body, float px, float py, float ix, float iy) {
    if (body == nullptr || body->GetType() != b2_dynamicBody || !Finite(px, py) || !Finite(ix, iy)) return;
    if (body->GetWorld()->IsLocked()) return;
    body->ApplyLinearImpulse(b2Vec2(ix, iy), b2Vec2(px, py), true);
}

}  // namespace box2d
