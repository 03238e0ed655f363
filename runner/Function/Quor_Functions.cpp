/*
 * Carries script calls to the input, window, file, GUI, hashing and video code. A builtin reads
 * its arguments through the Arg_ helpers, calls the subsystem and leaves its answer in r. Scripts
 * find these functions by name, through a table that Builtins_RegisterQuor walks and a few
 * separate registrations for the window and clipboard. GUI and application-surface builtins change
 * g_Gui and g_AppSurface directly, so their effect is shared with the drawing code. The video
 * frame cache lives here between calls and owns one surface and one buffer, which F_VideoDraw
 * replaces when the frame size changes; Quor_ForgetVideoCache drops those ids without freeing
 * anything.
 */
#include "runner/Function/Quor_Functions.h"

#include <iterator>

#include "runner/Variable/BuiltinVariables.h"

#include <strings.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/OsInfo.h"
#include "platform/win32/Window.h"
#include "runner/Code/Arguments.h"
#include "runner/Code/Array.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/CommandLine.h"
#include "runner/Support/Digest.h"
#include "runner/Function/Function.h"
#include "runner/IO/Quor_GUI.h"
#include "runner/Support/UTF8.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/IO/GR_Window.h"
#include "runner/IO/IO_Main.h"
#include "runner/IO/IO_Record.h"
#include "runner/IO/LoadSave.h"
#include "runner/IO/Video.h"
#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/RoomDraw/RoomDraw.h"
#include "runner/Runner/GameImage.h"
#include "runner/Support/DsContainers.h"
#include "runner/Support/Timing.h"
#include "runner/Win32/OS_Services.h"
#include "runner/Win32/WindowState.h"

// The cloud builtins below report the current value as their request number; they read it and do
// not advance it.
int32_t g_AsyncRequestCounter = 0;

namespace quor {

// Size of the path buffers below and the limit for a file URL, terminator included, so at most
// 1023 characters fit.
constexpr int32_t kUrlMax = 1024;

using Args = RValue*;
// Gives a function the signature that Row::function expects. The two instance parameters stay
// unnamed because no builtin here looks at the calling instance. The macro is undefined again
// after the namespace.
#define QUOR_FN(name) void name(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)

inline void Real(RValue& r, double d) { RValue_FromReal(&r, d); }

// Stores the bare address in the value. No ownership goes with it: the script receives a
// number-like handle and nothing here keeps the object behind it alive.
void Pointer(RValue& r, const void* p) {
    r.v64 = static_cast<int64_t>(reinterpret_cast<uintptr_t>(p));
    r.flags = 0;
    r.kind = VALUE_PTR;
}

// --- virtual keys -------------------------------------------------------------

QUOR_FN(F_VirtualKeyAdd) {
    Real(r, IO_VirtualKey_Add(Arg_GetInt32(argc, args, 0), Arg_GetInt32(argc, args, 1), Arg_GetInt32(argc, args, 2),
                              Arg_GetInt32(argc, args, 3), Arg_GetInt32(argc, args, 4)));
}

// Script handles are one above the table index, so handle 1 looks up entry 0 and handle 0 looks up
// -1. Callers still test the result for null, so they do nothing with a bad handle even if control
// comes back from Error_Raise.
VirtualKeyEntry* VirtualKeyOfHandle(int32_t argc, Args args) {
    const int32_t index = Arg_GetInt32(argc, args, 0) - 1;
    VirtualKeyEntry* e = IO_VirtualKey_Entry(index);
    if (e == nullptr) Error_Raise("Illegal virtual key handle");
    return e;
}

QUOR_FN(F_VirtualKeyDelete) {
    (void)r;
    // The lookup serves as validation here; the deletion needs the index again, hence the second
    // subtraction of one.
    if (VirtualKeyOfHandle(argc, args) != nullptr) IO_VirtualKey_Delete(Arg_GetInt32(argc, args, 0) - 1);
}
QUOR_FN(F_VirtualKeyShow) {
    (void)r;
    if (VirtualKeyEntry* k = VirtualKeyOfHandle(argc, args)) k->flags |= kVirtualKeyVisible;
}
QUOR_FN(F_VirtualKeyHide) {
    (void)r;
    // The complement is computed as an int, so it is narrowed back to the 16-bit width of the
    // flags. Only the visible bit is cleared and the entry keeps its other flags.
    if (VirtualKeyEntry* k = VirtualKeyOfHandle(argc, args)) k->flags &= static_cast<uint16_t>(~kVirtualKeyVisible);
}

// --- input recording --------------------------------------------------------------

QUOR_FN(F_DebugInputRecord) {
    (void)r;
    IO_Record_Start(Arg_GetInt32(argc, args, 0));
}
QUOR_FN(F_DebugInputSave) {
    (void)r;
    IO_Record_Save(Arg_GetString(argc, args, 0));
}
QUOR_FN(F_DebugInputPlayback) {
    (void)r;
    // Playback starts only after a successful load, so a recording that cannot be loaded leaves
    // the playback state to whatever IO_Playback_Load did.
    if (IO_Playback_Load(Arg_GetString(argc, args, 0))) IO_Playback_Start();
}

// --- cloud (no service on this platform) ----------------------------------------

bool CloudArgumentsOk(int32_t argc, Args args) {
    if (argc != 2) {
        Error_Raise("Illegal argument count");
        return false;
    }
    if (RValue_Kind(&args[0]) != VALUE_STRING && RValue_Kind(&args[1]) != VALUE_STRING) {
        Error_Raise("Illegal argument type");
        return false;
    }
    return true;
}

QUOR_FN(F_CloudFileSave) {
    // Set before any check, so that every early return below answers 0. The request number
    // replaces it only once the file has really been read.
    Real(r, 0);
    if (!CloudArgumentsOk(argc, args)) return;
    const char* name = Arg_GetString(argc, args, 0);
    int32_t size = 0;
    uint8_t* bytes = nullptr;
    // The save area is asked first, so a saved file hides a bundled one of the same name. The
    // reader that matches the place found must be used, as each looks in its own area.
    if (LoadSave_SaveFileExists(name)) bytes = LoadSave_ReadSaveFile(name, &size);
    else if (LoadSave_BundleFileExists(name)) bytes = LoadSave_ReadBundleFile(name, &size);
    else {
        g_DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", name);
        return;
    }
    // A file can exist and still fail to load, so this case is reported separately, with the same
    // message as a missing file.
    if (bytes == nullptr) {
        g_DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", name);
        return;
    }
    // The cloud hook of this platform does nothing with the bytes.
    Mem_Free(bytes);
    Real(r, g_AsyncRequestCounter);
}

QUOR_FN(F_CloudStringSave) {
    Real(r, 0);
    if (!CloudArgumentsOk(argc, args)) return;
    Real(r, g_AsyncRequestCounter);
}

QUOR_FN(F_CloudSynchronise) {
    (void)argc;
    (void)args;
    Real(r, g_AsyncRequestCounter);
}

// --- URLs ---------------------------------------------------------------------------

void UrlOpen(RValue& r, int32_t argc, Args args) {
    if (g_WallpaperMode) Error_Raise("Error :: %s invalid in a Live Wallpaper\n", "url_open");
    Real(r, 0);
    if (argc != 1) {
        Error_Raise("Illegal argument count");
        return;
    }
    if (RValue_Kind(&args[0]) != VALUE_STRING) {
        Error_Raise("Illegal argument type");
        return;
    }
    const char* text = RValue_StringText(&args[0]);
    if (text == nullptr) text = "";
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr || colon - text == 1) {
        char path[kUrlMax] = {};
        // Write path for a saved file, read path for a bundled one: the resolver has to belong to
        // the area in which the file was found, or the URL would point into the other one.
        if (LoadSave_SaveFileExists(text)) {
            LoadSave_ResolveWritePath(path, sizeof path, text);
        } else if (LoadSave_BundleFileExists(text)) {
            LoadSave_ResolveReadPath(path, sizeof path, text);
        } else {
            Error_Raise("Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or "
                        "included file.");
            return;
        }
        // An empty result means the file was found but not resolved; the text then continues to
        // the protocol test below like any other URL.
        if (path[0] != 0) {
            // An absolute path here starts with '/', which the "file:/" prefix
            // already gives.
            std::string url = std::string("file:/") + (path[0] == '/' ? path + 1 : path);
            if (url.size() >= static_cast<size_t>(kUrlMax)) {
                Real(r, 1);
                return;
            }
            Real(r, OS_OpenURL(url.c_str()));
            return;
        }
    }
    // The refusal looks at the text the opener will receive: backslashes are
    // already slashes there, so "file:\\etc" cannot slip past as "file:///etc".
    // Any file: URL is refused, with or without its slash.
    std::string prepared(std::strlen(text) * 3 + 1, '\0');
    // The buffer allows each input byte to grow to three characters, the size of an escape such as
    // "%20", plus a terminator. A 10-character URL gets 31 bytes.
    OS_PrepareURL(text, prepared.data(), static_cast<int32_t>(prepared.size()));
    // The comparison ignores case, so "FILE:" and "JavaScript:" are refused too. The lengths 5 and
    // 11 include the colon, which keeps a name that merely begins with "file" from matching.
    if (strncasecmp(prepared.c_str(), "file:", 5) == 0 || strncasecmp(prepared.c_str(), "javascript:", 11) == 0) {
        Error_Raise("Requested URI protocol is not supported.");
        return;
    }
    // The original text goes to the opener; the prepared copy was made for the test above and is
    // dropped here.
    Real(r, OS_OpenURL(text));
}

QUOR_FN(F_UrlOpen) { UrlOpen(r, argc, args); }
QUOR_FN(F_UrlOpenExt) {
    // Tested here as well as in UrlOpen so that the error raised first carries the name of the
    // builtin the script called.
    if (g_WallpaperMode) Error_Raise("Error :: %s invalid in a Live Wallpaper\n", "url_open_ext");
    // UrlOpen insists on exactly one argument, so the count is reduced to 1 and the extra
    // arguments are ignored. With no arguments 0 is passed on, which brings up its "Illegal
    // argument count" error.
    UrlOpen(r, argc > 0 ? 1 : 0, args);
}
QUOR_FN(F_UrlOpenFull) {
    if (g_WallpaperMode) Error_Raise("Error :: %s invalid in a Live Wallpaper\n", "url_open_full");
    UrlOpen(r, argc > 0 ? 1 : 0, args);
}
QUOR_FN(F_UrlGetDomain) {
    (void)argc;
    (void)args;
    RValue_InitString(&r, "localhost");
}

QUOR_FN(F_ShopLeaveRating) {
    (void)r;
    std::string texts[4];
    // The texts are copied one by one, so all four are intact at the call below whatever a later
    // Arg_GetString does with the storage of an earlier result.
    for (int32_t i = 0; i < 4; ++i) texts[i] = Arg_GetString(argc, args, i);
    OS_LeaveRating(texts[0].c_str(), texts[1].c_str(), texts[2].c_str(), texts[3].c_str());
}

// --- timer and OS queries ---------------------------------------------------------------

QUOR_FN(F_GetTimer) {
    (void)argc;
    (void)args;
    // A double holds whole numbers exactly up to 2^53, which in microseconds is about 285 years,
    // so the conversion loses nothing in practice.
    Real(r, static_cast<double>(Timing_GetMicroseconds()));
}

QUOR_FN(F_OsGetConfig) {
    (void)argc;
    (void)args;
    RValue_InitString(&r, g_General.configName != nullptr ? g_General.configName : "Default");
}

QUOR_FN(F_OsGetInfo) {
    (void)argc;
    (void)args;
    const int32_t map = OS_GetInfoMap();
    // Held until the function returns, so both entries are added under one lock and no other
    // thread that takes this lock sees the map half filled.
    DsMutexHold hold;
    bool found = false;
    char* id = OS_GetMachineGUID(&found);
    // An identifier that cannot be read is left out rather than stored as a
    // placeholder text.
    if (found && std::strcmp(id, "NOT YET SUPPORTED") != 0) {
        // Cut in place to 2047 characters, so with its terminator the identifier never takes more
        // than 2048 bytes.
        if (std::strlen(id) > 2047) id[2047] = 0;
        DsMap_AddString(map, "udid", id);
    }
    // The text belongs to this function whether or not it was usable, so it is released outside
    // the condition.
    Mem_Free(id);
    DsMap_AddReal(map, "is64bit", 1.0);
    // A reference keeps its type in the upper 32 bits and the index in the lower 32. The index
    // passes through uint32_t first, since sign extension of a negative one would overwrite the
    // type bits.
    r.v64 = static_cast<int64_t>((uint64_t{kRefTypeDsMap} << 32) | static_cast<uint32_t>(map));
    r.flags = 0;
    r.kind = VALUE_REF;
}

QUOR_FN(F_OsGetLanguage) {
    (void)argc;
    (void)args;
    RValue_InitString(&r, OS_GetLanguage());
}
QUOR_FN(F_OsGetRegion) {
    (void)argc;
    (void)args;
    RValue_InitString(&r, OS_GetRegion());
}
QUOR_FN(F_RealZero) {
    (void)argc;
    (void)args;
    Real(r, 0);
}
QUOR_FN(F_RealMinusOne) {
    (void)argc;
    (void)args;
    Real(r, -1);
}
QUOR_FN(F_RealOne) {
    (void)argc;
    (void)args;
    Real(r, 1);
}
QUOR_FN(F_DpiX) {
    (void)argc;
    (void)args;
    Real(r, OS_GetScreenDPIX());
}
QUOR_FN(F_DpiY) {
    (void)argc;
    (void)args;
    Real(r, OS_GetScreenDPIY());
}
QUOR_FN(F_OsIsPaused) {
    (void)argc;
    (void)args;
    Real(r, Pause_IsPausedThisFrame() ? 1 : 0);
}
QUOR_FN(F_WindowHasFocus) {
    (void)argc;
    (void)args;
    Real(r, Window_HasFocus() ? 1 : 0);
}

QUOR_FN(F_OsIsNetworkConnected) {
    // Registered with an argument count of -1, so the call may come without arguments; 1 is then
    // assumed. The value is checked against the range 0 to 3 but does not change how the
    // connection is tested.
    const int32_t attempt = argc > 0 ? Arg_GetInt32(argc, args, 0) : 1;
    if (attempt < 0 || attempt > 3) {
        Error_Raise("os_is_network_connected called with unsupported attempt_connection parameter (%d)\n", attempt);
        RValue_FromBool(&r, false);
        return;
    }
    RValue_FromBool(&r, OS_IsInternetConnected());
}

QUOR_FN(F_OsPowersaveEnable) {
    (void)r;
    OS_SetPowerSave(Arg_GetBool(argc, args, 0));
}

QUOR_FN(F_OsLockOrientation) {
    Real(r, 0);
    if (Arg_GetReal(argc, args, 0) < 1.0) {
        // The start-up flags are not kept: the hook of this platform does
        // nothing with them, so every orientation is allowed.
        OS_SetOrientationLock(true, true, true, true);
        return;
    }
    // The current orientation selects the single flag that stays true: a value of 2 gives (false,
    // false, true, false). A value outside 0 to 3 would make all four false.
    const int32_t c = OS_GetOrientation();
    OS_SetOrientationLock(c == 0, c == 1, c == 2, c == 3);
}

QUOR_FN(F_OsSetOrientationLock) {
    Real(r, 0);
    // Scripts control the first two flags only; the other two are always passed as false.
    OS_SetOrientationLock(Arg_GetBool(argc, args, 0), Arg_GetBool(argc, args, 1), false, false);
}

QUOR_FN(F_ReleaseMode) {
    (void)r;
    if (g_WallpaperMode) return;
    // The sense is inverted: an argument below 0.5 switches the grid checks on, and 0.5 or more
    // switches them off. In wallpaper mode the call is ignored and the checks stay as they were.
    DS_SetGridAccessChecks(Arg_GetReal(argc, args, 0) < 0.5);
}

// --- GUI ----------------------------------------------------------------------------------

// Inside the GUI pass a new GUI size takes effect at once: the view matrix,
// the GUI area and the window-to-GUI mapping, as the pass itself computes them.
void RecomputeIfInPass() {
    if (g_Gui.passActive) GUI_ApplyMatrices();
}

QUOR_FN(F_DisplaySetGuiSize) {
    // An explicit size also cancels an earlier maximise with its scale and offsets, which would
    // otherwise still be applied on top of the new size. A negative width or height is kept as
    // given and makes GuiExtent derive that side instead.
    g_Gui.width = Arg_GetInt32(argc, args, 0);
    g_Gui.height = Arg_GetInt32(argc, args, 1);
    g_Gui.maximised = false;
    g_Gui.xOffset = g_Gui.yOffset = kGuiNoOffset;
    g_Gui.xScale = g_Gui.yScale = 1.0f;
    RecomputeIfInPass();
    Real(r, 0);
}

QUOR_FN(F_DisplaySetGuiMaximise) {
    (void)r;
    // All settings return to their defaults first and the arguments then override them one by one,
    // so a call with fewer arguments does not inherit values from a previous call.
    g_Gui.maximised = true;
    g_Gui.xOffset = g_Gui.yOffset = kGuiNoOffset;
    g_Gui.xScale = g_Gui.yScale = 1.0f;
    // Negative sizes tell GuiExtent to derive the extent, here from the window because maximised
    // is set.
    g_Gui.width = g_Gui.height = -1;
    // Exactly two arguments, both -1, ask for the plain defaults. With three or four arguments a
    // -1 is taken literally as a scale.
    const bool bothMinusOne = argc == 2 && Arg_GetReal(argc, args, 0) == -1.0 && Arg_GetReal(argc, args, 1) == -1.0;
    if (!bothMinusOne) {
        if (argc >= 1) g_Gui.xScale = Arg_GetFloat(argc, args, 0);
        if (argc >= 2) g_Gui.yScale = Arg_GetFloat(argc, args, 1);
        if (argc >= 3) g_Gui.xOffset = Arg_GetFloat(argc, args, 2);
        if (argc >= 4) g_Gui.yOffset = Arg_GetFloat(argc, args, 3);
    }
    // Must come after all the fields are set, because the matrices are computed from them.
    RecomputeIfInPass();
}

// The size a script sees: a fixed GUI size if there is one, else the application surface's, else
// the window's, divided by the scale. The surface is skipped when maximised or when its size is
// not available. A window 1366 wide at scale 1.5 gives 910.67, which is cut to 910.
double GuiExtent(bool horizontal) {
    int32_t w = horizontal ? g_Gui.width : g_Gui.height;
    // Only negative values are derived; a size of 0 counts as set and is reported as 0.
    if (w < 0) {
        int32_t sw = 0, sh = 0;
        if (!g_Gui.maximised && GUI_ApplicationSurfaceSize(&sw, &sh)) w = horizontal ? sw : sh;
        else w = horizontal ? GR_Window_GetWidth() : GR_Window_GetHeight();
    }
    const double s = horizontal ? g_Gui.xScale : g_Gui.yScale;
    // A scale of 0 is treated as 1, which keeps the division from yielding infinity.
    return std::trunc(static_cast<double>(w) / (s != 0.0 ? s : 1.0));
}

QUOR_FN(F_DisplayGetGuiWidth) {
    (void)argc;
    (void)args;
    Real(r, GuiExtent(true));
}
QUOR_FN(F_DisplayGetGuiHeight) {
    (void)argc;
    (void)args;
    Real(r, GuiExtent(false));
}

// --- device positions ------------------------------------------------------------------------

QUOR_FN(F_DeviceMouseCheckButton) {
    // Scripts pass the device first and the button second, while the Mouse_ functions take the
    // button first, so the two indices are crossed on purpose. The pressed and released forms do
    // the same.
    Mouse_CheckButton(&r, Arg_GetInt32(argc, args, 1), Arg_GetInt32(argc, args, 0));
}
QUOR_FN(F_DeviceMouseCheckButtonPressed) {
    Mouse_CheckButtonPressed(&r, Arg_GetInt32(argc, args, 1), Arg_GetInt32(argc, args, 0));
}
QUOR_FN(F_DeviceMouseCheckButtonReleased) {
    Mouse_CheckButtonReleased(&r, Arg_GetInt32(argc, args, 1), Arg_GetInt32(argc, args, 0));
}
QUOR_FN(F_DeviceMouseX) { Real(r, GR_Window_GetMouseRoomX(Arg_GetInt32(argc, args, 0))); }
QUOR_FN(F_DeviceMouseY) { Real(r, GR_Window_GetMouseRoomY(Arg_GetInt32(argc, args, 0))); }
QUOR_FN(F_DeviceMouseRawX) { Real(r, Mouse_GetRawX(Arg_GetInt32(argc, args, 0))); }
QUOR_FN(F_DeviceMouseRawY) { Real(r, Mouse_GetRawY(Arg_GetInt32(argc, args, 0))); }

QUOR_FN(F_DeviceMouseXToGui) {
    const int32_t device = Arg_GetInt32(argc, args, 0);
    // Tested here although Mouse_GetRawX has its own test: that one answers 0 for a bad device,
    // which would then be transformed like a real position. With this return r is left as the
    // caller set it.
    if (device < 0 || device >= kIODeviceCount) return;
    const float x = static_cast<float>(Mouse_GetRawX(device)), y = static_cast<float>(Mouse_GetRawY(device));
    // The raw position is multiplied as a row vector, so column 0 yields x and row 3 holds the
    // offset. With m[0][0] = 0.5, m[1][0] = 0 and m[3][0] = -60, a raw x of 101 gives -9.5.
    const float v = (y * g_Gui.m[1][0] + x * g_Gui.m[0][0]) + g_Gui.m[3][0];
    // Rounded down, not towards zero, so positions left of the GUI area keep an even spacing: -9.5
    // becomes -10.
    Real(r, std::floor(v));
}
QUOR_FN(F_DeviceMouseYToGui) {
    const int32_t device = Arg_GetInt32(argc, args, 0);
    if (device < 0 || device >= kIODeviceCount) return;
    const float x = static_cast<float>(Mouse_GetRawX(device)), y = static_cast<float>(Mouse_GetRawY(device));
    // Same transform as for x, but with column 1 of the matrix. It needs both raw coordinates, as
    // the matrix may mix them.
    const float v = (y * g_Gui.m[1][1] + x * g_Gui.m[0][1]) + g_Gui.m[3][1];
    Real(r, std::floor(v));
}

// --- application surface ------------------------------------------------------------------

QUOR_FN(F_AppSurfaceDrawEnable) {
    (void)r;
    g_AppSurface.drawn = Arg_GetReal(argc, args, 0) > 0.5;
}
QUOR_FN(F_AppSurfaceIsDrawEnabled) {
    (void)argc;
    (void)args;
    Real(r, g_AppSurface.drawn ? 1 : 0);
}
QUOR_FN(F_AppSurfaceEnable) {
    (void)r;
    // The size is saved before the flag changes, since it is worth keeping only while the surface
    // is enabled. Switching off therefore remembers the last size, and switching on from the
    // disabled state leaves the remembered one alone.
    if (g_AppSurface.enabled) {
        g_AppSurface.savedWidth = g_ApplicationSurfaceWidth;
        g_AppSurface.savedHeight = g_ApplicationSurfaceHeight;
    }
    g_AppSurface.enabled = Arg_GetReal(argc, args, 0) > 0.5;
}
QUOR_FN(F_AppSurfaceIsEnabled) {
    (void)argc;
    (void)args;
    Real(r, g_AppSurface.enabled ? 1 : 0);
}
QUOR_FN(F_ApplicationGetPosition) {
    (void)argc;
    (void)args;
    float rect[4];
    // The four values go into the array in the order GUI_ApplicationPosition fills them, so
    // scripts depend on its parameter order.
    GUI_ApplicationPosition(&rect[0], &rect[1], &rect[2], &rect[3]);
    RValue items[4];
    for (int32_t i = 0; i < 4; ++i) RValue_FromReal(&items[i], rect[i]);
    RValue_NewArrayLiteral(&r, nullptr, 4, &items[0], &items[1], &items[2], &items[3]);
}

QUOR_FN(F_ExtensionStubString) {
    (void)argc;
    (void)args;
    RValue_InitString(&r, "");
}

// --- text encodings and hashes -----------------------------------------------------------

QUOR_FN(F_Base64Encode) {
    const char* text = Arg_GetString(argc, args, 0);
    const size_t n = std::strlen(text);
    // Base64 turns 3 bytes into 4 characters and rounds up. The 4 spare bytes cover the rounding
    // and the terminator: 4 input bytes need 8 characters and a zero, and 16 / 3 + 4 is exactly 9.
    std::vector<char> buffer(4 * n / 3 + 4);
    base64_encode(text, n, buffer.data(), buffer.size());
    RValue_InitString(&r, buffer.data());
}

QUOR_FN(F_Base64Decode) {
    const char* text = Arg_GetString(argc, args, 0);
    const size_t n = std::strlen(text);
    // The buffer starts zeroed and is larger than the decoded data can be (8 characters decode to
    // at most 6 bytes, and 10 are reserved), so a zero always follows the data. The result is read
    // as text and ends at the first zero byte.
    std::vector<uint8_t> buffer(3 * n / 4 + 4, 0);
    base64_decode(text, buffer.data(), buffer.size(), true);
    RValue_InitString(&r, reinterpret_cast<const char*>(buffer.data()));
}

// Code points as 16-bit little-endian units: the low 16 bits, and for a code
// point above U+FFFF a second unit with the bits from 16 up.
std::vector<uint8_t> UnicodeUnits(const char* text) {
    std::vector<uint8_t> bytes;
    const char* p = text;
    while (*p != 0) {
        const uint32_t cp = UTF8_ReadChar(&p);
        // Low byte first: "A" becomes 41 00. U+1F600 takes the second branch as well and becomes
        // 00 F6 01 00. Both hashes of the unicode form depend on these exact bytes, so a change
        // here changes every digest scripts may have stored.
        bytes.push_back(static_cast<uint8_t>(cp & 0xFF));
        bytes.push_back(static_cast<uint8_t>((cp >> 8) & 0xFF));
        if (cp > 0xFFFF) {
            bytes.push_back(static_cast<uint8_t>((cp >> 16) & 0xFF));
            bytes.push_back(static_cast<uint8_t>((cp >> 24) & 0xFF));
        }
    }
    return bytes;
}

void Md5Result(RValue& r, const void* data, size_t n) {
    MD5Context ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, data, n);
    MD5Final(&ctx);
    // Room for 32 hex digits and the terminator; the 20-byte SHA-1 digest needs 41 in the same
    // way.
    char out[33];
    MD5_FormatDigest(&ctx, out);
    RValue_InitString(&r, out);
}

void Sha1Result(RValue& r, const void* data, size_t n) {
    SHA1Context ctx;
    SHA1Reset(&ctx);
    SHA1Input(&ctx, data, n);
    SHA1Result(&ctx);
    char out[41];
    SHA1_FormatDigest(&ctx, out);
    RValue_InitString(&r, out);
}

QUOR_FN(F_Md5Utf8) {
    const char* text = Arg_GetString(argc, args, 0);
    Md5Result(r, text, std::strlen(text));
}
QUOR_FN(F_Sha1Utf8) {
    const char* text = Arg_GetString(argc, args, 0);
    Sha1Result(r, text, std::strlen(text));
}
QUOR_FN(F_Md5Unicode) {
    const std::vector<uint8_t> units = UnicodeUnits(Arg_GetString(argc, args, 0));
    Md5Result(r, units.data(), units.size());
}
QUOR_FN(F_Sha1Unicode) {
    const std::vector<uint8_t> units = UnicodeUnits(Arg_GetString(argc, args, 0));
    Sha1Result(r, units.data(), units.size());
}

// The file's bytes from the save area, else the bundle; null when in neither.
uint8_t* ReadHashedFile(const char* name, int32_t* size) {
    // A saved file takes precedence over a bundled one of the same name, so a script that writes
    // such a file changes the digest it gets. The caller owns the returned bytes and releases them
    // with Mem_Free.
    if (LoadSave_SaveFileExists(name)) return LoadSave_ReadSaveFile(name, size);
    if (LoadSave_BundleFileExists(name)) return LoadSave_ReadBundleFile(name, size);
    return nullptr;
}

QUOR_FN(F_Md5File) {
    int32_t size = 0;
    uint8_t* bytes = ReadHashedFile(Arg_GetString(argc, args, 0), &size);
    // A missing or unreadable file gives an empty string instead of an error, which a script can
    // tell from a digest by its length.
    if (bytes == nullptr) {
        RValue_InitString(&r, "");
        return;
    }
    Md5Result(r, bytes, static_cast<size_t>(size));
    Mem_Free(bytes);
}
QUOR_FN(F_Sha1File) {
    int32_t size = 0;
    uint8_t* bytes = ReadHashedFile(Arg_GetString(argc, args, 0), &size);
    if (bytes == nullptr) {
        RValue_InitString(&r, "");
        return;
    }
    Sha1Result(r, bytes, static_cast<size_t>(size));
    Mem_Free(bytes);
}

// --- video ------------------------------------------------------------------------------

QUOR_FN(F_VideoOpen) {
    const char* path = Arg_GetString(argc, args, 0);
    char resolved[kUrlMax];
    resolved[0] = 0;
    // Here the bundle is asked first, the reverse of the hashing and cloud builtins: a bundled
    // video wins over a saved one of the same name.
    if (path != nullptr && LoadSave_BundleFileExists(path)) {
        LoadSave_ResolveReadPath(resolved, sizeof resolved, path);
    } else if (path != nullptr && LoadSave_SaveFileExists(path)) {
        LoadSave_ResolveWritePath(resolved, sizeof resolved, path);
    }
    // Still empty when neither area has the file or the path could not be resolved. The name is
    // then handed on unchanged and it is up to Video_Open to accept it.
    if (resolved[0] == 0) {
        g_DebugConsole->Output("Unable to find file in bundle or save area, passing to video open as-is (%s)\n",
                               path != nullptr ? path : "");
        Video_Open(path != nullptr ? path : "");
    } else {
        Video_Open(resolved);
    }
    Real(r, 0);
}

// The surface and buffer the current frame goes through (-4: none yet).
struct VideoFrameCache {
    // Any negative id means that nothing is owned, which is what the >= 0 tests below rely on. The
    // negative width and height differ from every real frame size.
    double surface = -4, buffer = -4, width = -4, height = -4;
};
VideoFrameCache g_VideoCache;

// Packs the id as F_OsGetInfo does for its map; the cast to uint32_t keeps an id of -1 from
// spilling into the type half.
void SurfaceRef(RValue& v, int32_t id) {
    v.v64 = static_cast<int64_t>((uint64_t{kRefTypeSurface} << 32) | static_cast<uint32_t>(id));
    v.flags = 0;
    v.kind = VALUE_REF;
}

// Builds the array video_draw returns: the status code, the frame's surface and a third reference
// that is always -1. The array has these three elements in every case, so scripts can index it
// without checking its length.
void VideoResult(RValue& r, double code, int32_t surface) {
    RValue items[3];
    RValue_FromReal(&items[0], code);
    SurfaceRef(items[1], surface);
    SurfaceRef(items[2], -1);
    RValue_NewArrayLiteral(&r, nullptr, 3, &items[0], &items[1], &items[2]);
}

// Frees what the cache owns but leaves the ids in place, so the caller has to overwrite them at
// once or a later call would free them a second time.
void VideoCacheFree(VideoFrameCache& c) {
    if (c.surface >= 0) GR_Surface_Free(static_cast<int32_t>(c.surface), false);
    if (c.buffer >= 0) Buffer_Delete(static_cast<int32_t>(c.buffer));
}

QUOR_FN(F_VideoDraw) {
    (void)argc;
    (void)args;
    VideoFrameCache& c = g_VideoCache;
    const int32_t code = Video_GetDrawStatus();
    // Checked on each call because surfaces can disappear between frames; a cached id alone does
    // not prove that its surface is still there.
    const bool surfaceExists = c.surface >= 0 && GR_Surface_Exists(static_cast<int32_t>(c.surface));
    // In this state no new frame is fetched: the script gets the last surface again if it still
    // exists, else -1.
    if (Video_GetStatus() == 3) {
        VideoResult(r, code, surfaceExists ? static_cast<int32_t>(c.surface) : -1);
        return;
    }
    if (code != 0) {
        VideoCacheFree(c);
        // The ids have just been freed and must not stay behind. With a negative surface the next
        // successful call starts over with the placeholder below.
        c = VideoFrameCache{-1, -1, -1, -1};
        VideoResult(r, code, -1);
        return;
    }
    if (!surfaceExists) {
        // A placeholder of one pixel, with the 4 bytes that pixel takes in the buffer. It gives
        // the cache a valid surface before the player knows its frame size, and the size test
        // below replaces it once that size differs from 1 x 1.
        c.width = c.height = 1;
        c.surface = GR_Surface_Create(1, 1, -1, 6);
        // A lost surface leaves its buffer behind, which has to go before its id is overwritten.
        if (c.buffer >= 0) Buffer_Delete(static_cast<int32_t>(c.buffer));
        c.buffer = Buffer_Create(4, 0, 1);
    }
    const uint32_t w = Video_GetWidth(), h = Video_GetHeight();
    // Zero means the size is not known yet, so the present surface is kept. Otherwise surface and
    // buffer are rebuilt only when the size changes, not on every frame.
    if (w != 0 && h != 0 && (static_cast<double>(w) != c.width || static_cast<double>(h) != c.height)) {
        VideoCacheFree(c);
        c.width = w;
        c.height = h;
        const bool depth = GR_Surface_GetDepthEnabled();
        // The frame surface is created without a depth buffer. The setting is global, so the
        // former value is put back right after, or surfaces created later would lack depth too.
        GR_Surface_SetDepthEnabled(false);
        c.surface = GR_Surface_Create(static_cast<int32_t>(w), static_cast<int32_t>(h), -1, 6);
        GR_Surface_SetDepthEnabled(depth);
        // The player refuses frames above 8192 x 8192, so this fits in 32 bits.
        const uint64_t bytes = static_cast<uint64_t>(w) * h * 4;
        // Four bytes per pixel: 1920 x 1080 takes 8,294,400. Buffer_Create takes a signed 32-bit
        // size, so a larger frame gets no buffer at all and the check below then reports that no
        // frame is available.
        c.buffer = bytes <= 0x7FFFFFFFu ? Buffer_Create(static_cast<int32_t>(bytes), 0, 1) : -1;
    }
    // Looked up again by id on each call, as the buffer may have been deleted since. The size
    // comparison that follows keeps Video_GetFrame from writing a full frame into a buffer that is
    // too small.
    IBuffer* buffer = c.buffer >= 0 ? Buffer_Get(static_cast<int32_t>(c.buffer)) : nullptr;
    const int32_t got =
        buffer != nullptr && static_cast<uint64_t>(buffer->m_Size) >= static_cast<uint64_t>(c.width) * c.height * 4
            ? Video_GetFrame(buffer->m_pData, static_cast<uint32_t>(c.width), static_cast<uint32_t>(c.height))
            : 0;
    // No frame could be fetched. The cache is kept, so the next call can try again with the same
    // surface and buffer.
    if (got == 0) {
        VideoResult(r, -1, -1);
        return;
    }
    // Only a result of 1 copies the buffer to the surface. Any other non-zero result leaves the
    // surface as it was, and the script draws its earlier contents again.
    if (got == 1) buffer->SetSurface(static_cast<int32_t>(c.surface), 0);
    VideoResult(r, code, static_cast<int32_t>(c.surface));
}

QUOR_FN(F_VideoClose) { (void)argc; (void)args; Video_Close(); Real(r, 0); }
QUOR_FN(F_VideoPause) { (void)argc; (void)args; Video_Pause(); Real(r, 0); }
QUOR_FN(F_VideoResume) { (void)argc; (void)args; Video_Resume(); Real(r, 0); }
QUOR_FN(F_VideoSetVolume) { Video_SetVolume(Arg_GetReal(argc, args, 0)); Real(r, 0); }
QUOR_FN(F_VideoEnableLoop) { Video_EnableLoop(Arg_GetReal(argc, args, 0)); Real(r, 0); }
QUOR_FN(F_VideoSeekTo) { Video_SeekTo(Arg_GetReal(argc, args, 0)); Real(r, 0); }
QUOR_FN(F_VideoGetDuration) { (void)argc; (void)args; Real(r, Video_GetDuration()); }
QUOR_FN(F_VideoGetPosition) { (void)argc; (void)args; Real(r, Video_GetPosition()); }
QUOR_FN(F_VideoGetStatus) { (void)argc; (void)args; Real(r, Video_GetStatus()); }
QUOR_FN(F_VideoGetFormat) { (void)argc; (void)args; Real(r, Video_GetFormat()); }
QUOR_FN(F_VideoGetVolume) { (void)argc; (void)args; Real(r, Video_GetVolume()); }
QUOR_FN(F_VideoIsLooping) { (void)argc; (void)args; Real(r, Video_IsLooping()); }

// --- clipboard and window ---------------------------------------------------------------

QUOR_FN(F_ClipboardGetText) {
    (void)argc;
    (void)args;
    char* text = win32::GetClipboardText();
    RValue_InitString(&r, text != nullptr ? text : "");
    // Released after the string value has been made from it, and called even when there was no
    // text.
    win32::FreeClipboardText(text);
}
QUOR_FN(F_ClipboardHasText) {
    (void)argc;
    (void)args;
    Real(r, win32::HasClipboardText() ? 1 : 0);
}
QUOR_FN(F_ClipboardSetText) {
    (void)r;
    win32::SetClipboardText(Arg_GetString(argc, args, 0));
}
QUOR_FN(F_WindowHandle) {
    (void)argc;
    (void)args;
    Pointer(r, Window_Handle());
}
QUOR_FN(F_WindowDevice) {
    (void)argc;
    (void)args;
    Pointer(r, GR_D3D_Device);
}

// One registration entry. The argument count goes to Function_Add unchanged; rows with -1 leave
// the checking to the function, as os_is_network_connected does by testing argc. Several names may
// share one function, such as both spellings of display_set_gui_maximise.
struct Row {
    const char* name;
    BuiltinScriptFn function;
    int32_t argumentCount;
};

// The family's rows and the stub rows, interleaved as registered.
const Row kQuorRows[] = {
    {"virtual_key_add", F_VirtualKeyAdd, 5},
    {"virtual_key_delete", F_VirtualKeyDelete, 1},
    {"virtual_key_show", F_VirtualKeyShow, 1},
    {"virtual_key_hide", F_VirtualKeyHide, 1},
    {"cloud_file_save", F_CloudFileSave, 2},
    {"cloud_string_save", F_CloudStringSave, 2},
    {"cloud_synchronise", F_CloudSynchronise, 0},
    {"url_open", F_UrlOpen, 1},
    {"url_open_ext", F_UrlOpenExt, 2},
    {"url_open_full", F_UrlOpenFull, 3},
    {"url_get_domain", F_UrlGetDomain, 1},
    {"shop_leave_rating", F_ShopLeaveRating, 4},
    {"get_timer", F_GetTimer, 0},
    {"os_get_config", F_OsGetConfig, 0},
    {"os_get_info", F_OsGetInfo, 0},
    {"os_get_language", F_OsGetLanguage, 0},
    {"os_get_region", F_OsGetRegion, 0},
    {"os_request_permission", F_RealZero, 1},
    {"os_check_permission", F_RealZero, 1},
    {"code_is_compiled", F_RealOne, 0},
    {"display_get_dpi_x", F_DpiX, 0},
    {"display_get_dpi_y", F_DpiY, 0},
    {"display_set_gui_size", F_DisplaySetGuiSize, 2},
    {"display_get_gui_width", F_DisplayGetGuiWidth, 0},
    {"display_get_gui_height", F_DisplayGetGuiHeight, 0},
    {"display_set_gui_maximise", F_DisplaySetGuiMaximise, 2},
    {"display_set_gui_maximize", F_DisplaySetGuiMaximise, 2},
    {"Quor_IsKeypadOpen", F_RealZero, 0},
    {"device_is_keypad_open", F_RealZero, 0},
    {"device_mouse_check_button", F_DeviceMouseCheckButton, 2},
    {"device_mouse_check_button_pressed", F_DeviceMouseCheckButtonPressed, 2},
    {"device_mouse_check_button_released", F_DeviceMouseCheckButtonReleased, 2},
    {"device_mouse_x", F_DeviceMouseX, 1},
    {"device_mouse_y", F_DeviceMouseY, 1},
    {"device_mouse_raw_x", F_DeviceMouseRawX, 1},
    {"device_mouse_raw_y", F_DeviceMouseRawY, 1},
    {"device_mouse_x_to_gui", F_DeviceMouseXToGui, 1},
    {"device_mouse_y_to_gui", F_DeviceMouseYToGui, 1},
    {"device_get_tilt_x", F_RealZero, 0},
    {"device_get_tilt_y", F_RealZero, 0},
    {"device_get_tilt_z", F_RealZero, 0},
    {"os_is_paused", F_OsIsPaused, 0},
    {"window_has_focus", F_WindowHasFocus, 0},
    {"base64_encode", F_Base64Encode, 1},
    {"base64_decode", F_Base64Decode, 1},
    {"md5_string_unicode", F_Md5Unicode, 1},
    {"md5_string_utf8", F_Md5Utf8, 1},
    {"md5_file", F_Md5File, 1},
    {"sha1_string_unicode", F_Sha1Unicode, 1},
    {"sha1_string_utf8", F_Sha1Utf8, 1},
    {"sha1_file", F_Sha1File, 1},
    {"os_is_network_connected", F_OsIsNetworkConnected, -1},
    {"os_powersave_enable", F_OsPowersaveEnable, 1},
    {"os_lock_orientation", F_OsLockOrientation, 1},
    {"os_set_orientation_lock", F_OsSetOrientationLock, 2},
    {"vnl_release_mode", F_ReleaseMode, 1},
    {"application_surface_draw_enable", F_AppSurfaceDrawEnable, 1},
    {"application_surface_is_draw_enabled", F_AppSurfaceIsDrawEnabled, 0},
    {"application_get_position", F_ApplicationGetPosition, 0},
    {"application_surface_enable", F_AppSurfaceEnable, 1},
    {"application_surface_is_enabled", F_AppSurfaceIsEnabled, 0},
    {"extension_stubfunc_string", F_ExtensionStubString, 0},
    {"extension_stubfunc_real", F_RealZero, 0},
    {"debug_input_record", F_DebugInputRecord, 1},
    {"debug_input_save", F_DebugInputSave, 1},
    {"debug_input_playback", F_DebugInputPlayback, 1},
    {"video_open", F_VideoOpen, 1},
    {"video_close", F_VideoClose, 0},
    {"video_pause", F_VideoPause, 0},
    {"video_resume", F_VideoResume, 0},
    {"video_draw", F_VideoDraw, 0},
    {"video_set_volume", F_VideoSetVolume, 1},
    {"video_enable_loop", F_VideoEnableLoop, 1},
    {"video_seek_to", F_VideoSeekTo, 1},
    {"video_get_duration", F_VideoGetDuration, 0},
    {"video_get_position", F_VideoGetPosition, 0},
    {"video_get_status", F_VideoGetStatus, 0},
    {"video_get_format", F_VideoGetFormat, 0},
    {"video_get_volume", F_VideoGetVolume, 0},
    {"video_is_looping", F_VideoIsLooping, 0},
    // Builtins of other platforms: the minus-one stub.
    {"switch_get_user_id", F_RealMinusOne, 1},
    {"switch_controller_support_show", F_RealMinusOne, 0},
    {"xboxone_get_user_count", F_RealMinusOne, 0},
    {"xboxone_show_account_picker", F_RealMinusOne, 2},
    {"xboxseriesxs_get_user_count", F_RealMinusOne, 0},
    {"xboxlive_user_is_signed_in", F_RealMinusOne, 1},
    {"uwp_check_privilege", F_RealMinusOne, 3},
    {"psn_get_leaderboard_score", F_RealMinusOne, 5},
    {"ps4_share_screenshot_enable", F_RealMinusOne, 1},
    {"ps5_gamepad_set_trigger_effect", F_RealMinusOne, -1},
    {"matchmaking_start", F_RealMinusOne, 2},
    {"hvq_start_movie_recording", F_RealMinusOne, 0},
    {"hvq_stop_movie_recording", F_RealMinusOne, 0},
    {"hvq_pause_movie_recording", F_RealMinusOne, 0},
    {"hvq_resume_movie_recording", F_RealMinusOne, 0},
    // The zero stub.
    {"push_local_notification", F_RealZero, 4},
    {"push_get_first_local_notification", F_RealZero, 1},
    {"push_get_next_local_notification", F_RealZero, 1},
    {"push_cancel_local_notification", F_RealZero, 1},
    {"achievement_login", F_RealZero, 0},
    {"achievement_logout", F_RealZero, 0},
    {"achievement_post", F_RealZero, 2},
    {"achievement_increment", F_RealZero, 2},
    {"achievement_show", F_RealZero, 2},
    {"achievement_available", F_RealZero, 0},
    {"clickable_add", F_RealZero, 6},
    {"clickable_delete", F_RealZero, 1},
    {"clickable_exists", F_RealZero, 1},
    {"analytics_event", F_RealZero, 1},
    {"analytics_event_ext", F_RealZero, -1},
    {"winphone_tile_title", F_RealZero, 1},
    {"winphone_license_trial_version", F_RealZero, 0},
    {"hvq_get_user_id", F_RealZero, 0},
    {"hvq_show_store", F_RealZero, 1},
    {"hv_is_initialised", F_RealZero, 0},
    {"hv_show_dashboard", F_RealZero, 8},
};

}  // namespace quor

// Forgets the ids without freeing the surface or buffer. It fits a moment when their tables have
// been emptied already: an old id could by then name an entry that belongs to someone else, and
// VideoCacheFree would delete it. Called while both are still alive, it leaves them without an
// owner here.
void Quor_ForgetVideoCache() { quor::g_VideoCache = quor::VideoFrameCache{}; }

#undef QUOR_FN

const VirtualKey* VirtualKey_Get(int32_t index) { return IO_VirtualKey_Entry(index); }

void VirtualKey_ClearAll() { IO_VirtualKey_ClearAll(); }

// An unknown device reads as 0 instead of raising an error, so scripts may poll device numbers
// that are not in use.
int32_t Mouse_GetRawX(int32_t device) { return device >= 0 && device < kIODeviceCount ? IO_GetDeviceX(device) : 0; }
int32_t Mouse_GetRawY(int32_t device) { return device >= 0 && device < kIODeviceCount ? IO_GetDeviceY(device) : 0; }

void Builtins_RegisterQuor() {
    OS_RegisterPlatformBuiltins();
    for (const quor::Row& row : quor::kQuorRows) Function_Add(row.name, row.function, row.argumentCount, 1);
}

// These five are not in kQuorRows, so Builtins_RegisterQuor alone does not make them available to
// scripts.
void Builtins_RegisterQuorMisc() {
    Function_Add("window_handle", quor::F_WindowHandle, 0, 1);
    Function_Add("window_device", quor::F_WindowDevice, 0, 1);
    Function_Add("clipboard_has_text", quor::F_ClipboardHasText, 0, 1);
    Function_Add("clipboard_set_text", quor::F_ClipboardSetText, 1, 1);
    Function_Add("clipboard_get_text", quor::F_ClipboardGetText, 0, 1);
}

// The getters from here on share the registry's signature: they ignore the instance and the array
// index, write a real into r and return true.
bool Quor_GV_OsType(CInstance*, int32_t, RValue* r) {
    RValue_FromReal(r, 0);
    return true;
}
bool Quor_GV_OsDevice(CInstance*, int32_t, RValue* r) {
    RValue_FromReal(r, OS_GetDeviceType());
    return true;
}
bool Quor_GV_OsVersion(CInstance*, int32_t, RValue* r) {
    RValue_FromReal(r, OS_GetVersion());
    return true;
}
bool Quor_GV_OsBrowser(CInstance*, int32_t, RValue* r) {
    RValue_FromReal(r, -1);
    return true;
}
bool Quor_GV_BrowserWidth(CInstance*, int32_t, RValue* r) {
    // With no browser around the game, the window's own size stands in for the browser's.
    RValue_FromReal(r, GR_Window_GetWidth());
    return true;
}
bool Quor_GV_BrowserHeight(CInstance*, int32_t, RValue* r) {
    RValue_FromReal(r, GR_Window_GetHeight());
    return true;
}

// The operating-system rows of the builtin-variable registry.
void Quor_RegisterVariables() {
    // Static storage keeps the rows valid after this function returns, whether the registry copies
    // them or holds on to the pointer.
    static constexpr BuiltinVariableRow kRows[] = {
        {"os_type", false, Quor_GV_OsType},
        {"os_device", false, Quor_GV_OsDevice},
        {"os_version", false, Quor_GV_OsVersion},
        {"os_browser", false, Quor_GV_OsBrowser},
        {"browser_width", false, Quor_GV_BrowserWidth},
        {"browser_height", false, Quor_GV_BrowserHeight},
    };
    Variable_BuiltIn_AddRows(kRows, std::size(kRows));
}
