// The interaction group: the key and button rules over the input state,
// the clears around dialogs, the dialog results through an installed dialog
// table, show_error's literal text and the whitelisting of chosen files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/Code/Error.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Debug.h"
#include "runner/IO/Dialogs.h"
#include "runner/IO/GR_Window.h"
#include "runner/IO/IO_Main.h"
#include "runner/IO/LoadSave.h"
#include "runner/Run/AsyncEvents.h"
#include "runner/Win32/Win32_Window.h"
#include "tests/runner/IO/FileAreaFixture.h"
#include "tests/support/Values.h"

namespace interaction_test {

// Answers the dialogs from these fields.
struct Answers {
    // True stands for Yes or OK, false for No or Cancel, in each dialog that can be declined.
    bool ok = true;
    std::string text;
    std::string path;
    // Message records the word "message" in place of a caption, String adds the default as a third
    // part, and File records just "save" or "open". Entries are in call order, so back() is the
    // latest dialog.
    std::vector<std::string> seen;  // caption|text of each dialog
} g_answers;

int Message(const char* text) {
    g_answers.seen.push_back(std::string("message|") + text);
    return 1;
}
int Question(const char* caption, const char* text) {
    g_answers.seen.push_back(std::string(caption) + "|" + text);
    return g_answers.ok ? 1 : 0;
}
// The text is handed over even when the answer is a cancel. That lets the tests show that the
// builtin goes by the result and not by what was left in out.
bool String(const char* caption, const char* prompt, const char* def, std::string* out) {
    g_answers.seen.push_back(std::string(caption) + "|" + prompt + "|" + def);
    *out = g_answers.text;
    return g_answers.ok;
}
bool File(bool save, const char*, const char*, const char*, const char*, std::string* out) {
    g_answers.seen.push_back(save ? "save" : "open");
    *out = g_answers.path;
    return g_answers.ok;
}
// The three asynchronous hooks return different numbers, so a test can tell from 7, 8 or 9 which
// hook a builtin reached.
int32_t MessageAsync(const char*, const char*, bool) { return 7; }
int32_t StringAsync(const char*, const char*, const char*, bool) { return 8; }
int32_t LoginAsync(const char*, const char*, const char*) { return 9; }
const DialogTable kTable = {Message, Question, String, File, MessageAsync, StringAsync, LoginAsync};

// The builtins are run through the function table by name, with the real input state behind them
// and the dialogs answered by kTable, so no window is needed.
class Interaction : public file_area_test::FileAreaTest {
protected:
    // The function table is emptied before the group is registered, so it starts without rows from
    // other tests. g_answers is a global and would otherwise carry texts and seen dialogs from one
    // test into the next.
    void SetUp() override {
        FileAreaTest::SetUp();
        Window_ClearPointers();
        Function_FreeTable();
        Builtins_RegisterInteraction();
        IO_Init();
        IO_StartFrame();
        g_answers = Answers{};
        Dialog_SetTable(&kTable);
    }
    // A null table brings back the default dialogs. Error suppression is reset here for the tests
    // that switch it on, and the base class, set up first, is torn down last.
    void TearDown() override {
        Dialog_SetTable(nullptr);
        IO_End();
        Function_FreeTable();
        g_ErrorsSuppressed = 0;
        FileAreaTest::TearDown();
    }
    // The builtin runs with null for both instance arguments. An unknown name is reported with
    // EXPECT_TRUE, because ASSERT_TRUE cannot be used in a function that returns a value; the
    // index check then keeps -1 from reaching the table.
    static RValue Call(const char* name, std::vector<RValue> args = {}) {
        int32_t index = -1;
        EXPECT_TRUE(Function_Find(name, &index)) << name;
        RValue r = Undefined();
        if (index >= 0) {
            g_BuiltinFunctions[index].function(r, nullptr, nullptr, int32_t(args.size()), args.data());
        }
        // The arguments belong to this call and are released here, so callers can pass Str(...)
        // inline. The result is not released: a caller that gets a string must destroy it.
        for (RValue& a : args) RValue_Destroy(&a);
        return r;
    }
    // Reads val without looking at the kind, so it suits builtins that return a number.
    static double CallReal(const char* name, std::vector<RValue> args = {}) { return Call(name, args).val; }
};

TEST_F(Interaction, RegistersTheGroupInOrderAfterTheCaption) {
    EXPECT_STREQ(GR_Window_GetCaption(), "Made with Vantorine");
    const char* order[] = {"show_message", "highscore_clear", "get_integer", "keyboard_check", "io_clear",
                           "browser_input_capture"};
    int32_t previous = -1, first = -1;
    for (const char* name : order) {
        int32_t index = -1;
        ASSERT_TRUE(Function_Find(name, &index)) << name;
        EXPECT_GT(index, previous) << name;
        if (first < 0) first = index;
        previous = index;
    }
    // The names above are samples in rising order. The distance between the first and the last
    // pins the size of the group: 47 rows from show_message to browser_input_capture, both
    // included.
    EXPECT_EQ(previous - first + 1, 47) << "every row, each once";
}

// Key 0 means no key and is true only while nothing is held; key 1 means any key. Codes outside
// the key range, such as 300 and -3, give 0 in both states and must not index the key arrays.
TEST_F(Interaction, KeyboardRulesForNoneAnyAndCodes) {
    // key, nothing held, 65 held
    const struct {
        double key;
        double idle, held;
    } cases[] = {{0, 1, 0}, {1, 0, 1}, {65, 0, 1}, {66, 0, 0}, {300, 0, 0}, {-3, 0, 0}};
    for (const auto& c : cases) EXPECT_EQ(CallReal("keyboard_check", {Num(c.key)}), c.idle) << c.key;
    IO_OnKeyDown(65, 0, false);
    // Input is reported first and a new step is started after it; the checks are then made within
    // that step.
    IO_StartFrame();
    for (const auto& c : cases) EXPECT_EQ(CallReal("keyboard_check", {Num(c.key)}), c.held) << c.key;
    EXPECT_TRUE(IO_KeyboardCheck(1));
    EXPECT_FALSE(IO_KeyboardCheck(300));

    // The pressed check follows the same two rules, but for keys that went down in this step: with
    // 65 just pressed, 1 gives true and 0 gives false. One step later both are reversed, although
    // 65 is still held.
    EXPECT_EQ(CallReal("keyboard_check_pressed", {Num(1)}), 1.0);
    EXPECT_EQ(CallReal("keyboard_check_pressed", {Num(0)}), 0.0);
    IO_StartFrame();  // held into the next step
    EXPECT_EQ(CallReal("keyboard_check_pressed", {Num(1)}), 0.0);
    EXPECT_EQ(CallReal("keyboard_check_pressed", {Num(0)}), 1.0);
    EXPECT_EQ(CallReal("keyboard_check", {Num(65)}), 1.0);
    IO_OnKeyUp(65, 0);
    IO_StartFrame();
    EXPECT_EQ(CallReal("keyboard_check_released", {Num(65)}), 1.0);
    EXPECT_EQ(CallReal("keyboard_check_released", {Num(300)}), 0.0);
}

TEST_F(Interaction, KeyMapAndKeyboardClear) {
    Call("keyboard_set_map", {Num(65), Num(66)});
    EXPECT_EQ(CallReal("keyboard_get_map", {Num(65)}), 66.0);
    // A code outside the map comes back unchanged, and after keyboard_unset_map each key stands
    // for itself again.
    EXPECT_EQ(CallReal("keyboard_get_map", {Num(400)}), 400.0);
    Call("keyboard_unset_map");
    EXPECT_EQ(CallReal("keyboard_get_map", {Num(65)}), 65.0);

    IO_OnKeyDown(70, 0, false);
    IO_StartFrame();
    // Clearing takes away the held and the pressed state together, without any key-up having
    // arrived.
    Call("keyboard_clear", {Num(70)});
    EXPECT_EQ(CallReal("keyboard_check", {Num(70)}), 0.0);
    EXPECT_EQ(CallReal("keyboard_check_pressed", {Num(70)}), 0.0);
}

TEST_F(Interaction, MouseButtonsAndClears) {
    // For buttons, -1 means any and 0 means none, unlike the keyboard, where any is 1. Button 7
    // does not exist and gives 0 whether or not others are held.
    const double none[] = {-1, 0, 1, 7};
    const double expectIdle[] = {0, 1, 0, 0};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(CallReal("mouse_check_button", {Num(none[k])}), expectIdle[k]);
    IO_OnButtonDown(1, 5, 5);
    IO_OnButtonDown(2, 5, 5);
    IO_StartFrame();
    const double expectHeld[] = {1, 0, 1, 0};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(CallReal("mouse_check_button", {Num(none[k])}), expectHeld[k]);
    EXPECT_EQ(CallReal("mouse_check_button_pressed", {Num(-1)}), 1.0);

    Call("mouse_clear", {Num(-2)});  // buttons 2 to 5 only
    EXPECT_EQ(CallReal("mouse_check_button", {Num(1)}), 1.0);
    EXPECT_EQ(CallReal("mouse_check_button", {Num(2)}), 0.0);
    Call("mouse_clear", {Num(9)});
    EXPECT_EQ(CallReal("mouse_check_button", {Num(1)}), 1.0) << "buttons outside 1..5 clear nothing";
    // Only button 1 is still held at this point, so the check for none turning true shows that -1
    // clears it as well.
    Call("mouse_clear", {Num(-1)});
    EXPECT_EQ(CallReal("mouse_check_button", {Num(0)}), 1.0);

    IO_OnWheelUp();
    IO_StartFrame();
    EXPECT_EQ(CallReal("mouse_wheel_up"), 1.0);
    EXPECT_EQ(CallReal("mouse_wheel_down"), 0.0);
    // io_clear reaches the wheel too, within the same step in which the wheel moved.
    Call("io_clear");
    EXPECT_EQ(CallReal("mouse_wheel_up"), 0.0);
}

TEST_F(Interaction, AKeyHeldAcrossAModalDialogIsNotSeen) {
    IO_OnKeyDown(13, 0, false);
    IO_StartFrame();
    ASSERT_EQ(CallReal("keyboard_check", {Num(13)}), 1.0);
    // The argument is a number on purpose: the dialog must receive it as the text "12".
    Call("show_message", {Num(12)});
    ASSERT_EQ(g_answers.seen.size(), 1u);
    EXPECT_EQ(g_answers.seen[0], "message|12");
    // No key-up is sent, as the dialog would have taken it. The key must stay cleared in the next
    // step too, or Enter used to close a dialog would count as held in the game.
    IO_StartFrame();
    EXPECT_EQ(CallReal("keyboard_check", {Num(13)}), 0.0) << "cleared while the key is still down";
    EXPECT_EQ(CallReal("keyboard_check", {Num(0)}), 1.0);
}

TEST_F(Interaction, QuestionAndTextDialogResults) {
    // Question and text dialogs take the window caption as their title, which the recorded entries
    // show.
    GR_Window_SetCaption("Cap");
    EXPECT_EQ(CallReal("show_question", {Str("Sure?")}), 1.0);
    EXPECT_EQ(g_answers.seen.back(), "Cap|Sure?");
    g_answers.ok = false;
    EXPECT_EQ(CallReal("show_question", {Str("Sure?")}), 0.0);

    const struct {
        bool ok;
        const char* entry;
        double number;  // NaN: undefined
        // get_integer reads the number at the start of the entry: "7x" gives 7, "abc" gives 0, and
        // "12.5" keeps its fraction. After a cancel it gives undefined while get_string gives an
        // empty text, so the NaN in the last row is never compared.
        const char* text;
    } cases[] = {{true, "12.5", 12.5, "12.5"}, {true, "abc", 0, "abc"}, {true, "7x", 7, "7x"}, {false, "9", kNaN, ""}};
    for (const auto& c : cases) {
        g_answers.ok = c.ok;
        g_answers.text = c.entry;
        RValue n = Call("get_integer", {Str("How many?"), Num(3)});
        if (c.ok) {
            EXPECT_EQ(n.kind, uint32_t(VALUE_NUMBER)) << c.entry;
            EXPECT_EQ(n.val, c.number) << c.entry;
        } else {
            EXPECT_EQ(n.kind, uint32_t(VALUE_UNDEFINED)) << "cancelled";
        }
        RValue s = Call("get_string", {Str("Name?"), Str("def")});
        EXPECT_STREQ(RValue_StringText(&s), c.text);
        RValue_Destroy(&s);
    }
    EXPECT_EQ(g_answers.seen.back(), "Cap|Name?|def");
    // The number returned by the hook is passed on unchanged as the builtin's result.
    EXPECT_EQ(CallReal("get_string_async", {Str("p"), Str("d")}), 8.0);
    EXPECT_EQ(CallReal("show_message_async", {Str("m")}), 7.0);
    EXPECT_EQ(CallReal("get_login_async", {Str("n"), Str("p")}), 9.0);
}

TEST_F(Interaction, DefaultDialogsNeitherShowNorWaitHeadless) {
    // Without an installed table the default dialogs run. Headless they answer as if declined: 0
    // for the question, undefined for the number and an empty path.
    Dialog_SetTable(nullptr);
    EXPECT_EQ(CallReal("show_question", {Str("q")}), 0.0);
    RValue n = Call("get_integer", {Str("p"), Num(1)});
    EXPECT_EQ(n.kind, uint32_t(VALUE_UNDEFINED));
    RValue path = Call("get_open_filename", {Str("*.txt"), Str("")});
    EXPECT_STREQ(RValue_StringText(&path), "");
    RValue_Destroy(&path);
    // Asynchronous requests are queued; headless they answer No at once.
    EXPECT_GE(CallReal("show_question_async", {Str("q")}), 0.0);
    EXPECT_EQ(Async_RequestCount(), 1);
    // The queued request would otherwise remain for the tests that follow.
    Async_FreeAll();
}

TEST_F(Interaction, AChosenFileIsWhitelistedAloneForItsDirection) {
    const std::string chosen = root + "outside/level.txt";
    const std::string sibling = root + "outside/other.txt";
    WriteFile(chosen, "a");
    WriteFile(sibling, "b");
    char out[1024];
    // A refused path is reported as an empty text in out. The file does exist, so being outside
    // the areas is the only reason for the refusal.
    LoadSave_ResolveReadPath(out, sizeof out, chosen.c_str());
    ASSERT_STREQ(out, "") << "outside the areas before the dialog";

    g_answers.path = chosen;
    RValue r = Call("get_open_filename_ext", {Str("*.txt"), Str(""), Str(root.c_str()), Str("Pick")});
    EXPECT_EQ(std::string(RValue_StringText(&r)), chosen);
    RValue_Destroy(&r);
    // An open dialog permits reading and nothing else; writing to the same file still needs a save
    // dialog.
    EXPECT_TRUE(LoadSave_IsWhitelisted(kWhitelistRead, chosen.c_str()));
    EXPECT_FALSE(LoadSave_IsWhitelisted(kWhitelistWrite, chosen.c_str()));
    LoadSave_ResolveReadPath(out, sizeof out, chosen.c_str());
    EXPECT_NE(std::string(out), "");
    // The permission is for the one chosen file, not for its folder.
    LoadSave_ResolveReadPath(out, sizeof out, sibling.c_str());
    EXPECT_STREQ(out, "") << "the sibling stays refused";

    g_answers.path = root + "outside/saved.txt";
    r = Call("get_save_filename", {Str("*.txt"), Str("saved.txt")});
    RValue_Destroy(&r);
    // saved.txt was never created, so a file need not exist to be whitelisted for writing.
    EXPECT_TRUE(LoadSave_IsWhitelisted(kWhitelistWrite, g_answers.path.c_str()));

    // The path of the previous answer is still set, so the empty result comes from the cancel
    // alone.
    g_answers.ok = false;
    r = Call("get_open_filename", {Str("*.txt"), Str("")});
    EXPECT_STREQ(RValue_StringText(&r), "") << "cancelled";
    RValue_Destroy(&r);
}

TEST_F(Interaction, ShowErrorRaisesItsTextLiterally) {
    // Suppression keeps the error from being shown; it is still counted and its text kept in
    // g_LastErrorMessage.
    g_ErrorsSuppressed = 1;
    Errors errors;
    // The text holds format signs with no arguments to match. Used as a format string, %s and %d
    // would read values that were never passed.
    Call("show_error", {Str("100% broken %s %d"), Bool(false)});
    ASSERT_EQ(errors.Count(), 1);
    EXPECT_STREQ(g_LastErrorMessage, "100% broken %s %d");
}

// The debugger's event messages of the dialogs, category 1: "Show error"
// for show_error, "Show modal dialog" for show_message and show_question;
// none while the game file turns the messages off.
TEST_F(Interaction, DialogsAddTheDebuggersEventMessages) {
    g_ErrorsSuppressed = 1;
    const bool saved = g_DebuggerMessagesOn;
    // Taking the messages also empties the list, so this drops what is left from before, and the
    // call in the loop starts the second round from nothing.
    Debug_TakeEventMessages();
    for (bool on : {true, false}) {
        g_DebuggerMessagesOn = on;
        Call("show_error", {Str("broken"), Bool(false)});
        Call("show_message", {Str("hello")});
        Call("show_question", {Str("Sure?")});
        const std::vector<DebugEventMessage> got = Debug_TakeEventMessages();
        if (!on) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 3u);
        const char* texts[] = {"Show error", "Show modal dialog", "Show modal dialog"};
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].category, 1) << k;
            EXPECT_EQ(got[k].text, texts[k]) << k;
        }
    }
    // TearDown does not reset this flag, so the test puts it back itself.
    g_DebuggerMessagesOn = saved;
}

TEST_F(Interaction, UnsupportedInfoBuiltinsLogAndReturn) {
    const std::string out = DebugOutput([&] {
        EXPECT_EQ(CallReal("load_info", {Str("x")}), 0.0);
        // The logged text is fixed: it says "(str)" even though no argument is passed here.
        Call("show_info");
    });
    EXPECT_NE(out.find("load_info(str) not supported\n"), std::string::npos);
    EXPECT_NE(out.find("show_info(str) not supported\n"), std::string::npos);
}

}  // namespace interaction_test
