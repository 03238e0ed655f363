// The builtin variables every room instance has (rows 0 to 92 of the builtin
// variable table): position and motion, identity and flags, alarms, depth
// and layer, bounding box, sprite and image state, path and timeline state
// and the physics body's state. Getters and setters take the instance as
// self; the variable-access paths use these rows for instances only.
//
// Numbers read are reals; writes take any value through the real
// conversion. The physics rows answer undefined without a body, a room or
// its physics world, and their writes report a missing world or body.
//
// Main thread only.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

// The map of the running event's event data and of the purchase event (-1
// while none is running); their owners set them.
extern int32_t g_EventDataMapIndex;
extern int32_t g_IapDataMapIndex;

// The map of the running asynchronous event (async_load) and the frame's
// delta_time: rows of this table whose values the frame keeps.
bool GV_AsyncLoad(CInstance* self, int32_t arrayIndex, RValue* result);
bool GV_DeltaTime(CInstance* self, int32_t arrayIndex, RValue* result);

// The instance rows' registrar (InstanceVariableRows.cpp): rows 0 to 92.
void InstanceVariables_Register();

#define VN_INSTANCE_VARIABLE_GETTER(name) bool GV_##name(CInstance* self, int32_t arrayIndex, RValue* result)
#define VN_INSTANCE_VARIABLE_SETTER(name) bool SV_##name(CInstance* self, int32_t arrayIndex, const RValue* value)
#define VN_INSTANCE_VARIABLE(name) \
    VN_INSTANCE_VARIABLE_GETTER(name); \
    VN_INSTANCE_VARIABLE_SETTER(name)

VN_INSTANCE_VARIABLE(X);
VN_INSTANCE_VARIABLE(Y);
VN_INSTANCE_VARIABLE(XPrevious);
VN_INSTANCE_VARIABLE(YPrevious);
VN_INSTANCE_VARIABLE(XStart);
VN_INSTANCE_VARIABLE(YStart);
VN_INSTANCE_VARIABLE(HSpeed);
VN_INSTANCE_VARIABLE(VSpeed);
VN_INSTANCE_VARIABLE(Direction);
VN_INSTANCE_VARIABLE(Speed);
VN_INSTANCE_VARIABLE(Friction);
VN_INSTANCE_VARIABLE(Gravity);
VN_INSTANCE_VARIABLE(GravityDirection);
VN_INSTANCE_VARIABLE_GETTER(InCollisionTree);
VN_INSTANCE_VARIABLE_GETTER(ObjectIndex);
VN_INSTANCE_VARIABLE_GETTER(Id);
VN_INSTANCE_VARIABLE(Alarm);
VN_INSTANCE_VARIABLE(Solid);
VN_INSTANCE_VARIABLE(Visible);
VN_INSTANCE_VARIABLE_GETTER(Managed);
VN_INSTANCE_VARIABLE_GETTER(CollisionSpace);
VN_INSTANCE_VARIABLE(Persistent);
VN_INSTANCE_VARIABLE(Depth);
VN_INSTANCE_VARIABLE_GETTER(BBoxLeft);
VN_INSTANCE_VARIABLE_GETTER(BBoxRight);
VN_INSTANCE_VARIABLE_GETTER(BBoxTop);
VN_INSTANCE_VARIABLE_GETTER(BBoxBottom);
VN_INSTANCE_VARIABLE(SpriteIndex);
VN_INSTANCE_VARIABLE(ImageIndex);
VN_INSTANCE_VARIABLE(ImageSingle);
VN_INSTANCE_VARIABLE_GETTER(ImageNumber);
VN_INSTANCE_VARIABLE_GETTER(SpriteWidth);
VN_INSTANCE_VARIABLE_GETTER(SpriteHeight);
VN_INSTANCE_VARIABLE_GETTER(SpriteXOffset);
VN_INSTANCE_VARIABLE_GETTER(SpriteYOffset);
VN_INSTANCE_VARIABLE(ImageXScale);
VN_INSTANCE_VARIABLE(ImageYScale);
VN_INSTANCE_VARIABLE(ImageAngle);
VN_INSTANCE_VARIABLE(ImageAlpha);
VN_INSTANCE_VARIABLE(ImageBlend);
VN_INSTANCE_VARIABLE(ImageSpeed);
VN_INSTANCE_VARIABLE(MaskIndex);
VN_INSTANCE_VARIABLE_GETTER(PathIndex);
VN_INSTANCE_VARIABLE(PathPosition);
VN_INSTANCE_VARIABLE(PathPositionPrevious);
VN_INSTANCE_VARIABLE(PathSpeed);
VN_INSTANCE_VARIABLE(PathScale);
VN_INSTANCE_VARIABLE(PathOrientation);
VN_INSTANCE_VARIABLE(PathEndAction);
VN_INSTANCE_VARIABLE(TimelineIndex);
VN_INSTANCE_VARIABLE(TimelinePosition);
VN_INSTANCE_VARIABLE(TimelineSpeed);
VN_INSTANCE_VARIABLE(TimelineRunning);
VN_INSTANCE_VARIABLE(TimelineLoop);
VN_INSTANCE_VARIABLE_GETTER(EventData);
VN_INSTANCE_VARIABLE_GETTER(IapData);
VN_INSTANCE_VARIABLE(PhyRotation);
VN_INSTANCE_VARIABLE(PhyPositionX);
VN_INSTANCE_VARIABLE(PhyPositionY);
VN_INSTANCE_VARIABLE(PhyAngularVelocity);
VN_INSTANCE_VARIABLE(PhyLinearVelocityX);
VN_INSTANCE_VARIABLE(PhyLinearVelocityY);
VN_INSTANCE_VARIABLE(PhySpeedX);
VN_INSTANCE_VARIABLE(PhySpeedY);
VN_INSTANCE_VARIABLE(PhyAngularDamping);
VN_INSTANCE_VARIABLE(PhyLinearDamping);
VN_INSTANCE_VARIABLE(PhyBullet);
VN_INSTANCE_VARIABLE(PhyFixedRotation);
VN_INSTANCE_VARIABLE(PhyActive);
VN_INSTANCE_VARIABLE_GETTER(PhyMass);
VN_INSTANCE_VARIABLE_GETTER(PhyInertia);
VN_INSTANCE_VARIABLE_GETTER(PhyComX);
VN_INSTANCE_VARIABLE_GETTER(PhyComY);
VN_INSTANCE_VARIABLE_GETTER(PhySpeed);
VN_INSTANCE_VARIABLE_GETTER(PhyDynamic);
VN_INSTANCE_VARIABLE_GETTER(PhyKinematic);
VN_INSTANCE_VARIABLE_GETTER(PhySleeping);
VN_INSTANCE_VARIABLE_GETTER(PhyPositionXPrevious);
VN_INSTANCE_VARIABLE_GETTER(PhyPositionYPrevious);
VN_INSTANCE_VARIABLE_GETTER(PhyCollisionPoints);
VN_INSTANCE_VARIABLE_GETTER(PhyCollisionX);
VN_INSTANCE_VARIABLE_GETTER(PhyCollisionY);
VN_INSTANCE_VARIABLE_GETTER(PhyColNormalX);
VN_INSTANCE_VARIABLE_GETTER(PhyColNormalY);
VN_INSTANCE_VARIABLE_GETTER(DisplayAA);
VN_INSTANCE_VARIABLE(Layer);
VN_INSTANCE_VARIABLE_GETTER(OnUiLayer);
VN_INSTANCE_VARIABLE_GETTER(InSequence);
VN_INSTANCE_VARIABLE_GETTER(SequenceInstance);
VN_INSTANCE_VARIABLE(DrawnBySequence);

#undef VN_INSTANCE_VARIABLE_GETTER
#undef VN_INSTANCE_VARIABLE_SETTER
#undef VN_INSTANCE_VARIABLE
