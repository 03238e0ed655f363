// scr_locale: what the other units of the game call directly.
#pragma once

#include "runner/Script/CompiledGame.h"

namespace scr_locale {
// locale_init(): the language state.
VNL_DECLARE_SCRIPT(locale_init);
// loc(key): the text of key in the current language.
VNL_DECLARE_SCRIPT(loc);
extern const vnl::Unit kUnit;
}  // namespace scr_locale
