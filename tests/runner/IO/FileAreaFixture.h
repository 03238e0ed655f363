// A private file-area layout for one test: a temporary root (unique per
// process and test) holding the bundle ("bundle/", with the game file
// "bundle/data.win"), the XDG data folder ("xdg/", so the save area is
// "xdg/Fungi/") and the temporary-files folder ("tmp/"). The environment,
// the game file path, the current folder, the sandbox switch, the
// whitelists and the cached folders are put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "platform/win32/FileSystem.h"
#include "runner/Code/Console.h"
#include "runner/IO/LoadSave.h"
#include "runner/Runner/General.h"
#include "runner/Win32/Win32_Main.h"
#include "runner/Win32/Win32_Support.h"

namespace file_area_test {

// Tests derive from this fixture and work on real files below root, naming them through bundle,
// save and tmp, each of which ends in '/'. SetUp makes the folders, points the environment and the
// runner's paths at them, and enters the bundle folder last. TearDown undoes this in an order that
// matters: runner state first, then the environment, and the tree last of all.
class FileAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the X's, so this must be a writable array and not a
        // literal.
        char pattern[] = "/tmp/vn-io-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = std::string(pattern) + "/";
        bundle = root + "bundle/";
        save = root + "xdg/Fungi/";
        tmp = root + "tmp/";
        ASSERT_EQ(mkdir(bundle.c_str(), 0777), 0);
        ASSERT_EQ(mkdir(tmp.c_str(), 0777), 0);
        ASSERT_EQ(mkdir((root + "xdg").c_str(), 0777), 0);
        // Read before Chdir, or TearDown would return to a folder it is about to delete.
        oldCwd = win32::GetCurrentDirectory();
        SetEnv("XDG_DATA_HOME", (root + "xdg").c_str());
        SetEnv("TMPDIR", tmp.c_str());
        SetEnv("localappdata", nullptr);
        SetEnv("appdata", nullptr);
        oldGameName = g_General.gameName;
        g_General.gameName = gameName;
        // Cached texts may still hold paths from the old environment, so they are dropped after
        // the variables change and before the save area is set.
        Win32_FreeCachedTexts();
        Win32_SetSaveArea("Fungi", false);
        Win32_SetGameFilePath((bundle + "data.win").c_str());
        Win32_GetSavePrePend();  // built (and logged) once, before any test captures output
        g_FileSandboxOff = 0;
        LoadSave_WhitelistClear();
        File_ResetFolders();
        Chdir(bundle);
    }

    void TearDown() override {
        // Comes first, so that an injected fault does not hit the file calls of the cleanup
        // itself.
        win32::SetFileFault(win32::FileFault::None);
        // Needs TMPDIR to point at this test's folder still, so it runs before the environment is
        // restored.
        File_DeleteTempDirectory();
        File_ResetFolders();
        LoadSave_WhitelistClear();
        g_FileSandboxOff = 0;
        if (!oldCwd.empty()) {
            EXPECT_EQ(chdir(oldCwd.c_str()), 0);
        }
        Win32_SetGameFilePath(nullptr);
        Win32_SetSaveArea("", false);
        Win32_FreeCachedTexts();
        // The global points into this fixture's gameName array until now, which goes away with the
        // object.
        g_General.gameName = oldGameName;
        g_DebugConsoleObject.enabled = false;
        for (auto& [name, value] : savedEnv) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        // An empty root means that mkdtemp failed and there is no tree to remove.
        if (!root.empty()) win32::DeleteDirectoryTree(root.c_str());
    }

    void SetEnv(const char* name, const char* value) {
        // Only the first call for a name saves its value. A test that sets the variable again
        // would otherwise save the fixture's own value as the original. A null value unsets the
        // variable.
        if (!savedEnv.count(name)) {
            const char* old = std::getenv(name);
            savedEnv[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }

    void Chdir(const std::string& folder) { ASSERT_EQ(chdir(folder.c_str()), 0) << folder; }

    // Makes each parent in turn: "/a/b/c" gives "/a/", "/a/b/" and then "/a/b/c". The results are
    // ignored because folders that already exist make mkdir fail, which is fine here.
    static void MakeFolder(const std::string& path) {
        std::string p;
        for (size_t i = 0; i < path.size(); ++i) {
            p += path[i];
            if (path[i] == '/' && i > 0) mkdir(p.c_str(), 0777);
        }
        mkdir(path.c_str(), 0777);
    }

    static void WriteFile(const std::string& path, const std::string& bytes) {
        const size_t cut = path.rfind('/');
        if (cut != std::string::npos) MakeFolder(path.substr(0, cut));
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }

    static std::optional<std::string> ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        // A file that cannot be opened gives nullopt, which keeps it apart from an empty file,
        // whose result is "".
        if (!in) return std::nullopt;
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    static bool Exists(const std::string& path) {
        struct stat st;
        // lstat looks at the link itself, so a symbolic link whose target is missing still counts
        // as existing.
        return lstat(path.c_str(), &st) == 0;
    }

    // The names in a folder, "." and ".." left out, sorted.
    static std::string Listing(const std::string& folder);

    // Captures what the debug console prints while f runs.
    template <typename F>
    std::string DebugOutput(F f) {
        g_DebugConsoleObject.enabled = true;
        testing::internal::CaptureStdout();
        f();
        std::string out = testing::internal::GetCapturedStdout();
        g_DebugConsoleObject.enabled = false;
        return out;
    }

    std::string root, bundle, save, tmp, oldCwd;
    // Five letters and the closing NUL; an array because g_General.gameName is a pointer to
    // writable characters.
    char gameName[6] = "Fungi";
    char* oldGameName = nullptr;
    std::map<std::string, std::optional<std::string>> savedEnv;
};

}  // namespace file_area_test

#include <dirent.h>

#include <algorithm>
#include <vector>

// Each name is followed by ';', as in "a;b;", and sorting is needed because readdir gives no fixed
// order. A folder that cannot be opened gives "", the same as an empty one.
inline std::string file_area_test::FileAreaTest::Listing(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& n : names) out += n + ";";
    return out;
}
