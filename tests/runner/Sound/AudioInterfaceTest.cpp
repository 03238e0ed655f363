// The interface's guard, its result reporting and its own argument checks
// of buffer sounds, play queues and streams.
#include <gtest/gtest.h>

#include "qxal/Audio_Main.h"
#include "qxal/Audio_Result.h"
#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferTable.h"
#include "tests/support/Values.h"
#include "tests/runner/Sound/AudioTestSupport.h"

namespace {

using namespace audio_test;

// Fixture that tracks what the interface tests create, so a test that stops halfway leaves no
// buffer or buffer sound for the next one. Tests make buffers through MakeBuffer, and the
// tear-down removes them along with every buffer sound still in the tables.
class InterfaceTest : public AudioTest {
protected:
    void TearDown() override {
        for (int32_t b : buffers) {
            // The use count is zeroed before the delete because a buffer sound that was never
            // freed still counts as a user of its buffer.
            if (IBuffer* buffer = Buffer_Get(b)) buffer->m_UseCount = 0;
            Buffer_Delete(b);
        }
        AudioSoundTables& t = Audio_SoundTables();
        // A buffer sound's id is its table slot plus 100000, so slot 3 is freed as id 100003.
        // Empty slots are skipped, and index only receives an output that isn't read here.
        for (size_t i = 0; i < t.bufferSounds.size(); ++i) {
            int32_t index;
            if (t.bufferSounds[i]) QXAL_BufferSoundFree(int32_t(100000 + i), &index);
        }
        AudioTest::TearDown();
    }
    // A buffer of the kind with used bytes.
    int32_t MakeBuffer(int32_t kind, uint32_t used, int32_t size = 64) {
        const int32_t b = Buffer_Create(size, kind, 1);
        // The used size is set directly, with no data written, so a test can tell the used bytes
        // from the allocated ones: 16 used of 64 makes a 17-byte request too long although the
        // block could hold it.
        Buffer_Get(b)->m_UsedSize = used;
        buffers.push_back(b);
        return b;
    }
    std::vector<int32_t> buffers;
};

// The state is 1 here, so the uninitialised guard has no reason to warn and the defaults come from
// the disabled flag alone.
TEST_F(InterfaceTest, WithoutAudioEveryCallGivesItsDefaultSilently) {
    g_AudioEnabled = false;
    g_AudioInterfaceState = 1;
    SoundPlayParams p = SoundPlayParams_Default();
    p.soundId = 0;
    EXPECT_EQ(Audio_SoundPlay(p), -1);
    EXPECT_EQ(Audio_SoundGetDuration(0), -1.0f);
    EXPECT_EQ(Audio_SoundGetPitch(0), 1.0f);
    EXPECT_STREQ(Audio_SoundGetName(0), "<undefined>");
    EXPECT_EQ(Audio_SoundGetGroupId(0), -1);
    EXPECT_EQ(Audio_Find("x"), -1);
    EXPECT_STREQ(Audio_GroupGetName(0), "<undefined>");
    EXPECT_FALSE(Audio_GroupLoad(1));
    // These arguments would be reported with audio on. The empty console at the end shows that the
    // enabled check comes before any argument check.
    EXPECT_EQ(Audio_BufferSoundCreate(-5, 0, 0, 0, 0, 9), -1);
    EXPECT_EQ(Audio_QueueCreate(0, 0, 9, true), -1);
    EXPECT_EQ(Audio_StreamCreate("missing.ogg"), -1);
    // The list starts with an entry so that a call which cleared or refilled it would be noticed;
    // with audio off it must stay as it was.
    std::vector<int32_t> list{7};
    Audio_SoundList(list);
    EXPECT_EQ(list, std::vector<int32_t>{7});
    EXPECT_EQ(consoles->All(), "");
    EXPECT_FALSE(g_ErrorNotedWhileSuppressed);
}

TEST_F(InterfaceTest, OutsideStateOneTheGuardWarnsWithTheFunctionName) {
    // Both neighbours of state 1 are tried, since a guard that only tested for zero would let
    // state 2 through.
    for (uint32_t state : {0u, 2u}) {
        SCOPED_TRACE(state);
        consoles->ClearAll();
        g_AudioInterfaceState = state;
        EXPECT_EQ(Audio_SoundGetType(3), -1);
        std::vector<int32_t> list;
        Audio_SoundList(list);
        EXPECT_TRUE(list.empty());
        const std::string out = consoles->Release();
        EXPECT_NE(out.find("Warning: Prevented call into an uninitialised qxal from Audio_SoundGetType\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("Warning: Prevented call into an uninitialised qxal from Audio_SoundList\n"),
                  std::string::npos);
    }
    // No guard on these.
    consoles->ClearAll();
    // State 0 makes a guarded call warn, so the empty console below proves that neither call goes
    // through the guard.
    g_AudioInterfaceState = 0;
    EXPECT_EQ(Audio_GetSystem(), 1);
    Audio_SetThrowOnError(false);
    EXPECT_FALSE(g_AudioThrowOnError);
    EXPECT_EQ(consoles->All(), "");
}

TEST_F(InterfaceTest, ResultCodesAreSilentWarnedOrErrorsByKind) {
    enum Outcome { Silent, Warned, Error };
    // The kinds don't follow the numeric order: 6 only warns although 5 and 7 are errors, and 8 is
    // as silent as 0. Each code therefore has its own row.
    const struct {
        uint32_t code;
        Outcome outcome;
    } rows[] = {{0, Silent}, {1, Warned}, {2, Warned}, {3, Warned}, {4, Error},
                {5, Error},  {6, Warned}, {7, Error},  {8, Silent}, {9, Error}};
    // The throw flag changes only the Error rows: they raise an error when it is set and print
    // like a warning when it is not. Silent and Warned rows behave the same both ways.
    for (bool throwing : {true, false}) {
        g_AudioThrowOnError = throwing;
        for (const auto& row : rows) {
            SCOPED_TRACE(testing::Message() << "code " << row.code << (throwing ? " throwing" : " warning"));
            consoles->ClearAll();
            // Cleared for each row, or the error noted for code 5 would still be set when code 6
            // expects none.
            g_ErrorNotedWhileSuppressed = 0;
            // A library text is never a format.
            QXAL_SetLastError(row.code, "lib %%s%%n text %u\n", row.code);
            EXPECT_EQ(Audio_ReportResult(row.code), row.code);
            const std::string out = consoles->Release();
            // Setting the error formats the text once, so code 4 is stored as "lib %s%n text 4".
            // The same characters must reach the console; a second formatting pass would treat %s
            // and %n as conversions with no arguments behind them.
            const std::string lib = "lib %s%n text " + std::to_string(row.code) + "\n";
            // Code 9 has a fixed message that replaces the library's text.
            const std::string shown = row.code == 9 ? "Unknown qxal error - please report this as a bug!\n" : lib;
            if (row.outcome == Silent) {
                EXPECT_EQ(out, "");
                EXPECT_FALSE(g_ErrorNotedWhileSuppressed);
            } else if (row.outcome == Warned || !throwing) {
                EXPECT_NE(out.find("Error: " + shown), std::string::npos) << out;
                EXPECT_FALSE(g_ErrorNotedWhileSuppressed);
            } else {
                // A raised error prints nothing itself; the noted flag is its only trace here.
                EXPECT_EQ(out, "");
                EXPECT_TRUE(g_ErrorNotedWhileSuppressed);
            }
        }
    }
}

TEST_F(InterfaceTest, BufferSoundChecksComeInOrder) {
    g_AudioThrowOnError = false;
    const int32_t fixed = MakeBuffer(buffer_fixed, 16);
    const int32_t grow = MakeBuffer(buffer_grow, 16);
    const int32_t empty = MakeBuffer(buffer_fixed, 0);
    // Each row passes the checks before its own and mostly breaks later ones too, so the message
    // shows which check ran first. In "one byte more", 0 + 17 exceeds the 16 used bytes while
    // channels is 9, so the size check must precede the channel check.
    const struct {
        const char* what;
        int32_t buffer, format, rate, offset, length, channels;
        const char* message;
    } rows[] = {
        {"no buffer", 4000, 0, 0, -1, 0, 9, "invalid buffer id: 4000"},
        {"grow", grow, 0, 0, -1, 0, 9, "unsupported buffer type (buffer_grow)"},
        {"empty", empty, 0, 0, -1, 0, 9, "is empty"},
        {"format", fixed, 2, 0, -1, 0, 9, "unsupported format (use buffer_u8 or buffer_s16)"},
        {"rate low", fixed, 4, 7999, -1, 0, 9, "unsupported sample rate"},
        {"rate high", fixed, 1, 48001, -1, 0, 9, "unsupported sample rate"},
        {"offset", fixed, 1, 8000, -1, 0, 9, "offset cannot be a negative value"},
        {"one byte more", fixed, 1, 8000, 0, 17, 9, "not enough data in buffer to create sound with offset 0 length 17"},
        {"channels", fixed, 1, 8000, 0, 16, 3, "channels should be audio_mono, audio_stereo, or audio_3d"},
        {"length", fixed, 1, 8000, 4, 0, 0, "length must be greater than zero"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        consoles->ClearAll();
        EXPECT_EQ(Audio_BufferSoundCreate(row.buffer, row.format, row.rate, row.offset, row.length, row.channels), -1);
        const std::string out = consoles->Release();
        EXPECT_NE(out.find("Error: audio_create_buffer_sound: "), std::string::npos) << out;
        EXPECT_NE(out.find(row.message), std::string::npos) << out;
    }
    // A refused creation must not leave a hold on the buffer, or it could never be resized again.
    EXPECT_EQ(Buffer_Get(fixed)->m_UseCount, 0u);

    // The whole used size fits; the sound holds the buffer until freed.
    consoles->ClearAll();
    // Offset 0 plus length 16 equals the used size exactly, the largest request that passes.
    const int32_t id = Audio_BufferSoundCreate(fixed, 4, 22050, 0, 16, 1);
    EXPECT_GE(id, 100000) << consoles->All();
    EXPECT_EQ(Buffer_Get(fixed)->m_UseCount, 1u);
    // The sound reads the block in place: no resize while it holds it.
    RValue result{}, args[2] = {Num(double(fixed)), Num(4096)};
    g_ErrorNotedWhileSuppressed = 0;
    F_BufferResize(result, nullptr, nullptr, 2, args);
    EXPECT_TRUE(g_ErrorNotedWhileSuppressed);
    EXPECT_EQ(Buffer_Get(fixed)->m_Size, 64u);
    EXPECT_TRUE(Audio_BufferSoundFree(id));
    EXPECT_EQ(Buffer_Get(fixed)->m_UseCount, 0u);
    // The second free of the same id must fail without lowering the use count again.
    EXPECT_FALSE(Audio_BufferSoundFree(id));
    g_ErrorNotedWhileSuppressed = 0;
    // The same resize that was refused above now succeeds, which ties the refusal to the sound's
    // hold and not to the arguments.
    F_BufferResize(result, nullptr, nullptr, 2, args);
    EXPECT_FALSE(g_ErrorNotedWhileSuppressed);
    EXPECT_EQ(Buffer_Get(fixed)->m_Size, 4096u);
}

TEST_F(InterfaceTest, QueueChecksChannelsThenRateThenFormat) {
    g_AudioThrowOnError = false;
    // The first row breaks all three rules, the second rate and format, the third only format, so
    // each message names the earliest failing check.
    const struct {
        int32_t format, rate, channels;
        const char* message;
    } rows[] = {
        {0, 0, 3, "audio_create_play_queue: channels should be"},
        {0, 0, 2, "audio_create_play_queue: unsupported sample rate"},
        {0, 8000, 2, "audio_create_play_queue: unsupported format"},
    };
    for (const auto& row : rows) {
        consoles->ClearAll();
        EXPECT_EQ(Audio_QueueCreate(row.format, row.rate, row.channels, true), -1);
        EXPECT_NE(consoles->Release().find(row.message), std::string::npos) << consoles->Release();
        const std::string out = consoles->Release();
        EXPECT_EQ(out.find("Error: "), out.rfind("Error: "));  // one message only
    }
    const int32_t fixed = MakeBuffer(buffer_fixed, 8);
    const int32_t grow = MakeBuffer(buffer_grow, 8);
    // With 8 used bytes, 4 + 5 = 9 is too much. 4 + (-1) = 3 fits, so the negative length gets
    // past the size check and is caught by the length check.
    const struct {
        int32_t buffer, offset, length;
        const char* message;
    } queued[] = {
        {-1, 0, 1, "audio_queue_sound: invalid buffer id: -1"},
        {grow, 0, 1, "audio_queue_sound: unsupported buffer type (buffer_grow)"},
        {fixed, -2, 1, "audio_queue_sound: offset cannot be a negative value"},
        {fixed, 4, 5, "audio_queue_sound: not enough data in buffer to queue sound with offset 4 and length 5"},
        {fixed, 4, -1, "audio_queue_sound: length must be greater than zero"},
    };
    for (const auto& row : queued) {
        consoles->ClearAll();
        // No queue was created in this test, yet the buffer messages are expected, so the buffer
        // arguments are checked before the queue id matters.
        EXPECT_EQ(Audio_QueueBuffer(200000, row.buffer, row.offset, row.length), -1);
        EXPECT_NE(consoles->Release().find(row.message), std::string::npos) << consoles->Release();
    }
    EXPECT_EQ(Buffer_Get(fixed)->m_UseCount, 0u);
}

TEST_F(InterfaceTest, MissingStreamFilesAndUnknownNames) {
    // An unknown name is an ordinary answer of -1 with no message, unlike a missing stream file,
    // which is reported as an error.
    EXPECT_EQ(Audio_Find("no_such_sound"), -1);
    EXPECT_EQ(consoles->All(), "");
    g_AudioThrowOnError = false;
    EXPECT_EQ(Audio_StreamCreate("absent.ogg"), -1);
    EXPECT_NE(consoles->Release().find("Error: audio_create_stream: could not find file 'absent.ogg'\n"),
              std::string::npos)
        << consoles->Release();
    // With throwing on, the same missing file still returns -1, but the failure is noted as an
    // error instead of only printed.
    g_AudioThrowOnError = true;
    EXPECT_EQ(Audio_StreamCreate("absent.ogg"), -1);
    EXPECT_TRUE(g_ErrorNotedWhileSuppressed);
}

}  // namespace
