// The two user volumes, their storage in "settings.ini", the music rotation,
// audio_init (every piece of sound state) and audio_step (once a frame).
//
//   function audio_init() { ini_open("settings.ini"); volume_sfx = clamp(ini_read_real(...), 0, 1); ...
//       music_tracks = [6, 5]; stop 6, 5, 18, 4; ambience_init(); sound_emitters_init(); sound_loops_init(); }
//   function audio_step() { rain_sound_step(); forest_sound_step(); ambience_step(); sound_loops_step();
//       cooldown; if the music voice no longer plays, the next track starts }
#include <cmath>
#include <cstring>

#include "game/scr_audio/scr_audio_records.h"
#include "game/scr_visual/scr_visual.h"

namespace scr_audio {

using namespace helpers;

namespace {
VNL_STRING(settings_ini, "settings.ini");
VNL_STRING(section_audio, "audio");
VNL_STRING(key_volume_sfx, "volume_sfx");
VNL_STRING(key_volume_music, "volume_music");

constexpr double kMusicA = 6, kMusicB = 5, kRainLoop = 18, kForestLoop = 4;

bool IsMusic(const RValue& kind) {
    if (RValue_Kind(&kind) != VALUE_STRING) return false;
    const char* t = RValue_StringText(&kind);
    return t != nullptr && std::strcmp(t, "music") == 0;
}

// A stored volume: the file's number, else the default; a text that is no
// number (NaN included) reads as 0 and the result is held to 0..1.
double StoredVolume(CInstance* self, CInstance* other, const RValue& key, const char* visKey) {
    const vnl::Local def = vnl::CallScript(self, other, scr_visual::vnl_Script_vis, Text(visKey));
    return Clamp01(Num(vnl::CallBuiltin(self, other, fn_ini_read_real, str_section_audio, key, def)));
}
}  // namespace

VNL_SCRIPT(audio_init) {
    VNL_LINE(1);
    VNL_CALL(ini_open, str_settings_ini);
    vnl::SetGlobal(var_volume_sfx, StoredVolume(self, other, str_key_volume_sfx, "volume_sfx"));
    vnl::SetGlobal(var_volume_music, StoredVolume(self, other, str_key_volume_music, "volume_music"));
    // Only reads: closing writes nothing and creates no file.
    VNL_CALL(ini_close);
    VNL_LINE(5);
    vnl::SetGlobal(var_music_tracks, vnl::Array(self, kMusicA, kMusicB));
    vnl::SetGlobal(var_music_index, -1);
    vnl::SetGlobal(var_music_voice, -1);
    VNL_CALL(audio_stop_sound, kMusicA);
    VNL_CALL(audio_stop_sound, kMusicB);
    VNL_CALL(audio_stop_sound, kRainLoop);
    vnl::SetGlobal(var_rain_voice, -1);
    VNL_CALL(audio_stop_sound, kForestLoop);
    vnl::SetGlobal(var_forest_voice, -1);
    vnl::SetGlobal(var_forest_duck, 0);
    vnl::SetGlobal(var_water_touch_cooldown, 0);
    VNL_LINE(10);
    VNL_CALL_SCRIPT(ambience_init);
    VNL_CALL_SCRIPT(sound_emitters_init);
    VNL_CALL_SCRIPT(sound_loops_init);
    return result;
}

VNL_SCRIPT(audio_save) {
    VNL_LINE(1);
    VNL_CALL(ini_open, str_settings_ini);
    VNL_CALL(ini_write_real, str_section_audio, str_key_volume_sfx, vnl::GetGlobal(var_volume_sfx));
    VNL_CALL(ini_write_real, str_section_audio, str_key_volume_music, vnl::GetGlobal(var_volume_music));
    VNL_CALL(ini_close);
    return result;
}

VNL_SCRIPT(audio_get_volume) {
    VNL_LINE(1);
    VNL_RETURN(vnl::GetGlobal(IsMusic(VNL_ARG(0)) ? var_volume_music : var_volume_sfx));
}

VNL_SCRIPT(audio_set_volume) {
    VNL_LINE(1);
    const double v = Clamp01(Num(VNL_ARG(1)));
    if (IsMusic(VNL_ARG(0))) {
        vnl::SetGlobal(var_volume_music, v);
        const vnl::Local voice = vnl::GetGlobal(var_music_voice);
        if (IsPlaying(self, other, voice)) Gain(self, other, voice, v);
    } else {
        // Playing effects keep their gain; the rain and forest loops follow
        // next frame.
        vnl::SetGlobal(var_volume_sfx, v);
    }
    return result;
}

VNL_SCRIPT(audio_step) {
    VNL_LINE(1);
    VNL_CALL_SCRIPT(rain_sound_step);
    VNL_CALL_SCRIPT(forest_sound_step);
    VNL_CALL_SCRIPT(ambience_step);
    VNL_CALL_SCRIPT(sound_loops_step);
    VNL_LINE(5);
    const double cooldown = GlobalNum(var_water_touch_cooldown);
    if (cooldown > 0) vnl::SetGlobal(var_water_touch_cooldown, cooldown - 1);
    VNL_LINE(6);
    if (IsPlaying(self, other, vnl::GetGlobal(var_music_voice))) return result;
    const vnl::Local tracks = vnl::GetGlobal(var_music_tracks);
    const double count = Num(VNL_CALL(array_length, tracks));
    const double index = std::fmod(GlobalNum(var_music_index) + 1, count);
    vnl::SetGlobal(var_music_index, index);
    const vnl::Local voice = VNL_CALL(audio_play_sound, vnl::Item(tracks, int32_t(index)), 1, false);
    vnl::SetGlobal(var_music_voice, voice);
    if (HasVoice(voice)) Gain(self, other, voice, GlobalNum(var_volume_music));
    return result;
}

}  // namespace scr_audio
