// An Xvfb server of the test's own on a display number it chooses itself
// (-displayfd), with no window manager or with a desktop's one (openbox),
// ended with the object. The caller checks first that Xvfb (and openbox)
// exist: without them the start waits out its 30 s and Running() is false.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/ChildProcess.h"

class XServer {
public:
    XServer(int width, int height, bool managed = false) {
        static std::atomic<int> made{0};
        const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                           ("vn_xvfb_" + std::to_string(getpid()) + "_" + std::to_string(made++));
        const std::string quoted = "'" + file.string() + "'";
        const ChildProcessResult r = RunChildProcess(
            "rm -f " + quoted + "; (setsid Xvfb -displayfd 3 -screen 0 " + std::to_string(width) + "x" +
            std::to_string(height) + "x24 -nolisten tcp 3>" + quoted + " >/dev/null 2>&1 </dev/null & echo $!)");
        m_pid = std::atoi(r.output.c_str());
        WaitFor([&] {
            std::ifstream in(file);
            in >> m_display;
            return m_display >= 0;
        });
        std::filesystem::remove(file);
        if (!managed || !Running()) return;
        // The manager is ready once it announces itself on the root window.
        m_manager = std::atoi(
            RunChildProcess("(" + Env() + "setsid openbox >/dev/null 2>&1 </dev/null & echo $!)").output.c_str());
        m_managed = WaitFor([&] {
            return RunChildProcess(Env() + "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").output.find("window id") !=
                   std::string::npos;
        });
    }
    ~XServer() {
        if (m_manager > 0) kill(m_manager, SIGTERM);
        if (m_pid > 0) kill(m_pid, SIGTERM);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool Running() const { return m_pid > 0 && m_display >= 0; }
    bool Managed() const { return m_managed; }
    // The display's name (":N") and the same as a shell command's prefix.
    std::string Name() const { return ":" + std::to_string(m_display); }
    std::string Env() const { return "DISPLAY=" + Name() + " "; }

private:
    template <typename F>
    static bool WaitFor(F cond) {
        const auto start = std::chrono::steady_clock::now();
        while (!cond()) {
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(30)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    int m_pid = -1;
    int m_display = -1;
    int m_manager = -1;
    bool m_managed = false;
};
