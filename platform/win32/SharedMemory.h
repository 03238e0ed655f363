// Shared memory mappings standing in for Win32 page-file-backed file mappings
// with inheritable handles: an anonymous memory file (memfd) mapped shared.
// The handle is the file descriptor number, which a child process started with
// exec inherits while the handle is marked inheritable.
#pragma once

#include <cstddef>
#include <cstdint>

namespace win32 {

constexpr int64_t INVALID_MAPPING_HANDLE = -1;

// Creates a mapping of size bytes, filled with zeros. It starts not
// inheritable (closed on exec) whatever is asked, so that no unrelated child
// gets it; SetMappingInheritable opens it to children when it is handed over.
// INVALID_MAPPING_HANDLE on failure, with the reason in GetLastError.
int64_t CreateFileMapping(size_t size, const char* name);
// Marks the handle as inherited by processes started from now on, or not.
bool SetMappingInheritable(int64_t handle, bool inheritable);
// Maps size bytes of the mapping for reading and writing, shared with every
// other view. Fails (null, reason in GetLastError) for a handle that is not
// an open mapping of at least size bytes.
void* MapViewOfFile(int64_t handle, size_t size);
bool UnmapViewOfFile(void* view, size_t size);
bool CloseMapping(int64_t handle);

}  // namespace win32
