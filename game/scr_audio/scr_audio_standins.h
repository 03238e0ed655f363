// scr_audio: stand-ins of the sound settings that the settings screen calls,
// until the game sound issue lands: the volumes are kept in memory and
// audio_save only counts its calls.
#pragma once

#include <string>

#include "runner/Script/CompiledGame.h"

namespace scr_audio {
// audio_get_volume(channel), audio_set_volume(channel, v) (clamped to 0..1),
// audio_save().
VNL_DECLARE_SCRIPT(audio_get_volume);
VNL_DECLARE_SCRIPT(audio_set_volume);
VNL_DECLARE_SCRIPT(audio_save);

// For tests: the volume last set for a channel (1 before any), the number of
// audio_save calls and of audio_set_volume calls; Reset forgets them.
struct AudioStandIn {
    static double Volume(const std::string& channel);
    static int Saves();
    static int Sets();
    static void Reset();
};
}  // namespace scr_audio
