// The back ends through a fake set of devices: XInput slots for the first
// four game controllers, DirectInput slots for every other device with its
// GUID, mapping, hats and free-pad stack, focus, rumble and device changes.
#include <gtest/gtest.h>

#include <string>

#include "platform/xinput/PadDevices.h"
#include "runner/CommandLine.h"
#include "runner/IO/Gamepad.h"
#include "runner/IO/GamepadBackends.h"
#include "runner/IO/GamepadMapping.h"
#include "runner/Runner/General.h"
#include "tests/runner/IO/GamepadTestSupport.h"

namespace gamepad_backends_test {

using gamepad_test::CapturedLog;
using gamepad_test::FakeDevices;
using gamepad_test::PadEvent;
using gamepad_test::TakeEvents;

// Each test runs against a fake device layer owned by the fixture. The slots, the mapping list,
// the event queue and two global switches are shared by the whole program, so they are set before
// each test and put back after it.
class GamepadBackends : public ::testing::Test {
protected:
    void SetUp() override {
        oldBits = g_General.builtinBits;
        // Bit 4 lets the XInput slots be filled. With it cleared, slot 0 stays unconnected even
        // when a controller is present.
        g_General.builtinBits |= 4;
        g_NoDirectInput = false;
        GamepadMappings_Clear();
        pad::SetDevices(&fake);
        // Drops events left over from earlier, so that the exact event counts below hold.
        TakeEvents();
    }
    void TearDown() override {
        {
            // Keeps the shutdown's log lines out of the test output. The shutdown runs while the
            // fake is still installed.
            CapturedLog quiet;
            Gamepad_Shutdown();
        }
        // The fake dies with the fixture, so the global pointer to it must be cleared here.
        pad::SetDevices(nullptr);
        g_General.builtinBits = oldBits;
        g_NoDirectInput = false;
        GamepadMappings_Clear();
        TakeEvents();
    }
    void Start() {
        CapturedLog quiet;
        XInput_Load();
    }
    // A device-change message followed by a frame's poll.
    void Change() {
        // The message alone is not the whole step: the tests look for the lost and discovered
        // events only after the poll that follows it.
        Gamepad_DeviceChange();
        Gamepad_Poll();
    }
    FakeDevices fake;
    uint64_t oldBits = 0;
};

TEST_F(GamepadBackends, AControllerArrivesIsReadInTheXInputShapeAndLeaves) {
    Start();
    // 4 XInput slots, 0 to 3, and 8 DirectInput slots, 4 to 11. They exist before any device does,
    // so the CGamepad pointers can be read at once.
    EXPECT_EQ(g_GamepadCount, 12);
    EXPECT_TRUE(TakeEvents().empty());
    const int32_t id = fake.AddController(1);
    Change();
    auto events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, "gamepad discovered");
    EXPECT_EQ(events[0].pad, 0.0);
    CGamepad* p = g_Gamepads[0];
    EXPECT_STREQ(p->GetDescription(), "XInput STANDARD GAMEPAD");
    EXPECT_EQ(p->GetButtonCount(), 16);
    EXPECT_EQ(p->GetGUID(), nullptr);

    FakeDevices::Device* d = fake.Find(id);
    d->controller.buttons[0] = true;   // A
    d->controller.buttons[6] = true;   // start
    d->controller.buttons[11] = true;  // d-pad up
    d->controller.axes[1] = -32768;    // left stick fully up
    d->controller.axes[2] = 16384;
    d->controller.axes[4] = 32767;     // left trigger
    Gamepad_Poll();
    EXPECT_TRUE(p->ButtonDown(Gamepad_TranslateButton(0, 32769)));
    // The fake numbers its buttons differently from the slot: fake button 0 turns up as raw button
    // 12, and code 32769 translates to the same one.
    EXPECT_TRUE(p->ButtonDown(12)) << "the raw button of face button a";
    EXPECT_TRUE(p->ButtonPressed(Gamepad_TranslateButton(0, 32778)));
    EXPECT_TRUE(p->ButtonDown(Gamepad_TranslateButton(0, 32781)));
    EXPECT_FALSE(p->ButtonDown(Gamepad_TranslateButton(0, 32770)));
    // The left trigger is an axis on the device but a button with a value on the slot: 32767 on
    // axis 4 gives 1.0 on raw button 10, while the untouched right trigger stays at 0.0 on button
    // 11.
    EXPECT_FLOAT_EQ(p->ButtonValue(10), 1.0f);
    EXPECT_FLOAT_EQ(p->ButtonValue(11), 0.0f);
    // The raw vertical axis is flipped, so -32768 reads 1.0. Reading through code 32786 flips it
    // back, which is why the next check expects almost -1.
    EXPECT_FLOAT_EQ(p->GetAxisValue(1), 1.0f);
    EXPECT_LT(p->GetAxisValue(Gamepad_TranslateAxis(0, 32786)), -0.99f) << "up reads negative";
    // (16384 + 32768) / 65535 is 0.750011, less 0.5 and doubled gives 0.500023: the full 16-bit
    // range is spread over -1 to 1, so the result is not exactly one half.
    EXPECT_NEAR(p->GetAxisValue(2), float(((16384.0 + 32768.0) / 65535.0 - 0.5) * 2.0), 1e-6);

    fake.Remove(id);
    Change();
    events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, "gamepad lost");
    EXPECT_EQ(events[0].pad, 0.0);
    // The slot object outlives the device. Its values and description are cleared, so a button
    // held at the moment of loss does not stay down.
    EXPECT_EQ(p->ButtonValue(12), 0.0f);
    EXPECT_EQ(p->GetAxisValue(1), 0.0f);
    EXPECT_STREQ(p->GetDescription(), "");
}

TEST_F(GamepadBackends, DescriptionsFollowTheJoystickType) {
    Start();
    const struct {
        int32_t type;
        const char* description;
    } cases[] = {{2, "XInput WHEEL"}, {5, "XInput DANCE PAD"}, {6, "XInput GUITAR"}, {9, "XInput device"}};
    // Each controller is removed before the next one arrives, so every round lands in slot 0
    // again. Type 9 gets the general text.
    for (const auto& c : cases) {
        const int32_t id = fake.AddController(c.type);
        Change();
        EXPECT_STREQ(g_Gamepads[0]->GetDescription(), c.description) << c.type;
        fake.Remove(id);
        Change();
    }
}

TEST_F(GamepadBackends, TheFifthControllerAndPlainJoysticksTakeDirectInputSlots) {
    // Controllers 0 to 3 fill the XInput slots. The fifth finds them full and becomes a
    // DirectInput device on pad 4, which moves the plain joystick on to pad 5.
    for (int i = 0; i < 5; ++i) fake.AddController();
    fake.AddJoystick(0, 0, 2, 4, 0, "No ids");
    Start();
    Gamepad_Poll();
    auto events = TakeEvents();
    ASSERT_EQ(events.size(), 6u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(events[size_t(i)].pad, double(i));
    EXPECT_EQ(events[4].pad, 4.0);
    EXPECT_EQ(events[5].pad, 5.0);
    EXPECT_STREQ(g_Gamepads[4]->GetGUID(), "030000005e0400008e02000000000000");
    EXPECT_STREQ(g_Gamepads[4]->GetDescription(), "Controller");
    // With vendor and product both zero the GUID starts with 05 and has zeros for the rest, where
    // devices with ids start with 03.
    EXPECT_STREQ(g_Gamepads[5]->GetGUID(), "05000000000000000000000000000000");
    EXPECT_EQ(g_Gamepads[5]->GetButtonCount(), 4) << "no mapping: the raw layout";
    EXPECT_EQ(g_Gamepads[5]->GetAxisCount(), 2);
    EXPECT_FALSE(g_Gamepads[6]->IsConnected());
}

TEST_F(GamepadBackends, NineJoysticksEightPadsAndTheFreedPadServesTheNextDevice) {
    int32_t ids[9];
    for (int i = 0; i < 9; ++i) ids[i] = fake.AddJoystick(0x1234, uint16_t(i + 1), 2, 2, 0);
    Start();
    Gamepad_Poll();
    // A second poll must not announce the same devices again; the count of 8 events below covers
    // both polls.
    Gamepad_Poll();
    // The ninth joystick is counted as a device but gets no pad, so it raises no event.
    EXPECT_EQ(DInput_DeviceCount(), 9);
    auto events = TakeEvents();
    ASSERT_EQ(events.size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(events[size_t(i)].pad, 4.0 + i);

    // The joysticks took pads 4 to 12 less the last, in order of arrival, so ids[2] sits on 4 + 2
    // = 6.
    fake.Remove(ids[2]);  // on slot 6
    {
        CapturedLog log;
        // A failed read only logs the loss. The event, and the drop in the device count, are
        // checked after the device-change message.
        Gamepad_Poll();  // read before the device-change message
        EXPECT_EQ(log.Text(), "Lost device -> Stick - ffffffff\n");
    }
    Change();
    events = TakeEvents();
    // One event only: the ninth joystick, still without a pad, does not move into the freed pad 6.
    // That pad goes to the next device to arrive.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, "gamepad lost");
    EXPECT_EQ(events[0].pad, 6.0);
    EXPECT_EQ(DInput_DeviceCount(), 8);

    fake.AddJoystick(0x1234, 0x0077, 2, 2, 0, "Newcomer");
    Change();
    events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, "gamepad discovered");
    EXPECT_EQ(events[0].pad, 6.0);
    EXPECT_STREQ(g_Gamepads[6]->GetDescription(), "Newcomer");
}

TEST_F(GamepadBackends, HatsAxesAndButtonsOfAnUnmappedJoystick) {
    const struct {
        uint32_t pov;
        // Angles are in hundredths of a degree and round to the nearest 45: 34000 / 4500 is 7.56,
        // which rounds to 8 and wraps to up. The bits are 1 up, 2 right, 8 left, so 31500 gives 1
        // + 8 = 9. Both 0xFFFF and 0xFFFFFFFF mean centred.
        int32_t mask;
    } rule[] = {{0, 1}, {4500, 3}, {9000, 2}, {31500, 9}, {34000, 1}, {35999, 1}, {0xFFFF, 0}, {0xFFFFFFFF, 0}};
    for (const auto& c : rule) EXPECT_EQ(DInput_HatMask(c.pov), c.mask) << c.pov;

    const int32_t id = fake.AddJoystick(0x1234, 0x5678, 10, 3, 2);
    Start();
    FakeDevices::Device* d = fake.Find(id);
    d->joystick.axes[0] = 32767;
    d->joystick.axes[1] = -32768;
    d->joystick.axes[7] = 16384;
    d->joystick.axes[9] = 32767;  // past the eight axis offsets: left out
    d->joystick.buttons[2] = 1;
    const struct {
        uint8_t bits;
        int32_t mask;
    } hats[] = {{3, 3}, {9, 9}, {2, 2}, {0, 0}};
    CGamepad* p = g_Gamepads[4];
    // Diagonals come first and the centre last, so the final round also shows that an earlier
    // direction does not linger. Only hat 1 is moved.
    for (const auto& h : hats) {
        d->joystick.hats[1] = h.bits;
        Gamepad_Poll();
        EXPECT_EQ(p->GetHatValue(1), h.mask) << int(h.bits);
    }
    EXPECT_EQ(p->GetHatCount(), 2);
    // The device reports 10 axes but 8 are kept, so axis 9, although pushed, has no place in the
    // slot.
    EXPECT_EQ(p->GetAxisCount(), 8);
    EXPECT_EQ(p->GetButtonCount(), 3);
    EXPECT_FLOAT_EQ(p->GetAxisValue(0), 1.0f);
    EXPECT_FLOAT_EQ(p->GetAxisValue(1), -1.0f);
    // Exactly one half here, unlike the XInput slots, where the same 16384 reads 0.500023.
    EXPECT_FLOAT_EQ(p->GetAxisValue(7), 0.5f);
    // Without a mapping the codes count straight up from 32769, so 32771 is raw button 2.
    EXPECT_TRUE(p->ButtonDown(Gamepad_TranslateButton(4, 32771)));
}

TEST_F(GamepadBackends, AMappedJoystickHasTheStandardLayoutThenItsUnusedInputs) {
    // The GUID holds the ids low byte first: vendor 0x1234 is written 3412 and product 0x5678 is
    // written 7856. It must match the joystick added below or the slot falls back to the raw
    // layout.
    const std::string line =
        "03000000341200007856000000000000,Mapped Pad,a:b1,b:b0,x:b3,y:b2,leftx:a0,lefty:a1,dpup:h0.1,"
        "lefttrigger:a4,";
    GamepadMappings_Parse(line.data(), line.size());
    const int32_t id = fake.AddJoystick(0x1234, 0x5678, 6, 12, 1, "Raw name");
    Start();
    FakeDevices::Device* d = fake.Find(id);
    d->joystick.buttons[1] = 1;
    d->joystick.buttons[4] = 1;  // unused: standard button 28 + 0
    d->joystick.axes[2] = 32767;  // unused: standard axis 4
    d->joystick.axes[4] = -32768;
    d->joystick.hats[0] = 1;
    Gamepad_Poll();
    CGamepad* p = g_Gamepads[4];
    EXPECT_STREQ(p->GetDescription(), "Mapped Pad");
    // The mapping uses buttons 0 to 3 of 12, so 8 are left over and follow the 28 standard ones.
    // Raw button 4 is the first of them, standard button 28.
    EXPECT_EQ(p->GetButtonCount(), 28 + 8);
    // Axes 0, 1 and 4 are used, so raw axes 2, 3 and 5 follow the 4 standard ones as 4, 5 and 6.
    EXPECT_EQ(p->GetAxisCount(), 4 + 3);
    // The hat is reached through the d-pad buttons instead: h0.1 is hat 0, bit 1.
    EXPECT_EQ(p->GetHatCount(), 0);
    EXPECT_TRUE(p->ButtonDown(Gamepad_TranslateButton(4, 32769)));
    EXPECT_FALSE(p->ButtonDown(Gamepad_TranslateButton(4, 32770)));
    EXPECT_TRUE(p->ButtonDown(Gamepad_TranslateButton(4, 32781))) << "d-pad up from the hat";
    // The trigger's axis rests at -32768, which has to read 0.0 and not a negative value.
    EXPECT_FLOAT_EQ(p->ButtonValue(Gamepad_TranslateButton(4, 32775)), 0.0f) << "trigger at rest";
    EXPECT_TRUE(p->ButtonDown(28));
    EXPECT_FLOAT_EQ(p->GetAxisValue(4), 1.0f);
}

TEST_F(GamepadBackends, WithoutFocusNothingIsReadAndNothingIsLost) {
    const int32_t c = fake.AddController();
    const int32_t j = fake.AddJoystick(0x1234, 1, 2, 2, 0);
    Start();
    fake.Find(c)->controller.buttons[0] = true;
    fake.Find(j)->joystick.buttons[0] = 1;
    Gamepad_Poll();
    TakeEvents();
    fake.focus = false;
    // Both buttons are released while the window has no focus. The slots must go on showing them
    // as held until a poll with focus reads the devices again.
    fake.Find(c)->controller.buttons[0] = false;
    fake.Find(j)->joystick.buttons[0] = 0;
    Gamepad_Poll();
    Gamepad_Poll();
    EXPECT_TRUE(g_Gamepads[0]->ButtonDown(12));
    EXPECT_TRUE(g_Gamepads[4]->ButtonDown(0));
    EXPECT_TRUE(TakeEvents().empty());
    fake.focus = true;
    Gamepad_Poll();
    EXPECT_FALSE(g_Gamepads[0]->ButtonDown(12));
    EXPECT_FALSE(g_Gamepads[4]->ButtonDown(0));
}

TEST_F(GamepadBackends, VibrationReachesTheDeviceEveryFrame) {
    const int32_t c = fake.AddController();
    Start();
    g_Gamepads[0]->SetVibration(0.5f, 1.0f);
    Gamepad_Poll();
    Gamepad_Poll();
    FakeDevices::Device* d = fake.Find(c);
    // 0.5 * 65535 is 32767.5, cut down to 32767. The first argument drives the low motor and the
    // second the high one.
    EXPECT_EQ(d->rumbleLow, 32767);
    EXPECT_EQ(d->rumbleHigh, 65535);
    // The strength was set once, yet both polls send it.
    EXPECT_EQ(d->rumbleCalls, 2);
}

TEST_F(GamepadBackends, TheBuiltinUseBitAndTheSwitchesGateTheSlots) {
    fake.AddController();
    fake.AddJoystick(0x1234, 1, 2, 2, 0);
    g_General.builtinBits &= ~uint64_t(4);
    Start();
    Gamepad_Poll();
    Change();
    // The slot object is there to be read even with the bit cleared; it is just never filled.
    EXPECT_FALSE(g_Gamepads[0]->IsConnected()) << "XInput code off";
    EXPECT_TRUE(g_Gamepads[4]->IsConnected());
    {
        CapturedLog quiet;
        Gamepad_Shutdown();
    }
    EXPECT_EQ(g_GamepadCount, 0);

    g_General.builtinBits |= 4;
    g_NoDirectInput = true;
    Start();
    Change();
    // Without DirectInput only the 4 XInput slots are made, so indices from 4 up must not be read
    // in this part.
    EXPECT_EQ(g_GamepadCount, 4);
    EXPECT_TRUE(g_Gamepads[0]->IsConnected());
    EXPECT_EQ(DInput_DeviceCount(), 0);
    {
        CapturedLog quiet;
        Gamepad_Shutdown();
    }

    g_NoDirectInput = false;
    // Now the controller layer fails to start, which must leave the DirectInput side working.
    fake.startOk = false;
    Start();
    Change();
    EXPECT_FALSE(Gamepad_IsXInputLoaded());
    EXPECT_FALSE(g_Gamepads[0]->IsConnected());
    EXPECT_TRUE(g_Gamepads[4]->IsConnected()) << "the joysticks still work";
    CapturedLog log;
    Gamepad_WarnNoXInput();
    // The second call must add nothing: the expected text holds the warning once.
    Gamepad_WarnNoXInput();
    EXPECT_EQ(log.Text(), "!!!!! SDL game controller subsystem not found. Gamepad support disabled");
}

}  // namespace gamepad_backends_test
