#include "platform/win32/MachineGuid.h"

#include <cstdio>

namespace win32 {

namespace {

// An id longer than this is not a machine id.
constexpr size_t kMaxGuidLength = 128;

bool ReadFirstLine(const char* path, std::string* out) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    char buffer[kMaxGuidLength + 2];
    const size_t n = std::fread(buffer, 1, sizeof buffer, f);
    std::fclose(f);
    size_t end = 0;
    while (end < n && buffer[end] != '\n' && buffer[end] != '\r' && buffer[end] != '\0') ++end;
    if (end == 0 || end > kMaxGuidLength) return false;
    for (size_t k = 0; k < end; ++k) {
        const unsigned char c = static_cast<unsigned char>(buffer[k]);
        if (c < 0x21 || c > 0x7E) return false;
    }
    out->assign(buffer, end);
    return true;
}

}  // namespace

bool ReadMachineGuid(std::string* guid) {
    guid->clear();
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        if (ReadFirstLine(path, guid)) return true;
    }
    guid->clear();
    return false;
}

}  // namespace win32
