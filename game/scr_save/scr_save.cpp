// scr_save: saved games. Three slots, each a save document and a small meta
// file in the save area; the autosave; saving the running game and loading
// one back.
//
// Writing goes through buffer_save, which writes a synced temporary file and
// renames it over the old one: a failed write keeps the previous file whole,
// and save_game then says so instead of writing the meta. Loading checks the
// whole document before it replaces anything, so a damaged file is refused
// with a message and the running game stays as it was.
#include "game/scr_save/scr_save.h"

#include <string>
#include <unordered_map>

#include "game/scr_audio/scr_audio.h"
#include "game/scr_balance/scr_balance.h"
#include "game/scr_game/scr_game.h"
#include "game/scr_life/scr_life_worms.h"
#include "game/scr_locale/scr_locale.h"
#include "game/scr_life/scr_life.h"
#include "game/scr_save/scr_save_check.h"
#include "game/scr_upgrades/scr_upgrades.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_world/scr_world_chunks.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_weather/scr_weather.h"
#include "game/scr_worldgen/scr_worldgen.h"
#include "runner/Code/RefCountedArray.h"

namespace scr_save {

// Turns the running game into one JSON document and a small meta record, and turns a document back
// into the running game. save_step counts save_timer down and calls save_game, which gathers
// globals and controller variables under one struct and hands the text to save_write_text.
// load_game reads, parses and checks first, then replaces state in a fixed order, because links
// between records are stored as ids and indexes: world before water sources, surface before
// mushrooms. save_slot, save_name and save_timer are shared by these steps, and a slot must be set
// before save_game does anything.
VNL_UNIT();
VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(string, "string");
VNL_BUILTIN(buffer_create, "buffer_create");
VNL_BUILTIN(buffer_write, "buffer_write");
VNL_BUILTIN(buffer_save, "buffer_save");
VNL_BUILTIN(buffer_delete, "buffer_delete");
VNL_BUILTIN(buffer_load, "buffer_load");
VNL_BUILTIN(buffer_read, "buffer_read");
VNL_BUILTIN(string_byte_length, "string_byte_length");
VNL_BUILTIN(file_exists, "file_exists");
VNL_BUILTIN(json_parse, "json_parse");
VNL_BUILTIN(json_stringify, "json_stringify");
VNL_BUILTIN(variable_struct_get_names, "variable_struct_get_names");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_BUILTIN(variable_struct_set, "variable_struct_set");
VNL_BUILTIN(variable_struct_exists, "variable_struct_exists");
VNL_BUILTIN(variable_struct_remove, "variable_struct_remove");
VNL_BUILTIN(variable_global_exists, "variable_global_exists");
VNL_BUILTIN(is_struct, "is_struct");
VNL_BUILTIN(is_array, "is_array");
VNL_BUILTIN(is_method, "is_method");
VNL_BUILTIN(is_undefined, "is_undefined");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(array_create, "array_create");
VNL_BUILTIN(instance_find, "instance_find");
VNL_BUILTIN(instance_exists, "instance_exists");
VNL_BUILTIN(sprite_get_name, "sprite_get_name");
VNL_BUILTIN(asset_get_index, "asset_get_index");
VNL_BUILTIN(asset_get_type, "asset_get_type");
VNL_BUILTIN(date_current_datetime, "date_current_datetime");
VNL_BUILTIN(game_get_speed, "game_get_speed");
VNL_BUILTIN(vertex_delete_buffer, "vertex_delete_buffer");
VNL_BUILTIN(show_debug_message, "show_debug_message");
VNL_BUILTIN(max, "max");
VNL_BUILTIN(min, "min");
VNL_BUILTIN(real, "real");
VNL_BUILTIN(floor, "floor");

// Globals of this unit and the ones it saves and restores.
VNL_VAR(save_slot);
// Goes into both the document and the meta, so the slot list can show it without reading the
// document.
VNL_VAR(save_name);
// Counted in game steps, not seconds; the setters multiply by Fps.
VNL_VAR(save_timer);
VNL_VAR(title_open);
VNL_VAR(intro_active);
VNL_VAR(pause_open);
VNL_VAR(fps);
VNL_VAR(world);
VNL_VAR(water_sources);
VNL_VAR(mushrooms);
VNL_VAR(stones_moving);
VNL_VAR(start_x);
VNL_VAR(food);
VNL_VAR(water_free);
VNL_VAR(water_infinite);
VNL_VAR(cave_perks);
VNL_VAR(cave_flash);
VNL_VAR(cave_taken);
VNL_VAR(animal_markers);
VNL_VAR(cave_wrap);
VNL_VAR(cave_popups);
VNL_VAR(cave_burst_pending);
VNL_VAR(water_dip);
VNL_VAR(water_dip_hold);
VNL_VAR(mycelium_length_px);
VNL_VAR(mycelium_points_awarded);
VNL_VAR(upgrade_points);
VNL_VAR(upgrade_levels);
VNL_VAR(upgrade_defs);
VNL_VAR(upgrade_grow);
VNL_VAR(lake_kinds);
// These four globals are saved as one array in the order x1, y1, x2, y2.
VNL_VAR(cam_box_x1);
VNL_VAR(cam_box_y1);
VNL_VAR(cam_box_x2);
VNL_VAR(cam_box_y2);
VNL_VAR(wind_dir);
VNL_VAR(wind_speed);
VNL_VAR(wind_timer);
VNL_VAR(hedgehog_timer);
VNL_VAR(boar_timer);
VNL_VAR(squirrel_timer);
VNL_VAR(crow_timer);
VNL_VAR(experience_crow_timers);
VNL_VAR(leaf_timer);
VNL_VAR(worm_timer);
VNL_VAR(tut);
VNL_VAR(tasks);
VNL_VAR(animals);
VNL_VAR(boars);
VNL_VAR(boar_flung);
VNL_VAR(repel_clouds);
VNL_VAR(squirrels);
VNL_VAR(crows);
// An array of three places, set to undefined by load_game.
VNL_VAR(crow_pending);
VNL_VAR(leaves);
VNL_VAR(leaf_tendrils_out);
VNL_VAR(drops);
VNL_VAR(worms);
VNL_VAR(worm_trail);
VNL_VAR(backdrop_leaves);
// The twelve functions, bound to globals of their names.
VNL_VAR(save_init);
VNL_VAR(save_path);
VNL_VAR(save_meta_path);
VNL_VAR(save_write_text);
VNL_VAR(save_read_text);
VNL_VAR(save_slot_meta);
VNL_VAR(save_any_exists);
VNL_VAR(save_start_new);
VNL_VAR(save_step);
VNL_VAR(save_copy_struct);
VNL_VAR(save_game);
VNL_VAR(load_game);
// Members of the records.
VNL_VAR(version);
VNL_VAR(name);
VNL_VAR(water);
VNL_VAR(forest);
VNL_VAR(mycelium);
VNL_VAR(state);
VNL_VAR(saved);
VNL_VAR(length_cm);
VNL_VAR(chunks);
VNL_VAR(lakes);
VNL_VAR(flares);
VNL_VAR(turf);
VNL_VAR(stones);
VNL_VAR(moving);
VNL_VAR(vx);
VNL_VAR(vy);
VNL_VAR(spin);
VNL_VAR(stone_cells);
VNL_VAR(stone_map);
VNL_VAR(col);
VNL_VAR(row);
VNL_VAR(lake);
VNL_VAR(lake_cx);
VNL_VAR(cx);
VNL_VAR(idx);
VNL_VAR(surface_chunks);
VNL_VAR(stump_parts);
VNL_VAR(start_stump);
VNL_VAR(start_stumps);
VNL_VAR(surface_height);
VNL_VAR(camera_x);
VNL_VAR(camera_y);
VNL_VAR(camera_vx);
VNL_VAR(camera_vy);
VNL_VAR(camera_width);
VNL_VAR(camera_height);
VNL_VAR(trees);
VNL_VAR(small_trees);
VNL_VAR(stumps);
VNL_VAR(bushes);
VNL_VAR(plants);
VNL_VAR(decor_trees);
// Written on the live tree or stump as well as used in the document. It is numbered anew by each
// save, so it is no lasting identity.
VNL_VAR(save_id);
VNL_VAR(id);
VNL_VAR(sprite);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(flip);
VNL_VAR(roots);
VNL_VAR(consume);
VNL_VAR(part);
VNL_VAR(left);
VNL_VAR(start);
VNL_VAR(root_ax);
VNL_VAR(w);
VNL_VAR(myc_growths);
VNL_VAR(myc_knots);
VNL_VAR(myc_spores);
VNL_VAR(myc_burst_queue);
VNL_VAR(myc_burst_growing);
VNL_VAR(myc_burst_sounded);
VNL_VAR(myc_dragging);
VNL_VAR(myc_has_aim);
VNL_VAR(myc_growth_duration);
VNL_VAR(myc_build_branch);
VNL_VAR(myc_tiles_clear);
VNL_VAR(myc_growth_free_chunks);
VNL_VAR(myc_bake_queue_all);
VNL_VAR(myc_clear_prompts);
VNL_VAR(growths);
VNL_VAR(knots);
VNL_VAR(branches);
VNL_VAR(points);
VNL_VAR(width);
VNL_VAR(shoved);
VNL_VAR(swept);
VNL_VAR(sound);
VNL_VAR(vbuf);
VNL_VAR(age);
VNL_VAR(duration);
VNL_VAR(finish_age);
VNL_VAR(scanned_length);
VNL_VAR(finished);
VNL_VAR(budding);
VNL_VAR(no_length);
VNL_VAR(bx1);
VNL_VAR(by1);
VNL_VAR(bx2);
VNL_VAR(by2);
VNL_VAR(stolen);
VNL_VAR(host);
VNL_VAR(stench);
VNL_VAR(stench_due);
VNL_VAR(crow_target);
VNL_VAR(carried_by);
VNL_VAR(length_px);
VNL_VAR(points_awarded);
VNL_VAR(cam_box);
VNL_VAR(wind);
VNL_VAR(timers);
VNL_VAR(tutorial);
VNL_VAR(hedgehog);
VNL_VAR(boar);
VNL_VAR(squirrel);
VNL_VAR(crow);
VNL_VAR(experience_crows);
VNL_VAR(leaf);
VNL_VAR(worm);
VNL_VAR(tips);
VNL_VAR(events);
VNL_VAR(ate);
VNL_VAR(drank);
VNL_VAR(hand_done);
VNL_VAR(order);
VNL_VAR(stats);
VNL_VAR(done);
VNL_VAR(open);
VNL_VAR(shown);
VNL_VAR(stage);
VNL_VAR(goals);
VNL_VAR(popup);
VNL_VAR(goal_open);
VNL_VAR(fold_k);
VNL_VAR(alpha);
VNL_VAR(migration);
VNL_VAR(magic);
VNL_STRING(empty, "");
// Names read through Opt and Has, which look a member up by text and so can meet a record that
// lacks it. The var_ records above serve direct reads and writes.
VNL_STRING(n_boar, "boar");
VNL_STRING(n_carried_by, "carried_by");
VNL_STRING(n_cave_perks, "cave_perks");
VNL_STRING(n_cave_taken, "cave_taken");
VNL_STRING(n_fold_k, "fold_k");
VNL_STRING(n_goal_open, "goal_open");
VNL_STRING(n_goals, "goals");
VNL_STRING(n_host, "host");
VNL_STRING(n_lakes, "lakes");
VNL_STRING(n_length_cm, "length_cm");
VNL_STRING(n_name, "name");
VNL_STRING(n_order, "order");
VNL_STRING(n_part, "part");
VNL_STRING(n_points, "points");
VNL_STRING(n_popup, "popup");
VNL_STRING(n_roots, "roots");
VNL_STRING(n_shoved, "shoved");
VNL_STRING(n_stage, "stage");
VNL_STRING(n_start, "start");
VNL_STRING(n_stats, "stats");
VNL_STRING(n_stolen, "stolen");
VNL_STRING(n_stone_cells, "stone_cells");
VNL_STRING(n_stones, "stones");
VNL_STRING(n_obstacles, "obstacles");
VNL_STRING(n_swept, "swept");
VNL_STRING(n_tips, "tips");
VNL_STRING(n_vbuf, "vbuf");
VNL_STRING(n_version, "version");
VNL_STRING(n_magic, "magic");
// Names of controller instance variables for InstGet, InstOr and ControllerCall, which ask by text
// and cope with a controller that has not set them.
VNL_STRING(i_camera_height, "camera_height");
VNL_STRING(i_camera_width, "camera_width");
VNL_STRING(i_camera_x, "camera_x");
VNL_STRING(i_camera_y, "camera_y");
VNL_STRING(i_myc_bake_queue_all, "myc_bake_queue_all");
VNL_STRING(i_myc_build_branch, "myc_build_branch");
VNL_STRING(i_myc_clear_prompts, "myc_clear_prompts");
VNL_STRING(i_myc_growth_duration, "myc_growth_duration");
VNL_STRING(i_myc_growth_free_chunks, "myc_growth_free_chunks");
VNL_STRING(i_myc_growths, "myc_growths");
VNL_STRING(i_myc_knots, "myc_knots");
VNL_STRING(i_myc_tiles_clear, "myc_tiles_clear");
VNL_STRING(i_start_stump, "start_stump");
VNL_STRING(i_stump_parts, "stump_parts");
VNL_STRING(i_surface_chunks, "surface_chunks");
VNL_STRING(i_surface_height, "surface_height");
VNL_STRING(i_bush_parts, "bush_parts");
VNL_STRING(i_plant_parts, "plant_parts");
VNL_STRING(i_decor_tree_parts, "decor_tree_parts");

// The tutorial and task members save_game asks for with a fallback. Some of the texts also exist
// under an n_ name, which the loading side uses.
VNL_STRING(w_tips, "tips");
VNL_STRING(w_events, "events");
VNL_STRING(w_ate, "ate");
VNL_STRING(w_drank, "drank");
VNL_STRING(w_hand_done, "hand_done");
VNL_STRING(w_stats, "stats");
VNL_STRING(w_done, "done");
VNL_STRING(w_open, "open");
VNL_STRING(w_shown, "shown");
VNL_STRING(w_stage, "stage");
VNL_STRING(w_goals, "goals");
VNL_STRING(w_popup, "popup");
VNL_STRING(w_goal_open, "goal_open");

VNL_STRING(n_water_infinite, "water_infinite");
VNL_STRING(n_width, "width");
// Joined with a slot number to make file names, such as save_2.json and save_2_meta.json.
VNL_STRING(save_, "save_");
VNL_STRING(json, ".json");
VNL_STRING(meta_json, "_meta.json");
VNL_STRING(c, "c");
VNL_STRING(colon, ":");
// The setting keys belong to different tables: the first two are asked of bal, the surface height
// of wld and the growth duration of vis.
VNL_STRING(key_save_autosave_seconds, "save_autosave_seconds");
VNL_STRING(key_boar_spawn_interval, "boar_spawn_interval");
VNL_STRING(key_surface_height_px, "surface_height_px");
VNL_STRING(key_growth_duration_frames, "growth_duration_frames");
// The turf is found by this asset name after a load.
VNL_STRING(trintrava1, "trintrava1");
VNL_STRING(name_lake_cx, "lake_cx");
VNL_STRING(name_consume, "consume");
VNL_STRING(name_save_id, "save_id");
VNL_STRING(name_bushes, "bushes");
VNL_STRING(name_plants, "plants");
VNL_STRING(name_decor_trees, "decor_trees");
VNL_STRING(name_sound, "sound");
VNL_STRING(name_born, "born");
VNL_STRING(name_root_ax, "root_ax");
VNL_STRING(name_fps, "fps");
VNL_STRING(name_tasks, "tasks");
VNL_STRING(name_upgrade_defs, "upgrade_defs");
VNL_STRING(name_upgrade_grow, "upgrade_grow");
VNL_STRING(name_lake_kinds, "lake_kinds");
VNL_STRING(slot_default_name, "slot_default_name");
VNL_STRING(space, " ");
// Values of the task popup member, translated when a game is loaded. The first is also the name of
// a goal group.
VNL_STRING(migration, "migration");
VNL_STRING(migration_ready, "migration_ready");
VNL_STRING(migration_end, "migration_end");
// The notices are their own keys: loc gives the English text back unless a
// translation has one.
VNL_STRING(save_failed, "Saving failed");
VNL_STRING(save_unreadable, "This save cannot be read");
// Log texts are joined with a path or member: a wrong version in slot 0 gives "save: the save
// document cannot be read, member version in save_1.json".
VNL_STRING(log_write_failed, "save: the file was not written: ");
VNL_STRING(log_refused, "save: the save document cannot be read, member ");
VNL_STRING(log_in, " in ");
VNL_STRING(not_record, "(no JSON record)");

// Object index for instance_exists and instance_find. The camera, the surface chunks and the stump
// parts are read from its first instance.
constexpr int kObjForestController = 0;
// The object whose first instance holds the growths and knots.
constexpr int kObjMyceliumController = 4;
// A buffer of fixed size does not grow, so save_write_text must ask for the full length at once.
constexpr int kBufferFixed = 0;
// The string type writes a closing zero byte and reads up to one, which is why the buffer is a
// byte longer than the text.
constexpr int kBufferString = 11;

VNL_GLOBAL_SCRIPT(scr_save) {
    vnl::SetGlobal(var_save_init, vnl::Method(self, vnl_Script_save_init));
    vnl::SetGlobal(var_save_path, vnl::Method(self, vnl_Script_save_path));
    vnl::SetGlobal(var_save_meta_path, vnl::Method(self, vnl_Script_save_meta_path));
    vnl::SetGlobal(var_save_write_text, vnl::Method(self, vnl_Script_save_write_text));
    vnl::SetGlobal(var_save_read_text, vnl::Method(self, vnl_Script_save_read_text));
    vnl::SetGlobal(var_save_slot_meta, vnl::Method(self, vnl_Script_save_slot_meta));
    vnl::SetGlobal(var_save_any_exists, vnl::Method(self, vnl_Script_save_any_exists));
    vnl::SetGlobal(var_save_start_new, vnl::Method(self, vnl_Script_save_start_new));
    vnl::SetGlobal(var_save_step, vnl::Method(self, vnl_Script_save_step));
    vnl::SetGlobal(var_save_copy_struct, vnl::Method(self, vnl_Script_save_copy_struct));
    vnl::SetGlobal(var_save_game, vnl::Method(self, vnl_Script_save_game));
    vnl::SetGlobal(var_load_game, vnl::Method(self, vnl_Script_load_game));
    return result;
}

namespace {

vnl::Local Bal(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_balance::vnl_Script_bal, key);
}

// The game's frames per second: global.fps once the life state has set it,
// else the game speed (at least 1).
vnl::Local Fps(CInstance* self, CInstance* other) {
    // Reading a global that was never set is an error in the runtime, so its existence is asked
    // first.
    if (vnl::Truth(VNL_CALL(variable_global_exists, str_name_fps))) {
        vnl::Local f = vnl::GetGlobal(var_fps);
        // A value of another kind falls through to the game speed.
        if (RValue_Kind(&f) == VALUE_NUMBER) return f;
    }
    // The floor of 1 keeps timers built from this above zero. With a speed of 0, save_start_new
    // would otherwise set a timer that has already run out.
    return VNL_CALL(max, 1, VNL_CALL(game_get_speed, 0));
}

// The pointer is tested too, since callers go on to use pObj.
bool IsStructValue(const RValue& v) { return RValue_Kind(&v) == VALUE_OBJECT && v.pObj != nullptr; }
// Compares identity, not contents: two records with equal members differ, and two undefined values
// are not the same record.
bool SameRecord(const RValue& a, const RValue& b) { return IsStructValue(a) && IsStructValue(b) && a.pObj == b.pObj; }
// Gives 0 for a value that is not an array, so a loop over a missing list simply does not run.
int32_t Count(const RValue& a) { return RValue_Kind(&a) == VALUE_ARRAY && a.pRefArray != nullptr ? a.pRefArray->length : 0; }

// s.name when s is a struct holding it; undefined otherwise.
vnl::Local Opt(CInstance* self, CInstance* other, const RValue& s, const vnl::ConstString& name) {
    // A value that is not a struct gives undefined too, so lookups can be chained on the result of
    // an earlier one without a test between them.
    if (!IsStructValue(s)) return vnl::Local();
    return VNL_CALL(variable_struct_get, s, name);
}
bool Has(CInstance* self, CInstance* other, const RValue& s, const vnl::ConstString& name) {
    // Unlike Opt, this tells a member that holds undefined from one that is absent.
    return IsStructValue(s) && vnl::Truth(VNL_CALL(variable_struct_exists, s, name));
}
// Truth of a bool (or number) read from a document.
bool IsTrue(const RValue& v) { return RValue_Kind(&v) == VALUE_BOOL || RValue_Kind(&v) == VALUE_NUMBER ? v.val > 0.5 : false; }

// Nothing holds the new struct yet. Callers root it or hang it on a rooted record before making
// further calls.
vnl::Local NewStruct(CInstance* self, CInstance* other) { return vnl::EmptyStruct(self, other, fn_NewVNLObject); }

// A global of a subsystem that may not have started yet: its value, or the
// fallback (the empty state) while it does not exist.
vnl::Local GlobalOr(CInstance* self, CInstance* other, const vnl::VariableRecord& v, const char* name,
                    const vnl::Local& fallback) {
    vnl::Local n;
    RValue_SetString(&n, name);
    // The existence test comes first because a plain read of a missing global would stop the
    // script.
    if (!vnl::Truth(VNL_CALL(variable_global_exists, n))) return fallback;
    return vnl::GetGlobal(v);
}
// s.name, or the fallback when s lacks it.
vnl::Local MemberOr(CInstance* self, CInstance* other, const RValue& s, const vnl::ConstString& name,
                    const vnl::Local& fallback) {
    vnl::Local v = Opt(self, other, s, name);
    // A member that holds undefined counts as lacking and also gets the fallback.
    return RValue_Kind(&v) == VALUE_UNDEFINED ? fallback : v;
}

// The flash notice and a log line.
void Report(CInstance* self, CInstance* other, const vnl::ConstString& key, const vnl::Local& log) {
    // The notice goes through loc and can be translated, while the log line is shown as it was
    // passed in.
    vnl::CallScript(self, other, scr_game::vnl_Script_cheat_flash,
                    vnl::CallScript(self, other, scr_locale::vnl_Script_loc, key));
    VNL_CALL(show_debug_message, log);
}

// An instance's variable, undefined while the instance has none.
VNL_BUILTIN(variable_instance_get, "variable_instance_get");
vnl::Local InstGet(CInstance* self, CInstance* other, const RValue& inst, const vnl::ConstString& name) {
    return VNL_CALL(variable_instance_get, inst, name);
}

// The same, or the fallback (the empty state) while it has none.
vnl::Local InstOr(CInstance* self, CInstance* other, const RValue& inst, const vnl::ConstString& name,
                  const vnl::Local& fallback) {
    vnl::Local v = InstGet(self, other, inst, name);
    return RValue_Kind(&v) == VALUE_UNDEFINED ? fallback : v;
}

// A method of a controller; undefined when the controller holds none.
template <class... A>
vnl::Local ControllerCall(CInstance* self, CInstance* other, const RValue& ctrl, const vnl::ConstString& name,
                          A&&... a) {
    vnl::Local m = InstGet(self, other, ctrl, name);
    // The result is undefined both when there is no method and when the method returns nothing, so
    // load_game tests what it gets back from myc_build_branch.
    if (vnl::Truth(VNL_CALL(is_method, m))) return vnl::CallMethod(self, other, m, std::forward<A>(a)...);
    return vnl::Local();
}

}  // namespace

// ---- slots and files --------------------------------------------------------------------------

// No save slot chosen yet.
VNL_SCRIPT(save_init) {
    VNL_LINE(1);
    // A slot below zero means none: save_step and save_game both stop on it.
    vnl::SetGlobal(var_save_slot, -1);
    vnl::SetGlobal(var_save_name, str_empty);
    vnl::SetGlobal(var_save_timer, 0);
    return result;
}

// save_path(slot): "save_<slot + 1>.json".
VNL_SCRIPT(save_path) {
    // Slots count from 0 and file names from 1, so slot 0 is save_1.json.
    VNL_RETURN(vnl::Add(vnl::Add(str_save_, VNL_CALL(string, vnl::Add(VNL_ARG(0), 1))), str_json));
}

// save_meta_path(slot): "save_<slot + 1>_meta.json".
VNL_SCRIPT(save_meta_path) {
    VNL_RETURN(vnl::Add(vnl::Add(str_save_, VNL_CALL(string, vnl::Add(VNL_ARG(0), 1))), str_meta_json));
}

// save_write_text(path, text): the text's bytes and a closing zero replace
// the file, or the old file stays whole; true when the file was written.
VNL_SCRIPT(save_write_text) {
    VNL_LINE(10);
    vnl::Local text(VNL_ARG(1));
    // The length is in bytes, not characters. A two-byte letter alone needs a buffer of 3, with
    // the closing zero.
    vnl::Local buf = VNL_CALL(buffer_create, vnl::Add(VNL_CALL(string_byte_length, text), 1), kBufferFixed, 1);
    // A negative id means that no buffer was made, so there is nothing to delete.
    if (vnl::Less(buf, 0)) VNL_RETURN(vnl::Bool(false));
    VNL_CALL(buffer_write, buf, kBufferString, text);
    // The result is kept so that the buffer is deleted on success and failure alike; buffers are
    // not collected by themselves.
    vnl::Local saved = VNL_CALL(buffer_save, buf, VNL_ARG(0));
    VNL_CALL(buffer_delete, buf);
    // Success is a number of zero or more. An undefined or negative result counts as not written.
    VNL_RETURN(vnl::Bool(RValue_Kind(&saved) == VALUE_NUMBER && saved.val >= 0));
}

// save_read_text(path): the file's text up to its first zero byte;
// undefined when there is no such file or it cannot be loaded.
VNL_SCRIPT(save_read_text) {
    VNL_LINE(20);
    // A missing file is an ordinary case, an unused slot, and is answered before a load is tried.
    if (!vnl::Truth(VNL_CALL(file_exists, VNL_ARG(0)))) VNL_RETURN(vnl::Local());
    vnl::Local buf = VNL_CALL(buffer_load, VNL_ARG(0));
    if (vnl::Less(buf, 0)) VNL_RETURN(vnl::Local());
    vnl::Local text = VNL_CALL(buffer_read, buf, kBufferString);
    // Deleted before the text is judged, so both returns below leave no buffer behind.
    VNL_CALL(buffer_delete, buf);
    // Undefined is kept for a missing or unloadable file, so a result of another kind becomes a
    // string value instead.
    if (RValue_Kind(&text) != VALUE_STRING) VNL_RETURN(str_empty);
    VNL_RETURN(text);
}

// save_slot_meta(slot): the slot's meta record, or undefined when the slot
// holds no saved game (its document is missing). A document whose meta file
// is missing, unreadable, not JSON or not a record with a text name (a write
// killed between the two files) is listed under the default name and no
// length, so it can still be loaded. A length that is not a number counts as
// missing.
VNL_SCRIPT(save_slot_meta) {
    VNL_LINE(30);
    // The document alone decides whether the slot is in use; a meta file without one is ignored.
    if (!vnl::Truth(VNL_CALL(file_exists, VNL_CALL_SCRIPT(save_path, VNL_ARG(0))))) VNL_RETURN(vnl::Local());
    vnl::Local text = VNL_CALL_SCRIPT(save_read_text, VNL_CALL_SCRIPT(save_meta_path, VNL_ARG(0)));
    vnl::Local meta, e;
    if (RValue_Kind(&text) == VALUE_STRING) {
        // A meta file that is not JSON must not stop the slot list, so the parse error is
        // swallowed here.
        VNL_TRY {
            meta = VNL_CALL(json_parse, text);
        } VNL_CATCH(e, 31) {
            meta = vnl::Local();
        } VNL_END_TRY;
    }
    // Opt gives undefined for anything but a struct, so this one test covers a failed parse, a
    // JSON array and a record without a name.
    vnl::Local name = Opt(self, other, meta, str_n_name);
    if (RValue_Kind(&name) != VALUE_STRING) {
        // The parsed record is dropped whole, with any length it held.
        meta = NewStruct(self, other);
        // The record must stay visible to the collector while loc and string run.
        vnl::RootScope root(meta);
        vnl::SetOn(meta, var_name,
                   vnl::Add(vnl::Add(vnl::CallScript(self, other, scr_locale::vnl_Script_loc, str_slot_default_name),
                                     str_space),
                            VNL_CALL(string, vnl::Add(VNL_ARG(0), 1))));
        VNL_RETURN(meta);
    }
    vnl::RootScope root(meta);
    vnl::Local len = Opt(self, other, meta, str_n_length_cm);
    const int k = RValue_Kind(&len);
    // A length_cm of "12" is removed while 12 stays. Has is asked so that an absent member is not
    // removed.
    if (k != VALUE_NUMBER && k != VALUE_INT32 && k != VALUE_INT64 && Has(self, other, meta, str_n_length_cm))
        VNL_CALL(variable_struct_remove, meta, str_n_length_cm);
    VNL_RETURN(meta);
}

// save_any_exists(): some slot holds a saved game.
VNL_SCRIPT(save_any_exists) {
    for (int slot = 0; slot < 3; ++slot) {
        // Undefined comes back just for a missing document, so a slot with a damaged meta file
        // still counts as a saved game.
        vnl::Local m = VNL_CALL_SCRIPT(save_slot_meta, slot);
        if (RValue_Kind(&m) != VALUE_UNDEFINED) VNL_RETURN(vnl::Bool(true));
    }
    VNL_RETURN(vnl::Bool(false));
}

// save_start_new(slot, name): the running game belongs to the slot; the
// first autosave comes two seconds later.
VNL_SCRIPT(save_start_new) {
    // Nothing is written here. The slot's old files stay until the first save replaces them.
    vnl::SetGlobal(var_save_slot, VNL_ARG(0));
    vnl::SetGlobal(var_save_name, VNL_ARG(1));
    // At 60 frames per second this is 120 steps.
    vnl::SetGlobal(var_save_timer, vnl::Mul(Fps(self, other), 2));
    return result;
}

// save_step(): the autosave countdown, stopped without a slot and while the
// title, the intro or the pause menu shows.
VNL_SCRIPT(save_step) {
    VNL_LINE(40);
    // The timer stands still while one of these holds and goes on from the same value afterwards.
    if (vnl::Less(vnl::GetGlobal(var_save_slot), 0) || vnl::Truth(vnl::GetGlobal(var_title_open)) ||
        vnl::Truth(vnl::GetGlobal(var_intro_active)) || vnl::Truth(vnl::GetGlobal(var_pause_open))) {
        return result;
    }
    vnl::SetGlobal(var_save_timer, vnl::Sub(vnl::GetGlobal(var_save_timer), 1));
    // save_game resets the timer once it is past its guard. If the guard refuses, the timer stays
    // at or below zero and the save is tried again on the next step.
    if (vnl::LessEqual(vnl::GetGlobal(var_save_timer), 0)) VNL_CALL_SCRIPT(save_game);
    return result;
}

// save_copy_struct(s): a new struct with every member of s (shallow).
VNL_SCRIPT(save_copy_struct) {
    vnl::Local s(VNL_ARG(0));
    vnl::Local copy = NewStruct(self, other);
    vnl::RootScope root(copy);
    vnl::Local names = VNL_CALL(variable_struct_get_names, s);
    for (int32_t i = 0; i < Count(names); ++i) {
        vnl::Local n = vnl::Item(names, i);
        // Nested structs and arrays are shared with the original. Setting a member on the copy
        // leaves the original alone, but changing a nested record changes both.
        VNL_CALL(variable_struct_set, copy, n, VNL_CALL(variable_struct_get, s, n));
    }
    VNL_RETURN(copy);
}

// ---- saving -----------------------------------------------------------------------------------

namespace {

// The saved parts of one surface list (bushes, plants, decor trees).
void SaveParts(CInstance* self, CInstance* other, const RValue& chunk, const vnl::ConstString& name,
               const vnl::Local& into) {
    // A chunk that lacks the list gives no parts instead of an error.
    vnl::Local list = Opt(self, other, chunk, name);
    for (int32_t i = 0; i < Count(list); ++i) {
        vnl::Local item = vnl::Item(list, i);
        vnl::Local p = NewStruct(self, other);
        // Pushed before it is filled, so it is reachable from the document during the calls that
        // follow.
        VNL_CALL(array_push, into, p);
        // The part is written as it stands, unlike a stump's, which is turned into an index.
        vnl::SetOn(p, var_part, vnl::GetOn(item, var_part));
        vnl::SetOn(p, var_x, vnl::GetOn(item, var_x));
        vnl::SetOn(p, var_y, vnl::GetOn(item, var_y));
        // Written as 1 whatever the item holds; load_game sets the same value.
        vnl::SetOn(p, var_flip, 1);
    }
}

vnl::Local ConsumeOf(CInstance* self, CInstance* other, const RValue& r) {
    vnl::Local c = Opt(self, other, r, str_name_consume);
    // A record that was never consumed may lack the member, and 0 stands for that in the document.
    if (RValue_Kind(&c) == VALUE_UNDEFINED) return vnl::Local(0);
    return c;
}

}  // namespace

// save_game(): the running game written into its slot: the document, then
// the meta. False when refused at the guard or when a file was not written.
VNL_SCRIPT(save_game) {
    VNL_LINE(50);
    // The pause menu is not tested here, unlike in save_step, so a direct call can save while the
    // game is paused.
    if (vnl::Less(vnl::GetGlobal(var_save_slot), 0) || vnl::Truth(vnl::GetGlobal(var_title_open)) ||
        vnl::Truth(vnl::GetGlobal(var_intro_active)) ||
        !vnl::Truth(VNL_CALL(instance_exists, kObjForestController)) ||
        !vnl::Truth(VNL_CALL(instance_exists, kObjMyceliumController))) {
        VNL_RETURN(vnl::Bool(false));
    }
    // Set before anything is written, so a failed write waits a whole interval before the next
    // autosave instead of failing again on each step.
    vnl::SetGlobal(var_save_timer, vnl::Mul(Bal(self, other, str_key_save_autosave_seconds), Fps(self, other)));
    vnl::Local fc = VNL_CALL(instance_find, kObjForestController, 0);
    vnl::Local mc = VNL_CALL(instance_find, kObjMyceliumController, 0);

    // Everything built here hangs from the document, which the collector sees.
    vnl::Local doc = NewStruct(self, other);
    // One root is enough for the records below because each is attached to the document, directly
    // or through a parent, as soon as it is made.
    vnl::RootScope root(doc);
    // load_game accepts the number 1 and nothing else, so a change of layout has to change both
    // places together.
    vnl::SetOn(doc, var_version, 1.0);
    vnl::SetOn(doc, var_name, vnl::GetGlobal(var_save_name));
    // The live world is attached, not copied. What is changed in it before json_stringify runs
    // also ends up in the file.
    vnl::SetOn(doc, var_world, vnl::GetGlobal(var_world));
    vnl::Local water = vnl::Array(self);
    vnl::SetOn(doc, var_water, water);
    vnl::Local forest = NewStruct(self, other);
    vnl::SetOn(doc, var_forest, forest);
    vnl::Local savedChunks = NewStruct(self, other);
    vnl::SetOn(forest, var_chunks, savedChunks);
    // A controller that has not set its camera yet is saved at 0.
    vnl::SetOn(forest, var_camera_x, InstOr(self, other, fc, str_i_camera_x, vnl::Local(0)));
    vnl::SetOn(forest, var_camera_y, InstOr(self, other, fc, str_i_camera_y, vnl::Local(0)));
    vnl::Local myc = NewStruct(self, other);
    vnl::SetOn(doc, var_mycelium, myc);
    vnl::Local growths = vnl::Array(self);
    vnl::SetOn(myc, var_growths, growths);
    vnl::SetOn(myc, var_knots, InstOr(self, other, mc, str_i_myc_knots, vnl::Array(self)));
    vnl::Local shrooms = vnl::Array(self);
    vnl::SetOn(doc, var_mushrooms, shrooms);

    // The forest, with a save id on every tree and stump.
    VNL_LINE(54);
    // Maps a live tree or stump to its id, so that mushrooms can name their host. The addresses
    // stay valid as keys because the controller's chunks hold the records throughout.
    std::unordered_map<QXObjectBase*, double> ids;
    // One count runs over the trees and stumps of all chunks: a first chunk with two trees and one
    // stump uses 0, 1 and 2, and the next starts at 3.
    double nextId = 0;
    vnl::Local surface = InstGet(self, other, fc, str_i_surface_chunks);
    vnl::Local parts = InstGet(self, other, fc, str_i_stump_parts);
    vnl::Local startStump = InstGet(self, other, fc, str_i_start_stump);
    // Without a surface the document gets an empty chunks struct instead of a failed save.
    vnl::Local keys = IsStructValue(surface) ? VNL_CALL(variable_struct_get_names, surface) : vnl::Array(self);
    for (int32_t k = 0; k < Count(keys); ++k) {
        vnl::Local key = vnl::Item(keys, k);
        vnl::Local chunk = VNL_CALL(variable_struct_get, surface, key);
        vnl::Local sc = NewStruct(self, other);
        // The saved chunk keeps the live chunk's key, which load_game uses again for the rebuilt
        // one.
        VNL_CALL(variable_struct_set, savedChunks, key, sc);
        vnl::Local trees = vnl::Array(self), small = vnl::Array(self), bushes = vnl::Array(self),
                   plants = vnl::Array(self), decor = vnl::Array(self), stumps = vnl::Array(self);
        vnl::SetOn(sc, var_trees, trees);
        vnl::SetOn(sc, var_small_trees, small);
        vnl::SetOn(sc, var_bushes, bushes);
        vnl::SetOn(sc, var_plants, plants);
        vnl::SetOn(sc, var_decor_trees, decor);
        vnl::SetOn(sc, var_stumps, stumps);
        vnl::Local list = vnl::GetOn(chunk, var_trees);
        for (int32_t i = 0; i < Count(list); ++i) {
            vnl::Local tree = vnl::Item(list, i);
            vnl::SetOn(tree, var_save_id, nextId);
            // The pointer is used as a key, so the value must be known to be a struct.
            if (IsStructValue(tree)) ids[tree.pObj] = nextId;
            nextId += 1;
            vnl::Local t = NewStruct(self, other);
            VNL_CALL(array_push, trees, t);
            vnl::SetOn(t, var_id, vnl::GetOn(tree, var_save_id));
            // Sprites are saved by name because an asset's index can differ in another build;
            // loading looks the name up again.
            vnl::SetOn(t, var_sprite, VNL_CALL(sprite_get_name, vnl::GetOn(tree, var_sprite)));
            vnl::SetOn(t, var_x, vnl::GetOn(tree, var_x));
            vnl::SetOn(t, var_y, vnl::GetOn(tree, var_y));
            vnl::SetOn(t, var_flip, vnl::GetOn(tree, var_flip));
            vnl::SetOn(t, var_roots, vnl::GetOn(tree, var_roots));
            // The state of consumption belongs to the tree and must survive, or a loaded game
            // would offer it whole again.
            vnl::SetOn(t, var_consume, ConsumeOf(self, other, tree));
        }
        list = vnl::GetOn(chunk, var_small_trees);
        for (int32_t i = 0; i < Count(list); ++i) {
            vnl::Local tree = vnl::Item(list, i);
            // Small trees get no id and no consume value, so a mushroom could not be linked to one
            // across a save.
            vnl::Local t = NewStruct(self, other);
            VNL_CALL(array_push, small, t);
            vnl::SetOn(t, var_sprite, VNL_CALL(sprite_get_name, vnl::GetOn(tree, var_sprite)));
            vnl::SetOn(t, var_x, vnl::GetOn(tree, var_x));
            vnl::SetOn(t, var_y, vnl::GetOn(tree, var_y));
            vnl::SetOn(t, var_flip, vnl::GetOn(tree, var_flip));
            vnl::SetOn(t, var_roots, vnl::GetOn(tree, var_roots));
        }
        list = vnl::GetOn(chunk, var_stumps);
        for (int32_t i = 0; i < Count(list); ++i) {
            vnl::Local stump = vnl::Item(list, i);
            // A stump points at a part record, and left is the value by which that record is found
            // again in the controller's list.
            vnl::Local left = vnl::GetOn(vnl::GetOn(stump, var_part), var_left);
            // Stays 0 when no part matches. With lefts 0, 64 and 128, a stump whose left is 64 is
            // saved as part 1. Where several match, the last is taken.
            int32_t partIndex = 0;
            for (int32_t j = 0; j < Count(parts); ++j)
                if (vnl::Equal(vnl::GetOn(vnl::Item(parts, j), var_left), left)) partIndex = j;
            vnl::SetOn(stump, var_save_id, nextId);
            // Stumps share the numbering and the map with the trees, so a host id names one record
            // without saying which kind it is.
            if (IsStructValue(stump)) ids[stump.pObj] = nextId;
            nextId += 1;
            vnl::Local s = NewStruct(self, other);
            VNL_CALL(array_push, stumps, s);
            vnl::SetOn(s, var_id, vnl::GetOn(stump, var_save_id));
            vnl::SetOn(s, var_part, partIndex);
            vnl::SetOn(s, var_x, vnl::GetOn(stump, var_x));
            vnl::SetOn(s, var_y, vnl::GetOn(stump, var_y));
            vnl::SetOn(s, var_flip, vnl::GetOn(stump, var_flip));
            vnl::SetOn(s, var_roots, vnl::GetOn(stump, var_roots));
            vnl::SetOn(s, var_consume, ConsumeOf(self, other, stump));
            // Decided by identity, so another stump with equal members is not marked. Without a
            // start stump the flag is false throughout.
            vnl::SetOn(s, var_start, vnl::Bool(SameRecord(stump, startStump)));
        }
        SaveParts(self, other, chunk, str_name_bushes, bushes);
        SaveParts(self, other, chunk, str_name_plants, plants);
        SaveParts(self, other, chunk, str_name_decor_trees, decor);
    }

    // The mycelium: each growth by its branches.
    VNL_LINE(55);
    // A controller that has not set its growths gives undefined, which counts as none.
    vnl::Local live = InstGet(self, other, mc, str_i_myc_growths);
    for (int32_t g = 0; g < Count(live); ++g) {
        vnl::Local sg = NewStruct(self, other);
        VNL_CALL(array_push, growths, sg);
        vnl::Local branches = vnl::Array(self);
        vnl::SetOn(sg, var_branches, branches);
        vnl::Local from = vnl::GetOn(vnl::Item(live, g), var_branches);
        for (int32_t b = 0; b < Count(from); ++b) {
            vnl::Local br = vnl::Item(from, b);
            vnl::Local sb = NewStruct(self, other);
            VNL_CALL(array_push, branches, sb);
            // Just what myc_build_branch needs is saved, along with the two marks below. The
            // branch's box is worked out again on loading.
            vnl::SetOn(sb, var_points, vnl::GetOn(br, var_points));
            vnl::SetOn(sb, var_start, vnl::GetOn(br, var_start));
            vnl::SetOn(sb, var_width, vnl::GetOn(br, var_width));
            vnl::SetOn(sb, var_shoved, vnl::GetOn(br, var_shoved));
            vnl::SetOn(sb, var_swept, vnl::GetOn(br, var_swept));
        }
    }

    // The mushrooms: stolen ones left out, hosts by this save's ids, a
    // carried one standing on the surface line.
    VNL_LINE(56);
    vnl::Local list = GlobalOr(self, other, var_mushrooms, "mushrooms", vnl::Array(self));
    for (int32_t i = 0; i < Count(list); ++i) {
        vnl::Local m = vnl::Item(list, i);
        // Left out before anything is copied, so the saved list can be shorter than the live one.
        if (vnl::Truth(Opt(self, other, m, str_n_stolen))) continue;
        // The changes below are for the file. Made on the live mushroom, they would cut it off
        // from its host in the running game.
        vnl::Local copy = VNL_CALL_SCRIPT(save_copy_struct, m);
        VNL_CALL(array_push, shrooms, copy);
        vnl::Local host = Opt(self, other, m, str_n_host);
        // Stands for no host, and also for a host that is not among the trees and stumps of this
        // save.
        double hostId = -1;
        if (IsStructValue(host)) {
            auto it = ids.find(host.pObj);
            if (it != ids.end()) hostId = it->second;
        }
        vnl::SetOn(copy, var_host, hostId);
        // Replaces the list on the copy; the live mushroom keeps its own.
        vnl::SetOn(copy, var_stench, vnl::Array(self));
        vnl::SetOn(copy, var_crow_target, false);
        vnl::Local carrier = Opt(self, other, m, str_n_carried_by);
        // Both a missing member and -1 mean that nothing carries the mushroom.
        if (RValue_Kind(&carrier) != VALUE_UNDEFINED && vnl::NotEqual(carrier, -1)) {
            // A carrier is not saved, so the mushroom is put down at the surface height. Its x
            // stays where it was carried to.
            vnl::SetOn(copy, var_y, vnl::CallScript(self, other, scr_worldgen::vnl_Script_wld, str_key_surface_height_px));
            vnl::SetOn(copy, var_carried_by, -1);
        }
    }

    // The water sources: a lake by its chunk and place, a tile by its own.
    VNL_LINE(57);
    list = vnl::GetGlobal(var_water_sources);
    for (int32_t i = 0; i < Count(list); ++i) {
        vnl::Local src = vnl::Item(list, i);
        vnl::Local lake = vnl::GetOn(src, var_lake);
        // A source with a lake record is a lake; otherwise it is a tile named by its chunk and
        // index.
        if (IsStructValue(lake)) {
            vnl::Local lcx = vnl::GetOn(lake, var_cx);
            vnl::Local chunk = vnl::CallScript(self, other, scr_world::vnl_Script_world_get_chunk, lcx);
            vnl::Local lakes = vnl::GetOn(chunk, var_lakes);
            for (int32_t k = 0; k < Count(lakes); ++k) {
                // The lake's place is found by identity. A lake that is no longer in its chunk's
                // list adds no entry to the file.
                if (!SameRecord(vnl::Item(lakes, k), lake)) continue;
                vnl::Local e = NewStruct(self, other);
                VNL_CALL(array_push, water, e);
                // load_game tells the two kinds of entry apart by whether this member is there, so
                // tile entries must not carry it.
                vnl::SetOn(e, var_lake_cx, lcx);
                vnl::SetOn(e, var_lake, k);
            }
        } else {
            vnl::Local e = NewStruct(self, other);
            VNL_CALL(array_push, water, e);
            vnl::SetOn(e, var_cx, vnl::GetOn(src, var_cx));
            vnl::SetOn(e, var_idx, vnl::GetOn(src, var_idx));
        }
    }

    // The lakes' flares are drawn afresh after a save.
    VNL_LINE(58);
    vnl::Local wchunks = vnl::GetOn(vnl::GetGlobal(var_world), var_chunks);
    keys = VNL_CALL(variable_struct_get_names, wchunks);
    for (int32_t k = 0; k < Count(keys); ++k) {
        vnl::Local lakes = vnl::GetOn(VNL_CALL(variable_struct_get, wchunks, vnl::Item(keys, k)), var_lakes);
        // This touches the live lakes. It has to come before json_stringify so that the flares are
        // not written out.
        for (int32_t i = 0; i < Count(lakes); ++i) vnl::SetOn(vnl::Item(lakes, i), var_flares, vnl::Local());
    }

    // The game-wide state.
    VNL_LINE(59);
    vnl::Local st = NewStruct(self, other);
    vnl::SetOn(doc, var_state, st);
    vnl::SetOn(st, var_start_x, vnl::GetGlobal(var_start_x));
    vnl::SetOn(st, var_food, vnl::GetGlobal(var_food));
    vnl::SetOn(st, var_water_free, vnl::GetGlobal(var_water_free));
    vnl::SetOn(st, var_water_infinite, vnl::GetGlobal(var_water_infinite));
    vnl::SetOn(st, var_cave_perks, vnl::GetGlobal(var_cave_perks));
    vnl::SetOn(st, var_cave_taken, vnl::GetGlobal(var_cave_taken));
    vnl::SetOn(st, var_length_px, vnl::GetGlobal(var_mycelium_length_px));
    vnl::SetOn(st, var_points_awarded, vnl::GetGlobal(var_mycelium_points_awarded));
    vnl::SetOn(st, var_upgrade_points, vnl::GetGlobal(var_upgrade_points));
    vnl::SetOn(st, var_upgrade_levels, vnl::GetGlobal(var_upgrade_levels));
    // Read back by position, so the order x1, y1, x2, y2 must match load_game.
    vnl::SetOn(st, var_cam_box,
               vnl::Array(self, vnl::GetGlobal(var_cam_box_x1), vnl::GetGlobal(var_cam_box_y1),
                          vnl::GetGlobal(var_cam_box_x2), vnl::GetGlobal(var_cam_box_y2)));
    // Direction, speed and timer, again read back by position.
    vnl::SetOn(st, var_wind,
               vnl::Array(self, vnl::GetGlobal(var_wind_dir), vnl::GetGlobal(var_wind_speed), vnl::GetGlobal(var_wind_timer)));
    vnl::Local timers = NewStruct(self, other);
    vnl::SetOn(st, var_timers, timers);
    vnl::SetOn(timers, var_hedgehog, GlobalOr(self, other, var_hedgehog_timer, "hedgehog_timer", vnl::Local(0)));
    vnl::SetOn(timers, var_boar, GlobalOr(self, other, var_boar_timer, "boar_timer", vnl::Local(0)));
    vnl::SetOn(timers, var_squirrel, GlobalOr(self, other, var_squirrel_timer, "squirrel_timer", vnl::Local(0)));
    vnl::SetOn(timers, var_crow, GlobalOr(self, other, var_crow_timer, "crow_timer", vnl::Local(0)));
    // An array, unlike the single numbers around it, so its fallback is an empty array.
    vnl::SetOn(timers, var_experience_crows, GlobalOr(self, other, var_experience_crow_timers, "experience_crow_timers", vnl::Array(self)));
    vnl::SetOn(timers, var_leaf, GlobalOr(self, other, var_leaf_timer, "leaf_timer", vnl::Local(0)));
    vnl::SetOn(timers, var_worm, GlobalOr(self, other, var_worm_timer, "worm_timer", vnl::Local(0)));
    // If the tutorial has not started, tut is undefined and each MemberOr below gives its
    // fallback, so the saved record still has its members.
    vnl::Local tut = GlobalOr(self, other, var_tut, "tut", vnl::Local());
    vnl::Local st_tut = NewStruct(self, other);
    vnl::SetOn(st, var_tutorial, st_tut);
    vnl::SetOn(st_tut, var_tips, MemberOr(self, other, tut, str_w_tips, NewStruct(self, other)));
    vnl::SetOn(st_tut, var_events, MemberOr(self, other, tut, str_w_events, NewStruct(self, other)));
    vnl::SetOn(st_tut, var_ate, MemberOr(self, other, tut, str_w_ate, vnl::Bool(false)));
    vnl::SetOn(st_tut, var_drank, MemberOr(self, other, tut, str_w_drank, vnl::Bool(false)));
    vnl::SetOn(st_tut, var_hand_done, MemberOr(self, other, tut, str_w_hand_done, vnl::Bool(false)));
    vnl::Local tasks = GlobalOr(self, other, var_tasks, "tasks", vnl::Local());
    vnl::Local st_tasks = NewStruct(self, other);
    vnl::SetOn(st, var_tasks, st_tasks);
    vnl::SetOn(st_tasks, var_stats, MemberOr(self, other, tasks, str_w_stats, NewStruct(self, other)));
    vnl::SetOn(st_tasks, var_done, MemberOr(self, other, tasks, str_w_done, NewStruct(self, other)));
    vnl::SetOn(st_tasks, var_open, MemberOr(self, other, tasks, str_w_open, vnl::Bool(false)));
    vnl::SetOn(st_tasks, var_shown, MemberOr(self, other, tasks, str_w_shown, vnl::Bool(false)));
    vnl::SetOn(st_tasks, var_stage, MemberOr(self, other, tasks, str_w_stage, vnl::Local(0)));
    // No default is made up here. load_game takes the fresh goals when it finds none in the file.
    vnl::SetOn(st_tasks, var_goals, MemberOr(self, other, tasks, str_w_goals, vnl::Local()));
    vnl::SetOn(st_tasks, var_popup, MemberOr(self, other, tasks, str_w_popup, vnl::Local(str_empty)));
    vnl::SetOn(st_tasks, var_goal_open, MemberOr(self, other, tasks, str_w_goal_open, vnl::Local()));

    // The document, then the meta; a file not written keeps the old one.
    VNL_LINE(60);
    vnl::Local slot = vnl::GetGlobal(var_save_slot);
    vnl::Local path = VNL_CALL_SCRIPT(save_path, slot);
    // The document goes first. If it fails, the old document and its old meta remain and still
    // belong together.
    if (!vnl::Truth(VNL_CALL_SCRIPT(save_write_text, path, VNL_CALL(json_stringify, doc)))) {
        Report(self, other, str_save_failed, vnl::Add(str_log_write_failed, path));
        VNL_RETURN(vnl::Bool(false));
    }
    VNL_LINE(61);
    vnl::Local meta = NewStruct(self, other);
    // The meta hangs from nothing, so it needs a root of its own.
    vnl::RootScope metaRoot(meta);
    vnl::SetOn(meta, var_name, vnl::GetGlobal(var_save_name));
    vnl::SetOn(meta, var_saved, VNL_CALL(date_current_datetime));
    vnl::SetOn(meta, var_length_cm, vnl::CallScript(self, other, scr_game::vnl_Script_mycelium_cm));
    vnl::Local metaPath = VNL_CALL_SCRIPT(save_meta_path, slot);
    // The new document is already in place here. A failure now means that the slot list goes on
    // showing the old name and length, not that the game was lost.
    if (!vnl::Truth(VNL_CALL_SCRIPT(save_write_text, metaPath, VNL_CALL(json_stringify, meta)))) {
        Report(self, other, str_save_failed, vnl::Add(str_log_write_failed, metaPath));
        VNL_RETURN(vnl::Bool(false));
    }
    VNL_RETURN(vnl::Bool(true));
}

// ---- loading ----------------------------------------------------------------------------------

namespace {

// Each chunk's stone map rebuilt from its stone cells; a cell that another
// chunk holds under the same key with the same members becomes that one
// record again, as it was before the save.
void RebuildStoneMaps(CInstance* self, CInstance* other, const RValue& chunks) {
    // JSON writes a shared record once per holder, and parsing makes separate records of them.
    // This map, keyed by place and full text, finds those that were one.
    std::unordered_map<std::string, vnl::Local> seen;
    vnl::Local keys = VNL_CALL(variable_struct_get_names, chunks);
    for (int32_t k = 0; k < Count(keys); ++k) {
        vnl::Local chunk = VNL_CALL(variable_struct_get, chunks, vnl::Item(keys, k));
        vnl::Local cells = Opt(self, other, chunk, str_n_stone_cells);
        // A chunk without stone cells keeps whatever map it has.
        if (RValue_Kind(&cells) != VALUE_ARRAY) continue;
        vnl::Local map = NewStruct(self, other);
        // Attached to the chunk before it is filled, so it stays visible to the collector.
        vnl::SetOn(chunk, var_stone_map, map);
        for (int32_t i = 0; i < Count(cells); ++i) {
            vnl::Local cell = vnl::Item(cells, i);
            // Column 12 and row 3 make the key "12:3".
            vnl::Local key = vnl::Add(vnl::Add(VNL_CALL(string, vnl::GetOn(cell, var_col)), str_colon),
                                      VNL_CALL(string, vnl::GetOn(cell, var_row)));
            vnl::Local text = VNL_CALL(json_stringify, cell);
            // The text is part of the id so that cells at the same place with different members
            // stay apart.
            const std::string id = std::string(RValue_StringText(&key)) + "\n" + RValue_StringText(&text);
            auto it = seen.find(id);
            // The record met first is kept, and a later double is replaced by it in the list as
            // well. Otherwise a change through one chunk would not show in the other.
            if (it != seen.end() && !SameRecord(it->second, cell)) {
                cell = it->second;
                vnl::SetItem(cells, i, cell);
            } else if (it == seen.end()) {
                seen.emplace(id, cell);
            }
            // Uses the shared record chosen above. If one chunk lists a key twice, the later cell
            // takes the place in the map.
            VNL_CALL(variable_struct_set, map, key, cell);
        }
    }
}

}  // namespace

// load_game(slot): the saved game of the slot made the running one. False,
// with nothing changed, when the slot has no readable document or the
// document is not one this game wrote.
VNL_SCRIPT(load_game) {
    VNL_LINE(70);
    vnl::Local slot(VNL_ARG(0));
    vnl::Local path = VNL_CALL_SCRIPT(save_path, slot);
    vnl::Local text = VNL_CALL_SCRIPT(save_read_text, path);
    // No notice is shown here, since a slot without a file is not a damaged one.
    if (RValue_Kind(&text) != VALUE_STRING) VNL_RETURN(vnl::Bool(false));
    vnl::Local doc, e;
    VNL_TRY {
        doc = VNL_CALL(json_parse, text);
    } VNL_CATCH(e, 71) {
        doc = vnl::Local();
    } VNL_END_TRY;
    // Catches both a failed parse and JSON whose top level is not a record, such as a list.
    if (!IsStructValue(doc)) {
        Report(self, other, str_save_unreadable, vnl::Add(vnl::Add(str_log_refused, str_not_record), vnl::Add(str_log_in, path)));
        VNL_RETURN(vnl::Bool(false));
    }
    // The document must outlive the many calls below, and parts of it become the running game's
    // own records.
    vnl::RootScope docRoot(doc);
    vnl::Local version = Opt(self, other, doc, str_n_version);
    // A document without a version counts as 0 and is refused.
    if (RValue_Kind(&version) == VALUE_UNDEFINED) version = 0;
    if (!vnl::Equal(version, 1)) {
        Report(self, other, str_save_unreadable, vnl::Add(vnl::Add(str_log_refused, str_n_version), vnl::Add(str_log_in, path)));
        VNL_RETURN(vnl::Bool(false));
    }

    VNL_LINE(74);
    const bool hasFc = vnl::Truth(VNL_CALL(instance_exists, kObjForestController));
    const bool hasMc = vnl::Truth(VNL_CALL(instance_exists, kObjMyceliumController));
    // -4 is the runtime's value for no instance. The uses of fc and mc below stand behind hasFc
    // and hasMc.
    vnl::Local fc = hasFc ? VNL_CALL(instance_find, kObjForestController, 0) : vnl::Local(-4);
    vnl::Local mc = hasMc ? VNL_CALL(instance_find, kObjMyceliumController, 0) : vnl::Local(-4);
    vnl::Local parts = hasFc ? InstGet(self, other, fc, str_i_stump_parts) : vnl::Local();

    // The whole document is checked before anything changes.
    {
        check::CheckContext ctx;
        // -1 says that there is no controller to ask, which differs from a controller with 0
        // parts.
        ctx.stumpParts = hasFc ? Count(parts) : -1;
        if (hasFc) {
            ctx.bushParts = Count(InstGet(self, other, fc, str_i_bush_parts));
            ctx.plantParts = Count(InstGet(self, other, fc, str_i_plant_parts));
            ctx.decorTreeParts = Count(InstGet(self, other, fc, str_i_decor_tree_parts));
        }
        // Runs before the kinds are counted, since the global with the list may not have been set
        // up yet.
        vnl::CallScript(self, other, scr_world::vnl_Script_lakes_init);
        if (vnl::Truth(VNL_CALL(variable_global_exists, str_name_lake_kinds)))
            ctx.lakeKinds = Count(vnl::GetGlobal(var_lake_kinds));
        ctx.foodKinds = int(vnl::Real(vnl::CallScript(self, other, scr_world::vnl_Script_world_food_kinds)));
        // The functions capture by reference, which holds because the context lives and is used
        // inside this block.
        ctx.mushroomVariants = [&](int type) {
            vnl::Local n = vnl::CallScript(self, other, scr_life::vnl_Script_mushroom_type_variants, type);
            // A type without a number of variants is passed on as -1.
            return RValue_Kind(&n) == VALUE_NUMBER ? int(n.val) : -1;
        };
        ctx.spriteExists = [&](const std::string& name) {
            vnl::Local n;
            RValue_SetString(&n, name.c_str());
            // 1 is the runtime's asset type for a sprite, so the name of a sound or object does
            // not pass.
            return vnl::Equal(VNL_CALL(asset_get_type, n), 1);
        };
        // An empty result means accepted; otherwise it names the member that failed, which goes
        // into the log line.
        const std::string bad = check::CheckSaveDocument(self, other, doc, ctx);
        if (!bad.empty()) {
            vnl::Local member;
            RValue_SetString(&member, bad.c_str());
            Report(self, other, str_save_unreadable, vnl::Add(vnl::Add(str_log_refused, member), vnl::Add(str_log_in, path)));
            VNL_RETURN(vnl::Bool(false));
        }
    }
    // Working records hang from a scratch struct the collector sees.
    vnl::Local scratch = NewStruct(self, other);
    // Records that are not yet part of the game are hung here while they are built; without it
    // they could be collected during the calls between.
    vnl::RootScope scratchRoot(scratch);
    vnl::SetOn(scratch, var_chunks, vnl::Array(self));

    // The world: turf by name, stones at rest, flares drawn afresh, stone maps rebuilt.
    VNL_LINE(75);
    vnl::Local world = vnl::GetOn(doc, var_world);
    // From here on the old game is being replaced and no step returns false any more, so a new
    // reason to refuse belongs above this line.
    vnl::SetGlobal(var_world, world);
    // The surface row is laid out again from the seed when first asked for:
    // whatever the file holds under its name is not trusted.
    VNL_CALL(variable_struct_remove, world, str_n_obstacles);
    // Looked up by name because the index in the file may belong to another build.
    vnl::SetOn(world, var_turf, VNL_CALL(asset_get_index, str_trintrava1));
    vnl::SetGlobal(var_stones_moving, vnl::Array(self));
    vnl::Local wchunks = vnl::GetOn(world, var_chunks);
    vnl::Local keys = VNL_CALL(variable_struct_get_names, wchunks);
    for (int32_t k = 0; k < Count(keys); ++k) {
        vnl::Local chunk = VNL_CALL(variable_struct_get, wchunks, vnl::Item(keys, k));
        vnl::Local stones = Opt(self, other, chunk, str_n_stones);
        for (int32_t i = 0; i < Count(stones); ++i) {
            vnl::Local s = vnl::Item(stones, i);
            // The list of moving stones was just emptied. A stone still marked as moving would not
            // be in it, so each is put to rest where it was saved.
            vnl::SetOn(s, var_moving, false);
            vnl::SetOn(s, var_vx, 0);
            vnl::SetOn(s, var_vy, 0);
            vnl::SetOn(s, var_spin, 0);
        }
        vnl::Local lakes = Opt(self, other, chunk, str_n_lakes);
        for (int32_t i = 0; i < Count(lakes); ++i) vnl::SetOn(vnl::Item(lakes, i), var_flares, vnl::Local());
    }
    // Works on the chunks of the loaded world in place and needs their stone cells as parsed.
    RebuildStoneMaps(self, other, wchunks);

    // The water sources, lakes resolved in the loaded world.
    VNL_LINE(76);
    vnl::Local sources = vnl::Array(self);
    vnl::SetGlobal(var_water_sources, sources);
    vnl::Local water = vnl::GetOn(doc, var_water);
    for (int32_t i = 0; i < Count(water); ++i) {
        vnl::Local entry = vnl::Item(water, i);
        vnl::Local src = NewStruct(self, other);
        VNL_CALL(array_push, sources, src);
        // The presence of lake_cx marks a lake entry, as save_game wrote it.
        if (Has(self, other, entry, str_name_lake_cx)) {
            // The chunk is asked for after the loaded world has been made the global one. Done
            // earlier, this would look in the old world.
            vnl::Local chunk = vnl::CallScript(self, other, scr_world::vnl_Script_world_get_chunk, vnl::GetOn(entry, var_lake_cx));
            // The source must hold the chunk's own lake record, not a copy, because save_game
            // finds lakes by identity. Entry lake 2 takes the third lake of the chunk.
            vnl::SetOn(src, var_lake, vnl::Item(vnl::GetOn(chunk, var_lakes), int32_t(vnl::Real(vnl::GetOn(entry, var_lake)))));
            // A lake source is found through its lake record; the tile members are set so that
            // both kinds have the same shape.
            vnl::SetOn(src, var_cx, 0);
            vnl::SetOn(src, var_idx, 0);
        } else {
            vnl::SetOn(src, var_lake, vnl::Local());
            vnl::SetOn(src, var_cx, vnl::GetOn(entry, var_cx));
            vnl::SetOn(src, var_idx, vnl::GetOn(entry, var_idx));
        }
    }

    // The run state.
    VNL_LINE(77);
    vnl::Local st = vnl::GetOn(doc, var_state);
    vnl::SetGlobal(var_start_x, vnl::GetOn(st, var_start_x));
    vnl::SetGlobal(var_food, vnl::GetOn(st, var_food));
    vnl::SetGlobal(var_water_free, vnl::GetOn(st, var_water_free));
    // Turned into a real bool, whether the file holds true, 1 or nothing.
    vnl::SetGlobal(var_water_infinite, vnl::Bool(IsTrue(Opt(self, other, st, str_n_water_infinite))));
    vnl::Local perks = Opt(self, other, st, str_n_cave_perks);
    // A document without perks starts with an empty record instead of undefined.
    vnl::SetGlobal(var_cave_perks, IsStructValue(perks) ? perks : NewStruct(self, other));
    // Passing effects are not in the document. They are emptied here so that those of the old game
    // do not run on in the loaded one.
    vnl::SetGlobal(var_cave_flash, NewStruct(self, other));
    vnl::Local taken = Opt(self, other, st, str_n_cave_taken);
    vnl::SetGlobal(var_cave_taken, IsStructValue(taken) ? taken : NewStruct(self, other));
    vnl::SetGlobal(var_animal_markers, vnl::Array(self));
    vnl::SetGlobal(var_cave_wrap, NewStruct(self, other));
    vnl::SetGlobal(var_cave_popups, vnl::Array(self));
    vnl::SetGlobal(var_cave_burst_pending, false);
    vnl::SetGlobal(var_water_dip, 0);
    vnl::SetGlobal(var_water_dip_hold, 0);
    vnl::SetGlobal(var_mycelium_length_px, vnl::GetOn(st, var_length_px));
    vnl::SetGlobal(var_mycelium_points_awarded, vnl::GetOn(st, var_points_awarded));
    vnl::SetGlobal(var_upgrade_points, vnl::GetOn(st, var_upgrade_points));
    vnl::SetGlobal(var_upgrade_levels, vnl::GetOn(st, var_upgrade_levels));
    vnl::Local box = vnl::GetOn(st, var_cam_box);
    // The order is the one save_game wrote: x1, y1, x2, y2.
    vnl::SetGlobal(var_cam_box_x1, vnl::Item(box, 0));
    vnl::SetGlobal(var_cam_box_y1, vnl::Item(box, 1));
    vnl::SetGlobal(var_cam_box_x2, vnl::Item(box, 2));
    vnl::SetGlobal(var_cam_box_y2, vnl::Item(box, 3));
    vnl::Local wind = vnl::GetOn(st, var_wind);
    vnl::SetGlobal(var_wind_dir, vnl::Item(wind, 0));
    vnl::SetGlobal(var_wind_speed, vnl::Item(wind, 1));
    vnl::SetGlobal(var_wind_timer, vnl::Item(wind, 2));

    // Upgrade growth flags follow from the restored levels.
    VNL_LINE(78);
    // Skipped while the upgrades have not been set up, as there is no list to go through.
    if (vnl::Truth(VNL_CALL(variable_global_exists, str_name_upgrade_defs))) {
        if (!vnl::Truth(VNL_CALL(variable_global_exists, str_name_upgrade_grow)) ||
            !IsStructValue(vnl::GetGlobal(var_upgrade_grow)))
            vnl::SetGlobal(var_upgrade_grow, NewStruct(self, other));
        vnl::Local grow = vnl::GetGlobal(var_upgrade_grow);
        vnl::Local defs = vnl::GetGlobal(var_upgrade_defs);
        for (int32_t i = 0; i < Count(defs); ++i) {
            vnl::Local id = vnl::GetOn(vnl::Item(defs, i), var_id);
            // Ownership is asked after the saved levels became the global ones above; the answer
            // would otherwise be the old game's.
            const bool owned = vnl::Truth(vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_is_owned, id));
            // Both outcomes are written, so a flag left over from the old game is cleared when the
            // loaded one does not own the upgrade.
            VNL_CALL(variable_struct_set, grow, id, owned ? 1 : 0);
        }
    }

    // The tutorial: a tip the file lacks keeps the fresh one.
    VNL_LINE(79);
    vnl::Local tut = vnl::GetGlobal(var_tut);
    vnl::Local stTut = vnl::GetOn(st, var_tutorial);
    // Fetched before the tips are replaced two lines below, since the missing ones are filled from
    // it.
    vnl::Local kept = Opt(self, other, tut, str_n_tips);
    vnl::Local tips = vnl::GetOn(stTut, var_tips);
    vnl::SetOn(tut, var_tips, tips);
    vnl::Local order = Opt(self, other, tut, str_n_order);
    for (int32_t i = 0; i < Count(order); ++i) {
        vnl::Local key = vnl::Item(order, i);
        // Tips in the file are left as saved. With the order a, b and a file that holds just a, b
        // is taken from the record kept above.
        if (RValue_Kind(&key) != VALUE_STRING || vnl::Truth(VNL_CALL(variable_struct_exists, tips, key))) continue;
        if (IsStructValue(kept)) VNL_CALL(variable_struct_set, tips, key, VNL_CALL(variable_struct_get, kept, key));
    }
    vnl::SetOn(tut, var_events, vnl::GetOn(stTut, var_events));
    vnl::SetOn(tut, var_ate, vnl::GetOn(stTut, var_ate));
    vnl::SetOn(tut, var_drank, vnl::GetOn(stTut, var_drank));
    vnl::SetOn(tut, var_hand_done, vnl::GetOn(stTut, var_hand_done));

    // The tasks: a fresh record with the saved progress merged in.
    VNL_LINE(80);
    // Starts from fresh tasks so that members this game knows but the file lacks have their
    // starting values.
    vnl::CallScript(self, other, scr_game::vnl_Script_tasks_init);
    vnl::Local tasks = vnl::GetGlobal(var_tasks);
    vnl::Local saved = Opt(self, other, st, str_name_tasks);
    // If either side is not a record, the fresh tasks stay as they are.
    if (IsStructValue(saved) && IsStructValue(tasks)) {
        vnl::Local stats = Opt(self, other, tasks, str_n_stats);
        if (!IsStructValue(stats)) {
            stats = NewStruct(self, other);
            vnl::SetOn(tasks, var_stats, stats);
        }
        vnl::Local from = vnl::GetOn(saved, var_stats);
        vnl::Local names = VNL_CALL(variable_struct_get_names, from);
        for (int32_t i = 0; i < Count(names); ++i) {
            vnl::Local n = vnl::Item(names, i);
            // Copied one by one instead of replacing the record, so a count the file does not know
            // keeps its fresh value.
            VNL_CALL(variable_struct_set, stats, n, VNL_CALL(variable_struct_get, from, n));
        }
        vnl::Local fold = Opt(self, other, tasks, str_n_fold_k);
        if (!IsStructValue(fold)) {
            fold = NewStruct(self, other);
            vnl::SetOn(tasks, var_fold_k, fold);
        }
        vnl::SetOn(tasks, var_done, vnl::GetOn(saved, var_done));
        vnl::Local open = vnl::GetOn(saved, var_open);
        vnl::SetOn(tasks, var_open, open);
        // The fold is set to its end value, 1 for open and 0 for closed, in line with the flag
        // just restored.
        vnl::SetOn(fold, var_tasks, IsTrue(open) ? 1 : 0);
        vnl::Local goalOpen = Opt(self, other, saved, str_n_goal_open);
        // A file without the member falls back to the fresh tasks' value.
        if (RValue_Kind(&goalOpen) == VALUE_UNDEFINED) goalOpen = Opt(self, other, tasks, str_n_goal_open);
        vnl::SetOn(tasks, var_goal_open, goalOpen);
        for (const vnl::VariableRecord* g : {&var_migration, &var_magic}) {
            vnl::Local v = Opt(self, other, goalOpen, g == &var_migration ? str_migration : str_n_magic);
            // A group counts as open unless the file says otherwise: a missing migration member
            // gives 1, a false one gives 0.
            const bool isOpen = RValue_Kind(&v) == VALUE_UNDEFINED || IsTrue(v);
            vnl::SetOn(fold, *g, isOpen ? 1 : 0);
        }
        vnl::Local shown = vnl::GetOn(saved, var_shown);
        vnl::SetOn(tasks, var_shown, shown);
        // Matches the shown flag at once, so the two do not disagree after a load.
        vnl::SetOn(tasks, var_alpha, IsTrue(shown) ? 1 : 0);
        vnl::Local stage = Opt(self, other, saved, str_n_stage);
        vnl::SetOn(tasks, var_stage, RValue_Kind(&stage) == VALUE_UNDEFINED ? vnl::Local(0) : stage);
        vnl::Local goals = Opt(self, other, saved, str_n_goals);
        // Goals the file lacks come from the fresh tasks, which pairs with save_game writing no
        // default for them.
        if (RValue_Kind(&goals) == VALUE_UNDEFINED) goals = Opt(self, other, tasks, str_n_goals);
        vnl::SetOn(tasks, var_goals, goals);
        vnl::Local popup = Opt(self, other, saved, str_n_popup);
        if (RValue_Kind(&popup) == VALUE_UNDEFINED) popup = str_empty;
        // The popup "migration" becomes "migration_ready" and "migration_end" becomes none. The
        // result of the first test does not match the second, so the order does no harm.
        if (vnl::Equal(popup, str_migration)) popup = str_migration_ready;
        if (vnl::Equal(popup, str_migration_end)) popup = str_empty;
        vnl::SetOn(tasks, var_popup, popup);
    }

    // The forest surface, with the host map of trees and stumps by saved id.
    VNL_LINE(81);
    // Keys are the saved ids as text; the mushrooms are linked through this later.
    vnl::Local hosts = NewStruct(self, other);
    vnl::SetOn(scratch, var_host, hosts);
    // The new surface is built beside the old one and handed to the controller when complete.
    vnl::Local newChunks = NewStruct(self, other);
    vnl::SetOn(scratch, var_surface_chunks, newChunks);
    vnl::Local startRecord;
    vnl::Local forest = vnl::GetOn(doc, var_forest);
    vnl::Local fchunks = vnl::GetOn(forest, var_chunks);
    keys = VNL_CALL(variable_struct_get_names, fchunks);
    for (int32_t k = 0; k < Count(keys); ++k) {
        vnl::Local key = vnl::Item(keys, k);
        vnl::Local sc = VNL_CALL(variable_struct_get, fchunks, key);
        vnl::Local chunk = NewStruct(self, other);
        VNL_CALL(variable_struct_set, newChunks, key, chunk);
        vnl::Local trees = vnl::Array(self), small = vnl::Array(self), bushes = vnl::Array(self),
                   plants = vnl::Array(self), decor = vnl::Array(self), stumps = vnl::Array(self);
        vnl::SetOn(chunk, var_trees, trees);
        vnl::SetOn(chunk, var_small_trees, small);
        vnl::SetOn(chunk, var_bushes, bushes);
        vnl::SetOn(chunk, var_plants, plants);
        vnl::SetOn(chunk, var_decor_trees, decor);
        vnl::SetOn(chunk, var_stumps, stumps);
        vnl::Local list = vnl::GetOn(sc, var_trees);
        for (int32_t i = 0; i < Count(list); ++i) {
            vnl::Local s = vnl::Item(list, i);
            vnl::Local t = NewStruct(self, other);
            VNL_CALL(array_push, trees, t);
            // The sprite's name is turned back into this build's index.
            vnl::SetOn(t, var_sprite, VNL_CALL(asset_get_index, vnl::GetOn(s, var_sprite)));
            vnl::SetOn(t, var_x, vnl::GetOn(s, var_x));
            vnl::SetOn(t, var_y, vnl::GetOn(s, var_y));
            // Set to 1 whatever the file holds, as for the other surface records below.
            vnl::SetOn(t, var_flip, 1);
            vnl::SetOn(t, var_roots, Opt(self, other, s, str_n_roots));
            vnl::SetOn(t, var_consume, ConsumeOf(self, other, s));
            // The id goes through string here and in the mushroom step, so 7 is "7" on both sides
            // and the lookup meets.
            VNL_CALL(variable_struct_set, hosts, VNL_CALL(string, vnl::GetOn(s, var_id)), t);
        }
        list = vnl::GetOn(sc, var_small_trees);
        for (int32_t i = 0; i < Count(list); ++i) {
            vnl::Local s = vnl::Item(list, i);
            vnl::Local t = NewStruct(self, other);
            VNL_CALL(array_push, small, t);
            vnl::SetOn(t, var_sprite, VNL_CALL(asset_get_index, vnl::GetOn(s, var_sprite)));
            vnl::SetOn(t, var_x, vnl::GetOn(s, var_x));
            vnl::SetOn(t, var_y, vnl::GetOn(s, var_y));
            vnl::SetOn(t, var_flip, 1);
            vnl::SetOn(t, var_roots, Opt(self, other, s, str_n_roots));
        }
        list = vnl::GetOn(sc, var_stumps);
        for (int32_t i = 0; i < Count(list); ++i) {
            vnl::Local s = vnl::Item(list, i);
            vnl::Local t = NewStruct(self, other);
            VNL_CALL(array_push, stumps, t);
            // The saved index becomes the controller's own part record again. Without a controller
            // there is no list, and the part stays undefined.
            vnl::Local part = hasFc ? vnl::Item(parts, int32_t(vnl::Real(vnl::GetOn(s, var_part)))) : vnl::Local();
            vnl::SetOn(t, var_part, part);
            vnl::Local sx = vnl::GetOn(s, var_x);
            vnl::SetOn(t, var_x, sx);
            vnl::SetOn(t, var_y, vnl::GetOn(s, var_y));
            vnl::SetOn(t, var_flip, 1);
            vnl::Local roots = Opt(self, other, s, str_n_roots);
            vnl::SetOn(t, var_roots, roots);
            vnl::SetOn(t, var_consume, ConsumeOf(self, other, s));
            VNL_CALL(variable_struct_set, hosts, VNL_CALL(string, vnl::GetOn(s, var_id)), t);
            // If several stumps carry the mark, the last one met is used.
            if (IsTrue(Opt(self, other, s, str_n_start))) startRecord = t;
            vnl::Local ax = Opt(self, other, part, str_name_root_ax);
            if (IsStructValue(roots) && RValue_Kind(&ax) != VALUE_UNDEFINED) {
                // The root's x is worked out again from the stump and its part: a stump at 100
                // with root_ax 30 and part width 40 gives 110.
                vnl::SetOn(roots, var_x, vnl::Sub(vnl::Add(sx, ax), vnl::Mul(0.5, vnl::GetOn(part, var_w))));
                vnl::SetOn(roots, var_flip, 1);
            }
        }
        // The three lists have the same shape, so one loop fills them; the pointers refer to the
        // locals declared above in this round.
        const std::pair<const vnl::ConstString*, vnl::Local*> props[] = {
            {&str_name_bushes, &bushes}, {&str_name_plants, &plants}, {&str_name_decor_trees, &decor}};
        for (const auto& [name, into] : props) {
            list = Opt(self, other, sc, *name);
            for (int32_t i = 0; i < Count(list); ++i) {
                vnl::Local s = vnl::Item(list, i);
                vnl::Local t = NewStruct(self, other);
                VNL_CALL(array_push, *into, t);
                // Kept as the value that was saved, not resolved into a record as a stump's part
                // is.
                vnl::SetOn(t, var_part, Opt(self, other, s, str_n_part));
                vnl::SetOn(t, var_x, vnl::GetOn(s, var_x));
                vnl::SetOn(t, var_y, vnl::GetOn(s, var_y));
                vnl::SetOn(t, var_flip, 1);
            }
        }
    }
    // Kept apart as well, so the loop's choice can still be reached through the scratch struct.
    if (IsStructValue(startRecord)) vnl::SetOn(scratch, var_start_stump, startRecord);

    // The forest controller takes the new surface, camera and start stump.
    VNL_LINE(82);
    if (hasFc) {
        // Replaces the whole surface in one step, which also lets go of the old trees.
        vnl::SetOn(fc, var_surface_chunks, newChunks);
        vnl::SetOn(fc, var_camera_x, vnl::GetOn(forest, var_camera_x));
        vnl::SetOn(fc, var_camera_y, vnl::GetOn(forest, var_camera_y));
        // Stops the old game's camera motion from pushing the loaded view away from its saved
        // place.
        vnl::SetOn(fc, var_camera_vx, 0);
        vnl::SetOn(fc, var_camera_vy, 0);
        if (IsStructValue(startRecord)) {
            vnl::SetOn(fc, var_start_stump, startRecord);
            // The list and the single member hold the same record, not two copies.
            vnl::SetOn(fc, var_start_stumps, vnl::Array(self, startRecord));
        } else {
            // With no start stump in the file, the member still holds a record with the usual
            // fields, but so far to the left that it lies outside the play area. The list stays
            // empty.
            vnl::Local d = NewStruct(self, other);
            vnl::SetOn(fc, var_start_stump, d);
            vnl::SetOn(d, var_part, Count(parts) > 0 ? vnl::Item(parts, 0) : vnl::Local());
            vnl::SetOn(d, var_x, -1000000000.0);
            vnl::SetOn(d, var_y, InstGet(self, other, fc, str_i_surface_height));
            vnl::SetOn(d, var_flip, 1);
            vnl::SetOn(d, var_roots, vnl::Local());
            vnl::SetOn(fc, var_start_stumps, vnl::Array(self));
        }
    }

    // The mycelium controller: old growths released, saved ones rebuilt.
    VNL_LINE(83);
    if (hasMc) {
        // The tiles are cleared while the old growths still exist, before their own resources are
        // given back below.
        ControllerCall(self, other, mc, str_i_myc_tiles_clear);
        vnl::Local old = InstGet(self, other, mc, str_i_myc_growths);
        for (int32_t i = 0; i < Count(old); ++i) {
            vnl::Local g = vnl::Item(old, i);
            // A growth may have been made without a sound, so the member is asked for first.
            if (Has(self, other, g, str_name_sound))
                vnl::CallScript(self, other, scr_audio::vnl_Script_hyphae_sound_stop, vnl::GetOn(g, var_sound));
            ControllerCall(self, other, mc, str_i_myc_growth_free_chunks, g);
            vnl::Local vb = Opt(self, other, g, str_n_vbuf);
            // -1 or a missing member means no vertex buffer. A real one has to be deleted by hand
            // because the runtime does not collect it with the record.
            if (RValue_Kind(&vb) == VALUE_NUMBER && vb.val >= 0) VNL_CALL(vertex_delete_buffer, vb);
        }
        vnl::Local growths = vnl::Array(self);
        // The old list is replaced after its resources have been given back; earlier, they could
        // no longer be found through the controller.
        vnl::SetOn(mc, var_myc_growths, growths);
        vnl::Local duration = InstGet(self, other, mc, str_i_myc_growth_duration);
        // The controller's own duration is preferred, and the visual setting serves when it holds
        // no number.
        if (RValue_Kind(&duration) != VALUE_NUMBER)
            duration = vnl::CallScript(self, other, scr_visual::vnl_Script_vis, str_key_growth_duration_frames);
        vnl::Local saved = vnl::GetOn(vnl::GetOn(doc, var_mycelium), var_growths);
        for (int32_t i = 0; i < Count(saved); ++i) {
            vnl::Local from = vnl::GetOn(vnl::Item(saved, i), var_branches);
            vnl::Local g = NewStruct(self, other);
            // This place is used again in each round. By then the growth is in the controller's
            // list or has been dropped.
            vnl::SetOn(scratch, var_growths, g);
            vnl::Local branches = vnl::Array(self);
            vnl::SetOn(scratch, var_branches, branches);  // the rebuilt branches stay seen by the collector
            // The latest start among the branches kept, needed for the age below.
            vnl::Local largest = 0;
            for (int32_t b = 0; b < Count(from); ++b) {
                vnl::Local sb = vnl::Item(from, b);
                vnl::Local pts = Opt(self, other, sb, str_n_points);
                vnl::Local bstart = Opt(self, other, sb, str_n_start);
                // The controller works the branch out again from its points, start and width, so
                // the result fits what it expects of its own branches.
                vnl::Local br = ControllerCall(self, other, mc, str_i_myc_build_branch, pts, bstart,
                                               Opt(self, other, sb, str_n_width));
                // A branch that could not be built is left out, and its start does not count
                // towards the age.
                if (!IsStructValue(br)) continue;
                VNL_CALL(array_push, branches, br);
                vnl::SetOn(br, var_shoved, Opt(self, other, sb, str_n_shoved));
                vnl::SetOn(br, var_swept, Opt(self, other, sb, str_n_swept));
                largest = VNL_CALL(max, largest, bstart);
            }
            // The box below starts from the first branch, so a growth with none left is skipped.
            if (Count(branches) == 0) continue;
            vnl::Local first = vnl::Item(branches, 0);
            vnl::Local bx1 = vnl::GetOn(first, var_bx1), by1 = vnl::GetOn(first, var_by1);
            vnl::Local bx2 = vnl::GetOn(first, var_bx2), by2 = vnl::GetOn(first, var_by2);
            // Widens the first branch's box until it holds the others: smallest x1 and y1, largest
            // x2 and y2.
            for (int32_t b = 1; b < Count(branches); ++b) {
                vnl::Local br = vnl::Item(branches, b);
                bx1 = VNL_CALL(min, bx1, vnl::GetOn(br, var_bx1));
                by1 = VNL_CALL(min, by1, vnl::GetOn(br, var_by1));
                bx2 = VNL_CALL(max, bx2, vnl::GetOn(br, var_bx2));
                by2 = VNL_CALL(max, by2, vnl::GetOn(br, var_by2));
            }
            // Past the end of the branch that starts last. With duration 90 and starts 0 and 40
            // the age is 132, two more than the 130 at which that branch is done.
            vnl::Local age = vnl::Add(vnl::Add(duration, largest), 2);
            VNL_CALL(array_push, growths, g);
            vnl::SetOn(g, var_age, age);
            vnl::SetOn(g, var_duration, duration);
            // The same as the age: the growth counts as having finished just now, not as still
            // growing.
            vnl::SetOn(g, var_finish_age, age);
            vnl::SetOn(g, var_branches, branches);
            vnl::SetOn(g, var_scanned_length, 0);
            vnl::SetOn(g, var_finished, true);
            vnl::SetOn(g, var_budding, false);
            // The total length was already restored from the state as mycelium_length_px; rebuilt
            // growths are marked so as to differ from newly grown ones.
            vnl::SetOn(g, var_no_length, true);
            // No vertex buffer yet. The release loop above tests for the same value on a later
            // load.
            vnl::SetOn(g, var_vbuf, -1);
            vnl::SetOn(g, var_bx1, bx1);
            vnl::SetOn(g, var_by1, by1);
            vnl::SetOn(g, var_bx2, bx2);
            vnl::SetOn(g, var_by2, by2);
        }
        // Without a forest controller there is no camera, so the start position is used.
        vnl::Local bakeX = vnl::GetGlobal(var_start_x), bakeY = 0;
        if (hasFc) {
            // The middle of the view: a camera at 200 with width 1000 gives 700.
            bakeX = vnl::Add(InstOr(self, other, fc, str_i_camera_x, vnl::Local(0)),
                             vnl::Mul(0.5, InstOr(self, other, fc, str_i_camera_width, vnl::Local(0))));
            bakeY = vnl::Add(InstOr(self, other, fc, str_i_camera_y, vnl::Local(0)),
                             vnl::Mul(0.5, InstOr(self, other, fc, str_i_camera_height, vnl::Local(0))));
        }
        // Called once the controller's list is full, so that the queue can take in the rebuilt
        // growths.
        ControllerCall(self, other, mc, str_i_myc_bake_queue_all, bakeX, bakeY);
        vnl::SetOn(mc, var_myc_knots, vnl::GetOn(vnl::GetOn(doc, var_mycelium), var_knots));
        vnl::SetOn(mc, var_myc_spores, vnl::Array(self));
        // A burst of the old game must not go on shooting into the loaded one.
        vnl::SetOn(mc, var_myc_burst_queue, vnl::Array(self));
        vnl::SetOn(mc, var_myc_burst_growing, vnl::Array(self));
        vnl::SetOn(mc, var_myc_burst_sounded, false);
        // A drag or aim begun in the old game refers to growths that are gone.
        vnl::SetOn(mc, var_myc_dragging, false);
        vnl::SetOn(mc, var_myc_has_aim, false);
        ControllerCall(self, other, mc, str_i_myc_clear_prompts);
        // The controller itself stands at the loaded game's start position.
        vnl::SetOn(mc, var_x, vnl::GetGlobal(var_start_x));
    }

    // The mushrooms, relinked to their hosts by id.
    VNL_LINE(84);
    vnl::Local shrooms = vnl::Array(self);
    vnl::SetGlobal(var_mushrooms, shrooms);
    vnl::Local list = vnl::GetOn(doc, var_mushrooms);
    for (int32_t i = 0; i < Count(list); ++i) {
        // The document's own record becomes the live mushroom, so members this step does not touch
        // come through as saved.
        vnl::Local m = vnl::Item(list, i);
        vnl::Local h = Opt(self, other, m, str_n_host);
        vnl::Local host;
        // A host of -1 or none leaves the host undefined. The lookup needs the surface step to
        // have filled the map first.
        if (RValue_Kind(&h) != VALUE_UNDEFINED && vnl::GreaterEqual(h, 0))
            host = VNL_CALL(variable_struct_get, hosts, VNL_CALL(string, h));
        vnl::SetOn(m, var_host, host);
        vnl::SetOn(m, var_stench, vnl::Array(self));
        // The passing state is reset: no stench waiting, no carrier, not stolen and not a crow's
        // target.
        vnl::SetOn(m, var_stench_due, 0);
        vnl::SetOn(m, var_carried_by, -1);
        vnl::SetOn(m, var_stolen, false);
        vnl::SetOn(m, var_crow_target, false);
        // Removed rather than reset, so the loaded mushroom does not carry the old moment along.
        if (Has(self, other, m, str_name_born)) VNL_CALL(variable_struct_remove, m, str_name_born);
        VNL_CALL(array_push, shrooms, m);
    }

    // Life that is not saved starts empty.
    VNL_LINE(85);
    // A new array is made in each round, so the lists do not share one.
    for (const vnl::VariableRecord* v : {&var_animals, &var_boars, &var_boar_flung, &var_repel_clouds, &var_squirrels,
                                         &var_crows})
        vnl::SetGlobal(*v, vnl::Array(self));
    // Three places are kept, each undefined, instead of an empty list.
    vnl::SetGlobal(var_crow_pending, vnl::Array(self, vnl::Local(), vnl::Local(), vnl::Local()));
    for (const vnl::VariableRecord* v : {&var_leaves, &var_leaf_tendrils_out, &var_drops, &var_worms, &var_worm_trail})
        vnl::SetGlobal(*v, vnl::Array(self));
    vnl::SetGlobal(var_backdrop_leaves, vnl::Local());

    // Spawn timers.
    VNL_LINE(86);
    vnl::Local timers = vnl::GetOn(st, var_timers);
    vnl::SetGlobal(var_hedgehog_timer, vnl::GetOn(timers, var_hedgehog));
    vnl::Local boar = Opt(self, other, timers, str_n_boar);
    // A file without a boar timer gets a full spawn interval, so no boar is due at once.
    vnl::SetGlobal(var_boar_timer, RValue_Kind(&boar) == VALUE_UNDEFINED
                                       ? vnl::Mul(Bal(self, other, str_key_boar_spawn_interval), Fps(self, other))
                                       : boar);
    vnl::SetGlobal(var_squirrel_timer, vnl::GetOn(timers, var_squirrel));
    vnl::SetGlobal(var_crow_timer, vnl::GetOn(timers, var_crow));
    vnl::SetGlobal(var_experience_crow_timers, vnl::GetOn(timers, var_experience_crows));
    vnl::SetGlobal(var_leaf_timer, vnl::GetOn(timers, var_leaf));
    vnl::SetGlobal(var_worm_timer, vnl::GetOn(timers, var_worm));

    VNL_LINE(87);
    // These run after the world, the start position and the timers are in place, as they set up
    // anew for the loaded game.
    vnl::CallScript(self, other, scr_life::vnl_Script_life_far_init);
    vnl::CallScript(self, other, scr_weather::vnl_Script_weather_init);

    // In play at once, in this slot.
    VNL_LINE(88);
    vnl::SetGlobal(var_intro_active, false);
    vnl::SetGlobal(var_title_open, false);
    // Set at the very end, so a refused load leaves the running game tied to its old slot.
    vnl::SetGlobal(var_save_slot, slot);
    vnl::SetGlobal(var_save_name, vnl::GetOn(doc, var_name));
    // A full interval, unlike the two seconds of a new game, since the file already holds this
    // state.
    vnl::SetGlobal(var_save_timer, vnl::Mul(Bal(self, other, str_key_save_autosave_seconds), Fps(self, other)));
    VNL_RETURN(vnl::Bool(true));
}

// A script needs its row here as well as its body above; the rows follow the order of the
// definitions, with the global script first.
VNL_SCRIPT_ROWS(scr_save,
                VNL_ROW_GLOBAL(scr_save),
                VNL_ROW_SCRIPT(save_init),
                VNL_ROW_SCRIPT(save_path),
                VNL_ROW_SCRIPT(save_meta_path),
                VNL_ROW_SCRIPT(save_write_text),
                VNL_ROW_SCRIPT(save_read_text),
                VNL_ROW_SCRIPT(save_slot_meta),
                VNL_ROW_SCRIPT(save_any_exists),
                VNL_ROW_SCRIPT(save_start_new),
                VNL_ROW_SCRIPT(save_step),
                VNL_ROW_SCRIPT(save_copy_struct),
                VNL_ROW_SCRIPT(save_game),
                VNL_ROW_SCRIPT(load_game));

}  // namespace scr_save
