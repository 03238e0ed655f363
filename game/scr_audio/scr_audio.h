// scr_audio: what the other units of the game call directly.
#pragma once

#include "runner/Script/CompiledGame.h"

namespace scr_audio {
// audio_init(): the sound state.
VNL_DECLARE_SCRIPT(audio_init);
// audio_step(): once a frame.
VNL_DECLARE_SCRIPT(audio_step);
extern const vnl::Unit kUnit;
}  // namespace scr_audio
