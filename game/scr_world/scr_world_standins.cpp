// Stand-ins for the caves and bones, the stone painters and lookups and the
// loose stones (see scr_world_standins.h): each does nothing, answers "no
// cave wall" and "no stone", or lists no surface obstacle, until its real
// function lands. Tests reach them through the world code's call spy
// (SetCallSpyForTests), never through these bodies.
#include "game/scr_world/scr_world_standins.h"

namespace scr_world {
extern ::vnl::UnitRecords vnl_unit;

namespace standins {


// caves_extend(x): the cave layout is not built; nothing to extend.
VNL_SCRIPT(caves_extend) { return result; }
// world_paint_bones(chunk, layer): no bones yet.
VNL_SCRIPT(world_paint_bones) { return result; }
// world_clear_caves(chunk): no caves to clear.
VNL_SCRIPT(world_clear_caves) { return result; }
// world_cave_solid_any(x, y): no cave wall anywhere.
VNL_SCRIPT(world_cave_solid_any) { VNL_RETURN(vnl::Bool(false)); }
// world_paint_stone_clusters(chunk, i), world_paint_stone_pillar(chunk, i):
// no stone tiles (the real ones paint none either while stones_enabled is 0).
VNL_SCRIPT(world_paint_stone_clusters) { return result; }
VNL_SCRIPT(world_paint_stone_pillar) { return result; }
// world_obstacles_at_chunk(chunk): no surface obstacles, [].
VNL_SCRIPT(world_obstacles_at_chunk) { VNL_RETURN(vnl::Array(self)); }
// world_paint_surface_wall(chunk), world_paint_stone_deposits(chunk, layer),
// world_paint_maze_part(chunk, obstacle), world_paint_clusters(chunk, layer):
// no stone cells.
VNL_SCRIPT(world_paint_surface_wall) { return result; }
VNL_SCRIPT(world_paint_stone_deposits) { return result; }
VNL_SCRIPT(world_paint_maze_part) { return result; }
VNL_SCRIPT(world_paint_clusters) { return result; }
// stone_solid_at(chunk, x, y): no stone cell anywhere.
VNL_SCRIPT(stone_solid_at) { VNL_RETURN(vnl::Bool(false)); }
// world_paint_stones(chunk, layer): no loose stones.
VNL_SCRIPT(world_paint_stones) { return result; }

}  // namespace standins
}  // namespace scr_world
