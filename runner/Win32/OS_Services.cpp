/*
 * Answers the game's questions to the operating system and opens URLs for it. Most functions wrap
 * one platform call and turn its failure into a fixed fallback value. Opening a URL takes several
 * steps: OS_OpenURL sizes a buffer, OS_PrepareURL rewrites the text into it, HasScheme checks the
 * rewritten text, and only then does the desktop get it. The hooks at the end do nothing or return
 * constants.
 */
#include "runner/Win32/OS_Services.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "platform/win32/Input.h"
#include "platform/win32/OsInfo.h"
#include "runner/Code/Console.h"
#include "runner/Code/RValue.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/IO/GR_Window.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/DsContainers.h"
#include "runner/Win32/WindowState.h"

namespace os_services {

char g_language[16];
char g_region[16];

// Both outputs must hold 16 bytes. A failed query blanks both texts, dropping anything partly
// written; otherwise each falls back by itself, so "fr" without a country gives "fr" and "US".
void Locale(char* language, char* region) {
    char lang[16] = {}, country[16] = {};
    if (!win32::GetPreferredLocale(lang, sizeof lang, country, sizeof country)) lang[0] = country[0] = 0;
    std::strcpy(language, lang[0] != 0 ? lang : "en");
    std::strcpy(region, country[0] != 0 ? country : "US");
}

// Stored as a pointer kind with all 64 bits; a double would lose precision above 2^53.
void AddPointer(int32_t map, const char* key, const void* p) {
    RValue v{};
    v.v64 = static_cast<int64_t>(reinterpret_cast<uintptr_t>(p));
    v.kind = VALUE_PTR;
    DsMap_AddValue(map, key, &v);
}

}  // namespace os_services

const char* OS_GetLanguage() {
    // The half not asked for goes to a local buffer, so this call leaves the text returned by
    // OS_GetRegion untouched.
    char region[16];
    os_services::Locale(os_services::g_language, region);
    return os_services::g_language;
}

const char* OS_GetRegion() {
    char language[16];
    os_services::Locale(language, os_services::g_region);
    return os_services::g_region;
}

double OS_GetVersion() {
    int32_t major = 0, minor = 0;
    if (!win32::GetKernelVersion(&major, &minor)) return -1.0;
    // Version 6.5 gives 6 * 65536 + 5 = 393221.
    return static_cast<double>(major) * 65536.0 + static_cast<double>(minor);
}

void OS_PrepareURL(const char* url, char* out, int32_t capacity) {
    if (out == nullptr || capacity <= 0) return;
    std::string s = url != nullptr ? url : "";
    size_t query = s.find_first_of("?#");
    if (query == std::string::npos) query = s.size();
    for (size_t i = 0; i < query; ++i)
        if (s[i] == '\\') s[i] = '/';
    for (size_t i = 0; i + 1 < query;) {
        if (s[i] == '/' && s[i + 1] == '/') {
            // The test for 0 comes first, as s[i - 1] would lie before the text.
            if (i == 0 || s[i - 1] != ':') {
                s.erase(i, 1);
                --query;
                continue;
            }
            i += 2;
            continue;
        }
        ++i;
    }
    std::string encoded;
    for (char c : s) {
        if (c == ' ') encoded += "%20";
        else if (c == '"') encoded += "%22";
        else encoded += c;
    }
    // Cuts the text to capacity - 1 bytes when it is too long, leaving room for the terminator.
    const size_t n = encoded.size() < static_cast<size_t>(capacity) ? encoded.size() : static_cast<size_t>(capacity) - 1;
    std::memcpy(out, encoded.data(), n);
    out[n] = 0;
}

namespace os_services {
// The text starts with a URI scheme (a letter, then letters, digits, '+',
// '-' or '.') and its colon, so the opener is never handed something it could
// read as an option or a local path.
bool HasScheme(const char* url) {
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(url[0])) return false;
    // "mailto:x" passes at its colon; "a/b:c" fails at the slash, and "abc" fails by ending
    // without a colon.
    for (const char* p = url + 1; *p != 0; ++p) {
        if (*p == ':') return true;
        if (!letter(*p) && !(*p >= '0' && *p <= '9') && *p != '+' && *p != '-' && *p != '.') return false;
    }
    return false;
}
}  // namespace os_services

double OS_OpenURL(const char* url) {
    // In the worst case every byte becomes a three-byte escape, plus the terminator. The limit
    // below therefore admits up to 21845 bytes, as 21845 * 3 + 1 = 65536.
    const size_t needed = (url != nullptr ? std::strlen(url) : 0) * 3 + 1;
    if (needed > 65536) {
        g_DebugConsole->Output("OpenURL: Failed to generate full command line (URL too long?).");
        return 1.0;
    }
    std::string prepared(needed, '\0');
    OS_PrepareURL(url, prepared.data(), static_cast<int32_t>(needed));
    if (!os_services::HasScheme(prepared.c_str())) {
        g_DebugConsole->Output("OpenURL: the URL names no scheme, not opened\n");
        return 1.0;
    }
    if (!win32::OpenURL(prepared.c_str())) {
        g_DebugConsole->Output("OpenURL: ShellExecute failed\n");
        return 1.0;
    }
    return 0.0;
}

int32_t OS_GetInfoMap() {
    // Held until the return, so the map's creation and all its keys fall under one hold.
    DsMutexHold hold;
    const int32_t map = DsMap_Create();
    DsMap_AddString(map, "video_adapter_description", g_AdapterDesc.Description);
    DsMap_AddReal(map, "video_adapter_vendorid", g_AdapterDesc.VendorId);
    DsMap_AddReal(map, "video_adapter_deviceid", g_AdapterDesc.DeviceId);
    DsMap_AddReal(map, "video_adapter_subsysid", 0.0);
    DsMap_AddReal(map, "video_adapter_revision", 0.0);
    DsMap_AddReal(map, "video_adapter_dedicatedvideomemory", 0.0);
    DsMap_AddReal(map, "video_adapter_dedicatedsystemmemory", 0.0);
    DsMap_AddReal(map, "video_adapter_sharedsystemmemory", 0.0);
    os_services::AddPointer(map, "video_d3d11_device", GR_D3D_Device);
    os_services::AddPointer(map, "video_d3d11_context", g_D3DContext);
    os_services::AddPointer(map, "video_d3d11_swapchain", g_SwapChain);
    return map;
}

char* OS_GetMachineGUID(bool* found) {
    char id[2048];
    const bool ok = win32::ReadMachineId(id, sizeof id);
    if (found != nullptr) *found = ok;
    // id lives on this stack frame, hence the copy, which the caller owns.
    return Mem_StrDup(ok ? id : "NOT SUPPORTED");
}

bool Window_HasFocus() { return win32::WindowHasInputFocus(Window_Handle()); }

int32_t OS_CompareTextNoCase(const char* a, const char* b, int32_t n) {
    // Also keeps a negative n from turning into a huge size_t below. Null texts compare as empty
    // ones.
    if (n <= 0) return 0;
    return strncasecmp(a != nullptr ? a : "", b != nullptr ? b : "", static_cast<size_t>(n));
}

void OS_PlatformInit() {}
void OS_RegisterPlatformBuiltins() {}
void OS_PlatformShutdown() {}
void OS_SetOrientationLock(bool, bool, bool, bool) {}
int32_t OS_GetOrientation() { return 0; }
int32_t OS_GetDeviceType() { return -1; }
void OS_SetPowerSave(bool) {}
double OS_LeaveRating(const char*, const char*, const char*, const char*) { return 0.0; }
double OS_GetPlatformCode() { return 0.0; }
