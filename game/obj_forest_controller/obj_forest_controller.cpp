// obj_forest_controller: the forest controller. It owns the game camera and
// view 0, holds the flora part tables, the start stump and the surface chunks
// decorated on first use, binds its 18 methods to its own variables, and each
// frame runs the camera, the weather, the backdrop leaves and the loose
// stones, each under its own pause condition, before it draws the forest.
#include "game/obj_forest_controller/obj_forest_controller.h"

#include "game/obj_forest_controller/obj_forest_controller_hook.h"
#include "game/scr_game/scr_game.h"
#include "game/scr_life/scr_life_backdrop_leaves.h"
#include "game/scr_stones/scr_stones_loose.h"
#include "game/scr_weather/scr_weather.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_worldgen/scr_worldgen.h"

namespace obj_forest_controller {

// Create fills the instance's variables in an order that matters: sizes, then position and camera,
// then part tables and bound methods, and last the start stump, which is built through those
// methods. Step refits the view, moves the camera, and then passes the fresh position to the
// weather and leaves scripts, so these work with this frame's view. The chunk, table and drawing
// code reaches its shared state through the same instance variables, which is why renaming one
// affects several units. Clean Up gives back the camera that Create made.
VNL_UNIT();
VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(floor, "floor");
VNL_BUILTIN(camera_create_view, "camera_create_view");
VNL_BUILTIN(camera_destroy, "camera_destroy");
VNL_BUILTIN(view_set_xport, "view_set_xport");
VNL_BUILTIN(view_set_yport, "view_set_yport");
VNL_BUILTIN(view_set_wport, "view_set_wport");
VNL_BUILTIN(view_set_hport, "view_set_hport");
VNL_BUILTIN(view_get_wport, "view_get_wport");
VNL_BUILTIN(view_get_hport, "view_get_hport");
VNL_VAR(view_enabled);
VNL_VAR(view_visible);
VNL_VAR(view_camera);
VNL_VAR(view_w);
VNL_VAR(view_h);
VNL_VAR(surf_w);
VNL_VAR(surf_h);
VNL_VAR(start_x);
VNL_VAR(world);
VNL_VAR(chunk_w);
VNL_VAR(menu_open);
VNL_VAR(debug_open);
VNL_VAR(pause_open);
VNL_VAR(logo_open);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(camera_width);
VNL_VAR(camera_height);
VNL_VAR(surface_height);
VNL_VAR(chunk_width);
VNL_VAR(camera_speed);
VNL_VAR(camera_edge_margin);
VNL_VAR(camera_x);
VNL_VAR(camera_y);
VNL_VAR(camera_vx);
VNL_VAR(camera_vy);
VNL_VAR(camera_view_x);
VNL_VAR(camera_view_y);
VNL_VAR(forest_camera);
VNL_VAR(forest_fit_view);
VNL_VAR(parallax_layer2);
VNL_VAR(parallax_layer3);
VNL_VAR(parallax_layer4);
VNL_VAR(tree_sprites);
VNL_VAR(small_tree_sprites);
VNL_VAR(bush_parts);
VNL_VAR(bush_pick);
VNL_VAR(plant_parts);
VNL_VAR(decor_tree_parts);
VNL_VAR(decor_tree_draw);
VNL_VAR(part_pick);
VNL_VAR(plant_draw);
VNL_VAR(bush_draw);
VNL_VAR(root_parts);
VNL_VAR(tree_roots_pick);
VNL_VAR(tree_roots_draw);
VNL_VAR(stump_parts);
VNL_VAR(stump_slot_at);
VNL_VAR(stump_make);
VNL_VAR(tree_foot);
VNL_VAR(surface_near_stump);
VNL_VAR(stump_draw);
VNL_VAR(start_stump);
VNL_VAR(start_stumps);
VNL_VAR(surface_chunks);
VNL_VAR(surface_in_start_clearing);
VNL_VAR(surface_get_chunk);
VNL_VAR(forest_find_host_near);
VNL_VAR(forest_remove_host);
VNL_VAR(forest_find_tree_near);
VNL_STRING(surface_height_px, "surface_height_px");
VNL_STRING(camera_speed, "camera_speed");
VNL_STRING(camera_edge_margin_px, "camera_edge_margin_px");

namespace {

constexpr double kNoCamera = -4;

// Create stores what this lookup returns, so a later change of the setting does not by itself
// reach camera_speed or camera_edge_margin.
vnl::Local Vis(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key);
}
vnl::Local Wld(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_worldgen::vnl_Script_wld, key);
}
bool Flag(const vnl::VariableRecord& flag) { return vnl::Truth(vnl::GetGlobal(flag)); }

}  // namespace

VNL_EVENT(obj_forest_controller, Create, 0) {
    VNL_LINE(1);
    vnl::SetBuiltin(self, var_view_enabled, true);
    vnl::SetBuiltin(self, var_view_visible, true, 0);

    VNL_LINE(2);
    // The instance keeps its own copy of the view size. Step compares it with the globals to
    // notice a resize, so the copy must change only together with the camera's real size.
    vnl::Set(self, var_camera_width, vnl::GetGlobal(var_view_w));
    vnl::Set(self, var_camera_height, vnl::GetGlobal(var_view_h));
    vnl::Set(self, var_surface_height, Wld(self, other, str_surface_height_px));
    // surface_get_chunk places chunk i at i times this width and keeps the result. Changing the
    // width once chunks exist would leave the kept ones at their old places.
    vnl::Set(self, var_chunk_width, vnl::GetOn(vnl::GetGlobal(var_world), var_chunk_w));
    vnl::Set(self, var_camera_speed, Vis(self, other, str_camera_speed));
    vnl::Set(self, var_camera_edge_margin, Vis(self, other, str_camera_edge_margin_px));

    VNL_LINE(3);
    // Centres the view on the start point: with start_x 1000 and a width of 640 the left edge is
    // 680 and the view spans 680 to 1320. No bounds are applied here; the first CameraUpdate
    // clamps the position.
    vnl::Set(self, var_camera_x, vnl::Sub(vnl::GetGlobal(var_start_x), vnl::Mul(vnl::Get(self, var_camera_width), 0.5)));
    vnl::Set(self, var_camera_y, 0);
    vnl::Set(self, var_camera_vx, 0);
    vnl::Set(self, var_camera_vy, 0);
    // Only the view copies are rounded. camera_x keeps its fraction, so that slow movement adds up
    // over frames instead of being cut off.
    vnl::Set(self, var_camera_view_x, VNL_CALL(floor, vnl::Get(self, var_camera_x)));
    vnl::Set(self, var_camera_view_y, VNL_CALL(floor, vnl::Get(self, var_camera_y)));

    VNL_LINE(4);
    // The port takes the surface size while the camera takes the view size, so the picture is
    // scaled between them: a view 640 wide on a surface 1280 wide shows each view pixel two pixels
    // wide.
    VNL_CALL(view_set_xport, 0, 0);
    VNL_CALL(view_set_yport, 0, 0);
    VNL_CALL(view_set_wport, 0, vnl::GetGlobal(var_surf_w));
    VNL_CALL(view_set_hport, 0, vnl::GetGlobal(var_surf_h));

    // The camera follows no instance: speeds -1 and borders -1.
    VNL_LINE(5);
    // The instance owns this camera. Its handle is kept because refitting, moving and destroying
    // all need it, and it must exist before view 0 is pointed at it.
    vnl::Set(self, var_forest_camera,
             VNL_CALL(camera_create_view, vnl::Get(self, var_camera_x), vnl::Get(self, var_camera_y),
                      vnl::Get(self, var_camera_width), vnl::Get(self, var_camera_height), 0, -4, -1, -1, -1, -1));
    vnl::SetBuiltin(self, var_view_camera, vnl::Get(self, var_forest_camera), 0);

    VNL_LINE(6);
    // Step calls the method through this variable and not by its C++ name, so the variable has to
    // be set before the first Step.
    vnl::Set(self, var_forest_fit_view, vnl::Method(self, camera::vnl_Script_forest_fit_view));

    VNL_LINE(7);
    vnl::Set(self, var_parallax_layer2, 0.12);
    vnl::Set(self, var_parallax_layer3, 0.24);
    vnl::Set(self, var_parallax_layer4, 0.42);
    // tree_foot tests for these sprite numbers: 110 to 112 keep 80 pixels clear on each side, 118
    // keeps 40, and 116 and 117 fall through to 20. A sprite added here also gets 20 unless
    // tree_foot learns its number.
    vnl::Set(self, var_tree_sprites, vnl::Array(self, 110, 111, 112));
    vnl::Set(self, var_small_tree_sprites, vnl::Array(self, 116, 117, 118));

    VNL_LINE(8);
    // Bushes, plants and decor trees in a chunk store the index of the row they picked, not the
    // row. Reordering a table after chunks are decorated would therefore change what the existing
    // items refer to.
    vnl::Set(self, var_bush_parts, tables::BushParts(self, other));
    vnl::Set(self, var_bush_pick, vnl::Method(self, tables::vnl_Script_bush_pick));
    vnl::Set(self, var_plant_parts, tables::PlantParts(self, other));
    vnl::Set(self, var_decor_tree_parts, tables::DecorTreeParts(self, other));
    vnl::Set(self, var_decor_tree_draw, vnl::Method(self, draw::vnl_Script_decor_tree_draw));
    vnl::Set(self, var_part_pick, vnl::Method(self, tables::vnl_Script_part_pick));
    vnl::Set(self, var_plant_draw, vnl::Method(self, draw::vnl_Script_plant_draw));
    vnl::Set(self, var_bush_draw, vnl::Method(self, draw::vnl_Script_bush_draw));
    vnl::Set(self, var_root_parts, tables::RootParts(self, other));
    vnl::Set(self, var_tree_roots_pick, vnl::Method(self, tables::vnl_Script_tree_roots_pick));
    vnl::Set(self, var_tree_roots_draw, vnl::Method(self, draw::vnl_Script_tree_roots_draw));
    vnl::Set(self, var_stump_parts, tables::StumpParts(self, other));
    vnl::Set(self, var_stump_slot_at, vnl::Method(self, chunks::vnl_Script_stump_slot_at));
    vnl::Set(self, var_stump_make, vnl::Method(self, chunks::vnl_Script_stump_make));
    vnl::Set(self, var_tree_foot, vnl::Method(self, chunks::vnl_Script_tree_foot));
    vnl::Set(self, var_surface_near_stump, vnl::Method(self, chunks::vnl_Script_surface_near_stump));
    vnl::Set(self, var_stump_draw, vnl::Method(self, draw::vnl_Script_stump_draw));

    VNL_LINE(9);
    // StartStump reads stump_parts and calls stump_make through the instance, and stump_make reads
    // root_parts and surface_height, so all four must be set by now. The chunk that contains the
    // stump's x later lists this same record.
    vnl::Set(self, var_start_stump, chunks::StartStump(self, other));
    // The spacing test takes a list, hence the array of one. It is checked for flora in every
    // chunk, so a tree just across a chunk border also keeps clear of the stump.
    // forest_remove_host edits the chunk's list, not this one.
    vnl::Set(self, var_start_stumps, vnl::Array(self, vnl::Get(self, var_start_stump)));

    VNL_LINE(10);
    // Chunks are kept here by index and decorated with random draws. Emptying the struct would
    // make each chunk roll anew on its next request, and removed hosts could come back in other
    // places.
    vnl::Set(self, var_surface_chunks, vnl::EmptyStruct(self, other, fn_NewVNLObject));
    vnl::Set(self, var_surface_in_start_clearing, vnl::Method(self, chunks::vnl_Script_surface_in_start_clearing));
    vnl::Set(self, var_surface_get_chunk, vnl::Method(self, chunks::vnl_Script_surface_get_chunk));
    vnl::Set(self, var_forest_find_host_near, vnl::Method(self, chunks::vnl_Script_forest_find_host_near));
    vnl::Set(self, var_forest_remove_host, vnl::Method(self, chunks::vnl_Script_forest_remove_host));
    vnl::Set(self, var_forest_find_tree_near, vnl::Method(self, chunks::vnl_Script_forest_find_tree_near));

    VNL_LINE(11);
    // The instance's own position follows the exact camera position, without rounding or shake;
    // CameraUpdate keeps it so.
    vnl::Set(self, var_x, vnl::Get(self, var_camera_x));
    vnl::Set(self, var_y, vnl::Get(self, var_camera_y));
}

VNL_EVENT(obj_forest_controller, Step, 0) {
    // The view refitted when the display's sizes changed.
    VNL_LINE(1);
    // The first pair compares the instance's copy, the second pair the port's actual size.
    // forest_fit_view brings all four into line, so it runs once per change and not every frame.
    // When only the surface size changed, the camera's position stays put.
    if (vnl::NotEqual(vnl::Get(self, var_camera_width), vnl::GetGlobal(var_view_w)) ||
        vnl::NotEqual(vnl::Get(self, var_camera_height), vnl::GetGlobal(var_view_h)) ||
        vnl::NotEqual(VNL_CALL(view_get_wport, 0), vnl::GetGlobal(var_surf_w)) ||
        vnl::NotEqual(VNL_CALL(view_get_hport, 0), vnl::GetGlobal(var_surf_h))) {
        VNL_CALL_METHOD(vnl::Get(self, var_forest_fit_view));
    }
    VNL_LINE(2);
    // Runs after the refit because the camera bounds depend on the new size, and before the
    // weather, which is given the new position. It is not skipped while the UI blocks: keys still
    // scroll then, and only the edge bands are switched off inside.
    camera::CameraUpdate(self, other);

    // The weather and the stones stand still while the UI blocks; the
    // backdrop leaves keep falling behind the title screen and the intro.
    VNL_LINE(3);
    const bool blocking = vnl::Truth(vnl::CallScript(self, other, scr_game::vnl_Script_ui_blocking));
    if (!blocking) {
        const vnl::Local cx = vnl::Get(self, var_camera_x), cy = vnl::Get(self, var_camera_y);
        const vnl::Local cw = vnl::Get(self, var_camera_width), ch = vnl::Get(self, var_camera_height);
        // When Heard returns true the script call is skipped, so a listener that claims the step
        // replaces it. The leaves and the stones below follow the same pattern.
        if (!hook::Heard("weather_step", {vnl::Real(cx), vnl::Real(cy), vnl::Real(cw), vnl::Real(ch)})) {
            vnl::CallScript(self, other, scr_weather::vnl_Script_weather_step, cx, cy, cw, ch);
        }
    }
    VNL_LINE(4);
    // The flags are tested first, so the two scripts are called only when no flag is set. One true
    // condition is enough to hold the leaves.
    if (!Flag(var_menu_open) && !Flag(var_debug_open) && !Flag(var_pause_open) && !Flag(var_logo_open) &&
        !vnl::Truth(vnl::CallScript(self, other, scr_game::vnl_Script_tasks_popup_open)) &&
        !vnl::Truth(vnl::CallScript(self, other, scr_game::vnl_Script_cine_blocking))) {
        // The leaves get the shown position, with shake and rounding, whereas the weather gets the
        // exact camera position.
        const vnl::Local vx = vnl::Get(self, var_camera_view_x), vw = vnl::Get(self, var_camera_width);
        if (!hook::Heard("backdrop_leaves_step", {vnl::Real(vx), vnl::Real(vw)})) {
            vnl::CallScript(self, other, scr_life::vnl_Script_backdrop_leaves_step, vx, vw);
        }
    }
    VNL_LINE(5);
    // Asked again instead of reusing the earlier answer, so a change made by the steps in between
    // already counts for the stones in this frame.
    if (!vnl::Truth(vnl::CallScript(self, other, scr_game::vnl_Script_ui_blocking))) {
        if (!hook::Heard("stones_step", {})) vnl::CallScript(self, other, scr_stones::vnl_Script_stones_step);
    }
}

VNL_EVENT(obj_forest_controller, Draw, 0) {
    VNL_LINE(1);
    draw::DrawForest(self, other);
}

// Draw number 73 is Draw End, which runs after the instances' ordinary Draw events, so
// DrawForestEnd comes after their drawing.
VNL_EVENT(obj_forest_controller, Draw, 73) {
    VNL_LINE(1);
    draw::DrawForestEnd(self, other);
}

// The camera freed once; a second Clean Up finds -4 and frees nothing.
VNL_EVENT(obj_forest_controller, CleanUp, 0) {
    VNL_LINE(1);
    if (vnl::NotEqual(vnl::Get(self, var_forest_camera), kNoCamera)) {
        VNL_CALL(camera_destroy, vnl::Get(self, var_forest_camera));
        // Must follow the destroy call, which still needs the handle.
        vnl::Set(self, var_forest_camera, kNoCamera);
    }
}

// Builds all three parts of a row from one name: (tables, part_pick) gives the text
// "vnl_Script_part_pick", the function tables::vnl_Script_part_pick and the address of
// tables::row_part_pick. The name must therefore be spelled as in the header.
#define VNL_FOREST_ROW(ns, name) \
    ::vnl::ScriptRow<false, false>("vnl_Script_" #name, ns::vnl_Script_##name, &ns::row_##name)

// The method rows stand in the order in which Create binds them, between the Create and Step
// events. A method newly bound in Create needs its own row here.
VNL_OBJECT_ROWS(obj_forest_controller,
                VNL_ROW_EVENT(obj_forest_controller, Create, 0),
                VNL_FOREST_ROW(camera, forest_fit_view),
                VNL_FOREST_ROW(tables, bush_pick),
                VNL_FOREST_ROW(draw, decor_tree_draw),
                VNL_FOREST_ROW(tables, part_pick),
                VNL_FOREST_ROW(draw, plant_draw),
                VNL_FOREST_ROW(draw, bush_draw),
                VNL_FOREST_ROW(tables, tree_roots_pick),
                VNL_FOREST_ROW(draw, tree_roots_draw),
                VNL_FOREST_ROW(chunks, stump_slot_at),
                VNL_FOREST_ROW(chunks, stump_make),
                VNL_FOREST_ROW(chunks, tree_foot),
                VNL_FOREST_ROW(chunks, surface_near_stump),
                VNL_FOREST_ROW(draw, stump_draw),
                VNL_FOREST_ROW(chunks, surface_in_start_clearing),
                VNL_FOREST_ROW(chunks, surface_get_chunk),
                VNL_FOREST_ROW(chunks, forest_find_host_near),
                VNL_FOREST_ROW(chunks, forest_remove_host),
                VNL_FOREST_ROW(chunks, forest_find_tree_near),
                VNL_ROW_EVENT(obj_forest_controller, Step, 0),
                VNL_ROW_EVENT(obj_forest_controller, Draw, 0),
                VNL_ROW_EVENT(obj_forest_controller, Draw, 73),
                VNL_ROW_EVENT(obj_forest_controller, CleanUp, 0));

#undef VNL_FOREST_ROW

}  // namespace obj_forest_controller
