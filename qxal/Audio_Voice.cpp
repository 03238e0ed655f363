#include "qxal/Audio_Voice.h"

#include <cfloat>

#include "qxal/AudioEngine.h"
#include "qxal/Audio_PlaybackEvents.h"
#include "qxal/Audio_Platform.h"
#include "qxal/Audio_Result.h"

namespace audio_voice {

constexpr const char* kFile = "QXAL/src/Audio_Voice";
std::vector<Voice*> g_voices;
std::vector<QueueEvent> g_queueEvents;

#define VOICE_CHECK(step, function) CheckALError(step, audio_voice::kFile, function, __LINE__)

ALuint SourceOf(const Voice* voice) { return Audio_SourceNameAt(voice->sourceIndex); }

ALint SourceInt(const Voice* voice, ALenum parameter, const char* step, const char* function) {
    ALint value = 0;
    qxalGetSourcei(SourceOf(voice), parameter, &value);
    CheckALError(step, kFile, function, __LINE__);
    return value;
}

float ClampGain(float gain) { return gain > 0.0f ? gain : 0.0f; }  // NaN too

void ApplyGain(Voice* voice, const char* function) {
    if (!voice->IsLive()) return;
    qxalSourcef(SourceOf(voice), AL_GAIN, ComputeSourceGain(voice));
    CheckALError("Setting source gain", kFile, function, __LINE__);
}

}  // namespace audio_voice

std::vector<Voice*>& Audio_Voices() { return audio_voice::g_voices; }

void Audio_DeleteVoices() {
    for (Voice* voice : audio_voice::g_voices) {
        if (voice->emitter) voice->emitter->RemoveVoice(voice);
        delete voice;
    }
    audio_voice::g_voices.clear();
}

std::vector<QueueEvent>& Audio_QueueEvents() { return audio_voice::g_queueEvents; }

void Audio_CreateSources(int32_t n) {
    if (n < 0) n = 0;
    std::vector<ALuint>& names = Audio_SourceNames();
    names.assign(size_t(n), 0);
    qxalGenSources(n, names.data());
    VOICE_CHECK("Generating sources", "Audio_CreateSources");
}

Voice* Audio_GetSoundSourceToPlay(int32_t soundId, float priority) {
    AudioEngine* engine = *AudioEngine::Get();
    SoundAsset* sound = Audio_GetSoundFromId(soundId);
    if (!engine || !sound) return nullptr;
    std::vector<Voice*>& voices = audio_voice::g_voices;

    if (sound->isQueue) {
        for (Voice* voice : voices) {
            if (int32_t(voice->soundId) != soundId || voice->stopping) continue;
            const ALint state = audio_voice::SourceInt(voice, AL_SOURCE_STATE, "Getting source state",
                                                       "Audio_GetSoundSourceToPlay");
            if (state != AL_PLAYING) return voice;
            AudioLog(2, "Error: Can only play one instance of each audio queue\n");
            return nullptr;
        }
    }
    for (Voice* voice : voices) {
        if (voice->playing || voice->stopping) continue;
        // A queue's voice is free only once its source holds no buffers.
        if (Audio_IsQueueId(int32_t(voice->soundId)) &&
            audio_voice::SourceInt(voice, AL_BUFFERS_QUEUED, "Getting buffers queued", "Audio_GetSoundSourceToPlay") !=
                0)
            continue;
        return voice;
    }
    if (int64_t(voices.size()) < int64_t(AudioEngine::GetNumVoices(engine))) {
        Voice* voice = new Voice;
        voice->sourceIndex = int32_t(voices.size());
        voices.push_back(voice);
        return voice;
    }
    const bool streamedSound = Audio_IsStreamedSound(sound);
    Voice* candidate = nullptr;
    for (Voice* voice : voices) {
        if (voice->decoded && !streamedSound) continue;
        if (voice->priority < priority && (!candidate || voice->priority < candidate->priority)) candidate = voice;
    }
    if (candidate) Audio_StopSoundNoise(candidate, true);
    return candidate;
}

int32_t Audio_PlayFromParams(const SoundPlayParams& params) {
    const NoisePlayParams config(params);
    if (ValidatePlayParams(config)) return -1;
    Voice* voice = Audio_GetSoundSourceToPlay(config.soundId, config.priority);
    if (!voice) return -1;
    // The voice last served another queue: that queue lets go of it.
    const int32_t previous = int32_t(voice->soundId);
    if (previous != config.soundId && Audio_IsQueueId(previous))
        if (SoundAsset* queue = Audio_GetSoundFromId(previous))
            if (queue->queueVoice == voice) queue->queueVoice = nullptr;
    InitNoise(voice, config);
    if (!Audio_StartSoundNoise(config.sound, voice)) return -1;
    if (!config.sound->isQueue)
        PlaybackEventQueue::Get().Register(voice->sourceIndex, voice->voiceId, voice->soundId);
    return int32_t(voice->voiceId);
}

bool Audio_StartSoundNoise(SoundAsset* sound, Voice* voice) {
    if (!sound || !voice) return false;
    const ALuint source = audio_voice::SourceOf(voice);
    const bool decoded = Audio_IsStreamedSound(sound);
    bool started = false;
    if (sound->isQueue) {
        const ALint queued =
            audio_voice::SourceInt(voice, AL_BUFFERS_QUEUED, "Getting buffers queued", "Audio_StartSoundNoise");
        const ALint processed =
            audio_voice::SourceInt(voice, AL_BUFFERS_PROCESSED, "Getting buffers processed", "Audio_StartSoundNoise");
        if (queued > processed) {
            qxalSetPendingListenerMask(voice->listenerMask);
            qxalSourcePlay(source);
            VOICE_CHECK("Playing source", "Audio_StartSoundNoise");
            started = true;
        } else {
            AudioLog(2, "Error: Audio queue has no queued buffers\n");
        }
    } else if (decoded) {
        if (AudioEngine* engine = *AudioEngine::Get()) engine->AddTask(CreateDecodingTask(sound, voice));
        qxalSourcePlay(source);
        VOICE_CHECK("Playing source", "Audio_StartSoundNoise");
        started = true;
    } else if (sound->alBuffer > 0) {
        qxalSetBufferName(ALuint(sound->alBuffer), sound);
        VOICE_CHECK("Setting source buffer name", "Audio_StartSoundNoise");
        qxalSourcePlay(source);
        VOICE_CHECK("Playing source", "Audio_StartSoundNoise");
        started = true;
    }
    if (started) {
        voice->decoded = decoded ? 1 : 0;
        voice->playing = 1;
    } else if (voice->emitter) {
        voice->emitter->RemoveVoice(voice);
    }
    return started;
}

void Audio_ReleaseVoice(Voice* voice) {
    if (!voice) return;
    voice->playing = 0;
    if (voice->emitter) voice->emitter->RemoveVoice(voice);
    voice->emitter = nullptr;
}

void Audio_StopSoundNoise(Voice* voice, bool immediate) {
    if (!voice) return;
    const bool queue = Audio_IsQueueId(int32_t(voice->soundId));
    if (!voice->playing && !queue) return;
    if (voice->stopping && !immediate) return;
    if (!voice->stopping) {
        if (!queue) PlaybackEventQueue::Get().SourceStopped(voice->sourceIndex);
        AudioEngine* engine = *AudioEngine::Get();
        if (voice->decoded && engine) engine->PostMessage(voice->voiceId, DecodingMessage{DecodingMessage::kStop, 0.0});
    }
    const ALuint source = audio_voice::SourceOf(voice);
    if (immediate) {
        qxalSourceStop(source);
        VOICE_CHECK("Stopping source", "Audio_StopSoundNoise");
        // A fade cut short ends here too: the voice is free again.
        voice->stopping = 0;
        Audio_ReleaseVoice(voice);
        return;
    }
    int32_t stoppedAtOnce = 0;
    qxalSourceStopFade(source, &stoppedAtOnce);
    VOICE_CHECK("Fading source", "Audio_StopSoundNoise");
    if (stoppedAtOnce) {
        Audio_ReleaseVoice(voice);
    } else {
        voice->stopping = 1;
        voice->priority = -FLT_MAX;  // the first to be taken
    }
}

void Audio_PauseSoundNoise(Voice* voice) {
    if (!voice || !voice->playing || voice->stopping) return;
    qxalSourcePause(audio_voice::SourceOf(voice));
    VOICE_CHECK("Pausing source", "Audio_PauseSoundNoise");
}

void Audio_ResumeSoundNoise(Voice* voice) {
    if (!voice || !voice->playing || voice->stopping) return;
    qxalSetPendingListenerMask(voice->listenerMask);
    qxalSourcePlay(audio_voice::SourceOf(voice));
    VOICE_CHECK("Getting source state", "Audio_ResumeSoundNoise");
}

bool Audio_NoiseIsPlaying(Voice* voice) {
    if (!voice || !voice->playing) return false;
    const ALint state = audio_voice::SourceInt(voice, AL_SOURCE_STATE, "Getting source state", "Audio_NoiseIsPlaying");
    return state == AL_PLAYING || state == AL_PAUSED || state == AL_PENDING;
}

bool Audio_NoiseIsPaused(Voice* voice) {
    if (!voice || !voice->playing) return false;
    const ALint state = audio_voice::SourceInt(voice, AL_SOURCE_STATE, "Getting source state", "Audio_NoiseIsPaused");
    if (state == AL_PAUSED) return true;
    if (state != AL_PENDING) return false;
    return audio_voice::SourceInt(voice, AL_PENDING_TARGET_STATE, "Getting source pending state",
                                  "Audio_NoiseIsPaused") == AL_PAUSED;
}

Voice* Audio_GetVoiceById(int32_t id) {
    for (Voice* voice : audio_voice::g_voices)
        if (int32_t(voice->voiceId) == id && voice->playing && !voice->stopping) return voice;
    return nullptr;
}

Voice* Audio_GetVoiceForSound(int32_t soundId) {
    for (Voice* voice : audio_voice::g_voices)
        if (int32_t(voice->soundId) == soundId && !voice->stopping) return voice;
    return nullptr;
}

void Audio_SetVoiceGain(Voice* voice, float gain, int32_t milliseconds) {
    if (!voice) return;
    gain = audio_voice::ClampGain(gain);
    if (milliseconds == 0)
        setGainForNoiseImmediate(voice, gain);
    else
        GainRamp::Set(&voice->gain, gain, milliseconds);  // the tick applies it
}

void setGainForNoiseImmediate(Voice* voice, float gain) {
    if (!voice) return;
    GainRamp::Set(&voice->gain, audio_voice::ClampGain(gain), 0);
    audio_voice::ApplyGain(voice, "setGainForNoiseImmediate");
}

void setGainForSoundImmediate(int32_t soundId, float gain) {
    SoundAsset* sound = Audio_GetSoundFromId(soundId);
    if (!sound) return;
    GainRamp::Set(&sound->gain, audio_voice::ClampGain(gain), 0);
    for (Voice* voice : audio_voice::g_voices)
        if (int32_t(voice->soundId) == soundId) audio_voice::ApplyGain(voice, "setGainForSoundImmediate");
}

int32_t Audio_FreeBufferSound(int32_t slot) {
    std::vector<SoundAsset*>& sounds = Audio_SoundTables().bufferSounds;
    if (slot < 0 || size_t(slot) >= sounds.size() || !sounds[size_t(slot)]) return -1;
    const int32_t id = AUDIO_BUFFER_SOUND_BASE + slot;
    for (Voice* voice : audio_voice::g_voices)
        if (int32_t(voice->soundId) == id) Audio_StopSoundNoise(voice, true);
    SoundAsset* sound = sounds[size_t(slot)];
    const int32_t bufferIndex = int32_t(sound->sourceBufferId);
    sounds[size_t(slot)] = nullptr;
    delete sound;
    return bufferIndex;
}

void Audio_ProcessQueuedBuffers(Voice* voice, int32_t queueId, bool shutdown) {
    if (!voice) return;
    std::deque<ALuint> processed;
    {
        ALContextLock hold;
        ALCcontext_struct* context = hold.context();
        if (!context) return;
        auto it = context->processedNames.find(audio_voice::SourceOf(voice));
        if (it == context->processedNames.end()) return;
        processed.swap(it->second);
        context->processedNames.erase(it);
    }
    const SoundAsset* queue = Audio_IsQueueId(int32_t(voice->soundId)) ? Audio_GetSoundFromId(int32_t(voice->soundId))
                                                                       : nullptr;
    const bool postEvents = queue && queue->isQueue && queue->queueEvents;
    for (ALuint name : processed) {
        int32_t bufferIndex = -1;
        const std::vector<SoundAsset*>& sounds = Audio_SoundTables().bufferSounds;
        for (size_t slot = 0; slot < sounds.size(); ++slot)
            if (sounds[slot] && sounds[slot]->alBuffer > 0 && ALuint(sounds[slot]->alBuffer) == name) {
                bufferIndex = Audio_FreeBufferSound(int32_t(slot));
                break;
            }
        if (postEvents) audio_voice::g_queueEvents.push_back(QueueEvent{queueId, bufferIndex, uint8_t(shutdown)});
    }
}

bool Audio_IsGroupInUse(uint32_t groupId) {
    for (const Voice* voice : audio_voice::g_voices) {
        if (!voice->playing) continue;
        const SoundAsset* sound = Audio_GetSoundFromId(int32_t(voice->soundId));
        if (sound && sound->groupId == groupId) return true;
    }
    return false;
}

#undef VOICE_CHECK
