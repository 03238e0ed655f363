// STAND-INS (game sound issue): nothing plays yet. Drop this file when the
// real ones merge.
#include "game/scr_audio/scr_audio_standins.h"

#include <utility>

namespace scr_audio {
namespace {
std::function<void(const RValue&)>& SoundStopHook() {
    static std::function<void(const RValue&)> hook;
    return hook;
}
}  // namespace

void SetSoundStopHookForTests(std::function<void(const RValue&)> hook) { SoundStopHook() = std::move(hook); }

VNL_SCRIPT(mushroom_grow_sound) { return result; }

VNL_SCRIPT(hyphae_sound_stop) {
    if (SoundStopHook()) SoundStopHook()(VNL_ARG(0));
    return result;
}

}  // namespace scr_audio
