// Emitters: positioned sound sources in the game world with their own
// falloff, gain, pitch, listener mask and bus; voices played on one follow
// it. The library keeps them in one table by index and reuses inactive ones.
#pragma once

#include <cstdint>
#include <vector>

#include "qxal/Audio_GainRamp.h"

struct Voice;
class AudioMixerBus;

// The listener mask new voices and emitters take (initially 1).
uint32_t& Audio_DefaultListenerMask();

struct AudioEmitter {
    float position[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    uint8_t active = 0;
    float falloffReference = 100.0f;
    float falloffMax = 100000.0f;
    float falloffFactor = 1.0f;
    GainRamp gain{1.0f};
    float pitch = 1.0f;
    uint32_t listenerMask = Audio_DefaultListenerMask();
    std::vector<Voice*> voices;  // slots may be null
    AudioMixerBus* bus = nullptr;

    // Routed to the mixer's main bus (no bus while there is no mixer).
    AudioEmitter();
    ~AudioEmitter() { Release(this); }
    AudioEmitter(const AudioEmitter&) = delete;
    AudioEmitter& operator=(const AudioEmitter&) = delete;

    // A reused slot: the constructed values again (inactive), no voices, the
    // main bus.
    static void Reset(AudioEmitter* emitter);
    static void Release(AudioEmitter* emitter);
    // The first slot holding null or an inactive voice takes it, else it is
    // appended.
    void AddVoice(Voice* voice);
    // Empties the voice's slot and clears the voice's emitter link.
    void RemoveVoice(Voice* voice);
    // Every listed voice's source (finished ones too) is pointed at the bus.
    static void SetBus(AudioEmitter* emitter, AudioMixerBus* bus);
};

// The emitter table (the emitter API fills it).
std::vector<AudioEmitter*>& Audio_Emitters();
// Null for -1, an index beyond the table and an inactive emitter.
AudioEmitter* Audio_GetEmitter(int32_t index);
