// The events the runner raises by itself once a frame: Begin Step, Step and
// End Step, the alarms, the outside-room, boundary and view events,
// timelines, time sources and the legacy joysticks.
//
// Each handler visits the instances of the object types that answer its
// event (the per-event object lists), each through its own type's list,
// with the step stamp taken at the start of the pass: an instance created
// during the pass, or destroyed, deactivated or destroy-deferred, is skipped.
//
// Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kStepNormal = 0;
constexpr int32_t kStepBegin = 1;
constexpr int32_t kStepEnd = 2;

void HandleStep(int32_t kind);
void HandleAlarm();
void HandleOther();
void HandleTimeLines();
void HandleTimeSources();
void HandleJoystick();
// Probes both joysticks again (a device change).
void Joystick_Refresh();

// Runs event (type, subType) on the instances of every type in its object
// list by the visiting rule, with a fresh stamp.
void Run_PerformEventOnList(int32_t type, int32_t subType);
// The same with PerformEventDirect: the event runs also while a room change
// is pending (asynchronous events).
void Run_PerformEventOnListDirect(int32_t type, int32_t subType);

// The legacy joystick device: whether joystick n (0 or 1) answers, and its
// state (axes 0 to 65535, button bits). Null: no joysticks on this platform.
struct LegacyJoystickState {
    uint32_t x, y;
    uint32_t buttons;
};
struct LegacyJoystickDevice {
    bool (*probe)(int32_t n);
    bool (*read)(int32_t n, LegacyJoystickState* state);
};
void Joystick_SetDevice(const LegacyJoystickDevice* device);
// Forgets what was computed about the game's joystick events and probes
// again on the next step (a new game).
void Joystick_Reset();
