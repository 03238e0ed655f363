// scr_logo: the logo's drawing. A ribbon is a broad-nib stroke and a blade a
// tapering spike with a collar, each one triangle strip grown to a fraction;
// the painting fits the model into a box and draws the blades, then the
// ribbons, at the grow progress; a finished logo is painted once into a
// GUI-sized surface that is then drawn every frame.
#include <cmath>

#include "game/scr_logo/scr_logo_internal.h"

namespace scr_logo {

namespace draw {
VNL_STRING(pen_angle, "logo_pen_angle");
VNL_STRING(min_pixels, "logo_min_pixels");
VNL_STRING(collar, "logo_collar");
VNL_STRING(collar_run, "logo_collar_run");
constexpr double kTriangleStrip = 5;

// The tuning the strips read, once per painting.
struct Tuning {
    double angle, minpx, collar, run;
};
Tuning Read(CInstance* self, CInstance* other) {
    return {num::Vis(self, other, str_pen_angle), num::Vis(self, other, str_min_pixels),
            num::Vis(self, other, str_collar), num::Vis(self, other, str_collar_run)};
}

void Vertex(CInstance* self, CInstance* other, double x, double y) { VNL_CALL(draw_vertex, x, y); }

void Ribbon(CInstance* self, CInstance* other, const Tuning& tune, const PathData& path, double ox, double oy,
            double s, double t) {
    if (num::Le(t, 0)) return;
    const double n = num::Clamp(std::ceil(path.total * s / 7), 8, 48);
    const double ang = tune.angle;
    const double hw = path.nib * 0.5 * s;
    const double minpx = tune.minpx;
    VNL_CALL(draw_primitive_begin, kTriangleStrip);
    for (double i = 0; i <= n; i += 1) {
        const double u = (i / n) * t;
        const PathSample p = PathAt(self, other, path, u);
        const double k = num::Ge(t, 1) ? 1 : num::Clamp((t - u) / 0.06, 0, 1);
        const double w = hw * k;
        double dx = num::LenX(self, other, w, ang), dy = num::LenY(self, other, w, ang);
        const double c = w * std::fabs(num::Dsin(p.dir - ang));
        if (num::Lt(c, minpx)) {
            dx += num::LenX(self, other, minpx - c, p.dir + 90);
            dy += num::LenY(self, other, minpx - c, p.dir + 90);
        }
        const double px = ox + p.x * s, py = oy + p.y * s;
        Vertex(self, other, px + dx, py + dy);
        Vertex(self, other, px - dx, py - dy);
    }
    VNL_CALL(draw_primitive_end);
}

void Blade(CInstance* self, CInstance* other, const Tuning& tune, const RValue& blade, double ox, double oy, double s,
           double t) {
    if (num::Le(t, 0)) return;
    const vnl::Local pts = vnl::GetOn(blade, var_pts);
    const int64_t n = num::Length(self, other, pts);
    const double last = 1 + t * double(n - 1);
    const double width = num::Member(blade, var_width), root = num::Member(blade, var_root);
    const double collar = tune.collar, run = tune.run, minpx = tune.minpx;
    std::vector<double> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) xs[size_t(i)] = num::Coord(pts, i, 0), ys[size_t(i)] = num::Coord(pts, i, 1);
    VNL_CALL(draw_primitive_begin, kTriangleStrip);
    for (int64_t i = 0; i < n; ++i) {
        if (num::Gt(double(i), last)) break;
        // A blade of one point is all root.
        const double f = n > 1 ? double(i) / double(n - 1) : 0;
        const double px = ox + xs[size_t(i)] * s, py = oy + ys[size_t(i)] * s;
        const size_t a = size_t(std::max<int64_t>(0, i - 1)), b = size_t(std::min<int64_t>(n - 1, i + 1));
        const double dir = num::Dir(self, other, xs[a], ys[a], xs[b], ys[b]);
        const double wb = width * 0.5 * std::pow(1 - f, 1.35);
        const double wr = root * collar * std::pow(1 - std::min(1.0, f / run), 2);
        double w = std::max(wb, wr) * s;
        if (num::Lt(t, 1)) w = w * num::Clamp(last - double(i), 0, 1);
        w = std::max(w, minpx);
        Vertex(self, other, px + num::LenX(self, other, w, dir + 90), py + num::LenY(self, other, w, dir + 90));
        Vertex(self, other, px + num::LenX(self, other, w, dir - 90), py + num::LenY(self, other, w, dir - 90));
    }
    VNL_CALL(draw_primitive_end);
}

}  // namespace draw

// logo_draw_ribbon(path, ox, oy, s, t)
VNL_SCRIPT(logo_draw_ribbon) {
    VNL_LINE(1);
    const double t = vnl::Real(VNL_ARG(4));
    if (num::Le(t, 0)) VNL_EXIT;
    draw::Ribbon(self, other, draw::Read(self, other), ReadPath(self, other, VNL_ARG(0)), vnl::Real(VNL_ARG(1)), vnl::Real(VNL_ARG(2)),
                 vnl::Real(VNL_ARG(3)), t);
    return result;
}

// logo_draw_blade(blade, ox, oy, s, t)
VNL_SCRIPT(logo_draw_blade) {
    VNL_LINE(1);
    draw::Blade(self, other, draw::Read(self, other), VNL_ARG(0), vnl::Real(VNL_ARG(1)), vnl::Real(VNL_ARG(2)), vnl::Real(VNL_ARG(3)),
                vnl::Real(VNL_ARG(4)));
    return result;
}

// logo_paint(cx, cy, box_width, box_height, colour): the model fitted into
// the box with one scale, blades by their birth and span, then the ribbons
// of letter k from 0.5 k to 0.5 k + 0.9.
VNL_SCRIPT(logo_paint) {
    VNL_LINE(1);
    const vnl::Local m = vnl::GetGlobal(var_logo_model);
    const double x1 = num::Member(m, var_x1), x2 = num::Member(m, var_x2);
    const double y1 = num::Member(m, var_y1), y2 = num::Member(m, var_y2);
    VNL_LINE(2);
    const double ew = std::max(0.6, x2 - x1) + 0.2, eh = std::max(0.6, y2 - y1) + 0.2;
    const double s = std::min(vnl::Real(VNL_ARG(2)) / ew, vnl::Real(VNL_ARG(3)) / eh);
    const double ox = vnl::Real(VNL_ARG(0)) - (x1 + x2) * 0.5 * s;
    const double oy = vnl::Real(VNL_ARG(1)) - (y1 + y2) * 0.5 * s;
    const double p = vnl::Real(vnl::GetGlobal(var_logo_progress));
    VNL_LINE(6);
    VNL_CALL(draw_set_alpha, 1);
    VNL_CALL(draw_set_colour, VNL_ARG(4));
    VNL_LINE(7);
    const draw::Tuning tune = draw::Read(self, other);
    const vnl::Local blades = vnl::GetOn(m, var_blades);
    const int64_t nb = num::Length(self, other, blades);
    for (int64_t i = 0; i < nb; ++i) {
        const vnl::Local b = vnl::Item(blades, double(i));
        const double t = num::Clamp((p - num::Member(b, var_birth)) / num::Member(b, var_span), 0, 1);
        draw::Blade(self, other, tune, b, ox, oy, s, t);
    }
    VNL_LINE(8);
    const vnl::Local ribbons = vnl::GetOn(m, var_ribbons);
    const int64_t nr = num::Length(self, other, ribbons);
    for (int64_t i = 0; i < nr; ++i) {
        const vnl::Local r = vnl::Item(ribbons, double(i));
        const double t = num::Clamp((p - num::Member(r, var_letter) * 0.5) / 0.9, 0, 1);
        if (num::Le(t, 0)) continue;
        draw::Ribbon(self, other, tune, ReadPath(self, other, r), ox, oy, s, t);
    }
    VNL_LINE(9);
    VNL_CALL(draw_set_alpha, 1);
    return result;
}

// logo_draw(cx, cy, box_width, box_height, colour): painted live while the
// logo grows; once finished, painted once into a GUI-sized surface that is
// drawn every frame (a lost surface is made again).
VNL_SCRIPT(logo_draw) {
    VNL_LINE(1);
    const vnl::Local m = vnl::GetGlobal(var_logo_model);
    if (RValue_Kind(&m) == VALUE_UNDEFINED || num::Member(m, var_letters) == 0) VNL_EXIT;
    VNL_LINE(2);
    if (num::Lt(vnl::Real(vnl::GetGlobal(var_logo_progress)), num::Member(m, var_duration))) {
        VNL_CALL_SCRIPT(logo_drop_surface);
        VNL_CALL_SCRIPT(logo_paint, VNL_ARG(0), VNL_ARG(1), VNL_ARG(2), VNL_ARG(3), VNL_ARG(4));
        VNL_EXIT;
    }
    VNL_LINE(3);
    const vnl::Local gw = VNL_CALL(display_get_gui_width);
    const vnl::Local gh = VNL_CALL(display_get_gui_height);
    VNL_LINE(4);
    if (!vnl::Truth(VNL_CALL(surface_exists, vnl::GetGlobal(var_logo_surface)))) {
        vnl::SetGlobal(var_logo_surface, VNL_CALL(surface_create, gw, gh));
        VNL_CALL(surface_set_target, vnl::GetGlobal(var_logo_surface));
        VNL_CALL(draw_clear_alpha, 0, 0);
        VNL_CALL_SCRIPT(logo_paint, VNL_ARG(0), VNL_ARG(1), VNL_ARG(2), VNL_ARG(3), VNL_ARG(4));
        VNL_CALL(surface_reset_target);
    }
    VNL_LINE(5);
    VNL_CALL(draw_surface, vnl::GetGlobal(var_logo_surface), 0, 0);
    return result;
}

}  // namespace scr_logo
