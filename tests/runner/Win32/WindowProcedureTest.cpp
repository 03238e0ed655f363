// SDL events turned into window messages, and the window procedure's
// handling of them: keys with the left/right rules, Alt+F4, buttons and
// capture, wheel steps, touch pointers and focus.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/Messages.h"
#include "runner/Code/Console.h"
#include "runner/Win32/SharedRunnerBlock.h"
#include "runner/Win32/Win32_Window.h"
#include "tests/runner/Runner/WadTestSupport.h"

namespace {

// Feeds SDL events through win32::TranslateEvent, hands the resulting messages to Window_Procedure
// and compares what reaches the input sink. The sink's callbacks append one text line per call to
// this list, so a test checks both the values and their order. Messages the procedure posts travel
// through SDL's own queue and are read back with NextQueuedEvent. Sink, pointer records, capture
// count and queue are process-wide, which is why the fixture resets them on both sides of each
// test. The text and size tests at the end check their functions' results directly, without the
// sink.
std::vector<std::string> g_windowProcReports;

void RecordKeyDown(int32_t key, int32_t, bool repeat) {
    g_windowProcReports.push_back("down " + std::to_string(key) + (repeat ? " repeat" : ""));
}
void RecordKeyUp(int32_t key, int32_t) { g_windowProcReports.push_back("up " + std::to_string(key)); }
void RecordMouseDown(int32_t b, int32_t x, int32_t y) {
    g_windowProcReports.push_back("mdown " + std::to_string(b) + " " + std::to_string(x) + "," + std::to_string(y));
}
void RecordMouseUp(int32_t b, int32_t, int32_t) { g_windowProcReports.push_back("mup " + std::to_string(b)); }
void RecordWheel(int32_t steps, int32_t) { g_windowProcReports.push_back("wheel " + std::to_string(steps)); }
void RecordSlot(int32_t slot, int32_t x, int32_t y, bool down) {
    g_windowProcReports.push_back("slot " + std::to_string(slot) + " " + std::to_string(x) + "," + std::to_string(y) +
                                  (down ? " down" : " up"));
}

// The initialisers are positional and must follow the field order of WindowInputSink. The null
// entries are callbacks these tests do not record.
const WindowInputSink kRecordingSink{RecordKeyDown, RecordKeyUp, nullptr,     RecordMouseDown, RecordMouseUp,
                                     nullptr,       RecordWheel, RecordSlot, nullptr};

// No real window: the procedure only passes the handle on, and messages
// posted to it stay in the queue for the test to read.
void* const kProcTestWindow = nullptr;

// The next queued event, read without pumping (SDL's poll may answer
// "empty" once per round at its internal sentinel, which is skipped).
bool NextQueuedEvent(SDL_Event* ev) {
    for (;;) {
        // An empty queue gives 0 and an error gives -1; both end the search with false.
        if (SDL_PeepEvents(ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1) return false;
        if (ev->type != 0x7F00) return true;
    }
}

class WindowProcedureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(win32::InitMessages());
        Window_SetInputSink(&kRecordingSink);
        Window_ClearPointers();
        g_windowProcReports.clear();
        g_WindowCaptureCount = 0;
        // Events left from earlier work would otherwise be taken for messages the procedure
        // posted.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        // The block exists only if something in this process has set it up, so the pointer is
        // checked here and again when the flag is restored.
        if (g_SharedRunnerBlock != nullptr) savedFocus = g_SharedRunnerBlock->hasFocus;
    }
    void TearDown() override {
        // The focus flag lives in the process's shared block: put it back.
        if (g_SharedRunnerBlock != nullptr) g_SharedRunnerBlock->hasFocus = savedFocus;
        Window_SetInputSink(nullptr);
        Window_ClearPointers();
        g_WindowCaptureCount = 0;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    // Translates ev and hands every message to the window procedure.
    std::vector<win32::Msg> Deliver(const SDL_Event& ev) {
        win32::Msg msgs[16];
        const int n = win32::TranslateEvent(&ev, kProcTestWindow, msgs, 16);
        // The messages are copied out before they are dispatched, so a test can inspect what the
        // translation made as well as what the procedure reported.
        std::vector<win32::Msg> out(msgs, msgs + n);
        for (const win32::Msg& m : out) Window_Procedure(m.window, m.message, m.wParam, m.lParam);
        return out;
    }
    uint8_t savedFocus = 1;
    // mod is the modifier state stored in the event itself; SDL's live keyboard state is not
    // touched. That is how a test can say Alt is held during F4 without sending an Alt press
    // first.
    static SDL_Event Key(bool down, SDL_Scancode sc, uint16_t mod = KMOD_NONE, bool repeat = false) {
        SDL_Event ev{};
        ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        ev.key.keysym.scancode = sc;
        ev.key.keysym.mod = mod;
        ev.key.repeat = repeat ? 1 : 0;
        return ev;
    }
};

TEST_F(WindowProcedureTest, KeysReportVirtualKeysWithLeftAndRightModifiers) {
    struct Case {
        SDL_Event ev;
        uint32_t message;
        uint64_t key;
        std::vector<std::string> reports;
    };
    // One message gives two reports for a modifier: the general key first, then the sided one.
    // Right Alt arrives with wParam 18 and is reported as 18 and then 165, left Alt as 18 and then
    // 164. Alt uses the SYS messages, on release too, where the modifier state is already empty.
    const Case cases[] = {
        {Key(true, SDL_SCANCODE_RALT, KMOD_RALT), win32::WM_SYSKEYDOWN, 18, {"down 18", "down 165"}},
        {Key(true, SDL_SCANCODE_LALT, KMOD_LALT), win32::WM_SYSKEYDOWN, 18, {"down 18", "down 164"}},
        {Key(false, SDL_SCANCODE_RALT), win32::WM_SYSKEYUP, 18, {"up 18", "up 165"}},
        {Key(true, SDL_SCANCODE_RCTRL, KMOD_RCTRL), win32::WM_KEYDOWN, 17, {"down 17", "down 163"}},
        {Key(false, SDL_SCANCODE_LCTRL), win32::WM_KEYUP, 17, {"up 17", "up 162"}},
        {Key(true, SDL_SCANCODE_A, KMOD_NONE, true), win32::WM_KEYDOWN, 'A', {"down 65 repeat"}},
        {Key(true, SDL_SCANCODE_F4), win32::WM_KEYDOWN, 115, {"down 115"}},  // plain F4: an ordinary key
        {Key(true, SDL_SCANCODE_LEFT), win32::WM_KEYDOWN, 37, {"down 37"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        g_windowProcReports.clear();
        const auto msgs = Deliver(c.ev);
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_EQ(msgs[0].message, c.message);
        EXPECT_EQ(msgs[0].wParam, c.key);
        EXPECT_EQ(g_windowProcReports, c.reports);
    }
}

TEST_F(WindowProcedureTest, AltF4PostsTheCloseMessage) {
    const auto msgs = Deliver(Key(true, SDL_SCANCODE_F4, KMOD_LALT));
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].message, win32::WM_SYSKEYDOWN);
    // The combination is consumed: neither F4 nor Alt reaches the sink.
    EXPECT_TRUE(g_windowProcReports.empty());
    SDL_Event ev;
    ASSERT_TRUE(NextQueuedEvent(&ev));
    // A posted window message sits in the queue as an SDL user event with the message number in
    // its code field.
    EXPECT_EQ(static_cast<uint32_t>(ev.user.code), win32::WM_CLOSE);

    // The close message logs the game's end and posts the quit message.
    wad_test::ConsoleCapture capture;
    Window_Procedure(kProcTestWindow, win32::WM_CLOSE, 0, 0);
    EXPECT_EQ(capture.Release(), "###game_end###254\n");
    // The close message was already taken from the queue above, so the next event found is the one
    // posted by the direct call.
    ASSERT_TRUE(NextQueuedEvent(&ev));
    EXPECT_EQ(ev.type, static_cast<Uint32>(SDL_QUIT));
}

TEST_F(WindowProcedureTest, ButtonsTakeTheCaptureAtTheFirstAndReleaseAtTheLast) {
    SDL_Event ev{};
    ev.type = SDL_MOUSEBUTTONDOWN;
    ev.button.button = SDL_BUTTON_LEFT;
    ev.button.x = 12;
    // A negative coordinate must keep its sign on the way through the message and arrive as -3.
    ev.button.y = -3;
    Deliver(ev);
    ev.button.button = SDL_BUTTON_X2;
    Deliver(ev);
    // The count rises by one for each button held. The releases come in a different order from the
    // presses, and it still has to return to 0.
    EXPECT_EQ(g_WindowCaptureCount, 2);
    ev.type = SDL_MOUSEBUTTONUP;
    Deliver(ev);
    ev.button.button = SDL_BUTTON_LEFT;
    Deliver(ev);
    EXPECT_EQ(g_WindowCaptureCount, 0);
    EXPECT_EQ(g_windowProcReports, (std::vector<std::string>{"mdown 1 12,-3", "mdown 5 12,-3", "mup 5", "mup 1"}));
}

TEST_F(WindowProcedureTest, WheelStepsAre120PerNotch) {
    for (const auto& [y, steps] : {std::pair{1, 1}, {-2, -2}, {3, 3}}) {
        SDL_Event ev{};
        ev.type = SDL_MOUSEWHEEL;
        ev.wheel.y = y;
        g_windowProcReports.clear();
        const auto msgs = Deliver(ev);
        ASSERT_EQ(msgs.size(), 1u);
        // The wheel distance is the signed upper half of the low 32 bits of wParam. For y = -2 it
        // is -240, stored as 0xFF10, and the cast to int16_t brings the sign back; the sink then
        // gets -2 steps.
        EXPECT_EQ(static_cast<int16_t>(msgs[0].wParam >> 16), y * 120);
        EXPECT_EQ(g_windowProcReports, std::vector<std::string>{"wheel " + std::to_string(steps)});
    }
    // A sideways scroll has no vertical step: no message.
    SDL_Event ev{};
    ev.type = SDL_MOUSEWHEEL;
    ev.wheel.x = 1;
    EXPECT_TRUE(Deliver(ev).empty());
    EXPECT_EQ(Window_Procedure(kProcTestWindow, win32::WM_MOUSEWHEEL, 0, 0), 1);
}

TEST_F(WindowProcedureTest, ElevenTouchesFeedTenDeviceSlotsAndFocusLossReleasesThem) {
    for (int i = 0; i < 11; ++i) {
        // x is in the low 16 bits and y in the next 16. Touch 9 therefore has id 109 and position
        // 18,9.
        Window_Procedure(kProcTestWindow, win32::WM_POINTERDOWN, 100 + i, (int64_t{i} << 16) | (i * 2));
    }
    std::vector<std::string> slots;
    for (const std::string& r : g_windowProcReports) slots.push_back(r);
    // The eleventh touch gets a pointer record, as the loop below shows, but no device slot and so
    // no report.
    ASSERT_EQ(slots.size(), 10u);
    EXPECT_EQ(slots[9], "slot 9 18,9 down");
    for (int i = 0; i < 11; ++i) {
        const WindowPointerRecord* r = Window_Pointer(i);
        // The cast makes the comparison unsigned, since the expected value has its top bit set.
        // After an update the lowest bit is gone and the state reads 0x80000002.
        EXPECT_EQ(static_cast<uint32_t>(r->state), 0x80000003u);
        EXPECT_EQ(r->id, 100 + i);
    }
    // An update moves the record and its slot; an unknown id is passed on.
    g_windowProcReports.clear();
    EXPECT_EQ(Window_Procedure(kProcTestWindow, win32::WM_POINTERUPDATE, 103, (5 << 16) | 7), 0);
    EXPECT_EQ(static_cast<uint32_t>(Window_Pointer(3)->state), 0x80000002u);
    EXPECT_EQ(g_windowProcReports, std::vector<std::string>{"slot 3 7,5 down"});
    Window_Procedure(kProcTestWindow, win32::WM_POINTERUPDATE, 999, 0);
    // Still the one report from id 103: the unknown id 999 added none.
    EXPECT_EQ(g_windowProcReports.size(), 1u);

    // Leaving the window releases every pressed pointer.
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    const auto msgs = Deliver(ev);
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs.back().message, win32::WM_KILLFOCUS);
    // The loop includes the eleventh record, which has to be freed although it never had a slot.
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(Window_Pointer(i)->state, 0) << i;
        EXPECT_EQ(Window_Pointer(i)->id, -1) << i;
    }
    if (g_SharedRunnerBlock != nullptr) {
        EXPECT_EQ(g_SharedRunnerBlock->hasFocus, 0);
    }
}

TEST_F(WindowProcedureTest, TextBecomesOneCharacterPerUtf16Unit) {
    SDL_Event ev{};
    ev.type = SDL_TEXTINPUT;
    // One, two and four UTF-8 bytes in turn. The last character is U+1F600, beyond 16 bits, so it
    // becomes the surrogate pair 0xD83D, 0xDE00, making four messages from three characters.
    SDL_strlcpy(ev.text.text, "a\xC3\xA9\xF0\x9F\x98\x80", sizeof ev.text.text);
    win32::Msg msgs[8];
    const int n = win32::TranslateEvent(&ev, kProcTestWindow, msgs, 8);
    ASSERT_EQ(n, 4);
    const uint64_t expected[] = {'a', 0xE9, 0xD83D, 0xDE00};
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(msgs[i].message, win32::WM_CHAR);
        EXPECT_EQ(msgs[i].wParam, expected[i]);
    }
}

TEST_F(WindowProcedureTest, SizeRulesKeepTheAspectWhenAsked) {
    struct Case {
        int32_t w, h, screenW, screenH, decoration;
        bool keep;
        int32_t outW, outH;
    };
    // In the first case the width is cut to 800 and the height follows as 500 * 800 / 1000 = 400;
    // without keep the height stays 500. In the third, the decoration leaves 600 - 40 = 560 rows,
    // so the width becomes 800 * 560 / 720 = 622, rounded down. The last already fits and is not
    // enlarged.
    const Case cases[] = {
        {1000, 500, 800, 600, 0, true, 800, 400},
        {1000, 500, 800, 600, 0, false, 800, 500},
        {1000, 900, 800, 600, 40, true, 622, 560},  // 720 is above 560: the width is scaled again
        {640, 480, 1920, 1080, 0, true, 640, 480},
    };
    for (const Case& c : cases) {
        int32_t w = c.w, h = c.h;
        Window_FitToScreen(&w, &h, c.screenW, c.screenH, c.decoration, c.keep);
        EXPECT_EQ(w, c.outW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.outH) << c.w << "x" << c.h;
    }
}

}  // namespace
