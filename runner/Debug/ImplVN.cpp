#include "runner/Debug/ImplVN.h"

#include <imgui.h>

#include <cstring>

#include "runner/Function/Function_Debug.h"
#include "runner/IO/GR_Window.h"
#include "runner/IO/Gamepad.h"
#include "runner/IO/GamepadBackends.h"
#include "runner/IO/IO_Main.h"
#include "runner/Run/FrameTick.h"

ImplVNGamepadState g_ImplVNGamepad{};

namespace implvn {

struct KeyRange {
    int32_t first, last;
    VNUIKey key;  // key of `first`; the range counts up from it
};

constexpr KeyRange kKeyTable[] = {
    {8, 8, kVNKeyBackspace},        {9, 9, kVNKeyTab},
    {13, 13, kVNKeyEnter},          {19, 19, kVNKeyPause},
    {27, 27, kVNKeyEscape},         {32, 32, kVNKeySpace},
    {33, 33, kVNKeyPageUp},         {34, 34, kVNKeyPageDown},
    {35, 35, kVNKeyEnd},            {36, 36, kVNKeyHome},
    {37, 37, kVNKeyLeftArrow},      {38, 38, kVNKeyUpArrow},
    {39, 39, kVNKeyRightArrow},     {40, 40, kVNKeyDownArrow},
    {44, 44, kVNKeyPrintScreen},    {45, 45, kVNKeyInsert},
    {46, 46, kVNKeyDelete},         {48, 57, kVNKey0},
    {65, 90, kVNKeyA},              {91, 91, kVNKeyLeftSuper},
    {92, 92, kVNKeyRightSuper},     {96, 105, kVNKeyKeypad0},
    {106, 106, kVNKeyKeypadMultiply}, {107, 107, kVNKeyKeypadAdd},
    {109, 109, kVNKeyKeypadSubtract}, {110, 110, kVNKeyKeypadDecimal},
    {111, 111, kVNKeyKeypadDivide}, {112, 123, kVNKeyF1},
    {160, 160, kVNKeyLeftShift},    {161, 161, kVNKeyRightShift},
    {162, 162, kVNKeyLeftCtrl},     {163, 163, kVNKeyRightCtrl},
    {164, 164, kVNKeyLeftAlt},      {165, 165, kVNKeyRightAlt},
    {186, 186, kVNKeySemicolon},    {187, 187, kVNKeyEqual},
    {188, 188, kVNKeyComma},        {189, 189, kVNKeyMinus},
    {190, 190, kVNKeyPeriod},       {191, 191, kVNKeySlash},
    {192, 192, kVNKeyGraveAccent},  {219, 219, kVNKeyLeftBracket},
    {220, 220, kVNKeyBackslash},    {221, 221, kVNKeyRightBracket},
    {222, 222, kVNKeyApostrophe},
};

// Gamepad buttons: engine constant, key, the library's navigation input (-1:
// none in this library version).
struct PadButton {
    int32_t code;
    VNUIKey key;
    int32_t nav;
};
constexpr PadButton kPadButtons[] = {
    {32778, kVNKeyGamepadStart, -1},
    {32777, kVNKeyGamepadBack, -1},
    {32771, kVNKeyGamepadFaceLeft, ImGuiNavInput_Menu},
    {32770, kVNKeyGamepadFaceRight, ImGuiNavInput_Cancel},
    {32772, kVNKeyGamepadFaceUp, ImGuiNavInput_Input},
    {32769, kVNKeyGamepadFaceDown, ImGuiNavInput_Activate},
    {32783, kVNKeyGamepadDpadLeft, ImGuiNavInput_DpadLeft},
    {32784, kVNKeyGamepadDpadRight, ImGuiNavInput_DpadRight},
    {32781, kVNKeyGamepadDpadUp, ImGuiNavInput_DpadUp},
    {32782, kVNKeyGamepadDpadDown, ImGuiNavInput_DpadDown},
    {32773, kVNKeyGamepadL1, ImGuiNavInput_FocusPrev},
    {32774, kVNKeyGamepadR1, ImGuiNavInput_FocusNext},
    {32775, kVNKeyGamepadL2, ImGuiNavInput_TweakSlow},
    {32776, kVNKeyGamepadR2, ImGuiNavInput_TweakFast},
    {32779, kVNKeyGamepadL3, -1},
    {32780, kVNKeyGamepadR3, -1},
};

void SendPadKey(ImGuiIO& io, VNUIKey key, int32_t nav, bool down, float value) {
    g_ImplVNGamepad.down[key] = down;
    g_ImplVNGamepad.value[key] = down ? value : 0.0f;
    if (nav >= 0 && down && value > io.NavInputs[nav]) io.NavInputs[nav] = value;
}

float DeadZone(float v) { return v >= -kImplVNStickDeadZone && v <= kImplVNStickDeadZone ? 0.0f : v; }

// Four directions of one stick.
void SendStick(ImGuiIO& io, float h, float v, VNUIKey left, int32_t navLeft) {
    const VNUIKey keys[4] = {left, VNUIKey(left + 1), VNUIKey(left + 2), VNUIKey(left + 3)};
    const float values[4] = {-h, h, -v, v};  // left, right, up, down
    for (int i = 0; i < 4; ++i) SendPadKey(io, keys[i], navLeft < 0 ? -1 : navLeft + i, values[i] > 0, values[i]);
}

void ClearPad() {
    for (int k = kVNKeyGamepadStart; k < kVNKeyCount; ++k) {
        g_ImplVNGamepad.down[k] = false;
        g_ImplVNGamepad.value[k] = 0.0f;
    }
}

void Gamepad(ImGuiIO& io) {
    if (!Gamepad_IsXInputLoaded() || !g_DebugOverlayGamepadNavigation) return;
    int32_t slot = -1;
    for (int32_t s = 0; s < g_GamepadCount; ++s) {
        CGamepad* p = Gamepad_Get(s);
        if (p == nullptr || !p->IsConnected()) continue;
        if (g_DebugOverlayGamepadIndex != -1 && g_DebugOverlayGamepadIndex != s) continue;
        slot = s;
        break;
    }
    if (slot < 0) {
        io.BackendFlags &= ~ImGuiBackendFlags_HasGamepad;
        ClearPad();
        return;
    }
    CGamepad* p = Gamepad_Get(slot);
    for (const PadButton& b : kPadButtons)
        SendPadKey(io, b.key, b.nav, p->ButtonDown(Gamepad_TranslateButton(slot, b.code)), 1.0f);
    auto axis = [&](int32_t code) { return DeadZone(p->GetAxisValue(Gamepad_TranslateAxis(slot, code))); };
    SendStick(io, axis(kGpAxisLH), axis(kGpAxisLV), kVNKeyGamepadLStickLeft, ImGuiNavInput_LStickLeft);
    SendStick(io, axis(kGpAxisRH), axis(kGpAxisRV), kVNKeyGamepadRStickLeft, -1);
    io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
}

}  // namespace implvn

VNUIKey ImplVN_KeyFromVirtualKey(int32_t vk) {
    if (vk < 8 || vk > 222) return kVNKeyNone;
    for (const implvn::KeyRange& r : implvn::kKeyTable)
        if (vk >= r.first && vk <= r.last) return VNUIKey(r.key + (vk - r.first));
    return kVNKeyNone;
}

int32_t ImplVN_LibraryKey(VNUIKey key) {
    switch (int32_t(key)) {
        case kVNKeyTab: return ImGuiKey_Tab;
        case kVNKeyLeftArrow: return ImGuiKey_LeftArrow;
        case kVNKeyRightArrow: return ImGuiKey_RightArrow;
        case kVNKeyUpArrow: return ImGuiKey_UpArrow;
        case kVNKeyDownArrow: return ImGuiKey_DownArrow;
        case kVNKeyPageUp: return ImGuiKey_PageUp;
        case kVNKeyPageDown: return ImGuiKey_PageDown;
        case kVNKeyHome: return ImGuiKey_Home;
        case kVNKeyEnd: return ImGuiKey_End;
        case kVNKeyInsert: return ImGuiKey_Insert;
        case kVNKeyDelete: return ImGuiKey_Delete;
        case kVNKeyBackspace: return ImGuiKey_Backspace;
        case kVNKeySpace: return ImGuiKey_Space;
        case kVNKeyEnter: return ImGuiKey_Enter;
        case kVNKeyEscape: return ImGuiKey_Escape;
        case kVNKeyA: return ImGuiKey_A;
        case kVNKeyA + 2: return ImGuiKey_C;
        case kVNKeyA + 21: return ImGuiKey_V;
        case kVNKeyA + 23: return ImGuiKey_X;
        case kVNKeyA + 24: return ImGuiKey_Y;
        case kVNKeyZ: return ImGuiKey_Z;
        default: return -1;
    }
}

void ImplVN_Init() {
    ImGuiIO& io = ImGui::GetIO();
    io.BackendPlatformName = "imgui_impl_VN";
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    // The library's named keys read KeysDown at the virtual key that makes them.
    for (int32_t vk = 0; vk < 256; ++vk) {
        const int32_t named = ImplVN_LibraryKey(ImplVN_KeyFromVirtualKey(vk));
        if (named >= 0) io.KeyMap[named] = vk;
    }
}

void ImplVN_NewFrame() {
    ImGuiIO& io = ImGui::GetIO();
    const float scale = g_DebugOverlayScale > 0.0f ? g_DebugOverlayScale : 1.0f;
    const int32_t w = GR_Window_GetWidth(), h = GR_Window_GetHeight();
    io.DisplaySize = ImVec2(w > 0 ? float(w) / scale : 0.0f, h > 0 ? float(h) / scale : 0.0f);
    // The library needs a positive step; the first frame has none yet.
    const float step = float(double(g_FrameTiming.deltaTime) / 1000000.0);
    io.DeltaTime = step > 0.0f ? step : 1.0f / 60.0f;

    io.MousePos = ImVec2(float(IO_GetMouseX()) / scale, float(IO_GetMouseY()) / scale);
    for (int b = 0; b < 3; ++b) io.MouseDown[b] = IO_Button_Down(b + 1, 0);
    io.MouseWheel = IO_GetWheelAmountY(0);
    io.MouseWheelH = IO_GetWheelAmountX(0);

    // Modifiers come from the held keys every frame, so releasing one while
    // no other key is held still reaches the library.
    io.KeyCtrl = IO_Key_Down(17);
    io.KeyShift = IO_Key_Down(16);
    io.KeyAlt = IO_Key_Down(18);
    io.KeySuper = IO_Key_Down(91) || IO_Key_Down(92);
    for (int32_t vk = 0; vk < 256; ++vk)
        if (ImplVN_KeyFromVirtualKey(vk) != kVNKeyNone) io.KeysDown[vk] = IO_Key_Down(vk);

    implvn::Gamepad(io);
}
