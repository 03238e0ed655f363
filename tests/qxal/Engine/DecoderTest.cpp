// Decoding tasks on a decoder without threads: streamed voices from an Ogg
// file, Ogg in memory and a WAV file played to their ends and across their
// loops, the messages of the voices, failing streams, and where new tasks go.
#include "EngineFixture.h"

#include <cmath>

namespace {

using engine_test::CountLogged;
using engine_test::DecodeAll;
using engine_test::EngineTest;
using engine_test::kLeftGain;
using engine_test::kRightGain;

class DecoderTest : public EngineTest {
protected:
    // The sound's PCM as the test decodes it itself.
    std::vector<int16_t> Reference(int32_t soundId) {
        if (soundId == kWavFile) return wavPcm;
        VorbisMemoryStream stream(oggBytes.data(), uint32_t(oggBytes.size()));
        stream.Open();
        EXPECT_EQ(stream.GetState(), CompressedAudioStream::kDecoding) << stream.GetErrorText();
        return DecodeAll(stream);
    }
    // Mixes blocks until the voice's source stops (at most maxBlocks) and
    // returns the left and right channels.
    void MixUntilStopped(Voice* voice, std::vector<float>& left, std::vector<float>& right, int maxBlocks = 200,
                         uint32_t frames = 1000) {
        for (int b = 0; b < maxBlocks && State(voice) != AL_STOPPED; ++b) {
            const std::vector<float> out = Step(frames);
            for (uint32_t i = 0; i < frames; ++i) left.push_back(out[2 * i]), right.push_back(out[2 * i + 1]);
        }
    }
    static void ExpectMixed(const std::vector<float>& left, const std::vector<float>& right,
                            const std::vector<int16_t>& pcm, size_t frames) {
        ASSERT_GE(left.size(), frames);
        for (size_t i = 0; i < frames; ++i) {
            const float s = float(pcm[i % pcm.size()]) / 32768.0f;
            ASSERT_EQ(left[i], s * kLeftGain) << "frame " << i;
            ASSERT_EQ(right[i], s * kRightGain) << "frame " << i;
        }
    }
};

TEST_F(DecoderTest, AStreamedVoicePlaysToItsEndSampleBySample) {
    for (int32_t soundId : {int32_t(kOggFile), int32_t(kOggMemory), int32_t(kWavFile)}) {
        SCOPED_TRACE(soundId);
        const std::vector<int16_t> pcm = Reference(soundId);
        ASSERT_FALSE(pcm.empty());
        const int32_t id = Play(soundId);
        Voice* voice = Audio_GetVoiceById(id);
        ASSERT_NE(voice, nullptr);
        ASSERT_EQ(voice->decoded, 1);

        // No pass yet: the source waits for data, silent, and does not end.
        for (int i = 0; i < 3; ++i) {
            const std::vector<float> out = Step(500, false);
            for (float v : out) ASSERT_EQ(v, 0.0f);
            ASSERT_NE(State(voice), AL_STOPPED);
        }
        std::vector<float> left, right;
        MixUntilStopped(voice, left, right);
        ASSERT_EQ(State(voice), AL_STOPPED);
        ExpectMixed(left, right, pcm, pcm.size());
        for (size_t i = pcm.size(); i < left.size(); ++i) ASSERT_EQ(left[i], 0.0f) << i;

        std::list<DecodingTask> finished = Tick();
        std::vector<PlaybackEvent> events = Events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].voiceId, uint32_t(id));
        EXPECT_EQ(events[0].wasStopped, 0);
        EXPECT_EQ(voice->playing, 0);
        // The source let go; the next pass closes the stream, the task is done
        // and its queue is back in the pool.
        EXPECT_TRUE(finished.empty());
        engine->Decoder()->RunPassOnCaller();
        finished = Tick();
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_EQ(finished.front().GetVoiceId(), uint32_t(id));
        EXPECT_EQ(finished.front().GetState(), DecodingTask::kDone);
        EXPECT_EQ(engine->BufferQueues()->FreeCount(), engine->BufferQueues()->Count());
        EXPECT_TRUE(Events().empty());
        EXPECT_EQ(engine->Decoder()->WorkerLoad(0) + engine->Decoder()->WorkerLoad(1), 0u);
    }
}

TEST_F(DecoderTest, ALoopingVoiceWrapsAtItsLoopEnd) {
    for (int32_t soundId : {int32_t(kOggFile), int32_t(kWavFile)}) {
        SCOPED_TRACE(soundId);
        const std::vector<int16_t> pcm = Reference(soundId);
        SoundAsset* sound = Audio_GetSoundFromId(soundId);
        sound->loopStart = 500.0 / 44100.0;
        sound->loopEnd = 2100.0 / 44100.0;
        const int64_t start = int64_t(sound->loopStart * 44100.0), end = int64_t(sound->loopEnd * 44100.0);
        const int32_t id = Play(soundId, true);
        Voice* voice = Audio_GetVoiceById(id);
        std::vector<float> left, right;
        MixUntilStopped(voice, left, right, 20);
        EXPECT_NE(State(voice), AL_STOPPED);
        // The frames to the loop end, then the loop again and again.
        std::vector<int16_t> expected(pcm.begin(), pcm.begin() + end);
        while (expected.size() < left.size())
            for (int64_t f = start; f < end && expected.size() < left.size(); ++f) expected.push_back(pcm[size_t(f)]);
        ExpectMixed(left, right, expected, left.size());
        Audio_StopSoundNoise(voice, true);
        Step(100);
        Tick();
        engine->Decoder()->RunPassOnCaller();
        Tick();
        Events();
        sound->loopStart = sound->loopEnd = 0.0;
    }
}

TEST_F(DecoderTest, ALoopEndPostedAtTheStartIsAppliedOnceTheStreamIsOpen) {
    const int32_t id = Play(kOggFile, true);
    Voice* voice = Audio_GetVoiceById(id);
    SetLoopEnd(voice, 0.25);  // before any pass: waits in the worker's inbox
    EXPECT_EQ(engine->Decoder()->WorkerInbox(0), 1u);
    const DecodingTask* task = engine->Decoder()->FindTask(uint32_t(id));
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->Stream()->GetState(), CompressedAudioStream::kClosed);
    engine->Decoder()->RunPassOnCaller();
    EXPECT_EQ(engine->Decoder()->WorkerInbox(0), 0u);
    ASSERT_EQ(task->GetState(), DecodingTask::kDecoding);
    EXPECT_EQ(task->Stream()->LoopEnd(), int64_t(0.25 * 44100));
    EXPECT_TRUE(task->Stream()->Looping());
}

TEST_F(DecoderTest, AStartOffsetOrTheSoundsDefaultPositionSeeks) {
    const std::vector<int16_t> pcm = Reference(kWavFile);
    Audio_GetSoundFromId(kWavFile)->defaultPosition = 1000.0f / 44100.0f;
    const struct {
        double offset;
        size_t firstFrame;
    } cases[] = {{-1.0, 1000}, {2000.0 / 44100.0, 2000}, {0.0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        Voice* voice = Audio_GetVoiceById(Play(kWavFile, false, c.offset));
        std::vector<float> left, right;
        MixUntilStopped(voice, left, right, 10);
        const std::vector<int16_t> rest(pcm.begin() + std::ptrdiff_t(c.firstFrame), pcm.end());
        ExpectMixed(left, right, rest, rest.size());
        Tick();
        engine->Decoder()->RunPassOnCaller();
        Tick();
        Events();
    }
}

TEST_F(DecoderTest, MessagesForFinishedOrUnknownVoicesAreReported) {
    const int32_t id = Play(kWavFile);
    Voice* voice = Audio_GetVoiceById(id);
    engine->Decoder()->RunPassOnCaller();  // the whole short file fits: the stream ends
    const DecodingTask* task = engine->Decoder()->FindTask(uint32_t(id));
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->Stream()->GetState(), CompressedAudioStream::kEnded);
    BufferQueue* queue = task->Queue();
    EXPECT_EQ(queue->GetFlags() & SourceStream::kFailed, 0u);

    // A stop on the ended task closes it: done, and flag 2 on its queue.
    engine->PostMessage(uint32_t(id), DecodingMessage{DecodingMessage::kStop, 0.0});
    engine->Decoder()->RunPassOnCaller();
    EXPECT_EQ(task->GetState(), DecodingTask::kDone);
    EXPECT_NE(queue->GetFlags() & SourceStream::kFailed, 0u);

    const std::string warning = "Warning: Message for sound with id " + std::to_string(id) +
                                " was rejected as it has finished and is waiting to deinitialise\n";
    engine->PostMessage(uint32_t(id), DecodingMessage{DecodingMessage::kSeek, 0.0});
    EXPECT_EQ(CountLogged(3, warning), 1u);
    engine->PostMessage(123456u, DecodingMessage{DecodingMessage::kLoop, 1.0});
    EXPECT_EQ(CountLogged(2, "Error: Could not find decoding task for sound with id 123456\n"), 1u);

    std::list<DecodingTask> finished = Tick();
    ASSERT_EQ(finished.size(), 1u);
    finished.clear();
    // Collected tasks are gone: now the voice has no task at all.
    engine->PostMessage(uint32_t(id), DecodingMessage{DecodingMessage::kSeek, 0.0});
    EXPECT_EQ(CountLogged(2, "Error: Could not find decoding task for sound with id " + std::to_string(id) + "\n"),
              1u);
    Audio_StopSoundNoise(voice, true);
}

TEST_F(DecoderTest, AFileThatCannotBeOpenedFailsTheTaskAndStopsTheVoice) {
    const int32_t id = Play(kMissing);
    Voice* voice = Audio_GetVoiceById(id);
    ASSERT_NE(voice, nullptr);
    engine->Decoder()->RunPassOnCaller();  // the open fails the task
    std::list<DecodingTask> finished = Tick();
    Step(500);
    Tick();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished.front().GetState(), DecodingTask::kFailed);
    EXPECT_STREQ(finished.front().GetErrorText(), "Failed to open file stream\n");
    EXPECT_EQ(CountLogged(2, "Error: Failed to open file stream\n"), 1u);
    const std::vector<PlaybackEvent> events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].voiceId, uint32_t(id));
    EXPECT_EQ(events[0].wasStopped, 1);
    EXPECT_EQ(voice->playing, 0);
    EXPECT_EQ(engine->BufferQueues()->FreeCount(), engine->BufferQueues()->Count());
}

TEST_F(DecoderTest, WithoutEngineATaskIsFailedAndHasNoStream) {
    Voice voice;
    voice.voiceId = 77;
    *AudioEngine::Get() = nullptr;
    DecodingTask task = CreateDecodingTask(Audio_GetSoundFromId(kOggFile), &voice);
    *AudioEngine::Get() = engine;
    EXPECT_EQ(task.GetState(), DecodingTask::kFailed);
    EXPECT_EQ(task.GetVoiceId(), 77u);
    EXPECT_EQ(task.Stream(), nullptr);
    EXPECT_STREQ(task.GetErrorText(), "Stream was not created\n");
}

TEST_F(DecoderTest, NewTasksGoToTheLeastLoadedWorker) {
    StreamDecoder* decoder = engine->Decoder();
    Voice voice;
    for (uint32_t i = 0; i < 5; ++i) {
        voice.voiceId = 900 + i;
        *AudioEngine::Get() = nullptr;  // tasks without streams: nothing to decode
        DecodingTask task = CreateDecodingTask(nullptr, &voice);
        *AudioEngine::Get() = engine;
        decoder->AddTask(std::move(task));
    }
    EXPECT_EQ(decoder->WorkerLoad(0), 2u);  // the fifth of five to the first worker
    for (size_t w = 1; w < 4; ++w) EXPECT_EQ(decoder->WorkerLoad(w), 1u) << w;
    decoder->RunPassOnCaller();  // failed from the start: straight to the finished lists
    EXPECT_EQ(decoder->CollectFinished().size(), 5u);

    // StopThreads destroys every worker with its tasks; StartThreads makes four.
    voice.voiceId = 950;
    *AudioEngine::Get() = nullptr;
    decoder->AddTask(CreateDecodingTask(nullptr, &voice));
    *AudioEngine::Get() = engine;
    decoder->StopThreads();
    EXPECT_EQ(decoder->WorkerCount(), 0u);
    decoder->StartThreads();
    EXPECT_EQ(decoder->WorkerCount(), 4u);
    EXPECT_EQ(decoder->WorkerLoad(0), 0u);
}

}  // namespace
