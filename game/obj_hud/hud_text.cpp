// obj_hud: the HUD's text methods (one scale for both axes, fitting a text
// to a width and a height, a text fitted into a rectangle) and its two
// records, HudRect and HudPoint, in GUI pixels.
#include "game/obj_hud/obj_hud.h"

namespace obj_hud::text {

VNL_BUILTIN(draw_text_transformed, "draw_text_transformed");
VNL_BUILTIN(string_width, "string_width");
VNL_BUILTIN(string_height, "string_height");
VNL_BUILTIN(max, "max");
VNL_BUILTIN(draw_get_halign, "draw_get_halign");
VNL_BUILTIN(draw_get_valign, "draw_get_valign");
VNL_BUILTIN(draw_set_halign, "draw_set_halign");
VNL_BUILTIN(draw_set_valign, "draw_set_valign");
VNL_BUILTIN(draw_set_colour, "draw_set_colour");
VNL_BUILTIN(draw_set_alpha, "draw_set_alpha");
VNL_VAR(title_alpha);
VNL_VAR(x1);
VNL_VAR(y1);
VNL_VAR(x2);
VNL_VAR(y2);
VNL_VAR(x);
VNL_VAR(y);

// function HudRect(x1, y1, x2, y2) constructor
VNL_CONSTRUCTOR(HudRect) {
    vnl::Set(self, var_x1, VNL_ARG(0));
    vnl::Set(self, var_y1, VNL_ARG(1));
    vnl::Set(self, var_x2, VNL_ARG(2));
    vnl::Set(self, var_y2, VNL_ARG(3));
    return result;
}

// function HudPoint(x, y) constructor
VNL_CONSTRUCTOR(HudPoint) {
    vnl::Set(self, var_x, VNL_ARG(0));
    vnl::Set(self, var_y, VNL_ARG(1));
    return result;
}

// hud_text(x, y, text, scale)
VNL_SCRIPT(hud_text) {
    VNL_LINE(1);
    VNL_CALL(draw_text_transformed, VNL_ARG(0), VNL_ARG(1), VNL_ARG(2), VNL_ARG(3), VNL_ARG(3), 0);
    return result;
}

// hud_fit(text, scale, max_w, max_h): the width first, then the height at
// the scale the width left; 0.05 is the floor of the limit, not of the scale.
VNL_SCRIPT(hud_fit) {
    VNL_LINE(1);
    vnl::Local s = vnl::Value(VNL_ARG(1));
    const vnl::Local w = VNL_CALL(string_width, VNL_ARG(0));
    const vnl::Local h = VNL_CALL(string_height, VNL_ARG(0));
    VNL_LINE(2);
    if (vnl::Greater(vnl::Mul(w, s), VNL_ARG(2))) s = vnl::Div(VNL_CALL(max, 0.05, VNL_ARG(2)), VNL_CALL(max, 1, w));
    VNL_LINE(3);
    if (RValue_Kind(&VNL_ARG(3)) != VALUE_UNDEFINED && vnl::Greater(VNL_ARG(3), 0) && vnl::Greater(vnl::Mul(h, s), VNL_ARG(3))) {
        s = vnl::Div(VNL_CALL(max, 0.05, VNL_ARG(3)), VNL_CALL(max, 1, h));
    }
    VNL_RETURN(s);
}

// hud_text_box(r, text, scale, pad): left-aligned with pad on both sides,
// centred on the middle line, the alignments given back.
VNL_SCRIPT(hud_text_box) {
    VNL_LINE(1);
    const vnl::Local r = vnl::Value(VNL_ARG(0));
    const vnl::Local pad = vnl::Value(VNL_ARG(3));
    const vnl::Local ha = VNL_CALL(draw_get_halign);
    const vnl::Local va = VNL_CALL(draw_get_valign);
    const vnl::Local x1 = vnl::GetOn(r, var_x1), y1 = vnl::GetOn(r, var_y1);
    const vnl::Local x2 = vnl::GetOn(r, var_x2), y2 = vnl::GetOn(r, var_y2);
    VNL_LINE(2);
    const vnl::Local s = VNL_CALL_SCRIPT(hud_fit, VNL_ARG(1), VNL_ARG(2), vnl::Sub(vnl::Sub(x2, x1), vnl::Mul(pad, 2)),
                                         vnl::Sub(vnl::Sub(y2, y1), 6));
    VNL_LINE(3);
    VNL_CALL(draw_set_halign, 0);
    VNL_CALL(draw_set_valign, 1);
    VNL_CALL(draw_text_transformed, vnl::Add(x1, pad), vnl::Mul(vnl::Add(y1, y2), 0.5), VNL_ARG(1), s, s, 0);
    VNL_LINE(5);
    VNL_CALL(draw_set_halign, ha);
    VNL_CALL(draw_set_valign, va);
    return result;
}

// The title screens' shadowed label: black at 0.6 of title_alpha, 3 px down
// and right, then the text in its colour at title_alpha, both at one scale
// and centred on their point by the section's centre/middle alignment.
void ShadowLabel(CInstance* self, CInstance* other, const RValue& x, const RValue& y, const RValue& label,
                 const RValue& scale, const RValue& colour) {
    const vnl::Local alpha = vnl::GetGlobal(var_title_alpha);
    VNL_CALL(draw_set_colour, 0);
    VNL_CALL(draw_set_alpha, vnl::Mul(alpha, 0.6));
    VNL_CALL(draw_text_transformed, vnl::Add(x, 3), vnl::Add(y, 3), label, scale, scale, 0);
    VNL_CALL(draw_set_colour, colour);
    VNL_CALL(draw_set_alpha, alpha);
    VNL_CALL(draw_text_transformed, x, y, label, scale, scale, 0);
}

}  // namespace obj_hud::text
