// Coverage-guided fuzz target of the physics layer: the input is read as a
// sequence of calls (fixtures and their points, bindings, joints, setters,
// forces, value codes, steps, removals and destructions, particles, particle
// groups, particle data into buffers, debug drawing) with arguments
// drawn from the bytes, some of them NaN, infinite or huge, run against a
// fresh world with four instances. Box2D is built with assertions on, so a
// value the checks let through would abort the process.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzInit.h"
#include "runner/Buffer/Buffer.h"
#include "runner/Object/Instance.h"
#include "runner/Physics/PhysicsJoint.h"
#include "runner/Physics/PhysicsWorld.h"

namespace {

// A cursor over the input that doesn't own it. Once the bytes run out, Byte gives 0, Float gives
// 0.0 and Bool gives false, so an operation begun near the end still gets all its arguments and
// the caller's loop stops afterwards.
struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t Byte() {
        // Returning before p moves keeps the pointer from passing the end of the input.
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    // Takes one or two bytes. A first byte under 16 picks a special value, so about one float in
    // sixteen is an edge case on evenly spread bytes. Any other gives a plain number from -28 to
    // just under 33: bytes 130 and 128 give (130 - 128) * 0.25 + 128 / 256 = 1.0.
    float Float() {
        static const float kSpecial[] = {0.0f,  -0.0f, 1.0f,   -1.0f,  NAN,    INFINITY, -INFINITY, 1e30f,
                                         -1e30f, 1e-30f, 0.5f, 100.0f, 0.005f, 1e-6f,   3.0f,      -50.0f};
        const uint8_t b = Byte();
        // The table has to keep 16 entries to match this bound. A byte of 4 gives NaN and leaves
        // the next byte for the next read.
        if (b < 16) return kSpecial[b];
        return (float(b) - 128.0f) * 0.25f + float(Byte()) / 256.0f;
    }
    bool Bool() { return (Byte() & 1) != 0; }
};

// Drops both strings. Random arguments are refused often, and reporting each refusal would slow
// the run and flood its output.
void Quiet(const char*, const char*) {}

// Debug drawing that goes nowhere (no renderer here).
class NullCanvas : public box2d::DebugCanvas {
public:
    // Hands back the colour last set, so drawing code that saves and restores the colour sees
    // consistent values.
    uint32_t GetColour() override { return colour; }
    void SetColour(uint32_t c) override { colour = c; }
    void Line(float, float, float, float) override {}
    void Triangle(float, float, float, float, float, float) override {}
    void Ellipse(float, float, float, float, bool) override {}
    void Rectangle(float, float, float, float) override {}
    uint32_t colour = 0;
};
// Static because g_PhysicsDebugCanvas keeps its address for every input of the process.
NullCanvas s_canvas;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    box2d::SetRefusalHook(Quiet);
    g_PhysicsDebugCanvas = &s_canvas;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    auto* world = new CPhysicsWorld(0.1f, 60);
    // A world may hold a million particles, whose steps take seconds under
    // the sanitizers; the runs keep to a few thousand.
    constexpr int32_t kParticleLimit = 4096;
    world->SetParticleMaxCount(kParticleLimit);
    std::vector<CInstance*> instances;
    for (int32_t k = 0; k < 4; ++k) instances.push_back(new CInstance(float(k) * 20.0f, 0.0f, 100001 + k, -1, false));
    // One fixture serves the whole input. Its shape, points and settings build up over the
    // operations, and each body is made from whatever state it has by then.
    CPhysicsFixture* fixture = PhysicsFixture_Create();
    // Ids of the joints created so far. An id stays here after its joint is gone, so later picks
    // also try lookups and deletions with stale ids.
    std::vector<int32_t> joints;
    // One byte picks one of the four instances, so two picks in a row may give the same one.
    auto inst = [&] { return instances[in.Byte() % instances.size()]; };
    // The picked instance may have no body, so each user of this checks for null before calling
    // anything on the result.
    auto record = [&] { return PhysicsBody_Of(inst()->physicsBody); };
    // Each operation takes at least its selector byte, so the loop ends with the data. The cap of
    // 400 bounds the time a long input can take.
    for (int32_t ops = 0; in.n > 0 && ops < 400; ++ops) {
        // The selector runs from 0 to 18. The cases list all of these but 15, which goes to the
        // default and sets the pause: a byte of 34 gives 34 % 19 = 15.
        switch (in.Byte() % 19) {
            case 0:
                // Choosing a shape and adding points are separate operations, so a polygon or
                // chain may reach CreateBody with no points, too few or very many.
                switch (in.Byte() % 5) {
                    case 0: fixture->SetCircleShape(in.Float()); break;
                    case 1: fixture->SetBoxShape(in.Float(), in.Float()); break;
                    case 2: fixture->SetEdgeShape(in.Float(), in.Float(), in.Float(), in.Float()); break;
                    case 3: fixture->SetPolygonShape(); break;
                    default: fixture->SetChainShape(in.Bool()); break;
                }
                break;
            case 1:
                fixture->AddPoint(in.Float(), in.Float());
                break;
            case 2:
                // Density, restitution and damping are written straight to the fields, so a NaN or
                // infinity can sit in the fixture until CreateBody reads it. Friction goes through
                // its setter.
                fixture->density = in.Float();
                fixture->SetFriction(in.Float());
                fixture->restitution = in.Float();
                // The cast wraps bytes above 127 to negative groups: 200 becomes -56.
                fixture->collisionGroup = int8_t(in.Byte());
                fixture->sensor = in.Bool();
                fixture->kinematic = in.Bool();
                fixture->linearDamping = in.Float();
                break;
            case 3: {
                // The instance is picked once, so the odd angle is set on the same instance that
                // then receives the body.
                CInstance* i = inst();
                i->imageAngle = in.Float();
                world->CreateBody(fixture, i, in.Float(), in.Float(), in.Bool());
                break;
            }
            case 4: {
                CInstancePhysics* a = record();
                CInstancePhysics* b = record();
                // Both ends need a body, but they may be the same one, so a joint from a body to
                // itself is tried too.
                if (a == nullptr || b == nullptr) break;
                // Stays -1 when no joint is made, as when a gear joint is chosen with fewer than
                // two ids on the list.
                int32_t id = -1;
                // Read before the kind of joint, so these two values sit at the same place in the
                // input for every kind.
                const float x = in.Float(), y = in.Float();
                switch (in.Byte() % 9) {
                    case 0: id = world->CreateDistanceJoint(a, b, x, y, in.Float(), in.Float(), in.Bool()); break;
                    case 1: id = world->CreateRopeJoint(a, b, x, y, in.Float(), in.Float(), in.Float(), false); break;
                    case 2:
                        id = world->CreateRevoluteJoint(a, b, x, y, in.Float(), in.Float(), in.Bool(), in.Float(),
                                                        in.Float(), in.Bool(), false);
                        break;
                    case 3:
                        id = world->CreatePrismaticJoint(a, b, x, y, in.Float(), in.Float(), in.Float(), in.Float(),
                                                         in.Bool(), in.Float(), in.Float(), in.Bool(), false);
                        break;
                    case 4:
                        id = world->CreatePulleyJoint(a, b, x, y, in.Float(), in.Float(), in.Float(), in.Float(),
                                                      in.Float(), in.Float(), in.Float(), false);
                        break;
                    case 5:
                        id = world->CreateWheelJoint(a, b, x, y, in.Float(), in.Float(), in.Bool(), in.Float(),
                                                     in.Float(), in.Float(), in.Float(), false);
                        break;
                    case 6:
                        // A gear joint is built on two earlier joints. Both picks may name the
                        // same joint or one since deleted, and the lookup results are passed on as
                        // they are.
                        if (joints.size() >= 2) {
                            id = world->CreateGearJoint(a, b, PhysicsJoint_Find(joints[in.Byte() % joints.size()]),
                                                        PhysicsJoint_Find(joints[in.Byte() % joints.size()]),
                                                        in.Float());
                        }
                        break;
                    case 7: id = world->CreateWeldJoint(a, b, x, y, in.Float(), in.Float(), in.Float(), false); break;
                    default: id = world->CreateFrictionJoint(a, b, x, y, in.Float(), in.Float(), false); break;
                }
                // Only positive ids count as created joints.
                if (id > 0) joints.push_back(id);
                break;
            }
            case 5:
                if (!joints.empty()) {
                    CPhysicsJoint* j = PhysicsJoint_Find(joints[in.Byte() % joints.size()]);
                    if (j != nullptr) {
                        // Codes 0 to 25 are tried on any kind of joint, whether or not that kind
                        // has such a value: a byte of 30 gives code 4.
                        const int32_t code = in.Byte() % 26;
                        if (in.Bool()) {
                            PhysicsJoint_SetValue(j, code, in.Float());
                        } else {
                            PhysicsJoint_GetValue(j, code);
                        }
                        // Called for every kind of joint, with or without a motor.
                        PhysicsJoint_EnableMotor(j, in.Bool());
                    }
                }
                break;
            case 6:
                // With no body the operation ends after the selector and the pick, and the bytes
                // that would have been its arguments are read as the next operations.
                if (CInstancePhysics* r = record()) {
                    switch (in.Byte() % 8) {
                        case 0: r->SetPosition(in.Float(), in.Float()); break;
                        case 1: Physics_SetLinearVelocity(r, in.Float(), in.Float()); break;
                        case 2: r->SetRotation(in.Float()); break;
                        case 3: r->SetAngularVelocity(in.Float()); break;
                        case 4: Physics_SetLinearDamping(r, in.Float()); break;
                        case 5: r->SetMassData(in.Float(), in.Float(), in.Float(), in.Float()); break;
                        case 6: Physics_SetActive(r, in.Bool()); break;
                        default: Physics_SetFixedRotation(r, in.Bool()); break;
                    }
                }
                break;
            case 7:
                if (CInstancePhysics* r = record()) {
                    // All four are read before the kind of push, so each kind takes the same
                    // number of reads, though the angular impulse and the torque use only the
                    // first.
                    const float a = in.Float(), b = in.Float(), c = in.Float(), d = in.Float();
                    switch (in.Byte() % 6) {
                        case 0: r->ApplyForce(a, b, c, d); break;
                        case 1: r->ApplyImpulse(a, b, c, d); break;
                        case 2: r->ApplyLocalForce(a, b, c, d); break;
                        case 3: r->ApplyLocalImpulse(a, b, c, d); break;
                        case 4: r->ApplyAngularImpulse(a); break;
                        default: r->ApplyTorque(a); break;
                    }
                }
                break;
            case 8: {
                // Zero and a negative speed are in the table, so the update also runs with rates
                // that give no usable time step.
                static const int32_t kSpeeds[] = {0, -5, 30, 60, 120, 600, 6000};
                world->updateSpeed = kSpeeds[in.Byte() % 7];
                // From 0 to 11, so a step with no iterations is included.
                world->iterations = in.Byte() % 12;
                // The second argument is 0, 30, 60 or 90, chosen apart from updateSpeed, so the
                // two need not agree.
                PhysicsWorldUpdate(world, int32_t(in.Byte() % 4) * 30, false);
                break;
            }
            case 9:
                // Only the body goes. The instance stays on the list and can be picked again
                // without one, or be given a new one by a later CreateBody.
                Physics_FreeInstanceBody(inst());
                break;
            case 10:
                // Only the flag is set. The memory stays until the end of the input, so later
                // operations meet an instance marked as destroyed but still readable.
                inst()->instanceFlags |= kInstanceDestroyed;
                break;
            case 11:
                if (CInstancePhysics* r = record()) {
                    // An id from 0 to 3, with no check here that the body has such a fixture.
                    const int32_t id = in.Byte() % 4;
                    switch (in.Byte() % 3) {
                        case 0: r->RemoveFixture(id); break;
                        case 1: r->SetFixtureDensity(id, in.Float()); break;
                        default: r->SetFixtureFriction(id, in.Float()); break;
                    }
                }
                break;
            case 12:
                // The id is left on the list, so the same joint may be deleted twice.
                if (!joints.empty()) PhysicsJoint_Delete(world, joints[in.Byte() % joints.size()]);
                break;
            case 13:
                world->SetGravity(in.Float(), in.Float());
                break;
            case 14:
                if (CInstancePhysics* r = record()) {
                    float nx = 0, ny = 0, f = 0;
                    // The outputs are not looked at: the call is run for its handling of odd rays,
                    // such as one of zero length or with a NaN end.
                    r->RayCast(in.Float(), in.Float(), in.Float(), in.Float(), in.Float(), &nx, &ny, &f);
                }
                // Runs even when the pick above had no body, and may test an instance against
                // itself.
                world->TestOverlap(inst(), inst(), in.Float(), in.Float(), in.Float());
                break;
            case 16:
                switch (in.Byte() % 10) {
                    case 0:
                        // Multiplying by 0x10101 repeats the byte in the three low bytes: 0x80
                        // becomes 0x808080.
                        world->CreateParticle(in.Byte(), in.Float(), in.Float(), in.Float(), in.Float(),
                                              int32_t(in.Byte()) * 0x10101, in.Float(), in.Byte() % 3);
                        break;
                    // Indices run from -2 to 253, so negative ones and ones past the last particle
                    // both come up.
                    case 1: world->DeleteParticle(int32_t(in.Byte()) - 2); break;
                    case 2: world->DeleteParticlesInCircle(in.Float(), in.Float(), in.Float()); break;
                    case 3: world->DeleteParticlesInBox(in.Float(), in.Float(), in.Float(), in.Float()); break;
                    case 4: {
                        float pts[80];
                        // At most 39 points, which fill 78 of the 80 floats. A larger modulus
                        // needs a larger array. Zero points are passed on too.
                        const int32_t n = in.Byte() % 40;
                        for (int32_t k = 0; k < 2 * n; ++k) pts[k] = in.Float();
                        world->DeleteParticlesInPolygon(pts, n);
                        break;
                    }
                    case 5: world->SetParticleFlags(int32_t(in.Byte()) - 2, in.Byte()); break;
                    case 6: world->SetParticleFlagsByCategory(in.Byte() % 3, in.Byte()); break;
                    case 7: world->SetParticleRadius(in.Float()); break;
                    case 8: {
                        // No limit (0 or less) is set and then bounded again.
                        const int32_t m = int32_t(in.Byte()) - 10;
                        world->SetParticleMaxCount(m);
                        if (m <= 0 || m > kParticleLimit) world->SetParticleMaxCount(kParticleLimit);
                        break;
                    }
                    default:
                        world->SetParticleDamping(in.Float());
                        world->SetParticleGravityScale(in.Float());
                        world->SetParticleDensity(in.Float());
                        break;
                }
                break;
            case 17:
                // Beginning a group, shaping it, adding points and ending it are separate
                // operations, so they arrive in any order, including an end without a beginning or
                // two beginnings in a row.
                switch (in.Byte() % 8) {
                    case 0:
                        world->BeginParticleGroup(in.Byte(), in.Byte(), in.Float(), in.Float(), in.Float(), in.Float(),
                                                  in.Float(), in.Float(), int32_t(in.Byte()), in.Float(), in.Float(),
                                                  in.Byte() % 3);
                        break;
                    case 1: world->SetParticleGroupCircle(in.Float()); break;
                    case 2: world->SetParticleGroupBox(in.Float(), in.Float()); break;
                    case 3: world->SetParticleGroupPolygon(); break;
                    case 4: world->AddParticleGroupPoint(in.Float(), in.Float()); break;
                    case 5: world->EndParticleGroup(); break;
                    // Both indices run from -1 to 6 and may be equal, so joining a group to itself
                    // or to one that doesn't exist is tried.
                    case 6: world->JoinParticleGroups(int32_t(in.Byte() % 8) - 1, int32_t(in.Byte() % 8) - 1); break;
                    default: world->DeleteParticleGroup(int32_t(in.Byte() % 8) - 1); break;
                }
                break;
            case 18: {
                // The same index, from -1 to 6, is used for the queries and the group write below,
                // whether or not such a group exists.
                const int32_t g = int32_t(in.Byte() % 8) - 1;
                world->GetParticleGroupCentreX(g);
                world->GetParticleGroupAngularVelocity(g);
                world->GetParticleGroupInertia(g);
                // Built from a byte of 0 to 255, a value of 0 to 2 and a power of two of 1, 2, 4
                // or 8. It lives for this one operation, so each write starts on a new buffer.
                IBuffer buffer(int32_t(in.Byte()), in.Byte() % 3, 1 << (in.Byte() % 4));
                const uint32_t flags = in.Byte();
                switch (in.Byte() % 4) {
                    case 0: world->WriteAllParticleData(&buffer, flags); break;
                    case 1: world->WriteParticleGroupData(&buffer, flags, g); break;
                    case 2: world->WriteOneParticleData(&buffer, flags, int32_t(in.Byte()) - 2); break;
                    // The last two arguments are drawn separately from -2 to 253, so negative
                    // values and ranges that reach past the last particle are tried.
                    default: world->WriteParticleData(&buffer, flags, int32_t(in.Byte()) - 2, int32_t(in.Byte()) - 2); break;
                }
                // Draws through the canvas set at start-up, so the drawing code walks the world's
                // current contents without a renderer.
                world->DrawDebug(in.Byte());
                world->DrawDebugParticles();
                if (CInstancePhysics* r = record()) r->DrawDebug(10);
                break;
            }
            default:
                world->paused = in.Bool();
                break;
        }
    }
    // The world goes first, while the instances given to its bodies still exist.
    delete world;
    // Covers the instances flagged as destroyed as well, since no operation above deletes one.
    for (CInstance* i : instances) delete i;
    // The fixture is released by its id and is not part of the world, so without this call each
    // input would leave one behind.
    PhysicsFixture_Delete(fixture->id);
    return 0;
}
