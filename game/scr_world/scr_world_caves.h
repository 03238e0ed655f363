// scr_world's caves and bones: the cave kinds, placing a cave, the seeded
// cave layout and its blue caves, the big skeletons (scr_world_caves.cpp); the
// cave masks and outlines (scr_world_cave_masks.cpp); cave solidity, the clear
// zones and the clearing of chunks (scr_world_cave_zones.cpp); the bone kinds,
// buried bones and their drawing (scr_world_bones.cpp). Their rows stand in
// scr_world's list through SCR_WORLD_CAVE_ROWS.
#pragma once

#include <array>
#include <vector>

#include "runner/Script/CompiledGame.h"

namespace scr_world {

namespace caves {
extern QXCFunctionRef row_cave_defs;
extern QXCFunctionRef row_cave_def;
extern QXCFunctionRef row_cave_range;
extern QXCFunctionRef row_cave_place;
extern QXCFunctionRef row_cave_host_pick;
extern QXCFunctionRef row_world_cave_rects;
extern QXCFunctionRef row_cave_blue_place;
extern QXCFunctionRef row_caves_extend;
extern QXCFunctionRef row_world_big_bones;
// cave_defs() (the five kinds, one array for the run), cave_def(id) (blue for
// an unknown id), cave_range(range, t).
VNL_DECLARE_SCRIPT(cave_defs);
VNL_DECLARE_SCRIPT(cave_def);
VNL_DECLARE_SCRIPT(cave_range);
// cave_place(placed, kind_id, cave_id, want_x, want_y, band_top, band_bottom,
// avoid) -> the CaveRect appended to placed, or undefined;
// cave_host_pick(hosts, side, distance) -> a host not yet used, or undefined.
VNL_DECLARE_SCRIPT(cave_place);
VNL_DECLARE_SCRIPT(cave_host_pick);
// world_cave_rects() -> the world's cave list (cached per start and seed);
// cave_blue_place(rects, state, cave_id, want_x, want_y); caves_extend(x).
VNL_DECLARE_SCRIPT(world_cave_rects);
// Moves each time world_cave_rects starts a list of its own (a new world, a
// new key): whoever keeps what it read from an earlier list keeps this beside
// it, since a new list and its records may lie where a freed earlier one did.
uint64_t CaveListBuilds();
// Moves whenever the cave list may change: a build, a placement, an
// extension, a chunk looked up or generated (which may extend it).
uint64_t CaveListChanges();
void NoteCaveListMayChange();
VNL_DECLARE_SCRIPT(cave_blue_place);
VNL_DECLARE_SCRIPT(caves_extend);
// world_big_bones() -> [t_rex, ufo], cached per start and seed.
VNL_DECLARE_SCRIPT(world_big_bones);
}  // namespace caves

namespace cave_masks {
extern QXCFunctionRef row_caves_mask_init;
extern QXCFunctionRef row_cave_hash;
extern QXCFunctionRef row_cave_branch_points;
extern QXCFunctionRef row_cave_outline_build;
// caves_mask_init() (global.cave_masks, once), cave_hash(seed, index, salt),
// cave_branch_points(start, dir, len, seed), cave_outline_build(mask, def).
VNL_DECLARE_SCRIPT(caves_mask_init);
VNL_DECLARE_SCRIPT(cave_hash);
VNL_DECLARE_SCRIPT(cave_branch_points);
VNL_DECLARE_SCRIPT(cave_outline_build);
}  // namespace cave_masks

namespace cave_zones {
extern QXCFunctionRef row_cave_solid_at;
extern QXCFunctionRef row_world_cave_solid_any;
extern QXCFunctionRef row_world_cave_hits;
extern QXCFunctionRef row_world_clear_zones;
extern QXCFunctionRef row_world_clear_caves;
// cave_solid_at(cave, x, y), world_cave_solid_any(x, y),
// world_cave_hits(x1, y1, x2, y2, pad), world_clear_zones(),
// world_clear_caves(chunk).
VNL_DECLARE_SCRIPT(cave_solid_at);
VNL_DECLARE_SCRIPT(world_cave_solid_any);
VNL_DECLARE_SCRIPT(world_cave_hits);
VNL_DECLARE_SCRIPT(world_clear_zones);
VNL_DECLARE_SCRIPT(world_clear_caves);
}  // namespace cave_zones

namespace bones {
extern QXCFunctionRef row_bone_kinds;
extern QXCFunctionRef row_bone_kind_weight;
extern QXCFunctionRef row_bone_kind_pick;
extern QXCFunctionRef row_world_paint_bones;
extern QXCFunctionRef row_world_draw_bones;
// bone_kinds() (six kinds, one array for the run), bone_kind_weight(kind,
// depth), bone_kind_pick(r, depth) -> {kind, share}, world_paint_bones(chunk,
// layer), world_draw_bones(view_x, view_y, view_w, view_h).
VNL_DECLARE_SCRIPT(bone_kinds);
VNL_DECLARE_SCRIPT(bone_kind_weight);
VNL_DECLARE_SCRIPT(bone_kind_pick);
VNL_DECLARE_SCRIPT(world_paint_bones);
VNL_DECLARE_SCRIPT(world_draw_bones);
}  // namespace bones

using caves::vnl_Script_cave_defs;
using caves::vnl_Script_cave_def;
using caves::vnl_Script_cave_range;
using caves::vnl_Script_cave_place;
using caves::vnl_Script_cave_host_pick;
using caves::vnl_Script_world_cave_rects;
using caves::vnl_Script_cave_blue_place;
using caves::vnl_Script_caves_extend;
using caves::vnl_Script_world_big_bones;
using cave_masks::vnl_Script_caves_mask_init;
using cave_masks::vnl_Script_cave_hash;
using cave_masks::vnl_Script_cave_branch_points;
using cave_masks::vnl_Script_cave_outline_build;
using cave_zones::vnl_Script_cave_solid_at;
using cave_zones::vnl_Script_world_cave_solid_any;
using cave_zones::vnl_Script_world_cave_hits;
using cave_zones::vnl_Script_world_clear_zones;
using cave_zones::vnl_Script_world_clear_caves;
using bones::vnl_Script_bone_kinds;
using bones::vnl_Script_bone_kind_weight;
using bones::vnl_Script_bone_kind_pick;
using bones::vnl_Script_world_paint_bones;
using bones::vnl_Script_world_draw_bones;

// For tests only (no script reaches them): zones that world_clear_zones
// returns instead of the world's caves and skeletons while the list is not
// empty, each {x1, y1, x2, y2}; and rectangles {x1, y1, x2, y2} (right and
// bottom edges open) that world_cave_solid_any reports as wall instead of the
// caves while that list is not empty.
void SetCaveZonesForTests(std::vector<std::array<double, 4>> zones);
void SetSolidCaveRectsForTests(std::vector<std::array<double, 4>> rects);
// For tests only: forgets the caches of the cave and bone functions.
void ResetCavesForTests();

}  // namespace scr_world

#define SCR_WORLD_CAVE_ROW_(ns, name) \
    ::vnl::ScriptRow<false, false>("vnl_Script_" #name, ::scr_world::ns::vnl_Script_##name, &::scr_world::ns::row_##name)
#define SCR_WORLD_CAVE_ROWS                                                                                      \
    SCR_WORLD_CAVE_ROW_(caves, cave_defs), SCR_WORLD_CAVE_ROW_(caves, cave_def),                                 \
        SCR_WORLD_CAVE_ROW_(caves, cave_range), SCR_WORLD_CAVE_ROW_(caves, cave_place),                          \
        SCR_WORLD_CAVE_ROW_(caves, cave_host_pick), SCR_WORLD_CAVE_ROW_(caves, world_cave_rects),                \
        SCR_WORLD_CAVE_ROW_(caves, cave_blue_place), SCR_WORLD_CAVE_ROW_(caves, caves_extend),                   \
        SCR_WORLD_CAVE_ROW_(caves, world_big_bones),                                                            \
        SCR_WORLD_CAVE_ROW_(cave_masks, caves_mask_init), SCR_WORLD_CAVE_ROW_(cave_masks, cave_hash),            \
        SCR_WORLD_CAVE_ROW_(cave_masks, cave_branch_points), SCR_WORLD_CAVE_ROW_(cave_masks, cave_outline_build), \
        SCR_WORLD_CAVE_ROW_(cave_zones, cave_solid_at), SCR_WORLD_CAVE_ROW_(cave_zones, world_cave_solid_any),   \
        SCR_WORLD_CAVE_ROW_(cave_zones, world_cave_hits), SCR_WORLD_CAVE_ROW_(cave_zones, world_clear_zones),    \
        SCR_WORLD_CAVE_ROW_(cave_zones, world_clear_caves), SCR_WORLD_CAVE_ROW_(bones, bone_kinds),              \
        SCR_WORLD_CAVE_ROW_(bones, bone_kind_weight), SCR_WORLD_CAVE_ROW_(bones, bone_kind_pick),                \
        SCR_WORLD_CAVE_ROW_(bones, world_paint_bones), SCR_WORLD_CAVE_ROW_(bones, world_draw_bones)
