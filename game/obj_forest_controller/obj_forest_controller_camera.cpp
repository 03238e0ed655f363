// obj_forest_controller: the camera. The view is refitted to the display's
// sizes, and each frame the keys and the screen edges ease the camera's
// velocity towards a scroll direction; the camera stays inside the camera
// bounds and shows the shaken position rounded down to whole pixels.
#include "game/obj_forest_controller/obj_forest_controller.h"

#include "game/obj_forest_controller/obj_forest_controller_hook.h"
#include "game/scr_game/scr_game.h"
#include "game/scr_game/scr_game_camera.h"
#include "game/scr_life/scr_life_92.h"
#include "game/scr_visual/scr_visual.h"

namespace obj_forest_controller {
// Each frame turns input into a direction from -1 to 1 per axis, the direction into a target
// velocity, and the eased velocity into a clamped position. From that position the shown view is
// derived by adding shake and rounding down. camera_x, camera_y and the two velocities carry over
// between frames, while the view values are worked out anew and never fed back. Refitting changes
// the size and position in these same variables, so it has to come before the frame's update,
// which reads the size for its bounds.
extern ::vnl::UnitRecords vnl_unit;

namespace camera {

VNL_BUILTIN(floor, "floor");
VNL_BUILTIN(abs, "abs");
VNL_BUILTIN(clamp, "clamp");
VNL_BUILTIN(keyboard_check, "keyboard_check");
VNL_BUILTIN(device_mouse_x_to_gui, "device_mouse_x_to_gui");
VNL_BUILTIN(device_mouse_y_to_gui, "device_mouse_y_to_gui");
VNL_BUILTIN(display_get_gui_width, "display_get_gui_width");
VNL_BUILTIN(display_get_gui_height, "display_get_gui_height");
VNL_BUILTIN(camera_set_view_pos, "camera_set_view_pos");
VNL_BUILTIN(camera_set_view_size, "camera_set_view_size");
VNL_BUILTIN(view_set_wport, "view_set_wport");
VNL_BUILTIN(view_set_hport, "view_set_hport");
VNL_VAR(view_w);
VNL_VAR(view_h);
VNL_VAR(surf_w);
VNL_VAR(surf_h);
VNL_VAR(title_open);
VNL_VAR(camera_x);
VNL_VAR(camera_y);
VNL_VAR(camera_vx);
VNL_VAR(camera_vy);
VNL_VAR(camera_view_x);
VNL_VAR(camera_view_y);
VNL_VAR(camera_width);
VNL_VAR(camera_height);
VNL_VAR(camera_speed);
VNL_VAR(camera_edge_margin);
VNL_VAR(forest_camera);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(x1);
VNL_VAR(x2);
VNL_VAR(y1);
VNL_VAR(y2);
VNL_STRING(camera_shift_boost, "camera_shift_boost");
VNL_STRING(camera_accel, "camera_accel");

namespace {

// Virtual key codes as keyboard_check takes them; the letters equal their upper-case character
// codes.
constexpr int kVkShift = 16;
constexpr int kVkLeft = 37;
constexpr int kVkUp = 38;
constexpr int kVkRight = 39;
constexpr int kVkDown = 40;
constexpr int kVkA = 65;
constexpr int kVkD = 68;
constexpr int kVkS = 83;
constexpr int kVkW = 87;

// Read on each update, so a changed camera_accel or camera_shift_boost acts at once, unlike
// camera_speed, which Create copied.
vnl::Local Vis(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key);
}
// Gives 1 or 0 so that opposite keys can be subtracted from each other.
int Held(CInstance* self, CInstance* other, int key) { return vnl::Truth(VNL_CALL(keyboard_check, key)) ? 1 : 0; }

// The new velocity: the target itself once within 0.25 of it, else eased
// towards it by ease.
vnl::Local Ease(CInstance* self, CInstance* other, const vnl::Local& v, const vnl::Local& target, const vnl::Local& ease) {
    // With target 8, ease 0.25 and a start at 0, the velocity goes 2, 3.5, 4.625 and so on. The
    // steps shrink, so without the jump at the end a released camera would creep on instead of
    // reaching exactly 0.
    const vnl::Local diff = vnl::Sub(target, v);
    if (vnl::Less(VNL_CALL(abs, diff), 0.25)) return target;
    return vnl::Add(v, vnl::Mul(diff, ease));
}

}  // namespace

// forest_fit_view(): the camera resized to the display's view size about its
// centre, and view 0's port to the surface size.
VNL_SCRIPT(forest_fit_view) {
    VNL_LINE(1);
    const vnl::Local w = vnl::GetGlobal(var_view_w);
    const vnl::Local h = vnl::GetGlobal(var_view_h);
    // Uses the old width, so it must run before the new one is stored. From x 100 and width 640 to
    // width 800, x becomes 20 and the centre stays at 420. The result may lie outside the bounds
    // until CameraUpdate clamps it.
    vnl::Set(self, var_camera_x,
             vnl::Add(vnl::Get(self, var_camera_x), vnl::Mul(vnl::Sub(vnl::Get(self, var_camera_width), w), 0.5)));
    vnl::Set(self, var_camera_y,
             vnl::Add(vnl::Get(self, var_camera_y), vnl::Mul(vnl::Sub(vnl::Get(self, var_camera_height), h), 0.5)));
    vnl::Set(self, var_camera_width, w);
    vnl::Set(self, var_camera_height, h);
    VNL_LINE(4);
    VNL_CALL(camera_set_view_size, vnl::Get(self, var_forest_camera), w, h);
    VNL_CALL(view_set_wport, 0, vnl::GetGlobal(var_surf_w));
    VNL_CALL(view_set_hport, 0, vnl::GetGlobal(var_surf_h));
    return result;
}

void CameraUpdate(CInstance* self, CInstance* other) {
    // Keys, then the screen-edge bands while the UI lets them.
    int dx = Held(self, other, kVkRight) - Held(self, other, kVkLeft) + Held(self, other, kVkD) - Held(self, other, kVkA);
    int dy = Held(self, other, kVkDown) - Held(self, other, kVkUp) + Held(self, other, kVkS) - Held(self, other, kVkW);
    // Taken before the edge bands are added, so Shift does not speed up a scroll made by the mouse
    // alone. Opposite keys held together cancel and count as no key.
    const bool keys = dx != 0 || dy != 0;
    if (!vnl::Truth(vnl::CallScript(self, other, scr_game::vnl_Script_ui_blocking))) {
        const vnl::Local mx = VNL_CALL(device_mouse_x_to_gui, 0);
        const vnl::Local my = VNL_CALL(device_mouse_y_to_gui, 0);
        const vnl::Local gw = VNL_CALL(display_get_gui_width);
        const vnl::Local gh = VNL_CALL(display_get_gui_height);
        const vnl::Local margin = vnl::Get(self, var_camera_edge_margin);
        // The pointer must be inside the GUI area, so leaving the window does not scroll. With a
        // GUI width of 1280 and a margin of 20, whole pixels 0 to 19 scroll left and 1261 to 1279
        // scroll right.
        if (vnl::GreaterEqual(mx, 0) && vnl::Less(mx, margin)) --dx;
        if (vnl::LessEqual(mx, vnl::Sub(gw, 1)) && vnl::Greater(mx, vnl::Sub(gw, margin))) ++dx;
        if (vnl::GreaterEqual(my, 0) && vnl::Less(my, margin)) --dy;
        if (vnl::LessEqual(my, vnl::Sub(gh, 1)) && vnl::Greater(my, vnl::Sub(gh, margin))) ++dy;
    }
    // Nothing scrolls behind the title screen or the cinematic's show.
    if (vnl::Truth(vnl::GetGlobal(var_title_open)) ||
        vnl::Truth(vnl::CallScript(self, other, scr_game::vnl_Script_cine_showing))) {
        // Only the target becomes zero; a camera already moving still eases to a stop.
        dx = dy = 0;
    }
    // Arrow, letter key and edge band can add up to 3 on one axis; together they scroll no faster
    // than one. This has to precede the boost, which would otherwise be cut back to 1.
    dx = dx < -1 ? -1 : (dx > 1 ? 1 : dx);
    dy = dy < -1 ? -1 : (dy > 1 ? 1 : dy);
    vnl::Local sdx = dx;
    vnl::Local sdy = dy;
    if (keys && Held(self, other, kVkShift) != 0) {
        const vnl::Local boost = Vis(self, other, str_camera_shift_boost);
        sdx = vnl::Mul(sdx, boost);
        sdy = vnl::Mul(sdy, boost);
    }

    const vnl::Local bounds = vnl::CallScript(self, other, scr_game::camera::vnl_Script_camera_bounds,
                                              vnl::Get(self, var_camera_width), vnl::Get(self, var_camera_height));
    const vnl::Local bx1 = vnl::GetOn(bounds, var_x1);
    const vnl::Local bx2 = vnl::GetOn(bounds, var_x2);
    const vnl::Local by1 = vnl::GetOn(bounds, var_y1);
    const vnl::Local by2 = vnl::GetOn(bounds, var_y2);
    // At 0 the velocity would hardly ever change, and above 1 it would overshoot its target. At 1
    // it reaches the target in a single frame.
    const vnl::Local ease = VNL_CALL(clamp, Vis(self, other, str_camera_accel), 0.01, 1);
    const vnl::Local speed = vnl::Get(self, var_camera_speed);
    vnl::Local vx = Ease(self, other, vnl::Get(self, var_camera_vx), vnl::Mul(sdx, speed), ease);
    vnl::Local vy = Ease(self, other, vnl::Get(self, var_camera_vy), vnl::Mul(sdy, speed), ease);

    // A bound stops its own axis only.
    const vnl::Local wantX = vnl::Add(vnl::Get(self, var_camera_x), vx);
    const vnl::Local wantY = vnl::Add(vnl::Get(self, var_camera_y), vy);
    const vnl::Local nx = VNL_CALL(clamp, wantX, bx1, bx2);
    const vnl::Local ny = VNL_CALL(clamp, wantY, by1, by2);
    // With x 995, velocity 8 and a right bound of 1000, the wanted 1003 is clamped to 1000 and the
    // velocity dropped. Otherwise it would persist against the bound and delay a turn back.
    if (vnl::NotEqual(nx, wantX)) vx = 0;
    if (vnl::NotEqual(ny, wantY)) vy = 0;
    vnl::Set(self, var_camera_vx, vx);
    vnl::Set(self, var_camera_vy, vy);
    vnl::Set(self, var_camera_x, nx);
    vnl::Set(self, var_camera_y, ny);

    // The shake moves the shown view only, never past the bounds.
    const vnl::Local shake =
        vnl::CallScript(self, other, scr_life::vnl_Script_boar_shake, nx, vnl::Get(self, var_camera_width));
    // The offset is added to a copy: from x 100.7 a shake of -3 shows 97, and the next frame
    // starts from 100.7 again, so shakes never add up.
    const vnl::Local viewX = VNL_CALL(floor, VNL_CALL(clamp, vnl::Add(nx, vnl::Item(shake, 0)), bx1, bx2));
    const vnl::Local viewY = VNL_CALL(floor, VNL_CALL(clamp, vnl::Add(ny, vnl::Item(shake, 1)), by1, by2));
    vnl::Set(self, var_camera_view_x, viewX);
    vnl::Set(self, var_camera_view_y, viewY);
    VNL_CALL(camera_set_view_pos, vnl::Get(self, var_forest_camera), viewX, viewY);
    // Anything reading the instance's x and y sees the steady position, not the shaken one.
    vnl::Set(self, var_x, nx);
    vnl::Set(self, var_y, ny);
}

}  // namespace camera
}  // namespace obj_forest_controller
