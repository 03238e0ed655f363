// One playing sound (a voice) on one source of the OpenAL-style layer: how a
// play request is checked, how the voice is set up from it, the source
// properties it is given, its gain and pitch, and its loop points while it
// plays. The voice pool is in Audio_Voice.h, emitters in Audio_Emitter.h and
// audio groups in Audio_Group.h.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "qxal/Audio_Emitter.h"
#include "qxal/Audio_GainRamp.h"
#include "qxal/Audio_Group.h"
#include "qxal/Audio_SoundAsset.h"
#include "qxal/QXOpenAL/QXOpenAL.h"

struct Voice;
using SoundNoise = Voice;

using EmitterRecord = AudioEmitter;

// The audio groups' answers the voices need.
bool Audio_IsGroupLoaded(uint32_t groupId);  // group 0 always is
float Audio_GetGroupGain(uint32_t groupId);  // 1 without a group

// The engine's falloff model (0 none, 1-8 the attenuating models; 0 at
// start) and the distance model every source set up takes for it (-1 with
// "Audio falloff is an unknown model\n" for another stored value).
void Audio_SetFalloffModel(int32_t model);
int32_t Audio_GetFalloffModelNumber();
ALenum Audio_GetFalloffModel();

// The interface's play request.
struct SoundPlayParams {
    uint32_t kind = 0;
    int32_t soundId = 0;
    double priority = 0.0;
    bool loop = false;
    double gain = 1.0;
    double offset = -1.0;
    double pitch = 1.0;
    uint32_t listenerMask = 1;
    float x = 0, y = 0, z = 0;
    float referenceDistance = 0.0f;
    float maxDistance = 1.0f;
    float falloffFactor = 1.0f;
    int32_t emitterId = -1;
};

struct NoisePlayParams {
    uint32_t kind = 0;
    float x = 0, y = 0, z = 0;
    float referenceDistance = 0.0f;
    float maxDistance = 1.0f;
    float falloffFactor = 1.0f;
    SoundRecord* sound = nullptr;
    int32_t soundId = 0;
    EmitterRecord* emitter = nullptr;
    int32_t emitterId = -1;
    float priority = 0.0f;
    uint8_t loop = 0;
    float gain = 1.0f;
    float offset = -1.0f;
    float pitch = 1.0f;
    uint32_t listenerMask = 1;

    NoisePlayParams(int32_t soundId, double priority, bool loop);
    explicit NoisePlayParams(const SoundPlayParams& params);

private:
    void LookUp(int32_t soundId, int32_t emitterId, double priority, bool loop);
};

struct Voice {
    uint8_t playing = 0;
    uint8_t stopping = 0;
    uint8_t decoded = 0;
    int32_t sourceIndex = -1;
    uint32_t voiceId = 0;
    uint32_t soundId = 0;
    float priority = 1.0f;
    uint8_t loop = 0;
    GainRamp gain{1.0f};
    float startOffset = -1.0f;
    float pitch = 1.0f;
    uint32_t listenerMask = Audio_DefaultListenerMask();
    EmitterRecord* emitter = nullptr;
    double loopStart = 0.0;
    double loopEnd = 0.0;

    bool IsLive() const { return playing && !stopping && sourceIndex != -1; }
};

// The id the next voice gets (from 400001; wraps at 2^32).
uint32_t& Audio_NextVoiceId();

// True when the request must not play (messages logged).
bool ValidatePlayParams(const NoisePlayParams& request);
void InitNoise(SoundNoise* voice, const NoisePlayParams& request);
void ConfigureSource(SoundNoise* voice, const NoisePlayParams& request);

void SetLoopStart(SoundNoise* voice, double seconds);
void SetLoopEnd(SoundNoise* voice, double seconds);
void SetLoopState(SoundNoise* voice, bool loop);
double GetLoopStart(const SoundNoise* voice);
double GetLoopEnd(const SoundNoise* voice);
bool GetLoopState(const SoundNoise* voice);
double GetEffectiveLoopEnd(const SoundNoise* voice);

float ComputeSourceGain(const SoundNoise* voice);
float ComputeSourcePitch(const SoundNoise* voice);
float GetStartOffset(const SoundNoise* voice);
AudioMixerBus* GetSourceBus(const SoundNoise* voice);
uint32_t GetListenerMask(const SoundNoise* voice);

// The source calls a voice makes, replaceable so that a test can record them
// (null restores the layer's).
struct VoiceSourceCalls {
    void (*sourcei)(ALuint source, ALenum parameter, ALint value);
    void (*sourcef)(ALuint source, ALenum parameter, float value);
    void (*source3f)(ALuint source, ALenum parameter, float x, float y, float z);
    void (*sourced)(ALuint source, ALenum parameter, double value);
    void (*sourcep)(ALuint source, ALenum parameter, void* pointer);
    void (*setListenerMask)(uint32_t mask);
};
void Audio_SetVoiceSourceCalls(const VoiceSourceCalls* calls);

// A loop change for a decoded voice goes to its decoding task (kind 0 loop
// flag, 1 loop start, 2 loop end) while the engine exists; without a
// receiver the message is dropped.
using DecoderLoopMessage = void (*)(uint32_t voiceId, int32_t kind, double value);
void Audio_SetDecoderLoopMessage(DecoderLoopMessage send);
