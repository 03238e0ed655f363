/*
 * Turns window messages into the steady per-frame key, mouse and touch state that scripts read.
 * Handlers write the pending record whenever a message arrives; once a frame IO_RollOver moves it
 * into the current record, which the key, button and wheel queries read. Down states persist
 * across frames, while pressed, released and wheel flags last one frame. Setters and clears that
 * must outlive the next roll-over therefore write both records. IO_Init has to run before any
 * message is handled, since it fills the key map and attaches the handlers to the window; IO_End
 * detaches them.
 */
#include "runner/IO/IO_Main.h"

#include <cstdint>
#include <cstring>

#include "platform/win32/Input.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/IO/IO_Record.h"
#include "runner/IO/IO_Session.h"
#include "runner/IO/IO_State.h"
#include "runner/IO/IO_VirtualKeys.h"
#include "runner/IO/Quor_GUI.h"
#include "runner/Support/UTF8.h"
#include "runner/IO/GR_Window.h"
#include "runner/Object/Instance.h"
#include "runner/Option/Options.h"
#include "runner/Win32/Win32_Process.h"
#include "runner/Win32/WindowState.h"
#include "runner/IO/Gamepad.h"
#include "runner/IO/GamepadBackends.h"
#include "runner/Run/TransitionServices.h"

namespace io_main {

// What the running step sees. Its button arrays hold every device and are indexed with
// Slot(button, device).
Current g_cur;
// What arrived since the last roll-over. Its button arrays describe the mouse alone and are
// indexed with button - 1, so the two records' button arrays cannot be copied whole.
Pending g_pend;
// One length serves the current and the pending text.
int32_t g_textLength = 0;
// Applied to key messages before anything is stored, so every key flag is kept under the mapped
// code. An entry above 255 silences its key.
uint32_t g_keyMap[kIOKeyCount];
bool g_firstRollOver = true;
// Keys pressed by script and not yet released. Indices 1-254 are used, and both synthetic-key
// functions check that range first.
uint8_t g_syntheticKeys[255];
// The high half of a surrogate pair waiting for its low half, 0 when none.
uint32_t g_highSurrogate = 0;
bool g_virtualKeyboardShown = true;
// Set by the first hide and reset only by IO_Init. Until then, show and position requests do not
// reach the platform's text input.
bool g_inputContextKept = false;


// The pointer table the window procedure shares: records 0-9 are devices.
WindowPointerRecord* Pointers() { return Window_PointerRecords(); }

// The caller must have checked that k is at most 255, since it indexes the arrays directly.
void OnKeyDownMapped(uint32_t k, bool repeat) {
    // Remembers one older key, so that releasing the newest can fall back to it (see IO_OnKeyUp).
    g_pend.previousHeldKey = g_pend.heldKey;
    g_pend.heldKey = k;
    g_pend.lastKey = k;
    // A press is a change from up to down that is not an auto-repeat. After keyboard_clear on a
    // held key, a repeat therefore marks it down again without reporting a new press.
    if (!g_pend.keyDown[k] && !repeat) g_pend.keyPressed[k] = 1;
    g_pend.keyDown[k] = 1;
}

void AppendCharacter(uint32_t c) {
    // Recorded for every character, including backspace and control characters that never enter
    // the text.
    g_pend.lastChar = static_cast<int32_t>(c);
    if (g_textLength >= kIOTypedTextMax - 1) {
        // When the text is full it restarts: its last character moves to the front and typing goes
        // on from there, so the buffer never overflows and older text is lost.
        g_pend.text[0] = g_pend.text[g_textLength > 0 ? g_textLength - 1 : 0];
        g_textLength = 1;
    }
    // Code 8 is backspace and shortens the text, stopping at empty. Other codes below 32, such as
    // Enter (13), leave the text as it is.
    if (c == 8) {
        if (g_textLength > 0) --g_textLength;
    } else if (c >= 32) {
        g_pend.text[g_textLength++] = c;
    }
    g_pend.text[g_textLength] = 0;
}

// Both records are emptied. Clearing the current one alone would not last, because the next
// roll-over copies the pending down states back.
void ClearKeyArrays() {
    std::memset(g_cur.keyDown, 0, sizeof g_cur.keyDown);
    std::memset(g_cur.keyPressed, 0, sizeof g_cur.keyPressed);
    std::memset(g_cur.keyReleased, 0, sizeof g_cur.keyReleased);
    std::memset(g_pend.keyDown, 0, sizeof g_pend.keyDown);
    std::memset(g_pend.keyPressed, 0, sizeof g_pend.keyPressed);
    std::memset(g_pend.keyReleased, 0, sizeof g_pend.keyReleased);
}

// Leaves the pending cursor position and the wheel amounts alone; only buttons and wheel flags go.
void ClearPendingMouse() {
    g_pend.button = g_pend.lastButton = 0;
    std::memset(g_pend.buttonDown, 0, sizeof g_pend.buttonDown);
    std::memset(g_pend.buttonPressed, 0, sizeof g_pend.buttonPressed);
    std::memset(g_pend.buttonReleased, 0, sizeof g_pend.buttonReleased);
    g_pend.wheelUp = g_pend.wheelDown = 0;
}

void ClearDeviceCurrent(int32_t device) {
    g_cur.button[device] = g_cur.lastButton[device] = 0;
    for (int32_t b = 1; b <= kIOButtonCount; ++b) {
        const int32_t s = Slot(b, device);
        g_cur.buttonDown[s] = g_cur.buttonPressed[s] = g_cur.buttonReleased[s] = 0;
    }
    // The roll-over derives button 1 of each device from this word, so leaving it set would bring
    // the button straight back down.
    g_pend.contact[device] = 0;
    g_cur.wheelUp[device] = g_cur.wheelDown[device] = 0;
}

// Runs once after IO_Init and makes the pending record match the current one. Keys, text, buttons
// and wheel input collected before the first frame are replaced, while values a setter wrote only
// to the current record survive. Cursor position and touch contacts are not part of the copy.
void FirstRollOver() {
    g_pend.lastChar = g_cur.lastChar;
    std::memcpy(g_pend.text, g_cur.text, sizeof g_pend.text);
    g_pend.lastKey = g_cur.lastKey;
    g_pend.heldKey = g_cur.heldKey;
    std::memcpy(g_pend.keyDown, g_cur.keyDown, sizeof g_pend.keyDown);
    std::memcpy(g_pend.keyPressed, g_cur.keyPressed, sizeof g_pend.keyPressed);
    std::memcpy(g_pend.keyReleased, g_cur.keyReleased, sizeof g_pend.keyReleased);
    g_pend.button = g_cur.button[0];
    g_pend.lastButton = g_cur.lastButton[0];
    for (int32_t b = 1; b <= kIOButtonCount; ++b) {
        g_pend.buttonDown[b - 1] = g_cur.buttonDown[Slot(b, 0)];
        g_pend.buttonPressed[b - 1] = g_cur.buttonPressed[Slot(b, 0)];
        g_pend.buttonReleased[b - 1] = g_cur.buttonReleased[Slot(b, 0)];
    }
    g_pend.wheelUp = g_cur.wheelUp[0];
    g_pend.wheelDown = g_cur.wheelDown[0];
    g_pend.wheelX = g_cur.wheelX[0];
    g_pend.wheelY = g_cur.wheelY[0];
    g_firstRollOver = false;
}

// Left and right Shift are polled: the window reports only code 16.
void PollShiftSides() {
    // 160 and 161 are the Windows codes of left and right Shift.
    for (uint32_t k = 160; k <= 161; ++k) {
        const bool physical = win32::GetAsyncKeyDown(k);
        const bool wasDown = g_cur.keyDown[k] != 0;
        // The poll alone is not enough: code 16 must also be down through messages. When it was
        // cleared or mapped elsewhere, both sides read as up even while a Shift key is physically
        // held.
        if (physical && g_pend.keyDown[16]) {
            g_pend.keyDown[k] = 1;
            g_pend.keyReleased[k] = 0;
            // The edges come from comparing with the previous frame's current state, since no
            // message reports a side.
            if (!wasDown) g_pend.keyPressed[k] = 1;
        } else {
            g_pend.keyDown[k] = 0;
            g_pend.keyPressed[k] = 0;
            if (wasDown) g_pend.keyReleased[k] = 1;
        }
    }
}

void PollCursor(int32_t* x, int32_t* y) {
    // The live position is used only with the option set, a window present and a successful query.
    // Otherwise the last mouse-move message decides.
    if (Option_IsSet(kOptionInputUpdate) && Window_Handle() != nullptr &&
        win32::GetCursorClientPosition(Window_Handle(), x, y)) {
        return;
    }
    *x = g_pend.mouseX;
    *y = g_pend.mouseY;
}

// a - b, saturated to the 32-bit range (positions come from outside: the
// window system, recordings).
int32_t SaturatedMove(int32_t a, int32_t b) {
    // The subtraction is done in 64 bits because a 32-bit overflow would be undefined. For
    // example, 2000000000 - (-2000000000) is 4000000000, which is returned as 2147483647.
    const int64_t d = int64_t(a) - int64_t(b);
    return d > INT32_MAX ? INT32_MAX : d < INT32_MIN ? INT32_MIN : int32_t(d);
}

void UpdateMouseMovement() {
    if (g_cur.locked) {
        const int32_t cx = GR_Window_GetWidth() / 2;
        const int32_t cy = GR_Window_GetHeight() / 2;
        // Right after the lock state changes, the cursor can still be far from the centre.
        // Reporting 0 for a few frames keeps that jump out of the movement.
        if (g_cur.lockSkip > 0) {
            --g_cur.lockSkip;
            g_cur.moveX = g_cur.moveY = 0;
        } else {
            // While locked, movement is the distance from the window centre: in an 800 x 600
            // window a cursor at (410, 295) gives (10, -5).
            g_cur.moveX = SaturatedMove(g_cur.mouseX, cx);
            g_cur.moveY = SaturatedMove(g_cur.mouseY, cy);
        }
        // Recentred only after measuring, so the next frame starts from the centre again and
        // movement is not stopped by the screen edge.
        GR_Window_SetMousePosition(cx, cy);
    } else {
        g_cur.moveX = SaturatedMove(g_cur.mouseX, g_cur.previousMouseX);
        g_cur.moveY = SaturatedMove(g_cur.mouseY, g_cur.previousMouseY);
    }
    // Updated in both modes, so the first frame after unlocking compares with the latest position
    // and not with one from before the lock.
    g_cur.previousMouseX = g_cur.mouseX;
    g_cur.previousMouseY = g_cur.mouseY;
}

void DeviceContact(int32_t device, int32_t x, int32_t y, bool down) {
    if (!DeviceOk(device)) return;
    // The position is visible at once, but the contact waits in the pending record until the
    // roll-over turns it into button 1 of the device.
    g_cur.deviceX[device] = x;
    g_cur.deviceY[device] = y;
    g_pend.contact[device] = down ? kIOContactDown : 0;
}

void SinkMouseMove(int32_t x, int32_t y) { IO_OnMouseMove(x, y); }
void SinkWheel(int32_t steps, int32_t) {
    // Without this return a message of zero steps would fall into the else branch and count as
    // wheel down.
    if (steps == 0) return;
    // The amount replaces the earlier one and is not summed, while the flags add up: steps 1 and
    // then -2 in one frame leave both flags set and an amount of -2.
    IO_SetPendingWheelAmount(0.0f, static_cast<float>(steps));
    if (steps > 0) IO_OnWheelUp();
    else IO_OnWheelDown();
}
// Narrower than IO_Clear: the typed text is kept.
void SinkClearInput() {
    IO_ClearKeys();
    IO_ClearDevice(0);
}

// Initialised by position, so the entries must follow the field order of WindowInputSink. IO_End
// compares against this object's address to recognise its own handlers.
const WindowInputSink kSink{IO_OnKeyDown,   IO_OnKeyUp,     IO_OnChar,          IO_OnButtonDown, IO_OnButtonUp,
                            SinkMouseMove, SinkWheel,     IO_OnDeviceContact, SinkClearInput};

// Shared by the down, pressed and released tests; the caller passes the flag array. -1 is true
// when any button is flagged and 0 when none is, but an invalid device is false even for 0.
bool ButtonTest(const uint8_t* flags, int32_t button, int32_t device) {
    if (!DeviceOk(device)) return false;
    if (button == -1 || button == 0) {
        bool any = false;
        for (int32_t b = 1; b <= kIOButtonCount; ++b) any = any || flags[Slot(b, device)] != 0;
        return button == -1 ? any : !any;
    }
    return ButtonOk(button) && flags[Slot(button, device)] != 0;
}

}  // namespace io_main

using namespace io_main;

// --- message handlers --------------------------------------------------------------

void IO_OnKeyDown(int32_t key, int32_t, bool repeat) {
    if (!KeyOk(key)) return;
    const uint32_t k = g_keyMap[key];
    // The map entry is unsigned, so this one test also rejects targets that were set as negative
    // numbers.
    if (k > 255) return;
    OnKeyDownMapped(k, repeat);
}

void IO_OnKeyUp(int32_t key, int32_t) {
    if (!KeyOk(key)) return;
    const uint32_t k = g_keyMap[key];
    if (k > 255) return;
    if (k == g_pend.heldKey) {
        const uint32_t previous = g_pend.previousHeldKey;
        // Falls back to the older key only if it is still down. Hold 37, then press 39: the held
        // key is 39, and releasing 39 restores 37. If 37 was let go first, releasing 39 gives 0.
        g_pend.heldKey = previous <= 255 && g_pend.keyDown[previous] && previous != k ? previous : 0;
    }
    // A key cleared while held reports no release. The pressed flag is left alone, so a tap that
    // fits between two frames shows as pressed and released together.
    if (g_pend.keyDown[k]) {
        g_pend.keyDown[k] = 0;
        g_pend.keyReleased[k] = 1;
    }
}

void IO_OnChar(uint32_t unit) {
    // A surrogate pair arrives as two messages: it is kept as one code point,
    // and a half without its partner is dropped, so the text stays valid.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        // A second high half simply replaces a waiting one.
        g_highSurrogate = unit;
        return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        const uint32_t high = g_highSurrogate;
        g_highSurrogate = 0;
        if (high == 0) return;
        // Each half carries 10 bits. For 0xD83D and 0xDE00 this is 0x10000 + (0x3D << 10) + 0x200
        // = 0x1F600.
        AppendCharacter(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
        return;
    }
    // An ordinary character discards a waiting high half, so a later low half cannot be paired
    // with it.
    g_highSurrogate = 0;
    AppendCharacter(unit);
}

void IO_OnButtonDown(int32_t button, int32_t x, int32_t y) {
    if (!ButtonOk(button)) return;
    g_pend.lastButton = g_pend.button = static_cast<uint32_t>(button);
    // Only a change from up to down counts as a press; repeated down messages add nothing.
    if (!g_pend.buttonDown[button - 1]) g_pend.buttonPressed[button - 1] = 1;
    g_pend.buttonDown[button - 1] = 1;
    // Only button 1 acts as a pointer contact. The other buttons need no pointer record.
    if (button != 1) return;
    WindowPointerRecord* records = Pointers();
    for (int32_t i = 0; i < kIODeviceCount; ++i) {
        // The mouse takes the first free record, so with a touch on record 0 it becomes device 1.
        // When all records are active it gets none.
        if ((records[i].state & kPointerActive) != 0) continue;
        // Id 0 marks the record as the mouse's, which is how the release and the roll-over find it
        // again.
        records[i] = WindowPointerRecord{kPointerDown, x, y, 0};
        g_pend.contact[i] = kIOContactDown;
        return;
    }
}

void IO_OnButtonUp(int32_t button, int32_t x, int32_t y) {
    if (!ButtonOk(button)) return;
    // Any release resets the held button, even while another is still down; the last button is
    // kept.
    g_pend.button = 0;
    // The pending pressed flag stays: a press and release that both arrive
    // between two frame starts show pressed and released together in the
    // next step (as a key tap does), so a fast or synthesised click is never
    // lost. A release is reported only for a button still down: after
    // mouse_clear or io_clear on a held button its release is not seen, as
    // for keyboard_clear.
    if (g_pend.buttonDown[button - 1]) {
        g_pend.buttonDown[button - 1] = 0;
        g_pend.buttonReleased[button - 1] = 1;
    }
    if (button != 1) return;
    WindowPointerRecord* records = Pointers();
    for (int32_t i = 0; i < kIODeviceCount; ++i) {
        // Skips touches, which have a non-zero id, and free records, leaving the one the press
        // took.
        if (records[i].id != 0 || (records[i].state & kPointerActive) == 0) continue;
        records[i] = WindowPointerRecord{0, x, y, 0};
        g_pend.contact[i] = 0;
        return;
    }
}

// A flag, not a count: several notches within one frame read as one.
void IO_OnWheelUp() { g_pend.wheelUp = 1; }
void IO_OnWheelDown() { g_pend.wheelDown = 1; }
void IO_SetPendingWheelAmount(float x, float y) {
    g_pend.wheelX = x;
    g_pend.wheelY = y;
}
void IO_OnMouseMove(int32_t x, int32_t y) {
    g_pend.mouseX = x;
    g_pend.mouseY = y;
}
void IO_OnDeviceContact(int32_t device, int32_t x, int32_t y, bool down) { DeviceContact(device, x, y, down); }

// --- frame and lifetime ----------------------------------------------------------------

void IO_Init() {
    IO_Clear();
    for (int32_t d = 0; d < kIODeviceCount; ++d) {
        IO_ClearDevice(d);
        // With both contact words at 0, the first roll-over sees no change and reports no false
        // press or release.
        g_pend.previousContact[d] = 0;
        g_cur.deviceX[d] = g_cur.deviceY[d] = 0;
    }
    g_cur.mouseX = g_cur.mouseY = g_pend.mouseX = g_pend.mouseY = 0;
    g_cur.previousMouseX = g_cur.previousMouseY = g_cur.moveX = g_cur.moveY = 0;
    g_cur.locked = false;
    g_cur.lockSkip = 0;
    // Must precede the first key message. With a zeroed table every key would be stored under code
    // 0.
    IO_ResetKeyMap();
    std::memset(g_syntheticKeys, 0, sizeof g_syntheticKeys);
    g_firstRollOver = true;
    g_highSurrogate = 0;
    g_virtualKeyboardShown = true;
    g_inputContextKept = false;
    IO_VirtualKeys_Init();
    IO_Raw_Open();
    // Attached last, so messages only arrive once all the state they touch is ready.
    Window_SetInputSink(&kSink);
}

void IO_StartFrame() {
    IO_Session_Frame();
    // The roll-over only sets these flags and never lowers them, so last frame's edges have to be
    // wiped here or they would repeat.
    std::memset(g_cur.keyPressed, 0, sizeof g_cur.keyPressed);
    std::memset(g_cur.keyReleased, 0, sizeof g_cur.keyReleased);
    std::memset(g_cur.buttonPressed, 0, sizeof g_cur.buttonPressed);
    std::memset(g_cur.buttonReleased, 0, sizeof g_cur.buttonReleased);
    std::memset(g_cur.wheelUp, 0, sizeof g_cur.wheelUp);
    std::memset(g_cur.wheelDown, 0, sizeof g_cur.wheelDown);
    // When playback supplies the frame, live input is not rolled over and the movement, gamepad
    // and virtual-key steps are skipped as well.
    if (!IO_Raw_PlaybackFrame()) {
        IO_RollOver();
        // Needs the cursor position the roll-over has just stored, so it cannot run earlier.
        UpdateMouseMovement();
        IO_StartFrame_Gamepads();
        IO_UpdateVirtualKeys();
        IO_StartFrame_Recorder();
    }
    // Comes last, so it sees the frame's finished state whether that was live or played back.
    IO_Raw_RecordFrame();
}

void IO_FrameStart() {
    IO_StartFrame();
    Pause_FrameUpdate();
}

void IO_RollOver() {
    // Must come before the Shift poll, because its copy would overwrite the flags the poll writes
    // to the pending record.
    if (g_firstRollOver) FirstRollOver();
    PollShiftSides();

    g_cur.lastChar = g_pend.lastChar;
    std::memcpy(g_cur.text, g_pend.text, sizeof g_cur.text);
    g_cur.lastKey = g_pend.lastKey;
    g_cur.heldKey = g_pend.heldKey;
    // Down states are copied whole, so a key lifted or cleared in the pending record is up now;
    // the edges below are merged in one by one.
    std::memcpy(g_cur.keyDown, g_pend.keyDown, sizeof g_cur.keyDown);
    for (int32_t k = 0; k < kIOKeyCount; ++k) {
        if (g_pend.keyPressed[k]) g_cur.keyPressed[k] = 1;
        if (g_pend.keyReleased[k]) g_cur.keyReleased[k] = 1;
    }

    g_cur.lastButton[0] = g_pend.lastButton;
    g_cur.button[0] = g_pend.button;
    for (int32_t b = 1; b <= kIOButtonCount; ++b) g_cur.buttonDown[Slot(b, 0)] = g_pend.buttonDown[b - 1];
    g_cur.wheelUp[0] = g_pend.wheelUp;
    g_cur.wheelDown[0] = g_pend.wheelDown;
    g_cur.wheelX[0] = g_pend.wheelX;
    g_cur.wheelY[0] = g_pend.wheelY;

    int32_t mx = g_cur.mouseX, my = g_cur.mouseY;
    // While playback drives the cursor, the position already in the current record is kept.
    if (!IO_Playback_DrivesCursor()) PollCursor(&mx, &my);
    g_cur.mouseX = mx;
    g_cur.mouseY = my;

    WindowPointerRecord* records = Pointers();
    int32_t k = -1;
    for (int32_t i = 0; i < kIODeviceCount; ++i) {
        // Finds the mouse's record by id 0. It follows the cursor for as long as the button is
        // held, and k becomes the device that receives the mouse's edges.
        if (records[i].id == 0 && (records[i].state & kPointerActive) != 0) {
            records[i].x = mx;
            records[i].y = my;
            records[i].state = kPointerHeld;
            k = i;
            break;
        }
    }
    // A touch contact on record 0 owns device 0 while the mouse holds none.
    const bool touchOnZero = (records[0].state & kPointerActive) != 0 && records[0].id != 0;
    // Without a mouse record the mouse is device 0, unless a touch holds that place. In that case
    // k stays -1 and this frame's mouse edges go to no device.
    if (k < 0 && !touchOnZero) k = 0;
    if (k >= 0) {
        g_cur.deviceX[k] = mx;
        g_cur.deviceY[k] = my;
        for (int32_t b = 1; b <= kIOButtonCount; ++b) {
            if (g_pend.buttonPressed[b - 1]) g_cur.buttonPressed[Slot(b, k)] = 1;
            if (g_pend.buttonReleased[b - 1]) g_cur.buttonReleased[Slot(b, k)] = 1;
        }
    }

    for (int32_t d = 0; d < kIODeviceCount; ++d) {
        const uint32_t w = g_pend.contact[d];
        // The XOR leaves the bits that changed. On the first frame of a contact the down bit is in
        // both w and c, which gives a press; one frame later it is only in w, which gives a hold.
        const uint32_t c = w ^ g_pend.previousContact[d];
        // Runs after the mouse copy above, so for button 1 the contact word has the final say, on
        // device 0 as well.
        const int32_t s = Slot(1, d);
        if ((w & kIOContactDown) != 0) {
            g_cur.buttonDown[s] = 1;
            if ((c & kIOContactDown) != 0) g_cur.buttonPressed[s] = 1;
        } else {
            g_cur.buttonDown[s] = 0;
            // A contact that was cleared by script ends without a release.
            if ((c & kIOContactDown) != 0 && (w & kIOContactCleared) == 0) g_cur.buttonReleased[s] = 1;
        }
        // The cleared mark is stripped here, so it suppresses a release for one frame only.
        g_pend.contact[d] = g_pend.previousContact[d] = w & ~kIOContactCleared;
    }

    // The edges have been handed over and must not be seen twice. Down states, text and the last
    // key and button stay for the next frame.
    std::memset(g_pend.keyPressed, 0, sizeof g_pend.keyPressed);
    std::memset(g_pend.keyReleased, 0, sizeof g_pend.keyReleased);
    std::memset(g_pend.buttonPressed, 0, sizeof g_pend.buttonPressed);
    std::memset(g_pend.buttonReleased, 0, sizeof g_pend.buttonReleased);
    g_pend.wheelUp = g_pend.wheelDown = 0;
    g_pend.wheelX = g_pend.wheelY = 0.0f;
}

void IO_End() {
    Gamepad_Shutdown();
    // Lets go of keys a script pressed and never released, so they do not stay held after the game
    // ends.
    IO_ReleaseSyntheticKeys();
    IO_Raw_Close();
    // Another sink installed in the meantime is left in place.
    if (Window_InputSink() == &kSink) Window_SetInputSink(nullptr);
}

void IO_ReadOptions(void*) {}

// --- queries -------------------------------------------------------------------------

bool IO_Key_Down(int32_t key) { return KeyOk(key) && g_cur.keyDown[key] != 0; }
bool IO_Key_Pressed(int32_t key) { return KeyOk(key) && g_cur.keyPressed[key] != 0; }
bool IO_Key_Released(int32_t key) { return KeyOk(key) && g_cur.keyReleased[key] != 0; }
bool IO_Button_Down(int32_t button, int32_t device) {
    return ButtonOk(button) && DeviceOk(device) && g_cur.buttonDown[Slot(button, device)] != 0;
}
bool IO_Button_Pressed(int32_t button, int32_t device) {
    return ButtonOk(button) && DeviceOk(device) && g_cur.buttonPressed[Slot(button, device)] != 0;
}
bool IO_Button_Released(int32_t button, int32_t device) {
    return ButtonOk(button) && DeviceOk(device) && g_cur.buttonReleased[Slot(button, device)] != 0;
}
bool IO_Wheel_Up(int32_t device) { return DeviceOk(device) && g_cur.wheelUp[device] != 0; }
bool IO_Wheel_Down(int32_t device) { return DeviceOk(device) && g_cur.wheelDown[device] != 0; }
float IO_GetWheelAmountX(int32_t device) { return DeviceOk(device) ? g_cur.wheelX[device] : 0.0f; }
float IO_GetWheelAmountY(int32_t device) { return DeviceOk(device) ? g_cur.wheelY[device] : 0.0f; }
// A key outside the table maps to itself.
int32_t IO_GetKeyMap(int32_t key) { return KeyOk(key) ? static_cast<int32_t>(g_keyMap[key]) : key; }
int32_t IO_GetDeviceX(int32_t device) { return DeviceOk(device) ? g_cur.deviceX[device] : 0; }
int32_t IO_GetDeviceY(int32_t device) { return DeviceOk(device) ? g_cur.deviceY[device] : 0; }
int32_t IO_GetMouseX() { return g_cur.mouseX; }
int32_t IO_GetMouseY() { return g_cur.mouseY; }
int32_t IO_GetMouseDeltaX() { return g_cur.moveX; }
int32_t IO_GetMouseDeltaY() { return g_cur.moveY; }
// Reads the pending word, so a contact that arrived after the roll-over already shows here, before
// the button flags change.
uint32_t IO_GetContactWord(int32_t device) { return DeviceOk(device) ? g_pend.contact[device] : 0; }
bool IO_AnyKeyFlag(int32_t which) { return which >= 0 && which < 3 && g_cur.anyKeyFlags[which] != 0; }

// --- values behind the variables --------------------------------------------------------

int32_t IO_GetKey() { return static_cast<int32_t>(g_cur.heldKey); }
void IO_SetKey(int32_t key) {
    // Writes the current record only, so the value holds until the next roll-over brings back the
    // pending key.
    if (KeyOk(key)) g_cur.heldKey = static_cast<uint32_t>(key);
}
int32_t IO_GetLastKey() { return static_cast<int32_t>(g_cur.lastKey); }
void IO_SetLastKey(int32_t key) {
    if (!KeyOk(key)) return;
    g_cur.lastKey = g_pend.lastKey = static_cast<uint32_t>(key);
    // Also drops the pending held key: from the next frame IO_GetKey gives 0 until another key
    // message arrives.
    g_pend.heldKey = 0;
}
int32_t IO_GetLastCharCode() { return g_cur.lastChar; }
void IO_SetLastCharCode(int32_t code) { g_cur.lastChar = g_pend.lastChar = code; }
int32_t IO_GetButton(int32_t device) { return DeviceOk(device) ? static_cast<int32_t>(g_cur.button[device]) : 0; }
void IO_SetButton(int32_t button, int32_t device) {
    // For device 0 the next roll-over replaces this value, since the pending record is not
    // changed. IO_SetLastButton behaves the same way.
    if (ButtonOk(button) && DeviceOk(device)) g_cur.button[device] = static_cast<uint32_t>(button);
}
int32_t IO_GetLastButton(int32_t device) {
    return DeviceOk(device) ? static_cast<int32_t>(g_cur.lastButton[device]) : 0;
}
void IO_SetLastButton(int32_t button, int32_t device) {
    if (ButtonOk(button) && DeviceOk(device)) g_cur.lastButton[device] = static_cast<uint32_t>(button);
}

int32_t IO_GetKeyboardString(char* buffer, int32_t capacity) {
    if (buffer == nullptr || capacity <= 0) return 0;
    int32_t n = 0;
    for (int32_t i = 0; i <= kIOTypedTextMax && g_cur.text[i] != 0; ++i) {
        char bytes[8];
        const int32_t len = UTF8_EncodeChar(bytes, g_cur.text[i]);
        // Stops before a character that does not fit whole with the terminator, so a UTF-8
        // sequence is never cut. With capacity 4, a 2-byte character is stored, and a following
        // 3-byte one ends the loop because 2 + 3 >= 4.
        if (n + len >= capacity) break;
        std::memcpy(buffer + n, bytes, static_cast<size_t>(len));
        n += len;
    }
    buffer[n] = 0;
    return n;
}

void IO_SetKeyboardString(const char* utf8) {
    int32_t n = 0;
    if (utf8 != nullptr) {
        const char* p = utf8;
        while (*p != 0 && n < kIOTypedTextMax) g_cur.text[n++] = UTF8_ReadChar(&p);
    }
    g_cur.text[n] = 0;
    // The shared length and the copy to the pending text let typing continue after the new text. A
    // null pointer empties it, and longer text is cut at kIOTypedTextMax characters.
    g_textLength = n;
    std::memcpy(g_pend.text, g_cur.text, sizeof g_pend.text);
}

// --- clears and the key map ------------------------------------------------------

void IO_Clear() {
    // Forgets typed text, keys and the input of device 0. The key map, the cursor position, the
    // mouse lock and the other devices are left as they are.
    g_textLength = 0;
    g_cur.text[0] = g_pend.text[0] = 0;
    g_cur.heldKey = g_cur.lastKey = 0;
    g_pend.heldKey = g_pend.lastKey = g_pend.previousHeldKey = 0;
    g_cur.lastChar = g_pend.lastChar = 0;
    std::memset(g_cur.anyKeyFlags, 0, sizeof g_cur.anyKeyFlags);
    ClearKeyArrays();
    ClearDeviceCurrent(0);
    ClearPendingMouse();
}

namespace io_main_cpp {
// The services that were installed before ours; the two functions below do their own work and then
// pass the call on.
void (*g_previousRoomEnd)() = nullptr;
void (*g_previousClearInput)() = nullptr;
void RoomEnd() {
    IO_VirtualKey_ClearAll();
    if (g_previousRoomEnd != nullptr) g_previousRoomEnd();
}
void RoomStart() {
    IO_Clear();
    if (g_previousClearInput != nullptr) g_previousClearInput();
}
}  // namespace io_main_cpp

void IO_InstallTransitionServices() {
    RunTransitionServices t = Run_TransitionServices();
    // Guards against a second installation. Saving our own function as the previous one would make
    // RoomEnd call itself without end, and the same holds for clearInput.
    if (t.roomEndSubsystems != io_main_cpp::RoomEnd) io_main_cpp::g_previousRoomEnd = t.roomEndSubsystems;
    if (t.clearInput != io_main_cpp::RoomStart) io_main_cpp::g_previousClearInput = t.clearInput;
    t.roomEndSubsystems = io_main_cpp::RoomEnd;
    t.clearInput = io_main_cpp::RoomStart;
    t.restartAnnounce = Gamepad_AnnounceConnected;
    // The table was read, changed and is now written back whole, so services not named here keep
    // their values.
    Run_SetTransitionServices(&t);
}

void IO_ClearKey(int32_t key) {
    if (!KeyOk(key)) return;
    // The held and last key codes are not touched, so IO_GetKey can still return this key after
    // the clear.
    g_cur.keyDown[key] = g_cur.keyPressed[key] = g_cur.keyReleased[key] = 0;
    g_pend.keyDown[key] = g_pend.keyPressed[key] = g_pend.keyReleased[key] = 0;
}

// The keyboard half of IO_Clear; typed text and mouse state remain.
void IO_ClearKeys() {
    g_cur.heldKey = g_cur.lastKey = 0;
    g_pend.heldKey = g_pend.lastKey = g_pend.previousHeldKey = 0;
    g_cur.lastChar = g_pend.lastChar = 0;
    std::memset(g_cur.anyKeyFlags, 0, sizeof g_cur.anyKeyFlags);
    ClearKeyArrays();
}

void IO_ClearButton(int32_t button, int32_t device) {
    if (!ButtonOk(button) || !DeviceOk(device)) return;
    const int32_t s = Slot(button, device);
    g_cur.buttonDown[s] = g_cur.buttonPressed[s] = g_cur.buttonReleased[s] = 0;
    // The pending button arrays belong to the mouse, which these clears treat as device 0. Other
    // devices have only their contact word.
    if (device == 0) {
        g_pend.buttonDown[button - 1] = g_pend.buttonPressed[button - 1] = g_pend.buttonReleased[button - 1] = 0;
    }
    // Removes the button's bit (bit 0 for button 1, bit 2 for button 3) and adds the cleared mark,
    // so the next roll-over ends the contact without reporting a release.
    g_pend.contact[device] = (g_pend.contact[device] & ~(1u << (button - 1))) | kIOContactCleared;
}

void IO_ClearDevice(int32_t device) {
    if (!DeviceOk(device)) return;
    ClearDeviceCurrent(device);
    if (device == 0) ClearPendingMouse();
}

void IO_SetKeyMap(int32_t key, int32_t code) {
    // The code is stored unchecked; the range test happens when a key message is handled.
    if (KeyOk(key)) g_keyMap[key] = static_cast<uint32_t>(code);
}

void IO_ResetKeyMap() {
    for (int32_t k = 0; k < kIOKeyCount; ++k) g_keyMap[k] = static_cast<uint32_t>(k);
}

// --- the locked mouse --------------------------------------------------------------

void IO_SetMouseLocked(bool locked) {
    // Only a real change restarts the skip. A script that sets the same lock state every step
    // would otherwise hold the movement at 0 for good.
    if (locked != g_cur.locked) g_cur.lockSkip = kIOLockSkipSteps;
    g_cur.locked = locked;
}
bool IO_GetMouseLocked() { return g_cur.locked; }

namespace io_main {
// Not reset by IO_Init, so the setting outlives a new start of the input system.
bool g_doubleClick = false;
}
void IO_SetDoubleClickEnabled(bool enabled) { io_main::g_doubleClick = enabled; }
bool IO_GetDoubleClickEnabled() { return io_main::g_doubleClick; }

// --- synthetic keys and the input-method window ----------------------------------------

void IO_SyntheticKeyPress(int32_t key) {
    // Keeps the index inside g_syntheticKeys, whose last entry is 254.
    if (key < 1 || key > 254) return;
    win32::SendSyntheticKey(Window_Handle(), static_cast<uint32_t>(key), true);
    g_syntheticKeys[key] = 1;
}

void IO_SyntheticKeyRelease(int32_t key) {
    if (key < 1 || key > 254) return;
    win32::SendSyntheticKey(Window_Handle(), static_cast<uint32_t>(key), false);
    g_syntheticKeys[key] = 0;
}

bool IO_IsSyntheticKeyMarked(int32_t key) { return key >= 1 && key <= 254 && g_syntheticKeys[key] != 0; }

void IO_ReleaseSyntheticKeys() {
    // Each release removes its own mark, so a second call finds nothing to do.
    for (int32_t k = 1; k <= 254; ++k)
        if (g_syntheticKeys[k]) IO_SyntheticKeyRelease(k);
}

void IO_VirtualKeyboardShow() {
    // Text input is only restarted if a hide stopped it before; the shown flag is set either way.
    if (g_inputContextKept) win32::StartTextInput();
    g_virtualKeyboardShown = true;
}

void IO_VirtualKeyboardHide() {
    win32::StopTextInput();
    g_inputContextKept = true;
    g_virtualKeyboardShown = false;
}

// Reports the last request by script, not a state asked of the platform.
bool IO_VirtualKeyboardStatus() { return g_virtualKeyboardShown; }

void IO_SetVirtualKeyboardPosition(int32_t x, int32_t y) {
    if (g_inputContextKept) win32::SetTextInputPosition(x, y);
}

// --- button tests ------------------------------------------------------------------------

void Mouse_CheckButton(RValue* result, int32_t button, int32_t device) {
    RValue_FromReal(result, ButtonTest(g_cur.buttonDown, button, device) ? 1.0 : 0.0);
}
void Mouse_CheckButtonPressed(RValue* result, int32_t button, int32_t device) {
    RValue_FromReal(result, ButtonTest(g_cur.buttonPressed, button, device) ? 1.0 : 0.0);
}
void Mouse_CheckButtonReleased(RValue* result, int32_t button, int32_t device) {
    RValue_FromReal(result, ButtonTest(g_cur.buttonReleased, button, device) ? 1.0 : 0.0);
}

// --- builtin variable rows -------------------------------------------------------------

namespace io_main {
int32_t ValueInt(const RValue* v) { return RValue_ToInt32(v); }
}  // namespace io_main

// The GV functions fill r for a read and the SV functions take a written value. All of them return
// true, even when the value written was ignored.
bool IO_GV_KeyboardKey(CInstance*, int32_t, RValue* r) {
    RValue_FromReal(r, IO_GetKey());
    return true;
}
bool IO_SV_KeyboardKey(CInstance*, int32_t, const RValue* v) {
    IO_SetKey(ValueInt(v));
    return true;
}
bool IO_GV_KeyboardLastKey(CInstance*, int32_t, RValue* r) {
    RValue_FromReal(r, IO_GetLastKey());
    return true;
}
bool IO_SV_KeyboardLastKey(CInstance*, int32_t, const RValue* v) {
    IO_SetLastKey(ValueInt(v));
    return true;
}
bool IO_GV_KeyboardLastChar(CInstance*, int32_t, RValue* r) {
    char bytes[8] = {};
    const int32_t code = IO_GetLastCharCode();
    // The encoded length serves as the index of the terminator. A code of 0 or less gives the
    // empty string.
    if (code > 0) bytes[UTF8_EncodeChar(bytes, static_cast<uint32_t>(code))] = 0;
    RValue_InitString(r, bytes);
    return true;
}
bool IO_SV_KeyboardLastChar(CInstance*, int32_t, const RValue* v) {
    // A value that is not a string is ignored and the old character stays, whereas
    // IO_SV_KeyboardString empties the text in that case.
    if (RValue_Kind(v) != VALUE_STRING) return true;
    const char* text = RValue_StringText(v);
    const char* p = text != nullptr ? text : "";
    // Only the first character counts: "abc" stores 97, and an empty string stores 0.
    IO_SetLastCharCode(*p != 0 ? static_cast<int32_t>(UTF8_ReadChar(&p)) : 0);
    return true;
}
bool IO_GV_KeyboardString(CInstance*, int32_t, RValue* r) {
    // UTF-8 needs at most 4 bytes per character, so a full text and its terminator fit without
    // being cut.
    char buffer[kIOTypedTextMax * 4 + 1];
    IO_GetKeyboardString(buffer, static_cast<int32_t>(sizeof buffer));
    RValue_InitString(r, buffer);
    return true;
}
bool IO_SV_KeyboardString(CInstance*, int32_t, const RValue* v) {
    IO_SetKeyboardString(RValue_Kind(v) == VALUE_STRING ? RValue_StringText(v) : nullptr);
    return true;
}
bool IO_GV_MouseButton(CInstance*, int32_t, RValue* r) {
    RValue_FromReal(r, IO_GetButton(0));
    return true;
}
bool IO_SV_MouseButton(CInstance*, int32_t, const RValue* v) {
    IO_SetButton(ValueInt(v), 0);
    return true;
}
bool IO_GV_MouseLastButton(CInstance*, int32_t, RValue* r) {
    RValue_FromReal(r, IO_GetLastButton(0));
    return true;
}
bool IO_SV_MouseLastButton(CInstance*, int32_t, const RValue* v) {
    IO_SetLastButton(ValueInt(v), 0);
    return true;
}
namespace {
// Only an instance carries the GUI-space flag: a struct (a method's self) or
// the global object has no instance fields to read.
bool InGuiSpace(const CInstance* self) {
    // The kind is tested before the flags, because the flags may only be read on an instance.
    return self != nullptr && self->kind == OBJECT_KIND_INSTANCE && (self->instanceFlags & kGuiSpaceFlag) != 0;
}
}  // namespace

bool IO_GV_MouseX(CInstance* self, int32_t, RValue* r) {
    if (InGuiSpace(self)) {
        // The same variable has two meanings: GUI coordinates for an instance flagged as being in
        // GUI space, room coordinates for all other callers. The conversion takes both window
        // coordinates even though one axis is wanted.
        RValue_FromReal(r, GUI_WindowToGUIX(static_cast<float>(IO_GetDeviceX(0)), static_cast<float>(IO_GetDeviceY(0))));
    } else {
        RValue_FromReal(r, GR_Window_GetMouseRoomX(0));
    }
    return true;
}
bool IO_GV_MouseY(CInstance* self, int32_t, RValue* r) {
    if (InGuiSpace(self)) {
        RValue_FromReal(r, GUI_WindowToGUIY(static_cast<float>(IO_GetDeviceX(0)), static_cast<float>(IO_GetDeviceY(0))));
    } else {
        RValue_FromReal(r, GR_Window_GetMouseRoomY(0));
    }
    return true;
}
