// scr_life: the intro and the squirrels (art, trunk geometry, targets,
// spawning, pose, repellers, grabbing and the step), and the records their
// files share.
#pragma once

#include "runner/Script/CompiledGame.h"

// The functions of the intro and the squirrels, bound and listed with the
// rest of the script (scr_life_state.cpp).
#define SCR_LIFE_SQUIRREL_FUNCTIONS(X) \
    /* intro */                        \
    X(intro_init)                      \
    X(intro_step)                      \
    X(intro_finish)                    \
    X(intro_draw)                      \
    /* art and the camera view */      \
    X(squirrel_frame_w)                \
    X(squirrel_frame_h)                \
    X(squirrel_offset)                 \
    X(squirrel_point)                  \
    X(squirrel_trunk_edges)            \
    X(squirrel_frames_build)           \
    X(squirrel_art_init)               \
    X(squirrel_draw)                   \
    X(squirrel_view)                   \
    X(mushroom_index_of)               \
    /* trunk geometry */               \
    X(squirrel_edge_x)                 \
    X(squirrel_climb_x)                \
    X(squirrel_run_y)                  \
    X(squirrel_tail_drop)              \
    X(squirrel_bite_y)                 \
    X(squirrel_shroom_bite)            \
    /* targets */                      \
    X(squirrel_takes)                  \
    X(squirrel_tree_has_mushroom)      \
    X(squirrel_tree_near)              \
    X(squirrel_tree03_find)            \
    X(squirrel_tree_for)               \
    X(squirrel_pick)                   \
    X(squirrel_any_target)             \
    X(squirrel_sky_y)                  \
    /* record, pose, turns, grabbing, step */ \
    X(squirrel_spawn)                  \
    X(squirrel_animate)                \
    X(squirrel_flip_up)                \
    X(squirrel_flip_down)              \
    X(squirrel_hold_pose)              \
    X(squirrel_check_repeller)         \
    X(squirrel_turn_start)             \
    X(squirrel_turn_step)              \
    X(squirrel_grab)                   \
    X(squirrels_step)

// The builtins and names only these files use, kept apart from the
// script's shared lists.
#define SCR_LIFE_SQUIRREL_BUILTINS(X)                                                            \
    X(instance_exists, "instance_exists") X(instance_find, "instance_find")                      \
    X(sprite_get_name, "sprite_get_name") X(sprite_exists, "sprite_exists")                      \
    X(sprite_create_from_surface, "sprite_create_from_surface")                                  \
    X(sprite_add_from_surface, "sprite_add_from_surface") X(draw_sprite_part, "draw_sprite_part") \
    X(draw_sprite_ext, "draw_sprite_ext") X(angle_difference, "angle_difference")                \
    X(variable_struct_get, "variable_struct_get") X(variable_struct_set, "variable_struct_set")

#define SCR_LIFE_SQUIRREL_VARS(X)                                                                  \
    X(intro) X(start_x) X(title_open) X(pause_open) X(dropped) X(shroom_y) X(shroom_speed)         \
    X(myc_add_knot) X(squirrel_frames) X(squirrel_trunks) X(squirrel_art_ready) X(origin_y)      \
    X(chunk_width) X(surface_get_chunk) X(trees) X(sprite) X(flip) X(part) X(tree) X(home)       \
    X(target_tree) X(far_tree) X(direct) X(mirror) X(stop_y) X(run_line) X(state) X(turn_t)      \
    X(turn_from_angle) X(turn_to_angle) X(turn_from_x) X(turn_from_y) X(turn_to_x) X(turn_to_y)  \
    X(empty_run) X(grab_x) X(grab_y) X(xscale) X(yscale) X(perk_has)

namespace scr_life {

#define SCR_LIFE_SQUIRREL_DECLARE(name) \
    extern QXCFunctionRef row_##name;   \
    VNL_DECLARE_SCRIPT(name);
SCR_LIFE_SQUIRREL_FUNCTIONS(SCR_LIFE_SQUIRREL_DECLARE)
#undef SCR_LIFE_SQUIRREL_DECLARE

// Sprite assets: the mycelium's origin, the squirrel sheet, the tree03.
constexpr int kSprOrigin = 75, kSprSquirrel = 104, kSprTree01 = 110, kSprTree02 = 111, kSprTree03 = 112;
// Object assets: the forest and the mycelium controllers.
constexpr int kObjForestController = 0, kObjMyceliumController = 4;

namespace sq {
#define SCR_LIFE_SQUIRREL_EXTERN_BUILTIN(id, name) extern ::vnl::FunctionRecord fn_##id;
SCR_LIFE_SQUIRREL_BUILTINS(SCR_LIFE_SQUIRREL_EXTERN_BUILTIN)
#undef SCR_LIFE_SQUIRREL_EXTERN_BUILTIN
#define SCR_LIFE_SQUIRREL_EXTERN_VAR(id) extern ::vnl::VariableRecord var_##id;
SCR_LIFE_SQUIRREL_VARS(SCR_LIFE_SQUIRREL_EXTERN_VAR)
#undef SCR_LIFE_SQUIRREL_EXTERN_VAR

// Records compare by identity: whether a and b are the same struct.
inline bool Same(const RValue& a, const RValue& b) {
    return RValue_Kind(&a) == VALUE_OBJECT && RValue_Kind(&b) == VALUE_OBJECT && a.pObj == b.pObj;
}
inline bool IsStruct(const RValue& v) { return RValue_Kind(&v) == VALUE_OBJECT && v.pObj != nullptr; }
}  // namespace sq
}  // namespace scr_life

namespace scr_life::sq {
// perk_has(id) through its global: whether the player owns that cave perk.
bool PerkHas(CInstance* self, CInstance* other, const char* id);
}  // namespace scr_life::sq
