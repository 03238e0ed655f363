// DirectInput's enumeration and device state over pad::Devices.
#include "platform/dinput/DInput.h"

#include <cstring>

#include "platform/xinput/PadDevices.h"
#include "platform/xinput/XInput.h"

namespace dinput {

namespace {

// Widened to 32 bits before the multiply, since the product needs more than 16. The division
// truncates towards zero: 16384 gives 500, -32768 gives -1000, and anything from -32 to 32 gives
// 0.
int32_t Scale(int16_t v) {
    const int32_t s = int32_t(v) * 1000 / 32767;
    return s < -1000 ? -1000 : s;
}

// SDL's hat bits (1 up, 2 right, 4 down, 8 left) as centidegrees.
uint32_t Centidegrees(uint8_t bits) {
    // Opposed directions such as 5 (up and down) match no case and read as centred, like 0.
    switch (bits & 15) {
        case 1: return 0;
        case 3: return 4500;
        case 2: return 9000;
        case 6: return 13500;
        case 4: return 18000;
        case 12: return 22500;
        case 8: return 27000;
        case 9: return 31500;
        default: return 0xFFFFFFFFu;
    }
}

}  // namespace

void EnumDevices(std::vector<DeviceInstance>* out) {
    out->clear();
    xinput::Refresh();
    std::vector<pad::DeviceInfo> list;
    pad::GetDevices().List(&list);
    for (const pad::DeviceInfo& d : list) {
        if (xinput::ServesInstance(d.instance)) continue;
        DeviceInstance i;
        i.instance = d.instance;
        i.vendor = d.vendor;
        i.product = d.product;
        i.instanceName = d.name;
        i.productName = d.name;
        i.axes = d.axes;
        i.buttons = d.buttons;
        i.hats = d.hats;
        out->push_back(i);
    }
}

int32_t GetDeviceState(int32_t instance, DIJOYSTATE2* state) {
    if (state == nullptr) return kDeviceGone;
    // Focus is tested before the device, so an absent device still reports DIERR_OTHERAPPHASPRIO
    // while the window is unfocused.
    if (!pad::GetDevices().WindowHasFocus()) return DIERR_OTHERAPPHASPRIO;
    pad::JoystickState j;
    if (!pad::GetDevices().ReadJoystick(instance, &j)) return kDeviceGone;
    // Cleared only after every check has passed: a failed call leaves the caller's structure as it
    // was.
    std::memset(state, 0, sizeof *state);
    int32_t* axes[8] = {&state->lX,  &state->lY,  &state->lZ,           &state->lRx,
                        &state->lRy, &state->lRz, &state->rglSlider[0], &state->rglSlider[1]};
    for (size_t a = 0; a < j.axes.size() && a < 8; ++a) *axes[a] = Scale(j.axes[a]);
    // Zero would mean up, so hats the device lacks need the centred value written explicitly.
    for (uint32_t& pov : state->rgdwPOV) pov = 0xFFFFFFFFu;
    for (size_t h = 0; h < j.hats.size() && h < 4; ++h) state->rgdwPOV[h] = Centidegrees(j.hats[h]);
    for (size_t b = 0; b < j.buttons.size() && b < 128; ++b) state->rgbButtons[b] = j.buttons[b] ? 0x80 : 0;
    return DI_OK;
}

}  // namespace dinput
