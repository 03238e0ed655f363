// Sound loops: a looping sound tied to a moving source (a boar's tremor).
// The owner reports position and loudness once a frame; the loop fades in
// while reported, keeps its own emitter placed as positional sound is and its
// voice playing, and after more than two updates without a report fades out
// and frees itself.
#include <algorithm>
#include <cmath>

#include "game/scr_audio/scr_audio_records.h"

namespace scr_audio {

using namespace helpers;

namespace {
// Keeps each looping sound as a struct in one global list. Starting a loop creates its emitter and
// adds it to the list, but no voice plays until the first follow. Follow stores the report, raises
// the fade and applies it; the step, run once a frame, ages every loop and lowers the fade of
// those no longer reported. Both end in the same apply, which places the emitter and sets the
// voice's gain. The init must run before any start or step, since both use the list unchecked.
VNL_STRING(sound_loops_name, "sound_loops");

// Used for fade lengths in updates: with a divisor of at least 1, a fade step is never more than 1
// and zero never divides. NaN counts as 1.
double AtLeastOne(double v) { return std::isnan(v) ? 1 : std::max(1.0, v); }
}  // namespace

VNL_SCRIPT(sound_loops_init) {
    VNL_LINE(1);
    // On a repeated init the old loops are freed before their list is dropped, or their voices and
    // emitters would have no owner left.
    if (vnl::Truth(VNL_CALL(variable_global_exists, str_sound_loops_name))) {
        const vnl::Local old = vnl::GetGlobal(var_sound_loops);
        if (RValue_Kind(&old) == VALUE_ARRAY) {
            const int32_t n = int32_t(Num(VNL_CALL(array_length, old)));
            for (int32_t i = 0; i < n; ++i) VNL_CALL_SCRIPT(sound_loop_free, vnl::Item(old, i));
        }
    }
    vnl::SetGlobal(var_sound_loops, vnl::Array(self));
    return result;
}

VNL_SCRIPT(sound_loop_start) {
    VNL_LINE(1);
    vnl::Local loop = Struct(self, other);
    vnl::RootScope root(loop);
    vnl::SetOn(loop, var_sound, VNL_ARG(0));
    vnl::SetOn(loop, var_emitter, VNL_CALL(audio_emitter_create));
    vnl::SetOn(loop, var_voice, -1);
    vnl::SetOn(loop, var_fade, 0);
    vnl::SetOn(loop, var_idle, 0);
    vnl::SetOn(loop, var_x, 0);
    vnl::SetOn(loop, var_y, 0);
    vnl::SetOn(loop, var_volume, 1);
    vnl::SetOn(loop, var_reach, 1);
    vnl::SetOn(loop, var_fade_in, 1);
    // A loop that is never followed keeps these defaults: its third step makes idle 3 and fade 0 -
    // 1/1 = -1, so it is freed without having played.
    vnl::SetOn(loop, var_fade_out, 1);
    vnl::SetOn(loop, var_done, vnl::Bool(false));
    VNL_CALL(array_push, vnl::GetGlobal(var_sound_loops), loop);
    VNL_RETURN(loop);
}

VNL_SCRIPT(sound_loop_follow) {
    VNL_LINE(1);
    const vnl::Local loop = vnl::Value(VNL_ARG(0));
    // A finished loop has lost its emitter, so a late report from an owner still holding it is
    // ignored.
    if (RValue_Kind(&loop) != VALUE_OBJECT || vnl::Truth(vnl::GetOn(loop, var_done))) return result;
    vnl::SetOn(loop, var_x, VNL_ARG(1));
    vnl::SetOn(loop, var_y, VNL_ARG(2));
    vnl::SetOn(loop, var_volume, VNL_ARG(3));
    vnl::SetOn(loop, var_reach, VNL_ARG(4));
    const double fadeIn = AtLeastOne(Num(VNL_ARG(5)));
    vnl::SetOn(loop, var_fade_in, fadeIn);
    vnl::SetOn(loop, var_fade_out, AtLeastOne(Num(VNL_ARG(6))));
    vnl::SetOn(loop, var_idle, 0);
    // With a fade-in of 4 the reports give 0.25, 0.5, 0.75, 1. A loop caught while fading out
    // rises again from its present level.
    vnl::SetOn(loop, var_fade, std::min(1.0, Num(vnl::GetOn(loop, var_fade)) + 1 / fadeIn));
    VNL_CALL_SCRIPT(sound_loop_apply, loop);
    return result;
}

VNL_SCRIPT(sound_loop_apply) {
    VNL_LINE(1);
    const vnl::Local loop = vnl::Value(VNL_ARG(0));
    const vnl::Local place = VNL_CALL_SCRIPT(sound_world_place, vnl::GetOn(loop, var_x), vnl::GetOn(loop, var_y),
                                             vnl::GetOn(loop, var_reach));
    const vnl::Local emitter = vnl::GetOn(loop, var_emitter);
    vnl::Local voice = vnl::GetOn(loop, var_voice);
    // An ended or cut-off voice is started again.
    if (!IsPlaying(self, other, voice)) {
        voice = VNL_CALL(audio_play_sound_on, emitter, vnl::GetOn(loop, var_sound), true, 4);
        vnl::SetOn(loop, var_voice, voice);
    }
    const double pan = Num(vnl::GetOn(place, var_pan));
    // Keeps the emitter at distance 1: a pan of 0.6 gives a depth of 0.8.
    VNL_CALL(audio_emitter_position, emitter, pan, 0, std::sqrt(1 - pan * pan));
    const double g = Num(vnl::GetOn(loop, var_volume)) * Num(vnl::GetOn(place, var_gain)) *
                     Num(vnl::GetOn(loop, var_fade));
    if (HasVoice(voice)) Gain(self, other, voice, GlobalNum(var_volume_sfx) * Clamp01(g));
    return result;
}

VNL_SCRIPT(sound_loop_free) {
    VNL_LINE(1);
    const vnl::Local loop = vnl::Value(VNL_ARG(0));
    if (RValue_Kind(&loop) != VALUE_OBJECT) return result;
    const vnl::Local voice = vnl::GetOn(loop, var_voice);
    if (HasVoice(voice)) {
        VNL_CALL(audio_stop_sound, voice);
        vnl::SetOn(loop, var_voice, -1);
    }
    // The done flag guards the emitter, so a second call does not free it again.
    if (!vnl::Truth(vnl::GetOn(loop, var_done))) VNL_CALL(audio_emitter_free, vnl::GetOn(loop, var_emitter));
    vnl::SetOn(loop, var_done, vnl::Bool(true));
    return result;
}

VNL_SCRIPT(sound_loops_step) {
    VNL_LINE(1);
    const vnl::Local loops = vnl::GetGlobal(var_sound_loops);
    // The loops kept stay reachable through the old list until it is replaced.
    vnl::Local kept = vnl::Array(self);
    const int32_t n = int32_t(Num(VNL_CALL(array_length, loops)));
    for (int32_t i = 0; i < n; ++i) {
        const vnl::Local loop = vnl::Item(loops, i);
        const double idle = Num(vnl::GetOn(loop, var_idle)) + 1;
        vnl::SetOn(loop, var_idle, idle);
        // A follow before the step leaves idle at 1; one missed frame makes it 2, and the second
        // makes it 3 and starts the fade. With a fade-out of 4, a full loop then goes 0.75, 0.5,
        // 0.25, 0 and is freed.
        if (idle > 2) {
            const double fade = Num(vnl::GetOn(loop, var_fade)) - 1 / AtLeastOne(Num(vnl::GetOn(loop, var_fade_out)));
            vnl::SetOn(loop, var_fade, fade);
            if (vnl::LessEqual(fade, 0)) {
                VNL_CALL_SCRIPT(sound_loop_free, loop);
                continue;
            }
            // Uses the last reported position with the current view, so a fading loop still pans
            // as the camera moves.
            VNL_CALL_SCRIPT(sound_loop_apply, loop);
        }
        VNL_CALL(array_push, kept, loop);
    }
    vnl::SetGlobal(var_sound_loops, kept);
    return result;
}

}  // namespace scr_audio
