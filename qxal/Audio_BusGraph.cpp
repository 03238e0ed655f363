#include "qxal/Audio_BusGraph.h"

#include <cstring>

#include "qxal/Audio_Platform.h"

namespace audio_bus_graph {
std::atomic<BusGraph*> g_graph{nullptr};
}  // namespace audio_bus_graph

AudioBuffer::~AudioBuffer() { AudioFree(samples_); }

bool AudioBuffer::Resize(int32_t channels, int32_t frames) {
    if (channels < 1) channels = 1;
    if (frames < 1) frames = 1;
    const int64_t needed = int64_t(channels) * int64_t(frames);
    if (needed > capacity_) {
        AudioFree(samples_);
        samples_ = static_cast<float*>(AudioAlloc(size_t(needed) * sizeof(float)));
        if (!samples_) {
            capacity_ = 0;
            channels_ = frames_ = 0;
            return false;
        }
        capacity_ = needed;
    }
    channels_ = channels;
    frames_ = frames;
    std::memset(samples_, 0, size_t(needed) * sizeof(float));
    return true;
}

float AudioBuffer::GetSample(int32_t channel, int32_t frame) const {
    if (channel < 0 || channel >= channels_ || frame < 0 || frame >= frames_) return 0.0f;
    return samples_[int64_t(frame) * channels_ + channel];
}

void AudioBuffer::SetSample(int32_t channel, int32_t frame, float value) {
    if (channel < 0 || channel >= channels_ || frame < 0 || frame >= frames_) return;
    samples_[int64_t(frame) * channels_ + channel] = value;
}

BusGraph::BusGraph() { Audio_MutexCreate(&lock_); }
BusGraph::~BusGraph() { Audio_MutexDestroy(lock_); }
void BusGraph::Lock() { Audio_MutexLock(lock_); }
void BusGraph::Unlock() { Audio_MutexUnlock(lock_); }

void BusGraph::PrepareBlock(int32_t maxSourceChannels, int32_t deviceChannels, int32_t frames) {
    scratch_.Resize(maxSourceChannels, frames);
    secondary_.Resize(deviceChannels, frames);
    main_.Input().Resize(deviceChannels, frames);
}

void BusGraph::MixBuses(AudioBuffer* out, int32_t deviceChannels, int32_t frames) {
    AudioBuffer& in = main_.Input();
    if (!out->Samples() || !in.Samples()) return;
    const int32_t channels = deviceChannels < in.Channels() ? deviceChannels : in.Channels();
    const int32_t count = frames < in.Frames() ? frames : in.Frames();
    if (channels > out->Channels() || count > out->Frames()) return;
    float* dest = out->Samples();
    const float* src = in.Samples();
    const float gain = main_.gain;
    for (int32_t f = 0; f < count; ++f)
        for (int32_t c = 0; c < channels; ++c)
            dest[f * out->Channels() + c] += gain * src[f * in.Channels() + c];
}

BusGraph* Audio_GetBusGraph() { return audio_bus_graph::g_graph.load(); }
void Audio_SetBusGraph(BusGraph* graph) { audio_bus_graph::g_graph.store(graph); }

OutputSnapshot::OutputSnapshot() { Audio_MutexCreate(&mutex_); }
OutputSnapshot::~OutputSnapshot() { Audio_MutexDestroy(mutex_); }

void OutputSnapshot::Publish(const AudioBuffer& source) {
    AudioBuffer& target = buffers_[write_];
    // The writer owns buffer[write] until it flips: a reader holds the other.
    if (target.Resize(source.Channels(), source.Frames()) && source.Samples())
        std::memcpy(target.Samples(), source.Samples(),
                    size_t(source.Channels()) * size_t(source.Frames()) * sizeof(float));
    Audio_MutexLock(mutex_);
    if (held_ == -1) write_ ^= 1;
    Audio_MutexUnlock(mutex_);
}

const AudioBuffer& OutputSnapshot::Acquire() {
    Audio_MutexLock(mutex_);
    held_ = write_ ^ 1;
    const AudioBuffer& buffer = buffers_[held_];
    Audio_MutexUnlock(mutex_);
    return buffer;
}

void OutputSnapshot::Release() {
    Audio_MutexLock(mutex_);
    held_ = -1;
    Audio_MutexUnlock(mutex_);
}
