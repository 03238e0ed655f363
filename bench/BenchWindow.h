// The window and graphics of the benchmarks that draw the game: made before
// the game's data is loaded (its textures need the device) and put away as
// the runner's shut-down does, so the next benchmark starts without them.
#pragma once

#include <cstdlib>

#include "BenchGame.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/IO/GR_Window.h"
#include "runner/Runner/GameFile.h"
#include "runner/Shader/Shader.h"
#include "runner/Shader/ShaderTable.h"
#include "runner/StartUp.h"
#include "runner/Win32/Win32_Window.h"

// Puts away the renderer benchmarks' own device (bench/RendererBench.cpp).
void RendererBench_ReleaseDevice();

namespace bench_game {

// A window of w x h with the renderer on it; false when either failed.
inline bool OpenWindow(int w, int h) {
    Window_Create(w, h);
    if (Window_Handle() == nullptr || !Runner_InitGraphics(Window_Handle())) return false;
    GR_Window_Init();
    return true;
}

// The game started as the runner starts it, in a w x h window on the
// offscreen driver: its file read, the window and renderer made between the
// load passes (the game's textures need the device), its data loaded and
// prepared. *window says whether a window was made, for CloseWindow; false
// when any step failed.
inline bool LoadGameInWindow(int w, int h, bool* window) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    RendererBench_ReleaseDevice();
    *window = false;
    if (!ReadGameFile()) return false;
    *window = OpenWindow(w, h);
    return *window && LoadGameData() && PrepareGame();
}

// Shaders, textures, the renderer and the window, in that order.
inline void CloseWindow() {
    Shader_SetCurrent(nullptr);
    Shader_Apply();
    Shader_FreeTable();
    Shader_FreeAll();
    GR_Texture_FreeAll();
    Graphics::Shutdown();
    Window_Destroy();
}

}  // namespace bench_game
