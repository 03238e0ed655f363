// scr_life: the hedgehog's look. The walk sheet holds eight left-facing
// frames side by side; a hedgehog is drawn centred on its x with its feet on
// its y, mirrored when it walks right. The back profile (hedgehog_back, one
// point a frame) is traced once per run from the sheet's own pixels read
// back through a surface and a byte buffer: each column's first pixel of
// alpha 128 or more, smoothed within its frame, and frame 0's highest
// column followed within a few columns in every frame. A carried mushroom
// rides on that point.
#include <algorithm>
#include <cmath>
#include <vector>

#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_names.h"

namespace scr_life {

namespace {

double SheetQuery(CInstance* self, CInstance* other, const ::vnl::FunctionRecord& fn) {
    return vnl::Real(vnl::CallBuiltin(self, other, fn, kSprHedgehog));
}

// The mirroring: the art faces left, so walking right (or standing) mirrors it.
double Mirror(double dir) { return names::Ge(dir, 0) ? -1 : 1; }

}  // namespace

VNL_SCRIPT(hedgehog_frame_w) {
    VNL_LINE(1);
    VNL_RETURN(SheetQuery(self, other, fn_sprite_get_width) / 8 * names::VisN(self, other, "hedgehog_scale"));
}

VNL_SCRIPT(hedgehog_frame_h) {
    VNL_LINE(5);
    VNL_RETURN(SheetQuery(self, other, fn_sprite_get_height) * names::VisN(self, other, "hedgehog_scale"));
}

VNL_SCRIPT(hedgehog_back_y) {
    VNL_LINE(10);
    VNL_RETURN(-0.68 * vnl::Real(VNL_CALL_SCRIPT(hedgehog_frame_h)));
}

VNL_SCRIPT(hedgehog_back_init) {
    VNL_LINE(20);
    if (const vnl::Local done = vnl::GetGlobal(var_hedgehog_back); RValue_Kind(&done) == VALUE_ARRAY) VNL_EXIT;
    const int sw = int(SheetQuery(self, other, fn_sprite_get_width));
    const int sh = int(SheetQuery(self, other, fn_sprite_get_height));
    const int fw = sw / 8;
    if (sw < 1 || sh < 1) VNL_EXIT;
    VNL_LINE(23);
    const vnl::Local surf = VNL_CALL(surface_create, sw, sh);
    VNL_CALL(surface_set_target, surf);
    VNL_CALL(draw_clear_alpha, 0, 0);
    VNL_CALL(gpu_set_blendmode_ext, 2, 6);
    VNL_CALL(draw_sprite, kSprHedgehog, 0, SheetQuery(self, other, fn_sprite_get_xoffset),
             SheetQuery(self, other, fn_sprite_get_yoffset));
    VNL_CALL(gpu_set_blendmode, 0);
    VNL_CALL(surface_reset_target);
    VNL_LINE(24);
    const vnl::Local buf = VNL_CALL(buffer_create, double(sw) * sh * 4, 0, 1);
    VNL_CALL(buffer_get_surface, buf, surf, 0);
    VNL_CALL(surface_free, surf);
    VNL_LINE(25);
    std::vector<double> tops;
    tops.assign(size_t(sw), double(sh));
    for (int cx = 0; cx < sw; ++cx) {
        for (int cy = 0; cy < sh; ++cy) {
            const double a = vnl::Real(VNL_CALL(buffer_peek, buf, (double(cy) * sw + cx) * 4 + 3, 1));
            if (a >= 128) {
                tops[size_t(cx)] = cy;
                break;
            }
        }
    }
    VNL_CALL(buffer_delete, buf);
    VNL_LINE(27);
    const int k = int(names::VisN(self, other, "hedgehog_back_smooth_cols"));
    std::vector<double> back;
    back.assign(size_t(sw), double(sh));
    for (int cx = 0; cx < sw; ++cx) {
        const int f0 = fw > 0 ? (cx / fw) * fw : 0;
        double sum = 0;
        int n = 0;
        for (int c = cx - k; c <= cx + k; ++c) {
            if (c >= f0 && c < f0 + fw && c >= 0 && c < sw) {
                sum += tops[size_t(c)];
                ++n;
            }
        }
        back[size_t(cx)] = sum / std::max(1, n);
    }
    VNL_LINE(28);
    int best = 0;
    for (int c = 1; c < fw; ++c) {
        if (names::Lt(back[size_t(c)], back[size_t(best)])) best = c;
    }
    const int m = int(names::VisN(self, other, "hedgehog_back_follow_cols"));
    VNL_LINE(29);
    vnl::Local points = vnl::Array(self);
    // Filled in place once published, so the collector sees the points.
    vnl::SetGlobal(var_hedgehog_back, points);
    for (int f = 0; f < 8; ++f) {
        int col = std::clamp(best, 0, std::max(0, fw - 1));
        const auto at = [&](int c) { return f * fw + c < sw ? back[size_t(f * fw + c)] : double(sh); };
        for (int c = std::max(0, best - m); c <= std::min(fw - 1, best + m); ++c) {
            if (names::Lt(at(c), at(col))) col = c;
        }
        vnl::Local p = names::Struct(self, other);
        vnl::RootScope keep(p);
        vnl::SetOn(p, var_x, col + 0.5);
        vnl::SetOn(p, var_y, at(col));
        VNL_CALL(array_push, points, p);
    }
    return result;
}

VNL_SCRIPT(hedgehog_back_point) {
    VNL_LINE(40);
    const double x = vnl::Real(VNL_ARG(0)), y = vnl::Real(VNL_ARG(1));
    const vnl::Local back = vnl::GetGlobal(var_hedgehog_back);
    if (RValue_Kind(&back) != VALUE_ARRAY) {
        VNL_RETURN(vnl::Array(self, x, y + vnl::Real(VNL_CALL_SCRIPT(hedgehog_back_y))));
    }
    const double s = names::VisN(self, other, "hedgehog_scale");
    const double fw = SheetQuery(self, other, fn_sprite_get_width) / 8;
    const double fh = SheetQuery(self, other, fn_sprite_get_height);
    const double xs = Mirror(vnl::Real(VNL_ARG(2)));
    const int last = names::Length(back) - 1;
    const int i = std::clamp(int(std::trunc(vnl::Real(VNL_ARG(3)))), 0, std::min(7, last));
    const vnl::Local bp = vnl::Item(back, i);
    const double px = std::floor(x) + xs * (names::Num(bp, var_x) + names::VisN(self, other, "hedgehog_carry_back_px") -
                                            fw * 0.5) * s;
    const double py = std::floor(y) - fh * s + (names::Num(bp, var_y) + names::VisN(self, other, "hedgehog_carry_sink_px")) * s;
    VNL_RETURN(vnl::Array(self, px, py));
}

VNL_SCRIPT(hedgehog_draw) {
    VNL_LINE(50);
    const double s = names::VisN(self, other, "hedgehog_scale");
    const double fw = SheetQuery(self, other, fn_sprite_get_width) / 8;
    const double fh = SheetQuery(self, other, fn_sprite_get_height);
    const double xs = Mirror(vnl::Real(VNL_ARG(2)));
    const double cell = vnl::Real(VNL_ARG(3));
    VNL_CALL(draw_sprite_part_ext, kSprHedgehog, 0, cell * fw, 0, fw, fh,
             std::floor(vnl::Real(VNL_ARG(0))) - xs * fw * s * 0.5, std::floor(vnl::Real(VNL_ARG(1))) - fh * s,
             xs * s, s, 0xFFFFFF, 1);
    return result;
}

}  // namespace scr_life
