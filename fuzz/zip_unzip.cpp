// Coverage-guided fuzz target of zip_unzip: the bytes are written as an
// archive beside the game and extracted into a folder of the save area.
// Entries, their names (the folder check) and their sizes come from the
// bytes. Whatever they say, every file written must lie inside the target
// folder; the folder is emptied after each input.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzInit.h"
#include "runner/Function/Zip.h"
#include "runner/IO/LoadSave.h"
#include "runner/Win32/Win32_Main.h"
#include "runner/Win32/Win32_Support.h"

namespace {

std::string g_root, g_archive, g_folder;
bool g_escaped = false;

int RemoveOne(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// Any file outside the target folder but the archive itself is an escape.
int CheckOne(const char* path, const struct stat*, int type, struct FTW*) {
    if (type != FTW_F && type != FTW_SL) return 0;
    const std::string p = path;
    if (p != g_archive && p.compare(0, g_folder.size() + 1, g_folder + "/") != 0) g_escaped = true;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    char pattern[] = "/tmp/vn-fuzz-zip-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    g_root = pattern;
    const std::string bundle = g_root + "/bundle", xdg = g_root + "/xdg";
    mkdir(bundle.c_str(), 0777);
    mkdir(xdg.c_str(), 0777);
    mkdir((xdg + "/Fuzz").c_str(), 0777);
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    Win32_FreeCachedTexts();
    Win32_SetSaveArea("Fuzz", false);
    Win32_SetGameFilePath((bundle + "/data.win").c_str());
    Win32_GetSavePrePend();
    File_ResetFolders();
    g_archive = bundle + "/archive.zip";
    g_folder = xdg + "/Fuzz/out";
    std::atexit([] { nftw(g_root.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    FILE* f = std::fopen(g_archive.c_str(), "wb");
    if (f == nullptr) return 0;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    Zip_Unzip(g_archive.c_str(), g_folder.c_str());
    g_escaped = false;
    nftw(g_root.c_str(), CheckOne, 16, FTW_PHYS);
    if (g_escaped) __builtin_trap();
    nftw(g_folder.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
    return 0;
}
