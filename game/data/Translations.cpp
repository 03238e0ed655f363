// vn_game_texts: writes the game's translation file "localization.csv" from
// the per-language text files under game/data/texts/.
//
//   vn_game_texts <texts folder> <output file>
//
// Each language file is "<code>.txt": one "key=text" line per text, the
// text as the game shows it, "\n" (backslash, n) for a line break; empty
// lines and lines starting with '#' are skipped. Every file must hold the
// same keys, each once; the rows follow the first file's order. The output
// is a comma-separated table with a "key" column and one column per
// language, cells quoted where they need it, as the game's reader expects.
//
// Chinese and Japanese run without spaces, and the game's text layout wraps
// only at white space: in their longer texts a zero-width space (U+200B) is
// put between characters wherever a line may break, so descriptions wrap
// inside their panels. No break goes before closing punctuation or small
// kana, after opening punctuation, or inside a run of Latin letters and
// digits.
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The languages of the file, in the game's offering order (English is
// built into the game).
const char* const kLanguages[] = {"de", "fr", "es", "it", "pt-BR", "ru", "uk", "zh-Hant", "zh-Hans", "ko", "ja"};

// Texts of more characters than this get break opportunities.
constexpr size_t kBreakAbove = 8;

struct Language {
    std::string code;
    std::vector<std::string> keys;
    std::map<std::string, std::string> texts;
};

bool Fail(const std::string& message) {
    std::fprintf(stderr, "vn_game_texts: %s\n", message.c_str());
    return false;
}

bool ReadLanguage(const std::string& folder, const std::string& code, Language* out) {
    const std::string path = folder + "/" + code + ".txt";
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail("cannot read " + path);
    out->code = code;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        const std::string where = path + ":" + std::to_string(number);
        if (eq == std::string::npos || eq == 0) return Fail(where + ": not a key=text line");
        const std::string key = line.substr(0, eq), text = line.substr(eq + 1);
        if (text.empty()) return Fail(where + ": empty text for " + key);
        if (!out->texts.emplace(key, text).second) return Fail(where + ": " + key + " given twice");
        out->keys.push_back(key);
    }
    return true;
}

// UTF-8 decoding of well-formed text (the files are ours); a stray byte is
// taken as itself.
std::vector<char32_t> Decode(const std::string& s) {
    std::vector<char32_t> out;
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

void Encode(char32_t cp, std::string* out) {
    if (cp < 0x80) {
        *out += char(cp);
    } else if (cp < 0x800) {
        *out += char(0xC0 | (cp >> 6));
        *out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out += char(0xE0 | (cp >> 12));
        *out += char(0x80 | ((cp >> 6) & 0x3F));
        *out += char(0x80 | (cp & 0x3F));
    } else {
        *out += char(0xF0 | (cp >> 18));
        *out += char(0x80 | ((cp >> 12) & 0x3F));
        *out += char(0x80 | ((cp >> 6) & 0x3F));
        *out += char(0x80 | (cp & 0x3F));
    }
}

bool IsWide(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF) || c == 0x2014 || c == 0x2026;
}

// Characters no line may start with.
bool NoBreakBefore(char32_t c) {
    static const std::u32string kClosing =
        U"、。，．：；！？）」』】〕〉》・ー…—ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ％!),.:;?%";
    return kClosing.find(c) != std::u32string::npos;
}

// Characters no line may end with.
bool NoBreakAfter(char32_t c) {
    static const std::u32string kOpening = U"（「『【〔〈《(";
    return kOpening.find(c) != std::u32string::npos;
}

std::string WithBreaks(const std::string& text) {
    const std::vector<char32_t> cps = Decode(text);
    if (cps.size() <= kBreakAbove) return text;
    std::string out;
    for (size_t i = 0; i < cps.size(); ++i) {
        if (i > 0) {
            const char32_t a = cps[i - 1], b = cps[i];
            // Never inside the two characters of a "\n" line break.
            const bool escape = a == U'\\' || b == U'\\' || (a == U'n' && i >= 2 && cps[i - 2] == U'\\');
            if ((IsWide(a) || IsWide(b)) && a != U' ' && b != U' ' && !escape && !NoBreakBefore(b) && !NoBreakAfter(a))
                Encode(0x200B, &out);
        }
        Encode(cps[i], &out);
    }
    return out;
}

// A cell as the reader takes it back: quoted when it holds the separator, a
// quote or blanks at either end.
std::string Cell(const std::string& text) {
    const bool quote = text.find_first_of(",\"") != std::string::npos || text.front() == ' ' || text.back() == ' ';
    if (!quote) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vn_game_texts <texts folder> <output file>\n");
        return 2;
    }
    std::vector<Language> languages;
    for (const char* code : kLanguages) {
        Language l;
        if (!ReadLanguage(argv[1], code, &l)) return 1;
        languages.push_back(std::move(l));
    }
    const Language& first = languages.front();
    for (const Language& l : languages) {
        for (const std::string& key : first.keys)
            if (!l.texts.count(key)) return Fail(l.code + ".txt lacks " + key), 1;
        for (const std::string& key : l.keys)
            if (!first.texts.count(key)) return Fail(l.code + ".txt has " + key + ", which " + first.code + ".txt lacks"), 1;
    }
    std::ostringstream csv;
    csv << "key";
    for (const Language& l : languages) csv << ',' << l.code;
    csv << '\n';
    for (const std::string& key : first.keys) {
        csv << key;
        for (const Language& l : languages) {
            const std::string& text = l.texts.at(key);
            const bool spaceless = l.code == "zh-Hant" || l.code == "zh-Hans" || l.code == "ja";
            csv << ',' << Cell(spaceless ? WithBreaks(text) : text);
        }
        csv << '\n';
    }
    const std::string tmp = std::string(argv[2]) + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << csv.str();
        if (!out.flush()) return Fail("cannot write " + tmp), 1;
    }
    if (std::rename(tmp.c_str(), argv[2]) != 0) return Fail(std::string("cannot write ") + argv[2]), 1;
    return 0;
}
