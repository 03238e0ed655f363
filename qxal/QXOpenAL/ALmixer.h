// The calls the device threads make into the software mixer. Until the
// mixer is built these stand in: mixer writes a silent block, the three
// calls count the frames they were given, and a test may fill the block.
#pragma once

#include <atomic>
#include <cstdint>

struct ALCdevice_struct;

void mixer(ALCdevice_struct* device, void* out, uint32_t frames, bool isMain);
void AdvanceSources(ALCdevice_struct* device, uint32_t frames);
void CatchUpAfterDeviceChange(ALCdevice_struct* device, uint32_t frames);

struct MixerStandInCounts {
    std::atomic<uint64_t> mixCalls{0};
    std::atomic<uint64_t> mixedFrames{0};
    std::atomic<uint64_t> advancedFrames{0};
    std::atomic<uint64_t> catchUps{0};  // blocks that found ResyncPending set
};
MixerStandInCounts& MixerStandIn_Counts();
void MixerStandIn_ResetCounts();
// Fills the block after the silence is written (null: silence only).
using MixerStandInFill = void (*)(ALCdevice_struct* device, void* out, uint32_t frames);
void MixerStandIn_SetFill(MixerStandInFill fill);
