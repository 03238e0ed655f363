/*
 * Exposes physics worlds, fixtures, bodies, joints, particles, ray casts and debug drawing to
 * scripts. A typical builtin finds its object (the running room's world, a fixture or joint by id,
 * or the calling instance's body), raises a script error if there is none, and otherwise forwards
 * its converted arguments. Shape lengths and force positions are scaled here by the world's
 * pixelToMetre, while joints, particles and ray casts pass coordinates on unscaled. A world must
 * exist before shapes with lengths can be set or fixtures bound, and binding is what creates the
 * bodies that forces and joints need.
 */
#include "runner/Function/Function_Physics.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "runner/Code/Arguments.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Object/Instance.h"
#include "runner/Physics/PhysicsJoint.h"
#include "runner/Physics/PhysicsWorld.h"
#include "runner/Buffer/BufferBuiltins.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Code/Array.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Object.h"
#include "runner/Object/ObjectLists.h"
#include "runner/Room/Room.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Sprite/PhysicsParticleDraw.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Support/DsListAccess.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableNames.h"
#include "runner/Variable/JSObject.h"

// Resolves a script's instance argument to a single instance. -1 is the caller, -2 the other
// instance, 0 to 99999 an object index, and the rest an instance id: 99999 is looked up as an
// object, 100000 as an id. For an object just the head of its instance list is used, unlike the
// iterator loops further down, which visit every match. The result can be null, so callers must
// test it.
CInstance* Physics_FindInstance(int32_t id, CInstance* self, CInstance* other) {
    if (id == -1) return self;
    if (id == -2) return other;
    if (id >= 0 && id < 100000) {
        const CObject* o = Object_FindByIndex(id);
        return o != nullptr && o->instances.head != nullptr ? o->instances.head->instance : nullptr;
    }
    return Instance_FindById(id);
}

namespace function_physics {

#define VN_ARGS RValue &result, CInstance *self, CInstance *other, int32_t argc, RValue *args

// Raised alone and also as the tail of messages that start with a builtin's name, as in
// F_PauseEnable and ParticleWorld, so the wording has to read well in both places.
constexpr const char* kNoWorld = "The current room does not have a physics world representation";
constexpr const char* kNoJoint = "A joint does not exist";

// Looked up afresh on each call instead of being cached, so a change of room or a newly created
// world is seen at once. Null when no room is running or the room has no world.
CPhysicsWorld* World() { return g_RunRoom != nullptr ? g_RunRoom->physicsWorld : nullptr; }
float F(int32_t argc, RValue* args, int32_t i) { return Arg_GetFloat(argc, args, i); }
bool B(int32_t argc, RValue* args, int32_t i) { return Arg_GetBool(argc, args, i); }

// The two instances' records, with the creation messages in their order;
// false when the builtin must stop.
bool Bodies(const char* name, CInstance* self, CInstance* other, int32_t argc, RValue* args, CInstancePhysics** a,
            CInstancePhysics** b) {
    // Both instances are resolved before any body is looked at, so an instance that cannot be
    // found is reported ahead of a missing body or world. The first bad argument ends the call,
    // and a and b are then left unwritten.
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
    // A missing body is often just a consequence of there being no world, so the world is checked
    // to choose the message: the builtin's name and the missing body if a world exists, the
    // missing world otherwise.
    if (*a == nullptr || *b == nullptr) {
        if (World() != nullptr) {
            Error_Raise("%s: An instance does not have an associated physics representation", name);
        } else {
            Error_Raise("%s", kNoWorld);
        }
        return false;
    }
    // Both bodies exist at this point, but the joint creators call World()-> without a test of
    // their own. A true return therefore has to guarantee a world as well as two bodies.
    if (World() == nullptr) {
        Error_Raise("%s", kNoWorld);
        return false;
    }
    return true;
}

// Builds a creator for joints between two instances. -1 is written first so that every early
// return leaves it as the failure answer. The call argument is pasted in as an expression and runs
// only after Bodies() succeeded, which is why it may use a, b and World() without checks.
#define VN_JOINT_CREATOR(Fn, name, call)                                     \
    void Fn(VN_ARGS) {                                                       \
        RValue_SetReal(&result, -1);                                         \
        CInstancePhysics *a = nullptr, *b = nullptr;                         \
        if (!Bodies(name, self, other, argc, args, &a, &b)) return;          \
        RValue_SetReal(&result, call);                                       \
    }

// Arguments 0 and 1 are the two instances, so joint settings start at 2. The highest index read
// must stay one below the count given at registration: the distance joint reads up to 6 and is
// registered with 7, the prismatic one up to 12 and is registered with 13. Coordinates go to the
// world as given, with no factor applied on this side.
VN_JOINT_CREATOR(F_JointDistanceCreate, "physics_joint_distance_create",
                 World()->CreateDistanceJoint(a, b, F(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
                                              F(argc, args, 5), B(argc, args, 6)))
VN_JOINT_CREATOR(F_JointRopeCreate, "physics_joint_rope_create",
                 World()->CreateRopeJoint(a, b, F(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
                                          F(argc, args, 5), F(argc, args, 6), B(argc, args, 7)))
VN_JOINT_CREATOR(F_JointRevoluteCreate, "physics_joint_revolute_create",
                 World()->CreateRevoluteJoint(a, b, F(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
                                              F(argc, args, 5), B(argc, args, 6), F(argc, args, 7), F(argc, args, 8),
                                              B(argc, args, 9), B(argc, args, 10)))
VN_JOINT_CREATOR(F_JointPrismaticCreate, "physics_joint_prismatic_create",
                 World()->CreatePrismaticJoint(a, b, F(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
                                               F(argc, args, 5), F(argc, args, 6), F(argc, args, 7), B(argc, args, 8),
                                               F(argc, args, 9), F(argc, args, 10), B(argc, args, 11),
                                               B(argc, args, 12)))
VN_JOINT_CREATOR(F_JointPulleyCreate, "physics_joint_pulley_create",
                 World()->CreatePulleyJoint(a, b, F(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
                                            F(argc, args, 5), F(argc, args, 6), F(argc, args, 7), F(argc, args, 8),
                                            F(argc, args, 9), F(argc, args, 10), B(argc, args, 11)))
VN_JOINT_CREATOR(F_JointWheelCreate, "physics_joint_wheel_create",
                 World()->CreateWheelJoint(a, b, F(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
                                           F(argc, args, 5), B(argc, args, 6), F(argc, args, 7), F(argc, args, 8),
                                           F(argc, args, 9), F(argc, args, 10), B(argc, args, 11)))
VN_JOINT_CREATOR(F_JointWeldCreate, "physics_joint_weld_create",
                 World()->CreateWeldJoint(a, b, F(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
                                          F(argc, args, 5), F(argc, args, 6), B(argc, args, 7)))
VN_JOINT_CREATOR(F_JointFrictionCreate, "physics_joint_friction_create",
                 World()->CreateFrictionJoint(a, b, F(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
                                              F(argc, args, 5), B(argc, args, 6)))

void F_JointGearCreate(VN_ARGS) {
    // Written out instead of using the macro because two existing joints have to be found between
    // the body check and the creation. The -1 preset serves the same purpose as in the macro.
    RValue_SetReal(&result, -1);
    CInstancePhysics *a = nullptr, *b = nullptr;
    if (!Bodies("physics_joint_gear_create", self, other, argc, args, &a, &b)) return;
    CPhysicsJoint* j1 = PhysicsJoint_Find(Arg_GetInt32(argc, args, 2));
    CPhysicsJoint* j2 = PhysicsJoint_Find(Arg_GetInt32(argc, args, 3));
    // Either joint missing gives the same message and keeps -1 in result, so the script is not
    // told which of the two ids was wrong.
    if (j1 == nullptr || j2 == nullptr) {
        Error_Raise("%s", kNoJoint);
        return;
    }
    RValue_SetReal(&result, World()->CreateGearJoint(a, b, j1, j2, F(argc, args, 4)));
}

void F_JointEnableMotor(VN_ARGS) {
    (void)result, (void)self, (void)other;
    CPhysicsJoint* j = PhysicsJoint_Find(Arg_GetInt32(argc, args, 0));
    // The joint functions take a pointer that has to be valid, so the id is resolved and tested
    // here first. Reading and setting values follow the same pattern.
    if (j == nullptr) {
        Error_Raise("%s", kNoJoint);
        return;
    }
    PhysicsJoint_EnableMotor(j, B(argc, args, 1));
}

void F_JointGetValue(VN_ARGS) {
    (void)self, (void)other;
    // The failure answer is 0 here, not the -1 of the creators. A script sees the same number for
    // a missing joint as for a value that really is 0; the raised error makes the difference.
    RValue_SetReal(&result, 0);
    CPhysicsJoint* j = PhysicsJoint_Find(Arg_GetInt32(argc, args, 0));
    if (j == nullptr) {
        Error_Raise("%s", kNoJoint);
        return;
    }
    // Argument 1 selects which value is read. The number is passed through unchecked, so its
    // meaning is settled in PhysicsJoint_GetValue and must agree with the one used for setting.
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
    // Deletion needs the world as well as the id. Unlike the other joint builtins it hands over
    // the bare id, so an unknown joint raises no error at this level.
    if (World() == nullptr) {
        Error_Raise("%s", kNoWorld);
        return;
    }
    PhysicsJoint_Delete(World(), Arg_GetInt32(argc, args, 0));
}

// --- world ---------------------------------------------------------------------------

constexpr const char* kNoRoom = "No room is available to create a physics world for";
constexpr const char* kNoFixture = "The physics fixture does not exist";
constexpr const char* kNoBody = "The instance does not have an associated physics representation";
// Instances with any of these flags are passed over when fixtures are bound or removed and when
// overlaps are tested. One AND against the mask checks the three states together. The ray cast
// uses a narrower mask of its own that leaves out the deactivated flag.
constexpr uint32_t kSkipped = kInstanceDestroyed | kInstanceDeactivated | kInstanceDestroyDeferred;

double R(int32_t argc, RValue* args, int32_t i) { return Arg_GetReal(argc, args, i); }
int32_t I(int32_t argc, RValue* args, int32_t i) { return Arg_GetInt32(argc, args, i); }
uint32_t U(int32_t argc, RValue* args, int32_t i) { return Arg_GetUInt32(argc, args, i); }
// Dereferences the world without a test, so it may be called only after a check such as
// FixtureWithWorld() or SelfBodyWithWorld(). With a factor of 0.1, a length of 32 pixels becomes
// 3.2.
float Factor() { return World()->pixelToMetre; }

// The room's world, or null with the room and world messages.
CPhysicsWorld* RoomWorld() {
    // The room is tested first because World() is null in both cases and could not tell the script
    // which of the two is missing.
    if (g_RunRoom == nullptr) {
        Error_Raise("%s", kNoRoom);
        return nullptr;
    }
    // With no world the error is raised and the same null is then returned, so callers need just
    // one test.
    if (World() == nullptr) Error_Raise("%s", kNoWorld);
    return World();
}

void F_WorldCreate(VN_ARGS) {
    (void)result, (void)self, (void)other;
    if (g_RunRoom == nullptr) {
        Error_Raise("%s", kNoRoom);
        return;
    }
    const double fps = GameSpeed_GetFPS(&g_GameSpeed);
    // Converting a NaN, an infinity or an out-of-range double to int32_t is undefined in C++, so
    // such speeds become 0 instead. The 1e9 limit lies well inside the int32_t range. The cast
    // cuts off the fraction: 60.0 gives 60 and 59.94 gives 59.
    const int32_t speed = std::isfinite(fps) && std::fabs(fps) < 1e9 ? int32_t(fps) : 0;
    const float factor = F(argc, args, 0);
    CPhysicsWorld* w = World();
    // Calling the builtin again for the same room keeps the world and replaces only its factor and
    // update speed. Gravity is left as it is, and lengths that were already scaled with the old
    // factor are not recomputed here.
    if (w != nullptr) {
        w->pixelToMetre = factor;
        w->updateSpeed = speed;
        return;
    }
    w = new CPhysicsWorld(factor, speed);
    w->room = g_RunRoom;
    // The starting gravity points down the screen, where y grows downwards, and stays until
    // physics_world_gravity changes it. The values are not scaled by the factor.
    w->SetGravity(0, 10);
    // From here on World() finds the new world. It is hung on the room last, after its back
    // pointer and gravity are in place, and the room is what holds the pointer afterwards.
    g_RunRoom->physicsWorld = w;
}

void F_WorldGravity(VN_ARGS) {
    (void)result, (void)self, (void)other;
    if (CPhysicsWorld* w = RoomWorld()) w->SetGravity(F(argc, args, 0), F(argc, args, 1));
}

void F_WorldUpdateSpeed(VN_ARGS) {
    (void)result, (void)self, (void)other;
    // Replaces the speed taken from the game speed at creation. A later physics_world_create in
    // the same room overwrites this value again.
    if (CPhysicsWorld* w = RoomWorld()) w->updateSpeed = I(argc, args, 0);
}

void F_WorldUpdateIterations(VN_ARGS) {
    (void)result, (void)self, (void)other;
    if (CPhysicsWorld* w = RoomWorld()) w->iterations = I(argc, args, 0);
}

void F_PauseEnable(VN_ARGS) {
    (void)result, (void)self, (void)other;
    // Does not go through RoomWorld(), so a missing room and a missing world both give this one
    // message, which carries the builtin's name.
    if (World() == nullptr) {
        Error_Raise("physics_pause_enable() %s", kNoWorld);
        return;
    }
    World()->paused = B(argc, args, 0);
}

// --- fixtures -------------------------------------------------------------------------

void F_FixtureCreate(VN_ARGS) {
    (void)self, (void)other, (void)argc, (void)args;
    // The script receives just the id, and later calls find the fixture again by it. No world is
    // needed yet, but setting a circle, box or edge shape or adding a point does need one, since
    // those lengths are scaled.
    RValue_SetReal(&result, PhysicsFixture_Create()->id);
}

// The fixture of argument 0, or null with the message.
CPhysicsFixture* FixtureArg(int32_t argc, RValue* args) {
    CPhysicsFixture* f = PhysicsFixture_Find(I(argc, args, 0));
    if (f == nullptr) Error_Raise("%s", kNoFixture);
    return f;
}

// The fixture, then the world (for the lengths' factor).
CPhysicsFixture* FixtureWithWorld(int32_t argc, RValue* args) {
    // The fixture is checked before the world, so a bad id is the error reported when both are
    // missing. A non-null return promises that Factor() can be used.
    CPhysicsFixture* f = FixtureArg(argc, args);
    if (f == nullptr) return nullptr;
    if (World() == nullptr) {
        Error_Raise("%s", kNoWorld);
        return nullptr;
    }
    return f;
}

// Makes a setter for a property that involves no length, which is why the fixture alone is checked
// and no world is required. The statement is pasted in after the null test and refers to f, argc
// and args by name, so those names must not change.
#define VN_FIXTURE_SETTER(Fn, statement)          \
    void Fn(VN_ARGS) {                            \
        (void)result, (void)self, (void)other;    \
        CPhysicsFixture* f = FixtureArg(argc, args); \
        if (f == nullptr) return;                 \
        statement;                                \
    }

// Kinematic can only be switched on, so it takes the id and no value. The collision group is
// narrowed to 16 bits: 5 and -5 are kept, while 40000 wraps to -25536. Polygon shapes carry no
// lengths here because their points arrive one by one through F_FixtureAddPoint, already scaled.
VN_FIXTURE_SETTER(F_FixtureSetKinematic, f->kinematic = true)
VN_FIXTURE_SETTER(F_FixtureSetAwake, f->awake = B(argc, args, 1))
VN_FIXTURE_SETTER(F_FixtureSetDensity, f->density = F(argc, args, 1))
VN_FIXTURE_SETTER(F_FixtureSetRestitution, f->restitution = F(argc, args, 1))
VN_FIXTURE_SETTER(F_FixtureSetFriction, f->SetFriction(F(argc, args, 1)))
VN_FIXTURE_SETTER(F_FixtureSetCollisionGroup, f->collisionGroup = int16_t(I(argc, args, 1)))
VN_FIXTURE_SETTER(F_FixtureSetSensor, f->sensor = B(argc, args, 1))
VN_FIXTURE_SETTER(F_FixtureSetLinearDamping, f->linearDamping = F(argc, args, 1))
VN_FIXTURE_SETTER(F_FixtureSetAngularDamping, f->angularDamping = F(argc, args, 1))
VN_FIXTURE_SETTER(F_FixtureSetPolygonShape, f->SetPolygonShape())
VN_FIXTURE_SETTER(F_FixtureSetChainShape, f->SetChainShape(B(argc, args, 1)))
#undef VN_FIXTURE_SETTER

void F_FixtureSetCircleShape(VN_ARGS) {
    (void)result, (void)self, (void)other;
    if (CPhysicsFixture* f = FixtureWithWorld(argc, args)) f->SetCircleShape(F(argc, args, 1) * Factor());
}

void F_FixtureSetBoxShape(VN_ARGS) {
    (void)result, (void)self, (void)other;
    if (CPhysicsFixture* f = FixtureWithWorld(argc, args))
        f->SetBoxShape(F(argc, args, 1) * Factor(), F(argc, args, 2) * Factor());
}

void F_FixtureSetEdgeShape(VN_ARGS) {
    (void)result, (void)self, (void)other;
    if (CPhysicsFixture* f = FixtureWithWorld(argc, args)) {
        const float k = Factor();
        f->SetEdgeShape(F(argc, args, 1) * k, F(argc, args, 2) * k, F(argc, args, 3) * k, F(argc, args, 4) * k);
    }
}

void F_FixtureAddPoint(VN_ARGS) {
    (void)result, (void)self, (void)other;
    CPhysicsFixture* f = FixtureWithWorld(argc, args);
    if (f == nullptr) return;
    // AddPoint answers with a plain bool, so the message has to list every condition that a point
    // may have broken instead of naming the one that failed. Both coordinates are scaled before
    // the fixture judges them.
    if (!f->AddPoint(F(argc, args, 1) * Factor(), F(argc, args, 2) * Factor())) {
        Error_Raise("The fixture must be a polygon shape, convex, ordered clockwise and have no more than %d points",
                    kPhysicsPolygonMaxPoints);
    }
}

void F_FixtureBind(VN_ARGS) {
    // The same as the extended form with both offsets at 0. self and other are passed along so
    // that the iterator can resolve targets that depend on the calling instance.
    RValue_SetReal(&result, Physics_BindFixture(self, other, I(argc, args, 0), I(argc, args, 1), 0, 0));
}

void F_FixtureBindExt(VN_ARGS) {
    // The two offsets are handed on as given, without the factor that the shape builtins apply to
    // their lengths.
    RValue_SetReal(&result, Physics_BindFixture(self, other, I(argc, args, 0), I(argc, args, 1), F(argc, args, 2),
                                                F(argc, args, 3)));
}

void F_FixtureDelete(VN_ARGS) {
    (void)result, (void)self, (void)other;
    // The id is not looked up here first, so an unknown fixture raises no error from this builtin.
    PhysicsFixture_Delete(I(argc, args, 0));
}

// --- bodies ---------------------------------------------------------------------------

CInstancePhysics* SelfBody(CInstance* self) {
    // Copes with a null self, so a script running without an instance gets the ordinary
    // missing-body error. A non-null return therefore also proves that self is not null, which
    // F_TestOverlap relies on.
    CInstancePhysics* r = self != nullptr ? PhysicsBody_Of(self->physicsBody) : nullptr;
    if (r == nullptr) Error_Raise("%s", kNoBody);
    return r;
}

// The body, then the world.
CInstancePhysics* SelfBodyWithWorld(CInstance* self) {
    // For builtins that go on to use Factor() or World(). The body is checked first, so its
    // message comes before the one about the world.
    CInstancePhysics* r = SelfBody(self);
    if (r == nullptr) return nullptr;
    if (World() == nullptr) {
        Error_Raise("%s", kNoWorld);
        return nullptr;
    }
    return r;
}

// The first two arguments are a position and get scaled, whereas the last two go through
// unchanged. With a factor of 0.1, the call (50, 20, 3, 0) reaches the body as (5, 2, 3, 0).
#define VN_BODY_FORCE(Fn, method)                                                                     \
    void Fn(VN_ARGS) {                                                                                \
        (void)result, (void)other;                                                                    \
        CInstancePhysics* r = SelfBodyWithWorld(self);                                                \
        if (r == nullptr) return;                                                                     \
        r->method(F(argc, args, 0) * Factor(), F(argc, args, 1) * Factor(), F(argc, args, 2), F(argc, args, 3)); \
    }
// Four builtins with the same checks and scaling; they differ only in the body method that
// receives the numbers.
VN_BODY_FORCE(F_ApplyForce, ApplyForce)
VN_BODY_FORCE(F_ApplyImpulse, ApplyImpulse)
VN_BODY_FORCE(F_ApplyLocalForce, ApplyLocalForce)
VN_BODY_FORCE(F_ApplyLocalImpulse, ApplyLocalImpulse)
#undef VN_BODY_FORCE

void F_ApplyAngularImpulse(VN_ARGS) {
    (void)result, (void)other;
    if (CInstancePhysics* r = SelfBodyWithWorld(self)) r->ApplyAngularImpulse(F(argc, args, 0));
}

void F_ApplyTorque(VN_ARGS) {
    (void)result, (void)other;
    // Nothing is scaled here and the world is not used, so checking the body is enough.
    if (CInstancePhysics* r = SelfBody(self)) r->ApplyTorque(F(argc, args, 0));
}

void F_MassProperties(VN_ARGS) {
    (void)result, (void)other;
    CInstancePhysics* r = SelfBodyWithWorld(self);
    if (r == nullptr) return;
    // The middle two arguments are lengths and take the factor; the first and last are passed on
    // unscaled.
    r->SetMassData(F(argc, args, 0), F(argc, args, 1) * Factor(), F(argc, args, 2) * Factor(), F(argc, args, 3));
}

// Argument 0 picks one fixture on the calling instance's body. -1 is preset, so it remains if
// there is no body. The setters made by the next macro work differently: they write 0 to result
// after the change and leave it alone when the body is missing.
#define VN_BODY_GETTER(Fn, method)                                  \
    void Fn(VN_ARGS) {                                              \
        (void)other;                                                \
        RValue_SetReal(&result, -1);                                \
        CInstancePhysics* r = SelfBody(self);                       \
        if (r == nullptr) return;                                   \
        RValue_SetReal(&result, r->method(I(argc, args, 0)));       \
    }
VN_BODY_GETTER(F_GetFriction, GetFixtureFriction)
VN_BODY_GETTER(F_GetDensity, GetFixtureDensity)
VN_BODY_GETTER(F_GetRestitution, GetFixtureRestitution)
#undef VN_BODY_GETTER

#define VN_BODY_SETTER(Fn, method)                                  \
    void Fn(VN_ARGS) {                                              \
        (void)other;                                                \
        CInstancePhysics* r = SelfBody(self);                       \
        if (r == nullptr) return;                                   \
        r->method(I(argc, args, 0), F(argc, args, 1));              \
        RValue_SetReal(&result, 0);                                 \
    }
VN_BODY_SETTER(F_SetFriction, SetFixtureFriction)
VN_BODY_SETTER(F_SetDensity, SetFixtureDensity)
VN_BODY_SETTER(F_SetRestitution, SetFixtureRestitution)
#undef VN_BODY_SETTER

void F_RemoveFixture(VN_ARGS) {
    // -1 survives if no visited instance has a body. Otherwise result is rewritten for each body,
    // so it reports the last one: if the first body gives 1 and the second 0, the script sees 0.
    RValue_SetReal(&result, -1);
    if (World() == nullptr) {
        Error_Raise("%s", kNoWorld);
        return;
    }
    const int32_t fixtureId = I(argc, args, 1);
    InstanceIterator it;
    for (InstanceIterator_Begin(&it, I(argc, args, 0), self, other, false); CInstance* i = InstanceIterator_Current(&it);
         InstanceIterator_Advance(&it)) {
        if ((i->instanceFlags & kSkipped) != 0) continue;
        CInstancePhysics* r = PhysicsBody_Of(i->physicsBody);
        // An instance without a body is no error here, since a target such as an object can cover
        // instances with and without physics. It leaves result unchanged.
        if (r == nullptr) continue;
        RValue_SetReal(&result, r->RemoveFixture(fixtureId) ? 1 : 0);
    }
}

void F_TestOverlap(VN_ARGS) {
    RValue_SetReal(&result, 0);
    // Called only for its checks. After it, self has a body and is not null and the world exists,
    // so self->id, Factor() and World() can be used below.
    if (SelfBodyWithWorld(self) == nullptr) return;
    int32_t target = I(argc, args, 3);
    // -1 stands for the caller and is replaced by the caller's own id, so the loop below looks up
    // that one instance.
    if (target == -1) target = self->id;
    const float x = F(argc, args, 0) * Factor(), y = F(argc, args, 1) * Factor();
    // Turns degrees into radians: 90 becomes about 1.5708. The product is computed in double and
    // narrowed once at the end, so that little precision is lost.
    const float angle = float(double(F(argc, args, 2)) * 3.14159265358979323846 / 180.0);
    InstanceIterator it;
    for (InstanceIterator_Begin(&it, target, self, other, false); CInstance* i = InstanceIterator_Current(&it);
         InstanceIterator_Advance(&it)) {
        if ((i->instanceFlags & kSkipped) != 0) continue;
        // One overlap is enough, so the loop stops at the first. The order in which instances are
        // visited can therefore change how long the test takes but not its answer.
        if (World()->TestOverlap(self, i, x, y, angle)) {
            RValue_SetReal(&result, 1);
            return;
        }
    }
}

// --- ray casts ------------------------------------------------------------------------

const int32_t* HitSlots() {
    // The order matters: AppendHit() picks the slots by position, 0 and 1 for the normal, 2 and 3
    // for the hit point, 4 for the fraction and 5 for the instance. A change here has to be
    // matched there.
    static const char* const kNames[6] = {"normalX", "normalY", "hitpointX", "hitpointY", "fraction", "instance"};
    static int32_t slots[6];
    static bool ready = false;
    // Looking up a name may add it to the variable table, so it is done once on first use and the
    // numbers are kept for later hits.
    if (!ready) {
        for (int32_t k = 0; k < 6; ++k) slots[k] = Variable_FindOrAddSlot(kNames[k]);
        ready = true;
    }
    return slots;
}

// One hit while the search is running. fraction is the share of the way from the start to the end
// of the ray, which makes hits comparable by distance; the hit point is worked out from it only
// when the hit is reported.
struct RayHit {
    float nx, ny, fraction;
    int32_t instance;
};

// Adds one hit as a struct to the end of the array in result. The ends come in as doubles, so the
// hit point is computed from the script's own numbers and not from the floats used for the cast.
void AppendHit(RValue& result, const RayHit& h, double x1, double y1, double x2, double y2) {
    const int32_t* k = HitSlots();
    RValue hit;
    // The local value is put into a plain undefined state before the struct is created in it, so
    // no leftover bits can be taken for a live reference.
    hit.kind = VALUE_UNDEFINED;
    hit.v64 = 0;
    RValue_NewStruct(&hit);
    Struct_SetupPlainObject(&hit);
    QXObjectBase* o = hit.pObj;
    o->AddRealBySlot(k[0], h.nx, 0);
    o->AddRealBySlot(k[1], h.ny, 0);
    // Walks the given share of the segment: from x1 = 100 to x2 = 300 with a fraction of 0.25, the
    // hit lies at 150.
    o->AddRealBySlot(k[2], x1 + (x2 - x1) * h.fraction, 0);
    o->AddRealBySlot(k[3], y1 + (y2 - y1) * h.fraction, 0);
    o->AddRealBySlot(k[4], h.fraction, 0);
    o->AddIntBySlot(k[5], h.instance, 0);
    // The next index is the current length. For the first hit result is not an array yet, so index
    // 0 is used and the assignment starts the array; later hits go to 1, 2 and so on.
    const bool isArray = (result.kind & kRValueKindMask) == VALUE_ARRAY && result.pRefArray != nullptr;
    Variable_SetArrayElement(&result, &hit, nullptr, isArray ? result.pRefArray->length : 0);
    // The element has been stored, so the local value gives up its own hold on the struct. Without
    // this the struct would keep one reference too many.
    RValue_FreeIfCounted(&hit);
}

// Takes the two ends of the ray, a target or an array of targets, then optionally an all-hits
// switch and a fraction limit. The answer is an array of hit structs: every hit, or just the
// nearest. If nothing is hit, result stays as the caller set it, so scripts must expect something
// other than an empty array.
void F_Raycast(VN_ARGS) {
    if (World() == nullptr) {
        Error_Raise("physics_raycast() %s", kNoWorld);
        return;
    }
    // Arguments 5 and 6 are optional, so the count has to be tested here for the five that the
    // code reads unconditionally.
    if (argc < 5) {
        Error_Raise("physics_raycast() :: must have at least 5 parameters");
        return;
    }
    const double x1 = R(argc, args, 0), y1 = R(argc, args, 1), x2 = R(argc, args, 2), y2 = R(argc, args, 3);
    // An explicit undefined counts as left out, which lets a script skip the switch and still give
    // the limit in argument 6.
    const bool allHits = argc >= 6 && (args[5].kind & kRValueKindMask) != VALUE_UNDEFINED && B(argc, args, 5);
    // 1.0 is the whole segment, in the same measure as the fraction of a hit. A limit of 0.5 on a
    // ray from x 0 to x 200 therefore ends the search at x 100.
    const double maxFraction =
        argc >= 7 && (args[6].kind & kRValueKindMask) != VALUE_UNDEFINED ? R(argc, args, 6) : 1.0;
    // A single target and an array both end up in this list, so one loop serves both. Duplicates
    // are kept: an instance covered by two entries, say its object and its own id, is cast against
    // twice and can appear twice among all hits.
    std::vector<int32_t> targets;
    const RValue& t = args[4];
    if ((t.kind & kRValueKindMask) == VALUE_ARRAY) {
        // A null or empty array means there is nothing to search, which is no error; result is
        // left alone.
        if (t.pRefArray == nullptr || t.pRefArray->length == 0) return;
        // Each element is converted by passing its address as an argument list of length one. It
        // thus gets the same conversion as an ordinary integer argument.
        for (int32_t k = 0; k < t.pRefArray->length; ++k) targets.push_back(Arg_GetInt32(1, &t.pRefArray->items[k], 0));
    } else {
        targets.push_back(I(argc, args, 4));
    }
    bool haveBest = false;
    RayHit best{0, 0, 0, 0};
    for (int32_t target : targets) {
        InstanceIterator it;
        for (InstanceIterator_Begin(&it, target, self, other, false); CInstance* i = InstanceIterator_Current(&it);
             InstanceIterator_Advance(&it)) {
            // Destroyed or excluded instances are skipped, as elsewhere.
            if ((i->instanceFlags & (kInstanceDestroyed | kInstanceDestroyDeferred)) != 0) continue;
            const CInstancePhysics* r = PhysicsBody_Of(i->physicsBody);
            // Instances without a body cannot be hit, so they are passed over without a message.
            if (r == nullptr) continue;
            RayHit h{0, 0, 0, i->id};
            // The ray is passed in the script's coordinates, narrowed to float; no factor is
            // applied here. h is used only after a successful cast, so partly written values never
            // reach the script.
            if (!r->RayCast(float(x1), float(y1), float(x2), float(y2), float(maxFraction), &h.nx, &h.ny, &h.fraction))
                continue;
            // In this mode hits are stored as they are found, by target and then by iteration
            // order. They are not sorted by distance, so a script that needs an order must sort by
            // fraction.
            if (allHits) {
                AppendHit(result, h, x1, y1, x2, y2);
            } else if (!haveBest || h.fraction < best.fraction) {
                // The strict comparison keeps the earlier of two equally near hits: with fractions
                // 0.6, 0.3 and 0.3, the second hit wins and the third is ignored.
                best = h;
                haveBest = true;
            }
        }
    }
    // The nearest hit is known only after every target has been searched, so it is added here. The
    // script still gets an array, of length 1, and can read both modes in the same way.
    if (!allHits && haveBest) AppendHit(result, best, x1, y1, x2, y2);
}

// --- particles ------------------------------------------------------------------------

// The world, or null with "<name>() The current room does not have ...".
CPhysicsWorld* ParticleWorld(const char* name) {
    // The error names the builtin, as many particle builtins share this check. The caller must
    // still stop when it gets null.
    if (World() == nullptr) Error_Raise("%s() %s", name, kNoWorld);
    return World();
}

// The buffer of argument i, or null with "Illegal Buffer Index".
IBuffer* BufferArg(int32_t argc, RValue* args, int32_t i) {
    const int64_t ref = Arg_GetRefChecked(argc, args, i, kRefTypeBuffer, nullptr, true, false);
    // -1 is the answer for a reference that did not resolve, so it is not used as a buffer index.
    // Such a reference and a buffer that no longer exists end in the same message.
    IBuffer* b = ref == -1 ? nullptr : Buffer_Get(int32_t(uint32_t(ref)));
    if (b == nullptr) {
        Error_Raise("Illegal Buffer Index");
        return nullptr;
    }
    return b;
}

constexpr uint32_t kRefSprite = 0x01000001;  // sprite references

// The result is not tested here; whatever the lookup gives goes straight on to the drawing call.
int32_t SpriteArg(int32_t argc, RValue* args, int32_t i) {
    return int32_t(Arg_GetRefChecked(argc, args, i, kRefSprite, nullptr, true, true));
}

// Common frame of the particle builtins. preset is true for those that answer with a number: -1 is
// then written before the world is looked up and remains if there is none. With false, result is
// never touched. The body runs only with a world and reaches it as w; since some bodies read no
// arguments, the casts to void keep the compiler quiet.
#define VN_PARTICLE(Fn, name, preset, body)                  \
    void Fn(VN_ARGS) {                                       \
        (void)self, (void)other, (void)argc, (void)args;     \
        if (preset) RValue_SetReal(&result, -1);             \
        CPhysicsWorld* w = ParticleWorld(name);              \
        if (w == nullptr) return;                            \
        body;                                                \
    }

// Positions, sizes and speeds go to the world as given, with no factor applied in these builtins.
// The extended draw is the one that converts an argument, turning its angle in degrees into
// radians, so 180 becomes about 3.1416. Builtins that fill a buffer deliver their data there and
// leave the -1 preset in result. Group queries differ just in the method called, which is why a
// second macro wraps this one for them.
VN_PARTICLE(F_ParticleCreate, "physics_particle_create", true,
            RValue_SetReal(&result, w->CreateParticle(U(argc, args, 0), F(argc, args, 1), F(argc, args, 2),
                                                      F(argc, args, 3), F(argc, args, 4), I(argc, args, 5),
                                                      F(argc, args, 6), I(argc, args, 7))))
VN_PARTICLE(F_ParticleDelete, "physics_particle_delete", false, w->DeleteParticle(I(argc, args, 0)))
VN_PARTICLE(F_ParticleDeleteRegionCircle, "physics_particle_delete_region_circle", false,
            w->DeleteParticlesInCircle(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2)))
VN_PARTICLE(F_ParticleDeleteRegionBox, "physics_particle_delete_region_box", false,
            w->DeleteParticlesInBox(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3)))
VN_PARTICLE(F_ParticleSetFlags, "physics_particle_set_flags", false,
            w->SetParticleFlags(I(argc, args, 0), U(argc, args, 1)))
VN_PARTICLE(F_ParticleSetCategoryFlags, "physics_particle_set_category_flags", false,
            w->SetParticleFlagsByCategory(I(argc, args, 0), U(argc, args, 1)))
VN_PARTICLE(F_ParticleDraw, "physics_particle_draw", false,
            PhysicsParticles_Draw(*w, U(argc, args, 0), I(argc, args, 1), SpriteArg(argc, args, 2), I(argc, args, 3)))
VN_PARTICLE(F_ParticleDrawExt, "physics_particle_draw_ext", false,
            PhysicsParticles_DrawExt(*w, U(argc, args, 0), I(argc, args, 1), SpriteArg(argc, args, 2),
                                     I(argc, args, 3), F(argc, args, 4), F(argc, args, 5),
                                     float(double(F(argc, args, 6)) * 3.14159265358979323846 / 180.0),
                                     I(argc, args, 7), F(argc, args, 8)))
VN_PARTICLE(F_ParticleCount, "physics_particle_count", true, RValue_SetReal(&result, w->GetParticleCount()))
VN_PARTICLE(F_ParticleGetData, "physics_particle_get_data", true, {
    if (IBuffer* b = BufferArg(argc, args, 0)) w->WriteAllParticleData(b, U(argc, args, 1));
})
VN_PARTICLE(F_ParticleGetDataParticle, "physics_particle_get_data_particle", true, {
    if (IBuffer* b = BufferArg(argc, args, 1)) w->WriteOneParticleData(b, U(argc, args, 2), I(argc, args, 0));
})
VN_PARTICLE(F_ParticleGroupGetData, "physics_particle_group_get_data", true, {
    if (IBuffer* b = BufferArg(argc, args, 1)) w->WriteParticleGroupData(b, U(argc, args, 2), I(argc, args, 0));
})
VN_PARTICLE(F_ParticleGroupBegin, "physics_particle_group_begin", false,
            w->BeginParticleGroup(U(argc, args, 0), U(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
                                  F(argc, args, 4), F(argc, args, 5), F(argc, args, 6), F(argc, args, 7),
                                  I(argc, args, 8), F(argc, args, 9), F(argc, args, 10), I(argc, args, 11)))
VN_PARTICLE(F_ParticleGroupCircle, "physics_particle_group_circle", false, w->SetParticleGroupCircle(F(argc, args, 0)))
VN_PARTICLE(F_ParticleGroupBox, "physics_particle_group_box", false,
            w->SetParticleGroupBox(F(argc, args, 0), F(argc, args, 1)))
VN_PARTICLE(F_ParticleGroupPolygon, "physics_particle_group_polygon", false, w->SetParticleGroupPolygon())
VN_PARTICLE(F_ParticleGroupAddPoint, "physics_particle_group_add_point", false,
            w->AddParticleGroupPoint(F(argc, args, 0), F(argc, args, 1)))
VN_PARTICLE(F_ParticleGroupEnd, "physics_particle_group_end", true, RValue_SetReal(&result, w->EndParticleGroup()))
VN_PARTICLE(F_ParticleGroupJoin, "physics_particle_group_join", false,
            w->JoinParticleGroups(I(argc, args, 0), I(argc, args, 1)))
VN_PARTICLE(F_ParticleGroupDelete, "physics_particle_group_delete", false, w->DeleteParticleGroup(I(argc, args, 0)))
VN_PARTICLE(F_ParticleSetGroupFlags, "physics_particle_set_group_flags", false,
            w->SetParticleGroupFlags(I(argc, args, 0), U(argc, args, 1)))

#define VN_GROUP_QUERY(Fn, name, method) \
    VN_PARTICLE(Fn, name, true, RValue_SetReal(&result, w->method(I(argc, args, 0))))
VN_GROUP_QUERY(F_ParticleGroupCount, "physics_particle_group_count", GetParticleGroupCount)
VN_GROUP_QUERY(F_ParticleGroupGetMass, "physics_particle_group_get_mass", GetParticleGroupMass)
VN_GROUP_QUERY(F_ParticleGroupGetInertia, "physics_particle_group_get_inertia", GetParticleGroupInertia)
VN_GROUP_QUERY(F_ParticleGroupGetCentreX, "physics_particle_group_get_centre_x", GetParticleGroupCentreX)
VN_GROUP_QUERY(F_ParticleGroupGetCentreY, "physics_particle_group_get_centre_y", GetParticleGroupCentreY)
VN_GROUP_QUERY(F_ParticleGroupGetVelX, "physics_particle_group_get_vel_x", GetParticleGroupVelocityX)
VN_GROUP_QUERY(F_ParticleGroupGetVelY, "physics_particle_group_get_vel_y", GetParticleGroupVelocityY)
VN_GROUP_QUERY(F_ParticleGroupGetAngVel, "physics_particle_group_get_ang_vel", GetParticleGroupAngularVelocity)
VN_GROUP_QUERY(F_ParticleGroupGetX, "physics_particle_group_get_x", GetParticleGroupX)
VN_GROUP_QUERY(F_ParticleGroupGetY, "physics_particle_group_get_y", GetParticleGroupY)
VN_GROUP_QUERY(F_ParticleGroupGetAngle, "physics_particle_group_get_angle", GetParticleGroupAngle)
VN_GROUP_QUERY(F_ParticleGetGroupFlags, "physics_particle_get_group_flags", GetParticleGroupFlags)
#undef VN_GROUP_QUERY

VN_PARTICLE(F_ParticleGetMaxCount, "physics_particle_get_max_count", true,
            RValue_SetReal(&result, w->GetParticleMaxCount()))
VN_PARTICLE(F_ParticleGetRadius, "physics_particle_get_radius", true, RValue_SetReal(&result, w->GetParticleRadius()))
VN_PARTICLE(F_ParticleGetDensity, "physics_particle_get_density", true,
            RValue_SetReal(&result, w->GetParticleDensity()))
VN_PARTICLE(F_ParticleGetDamping, "physics_particle_get_damping", true,
            RValue_SetReal(&result, w->GetParticleDamping()))
VN_PARTICLE(F_ParticleGetGravityScale, "physics_particle_get_gravity_scale", true,
            RValue_SetReal(&result, w->GetParticleGravityScale()))
VN_PARTICLE(F_ParticleSetMaxCount, "physics_particle_set_max_count", false, w->SetParticleMaxCount(I(argc, args, 0)))
VN_PARTICLE(F_ParticleSetRadius, "physics_particle_set_radius", false, w->SetParticleRadius(F(argc, args, 0)))
VN_PARTICLE(F_ParticleSetDensity, "physics_particle_set_density", false, w->SetParticleDensity(F(argc, args, 0)))
VN_PARTICLE(F_ParticleSetDamping, "physics_particle_set_damping", false, w->SetParticleDamping(F(argc, args, 0)))
VN_PARTICLE(F_ParticleSetGravityScale, "physics_particle_set_gravity_scale", false,
            w->SetParticleGravityScale(F(argc, args, 0)))

void F_ParticleDeleteRegionPoly(VN_ARGS) {
    (void)result, (void)self, (void)other;
    // Written out because the points have to be copied from a script list first, which takes more
    // than one statement.
    CPhysicsWorld* w = ParticleWorld("physics_particle_delete_region_poly");
    if (w == nullptr) return;
    CDS_List* list = DsList_Get(int64_t(I(argc, args, 0)));
    if (list == nullptr) return;
    // The list is flat, x and y in turn, so two entries make one point. Seven entries give three
    // points and the last value is ignored.
    const int32_t n = DsList_Count(list) / 2;
    // An empty list or a single value makes no point, and the call ends without an error. This
    // also keeps the size below from being built from zero or a negative count.
    if (n <= 0) return;
    std::vector<float> xy(size_t(n) * 2);
    // Runs to 2 * n and not to the list's length, so an odd last entry can never be written past
    // the end of xy. Each entry is converted as a one-element argument list.
    for (int32_t k = 0; k < 2 * n; ++k) xy[size_t(k)] = float(Arg_GetReal(1, DsList_At(list, k), 0));
    // The count passed is in points, not in floats.
    w->DeleteParticlesInPolygon(xy.data(), n);
}
#undef VN_PARTICLE

// --- debug drawing --------------------------------------------------------------------

void F_WorldDrawDebug(VN_ARGS) {
    (void)result, (void)self, (void)other;
    if (World() == nullptr) {
        Error_Raise("%s", kNoWorld);
        return;
    }
    World()->DrawDebug(U(argc, args, 0));
}

void F_DrawDebug(VN_ARGS) {
    (void)result, (void)other, (void)argc, (void)args;
    if (World() == nullptr) {
        Error_Raise("%s", kNoWorld);
        return;
    }
    CInstancePhysics* r = self != nullptr ? PhysicsBody_Of(self->physicsBody) : nullptr;
    // An instance without a body draws nothing and raises no error, so a shared draw script can
    // call this for any instance. The inverse factor turns metres back into pixels: a factor of
    // 0.1 gives 10 pixels per metre.
    if (r != nullptr) r->DrawDebug(1.0f / World()->pixelToMetre);
}

void F_Debug(VN_ARGS) {
    (void)result, (void)self, (void)other;
    Physics_SetDebugMode(B(argc, args, 0));
}

#undef VN_JOINT_CREATOR
#undef VN_ARGS

}  // namespace function_physics

// Attaches one fixture to every live instance that the target covers, creating a body for each.
// The answer is the value for the last one: a target with three instances makes three bodies and
// returns the third's number. -1 means an error or that no instance qualified.
int32_t Physics_BindFixture(CInstance* self, CInstance* other, int32_t fixtureId, int32_t target, float offsetX,
                            float offsetY) {
    CPhysicsFixture* fixture = PhysicsFixture_Find(fixtureId);
    if (fixture == nullptr) {
        Error_Raise("The physics fixture does not exist");
        return -1;
    }
    // The world is checked before the loop, so a missing one is reported once and not for each
    // instance, and no instance is left half bound.
    CPhysicsWorld* world = function_physics::World();
    if (world == nullptr) {
        Error_Raise("Cannot bind a fixture if no physics world exists for the current room");
        return -1;
    }
    int32_t last = -1;
    InstanceIterator it;
    for (InstanceIterator_Begin(&it, target, self, other, false); CInstance* i = InstanceIterator_Current(&it);
         InstanceIterator_Advance(&it)) {
        if ((i->instanceFlags & function_physics::kSkipped) != 0) continue;
        last = world->CreateBody(fixture, i, offsetX, offsetY, false);
    }
    return last;
}

namespace {
// Kept in step with the installed hook by Physics_SetDebugMode(), which is the only place that
// changes it.
bool s_physicsDebug = false;
}

// Reports a failed physics condition in one of two ways. In debug mode it becomes a script error
// holding just the condition; otherwise it is a console line that also names the builtin, and is
// dropped when there is no console. The text goes through "%s" so that a percent sign in it is not
// read as a format.
void Physics_AssertHook(const char* builtin, const char* condition) {
    if (s_physicsDebug) {
        Error_Raise("%s", condition);
    } else if (g_DebugConsole != nullptr) {
        g_DebugConsole->Output("%s: %s\n", builtin, condition);
    }
}

void Physics_SetDebugMode(bool on) {
    // The flag is set before the hook is installed, so a condition reported through the hook
    // already takes the error branch. Switching off passes null, which removes the hook; the
    // console branch then serves direct calls.
    s_physicsDebug = on;
    box2d::SetRefusalHook(on ? Physics_AssertHook : nullptr);
}

bool Physics_DebugMode() { return s_physicsDebug; }

// Publishes the builtins under their script names. The number after each function is its argument
// count and has to match the indexes the function reads, which start at 0.
void Builtins_RegisterPhysics() {
    using namespace function_physics;
    Function_Add("physics_world_create", F_WorldCreate, 1, 0);
    Function_Add("physics_world_gravity", F_WorldGravity, 2, 0);
    Function_Add("physics_world_update_speed", F_WorldUpdateSpeed, 1, 0);
    Function_Add("physics_world_update_iterations", F_WorldUpdateIterations, 1, 0);
    Function_Add("physics_world_draw_debug", F_WorldDrawDebug, 1, 0);
    Function_Add("physics_pause_enable", F_PauseEnable, 1, 0);
    Function_Add("physics_fixture_create", F_FixtureCreate, 0, 0);
    Function_Add("physics_fixture_set_kinematic", F_FixtureSetKinematic, 1, 0);
    Function_Add("physics_fixture_set_awake", F_FixtureSetAwake, 2, 0);
    Function_Add("physics_fixture_set_density", F_FixtureSetDensity, 2, 0);
    Function_Add("physics_fixture_set_restitution", F_FixtureSetRestitution, 2, 0);
    Function_Add("physics_fixture_set_friction", F_FixtureSetFriction, 2, 0);
    Function_Add("physics_fixture_set_collision_group", F_FixtureSetCollisionGroup, 2, 0);
    Function_Add("physics_fixture_set_sensor", F_FixtureSetSensor, 2, 0);
    Function_Add("physics_fixture_set_linear_damping", F_FixtureSetLinearDamping, 2, 0);
    Function_Add("physics_fixture_set_angular_damping", F_FixtureSetAngularDamping, 2, 0);
    Function_Add("physics_fixture_set_circle_shape", F_FixtureSetCircleShape, 2, 0);
    Function_Add("physics_fixture_set_box_shape", F_FixtureSetBoxShape, 3, 0);
    Function_Add("physics_fixture_set_edge_shape", F_FixtureSetEdgeShape, 5, 0);
    Function_Add("physics_fixture_set_polygon_shape", F_FixtureSetPolygonShape, 1, 0);
    Function_Add("physics_fixture_set_chain_shape", F_FixtureSetChainShape, 2, 0);
    Function_Add("physics_fixture_add_point", F_FixtureAddPoint, 3, 0);
    // The plain form takes the fixture and the target; the extended one adds two offsets, hence 2
    // and 4. Both end in Physics_BindFixture().
    Function_Add("physics_fixture_bind", F_FixtureBind, 2, 0);
    Function_Add("physics_fixture_bind_ext", F_FixtureBindExt, 4, 0);
    Function_Add("physics_fixture_delete", F_FixtureDelete, 1, 0);
    Function_Add("physics_apply_force", F_ApplyForce, 4, 0);
    Function_Add("physics_apply_impulse", F_ApplyImpulse, 4, 0);
    Function_Add("physics_apply_angular_impulse", F_ApplyAngularImpulse, 1, 0);
    Function_Add("physics_apply_local_force", F_ApplyLocalForce, 4, 0);
    Function_Add("physics_apply_local_impulse", F_ApplyLocalImpulse, 4, 0);
    Function_Add("physics_apply_torque", F_ApplyTorque, 1, 0);
    Function_Add("physics_mass_properties", F_MassProperties, 4, 0);
    Function_Add("physics_draw_debug", F_DrawDebug, 0, 0);
    Function_Add("physics_test_overlap", F_TestOverlap, 4, 0);
    Function_Add("physics_remove_fixture", F_RemoveFixture, 2, 0);
    Function_Add("physics_get_friction", F_GetFriction, 1, 0);
    Function_Add("physics_get_density", F_GetDensity, 1, 0);
    Function_Add("physics_get_restitution", F_GetRestitution, 1, 0);
    Function_Add("physics_set_friction", F_SetFriction, 2, 0);
    Function_Add("physics_set_density", F_SetDensity, 2, 0);
    Function_Add("physics_set_restitution", F_SetRestitution, 2, 0);
    // Joint counts include the two instances that come first, so the distance joint's 7 are two
    // instances and five settings.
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
    Function_Add("physics_particle_create", F_ParticleCreate, 8, 0);
    Function_Add("physics_particle_delete", F_ParticleDelete, 1, 0);
    Function_Add("physics_particle_delete_region_circle", F_ParticleDeleteRegionCircle, 3, 0);
    Function_Add("physics_particle_delete_region_box", F_ParticleDeleteRegionBox, 4, 0);
    Function_Add("physics_particle_delete_region_poly", F_ParticleDeleteRegionPoly, 1, 0);
    Function_Add("physics_particle_set_flags", F_ParticleSetFlags, 2, 0);
    Function_Add("physics_particle_set_category_flags", F_ParticleSetCategoryFlags, 2, 0);
    Function_Add("physics_particle_draw", F_ParticleDraw, 4, 0);
    Function_Add("physics_particle_draw_ext", F_ParticleDrawExt, 9, 0);
    Function_Add("physics_particle_count", F_ParticleCount, 0, 0);
    Function_Add("physics_particle_get_data", F_ParticleGetData, 2, 0);
    Function_Add("physics_particle_get_data_particle", F_ParticleGetDataParticle, 3, 0);
    Function_Add("physics_particle_group_begin", F_ParticleGroupBegin, 12, 0);
    Function_Add("physics_particle_group_circle", F_ParticleGroupCircle, 1, 0);
    Function_Add("physics_particle_group_box", F_ParticleGroupBox, 2, 0);
    Function_Add("physics_particle_group_polygon", F_ParticleGroupPolygon, 1, 0);
    Function_Add("physics_particle_group_add_point", F_ParticleGroupAddPoint, 2, 0);
    Function_Add("physics_particle_group_end", F_ParticleGroupEnd, 0, 0);
    Function_Add("physics_particle_group_join", F_ParticleGroupJoin, 2, 0);
    Function_Add("physics_particle_group_delete", F_ParticleGroupDelete, 1, 0);
    Function_Add("physics_particle_group_count", F_ParticleGroupCount, 1, 0);
    Function_Add("physics_particle_group_get_data", F_ParticleGroupGetData, 3, 0);
    Function_Add("physics_particle_group_get_mass", F_ParticleGroupGetMass, 1, 0);
    Function_Add("physics_particle_group_get_inertia", F_ParticleGroupGetInertia, 1, 0);
    Function_Add("physics_particle_group_get_centre_x", F_ParticleGroupGetCentreX, 1, 0);
    Function_Add("physics_particle_group_get_centre_y", F_ParticleGroupGetCentreY, 1, 0);
    Function_Add("physics_particle_group_get_vel_x", F_ParticleGroupGetVelX, 1, 0);
    Function_Add("physics_particle_group_get_vel_y", F_ParticleGroupGetVelY, 1, 0);
    Function_Add("physics_particle_group_get_ang_vel", F_ParticleGroupGetAngVel, 1, 0);
    Function_Add("physics_particle_group_get_x", F_ParticleGroupGetX, 1, 0);
    Function_Add("physics_particle_group_get_y", F_ParticleGroupGetY, 1, 0);
    Function_Add("physics_particle_group_get_angle", F_ParticleGroupGetAngle, 1, 0);
    Function_Add("physics_particle_set_group_flags", F_ParticleSetGroupFlags, 2, 0);
    Function_Add("physics_particle_get_group_flags", F_ParticleGetGroupFlags, 1, 0);
    Function_Add("physics_particle_get_max_count", F_ParticleGetMaxCount, 0, 0);
    Function_Add("physics_particle_get_radius", F_ParticleGetRadius, 0, 0);
    Function_Add("physics_particle_get_density", F_ParticleGetDensity, 0, 0);
    Function_Add("physics_particle_get_damping", F_ParticleGetDamping, 0, 0);
    Function_Add("physics_particle_get_gravity_scale", F_ParticleGetGravityScale, 0, 0);
    Function_Add("physics_particle_set_max_count", F_ParticleSetMaxCount, 1, 0);
    Function_Add("physics_particle_set_radius", F_ParticleSetRadius, 1, 0);
    Function_Add("physics_particle_set_density", F_ParticleSetDensity, 1, 0);
    Function_Add("physics_particle_set_damping", F_ParticleSetDamping, 1, 0);
    Function_Add("physics_particle_set_gravity_scale", F_ParticleSetGravityScale, 1, 0);
    // 5 is the smallest useful count, not the largest: F_Raycast() tests argc itself and accepts
    // two more.
    Function_Add("physics_raycast", F_Raycast, 5, 0);
    Function_Add("physics_debug", F_Debug, 1, 0);
}
