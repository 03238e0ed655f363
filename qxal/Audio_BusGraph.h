// Sample buffers, the buses sources mix into, and the mixer's bus stage that
// runs each bus's effect chain and sums the buses into the output.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "qxal/Audio_Effect.h"

// Interleaved float samples (index frame x channels + channel). The storage
// comes from the library allocator and only grows.
class AudioBuffer {
public:
    AudioBuffer() = default;
    ~AudioBuffer();
    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;

    // Sets channels and frames (at least 1 each) and clears the samples;
    // reallocates only when the capacity is too small. False (and an empty
    // buffer) when the allocator fails.
    virtual bool Resize(int32_t channels, int32_t frames);

    float* Samples() { return samples_; }
    const float* Samples() const { return samples_; }
    int32_t Channels() const { return channels_; }
    int32_t Frames() const { return frames_; }
    float GetSample(int32_t channel, int32_t frame) const;
    void SetSample(int32_t channel, int32_t frame, float value);

private:
    float* samples_ = nullptr;
    int64_t capacity_ = 0;  // samples
    int32_t channels_ = 0;
    int32_t frames_ = 0;
};

class AudioMixer;
struct AudioEmitter;

// A bus: its work block, the emitters routed to it, a chain of 8 effect
// slots and its gain. The game thread changes slots under the mixer lock.
class AudioMixerBus {
public:
    static constexpr uint32_t kSlots = 8;

    uint32_t Id() const { return id_; }
    AudioBuffer& Buffer() { return buffer_; }
    // The old name of the work block, kept for the mixer's source stage.
    AudioBuffer& Input() { return buffer_; }
    const std::vector<AudioEmitter*>& Emitters() const { return emitters_; }

    // Slot 0..7's effect; empty for another slot.
    std::shared_ptr<AudioEffect> GetEffect(uint32_t slot) const;
    // Slots 0..7 under the mixer lock; another slot is ignored.
    void SetEffect(uint32_t slot, std::shared_ptr<AudioEffect> effect);
    void SetBypass(bool value) { bypass_.store(value ? 1 : 0, std::memory_order_relaxed); }
    bool Bypassed() const { return bypass_.load(std::memory_order_relaxed) != 0; }
    void SetGain(double value) { gain_.SetGainNow(value); }
    float GetGain() const { return gain_.GetGain(); }

    // Slots 0..7 then the gain, on the work block.
    void RunEffects();

    AudioMixerBus(AudioMixer* owner, uint32_t id) : owner_(owner), id_(id) {}
    AudioMixerBus(const AudioMixerBus&) = delete;
    AudioMixerBus& operator=(const AudioMixerBus&) = delete;

private:
    friend class AudioMixer;
    AudioMixer* owner_;
    uint32_t id_;
    std::atomic<uint8_t> bypass_{0};
    GainEffect gain_;
    std::shared_ptr<AudioEffect> effects_[kSlots];
    AudioBuffer buffer_;
    std::vector<AudioEmitter*> emitters_;
};

// The mixer's bus stage: the main bus, the other buses in creation order,
// the registry of live effects and two scratch blocks. The game thread
// changes buses, slots, routing and the registry under the lock; the output
// thread holds the lock for a whole block, so Process and ResizeBuffers take
// none of their own.
class AudioMixer {
public:
    AudioMixer();
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    void Lock();
    void Unlock();

    AudioMixerBus* MainBus() { return main_; }
    const std::vector<AudioMixerBus*>& Buses() const { return buses_; }
    uint32_t CreateBus();
    // Only a bus of the list (never the main bus): its emitters go to the
    // main bus, as does any source still pointing at it; then it is
    // destroyed. False for any other bus.
    bool FreeBus(AudioMixerBus* bus);
    AudioMixerBus* FindBus(uint32_t id);
    // True for the main bus and every bus of the list.
    bool OwnsBus(const AudioMixerBus* bus) const;

    // The id of a new effect of the type (registered), or -1 for a type the
    // factory does not make.
    int64_t CreateEffect(int32_t type, const double* values);
    std::shared_ptr<AudioEffect> FindEffect(uint32_t id);
    // Bus slots holding the effect keep it.
    void ReleaseEffect(uint32_t id);
    size_t EffectCount();
    void ApplyDeviceFormat(AudioDeviceFormat format);

    // Routes the emitter (and every source of its voices) to the bus.
    void SetEmitterBus(AudioEmitter* emitter, AudioMixerBus* bus);
    void AttachEmitterToMain(AudioEmitter* emitter) { SetEmitterBus(emitter, main_); }
    // The emitter leaves its bus's list (an emitter being destroyed).
    void DetachEmitter(AudioEmitter* emitter);

    // Scratch A to (channelsA, frames); scratch B, the main bus and every
    // bus to (channels, frames); all cleared.
    void ResizeBuffers(int32_t channelsA, int32_t channels, int32_t frames);
    // The bus stage: every bus's chain (when it has emitters and is not
    // bypassed) and its sum into the main bus, then the main bus's chain,
    // added into out (channels x frames interleaved).
    void Process(float* out, int32_t channels, int32_t frames);
    void ProcessMainBus(float* out, int32_t channels, int32_t frames);

    AudioBuffer* ScratchA() { return &scratchA_; }
    AudioBuffer* ScratchB() { return &scratchB_; }
    // The names the source stage used before buses existed.
    AudioBuffer* BusInput(AudioMixerBus* bus) { return &bus->Buffer(); }
    AudioBuffer* SourceScratch() { return &scratchA_; }
    AudioBuffer* SecondaryListenerBuffer() { return &scratchB_; }
    void PrepareBlock(int32_t maxSourceChannels, int32_t deviceChannels, int32_t frames) {
        ResizeBuffers(maxSourceChannels, deviceChannels, frames);
    }

private:
    void MoveEmitter(AudioEmitter* emitter, AudioMixerBus* bus);  // lock held

    void* lock_ = nullptr;
    AudioMixerBus* main_ = nullptr;
    std::vector<AudioMixerBus*> buses_;
    AudioBuffer scratchA_;
    AudioBuffer scratchB_;
    std::unordered_map<uint32_t, std::shared_ptr<AudioEffect>> effects_;
};

// The name the source stage and its tests know the mixer by.
using BusGraph = AudioMixer;

// The library's mixer (null while none exists; the output then gets
// silence).
// How many bus-graph lock scopes the calling thread holds (any graph).
int32_t Audio_BusGraphLockDepth();
BusGraph* Audio_GetBusGraph();
void Audio_SetBusGraph(BusGraph* graph);

// The debug copy of the main output: the mixer publishes each block into one
// buffer while a reader may hold the other.
class OutputSnapshot {
public:
    void Publish(const AudioBuffer& source);
    const AudioBuffer& Acquire();
    void Release();
    int32_t HeldIndex() const { return held_; }
    int32_t WriteIndex() const { return write_; }

    OutputSnapshot();
    ~OutputSnapshot();
    OutputSnapshot(const OutputSnapshot&) = delete;
    OutputSnapshot& operator=(const OutputSnapshot&) = delete;

private:
    AudioBuffer buffers_[2];
    void* mutex_ = nullptr;
    int32_t held_ = -1;
    int32_t write_ = 0;
};
