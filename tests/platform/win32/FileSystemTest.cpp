// The file layer's path texts: full paths with "." and ".." resolved by text,
// and prefixes that hold only at a separator.
#include <gtest/gtest.h>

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
