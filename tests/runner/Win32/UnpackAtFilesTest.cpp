// '@'-named files of the working folder moved into the folders they name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "runner/Win32/Win32_Main.h"

namespace {

// Runs Win32_UnpackAtFiles on a real folder tree and then looks at what is on disk. SetUp makes a
// fresh temporary folder with a work folder inside it, Make fills work with files, and the tests
// compare the returned count with the paths that exist afterwards. The count covers moved files,
// so one that stays where it was adds nothing.
class UnpackAtFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vn_unpack_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_EQ(mkdir((dir + "/work").c_str(), 0755), 0);
        work = dir + "/work";
    }
    void TearDown() override { std::system(("chmod -R u+w '" + dir + "'; rm -rf '" + dir + "'").c_str()); }
    // The mode is set after the text is written, and the text is the file's own name, so a moved
    // file can be told from one that was already there.
    void Make(const std::string& name, mode_t mode = 0644) {
        std::ofstream(work + "/" + name) << name;
        chmod((work + "/" + name).c_str(), mode);
    }
    bool Exists(const std::string& path) const {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }
    std::string dir, work;
};

TEST_F(UnpackAtFilesTest, EachAtIsOneFolderLevel) {
    Make("music@theme.ogg");
    Make("levels@world1@map.txt");
    Make("plain.txt");
    EXPECT_EQ(Win32_UnpackAtFiles(work.c_str()), 2);
    EXPECT_TRUE(Exists(work + "/music/theme.ogg"));
    EXPECT_TRUE(Exists(work + "/levels/world1/map.txt"));
    EXPECT_FALSE(Exists(work + "/music@theme.ogg"));
    EXPECT_TRUE(Exists(work + "/plain.txt"));
}

TEST_F(UnpackAtFilesTest, HiddenReadOnlyAndEscapingNamesStay) {
    Make(".hidden@a.txt");
    Make("locked@a.txt", 0444);
    for (const char* name : {"..@..@evil.txt", "@lead.txt", "a@@b.txt", "trail@"}) Make(name);
    EXPECT_EQ(Win32_UnpackAtFiles(work.c_str()), 0);
    for (const char* name : {".hidden@a.txt", "locked@a.txt", "..@..@evil.txt", "@lead.txt", "a@@b.txt", "trail@"})
        EXPECT_TRUE(Exists(work + "/" + name)) << name;
    EXPECT_FALSE(Exists(dir + "/evil.txt"));
    // A skipped file must not leave behind the empty folder its name would have asked for.
    EXPECT_FALSE(Exists(work + "/locked"));
}

TEST_F(UnpackAtFilesTest, AnExistingTargetIsNotReplaced) {
    ASSERT_EQ(mkdir((work + "/music").c_str(), 0755), 0);
    std::ofstream(work + "/music/theme.ogg") << "old";
    Make("music@theme.ogg");
    EXPECT_EQ(Win32_UnpackAtFiles(work.c_str()), 0);
    std::ifstream in(work + "/music/theme.ogg");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "old");
}

}  // namespace
