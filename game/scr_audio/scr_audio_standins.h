// Stand-ins of the game sound functions that other units call before the
// game sound lands: nothing plays, the volumes are kept in memory and
// audio_save only counts its calls. Drop with scr_audio_standins.cpp when the
// real ones merge.
#pragma once

#include <functional>
#include <string>

#include "runner/Script/CompiledGame.h"

namespace scr_audio {
// mushroom_grow_sound(x, y, volume): silent.
VNL_DECLARE_SCRIPT(mushroom_grow_sound);
// hyphae_sound_stop(sound): silent; tells the test hook.
VNL_DECLARE_SCRIPT(hyphae_sound_stop);
// audio_get_volume(channel), audio_set_volume(channel, v) (clamped to 0..1),
// audio_save().
VNL_DECLARE_SCRIPT(audio_get_volume);
VNL_DECLARE_SCRIPT(audio_set_volume);
VNL_DECLARE_SCRIPT(audio_save);

// For tests only: called with the sound record of every hyphae_sound_stop.
void SetSoundStopHookForTests(std::function<void(const RValue&)> hook);

// For tests: the volume last set for a channel (1 before any), the number of
// audio_save calls and of audio_set_volume calls; Reset forgets them.
struct AudioStandIn {
    static double Volume(const std::string& channel);
    static int Saves();
    static int Sets();
    static void Reset();
};
}  // namespace scr_audio
