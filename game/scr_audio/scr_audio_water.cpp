// The water-touch sound: sound 21 where a strand meets water or a cave is
// captured, with a cooldown (counted down by audio_step) so that a burst of
// such events does not stack it. Only a request that got a voice arms it.
#include "game/scr_audio/scr_audio_records.h"
#include "game/scr_visual/scr_visual.h"

namespace scr_audio {

using namespace helpers;

namespace {
constexpr double kWaterTouch = 21;
}  // namespace

VNL_SCRIPT(water_touch_sound) {
    VNL_LINE(1);
    if (GlobalNum(var_water_touch_cooldown) > 0) return result;
    const double volume = Vis(self, other, "water_touch_volume");
    vnl::Local voice;
    if (RValue_Kind(&VNL_ARG(0)) == VALUE_UNDEFINED) {
        voice = VNL_CALL_SCRIPT(sfx_play, kWaterTouch);
        if (HasVoice(voice)) Gain(self, other, voice, GlobalNum(var_volume_sfx) * Clamp01(volume));
    } else {
        voice = VNL_CALL_SCRIPT(sfx_play_at, kWaterTouch, VNL_ARG(0), VNL_ARG(1), volume, vnl::Local());
    }
    VNL_LINE(4);
    if (HasVoice(voice))
        vnl::SetGlobal(var_water_touch_cooldown, vnl::CallScript(self, other, scr_visual::vnl_Script_vis,
                                                                 Text("water_touch_cooldown_frames")));
    return result;
}

}  // namespace scr_audio
