// The process entry and the restart loop.
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/FileSystem.h"
#include "platform/win32/Messages.h"
#include "platform/win32/Window.h"
#include "runner/CoreHooks.h"
#include "runner/Code/CallStack.h"
#include "runner/Code/Console.h"
#include "runner/CommandLine.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/IO/IO_Session.h"
#include "runner/IO/LoadSave.h"
#include "runner/Run/FrameTick.h"
#include "runner/Run/RoomTransitions.h"
#include "runner/Run/Run_Main.h"
#include "runner/Runner/GameFile.h"
#include "runner/Script/Code.h"
#include "runner/Sound/Audio_Interface.h"
#include "runner/StartUp.h"
#include "runner/Support/Timing.h"
#include "runner/Win32/Win32_Main.h"
#include "runner/Win32/Win32_Support.h"
#include "runner/Win32/Win32_Window.h"

namespace win_main {

// The timer device's range in milliseconds: sleeps here are not quantised,
// so every resolution from 1 ms to a second can be had.
constexpr uint32_t kTimerPeriodMin = 1;
constexpr uint32_t kTimerPeriodMax = 1000;
uint32_t g_timerResolution = 0;
bool g_timerResolutionSet = false;
int32_t g_savedSleepMargin = 10;

void UnsetTimerResolution() {
    if (!g_timerResolutionSet) return;
    g_timerResolutionSet = false;
    g_ErrorConsole->Output("Unsetting previous scheduler resolution of %d\n", static_cast<int>(g_timerResolution));
    g_SleepMargin = g_savedSleepMargin;
}

// The priority steps, each logging its outcome; a failure goes on to the
// next. Raising priorities needs privileges most users lack: then the
// failure lines say so.
void RaisePriorities() {
    g_ErrorConsole->Output("Attempting to use high process priority settings\n");
    if (setpriority(PRIO_PROCESS, 0, -10) == 0) {
        g_ErrorConsole->Output("Set process priority to HIGH_PRIORITY_CLASS\n");
    } else {
        g_ErrorConsole->Output(
            "!!! Couldn't set priority class of process to HIGH_PRIORITY_CLASS (error: 0x%08x), trying "
            "ABOVE_NORMAL_PRIORITY_CLASS\n",
            static_cast<unsigned>(errno));
        if (setpriority(PRIO_PROCESS, 0, -5) == 0) {
            g_ErrorConsole->Output("Set process priority to ABOVE_NORMAL_PRIORITY_CLASS\n");
        } else {
            g_ErrorConsole->Output(
                "!!! Couldn't set priority class of process to ABOVE_NORMAL_PRIORITY_CLASS (error: 0x%08x)\n",
                static_cast<unsigned>(errno));
        }
    }
    const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), -15) == 0) {
        g_ErrorConsole->Output("Set main thread priority to HIGHEST\n");
    } else {
        g_ErrorConsole->Output("!!! Couldn't set thread priority to HIGHEST (error: 0x%08x)\n",
                               static_cast<unsigned>(errno));
    }
    // Timer requests are never throttled here: the power step has nothing
    // to change. The multimedia scheduler has no counterpart.
    g_ErrorConsole->Output("Couldn't set main thread characteristics with AvSetMmThreadCharacteristicsA() - error: "
                           "0x%08x\n",
                           static_cast<unsigned>(ENOSYS));
}

void WriteText(int fd, const char* text) {
    size_t n = std::strlen(text);
    while (n > 0) {
        const ssize_t w = ::write(fd, text, n);
        if (w <= 0) return;
        text += w;
        n -= static_cast<size_t>(w);
    }
}

// Signals that asked the game to end; the handler only counts.
volatile sig_atomic_t g_endSignals = 0;
volatile sig_atomic_t g_endSignalsTaken = 0;

void EndSignalHandler(int sig) {
    if (g_endSignals > 0) {
        // The second one: the game did not end in time, or the user insists.
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    g_endSignals = g_endSignals + 1;
}

void CrashSignalHandler(int) {
    // Only prints and exits: nothing here may allocate, lock or raise a
    // script error.
    Win32_WriteCrashReport(1);
    ::_exit(1);
}

}  // namespace win_main

void Win32_SetTimerResolution(int32_t ms) {
    using namespace win_main;
    UnsetTimerResolution();
    if (ms <= 0) return;
    uint32_t r = static_cast<uint32_t>(ms);
    if (r > kTimerPeriodMax) r = kTimerPeriodMax;
    if (r < kTimerPeriodMin) r = kTimerPeriodMin;
    g_timerResolution = r;
    g_timerResolutionSet = true;
    g_ErrorConsole->Output("Setting scheduler resolution to %d\n", static_cast<int>(r));
    g_savedSleepMargin = g_SleepMargin;
    if (g_SleepMargin > static_cast<int32_t>(r)) g_SleepMargin = static_cast<int32_t>(r);
}

uint32_t Win32_GetTimerResolution() {
    return win_main::g_timerResolutionSet ? win_main::g_timerResolution : 0xFFFFFFFFu;
}

void Runner_QuitNow() {
    // A fatal error can come before audio started: no warning about that
    // on the way out.
    if (g_AudioInterfaceState == 1) Audio_Quit();
    win32::PostQuitMessage();
}

void Win32_WriteCrashReport(int fd) {
    using win_main::WriteText;
    WriteText(fd, "\n");
    WriteText(fd, "Exception detected during headless!\n");
    WriteText(fd, "VNL stack frame is!\n");
    int32_t depth = 0;
    for (const CallStackFrame* f = CallStack_Head(); f != nullptr && depth < 4096; f = f->next, ++depth) {
        WriteText(fd, f->name != nullptr ? f->name : "");
        WriteText(fd, "\n");
    }
    if (const char* running = Code_RunningName()) {
        WriteText(fd, "Failing function is\n");
        WriteText(fd, running);
        WriteText(fd, "\n");
    }
}

void Win32_InstallCrashHandler() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = win_main::CrashSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &action, nullptr);
}

void Win32_InstallEndSignals() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = win_main::EndSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
}

bool Win32_TakeEndSignal() {
    using namespace win_main;
    if (g_endSignalsTaken >= g_endSignals) return false;
    g_endSignalsTaken = g_endSignals;
    return true;
}

void Win32_JoinCommandLine(int argc, char** argv, char** out) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) line += ' ';
        const char* a = argv[i] != nullptr ? argv[i] : "";
        bool quote = a[0] == 0;
        for (const char* p = a; *p; ++p)
            if (static_cast<unsigned char>(*p) <= 32) quote = true;
        if (quote) line += '"';
        // A quote inside an argument cannot be written in this command line
        // (quotes only group): it is dropped.
        for (const char* p = a; *p; ++p)
            if (*p != '"') line += *p;
        if (quote) line += '"';
    }
    char* copy = static_cast<char*>(VN_ALLOC(line.size() + 1, false));
    if (copy) std::memcpy(copy, line.c_str(), line.size() + 1);
    *out = copy;
}

int32_t Win32_UnpackAtFiles(const char* folder) {
    // Only names with an '@' are unpacked: the start looks at no other file
    // of the folder it was started in.
    std::vector<win32::DirectoryEntry> entries;
    if (!win32::ListDirectory(folder, &entries, "@")) return 0;
    const std::string base = std::string(folder) + "/";
    int32_t moved = 0;
    for (const win32::DirectoryEntry& e : entries) {
        const uint32_t skip = win32::kAttrReadOnly | win32::kAttrHidden | win32::kAttrSystem | win32::kAttrDirectory;
        if ((e.attributes & skip) != 0 || e.name.empty()) continue;
        // Every part between '@'s names a folder level; an empty or ".."
        // part (or a '/' inside one) would leave the folder.
        std::vector<std::string> parts;
        size_t start = 0;
        for (;;) {
            const size_t at = e.name.find('@', start);
            parts.push_back(e.name.substr(start, at == std::string::npos ? std::string::npos : at - start));
            if (at == std::string::npos) break;
            start = at + 1;
        }
        bool safe = true;
        for (const std::string& p : parts)
            if (p.empty() || p == "." || p == ".." || p.find('/') != std::string::npos) safe = false;
        if (!safe) continue;
        std::string path = base;
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            path += parts[i];
            int error = 0;
            win32::CreateOneDirectory(path.c_str(), &error);
            path += '/';
        }
        path += parts.back();
        if (win32::RenameNoReplace((base + e.name).c_str(), path.c_str())) ++moved;
    }
    return moved;
}

int WinMain(int argc, char** argv) {
    g_ExitCode = 0;
    Runner_InstallCoreHooks();
    Win32_RecordMainThread();
    Win32_InstallEndSignals();
    {
        char* line = nullptr;
        Win32_JoinCommandLine(argc, argv, &line);
        CommandLine_Set(line);
        VN_FREE(line);
    }
    Win32_UnpackAtFiles(win32::GetCurrentDirectory().c_str());

    do {
        g_RestartRequested = false;
        // The default game file: "data.win" beside the executable.
        {
            std::string exe = Win32_GetExePath();
            const size_t cut = exe.find_last_of("/\\");
            const std::string path = (cut == std::string::npos ? std::string() : exe.substr(0, cut + 1)) + "data.win";
            if (FILE* f = std::fopen(path.c_str(), "rb")) {
                std::fclose(f);
                Win32_SetGameFilePath(path.c_str());
            }
        }
        if (!Runner_ParseCommandLine(g_CommandLine)) {
            // Never the default game in place of the one asked for.
            g_ExitCode = 1;
            break;
        }
        if (g_CrashHandlerOn) Win32_InstallCrashHandler();
        if (g_GameFilePath != nullptr) {
            const std::string full = win32::FullPath(win32::GetCurrentDirectory(), g_GameFilePath);
            Win32_SetGameFilePath(full.c_str());
        }
        Runner_Init();
        Win32_SetTimerResolution(static_cast<int32_t>(win_main::kTimerPeriodMin));
        if (g_HighPriority) win_main::RaisePriorities();
        Runner_StartUp();
        win32::BringToFront(Window_Handle());

        if (!g_RunnerHeadless) {
            while (!g_RunnerHeadless && g_Running) {
                Run_FrameTick();
                Runner_NoteFrameDone();
                ProcessMessages();
            }
        } else if (IO_Session_IsPlayback()) {
            // A headless replay runs until its end has been delivered, then
            // the game ends as it normally does.
            while (g_Running && !IO_Session_PlaybackDone()) {
                Run_FrameTick();
                Runner_NoteFrameDone();
                ProcessMessages();
            }
            g_Running = false;
        }
        if (!g_Running) Run_EndGame();
        Runner_EndRun();
        // A game that failed to load never started audio.
        if (g_AudioInterfaceState == 1) Audio_Quit();
        win32::PostQuitMessage();
        Runner_Shutdown();
        // The next game of an "-exit" chain makes temporary and cache
        // folders of its own.
        const bool nextGame = g_ExitGameFile != nullptr;
        Runner_BuildRestartCommandLine();
        if (nextGame) File_ResetFolders();
        Runner_ResetGlobals();
        // The quit message posted for this pass's window is not the next
        // pass's: drop what is left in the queue.
        if (g_RestartRequested) ProcessMessages();
    } while (g_RestartRequested);

    win_main::UnsetTimerResolution();
    return g_ExitCode;
}
