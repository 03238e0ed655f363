// INI files: the reading rules, the byte-exact text written back, the flush
// command, failed writes, and hostile bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "runner/IO/IniFile.h"
#include "runner/Platform/MemoryManager.h"
#include "tests/runner/IO/FileAreaFixture.h"

namespace {

// Flush hands back a heap text that the caller releases with VN_FREE, so it is copied into a
// std::string first. A null result becomes "<null>", which fails a comparison readably, since a
// std::string must not be built from null.
std::string FlushText(IniFile& ini) {
    char* text = ini.Flush();
    std::string out = text != nullptr ? text : "<null>";
    VN_FREE(text);
    return out;
}

// Null means the key is not stored, which differs from a stored empty value, "". The pointer leads
// into the key's own value string, so it must not be used after that key is changed or deleted, or
// after the IniFile is gone.
const char* Value(const IniFile& ini, const char* section, const char* key) {
    const IniKey* k = ini.GetKey(section, key);
    return k != nullptr ? k->value.c_str() : nullptr;
}

// Line ends are mixed on purpose, and the last line has none, so a=b also covers a value ended by
// the end of the text. "orphan line" has no equals sign and therefore becomes the start of the
// next key's name, line feed included.
const char kFixture[] =
    "\xEF\xBB\xBF"
    "lost=before the first section\n"
    "# a comment line\n"
    "[main]\n"
    "x = 1 ; note\n"
    "y = \"two words\"\r\n"
    "z='single \"q\"' trailing\n"
    "empty=\n"
    "empty2=   ; only a comment\n"
    "dup=first\n"
    "dup=second\n"
    "orphan line\n"
    "name=across\n"
    "; crlf comment\r\n"
    "c1=cr;comment\r\n"
    "#lf comment\n"
    "next=kept\t \n"
    "[main]\n"
    "x=ignored\n"
    "late=ignored too\n"
    "[other]\n"
    "a=b";

// An unquoted value ends at a comment sign and loses the blanks around it: "x = 1 ; note" gives
// "1". A quoted value ends at its closing quote, so the word after z's value is dropped. Of two
// equal keys the first wins, a key with an empty value is not stored, and names are
// case-sensitive.
TEST(IniFile, ReadingFollowsTheRules) {
    IniFile ini;
    ini.LoadFromString(kFixture);
    struct Case {
        const char* section;
        const char* key;
        const char* value;  // null: not stored
    } cases[] = {
        {"main", "x", "1"},
        {"main", "y", "two words"},
        {"main", "z", "single \"q\""},
        {"main", "empty", nullptr},
        {"main", "empty2", nullptr},
        {"main", "dup", "first"},
        {"main", "orphan line\nname", "across"},
        {"main", "name", nullptr},
        {"main", "c1", "cr"},
        {"main", "next", "kept"},
        {"main", "late", nullptr},
        {"other", "a", "b"},
        {"main", "lost", nullptr},
        {"MAIN", "x", nullptr},
    };
    for (const Case& c : cases) {
        const char* v = Value(ini, c.section, c.key);
        if (c.value == nullptr) {
            EXPECT_EQ(v, nullptr) << c.key;
        } else {
            // EXPECT_STREQ accepts a null v and reports it as a mismatch, so a missing key fails
            // its row and the loop goes on.
            EXPECT_STREQ(v, c.value) << c.key;
        }
    }
    // The text has three headers but gives two sections: the second [main] neither opens a new
    // section nor adds its keys to the first.
    EXPECT_EQ(ini.SectionCount(), 2);
    EXPECT_NE(ini.FindSection("other"), nullptr);
    // Loading does not count as a change, so a file that was merely read is not written back by a
    // flush.
    EXPECT_FALSE(ini.Changed());
}

TEST(IniFile, FlushWritesEverythingInCreationOrder) {
    IniFile ini;
    ini.LoadFromString(kFixture);
    // "aaa" would come first in alphabetical order, but it was created last and so is written
    // last. In the same way a-new-key follows the loaded keys of main, and x keeps its first place
    // when its value changes.
    EXPECT_TRUE(ini.WriteString("aaa", "k", "v"));
    EXPECT_TRUE(ini.WriteString("main", "a-new-key", "n"));
    EXPECT_TRUE(ini.WriteString("main", "x", "changed"));
    // A null value is stored as an empty one and written as null="", while a null section or key
    // is refused and leaves nothing behind.
    EXPECT_TRUE(ini.WriteString("other", "null", nullptr));
    EXPECT_FALSE(ini.WriteString(nullptr, "k", "v"));
    EXPECT_FALSE(ini.WriteString("main", nullptr, "v"));
    // Values are written in double quotes, except z, which holds double quotes itself and so gets
    // single ones. Each entry ends in CR LF, but the line feed inside the name "orphan line\nname"
    // is written unchanged.
    EXPECT_EQ(FlushText(ini),
              "[main]\r\nx=\"changed\"\r\ny=\"two words\"\r\nz='single \"q\"'\r\ndup=\"first\"\r\n"
              "orphan line\nname=\"across\"\r\nc1=\"cr\"\r\nnext=\"kept\"\r\na-new-key=\"n\"\r\n"
              "[other]\r\na=\"b\"\r\nnull=\"\"\r\n[aaa]\r\nk=\"v\"\r\n");
    // The result tells whether something was removed, so deleting the same key or section again
    // gives false.
    EXPECT_TRUE(ini.DeleteKey("main", "y"));
    EXPECT_FALSE(ini.DeleteKey("main", "y"));
    EXPECT_TRUE(ini.DeleteSection("other"));
    EXPECT_FALSE(ini.DeleteSection("other"));
    EXPECT_EQ(FlushText(ini),
              "[main]\r\nx=\"changed\"\r\nz='single \"q\"'\r\ndup=\"first\"\r\n"
              "orphan line\nname=\"across\"\r\nc1=\"cr\"\r\nnext=\"kept\"\r\na-new-key=\"n\"\r\n"
              "[aaa]\r\nk=\"v\"\r\n");
}

// Every section, key and value of a file, in the flushed order.
std::vector<std::string> Entries(const IniFile& ini) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < ini.SectionCount(); ++i) {
        const IniSection* s = ini.SectionAt(i);
        std::vector<const IniKey*> keys;
        for (const auto& entry : s->keys) keys.push_back(entry.second.get());
        // The flushed order is the order of index, not that of walking the keys container, so the
        // keys are sorted before they are listed.
        std::sort(keys.begin(), keys.end(), [](const IniKey* a, const IniKey* b) { return a->index < b->index; });
        out.push_back("[" + s->name + "]");
        for (const IniKey* k : keys) out.push_back(s->name + " | " + k->name + " | " + k->value);
    }
    return out;
}

// Names and values that the reader would split into other keys or sections
// are stored as they read back: the flushed text, read again, holds exactly
// the entries written, no more and no fewer.
TEST(IniFile, WrittenTextsReadBackAsWritten) {
    // The first three texts are what is passed in, the last three what must be stored. In a name,
    // CR and LF each become one space, so "k\r\n[u]\nv" turns into "k  [u] v" with two spaces
    // after the k. Signs that would end or hide the name become an underscore.
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        const char* storedSection;
        const char* storedKey;
        const char* storedValue;
    } cases[] = {
        {"s", "quote", "say \"hi\"", "s", "quote", "say \"hi\""},
        {"s", "both", "it's \"x\"", "s", "both", "it's 'x'"},
        {"s\n[t]", "k\r\n[u]\nv", "line\r\n[evil]\nw=1", "s [t_", "k  [u] v", "line  [evil] w=1"},
        {"x] evil=1 [", "k", "v", "x_ evil=1 [", "k", "v"},
        {"s", "a=b", "c", "s", "a_b", "c"},
        {"s", "[t]", "1", "s", "_t]", "1"},
        {"s", "#hidden", "2", "s", "_hidden", "2"},
        {"s", ";other", "3", "s", "_other", "3"},
        {"s", "  padded\t", "4", "s", "padded", "4"},
        {"s", "tail #", "5", "s", "tail _", "5"},
        {"s", "", "empty name", "s", "", "empty name"},
        {"", "k", "empty section", "", "k", "empty section"},
        {"[[a", "b[c]=", " spaced ", "[[a", "b[c]_", " spaced "},
    };
    IniFile ini;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section + std::string(" / ") + c.key);
        ASSERT_TRUE(ini.WriteString(c.section, c.key, c.value));
        // Checked before any flush, which shows that WriteString itself adapts the texts and that
        // lookups need the adapted names.
        EXPECT_STREQ(Value(ini, c.storedSection, c.storedKey), c.storedValue);
    }
    const std::string text = FlushText(ini);
    IniFile again;
    again.LoadFromString(text.c_str());
    // Comparing the complete lists also catches entries that appear from nowhere, which looking up
    // the expected keys would miss.
    EXPECT_EQ(Entries(again), Entries(ini)) << text;
    for (const Case& c : cases) EXPECT_STREQ(Value(again, c.storedSection, c.storedKey), c.storedValue) << text;
}

class IniFileOnDisk : public file_area_test::FileAreaTest {};

TEST_F(IniFileOnDisk, TheTextComesFromTheSaveAreaElseTheBundle) {
    WriteFile(bundle + "settings.ini", "[a]\nfrom=bundle\n");
    {
        // The third argument set to true passes over the save area. The second makes no difference
        // to which file is chosen here.
        IniFile ini("settings.ini", false, false);
        EXPECT_STREQ(Value(ini, "a", "from"), "bundle");
    }
    WriteFile(save + "settings.ini", "\xEF\xBB\xBF[a]\nfrom=save\n");
    IniFile fromSave("settings.ini", false, false);
    EXPECT_STREQ(Value(fromSave, "a", "from"), "save");
    IniFile preloaded("settings.ini", true, false);
    EXPECT_STREQ(Value(preloaded, "a", "from"), "save");
    IniFile bundleOnly("settings.ini", true, true);
    EXPECT_STREQ(Value(bundleOnly, "a", "from"), "bundle");
    // Written back without the byte-order mark, into the save area.
    fromSave.WriteString("a", "more", "1");
    VN_FREE(fromSave.Flush());
    EXPECT_EQ(ReadFile(save + "settings.ini"), "[a]\r\nfrom=\"save\"\r\nmore=\"1\"\r\n");
    EXPECT_EQ(ReadFile(bundle + "settings.ini"), "[a]\nfrom=bundle\n");

    // A missing file gives an empty IniFile, not an error. The first flush after a change creates
    // the file along with its folder "new".
    IniFile missing("new/fresh.ini", false, false);
    EXPECT_EQ(missing.SectionCount(), 0);
    VN_FREE(missing.Flush());
    EXPECT_FALSE(Exists(save + "new/fresh.ini"));  // unchanged: nothing written
    missing.WriteString("s", "k", "v");
    VN_FREE(missing.Flush());
    EXPECT_EQ(ReadFile(save + "new/fresh.ini"), "[s]\r\nk=\"v\"\r\n");
}

TEST_F(IniFileOnDisk, TheFlushCommandWritesAtOnce) {
    IniFile ini("cmd.ini", false, false);
    ini.WriteString("audio", "volume", "0.5");
    EXPECT_FALSE(Exists(save + "cmd.ini"));
    // This section, key and value are taken as a command to flush, not as data: the file appears
    // at once and Changed() is reset. Other keys in SYSTEM_COMMAND also return true, yet nothing
    // is stored for them.
    EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"));
    EXPECT_EQ(ReadFile(save + "cmd.ini"), "[audio]\r\nvolume=\"0.5\"\r\n");
    EXPECT_FALSE(ini.Changed());
    EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "OTHER", "NOW"));
    EXPECT_EQ(ini.FindSection("SYSTEM_COMMAND"), nullptr);
    // A text made from a string is never written.
    IniFile text;
    text.WriteString("s", "k", "v");
    text.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW");
    EXPECT_EQ(Listing(save), "cmd.ini;");
}

TEST_F(IniFileOnDisk, AFailedWriteKeepsTheChangeForTheNextFlush) {
    IniFile ini("keep.ini", false, false);
    ini.WriteString("s", "k", "1");
    VN_FREE(ini.Flush());
    ini.WriteString("s", "k", "2");
    // The fault hits one write only, since the later flush succeeds without the fault being taken
    // back.
    win32::SetFileFault(win32::FileFault::Write);
    // Flush returns the full text even when writing fails. The failure shows in the debug output,
    // in Changed() staying true and in the old file being left whole.
    const std::string out = DebugOutput([&] { EXPECT_EQ(FlushText(ini), "[s]\r\nk=\"2\"\r\n"); });
    EXPECT_NE(out.find("keep.ini"), std::string::npos) << out;
    EXPECT_TRUE(ini.Changed());
    EXPECT_EQ(ReadFile(save + "keep.ini"), "[s]\r\nk=\"1\"\r\n");
    VN_FREE(ini.Flush());
    EXPECT_FALSE(ini.Changed());
    EXPECT_EQ(ReadFile(save + "keep.ini"), "[s]\r\nk=\"2\"\r\n");
}

// Hostile bytes: any input parses without reading outside it; once written
// back, the text reads back to itself after at most one more pass (values
// holding both quotes are cut at the first reading).
TEST(IniFile, RandomBytesParseAndSettleWhenWrittenBack) {
    // The seed is fixed and the raw generator output is used, so each run tries the same inputs
    // and a failure can be repeated.
    std::mt19937 random(4117);
    const char alphabet[] = "[]=\"'#;\r\n \tab1";
    for (int round = 0; round < 3000; ++round) {
        std::string bytes(random() % 200, '\0');
        // Every third round draws from all 256 byte values. The others use the alphabet of signs
        // the reader treats specially, minus its terminating zero, so that sections, quotes and
        // comments turn up often.
        const bool anyByte = round % 3 == 0;
        for (char& c : bytes)
            c = anyByte ? char(random() % 256) : alphabet[random() % (sizeof alphabet - 1)];
        IniFile first;
        first.LoadFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        const std::string once = FlushText(first);
        // Rounds with arbitrary bytes check only that loading and flushing complete; the
        // comparison below is for the alphabet rounds.
        if (anyByte) continue;
        IniFile second;
        second.LoadFromString(once.c_str());
        const std::string twice = FlushText(second);
        IniFile third;
        third.LoadFromString(twice.c_str());
        ASSERT_EQ(FlushText(third), twice) << bytes;
    }
}

}  // namespace
