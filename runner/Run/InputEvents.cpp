/*
 * Turns polled input into object events, each dispatch walking an event's object list under its
 * own fresh pass stamp. HandleMouse stores device 0's room and window position once, and the mouse
 * hit tests after it read that stored copy through Mouse_TestPoint. Gesture tests bring their own
 * window point and go through Input_TestPointAt, which picks the coordinate space by the same two
 * instance flags. Enter and leave need memory between steps, so that state lives in the instance
 * itself, and its pass stamp doubles as the mark for already evaluated.
 */
#include "runner/Run/InputEvents.h"

#include "runner/IO/Quor_GUI.h"
#include "runner/Graphics/Camera.h"
#include "runner/Debug/OverlayHooks.h"
#include "runner/IO/GR_Window.h"
#include "runner/IO/Gesture.h"
#include "runner/IO/IO_Main.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Object/InstanceVariables.h"
#include "runner/Object/Object.h"
#include "runner/Object/ObjectLists.h"
#include "runner/Room/Room.h"
#include "runner/Run/EventPass.h"
#include "runner/Run/Events.h"
#include "runner/Run/FrameStages.h"

namespace input_events {

using event_pass::Skipped;
using event_pass::TakeStamp;
using event_pass::Visit;

constexpr uint32_t kViewRelative = 1u << 25;
constexpr uint32_t kGuiSpace = 1u << 26;
constexpr int32_t kSubNoButton = 3;
constexpr int32_t kSubEnter = 10;
constexpr int32_t kSubLeave = 11;

bool (*g_visibleQuery)() = nullptr;
IOProfilerHooks g_profiler{nullptr, nullptr};

// Device 0's positions, taken once at the start of HandleMouse.
float g_roomX = 0, g_roomY = 0, g_windowX = 0, g_windowY = 0;

void PerformForAll(int32_t type, int32_t subType) {
    const int64_t stamp = TakeStamp();
    Visit(type, subType, stamp, [&](CInstance* i) { Instance_PerformEvent(i, i, type, subType); });
}

// These four values are written here and nowhere else, so a handler that moves the window or the
// pointer in mid-step does not change them. The view-relative test still subtracts the camera's
// position as it is at the moment of the test.
void TakePositions() {
    g_roomX = static_cast<float>(GR_Window_GetMouseRoomX(0));
    g_roomY = static_cast<float>(GR_Window_GetMouseRoomY(0));
    g_windowX = static_cast<float>(IO_GetDeviceX(0));
    g_windowY = static_cast<float>(IO_GetDeviceY(0));
}

// The point depends on the instance's flags, so two instances under the same cursor may be tested
// at different coordinates. HandleMouse has to have taken the positions first.
bool Hits(CInstance* i) {
    float x, y;
    Mouse_TestPoint(i, &x, &y);
    return i->Collision_Point(x, y, true);
}

}  // namespace input_events

using namespace input_events;

void Event_PerformForAll(int32_t type, int32_t subType) { PerformForAll(type, subType); }
void Event_PerformKeyboard(int32_t key) { PerformForAll(kEventKeyboard, key); }
void Event_PerformKeyPress(int32_t key) { PerformForAll(kEventKeyPress, key); }
void Event_PerformKeyRelease(int32_t key) { PerformForAll(kEventKeyRelease, key); }
void Event_PerformMouseGlobal(int32_t subType) { PerformForAll(kEventMouse, subType); }
void Event_PerformMouseForAll(int32_t subType) { PerformForAll(kEventMouse, subType); }

// The hit test runs inside the visit, just before the instance's own event, so a handler that
// moves an instance still to come decides whether that one is hit.
void Event_PerformMouseAtCursor(int32_t subType) {
    const int64_t stamp = TakeStamp();
    Visit(kEventMouse, subType, stamp, [&](CInstance* i) {
        if (Hits(i)) Instance_PerformEvent(i, i, kEventMouse, subType);
    });
}

// With a room point of (500, 300) and a camera whose view starts at (400, 250) the result is (100,
// 50). Without a usable view and camera the room point is ignored and the window point is
// converted instead.
void Mouse_ViewSpacePositionAt(float wx, float wy, float roomX, float roomY, float* x, float* y) {
    if (g_RunRoom != nullptr && g_RunRoom->viewsEnabled != 0) {
        const int32_t view = GR_Window_ViewAtPoint(wx, wy);
        // The range check comes before g_ViewPorts is indexed; a negative view falls through to
        // the window conversion, as does a view whose camera is not found.
        if (view >= 0 && view < kViewPortSlots) {
            if (CCamera* camera = g_CameraManager.GetCamera(g_ViewPorts[view].camera)) {
                *x = roomX - camera->GetViewX();
                *y = roomY - camera->GetViewY();
                return;
            }
        }
    }
    GR_Window_ToRoomCoords(wx, wy, x, y, false);
}

void Mouse_GetViewSpacePosition(float* x, float* y) {
    Mouse_ViewSpacePositionAt(g_windowX, g_windowY, g_roomX, g_roomY, x, y);
}

void Mouse_TestPoint(const CInstance* instance, float* x, float* y) {
    // GUI space is tested first, so an instance with both flags set is tested in GUI coordinates.
    if ((instance->instanceFlags & kGuiSpace) != 0) {
        *x = GUI_WindowToGUIX(g_windowX, g_windowY);
        *y = GUI_WindowToGUIY(g_windowX, g_windowY);
    } else if ((instance->instanceFlags & kViewRelative) != 0) {
        Mouse_GetViewSpacePosition(x, y);
    } else {
        *x = g_roomX;
        *y = g_roomY;
    }
}

void Input_TestPointAt(const CInstance* instance, float wx, float wy, float* x, float* y) {
    if ((instance->instanceFlags & kGuiSpace) != 0) {
        GUI_TransformPoint(wx, wy, x, y);
        return;
    }
    // The room position is worked out for this window point rather than read from the stored mouse
    // position, since a gesture's point can differ from the mouse's.
    float rx, ry;
    GR_Window_ToRoomCoords(wx, wy, &rx, &ry, true);
    if ((instance->instanceFlags & kViewRelative) != 0) {
        Mouse_ViewSpacePositionAt(wx, wy, rx, ry, x, y);
    } else {
        *x = rx;
        *y = ry;
    }
}

void HandleKeyboard() {
    // Returns before the closing calls as well, so while the overlay has the keyboard not even the
    // sub-type 0 events are performed.
    if (Overlay_WantsKeyboard()) return;
    // A press counts as held here, matching the loop below, where a pressed key gets its keyboard
    // event too.
    bool anyHeld = IO_AnyKeyFlag(kIOAnyKeyHeldPressed) || IO_AnyKeyFlag(kIOAnyKeyHeld);
    bool anyPressed = IO_AnyKeyFlag(kIOAnyKeyHeldPressed);
    bool anyReleased = IO_AnyKeyFlag(kIOAnyKeyReleased);
    for (int32_t key = 8; key < kIOKeyCount; ++key) {
        // Read once, before the keyboard event runs, so what that handler does to the key state
        // cannot take away this key's press event. The release is read after both handlers.
        const bool pressed = IO_Key_Pressed(key);
        // A key tapped between two steps may already be up, with pressed true and down false;
        // testing both still gives it one keyboard event.
        if (IO_Key_Down(key) || pressed) {
            Event_PerformKeyboard(key);
            anyHeld = true;
        }
        if (pressed) {
            Event_PerformKeyPress(key);
            anyPressed = true;
        }
        if (IO_Key_Released(key)) {
            Event_PerformKeyRelease(key);
            anyReleased = true;
        }
    }
    // Sub-type 1 stands for any key and 0 for no key, so each of the three event types gets
    // exactly one of the two per call. Both values lie below the first key the loop polls, 8, and
    // cannot clash with a key's own event.
    Event_PerformKeyboard(anyHeld ? 1 : 0);
    Event_PerformKeyPress(anyPressed ? 1 : 0);
    Event_PerformKeyRelease(anyReleased ? 1 : 0);
}

void HandleMouseEnterLeave() {
    // An instance made since the last stamp carries the counter's value as
    // its stamp; one stamp is spent first, so that only the instances marked
    // below carry s and "already evaluated" is unambiguous.
    TakeStamp();
    const int64_t s = TakeStamp();
    auto evaluate = [&](CInstance* i) {
        // An object may be in both the enter and the leave list. The second visit finds the stamp
        // already at s and stops, since a second evaluation would compare the new state with
        // itself and lose the change.
        if (i->creationPass >= s) return;
        i->creationPass = s;
        const uint32_t inside = Hits(i) ? 1u : 2u;
        const uint32_t previous = i->mouseOverState & 3u;
        // Bits 0 and 1 hold inside (1) or outside (2), bits 2 and 3 which of them changed. From
        // outside to inside gives ((2 ^ 1) << 2) + 1 = 13, from inside to outside 14, and staying
        // inside gives 1, with no change bit.
        i->mouseOverState = static_cast<uint16_t>(((previous ^ inside) << 2) + inside);
    };
    Visit(kEventMouse, kSubEnter, s, evaluate);
    Visit(kEventMouse, kSubLeave, s, evaluate);
    // The instances evaluated above now carry s, so the dispatch needs a later stamp to tell them
    // from instances created while it runs.
    const int64_t enterStamp = TakeStamp();
    Visit(kEventMouse, kSubEnter, enterStamp, [&](CInstance* i) {
        // A move in either direction sets both change bits, as 13 and 14 show, so the current side
        // has to be tested as well to tell an enter from a leave.
        if ((i->mouseOverState & 4u) != 0 && (i->mouseOverState & 1u) != 0)
            Instance_PerformEvent(i, i, kEventMouse, kSubEnter);
    });
    const int64_t leaveStamp = TakeStamp();
    Visit(kEventMouse, kSubLeave, leaveStamp, [&](CInstance* i) {
        if ((i->mouseOverState & 8u) != 0 && (i->mouseOverState & 2u) != 0)
            Instance_PerformEvent(i, i, kEventMouse, kSubLeave);
    });
}

void HandleMouse() {
    if (g_profiler.begin != nullptr) g_profiler.begin("HandleMouse");
    if (IO_WindowVisible() && !Overlay_WantsMouse()) {
        Gesture_Step();
        // Has to come before the first cursor event below, as those test against the stored
        // positions.
        TakePositions();
        for (int32_t b = 1; b <= 3; ++b) {
            if (!IO_Button_Pressed(b, 0)) continue;
            // Buttons 1 to 3 map to sub-types 4 to 6 at the cursor and 53 to 55 globally; held
            // buttons use 0 to 2 and 50 to 52, released ones 7 to 9 and 56 to 58.
            Event_PerformMouseAtCursor(3 + b);
            Event_PerformMouseGlobal(52 + b);
        }
        bool any = false;
        for (int32_t b = 1; b <= 3; ++b) {
            // A press counts as held, so a click shorter than a step still gets its button event
            // and keeps the no-button event from running.
            if (!IO_Button_Down(b, 0) && !IO_Button_Pressed(b, 0)) continue;
            any = true;
            Event_PerformMouseAtCursor(b - 1);
            Event_PerformMouseGlobal(49 + b);
        }
        if (!any) Event_PerformMouseAtCursor(kSubNoButton);
        for (int32_t b = 1; b <= 3; ++b) {
            if (!IO_Button_Released(b, 0)) continue;
            Event_PerformMouseAtCursor(6 + b);
            Event_PerformMouseGlobal(55 + b);
        }
        HandleMouseEnterLeave();
        if (IO_Wheel_Up(0)) Event_PerformMouseGlobal(60);
        if (IO_Wheel_Down(0)) Event_PerformMouseGlobal(61);
    }
    if (g_profiler.end != nullptr) g_profiler.end();
}

void Event_GestureInstancesAt(int32_t subType, float x, float y, std::vector<int32_t>* ids, bool append) {
    const int64_t stamp = TakeStamp();
    // Both table lookups below index by the sub-type, so one out of range leaves ids as it was.
    if (subType < 0 || subType >= kEventSubTypeCount) return;
    const EventObjectList& objects = g_EventObjectLists[kEventGesture][subType];
    const int32_t count = g_EventObjectCounts[kEventGesture][subType];
    for (int32_t k = 0; k < count; ++k) {
        CObject* o = Object_FindByIndex(objects.objects[k]);
        if (o == nullptr) continue;
        for (ObjectInstanceNode* node = o->instances.head; node != nullptr; node = node->next) {
            CInstance* i = node->instance;
            if (i == nullptr || Skipped(i, stamp)) continue;
            float px, py;
            Input_TestPointAt(i, x, y, &px, &py);
            if (!i->Collision_Point(px, py, true)) continue;
            bool there = false;
            // The list is not cleared in either mode; append turns on the search that keeps an id
            // from an earlier call from being added twice.
            if (append)
                for (int32_t id : *ids) there = there || id == i->id;
            if (!there) ids->push_back(i->id);
        }
    }
}

// Counts list entries, not instances: an object with two of the sub-types adds two. Sub-type k +
// 64 is the global form of k, the same offset Event_PerformGesture uses.
int32_t Event_GestureHandlerCount(int32_t kinds) {
    int32_t n = 0;
    for (int32_t k = 0; k < kinds; ++k) {
        n += g_EventObjectCounts[kEventGesture][k];
        n += g_EventObjectCounts[kEventGesture][k + 64];
    }
    return n;
}

void Event_PerformGesture(int32_t kind, int32_t map, const std::vector<int32_t>& ids) {
    // Handlers read the event's data through this index, so it is set before the first event and
    // goes back to -1 after the global ones.
    g_EventDataMapIndex = map;
    const int64_t stamp = TakeStamp();
    for (int32_t id : ids) {
        // The ids were gathered before this dispatch, so an instance may be gone by now; looking
        // it up by id avoids holding a stale pointer.
        CInstance* i = Instance_FindById(id);
        if (i == nullptr || Skipped(i, stamp)) continue;
        // Checked again here because the instance's object may no longer be the one whose event
        // list it was found through.
        if (i->object == nullptr || !i->object->HasEvent(kEventGesture, kind)) continue;
        Instance_PerformEvent(i, i, kEventGesture, kind);
    }
    Event_PerformForAll(kEventGesture, kind + 64);
    g_EventDataMapIndex = -1;
}

void IO_SetWindowVisibleQuery(bool (*fn)()) { g_visibleQuery = fn; }
bool IO_WindowVisible() { return g_visibleQuery == nullptr || g_visibleQuery(); }

void IO_SetProfilerHooks(const IOProfilerHooks* hooks) {
    g_profiler = hooks != nullptr ? *hooks : IOProfilerHooks{nullptr, nullptr};
}

void IO_InstallEventStages() {
    g_FrameStages.keyboardEvents = HandleKeyboard;
    g_FrameStages.mouseEvents = HandleMouse;
}
