// scr_life: the mushroom sheets. Each kind's sheet holds one to three looks
// (cells) side by side in one frame, with one origin for all; a record shows
// the cell of its variant, grows in over the first second after it was
// built, and is drawn by mushroom_draw with a colour, an alpha, an optional
// angle about the origin and an optional scale.
#include <algorithm>
#include <cmath>

#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_names.h"

namespace scr_life {

namespace {

// Maps a mushroom type to its sheet by position in the table. Values that are not numbers, and
// numbers outside 0 to 7, fall back to the spore sheet, so callers get a drawable sprite.
int SheetOf(const RValue& type) {
    static constexpr int kSheets[8] = {kSprSpore,  kSprPredator, kSprRepeller,   kSprTree,
                                       kSprDigger, kSprStinky,   kSprExperience, kSprConsumptor};
    const int k = RValue_Kind(&type);
    if (k != VALUE_NUMBER && k != VALUE_INT32 && k != VALUE_INT64 && k != VALUE_BOOL) return kSprSpore;
    const double t = RValue_AsReal(&type);
    for (int i = 0; i < 8; ++i) {
        if (names::Eq(t, i)) return kSheets[i];
    }
    return kSprSpore;
}

int CellsOf(double spr) {
    switch (int(spr)) {
        case kSprSpore: case kSprRepeller: case kSprRepellerUsed: case kSprPredator: case kSprDigger:
        case kSprExperience: case kSprConsumptor:
            // The switch sees a truncated index, so a fractional one would pass for a real sheet;
            // the floor test gives it a single cell instead.
            return spr == std::floor(spr) ? 2 : 1;
        case kSprStinky:
            return spr == std::floor(spr) ? 3 : 1;
        default:
            return 1;
    }
}

double SpriteQuery(CInstance* self, CInstance* other, const ::vnl::FunctionRecord& fn, double spr) {
    return vnl::Real(vnl::CallBuiltin(self, other, fn, spr));
}

double CellWidth(CInstance* self, CInstance* other, double spr) {
    const double w = std::trunc(SpriteQuery(self, other, fn_sprite_get_width, spr));
    // Leftover pixels are dropped: a sheet 101 wide with two cells gives 50. The minimum of 1
    // keeps the width usable for a cell.
    return std::max(1.0, std::trunc(w / CellsOf(spr)));
}

}  // namespace

VNL_SCRIPT(mushroom_type_sprite) {
    VNL_LINE(1);
    VNL_RETURN(SheetOf(VNL_ARG(0)));
}

VNL_SCRIPT(shroom_sheet_cells) {
    VNL_LINE(5);
    VNL_RETURN(CellsOf(vnl::Real(VNL_ARG(0))));
}

VNL_SCRIPT(mushroom_type_variants) {
    VNL_LINE(10);
    VNL_RETURN(CellsOf(SheetOf(VNL_ARG(0))));
}

VNL_SCRIPT(mushroom_cell_width) {
    VNL_LINE(15);
    VNL_RETURN(CellWidth(self, other, vnl::Real(VNL_ARG(0))));
}

VNL_SCRIPT(mushroom_cell_left) {
    VNL_LINE(20);
    const double spr = vnl::Real(VNL_ARG(0));
    const double v = vnl::Real(VNL_ARG(1));
    double left = v * CellWidth(self, other, spr);
    // These two cells do not start at an even multiple of the width. With cells 40 wide, the third
    // stinky look starts at 87 and the second experience look at 36.
    if (spr == kSprStinky && names::Eq(v, 2)) left += 7;
    if (spr == kSprExperience && names::Eq(v, 1)) left -= 4;
    VNL_RETURN(left);
}

VNL_SCRIPT(mushroom_variant) {
    VNL_LINE(30);
    const RValue& m = VNL_ARG(0);
    const vnl::Local v = names::Opt(self, other, m, var_variant);
    const double raw = RValue_Kind(&v) == VALUE_UNDEFINED ? 0 : vnl::Real(v);
    const double last = CellsOf(SheetOf(vnl::GetOn(m, var_type))) - 1;
    // Clamped to the cells of the type's sheet: with two looks, 3 becomes 1 and -1 becomes 0. The
    // used repeller sheet has to keep as many cells as the armed one, since the count is taken
    // from the latter.
    VNL_RETURN(std::min(last, std::max(0.0, raw)));
}

VNL_SCRIPT(mushroom_sprite_now) {
    VNL_LINE(40);
    const RValue& m = VNL_ARG(0);
    const vnl::Local type = vnl::GetOn(m, var_type);
    if (names::Eq(vnl::Real(type), 2) && !names::Flag(m, var_active)) VNL_RETURN(kSprRepellerUsed);
    VNL_RETURN(SheetOf(type));
}

VNL_SCRIPT(shroom_grow_scale) {
    VNL_LINE(50);
    const vnl::Local born = names::Opt(self, other, VNL_ARG(0), var_born);
    if (RValue_Kind(&born) == VALUE_UNDEFINED) VNL_RETURN(1);
    const double now = vnl::Real(vnl::GetBuiltin(self, var_current_time));
    const double b = vnl::Real(born);
    // A knot restored from a saved game keeps the clock of its own session,
    // which may lie ahead of this one's: it counts as fully grown.
    if (b > now) VNL_RETURN(1);
    const double t = std::clamp((now - b) / std::max(1.0, names::VisN(self, other, "shroom_grow_ms")), 0.0, 1.0);
    // An ease that overshoots: the scale is 0 at t 0, about 1.09 at t 0.5, peaks near 1.1 and
    // settles at 1. The max guards against a tiny negative result from rounding at the start.
    const double u = t - 1, c1 = 1.70158, c3 = c1 + 1;
    VNL_RETURN(std::max(0.0, 1 + c3 * u * u * u + c1 * u * u));
}

VNL_SCRIPT(mushroom_draw) {
    VNL_LINE(60);
    const RValue& m = VNL_ARG(0);
    const double spr = vnl::Real(VNL_CALL_SCRIPT(mushroom_sprite_now, m));
    const double cw = CellWidth(self, other, spr);
    const double v = vnl::Real(VNL_CALL_SCRIPT(mushroom_variant, m));
    const double left = vnl::Real(VNL_CALL_SCRIPT(mushroom_cell_left, spr, v));
    const RValue& angleArg = VNL_ARG(5);
    const RValue& scaleArg = VNL_ARG(6);
    const double angle = RValue_Kind(&angleArg) == VALUE_UNDEFINED ? 0 : vnl::Real(angleArg);
    const double scale = RValue_Kind(&scaleArg) == VALUE_UNDEFINED ? 1 : vnl::Real(scaleArg);
    const double sc = vnl::Real(VNL_CALL_SCRIPT(shroom_grow_scale, m)) * scale;
    // A cell shifted to the right may run past the sheet, so its width is cut at the edge: left 87
    // on a sheet 120 wide leaves 33 instead of 40.
    const double w = std::min(cw, SpriteQuery(self, other, fn_sprite_get_width, spr) - left);
    const double h = SpriteQuery(self, other, fn_sprite_get_height, spr);
    // Drawing a part of a sprite ignores its origin, so the top-left corner is worked out here,
    // scaled along with the picture to keep the origin at (x, y) while it grows.
    const double ox = -SpriteQuery(self, other, fn_sprite_get_xoffset, spr) * sc;
    const double oy = -SpriteQuery(self, other, fn_sprite_get_yoffset, spr) * sc;
    const double x = vnl::Real(VNL_ARG(1)), y = vnl::Real(VNL_ARG(2));
    const RValue& colour = VNL_ARG(3);
    const RValue& alpha = VNL_ARG(4);
    VNL_LINE(65);
    if (names::Eq(angle, 0)) {
        VNL_CALL(draw_sprite_part_ext, spr, 0, left, 0, w, h, x + ox, y + oy, sc, sc, colour, alpha);
        VNL_EXIT;
    }
    const double c = vnl::Real(VNL_CALL(dcos, angle)), s = vnl::Real(VNL_CALL(dsin, angle));
    VNL_LINE(68);
    // The corner offset is turned about (x, y) by hand, since the call rotates the picture around
    // the corner it is given. At 90 degrees an offset of (-10, -20) becomes (-20, 10).
    VNL_CALL(draw_sprite_general, spr, 0, left, 0, w, h, x + ox * c + oy * s, y - ox * s + oy * c, sc, sc, angle,
             colour, colour, colour, colour, alpha);
    return result;
}

}  // namespace scr_life
