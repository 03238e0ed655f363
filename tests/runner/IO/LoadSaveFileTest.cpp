// Buffered whole-file streams: open modes, the byte-order mark, line ends,
// end-of-file reads, numbers, and saving in one piece at close.
#include <gtest/gtest.h>

#include <cstring>

#include "runner/Buffer/Buffer.h"
#include "runner/IO/LoadSaveFile.h"
#include "tests/runner/IO/FileAreaFixture.h"

namespace {

class LoadSaveStream : public file_area_test::FileAreaTest {};

TEST_F(LoadSaveStream, ModesDecideWhatTheStreamStartsWith) {
    WriteFile(save + "old.txt", "old");
    EXPECT_EQ(LoadSave_fopen("missing.txt", "r"), nullptr);
    EXPECT_EQ(LoadSave_fopen(nullptr, "r"), nullptr);

    // "w" starts empty, and nothing reaches the disk before the close.
    LoadSave_FILE* w = LoadSave_fopen("old.txt", "w");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->buffer->m_UsedSize, 0u);
    // The result is the number of bytes added to the buffer.
    EXPECT_EQ(LoadSave_fputs(w, "new"), 3);
    EXPECT_EQ(ReadFile(save + "old.txt"), "old");
    EXPECT_TRUE(LoadSave_fclose(w));
    EXPECT_EQ(ReadFile(save + "old.txt"), "new");
    // Opening with "w" and closing without a write still saves, which leaves an empty file.
    EXPECT_TRUE(LoadSave_fclose(LoadSave_fopen("old.txt", "w")));
    EXPECT_EQ(ReadFile(save + "old.txt"), "");

    // "a+" keeps the old content and appends; a missing file starts empty.
    WriteFile(save + "log.txt", "one;");
    LoadSave_FILE* a = LoadSave_fopen("log.txt", "a+");
    ASSERT_NE(a, nullptr);
    // An append stream starts at the end of the loaded content, 4 bytes for "one;", so the next
    // write does not overwrite it.
    EXPECT_EQ(LoadSave_ftell(a), 4);
    LoadSave_fwrite("two;", 1, 4, a);
    EXPECT_TRUE(LoadSave_fclose(a));
    EXPECT_EQ(ReadFile(save + "log.txt"), "one;two;");
    LoadSave_FILE* fresh = LoadSave_fopen("fresh/log.txt", "a+");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(LoadSave_ftell(fresh), 0);
    // The close creates the missing folder and an empty file, even though nothing was written.
    EXPECT_TRUE(LoadSave_fclose(fresh));
    EXPECT_EQ(ReadFile(save + "fresh/log.txt"), "");

    // A read stream is never saved; the bundle is read before the save area.
    WriteFile(bundle + "old.txt", "bundled");
    // old.txt exists in both areas and the bundled one is read. This is the reverse of IniFile,
    // which prefers the save area.
    LoadSave_FILE* r = LoadSave_fopen("old.txt", "rb");
    ASSERT_NE(r, nullptr);
    char bytes[8] = {};
    EXPECT_EQ(LoadSave_fread(bytes, 1, 7, r), 7u);
    EXPECT_STREQ(bytes, "bundled");
    // False here means that nothing was saved; for a read stream it is the normal result.
    EXPECT_FALSE(LoadSave_fclose(r));
}

TEST_F(LoadSaveStream, TextReadsSkipTheByteOrderMarkBinaryReadsDoNot) {
    WriteFile(bundle + "bom.txt", "\xEF\xBB\xBFhi");
    WriteFile(bundle + "short.txt", "\xEF\xBB");
    struct Case {
        const char* name;
        const char* mode;
        int64_t position;
    } cases[] = {{"bom.txt", "rt", 3}, {"bom.txt", "rb", 0}, {"bom.txt", "r", 0}, {"short.txt", "rt", 0}};
    for (const Case& c : cases) {
        LoadSave_FILE* f = LoadSave_fopen(c.name, c.mode);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(LoadSave_ftell(f), c.position) << c.name << " " << c.mode;
        LoadSave_fclose(f);
    }
}

TEST_F(LoadSaveStream, LineFeedsAreWrittenAsCarriageReturnAndLineFeed) {
    LoadSave_FILE* f = LoadSave_fopen("lines.txt", "wt");
    ASSERT_NE(f, nullptr);
    // The count is of bytes written, not given: the 6 bytes of the text become 7, because the lone
    // LF gains a CR while the existing CR LF is not doubled.
    EXPECT_EQ(LoadSave_fputs(f, "a\nb\r\nc"), 7);
    EXPECT_EQ(LoadSave_fputs(f, "\n"), 2);
    EXPECT_EQ(LoadSave_fputs(f, ""), 0);
    EXPECT_TRUE(LoadSave_fclose(f));
    EXPECT_EQ(ReadFile(save + "lines.txt"), "a\r\nb\r\nc\r\n");
}

TEST_F(LoadSaveStream, ReadingPastTheEndGives255AndMovesOn) {
    WriteFile(bundle + "ab.txt", "a\r\nb");
    LoadSave_FILE* f = LoadSave_fopen("ab.txt", "r");
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(LoadSave_feoln(f));
    EXPECT_EQ(LoadSave_fgetc(f), 'a');
    EXPECT_TRUE(LoadSave_feoln(f));
    EXPECT_EQ(LoadSave_fseek(f, 2, 0), 2);
    EXPECT_TRUE(LoadSave_feoln(f));
    // From the end, the offset counts backwards: 4 bytes minus 1 gives 3, where C's fseek would
    // need -1. An unknown origin, such as 9 below, leaves the position alone.
    EXPECT_EQ(LoadSave_fseek(f, 1, 2), 3);
    EXPECT_EQ(LoadSave_fseek(f, 5, 9), 3);
    EXPECT_EQ(LoadSave_fgetc(f), 'b');
    EXPECT_TRUE(LoadSave_feof(f));
    EXPECT_TRUE(LoadSave_feoln(f));
    // 255 can also be a real byte of a file, so only feof tells the two apart. The position still
    // advances, from 4 to 5.
    EXPECT_EQ(LoadSave_fgetc(f), 255);
    EXPECT_EQ(LoadSave_ftell(f), 5);
    EXPECT_TRUE(LoadSave_feof(f));
    LoadSave_fclose(f);
}

TEST_F(LoadSaveStream, NumbersAreReadInCSyntaxWithinTheData) {
    struct Case {
        const char* text;
        double value;
        int32_t consumed;
        int64_t position;
    } cases[] = {
        {"  12.5 x", 12.5, 4, 6}, {"-3e2", -300.0, 4, 4}, {"0x10", 16.0, 4, 4}, {"1,5", 1.0, 1, 1},
        {"\n\t7", 7.0, 1, 3},     {"abc", 0.0, 0, 0},     {"", 0.0, 0, 0},      {"  ", 0.0, 0, 0},
    };
    for (const Case& c : cases) {
        WriteFile(bundle + "n.txt", c.text);
        LoadSave_FILE* f = LoadSave_fopen("n.txt", "r");
        ASSERT_NE(f, nullptr);
        double value = -1;
        EXPECT_EQ(LoadSave_fscanf_real(f, &value), c.consumed) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(LoadSave_ftell(f), c.position) << c.text;
        LoadSave_fclose(f);
    }
    // A number that ends the data is not continued by bytes beyond it.
    LoadSave_FILE* f = LoadSave_fopen("digits.txt", "w");
    ASSERT_NE(f, nullptr);
    LoadSave_fwrite("3", 1, 1, f);
    // The buffer is grown and filled with nines after its single used byte. A parser that ran on
    // into that storage would read 39999999 instead of 3.
    f->buffer->Resize(8);
    std::memset(f->buffer->m_pData + 1, '9', 7);
    LoadSave_fseek(f, 0, 0);
    double value = 0;
    EXPECT_EQ(LoadSave_fscanf_real(f, &value), 1);
    EXPECT_EQ(value, 3.0);
    LoadSave_fclose(f);
}

TEST_F(LoadSaveStream, AFailedSaveAtCloseKeepsTheFile) {
    WriteFile(save + "keep.txt", "kept");
    LoadSave_FILE* f = LoadSave_fopen("keep.txt", "w");
    ASSERT_NE(f, nullptr);
    LoadSave_fputs(f, "lost");
    // The fault hits the rename, the step that would put the new content in place, so the old file
    // is untouched. The listing also shows that no temporary file stays behind.
    win32::SetFileFault(win32::FileFault::Rename);
    EXPECT_FALSE(LoadSave_fclose(f));
    EXPECT_EQ(ReadFile(save + "keep.txt"), "kept");
    EXPECT_EQ(Listing(save), "keep.txt;");
}

}  // namespace
