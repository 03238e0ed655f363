// The motion commands behind the move_* builtins: bounce off what self
// touches, move until contact, move until free, head for a point, snap to a
// grid. "Free" is place_empty against every instance (all) or place_free
// (solid instances only).
//
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class QXObjectBase;

// The free test of motion planning (MotionFreeTestFn, Path/MotionPlanning.h):
// target -3 with checkall place_empty against every instance, -3 without it
// place_free, any other target not place_meeting with that object.
bool Motion_PlaceTest(CInstance* instance, float x, float y, int32_t target, bool checkall);

void Command_MoveBounce(QXObjectBase* self, bool advanced, bool all);
void Command_MoveContact(QXObjectBase* self, float direction, float maxDistance, bool all);
void Command_MoveOutside(QXObjectBase* self, float direction, float maxDistance, bool all);
void Command_MoveTowardsPoint(QXObjectBase* self, float x, float y, float speed);
void Command_MoveSnap(QXObjectBase* self, float hsnap, float vsnap);
