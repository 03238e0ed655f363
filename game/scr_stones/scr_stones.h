// scr_stones: what the other units of the game call directly.
#pragma once

#include <cstdint>

#include "runner/Script/CompiledGame.h"

namespace scr_stones {
// world_stone_covers(chunk, x, y): whether a stone cell of the chunk holds the
// world point. A stand-in until the stone cells exist: no point holds stone.
VNL_DECLARE_SCRIPT(world_stone_covers);

// For tests only (no script reaches it): makes the stand-in answer "stone"
// everywhere (true) or nowhere (false, the default), and counts its calls
// from there on.
void SetStoneEverywhereForTests(bool everywhere);
int64_t StoneCoversCallsForTests();

extern const vnl::Unit kUnit;
}  // namespace scr_stones
