// The voice pool: which voice a play takes, audio queues, stops with and
// without a fade, pause and resume, lookups, gains reaching the source, the
// buffers queues hand back, and whether a group is in use.
#include <cfloat>
#include <cmath>
#include <limits>

#include "PoolFixture.h"

namespace {

using pool_test::g_now;
using pool_test::PoolTest;

// Fills a pool of n voices with plays of sound at the given priorities; the
// voice ids in pool order.
std::vector<int32_t> Fill(int32_t n, const std::vector<float>& priorities, int32_t sound = 0) {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < n; ++i) ids.push_back(Audio_PlayFromParams([&] {
        SoundPlayParams p;
        p.soundId = sound;
        p.priority = priorities[size_t(i) % priorities.size()];
        return p;
    }()));
    return ids;
}

TEST_F(PoolTest, VoiceChoiceInPoolsOfFourAndOneTwentyEight) {
    for (int32_t n : {4, 128}) {
        SCOPED_TRACE(n);
        struct Case {
            const char* name;
            // Prepares the full pool (ids in pool order); the play then made
            // and the pool index it must take (-1: nothing plays).
            void (*prepare)(PoolTest*, std::vector<int32_t>&);
            int32_t sound;
            float priority;
            int32_t expectedIndex;  // -2: the last voice
        };
        const Case cases[] = {
            {"a stopped voice is free again",
             [](PoolTest*, std::vector<int32_t>& ids) { Audio_StopSoundNoise(Audio_GetVoiceById(ids[2]), true); },
             kStatic, 1.0f, 2},
            {"full at equal priority", [](PoolTest*, std::vector<int32_t>&) {}, kStatic, 5.0f, -1},
            {"a higher priority takes the first lowest",
             [](PoolTest*, std::vector<int32_t>& ids) {
                 Audio_GetVoiceById(ids[3])->priority = 2.0f;
                 Audio_GetVoiceById(ids[1])->priority = 2.0f;
             },
             kStatic, 6.0f, 1},
            {"a fading voice is taken first, even at a low priority",
             [](PoolTest* t, std::vector<int32_t>& ids) {
                 Voice* v = Audio_GetVoiceById(ids[3]);
                 t->Settle(v);
                 Audio_StopSoundNoise(v, false);
                 ASSERT_EQ(v->stopping, 1);
             },
             kStatic, 0.0f, 3},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            engine->SetNumVoices(n);
            std::vector<int32_t> ids = Fill(n, {5.0f});
            ASSERT_EQ(Audio_Voices().size(), size_t(n));
            for (int32_t i = 0; i < n; ++i) ASSERT_EQ(IndexOf(ids[size_t(i)]), i);  // a new voice below the limit
            c.prepare(this, ids);
            const int32_t id = Play(c.sound, c.priority);
            EXPECT_EQ(Audio_Voices().size(), size_t(n));
            if (c.expectedIndex < 0) {
                EXPECT_EQ(id, -1);
            } else {
                ASSERT_GT(id, ids.back());
                EXPECT_EQ(IndexOf(id), c.expectedIndex);
                EXPECT_EQ(Audio_GetVoiceById(id)->priority, c.priority);
            }
            Audio_DeleteVoices();
        }

        // Streamed voices go only to streamed sounds.
        std::vector<float> priorities(size_t(n), 1.0f);
        std::vector<int32_t> ids = Fill(n - 1, priorities, kStreamed);
        ids.push_back(Play(kStatic, 4.0));
        EXPECT_EQ(IndexOf(Play(kStatic, 5.0)), n - 1);
        EXPECT_EQ(IndexOf(Play(kStreamed, 5.0)), 0);
        EXPECT_EQ(Play(kStatic, 5.0), -1);  // below it only streamed voices
        Audio_DeleteVoices();
    }
}

TEST_F(PoolTest, AQueuePlaysOnceAndItsVoiceWithBuffersIsNotFree) {
    // The queue API reserves the voice and queues a buffer on its source.
    Voice* reserved = Audio_GetSoundSourceToPlay(kQueue, 10.0f);
    ASSERT_NE(reserved, nullptr);
    InitNoise(reserved, NoisePlayParams(kQueue, 10.0, false));
    EXPECT_EQ(Play(kQueue), -1);
    EXPECT_EQ(pool_test::CountLogged(2, "Error: Audio queue has no queued buffers\n"), 1u);
    const ALuint source = Audio_SourceNameAt(reserved->sourceIndex);
    qxalSourceQueueBuffers(source, 1, &buffer);

    // Not playing, but holding a buffer: another sound gets a new voice.
    const int32_t other = Play(kStatic);
    EXPECT_EQ(IndexOf(other), 1);
    const int32_t id = Play(kQueue);
    ASSERT_GT(id, other);
    EXPECT_EQ(Audio_GetVoiceById(id), reserved);
    Settle(reserved);
    ASSERT_EQ(State(reserved), AL_PLAYING);
    EXPECT_EQ(Play(kQueue), -1);
    EXPECT_EQ(pool_test::CountLogged(2, "Error: Can only play one instance of each audio queue\n"), 1u);
    EXPECT_EQ(PlaybackEventQueue::Get().PendingCount(), 1u);  // queues have no end-of-playback record

    // Stopped, the queue's voice is reused.
    Audio_StopSoundNoise(reserved, true);
    qxalSourceQueueBuffers(source, 1, &buffer);
    EXPECT_EQ(Audio_GetVoiceById(Play(kQueue)), reserved);

    // A voice that served the queue and is taken by another sound makes the
    // queue forget it.
    Audio_SoundTables().queues[0]->queueVoice = reserved;
    Audio_StopSoundNoise(reserved, true);  // its buffers leave the source
    EXPECT_EQ(Audio_GetVoiceById(Play(kStatic)), reserved);
    EXPECT_EQ(Audio_SoundTables().queues[0]->queueVoice, nullptr);
}

TEST_F(PoolTest, StopsFadeOnceReleaseAtOnceAndIdsOnlyRise) {
    PlaybackEventQueue& events = PlaybackEventQueue::Get();
    const int32_t first = Play(kStatic);
    Voice* voice = Audio_GetVoiceById(first);
    Settle(voice);
    Audio_StopSoundNoise(voice, false);
    EXPECT_EQ(State(voice), AL_STOPPING);
    EXPECT_EQ(voice->stopping, 1);
    EXPECT_EQ(voice->playing, 1);
    EXPECT_EQ(voice->priority, -FLT_MAX);
    EXPECT_EQ(events.ScheduledCount(), 1u);  // marked stopped once
    EXPECT_EQ(Audio_GetVoiceById(first), nullptr);
    EXPECT_EQ(Audio_GetVoiceForSound(kStatic), nullptr);
    Audio_StopSoundNoise(voice, false);  // a second fade does nothing
    EXPECT_EQ(events.ScheduledCount(), 1u);
    EXPECT_EQ(State(voice), AL_STOPPING);
    Audio_StopSoundNoise(voice, true);  // an immediate stop ends the fade
    EXPECT_EQ(State(voice), AL_STOPPED);
    EXPECT_EQ(voice->playing, 0);
    EXPECT_EQ(events.ScheduledCount(), 1u);

    // Paused or waiting for data: the fade stops at once and releases.
    struct Case {
        bool settle, pause;
    };
    for (const Case c : {Case{true, true}, Case{false, false}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << c.settle << c.pause);
        const int32_t id = Play(kStatic);
        Voice* v = Audio_GetVoiceById(id);
        if (c.settle) Settle(v);
        if (c.pause) Audio_PauseSoundNoise(v);
        EXPECT_TRUE(Audio_NoiseIsPlaying(v));
        EXPECT_EQ(Audio_NoiseIsPaused(v), c.pause);
        Audio_StopSoundNoise(v, false);
        EXPECT_EQ(State(v), AL_STOPPED);
        EXPECT_EQ(v->playing, 0);
        EXPECT_EQ(v->stopping, 0);
        EXPECT_FALSE(Audio_NoiseIsPlaying(v));
    }
    // One voice served every play; its ids kept counting.
    EXPECT_EQ(Audio_Voices().size(), 1u);
    EXPECT_EQ(Audio_Voices()[0]->voiceId, uint32_t(first) + 3);
    events.Drain();
    PlaybackEvent event{};
    int ended = 0;
    while (events.PopEvent(&event)) {
        EXPECT_EQ(event.wasStopped, 1);
        ++ended;
    }
    EXPECT_EQ(ended, 4);

    // A streamed voice's decoding task hears of its stop; a queue's voice is
    // not marked stopped.
    const int32_t streamed = Play(kStreamed);
    StreamDecoder* decoder = engine->Decoder();
    ASSERT_EQ(decoder->WorkerLoad(0), 1u);
    Audio_StopSoundNoise(Audio_GetVoiceById(streamed), true);
    EXPECT_EQ(decoder->WorkerInbox(0), 1u);  // the stop waits for the worker's pass
    EXPECT_EQ(pool_test::CountLogged(2, "Error: Could not find decoding task for sound with id " + std::to_string(streamed) + "\n"), 0u);
    EXPECT_EQ(events.ScheduledCount(), 1u);
    events.Clear();
    Voice* queueVoice = Audio_GetSoundSourceToPlay(kQueue, 10.0f);
    InitNoise(queueVoice, NoisePlayParams(kQueue, 10.0, false));
    events.Register(queueVoice->sourceIndex, 9, 9);
    Audio_StopSoundNoise(queueVoice, true);  // inactive, but a queue's voice stops
    EXPECT_EQ(State(queueVoice), AL_STOPPED);
    EXPECT_EQ(events.ScheduledCount(), 0u);
    events.Clear();
}

TEST_F(PoolTest, PauseAndResumeFollowTheSourceIncludingWhileWaiting) {
    Voice* voice = Audio_GetVoiceById(Play(kStatic));
    ASSERT_EQ(State(voice), AL_PENDING);
    Audio_PauseSoundNoise(voice);  // still waiting: it will start paused
    EXPECT_TRUE(Audio_NoiseIsPaused(voice));
    Settle(voice);
    EXPECT_EQ(State(voice), AL_PAUSED);
    voice->listenerMask = 6;
    Audio_ResumeSoundNoise(voice);
    EXPECT_EQ(State(voice), AL_PLAYING);
    EXPECT_EQ(SourceOf(voice)->listenerMask, 6u);
    EXPECT_FALSE(Audio_NoiseIsPaused(voice));
    Audio_StopSoundNoise(voice, false);
    Audio_PauseSoundNoise(voice);  // stopping: left alone
    EXPECT_EQ(State(voice), AL_STOPPING);
    EXPECT_FALSE(Audio_NoiseIsPlaying(nullptr));
}

TEST_F(PoolTest, GainsReachTheSourceAtOnceOrThroughTheTick) {
    Voice* voice = Audio_GetVoiceById(Play(kStatic));
    const ALsource* source = SourceOf(voice);
    setGainForSoundImmediate(kStatic, 0.5f);
    EXPECT_EQ(source->targetGain, 0.5f);
    Audio_SetVoiceGain(voice, 0.8f, 0);
    EXPECT_FLOAT_EQ(source->targetGain, 0.4f);

    Audio_SetVoiceGain(voice, 0.0f, 100);
    EXPECT_FLOAT_EQ(source->targetGain, 0.4f);  // the tick applies it
    g_now += 50'000'000;
    Tick();
    EXPECT_NEAR(source->targetGain, 0.2f, 1e-6f);
    g_now += 60'000'000;
    Tick();
    EXPECT_EQ(source->targetGain, 0.0f);
    EXPECT_FALSE(GainRamp::IsFading(&voice->gain));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float bad : {nan, -2.0f}) {
        Audio_SetVoiceGain(voice, 1.0f, 0);
        Audio_SetVoiceGain(voice, bad, 0);
        EXPECT_EQ(voice->gain.value, 0.0f);
        EXPECT_EQ(source->targetGain, 0.0f);
        setGainForSoundImmediate(kStatic, bad);
        EXPECT_EQ(Audio_SoundTables().assets[0]->gain.value, 0.0f);
    }
}

TEST_F(PoolTest, QueuesHandBackTheirPlayedBuffers) {
    AudioSoundTables& tables = Audio_SoundTables();
    tables.queues[0]->queueEvents = 1;
    ALuint names[2] = {};
    qxalGenBuffers(2, names);
    for (int i = 0; i < 2; ++i) {
        SoundAsset* sound = new SoundAsset;
        sound->alBuffer = int32_t(names[i]);
        sound->sourceBufferId = uint32_t(7 + i);
        tables.bufferSounds.push_back(sound);
    }
    Voice* voice = Audio_GetSoundSourceToPlay(kQueue, 10.0f);
    InitNoise(voice, NoisePlayParams(kQueue, 10.0, false));
    const ALuint source = Audio_SourceNameAt(voice->sourceIndex);
    context->processedNames[source] = {names[1], 999};
    Tick();
    ASSERT_EQ(Audio_QueueEvents().size(), 2u);
    EXPECT_EQ(Audio_QueueEvents()[0].queueId, kQueue);
    EXPECT_EQ(Audio_QueueEvents()[0].bufferIndex, 8);
    EXPECT_EQ(Audio_QueueEvents()[0].shutdown, 0);
    EXPECT_EQ(Audio_QueueEvents()[1].bufferIndex, -1);  // no buffer sound holds it
    EXPECT_EQ(tables.bufferSounds[1], nullptr);
    EXPECT_FALSE(qxalIsBuffer(names[1]));
    EXPECT_NE(tables.bufferSounds[0], nullptr);
    Tick();
    EXPECT_EQ(Audio_QueueEvents().size(), 2u);  // taken once

    // Without post events the buffers are still freed.
    tables.queues[0]->queueEvents = 0;
    context->processedNames[source] = {names[0]};
    Audio_ProcessQueuedBuffers(voice, kQueue, true);
    EXPECT_EQ(Audio_QueueEvents().size(), 2u);
    EXPECT_EQ(tables.bufferSounds[0], nullptr);
    Audio_ProcessQueuedBuffers(nullptr, kQueue, true);
}

TEST_F(PoolTest, AGroupIsInUseWhileOneOfItsSoundsPlays) {
    for (int i = 0; i < 4; ++i) AudioGroupManager::Get().Create("group", "");
    AudioGroupManager::Get().Find(3)->state = AUDIO_GROUP_LOADED;
    EXPECT_FALSE(Audio_IsGroupInUse(3));
    const int32_t id = Play(kGrouped);
    ASSERT_GT(id, 0);
    EXPECT_TRUE(Audio_IsGroupInUse(3));
    EXPECT_FALSE(Audio_IsGroupInUse(4));
    Voice* voice = Audio_GetVoiceById(id);
    Settle(voice);
    Audio_StopSoundNoise(voice, false);  // fading: still in use
    EXPECT_TRUE(Audio_IsGroupInUse(3));
    ALsource::Stop(context, SourceOf(voice));  // the fade ran out
    Tick();
    EXPECT_EQ(voice->playing, 0);
    EXPECT_EQ(voice->stopping, 0);
    EXPECT_FALSE(Audio_IsGroupInUse(3));
}

}  // namespace
