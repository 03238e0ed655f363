// scr_audio's records, shared by the script's files: the builtins it calls
// and the variable names it reads and writes (defined once, in
// scr_audio.cpp, for the unit's record list), with the few helpers they use.
#pragma once

#include "runner/Script/CompiledGame.h"

#define SCR_AUDIO_BUILTINS(X)                                                                               \
    X(NewVNLObject, "@@NewVNLObject@@")                                                                     \
    X(ini_open, "ini_open") X(ini_close, "ini_close") X(ini_read_real, "ini_read_real")                     \
    X(ini_write_real, "ini_write_real") X(audio_play_sound, "audio_play_sound")                             \
    X(audio_play_sound_on, "audio_play_sound_on") X(audio_stop_sound, "audio_stop_sound")                   \
    X(audio_sound_gain, "audio_sound_gain") X(audio_is_playing, "audio_is_playing")                         \
    X(audio_sound_length, "audio_sound_length") X(audio_sound_loop_start, "audio_sound_loop_start")         \
    X(audio_sound_loop_end, "audio_sound_loop_end") X(audio_emitter_create, "audio_emitter_create")         \
    X(audio_emitter_free, "audio_emitter_free") X(audio_emitter_position, "audio_emitter_position")         \
    X(audio_falloff_set_model, "audio_falloff_set_model")                                                   \
    X(audio_listener_position, "audio_listener_position") X(game_get_speed, "game_get_speed")               \
    X(random_range, "random_range") X(choose, "choose") X(round, "round")                                  \
    X(array_length, "array_length") X(array_push, "array_push")                                            \
    X(variable_global_exists, "variable_global_exists") X(camera_get_view_x, "camera_get_view_x")           \
    X(camera_get_view_y, "camera_get_view_y") X(camera_get_view_width, "camera_get_view_width")             \
    X(camera_get_view_height, "camera_get_view_height")

// Globals, builtin variables and record fields, by name.
#define SCR_AUDIO_VARS(X)                                                                                   \
    X(volume_sfx) X(volume_music) X(music_tracks) X(music_index) X(music_voice) X(rain_voice)              \
    X(forest_voice) X(forest_duck) X(water_touch_cooldown) X(ambience) X(weather) X(intensity)             \
    X(sound_emitters) X(sound_emitter_next) X(sound_loops) X(view_camera)                                  \
    X(sound) X(key) X(panned) X(emitter) X(timer) X(gain) X(pan)                                           \
    X(total) X(placed) X(x) X(y) X(start_voice) X(middle_voice) X(middle_allowed) X(middle_at) X(end_at)   \
    X(end_sound) X(end_voice) X(fade_until) X(ended) X(done)                                               \
    X(voice) X(fade) X(idle) X(volume) X(reach) X(fade_in) X(fade_out)

namespace scr_audio {

extern ::vnl::UnitRecords vnl_unit;

#define SCR_AUDIO_EXTERN_BUILTIN(id, name) extern ::vnl::FunctionRecord fn_##id;
SCR_AUDIO_BUILTINS(SCR_AUDIO_EXTERN_BUILTIN)
#undef SCR_AUDIO_EXTERN_BUILTIN
#define SCR_AUDIO_EXTERN_VAR(id) extern ::vnl::VariableRecord var_##id;
SCR_AUDIO_VARS(SCR_AUDIO_EXTERN_VAR)
#undef SCR_AUDIO_EXTERN_VAR

// The functions of the script in the order the global code binds them.
#define SCR_AUDIO_FUNCTIONS(X)                                                                              \
    X(audio_init) X(audio_save) X(audio_get_volume) X(audio_set_volume) X(audio_step) X(rain_sound_step)   \
    X(forest_sound_step) X(ambience_init) X(ambience_add) X(ambience_rearm) X(ambience_step)               \
    X(water_touch_sound) X(hyphae_sound_begin) X(hyphae_sound_place_gain) X(hyphae_sound_step)             \
    X(hyphae_sound_stop) X(hyphae_sound_play) X(sound_camera_gain) X(mushroom_grow_sound) X(sfx_play)      \
    X(sound_emitters_init) X(sound_world_place) X(sfx_play_at) X(sound_loops_init) X(sound_loop_start)     \
    X(sound_loop_follow) X(sound_loop_apply) X(sound_loop_free) X(sound_loops_step)

#define SCR_AUDIO_DECLARE(name) \
    extern QXCFunctionRef row_##name; \
    VNL_DECLARE_SCRIPT(name);
SCR_AUDIO_FUNCTIONS(SCR_AUDIO_DECLARE)
#undef SCR_AUDIO_DECLARE

namespace helpers {
// A constant string value (for keys built into calls).
vnl::Local Text(const char* text);
// vis(key) as a number (NaN when the table has no number there).
double Vis(CInstance* self, CInstance* other, const char* key);
double VisKey(CInstance* self, CInstance* other, const RValue& key);
// A value as a number; NaN for anything that is no number.
double Num(const RValue& v);
double Clamp01(double v);
double Clamp(double v, double lo, double hi);
double Lerp(double a, double b, double t);
// global.<name> as a number (NaN when unset or no number).
double GlobalNum(const ::vnl::VariableRecord& var);
// A voice handle: a number other than -1 (anything else counts as no voice).
bool HasVoice(const RValue& voice);
// The voice is not -1 and audio_is_playing says it plays.
bool IsPlaying(CInstance* self, CInstance* other, const RValue& voice);
// audio_sound_gain(voice, gain, 0).
void Gain(CInstance* self, CInstance* other, const RValue& voice, double gain);
// The game speed in frames a second.
double Fps(CInstance* self, CInstance* other);
// A new empty struct.
vnl::Local Struct(CInstance* self, CInstance* other);
}  // namespace helpers

}  // namespace scr_audio
