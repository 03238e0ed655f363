// scr_game: scales that fit texts and sprites into boxes. The text functions
// measure in the font the caller selected.
#include <algorithm>

#include "game/scr_game/scr_game_progression.h"

namespace scr_game {
// Computes scales that fit text and sprites into boxes, and draws the sprites centred there.
// goal_text_scale turns a wanted line height into a scale, and goal_fit shrinks a given scale
// until the text fits; both only measure. The two sprite scripts work out their own scale and draw
// at once.
extern ::vnl::UnitRecords vnl_unit;

namespace fit {

VNL_BUILTIN(string_width, "string_width");
VNL_BUILTIN(string_height, "string_height");
VNL_BUILTIN(string_width_ext, "string_width_ext");
VNL_BUILTIN(string_height_ext, "string_height_ext");
VNL_BUILTIN(sprite_get_width, "sprite_get_width");
VNL_BUILTIN(sprite_get_height, "sprite_get_height");
VNL_BUILTIN(sprite_get_xoffset, "sprite_get_xoffset");
VNL_BUILTIN(sprite_get_yoffset, "sprite_get_yoffset");
VNL_BUILTIN(draw_sprite_ext, "draw_sprite_ext");
VNL_BUILTIN(draw_sprite_part_ext, "draw_sprite_part_ext");
VNL_STRING(letter_a, "A");

constexpr int kWhite = 0xFFFFFF;

VNL_SCRIPT(goal_text_scale) {
    VNL_LINE(1);
    // The floor of 1 avoids dividing by zero. A wanted height of 24 with an "A" 32 high gives
    // 0.75.
    VNL_RETURN(vnl::Div(VNL_ARG(0), std::max(1.0, vnl::Real(VNL_CALL(string_height, str_letter_a)))));
}

VNL_SCRIPT(goal_fit) {
    VNL_LINE(5);
    const RValue& text = VNL_ARG(0);
    double scale = vnl::Real(VNL_ARG(1));
    const double maxW = vnl::Real(VNL_ARG(2));
    const double maxH = vnl::Real(VNL_ARG(3));
    const bool wrapped = vnl::Real(VNL_ARG(4)) >= 0;
    // After 16 cuts, at about 26 percent of the start, the scale is returned whether it fits or
    // not. Text 220 wide at scale 1 in a box of 200 goes through 0.92 (202.4) to 0.8464 (186.2).
    for (int reductions = 0; reductions < 16 && scale > 0.05; ++reductions) {
        double w, h;
        if (wrapped) {
            // Text is measured unscaled, so the wrap width is divided by the scale and the result
            // multiplied back.
            w = vnl::Real(VNL_CALL(string_width_ext, text, VNL_ARG(4), maxW / scale)) * scale;
            h = vnl::Real(VNL_CALL(string_height_ext, text, VNL_ARG(4), maxW / scale)) * scale;
        } else {
            w = vnl::Real(VNL_CALL(string_width, text)) * scale;
            h = vnl::Real(VNL_CALL(string_height, text)) * scale;
        }
        // One pixel of overshoot is accepted, and a maxH of 0 or less means no height limit.
        if (w <= maxW + 1 && (maxH <= 0 || h <= maxH + 1)) break;
        scale *= 0.92;
    }
    VNL_RETURN(scale);
}

VNL_SCRIPT(goal_sprite_fit) {
    VNL_LINE(10);
    const RValue& sprite = VNL_ARG(0);
    const double sw = vnl::Real(VNL_CALL(sprite_get_width, sprite));
    const double sh = vnl::Real(VNL_CALL(sprite_get_height, sprite));
    const double s = std::min(vnl::Real(VNL_ARG(3)) / std::max(1.0, sw), vnl::Real(VNL_ARG(4)) / std::max(1.0, sh));
    // Drawing places the sprite's origin, so the origin's distance from the middle is scaled and
    // taken off. A 64 wide sprite with origin 0, centred on 100 at scale 2, is drawn at 36 and
    // spans 36 to 164.
    const double x = vnl::Real(VNL_ARG(1)) - (sw * 0.5 - vnl::Real(VNL_CALL(sprite_get_xoffset, sprite))) * s;
    const double y = vnl::Real(VNL_ARG(2)) - (sh * 0.5 - vnl::Real(VNL_CALL(sprite_get_yoffset, sprite))) * s;
    VNL_CALL(draw_sprite_ext, sprite, 0, x, y, s, s, 0, kWhite, 1);
    return result;
}

VNL_SCRIPT(goal_sprite_part_fit) {
    VNL_LINE(15);
    const double width = vnl::Real(VNL_ARG(3)), height = vnl::Real(VNL_ARG(4));
    const double s =
        std::min(vnl::Real(VNL_ARG(7)) / std::max(1.0, width), vnl::Real(VNL_ARG(8)) / std::max(1.0, height));
    // Part drawing ignores the sprite's origin, so half the scaled size is enough to centre it.
    VNL_CALL(draw_sprite_part_ext, VNL_ARG(0), 0, VNL_ARG(1), VNL_ARG(2), VNL_ARG(3), VNL_ARG(4),
             vnl::Real(VNL_ARG(5)) - width * s * 0.5, vnl::Real(VNL_ARG(6)) - height * s * 0.5, s, s, kWhite, 1);
    return result;
}

}  // namespace fit
}  // namespace scr_game
