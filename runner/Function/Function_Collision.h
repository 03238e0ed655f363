// The collision, instance query, motion and path-following builtins of
// room instances; the game group's table registers them.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

namespace function_collision_cpp {
void F_CollisionPoint(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_CollisionPointList(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_CollisionRectangle(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_CollisionRectangleList(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_CollisionCircle(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_CollisionCircleList(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_CollisionEllipse(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_CollisionEllipseList(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_CollisionLine(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_CollisionLineList(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_InstancePlace(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_InstancePlaceList(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_InstancePosition(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_InstancePositionList(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_PlaceMeeting(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_PlaceEmpty(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_PlaceFree(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_PositionMeeting(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_PositionEmpty(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_InstanceNearest(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_InstanceFurthest(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_InstanceNumber(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_MoveBounceAll(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_MoveBounceSolid(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_MoveContactAll(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_MoveContactSolid(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_MoveOutsideAll(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_MoveOutsideSolid(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_MoveTowardsPoint(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_MoveSnap(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_MotionAdd(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_PathStart(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_PathEnd(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
}  // namespace function_collision_cpp
