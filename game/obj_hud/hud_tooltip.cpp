// obj_hud: the hover tooltip: the wind tab, the upgrade-points tab (the
// length still to grow before the next point), else a cave perk icon or a
// cave in the world; a panel beside the pointer kept 8 px inside the screen.
#include "game/obj_hud/obj_hud.h"

#include "game/scr_game/scr_game.h"
#include "game/scr_locale/scr_locale.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world_capture.h"
#include "game/scr_world/scr_world_details.h"
#include "game/scr_world/scr_world_draw.h"

namespace obj_hud::tooltip {

VNL_BUILTIN(device_mouse_x_to_gui, "device_mouse_x_to_gui");
VNL_BUILTIN(device_mouse_y_to_gui, "device_mouse_y_to_gui");
VNL_BUILTIN(instance_exists, "instance_exists");
VNL_BUILTIN(string_width, "string_width");
VNL_BUILTIN(string_height, "string_height");
VNL_BUILTIN(clamp, "clamp");
VNL_BUILTIN(ceil, "ceil");
VNL_BUILTIN(max, "max");
VNL_BUILTIN(draw_set_halign, "draw_set_halign");
VNL_BUILTIN(draw_set_valign, "draw_set_valign");
VNL_BUILTIN(draw_set_colour, "draw_set_colour");
VNL_BUILTIN(draw_set_alpha, "draw_set_alpha");
VNL_BUILTIN(draw_rectangle, "draw_rectangle");
VNL_VAR(hud_wind_hover);
VNL_VAR(hud_points_hover);
VNL_VAR(hud_color_panel);
VNL_VAR(hud_color_deep);
VNL_VAR(hud_color_ink);
VNL_VAR(ui_ox);
VNL_VAR(camera_view_x);
VNL_VAR(camera_view_y);
VNL_STRING(empty, "");
VNL_STRING(newline, "\n");
VNL_STRING(space, " ");
VNL_STRING(wind_tooltip, "wind_tooltip");
VNL_STRING(points_tooltip, "points_tooltip");
VNL_STRING(points_till_next, "points_till_next");
VNL_STRING(cave_icons_x, "cave_icons_x");
VNL_STRING(cave_icons_y, "cave_icons_y");

constexpr int kObjForestController = 0;

namespace {

vnl::Local Loc(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_locale::vnl_Script_loc, key);
}

}  // namespace

// The first test that holds wins, so with both hover flags set only the wind text comes back. The
// result is an empty string when neither tab is hovered and the controller is absent or the UI is
// blocking.
vnl::Local TooltipText(CInstance* self, CInstance* other, const PassValues& pass) {
    if (vnl::Truth(vnl::Get(self, var_hud_wind_hover))) return Loc(self, other, str_wind_tooltip);
    if (vnl::Truth(vnl::Get(self, var_hud_points_hover))) {
        // ceil counts a part unit as a whole one, and max stops the rest from going below zero.
        // With step 10 and into 7.2 this gives 3; with into 12 it gives 0.
        const vnl::Local left = VNL_CALL(max, 0, VNL_CALL(ceil, vnl::Sub(pass.step, pass.into)));
        vnl::Local text = vnl::Add(Loc(self, other, str_points_tooltip), str_newline);
        text = vnl::Add(text, vnl::CallScript(self, other, scr_game::vnl_Script_length_text, left));
        return vnl::Add(vnl::Add(text, str_space), Loc(self, other, str_points_till_next));
    }
    // The existence test has to come first, because the call below reads the camera position from
    // this object.
    if (vnl::Truth(VNL_CALL(instance_exists, kObjForestController)) &&
        !vnl::Truth(vnl::CallScript(self, other, scr_game::vnl_Script_ui_blocking))) {
        // ui_ox shifts only the x of the icons; their y setting is passed as it is.
        return vnl::CallScript(
            self, other, scr_world::vnl_Script_cave_hover_tip, VNL_CALL(device_mouse_x_to_gui, 0),
            VNL_CALL(device_mouse_y_to_gui, 0),
            vnl::Add(vnl::GetGlobal(var_ui_ox), vnl::CallScript(self, other, scr_visual::vnl_Script_vis, str_cave_icons_x)),
            vnl::CallScript(self, other, scr_visual::vnl_Script_vis, str_cave_icons_y),
            vnl::GetOn(kObjForestController, var_camera_view_x), vnl::GetOn(kObjForestController, var_camera_view_y));
    }
    return vnl::Value(str_empty);
}

// No font is set here, so the fit, the measuring and the text all rely on the font that is already
// active.
void Tooltip(CInstance* self, CInstance* other, const PassValues& pass, const RValue& text) {
    CallStackScope frame("obj_hud tooltip", 1);
    const vnl::Local mx = VNL_CALL(device_mouse_x_to_gui, 0), my = VNL_CALL(device_mouse_y_to_gui, 0);
    // At most 1.25, no wider than 60 % of the screen.
    const vnl::Local scale = vnl::CallScript(self, other, text::vnl_Script_hud_fit, text, 1.25, vnl::Mul(pass.gw, 0.6), 0);
    // string_width is unscaled, hence the factor. The 24 is 12 px of padding on both sides,
    // matching the text offset below: a text of 200 at scale 1.25 gives 274.
    const vnl::Local w = vnl::Add(vnl::Mul(VNL_CALL(string_width, text), scale), 24);
    const vnl::Local h = vnl::Add(vnl::Mul(VNL_CALL(string_height, text), scale), 24);
    // The panel slides back from the edge and does not flip, so in a corner it can lie under the
    // pointer. With gw 1920 and w 274 the limit is 1638, so a pointer at 1700 gives 1638 and not
    // 1720.
    const vnl::Local x = VNL_CALL(clamp, vnl::Add(mx, 20), 8, vnl::Sub(vnl::Sub(pass.gw, w), 8));
    const vnl::Local y = VNL_CALL(clamp, vnl::Add(my, 24), 8, vnl::Sub(vnl::Sub(pass.gh, h), 8));
    const vnl::Local x2 = vnl::Add(x, w), y2 = vnl::Add(y, h);
    VNL_CALL(draw_set_halign, 0);
    VNL_CALL(draw_set_valign, 0);
    VNL_CALL(draw_set_colour, vnl::Get(self, var_hud_color_panel));
    VNL_CALL(draw_set_alpha, 0.95);
    VNL_CALL(draw_rectangle, x, y, x2, y2, false);
    // Only the fill is translucent; the border and the text need full alpha again.
    VNL_CALL(draw_set_alpha, 1);
    VNL_CALL(draw_set_colour, vnl::Get(self, var_hud_color_deep));
    VNL_CALL(draw_rectangle, x, y, x2, y2, true);
    VNL_CALL(draw_set_colour, vnl::Get(self, var_hud_color_ink));
    vnl::CallScript(self, other, text::vnl_Script_hud_text, vnl::Add(x, 12), vnl::Add(y, 12), text, scale);
}

}  // namespace obj_hud::tooltip
