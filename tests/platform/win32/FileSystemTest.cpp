// The file layer's path texts: full paths with "." and ".." resolved by text,
// and prefixes that hold only at a separator; the clean-up of the temporary
// files that killed writes leave.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/FileSystem.h"

namespace {

TEST(FileSystemPaths, FullPathsResolveDotsByText) {
    struct Case {
        const char* base;
        const char* path;
        const char* full;
    } cases[] = {
        {"/g", "a.txt", "/g/a.txt"},
        {"/g/", "sub\\a.txt", "/g/sub/a.txt"},
        {"/g", "/abs//x/./y", "/abs/x/y"},
        {"/g/h", "../a", "/g/a"},
        {"/g", "../../../../a", "/a"},
        {"/g", "sub/", "/g/sub/"},
        {"/g", "sub/..", "/g/"},
        {"/g", ".", "/g/"},
        {"/", "", "/"},
        {"/g", "C:\\x", "/g/C:/x"},
    };
    for (const Case& c : cases) EXPECT_EQ(win32::FullPath(c.base, c.path), c.full) << c.base << " + " << c.path;
}

TEST(FileSystemPaths, PrefixesHoldAtASeparatorOnly) {
    struct Case {
        const char* path;
        const char* prefix;
        bool holds;
    } cases[] = {
        {"/g/foo/x", "/g/foo", true},   {"/g/foobar", "/g/foo", false}, {"/g/foo", "/g/foo", true},
        {"/g/foo", "/g/foo/", true},    {"/g/foobar", "/g/foo/", false}, {"/g/foo/x", "/g/foo/", true},
        {"/anything", "/", true},       {"/g", "", false},               {"/G/foo", "/g/foo", false},
    };
    for (const Case& c : cases) EXPECT_EQ(win32::PathHasPrefix(c.path, c.prefix), c.holds) << c.path << " ? " << c.prefix;
}

TEST(FileSystemPaths, PlacesLieBelowTheirRoot) {
    win32::Place place;
    ASSERT_TRUE(win32::MakePlace("/s/", "/s/a/b.txt", &place));
    EXPECT_EQ(place.rel, "a/b.txt");
    EXPECT_FALSE(win32::MakePlace("/s/", "/sx/a", &place));
    ASSERT_TRUE(win32::MakePlace("", "/any/where", &place));
    EXPECT_EQ(place.rel, "/any/where");
    EXPECT_FALSE(win32::MakePlace("", "relative", &place));
}

}  // namespace

namespace stale_temporaries {

// Temporary files left by killed writes go; a write of a process that still
// runs, names of any other form and anything that is not a file stay.
TEST(FileSystemTemporaries, OnlyThoseOfProcessesThatEndedAreRemoved) {
    char pattern[] = "/tmp/vn_stale_tmp_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = std::string(pattern) + "/";
    // A pid above any the kernel hands out names a process that has ended.
    const std::string dead = ".2147483600.", alive = "." + std::to_string(getpid()) + ".";
    const std::vector<std::string> gone = {dead + "1.tmp", dead + "17.tmp"};
    const std::vector<std::string> kept = {alive + "3.tmp", "save_1.json.tmp", ".1.tmp", dead + "x.tmp",
                                           dead + "2.tmpx", "save_1.json"};
    for (const std::string& n : gone) std::ofstream(dir + n) << "x";
    for (const std::string& n : kept) std::ofstream(dir + n) << "x";
    ASSERT_EQ(::mkdir((dir + dead + "9.tmp").c_str(), 0700), 0);
    EXPECT_EQ(win32::RemoveStaleTemporaries(dir), 2);
    for (const std::string& n : gone) EXPECT_FALSE(std::filesystem::exists(dir + n)) << n;
    for (const std::string& n : kept) EXPECT_TRUE(std::filesystem::exists(dir + n)) << n;
    EXPECT_TRUE(std::filesystem::is_directory(dir + dead + "9.tmp"));
    EXPECT_EQ(win32::RemoveStaleTemporaries(dir + "no_such_folder/"), 0);
    std::filesystem::remove_all(pattern);
}

}  // namespace stale_temporaries
