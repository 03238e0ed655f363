/*
 * Creates, finds, tunes and deletes joints, keeping one heap record per joint in a table keyed by
 * id. The world's Create...Joint methods fill a parameter struct, turning pixels into metres and
 * degrees into radians where needed, and hand it to a shared helper that makes the joint, wakes
 * both bodies and returns the id or -1. Deletion goes the other way: gears that refer to a joint
 * go first, then the library joint, then the record. A world that is going away must have its
 * records dropped, since they hold raw pointers to it and to its joints.
 */
#include "runner/Physics/PhysicsJoint.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "runner/Object/Instance.h"
#include "runner/Physics/PhysicsWorld.h"

namespace physics_joint {

constexpr float kPi = 3.1415927f;

// The table owns its records through raw pointers, so whoever erases an entry must also delete the
// record. Being a local static, it is built on first use, with room for at least 512 buckets.
std::unordered_map<int32_t, CPhysicsJoint*>& Table() {
    static std::unordered_map<int32_t, CPhysicsJoint*> table(512);
    return table;
}
int32_t s_nextId = 0;

// The records of the gears coupling the joint.
std::vector<int32_t> GearsOver(const b2Joint* joint) {
    // The ids are collected instead of deleting on the spot, because a deletion erases from the
    // table this loop is walking. Both pointers start as null for each entry, so a joint that
    // reports no coupled pair matches nothing.
    std::vector<int32_t> ids;
    for (const auto& e : Table()) {
        b2Joint *j1 = nullptr, *j2 = nullptr;
        box2d::GearJoints(e.second->joint, &j1, &j2);
        if (j1 == joint || j2 == joint) ids.push_back(e.first);
    }
    return ids;
}

}  // namespace physics_joint

namespace pj = physics_joint;

// The record is made only after the library has accepted the joint. A refusal returns null, uses
// up no id and leaves the table as it was.
CPhysicsJoint* PhysicsJoint_Create(CPhysicsWorld* world, const box2d::JointParams& params, const char* who) {
    box2d::JointExtra extra;
    b2Joint* j = box2d::CreateJoint(world->world, params, &extra, who);
    if (j == nullptr) return nullptr;
    // The id is incremented before use, so the first joint gets 1, and neither 0 nor -1 is handed
    // out as the counter climbs.
    auto* r = new CPhysicsJoint{world, j, ++pj::s_nextId, extra};
    pj::Table()[r->id] = r;
    return r;
}

CPhysicsJoint* PhysicsJoint_Find(int32_t id) {
    auto it = pj::Table().find(id);
    return it != pj::Table().end() ? it->second : nullptr;
}

// The table is keyed by id, so finding a record by its joint pointer is a linear scan over every
// joint of every world.
CPhysicsJoint* PhysicsJoint_FindByJoint(const b2Joint* joint) {
    for (const auto& e : pj::Table())
        if (e.second->joint == joint) return e.second;
    return nullptr;
}

bool PhysicsJoint_Delete(CPhysicsWorld* world, int32_t id) {
    CPhysicsJoint* r = PhysicsJoint_Find(id);
    if (r == nullptr) return false;
    // Each gear goes through this same function, so its record is freed too. GearsOver returned a
    // separate list, which stays valid while the recursive calls erase table entries.
    for (int32_t gear : pj::GearsOver(r->joint)) PhysicsJoint_Delete(world, gear);
    // The joint lives in the world that made it.
    CPhysicsWorld* home = r->world != nullptr ? r->world : world;
    // The record is erased only after the library has destroyed the joint; if that fails, the id
    // can still be found.
    if (home == nullptr || !box2d::DestroyJoint(home->world, r->joint)) return false;
    pj::Table().erase(id);
    delete r;
    return true;
}

void PhysicsJoint_ForgetWorld(CPhysicsWorld* world) {
    // Only records are freed here; no library joint is touched. The iterator is taken from
    // erase(), since the one pointing at the removed entry is no longer valid.
    for (auto it = pj::Table().begin(); it != pj::Table().end();) {
        if (it->second->world == world) {
            delete it->second;
            it = pj::Table().erase(it);
        } else {
            ++it;
        }
    }
}

void PhysicsJoint_DeleteBodyJoints(CPhysicsWorld* world, b2Body* body) {
    std::vector<b2Joint*> joints;
    box2d::BodyJoints(body, &joints);
    // Gears over these joints may hang on other bodies: delete them first.
    std::vector<int32_t> ids;
    // Ids are gathered, not record pointers, because the same joint can be listed twice. With
    // joints 1 and 2 on the body and gear 3 over both, the list holds 3, 1, 3, 2. The first 3
    // deletes the gear, and the second finds no record and does nothing, where a stored pointer
    // would dangle.
    for (b2Joint* j : joints) {
        for (int32_t gear : pj::GearsOver(j)) ids.push_back(gear);
        if (CPhysicsJoint* r = PhysicsJoint_FindByJoint(j)) ids.push_back(r->id);
    }
    for (int32_t id : ids) PhysicsJoint_Delete(world, id);
}

void PhysicsJoint_EnableMotor(CPhysicsJoint* joint, bool on) {
    if (joint != nullptr) box2d::JointEnableMotor(joint->joint, on);
}

float PhysicsJoint_GetValue(CPhysicsJoint* joint, int32_t code) {
    if (joint == nullptr || joint->world == nullptr) return 0;
    const CPhysicsWorld* w = joint->world;
    // An update speed of zero gives 0 here instead of a division by zero.
    const float invDt = w->updateSpeed != 0 ? 1.0f / float(w->updateSpeed) : 0.0f;
    return box2d::JointGetValue(joint->joint, joint->extra, code, w->pixelToMetre, invDt);
}

void PhysicsJoint_SetValue(CPhysicsJoint* joint, int32_t code, float value) {
    if (joint != nullptr) box2d::JointSetValue(joint->joint, &joint->extra, code, value, "physics_joint_set_value");
}

int32_t PhysicsJoint_Count() { return int32_t(pj::Table().size()); }

namespace physics_joint {

namespace {
// A null instance becomes a null body, which is left to the library's joint creation to judge.
// Fields not set here keep the defaults of JointParams, so each caller fills in only what its kind
// of joint uses.
box2d::JointParams Params(int32_t kind, CInstancePhysics* a, CInstancePhysics* b, bool collide) {
    box2d::JointParams s;
    s.kind = kind;
    s.a = a != nullptr ? a->body : nullptr;
    s.b = b != nullptr ? b->body : nullptr;
    s.collide = collide;
    return s;
}
// Shared last step of the Create...Joint methods: -1 means no joint was made, and any other result
// is an id that PhysicsJoint_Find accepts.
int32_t Make(CPhysicsWorld* w, const box2d::JointParams& s, const char* who) {
    if (w == nullptr) return -1;
    CPhysicsJoint* r = PhysicsJoint_Create(w, s, who);
    if (r == nullptr) return -1;
    // Both bodies wake (after the checks, so that a refused joint changes nothing).
    box2d::WakeBody(s.a);
    box2d::WakeBody(s.b);
    return r->id;
}
}  // namespace

}  // namespace physics_joint

int32_t CPhysicsWorld::CreateDistanceJoint(CInstancePhysics* a, CInstancePhysics* b, float x1, float y1, float x2,
                                           float y2, bool collide) {
    CPhysicsWorld* w = this;
    box2d::JointParams s = pj::Params(box2d::kJointDistance, a, b, collide);
    const float f = w->pixelToMetre;
    // Anchors arrive in room pixels and are scaled to metres: with pixelToMetre at 0.1, x1 = 50
    // becomes 5.
    s.x1 = x1 * f, s.y1 = y1 * f, s.x2 = x2 * f, s.y2 = y2 * f;
    return pj::Make(w, s, "physics_joint_distance_create");
}

int32_t CPhysicsWorld::CreateRopeJoint(CInstancePhysics* a, CInstancePhysics* b, float x1, float y1, float x2, float y2,
                                       float maxLength, bool collide) {
    CPhysicsWorld* w = this;
    box2d::JointParams s = pj::Params(box2d::kJointRope, a, b, collide);
    const float f = w->pixelToMetre;
    s.x1 = x1 * f, s.y1 = y1 * f, s.x2 = x2 * f, s.y2 = y2 * f;
    // The maximum length is a distance, so it needs the same scaling as the anchors.
    s.length = maxLength * f;
    return pj::Make(w, s, "physics_joint_rope_create");
}

int32_t CPhysicsWorld::CreateRevoluteJoint(CInstancePhysics* a, CInstancePhysics* b, float x, float y, float lower,
                                           float upper, bool limit, float maxTorque, float speed, bool motor,
                                           bool collide) {
    CPhysicsWorld* w = this;
    box2d::JointParams s = pj::Params(box2d::kJointRevolute, a, b, collide);
    const float f = w->pixelToMetre;
    s.x1 = x * f, s.y1 = y * f;
    // Limits arrive in degrees, and 90 becomes about 1.571 radians. They are angles, so
    // pixelToMetre does not apply; torque and motor speed below pass through as given.
    s.lower = lower * pj::kPi / 180.0f;
    s.upper = upper * pj::kPi / 180.0f;
    s.limit = limit;
    s.maxMotor = maxTorque;
    s.motorSpeed = speed;
    s.motor = motor;
    return pj::Make(w, s, "physics_joint_revolute_create");
}

int32_t CPhysicsWorld::CreatePrismaticJoint(CInstancePhysics* a, CInstancePhysics* b, float x, float y, float axisX,
                                            float axisY, float lower, float upper, bool limit, float maxForce,
                                            float speed, bool motor, bool collide) {
    CPhysicsWorld* w = this;
    box2d::JointParams s = pj::Params(box2d::kJointPrismatic, a, b, collide);
    const float f = w->pixelToMetre;
    s.x1 = x * f, s.y1 = y * f;
    // The axis is a direction, so it is not scaled. The limits that follow are distances along it
    // and are, unlike the angular limits of a revolute joint.
    s.axisX = axisX, s.axisY = axisY;
    s.lower = lower * f, s.upper = upper * f;
    s.limit = limit;
    s.maxMotor = maxForce;
    s.motorSpeed = speed;
    s.motor = motor;
    return pj::Make(w, s, "physics_joint_prismatic_create");
}

int32_t CPhysicsWorld::CreatePulleyJoint(CInstancePhysics* a, CInstancePhysics* b, float gx1, float gy1, float gx2,
                                         float gy2, float lx1, float ly1, float lx2, float ly2, float ratio,
                                         bool collide) {
    CPhysicsWorld* w = this;
    box2d::JointParams s = pj::Params(box2d::kJointPulley, a, b, collide);
    const float f = w->pixelToMetre;
    s.groundX1 = gx1 * f, s.groundY1 = gy1 * f, s.groundX2 = gx2 * f, s.groundY2 = gy2 * f;
    // The local anchors, in body coordinates, made world points.
    auto world = [](const CInstancePhysics* r, float lx, float ly, float* x, float* y) {
        const box2d::BodyState st = r != nullptr && r->body != nullptr ? box2d::ReadBody(r->body) : box2d::BodyState{};
        // Turns the local anchor by the body's angle, then adds the body's position. For a body at
        // (2, 3) turned by 90 degrees, the anchor (1, 0) becomes (2, 4).
        const float c = std::cos(st.angle), sn = std::sin(st.angle);
        *x = st.x + c * lx - sn * ly;
        *y = st.y + sn * lx + c * ly;
    };
    world(a, lx1, ly1, &s.x1, &s.y1);
    world(b, lx2, ly2, &s.x2, &s.y2);
    s.ratio = ratio;
    return pj::Make(w, s, "physics_joint_pulley_create");
}

int32_t CPhysicsWorld::CreateWheelJoint(CInstancePhysics* a, CInstancePhysics* b, float x, float y, float axisX,
                                        float axisY, bool motor, float maxTorque, float speed, float frequency,
                                        float dampingRatio, bool collide) {
    CPhysicsWorld* w = this;
    box2d::JointParams s = pj::Params(box2d::kJointWheel, a, b, collide);
    const float f = w->pixelToMetre;
    s.x1 = x * f, s.y1 = y * f;
    s.axisX = axisX, s.axisY = axisY;
    s.motor = motor;
    s.maxMotor = maxTorque;
    s.motorSpeed = speed;
    s.frequency = frequency;
    s.dampingRatio = dampingRatio;
    return pj::Make(w, s, "physics_joint_wheel_create");
}

int32_t CPhysicsWorld::CreateGearJoint(CInstancePhysics* a, CInstancePhysics* b, CPhysicsJoint* j1, CPhysicsJoint* j2,
                                       float ratio) {
    CPhysicsWorld* w = this;
    if (j1 == nullptr || j2 == nullptr) return -1;
    for (const CPhysicsJoint* j : {j1, j2}) {
        // The kind comes from the record's own extra data, so no library call is needed. Only
        // revolute and prismatic joints pass, which also means that a gear cannot be built over
        // another gear.
        const int32_t t = j->extra.kind;
        if (t != box2d::kJointRevolute && t != box2d::kJointPrismatic) return -1;  // no message, bodies not woken
    }
    // A gear gets no anchors, since it is defined by the two joints and the ratio.
    box2d::JointParams s = pj::Params(box2d::kJointGear, a, b, false);
    s.joint1 = j1->joint;
    s.joint2 = j2->joint;
    s.ratio = ratio;
    return pj::Make(w, s, "physics_joint_gear_create");
}

int32_t CPhysicsWorld::CreateWeldJoint(CInstancePhysics* a, CInstancePhysics* b, float x, float y,
                                       float referenceDegrees, float frequency, float dampingRatio, bool collide) {
    CPhysicsWorld* w = this;
    box2d::JointParams s = pj::Params(box2d::kJointWeld, a, b, collide);
    const float f = w->pixelToMetre;
    s.x1 = x * f, s.y1 = y * f;
    // The sign is flipped as well as the unit: 90 degrees is stored as about -1.571 radians.
    s.referenceAngle = -referenceDegrees * pj::kPi / 180.0f;
    s.frequency = frequency;
    s.dampingRatio = dampingRatio;
    return pj::Make(w, s, "physics_joint_weld_create");
}

int32_t CPhysicsWorld::CreateFrictionJoint(CInstancePhysics* a, CInstancePhysics* b, float x, float y, float maxForce,
                                           float maxTorque, bool collide) {
    CPhysicsWorld* w = this;
    box2d::JointParams s = pj::Params(box2d::kJointFriction, a, b, collide);
    const float f = w->pixelToMetre;
    s.x1 = x * f, s.y1 = y * f;
    // Force and torque limits are passed on unscaled; only the anchor is converted.
    s.maxForce = maxForce;
    s.maxTorque = maxTorque;
    return pj::Make(w, s, "physics_joint_friction_create");
}

