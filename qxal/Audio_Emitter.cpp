/*
 * Ties emitters to their voices and to a mixer bus. Construction and Reset start an emitter on the
 * main bus with a settled gain, SetBus reroutes it together with its voices' sources, and Release
 * cuts the ties before the emitter goes. The voice list is made of reusable slots, so code walking
 * it must skip nulls.
 */
#include "qxal/Audio_Emitter.h"

#include "qxal/Audio_BusGraph.h"
#include "qxal/Audio_Noise.h"
#include "qxal/Audio_PlaybackEvents.h"
#include "qxal/Audio_Result.h"

namespace audio_emitter {
std::vector<AudioEmitter*> g_emitters;
uint32_t g_defaultListenerMask = 1;
}  // namespace audio_emitter

uint32_t& Audio_DefaultListenerMask() { return audio_emitter::g_defaultListenerMask; }

namespace audio_emitter {
void AttachToMain(AudioEmitter* emitter) {
    if (AudioMixer* mixer = Audio_GetBusGraph())
        mixer->AttachEmitterToMain(emitter);
    else
        emitter->bus = nullptr;
}
}  // namespace audio_emitter

AudioEmitter::AudioEmitter() {
    GainRamp::Set(&gain, 1.0f, 0);
    audio_emitter::AttachToMain(this);
}

void AudioEmitter::Reset(AudioEmitter* emitter) {
    for (int i = 0; i < 3; ++i) emitter->position[i] = emitter->velocity[i] = 0.0f;
    emitter->active = 0;
    emitter->falloffReference = 100.0f;
    emitter->falloffMax = 100000.0f;
    emitter->falloffFactor = 1.0f;
    // Setting with 0 ms also takes the ramp off the fading list, so a fade from the slot's earlier
    // use cannot go on.
    GainRamp::Set(&emitter->gain, 1.0f, 0);
    emitter->pitch = 1.0f;
    emitter->listenerMask = Audio_DefaultListenerMask();
    emitter->voices.clear();
    audio_emitter::AttachToMain(emitter);
}

void AudioEmitter::Release(AudioEmitter* emitter) {
    GainRamp::RemoveFromFading(&emitter->gain);
    // The bus's list must not keep a destroyed emitter.
    if (AudioMixer* mixer = Audio_GetBusGraph()) mixer->DetachEmitter(emitter);
    // A voice that has since moved to another emitter keeps its new link.
    for (Voice* voice : emitter->voices)
        if (voice && voice->emitter == emitter) voice->emitter = nullptr;
    // Swapping with an empty vector gives the storage back, which clear() would not promise.
    std::vector<Voice*>().swap(emitter->voices);
}

void AudioEmitter::AddVoice(Voice* voice) {
    // With slots playing, null, stopped, the new voice takes the second and the list stays at
    // three. The voice's own emitter link is not set here.
    for (Voice*& slot : voices)
        if (!slot || !slot->playing) {
            slot = voice;
            return;
        }
    voices.push_back(voice);
}

void AudioEmitter::RemoveVoice(Voice* voice) {
    for (Voice*& slot : voices)
        if (slot == voice) slot = nullptr;
    if (voice && voice->emitter == this) voice->emitter = nullptr;
}

void AudioEmitter::SetBus(AudioEmitter* emitter, AudioMixerBus* bus) {
    emitter->bus = bus;
    for (Voice* voice : emitter->voices) {
        if (!voice) continue;
        qxalSourcep(Audio_SourceNameAt(voice->sourceIndex), AL_SOURCE_BUS, bus);
        CheckALError("Setting source bus", "QXAL/src/Audio_Emitter", "AudioEmitter::SetBus", __LINE__);
    }
}

std::vector<AudioEmitter*>& Audio_Emitters() { return audio_emitter::g_emitters; }

AudioEmitter* Audio_GetEmitter(int32_t index) {
    if (index < 0 || size_t(index) >= audio_emitter::g_emitters.size()) return nullptr;
    AudioEmitter* emitter = audio_emitter::g_emitters[size_t(index)];
    return emitter && emitter->active ? emitter : nullptr;
}
