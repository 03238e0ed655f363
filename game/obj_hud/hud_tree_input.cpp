// obj_hud: the upgrade tree's input, once a frame while the tree is open:
// refit when unfitted or the GUI size changed; the close, logo and recentre
// buttons (each ending the event, so a click on them never starts a hold);
// the hovered node; wheel zoom about the mouse; a held press that turns into
// a pan after a fast move, or buys the pressed node when released on it.
#include <algorithm>
#include <cmath>

#include "game/obj_hud/hud_tree.h"
#include "game/scr_logo/scr_logo.h"
#include "game/scr_upgrades/scr_upgrades.h"

namespace obj_hud::tree_input {

// Runs one frame of pointer input over a view kept in instance variables, in an order that
// matters. The fit comes first because it sets the zoom, centre and bounds that the later steps
// read. Picking then stores the hovered id, which both the press and the release use. Wheel and
// pan each change the centre and finish with hud_tree_clamp_view, so neither can leave the view
// too far from the tree. A press is remembered across frames and settled on release, either as a
// purchase or as nothing.
VNL_BUILTIN(display_get_gui_width, "display_get_gui_width");
VNL_BUILTIN(display_get_gui_height, "display_get_gui_height");
VNL_BUILTIN(point_in_rectangle, "point_in_rectangle");
VNL_BUILTIN(keyboard_check_pressed, "keyboard_check_pressed");
VNL_BUILTIN(mouse_wheel_up, "mouse_wheel_up");
VNL_BUILTIN(mouse_wheel_down, "mouse_wheel_down");
VNL_BUILTIN(mouse_check_button, "mouse_check_button");
VNL_BUILTIN(mouse_check_button_released, "mouse_check_button_released");
VNL_VAR(menu_open);
VNL_VAR(hud_tree_fitted);
VNL_VAR(hud_tree_fit_w);
VNL_VAR(hud_tree_fit_h);
VNL_VAR(hud_tree_zoom);
VNL_VAR(hud_tree_zoom_lo);
VNL_VAR(hud_tree_cx);
VNL_VAR(hud_tree_cy);
VNL_VAR(hud_hover_id);
// True from a press inside the canvas until the release. The pan and the purchase both need it, so
// a button already held when it enters the canvas does neither.
VNL_VAR(hud_tree_drag);
// Latched once a hold becomes a pan and cleared only by the next press, so bringing the pointer
// back to the node does not turn the pan into a purchase.
VNL_VAR(hud_tree_dragged);
// The pointer's place on the previous frame of the hold, not where the press began.
VNL_VAR(hud_tree_drag_x);
VNL_VAR(hud_tree_drag_y);
VNL_VAR(hud_tree_press_id);
VNL_VAR(x1);
VNL_VAR(y1);
VNL_VAR(x2);
VNL_VAR(y2);
VNL_STRING(empty, "");
VNL_STRING(tree_zoom_step, "tree_zoom_step");
VNL_STRING(tree_zoom_max, "tree_zoom_max");

// A letter's virtual key code equals the character code of its capital, and 82 is 'R'.
constexpr int kKeyR = 82;

namespace {

// Takes a record with x1, y1, x2 and y2 fields, the form the button scripts return.
bool InRect(CInstance* self, CInstance* other, const RValue& mx, const RValue& my, const vnl::Local& r) {
    return vnl::Truth(VNL_CALL(point_in_rectangle, mx, my, vnl::GetOn(r, var_x1), vnl::GetOn(r, var_y1),
                               vnl::GetOn(r, var_x2), vnl::GetOn(r, var_y2)));
}

double Num(CInstance* self, const vnl::VariableRecord& v) { return vnl::Real(vnl::Get(self, v)); }

}  // namespace

}  // namespace obj_hud::tree_input

namespace obj_hud::tree {

void TreeInput(CInstance* self, CInstance* other, const RValue& mx, const RValue& my, bool left, bool) {
    using namespace tree_input;
    CallStackScope frame("hud_input_tree", 1);
    VNL_LINE(1);
    // The fitted flag is tested first, so the stored sizes are compared only once a fit has
    // written them. The fit records the current GUI size, which stops this from firing again until
    // that size changes.
    if (!vnl::Truth(vnl::Get(self, var_hud_tree_fitted)) ||
        vnl::NotEqual(vnl::Get(self, var_hud_tree_fit_w), VNL_CALL(display_get_gui_width)) ||
        vnl::NotEqual(vnl::Get(self, var_hud_tree_fit_h), VNL_CALL(display_get_gui_height))) {
        vnl::CallScript(self, other, vnl_Script_hud_tree_fit);
    }
    VNL_LINE(2);
    // Testing the press first means the rectangle is built only on a frame with a click.
    if (left && InRect(self, other, mx, my, vnl::CallScript(self, other, menus::vnl_Script_hud_close_button_rect))) {
        vnl::SetGlobal(var_menu_open, false);
        return;
    }
    VNL_LINE(3);
    if (left && InRect(self, other, mx, my, vnl::CallScript(self, other, menus::vnl_Script_hud_logo_button_rect))) {
        vnl::CallScript(self, other, scr_logo::vnl_Script_logo_open);
        return;
    }
    VNL_LINE(4);
    if (vnl::Truth(VNL_CALL(keyboard_check_pressed, kKeyR)) ||
        (left && InRect(self, other, mx, my, vnl::CallScript(self, other, menus::vnl_Script_hud_recentre_button_rect)))) {
        // This refit also drops the user's pan and zoom. The hovered id keeps its earlier value
        // for this frame.
        vnl::CallScript(self, other, vnl_Script_hud_tree_fit);
        return;
    }
    VNL_LINE(5);
    // Picked before the wheel and pan below, so the id belongs to the view as it stood when the
    // frame's input began.
    vnl::Set(self, var_hud_hover_id, vnl::CallScript(self, other, vnl_Script_hud_tree_pick, mx, my));
    VNL_LINE(6);
    const Canvas c = CanvasOf(self, other);
    const bool inCanvas =
        vnl::Truth(VNL_CALL(point_in_rectangle, mx, my, c.x1, c.y1, c.x2, c.y2));
    VNL_LINE(7);
    // Up counts +1 and down -1, so both in one frame cancel out.
    const double wheel = vnl::Real(VNL_CALL(mouse_wheel_up)) - vnl::Real(VNL_CALL(mouse_wheel_down));
    const double x = vnl::Real(vnl::Value(mx)), y = vnl::Real(vnl::Value(my));
    VNL_LINE(8);
    if (wheel != 0 && inCanvas) {
        const double ccx = (c.x1 + c.x2) * 0.5, ccy = (c.y1 + c.y2) * 0.5;
        const double z0 = Num(self, var_hud_tree_zoom);
        // The tree point under the mouse, found with the old zoom. With the canvas centre at 640,
        // the mouse at 840, zoom 1 and centre 0, it is 200.
        const double tx = Num(self, var_hud_tree_cx) + (x - ccx) / z0;
        const double ty = Num(self, var_hud_tree_cy) + (y - ccy) / z0;
        // The upper limit is applied last, so it wins if the two limits ever cross.
        const double z = std::min(Vis(self, other, str_tree_zoom_max),
                                  std::max(Num(self, var_hud_tree_zoom_lo),
                                           z0 * (1 + wheel * Vis(self, other, str_tree_zoom_step))));
        vnl::Set(self, var_hud_tree_zoom, z);
        // Solves for the centre that keeps the same tree point under the mouse. In the example
        // above, zoom 2 gives 200 - 200 / 2 = 100. The clamp that follows may still shift it.
        vnl::Set(self, var_hud_tree_cx, tx - (x - ccx) / z);
        vnl::Set(self, var_hud_tree_cy, ty - (y - ccy) / z);
        vnl::CallScript(self, other, vnl_Script_hud_tree_clamp_view);
    }
    VNL_LINE(9);
    if (left && inCanvas) {
        vnl::Set(self, var_hud_tree_drag, true);
        vnl::Set(self, var_hud_tree_dragged, false);
        vnl::Set(self, var_hud_tree_drag_x, mx);
        vnl::Set(self, var_hud_tree_drag_y, my);
        // A press on bare canvas stores the empty id, which can pan but not buy.
        vnl::Set(self, var_hud_tree_press_id, vnl::Get(self, var_hud_hover_id));
    }
    VNL_LINE(10);
    if (vnl::Truth(vnl::Get(self, var_hud_tree_drag)) && vnl::Truth(VNL_CALL(mouse_check_button, 1))) {
        const double dx = x - Num(self, var_hud_tree_drag_x), dy = y - Num(self, var_hud_tree_drag_y);
        // Horizontal and vertical travel since the last frame are added: 4 and 3 pixels make 7 and
        // start a pan, while 3 and 3 make 6 and do not.
        if (vnl::Greater(std::fabs(dx) + std::fabs(dy), 6)) vnl::Set(self, var_hud_tree_dragged, true);
        if (vnl::Truth(vnl::Get(self, var_hud_tree_dragged))) {
            const double z = Num(self, var_hud_tree_zoom);
            // The centre moves against the pointer so that the tree follows it. Dividing by the
            // zoom turns pixels into tree units: 10 pixels at zoom 2 move it by 5.
            vnl::Set(self, var_hud_tree_cx, Num(self, var_hud_tree_cx) - dx / z);
            vnl::Set(self, var_hud_tree_cy, Num(self, var_hud_tree_cy) - dy / z);
            vnl::CallScript(self, other, vnl_Script_hud_tree_clamp_view);
        }
        vnl::Set(self, var_hud_tree_drag_x, mx);
        vnl::Set(self, var_hud_tree_drag_y, my);
    }
    VNL_LINE(11);
    if (vnl::Truth(VNL_CALL(mouse_check_button_released, 1))) {
        const vnl::Local press = vnl::Get(self, var_hud_tree_press_id);
        // Buying needs a hold that never became a pan, a node under the press, and the same node
        // under the release.
        if (vnl::Truth(vnl::Get(self, var_hud_tree_drag)) && !vnl::Truth(vnl::Get(self, var_hud_tree_dragged)) &&
            vnl::NotEqual(press, str_empty) && vnl::Equal(press, vnl::Get(self, var_hud_hover_id))) {
            vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_buy, press);
        }
        // Cleared whether or not anything was bought, so the next hold starts afresh.
        vnl::Set(self, var_hud_tree_drag, false);
        vnl::Set(self, var_hud_tree_press_id, str_empty);
    }
}

}  // namespace obj_hud::tree
