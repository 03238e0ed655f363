// obj_hud: the build bar at the bottom left (HudBuildLayout: the round
// build button and the sliding bar of unlocked mushroom kinds), the three
// camera buttons at the bottom right (HudCamNavLayout) and the upgrades
// button's area near the top right.
#include "game/obj_hud/obj_hud.h"

namespace obj_hud::build {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(sprite_get_width, "sprite_get_width");
VNL_BUILTIN(sprite_get_height, "sprite_get_height");
VNL_BUILTIN(sprite_get_bbox_left, "sprite_get_bbox_left");
VNL_BUILTIN(sprite_get_bbox_top, "sprite_get_bbox_top");
VNL_BUILTIN(sprite_get_bbox_right, "sprite_get_bbox_right");
VNL_BUILTIN(sprite_get_bbox_bottom, "sprite_get_bbox_bottom");
VNL_BUILTIN(draw_sprite_ext, "draw_sprite_ext");
VNL_BUILTIN(point_distance, "point_distance");
VNL_BUILTIN(point_in_rectangle, "point_in_rectangle");
VNL_BUILTIN(array_get, "array_get");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(min, "min");
VNL_BUILTIN(max, "max");
VNL_BUILTIN(lerp, "lerp");
VNL_BUILTIN(sin, "sin");
VNL_VAR(circle_x);
VNL_VAR(circle_y);
VNL_VAR(bar_x);
VNL_VAR(bar_y);
VNL_VAR(cx);
VNL_VAR(cy);
VNL_VAR(r);
VNL_VAR(bar_right);
VNL_VAR(slot_x0);
VNL_VAR(slot_dx);
VNL_VAR(slot_y);
VNL_VAR(slot_tail);
VNL_VAR(price_gap);
VNL_VAR(icon);
VNL_VAR(price_scale);
VNL_VAR(price_line);
VNL_VAR(bite_size);
VNL_VAR(slide_frames);
VNL_VAR(left_x);
VNL_VAR(origin_x);
VNL_VAR(right_x);
VNL_VAR(y);
VNL_VAR(x);
VNL_VAR(origin_r);
VNL_VAR(arrow_pad);
VNL_VAR(hover_scale);
VNL_VAR(hud_build);
VNL_VAR(hud_camnav);
VNL_VAR(hud_ui);
VNL_VAR(hud_build_open);
VNL_VAR(hud_build_slide);
VNL_VAR(hud_place_type);
VNL_VAR(hud_place_at);
VNL_VAR(hud_cam_hover);
VNL_VAR(hud_cam_press);
VNL_VAR(upgrade_button);
VNL_VAR(press_frames);
VNL_VAR(press_scale);
VNL_VAR(x1);
VNL_VAR(y1);
VNL_VAR(x2);
VNL_VAR(y2);

constexpr double kWhite = 16777215;
constexpr int kSpriteUpgradesButton = 150;

// function HudBuildLayout(price_gap) constructor: the build button and bar
// at the bottom left of the design area.
VNL_CONSTRUCTOR(HudBuildLayout) {
    VNL_LINE(1);
    vnl::Set(self, var_circle_x, 64);
    vnl::Set(self, var_circle_y, 864);
    vnl::Set(self, var_bar_x, 32);
    vnl::Set(self, var_bar_y, 864);
    vnl::Set(self, var_cx, 126);
    vnl::Set(self, var_cy, 925);
    vnl::Set(self, var_r, 60);
    vnl::Set(self, var_bar_right, 1269);
    vnl::Set(self, var_slot_x0, 240);
    vnl::Set(self, var_slot_dx, 125);
    vnl::Set(self, var_slot_y, 925);
    vnl::Set(self, var_slot_tail, 154);
    vnl::Set(self, var_price_gap, VNL_ARG(0));
    vnl::Set(self, var_icon, 74);
    vnl::Set(self, var_price_scale, 0.42);
    vnl::Set(self, var_price_line, 26);
    vnl::Set(self, var_bite_size, 22);
    vnl::Set(self, var_slide_frames, 24);
    return result;
}

// function HudCamNavLayout() constructor: the three camera buttons at the
// bottom right of the design area.
VNL_CONSTRUCTOR(HudCamNavLayout) {
    VNL_LINE(1);
    vnl::Set(self, var_left_x, 1571);
    vnl::Set(self, var_origin_x, 1663);
    vnl::Set(self, var_right_x, 1755);
    vnl::Set(self, var_y, 864);
    vnl::Set(self, var_origin_r, 60);
    vnl::Set(self, var_arrow_pad, 8);
    vnl::Set(self, var_hover_scale, 1.08);
    return result;
}

// hud_build_types(): the unlocked kinds 0-7, ascending, asked afresh.
VNL_SCRIPT(hud_build_types) {
    VNL_LINE(1);
    vnl::Local kinds = vnl::Array(self);
    for (int t = 0; t < 8; ++t) {
        if (vnl::Truth(vnl::CallScript(self, other, scr_life_standins::vnl_Script_mushroom_type_unlocked, t))) {
            VNL_CALL(array_push, kinds, t);
        }
    }
    VNL_RETURN(kinds);
}

// hud_build_slot_step(): slot_dx, or less when the slots would pass
// bar_right less slot_tail.
VNL_SCRIPT(hud_build_slot_step) {
    VNL_LINE(1);
    const vnl::Local b = vnl::Get(self, var_hud_build);
    const vnl::Local n = VNL_CALL(array_length, VNL_CALL_SCRIPT(hud_build_types));
    VNL_LINE(2);
    if (vnl::LessEqual(n, 1)) VNL_RETURN(vnl::GetOn(b, var_slot_dx));
    VNL_LINE(3);
    const vnl::Local room =
        vnl::Sub(vnl::Sub(vnl::GetOn(b, var_bar_right), vnl::GetOn(b, var_slot_x0)), vnl::GetOn(b, var_slot_tail));
    VNL_RETURN(VNL_CALL(min, vnl::GetOn(b, var_slot_dx), vnl::Div(room, vnl::Sub(n, 1))));
}

// hud_build_slot_rect(i): the icon square, reaching right to 24 px short
// of the next icon's centre.
VNL_SCRIPT(hud_build_slot_rect) {
    VNL_LINE(1);
    const vnl::Local b = vnl::Get(self, var_hud_build);
    const vnl::Local step = VNL_CALL_SCRIPT(hud_build_slot_step);
    const vnl::Local c = vnl::Add(vnl::GetOn(b, var_slot_x0), vnl::Mul(VNL_ARG(0), step));
    const vnl::Local half = vnl::Mul(vnl::GetOn(b, var_icon), 0.5);
    const vnl::Local sy = vnl::GetOn(b, var_slot_y);
    VNL_LINE(2);
    VNL_RETURN(vnl::New(self, other, fn_NewVNLObject, text::row_HudRect, vnl::Sub(c, half), vnl::Sub(sy, half),
                        vnl::Sub(vnl::Add(c, step), 24), vnl::Add(sy, half)));
}

// hud_build_mouse_over(mx, my): on the button's circle, or on the bar while
// it is more than half out.
VNL_SCRIPT(hud_build_mouse_over) {
    VNL_LINE(1);
    const vnl::Local b = vnl::Get(self, var_hud_build);
    const vnl::Local cx = vnl::GetOn(b, var_cx);
    if (vnl::LessEqual(VNL_CALL(point_distance, VNL_ARG(0), VNL_ARG(1), cx, vnl::GetOn(b, var_cy)), vnl::GetOn(b, var_r))) {
        VNL_RETURN(true);
    }
    VNL_LINE(2);
    if (vnl::Greater(vnl::Get(self, var_hud_build_slide), 0.5)) {
        const vnl::Local top = vnl::GetOn(b, var_bar_y);
        VNL_RETURN(vnl::Bool(vnl::Truth(VNL_CALL(point_in_rectangle, VNL_ARG(0), VNL_ARG(1), cx, top,
                                                 vnl::GetOn(b, var_bar_right), vnl::Add(top, 123)))));
    }
    VNL_RETURN(false);
}

// hud_build_close(): closes the bar and ends placing; the slide eases back.
VNL_SCRIPT(hud_build_close) {
    VNL_LINE(1);
    vnl::Set(self, var_hud_build_open, false);
    vnl::Set(self, var_hud_place_type, -1);
    vnl::Set(self, var_hud_place_at, vnl::Local());
    return result;
}

// hud_upgrades_button_rect(): the button sprite's area at scale 1.
VNL_SCRIPT(hud_upgrades_button_rect) {
    VNL_LINE(1);
    const vnl::Local p = vnl::GetOn(vnl::Get(self, var_hud_ui), var_upgrade_button);
    const vnl::Local px = vnl::GetOn(p, var_x), py = vnl::GetOn(p, var_y);
    VNL_RETURN(vnl::New(self, other, fn_NewVNLObject, text::row_HudRect, px, py,
                        vnl::Add(px, VNL_CALL(sprite_get_width, kSpriteUpgradesButton)),
                        vnl::Add(py, VNL_CALL(sprite_get_height, kSpriteUpgradesButton))));
}

// hud_upgrades_button_over(mx, my): inside the circle inscribed in the
// sprite's width.
VNL_SCRIPT(hud_upgrades_button_over) {
    VNL_LINE(1);
    const vnl::Local q = VNL_CALL_SCRIPT(hud_upgrades_button_rect);
    const vnl::Local x1 = vnl::GetOn(q, var_x1), x2 = vnl::GetOn(q, var_x2);
    const vnl::Local mx = vnl::Mul(vnl::Add(x1, x2), 0.5);
    const vnl::Local my = vnl::Mul(vnl::Add(vnl::GetOn(q, var_y1), vnl::GetOn(q, var_y2)), 0.5);
    VNL_RETURN(vnl::Bool(vnl::LessEqual(VNL_CALL(point_distance, VNL_ARG(0), VNL_ARG(1), mx, my),
                                        vnl::Mul(vnl::Sub(x2, x1), 0.5))));
}

// hud_cam_sprite(i): 9 (left), 74 (origin), 10 (right).
VNL_SCRIPT(hud_cam_sprite) {
    VNL_LINE(1);
    VNL_RETURN(VNL_CALL(array_get, vnl::Array(self, 9, 74, 10), VNL_ARG(0)));
}

// hud_cam_x(i): left_x, origin_x or right_x as they are now.
VNL_SCRIPT(hud_cam_x) {
    VNL_LINE(1);
    const vnl::Local nav = vnl::Get(self, var_hud_camnav);
    VNL_RETURN(VNL_CALL(array_get,
                        vnl::Array(self, vnl::GetOn(nav, var_left_x), vnl::GetOn(nav, var_origin_x),
                                   vnl::GetOn(nav, var_right_x)),
                        VNL_ARG(0)));
}

// hud_cam_pick(mx, my): the origin button by its circle, the arrows by
// their bounding boxes widened by arrow_pad; the first in index order.
VNL_SCRIPT(hud_cam_pick) {
    VNL_LINE(1);
    const vnl::Local nav = vnl::Get(self, var_hud_camnav);
    const vnl::Local y = vnl::GetOn(nav, var_y), r = vnl::GetOn(nav, var_origin_r), p = vnl::GetOn(nav, var_arrow_pad);
    for (int i = 0; i < 3; ++i) {
        const vnl::Local spr = VNL_CALL_SCRIPT(hud_cam_sprite, i);
        const vnl::Local x = VNL_CALL_SCRIPT(hud_cam_x, i);
        if (i == 1) {
            const vnl::Local d = VNL_CALL(point_distance, VNL_ARG(0), VNL_ARG(1),
                                          vnl::Add(x, vnl::Mul(VNL_CALL(sprite_get_width, spr), 0.5)),
                                          vnl::Add(y, vnl::Mul(VNL_CALL(sprite_get_height, spr), 0.5)));
            if (vnl::LessEqual(d, r)) VNL_RETURN(1);
            continue;
        }
        if (vnl::Truth(VNL_CALL(point_in_rectangle, VNL_ARG(0), VNL_ARG(1),
                                vnl::Sub(vnl::Add(x, VNL_CALL(sprite_get_bbox_left, spr)), p),
                                vnl::Sub(vnl::Add(y, VNL_CALL(sprite_get_bbox_top, spr)), p),
                                vnl::Add(vnl::Add(x, VNL_CALL(sprite_get_bbox_right, spr)), p),
                                vnl::Add(vnl::Add(y, VNL_CALL(sprite_get_bbox_bottom, spr)), p)))) {
            VNL_RETURN(i);
        }
    }
    VNL_RETURN(-1);
}

// hud_cam_draw(): each button scaled about its centre by its press bounce,
// and by hover_scale under the mouse.
VNL_SCRIPT(hud_cam_draw) {
    VNL_LINE(1);
    const vnl::Local nav = vnl::Get(self, var_hud_camnav);
    const vnl::Local u = vnl::Get(self, var_hud_ui);
    const vnl::Local y = vnl::GetOn(nav, var_y);
    for (int i = 0; i < 3; ++i) {
        VNL_LINE(2);
        const vnl::Local spr = VNL_CALL_SCRIPT(hud_cam_sprite, i);
        const vnl::Local w = VNL_CALL(sprite_get_width, spr), h = VNL_CALL(sprite_get_height, spr);
        VNL_LINE(3);
        const vnl::Local press = vnl::Get(self, var_hud_cam_press, i);
        const vnl::Local k = vnl::Sub(1, vnl::Div(press, VNL_CALL(max, 1, vnl::GetOn(u, var_press_frames))));
        vnl::Local s = 1;
        if (vnl::Greater(press, 0)) s = VNL_CALL(lerp, 1, vnl::GetOn(u, var_press_scale), VNL_CALL(sin, vnl::Mul(k, vnl::kPi)));
        VNL_LINE(4);
        if (vnl::Equal(vnl::Get(self, var_hud_cam_hover), i)) s = vnl::Mul(s, vnl::GetOn(nav, var_hover_scale));
        VNL_LINE(5);
        const vnl::Local x = VNL_CALL_SCRIPT(hud_cam_x, i);
        const vnl::Local inset = vnl::Sub(1, s);
        VNL_CALL(draw_sprite_ext, spr, 0, vnl::Add(x, vnl::Mul(vnl::Mul(w, 0.5), inset)),
                 vnl::Add(y, vnl::Mul(vnl::Mul(h, 0.5), inset)), s, s, 0, kWhite, 1);
    }
    return result;
}

}  // namespace obj_hud::build
