// The runner's own entry point driven from a benchmark: set up and torn down
// as WinMain does a pass, headless on the offscreen driver with the fixed
// frame clock, in a throwaway save area; and the process's resident size.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "game/Game.h"
#include "runner/Code/GC.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/CommandLine.h"
#include "runner/Run/RoomTransitions.h"
#include "runner/Runner/GameFile.h"
#include "runner/Sound/Audio_Interface.h"
#include "runner/StartUp.h"
#include "runner/Win32/Win32_Main.h"
#include "runner/Win32/Win32_Support.h"

namespace bench_runner {

// The process's resident size in MB, as /proc/self/statm gives it.
inline double ResidentMb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A fresh save area and the offscreen driver for one run; removed after.
class SaveArea {
public:
    SaveArea() {
        char pattern[] = "/tmp/vn-bench-session-XXXXXX";
        if (const char* made = mkdtemp(pattern)) m_dir = made;
        setenv("LOCALAPPDATA", m_dir.c_str(), 1);
        setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
    }
    ~SaveArea() {
        std::error_code ec;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
    }
    bool Ok() const { return !m_dir.empty(); }
    const std::string& Path() const { return m_dir; }

private:
    std::string m_dir;
};

// The entry point's set-up for one pass, as WinMain does it; false when the
// game did not start.
inline bool StartRunner(const std::string& commandLine) {
    // What the command line switches starts as in a new process: a pass
    // before may have been headless or played a recording.
    g_RunnerHeadless = false;
    g_GCAutomatic = true;
    g_GCHeadless = false;
    VN_FREE(g_InputPlaybackFile);
    g_InputPlaybackFile = nullptr;
    Runner_SetCompiledGame(QXC_GetDescriptor);
    g_ExitCode = 0;
    CommandLine_Set(commandLine.c_str());
    if (!Runner_ParseCommandLine(g_CommandLine)) return false;
    Runner_Init();
    Runner_StartUp();
    return g_Running;
}

// The entry point's tear-down, leaving the process as a restart would.
inline void StopRunner() {
    if (!g_Running) Run_EndGame();
    g_Running = false;
    Runner_EndRun();
    if (g_AudioInterfaceState == 1) Audio_Quit();
    Runner_Shutdown();
    Runner_ResetGlobals();
    ProcessMessages();
}

inline std::string GameArguments() {
    return std::string("vantorine -headless -noaudio -fixedstep -game \"") + VN_GAME_DATA_FILE + "\"";
}

}  // namespace bench_runner
