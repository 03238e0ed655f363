// The instance queries behind the collision builtins: which instances lie at
// a point, in a rectangle, ellipse or along a line, which ones self would
// touch at another place, the nearest and furthest instance, and instance
// counts.
//
// A target is -3 (every instance of the room's active list), an object index
// (the type and its descendants) or an instance id (100000 or more).
// Destroyed, deactivated and destroy-deferred instances never count. With a
// list every hit is appended to it (as a ptr value holding the instance) and
// the command goes on to the end; without one the first hit is the answer.
//
// Main thread only.
#pragma once

#include <cstdint>

class CDS_List;
class CInstance;
class QXObjectBase;

CInstance* Command_CollisionPoint(QXObjectBase* self, float x, float y, int32_t target, bool precise, bool notMe,
                                  CDS_List* list);
CInstance* Command_CollisionRectangle(QXObjectBase* self, float x1, float y1, float x2, float y2, int32_t space,
                                      int32_t target, bool precise, bool notMe, CDS_List* list);
// The ellipse inside the box (x1, y1)-(x2, y2).
CInstance* Command_CollisionEllipse(QXObjectBase* self, float x1, float y1, float x2, float y2, int32_t target,
                                    bool precise, bool notMe, CDS_List* list);
CInstance* Command_CollisionLine(QXObjectBase* self, float x1, float y1, float x2, float y2, int32_t space,
                                 int32_t target, bool precise, bool notMe, CDS_List* list);
CInstance* Command_InstancePosition(float x, float y, int32_t space, int32_t target, CDS_List* list);
bool Command_PositionEmpty(float x, float y, int32_t space, int32_t target);
CInstance* Command_InstancePlace(QXObjectBase* self, float x, float y, int32_t target, CDS_List* list);
bool Command_PlaceMeeting(QXObjectBase* self, float x, float y, int32_t target);
bool Command_PlaceEmpty(QXObjectBase* self, float x, float y, int32_t target);
bool Command_PlaceFree(QXObjectBase* self, float x, float y);
CInstance* Command_InstanceNearest(float x, float y, int32_t target);
CInstance* Command_InstanceFurthest(float x, float y, int32_t target);
int32_t Command_InstanceNumber(int32_t target);
