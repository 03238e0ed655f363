// game_change: ends the running game by starting a new runner process that
// takes the window state over through the shared runner block.
#pragma once

#include <cstdint>

// Starts programPath (empty: this runner again, in the current folder plus
// workingFolder) with parameters split as the command line is, publishes
// the block, shuts this process's subsystems down and waits until the new
// runner moves the block's hand-over counter; then ends with exit code 0.
// A process that cannot be started is reported ("CreateProcess() failed
// with error code: 0x%x\n") and the call returns with the game running. A
// null programPath does nothing.
void Game_Change(const char* programPath, const char* parameters, const char* workingFolder);

// Seams for tests: the process exit (null: std::exit; when set, Game_Change
// returns after calling it), the wait's poll interval and limit.
struct GameChangeHooks {
    void (*exit)(int code) = nullptr;
    // Replaces the shut-down of audio, graphics, buffers, roots and
    // containers (null: the real one).
    void (*shutDown)() = nullptr;
    int32_t pollMilliseconds = 10;
    int32_t timeoutMilliseconds = 30000;
};
extern GameChangeHooks g_GameChangeHooks;

class CInstance;
struct RValue;
namespace game_change {
// game_change(working folder, launch parameters); the game group registers it.
void F_GameChange(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
}  // namespace game_change
