/*
 * Keeps the process state and the small services built on it: cached paths, environment texts,
 * formatted output, display queries and the pause flag. The path getters compute their text on
 * first use and hand out the cached block, so a changed game file path or save area shows only
 * after Win32_FreeCachedTexts. The message pump and dialog preparation are plain function pointers
 * set from outside, and calling them while null does nothing.
 */
#include "runner/Win32/Win32_Process.h"

#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/win32/Environment.h"
#include "platform/win32/FileSystem.h"
#include "platform/win32/OsInfo.h"
#include "platform/win32/Thread.h"
#include "runner/Code/Console.h"
#include "runner/Platform/MemoryManager.h"

uint32_t g_MainThreadId = 0;
bool g_Running = false;
bool g_QuitRequested = false;
char* g_GameFilePath = nullptr;
int32_t g_ExitCode = 0;

void Win32_RecordMainThread() { g_MainThreadId = win32::GetCurrentThreadId(); }

void Win32_SetGameFilePath(const char* path) {
    char* copy = nullptr;
    if (path) {
        const size_t size = std::strlen(path) + 1;
        copy = static_cast<char*>(VN_ALLOC(size, false));
        if (copy) std::memcpy(copy, path, size);
    }
    // The copy is made before the old block goes, so path may be g_GameFilePath itself. A failed
    // allocation leaves the path null.
    VN_FREE(g_GameFilePath);
    g_GameFilePath = copy;
}

namespace {

MessagePumpFn s_messagePump = nullptr;
MessagePumpFn s_dialogPreparation = nullptr;

// Memory-manager blocks, null until first asked for. Win32_FreeCachedTexts frees them, so a caller
// must not keep a returned pointer across that call.
char* s_exePath = nullptr;
char* s_gameDirectory = nullptr;
char* s_savePrePend = nullptr;
std::string s_saveFolderName;
bool s_saveRoaming = false;

// The copy includes the terminating zero and belongs to the caller. Null when the allocation
// fails, which is why the path getters fall back to literals.
char* CopyText(const std::string& text) {
    char* copy = static_cast<char*>(VN_ALLOC(text.size() + 1, false));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

void FreeText(char** text) {
    VN_FREE(*text);
    *text = nullptr;
}

// UTF-8 form of a wide (UTF-32) text; invalid code points become U+FFFD.
void AppendUtf8(std::string* out, const wchar_t* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = static_cast<uint32_t>(text[i]);
        // A negative wchar_t turns into a value above 0x10FFFF in the cast and is replaced too.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out->push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (c >> 6)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // Three bytes: 0x20AC gives 0xE2, 0x82, 0xAC.
            out->push_back(static_cast<char>(0xE0 | (c >> 12)));
            out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | (c >> 18)));
            out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

}  // namespace

void Win32_SetMessagePump(MessagePumpFn pump) { s_messagePump = pump; }

void Win32_PumpMessages() {
    if (s_messagePump != nullptr) s_messagePump();
}

void Win32_SetDialogPreparation(MessagePumpFn prepare) { s_dialogPreparation = prepare; }

void Win32_PrepareForSystemDialog() {
    if (s_dialogPreparation != nullptr) s_dialogPreparation();
}

const char* Win32_GetExePath() {
    if (!s_exePath) s_exePath = CopyText(win32::GetModuleFileName());
    return s_exePath ? s_exePath : "";
}

const char* Win32_GetGameDirectory() {
    if (s_gameDirectory) return s_gameDirectory;
    const std::string path = g_GameFilePath ? g_GameFilePath : "";
    // The last separator of either kind: paths may mix them, and the last one
    // is always the one before the file name.
    const size_t cut = path.find_last_of("/\\");
    // "games/demo\data.win" is cut to "games/demo" and then gets its closing separator; the
    // separators inside stay as they were.
    std::string dir = cut == std::string::npos ? std::string() : path.substr(0, cut);
    dir += '\\';
    s_gameDirectory = CopyText(dir);
    return s_gameDirectory ? s_gameDirectory : "\\";
}

const char* Win32_GetSavePrePend() {
    // Only a non-empty prefix counts as final. An empty one is tried again on each call, so a
    // folder name set later by Win32_SetSaveArea still takes effect.
    if (s_savePrePend && *s_savePrePend) return s_savePrePend;
    if (!s_savePrePend) s_savePrePend = CopyText(std::string());
    if (s_saveFolderName.empty()) return s_savePrePend ? s_savePrePend : "";

    const char* envText = s_saveRoaming ? "%appdata%" : "%localappdata%";
    std::string folder = win32::ExpandEnvironmentStrings(envText);
    // A text that comes back unchanged means the variable was not expanded, so the system's known
    // folder is asked instead.
    if (folder == envText) {
        if (!win32::GetKnownFolderPath(
                s_saveRoaming ? win32::KnownFolder::RoamingAppData : win32::KnownFolder::LocalAppData, &folder)) {
            return s_savePrePend ? s_savePrePend : "";
        }
    }
    char* text = CopyText(folder + "\\" + s_saveFolderName + "\\");
    if (!text) return s_savePrePend ? s_savePrePend : "";
    // The old text is freed only once the new one exists; after a failed allocation the empty
    // prefix stays usable.
    FreeText(&s_savePrePend);
    s_savePrePend = text;
    g_DebugConsole->Output("SavePrePend = %s\n", s_savePrePend);
    // The first use of the save area: temporary files of writes killed in
    // an earlier run go (once for each folder the area is in).
    static std::string s_swept;
    const std::string area = win32::NormalisePath(s_savePrePend);
    // s_swept outlives Win32_FreeCachedTexts, so building the same prefix again does not sweep
    // again, while a different folder is swept.
    if (area != s_swept) {
        s_swept = area;
        win32::RemoveStaleTemporaries(area);
    }
    return s_savePrePend;
}

void Win32_SetSaveArea(const char* folderName, bool roaming) {
    s_saveFolderName = folderName ? folderName : "";
    s_saveRoaming = roaming;
}

void Win32_FreeCachedTexts() {
    FreeText(&s_exePath);
    FreeText(&s_gameDirectory);
    FreeText(&s_savePrePend);
}

char* Support_GetEnvUTF8(const char* name) {
    std::string value;
    if (!win32::GetEnvironmentVariableUTF8(name, &value)) return nullptr;
    return CopyText(value);
}

void StdOut_Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fflush(stdout);
}

void StdOut_WPrintf(const wchar_t* format, ...) {
    // Formatted into a wide buffer and written as bytes: stdout stays a byte
    // stream (mixing wide and narrow writes on one stream is not allowed).
    std::vector<wchar_t> buf(256);
    int n = -1;
    for (;;) {
        va_list args;
        // Each vswprintf call uses up the argument list, so every try starts it afresh.
        va_start(args, format);
        n = std::vswprintf(buf.data(), buf.size(), format, args);
        va_end(args);
        // A negative result means either a buffer too small or a text that cannot be converted,
        // and the two look alike. The size therefore grows from 256 by four up to 1048576
        // characters, seven tries in all, and then the text is dropped.
        if (n >= 0 || buf.size() >= (1u << 20)) break;
        buf.resize(buf.size() * 4);
    }
    if (n < 0) return;
    std::string text;
    AppendUtf8(&text, buf.data(), static_cast<size_t>(n));
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

float Win32_GetDisplayFrequency() {
    // Without SDL's video subsystem there is no display mode to ask for.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return 0.0f;
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(0, &mode) != 0) return 0.0f;
    return mode.refresh_rate > 0 ? static_cast<float>(mode.refresh_rate) : 0.0f;
}

float OS_GetScreenDPIX() {
    float x = 0, y = 0;
    return win32::GetDisplayDPI(&x, &y) ? x : 96.0f;
}

float OS_GetScreenDPIY() {
    float x = 0, y = 0;
    return win32::GetDisplayDPI(&x, &y) ? y : 96.0f;
}

bool OS_IsInternetConnected() { return win32::IsNetworkInterfaceUp(); }

namespace pause_event {

bool g_requested = false;
bool g_pausedThisFrame = false;

}  // namespace pause_event

void Pause_Request() { pause_event::g_requested = true; }

void Pause_FrameUpdate() {
    using namespace pause_event;
    // Polled before the flag is tested, so a request raised by the poll would count for this same
    // frame.
    OS_PollPause();
    // A request lasts one frame: the update after Pause_Request sets the paused flag and consumes
    // the request, and the following update clears the flag unless a new request came in between.
    if (g_requested) {
        g_DebugConsole->Output("Pause event has been registered for this frame\n");
        g_pausedThisFrame = true;
        g_requested = false;
    } else if (g_pausedThisFrame) {
        g_DebugConsole->Output("Pause event has been unregistered\n");
        g_pausedThisFrame = false;
    }
}

bool Pause_IsPausedThisFrame() { return pause_event::g_pausedThisFrame; }

void Pause_Reset() { pause_event::g_requested = pause_event::g_pausedThisFrame = false; }

void OS_PollPause() {}
