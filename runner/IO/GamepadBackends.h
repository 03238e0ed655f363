// The gamepad back ends: slots 0-3 on the XInput layer, slots 4-11 on the
// DirectInput layer (platform/xinput, platform/dinput), their start-up,
// per-frame poll, device changes and shut-down. Main thread only.
#pragma once

#include <cstdint>

// The gamepad start-up during the game preparation: the XInput layer, then
// DInput_Init (which makes the slots).
void XInput_Load();
void Gamepad_Init(int32_t n);
void XInput_CheckConnections();
// The per-frame update of the input frame start.
void Gamepad_Poll();
void Gamepad_Shutdown();
bool Gamepad_IsXInputLoaded();
// Logs once that the XInput layer is missing.
void Gamepad_WarnNoXInput();
// The window's device-change message: the XInput connection check, then a
// DirectInput rescan unless DirectInput is switched off.
void Gamepad_DeviceChange();

void DInput_Init();
// The eight DirectInput pads (window creation); once.
void DInput_CreatePads();
void DInput_AttachPads(int32_t slot, int32_t n);
void DInput_Rescan();
void DInput_Poll();
void DInput_Shutdown();
// A point-of-view value (centidegrees, low word 0xFFFF when centred) as a
// direction mask (1 up, 2 right, 4 down, 8 left).
int32_t DInput_HatMask(uint32_t pov);
// The number of listed DirectInput devices (with or without a pad).
int32_t DInput_DeviceCount();
