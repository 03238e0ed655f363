// The collision, instance query, geometry, motion and path-following
// builtins of room instances.
#pragma once

#include <cstdint>

class CInstance;

void Builtins_RegisterCollision();
// The geometry rows (Function_Geometry.cpp); Builtins_RegisterCollision
// registers them.
void Builtins_RegisterGeometry();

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
