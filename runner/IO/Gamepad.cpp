// The gamepad slots and pads: values, reading with threshold and dead zone,
// code translation and connection events.
#include "runner/IO/Gamepad.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "runner/Code/Console.h"
#include "runner/IO/GamepadMapping.h"
#include "runner/Support/AsyncRequests.h"
#include "runner/Support/DsContainers.h"

// Holds the pad table and each pad's current and previous readings. Update moves the current
// values into the previous set before taking new ones, and the pressed and released tests compare
// the two sets, so they depend on one Update per polling step. Codes first go through the
// translate functions, which turn public constants into raw indices for the slot's kind of device;
// the CGamepad readers then interpret the flag bits left in the code. Connection changes are
// reported as queued async events carrying a map.
int32_t g_GamepadCount = 0;
CGamepad** g_Gamepads = nullptr;

namespace gamepad {

constexpr int32_t kSystemEvent = 75;

// XInput raw buttons of the codes 32769-32784.
constexpr int32_t kXInputButtons[16] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3};

// An index outside the vector reads as 0, so a code for a button the pad lacks looks like one at
// rest.
float At(const std::vector<float>& v, int32_t i) { return i >= 0 && i < int32_t(v.size()) ? v[size_t(i)] : 0.0f; }

// Entries below the new size survive and added ones start at zero; a negative size empties the
// vector.
template <typename T>
void ResizeKeep(std::vector<T>& v, int32_t n) {
    v.resize(size_t(std::max(n, 0)), T{});
}

}  // namespace gamepad

using namespace gamepad;

CGamepad::CGamepad(int32_t buttonCount, int32_t axisCount)
    : m_buttonCount(std::max(buttonCount, 0)), m_axisCount(std::max(axisCount, 0)) {
    m_prevButtons.assign(size_t(m_buttonCount), 0.0f);
    m_buttons.assign(size_t(m_buttonCount), 0.0f);
    m_axes.assign(size_t(m_axisCount), 0.0f);
    m_prevAxes.assign(size_t(m_axisCount), 0.0f);
}

CGamepad::~CGamepad() {
    DropOwnedMapping();
    for (GamepadOption& o : m_options) RValue_Free(&o.value);
}

// A mapping flagged inDatabase is shared and must outlive the pad, so only one that is not flagged
// is deleted. The pointer is cleared either way, which makes repeated calls harmless.
void CGamepad::DropOwnedMapping() {
    if (m_mapping != nullptr && !m_mapping->inDatabase) delete m_mapping;
    m_mapping = nullptr;
}

void CGamepad::ZeroValues() {
    std::fill(m_prevButtons.begin(), m_prevButtons.end(), 0.0f);
    std::fill(m_buttons.begin(), m_buttons.end(), 0.0f);
    std::fill(m_axes.begin(), m_axes.end(), 0.0f);
    std::fill(m_prevAxes.begin(), m_prevAxes.end(), 0.0f);
    std::fill(m_hats.begin(), m_hats.end(), 0);
    std::fill(m_prevHats.begin(), m_prevHats.end(), 0);
}

// The event is queued only on a real change, but a call with false clears the values and options
// even when the pad was already disconnected.
void CGamepad::SetConnected(bool connected) {
    if (connected != m_connected) {
        m_connected = connected;
        // Stays -1 when this pad is not in the table, and the event then reports pad_index -1.
        int32_t slot = -1;
        for (int32_t i = 0; i < g_GamepadCount; ++i)
            if (g_Gamepads[i] == this) slot = i;
        const int32_t map = CreateDsMap(2, "event_type", 0.0, connected ? "gamepad discovered" : "gamepad lost",
                                        "pad_index", double(slot), nullptr);
        Async_QueueEvent(map, kSystemEvent);
    }
    if (!m_connected) {
        ZeroValues();
        for (GamepadOption& o : m_options) {
            o.name.clear();
            o.set = false;
            RValue_Free(&o.value);
            // The value was just freed; making it undefined leaves something valid for a later
            // assignment or for the destructor, which frees it again.
            RValue_InitUndefined(&o.value);
        }
    }
}

void CGamepad::SetDescription(const char* text) {
    if (text == nullptr || std::strcmp(text, m_description) == 0) return;
    std::strncpy(m_description, text, sizeof m_description - 1);
    // strncpy writes no terminator when the text fills the buffer, so longer descriptions are cut
    // and ended here.
    m_description[sizeof m_description - 1] = '\0';
}

void CGamepad::SetVibration(float left, float right) {
    // NaN fails both comparisons and would pass through the clamp, hence the separate test for it
    // below.
    auto clamp = [](float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; };
    m_vibrationLeft = std::isnan(left) ? 0.0f : clamp(left);
    m_vibrationRight = std::isnan(right) ? 0.0f : clamp(right);
}

// Each non-null array must hold at least as many entries as the pad's matching count. With null
// the current values stay while still becoming the previous ones, so a button pressed in the last
// step now reads as held, not pressed again.
void CGamepad::Update(const float* buttons, const float* axes) {
    m_prevButtons = m_buttons;
    if (m_axisCount > 0) m_prevAxes = m_axes;
    if (buttons != nullptr) std::copy(buttons, buttons + m_buttonCount, m_buttons.begin());
    if (axes != nullptr) std::copy(axes, axes + m_axisCount, m_axes.begin());
}

void CGamepad::Update(const float* buttons, const float* axes, const int32_t* hats) {
    Update(buttons, axes);
    m_prevHats = m_hats;
    if (hats != nullptr) std::copy(hats, hats + m_hatCount, m_hats.begin());
}

// Current and previous vectors change size together with the count, because the edge tests check
// an index once and then use it on both.
void CGamepad::Resize(int32_t buttons, int32_t axes) {
    buttons = std::max(buttons, 0);
    axes = std::max(axes, 0);
    if (buttons != m_buttonCount) {
        ResizeKeep(m_buttons, buttons);
        ResizeKeep(m_prevButtons, buttons);
        m_buttonCount = buttons;
    }
    if (axes != m_axisCount) {
        ResizeKeep(m_axes, axes);
        ResizeKeep(m_prevAxes, axes);
        m_axisCount = axes;
    }
}

void CGamepad::Resize(int32_t buttons, int32_t axes, int32_t hats) {
    Resize(buttons, axes);
    hats = std::max(hats, 0);
    if (hats != m_hatCount) {
        ResizeKeep(m_hats, hats);
        ResizeKeep(m_prevHats, hats);
        m_hatCount = hats;
    }
}

void CGamepad::SetGUID(const uint8_t guid[16]) {
    DropOwnedMapping();
    const std::string text = GamepadGuid_ToText(guid);
    // Copies 33 bytes, so the text has to be 32 characters plus its terminator.
    std::memcpy(m_guid, text.c_str(), 33);
    m_hasGuid = true;
    m_mapping = GamepadMappings_Find(guid);
    if (m_mapping == nullptr) g_ReleaseConsole->Output("No gamepad mapping found for GUID %s\n", m_guid);
}

void CGamepad::TestMapping(const char* line) {
    DropOwnedMapping();
    m_mapping = GamepadMappings_ParseOne(line);
}

void CGamepad::RemoveMapping() { DropOwnedMapping(); }

bool CGamepad::GetMappingText(std::string* out) const {
    if (m_mapping == nullptr) return false;
    *out = GamepadMapping_ToString(m_mapping);
    return true;
}

int32_t CGamepad::GetHatValue(int32_t i) const {
    return i >= 0 && i < m_hatCount ? m_hats[size_t(i)] : 0;
}

float CGamepad::GetAxisValue(int32_t code) const {
    if (code < 0) return 0.0f;
    // With this flag the axis is backed by a button, whose value is returned without dead zone or
    // inversion.
    if (code & kGamepadCodeOtherKind) return At(m_buttons, code & ~kGamepadCodeOtherKind);
    const bool inverted = (code & kGamepadCodeInvert) != 0;
    const int32_t i = code & ~kGamepadCodeInvert;
    if (i >= m_axisCount) return 0.0f;
    const float v = m_axes[size_t(i)];
    const float dz = axisDeadZone;
    float r = v;
    if (dz > 0.0f) {
        if (std::fabs(v) < dz) {
            r = 0.0f;
        } else {
            const float s = v >= 0.0f ? 1.0f : -1.0f;
            // Rescales what lies beyond the dead zone so the output starts at 0 and still reaches
            // 1: with a dead zone of 0.2, 0.6 gives (0.6 - 0.2) / 0.8 = 0.5, and -0.6 gives -0.5.
            // A dead zone of 1 or more would make the divisor zero or negative, so the sign alone
            // is returned.
            r = dz >= 1.0f ? s : (std::fabs(v) - dz) / (1.0f - dz) * s;
        }
    }
    return inverted ? -r : r;
}

// Reads one direction of an axis as a button value, after stripping the flag bits to get the
// index. The negative half comes back positive, so -0.8 reads as 0.8 and can be compared with the
// same threshold as a button.
float CGamepad::Half(const std::vector<float>& axes, int32_t code) const {
    const int32_t i = code & ~(kGamepadCodeOtherKind | kGamepadCodeNegativeHalf | 16384);
    if (i >= m_axisCount) return 0.0f;
    const float v = axes[size_t(i)];
    const float dz = axisDeadZone;
    if ((code & kGamepadCodeNegativeHalf) == 0) return v > -dz ? v : 0.0f;
    return v < -dz ? std::fabs(v) : 0.0f;
}

bool CGamepad::ButtonDown(int32_t code) const {
    if (code < 0) return false;
    const float th = buttonThreshold;
    if (code & kGamepadCodeOtherKind) return Half(m_axes, code) >= th;
    return code < m_buttonCount && m_buttons[size_t(code)] >= th;
}

// True only in the step that crosses the threshold: at 0.5, a move from 0.2 to 0.7 counts, while
// 0.7 followed by 0.9 does not.
bool CGamepad::ButtonPressed(int32_t code) const {
    if (code < 0) return false;
    const float th = buttonThreshold;
    if (code & kGamepadCodeOtherKind) return Half(m_axes, code) >= th && th > Half(m_prevAxes, code);
    return code < m_buttonCount && m_buttons[size_t(code)] >= th && th > m_prevButtons[size_t(code)];
}

bool CGamepad::ButtonReleased(int32_t code) const {
    if (code < 0) return false;
    const float th = buttonThreshold;
    if (code & kGamepadCodeOtherKind) return th > Half(m_axes, code) && Half(m_prevAxes, code) >= th;
    return code < m_buttonCount && th > m_buttons[size_t(code)] && m_prevButtons[size_t(code)] >= th;
}

float CGamepad::ButtonValue(int32_t code) const {
    if (code < 0) return 0.0f;
    if (code & kGamepadCodeOtherKind) return Half(m_axes, code);
    return At(m_buttons, code);
}

// Names match without regard to case, and the first match wins. The pointer refers into m_options,
// so it must not be kept across a change to that container.
GamepadOption* CGamepad::FindOption(const char* name) {
    if (name == nullptr) return nullptr;
    for (GamepadOption& o : m_options)
        if (strcasecmp(o.name.c_str(), name) == 0) return &o;
    return nullptr;
}

// Assigns only to an option that already exists; an unknown name returns false and adds nothing.
bool CGamepad::SetOption(const char* name, const RValue* value) {
    GamepadOption* o = FindOption(name);
    if (o == nullptr || value == nullptr) return false;
    RValue_Assign(&o->value, value);
    o->set = true;
    return true;
}

void Gamepad_SetCount(int32_t n) {
    g_ReleaseConsole->Output("Attempting to set gamepadcount to %d\n", n);
    if (n < 0 || n == g_GamepadCount) return;
    // calloc leaves added slots null, which Gamepad_Get passes on and Gamepad_AnnounceConnected
    // skips. If it fails, the old table and count stay in place.
    CGamepad** slots = n > 0 ? static_cast<CGamepad**>(std::calloc(size_t(n), sizeof(CGamepad*))) : nullptr;
    if (n > 0 && slots == nullptr) return;
    for (int32_t i = 0; i < std::min(n, g_GamepadCount); ++i) slots[i] = g_Gamepads[i];
    std::free(g_Gamepads);
    g_Gamepads = slots;
    g_GamepadCount = n;
}

CGamepad* Gamepad_Get(int32_t slot) {
    return slot >= 0 && slot < g_GamepadCount ? g_Gamepads[slot] : nullptr;
}

int32_t DInput_TranslateAxis(int32_t, int32_t code) {
    if (code >= kGpAxisLH && code <= kGpAxisRV) return code - kGpAxisLH;
    return code;
}

int32_t DInput_TranslateButton(int32_t, int32_t code) {
    if (code >= kGpFace1 && code <= kGpPadR) return code - kGpFace1;
    // The first range fills 0 to 15, so the extra buttons continue from 16: kGpGuide becomes 16.
    if (code >= kGpGuide && code <= kGpMisc6) return 16 + (code - kGpGuide);
    return code;
}

int32_t Gamepad_TranslateAxis(int32_t slot, int32_t code) {
    // Codes below 32768 are taken as raw already and returned unchanged, flag bits included.
    if (code < 32768) return code;
    if (slot >= 4) return DInput_TranslateAxis(slot, code);
    switch (code) {
        case kGpAxisLH: return 0;
        // The vertical axes carry the invert flag, which makes GetAxisValue negate the reading
        // after the dead zone is applied.
        case kGpAxisLV: return 1 | kGamepadCodeInvert;
        case kGpAxisRH: return 2;
        case kGpAxisRV: return 3 | kGamepadCodeInvert;
        default: return -1;  // not an XInput axis: reads nothing
    }
}

// Slots 0 to 3 use the XInput table and later ones the DirectInput order, so kGpFace1 is raw
// button 12 in slot 0 but 0 in slot 4. An unknown code gives -1, which the button readers treat as
// not down.
int32_t Gamepad_TranslateButton(int32_t slot, int32_t code) {
    if (code < 32768) return code;
    if (slot >= 4) return DInput_TranslateButton(slot, code);
    if (code >= kGpFace1 && code <= kGpPadR) return kXInputButtons[code - kGpFace1];
    return -1;
}

// Queues a discovery event for each connected pad whether or not one was sent before, so calling
// it again repeats them.
void Gamepad_AnnounceConnected() {
    for (int32_t i = 0; i < g_GamepadCount; ++i) {
        if (g_Gamepads[i] == nullptr || !g_Gamepads[i]->IsConnected()) continue;
        const int32_t map =
            CreateDsMap(2, "event_type", 0.0, "gamepad discovered", "pad_index", double(i), nullptr);
        Async_QueueEvent(map, kSystemEvent);
    }
}
