// The collision, instance query, geometry, motion and path-following
// builtins of room instances; the game group's table registers them.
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
void F_MoveRandom(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_PlaceSnapped(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_MoveAndCollide(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_MoveWrap(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_MotionSet(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_PositionDestroy(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_PositionChange(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
}  // namespace function_collision_cpp

// The geometry rows (Function_Geometry.cpp).
namespace function_geometry_cpp {
void F_PointInRectangle(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_PointInTriangle(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_PointInCircle(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_RectangleInRectangle(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_RectangleInTriangle(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_RectangleInCircle(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DistanceToPoint(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DistanceToObject(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
}  // namespace function_geometry_cpp

class CDS_List;
// Moves the hits of a temporary list (instances as ptr values, tilemaps as
// references) into list as references, sorted by squared distance from
// (cx, cy) when ordered: instances by position, tilemaps by their element's
// position without the layer offsets (0 when the element is gone).
void Collision_AppendResults(CDS_List* tmp, CDS_List* list, float cx, float cy, bool ordered);

// Whether p lies in the triangle (a, b, c), in double precision: points on
// the two edges meeting at a are inside, points on the edge b-c are not.
bool Point_InTriangle(double px, double py, double ax, double ay, double bx, double by, double cx, double cy);
// The smallest and largest dot product of count points (x, y pairs) with the
// axis.
void Polygon_ProjectOnAxis(const float* points, int32_t count, float ax, float ay, float* lo, float* hi);
// The distance between two instances' bounding boxes (0 when they overlap or
// touch), both brought up to date first; single precision.
float Instance_BBoxDistance(CInstance* a, CInstance* b);
