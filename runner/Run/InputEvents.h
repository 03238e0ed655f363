// The keyboard, mouse and gesture events: HandleKeyboard and HandleMouse
// turn the current input state into the keyboard (5), key-press (9),
// key-release (10) and mouse (6) events of the objects' event lists, once a
// step; the gesture recogniser's events (13) reach the instances here too.
//
// Each dispatch takes a stamp of the event-pass counter: an instance created
// during the dispatch, or destroyed, deactivated or destroy-deferred, is
// skipped. Instances flagged GUI space (bit 26) test the mouse in GUI
// coordinates, those positioned relative to a view (bit 25) in the view's
// space, the others in room coordinates.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;

void HandleKeyboard();
// The gesture step, then the mouse-button, enter/leave and wheel events;
// nothing while the window is hidden or the overlay uses the mouse.
void HandleMouse();
void HandleMouseEnterLeave();

void Event_PerformKeyboard(int32_t key);
void Event_PerformKeyPress(int32_t key);
void Event_PerformKeyRelease(int32_t key);
void Event_PerformMouseGlobal(int32_t subType);
void Event_PerformMouseForAll(int32_t subType);
void Event_PerformMouseAtCursor(int32_t subType);
// Event (type, subType) for every instance of the objects that have it.
void Event_PerformForAll(int32_t type, int32_t subType);

// The instance side of the gesture recogniser (GestureInstanceHooks,
// IO/Gesture.h): the instances with gesture sub-type subType under a window
// point, the objects with gesture events among the first kinds sub-types
// (and their global ones), and a queued gesture event's dispatch.
void Event_GestureInstancesAt(int32_t subType, float x, float y, std::vector<int32_t>* ids, bool append);
int32_t Event_GestureHandlerCount(int32_t kinds);
void Event_PerformGesture(int32_t kind, int32_t map, const std::vector<int32_t>& ids);

// The mouse position of an instance positioned relative to a view.
void Mouse_GetViewSpacePosition(float* x, float* y);
// The point an instance tests the mouse (device 0) against, by its flags.
void Mouse_TestPoint(const CInstance* instance, float* x, float* y);
// The same for any window point (gestures): GUI, view-relative or room.
void Input_TestPointAt(const CInstance* instance, float wx, float wy, float* x, float* y);
// A window point and its room position relative to the view under it.
void Mouse_ViewSpacePositionAt(float wx, float wy, float roomX, float roomY, float* x, float* y);

// Whether the game window is shown. Tests replace it; null puts back the
// default (shown).
void IO_SetWindowVisibleQuery(bool (*fn)());
bool IO_WindowVisible();

// The profiler's scopes around HandleMouse; null hooks do nothing.
struct IOProfilerHooks {
    void (*begin)(const char* name);
    void (*end)();
};
void IO_SetProfilerHooks(const IOProfilerHooks* hooks);

// Installs HandleKeyboard and HandleMouse as the frame's input event stages.
void IO_InstallEventStages();
