// The devices behind the XInput and DirectInput layers: SDL's game
// controllers and joysticks, reached only through this interface so that
// tests can put a fake in its place. Values come in SDL's own shapes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pad {

struct DeviceInfo {
    int32_t instance = -1;    // SDL's instance id, stable while attached
    bool controller = false;  // SDL opens it as a game controller
    uint16_t vendor = 0, product = 0;
    int32_t type = 0;         // SDL_JoystickType
    std::string name;
    int32_t axes = 0, buttons = 0, hats = 0;  // raw joystick counts
};

// SDL's controller buttons (A .. DPAD_RIGHT) and axes (LEFTX, LEFTY, RIGHTX,
// RIGHTY, TRIGGERLEFT, TRIGGERRIGHT; y down positive, triggers 0..32767).
constexpr int32_t kControllerButtons = 15;
struct ControllerState {
    bool buttons[kControllerButtons] = {};
    int16_t axes[6] = {};
};

// A joystick's raw axes, buttons and hats (SDL's hat bits).
struct JoystickState {
    std::vector<int16_t> axes;
    std::vector<uint8_t> buttons;
    std::vector<uint8_t> hats;
};

class Devices {
public:
    virtual ~Devices() = default;
    // False when the game-controller subsystem cannot start.
    virtual bool Start() = 0;
    // The attached devices, in SDL's order.
    virtual void List(std::vector<DeviceInfo>* out) = 0;
    // False when the device is gone.
    virtual bool ReadController(int32_t instance, ControllerState* out) = 0;
    virtual bool ReadJoystick(int32_t instance, JoystickState* out) = 0;
    virtual void Rumble(int32_t instance, uint16_t low, uint16_t high) = 0;
    // Whether the game window has the input focus.
    virtual bool WindowHasFocus() = 0;
};

// The installed devices (SDL's unless a test installed its own).
Devices& GetDevices();
// Installs devices (null: SDL's again); the caller keeps ownership.
void SetDevices(Devices* devices);
// SDL's, for the tests that run through SDL's virtual joysticks.
Devices& SdlDevices();

}  // namespace pad
