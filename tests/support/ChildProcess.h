// Runs a shell command line as a child process and collects what it prints
// (standard output and, when the command says 2>&1, standard error) and its
// exit code (-1 when it did not exit normally or could not start).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct ChildProcessResult {
    std::string output;
    int exitCode = -1;
};

inline ChildProcessResult RunChildProcess(const std::string& command) {
    ChildProcessResult r;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    const int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}
