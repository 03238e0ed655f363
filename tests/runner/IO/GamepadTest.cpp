// The gamepad model: code translation and reading with dead zone and
// threshold (tables on a pad in a slot), the connection events, resizing
// and the slot count.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/IO/Gamepad.h"
#include "runner/IO/GamepadMapping.h"
#include "tests/runner/IO/GamepadTestSupport.h"

namespace gamepad_model_test {

using gamepad_test::CapturedLog;
using gamepad_test::TakeEvents;

// Twelve slots: XInput-shaped pads in 0-3, DirectInput-shaped in 4-11.
class Gamepads : public ::testing::Test {
protected:
    // Gamepad_SetCount makes the slots and the test fills them with its own pads, which TearDown
    // must delete. The events are drained last, so each test starts with an empty queue.
    void SetUp() override {
        CapturedLog quiet;
        Gamepad_SetCount(12);
        for (int32_t i = 0; i < 12; ++i) g_Gamepads[i] = i < 4 ? new CGamepad(16, 4) : new CGamepad(128, 40);
        TakeEvents();
    }
    // The pads are deleted while g_GamepadCount still covers them; after the count is set to 0
    // they could not be reached. Slots holding null are harmless to delete.
    void TearDown() override {
        for (int32_t i = 0; i < g_GamepadCount; ++i) delete g_Gamepads[i];
        CapturedLog quiet;
        Gamepad_SetCount(0);
        TakeEvents();
        GamepadMappings_Clear();
    }
    // Pads the list with zeros to 40, the larger axis count, so the array is long enough for both
    // kinds of pad.
    static void SetAxes(CGamepad* p, std::vector<float> axes) {
        axes.resize(40, 0.0f);
        p->Update(nullptr, axes.data());
    }
    // Every button but the one named is set to 0. The count must match the pad's own, since Update
    // receives no length, and index must lie below it.
    static void SetButton(CGamepad* p, int32_t index, float value, int32_t count) {
        std::vector<float> buttons(size_t(count), 0.0f);
        buttons[size_t(index)] = value;
        p->Update(buttons.data(), nullptr);
    }
};

// XInput slots use a fixed table, and -1 marks a code with no counterpart. An axis result of 32769
// is axis 1 plus 32768, which asks for the sign to be turned. On slot 4 the buttons count up in
// two runs: 32769 to 32784 give 0 to 15, and 32799 to 32810 give 16 to 27. Codes that do not fit
// there come back unchanged.
TEST_F(Gamepads, TranslationOfTheCodesOnBothKindsOfSlot) {
    const struct {
        int32_t slot, code, button, axis;
    } cases[] = {
        {0, 32769, 12, -1}, {0, 32772, 15, -1}, {0, 32773, 8, -1}, {0, 32777, 5, -1},
        {0, 32778, 4, -1},  {0, 32781, 0, -1},  {0, 32784, 3, -1}, {0, 32799, -1, -1},
        {0, 32810, -1, -1}, {0, 7, 7, 7},       {0, 32785, -1, 0}, {0, 32786, -1, 32769},
        {0, 32787, -1, 2},  {0, 32788, -1, 32771},
        {0, 32800, -1, -1},  // not an XInput axis: reads nothing
        {4, 32769, 0, 32769}, {4, 32784, 15, 32784}, {4, 32799, 16, 32799}, {4, 32810, 27, 32810},
        {4, 32785, 32785, 0}, {4, 32788, 32788, 3},  {4, 32811, 32811, 32811}, {11, 3, 3, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Gamepad_TranslateButton(c.slot, c.code), c.button) << c.slot << " " << c.code;
        EXPECT_EQ(Gamepad_TranslateAxis(c.slot, c.code), c.axis) << c.slot << " " << c.code;
    }
}

// What lies beyond the dead zone is stretched to the full range: (0.6 - 0.2) / (1 - 0.2) = 0.5,
// with the sign kept. A dead zone of 1 would make that divisor 0, yet full deflection must still
// read 1 or -1 and 0.99 must read 0.
TEST_F(Gamepads, AxisValuesWithTheDeadZone) {
    CGamepad* p = g_Gamepads[4];
    const struct {
        float dz, v, expected;
    } cases[] = {
        {0.2f, 0.1f, 0.0f}, {0.2f, 0.6f, 0.5f}, {0.2f, -1.0f, -1.0f}, {0.2f, -0.6f, -0.5f},
        {1.0f, 1.0f, 1.0f}, {1.0f, -1.0f, -1.0f}, {1.0f, 0.99f, 0.0f}, {0.0f, -0.3f, -0.3f},
    };
    for (const auto& c : cases) {
        p->axisDeadZone = c.dz;
        SetAxes(p, {0.0f, c.v});
        EXPECT_FLOAT_EQ(p->GetAxisValue(1), c.expected) << c.dz << " " << c.v;
        EXPECT_FLOAT_EQ(p->GetAxisValue(1 | kGamepadCodeInvert), -c.expected) << c.dz << " " << c.v;
    }
    // -1 is also what translation returns for an unknown code, so it must read 0 like the first
    // index past the end.
    EXPECT_EQ(p->GetAxisValue(-1), 0.0f);
    EXPECT_EQ(p->GetAxisValue(40), 0.0f);
    SetButton(p, 5, 0.75f, 128);
    EXPECT_FLOAT_EQ(p->GetAxisValue(5 | kGamepadCodeOtherKind), 0.75f) << "a button read as an axis";
}

TEST_F(Gamepads, ThroughTheCodesAnXInputStickUpIsNegativeAndUnlistedCodesReadNothing) {
    CGamepad* p = g_Gamepads[0];
    // Raw axes 1 and 3 are positive when pushed up, the opposite of what the codes promise, so
    // translation adds the invert flag to these two. The values return unscaled because a new pad
    // has no dead zone.
    SetAxes(p, {0.25f, 0.8f, 0.0f, -0.4f});
    EXPECT_FLOAT_EQ(p->GetAxisValue(Gamepad_TranslateAxis(0, 32786)), -0.8f);
    EXPECT_FLOAT_EQ(p->GetAxisValue(Gamepad_TranslateAxis(0, 32788)), 0.4f);
    EXPECT_FLOAT_EQ(p->GetAxisValue(Gamepad_TranslateAxis(0, 32785)), 0.25f);
    EXPECT_EQ(p->GetAxisValue(Gamepad_TranslateAxis(0, 32799)), 0.0f) << "not the left stick's x";

    // 32799 has no XInput button: every reader answers 0; on slot 4 it is button 16.
    std::vector<float> all(16, 1.0f);
    // All sixteen buttons are held, so a reader that took -1 for a real button would give itself
    // away.
    p->Update(all.data(), nullptr);
    const int32_t none = Gamepad_TranslateButton(0, 32799);
    EXPECT_FALSE(p->ButtonDown(none));
    EXPECT_FALSE(p->ButtonPressed(none));
    EXPECT_FALSE(p->ButtonReleased(none));
    EXPECT_EQ(p->ButtonValue(none), 0.0f);
    SetButton(g_Gamepads[4], 16, 1.0f, 128);
    EXPECT_TRUE(g_Gamepads[4]->ButtonDown(Gamepad_TranslateButton(4, 32799)));
}

// Pressed and released compare this update with the one before. 0.3 to 0.7 crosses the threshold
// and is a press for one update only; 0.5 still counts as down, and the drop to 0.2 is the
// release.
TEST_F(Gamepads, PressedDownAndReleasedAcrossTheThreshold) {
    CGamepad* p = g_Gamepads[4];
    const struct {
        float value;
        bool down, pressed, released;
    } steps[] = {
        {0.3f, false, false, false}, {0.7f, true, true, false}, {0.7f, true, false, false},
        {0.5f, true, false, false},  {0.2f, false, false, true}, {0.2f, false, false, false},
    };
    for (const auto& s : steps) {
        SetButton(p, 2, s.value, 128);
        EXPECT_EQ(p->ButtonDown(2), s.down) << s.value;
        EXPECT_EQ(p->ButtonPressed(2), s.pressed) << s.value;
        EXPECT_EQ(p->ButtonReleased(2), s.released) << s.value;
        EXPECT_FLOAT_EQ(p->ButtonValue(2), s.value);
    }
    // 128 is the first index past the end; indices out of range on either side read as not down.
    EXPECT_FALSE(p->ButtonDown(128));
    EXPECT_FALSE(p->ButtonDown(-5));
}

// The other-kind flag makes a button reader look at axis 3, and the negative-half flag selects its
// lower side, turned positive.
TEST_F(Gamepads, AxisHalvesReadAsButtons) {
    CGamepad* p = g_Gamepads[4];
    p->axisDeadZone = 0.25f;
    const int32_t positive = 3 | kGamepadCodeOtherKind;
    const int32_t negative = 3 | kGamepadCodeOtherKind | kGamepadCodeNegativeHalf;
    SetAxes(p, {0, 0, 0, -0.1f});
    EXPECT_FLOAT_EQ(p->ButtonValue(positive), -0.1f) << "above -0.25: the value itself";
    EXPECT_FALSE(p->ButtonDown(positive));
    EXPECT_EQ(p->ButtonValue(negative), 0.0f);
    SetAxes(p, {0, 0, 0, -0.5f});
    // The magnitude is not stretched as GetAxisValue would do, which would give (0.5 - 0.25) /
    // 0.75, about 0.33.
    EXPECT_FLOAT_EQ(p->ButtonValue(negative), 0.5f);
    EXPECT_TRUE(p->ButtonDown(negative));
    EXPECT_TRUE(p->ButtonPressed(negative));
    EXPECT_EQ(p->ButtonValue(positive), 0.0f);
    SetAxes(p, {0, 0, 0, 0.0f});
    // The axis went from -0.5 to 0, so the half that was held counts as released, just as a button
    // would.
    EXPECT_TRUE(p->ButtonReleased(negative));
    EXPECT_EQ(p->ButtonValue(39 | kGamepadCodeOtherKind | 16384), 0.0f);
    EXPECT_EQ(p->ButtonValue(40 | kGamepadCodeOtherKind), 0.0f);
}

// The repeated calls must queue nothing, so four calls leave two events.
TEST_F(Gamepads, OneEventPerChangeAndEverythingZeroedOnLoss) {
    CGamepad* p = g_Gamepads[5];
    p->SetConnected(true);
    p->SetConnected(true);
    SetButton(p, 0, 1.0f, 128);
    SetAxes(p, {0.5f});
    p->SetConnected(false);
    p->SetConnected(false);
    const auto events = TakeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, 75);
    EXPECT_EQ(events[0].type, "gamepad discovered");
    EXPECT_EQ(events[0].pad, 5.0);
    EXPECT_EQ(events[1].type, "gamepad lost");
    EXPECT_EQ(events[1].pad, 5.0);
    EXPECT_EQ(p->ButtonValue(0), 0.0f);
    // The loss clears the previous values along with the current ones, so no release is seen.
    EXPECT_FALSE(p->ButtonReleased(0)) << "held at the loss, never released";
    EXPECT_EQ(p->GetAxisValue(0), 0.0f);
    // A disconnected pad reports no buttons although it was made with 128.
    EXPECT_EQ(p->GetButtonCount(), 0);

    // This pad stands in no slot, so its event carries the index -1.
    CGamepad loose(16, 4);
    loose.SetConnected(true);
    const auto none = TakeEvents();
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].pad, -1.0);

    g_Gamepads[2]->SetConnected(true);
    g_Gamepads[7]->SetConnected(true);
    // The events of the two connections are thrown away, so what follows comes from the
    // announcement alone: one event per connected pad, in slot order. Pad 5 is disconnected by now
    // and gets none.
    TakeEvents();
    Gamepad_AnnounceConnected();
    const auto announced = TakeEvents();
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(announced[0].pad, 2.0);
    EXPECT_EQ(announced[1].pad, 7.0);
    EXPECT_EQ(announced[1].type, "gamepad discovered");
}

TEST_F(Gamepads, ResizeKeepsTheCommonPartAndHatsRoll) {
    CGamepad* p = g_Gamepads[4];
    // The pad must be connected, or the counts below would read 0.
    p->SetConnected(true);
    SetButton(p, 1, 1.0f, 128);
    p->Resize(3, 2, 1);
    EXPECT_EQ(p->GetButtonCount(), 3);
    EXPECT_EQ(p->GetAxisCount(), 2);
    EXPECT_EQ(p->GetHatCount(), 1);
    EXPECT_EQ(p->ButtonValue(1), 1.0f);
    // Update now reads three buttons, two axes and one hat, so the arrays follow the new sizes.
    const float buttons[3] = {0, 0, 1};
    const float axes[2] = {0, 0};
    const int32_t hats[1] = {9};
    p->Update(buttons, axes, hats);
    EXPECT_EQ(p->GetHatValue(0), 9);
    EXPECT_EQ(p->GetHatValue(1), 0);
    // Button 1 was held before the resize, and its state survived it, so going to 0 counts as a
    // release.
    EXPECT_TRUE(p->ButtonReleased(1));
    // Growing from 3 to 5 keeps button 2 at 1 and starts the new buttons at 0.
    p->Resize(5, 2, 1);
    EXPECT_EQ(p->ButtonValue(4), 0.0f);
    EXPECT_EQ(p->ButtonValue(2), 1.0f);
}

TEST_F(Gamepads, GuidMappingAndDescription) {
    CGamepad* p = g_Gamepads[4];
    const uint8_t guid[16] = {3, 0, 0, 0, 0x5e, 0x04, 0, 0, 0x8e, 0x02, 0, 0, 0, 0, 0, 0};
    {
        CapturedLog log;
        p->SetGUID(guid);
        EXPECT_EQ(log.Text(), "No gamepad mapping found for GUID 030000005e0400008e02000000000000\n");
    }
    EXPECT_STREQ(p->GetGUID(), "030000005e0400008e02000000000000");
    EXPECT_EQ(p->GetMapping(), nullptr);
    const std::string line = "030000005e0400008e02000000000000,Pad,a:b1,";
    GamepadMappings_Parse(line.data(), line.size());
    // The mapping is looked up when the GUID is set, so setting it again picks up the line added
    // since.
    p->SetGUID(guid);
    ASSERT_NE(p->GetMapping(), nullptr);
    EXPECT_TRUE(p->GetMapping()->inDatabase);
    // The pad now holds a record of its own instead of the database's. Its text shows
    // platform:Windows although the line named none.
    p->TestMapping("x,private,b:b2");
    ASSERT_NE(p->GetMapping(), nullptr);
    EXPECT_FALSE(p->GetMapping()->inDatabase);
    std::string text;
    EXPECT_TRUE(p->GetMappingText(&text));
    EXPECT_EQ(text, "x,private,platform:Windows,b:b2,");
    // Text that cannot be read leaves the pad with no mapping; it does not fall back to the one
    // before.
    p->TestMapping("not a mapping");
    EXPECT_EQ(p->GetMapping(), nullptr);
    p->RemoveMapping();
    EXPECT_FALSE(p->GetMappingText(&text));
    EXPECT_EQ(g_GamepadMappings->name, "Pad") << "the database record stays";

    p->SetDescription(std::string(600, 'd').c_str());
    // 600 characters are cut to 511, which with the terminator makes 512.
    EXPECT_EQ(std::strlen(p->GetDescription()), 511u);
    // Vibration is held between 0 and 1, so 1.5 becomes 1 and -2 becomes 0.
    p->SetVibration(1.5f, -2.0f);
    EXPECT_EQ(p->GetVibrationLeft(), 1.0f);
    EXPECT_EQ(p->GetVibrationRight(), 0.0f);
    EXPECT_EQ(p->FindOption("anything"), nullptr);
    EXPECT_FALSE(p->SetOption("anything", &kUndefined));
}

TEST_F(Gamepads, SetCountLogsAndKeepsTheSlotsItKeeps) {
    CGamepad* kept = g_Gamepads[3];
    CGamepad* dropped[8];
    // Shrinking drops these eight pads without deleting them, so their pointers are kept here and
    // freed below; TearDown sees only the slots that remain.
    for (int i = 0; i < 8; ++i) dropped[i] = g_Gamepads[4 + i];
    {
        CapturedLog log;
        Gamepad_SetCount(4);
        EXPECT_EQ(log.Text(), "Attempting to set gamepadcount to 4\n");
    }
    EXPECT_EQ(g_GamepadCount, 4);
    EXPECT_EQ(g_Gamepads[3], kept);
    EXPECT_EQ(Gamepad_Get(4), nullptr);
    for (CGamepad* p : dropped) delete p;
    CapturedLog quiet;
    // Growing adds slots that hold null until a pad is put in them.
    Gamepad_SetCount(6);
    EXPECT_EQ(g_Gamepads[5], nullptr);
    EXPECT_EQ(Gamepad_Get(-1), nullptr);
}

}  // namespace gamepad_model_test
