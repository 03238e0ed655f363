// Process creation standing in for CreateProcess: posix_spawn with an
// argument vector (no shell) in a given working folder, the environment
// (and the inheritable handles) passed on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace win32 {

// Starts path with argv (null-terminated; argv[0] the program) in folder
// (null: the current one). True with the process id; false with the errno
// value in *error.
bool CreateProcess(const char* path, char* const* argv, const char* folder, int64_t* pid, uint32_t* error);
// True once the process has ended (it is reaped then); false while it runs.
bool HasProcessExited(int64_t pid);
// The running executable's own path into out (size bytes); false when it
// cannot be read or does not fit.
bool GetModuleFileName(char* out, size_t size);

}  // namespace win32
