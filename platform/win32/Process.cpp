#include "platform/win32/Process.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace win32 {

bool CreateProcess(const char* path, char* const* argv, const char* folder, int64_t* pid, uint32_t* error) {
    posix_spawn_file_actions_t actions;
    int rc = posix_spawn_file_actions_init(&actions);
    if (rc == 0 && folder != nullptr && folder[0] != 0) rc = posix_spawn_file_actions_addchdir_np(&actions, folder);
    pid_t child = -1;
    if (rc == 0) rc = posix_spawn(&child, path, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        *error = static_cast<uint32_t>(rc);
        return false;
    }
    *pid = child;
    return true;
}

bool HasProcessExited(int64_t pid) {
    int status = 0;
    const pid_t r = waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
    return r == static_cast<pid_t>(pid) || (r < 0 && errno == ECHILD);
}

bool GetModuleFileName(char* out, size_t size) {
    if (size == 0) return false;
    const ssize_t n = readlink("/proc/self/exe", out, size);
    if (n <= 0 || static_cast<size_t>(n) >= size) return false;
    out[n] = 0;
    return true;
}

}  // namespace win32
