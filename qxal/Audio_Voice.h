// The voice pool: voice i plays on source i of the library's source table;
// playing a sound takes a free voice, a new one below the engine's voice
// limit, or the lowest-priority voice, and starts its source. Stops are
// immediate or a short fade. Also the voices' gain setters, their lookups,
// and the buffers an audio queue has finished with.
#pragma once

#include <cstdint>
#include <vector>

#include "qxal/Audio_Noise.h"

// A buffer an audio queue finished with: its runner buffer (-1 when none was
// found) and whether the queue was being freed.
struct QueueEvent {
    int32_t queueId;
    int32_t bufferIndex;
    uint8_t shutdown;
};

// Every voice made so far, in order (never removed while the library runs).
std::vector<Voice*>& Audio_Voices();
// Deletes every voice (library shut-down and tests).
void Audio_DeleteVoices();
// The buffers handed back by the queues since the list was last emptied.
std::vector<QueueEvent>& Audio_QueueEvents();

// Makes n sources in the layer and keeps their names by source index.
void Audio_CreateSources(int32_t n);

Voice* Audio_GetSoundSourceToPlay(int32_t soundId, float priority);
// -> the voice id, or -1 when nothing plays.
int32_t Audio_PlayFromParams(const SoundPlayParams& params);
bool Audio_StartSoundNoise(SoundAsset* sound, Voice* voice);
void Audio_StopSoundNoise(Voice* voice, bool immediate);
void Audio_ReleaseVoice(Voice* voice);
void Audio_PauseSoundNoise(Voice* voice);
void Audio_ResumeSoundNoise(Voice* voice);
bool Audio_NoiseIsPlaying(Voice* voice);  // playing, paused or waiting for data
bool Audio_NoiseIsPaused(Voice* voice);

Voice* Audio_GetVoiceById(int32_t id);         // active and not stopping
Voice* Audio_GetVoiceForSound(int32_t soundId);  // not stopping

// Gains below 0 (and NaN) are taken as 0.
void Audio_SetVoiceGain(Voice* voice, float gain, int32_t milliseconds);
void setGainForNoiseImmediate(Voice* voice, float gain);
void setGainForSoundImmediate(int32_t soundId, float gain);

// Frees the buffer sound in slot (its voices stopped at once) and gives the
// runner buffer it was made from, or -1 when the slot is empty.
int32_t Audio_FreeBufferSound(int32_t slot);
void Audio_ProcessQueuedBuffers(Voice* voice, int32_t queueId, bool shutdown);

// True as soon as an active voice plays a sound of the group (it may not be
// released yet).
bool Audio_IsGroupInUse(uint32_t groupId);
