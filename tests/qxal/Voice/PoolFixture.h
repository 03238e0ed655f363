// The voice pool on a real context of the layer with an engine, 128 sources,
// a few sounds (static, streamed, a queue), a fake steady clock, the log
// captured, and Tick, the library tick that keeps voices in step with their
// sources.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qxal/AudioEngine.h"
#include "qxal/Audio_Life.h"
#include "qxal/Audio_PlaybackEvents.h"
#include "qxal/Audio_Platform.h"
#include "qxal/Audio_Voice.h"
#include "qxal/QXOpenAL/QXOpenAL.h"
#include "tests/qxal/Support/LogCapture.h"

namespace pool_test {

using qxal_log::CountLogged;
using qxal_log::LogCopy;

inline int64_t g_now = 1'000'000'000;
inline int64_t FakeNow() { return g_now; }

class PoolTest : public ::testing::Test {
public:
    ALCcontext_struct* context = nullptr;
    AudioEngine* engine = nullptr;
    ALuint buffer = 0;
    // Sound ids: 0 static, 1 streamed, 2 static in group 3; the queue 200000.
    static constexpr int32_t kStatic = 0, kStreamed = 1, kGrouped = 2, kQueue = AUDIO_QUEUE_BASE;

    void SetUp() override {
        ASSERT_EQ(qxal_log::StartLogCapture(), QXAL_OK);
        g_now = 1'000'000'000;
        Audio_SetSteadyClock(FakeNow);
        context = qxalcCreateContext(nullptr);
        qxalcMakeContextCurrent(context);
        engine = new AudioEngine;
        engine->Init(false);
        *AudioEngine::Get() = engine;
        Audio_CreateSources(128);
        Audio_NextVoiceId() = 400001;
        PlaybackEventQueue::Get().Clear();

        static const float samples[4800] = {0.5f};
        qxalGenBuffers(1, &buffer);
        qxalBufferData(buffer, AL_FORMAT_MONO_FLOAT32, samples, int32_t(sizeof samples), 48000);
        AudioSoundTables& tables = Audio_SoundTables();
        for (int i = 0; i < 3; ++i) {
            SoundAsset* sound = new SoundAsset;
            sound->name = "snd_" + std::to_string(i);
            sound->alBuffer = i == kStreamed ? 0 : int32_t(buffer);
            sound->streamed = i == kStreamed;
            sound->groupId = i == kGrouped ? 3 : 0;
            sound->info.duration = 0.1;
            tables.assets.push_back(sound);
        }
        SoundAsset* queue = new SoundAsset;
        queue->name = "queue";
        queue->isQueue = 1;
        queue->alBuffer = 0;
        tables.queues.push_back(queue);
        qxalGetError();
    }

    void TearDown() override {
        Audio_DeleteVoices();
        Audio_QueueEvents().clear();
        AudioGroupManager::Get().Clear();
        for (AudioEmitter* emitter : Audio_Emitters()) delete emitter;
        Audio_Emitters().clear();
        AudioSoundTables& tables = Audio_SoundTables();
        for (auto* list : {&tables.assets, &tables.bufferSounds, &tables.queues, &tables.streams}) {
            for (SoundAsset* sound : *list) delete sound;
            list->clear();
        }
        PlaybackEventQueue::Get().Clear();
        Audio_SourceNames().clear();
        engine->Shutdown();
        *AudioEngine::Get() = nullptr;
        delete engine;
        qxalGetError();
        qxalcMakeContextCurrent(nullptr);
        qxalcDestroyContext(context);
        Audio_NextVoiceId() = 400001;
        Audio_SetSteadyClock(nullptr);
        qxal_log::StopLogCapture();
    }

    static int32_t Play(int32_t soundId, double priority = 1.0, int32_t emitter = -1) {
        SoundPlayParams params;
        params.kind = emitter >= 0 ? 2 : 0;
        params.soundId = soundId;
        params.priority = priority;
        params.emitterId = emitter;
        return Audio_PlayFromParams(params);
    }
    ALsource* SourceOf(const Voice* voice) { return qxalFindSource(context, Audio_SourceNameAt(voice->sourceIndex)); }
    static ALenum State(const Voice* voice) {
        ALint state = 0;
        qxalGetSourcei(Audio_SourceNameAt(voice->sourceIndex), AL_SOURCE_STATE, &state);
        return state;
    }
    // What the mixer's step does before a block: a waiting source with data
    // starts playing.
    void Settle(const Voice* voice) { ALsource::BufferNewData(SourceOf(voice)); }
    int32_t IndexOf(int32_t voiceId) {
        Voice* voice = Audio_GetVoiceById(voiceId);
        return voice ? voice->sourceIndex : -1;
    }

    // The library tick: finished plays become events, voices whose source
    // stopped are released, ramps advance and reach the sources, and the
    // queues hand back their played buffers.
    static void Tick() { ASSERT_EQ(QXAL_Tick(), QXAL_OK); }
};

}  // namespace pool_test
