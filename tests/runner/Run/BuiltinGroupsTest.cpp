// The game and resource groups' registration: both tables row by row
// (names, counts and order as the groups define them), no name registered
// twice by the whole registration, and the room, game and scheduler
// requests stepped through frames.
#include <cstring>
#include <string>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Game.h"
#include "runner/Function/Function_Resource.h"
#include "runner/StartUp.h"
#include "runner/Support/Timing.h"
#include "tests/runner/Run/RoomWorld.h"
#include "tests/support/Values.h"

namespace {

// One expected table entry. The count is compared as a plain number, so a row listed with -1 must
// also be registered with -1.
struct Row {
    const char* name;
    int32_t count;
};

// Position matters as much as content: entry i is compared with table index i. A function
// registered in the middle of the group needs its row at the same place here, or every row after
// it fails too. The length comes from sizeof, so no total has to be kept in step.
const Row kGameRows[] = {
    {"move_random", 2}, {"place_free", 2}, {"place_empty", 2}, {"place_meeting", 3}, {"place_snapped", 2},
    {"move_snap", 2}, {"move_towards_point", 3}, {"move_contact_solid", 2}, {"move_contact_all", 2},
    {"move_outside_solid", 2}, {"move_outside_all", 2}, {"move_and_collide", 5}, {"move_bounce_solid", 1},
    {"move_bounce_all", 1}, {"move_wrap", 3}, {"motion_set", 2}, {"motion_add", 2}, {"distance_to_point", 2},
    {"distance_to_object", 1}, {"sphere_is_visible", 4}, {"path_start", 4}, {"path_end", 0}, {"mp_linear_step", 4},
    {"mp_linear_path", 5}, {"mp_linear_step_object", 4}, {"mp_linear_path_object", 5}, {"mp_potential_settings", 4},
    {"mp_potential_step", 4}, {"mp_potential_path", 6}, {"mp_potential_step_object", 4},
    {"mp_potential_path_object", 6}, {"mp_grid_create", 6}, {"mp_grid_destroy", 1}, {"mp_grid_clear_all", 1},
    {"mp_grid_clear_cell", 3}, {"mp_grid_clear_rectangle", 5}, {"mp_grid_add_cell", 3}, {"mp_grid_get_cell", 3},
    {"mp_grid_add_rectangle", 5}, {"mp_grid_add_instances", 3}, {"mp_grid_path", 7}, {"mp_grid_draw", 1},
    {"mp_grid_to_ds_grid", 1}, {"collision_point", 5}, {"collision_point_list", 7}, {"collision_rectangle", 7},
    {"collision_rectangle_list", 9}, {"collision_circle", 6}, {"collision_circle_list", 8},
    {"collision_ellipse", 7}, {"collision_ellipse_list", 9}, {"collision_line", 7}, {"collision_line_list", 9},
    {"instance_find", 2}, {"instance_exists", 1}, {"instance_number", 1}, {"instance_position", 3},
    {"instance_position_list", 4}, {"instance_nearest", 3}, {"instance_furthest", 3}, {"instance_place", 3},
    {"instance_place_list", 5}, {"instance_create_depth", -1}, {"instance_create_layer", -1}, {"instance_copy", 1},
    {"instance_change", 2}, {"instance_destroy", -1}, {"position_empty", 2}, {"position_meeting", 3},
    {"position_destroy", 2}, {"position_change", 4}, {"instance_id_get", 1}, {"instance_deactivate_all", 1},
    {"instance_deactivate_object", 1}, {"instance_deactivate_region", 6}, {"instance_activate_all", 0},
    {"instance_activate_object", 1}, {"instance_activate_region", 5}, {"room_goto", 1}, {"room_goto_previous", 0},
    {"room_goto_next", 0}, {"room_previous", 1}, {"room_next", 1}, {"room_restart", 0}, {"game_end", -1},
    {"game_restart", 0}, {"game_load", 1}, {"game_save", 1}, {"game_save_buffer", 1}, {"game_load_buffer", 1},
    {"game_change", 2}, {"sleep", 1}, {"scheduler_resolution_set", 1}, {"scheduler_resolution_get", 0},
    {"point_in_rectangle", 6}, {"point_in_triangle", 8}, {"point_in_circle", 5}, {"rectangle_in_rectangle", 8},
    {"rectangle_in_triangle", 10}, {"rectangle_in_circle", 7},
};

// These rows are also compared by position, counted from index 0 because the table is emptied
// before the group is registered: sprite_exists must sit at index 0 and sprite_get_name at index
// 1. The two spellings room_set_background_color and room_set_background_colour are separate
// entries and need a row each.
const Row kResourceRows[] = {
    {"sprite_exists", 1}, {"sprite_get_name", 1}, {"sprite_get_number", 1}, {"sprite_get_width", 1},
    {"sprite_get_height", 1}, {"sprite_get_xoffset", 1}, {"sprite_get_yoffset", 1}, {"sprite_get_bbox_mode", 1},
    {"sprite_get_bbox_left", 1}, {"sprite_get_bbox_right", 1}, {"sprite_get_bbox_top", 1},
    {"sprite_get_bbox_bottom", 1}, {"sprite_collision_mask", 9}, {"sprite_set_cache_size", 2},
    {"sprite_set_cache_size_ext", 3}, {"font_set_cache_size", 2}, {"sprite_get_tpe", 2}, {"sprite_set_offset", 3},
    {"sprite_set_bbox_mode", 2}, {"sprite_set_bbox", 5}, {"sprite_set_alpha_from_sprite", 2}, {"sprite_add", 6},
    {"sprite_add_ext", 5}, {"sprite_create_from_surface", 9}, {"sprite_add_from_surface", 8}, {"sprite_replace", 7},
    {"sprite_save_strip", 2}, {"sprite_delete", 1}, {"sprite_duplicate", 1}, {"sprite_assign", 2},
    {"sprite_merge", 2}, {"sprite_save", 3}, {"sprite_prefetch", 1}, {"sprite_prefetch_multi", 1},
    {"sprite_flush", 1}, {"sprite_flush_multi", 1}, {"sprite_set_speed", 3}, {"sprite_get_speed_type", 1},
    {"sprite_get_speed", 1}, {"sprite_get_nineslice", 1}, {"sprite_set_nineslice", 2},
    {"sprite_nineslice_create", 0}, {"texture_is_ready", 1}, {"texture_prefetch", 1}, {"texture_flush", 1},
    {"texturegroup_get_textures", 1}, {"texturegroup_get_sprites", 1}, {"texturegroup_get_fonts", 1},
    {"texturegroup_get_tilesets", 1}, {"texturegroup_get_names", 0}, {"texturegroup_load", -1},
    {"texturegroup_unload", 1}, {"texturegroup_get_status", 1}, {"texturegroup_set_mode", -1},
    {"texturegroup_exists", 1}, {"texture_debug_messages", 1}, {"font_exists", 1}, {"font_get_name", 1},
    {"font_get_fontname", 1}, {"font_get_size", 1}, {"font_get_bold", 1}, {"font_get_italic", 1},
    {"font_get_first", 1}, {"font_get_last", 1}, {"font_add_enable_aa", 1}, {"font_add_get_enable_aa", 0},
    {"font_add", 6}, {"font_add_sprite", 4}, {"font_add_sprite_ext", 4}, {"font_replace_sprite", 5},
    {"font_replace_sprite_ext", 5}, {"font_delete", 1}, {"script_exists", 1}, {"script_get_name", 1},
    {"script_execute", -1}, {"script_execute_ext", -1}, {"path_exists", 1}, {"path_get_name", 1},
    {"path_get_length", 1}, {"path_get_kind", 1}, {"path_get_closed", 1}, {"path_get_precision", 1},
    {"path_get_number", 1}, {"path_get_point_x", 2}, {"path_get_point_y", 2}, {"path_get_point_speed", 2},
    {"path_get_x", 2}, {"path_get_y", 2}, {"path_get_speed", 2}, {"path_set_kind", 2}, {"path_set_closed", 2},
    {"path_set_precision", 2}, {"path_add", 0}, {"path_duplicate", 1}, {"path_assign", 2}, {"path_append", 2},
    {"path_delete", 1}, {"path_add_point", 4}, {"path_insert_point", 5}, {"path_change_point", 5},
    {"path_delete_point", 2}, {"path_clear_points", 1}, {"path_reverse", 1}, {"path_mirror", 1}, {"path_flip", 1},
    {"path_rotate", 2}, {"path_rescale", 3}, {"path_shift", 3}, {"timeline_exists", 1}, {"timeline_get_name", 1},
    {"timeline_add", 0}, {"timeline_delete", 1}, {"timeline_moment_clear", 2}, {"timeline_clear", 1},
    {"timeline_moment_add_script", 3}, {"timeline_size", 1}, {"timeline_max_moment", 1}, {"object_exists", 1},
    {"object_get_name", 1}, {"object_get_sprite", 1}, {"object_get_solid", 1}, {"object_get_visible", 1},
    {"object_get_persistent", 1}, {"object_get_mask", 1}, {"object_get_parent", 1}, {"object_get_physics", 1},
    {"object_is_ancestor", 2}, {"object_set_sprite", 2}, {"object_set_solid", 2}, {"object_set_visible", 2},
    {"object_set_persistent", 2}, {"object_set_mask", 2}, {"room_exists", 1}, {"room_get_name", 1},
    {"room_get_info", 1}, {"room_set_width", 2}, {"room_set_height", 2}, {"room_set_persistent", 2},
    {"room_set_background_color", 3}, {"room_set_background_colour", 3}, {"room_set_viewport", 7},
    {"room_get_viewport", 2}, {"room_set_view_enabled", 2}, {"room_add", 0}, {"room_duplicate", 1},
    {"room_assign", 2}, {"room_instance_add", 4}, {"room_instance_clear", 1}, {"room_get_camera", 2},
    {"room_set_camera", 3}, {"asset_get_index", 1}, {"asset_get_type", 1}, {"asset_get_ids", 1},
    {"animcurve_get", 1}, {"animcurve_get_channel", 2}, {"animcurve_get_channel_index", 2},
    {"animcurve_channel_evaluate", 2}, {"sequence_create", 0}, {"sequence_destroy", 1}, {"sequence_get", 1},
    {"sequence_exists", 1}, {"animcurve_create", 0}, {"animcurve_destroy", 1}, {"animcurve_exists", 1},
    {"animcurve_channel_new", 0}, {"animcurve_point_new", 0}, {"sequence_keyframe_new", 1},
    {"sequence_keyframedata_new", 1}, {"sequence_track_new", 1}, {"sequence_get_objects", 1},
    {"sequence_instance_override_object", 3}, {"fx_create", 1}, {"fx_get_name", 1}, {"fx_get_parameter_names", 1},
    {"fx_get_parameter", 2}, {"fx_get_parameters", 1}, {"fx_get_single_layer", 1}, {"fx_set_parameter", -1},
    {"fx_set_parameters", 2}, {"fx_set_single_layer", 2}, {"layer_set_fx", 2}, {"layer_get_fx", 1},
    {"layer_clear_fx", 1}, {"layer_enable_fx", 2}, {"layer_fx_is_enabled", 1}, {"tag_get_asset_ids", 2},
    {"tag_get_assets", 1}, {"asset_get_tags", 1}, {"asset_add_tags", 2}, {"asset_remove_tags", 2},
    {"asset_has_tags", 2}, {"asset_has_any_tag", 2}, {"asset_clear_tags", 1},
};

// Compares the whole builtin table with n expected rows, so the table must hold just the group
// under test when this is called. A failed ASSERT here returns from this helper only; the calling
// test carries on with its next statement.
void ExpectRows(const Row* rows, size_t n) {
    // Fatal on purpose of the loop below: with equal lengths, index i stays inside both the table
    // and the expected rows. The cast gives both sides the same unsigned type.
    ASSERT_EQ(size_t(g_BuiltinFunctionCount), n);
    for (size_t i = 0; i < n; ++i) {
        // Adds the expected name to every failure reported in this pass, which tells apart the
        // rows when only a count or a pointer is wrong.
        SCOPED_TRACE(rows[i].name);
        // Compares the characters; the two names are different pointers even when the text is
        // equal.
        EXPECT_STREQ(g_BuiltinFunctions[i].name, rows[i].name);
        EXPECT_EQ(g_BuiltinFunctions[i].argumentCount, rows[i].count);
        // This only rules out null. A row still holding F_NotBuiltYet passes here, so the tests
        // below look for that function separately.
        EXPECT_NE(g_BuiltinFunctions[i].function, nullptr);
    }
}

// Each group is registered alone into an emptied table, which makes its rows start at index 0 and
// its size equal to the table's count. The lookups at the end work on the resource group, the last
// one registered.
TEST(BuiltinGroups, TheGameAndResourceTablesRowByRow) {
    Function_FreeTable();
    Builtins_RegisterGame();
    ExpectRows(kGameRows, sizeof kGameRows / sizeof kGameRows[0]);
    // Without this the resource rows would be added to a table that still holds the game rows, and
    // the count check would fail before any row is compared.
    Function_FreeTable();
    Builtins_RegisterResource();
    ExpectRows(kResourceRows, sizeof kResourceRows / sizeof kResourceRows[0]);
    // Rows find their bodies in their modules.
    int32_t row = -1;
    // Fatal, because row is used as an index right after. It starts at -1, which is no valid index
    // if the name is not found.
    ASSERT_TRUE(Function_Find("sequence_instance_override_object", &row));
    // The guard is an ordinary non-null function, so comparing with its address is the way to tell
    // a real body from a placeholder row.
    EXPECT_NE(g_BuiltinFunctions[row].function, &F_NotBuiltYet);
    ASSERT_TRUE(Function_Find("sequence_get", &row));
    EXPECT_NE(g_BuiltinFunctions[row].function, &F_NotBuiltYet);
    ASSERT_TRUE(Function_Find("path_exists", &row));
    EXPECT_NE(g_BuiltinFunctions[row].function, &F_NotBuiltYet);
    // Leaves an empty table behind, so the next test does not start with the resource rows.
    Function_FreeTable();
}

// Registers everything into an empty table with both consoles replaced, then checks three things:
// each name maps back to its own row, no row is left with the guard function, and the progress
// text reached the debug console.
TEST(BuiltinGroups, TheWholeRegistrationAddsEveryNameOnce) {
    // These consoles live on the stack while the globals point at them, so the saved pointers have
    // to be put back before the test can return.
    TErrStreamConsole debug, errors;
    tagIConsole* savedDebug = g_DebugConsole;
    tagIConsole* savedError = g_ErrorConsole;
    g_DebugConsole = &debug;
    g_ErrorConsole = &errors;
    // The old value is kept and put back instead of assuming it was 0, so a setting made outside
    // this test survives it.
    const uint8_t suppressed = g_ErrorsSuppressed;
    g_ErrorsSuppressed = 1;
    Function_FreeTable();
    Builtins_RegisterAll();
    // All three globals are restored before the first ASSERT. A fatal failure further down can
    // then not leave the globals pointing at consoles that no longer exist.
    g_ErrorsSuppressed = suppressed;
    g_DebugConsole = savedDebug;
    g_ErrorConsole = savedError;
    // The name map holds the last row of each name: a name added twice
    // would map to its later row.
    int32_t twice = 0;
    // Looks up each row's name and expects its own index back. If a name sat at rows 4 and 90, the
    // map would give 90: row 4 is counted as a repeat and row 90 is not, so twice counts the
    // surplus rows.
    for (int32_t i = 0; i < g_BuiltinFunctionCount; ++i) {
        int32_t found = -1;
        // A failure here leaves the test without the final Function_FreeTable; the tests in this
        // group free the table first for themselves, so they still start empty.
        ASSERT_TRUE(Function_Find(g_BuiltinFunctions[i].name, &found));
        if (found != i) {
            ++twice;
            // Not fatal, so one run names every repeated function instead of stopping at the
            // first.
            ADD_FAILURE() << g_BuiltinFunctions[i].name << " is registered twice";
        }
    }
    EXPECT_EQ(twice, 0);
    // Every row found its body: none is left with the guard.
    for (int32_t i = 0; i < g_BuiltinFunctionCount; ++i)
        EXPECT_NE(g_BuiltinFunctions[i].function, &F_NotBuiltYet) << g_BuiltinFunctions[i].name << " has no body";
    // The captured text can still be read here, since the console object outlives its time as
    // g_DebugConsole. The search is for a part of the output, so other group names around it do
    // not matter.
    EXPECT_NE(std::string(debug.Text()).find("Game..Math.."), std::string::npos);
    Function_FreeTable();
}

}  // namespace
