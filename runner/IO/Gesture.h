// The gesture recogniser: it watches the first button (touch contact) of the
// 10 pointer devices and turns what it sees into gesture events (type 13):
// taps, double taps, drags and flicks for one contact, pinches and rotations
// for two. Each event carries a ds_map exposed through event_data; instance
// sub-types 0-12 go to the instances under the gesture, global sub-types
// 64-76 to every instance whose object has them. Distances are in inches
// (the screen's DPI), times in µs of Timing_GetMicroseconds.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

// The settings (times in µs, distances in inches, angles in degrees).
struct GestureSettings {
    int64_t dragTime = 160000;
    float dragDistance = 0.1f;
    float flickSpeed = 2.0f;
    int64_t doubleTapTime = 100000;
    float doubleTapDistance = 0.1f;
    float pinchDistance = 0.1f;
    float pinchAngleTowards = 45.0f;
    float pinchAngleAway = 45.0f;
    float pinchOppositionAngle = 45.0f;
    int64_t rotateTime = 160000;
    float rotateAngle = 5.0f;
    bool tapCount = true;
};
extern GestureSettings g_GestureSettings;

// What the recogniser asks of the instances, which the frame's input events
// fill (Runner_InstallCoreHooks): collect appends the ids of the instances
// with instance sub-type subType whose test point for the window point
// (x, y) hits them (skipping those listed already when append); handlerCount
// counts the objects with instance sub-types 0 to kinds - 1 and global
// sub-types 64 to 63 + kinds; dispatch runs one queued event, with map as
// event_data: sub-type kind for each listed instance that still lives and
// has it, then sub-type kind + 64 for every instance. Until they are filled
// no object has gesture events, so the step does nothing.
struct GestureInstanceHooks {
    void (*collect)(int32_t subType, float x, float y, std::vector<int32_t>* ids, bool append);
    int32_t (*handlerCount)(int32_t kinds);
    void (*dispatch)(int32_t kind, int32_t map, const std::vector<int32_t>& ids);
};
// Installs the hooks (copied); null removes them.
void Gesture_SetInstanceHooks(const GestureInstanceHooks* hooks);

// The whole per-step work; called by HandleMouse.
void Gesture_Step();
// Deletes every active gesture and track and clears the event queue; the
// handler count is computed again at the next step (a new game).
void Gesture_Shutdown();
void Gesture_ClearEventQueue();
// 0-12 to itself (instance) or to 64-76 (global); anything else -1.
int32_t Gesture_EventSubtype(int32_t kind, bool global);
float Gesture_DistanceInInches(float dx, float dy);
// The screen's DPI as the recogniser uses it: a value of 0, negative or not
// finite counts as 96.
float Gesture_DpiX();
float Gesture_DpiY();
// Where the DPI comes from (tests); null puts back OS_GetScreenDPIX/Y.
void Gesture_SetDpiSource(float (*x)(), float (*y)());
// Counts of the live tracks and gestures (tests and the debug overlay).
int32_t Gesture_TrackCount();
int32_t Gesture_ActiveCount();

// The gesture builtins (setters and getters of the settings).
void Builtins_RegisterGesture();
