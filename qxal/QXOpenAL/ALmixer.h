// The software mixer: turns the playing sources of the current context into
// one block of device samples, and moves the sources on by the frames mixed.
// The device threads call mixer and then AdvanceSources for every block.
#pragma once

#include <atomic>
#include <cstdint>

struct ALCdevice_struct;
struct ALCcontext_struct;
struct ALsource;
struct ALbuffer;

// Positions are whole frames plus a 14-bit fraction.
constexpr uint32_t AL_FRACTION_BITS = 14;
constexpr uint32_t AL_FRACTION_ONE = 1u << AL_FRACTION_BITS;
constexpr uint32_t AL_FRACTION_MASK = AL_FRACTION_ONE - 1;

// A source's gains for one block: one per output channel in output order
// (the first NumChan are used), a spare 0, and the doppler pitch factor.
struct SourceGains {
    float channel[8];
    float spare;
    float dopplerPitch;
};
static_assert(sizeof(SourceGains) == 10 * sizeof(float), "the source keeps the record in mixState");

// Mixes frames frames into out (interleaved, the device's format). isMain
// turns on panning and gain ramps.
void mixer(ALCdevice_struct* device, void* out, uint32_t frames, bool isMain);
// Moves every playing source of the current context on by frames.
void AdvanceSources(ALCdevice_struct* device, uint32_t frames);
// After the output devices changed: catches the sources up with the time
// that passed beyond the last mixed block.
void CatchUpAfterDeviceChange(ALCdevice_struct* device, uint32_t frames);

// The step (14-bit fixed point) at which a source reads its buffer.
uint32_t Mixer_SourceStep(const ALsource* source, const ALbuffer* buffer, const ALCdevice_struct* device);
// The gain applied to source channel c on output channel d.
float StereoRoutingFactor(const ALCdevice_struct* device, int32_t srcCh, int32_t devCh, int32_t c, int32_t d);
// Adds n scratch frames into dest with gains ramping from prev to cur over
// rampLen frames.
void MixWithGains(const ALCdevice_struct* device, int32_t srcCh, const float* scratch, int32_t devCh, float* dest,
                  const float* prev, const float* cur, uint32_t rampLen, uint32_t n);

// A resampling kernel: writes up to count frames of srcCh floats into
// scratch; returns the frames produced (fewer when the source ends).
using ResampleKernel = uint32_t (*)(float* scratch, uint32_t count, const ALbuffer* buffer, const ALsource* source,
                                    const ALCdevice_struct* device);
// The kernel for (source channels, bytes per sample), or null.
ResampleKernel Mixer_FindKernel(int32_t srcCh, int32_t srcBytes);

// The source gains of one block: the spatial gains
// (ALsource::ComputeSpatialGains) unless a test replaces them.
using CalcSourceGainsFn = void (*)(ALsource* source, ALCcontext_struct* context, ALCdevice_struct* device,
                                   float fadeGain, SourceGains* out, bool panned);
void Mixer_SetCalcSourceGains(CalcSourceGainsFn fn);  // null: the default
void CalcSourceGains(ALsource* source, ALCcontext_struct* context, ALCdevice_struct* device, float fadeGain,
                     SourceGains* out, bool panned);

// The time the last main block was mixed (ns, 0 before the first).
int64_t Mixer_LastMainMixTime();
void Mixer_SetLastMainMixTime(int64_t nanoseconds);

// Block statistics of the mixer calls (catch-up advances not counted), for
// the device tests, and a tap that sees every finished block (null: none).
struct MixerCounts {
    std::atomic<uint64_t> mixCalls{0};
    std::atomic<uint64_t> mixedFrames{0};
    std::atomic<uint64_t> advancedFrames{0};
    std::atomic<uint64_t> catchUps{0};  // blocks that found ResyncPending set
};
MixerCounts& Mixer_Counts();
void Mixer_ResetCounts();
using MixerTap = void (*)(ALCdevice_struct* device, void* out, uint32_t frames);
void Mixer_SetAfterMixTap(MixerTap tap);
// A tap that sees each source a main block mixed: the label of its buffer
// (the sound's name) and the peak it added to the output, its samples times
// its largest channel gain (null: none).
using MixerSourceTap = void (*)(const char* label, float peak);
void Mixer_SetSourceTap(MixerSourceTap tap);
