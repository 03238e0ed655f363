// scr_locale: languages and texts. A stand-in: loc gives the English text of the
// two unit keys and the key itself for every other.
#include "game/scr_locale/scr_locale.h"

namespace scr_locale {

VNL_UNIT();
VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_VAR(locale_en);
VNL_VAR(locale_table);
VNL_VAR(locale_langs);
VNL_STRING(hud_cm, "hud_cm");
VNL_STRING(hud_in, "hud_in");
VNL_STRING(cm, "cm");
VNL_STRING(in, "in");

// The English table, the current table and the language list, all empty:
// loc answers from its stand-in below.
VNL_SCRIPT(locale_init) {
    vnl::SetGlobal(var_locale_en, vnl::EmptyStruct(self, other, fn_NewVNLObject));
    vnl::SetGlobal(var_locale_table, vnl::GetGlobal(var_locale_en));
    vnl::SetGlobal(var_locale_langs, vnl::Array(self));
    return result;
}

VNL_SCRIPT(loc) {
    switch (vnl::Match(VNL_ARG(0), str_hud_cm, str_hud_in)) {
        case 0: VNL_RETURN(str_cm);
        case 1: VNL_RETURN(str_in);
        default: VNL_RETURN(VNL_ARG(0));
    }
}

VNL_SCRIPT_ROWS(scr_locale,
                VNL_ROW_SCRIPT(locale_init),
                VNL_ROW_SCRIPT(loc));

}  // namespace scr_locale
