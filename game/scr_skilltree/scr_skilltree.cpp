// scr_skilltree: the unit's records, its global code and its list. The
// global code binds the asset's 21 functions, in the order the asset
// declares them, to global variables of their names as methods of the
// global object, and does nothing else.
#include "game/scr_skilltree/scr_skilltree.h"

#define SCR_SKILLTREE_BOUND(X)                                                                                     \
    X(strand, tree_seed) X(strand, tree_strand_point) X(strand, tree_noise) X(strand, tree_strand_path)            \
    X(strand, tree_draw_hair) X(strand, tree_draw_strand) X(strand, tree_draw_glow) X(icons, tree_draw_level_ring) \
    X(icons, tree_icon_box) X(icons, tree_icon_scale) X(icons, tree_draw_icon) X(hyphae, tree_draw_guide)          \
    X(hyphae, tree_bend_point) X(hyphae, tree_hypha_walk) X(hyphae, tree_hypha_cells) X(hyphae, tree_hypha_build)  \
    X(hyphae, tree_hypha_get) X(hyphae, tree_hypha_length) X(hyphae, tree_hypha_cell_quad)                         \
    X(hyphae, tree_hypha_draw) X(hyphae, tree_draw_leaf_wrap)

namespace scr_skilltree {

VNL_UNIT();

namespace bindings {

#define SCR_SKILLTREE_VAR(ns, name) VNL_VAR(name);
SCR_SKILLTREE_BOUND(SCR_SKILLTREE_VAR)
#undef SCR_SKILLTREE_VAR

VNL_GLOBAL_SCRIPT(scr_skilltree) {
    VNL_LINE(1);
#define SCR_SKILLTREE_BIND(ns, name) vnl::SetGlobal(var_##name, vnl::Method(self, ns::vnl_Script_##name));
    SCR_SKILLTREE_BOUND(SCR_SKILLTREE_BIND)
#undef SCR_SKILLTREE_BIND
    return result;
}

}  // namespace bindings

#define SCR_SKILLTREE_ROW(ns, name) \
    , ::vnl::ScriptRow<false, false>("vnl_Script_" #name, ns::vnl_Script_##name, ns::vnl_Script_##name, \
                                     &ns::row_##name)

VNL_SCRIPT_ROWS(scr_skilltree,
                ::vnl::GlobalScriptRow("vnl_GlobalScript_scr_skilltree", bindings::vnl_GlobalScript_scr_skilltree,
                                       &bindings::row_scr_skilltree)
                    SCR_SKILLTREE_BOUND(SCR_SKILLTREE_ROW));

#undef SCR_SKILLTREE_ROW

}  // namespace scr_skilltree
