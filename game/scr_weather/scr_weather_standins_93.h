// scr_weather stand-in (scr_weather_standins_93.cpp): sfx_play(sound), the
// game sound's one-shot player, plays nothing and counts its calls, until the
// game sound lands and its line here goes.
#pragma once

#include <vector>

#include "runner/Script/CompiledGame.h"

#define SCR_WEATHER_STANDINS_93(X) X(sfx_play)

namespace scr_weather {
extern QXCFunctionRef row_sfx_play;
// sfx_play(sound) -> -1 (nothing plays).
VNL_DECLARE_SCRIPT(sfx_play);

// For tests: the sound argument of every sfx_play call since the last reset.
std::vector<double>& SfxPlayedForTests();
}  // namespace scr_weather
