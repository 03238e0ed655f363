/*
 * Replaces the running game with a newly started process. Game_Change checks and splits its texts,
 * writes the window state into the shared runner block, publishes the block's handle and starts
 * the process. It then releases its own subsystems and polls the block's presentCounter until the
 * new runner moves it. The order matters: the block must be filled and published before the start,
 * because the child receives the handle through its environment. Until the process has started, a
 * failure returns to the game; after that the paths lead to Exit.
 */
#include "runner/Win32/GameChange.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/FileSystem.h"
#include "platform/win32/Process.h"
#include "platform/win32/Window.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/CommandLine.h"
#include "runner/Code/Arguments.h"
#include "runner/Code/Console.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Sound/Audio_Interface.h"
#include "runner/Support/DsContainers.h"
#include "runner/Support/Timing.h"
#include "runner/Win32/SharedRunnerBlock.h"
#include "runner/Win32/WindowState.h"

GameChangeHooks g_GameChangeHooks;

namespace game_change {

constexpr size_t kMaxProgramPath = 1022;
constexpr size_t kMaxWorkingFolder = 259;
constexpr size_t kMaxTextCharacters = 1024;

// With a hook set this returns, so callers must return right after it.
void Exit(int code) {
    if (g_GameChangeHooks.exit != nullptr) {
        g_GameChangeHooks.exit(code);
        return;
    }
    std::exit(code);
}

// The window's state into the block, for the new runner to make its window
// from.
void FillBlock(SharedRunnerBlock* block) {
    void* window = Window_Handle();
    win32::Rect r{};
    // Without a window, or when its rectangle cannot be read, the block keeps the values it
    // already had. One rectangle supplies position, both sizes and the placement: left 100 and
    // right 740 give a width of 640.
    if (window != nullptr && win32::GetWindowRect(window, &r)) {
        block->windowX = r.left;
        block->windowY = r.top;
        block->clientWidth = r.right - r.left;
        block->clientHeight = r.bottom - r.top;
        block->windowWidth = block->clientWidth;
        block->windowHeight = block->clientHeight;
        block->placement.length = sizeof(RunnerWindowPlacement);
        block->placement.normalPosition[0] = r.left;
        block->placement.normalPosition[1] = r.top;
        block->placement.normalPosition[2] = r.right;
        block->placement.normalPosition[3] = r.bottom;
    }
}

// UTF-8 texts longer than the Win32 call's 1024 UTF-16 units are refused.
bool FitsCharacters(const char* text) {
    size_t units = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        // Continuation bytes (10xxxxxx) add nothing, so each character counts once, at its lead
        // byte. Leads from 0xF0 start four-byte characters, which need a surrogate pair in UTF-16
        // and count as 2.
        if ((*p & 0xC0) != 0x80) units += (*p >= 0xF0) ? 2 : 1;
    }
    // Strictly less keeps one unit for the terminator: 1023 units pass, 1024 do not.
    return units < kMaxTextCharacters;
}

void F_GameChange(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // The result is settled first because Game_Change may end the process instead of returning.
    RValue_FreeIfCounted(&result);
    RValue_InitUndefined(&result);
    const std::string folder = Arg_GetString(argc, args, 0);
    const std::string parameters = Arg_GetString(argc, args, 1);
    Game_Change("", parameters.c_str(), folder.c_str());
}

}  // namespace game_change

void Game_Change(const char* programPath, const char* parameters, const char* workingFolder) {
    using namespace game_change;
    if (programPath == nullptr) return;
    if (parameters == nullptr) parameters = "";
    if (workingFolder == nullptr) workingFolder = "";
    if (!FitsCharacters(programPath) || !FitsCharacters(parameters) || !FitsCharacters(workingFolder)) {
        g_ReleaseConsole->Output("game_change: a path or the parameters are too long\n");
        return;
    }

    std::string program = programPath;
    std::string folder = workingFolder;
    // An empty path means this executable; only then is workingFolder joined to the current
    // folder. With a program given, the folder is passed on as it is.
    if (program.empty()) {
        char self[kMaxProgramPath + 2];
        if (!win32::GetModuleFileName(self, sizeof self)) return;
        program = self;
        // The given folder is relative to the current one; a separator is
        // put between the two.
        std::string current = win32::GetCurrentDirectory();
        // "/games/a" and "mods" give "/games/a/mods". An empty folder adds no separator, so the
        // current folder is used unchanged.
        if (!current.empty() && current.back() != '/' && !folder.empty() && folder.front() != '/') current += '/';
        folder = current + folder;
        if (folder.size() > kMaxWorkingFolder) {
            g_ReleaseConsole->Output("game_change: the working folder %s is too long\n", folder.c_str());
            return;
        }
        g_ReleaseConsole->Output("Setting workingdir to %s\n", folder.c_str());
    }

    // The arguments as the new runner's command line would split them.
    std::vector<std::string> tokens{program};
    std::vector<char> token(kCommandLineTokenBytes + 1);
    // Bytes up to 32 separate tokens. The unsigned cast keeps UTF-8 bytes of 128 and more from
    // comparing as negative and being skipped as blanks.
    for (int32_t position = 0;;) {
        while (parameters[position] != 0 && static_cast<unsigned char>(parameters[position]) <= 32) ++position;
        if (parameters[position] == 0) break;
        bool tooLong = false;
        position = CommandLine_ScanToken(position, parameters, token.data(), &tooLong);
        // The program is already in tokens, so it counts towards the argument limit.
        if (tooLong || tokens.size() >= size_t(kCommandLineMaxArguments)) {
            g_ReleaseConsole->Output("game_change: the parameters cannot be passed on\n");
            return;
        }
        tokens.emplace_back(token.data());
    }
    std::vector<char*> argv;
    // argv points into the strings of tokens, so tokens must not change from here until the
    // process is started.
    for (std::string& t : tokens) argv.push_back(t.data());
    argv.push_back(nullptr);

    if (g_SharedRunnerBlock == nullptr) SharedRunnerBlock_Init();
    SharedRunnerBlock* block = g_SharedRunnerBlock;
    FillBlock(block);
    SharedRunnerBlock_PublishHandle();
    // Read before the start: a quick child could otherwise move the counter first, and the wait
    // below would never see a change.
    const uint32_t counter = block->presentCounter;

    int64_t pid = -1;
    uint32_t error = 0;
    if (!win32::CreateProcess(program.c_str(), argv.data(), folder.empty() ? nullptr : folder.c_str(), &pid,
                              &error)) {
        g_ReleaseConsole->Output("CreateProcess() failed with error code: 0x%x\n", error);
        SharedRunnerBlock_ClearHandle();
        return;
    }
    SharedRunnerBlock_ClearHandle();  // no later child inherits the block
    block->childMainThreadId = static_cast<uint32_t>(pid);

    if (block->isFullscreen != 0 && block->borderlessFullscreen == 0) {
        g_ReleaseConsole->Output(
            "WARNING: game_change() called while in full-screen mode! This will not transition cleanly due to mode "
            "switching. Use of windowed/borderless full-screen is suggested instead.\n");
        block->isFullscreen = 1;
    }

    // The old runner lets go of everything but its window.
    if (g_GameChangeHooks.shutDown != nullptr) {
        g_GameChangeHooks.shutDown();
    } else {
        Audio_Quit();
        Buffer_DeleteAll();
        Graphics::ReleaseDevice();
        GC_DropGlobalRoots();
        DS_DestroyAll();
        // Roots and containers are dropped before this collection, since a collector can only
        // reclaim what nothing holds any more.
        GC_CollectAll();
        GC_ResetGenerations();
    }

    // The window stays until the new runner has shown its own.
    const int64_t start = Timing_GetMicroseconds();
    // Widened before multiplying, so long limits do not overflow 32 bits; the default 30000 ms
    // becomes 30000000 microseconds.
    const int64_t limit = int64_t(g_GameChangeHooks.timeoutMilliseconds) * 1000;
    for (;;) {
        // Tested before the process check, so a runner that took over and then ended still counts
        // as a success. Any difference from the saved value will do.
        if (block->presentCounter != counter) {
            Exit(0);
            return;
        }
        if (win32::HasProcessExited(pid)) {
            g_ReleaseConsole->Output("game_change: the new runner ended before it took over\n");
            Exit(1);
            return;
        }
        if (Timing_GetMicroseconds() - start >= limit) {
            g_ReleaseConsole->Output("game_change: the new runner did not take over in time\n");
            Exit(1);
            return;
        }
        Timing_Sleep(int64_t(g_GameChangeHooks.pollMilliseconds) * 1000, false);
    }
}

