// obj_audio: the audio fixture game's one object. It plays sound 0 on an
// emitter placed beyond the falloff's reach (so nothing is heard), looping,
// and stops it; then plays the sound twice with audio_play_sound, the
// second time after audio_sound_gain(snd_tone, 0.5, 0), and ends the game.
// Every answer and every end-of-playback map is printed.
//
//   Create:   steps = 0; phase = 0; at = 10;
//             emitter = audio_emitter_create();
//             audio_falloff_set_model(audio_falloff_linear_distance_clamped);
//             audio_emitter_falloff(emitter, 10, 100, 1);
//             audio_emitter_position(emitter, 500, 0, 0);
//             audio_listener_position(0, 0, 0);
//             show_debug_message("emitter {0} length {1}", emitter, audio_sound_length(snd_tone));
//   Step:     steps += 1;
//             if (steps == at) switch (phase) {
//               case 0: looped = audio_play_sound_on(emitter, snd_tone, true, 1);
//                       audio_sound_loop_start(looped, 0.05); audio_sound_loop_end(looped, 0.15);
//                       show_debug_message("looped {0} playing {1} loop {2} to {3}", looped,
//                           audio_is_playing(looped), audio_sound_get_loop_start(looped),
//                           audio_sound_get_loop_end(looped));
//                       phase = 1; at = steps + 30; break;
//               case 1: show_debug_message("still playing {0}", audio_is_playing(looped));
//                       audio_stop_sound(looped);
//                       phase = 2; break;
//               case 3: first = audio_play_sound(snd_tone, 10, false);
//                       show_debug_message("first {0} playing {1}", first, audio_is_playing(first));
//                       phase = 4; break;
//               case 5: audio_sound_gain(snd_tone, 0.5, 0);
//                       second = audio_play_sound(snd_tone, 10, false);
//                       show_debug_message("second {0} playing {1}", second, audio_is_playing(second));
//                       phase = 6; break;
//               case 7: audio_emitter_free(emitter); game_end(); break;
//             }
//   Other 80: show_debug_message(json_encode(async_load));
//             show_debug_message("ended {0} playing {1}", async_load[? "sound_id"],
//                                audio_is_playing(async_load[? "sound_id"]));
//             phase += 1; at = steps + 20;
#include "runner/Script/CompiledGame.h"

namespace obj_audio {

VNL_UNIT();
VNL_BUILTIN(show, "show_debug_message");
VNL_BUILTIN(json_encode, "json_encode");
VNL_BUILTIN(find, "ds_map_find_value");
VNL_BUILTIN(game_end, "game_end");
VNL_BUILTIN(emitter_create, "audio_emitter_create");
VNL_BUILTIN(emitter_free, "audio_emitter_free");
VNL_BUILTIN(emitter_position, "audio_emitter_position");
VNL_BUILTIN(emitter_falloff, "audio_emitter_falloff");
VNL_BUILTIN(falloff_set_model, "audio_falloff_set_model");
VNL_BUILTIN(listener_position, "audio_listener_position");
VNL_BUILTIN(is_playing, "audio_is_playing");
VNL_BUILTIN(play_sound, "audio_play_sound");
VNL_BUILTIN(play_sound_on, "audio_play_sound_on");
VNL_BUILTIN(sound_gain, "audio_sound_gain");
VNL_BUILTIN(sound_length, "audio_sound_length");
VNL_BUILTIN(loop_start, "audio_sound_loop_start");
VNL_BUILTIN(loop_end, "audio_sound_loop_end");
VNL_BUILTIN(get_loop_start, "audio_sound_get_loop_start");
VNL_BUILTIN(get_loop_end, "audio_sound_get_loop_end");
VNL_BUILTIN(stop_sound, "audio_stop_sound");
VNL_VAR(steps);
VNL_VAR(phase);
VNL_VAR(at);
VNL_VAR(emitter);
VNL_VAR(looped);
VNL_VAR(first);
VNL_VAR(second);
VNL_VAR(async_load);
VNL_STRING(created, "emitter {0} length {1}");
VNL_STRING(looping, "looped {0} playing {1} loop {2} to {3}");
VNL_STRING(still, "still playing {0}");
VNL_STRING(played_first, "first {0} playing {1}");
VNL_STRING(played_second, "second {0} playing {1}");
VNL_STRING(ended, "ended {0} playing {1}");
VNL_STRING(sound_id, "sound_id");

constexpr int kSndTone = 0;
constexpr int kFalloffLinearDistanceClamped = 4;

VNL_EVENT(obj_audio, Create, 0) {
    VNL_LINE(1);
    vnl::Set(self, var_steps, 0);
    vnl::Set(self, var_phase, 0);
    vnl::Set(self, var_at, 10);
    VNL_LINE(2);
    vnl::Set(self, var_emitter, VNL_CALL(emitter_create));
    VNL_LINE(3);
    VNL_CALL(falloff_set_model, kFalloffLinearDistanceClamped);
    VNL_LINE(4);
    VNL_CALL(emitter_falloff, vnl::Get(self, var_emitter), 10, 100, 1);
    VNL_LINE(5);
    VNL_CALL(emitter_position, vnl::Get(self, var_emitter), 500, 0, 0);
    VNL_LINE(6);
    VNL_CALL(listener_position, 0, 0, 0);
    VNL_LINE(7);
    VNL_CALL(show, str_created, vnl::Get(self, var_emitter), VNL_CALL(sound_length, kSndTone));
}

VNL_EVENT(obj_audio, Step, 0) {
    VNL_LINE(8);
    vnl::Set(self, var_steps, vnl::Add(vnl::Get(self, var_steps), 1));
    VNL_LINE(9);
    if (!vnl::Equal(vnl::Get(self, var_steps), vnl::Get(self, var_at))) return;
    // The cases are the places of the phases 0, 1, 3, 5 and 7 in the list.
    switch (vnl::Match(vnl::Get(self, var_phase), 0, 1, 3, 5, 7)) {
        case 0: {
            VNL_LINE(11);
            vnl::Set(self, var_looped, VNL_CALL(play_sound_on, vnl::Get(self, var_emitter), kSndTone, true, 1));
            VNL_LINE(12);
            vnl::Local looped = vnl::Get(self, var_looped);
            VNL_CALL(loop_start, looped, 0.05);
            VNL_CALL(loop_end, looped, 0.15);
            VNL_LINE(13);
            VNL_CALL(show, str_looping, looped, VNL_CALL(is_playing, looped), VNL_CALL(get_loop_start, looped),
                     VNL_CALL(get_loop_end, looped));
            VNL_LINE(16);
            vnl::Set(self, var_phase, 1);
            vnl::Set(self, var_at, vnl::Add(vnl::Get(self, var_steps), 30));
            break;
        }
        case 1: {
            VNL_LINE(17);
            vnl::Local looped = vnl::Get(self, var_looped);
            VNL_CALL(show, str_still, VNL_CALL(is_playing, looped));
            VNL_LINE(18);
            VNL_CALL(stop_sound, looped);
            VNL_LINE(19);
            vnl::Set(self, var_phase, 2);
            break;
        }
        case 2: {
            VNL_LINE(20);
            vnl::Set(self, var_first, VNL_CALL(play_sound, kSndTone, 10, false));
            VNL_LINE(21);
            vnl::Local first = vnl::Get(self, var_first);
            VNL_CALL(show, str_played_first, first, VNL_CALL(is_playing, first));
            vnl::Set(self, var_phase, 4);
            break;
        }
        case 3: {
            VNL_LINE(22);
            VNL_CALL(sound_gain, kSndTone, 0.5, 0);
            VNL_LINE(23);
            vnl::Set(self, var_second, VNL_CALL(play_sound, kSndTone, 10, false));
            VNL_LINE(24);
            vnl::Local second = vnl::Get(self, var_second);
            VNL_CALL(show, str_played_second, second, VNL_CALL(is_playing, second));
            vnl::Set(self, var_phase, 6);
            break;
        }
        case 4: {
            VNL_LINE(25);
            VNL_CALL(emitter_free, vnl::Get(self, var_emitter));
            VNL_CALL(game_end);
            break;
        }
        default: break;
    }
}

VNL_EVENT(obj_audio, Other, 80) {
    VNL_LINE(27);
    vnl::Local map = vnl::Get(self, var_async_load);
    VNL_CALL(show, VNL_CALL(json_encode, map));
    VNL_LINE(28);
    vnl::Local voice = VNL_CALL(find, map, str_sound_id);
    VNL_CALL(show, str_ended, voice, VNL_CALL(is_playing, voice));
    VNL_LINE(30);
    vnl::Set(self, var_phase, vnl::Add(vnl::Get(self, var_phase), 1));
    vnl::Set(self, var_at, vnl::Add(vnl::Get(self, var_steps), 20));
}

VNL_OBJECT_ROWS(obj_audio,
                VNL_ROW_EVENT(obj_audio, Create, 0),
                VNL_ROW_EVENT(obj_audio, Step, 0),
                VNL_ROW_EVENT(obj_audio, Other, 80));

}  // namespace obj_audio
