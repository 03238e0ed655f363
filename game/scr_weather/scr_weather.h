// scr_weather: what the other units of the game call directly.
#pragma once

#include "runner/Script/CompiledGame.h"

namespace scr_weather {
// weather_init(): a new global.weather, dry, the first gap ahead.
VNL_DECLARE_SCRIPT(weather_init);
// weather_is_raining(): the weather's intensity is above 0.
VNL_DECLARE_SCRIPT(weather_is_raining);
// weather_force_rain(): starts or stops the rain; true when it started it.
VNL_DECLARE_SCRIPT(weather_force_rain);
// rain_begin(w), rain_phase_step(w): the rain cycle.
VNL_DECLARE_SCRIPT(rain_begin);
VNL_DECLARE_SCRIPT(rain_phase_step);
// weather_step(view_x, view_y, view_w, view_h): one frame of the weather.
VNL_DECLARE_SCRIPT(weather_step);
// rain_drop_reset(d, view_x, view_y, view_w, first), rain_splash_add(w, x, y,
// scale), rain_splashes_step(w).
VNL_DECLARE_SCRIPT(rain_drop_reset);
VNL_DECLARE_SCRIPT(rain_splash_add);
VNL_DECLARE_SCRIPT(rain_splashes_step);
// rain_gloom_step(w), rain_gloom_shade(w) -> 0..1, rain_gloom_draw(w, x, y, w, h).
VNL_DECLARE_SCRIPT(rain_gloom_step);
VNL_DECLARE_SCRIPT(rain_gloom_shade);
VNL_DECLARE_SCRIPT(rain_gloom_draw);
// The two draw passes (view x, y, width, height), the band pass
// rain_bands_draw(w, first, last, x, y, width, height), rain_streak(x, y, dx,
// dy, width, colour, alpha) into an open triangle list, rain_splashes_draw(w,
// x, width).
VNL_DECLARE_SCRIPT(weather_draw_back);
VNL_DECLARE_SCRIPT(weather_draw_front);
VNL_DECLARE_SCRIPT(rain_bands_draw);
VNL_DECLARE_SCRIPT(rain_streak);
VNL_DECLARE_SCRIPT(rain_splashes_draw);
extern const vnl::Unit kUnit;
}  // namespace scr_weather
