// The XInput and DirectInput back ends over the platform layers.
#include "runner/IO/GamepadBackends.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dinput/DInput.h"
#include "platform/xinput/XInput.h"
#include "runner/CommandLine.h"
#include "runner/Code/Console.h"
#include "runner/IO/Gamepad.h"
#include "runner/IO/GamepadMapping.h"
#include "runner/Runner/GameImage.h"

namespace gamepad_backends {

// Feeds the slots from two sources, four XInput pads and a fixed pool of DirectInput pads, as
// devices come and go. XInput_Load loads the first layer and runs DInput_Init, which lists the
// devices and calls Gamepad_Init to make the slots and hand out pads. Gamepad_Poll then copies
// device state into the pads, while Gamepad_DeviceChange looks for new and lost devices. The slot
// array owns just the pads in slots 0-3; the others belong to g_dinputPads, and device records and
// the free stack borrow them. Gamepad_Shutdown therefore clears the slots before that pool is
// deleted.
bool g_xinputLoaded = false;
bool g_warned = false;
// Set by Gamepad_Init once the slots are filled and cleared by Gamepad_Shutdown; polling, rescans
// and device changes do nothing while it is false.
bool g_initialised = false;
const char* g_missing = "xinput1_3.dll";

enum ObjectKind : int32_t { kObjButton = 0, kObjAxis = 1, kObjHat = 2 };
// One control of a device: offset is its byte position in DIJOYSTATE2, index its place in the
// value array of its own kind.
struct DeviceObject {
    int32_t offset;
    int32_t kind;
    uint8_t index;
};

// The source counts are what the device reported, the other counts what ConfigureDevice kept. The
// pad is borrowed, and stays null when no free pad was left.
struct DInputDevice {
    int32_t instance = -1;
    uint8_t productGuid[16] = {};
    dinput::DIJOYSTATE2 state = {};
    std::string instanceName, productName;
    CGamepad* pad = nullptr;
    int32_t buttonCount = 0, hatCount = 0, axisCount = 0;
    int32_t sourceAxes = 0, sourceButtons = 0, sourceHats = 0;
    std::vector<DeviceObject> objects;
    int32_t sliderCount = 0;
};

std::vector<DInputDevice*> g_devices;
std::vector<CGamepad*> g_dinputPads;  // creation order
std::vector<CGamepad*> g_freePads;    // back() is the top

// Indexed by eighths of a turn clockwise from up, so the odd entries combine two directions: entry
// 1 is 3, up and right.
constexpr int32_t kHatMasks[9] = {1, 3, 2, 6, 4, 12, 8, 9, 0};

bool XInputGate() { return g_xinputLoaded && (g_General.builtinBits & 4) != 0; }

// The ids go in low byte first, so that the hex text matches the keys of the mapping database.
// Vendor 0x057E with product 0x2009 gives 030000007e0500000920000000000000. A zero id changes the
// first byte to 5.
void BuildGuid(uint16_t vendor, uint16_t product, uint8_t out[16]) {
    std::memset(out, 0, 16);
    out[0] = 3;
    out[4] = uint8_t(vendor & 0xFF);
    out[5] = uint8_t(vendor >> 8);
    out[8] = uint8_t(product & 0xFF);
    out[9] = uint8_t(product >> 8);
    if (vendor == 0 || product == 0) out[0] = 5;
}

bool GuidIs(const uint8_t g[16], uint16_t vendor, uint16_t product) {
    uint8_t want[16];
    BuildGuid(vendor, product, want);
    return std::memcmp(g, want, 16) == 0;
}

// A record for an enumerated device, or null when it is skipped.
DInputDevice* MakeRecord(const dinput::DeviceInstance& d) {
    DInputDevice* r = new DInputDevice;
    r->instance = d.instance;
    BuildGuid(d.vendor, d.product, r->productGuid);
    // This vendor and product pair gets no record, so it can neither take a pad nor count as a
    // listed device.
    if (GuidIs(r->productGuid, 0x057E, 0x200E)) {
        delete r;
        return nullptr;
    }
    r->instanceName = d.instanceName;
    r->productName = d.productName;
    r->sourceAxes = d.axes;
    r->sourceButtons = d.buttons;
    r->sourceHats = d.hats;
    // Zero would mean up to DInput_HatMask, so a new record starts with its hats at the centred
    // value.
    for (uint32_t& pov : r->state.rgdwPOV) pov = 0xFFFFFFFFu;
    return r;
}

// Appends newly allocated records; the caller must list or delete each one.
void Enumerate(std::vector<DInputDevice*>* out) {
    std::vector<dinput::DeviceInstance> list;
    dinput::EnumDevices(&list);
    for (const dinput::DeviceInstance& d : list)
        if (DInputDevice* r = MakeRecord(d)) out->push_back(r);
}

// The object table from the device's axis, button and hat counts: axes at
// the eight axis offsets (more are left out), points of view at 32 + 4n,
// buttons at 48 + n; at most 256 objects.
bool ConfigureDevice(DInputDevice* r) {
    r->objects.clear();
    r->buttonCount = r->axisCount = r->hatCount = r->sliderCount = 0;
    auto full = [&] { return r->objects.size() >= 256; };
    for (int32_t a = 0; a < r->sourceAxes && a < 8 && !full(); ++a) {
        // Axes 6 and 7 sit at offsets 24 and 28, where DIJOYSTATE2 keeps its two sliders.
        if (a >= 6) ++r->sliderCount;
        r->objects.push_back({4 * a, kObjAxis, uint8_t(r->axisCount++)});
    }
    // Braced initialisers run left to right, so the offset uses the count before it is raised: the
    // first button gets offset 48 and index 0.
    for (int32_t b = 0; b < r->sourceButtons && b < 128 && !full(); ++b)
        r->objects.push_back({48 + r->buttonCount, kObjButton, uint8_t(r->buttonCount++)});
    for (int32_t h = 0; h < r->sourceHats && h < 4 && !full(); ++h)
        r->objects.push_back({32 + 4 * r->hatCount, kObjHat, uint8_t(r->hatCount++)});
    // A false result leaves the record with the caller, which deletes it instead of listing it.
    if (GuidIs(r->productGuid, 0x057E, 0x2009) && r->buttonCount > 21) return false;
    std::stable_sort(r->objects.begin(), r->objects.end(),
                     [](const DeviceObject& x, const DeviceObject& y) { return x.offset < y.offset; });
    // Indices are dealt again in offset order, one counter per kind. The kind is the subscript
    // here, so the values of ObjectKind must stay 0 to 2.
    uint8_t next[3] = {0, 0, 0};
    for (DeviceObject& o : r->objects) o.index = next[o.kind]++;
    return true;
}

void TakePad(DInputDevice* r) {
    if (g_freePads.empty()) return;  // no pad left: the device is skipped
    // The pad is not marked connected here; PollDevice does that after its first good read of the
    // device.
    r->pad = g_freePads.back();
    g_freePads.pop_back();
    r->pad->SetGUID(r->productGuid);
    const GamepadMapping* m = r->pad->GetMapping();
    // A mapping's own name wins over the product name the device reports.
    r->pad->SetDescription(m != nullptr ? m->name.c_str() : r->productName.c_str());
}

// Copies the bytes out, which avoids alignment and aliasing trouble; the caller must keep offset
// plus 4 inside the structure.
int32_t StateLong(const dinput::DIJOYSTATE2& s, int32_t offset) {
    int32_t v = 0;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&s) + offset, sizeof v);
    return v;
}

// The standard controls in the order of the DirectInput code column.
constexpr int32_t kStandardButtonSlots[28] = {0,  1,  2,  3,  4,  5,  6,  7,  28, 9,  10, 11, 12, 13,
                                              14, 15, 8,  29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};
// Positions of leftx, lefty, rightx and righty in GamepadMappingKeys.
constexpr int32_t kStandardAxisSlots[4] = {16, 19, 22, 25};

// The pad must have a mapping. Standard controls come first at fixed positions, followed by the
// raw controls the mapping does not use. With 14 raw buttons of which the mapping names 12, the
// pad gets 28 + 2 = 30 buttons.
void ApplyMapping(DInputDevice* r, const std::vector<float>& axes, const std::vector<float>& buttons,
                  const std::vector<int32_t>& hats) {
    const GamepadMapping* m = r->pad->GetMapping();
    std::vector<float> outButtons, outAxes;
    for (int32_t slot : kStandardButtonSlots)
        outButtons.push_back(getMappedPadValueForMappingInput(m, slot, axes.data(), int32_t(axes.size()),
                                                              buttons.data(), int32_t(buttons.size()),
                                                              hats.data(), int32_t(hats.size())));
    for (int32_t slot : kStandardAxisSlots)
        outAxes.push_back(getMappedPadValueForMappingInput(m, slot, axes.data(), int32_t(axes.size()),
                                                           buttons.data(), int32_t(buttons.size()), hats.data(),
                                                           int32_t(hats.size())));
    std::vector<uint8_t> usedAxes(axes.size() + 1), usedButtons(buttons.size() + 1);
    GamepadMapping_MarkAxes(m, usedAxes.data(), int32_t(axes.size()));
    GamepadMapping_MarkButtons(m, usedButtons.data(), int32_t(buttons.size()));
    for (size_t b = 0; b < buttons.size(); ++b)
        if (!usedButtons[b]) outButtons.push_back(buttons[b]);
    for (size_t a = 0; a < axes.size(); ++a)
        if (!usedAxes[a]) outAxes.push_back(axes[a]);
    r->pad->Resize(int32_t(outButtons.size()), int32_t(outAxes.size()));
    r->pad->Update(outButtons.data(), outAxes.data());
}

void PollDevice(DInputDevice* r) {
    if (r->pad == nullptr) return;
    dinput::DIJOYSTATE2 state;
    const int32_t hr = dinput::GetDeviceState(r->instance, &state);
    // Another program holds the device: the pad keeps its last values and stays as connected as it
    // was.
    if (hr == dinput::DIERR_OTHERAPPHASPRIO) return;
    // On other failures the record and its pad are kept, so a later good read connects the same
    // slot again.
    if (hr != dinput::DI_OK) {
        std::memset(&r->state, 0, sizeof r->state);
        r->pad->SetConnected(false);
        g_ReleaseConsole->Output("Lost device -> %s - %08x\n", r->instanceName.c_str(), uint32_t(hr));
        return;
    }
    r->state = state;
    std::vector<float> buttons(size_t(r->buttonCount)), axes(size_t(r->axisCount));
    std::vector<int32_t> hats(size_t(r->hatCount));
    for (const DeviceObject& o : r->objects) {
        if (o.kind == kObjAxis && o.offset >= 0 && o.offset <= 28) {
            // Just the low word counts, read as signed thousandths: 0xFFFFFC18 has the low word
            // 0xFC18, which is -1000 and gives -1.0.
            if (o.index < axes.size())
                axes[o.index] = float(int16_t(uint16_t(StateLong(state, o.offset) & 0xFFFF))) / 1000.0f;
        } else if (o.kind == kObjHat && o.offset >= 32 && o.offset < 48) {
            if (o.index < hats.size()) hats[o.index] = DInput_HatMask(state.rgdwPOV[(o.offset - 32) / 4]);
        } else if (o.kind == kObjButton && o.offset >= 48 && o.offset < 48 + 128) {
            if (o.index < buttons.size()) buttons[o.index] = state.rgbButtons[o.offset - 48] != 0 ? 1.0f : 0.0f;
        }
    }
    // Resize comes before Update on both paths, because Update gets bare pointers without lengths.
    if (r->pad->GetMapping() == nullptr) {
        r->pad->Resize(r->buttonCount, r->axisCount, r->hatCount);
        r->pad->Update(buttons.data(), axes.data(), hats.data());
    } else {
        ApplyMapping(r, axes, buttons, hats);
    }
    r->pad->SetConnected(true);
}

}  // namespace gamepad_backends

using namespace gamepad_backends;

int32_t DInput_HatMask(uint32_t pov) {
    if ((pov & 0xFFFF) == 0xFFFF) return 0;
    // Adding half a step of 2250 rounds to the nearest eighth. 9000 becomes 11250 / 4500 = 2, mask
    // 2 for right; 35000 wraps to 1250, entry 0, mask 1 for up.
    return kHatMasks[std::min<uint32_t>(((pov + 2250) % 36000) / 4500, 8)];
}

bool Gamepad_IsXInputLoaded() { return g_xinputLoaded; }

// Gamepad_Shutdown clears the flag, so the message can appear again after a later start-up.
void Gamepad_WarnNoXInput() {
    if (g_xinputLoaded || g_warned) return;
    g_warned = true;
    g_ReleaseConsole->Output("!!!!! %s not found. Gamepad support disabled", g_missing);
}

void XInput_Load() {
    const char* missing = nullptr;
    g_xinputLoaded = xinput::Load(&missing);
    // The pointer is kept, not the text, so the name must outlive this call.
    if (missing != nullptr) g_missing = missing;
    // Runs even when XInput failed to load, since the slots are made from here.
    DInput_Init();
}

void DInput_CreatePads() {
    if (g_NoDirectInput || !g_dinputPads.empty()) return;
    for (int i = 0; i < 8; ++i) g_dinputPads.push_back(new CGamepad(128, 40));
    // Stacked in reverse so that the first pad is on top: the first device gets it, and with it
    // slot 4.
    g_freePads.assign(g_dinputPads.rbegin(), g_dinputPads.rend());
}

void DInput_Init() {
    if (g_NoDirectInput) {
        // Without DirectInput there are just the four XInput slots.
        Gamepad_Init(0);
        return;
    }
    DInput_CreatePads();
    // A second start-up begins from an empty device list and a full stack.
    for (DInputDevice* r : g_devices) delete r;
    g_devices.clear();
    g_freePads.assign(g_dinputPads.rbegin(), g_dinputPads.rend());
    std::vector<DInputDevice*> found;
    Enumerate(&found);
    for (DInputDevice* r : found) {
        if (ConfigureDevice(r))
            g_devices.push_back(r);
        else
            delete r;
    }
    // The devices must be listed by now, because Gamepad_Init attaches pads to them.
    Gamepad_Init(8);
}

void Gamepad_Init(int32_t n) {
    Gamepad_SetCount(n + 4);
    for (int32_t i = 0; i < 4; ++i) {
        // New entries are null, which delete accepts; when the slot count was already right, the
        // old pads are still here and are replaced.
        delete g_Gamepads[i];
        g_Gamepads[i] = new CGamepad(16, 4);
    }
    if (!g_NoDirectInput && n > 0) DInput_AttachPads(4, 8);
    g_initialised = true;
    if (XInputGate()) XInput_CheckConnections();
}

// Gives pads to listed devices that lack one, then puts the whole pool into the slots, including
// pads without a device. Slots therefore stay fixed when devices change.
void DInput_AttachPads(int32_t slot, int32_t n) {
    int32_t taken = 0;
    for (DInputDevice* r : g_devices) {
        if (taken == n) break;
        if (r->pad != nullptr) continue;
        TakePad(r);
        ++taken;
    }
    for (int32_t i = 0; i < int32_t(g_dinputPads.size()) && slot + i < g_GamepadCount; ++i)
        g_Gamepads[slot + i] = g_dinputPads[size_t(i)];
}

void XInput_CheckConnections() {
    if (!XInputGate()) return;
    xinput::Refresh();
    for (uint32_t i = 0; i < 4 && int32_t(i) < g_GamepadCount; ++i) {
        CGamepad* pad = g_Gamepads[i];
        if (pad == nullptr) continue;
        xinput::XINPUT_STATE state;
        if (xinput::XInputGetState(i, &state) != xinput::ERROR_SUCCESS) {
            // The description is cleared just once, as the connection drops.
            if (pad->IsConnected()) pad->SetDescription("");
            pad->SetConnected(false);
            continue;
        }
        // A pad that stays connected keeps its description; the rest of the loop is for new
        // arrivals.
        if (pad->IsConnected()) continue;
        pad->SetConnected(true);
        xinput::XINPUT_CAPABILITIES caps;
        // The pad is already marked connected, so a failed query costs it the new description and
        // nothing more.
        if (xinput::XInputGetCapabilities(i, 0, &caps) != xinput::ERROR_SUCCESS) continue;
        const char* text;
        switch (caps.SubType) {
            case 1: text = "XInput STANDARD GAMEPAD"; break;
            case 2: text = "XInput WHEEL"; break;
            case 3: text = "XInput ARCADE STICK"; break;
            case 4: text = "XInput FLIGHT STICK"; break;
            case 5: text = "XInput DANCE PAD"; break;
            case 6: case 7: case 11: text = "XInput GUITAR"; break;
            case 8: text = "XInput DRUM KIT"; break;
            case 19: text = "XInput ARCADE PAD"; break;
            default: text = "XInput device"; break;
        }
        pad->SetDescription(text);
    }
}

void Gamepad_Poll() {
    if (!g_initialised) return;
    if (!g_NoDirectInput) DInput_Poll();
    // XInput pads are read only while the game window is active; otherwise they keep their last
    // values and get no vibration update.
    if (!XInputGate() || !xinput::GameWindowActive()) return;
    for (uint32_t i = 0; i < 4 && int32_t(i) < g_GamepadCount; ++i) {
        CGamepad* pad = g_Gamepads[i];
        // A loss is noticed below, but a new controller has to wait for XInput_CheckConnections.
        if (pad == nullptr || !pad->IsConnected()) continue;
        xinput::XINPUT_STATE state;
        if (xinput::XInputGetState(i, &state) != xinput::ERROR_SUCCESS) {
            pad->SetDescription("");
            pad->SetConnected(false);
            continue;
        }
        const xinput::XINPUT_GAMEPAD& g = state.Gamepad;
        float buttons[16];
        for (int b = 0; b < 16; ++b) buttons[b] = (g.wButtons >> b) & 1 ? 1.0f : 0.0f;
        // The two triggers take places 10 and 11, whose bits XInput does not assign to a button. A
        // trigger at 51 reads 51 / 255 = 0.2.
        buttons[10] = float(g.bLeftTrigger) / 255.0f;
        buttons[11] = float(g.bRightTrigger) / 255.0f;
        const int16_t sticks[4] = {g.sThumbLX, g.sThumbLY, g.sThumbRX, g.sThumbRY};
        float axes[4];
        // Maps -32768 to -1 and 32767 to 1 exactly; a raw 0 therefore gives about 0.000015, not 0.
        for (int a = 0; a < 4; ++a) axes[a] = float(((double(sticks[a]) + 32768.0) / 65535.0 - 0.5) * 2.0);
        pad->Update(buttons, axes);
        xinput::XINPUT_VIBRATION v;
        // The fraction is cut off, so 0.5 gives 32767. The product must fit 0 to 65535, as
        // converting a float outside that range is undefined.
        v.wLeftMotorSpeed = uint16_t(pad->GetVibrationLeft() * 65535.0f);
        v.wRightMotorSpeed = uint16_t(pad->GetVibrationRight() * 65535.0f);
        xinput::XInputSetState(i, &v);
    }
}

void DInput_Poll() {
    for (DInputDevice* r : g_devices) PollDevice(r);
}

void DInput_Rescan() {
    if (g_NoDirectInput || !g_initialised) return;
    std::vector<DInputDevice*> found, kept;
    Enumerate(&found);
    std::vector<DInputDevice*> old = g_devices;
    for (DInputDevice* r : found) {
        // Devices are matched by instance, so one that is still present keeps its old record, its
        // pad and its slot.
        auto same = std::find_if(old.begin(), old.end(), [&](DInputDevice* o) { return o->instance == r->instance; });
        if (same != old.end()) {
            kept.push_back(*same);
            // What remains in this copy after the loop is the set of devices that have gone.
            old.erase(same);
            delete r;
        } else if (ConfigureDevice(r)) {
            kept.push_back(r);
            TakePad(r);
        } else {
            delete r;
        }
    }
    for (DInputDevice* gone : old) {
        if (gone->pad != nullptr) {
            gone->pad->SetConnected(false);
            gone->pad->SetDescription("");
            // The pad goes on top of the stack, so the next new device takes this pad and its slot
            // first.
            g_freePads.push_back(gone->pad);
        }
        delete gone;
    }
    g_devices = kept;
}

void Gamepad_DeviceChange() {
    if (!g_initialised) return;
    XInput_CheckConnections();
    if (!g_NoDirectInput) DInput_Rescan();
}

void DInput_Shutdown() {
    for (DInputDevice* r : g_devices) delete r;
    g_devices.clear();
    // Slots that point at these pads must be cleared beforehand, as Gamepad_Shutdown does.
    for (CGamepad* p : g_dinputPads) delete p;
    g_dinputPads.clear();
    g_freePads.clear();
}

int32_t DInput_DeviceCount() { return int32_t(g_devices.size()); }

void Gamepad_Shutdown() {
    if (!g_initialised && g_GamepadCount == 0 && g_dinputPads.empty()) return;
    for (int32_t i = 0; i < 4 && i < g_GamepadCount; ++i) {
        delete g_Gamepads[i];
        g_Gamepads[i] = nullptr;
    }
    // These pads belong to the DirectInput pool, so the slots are emptied without deleting.
    for (int32_t i = 4; i < g_GamepadCount; ++i) g_Gamepads[i] = nullptr;
    Gamepad_SetCount(0);
    DInput_Shutdown();
    xinput::Reset();
    g_initialised = false;
    g_warned = false;
}
