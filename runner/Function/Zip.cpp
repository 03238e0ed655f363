#include "runner/Function/Zip.h"

#include <zip.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "runner/Code/Console.h"
#include "runner/IO/LoadSave.h"
#include "runner/Platform/MemoryManager.h"

namespace {

inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

// The bytes of one entry, read until its size is complete; null for an entry
// that cannot be opened, or whose data ends (or fails) before that size
// ("read underflow detected"): a damaged entry is not extracted, rather than
// padded with zeros to a size the archive only claims (a few hundred bytes
// could ask for 2 GiB of memory and of file). The block grows as data arrives.
uint8_t* Zip_ReadEntry(zip_t* archive, const char* name, zip_uint64_t size) {
    zip_file_t* file = zip_fopen(archive, name, ZIP_FL_NOCASE);
    if (file == nullptr) return nullptr;
    constexpr zip_uint64_t kFirstBlock = 1u << 20;
    zip_uint64_t capacity = size < kFirstBlock ? size : kFirstBlock;
    auto* bytes = static_cast<uint8_t*>(MemoryManager::Alloc(size_t(capacity), __FILE__, __LINE__, true));
    zip_uint64_t have = 0;
    while (bytes != nullptr && have < size) {
        if (have == capacity) {
            const zip_uint64_t grown = capacity * 2 < size ? capacity * 2 : size;
            auto* more = static_cast<uint8_t*>(MemoryManager::ReAlloc(bytes, size_t(grown), __FILE__, __LINE__, true));
            if (more == nullptr) {
                MemoryManager::Free(bytes);
                bytes = nullptr;
                break;
            }
            bytes = more;
            capacity = grown;
        }
        const zip_int64_t got = zip_fread(file, bytes + have, capacity - have);
        if (got <= 0) break;
        have += zip_uint64_t(got);
    }
    zip_fclose(file);
    if (bytes != nullptr && have < size) {
        std::printf("read underflow detected");
        MemoryManager::Free(bytes);
        bytes = nullptr;
    }
    return bytes;
}

bool Zip_IsSafeEntryPath(const char* folder, const char* path) {
    if (folder == nullptr || path == nullptr) return false;
    const size_t n = std::strlen(folder);
    if (std::strlen(path) <= n || !IsSeparator(path[n])) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(folder[i])) != std::tolower(static_cast<unsigned char>(path[i])))
            return false;
    }
    const char* c = path + n;
    while (*c != '\0') {
        while (IsSeparator(*c)) ++c;
        const char* end = c;
        while (*end != '\0' && !IsSeparator(*end)) ++end;
        if (end - c == 2 && c[0] == '.' && c[1] == '.') return false;
        c = end;
    }
    return true;
}

int32_t Zip_Unzip(const char* zipPath, const char* folder) {
    int error = 0;
    zip_t* archive = zipPath != nullptr ? zip_open(zipPath, ZIP_RDONLY, &error) : nullptr;
    if (archive == nullptr) {
        g_ErrorConsole->Output("Unable to open %s for decompression\n", zipPath != nullptr ? zipPath : "");
        return 0;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_UNCHANGED);
        if (name == nullptr) continue;
        char path[1023];
        std::snprintf(path, sizeof path, "%s/%s", folder, name);
        if (!Zip_IsSafeEntryPath(folder, path)) {
            g_ErrorConsole->Output("UNZIP: Suspicious zip entry file will be ignored: %s\n", path);
            continue;
        }
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat(archive, name, ZIP_FL_NOCASE, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0 ||
            stat.size == 0) {
            continue;
        }
        // An entry that does not fit a file write is not extracted.
        if (stat.size > 0x7FFFFFFF) continue;
        uint8_t* bytes = Zip_ReadEntry(archive, name, stat.size);
        if (bytes == nullptr) continue;
        if (!LoadSave_WriteSaveFile(path, bytes, int32_t(stat.size)))
            g_ErrorConsole->Output("UNZIP: Failed to write compressed file entry :o\n");
        MemoryManager::Free(bytes);
    }
    zip_close(archive);
    return int32_t(count);
}
