// Stand-ins of the world queries that the mycelium controller calls, until
// the chunk pipeline and the caves land (they live in scr_world then). They
// read the chunks already in world.chunks and generate nothing: a missing
// chunk or row reads as soft soil. Drop with scr_world_standins.cpp when the
// real ones merge.
#pragma once

#include <array>
#include <vector>

#include "runner/Script/CompiledGame.h"

namespace scr_world {
// world_tile_at(x, y): -1 outside or above the surface, 0 soft, 1 hard, 2 stone, 3 water.
VNL_DECLARE_SCRIPT(world_tile_at);
// world_water_shown_at(x, y): the ocean below its line, a lake below its water line.
VNL_DECLARE_SCRIPT(world_water_shown_at);
// world_is_passable(x, y): not above the surface, and not stone unless bal("stone_passable") > 0.
VNL_DECLARE_SCRIPT(world_is_passable);
// world_is_deep_soil(x, y): hard soil at or below the deep row.
VNL_DECLARE_SCRIPT(world_is_deep_soil);
// world_soil_water_factor(x, y): 1 off hard soil, else the hard or deep multiplier.
VNL_DECLARE_SCRIPT(world_soil_water_factor);
// world_travel_cost(x, y, bonus): 1 off hard soil, else 1 / clamp(m + bonus, 0.05, 1).
VNL_DECLARE_SCRIPT(world_travel_cost);
// water_total(): 1000000 with infinite water, else the free water and every source's amount.
VNL_DECLARE_SCRIPT(water_total);
// world_cave_solid_any(x, y): false, unless a test gave solid cave rectangles.
VNL_DECLARE_SCRIPT(world_cave_solid_any);

// For tests only: the rectangles {x1, y1, x2, y2} (right and bottom edges
// excluded) where world_cave_solid_any answers true. Empty by default.
void SetSolidCaveRectsForTests(std::vector<std::array<double, 4>> rects);
}  // namespace scr_world
