// The input recorder: recordings round-trip through the save area for each
// flag word, every refusal logs its message and changes nothing, playback
// ends one step after the last frame with the System Event, and hostile
// recordings are cut or refused without harm.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "runner/Buffer/BufferTable.h"
#include "runner/CommandLine.h"
#include "runner/Code/GC.h"
#include "runner/Function/Random.h"
#include "runner/Graphics/FrameTiming.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/IO/GR_Window.h"
#include "runner/IO/IO_Main.h"
#include "runner/IO/IO_Record.h"
#include "runner/IO/IO_Session.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Script/CompiledGame.h"
#include "runner/Run/AsyncEvents.h"
#include "runner/Support/Timing.h"
#include "runner/Win32/Win32_Window.h"
#include "tests/runner/IO/FileAreaFixture.h"

namespace io_record_test {

using file_area_test::FileAreaTest;

class IORecord : public FileAreaTest {
protected:
    void SetUp() override {
        FileAreaTest::SetUp();
        Window_ClearPointers();
        IO_Record_Reset();
        IO_Init();
        IO_StartFrame();
    }
    void TearDown() override {
        IO_Record_Reset();
        IO_End();
        Window_ClearPointers();
        Async_FreeAll();
        Buffer_DeleteAll();
        FileAreaTest::TearDown();
    }
    static std::string Typed() {
        char buffer[5000];
        IO_GetKeyboardString(buffer, sizeof buffer);
        return buffer;
    }
    // What the scripts can read in this step.
    static std::string Observe() {
        std::string s = "A" + std::to_string(IO_Key_Down(65)) + std::to_string(IO_Key_Pressed(65)) +
                        std::to_string(IO_Key_Released(65)) + " any" + std::to_string(IO_AnyKeyFlag(0)) +
                        " text '" + Typed() + "'";
        for (int32_t d : {0, 5}) {
            s += " d" + std::to_string(d) + "(" + std::to_string(IO_GetDeviceX(d)) + "," +
                 std::to_string(IO_GetDeviceY(d)) + ")" + std::to_string(IO_Button_Down(1, d)) +
                 std::to_string(IO_Button_Pressed(1, d)) + std::to_string(IO_Button_Released(1, d));
        }
        s += " wheel" + std::to_string(IO_Wheel_Up(0));
        return s;
    }
    // The live input of step k of a short session.
    static void Live(int32_t k) {
        IO_OnMouseMove(10 * k, 5 * k);
        IO_OnDeviceContact(5, 100 + k, 200 + k, k >= 2 && k <= 4);
        switch (k) {
            case 1: IO_OnKeyDown(65, 0, false); IO_OnChar('a'); IO_OnChar('b'); break;
            case 2: IO_OnChar('c'); IO_OnButtonDown(1, 10 * k, 5 * k); break;
            case 3: IO_OnKeyUp(65, 0); IO_OnChar(8); IO_OnChar(8); IO_OnButtonUp(1, 10 * k, 5 * k); break;
            case 4: IO_OnChar('d'); IO_OnWheelUp(); break;
            default: break;
        }
    }
};

// Each flag word round-trips: record, save, load, play. What the recording
// holds plays back equal; what it leaves out stays live (here: nothing
// moves). The random draws after the load point equal those after the
// recording's start.
TEST_F(IORecord, EachFlagWordRoundTrips) {
    constexpr int32_t kSteps = 6;
    for (int32_t flags : {1, 2, 4}) {
        IO_Record_Reset();
        IO_Init();
        IO_StartFrame();
        Random_SeedShifted(1234);
        IO_Record_Start(flags);
        ASSERT_TRUE(IO_Record_IsRecording());
        std::vector<std::string> recorded;
        std::vector<uint32_t> draws;
        for (int32_t k = 0; k < kSteps; ++k) {
            Live(k);
            IO_StartFrame();
            recorded.push_back(Observe());
            draws.push_back(Random_Next());
        }
        IO_Record_Save("session.rec");
        ASSERT_FALSE(IO_Record_IsRecording());

        IO_Init();
        IO_StartFrame();
        Random_SeedShifted(99);
        ASSERT_TRUE(IO_Playback_Load("session.rec")) << flags;
        EXPECT_EQ(IO_Record_FrameCount(), kSteps);
        IO_Playback_Start();
        for (int32_t k = 0; k < kSteps; ++k) {
            IO_StartFrame();
            const std::string got = Observe();
            const std::string& want = recorded[size_t(k)];
            if (flags == 2) {
                EXPECT_EQ(got.substr(got.find(" d0")), want.substr(want.find(" d0"))) << "step " << k;
            }
            if (flags == 1) {
                // Device 0 and the wheel replay; device 5 stays live (nothing).
                EXPECT_EQ(got.substr(got.find(" d0"), got.find(" d5") - got.find(" d0")),
                          want.substr(want.find(" d0"), want.find(" d5") - want.find(" d0")))
                    << "step " << k;
                EXPECT_EQ(IO_GetDeviceX(5), 0) << "device 5 is not in the recording";
            }
            if (flags == 4) {
                // The keys and the text replay on the step they were
                // recorded on.
                EXPECT_EQ(got.substr(0, 9), want.substr(0, 9)) << "step " << k;
                EXPECT_EQ(got.substr(got.find("text"), got.find(" d0") - got.find("text")),
                          want.substr(want.find("text"), want.find(" d0") - want.find("text")))
                    << "step " << k;
                EXPECT_EQ(IO_GetDeviceX(0), 0) << "the mouse stays live";
            }
            EXPECT_EQ(Random_Next(), draws[size_t(k)]) << "flags " << flags << " step " << k;
        }
        if (flags == 4) {
            IO_StartFrame();
            EXPECT_EQ(Typed(), "ad") << "backspaces replay as negative length changes";
        }
    }
}

// Playback ends one step after the last frame: the message, playing off and
// one System Event queued.
TEST_F(IORecord, PlaybackEndsOneStepAfterTheLastFrame) {
    IO_Record_Start(1);
    for (int32_t k = 0; k < 3; ++k) IO_StartFrame();
    IO_Record_Save("three.rec");
    ASSERT_TRUE(IO_Playback_Load("three.rec"));
    IO_Playback_Start();
    for (int32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(DebugOutput([] { IO_StartFrame(); }), "") << k;
        EXPECT_TRUE(IO_Playback_IsPlaying());
    }
    const int32_t before = Async_RequestCount();
    const std::string out = DebugOutput([] { IO_StartFrame(); });
    EXPECT_EQ(out.rfind("Ending playback as we have reached the end of the buffer ", 0), 0u) << out;
    EXPECT_FALSE(IO_Playback_IsPlaying());
    EXPECT_EQ(Async_RequestCount(), before + 1);
    EXPECT_EQ(DebugOutput([] { IO_StartFrame(); }), "") << "nothing more once it ended";
}

// Every refusal logs its message and changes nothing.
TEST_F(IORecord, RefusalsByTable) {
    struct Row {
        const char* what;
        void (*setUp)();
        void (*act)();
        const char* message;
    } rows[] = {
        {"frame while not recording", [] {}, [] { IO_Record_Frame(); }, "Not recording, can't record frame\n"},
        {"record while recording", [] { IO_Record_Start(4); }, [] { IO_Record_Start(1); },
         "Input already recording, can't record\n"},
        {"record buffer deleted", [] { IO_Record_Start(4); }, [] {
             for (int32_t i = 0; i < 4; ++i) Buffer_Delete(i);
             IO_Record_Frame();
         },
         "Unable to find RecordBuffer, can't record frame\n"},
        {"save without a buffer", [] {}, [] { IO_Record_Save("x.rec"); },
         "Unable to find RecordBuffer, can't save recording\n"},
        {"load a missing file", [] {}, [] { IO_Playback_Load("missing.rec"); },
         "Unable to load file unable to playback input missing.rec\n"},
        {"playback frame without a play buffer", [] {}, [] { IO_Playback_Frame(); },
         "Unable to find PlayBuffer, can't playback frame\n"},
        {"playback start while recording", [] { IO_Record_Start(4); }, [] { IO_Playback_Start(); },
         "Input already recording, can't playback\n"},
        {"playback frame while recording", [] { IO_Record_Start(4); }, [] { IO_Playback_Frame(); },
         "Recording, can't playback frame\n"},
        {"playback start while playing", [] { IO_Playback_Start(); }, [] { IO_Playback_Start(); },
         "Input already playing back\n"},
        {"record while playing", [] { IO_Playback_Start(); }, [] { IO_Record_Start(4); },
         "Input already playing back, can't record\n"},
    };
    for (const Row& r : rows) {
        IO_Record_Reset();
        r.setUp();
        const bool recording = IO_Record_IsRecording(), playing = IO_Playback_IsPlaying();
        EXPECT_EQ(DebugOutput(r.act), r.message) << r.what;
        if (std::string(r.what) != "record buffer deleted") {
            EXPECT_EQ(IO_Record_IsRecording(), recording) << r.what;
        }
        EXPECT_EQ(IO_Playback_IsPlaying(), playing) << r.what;
    }
}

// Recordings made by hand: a header and frame bytes, compressed.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& S32(int32_t v) {
        for (int k = 0; k < 4; ++k) b.push_back(uint8_t(uint32_t(v) >> (8 * k)));
        return *this;
    }
    Bytes& Header(int32_t flags, int32_t frames, int32_t version = 20833) {
        S32(version).S32(7).S32(3);
        for (int k = 0; k < 64; ++k) S32(k < 16 ? 1000 + k : 0);
        S32(0).S32(frames).S32(flags);
        b.push_back(0);  // the empty text
        return *this;
    }
    // A device-0 frame at (x, y) with no buttons or wheel.
    Bytes& DeviceFrame(int32_t x, int32_t y) {
        S32(x).S32(y).S32(0).S32(0);
        for (int k = 0; k < kIOButtonCount * 3 + 2; ++k) S32(0);
        return *this;
    }
    // A keyboard frame with a length change n and its characters.
    Bytes& KeyFrame(int32_t n, const std::vector<uint32_t>& chars, int32_t lastKey = 65) {
        S32(lastKey).S32(0).S32('x').S32(n);
        for (uint32_t c : chars) S32(int32_t(c));
        for (int k = 0; k < 256 * 3 + 3; ++k) S32(k == 65 * 3 ? 1 : (k == 66 * 3 ? 7 : 0));
        return *this;
    }
    std::string Compressed() const {
        uLongf n = compressBound(uLong(b.size()));
        std::string out(n, '\0');
        compress2(reinterpret_cast<Bytef*>(out.data()), &n, b.data(), uLong(b.size()), 6);
        out.resize(n);
        return out;
    }
};

bool Load(const std::string& z) {
    return IO_Playback_LoadBytes(reinterpret_cast<const uint8_t*>(z.data()), int32_t(z.size()), "test");
}

// A version other than 20833 is refused with its message and nothing is
// replaced; a load restores the 16 state words and the index modulo 16.
TEST_F(IORecord, VersionMismatchAndTheRandomState) {
    Random_SeedShifted(5);
    const uint32_t expected = Random_Next();
    Random_SeedShifted(5);
    std::string out = DebugOutput([] { EXPECT_FALSE(Load(Bytes().Header(4, 1, 20832).KeyFrame(0, {}).Compressed())); });
    EXPECT_EQ(out, "Version mismatch in input playback 20832 to 20833 \n");
    EXPECT_EQ(Random_Next(), expected) << "the generator is untouched";
    out = DebugOutput([] { EXPECT_TRUE(Load(Bytes().Header(4, 1).KeyFrame(0, {}).Compressed())); });
    EXPECT_EQ(out, "Found input playback of 1 frames \n");
    RandomState s;
    Random_GetState(&s);
    EXPECT_EQ(s.bytes[0] | s.bytes[1] << 8, 1000);
    EXPECT_EQ(s.bytes[64], 3) << "index 3";
    EXPECT_EQ(s.bytes[68], 7) << "seed 7";
    for (const char* bad : {"", "not zlib at all"}) {
        EXPECT_FALSE(IO_Playback_LoadBytes(reinterpret_cast<const uint8_t*>(bad), int32_t(std::strlen(bad)), "bad"));
    }
    EXPECT_FALSE(Load(Bytes().S32(20833).S32(1).Compressed())) << "a header cut short";
}

// Hostile frames: a length change below the text clamps at 0, characters
// past 1024 are cut, surrogates and code points past U+10FFFF become
// U+FFFD, flag values other than 0 and 1 and keys past 255 are ignored, and
// a frame cut short ends playback.
TEST_F(IORecord, HostileFramesAreCut) {
    Bytes rec;
    rec.Header(4, 3).KeyFrame(2, {'h', 'i'}).KeyFrame(-5000, {}).KeyFrame(0, {}, 999);
    rec.b.resize(rec.b.size() - 40);  // the third frame loses its end
    ASSERT_TRUE(Load(rec.Compressed()));
    IO_Playback_Start();
    IO_StartFrame();
    EXPECT_TRUE(IO_Key_Down(65));
    EXPECT_FALSE(IO_Key_Down(66)) << "a flag value of 7 is ignored";
    EXPECT_EQ(IO_GetLastKey(), 65);
    EXPECT_EQ(Typed(), "hi");
    IO_StartFrame();
    EXPECT_EQ(Typed(), "") << "-5000 clamps at 0";
    const std::string out = DebugOutput([] { IO_StartFrame(); });
    EXPECT_EQ(out.rfind("Ending playback as we have reached the end of the buffer", 0), 0u) << out;
    EXPECT_FALSE(IO_Playback_IsPlaying()) << "a frame cut short ends playback";
    EXPECT_NE(IO_GetLastKey(), 999) << "nothing of the cut frame is applied";
}

// A flag word that records nothing (0, or only bits above 2) has no frames
// after its header, so playback ends at the first step whatever follows;
// recorded positions far outside any window are clamped, and the moves
// between them stay in range (no overflow between -2e9 and 2e9).
TEST_F(IORecord, HostileFlagWordsAndPositions) {
    for (int32_t flags : {0, 8, 64}) {
        Bytes rec;
        rec.Header(flags, 5);
        rec.b.resize(rec.b.size() + 64, 0);
        ASSERT_TRUE(Load(rec.Compressed())) << flags;
        IO_Playback_Start();
        for (int32_t k = 0; k < 3 && IO_Playback_IsPlaying(); ++k) IO_StartFrame();
        EXPECT_FALSE(IO_Playback_IsPlaying()) << "flags " << flags;
        IO_Record_Reset();
    }
    Bytes rec;
    rec.Header(1, 3).DeviceFrame(-2000000000, 2000000000).DeviceFrame(2000000000, -2000000000).DeviceFrame(7, 8);
    ASSERT_TRUE(Load(rec.Compressed()));
    IO_Playback_Start();
    // The frame start takes the move before the frame's positions arrive:
    // each step's move is that of the step before.
    IO_StartFrame();
    EXPECT_EQ(IO_GetDeviceX(0), -(1 << 24));
    EXPECT_EQ(IO_GetDeviceY(0), 1 << 24);
    IO_StartFrame();
    EXPECT_EQ(IO_GetDeviceX(0), 1 << 24);
    EXPECT_EQ(IO_GetMouseDeltaX(), -(1 << 24));
    IO_StartFrame();
    EXPECT_EQ(IO_GetDeviceX(0), 7);
    EXPECT_EQ(IO_GetMouseDeltaX(), 2 << 24) << "from -2e9 to 2e9, clamped";
    IO_StartFrame();
    EXPECT_EQ(IO_GetMouseDeltaX(), 7 - (1 << 24));
}

TEST_F(IORecord, LongTextIsCutAndBadCodePointsReplaced) {
    std::vector<uint32_t> many(1100, 'z');
    many[0] = 0xD800;
    many[1] = 0x110000;
    ASSERT_TRUE(Load(Bytes().Header(4, 1).KeyFrame(1100, many, 999).KeyFrame(0, {}).Compressed()));
    IO_Playback_Start();
    IO_StartFrame();
    EXPECT_NE(IO_GetLastKey(), 999);
    IO_StartFrame();
    const std::string t = Typed();
    EXPECT_EQ(t.substr(0, 6), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(t.size(), 6u + 1022u) << "1024 characters";
}

// Typed text counts on the frame it was recorded on, as the keys do: a game
// that writes the buffer back during its step keeps what was typed.
TEST_F(IORecord, TypedTextArrivesOnItsOwnFrame) {
    ASSERT_TRUE(Load(Bytes().Header(4, 2).KeyFrame(1, {'V'}).KeyFrame(1, {'A'}).Compressed()));
    IO_Playback_Start();
    IO_StartFrame();
    EXPECT_EQ(Typed(), "V");
    IO_SetKeyboardString(Typed().c_str());
    IO_StartFrame();
    EXPECT_EQ(Typed(), "VA");
}

// The bundle is read before the save area.
TEST_F(IORecord, BundleBeforeSaveArea) {
    WriteFile(bundle + "both.rec", Bytes().Header(4, 2).KeyFrame(0, {}).KeyFrame(0, {}).Compressed());
    WriteFile(save + "both.rec", Bytes().Header(4, 1).KeyFrame(0, {}).Compressed());
    EXPECT_EQ(DebugOutput([] { IO_Playback_Load("both.rec"); }), "Found input playback of 2 frames \n");
    WriteFile(save + "only.rec", Bytes().Header(4, 1).KeyFrame(0, {}).Compressed());
    EXPECT_EQ(DebugOutput([] { IO_Playback_Load("only.rec"); }), "Found input playback of 1 frames \n");
}

// An input source installed for step 7 runs in place of playback; the cursor
// follows device 0 and is not polled.
TEST_F(IORecord, AnInputSourceScriptsEachFrame) {
    static int32_t s_step;
    s_step = 0;
    IO_SetFrameInputSource([] {
        ++s_step;
        IO_Input_SetKey(70, true, s_step == 1, false);
        IO_Input_SetDevicePosition(0, 7 * s_step, 3);
    });
    IO_OnMouseMove(500, 500);
    IO_StartFrame();
    EXPECT_TRUE(IO_Key_Pressed(70));
    EXPECT_EQ(IO_GetMouseX(), 7);
    IO_StartFrame();
    EXPECT_FALSE(IO_Key_Pressed(70));
    EXPECT_TRUE(IO_Key_Down(70));
    EXPECT_EQ(IO_GetMouseX(), 14);
    IO_SetFrameInputSource(nullptr);
}

}  // namespace io_record_test

namespace io_record_test {

// The raw input file: a session recorded with "-record" replays with
// "-playback" every key and button flag per frame, the mouse position moves
// device 0 and the cursor, and once the file ends no live input returns.
TEST_F(IORecord, RawFileRecordsAndReplaysEveryFrame) {
    const std::string path = root + "raw.input";
    char* const savedRecord = g_RecordFile;
    char* const savedPlayback = g_PlaybackFile;
    std::string name = path;
    g_RecordFile = name.data();
    g_PlaybackFile = nullptr;
    IO_Init();
    constexpr int32_t kSteps = 6;
    std::vector<std::string> recorded;
    for (int32_t k = 0; k < kSteps; ++k) {
        Live(k);
        IO_StartFrame();
        recorded.push_back(Observe() + " mouse " + std::to_string(IO_GetMouseX()));
    }
    IO_End();
    ASSERT_EQ(ReadFile(path)->size(), size_t(kSteps) * kIORawRecordSize);

    g_RecordFile = name.data();  // playback wins when both are asked for
    g_PlaybackFile = name.data();
    IO_Init();
    EXPECT_TRUE(IO_Raw_IsPlaying());
    for (int32_t k = 0; k < kSteps; ++k) {
        IO_OnKeyDown(90, 0, false);  // live input is ignored
        IO_OnMouseMove(999, 999);
        IO_StartFrame();
        const std::string got = Observe() + " mouse " + std::to_string(IO_GetMouseX());
        const std::string& want = recorded[size_t(k)];
        // Device 5's position is not part of a record.
        EXPECT_EQ(got.substr(0, got.find(" d5")), want.substr(0, want.find(" d5"))) << "step " << k;
        EXPECT_EQ(got.substr(got.find(")", got.find(" d5")) + 1), want.substr(want.find(")", want.find(" d5")) + 1))
            << "step " << k;
        EXPECT_FALSE(IO_Key_Down(90));
    }
    IO_OnKeyDown(90, 0, false);
    IO_StartFrame();
    IO_StartFrame();
    EXPECT_FALSE(IO_Key_Down(90)) << "no live input after the end";
    EXPECT_EQ(ReadFile(path)->size(), size_t(kSteps) * kIORawRecordSize) << "playback writes nothing";
    IO_End();
    g_RecordFile = savedRecord;
    g_PlaybackFile = savedPlayback;
    IO_Init();
}

// A record whose text has no terminator is cut at 1024 characters; button
// and key values past their ranges are ignored.
TEST_F(IORecord, RawRecordsAreReadAsHostile) {
    std::vector<uint8_t> record(kIORawRecordSize, 0);
    for (int32_t k = 0; k < 1025; ++k) record[4 + 4 * k] = 'y';
    const size_t lastKey = 4 + 4100;
    record[lastKey] = 0xFF, record[lastKey + 1] = 0xFF;  // 65535
    const size_t lastButtons = lastKey + 8 + 768;
    record[lastButtons] = 9;
    record[lastKey + 8 + 65] = 5;  // key 65's down flag, not 0 or 1
    EXPECT_FALSE(IO_Raw_ApplyRecord(record.data(), kIORawRecordSize - 1));
    ASSERT_TRUE(IO_Raw_ApplyRecord(record.data(), kIORawRecordSize));
    EXPECT_EQ(Typed(), std::string(1024, 'y'));
    EXPECT_NE(IO_GetLastKey(), 65535);
    EXPECT_LE(IO_GetLastButton(0), 5);
    EXPECT_FALSE(IO_Key_Down(65));
}

}  // namespace io_record_test

namespace io_record_test {

// "-inputrecord": the session records with flags 5 from frame 0 and writes
// the file (outside the save area) at game end, headed "window WxH".
TEST_F(IORecord, TheRunnersRecordingOptionWritesItsFileAtGameEnd) {
    const std::string path = root + "session.rec";
    std::string name = path;
    char* const saved = g_InputRecordFile;
    g_InputRecordFile = name.data();
    GR_Window_SetFallbackClientSize(320, 200);
    ASSERT_TRUE(IO_Session_Begin());
    EXPECT_TRUE(IO_Record_IsRecording());
    for (int32_t k = 0; k < 4; ++k) {
        Live(k);
        IO_StartFrame();
    }
    IO_Session_End();
    g_InputRecordFile = saved;
    GR_Window_SetFallbackClientSize(0, 0);
    const std::optional<std::string> file = ReadFile(path);
    ASSERT_TRUE(file.has_value());
    IO_Record_Reset();
    ASSERT_TRUE(Load(*file));
    EXPECT_STREQ(IO_Record_GetText(), "window 320x200");
    EXPECT_EQ(IO_Record_FrameCount(), 4);
}

// A session's end lets its recorder's buffers go while the buffer table still
// holds them: the next pass of the runner (after the shut-down emptied the
// table) starts its playback again and leaves the buffers of its game alone.
TEST_F(IORecord, ASecondPassPlaysAgainAndKeepsTheNewPassesBuffers) {
    const std::string path = root + "again.rec";
    std::string name = path;
    char* const savedRecord = g_InputRecordFile;
    char* const savedPlayback = g_InputPlaybackFile;
    g_InputRecordFile = name.data();
    ASSERT_TRUE(IO_Session_Begin());
    for (int32_t k = 0; k < 3; ++k) {
        Live(k);
        IO_StartFrame();
    }
    IO_Session_End();
    g_InputRecordFile = nullptr;
    g_InputPlaybackFile = name.data();
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        std::vector<int32_t> gameBuffers;
        for (int i = 0; i < 1 + 2 * pass; ++i) gameBuffers.push_back(Buffer_Create(16, 0, 1));
        ASSERT_TRUE(IO_Session_Begin());
        EXPECT_TRUE(IO_Session_IsPlayback());
        EXPECT_EQ(IO_Record_FrameCount(), 3);
        for (int32_t b : gameBuffers) EXPECT_NE(Buffer_Get(b), nullptr) << "the game's buffer " << b << " survives";
        IO_Session_End();
        EXPECT_FALSE(IO_Playback_IsPlaying());
        Buffer_DeleteAll();  // as the shut-down between two passes
    }
    g_InputRecordFile = savedRecord;
    g_InputPlaybackFile = savedPlayback;
}

}  // namespace io_record_test

namespace io_record_test {

// "-fixedstep": the clock is fixed from start-up, before the game's data
// loads, so a seed the game takes from the clock while it starts is the
// same in every fixed-step run; the session then steps it one frame period
// a frame and gives the real clock back at its end. Without the option the
// real clock stays. While it stands still within a frame the collector is
// told, or no step of it would ever reach its budget.
TEST_F(IORecord, AFixedStepRunReadsTheSameClockFromItsStart) {
    const bool saved = g_FixedStep;
    g_FixedStep = false;
    IO_Session_FixClock();
    EXPECT_NE(Timing_GetOriginReading(), 0) << "no option: the real clock";
    EXPECT_FALSE(g_GCClockStandsStill);

    g_FixedStep = true;
    double seeds[2] = {};
    for (double& seed : seeds) {
        IO_Session_FixClock();
        EXPECT_EQ(Timing_GetMicroseconds(), kIOSessionClockOrigin);
        vnl::Local r;
        F_Randomize(r, nullptr, nullptr, 0, nullptr);
        seed = vnl::Real(r);
        ASSERT_TRUE(IO_Session_Begin());
        EXPECT_EQ(Timing_GetMicroseconds(), kIOSessionClockOrigin) << "the session goes on from the fixed reading";
        EXPECT_TRUE(g_GCClockStandsStill) << "the collector counts its marking against the budget";
        IO_Session_Frame();
        const double fps = GameSpeed_GetFPS(&g_GameSpeed);
        EXPECT_EQ(Timing_GetMicroseconds(),
                  kIOSessionClockOrigin + int64_t(1000000.0 / (fps >= 1.0 ? fps : 60.0)));
        IO_Session_End();
        EXPECT_NE(Timing_GetOriginReading(), 0) << "the real clock back";
        EXPECT_FALSE(g_GCClockStandsStill) << "and the collector's budget by it";
    }
    EXPECT_EQ(seeds[0], seeds[1]);
    g_FixedStep = saved;
}

// A fixed-step run presents its frames without pacing (timing method 2),
// headless without waiting for the vertical blank either, and puts the
// renderer's presentation back at its end; without the option it leaves it.
TEST_F(IORecord, AFixedStepRunPresentsUnpacedAndPutsThePresentationBack) {
    const bool savedStep = g_FixedStep, savedHeadless = g_RunnerHeadless;
    const int32_t savedMethod = g_FramePacing.timingMethod;
    const uint8_t savedVSync = g_VSyncOption;
    struct Case {
        bool fixed, headless;
        int32_t method;   // during the session
        uint8_t vsync;
    };
    for (const Case c : {Case{true, false, 2, 1}, Case{true, true, 2, 0}, Case{false, true, 3, 1}}) {
        SCOPED_TRACE(testing::Message() << "fixed " << c.fixed << " headless " << c.headless);
        g_FixedStep = c.fixed;
        g_RunnerHeadless = c.headless;
        g_FramePacing.timingMethod = 3;
        g_VSyncOption = 1;
        ASSERT_TRUE(IO_Session_Begin());
        EXPECT_EQ(g_FramePacing.timingMethod, c.method);
        EXPECT_EQ(g_VSyncOption, c.vsync);
        IO_Session_End();
        EXPECT_EQ(g_FramePacing.timingMethod, 3);
        EXPECT_EQ(g_VSyncOption, 1);
    }
    g_FixedStep = savedStep;
    g_RunnerHeadless = savedHeadless;
    g_FramePacing.timingMethod = savedMethod;
    g_VSyncOption = savedVSync;
}

}  // namespace io_record_test
