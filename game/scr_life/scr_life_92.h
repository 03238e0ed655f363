// scr_life: the boars (their charge, shake and drawing), the repeller clouds
// (firing, motion, scaring and their pixelated drawing) and the stinky
// mushroom's stench (its particles, drawing and guarding), with the names
// they read and write.
#pragma once

#include "runner/Script/CompiledGame.h"

// The functions of these files, bound as globals and listed as rows with the
// rest of the script (scr_life_state.cpp).
#define SCR_LIFE_FUNCTIONS_92(X)   \
    /* boars */                    \
    X(boar_frame_w)                \
    X(boar_hits_mushroom)          \
    X(boar_any_target)             \
    X(boar_pick_targets)           \
    X(boar_spawn)                  \
    X(boar_summon)                 \
    X(boar_fling)                  \
    X(boars_step)                  \
    X(boar_shake)                  \
    X(boars_draw)                  \
    /* repeller clouds */          \
    X(repeller_cloud_fire)         \
    X(repeller_clouds_step)        \
    X(repeller_animal_front)       \
    X(repeller_soft_sprite)        \
    X(repeller_cloud_art_init)     \
    X(repeller_cloud_surface)      \
    X(repeller_cloud_draw_body)    \
    X(repeller_cloud_draw_flash)   \
    X(repeller_clouds_draw)        \
    /* stinky mushrooms */         \
    X(stinky_cap_height)           \
    X(stinky_shape)                \
    X(stinky_top_at)               \
    X(stinky_funnel_radius)        \
    X(stinky_wind_target)          \
    X(stinky_wind_shift)           \
    X(stinky_pool)                 \
    X(stinky_particle_add)         \
    X(stinky_step)                 \
    X(stinky_beam_hits)            \
    X(stinky_squirrel_reach)       \
    X(stinky_guards)               \
    X(stinky_art_init)             \
    X(stinky_shade_table)          \
    X(stinky_draw)

// The record constructors of these files.
#define SCR_LIFE_CONSTRUCTORS_92(X) \
    X(Boar)                         \
    X(FlungMushroom)                \
    X(RepellerCloud)                \
    X(RepellerPuff)                 \
    X(RepellerSpeck)                \
    X(StinkyShape)                  \
    X(StenchPool)

// Field and global names used only here.
#define SCR_LIFE_VARS_92(X)                                                                           \
    X(targets) X(fleeing) X(tremor) X(done) X(sprite) X(vx) X(vy) X(spin) X(ground) X(puffs) X(specks) \
    X(size) X(grow) X(colour) X(dust) X(n) X(rise) X(offset) X(age) X(phase) X(heat) X(drift) X(px)   \
    X(py) X(pix) X(alpha) X(base) X(open) X(flare) X(top) X(stench_live) X(wind_dir) X(wind_speed)    \
    X(repel_flash_sprite) X(repel_puff_sprite) X(stinky_glow) X(stinky_pixel) X(sound) X(_table) X(_for_hot) X(_for_deep)

// Builtins used only here.
#define SCR_LIFE_BUILTINS_92(X)                                                                        \
    X(array_shuffle, "array_shuffle") X(array_resize, "array_resize") X(irandom_range, "irandom_range") \
    X(merge_colour, "merge_colour") X(make_colour_rgb, "make_colour_rgb")                              \
    X(sprite_create_from_surface, "sprite_create_from_surface") X(sprite_exists, "sprite_exists")      \
    X(surface_exists, "surface_exists") X(surface_get_width, "surface_get_width")                      \
    X(surface_get_height, "surface_get_height") X(buffer_write, "buffer_write")                        \
    X(buffer_set_surface, "buffer_set_surface") X(draw_surface_ext, "draw_surface_ext")                \
    X(draw_sprite_ext, "draw_sprite_ext") X(draw_circle_colour, "draw_circle_colour")                  \
    X(draw_set_alpha, "draw_set_alpha") X(gpu_get_tex_filter, "gpu_get_tex_filter")                   \
    X(gpu_set_tex_filter, "gpu_set_tex_filter")                                                        \
    X(gpu_set_blendmode_ext_sepalpha, "gpu_set_blendmode_ext_sepalpha")                                \
    X(variable_global_exists, "variable_global_exists") X(variable_global_get, "variable_global_get") \
    X(variable_global_set, "variable_global_set")

namespace scr_life {

#define SCR_LIFE_DECLARE_92(name)      \
    extern QXCFunctionRef row_##name; \
    VNL_DECLARE_SCRIPT(name);
SCR_LIFE_FUNCTIONS_92(SCR_LIFE_DECLARE_92)
SCR_LIFE_CONSTRUCTORS_92(SCR_LIFE_DECLARE_92)
#undef SCR_LIFE_DECLARE_92

namespace r92 {
#define SCR_LIFE_EXTERN_VAR_92(id) extern ::vnl::VariableRecord var_##id;
SCR_LIFE_VARS_92(SCR_LIFE_EXTERN_VAR_92)
#undef SCR_LIFE_EXTERN_VAR_92
#define SCR_LIFE_EXTERN_BUILTIN_92(id, name) extern ::vnl::FunctionRecord fn_##id;
SCR_LIFE_BUILTINS_92(SCR_LIFE_EXTERN_BUILTIN_92)
#undef SCR_LIFE_EXTERN_BUILTIN_92
}  // namespace r92

// A builtin of the list above: SCR_LIFE_CALL92(id, args...).
#define SCR_LIFE_CALL92(id, ...) ::vnl::CallBuiltin(self, other, ::scr_life::r92::fn_##id __VA_OPT__(, ) __VA_ARGS__)

}  // namespace scr_life
