// The keyboard and mouse state: messages change only the pending state, the
// frame start rolls it over, and the queries, clears, key map, pointers,
// typed text, variables and button builtins read the current state.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/win32/Input.h"
#include "platform/win32/Messages.h"
#include "platform/win32/Window.h"
#include "runner/Function/Function.h"
#include "runner/IO/Quor_GUI.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/IO/GR_Window.h"
#include "runner/IO/IO_Main.h"
#include "runner/Object/Instance.h"
#include "runner/RoomDraw/RoomDraw.h"
#include "runner/StartUp.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Win32/Win32_Support.h"
#include "runner/Win32/Win32_Window.h"
#include "tests/support/ObjectReset.h"
#include "tests/support/Values.h"

namespace {

// Stands in for the physical keyboard, indexed by virtual key code. Tests set entries by hand; key
// messages do not touch it.
uint8_t s_physicalKeys[256];
// Codes of 256 and above read as up instead of indexing past the table.
bool PhysicalKey(uint32_t vk) { return vk < 256 && s_physicalKeys[vk] != 0; }

class IOState : public ::testing::Test {
protected:
    // Every test starts with no physical key down, no pointer records and a state that already
    // accepts input. The override is installed before IO_Init so that polls read the test's table.
    void SetUp() override {
        std::fill(std::begin(s_physicalKeys), std::end(s_physicalKeys), 0);
        win32::SetAsyncKeyStateOverride(PhysicalKey);
        Window_ClearPointers();
        IO_Init();
        // Without it a test's first messages would be dropped, as
        // InputBeforeTheFirstFrameIsDropped shows.
        IO_StartFrame();  // the first roll-over
    }
    // The override and the fallback client size are global, so both are put back for tests outside
    // this fixture.
    void TearDown() override {
        IO_End();
        IO_Init();
        IO_End();
        Window_ClearPointers();
        win32::SetAsyncKeyStateOverride(nullptr);
        GR_Window_SetFallbackClientSize(0, 0);
    }
    static std::string Typed() {
        // Large enough for a full text: 1023 characters of at most 4 UTF-8 bytes each, plus the
        // terminator, take 4093 bytes.
        char buffer[4200];
        IO_GetKeyboardString(buffer, sizeof buffer);
        return buffer;
    }
};

// One step's messages and what the queries read after the roll-over.
struct KeyStep {
    const char* messages;  // "d65" down, "r65" repeated down, "u65" up
    int32_t key;
    bool down, pressed, released;
    // What IO_GetKey returns after the step, 0 when no key is held.
    int32_t held;
};

// Each message is a letter followed by a decimal key code. strtol moves p past the digits, so "d67
// u67" becomes IO_OnKeyDown(67) and then IO_OnKeyUp(67). An empty string sends nothing, which
// gives a step without input.
void Send(const char* messages) {
    for (const char* p = messages; *p != 0;) {
        const char kind = *p++;
        const int32_t key = static_cast<int32_t>(std::strtol(p, const_cast<char**>(&p), 10));
        if (kind == 'd') IO_OnKeyDown(key, 0, false);
        if (kind == 'r') IO_OnKeyDown(key, 0, true);
        if (kind == 'u') IO_OnKeyUp(key, 0);
        while (*p == ' ') ++p;
    }
}

TEST_F(IOState, KeyFlagsOverFrames) {
    // The rows share one running state, so their order matters. For example, the fifth row expects
    // 65 to be held because the first row pressed it and nothing has released it yet.
    const KeyStep steps[] = {
        {"d65", 65, true, true, false, 65},          // pressed in the step after the message
        {"r65", 65, true, false, false, 65},         // an auto-repeat never presses
        {"", 65, true, false, false, 65},            // held over steps
        {"d66", 66, true, true, false, 66},          // A, B: B is held
        {"u66", 66, false, false, true, 65},         // up B: the held key goes back to A
        {"", 66, false, false, false, 65},           // released for one step only
        {"u65", 65, false, false, true, 0},          // up A: no key held
        {"d67 u67", 67, false, true, true, 0},       // down and up in one step: both flags
        {"r68", 68, true, false, false, 68},         // a first down with the repeat bit
    };
    int step = 0;
    for (const KeyStep& s : steps) {
        Send(s.messages);
        // One roll-over per row, also for rows without messages; that is what ends the one-step
        // pressed and released flags.
        IO_StartFrame();
        EXPECT_EQ(IO_Key_Down(s.key), s.down) << "step " << step;
        EXPECT_EQ(IO_Key_Pressed(s.key), s.pressed) << "step " << step;
        EXPECT_EQ(IO_Key_Released(s.key), s.released) << "step " << step;
        EXPECT_EQ(IO_GetKey(), s.held) << "step " << step;
        ++step;
    }
    // The last row's key counts as the last key even though it arrived with the repeat bit.
    EXPECT_EQ(IO_GetLastKey(), 68);
    // Valid codes are 0 to 255, so 256 is the first one past the end. Bad codes must read as not
    // down and not pressed.
    for (int32_t bad : {-1, 256, 1000}) {
        EXPECT_FALSE(IO_Key_Down(bad));
        EXPECT_FALSE(IO_Key_Pressed(bad));
    }
}

TEST_F(IOState, InputBeforeTheFirstFrameIsDropped) {
    // Undoes the fixture's first roll-over and puts the state back to where input is not yet
    // accepted.
    IO_Init();
    IO_OnKeyDown(65, 0, false);
    IO_OnChar('x');
    IO_OnButtonDown(2, 5, 5);
    IO_StartFrame();
    EXPECT_FALSE(IO_Key_Down(65));
    EXPECT_FALSE(IO_Key_Pressed(65));
    EXPECT_EQ(Typed(), "");
    EXPECT_FALSE(IO_Button_Down(2, 0));
    // From then on messages arrive.
    IO_OnKeyDown(65, 0, false);
    IO_StartFrame();
    EXPECT_TRUE(IO_Key_Pressed(65));
}

TEST_F(IOState, TypedText) {
    // 8 is backspace and works on the pending text: "ab" shrinks to "a", then 'c' makes "ac".
    for (uint32_t c : {uint32_t{'a'}, uint32_t{'b'}, 8u, uint32_t{'c'}}) IO_OnChar(c);
    EXPECT_EQ(Typed(), "") << "nothing before the roll-over";
    IO_StartFrame();
    EXPECT_EQ(Typed(), "ac");

    IO_SetKeyboardString("");
    // Backspace, tab, enter and escape, in that order.
    for (uint32_t c : {8u, 9u, 13u, 27u}) IO_OnChar(c);
    IO_StartFrame();
    EXPECT_EQ(Typed(), "") << "backspace on empty text and control codes change nothing";

    // A text of 1023 characters: the next one leaves the previous last
    // character followed by the new one.
    IO_SetKeyboardString((std::string(1022, 'x') + "y").c_str());
    IO_OnChar('z');
    IO_StartFrame();
    EXPECT_EQ(Typed(), "yz");

    // A surrogate pair is one character; a half without its partner is dropped.
    IO_SetKeyboardString("");
    // 0xD83D and 0xDE00 combine to U+1F600, the four bytes F0 9F 98 80. The 0xDC00 has no first
    // half before it, and the 0xD800 is followed by 'q' instead of a second half, so both vanish
    // while 'q' stays.
    for (uint32_t u : {0xD83Du, 0xDE00u, 0xDC00u, 0xD800u, uint32_t{'q'}}) IO_OnChar(u);
    IO_StartFrame();
    EXPECT_EQ(Typed(), "\xF0\x9F\x98\x80q");
    RValue last{};
    ASSERT_TRUE(IO_GV_KeyboardLastChar(nullptr, 0, &last));
    EXPECT_STREQ(RValue_StringText(&last), "q");
    RValue_Free(&last);
}

// Reads and writes go by name through the variable table, so the row lookup is tested along with
// the getters and setters.
TEST_F(IOState, VariablesThroughTheTable) {
    Variable_BuiltIn_Init();
    // The caller owns the returned value. Strings have to be freed after use; the numeric reads
    // below use val directly.
    auto get = [](const char* name) {
        RValue r{};
        const int32_t row = Variable_BuiltIn_Find(name);
        EXPECT_GE(row, 0) << name;
        EXPECT_TRUE(Variable_BuiltIn_Get(nullptr, row, kBuiltinVariableNoIndex, &r)) << name;
        return r;
    };
    // The value is freed as soon as the setter returns, so a later read cannot depend on the
    // caller still holding the string.
    auto set = [](const char* name, RValue v) {
        EXPECT_TRUE(Variable_BuiltIn_Set(nullptr, Variable_BuiltIn_Find(name), kBuiltinVariableNoIndex, &v)) << name;
        RValue_Free(&v);
    };
    set("keyboard_string", Str("h\xC3\xA9llo"));
    RValue s = get("keyboard_string");
    EXPECT_STREQ(RValue_StringText(&s), "h\xC3\xA9llo");
    RValue_Free(&s);
    IO_OnChar('!');
    IO_StartFrame();
    s = get("keyboard_string");
    EXPECT_STREQ(RValue_StringText(&s), "h\xC3\xA9llo!") << "the setter fills the pending text too";
    RValue_Free(&s);
    set("keyboard_string", Num(3));
    s = get("keyboard_string");
    EXPECT_STREQ(RValue_StringText(&s), "") << "a value that is not a string empties the text";
    RValue_Free(&s);

    set("keyboard_lastchar", Str("\xE2\x82\xAC" "x"));
    // Only the first character of the string counts. Its bytes E2 82 AC decode to 0x2000 + 0x80 +
    // 0x2C = 0x20AC, and the 'x' is ignored.
    EXPECT_EQ(IO_GetLastCharCode(), 0x20AC);
    s = get("keyboard_lastchar");
    EXPECT_STREQ(RValue_StringText(&s), "\xE2\x82\xAC");
    RValue_Free(&s);
    set("keyboard_lastchar", Num(65));
    EXPECT_EQ(IO_GetLastCharCode(), 0x20AC) << "a value that is not a string is ignored";

    set("keyboard_key", Num(300));
    // Still the initial 0, because 300 lies outside the key codes; 70 below is accepted.
    EXPECT_EQ(get("keyboard_key").val, 0.0) << "out of range ignored";
    set("keyboard_key", Num(70));
    EXPECT_EQ(get("keyboard_key").val, 70.0);
    set("mouse_button", Num(6));
    // Button 6 is ignored in the same way, while 3 is stored.
    EXPECT_EQ(get("mouse_button").val, 0.0);
    set("mouse_button", Num(3));
    EXPECT_EQ(get("mouse_button").val, 3.0);
    IO_OnMouseMove(12, 34);
    IO_StartFrame();
    // With no room view set up, the room position equals the window position.
    EXPECT_EQ(get("mouse_x").val, 12.0);
    EXPECT_EQ(get("mouse_y").val, 34.0);
}

TEST_F(IOState, MouseVariablesOfAnInstanceInGuiSpace) {
    // The fixture does not restore these globals, so the test saves them and puts them back at the
    // end.
    const int32_t savedW = g_ApplicationSurfaceWidth, savedH = g_ApplicationSurfaceHeight;
    const uint32_t savedBW = g_BackBufferWidth, savedBH = g_BackBufferHeight;
    GR_Window_SetFallbackClientSize(1280, 720);
    g_BackBufferWidth = 1280, g_BackBufferHeight = 720;
    g_ApplicationSurfaceWidth = 640;
    g_ApplicationSurfaceHeight = 360;
    GUI_Reset();
    g_Gui.width = 640, g_Gui.height = 360;  // the surface's size: no surface exists here
    GUI_ApplyMatrices();                    // what the GUI pass computes
    // The window is 1280x720 and the GUI 640x360, so GUI space halves each coordinate: 641 becomes
    // 320.5 and 101 becomes 50.5. Odd values are used so that any rounding would show.
    IO_OnMouseMove(641, 101);
    IO_StartFrame();
    CInstance* instance = new CInstance(0, 0, 100001, -1, false);
    RValue x{}, y{};
    IO_GV_MouseX(instance, kBuiltinVariableNoIndex, &x);
    EXPECT_EQ(x.val, 641.0) << "an instance in room space";
    // Bit 26 of the instance flags is what switches the mouse variables to GUI space.
    instance->instanceFlags |= 1u << 26;
    IO_GV_MouseX(instance, kBuiltinVariableNoIndex, &x);
    IO_GV_MouseY(instance, kBuiltinVariableNoIndex, &y);
    EXPECT_EQ(x.val, 320.5) << "GUI space, unrounded";
    EXPECT_EQ(y.val, 50.5);
    // Only an instance's flags choose GUI space: a struct as self (a method's
    // self) reads the room position, whatever lies past its own fields.
    alignas(CInstance) unsigned char memory[sizeof(CInstance)];
    // Sets every bit of the memory beyond the struct's own fields. Code that read instance flags
    // from there would find bit 26 set and answer 320.5 instead of 641.
    std::memset(memory, 0xFF, sizeof memory);
    // Built in the local buffer with placement new, hence the explicit destructor call below
    // instead of delete.
    QXObjectBase* structSelf = new (memory) QXObjectBase(0, kDefaultMemberKindUnset);
    IO_GV_MouseX(reinterpret_cast<CInstance*>(structSelf), kBuiltinVariableNoIndex, &x);
    IO_GV_MouseY(reinterpret_cast<CInstance*>(structSelf), kBuiltinVariableNoIndex, &y);
    EXPECT_EQ(x.val, 641.0);
    EXPECT_EQ(y.val, 101.0);
    structSelf->~QXObjectBase();
    Test_DeleteEveryObject();
    GUI_Reset();
    g_RoomDraw = RoomDrawState{};
    g_ApplicationSurfaceWidth = savedW;
    g_ApplicationSurfaceHeight = savedH;
    g_BackBufferWidth = savedBW, g_BackBufferHeight = savedBH;
}

TEST_F(IOState, KeyMapAndDirectKeys) {
    // Starts from an empty table, so the index found below belongs to the functions registered
    // here. It stays usable until the table is freed at the end of the test.
    Function_FreeTable();
    Builtins_RegisterInteraction();
    int32_t direct = -1;
    ASSERT_TRUE(Function_Find("keyboard_check_direct", &direct));
    // Calls the builtin through its table entry, with no self or other instance and the key as the
    // single argument.
    auto checkDirect = [&](double key) {
        RValue arg = Num(key), r{};
        g_BuiltinFunctions[direct].function(r, nullptr, nullptr, 1, &arg);
        return r.val;
    };

    // A down message for 65 is now recorded as key 66. The map applies to messages, not to the
    // physical keys.
    IO_SetKeyMap(65, 66);
    EXPECT_EQ(IO_GetKeyMap(65), 66);
    // A code outside the map comes back unchanged.
    EXPECT_EQ(IO_GetKeyMap(300), 300);
    IO_OnKeyDown(65, 0, false);
    s_physicalKeys[65] = 1;
    IO_StartFrame();
    EXPECT_TRUE(IO_Key_Pressed(66));
    EXPECT_FALSE(IO_Key_Down(65));
    EXPECT_EQ(checkDirect(65), 1.0) << "the physical key, without the map";
    EXPECT_EQ(checkDirect(66), 0.0);
    EXPECT_EQ(checkDirect(1), 1.0) << "any key";
    // No roll-over is needed before the next check: the direct query polls the keys at the moment
    // of the call.
    s_physicalKeys[65] = 0;
    EXPECT_EQ(checkDirect(1), 0.0);
    s_physicalKeys[7] = 1;
    EXPECT_EQ(checkDirect(1), 0.0) << "any key starts at 8";

    // 400 is kept as the target although no such key exists, so the message for 67 must set no
    // flag at all, not even its own.
    IO_SetKeyMap(67, 400);
    IO_OnKeyDown(67, 0, false);
    IO_StartFrame();
    for (int32_t k = 0; k < 256; ++k) EXPECT_FALSE(IO_Key_Pressed(k)) << "a map entry above 255 swallows key " << k;
    IO_ResetKeyMap();
    // After the reset each key maps to itself again.
    EXPECT_EQ(IO_GetKeyMap(65), 65);
    Function_FreeTable();
}

// The message carries only the general shift code 16. Which side it was, 160 for left or 161 for
// right, comes from polling the physical keys.
TEST_F(IOState, ShiftSidesArePolled) {
    // Has to be set before the roll-over, or no side would be found down.
    s_physicalKeys[161] = 1;
    IO_OnKeyDown(16, 0, false);
    IO_StartFrame();
    EXPECT_TRUE(IO_Key_Pressed(161));
    EXPECT_TRUE(IO_Key_Down(161));
    EXPECT_FALSE(IO_Key_Down(160));
    // No new message here: the held side stays down but is pressed for one step only.
    IO_StartFrame();
    EXPECT_TRUE(IO_Key_Down(161));
    EXPECT_FALSE(IO_Key_Pressed(161));
    // The physical key goes up together with the message, as the poll would otherwise still find
    // the side held.
    s_physicalKeys[161] = 0;
    IO_OnKeyUp(16, 0);
    IO_StartFrame();
    EXPECT_TRUE(IO_Key_Released(161));
    EXPECT_FALSE(IO_Key_Down(161));
}

TEST_F(IOState, ClearsAndTheirReach) {
    IO_OnKeyDown(65, 0, false);
    IO_OnChar('k');
    IO_OnButtonDown(2, 0, 0);
    IO_StartFrame();
    // Reaches the key flags and the last key, in both the current and the pending state, but
    // leaves text and buttons alone.
    IO_ClearKeys();
    EXPECT_FALSE(IO_Key_Down(65));
    EXPECT_EQ(IO_GetLastKey(), 0);
    EXPECT_EQ(Typed(), "k") << "the typed text survives the key clear";
    EXPECT_TRUE(IO_Button_Down(2, 0));
    // The roll-over copies pending into current, so a down flag left pending would bring the key
    // back here.
    IO_StartFrame();
    EXPECT_FALSE(IO_Key_Down(65)) << "the pending flag went too";
    // The wider clear: it also empties the text and the buttons.
    IO_Clear();
    EXPECT_EQ(Typed(), "");
    EXPECT_FALSE(IO_Button_Down(2, 0));
    // As with the keys above, this shows that the button did not survive in the pending state.
    IO_StartFrame();
    EXPECT_FALSE(IO_Button_Down(2, 0));
}

TEST_F(IOState, LeftButtonTakesTheFirstFreeRecord) {
    WindowPointerRecord* records = Window_PointerRecords();
    // The first field is the state and the last the id. In these records 0x80000003 is a contact
    // just pressed, 0x80000002 one that is held, and 0 a free record.
    records[0] = WindowPointerRecord{static_cast<int32_t>(0x80000002u), 1, 1, 7};  // a touch on record 0
    IO_OnDeviceContact(0, 1, 1, true);
    IO_StartFrame();
    IO_OnMouseMove(40, 50);
    IO_OnButtonDown(1, 40, 50);
    // The mouse uses id 0, so the touches in this test have other ids to tell them apart.
    EXPECT_EQ(records[1].id, 0);
    EXPECT_EQ(records[1].state, static_cast<int32_t>(0x80000003u));
    IO_StartFrame();
    EXPECT_TRUE(IO_Button_Pressed(1, 1)) << "the mouse is device 1 while a touch holds record 0";
    EXPECT_TRUE(IO_Button_Down(1, 1));
    EXPECT_EQ(IO_GetDeviceX(1), 40);
    EXPECT_EQ(records[1].state, static_cast<int32_t>(0x80000002u));
    IO_OnButtonUp(1, 41, 51);
    // The record is free at once, while the release is reported only after the next roll-over.
    EXPECT_EQ(records[1].state, 0);
    IO_StartFrame();
    EXPECT_TRUE(IO_Button_Released(1, 1));
    EXPECT_FALSE(IO_Button_Down(1, 1));

    // The mouse holds no record and a touch holds record 0: a right press
    // sets the pressed flags of no device.
    IO_OnButtonDown(2, 40, 50);
    IO_StartFrame();
    for (int32_t d = 0; d < kIODeviceCount; ++d) EXPECT_FALSE(IO_Button_Pressed(2, d)) << d;

    // With all ten records taken a press takes none and gives no contact.
    for (int32_t i = 0; i < kIODeviceCount; ++i) records[i] = WindowPointerRecord{static_cast<int32_t>(0x80000002u), 0, 0, 10 + i};
    // Every id must still be the touch's own; a 0 would mean the mouse had overwritten a record.
    IO_OnButtonDown(1, 3, 3);
    for (int32_t i = 0; i < kIODeviceCount; ++i) EXPECT_EQ(records[i].id, 10 + i);
}

TEST_F(IOState, ClearedButtonReportsNoReleaseWhenItsContactDrops) {
    IO_OnButtonDown(1, 5, 5);
    IO_StartFrame();
    ASSERT_TRUE(IO_Button_Down(1, 0));
    // Takes effect at once, without a roll-over: the contact word loses its down bit and gains the
    // cleared bit.
    IO_ClearButton(1, 0);
    EXPECT_FALSE(IO_Button_Down(1, 0));
    EXPECT_NE(IO_GetContactWord(0) & kIOContactCleared, 0u);
    EXPECT_EQ(IO_GetContactWord(0) & kIOContactDown, 0u);
    // The contact goes from down to up here, which would normally read as a release. The cleared
    // bit suppresses that and is then dropped itself.
    IO_StartFrame();
    EXPECT_FALSE(IO_Button_Down(1, 0));
    EXPECT_FALSE(IO_Button_Released(1, 0));
    EXPECT_EQ(IO_GetContactWord(0) & kIOContactCleared, 0u) << "the roll-over drops bit 29";
}

// Mouse buttons step by step: "d1" down, "u1" up, "c1" mouse_clear on
// device 0. A click whose down and up both fall within one step shows
// pressed and released together in the next step; after a clear while held,
// the release is not reported.
TEST_F(IOState, ButtonFlagsOverFrames) {
    // As with the key table, each row continues from the state the previous one left.
    struct Step {
        const char* messages;
        int32_t button;
        bool down, pressed, released;
    } const steps[] = {
        {"d1", 1, true, true, false},
        {"", 1, true, false, false},
        {"u1", 1, false, false, true},
        {"d1 u1", 1, false, true, true},     // a fast left click: both in the next step
        {"", 1, false, false, false},        // and nothing after it
        {"d2 u2", 2, false, true, true},     // the same for the right button
        {"d1 u1 d1", 1, true, true, true},   // a click and a new press in one step
        {"c1", 1, false, false, false},      // cleared while held
        {"u1", 1, false, false, false},      // its release is not reported
        {"d3", 3, true, true, false},
        {"c3 u3", 3, false, false, false},   // cleared and released in one step
        {"d3 u3", 3, false, true, true},     // a later click is reported again
    };
    int step = 0;
    for (const Step& s : steps) {
        for (const char* p = s.messages; *p != 0;) {
            const char kind = *p++;
            const int32_t b = static_cast<int32_t>(std::strtol(p, const_cast<char**>(&p), 10));
            if (kind == 'd') IO_OnButtonDown(b, 5, 5);
            if (kind == 'u') IO_OnButtonUp(b, 5, 5);
            // Clears act on the current state immediately, while downs and ups wait for the
            // roll-over. In "c3 u3" the clear therefore comes first, and the release that follows
            // is not reported.
            if (kind == 'c') IO_ClearButton(b, 0);
            while (*p == ' ') ++p;
        }
        IO_StartFrame();
        EXPECT_EQ(IO_Button_Down(s.button, 0), s.down) << "step " << step << " " << s.messages;
        EXPECT_EQ(IO_Button_Pressed(s.button, 0), s.pressed) << "step " << step << " " << s.messages;
        EXPECT_EQ(IO_Button_Released(s.button, 0), s.released) << "step " << step << " " << s.messages;
        ++step;
    }
}

TEST_F(IOState, WheelAndButtonBuiltins) {
    IO_OnWheelUp();
    // The amount is set separately from the wheel message; the second argument is the vertical
    // part. Both last for one step.
    IO_SetPendingWheelAmount(0.0f, 1.0f);
    IO_StartFrame();
    EXPECT_TRUE(IO_Wheel_Up(0));
    EXPECT_FALSE(IO_Wheel_Down(0));
    EXPECT_EQ(IO_GetWheelAmountY(0), 1.0f);
    IO_StartFrame();
    EXPECT_FALSE(IO_Wheel_Up(0)) << "one step per message";
    EXPECT_EQ(IO_GetWheelAmountY(0), 0.0f);

    // Expected answers with the right button held and with nothing held. Button -1 asks for any
    // button and 0 for none, so their answers swap between the two runs. Button 1 is valid but
    // never pressed here; 6 and -2 are not buttons and give 0 in both.
    struct Case {
        int32_t button;
        double held, none;
    } const cases[] = {{-1, 1, 0}, {0, 0, 1}, {2, 1, 0}, {1, 0, 0}, {6, 0, 0}, {-2, 0, 0}};
    RValue r{};
    for (const Case& c : cases) {
        Mouse_CheckButton(&r, c.button, 0);
        EXPECT_EQ(r.val, c.none) << "nothing held, button " << c.button;
    }
    IO_OnButtonDown(2, 0, 0);
    IO_StartFrame();
    for (const Case& c : cases) {
        Mouse_CheckButton(&r, c.button, 0);
        EXPECT_EQ(r.val, c.held) << "right held, button " << c.button;
    }
    Mouse_CheckButtonPressed(&r, 2, 0);
    EXPECT_EQ(r.val, 1.0);
    // Devices run from 0 to 9, so 10 is the first one out of range.
    Mouse_CheckButton(&r, 2, 10);
    EXPECT_EQ(r.val, 0.0) << "device out of range";
}

// While locked, movement is measured from the centre of the client area, and the first
// kIOLockSkipSteps steps after locking report none.
TEST_F(IOState, LockedMouseSkipsTenSteps) {
    GR_Window_SetFallbackClientSize(200, 100);
    IO_SetMouseLocked(true);
    for (int i = 0; i < kIOLockSkipSteps; ++i) {
        IO_OnMouseMove(150, 60);
        IO_StartFrame();
        EXPECT_EQ(IO_GetMouseDeltaX(), 0) << i;
    }
    IO_OnMouseMove(150, 60);
    IO_StartFrame();
    // The centre of 200x100 is (100, 50), so a mouse at (150, 60) gives 50 and 10. The position is
    // the same as in the steps before; a delta from the previous step would be 0.
    EXPECT_EQ(IO_GetMouseDeltaX(), 50);
    EXPECT_EQ(IO_GetMouseDeltaY(), 10);
    IO_SetMouseLocked(false);
    // From (150, 60) to (160, 70) is 10, where the distance from the centre would be 60.
    IO_OnMouseMove(160, 70);
    IO_StartFrame();
    EXPECT_EQ(IO_GetMouseDeltaX(), 10) << "unlocked: movement since the previous step";
}

TEST_F(IOState, SdlEventsReachTheStateInTheNextStep) {
    // Lets the test run without a display. The final 0 keeps a driver already chosen in the
    // environment, and the call has to come before SDL starts.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ASSERT_TRUE(win32::InitMessages());
    win32::WindowHandle window = win32::CreateGameWindow("", 64, 64, true);
    ASSERT_NE(window, nullptr);
    win32::RegisterWindowProc(Window_Procedure);
    win32::Msg m;
    // Drains the events that creating the window produced, so that the ones pushed below are
    // handled on their own.
    while (win32::PeekMessage(&m)) {
    }
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = SDL_KEYDOWN;
    ev.key.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(window));
    // Only the scancode is filled in, so the key code 'A' has to be derived from it.
    ev.key.keysym.scancode = SDL_SCANCODE_A;
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
    SDL_zero(ev);
    ev.type = SDL_TEXTINPUT;
    ev.text.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(window));
    std::strcpy(ev.text.text, "hi");
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
    SDL_zero(ev);
    ev.type = SDL_MOUSEBUTTONDOWN;
    ev.button.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(window));
    ev.button.button = SDL_BUTTON_RIGHT;
    ev.button.x = 9;
    ev.button.y = 8;
    ASSERT_EQ(SDL_PushEvent(&ev), 1);

    // Hands the queued events to Window_Procedure, which fills only the pending state.
    ProcessMessages();
    EXPECT_FALSE(IO_Key_Down('A')) << "not before the roll-over";
    IO_StartFrame();
    EXPECT_TRUE(IO_Key_Pressed('A'));
    EXPECT_EQ(Typed(), "hi");
    EXPECT_TRUE(IO_Button_Pressed(2, 0));

    // A synthetic key goes into the game's own queue as a key event (this
    // test has no game window, so the event is given the test's window on its
    // way through) and arrives the same way.
    auto forward = [&](Uint32 type) {
        SDL_Event synthetic;
        // Takes exactly one event, of type key down or key up, out of the queue; it is pushed back
        // once it names the window. A failed ASSERT leaves only this lambda, not the test.
        ASSERT_EQ(SDL_PeepEvents(&synthetic, 1, SDL_GETEVENT, SDL_KEYDOWN, SDL_KEYUP), 1);
        EXPECT_EQ(synthetic.type, type);
        EXPECT_EQ(synthetic.key.keysym.scancode, SDL_SCANCODE_B);
        synthetic.key.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(window));
        ASSERT_EQ(SDL_PushEvent(&synthetic), 1);
        ProcessMessages();
        IO_StartFrame();
    };
    IO_SyntheticKeyPress('B');
    EXPECT_TRUE(IO_IsSyntheticKeyMarked('B'));
    forward(SDL_KEYDOWN);
    EXPECT_TRUE(IO_Key_Pressed('B'));
    // Queues a key up for the marked key and removes the mark right away, before the event has
    // been processed.
    IO_ReleaseSyntheticKeys();
    EXPECT_FALSE(IO_IsSyntheticKeyMarked('B'));
    forward(SDL_KEYUP);
    EXPECT_TRUE(IO_Key_Released('B'));

    // Done first, so that destroying the window no longer sends messages to Window_Procedure.
    win32::RegisterWindowProc(nullptr);
    win32::DestroyGameWindow(window);
}

// The status starts as shown, and hide and show change it at once, without a roll-over. Ending
// with show leaves it as it was found.
TEST_F(IOState, VirtualKeyboardStatus) {
    EXPECT_TRUE(IO_VirtualKeyboardStatus());
    IO_VirtualKeyboardHide();
    EXPECT_FALSE(IO_VirtualKeyboardStatus());
    IO_VirtualKeyboardShow();
    EXPECT_TRUE(IO_VirtualKeyboardStatus());
}

}  // namespace
