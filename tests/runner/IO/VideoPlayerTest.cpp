// The video player's states, clock, looping, audio feeding and events over a
// scripted source reader and recorded audio calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/IO/Video.h"
#include "tests/runner/Sound/AudioTestSupport.h"

namespace video_player_test {

// One frame is 33.3333 ms long, so three frames make 999,999 units, one short of 100 ms; the
// duration test depends on that being cut to 99.
constexpr int64_t kFrame = 333333;  // 100 ns

// What the fake reader is told to do.
struct Script {
    int32_t frames = 3;
    bool audio = true;
    // Indexed by frame number. With {100, 200} the reads give 100 bytes, frame 0, 200 bytes, frame
    // 1, and frames past the end of the list come without audio.
    std::vector<size_t> audioBytes;  // one audio sample of this size before each frame, while they last
    bool videoStream = true;
    // A negative value is returned by CreateFake as the open error; zero lets the open succeed.
    int32_t failOpen = 0;
    bool canSeek = true;
    // Changes the reported frame size alone. Samples stay 2 pixels wide, so another value fits
    // tests that expect the open to be refused.
    uint32_t width = 2;
};
// The fake reader looks at this on each call and keeps no copy, so changing it while a player is
// open changes that player's reader too.
Script g_script;
// Counts over all readers made in one test, so it also shows that a later reader was not asked to
// seek.
int32_t g_seeks = 0;

// Streams: 0 video, 1 audio. Samples: per frame an optional audio sample,
// then the frame (2 x 1 pixels, BGRX, stride 12 so rows carry padding),
// then the end of the stream.
class FakeReader final : public mf::SourceReader {
public:
    int32_t StreamCount() const override { return g_script.audio ? 2 : 1; }
    mf::MajorType StreamType(int32_t s) const override {
        if (s == 0) return g_script.videoStream ? mf::MajorType::Video : mf::MajorType::Unknown;
        return s == 1 && g_script.audio ? mf::MajorType::Audio : mf::MajorType::Unknown;
    }
    bool VideoFormat(uint32_t* w, uint32_t* h, uint32_t* stride) const override {
        *w = g_script.width;
        *h = 2;
        *stride = 12;
        return true;
    }
    bool GetAudioFormat(mf::AudioFormat* f) const override {
        if (!g_script.audio) return false;
        f->channels = 2;
        f->samplesPerSec = 44100;
        return true;
    }
    int64_t Duration() const override { return g_script.frames * kFrame; }
    uint32_t Characteristics() const override { return g_script.canSeek ? mf::kCanSeek : 0; }
    // Each call hands out one item. frame_ and audioDone_ together say which: audio for frame_ if
    // it is scripted and not yet given, otherwise the picture, which also moves on to the next
    // frame.
    int32_t ReadSample(int32_t* stream, uint32_t* flags, bool* has, mf::Sample* s) override {
        *flags = 0;
        *has = false;
        // The end carries no sample and is reported again on each further read until a seek moves
        // frame_ back.
        if (frame_ >= g_script.frames) {
            *stream = 0;
            *flags = mf::kFlagEndOfStream;
            return 0;
        }
        if (!audioDone_ && g_script.audio && size_t(frame_) < g_script.audioBytes.size()) {
            // Without this mark the next read would give the same audio sample again and never
            // reach the frame.
            audioDone_ = true;
            *stream = 1;
            *has = true;
            s->data.assign(g_script.audioBytes[size_t(frame_)], uint8_t(frame_));
            return 0;
        }
        audioDone_ = false;
        *stream = 0;
        *has = true;
        s->time = frame_ * kFrame;
        s->duration = kFrame;
        // Two rows of 12 bytes: 8 bytes of pixels and 4 of padding, which must not show up in the
        // fetched picture.
        s->data.assign(24, 0);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                // Blue tells the frame, green the column and red the row. Frame 1 at x = 1, y = 0
                // gives B 11, G 21, R 30, so swapped channels or rows show at once.
                uint8_t* p = s->data.data() + y * 12 + x * 4;
                p[0] = uint8_t(10 + frame_);  // B
                p[1] = uint8_t(20 + x);       // G
                p[2] = uint8_t(30 + y);       // R
                p[3] = 0;                     // X
            }
        ++frame_;
        return 0;
    }
    int32_t SetCurrentPosition(int64_t t) override {
        ++g_seeks;
        // Rounds down to the frame that contains the time: 667,000 units give frame 2, as two
        // frames end at 666,666.
        frame_ = int32_t(t / kFrame);
        // The frame sought to gets its audio sample again, even if that sample was already read
        // before the seek.
        audioDone_ = false;
        return 0;
    }

private:
    int32_t frame_ = 0;
    bool audioDone_ = false;
};

int32_t CreateFake(const char*, std::unique_ptr<mf::SourceReader>* out) {
    // On failure the out pointer is left as it was, so the caller gets an error and no reader.
    if (g_script.failOpen < 0) return g_script.failOpen;
    *out = std::make_unique<FakeReader>();
    return 0;
}

// Recorded audio calls.
struct AudioLog {
    std::vector<int32_t> queued;  // lengths
    int32_t queues = 0, plays = 0, freed = 0, stops = 0, buffersMade = 0, buffersDeleted = 0;
    // Set by the tests; queueing a buffer does not raise it and freeing one does not lower it.
    int32_t held = 0;  // what the queue reports it still holds
    bool playing = false;
    // Starts at a value no test sets, so a gain that was never applied cannot pass for a real one.
    float lastGain = -5;
};
AudioLog g_audio;

VideoAudioOps FakeAudio() {
    VideoAudioOps o;
    // Buffers count up from 100, queues from 40, and the voice is 7. The fakes hand these ids out
    // but do not check them when they come back.
    o.createBuffer = [] { return 100 + g_audio.buffersMade++; };
    o.deleteBuffer = [](int32_t) { ++g_audio.buffersDeleted; };
    // Refuses a piece larger than one buffer, so the player has to split long samples before it
    // fills.
    o.fillBuffer = [](int32_t, const uint8_t*, int32_t n) { return n <= kVideoAudioBufferBytes; };
    o.queueCreate = [](int32_t, int32_t) { return 40 + g_audio.queues++; };
    o.queueBuffer = [](int32_t, int32_t, int32_t n) {
        g_audio.queued.push_back(n);
        return 0;
    };
    o.queueFree = [](int32_t) { return ++g_audio.freed > 0; };
    o.queueNumBuffers = [](int32_t) { return g_audio.held; };
    o.play = [](int32_t, double) {
        ++g_audio.plays;
        // Stays true until stop, so the player sees a running voice and has no reason to start a
        // second one.
        g_audio.playing = true;
        return 7;
    };
    o.isPlaying = [](int32_t) { return g_audio.playing; };
    o.setGain = [](int32_t, float g) { g_audio.lastGain = g; };
    o.stop = [](int32_t) {
        ++g_audio.stops;
        g_audio.playing = false;
    };
    return o;
}

std::vector<std::string> g_events;
int64_t g_frameMicroseconds = 0;

class VideoPlayerTest : public ::testing::Test {
protected:
    // Also called by hand inside the table tests, so it has to set up everything a case may have
    // changed, including the probe and the script.
    void SetUp() override {
        g_script = Script{};
        g_audio = AudioLog{};
        g_events.clear();
        g_seeks = 0;
        g_frameMicroseconds = 16666;
        g_VideoCreateReader = CreateFake;
        g_VideoProbeLibraries = [] { return true; };
        g_VideoAudioOps = FakeAudio();
        g_VideoQueueEvent = [](const char* t) { g_events.push_back(t); };
        g_VideoFrameMicroseconds = [] { return g_frameMicroseconds; };
    }
    void TearDown() override {
        // Has to come first: the player may still release buffers or stop its voice, and those
        // calls should reach the fakes, not the real audio functions.
        Video_Shutdown();
        g_VideoCreateReader = savedCreate;
        g_VideoProbeLibraries = savedProbe;
        g_VideoAudioOps = Video_DefaultAudioOps();
        g_VideoQueueEvent = savedEvent;
        g_VideoFrameMicroseconds = savedClock;
    }
    // Answers 1 for a new picture, 2 when there is nothing new to show yet, and 0 when the player
    // is closed. The picture is 2 x 2 x 4 = 16 bytes.
    int32_t Fetch() { return Video_GetFrame(pixels, 2, 2); }
    // Updates with a frame time until the clock has passed the decoded time.
    void UpdateUntilDue() {
        // A frame of 333,333 units is a little longer than two steps of 16,666 microseconds
        // (333,320 units), so a few updates are enough. The limit of 100 ends the loop if the
        // clock stands still. A player must exist.
        for (int i = 0; i < 100 && Video_Player()->clock < Video_Player()->decodedTime; ++i) Video_Update();
    }
    audio_test::Consoles consoles;
    uint8_t pixels[16] = {};
    // The saved values are taken when the fixture is constructed, before the first SetUp, so
    // calling SetUp again in a loop cannot overwrite them with the fakes.
    decltype(g_VideoCreateReader) savedCreate = g_VideoCreateReader;
    decltype(g_VideoProbeLibraries) savedProbe = g_VideoProbeLibraries;
    decltype(g_VideoQueueEvent) savedEvent = g_VideoQueueEvent;
    decltype(g_VideoFrameMicroseconds) savedClock = g_VideoFrameMicroseconds;
};

// Walks one player through its whole life: open, first fetch, pause, resume, end of file, closing,
// and a second open.
TEST_F(VideoPlayerTest, PlaysToTheEndThenClosesWithItsEvents) {
    Video_Open("a.mkv");
    ASSERT_NE(Video_Player(), nullptr);
    EXPECT_EQ(g_events, std::vector<std::string>{"video_start"});
    EXPECT_EQ(Video_GetStatus(), 2);
    EXPECT_EQ(Video_GetDrawStatus(), 0);
    EXPECT_EQ(Video_GetDuration(), 99);  // 3 x 33.3333 ms, whole milliseconds
    EXPECT_EQ(Video_GetWidth(), 2u);

    // Before the first fetch the clock stands still.
    for (int i = 0; i < 5; ++i) Video_Update();
    EXPECT_EQ(Video_Player()->clock, 0);

    // The first fetch decodes frame 0 whatever the clock says; from here on updates move the
    // clock.
    ASSERT_EQ(Fetch(), 1);
    // B, G, R, X rows 12 bytes apart become packed R, G, B, 255.
    const uint8_t expected[16] = {30, 20, 10, 255, 30, 21, 10, 255, 31, 20, 10, 255, 31, 21, 10, 255};
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 16), std::vector<uint8_t>(expected, expected + 16));
    EXPECT_EQ(Fetch(), 2);  // not due yet
    // No update has run since the fetch, so this is the end of the decoded frame, 333,333 units,
    // in whole milliseconds.
    EXPECT_EQ(Video_GetPosition(), 33);

    // Paused: nothing is fetched and the clock waits.
    Video_Pause();
    EXPECT_EQ(Video_GetStatus(), 3);
    const int64_t clock = Video_Player()->clock;
    Video_Update();
    EXPECT_EQ(Video_Player()->clock, clock);
    EXPECT_EQ(Fetch(), 2);
    Video_Resume();
    EXPECT_EQ(Video_GetStatus(), 2);

    for (int frame = 1; frame < 3; ++frame) {
        UpdateUntilDue();
        ASSERT_EQ(Fetch(), 1) << frame;
        // Byte 2 of the packed picture is blue, which holds 10 plus the frame number.
        EXPECT_EQ(pixels[2], 10 + frame);
    }
    // Frame 2 must be over first. Otherwise the fetch would also answer 2, but as not due, without
    // reading the end of the file.
    UpdateUntilDue();
    // The end of the file ends the player inside the fetch ...
    EXPECT_EQ(Fetch(), 2);
    EXPECT_EQ(Video_Player()->state.load(), kVideoStateEnding);
    EXPECT_EQ(g_events.size(), 1u);
    // ... and the next update closes it.
    Video_Update();
    EXPECT_EQ(Video_Player()->state.load(), kVideoStateClosed);
    EXPECT_EQ(g_events, (std::vector<std::string>{"video_start", "video_end"}));
    EXPECT_EQ(Video_GetStatus(), 0);
    EXPECT_EQ(Video_GetDrawStatus(), -1);
    EXPECT_EQ(Fetch(), 0);
    // The buffers are made and deleted although this script never delivers an audio sample.
    EXPECT_EQ(g_audio.buffersDeleted, kVideoAudioBuffers);

    // A closed player is reused by the next open.
    Video_Open("b.mkv");
    EXPECT_EQ(Video_GetStatus(), 2);
    EXPECT_EQ(g_events.back(), "video_start");
}

TEST_F(VideoPlayerTest, OpenRequestsThatAreRefused) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas cannot capture and work through the globals.
        void (*prepare)();
        // Looked for as a part of the output, so a message may stop before text that varies.
        const char* message;
        bool playerAfter;
    } const cases[] = {
        {"while another plays", [] { Video_Open("first"); }, "Please close video player before attempting to play a new one\n",
         true},
        {"reader fails", [] { g_script.failOpen = -5; }, "Video player being freed\n", false},
        {"no video stream", [] { g_script.videoStream = false; }, "Video player being freed\n", false},
        {"frame too wide", [] { g_script.width = 8193; }, "Unable to retrieve frame size from video Error: ", false},
        {"no libraries", [] { g_VideoProbeLibraries = [] { return false; }; },
         "Unable to load libavformat, disabling video playback\n", false},
    };
    for (const Case& c : cases) {
        SetUp();
        c.prepare();
        // Taken after prepare, because the first case already has the event of its own successful
        // open.
        const size_t eventsBefore = g_events.size();
        consoles.ClearAll();
        Video_Open("second");
        EXPECT_NE(consoles.Debug().find(c.message), std::string::npos) << c.name << ": " << consoles.Debug();
        EXPECT_EQ(Video_Player() != nullptr, c.playerAfter) << c.name;
        // A refused open queues nothing.
        EXPECT_EQ(g_events.size(), eventsBefore) << c.name;
        if (c.playerAfter) {
            EXPECT_EQ(Video_GetStatus(), 2) << c.name;
        }
        // gtest calls TearDown once more after the loop, so Video_Shutdown must also cope with no
        // player being open.
        TearDown();
    }
}

TEST_F(VideoPlayerTest, LoopingRewindsTheClockAndTheDecodedTime) {
    g_script.frames = 2;
    Video_Open("a");
    // The argument is a real used as a switch: 0.7 turns looping on here, while 0.5 turns it off
    // at the end of the test.
    Video_EnableLoop(0.7);
    EXPECT_EQ(Video_IsLooping(), 1);
    ASSERT_EQ(Fetch(), 1);
    UpdateUntilDue();
    ASSERT_EQ(Fetch(), 1);
    UpdateUntilDue();
    // The end rewinds to 0, both clocks go back to 0, no event, still playing;
    // the next fetch decodes frame 0 again.
    EXPECT_EQ(Fetch(), 2);
    EXPECT_EQ(g_seeks, 1);
    EXPECT_EQ(Video_Player()->clock, 0);
    EXPECT_EQ(Video_Player()->decodedTime, 0);
    ASSERT_EQ(Fetch(), 1);
    EXPECT_EQ(pixels[2], 10);
    // Back to one frame length, so the second round starts over and is not added to the time of
    // the first.
    EXPECT_EQ(Video_Player()->decodedTime, kFrame);
    EXPECT_EQ(g_events.size(), 1u);
    EXPECT_EQ(Video_GetStatus(), 2);
    Video_EnableLoop(0.5);
    EXPECT_EQ(Video_IsLooping(), 0);
}

TEST_F(VideoPlayerTest, AudioIsSplitOverFreeBuffersAndDroppedWhenNoneIsFree) {
    struct Case {
        const char* name;
        std::vector<size_t> bytes;
        // Applied after the first fetch, so the first sample finds the queue empty in each case.
        int32_t held;  // buffers the queue still holds when the later samples arrive
        std::vector<int32_t> queued;
    } const cases[] = {
        {"one small sample", {1000}, 0, {1000}},
        {"10,000 bytes fill three buffers", {10000}, 0, {4096, 4096, 1808}},
        {"all buffers held: the second is dropped", {100, 200}, 16, {100}},
        {"one buffer free: the rest is dropped", {100, 9000}, 15, {100, 4096}},
    };
    for (const Case& c : cases) {
        SetUp();
        g_script.audioBytes = c.bytes;
        // One frame per audio sample, so each fetch in the loop brings exactly one sample with it.
        g_script.frames = int32_t(c.bytes.size());
        Video_Open("a");
        ASSERT_EQ(Fetch(), 1) << c.name;
        g_audio.held = c.held;
        for (size_t i = 1; i < c.bytes.size(); ++i) {
            UpdateUntilDue();
            Fetch();
        }
        // In the last case 16 - 15 = 1 buffer is free: of 9,000 bytes 4,096 are queued and 4,904
        // are lost, without an error.
        EXPECT_EQ(g_audio.queued, c.queued) << c.name;
        EXPECT_EQ(g_audio.queues, 1) << c.name;
        EXPECT_EQ(g_audio.plays, 1) << c.name;
        TearDown();
    }
}

TEST_F(VideoPlayerTest, VolumeSeekAndCloseRequests) {
    // Without audio the volume reads 1 whatever was asked.
    g_script.audio = false;
    Video_Open("a");
    Video_SetVolume(0.25);
    EXPECT_EQ(Video_GetVolume(), 1.0);
    // Closed before the script is replaced, since an open reader would see the new script at once.
    Video_Shutdown();

    g_script = Script{};
    g_script.audioBytes = {100};
    Video_Open("a");
    EXPECT_EQ(Video_GetVolume(), 0.0);  // no voice yet
    // This fetch brings the 100 audio bytes that start the voice; the volume can be set and read
    // back from here on.
    ASSERT_EQ(Fetch(), 1);
    Video_SetVolume(0.25);
    EXPECT_EQ(Video_GetVolume(), 0.25);
    EXPECT_FLOAT_EQ(g_audio.lastGain, 0.25f);
    Video_SetVolume(-1);  // never applied
    EXPECT_EQ(Video_GetVolume(), 0.25);
    // An update must not pass the refused -1 on to the voice either.
    Video_Update();
    EXPECT_FLOAT_EQ(g_audio.lastGain, 0.25f);

    Video_SeekTo(66.7);
    EXPECT_EQ(g_seeks, 1);
    g_script.canSeek = false;
    Video_Shutdown();
    // Opened anew so that the player meets a reader without the seek flag from the start.
    Video_Open("a");
    consoles.ClearAll();
    Video_SeekTo(10);
    EXPECT_EQ(g_seeks, 1);
    EXPECT_EQ(consoles.Debug(), "Error seeking video (No capability)\n");

    Video_Close();
    // Closing only marks the player; the event and the release wait for the next update, as at the
    // end of a file.
    EXPECT_EQ(Video_Player()->state.load(), kVideoStateEnding);
    Video_Update();
    EXPECT_EQ(g_events.back(), "video_end");
    EXPECT_EQ(Video_GetDrawStatus(), -1);
}

}  // namespace video_player_test
