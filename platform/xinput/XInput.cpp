// XInput's functions over pad::Devices.
#include "platform/xinput/XInput.h"

#include <set>
#include <vector>

#include "platform/xinput/PadDevices.h"

namespace xinput {

namespace {

// The index table that Refresh fills and the other functions read. An instance of -1 marks a free
// index; its type is then left over from the last holder and means nothing.
struct Users {
    int32_t instance[kUserCount] = {-1, -1, -1, -1};
    int32_t type[kUserCount] = {};
    // Controllers that arrived while every index was taken: they stay with
    // the DirectInput layer until they leave.
    std::set<int32_t> overflow;
    // One counter for all four indices, raised by each successful state read.
    uint32_t packet = 0;
} g_users;

// SDL's controller buttons in order (A, B, X, Y, BACK, GUIDE, START,
// LEFTSTICK, RIGHTSTICK, LEFTSHOULDER, RIGHTSHOULDER, DPAD_UP, DPAD_DOWN,
// DPAD_LEFT, DPAD_RIGHT) as XInput bits; the guide has none.
constexpr uint16_t kBits[pad::kControllerButtons] = {
    XINPUT_GAMEPAD_A,          XINPUT_GAMEPAD_B,           XINPUT_GAMEPAD_X,
    XINPUT_GAMEPAD_Y,          XINPUT_GAMEPAD_BACK,        0,
    XINPUT_GAMEPAD_START,      XINPUT_GAMEPAD_LEFT_THUMB,  XINPUT_GAMEPAD_RIGHT_THUMB,
    XINPUT_GAMEPAD_LEFT_SHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER, XINPUT_GAMEPAD_DPAD_UP,
    XINPUT_GAMEPAD_DPAD_DOWN,  XINPUT_GAMEPAD_DPAD_LEFT,   XINPUT_GAMEPAD_DPAD_RIGHT,
};

// SDL's joystick types as XInput sub-types.
uint8_t SubTypeOf(int32_t sdlType) {
    // The two numberings agree up to the guitar and then part: SDL's 7 becomes 8 and its 8 becomes
    // 19. Other types give 0.
    switch (sdlType) {
        case 1: return 1;   // game controller
        case 2: return 2;   // wheel
        case 3: return 3;   // arcade stick
        case 4: return 4;   // flight stick
        case 5: return 5;   // dance pad
        case 6: return 6;   // guitar
        case 7: return 8;   // drum kit
        case 8: return 19;  // arcade pad
        default: return 0;
    }
}

// SDL's y grows downwards and XInput's upwards. Negating -32768 gives 32768, which an int16_t
// cannot hold, so that one value becomes 32767.
int16_t Up(int16_t sdlY) { return sdlY == -32768 ? int16_t(32767) : int16_t(-sdlY); }
// Scales 0..32767 to 0..255, rounding down: 16384 gives 127 and 32767 gives 255. Negative values
// count as released.
uint8_t Trigger(int16_t v) { return v <= 0 ? 0 : uint8_t(int32_t(v) * 255 / 32767); }

}  // namespace

bool Load(const char** missing) {
    if (pad::GetDevices().Start()) return true;
    if (missing != nullptr) *missing = "SDL game controller subsystem";
    return false;
}

// Departed devices are cleared out before new ones are placed, so a controller that arrives in the
// same call as another leaves can take the freed index.
void Refresh() {
    std::vector<pad::DeviceInfo> list;
    pad::GetDevices().List(&list);
    std::set<int32_t> present;
    for (const pad::DeviceInfo& d : list) present.insert(d.instance);
    for (uint32_t u = 0; u < kUserCount; ++u)
        if (g_users.instance[u] >= 0 && present.count(g_users.instance[u]) == 0) g_users.instance[u] = -1;
    for (auto it = g_users.overflow.begin(); it != g_users.overflow.end();)
        it = present.count(*it) == 0 ? g_users.overflow.erase(it) : std::next(it);
    for (const pad::DeviceInfo& d : list) {
        // A controller in overflow is passed over even when an index is free. With five attached,
        // the fifth waits; if the first leaves, index 0 goes to the next arrival and not to the
        // fifth, which keeps its layer until unplugged.
        if (!d.controller || ServesInstance(d.instance) || g_users.overflow.count(d.instance) != 0) continue;
        uint32_t u = 0;
        while (u < kUserCount && g_users.instance[u] >= 0) ++u;
        if (u == kUserCount) {
            g_users.overflow.insert(d.instance);
            continue;
        }
        g_users.instance[u] = d.instance;
        // Kept here because XInputGetCapabilities answers from the table without listing the
        // devices.
        g_users.type[u] = d.type;
    }
}

bool ServesInstance(int32_t instance) {
    // Free indices hold -1, so the sign test keeps a query for -1 from matching them.
    for (int32_t i : g_users.instance)
        if (i == instance && i >= 0) return true;
    return false;
}

void Reset() { g_users = Users{}; }

uint32_t XInputGetState(uint32_t user, XINPUT_STATE* state) {
    // Indices are handed out by Refresh alone; until it has run, all of them read as not
    // connected.
    if (user >= kUserCount || state == nullptr || g_users.instance[user] < 0) return ERROR_DEVICE_NOT_CONNECTED;
    pad::ControllerState c;
    // The device may have left since the last Refresh. Its index stays taken until the next one.
    if (!pad::GetDevices().ReadController(g_users.instance[user], &c)) return ERROR_DEVICE_NOT_CONNECTED;
    XINPUT_GAMEPAD& g = state->Gamepad;
    // The caller's memory may hold an old state, and the button bits below are only ORed in.
    g = XINPUT_GAMEPAD{};
    for (int32_t b = 0; b < pad::kControllerButtons; ++b)
        if (c.buttons[b]) g.wButtons |= kBits[b];
    g.sThumbLX = c.axes[0];
    g.sThumbLY = Up(c.axes[1]);
    g.sThumbRX = c.axes[2];
    g.sThumbRY = Up(c.axes[3]);
    g.bLeftTrigger = Trigger(c.axes[4]);
    g.bRightTrigger = Trigger(c.axes[5]);
    state->dwPacketNumber = ++g_users.packet;
    return ERROR_SUCCESS;
}

uint32_t XInputGetCapabilities(uint32_t user, uint32_t, XINPUT_CAPABILITIES* caps) {
    if (user >= kUserCount || caps == nullptr || g_users.instance[user] < 0) return ERROR_DEVICE_NOT_CONNECTED;
    *caps = XINPUT_CAPABILITIES{};
    // Flags, gamepad and vibration stay zero: only the two type fields are filled.
    caps->Type = 1;
    caps->SubType = SubTypeOf(g_users.type[user]);
    return ERROR_SUCCESS;
}

uint32_t XInputSetState(uint32_t user, XINPUT_VIBRATION* vibration) {
    if (user >= kUserCount || vibration == nullptr || g_users.instance[user] < 0) return ERROR_DEVICE_NOT_CONNECTED;
    // Rumble gives no answer, so success means that the index was held, not that the motors ran.
    pad::GetDevices().Rumble(g_users.instance[user], vibration->wLeftMotorSpeed, vibration->wRightMotorSpeed);
    return ERROR_SUCCESS;
}

bool GameWindowActive() { return pad::GetDevices().WindowHasFocus(); }

}  // namespace xinput
