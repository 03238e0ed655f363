// Positional sound: a world position heard relative to the view of view 0.
// Inside the view full strength and centred; outside it quieter with the
// distance to the view rectangle in view sizes, and panned towards its side.
// The library's distance model plays no part: each emitter sits at distance
// 1 from the listener in the direction of the pan, and the distance gain is
// put on the voice. One-shots take the emitters of a pool of eight in turn.
#include <algorithm>
#include <cmath>

#include "game/scr_audio/scr_audio_records.h"
#include "game/scr_visual/scr_visual.h"

namespace scr_audio {

using namespace helpers;

namespace {
VNL_STRING(sound_emitters_name, "sound_emitters");
constexpr int kPoolSize = 8;
}  // namespace

VNL_SCRIPT(sound_emitters_init) {
    VNL_LINE(1);
    if (vnl::Truth(VNL_CALL(variable_global_exists, str_sound_emitters_name))) {
        const vnl::Local old = vnl::GetGlobal(var_sound_emitters);
        if (RValue_Kind(&old) == VALUE_ARRAY) {
            const int32_t n = int32_t(Num(VNL_CALL(array_length, old)));
            for (int32_t i = 0; i < n; ++i) VNL_CALL(audio_emitter_free, vnl::Item(old, i));
        }
    }
    vnl::SetGlobal(var_sound_emitters, vnl::Array(self));
    vnl::SetGlobal(var_sound_emitter_next, 0);
    const vnl::Local pool = vnl::GetGlobal(var_sound_emitters);
    for (int i = 0; i < kPoolSize; ++i) VNL_CALL(array_push, pool, VNL_CALL(audio_emitter_create));
    return result;
}

VNL_SCRIPT(sound_world_place) {
    VNL_LINE(1);
    double gain = 1, pan = 0;
    const vnl::Local cam = vnl::GetBuiltin(self, var_view_camera, 0);
    if (Num(cam) != -1) {
        const double cx = Num(VNL_CALL(camera_get_view_x, cam)), cy = Num(VNL_CALL(camera_get_view_y, cam));
        const double cw = std::max(1.0, Num(VNL_CALL(camera_get_view_width, cam)));
        const double ch = std::max(1.0, Num(VNL_CALL(camera_get_view_height, cam)));
        const double x = Num(VNL_ARG(0)), y = Num(VNL_ARG(1));
        const double dx = x < cx ? x - cx : std::max(0.0, x - (cx + cw));
        const double ax = std::fabs(dx) / cw;
        const double ay = std::max({cy - y, 0.0, y - (cy + ch)}) / ch;
        const double r = Num(VNL_ARG(2));
        const double reach = std::isnan(r) ? 0.01 : std::max(0.01, r);
        gain = Clamp01(1 - std::hypot(ax, ay) / reach);
        // Only the horizontal distance pans.
        if (dx != 0) {
            const double sign = dx < 0 ? -1 : 1;
            pan = sign * Lerp(Vis(self, other, "sound_pan_edge"), Vis(self, other, "sound_pan_far"),
                              Clamp01(ax / reach));
        }
    }
    vnl::Local p = Struct(self, other);
    vnl::RootScope root(p);
    vnl::SetOn(p, var_gain, gain);
    vnl::SetOn(p, var_pan, Clamp(pan, -1, 1));
    VNL_RETURN(p);
}

VNL_SCRIPT(sfx_play_at) {
    VNL_LINE(1);
    const double gain = RValue_Kind(&VNL_ARG(3)) == VALUE_UNDEFINED ? 1 : Num(VNL_ARG(3));
    const double sfx = GlobalNum(var_volume_sfx);
    if (!(sfx > 0)) VNL_RETURN(-1);
    vnl::Local reach = vnl::Value(VNL_ARG(4));
    if (RValue_Kind(&reach) == VALUE_UNDEFINED)
        reach = vnl::CallScript(self, other, scr_visual::vnl_Script_vis, Text("sound_world_reach_views"));
    const vnl::Local place = VNL_CALL_SCRIPT(sound_world_place, VNL_ARG(1), VNL_ARG(2), reach);
    const double placeGain = Num(vnl::GetOn(place, var_gain));
    // Out of reach: not started, and no emitter taken.
    if (!(placeGain > 0)) VNL_RETURN(-1);
    VNL_LINE(5);
    const int32_t next = int32_t(GlobalNum(var_sound_emitter_next));
    const vnl::Local emitter = vnl::Item(vnl::GetGlobal(var_sound_emitters), next);
    vnl::SetGlobal(var_sound_emitter_next, (next + 1) % kPoolSize);
    const double pan = Num(vnl::GetOn(place, var_pan));
    VNL_CALL(audio_emitter_position, emitter, pan, 0, std::sqrt(1 - pan * pan));
    const vnl::Local voice = VNL_CALL(audio_play_sound_on, emitter, VNL_ARG(0), false, 5);
    if (HasVoice(voice)) Gain(self, other, voice, sfx * Clamp01(gain * placeGain));
    VNL_RETURN(voice);
}

}  // namespace scr_audio
