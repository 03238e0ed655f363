// Instance bounding boxes and collision tests.
//
// Every test brings the instance's box up to date, rejects on the
// axis-aligned boxes, then refines by the collision kind of the instance's
// collision sprite: a rotated-rectangle test (separating axes), or the
// per-pixel test of precise masks, or the bounding boxes of a posed skeleton
// (Collision_Skeleton).
//
// The collision compatibility switch (option bit 27) rounds boxes to whole
// pixels with inclusive right and bottom edges and widens the tests by 1.
//
// Main thread only.
#pragma once

class CInstance;
struct CSprite;
struct SpriteCollider;

// The instance (position, box, frame, scales, angle) with the sprite as the
// sprite's precise tests take it.
SpriteCollider Collision_Collider(const CInstance* instance, const CSprite* sprite);

// Option bit 27.
bool Collision_CompatibilitySwitch();

// Recomputes the instance's bounding box; with updateTree a box computed
// from a sprite goes to the collision tree with the box it replaces. A box
// that is not finite raises an error and does not reach the tree.
void Compute_BoundingBox(CInstance* instance, bool updateTree);

bool Collision_Instance(CInstance* a, CInstance* b, bool refresh);
// a collides through its skeleton (sprite or mask skeleton) with b; without
// precise only the boxes are compared.
bool Collision_Skeleton(CInstance* a, CInstance* b, bool precise);

// Rotated boxes: four corners as x, y pairs in order (left, top), (right,
// top), (right, bottom), (left, bottom). Touching counts as overlapping.
bool RotatedBox_Overlaps(const float a[8], const float b[8]);
bool RotatedBox_OverlapsEllipse(const float box[8], float cx, float cy, float rx, float ry);
// segment: x1, y1, x2, y2.
bool RotatedBox_OverlapsSegment(const float box[8], const float segment[4]);
bool RotatedBox_ContainsPoint(const float box[8], float px, float py);
