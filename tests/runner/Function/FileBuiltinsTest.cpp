// The file builtins over a private bundle and save area: slots and their
// ids, text reading by lines, writing, appending from the bundle, binary
// bytes, renames, wildcard searches and file-name parts, with hostile names
// kept inside the areas.
#include <cmath>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Function/Function_File.h"
#include "support/Values.h"
#include "tests/runner/IO/FileAreaFixture.h"

namespace file_builtins_test {

using Fn = void (*)(RValue&, CInstance*, CInstance*, int32_t, RValue*);

// Calls fn with the values (released afterwards) and keeps the result.
struct Call {
    // Undefined until the function stores something; the struct owns it and releases it at its
    // end.
    RValue v;
    // The arguments are released as soon as the function returns, so a result has to hold its own
    // reference to any text it shares with them.
    Call(Fn fn, std::vector<RValue> args) {
        RValue_InitUndefined(&v);
        fn(v, nullptr, nullptr, int32_t(args.size()), args.data());
        for (RValue& a : args) RValue_FreeIfCounted(&a);
    }
    ~Call() { RValue_FreeIfCounted(&v); }
    // A copy would release the same result a second time in its destructor.
    Call(const Call&) = delete;
    // Accepts a number or a bool, as the functions answer with either.
    double N() const {
        EXPECT_TRUE(RValue_Kind(&v) == VALUE_NUMBER || RValue_Kind(&v) == VALUE_BOOL) << RValue_Kind(&v);
        return v.val;
    }
    std::string S() const {
        EXPECT_EQ(RValue_Kind(&v), uint32_t(VALUE_STRING));
        // A failed EXPECT does not stop the function, so the kind is tested again before the text
        // pointer is used.
        return RValue_Kind(&v) == VALUE_STRING ? RefCountedString_Text(v.pRefString) : "<not a string>";
    }
};

// Calls the file functions directly, without a builtin table, over a private bundle folder and
// save folder. Call wraps one function call and owns its result, and most tests chain it with N or
// S to compare at once. Slots and their ids are global, so they are reset on both sides of each
// test. ReadLines and Find drive whole open, read and close sequences; the tests check the files
// on disk afterwards.
class FileBuiltins : public file_area_test::FileAreaTest {
protected:
    // The save folder is made here because tests put folders and a link straight into it. The
    // reset frees all slots, so ids start at 1 again.
    void SetUp() override {
        FileAreaTest::SetUp();
        MakeFolder(save);
        File_ResetAtGameEnd();
    }
    // The reset saves files still open for writing, so it must run while the folders exist.
    void TearDown() override {
        File_ResetAtGameEnd();
        FileAreaTest::TearDown();
    }

    // Every line of a text file read with read_string + readln until eof.
    std::vector<std::string> ReadLines(const char* name) {
        std::vector<std::string> lines;
        const double id = Call(F_FileTextOpenRead, {Str(name)}).N();
        EXPECT_GE(id, 1);
        // EXPECT above only records the failure, so a failed open must leave here before its id is
        // used.
        if (id < 1) return lines;
        // The limit of 100 ends the loop if the end of the file is never reported.
        for (int guard = 0; guard < 100 && Call(F_FileTextEof, {Num(id)}).N() == 0; ++guard) {
            lines.push_back(Call(F_FileTextReadString, {Num(id)}).S());
            // read_string stops before the line end, so without this step the loop would stay on
            // the same line.
            Call(F_FileTextReadln, {Num(id)});
        }
        // Reading past the end gives an empty text and leaves eof set. Closing a slot opened for
        // reading answers 0.
        EXPECT_EQ(Call(F_FileTextReadln, {Num(id)}).S(), "");
        EXPECT_EQ(Call(F_FileTextEof, {Num(id)}).N(), 1);
        EXPECT_EQ(Call(F_FileTextClose, {Num(id)}).N(), 0);
        return lines;
    }

    std::vector<std::string> Find(const char* mask, double attributes) {
        std::vector<std::string> names;
        // An empty name ends the search. The search state lives behind the functions, not in an
        // id, so only one search runs at a time here.
        for (std::string n = Call(F_FileFindFirst, {Str(mask), Num(attributes)}).S(); !n.empty();
             n = Call(F_FileFindNext, {}).S()) {
            names.push_back(n);
        }
        Call(F_FileFindClose, {});
        // The order of a folder listing is not fixed. Sorting by bytes puts capitals first, which
        // is why B.TXT comes before a.txt in the expected lists.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(FileBuiltins, ReadsLinesWhateverTheirEnds) {
    using Lines = std::vector<std::string>;
    // Both kinds of line end count, a leading UTF-8 byte order mark is dropped, and a blank line
    // is kept. A final line end adds no extra line, and an empty file has none.
    struct Row {
        const char* bytes;
        Lines lines;
    } rows[] = {
        {"one\r\ntwo\r\n", {"one", "two"}},
        {"one\ntwo", {"one", "two"}},
        {"\xEF\xBB\xBFone\ntwo\n", {"one", "two"}},
        {"a\n\nb", {"a", "", "b"}},
        {"", {}},
    };
    for (const Row& r : rows) {
        WriteFile(bundle + "lines.txt", r.bytes);
        EXPECT_EQ(ReadLines("lines.txt"), r.lines) << r.bytes;
    }
    // readln hands back the line end too.
    WriteFile(save + "ends.txt", "x\r\ny\n");
    const double id = Call(F_FileTextOpenRead, {Str("ends.txt")}).N();
    // There is still an x to read, so the position is not at a line end.
    EXPECT_EQ(Call(F_FileTextEoln, {Num(id)}).N(), 0);
    EXPECT_EQ(Call(F_FileTextReadln, {Num(id)}).S(), "x\r\n");
    EXPECT_EQ(Call(F_FileTextReadln, {Num(id)}).S(), "y\n");
    Call(F_FileTextClose, {Num(id)});
}

TEST_F(FileBuiltins, ReadsNumbersAndStrings) {
    // A text opened as a file uses the same kind of slot and id as a real file.
    const double id = Call(F_FileTextOpenFromString, {Str("  12.5\n-3 word")}).N();
    ASSERT_GE(id, 1);
    EXPECT_EQ(Call(F_FileTextReadReal, {Num(id)}).N(), 12.5);
    // The number is on the next line, so read_real skips the line end as well as blanks.
    EXPECT_EQ(Call(F_FileTextReadReal, {Num(id)}).N(), -3);
    // read_real stopped right after the 3, so the space belongs to the text that is left.
    EXPECT_EQ(Call(F_FileTextReadString, {Num(id)}).S(), " word");
    EXPECT_EQ(Call(F_FileTextClose, {Num(id)}).N(), 0);
    std::string out = DebugOutput([] { EXPECT_EQ(Call(F_FileTextOpenFromString, {Num(3)}).N(), -1); });
    EXPECT_NE(out.find("ERROR!!! :: wrong type for filename"), std::string::npos);
}

TEST_F(FileBuiltins, WritesTextWithCrLfAndShortReals) {
    // The folder sub does not exist yet; it is made when the file is saved.
    const double id = Call(F_FileTextOpenWrite, {Str("sub/out.txt")}).N();
    ASSERT_GE(id, 1);
    Call(F_FileTextWriteReal, {Num(id), Num(0.1)});
    // Reals are written with six significant digits and a space after them, so 1234567 becomes
    // "1.23457e+06 ".
    Call(F_FileTextWriteReal, {Num(id), Num(1234567)});
    Call(F_FileTextWriteln, {Num(id)});
    // A lone line feed inside a text is also written as a carriage return and line feed.
    Call(F_FileTextWriteString, {Num(id), Str("a\nb")});
    // Nothing reaches the disk before the close.
    EXPECT_FALSE(ReadFile(save + "sub/out.txt").has_value());
    // 1 means the written file was saved; a slot opened for reading answers 0.
    EXPECT_EQ(Call(F_FileTextClose, {Num(id)}).N(), 1);
    EXPECT_EQ(ReadFile(save + "sub/out.txt").value_or("<none>"), "0.1 1.23457e+06 \r\na\r\nb");
    // Reading builtins refuse a write slot and the other way round.
    Errors errors;
    // This slot and the next stay open; the reset in TearDown frees them.
    const double w = Call(F_FileTextOpenWrite, {Str("w.txt")}).N();
    Call(F_FileTextReadString, {Num(w)});
    EXPECT_EQ(errors.Last(), "File is not opened for reading.");
    const double r = Call(F_FileTextOpenFromString, {Str("x")}).N();
    Call(F_FileTextWriteString, {Num(r), Str("y")});
    EXPECT_EQ(errors.Last(), "File not opened for writing.");
}

TEST_F(FileBuiltins, AppendCopiesABundleFileIntoTheSaveArea) {
    WriteFile(bundle + "log.txt", "first\r\n");
    // The log is only in the bundle, so its content is taken over first and the new text follows
    // it.
    const double id = Call(F_FileTextOpenAppend, {Str("log.txt")}).N();
    ASSERT_GE(id, 1);
    Call(F_FileTextWriteString, {Num(id), Str("second")});
    EXPECT_EQ(Call(F_FileTextClose, {Num(id)}).N(), 1);
    EXPECT_EQ(ReadFile(save + "log.txt").value_or("<none>"), "first\r\nsecond");
    // The bundle keeps its own copy unchanged.
    EXPECT_EQ(ReadFile(bundle + "log.txt").value_or("<none>"), "first\r\n");
}

TEST_F(FileBuiltins, SlotsRunFromOneTo31) {
    Errors errors;
    std::vector<double> ids;
    // Fills the whole table: 31 opens give ids 1 to 31, and the next one is refused with -1.
    for (int k = 0; k < 31; ++k) ids.push_back(Call(F_FileTextOpenFromString, {Str("x")}).N());
    EXPECT_EQ(ids.front(), 1);
    EXPECT_EQ(ids.back(), 31);
    EXPECT_EQ(errors.Count(), 0);
    EXPECT_EQ(Call(F_FileTextOpenFromString, {Str("x")}).N(), -1);
    EXPECT_EQ(errors.Last(), "Cannot open another file (maximum exceeded).");
    // Binary slots are a table of their own.
    std::vector<double> bins;
    // Opened for writing under 31 different names. The full text table does not stop them.
    for (int k = 0; k < 31; ++k) bins.push_back(Call(F_FileBinOpen, {Str(("b" + std::to_string(k)).c_str()), Num(1)}).N());
    EXPECT_EQ(bins.back(), 31);
    EXPECT_EQ(Call(F_FileBinOpen, {Str("one-more"), Num(1)}).N(), -1);
    // One refusal from each table.
    EXPECT_EQ(errors.Count(), 2);
    // Ids 0 and 32 are never valid.
    for (double bad : {0.0, 32.0}) {
        Call(F_FileTextClose, {Num(bad)});
        EXPECT_EQ(errors.Last(), "Trying to close text file that has not been opened.");
        Call(F_FileBinClose, {Num(bad)});
        EXPECT_EQ(errors.Last(), "Trying to close unopened file.");
        Call(F_FileBinReadByte, {Num(bad)});
        EXPECT_EQ(errors.Last(), "File is not opened.");
    }
    // The game's end frees every slot of both tables, saving written files.
    File_ResetAtGameEnd();
    // Nothing was written to b0, yet the reset still saves it, as an empty file.
    EXPECT_TRUE(Exists(save + "b0"));
    EXPECT_EQ(Call(F_FileTextOpenFromString, {Str("x")}).N(), 1);
    EXPECT_EQ(Call(F_FileBinOpen, {Str("b0"), Num(0)}).N(), 1);
}

TEST_F(FileBuiltins, BinaryBytesIncludingFF) {
    const double id = Call(F_FileBinOpen, {Str("data.bin"), Num(1)}).N();
    ASSERT_GE(id, 1);
    // Only the low eight bits are stored, so 0x100 becomes 0. 0xFF is included because as a signed
    // char it is -1, the usual sign for the end of a file.
    for (int b : {0x41, 0xFF, 0x100, 0})
        Call(F_FileBinWriteByte, {Num(id), Num(b)});
    EXPECT_EQ(Call(F_FileBinSize, {Num(id)}).N(), 4);
    EXPECT_EQ(Call(F_FileBinPosition, {Num(id)}).N(), 4);
    Errors errors;
    Call(F_FileBinReadByte, {Num(id)});  // write-only
    EXPECT_EQ(errors.Last(), "Error reading byte.");
    EXPECT_EQ(Call(F_FileBinClose, {Num(id)}).N(), 1);
    // Built with an explicit length, since the zero bytes would otherwise end the text early.
    EXPECT_EQ(ReadFile(save + "data.bin").value_or(""), std::string("A\xFF\0\0", 4));

    const double r = Call(F_FileBinOpen, {Str("data.bin"), Num(0)}).N();
    std::vector<double> bytes;
    for (int k = 0; k < 4; ++k) bytes.push_back(Call(F_FileBinReadByte, {Num(r)}).N());
    EXPECT_EQ(bytes, (std::vector<double>{0x41, 0xFF, 0, 0}));
    const int before = errors.Count();
    // The 0 looks just like a stored zero byte, so only the extra error tells the end apart.
    EXPECT_EQ(Call(F_FileBinReadByte, {Num(r)}).N(), 0);  // past the end
    EXPECT_EQ(errors.Count(), before + 1);
    // Positions count from 0, so 1 is the second byte.
    Call(F_FileBinSeek, {Num(r), Num(1)});
    EXPECT_EQ(Call(F_FileBinReadByte, {Num(r)}).N(), 0xFF);
    Call(F_FileBinWriteByte, {Num(r), Num(7)});  // read-only: ignored
    // 0, since a slot opened for reading has nothing to save, even after the ignored write.
    EXPECT_EQ(Call(F_FileBinClose, {Num(r)}).N(), 0);

    // Read and write keeps the content; rewrite empties it.
    const double rw = Call(F_FileBinOpen, {Str("data.bin"), Num(2)}).N();
    // Position 3 is the last byte, so the write replaces it and the size stays 4.
    Call(F_FileBinSeek, {Num(rw), Num(3)});
    Call(F_FileBinWriteByte, {Num(rw), Num('Z')});
    EXPECT_EQ(Call(F_FileBinClose, {Num(rw)}).N(), 1);
    EXPECT_EQ(ReadFile(save + "data.bin").value_or(""), std::string("A\xFF\0Z", 4));
    const double again = Call(F_FileBinOpen, {Str("data.bin"), Num(2)}).N();
    // Drops all four old bytes, so the file ends up as the single q.
    Call(F_FileBinRewrite, {Num(again)});
    Call(F_FileBinWriteByte, {Num(again), Num('q')});
    EXPECT_EQ(Call(F_FileBinClose, {Num(again)}).N(), 1);
    EXPECT_EQ(ReadFile(save + "data.bin").value_or(""), "q");
}

TEST_F(FileBuiltins, ExistsDeleteRenameAndCopy) {
    WriteFile(bundle + "packed.txt", "bundle");
    WriteFile(save + "saved.txt", "save");
    WriteFile(save + "taken.txt", "taken");
    EXPECT_EQ(Call(F_FileExists, {Str("packed.txt")}).N(), 1);
    EXPECT_EQ(Call(F_FileExists, {Str("saved.txt")}).N(), 1);
    EXPECT_EQ(Call(F_FileExists, {Str("missing.txt")}).N(), 0);
    MakeFolder(save + "folder");
    // A folder is not a file, even though the name exists.
    EXPECT_EQ(Call(F_FileExists, {Str("folder")}).N(), 0);
    // Only save-area files are deleted or renamed.
    EXPECT_EQ(Call(F_FileDelete, {Str("packed.txt")}).N(), 0);
    EXPECT_TRUE(Exists(bundle + "packed.txt"));
    EXPECT_EQ(Call(F_FileRename, {Str("saved.txt"), Str("taken.txt")}).N(), 0);  // onto a file: fails
    EXPECT_EQ(ReadFile(save + "taken.txt").value_or(""), "taken");
    // A rename does not make the target's folder, while the copy below does make copies.
    EXPECT_EQ(Call(F_FileRename, {Str("saved.txt"), Str("nofolder/x.txt")}).N(), 0);
    EXPECT_EQ(Call(F_FileRename, {Str("saved.txt"), Str("renamed.txt")}).N(), 1);
    EXPECT_EQ(ReadFile(save + "renamed.txt").value_or(""), "save");
    EXPECT_EQ(Call(F_FileDelete, {Str("renamed.txt")}).N(), 1);
    EXPECT_FALSE(Exists(save + "renamed.txt"));
    // 0 is success and -1 failure here, unlike delete and rename, where 1 is success and 0
    // failure.
    EXPECT_EQ(Call(F_FileCopy, {Str("packed.txt"), Str("copies/packed.txt")}).N(), 0);
    EXPECT_EQ(ReadFile(save + "copies/packed.txt").value_or(""), "bundle");
    std::string out = DebugOutput([] { EXPECT_EQ(Call(F_FileCopy, {Str("missing"), Str("x")}).N(), -1); });
    EXPECT_NE(out.find("Unable to open source file missing"), std::string::npos);
    // The second argument is a mask over the attributes: a file has 32 and a folder 16. With the
    // mask 16 the file gives 32 & 16 = 0.
    EXPECT_EQ(Call(F_FileAttributes, {Str("taken.txt"), Num(0xFF)}).N(), 32);
    EXPECT_EQ(Call(F_FileAttributes, {Str("taken.txt"), Num(16)}).N(), 0);
    EXPECT_EQ(Call(F_FileAttributes, {Str("folder"), Num(0xFF)}).N(), 16);
}

TEST_F(FileBuiltins, Folders) {
    EXPECT_EQ(Call(F_DirectoryExists, {Str("made/deep")}).N(), 0);
    // Both levels are made by one call.
    EXPECT_EQ(Call(F_DirectoryCreate, {Str("made/deep")}).N(), 1);
    EXPECT_EQ(Call(F_DirectoryExists, {Str("made/deep")}).N(), 1);
    WriteFile(save + "made/deep/f.txt", "x");
    MakeFolder(bundle + "packed");
    EXPECT_EQ(Call(F_DirectoryExists, {Str("packed")}).N(), 1);
    // Removes the folder with all its content, here a subfolder and a file.
    Call(F_DirectoryDestroy, {Str("made")});
    EXPECT_FALSE(Exists(save + "made"));
}

TEST_F(FileBuiltins, FindMatchesPatternsAndAttributes) {
    WriteFile(save + "a.txt", "");
    WriteFile(save + "B.TXT", "");
    WriteFile(save + "c.dat", "");
    WriteFile(save + "noext", "");
    WriteFile(bundle + "a.txt", "");  // in both areas: listed once
    WriteFile(bundle + "d.txt", "");
    WriteFile(bundle + "data.win", "");
    // A folder whose name matches *.txt, so the attribute argument alone decides whether it is
    // listed.
    MakeFolder(save + "dir.txt");
    WriteFile(save + "sub/e.txt", "");
    using Names = std::vector<std::string>;
    // With 0 only files are listed, 16 adds folders, and 2 asks for hidden ones and finds none.
    // Letter case does not matter in masks, and *.* also matches names without a dot. The last row
    // adds 16 to 2 to the power of 32, which leaves 16 in the low 32 bits and so lists the folder.
    struct Row {
        const char* mask;
        double attributes;
        Names names;
    } rows[] = {
        {"*.txt", 0, {"B.TXT", "a.txt", "d.txt"}},
        {"*.txt", 16, {"B.TXT", "a.txt", "d.txt", "dir.txt"}},
        {"*.txt", 32, {"B.TXT", "a.txt", "d.txt"}},
        {"*.txt", 2, {}},  // none is hidden
        {"?.TXT", 0, {"B.TXT", "a.txt", "d.txt"}},
        {"*.*", 0, {"B.TXT", "a.txt", "c.dat", "d.txt", "data.win", "noext"}},
        {"*", 0, {"B.TXT", "a.txt", "c.dat", "d.txt", "data.win", "noext"}},
        {"c*", 0, {"c.dat"}},
        {"sub/*.txt", 0, {"e.txt"}},
        {"s*/*.txt", 0, {}},  // a wildcard in a folder part finds nothing
        {"sub/..", 16, {}},
        {"../*", 0, {}},
        {"zzz*", 0, {}},
        // A mask the 64-bit conversion cannot hold has no attribute bit.
        {"*.txt", std::nan(""), {"B.TXT", "a.txt", "d.txt"}},
        {"*.txt", HUGE_VAL, {"B.TXT", "a.txt", "d.txt"}},
        {"*.txt", 1e300, {"B.TXT", "a.txt", "d.txt"}},
        {"*.txt", 4294967296.0 + 16, {"B.TXT", "a.txt", "d.txt", "dir.txt"}},  // the low 32 bits count
    };
    for (const Row& r : rows) EXPECT_EQ(Find(r.mask, r.attributes), r.names) << r.mask << " " << r.attributes;
    // Without an open search the next name is empty.
    EXPECT_EQ(Call(F_FileFindNext, {}).S(), "");
}

TEST_F(FileBuiltins, SandboxKeepsHostileNamesInside) {
    // A folder outside both areas, reached by a link in the save area.
    const std::string outside = root + "outside/";
    WriteFile(outside + "secret.txt", "secret");
    // The link has an ordinary name inside the save area, so checking the name alone would not
    // stop it; its target has to be looked at.
    ASSERT_EQ(symlink(outside.c_str(), (save + "link").c_str()), 0);
    EXPECT_EQ(Find("link/*", 0), std::vector<std::string>{});
    EXPECT_EQ(Call(F_FileExists, {Str("link/secret.txt")}).N(), 0);
    EXPECT_EQ(Call(F_FileTextOpenRead, {Str("link/secret.txt")}).N(), -1);
    EXPECT_EQ(Call(F_FileDelete, {Str("link/secret.txt")}).N(), 0);
    EXPECT_EQ(Call(F_DirectoryExists, {Str("link")}).N(), 0);
    MakeFolder(outside + "inner");
    Call(F_DirectoryDestroy, {Str("link/inner")});
    // The destroy went through the link, so the folder behind it must still be there.
    EXPECT_TRUE(Exists(outside + "inner"));
    EXPECT_EQ(Call(F_DirectoryCreate, {Str("link/made")}).N(), 0);
    // A write stream opens (it is buffered), but its save at the close is
    // refused.
    const double through = Call(F_FileTextOpenWrite, {Str("link/deeper/new.txt")}).N();
    // An id alone does not mean the name was accepted; the refusal shows up as the 0 from the
    // close.
    ASSERT_GE(through, 1);
    Call(F_FileTextWriteString, {Num(through), Str("x")});
    EXPECT_EQ(Call(F_FileTextClose, {Num(through)}).N(), 0);
    // Neither the new file nor the folder deeper was made outside.
    EXPECT_EQ(Listing(outside), "inner;secret.txt;");
    // Removes the link itself and does not follow it: the file behind it survives, as the check
    // below shows.
    Call(F_DirectoryDestroy, {Str("link")});
    EXPECT_FALSE(Exists(save + "link"));
    EXPECT_EQ(ReadFile(outside + "secret.txt").value_or(""), "secret");
    // ".." and absolute names do not leave the areas.
    for (const std::string& name : {std::string("../../outside/secret.txt"), outside + "secret.txt"}) {
        EXPECT_EQ(Call(F_FileExists, {Str(name.c_str())}).N(), 0) << name;
        EXPECT_EQ(Call(F_FileDelete, {Str(name.c_str())}).N(), 0) << name;
        EXPECT_EQ(Call(F_FileBinOpen, {Str(name.c_str()), Num(0)}).N(), -1) << name;
    }
    EXPECT_EQ(Find((outside + "*").c_str(), 0), std::vector<std::string>{});
    const double id = Call(F_FileTextOpenWrite, {Str("../../outside/secret.txt")}).N();
    // Whether the open is refused or gives an id is left free. What counts is that the outside
    // file keeps its content.
    if (id >= 1) {
        Call(F_FileTextWriteString, {Num(id), Str("overwritten")});
        Call(F_FileTextClose, {Num(id)});
    }
    EXPECT_EQ(ReadFile(outside + "secret.txt").value_or(""), "secret");
}

TEST_F(FileBuiltins, FileNameParts) {
    // A bare name that exists gives the path of the save folder in the rows below; one that does
    // not exist gives an empty path.
    WriteFile(save + "here.txt", "");
    // Slashes and backslashes both separate parts. An extension starts at the last dot of the last
    // part, so b.tar.gz gives .gz and the dot in saves.old is ignored.
    struct Row {
        Fn fn;
        const char* path;
        std::string expected;
    } rows[] = {
        {F_FilenameName, "a/b\\c.txt", "c.txt"},
        {F_FilenameName, "plain", "plain"},
        {F_FilenamePath, "a/b/c.txt", "a/b/"},
        {F_FilenamePath, "a\\c.txt", "a\\"},
        {F_FilenamePath, "", ""},
        {F_FilenamePath, "missing.txt", ""},
        {F_FilenamePath, "here.txt", save},
        {F_FilenameDir, "a/b/c.txt", "a/b"},
        {F_FilenameDir, "/c.txt", "/"},
        {F_FilenameDir, "here.txt", save.substr(0, save.size() - 1)},
        {F_FilenameDrive, "C:\\x", "C:"},
        {F_FilenameDrive, "/x", ""},
        {F_FilenameExt, "a/b.tar.gz", ".gz"},
        {F_FilenameExt, "saves.old/slot", ""},
        {F_FilenameExt, "noext", ""},
    };
    for (const Row& r : rows) EXPECT_EQ(Call(r.fn, {Str(r.path)}).S(), r.expected) << r.path;
    // The new extension gets a dot if it has none. An empty one just removes the last extension,
    // so a.b.c becomes a.b.
    struct Change {
        const char* path;
        const char* ext;
        const char* expected;
    } changes[] = {
        {"a.txt", ".bak", "a.bak"},
        {"a", "txt", "a.txt"},
        {"a", ".txt", "a.txt"},
        {"a", "", "a"},
        {"saves.old/slot", ".bak", "saves.old/slot.bak"},
        {"a.b.c", "", "a.b"},
    };
    for (const Change& c : changes) {
        EXPECT_EQ(Call(F_FilenameChangeExt, {Str(c.path), Str(c.ext)}).S(), c.expected) << c.path;
    }
    Errors errors;
    // An undefined value is not treated as an empty path; it raises an error.
    Call(F_FilenamePath, {Undefined()});
    EXPECT_EQ(errors.Last(), "null string passed to filename_path");
}

TEST_F(FileBuiltins, Environment) {
    SetEnv("VN_FILE_TEST_VALUE", "v\xC3\xA9");
    EXPECT_EQ(Call(F_EnvironmentGetVariable, {Str("VN_FILE_TEST_VALUE")}).S(), "v\xC3\xA9");
    // A null value removes the variable, which then reads as an empty text.
    SetEnv("VN_FILE_TEST_VALUE", nullptr);
    EXPECT_EQ(Call(F_EnvironmentGetVariable, {Str("VN_FILE_TEST_VALUE")}).S(), "");
}

TEST(FileWildcard, Matches) {
    struct Row {
        const char* pattern;
        const char* name;
        bool match;
    } rows[] = {
        {"*", "", true},           {"*", "abc", true},       {"a*c", "abbbc", true},   {"a*c", "abcd", false},
        {"?", "\xC3\xA9", true},   {"??", "\xC3\xA9", false}, {"A?C", "abc", true},     {"*.*", "noext", true},
        {"*.txt", "a.TXT", true},  {"*.txt", "a.txt.bak", false}, {"\xC3\x89", "\xC3\xA9", false},
        {"*a*a*a", "aaaa", true},  {"*b", "aaaa", false},
    };
    for (const Row& r : rows) EXPECT_EQ(File_WildcardMatch(r.pattern, r.name), r.match) << r.pattern << " " << r.name;
}

}  // namespace file_builtins_test
