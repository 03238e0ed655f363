/*
 * Carries out the calls that take an integer id for a sound, voice, buffer sound, queue or stream.
 * Ids from AUDIO_VOICE_BASE upward are looked up as voices, lower ones as sounds, and the usual
 * path is to check the pointers, resolve the id, act on the record and return a code. Buffer
 * sounds, queues and streams live in slot lists where the id is a base plus the slot, so a freed
 * slot's id can be given out again. A queue plays its pieces as buffer sounds, one after another
 * on a single voice.
 */
#include "qxal/Audio_Main.h"

#include <cfloat>
#include <cmath>

#include "qxal/AudioEngine.h"
#include "qxal/Audio_Decoder.h"
#include "qxal/Audio_PlaybackEvents.h"
#include "qxal/Audio_Platform.h"
#include "qxal/Audio_Result.h"
#include "qxal/SyncGroup.h"

namespace audio_main {

constexpr const char* kFile = "QXAL/src/Audio_Main";
constexpr const char* kNoAsset = "Index did not map to an existing audio asset\n";
constexpr const char* kGoneAsset = "Sound instance did not map to a valid audio asset\n";
constexpr const char* kNoQueue = "Index did not map to an existing audio queue\n";
constexpr const char* kQueueLoop = "Audio queues do not support looping operations\n";

#define MAIN_CHECK(step, function) CheckALError(step, audio_main::kFile, function, __LINE__)

// Everything below the base counts as a sound id, negative numbers too; those then fail in the
// sound lookup.
bool IsVoiceId(int32_t id) { return id >= AUDIO_VOICE_BASE; }
AudioEngine* Engine() { return *AudioEngine::Get(); }
ALuint SourceOf(const Voice* voice) { return Audio_SourceNameAt(voice->sourceIndex); }
// A voice that is still playing but already stopping does not count, so changes made to a whole
// sound pass it by.
bool Live(const Voice* voice) { return voice->playing && !voice->stopping; }

uint32_t NoSound() { return QXAL_SetLastErrorNoSuchObject(kNoAsset); }
// The text goes in as an argument to "%s", so it is never read as a format string itself.
uint32_t SoundGone() { return QXAL_SetLastError(QXAL_FAILED, "%s", kGoneAsset); }

// A voice id's live voice and its sound: code 6 without a voice, 1 when its
// sound is gone.
uint32_t VoiceAndSound(int32_t id, Voice** voice, SoundAsset** sound) {
    *voice = Audio_GetVoiceById(id);
    if (!*voice) return QXAL_SetLastErrorNoSuchVoice();
    *sound = Audio_GetSoundFromId(int32_t((*voice)->soundId));
    // A voice can outlast its sound's record, so finding the voice is not enough.
    if (!*sound) return SoundGone();
    return QXAL_OK;
}

template <typename F>
void ForLiveVoicesOf(int32_t soundId, F f) {
    for (Voice* voice : Audio_Voices())
        if (int32_t(voice->soundId) == soundId && Live(voice)) f(voice);
}

ALint SourceState(const Voice* voice) {
    ALint state = 0;
    qxalGetSourcei(SourceOf(voice), AL_SOURCE_STATE, &state);
    MAIN_CHECK("Getting source state", "SourceState");
    return state;
}

// The first empty slot of the list, or a new one; -1 when the list is full.
int32_t TakeSlot(std::vector<SoundAsset*>& list) {
    // The lowest free slot wins: a list holding A, null, C gives 1. The slot stays null until the
    // caller stores a record in it.
    for (size_t i = 0; i < list.size(); ++i)
        if (!list[i]) return int32_t(i);
    if (list.size() >= size_t(AUDIO_LIST_SLOTS)) return -1;
    list.push_back(nullptr);
    // With three full slots the push makes the size 4, and the new slot is 3.
    return int32_t(list.size() - 1);
}

// The record in slot id - base of the list, or null.
SoundAsset* InList(std::vector<SoundAsset*>& list, int32_t id, int32_t base) {
    // The range is tested before the subtraction, since a negative difference would turn into a
    // huge unsigned slot. Each list owns a band of AUDIO_LIST_SLOTS ids above its base.
    if (id < base || id >= base + AUDIO_LIST_SLOTS) return nullptr;
    const size_t slot = size_t(id - base);
    return slot < list.size() ? list[slot] : nullptr;
}

// The caller must have made sure that the id lies in the list, as nothing is tested here. The slot
// is emptied but not erased, because erasing it would shift the ids of the records behind it.
void EmptySlot(std::vector<SoundAsset*>& list, int32_t id, int32_t base) {
    SoundAsset*& entry = list[size_t(id - base)];
    delete entry;
    entry = nullptr;
}

// Used before a sound's record is deleted. It therefore takes in voices that are already stopping
// and asks for an immediate stop, so that none goes on using the sound.
void StopVoicesOf(int32_t soundId) {
    for (Voice* voice : Audio_Voices())
        if (int32_t(voice->soundId) == soundId) Audio_StopSoundNoise(voice, true);
}

}  // namespace audio_main

using namespace audio_main;

// Queries.

uint32_t QXAL_AudioExists(int32_t id, bool* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    // A voice id that matches nothing is answered with false and QXAL_OK, not with an error.
    if (IsVoiceId(id)) {
        Voice* voice = Audio_GetVoiceById(id);
        *out = voice && voice->IsLive() && Audio_NoiseIsPlaying(voice);
    } else {
        *out = Audio_GetSoundFromId(id) != nullptr;
    }
    return QXAL_OK;
}

uint32_t QXAL_AudioGetCount(uint32_t* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    const AudioSoundTables& tables = Audio_SoundTables();
    uint32_t count = 0;
    // Placeholder assets hold a slot but are not counted. QXAL_AudioList leaves out the same ones,
    // so this count is the capacity it needs for a full list.
    for (const SoundAsset* sound : tables.assets) count += sound && !sound->placeholder;
    for (const auto* list : {&tables.bufferSounds, &tables.queues, &tables.streams})
        for (const SoundAsset* sound : *list) count += sound != nullptr;
    *out = count;
    return QXAL_OK;
}

uint32_t QXAL_AudioList(uint32_t* out, uint32_t capacity, uint32_t* written) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    const AudioSoundTables& tables = Audio_SoundTables();
    uint32_t n = 0;
    // Ids beyond the capacity are dropped without an error: with five sounds and room for two, two
    // are stored and written becomes 2.
    auto put = [&](uint32_t id) {
        if (n < capacity) out[n++] = id;
    };
    for (size_t i = 0; i < tables.assets.size(); ++i)
        if (tables.assets[i] && !tables.assets[i]->placeholder) put(uint32_t(i));
    // Assets above use their index as the id; in these lists the base has to be added to it.
    const std::pair<const std::vector<SoundAsset*>*, int32_t> lists[] = {
        {&tables.bufferSounds, AUDIO_BUFFER_SOUND_BASE}, {&tables.queues, AUDIO_QUEUE_BASE},
        {&tables.streams, AUDIO_STREAM_BASE}};
    for (const auto& list : lists)
        for (size_t i = 0; i < list.first->size(); ++i)
            if ((*list.first)[i]) put(uint32_t(list.second) + uint32_t(i));
    if (written) *written = n;
    return QXAL_OK;
}

uint32_t QXAL_Find(const char* name, int32_t* out) {
    if (!name || !out) return QXAL_SetLastErrorNullArgument();
    // The map gives the asset's index, which is also its id. The name must match exactly.
    const auto& names = Audio_SoundTables().assetIndexByName;
    auto it = names.find(name);
    if (it == names.end())
        return QXAL_SetLastError(QXAL_OUT_OF_RANGE, "Name did not map to an existing audio asset\n");
    *out = it->second;
    return QXAL_OK;
}

uint32_t QXAL_AudioGetName(int32_t id, const char** out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    if (IsVoiceId(id)) {
        Voice* voice;
        SoundAsset* sound;
        // QXAL_OK is 0, so the condition holds just for a failure, whose code is passed on. The
        // name returned points into the sound's record and is valid no longer than that.
        if (const uint32_t code = VoiceAndSound(id, &voice, &sound)) return code;
        *out = sound->name.c_str();
        return QXAL_OK;
    }
    // Ids in the asset range are answered by name lookup alone, without asking for a record, so
    // this branch does not report a missing sound.
    if (id >= 0 && id < AUDIO_BUFFER_SOUND_BASE) {
        *out = Audio_GetSoundName(id);
        return QXAL_OK;
    }
    SoundAsset* sound = Audio_GetSoundFromId(id);
    if (!sound) return NoSound();
    *out = sound->name.c_str();
    return QXAL_OK;
}

uint32_t QXAL_AudioGetFilePath(int32_t sound, const char** out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    // Voice ids are refused here and reported as unknown sounds. A sound without a path is no
    // error: it gives a null pointer and QXAL_OK.
    SoundAsset* record = IsVoiceId(sound) ? nullptr : Audio_GetSoundFromId(sound);
    if (!record) return NoSound();
    *out = record->path.empty() ? nullptr : record->path.c_str();
    return QXAL_OK;
}

uint32_t QXAL_AudioGetType(int32_t sound, uint32_t* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    SoundAsset* record = IsVoiceId(sound) ? nullptr : Audio_GetSoundFromId(sound);
    if (!record) return NoSound();
    *out = record->streamed ? 1 : 0;
    return QXAL_OK;
}

namespace audio_main {
// The sound an id names, or the sound of the voice it names.
uint32_t SoundOrVoiceSound(int32_t id, SoundAsset** sound, Voice** voice) {
    *voice = nullptr;
    // The voice stays null for a sound id, and for a voice id both outputs are filled, so a caller
    // can tell the two cases apart.
    if (IsVoiceId(id)) return VoiceAndSound(id, voice, sound);
    *sound = Audio_GetSoundFromId(id);
    return *sound ? QXAL_OK : NoSound();
}
}  // namespace audio_main

uint32_t QXAL_AudioGetDuration(int32_t id, float* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    SoundAsset* sound;
    Voice* voice;
    if (const uint32_t code = SoundOrVoiceSound(id, &sound, &voice)) return code;
    *out = float(sound->info.duration);
    return QXAL_OK;
}

uint32_t QXAL_AudioGetGroupId(int32_t id, uint32_t* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    SoundAsset* sound;
    Voice* voice;
    if (const uint32_t code = SoundOrVoiceSound(id, &sound, &voice)) return code;
    *out = sound->groupId;
    return QXAL_OK;
}

uint32_t QXAL_AudioGetIdFromVoice(int32_t voice, int32_t* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    // The sound itself is not looked up, so the id is returned even when its record is gone.
    Voice* v = IsVoiceId(voice) ? Audio_GetVoiceById(voice) : nullptr;
    if (!v) return QXAL_SetLastErrorNoSuchVoice();
    *out = int32_t(v->soundId);
    return QXAL_OK;
}

uint32_t QXAL_AudioGetGain(int32_t id, float* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    // A voice answers with its own gain and a sound with its own; the two are not multiplied here.
    if (IsVoiceId(id)) {
        Voice* voice = Audio_GetVoiceById(id);
        if (!voice) return QXAL_SetLastErrorNoSuchVoice();
        *out = voice->gain.value;
        return QXAL_OK;
    }
    SoundAsset* sound = Audio_GetSoundFromId(id);
    if (!sound) return NoSound();
    *out = sound->gain.value;
    return QXAL_OK;
}

uint32_t QXAL_AudioGetPitch(int32_t id, float* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    if (IsVoiceId(id)) {
        Voice* voice = Audio_GetVoiceById(id);
        if (!voice) return QXAL_SetLastErrorNoSuchVoice();
        *out = voice->pitch;
        return QXAL_OK;
    }
    SoundAsset* sound = Audio_GetSoundFromId(id);
    if (!sound) return NoSound();
    *out = sound->pitch;
    return QXAL_OK;
}

uint32_t QXAL_AudioGetListenerMask(int32_t id, uint32_t* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    if (!IsVoiceId(id)) return QXAL_OK;  // sounds have no mask: output unchanged
    Voice* voice = Audio_GetVoiceById(id);
    if (!voice) return QXAL_SetLastErrorNoSuchVoice();
    *out = voice->listenerMask;
    return QXAL_OK;
}

uint32_t QXAL_AudioIsPlaying(int32_t id, bool* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    // A voice that has gone is simply not playing, so this is no error, whereas QXAL_AudioIsPaused
    // returns one for the same id.
    if (IsVoiceId(id)) {
        Voice* voice = Audio_GetVoiceById(id);
        *out = voice && voice->IsLive() && Audio_NoiseIsPlaying(voice);
        return QXAL_OK;
    }
    if (!Audio_GetSoundFromId(id)) return NoSound();
    bool playing = false;
    // One playing voice is enough. A sound with one playing and one paused voice can thus answer
    // true both here and in QXAL_AudioIsPaused.
    ForLiveVoicesOf(id, [&](Voice* voice) { playing = playing || Audio_NoiseIsPlaying(voice); });
    *out = playing;
    return QXAL_OK;
}

uint32_t QXAL_AudioIsPaused(int32_t id, bool* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    if (IsVoiceId(id)) {
        Voice* voice = Audio_GetVoiceById(id);
        if (!voice) return QXAL_SetLastErrorNoSuchVoice();
        *out = Audio_NoiseIsPaused(voice);
        return QXAL_OK;
    }
    if (!Audio_GetSoundFromId(id)) return NoSound();
    bool paused = false;
    ForLiveVoicesOf(id, [&](Voice* voice) { paused = paused || Audio_NoiseIsPaused(voice); });
    *out = paused;
    return QXAL_OK;
}

namespace audio_main {
// Serves both loop getters, with end choosing the point. A voice has loop points of its own, which
// may differ from those kept on its sound.
uint32_t LoopGet(int32_t id, double* out, bool end) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    if (IsVoiceId(id)) {
        Voice* voice = Audio_GetVoiceById(id);
        if (!voice) return QXAL_SetLastErrorNoSuchVoice();
        *out = end ? GetLoopEnd(voice) : GetLoopStart(voice);
        return QXAL_OK;
    }
    SoundAsset* sound = Audio_GetSoundFromId(id);
    if (!sound) return NoSound();
    *out = end ? Audio_GetLoopEnd(sound) : Audio_GetLoopStart(sound);
    return QXAL_OK;
}
}  // namespace audio_main

uint32_t QXAL_LoopGetStart(int32_t id, double* out) { return LoopGet(id, out, false); }
uint32_t QXAL_LoopGetEnd(int32_t id, double* out) { return LoopGet(id, out, true); }

uint32_t QXAL_LoopGetState(int32_t voice, bool* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    Voice* v = IsVoiceId(voice) ? Audio_GetVoiceById(voice) : nullptr;
    if (!v) return QXAL_SetLastErrorNoSuchVoice();
    *out = GetLoopState(v);
    return QXAL_OK;
}

// Control.

namespace audio_main {
// Applies f to one voice, or to each live voice of a sound. A sound without live voices is still a
// success. The voice branch does not test whether the voice is live, so f must cope with one that
// is not.
template <typename F>
uint32_t OnSoundOrVoice(int32_t id, F f) {
    if (IsVoiceId(id)) {
        Voice* voice = Audio_GetVoiceById(id);
        if (!voice) return QXAL_SetLastErrorNoSuchVoice();
        f(voice);
        return QXAL_OK;
    }
    if (!Audio_GetSoundFromId(id)) return NoSound();
    ForLiveVoicesOf(id, f);
    return QXAL_OK;
}
}  // namespace audio_main

uint32_t QXAL_AudioPause(int32_t id) { return OnSoundOrVoice(id, Audio_PauseSoundNoise); }
uint32_t QXAL_AudioResume(int32_t id) { return OnSoundOrVoice(id, Audio_ResumeSoundNoise); }

uint32_t QXAL_AudioStop(int32_t id) {
    if (IsVoiceId(id)) {
        Audio_StopSoundNoise(Audio_GetVoiceById(id), false);  // a missing voice: nothing
        return QXAL_OK;
    }
    if (!Audio_GetSoundFromId(id)) return NoSound();
    // Unlike pause and resume, this hands over every voice of the sound, including those that are
    // not live or are already stopping.
    for (Voice* voice : Audio_Voices())
        if (int32_t(voice->soundId) == id) Audio_StopSoundNoise(voice, false);
    return QXAL_OK;
}

// Makes no engine test, because QXAL_Quit calls it before it knows whether there is an engine.
uint32_t QXAL_AudioStopAll(bool immediate) {
    for (Voice* voice : Audio_Voices()) Audio_StopSoundNoise(voice, immediate);
    return QXAL_OK;
}

uint32_t QXAL_AudioPauseAll() {
    AudioEngine* engine = Engine();
    if (!engine) return QXAL_SetLastErrorNotInitialised();
    // The playing sync groups first, so their tracks pause as one.
    for (size_t i = 0; i < engine->SyncGroupSlots(); ++i) {
        SyncGroup* group = engine->GetSyncGroup(int32_t(i));
        if (group != nullptr && group->GetState() == SyncGroup::kPlaying) group->Pause();
    }
    // This loop covers all voices, so it also meets the tracks of the groups paused just above.
    for (Voice* voice : Audio_Voices()) Audio_PauseSoundNoise(voice);
    return QXAL_OK;
}

uint32_t QXAL_AudioResumeAll() {
    AudioEngine* engine = Engine();
    if (!engine) return QXAL_SetLastErrorNotInitialised();
    for (size_t i = 0; i < engine->SyncGroupSlots(); ++i) {
        SyncGroup* group = engine->GetSyncGroup(int32_t(i));
        // Only paused groups are resumed; a stopped one stays stopped. As in QXAL_AudioPauseAll,
        // the groups go before the single voices.
        if (group != nullptr && group->GetState() == SyncGroup::kPaused) group->Resume();
    }
    for (Voice* voice : Audio_Voices()) Audio_ResumeSoundNoise(voice);
    return QXAL_OK;
}

// Setters.

uint32_t QXAL_AudioSetGain(int32_t id, float gain, int32_t milliseconds) {
    if (!(gain > 0.0f)) gain = 0.0f;  // NaN too
    if (IsVoiceId(id)) {
        Voice* voice = Audio_GetVoiceById(id);
        if (!voice) return QXAL_SetLastErrorNoSuchVoice();
        Audio_SetVoiceGain(voice, gain, milliseconds);
        return QXAL_OK;
    }
    SoundAsset* sound = Audio_GetSoundFromId(id);
    if (!sound) return NoSound();
    // With a time given, the sound's gain moves step by step in GainRamp::UpdateFading, and the
    // tick then sends the resulting source gains. A voice leaves this choice to
    // Audio_SetVoiceGain.
    if (milliseconds != 0)
        GainRamp::Set(&sound->gain, gain, milliseconds);
    else
        setGainForSoundImmediate(id, gain);
    return QXAL_OK;
}

uint32_t QXAL_AudioSetPitch(int32_t id, float pitch) {
    // OpenAL accepts only a pitch above zero, so the smallest normal float stands in for values
    // that are not.
    if (!(pitch >= FLT_MIN)) pitch = FLT_MIN;  // 0, negatives and NaN
    // What is sent is the result of ComputeSourcePitch and not the argument, so the new pitch has
    // to be stored in the voice or sound before this runs.
    auto apply = [](Voice* voice) {
        if (!voice->IsLive()) return;
        qxalSourcef(SourceOf(voice), AL_PITCH, ComputeSourcePitch(voice));
        MAIN_CHECK("Setting source pitch", "QXAL_AudioSetPitch");
    };
    if (IsVoiceId(id)) {
        Voice* voice = Audio_GetVoiceById(id);
        if (!voice) return QXAL_SetLastErrorNoSuchVoice();
        voice->pitch = pitch;
        apply(voice);
        return QXAL_OK;
    }
    SoundAsset* sound = Audio_GetSoundFromId(id);
    if (!sound) return NoSound();
    sound->pitch = pitch;
    ForLiveVoicesOf(id, apply);
    return QXAL_OK;
}

uint32_t QXAL_AudioSetListenerMask(int32_t voice, uint32_t mask) {
    Voice* v = IsVoiceId(voice) ? Audio_GetVoiceById(voice) : nullptr;
    if (!v) return QXAL_SetLastErrorNoSuchVoice();
    // Stored even when the voice is not live; the source is told just when it is.
    v->listenerMask = mask;
    if (v->IsLive()) {
        qxalSourceSetListenerMask(SourceOf(v), mask);
        MAIN_CHECK("Setting source listener mask", "QXAL_AudioSetListenerMask");
    }
    return QXAL_OK;
}

uint32_t QXAL_AudioSetPlaybackPosition(int32_t id, float seconds) {
    AudioEngine* engine = Engine();
    if (!engine) return QXAL_SetLastErrorNotInitialised();
    if (!(seconds > 0.0f)) seconds = 0.0f;
    if (IsVoiceId(id)) {
        Voice* voice = Audio_GetVoiceById(id);
        if (!voice) return QXAL_SetLastErrorNoSuchVoice();
        // The offset is kept on the voice in every case, even when there is no live source to
        // move.
        voice->startOffset = seconds;
        if (voice->decoded) {
            // The queued buffers are dropped first, then the decoder restarts
            // at the new place.
            qxalSourceRestart(SourceOf(voice));
            MAIN_CHECK("Invalidating source buffers", "QXAL_AudioSetPlaybackPosition");
            // The decoder's worker acts on this message at a later pass, so the new place is not
            // yet in effect when the call returns.
            engine->PostMessage(voice->voiceId, DecodingMessage{DecodingMessage::kSeek, double(seconds)});
        } else if (voice->IsLive()) {
            qxalSourcef(SourceOf(voice), AL_SEC_OFFSET, seconds);
            MAIN_CHECK("Setting source offset", "QXAL_AudioSetPlaybackPosition");
        }
        return QXAL_OK;
    }
    SoundAsset* sound = Audio_GetSoundFromId(id);
    if (!sound) return NoSound();
    if (sound->isQueue)
        return QXAL_SetLastError(QXAL_NO_SUCH_OBJECT, "Audio queues do not support seek operations\n");
    // A position equal to the duration is refused too: for a 3.0 second sound 2.9 passes and 3.0
    // does not. Written this way round, the test also refuses every position when the duration is
    // 0 or -1.
    if (!(double(seconds) < sound->info.duration))
        return QXAL_SetLastError(QXAL_OUT_OF_RANGE, "Audio playback position cannot be greater than its duration\n");
    // Only the sound's own value changes; voices that are already playing it stay where they are.
    sound->defaultPosition = seconds;
    return QXAL_OK;
}

uint32_t QXAL_AudioGetPlaybackPosition(int32_t id, float* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    Voice* voice = nullptr;
    if (IsVoiceId(id)) {
        voice = Audio_GetVoiceById(id);
    } else {
        SoundAsset* sound = Audio_GetSoundFromId(id);
        if (!sound) return NoSound();
        // An ordinary sound has no running position, so it answers with its stored default. A
        // queue plays on a single voice and answers with the position of that one.
        if (!sound->isQueue) {
            *out = sound->defaultPosition;
            return QXAL_OK;
        }
        voice = sound->queueVoice;
    }
    if (!voice || voice->sourceIndex == -1) return QXAL_SetLastErrorNoSuchVoice();
    // A pending source is answered from the voice's start offset, without asking the layer for a
    // position.
    if (SourceState(voice) == AL_PENDING) {
        *out = GetStartOffset(voice);
        return QXAL_OK;
    }
    float offset = 0.0f;
    qxalGetSourcef(SourceOf(voice), AL_SEC_OFFSET, &offset);
    MAIN_CHECK("Getting source offset", "QXAL_AudioGetPlaybackPosition");
    *out = offset;
    return QXAL_OK;
}

namespace audio_main {
uint32_t LoopSet(int32_t id, double seconds, bool end) {
    if (IsVoiceId(id)) {
        Voice* voice;
        SoundAsset* sound;
        // The sound is needed here just to find out whether the voice belongs to a queue, which
        // cannot loop.
        if (const uint32_t code = VoiceAndSound(id, &voice, &sound)) return code;
        if (sound->isQueue) return QXAL_SetLastError(QXAL_NO_SUCH_OBJECT, "%s", kQueueLoop);
        if (end)
            SetLoopEnd(voice, seconds);
        else
            SetLoopStart(voice, seconds);
        return QXAL_OK;
    }
    SoundAsset* sound = Audio_GetSoundFromId(id);
    if (!sound) return NoSound();
    if (sound->isQueue) return QXAL_SetLastError(QXAL_NO_SUCH_OBJECT, "%s", kQueueLoop);
    // Sounds of length 0 and streams of unknown length, marked by -1, are turned away here. The
    // voice branch above makes no such test.
    if (!(sound->info.duration > 0.0))
        return QXAL_SetLastError(QXAL_FAILED, "Audio asset did not have a valid duration\n");
    if (end) {
        Audio_SetLoopEnd(sound, seconds);
        // The value is read back after the setter, so the live voices get what the sound now holds
        // and not the raw argument.
        const double value = Audio_GetLoopEnd(sound);
        ForLiveVoicesOf(id, [&](Voice* voice) { SetLoopEnd(voice, value); });
    } else {
        Audio_SetLoopStart(sound, seconds);
        const double value = Audio_GetLoopStart(sound);
        ForLiveVoicesOf(id, [&](Voice* voice) { SetLoopStart(voice, value); });
    }
    return QXAL_OK;
}
}  // namespace audio_main

uint32_t QXAL_LoopSetStart(int32_t id, double seconds) { return LoopSet(id, seconds, false); }
uint32_t QXAL_LoopSetEnd(int32_t id, double seconds) { return LoopSet(id, seconds, true); }

uint32_t QXAL_LoopSetState(int32_t voice, bool loop) {
    Voice* v = IsVoiceId(voice) ? Audio_GetVoiceById(voice) : nullptr;
    if (!v) return QXAL_SetLastErrorNoSuchVoice();
    // A queue is recognised by the range of its id, so this works without its record.
    if (Audio_IsQueueId(int32_t(v->soundId))) return QXAL_SetLastError(QXAL_NO_SUCH_OBJECT, "%s", kQueueLoop);
    SetLoopState(v, loop);
    return QXAL_OK;
}

// Play.

uint32_t QXAL_AudioPlay(const SoundPlayParams* params, int32_t* out) {
    // The return code says just that the arguments were there. Whether a voice was started has to
    // be read from the output.
    if (!params || !out) return QXAL_SetLastErrorNullArgument();
    *out = -1;
    *out = Audio_PlayFromParams(*params);
    return QXAL_OK;
}

// Buffer sounds.

uint32_t QXAL_BufferSoundCreate(const void* data, int32_t bufferIndex, uint32_t format, uint32_t rate, uint32_t offset,
                                uint32_t length, uint32_t channels, int32_t* out) {
    if (!data || !out) return QXAL_SetLastErrorNullArgument();
    // Format is the number of bytes per sample, 1 or 2. Channels is a layout code and not a count:
    // 1 means stereo, while 0 and 2 give a mono buffer. Length and rate are limited because the
    // layer takes them as signed 32-bit numbers.
    if ((format != 1 && format != 2) || channels > 2 || length > uint32_t(INT32_MAX) || rate > uint32_t(INT32_MAX))
        return QXAL_SetLastError(QXAL_OUT_OF_RANGE, "Value does not map to a buffer sound format\n");
    std::vector<SoundAsset*>& list = Audio_SoundTables().bufferSounds;
    const int32_t slot = TakeSlot(list);
    if (slot < 0) return QXAL_SetLastError(QXAL_FAILED, "No free slot for a new buffer sound\n");
    const int32_t id = AUDIO_BUFFER_SOUND_BASE + slot;
    SoundAsset* sound = new SoundAsset;
    // The record enters the list before the layer is called, so each failure below can undo
    // everything with one EmptySlot.
    list[size_t(slot)] = sound;

    ALuint buffer = 0;
    qxalGenBuffers(1, &buffer);
    if (MAIN_CHECK("Generating a buffer", "QXAL_BufferSoundCreate") != AL_NO_ERROR) {
        EmptySlot(list, id, AUDIO_BUFFER_SOUND_BASE);
        return QXAL_SetLastError(QXAL_FAILED, "Failed to generate an audio buffer for a buffer sound\n");
    }
    sound->alBuffer = int32_t(buffer);  // freed with the record from here on
    const bool stereo = channels == 1;
    const ALenum alFormat = format == 1 ? (stereo ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8)
                                        : (stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16);
    // Offset and length are in bytes, and the caller must supply at least offset + length of them.
    qxalBufferData(buffer, alFormat, static_cast<const uint8_t*>(data) + offset, int32_t(length), int32_t(rate));
    if (MAIN_CHECK("Buffering data", "QXAL_BufferSoundCreate") != AL_NO_ERROR) {
        EmptySlot(list, id, AUDIO_BUFFER_SOUND_BASE);
        return QXAL_SetLastError(QXAL_FAILED, "Failed to buffer the given data\n");
    }
    // Two-byte stereo gives 4 bytes per frame. At a rate of 44100, a length of 176400 is 44100
    // frames and lasts 1.0 second.
    const uint32_t frameBytes = format * (stereo ? 2u : 1u);
    sound->info.channels = stereo ? 2 : 1;
    sound->info.sampleRate = rate;
    // The integer division drops an incomplete last frame, so 176402 bytes still give 1.0 second.
    // A rate of 0 would divide by zero and gets the duration 0 instead.
    sound->info.duration = rate ? double(length / frameBytes) / double(rate) : 0.0;
    sound->sourceBufferId = uint32_t(bufferIndex);
    // The text has 14 characters before the number, and an int32_t needs at most 11 more, so with
    // the terminator it takes 26 of the 32 bytes.
    char name[32];
    std::snprintf(name, sizeof name, "buffer sound: %d", id);
    sound->name = name;
    *out = id;
    return QXAL_OK;
}

uint32_t QXAL_BufferSoundFree(int32_t id, int32_t* outBufferIndex) {
    if (!outBufferIndex) return QXAL_SetLastErrorNullArgument();
    // The id is checked first because Audio_FreeBufferSound is given a slot number, not an id, and
    // its result is the index handed to the caller.
    if (!InList(Audio_SoundTables().bufferSounds, id, AUDIO_BUFFER_SOUND_BASE))
        return QXAL_SetLastErrorNoSuchObject("Index did not map to an existing buffer sound\n");
    *outBufferIndex = Audio_FreeBufferSound(id - AUDIO_BUFFER_SOUND_BASE);
    return QXAL_OK;
}

// Play queues.

uint32_t QXAL_QueueCreate(uint32_t format, uint32_t rate, uint32_t channels, bool postEvents, int32_t* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    std::vector<SoundAsset*>& list = Audio_SoundTables().queues;
    const int32_t slot = TakeSlot(list);
    if (slot < 0) return QXAL_SetLastError(QXAL_FAILED, "No free slot for a new audio queue\n");
    const int32_t id = AUDIO_QUEUE_BASE + slot;
    SoundAsset* queue = new SoundAsset;
    queue->info.channels = 1;
    queue->info.sampleRate = rate;
    // Format, rate and layout are stored as given. They are tested when QXAL_QueueBuffer passes
    // them on to QXAL_BufferSoundCreate.
    queue->queueFormat = format;
    queue->queueChannelLayout = channels;
    queue->isQueue = 1;
    queue->queueEvents = postEvents ? 1 : 0;
    list[size_t(slot)] = queue;
    AudioLog(5, "create queue %d\n", id);
    *out = id;
    return QXAL_OK;
}

uint32_t QXAL_QueueBuffer(int32_t queueId, const void* data, int32_t bufferIndex, uint32_t offset, uint32_t length,
                          int32_t* outVoice) {
    if (!outVoice || !data) return QXAL_SetLastErrorNullArgument();
    SoundAsset* queue = InList(Audio_SoundTables().queues, queueId, AUDIO_QUEUE_BASE);
    if (!queue) return QXAL_SetLastErrorNoSuchObject(kNoQueue);
    int32_t soundId = -1;
    // Each piece becomes a buffer sound with a slot of its own. The return code is not needed,
    // since soundId stays -1 on failure and is tested next.
    QXAL_BufferSoundCreate(data, bufferIndex, queue->queueFormat, queue->info.sampleRate, offset, length,
                           queue->queueChannelLayout, &soundId);
    SoundAsset* sound = soundId >= 0 ? Audio_GetSoundFromId(soundId) : nullptr;
    if (!sound) return QXAL_SetLastError(QXAL_FAILED, "Failed to create a buffer sound from a given buffer\n");
    Voice* voice = queue->queueVoice;
    // The queue keeps its voice from call to call. A new one is reserved just when there is none
    // yet or when the old one is already stopping.
    if (!voice || voice->stopping) {
        const NoisePlayParams config(queueId, 10.0, false);
        voice = Audio_GetSoundSourceToPlay(queueId, config.priority);
        if (!voice) {
            // The slice's buffer sound would otherwise hold its slot forever.
            Audio_FreeBufferSound(soundId - AUDIO_BUFFER_SOUND_BASE);
            return QXAL_SetLastError(QXAL_FAILED, "Failed to reserve a voice for an audio queue\n");
        }
        // The voice is set up before the buffer is queued, and the queue remembers it so that the
        // next piece joins the same source.
        InitNoise(voice, config);
        queue->queueVoice = voice;
    }
    const ALuint buffer = ALuint(sound->alBuffer);
    qxalSourceQueueBuffers(SourceOf(voice), 1, &buffer);
    MAIN_CHECK("Queueing buffer", "QXAL_QueueBuffer");
    // On a looping source OpenAL does not count queued buffers as processed, so the tick would
    // have no played buffers to collect.
    qxalSourcei(SourceOf(voice), AL_LOOPING, 0);
    MAIN_CHECK("Setting source looping", "QXAL_QueueBuffer");
    *outVoice = int32_t(voice->voiceId);
    return QXAL_OK;
}

uint32_t QXAL_QueueGetNumBuffers(int32_t queueId, uint32_t* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    SoundAsset* queue = InList(Audio_SoundTables().queues, queueId, AUDIO_QUEUE_BASE);
    if (!queue) return QXAL_SetLastErrorNoSuchObject(kNoQueue);
    Voice* voice = queue->queueVoice;
    ALint queued = 0;
    // The remembered voice may since have been given to another sound. Comparing the ids keeps
    // that sound's buffers out of the count, and the answer is then 0.
    if (voice && !voice->stopping && int32_t(voice->soundId) == queueId) {
        qxalGetSourcei(SourceOf(voice), AL_BUFFERS_QUEUED, &queued);
        MAIN_CHECK("Getting buffers queued", "QXAL_QueueGetNumBuffers");
    }
    *out = queued > 0 ? uint32_t(queued) : 0;
    return QXAL_OK;
}

uint32_t QXAL_QueueFree(int32_t queueId) {
    std::vector<SoundAsset*>& list = Audio_SoundTables().queues;
    SoundAsset* queue = InList(list, queueId, AUDIO_QUEUE_BASE);
    if (!queue) return QXAL_SetLastErrorNoSuchObject(kNoQueue);
    if (Voice* voice = queue->queueVoice) {
        const ALuint source = SourceOf(voice);
        // Played then stopped, every queued buffer counts as processed.
        qxalSourcePlay(source);
        MAIN_CHECK("Playing source", "QXAL_QueueFree");
        qxalSourceStop(source);
        MAIN_CHECK("Stopping source", "QXAL_QueueFree");
        // The buffers are collected while the source and the queue's record still exist. The voice
        // is stopped after that, and the record is deleted last.
        Audio_ProcessQueuedBuffers(voice, queueId, true);
        Audio_StopSoundNoise(voice, true);
    }
    EmptySlot(list, queueId, AUDIO_QUEUE_BASE);
    return QXAL_OK;
}

uint32_t QXAL_QueueGetNumEvents(uint32_t* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    *out = uint32_t(Audio_QueueEvents().size());
    return QXAL_OK;
}

// Copies events from the front of the list and removes just those copied. With five waiting and a
// capacity of 3, three are handed over and two stay for the next call.
uint32_t QXAL_QueueGetEvents(QueueEvent* out, uint32_t capacity, uint32_t* written) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    std::vector<QueueEvent>& events = Audio_QueueEvents();
    const size_t n = events.size() < capacity ? events.size() : capacity;
    for (size_t i = 0; i < n; ++i) out[i] = events[i];
    events.erase(events.begin(), events.begin() + std::ptrdiff_t(n));
    if (written) *written = uint32_t(n);
    return QXAL_OK;
}

// Streams.

uint32_t QXAL_StreamCreate(const char* path, bool compressed, int32_t* out) {
    if (!Engine()) return QXAL_SetLastErrorNotInitialised();
    if (!path || !out) return QXAL_SetLastErrorNullArgument();
    std::vector<SoundAsset*>& list = Audio_SoundTables().streams;
    const int32_t slot = TakeSlot(list);
    if (slot < 0) return QXAL_SetLastError(QXAL_FAILED, "No free slot for a new audio stream\n");
    SoundAsset* sound = new SoundAsset;
    sound->info.channels = 1;
    sound->streamed = 1;
    sound->compressed = compressed ? 1 : 0;
    sound->name = path;
    sound->path = path;
    // The record is stored before the file is probed, and the stream keeps its id even when the
    // probe learns nothing. With the duration at -1, setting a loop point or a position on the
    // stream's id is refused.
    list[size_t(slot)] = sound;
    Audio_ReadStreamInfo(sound);  // duration -1 while the probe knows nothing
    *out = AUDIO_STREAM_BASE + slot;
    return QXAL_OK;
}

uint32_t QXAL_StreamFree(int32_t id, bool) {
    if (!Engine()) return QXAL_SetLastErrorNotInitialised();
    std::vector<SoundAsset*>& list = Audio_SoundTables().streams;
    if (!InList(list, id, AUDIO_STREAM_BASE))
        return QXAL_SetLastErrorNoSuchObject("Index did not map to an existing audio stream\n");
    // The voices find their sound by its id, so they are stopped before the record goes. After
    // that the slot is free, and the next QXAL_StreamCreate may return the same id for another
    // stream.
    StopVoicesOf(id);
    EmptySlot(list, id, AUDIO_STREAM_BASE);
    return QXAL_OK;
}

#undef MAIN_CHECK
