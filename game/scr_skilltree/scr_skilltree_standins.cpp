// STAND-INS (upgrade-tree hyphae issue): the guide lines, the hypha walk,
// cells, build, cache and drawing, and the leaf wraps, with the least the
// tree view needs: a straight guide, one record per id, drawings that only
// note their call. tree_hypha_length forwards to the mycelium controller
// issue's stand-in. Drop this file when the hyphae land.
#include "game/scr_logo/scr_logo_standins.h"
#include "game/scr_skilltree/scr_skilltree.h"

namespace scr_skilltree::hyphae {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(draw_set_colour, "draw_set_colour");
VNL_BUILTIN(draw_set_alpha, "draw_set_alpha");
VNL_BUILTIN(draw_line_width, "draw_line_width");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_BUILTIN(variable_struct_set, "variable_struct_set");
VNL_VAR(tree_hyphae);
VNL_VAR(id);
VNL_VAR(branches);
VNL_VAR(vbuf);
VNL_VAR(total);
VNL_VAR(main_len);
VNL_VAR(x);
VNL_VAR(y);

std::vector<std::string>& StandinCallsForTests() {
    static std::vector<std::string> calls;
    return calls;
}

namespace {
void Note(const char* name) { StandinCallsForTests().push_back(name); }
}  // namespace

// Stand-in: tree_draw_guide(x1, y1, x2, y2, width, colour, alpha, via): a
// straight line; nothing at alpha <= 0; alpha 1 after.
VNL_SCRIPT(tree_draw_guide) {
    VNL_LINE(1);
    Note("tree_draw_guide");
    if (vnl::LessEqual(VNL_ARG(6), 0)) return result;
    VNL_CALL(draw_set_colour, VNL_ARG(5));
    VNL_CALL(draw_set_alpha, VNL_ARG(6));
    VNL_CALL(draw_line_width, VNL_ARG(0), VNL_ARG(1), VNL_ARG(2), VNL_ARG(3), VNL_ARG(4));
    VNL_CALL(draw_set_alpha, 1);
    return result;
}

// Stand-in: tree_bend_point(x0, y0, cx, cy, x1, y1, t): the start point.
VNL_SCRIPT(tree_bend_point) {
    VNL_LINE(1);
    Note("tree_bend_point");
    vnl::Local p = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    GCRootScope keep(p.pObj);
    vnl::SetOn(p, var_x, VNL_ARG(0));
    vnl::SetOn(p, var_y, VNL_ARG(1));
    VNL_RETURN(p);
}

// Stand-in: tree_hypha_walk(...): no points.
VNL_SCRIPT(tree_hypha_walk) {
    Note("tree_hypha_walk");
    VNL_RETURN(vnl::Array(self));
}

// Stand-in: tree_hypha_cells(points, width): no cells.
VNL_SCRIPT(tree_hypha_cells) {
    Note("tree_hypha_cells");
    VNL_RETURN(vnl::Array(self));
}

namespace {
vnl::Local EmptyHypha(CInstance* self, CInstance* other) {
    vnl::Local h = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    GCRootScope keep(h.pObj);
    vnl::SetOn(h, var_branches, vnl::Array(self));
    vnl::SetOn(h, var_vbuf, -1);
    vnl::SetOn(h, var_total, 1);
    vnl::SetOn(h, var_main_len, 0);
    return h;
}
}  // namespace

// Stand-in: tree_hypha_build(...): a hypha without branches.
VNL_SCRIPT(tree_hypha_build) {
    Note("tree_hypha_build");
    VNL_RETURN(EmptyHypha(self, other));
}

// Stand-in: tree_hypha_get(id, ax, ay, bx, by, via): one empty hypha per id
// in the global struct tree_hyphae.
VNL_SCRIPT(tree_hypha_get) {
    VNL_LINE(1);
    Note("tree_hypha_get");
    vnl::Local table = vnl::GetGlobal(var_tree_hyphae);
    if (RValue_Kind(&table) != VALUE_OBJECT) {
        vnl::SetGlobal(var_tree_hyphae, vnl::EmptyStruct(self, other, fn_NewVNLObject));
        table = vnl::GetGlobal(var_tree_hyphae);
    }
    vnl::Local h = VNL_CALL(variable_struct_get, table, VNL_ARG(0));
    if (RValue_Kind(&h) == VALUE_OBJECT) VNL_RETURN(h);
    h = EmptyHypha(self, other);
    VNL_CALL(variable_struct_set, table, VNL_ARG(0), h);
    VNL_RETURN(h);
}

// Stand-in: tree_hypha_length(id): the mycelium controller issue's stand-in.
VNL_SCRIPT(tree_hypha_length) {
    VNL_LINE(1);
    VNL_RETURN(vnl::CallScript(self, other, scr_logo::vnl_Script_tree_hypha_length, VNL_ARG(0)));
}

// Stand-in: tree_hypha_cell_quad(...): nothing.
VNL_SCRIPT(tree_hypha_cell_quad) {
    Note("tree_hypha_cell_quad");
    return result;
}

// Stand-in: tree_hypha_draw(h, ox, oy, zoom, colour, progress): notes its call.
VNL_SCRIPT(tree_hypha_draw) {
    Note("tree_hypha_draw");
    return result;
}

// Stand-in: tree_draw_leaf_wrap(x, y, r, colour, alpha, w): notes its call.
VNL_SCRIPT(tree_draw_leaf_wrap) {
    Note("tree_draw_leaf_wrap");
    return result;
}

}  // namespace scr_skilltree::hyphae
