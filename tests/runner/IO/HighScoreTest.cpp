// The high-score table: ordering, the file's exact bytes, the lazy load, the
// save at game end only when changed, and hostile files read in bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/Function/Function.h"
#include "runner/IO/HighScore.h"
#include "runner/IO/IO_Main.h"
#include "tests/runner/IO/FileAreaFixture.h"
#include "tests/support/Values.h"

namespace high_score_test {

// Drives the ten-row score table through its Score_ functions and the highscore_ builtins, then
// checks it as one line of text, as serialised bytes and as the file in the save area. The table
// is global state, so the fixture resets it around each test, and tests reset it again midway so
// that what they read next can only come from the bytes or the file. Scores go from the table
// through Score_Save to disk, and come back through Score_Load, Score_LoadFromBytes or the first
// builtin that needs them.
std::string Names() {
    std::string s;
    for (int32_t i = 1; i <= kScoreEntries; ++i) {
        const char* n = Score_GetName(i);
        s += std::string(n != nullptr ? n : "-") + ":" + std::to_string(Score_GetValue(i)) + " ";
    }
    return s;
}

// Lowest byte first whatever the host's order: U32(168) gives A8 00 00 00. The brace list keeps
// zero bytes, so the result is four characters long even for 0.
std::string U32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

class HighScores : public file_area_test::FileAreaTest {
protected:
    void SetUp() override {
        FileAreaTest::SetUp();
        HighScore_Init();
    }
    void TearDown() override {
        HighScore_Init();
        FileAreaTest::TearDown();
    }
    std::string FilePath() const { return save + "hiscore.dat"; }
    // A string instead of the vector, so that substr and == work on the block; zero bytes inside
    // it are kept.
    static std::string Bytes() {
        const std::vector<uint8_t> b = Score_Serialise();
        return std::string(b.begin(), b.end());
    }
};

TEST_F(HighScores, OrderTiesAndAFullTable) {
    Score_Add("a", 50);
    Score_Add("b", 70);
    Score_Add("c", 60);
    EXPECT_EQ(Names(), "b:70 c:60 a:50 <nobody>:0 <nobody>:0 <nobody>:0 <nobody>:0 <nobody>:0 <nobody>:0 <nobody>:0 ");
    Score_Add("tie", 50);
    // This position counts from 0 while Score_GetName counts from 1, so 3 here and row 4 below are
    // the same place, after b, c and a.
    EXPECT_EQ(Score_LastPosition(), 3) << "an equal score goes below";
    EXPECT_STREQ(Score_GetName(4), "tie");
    EXPECT_TRUE(Score_IsChanged());

    HighScore_Init();
    // A tie goes below its equals, so this 0 would land in an eleventh row, which the table does
    // not have.
    Score_Add("zero", 0);
    EXPECT_FALSE(Score_IsChanged()) << "0 is not added to ten zero scores";
    // Scores 100 down to 91 fill the ten rows, so 5 finds no place and 1000 later pushes out the
    // 91.
    for (int i = 0; i < 10; ++i) Score_Add("p", 100 - i);
    const std::string full = Names();
    Score_Add("low", 5);
    EXPECT_EQ(Names(), full);
    Score_Add("top", 1000);
    EXPECT_STREQ(Score_GetName(1), "top");
    EXPECT_EQ(Score_GetValue(10), 92) << "the tenth dropped";
    EXPECT_EQ(Score_GetName(0), nullptr);
    EXPECT_EQ(Score_GetValue(11), 0);
}

TEST_F(HighScores, FileBytesAreExact) {
    const std::string reset = Bytes();
    // 8 bytes of header plus ten entries of 16: a 4-byte length, the 8 letters of <nobody> and a
    // 4-byte score.
    ASSERT_EQ(reset.size(), 168u);
    EXPECT_EQ(reset.substr(0, 8), "HISC" + U32(168));
    EXPECT_EQ(reset.substr(8, 16), U32(8) + "<nobody>" + U32(0));

    Score_Add("abcde", -3);  // no entry is lower: not added
    Score_Add("abcde", 9);
    const std::string b = Bytes();
    // The stored length stays 5 while the name is filled up with F0 to a multiple of four, here 8
    // bytes.
    EXPECT_EQ(b.substr(8, 16), U32(5) + "abcde\xF0\xF0\xF0" + U32(9));
    EXPECT_EQ(b.substr(4, 4), U32(uint32_t(b.size())));
}

TEST_F(HighScores, SaveAtGameEndOnlyWhenChangedAndRoundTrip) {
    Score_Save();
    EXPECT_FALSE(Exists(FilePath())) << "nothing changed";
    Score_Add("Ann", 40);
    Score_Add(std::string(300, 'x').c_str(), 30);
    Score_Save();
    EXPECT_FALSE(Score_IsChanged());
    const std::optional<std::string> written = ReadFile(FilePath());
    ASSERT_TRUE(written.has_value());

    HighScore_Init();
    Score_Load();
    EXPECT_STREQ(Score_GetName(1), "Ann");
    EXPECT_EQ(std::string(Score_GetName(2)), std::string(256, 'x')) << "cut when added, so it loads back";
    EXPECT_EQ(Score_GetValue(2), 30);
    EXPECT_EQ(Bytes(), *written);
}

TEST_F(HighScores, AnEmptyNameKeepsItsScoreAcrossTwoSaves) {
    Score_Add("", 42);
    // The first pass writes an empty string, the second the null name that the first load left;
    // both must give length 0 and keep the score.
    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<uint8_t> b = Score_Serialise();
        HighScore_Init();
        ASSERT_TRUE(Score_LoadFromBytes(b.data(), b.size()));
        EXPECT_EQ(Score_GetName(1), nullptr) << "length 0 reads as no name";
        EXPECT_EQ(Score_GetValue(1), 42) << pass;
    }
}

TEST_F(HighScores, LongUtf8NamesAreCutAtACharacter) {
    // 259 bytes in all. A plain cut at 256 would keep C3 without its A9, so the cut moves back to
    // 255.
    std::string name(255, 'a');
    name += "\xC3\xA9\xC3\xA9";  // two-byte characters across the limit
    Score_Add(name.c_str(), 1);
    EXPECT_EQ(std::string(Score_GetName(1)), std::string(255, 'a'));
}

TEST_F(HighScores, BuiltinsLoadLazilyAndClearSkipsTheFile) {
    Score_Add("Old", 5);
    Score_Save();
    HighScore_Init();
    Function_FreeTable();
    Builtins_RegisterInteraction();
    // Frees the arguments after the call but leaves the result to the caller, which destroys it
    // when it is a string.
    auto call = [](const char* name, std::vector<RValue> args) {
        int32_t index = -1;
        EXPECT_TRUE(Function_Find(name, &index));
        RValue r = Undefined();
        g_BuiltinFunctions[index].function(r, nullptr, nullptr, int32_t(args.size()), args.data());
        for (RValue& a : args) RValue_Destroy(&a);
        return r;
    };
    RValue n = call("highscore_name", {Num(1)});
    EXPECT_STREQ(RValue_StringText(&n), "Old") << "read on first use";
    RValue_Destroy(&n);
    call("highscore_add", {Str("New"), Num(7.9)});
    EXPECT_EQ(call("highscore_value", {Num(1)}).val, 7.0);

    const std::string before = *ReadFile(FilePath());
    HighScore_Init();
    // The clear has to mark the table as loaded, or the next builtin would read the file and bring
    // "Old" back.
    call("highscore_clear", {});
    EXPECT_TRUE(Score_IsLoaded());
    n = call("highscore_name", {Num(1)});
    EXPECT_STREQ(RValue_StringText(&n), "<nobody>") << "the file is not read after a clear";
    RValue_Destroy(&n);
    Score_Save();
    EXPECT_EQ(*ReadFile(FilePath()), before) << "a clear and an exit leave the file";
    Function_FreeTable();
}

TEST_F(HighScores, HostileFilesReadInBounds) {
    Score_Add("keep", 3);
    const std::string table = Names();
    Score_Reset();
    Score_Add("keep", 3);
    const std::string good = Bytes();

    // The good block has 164 bytes: 8 of header, 12 for "keep" and nine times 16. So 500 claims
    // more than is there, and the cut to 100 leaves less than the header says.
    const struct {
        const char* what;
        std::string bytes;
    } rejected[] = {
        {"empty", ""},
        {"foreign magic", "HISX" + good.substr(4)},
        {"length beyond the file", "HISC" + U32(500) + good.substr(8)},
        {"truncated", good.substr(0, 100)},
        {"stored length cuts an entry", "HISC" + U32(20) + good.substr(8)},
        {"name runs past the end", "HISC" + U32(16) + U32(200) + "abcd"},
    };
    for (const auto& c : rejected) {
        HighScore_Init();
        // An entry is put in first, so a refused load that had already touched the table would
        // show.
        Score_Add("keep", 3);
        EXPECT_FALSE(Score_LoadFromBytes(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()))
            << c.what;
        EXPECT_EQ(Names(), table) << c.what;
    }

    // A name length above 256 ends the reading: earlier entries are taken.
    HighScore_Init();
    std::string longName = "HISC" + U32(0) + U32(1) + "Z\xF0\xF0\xF0" + U32(77) + U32(257) + std::string(300, 'q');
    // The total is known only once the block is built, so the 0 at offset 4 is replaced by 324
    // here.
    longName.replace(4, 4, U32(uint32_t(longName.size())));
    EXPECT_TRUE(Score_LoadFromBytes(reinterpret_cast<const uint8_t*>(longName.data()), longName.size()));
    EXPECT_STREQ(Score_GetName(1), "Z");
    EXPECT_EQ(Score_GetValue(1), 77);
    EXPECT_STREQ(Score_GetName(2), "<nobody>");

    // A file on disk that is foreign changes nothing and clears the flag.
    HighScore_Init();
    // The add sets the changed flag. The failed load must clear it, so that a later save does not
    // write over the foreign file.
    Score_Add("mine", 4);
    WriteFile(FilePath(), "not a score file at all");
    Score_Load();
    EXPECT_STREQ(Score_GetName(1), "mine");
    EXPECT_FALSE(Score_IsChanged());
}

}  // namespace high_score_test
