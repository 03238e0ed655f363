#include "runner/Function/Function_Physics.h"

#include <cstdio>

#include "runner/Code/Arguments.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Object/Instance.h"
#include "runner/Physics/PhysicsJoint.h"
#include "runner/Physics/PhysicsWorld.h"
#include "runner/Room/Room.h"
#include "runner/Run/EngineGlobals.h"

namespace function_physics {

#define VN_ARGS RValue &result, CInstance *self, CInstance *other, int32_t argc, RValue *args

constexpr const char* kNoWorld = "The current room does not have a physics world representation";
constexpr const char* kNoJoint = "A joint does not exist";

CPhysicsWorld* World() { return g_RunRoom != nullptr ? g_RunRoom->physicsWorld : nullptr; }
float F(int32_t argc, RValue* args, int32_t i) { return Arg_GetFloat(argc, args, i); }
bool B(int32_t argc, RValue* args, int32_t i) { return Arg_GetBool(argc, args, i); }

// The two instances' records, with the creation messages in their order;
// false when the builtin must stop.
bool Bodies(const char* name, CInstance* self, CInstance* other, int32_t argc, RValue* args, CInstancePhysics** a,
            CInstancePhysics** b) {
    CInstance* inst[2] = {nullptr, nullptr};
    for (int32_t k = 0; k < 2; ++k) {
        const int32_t id = Arg_GetInt32(argc, args, k);
        inst[k] = Physics_FindInstance(id, self, other);
        if (inst[k] == nullptr) {
            char text[256];
            std::snprintf(text, sizeof text, "Unable to find instance: %d", id);
            Error_Raise("%s", text);
            return false;
        }
    }
    *a = PhysicsBody_Of(inst[0]->physicsBody);
    *b = PhysicsBody_Of(inst[1]->physicsBody);
    if (*a == nullptr || *b == nullptr) {
        if (World() != nullptr) {
            Error_Raise("%s: An instance does not have an associated physics representation", name);
        } else {
            Error_Raise("%s", kNoWorld);
        }
        return false;
    }
    if (World() == nullptr) {
        Error_Raise("%s", kNoWorld);
        return false;
    }
    return true;
}

#define VN_JOINT_CREATOR(Fn, name, call)                                     \
    void Fn(VN_ARGS) {                                                       \
        RValue_SetReal(&result, -1);                                         \
        CInstancePhysics *a = nullptr, *b = nullptr;                         \
        if (!Bodies(name, self, other, argc, args, &a, &b)) return;          \
        RValue_SetReal(&result, call);                                       \
    }

VN_JOINT_CREATOR(F_JointDistanceCreate, "physics_joint_distance_create",
                 physics_joint::Distance(World(), a, b, F(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
                                         F(argc, args, 5), B(argc, args, 6)))
VN_JOINT_CREATOR(F_JointRopeCreate, "physics_joint_rope_create",
                 physics_joint::Rope(World(), a, b, F(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
                                     F(argc, args, 5), F(argc, args, 6), B(argc, args, 7)))
VN_JOINT_CREATOR(F_JointRevoluteCreate, "physics_joint_revolute_create",
                 physics_joint::Revolute(World(), a, b, F(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
                                         F(argc, args, 5), B(argc, args, 6), F(argc, args, 7), F(argc, args, 8),
                                         B(argc, args, 9), B(argc, args, 10)))
VN_JOINT_CREATOR(F_JointPrismaticCreate, "physics_joint_prismatic_create",
                 physics_joint::Prismatic(World(), a, b, F(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
                                          F(argc, args, 5), F(argc, args, 6), F(argc, args, 7), B(argc, args, 8),
                                          F(argc, args, 9), F(argc, args, 10), B(argc, args, 11), B(argc, args, 12)))
VN_JOINT_CREATOR(F_JointPulleyCreate, "physics_joint_pulley_create",
                 physics_joint::Pulley(World(), a, b, F(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
                                       F(argc, args, 5), F(argc, args, 6), F(argc, args, 7), F(argc, args, 8),
                                       F(argc, args, 9), F(argc, args, 10), B(argc, args, 11)))
VN_JOINT_CREATOR(F_JointWheelCreate, "physics_joint_wheel_create",
                 physics_joint::Wheel(World(), a, b, F(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
                                      F(argc, args, 5), B(argc, args, 6), F(argc, args, 7), F(argc, args, 8),
                                      F(argc, args, 9), F(argc, args, 10), B(argc, args, 11)))
VN_JOINT_CREATOR(F_JointWeldCreate, "physics_joint_weld_create",
                 physics_joint::Weld(World(), a, b, F(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
                                     F(argc, args, 5), F(argc, args, 6), B(argc, args, 7)))
VN_JOINT_CREATOR(F_JointFrictionCreate, "physics_joint_friction_create",
                 physics_joint::Friction(World(), a, b, F(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
                                         F(argc, args, 5), B(argc, args, 6)))

void F_JointGearCreate(VN_ARGS) {
    RValue_SetReal(&result, -1);
    CInstancePhysics *a = nullptr, *b = nullptr;
    if (!Bodies("physics_joint_gear_create", self, other, argc, args, &a, &b)) return;
    CPhysicsJoint* j1 = PhysicsJoint_Find(Arg_GetInt32(argc, args, 2));
    CPhysicsJoint* j2 = PhysicsJoint_Find(Arg_GetInt32(argc, args, 3));
    if (j1 == nullptr || j2 == nullptr) {
        Error_Raise("%s", kNoJoint);
        return;
    }
    RValue_SetReal(&result, physics_joint::Gear(World(), a, b, j1, j2, F(argc, args, 4)));
}

void F_JointEnableMotor(VN_ARGS) {
    (void)result, (void)self, (void)other;
    CPhysicsJoint* j = PhysicsJoint_Find(Arg_GetInt32(argc, args, 0));
    if (j == nullptr) {
        Error_Raise("%s", kNoJoint);
        return;
    }
    PhysicsJoint_EnableMotor(j, B(argc, args, 1));
}

void F_JointGetValue(VN_ARGS) {
    (void)self, (void)other;
    RValue_SetReal(&result, 0);
    CPhysicsJoint* j = PhysicsJoint_Find(Arg_GetInt32(argc, args, 0));
    if (j == nullptr) {
        Error_Raise("%s", kNoJoint);
        return;
    }
    RValue_SetReal(&result, PhysicsJoint_GetValue(j, Arg_GetInt32(argc, args, 1)));
}

void F_JointSetValue(VN_ARGS) {
    (void)result, (void)self, (void)other;
    CPhysicsJoint* j = PhysicsJoint_Find(Arg_GetInt32(argc, args, 0));
    if (j == nullptr) {
        Error_Raise("%s", kNoJoint);
        return;
    }
    PhysicsJoint_SetValue(j, Arg_GetInt32(argc, args, 1), F(argc, args, 2));
}

void F_JointDelete(VN_ARGS) {
    (void)result, (void)self, (void)other;
    if (World() == nullptr) {
        Error_Raise("%s", kNoWorld);
        return;
    }
    PhysicsJoint_Delete(World(), Arg_GetInt32(argc, args, 0));
}

#undef VN_JOINT_CREATOR
#undef VN_ARGS

}  // namespace function_physics

void Builtins_RegisterPhysics() {
    using namespace function_physics;
    Function_Add("physics_joint_distance_create", F_JointDistanceCreate, 7, 0);
    Function_Add("physics_joint_rope_create", F_JointRopeCreate, 8, 0);
    Function_Add("physics_joint_revolute_create", F_JointRevoluteCreate, 11, 0);
    Function_Add("physics_joint_prismatic_create", F_JointPrismaticCreate, 13, 0);
    Function_Add("physics_joint_pulley_create", F_JointPulleyCreate, 12, 0);
    Function_Add("physics_joint_wheel_create", F_JointWheelCreate, 12, 0);
    Function_Add("physics_joint_gear_create", F_JointGearCreate, 5, 0);
    Function_Add("physics_joint_weld_create", F_JointWeldCreate, 8, 0);
    Function_Add("physics_joint_friction_create", F_JointFrictionCreate, 7, 0);
    Function_Add("physics_joint_enable_motor", F_JointEnableMotor, 2, 0);
    Function_Add("physics_joint_get_value", F_JointGetValue, 2, 0);
    Function_Add("physics_joint_set_value", F_JointSetValue, 3, 0);
    Function_Add("physics_joint_delete", F_JointDelete, 1, 0);
}
