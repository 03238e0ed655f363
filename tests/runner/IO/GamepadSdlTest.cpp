// The back ends on SDL itself, through SDL's virtual joysticks: a game
// controller lands in an XInput slot and a plain joystick in a DirectInput
// slot, both read through SDL and lost when detached. The game window's
// focus is taken as given.
#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "platform/xinput/PadDevices.h"
#include "runner/CommandLine.h"
#include "runner/IO/Gamepad.h"
#include "runner/IO/GamepadBackends.h"
#include "runner/IO/GamepadMapping.h"
#include "runner/Runner/General.h"
#include "tests/runner/IO/GamepadTestSupport.h"

namespace gamepad_sdl_test {

using gamepad_test::CapturedLog;
using gamepad_test::TakeEvents;

// SDL's devices with the focus always on.
class FocusedSdl final : public pad::Devices {
public:
    // Everything but the focus is passed on to the object that pad::SdlDevices() returns, so the
    // test runs the real SDL code.
    bool Start() override { return pad::SdlDevices().Start(); }
    void List(std::vector<pad::DeviceInfo>* out) override { pad::SdlDevices().List(out); }
    bool ReadController(int32_t i, pad::ControllerState* out) override { return pad::SdlDevices().ReadController(i, out); }
    bool ReadJoystick(int32_t i, pad::JoystickState* out) override { return pad::SdlDevices().ReadJoystick(i, out); }
    void Rumble(int32_t i, uint16_t low, uint16_t high) override { pad::SdlDevices().Rumble(i, low, high); }
    // A test process need not own a focused game window, so the answer is fixed to keep the result
    // independent of the desktop.
    bool WindowHasFocus() override { return true; }
};

// Globals are changed here, so TearDown puts back builtinBits and the default devices. The devices
// member must be unregistered before the fixture is destroyed, or a dangling pointer would remain.
class GamepadSdl : public ::testing::Test {
protected:
    void SetUp() override {
        oldBits = g_General.builtinBits;
        g_General.builtinBits |= 4;
        g_NoDirectInput = false;
        GamepadMappings_Clear();
        pad::SetDevices(&devices);
        // Events queued by earlier tests are dropped, so that the counts below start from zero.
        TakeEvents();
    }
    void TearDown() override {
        // Runs downwards because detaching a joystick shifts the indices of those after it;
        // counting up would skip some.
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
            if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
        std::vector<pad::DeviceInfo> none;
        pad::SdlDevices().List(&none);  // closes what was opened
        {
            CapturedLog quiet;
            Gamepad_Shutdown();
        }
        pad::SetDevices(nullptr);
        g_General.builtinBits = oldBits;
        GamepadMappings_Clear();
        TakeEvents();
    }
    // Returns SDL's device index, or a negative value on failure. The index can change when
    // devices come and go, unlike the instance id.
    static int Attach(SDL_JoystickType type, uint16_t vendor, uint16_t product, int axes, int buttons, int hats,
                      const char* name) {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        // SDL checks the version field and refuses a description that leaves it at zero.
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = Uint16(type);
        desc.naxes = Uint16(axes);
        desc.nbuttons = Uint16(buttons);
        desc.nhats = Uint16(hats);
        desc.vendor_id = vendor;
        desc.product_id = product;
        desc.name = name;
        return SDL_JoystickAttachVirtualEx(&desc);
    }
    // SDL finds a joystick by instance id only while it is open, so this gives null until a poll
    // has opened the device. The pointer is borrowed and is not closed here.
    static SDL_Joystick* Opened(int deviceIndex) {
        return SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(deviceIndex));
    }
    FocusedSdl devices;
    uint64_t oldBits = 0;
};

TEST_F(GamepadSdl, AVirtualControllerAndAVirtualJoystick) {
    if (!devices.Start()) GTEST_SKIP() << "SDL's game-controller subsystem does not start here";
    const int controller = Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 0x045E, 0x028E, 6, 15, 0, "Virtual Pad");
    ASSERT_GE(controller, 0) << SDL_GetError();
    // Without a mapping SDL would report a plain joystick, and the slot 0 expectations could not
    // hold.
    if (!SDL_IsGameController(controller)) GTEST_SKIP() << "SDL gives virtual controllers no mapping here";
    const int stick = Attach(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 0x1234, 0x0042, 3, 4, 1, "Virtual Stick");
    ASSERT_GE(stick, 0) << SDL_GetError();
    {
        CapturedLog quiet;
        XInput_Load();
        Gamepad_Poll();
    }
    auto events = TakeEvents();
    ASSERT_EQ(events.size(), 2u);
    // The controller takes the first XInput slot, 0, and the stick the first DirectInput slot, 4.
    EXPECT_EQ(events[0].pad, 0.0);
    EXPECT_EQ(events[1].pad, 4.0);
    EXPECT_STREQ(g_Gamepads[0]->GetDescription(), "XInput STANDARD GAMEPAD");
    // Vendor 0x1234 and product 0x0042 appear low byte first, as 3412 and 4200.
    EXPECT_STREQ(g_Gamepads[4]->GetGUID(), "03000000341200004200000000000000");
    EXPECT_STREQ(g_Gamepads[4]->GetDescription(), "Virtual Stick");

    SDL_Joystick* pad = Opened(controller);
    SDL_Joystick* joy = Opened(stick);
    ASSERT_NE(pad, nullptr);
    ASSERT_NE(joy, nullptr);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    SDL_JoystickSetVirtualAxis(joy, 0, 32767);
    SDL_JoystickSetVirtualButton(joy, 3, 1);
    SDL_JoystickSetVirtualHat(joy, 0, SDL_HAT_RIGHTUP);
    // The values set above reach the pads only through this poll.
    Gamepad_Poll();
    EXPECT_TRUE(g_Gamepads[0]->ButtonDown(Gamepad_TranslateButton(0, 32769)));
    // SDL reports a stick pushed up as negative, and the translated code must keep that sign.
    EXPECT_LT(g_Gamepads[0]->GetAxisValue(Gamepad_TranslateAxis(0, 32786)), -0.99f);
    EXPECT_FLOAT_EQ(g_Gamepads[4]->GetAxisValue(0), 1.0f);
    EXPECT_TRUE(g_Gamepads[4]->ButtonDown(3));
    // Up is 1 and right is 2, so the diagonal gives 3.
    EXPECT_EQ(g_Gamepads[4]->GetHatValue(0), 3);

    // The stick was attached last, so removing it first leaves the controller's index valid.
    SDL_JoystickDetachVirtual(stick);
    SDL_JoystickDetachVirtual(controller);
    {
        CapturedLog quiet;
        Gamepad_DeviceChange();
        Gamepad_Poll();
    }
    events = TakeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, "gamepad lost");
    EXPECT_EQ(events[1].type, "gamepad lost");
    EXPECT_FALSE(g_Gamepads[0]->IsConnected());
    EXPECT_FALSE(g_Gamepads[4]->IsConnected());
}

}  // namespace gamepad_sdl_test
