// Operating-system queries of the platform builtins, standing in for the
// kernel32, version, gdi32, registry, WinINet, shell and clipboard calls:
// POSIX (uname, getifaddrs, /etc/machine-id) and SDL2 (locales, DPI,
// clipboard, opening URLs).
#pragma once

#include <cstddef>
#include <cstdint>

namespace win32 {

// The kernel's version as major and minor from uname's release; false when
// it cannot be read.
bool GetKernelVersion(int32_t* major, int32_t* minor);

// The user's first preferred locale: language code and country code (empty
// when the locale has none), each cut to capacity - 1 bytes. False when SDL
// reports no locale.
bool GetPreferredLocale(char* language, size_t languageCapacity, char* country, size_t countryCapacity);

// The primary display's horizontal and vertical DPI; false when SDL cannot
// tell (no display, or the offscreen driver).
bool GetDisplayDPI(float* x, float* y);

// Whether an interface other than loopback is up with an address.
bool IsNetworkInterfaceUp();

// The machine identifier from /etc/machine-id (its first line, at most
// capacity - 1 bytes); false when it cannot be read or is empty.
bool ReadMachineId(char* buffer, size_t capacity);

// The clipboard (SDL's; its own store under drivers without one).
bool HasClipboardText();
// The clipboard's text, a new block to free with FreeClipboardText; null
// when there is none.
char* GetClipboardText();
void FreeClipboardText(char* text);

// Hands a URL to the desktop's opener (SDL_OpenURL, which starts no shell);
// true when it was started. Tests replace the opener.
using UrlOpenerFn = bool (*)(const char* url);
bool OpenURL(const char* url);
void SetUrlOpener(UrlOpenerFn fn);

}  // namespace win32
