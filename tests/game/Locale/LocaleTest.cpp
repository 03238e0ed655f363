// The language state of the game: the built-in English table, the
// translation file reader, the offered languages, the start-up language,
// cycling and storing it, and loc's layers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "game/scr_locale/scr_locale.h"
#include "runner/Code/RefString.h"
#include "runner/IO/LoadSave.h"
#include "tests/game/GameHarness.h"

namespace {

using game_test::GameHarness;
using game_test::Text;

// Runs the game's own locale scripts inside a loaded harness and checks what they leave in the
// globals, in loc's answers and in the save area. Most tests put a localization.csv, and some a
// settings.ini, in place first and then call Init, which builds locale_id, locale_en and
// locale_langs from them. Table and the split test skip Init and call the reader's scripts
// directly. The environment belongs to the whole process, so every change to it here is undone
// when the test or scope ends.
class LocaleTest : public game_test::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        // The save area lives under XDG_DATA_HOME: a folder of this test's own.
        const char* old = std::getenv("XDG_DATA_HOME");
        // Recorded before the first assertion: gtest runs TearDown even when SetUp fails, and
        // TearDown decides from these two members what to restore. The text is copied because the
        // pointer from getenv need not survive the setenv below.
        hadDataHome = old != nullptr;
        if (old != nullptr) dataHome = old;
        ASSERT_FALSE(dataFolder.Path().empty());
        setenv("XDG_DATA_HOME", dataFolder.Path().c_str(), 1);
        // Built only after XDG_DATA_HOME points at the temporary folder, so that the game finds
        // its save area there.
        game = std::make_unique<GameHarness>(std::vector<game_test::Placed>{}, game_test::HarnessOptions{.saveArea = false});
        ASSERT_TRUE(game->Load()) << capture.Errors();
    }
    void TearDown() override {
        // The game goes first, while the variable still names the temporary folder, so nothing it
        // does on the way out can touch the user's real save area.
        game.reset();
        if (hadDataHome)
            setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        GameTest::TearDown();
    }
    // The harness is created with no placed instances, so the global object serves as both self
    // and other for every call.
    CInstance* Self() { return reinterpret_cast<CInstance*>(g_GlobalObject); }
    template <class... A>
    vnl::Local Call(CompiledScriptFn fn, A&&... a) {
        return vnl::CallScript(Self(), Self(), fn, std::forward<A>(a)...);
    }
    // pRefString is read only once the kind is known to be a string; any other kind gives a marker
    // that shows up in the failed comparison.
    static std::string TextOf(const RValue& v) {
        return RValue_Kind(&v) == VALUE_STRING ? RefCountedString_Text(v.pRefString) : "<not a string>";
    }
    // The returned value lives until the end of the return statement, long enough for TextOf to
    // copy its characters into a std::string.
    std::string Loc(const char* key) {
        Text k(key);
        return TextOf(Call(scr_locale::vnl_Script_loc, k));
    }
    // The file as the bundle's copy (beside the data file) or the save area's.
    void PutFile(const std::string& name, const std::string& bytes, bool save) {
        // An assertion here leaves only this helper, not the calling test. Both branches write the
        // bytes unchanged, which the CR LF and byte-order mark cases need.
        if (save) {
            ASSERT_TRUE(LoadSave_WriteSaveFile(name.c_str(), bytes.data(), int32_t(bytes.size())));
        } else {
            std::ofstream(game->Folder() + "/" + name, std::ios::binary) << bytes;
        }
    }
    std::string SaveFile(const std::string& name) {
        char path[4096];
        // A file that does not exist reads as an empty string; the marker is returned only when no
        // path can be resolved.
        if (LoadSave_ResolveWritePath(path, sizeof path, name.c_str()) != 0) return "<no path>";
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The table read from bytes as "localization.csv": "code.key=text" lines,
    // sorted, with every language's struct listed even when empty ("code:").
    std::string Table(const std::string& bytes) {
        // Written to the save area because that copy is preferred over the bundle's. Each call
        // relies on replacing the file of the call before, so cases run in a loop do not mix.
        PutFile("localization.csv", bytes, true);
        Text path("localization.csv");
        vnl::Local t = Call(scr_locale::vnl_Script_locale_load_csv, path);
        // The set makes the result independent of the order of the struct's members. It sorts by
        // byte and '.' comes before ':', so a language's entries precede its own marker, as in
        // "de.a=b|de:|".
        std::set<std::string> lines;
        EXPECT_EQ(RValue_Kind(&t), VALUE_OBJECT);
        // A fatal assertion cannot be used in a function that returns a value, so the check above
        // records the failure and this line leaves.
        if (RValue_Kind(&t) != VALUE_OBJECT) return "<not a struct>";
        ForEach(t.pObj, [&](const char* code, const RValue& col) {
            lines.insert(std::string(code) + ":");
            if (RValue_Kind(&col) != VALUE_OBJECT) {
                lines.insert(std::string(code) + "<not a struct>");
                return;
            }
            ForEach(col.pObj, [&](const char* key, const RValue& text) {
                lines.insert(std::string(code) + "." + key + "=" + TextOf(text));
            });
        });
        std::string out;
        for (const std::string& l : lines) out += l + "|";
        return out;
    }
    // Each listed member of a struct.
    template <class F>
    static void ForEach(QXObjectBase* o, F&& f) {
        // A struct without a member map is treated as empty, so an empty table gives "" in Table.
        if (o == nullptr || o->members == nullptr) return;
        for (const VariableMapEntry& e : *o->members) {
            // Entries without a set value are passed over and so are neither listed nor counted.
            if (e.value == nullptr || RValue_IsUnset(e.value)) continue;
            f(Variable_GetName(e.key), *e.value);
        }
    }
    // Items are parted by one blank, so an empty last item shows as a trailing blank: "a" and ""
    // give "a ". An empty array and an array holding one empty string both give "".
    static std::string Joined(const RValue* a) {
        if (a == nullptr || RValue_Kind(a) != VALUE_ARRAY) return "<not an array>";
        std::string out;
        for (int i = 0; i < a->pRefArray->length; ++i) {
            vnl::Local item = vnl::Item(*a, i);
            out += (i > 0 ? " " : "") + TextOf(item);
        }
        return out;
    }
    std::string Langs() { return Joined(Global("locale_langs")); }
    // May be called again within a test; the stored settings and the system's language are then
    // taken anew.
    void Init() { Call(scr_locale::vnl_Script_locale_init); }

    // Declared before game and so destroyed after it: the folder outlives everything that may use
    // it.
    game_test::TempFolder dataFolder;
    std::string dataHome;
    bool hadDataHome = false;
    // Exists before SetUp runs, so the messages of a failed load can be shown there.
    wad_test::ConsoleCapture capture;
    std::unique_ptr<GameHarness> game;
};

}  // namespace

namespace {

TEST_F(LocaleTest, BuiltInEnglishTextsAndKeyFallback) {
    Init();
    EXPECT_EQ(TextOf(*Global("locale_id")), "en");
    const RValue* en = Global("locale_en");
    ASSERT_NE(en, nullptr);
    int count = 0;
    // Adds 1 for each string member. The total is exact, so adding or removing a built-in text
    // means changing the number below.
    ForEach(en->pObj, [&](const char*, const RValue& v) { count += RValue_Kind(&v) == VALUE_STRING; });
    EXPECT_EQ(count, 200);
    struct Case {
        const char* key;
        const char* text;
    };
    // The first element names its type so that the list's element type can be deduced. The last
    // case has no text in any layer, and loc answers with the key itself.
    for (const Case& c : {Case{"hud_food", "FOOD"},
                          {"goal_migration_title", "THE\nGREAT\nMIGRATION"},
                          {"language_name", "ENGLISH"},
                          {"tree_hint", "DRAG TO PAN    WHEEL TO ZOOM    CLICK A NODE TO GROW IT"},
                          {"perk_purple_desc",
                           "Adds glow to your mycelia and sends a purple pulse once in a while.\n\nPress F to turn it "
                           "on/off"},
                          {"no_such_key", "no_such_key"}}) {
        EXPECT_EQ(Loc(c.key), c.text) << c.key;
    }
    EXPECT_NE(Loc("tut_rain").find('\''), std::string::npos) << Loc("tut_rain");
    EXPECT_EQ(Langs(), "en");
}

// Each rule of the reader on a small file; the table as sorted
// "code:" and "code.key=text" entries.
TEST_F(LocaleTest, ReaderRules) {
    struct Case {
        const char* what;
        std::string file;
        std::string table;
    };
    // Some cases traced: in "key,de;fr" there is one comma and one semicolon, so commas win and
    // "de;fr" is a single code. With rows "a,1,2" and "a,,3" the empty cell leaves de at 1 while
    // fr becomes 3. With two de columns, "a,1,2" gives 2, but "b,3," gives 3, since an empty right
    // cell does not erase the left one. With two key columns, "x,1,y" is filed under y, and the
    // last key column also appears as a language called key.
    const std::vector<Case> cases = {
        {"plain", "key,en,de\nhud_food,Food,Essen\n", "de.hud_food=Essen|de:|en.hud_food=Food|en:|"},
        {"byte-order mark", "\xEF\xBB\xBFkey,de\na,b\n", "de.a=b|de:|"},
        {"semicolons when more than commas", "key;de\na;x, y\n", "de.a=x, y|de:|"},
        {"a tie keeps commas", "key,de;fr\na,b;c\n", "de;fr.a=b;c|de;fr:|"},
        {"CR LF lines", "key,de\r\na,b\r\n", "de.a=b|de:|"},
        {"quoted text over two lines", "key,de\na,\"one\ntwo\"\n", "de.a=one\ntwo|de:|"},
        {"backslash n in a cell", "key,de\na,one\\ntwo\n", "de.a=one\ntwo|de:|"},
        {"doubled quote in a quoted cell", "key,de\na,\"say \"\"hi\"\"\"\n", "de.a=say \"hi\"|de:|"},
        {"quote in the middle of a cell", "key,de,fr\na,x\"y,z\",w\n", "de.a=x\"y,z\"|de:|fr.a=w|fr:|"},
        {"blank before the opening quote", "key,de\na, \"q\"\n", "de.a= \"q\"|de:|"},
        {"blanks kept in texts, trimmed in keys and codes", " key , de \n  a  , x \n", "de.a= x |de:|"},
        {"blank line skipped", "key,de\n\na,b\n", "de.a=b|de:|"},
        {"later row wins where filled", "key,de,fr\na,1,2\na,,3\n", "de.a=1|de:|fr.a=3|fr:|"},
        {"context and empty header ignored", "key,context,,de\na,note,x,y\n", "de.a=y|de:|"},
        {"the right one of two equal codes", "key,de,de\na,1,2\nb,3,\n", "de.a=2|de.b=3|de:|"},
        {"the last key column", "key,de,key\nx,1,y\n", "de.y=1|de:|key.y=y|key:|"},
        {"capital Key: empty table", "Key,de\na,b\n", ""},
        {"empty first line: empty table", "\nkey,de\na,b\n", ""},
        {"empty file", "", ""},
        {"row shorter and longer than the header", "key,de,fr\na,1\nb,2,3,4\n",
         "de.a=1|de.b=2|de:|fr.b=3|fr:|"},
        {"unclosed record dropped, earlier rows kept", "key,de\na,1\nb,\"open\nc,2\n", "de.a=1|de:|"},
        {"multi-byte text unchanged", "key,ru,zh-Hans\na,\xD0\x95\xD0\xB4\xD0\xB0,\xE9\xA3\x9F\xE7\x89\xA9\n",
         "ru.a=\xD0\x95\xD0\xB4\xD0\xB0|ru:|zh-Hans.a=\xE9\xA3\x9F\xE7\x89\xA9|zh-Hans:|"},
        {"a language without rows", "key,de,fr\na,1,\n", "de.a=1|de:|fr:|"},
    };
    for (const Case& c : cases) EXPECT_EQ(Table(c.file), c.table) << c.what;
}

TEST_F(LocaleTest, UnclosedQuoteLogsTheLineItBeganOn) {
    EXPECT_EQ(Table("key,de\na,1\nb,2\nc,\"x\nd,3\n"), "de.a=1|de.b=2|de:|");
    EXPECT_NE((capture.Release() + capture.Debug()).find("line 4"), std::string::npos) << (capture.Release() + capture.Debug());
}

TEST_F(LocaleTest, SaveAreaCopyWinsOverTheBundle) {
    // With no copy in the save area yet, this read has to reach the bundle's file. Table then adds
    // the save area's copy under the same name, and "save" replaces "bundle".
    PutFile("localization.csv", "key,de\na,bundle\n", false);
    Text path("localization.csv");
    vnl::Local t = Call(scr_locale::vnl_Script_locale_load_csv, path);
    ASSERT_EQ(RValue_Kind(&t), VALUE_OBJECT);
    const RValue* de = t.pObj->FindVariable("de");
    ASSERT_NE(de, nullptr) << "the bundle's file was not read";
    EXPECT_EQ(TextOf(*de->pObj->FindVariable("a")), "bundle");
    EXPECT_EQ(Table("key,de\na,save\n"), "de.a=save|de:|");
}

TEST_F(LocaleTest, UnopenableFileGivesTheEmptyTableAndEnglish) {
    // de has two texts here and would be offered if the file were read, so a list of only "en"
    // below proves that it was not.
    PutFile("localization.csv", "key,de\na,1\nb,2\n", true);
    // Every text-file slot taken: the file exists but cannot be opened.
    std::vector<int> open;
    // 64 is only an upper bound: the loop stops at the first open that throws or returns no valid
    // id. The ids are kept so that they can be closed at the end.
    for (int i = 0; i < 64; ++i) {
        Text name(("slot" + std::to_string(i) + ".txt").c_str());
        QXCFunctionRef ref{"file_text_open_write", -1};
        ASSERT_TRUE(Function_Find(ref.name, &ref.index));
        vnl::Local id;
        try {
            id = vnl::CallBuiltin(Self(), Self(), ref, name);
        } catch (const QXVNLException&) {
            break;
        }
        if (RValue_Kind(&id) != VALUE_NUMBER || id.val < 0) break;
        open.push_back(int(id.val));
    }
    ASSERT_FALSE(open.empty());
    {
        QXCFunctionRef exists{"file_exists", -1};
        ASSERT_TRUE(Function_Find(exists.name, &exists.index));
        Text name("localization.csv");
        // The file is still reported as existing, so the failure tested next comes from opening it
        // and not from its absence.
        ASSERT_EQ(vnl::CallBuiltin(Self(), Self(), exists, name).val, 1) << open.size();
    }
    const auto all = [&] { return capture.Release() + capture.Debug() + capture.Errors(); };
    // The captured text is taken before and after Init and the two counts are subtracted, so
    // earlier output does not count towards the single expected line.
    const std::string before = all();
    Init();
    const std::string after = all();
    // One line of the game's about the file during the start-up.
    const auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(Langs(), "en");
    EXPECT_EQ(Loc("hud_food"), "FOOD");
    EXPECT_EQ(count(after, "localization.csv cannot be opened") - count(before, "localization.csv cannot be opened"),
              1u)
        << after;
    QXCFunctionRef close{"file_text_close", -1};
    ASSERT_TRUE(Function_Find(close.name, &close.index));
    // Gives the text-file slots back before the fixture takes the game down.
    for (int id : open) vnl::CallBuiltin(Self(), Self(), close, id);
}

TEST_F(LocaleTest, SplitBothSeparators) {
    struct Case {
        const char* record;
        const char* sep;
        const char* fields;
    };
    // The expected text also shows the number of fields: "a," gives "a " with an empty second
    // field, while the unclosed quote gives plain "a", so the open field is dropped rather than
    // kept empty.
    for (const Case& c : {Case{"a,b", ",", "a b"},
                          {"a;b,c", ";", "a b,c"},
                          {"", ",", ""},
                          {"a,", ",", "a "},
                          {"\"x,y\",z", ",", "x,y z"},
                          {"\"\"", ",", ""},
                          {"a,\"open", ",", "a"}}) {
        Text record(c.record);
        Text sep(c.sep);
        vnl::Local list = Call(scr_locale::vnl_Script_locale_csv_split, record, sep);
        EXPECT_EQ(Joined(&list), c.fields) << c.record;
    }
    Text record(",");
    Text sep(",");
    vnl::Local two = Call(scr_locale::vnl_Script_locale_csv_split, record, sep);
    ASSERT_EQ(RValue_Kind(&two), VALUE_ARRAY);
    // Two empty fields join to a single blank, so the length is checked directly.
    EXPECT_EQ(two.pRefArray->length, 2);
}

TEST_F(LocaleTest, LayersAndOfferedLanguages) {
    // Two filled cells are enough to be offered: de has Essen and Extra, xx has X1 and X2. The en
    // column fills only hud_food and file_only, which leaves hud_water to the built-in table.
    PutFile("localization.csv",
            "key,en,de,fr,xx,ja\n"
            "hud_food,Grub,Essen,,X1,J1\n"
            "hud_water,,,Eau,X2,\n"
            "file_only,Only,,,,\n"
            "extra,,Extra,,,\n",
            true);
    Init();
    // fr and ja have one text each: not offered; xx comes after the twelve.
    EXPECT_EQ(Langs(), "en de xx");
    // The file's English goes before the built-in text, which would be "FOOD".
    EXPECT_EQ(Loc("hud_food"), "Grub");
    EXPECT_EQ(Loc("file_only"), "Only");
    Text de("de");
    Call(scr_locale::vnl_Script_locale_set, de);
    EXPECT_EQ(Loc("hud_food"), "Essen");
    EXPECT_EQ(Loc("hud_water"), "WATER");  // empty in de and en: the built-in text
    EXPECT_EQ(Loc("file_only"), "Only");   // from the file's en
    EXPECT_EQ(Loc("nothing"), "nothing");
    Text fr("fr");
    Call(scr_locale::vnl_Script_locale_set, fr);  // not offered
    // Asking for a language that is not offered switches to English instead of staying on de. The
    // file's "Eau" is therefore not used for hud_water.
    EXPECT_EQ(TextOf(*Global("locale_id")), "en");
    EXPECT_EQ(Loc("hud_water"), "WATER");
}

// The system locale through the environment SDL reads.
class ScopedLocaleEnv {
public:
    // Sets all four variables to the same value, since one left over from the machine could
    // otherwise take precedence over the tested one.
    explicit ScopedLocaleEnv(const char* value) {
        for (const char* name : kNames) {
            const char* old = std::getenv(name);
            // The flag keeps an unset variable apart from one set to an empty text, and the old
            // text is copied before setenv replaces it.
            m_old.emplace_back(old != nullptr, old != nullptr ? old : "");
            setenv(name, value, 1);
        }
    }
    ~ScopedLocaleEnv() {
        // m_old was filled in the order of kNames, so one index serves both.
        for (size_t i = 0; i < std::size(kNames); ++i) {
            if (m_old[i].first)
                setenv(kNames[i], m_old[i].second.c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
    }

private:
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};
    std::vector<std::pair<bool, std::string>> m_old;
};

// Builds one column per code with two rows, such as "a,de1,fr1" and "b,de2,fr2" under "key,de,fr".
// Two texts per language are needed for each to be offered. English has no column and comes from
// the built-in table.
std::string AllLanguagesFile() {
    std::string header = "key";
    std::string a = "a", b = "b";
    for (const char* code : {"de", "fr", "es", "it", "pt-BR", "ru", "uk", "zh-Hant", "zh-Hans", "ko", "ja", "xx"}) {
        header += std::string(",") + code;
        a += std::string(",") + code + "1";
        b += std::string(",") + code + "2";
    }
    return header + "\n" + a + "\n" + b + "\n";
}

TEST_F(LocaleTest, SystemLanguageMapping) {
    PutFile("localization.csv", AllLanguagesFile(), true);
    Init();
    ASSERT_EQ(Langs(), "en de fr es it pt-BR ru uk zh-Hant zh-Hans ko ja xx");
    struct Case {
        const char* env;
        const char* code;
    };
    // European Portuguese maps to the one Portuguese offered, the region decides between the two
    // Chinese scripts whatever its case, and a language that is not offered gives English.
    for (const Case& c : {Case{"pt_PT.UTF-8", "pt-BR"},
                          {"pt_BR.UTF-8", "pt-BR"},
                          {"zh_hk.UTF-8", "zh-Hant"},
                          {"zh_TW.UTF-8", "zh-Hant"},
                          {"zh_CN.UTF-8", "zh-Hans"},
                          {"de_DE.UTF-8", "de"},
                          {"xx_XX.UTF-8", "xx"},
                          {"nl_NL.UTF-8", "en"}}) {
        // Lives for one pass of the loop, so the old environment is back before the next value is
        // set.
        ScopedLocaleEnv env(c.env);
        EXPECT_EQ(TextOf(Call(scr_locale::vnl_Script_locale_system)), c.code) << c.env;
    }
    {
        // The system's language is taken at start-up but never stored.
        ScopedLocaleEnv env("de_DE.UTF-8");
        Init();
        EXPECT_EQ(TextOf(*Global("locale_id")), "de");
        EXPECT_EQ(SaveFile("settings.ini").find("language"), std::string::npos);
    }
    {
        // A stored code no longer offered gives English, whatever the system says.
        ScopedLocaleEnv env("de_DE.UTF-8");
        PutFile("settings.ini", "[game]\nlanguage=\"gone\"\n", true);
        Init();
        EXPECT_EQ(TextOf(*Global("locale_id")), "en");
    }
}

TEST_F(LocaleTest, CycleWrapsAndStoresKeepingOtherSections) {
    PutFile("localization.csv", "key,de,fr\na,1,2\nb,1,2\n", true);
    PutFile("settings.ini", "[display]\nfullscreen=\"0.000000\"\n[audio]\nvolume_sfx=\"0.500000\"\n", true);
    // With no stored language and this locale the game starts in English, the first entry, which
    // the steps below count from.
    ScopedLocaleEnv env("C");
    Init();
    ASSERT_EQ(Langs(), "en de fr");
    struct Step {
        int dir;
        const char* code;
    };
    // In "en de fr" a step of -1 from index 0 wraps to fr at index 2, and +1 from there wraps back
    // to en. Each step starts where the last one ended, so their order matters.
    for (const Step& s : {Step{-1, "fr"}, {1, "en"}, {1, "de"}, {1, "fr"}, {1, "en"}}) {
        Call(scr_locale::vnl_Script_locale_cycle, s.dir);
        EXPECT_EQ(TextOf(*Global("locale_id")), s.code);
        const std::string ini = SaveFile("settings.ini");
        // The file is read back after every step, so each cycle has to store its choice at once
        // and keep the keys of the display and audio sections.
        EXPECT_NE(ini.find(std::string("language=\"") + s.code + "\""), std::string::npos) << ini;
        EXPECT_NE(ini.find("fullscreen"), std::string::npos) << ini;
        EXPECT_NE(ini.find("volume_sfx"), std::string::npos) << ini;
    }
}

TEST_F(LocaleTest, CycleWithOnlyEnglishStoresEnglish) {
    ScopedLocaleEnv env("C");
    Init();
    // With one entry both directions lead back to it, yet the choice is still written, so the file
    // names English after the first step.
    for (int dir : {-1, 1}) {
        Call(scr_locale::vnl_Script_locale_cycle, dir);
        EXPECT_EQ(TextOf(*Global("locale_id")), "en");
        EXPECT_NE(SaveFile("settings.ini").find("language=\"en\""), std::string::npos);
    }
}

// Every literal key the game's units pass to loc is in the built-in table.
TEST_F(LocaleTest, EveryKeyTheGamePassesToLocIsBuiltIn) {
    Init();
    const RValue* en = Global("locale_en");
    ASSERT_NE(en, nullptr);
    // Captures a constant's name and its key. Calls refer to the same constant with "str_" in
    // front, which the next pattern leaves out of its capture so that the names match.
    const std::regex constant("VNL_STRING\\((\\w+), \"([a-z0-9_]+)\"\\)");
    const std::regex call("vnl_Script_loc, str_(\\w+)");
    int checked = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VN_GAME_SOURCE_DIR)) {
        if (entry.path().extension() != ".cpp") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        // Held in a named string because the regex iterators point into it for as long as they
        // run.
        const std::string src = text.str();
        // Filled anew for each source file, so a constant has to be defined in the file that uses
        // it. Otherwise the marker below becomes the key and the check fails with the constant's
        // name.
        std::map<std::string, std::string> strings;
        for (std::sregex_iterator m(src.begin(), src.end(), constant), end; m != end; ++m)
            strings[(*m)[1]] = (*m)[2];
        for (std::sregex_iterator m(src.begin(), src.end(), call), end; m != end; ++m) {
            const std::string key = strings.count((*m)[1]) ? strings[(*m)[1]] : "<no constant " + (*m)[1].str() + ">";
            EXPECT_TRUE(en->pObj->HasVariable(key.c_str())) << key << " in " << entry.path();
            ++checked;
        }
    }
    // Without this the test would also pass if the folder held no sources or the patterns matched
    // nothing.
    EXPECT_GT(checked, 0);
}

}  // namespace
