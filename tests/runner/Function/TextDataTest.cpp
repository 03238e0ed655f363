// The CSV loader behind load_csv, and the small path and number functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/Function/TextData.h"
#include "runner/Platform/MemoryManager.h"
#include "tests/runner/IO/FileAreaFixture.h"
#include "tests/runner/Support/DsTestSupport.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The cells of grid id as texts ("<none>" for a cell holding no string).
Rows GridText(int32_t id) {
    // A refused load hands in -1, which gives no rows here. A comparison with real rows then fails
    // cleanly, without an index outside the slot array or a read through an empty slot.
    int32_t count = 0;
    CDS_Grid** grids = GetDsGridArray(&count);
    if (id < 0 || id >= count || grids[id] == nullptr) return {};
    CDS_Grid* g = grids[id];
    Rows rows;
    for (int32_t y = 0; y < g->height; ++y) {
        rows.emplace_back();
        for (int32_t x = 0; x < g->width; ++x) {
            const RValue* c = g->Cell(x, y);
            rows.back().push_back(RValue_Kind(c) == VALUE_STRING ? RefCountedString_Text(c->pRefString) : "<none>");
        }
    }
    return rows;
}

class CsvText : public DsTest {
protected:
    Rows Load(const std::string& text) {
        const int32_t id =
            CSV_LoadTextToGrid(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
        // The marker row keeps a refusal distinct from the empty Rows that GridText returns for a
        // slot without a grid.
        if (id < 0) return {{"<refused>"}};
        return GridText(id);
    }
};

TEST_F(CsvText, FieldsQuotesAndLineEnds) {
    struct Case {
        const char* name;
        std::string text;
        Rows rows;
    };
    // In the line-end case "\n\r" is no pair: "\n" ends "g,h" and "\r" ends an empty line, which
    // adds no row.
    const Case cases[] = {
        {"quoted comma", "a,\"b,c\",d\n", {{"a", "b,c", "d"}}},
        {"doubled quotes", "\"say \"\"hi\"\"\",x", {{"say \"hi\"", "x"}}},
        {"every line end", "a,b\r\nc,d\ne,f\rg,h\n\ri,j", {{"a", "b"}, {"c", "d"}, {"e", "f"}, {"g", "h"}, {"i", "j"}}},
        {"empty lines and a leading break", "\n\na,b\n\n\nc,d\n", {{"a", "b"}, {"c", "d"}}},
        {"byte-order mark", "\xEF\xBB\xBFx,y\n", {{"x", "y"}}},
        {"line end inside quotes", "\"one\ntwo\",z\nw,v", {{"one\ntwo", "z"}, {"w", "v"}}},
        // The first line fixes the width: longer lines are cut, shorter ones
        // leave cells unset.
        {"ragged lines", "a,b\nc,d,e\nf\n", {{"a", "b"}, {"c", "d"}, {"f", "<none>"}}},
        {"empty fields", ",,\n", {{"", "", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.text), c.rows);
    }
}

TEST_F(CsvText, TextWithoutALineIsRefused) {
    // A byte-order mark alone counts as no text, and so do line breaks with nothing between them.
    for (const std::string text : {"", "\n", "\r\n\r\n", "\xEF\xBB\xBF"}) {
        EXPECT_EQ(Load(text), Rows{{"<refused>"}});
    }
    int32_t count = 0;
    CDS_Grid** grids = GetDsGridArray(&count);
    for (int32_t i = 0; i < count; ++i) EXPECT_EQ(grids[i], nullptr) << "no grid is made for refused text";
}

class CsvFile : public file_area_test::FileAreaTest {
protected:
    void SetUp() override {
        FileAreaTest::SetUp();
        Ds_ResetRegistriesForTest();
    }
    void TearDown() override {
        // The grids go while the registries still know them. The reset follows, and the base class
        // takes the file area down last.
        DS_DestroyAll();
        Ds_ResetRegistriesForTest();
        FileAreaTest::TearDown();
    }
};

TEST_F(CsvFile, TheSaveAreaComesBeforeTheBundle) {
    WriteFile(bundle + "levels.csv", "bundle,1\n");
    EXPECT_EQ(GridText(CSV_LoadToGrid("levels.csv")), (Rows{{"bundle", "1"}}));
    // The save directory must not exist before this point, or mkdir would fail. So the first load
    // can only have found the bundle's file.
    ASSERT_EQ(mkdir(save.c_str(), 0777), 0);
    WriteFile(save + "levels.csv", "save,2\n");
    EXPECT_EQ(GridText(CSV_LoadToGrid("levels.csv")), (Rows{{"save", "2"}}));
    EXPECT_EQ(CSV_LoadToGrid("missing.csv"), -1);
}

TEST(SmallFunctions, NextPowerOfTwo) {
    // 1025 rounds up to 2048 and exact powers stay as they are. Above 0x80000000 the next power
    // does not fit in 32 bits, so the answer is 0, the same as for 0 itself.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0},          {1, 1},          {2, 2},
                                                   {3, 4},          {1024, 1024},    {1025, 2048},
                                                   {0x80000000u, 0x80000000u}, {0x80000001u, 0}, {0xFFFFFFFFu, 0}};
    for (const auto& [in, out] : cases) EXPECT_EQ(NextPowerOfTwo(in), out) << in;
}

TEST(SmallFunctions, FileNameDirectory) {
    struct Case {
        const char* path;
        bool withSeparator;
        const char* result;
    };
    // The cut is at the last separator of either kind. For "/c.txt" that is the first character,
    // so the result is "/" with the separator and "" without it.
    const Case cases[] = {
        {"a/b/c.txt", true, "a/b/"}, {"a/b/c.txt", false, "a/b"},   {"a\\b/c.txt", false, "a\\b"},
        {"a/b\\c.txt", true, "a/b\\"}, {"c.txt", true, ""},         {"/c.txt", false, ""},
        {"/c.txt", true, "/"},       {"", true, ""},
    };
    for (const Case& c : cases) {
        char* d = FileName_Directory(c.path, c.withSeparator);
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d, c.result) << c.path << " " << c.withSeparator;
        // The caller owns the returned text, even when it is empty, and gives it back to
        // MemoryManager.
        MemoryManager::Free(d);
    }
}

TEST(SmallFunctions, ChecksSwitchReachesTheContainers) {
    Runner_SetChecksEnabled(false);
    EXPECT_FALSE(Runner_ChecksEnabled());
    EXPECT_FALSE(g_DsGridAccessChecks);
    // Ending with the checks on keeps the off state from reaching tests that run later in the same
    // process.
    Runner_SetChecksEnabled(true);
    EXPECT_TRUE(Runner_ChecksEnabled());
    EXPECT_TRUE(g_DsGridAccessChecks);
}

}  // namespace
