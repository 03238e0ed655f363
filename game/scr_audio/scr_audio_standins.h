// Stand-ins of the game sound functions that other units call before the
// game sound lands. Drop with scr_audio_standins.cpp when the real ones merge.
#pragma once

#include <functional>

#include "runner/Script/CompiledGame.h"

namespace scr_audio {
// mushroom_grow_sound(x, y, volume): silent.
VNL_DECLARE_SCRIPT(mushroom_grow_sound);
// hyphae_sound_stop(sound): silent; tells the test hook.
VNL_DECLARE_SCRIPT(hyphae_sound_stop);

// For tests only: called with the sound record of every hyphae_sound_stop.
void SetSoundStopHookForTests(std::function<void(const RValue&)> hook);
}  // namespace scr_audio
