#include "platform/win32/OsInfo.h"

#include <SDL.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win32/Window.h"

namespace win32 {

namespace {

UrlOpenerFn s_urlOpener = nullptr;

void CopyCut(char* out, size_t capacity, const char* text) {
    if (out == nullptr || capacity == 0) return;
    size_t n = text != nullptr ? std::strlen(text) : 0;
    if (n > capacity - 1) n = capacity - 1;
    if (n > 0) std::memcpy(out, text, n);
    out[n] = 0;
}

}  // namespace

bool GetKernelVersion(int32_t* major, int32_t* minor) {
    struct utsname u;
    if (uname(&u) != 0) return false;
    int a = 0, b = 0;
    if (std::sscanf(u.release, "%d.%d", &a, &b) != 2 || a < 0 || b < 0) return false;
    *major = a;
    *minor = b;
    return true;
}

bool GetPreferredLocale(char* language, size_t languageCapacity, char* country, size_t countryCapacity) {
    SDL_Locale* locales = SDL_GetPreferredLocales();
    if (locales == nullptr) return false;
    const bool found = locales[0].language != nullptr && locales[0].language[0] != 0;
    if (found) {
        CopyCut(language, languageCapacity, locales[0].language);
        CopyCut(country, countryCapacity, locales[0].country);
    }
    SDL_free(locales);
    return found;
}

bool GetDisplayDPI(float* x, float* y) {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    float d = 0.0f, h = 0.0f, v = 0.0f;
    if (SDL_GetDisplayDPI(0, &d, &h, &v) != 0 || h <= 0.0f || v <= 0.0f) return false;
    *x = h;
    *y = v;
    return true;
}

bool IsNetworkInterfaceUp() {
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool up = false;
    for (struct ifaddrs* i = list; i != nullptr && !up; i = i->ifa_next) {
        if (i->ifa_addr == nullptr) continue;
        up = (i->ifa_flags & IFF_UP) != 0 && (i->ifa_flags & IFF_LOOPBACK) == 0;
    }
    freeifaddrs(list);
    return up;
}

bool ReadMachineId(char* buffer, size_t capacity) {
    if (buffer == nullptr || capacity < 2) return false;
    std::FILE* f = std::fopen("/etc/machine-id", "rb");
    if (f == nullptr) return false;
    const bool read = std::fgets(buffer, static_cast<int>(capacity), f) != nullptr;
    std::fclose(f);
    if (!read) return false;
    buffer[std::strcspn(buffer, "\r\n")] = 0;
    return buffer[0] != 0;
}

bool HasClipboardText() { return InitVideo() && SDL_HasClipboardText() == SDL_TRUE; }

char* GetClipboardText() {
    if (!InitVideo() || SDL_HasClipboardText() != SDL_TRUE) return nullptr;
    return SDL_GetClipboardText();
}

void FreeClipboardText(char* text) { SDL_free(text); }

bool OpenURL(const char* url) {
    if (url == nullptr) return false;
    if (s_urlOpener != nullptr) return s_urlOpener(url);
    return SDL_OpenURL(url) == 0;
}

void SetUrlOpener(UrlOpenerFn fn) { s_urlOpener = fn; }

}  // namespace win32
