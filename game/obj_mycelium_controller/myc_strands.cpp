// obj_mycelium_controller: strands. A strand's polyline is walked through
// the soil (myc_make_branch), kept as a Branch (myc_build_branch) and turned
// into a chain of small squares (myc_rasterize_branch) that the drawing
// caches in frozen vertex buffers (myc_cells_buffer, myc_growth_free_chunks).
#include <algorithm>
#include <cmath>
#include <vector>

#include "game/obj_mycelium_controller/obj_mycelium_controller.h"
#include "game/scr_world/scr_world_chunks.h"
#include "game/scr_visual/scr_visual.h"

namespace obj_mycelium_controller {
extern ::vnl::UnitRecords vnl_unit;

namespace hyphae {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(is_array, "is_array");
VNL_BUILTIN(is_struct, "is_struct");
VNL_BUILTIN(is_numeric, "is_numeric");
VNL_BUILTIN(is_undefined, "is_undefined");
VNL_BUILTIN(point_distance, "point_distance");
VNL_BUILTIN(lengthdir_x, "lengthdir_x");
VNL_BUILTIN(lengthdir_y, "lengthdir_y");
VNL_BUILTIN(angle_difference, "angle_difference");
VNL_BUILTIN(random, "random");
VNL_BUILTIN(random_range, "random_range");
VNL_BUILTIN(choose, "choose");
VNL_BUILTIN(variable_struct_exists, "variable_struct_exists");
VNL_BUILTIN(vertex_create_buffer, "vertex_create_buffer");
VNL_BUILTIN(vertex_begin, "vertex_begin");
VNL_BUILTIN(vertex_position, "vertex_position");
VNL_BUILTIN(vertex_colour, "vertex_colour");
VNL_BUILTIN(vertex_end, "vertex_end");
VNL_BUILTIN(vertex_freeze, "vertex_freeze");
VNL_BUILTIN(vertex_delete_buffer, "vertex_delete_buffer");
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(w);
VNL_VAR(points);
VNL_VAR(cells);
VNL_VAR(shoved);
VNL_VAR(swept);
VNL_VAR(start);
VNL_VAR(width);
VNL_VAR(bx1);
VNL_VAR(by1);
VNL_VAR(bx2);
VNL_VAR(by2);
VNL_VAR(branches);
VNL_VAR(chunks);
VNL_VAR(myc_segment_is_playable);
VNL_VAR(myc_core_color);
VNL_GLOBALVAR(myc_vformat);
VNL_STRING(chunks_name, "chunks");
VNL_STRING(strand_kink_min_deg, "strand_kink_min_deg");
VNL_STRING(strand_kink_max_deg, "strand_kink_max_deg");
VNL_STRING(strand_kink_cone_deg, "strand_kink_cone_deg");

int Length(CInstance* self, CInstance* other, const RValue& a) {
    if (!vnl::Truth(VNL_CALL(is_array, a))) return 0;
    return int(vnl::Real(VNL_CALL(array_length, a)));
}

vnl::Local Point(CInstance* self, CInstance* other, const vnl::Arg& px, const vnl::Arg& py) {
    vnl::Local p = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::SetOn(p, var_x, px);
    vnl::SetOn(p, var_y, py);
    return p;
}

// x and y are whole pixels around the middle of the square and w is its side; the corners are
// worked out only in myc_cells_buffer.
vnl::Local Cell(CInstance* self, CInstance* other, double cx, double cy, double cw) {
    vnl::Local c = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::SetOn(c, var_x, cx);
    vnl::SetOn(c, var_y, cy);
    vnl::SetOn(c, var_w, cw);
    return c;
}

double Distance(CInstance* self, CInstance* other, double x1, double y1, double x2, double y2) {
    return vnl::Real(VNL_CALL(point_distance, x1, y1, x2, y2));
}

// The visual tuning value named key.
vnl::Local Vis(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key);
}

// Takes the points and the width at the start and returns squares that thin out to 1 at the far
// end. The walk goes along the segments, spacing the squares by their own size so that wide parts
// need fewer of them. Fewer than two points, or points that all coincide, give an empty array.
VNL_SCRIPT(myc_rasterize_branch) {
    VNL_LINE(1);
    const vnl::Local pts = vnl::Value(VNL_ARG(0));
    const double width = vnl::Real(VNL_ARG(1));
    vnl::Local cells = vnl::Array(self);
    const int n = Length(self, other, pts);
    if (n < 2) VNL_RETURN(cells);
    // The points as numbers, read once.
    std::vector<double> px(static_cast<size_t>(n)), py(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const vnl::Local p = vnl::Item(pts, i);
        px[size_t(i)] = vnl::Real(vnl::GetOn(p, var_x));
        py[size_t(i)] = vnl::Real(vnl::GetOn(p, var_y));
    }
    VNL_LINE(3);
    std::vector<double> seg(static_cast<size_t>(n), 0.0);
    double total = 0;
    for (int i = 1; i < n; ++i) {
        seg[size_t(i)] = Distance(self, other, px[size_t(i - 1)], py[size_t(i - 1)], px[size_t(i)], py[size_t(i)]);
        total += seg[size_t(i)];
    }
    // Written as a negation so that a total that is not a number also ends here, before it could
    // become the divisor of u.
    if (!(total > 0)) VNL_RETURN(cells);
    VNL_LINE(5);
    // Whatever the points (a damaged save's may lie 1e308 apart), the walk
    // takes at most kMaxSteps steps: a strand never needs as many cells.
    constexpr long kMaxSteps = 1L << 16;
    long steps = 0;
    // acc is the length of the segments already walked. The far-off last position makes the first
    // square count as new.
    double acc = 0, lastX = -999999, lastY = -999999;
    for (int i = 1; i < n && steps < kMaxSteps; ++i) {
        const double s = seg[size_t(i)];
        // Two equal points in a row make a segment of length 0, which would divide by zero in t.
        if (!(s > 0)) continue;
        const double ax = px[size_t(i - 1)], ay = py[size_t(i - 1)], bx = px[size_t(i)], by = py[size_t(i)];
        for (double d = 0; d < s && steps < kMaxSteps; ++steps) {
            const double t = d / s;
            // u is the share of the whole strand, not of the segment, so the thinning runs on
            // smoothly across the bends. With segments of 30 and 10, the second starts at u =
            // 0.75, where a width of 5 has come down to 5 - 4 * 0.75 = 2.
            const double u = (acc + d) / total;
            // round: nearest, ties to even (the default rounding mode).
            const double cw = std::max(1.0, std::nearbyint(width + (1 - width) * u));
            const double cx = std::floor(ax + (bx - ax) * t);
            const double cy = std::floor(ay + (by - ay) * t);
            // Short steps can land on the same pixel again after rounding down; such a repeat is
            // dropped, though it still counts as a step towards the limit.
            if (cx != lastX || cy != lastY) {
                VNL_CALL(array_push, cells, Cell(self, other, cx, cy, cw));
                lastX = cx;
                lastY = cy;
            }
            // The step is one less than the side, so neighbouring squares overlap by a pixel: a
            // side of 5 moves on by 4. Sides of 1 and 2 both move by 1, since a step of 0 would
            // stop d from advancing.
            d += std::max(1.0, cw - 1);
        }
        acc += s;
    }
    VNL_LINE(7);
    // The loop stops short of the last point, so the tip is added here with side 1. It is added
    // even when the step limit cut the walk off.
    VNL_CALL(array_push, cells, Cell(self, other, std::floor(px[size_t(n - 1)]), std::floor(py[size_t(n - 1)]), 1));
    VNL_RETURN(cells);
}

// Takes the points, a start value that is stored as given, and the width. It returns undefined
// when the points are unusable, so callers must test the result. A single bad point rejects the
// whole branch. The points array is new, but the point structs in it are the caller's own, so
// changing one changes it for both.
VNL_SCRIPT(myc_build_branch) {
    VNL_LINE(1);
    const vnl::Local pts = vnl::Value(VNL_ARG(0));
    // A damaged save may hand anything: no array, no point, or a point
    // without numeric coordinates gives no branch.
    const int n = Length(self, other, pts);
    if (n < 1) VNL_RETURN(vnl::Local());
    vnl::Local a = vnl::Array(self);
    double bx1 = 0, by1 = 0, bx2 = 0, by2 = 0;
    for (int i = 0; i < n; ++i) {
        const vnl::Local p = vnl::Item(pts, i);
        if (!vnl::Truth(VNL_CALL(is_struct, p))) VNL_RETURN(vnl::Local());
        const vnl::Local px = vnl::GetOn(p, var_x);
        const vnl::Local py = vnl::GetOn(p, var_y);
        if (!vnl::Truth(VNL_CALL(is_numeric, px)) || !vnl::Truth(VNL_CALL(is_numeric, py))) VNL_RETURN(vnl::Local());
        const double x = vnl::Real(px), y = vnl::Real(py);
        if (i == 0) {
            // The box starts from the first point; starting from the zeros above would stretch it
            // to the room's corner. It encloses the points only: squares of side 6 reach 3 pixels
            // beyond it on the left and top.
            bx1 = bx2 = x;
            by1 = by2 = y;
        } else {
            bx1 = std::min(bx1, x), by1 = std::min(by1, y), bx2 = std::max(bx2, x), by2 = std::max(by2, y);
        }
        VNL_CALL(array_push, a, p);
    }
    VNL_LINE(3);
    // A lone point passes the checks above and gives a branch whose cells array is empty.
    vnl::Local cells = VNL_CALL_SCRIPT(myc_rasterize_branch, a, VNL_ARG(2));
    vnl::Local b = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::SetOn(b, var_points, a);
    vnl::SetOn(b, var_cells, cells);
    vnl::SetOn(b, var_shoved, false);
    vnl::SetOn(b, var_swept, 0);
    vnl::SetOn(b, var_start, VNL_ARG(1));
    vnl::SetOn(b, var_width, VNL_ARG(2));
    vnl::SetOn(b, var_bx1, bx1);
    vnl::SetOn(b, var_by1, by1);
    vnl::SetOn(b, var_bx2, bx2);
    vnl::SetOn(b, var_by2, by2);
    VNL_RETURN(b);
}

// Walks from x, y towards dir for len in a number of pieces, testing each against the soil, and
// hands the accepted points to myc_build_branch. Without kinks the centre line is straight and
// only the wobble bends it; with kinks the heading itself turns. Arguments 8 and 9 may be left
// out, meaning no piercing and no kinks. A blocked strand ends early, so the result may be shorter
// than len.
VNL_SCRIPT(myc_make_branch) {
    VNL_LINE(1);
    const vnl::Local x = vnl::Value(VNL_ARG(0)), y = vnl::Value(VNL_ARG(1)), dir = vnl::Value(VNL_ARG(2));
    const double len = vnl::Real(VNL_ARG(3));
    const double pieces = vnl::Real(VNL_ARG(4));
    const double jitter = vnl::Real(VNL_ARG(5));
    const vnl::Local width = vnl::Value(VNL_ARG(7));
    const vnl::Local pierce = vnl::IsNullish(VNL_ARG(8)) ? vnl::Local(false) : vnl::Value(VNL_ARG(8));
    const double kinks = vnl::IsNullish(VNL_ARG(9)) ? 0.0 : vnl::Real(VNL_ARG(9));
    VNL_LINE(2);
    vnl::Local pts = vnl::Array(self, Point(self, other, x, y));
    const double dirv = vnl::Real(dir);
    // h is the current heading and q the direction across it, along which the wobble is applied;
    // whenever h changes, q has to follow.
    double h = dirv, q = dirv + 90;
    // The radius handed to the soil test is half the width but at least 2: a width of 3 tests with
    // 2, a width of 10 with 5.
    const double r = std::max(2.0, vnl::Real(width) * 0.5);
    double m = 0;
    // s is the length of a piece and c the chance of a kink in it. A len of 120 with 8 pieces and
    // 2 kinks gives 15 and 0.25, which comes to two kinks on average. The floor of 1 avoids
    // dividing by zero pieces.
    const double s = len / std::max(1.0, pieces);
    const double c = kinks / std::max(1.0, pieces);
    double cx = vnl::Real(x), cy = vnl::Real(y);
    double lastX = cx, lastY = cy;
    const vnl::Local test = vnl::Get(self, var_myc_segment_is_playable);
    // The branch's segment tests share the world's numbers, boundary rows,
    // cave list and chunks: nothing between them changes the world.
    scr_world::chunks::TileQueryScope share;
    // lastX and lastY are captured by reference, so the test runs from the last accepted point
    // even though the walk moves on.
    auto playable = [&](double nx, double ny) {
        return vnl::Truth(vnl::CallMethod(self, other, test, lastX, lastY, nx, ny, r, pierce));
    };
    auto dx = [&](double l, double d) { return vnl::Real(VNL_CALL(lengthdir_x, l, d)); };
    auto dy = [&](double l, double d) { return vnl::Real(VNL_CALL(lengthdir_y, l, d)); };
    VNL_LINE(3);
    // With fewer than one piece the loop does not run and only the starting point is kept.
    for (double i = 1; i <= pieces; i += 1) {
        const double t = i / pieces;
        if (kinks > 0) {
            if (vnl::Real(VNL_CALL(random, 1)) < c) {
                const double mag = vnl::Real(VNL_CALL(random_range, Vis(self, other, str_strand_kink_min_deg),
                                                      Vis(self, other, str_strand_kink_max_deg)));
                const double sign = vnl::Real(VNL_CALL(choose, -1, 1));
                const double k = mag * sign;
                const double cone = vnl::Real(Vis(self, other, str_strand_kink_cone_deg));
                // The turn is measured against the original direction and clamped to the cone, so
                // repeated kinks cannot turn the strand back. With dir 270, h 300, a kink of 25
                // and a cone of 40, the difference of 55 is cut to 40 and h becomes 310.
                // angle_difference also handles the wrap at 360.
                const double diff = vnl::Real(VNL_CALL(angle_difference, h + k, dirv));
                h = dirv + std::min(cone, std::max(-cone, diff));
                q = h + 90;
            }
            cx += dx(s, h);
            cy += dy(s, h);
        } else {
            // Without kinks the centre is taken from the start each time, so no rounding error
            // builds up along the strand.
            cx = vnl::Real(x) + dx(len * t, dirv);
            cy = vnl::Real(y) + dy(len * t, dirv);
        }
        // Each wobble keeps 0.55 of the last one and adds 0.45 of a new random value, so it drifts
        // rather than jumps and stays within jitter. With a jitter of 10 and two draws of 10, m
        // goes to 4.5 and then 6.975.
        m = m * 0.55 + vnl::Real(VNL_CALL(random_range, -jitter, jitter)) * 0.45;
        // The wobble is full at the middle of the strand and falls to half at the end. It shifts
        // the point only, not cx and cy, so it does not add up from piece to piece.
        const double o = m * (1 - std::fabs(t - 0.5));
        double nx = cx + dx(o, q), ny = cy + dy(o, q);
        // A blocked point is retried without its wobble. If that fails too, a kinked strand that
        // is off its course turns back to the original direction and tries once from the last
        // accepted point. When nothing is left to try the walk breaks off and keeps the points it
        // has.
        if (!playable(nx, ny)) {
            nx = cx, ny = cy;
            if (!playable(nx, ny)) {
                if (kinks <= 0 || vnl::Equal(h, dirv)) break;
                h = dirv;
                q = dirv + 90;
                cx = lastX + dx(s, dirv);
                cy = lastY + dy(s, dirv);
                nx = cx, ny = cy;
                if (!playable(nx, ny)) break;
            }
        }
        VNL_CALL(array_push, pts, Point(self, other, nx, ny));
        lastX = nx, lastY = ny;
    }
    VNL_LINE(4);
    VNL_RETURN(VNL_CALL_SCRIPT(myc_build_branch, pts, VNL_ARG(6), width));
}

// Builds one vertex buffer from the cells from up to, but not including, to. An empty range
// returns -2, which myc_growth_free_chunks passes over. The caller owns the buffer and must have
// it deleted, and must keep the range within the array.
VNL_SCRIPT(myc_cells_buffer) {
    VNL_LINE(1);
    const double from = vnl::Real(VNL_ARG(1)), to = vnl::Real(VNL_ARG(2));
    if (to <= from) VNL_RETURN(-2);
    const vnl::Local cells = vnl::Value(VNL_ARG(0));
    VNL_LINE(2);
    vnl::Local buf = VNL_CALL(vertex_create_buffer);
    VNL_CALL(vertex_begin, buf, vnl::GetGlobal(var_myc_vformat));
    const vnl::Local colour = vnl::Get(self, var_myc_core_color);
    VNL_LINE(3);
    for (double k = from; k < to; k += 1) {
        const vnl::Local c = vnl::Item(cells, k);
        const double cw = vnl::Real(vnl::GetOn(c, var_w));
        // Half is cut to a whole number so that the corners stay on whole pixels: side 5 at x
        // covers x - 2 to x + 3, side 4 covers x - 2 to x + 2.
        const double half = std::trunc(cw / 2);
        const double x1 = vnl::Real(vnl::GetOn(c, var_x)) - half, y1 = vnl::Real(vnl::GetOn(c, var_y)) - half;
        const double x2 = x1 + cw, y2 = y1 + cw;
        // Six corners make two triangles that share the diagonal from top right to bottom left.
        const double corners[6][2] = {{x1, y1}, {x2, y1}, {x1, y2}, {x2, y1}, {x2, y2}, {x1, y2}};
        for (const auto& v : corners) {
            // Position and then colour is the order of the format Create builds; the two must be
            // changed together.
            VNL_CALL(vertex_position, buf, v[0], v[1]);
            VNL_CALL(vertex_colour, buf, colour, 1);
        }
    }
    VNL_LINE(4);
    VNL_CALL(vertex_end, buf);
    VNL_CALL(vertex_freeze, buf);
    VNL_RETURN(buf);
}

VNL_SCRIPT(myc_growth_free_chunks) {
    VNL_LINE(1);
    const vnl::Local branches = vnl::GetOn(VNL_ARG(0), var_branches);
    const int n = Length(self, other, branches);
    for (int i = 0; i < n; ++i) {
        const vnl::Local b = vnl::Item(branches, i);
        // myc_build_branch adds no chunks field, so a branch that was never cached has nothing to
        // free and reading the field would fail.
        if (!vnl::Truth(VNL_CALL(variable_struct_exists, b, str_chunks_name))) continue;
        const vnl::Local chunks = vnl::GetOn(b, var_chunks);
        const int k = Length(self, other, chunks);
        for (int j = 0; j < k; ++j) {
            const vnl::Local id = vnl::Item(chunks, j);
            if (vnl::GreaterEqual(id, 0)) VNL_CALL(vertex_delete_buffer, id);
        }
        // The ids are dead once deleted. The empty array keeps a second call from deleting them
        // again.
        vnl::SetOn(b, var_chunks, vnl::Array(self));
    }
    return result;
}

}  // namespace hyphae
}  // namespace obj_mycelium_controller
