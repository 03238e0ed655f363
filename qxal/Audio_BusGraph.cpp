#include "qxal/Audio_BusGraph.h"

#include <algorithm>
#include <cstring>

#include "qxal/Audio_Emitter.h"
#include "qxal/Audio_Platform.h"
#include "qxal/QXOpenAL/QXOpenAL.h"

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

namespace audio_bus_graph {
std::atomic<uint32_t> g_nextBusId{0};

void AddInto(AudioBuffer& dest, const AudioBuffer& src) {
    if (!dest.Samples() || !src.Samples()) return;
    if (dest.Channels() == src.Channels() && dest.Frames() == src.Frames()) {
        const size_t n = size_t(dest.Channels()) * size_t(dest.Frames());
        float* d = dest.Samples();
        const float* s = src.Samples();
        for (size_t i = 0; i < n; ++i) d[i] += s[i];
        return;
    }
    const int32_t channels = dest.Channels() < src.Channels() ? dest.Channels() : src.Channels();
    const int32_t frames = dest.Frames() < src.Frames() ? dest.Frames() : src.Frames();
    for (int32_t f = 0; f < frames; ++f)
        for (int32_t c = 0; c < channels; ++c)
            dest.Samples()[int64_t(f) * dest.Channels() + c] += src.Samples()[int64_t(f) * src.Channels() + c];
}
}  // namespace audio_bus_graph

std::shared_ptr<AudioEffect> AudioMixerBus::GetEffect(uint32_t slot) const {
    if (slot >= kSlots) return nullptr;
    return effects_[slot];
}

void AudioMixerBus::SetEffect(uint32_t slot, std::shared_ptr<AudioEffect> effect) {
    if (slot >= kSlots) return;
    // The old effect may be the last reference: it is destroyed here, after
    // the lock, not on the output thread.
    owner_->Lock();
    effects_[slot].swap(effect);
    owner_->Unlock();
}

void AudioMixerBus::RunEffects() {
    float* samples = buffer_.Samples();
    if (!samples) return;
    const uint32_t channels = uint32_t(buffer_.Channels());
    const uint32_t frames = uint32_t(buffer_.Frames());
    for (const std::shared_ptr<AudioEffect>& effect : effects_)
        if (effect) effect->Process(samples, channels, frames);
    gain_.Process(samples, channels, frames);
}

AudioMixer::AudioMixer() {
    Audio_MutexCreate(&lock_);
    main_ = new AudioMixerBus(this, audio_bus_graph::g_nextBusId.fetch_add(1));
    effects_.max_load_factor(1.0f);
    effects_.rehash(8);
}

AudioMixer::~AudioMixer() {
    for (AudioMixerBus* bus : buses_) delete bus;
    buses_.clear();
    delete main_;
    effects_.clear();
    Audio_MutexDestroy(lock_);
}

namespace audio_bus_graph {
thread_local int32_t t_graphLockDepth = 0;  // bus-graph lock scopes the thread holds
}  // namespace audio_bus_graph

void AudioMixer::Lock() {
    Audio_MutexLock(lock_);
    ++audio_bus_graph::t_graphLockDepth;
}
void AudioMixer::Unlock() {
    --audio_bus_graph::t_graphLockDepth;
    Audio_MutexUnlock(lock_);
}

int32_t Audio_BusGraphLockDepth() { return audio_bus_graph::t_graphLockDepth; }

uint32_t AudioMixer::CreateBus() {
    AudioMixerBus* bus = new AudioMixerBus(this, audio_bus_graph::g_nextBusId.fetch_add(1));
    Lock();
    buses_.push_back(bus);
    Unlock();
    return bus->Id();
}

bool AudioMixer::FreeBus(AudioMixerBus* bus) {
    Lock();
    auto it = std::find(buses_.begin(), buses_.end(), bus);
    if (it == buses_.end()) {
        Unlock();
        return false;
    }
    const std::vector<AudioEmitter*> emitters = bus->emitters_;
    for (AudioEmitter* emitter : emitters) MoveEmitter(emitter, main_);
    {
        // Sources set to the bus directly, not through an emitter.
        ALContextLock hold;
        if (ALCcontext_struct* context = hold.context())
            for (ALsource* source : context->sources)
                if (source->bus == bus) source->bus = main_;
    }
    buses_.erase(std::find(buses_.begin(), buses_.end(), bus));
    Unlock();
    delete bus;
    return true;
}

AudioMixerBus* AudioMixer::FindBus(uint32_t id) {
    if (main_->Id() == id) return main_;
    Lock();
    AudioMixerBus* found = nullptr;
    for (AudioMixerBus* bus : buses_)
        if (bus->Id() == id) {
            found = bus;
            break;
        }
    Unlock();
    return found;
}

bool AudioMixer::OwnsBus(const AudioMixerBus* bus) const {
    if (bus == main_) return true;
    return std::find(buses_.begin(), buses_.end(), bus) != buses_.end();
}

int64_t AudioMixer::CreateEffect(int32_t type, const double* values) {
    std::shared_ptr<AudioEffect> effect = AudioEffect_Create(type, values, Audio_GetDeviceFormat());
    if (!effect) return -1;
    const uint32_t id = effect->Id();
    Lock();
    effects_[id] = std::move(effect);
    Unlock();
    return id;
}

std::shared_ptr<AudioEffect> AudioMixer::FindEffect(uint32_t id) {
    Lock();
    auto it = effects_.find(id);
    std::shared_ptr<AudioEffect> effect = it == effects_.end() ? nullptr : it->second;
    Unlock();
    return effect;
}

void AudioMixer::ReleaseEffect(uint32_t id) {
    std::shared_ptr<AudioEffect> released;
    Lock();
    auto it = effects_.find(id);
    if (it != effects_.end()) {
        released = std::move(it->second);
        effects_.erase(it);
    }
    Unlock();
}

size_t AudioMixer::EffectCount() {
    Lock();
    const size_t n = effects_.size();
    Unlock();
    return n;
}

void AudioMixer::ApplyDeviceFormat(AudioDeviceFormat format) {
    Lock();
    for (auto& entry : effects_) entry.second->SetDeviceFormat(format);
    Unlock();
}

void AudioMixer::SetEmitterBus(AudioEmitter* emitter, AudioMixerBus* bus) {
    if (!emitter || emitter->bus == bus) return;
    Lock();
    MoveEmitter(emitter, bus);
    Unlock();
}

void AudioMixer::MoveEmitter(AudioEmitter* emitter, AudioMixerBus* bus) {
    if (emitter->bus && OwnsBus(emitter->bus)) {
        std::vector<AudioEmitter*>& list = emitter->bus->emitters_;
        list.erase(std::remove(list.begin(), list.end(), emitter), list.end());
    }
    if (bus && std::find(bus->emitters_.begin(), bus->emitters_.end(), emitter) == bus->emitters_.end())
        bus->emitters_.push_back(emitter);
    AudioEmitter::SetBus(emitter, bus);
}

void AudioMixer::DetachEmitter(AudioEmitter* emitter) {
    if (!emitter) return;
    Lock();
    if (emitter->bus && OwnsBus(emitter->bus)) {
        std::vector<AudioEmitter*>& list = emitter->bus->emitters_;
        list.erase(std::remove(list.begin(), list.end(), emitter), list.end());
    }
    emitter->bus = nullptr;
    Unlock();
}

void AudioMixer::ResizeBuffers(int32_t channelsA, int32_t channels, int32_t frames) {
    scratchA_.Resize(channelsA, frames);
    scratchB_.Resize(channels, frames);
    main_->buffer_.Resize(channels, frames);
    for (AudioMixerBus* bus : buses_) bus->buffer_.Resize(channels, frames);
}

void AudioMixer::Process(float* out, int32_t channels, int32_t frames) {
    for (AudioMixerBus* bus : buses_) {
        if (!bus->Bypassed() && !bus->emitters_.empty()) bus->RunEffects();
        audio_bus_graph::AddInto(main_->buffer_, bus->buffer_);
    }
    ProcessMainBus(out, channels, frames);
}

void AudioMixer::ProcessMainBus(float* out, int32_t channels, int32_t frames) {
    if (!main_->Bypassed()) main_->RunEffects();
    const AudioBuffer& in = main_->buffer_;
    if (!out || !in.Samples() || channels < 1 || frames < 1) return;
    const int32_t ch = channels < in.Channels() ? channels : in.Channels();
    const int32_t count = frames < in.Frames() ? frames : in.Frames();
    const float* src = in.Samples();
    for (int32_t f = 0; f < count; ++f)
        for (int32_t c = 0; c < ch; ++c) out[int64_t(f) * channels + c] += src[int64_t(f) * in.Channels() + c];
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
