// Joints between the bodies of two instances, known to scripts by id.
//
// The joint table is program-wide: ids count up from 1 and are never
// reused. A gear joint holds pointers to the two joints it couples, so it is
// deleted before either of them (and before a body carrying them). Values
// are read and written by code (see PhysicsJoint_GetValue).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/Physics/Box2DAdapter.h"

class CInstance;
class CPhysicsWorld;
struct CInstancePhysics;

struct CPhysicsJoint {
    CPhysicsWorld* world;
    b2Joint* joint;
    int32_t id;
    box2d::JointExtra extra;
};

CPhysicsJoint* PhysicsJoint_Create(CPhysicsWorld* world, const box2d::JointParams& params, const char* who);
CPhysicsJoint* PhysicsJoint_Find(int32_t id);
CPhysicsJoint* PhysicsJoint_FindByJoint(const b2Joint* joint);
// False when no record has the id. Deletes the gears over the joint first.
bool PhysicsJoint_Delete(CPhysicsWorld* world, int32_t id);
// Drops the records of every joint of the world (the world is going, and
// its joints with it).
void PhysicsJoint_ForgetWorld(CPhysicsWorld* world);
// Deletes the records and joints attached to the body (gears first).
void PhysicsJoint_DeleteBodyJoints(CPhysicsWorld* world, b2Body* body);
void PhysicsJoint_EnableMotor(CPhysicsJoint* joint, bool on);
// Value codes 0..24: lengths read in pixels, written in metres.
float PhysicsJoint_GetValue(CPhysicsJoint* joint, int32_t code);
void PhysicsJoint_SetValue(CPhysicsJoint* joint, int32_t code, float value);
int32_t PhysicsJoint_Count();

