// The display and window builtins: thin wrappers over the display and the
// window layer (caption, colour, cursor, full screen, border, position, size
// and its limits, monitors, mouse position and lock, the views' mouse), the
// frame-timing rows, and the rows that do nothing on this platform.
#include "runner/Function/Function_Window.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "runner/Code/Arguments.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Graphics.h"
#include "platform/win32/Input.h"
#include "platform/win32/Window.h"
#include "runner/Graphics/FrameTiming.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/Graphics_API/DirectX11/DX11_Reset.h"
#include "runner/IO/GR_Window.h"
#include "runner/Run/FrameTick.h"
#include "runner/Support/Timing.h"
#include "runner/Win32/WindowState.h"

// Serves script calls in three layers: the Display_ functions read or change the display and
// cursor, the builtins in the namespace convert script arguments and results around calls into the
// win32, graphics and GR_Window code, and two tables bind script names to those builtins. A
// builtin reads its arguments by index through the Arg_ helpers and answers by writing result;
// many setters leave result as the caller passed it. Nothing here can be reached from a script
// until the two Builtins_Register functions at the end have walked their tables. Window state is
// held by the layers below, while the timing rows write the frame pacing globals directly.
int32_t Display_GetWidth() { return g_ActualDisplayWidth; }
int32_t Display_GetHeight() { return g_ActualDisplayHeight; }
float Display_GetFrequency() { return float(win32::GetDisplayRefreshRate(Window_Handle())); }
int32_t Display_GetOrientation() { return 0; }
// One query fetches both coordinates and the unwanted one is dropped. Starting x and y at 0 gives
// a defined answer even if the query writes nothing. A script that asks for x and then y makes two
// queries, so the pair can mix two positions when the cursor moves in between.
int32_t Display_GetMouseX() {
    int32_t x = 0, y = 0;
    win32::GetCursorScreenPosition(&x, &y);
    return x;
}
int32_t Display_GetMouseY() {
    int32_t x = 0, y = 0;
    win32::GetCursorScreenPosition(&x, &y);
    return y;
}
void Display_SetMousePosition(int32_t x, int32_t y) {
    // The focus test keeps a window in the background from pulling the cursor away from whatever
    // the user is doing. Without focus the request is dropped silently, and the script gets no
    // sign of it.
    if (win32::WindowHasInputFocus(Window_Handle())) win32::SetCursorScreenPosition(x, y);
}

namespace function_window {

// Gives every builtin the one signature that Row::fn stores. The two instance parameters have no
// names, so a body cannot use them, and maybe_unused quiets warnings in bodies that ignore the
// rest.
#define VN_WINDOW_BUILTIN(name)                                                                      \
    void name([[maybe_unused]] RValue& result, CInstance*, CInstance*, [[maybe_unused]] int32_t argc, \
              [[maybe_unused]] RValue* args)

// Releases whatever result held before overwriting it. The order matters: the release has to see
// the old kind and payload, and once those are replaced a counted value could no longer be found
// and would leak.
void SetUndefined(RValue& result) {
    RValue_FreeIfCounted(&result);
    result.v64 = 0;
    result.kind = VALUE_UNDEFINED;
}

// A script's real as a whole screen coordinate: NaN reads as 0 and values
// beyond the 32-bit range stop at its ends.
int32_t Coordinate(double v) {
    // NaN has to be caught first, because it fails both comparisons below and would reach the
    // cast, where converting it is undefined behaviour.
    if (std::isnan(v)) return 0;
    // Both limits are exact as doubles, so the final cast only sees values it can represent. It
    // truncates towards zero: 10.9 gives 10, -10.9 gives -10, and 3000000000 stops at 2147483647.
    if (v <= -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return int32_t(v);
}

// --- the display ---

VN_WINDOW_BUILTIN(F_DisplayGetWidth) { RValue_SetReal(&result, Display_GetWidth()); }
VN_WINDOW_BUILTIN(F_DisplayGetHeight) { RValue_SetReal(&result, Display_GetHeight()); }
VN_WINDOW_BUILTIN(F_DisplayGetFrequency) { RValue_SetReal(&result, Display_GetFrequency()); }
VN_WINDOW_BUILTIN(F_DisplayGetOrientation) { RValue_SetReal(&result, Display_GetOrientation()); }
// Takes effect when the renderer next rebuilds its device.
VN_WINDOW_BUILTIN(F_DisplayReset) {
    // Only the low byte of the first argument is kept, so 260 arrives as 4 and -1 as 255.
    const uint32_t level = uint32_t(Arg_GetInt32(argc, args, 0)) & 0xFFu;
    Graphics_DisplayReset(level, Arg_GetBool(argc, args, 1));
}
VN_WINDOW_BUILTIN(F_DisplayMouseGetX) { RValue_SetReal(&result, Display_GetMouseX()); }
VN_WINDOW_BUILTIN(F_DisplayMouseGetY) { RValue_SetReal(&result, Display_GetMouseY()); }
VN_WINDOW_BUILTIN(F_DisplayMouseSet) {
    Display_SetMousePosition(Arg_GetInt32(argc, args, 0), Arg_GetInt32(argc, args, 1));
}

// --- frame timing ---

VN_WINDOW_BUILTIN(F_DisplaySetTimingMethod) {
    const int32_t m = Arg_GetInt32(argc, args, 0);
    // A method outside 0 to 3 is ignored without an error, and both settings below keep their
    // earlier values.
    if (m < 0 || m > 3) return;
    // The stored method and the wait flag belong together, so code that changes the method
    // elsewhere must update both. Method 1 leaves the wait on, method 2 turns it off, and going
    // back to 0 turns it on again.
    g_FramePacing.timingMethod = m;
    // Method 2 leaves each frame's pacing to the swap chain.
    g_FrameTiming.waitEnabled = m != 2;
}
VN_WINDOW_BUILTIN(F_DisplayGetTimingMethod) { RValue_SetReal(&result, g_FramePacing.timingMethod); }
VN_WINDOW_BUILTIN(F_DisplaySetSleepMargin) { g_SleepMargin = Arg_GetInt32(argc, args, 0); }
// The margin is read back as unsigned, so a script that sets -1 gets 4294967295.
VN_WINDOW_BUILTIN(F_DisplayGetSleepMargin) { RValue_SetReal(&result, double(uint32_t(g_SleepMargin))); }
// Shared by rows that must still answer with a number; any argument they accept is ignored.
VN_WINDOW_BUILTIN(F_ReturnZero) { RValue_SetReal(&result, 0); }
// Unlike F_ReturnZero this does not touch result, so the script sees whatever the caller put there
// beforehand.
VN_WINDOW_BUILTIN(F_Nothing) {}

// --- window state ---

VN_WINDOW_BUILTIN(F_GetCaption) { RValue_SetString(&result, GR_Window_GetCaption()); }
VN_WINDOW_BUILTIN(F_SetCaption) { GR_Window_SetCaption(Arg_GetString(argc, args, 0)); }
VN_WINDOW_BUILTIN(F_GetColour) { RValue_SetReal(&result, GR_Window_GetColour()); }
// The cast keeps the bit pattern of a negative argument, so -1 becomes 0xFFFFFFFF.
VN_WINDOW_BUILTIN(F_SetColour) { GR_Window_SetColour(uint32_t(Arg_GetInt32(argc, args, 0))); }
VN_WINDOW_BUILTIN(F_GetCursor) { RValue_SetReal(&result, GR_Window_GetCursor()); }
VN_WINDOW_BUILTIN(F_SetCursor) { GR_Window_SetCursor(Arg_GetInt32(argc, args, 0)); }
// The state is returned as the real 1 or 0, as in the other window state getters, whereas
// F_MouseGetLocked returns a bool value.
VN_WINDOW_BUILTIN(F_GetFullscreen) { RValue_SetReal(&result, GR_Window_GetFullscreen() ? 1 : 0); }
VN_WINDOW_BUILTIN(F_SetFullscreen) { GR_Window_SetFullscreen(Arg_GetBool(argc, args, 0)); }
VN_WINDOW_BUILTIN(F_EnableBorderless) { GR_Window_EnableBorderlessFullscreen(Arg_GetBool(argc, args, 0)); }
VN_WINDOW_BUILTIN(F_GetBorderless) { RValue_SetReal(&result, GR_Window_GetBorderlessFullscreen() ? 1 : 0); }
VN_WINDOW_BUILTIN(F_GetShowBorder) { RValue_SetReal(&result, GR_Window_GetShowBorder() ? 1 : 0); }
VN_WINDOW_BUILTIN(F_SetShowBorder) { GR_Window_SetShowBorder(Arg_GetBool(argc, args, 0)); }
VN_WINDOW_BUILTIN(F_GetX) { RValue_SetReal(&result, GR_Window_GetX()); }
VN_WINDOW_BUILTIN(F_GetY) { RValue_SetReal(&result, GR_Window_GetY()); }
VN_WINDOW_BUILTIN(F_GetWidth) { RValue_SetReal(&result, GR_Window_GetWidth()); }
VN_WINDOW_BUILTIN(F_GetHeight) { RValue_SetReal(&result, GR_Window_GetHeight()); }
VN_WINDOW_BUILTIN(F_SetPosition) { GR_Window_SetPosition(Arg_GetInt32(argc, args, 0), Arg_GetInt32(argc, args, 1)); }
VN_WINDOW_BUILTIN(F_SetSize) { GR_Window_SetSize(Arg_GetInt32(argc, args, 0), Arg_GetInt32(argc, args, 1)); }
VN_WINDOW_BUILTIN(F_SetRectangle) {
    GR_Window_SetRectangle(Arg_GetInt32(argc, args, 0), Arg_GetInt32(argc, args, 1), Arg_GetInt32(argc, args, 2),
                           Arg_GetInt32(argc, args, 3));
}
VN_WINDOW_BUILTIN(F_SetMinWidth) { GR_Window_SetMinWidth(Arg_GetInt32(argc, args, 0)); }
VN_WINDOW_BUILTIN(F_SetMaxWidth) { GR_Window_SetMaxWidth(Arg_GetInt32(argc, args, 0)); }
VN_WINDOW_BUILTIN(F_SetMinHeight) { GR_Window_SetMinHeight(Arg_GetInt32(argc, args, 0)); }
VN_WINDOW_BUILTIN(F_SetMaxHeight) { GR_Window_SetMaxHeight(Arg_GetInt32(argc, args, 0)); }
VN_WINDOW_BUILTIN(F_Center) { GR_Window_Center(); }
VN_WINDOW_BUILTIN(F_Minimise) {
    GR_Window_Minimise();
    SetUndefined(result);
}
VN_WINDOW_BUILTIN(F_Restore) {
    GR_Window_Restore();
    SetUndefined(result);
}
// Nothing hides the window: it stays visible whatever window_set_visible asks.
VN_WINDOW_BUILTIN(F_GetVisible) { RValue_SetReal(&result, 1); }

// Per monitor, the rectangle's overlap with it then the monitor itself.
VN_WINDOW_BUILTIN(F_GetVisibleRects) {
    // The corners are read as reals and clamped by Coordinate, so a script may pass a huge
    // rectangle to cover everything: a corner at 1e10 becomes 2147483647.
    const int32_t x1 = Coordinate(Arg_GetReal(argc, args, 0)), y1 = Coordinate(Arg_GetReal(argc, args, 1));
    const int32_t x2 = Coordinate(Arg_GetReal(argc, args, 2)), y2 = Coordinate(Arg_GetReal(argc, args, 3));
    std::vector<GRMonitor> monitors;
    // The returned count only sizes the reservation below; the loop and the final length both
    // follow the vector itself.
    const int32_t n = GR_Window_GetMonitors(x1, y1, x2, y2, &monitors);
    std::vector<double> reals;
    reals.reserve(size_t(n) * 8);
    // Each monitor adds eight reals to one flat array, so monitor i has its overlap at 8 * i and
    // its own rectangle at 8 * i + 4. With two monitors the array has 16 entries and the second
    // monitor's rectangle starts at index 12.
    for (const GRMonitor& m : monitors) {
        reals.insert(reals.end(), m.overlap, m.overlap + 4);
        reals.insert(reals.end(), m.rect, m.rect + 4);
    }
    // If no monitor was listed, the length passed is 0 and data() may be null.
    Array_CreateFromReals(&result, int32_t(reals.size()), reals.data());
}

// --- the mouse ---

VN_WINDOW_BUILTIN(F_MouseGetX) { RValue_SetReal(&result, GR_Window_GetMouseX()); }
VN_WINDOW_BUILTIN(F_MouseGetY) { RValue_SetReal(&result, GR_Window_GetMouseY()); }
VN_WINDOW_BUILTIN(F_MouseSet) { GR_Window_SetMousePosition(Arg_GetInt32(argc, args, 0), Arg_GetInt32(argc, args, 1)); }
VN_WINDOW_BUILTIN(F_MouseSetLocked) { GR_Window_SetMouseLocked(Arg_GetBool(argc, args, 0)); }
VN_WINDOW_BUILTIN(F_MouseGetLocked) { RValue_SetBool(&result, GR_Window_GetMouseLocked()); }
VN_WINDOW_BUILTIN(F_MouseGetDeltaX) { RValue_SetReal(&result, GR_Window_GetMouseDeltaX()); }
VN_WINDOW_BUILTIN(F_MouseGetDeltaY) { RValue_SetReal(&result, GR_Window_GetMouseDeltaY()); }
// A view the window layer cannot map gives the mouse less the letterbox.
VN_WINDOW_BUILTIN(F_ViewMouseGetX) { RValue_SetReal(&result, GR_Window_GetViewMouseX(Arg_GetInt32(argc, args, 0))); }
VN_WINDOW_BUILTIN(F_ViewMouseGetY) { RValue_SetReal(&result, GR_Window_GetViewMouseY(Arg_GetInt32(argc, args, 0))); }
VN_WINDOW_BUILTIN(F_ViewsMouseGetX) { RValue_SetReal(&result, GR_Window_GetMouseRoomX(0)); }
VN_WINDOW_BUILTIN(F_ViewsMouseGetY) { RValue_SetReal(&result, GR_Window_GetMouseRoomY(0)); }

#undef VN_WINDOW_BUILTIN

// One registration: the script name, the builtin that serves it and the argument count given to
// Function_Add. Several rows may share a builtin, which is how the colour and color spellings, or
// minimise and minimize, stay identical.
struct Row {
    const char* name;
    BuiltinScriptFn fn;
    int32_t count;
};

// The count must cover the indices the builtin reads: display_reset has 2 because its body reads
// arguments 0 and 1. The timing rows also carry display_ names but sit in kRows, so registering
// this table alone does not provide them.
const Row kDisplayRows[] = {
    {"display_get_width", F_DisplayGetWidth, 0},
    {"display_get_height", F_DisplayGetHeight, 0},
    {"display_get_frequency", F_DisplayGetFrequency, 0},
    {"display_get_orientation", F_DisplayGetOrientation, 0},
    {"display_reset", F_DisplayReset, 2},
    {"display_mouse_get_x", F_DisplayMouseGetX, 0},
    {"display_mouse_get_y", F_DisplayMouseGetY, 0},
    {"display_mouse_set", F_DisplayMouseSet, 2},
};

// The window family's rows in registration order: the frame-timing display
// rows, then the window rows.
const Row kRows[] = {
    {"display_set_windows_alternate_sync", F_ReturnZero, 1},
    {"display_set_timing_method", F_DisplaySetTimingMethod, 1},
    {"display_get_timing_method", F_DisplayGetTimingMethod, 0},
    {"display_set_sleep_margin", F_DisplaySetSleepMargin, 1},
    {"display_get_sleep_margin", F_DisplayGetSleepMargin, 0},
    {"display_set_ui_visibility", F_ReturnZero, 1},
    {"window_default", F_Nothing, 0},
    {"window_get_caption", F_GetCaption, 0},
    {"window_set_caption", F_SetCaption, 1},
    {"window_get_colour", F_GetColour, 0},
    {"window_get_color", F_GetColour, 0},
    {"window_set_colour", F_SetColour, 1},
    {"window_set_color", F_SetColour, 1},
    {"window_get_cursor", F_GetCursor, 0},
    {"window_set_cursor", F_SetCursor, 1},
    {"window_get_fullscreen", F_GetFullscreen, 0},
    {"window_set_fullscreen", F_SetFullscreen, 1},
    {"window_enable_borderless_fullscreen", F_EnableBorderless, 1},
    {"window_get_borderless_fullscreen", F_GetBorderless, 0},
    {"window_get_showborder", F_GetShowBorder, 0},
    {"window_set_showborder", F_SetShowBorder, 1},
    {"window_get_x", F_GetX, 0},
    {"window_get_y", F_GetY, 0},
    {"window_get_width", F_GetWidth, 0},
    {"window_get_height", F_GetHeight, 0},
    {"window_set_position", F_SetPosition, 2},
    {"window_set_size", F_SetSize, 2},
    {"window_set_rectangle", F_SetRectangle, 4},
    {"window_set_min_width", F_SetMinWidth, 1},
    {"window_set_max_width", F_SetMaxWidth, 1},
    {"window_set_min_height", F_SetMinHeight, 1},
    {"window_set_max_height", F_SetMaxHeight, 1},
    {"window_center", F_Center, 0},
    {"window_minimise", F_Minimise, 0},
    {"window_minimize", F_Minimise, 0},
    {"window_restore", F_Restore, 0},
    {"window_get_visible", F_GetVisible, 0},
    {"window_get_visible_rects", F_GetVisibleRects, 4},
    {"window_mouse_get_x", F_MouseGetX, 0},
    {"window_mouse_get_y", F_MouseGetY, 0},
    {"window_mouse_set", F_MouseSet, 2},
    {"window_mouse_set_locked", F_MouseSetLocked, 1},
    {"window_mouse_get_locked", F_MouseGetLocked, 0},
    {"window_mouse_get_delta_x", F_MouseGetDeltaX, 0},
    {"window_mouse_get_delta_y", F_MouseGetDeltaY, 0},
    {"window_view_mouse_get_x", F_ViewMouseGetX, 1},
    {"window_view_mouse_get_y", F_ViewMouseGetY, 1},
    {"window_views_mouse_get_x", F_ViewsMouseGetX, 0},
    {"window_views_mouse_get_y", F_ViewsMouseGetY, 0},
    {"window_get_showicons", F_ReturnZero, 0},
    {"window_get_sizeable", F_ReturnZero, 0},
    {"window_get_stayontop", F_ReturnZero, 0},
    {"window_set_showicons", F_Nothing, 1},
    {"window_set_sizeable", F_Nothing, 1},
    {"window_set_stayontop", F_Nothing, 1},
    {"window_set_visible", F_Nothing, 1},
    {"window_view_mouse_set", F_Nothing, 3},
    {"window_views_mouse_set", F_Nothing, 2},
};
// Adding or dropping a row stops the build until this number is changed too, which catches a row
// lost in an edit. It checks only the total, not whether a name is paired with the right builtin
// or count.
static_assert(sizeof kRows / sizeof kRows[0] == 58, "the family has 58 rows");

}  // namespace function_window

// Registers the display rows in table order, independently of Builtins_RegisterWindow; both must
// run for all the display_ names to exist.
void Builtins_RegisterDisplay() {
    for (const function_window::Row& r : function_window::kDisplayRows) Function_Add(r.name, r.fn, r.count, 1);
}

// Walks kRows from first to last, so moving a row in the table changes its registration order.
void Builtins_RegisterWindow() {
    for (const function_window::Row& r : function_window::kRows) Function_Add(r.name, r.fn, r.count, 1);
}
