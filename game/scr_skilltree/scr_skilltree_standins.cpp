// STAND-INS (upgrade-tree hyphae issue): the hypha drawing and its cell
// quads, which only note their calls: the built hyphae are not drawn yet.
// Drop this file when the drawing lands.
#include "game/scr_skilltree/scr_skilltree.h"

namespace scr_skilltree::hyphae {


std::vector<std::string>& StandinCallsForTests() {
    static std::vector<std::string> calls;
    return calls;
}

namespace {
void Note(const char* name) { StandinCallsForTests().push_back(name); }
}  // namespace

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
