// The platform builtins: GUI size and device positions in GUI space, the
// application surface switches, the timer, OS and device queries, URLs,
// hashes, base64, clipboard, window handles, virtual keys, and the names of
// other platforms answered by two shared do-nothing functions.
#pragma once

#include <cstdint>

#include "runner/IO/IO_VirtualKeys.h"

class CInstance;
struct RValue;

// The runner's shared asynchronous request counter; the request families
// (HTTP, dialogs, cloud) advance it when they queue a request.
extern int32_t g_AsyncRequestCounter;

// The virtual-key table of the virtual_key_* builtins (runner/IO).
constexpr int32_t kVirtualKeyCount = kVirtualKeyTableSize;
using VirtualKey = VirtualKeyEntry;
const VirtualKey* VirtualKey_Get(int32_t index);
void VirtualKey_ClearAll();

// The raw window-client position of devices 0-9, 0 for others.
int32_t Mouse_GetRawX(int32_t device);
int32_t Mouse_GetRawY(int32_t device);

// The platform family's rows, the stub rows, then the runtime's internal
// builtins are left to their own registrar.
void Builtins_RegisterQuor();
// clipboard_*, window_handle and window_device (the miscellaneous group).
void Builtins_RegisterQuorMisc();

// Forgets video_draw's frame cache (surface, buffer, size) without freeing
// them: the surface and buffer tables free their own at the end of a game.
void Quor_ForgetVideoCache();

// The OS builtin variables (read-only rows of the builtin variable table).
bool Quor_GV_OsType(CInstance* self, int32_t index, RValue* result);
bool Quor_GV_OsDevice(CInstance* self, int32_t index, RValue* result);
bool Quor_GV_OsVersion(CInstance* self, int32_t index, RValue* result);
bool Quor_GV_OsBrowser(CInstance* self, int32_t index, RValue* result);
bool Quor_GV_BrowserWidth(CInstance* self, int32_t index, RValue* result);
bool Quor_GV_BrowserHeight(CInstance* self, int32_t index, RValue* result);
// Registers the six rows above (os_type ... browser_height), in that order.
void Quor_RegisterVariables();

namespace quor {
// The shared do-nothing body that answers the real 0 (extension_stubfunc_real
// and the rows kept for scripts of other platforms).
void F_RealZero(RValue& r, CInstance* self, CInstance* other, int32_t argc, RValue* args);
}  // namespace quor
