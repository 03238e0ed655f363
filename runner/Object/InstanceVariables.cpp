/*
 * Reads and writes the builtin variables of an instance. Getters turn a field, a flag bit or a
 * physics value into an RValue; setters convert the RValue and then store it or pass it to the
 * instance's own setter. They share one signature, whose index argument matters only to the alarm
 * and contact rows, and return false when the access failed. What depends on a value is kept in
 * step around the access: a stale box is recomputed on read, and writes tell the depth queue, the
 * collision tree or the layers. Physics lengths are converted between the world's metres and the
 * game's pixels.
 */
#include "runner/Object/InstanceVariables.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Object/Collision.h"
#include "runner/Object/Instance.h"
#include "runner/Object/InstanceQueues.h"
#include "runner/Object/Object.h"
#include "runner/Physics/PhysicsWorld.h"
#include "runner/Object/RoomContents.h"
#include "runner/Run/FrameClock.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Support/DsContainers.h"
#include "runner/Variable/BuiltinVariables.h"

// The multisample counts the graphics device supports for both the colour and
// the depth format (set when the device is made; 0 without one).
extern uint32_t g_AASupportMask;

// Index of the ds_map that event_data refers to; -1 stands for no map. The index below does the
// same for iap_data.
int32_t g_EventDataMapIndex = -1;
int32_t g_IapDataMapIndex = -1;

namespace instance_variables {

// Type words of references. PutRef places one in the upper 32 bits of the value, and Arg_GetRef
// gets the same word as the type to accept, so the reading and writing side of a variable must use
// the same constant.
constexpr uint32_t kRefObject = 0x01000000;
constexpr uint32_t kRefSprite = 0x01000001;
constexpr uint32_t kRefPath = 0x01000004;
constexpr uint32_t kRefTimeline = 0x01000007;
constexpr uint32_t kRefLayer = 0x08000006;
// About 57.29578. The physics state keeps angles in radians and the variables read in degrees:
// 1.5707964 becomes 90.
constexpr float kRadiansToDegrees = 180.0f / 3.1415927f;

// --- value conversions ---------------------------------------------------------

double Real(const RValue* v) { return RValue_AsReal(v); }
// Instance fields are floats, so a written real loses precision here: 16777217 is stored as
// 16777216.
float Float(const RValue* v) { return static_cast<float>(Real(v)); }

// A real to a 32-bit integer: NaN gives 0, values beyond the range the
// nearest end.
int32_t ToInt32(double d) {
    // Has to come first: NaN fails both range checks below, and casting it to an integer is
    // undefined in C++.
    if (std::isnan(d)) return 0;
    // The ends are caught before the cast, which is undefined for values out of range. 3000000000
    // gives INT32_MAX.
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    // The cast cuts towards zero, -2.7 to -2. Callers that want another rounding apply it first:
    // Int rounds to nearest, the alarm setter takes the floor.
    return static_cast<int32_t>(d);
}
// Rounded to the nearest integer, ties to even.
int32_t Int(const RValue* v) { return ToInt32(std::nearbyint(Real(v))); }
// Any value that rounds to something other than 0 is true, negatives included: 0.5 gives false,
// 0.6 and -1 give true.
bool Flag(const RValue* v) { return Int(v) != 0; }
// Differs from Flag for negative values: -1 is false here. The timeline flags use this one.
bool FlagAboveHalf(const RValue* v) { return Int(v) > 0; }

// Its constant true lets a getter return the call directly as its own success.
bool PutReal(RValue* result, double d) {
    RValue_FromReal(result, d);
    return true;
}
bool PutFlag(RValue* result, bool b) { return PutReal(result, b ? 1.0 : 0.0); }
bool PutRef(RValue* result, uint32_t type, int32_t index) {
    // The index goes through uint32_t so that a negative one does not spread its sign over the
    // type word. Sprite 5 gives 0x0100000100000005 and sprite -1 gives 0x01000001FFFFFFFF.
    result->v64 = static_cast<int64_t>((static_cast<uint64_t>(type) << 32) | static_cast<uint32_t>(index));
    result->flags = 0;
    result->kind = VALUE_REF;
    return true;
}
bool PutUndefined(RValue* result) {
    result->v64 = 0;
    result->flags = 0;
    result->kind = VALUE_UNDEFINED;
    return true;
}

void SetFlag(CInstance* self, uint32_t bit, bool on) {
    self->instanceFlags = on ? self->instanceFlags | bit : self->instanceFlags & ~bit;
}

// A sprite handle taken without the validity check.
int32_t SpriteHandle(const RValue* v) { return Arg_GetRef(1, v, 0, kRefSprite, 0, nullptr, true, false); }

// --- bounding box ------------------------------------------------------------------

const CInstance* FreshBox(CInstance* self) {
    // The box is computed lazily: changes only set the dirty bit, and the cost is paid at the next
    // read. Reading a bbox field without this step could return the box of an earlier state.
    if ((self->instanceFlags & kInstanceBBoxDirty) != 0) Compute_BoundingBox(self, true);
    return self;
}

// --- the path and timeline record ------------------------------------------------------

// The record's field, or the default when the instance has none.
template <class T>
double PathField(const CInstance* self, T InstancePathRecord::*field, double absent) {
    // Reading never creates the record; an instance without one just answers the default.
    return self->path != nullptr ? static_cast<double>(self->path->*field) : absent;
}

// --- physics -------------------------------------------------------------------------

CPhysicsWorld* World() { return g_RunRoom != nullptr ? g_RunRoom.Contents()->physicsWorld : nullptr; }
// Null when the instance has no body, so callers test the result before they use it.
CInstancePhysics* Body(const CInstance* self) { return PhysicsBody_Of(self->physicsBody); }

// The world's metres per pixel, when a room with a world is current and self
// has a body; else 0 (the length rows then read undefined).
float LengthScale(const CInstance* self) {
    const CPhysicsWorld* world = World();
    // A world whose own scale is 0 also ends up as undefined in the callers, so they never divide
    // by zero.
    return world != nullptr && Body(self) != nullptr ? world->pixelToMetre : 0.0f;
}

// Frames per second, the factor between the per-second velocities of the body and the per-frame
// speed variables.
float CurrentGameSpeed() { return static_cast<float>(GameSpeed_GetFPS(&g_GameSpeed)); }

const char* ObjectName(const CInstance* self) {
    // Never null, because the result is formatted with %s in the error text.
    return self->object != nullptr && self->object->name != nullptr ? self->object->name : "";
}

// The body of self, or null with the missing-body error raised.
CInstancePhysics* BodyForWrite(const CInstance* self) {
    CInstancePhysics* body = Body(self);
    if (body == nullptr) {
        Error_Raise("Can not set the physics property for object \"%s\", as physics have not been enabled for this object.",
                    ObjectName(self));
    }
    return body;
}

// The checks of the position and velocity writes. Answers the body to write,
// or null with *ok the row's answer (true without a room: nothing to do).
CInstancePhysics* BodyForLengthWrite(const CInstance* self, bool* ok) {
    *ok = true;
    // Without a current room the write is dropped and reported as done. From here on a null answer
    // means failure, with the error already raised.
    if (g_RunRoom == nullptr) return nullptr;
    *ok = false;
    if (g_RunRoom.Contents()->physicsWorld == nullptr) {
        Error_Raise("Can not set any physics properties as physics has not been in this room.");
        return nullptr;
    }
    return BodyForWrite(self);
}

// A position write: component 0 is x, 1 is y.
bool SetPhysicsPosition(CInstance* self, const RValue* value, int component) {
    // When no body comes back, ok already holds what the row must return: true without a room,
    // false after an error.
    bool ok = true;
    CInstancePhysics* body = BodyForLengthWrite(self, &ok);
    if (body == nullptr) return ok;
    // Pixels to metres: 32 at a scale of 0.1 becomes 3.2. The world is known to exist here, since
    // BodyForLengthWrite gives a body only when the room has one.
    const float v = Float(value) * g_RunRoom.Contents()->physicsWorld->pixelToMetre;
    if (component == 0) {
        // SetPosition takes both coordinates, so the one not being written is read back from the
        // body and passed on unchanged.
        body->SetPosition(v, Physics_ReadState(body).y);
    } else {
        body->SetPosition(Physics_ReadState(body).x, v);
    }
    return true;
}

// A velocity write; the speed rows count per frame (times the game speed).
bool SetPhysicsVelocity(CInstance* self, const RValue* value, int component, bool perFrame) {
    bool ok = true;
    CInstancePhysics* body = BodyForLengthWrite(self, &ok);
    if (body == nullptr) return ok;
    float v = Float(value) * g_RunRoom.Contents()->physicsWorld->pixelToMetre;
    // A speed of 4 pixels per frame at scale 0.1 and 60 frames per second is 0.4 and then 24
    // metres per second. The linear velocity rows skip this step and count per second.
    if (perFrame) v *= CurrentGameSpeed();
    if (component == 0) {
        // As with positions, the other component is read from the body so that it keeps its value.
        Physics_SetLinearVelocity(body, v, Physics_ReadState(body).velocityY);
    } else {
        Physics_SetLinearVelocity(body, Physics_ReadState(body).velocityX, v);
    }
    return true;
}

// A length read of the body (metres / scale), undefined without one.
template <class Fn>
bool GetPhysicsLength(const CInstance* self, RValue* result, Fn metres) {
    const float scale = LengthScale(self);
    if (scale == 0.0f) return PutUndefined(result);
    // The body cannot be null here, because LengthScale gives a value other than 0 only when there
    // is one. 3.2 metres at scale 0.1 read as 32 pixels.
    return PutReal(result, static_cast<double>(metres(Physics_ReadState(Body(self))) / scale));
}

// A read that needs only the body.
template <class Fn>
bool GetPhysicsValue(const CInstance* self, RValue* result, Fn read) {
    // Neither the room nor its world is consulted, and the value is not scaled: this serves
    // angles, masses, dampings and flags.
    const CInstancePhysics* body = Body(self);
    if (body == nullptr) return PutUndefined(result);
    return PutReal(result, static_cast<double>(read(Physics_ReadState(body))));
}

// The contact rows: which of point x, point y, normal x, normal y.
bool GetContact(const CInstance* self, int32_t i, RValue* result, int which) {
    // Used for the error text and indexed by which, so the order must match the numbers the four
    // contact getters pass.
    static const char* const kNames[] = {"phy_collision_x", "phy_collision_y", "phy_col_normal_x", "phy_col_normal_y"};
    const CPhysicsWorld* world = World();
    // Comes before the index check, so a negative index raises an error only in a room that has a
    // physics world.
    if (world == nullptr) return PutUndefined(result);
    if (i < 0) {
        Error_Raise("Invalid index passed to %s %d", kNames[which], i);
        return false;
    }
    float x = 0, y = 0;
    // 0 and 1 ask for the contact point, 2 and 3 for its normal. Both coordinates are fetched and
    // one is picked below.
    const bool found = which < 2 ? world->GetContactPoint(self, i, &x, &y) : world->GetContactNormal(self, i, &x, &y);
    if (!found) return true;  // no answer: the result stays unset
    // The low bit picks the coordinate: 0 and 2 take x, 1 and 3 take y. So which = 3 is the y of
    // the normal.
    const float v = (which & 1) == 0 ? x : y;
    return PutReal(result, static_cast<double>(v));
}

// --- layers ------------------------------------------------------------------------------

CLayer* RoomLayer(int32_t id) {
    // The layer functions are reached through a table of pointers whose entries can be null, so
    // each is tested before its call. Without a room or a lookup function the answer is null, the
    // same as for no layer.
    const RoomServices& services = Room_Services();
    if (g_RunRoom == nullptr || services.layerFromId == nullptr) return nullptr;
    return services.layerFromId(g_RunRoom, id);
}

}  // namespace instance_variables

namespace iv = instance_variables;

// --- position and motion -----------------------------------------------------------------

#define VN_STORED_FLOAT_ROW(Name, field)                                                    \
    bool GV_##Name(CInstance* self, int32_t, RValue* result) { return iv::PutReal(result, self->field); } \
    bool SV_##Name(CInstance* self, int32_t, const RValue* value) {                          \
        self->field = iv::Float(value);                                                           \
        return true;                                                                          \
    }

// Reads the field directly but writes through the instance's setter, so that whatever depends on
// the value can follow. hspeed and vspeed, for instance, describe the same motion as direction and
// speed; a plain store to one would leave the other pair behind.
#define VN_SETTER_FLOAT_ROW(Name, field, setter)                                            \
    bool GV_##Name(CInstance* self, int32_t, RValue* result) { return iv::PutReal(result, self->field); } \
    bool SV_##Name(CInstance* self, int32_t, const RValue* value) {                          \
        self->setter(iv::Float(value));                                                           \
        return true;                                                                          \
    }

bool GV_X(CInstance* self, int32_t, RValue* result) { return iv::PutReal(result, self->x); }
bool SV_X(CInstance* self, int32_t, const RValue* value) {
    // SetPosition moves both axes at once, so the current y goes along unchanged. A direct store
    // to x would bypass whatever that method does besides moving.
    self->SetPosition(iv::Float(value), self->y);
    return true;
}
bool GV_Y(CInstance* self, int32_t, RValue* result) { return iv::PutReal(result, self->y); }
bool SV_Y(CInstance* self, int32_t, const RValue* value) {
    self->SetPosition(self->x, iv::Float(value));
    return true;
}
// Rows made with the stored macro just set the field: writing xprevious or xstart does not move
// the instance and marks nothing dirty.
VN_STORED_FLOAT_ROW(XPrevious, xprevious)
VN_STORED_FLOAT_ROW(YPrevious, yprevious)
VN_STORED_FLOAT_ROW(XStart, xstart)
VN_STORED_FLOAT_ROW(YStart, ystart)
VN_SETTER_FLOAT_ROW(HSpeed, hspeed, SetHSpeed)
VN_SETTER_FLOAT_ROW(VSpeed, vspeed, SetVSpeed)
VN_SETTER_FLOAT_ROW(Direction, direction, SetDirection)
VN_SETTER_FLOAT_ROW(Speed, speed, SetSpeed)
VN_STORED_FLOAT_ROW(Friction, friction)
VN_STORED_FLOAT_ROW(Gravity, gravity)
VN_STORED_FLOAT_ROW(GravityDirection, gravityDirection)

// --- identity, flags and alarms --------------------------------------------------------------

bool GV_InCollisionTree(CInstance* self, int32_t, RValue* result) {
    return iv::PutFlag(result, (self->instanceFlags & kInstanceInCollisionTree) != 0);
}

bool GV_ObjectIndex(CInstance* self, int32_t, RValue* result) { return iv::PutRef(result, iv::kRefObject, self->objectIndex); }

bool GV_Id(CInstance* self, int32_t, RValue* result) {
    // An instance whose class name is exactly "Object" reads as the plain number -1 instead of a
    // reference. The null test must come first, since strcmp needs a string.
    if (self->className != nullptr && std::strcmp(self->className, "Object") == 0) return iv::PutReal(result, -1.0);
    return iv::PutRef(result, kRefTypeInstance, self->id);
}

namespace instance_variables {
// An alarm index: taken as unsigned, 12 and above (and no index) select 0.
int32_t AlarmIndex(int32_t i) { return static_cast<uint32_t>(i) < uint32_t(kInstanceAlarmCount) ? i : 0; }
}  // namespace instance_variables

// Reading alarm[12] or alarm[-1] gives alarm 0 rather than an error; as unsigned, -1 is 4294967295
// and so out of range.
bool GV_Alarm(CInstance* self, int32_t i, RValue* result) { return iv::PutReal(result, self->GetAlarm(iv::AlarmIndex(i))); }
bool SV_Alarm(CInstance* self, int32_t i, const RValue* value) {
    // Takes the floor where other integer rows round: 2.9 sets 2 and -0.5 sets -1. Values too
    // large for an integer are then held at its ends by ToInt32.
    self->SetAlarm(iv::AlarmIndex(i), iv::ToInt32(std::floor(iv::Real(value))));
    return true;
}

bool GV_Solid(CInstance* self, int32_t, RValue* result) {
    return iv::PutFlag(result, (self->instanceFlags & kInstanceSolid) != 0);
}
bool SV_Solid(CInstance* self, int32_t, const RValue* value) {
    if (iv::Flag(value)) {
        // Becoming solid makes the instance matter to collisions, so its box is marked stale and
        // the tree is told to take it up again.
        self->instanceFlags |= kInstanceSolid | kInstanceBBoxDirty;
        CollisionTree_MarkDirty(self);
        return true;
    }
    self->instanceFlags &= ~kInstanceSolid;
    // An instance that is no longer solid still belongs in the tree when the tree holds every
    // instance, or when its object has collision events or is the target of collision queries.
    const bool staysInTree =
        g_CollisionTreeHoldsAll ||
        (self->object != nullptr &&
         (self->object->flags & (kObjectFlagCollisionEvents | kObjectFlagCollisionQueried)) != 0);
    // Removing it without the test above would hide the instance from those events and queries. An
    // instance without an object stays only if the tree holds all.
    if (!staysInTree) CollisionTree_RemoveInstance(self);
    return true;
}

bool GV_Visible(CInstance* self, int32_t, RValue* result) {
    return iv::PutFlag(result, (self->instanceFlags & kInstanceVisible) != 0);
}
bool SV_Visible(CInstance* self, int32_t, const RValue* value) {
    iv::SetFlag(self, kInstanceVisible, iv::Flag(value));
    return true;
}

bool GV_Managed(CInstance* self, int32_t, RValue* result) {
    return iv::PutFlag(result, (self->instanceFlags & kInstanceManaged) != 0);
}

bool GV_CollisionSpace(CInstance* self, int32_t, RValue* result) {
    const uint32_t f = self->instanceFlags;
    // The bit for space 2 is tested first, so it wins if both are set; with neither set the answer
    // is 0.
    return iv::PutReal(result, (f & kInstanceCollisionSpace2) != 0 ? 2.0 : (f & kInstanceCollisionSpace1) != 0 ? 1.0 : 0.0);
}

bool GV_Persistent(CInstance* self, int32_t, RValue* result) {
    return iv::PutFlag(result, (self->instanceFlags & kInstancePersistent) != 0);
}
bool SV_Persistent(CInstance* self, int32_t, const RValue* value) {
    iv::SetFlag(self, kInstancePersistent, iv::Flag(value));
    return true;
}

// --- depth ---------------------------------------------------------------------------------

bool GV_Depth(CInstance* self, int32_t, RValue* result) { return iv::PutReal(result, self->depth); }
bool SV_Depth(CInstance* self, int32_t, const RValue* value) {
    if ((self->instanceFlags & kInstanceCollisionSpace1) != 0) Error_Raise("Can't set depth on instance on ui layers");
    const float d = iv::Float(value);
    // Compared after the conversion to float, so writing the depth the instance already has queues
    // nothing and causes no layer move.
    if (d == self->depth) return true;
    self->depth = d;
    // Only the number changes at once. The move to a layer at the new depth waits for the layers'
    // next list update, which works through this queue.
    Run_QueueDepthChange(self);
    return true;
}

// --- bounding box ----------------------------------------------------------------------------

bool GV_BBoxLeft(CInstance* self, int32_t, RValue* result) { return iv::PutReal(result, iv::FreshBox(self)->bboxLeft); }
bool GV_BBoxRight(CInstance* self, int32_t, RValue* result) { return iv::PutReal(result, iv::FreshBox(self)->bboxRight); }
bool GV_BBoxTop(CInstance* self, int32_t, RValue* result) { return iv::PutReal(result, iv::FreshBox(self)->bboxTop); }
bool GV_BBoxBottom(CInstance* self, int32_t, RValue* result) { return iv::PutReal(result, iv::FreshBox(self)->bboxBottom); }

// --- sprite and image ------------------------------------------------------------------------

bool GV_SpriteIndex(CInstance* self, int32_t, RValue* result) { return iv::PutRef(result, iv::kRefSprite, self->spriteIndex); }
bool SV_SpriteIndex(CInstance* self, int32_t, const RValue* value) {
    // The index is passed on as given, even if no such sprite exists, because SpriteHandle leaves
    // out the validity check.
    self->SetSpriteIndex(iv::SpriteHandle(value));
    return true;
}

bool GV_ImageIndex(CInstance* self, int32_t, RValue* result) { return iv::PutReal(result, self->GetImageIndex()); }
bool SV_ImageIndex(CInstance* self, int32_t, const RValue* value) {
    self->imageIndex = iv::Float(value);
    // The count of wrapped frames belongs to the animation position just replaced, so it starts
    // again from 0.
    self->wrappedFrames = 0;
    return true;
}

bool GV_ImageSingle(CInstance* self, int32_t, RValue* result) {
    // Reads as the frame only while the image stands still; with any other speed than 0 the answer
    // is -1.
    return iv::PutReal(result, self->imageSpeed == 0.0f ? double(self->GetImageIndex()) : -1.0);
}
bool SV_ImageSingle(CInstance* self, int32_t, const RValue* value) {
    const float v = iv::Float(value);
    // A negative value sets the image running again at speed 1 and leaves the current frame alone,
    // so -1 read from a running image can be written back.
    if (v < 0.0f) {
        self->imageSpeed = 1;
        return true;
    }
    // Zero or more holds the image on that frame: writing 3 sets index 3 and speed 0, and reading
    // then gives 3.
    self->imageIndex = v;
    self->wrappedFrames = 0;
    self->imageSpeed = 0;
    return true;
}

bool GV_ImageNumber(CInstance* self, int32_t, RValue* result) { return iv::PutReal(result, self->GetImageNumber()); }

namespace instance_variables {
// A sprite measure times a scale; 0 without a sprite.
bool PutSpriteMeasure(const CInstance* self, RValue* result, int32_t CSprite::*measure, float scale) {
    const CSprite* sprite = Sprite_Data(self->spriteIndex);
    // The sign of the scale is kept: a sprite 32 wide at scale -1.5 reads as -48. The offsets are
    // scaled the same way, from the sprite's origin.
    return iv::PutReal(result, sprite != nullptr ? double(float(sprite->*measure) * scale) : 0.0);
}
}  // namespace instance_variables

bool GV_SpriteWidth(CInstance* self, int32_t, RValue* result) {
    return iv::PutSpriteMeasure(self, result, &CSprite::width, self->imageXScale);
}
bool GV_SpriteHeight(CInstance* self, int32_t, RValue* result) {
    return iv::PutSpriteMeasure(self, result, &CSprite::height, self->imageYScale);
}
bool GV_SpriteXOffset(CInstance* self, int32_t, RValue* result) {
    return iv::PutSpriteMeasure(self, result, &CSprite::xOrigin, self->imageXScale);
}
bool GV_SpriteYOffset(CInstance* self, int32_t, RValue* result) {
    return iv::PutSpriteMeasure(self, result, &CSprite::yOrigin, self->imageYScale);
}

// Scale and angle go through the instance's setters, unlike image_speed further down, which is a
// plain store.
VN_SETTER_FLOAT_ROW(ImageXScale, imageXScale, SetImageScaleX)
VN_SETTER_FLOAT_ROW(ImageYScale, imageYScale, SetImageScaleY)
VN_SETTER_FLOAT_ROW(ImageAngle, imageAngle, SetImageAngle)

bool GV_ImageAlpha(CInstance* self, int32_t, RValue* result) { return iv::PutReal(result, self->imageAlpha); }
bool SV_ImageAlpha(CInstance* self, int32_t, const RValue* value) {
    self->imageAlpha = iv::Float(value);
    // Must follow the store, since the flag is worked out from the instance's current values. The
    // blend setter below does the same.
    self->UpdateUntransformedFlag();
    return true;
}

bool GV_ImageBlend(CInstance* self, int32_t, RValue* result) { return iv::PutReal(result, self->imageBlend); }
bool SV_ImageBlend(CInstance* self, int32_t, const RValue* value) {
    // Taken as an unsigned integer, so a colour reads back as a number that is never negative:
    // 0xFFFFFF reads as 16777215.
    self->imageBlend = Arg_GetUInt32(1, value, 0);
    self->UpdateUntransformedFlag();
    return true;
}

VN_STORED_FLOAT_ROW(ImageSpeed, imageSpeed)

bool GV_MaskIndex(CInstance* self, int32_t, RValue* result) { return iv::PutRef(result, iv::kRefSprite, self->maskIndex); }
bool SV_MaskIndex(CInstance* self, int32_t, const RValue* value) {
    self->SetMaskIndex(iv::SpriteHandle(value));
    return true;
}

// --- path and timeline ---------------------------------------------------------------------

bool GV_PathIndex(CInstance* self, int32_t, RValue* result) {
    // Without a record this is a path reference with index -1, not undefined, so scripts get the
    // same kind of value either way.
    return iv::PutRef(result, iv::kRefPath, self->path != nullptr ? self->path->pathIndex : -1);
}

bool GV_PathPosition(CInstance* self, int32_t, RValue* result) {
    return iv::PutReal(result, iv::PathField(self, &InstancePathRecord::pathPosition, 0.0));
}
bool SV_PathPosition(CInstance* self, int32_t, const RValue* value) {
    self->SetPathPosition(iv::Float(value));
    return true;
}
bool GV_PathPositionPrevious(CInstance* self, int32_t, RValue* result) {
    return iv::PutReal(result, iv::PathField(self, &InstancePathRecord::pathPositionPrevious, 0.0));
}
bool SV_PathPositionPrevious(CInstance* self, int32_t, const RValue* value) {
    self->SetPathPositionPrevious(iv::Float(value));
    return true;
}

// Builds the getter and setter for one field of the path and timeline record. The getter falls
// back to absent when there is no record; the setter converts the value with convert and leaves
// the rest to the instance's method.
#define VN_PATH_RECORD_ROW(Name, field, absent, setter, convert)                                       \
    bool GV_##Name(CInstance* self, int32_t, RValue* result) {                                          \
        return iv::PutReal(result, iv::PathField(self, &InstancePathRecord::field, absent));                     \
    }                                                                                                   \
    bool SV_##Name(CInstance* self, int32_t, const RValue* value) {                                     \
        self->setter(convert(value));                                                                   \
        return true;                                                                                    \
    }

VN_PATH_RECORD_ROW(PathSpeed, pathSpeed, 0.0, SetPathSpeed, iv::Float)
VN_PATH_RECORD_ROW(PathScale, pathScale, 1.0, SetPathScale, iv::Float)
VN_PATH_RECORD_ROW(PathOrientation, pathOrientation, 0.0, SetPathOrientation, iv::Float)
VN_PATH_RECORD_ROW(PathEndAction, pathEndAction, 0.0, SetPathEndAction, iv::Int)
VN_PATH_RECORD_ROW(TimelinePosition, timelinePosition, -1.0, SetTimelinePosition, iv::Float)
VN_PATH_RECORD_ROW(TimelineSpeed, timelineSpeed, -1.0, SetTimelineSpeed, iv::Float)

bool GV_TimelineIndex(CInstance* self, int32_t, RValue* result) {
    return iv::PutRef(result, iv::kRefTimeline, self->path != nullptr ? self->path->timelineIndex : -1);
}
bool SV_TimelineIndex(CInstance* self, int32_t, const RValue* value) {
    self->SetTimelineIndex(iv::Int(value));
    return true;
}

bool GV_TimelineRunning(CInstance* self, int32_t, RValue* result) {
    // Running and looping are bits of the instance's flags, not fields of the record, so both can
    // be read and set on an instance that has no record.
    return iv::PutFlag(result, (self->instanceFlags & kInstanceTimelineRunning) != 0);
}
bool SV_TimelineRunning(CInstance* self, int32_t, const RValue* value) {
    // Uses the test for above one half, so writing -1 stops the timeline, whereas writing -1 to
    // visible turns it on.
    iv::SetFlag(self, kInstanceTimelineRunning, iv::FlagAboveHalf(value));
    return true;
}
bool GV_TimelineLoop(CInstance* self, int32_t, RValue* result) {
    return iv::PutFlag(result, (self->instanceFlags & kInstanceTimelineLoops) != 0);
}
bool SV_TimelineLoop(CInstance* self, int32_t, const RValue* value) {
    iv::SetFlag(self, kInstanceTimelineLoops, iv::FlagAboveHalf(value));
    return true;
}

// --- event maps ------------------------------------------------------------------------------

bool GV_EventData(CInstance*, int32_t, RValue* result) { return iv::PutRef(result, kRefTypeDsMap, g_EventDataMapIndex); }
// With no map set this is still a ds_map reference, holding index -1, rather than undefined.
bool GV_IapData(CInstance*, int32_t, RValue* result) { return iv::PutRef(result, kRefTypeDsMap, g_IapDataMapIndex); }
// The ds_map of the running asynchronous event (index -1 outside them).
bool GV_AsyncLoad(CInstance*, int32_t, RValue* result) {
    return iv::PutRef(result, kRefTypeDsMap, g_AsyncLoadMapIndex);
}

// --- frame timing ----------------------------------------------------------------------------

bool GV_DeltaTime(CInstance*, int32_t, RValue* result) {
    return iv::PutReal(result, static_cast<double>(g_FrameTiming.deltaTime));
}

// --- physics ---------------------------------------------------------------------------------

bool GV_PhyRotation(CInstance* self, int32_t, RValue* result) {
    return iv::GetPhysicsValue(self, result, [](const PhysicsBodyState& s) { return s.angle * iv::kRadiansToDegrees; });
}
bool SV_PhyRotation(CInstance* self, int32_t, const RValue* value) {
    // Needs only the body. Without a current room, a missing body therefore raises the error here,
    // while a position write is dropped silently.
    CInstancePhysics* body = iv::BodyForWrite(self);
    if (body == nullptr) return false;
    // The value is handed over as written, while the getter converts from radians; any conversion
    // on this side is left to SetRotation.
    body->SetRotation(iv::Float(value));
    return true;
}

bool GV_PhyPositionX(CInstance* self, int32_t, RValue* result) {
    return iv::GetPhysicsLength(self, result, [](const PhysicsBodyState& s) { return s.x; });
}
bool SV_PhyPositionX(CInstance* self, int32_t, const RValue* value) { return iv::SetPhysicsPosition(self, value, 0); }
bool GV_PhyPositionY(CInstance* self, int32_t, RValue* result) {
    return iv::GetPhysicsLength(self, result, [](const PhysicsBodyState& s) { return s.y; });
}
bool SV_PhyPositionY(CInstance* self, int32_t, const RValue* value) { return iv::SetPhysicsPosition(self, value, 1); }

bool GV_PhyAngularVelocity(CInstance* self, int32_t, RValue* result) {
    return iv::GetPhysicsValue(self, result,
                           [](const PhysicsBodyState& s) { return s.angularVelocity * iv::kRadiansToDegrees; });
}
bool SV_PhyAngularVelocity(CInstance* self, int32_t, const RValue* value) {
    CInstancePhysics* body = iv::BodyForWrite(self);
    if (body == nullptr) return false;
    body->SetAngularVelocity(iv::Float(value));
    return true;
}

bool GV_PhyLinearVelocityX(CInstance* self, int32_t, RValue* result) {
    return iv::GetPhysicsLength(self, result, [](const PhysicsBodyState& s) { return s.velocityX; });
}
bool SV_PhyLinearVelocityX(CInstance* self, int32_t, const RValue* value) {
    // False keeps the value per second: at scale 0.1, writing 40 gives the body 4 metres per
    // second at any game speed.
    return iv::SetPhysicsVelocity(self, value, 0, false);
}
bool GV_PhyLinearVelocityY(CInstance* self, int32_t, RValue* result) {
    return iv::GetPhysicsLength(self, result, [](const PhysicsBodyState& s) { return s.velocityY; });
}
bool SV_PhyLinearVelocityY(CInstance* self, int32_t, const RValue* value) {
    return iv::SetPhysicsVelocity(self, value, 1, false);
}
bool GV_PhySpeedX(CInstance* self, int32_t, RValue* result) {
    // The inverse of the per-frame write: 24 metres per second at 60 frames per second is 0.4 per
    // frame, and GetPhysicsLength divides by a scale of 0.1 to give 4 pixels.
    const float speed = iv::CurrentGameSpeed();
    return iv::GetPhysicsLength(self, result, [speed](const PhysicsBodyState& s) { return s.velocityX / speed; });
}
bool SV_PhySpeedX(CInstance* self, int32_t, const RValue* value) { return iv::SetPhysicsVelocity(self, value, 0, true); }
bool GV_PhySpeedY(CInstance* self, int32_t, RValue* result) {
    const float speed = iv::CurrentGameSpeed();
    return iv::GetPhysicsLength(self, result, [speed](const PhysicsBodyState& s) { return s.velocityY / speed; });
}
bool SV_PhySpeedY(CInstance* self, int32_t, const RValue* value) { return iv::SetPhysicsVelocity(self, value, 1, true); }

// Makes a getter and setter pair for a property that needs no scaling. The getter casts the field
// to float, so a true or false property reads as 1 or 0. The setter fails with the missing-body
// error when there is no body.
#define VN_PHYSICS_STORED_ROW(Name, field, convert, setter)                                                 \
    bool GV_##Name(CInstance* self, int32_t, RValue* result) {                                        \
        return iv::GetPhysicsValue(self, result, [](const PhysicsBodyState& s) { return float(s.field); }); \
    }                                                                                                 \
    bool SV_##Name(CInstance* self, int32_t, const RValue* value) {                                   \
        CInstancePhysics* body = iv::BodyForWrite(self);                                                 \
        if (body == nullptr) return false;                                                            \
        setter(body, convert(value));                                                                \
        return true;                                                                                  \
    }

namespace instance_variables {
// Compares the real itself without rounding: 0.6 is true, while 0.5, -1 and NaN are false.
bool AboveHalf(const RValue* v) { return iv::Real(v) > 0.5; }
}  // namespace instance_variables

// The dampings are stored as numbers; the three rows after them are switches and go through
// AboveHalf.
VN_PHYSICS_STORED_ROW(PhyAngularDamping, angularDamping, iv::Float, Physics_SetAngularDamping)
VN_PHYSICS_STORED_ROW(PhyLinearDamping, linearDamping, iv::Float, Physics_SetLinearDamping)
VN_PHYSICS_STORED_ROW(PhyBullet, bullet, iv::AboveHalf, Physics_SetBullet)
VN_PHYSICS_STORED_ROW(PhyFixedRotation, fixedRotation, iv::AboveHalf, Physics_SetFixedRotation)
VN_PHYSICS_STORED_ROW(PhyActive, active, iv::AboveHalf, Physics_SetActive)

bool GV_PhyMass(CInstance* self, int32_t, RValue* result) {
    return iv::GetPhysicsValue(self, result, [](const PhysicsBodyState& s) { return s.mass; });
}
bool GV_PhyInertia(CInstance* self, int32_t, RValue* result) {
    return iv::GetPhysicsValue(self, result, [](const PhysicsBodyState& s) {
        // Moves the moment of inertia from the centre of mass to the body's origin by adding mass
        // times the squared distance between them. Inertia 2, mass 3 and a local centre of (1, 2)
        // give 2 + 3 * 5 = 17. The result stays in the units of the physics world.
        return s.inertia + s.mass * (s.localCentreX * s.localCentreX + s.localCentreY * s.localCentreY);
    });
}

namespace instance_variables {
// The world centre of mass: the body's position plus its rotated local centre.
float CentreX(const PhysicsBodyState& s) {
    // The local centre is turned by the body's angle before it is added. With a centre of (1, 0)
    // and a quarter turn, x gains about 0 and CentreY gains 1. Both results are in metres; the
    // getters below convert them to pixels.
    return s.x + std::cos(s.angle) * s.localCentreX - std::sin(s.angle) * s.localCentreY;
}
float CentreY(const PhysicsBodyState& s) {
    return s.y + std::sin(s.angle) * s.localCentreX + std::cos(s.angle) * s.localCentreY;
}
}  // namespace instance_variables

bool GV_PhyComX(CInstance* self, int32_t, RValue* result) { return iv::GetPhysicsLength(self, result, iv::CentreX); }
bool GV_PhyComY(CInstance* self, int32_t, RValue* result) { return iv::GetPhysicsLength(self, result, iv::CentreY); }

bool GV_PhySpeed(CInstance* self, int32_t, RValue* result) {
    // Tested before the body is read, because a scale other than 0 is what guarantees that a world
    // and a body exist.
    const float scale = iv::LengthScale(self);
    if (scale == 0.0f) return iv::PutUndefined(result);
    const PhysicsBodyState s = Physics_ReadState(iv::Body(self));
    const float speed = iv::CurrentGameSpeed();
    // Metres per second become pixels per second and then pixels per frame. A velocity of (18, 24)
    // at scale 0.1 and 60 frames per second gives 3 and 4, so the speed reads as 5.
    const float vx = s.velocityX / scale / speed;
    const float vy = s.velocityY / scale / speed;
    return iv::PutReal(result, static_cast<double>(std::sqrt(vx * vx + vy * vy)));
}

bool GV_PhyDynamic(CInstance* self, int32_t, RValue* result) {
    // Dynamic and kinematic are separate tests of one type field, so at most one of them reads 1
    // and a body of neither type reads 0 in both.
    return iv::GetPhysicsValue(self, result,
                           [](const PhysicsBodyState& s) { return s.type == kPhysicsBodyDynamic ? 1.0f : 0.0f; });
}
bool GV_PhyKinematic(CInstance* self, int32_t, RValue* result) {
    return iv::GetPhysicsValue(self, result,
                           [](const PhysicsBodyState& s) { return s.type == kPhysicsBodyKinematic ? 1.0f : 0.0f; });
}
bool GV_PhySleeping(CInstance* self, int32_t, RValue* result) {
    // The body's state records being awake, so the answer is inverted.
    return iv::GetPhysicsValue(self, result, [](const PhysicsBodyState& s) { return s.awake ? 0.0f : 1.0f; });
}
bool GV_PhyPositionXPrevious(CInstance* self, int32_t, RValue* result) {
    return iv::GetPhysicsLength(self, result, [](const PhysicsBodyState& s) { return s.previousX; });
}
bool GV_PhyPositionYPrevious(CInstance* self, int32_t, RValue* result) {
    return iv::GetPhysicsLength(self, result, [](const PhysicsBodyState& s) { return s.previousY; });
}

bool GV_PhyCollisionPoints(CInstance* self, int32_t, RValue* result) {
    // Asks only for a world, not for a body: in a room without physics the count is undefined
    // rather than 0.
    const CPhysicsWorld* world = iv::World();
    if (world == nullptr) return iv::PutUndefined(result);
    return iv::PutReal(result, world->GetContactPointCount(self));
}
// The four contact rows take their array index as the contact number and differ only in the last
// argument, which selects the coordinate.
bool GV_PhyCollisionX(CInstance* self, int32_t i, RValue* result) { return iv::GetContact(self, i, result, 0); }
bool GV_PhyCollisionY(CInstance* self, int32_t i, RValue* result) { return iv::GetContact(self, i, result, 1); }
bool GV_PhyColNormalX(CInstance* self, int32_t i, RValue* result) { return iv::GetContact(self, i, result, 2); }
bool GV_PhyColNormalY(CInstance* self, int32_t i, RValue* result) { return iv::GetContact(self, i, result, 3); }

// --- device, layer and sequences -----------------------------------------------------------------

bool GV_DisplayAA(CInstance*, int32_t, RValue* result) { return iv::PutReal(result, g_AASupportMask); }

bool GV_Layer(CInstance* self, int32_t, RValue* result) {
    int32_t id = -1;
    // The stored id counts only while this bit is set; otherwise the answer is a layer reference
    // with index -1.
    if ((self->instanceFlags & kInstanceOnLayer) != 0) {
        const CLayer* layer = iv::RoomLayer(self->layer);
        const RoomServices& services = Room_Services();
        // An id that no longer names a layer of the room, or names a dynamic one, also reads as
        // -1. Without a function to ask, a layer counts as not dynamic.
        if (layer != nullptr && (services.layerIsDynamic == nullptr || !services.layerIsDynamic(layer))) id = self->layer;
    }
    return iv::PutRef(result, iv::kRefLayer, id);
}
bool SV_Layer(CInstance* self, int32_t, const RValue* value) {
    const int32_t handle = Arg_GetRef(1, value, 0, iv::kRefLayer, 0, nullptr, true, false);
    const RoomServices& services = Room_Services();
    // Taken out while self->layer still holds the old id. Storing the new id first would have the
    // removal see the wrong layer.
    if (g_RunRoom != nullptr && services.removeInstance != nullptr) services.removeInstance(g_RunRoom, self);
    self->layer = handle;
    CLayer* layer = iv::RoomLayer(handle);
    // The id is stored even if it names no layer; the instance has then left its old layer and
    // joins none. Without a room, storing the id is all that happens.
    if (layer != nullptr && services.addInstanceToLayer != nullptr) services.addInstanceToLayer(g_RunRoom, layer, self);
    return true;
}

bool GV_OnUiLayer(CInstance* self, int32_t, RValue* result) {
    const CLayer* layer = iv::RoomLayer(self->layer);
    const RoomServices& services = Room_Services();
    // Goes by the stored id alone, without the on-layer bit that GV_Layer tests. A missing layer
    // or lookup function gives kind 0, which reads as false; kinds 2 and 4 read as true.
    const int32_t kind = layer != nullptr && services.layerKind != nullptr ? services.layerKind(layer) : 0;
    return iv::PutFlag(result, kind == 2 || kind == 4);
}

bool GV_InSequence(CInstance* self, int32_t, RValue* result) {
    return iv::PutFlag(result, (self->instanceFlags & kInstanceInSequence) != 0);
}

bool GV_SequenceInstance(CInstance* self, int32_t, RValue* result) {
    // Undefined, not -1, when no sequence instance is attached, since the value is otherwise an
    // object.
    if (self->sequenceInstance == nullptr) return iv::PutUndefined(result);
    RValue_FromObject(result, static_cast<QXObjectBase*>(self->sequenceInstance));
    return true;
}

bool GV_DrawnBySequence(CInstance* self, int32_t, RValue* result) {
    return iv::PutFlag(result, (self->instanceFlags & kInstanceDrawnBySequence) != 0);
}
bool SV_DrawnBySequence(CInstance* self, int32_t, const RValue* value) {
    // Converted by the argument reader's rule for booleans, not by Flag as visible and persistent
    // are.
    iv::SetFlag(self, kInstanceDrawnBySequence, Arg_GetBool(1, value, 0));
    return true;
}

#undef VN_STORED_FLOAT_ROW
#undef VN_SETTER_FLOAT_ROW
#undef VN_PATH_RECORD_ROW
#undef VN_PHYSICS_STORED_ROW
