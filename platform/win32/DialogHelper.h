// Dialog helper programs (zenity, kdialog) standing in for the system's
// dialog templates: found on PATH, started with posix_spawn and an argument
// vector (never a shell), their standard output collected while they run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace win32 {

// The first of the names found as an executable file on PATH, or "".
std::string FindOnPath(const std::vector<std::string>& names);

struct HelperProcess {
    int64_t pid = -1;
    int fd = -1;  // read end of its standard output, -1 once closed
    std::string output;
    bool finished = false;
    int exitCode = -1;  // -1 when it ended by a signal
};

// Starts program with args (args[0] is the program's name); false when it
// cannot be started.
bool StartHelper(const std::string& program, const std::vector<std::string>& args, HelperProcess* p);
// Collects output without blocking; true once the process has ended and
// its output is complete (p->exitCode set).
bool PollHelper(HelperProcess* p);
// Ends a helper still running and reaps it.
void StopHelper(HelperProcess* p);

}  // namespace win32
