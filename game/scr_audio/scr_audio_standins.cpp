// STAND-INS (game sound issue): nothing plays yet. Drop this file when the
// real ones merge.
#include "game/scr_audio/scr_audio_standins.h"

#include <algorithm>
#include <map>
#include <utility>

namespace scr_audio {
// Holds volumes by channel name and two call counts in memory, shared by the script functions that
// change them and the AudioStandIn accessors that tests read. Reset clears these but leaves the
// stop hook installed.
extern ::vnl::UnitRecords vnl_unit;

namespace {
std::function<void(const RValue&)>& SoundStopHook() {
    // Built on first use, so the hook can be set even during static initialisation.
    static std::function<void(const RValue&)> hook;
    return hook;
}

std::map<std::string, double> g_volumes;
int g_saves = 0;
int g_sets = 0;

// Anything but a string gives the empty name, so all such channels share one entry.
std::string ChannelName(const RValue& v) {
    const char* t = RValue_Kind(&v) == VALUE_STRING ? RValue_StringText(&v) : nullptr;
    return t != nullptr ? t : "";
}
}  // namespace

void SetSoundStopHookForTests(std::function<void(const RValue&)> hook) { SoundStopHook() = std::move(hook); }

VNL_SCRIPT(mushroom_grow_sound) { return result; }

VNL_SCRIPT(hyphae_sound_stop) {
    // Calling an empty std::function would throw, hence the test.
    if (SoundStopHook()) SoundStopHook()(VNL_ARG(0));
    return result;
}

double AudioStandIn::Volume(const std::string& channel) {
    // A lookup with find adds no entry for an unknown channel.
    auto it = g_volumes.find(channel);
    return it != g_volumes.end() ? it->second : 1.0;
}
int AudioStandIn::Saves() { return g_saves; }
int AudioStandIn::Sets() { return g_sets; }
void AudioStandIn::Reset() {
    g_volumes.clear();
    g_saves = g_sets = 0;
}

VNL_SCRIPT(audio_get_volume) { VNL_RETURN(AudioStandIn::Volume(ChannelName(VNL_ARG(0)))); }

VNL_SCRIPT(audio_set_volume) {
    ++g_sets;
    g_volumes[ChannelName(VNL_ARG(0))] = std::clamp(vnl::Real(VNL_ARG(1)), 0.0, 1.0);
    return result;
}

VNL_SCRIPT(audio_save) {
    ++g_saves;
    return result;
}

}  // namespace scr_audio
