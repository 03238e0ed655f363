/*
 * Mixes the sources of the current context into a device's output block and afterwards moves their
 * play positions on. MixBlock resamples a source into a scratch buffer, ramps its channel gains
 * from the previous block's values and adds it to a bus or, for other listeners, to a second
 * scratch buffer; the result is then converted to the device format. Mixing reads positions but
 * does not change them: AdvanceSources does that afterwards, with the same step, so it must follow
 * the mix with the same frame count. The bus graph lock is taken before the context lock. Gain
 * calculation and the two taps are replaceable through atomic pointers.
 */
#include "qxal/QXOpenAL/ALmixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qxal/AudioEngine.h"
#include "qxal/Audio_BusGraph.h"
#include "qxal/Audio_Platform.h"
#include "qxal/QXOpenAL/ALCdevice.h"
#include "qxal/QXOpenAL/QXOpenAL.h"

namespace al_mixer {

MixerCounts g_counts;
// Loaded once into a local at the point of use, so clearing a tap between the test and the call
// does no harm.
std::atomic<MixerTap> g_tap{nullptr};
std::atomic<MixerSourceTap> g_sourceTap{nullptr};

// The largest sample magnitude a source added: its scratch frames times the
// largest of its channel gains over the block.
float AddedPeak(const float* scratch, int32_t srcCh, uint32_t n, const float* prev, const float* cur, int32_t devCh) {
    // This is an upper bound, as the loudest frame and the largest gain need not meet: a scratch
    // peak of 0.5 with gains 0.2 and 0.8 reports 0.4. Stereo routing factors are not counted.
    float gain = 0.0f;
    for (int32_t d = 0; d < devCh; ++d) gain = std::max({gain, std::fabs(prev[d]), std::fabs(cur[d])});
    float peak = 0.0f;
    for (size_t i = 0; i < size_t(n) * size_t(srcCh); ++i) peak = std::max(peak, std::fabs(scratch[i]));
    return peak * gain;
}
// End of the last main mix in nanoseconds; 0 means none yet, and MixBlock then skips the start
// offset for new sources.
std::atomic<int64_t> g_lastMainMix{0};

// Never null: Mixer_SetCalcSourceGains puts the default back when given null, so CalcSourceGains
// can call it untested.
std::atomic<CalcSourceGainsFn> g_calcGains{ALsource::ComputeSpatialGains};

// Unsigned 8-bit data has its zero at 128: 0 becomes -1.0 and 255 becomes about 0.992.
inline float ToFloat(uint8_t v) { return (float(v) - 128.0f) / 128.0f; }
inline float ToFloat(int16_t v) { return float(v) / 32768.0f; }
// A NaN or infinity would stay in every effect's state downstream.
inline float ToFloat(float v) { return std::isfinite(v) ? v : 0.0f; }
// A sample read where it lies: buffers use their data in place (a file
// image's PCM may sit at any byte).
template <typename S>
inline float SampleAt(const S* p) {
    S v;
    std::memcpy(&v, p, sizeof v);
    return ToFloat(v);
}

// Loop points apply to static sources; a streaming source's loops are its
// decoder's. A loop under one frame, or past the data, plays unlooped.
inline bool LoopActive(const ALsource* source, const ALbuffer* buffer) {
    // loopEnd is exclusive, so a loop from 100 to 400 plays 300 frames, the last being 399.
    return source->looping && source->sourceType != AL_STREAMING && buffer->loopEnd > buffer->loopStart &&
           buffer->loopEnd <= buffer->length;
}

inline const ALbuffer* NextQueued(const ALsource* source, const ALbuffer* buffer) {
    // Only a streaming source walks its queue; a static one ends with its current buffer.
    if (source->sourceType != AL_STREAMING || buffer->queuedOn != source) return nullptr;
    return buffer->queueNext;
}

struct Cursor {
    // index is 64 bits wide because a step may carry it past the buffer's end before Settle brings
    // it back; fraction stays below one frame.
    const ALbuffer* buffer;
    uint64_t index;
    uint32_t fraction;
};

// Moves past the ends of buffers into the queued ones; false when the cursor
// is at or past the end of the data (or of data in this kernel's layout).
bool Settle(Cursor& c, const ALsource* source) {
    // A loop, since one step can pass several short buffers: index 1050 in a buffer of 1000 frames
    // becomes 50, and if the next has 20 frames, 30 in the one after. A buffer of another format
    // ends the walk, as the kernel's sample type is fixed.
    while (c.index >= c.buffer->length) {
        const ALbuffer* next = NextQueued(source, c.buffer);
        if (!next || next->format != c.buffer->format || !next->samples) return false;
        c.index -= c.buffer->length;
        c.buffer = next;
    }
    return true;
}

// One output frame's step; false when the source ended.
bool Advance(Cursor& c, uint32_t step, const ALsource* source) {
    // Whole frames and fraction are carried together: a fraction of 0.5 plus a step of 1.75 moves
    // 2 frames and leaves 0.25.
    const uint64_t f = uint64_t(c.fraction) + step;
    const uint64_t prev = c.index;
    c.index = prev + (f >> AL_FRACTION_BITS);
    c.fraction = uint32_t(f & AL_FRACTION_MASK);
    const ALbuffer* b = c.buffer;
    // Wraps only when the step crosses the loop end from inside. A position set beyond the loop
    // plays on to the end of the data.
    if (LoopActive(source, b) && prev < b->loopEnd && c.index >= b->loopEnd) {
        // The modulo covers steps longer than the loop: with a loop of 100 to 103 and index 110, 7
        // % 3 gives frame 101.
        c.index = b->loopStart + (c.index - b->loopEnd) % (b->loopEnd - b->loopStart);
        return true;
    }
    return Settle(c, source);
}

// The frame read with cur: the loop start when cur is the last frame of the
// loop, the next buffer's first frame at the end of one, else cur itself.
void NextFrame(const ALsource* source, const Cursor& c, const ALbuffer** nb, uint64_t* ni) {
    const ALbuffer* b = c.buffer;
    const uint64_t n = c.index + 1;
    // Lets interpolation run from the loop's last frame into its first, so the seam has no jump to
    // a frame outside the loop.
    if (LoopActive(source, b) && c.index < b->loopEnd && n >= b->loopEnd) {
        *nb = b;
        *ni = b->loopStart + (n - b->loopEnd);
        return;
    }
    // At the end of the data with nothing usable queued, the last frame is paired with itself,
    // which holds its value and avoids reading past the samples.
    if (n >= b->length) {
        const ALbuffer* q = NextQueued(source, b);
        const uint64_t over = n - b->length;
        if (q && q->format == b->format && q->samples && over < q->length) {
            *nb = q;
            *ni = over;
        } else {
            *nb = b;
            *ni = c.index;
        }
        return;
    }
    *nb = b;
    *ni = n;
}

// The first frame index from which "next" or an advance needs the slow path.
inline uint64_t PlainLimit(const ALsource* source, const Cursor& c) {
    const ALbuffer* b = c.buffer;
    // Before the loop end the limit is the loop end; after it, the end of the data.
    if (LoopActive(source, b) && c.index < b->loopEnd) return b->loopEnd;
    return b->length;
}

// Resamples by linear interpolation and returns how many frames were written, fewer than count
// when the source ended. The source itself is not changed: the cursor is a local copy, and
// al_mixer::Advance repeats the movement later with the same Mixer_SourceStep.
template <int Ch, typename S>
uint32_t Resample(float* scratch, uint32_t count, const ALbuffer* buffer, const ALsource* source,
                  const ALCdevice_struct* device) {
    if (!buffer || !buffer->samples) return 0;
    const uint32_t step = Mixer_SourceStep(source, buffer, device);
    Cursor c{buffer, source->sampleOffset, source->secondOffset & AL_FRACTION_MASK};
    if (!Settle(c, source)) return 0;  // a start at or past the end: nothing to read
    constexpr float kInv = 1.0f / float(AL_FRACTION_ONE);
    const S* data = static_cast<const S*>(c.buffer->samples);
    uint64_t limit = PlainLimit(source, c);
    for (uint32_t i = 0; i < count; ++i) {
        const S* a = data + c.index * Ch;
        const S* b;
        // Within the limit the neighbour is simply the next frame in memory; only the last frame
        // before it needs NextFrame to look at loops and queued buffers.
        if (c.index + 1 < limit) {
            b = a + Ch;
        } else {
            const ALbuffer* nb;
            uint64_t ni;
            NextFrame(source, c, &nb, &ni);
            b = static_cast<const S*>(nb->samples) + ni * Ch;
        }
        const float t = float(c.fraction) * kInv;
        // With samples 0.4 and 0.8 and a fraction of a quarter frame the result is 0.4 * 0.75 +
        // 0.8 * 0.25 = 0.5.
        for (int ch = 0; ch < Ch; ++ch) scratch[i * Ch + ch] = SampleAt(a + ch) * (1.0f - t) + SampleAt(b + ch) * t;
        const uint64_t f = uint64_t(c.fraction) + step;
        const uint64_t moved = c.index + (f >> AL_FRACTION_BITS);
        if (moved < limit) {
            c.index = moved;
            c.fraction = uint32_t(f & AL_FRACTION_MASK);
            continue;
        }
        // Frame i is already written, so it counts even though the source ends after it.
        if (!Advance(c, step, source)) return i + 1;
        // The cursor may now be in another buffer or back at the loop start, so the data pointer
        // and limit are taken again.
        data = static_cast<const S*>(c.buffer->samples);
        limit = PlainLimit(source, c);
    }
    return count;
}

// [source channels][bytes per sample]
const ResampleKernel kKernels[3][5] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, Resample<1, uint8_t>, Resample<1, int16_t>, nullptr, Resample<1, float>},
    {nullptr, Resample<2, uint8_t>, Resample<2, int16_t>, nullptr, Resample<2, float>},
};

inline int16_t ToS16(float s) {
    // Clamping must come before the cast, since converting a float outside the integer's range is
    // undefined in C++. 0.5 becomes 16384, and 1.0 scales to 32768 and is held at 32767.
    const float v = s * 32768.0f;
    if (std::isnan(v)) return -32768;
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return int16_t(v);  // toward zero
}

// A source the block does not mix (another listener's, or no kernel for its
// format) keeps its fade gain as a mixed one would: a stop fades to 0 over
// the block, so AdvanceSources finishes it as it does a heard one.
inline void FollowFadeUnmixed(ALsource* source) {
    source->gain = source->state == AL_STOPPING ? 0.0f : source->targetGain;
    source->mixGain = source->gain;
}

// The part of a block the mixer writes while it holds the bus graph; false
// when there is nothing to mix with (no context or graph, a device format the
// mixer cannot write).
bool MixBlock(ALCdevice_struct* device, void* out, uint32_t frames, bool isMain) {
    AudioMixer* graph = Audio_GetBusGraph();
    if (!graph || !qxalcGetCurrentContext()) return false;
    const int32_t devCh = device->NumChan;
    const int32_t outBytes = BytesFromFormat(device->Format);
    // The format's channel count must agree with NumChan because the output loops step by NumChan.
    // The frame cap keeps a block of eight channels at no more than 2^27 samples, which fits the
    // 32-bit sizes used below.
    if (devCh < 1 || devCh > 8 || devCh != ChannelsFromFormat(device->Format) || device->Frequency == 0 ||
        frames == 0 || frames > (1u << 24))
        return false;
    const uint32_t mask = device->ListenerMask;

    // Graph first, then context: code that needs both locks must keep this order, or two threads
    // could wait for each other. The graph stays locked to the end because the buses and scratch
    // buffers are in use until the output is written.
    graph->Lock();
    {
        ALContextLock hold;
        ALCcontext_struct* context = hold.context();
        // The earlier check ran without the lock, so the context may have gone since; the graph
        // has to be released on this way out too.
        if (!context) {
            graph->Unlock();
            return false;
        }
        for (ALsource* source : context->sources)
            if (source->state != AL_INITIAL && source->state != AL_STOPPED) SourcePreMix(source);

        int32_t maxSrcCh = 0;
        for (ALsource* source : context->active)
            if ((source->listenerMask & mask) && source->currentBuffer)
                maxSrcCh = std::max(maxSrcCh, ChannelsFromFormat(source->currentBuffer->format));
        // Sizes are settled before sample pointers are taken, because a resize may move the
        // storage. Two source channels are enough, as no kernel handles more.
        graph->ResizeBuffers(std::min(maxSrcCh, 2), devCh, int32_t(frames));
        float* scratch = graph->ScratchA()->Samples();
        // Still the end of the previous main block; this one stores its own time after the output
        // is written.
        const int64_t lastMix = g_lastMainMix.load();

        for (ALsource* source : context->active) {
            if (!(source->listenerMask & mask)) {
                FollowFadeUnmixed(source);
                continue;
            }
            if (!source->bus) source->bus = graph->MainBus();
            // A bus this mixer does not hold (never one it freed: freeing
            // moves its sources) is not written through.
            AudioMixerBus* bus = graph->OwnsBus(source->bus) ? source->bus : graph->MainBus();
            // Mask 1 is the main mix, which goes through the buses and graph->Process. Other masks
            // collect in ScratchB and bypass the graph.
            AudioBuffer* target = mask == 1 ? &bus->Buffer() : graph->ScratchB();
            float* dest = target->Samples();
            const ALbuffer* buffer = source->currentBuffer;
            if (!buffer || !dest || !scratch) {
                FollowFadeUnmixed(source);
                continue;
            }
            const int32_t srcCh = ChannelsFromFormat(buffer->format);
            const int32_t srcBytes = BytesFromFormat(buffer->format);

            // The fade gain follows AL_GAIN at each block (0 while stopping),
            // so a change or a stop fades over one block.
            source->gain = source->state == AL_STOPPING ? 0.0f : source->targetGain;

            uint32_t count = frames;
            source->mixCounter = 0;
            // A source played since the last main mix starts inside the block at the matching
            // frame. Played 5 ms after it at 48000 Hz, it starts at frame 240 of 512, count is
            // 272, and mixCounter tells the advance to move 272 frames. A source that merely
            // looped back to frame 0 has an older playStamp, so off is not positive and it mixes
            // from the block's start.
            if (source->sampleOffset == 0 && lastMix > 0) {
                const double off = std::trunc(double(int64_t(source->playStamp) - lastMix) / 1e9 *
                                              double(device->Frequency));
                if (off > 0 && off < double(frames)) {
                    dest += int64_t(off) * devCh;
                    count = frames - uint32_t(off);
                    source->mixCounter = int32_t(count);
                }
            }

            // On its first block a source has no earlier gains to ramp from, so the current ones
            // are stored as the previous ones and it starts at full gain without a fade-in.
            const bool firstBlock = source->started != 0;
            SourceGains prevGains;
            if (firstBlock) {
                source->mixGain = source->gain;
                CalcSourceGains(source, context, device, source->gain, &prevGains, isMain);
                std::memcpy(source->mixState, &prevGains, sizeof prevGains);
                source->started = 0;
            }
            SourceGains gains;
            CalcSourceGains(source, context, device, source->gain, &gains, isMain);
            // Set before the kernel runs because Mixer_SourceStep reads it; the later advance
            // reads the same value and so lands where the kernel stopped.
            source->dopplerPitch = gains.dopplerPitch;

            ResampleKernel kernel = Mixer_FindKernel(srcCh, srcBytes);
            if (!kernel) {
                if (!source->noKernelLogged)
                    AudioLog(2, "no mixing function for %d source channels %d source bytes\n", srcCh, srcBytes);
                // Limits the message to one per source instead of one per block.
                source->noKernelLogged = 1;
                source->mixGain = source->gain;
                continue;
            }
            const uint32_t produced = kernel(scratch, count, buffer, source, device);
            const uint32_t n = std::min(produced, count);
            // The ramp spans the frames asked for, not those produced, so a source that ends early
            // keeps the slope of the full block.
            const uint32_t rampLen = firstBlock ? 0 : count;
            std::memcpy(&prevGains, source->mixState, sizeof prevGains);
            // For other devices previous and current gains are the same array, so the gain stays
            // constant over the block.
            const float* prev = isMain ? prevGains.channel : gains.channel;
            MixWithGains(device, srcCh, scratch, devCh, dest, prev, gains.channel, rampLen, n);
            if (MixerSourceTap tap = g_sourceTap.load(); tap && mask == 1)
                tap(buffer->label.c_str(), AddedPeak(scratch, srcCh, n, prev, gains.channel, devCh));
            // These gains become the start of the next block's ramp, so consecutive blocks join
            // without a step.
            std::memcpy(source->mixState, &gains, sizeof gains);
            // Reaches exactly 0 after a stopping source's fade, which is the signal
            // al_mixer::Advance waits for.
            source->mixGain = source->gain;
        }
    }

    AudioBuffer* output;
    if (mask == 1) {
        // ScratchA held the resampled frames of single sources until now and is reused for the
        // finished mix, so this must come after the source loop.
        output = graph->ScratchA();
        output->Resize(devCh, int32_t(frames));
        if (output->Samples()) graph->Process(output->Samples(), devCh, int32_t(frames));
        AudioEngine* engine = *AudioEngine::Get();
        if (engine && engine->debugCapture.load()) engine->outputSnapshot.Publish(*output);
    } else {
        output = graph->ScratchB();
    }
    const float* mixed = output->Samples();
    const size_t samples = size_t(frames) * size_t(devCh);
    // A buffer that is absent or of the wrong shape gives silence, not a read past its end.
    const bool complete = mixed && output->Channels() == devCh && output->Frames() == int32_t(frames);
    if (outBytes == 2) {
        int16_t* o = static_cast<int16_t*>(out);
        if (complete)
            for (size_t i = 0; i < samples; ++i) o[i] = ToS16(mixed[i]);
        else
            std::memset(out, 0, samples * 2);
    } else if (outBytes == 4) {
        if (complete)
            std::memcpy(out, mixed, samples * sizeof(float));
        else
            std::memset(out, 0, samples * sizeof(float));
    }
    if (mask == 1) {
        const int64_t now = NowNanoseconds();
        g_lastMainMix.store(now);
        RecordMixEnd(now, frames, device->Frequency);
    }
    graph->Unlock();
    return true;
}

// AdvanceSources without the block statistics (the catch-up uses it too).
void Advance(ALCdevice_struct* device, uint32_t frames);

}  // namespace al_mixer

// Playback step per output frame in fixed point, where AL_FRACTION_ONE is one buffer frame. A
// 24000 Hz buffer on a 48000 Hz device at normal pitch steps half of that. Resample and Advance
// must both use it, or the position drifts from what was heard.
uint32_t Mixer_SourceStep(const ALsource* source, const ALbuffer* buffer, const ALCdevice_struct* device) {
    if (!buffer || !device || device->Frequency == 0) return 0;
    const float v = source->dopplerPitch * source->pitch * float(buffer->frequency) / float(device->Frequency) *
                    float(AL_FRACTION_ONE);
    // At least one unit: a step that truncates to 0 (a rate of a few hertz,
    // or below 750 Hz at the lowest pitch) would never reach the end.
    if (!(v >= 1.0f)) return 1;
    // For the 2^24 frames a mixed block may have, the product is at most 2^54.
    if (v >= 1073741824.0f) return 1073741824u;  // keeps k x step + fraction far inside 64 bits
    return uint32_t(v);
}

// Share of source channel c that reaches device channel d. Mono goes everywhere at 1, leaving the
// placement to the channel gains. Stereo is matched by speaker through ChannelOrder: on 8 channels
// the left side feeds front and back left at 1, the centre at 0.707, side left at 0.5, and the
// rest at 0.
float StereoRoutingFactor(const ALCdevice_struct* device, int32_t srcCh, int32_t devCh, int32_t c, int32_t d) {
    if (srcCh == 1) return 1.0f;
    if (srcCh != 2 || d < 0 || d >= AL_SPEAKER_COUNT) return 0.0f;
    const int32_t s = device->ChannelOrder[d];
    const bool left = c == 0;
    const int32_t front = left ? FRONT_LEFT : FRONT_RIGHT;
    const int32_t back = left ? BACK_LEFT : BACK_RIGHT;
    switch (devCh) {
        case 1: return 0.707f;
        case 2: return s == front ? 1.0f : 0.0f;
        case 4: return s == front || s == back ? 1.0f : 0.0f;
        case 6:
            if (s == front || s == back) return 1.0f;
            return s == FRONT_CENTER ? 0.707f : 0.0f;
        case 7:
            if (s == front || s == back) return 1.0f;
            return s == FRONT_CENTER || s == BACK_CENTER ? 0.707f : 0.0f;
        case 8:
            if (s == front || s == back) return 1.0f;
            if (s == FRONT_CENTER) return 0.707f;
            return s == (left ? SIDE_LEFT : SIDE_RIGHT) ? 0.5f : 0.0f;
        default: return 0.0f;
    }
}

// Adds to dest without clearing it, so several sources can share one bus. prev and cur hold one
// gain per device channel.
void MixWithGains(const ALCdevice_struct* device, int32_t srcCh, const float* scratch, int32_t devCh, float* dest,
                  const float* prev, const float* cur, uint32_t rampLen, uint32_t n) {
    for (int32_t c = 0; c < srcCh; ++c) {
        for (int32_t d = 0; d < devCh; ++d) {
            const float f = StereoRoutingFactor(device, srcCh, devCh, c, d);
            if (f == 0.0f) continue;  // scratch samples are finite: adds nothing
            const float g0 = f * prev[d];
            const float g1 = f * cur[d];
            // Each frame adds delta after it is used: from 0 to 1 over 4 frames the gains are 0,
            // 0.25, 0.5 and 0.75, and the next block begins at 1.
            const float delta = rampLen < 1 ? 0.0f : (g1 - g0) / float(rampLen);
            const float* in = scratch + c;
            float* o = dest + d;
            // A change too small to ramp holds the old gain for the block; the new one takes
            // effect in the next.
            if (std::fabs(delta) > 1.1920929e-7f) {
                const uint32_t m = std::min(rampLen, n);
                float g = g0;
                uint32_t i = 0;
                for (; i < m; ++i, g += delta) o[size_t(i) * devCh] += g * in[size_t(i) * srcCh];
                for (; i < n; ++i) o[size_t(i) * devCh] += g1 * in[size_t(i) * srcCh];
            } else {
                for (uint32_t i = 0; i < n; ++i) o[size_t(i) * devCh] += g0 * in[size_t(i) * srcCh];
            }
        }
    }
}

ResampleKernel Mixer_FindKernel(int32_t srcCh, int32_t srcBytes) {
    // The bounds protect the table lookup. Samples of 8 bytes and more than two channels give null
    // here, while unused combinations such as 3 bytes are null in the table.
    if (srcCh < 0 || srcCh > 2 || srcBytes < 0 || srcBytes > 4) return nullptr;
    return al_mixer::kKernels[srcCh][srcBytes];
}

void Mixer_SetCalcSourceGains(CalcSourceGainsFn fn) {
    al_mixer::g_calcGains.store(fn ? fn : ALsource::ComputeSpatialGains);
}

void CalcSourceGains(ALsource* source, ALCcontext_struct* context, ALCdevice_struct* device, float fadeGain,
                     SourceGains* out, bool panned) {
    al_mixer::g_calcGains.load()(source, context, device, fadeGain, out, panned);
}

int64_t Mixer_LastMainMixTime() { return al_mixer::g_lastMainMix.load(); }
void Mixer_SetLastMainMixTime(int64_t nanoseconds) { al_mixer::g_lastMainMix.store(nanoseconds); }

MixerCounts& Mixer_Counts() { return al_mixer::g_counts; }

// The counters are cleared one by one, so a block mixed meanwhile may show in some and not in
// others.
void Mixer_ResetCounts() {
    MixerCounts& c = al_mixer::g_counts;
    c.mixCalls = 0;
    c.mixedFrames = 0;
    c.advancedFrames = 0;
    c.catchUps = 0;
}

void Mixer_SetAfterMixTap(MixerTap tap) { al_mixer::g_tap.store(tap); }
void Mixer_SetSourceTap(MixerSourceTap tap) { al_mixer::g_sourceTap.store(tap); }

void mixer(ALCdevice_struct* device, void* out, uint32_t frames, bool isMain) {
    if (!device || !out) return;
    // A block that cannot be mixed is still passed to the tap and counted below.
    if (!al_mixer::MixBlock(device, out, frames, isMain)) {
        const int32_t bytes = BytesFromFormat(device->Format);
        if (bytes != 1)
            std::memset(out, 0, size_t(frames) * size_t(ChannelsFromFormat(device->Format)) * size_t(bytes));
    }
    if (MixerTap tap = al_mixer::g_tap.load()) tap(device, out, frames);
    al_mixer::g_counts.mixCalls.fetch_add(1);
    al_mixer::g_counts.mixedFrames.fetch_add(frames);
}

void AdvanceSources(ALCdevice_struct* device, uint32_t frames) {
    if (!device) return;
    al_mixer::g_counts.advancedFrames.fetch_add(frames);
    al_mixer::Advance(device, frames);
}

void al_mixer::Advance(ALCdevice_struct* device, uint32_t frames) {
    ALContextLock hold;
    ALCcontext_struct* context = hold.context();
    if (!context) return;
    for (ALsource* source : context->sources) {
        if (source->state == AL_PLAYING && source->currentBuffer) {
            ALbuffer* buffer = source->currentBuffer;
            // mixCounter is above 0 only when the source began partway through the block;
            // otherwise the full block has been played.
            const uint64_t k = source->mixCounter >= 1 ? uint64_t(source->mixCounter) : frames;
            const uint64_t a = k * Mixer_SourceStep(source, buffer, device) + (source->secondOffset & AL_FRACTION_MASK);
            const uint64_t prev = source->sampleOffset;
            uint64_t position = prev + (a >> AL_FRACTION_BITS);
            source->secondOffset = uint32_t(a & AL_FRACTION_MASK);
            bool ranDry = false;
            bool finished = false;
            // Mirrors the cursor's wrap in the kernel. If the two differed, the next block would
            // start at another frame than the one due.
            if (al_mixer::LoopActive(source, buffer) && prev < buffer->loopEnd && position >= buffer->loopEnd) {
                position = (position - buffer->loopEnd) % (buffer->loopEnd - buffer->loopStart) + buffer->loopStart;
            } else {
                while (position >= source->currentBuffer->length) {
                    if (source->sourceType != AL_STREAMING) {
                        finished = true;
                        break;
                    }
                    ALbuffer* current = source->currentBuffer;
                    // Position 1300 in a buffer of 1000 frames continues at 300 in the next one,
                    // and one more buffer counts as processed.
                    ALbuffer* next = current->queuedOn == source ? current->queueNext : nullptr;
                    if (!next) {
                        ranDry = true;
                        break;
                    }
                    position -= current->length;
                    source->currentBuffer = next;
                    ++source->processed;
                    // The source already points at the next buffer and the count is raised when
                    // the notice goes out.
                    NotifyBufferProcessed(source);
                }
            }
            if (finished) {
                FinishSource(context, source);
            } else if (ranDry) {
                SourceStream* stream = source->stream;
                // Running dry ends the source only if no more data can come: it has no stream, or
                // the stream has ended or failed.
                if (stream && !(stream->GetFlags() & (SourceStream::kEnded | SourceStream::kFailed))) {
                    // Wait for the decoder: the played buffer goes back and the
                    // next data starts at its first frame.
                    source->sampleOffset = 0;
                    source->secondOffset = 0;
                    ++source->processed;
                    NotifyBufferProcessed(source);
                    SourceWaitForData(source);
                } else {
                    FinishSource(context, source);
                }
            } else {
                // Fits 32 bits: the position is now below the buffer's length or its loop end.
                source->sampleOffset = uint32_t(position);
            }
        } else if (source->state == AL_STOPPING && source->mixGain == 0.0f) {
            // The fade to 0 was mixed in the block before this call. Finishing earlier would cut
            // the sound off at its old gain.
            FinishSource(context, source);
        }
    }
}

// Moves sources over the time that passed without mixing during a device change, so they resume
// where they would have been. It calls al_mixer::Advance directly, which keeps these frames out of
// advancedFrames.
void CatchUpAfterDeviceChange(ALCdevice_struct* device, uint32_t frames) {
    if (!device || !device->ResyncPending) return;
    const int32_t elapsed = FramesSinceMixEnd(int32_t(frames), device->Frequency);
    if (elapsed > 0) al_mixer::Advance(device, uint32_t(elapsed));
    // Cleared even when no time had passed, so the catch-up runs once per request.
    device->ResyncPending = 0;
    al_mixer::g_counts.catchUps.fetch_add(1);
}
