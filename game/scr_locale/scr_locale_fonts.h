// scr_locale's language fonts: the UI fonts of the current language. Their
// rows stand in scr_locale's list (scr_locale.cpp).
#pragma once

#include "runner/Script/CompiledGame.h"

namespace scr_locale::fonts {
extern QXCFunctionRef row_locale_font_file;
extern QXCFunctionRef row_locale_font_load;
extern QXCFunctionRef row_locale_font_fit;
extern QXCFunctionRef row_locale_font_ink_h;
extern QXCFunctionRef row_ui_font;
extern QXCFunctionRef row_ui_font_small;
// locale_font_file(lang): the font file of the language's script, or "".
VNL_DECLARE_SCRIPT(locale_font_file);
// locale_font_load(lang): makes locale_font and locale_font_small those of
// the language (font 0 and -1 when it has no file).
VNL_DECLARE_SCRIPT(locale_font_load);
// locale_font_fit(path, ref): a font from the file sized to look as large as
// ref (font 0, or -1 for the default font), or -1.
VNL_DECLARE_SCRIPT(locale_font_fit);
// locale_font_ink_h(font, text): the rows the drawn text covers.
VNL_DECLARE_SCRIPT(locale_font_ink_h);
// ui_font(), ui_font_small(): the fonts UI text draws with.
VNL_DECLARE_SCRIPT(ui_font);
VNL_DECLARE_SCRIPT(ui_font_small);
}  // namespace scr_locale::fonts
