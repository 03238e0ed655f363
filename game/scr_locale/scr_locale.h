// scr_locale: what the other units of the game call directly.
#pragma once

#include <string>
#include <vector>

#include "game/scr_locale/scr_locale_fonts.h"
#include "runner/Script/CompiledGame.h"

namespace scr_locale {
// locale_init(): the built-in English table, the translation file, the
// offered languages and the start-up language.
VNL_DECLARE_SCRIPT(locale_init);
// locale_load_csv(path): language code -> (key -> text).
VNL_DECLARE_SCRIPT(locale_load_csv);
// locale_csv_split(record, sep): the fields of one record.
VNL_DECLARE_SCRIPT(locale_csv_split);
// locale_available(): the offered language codes, "en" first.
VNL_DECLARE_SCRIPT(locale_available);
// locale_system(): the system's language as an offered code, else "en".
VNL_DECLARE_SCRIPT(locale_system);
// locale_set(lang): makes lang current (or "en").
VNL_DECLARE_SCRIPT(locale_set);
// locale_cycle(dir): the previous (-1) or next (+1) language, stored.
VNL_DECLARE_SCRIPT(locale_cycle);
// loc(key): the text of key in the current language, else key.
VNL_DECLARE_SCRIPT(loc);
// The language fonts (scr_locale_fonts.h).
using fonts::vnl_Script_locale_font_load;
using fonts::vnl_Script_ui_font;
using fonts::vnl_Script_ui_font_small;
// The field cutter behind locale_csv_split (quotes toggle, outer quotes
// removed, doubled quotes made single).
std::vector<std::string> CsvSplit(const std::string& record, char sep);
// The records of the translation file, fed one line at a time (without its
// line break): the byte-order mark taken off the first line, the separator
// chosen from it, lines joined with one LF while a record's quote count is
// odd.
class CsvRecords {
public:
    void AddLine(std::string text);
    // The line on which a record still open began, 0 when none is open.
    int PendingLine() const { return m_pendingLine; }
    char Separator() const { return m_sep; }
    std::vector<std::vector<std::string>> records;

private:
    std::string m_pending;
    int m_pendingLine = 0;
    int m_line = 0;
    char m_sep = ',';
    bool m_first = true;
};
extern const vnl::Unit kUnit;
}  // namespace scr_locale
