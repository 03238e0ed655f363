// Every playable sound of the library (sound assets, buffer sounds, audio
// queues and streams) in one record, the four tables that hold them, how a
// sound id names one, how a sound's samples are made ready for the
// OpenAL-style layer, and the sound's loop points.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "qxal/Audio_GainRamp.h"
#include "qxal/Audio_Result.h"
#include "qxal/QXOpenAL/QXOpenAL.h"

struct Voice;

// What a decoder stream reports when it opens.
struct StreamInfo {
    double duration = -1.0;  // seconds; -1 while unknown
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
};

// A sound asset's description, given by the asset registration.
struct AudioAssetDesc {
    const char* name;
    const char* path;  // may be null
    int32_t kind;
    float gain;
    uint32_t groupId;
    uint32_t groupIndex;
    float duration;  // seconds
};

struct SoundAsset {
    std::string name;
    GainRamp gain{1.0f};
    float pitch = 1.0f;
    double loopStart = 0.0;  // seconds
    double loopEnd = 0.0;    // seconds; 0 is the end of the sound
    // Sample image of a loaded asset: a 32-bit byte count and that many bytes.
    const uint8_t* data = nullptr;
    // Bytes the reader found behind data, count word included; the image's
    // count word is trusted only up to this.
    uint32_t dataSize = 0;
    uint32_t sourceBufferId = 0;
    uint32_t groupIndex = 0;
    int32_t alBuffer = -1;
    uint8_t streamed = 0;
    uint8_t compressed = 0;
    uint8_t decodeOnLoad = 0;
    uint8_t placeholder = 0;
    const uint8_t* compressedData = nullptr;
    uint32_t compressedSize = 0;
    std::string path;
    StreamInfo info;  // duration, sample rate and channels
    float defaultPosition = 0.0f;
    uint32_t groupId = 0;
    uint32_t queueFormat = 0;
    uint32_t queueChannelLayout = 0;
    Voice* queueVoice = nullptr;
    uint8_t isQueue = 0;
    uint8_t queueEvents = 0;

    SoundAsset() = default;
    ~SoundAsset();
    SoundAsset(const SoundAsset&) = delete;
    SoundAsset& operator=(const SoundAsset&) = delete;

    static void InitFromDesc(SoundAsset* sound, const AudioAssetDesc* desc);
};
using SoundRecord = SoundAsset;

// The sound tables. Free slots hold null and are reused by the creators.
struct AudioSoundTables {
    std::vector<SoundAsset*> assets;        // ids 0-99999
    std::vector<SoundAsset*> bufferSounds;  // ids 100000 + slot
    std::vector<SoundAsset*> queues;        // ids 200000 + slot
    std::vector<SoundAsset*> streams;       // ids 300000 + slot
    std::vector<std::string> assetNames;    // by asset index
    std::unordered_map<std::string, int32_t> assetIndexByName;
};
AudioSoundTables& Audio_SoundTables();

// Callers route voice ids (400000 and above) elsewhere first; any other kind
// digit resolves in the asset table.
SoundAsset* Audio_GetSoundFromId(int32_t id);
bool Audio_IsQueueId(int32_t id);
SoundAsset* Audio_GetStreamSound(int32_t slot);
const char* Audio_GetSoundName(int32_t index);
bool Audio_IsStreamedSound(const SoundAsset* sound);

// The sound-data readers Prepare, DecodeMemoryStream and Audio_ReadStreamInfo
// call: the WAV image reader, the whole-image Vorbis decoder (its sample
// memory comes from the library allocator and passes to the buffer) and the
// stream probes (which may fill info after they return, once the file opens).
struct AudioSoundDataHooks {
    ALuint (*createBufferFromWavImage)(const void* image, uint32_t size);
    bool (*vorbisDecodeMemoryImage)(const void* image, uint32_t size, DecodedChunk* out);
    void (*readVorbisFileInfo)(const char* path, StreamInfo* info);
    void (*readWavFileInfo)(const char* path, StreamInfo* info);
    void (*readVorbisMemoryInfo)(const void* image, uint32_t size, StreamInfo* info);
};
// Null clears them: no reader, so nothing is made.
void Audio_SetSoundDataHooks(const AudioSoundDataHooks* hooks);
const AudioSoundDataHooks& Audio_GetSoundDataHooks();

void Prepare(SoundAsset* sound);
ALuint DecodeMemoryStream(SoundAsset* sound);
void FreeALBuffer(SoundAsset* sound);
void Audio_ReadStreamInfo(SoundAsset* sound);
void Audio_PrepareGroupAssets(uint32_t groupId);
// Gives a buffer the sound's name (for debugging).
void qxalSetBufferName(ALuint buffer, const SoundAsset* sound);

double Audio_GetLoopStart(const SoundAsset* sound);
double Audio_GetLoopEnd(const SoundAsset* sound);
double Audio_GetEffectiveLoopEnd(const SoundAsset* sound);
void Audio_SetLoopStart(SoundAsset* sound, double seconds);
void Audio_SetLoopEnd(SoundAsset* sound, double seconds);
