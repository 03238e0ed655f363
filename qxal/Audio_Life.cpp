/*
 * Starts the audio library, advances it once per tick and takes it down again, leaving most of the
 * work to the engine, the group manager, the decoder and the voice helpers. Init makes just the
 * parts that are missing, in order of dependence: device and context, engine, mixer, listener,
 * sources. Tick first settles what has ended, then sets the clock, and only then sends gains and
 * places to the sources, so voices released early in a tick are passed over later. Quit stops
 * voices and groups while the context still exists, and deletes the records they refer to last.
 */
#include "qxal/Audio_Life.h"

#include "qxal/AudioEngine.h"
#include "qxal/Audio_BusGraph.h"
#include "qxal/Audio_Decoder.h"
#include "qxal/Audio_Emitter.h"
#include "qxal/Audio_Group.h"
#include "qxal/Audio_Input.h"
#include "qxal/Audio_Listener.h"
#include "qxal/Audio_Main.h"
#include "qxal/Audio_Platform.h"
#include "qxal/Audio_Result.h"
#include "qxal/Audio_Streams.h"
#include "qxal/Audio_Voice.h"
#include "qxal/QXOpenAL/ALCdevice.h"
#include "qxal/QXOpenAL/ALCdevice_capture.h"
#include "qxal/SyncGroup.h"

namespace audio_life {

constexpr const char* kFile = "QXAL/src/Audio_Main";
// The audio clock of the first tick (0 until there was one).
int64_t g_firstTickTime = 0;

// A macro and not a function, so that __LINE__ gives the line of the call being checked.
#define LIFE_CHECK(step, function) CheckALError(step, audio_life::kFile, function, __LINE__)

ALuint SourceOf(const Voice* voice) { return Audio_SourceNameAt(voice->sourceIndex); }

ALint SourceState(const Voice* voice) {
    ALint state = 0;
    qxalGetSourcei(SourceOf(voice), AL_SOURCE_STATE, &state);
    LIFE_CHECK("Getting source state", "QXAL_Tick");
    return state;
}

// Sync groups hold voices: a group that is not stopped lets go of them.
void ForceStopSyncGroups(AudioEngine* engine) {
    for (size_t i = 0; i < engine->SyncGroupSlots(); ++i) {
        SyncGroup* group = engine->GetSyncGroup(int32_t(i));
        // Slots may be empty, hence the null test.
        if (group && group->GetState() != SyncGroup::kStopped) group->ForceStop();
    }
}

// The voice becomes inactive and leaves its emitter.
void Finish(Voice* voice) {
    voice->stopping = 0;
    Audio_ReleaseVoice(voice);
}

void ReopenOutputDevice() {
    // A true result lets the reopening go on; a false one leaves the present device alone.
    if (!Audio_CheckDeviceValid()) return;
    ALCcontext_struct* context = qxalcGetCurrentContext();
    ALCdevice_struct* device = context ? qxalcGetContextsDevice(context) : nullptr;
    if (!device) return;
    qxalcCloseDevice(device);
    // The context lets go of the closed device before the new one is opened, so it holds no
    // pointer to a closed device in between.
    qxalcSetContextsDevice(context, nullptr);
    qxalcSetContextsDevice(context, qxalcOpenDevice());
    // The new device may run at another format, so an existing mixer is told of it before the tick
    // goes on.
    if (AudioMixer* mixer = Audio_GetBusGraph()) mixer->ApplyDeviceFormat(Audio_GetDeviceFormat());
}

// Takes the finished tasks off the decoder and acts on the failed ones: each gets a log line, and
// the live voice with its id is stopped and released. A voice that is no longer live has nothing
// left to stop.
void StopFailedDecodes(AudioEngine* engine) {
    StreamDecoder* decoder = engine->Decoder();
    if (!decoder) return;
    std::list<DecodingTask> finished = decoder->CollectFinished();
    for (DecodingTask& task : finished) {
        if (task.GetState() != DecodingTask::kFailed) continue;
        Audio_Log(2, "Error: %s", task.GetErrorText());
        for (Voice* voice : Audio_Voices()) {
            if (voice->voiceId != task.GetVoiceId() || !voice->IsLive()) continue;
            // This needs the source index, so it comes before Finish gives the voice up. Drain has
            // already run in this tick.
            PlaybackEventQueue::Get().SourceStopped(voice->sourceIndex);
            qxalSourceStop(SourceOf(voice));
            LIFE_CHECK("Stopping source", "QXAL_Tick");
            Finish(voice);
            break;
        }
    }
}

void PlaceEmitterVoices() {
    for (AudioEmitter* emitter : Audio_Emitters()) {
        if (!emitter || !emitter->active) continue;
        for (Voice* voice : emitter->voices) {
            // The list may still name a voice that now belongs to another emitter; placing it here
            // would pull that emitter's sound to the wrong spot.
            if (!voice || voice->emitter != emitter || voice->sourceIndex == -1) continue;
            const ALuint source = SourceOf(voice);
            qxalSource3f(source, AL_POSITION, emitter->position[0], emitter->position[1], emitter->position[2]);
            LIFE_CHECK("Setting source position", "QXAL_Tick");
            qxalSource3f(source, AL_VELOCITY, emitter->velocity[0], emitter->velocity[1], emitter->velocity[2]);
            LIFE_CHECK("Setting source velocity", "QXAL_Tick");
        }
    }
}

// Visits each queue once per tick. The queue's voice is found by sound id, slot 3 being
// AUDIO_QUEUE_BASE + 3, and a voice that is already stopping does not count.
void CollectQueueBuffers() {
    const std::vector<SoundAsset*>& queues = Audio_SoundTables().queues;
    for (size_t slot = 0; slot < queues.size(); ++slot) {
        if (!queues[slot]) continue;
        const int32_t id = AUDIO_QUEUE_BASE + int32_t(slot);
        Voice* playing = nullptr;
        for (Voice* voice : Audio_Voices())
            if (int32_t(voice->soundId) == id && !voice->stopping) {
                playing = voice;
                break;
            }
        // Called with a null voice as well, when the queue has none at the moment.
        Audio_ProcessQueuedBuffers(playing, id, false);
    }
}

void DeleteSounds() {
    AudioSoundTables& tables = Audio_SoundTables();
    for (auto* list : {&tables.assets, &tables.bufferSounds, &tables.queues, &tables.streams}) {
        for (SoundAsset*& sound : *list) {
            delete sound;
            sound = nullptr;
        }
        // Swapping with an empty temporary gives the memory back, which clear() need not do.
        std::vector<SoundAsset*>().swap(*list);
    }
    std::vector<std::string>().swap(tables.assetNames);
    tables.assetIndexByName.clear();
}

}  // namespace audio_life


// A second call keeps the existing parts, but puts the listener back to its starting place and
// prepares group 0 again.
uint32_t QXAL_Init() {
    // The output device and the context on it.
    ALCcontext_struct* context = qxalcGetCurrentContext();
    if (!context) {
        context = qxalcCreateContext(qxalcOpenDevice());
        qxalcMakeContextCurrent(context);
    } else if (!qxalcGetContextsDevice(context)) {
        qxalcSetContextsDevice(context, qxalcOpenDevice());
    }

    // The engine and its parts.
    AudioEngine::Create();
    AudioEngine* engine = *AudioEngine::Get();
    if (engine->State() != AudioEngine::kRunning) engine->Init();

    // The mixer's bus stage and the listener.
    if (!Audio_GetBusGraph()) Audio_SetBusGraph(new AudioMixer);
    if (!*AudioListener::Get()) *AudioListener::Get() = new AudioListener;

    // The sources: a second start keeps those it made the first time (new
    // names would orphan the old sources with whatever they play).
    if (Audio_SourceNames().empty()) Audio_CreateSources(AudioEngine::GetNumVoices(engine));

    qxalDistanceModel(AL_INVERSE_DISTANCE);
    LIFE_CHECK("Setting distance model", "QXAL_Init");

    // These setters just store the values and mark the listener dirty; the first tick sends them.
    // They replace the record's initial direction (0, 0, -1) and up vector (0, 0, 1).
    if (AudioListener* listener = *AudioListener::Get()) {
        AudioListener::SetPosition(listener, 0.0f, 0.0f, 0.0f);
        AudioListener::SetOrientation(listener, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f);
    } else {
        QXAL_SetLastError(QXAL_NOT_INITIALISED, "Audio listener has not been initialised\n");
    }

    // The default group is always loaded: its sounds are made ready now and
    // the first tick reports it.
    if (!Audio_GetSoundDataHooks().createBufferFromWavImage) {
        // The library's own readers go in just when no WAV hook is set, so hooks installed before
        // start-up stay in force.
        const AudioSoundDataHooks readers = Audio_SoundDataReaders();
        Audio_SetSoundDataHooks(&readers);
    }
    if (AudioGroup* group = AudioGroupManager::Get().Find(0)) {
        // The sounds are prepared before the state changes, so the group is not marked loaded
        // ahead of them.
        Audio_PrepareGroupAssets(0);
        AudioGroup::SetState(group, AUDIO_GROUP_LOADED);
    }
    return QXAL_OK;
}

uint32_t QXAL_Tick() {
    AudioEngine* engine = *AudioEngine::Get();
    if (!engine) return QXAL_SetLastErrorNotInitialised();

    // The device comes first, so the rest of the tick works on the one that stays open.
    audio_life::ReopenOutputDevice();
    // Drained before the loop below releases voices, so voices of stopped sources still hold their
    // source index at this point.
    PlaybackEventQueue::Get().Drain();
    // The cheap tests come first and also keep an index of -1 away from the source lookup.
    for (Voice* voice : Audio_Voices())
        if (voice->playing && voice->sourceIndex != -1 && audio_life::SourceState(voice) == AL_STOPPED) audio_life::Finish(voice);
    engine->UpdateSyncGroups();

    const int64_t now = Audio_SteadyNow();
    if (audio_life::g_firstTickTime == 0) audio_life::g_firstTickTime = now;
    // What reads the library clock from here on gets this tick's time.
    Audio_SetClockNow(now);

    AudioGroupManager::Get().Update();
    if (AudioListener* listener = *AudioListener::Get())
        if (listener->dirty) AudioListener::Update(listener);
    audio_life::StopFailedDecodes(engine);
    // Ramps step before the gains are computed, so the values sent below include this tick's part
    // of a fade.
    GainRamp::UpdateFading();
    for (Voice* voice : Audio_Voices()) {
        if (!voice->IsLive()) continue;
        qxalSourcef(audio_life::SourceOf(voice), AL_GAIN, ComputeSourceGain(voice));
        LIFE_CHECK("Setting source gain", "QXAL_Tick");
    }
    audio_life::PlaceEmitterVoices();
    audio_life::CollectQueueBuffers();
    return QXAL_OK;
}

uint32_t QXAL_SubTick() {
    if (!*AudioEngine::Get()) return QXAL_SetLastErrorNotInitialised();
    return QXAL_OK;
}

uint32_t QXAL_Quit() {
    AudioEngine* engine = *AudioEngine::Get();
    // Does not need an engine, so it runs even when start-up never happened.
    QXAL_AudioStopAll(true);
    if (engine) audio_life::ForceStopSyncGroups(engine);
    AudioInputRegistry::Get().Clear();  // each record stops and closes its device
    WasapiReleaseCaptureDevices();      // the listed endpoints go with them
    // The groups go while the context still holds their buffers: a loader
    // thread still preparing sounds is joined before the context it uses is
    // destroyed.
    AudioGroupManager::Get().Clear();

    ALCcontext_struct* context = qxalcGetCurrentContext();
    if (context) {
        qxalcCloseDevice(qxalcGetContextsDevice(context));
        qxalcSetContextsDevice(context, nullptr);
    }
    std::vector<ALuint>& sources = Audio_SourceNames();
    if (engine && !sources.empty()) {
        // Deleted while the context is still current, as the names belong to it.
        qxalDeleteSources(int32_t(sources.size()), sources.data());
        LIFE_CHECK("Deleting sources", "QXAL_Quit");
    }
    // An empty list is what makes the next QXAL_Init create sources again.
    std::vector<ALuint>().swap(sources);
    if (engine) {
        engine->Shutdown();
        AudioEngine::Destroy();
    }
    if (context) {
        // The context stops being current before it is destroyed, so later code cannot reach it
        // through qxalcGetCurrentContext.
        qxalcMakeContextCurrent(nullptr);
        qxalcDestroyContext(context);
    }

    delete *AudioListener::Get();
    *AudioListener::Get() = nullptr;
    for (AudioEmitter*& emitter : Audio_Emitters()) {
        delete emitter;
        emitter = nullptr;
    }
    std::vector<AudioEmitter*>().swap(Audio_Emitters());
    audio_life::DeleteSounds();
    Audio_DeleteVoices();
    // The shared pointer is cleared before the delete, so a lookup made meanwhile finds null and
    // not a half-destroyed mixer.
    AudioMixer* mixer = Audio_GetBusGraph();
    Audio_SetBusGraph(nullptr);
    delete mixer;
    PlaybackEventQueue::Get().Clear();
    audio_life::g_firstTickTime = 0;
    return QXAL_OK;
}

// Hands out one record per call; a caller repeats it until QXAL_NOTHING_MORE comes back.
uint32_t QXAL_PopEndOfPlayback(PlaybackEvent* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    if (!PlaybackEventQueue::Get().PopEvent(out))
        return QXAL_SetLastError(QXAL_NOTHING_MORE, "No audio playback has ended\n");
    return QXAL_OK;
}

#undef LIFE_CHECK
