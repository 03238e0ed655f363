// Straight-line and potential-field motion planning: step an instance
// towards a goal while avoiding collisions, or build a whole path by taking
// the steps in advance and then putting the instance back.
//
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class CPath;

// Whether the instance placed at (x, y) would be free: target -3 with
// checkall means no instance at all touches it, -3 without checkall no solid
// one, any other target no instance of that object.
using MotionFreeTestFn = bool (*)(CInstance* instance, float x, float y, int32_t target, bool checkall);
// The place tests of the room's instances (Motion_PlaceTest, Object/Motion.h),
// installed through Runner_InstallCoreHooks; until then no place is free.
void Motion_SetPlaceTest(MotionFreeTestFn test);
// Replaces the free test (null: the place tests again); for tests.
void Motion_SetFreeTest(MotionFreeTestFn test);

struct MotionPotentialSettings {
    float maxrot;   // the largest turn in one step, degrees
    float rotstep;  // the angle between directions tried, degrees
    float ahead;    // how many steps ahead the look-ahead probes
    bool onspot;    // turn on the spot when no way is found
};
// Each number is stored raised to at least 1.
void Motion_Potential_Settings(float maxrot, float rotstep, float ahead, bool onspot);
MotionPotentialSettings Motion_Potential_GetSettings();

// Degrees in 0..360, 0 to the right and 90 up.
float Motion_PointDirection(float x1, float y1, float x2, float y2);

// True whenever the goal lay within one step (moved onto it or not).
bool Motion_Linear_Step(CInstance* instance, float xgoal, float ygoal, float stepsize, int32_t target, bool checkall);
bool Motion_Linear_Path(CInstance* instance, CPath* path, float xgoal, float ygoal, float stepsize, int32_t target,
                        bool checkall);
bool Motion_Potential_TryDirection(float direction, CInstance* instance, float stepsize, int32_t target,
                                   bool checkall);
// True on the goal or when it lay within one step; false while still on the way.
bool Motion_Potential_Step(CInstance* instance, float xgoal, float ygoal, float stepsize, int32_t target,
                           bool checkall);
bool Motion_Potential_Path(CInstance* instance, CPath* path, float xgoal, float ygoal, float stepsize, float factor,
                           int32_t target, bool checkall);
