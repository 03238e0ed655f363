// The layer builtins' registration table, in registration order. A row
// without a body takes the one its element unit (sprites, texts, tiles,
// tilemaps) gives under that name; rows that none gives point at the
// not-built-yet body until their builtins land. layer_background_sprite and
// layer_background_change share one body.
#include <initializer_list>

#include "runner/Code/BuiltinFunctions.h"
#include "runner/Room/LayerBuiltins.h"
#include "runner/Room/TilesetBuiltins.h"

// Hands the script runtime a name, a function and an argument count for each builtin that works on
// layers and their elements. Builtins_RegisterLayers walks kLayerRows from top to bottom and
// passes each row to Function_Add. A row with its own function uses it directly, while a null one
// is resolved by name through UnitBody, which asks a list of finders and falls back to
// F_NotBuiltYet. Two of those finders are globals set through Layers_SetElementBuiltinFinders, so
// that call has to come before registration to have an effect. Part of the table is filled by
// function calls, so it is usable only after static initialisation.
void F_LayerGetId(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// These prototypes are written out by hand with the parameter list of BuiltinScriptFn. A row takes
// the function's address without a cast, so if that type changes and a prototype here does not,
// the table stops compiling.
void F_LayerGetIdAtDepth(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_LayerGetDepth(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_LayerCreate(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_LayerDestroy(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_LayerExists(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_LayerSetTargetRoom(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// Its row gives an argument count of 0, as do those of F_LayerResetTargetRoom, F_LayerGetAll,
// F_LayerIsDrawDepthForced and F_LayerGetForcedDepth. If one of these bodies starts to read args,
// its row has to change with it.
void F_LayerGetTargetRoom(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_LayerResetTargetRoom(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_LayerGetAll(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_LayerGetName(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_LayerDepth(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_LayerForceDrawDepth(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_LayerIsDrawDepthForced(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_LayerGetForcedDepth(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_LayerGetType(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_LayerDestroyInstances(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_LayerAddInstance(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_LayerHasInstance(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// The order of the prototypes has no effect; the rows decide the order of registration. The two
// instance activation rows stand between the sprite elements and the tilemaps, and the one for
// F_LayerInstanceGetInstance stands between the tile elements and the sequences.
void F_InstanceActivateLayer(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_InstanceDeactivateLayer(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_LayerInstanceGetInstance(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_LayerBackgroundCreate(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_LayerBackgroundDestroy(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_LayerBackgroundExists(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_LayerBackgroundGetId(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// The index is set through this body of its own but read through LayerBackground_Getter(8). The
// sprite has its own bodies both for setting and for reading, so neither field appears among the
// LayerBackground_Setter numbers used in the table.
void F_LayerBackgroundIndex(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_LayerBackgroundSprite(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_LayerBackgroundGetSprite(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// Gives the body that sets background field n. The table uses 0 to 8: 0 visible, 1 htiled, 2
// vtiled, 3 stretch, 4 xscale, 5 yscale, 6 alpha, 7 speed, 8 blend. It is called while kLayerRows
// is being initialised, so it must not rely on objects of other units that are themselves built at
// start-up.
BuiltinScriptFn LayerBackground_Setter(int32_t n);
// Gives the body that reads background field n. Numbers 0 to 5 mean the same fields as in
// LayerBackground_Setter, but the rest differ: 6 is blend, 7 alpha, 8 index and 9 speed. A number
// copied from a setter row to a getter row can therefore name another field: 6 sets alpha but
// reads blend.
BuiltinScriptFn LayerBackground_Getter(int32_t n);
// Gives the body for one operation on a tile word. In the table 0 to 4 read index, empty, mirror,
// flip and rotate, and 5 to 9 set the same five in the same order, so a setter's number is its
// getter's plus 5: tile_get_flip is 3 and tile_set_flip is 8. The rows are listed in another order
// than the numbers, so read the number and not the position.
BuiltinScriptFn LayerTileWord_Function(int32_t n);

namespace layer_registry_cpp {

// One builtin to register. The table is const and is not changed after start-up: a body found by
// name is passed on to Function_Add and not stored back in the row.
struct Row {
    // Serves both as the name scripts call and as the key for the finders, so a spelling that
    // differs from the element unit's own makes the lookup fail without an error and leaves the
    // row on F_NotBuiltYet. The rows use string literals, so the pointer stays valid for the whole
    // run.
    const char* name;
    // Null means that UnitBody picks the body during registration. A non-null value wins without
    // any finder being asked, so a body that a unit offers under the same name is then ignored.
    BuiltinScriptFn function;
    // Passed to Function_Add as it stands, also for rows that end up on F_NotBuiltYet. It is kept
    // here and not in the unit that supplies the body, so the two have to be changed together.
    int32_t argumentCount;
};

// Built at start-up: the background field rows come from their unit.
const Row kLayerRows[] = {
    // layers, their properties and instances on them
    {"layer_get_id", F_LayerGetId, 1},
    {"layer_get_id_at_depth", F_LayerGetIdAtDepth, 1},
    {"layer_get_depth", F_LayerGetDepth, 1},
    {"layer_create", F_LayerCreate, 2},
    {"layer_destroy", F_LayerDestroy, 1},
    {"layer_exists", F_LayerExists, 1},
    {"layer_set_target_room", F_LayerSetTargetRoom, 1},
    {"layer_get_target_room", F_LayerGetTargetRoom, 0},
    {"layer_reset_target_room", F_LayerResetTargetRoom, 0},
    {"layer_get_all", F_LayerGetAll, 0},
    {"layer_get_name", F_LayerGetName, 1},
    {"layer_depth", F_LayerDepth, 2},
    {"layer_force_draw_depth", F_LayerForceDrawDepth, 2},
    {"layer_is_draw_depth_forced", F_LayerIsDrawDepthForced, 0},
    {"layer_get_forced_depth", F_LayerGetForcedDepth, 0},
    {"layer_set_visible", nullptr, 2},
    {"layer_get_visible", nullptr, 1},
    {"layer_x", nullptr, 2},
    {"layer_y", nullptr, 2},
    {"layer_get_x", nullptr, 1},
    {"layer_get_y", nullptr, 1},
    {"layer_hspeed", nullptr, 2},
    {"layer_vspeed", nullptr, 2},
    {"layer_get_hspeed", nullptr, 1},
    {"layer_get_vspeed", nullptr, 1},
    {"layer_get_flexpanel_node", nullptr, 1},
    {"layer_script_begin", nullptr, 2},
    {"layer_script_end", nullptr, 2},
    {"layer_shader", nullptr, 2},
    {"layer_get_script_begin", nullptr, 1},
    {"layer_get_script_end", nullptr, 1},
    {"layer_get_shader", nullptr, 1},
    {"layer_get_all_elements", nullptr, 1},
    {"layer_get_element_layer", nullptr, 1},
    {"layer_get_element_type", nullptr, 1},
    {"layer_element_move", nullptr, 2},
    {"layer_destroy_instances", F_LayerDestroyInstances, 1},
    {"layer_add_instance", F_LayerAddInstance, 2},
    {"layer_has_instance", F_LayerHasInstance, 2},
    {"layer_get_type", F_LayerGetType, 1},
    // backgrounds
    {"layer_background_get_id", F_LayerBackgroundGetId, 1},
    {"layer_background_exists", F_LayerBackgroundExists, 2},
    {"layer_background_create", F_LayerBackgroundCreate, 2},
    {"layer_background_destroy", F_LayerBackgroundDestroy, 1},
    {"layer_background_visible", LayerBackground_Setter(0), 2},
    {"layer_background_htiled", LayerBackground_Setter(1), 2},
    {"layer_background_vtiled", LayerBackground_Setter(2), 2},
    {"layer_background_xscale", LayerBackground_Setter(4), 2},
    {"layer_background_yscale", LayerBackground_Setter(5), 2},
    {"layer_background_stretch", LayerBackground_Setter(3), 2},
    {"layer_background_blend", LayerBackground_Setter(8), 2},
    {"layer_background_alpha", LayerBackground_Setter(6), 2},
    {"layer_background_index", F_LayerBackgroundIndex, 2},
    {"layer_background_speed", LayerBackground_Setter(7), 2},
    {"layer_background_sprite", F_LayerBackgroundSprite, 2},
    {"layer_background_change", F_LayerBackgroundSprite, 2},
    {"layer_background_get_visible", LayerBackground_Getter(0), 1},
    {"layer_background_get_sprite", F_LayerBackgroundGetSprite, 1},
    {"layer_background_get_htiled", LayerBackground_Getter(1), 1},
    {"layer_background_get_vtiled", LayerBackground_Getter(2), 1},
    {"layer_background_get_xscale", LayerBackground_Getter(4), 1},
    {"layer_background_get_yscale", LayerBackground_Getter(5), 1},
    {"layer_background_get_stretch", LayerBackground_Getter(3), 1},
    {"layer_background_get_blend", LayerBackground_Getter(6), 1},
    {"layer_background_get_alpha", LayerBackground_Getter(7), 1},
    {"layer_background_get_index", LayerBackground_Getter(8), 1},
    {"layer_background_get_speed", LayerBackground_Getter(9), 1},
    // sprite elements
    {"layer_sprite_get_id", nullptr, 2},
    {"layer_sprite_exists", nullptr, 2},
    {"layer_sprite_create", nullptr, 4},
    {"layer_sprite_destroy", nullptr, 1},
    {"layer_sprite_change", nullptr, 2},
    {"layer_sprite_index", nullptr, 2},
    {"layer_sprite_speed", nullptr, 2},
    {"layer_sprite_xscale", nullptr, 2},
    {"layer_sprite_yscale", nullptr, 2},
    {"layer_sprite_angle", nullptr, 2},
    {"layer_sprite_blend", nullptr, 2},
    {"layer_sprite_alpha", nullptr, 2},
    {"layer_sprite_x", nullptr, 2},
    {"layer_sprite_y", nullptr, 2},
    {"layer_sprite_get_sprite", nullptr, 1},
    {"layer_sprite_get_index", nullptr, 1},
    {"layer_sprite_get_speed", nullptr, 1},
    {"layer_sprite_get_xscale", nullptr, 1},
    {"layer_sprite_get_yscale", nullptr, 1},
    {"layer_sprite_get_angle", nullptr, 1},
    {"layer_sprite_get_blend", nullptr, 1},
    {"layer_sprite_get_alpha", nullptr, 1},
    {"layer_sprite_get_x", nullptr, 1},
    {"layer_sprite_get_y", nullptr, 1},
    // instances activated by layer
    {"instance_activate_layer", F_InstanceActivateLayer, 1},
    {"instance_deactivate_layer", F_InstanceDeactivateLayer, 1},
    // tilemaps and tile words
    {"layer_tilemap_get_id", nullptr, 1},
    {"layer_tilemap_exists", nullptr, 2},
    {"layer_tilemap_get_colmask", nullptr, 1},
    {"layer_tilemap_set_colmask", nullptr, 2},
    {"layer_tilemap_create", nullptr, 6},
    {"layer_tilemap_destroy", nullptr, 1},
    {"tilemap_tileset", nullptr, 2},
    {"tilemap_x", nullptr, 2},
    {"tilemap_y", nullptr, 2},
    {"tilemap_set", nullptr, 4},
    {"tilemap_set_at_pixel", nullptr, 4},
    {"tilemap_get_tileset", nullptr, 1},
    {"tilemap_get_tile_width", nullptr, 1},
    {"tilemap_get_tile_height", nullptr, 1},
    {"tilemap_get_width", nullptr, 1},
    {"tilemap_get_height", nullptr, 1},
    {"tilemap_set_width", nullptr, 1},
    {"tilemap_set_height", nullptr, 1},
    {"tilemap_get_x", nullptr, 1},
    {"tilemap_get_y", nullptr, 1},
    {"tilemap_get", nullptr, 3},
    {"tilemap_get_at_pixel", nullptr, 3},
    {"tilemap_get_cell_x_at_pixel", nullptr, 3},
    {"tilemap_get_cell_y_at_pixel", nullptr, 3},
    {"tilemap_clear", nullptr, 2},
    {"draw_tilemap", nullptr, 3},
    {"draw_tile", nullptr, 5},
    {"tilemap_set_global_mask", nullptr, 1},
    {"tilemap_get_global_mask", nullptr, 0},
    {"tilemap_set_mask", nullptr, 2},
    {"tilemap_get_mask", nullptr, 1},
    {"tilemap_get_frame", nullptr, 1},
    {"tile_set_empty", LayerTileWord_Function(6), 1},
    {"tile_set_index", LayerTileWord_Function(5), 2},
    {"tile_set_flip", LayerTileWord_Function(8), 2},
    {"tile_set_mirror", LayerTileWord_Function(7), 2},
    {"tile_set_rotate", LayerTileWord_Function(9), 2},
    {"tile_get_empty", LayerTileWord_Function(1), 1},
    {"tile_get_index", LayerTileWord_Function(0), 1},
    {"tile_get_flip", LayerTileWord_Function(3), 1},
    {"tile_get_mirror", LayerTileWord_Function(2), 1},
    {"tile_get_rotate", LayerTileWord_Function(4), 1},
    // tilesets
    {"tileset_get_name", F_TilesetGetName, 1},
    {"tileset_get_info", F_TilesetGetInfo, 1},
    {"tileset_get_texture", F_TilesetGetTexture, 1},
    {"tileset_get_uvs", F_TilesetGetUVs, 1},
    // tile elements
    {"layer_tile_exists", nullptr, 2},
    {"layer_tile_create", nullptr, 8},
    {"layer_tile_destroy", nullptr, 1},
    {"layer_tile_change", nullptr, 2},
    {"layer_tile_xscale", nullptr, 2},
    {"layer_tile_yscale", nullptr, 2},
    {"layer_tile_blend", nullptr, 2},
    {"layer_tile_alpha", nullptr, 2},
    {"layer_tile_x", nullptr, 2},
    {"layer_tile_y", nullptr, 2},
    {"layer_tile_region", nullptr, 5},
    {"layer_tile_visible", nullptr, 2},
    {"layer_tile_get_sprite", nullptr, 1},
    {"layer_tile_get_xscale", nullptr, 1},
    {"layer_tile_get_yscale", nullptr, 1},
    {"layer_tile_get_blend", nullptr, 1},
    {"layer_tile_get_alpha", nullptr, 1},
    {"layer_tile_get_x", nullptr, 1},
    {"layer_tile_get_y", nullptr, 1},
    {"layer_tile_get_region", nullptr, 1},
    {"layer_tile_get_visible", nullptr, 1},
    // instances on layers, by index
    {"layer_instance_get_instance", F_LayerInstanceGetInstance, 1},
    // sequences
    {"layer_sequence_create", nullptr, 4},
    {"layer_sequence_destroy", nullptr, 1},
    {"layer_sequence_exists", nullptr, 2},
    {"layer_sequence_x", nullptr, 2},
    {"layer_sequence_y", nullptr, 2},
    {"layer_sequence_angle", nullptr, 2},
    {"layer_sequence_xscale", nullptr, 2},
    {"layer_sequence_yscale", nullptr, 2},
    {"layer_sequence_alpha", nullptr, 2},
    {"layer_sequence_blend", nullptr, 2},
    {"layer_sequence_headpos", nullptr, 2},
    {"layer_sequence_headdir", nullptr, 2},
    {"layer_sequence_pause", nullptr, 1},
    {"layer_sequence_play", nullptr, 1},
    {"layer_sequence_speedscale", nullptr, 2},
    {"layer_sequence_get_x", nullptr, 1},
    {"layer_sequence_get_y", nullptr, 1},
    {"layer_sequence_get_angle", nullptr, 1},
    {"layer_sequence_get_xscale", nullptr, 1},
    {"layer_sequence_get_yscale", nullptr, 1},
    {"layer_sequence_get_headpos", nullptr, 1},
    {"layer_sequence_get_headdir", nullptr, 1},
    {"layer_sequence_get_sequence", nullptr, 1},
    {"layer_sequence_get_instance", nullptr, 1},
    {"layer_sequence_is_paused", nullptr, 1},
    {"layer_sequence_is_finished", nullptr, 1},
    {"layer_sequence_get_speedscale", nullptr, 1},
    {"layer_sequence_get_length", nullptr, 1},
    {"sequence_instance_exists", nullptr, 1},
    // particle systems
    {"layer_particle_xscale", nullptr, 2},
    {"layer_particle_yscale", nullptr, 2},
    {"layer_particle_angle", nullptr, 2},
    {"layer_particle_blend", nullptr, 2},
    {"layer_particle_alpha", nullptr, 2},
    {"layer_particle_x", nullptr, 2},
    {"layer_particle_y", nullptr, 2},
    {"layer_particle_get_id", nullptr, 2},
    {"layer_particle_get_instance", nullptr, 1},
    {"layer_particle_get_system", nullptr, 1},
    {"layer_particle_get_xscale", nullptr, 1},
    {"layer_particle_get_yscale", nullptr, 1},
    {"layer_particle_get_angle", nullptr, 1},
    {"layer_particle_get_blend", nullptr, 1},
    {"layer_particle_get_alpha", nullptr, 1},
    {"layer_particle_get_x", nullptr, 1},
    {"layer_particle_get_y", nullptr, 1},
    // text elements
    {"layer_text_get_id", nullptr, 2},
    {"layer_text_exists", nullptr, 2},
    {"layer_text_create", nullptr, 5},
    {"layer_text_destroy", nullptr, 1},
    {"layer_text_x", nullptr, 2},
    {"layer_text_y", nullptr, 2},
    {"layer_text_angle", nullptr, 2},
    {"layer_text_xscale", nullptr, 2},
    {"layer_text_yscale", nullptr, 2},
    {"layer_text_blend", nullptr, 2},
    {"layer_text_alpha", nullptr, 2},
    {"layer_text_font", nullptr, 2},
    {"layer_text_xorigin", nullptr, 2},
    {"layer_text_yorigin", nullptr, 2},
    {"layer_text_origin", nullptr, 2},
    {"layer_text_text", nullptr, 2},
    {"layer_text_halign", nullptr, 2},
    {"layer_text_valign", nullptr, 2},
    {"layer_text_charspacing", nullptr, 2},
    {"layer_text_linespacing", nullptr, 2},
    {"layer_text_paragraphspacing", nullptr, 2},
    {"layer_text_framew", nullptr, 2},
    {"layer_text_frameh", nullptr, 2},
    {"layer_text_wrap", nullptr, 2},
    {"layer_text_wrapmode", nullptr, 2},
    {"layer_text_get_x", nullptr, 1},
    {"layer_text_get_y", nullptr, 1},
    {"layer_text_get_xscale", nullptr, 1},
    {"layer_text_get_yscale", nullptr, 1},
    {"layer_text_get_angle", nullptr, 1},
    {"layer_text_get_blend", nullptr, 1},
    {"layer_text_get_alpha", nullptr, 1},
    {"layer_text_get_font", nullptr, 1},
    {"layer_text_get_xorigin", nullptr, 1},
    {"layer_text_get_yorigin", nullptr, 1},
    {"layer_text_get_origin", nullptr, 1},
    {"layer_text_get_text", nullptr, 1},
    {"layer_text_get_halign", nullptr, 1},
    {"layer_text_get_valign", nullptr, 1},
    {"layer_text_get_charspacing", nullptr, 1},
    {"layer_text_get_linespacing", nullptr, 1},
    {"layer_text_get_paragraphspacing", nullptr, 1},
    {"layer_text_get_framew", nullptr, 1},
    {"layer_text_get_frameh", nullptr, 1},
    {"layer_text_get_wrap", nullptr, 1},
    {"layer_text_get_wrapmode", nullptr, 1},
};

// Stops the build when a row is added or dropped without this number being changed too. It counts
// rows and looks at nothing else: a repeated name, a wrong argument count or a row moved to
// another place still passes.
static_assert(sizeof(kLayerRows) / sizeof(kLayerRows[0]) == 253, "the layer group registers 253 names");

}  // namespace layer_registry_cpp

namespace layer_registry_cpp {

// Null until Layers_SetElementBuiltinFinders supplies one, and UnitBody then passes over it. The
// null is a constant initialiser, so it is in place before any start-up code runs and cannot
// overwrite a finder that was set early.
LayerBuiltinFinder g_sequenceFinder = nullptr;
LayerBuiltinFinder g_particleFinder = nullptr;

// Finds the body for a row that has none. The finders are asked in list order and the first
// non-null answer wins, so if two units offered the same name, the earlier one would supply the
// body. The result is never null, which lets the caller pass it on without a test.
BuiltinScriptFn UnitBody(const char* name) {
    // The list is built anew on each call, so it holds the values that the two globals have at
    // that moment. The five named units come first, which means that a sequence or particle finder
    // cannot replace a body that one of them already gives.
    for (LayerBuiltinFinder find : {LayerProperties_Find, LayerSprites_Find, LayerTexts_Find, LayerTiles_Find,
                                    LayerTilemaps_Find, g_sequenceFinder, g_particleFinder}) {
        // The two replaceable finders may still be null, and calling through a null function
        // pointer would crash.
        if (find == nullptr) continue;
        // A null answer means that this unit does not know the name, and the search goes on with
        // the next one.
        if (BuiltinScriptFn f = find(name)) return f;
    }
    // With this body the name is still registered, so a builtin that has no implementation yet
    // exists under its name with its argument count.
    return F_NotBuiltYet;
}

}  // namespace layer_registry_cpp

// Has to run before Builtins_RegisterLayers. The bodies are looked up once, during registration,
// so a finder set later leaves the rows already registered as they are. Both finders are replaced
// together, so passing null for one removes the finder set before, and its rows then fall back to
// F_NotBuiltYet unless another unit knows them.
void Layers_SetElementBuiltinFinders(LayerBuiltinFinder sequences, LayerBuiltinFinder particles) {
    layer_registry_cpp::g_sequenceFinder = sequences;
    layer_registry_cpp::g_particleFinder = particles;
}

// Registers the whole table in row order. It must not be called from another unit's static
// initialiser, because kLayerRows may not have been filled by then.
void Builtins_RegisterLayers() {
    for (const layer_registry_cpp::Row& row : layer_registry_cpp::kLayerRows) {
        // For example, layer_get_id carries F_LayerGetId and goes straight through, while
        // layer_sprite_x is null and is looked up under that name. Each null row makes its own
        // search through the finders.
        const BuiltinScriptFn body = row.function != nullptr ? row.function : layer_registry_cpp::UnitBody(row.name);
        Function_Add(row.name, body, row.argumentCount, 1);
    }
}
