// scr_world: the underground draw pass and the soil sprite choosers.
//
//   function world_draw(x, y, w, h) {
//       var W = global.world, tile = W.tile;
//       stones_init(); lakes_init(); stone_tiles_init();
//       if (y + h < W.surface_y) return;
//       var c0 = floor(x / W.chunk_w), c1 = floor((x + w) / W.chunk_w);
//       var r0 = clamp(floor((y - W.surface_y) / tile), 0, W.rows - 1);
//       var r1 = clamp(floor((y + h - W.surface_y) / tile), 0, W.rows - 1);
//       var tint = merge_colour(c_black, c_white, vis("food_shade"));
//       for (var r = r0; r <= r1; r++) {
//           var yr = W.surface_y + r * tile, spr = world_soil_sprite(r);
//           for (var px = floor(x / tile) * tile; px < x + w; px += tile) draw_sprite(spr, 0, px, yr);
//       }
//       world_draw_soil_edges(x, y, w, h); world_draw_dirt(x, y, w, h);
//       world_draw_bones(x, y, w, h); world_draw_cave(x, y, w, h);
//       for (var c = c0; c <= c1; c++) {
//           var ch = world_get_chunk(c); world_chunk_reach(ch, r1); world_paint_clusters_late(ch);
//           for each row r0..r1, column i: x_i = c * W.chunk_w + i * tile;
//               if (x_i + tile < x || x_i > x + w) continue;
//               switch (ch.tiles[r * W.cols + i]) { case 1: draw_sprite(62, ...); case 2: draw_sprite(106, ...);
//                                                   case 3: world_draw_water_fill(x_i, yr, tile); }
//       }
//       deposits, lakes, loose stones per chunk; world_draw_ocean(x, y, w, h);
//       the uncollected food within 48 px of the view, its outer glow, the
//       sprites (cell of the kind's strip, centred, whole pixels, tinted),
//       the inner glow.
//   }
#include "game/scr_world/scr_world_draw.h"
#include "game/scr_world/scr_world_view.h"

#include <cmath>
#include <vector>

#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_world/scr_world_capture.h"
#include "game/scr_stones/scr_stones.h"
#include "game/scr_stones/scr_stones_loose.h"
#include "game/scr_world/scr_world_chunks.h"
#include "game/scr_world/scr_world_details.h"
#include "game/scr_world/scr_world_layer.h"

namespace scr_world {
extern ::vnl::UnitRecords vnl_unit;

namespace draw {

VNL_BUILTIN(draw_sprite, "draw_sprite");
VNL_BUILTIN(draw_sprite_part_ext, "draw_sprite_part_ext");
VNL_BUILTIN(merge_colour, "merge_colour");
VNL_BUILTIN(sprite_get_width, "sprite_get_width");
VNL_BUILTIN(sprite_get_height, "sprite_get_height");
VNL_BUILTIN(sprite_get_xoffset, "sprite_get_xoffset");
VNL_BUILTIN(sprite_get_yoffset, "sprite_get_yoffset");
VNL_BUILTIN(draw_flush, "draw_flush");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(draw_get_alpha, "draw_get_alpha");
VNL_BUILTIN(gpu_get_blendmode, "gpu_get_blendmode");
VNL_BUILTIN(gpu_get_tex_filter, "gpu_get_tex_filter");
VNL_BUILTIN(shader_current, "shader_current");
VNL_BUILTIN(surface_create, "surface_create");
VNL_BUILTIN(draw_surface_part, "draw_surface_part");
VNL_BUILTIN(matrix_set, "matrix_set");
VNL_BUILTIN(matrix_build_identity, "matrix_build_identity");
VNL_BUILTIN(gpu_get_alphatestenable, "gpu_get_alphatestenable");
VNL_BUILTIN(gpu_get_blendenable, "gpu_get_blendenable");
VNL_BUILTIN(gpu_set_blendenable, "gpu_set_blendenable");
VNL_BUILTIN(surface_get_target, "surface_get_target");
VNL_BUILTIN(window_get_width, "window_get_width");
VNL_BUILTIN(window_get_height, "window_get_height");
VNL_VAR(world);
VNL_VAR(tile);
VNL_VAR(surface_y);
VNL_VAR(rows);
VNL_VAR(cols);
VNL_VAR(chunk_w);
VNL_VAR(tiles);
VNL_VAR(foods);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(kind);
VNL_VAR(cell);
VNL_VAR(collected);
VNL_STRING(food_shade, "food_shade");

namespace {

// A sprite asset reference by index.
vnl::Local DrawSpriteRef(int32_t index) {
    vnl::Local r;
    RValue_FromAssetRef(&r, (1 << 24) | index);
    return r;
}

// The four variants of a tier, walked A B C D C B by band.
enum DrawVariant { kA, kB, kC, kD };
DrawVariant VariantOfBand(const vnl::Arg& band) {
    const double v = vnl::Real(vnl::Mod(band, 6));
    if (v == 0) return kA;
    if (v == 1) return kB;
    if (v == 2) return kC;
    if (v == 3) return kD;
    if (v == 4) return kC;
    return kB;
}

// Sprite tables by set: [tier: plain, dense, deep][variant].
constexpr int32_t kSoilSet[3][4] = {{88, 90, 92, 94}, {39, 41, 43, 45}, {27, 29, 31, 33}};
constexpr int32_t kEdgeSet[3][4] = {{87, 89, 91, 93}, {38, 40, 42, 44}, {26, 28, 30, 32}};
constexpr int32_t kDirtSet[3][4] = {{47, 48, 49, 50}, {34, 35, 36, 37}, {22, 23, 24, 25}};

// Tier code to table row: 2 deep, 1 dense, anything else plain.
int TierRow(const vnl::Arg& tier) {
    if (vnl::Equal(tier, 2)) return 2;
    if (vnl::Equal(tier, 1)) return 1;
    return 0;
}

vnl::Local Pick(const int32_t (&set)[3][4], const vnl::Arg& tier, const vnl::Arg& band) {
    return DrawSpriteRef(set[TierRow(tier)][VariantOfBand(band)]);
}

bool g_soilSplit = true;

// True when the sprite is one tile square with its origin at the top left,
// so copies at every tile corner cover the row without overlapping.
bool IsExactTile(CInstance* self, CInstance* other, const vnl::Local& spr, double tile) {
    return vnl::Real(VNL_CALL(sprite_get_width, spr)) == tile && vnl::Real(VNL_CALL(sprite_get_height, spr)) == tile &&
           vnl::Real(VNL_CALL(sprite_get_xoffset, spr)) == 0 && vnl::Real(VNL_CALL(sprite_get_yoffset, spr)) == 0;
}

// The soil layer kept on a surface: its rows are whole tiles of one sprite
// each, so the cells' picture depends only on the first row, the row sprites
// and the tile, never on the view's x. When the band edges and the dirt
// specks go on it too, it holds a stretch of the world from x0 (wider than
// the view, so a view moving sideways keeps it) and the draws they make
// there. It is drawn again only when one of those changes or the surface is
// gone; the rest of the time the layer is one quad instead of one a cell,
// strip and speck.
struct SoilLayer {
    bool valid = false;
    RValue surface{};  // a surface handle: never a counted value
    const void* world = nullptr;
    double r0 = 0, tile = 0, cols = 0;
    std::vector<int64_t> sprites;
    bool withDetails = false;
    double x0 = 0;
    std::vector<details::SoilDetail> details;
};
SoilLayer g_soilLayer;
bool g_soilLayerKept = true;
bool g_detailsKept = true;

// Larger layers than this are drawn cell by cell rather than kept.
constexpr double kSoilLayerMaxSide = 4096;
// Columns held beyond the view on each side when the layer holds the soil's
// details.
constexpr double kDetailSpareCols = 6;

// True when every whole-sprite draw of the list is of a sprite whose origin
// is its top left corner.
bool OriginsAtTopLeft(CInstance* self, CInstance* other, const std::vector<details::SoilDetail>& list) {
    int64_t checked = 0;
    bool any = false;
    for (const details::SoilDetail& d : list) {
        if (d.part || (any && d.sprite.v64 == checked)) continue;
        if (vnl::Real(VNL_CALL(sprite_get_xoffset, d.sprite)) != 0 ||
            vnl::Real(VNL_CALL(sprite_get_yoffset, d.sprite)) != 0)
            return false;
        checked = d.sprite.v64;
        any = true;
    }
    return true;
}

// Draws the soil cells of rows r0.. (one sprite a row) at columns firstX..
// (count of them) from the kept surface, filling it first when what it holds
// differs; false when no surface could be had (then nothing was drawn). With
// view (the view's y and height) the soil's edges and dirt specks are held
// and drawn too, unless they cannot be; detailsHeld says which.
bool DrawSoilLayer(CInstance* self, CInstance* other, const vnl::Local& W, const std::vector<vnl::Local>& rowSprites,
                   double r0, double firstX, double top, double count, double viewW, double tile,
                   const double* view, bool* detailsHeld) {
    // Room for the most columns a view of this width ever shows, so a view
    // moving sideways keeps the surface.
    bool withDetails = view != nullptr;
    *detailsHeld = false;
    const double capCols = std::floor(viewW / tile) + 2 + (withDetails ? 2 * kDetailSpareCols : 0);
    const double sw = capCols * tile, sh = double(rowSprites.size()) * tile;
    if (!(sw <= kSoilLayerMaxSide && sh <= kSoilLayerMaxSide) || count > capCols) return false;
    std::vector<int64_t> sprites;
    for (const vnl::Local& spr : rowSprites) sprites.push_back(spr.v64);
    SoilLayer& L = g_soilLayer;
    // The stretch held: the kept one while it still holds the view's
    // columns, else one with the view in its middle.
    double x0 = 0;
    std::vector<details::SoilDetail> detailDraws;
    if (withDetails) {
        x0 = firstX - kDetailSpareCols * tile;
        if (L.valid && L.withDetails && L.cols == capCols && L.tile == tile && L.x0 <= firstX &&
            firstX + count * tile <= L.x0 + sw)
            x0 = L.x0;
        details::CollectSoilDetails(self, other, x0, view[0], sw, view[1], detailDraws);
        // A whole sprite drawn with its origin elsewhere than its top left
        // could reach the view from outside the stretch the scripts walk, or
        // above the layer: those details are drawn directly instead.
        if (!OriginsAtTopLeft(self, other, detailDraws)) {
            withDetails = false;
            detailDraws.clear();
        }
    }
    *detailsHeld = withDetails;
    vnl::Local surface;
    bool kept = false;
    if (L.valid) {
        L.valid = false;
        surface = layer::ReusableSurface(self, other, L.surface, sw, sh);
        // Another game's world, or other rows or details: the surface is
        // kept but drawn again.
        kept = RValue_Kind(&surface) != VALUE_UNDEFINED && L.world == W.pObj && L.r0 == r0 && L.tile == tile &&
               L.cols == capCols && L.sprites == sprites && L.withDetails == withDetails &&
               (!withDetails || (L.x0 == x0 && L.details == detailDraws));
    }
    if (!kept) {
        if (RValue_Kind(&surface) == VALUE_UNDEFINED) surface = VNL_CALL(surface_create, sw, sh);
        vnl::Local world;
        if (!layer::BeginFill(self, other, surface, &world)) return false;
        VNL_CALL(matrix_set, 2, VNL_CALL(matrix_build_identity));
        for (size_t k = 0; k < rowSprites.size(); ++k) {
            for (double c = 0; c < capCols; ++c) VNL_CALL(draw_sprite, rowSprites[k], 0, c * tile, double(k) * tile);
        }
        if (withDetails) details::DrawSoilDetails(self, other, detailDraws, -x0, -top);
        layer::EndFill(self, other, world);
        L.world = W.pObj;
        L.r0 = r0;
        L.tile = tile;
        L.cols = capCols;
        L.sprites = std::move(sprites);
        L.withDetails = withDetails;
        L.x0 = x0;
        L.details = std::move(detailDraws);
    }
    L.valid = true;
    L.surface = surface;
    if (!withDetails) {
        VNL_CALL(draw_surface_part, surface, 0, 0, count * tile, sh, firstX, top);
        return true;
    }
    // The surface holds what the target would after the cells (all opaque)
    // and the details blended over them, alpha included: copied, not
    // blended, it gives those pixels even where a detail is translucent.
    const bool blend = vnl::Truth(VNL_CALL(gpu_get_blendenable));
    if (blend) VNL_CALL(gpu_set_blendenable, vnl::Bool(false));
    VNL_CALL(draw_surface_part, surface, firstX - x0, 0, count * tile, sh, firstX, top);
    if (blend) VNL_CALL(gpu_set_blendenable, vnl::Bool(true));
    return true;
}

}  // namespace

void SetSoilCellsSplitForTests(bool on) { g_soilSplit = on; }
void SetSoilLayerKeptForTests(bool on) { g_soilLayerKept = on; }
void SetSoilDetailsKeptForTests(bool on) { g_detailsKept = on; }
void ForgetSoilLayerForTests() { g_soilLayer.valid = false; }
bool SoilLayerHoldsDetailsForTests() { return g_soilLayer.valid && g_soilLayer.withDetails; }
vnl::Local SoilLayerSurfaceForTests() { return g_soilLayer.valid ? vnl::Local(g_soilLayer.surface) : vnl::Local(-1); }

VNL_SCRIPT(world_soil_sprite) {
    VNL_LINE(600);
    vnl::Local tier = vnl::CallScript(self, other, scr_world::vnl_Script_world_soil_tier, VNL_ARG(0));
    vnl::Local band = vnl::CallScript(self, other, scr_world::vnl_Script_world_soil_band, VNL_ARG(0));
    VNL_RETURN(Pick(kSoilSet, tier, band));
}

VNL_SCRIPT(world_dirt_sprite) {
    VNL_LINE(610);
    vnl::Local tier = vnl::CallScript(self, other, scr_world::vnl_Script_world_soil_tier, VNL_ARG(0));
    vnl::Local band = vnl::CallScript(self, other, scr_world::vnl_Script_world_soil_band, VNL_ARG(0));
    VNL_RETURN(Pick(kDirtSet, tier, band));
}

VNL_SCRIPT(world_soil_edge_sprite) {
    VNL_LINE(620);
    vnl::Local tier = vnl::CallScript(self, other, scr_world::vnl_Script_world_soil_tier, vnl::Sub(VNL_ARG(1), 1));
    VNL_RETURN(Pick(kEdgeSet, tier, VNL_ARG(0)));
}

VNL_SCRIPT(world_draw) {
    VNL_LINE(700);
    const double x = vnl::Real(VNL_ARG(0));
    const double y = vnl::Real(VNL_ARG(1));
    const double w = vnl::Real(VNL_ARG(2));
    const double h = vnl::Real(VNL_ARG(3));
    vnl::Local W = vnl::GetGlobal(var_world);
    const double tile = vnl::Real(vnl::GetOn(W, var_tile));
    VNL_LINE(701);
    SpiedCall(self, other, "stones_init", scr_stones::vnl_Script_stones_init);
    vnl::CallScript(self, other, scr_world::vnl_Script_lakes_init);
    SpiedCall(self, other, "stone_tiles_init", scr_stones::vnl_Script_stone_tiles_init);
    const double surfaceY = vnl::Real(vnl::GetOn(W, var_surface_y));
    if (y + h < surfaceY) return result;
    // A view the column and chunk walks could not cover in a frame (not
    // finite, too far out, too large) draws nothing.
    if (!WalkableView(x, y, w, h)) return result;

    VNL_LINE(702);
    const double chunkW = vnl::Real(vnl::GetOn(W, var_chunk_w));
    const double lastRow = vnl::Real(vnl::GetOn(W, var_rows)) - 1;
    const double cols = vnl::Real(vnl::GetOn(W, var_cols));
    const double c0 = std::floor(x / chunkW);
    const double c1 = std::floor((x + w) / chunkW);
    const auto clampRow = [&](double r) { return std::fmin(lastRow, std::fmax(0.0, r)); };
    const double r0 = clampRow(std::floor((y - surfaceY) / tile));
    const double r1 = clampRow(std::floor((y + h - surfaceY) / tile));
    vnl::Local tint = VNL_CALL(merge_colour, 0, 16777215,
                               vnl::CallScript(self, other, scr_visual::vnl_Script_vis, str_food_shade));

    // Soil rows: one sprite per row, every cell in view. When every row's
    // sprite is exactly one tile with its origin at the top left, no two
    // cells overlap and their order changes no pixel: the cells wholly inside
    // the view go first as one batch, then the cells the view's edge cuts as
    // another. The software rasteriser clips a batch as a whole once any of
    // its corners lies outside the target, which costs many times drawing it;
    // so the cut cells are kept out of the large batch.
    VNL_LINE(703);
    const double firstX = std::floor(x / tile) * tile;
    std::vector<vnl::Local> rowSprites;
    bool exactTiles = g_soilSplit;
    for (double r = r0; r <= r1; ++r) {
        rowSprites.push_back(VNL_CALL_SCRIPT(world_soil_sprite, r));
        if (exactTiles) exactTiles = IsExactTile(self, other, rowSprites.back(), tile);
    }
    const double right = x + w, bottom = y + h;
    const auto colInside = [&](double px) { return px >= x && px + tile <= right; };
    const auto rowInside = [&](double yr) { return yr >= y && yr + tile <= bottom; };
    double count = 0;
    for (double px = firstX; px < right; px += tile) ++count;
    // Only a view at whole pixels: the cells' corners then never put a
    // sample point on the edge between two texels, where the cells and the
    // one large picture could round to different texels.
    const bool wholeView = x == std::floor(x) && y == std::floor(y);
    const double top = surfaceY + r0 * tile;
    bool soilDrawn = false, detailsDrawn = false;
    layer::ClipMap clip{};
    if (exactTiles && g_soilLayerKept && wholeView && count > 0 && !rowSprites.empty() &&
        layer::LayerDrawable(self, other) && layer::ClipMapping(self, other, clip) &&
        layer::SamplesOffTexelEdges(self, other, clip)) {
        // The edges and specks go on the layer when nothing they draw outside
        // it can show: the view covers the target, the layer covers the view
        // (below the last row strips could hang out of it), at whole pixels;
        // and no test spy stands in for their scripts.
        const bool withDetails = g_detailsKept && !detail::Spy() && layer::ViewCoversTarget(clip, x, y, w, h) &&
                                 top + double(rowSprites.size()) * tile >= y + h && top == std::floor(top) &&
                                 tile == std::floor(tile);
        const double view[2] = {y, h};
        bool held = false;
        soilDrawn = DrawSoilLayer(self, other, W, rowSprites, r0, firstX, top, count, w, tile,
                                  withDetails ? view : nullptr, &held);
        detailsDrawn = soilDrawn && held;
    }
    if (soilDrawn) {
        // drawn from the kept layer
    } else if (!exactTiles) {
        for (size_t k = 0; k < rowSprites.size(); ++k) {
            const double yr = surfaceY + (r0 + double(k)) * tile;
            for (double px = firstX; px < right; px += tile) VNL_CALL(draw_sprite, rowSprites[k], 0, px, yr);
        }
    } else {
        bool inner = false, cut = false;
        for (size_t k = 0; k < rowSprites.size(); ++k) {
            const double yr = surfaceY + (r0 + double(k)) * tile;
            const bool rowIn = rowInside(yr);
            for (double px = firstX; px < right; px += tile) {
                if (rowIn && colInside(px)) {
                    VNL_CALL(draw_sprite, rowSprites[k], 0, px, yr);
                    inner = true;
                } else {
                    cut = true;
                }
            }
        }
        if (inner && cut) VNL_CALL(draw_flush);
        for (size_t k = 0; cut && k < rowSprites.size(); ++k) {
            const double yr = surfaceY + (r0 + double(k)) * tile;
            const bool rowIn = rowInside(yr);
            for (double px = firstX; px < right; px += tile) {
                if (!(rowIn && colInside(px))) VNL_CALL(draw_sprite, rowSprites[k], 0, px, yr);
            }
        }
    }

    VNL_LINE(704);
    if (!detailsDrawn) {
        SpiedCall(self, other, "world_draw_soil_edges", vnl_Script_world_draw_soil_edges, x, y, w, h);
        SpiedCall(self, other, "world_draw_dirt", vnl_Script_world_draw_dirt, x, y, w, h);
    }
    SpiedCall(self, other, "world_draw_bones", scr_world::vnl_Script_world_draw_bones, x, y, w, h);
    SpiedCall(self, other, "world_draw_cave", scr_world::vnl_Script_world_draw_cave, x, y, w, h);

    // The cells that differ from plain soil, chunk by chunk; the chunks in
    // view are made and generated down to the last visible row here.
    VNL_LINE(705);
    const vnl::Local hard = DrawSpriteRef(62);
    const vnl::Local stone = DrawSpriteRef(106);
    for (double c = c0; c <= c1; ++c) {
        vnl::Local chunk = SpiedCall(self, other, "world_get_chunk", chunks::vnl_Script_world_get_chunk, c);
        SpiedCall(self, other, "world_chunk_reach", chunks::vnl_Script_world_chunk_reach, chunk, r1);
        SpiedCall(self, other, "world_paint_clusters_late", scr_stones::vnl_Script_world_paint_clusters_late, chunk);
        vnl::Local tiles = vnl::GetOn(chunk, var_tiles);
        const double count = vnl::Real(VNL_CALL(array_length, tiles));
        const double left = c * chunkW;
        for (double r = r0; r <= r1; ++r) {
            const double yr = surfaceY + r * tile;
            for (double i = 0; i < cols; ++i) {
                const double xi = left + i * tile;
                if (xi + tile < x || xi > x + w) continue;
                const double at = r * cols + i;
                // A row the chunk has not generated holds nothing to draw.
                if (at >= count) continue;
                const double code = vnl::Real(vnl::Item(tiles, at));
                if (code == 1) {
                    VNL_CALL(draw_sprite, hard, 0, xi, yr);
                } else if (code == 2) {
                    VNL_CALL(draw_sprite, stone, 0, xi, yr);
                } else if (code == 3) {
                    SpiedCall(self, other, "world_draw_water_fill", vnl_Script_world_draw_water_fill, xi, yr, tile);
                }
            }
        }
    }

    VNL_LINE(706);
    for (double c = c0; c <= c1; ++c) {
        SpiedCall(self, other, "world_draw_stone_deposits", scr_stones::vnl_Script_world_draw_stone_deposits,
                        SpiedCall(self, other, "world_get_chunk", chunks::vnl_Script_world_get_chunk, c), x, y, w, h);
    }
    for (double c = c0; c <= c1; ++c) {
        SpiedCall(self, other, "world_draw_lakes", vnl_Script_world_draw_lakes,
                        SpiedCall(self, other, "world_get_chunk", chunks::vnl_Script_world_get_chunk, c), x, y, w, h);
    }
    for (double c = c0; c <= c1; ++c) {
        SpiedCall(self, other, "world_draw_stones", scr_stones::vnl_Script_world_draw_stones,
                        SpiedCall(self, other, "world_get_chunk", chunks::vnl_Script_world_get_chunk, c), x, y, w, h);
    }
    SpiedCall(self, other, "world_draw_ocean", vnl_Script_world_draw_ocean, x, y, w, h);

    // The food in view and 48 pixels around it, bounds included.
    VNL_LINE(707);
    vnl::Local list = vnl::Array(self);
    for (double c = c0; c <= c1; ++c) {
        vnl::Local chunk = SpiedCall(self, other, "world_get_chunk", chunks::vnl_Script_world_get_chunk, c);
        vnl::Local foods = vnl::GetOn(chunk, var_foods);
        const double n = vnl::Real(VNL_CALL(array_length, foods));
        for (double k = 0; k < n; ++k) {
            vnl::Local item = vnl::Item(foods, k);
            if (vnl::Truth(vnl::GetOn(item, var_collected))) continue;
            const double ix = vnl::Real(vnl::GetOn(item, var_x));
            if (ix < x - 48 || ix > x + w + 48) continue;
            const double iy = vnl::Real(vnl::GetOn(item, var_y));
            if (iy < y - 48 || iy > y + h + 48) continue;
            VNL_CALL(array_push, list, item);
        }
    }
    VNL_LINE(708);
    vnl::Local glow = SpiedCall(self, other, "world_draw_food_glow", vnl_Script_world_draw_food_glow, list, x, y, w, h);
    const double shown = vnl::Real(VNL_CALL(array_length, list));
    for (double k = 0; k < shown; ++k) {
        vnl::Local item = vnl::Item(list, k);
        vnl::Local sheet = vnl::CallScript(self, other, scr_world::vnl_Script_world_food_sprite,
                                           vnl::GetOn(item, var_kind));
        const double s = vnl::Real(VNL_CALL(sprite_get_width, sheet));
        const double half = s * 0.5;
        VNL_CALL(draw_sprite_part_ext, sheet, 0, 0, vnl::Mul(vnl::GetOn(item, var_cell), s), s, s,
                 std::floor(vnl::Real(vnl::GetOn(item, var_x)) - half),
                 std::floor(vnl::Real(vnl::GetOn(item, var_y)) - half), 1, 1, tint, 1);
    }
    VNL_LINE(709);
    SpiedCall(self, other, "world_draw_food_glow_inner", vnl_Script_world_draw_food_glow_inner, glow);
    return result;
}

}  // namespace draw
}  // namespace scr_world
