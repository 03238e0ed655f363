// scr_game: the display settings and the per-frame fit of the view, the
// application surface and the GUI to the window.
#include "game/scr_game/scr_game_display.h"

namespace scr_game {
// Keeps the chosen window mode and size, and fits the view, application surface and GUI to the
// window. display_init must run first, since it creates the globals the other scripts read. A
// changed setting goes through display_apply, which may start a countdown in display_pending, and
// then display_save. display_step works that countdown off and ends by calling display_fit, which
// takes its numbers from FitSizes.
extern ::vnl::UnitRecords vnl_unit;

namespace display {

VNL_BUILTIN(variable_global_exists, "variable_global_exists");
VNL_BUILTIN(display_get_width, "display_get_width");
VNL_BUILTIN(display_get_height, "display_get_height");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(ini_open, "ini_open");
VNL_BUILTIN(ini_close, "ini_close");
VNL_BUILTIN(ini_read_real, "ini_read_real");
VNL_BUILTIN(ini_write_real, "ini_write_real");
VNL_BUILTIN(window_get_fullscreen, "window_get_fullscreen");
VNL_BUILTIN(window_set_fullscreen, "window_set_fullscreen");
VNL_BUILTIN(window_set_size, "window_set_size");
VNL_BUILTIN(window_center, "window_center");
VNL_BUILTIN(window_get_width, "window_get_width");
VNL_BUILTIN(window_get_height, "window_get_height");
VNL_BUILTIN(display_get_gui_width, "display_get_gui_width");
VNL_BUILTIN(display_get_gui_height, "display_get_gui_height");
VNL_BUILTIN(display_set_gui_size, "display_set_gui_size");
VNL_BUILTIN(surface_get_width, "surface_get_width");
VNL_BUILTIN(surface_get_height, "surface_get_height");
VNL_BUILTIN(surface_resize, "surface_resize");
VNL_BUILTIN(surface_exists, "surface_exists");
VNL_BUILTIN(surface_free, "surface_free");
VNL_BUILTIN(clamp, "clamp");
VNL_BUILTIN(round, "round");
VNL_BUILTIN(sqrt, "sqrt");
VNL_BUILTIN(min, "min");
VNL_BUILTIN(max, "max");
VNL_VAR(display_sizes);
VNL_VAR(display_size_index);
VNL_VAR(display_fullscreen);
VNL_VAR(display_pending);
VNL_VAR(view_w);
VNL_VAR(view_h);
VNL_VAR(surf_w);
VNL_VAR(surf_h);
VNL_VAR(ui_ox);
VNL_VAR(ui_by);
VNL_VAR(logo_surface);
VNL_VAR(application_surface);
VNL_STRING(display_sizes, "display_sizes");
VNL_STRING(logo_surface, "logo_surface");
VNL_STRING(settings_ini, "settings.ini");
VNL_STRING(display, "display");
VNL_STRING(fullscreen, "fullscreen");
VNL_STRING(window_w, "window_w");
VNL_STRING(window_h, "window_h");

namespace {

// The window sizes offered, smallest first.
constexpr int kCandidates[][2] = {{1280, 720},  {1366, 768},  {1600, 900}, {1920, 1080},
                                  {2560, 1440}, {3200, 1800}, {3840, 2160}};

}  // namespace

VNL_SCRIPT(display_init) {
    VNL_LINE(1);
    // The list doubles as the mark that setup has run, so a second call leaves the current
    // settings alone.
    if (vnl::Truth(VNL_CALL(variable_global_exists, str_display_sizes))) return result;
    VNL_LINE(2);
    const vnl::Local dw = VNL_CALL(display_get_width);
    // A size must leave 80 pixels of display height free. On a 1920x1080 display dh is 1000, so
    // 1280x720, 1366x768 and 1600x900 pass and 1920x1080 does not.
    const vnl::Local dh = vnl::Sub(VNL_CALL(display_get_height), 80);
    vnl::SetGlobal(var_display_sizes, vnl::Array(self));
    int n = 0;
    for (const auto& c : kCandidates) {
        if (vnl::LessEqual(c[0], dw) && vnl::LessEqual(c[1], dh)) {
            VNL_CALL(array_push, vnl::GetGlobal(var_display_sizes), vnl::Array(self, c[0], c[1]));
            ++n;
        }
    }
    // The smallest size is offered even where it does not fit, so the list is not empty and index
    // n - 1 below is valid.
    if (n == 0) {
        VNL_CALL(array_push, vnl::GetGlobal(var_display_sizes), vnl::Array(self, kCandidates[0][0], kCandidates[0][1]));
        ++n;
    }
    VNL_LINE(5);
    VNL_CALL(ini_open, str_settings_ini);
    vnl::SetGlobal(var_display_fullscreen,
                   vnl::Bool(!vnl::Equal(VNL_CALL(ini_read_real, str_display, str_fullscreen, 1), 0)));
    const vnl::Local ww = VNL_CALL(ini_read_real, str_display, str_window_w, 0);
    const vnl::Local wh = VNL_CALL(ini_read_real, str_display, str_window_h, 0);
    VNL_CALL(ini_close);
    VNL_LINE(6);
    // The largest size stands unless the saved one is found. A missing key reads as 0 and matches
    // nothing, as does a size this display does not offer.
    vnl::SetGlobal(var_display_size_index, n - 1);
    const vnl::Local sizes = vnl::GetGlobal(var_display_sizes);
    for (int i = 0; i < n; ++i) {
        const vnl::Local size = vnl::Item(sizes, i);
        if (vnl::Equal(vnl::Item(size, 0), ww) && vnl::Equal(vnl::Item(size, 1), wh))
            vnl::SetGlobal(var_display_size_index, i);
    }
    VNL_LINE(8);
    vnl::SetGlobal(var_display_pending, 0);
    vnl::SetGlobal(var_view_w, 1920);
    vnl::SetGlobal(var_view_h, 1080);
    vnl::SetGlobal(var_surf_w, 1920);
    vnl::SetGlobal(var_surf_h, 1080);
    vnl::SetGlobal(var_ui_ox, 0);
    vnl::SetGlobal(var_ui_by, 0);
    VNL_LINE(9);
    VNL_CALL_SCRIPT(display_apply);
    VNL_CALL_SCRIPT(display_fit);
    return result;
}

VNL_SCRIPT(display_apply) {
    VNL_LINE(20);
    const vnl::Local on = vnl::GetGlobal(var_display_fullscreen);
    if (vnl::Truth(VNL_CALL(window_get_fullscreen)) != vnl::Truth(on)) VNL_CALL(window_set_fullscreen, on);
    // Windowed mode starts a countdown for display_step; fullscreen sets 0, which also drops one
    // still running.
    vnl::SetGlobal(var_display_pending, vnl::Truth(on) ? 0 : 4);
    return result;
}

VNL_SCRIPT(display_step) {
    VNL_LINE(30);
    if (vnl::Greater(vnl::GetGlobal(var_display_pending), 0)) {
        const vnl::Local left = vnl::Sub(vnl::GetGlobal(var_display_pending), 1);
        vnl::SetGlobal(var_display_pending, left);
        // Counting from 4, the second step sets the size and the fourth centres the window. The
        // size is read here, not when the countdown began, so quick changes end in the last one
        // chosen.
        if (vnl::Equal(left, 2)) {
            const vnl::Local size = VNL_CALL_SCRIPT(display_window_size);
            VNL_CALL(window_set_size, vnl::Item(size, 0), vnl::Item(size, 1));
        }
        if (vnl::Equal(left, 0)) VNL_CALL(window_center);
    }
    VNL_CALL_SCRIPT(display_fit);
    return result;
}

// The caller must rule out a zero wh, which is a divisor here. The view is at least 1920x1080: a
// wider window adds width, a taller one height. A 2560x1080 window gives a view of the same size;
// 1280x1024 gives a 1920x1536 view on a 1280x1024 surface.
Fitted FitSizes(CInstance* self, CInstance* other, const RValue& ww, const RValue& wh) {
    Fitted f;
    // Beyond these limits the view stops following the window's shape. At 800x1000 the ratio 0.8
    // becomes 1.25, and the surface is 800x640.
    const vnl::Local a = VNL_CALL(clamp, vnl::Div(ww, wh), 1.25, 32.0 / 9.0);
    if (vnl::GreaterEqual(a, 16.0 / 9.0)) {
        f.vh = 1080;
        f.vw = VNL_CALL(round, vnl::Mul(1080, a));
    } else {
        f.vw = 1920;
        f.vh = VNL_CALL(round, vnl::Div(1920, a));
    }
    vnl::Local s = VNL_CALL(min, vnl::Div(ww, f.vw), vnl::Div(wh, f.vh));
    // Limits the surface to about the area of 3840x2160 and keeps its shape. A 5120x2880 window
    // would allow a scale of 2.67, but this gives 2.
    s = VNL_CALL(min, s, VNL_CALL(sqrt, vnl::Div(8294400, vnl::Mul(f.vw, f.vh))));
    f.sw = VNL_CALL(max, 1, VNL_CALL(round, vnl::Mul(f.vw, s)));
    f.sh = VNL_CALL(max, 1, VNL_CALL(round, vnl::Mul(f.vh, s)));
    return f;
}

VNL_SCRIPT(display_fit) {
    VNL_LINE(40);
    const vnl::Local ww = VNL_CALL(window_get_width);
    const vnl::Local wh = VNL_CALL(window_get_height);
    // Leaves before FitSizes would divide by a zero height; the last fitted sizes stay in force.
    if (vnl::LessEqual(ww, 0) || vnl::LessEqual(wh, 0)) VNL_RETURN(false);
    VNL_LINE(42);
    const Fitted f = FitSizes(self, other, ww, wh);
    const vnl::Local& vw = f.vw;
    const vnl::Local& vh = f.vh;
    const vnl::Local& sw = f.sw;
    const vnl::Local& sh = f.sh;
    VNL_LINE(47);
    const vnl::Local app = vnl::GetBuiltin(self, var_application_surface);
    // The GUI and the surface are asked for their real sizes too, so a change made to them
    // elsewhere is also corrected. False means nothing was resized, true that new sizes were set.
    if (vnl::Equal(vw, vnl::GetGlobal(var_view_w)) && vnl::Equal(vh, vnl::GetGlobal(var_view_h)) &&
        vnl::Equal(sw, vnl::GetGlobal(var_surf_w)) && vnl::Equal(sh, vnl::GetGlobal(var_surf_h)) &&
        vnl::Equal(VNL_CALL(display_get_gui_width), vw) && vnl::Equal(VNL_CALL(display_get_gui_height), vh) &&
        vnl::Equal(VNL_CALL(surface_get_width, app), sw) && vnl::Equal(VNL_CALL(surface_get_height, app), sh)) {
        VNL_RETURN(false);
    }
    VNL_LINE(48);
    vnl::SetGlobal(var_view_w, vw);
    vnl::SetGlobal(var_view_h, vh);
    vnl::SetGlobal(var_surf_w, sw);
    vnl::SetGlobal(var_surf_h, sh);
    // Half the extra width and all the extra height over 1920x1080, both 0 at 16:9. A 2560 wide
    // view gives 320, a 1536 high one gives 456.
    vnl::SetGlobal(var_ui_ox, vnl::Mul(vnl::Sub(vw, 1920), 0.5));
    vnl::SetGlobal(var_ui_by, vnl::Sub(vh, 1080));
    VNL_CALL(surface_resize, app, sw, sh);
    VNL_CALL(display_set_gui_size, vw, vh);
    VNL_LINE(49);
    // The global may not exist yet, so that is asked before it is read. The -1 replaces a handle
    // that is no longer valid.
    if (vnl::Truth(VNL_CALL(variable_global_exists, str_logo_surface)) &&
        vnl::Truth(VNL_CALL(surface_exists, vnl::GetGlobal(var_logo_surface)))) {
        VNL_CALL(surface_free, vnl::GetGlobal(var_logo_surface));
        vnl::SetGlobal(var_logo_surface, -1);
    }
    VNL_RETURN(true);
}

VNL_SCRIPT(display_window_size) {
    VNL_LINE(60);
    VNL_RETURN(vnl::Item(vnl::GetGlobal(var_display_sizes), vnl::GetGlobal(var_display_size_index)));
}

// Stores the chosen size and not its index, because the list, and with it the index, depends on
// the display.
VNL_SCRIPT(display_save) {
    VNL_LINE(65);
    const vnl::Local size = VNL_CALL_SCRIPT(display_window_size);
    VNL_CALL(ini_open, str_settings_ini);
    VNL_CALL(ini_write_real, str_display, str_fullscreen, vnl::Truth(vnl::GetGlobal(var_display_fullscreen)) ? 1 : 0);
    VNL_CALL(ini_write_real, str_display, str_window_w, vnl::Item(size, 0));
    VNL_CALL(ini_write_real, str_display, str_window_h, vnl::Item(size, 1));
    VNL_CALL(ini_close);
    return result;
}

VNL_SCRIPT(display_set_fullscreen) {
    VNL_LINE(70);
    // Set first, because display_apply and display_save both read this global.
    vnl::SetGlobal(var_display_fullscreen, VNL_ARG(0));
    VNL_CALL_SCRIPT(display_apply);
    VNL_CALL_SCRIPT(display_save);
    return result;
}

VNL_SCRIPT(display_cycle_size) {
    VNL_LINE(75);
    const vnl::Local n = VNL_CALL(array_length, vnl::GetGlobal(var_display_sizes));
    // Adding n lets a step of -1 wrap: with 3 sizes, index 0 goes to (0 - 1 + 3) mod 3 = 2. In
    // fullscreen the window takes the new size only once windowed mode is applied.
    vnl::SetGlobal(var_display_size_index,
                   vnl::Mod(vnl::Add(vnl::Add(vnl::GetGlobal(var_display_size_index), VNL_ARG(0)), n), n));
    VNL_CALL_SCRIPT(display_apply);
    VNL_CALL_SCRIPT(display_save);
    return result;
}

}  // namespace display
}  // namespace scr_game
