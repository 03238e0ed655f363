// The four decoder workers, the null device's mixing thread and the main
// thread together: 64 streamed voices started, sought, looped and stopped
// for a while, then the voice count changed and everything shut down (run
// under the thread sanitizer by CI).
#include <chrono>
#include <thread>

#include "EngineFixture.h"

namespace {

using engine_test::EngineTest;

TEST_F(EngineTest, DecoderWorkersAndTheMixingThreadServe64StreamedVoices) {
    constexpr int kVoices = 64;
    ASSERT_TRUE(engine->Init(true));
    ASSERT_TRUE(engine->Decoder()->Threaded());
    Audio_CreateSources(kVoices);
    engine->SetNumVoices(kVoices);
    ALCdevice_null null;
    null.Format = AL_FORMAT_STEREO16;
    null.Frequency = 44100;
    null.UpdateSize = 441;  // 10 ms blocks
    BuildPanningTables(&null);
    null.StartPlayback();

    uint32_t plays = 0;
    size_t events = 0;
    std::vector<int32_t> ids(kVoices, -1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    for (int round = 0; std::chrono::steady_clock::now() < until; ++round) {
        const size_t slot = size_t(round) % kVoices;
        Voice* voice = ids[slot] >= 0 ? Audio_GetVoiceById(ids[slot]) : nullptr;
        if (!voice) {
            ids[slot] = Play(kWavFile, round % 3 == 0, round % 4 == 0 ? 0.01 : -1.0);
            plays += ids[slot] >= 0;
        } else {
            switch (round % 5) {
                case 0: engine->PostMessage(voice->voiceId, DecodingMessage{DecodingMessage::kSeek, 0.02}); break;
                case 1:
                    SetLoopState(voice, true);
                    SetLoopEnd(voice, 0.05);
                    break;
                case 2: Audio_StopSoundNoise(voice, round % 2 == 0); break;
                case 3: SetLoopStart(voice, 0.01); break;
                default: SetLoopState(voice, false); break;
            }
        }
        if (round % 8 == 0) {
            Tick();
            events += Events().size();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Every voice stops; what remains ends and is reported.
    for (Voice* voice : Audio_Voices()) Audio_StopSoundNoise(voice, true);
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Tick();
        events += Events().size();
    }
    EXPECT_GT(plays, uint32_t(kVoices));
    EXPECT_EQ(events, size_t(plays));
    for (Voice* voice : Audio_Voices()) EXPECT_EQ(voice->playing, 0);

    engine->SetNumVoices(32);  // workers stopped and restarted, queues remade
    EXPECT_EQ(engine->Decoder()->WorkerCount(), 4u);
    EXPECT_EQ(engine->BufferQueues()->Count(), 32u);
    const int32_t id = Play(kWavFile);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Tick();
    Audio_StopSoundNoise(Audio_GetVoiceById(id), true);
    null.StopPlayback();
}

}  // namespace
