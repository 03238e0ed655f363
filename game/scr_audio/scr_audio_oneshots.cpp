// The plain one-shot (sfx_play), the camera-relative gain of a world position
// (1 inside the view of view 0, falling to 0 over a fade distance that
// follows the view width) and the mushroom-growth sound.
#include <algorithm>
#include <cmath>

#include "game/scr_audio/scr_audio_records.h"

namespace scr_audio {

using namespace helpers;

VNL_SCRIPT(sfx_play) {
    VNL_LINE(1);
    const double sfx = GlobalNum(var_volume_sfx);
    if (!(sfx > 0)) VNL_RETURN(-1);
    const vnl::Local voice = VNL_CALL(audio_play_sound, VNL_ARG(0), 5, false);
    if (HasVoice(voice)) Gain(self, other, voice, sfx);
    VNL_RETURN(voice);
}

VNL_SCRIPT(sound_camera_gain) {
    VNL_LINE(1);
    const vnl::Local cam = vnl::GetBuiltin(self, var_view_camera, 0);
    if (Num(cam) == -1) VNL_RETURN(1);
    const double vx = Num(VNL_CALL(camera_get_view_x, cam)), vy = Num(VNL_CALL(camera_get_view_y, cam));
    const double vw = Num(VNL_CALL(camera_get_view_width, cam)), vh = Num(VNL_CALL(camera_get_view_height, cam));
    const double x = Num(VNL_ARG(0)), y = Num(VNL_ARG(1));
    const double dx = std::max({vx - x, 0.0, x - (vx + vw)});
    const double dy = std::max({vy - y, 0.0, y - (vy + vh)});
    const double fade = std::max(1.0, vw * Vis(self, other, "sound_camera_fade_views"));
    VNL_RETURN(Clamp01(1 - std::hypot(dx, dy) / fade));
}

VNL_SCRIPT(mushroom_grow_sound) {
    VNL_LINE(1);
    vnl::Local gain = vnl::Value(VNL_ARG(2));
    if (RValue_Kind(&gain) == VALUE_UNDEFINED) gain = Vis(self, other, "mush_grow_volume");
    // One draw from the game's random generator on every call.
    const vnl::Local snd = VNL_CALL(choose, 15, 16, 17);
    if (RValue_Kind(&VNL_ARG(0)) != VALUE_UNDEFINED) {
        VNL_CALL_SCRIPT(sfx_play_at, snd, VNL_ARG(0), VNL_ARG(1), gain,
                        Vis(self, other, "sound_camera_fade_views"));
        return result;
    }
    const vnl::Local voice = VNL_CALL_SCRIPT(sfx_play, snd);
    if (HasVoice(voice)) Gain(self, other, voice, GlobalNum(var_volume_sfx) * Clamp01(Num(gain)));
    return result;
}

}  // namespace scr_audio
