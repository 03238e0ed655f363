// Instance motion between the Step and collision phases: friction and
// gravity, path following with its end actions, path_start, motion_add, and
// the making of physics bodies.
#include <cmath>

#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Object/Instance.h"
#include "runner/Object/Object.h"
#include "runner/Path/Path.h"
#include "runner/Physics/PhysicsWorld.h"
#include "runner/Object/RoomContents.h"
#include "runner/Sprite/Sprite_Class.h"

namespace instance_motion_cpp {

constexpr float kPi = 3.1415927f;

}  // namespace instance_motion_cpp

// Friction comes first, so gravity is added to components already rebuilt from the slowed speed.
void CInstance::ApplyFrictionAndGravity() {
    if (friction != 0.0f && speed != 0.0f) {
        const float s = speed;
        const float next = s > 0.0f ? s - friction : s + friction;
        // Friction may not push the speed through zero and reverse the motion: speed 0.3 with
        // friction 0.5 gives next = -0.2, which becomes 0. A negative speed is handled as the
        // mirror image, and a next of exactly 0 takes the other branch with the same result.
        if ((s > 0.0f && next < 0.0f) || (s < 0.0f && next > 0.0f)) {
            speed = 0.0f;
        } else if (next != s) {
            speed = next;
        }
        ComputeHVSpeed();
    }
    if (gravity != 0.0f) {
        // Angles are in degrees and y grows downwards, hence the minus on the sine: a
        // gravityDirection of 270 has a sine of -1, so vspeed rises by gravity and the instance
        // falls.
        const float a = gravityDirection * instance_motion_cpp::kPi / 180.0f;
        hspeed += std::cos(a) * gravity;
        vspeed -= std::sin(a) * gravity;
        ComputeDirectionAndSpeed();
    }
}

// Adds a vector of length s in direction d to the current motion instead of replacing it, then
// brings direction and speed back in line with the new components.
void CInstance::AddMotion(float d, float s) {
    const float a = d * instance_motion_cpp::kPi / 180.0f;
    hspeed += std::cos(a) * s;
    vspeed -= std::sin(a) * s;
    ComputeDirectionAndSpeed();
}

// Advances the position along the path, applies the end action, then places the instance on the
// resulting point. True means that the position is at an end while the path speed is not 0; false
// also covers having no usable path.
bool CInstance::StepPath() {
    if (path == nullptr) return false;
    InstancePathRecord* r = path;
    const CPath* p = Path_Data(r->pathIndex);
    // The negated comparison rejects a NaN length as well as 0, and the length is a divisor below.
    if (p == nullptr || !(p->GetLength() > 0.0f)) return false;
    const float a = r->pathOrientation * instance_motion_cpp::kPi / 180.0f;
    const float c = std::cos(a), sn = std::sin(a);

    // Point speed is a percentage. With pathSpeed 4, point speed 100, scale 1 and length 200 the
    // step is 4 * (100 / 100) / 200 = 0.02 of the path; a scale of 2 halves it, because the drawn
    // path is twice as long.
    float pointSpeed = 100.0f;
    p->GetPosition(r->pathPosition, nullptr, nullptr, &pointSpeed);
    // With a path scale of 0 the step is infinite; with a speed of 0 too it
    // is NaN, which would poison the position: the position then stays.
    const float step = r->pathSpeed * (pointSpeed / (100.0f * r->pathScale)) / p->GetLength();
    if (!std::isnan(step)) SetPathPosition(r->pathPosition + step);

    bool result = false;
    // The comparison is exact, so an end action runs only when the position sits precisely on 0 or
    // 1.
    if (r->pathPosition == 0.0f || r->pathPosition == 1.0f) {
        result = r->pathSpeed != 0.0f;
        // The sign of the speed tells an end just reached from one being left: position 0 with a
        // positive speed is the start of a forward run and must not trigger actions 0 to 3.
        const bool backward = r->pathPosition == 0.0f && r->pathSpeed < 0.0f;
        const bool forward = r->pathPosition == 1.0f && r->pathSpeed > 0.0f;
        switch (r->pathEndAction) {
            case 0:
                // Only the index is cleared. The local p stays in use below, so the instance is
                // still placed on the end point in this step.
                if (backward || forward) r->pathIndex = -1;
                break;
            case 1:
                if (backward) r->pathPosition = 1.0f;
                else if (forward) r->pathPosition = 0.0f;
                break;
            case 2: {
                // Moves the path's start by the scaled and rotated vector between its two ends, so
                // that the next lap begins where this one finished. A path from (0, 0) to (100, 0)
                // at scale 1 and orientation 0, started at x = 50, continues from x = 150.
                const float dx = p->GetX(1.0f) - p->GetX(0.0f), dy = p->GetY(1.0f) - p->GetY(0.0f);
                const float ddx = (c * dx + sn * dy) * r->pathScale, ddy = (c * dy - sn * dx) * r->pathScale;
                if (forward) {
                    r->pathXStart += ddx;
                    r->pathYStart += ddy;
                    r->pathPosition = 0.0f;
                } else if (backward) {
                    r->pathXStart -= ddx;
                    r->pathYStart -= ddy;
                    r->pathPosition = 1.0f;
                }
                break;
            }
            case 3:
                if (backward) {
                    // Mirrors the position about the end reached, which leaves 0 at 0 and 1 at 1;
                    // the changed sign of the speed is what sends the instance back.
                    r->pathPosition = -r->pathPosition;
                    r->pathSpeed = std::fabs(r->pathSpeed);
                } else if (forward) {
                    r->pathPosition = 2.0f - r->pathPosition;
                    r->pathSpeed = -std::fabs(r->pathSpeed);
                }
                break;
            default:
                r->pathPosition = 1.0f;
                r->pathIndex = -1;
                break;
        }
    }

    // Path points are taken relative to the first point, then rotated, scaled and added to the
    // start. With orientation 90, c is 0 and sn is 1, so the offset (10, 0) becomes (0, -10),
    // which is up on the screen.
    const float px = p->GetX(r->pathPosition) - p->GetX(0.0f);
    const float py = p->GetY(r->pathPosition) - p->GetY(0.0f);
    const float nx = (c * px + sn * py) * r->pathScale + r->pathXStart;
    const float ny = (c * py - sn * px) * r->pathScale + r->pathYStart;
    // The displacement is stored as hspeed and vspeed so that the direction can be derived from
    // it. This needs the old x and y, so SetPosition has to come last.
    if (nx - x != hspeed) {
        hspeed = nx - x;
        ComputeDirectionAndSpeed();
    }
    if (ny - y != vspeed) {
        vspeed = ny - y;
        ComputeDirectionAndSpeed();
    }
    // The path has already supplied this step's movement; a speed left here would be added to it
    // as ordinary motion.
    if (speed != 0.0f) {
        speed = 0.0f;
        ComputeHVSpeed();
    }
    SetPosition(nx, ny);
    return result;
}

void CInstance::StartPath(int32_t k, float pathSpeed, float scale, float orientation, bool relative,
                          int32_t endAction) {
    // A negative index ends here, with the rest of the path settings untouched.
    SetPathIndex(k);
    if (k < 0) return;
    const CPath* p = Path_Data(k);
    InstancePathRecord* r = PathRecord();
    if (p == nullptr || !(p->GetLength() > 0.0f)) {
        r->pathIndex = -1;
        return;
    }
    r->pathSpeed = pathSpeed;
    // A negative speed runs the path backwards, so it begins at the far end.
    r->pathPosition = pathSpeed >= 0.0f ? 0.0f : 1.0f;
    r->pathPositionPrevious = r->pathPosition;
    r->pathScale = scale;
    // The path is switched off before the instance has been moved.
    if (scale < 0.0f) {
        r->pathIndex = -1;
        return;
    }
    r->pathOrientation = orientation;
    r->pathEndAction = endAction;
    // An absolute path keeps its own room coordinates and the instance jumps onto it; a relative
    // one has its first point laid on the instance's present position.
    if (!relative) {
        SetPosition(p->GetX(r->pathPosition), p->GetY(r->pathPosition));
        r->pathXStart = p->GetX(0.0f);
        r->pathYStart = p->GetY(0.0f);
    } else {
        r->pathXStart = x;
        r->pathYStart = y;
    }
}

void CInstance::CreatePhysicsBody(CInstance* inst, RoomContents* room) {
    CObject* o = inst->object;
    if (o == nullptr || !o->usesPhysics || Sprite_Data(inst->spriteIndex) == nullptr || room == nullptr ||
        room->physicsWorld == nullptr)
        return;
    CPhysicsWorld* world = room->physicsWorld;
    const float s = world->pixelToMetre;
    if (o->pointCount <= 0 || o->physicsPoints == nullptr) {
        g_ErrorConsole->Output("Physics data with no vertices found, ignoring\n");
        return;
    }
    const float* pts = o->physicsPoints;
    const float xs = inst->imageXScale, ys = inst->imageYScale;
    float offsetX = 0, offsetY = 0;
    // The fixture is a temporary description of the body, so each way out from here on has to
    // delete it.
    CPhysicsFixture* f = PhysicsFixture_Create();
    switch (o->shapeKind) {
        case 0:
            // A circle takes two points: the centre in the first and the radius in the x of the
            // second.
            if (o->pointCount < 2) {
                PhysicsFixture_Delete(f->id);
                Error_Raise("Corrupt shape data for %s\n", o->name != nullptr ? o->name : "");
                return;
            }
            // A circle stretched unevenly would be an ellipse, which the circle shape can't
            // express, so both scales must agree to within 0.0001.
            if (std::fabs(xs - ys) >= 0.0001f) {
                PhysicsFixture_Delete(f->id);
                Error_Raise("Image scale for physics object using circle collision should not vary across axes: %s\n",
                            o->name != nullptr ? o->name : "");
                return;
            }
            // The radius is converted to metres, while the offsets below stay in pixels. A radius
            // of 16 at scale 2 with 0.1 metres per pixel gives 3.2.
            f->SetCircleShape(s * pts[2] * xs);
            offsetX = -pts[0] * xs;
            offsetY = -pts[1] * xs;
            break;
        case 1:
        case 2: {
            f->SetPolygonShape();
            // Mirroring on one axis reverses the winding of the polygon, so the points are added
            // last to first to restore it: with 4 points, i runs 3, 2, 1, 0. Two negative scales
            // amount to a half turn and keep the order.
            const bool reverse = xs * ys < 0.0f;
            for (int32_t k = 0; k < o->pointCount; ++k) {
                const int32_t i = reverse ? o->pointCount - 1 - k : k;
                f->AddPoint(s * pts[2 * i] * xs, s * pts[2 * i + 1] * ys);
            }
            break;
        }
        default:
            break;
    }
    f->linearDamping = o->linearDamping;
    f->angularDamping = o->angularDamping;
    f->sensor = o->sensor;
    f->collisionGroup = o->collisionGroup;
    f->density = o->density;
    f->restitution = o->restitution;
    f->SetFriction(o->friction);
    f->awake = o->awake;
    if (o->kinematic) f->kinematic = true;
    world->CreateBody(f, inst, offsetX, offsetY, true);
    PhysicsFixture_Delete(f->id);
}

// The old body is freed in any case, so an instance whose object doesn't use physics, or whose new
// body can't be made, ends up without one.
void CInstance::RecreatePhysicsBody(CInstance* inst, RoomContents* room) {
    Physics_FreeInstanceBody(inst);
    if (inst->object != nullptr && inst->object->usesPhysics) CreatePhysicsBody(inst, room);
}
