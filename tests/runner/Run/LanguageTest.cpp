// The language table read from LANG chunks made by the writer: record order,
// absent texts, empty tables and hostile chunks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runner/Run/Language.h"
#include "tests/runner/Runner/WadTestSupport.h"
#include "tools/datafile/DataFileWriter.h"

namespace language_test {
namespace {

using datafile::LanguageChunk;
using wad_test::ConsoleCapture;
using wad_test::SetU32;

// Holds a written image together with where its LANG body lies, so a test can alter the bytes or
// the size between Write and Load. The body is kept as an offset rather than a pointer, so it
// stays right when a patch grows the vector. Loaded texts point into these bytes, so the object
// must outlive any reading of the table's texts.
struct LangFile {
    std::vector<uint8_t> bytes;
    uint32_t body = 0, size = 0;

    bool Load() { return Language_Load(bytes.data() + body, size, bytes.data(), bytes.size()); }
};

// Finish fills the layout as it builds the bytes, so the body's offset and size can be looked up
// only after it returns.
LangFile Write(const LanguageChunk& table) {
    datafile::DataFileWriter w;
    w.AddLanguages(table);
    w.AddStrings();
    datafile::FileLayout layout;
    LangFile f;
    f.bytes = w.Finish(&layout);
    f.body = layout.Find(datafile::TAG_LANG)->bodyOffset;
    f.size = layout.Find(datafile::TAG_LANG)->bodySize;
    return f;
}

// The body is a row of 4-byte words: three leading words with the language count at byte 4 and the
// entry count at byte 8, then the 3 entry names, then 2 records of 2 header texts and 3 entry
// texts. That makes 3 + 3 + 2 * 5 = 16 words, and the patches below compute their offsets from it.
LanguageChunk TwoOfThree() {
    LanguageChunk t;
    t.unread = 7;
    t.entries = {"title", "quit", "play"};
    t.languages = {{"English", "en", {"Mycelium", "Quit", "Play"}},
                   {"Deutsch", std::nullopt, {"Myzel", std::nullopt, "Spielen"}}};
    return t;
}

// An empty table and a refused chunk must end in this same state. The current language is -1 here,
// because 0 would name a first language that does not exist.
void ExpectEmpty() {
    EXPECT_EQ(g_LanguageTable.languageCount, 0);
    EXPECT_EQ(g_LanguageTable.entryCount, 0);
    EXPECT_EQ(g_LanguageTable.entryNames, nullptr);
    EXPECT_EQ(g_LanguageTable.languages, nullptr);
    EXPECT_EQ(g_LanguageTable.current, -1);
}

class LanguageTest : public ::testing::Test {
protected:
    // The table is a global, so it is freed after each test, also when an ASSERT has left the test
    // body early.
    void TearDown() override { Language_Free(); }
};

TEST_F(LanguageTest, TwoLanguagesOfThreeEntriesAreReadInRecordOrder) {
    LangFile f = Write(TwoOfThree());
    ASSERT_TRUE(f.Load());
    const LanguageTable& t = g_LanguageTable;
    ASSERT_EQ(t.languageCount, 2);
    ASSERT_EQ(t.entryCount, 3);
    EXPECT_EQ(t.current, 0);
    EXPECT_STREQ(t.entryNames[0], "title");
    EXPECT_STREQ(t.entryNames[2], "play");
    EXPECT_STREQ(t.languages[0].first, "English");
    EXPECT_STREQ(t.languages[0].second, "en");
    const char* english[] = {"Mycelium", "Quit", "Play"};
    for (int e = 0; e < 3; ++e) EXPECT_STREQ(t.languages[0].texts[e], english[e]) << e;
    EXPECT_STREQ(t.languages[1].first, "Deutsch");
    // Offset 0 is a null text, in a header and among the texts.
    EXPECT_EQ(t.languages[1].second, nullptr);
    EXPECT_STREQ(t.languages[1].texts[0], "Myzel");
    EXPECT_EQ(t.languages[1].texts[1], nullptr);
    EXPECT_STREQ(t.languages[1].texts[2], "Spielen");
    // The texts point into the image, not into copies.
    EXPECT_GE(t.languages[1].texts[2], reinterpret_cast<const char*>(f.bytes.data()));
    // Together with the lower bound this shows that the pointer falls within the image's own
    // bytes.
    EXPECT_LT(t.languages[1].texts[2], reinterpret_cast<const char*>(f.bytes.data() + f.bytes.size()));
}

// These shapes count as valid input: Load returns true and prints no error. The shape function
// edits the table before it is written, the patch function edits the finished bytes, and a null
// one is skipped. Read as signed numbers, 0xFFFFFFFE is -2 and 0x80000000 is the lowest 32-bit
// value.
TEST_F(LanguageTest, NoLanguageOrNoEntryGivesAnEmptyTableWithoutCurrentLanguage) {
    struct Case {
        const char* name;
        std::function<void(LanguageChunk&)> shape;
        std::function<void(LangFile&)> patch;
    } cases[] = {
        {"no languages", [](LanguageChunk& t) { t.languages.clear(); }, nullptr},
        {"no entries", [](LanguageChunk& t) {
             t.entries.clear();
             // The texts go along with the entries, so that each language still has one text per
             // entry.
             for (auto& l : t.languages) l.texts.clear();
         }, nullptr},
        {"negative language count", nullptr, [](LangFile& f) { SetU32(f.bytes, f.body + 4, 0xFFFFFFFEu); }},
        {"negative entry count", nullptr, [](LangFile& f) { SetU32(f.bytes, f.body + 8, 0x80000000u); }},
    };
    for (const Case& c : cases) {
        LangFile good = Write(TwoOfThree());
        ASSERT_TRUE(good.Load());  // a table to be replaced
        LanguageChunk t = TwoOfThree();
        if (c.shape) c.shape(t);
        LangFile f = Write(t);
        if (c.patch) c.patch(f);
        ConsoleCapture capture;
        EXPECT_TRUE(f.Load()) << c.name;
        // Since a full table was loaded just before, this proves that the load cleared it and did
        // not merely leave a fresh one untouched.
        ExpectEmpty();
        EXPECT_EQ(capture.Errors(), "") << c.name;
    }
}

TEST_F(LanguageTest, HostileChunksAreRefusedNamingTheChunkAndLeaveTheTableEmpty) {
    struct Case {
        const char* name;
        std::function<void(LangFile&)> patch;
        const char* message;
    } cases[] = {
        {"body cut before the counts", [](LangFile& f) { f.size = 8; }, "too small for its counts"},
        {"last text cut off", [](LangFile& f) { f.size -= 4; }, "2 languages of 3 entries do not fit"},
        // 3 + E + L * (E + 2) wraps to a small number in 32 bits.
        {"counts whose product overflows",
         [](LangFile& f) {
             // With both counts at 0x7FFFFFFF the word count is 0x80000001 modulo 2^32, and its
             // size in bytes wraps to 4, which would seem to fit in the body.
             SetU32(f.bytes, f.body + 4, 0x7FFFFFFFu);
             SetU32(f.bytes, f.body + 8, 0x7FFFFFFFu);
         },
         "do not fit in the chunk"},
        {"entry name past the image",
         [](LangFile& f) { SetU32(f.bytes, f.body + 16, uint32_t(f.bytes.size())); }, "entry name 1"},
        {"language header text past the image",
         [](LangFile& f) { SetU32(f.bytes, f.body + 4 * (3 + 3 + 5 + 1), 0xFFFFFFF0u); }, "language 1:"},
        {"text without its terminator",
         [](LangFile& f) {
             // The new last byte has no zero after it. Its offset is inside the image, so a range
             // check on the offset alone would accept it, and only looking for the terminator
             // refuses it. The byte must be added first, because the next line takes the offset
             // from the grown size.
             f.bytes.push_back('x');
             SetU32(f.bytes, f.body + 4 * (3 + 3 + 2 + 2), uint32_t(f.bytes.size() - 1));
         },
         "language 0: text 2 lies outside the file"},
    };
    for (const Case& c : cases) {
        LangFile good = Write(TwoOfThree());
        ASSERT_TRUE(good.Load());
        LangFile f = Write(TwoOfThree());
        c.patch(f);
        ConsoleCapture capture;
        EXPECT_FALSE(f.Load()) << c.name;
        // A refusal also drops the table loaded before it, so no texts of the earlier image remain
        // reachable.
        ExpectEmpty();
        EXPECT_NE(capture.Errors().find("LANG: "), std::string::npos) << c.name;
        EXPECT_NE(capture.Errors().find(c.message), std::string::npos) << c.name << ": " << capture.Errors();
    }
}

}  // namespace
}  // namespace language_test
