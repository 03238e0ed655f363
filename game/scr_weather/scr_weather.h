// scr_weather: what the other units of the game call directly.
#pragma once

#include "runner/Script/CompiledGame.h"

namespace scr_weather {
// weather_init(): global.weather, the weather record.
VNL_DECLARE_SCRIPT(weather_init);
// weather_is_raining(): true while it rains.
VNL_DECLARE_SCRIPT(weather_is_raining);
extern const vnl::Unit kUnit;
}  // namespace scr_weather
