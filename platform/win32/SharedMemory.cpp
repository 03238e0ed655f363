#include "platform/win32/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/win32/Thread.h"

namespace win32 {

namespace {
bool ValidFd(int64_t handle) { return handle >= 0 && handle <= INT_MAX; }
}  // namespace

int64_t CreateFileMapping(size_t size, const char* name) {
    int fd = memfd_create(name && *name ? name : "mapping", MFD_CLOEXEC);
    if (fd < 0) {
        SetLastError(static_cast<uint32_t>(errno));
        return INVALID_MAPPING_HANDLE;
    }
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        SetLastError(static_cast<uint32_t>(errno));
        close(fd);
        return INVALID_MAPPING_HANDLE;
    }
    return fd;
}

bool SetMappingInheritable(int64_t handle, bool inheritable) {
    if (!ValidFd(handle)) {
        SetLastError(EBADF);
        return false;
    }
    const int fd = static_cast<int>(handle);
    int flags = fcntl(fd, F_GETFD);
    if (flags < 0) {
        SetLastError(static_cast<uint32_t>(errno));
        return false;
    }
    flags = inheritable ? (flags & ~FD_CLOEXEC) : (flags | FD_CLOEXEC);
    if (fcntl(fd, F_SETFD, flags) != 0) {
        SetLastError(static_cast<uint32_t>(errno));
        return false;
    }
    return true;
}

void* MapViewOfFile(int64_t handle, size_t size) {
    if (!ValidFd(handle)) {
        SetLastError(EBADF);
        return nullptr;
    }
    const int fd = static_cast<int>(handle);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        SetLastError(static_cast<uint32_t>(errno));
        return nullptr;
    }
    // Touching a page past the end of the file would raise SIGBUS: only a
    // regular (memory) file that holds the whole view may be mapped.
    if (!S_ISREG(st.st_mode) || st.st_size < 0 || static_cast<uint64_t>(st.st_size) < size) {
        SetLastError(EINVAL);
        return nullptr;
    }
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        SetLastError(static_cast<uint32_t>(errno));
        return nullptr;
    }
    return view;
}

bool UnmapViewOfFile(void* view, size_t size) { return view && munmap(view, size) == 0; }

bool CloseMapping(int64_t handle) { return ValidFd(handle) && close(static_cast<int>(handle)) == 0; }

}  // namespace win32
