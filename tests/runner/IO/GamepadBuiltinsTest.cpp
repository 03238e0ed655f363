// The gamepad builtins over the slots and the database: the registration,
// device ranges, the GUID and mapping texts, the range errors, mappings
// added, tested and removed, and the options that never exist.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/xinput/PadDevices.h"
#include "runner/CommandLine.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Error.h"
#include "runner/Function/Function.h"
#include "runner/IO/Gamepad.h"
#include "runner/IO/GamepadBackends.h"
#include "runner/IO/GamepadMapping.h"
#include "runner/Runner/General.h"
#include "tests/runner/IO/FileAreaFixture.h"
#include "tests/runner/IO/GamepadTestSupport.h"

namespace gamepad_builtins_test {

using gamepad_test::CapturedLog;
using gamepad_test::FakeDevices;
using gamepad_test::TakeEvents;

// Calls the builtins by name through the function table, as a script would reach them, on top of
// the file area from the base class, which the test for mapping files needs. Global state is set
// up and undone around each test.
class GamepadBuiltins : public file_area_test::FileAreaTest {
protected:
    void SetUp() override {
        FileAreaTest::SetUp();
        oldBits = g_General.builtinBits;
        g_General.builtinBits |= 4;
        g_NoDirectInput = false;
        g_ErrorsSuppressed = 1;
        // Cleared before the registration below, which loads the built-in list; clearing
        // afterwards would throw that list away.
        GamepadMappings_Clear();
        pad::SetDevices(&fake);
        // Empties the table so that the gamepad rows are registered into a fresh one.
        Function_FreeTable();
        Builtins_RegisterGamepad();
    }
    void TearDown() override {
        {
            CapturedLog quiet;
            // Shut down before the fake is taken away and before the switches are put back.
            Gamepad_Shutdown();
        }
        Function_FreeTable();
        pad::SetDevices(nullptr);
        g_General.builtinBits = oldBits;
        g_NoDirectInput = false;
        g_ErrorsSuppressed = 0;
        GamepadMappings_Clear();
        TakeEvents();
        FileAreaTest::TearDown();
    }
    // Loads the slots, lets one poll settle the devices added so far and drops their discovery
    // events. Devices must be added before this call to be connected when it returns. Input set
    // afterwards shows up as a fresh press at the next poll.
    void Start() {
        CapturedLog quiet;
        XInput_Load();
        Gamepad_Poll();
        TakeEvents();
    }
    // Looks the name up and runs the function with no self or other instance. The arguments belong
    // to this call and are destroyed after it; the result belongs to the caller, and a string
    // result must be freed, as S does.
    static RValue Call(const char* name, std::vector<RValue> args = {}) {
        int32_t index = -1;
        EXPECT_TRUE(Function_Find(name, &index)) << name;
        RValue r = Undefined();
        // An unknown name leaves the index at -1. The expectation above records the failure
        // without stopping, so this check keeps the table from being read at -1.
        if (index >= 0) g_BuiltinFunctions[index].function(r, nullptr, nullptr, int32_t(args.size()), args.data());
        for (RValue& a : args) RValue_Destroy(&a);
        return r;
    }
    // For builtins that return a real number. A boolean or undefined result fails here, so those
    // are read with Call instead.
    static double N(const char* name, std::vector<RValue> args = {}) {
        RValue r = Call(name, std::move(args));
        EXPECT_EQ(RValue_Kind(&r), uint32_t(VALUE_NUMBER)) << name;
        return r.val;
    }
    static std::string S(const char* name, std::vector<RValue> args = {}) {
        RValue r = Call(name, std::move(args));
        // The text is copied before the value is freed. A result of another kind becomes a marker
        // that matches none of the expected texts.
        std::string out = RValue_Kind(&r) == VALUE_STRING ? RValue_StringText(&r) : "<not a string>";
        RValue_Free(&r);
        return out;
    }
    FakeDevices fake;
    uint64_t oldBits = 0;
};

TEST_F(GamepadBuiltins, RegistersEveryRowInOrderAndLoadsTheDatabase) {
    const char* names[] = {"gamepad_is_supported", "gamepad_get_device_count", "gamepad_is_connected",
                           "gamepad_axis_value", "gamepad_get_guid", "gamepad_get_hardware_mappings",
                           "gamepad_set_color", "gamepad_set_colour", "gamepad_set_option", "gamepad_get_option"};
    int32_t previous = -1, first = -1;
    for (const char* name : names) {
        int32_t index = -1;
        ASSERT_TRUE(Function_Find(name, &index)) << name;
        // Ten of the names are sampled, and each must sit later in the table than the one before
        // it.
        EXPECT_GT(index, previous) << name;
        if (first < 0) first = index;
        previous = index;
    }
    // The first and last names sampled are 29 places apart, which makes 30 rows from one to the
    // other.
    EXPECT_EQ(previous - first + 1, 30);
    ASSERT_NE(g_GamepadMappings, nullptr) << "the built-in list is loaded at registration";
}

TEST_F(GamepadBuiltins, DeviceCountsAndRangesWithAndWithoutDirectInput) {
    Start();
    EXPECT_EQ(N("gamepad_get_device_count"), 12.0);
    EXPECT_EQ(N("gamepad_is_supported"), 1.0);
    // The two values just outside the valid range of 0 to 11. Numbers come back as 0, the
    // description as empty, the GUID and mapping as an error text, and the option as undefined.
    for (double device : {-1.0, 12.0}) {
        EXPECT_EQ(N("gamepad_is_connected", {Num(device)}), 0.0);
        EXPECT_EQ(S("gamepad_get_description", {Num(device)}), "");
        EXPECT_EQ(S("gamepad_get_guid", {Num(device)}), "device index out of range");
        EXPECT_EQ(S("gamepad_get_mapping", {Num(device)}), "device index out of range");
        EXPECT_EQ(N("gamepad_button_check", {Num(device), Num(32769)}), 0.0);
        EXPECT_EQ(N("gamepad_axis_value", {Num(device), Num(32785)}), 0.0);
        EXPECT_EQ(N("gamepad_set_axis_deadzone", {Num(device), Num(5)}), 0.0);
        RValue option = Call("gamepad_get_option", {Num(device), Str("x")});
        EXPECT_EQ(RValue_Kind(&option), uint32_t(VALUE_UNDEFINED));
    }
    {
        CapturedLog quiet;
        Gamepad_Shutdown();
    }
    // The switch is changed between a shutdown and a new start, because the number of slots is
    // fixed when they are loaded.
    g_NoDirectInput = true;
    Start();
    EXPECT_EQ(N("gamepad_get_device_count"), 4.0);
    // Index 4 was a valid slot a moment ago; with 4 slots the last valid one is 3.
    EXPECT_EQ(S("gamepad_get_guid", {Num(4)}), "device index out of range");
}

TEST_F(GamepadBuiltins, GuidAndMappingTextsOnMappedUnmappedAndEmptySlots) {
    const std::string line = "03000000341200007856000000000000,Mapped Pad,a:b1,leftx:a0,";
    GamepadMappings_Parse(line.data(), line.size());
    // Slots follow the kind of device, not the order of arrival: the joysticks take 4 and 5, and
    // the controller added last still takes 0.
    fake.AddJoystick(0x1234, 0x5678, 2, 2, 0);
    fake.AddJoystick(0x1234, 0x9999, 2, 2, 0, "Unmapped");
    fake.AddController();
    Start();
    EXPECT_EQ(S("gamepad_get_guid", {Num(4)}), "03000000341200007856000000000000");
    EXPECT_EQ(S("gamepad_get_mapping", {Num(4)}),
              "03000000341200007856000000000000,Mapped Pad,platform:Windows,a:b1,leftx:a0,");
    EXPECT_EQ(S("gamepad_get_guid", {Num(5)}), "03000000341200009999000000000000");
    EXPECT_EQ(S("gamepad_get_mapping", {Num(5)}), "no mapping");
    EXPECT_EQ(S("gamepad_get_description", {Num(5)}), "Unmapped");
    EXPECT_EQ(S("gamepad_get_guid", {Num(0)}), "none") << "an XInput slot";
    EXPECT_EQ(S("gamepad_get_mapping", {Num(0)}), "no mapping");
    EXPECT_EQ(S("gamepad_get_guid", {Num(9)}), "none") << "an empty slot";
    EXPECT_EQ(N("gamepad_is_connected", {Num(0)}), 1.0);
    EXPECT_EQ(N("gamepad_button_count", {Num(0)}), 16.0);
    // The joystick has 2 axes and leftx uses one, so the other follows the 4 standard axes: 4 + 1
    // = 5.
    EXPECT_EQ(N("gamepad_axis_count", {Num(4)}), 5.0) << "4 standard and the unused raw axis";
    EXPECT_EQ(N("gamepad_button_count", {Num(9)}), 0.0) << "not connected";

    // The id in the text, x, is not the GUID of the joystick on slot 5. The mapping is applied to
    // the slot named by the first argument, without a match.
    Call("gamepad_test_mapping", {Num(5), Str("x,Tried,b:b0,")});
    EXPECT_EQ(S("gamepad_get_mapping", {Num(5)}), "x,Tried,platform:Windows,b:b0,");
    // Takes the mapping off slot 4 only. The record stays at the head of the list, as the last
    // line checks.
    Call("gamepad_remove_mapping", {Num(4)});
    EXPECT_EQ(S("gamepad_get_mapping", {Num(4)}), "no mapping");
    EXPECT_EQ(g_GamepadMappings->name, "Mapped Pad") << "the database keeps its record";
}

// Slot 2 has no device in this test, so the settings are kept by the slot itself and can be
// changed before anything is plugged in.
TEST_F(GamepadBuiltins, ThresholdAndDeadZoneRanges) {
    Start();
    const struct {
        const char* set;
        const char* get;
        double value;
        const char* error;  // null: accepted
    } cases[] = {
        {"gamepad_set_axis_deadzone", "gamepad_get_axis_deadzone", 1.5, "Axis dead zone is outside the accepted range"},
        {"gamepad_set_axis_deadzone", "gamepad_get_axis_deadzone", -0.1, "Axis dead zone is outside the accepted range"},
        {"gamepad_set_axis_deadzone", "gamepad_get_axis_deadzone", 1.0, nullptr},
        {"gamepad_set_axis_deadzone", "gamepad_get_axis_deadzone", 0.0, nullptr},
        {"gamepad_set_button_threshold", "gamepad_get_button_threshold", 2.0,
         "Button threshold is outside the accepted range"},
        {"gamepad_set_button_threshold", "gamepad_get_button_threshold", 0.25, nullptr},
    };
    for (const auto& c : cases) {
        const double before = N(c.get, {Num(2)});
        // A new collector for each case, so that an error from an earlier row is not counted in
        // this one.
        Errors errors;
        // The setter returns 0 whether it accepts the value or not; only the error and the value
        // read back tell the two apart.
        EXPECT_EQ(N(c.set, {Num(2), Num(c.value)}), 0.0);
        if (c.error != nullptr) {
            EXPECT_EQ(errors.Last(), c.error) << c.value;
            EXPECT_EQ(N(c.get, {Num(2)}), before) << "unchanged";
        } else {
            EXPECT_EQ(errors.Count(), 0) << errors.Last();
            EXPECT_EQ(N(c.get, {Num(2)}), c.value);
        }
    }
}

TEST_F(GamepadBuiltins, ReadersThroughTheCodesOnAConnectedController) {
    const int32_t id = fake.AddController();
    Start();
    fake.Find(id)->controller.buttons[0] = true;
    // (-20000 + 32768) / 65535 is about 0.195, less 0.5 and doubled gives about -0.61, so the
    // check against -0.5 leaves some room.
    fake.Find(id)->controller.axes[1] = -20000;  // pushed up
    // The poll in Start saw the button up and this one sees it down, which is what makes it count
    // as pressed.
    Gamepad_Poll();
    EXPECT_EQ(N("gamepad_button_check", {Num(0), Num(32769)}), 1.0);
    EXPECT_EQ(N("gamepad_button_check", {Num(0), Num(12)}), 1.0);
    EXPECT_EQ(N("gamepad_button_check_pressed", {Num(0), Num(32769)}), 1.0);
    EXPECT_EQ(N("gamepad_button_check_released", {Num(0), Num(32769)}), 0.0);
    EXPECT_EQ(N("gamepad_button_value", {Num(0), Num(32769)}), 1.0);
    EXPECT_LT(N("gamepad_axis_value", {Num(0), Num(32786)}), -0.5);
    // A code that names no axis reads 0.
    EXPECT_EQ(N("gamepad_axis_value", {Num(0), Num(32799)}), 0.0);
    EXPECT_EQ(N("gamepad_hat_count", {Num(0)}), 0.0);
    EXPECT_EQ(N("gamepad_hat_value", {Num(0), Num(0)}), 0.0);
    EXPECT_EQ(N("gamepad_set_vibration", {Num(0), Num(0.5), Num(3)}), 0.0);
    // The strength 3 given for the right motor is limited to 1.
    EXPECT_EQ(g_Gamepads[0]->GetVibrationRight(), 1.0f);
    EXPECT_EQ(N("gamepad_set_colour", {Num(0), Num(255)}), 0.0);
}

TEST_F(GamepadBuiltins, HardwareMappingsFromStringsAndFiles) {
    Start();
    const std::string before = S("gamepad_get_hardware_mappings");
    RValue r = Call("gamepad_add_hardware_mapping_from_string", {Str("abcd,New Pad,a:b3")});
    EXPECT_EQ(RValue_Kind(&r), uint32_t(VALUE_UNDEFINED));
    const std::string after = S("gamepad_get_hardware_mappings");
    // A new mapping goes in front of the existing ones. The text came without a platform or a
    // closing comma, and both are added when it is written out, along with a line end.
    EXPECT_EQ(after, "abcd,New Pad,platform:Windows,a:b3,\n" + before);
    {
        CapturedLog log;
        Call("gamepad_add_hardware_mapping_from_string", {Str("no mapping here")});
        // An empty string is reported as a failed parse as well, and neither bad text may change
        // the list.
        Call("gamepad_add_hardware_mapping_from_string", {Str("")});
        EXPECT_EQ(log.Text(),
                  "Unable to parse mapping string - no mapping here\nUnable to parse mapping string - \n");
    }
    EXPECT_EQ(S("gamepad_get_hardware_mappings"), after);
    EXPECT_EQ(N("gamepad_add_hardware_mapping_from_file", {Str("missing.txt")}), 0.0);
    // The file is written in the bundle directory and then opened by its bare name. The result is
    // the number of mappings added, 2 here, against 0 for a missing file.
    WriteFile(bundle + "pads.txt", "f1,File One,a:b0\nf2,File Two,a:b0\n");
    EXPECT_EQ(N("gamepad_add_hardware_mapping_from_file", {Str("pads.txt")}), 2.0);
    // Each line is put at the head in turn, so the last line of the file ends up first.
    EXPECT_EQ(g_GamepadMappings->name, "File Two");
    GamepadMappings_Clear();
    EXPECT_EQ(S("gamepad_get_hardware_mappings"), "");
}

TEST_F(GamepadBuiltins, OptionsAreNeverFound) {
    Start();
    CapturedLog log;
    RValue set = Call("gamepad_set_option", {Num(3), Str("rumble"), Num(1)});
    // The setter returns a boolean false, not the number 0, so N would fail on it.
    EXPECT_EQ(RValue_Kind(&set), uint32_t(VALUE_BOOL));
    EXPECT_EQ(set.val, 0.0);
    // The option name is a number here, and the message shows it as an empty name instead of
    // converting 7 to text.
    RValue got = Call("gamepad_get_option", {Num(5), Num(7)});
    EXPECT_EQ(RValue_Kind(&got), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(log.Text(),
              "Failed to set option 'rumble' for gamepad 3.\nCould not get option '' for gamepad 5.\n");
}

TEST_F(GamepadBuiltins, WithoutTheControllerSubsystemTheReadersWarnOnce) {
    fake.startOk = false;
    fake.AddJoystick(0x1234, 1, 2, 2, 0);
    Start();
    EXPECT_EQ(N("gamepad_is_supported"), 0.0);
    // Capturing begins after the start and the support check, so the log holds just what the two
    // readers write: one warning between them.
    CapturedLog log;
    N("gamepad_button_check", {Num(4), Num(0)});
    N("gamepad_axis_value", {Num(4), Num(0)});
    EXPECT_EQ(log.Text(), "!!!!! SDL game controller subsystem not found. Gamepad support disabled");
    // The joystick on slot 4 is still connected, because only the XInput side failed to start.
    EXPECT_EQ(N("gamepad_is_connected", {Num(4)}), 1.0);
}

}  // namespace gamepad_builtins_test
