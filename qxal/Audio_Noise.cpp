/*
 * Turns a play request into a configured source, and keeps that source in step when a voice's loop
 * settings change. A NoisePlayParams resolves the ids to records, ValidatePlayParams refuses what
 * cannot play, InitNoise copies the request into the voice, and ConfigureSource writes the result
 * to the source through the g_calls table. The gain, pitch, offset and bus helpers read the voice
 * and not the request, so the voice must be filled before the source is configured. Later loop
 * changes are clipped, stored in the voice, then sent to the source or, for a decoded voice, to
 * its decoding task.
 */
#include "qxal/Audio_Noise.h"

#include <algorithm>
#include <atomic>

#include "qxal/AudioEngine.h"
#include "qxal/Audio_BusGraph.h"
#include "qxal/Audio_PlaybackEvents.h"
#include "qxal/Audio_Platform.h"
#include "qxal/Audio_Result.h"

namespace audio_noise {

constexpr const char* kFile = "QXAL/src/Audio_Noise";

// Stored unchecked by the setter; an unknown number is noticed when Audio_GetFalloffModel turns it
// into a distance model.
int32_t g_falloffModel = 0;
uint32_t g_nextVoiceId = 400001;
std::atomic<DecoderLoopMessage> g_loopMessage{nullptr};

// Filled by position, so the order must match the members of VoiceSourceCalls.
const VoiceSourceCalls kLayerCalls = {qxalSourcei, qxalSourcef, qxalSource3f, qxalSourced, qxalSourcep,
                                      qxalSetPendingListenerMask};
VoiceSourceCalls g_calls = kLayerCalls;

// Looked up by id at each use instead of being kept in the voice. Callers must expect null and
// then use neutral values: gain 1, pitch 1, position 0, unknown length.
SoundRecord* SoundOf(const SoundNoise* voice) { return Audio_GetSoundFromId(int32_t(voice->soundId)); }

// The sound's length in seconds, or a negative value while unknown.
double SoundLength(const SoundNoise* voice) {
    const SoundRecord* sound = SoundOf(voice);
    return sound ? sound->info.duration : -1.0;
}

void SendLoopMessage(const SoundNoise* voice, int32_t kind, double value) {
    if (!*AudioEngine::Get()) return;
    // Loaded once and called through that copy, so a receiver cleared by another thread between
    // the test and the call cannot lead to a null call.
    if (DecoderLoopMessage send = g_loopMessage.load()) send(voice->voiceId, kind, value);
}

// Each source call is followed by the layer's error check with its step.
#define NOISE_CHECK(step, function) CheckALError(step, audio_noise::kFile, function, __LINE__)

// With relative 1 the position is an offset from the listener, so the source moves along with it;
// with 0 it is a point in the world.
void SetPlace(ALuint source, float maxDistance, int relative, const float* position, const float* velocity) {
    g_calls.sourcef(source, AL_MAX_DISTANCE, maxDistance);
    NOISE_CHECK("Setting source max distance", "ConfigureSource");
    g_calls.sourcei(source, AL_SOURCE_RELATIVE, relative);
    NOISE_CHECK("Setting source relativity", "ConfigureSource");
    g_calls.source3f(source, AL_POSITION, position[0], position[1], position[2]);
    NOISE_CHECK("Setting source position", "ConfigureSource");
    g_calls.source3f(source, AL_VELOCITY, velocity[0], velocity[1], velocity[2]);
    NOISE_CHECK("Setting source velocity", "ConfigureSource");
}

// Used for kinds 1 and 2 only. The falloff model is read here, at set-up, so a later
// Audio_SetFalloffModel does not reach sources that are already configured by this path.
void SetFalloff(ALuint source, float referenceDistance, float falloffFactor) {
    g_calls.sourcef(source, AL_REFERENCE_DISTANCE, referenceDistance);
    NOISE_CHECK("Setting source reference distance", "ConfigureSource");
    g_calls.sourcef(source, AL_ROLLOFF_FACTOR, falloffFactor);
    NOISE_CHECK("Setting source rolloff factor", "ConfigureSource");
    g_calls.sourcei(source, AL_DISTANCE_MODEL, Audio_GetFalloffModel());
    NOISE_CHECK("Setting source distance model", "ConfigureSource");
}

}  // namespace audio_noise

bool Audio_IsGroupLoaded(uint32_t groupId) { return AudioGroupManager::Get().IsLoaded(groupId); }

float Audio_GetGroupGain(uint32_t groupId) {
    const AudioGroup* group = AudioGroupManager::Get().Find(groupId);
    return group ? group->gain.value : 1.0f;
}

void Audio_SetFalloffModel(int32_t model) { audio_noise::g_falloffModel = model; }
int32_t Audio_GetFalloffModelNumber() { return audio_noise::g_falloffModel; }

ALenum Audio_GetFalloffModel() {
    const int32_t model = audio_noise::g_falloffModel;
    if (model == 0) return AL_NONE;
    // The distance models are consecutive values, so model 3 gives 0xD003 and model 8 gives
    // 0xD008. Negative numbers and those above 8 fall through to the message.
    if (model >= 1 && model <= 8) return ALenum(0xD000 + model);
    AudioLog(2, "Audio falloff is an unknown model\n");
    return -1;
}

// Resets the request to its defaults as well as resolving the ids. An id in the voice range gets
// no sound, which ValidatePlayParams then refuses. The offset -1 means that none was asked for.
void NoisePlayParams::LookUp(int32_t id, int32_t emitterIndex, double requestPriority, bool requestLoop) {
    soundId = id;
    sound = id >= AUDIO_VOICE_BASE ? nullptr : Audio_GetSoundFromId(id);
    emitterId = emitterIndex;
    emitter = Audio_GetEmitter(emitterIndex);
    gain = 1.0f;
    offset = -1.0f;
    pitch = 1.0f;
    priority = float(requestPriority);
    loop = requestLoop ? 1 : 0;
    listenerMask = emitter ? emitter->listenerMask : Audio_DefaultListenerMask();
}

NoisePlayParams::NoisePlayParams(int32_t id, double requestPriority, bool requestLoop) {
    LookUp(id, -1, requestPriority, requestLoop);
}

NoisePlayParams::NoisePlayParams(const SoundPlayParams& params) {
    kind = params.kind;
    // Must come before the assignments below: it resets gain, offset, pitch and listener mask, and
    // would wipe the caller's values if it ran after them.
    LookUp(params.soundId, params.emitterId, params.priority, params.loop);
    gain = float(params.gain);
    // The -1 marker survives the narrowing to float exactly, which the equality test in
    // GetStartOffset relies on.
    offset = float(params.offset);
    pitch = float(params.pitch);
    listenerMask = params.listenerMask;
    x = params.x;
    y = params.y;
    z = params.z;
    referenceDistance = params.referenceDistance;
    maxDistance = params.maxDistance;
    falloffFactor = params.falloffFactor;
}

uint32_t& Audio_NextVoiceId() { return audio_noise::g_nextVoiceId; }

// A missing sound is refused without a message; the other two refusals are logged. The sound is
// tested first because the group check reads it.
bool ValidatePlayParams(const NoisePlayParams& request) {
    const SoundRecord* sound = request.sound;
    if (!sound) return true;
    if (!Audio_IsGroupLoaded(sound->groupId)) {
        AudioLog(2, "Error: Audio group for %s (%d) is not loaded\n", sound->name.c_str(), int(sound->groupId));
        return true;
    }
    if (request.kind == 2 && !request.emitter) {
        AudioLog(2, "Error: No emitter found for index %d\n", request.emitterId);
        return true;
    }
    return false;
}

// Expects sourceIndex and decoded to be set already, since ConfigureSource and the pitch limit use
// them and nothing here fills them. It does not set playing either, and until that is set the loop
// getters answer 0 or false and the loop setters do nothing.
void InitNoise(SoundNoise* voice, const NoisePlayParams& request) {
    voice->stopping = 0;
    voice->voiceId = audio_noise::g_nextVoiceId++;
    voice->soundId = uint32_t(request.soundId);
    voice->priority = request.priority;
    // A play queue never loops, whatever the request says, so GetLoopState answers false for it.
    voice->loop = request.loop && !(request.sound && request.sound->isQueue);
    GainRamp::Set(&voice->gain, request.gain, 0);
    voice->startOffset = request.offset;
    voice->pitch = request.pitch;
    voice->listenerMask = request.listenerMask;
    voice->emitter = request.emitter;
    // The voice takes its own copy of the sound's loop points, so changing them on one voice
    // leaves the sound and its other voices alone. A loop end of 0 stands for the end of the
    // sound.
    voice->loopStart = request.sound ? request.sound->loopStart : 0.0;
    voice->loopEnd = request.sound ? request.sound->loopEnd : 0.0;
    if (request.kind == 2 && request.emitter) request.emitter->AddVoice(voice);
    ConfigureSource(voice, request);
}

void ConfigureSource(SoundNoise* voice, const NoisePlayParams& request) {
    using audio_noise::g_calls;
    const ALuint source = Audio_SourceNameAt(voice->sourceIndex);
    const SoundRecord* sound = request.sound;
    // Taken from the sound's flags, whereas the pitch limit and the loop setters go by
    // voice->decoded; the two have to agree for a voice to be handled consistently.
    const bool decoded = sound && (sound->streamed || sound->compressed);
    const bool queue = sound && sound->isQueue;
    if (!decoded) {
        if (!queue) {
            g_calls.sourcei(source, AL_SOURCE_TYPE, AL_STATIC);
            NOISE_CHECK("Setting source type", "ConfigureSource");
            // Buffer name 0 detaches whatever the source held, so a sound without a buffer does
            // not play the one left by an earlier voice. The offset is set after this because it
            // is a position within the attached buffer.
            g_calls.sourcei(source, AL_BUFFER, sound && sound->alBuffer > 0 ? sound->alBuffer : 0);
            NOISE_CHECK("Setting source buffer", "ConfigureSource");
            g_calls.sourcef(source, AL_SEC_OFFSET, GetStartOffset(voice));
            NOISE_CHECK("Setting source offset", "ConfigureSource");
            g_calls.sourcei(source, AL_LOOPING, request.loop ? 1 : 0);
            NOISE_CHECK("Setting source loop state", "ConfigureSource");
            g_calls.sourced(source, AL_LOOP_START_SECONDS, voice->loopStart);
            NOISE_CHECK("Setting source loop start", "ConfigureSource");
            g_calls.sourced(source, AL_LOOP_END_SECONDS, voice->loopEnd);
            NOISE_CHECK("Setting source loop end", "ConfigureSource");
            g_calls.sourcei(source, AL_BUFFER_NOTIFICATIONS, 0);
            NOISE_CHECK("Setting buffer notifications", "ConfigureSource");
        } else {
            // A queue is fed buffer by buffer, so no buffer is attached here, and it is the one
            // case that turns buffer notifications on.
            g_calls.sourcei(source, AL_SOURCE_TYPE, AL_STREAMING);
            NOISE_CHECK("Setting source type", "ConfigureSource");
            g_calls.sourcei(source, AL_BUFFER_NOTIFICATIONS, 1);
            NOISE_CHECK("Setting buffer notifications", "ConfigureSource");
        }
    } else {
        g_calls.sourcei(source, AL_SOURCE_TYPE, AL_STREAMING);
        NOISE_CHECK("Setting source type", "ConfigureSource");
        // Looping belongs to the decoding task here. A looping source would repeat its queued
        // buffers instead of releasing them for new data.
        g_calls.sourcei(source, AL_LOOPING, 0);
        NOISE_CHECK("Setting source loop state", "ConfigureSource");
        g_calls.sourcei(source, AL_BUFFER, 0);
        NOISE_CHECK("Setting source buffer", "ConfigureSource");
        g_calls.sourcei(source, AL_BUFFER_NOTIFICATIONS, 0);
        NOISE_CHECK("Setting buffer notifications", "ConfigureSource");
    }
    g_calls.sourcef(source, AL_GAIN, ComputeSourceGain(voice));
    NOISE_CHECK("Setting source gain", "ConfigureSource");
    g_calls.sourcef(source, AL_PITCH, ComputeSourcePitch(voice));
    NOISE_CHECK("Setting source pitch", "ConfigureSource");
    g_calls.sourcep(source, AL_SOURCE_BUS, GetSourceBus(voice));
    NOISE_CHECK("Setting source bus", "ConfigureSource");
    g_calls.setListenerMask(voice->listenerMask);

    static const float kOrigin[3] = {0, 0, 0};
    // Kind 0 sits exactly on the listener and follows it. Kind 1 is a fixed point with no
    // velocity, using the request's own distances. Kind 2 takes place, velocity and falloff from
    // the emitter and ignores those in the request.
    if (request.kind == 0) {
        audio_noise::SetPlace(source, 100000.0f, 1, kOrigin, kOrigin);
    } else if (request.kind == 1) {
        const float position[3] = {request.x, request.y, request.z};
        audio_noise::SetPlace(source, request.maxDistance, 0, position, kOrigin);
        audio_noise::SetFalloff(source, request.referenceDistance, request.falloffFactor);
    } else if (request.kind == 2 && request.emitter) {
        const EmitterRecord* e = request.emitter;
        audio_noise::SetPlace(source, e->falloffMax, 0, e->position, e->velocity);
        audio_noise::SetFalloff(source, e->falloffReference, e->falloffFactor);
    }
}

// Multiplies four gains, with 1 for a missing sound, emitter or group. A voice at 0.5, sound at
// 0.8, emitter at 1 and group at 0.5 give 0.2. The product is not clamped.
float ComputeSourceGain(const SoundNoise* voice) {
    const SoundRecord* sound = audio_noise::SoundOf(voice);
    const float soundGain = sound ? sound->gain.value : 1.0f;
    const float emitterGain = voice->emitter ? voice->emitter->gain.value : 1.0f;
    const float groupGain = sound ? Audio_GetGroupGain(sound->groupId) : 1.0f;
    return voice->gain.value * soundGain * emitterGain * groupGain;
}

// Limits the product to between 1/256 and 256, or 4 for a decoded voice. Sound pitch 2 times voice
// pitch 3 is 6: a plain voice keeps it, a decoded one gets 4 and both log lines.
float ComputeSourcePitch(const SoundNoise* voice) {
    const SoundRecord* sound = audio_noise::SoundOf(voice);
    const float p = (sound ? sound->pitch : 1.0f) * voice->pitch * (voice->emitter ? voice->emitter->pitch : 1.0f);
    const float upper = voice->decoded ? 4.0f : 256.0f;
    float c = p > 0.00390625f ? p : 0.00390625f;  // a NaN takes the lower limit too
    if (c > upper) c = upper;
    // A product that is exactly 4 was not clipped and logs nothing, while a NaN differs from every
    // number and so does warn.
    if (c != p) {
        AudioLog(3, "Warning: Source pitch was clipped to %f\n", double(c));
        if (voice->decoded && c == 4.0f)
            AudioLog(4, "Note: Compressed sounds have a lower pitch limit than uncompressed sounds\n");
    }
    return c;
}

// Only exactly -1 selects the sound's default position. An explicit 0 starts at the beginning even
// when the sound has another default.
float GetStartOffset(const SoundNoise* voice) {
    if (voice->startOffset != -1.0f) return voice->startOffset;
    const SoundRecord* sound = audio_noise::SoundOf(voice);
    return sound ? sound->defaultPosition : 0.0f;
}

AudioMixerBus* GetSourceBus(const SoundNoise* voice) {
    if (voice->emitter) return voice->emitter->bus;
    BusGraph* graph = Audio_GetBusGraph();
    return graph ? graph->MainBus() : nullptr;
}

uint32_t GetListenerMask(const SoundNoise* voice) { return voice->listenerMask; }

// Resolves a stored end of 0 to the sound's length: with a duration of 12.5 the result is 12.5. It
// answers 0 when the length is unknown too, or the voice is not live.
double GetEffectiveLoopEnd(const SoundNoise* voice) {
    if (!voice->IsLive()) return 0.0;
    if (voice->loopEnd > 0.0) return voice->loopEnd;
    const double length = audio_noise::SoundLength(voice);
    return length > 0.0 ? length : 0.0;
}

// Zero is accepted and means the end of the sound; a negative value becomes 0. A positive end is
// raised to the loop start or lowered to the length: with start 5 and length 12.5, 3 becomes 5 and
// 20 becomes 12.5.
void SetLoopEnd(SoundNoise* voice, double v) {
    if (!voice->IsLive()) return;
    const double lower = v <= 0.0 ? 0.0 : voice->loopStart;
    double c = std::max(v, lower);
    if (c == v) {
        // An unknown length (still being probed) clips nothing.
        const double length = audio_noise::SoundLength(voice);
        if (length >= 0.0) c = std::min(length, v);
        if (c != v)
            AudioLog(3, "Warning: Loop end (%f) was clipped to %f as it cannot be greater than the duration\n", v, c);
    } else {
        AudioLog(3, "Warning: Loop end (%f) was clipped to %f as it cannot be less than the loop start (%f)\n", v, c,
                 lower);
    }
    voice->loopEnd = c;
    if (voice->decoded) {
        audio_noise::SendLoopMessage(voice, 2, c);
    } else {
        audio_noise::g_calls.sourced(Audio_SourceNameAt(voice->sourceIndex), AL_LOOP_END_SECONDS, c);
        NOISE_CHECK("Setting source loop end", "SetLoopEnd");
    }
}

// Clips against the current end, so the order of calls matters when moving both points. To go from
// 2-5 to 10-12, set the end first; starting with 10 would clip it to 5. To move back to 2-5, set
// the start first.
void SetLoopStart(SoundNoise* voice, double v) {
    if (!voice->IsLive()) return;
    double c;
    if (v < 0.0) {
        c = 0.0;
        AudioLog(3, "Warning: Loop start was clipped to %f as it cannot be negative (%f)\n", 0.0, v);
    } else {
        const double e = GetEffectiveLoopEnd(voice);
        c = std::min(e, v);
        if (c != v)
            AudioLog(3, "Warning: Loop start (%f) was clipped to %f as it cannot be greater than the loop end (%f)\n",
                     v, c, e);
    }
    voice->loopStart = c;
    if (voice->decoded) {
        audio_noise::SendLoopMessage(voice, 1, c);
    } else {
        audio_noise::g_calls.sourced(Audio_SourceNameAt(voice->sourceIndex), AL_LOOP_START_SECONDS, c);
        NOISE_CHECK("Setting source loop start", "SetLoopStart");
    }
}

// The decoder message carries a double for all its kinds, so the flag travels as 1.0 or 0.0.
void SetLoopState(SoundNoise* voice, bool loop) {
    if (!voice->IsLive()) return;
    voice->loop = loop ? 1 : 0;
    if (voice->decoded) {
        audio_noise::SendLoopMessage(voice, 0, loop ? 1.0 : 0.0);
    } else {
        audio_noise::g_calls.sourcei(Audio_SourceNameAt(voice->sourceIndex), AL_LOOPING, loop ? 1 : 0);
        NOISE_CHECK("Setting source loop state", "SetLoopState");
    }
}

// A result of 0 can mean a voice that is not live as well as a real 0. GetLoopEnd returns the
// stored value, so 0 is not resolved to the length as GetEffectiveLoopEnd does.
double GetLoopStart(const SoundNoise* voice) { return voice->IsLive() ? voice->loopStart : 0.0; }
double GetLoopEnd(const SoundNoise* voice) { return voice->IsLive() ? voice->loopEnd : 0.0; }
bool GetLoopState(const SoundNoise* voice) { return voice->IsLive() && voice->loop; }

void Audio_SetVoiceSourceCalls(const VoiceSourceCalls* calls) {
    // The table is copied, so the caller's need not outlive the call.
    audio_noise::g_calls = calls ? *calls : audio_noise::kLayerCalls;
}

void Audio_SetDecoderLoopMessage(DecoderLoopMessage send) { audio_noise::g_loopMessage.store(send); }

#undef NOISE_CHECK
