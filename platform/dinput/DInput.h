// DirectInput on SDL's joysticks: every attached joystick that holds no
// XInput user index, with its state in the DIJOYSTATE2 shape (axes scaled to
// -1000..1000 at the eight axis offsets, points of view in centidegrees,
// 0xFFFF when centred).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dinput {

constexpr int32_t DI_OK = 0;
constexpr int32_t DIERR_OTHERAPPHASPRIO = int32_t(0x80070005u);
constexpr int32_t DIERR_INPUTLOST = int32_t(0x8007001Eu);
// A device that is gone (SDL's -1).
constexpr int32_t kDeviceGone = -1;

struct DIJOYSTATE2 {
    int32_t lX, lY, lZ, lRx, lRy, lRz;
    int32_t rglSlider[2];
    uint32_t rgdwPOV[4];
    uint8_t rgbButtons[128];
    int32_t rest[24];  // velocities, accelerations and forces: not reported
};
static_assert(sizeof(DIJOYSTATE2) == 272, "the joystick state's size");

struct DeviceInstance {
    int32_t instance = -1;  // SDL's instance id
    uint16_t vendor = 0, product = 0;
    std::string instanceName, productName;
    int32_t axes = 0, buttons = 0, hats = 0;  // SDL's counts
};

// Every attached joystick that no XInput user index holds, in SDL's order.
void EnumDevices(std::vector<DeviceInstance>* out);
// DI_OK with the state; DIERR_OTHERAPPHASPRIO while the game window has no
// focus; kDeviceGone when the device has left.
int32_t GetDeviceState(int32_t instance, DIJOYSTATE2* state);

}  // namespace dinput
