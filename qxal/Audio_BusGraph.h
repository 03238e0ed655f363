// Sample buffers, the bus a source mixes into, and the bus graph the mixer
// runs each block. The graph has one bus, the main bus, which adds its input
// into the output; buses with effects and their routing come later.
#pragma once

#include <atomic>
#include <cstdint>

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

class AudioMixerBus {
public:
    AudioBuffer& Input() { return input_; }
    float gain = 1.0f;

private:
    AudioBuffer input_;
};

class BusGraph {
public:
    BusGraph();
    ~BusGraph();
    BusGraph(const BusGraph&) = delete;
    BusGraph& operator=(const BusGraph&) = delete;

    void Lock();
    void Unlock();
    AudioMixerBus* MainBus() { return &main_; }
    AudioBuffer* BusInput(AudioMixerBus* bus) { return &bus->Input(); }
    AudioBuffer* SecondaryListenerBuffer() { return &secondary_; }
    AudioBuffer* SourceScratch() { return &scratch_; }
    // Scratch: maxSourceChannels x frames; secondary and bus inputs:
    // deviceChannels x frames; all cleared.
    void PrepareBlock(int32_t maxSourceChannels, int32_t deviceChannels, int32_t frames);
    // Adds every bus, times its gain, into out (deviceChannels x frames).
    void MixBuses(AudioBuffer* out, int32_t deviceChannels, int32_t frames);

private:
    void* lock_ = nullptr;
    AudioMixerBus main_;
    AudioBuffer scratch_;
    AudioBuffer secondary_;
};

// The library's bus graph (null while none exists; the mixer then writes
// silence).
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
