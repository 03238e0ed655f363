// The motion commands behind the move_* builtins: bounce off what self
// touches, move until contact, move until free, head for a point, snap to a
// grid. "Free" is place_empty against every instance (all) or place_free
// (solid instances only).
//
// Main thread only.
#pragma once

class QXObjectBase;

void Command_MoveBounce(QXObjectBase* self, bool advanced, bool all);
void Command_MoveContact(QXObjectBase* self, float direction, float maxDistance, bool all);
void Command_MoveOutside(QXObjectBase* self, float direction, float maxDistance, bool all);
void Command_MoveTowardsPoint(QXObjectBase* self, float x, float y, float speed);
void Command_MoveSnap(QXObjectBase* self, float hsnap, float vsnap);
