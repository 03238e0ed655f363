// The input state's tables, shared inside the input layer by the state
// itself, the input recorder and the raw input file. Nothing outside
// runner/IO includes this.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/IO/IO_Main.h"

namespace io_main {

constexpr int32_t kButtonSlots = kIODeviceCount * kIOButtonCount;
constexpr int32_t kPointerActive = static_cast<int32_t>(0x80000000u);
constexpr int32_t kPointerDown = static_cast<int32_t>(0x80000003u);
constexpr int32_t kPointerHeld = static_cast<int32_t>(0x80000002u);
constexpr uint32_t kGuiSpaceFlag = 1u << 26;

struct Current {
    uint8_t keyDown[kIOKeyCount], keyPressed[kIOKeyCount], keyReleased[kIOKeyCount];
    uint32_t heldKey, lastKey;
    int32_t lastChar;
    uint32_t text[kIOTypedTextMax + 1];
    uint32_t button[kIODeviceCount], lastButton[kIODeviceCount];
    uint8_t buttonDown[kButtonSlots], buttonPressed[kButtonSlots], buttonReleased[kButtonSlots];
    uint8_t wheelUp[kIODeviceCount], wheelDown[kIODeviceCount];
    float wheelX[kIODeviceCount], wheelY[kIODeviceCount];
    int32_t mouseX, mouseY;
    int32_t deviceX[kIODeviceCount], deviceY[kIODeviceCount];
    int32_t previousMouseX, previousMouseY;
    int32_t moveX, moveY;
    bool locked;
    int32_t lockSkip;
    uint8_t anyKeyFlags[3];
};

struct Pending {
    uint8_t keyDown[kIOKeyCount], keyPressed[kIOKeyCount], keyReleased[kIOKeyCount];
    uint32_t heldKey, lastKey, previousHeldKey;
    int32_t lastChar;
    uint32_t text[kIOTypedTextMax + 1];
    uint32_t button, lastButton;
    uint8_t buttonDown[kIOButtonCount], buttonPressed[kIOButtonCount], buttonReleased[kIOButtonCount];
    uint8_t wheelUp, wheelDown;
    float wheelX, wheelY;
    int32_t mouseX, mouseY;
    uint32_t contact[kIODeviceCount], previousContact[kIODeviceCount];
};

extern Current g_cur;
extern Pending g_pend;
// One length serves the current and the pending text.
extern int32_t g_textLength;

inline bool KeyOk(int32_t key) { return key >= 0 && key < kIOKeyCount; }
inline bool DeviceOk(int32_t device) { return device >= 0 && device < kIODeviceCount; }
inline bool ButtonOk(int32_t button) { return button >= 1 && button <= kIOButtonCount; }
inline int32_t Slot(int32_t button, int32_t device) { return device * kIOButtonCount + button - 1; }

}  // namespace io_main

// Steps of IO_StartFrame kept with the recorder: 5 the gamepad poll, 7 the
// per-frame input source or playback, then the recording.
void IO_StartFrame_Gamepads();
void IO_StartFrame_Recorder();
// While a recording with devices plays (or an input source runs), the cursor
// is not polled: it follows device 0's recorded position.
bool IO_Playback_DrivesCursor();
