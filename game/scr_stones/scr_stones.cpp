// scr_stones: the stone terrain. A stand-in: world_stone_covers answers that no
// point holds stone, until the stone cells are built.
#include "game/scr_stones/scr_stones.h"

namespace scr_stones {

VNL_UNIT();

namespace {
bool g_stoneEverywhere = false;
int64_t g_calls = 0;
}  // namespace

void SetStoneEverywhereForTests(bool everywhere) {
    g_stoneEverywhere = everywhere;
    g_calls = 0;
}
int64_t StoneCoversCallsForTests() { return g_calls; }

VNL_SCRIPT(world_stone_covers) {
    ++g_calls;
    VNL_RETURN(vnl::Bool(g_stoneEverywhere));
}

VNL_SCRIPT_ROWS(scr_stones,
                VNL_ROW_SCRIPT(world_stone_covers));

}  // namespace scr_stones
