#include "runner/Debug/OverlayHooks.h"

namespace {

DebugOverlayHooks s_overlay{};

}  // namespace

void Overlay_SetHooks(const DebugOverlayHooks* hooks) { s_overlay = hooks != nullptr ? *hooks : DebugOverlayHooks{}; }

void Overlay_DeviceStart() {
    if (s_overlay.deviceStart != nullptr) s_overlay.deviceStart();
}
void Overlay_FrameBegin() {
    if (s_overlay.frameBegin != nullptr) s_overlay.frameBegin();
}
void Overlay_FrameEnd() {
    if (s_overlay.frameEnd != nullptr) s_overlay.frameEnd();
}
void Overlay_TimingBegin(uint32_t colour, const char* name) {
    if (s_overlay.timingBegin != nullptr) s_overlay.timingBegin(colour, name);
}
void Overlay_TimingEnd() {
    if (s_overlay.timingEnd != nullptr) s_overlay.timingEnd();
}
float Overlay_RealFrameRate() { return s_overlay.realFrameRate != nullptr ? s_overlay.realFrameRate() : 0.0f; }
bool Overlay_WantsKeyboard() { return s_overlay.wantsKeyboard != nullptr && s_overlay.wantsKeyboard(); }
bool Overlay_WantsMouse() { return s_overlay.wantsMouse != nullptr && s_overlay.wantsMouse(); }
