// File areas: where names resolve for reading and writing, confinement to
// the areas, whole-file reads and writes, folders and the temporary folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <future>

#include "runner/CommandLine.h"
#include "runner/Platform/JobManager.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Runner/GameFile.h"
#include "tests/runner/IO/FileAreaFixture.h"

namespace {

using file_area_test::FileAreaTest;

// These tests drive the name resolvers and the whole-file calls built on them through a temporary
// tree that holds a bundle, a save area and a temporary folder. Two small helpers turn a resolver
// call into a code and a path, so a table row or a single expectation can compare both. The later
// tests write, read, rename and delete real files, then look at the disk directly to see what was
// left behind. Whitelists, the sandbox switch, forced faults and the headless flag are
// process-wide state, so the order of calls within a test matters.
struct Resolution {
    int code;
    std::string path;
};

Resolution Read(const std::string& name) {
    char out[2048];
    // The buffer starts full of 'x' without a terminator, so an empty path in the result means the
    // resolver wrote it and did not merely leave the buffer alone.
    std::memset(out, 'x', sizeof out);
    const int code = LoadSave_ResolveReadPath(out, sizeof out, name.c_str());
    return {code, out};
}

Resolution Write(const std::string& name) {
    char out[2048];
    std::memset(out, 'x', sizeof out);
    const int code = LoadSave_ResolveWritePath(out, sizeof out, name.c_str());
    return {code, out};
}

class LoadSavePaths : public FileAreaTest {};

// A relative name is joined to the bundle for reading and to the save area for writing, and ".."
// is taken out after the join. For "sub/../../bundle/in.txt" reading gives root/bundle/in.txt,
// back inside the bundle, while writing gives xdg/bundle/in.txt, beside the save area, and is
// refused. An absolute path under the current folder loses that prefix and is then treated as
// relative, which is how "/etc/passwd" lands in the bundle when the current folder is "/".
TEST_F(LoadSavePaths, NamesResolveIntoTheAreasOrAreRefused) {
    // Each case: the current folder (relative to the root, "/" for the
    // system root), the sandbox, the name ("@" stands for the root), and the
    // read and write results ("" refused; write code -1 then).
    struct Case {
        const char* cwd;
        bool sandboxOff;
        const char* name;
        const char* read;
        const char* write;
    } cases[] = {
        {"bundle/", false, "saves/slot1.json", "@bundle/saves/slot1.json", "@xdg/Fungi/saves/slot1.json"},
        {"bundle/", false, "saves\\slot1.json", "@bundle/saves/slot1.json", "@xdg/Fungi/saves/slot1.json"},
        // Absolute paths into the bundle and the working folder.
        {"bundle/", false, "@bundle/a.txt", "@bundle/a.txt", "@xdg/Fungi/a.txt"},
        {"xdg/", false, "@bundle/sub/a.txt", "@bundle/sub/a.txt", "@xdg/Fungi/sub/a.txt"},
        {"xdg/", false, "rel.txt", "@bundle/rel.txt", "@xdg/Fungi/rel.txt"},
        // Absolute paths into the save area stay there.
        {"bundle/", false, "@xdg/Fungi/s.txt", "@xdg/Fungi/s.txt", "@xdg/Fungi/s.txt"},
        // Foreign paths: refused with the sandbox on, taken as they are off.
        {"bundle/", false, "/nowhere/else.txt", "", ""},
        {"bundle/", true, "/nowhere/else.txt", "/nowhere/else.txt", "/nowhere/else.txt"},
        // ".." resolved textually: out of the bundle and out of the save area.
        {"bundle/", false, "../outside.txt", "", ""},
        {"bundle/", false, "sub/../../bundle/in.txt", "@bundle/in.txt", ""},
        {"bundle/", false, "sub/../in.txt", "@bundle/in.txt", "@xdg/Fungi/in.txt"},
        {"bundle/", false, "../../../../../../../../x", "", ""},
        {"bundle/", true, "../outside.txt", "@outside.txt", "@xdg/outside.txt"},
        // A folder whose name only starts like the bundle's is not in it.
        {"bundle/", false, "@bundlefoo/a.txt", "", ""},
        // The current folder "/" holds everything: the area rules come first.
        {"/", false, "@xdg/Fungi/s.txt", "@xdg/Fungi/s.txt", "@xdg/Fungi/s.txt"},
        {"/", false, "/etc/passwd", "@bundle/etc/passwd", "@xdg/Fungi/etc/passwd"},
        // The current folder $HOME-like (the root holds xdg/ and tmp/).
        {"", false, "tmp/x", "@bundle/tmp/x", "@xdg/Fungi/tmp/x"},
        {"", false, "@tmp/x", "@bundle/tmp/x", "@xdg/Fungi/tmp/x"},
    };
    for (const Case& c : cases) {
        // An empty expectation stays empty here, so a refused row compares against "" and not
        // against the root.
        const auto expand = [&](const char* text) {
            std::string s = text;
            if (!s.empty() && s[0] == '@') s = root + s.substr(1);
            return s;
        };
        SCOPED_TRACE(std::string(c.cwd) + " | " + c.name + (c.sandboxOff ? " | sandbox off" : ""));
        // The system root needs its own branch because joining "/" to the root would name the
        // test's own folder again.
        Chdir(c.cwd[0] == '/' ? std::string("/") : root + c.cwd);
        // The switch is global and set for every row, so a row with the sandbox off does not
        // loosen the rows after it.
        g_FileSandboxOff = c.sandboxOff ? 1 : 0;
        const Resolution r = Read(expand(c.name));
        // A refused read still returns 0 and shows its refusal by the empty path alone. Callers
        // that test just the code would miss it; a refused write, checked below, returns -1 as
        // well.
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.path, expand(c.read));
        const Resolution w = Write(expand(c.name));
        EXPECT_EQ(w.path, expand(c.write));
        EXPECT_EQ(w.code, c.write[0] == 0 ? -1 : 0);
    }
}

TEST_F(LoadSavePaths, RefusalsAndRedirectionsAreReported) {
    // The refusal message quotes the name as the caller gave it. The refused read that follows is
    // silent, so a probe for a file does not fill the log.
    std::string out = DebugOutput([] { EXPECT_EQ(Write("/nowhere/else.txt").code, -1); });
    EXPECT_EQ(out, "Error! not allowing file operation with filename '/nowhere/else.txt'.\n");
    out = DebugOutput([] { EXPECT_EQ(Read("/nowhere/else.txt").path, ""); });
    EXPECT_EQ(out, "");
    // Redirected into the save area without a message, unless whitelisted.
    out = DebugOutput([&] { EXPECT_EQ(Write(bundle + "a.txt").path, save + "a.txt"); });
    EXPECT_EQ(out, "");
    // The entry is a folder without a trailing separator and still covers shared/x.txt below it.
    // It lies inside the save area, so the path comes out unchanged and the message is the visible
    // difference.
    LoadSave_WhitelistAdd(kWhitelistWrite, (save + "shared").c_str(), true);
    out = DebugOutput([&] { EXPECT_EQ(Write(save + "shared/x.txt").path, save + "shared/x.txt"); });
    EXPECT_EQ(out, "Warning! Save location - redirected to: '" + save + "shared/x.txt'\n");
    // Null and empty names.
    char buffer[8] = "junk";
    // Unlike a refused place, a null or empty name gives -1 for reading too, and the old text in
    // the buffer is cleared.
    EXPECT_EQ(LoadSave_ResolveReadPath(buffer, sizeof buffer, nullptr), -1);
    EXPECT_STREQ(buffer, "");
    // The buffer was emptied by the call above, so it is filled again; otherwise the next check
    // would pass on that earlier result.
    std::strcpy(buffer, "junk");
    EXPECT_EQ(LoadSave_ResolveWritePath(buffer, sizeof buffer, ""), -1);
    EXPECT_STREQ(buffer, "");
}

TEST_F(LoadSavePaths, WhitelistsOpenPlacesOutsideTheAreas) {
    const std::string other = root + "Other/";
    // Reading and writing have separate lists, so the same file is entered in both to be open both
    // ways.
    LoadSave_WhitelistAdd(kWhitelistRead, (other + "Config.TXT").c_str(), false);
    LoadSave_WhitelistAdd(kWhitelistWrite, (other + "Config.TXT").c_str(), false);
    LoadSave_WhitelistAdd(kWhitelistRead, (root + "g/foo").c_str(), true);
    LoadSave_WhitelistAdd(kWhitelistWrite, (root + "Shared/").c_str(), true);
    // File entries compare case-folded, folder entries case-significant and
    // only at a separator.
    EXPECT_EQ(Read(root + "other/config.txt").path, root + "other/config.txt");
    EXPECT_EQ(Write(root + "OTHER/CONFIG.txt").path, root + "OTHER/CONFIG.txt");
    // A file entry has to match the whole name, so a longer name that begins with it stays closed.
    EXPECT_EQ(Read(root + "Other/Config.TXT.bak").path, "");
    EXPECT_EQ(Read(root + "g/foo/x").path, root + "g/foo/x");
    // "g/foobar" begins with the text "g/foo", but the next character is 'b' and not a separator,
    // so the folder entry does not cover it.
    EXPECT_EQ(Read(root + "g/foobar/x").path, "");
    EXPECT_EQ(Write(root + "Shared/a/b.txt").path, root + "Shared/a/b.txt");
    EXPECT_EQ(Write(root + "shared/a/b.txt").code, -1);
    // Backslashes in the asked name count as separators, so this matches the entry made with
    // forward slashes.
    EXPECT_TRUE(LoadSave_IsWhitelisted(kWhitelistRead, (root + "g\\foo\\y").c_str()));
    EXPECT_TRUE(LoadSave_WhitelistHasDirectory(kWhitelistRead, (root + "g/foo/y").c_str()));
    // The file is whitelisted, but by a file entry, and this query answers for folder entries.
    EXPECT_FALSE(LoadSave_WhitelistHasDirectory(kWhitelistRead, (other + "config.txt").c_str()));
    // The extension interface's entries are added once.
    EXPECT_FALSE(LoadSave_WhitelistAddUnique(kWhitelistRead, (root + "g/foo").c_str(), true));
    // The same path with the other kind counts as a different entry, so it is added although the
    // folder entry exists.
    EXPECT_TRUE(LoadSave_WhitelistAddUnique(kWhitelistRead, (root + "g/foo").c_str(), false));

    // Written and read back through the whitelist, in place.
    ASSERT_TRUE(LoadSave_WriteSaveFile((root + "Shared/a/b.txt").c_str(), "abc", 3));
    EXPECT_EQ(ReadFile(root + "Shared/a/b.txt"), "abc");
}

TEST_F(LoadSavePaths, AResultThatDoesNotFitIsRefusedWhole) {
    char out[24];
    std::memset(out, 'x', sizeof out);
    // The last byte is a guard. The calls are told the buffer has 23 bytes, so byte 23 must still
    // hold this value afterwards.
    out[sizeof out - 1] = 0x5A;
    EXPECT_EQ(LoadSave_ResolveWritePath(out, sizeof out - 1, "a-name-long-enough-to-overflow.txt"), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(out[sizeof out - 1], 0x5A);
    // The name has just five characters, but the bundle's path goes in front of it and the sum no
    // longer fits in 23 bytes. The limit applies to the resolved path, not to the name.
    EXPECT_EQ(LoadSave_ResolveReadPath(out, sizeof out - 1, "a.txt"), -1);
    EXPECT_STREQ(out, "");
    // The whole-file operations use 2048 bytes: a longer name fails cleanly.
    const std::string longName(3000, 'n');
    EXPECT_FALSE(LoadSave_WriteSaveFile(longName.c_str(), "x", 1));
    EXPECT_EQ(LoadSave_ReadSaveFile(longName.c_str(), nullptr), nullptr);
}

class LoadSaveFiles : public FileAreaTest {};

TEST_F(LoadSaveFiles, WholeFilesAreReadWithATerminatorAndWrittenInOnePiece) {
    // The length is given explicitly because the text holds a zero byte; without it the string
    // would end after "a".
    WriteFile(bundle + "levels/one.bin", std::string("a\0b", 3));
    int32_t size = -1;
    uint8_t* data = LoadSave_ReadBundleFile("levels/one.bin", &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 3);
    // Four bytes are compared although the size is 3: the last one is the terminator placed after
    // the content and left out of the reported size. The block belongs to the caller, who releases
    // it with VN_FREE.
    EXPECT_EQ(std::memcmp(data, "a\0b\0", 4), 0);
    VN_FREE(data);
    EXPECT_TRUE(LoadSave_BundleFileExists("levels/one.bin"));
    EXPECT_FALSE(LoadSave_BundleFileExists("levels"));
    // The save-area calls do not fall back to the bundle, where this file does exist. The failed
    // read also sets the size to 0, replacing the 3 left from the read above.
    EXPECT_FALSE(LoadSave_SaveFileExists("levels/one.bin"));
    EXPECT_EQ(LoadSave_ReadSaveFile("levels/one.bin", &size), nullptr);
    EXPECT_EQ(size, 0);

    // Folders are made; an existing file is replaced whole.
    ASSERT_TRUE(LoadSave_WriteSaveFile("deep/er/save.json", "{}", 2));
    ASSERT_TRUE(LoadSave_WriteSaveFile("deep/er/save.json", "{\"a\":1}", 7));
    EXPECT_EQ(ReadFile(save + "deep/er/save.json"), "{\"a\":1}");
    // The listing joins names with ";", so a temporary file left by either write would show up
    // here.
    EXPECT_EQ(Listing(save + "deep/er"), "save.json;");
    EXPECT_TRUE(LoadSave_SaveFileExists("deep/er/save.json"));
    // Null data is accepted together with length 0 and makes an empty file.
    ASSERT_TRUE(LoadSave_WriteSaveFile("empty.txt", nullptr, 0));
    EXPECT_EQ(ReadFile(save + "empty.txt"), "");

    // Only regular files are read: a FIFO neither hangs nor reads.
    ASSERT_EQ(mkfifo((save + "pipe").c_str(), 0666), 0);
    // Opening a FIFO for reading normally blocks until a writer opens it, and there is none here,
    // so a plain open would stall the whole test run.
    EXPECT_EQ(LoadSave_ReadSaveFile("pipe", &size), nullptr);
    EXPECT_FALSE(LoadSave_SaveFileExists("pipe"));

    EXPECT_TRUE(LoadSave_DeleteFile("deep/er/save.json"));
    // Deleting a file that is already gone reports failure, and so does naming a folder, which
    // stays in place even though it is now empty.
    EXPECT_FALSE(LoadSave_DeleteFile("deep/er/save.json"));
    EXPECT_FALSE(LoadSave_DeleteFile("deep/er"));
    EXPECT_TRUE(Exists(save + "deep/er"));
}

TEST_F(LoadSaveFiles, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    ASSERT_TRUE(LoadSave_WriteSaveFile("settings.ini", "old", 3));
    // Each fault stops the save at a different stage: writing the temporary file, flushing it, or
    // renaming it over the target. Since the target is touched by the rename alone, the old
    // content must survive all three.
    for (const win32::FileFault fault : {win32::FileFault::Write, win32::FileFault::Sync, win32::FileFault::Rename}) {
        SCOPED_TRACE(int(fault));
        win32::SetFileFault(fault);
        EXPECT_FALSE(LoadSave_WriteSaveFile("settings.ini", "new content", 11));
        EXPECT_EQ(ReadFile(save + "settings.ini"), "old");
        EXPECT_EQ(Listing(save), "settings.ini;");
    }
    // A folder in the way of the file fails the same way.
    MakeFolder(save + "taken");
    EXPECT_FALSE(LoadSave_WriteSaveFile("taken", "x", 1));
    EXPECT_EQ(Listing(save), "settings.ini;taken;");
}

// The temporary file's name does not grow with the target's, names that
// end in a separator name folders and are refused, and a replaced file keeps
// its mode unless its owner may not write it.
TEST_F(LoadSaveFiles, AtomicSavesTakeLongNamesRefuseFoldersAndKeepModes) {
    // Common Linux file systems allow 255 bytes in one name. At 250, a temporary name made by
    // adding more than five characters to the target's would fail.
    const std::string longName(250, 'n');
    ASSERT_TRUE(LoadSave_WriteSaveFile(longName.c_str(), "long", 4));
    EXPECT_EQ(ReadFile(save + longName), "long");
    EXPECT_EQ(Listing(save), longName + ";");

    // The names cover both separators and a final "." component, which also stands for a folder.
    for (const char* folderName : {"sub/", "sub\\", "a/./", "a/b/."}) {
        SCOPED_TRACE(folderName);
        EXPECT_FALSE(LoadSave_WriteSaveFile(folderName, "x", 1));
    }
    EXPECT_EQ(Listing(save), longName + ";") << "no file named after a folder";
    // This write needs a folder called "sub", so it would fail if the refused "sub/" had left a
    // plain file of that name.
    ASSERT_TRUE(LoadSave_WriteSaveFile("sub/x", "x", 1));
    EXPECT_EQ(ReadFile(save + "sub/x"), "x");

    ASSERT_TRUE(LoadSave_WriteSaveFile("private.txt", "old", 3));
    // The replacement is a new file and would normally get the default mode, so 0640 has to be
    // carried over from the old one.
    ASSERT_EQ(chmod((save + "private.txt").c_str(), 0640), 0);
    ASSERT_TRUE(LoadSave_WriteSaveFile("private.txt", "new", 3));
    struct stat st;
    ASSERT_EQ(stat((save + "private.txt").c_str(), &st), 0);
    // The mask drops the file-type bits that st_mode also holds and keeps the permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadFile(save + "private.txt"), "new");

    // A rename needs write permission on the folder, not on the file it replaces. Refusing a
    // read-only target therefore takes a check of the file's own mode before the replacement.
    ASSERT_EQ(chmod((save + "private.txt").c_str(), 0444), 0);
    EXPECT_FALSE(LoadSave_WriteSaveFile("private.txt", "newer", 5));
    EXPECT_EQ(ReadFile(save + "private.txt"), "new");
    ASSERT_EQ(stat((save + "private.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(Listing(save), longName + ";private.txt;sub;") << "no temporary left";
    chmod((save + "private.txt").c_str(), 0644);
}

// Confinement holds both with openat2 and with the walk that stands in where
// the kernel refuses openat2.
class LoadSaveConfinement : public FileAreaTest, public testing::WithParamInterface<bool> {
protected:
    // Runs even when an assertion ends the test early, so a forced walk does not carry over into
    // later tests. The switch goes back first, before the shared cleanup works on the tree.
    void TearDown() override {
        win32::ForceBeneathWalk(false);
        FileAreaTest::TearDown();
    }
};

// With false the platform picks its normal way of opening; with true the walk is forced, so the
// fallback is tested even where the kernel has openat2.
INSTANTIATE_TEST_SUITE_P(OpenBeneath, LoadSaveConfinement, testing::Values(false, true));

TEST_P(LoadSaveConfinement, SymlinksDoNotLeadOutOfTheSaveArea) {
    win32::ForceBeneathWalk(GetParam());
    WriteFile(root + "outside/secret.txt", "secret");
    MakeFolder(save);
    // Two kinds of link are set up: here a folder in the middle of a path leads outside, and next
    // the final component itself does.
    ASSERT_EQ(symlink((root + "outside").c_str(), (save + "link").c_str()), 0);
    ASSERT_EQ(symlink((root + "outside/secret.txt").c_str(), (save + "evil.txt").c_str()), 0);

    EXPECT_EQ(LoadSave_ReadSaveFile("link/secret.txt", nullptr), nullptr);
    EXPECT_EQ(LoadSave_ReadSaveFile("evil.txt", nullptr), nullptr);
    EXPECT_FALSE(LoadSave_SaveFileExists("link/secret.txt"));
    // Zero is also the answer for a missing file, so the caller learns nothing about what lies
    // behind the link.
    EXPECT_EQ(LoadSave_GetAttributes("link/secret.txt"), 0u);
    EXPECT_FALSE(LoadSave_WriteSaveFile("link/new.txt", "x", 1));
    EXPECT_FALSE(LoadSave_DeleteFile("link/secret.txt"));
    // One listing checks two refusals: new.txt was not created outside, and secret.txt was not
    // deleted.
    EXPECT_EQ(Listing(root + "outside"), "secret.txt;");
    // Writing over the link replaces the link, not what it points at.
    EXPECT_TRUE(LoadSave_WriteSaveFile("evil.txt", "mine", 4));
    EXPECT_EQ(ReadFile(root + "outside/secret.txt"), "secret");
    EXPECT_EQ(ReadFile(save + "evil.txt"), "mine");
    // A link that stays inside the area is no way out.
    WriteFile(save + "real/in.txt", "in");
    ASSERT_EQ(symlink("real", (save + "alias").c_str()), 0);
    uint8_t* data = LoadSave_ReadSaveFile("real/in.txt", nullptr);
    ASSERT_NE(data, nullptr);
    VN_FREE(data);
}

TEST_F(LoadSaveFiles, AttributesComeFromTheSaveAreaElseTheBundle) {
    WriteFile(bundle + "only-in-bundle.txt", "b");
    WriteFile(bundle + "both.txt", "b");
    WriteFile(save + "both.txt", "s");
    WriteFile(save + ".hidden", "h");
    WriteFile(save + "locked.txt", "l");
    chmod((save + "locked.txt").c_str(), 0444);
    MakeFolder(save + "folder");
    // The bits add up per file: 1 read-only, 2 hidden by a leading dot, 16 folder, 32 ordinary
    // file. So ".hidden" gives 34 and "locked.txt" gives 33, while 0 means the name was found in
    // neither area.
    struct Case {
        const char* name;
        uint32_t bits;
    } cases[] = {
        {"only-in-bundle.txt", 32}, {"both.txt", 32}, {".hidden", 2 | 32}, {"locked.txt", 1 | 32},
        {"folder", 16},             {"missing", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(LoadSave_GetAttributes(c.name), c.bits) << c.name;
    chmod((save + "locked.txt").c_str(), 0644);
}

TEST_F(LoadSaveFiles, BundleFilesAreReadOnAWorker) {
    // The asynchronous reads run as jobs, so the job manager is started before the first request.
    JobManager_Init();
    WriteFile(bundle + "async.bin", "payload");
    struct Result {
        std::promise<std::string> done;
    } result;
    // The lambda captures nothing, so it can be passed as a plain function pointer; its state
    // comes in through the user pointer. The callback owns the data and frees it after copying it
    // into the promise.
    const auto callback = [](uint8_t* data, int32_t size, void* user) {
        auto* r = static_cast<Result*>(user);
        r->done.set_value(data != nullptr ? std::string(reinterpret_cast<char*>(data), size_t(size)) : "(null)");
        VN_FREE(data);
    };
    ASSERT_TRUE(LoadSave_ReadBundleFileAsync("async.bin", callback, &result));
    // Waiting on the future holds the test until the worker has delivered, so no sleep or polling
    // is needed.
    EXPECT_EQ(result.done.get_future().get(), "payload");
    Result missing;
    // A missing file is still accepted as a request. The failure arrives later, as null data in
    // the callback, and not in the return value.
    ASSERT_TRUE(LoadSave_ReadBundleFileAsync("nope.bin", callback, &missing));
    EXPECT_EQ(missing.done.get_future().get(), "(null)");
    // Null arguments are refused at once, without a callback. A callback here would also set the
    // promise in result a second time, which throws.
    EXPECT_FALSE(LoadSave_ReadBundleFileAsync(nullptr, callback, &result));
    EXPECT_FALSE(LoadSave_ReadBundleFileAsync("async.bin", nullptr, &result));
}

class LoadSaveFolders : public FileAreaTest {};

TEST_F(LoadSaveFolders, FoldersAreMadeRenamedAndDeletedWithoutFollowingLinks) {
    const std::string work = root + "work/";
    // Makes the folders above the last component and leaves that component alone, as the two
    // checks after it show.
    EXPECT_TRUE(File_CreateDirectoryFor((work + "a/b/file.txt").c_str()));
    EXPECT_TRUE(File_DirectoryExists((work + "a/b").c_str()));
    EXPECT_FALSE(File_DirectoryExists((work + "a/b/file.txt").c_str()));
    EXPECT_TRUE(File_CreateDirectory((work + "a\\c").c_str()));
    EXPECT_FALSE(File_CreateDirectory(""));

    WriteFile(work + "one.txt", "1");
    WriteFile(work + "two.txt", "2");
    // The rename gives 0 on success and refuses an existing target, whereas POSIX rename would
    // silently replace it.
    EXPECT_NE(File_Rename((work + "one.txt").c_str(), (work + "two.txt").c_str()), 0);
    EXPECT_EQ(ReadFile(work + "two.txt"), "2");
    EXPECT_EQ(File_Rename((work + "one.txt").c_str(), (work + "three.txt").c_str()), 0);
    EXPECT_EQ(ReadFile(work + "three.txt"), "1");

    WriteFile(root + "keep/precious.txt", "p");
    // The tree about to be deleted contains a link to a folder outside it. The deletion has to
    // remove the link itself; stepping through it would take precious.txt along.
    ASSERT_EQ(symlink((root + "keep").c_str(), (work + "a/b/link").c_str()), 0);
    WriteFile(work + "a/b/.dot", "d");
    EXPECT_TRUE(File_DeleteDirectory(work.c_str()));
    EXPECT_FALSE(Exists(work));
    EXPECT_EQ(ReadFile(root + "keep/precious.txt"), "p");
    EXPECT_FALSE(File_DeleteDirectory(work.c_str()));

    // The text comes without a closing separator and belongs to the caller, who frees it.
    char* current = File_GetCurrentDirectory();
    EXPECT_EQ(std::string(current) + "/", bundle);
    VN_FREE(current);
}

TEST_F(LoadSaveFolders, TheTemporaryFolderTakesTheNextFreeNumberAndIsWhitelisted) {
    const long long now = static_cast<long long>(std::time(nullptr));
    // The folder number is the time in seconds. Taking four numbers in a row keeps the first
    // choice occupied even if the clock moves on by a second or two before the folder is made.
    for (long long s = now; s < now + 4; ++s) MakeFolder(tmp + "Fungi." + std::to_string(s));
    EXPECT_EQ(File_TempDirectory(), nullptr);
    ASSERT_TRUE(File_CreateTempDirectory());
    // A copy is kept because the path is still needed after the folder has been deleted and
    // forgotten.
    const std::string folder = File_TempDirectory();
    ASSERT_EQ(folder.compare(0, tmp.size() + 6, tmp + "Fungi."), 0) << folder;
    // If now is 1000, folders 1000 to 1003 exist and the first free number is 1004. A later number
    // is accepted because the clock may have advanced. The 6 skips "Fungi.", and the conversion
    // stops at the closing separator.
    EXPECT_GE(std::stoll(folder.substr(tmp.size() + 6)), now + 4);
    EXPECT_EQ(folder.back(), '/');

    // Reachable by its absolute path with the sandbox on.
    EXPECT_TRUE(LoadSave_WriteSaveFile((folder + "scratch.txt").c_str(), "t", 1));
    int32_t size = 0;
    uint8_t* data = LoadSave_ReadBundleFile((folder + "scratch.txt").c_str(), &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 1);
    VN_FREE(data);

    File_DeleteTempDirectory();
    EXPECT_FALSE(Exists(folder));
    EXPECT_EQ(File_TempDirectory(), nullptr);
}

TEST_F(LoadSaveFolders, TheCacheFolderIsMadeOnceForAGameWithAName) {
    const char* cache = File_CacheDirectory();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(std::string(cache), tmp + "Fungi/");
    EXPECT_TRUE(File_DirectoryExists(cache));
    // This compares pointers, not text: the second call hands back the remembered string.
    EXPECT_EQ(File_CacheDirectory(), cache);
    EXPECT_TRUE(LoadSave_IsWhitelisted(kWhitelistWrite, (tmp + "Fungi/x").c_str()));
    // Forgets the remembered folder, so the next call has to look at the game's name again.
    File_ResetFolders();
    char empty[1] = "";
    g_General.gameName = empty;
    EXPECT_EQ(File_CacheDirectory(), nullptr);
}

TEST_F(LoadSaveFolders, MessagesAreLoggedWhenHeadless) {
    // The flag is global, so its value is kept and put back at the end. The checks between are
    // EXPECTs, which do not leave the test early and skip that.
    const bool wasHeadless = g_RunnerHeadless;
    g_RunnerHeadless = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Win32_ShowMessage("Unable to find game!!: x"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unable to find game!!: x\n");
    g_RunnerHeadless = wasHeadless;
}

}  // namespace
