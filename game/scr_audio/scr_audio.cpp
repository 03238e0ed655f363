// scr_audio: the game's sound design on top of the runner's audio builtins.
// This file holds the unit's records, the helpers its files share and the
// global code that binds the script's 29 functions; the functions live in
// one file per topic:
//   scr_audio_settings.cpp  the two volumes, "settings.ini", music, audio_init/audio_step
//   scr_audio_weather.cpp   the rain and forest loops
//   scr_audio_ambience.cpp  birds, creaks, woodpeckers and leaves now and then
//   scr_audio_water.cpp     the water-touch sound and its cooldown
//   scr_audio_hyphae.cpp    the sound of a growing strand
//   scr_audio_oneshots.cpp  sfx_play, sound_camera_gain, mushroom_grow_sound
//   scr_audio_place.cpp     positional one-shots on a pool of emitters
//   scr_audio_loops.cpp     looping sounds tied to moving sources
#include "game/scr_audio/scr_audio.h"

#include <algorithm>
#include <cmath>

#include "game/scr_audio/scr_audio_records.h"
#include "game/scr_visual/scr_visual.h"

namespace scr_audio {

VNL_UNIT();

#define SCR_AUDIO_DEFINE_BUILTIN(id, name) VNL_BUILTIN(id, name);
SCR_AUDIO_BUILTINS(SCR_AUDIO_DEFINE_BUILTIN)
#undef SCR_AUDIO_DEFINE_BUILTIN
#define SCR_AUDIO_DEFINE_VAR(id) VNL_VAR(id);
SCR_AUDIO_VARS(SCR_AUDIO_DEFINE_VAR)
#undef SCR_AUDIO_DEFINE_VAR

namespace helpers {

vnl::Local Text(const char* text) {
    vnl::Local s;
    RValue_SetConstString(&s, text);
    return s;
}

double Num(const RValue& v) {
    const int k = RValue_Kind(&v);
    return k == VALUE_NUMBER || k == VALUE_BOOL || k == VALUE_INT32 || k == VALUE_INT64 ? RValue_AsReal(&v)
                                                                                       : std::nan("");
}

double VisKey(CInstance* self, CInstance* other, const RValue& key) {
    return Num(vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key));
}

double Vis(CInstance* self, CInstance* other, const char* key) { return VisKey(self, other, Text(key)); }

// NaN (a missing tuning value) falls to the low end.
double Clamp(double v, double lo, double hi) { return std::isnan(v) ? lo : std::min(std::max(v, lo), hi); }
double Clamp01(double v) { return Clamp(v, 0, 1); }
double Lerp(double a, double b, double t) { return a + (b - a) * t; }

double GlobalNum(const ::vnl::VariableRecord& var) { return Num(vnl::GetGlobal(var)); }

bool HasVoice(const RValue& voice) {
    const double v = Num(voice);
    return !std::isnan(v) && v != -1;
}

bool IsPlaying(CInstance* self, CInstance* other, const RValue& voice) {
    if (!HasVoice(voice)) return false;
    return vnl::Truth(vnl::CallBuiltin(self, other, fn_audio_is_playing, voice));
}

void Gain(CInstance* self, CInstance* other, const RValue& voice, double gain) {
    vnl::CallBuiltin(self, other, fn_audio_sound_gain, voice, gain, 0);
}

double Fps(CInstance* self, CInstance* other) {
    return Num(vnl::CallBuiltin(self, other, fn_game_get_speed, 0));
}

vnl::Local Struct(CInstance* self, CInstance* other) { return vnl::EmptyStruct(self, other, fn_NewVNLObject); }

}  // namespace helpers

// Each function of the script bound to the global of its own name, as a
// method of the global struct.
namespace bindings {
#define SCR_AUDIO_BOUND_VAR(name) ::vnl::VariableRecord var_bind_##name{vnl_unit, #name, false};
SCR_AUDIO_FUNCTIONS(SCR_AUDIO_BOUND_VAR)
#undef SCR_AUDIO_BOUND_VAR

VNL_GLOBAL_SCRIPT(scr_audio) {
    VNL_LINE(1);
#define SCR_AUDIO_BIND(name) vnl::SetGlobal(var_bind_##name, vnl::Method(self, vnl_Script_##name));
    SCR_AUDIO_FUNCTIONS(SCR_AUDIO_BIND)
#undef SCR_AUDIO_BIND
    return result;
}
}  // namespace bindings

#define SCR_AUDIO_ROW(name) \
    ::vnl::ScriptRow<false, false>("vnl_Script_" #name, vnl_Script_##name, vnl_Script_##name, &row_##name),
VNL_SCRIPT_ROWS(scr_audio,
                ::vnl::GlobalScriptRow("vnl_GlobalScript_scr_audio", bindings::vnl_GlobalScript_scr_audio,
                                       &bindings::row_scr_audio),
                SCR_AUDIO_FUNCTIONS(SCR_AUDIO_ROW));
#undef SCR_AUDIO_ROW

}  // namespace scr_audio
