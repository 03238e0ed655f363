// scr_audio: the game's sound. What the other units of the game call
// directly: every function of the script (see scr_audio.cpp for the list).
#pragma once

#include "runner/Script/CompiledGame.h"

namespace scr_audio {
// Settings and music: audio_init(), audio_save(), audio_get_volume(kind),
// audio_set_volume(kind, value), audio_step() once a frame.
VNL_DECLARE_SCRIPT(audio_init);
VNL_DECLARE_SCRIPT(audio_save);
VNL_DECLARE_SCRIPT(audio_get_volume);
VNL_DECLARE_SCRIPT(audio_set_volume);
VNL_DECLARE_SCRIPT(audio_step);
// Rain and forest loops, ambience.
VNL_DECLARE_SCRIPT(rain_sound_step);
VNL_DECLARE_SCRIPT(forest_sound_step);
VNL_DECLARE_SCRIPT(ambience_init);
VNL_DECLARE_SCRIPT(ambience_add);
VNL_DECLARE_SCRIPT(ambience_rearm);
VNL_DECLARE_SCRIPT(ambience_step);
// water_touch_sound(x, y): both optional.
VNL_DECLARE_SCRIPT(water_touch_sound);
// The sound of a growing strand: hyphae_sound_begin(length, total, x, y) ->
// record; hyphae_sound_step(s, frame); hyphae_sound_stop(s).
VNL_DECLARE_SCRIPT(hyphae_sound_begin);
VNL_DECLARE_SCRIPT(hyphae_sound_place_gain);
VNL_DECLARE_SCRIPT(hyphae_sound_step);
VNL_DECLARE_SCRIPT(hyphae_sound_stop);
VNL_DECLARE_SCRIPT(hyphae_sound_play);
// One-shots: sound_camera_gain(x, y), mushroom_grow_sound(x, y, gain),
// sfx_play(sound) -> voice or -1.
VNL_DECLARE_SCRIPT(sound_camera_gain);
VNL_DECLARE_SCRIPT(mushroom_grow_sound);
VNL_DECLARE_SCRIPT(sfx_play);
// Positional sound: sound_world_place(x, y, reach) -> {gain, pan};
// sfx_play_at(sound, x, y, gain, reach) -> voice or -1.
VNL_DECLARE_SCRIPT(sound_emitters_init);
VNL_DECLARE_SCRIPT(sound_world_place);
VNL_DECLARE_SCRIPT(sfx_play_at);
// Sound loops: sound_loop_start(sound) -> loop; sound_loop_follow(loop, x, y,
// volume, reach, fade_in, fade_out) once a frame while the source sounds.
VNL_DECLARE_SCRIPT(sound_loops_init);
VNL_DECLARE_SCRIPT(sound_loop_start);
VNL_DECLARE_SCRIPT(sound_loop_follow);
VNL_DECLARE_SCRIPT(sound_loop_apply);
VNL_DECLARE_SCRIPT(sound_loop_free);
VNL_DECLARE_SCRIPT(sound_loops_step);
extern const vnl::Unit kUnit;
}  // namespace scr_audio
