// scr_skilltree: drawing a hypha under the tree view's pan and zoom. The
// world matrix maps tree units to the screen for the call; a fully grown
// hypha is baked once into a frozen vertex buffer (six vertices per cell)
// and submitted; a growing one draws the grown prefix of each branch as
// immediate triangle lists of at most 600 vertices.
#include <algorithm>
#include <cmath>

#include "game/scr_skilltree/scr_skilltree.h"

namespace scr_skilltree::hyphae {

VNL_BUILTIN(matrix_get, "matrix_get");
VNL_BUILTIN(matrix_set, "matrix_set");
VNL_BUILTIN(matrix_build, "matrix_build");
VNL_BUILTIN(draw_global_exists, "variable_global_exists");
VNL_BUILTIN(vertex_create_buffer, "vertex_create_buffer");
VNL_BUILTIN(vertex_begin, "vertex_begin");
VNL_BUILTIN(vertex_position, "vertex_position");
VNL_BUILTIN(vertex_colour, "vertex_colour");
VNL_BUILTIN(vertex_end, "vertex_end");
VNL_BUILTIN(vertex_freeze, "vertex_freeze");
VNL_BUILTIN(vertex_submit, "vertex_submit");
VNL_BUILTIN(draw_primitive_begin, "draw_primitive_begin");
VNL_BUILTIN(draw_primitive_end, "draw_primitive_end");
VNL_BUILTIN(draw_vertex_color, "draw_vertex_color");
VNL_VAR(myc_vformat);
// The hypha's vbuf member (the build file has a record of that name too).
::vnl::VariableRecord var_drawn_vbuf{vnl_unit, "vbuf", false};
VNL_STRING(myc_vformat_name, "myc_vformat");

namespace draw_detail {

constexpr double kDrawEpsilon = 0.00001;
constexpr int kWorldMatrix = 2, kTriangleList = 4, kPrimitiveMax = 600;

struct Quad {
    double x[6], y[6];
};

double Num(const RValue& s, const char* name) {
    const RValue* v = RValue_Kind(&s) == VALUE_OBJECT ? s.pObj->FindVariable(name) : nullptr;
    return v != nullptr ? RValue_AsReal(v) : 0;
}
vnl::Local Member(const RValue& s, const char* name) {
    const RValue* v = RValue_Kind(&s) == VALUE_OBJECT ? s.pObj->FindVariable(name) : nullptr;
    return v != nullptr ? vnl::Local(*v) : vnl::Local();
}
int32_t Count(const RValue& a) { return RValue_Kind(&a) == VALUE_ARRAY ? a.pRefArray->length : 0; }

// The cell's square: half = w div 2, (x0, y0) = (x, y) - half, w wide; two
// triangles (x0, y0) (x1, y0) (x0, y1), (x1, y0) (x1, y1) (x0, y1).
Quad QuadOf(const RValue& cell) {
    const double w = Num(cell, "w");
    const double half = std::trunc(w / 2);
    const double x0 = Num(cell, "x") - half, y0 = Num(cell, "y") - half, x1 = x0 + w, y1 = y0 + w;
    return {{x0, x1, x0, x1, x1, x0}, {y0, y0, y1, y0, y1, y1}};
}

}  // namespace draw_detail

// tree_hypha_cell_quad(cell, colour): the cell's six vertices into the
// primitive being built.
VNL_SCRIPT(tree_hypha_cell_quad) {
    using namespace draw_detail;
    VNL_LINE(1);
    const Quad q = QuadOf(VNL_ARG(0));
    for (int k = 0; k < 6; ++k) VNL_CALL(draw_vertex_color, q.x[k], q.y[k], VNL_ARG(1), 1);
    return result;
}

// tree_hypha_draw(h, ox, oy, zoom, colour, progress): under the matrix
// translate (ox, oy) x zoom; baked and submitted once grown (with the
// controller's vertex format), else the grown prefix of each branch; the
// world matrix put back on both paths.
VNL_SCRIPT(tree_hypha_draw) {
    using namespace draw_detail;
    VNL_LINE(1);
    const vnl::Local h = vnl::Value(VNL_ARG(0));
    const vnl::Local saved = VNL_CALL(matrix_get, kWorldMatrix);
    VNL_CALL(matrix_set, kWorldMatrix, VNL_CALL(matrix_build, VNL_ARG(1), VNL_ARG(2), 0, 0, 0, 0, VNL_ARG(3), VNL_ARG(3), 1));
    const double progress = vnl::Real(VNL_ARG(5));
    const vnl::Local branches = Member(h, "branches");
    VNL_LINE(2);
    if ((progress >= 1 || std::fabs(progress - 1) <= kDrawEpsilon) &&
        vnl::Truth(VNL_CALL(draw_global_exists, str_myc_vformat_name))) {
        if (vnl::Less(Member(h, "vbuf"), 0)) {
            VNL_LINE(3);
            const vnl::Local buffer = VNL_CALL(vertex_create_buffer);
            VNL_CALL(vertex_begin, buffer, vnl::GetGlobal(var_myc_vformat));
            for (int32_t b = 0; b < Count(branches); ++b) {
                const vnl::Local cells = Member(vnl::Item(branches, b), "cells");
                for (int32_t c = 0; c < Count(cells); ++c) {
                    const Quad q = QuadOf(vnl::Item(cells, c));
                    for (int k = 0; k < 6; ++k) {
                        VNL_CALL(vertex_position, buffer, q.x[k], q.y[k]);
                        VNL_CALL(vertex_colour, buffer, VNL_ARG(4), 1);
                    }
                }
            }
            VNL_CALL(vertex_end, buffer);
            VNL_CALL(vertex_freeze, buffer);
            vnl::SetOn(h, var_drawn_vbuf, buffer);
        }
        VNL_LINE(4);
        VNL_CALL(vertex_submit, Member(h, "vbuf"), kTriangleList, -1);
        VNL_CALL(matrix_set, kWorldMatrix, saved);
        return result;
    }
    VNL_LINE(5);
    int count = 0;
    const double reach = progress * Num(h, "total");
    VNL_CALL(draw_primitive_begin, kTriangleList);
    for (int32_t b = 0; b < Count(branches); ++b) {
        const vnl::Local br = vnl::Item(branches, b);
        const double t = std::clamp((reach - Num(br, "start")) / std::max(0.001, Num(br, "span")), 0.0, 1.0);
        if (t <= 0 || std::fabs(t) <= kDrawEpsilon) continue;
        const vnl::Local cells = Member(br, "cells");
        for (int32_t c = 0; c < Count(cells); ++c) {
            const vnl::Local cell = vnl::Item(cells, c);
            const double d = Num(cell, "d");
            if (d > t && std::fabs(d - t) > kDrawEpsilon) break;
            VNL_CALL_SCRIPT(tree_hypha_cell_quad, cell, VNL_ARG(4));
            count += 6;
            if (count >= kPrimitiveMax) {
                VNL_CALL(draw_primitive_end);
                VNL_CALL(draw_primitive_begin, kTriangleList);
                count = 0;
            }
        }
    }
    VNL_CALL(draw_primitive_end);
    VNL_LINE(6);
    VNL_CALL(matrix_set, kWorldMatrix, saved);
    return result;
}

}  // namespace scr_skilltree::hyphae
