#include "qxal/QXOpenAL/ALmixer.h"

#include <cstring>

#include "qxal/QXOpenAL/ALCdevice.h"
#include "qxal/QXOpenAL/QXOpenAL.h"

namespace al_mixer_standin {
MixerStandInCounts g_counts;
std::atomic<MixerStandInFill> g_fill{nullptr};
}  // namespace al_mixer_standin

MixerStandInCounts& MixerStandIn_Counts() { return al_mixer_standin::g_counts; }

void MixerStandIn_ResetCounts() {
    MixerStandInCounts& c = al_mixer_standin::g_counts;
    c.mixCalls = 0;
    c.mixedFrames = 0;
    c.advancedFrames = 0;
    c.catchUps = 0;
}

void MixerStandIn_SetFill(MixerStandInFill fill) { al_mixer_standin::g_fill.store(fill); }

void mixer(ALCdevice_struct* device, void* out, uint32_t frames, bool) {
    if (!device || !out) return;
    // The real mixer works under the context lock; so does its stand-in, so
    // that the device threads meet the same lock as they will.
    ALContextLock hold;
    const int32_t bytes = BytesFromFormat(device->Format);
    if (bytes != 1) std::memset(out, 0, size_t(frames) * size_t(device->NumChan) * size_t(bytes));
    if (MixerStandInFill fill = al_mixer_standin::g_fill.load()) fill(device, out, frames);
    al_mixer_standin::g_counts.mixCalls.fetch_add(1);
    al_mixer_standin::g_counts.mixedFrames.fetch_add(frames);
}

void AdvanceSources(ALCdevice_struct* device, uint32_t frames) {
    if (!device) return;
    ALContextLock hold;
    al_mixer_standin::g_counts.advancedFrames.fetch_add(frames);
}

void CatchUpAfterDeviceChange(ALCdevice_struct* device, uint32_t) {
    if (!device || !device->ResyncPending) return;
    device->ResyncPending = 0;
    al_mixer_standin::g_counts.catchUps.fetch_add(1);
}
