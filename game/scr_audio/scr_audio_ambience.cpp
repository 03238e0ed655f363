// Ambience: now and then, at long random intervals, a bird, a creaking tree,
// a woodpecker or rustling leaves, each kind from its own emitter on the unit
// circle around the listener (the panned kinds at a random side). Also fixes
// the audio space every positional game sound relies on: no distance falloff
// and the listener at the origin.
#include <cmath>

#include "game/scr_audio/scr_audio_records.h"
#include "game/scr_visual/scr_visual.h"

namespace scr_audio {

using namespace helpers;

namespace {
VNL_STRING(ambience_name, "ambience");
VNL_STRING(key_bird, "ambience_bird");
VNL_STRING(key_creak, "ambience_creak");
VNL_STRING(key_woodpecker, "ambience_woodpecker");
VNL_STRING(key_leaves, "ambience_leaves");
VNL_STRING(suffix_min, "_min_sec");
VNL_STRING(suffix_max, "_max_sec");
VNL_STRING(suffix_volume, "_volume");
}  // namespace

VNL_SCRIPT(ambience_init) {
    VNL_LINE(1);
    VNL_CALL(audio_falloff_set_model, 0);
    VNL_CALL(audio_listener_position, 0, 0, 0);
    if (vnl::Truth(VNL_CALL(variable_global_exists, str_ambience_name))) {
        const vnl::Local old = vnl::GetGlobal(var_ambience);
        if (RValue_Kind(&old) == VALUE_ARRAY) {
            const int32_t n = int32_t(Num(VNL_CALL(array_length, old)));
            for (int32_t i = 0; i < n; ++i) VNL_CALL(audio_emitter_free, vnl::GetOn(vnl::Item(old, i), var_emitter));
        }
    }
    vnl::SetGlobal(var_ambience, vnl::Array(self));
    VNL_LINE(5);
    VNL_CALL_SCRIPT(ambience_add, 0, str_key_bird, true);
    VNL_CALL_SCRIPT(ambience_add, 2, str_key_creak, true);
    VNL_CALL_SCRIPT(ambience_add, 22, str_key_woodpecker, true);
    VNL_CALL_SCRIPT(ambience_add, 14, str_key_leaves, false);
    return result;
}

VNL_SCRIPT(ambience_add) {
    VNL_LINE(1);
    vnl::Local s = Struct(self, other);
    vnl::RootScope root(s);
    vnl::SetOn(s, var_sound, VNL_ARG(0));
    vnl::SetOn(s, var_key, VNL_ARG(1));
    vnl::SetOn(s, var_panned, vnl::Bool(vnl::Truth(VNL_ARG(2))));
    vnl::SetOn(s, var_emitter, VNL_CALL(audio_emitter_create));
    vnl::SetOn(s, var_timer, 0);
    VNL_CALL_SCRIPT(ambience_rearm, s);
    VNL_CALL(array_push, vnl::GetGlobal(var_ambience), s);
    return result;
}

VNL_SCRIPT(ambience_rearm) {
    VNL_LINE(1);
    const vnl::Local s = vnl::Value(VNL_ARG(0));
    const double fps = Fps(self, other);
    const vnl::Local key = vnl::GetOn(s, var_key);
    // The kind's keys are built from its name.
    const vnl::Local minKey = vnl::Add(key, str_suffix_min);
    const vnl::Local maxKey = vnl::Add(key, str_suffix_max);
    const vnl::Local lo = vnl::CallScript(self, other, scr_visual::vnl_Script_vis, minKey);
    const vnl::Local hi = vnl::CallScript(self, other, scr_visual::vnl_Script_vis, maxKey);
    const vnl::Local span = VNL_CALL(random_range, lo, hi);
    vnl::SetOn(s, var_timer, VNL_CALL(round, Num(span) * fps));
    return result;
}

VNL_SCRIPT(ambience_step) {
    VNL_LINE(1);
    const vnl::Local list = vnl::GetGlobal(var_ambience);
    const int32_t n = int32_t(Num(VNL_CALL(array_length, list)));
    for (int32_t i = 0; i < n; ++i) {
        const vnl::Local s = vnl::Item(list, i);
        const double timer = Num(vnl::GetOn(s, var_timer)) - 1;
        vnl::SetOn(s, var_timer, timer);
        if (timer > 0) continue;
        // The next countdown is drawn before anything plays, also when muted:
        // a muted sound is skipped, not postponed.
        VNL_CALL_SCRIPT(ambience_rearm, s);
        const double sfx = GlobalNum(var_volume_sfx);
        if (!(sfx > 0)) continue;
        double pan = 0;
        if (vnl::Truth(vnl::GetOn(s, var_panned)))
            pan = Num(VNL_CALL(random_range, -1, 1)) * Clamp01(Vis(self, other, "ambience_pan"));
        const vnl::Local emitter = vnl::GetOn(s, var_emitter);
        VNL_CALL(audio_emitter_position, emitter, pan, 0, std::sqrt(1 - pan * pan));
        const vnl::Local voice = VNL_CALL(audio_play_sound_on, emitter, vnl::GetOn(s, var_sound), false, 4);
        const double volume = VisKey(self, other, vnl::Add(vnl::GetOn(s, var_key), str_suffix_volume));
        if (HasVoice(voice)) Gain(self, other, voice, sfx * Clamp01(volume));
    }
    return result;
}

}  // namespace scr_audio
