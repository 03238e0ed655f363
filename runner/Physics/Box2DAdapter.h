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
// Where the touching pairs go (null: nowhere).
void SetContactSink(World* world, ContactSink* sink);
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

struct BodyParams {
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

b2Body* CreateBody(World* world, const BodyParams& params, const char* who);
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

// --- joints ---------------------------------------------------------------------------

constexpr int32_t kJointRevolute = 1;
constexpr int32_t kJointPrismatic = 2;
constexpr int32_t kJointDistance = 3;
constexpr int32_t kJointPulley = 4;
constexpr int32_t kJointGear = 6;
constexpr int32_t kJointWheel = 7;
constexpr int32_t kJointWeld = 8;
constexpr int32_t kJointFriction = 9;
constexpr int32_t kJointRope = 10;

// A joint to make, in library units. Anchors are world points: anchor 1 and
// 2 for distance, rope and pulley; anchor 1 alone for the others.
struct JointParams {
    int32_t kind = 0;
    b2Body* a = nullptr;
    b2Body* b = nullptr;
    bool collide = false;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    float groundX1 = 0, groundY1 = 0, groundX2 = 0, groundY2 = 0;  // pulley
    float axisX = 0, axisY = 0;                                    // prismatic, wheel
    float lower = 0, upper = 0;
    bool limit = false;
    float maxMotor = 0, motorSpeed = 0;
    bool motor = false;
    float length = 0;  // rope: the maximum length
    float ratio = 0;   // pulley, gear
    float frequency = 0, dampingRatio = 0, referenceAngle = 0;
    float maxForce = 0, maxTorque = 0;  // friction
    b2Joint* joint1 = nullptr;          // gear
    b2Joint* joint2 = nullptr;
};

// What we keep beside a library joint: its kind (a rope is a distance joint
// to the library) and the spring settings as given.
struct JointExtra {
    int32_t kind = 0;
    float frequency = 0, dampingRatio = 0;
};

b2Joint* CreateJoint(World* world, const JointParams& params, JointExtra* extra, const char* who);
bool DestroyJoint(World* world, b2Joint* joint);
// The library joint's type number (a rope reads as a distance joint).
int32_t JointType(const b2Joint* joint);
// For a gear joint: the two joints it couples; else null.
void GearJoints(const b2Joint* joint, b2Joint** j1, b2Joint** j2);
// The joints attached to the body.
void BodyJoints(const b2Body* body, std::vector<b2Joint*>* out);
void WakeBody(b2Body* body);
// Value codes 0..24; lengths read in pixels (÷ factor), written in metres;
// invDt is 1 / the world's update speed.
float JointGetValue(b2Joint* joint, const JointExtra& extra, int32_t code, float factor, float invDt);
void JointSetValue(b2Joint* joint, JointExtra* extra, int32_t code, float value, const char* who);
void JointEnableMotor(b2Joint* joint, bool on);

// The convex hull of points (x, y pairs) as the library would weld it;
// counter-clockwise in the library's frame. Empty when fewer than 3 remain.
std::vector<float> ConvexHull(const std::vector<float>& points);

// --- debug drawing -----------------------------------------------------------------------

// Where debug drawing goes, in room pixels and engine colours. The default
// (runner side) draws with the runner's primitives.
class DebugCanvas {
public:
    virtual ~DebugCanvas() = default;
    virtual uint32_t GetColour() = 0;
    virtual void SetColour(uint32_t colour) = 0;
    virtual void Line(float x1, float y1, float x2, float y2) = 0;
    virtual void Triangle(float x1, float y1, float x2, float y2, float x3, float y3) = 0;  // filled
    virtual void Ellipse(float x1, float y1, float x2, float y2, bool outline) = 0;
    virtual void Rectangle(float x1, float y1, float x2, float y2) = 0;  // filled
};

// Library draw flags.
constexpr uint32_t kDrawShapes = 1, kDrawJoints = 2, kDrawAABBs = 4, kDrawPairs = 8, kDrawCentres = 16;

// The library's debug drawing of the whole world with the flags, metres
// divided by factor; the drawer's flags are 0 again afterwards.
void DrawDebugData(World* world, uint32_t libraryFlags, float factor, DebugCanvas* canvas);
// The drawer's particle operation: each particle an outlined circle in its
// colour (r, g, b, a bytes; the alpha not used).
void DrawDebugParticles(World* world, const float* x, const float* y, float radius, const uint8_t* rgba, int32_t n,
                        float factor, DebugCanvas* canvas);
// One body in the current colour: circles and polygon outlines (each piece
// of a split polygon), then its joints' marks by kind; lengths × scale.
void DrawBodyDebug(const b2Body* body, float scale, DebugCanvas* canvas);

// Moves n particles (metres) by their velocity over dt; a particle whose
// path enters a fixture that is not a sensor stops on its surface, slop
// metres out, and loses the part of its velocity into it. One that starts
// inside a fixture (a body moved onto it) moves freely, so the contact push
// can bring it out. A null world moves them freely.
void MoveParticles(World* world, int32_t n, float* x, float* y, float* vx, float* vy, float dt, float slop);

// One piece of a fixture (not a sensor) near the particles, with its body's
// motion as the particle solver needs it (metres, radians, kilograms).
struct ParticlePiece {
    const b2Fixture* fixture = nullptr;
    int32_t child = 0;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the piece's bounds
    b2Body* body = nullptr;
    bool dynamic = false;
    float invMass = 0, invInertia = 0;
    float cx = 0, cy = 0;  // the body's centre of mass
    float vx = 0, vy = 0, angularVelocity = 0;
};
// The pieces whose bounds meet the box (nothing while the world is locked).
void ParticlePieces(World* world, float x0, float y0, float x1, float y1, std::vector<ParticlePiece>* out);
// The signed distance from (px, py) to the piece (negative inside) and the
// unit normal out of it towards the point; false when it cannot be told.
bool PieceDistance(const ParticlePiece& piece, float px, float py, float* distance, float* nx, float* ny);
// An impulse on a dynamic body at a point, waking it; nothing otherwise.
void ParticleImpulse(b2Body* body, float px, float py, float ix, float iy);

}  // namespace box2d
