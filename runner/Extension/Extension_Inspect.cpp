// Why a library did not load, read from the file's own header: missing,
// not a file, too small, not an ELF object (with a hint for Windows and Mac
// binaries), or built for another machine than the runner's.
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "runner/Extension/Extension.h"

namespace extension_inspect {

#if defined(__x86_64__)
constexpr uint16_t kGameMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kGameMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr uint16_t kGameMachine = EM_386;
#else
constexpr uint16_t kGameMachine = EM_NONE;
#endif
constexpr uint8_t kGameClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

std::string g_lastPath;
std::string g_lastMessage;
bool g_cached = false;
int32_t g_reads = 0;

std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

// Reads count bytes at offset; false when the file has fewer.
bool ReadAt(int fd, off_t offset, void* out, size_t count) {
    return pread(fd, out, count, offset) == ssize_t(count);
}

uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace extension_inspect

const char* DLL_MachineName(int32_t machine) {
    switch (machine) {
        case EM_386: return "x86/I386";
        case EM_X86_64: return "x86-64";
        case EM_ARM: return "ARM";
        case EM_AARCH64: return "AArch64";
        case EM_MIPS: return "MIPS";
        case EM_PPC: return "PowerPC";
        case EM_PPC64: return "PowerPC64";
        case EM_RISCV: return "RISC-V";
        case EM_S390: return "S390";
        case EM_SPARCV9: return "SPARC V9";
        case EM_IA_64: return "IA64";
        default: return "Unknown";
    }
}

int32_t DLL_GameMachine() { return extension_inspect::kGameMachine; }

std::string DLL_Inspect(const char* path) {
    using namespace extension_inspect;
    ++g_reads;
    struct stat st {};
    if (path == nullptr || stat(path, &st) != 0) return "File doesn't exist.";
    if (S_ISDIR(st.st_mode)) return "Path points to a directory, not a file.";
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "Couldn't open the file for inspection.";
    std::string message;
    uint8_t head[64] = {};
    if (st.st_size == 0) {
        message = "The file is empty.";
    } else if (st.st_size <= 64) {
        message = "The file is too small to be a valid DLL.";
    } else if (!ReadAt(fd, 0, head, sizeof head)) {
        message = "Couldn't check the PE signature for the file.";
    } else if (Word(head) != 0x457F || Word(head + 2) != 0x464C) {
        const uint16_t w = Word(head), v = Word(head + 2);
        message = "The file is not a valid DLL (expected a 0x457f signature, got 0x" + Hex(w, 4) + ").";
        if (w == 0x5A4D) message += " Looks like a Windows binary (PE).";
        if (((w == 0xFACE || w == 0xFACF) && v == 0xFEED) || (w == 0xFECA && v == 0xBEBA) ||
            ((w == 0xEDFE) && (v == 0xCEFA || v == 0xCFFA))) {
            message += " Looks like a Mac binary (DyLib).";
        }
    } else {
        const uint8_t elfClass = head[EI_CLASS];
        const bool little = head[EI_DATA] == ELFDATA2LSB;
        const uint16_t machine = little ? Word(head + 18) : uint16_t(head[18] << 8 | head[19]);
        if (elfClass != kGameClass || machine != kGameMachine) {
            message = "Machine type mismatch - library is type " + std::to_string(machine) + " (" +
                      DLL_MachineName(machine) + "), game is type " + std::to_string(kGameMachine) + " (" + DLL_MachineName(kGameMachine) + ").";
        }
    }
    close(fd);
    return message;
}

const std::string& DLL_InspectCached(const char* path) {
    using namespace extension_inspect;
    const std::string p = path != nullptr ? path : "";
    if (!g_cached || p != g_lastPath) {
        g_lastMessage = DLL_Inspect(path);
        g_lastPath = p;
        g_cached = true;
    }
    return g_lastMessage;
}

int32_t DLL_InspectReads() { return extension_inspect::g_reads; }
