// scr_life's records, shared by the script's files: the builtins it calls
// and the variable names it reads and writes (defined once, in
// scr_life_names.cpp, for the unit's record list), with a few helpers.
#pragma once

#include "runner/Script/CompiledGame.h"

#define SCR_LIFE_BUILTINS(X)                                                              \
    X(NewVNLObject, "@@NewVNLObject@@")                                                   \
    X(array_length, "array_length") X(array_push, "array_push") X(array_delete, "array_delete") \
    X(array_create, "array_create") X(random, "random") X(random_range, "random_range")  \
    X(irandom, "irandom") X(choose, "choose") X(round, "round") X(power, "power")         \
    X(lerp, "lerp") X(lengthdir_x, "lengthdir_x") X(lengthdir_y, "lengthdir_y")           \
    X(dsin, "dsin") X(dcos, "dcos") X(game_get_speed, "game_get_speed")                   \
    X(struct_get_from_hash, "struct_get_from_hash")                                       \
    X(variable_struct_exists, "variable_struct_exists")                                   \
    X(camera_get_view_x, "camera_get_view_x") X(camera_get_view_y, "camera_get_view_y")  \
    X(camera_get_view_width, "camera_get_view_width")                                     \
    X(camera_get_view_height, "camera_get_view_height")                                   \
    X(sprite_get_width, "sprite_get_width") X(sprite_get_height, "sprite_get_height")    \
    X(sprite_get_xoffset, "sprite_get_xoffset") X(sprite_get_yoffset, "sprite_get_yoffset") \
    X(sprite_get_bbox_left, "sprite_get_bbox_left") X(sprite_get_bbox_top, "sprite_get_bbox_top") \
    X(sprite_get_bbox_right, "sprite_get_bbox_right")                                     \
    X(sprite_get_bbox_bottom, "sprite_get_bbox_bottom")                                   \
    X(draw_sprite, "draw_sprite") X(draw_sprite_part_ext, "draw_sprite_part_ext")         \
    X(draw_sprite_general, "draw_sprite_general") X(draw_clear_alpha, "draw_clear_alpha") \
    X(surface_create, "surface_create") X(surface_set_target, "surface_set_target")       \
    X(surface_reset_target, "surface_reset_target") X(surface_free, "surface_free")       \
    X(gpu_set_blendmode_ext, "gpu_set_blendmode_ext") X(gpu_set_blendmode, "gpu_set_blendmode") \
    X(buffer_create, "buffer_create") X(buffer_get_surface, "buffer_get_surface")         \
    X(buffer_peek, "buffer_peek") X(buffer_delete, "buffer_delete")

// Globals, builtin variables and record fields, by name.
#define SCR_LIFE_VARS(X)                                                                      \
    X(fps) X(mushrooms) X(animals) X(leaves) X(leaf_tendrils_out) X(drops) X(hedgehog_timer)   \
    X(squirrels) X(squirrel_timer) X(boars) X(boar_flung) X(repel_clouds) X(repel_kick)        \
    X(boar_timer) X(crows) X(crow_timer) X(crow_pending) X(experience_crow_timers) X(leaf_timer) \
    X(worms) X(worm_trail) X(worm_timer) X(intro_active) X(food) X(water_free) X(upgrade_points) \
    X(hedgehog_back) X(view_w) X(view_h) X(view_camera) X(current_time)                         \
    X(type) X(variant) X(x) X(y) X(active) X(timer) X(charges) X(flies) X(carried_by) X(stolen) \
    X(crow_target) X(host) X(side) X(stench) X(stench_due) X(hold_angle) X(hold_xscale)        \
    X(hold_yscale) X(flash) X(born) X(angle) X(radius) X(speed) X(bob) X(regen_timer)          \
    X(consume) X(consumed) X(target_y) X(x1) X(y1) X(x2) X(y2) X(dir) X(frame) X(frame_timer)  \
    X(carrying) X(carry_angle) X(left) X(right) X(w) X(h) X(landed) X(absorbing) X(life)      \
    X(total) X(mushroom) X(perk_cost_mult) X(perk_time_mult)

namespace scr_life {

extern ::vnl::UnitRecords vnl_unit;

#define SCR_LIFE_EXTERN_BUILTIN(id, name) extern ::vnl::FunctionRecord fn_##id;
SCR_LIFE_BUILTINS(SCR_LIFE_EXTERN_BUILTIN)
#undef SCR_LIFE_EXTERN_BUILTIN
#define SCR_LIFE_EXTERN_VAR(id) extern ::vnl::VariableRecord var_##id;
SCR_LIFE_VARS(SCR_LIFE_EXTERN_VAR)
#undef SCR_LIFE_EXTERN_VAR

namespace names {

// The tuning tables: bal, vis and wld of a key.
vnl::Local Bal(CInstance* self, CInstance* other, const char* key);
vnl::Local Vis(CInstance* self, CInstance* other, const char* key);
vnl::Local Wld(CInstance* self, CInstance* other, const char* key);
double BalN(CInstance* self, CInstance* other, const char* key);
double VisN(CInstance* self, CInstance* other, const char* key);
// The game's frames per second (the global member fps, set by life_init).
double Fps();
// A record's optional field (read by name hash): undefined when it lacks it.
vnl::Local Opt(CInstance* self, CInstance* other, const RValue& record, const ::vnl::VariableRecord& field);
// A field read as a number (NaN when it is no number or bool).
double Num(const RValue& record, const ::vnl::VariableRecord& field);
bool Flag(const RValue& record, const ::vnl::VariableRecord& field);
// The number of entries of an array value (0 for anything else).
int32_t Length(const RValue& array);
// A string constant's value over a literal's text.
inline vnl::Local Word(const char* text) {
    vnl::Local s;
    RValue_SetConstString(&s, text);
    return s;
}
// A new empty struct.
vnl::Local Struct(CInstance* self, CInstance* other);
// The scripts' comparison tolerance.
constexpr double kEps = 0.00001;
inline bool Eq(double a, double b) { return a - b <= kEps && b - a <= kEps; }
inline bool Lt(double a, double b) { return b - a > kEps; }
inline bool Gt(double a, double b) { return a - b > kEps; }
inline bool Le(double a, double b) { return !Gt(a, b); }
inline bool Ge(double a, double b) { return !Lt(a, b); }

}  // namespace names
}  // namespace scr_life
