// Loading native libraries: name variants, the failure line with the file
// inspection, the inspection of crafted files and its cache, and the
// live-wallpaper refusal.
#include <gtest/gtest.h>
#include <elf.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/Library.h"
#include "runner/CommandLine.h"
#include "runner/Code/Console.h"
#include "runner/Extension/Extension.h"
#include "tests/runner/IO/FileAreaFixture.h"

namespace {

// A console that gathers its output instead of showing it. The text grows with every call, so a
// test that checks a second message clears it first.
struct Capture : tagIConsole {
    std::string text;
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
        // vsnprintf cuts a longer message to fit, so a single output keeps at most 4095
        // characters.
        char buffer[4096];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        text += buffer;
    }
};

class LibraryLoading : public file_area_test::FileAreaTest {
protected:
    // The base class goes first and the console is swapped after it, so out holds only what is
    // logged from then on.
    void SetUp() override {
        FileAreaTest::SetUp();
        saved = g_ReleaseConsole;
        g_ReleaseConsole = &out;
    }
    // The global console must stop pointing at out before the fixture is destroyed. Libraries are
    // freed while out is still installed, and the wallpaper flag is reset because one test turns
    // it on.
    void TearDown() override {
        External_FreeAll();
        g_ReleaseConsole = saved;
        g_WallpaperMode = false;
        FileAreaTest::TearDown();
    }
    // The ASSERT leaves only this helper, not the calling test; a failed copy is reported, but the
    // test goes on.
    void Copy(const std::string& where) {
        std::ifstream in(VN_TEST_NATIVE_LIBRARY, std::ios::binary);
        std::ofstream file(where, std::ios::binary);
        file << in.rdbuf();
        ASSERT_TRUE(file.good()) << where;
    }
    static void Write(const std::string& where, const std::vector<uint8_t>& bytes) {
        std::ofstream file(where, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // 80 bytes starting with head, the rest zero.
    static std::vector<uint8_t> Header(std::vector<uint8_t> head) {
        // 80 bytes exceed the 64 of a 64-bit ELF header, so these files get past the size check
        // and are judged by their content.
        head.resize(80, 0);
        return head;
    }
    Capture out;
    tagIConsole* saved = nullptr;
};

TEST_F(LibraryLoading, AVariantBesideTheGameLoadsQuietly) {
    Copy(bundle + "libmoss_x64.so");
    char resolved[1024];
    // No file is called moss.dll. The load has to reach libmoss_x64.so by changing the prefix,
    // suffix and extension, and the failed attempts on the way must log nothing.
    void* module = DLL_Load("moss.dll", resolved, sizeof resolved);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(win32::GetProcAddress(module, "vn_add"), nullptr);
    EXPECT_EQ(out.text, "");
    win32::FreeLibrary(module);
}

TEST_F(LibraryLoading, AFailureLogsTheLoaderAndTheInspection) {
    // Read as a little-endian 16-bit number, 'M' (0x4D) and 'Z' (0x5A) give 0x5a4d. The expected
    // 0x457f comes from the ELF start 0x7F, 'E' (0x45) in the same way.
    std::vector<uint8_t> pe = Header({'M', 'Z'});
    Write(bundle + "win.dll", pe);
    char resolved[1024];
    EXPECT_EQ(DLL_Load("win.dll", resolved, sizeof resolved), nullptr);
    const std::string line = out.text;
    // rfind with position 0 can match only at the start of the line, which makes this a prefix
    // test. The error code after it is left out of the comparison.
    EXPECT_EQ(line.rfind("LoadLibraryW(\"" + std::string(resolved) + "\") failed with error code ", 0), 0u) << line;
    EXPECT_NE(line.find(". The file is not a valid DLL (expected a 0x457f signature, got 0x5a4d). Looks like a "
                        "Windows binary (PE).\n"),
              std::string::npos)
        << line;
    // The same path again: the message comes from the cache.
    const int32_t reads = DLL_InspectReads();
    out.text.clear();
    EXPECT_EQ(DLL_Load("win.dll", resolved, sizeof resolved), nullptr);
    // The counter of file reads stays the same on the second failure, while the message must still
    // appear in full.
    EXPECT_EQ(DLL_InspectReads(), reads);
    EXPECT_NE(out.text.find("Looks like a Windows binary (PE)."), std::string::npos);
    // A name without "." tries no variants.
    Copy(bundle + "libplain.so");
    out.text.clear();
    // libplain.so lies in the bundle and would match with a prefix and an extension added, so the
    // failure shows that no such name was tried.
    EXPECT_EQ(DLL_Load("plain", resolved, sizeof resolved), nullptr);
    EXPECT_NE(out.text.find("File doesn't exist."), std::string::npos) << out.text;
}

TEST_F(LibraryLoading, InspectionReadsTheHeader) {
    mkdir((bundle + "folder").c_str(), 0777);
    Write(bundle + "empty.so", {});
    // Ten bytes that match no signature: the size message is expected, so the length is judged
    // before the signature.
    Write(bundle + "ten.so", std::vector<uint8_t>(10, 7));
    Write(bundle + "pe.so", Header({'M', 'Z'}));
    Write(bundle + "macho.so", Header({0xCF, 0xFA, 0xED, 0xFE}));
    Write(bundle + "fat.so", Header({0xCA, 0xFE, 0xBA, 0xBE}));
    std::vector<uint8_t> elf32 = Header({0x7F, 'E', 'L', 'F', ELFCLASS32, ELFDATA2LSB, 1});
    // In an ELF header the machine type is the 16-bit field at offset 18. With little-endian data
    // the low byte comes first, so this one byte makes it 3, and 183 below also fits in a byte.
    elf32[18] = 3;
    Write(bundle + "elf32.so", elf32);
    std::vector<uint8_t> arm = Header({0x7F, 'E', 'L', 'F', ELFCLASS64, ELFDATA2LSB, 1});
    arm[18] = 183;
    Write(bundle + "arm.so", arm);
    // The game's own machine type depends on the build, so the expected text is put together at
    // run time.
    const std::string game = " game is type " + std::to_string(DLL_GameMachine()) + " (" +
                             DLL_MachineName(DLL_GameMachine()) + ").";
    struct Case {
        std::string file;
        std::string message;
    } cases[] = {
        {"missing.so", "File doesn't exist."},
        {"folder", "Path points to a directory, not a file."},
        {"empty.so", "The file is empty."},
        {"ten.so", "The file is too small to be a valid DLL."},
        {"pe.so", "The file is not a valid DLL (expected a 0x457f signature, got 0x5a4d). Looks like a Windows binary (PE)."},
        {"macho.so", "The file is not a valid DLL (expected a 0x457f signature, got 0xfacf). Looks like a Mac binary (DyLib)."},
        {"fat.so", "The file is not a valid DLL (expected a 0x457f signature, got 0xfeca). Looks like a Mac binary (DyLib)."},
        {"elf32.so", "Machine type mismatch - library is type 3 (x86/I386)," + game},
        {"arm.so", "Machine type mismatch - library is type 183 (AArch64)," + game},
    };
    for (const Case& c : cases) EXPECT_EQ(DLL_Inspect((bundle + c.file).c_str()), c.message) << c.file;
    // An empty message means the inspection found nothing to object to.
    EXPECT_EQ(DLL_Inspect(VN_TEST_NATIVE_LIBRARY), "") << "a library for this machine";
}

TEST_F(LibraryLoading, TheWallpaperModeLoadsNothing) {
    // A loadable library is present under exactly this name, so the null result comes from the
    // mode and not from a missing file.
    Copy(bundle + "libmoss.so");
    g_WallpaperMode = true;
    char resolved[1024];
    EXPECT_EQ(DLL_Load("libmoss.so", resolved, sizeof resolved), nullptr);
    EXPECT_EQ(out.text, "Unable to load DLL libmoss.so in Live Wallpaper\n");
}

TEST_F(LibraryLoading, TheBundleIsSearchedBeforeTheSaveArea) {
    mkdir(save.c_str(), 0777);
    Copy(bundle + "libshared.so");
    // The copy in the save area has only a Windows signature and can't load. Picking it by mistake
    // would fail the load below as well as the path check.
    Write(save + "libshared.so", Header({'M', 'Z'}));
    char resolved[1024];
    ASSERT_TRUE(DLL_ResolvePath("libshared.so", resolved, sizeof resolved));
    // "/bundle/libshared.so" is 20 characters long, so finding it at size - 20 means that the
    // resolved path ends with it.
    EXPECT_EQ(std::string(resolved).find("/bundle/libshared.so"), std::string(resolved).size() - 20) << resolved;
    void* module = DLL_Load("libshared.so", resolved, sizeof resolved);
    EXPECT_NE(module, nullptr) << out.text;
    if (module != nullptr) win32::FreeLibrary(module);
}

}  // namespace

namespace {

TEST_F(LibraryLoading, PreGraphicsInitialisationTakesTheFirstFileThatExists) {
    Copy(bundle + "libsecond.so");
    // The list is split at "|" and the missing first entry is passed over. The last argument is
    // the text handed to the exported function.
    DLL_PreGraphicsInit("missing.so|libsecond.so", "PreGraphicsInitialisation", "go");
    char path[1024];
    void* module = DLL_Load("libsecond.so", path, sizeof path);
    ASSERT_NE(module, nullptr);
    using TextFn = const char* (*)();
    auto read = reinterpret_cast<TextFn>(win32::GetProcAddress(module, "vn_pre_graphics"));
    ASSERT_NE(read, nullptr);
    // The text was stored by the earlier call. Reading it through a second load shows that the
    // library was kept loaded in between, as unloading would have lost its statics.
    EXPECT_STREQ(read(), "go");
    win32::FreeLibrary(module);
    Capture debug;
    tagIConsole* saved = g_DebugConsole;
    g_DebugConsole = &debug;
    // The empty entry between the two bars must do no harm, and the message repeats the list as it
    // was given. This failure goes to the debug console, the missing export below to the release
    // console.
    DLL_PreGraphicsInit("a.so||b.so", "PreGraphicsInitialisation", "");
    // Restored before the check, so the global never outlives the local capture it pointed to.
    g_DebugConsole = saved;
    EXPECT_EQ(debug.text, "Failed to initialized extension, tried files: a.so||b.so.\n");
    DLL_PreGraphicsInit("libsecond.so", "NoSuchExport", "");
    EXPECT_NE(out.text.find("Could not find function \"NoSuchExport\" in \""), std::string::npos) << out.text;
    // The library path stands between the two texts searched for, so they are checked separately.
    EXPECT_NE(out.text.find("\" with argument types [1].\n"), std::string::npos) << out.text;
}

}  // namespace
