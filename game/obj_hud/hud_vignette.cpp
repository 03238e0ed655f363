// obj_hud: the title screen's vignette: the screen's edges darkened in
// black along a rounded-rectangle outline (a superellipse distance ramped
// with a smoothstep), on a grid of 48 x 27 cells whose vertex weights are
// the alphas; one triangle-list batch a row, clear cells (every corner
// below half an 8-bit alpha step) left out. Fades
// with title_alpha; the draw state is not touched.
#include "game/obj_hud/obj_hud.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/scr_visual/scr_visual.h"

namespace obj_hud::vignette {

VNL_BUILTIN(draw_primitive_begin, "draw_primitive_begin");
VNL_BUILTIN(draw_vertex_colour, "draw_vertex_colour");
VNL_BUILTIN(draw_primitive_end, "draw_primitive_end");
VNL_VAR(title_alpha);
VNL_STRING(menu_vignette_strength, "menu_vignette_strength");
VNL_STRING(menu_vignette_shape, "menu_vignette_shape");
VNL_STRING(menu_vignette_start, "menu_vignette_start");
VNL_STRING(menu_vignette_width, "menu_vignette_width");
VNL_STRING(menu_vignette_power, "menu_vignette_power");

constexpr int kColumns = 48, kRows = 27;
constexpr int kPrTriangleList = 4;
// Half a step of an 8-bit alpha: a vertex alpha below it is stored as 0.
constexpr double kClearAlpha = 0.5 / 255;

namespace {

// A visual tuning value as a number; one the table lacks or holds as
// something else reads as the fallback, and so does a NaN.
double Tune(CInstance* self, CInstance* other, const vnl::ConstString& key, double fallback) {
    const vnl::Local v = vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key);
    const uint32_t kind = RValue_Kind(&v);
    if (kind != VALUE_NUMBER && kind != VALUE_INT32 && kind != VALUE_INT64 && kind != VALUE_BOOL) return fallback;
    const double d = vnl::Real(v);
    return std::isnan(d) ? fallback : d;
}

}  // namespace

void Vignette(CInstance* self, CInstance* other, const PassValues& pass) {
    CallStackScope frame("obj_hud vignette", 1);
    const double fade = vnl::Real(vnl::GetGlobal(var_title_alpha));
    if (!(fade > 0)) return;
    const double strength = std::clamp(Tune(self, other, str_menu_vignette_strength, 0.73), 0.0, 1.0) * fade;
    const double shape = std::max(1.0, Tune(self, other, str_menu_vignette_shape, 4.1));
    const double start = Tune(self, other, str_menu_vignette_start, 0.47);
    const double width = std::max(0.01, Tune(self, other, str_menu_vignette_width, 0.66));
    const double power = std::max(0.01, Tune(self, other, str_menu_vignette_power, 1.83));

    // Vertex (i, j) at j * 49 + i. The ramp's shape depends on the tuning
    // alone, so it is kept while the tuning stays; only the strength (which
    // fades with the title) multiplies it afresh each frame.
    static double ramp[(kRows + 1) * (kColumns + 1)];
    static double rampKey[4];
    static bool rampMade = false;
    const double key[4] = {shape, start, width, power};
    if (!rampMade || std::memcmp(key, rampKey, sizeof key) != 0) {
        for (int j = 0; j <= kRows; ++j) {
            for (int i = 0; i <= kColumns; ++i) {
                const double dx = std::fabs(double(i) / kColumns * 2 - 1);
                const double dy = std::fabs(double(j) / kRows * 2 - 1);
                const double d = std::pow(std::pow(dx, shape) + std::pow(dy, shape), 1 / shape);
                double t = std::clamp((d - start) / width, 0.0, 1.0);
                t = t * t * (3 - 2 * t);
                ramp[j * (kColumns + 1) + i] = std::pow(t, power);
            }
        }
        std::memcpy(rampKey, key, sizeof key);
        rampMade = true;
    }
    double weight[(kRows + 1) * (kColumns + 1)];
    for (int k = 0; k < (kRows + 1) * (kColumns + 1); ++k) weight[k] = strength * ramp[k];

    const double cw = vnl::Real(pass.gw) / kColumns, ch = vnl::Real(pass.gh) / kRows;
    for (int j = 0; j < kRows; ++j) {
        VNL_CALL(draw_primitive_begin, kPrTriangleList);
        for (int i = 0; i < kColumns; ++i) {
            const double w00 = weight[j * (kColumns + 1) + i], w10 = weight[j * (kColumns + 1) + i + 1];
            const double w01 = weight[(j + 1) * (kColumns + 1) + i], w11 = weight[(j + 1) * (kColumns + 1) + i + 1];
            // A cell whose four corners all stay under half a step of the
            // colours' 8-bit alpha is blended at alpha 0, which leaves every
            // pixel as it was: it is left out with the clear ones.
            if (std::max({w00, w10, w01, w11}) < kClearAlpha) continue;
            const double x0 = i * cw, y0 = j * ch, x1 = x0 + cw, y1 = y0 + ch;
            VNL_CALL(draw_vertex_colour, x0, y0, 0, w00);
            VNL_CALL(draw_vertex_colour, x1, y0, 0, w10);
            VNL_CALL(draw_vertex_colour, x1, y1, 0, w11);
            VNL_CALL(draw_vertex_colour, x0, y0, 0, w00);
            VNL_CALL(draw_vertex_colour, x1, y1, 0, w11);
            VNL_CALL(draw_vertex_colour, x0, y1, 0, w01);
        }
        VNL_CALL(draw_primitive_end);
    }
}

}  // namespace obj_hud::vignette
