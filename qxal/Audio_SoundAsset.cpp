/*
 * Keeps the sound tables, turns an id into a sound, fills a sound from its description and makes
 * its samples ready to play. InitFromDesc sets the flags that steer the later work; once data
 * points at a loaded image, Prepare turns it into an AL buffer or, for a compressed sound, just
 * records where the bytes lie. Reading and decoding go through the hooks, so these have to be set
 * before Prepare. The loop setters clip against the duration and belong after it is known.
 */
#include "qxal/Audio_SoundAsset.h"

#include <cstring>
#include <mutex>

#include "qxal/Audio_Platform.h"

namespace audio_sound_asset {
constexpr const char* kFile = "QXAL/src/Audio_Main";
AudioSoundTables g_tables;
AudioSoundDataHooks g_dataHooks = {};
std::mutex g_prepareLock;
}  // namespace audio_sound_asset

AudioSoundTables& Audio_SoundTables() { return audio_sound_asset::g_tables; }

void Audio_SetSoundDataHooks(const AudioSoundDataHooks* hooks) {
    audio_sound_asset::g_dataHooks = hooks ? *hooks : AudioSoundDataHooks{};
}

const AudioSoundDataHooks& Audio_GetSoundDataHooks() { return audio_sound_asset::g_dataHooks; }

SoundAsset::~SoundAsset() {
    FreeALBuffer(this);
    queueVoice = nullptr;
    // gain is part of this object, so its address must leave the fading set before the memory
    // goes.
    GainRamp::RemoveFromFading(&gain);
}

void SoundAsset::InitFromDesc(SoundAsset* sound, const AudioAssetDesc* desc) {
    sound->name = desc->name ? desc->name : "";
    if (desc->path) sound->path = desc->path;
    GainRamp::Set(&sound->gain, desc->gain, 0);
    sound->pitch = 1.0f;
    sound->groupIndex = desc->groupIndex;
    sound->groupId = desc->groupId;
    sound->info.duration = double(desc->duration);
    sound->data = nullptr;
    sound->dataSize = 0;
    sound->alBuffer = 0;
    sound->defaultPosition = 0.0f;
    sound->decodeOnLoad = 0;
    sound->compressedData = nullptr;
    sound->compressedSize = 0;
    // The kind decides the flags: 0 or less and 101 are plain samples in memory, 1 to 100 are
    // streamed compressed files, 102 stays compressed in memory, and 103 is decoded into a buffer
    // by Prepare.
    const int32_t kind = desc->kind;
    if (kind <= 0 || kind == 101) {
        sound->streamed = 0;
        sound->compressed = 0;
    } else if (kind <= 100) {
        sound->streamed = 1;
        sound->compressed = 1;
    } else if (kind == 102) {
        sound->streamed = 0;
        sound->compressed = 1;
    } else if (kind == 103) {
        sound->streamed = 0;
        sound->compressed = 0;
        sound->decodeOnLoad = 1;
    } else if (kind == 104) {
        sound->placeholder = 1;
    }
}

// The hundred-thousands part picks the table and the rest the slot: 200003 is slot 3 of queues. A
// slot within range can still give null, as free slots hold null.
SoundAsset* Audio_GetSoundFromId(int32_t id) {
    if (id < 0) return nullptr;
    const AudioSoundTables& tables = audio_sound_asset::g_tables;
    const std::vector<SoundAsset*>* list;
    switch (id / 100000) {
        case 1: list = &tables.bufferSounds; break;
        case 2: list = &tables.queues; break;
        case 3: list = &tables.streams; break;
        default: list = &tables.assets; break;
    }
    const size_t slot = size_t(id % 100000);
    return slot < list->size() ? (*list)[slot] : nullptr;
}

bool Audio_IsQueueId(int32_t id) { return id >= AUDIO_QUEUE_BASE && id < AUDIO_STREAM_BASE; }

SoundAsset* Audio_GetStreamSound(int32_t slot) {
    const std::vector<SoundAsset*>& streams = audio_sound_asset::g_tables.streams;
    return slot >= 0 && size_t(slot) < streams.size() ? streams[size_t(slot)] : nullptr;
}

// The pointer belongs to the table's string and lasts only until that entry or the vector changes.
// An empty name counts as none and gives null.
const char* Audio_GetSoundName(int32_t index) {
    const std::vector<std::string>& names = audio_sound_asset::g_tables.assetNames;
    if (index < 0 || size_t(index) >= names.size() || names[size_t(index)].empty()) return nullptr;
    return names[size_t(index)].c_str();
}

bool Audio_IsStreamedSound(const SoundAsset* sound) { return sound->streamed || sound->compressed; }

void qxalSetBufferName(ALuint buffer, const SoundAsset* sound) {
    if (sound) qxalBufferLabel(buffer, sound->name.c_str());
}

// Returns a new buffer holding the decoded samples, or 0 on failure. On success the sample memory
// is not freed here: Prepare follows up with qxalBufferTakeOwnership, and another caller would
// have to do the same.
ALuint DecodeMemoryStream(SoundAsset* sound) {
    using audio_sound_asset::kFile;
    Audio_Log(4, "Decoding %s...\n", sound->name.c_str());
    ALuint buffer = 0;
    qxalGenBuffers(1, &buffer);
    Audio_CheckALError("Generating buffer", kFile, "DecodeMemoryStream", __LINE__);
    if (buffer == 0) return 0;
    DecodedChunk block;
    const auto decode = audio_sound_asset::g_dataHooks.vorbisDecodeMemoryImage;
    if (decode && decode(sound->compressedData, sound->compressedSize, &block)) {
        qxalBufferData(buffer, block.format, block.samples, block.size, block.frequency);
        if (Audio_CheckALError("Buffering data", kFile, "DecodeMemoryStream", __LINE__) == AL_NO_ERROR)
            return buffer;
        // The buffer refused the block: it holds nothing, so neither is kept.
        AudioFree(const_cast<void*>(block.samples));
    }
    qxalDeleteBuffers(1, &buffer);
    return 0;
}

void FreeALBuffer(SoundAsset* sound) {
    // Both 0 and -1 stand for no buffer: InitFromDesc writes 0 and this function writes -1.
    if (sound->alBuffer <= 0 || !qxalIsBuffer(ALuint(sound->alBuffer))) return;
    const ALuint buffer = ALuint(sound->alBuffer);
    qxalDeleteBuffers(1, &buffer);
    Audio_CheckALError("Deleting buffer", audio_sound_asset::kFile, "FreeALBuffer", __LINE__);
    sound->alBuffer = -1;
}

void Prepare(SoundAsset* sound) {
    using audio_sound_asset::kFile;
    // A group's loader thread and an asset added while the group loads may
    // both ask: one at a time, and a prepared sound is left as it is.
    std::lock_guard<std::mutex> hold(audio_sound_asset::g_prepareLock);
    if (!sound->data || sound->streamed) return;
    if (sound->alBuffer > 0) return;
    uint32_t count = 0;
    // The count word is believed only as far as the reader checked the image.
    if (sound->dataSize >= 4) std::memcpy(&count, sound->data, 4);
    // The size is tested against 4 first because the unsigned subtraction would wrap below it.
    // With dataSize 100, a count of up to 96 is accepted.
    if (sound->dataSize < 4 || count > sound->dataSize - 4) {
        Audio_Log(2, "Error: Failed to create AL buffer from file image\n");
        return;
    }
    const uint8_t* image = sound->data + 4;
    // A sound kept compressed gets no alBuffer, so the test above does not stop it; the matching
    // pointer shows that it was prepared.
    if (sound->compressed && !sound->decodeOnLoad && sound->compressedData == image) return;
    // Tested before compressed because kind 103 leaves that flag at 0 and would otherwise fall to
    // the WAV reader.
    if (sound->decodeOnLoad) {
        sound->compressedData = image;
        sound->compressedSize = count;
        sound->alBuffer = int32_t(DecodeMemoryStream(sound));
        qxalBufferTakeOwnership(ALuint(sound->alBuffer));
        Audio_CheckALError("Flagging buffer", kFile, "Prepare", __LINE__);
    } else if (sound->compressed) {
        sound->compressedData = image;
        sound->compressedSize = count;
    } else {
        const auto create = audio_sound_asset::g_dataHooks.createBufferFromWavImage;
        const ALuint buffer = create ? create(image, count) : 0;
        Audio_CheckALError("Creating buffer from image", kFile, "Prepare", __LINE__);
        if (buffer != 0)
            sound->alBuffer = int32_t(buffer);
        else
            Audio_Log(2, "Error: Failed to create AL buffer from file image\n");
    }
}

// The memory case reads compressedData, so Prepare has to run first for a sound held compressed in
// memory. A probe may fill info later, so the sound must stay alive until then.
void Audio_ReadStreamInfo(SoundAsset* sound) {
    const AudioSoundDataHooks& hooks = audio_sound_asset::g_dataHooks;
    if (sound->streamed && sound->compressed) {
        if (hooks.readVorbisFileInfo) hooks.readVorbisFileInfo(sound->path.c_str(), &sound->info);
    } else if (sound->streamed) {
        if (hooks.readWavFileInfo) hooks.readWavFileInfo(sound->path.c_str(), &sound->info);
    } else if (hooks.readVorbisMemoryInfo) {
        hooks.readVorbisMemoryInfo(sound->compressedData, sound->compressedSize, &sound->info);
    }
}

void Audio_PrepareGroupAssets(uint32_t groupId) {
    for (SoundAsset* sound : audio_sound_asset::g_tables.assets)
        if (sound && sound->groupId == groupId) Prepare(sound);
}

double Audio_GetLoopStart(const SoundAsset* sound) { return sound->loopStart; }
double Audio_GetLoopEnd(const SoundAsset* sound) { return sound->loopEnd; }

// An unknown duration gives 0 even when a loop end is set. Otherwise a loopEnd of 0 means the
// whole sound, so one of 10 seconds returns 10.
double Audio_GetEffectiveLoopEnd(const SoundAsset* sound) {
    if (sound->info.duration < 0.0) return 0.0;
    return sound->loopEnd > 0.0 ? sound->loopEnd : sound->info.duration;
}

// In a 10 second sound with loopEnd 0, a start of -1 is stored as 0 and 12 as 10. While the
// duration is unknown the end counts as 0, so the start is stored as 0 too.
void Audio_SetLoopStart(SoundAsset* sound, double s) {
    double v = s > 0.0 ? s : 0.0;  // NaN clips to 0 as a negative would
    if (!(v == s)) {
        Audio_Log(3, "Warning: Loop start was clipped to %f as it cannot be negative (%f)\n", v, s);
    } else {
        const double end = Audio_GetEffectiveLoopEnd(sound);
        v = s < end ? s : end;
        if (v != s)
            Audio_Log(3, "Warning: Loop start (%f) was clipped to %f as it cannot be greater than the loop end (%f)\n",
                      s, v, end);
    }
    sound->loopStart = v;
}

void Audio_SetLoopEnd(SoundAsset* sound, double s) {
    // A value of 0 or less skips the loop start bound, so 0 can be stored with its meaning of the
    // sound's end. With loopStart 4 and a duration of 10, 2 becomes 4, 12 becomes 10, and 0 stays
    // 0.
    const double lower = s > 0.0 ? sound->loopStart : 0.0;
    const double duration = sound->info.duration;
    const double upper = duration > 0.0 ? duration : 0.0;
    if (duration < 0.0) Audio_Log(3, "Warning: Asset duration is not currently known - using %f\n", 0.0);
    double v = s > lower ? s : lower;  // NaN clips to the lower bound
    if (!(v == s)) {
        Audio_Log(3, "Warning: Loop end (%f) was clipped to %f as it cannot be less than the loop start (%f)\n", s, v,
                  sound->loopStart);
    } else {
        v = s < upper ? s : upper;
        if (v != s)
            Audio_Log(3, "Warning: Loop end (%f) was clipped to %f as it cannot be greater than the duration\n", s, v);
    }
    sound->loopEnd = v;
}
