// The translation file the game ships beside its data file: every built-in
// text in each of the twelve languages, keeping the English texts' numbers,
// paragraphs and runs of blanks, every character present in its language's
// font; and the title menu of the game drawn in each language, its glyphs
// read back and none of them the font's missing-glyph box.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "game/scr_locale/scr_locale.h"
#include "runner/Code/RefString.h"
#include "runner/IO/LoadSave.h"
#include "tests/game/GameHarness.h"
#include "tests/support/Values.h"

namespace translation_file_test {

using game_test::BuiltinRecorder;
using game_test::GameHarness;
using game_test::Text;

const std::vector<std::string> kLanguages = {"en", "de",      "fr",      "es", "it", "pt-BR",
                                             "ru", "uk", "zh-Hant", "zh-Hans", "ko", "ja"};

class TranslationFileTest : public game_test::GameTest {
protected:
    template <class... A>
    static vnl::Local Call(CompiledScriptFn fn, A&&... a) {
        return Script(fn, std::forward<A>(a)...);
    }
    // The picture of a text drawn in a font onto a surface: alpha above 110
    // as 1, row after row.
    static std::vector<uint8_t> Mask(const RValue& font, const std::string& text, int w, int h) {
        const vnl::Local surf = Builtin("surface_create", {Num(w), Num(h)});
        Builtin("surface_set_target", {surf});
        Builtin("draw_clear_alpha", {Num(0), Num(0)});
        Builtin("draw_set_font", {font});
        Builtin("draw_set_colour", {Num(16777215)});
        Builtin("draw_set_alpha", {Num(1)});
        Builtin("draw_set_halign", {Num(0)});
        Builtin("draw_set_valign", {Num(0)});
        Text t(text.c_str());
        Builtin("draw_text", {Num(8), Num(8), t});
        Builtin("surface_reset_target", {});
        const vnl::Local buf = Builtin("buffer_create", {Num(w * h * 4), Num(0), Num(1)});
        Builtin("buffer_get_surface", {buf, surf, Num(0)});
        std::vector<uint8_t> mask(size_t(w) * size_t(h));
        for (size_t i = 0; i < mask.size(); ++i)
            mask[i] = vnl::Real(Builtin("buffer_peek", {buf, Num(double(i * 4 + 3)), Num(1)})) > 110 ? 1 : 0;
        Builtin("buffer_delete", {buf});
        Builtin("surface_free", {surf});
        return mask;
    }
};

std::string TextOf(const RValue& v) {
    return RValue_Kind(&v) == VALUE_STRING ? RefCountedString_Text(v.pRefString) : "<not a string>";
}

// A struct's members, name to string.
std::map<std::string, std::string> Members(const RValue* s) {
    std::map<std::string, std::string> out;
    if (s == nullptr || RValue_Kind(s) != VALUE_OBJECT || s->pObj->members == nullptr) return out;
    for (const VariableMapEntry& e : *s->pObj->members) {
        if (e.value == nullptr || RValue_IsUnset(e.value)) continue;
        out[Variable_GetName(e.key)] = TextOf(*e.value);
    }
    return out;
}

std::vector<std::string> Strings(const RValue* a) {
    std::vector<std::string> out;
    if (a == nullptr || RValue_Kind(a) != VALUE_ARRAY) return out;
    for (int i = 0; i < a->pRefArray->length; ++i) out.push_back(TextOf(vnl::Item(*a, i)));
    return out;
}

std::u32string CodePoints(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const int n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        char32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += n;
    }
    return out;
}

std::string Utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

std::multiset<std::string> Matches(const std::string& s, const std::regex& re) {
    std::multiset<std::string> out;
    for (std::sregex_iterator it(s.begin(), s.end(), re), end; it != end; ++it) out.insert(it->str());
    return out;
}

// The shipped file read by the game itself: all twelve languages offered
// and cycled through, each with every built-in key, and each text keeping
// what the game or the player relies on.
TEST_F(TranslationFileTest, EveryBuiltInTextInEveryLanguage) {
    wad_test::ConsoleCapture capture;
    GameHarness game(std::vector<game_test::Placed>{}, {.saveArea = true});
    std::filesystem::copy_file(VN_GAME_TEXTS_FILE, game.Folder() + "/localization.csv");
    ASSERT_TRUE(game.Load()) << capture.Errors();
    Call(scr_locale::vnl_Script_locale_init);
    ASSERT_EQ(Strings(Global("locale_langs")), kLanguages);

    const std::map<std::string, std::string> english = Members(Global("locale_en"));
    ASSERT_EQ(english.size(), 200u);
    const RValue* table = Global("locale_table");
    ASSERT_TRUE(table != nullptr && RValue_Kind(table) == VALUE_OBJECT);
    EXPECT_EQ(table->pObj->FindVariable("en"), nullptr) << "English stays the built-in table";

    const std::regex digits("[0-9]+"), blanks("    "), paragraph("\n\n");
    std::set<std::string> names = {english.at("language_name")};
    FT_Library ft = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&ft), 0);
    for (size_t l = 1; l < kLanguages.size(); ++l) {
        const std::string& code = kLanguages[l];
        SCOPED_TRACE(code);
        const std::map<std::string, std::string> texts = Members(table->pObj->FindVariable(code.c_str()));
        EXPECT_EQ(texts.size(), english.size());
        // The language's font, as the game loads it from the bundle.
        Text c(code.c_str());
        const std::string fontFile = TextOf(Call(scr_locale::fonts::vnl_Script_locale_font_file, c));
        const std::string fontPath = std::filesystem::path(VN_GAME_TEXTS_FILE).parent_path().string() + "/" + fontFile;
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Face(ft, fontPath.c_str(), 0, &face), 0) << fontPath;
        for (const auto& [key, en] : english) {
            const auto it = texts.find(key);
            if (it == texts.end()) {
                ADD_FAILURE() << key << " has no text";
                continue;
            }
            const std::string& text = it->second;
            // The English numbers stay (a translation may spell out more).
            const std::multiset<std::string> numbers = Matches(text, digits), enNumbers = Matches(en, digits);
            EXPECT_TRUE(std::includes(numbers.begin(), numbers.end(), enNumbers.begin(), enNumbers.end()))
                << key << ": " << text;
            EXPECT_EQ(Matches(text, blanks).size(), Matches(en, blanks).size()) << key << ": " << text;
            EXPECT_EQ(Matches(text, paragraph).size(), Matches(en, paragraph).size()) << key << ": " << text;
            EXPECT_EQ(text.find('\\'), std::string::npos) << key << ": every \\n became a line break";
            std::string missing;
            for (char32_t cp : CodePoints(text))
                if (cp != U'\n' && FT_Get_Char_Index(face, FT_ULong(cp)) == 0) missing += Utf8(cp);
            EXPECT_EQ(missing, "") << key << ": not in " << fontFile;
        }
        EXPECT_EQ(texts.count("logo_caret") ? texts.at("logo_caret") : "", "_");
        if (texts.count("language_name")) names.insert(texts.at("language_name"));
        FT_Done_Face(face);
    }
    FT_Done_FreeType(ft);
    EXPECT_EQ(names.size(), kLanguages.size()) << "each language names itself";

    // The language entry steps through all twelve and back to English.
    Text en("en");
    Call(scr_locale::vnl_Script_locale_set, en);
    std::vector<std::string> cycled;
    for (size_t i = 0; i < kLanguages.size(); ++i) {
        cycled.push_back(TextOf(*Global("locale_id")));
        Call(scr_locale::vnl_Script_locale_cycle, 1);
    }
    EXPECT_EQ(cycled, kLanguages);
    EXPECT_EQ(TextOf(*Global("locale_id")), "en");
    EXPECT_EQ(capture.Errors(), "");
}

// The game's title in each language: the menu draws the language's texts
// with the language's font, and each character of them, drawn alone in
// that font and read back, has ink and is not the font's missing-glyph
// picture (a private-use character, in none of the fonts, drawn the same
// way).
// VN_LANGUAGE_PNG_DIR=<folder> keeps each language's title frame.
TEST_F(TranslationFileTest, TitleMenuInEachLanguageHasNoMissingGlyphs) {
    wad_test::ConsoleCapture capture;
    GameHarness game(game_test::kGameDataFile, {.graphics = true, .saveArea = true});
    ASSERT_TRUE(game.Load()) << capture.Errors();
    // The shipped translation file and fonts, put in this game's save area
    // (where the game finds them as it does in its bundle), read again.
    std::vector<std::pair<std::string, std::string>> files = {{"localization.csv", VN_GAME_TEXTS_FILE}};
    for (const auto& entry : std::filesystem::directory_iterator(VN_GAME_FONTS_DIR))
        files.push_back({"fonts/" + entry.path().filename().string(), entry.path().string()});
    for (const auto& [name, from] : files) {
        char path[4096];
        ASSERT_EQ(LoadSave_ResolveWritePath(path, sizeof path, name.c_str()), 0) << name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::filesystem::copy_file(from, path, std::filesystem::copy_options::overwrite_existing);
    }
    Call(scr_locale::vnl_Script_locale_init);
    ASSERT_EQ(game.Step(2), 2);
    ASSERT_NE(Global("title_open"), nullptr);
    ASSERT_EQ(RValue_AsReal(Global("title_open")), 1);
    ASSERT_EQ(Strings(Global("locale_langs")), kLanguages);
    const char* keep = std::getenv("VN_LANGUAGE_PNG_DIR");
    constexpr int kW = 96, kH = 96;
    for (const std::string& code : kLanguages) {
        SCOPED_TRACE(code);
        Text c(code.c_str());
        Call(scr_locale::vnl_Script_locale_set, c);
        ASSERT_EQ(TextOf(*Global("locale_id")), code);
        std::vector<std::string> want;
        for (const char* key : {"title_new_game", "title_load_game", "title_settings", "title_credits", "title_exit"}) {
            Text k(key);
            want.push_back(TextOf(Call(scr_locale::vnl_Script_loc, k)));
        }
        BuiltinRecorder recorder({"draw_text_transformed"});
        ASSERT_EQ(game.Step(1), 1);
        std::set<std::string> drawn;
        for (const game_test::BuiltinCall& call : recorder.Calls()) drawn.insert(call.args[2]);
        std::string chars;
        for (const std::string& item : want) {
            EXPECT_TRUE(drawn.count(item)) << item;
            chars += item;
        }
        if (keep != nullptr) GameHarness::SaveFrame((std::string(keep) + "/title-" + code + ".png").c_str());

        auto fontFileOf = [](const std::string& lang) {
            Text l(lang.c_str());
            return TextOf(Call(scr_locale::fonts::vnl_Script_locale_font_file, l));
        };
        const vnl::Local font = Call(scr_locale::fonts::vnl_Script_ui_font);
        if (code != "en") {
            EXPECT_NE(TextOf(*Global("locale_font_path")), "") << "the language's own font";
        }
        // A missing character draws the font's box (DejaVu Sans) or nothing
        // (the built-in font, WenQuanYi): both are checked.
        const std::vector<uint8_t> box = Mask(font, Utf8(0xE000), kW, kH);
        if (fontFileOf(code) == "fonts/cyrillic-ger-spa-port.ttf") {
            ASSERT_GT(std::count(box.begin(), box.end(), 1), 8) << "the missing-glyph box shows";
        }
        std::set<char32_t> seen;
        for (char32_t cp : CodePoints(chars)) {
            if (cp == U' ' || !seen.insert(cp).second) continue;
            const std::vector<uint8_t> mask = Mask(font, Utf8(cp), kW, kH);
            EXPECT_GT(std::count(mask.begin(), mask.end(), 1), 0) << Utf8(cp) << " draws nothing";
            EXPECT_NE(mask, box) << Utf8(cp) << " draws as the missing-glyph box";
        }
    }
    EXPECT_EQ(capture.Errors(), "");
}

}  // namespace translation_file_test
