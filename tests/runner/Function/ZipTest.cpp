// Extracting ZIP archives: the entry-path check and the synchronous unzip,
// on archives the tests build with libzip.
#include <gtest/gtest.h>

#include <zip.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Function/Zip.h"
#include "tests/runner/IO/FileAreaFixture.h"

namespace {

// Exercises the path check on literal paths, then the whole extraction on real archives. The
// fixture points g_ErrorConsole at a capturing console for the length of each test, so what the
// unzip reports can be compared as text. Most extraction tests build an archive under bundle,
// unzip it to "out" under save, and then compare the returned count with the files that did or did
// not appear.
TEST(ZipEntryPath, StaysInsideTheFolder) {
    struct Case {
        const char* path;
        bool safe;
    };
    // Dots matter only as a whole path component, so "a..b" and "..." pass. "/s/outer/x" begins
    // with the same characters as the folder but has no separator after them, and the folder
    // itself is not a valid entry path.
    const Case cases[] = {
        {"/s/out/a/b.txt", true},   {"/s/out/a..b", true},        {"/S/OUT/x", true},  // case-insensitive
        {"/s/out\\x", true},        {"/s/out/a/../../x", false},  {"/s/out/..\\x", false},
        {"/s/out/a\\..\\x", false}, {"/s/out/a/..", false},       {"/s/out/..", false},
        {"/s/out", false},          {"/s/outer/x", false},        {"/s/o/x", false},
        {"/s/out/...", true},       {"/s/out//x", true},
    };
    for (const Case& c : cases) EXPECT_EQ(Zip_IsSafeEntryPath("/s/out", c.path), c.safe) << c.path;
}

// Text accumulates over calls, so a test that compares it exactly has to clear it between runs.
struct ZipCaptureConsole : tagIConsole {
    std::string text;
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
        // vsnprintf cuts a longer message to 2047 characters plus the terminator.
        char buffer[2048];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        text += buffer;
    }
};

class ZipUnzip : public file_area_test::FileAreaTest {
protected:
    void SetUp() override {
        FileAreaTest::SetUp();
        saved = g_ErrorConsole;
        g_ErrorConsole = &errors;
    }
    void TearDown() override {
        // The capturing console is a member and dies with the fixture, so the global must stop
        // pointing at it here.
        g_ErrorConsole = saved;
        FileAreaTest::TearDown();
    }
    ZipCaptureConsole errors;
    tagIConsole* saved = nullptr;

    // Writes an archive of (name, bytes) entries; a name ending in '/' is a
    // folder entry.
    std::string Archive(const std::vector<std::pair<std::string, std::string>>& entries) {
        // The name is fixed and the archive is opened with ZIP_TRUNCATE, so a second call in one
        // test replaces the first archive.
        const std::string path = bundle + "archive.zip";
        int error = 0;
        zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        EXPECT_NE(z, nullptr);
        // EXPECT_NE does not stop the function, and ASSERT_NE cannot be used in one that returns a
        // value.
        if (z == nullptr) return path;
        for (const auto& [name, bytes] : entries) {
            if (!name.empty() && name.back() == '/') {
                EXPECT_GE(zip_dir_add(z, name.c_str(), ZIP_FL_ENC_RAW), 0) << name;
                continue;
            }
            // libzip does not take (or free) the block of an empty entry.
            void* copy = bytes.empty() ? nullptr : std::malloc(bytes.size());
            if (copy != nullptr) std::memcpy(copy, bytes.data(), bytes.size());
            // libzip reads the block only at zip_close and, with the last argument 1, releases it
            // with free, hence malloc.
            zip_source_t* s = zip_source_buffer(z, copy, bytes.size(), copy != nullptr ? 1 : 0);
            EXPECT_GE(zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_RAW), 0) << name;
        }
        EXPECT_EQ(zip_close(z), 0);
        return path;
    }
};

TEST_F(ZipUnzip, ExtractsSafeEntriesAndSkipsTheOthers) {
    const std::string zipPath = Archive({{"a/b.txt", "hello"},
                                         {"a..b", "dots"},
                                         {"empty.txt", ""},
                                         {"folder/", ""},
                                         {"a/../../escape.txt", "no"},
                                         {"..\\up.txt", "no"}});
    // Only the parent is made here; "out" and "out/a" must come from the extraction.
    ASSERT_EQ(mkdir(save.c_str(), 0777), 0);
    const std::string folder = save + "out";
    // Two entries with data, one empty, one folder and two rejected make 6.
    EXPECT_EQ(Zip_Unzip(zipPath.c_str(), folder.c_str()), 6) << "every entry counts";
    const std::string messages = errors.text;

    EXPECT_EQ(ReadFile(folder + "/a/b.txt"), "hello");
    EXPECT_EQ(ReadFile(folder + "/a..b"), "dots");
    EXPECT_FALSE(Exists(folder + "/empty.txt")) << "empty entries write nothing";
    EXPECT_FALSE(Exists(folder + "/folder"));
    // From out/a, two steps up lead to save, so that is where an escaped file would land.
    EXPECT_FALSE(Exists(save + "escape.txt"));
    EXPECT_FALSE(Exists(save + "up.txt"));
    EXPECT_NE(messages.find("UNZIP: Suspicious zip entry file will be ignored: " + folder + "/a/../../escape.txt\n"),
              std::string::npos)
        << messages;
    EXPECT_NE(messages.find("UNZIP: Suspicious zip entry file will be ignored: " + folder + "/..\\up.txt\n"),
              std::string::npos)
        << messages;
}

// An entry whose central record claims more bytes than its data holds is
// damaged: it is skipped, not padded with zeros to the claimed size (a few
// hundred bytes of archive could otherwise ask for gigabytes of memory and
// file), and the entries around it are still extracted.
TEST_F(ZipUnzip, AnEntryShorterThanItsClaimedSizeIsSkipped) {
    const std::string zipPath = Archive({{"first.txt", "one"}, {"lie.txt", "abcd"}, {"last.txt", "two"}});
    std::string bytes = ReadFile(zipPath).value_or("");
    // The uncompressed size of lie.txt's central record (24 bytes into it).
    const std::string name = "lie.txt";
    size_t at = std::string::npos;
    // The name starts 46 bytes into a central record. Local headers carry another signature, so
    // their copy of the name is not matched.
    for (size_t p = bytes.find("PK\x01\x02"); p != std::string::npos; p = bytes.find("PK\x01\x02", p + 4)) {
        if (bytes.compare(p + 46, name.size(), name) == 0) at = p;
    }
    ASSERT_NE(at, std::string::npos);
    // 50331648 bytes claimed against 4 stored. Overwriting the field in place keeps every offset
    // in the archive valid.
    const uint32_t claimed = 48u << 20;
    std::memcpy(&bytes[at + 24], &claimed, 4);
    WriteFile(zipPath, bytes);

    ASSERT_EQ(mkdir(save.c_str(), 0777), 0);
    const std::string folder = save + "out";
    // The skipped entry is counted too.
    EXPECT_EQ(Zip_Unzip(zipPath.c_str(), folder.c_str()), 3);
    EXPECT_EQ(ReadFile(folder + "/first.txt"), "one");
    EXPECT_EQ(ReadFile(folder + "/last.txt"), "two");
    EXPECT_FALSE(Exists(folder + "/lie.txt"));
}

TEST_F(ZipUnzip, AnArchiveThatCannotBeOpenedGivesZero) {
    // Begins with a local header signature but has no central directory, so opening it fails.
    WriteFile(bundle + "broken.zip", "PK\x03\x04 not really an archive");
    const std::string folder = save + "out";
    for (const std::string& path : {bundle + "missing.zip", bundle + "broken.zip"}) {
        errors.text.clear();
        EXPECT_EQ(Zip_Unzip(path.c_str(), folder.c_str()), 0);
        EXPECT_EQ(errors.text, "Unable to open " + path + " for decompression\n");
    }
    EXPECT_FALSE(Exists(folder));
}

}  // namespace
