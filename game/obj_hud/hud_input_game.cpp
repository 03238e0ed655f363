// obj_hud: the in-game screen's input: the upgrades button, the build bar
// (its slide, slot hover, choosing an affordable kind and placing it
// through the mycelium controller at the mouse in room coordinates) and
// the three camera buttons.
#include "game/obj_hud/obj_hud.h"

#include "game/scr_game/scr_game_camera.h"

namespace obj_hud::input_game {

VNL_BUILTIN(point_distance, "point_distance");
VNL_BUILTIN(point_in_rectangle, "point_in_rectangle");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(clamp, "clamp");
VNL_BUILTIN(max, "max");
VNL_VAR(hud_hidden);
VNL_VAR(intro_active);
VNL_VAR(menu_open);
VNL_VAR(right_click_used);
VNL_VAR(mouse_x);
VNL_VAR(mouse_y);
VNL_VAR(hud_tree_fitted);
VNL_VAR(hud_tree_drag);
VNL_VAR(hud_upgrade_btn_hover);
VNL_VAR(hud_upgrade_btn_press);
VNL_VAR(hud_build_btn_press);
VNL_VAR(hud_build_open);
VNL_VAR(hud_build_slide);
VNL_VAR(hud_build_hover);
VNL_VAR(hud_place_type);
VNL_VAR(hud_place_at);
VNL_VAR(hud_cam_hover);
VNL_VAR(hud_cam_press);
VNL_VAR(hud_build);
VNL_VAR(hud_ui);
VNL_VAR(press_frames);
VNL_VAR(slide_frames);
VNL_VAR(cx);
VNL_VAR(cy);
VNL_VAR(r);
VNL_VAR(x1);
VNL_VAR(y1);
VNL_VAR(x2);
VNL_VAR(y2);
VNL_VAR(myc_place_check);
VNL_VAR(myc_place_mushroom);

constexpr int kObjMyceliumController = 4;

namespace {

void Close(CInstance* self, CInstance* other) { vnl::CallScript(self, other, build::vnl_Script_hud_build_close); }

}  // namespace

void InGame(CInstance* self, CInstance* other, const RValue& mx, const RValue& my, bool left, bool right) {
    CallStackScope frame("obj_hud in-game input", 1);
    const vnl::Local pressFrames = vnl::GetOn(vnl::Get(self, var_hud_ui), var_press_frames);
    const bool hidden = vnl::Truth(vnl::GetGlobal(var_hud_hidden));
    // 1. The tree fits itself anew whenever it opens.
    vnl::Set(self, var_hud_tree_fitted, false);
    vnl::Set(self, var_hud_tree_drag, false);
    // 2. The upgrades button, before the intro test: it opens the tree in
    // the intro too.
    if (!hidden && left && vnl::Truth(vnl::Get(self, var_hud_upgrade_btn_hover))) {
        vnl::Set(self, var_hud_upgrade_btn_press, pressFrames);
        Close(self, other);
        vnl::SetGlobal(var_menu_open, true);
        return;
    }
    // 3. The bar slides a whole way in slide_frames frames (at least one).
    const vnl::Local b = vnl::Get(self, var_hud_build);
    const double dir = vnl::Truth(vnl::Get(self, var_hud_build_open)) ? 1 : -1;
    vnl::Set(self, var_hud_build_slide,
             VNL_CALL(clamp,
                      vnl::Add(vnl::Get(self, var_hud_build_slide),
                               vnl::Div(dir, VNL_CALL(max, 1, vnl::GetOn(b, var_slide_frames)))),
                      0, 1));
    // 4.
    vnl::Set(self, var_hud_build_hover, -1);
    // 5. A hidden HUD or the intro closes the bar and cancels placing.
    if (hidden || vnl::Truth(vnl::GetGlobal(var_intro_active))) {
        Close(self, other);
        return;
    }
    // 6. A right click belongs to the HUD only while placing or open.
    const bool placing = vnl::GreaterEqual(vnl::Get(self, var_hud_place_type), 0);
    if (right && (placing || vnl::Truth(vnl::Get(self, var_hud_build_open)))) {
        vnl::SetGlobal(var_right_click_used, true);
        Close(self, other);
        return;
    }
    // 7. The camera buttons.
    const vnl::Local cam = vnl::Get(self, var_hud_cam_hover);
    if (left && vnl::GreaterEqual(cam, 0)) {
        const int i = vnl::Index(cam);
        vnl::Set(self, var_hud_cam_press, pressFrames, i);
        if (i == 0) vnl::CallScript(self, other, scr_game::camera::vnl_Script_camera_jump_edge, -1);
        if (i == 1) vnl::CallScript(self, other, scr_game::camera::vnl_Script_camera_jump_origin);
        if (i == 2) vnl::CallScript(self, other, scr_game::camera::vnl_Script_camera_jump_edge, 1);
        return;
    }
    // 8, 9.
    const bool overButton = vnl::LessEqual(
        VNL_CALL(point_distance, mx, my, vnl::GetOn(b, var_cx), vnl::GetOn(b, var_cy)), vnl::GetOn(b, var_r));
    const vnl::Local kinds = vnl::CallScript(self, other, build::vnl_Script_hud_build_types);
    // 10. Slot hover once the bar is nearly out; the last slot holding the
    // mouse wins (neighbouring slots overlap).
    if (vnl::Truth(vnl::Get(self, var_hud_build_open)) && !placing && vnl::Greater(vnl::Get(self, var_hud_build_slide), 0.9)) {
        const int n = vnl::Index(VNL_CALL(array_length, kinds));
        for (int i = 0; i < n; ++i) {
            const vnl::Local rect = vnl::CallScript(self, other, build::vnl_Script_hud_build_slot_rect, i);
            if (vnl::Truth(VNL_CALL(point_in_rectangle, mx, my, vnl::GetOn(rect, var_x1), vnl::GetOn(rect, var_y1),
                                    vnl::GetOn(rect, var_x2), vnl::GetOn(rect, var_y2)))) {
                vnl::Set(self, var_hud_build_hover, i);
            }
        }
    }
    // 11. Placing: the controller checks the spot under the mouse (room
    // coordinates) every frame; a click off the HUD builds there.
    if (placing) {
        const vnl::Local type = vnl::Get(self, var_hud_place_type);
        const vnl::Local rx = vnl::GetBuiltin(self, var_mouse_x), ry = vnl::GetBuiltin(self, var_mouse_y);
        vnl::Set(self, var_hud_place_at, vnl::Local());
        CInstance* hud = self;
        {
            CInstance* s = self;
            CInstance* o = other;
            for (vnl::WithLoop with(&s, &o, kObjMyceliumController); with.Visit();) {
                vnl::Local at = vnl::CallMethod(s, o, vnl::Get(s, var_myc_place_check), type, rx, ry);
                vnl::Set(hud, var_hud_place_at, at);
            }
        }
        if (left && !overButton &&
            !vnl::Truth(vnl::CallScript(self, other, build::vnl_Script_hud_build_mouse_over, mx, my))) {
            bool placed = false;
            CInstance* s = self;
            CInstance* o = other;
            for (vnl::WithLoop with(&s, &o, kObjMyceliumController); with.Visit();) {
                placed = vnl::Truth(vnl::CallMethod(s, o, vnl::Get(s, var_myc_place_mushroom), type, rx, ry));
            }
            if (placed) Close(self, other);
        } else if (left && overButton) {
            vnl::Set(self, var_hud_build_btn_press, pressFrames);
            Close(self, other);
        }
        return;
    }
    // 12. The build button opens and closes the bar.
    if (left && overButton) {
        vnl::Set(self, var_hud_build_btn_press, pressFrames);
        vnl::Set(self, var_hud_build_open, !vnl::Truth(vnl::Get(self, var_hud_build_open)));
        return;
    }
    // 13. A kind is chosen only when it can be paid for.
    const vnl::Local hover = vnl::Get(self, var_hud_build_hover);
    if (left && vnl::GreaterEqual(hover, 0)) {
        const vnl::Local kind = vnl::Item(kinds, hover);
        if (vnl::Truth(vnl::CallScript(self, other, scr_life_standins::vnl_Script_mushroom_type_affordable, kind))) {
            vnl::Set(self, var_hud_place_type, kind);
        }
    }
}

}  // namespace obj_hud::input_game
