/*
 * Holds the main thread's id, the run and quit flags and the game file path, of which it owns a
 * copy, made before the previous one is freed.
 */
#include "runner/Win32/Win32_Main.h"

#include <cstring>

#include "platform/win32/Thread.h"
#include "runner/Platform/MemoryManager.h"

uint32_t g_MainThreadId = 0;
bool g_Running = false;
bool g_QuitRequested = false;
char* g_GameFilePath = nullptr;

void Win32_RecordMainThread() { g_MainThreadId = win32::GetCurrentThreadId(); }

void Win32_SetGameFilePath(const char* path) {
    char* copy = nullptr;
    if (path) {
        const size_t size = std::strlen(path) + 1;
        copy = static_cast<char*>(VN_ALLOC(size, false));
        if (copy) std::memcpy(copy, path, size);
    }
    VN_FREE(g_GameFilePath);
    g_GameFilePath = copy;
}
