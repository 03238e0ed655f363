// The library's C functions on sounds and voices over the voice pool's
// fixture (an engine, 128 sources, sounds 0-2 and queue 200000), with a
// mixer and a float stereo device mixed by hand: result codes, plays to
// their end, buffer sounds, queues and streams.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "qxal/Audio_BusGraph.h"
#include "qxal/Audio_Main.h"
#include "qxal/QXOpenAL/ALCdevice.h"
#include "qxal/QXOpenAL/ALmixer.h"
#include "qxal/Voice/PoolFixture.h"

namespace {

// The library keeps its mixer, voices and clock in globals, so a test here works in a fixed
// rhythm: the API call, then Mix to move the audio, then Tick before end records or queue events
// are read. Results of the API calls are mostly compared as numbers or QXAL constants, and the
// internal tables are read directly where the API alone would not show the effect.
class ApiTest : public pool_test::PoolTest {
protected:
    // Owned by the fixture. The library sees it through Audio_SetBusGraph, so that registration
    // has to end before the delete.
    AudioMixer* audioMixer = nullptr;
    // Held by value, and the test framework builds a new fixture object for each test, so no
    // mixing state of one test reaches the next.
    ALCdevice_struct device;

    // The base fixture comes first, then the mixer. Format and rate are set before
    // BuildPanningTables is handed the device. The last mix time is global, so it is zeroed here
    // as well as in TearDown.
    void SetUp() override {
        PoolTest::SetUp();
        audioMixer = new AudioMixer;
        Audio_SetBusGraph(audioMixer);
        device.Format = AL_FORMAT_STEREO_FLOAT32;
        device.Frequency = 48000;
        BuildPanningTables(&device);
        Mixer_SetLastMainMixTime(0);
    }
    // The base is torn down while the mixer is still registered, so whatever it releases can still
    // reach its bus. The mixer is then unregistered before it is deleted, which keeps the global
    // pointer from dangling.
    void TearDown() override {
        PoolTest::TearDown();
        Audio_SetBusGraph(nullptr);
        delete audioMixer;
        Mixer_SetLastMainMixTime(0);
    }
    // Blocks of the device's mixer and the source advance, as the device
    // thread runs them.
    std::vector<float> Mix(uint32_t frames, uint32_t block = 480) {
        // Whole blocks only, so the count is rounded up: 500 frames with the default block give
        // two blocks, 960 frames. The result is interleaved stereo, two floats a frame. A block of
        // 0 would not end the loop.
        std::vector<float> all;
        for (uint32_t done = 0; done < frames; done += block) {
            std::vector<float> out(size_t(block) * 2);
            mixer(&device, out.data(), block, true);
            // The sources advance by exactly the frames just mixed; with another count, their
            // positions would drift from what was heard.
            AdvanceSources(&device, block);
            all.insert(all.end(), out.begin(), out.end());
        }
        return all;
    }
    // Sets just the sound and the priority and leaves the other play parameters at their defaults.
    // A refused play still gives QXAL_OK and reports -1 as the voice, so callers must check the
    // id. The starting -7 is neither a voice id nor that -1, and would show an output left
    // unwritten.
    static int32_t PlayApi(int32_t soundId) {
        SoundPlayParams params;
        params.soundId = soundId;
        params.priority = 1.0;
        int32_t voice = -7;
        EXPECT_EQ(QXAL_AudioPlay(&params, &voice), QXAL_OK);
        return voice;
    }
    // Takes a voice id or a sound id. A voice that has gone is not an error but gives QXAL_OK with
    // false, so this can be asked after the end of a play.
    static bool IsPlaying(int32_t id) {
        bool out = false;
        EXPECT_EQ(QXAL_AudioIsPlaying(id, &out), QXAL_OK);
        return out;
    }
};

// The voice made first is the live target for the rows; 499999 stands for a voice that does not
// exist and 77 for a sound that does not. The later parts of the test build on the state the rows
// leave behind.
TEST_F(ApiTest, ResultCodesOfEachBranch) {
    const int32_t voice = PlayApi(kStatic);
    ASSERT_GE(voice, 400001);
    float f = 0;
    bool b = false;
    double d = 0;
    uint32_t u = 0;
    int32_t i = 0;
    const char* text = nullptr;
    // The calls run while the array is being filled, top to bottom, before the first comparison.
    // The order matters: the seek to 0.1 is refused, the one to 0.099 is taken, and that position,
    // the loop end and the mask are read back further down.
    struct Row {
        const char* what;
        uint32_t code;
        uint32_t got;
    } rows[] = {
        {"pitch of a missing sound", 5, QXAL_AudioSetPitch(77, 1.0f)},
        {"pitch of a missing voice", 6, QXAL_AudioSetPitch(499999, 1.0f)},
        {"gain of a missing voice", 6, QXAL_AudioSetGain(499999, 1.0f, 0)},
        {"position = duration", 7, QXAL_AudioSetPlaybackPosition(kStatic, 0.1f)},
        {"position just below", 0, QXAL_AudioSetPlaybackPosition(kStatic, 0.099f)},
        {"seek a queue", 5, QXAL_AudioSetPlaybackPosition(kQueue, 0.0f)},
        {"loop state on a sound", 6, QXAL_LoopSetState(kStatic, true)},
        {"loop state on a missing voice", 6, QXAL_LoopSetState(499999, true)},
        {"loop start on a queue", 5, QXAL_LoopSetStart(kQueue, 0.0)},
        {"loop end on a sound", 0, QXAL_LoopSetEnd(kStatic, 0.05)},
        {"loop state on a voice", 0, QXAL_LoopSetState(voice, true)},
        {"listener mask of a sound", 6, QXAL_AudioSetListenerMask(kStatic, 2)},
        {"listener mask of a voice", 0, QXAL_AudioSetListenerMask(voice, 3)},
        {"null output", 3, QXAL_AudioGetGain(kStatic, nullptr)},
        {"null play record", 3, QXAL_AudioPlay(nullptr, &i)},
        {"null list", 3, QXAL_AudioList(nullptr, 4, nullptr)},
        {"paused of a missing voice", 6, QXAL_AudioIsPaused(499999, &b)},
        {"playing of a missing voice", 0, QXAL_AudioIsPlaying(499999, &b)},
        {"stop of a missing voice", 0, QXAL_AudioStop(499999)},
        {"pause of a missing sound", 5, QXAL_AudioPause(-3)},
        {"loop state read on a sound", 6, QXAL_LoopGetState(kStatic, &b)},
        {"duration of a missing sound", 5, QXAL_AudioGetDuration(100005, &f)},
        {"unknown name", 7, QXAL_Find("nothing", &i)},
        {"group of a voice", 0, QXAL_AudioGetGroupId(voice, &u)},
        {"loop end of the voice", 0, QXAL_LoopGetEnd(voice, &d)},
        {"name of the voice", 0, QXAL_AudioGetName(voice, &text)},
    };
    for (const Row& row : rows) EXPECT_EQ(row.got, row.code) << row.what;
    EXPECT_STREQ(text, "snd_0");
    // The row that set the mask to 3 must have reached the voice itself, not merely returned 0.
    EXPECT_EQ(Audio_GetVoiceById(voice)->listenerMask, 3u);
    EXPECT_NEAR(Audio_SoundTables().assets[kStatic]->loopEnd, 0.05, 1e-9);

    // The listener mask of a sound is left as it was.
    u = 42;
    // The call succeeds yet writes nothing for a sound, so the 42 put in beforehand has to
    // survive.
    EXPECT_EQ(QXAL_AudioGetListenerMask(kStatic, &u), QXAL_OK);
    EXPECT_EQ(u, 42u);

    // Pitch is at least the smallest normal float; gain not below 0.
    for (float pitch : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()}) {
        // NaN is in the list because it compares false with everything: a limit written as a plain
        // "less than" would let it through. Sound and voice are checked apart, since each keeps
        // its own pitch.
        ASSERT_EQ(QXAL_AudioSetPitch(kStatic, pitch), QXAL_OK);
        EXPECT_EQ(Audio_SoundTables().assets[kStatic]->pitch, 1.1754944e-38f) << pitch;
        ASSERT_EQ(QXAL_AudioSetPitch(voice, pitch), QXAL_OK);
        EXPECT_EQ(Audio_GetVoiceById(voice)->pitch, 1.1754944e-38f) << pitch;
    }
    // A negative gain and NaN both end as exactly 0, and the call still reports success.
    for (float gain : {-0.5f, std::numeric_limits<float>::quiet_NaN()}) {
        ASSERT_EQ(QXAL_AudioSetGain(kStatic, gain, 0), QXAL_OK);
        ASSERT_EQ(QXAL_AudioGetGain(kStatic, &f), QXAL_OK);
        EXPECT_EQ(f, 0.0f) << gain;
    }
    ASSERT_EQ(QXAL_AudioSetGain(voice, 0.25f, 0), QXAL_OK);
    EXPECT_EQ(QXAL_AudioGetGain(voice, &f), QXAL_OK);
    EXPECT_EQ(f, 0.25f);
    // Reads the sound's own start position, last set by the 0.099 row. The refused 0.1 and the
    // refused queue seek must not have disturbed it.
    ASSERT_EQ(QXAL_AudioGetPlaybackPosition(kStatic, &f), QXAL_OK);
    EXPECT_NEAR(f, 0.099f, 1e-6);

    // A streamed voice seeks through its decoder: its source waits for the
    // new data and the decoder gets the seek.
    const int32_t streamed = PlayApi(kStreamed);
    ASSERT_GE(streamed, 400001);
    // A fresh play is pending too, so the voice is settled before the seek whose effect is
    // checked.
    Settle(Audio_GetVoiceById(streamed));
    StreamDecoder* decoder = engine->Decoder();
    ASSERT_NE(decoder, nullptr);
    // Sums the inboxes of all workers, so the test need not know which worker serves this voice.
    const auto undelivered = [decoder] {
        size_t n = 0;
        for (size_t w = 0; w < decoder->WorkerCount(); ++w) n += decoder->WorkerInbox(w);
        return n;
    };
    // Only the difference counts: messages already waiting before the seek do not upset the check
    // for exactly one more.
    const size_t before = undelivered();
    // A negative position is accepted and becomes 0, as the read two steps below shows.
    ASSERT_EQ(QXAL_AudioSetPlaybackPosition(streamed, -4.0f), QXAL_OK);
    EXPECT_EQ(State(Audio_GetVoiceById(streamed)), AL_PENDING);
    EXPECT_EQ(undelivered(), before + 1) << "the seek waits in the voice's worker inbox";
    ASSERT_EQ(QXAL_AudioGetPlaybackPosition(streamed, &f), QXAL_OK);
    EXPECT_EQ(f, 0.0f);

    // A voice whose sound has gone.
    SoundAsset* held = Audio_SoundTables().assets[kStatic];
    Audio_SoundTables().assets[kStatic] = nullptr;
    EXPECT_EQ(QXAL_AudioGetDuration(voice, &f), QXAL_FAILED);
    EXPECT_STREQ(QXAL_GetLastError(), "Sound instance did not map to a valid audio asset\n");
    Audio_SoundTables().assets[kStatic] = held;

    // Without the engine, what needs it says so.
    *AudioEngine::Get() = nullptr;
    // These too are EXPECT and not ASSERT, so that the line putting the engine back is reached
    // whatever the results.
    EXPECT_EQ(QXAL_AudioSetPlaybackPosition(kStatic, 0.0f), QXAL_NOT_INITIALISED);
    EXPECT_EQ(QXAL_AudioPauseAll(), QXAL_NOT_INITIALISED);
    EXPECT_EQ(QXAL_StreamCreate("x.ogg", true, &i), QXAL_NOT_INITIALISED);
    *AudioEngine::Get() = engine;
}

// Two voices of one sound take the two ways out: the first runs to its end, the second is stopped.
// Both must leave a record, told apart by wasStopped.
TEST_F(ApiTest, APlayRunsToItsEndAndLeavesOneEndRecord) {
    const int32_t first = PlayApi(kStatic);
    const int32_t second = PlayApi(kStatic);
    EXPECT_EQ(first, 400001);
    EXPECT_EQ(second, 400002);
    EXPECT_TRUE(IsPlaying(first));  // pending until the mixer takes it
    EXPECT_EQ(State(Audio_GetVoiceById(first)), AL_PENDING);
    bool exists = false;
    EXPECT_EQ(QXAL_AudioExists(first, &exists), QXAL_OK);
    EXPECT_TRUE(exists);
    bool paused = false;
    ASSERT_EQ(QXAL_AudioPause(kStatic), QXAL_OK);  // every live voice of the sound
    ASSERT_EQ(QXAL_AudioIsPaused(first, &paused), QXAL_OK);
    EXPECT_TRUE(paused);
    ASSERT_EQ(QXAL_AudioResume(first), QXAL_OK);
    // Asked of a sound, the answer is true while one of its two voices is paused, even though the
    // other has been resumed.
    ASSERT_EQ(QXAL_AudioIsPaused(kStatic, &paused), QXAL_OK);
    EXPECT_TRUE(paused);  // the second is still paused
    ASSERT_EQ(QXAL_AudioResumeAll(), QXAL_OK);
    ASSERT_EQ(QXAL_AudioIsPaused(kStatic, &paused), QXAL_OK);
    EXPECT_FALSE(paused);
    ASSERT_EQ(QXAL_AudioStop(second), QXAL_OK);

    // 5760 frames are twelve blocks of 480. The sound fills ten of them, so two are left over to
    // carry the first voice past its end.
    Mix(4800 + 960);  // the sound is 4800 frames
    Tick();
    EXPECT_FALSE(IsPlaying(first));
    EXPECT_FALSE(IsPlaying(second));
    EXPECT_FALSE(IsPlaying(kStatic));
    PlaybackEvent event{};
    std::vector<PlaybackEvent> events;
    while (PlaybackEventQueue::Get().PopEvent(&event)) events.push_back(event);
    ASSERT_EQ(events.size(), 2u);
    // Sorted by voice id, because the order in which the two records arrive is not part of what is
    // tested.
    std::sort(events.begin(), events.end(),
              [](const PlaybackEvent& a, const PlaybackEvent& b) { return a.voiceId < b.voiceId; });
    EXPECT_EQ(events[0].voiceId, uint32_t(first));
    EXPECT_EQ(events[0].wasStopped, 0);
    EXPECT_EQ(events[1].voiceId, uint32_t(second));
    EXPECT_EQ(events[1].wasStopped, 1);
    EXPECT_EQ(PlayApi(kStatic), 400003);  // ids are never reused
}

TEST_F(ApiTest, BufferSoundsTakeFreedSlotsAndKnowTheirDuration) {
    // The sounds start 16 bytes in and are 44100 bytes long, so they use the block exactly to its
    // end.
    std::vector<uint8_t> data(44100 + 16, 0);
    std::vector<int32_t> ids;
    for (int n = 0; n < 4; ++n) {
        int32_t id = -1;
        ASSERT_EQ(QXAL_BufferSoundCreate(data.data(), 10 + n, 2, 11025, 16, 44100, 1, &id), QXAL_OK);
        ids.push_back(id);
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{100000, 100001, 100002, 100003}));
    float duration = 0;
    ASSERT_EQ(QXAL_AudioGetDuration(100000, &duration), QXAL_OK);
    // 44100 bytes at 11025 frames a second last 1 s when a frame takes 4 bytes: 44100 / 4 / 11025
    // = 1.
    EXPECT_FLOAT_EQ(duration, 1.0f);
    const char* name = nullptr;
    ASSERT_EQ(QXAL_AudioGetName(100002, &name), QXAL_OK);
    EXPECT_STREQ(name, "buffer sound: 100002");

    const int32_t playing = PlayApi(100003);
    ASSERT_GE(playing, 400001);
    int32_t index = -1;
    ASSERT_EQ(QXAL_BufferSoundFree(100003, &index), QXAL_OK);
    // The free hands back the caller's own number for the buffer. The fourth sound was made with
    // 10 + 3 = 13.
    EXPECT_EQ(index, 13);
    EXPECT_EQ(Audio_GetVoiceById(playing), nullptr);  // stopped at once
    EXPECT_EQ(QXAL_BufferSoundFree(100003, &index), QXAL_NO_SUCH_OBJECT);
    EXPECT_STREQ(QXAL_GetLastError(), "Index did not map to an existing buffer sound\n");
    int32_t again = -1;
    ASSERT_EQ(QXAL_BufferSoundCreate(data.data(), 20, 1, 8000, 0, 100, 0, &again), QXAL_OK);
    // Unlike voice ids, sound ids are used again: the new sound lands in the slot just emptied.
    EXPECT_EQ(again, 100003);

    // Count and list: the three assets, the queue and four buffer sounds;
    // the list writes no more than its capacity.
    uint32_t count = 0;
    ASSERT_EQ(QXAL_AudioGetCount(&count), QXAL_OK);
    EXPECT_EQ(count, 8u);
    uint32_t list[8] = {};
    uint32_t written = 0;
    // 7 is no id in this list, so the sixth entry shows whether a list of capacity 5 wrote too
    // far.
    std::fill(std::begin(list), std::end(list), 7u);
    ASSERT_EQ(QXAL_AudioList(list, 5, &written), QXAL_OK);
    EXPECT_EQ(written, 5u);
    EXPECT_EQ(std::vector<uint32_t>(list, list + 6), (std::vector<uint32_t>{0, 1, 2, 100000, 100001, 7}));
    ASSERT_EQ(QXAL_AudioList(list, 8, &written), QXAL_OK);
    EXPECT_EQ(list[7], 200000u);

    // Refused input changes nothing.
    int32_t id = -1;
    // One bad argument at a time: first a 3 where the accepted calls pass 1 or 2, then null data.
    // The count afterwards shows that no half-made sound stayed in the list.
    EXPECT_EQ(QXAL_BufferSoundCreate(data.data(), 0, 3, 11025, 0, 100, 0, &id), QXAL_OUT_OF_RANGE);
    EXPECT_EQ(QXAL_BufferSoundCreate(nullptr, 0, 2, 11025, 0, 100, 0, &id), QXAL_NULL_ARGUMENT);
    EXPECT_EQ(id, -1);
    ASSERT_EQ(QXAL_AudioGetCount(&count), QXAL_OK);
    EXPECT_EQ(count, 8u);
}

TEST_F(ApiTest, AQueuePlaysOnceHandsBackItsBuffersInOrderAndFreesTheRest) {
    int32_t queue = -1;
    ASSERT_EQ(QXAL_QueueCreate(2, 48000, 0, true, &queue), QXAL_OK);
    EXPECT_EQ(queue, 200001);
    // 480 samples of 2 bytes make the 960 bytes given with each buffer, and at the default block
    // size one buffer is one block of Mix.
    std::vector<int16_t> samples(480, 1000);  // 480 frames of 16-bit mono each
    int32_t bound = -1;
    for (int n = 0; n < 3; ++n)
        ASSERT_EQ(QXAL_QueueBuffer(queue, samples.data(), 7 + n, 0, 960, &bound), QXAL_OK);
    uint32_t buffers = 0;
    ASSERT_EQ(QXAL_QueueGetNumBuffers(queue, &buffers), QXAL_OK);
    EXPECT_EQ(buffers, 3u);
    EXPECT_EQ(QXAL_QueueBuffer(200009, samples.data(), 1, 0, 960, &bound), QXAL_NO_SUCH_OBJECT);

    const int32_t voice = PlayApi(queue);
    ASSERT_GE(voice, 400001);
    Mix(480);
    // The refusal shows only as voice -1 and a log line; the result code, checked inside PlayApi,
    // is still QXAL_OK.
    EXPECT_EQ(PlayApi(queue), -1);
    EXPECT_EQ(pool_test::CountLogged(2, "Error: Can only play one instance of each audio queue\n"), 1u);
    EXPECT_TRUE(IsPlaying(voice));
    double loop = 0;
    EXPECT_EQ(QXAL_LoopSetState(voice, true), QXAL_NO_SUCH_OBJECT);
    EXPECT_EQ(QXAL_LoopGetStart(voice, &loop), QXAL_OK);

    // With the 480 frames before, 1440 have now been mixed, the length of the three buffers.
    Mix(960);
    Tick();
    std::vector<QueueEvent> got(4);
    uint32_t events = 0;
    ASSERT_EQ(QXAL_QueueGetNumEvents(&events), QXAL_OK);
    EXPECT_EQ(events, 3u);
    uint32_t written = 0;
    // Reading events removes them: three are waiting, two are taken here and the next call gets
    // the one left. Asking for the number beforehand took none.
    ASSERT_EQ(QXAL_QueueGetEvents(got.data(), 2, &written), QXAL_OK);  // capacity 2
    ASSERT_EQ(written, 2u);
    ASSERT_EQ(QXAL_QueueGetEvents(got.data() + 2, 2, &written), QXAL_OK);
    ASSERT_EQ(written, 1u);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(got[size_t(n)].queueId, queue);
        EXPECT_EQ(got[size_t(n)].bufferIndex, 7 + n);
        EXPECT_EQ(got[size_t(n)].shutdown, 0);
    }
    EXPECT_TRUE(Audio_SoundTables().bufferSounds.empty() || Audio_SoundTables().bufferSounds[0] == nullptr);

    // Two more buffers, one played; the free hands back the other.
    for (int n = 0; n < 2; ++n)
        ASSERT_EQ(QXAL_QueueBuffer(queue, samples.data(), 20 + n, 0, 960, &bound), QXAL_OK);
    // Once its earlier voice has ended, the same queue can be played again.
    ASSERT_GE(PlayApi(queue), 400001);
    // Just the first of the two buffers is played. The free must then return the second one,
    // marked with shutdown 1, behind the first with 0.
    Mix(480);
    Tick();
    ASSERT_EQ(QXAL_QueueFree(queue), QXAL_OK);
    ASSERT_EQ(QXAL_QueueGetEvents(got.data(), 4, &written), QXAL_OK);
    ASSERT_EQ(written, 2u);
    EXPECT_EQ(got[0].bufferIndex, 20);
    EXPECT_EQ(got[0].shutdown, 0);
    EXPECT_EQ(got[1].bufferIndex, 21);
    EXPECT_EQ(got[1].shutdown, 1);
    EXPECT_EQ(QXAL_QueueFree(queue), QXAL_NO_SUCH_OBJECT);
    // Freeing the queue must leave no buffer sound in the table, whether its buffer was played or
    // not.
    for (SoundAsset* sound : Audio_SoundTables().bufferSounds) EXPECT_EQ(sound, nullptr);
    int32_t reused = -1;
    ASSERT_EQ(QXAL_QueueCreate(1, 8000, 1, false, &reused), QXAL_OK);
    EXPECT_EQ(reused, 200001);
}

// Creating a stream does not fail on a file that is absent. The unknown duration, -1, is what
// shows later: a seek is refused as out of range, while setting a loop start fails with another
// code.
TEST_F(ApiTest, StreamsOverMissingFilesAreMadeWithAnUnknownDuration) {
    int32_t a = -1, b = -1;
    ASSERT_EQ(QXAL_StreamCreate("/nonexistent/a.ogg", true, &a), QXAL_OK);
    ASSERT_EQ(QXAL_StreamCreate("/nonexistent/b.wav", false, &b), QXAL_OK);
    EXPECT_EQ(a, 300000);
    EXPECT_EQ(b, 300001);
    float duration = 0;
    ASSERT_EQ(QXAL_AudioGetDuration(b, &duration), QXAL_OK);
    EXPECT_EQ(duration, -1.0f);
    uint32_t type = 0;
    ASSERT_EQ(QXAL_AudioGetType(a, &type), QXAL_OK);
    EXPECT_EQ(type, 1u);
    const char* path = nullptr;
    ASSERT_EQ(QXAL_AudioGetFilePath(a, &path), QXAL_OK);
    EXPECT_STREQ(path, "/nonexistent/a.ogg");
    EXPECT_EQ(QXAL_AudioSetPlaybackPosition(a, 0.0f), QXAL_OUT_OF_RANGE);  // no known duration
    EXPECT_EQ(QXAL_LoopSetStart(a, 0.0), QXAL_FAILED);
    ASSERT_EQ(QXAL_StreamFree(a, false), QXAL_OK);
    EXPECT_EQ(QXAL_StreamFree(a, false), QXAL_NO_SUCH_OBJECT);
    int32_t again = -1;
    ASSERT_EQ(QXAL_StreamCreate("c.ogg", true, &again), QXAL_OK);
    // The first stream's slot is free again, so its id comes back although the second stream still
    // exists.
    EXPECT_EQ(again, 300000);
}

TEST_F(ApiTest, AFullListRefusesANewSoundInsteadOfSpillingIntoTheNextIdSpace) {
    std::vector<SoundAsset*>& list = Audio_SoundTables().bufferSounds;
    // The list is filled directly rather than through the API. Its last slot is 99999, so one more
    // entry would get the id 100000 + 100000 = 200000, which belongs to the fixture's queue.
    for (int32_t n = 0; n < AUDIO_LIST_SLOTS; ++n) list.push_back(new SoundAsset);
    const uint8_t data[4] = {};
    int32_t id = -1;
    EXPECT_EQ(QXAL_BufferSoundCreate(data, 0, 1, 8000, 0, 4, 0, &id), QXAL_FAILED);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(list.size(), size_t(AUDIO_LIST_SLOTS));
    bool exists = false;
    ASSERT_EQ(QXAL_AudioExists(AUDIO_QUEUE_BASE, &exists), QXAL_OK);
    EXPECT_TRUE(exists);
    // The id must still lead to the queue, not to a buffer sound that has spilled over.
    EXPECT_TRUE(Audio_GetSoundFromId(AUDIO_QUEUE_BASE)->isQueue);
    // A freed slot is taken again.
    int32_t index = 0;
    ASSERT_EQ(QXAL_BufferSoundFree(AUDIO_BUFFER_SOUND_BASE + 99999, &index), QXAL_OK);
    ASSERT_EQ(QXAL_BufferSoundCreate(data, 0, 1, 8000, 0, 4, 0, &id), QXAL_OK);
    EXPECT_EQ(id, AUDIO_BUFFER_SOUND_BASE + 99999);
}

}  // namespace
