// The operating-system side of the platform builtins: language and region,
// screen DPI, OS version, the connected state, the machine identifier, the
// info map, opening URLs, the one-frame pause event, focus, a room point in
// window pixels, and the hooks other platforms fill (empty here).
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/Win32/Win32_Process.h"

// Language and region codes; each text stays valid until the next call of
// the same query. "en" and "US" when the system names none.
const char* OS_GetLanguage();
const char* OS_GetRegion();
// The screen's DPI and the network state: Win32_Process.h.
// major × 65536 + minor of the kernel, -1 when it cannot be read.
double OS_GetVersion();

// The URL text made ready for the opener: backslashes become slashes and
// doubled slashes shrink to one (the pair after a scheme's colon stays),
// both only before the query ('?' or '#'); every double quote and space is
// percent-encoded.
void OS_PrepareURL(const char* url, char* out, int32_t capacity);
// Opens the URL with the desktop's opener (no shell); 0 when it was started,
// 1 otherwise (logged). A text that does not begin with a URI scheme and its
// colon is refused.
double OS_OpenURL(const char* url);

// A new ds_map with the graphics adapter's keys, built under the DsMutex.
int32_t OS_GetInfoMap();
// The machine identifier as a new text (Mem_Free it); "NOT SUPPORTED" when
// it cannot be read, and *found false.
char* OS_GetMachineGUID(bool* found);

// The pause event (Pause_Request ...): Win32_Process.h.

bool Window_HasFocus();
// The C library's case-insensitive comparison of at most n characters.
int32_t OS_CompareTextNoCase(const char* a, const char* b, int32_t n);

// Hooks of other platforms; each returns at once here.
void OS_PlatformInit();
void OS_RegisterPlatformBuiltins();
void OS_PlatformShutdown();
void OS_SetOrientationLock(bool landscape, bool portrait, bool landscapeFlipped, bool portraitFlipped);
int32_t OS_GetOrientation();
int32_t OS_GetDeviceType();
void OS_SetPowerSave(bool on);
double OS_LeaveRating(const char* a, const char* b, const char* c, const char* d);
double OS_GetPlatformCode();
