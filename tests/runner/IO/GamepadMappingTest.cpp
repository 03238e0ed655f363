// The mapping database: the text format read line by line (table), writing
// and reading back, the lookup's platform and GUID rules, the values of
// standard controls and the start-up sources.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "runner/IO/GamepadMapping.h"
#include "tests/runner/IO/FileAreaFixture.h"
#include "tests/runner/IO/GamepadTestSupport.h"

namespace gamepad_mapping_test {

using gamepad_test::CapturedLog;

// The right stick's two halves come from four buttons and the d-pad from four bits of hat 0, so
// this row covers half outputs and hat masks. Its keys stand in a different order from the one
// GamepadMapping_ToString writes, and platform comes last.
const char* const kTellingRow =
    "03000000c82d00000290000000000000,8BitDo N64,+rightx:b9,+righty:b3,-rightx:b4,-righty:b8,a:b0,b:b1,"
    "dpdown:h0.4,dpleft:h0.8,dpright:h0.2,dpup:h0.1,leftshoulder:b6,lefttrigger:b10,leftx:a0,lefty:a1,"
    "rightshoulder:b7,start:b11,platform:Windows";

// The database is one global list headed by g_GamepadMappings, so it is emptied on both sides of a
// test; records left by an earlier test would change the counts and the newest-first checks.
class GamepadMappings : public ::testing::Test {
protected:
    void SetUp() override { GamepadMappings_Clear(); }
    void TearDown() override { GamepadMappings_Clear(); }
    // Hands over pointer and length and returns the number of records added; skipped or rejected
    // lines do not count.
    static int32_t Parse(const std::string& text) { return GamepadMappings_Parse(text.data(), text.size()); }
};

// Compares what the text format carries. The next link and inDatabase are left out because they
// tell where a record lives, not what it maps. The key name is streamed so that a failure shows
// its slot.
void ExpectSameRecord(const GamepadMapping& a, const GamepadMapping& b) {
    EXPECT_EQ(a.guid, b.guid);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.platform, b.platform);
    for (int s = 0; s < kGamepadMappingSlots; ++s) {
        EXPECT_EQ(a.slots[s].kind, b.slots[s].kind) << GamepadMappingKeys[s];
        EXPECT_EQ(a.slots[s].index, b.slots[s].index) << GamepadMappingKeys[s];
        EXPECT_EQ(a.slots[s].hatMask, b.slots[s].hatMask) << GamepadMappingKeys[s];
        EXPECT_EQ(a.slots[s].flags, b.slots[s].flags) << GamepadMappingKeys[s];
    }
}

// Rows differing in one detail pin the grammar. A pair without a colon ends the line: in
// "a:b3,junk,b:b4" a is set and b stays unmapped. Keys and platform names match in either case,
// but the input letter must be lower case, so "+LEFTX:B9" logs B9. In "a:b1,a:-z" the sign is
// stored before the letter fails, which leaves button 1 with the negative-half flag.
TEST_F(GamepadMappings, ReadsEachLineAsTheTableSays) {
    // The fields follow GamepadMappingEntry's kind, index, hatMask and flags. A mask of -1 means
    // that no dot was given: "h0" yields -1 but "h1." yields 0.
    struct Slot {
        const char* key;
        int32_t kind, index, mask, flags;
    };
    // An empty slot, written {}, has a null key and skips the slot check. A platform that is
    // absent or unknown, such as amiga, is expected as 0, the same value as Windows.
    const struct Case {
        const char* line;
        int32_t added;
        const char* log;  // expected in the log ("" nothing)
        Slot slot;        // checked on the newest record when added
        int32_t platform;
    } cases[] = {
        {"# a comment,x,a:b0", 0, "", {}, 0},
        {"", 0, "", {}, 0},
        {"guid,name only", 0, "Unable to parse mapping string - guid,name only\n", {}, 0},
        {"g,n,", 1, "", {"a", kMappingNone, -1, -1, 0}, 0},
        {"g,n,a:b3,junk,b:b4", 1, "", {"b", kMappingNone, -1, -1, 0}, 0},
        {"g,n,a:b3,junk,b:b4", 1, "", {"a", kMappingButton, 3, -1, 0}, 0},
        {"g,n,lefty:a1~", 1, "", {"lefty", kMappingAxis, 1, -1, kMappingInverted}, 0},
        {"g,n,lefty:a11~", 1, "", {"lefty", kMappingAxis, 11, -1, kMappingInverted}, 0},
        {"g,n,lefty:a11", 1, "", {"lefty", kMappingAxis, 11, -1, 0}, 0},
        {"g,n,dpup:h0.1", 1, "", {"dpup", kMappingHat, 0, 1, 0}, 0},
        {"g,n,dpup:h10.1", 1, "", {"dpup", kMappingHat, 10, 1, 0}, 0},
        {"g,n,dpup:h0.12", 1, "", {"dpup", kMappingHat, 0, 12, 0}, 0},
        {"g,n,dpup:h0", 1, "", {"dpup", kMappingHat, 0, -1, 0}, 0},
        {"g,n,dpup:h1.", 1, "", {"dpup", kMappingHat, 1, 0, 0}, 0},
        {"g,n,leftx:a", 1, "", {"leftx", kMappingAxis, 0, -1, 0}, 0},
        {"g,n,x:b", 1, "", {"x", kMappingButton, 0, -1, 0}, 0},
        {"g,n,lefttrigger:+a2", 1, "", {"lefttrigger", kMappingAxis, 2, -1, kMappingPositiveHalf}, 0},
        {"g,n,lefttrigger:-a2", 1, "", {"lefttrigger", kMappingAxis, 2, -1, kMappingNegativeHalf}, 0},
        {"g,n,+LEFTX:B9", 1, "Unable to parse gamepad mapping value - B9", {"+leftx", kMappingNone, -1, -1, 0}, 0},
        {"g,n,-rightx:b4", 1, "", {"-rightx", kMappingButton, 4, -1, 0}, 0},
        {"g,n,nosuchkey:b1,a:", 1, "", {"a", kMappingNone, -1, -1, 0}, 0},
        {"g,n,a:z1", 1, "Unable to parse gamepad mapping value - z1", {"a", kMappingNone, -1, -1, 0}, 0},
        {"g,n,a:b1,a:-z", 1, "Unable to parse gamepad mapping value - -z",
         {"a", kMappingButton, 1, -1, kMappingNegativeHalf}, 0},
        {"g,n,a:b1,a:b7", 1, "", {"a", kMappingButton, 7, -1, 0}, 0},
        {"g,n,platform:Windows", 1, "", {}, 0},
        {"g,n,platform:Mac OS X", 1, "", {}, 1},
        {"g,n,Platform:LINUX", 1, "", {}, 6},
        {"g,n,platform:android", 1, "", {}, 4},
        {"g,n,platform:amiga", 1, "", {}, 0},
    };
    for (const Case& c : cases) {
        // Emptying the list per row makes g_GamepadMappings this row's own record, or null when
        // the line added nothing.
        GamepadMappings_Clear();
        // A new capture per row keeps messages apart; its destructor puts the old console back at
        // the end of each pass.
        CapturedLog log;
        EXPECT_EQ(Parse(c.line), c.added) << c.line;
        EXPECT_EQ(log.Text(), c.log) << c.line;
        // A line that adds nothing must leave the list empty too, and there is no record to look
        // at further.
        if (c.added == 0) {
            EXPECT_EQ(g_GamepadMappings, nullptr) << c.line;
            continue;
        }
        ASSERT_NE(g_GamepadMappings, nullptr) << c.line;
        EXPECT_TRUE(g_GamepadMappings->inDatabase);
        EXPECT_EQ(g_GamepadMappings->guid, "g");
        EXPECT_EQ(g_GamepadMappings->name, "n");
        EXPECT_EQ(g_GamepadMappings->platform, c.platform) << c.line;
        // Rows that test only the platform or the rejection of a line name no slot.
        if (c.slot.key == nullptr) continue;
        // The slot number is looked up by its exact key, so the table does not depend on the order
        // of the slots. A misspelt key leaves -1, and the assertion below stops the test before it
        // can index the array.
        int slot = -1;
        for (int s = 0; s < kGamepadMappingSlots; ++s)
            if (std::strcmp(GamepadMappingKeys[s], c.slot.key) == 0) slot = s;
        ASSERT_GE(slot, 0);
        const GamepadMappingEntry& e = g_GamepadMappings->slots[slot];
        EXPECT_EQ(e.kind, c.slot.kind) << c.line;
        EXPECT_EQ(e.index, c.slot.index) << c.line;
        EXPECT_EQ(e.hatMask, c.slot.mask) << c.line;
        EXPECT_EQ(e.flags, c.slot.flags) << c.line;
    }
}

// "\r\n" and "\r\r" both leave an empty line, which is passed over without a message. "broken" has
// no comma and "g3,three" lacks the one after the name, so both are logged, and only g1 and g2 are
// added.
TEST_F(GamepadMappings, AWholeTextSplitsAtEveryLineBreakAndLinksNewestFirst) {
    CapturedLog log;
    EXPECT_EQ(Parse("g1,one,a:b0\r\n#c\r\rg2,two,a:b1\nbroken\ng3,three"), 2);
    EXPECT_EQ(log.Text(), "Unable to parse mapping string - broken\nUnable to parse mapping string - g3,three\n");
    ASSERT_NE(g_GamepadMappings, nullptr);
    EXPECT_EQ(g_GamepadMappings->name, "two");
    ASSERT_NE(g_GamepadMappings->next, nullptr);
    EXPECT_EQ(g_GamepadMappings->next->name, "one");
    EXPECT_EQ(g_GamepadMappings->next->next, nullptr);

    // The list ends at the null pointer. "nocomma" is rejected without stopping the call or
    // counting, so the result is 1.
    const char* lines[] = {"g4,four,", "nocomma", nullptr};
    EXPECT_EQ(GamepadMappings_ParseList(lines), 1);
    EXPECT_EQ(g_GamepadMappings->name, "four");

    // Only the first line is read, g5 here and not g6. The record is not linked into the database
    // and belongs to the caller, hence the delete below; GamepadMappings_Clear would not reach it.
    GamepadMapping* one = GamepadMappings_ParseOne("g5,five,b:b2\ng6,six,");
    ASSERT_NE(one, nullptr);
    EXPECT_FALSE(one->inDatabase);
    EXPECT_EQ(one->name, "five");
    EXPECT_EQ(g_GamepadMappings->name, "four") << "ParseOne links nothing";
    delete one;
    // A comment line yields no record at all, so a caller must expect null.
    EXPECT_EQ(GamepadMappings_ParseOne("#x,y,"), nullptr);
}

TEST_F(GamepadMappings, WritingTheTellingRowAndReadingItBack) {
    GamepadMapping* r = GamepadMappings_ParseOne(kTellingRow);
    ASSERT_NE(r, nullptr);
    // The writer puts guid, name and platform first, then the mapped slots in slot order, and
    // leaves out unmapped ones. Each item ends in a comma, the last one included.
    const std::string text = GamepadMapping_ToString(r);
    EXPECT_EQ(text,
              "03000000c82d00000290000000000000,8BitDo N64,platform:Windows,a:b0,b:b1,leftshoulder:b6,"
              "rightshoulder:b7,lefttrigger:b10,start:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,"
              "leftx:a0,lefty:a1,+rightx:b9,-rightx:b4,+righty:b3,-righty:b8,");
    // Reading the text back and comparing records shows that nothing was lost, which comparing
    // texts alone could not do.
    GamepadMapping* back = GamepadMappings_ParseOne(text.c_str());
    ASSERT_NE(back, nullptr);
    ExpectSameRecord(*r, *back);
    delete back;
    delete r;

    // Indices of two digits, inverted axes, half inputs and hat masks.
    r = GamepadMappings_ParseOne("g,n,platform:linux,righty:-a12~,dpup:h10.12,lefttrigger:+a3,guide:b15");
    ASSERT_NE(r, nullptr);
    const std::string second = GamepadMapping_ToString(r);
    // The sign goes before the input and the tilde after it, so "-a12~" is the negative half of
    // axis 12, inverted. righty moves from first to last because slot order decides.
    EXPECT_EQ(second, "g,n,platform:linux,lefttrigger:+a3,guide:b15,dpup:h10.12,righty:-a12~,");
    back = GamepadMappings_ParseOne(second.c_str());
    ASSERT_NE(back, nullptr);
    ExpectSameRecord(*r, *back);
    delete back;
    delete r;
}

TEST_F(GamepadMappings, LookupByGuidOnTheRunningPlatformNewestFirst) {
    // Bytes 4 and 5 hold 0x045e and bytes 8 and 9 hold 0x028e, low byte first, so the text form
    // contains 5e04 and 8e02.
    const uint8_t guid[16] = {0x03, 0, 0, 0, 0x5e, 0x04, 0, 0, 0x8e, 0x02, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(GamepadMappings_Find(guid), nullptr);
    Parse("030000005E0400008E02000000000000,for android,a:b0,platform:Android");
    Parse("030000005E0400008E02000000000000,for a mac,a:b0,platform:Mac OS X");
    EXPECT_EQ(GamepadMappings_Find(guid), nullptr) << "lines of other systems are not found";
    Parse("030000005E0400008E02000000000000,for linux,a:b0,platform:Linux");
    ASSERT_NE(GamepadMappings_Find(guid), nullptr) << "a Linux line is found on Linux";
    EXPECT_EQ(GamepadMappings_Find(guid)->name, "for linux");
    // A line without a platform is accepted as well, and the upper-case hex digits still match.
    // Being newer, it hides the Linux line, which stays in the list.
    Parse("030000005E0400008E02000000000000,upper case,a:b0");
    ASSERT_NE(GamepadMappings_Find(guid), nullptr);
    EXPECT_EQ(GamepadMappings_Find(guid)->name, "upper case");
    // A line marked Windows is found on the same system as the Linux one, and again the newest
    // match wins.
    Parse("030000005e0400008e02000000000000,later,a:b1,platform:Windows");
    EXPECT_EQ(GamepadMappings_Find(guid)->name, "later");
    // The text form is lower case whatever case the lines used.
    EXPECT_EQ(GamepadGuid_ToText(guid), "030000005e0400008e02000000000000");
}

// The counts passed are 4 axes and 10 buttons, so b:b20 and x:a9 point past the end and must read
// 0 instead of memory beyond the arrays.
TEST_F(GamepadMappings, ControlValuesFromAxesButtonsAndHats) {
    GamepadMapping* r = GamepadMappings_ParseOne(
        "g,n,leftx:a0,lefttrigger:a2,righttrigger:+a2,a:-a1,lefty:a1~,+rightx:b9,-rightx:b4,"
        "+righty:h0.1,-righty:h0.4,dpup:h0.1,b:b20,x:a9");
    ASSERT_NE(r, nullptr);
    float axes[4] = {0, 0, 0, 0};
    float buttons[10] = {};
    int32_t hats[1] = {0};
    // Captures by reference, so each call sees the values that the loop has just stored.
    auto value = [&](int32_t slot) { return getMappedPadValueForMappingInput(r, slot, axes, 4, buttons, 10, hats, 1); };
    // Stick slots run from -1 to 1 and the others from 0 to 1. A whole axis on a trigger is
    // therefore rescaled: -1 gives (-1 + 1) / 2 = 0. For sticks the half outputs are added with
    // their sign, so b9 and b4 held together give 1 - 1 = 0.
    const struct {
        int32_t slot;
        float a0, a1, a2;
        float b9, b4;
        int32_t hat;
        float expected;
    } cases[] = {
        {16, -0.5f, 0, 0, 0, 0, 0, -0.5f},   // a stick passed through
        {16, 1.0f, 0, 0, 0, 0, 0, 1.0f},
        {6, 0, 0, -1.0f, 0, 0, 0, 0.0f},     // a trigger at rest at -1
        {6, 0, 0, 1.0f, 0, 0, 0, 1.0f},
        {7, 0, 0, 0.0f, 0, 0, 0, 0.5f},      // '+' half: (v + 1) / 2
        {7, 0, 0, 1.0f, 0, 0, 0, 1.0f},
        {7, 0, 0, -0.4f, 0, 0, 0, 0.0f},     // below 0: no contribution
        {0, 0, -1.0f, 0, 0, 0, 0, 0.0f},     // '-' half at -1: t = 0
        {0, 0, 0.0f, 0, 0, 0, 0, 0.5f},      // '-' half at 0: t = 0.5
        {0, 0, 0.5f, 0, 0, 0, 0, 0.0f},      // '-' half above 0: nothing
        {19, 0, 0.25f, 0, 0, 0, 0, -0.25f},  // inverted
        {22, 0, 0, 0, 1, 0, 0, 1.0f},        // halves from buttons
        {22, 0, 0, 0, 0, 1, 0, -1.0f},
        {22, 0, 0, 0, 1, 1, 0, 0.0f},
        {22, 0, 0, 0, 0, 0, 0, 0.0f},
        {25, 0, 0, 0, 0, 0, 1, 1.0f},        // halves from a hat
        {25, 0, 0, 0, 0, 0, 4, -1.0f},
        {25, 0, 0, 0, 0, 0, 0, 0.0f},
        {12, 0, 0, 0, 0, 0, 3, 1.0f},        // a hat bit among others
        {12, 0, 0, 0, 0, 0, 2, 0.0f},
        {1, 0, 0, 0, 0, 0, 0, 0.0f},         // a button past the count
        {2, 0, 0, 0, 0, 0, 0, 0.0f},         // an axis past the count
        {3, 0, 0, 0, 0, 0, 0, 0.0f},         // an unmapped slot
    };
    for (const auto& c : cases) {
        // Each row sets every input that varies, so nothing carries over from the row before.
        axes[0] = c.a0;
        axes[1] = c.a1;
        axes[2] = c.a2;
        buttons[9] = c.b9;
        buttons[4] = c.b4;
        hats[0] = c.hat;
        EXPECT_FLOAT_EQ(value(c.slot), c.expected) << "slot " << c.slot;
    }
    delete r;

    // The sum is clamped: two inputs both at full give 1, not 2.
    r = GamepadMappings_ParseOne("g,n,leftx:a0,+leftx:b0");
    ASSERT_NE(r, nullptr);
    // Axis 0 and button 0 both feed leftx: 1 + 1 = 2, cut to 1.
    axes[0] = 1.0f;
    buttons[0] = 1.0f;
    EXPECT_FLOAT_EQ(getMappedPadValueForMappingInput(r, 16, axes, 4, buttons, 10, hats, 1), 1.0f);
    // Button 0 is let go, or it would cancel part of the sum: -1 + 1 - 1 is already in range and
    // the lower clamp would go untested.
    axes[0] = -1.0f;
    buttons[0] = 0.0f;
    buttons[1] = 1.0f;
    r->slots[18] = {kMappingButton, 1, -1, 0};  // -leftx held as well: -2 raised to -1
    EXPECT_FLOAT_EQ(getMappedPadValueForMappingInput(r, 16, axes, 4, buttons, 10, hats, 1), -1.0f);
    delete r;
}

TEST_F(GamepadMappings, MarkingTheRawAxesAndButtonsInUse) {
    GamepadMapping* r = GamepadMappings_ParseOne("g,n,a:b2,b:b9,leftx:a1,dpup:h0.1,x:a5");
    ASSERT_NE(r, nullptr);
    uint8_t flags[4];
    // Filling with 7 shows that each call writes every flag, zeros included. Only 4 flags exist,
    // so b9 and a5 in the mapping must be ignored, not written past the array.
    std::memset(flags, 7, sizeof flags);
    GamepadMapping_MarkButtons(r, flags, 4);
    // The explicit length is needed because the expected text starts with a null character.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(flags), 4), std::string("\0\0\1\0", 4));
    // The same array is used again: the mark for button 2 disappears and axis 1 is marked, so
    // earlier contents are replaced, not merged.
    GamepadMapping_MarkAxes(r, flags, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(flags), 4), std::string("\0\1\0\0", 4));
    delete r;
}

// The base fixture is set up first and torn down last, so the database is cleared while the base's
// set-up is still in place.
class GamepadMappingSources : public file_area_test::FileAreaTest {
protected:
    void SetUp() override {
        FileAreaTest::SetUp();
        GamepadMappings_Clear();
    }
    void TearDown() override {
        GamepadMappings_Clear();
        FileAreaTest::TearDown();
    }
    // Walks the chain from the newest record to the oldest, so it counts what is linked whichever
    // source it came from.
    static int32_t Count() {
        int32_t n = 0;
        for (GamepadMapping* m = g_GamepadMappings; m != nullptr; m = m->next) ++n;
        return n;
    }
};

// Each source is linked in front of the one before, so the variable's last line heads the list and
// wins a lookup over the file and the built-in list.
TEST_F(GamepadMappingSources, StartUpReadsTheListTheFileThenEveryLineOfTheVariable) {
    WriteFile(bundle + "gamecontrollerdb.txt", "b1,bundle one,a:b0\nb2,bundle two,a:b0\n");
    SetEnv("SDL_GAMECONTROLLERCONFIG", "e1,env one,a:b0\ne2,env two,a:b1");
    GamepadMappings_LoadStartup();
    int32_t builtIn = 0;
    while (g_GamepadBuiltinMappings[builtIn] != nullptr) ++builtIn;
    // The four extra records are two from the file and two from the variable; each built-in line
    // must have given one record.
    EXPECT_EQ(Count(), builtIn + 4);
    ASSERT_NE(g_GamepadMappings, nullptr);
    EXPECT_EQ(g_GamepadMappings->name, "env two");
    EXPECT_EQ(g_GamepadMappings->next->name, "env one");
    EXPECT_EQ(g_GamepadMappings->next->next->name, "bundle two");
    // A second call must not read the sources again, or the count would grow.
    GamepadMappings_LoadStartup();
    EXPECT_EQ(Count(), builtIn + 4) << "loaded once";

    // The built-in list has the XInput line and finds the pads it lists.
    bool xinput = false;
    for (GamepadMapping* m = g_GamepadMappings; m != nullptr; m = m->next) xinput |= m->guid == "xinput";
    EXPECT_TRUE(xinput);
    // Vendor 0x054c and product 0x05c4, low byte first, give the text
    // 030000004c050000c405000000000000.
    const uint8_t ds4[16] = {3, 0, 0, 0, 0x4c, 0x05, 0, 0, 0xc4, 0x05, 0, 0, 0, 0, 0, 0};
    ASSERT_NE(GamepadMappings_Find(ds4), nullptr);
    EXPECT_EQ(GamepadMappings_Find(ds4)->name, "PS4 Controller");
}

// The bundle's file has one line and the save area's has two, so the returned count tells which
// was read and that the two are not merged.
TEST_F(GamepadMappingSources, TheSaveAreaWinsOverTheBundleAndAMissingFileAddsNothing) {
    EXPECT_EQ(GamepadMappings_LoadFile("pads.txt"), 0);
    WriteFile(bundle + "pads.txt", "b1,bundle,a:b0\n");
    EXPECT_EQ(GamepadMappings_LoadFile("pads.txt"), 1);
    EXPECT_EQ(g_GamepadMappings->name, "bundle");
    WriteFile(save + "pads.txt", "s1,save,a:b0\ns2,save2,a:b0\n");
    EXPECT_EQ(GamepadMappings_LoadFile("pads.txt"), 2);
    // The bundle's record from the earlier load is still linked behind these two; loading a file
    // adds to the database and replaces nothing.
    EXPECT_EQ(g_GamepadMappings->name, "save2");
    EXPECT_EQ(GamepadMappings_LoadFile(nullptr), 0);
}

}  // namespace gamepad_mapping_test
