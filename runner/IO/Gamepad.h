// The gamepad model: the fixed list of gamepad slots (0-3 XInput, 4-11
// DirectInput), each a CGamepad with the current and previous values of its
// buttons, axes and hats, its threshold, dead zone, vibration, description
// and the GUID and mapping of its device; the translation of the scripts'
// gamepad codes; the connection events. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/Code/RValue.h"

struct GamepadMapping;

// Gamepad codes of the scripts (below 32768: raw indices).
enum GamepadCode : int32_t {
    kGpFace1 = 32769,
    kGpPadR = 32784,
    kGpAxisLH = 32785,
    kGpAxisLV = 32786,
    kGpAxisRH = 32787,
    kGpAxisRV = 32788,
    kGpGuide = 32799,
    kGpMisc6 = 32810,
};

// Bits of the codes read by the pad's reading functions.
constexpr int32_t kGamepadCodeInvert = 32768;     // axis code: inverted
constexpr int32_t kGamepadCodeOtherKind = 4096;   // axis: a button; button: an axis half
constexpr int32_t kGamepadCodeNegativeHalf = 8192;

struct GamepadOption {
    std::string name;
    RValue value;
    bool set = false;
};

class CGamepad {
public:
    CGamepad(int32_t buttonCount, int32_t axisCount);
    ~CGamepad();
    CGamepad(const CGamepad&) = delete;
    CGamepad& operator=(const CGamepad&) = delete;

    void SetConnected(bool connected);
    bool IsConnected() const { return m_connected; }
    void SetDescription(const char* text);
    const char* GetDescription() const { return m_description; }
    void SetVibration(float left, float right);
    float GetVibrationLeft() const { return m_vibrationLeft; }
    float GetVibrationRight() const { return m_vibrationRight; }
    // previous <- current, then current <- the given arrays (each only when
    // given); the second form also rolls the hats over.
    void Update(const float* buttons, const float* axes);
    void Update(const float* buttons, const float* axes, const int32_t* hats);
    void Resize(int32_t buttons, int32_t axes);
    void Resize(int32_t buttons, int32_t axes, int32_t hats);
    void SetGUID(const uint8_t guid[16]);
    void TestMapping(const char* line);
    void RemoveMapping();
    const GamepadMapping* GetMapping() const { return m_mapping; }
    // The mapping in the text format; false when the pad has none.
    bool GetMappingText(std::string* out) const;
    // The GUID text, or null.
    const char* GetGUID() const { return m_hasGuid ? m_guid : nullptr; }
    int32_t GetButtonCount() const { return m_connected ? m_buttonCount : 0; }
    int32_t GetAxisCount() const { return m_connected ? m_axisCount : 0; }
    int32_t GetHatCount() const { return m_connected ? m_hatCount : 0; }
    int32_t GetHatValue(int32_t i) const;
    float GetAxisValue(int32_t code) const;
    bool ButtonDown(int32_t code) const;
    bool ButtonPressed(int32_t code) const;
    bool ButtonReleased(int32_t code) const;
    float ButtonValue(int32_t code) const;
    GamepadOption* FindOption(const char* name);
    bool SetOption(const char* name, const RValue* value);
    void SetColour() {}

    float buttonThreshold = 0.5f;
    float axisDeadZone = 0.0f;

private:
    float Half(const std::vector<float>& axes, int32_t code) const;
    void DropOwnedMapping();
    void ZeroValues();

    bool m_connected = false;
    int32_t m_buttonCount = 0, m_axisCount = 0, m_hatCount = 0;
    std::vector<float> m_prevButtons, m_buttons;
    std::vector<float> m_axes, m_prevAxes;
    std::vector<int32_t> m_hats, m_prevHats;
    GamepadMapping* m_mapping = nullptr;
    bool m_hasGuid = false;
    char m_guid[33] = {};
    float m_vibrationLeft = 0.0f, m_vibrationRight = 0.0f;
    char m_description[512] = {};
    std::vector<GamepadOption> m_options;
};

extern int32_t g_GamepadCount;
extern CGamepad** g_Gamepads;

// Logs the request; when n differs from the count, resizes the slot array
// (new entries empty).
void Gamepad_SetCount(int32_t n);
// The pad of a slot, or null.
CGamepad* Gamepad_Get(int32_t slot);
int32_t Gamepad_TranslateAxis(int32_t slot, int32_t code);
int32_t Gamepad_TranslateButton(int32_t slot, int32_t code);
// The DirectInput column of the code table.
int32_t DInput_TranslateAxis(int32_t slot, int32_t code);
int32_t DInput_TranslateButton(int32_t slot, int32_t code);
// Queues "gamepad discovered" for every connected pad, in slot order.
void Gamepad_AnnounceConnected();

// The gamepad builtins ("Gamepad.." group), then the start-up loading of the
// mapping database.
void Builtins_RegisterGamepad();
