// XInput on SDL's game controllers: the first four devices SDL opens as game
// controllers take the user indices 0-3 (a freed index goes to the next
// controller that arrives), presented in XInput's shapes.
#pragma once

#include <cstdint>

namespace xinput {

constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t ERROR_DEVICE_NOT_CONNECTED = 1167;
constexpr uint32_t kUserCount = 4;

// Button bits of the button word.
constexpr uint16_t XINPUT_GAMEPAD_DPAD_UP = 0x0001, XINPUT_GAMEPAD_DPAD_DOWN = 0x0002,
                   XINPUT_GAMEPAD_DPAD_LEFT = 0x0004, XINPUT_GAMEPAD_DPAD_RIGHT = 0x0008,
                   XINPUT_GAMEPAD_START = 0x0010, XINPUT_GAMEPAD_BACK = 0x0020,
                   XINPUT_GAMEPAD_LEFT_THUMB = 0x0040, XINPUT_GAMEPAD_RIGHT_THUMB = 0x0080,
                   XINPUT_GAMEPAD_LEFT_SHOULDER = 0x0100, XINPUT_GAMEPAD_RIGHT_SHOULDER = 0x0200,
                   XINPUT_GAMEPAD_A = 0x1000, XINPUT_GAMEPAD_B = 0x2000, XINPUT_GAMEPAD_X = 0x4000,
                   XINPUT_GAMEPAD_Y = 0x8000;

struct XINPUT_GAMEPAD {
    uint16_t wButtons;
    uint8_t bLeftTrigger, bRightTrigger;
    int16_t sThumbLX, sThumbLY, sThumbRX, sThumbRY;
};
struct XINPUT_STATE {
    uint32_t dwPacketNumber;
    XINPUT_GAMEPAD Gamepad;
};
struct XINPUT_VIBRATION {
    uint16_t wLeftMotorSpeed, wRightMotorSpeed;
};
struct XINPUT_CAPABILITIES {
    uint8_t Type, SubType;
    uint16_t Flags;
    XINPUT_GAMEPAD Gamepad;
    XINPUT_VIBRATION Vibration;
};

// Starts SDL's game-controller subsystem; false (with the name of what is
// missing) when it cannot start.
bool Load(const char** missing);
uint32_t XInputGetState(uint32_t user, XINPUT_STATE* state);
uint32_t XInputGetCapabilities(uint32_t user, uint32_t flags, XINPUT_CAPABILITIES* caps);
uint32_t XInputSetState(uint32_t user, XINPUT_VIBRATION* vibration);
// Whether the game window is the active window.
bool GameWindowActive();
// Whether a device holds one of the four user indices (the DirectInput
// layer leaves those alone).
bool ServesInstance(int32_t instance);
// Brings the user indices up to date with the attached devices.
void Refresh();
// Forgets every user index (shut-down).
void Reset();

}  // namespace xinput
