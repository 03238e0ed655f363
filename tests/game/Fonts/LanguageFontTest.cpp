// The language fonts: the font file of each language, loading and replacing
// the two UI fonts when the language changes, fitting a file font to the
// font it stands in for, and measuring ink heights offscreen.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "game/scr_locale/scr_locale.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/RefString.h"
#include "tests/game/GameHarness.h"
#include "tests/support/BuiltinCalls.h"
#include "tests/support/Values.h"

namespace {

using game_test::BuiltinRecorder;
using game_test::GameHarness;
using game_test::Text;
namespace fonts = scr_locale::fonts;

constexpr uint32_t kFontRef = 0x01000006;
const char kLatinFile[] = "fonts/cyrillic-ger-spa-port.ttf";

class LanguageFontTest : public game_test::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        game = std::make_unique<GameHarness>(std::vector<game_test::Placed>{},
                                             game_test::HarnessOptions{.graphics = true});
        // DejaVu Sans stands in as the file of the Latin and Cyrillic languages.
        std::filesystem::create_directories(game->Folder() + "/fonts");
        std::filesystem::copy_file(VN_GAME_FONT_FILE, game->Folder() + "/" + kLatinFile);
        ASSERT_TRUE(game->Load()) << capture.Errors();
    }
    void TearDown() override {
        // The fonts a test made go with it.
        for (const char* g : {"locale_font", "locale_font_small"}) {
            const RValue* v = Global(g);
            if (v != nullptr && RValue_Kind(v) == VALUE_REF && Index(*v) > 0 && Exists(*v))
                calls.Call("font_delete", {*v});
        }
        calls.Clear();
        EXPECT_EQ(capture.Errors().find("ERROR"), std::string::npos) << capture.Errors();
        game.reset();
        GameTest::TearDown();
    }
    CInstance* Self() { return reinterpret_cast<CInstance*>(g_GlobalObject); }
    template <class... A>
    vnl::Local Call(CompiledScriptFn fn, A&&... a) {
        return vnl::CallScript(Self(), Self(), fn, std::forward<A>(a)...);
    }
    void Load(const char* lang) {
        Text code(lang);
        Call(fonts::vnl_Script_locale_font_load, code);
    }
    double InkH(const RValue& font, const char* text) {
        Text t(text);
        return Call(fonts::vnl_Script_locale_font_ink_h, font, t).val;
    }
    // A font handle's index (a reference's low word, a number as it is).
    static int Index(const RValue& v) {
        if (RValue_Kind(&v) == VALUE_REF) return int32_t(uint32_t(uint64_t(v.v64) & 0xFFFFFFFF));
        return RValue_Kind(&v) == VALUE_NUMBER ? int(v.val) : -99;
    }
    bool Exists(const RValue& f) { return calls.Call("font_exists", {f}).val != 0; }
    static std::string TextOf(const RValue* v) {
        return v != nullptr && RValue_Kind(v) == VALUE_STRING ? RefCountedString_Text(v->pRefString) : "<none>";
    }
    static bool IsFont0(const RValue* v) {
        return v != nullptr && RValue_Kind(v) == VALUE_REF && uint64_t(v->v64) == uint64_t(kFontRef) << 32;
    }
    double Width(const RValue& font, const char* text) {
        const RValue& was = calls.Call("draw_get_font", {});
        calls.Call("draw_set_font", {font});
        const double w = calls.Call("string_width", {Str(text)}).val;
        calls.Call("draw_set_font", {was});
        return w;
    }

    wad_test::ConsoleCapture capture;
    std::unique_ptr<GameHarness> game;
    BuiltinCalls calls;
};

TEST_F(LanguageFontTest, FontFileOfEachLanguage) {
    const std::map<std::string, std::string> want = {
        {"zh-Hans", "fonts/ch-sim.ttf"}, {"zh-Hant", "fonts/ch-sim.ttf"}, {"ko", "fonts/korean.otf"},
        {"ja", "fonts/japan.ttf"},       {"de", kLatinFile},              {"fr", kLatinFile},
        {"es", kLatinFile},              {"it", kLatinFile},              {"pt-BR", kLatinFile},
        {"ru", kLatinFile},              {"uk", kLatinFile},              {"en", ""},
        {"pt", ""},                      {"zh", ""},                      {"", ""}};
    for (const auto& [code, file] : want) {
        Text c(code.c_str());
        vnl::Local got = Call(fonts::vnl_Script_locale_font_file, c);
        EXPECT_EQ(TextOf(&got), file) << code;
    }
    vnl::Local number = Call(fonts::vnl_Script_locale_font_file, 5);
    EXPECT_EQ(TextOf(&number), "");
    vnl::Local none = Call(fonts::vnl_Script_locale_font_file);
    EXPECT_EQ(TextOf(&none), "");
}

// German loads two fonts from the file; French shares the file and reloads
// nothing; English deletes both and goes back to the built-in fonts; the two
// Chinese scripts share their file too (missing here, so the built-in fonts
// stay and nothing is made or deleted).
TEST_F(LanguageFontTest, LanguageChangesLoadAndDeleteFontsOnlyWhenTheFileChanges) {
    vnl::Local ui = Call(fonts::vnl_Script_ui_font);
    EXPECT_TRUE(IsFont0(&ui)) << "before any language: font 0";
    EXPECT_EQ(Index(Call(fonts::vnl_Script_ui_font_small)), -1);

    Load("de");
    ASSERT_NE(Global("locale_font"), nullptr);
    const RValue main = *Global("locale_font"), small = *Global("locale_font_small");
    EXPECT_GT(Index(main), 0);
    EXPECT_GT(Index(small), 0);
    EXPECT_NE(Index(main), Index(small));
    EXPECT_TRUE(Exists(main) && Exists(small));
    EXPECT_EQ(TextOf(Global("locale_font_path")), kLatinFile);
    EXPECT_EQ(Index(Call(fonts::vnl_Script_ui_font)), Index(main));
    EXPECT_EQ(Index(Call(fonts::vnl_Script_ui_font_small)), Index(small));

    {
        BuiltinRecorder recorder({"font_add", "font_delete"});
        Load("fr");
        EXPECT_TRUE(recorder.Calls().empty()) << "French shares German's file";
    }
    EXPECT_EQ(Index(*Global("locale_font")), Index(main));

    Load("en");
    EXPECT_FALSE(Exists(main));
    EXPECT_FALSE(Exists(small));
    EXPECT_TRUE(IsFont0(Global("locale_font")));
    EXPECT_EQ(Index(*Global("locale_font_small")), -1);
    EXPECT_EQ(TextOf(Global("locale_font_path")), "");
    vnl::Local back = Call(fonts::vnl_Script_ui_font);
    EXPECT_TRUE(IsFont0(&back));

    Load("zh-Hans");
    EXPECT_EQ(TextOf(Global("locale_font_path")), "fonts/ch-sim.ttf");
    EXPECT_TRUE(IsFont0(Global("locale_font"))) << "no such file in this bundle";
    BuiltinRecorder recorder({"font_add", "font_delete", "file_exists"});
    Load("zh-Hant");
    EXPECT_TRUE(recorder.Calls().empty()) << "the two Chinese scripts share a file";
}

// The fitted fonts measure as the fonts they stand in for: "HEXN" within
// max(1, 3 %) of font 0's ink height, and of the default font's for the
// small one, read back from offscreen surfaces.
TEST_F(LanguageFontTest, FittedFontsMatchTheInkHeightOfTheirReference) {
    Load("de");
    const RValue font0 = Ref(kFontRef, 0);
    const double want = InkH(font0, "HEXN");
    ASSERT_GT(want, 4);
    EXPECT_LE(std::abs(InkH(*Global("locale_font"), "HEXN") - want), std::max(1.0, want * 0.03));
    const double wantSmall = InkH(Num(-1), "HEXN");
    ASSERT_GT(wantSmall, 4);
    EXPECT_LE(std::abs(InkH(*Global("locale_font_small"), "HEXN") - wantSmall), std::max(1.0, wantSmall * 0.03));
}

// A file font is not held to the range 32..127 it is made with: Cyrillic
// draws with the German font, Chinese with the Chinese one.
TEST_F(LanguageFontTest, CyrillicDrawsWithTheLoadedFont) {
    Load("ru");
    const RValue& f = *Global("locale_font");
    EXPECT_GT(Width(f, "\xD0\x96"), Width(f, " ")) << "Zhe";
    EXPECT_GT(InkH(f, "\xD0\x96\xD0\xB8\xD0\xB7\xD0\xBD\xD1\x8C"), 0);
}

TEST_F(LanguageFontTest, ChineseDrawsWithTheChineseFont) {
    std::filesystem::copy_file(VN_GAME_CJK_FONT_FILE, game->Folder() + "/fonts/ch-sim.ttf");
    Load("zh-Hans");
    const RValue& zh = *Global("locale_font");
    ASSERT_GT(Index(zh), 0);
    EXPECT_GT(Width(zh, "\xE8\x8F\x8C"), Width(zh, " "));
    EXPECT_GT(InkH(zh, "\xE8\x8F\x8C"), 0);
}

// Measuring leaves the font, colour, alpha and both alignments as they
// were, restored in that order; nothing drawn measures 0; a text wider than
// the largest surface is measured on a surface 1024 wide.
TEST_F(LanguageFontTest, InkHeightRestoresTheDrawState) {
    calls.Call("draw_set_font", {Num(-1)});
    calls.Call("draw_set_colour", {Num(0x123456)});
    calls.Call("draw_set_alpha", {Num(0.4)});
    calls.Call("draw_set_halign", {Num(1)});
    calls.Call("draw_set_valign", {Num(2)});
    const RValue font0 = Ref(kFontRef, 0);
    {
        BuiltinRecorder recorder({"draw_set_font", "draw_set_color", "draw_set_alpha", "draw_set_halign",
                                  "draw_set_valign", "surface_create"});
        EXPECT_GT(InkH(font0, "HEXN"), 4);
        std::vector<std::string> names = recorder.Names();
        ASSERT_GE(names.size(), 5u);
        EXPECT_EQ(std::vector<std::string>(names.end() - 5, names.end()),
                  (std::vector<std::string>{"draw_set_font", "draw_set_color", "draw_set_alpha", "draw_set_halign",
                                            "draw_set_valign"}));
        recorder.Clear();
        EXPECT_EQ(InkH(font0, ""), 0);
        EXPECT_EQ(InkH(font0, "   "), 0);
        recorder.Clear();
        EXPECT_GT(InkH(font0, std::string(400, 'H').c_str()), 4);
        ASSERT_EQ(recorder.Calls().back().name, "draw_set_valign");
        bool made = false;
        for (const game_test::BuiltinCall& c : recorder.Calls())
            if (c.name == "surface_create") {
                made = true;
                EXPECT_EQ(c.numbers.at(0), 1024);
            }
        EXPECT_TRUE(made);
    }
    EXPECT_EQ(Index(calls.Call("draw_get_font", {})), -1);
    EXPECT_EQ(calls.Call("draw_get_colour", {}).val, 0x123456);
    EXPECT_NEAR(calls.Call("draw_get_alpha", {}).val, 0.4, 1e-6);
    EXPECT_EQ(calls.Call("draw_get_halign", {}).val, 1);
    EXPECT_EQ(calls.Call("draw_get_valign", {}).val, 2);
}

// --- the fit on a model of the measurements -----------------------------------------------
//
// string_height, string_width, buffer_peek and font_add are replaced while a
// Model lives: the reference fonts (font 0, -1) have the line height refLine
// and the ink refInk; every font made from a file has the line height
// fileLine and the ink fileInk (or round(size * inkPerSize) when that is
// set). The ink is what buffer_peek reports: rows 8 .. 8 + ink - 1 covered
// in column 0 of a surface 80 wide. font_add fails (index -1) at call failAt.
struct Model {
    double refLine = 20, refInk = 14, fileLine = 20, fileInk = 14, inkPerSize = 0;
    int failAt = 0;

    static inline Model* s_model = nullptr;
    static inline std::map<int, double> s_sizes;
    static inline int s_adds = 0;
    static inline BuiltinScriptFn s_fontAdd = nullptr, s_getFont = nullptr;
    static inline std::map<std::string, BuiltinScriptFn> s_original;

    void Install() {
        s_model = this;
        s_sizes.clear();
        s_adds = 0;
        for (const char* name : {"font_add", "string_height", "string_width", "buffer_peek", "draw_get_font"}) {
            int32_t index = -1;
            EXPECT_TRUE(Function_Find(name, &index));
            const char* rowName = nullptr;
            int32_t count = 0;
            BuiltinScriptFn fn = nullptr;
            Function_GetInfo(index, &rowName, &fn, &count);
            s_original[name] = fn;
        }
        s_fontAdd = s_original["font_add"];
        s_getFont = s_original["draw_get_font"];
        Function_Replace("font_add", FontAdd);
        Function_Replace("string_height", StringHeight);
        Function_Replace("string_width", StringWidth);
        Function_Replace("buffer_peek", BufferPeek);
    }
    void Remove() {
        for (const auto& [name, fn] : s_original)
            if (name != "draw_get_font") Function_Replace(name.c_str(), fn);
        s_model = nullptr;
    }

    static void SetReal(RValue& r, double v) {
        RValue_FreeIfCounted(&r);
        RValue_FromReal(&r, v);
    }
    static int CurrentFont() {
        RValue r{};
        r.kind = VALUE_UNDEFINED;
        s_getFont(r, nullptr, nullptr, 0, nullptr);
        return int32_t(uint32_t(uint64_t(r.v64) & 0xFFFFFFFF));
    }
    static bool IsFileFont(int f) { return s_sizes.count(f) != 0; }
    static void FontAdd(RValue& r, CInstance* s, CInstance* o, int32_t argc, RValue* args) {
        if (++s_adds == s_model->failAt) {
            RValue_FreeIfCounted(&r);
            r.kind = VALUE_REF, r.flags = 0, r.v64 = int64_t(uint64_t(kFontRef) << 32 | 0xFFFFFFFFu);
            return;
        }
        s_fontAdd(r, s, o, argc, args);
        s_sizes[int32_t(uint32_t(uint64_t(r.v64) & 0xFFFFFFFF))] = args[1].val;
    }
    static double Ink(int f) {
        if (!IsFileFont(f)) return s_model->refInk;
        return s_model->inkPerSize > 0 ? std::nearbyint(s_sizes[f] * s_model->inkPerSize) : s_model->fileInk;
    }
    static void StringHeight(RValue& r, CInstance*, CInstance*, int32_t, RValue*) {
        SetReal(r, IsFileFont(CurrentFont()) ? s_model->fileLine : s_model->refLine);
    }
    static void StringWidth(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { SetReal(r, 64); }
    static void BufferPeek(RValue& r, CInstance*, CInstance*, int32_t, RValue* args) {
        const int pixel = int(args[1].val) / 4, x = pixel % 80, y = pixel / 80;
        SetReal(r, x == 0 && y >= 8 && y < 8 + Ink(CurrentFont()) ? 255 : 0);
    }
};

struct FitCase {
    const char* what;
    Model model;
    std::vector<double> sizes;  // of the fonts made, in order
    int deleted;
    bool fails;  // the result has index -1
};

// The default font's stand-in (size 12) fitted on the model: the 5 % line
// test (strict), the max(1, 3 %) ink test, at most two ink rounds and four
// fonts, every font but the last deleted, sizes rounded half to even and
// never below 4, and both failures of font_add.
TEST_F(LanguageFontTest, FitFollowsItsThresholdsAndLimits) {
    auto with = [](double fileLine, double fileInk, double inkPerSize = 0, double refInk = 14, int failAt = 0) {
        Model m;
        m.fileLine = fileLine, m.fileInk = fileInk, m.inkPerSize = inkPerSize, m.refInk = refInk, m.failAt = failAt;
        return m;
    };
    const FitCase cases[] = {
        {"line and ink agree", with(20, 14), {12}, 0, false},
        {"line 5 % off is kept", with(21, 14), {12}, 0, false},
        {"line 10 % off is corrected", with(22, 14), {12, 11}, 1, false},
        {"ink 1 px off is kept", with(20, 15), {12}, 0, false},
        {"ink 2 px off: one round, 10.5 rounds to 10", with(20, 0, 16.0 / 12), {12, 10}, 1, false},
        {"ink never settles: two rounds, four fonts", with(22, 20), {12, 11, 8, 6}, 3, false},
        {"size never below 4", with(200, 14), {12, 4}, 1, false},
        {"reference ink 0: no rounds", with(20, 30, 0, 0), {12}, 0, false},
        {"the first font_add fails", with(20, 14, 0, 14, 1), {12}, 0, true},
        {"a later font_add fails", with(22, 14, 0, 14, 2), {12, 11}, 1, true},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.what);
        Model model(c.model);
        model.Install();
        vnl::Local f;
        std::vector<game_test::BuiltinCall> recorded;
        calls.Call("draw_set_font", {Ref(kFontRef, 0)});
        {
            BuiltinRecorder recorder({"font_add", "font_delete"});
            Text path(kLatinFile);
            f = Call(fonts::vnl_Script_locale_font_fit, path, -1);
            recorded = recorder.Calls();
        }
        model.Remove();
        std::vector<double> sizes;
        std::vector<int> made;
        int deleted = 0;
        for (const game_test::BuiltinCall& call : recorded) {
            if (call.name == "font_add") {
                sizes.push_back(call.numbers.at(1));
                EXPECT_EQ(call.args.at(0), kLatinFile);
                EXPECT_EQ(std::vector<std::string>(call.args.begin() + 2, call.args.end()),
                          (std::vector<std::string>{"false", "false", "32", "127"}));
            } else {
                ++deleted;
            }
        }
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(deleted, c.deleted);
        EXPECT_EQ(Index(f) < 0, c.fails);
        if (c.fails && c.sizes.size() == 1) {
            EXPECT_EQ(RValue_Kind(&f), VALUE_NUMBER) << "the number -1";
        }
        for (const auto& [index, size] : Model::s_sizes) {
            RValue handle = Ref(kFontRef, index);
            EXPECT_EQ(Exists(handle), index == Index(f)) << "font " << index << " of size " << size;
            if (index == Index(f)) calls.Call("font_delete", {handle});
        }
        EXPECT_EQ(Index(calls.Call("draw_get_font", {})), 0) << "the draw font restored";
    }
}

// A correction that fails: for the main font the global falls back to
// font 0 at once; the small font's global keeps the failed handle and
// ui_font_small answers -1.
TEST_F(LanguageFontTest, FailedCorrectionsFallBackToTheBuiltInFonts) {
    {
        Model model;
        model.fileLine = 40;  // every font is corrected once
        model.failAt = 2;     // the main font's correction
        model.Install();
        Load("de");
        model.Remove();
        EXPECT_TRUE(IsFont0(Global("locale_font")));
        EXPECT_GT(Index(*Global("locale_font_small")), 0);
        EXPECT_EQ(Index(Call(fonts::vnl_Script_ui_font_small)), Index(*Global("locale_font_small")));
    }
    Load("en");
    {
        Model model;
        model.fileLine = 40;
        model.failAt = 4;  // the small font's correction
        model.Install();
        Load("de");
        model.Remove();
        EXPECT_GT(Index(*Global("locale_font")), 0);
        ASSERT_EQ(RValue_Kind(Global("locale_font_small")), VALUE_REF);
        EXPECT_EQ(Index(*Global("locale_font_small")), -1);
        EXPECT_EQ(Index(Call(fonts::vnl_Script_ui_font_small)), -1);
        vnl::Local answer = Call(fonts::vnl_Script_ui_font_small);
        EXPECT_EQ(RValue_Kind(&answer), VALUE_NUMBER);
    }
}

}  // namespace
