// obj_forest_controller: the forest's draw pass (the sky, three tiled
// parallax layers, the backdrop leaves, the rain's back pass, the underground,
// the worms and the surface flora of the chunks in view; the turf and the
// rain's front pass after everything else) and the methods that draw one
// flora item each, cut from its sheet.
#include "game/obj_forest_controller/obj_forest_controller.h"

#include "game/scr_world/scr_world_draw.h"
#include "game/scr_world/scr_world_chunks.h"
#include "game/scr_world/scr_world_details.h"
#include "game/scr_world/scr_world_view.h"
#include "game/obj_forest_controller/obj_forest_controller_hook.h"
#include "game/scr_life/scr_life_backdrop_leaves.h"
#include "game/scr_life/scr_life_worms.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_weather/scr_weather.h"

namespace obj_forest_controller {
extern ::vnl::UnitRecords vnl_unit;

namespace draw {

VNL_BUILTIN(floor, "floor");
VNL_BUILTIN(max, "max");
VNL_BUILTIN(min, "min");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(struct_get_from_hash, "struct_get_from_hash");
VNL_BUILTIN(sprite_get_width, "sprite_get_width");
VNL_BUILTIN(sprite_get_height, "sprite_get_height");
VNL_BUILTIN(draw_sprite_ext, "draw_sprite_ext");
VNL_BUILTIN(draw_sprite_part_ext, "draw_sprite_part_ext");
VNL_VAR(camera_view_x);
VNL_VAR(camera_view_y);
VNL_VAR(camera_width);
VNL_VAR(camera_height);
VNL_VAR(surface_height);
VNL_VAR(chunk_width);
VNL_VAR(parallax_layer2);
VNL_VAR(parallax_layer3);
VNL_VAR(parallax_layer4);
VNL_VAR(surface_get_chunk);
VNL_VAR(tree_roots_draw);
VNL_VAR(stump_draw);
VNL_VAR(decor_tree_draw);
VNL_VAR(bush_draw);
VNL_VAR(plant_draw);
VNL_VAR(bush_parts);
VNL_VAR(plant_parts);
VNL_VAR(decor_tree_parts);
VNL_VAR(trees);
VNL_VAR(small_trees);
VNL_VAR(stumps);
VNL_VAR(decor_trees);
VNL_VAR(bushes);
VNL_VAR(plants);
VNL_VAR(part);
VNL_VAR(sprite);
VNL_VAR(roots);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(flip);
VNL_VAR(left);
VNL_VAR(top);
VNL_VAR(w);
VNL_VAR(h);
VNL_VAR(ax);
VNL_STRING(roots_offset_y, "roots_offset_y");
VNL_STRING(roots_scale_big, "roots_scale_big");
VNL_STRING(roots_scale_small, "roots_scale_small");
VNL_STRING(plant_offset_y, "plant_offset_y");
VNL_STRING(bush_offset_y, "bush_offset_y");
VNL_STRING(decor_tree_offset_y, "decor_tree_offset_y");
VNL_STRING(stump_offset_y, "stump_offset_y");

namespace {

vnl::Local Vis(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key);
}
int Length(CInstance* self, CInstance* other, const RValue& a) {
    const vnl::Local n = VNL_CALL(array_length, a);
    return int(vnl::Real(n));
}

// The view rectangle every drawing script of the scene is given.
struct View {
    vnl::Local x, y, w, h;
};
View ViewOf(CInstance* self) {
    return {vnl::Get(self, var_camera_view_x), vnl::Get(self, var_camera_view_y), vnl::Get(self, var_camera_width),
            vnl::Get(self, var_camera_height)};
}

// One of the three backdrop layers: tiled from the left edge, slid by the
// camera's x times its factor. A sheet less than a pixel wide (or missing)
// is skipped: it would never advance the tiling.
void DrawLayer(CInstance* self, CInstance* other, int sprite, const vnl::Local& factor, const vnl::Local& left,
               const vnl::Local& right) {
    const vnl::Local w = VNL_CALL(sprite_get_width, sprite);
    if (vnl::Less(w, 1)) return;
    vnl::Local offset = vnl::Mod(vnl::Mul(vnl::Get(self, var_camera_view_x), factor), w);
    if (vnl::Less(offset, 0)) vnl::AddTo(offset, w);
    for (vnl::Local x = vnl::Sub(left, offset); vnl::Less(x, right); vnl::AddTo(x, w)) {
        VNL_CALL(draw_sprite_ext, sprite, 0, VNL_CALL(floor, x), 0, 1, 1, 0, kWhite, 1);
    }
}

// Each item of a chunk list (read as a plain member, or by hash for the low
// flora, a missing list drawing nothing) given to a draw method.
void EachItem(CInstance* self, CInstance* other, const vnl::Local& list, const vnl::VariableRecord& method,
              const vnl::Local& left, const vnl::Local& right) {
    const int n = Length(self, other, list);
    if (n == 0) return;
    const vnl::Local fn = vnl::Get(self, method);
    for (int k = 0; k < n; ++k) VNL_CALL_METHOD(fn, vnl::Item(list, k), left, right);
}
vnl::Local ByHash(CInstance* self, CInstance* other, const vnl::Local& chunk, const vnl::VariableRecord& field) {
    return VNL_CALL(struct_get_from_hash, chunk, field.slot);
}

// Whole tree sprites over the view, with a margin of one sprite width.
void DrawTrees(CInstance* self, CInstance* other, const vnl::Local& list, const vnl::Local& left,
               const vnl::Local& right) {
    const int n = Length(self, other, list);
    for (int k = 0; k < n; ++k) {
        const vnl::Local t = vnl::Item(list, k);
        const vnl::Local sprite = vnl::GetOn(t, var_sprite);
        const vnl::Local w = VNL_CALL(sprite_get_width, sprite);
        const vnl::Local tx = vnl::GetOn(t, var_x);
        if (vnl::Less(tx, vnl::Sub(left, w)) || vnl::Greater(tx, vnl::Add(right, w))) continue;
        VNL_CALL(draw_sprite_ext, sprite, 0, tx, vnl::GetOn(t, var_y), vnl::GetOn(t, var_flip), 1, 0, kWhite, 1);
    }
}

// Plants, bushes and decor trees: the row's rectangle centred on the item's
// x, its bottom offset below the foot, mirrored by flip.
void DrawFlora(CInstance* self, CInstance* other, const vnl::Local& row, const vnl::Local& sheet,
               const vnl::Local& item, const vnl::Local& left, const vnl::Local& right, const vnl::ConstString& offsetKey) {
    const vnl::Local half = vnl::Mul(vnl::GetOn(row, var_w), 0.5);
    const vnl::Local ix = vnl::GetOn(item, var_x);
    if (vnl::Less(vnl::Add(ix, half), left) || vnl::Greater(vnl::Sub(ix, half), right)) return;
    const vnl::Local flip = vnl::GetOn(item, var_flip);
    const vnl::Local rh = vnl::GetOn(row, var_h);
    const vnl::Local offset = Vis(self, other, offsetKey);
    VNL_CALL(draw_sprite_part_ext, sheet, 0, vnl::GetOn(row, var_left), vnl::GetOn(row, var_top),
             vnl::GetOn(row, var_w), rh, vnl::Sub(ix, vnl::Mul(half, flip)),
             vnl::Add(vnl::Sub(vnl::GetOn(item, var_y), rh), offset), flip, 1, kWhite, 1);
}

}  // namespace

// plant_draw(item, left, right).
VNL_SCRIPT(plant_draw) {
    VNL_LINE(1);
    const vnl::Local item(VNL_ARG(0));
    const vnl::Local row = vnl::Item(vnl::Get(self, var_plant_parts), vnl::GetOn(item, var_part));
    DrawFlora(self, other, row, vnl::Local(kSprPlants), item, vnl::Local(VNL_ARG(1)), vnl::Local(VNL_ARG(2)),
              str_plant_offset_y);
    return result;
}

// bush_draw(item, left, right).
VNL_SCRIPT(bush_draw) {
    VNL_LINE(10);
    const vnl::Local item(VNL_ARG(0));
    const vnl::Local row = vnl::Item(vnl::Get(self, var_bush_parts), vnl::GetOn(item, var_part));
    DrawFlora(self, other, row, vnl::Local(kSprBushes), item, vnl::Local(VNL_ARG(1)), vnl::Local(VNL_ARG(2)),
              str_bush_offset_y);
    return result;
}

// decor_tree_draw(item, left, right): a part at or beyond the table's end is
// skipped; the row names its own sheet.
VNL_SCRIPT(decor_tree_draw) {
    VNL_LINE(20);
    const vnl::Local item(VNL_ARG(0));
    const vnl::Local table = vnl::Get(self, var_decor_tree_parts);
    const vnl::Local part = vnl::GetOn(item, var_part);
    if (vnl::GreaterEqual(part, VNL_CALL(array_length, table))) return result;
    const vnl::Local row = vnl::Item(table, part);
    DrawFlora(self, other, row, vnl::GetOn(row, var_sprite), item, vnl::Local(VNL_ARG(1)), vnl::Local(VNL_ARG(2)),
              str_decor_tree_offset_y);
    return result;
}

// stump_draw(stump, left, right): the part's strip of the stump sheet, the
// sheet's whole height, standing on the foot.
VNL_SCRIPT(stump_draw) {
    VNL_LINE(30);
    const vnl::Local stump(VNL_ARG(0));
    const vnl::Local left(VNL_ARG(1));
    const vnl::Local right(VNL_ARG(2));
    const vnl::Local row = vnl::GetOn(stump, var_part);
    const vnl::Local half = vnl::Mul(vnl::GetOn(row, var_w), 0.5);
    const vnl::Local sx = vnl::GetOn(stump, var_x);
    if (vnl::Less(vnl::Add(sx, half), left) || vnl::Greater(vnl::Sub(sx, half), right)) return result;
    VNL_LINE(33);
    const vnl::Local sheetH = VNL_CALL(sprite_get_height, kSprStumps);
    const vnl::Local flip = vnl::GetOn(stump, var_flip);
    VNL_CALL(draw_sprite_part_ext, kSprStumps, 0, vnl::GetOn(row, var_left), 0, vnl::GetOn(row, var_w), sheetH,
             vnl::Sub(sx, vnl::Mul(half, flip)),
             vnl::Add(vnl::Sub(vnl::GetOn(stump, var_y), sheetH), Vis(self, other, str_stump_offset_y)), flip, 1, kWhite,
             1);
    return result;
}

// tree_roots_draw(tree, scale, left, right): the holder's roots hanging from
// its foot, the trunk axis of the rectangle under the holder's x.
VNL_SCRIPT(tree_roots_draw) {
    VNL_LINE(40);
    const vnl::Local tree(VNL_ARG(0));
    const vnl::Local scale(VNL_ARG(1));
    const vnl::Local r = vnl::GetOn(tree, var_roots);
    if (RValue_Kind(&r) == VALUE_UNDEFINED) return result;
    const vnl::Local sx = vnl::Mul(vnl::GetOn(tree, var_flip), scale);
    const vnl::Local x0 = vnl::Sub(vnl::GetOn(tree, var_x), vnl::Mul(vnl::GetOn(r, var_ax), sx));
    const vnl::Local x1 = vnl::Add(x0, vnl::Mul(vnl::GetOn(r, var_w), sx));
    if (vnl::Less(VNL_CALL(max, x0, x1), VNL_ARG(2)) || vnl::Greater(VNL_CALL(min, x0, x1), VNL_ARG(3))) return result;
    VNL_LINE(45);
    VNL_CALL(draw_sprite_part_ext, kSprRoots, 0, vnl::GetOn(r, var_left), vnl::GetOn(r, var_top), vnl::GetOn(r, var_w),
             vnl::GetOn(r, var_h), x0, vnl::Add(vnl::GetOn(tree, var_y), Vis(self, other, str_roots_offset_y)), sx, scale,
             kWhite, 1);
    return result;
}

void DrawForest(CInstance* self, CInstance* other) {
    const View v = ViewOf(self);
    // A view that the layer tiling and the chunk walk could not cover in a
    // frame (a damaged camera: not finite, too far out) draws nothing.
    if (!scr_world::WalkableView(vnl::Real(v.x), vnl::Real(v.y), vnl::Real(v.w), vnl::Real(v.h))) return;
    const vnl::Local left = v.x;
    const vnl::Local right = vnl::Add(left, v.w);
    const vnl::Local rootsReach =
        vnl::Add(vnl::Add(vnl::Get(self, var_surface_height), VNL_CALL(max, 0, Vis(self, other, str_roots_offset_y))),
                 vnl::Mul(VNL_CALL(sprite_get_height, kSprRoots),
                          VNL_CALL(max, Vis(self, other, str_roots_scale_big), Vis(self, other, str_roots_scale_small))));
    const vnl::Local reach = vnl::Add(
        VNL_CALL(max, VNL_CALL(sprite_get_height, kSprSky), VNL_CALL(sprite_get_height, kSprLayerFar),
                 VNL_CALL(sprite_get_height, kSprLayerMiddle), VNL_CALL(sprite_get_height, kSprLayerNear), rootsReach),
        256);
    const bool surface = vnl::Less(v.y, reach);

    if (surface) {
        // The sky, stretched to the view; a sheet less than a pixel wide is
        // skipped rather than divided by.
        const vnl::Local skyW = VNL_CALL(sprite_get_width, kSprSky);
        if (!vnl::Less(skyW, 1)) {
            VNL_CALL(draw_sprite_ext, kSprSky, 0, left, 0, vnl::Div(v.w, skyW), 1, 0, kWhite, 1);
        }
        DrawLayer(self, other, kSprLayerFar, vnl::Get(self, var_parallax_layer2), left, right);
        DrawLayer(self, other, kSprLayerMiddle, vnl::Get(self, var_parallax_layer3), left, right);
        DrawLayer(self, other, kSprLayerNear, vnl::Get(self, var_parallax_layer4), left, right);
    }
    const std::vector<double> view = {vnl::Real(v.x), vnl::Real(v.y), vnl::Real(v.w), vnl::Real(v.h)};
    if (!hook::Heard("backdrop_leaves_draw", view)) {
        vnl::CallScript(self, other, scr_life::vnl_Script_backdrop_leaves_draw, v.x, v.y, v.w, v.h);
    }
    if (!hook::Heard("weather_draw_back", view)) {
        vnl::CallScript(self, other, scr_weather::vnl_Script_weather_draw_back, v.x, v.y, v.w, v.h);
    }
    vnl::CallScript(self, other, scr_world::draw::vnl_Script_world_draw, v.x, v.y, v.w, v.h);
    if (!hook::Heard("worms_draw", view)) {
        vnl::CallScript(self, other, scr_life::vnl_Script_worms_draw, v.x, v.y, v.w, v.h);
    }
    if (!surface) return;

    const vnl::Local cw = vnl::Get(self, var_chunk_width);
    const int first = int(vnl::Real(VNL_CALL(floor, vnl::Div(left, cw))));
    const int last = int(vnl::Real(VNL_CALL(floor, vnl::Div(right, cw))));
    const vnl::Local big = Vis(self, other, str_roots_scale_big);
    const vnl::Local small = Vis(self, other, str_roots_scale_small);
    const vnl::Local getChunk = vnl::Get(self, var_surface_get_chunk);
    auto chunkAt = [&](int i) { return VNL_CALL_METHOD(getChunk, i); };

    // Each kind makes its own pass over the chunks, so all roots lie under
    // all stumps, all stumps under all low flora, and so on.
    const vnl::Local rootsDraw = vnl::Get(self, var_tree_roots_draw);
    for (int i = first - 1; i <= last + 1; ++i) {
        const vnl::Local chunk = chunkAt(i);
        const vnl::Local smallTrees = vnl::GetOn(chunk, var_small_trees);
        for (int k = 0, n = Length(self, other, smallTrees); k < n; ++k) {
            VNL_CALL_METHOD(rootsDraw, vnl::Item(smallTrees, k), small, left, right);
        }
        const vnl::Local trees = vnl::GetOn(chunk, var_trees);
        for (int k = 0, n = Length(self, other, trees); k < n; ++k) {
            VNL_CALL_METHOD(rootsDraw, vnl::Item(trees, k), big, left, right);
        }
        const vnl::Local stumps = vnl::GetOn(chunk, var_stumps);
        for (int k = 0, n = Length(self, other, stumps); k < n; ++k) {
            const vnl::Local roots = vnl::GetOn(vnl::Item(stumps, k), var_roots);
            if (RValue_Kind(&roots) != VALUE_UNDEFINED) VNL_CALL_METHOD(rootsDraw, roots, big, left, right);
        }
    }
    for (int i = first - 1; i <= last + 1; ++i) {
        EachItem(self, other, vnl::GetOn(chunkAt(i), var_stumps), var_stump_draw, left, right);
    }
    for (int i = first - 1; i <= last + 1; ++i) {
        const vnl::Local chunk = chunkAt(i);
        EachItem(self, other, ByHash(self, other, chunk, var_decor_trees), var_decor_tree_draw, left, right);
        EachItem(self, other, ByHash(self, other, chunk, var_bushes), var_bush_draw, left, right);
        EachItem(self, other, ByHash(self, other, chunk, var_plants), var_plant_draw, left, right);
    }
    for (int i = first; i <= last; ++i) DrawTrees(self, other, vnl::GetOn(chunkAt(i), var_small_trees), left, right);
    for (int i = first; i <= last; ++i) DrawTrees(self, other, vnl::GetOn(chunkAt(i), var_trees), left, right);
}

void DrawForestEnd(CInstance* self, CInstance* other) {
    const View v = ViewOf(self);
    scr_world::SpiedCall(self, other, "world_draw_turf", scr_world::vnl_Script_world_draw_turf, v.x, v.y, v.w, v.h);
    if (!hook::Heard("weather_draw_front", {vnl::Real(v.x), vnl::Real(v.y), vnl::Real(v.w), vnl::Real(v.h)})) {
        vnl::CallScript(self, other, scr_weather::vnl_Script_weather_draw_front, v.x, v.y, v.w, v.h);
    }
}

}  // namespace draw
}  // namespace obj_forest_controller
