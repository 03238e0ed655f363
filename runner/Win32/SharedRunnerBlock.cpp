/*
 * Creates or inherits the block of window state that two runner processes share.
 * SharedRunnerBlock_Init comes first: it takes over a parent's mapping named in the environment,
 * or else makes a new one, or else falls back to a block in this process. To pass the block on,
 * the handle is published just before a child is started and cleared just after. s_mappingHandle
 * tells whether there is a mapping to pass on at all.
 */
#include "runner/Win32/SharedRunnerBlock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/Environment.h"
#include "platform/win32/SharedMemory.h"
#include "platform/win32/Thread.h"
#include "runner/Code/Console.h"

SharedRunnerBlock* g_SharedRunnerBlock = nullptr;
bool g_SharedRunnerBlockInherited = false;

namespace {

constexpr const char* kHandleVariable = "VANTORINE_RUNNER_BLOCK_HANDLE";
constexpr size_t kMaxHandleText = 31;

// Stays invalid while the local block is in use, which turns publishing into a no-op.
int64_t s_mappingHandle = win32::INVALID_MAPPING_HANDLE;
SharedRunnerBlock s_localBlock;  // used when no mapping can be made

// The handle text must be hexadecimal digits only: anything else (or a
// number that is no valid handle) is refused rather than read as handle 0.
bool ParseHandle(const std::string& text, int64_t* handle) {
    // *handle is written only on success, so a refused text leaves the caller's value alone.
    if (text.empty() || text.size() > kMaxHandleText) return false;
    uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        // Checked before the shift, which would otherwise push the top digit out of 64 bits. "1F"
        // goes 1, then 1 * 16 + 15 = 31.
        if (value > (UINT64_MAX >> 4)) return false;
        value = (value << 4) | static_cast<uint64_t>(digit);
    }
    if (value > static_cast<uint64_t>(INT64_MAX)) return false;
    *handle = static_cast<int64_t>(value);
    return true;
}

}  // namespace

void SharedRunnerBlock_SetDefaults(SharedRunnerBlock* block) {
    // Every field not set below starts at zero, presentCounter among them.
    std::memset(block, 0, sizeof(*block));
    block->clientWidth = 640;
    block->clientHeight = 480;
    block->windowWidth = 640;
    block->windowHeight = 480;
    block->fullscreenWidth = -1;
    block->fullscreenHeight = -1;
    block->minWidth = -1;
    block->maxWidth = -1;
    block->minHeight = -1;
    block->maxHeight = -1;
    block->hasFocus = 1;
    block->placement.length = sizeof(RunnerWindowPlacement);
}

void SharedRunnerBlock_Init() {
    if (g_SharedRunnerBlock) return;

    std::string text;
    if (win32::GetEnvironmentVariableUTF8(kHandleVariable, &text)) {
        int64_t handle = win32::INVALID_MAPPING_HANDLE;
        void* view = nullptr;
        if (ParseHandle(text, &handle)) {
            view = win32::MapViewOfFile(handle, sizeof(SharedRunnerBlock));
        } else {
            // No mapping was attempted on this path, so the error is set by hand for the message
            // below to report.
            win32::SetLastError(EBADF);
        }
        if (!view) {
            g_ErrorConsole->Output("Unable to map inherited SharedRunnerBlock (error %u)!\n", win32::GetLastError());
            std::exit(1);
        }
        s_mappingHandle = handle;
        // Keep the handle from children until it is published again.
        win32::SetMappingInheritable(handle, false);
        g_SharedRunnerBlock = static_cast<SharedRunnerBlock*>(view);
        g_SharedRunnerBlockInherited = true;
        // The handle has been used; leaving the variable would make processes started later try to
        // map it too.
        win32::SetEnvironmentVariableUTF8(kHandleVariable, nullptr);
        return;
    }

    g_SharedRunnerBlockInherited = false;
    const int64_t handle = win32::CreateFileMapping(sizeof(SharedRunnerBlock), "SharedRunnerBlock");
    if (handle == win32::INVALID_MAPPING_HANDLE) {
        g_ErrorConsole->Output(
            "Unable to create file mapping for SharedRunnerBlock (error %u), game_change() will be unavailable\n",
            win32::GetLastError());
    } else if (void* view = win32::MapViewOfFile(handle, sizeof(SharedRunnerBlock))) {
        s_mappingHandle = handle;
        g_SharedRunnerBlock = static_cast<SharedRunnerBlock*>(view);
    } else {
        g_ErrorConsole->Output("Unable to map SharedRunnerBlock (error %u), game_change() will be unavailable\n",
                               win32::GetLastError());
        // The handle was not stored in s_mappingHandle, so nothing refers to it after this.
        win32::CloseMapping(handle);
    }
    // From here on the pointer is never null, so users of the block need no check after Init.
    if (!g_SharedRunnerBlock) g_SharedRunnerBlock = &s_localBlock;
    // Reached only for a new block: the inherited path has returned, keeping the parent's values.
    SharedRunnerBlock_SetDefaults(g_SharedRunnerBlock);
}

void SharedRunnerBlock_PublishHandle() {
    if (s_mappingHandle == win32::INVALID_MAPPING_HANDLE) return;
    char text[32];
    // A 64-bit value has at most 16 hex digits, which fits both this buffer and the length
    // ParseHandle accepts.
    std::snprintf(text, sizeof(text), "%llX", static_cast<unsigned long long>(s_mappingHandle));
    win32::SetMappingInheritable(s_mappingHandle, true);
    win32::SetEnvironmentVariableUTF8(kHandleVariable, text);
}

// Used after a successful start as well as a failed one; the child has its own copy of the
// environment by then.
void SharedRunnerBlock_ClearHandle() {
    win32::SetEnvironmentVariableUTF8(kHandleVariable, nullptr);
    if (s_mappingHandle != win32::INVALID_MAPPING_HANDLE) win32::SetMappingInheritable(s_mappingHandle, false);
}
