// The platform builtins: GUI size and positions in GUI space, url_open's
// checks and what reaches the opener, hashes and base64, clipboard, the
// pause flag, virtual keys, cloud, video without a player, the OS variables
// and the stubs of other platforms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/OsInfo.h"
#include "platform/win32/Window.h"
#include "runner/Code/Array.h"
#include "runner/Code/Error.h"
#include "runner/Function/Function.h"
#include "runner/Function/Quor_Functions.h"
#include "runner/IO/Quor_GUI.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/RoomDraw/RoomDraw.h"
#include "runner/IO/GR_Window.h"
#include "runner/IO/IO_Main.h"
#include "runner/StartUp.h"
#include "runner/Support/DsContainers.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Win32/OS_Services.h"
#include "tests/runner/IO/FileAreaFixture.h"
#include "tests/support/Values.h"

namespace quor_test {

// Calls the platform builtins by name through the function table and checks their results and side
// effects. Builtins are run by Call, which finds the row, marks it as the current builtin, runs it
// and keeps the result in results until TearDown; N and S add a check of the result's kind. The
// fixture puts a recording function in place of the URL opener, so opened addresses land in
// s_opened. Window, surface and back buffer sizes are process-wide state: the tests set them
// directly and TearDown resets or restores them.
std::vector<std::string> s_opened;
bool RecordOpener(const char* url) {
    s_opened.push_back(url);
    return true;
}

// A result kept by the fixture and released at the end of the test.
class QuorBuiltins : public file_area_test::FileAreaTest {
protected:
    // The base SetUp must run first, as the save path is used on the next line. The function table
    // is freed before the two registrations so that rows left by another test cannot be found by
    // name.
    void SetUp() override {
        FileAreaTest::SetUp();
        MakeFolder(save);
        Function_FreeTable();
        Builtins_RegisterQuor();
        Builtins_RegisterQuorMisc();
        GUI_Reset();
        IO_Init();
        IO_StartFrame();
        VirtualKey_ClearAll();
        Pause_Reset();
        s_opened.clear();
        win32::SetUrlOpener(RecordOpener);
        g_ErrorsSuppressed = 1;
        savedSurface[0] = g_ApplicationSurfaceWidth;
        savedSurface[1] = g_ApplicationSurfaceHeight;
        savedBack[0] = g_BackBufferWidth;
        savedBack[1] = g_BackBufferHeight;
    }
    // Results are released first, while the tables and the file area still stand. The opener goes
    // back to null, or later tests in the process would go on writing to s_opened.
    void TearDown() override {
        for (RValue& v : results) RValue_FreeIfCounted(&v);
        results.clear();
        g_ErrorsSuppressed = 0;
        g_CurrentBuiltin = nullptr;
        win32::SetUrlOpener(nullptr);
        g_ApplicationSurfaceWidth = savedSurface[0];
        g_ApplicationSurfaceHeight = savedSurface[1];
        g_BackBufferWidth = savedBack[0];
        g_BackBufferHeight = savedBack[1];
        GR_Window_SetFallbackClientSize(0, 0);
        GUI_Reset();
        g_RoomDraw = RoomDrawState{};
        VirtualKey_ClearAll();
        Pause_Reset();
        IO_End();
        Function_FreeTable();
        FileAreaTest::TearDown();
    }

    // The returned reference points into a growing vector, so the next Call may move the storage:
    // read it or copy the value before calling again. Arguments are handed over, since counted
    // ones are released once the builtin returns. An unknown name fails the test and yields
    // undefined, without indexing the table by -1.
    RValue& Call(const char* name, std::vector<RValue> args) {
        int32_t row = -1;
        EXPECT_TRUE(Function_Find(name, &row)) << name;
        results.push_back(Undefined());
        RValue& r = results.back();
        if (row < 0) return r;
        g_CurrentBuiltin = &g_BuiltinFunctions[row];
        g_BuiltinFunctions[row].function(r, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        g_CurrentBuiltin = nullptr;
        for (RValue& a : args) RValue_FreeIfCounted(&a);
        return r;
    }
    double N(const char* name, std::vector<RValue> args = {}) {
        const RValue& r = Call(name, std::move(args));
        EXPECT_TRUE(RValue_Kind(&r) == VALUE_NUMBER || RValue_Kind(&r) == VALUE_BOOL) << name << " " << r.kind;
        return r.val;
    }
    // Anything but a string with text becomes an empty string, which avoids building std::string
    // from a null pointer after a failed kind check.
    std::string S(const char* name, std::vector<RValue> args = {}) {
        const RValue& r = Call(name, std::move(args));
        EXPECT_EQ(RValue_Kind(&r), uint32_t(VALUE_STRING)) << name;
        return RValue_Kind(&r) == VALUE_STRING && RValue_StringText(&r) != nullptr ? RValue_StringText(&r) : "";
    }

    std::vector<RValue> results;
    int32_t savedSurface[2] = {};
    uint32_t savedBack[2] = {};
};

TEST_F(QuorBuiltins, GuiSizeAndDevicePositionsInGuiSpace) {
    GR_Window_SetFallbackClientSize(1280, 720);
    g_BackBufferWidth = 1280, g_BackBufferHeight = 720;
    g_ApplicationSurfaceWidth = 640;
    g_ApplicationSurfaceHeight = 360;
    IO_OnMouseMove(641, 100);
    IO_StartFrame();

    EXPECT_EQ(N("display_get_gui_width"), 640) << "the application surface's width before any GUI size";
    EXPECT_EQ(N("display_get_gui_height"), 360);
    // The mapping is the one the room drawing's GUI pass computes
    // (GUI_ApplyMatrices); no surface exists here, so sizes are set.
    Call("display_set_gui_size", {Num(640), Num(360)});
    GUI_ApplyMatrices();
    // The window is 1280 x 720 and the GUI 640 x 360, so the mouse at 641, 100 maps to 641 * 640 /
    // 1280 = 320.5 and 100 * 360 / 720 = 50. The builtin drops the fraction.
    EXPECT_EQ(N("device_mouse_x_to_gui", {Num(0)}), 320);
    EXPECT_EQ(N("device_mouse_y_to_gui", {Num(0)}), 50);

    EXPECT_EQ(N("display_set_gui_size", {Num(320), Num(180)}), 0);
    EXPECT_EQ(N("display_get_gui_width"), 320);
    EXPECT_EQ(N("device_mouse_x_to_gui", {Num(0)}), 320) << "the transform waits for the next GUI pass";
    GUI_ApplyMatrices();
    EXPECT_EQ(N("device_mouse_x_to_gui", {Num(0)}), 160);
    // The function itself keeps the fraction, 641 * 320 / 1280 = 160.25, where the builtin above
    // gives 160.
    EXPECT_FLOAT_EQ(GUI_WindowToGUIX(641.0f, 100.0f), 160.25f);

    // Inside the GUI pass the change applies at once, each size on its own:
    // a width of 320 with the height left to the window.
    g_Gui.passActive = true;
    Call("display_set_gui_size", {Num(320), Num(-1)});
    g_Gui.passActive = false;
    EXPECT_FLOAT_EQ(GUI_WindowToGUIX(641.0f, 100.0f), 160.25f);
    EXPECT_FLOAT_EQ(GUI_WindowToGUIY(641.0f, 100.0f), 100.0f);

    for (double device : {10.0, -1.0}) {
        EXPECT_EQ(RValue_Kind(&Call("device_mouse_x_to_gui", {Num(device)})), uint32_t(VALUE_UNDEFINED)) << device;
    }
    // For a device out of range the raw query answers 0, where the GUI query gives undefined.
    EXPECT_EQ(N("device_mouse_raw_x", {Num(10)}), 0);
    EXPECT_EQ(N("device_mouse_raw_x", {Num(0)}), 641);
    EXPECT_EQ(N("device_mouse_x", {Num(0)}), 641) << "room position is the window position without views";

    Call("display_set_gui_maximise", {});
    EXPECT_EQ(N("display_get_gui_width"), 1280) << "maximised without arguments: the window";
    // The arguments divide the window's size: 1280 / 2 = 640 and 720 / 4 = 180.
    Call("display_set_gui_maximise", {Num(2), Num(4)});
    EXPECT_EQ(N("display_get_gui_width"), 640);
    EXPECT_EQ(N("display_get_gui_height"), 180);

    // The surface disabled: the window's size.
    Call("display_set_gui_size", {Num(-1), Num(-1)});
    Call("application_surface_enable", {Num(0)});
    EXPECT_EQ(N("application_surface_is_enabled"), 0);
    EXPECT_EQ(N("display_get_gui_width"), 1280);
    const RValue& position = Call("application_get_position", {});
    ASSERT_EQ(RValue_Kind(&position), uint32_t(VALUE_ARRAY));
    ASSERT_EQ(position.pRefArray->length, 4);
    EXPECT_EQ(position.pRefArray->items[2].val, 1280);
    EXPECT_EQ(position.pRefArray->items[3].val, 720);
}

// Each case gives one text and what must reach the opener. A bare file name is looked up in the
// save folder and the bundle, an address with a protocol is tidied, and a refused text must raise
// its error and leave s_opened empty. The repeated slash after the host in example.com//x becomes
// one, while the two after https: stay; a backslash after the question mark is left alone.
TEST_F(QuorBuiltins, UrlOpenChecksItsTextAndHandsOnTheRest) {
    WriteFile(save + "saved.txt", "s");
    WriteFile(bundle + "included.txt", "b");
    struct Case {
        RValue arg;
        const char* name;  // the builtin
        std::string opened;  // "" for nothing opened
        const char* error;   // null: no error
    } cases[] = {
        {Str("https://example.com//x"), "url_open", "https://example.com/x", nullptr},
        {Str("mailto:a@b.c"), "url_open_ext", "mailto:a@b.c", nullptr},
        {Str("saved.txt"), "url_open", "file:/" + save.substr(1) + "saved.txt", nullptr},
        {Str("included.txt"), "url_open_full", "file:/" + bundle.substr(1) + "included.txt", nullptr},
        {Str("missing.txt"), "url_open", "",
         "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included "
         "file."},
        {Str("JavaScript:alert(1)"), "url_open", "", "Requested URI protocol is not supported."},
        // Every spelling of a file: URL is refused, judged on the text the
        // opener would get (backslashes made slashes).
        {Str("file:/etc/passwd"), "url_open", "", "Requested URI protocol is not supported."},
        {Str("FILE:/etc/passwd"), "url_open", "", "Requested URI protocol is not supported."},
        {Str("file:\\\\\\etc\\passwd"), "url_open", "", "Requested URI protocol is not supported."},
        {Str("FILE:\\/etc/passwd"), "url_open", "", "Requested URI protocol is not supported."},
        {Str("fIlE:\\\\server\\share"), "url_open_ext", "", "Requested URI protocol is not supported."},
        {Str("file:etc/passwd"), "url_open", "", "Requested URI protocol is not supported."},
        {Str("javascript:\\alert(1)"), "url_open", "", "Requested URI protocol is not supported."},
        {Str("https:\\\\example.com\\a"), "url_open", "https://example.com/a", nullptr},
        {Str("https://example.com/?file:\\x"), "url_open", "https://example.com/?file:\\x", nullptr},
        {Num(3), "url_open", "", "Illegal argument type"},
    };
    for (Case& c : cases) {
        s_opened.clear();
        Errors errors;
        std::vector<RValue> args{c.arg};
        if (std::string(c.name) != "url_open") args.push_back(Num(1));
        const double result = N(c.name, std::move(args));
        if (c.error != nullptr) {
            EXPECT_EQ(errors.Last(), c.error) << c.name;
            EXPECT_TRUE(s_opened.empty()) << c.name;
            // A refused text also gives 0, so the result does not tell it from success; the error
            // and the empty list do.
            EXPECT_EQ(result, 0);
        } else {
            EXPECT_EQ(errors.Count(), 0) << errors.Last();
            ASSERT_EQ(s_opened.size(), 1u) << c.name;
            EXPECT_EQ(s_opened[0], c.opened);
            EXPECT_EQ(result, 0);
        }
    }
    Errors errors;
    Call("url_open", {});
    EXPECT_EQ(errors.Last(), "Illegal argument count");
    // A failing opener is the one case here that gives 1. A lambda without captures converts to
    // the plain function pointer the setter takes, and TearDown removes it.
    win32::SetUrlOpener([](const char*) { return false; });
    EXPECT_EQ(N("url_open", {Str("https://example.com/")}), 1) << "the opener failed";
    EXPECT_EQ(S("url_get_domain", {Str("x")}), "localhost");
}

TEST_F(QuorBuiltins, HashesAndBase64) {
    struct Case {
        const char* name;
        const char* text;
        const char* digest;
    } const cases[] = {
        {"md5_string_utf8", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"md5_string_utf8", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"sha1_string_utf8", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"md5_string_unicode", "abc", "ce1473cf80c6b3fda8e3dfc006adc315"},
        {"sha1_string_unicode", "abc", "9f04f41a848514162050e3d68c1a7abb441dc2b5"},
        {"md5_string_unicode", "\xC3\xA9", "ed71e8ffd3d8c47c1a2e22c53cd384aa"},
        // U+1F600: the low 16 bits, then the bits from 16 up, as two units.
        {"md5_string_unicode", "\xF0\x9F\x98\x80", "3a027bf5e5541e10f98dc576cc42b991"},
    };
    // The unicode rows hash 16-bit units and the utf8 rows the bytes, so abc has a different
    // digest in each. U+1F600 becomes 0xF600 followed by 0x0001 and not a surrogate pair.
    for (const Case& c : cases) EXPECT_EQ(S(c.name, {Str(c.text)}), c.digest) << c.name << " " << c.text;

    WriteFile(save + "f.bin", "file body");
    EXPECT_EQ(S("md5_file", {Str("f.bin")}), "c63eceea886927f78a294d09eadfd64c");
    EXPECT_EQ(S("sha1_file", {Str("f.bin")}), "26cab9eb8b2b4f54d2354e549615fb0dcb5403c7");
    // A file that cannot be found gives an empty text and not the digest of empty input, so the
    // two can be told apart.
    EXPECT_EQ(S("md5_file", {Str("nothing.bin")}), "");

    EXPECT_EQ(S("base64_encode", {Str("hello")}), "aGVsbG8=");
    // Lengths 0 to 3 cover each padding: a gives YQ==, ab gives YWI= and abc gives YWJj without
    // padding. The last text adds characters of two and four bytes.
    for (const char* t : {"", "a", "ab", "abc", "h\xC3\xA9llo w\xF0\x9F\x98\x80rld"}) {
        const std::string encoded = S("base64_encode", {Str(t)});
        EXPECT_EQ(S("base64_decode", {Str(encoded.c_str())}), t);
    }
}

TEST_F(QuorBuiltins, ClipboardRoundTrip) {
    // The last argument 0 keeps a driver already chosen in the environment. The variable must be
    // set before InitVideo, as SDL picks its video driver when video starts.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ASSERT_TRUE(win32::InitVideo());
    Call("clipboard_set_text", {Str("copied \xC3\xA9")});
    EXPECT_EQ(N("clipboard_has_text"), 1);
    EXPECT_EQ(S("clipboard_get_text"), "copied \xC3\xA9");
    Call("clipboard_set_text", {Str("")});
    EXPECT_EQ(N("clipboard_has_text"), 0);
    EXPECT_EQ(S("clipboard_get_text"), "");
}

TEST_F(QuorBuiltins, PauseNetworkAndStateQueries) {
    // A request is not seen until the next IO_FrameStart and lasts for one frame, hence 0, 1, 0.
    // IO_FrameStart is a different function from the IO_StartFrame that SetUp calls.
    Pause_Request();
    EXPECT_EQ(N("os_is_paused"), 0);
    IO_FrameStart();
    EXPECT_EQ(N("os_is_paused"), 1);
    IO_FrameStart();
    EXPECT_EQ(N("os_is_paused"), 0);

    Errors errors;
    // An unsupported argument raises the error yet still gives a boolean false, so the caller gets
    // the usual kind of result.
    const RValue& r = Call("os_is_network_connected", {Num(7)});
    EXPECT_EQ(errors.Last(), "os_is_network_connected called with unsupported attempt_connection parameter (7)\n");
    EXPECT_EQ(RValue_Kind(&r), uint32_t(VALUE_BOOL));
    EXPECT_EQ(r.val, 0.0);
    EXPECT_EQ(RValue_Kind(&Call("os_is_network_connected", {})), uint32_t(VALUE_BOOL));

    const RValue& info = Call("os_get_info", {});
    ASSERT_EQ(RValue_Kind(&info), uint32_t(VALUE_REF));
    EXPECT_EQ(RValue_RefType(&info), kRefTypeDsMap);
    CDS_Map* map = GetDsMap(RValue_RefIndex(&info));
    ASSERT_NE(map, nullptr);
    // Returns a pointer to the value inside the map, or null when the key is missing, so it must
    // not be used after DsMap_Destroy. The temporary key is released here, after the lookup.
    auto value = [&](const char* key) {
        RValue k = Str(key);
        const DsMapPair* pair = map->Find(&k);
        RValue_FreeIfCounted(&k);
        return pair != nullptr ? &pair->value : nullptr;
    };
    ASSERT_NE(value("is64bit"), nullptr);
    EXPECT_EQ(value("is64bit")->val, 1.0);
    ASSERT_NE(value("video_d3d11_device"), nullptr);
    EXPECT_EQ(RValue_Kind(value("video_d3d11_device")), uint32_t(VALUE_PTR));
    ASSERT_NE(value("video_adapter_description"), nullptr);
    char id[64];
    // The key must be present exactly when the machine id can be read, so the test holds on
    // machines of both sorts.
    EXPECT_EQ(value("udid") != nullptr, win32::ReadMachineId(id, sizeof id)) << "left out when unreadable";
    DsMap_Destroy(RValue_RefIndex(&info));

    EXPECT_EQ(N("application_surface_is_draw_enabled"), 1);
    // 0.4 counts as false although it is not zero, so the argument is not simply compared with 0.
    Call("application_surface_draw_enable", {Num(0.4)});
    EXPECT_EQ(N("application_surface_is_draw_enabled"), 0);
    EXPECT_EQ(N("os_request_permission", {Str("x")}), 0);
    EXPECT_EQ(N("code_is_compiled"), 1);
    EXPECT_EQ(N("device_get_tilt_x"), 0);
    EXPECT_EQ(N("device_is_keypad_open"), 0);
    EXPECT_EQ(S("os_get_config"), "Default");
}

TEST_F(QuorBuiltins, VirtualKeysCloudAndVideo) {
    for (int32_t i = 1; i <= kVirtualKeyCount; ++i) {
        ASSERT_EQ(N("virtual_key_add", {Num(0), Num(0), Num(8), Num(8), Num(65)}), i);
    }
    EXPECT_EQ(N("virtual_key_add", {Num(0), Num(0), Num(8), Num(8), Num(65)}), -1) << "a full table";
    Call("virtual_key_show", {Num(3)});
    // Handles start at 1 while VirtualKey_Get counts from 0, so handle 3 is entry 2.
    EXPECT_NE(VirtualKey_Get(2)->flags & kVirtualKeyVisible, 0u);
    Call("virtual_key_delete", {Num(3)});
    EXPECT_EQ(N("virtual_key_add", {Num(0), Num(0), Num(8), Num(8), Num(66)}), 3) << "the freed entry";
    for (double bad : {0.0, 129.0}) {
        Errors errors;
        Call("virtual_key_hide", {Num(bad)});
        EXPECT_EQ(errors.Last(), "Illegal virtual key handle") << bad;
    }

    const double first = N("cloud_string_save", {Str("a"), Str("d")});
    EXPECT_EQ(N("cloud_string_save", {Str("b"), Str("d")}), first);
    {
        Errors errors;
        Call("cloud_string_save", {Num(1), Num(2)});
        EXPECT_EQ(errors.Last(), "Illegal argument type");
    }

    const RValue& frame = Call("video_draw", {});
    ASSERT_EQ(RValue_Kind(&frame), uint32_t(VALUE_ARRAY));
    ASSERT_EQ(frame.pRefArray->length, 3);
    // Without a player the array still has its three items: -1 first, then two references whose
    // index -1 names nothing.
    EXPECT_EQ(frame.pRefArray->items[0].val, -1);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(RValue_Kind(&frame.pRefArray->items[i]), uint32_t(VALUE_REF));
        EXPECT_EQ(RValue_RefIndex(&frame.pRefArray->items[i]), -1);
    }
}

TEST_F(QuorBuiltins, StubsOfOtherPlatformsAndOsVariables) {
    struct Case {
        const char* name;
        double result;
    } const cases[] = {{"xboxone_get_user_count", -1}, {"psn_get_leaderboard_score", -1},
                       {"hvq_start_movie_recording", -1}, {"achievement_post", 0},
                       {"push_local_notification", 0}, {"extension_stubfunc_real", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(N(c.name, {}), c.result) << c.name;
        // The second call passes a mixed set of arguments, as the result must not depend on their
        // count or kind.
        EXPECT_EQ(N(c.name, {Str("x"), Num(2), Undefined()}), c.result) << c.name;
    }
    EXPECT_EQ(S("extension_stubfunc_string"), "");

    Variable_BuiltIn_Init();
    GR_Window_SetFallbackClientSize(300, 200);
    struct Var {
        const char* name;
        double value;
    } const vars[] = {{"os_type", 0}, {"os_device", -1}, {"os_browser", -1}, {"browser_width", 300},
                      {"browser_height", 200}, {"os_version", OS_GetVersion()}};
    for (const Var& v : vars) {
        RValue r{};
        ASSERT_TRUE(Variable_BuiltIn_Get(nullptr, Variable_BuiltIn_Find(v.name), kBuiltinVariableNoIndex, &r));
        EXPECT_EQ(r.val, v.value) << v.name;
    }
}

}  // namespace quor_test
