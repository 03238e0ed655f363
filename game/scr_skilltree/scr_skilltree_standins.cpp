// STAND-INS (upgrade-tree hyphae issue): the hypha build, cache and
// drawing, with the least the tree view needs: one empty record per id and
// a drawing that only notes its call. tree_hypha_length forwards to the
// mycelium controller issue's stand-in. Drop this file when the hyphae land.
#include "game/scr_logo/scr_logo_standins.h"
#include "game/scr_skilltree/scr_skilltree.h"

namespace scr_skilltree::hyphae {

VNL_BUILTIN(standin_new_object, "@@NewVNLObject@@");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_BUILTIN(variable_struct_set, "variable_struct_set");
VNL_VAR(tree_hyphae);
VNL_VAR(branches);
VNL_VAR(vbuf);
VNL_VAR(total);
VNL_VAR(main_len);

std::vector<std::string>& StandinCallsForTests() {
    static std::vector<std::string> calls;
    return calls;
}

namespace {
void Note(const char* name) { StandinCallsForTests().push_back(name); }
}  // namespace

namespace {
vnl::Local EmptyHypha(CInstance* self, CInstance* other) {
    vnl::Local h = vnl::EmptyStruct(self, other, fn_standin_new_object);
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
        vnl::SetGlobal(var_tree_hyphae, vnl::EmptyStruct(self, other, fn_standin_new_object));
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

}  // namespace scr_skilltree::hyphae
