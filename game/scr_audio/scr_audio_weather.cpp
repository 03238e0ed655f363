// The rain loop (while it rains, at the rain's intensity) and the forest loop
// (always, ducked towards a lower level while it rains, the duck gliding at a
// limited rate). Neither is positioned; both set their gain every frame.
#include <algorithm>
#include <cmath>

#include "game/scr_audio/scr_audio_records.h"

namespace scr_audio {

using namespace helpers;

namespace {
VNL_STRING(weather_name, "weather");
constexpr double kRainLoop = 18, kForestLoop = 4;

// weather.intensity, 0 while the weather record does not exist yet.
double Intensity(CInstance* self, CInstance* other) {
    if (!vnl::Truth(vnl::CallBuiltin(self, other, fn_variable_global_exists, str_weather_name))) return 0;
    const vnl::Local w = vnl::GetGlobal(var_weather);
    if (RValue_Kind(&w) != VALUE_OBJECT) return 0;
    const double i = Num(vnl::GetOn(w, var_intensity));
    return std::isnan(i) ? 0 : i;
}
}  // namespace

VNL_SCRIPT(rain_sound_step) {
    VNL_LINE(1);
    const double intensity = Intensity(self, other);
    vnl::Local voice = vnl::GetGlobal(var_rain_voice);
    const bool playing = IsPlaying(self, other, voice);
    if (intensity <= 0) {
        if (playing) VNL_CALL(audio_stop_sound, voice);
        vnl::SetGlobal(var_rain_voice, -1);
        return result;
    }
    if (!playing) {
        voice = VNL_CALL(audio_play_sound, kRainLoop, 2, true);
        vnl::SetGlobal(var_rain_voice, voice);
    }
    if (HasVoice(voice))
        Gain(self, other, voice, intensity * GlobalNum(var_volume_sfx) * Clamp01(Vis(self, other, "rain_sound_volume")));
    return result;
}

VNL_SCRIPT(forest_sound_step) {
    VNL_LINE(1);
    const double intensity = Intensity(self, other);
    const double frames = Vis(self, other, "forest_duck_frames");
    const double rate = 1 / (std::isnan(frames) ? 1 : std::max(1.0, frames));
    const double duck = GlobalNum(var_forest_duck);
    const double next = duck + Clamp(intensity - duck, -rate, rate);
    vnl::SetGlobal(var_forest_duck, next);
    vnl::Local voice = vnl::GetGlobal(var_forest_voice);
    if (!IsPlaying(self, other, voice)) {
        voice = VNL_CALL(audio_play_sound, kForestLoop, 3, true);
        vnl::SetGlobal(var_forest_voice, voice);
    }
    const double level = Vis(self, other, "forest_volume") * Lerp(1, Vis(self, other, "forest_rain_level"), next);
    if (HasVoice(voice)) Gain(self, other, voice, GlobalNum(var_volume_sfx) * Clamp01(level));
    return result;
}

}  // namespace scr_audio
