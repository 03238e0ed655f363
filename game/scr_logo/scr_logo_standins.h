// Stand-ins of the skill tree's functions that other units call before the
// skill tree lands. Drop with scr_logo_standins.cpp when the real ones merge.
#pragma once

#include "runner/Script/CompiledGame.h"

namespace scr_logo {
// tree_hypha_length(id): the length in tree-view pixels of the strand that
// leads to the node: 1 when the node or its parent has no record, else 1.3 x
// the straight distance between their upg_tree_pos (no built strands yet).
VNL_DECLARE_SCRIPT(tree_hypha_length);
}  // namespace scr_logo
