/*
 * Finds a helper program, runs it with its standard output tied to a pipe, and gathers that output
 * through repeated non-blocking polls. StartHelper fills the HelperProcess record, which then owns
 * the pipe's read end and the child until PollHelper reports the end or StopHelper is called.
 * Completion takes two steps: the pipe reaches its end, then the child is reaped.
 */
#include "platform/win32/DialogHelper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace win32 {

std::string FindOnPath(const std::vector<std::string>& names) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::string();
    // Names form the outer loop, so an earlier name in a late folder wins over a later name in an
    // early one.
    for (const std::string& name : names) {
        const char* start = path;
        for (;;) {
            const char* end = start;
            while (*end != 0 && *end != ':') ++end;
            std::string folder(start, end);
            // An empty PATH entry means the current folder: "/usr/bin::/bin" is searched as
            // "/usr/bin", "." and "/bin".
            if (folder.empty()) folder = ".";
            const std::string full = folder + "/" + name;
            struct stat st;
            if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0) return full;
            if (*end == 0) break;
            start = end + 1;
        }
    }
    return std::string();
}

bool StartHelper(const std::string& program, const std::vector<std::string>& args, HelperProcess* p) {
    *p = HelperProcess{};
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copy, so the child keeps descriptor 1 while both original
    // pipe ends close at exec.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t child = -1;
    const int rc = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or the read end would never report the end of the
    // output.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    p->pid = child;
    p->fd = fds[0];
    return true;
}

namespace {
// Reads what the pipe holds; true at its end.
bool Drain(HelperProcess* p) {
    char buf[4096];
    for (;;) {
        const ssize_t n = read(p->fd, buf, sizeof buf);
        if (n > 0) {
            // A helper answers with a path or a text: far less than this.
            if (p->output.size() < (1u << 20)) p->output.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) return true;
        if (errno == EINTR) continue;
        return false;  // EAGAIN: nothing more for now
    }
}
}  // namespace

bool PollHelper(HelperProcess* p) {
    if (p->finished) return true;
    if (p->fd >= 0 && Drain(p)) {
        close(p->fd);
        p->fd = -1;
    }
    // While the pipe is open the child is not reaped. Once fd is -1, later polls go straight to
    // waitpid, which covers a helper that closes its output before it exits.
    if (p->fd >= 0) return false;
    int status = 0;
    const pid_t r = waitpid(static_cast<pid_t>(p->pid), &status, WNOHANG);
    if (r == 0) return false;
    p->finished = true;
    p->exitCode = (r > 0 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    return true;
}

void StopHelper(HelperProcess* p) {
    // The pid test matters because kill with -1, the default, would signal every process it may
    // reach; a finished child is already reaped and its pid may be reused.
    if (p->pid > 0 && !p->finished) {
        kill(static_cast<pid_t>(p->pid), SIGTERM);
        int status = 0;
        waitpid(static_cast<pid_t>(p->pid), &status, 0);
    }
    if (p->fd >= 0) close(p->fd);
    p->fd = -1;
    p->finished = true;
}

}  // namespace win32
