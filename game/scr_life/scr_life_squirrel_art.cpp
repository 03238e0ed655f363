// scr_life: the squirrel's art and the camera view. The trunk edges of a
// tree sprite are traced once per sprite name from its own pixels (read
// back through a surface and a byte buffer) and median-smoothed; the nine
// frames of the squirrel sheet are copied into a sprite of their own whose
// origin is the body pivot, so a squirrel is drawn scaled, mirrored and
// rotated about its body; squirrel_offset is that drawing's transform for
// any frame pixel. squirrel_view is the life code's view rectangle, and
// mushroom_index_of finds a mushroom record by identity.
#include <algorithm>
#include <cmath>
#include <vector>

#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_names.h"
#include "game/scr_life/scr_life_squirrels.h"

namespace scr_life {

namespace sq {
#define SCR_LIFE_SQUIRREL_DEFINE_BUILTIN(id, name) VNL_BUILTIN(id, name);
SCR_LIFE_SQUIRREL_BUILTINS(SCR_LIFE_SQUIRREL_DEFINE_BUILTIN)
#undef SCR_LIFE_SQUIRREL_DEFINE_BUILTIN
#define SCR_LIFE_SQUIRREL_DEFINE_VAR(id) VNL_VAR(id);
SCR_LIFE_SQUIRREL_VARS(SCR_LIFE_SQUIRREL_DEFINE_VAR)
#undef SCR_LIFE_SQUIRREL_DEFINE_VAR
}  // namespace sq

namespace {
using namespace sq;

double SquirrelSheetQuery(CInstance* self, CInstance* other, const ::vnl::FunctionRecord& fn, double sprite) {
    return vnl::Real(vnl::CallBuiltin(self, other, fn, sprite));
}

// The capture's blend: source one, destination inverse source alpha, so
// the pixels written onto a surface cleared to alpha 0 are the sprite's own.
void SquirrelCopyBegin(CInstance* self, CInstance* other, const RValue& surface) {
    vnl::CallBuiltin(self, other, fn_surface_set_target, surface);
    vnl::CallBuiltin(self, other, fn_draw_clear_alpha, 0, 0);
    vnl::CallBuiltin(self, other, fn_gpu_set_blendmode_ext, 2, 6);
}
void SquirrelCopyEnd(CInstance* self, CInstance* other) {
    vnl::CallBuiltin(self, other, fn_gpu_set_blendmode, 0);
    vnl::CallBuiltin(self, other, fn_surface_reset_target);
}

// Each row's edge median-smoothed over rows [r - R, r + R] (clipped to the
// edge's rows): element n div 2 of the window's sorted values. The window is
// kept sorted as it slides down, the rows entering and leaving it inserted
// and removed in place, instead of sorting every row's window anew.
std::vector<double> SmoothedEdge(const std::vector<double>& raw, int R) {
    const int h = int(raw.size());
    std::vector<double> smoothed(raw.size()), window;
    window.reserve(size_t(std::max(0, std::min(h, 2 * R + 1))));
    int lo = 0, hi = -1;  // the rows in the window
    for (int r = 0; r < h; ++r) {
        const int a = std::max(0, r - R), b = std::min(h - 1, r + R);
        for (; hi < b; ++hi) {
            const double v = raw[size_t(hi + 1)];
            window.insert(std::upper_bound(window.begin(), window.end(), v), v);
        }
        for (; lo < a; ++lo) window.erase(std::lower_bound(window.begin(), window.end(), raw[size_t(lo)]));
        smoothed[size_t(r)] = window[window.size() / 2];
    }
    return smoothed;
}

// The table of traced trunks by sprite name, made on first need.
vnl::Local TrunkTable(CInstance* self, CInstance* other) {
    vnl::Local trunks = vnl::GetGlobal(var_squirrel_trunks);
    if (!IsStruct(trunks)) {
        trunks = names::Struct(self, other);
        vnl::SetGlobal(var_squirrel_trunks, trunks);
    }
    return trunks;
}

// Traces the trunk edges of each sprite into the table and returns the last
// one's record. The sprites are drawn side by side onto one surface, each at
// its origin in its own cell, and read back once: per row, the opaque run
// nearest the origin column (searched up to 40 px each way, an unfound row
// keeping the row above's edges), then each edge median-smoothed over the
// rows around it.
vnl::Local TraceTrunks(CInstance* self, CInstance* other, const vnl::Local& trunks, const std::vector<double>& sprites) {
    struct Cell {
        double sprite;
        int x, w, h, ox;
        double oy;
    };
    std::vector<Cell> cells;
    int width = 0, height = 0;
    for (double sprite : sprites) {
        Cell c{sprite, width, int(SquirrelSheetQuery(self, other, fn_sprite_get_width, sprite)),
               int(SquirrelSheetQuery(self, other, fn_sprite_get_height, sprite)),
               int(SquirrelSheetQuery(self, other, fn_sprite_get_xoffset, sprite)),
               SquirrelSheetQuery(self, other, fn_sprite_get_yoffset, sprite)};
        width += std::max(c.w, 0);
        height = std::max(height, c.h);
        cells.push_back(c);
    }
    const vnl::Local surf = VNL_CALL(surface_create, width, height);
    SquirrelCopyBegin(self, other, surf);
    for (const Cell& c : cells) VNL_CALL(draw_sprite, c.sprite, 0, c.x + c.ox, c.oy);
    SquirrelCopyEnd(self, other);
    const vnl::Local buf = VNL_CALL(buffer_create, double(width) * height * 4, 0, 1);
    VNL_CALL(buffer_get_surface, buf, surf, 0);
    VNL_CALL(surface_free, surf);
    const int R = int(names::VisN(self, other, "squirrel_edge_smooth_rows"));
    vnl::Local rec;
    for (const Cell& cell : cells) {
        const int w = cell.w, h = cell.h, ox = cell.ox;
        const auto opaque = [&](int c, int r) {
            return vnl::Real(VNL_CALL(buffer_peek, buf, (double(r) * width + cell.x + c) * 4 + 3, 1)) >= 128;
        };
        std::vector<double> rawL(size_t(std::max(h, 0)), 0), rawR(size_t(std::max(h, 0)), 0);
        double left = -34, right = 32;
        for (int r = 0; r < h; ++r) {
            int seed = -1;
            for (int d = 0; d <= 40 && seed < 0; ++d) {
                if (ox - d >= 0 && opaque(ox - d, r)) {
                    seed = ox - d;
                } else if (ox + d < w && opaque(ox + d, r)) {
                    seed = ox + d;
                }
            }
            if (seed >= 0) {
                int lx = seed, rx = seed;
                while (lx > 0 && opaque(lx - 1, r)) --lx;
                while (rx < w - 1 && opaque(rx + 1, r)) ++rx;
                left = lx - ox;
                right = rx + 1 - ox;
            }
            rawL[size_t(r)] = left;
            rawR[size_t(r)] = right;
        }
        rec = names::Struct(self, other);
        vnl::RootScope keep(rec);
        vnl::Local ls = vnl::Array(self), rs = vnl::Array(self);
        vnl::SetOn(rec, var_left, ls);
        vnl::SetOn(rec, var_right, rs);
        vnl::SetOn(rec, var_origin_y, cell.oy);
        vnl::SetOn(rec, var_h, h);
        const std::vector<double> smoothL = SmoothedEdge(rawL, R), smoothR = SmoothedEdge(rawR, R);
        for (int r = 0; r < h; ++r) {
            VNL_CALL(array_push, ls, smoothL[size_t(r)]);
            VNL_CALL(array_push, rs, smoothR[size_t(r)]);
        }
        VNL_CALL(variable_struct_set, trunks, VNL_CALL(sprite_get_name, cell.sprite), rec);
    }
    VNL_CALL(buffer_delete, buf);
    return rec;
}

}  // namespace

VNL_SCRIPT(squirrel_frame_w) {
    VNL_LINE(1);
    VNL_RETURN(SquirrelSheetQuery(self, other, fn_sprite_get_width, kSprSquirrel) / 9);
}

VNL_SCRIPT(squirrel_frame_h) {
    VNL_LINE(2);
    VNL_RETURN(SquirrelSheetQuery(self, other, fn_sprite_get_height, kSprSquirrel));
}

VNL_SCRIPT(squirrel_offset) {
    VNL_LINE(5);
    const double mirror = vnl::Real(VNL_ARG(0));
    const vnl::Local angle(VNL_ARG(1));
    const double s = names::VisN(self, other, "squirrel_scale");
    const double dx = (vnl::Real(VNL_ARG(2)) - names::VisN(self, other, "squirrel_body_x")) * mirror * s;
    const double dy = (vnl::Real(VNL_ARG(3)) - names::VisN(self, other, "squirrel_body_y")) * s;
    const double c = vnl::Real(VNL_CALL(dcos, angle)), n = vnl::Real(VNL_CALL(dsin, angle));
    VNL_RETURN(vnl::Array(self, dx * c + dy * n, -dx * n + dy * c));
}

VNL_SCRIPT(squirrel_point) {
    VNL_LINE(8);
    const vnl::Local s(VNL_ARG(0));
    const vnl::Local o = VNL_CALL_SCRIPT(squirrel_offset, vnl::GetOn(s, var_mirror), vnl::GetOn(s, var_angle),
                                         VNL_ARG(1), VNL_ARG(2));
    VNL_RETURN(vnl::Array(self, names::Num(s, var_x) + vnl::Real(vnl::Item(o, 0)),
                          names::Num(s, var_y) + vnl::Real(vnl::Item(o, 1))));
}

VNL_SCRIPT(squirrel_trunk_edges) {
    VNL_LINE(10);
    const double sprite = vnl::Real(VNL_ARG(0));
    const vnl::Local trunks = TrunkTable(self, other);
    const vnl::Local key = VNL_CALL(sprite_get_name, sprite);
    if (vnl::Local known = VNL_CALL(variable_struct_get, trunks, key); RValue_Kind(&known) != VALUE_UNDEFINED)
        VNL_RETURN(known);
    VNL_LINE(12);
    VNL_RETURN(TraceTrunks(self, other, trunks, std::vector<double>{sprite}));
}

VNL_SCRIPT(squirrel_frames_build) {
    VNL_LINE(20);
    // A global never written reads as unset: no sprite yet (sprite 0 is no squirrel).
    if (const vnl::Local f = vnl::GetGlobal(var_squirrel_frames);
        RValue_Kind(&f) != VALUE_UNDEFINED && !RValue_IsUnset(&f) && vnl::Truth(VNL_CALL(sprite_exists, f))) {
        VNL_EXIT;
    }
    VNL_LINE(21);
    const vnl::Local fw = VNL_CALL_SCRIPT(squirrel_frame_w), fh = VNL_CALL_SCRIPT(squirrel_frame_h);
    // The nine frames side by side on one surface, drawn at once: the
    // sprite's frames are then taken from one read-back of it.
    const vnl::Local surf = VNL_CALL(surface_create, vnl::Mul(9, fw), fh);
    vnl::Local sprite = -1;
    VNL_LINE(22);
    SquirrelCopyBegin(self, other, surf);
    for (int i = 0; i < 9; ++i)
        VNL_CALL(draw_sprite_part, kSprSquirrel, 0, vnl::Mul(i, fw), 0, fw, fh, vnl::Mul(i, fw), 0);
    SquirrelCopyEnd(self, other);
    for (int i = 0; i < 9; ++i) {
        if (i == 0) {
            sprite = VNL_CALL(sprite_create_from_surface, surf, 0, 0, fw, fh, vnl::Bool(false), vnl::Bool(false),
                              names::Vis(self, other, "squirrel_body_x"), names::Vis(self, other, "squirrel_body_y"));
        } else {
            VNL_CALL(sprite_add_from_surface, sprite, surf, vnl::Mul(i, fw), 0, fw, fh, vnl::Bool(false),
                     vnl::Bool(false));
        }
    }
    VNL_LINE(23);
    VNL_CALL(surface_free, surf);
    vnl::SetGlobal(var_squirrel_frames, sprite);
    return result;
}

VNL_SCRIPT(squirrel_art_init) {
    VNL_LINE(30);
    // Missing (never written) until the first set-up has run.
    if (const vnl::Local ready = vnl::GetGlobal(var_squirrel_art_ready); RValue_Kind(&ready) == VALUE_BOOL && vnl::Truth(ready))
        VNL_EXIT;
    // The three trees' trunks traced from one read-back.
    const vnl::Local trunks = TrunkTable(self, other);
    std::vector<double> untraced;
    for (int spr : {kSprTree01, kSprTree02, kSprTree03}) {
        const vnl::Local known = VNL_CALL(variable_struct_get, trunks, VNL_CALL(sprite_get_name, spr));
        if (RValue_Kind(&known) == VALUE_UNDEFINED) untraced.push_back(spr);
    }
    if (!untraced.empty()) TraceTrunks(self, other, trunks, untraced);
    VNL_CALL_SCRIPT(squirrel_frames_build);
    vnl::SetGlobal(var_squirrel_art_ready, vnl::Bool(true));
    return result;
}

VNL_SCRIPT(squirrel_draw) {
    VNL_LINE(40);
    const vnl::Local s(VNL_ARG(0));
    VNL_CALL_SCRIPT(squirrel_frames_build);
    const double k = names::VisN(self, other, "squirrel_scale");
    VNL_CALL(draw_sprite_ext, vnl::GetGlobal(var_squirrel_frames), vnl::GetOn(s, var_frame), vnl::GetOn(s, var_x),
             vnl::GetOn(s, var_y), names::Num(s, var_mirror) * k, k, vnl::GetOn(s, var_angle), 0xFFFFFF, 1);
    return result;
}

// squirrel_view(): {x, y, w, h} of view 0's camera, or the screen size at
// (0, 0) when view 0 has none.
VNL_SCRIPT(squirrel_view) {
    VNL_LINE(50);
    const vnl::Local cam = vnl::GetBuiltin(self, var_view_camera, 0);
    vnl::Local v = names::Struct(self, other);
    vnl::RootScope keep(v);
    if (!names::Eq(vnl::Real(cam), -1)) {
        vnl::SetOn(v, var_x, VNL_CALL(camera_get_view_x, cam));
        vnl::SetOn(v, var_y, VNL_CALL(camera_get_view_y, cam));
        vnl::SetOn(v, var_w, VNL_CALL(camera_get_view_width, cam));
        vnl::SetOn(v, var_h, VNL_CALL(camera_get_view_height, cam));
    } else {
        vnl::SetOn(v, var_x, 0);
        vnl::SetOn(v, var_y, 0);
        vnl::SetOn(v, var_w, names::Vis(self, other, "screen_width_px"));
        vnl::SetOn(v, var_h, names::Vis(self, other, "screen_height_px"));
    }
    VNL_RETURN(v);
}

VNL_SCRIPT(mushroom_index_of) {
    VNL_LINE(60);
    const vnl::Local m(VNL_ARG(0));
    const vnl::Local list = vnl::GetGlobal(var_mushrooms);
    for (int32_t i = 0; i < names::Length(list); ++i) {
        if (Same(vnl::Item(list, i), m)) VNL_RETURN(i);
    }
    VNL_RETURN(-1);
}

}  // namespace scr_life
