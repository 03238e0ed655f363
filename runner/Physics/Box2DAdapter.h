// The one door to Box2D. Every call into the library goes through these
// functions, and each checks its inputs first: Debian's Box2D is built with
// assertions on, so a bad value that reached it would abort the process. A
// refused call changes nothing and is reported through the refusal hook.
//
// What the library lacks is built here: 32-bit collision categories applied
// by a contact filter, polygons of up to 32 hull vertices (split into convex
// pieces that share hull vertex 0), chains as two-sided edges, rope joints.
//
// No other file includes Box2D's headers; the library's classes are only
// named here, as opaque handles. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class b2Body;
class b2Fixture;
class b2Joint;
class CPhysicsFixture;

namespace box2d {

// A refused call: the builtin (or operation) and the condition it broke.
// The default writes "<builtin>: <condition>\n" on the debug console.
using RefusalHook = void (*)(const char* builtin, const char* condition);
void SetRefusalHook(RefusalHook hook);  // null restores the default
void Refuse(const char* builtin, const char* condition);

// Library steps taken, for tests: when set, every Step appends its dt.
extern std::vector<float>* g_StepLog;

// One script fixture made into library fixtures on a body: one piece, or
// several for a split polygon or a chain. Every piece carries this as its
// user data; the filter reads the bits from here.
struct BoundFixture {
    uint32_t category = 0;
    uint32_t mask = 0;
    int16_t group = 0;
    bool sensor = false;
    void* owner = nullptr;  // the CInstancePhysics of the body
    std::vector<b2Fixture*> pieces;
};

// One manifold of a touching pair, in metres: its world points and normal.
struct ContactManifold {
    int32_t pointCount = 0;
    float x[2] = {0, 0}, y[2] = {0, 0};
    float nx = 0, ny = 0;
};

// Receives the touching pairs during a step: sensors when they begin to
// overlap, solid fixtures after each solve. It must only record.
class ContactSink {
public:
    virtual ~ContactSink() = default;
    virtual void OnContact(BoundFixture* a, BoundFixture* b, const ContactManifold& manifold) = 0;
};

struct World;  // a library world with our filter and listener

World* CreateWorld(float gravityX, float gravityY, ContactSink* sink);
void DestroyWorld(World* world);
bool Locked(const World* world);
bool SetGravity(World* world, float x, float y, const char* who);
void GetGravity(const World* world, float* x, float* y);
bool Step(World* world, float dt, int32_t iterations, const char* who);
void ClearForces(World* world);
b2Body* FirstBody(World* world);
b2Body* NextBody(b2Body* body);
void* BodyUser(const b2Body* body);
b2Joint* FirstJoint(World* world);
b2Joint* NextJoint(b2Joint* joint);

constexpr int32_t kBodyStatic = 0;
constexpr int32_t kBodyKinematic = 1;
constexpr int32_t kBodyDynamic = 2;

struct BodySpec {
    int32_t type = kBodyStatic;
    float x = 0, y = 0, angle = 0;
    float linearDamping = 0, angularDamping = 0;
    bool awake = true;
    void* user = nullptr;
};

// A body's state in library units: metres, radians, metres a second.
struct BodyState {
    int32_t type = kBodyStatic;
    float x = 0, y = 0, angle = 0;
    float velocityX = 0, velocityY = 0, angularVelocity = 0;
    float linearDamping = 0, angularDamping = 0;
    float mass = 0, inertia = 0;  // inertia about the centre of mass
    float localCentreX = 0, localCentreY = 0;
    float worldCentreX = 0, worldCentreY = 0;
    bool awake = true, bullet = false, fixedRotation = false, active = true;
};

b2Body* CreateBody(World* world, const BodySpec& spec, const char* who);
bool DestroyBody(World* world, b2Body* body);
BodyState ReadBody(const b2Body* body);
bool HasFixtures(const b2Body* body);
bool SetTransform(b2Body* body, float x, float y, float angle, const char* who);
bool SetLinearVelocity(b2Body* body, float vx, float vy, const char* who);
bool SetAngularVelocity(b2Body* body, float w, const char* who);
bool SetType(b2Body* body, int32_t type, const char* who);
bool SetAwake(b2Body* body, bool awake, const char* who);
bool SetLinearDamping(b2Body* body, float d, const char* who);
bool SetAngularDamping(b2Body* body, float d, const char* who);
bool SetBullet(b2Body* body, bool on, const char* who);
bool SetFixedRotation(b2Body* body, bool on, const char* who);
bool SetActive(b2Body* body, bool on, const char* who);
bool SetMassData(b2Body* body, float mass, float centreX, float centreY, float inertia, const char* who);
// Forces and impulses wake the body; the library ignores them on bodies
// that are not dynamic. local: point and vector in the body's frame.
bool ApplyForce(b2Body* body, float px, float py, float fx, float fy, bool local, bool impulse, const char* who);
bool ApplyAngularImpulse(b2Body* body, float i, const char* who);
bool ApplyTorque(b2Body* body, float t, const char* who);

// Makes the script fixture into library fixtures on the body, its shape
// moved by (shiftX, shiftY) metres; filter bits and group from bound. False
// (refused, nothing made) when a check fails.
bool AddFixture(World* world, b2Body* body, const CPhysicsFixture& fixture, float shiftX, float shiftY,
                BoundFixture* bound, const char* who);
bool RemoveFixture(World* world, BoundFixture* bound, const char* who);
// Applies bound's category, mask and group to its pieces and re-tests their
// contacts.
void Refilter(BoundFixture* bound);
float FixtureDensity(const BoundFixture* bound);
float FixtureFriction(const BoundFixture* bound);
float FixtureRestitution(const BoundFixture* bound);
bool SetFixtureDensity(BoundFixture* bound, float value, const char* who);  // recomputes the mass
bool SetFixtureFriction(BoundFixture* bound, float value, const char* who);
bool SetFixtureRestitution(BoundFixture* bound, float value, const char* who);
// Whether a's pieces, placed at (x, y, angle), overlap any of b's pieces
// at their body's transform.
bool TestOverlap(const BoundFixture* a, float x, float y, float angle, const BoundFixture* b);
// The nearest hit of the segment p1..p2 (up to maxFraction) over every
// child of every piece of the body's fixtures.
bool RayCast(const b2Body* body, float x1, float y1, float x2, float y2, float maxFraction, float* nx, float* ny,
             float* fraction, const char* who);

// The convex hull of points (x, y pairs) as the library would weld it;
// counter-clockwise in the library's frame. Empty when fewer than 3 remain.
std::vector<float> ConvexHull(const std::vector<float>& points);

}  // namespace box2d
