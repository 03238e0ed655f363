// Asynchronous and modal dialogs over an in-process backend: the queue shows
// one dialog at a time, oldest first; each answer reaches its own request
// and its map; dialogs that cannot be shown never count as confirmed.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/IO/Dialogs.h"
#include "runner/Run/AsyncEvents.h"
#include "runner/Run/FrameStages.h"
#include "runner/CommandLine.h"
#include "runner/Support/DsContainers.h"
#include "tests/support/Values.h"

namespace dialog_queue_test {

// The backend: records what was shown, answers what a test tells it to.
struct Shown {
    DialogSpec spec;
    // Holds the dialog open: FakePoll reports no answer until Answer sets this.
    bool answered = false;
    DialogAnswer answer;
};
// A dialog's index here is also its handle, so the list may be cleared only when no dialog is
// still waiting.
std::vector<Shown> g_shown;
// When false, FakeStart refuses each dialog, as on a system where none can be shown.
bool g_canShow = true;

bool FakeStart(const DialogSpec& spec, int64_t* handle) {
    if (!g_canShow) return false;
    g_shown.push_back({spec, false, {}});
    *handle = int64_t(g_shown.size()) - 1;
    return true;
}
bool FakePoll(int64_t handle, DialogAnswer* a) {
    Shown& s = g_shown[size_t(handle)];
    // False means the dialog is still open; the caller's answer is left untouched.
    if (!s.answered) return false;
    *a = s.answer;
    return true;
}
void FakeCancel(int64_t) {}
const DialogBackend kFake = {FakeStart, FakePoll, FakeCancel};

// Only marks the dialog as answered; the request gets the answer at the next poll, from
// HandleAsyncHTTP or from a modal wait. Code 0 confirms and 1 cancels or closes. ASSERT_LT leaves
// just this function when the index is out of range, so the calling test goes on.
void Answer(size_t index, int32_t code, const std::string& text = "", const std::string& password = "") {
    ASSERT_LT(index, g_shown.size());
    g_shown[index].answered = true;
    g_shown[index].answer = DialogAnswer{code, text, password};
}

// A delivered event's map, read while the event runs.
using Map = std::map<std::string, std::string>;
std::vector<std::pair<int32_t, Map>> g_events;

std::string ValueText(const RValue& v) {
    if (RValue_Kind(&v) == VALUE_STRING) return RValue_StringText(&v) != nullptr ? RValue_StringText(&v) : "";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v.val);
    return buf;
}

// Takes the place of the runner's event function and copies what the event's map holds. Keys the
// map lacks stay out of the copy, so comparing whole Maps also proves that a key is absent, such
// as "result" after a message.
void Record(int32_t type, int32_t subType) {
    if (type != 7) return;
    Map m;
    CDS_Map* map = GetDsMap(g_AsyncLoadMapIndex);
    if (map != nullptr)
        for (const char* key : {"id", "result", "value", "status", "username", "password"}) {
            RValue k = Str(key);
            if (DsMapPair* p = map->Find(&k)) m[key] = ValueText(p->value);
            // The key made by Str belongs to this loop and is freed on each turn, whether or not
            // it was found.
            RValue_FreeIfCounted(&k);
        }
    g_events.push_back({subType, m});
}

// The fixture replaces the dialog backend, the event function and the debug console, so a request
// can be followed from end to end in memory. Opening a dialog reaches FakeStart, which adds it to
// g_shown; Answer marks it as answered; HandleAsyncHTTP then polls, and the event it raises lands
// in g_events through Record. These lists are globals shared by the tests, so SetUp empties them.
class DialogQueue : public ::testing::Test {
protected:
    void SetUp() override {
        g_shown.clear();
        g_events.clear();
        g_canShow = true;
        Dialog_SetBackend(&kFake);
        savedStage = g_FrameStages.sequencePerformEvent;
        g_FrameStages.sequencePerformEvent = Record;
        savedDebug = g_DebugConsole;
        // The console is a member of the fixture, so TearDown must put the old pointer back before
        // the object is gone.
        g_DebugConsole = &debug;
        savedHeadless = g_RunnerHeadless;
    }
    void TearDown() override {
        // Runs while the fake backend is still in place, because the handles of requests left open
        // are indices that only this backend understands.
        Async_FreeAll();
        Dialog_SetBackend(nullptr);
        g_FrameStages.sequencePerformEvent = savedStage;
        g_DebugConsole = savedDebug;
        g_RunnerHeadless = savedHeadless;
    }
    void (*savedStage)(int32_t, int32_t) = nullptr;
    tagIConsole* savedDebug = nullptr;
    TErrStreamConsole debug;
    bool savedHeadless = false;
};

TEST_F(DialogQueue, TwoTextInputsAreShownOneAfterTheOtherWithTheirOwnIds) {
    const int32_t first = InputQuery_GetStringAsync("Game", "Name?", "Ann");
    const int32_t second = InputQuery_GetStringAsync("Game", "Town?", "");
    EXPECT_NE(first, second);
    ASSERT_EQ(g_shown.size(), 1u);  // only the oldest is on screen
    EXPECT_EQ(g_shown[0].spec.text, "Name?");
    EXPECT_EQ(g_shown[0].spec.defaultText, "Ann");
    // The length counts the dialog on screen as well as the one waiting behind it.
    EXPECT_EQ(InputQuery_QueueLength(), 2);

    HandleAsyncHTTP();
    EXPECT_TRUE(g_events.empty());  // nothing answered yet
    Answer(0, 0, "Bob");
    HandleAsyncHTTP();
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].first, kDialogEventKind);
    // "Bob" does not start with a number, so "value" is 0, while "status" 1 tells that the dialog
    // was confirmed.
    EXPECT_EQ(g_events[0].second, (Map{{"id", std::to_string(first)}, {"result", "Bob"}, {"value", "0"}, {"status", "1"}}));
    ASSERT_EQ(g_shown.size(), 2u);  // the second now shows
    EXPECT_EQ(g_shown[1].spec.text, "Town?");

    Answer(1, 1);  // Cancel
    HandleAsyncHTTP();
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[1].second, (Map{{"id", std::to_string(second)}, {"result", ""}, {"value", "0"}, {"status", "0"}}));
    EXPECT_EQ(InputQuery_QueueLength(), 0);
    EXPECT_EQ(Async_RequestCount(), 0);
}

TEST_F(DialogQueue, AnswersOfEachKindGiveTheirMaps) {
    // The openers capture nothing and so convert to plain function pointers. Text that begins with
    // a number gives that number as its value: "42.5 apples" gives 42.5, with the text kept whole.
    // For a login the status is 3 when both parts are usable, 1 when the name is empty and 2 when
    // the password holds a '#', though the password still arrives unchanged.
    struct Case {
        const char* name;
        int32_t (*open)();
        DialogAnswer answer;
        Map expected;  // without "id"
    } const cases[] = {
        {"question yes", [] { return InputQuery_QuestionAsync("T", "Sure?"); }, {0, "", ""},
         {{"result", "1"}, {"value", "1"}, {"status", "1"}}},
        {"question closed", [] { return InputQuery_QuestionAsync("T", "Sure?"); }, {1, "", ""},
         {{"result", ""}, {"value", "0"}, {"status", "0"}}},
        {"question not shown", [] { return InputQuery_QuestionAsync("T", "Sure?"); }, {2, "", ""},
         {{"result", ""}, {"value", "0"}, {"status", "0"}}},
        {"number typed", [] { return InputQuery_GetStringAsync("T", "How many?", "1"); }, {0, "42.5 apples", ""},
         {{"result", "42.5 apples"}, {"value", "42.5"}, {"status", "1"}}},
        {"message closed", [] { return InputQuery_MessageAsync("T", "Hello"); }, {1, "", ""}, {{"status", "1"}}},
        {"login", [] { return InputQuery_LoginAsync("", ""); }, {0, "ab", "pw"},
         {{"username", "ab"}, {"password", "pw"}, {"status", "3"}}},
        {"login, empty name", [] { return InputQuery_LoginAsync("", ""); }, {0, "", "pw"},
         {{"username", ""}, {"password", "pw"}, {"status", "1"}}},
        {"login cancelled", [] { return InputQuery_LoginAsync("ab", "pw"); }, {1, "", ""},
         {{"username", ""}, {"password", ""}, {"status", "0"}}},
        {"login with '#' in the password", [] { return InputQuery_LoginAsync("", ""); }, {0, "a", "p#q"},
         {{"username", "a"}, {"password", "p#q"}, {"status", "2"}}},
    };
    for (const Case& c : cases) {
        // Each case's dialog gets index 0 again, which the Answer call below relies on. Nothing is
        // waiting at this point, as the case before has delivered its event.
        g_shown.clear();
        g_events.clear();
        const int32_t id = c.open();
        ASSERT_EQ(g_shown.size(), 1u) << c.name;
        Answer(0, c.answer.code, c.answer.text, c.answer.password);
        HandleAsyncHTTP();
        ASSERT_EQ(g_events.size(), 1u) << c.name;
        Map expected = c.expected;
        expected["id"] = std::to_string(id);
        EXPECT_EQ(g_events[0].second, expected) << c.name;
    }
}

TEST_F(DialogQueue, WithoutAHelperNothingCountsAsConfirmed) {
    g_canShow = false;
    g_RunnerHeadless = true;
    // Asynchronous: the Cancel map at the next pass.
    const int32_t id = InputQuery_GetStringAsync("T", "Name?", "Ann");
    // This request waits behind the first one, which is why a second pass is needed before both
    // events exist.
    InputQuery_LoginAsync("ab", "pw");
    HandleAsyncHTTP();
    HandleAsyncHTTP();  // the second is answered when the first has gone
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[0].second, (Map{{"id", std::to_string(id)}, {"result", ""}, {"value", "0"}, {"status", "0"}}));
    EXPECT_EQ(g_events[1].second.at("status"), "0");
    // Modal: No, and the text input cancelled with the text left alone.
    EXPECT_FALSE(InputQuery_Question("T", "Delete everything?"));
    std::string text = "kept";
    EXPECT_FALSE(InputQuery_GetString("T", "Name?", "Ann", &text));
    EXPECT_EQ(text, "kept");
    std::string path = "kept";
    EXPECT_FALSE(Dialog_GetSaveFileName("Text|*.txt", "a", "", "", &path));
    EXPECT_EQ(path, "kept");
}

TEST_F(DialogQueue, ModalDialogsWaitForTheirAnswer) {
    // The pump runs while the dialog waits; the answer comes after two pumps.
    static int pumps;
    // The counter is static because g_DialogPump is a plain function pointer, so the lambda cannot
    // capture a local variable.
    pumps = 0;
    void (*savedPump)() = g_DialogPump;
    g_DialogPump = [] {
        // Answers the newest dialog on the second pump. Without an answer here the modal call
        // below would go on waiting.
        if (++pumps == 2) Answer(g_shown.size() - 1, 0, "typed");
    };
    std::string text;
    EXPECT_TRUE(InputQuery_GetString("T", "Name?", "Ann", &text));
    EXPECT_EQ(text, "typed");
    EXPECT_EQ(pumps, 2);
    // Must start from zero again: the lambda tests for exactly 2, so a counter already at 2 would
    // pass it by and the question would never be answered.
    pumps = 0;
    EXPECT_TRUE(InputQuery_Question("T", "Sure?"));
    g_DialogPump = savedPump;
    EXPECT_NE(std::string(debug.Text()).find("Finished dialog - IDOK\n"), std::string::npos);
}

}  // namespace dialog_queue_test
