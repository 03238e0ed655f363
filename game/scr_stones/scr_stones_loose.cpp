// scr_stones: the loose stones. Seven kinds are cut at run time from the
// stone sheet (sprite 107), each with a greyed copy, an origin at the centre
// of its opaque box and two radii; all fourteen pictures sit on one sprite
// (the sheet over its greyed copy), so every stone draws from one texture;
// every generated layer scatters stones on a hashed grid; the world draw
// draws them rotated and tinted by depth; a passing strand shoves them and
// the moving ones coast, push their chunk's neighbours apart and settle.
//
//   function stones_ready() { return variable_global_exists("stone_kinds") && is_array(global.stone_kinds); }
//   function stones_init() { if (stones_ready()) return; ... the sheet onto a surface, into a buffer,
//       sliced, measured, greyed, both copies onto one sprite ...; global.stone_kinds = kinds; global.stone_reach = reach; }
//   function world_paint_stones(chunk, layer) { ... one stone per passing grid cell ... }
//   function stones_step() { for (var i = array_length(global.stones_moving) - 1; i >= 0; i--) { ... } }
#include "game/scr_stones/scr_stones_loose.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "game/scr_stones/scr_stones.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_world/scr_world_chunks.h"
#include "game/scr_worldgen/scr_worldgen.h"

namespace scr_stones {
// Turns a sprite sheet into seven kind records and runs every loose stone from them. stones_init
// publishes the global stone_kinds and stone_reach, which placement does not read but drawing and
// motion need. A stone stays in its chunk's stones list for good; while it moves it is also in the
// global stones_moving, and its moving flag must agree with that. stones_shove gives speed and
// calls stones_wake, then stones_step moves each listed stone and calls stones_separate, which can
// wake neighbours in turn. A stone that settles leaves stones_moving but keeps its place in the
// chunk.
extern ::vnl::UnitRecords vnl_unit;

namespace loose {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(array_delete, "array_delete");
VNL_BUILTIN(is_array, "is_array");
VNL_BUILTIN(variable_global_exists, "variable_global_exists");
VNL_BUILTIN(sprite_get_width, "sprite_get_width");
VNL_BUILTIN(sprite_get_height, "sprite_get_height");
VNL_BUILTIN(sprite_get_xoffset, "sprite_get_xoffset");
VNL_BUILTIN(sprite_get_yoffset, "sprite_get_yoffset");
VNL_BUILTIN(sprite_exists, "sprite_exists");
VNL_BUILTIN(sprite_create_from_surface, "sprite_create_from_surface");
VNL_BUILTIN(surface_create, "surface_create");
VNL_BUILTIN(surface_set_target, "surface_set_target");
VNL_BUILTIN(surface_reset_target, "surface_reset_target");
VNL_BUILTIN(surface_free, "surface_free");
VNL_BUILTIN(draw_clear_alpha, "draw_clear_alpha");
VNL_BUILTIN(draw_sprite, "draw_sprite");
VNL_BUILTIN(draw_sprite_general, "draw_sprite_general");
VNL_BUILTIN(buffer_copy, "buffer_copy");
VNL_BUILTIN(gpu_set_blendmode_ext, "gpu_set_blendmode_ext");
VNL_BUILTIN(gpu_set_blendmode, "gpu_set_blendmode");
VNL_BUILTIN(buffer_create, "buffer_create");
VNL_BUILTIN(buffer_get_surface, "buffer_get_surface");
VNL_BUILTIN(buffer_set_surface, "buffer_set_surface");
VNL_BUILTIN(buffer_peek, "buffer_peek");
VNL_BUILTIN(buffer_poke, "buffer_poke");
VNL_BUILTIN(buffer_delete, "buffer_delete");
VNL_BUILTIN(buffer_fill, "buffer_fill");
VNL_BUILTIN(random_range, "random_range");
VNL_VAR(stone_kinds);
VNL_VAR(stone_reach);
VNL_VAR(stones_moving);
VNL_VAR(world);
VNL_VAR(chunk_w);
VNL_VAR(tile);
VNL_VAR(surface_y);
VNL_VAR(layer_rows);
VNL_VAR(start_x);
VNL_VAR(water_row);
VNL_VAR(stones);
VNL_VAR(sprite);
VNL_VAR(top);
VNL_VAR(top_grey);
VNL_VAR(h);
VNL_VAR(left);
VNL_VAR(w);
VNL_VAR(width);
VNL_VAR(ox);
VNL_VAR(oy);
VNL_VAR(radius);
VNL_VAR(body);
VNL_VAR(cx);
VNL_VAR(kind);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(angle);
VNL_VAR(side);
VNL_VAR(vx);
VNL_VAR(vy);
VNL_VAR(spin);
VNL_VAR(moving);
VNL_STRING(stone_kinds_name, "stone_kinds");
VNL_STRING(stone_grey_amount, "stone_grey_amount");
VNL_STRING(deep_stone_colour, "deep_stone_colour");
VNL_STRING(stone_spacing_px, "stone_spacing_px");
VNL_STRING(stone_chance, "stone_chance");
VNL_STRING(stone_shove_reach, "stone_shove_reach");
VNL_STRING(stone_shove_lead, "stone_shove_lead");
VNL_STRING(stone_shove_spin, "stone_shove_spin");
VNL_STRING(stone_shove_wobble, "stone_shove_wobble");
VNL_STRING(stone_drag, "stone_drag");
VNL_STRING(stone_pass_on, "stone_pass_on");

namespace {

constexpr int kSheet = 107;
// The count is also written out as the 7 and 6.0 that pick a kind in world_paint_stones, so a
// change here has to be made there too.
constexpr int kKinds = 7;
constexpr double kWhite = 16777215;
int g_sheet = kSheet;

double Num(const RValue& s, const vnl::VariableRecord& var) { return vnl::Real(vnl::GetOn(s, var)); }
double World(const vnl::VariableRecord& var) { return Num(vnl::GetGlobal(var_world), var); }
double Vis(CInstance* self, CInstance* other, const RValue& key) {
    return vnl::Real(vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key));
}
double Wld(CInstance* self, CInstance* other, const RValue& key) {
    return vnl::Real(vnl::CallScript(self, other, scr_worldgen::vnl_Script_wld, key));
}
// Anything that is not an array counts as length 0, so the loops bounded by this do nothing on a
// missing list and never touch pRefArray.
int32_t Length(const RValue& a) { return RValue_Kind(&a) == VALUE_ARRAY ? a.pRefArray->length : 0; }
// Under the default rounding mode a half goes to the even neighbour: 6.5 gives 6 and 7.5 gives 8.
double Round(double v) { return std::nearbyint(v); }
// The root is taken in single precision and widened again, so results differ slightly from a
// double root; the compares against radii and rest limits all use this value.
double Distance(double dx, double dy) { return double(std::sqrt(float(dx * dx + dy * dy))); }
// Builds an asset reference with the type tag in the bits from 24 up and the index below them, so
// sprite 107 becomes 16777216 + 107 = 16777323.
vnl::Local SpriteRef(int32_t index) {
    vnl::Local r;
    RValue_FromAssetRef(&r, (1 << 24) | index);
    return r;
}
// Reads one unsigned byte. Pixels are four bytes each in the order red, green, blue, alpha, so
// callers add 3 to a pixel's offset for its alpha.
double Peek(CInstance* self, CInstance* other, const RValue& buffer, double offset) {
    return vnl::Real(vnl::CallBuiltin(self, other, fn_buffer_peek, buffer, offset, 1));
}
// The kind record of a stone, or null for a kind that is no whole number 0..6
// (a damaged save): such a stone is neither drawn nor pushed.
bool KindOf(const RValue& kinds, const RValue& stone, vnl::Local& kind) {
    const double k = Num(stone, var_kind);
    // The range test is written as a negation so that NaN, which fails every comparison, is turned
    // away as well. The kind argument is only written when the result is true.
    if (!(k >= 0 && k <= kKinds - 1) || k != std::floor(k)) return false;
    if (Length(kinds) <= k) return false;
    kind = vnl::Item(kinds, k);
    return true;
}
// Compares identity, not contents: two stones with equal fields are still different stones.
bool Same(const RValue& a, const RValue& b) {
    return RValue_Kind(&a) == VALUE_OBJECT && RValue_Kind(&b) == VALUE_OBJECT && a.pObj == b.pObj;
}

}  // namespace

// A negative sprite puts the default sheet back. The choice is read only while stones_init builds
// the kinds, so it has no effect once stones_ready is true.
void SetLooseSheetForTests(int sprite) { g_sheet = sprite < 0 ? kSheet : sprite; }

// Arguments are cx, kind, x, y and side. The new stone is at rest with moving false, which matches
// its absence from stones_moving. The cx is the chunk column by which stones_step finds the owning
// chunk again, so it must name the chunk whose list holds the stone.
VNL_CONSTRUCTOR(LooseStone) {
    VNL_LINE(1);
    vnl::Set(self, var_cx, VNL_ARG(0));
    vnl::Set(self, var_kind, VNL_ARG(1));
    vnl::Set(self, var_x, VNL_ARG(2));
    vnl::Set(self, var_y, VNL_ARG(3));
    vnl::Set(self, var_angle, 0);
    vnl::Set(self, var_side, VNL_ARG(4));
    vnl::Set(self, var_vx, 0);
    vnl::Set(self, var_vy, 0);
    vnl::Set(self, var_spin, 0);
    vnl::Set(self, var_moving, false);
    return result;
}

// --- the kinds -------------------------------------------------------------------------

VNL_SCRIPT(stones_ready) {
    VNL_LINE(10);
    // Existence is tested first so that the global is not read before stones_init has set it.
    if (!vnl::Truth(VNL_CALL(variable_global_exists, str_stone_kinds_name))) VNL_RETURN(vnl::Bool(false));
    VNL_RETURN(VNL_CALL(is_array, vnl::GetGlobal(var_stone_kinds)));
}

// Cuts the sheet into seven column ranges by looking for gaps. A column is filled if one of its
// pixels has alpha above 0, and a run of filled columns is one stone: columns 3 to 9 give left 3
// and width 7, stored when column 10 proves empty.
VNL_SCRIPT(stones_slice_sheet) {
    VNL_LINE(20);
    const vnl::Local buffer(VNL_ARG(0));
    const double w = vnl::Real(VNL_ARG(1)), h = vnl::Real(VNL_ARG(2));
    std::vector<std::pair<double, double>> runs;
    double start = -1;
    for (double x = 0; x < w; ++x) {
        bool filled = false;
        for (double y = 0; y < h && !filled; ++y) filled = Peek(self, other, buffer, (y * w + x) * 4 + 3) > 0;
        if (filled && start < 0) {
            start = x;
        } else if (!filled && start >= 0) {
            runs.push_back({start, x - start});
            start = -1;
        }
    }
    // A stone that touches the right edge has no empty column after it to close its run.
    if (start >= 0) runs.push_back({start, w - start});
    // Any other number of runs means the gaps do not mark the stones, so the sheet is split evenly
    // instead. Flooring both edges leaves no gap or overlap: width 100 gives lefts 0, 14, 28, 42,
    // 57, 71 and 85, with widths 14, 14, 14, 15, 14, 14 and 15.
    if (runs.size() != size_t(kKinds)) {
        runs.clear();
        for (int i = 0; i < kKinds; ++i) {
            const double l = std::floor(i * w / kKinds);
            runs.push_back({l, std::floor((i + 1) * w / kKinds) - l});
        }
    }
    vnl::Local out = vnl::Array(self);
    for (const auto& [l, width] : runs) {
        vnl::Local s = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::RootScope keepSlice(s);
        vnl::SetOn(s, var_left, l);
        vnl::SetOn(s, var_width, width);
        VNL_CALL(array_push, out, s);
    }
    VNL_RETURN(out);
}

// Finds the box of pixels with alpha of at least 128, so faint edge pixels that counted for
// slicing do not widen it. All results are relative to the slice's left edge. Opaque columns 2 to
// 9 and rows 1 to 6 give origin (6, 4), half extents 4 and 3, radius 5 and body 3.5.
KindMeasure MeasureKind(CInstance* self, CInstance* other, const RValue& buffer, double w, double h, double left,
                        double width) {
    double minx = width, miny = h, maxx = -1, maxy = -1;
    for (double y = 0; y < h; ++y) {
        for (double x = 0; x < width; ++x) {
            if (Peek(self, other, buffer, (y * w + left + x) * 4 + 3) >= 128) {
                minx = std::min(minx, x);
                miny = std::min(miny, y);
                maxx = std::max(maxx, x);
                maxy = std::max(maxy, y);
            }
        }
    }
    // The minima start at the far edge and the maxima at -1, so this holds only if no pixel passed
    // the threshold; the whole slice then serves as the box.
    if (maxx < minx) {
        minx = 0;
        miny = 0;
        maxx = width - 1;
        maxy = h - 1;
    }
    KindMeasure m;
    m.ox = Round((minx + maxx + 1) * 0.5);
    m.oy = Round((miny + maxy + 1) * 0.5);
    // Rounding can put the origin off centre, so the longer side is taken. Columns 2 to 10 have
    // their centre at 6.5, which rounds to 6, leaving 4 pixels on the left and 5 on the right,
    // hence 5.
    m.rx = std::max(m.ox - minx, maxx + 1 - m.ox);
    m.ry = std::max(m.oy - miny, maxy + 1 - m.oy);
    // The radius reaches the box's corner, so it bounds the stone at every angle; culling, depth
    // and shoving use it. The smaller body is the mean half extent and sets how close two stones
    // may come.
    m.radius = Distance(m.rx, m.ry);
    m.body = (m.rx + m.ry) * 0.5;
    return m;
}

// Moves each pixel toward its luminance in place, with a slightly raised blue, and leaves alpha
// alone. At amount 0.5 the colour (200, 100, 50) has luminance 124.5 and becomes (162, 112, 90).
void GreyBuffer(CInstance* self, CInstance* other, const RValue& buffer, double w, double h, double amount) {
    auto mix = [&](double a, double c) {
        // Clamped: near-white pixels would otherwise push blue past 255 and
        // wrap it to a dark byte.
        return std::clamp(Round(a + (c - a) * amount), 0.0, 255.0);
    };
    for (double p = 0; p < w * h; ++p) {
        const double o = p * 4;
        // All three channels are read before the first poke, because the luminance needs the
        // original values.
        const double r = Peek(self, other, buffer, o);
        const double g = Peek(self, other, buffer, o + 1);
        const double b = Peek(self, other, buffer, o + 2);
        const double lum = 0.3 * r + 0.59 * g + 0.11 * b;
        vnl::CallBuiltin(self, other, fn_buffer_poke, buffer, o, 1, mix(r, lum));
        vnl::CallBuiltin(self, other, fn_buffer_poke, buffer, o + 1, 1, mix(g, lum));
        vnl::CallBuiltin(self, other, fn_buffer_poke, buffer, o + 2, 1, mix(b, 1.04 * lum));
    }
}

VNL_SCRIPT(stones_init) {
    VNL_LINE(30);
    if (vnl::Truth(VNL_CALL_SCRIPT(stones_ready))) return result;
    const vnl::Local sheet = SpriteRef(g_sheet);
    const bool exists = vnl::Truth(VNL_CALL(sprite_exists, sheet));
    const double w = exists ? vnl::Real(VNL_CALL(sprite_get_width, sheet)) : 0;
    const double h = exists ? vnl::Real(VNL_CALL(sprite_get_height, sheet)) : 0;
    if (!(w >= kKinds) || !(h >= 1)) {
        // Seven kinds need at least a column each; said before any surface
        // or buffer is made.
        const std::string text = "stones_init: the stone sheet (sprite " + std::to_string(g_sheet) + ") is " +
                                 (exists ? std::to_string(int64_t(w)) + " x " + std::to_string(int64_t(h))
                                         : std::string("missing")) +
                                 "; seven loose stones need a sheet at least 7 pixels wide and 1 high";
        vnl::Local message;
        RValue_SetString(&message, text.c_str());
        vnl::Throw(message);
    }
    VNL_LINE(31);
    vnl::Local surface = VNL_CALL(surface_create, w, h);
    VNL_CALL(surface_set_target, surface);
    VNL_CALL(draw_clear_alpha, 0, 0);
    // Blends with source factor one and destination factor inverse source alpha. Over the cleared
    // surface this copies each texel's colour and alpha unchanged, where normal blending would
    // multiply partly clear pixels by their alpha.
    VNL_CALL(gpu_set_blendmode_ext, 2, 6);
    // Drawing at the sprite's own offset puts its top-left corner at (0, 0), so surface columns
    // equal sheet columns.
    VNL_CALL(draw_sprite, sheet, 0, VNL_CALL(sprite_get_xoffset, sheet), VNL_CALL(sprite_get_yoffset, sheet));
    VNL_CALL(gpu_set_blendmode, 0);
    VNL_CALL(surface_reset_target);
    VNL_LINE(32);
    vnl::Local buffer = VNL_CALL(buffer_create, w * h * 4, 0, 1);
    VNL_CALL(buffer_get_surface, buffer, surface, 0);
    vnl::Local slices = VNL_CALL_SCRIPT(stones_slice_sheet, buffer, w, h);
    VNL_LINE(33);
    // The atlas: the sheet in rows 0..h-1, a clear row, its greyed copy
    // below. The stones sit apart on the sheet, so a part never borders
    // another stone's texels.
    const double atlasH = 2 * h + 1, greyTop = h + 1;
    vnl::Local atlasBuffer = VNL_CALL(buffer_create, w * atlasH * 4, 0, 1);
    // The zero fill is what makes the row between the two copies transparent.
    VNL_CALL(buffer_fill, atlasBuffer, 0, 1, 0, w * atlasH * 4);
    // The coloured copy must be taken before GreyBuffer runs, since that overwrites this same
    // buffer.
    VNL_CALL(buffer_copy, buffer, 0, w * h * 4, atlasBuffer, 0);
    vnl::Local kinds = vnl::Array(self);
    double reach = 0;
    for (int i = 0; i < kKinds; ++i) {
        vnl::Local s = vnl::Item(slices, i);
        const double l = Num(s, var_left), width = Num(s, var_width);
        const KindMeasure m = MeasureKind(self, other, buffer, w, h, l, width);
        // Becomes stone_reach, the largest radius of all kinds, by which drawing pads its view and
        // shoving widens its search.
        reach = std::max(reach, m.radius);
        vnl::Local k = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::RootScope keepKind(k);
        vnl::SetOn(k, var_left, l);
        vnl::SetOn(k, var_w, width);
        vnl::SetOn(k, var_h, h);
        vnl::SetOn(k, var_top, 0);
        vnl::SetOn(k, var_top_grey, greyTop);
        vnl::SetOn(k, var_ox, m.ox);
        vnl::SetOn(k, var_oy, m.oy);
        vnl::SetOn(k, var_radius, m.radius);
        vnl::SetOn(k, var_body, (m.rx + m.ry) * 0.5);
        VNL_CALL(array_push, kinds, k);
    }
    VNL_LINE(34);
    GreyBuffer(self, other, buffer, w, h, Vis(self, other, str_stone_grey_amount));
    // The grey copy starts at row h + 1. With w = 100 and h = 20 that is byte 8400, and its 8000
    // bytes end exactly at the atlas buffer's size of 16400.
    VNL_CALL(buffer_copy, buffer, 0, w * h * 4, atlasBuffer, w * greyTop * 4);
    VNL_CALL(buffer_delete, buffer);
    VNL_CALL(surface_free, surface);
    vnl::Local atlas = VNL_CALL(surface_create, w, atlasH);
    VNL_CALL(buffer_set_surface, atlasBuffer, atlas, 0);
    vnl::Local sprite = VNL_CALL(sprite_create_from_surface, atlas, 0, 0, w, atlasH, false, false, 0, 0);
    VNL_CALL(buffer_delete, atlasBuffer);
    VNL_CALL(surface_free, atlas);
    // The sprite can only be filled in now, since the atlas needs the greyed pixels and the
    // records were made before the greying.
    for (int i = 0; i < kKinds; ++i) vnl::SetOn(vnl::Item(kinds, i), var_sprite, sprite);
    // Set at the end because stones_ready looks at this global alone: a throw on the way leaves
    // the kinds unready instead of half built.
    vnl::SetGlobal(var_stone_kinds, kinds);
    vnl::SetGlobal(var_stone_reach, reach);
    return result;
}

// --- placement and drawing ---------------------------------------------------------------

VNL_SCRIPT(world_paint_stones) {
    VNL_LINE(40);
    const vnl::Local chunk(VNL_ARG(0));
    const double layer = vnl::Real(VNL_ARG(1));
    const vnl::Local cxv = vnl::GetOn(chunk, var_cx);
    const double cx = vnl::Real(cxv);
    const vnl::Local key = vnl::CallScript(self, other, scr_world::vnl_Script_world_layer_key, cxv, layer);
    const double tile = World(var_tile), surfaceY = World(var_surface_y), chunkW = World(var_chunk_w);
    const double baseX = cx * chunkW;
    const double spacing = std::max(48.0, Wld(self, other, str_stone_spacing_px));
    const double layerH = World(var_layer_rows) * tile;
    const double y0 = surfaceY + layer * layerH;
    // Rounding to a whole count makes the cells fill the chunk exactly. A chunk 1024 wide with
    // spacing 100 gets 10 cells of 102.4, and a spacing wider than the chunk still gets one.
    const double nx = std::max(1.0, Round(chunkW / spacing));
    const double ny = std::max(1.0, Round(layerH / spacing));
    const double cellW = chunkW / nx, cellH = layerH / ny;
    const double chance = Wld(self, other, str_stone_chance);
    const double startCol = std::floor(World(var_start_x) / tile);
    auto hash = [&](double c, int salt) {
        return vnl::Real(vnl::CallScript(self, other, scr_world::vnl_Script_world_hash01, key, c, salt));
    };
    vnl::Local list = vnl::GetOn(chunk, var_stones);
    for (double j = 0; j < ny; ++j) {
        for (double i = 0; i < nx; ++i) {
            VNL_LINE(41);
            const double c = j * nx + i;
            if (hash(c, 61) >= chance) continue;
            // For a hash between 0 and 1 the stone lands between 15% and 85% of its cell, which
            // keeps stones of neighbouring cells at least 30% of a cell apart along the axis they
            // differ in.
            const double x = baseX + (i + 0.15 + 0.7 * hash(c, 62)) * cellW;
            const double y = y0 + (j + 0.15 + 0.7 * hash(c, 63)) * cellH;
            const double col = std::floor(x / tile);
            const double row = std::floor((y - surfaceY) / tile);
            if (row < 1) continue;
            // Keeps the start clear: rows 1 to 5 get no stone within three columns of the start
            // column, so a start in column 10 clears columns 7 to 13.
            if (row <= 5 && std::fabs(col - startCol) <= 3) continue;
            if (vnl::Real(vnl::CallScript(self, other, scr_world::vnl_Script_world_chunk_get, chunk, col, row)) == 3) {
                continue;
            }
            if (vnl::Truth(vnl::CallScript(self, other, scr_world::vnl_Script_world_cave_hits, x, y, x, y, 24))) continue;
            if (vnl::Truth(vnl::CallScript(self, other, scr_world::vnl_Script_world_lake_covers, chunk, x, y))) continue;
            if (vnl::Truth(vnl::CallScript(self, other, scr_stones::vnl_Script_world_stone_covers, chunk, x, y))) {
                continue;
            }
            // A hash of 0.5 gives kind 3. The cap matters for a hash of exactly 1, which would
            // otherwise give 7, a kind that KindOf refuses.
            const double kind = std::min(6.0, std::floor(hash(c, 64) * 7));
            const double side = hash(c, 65) >= 0.5 ? 1 : -1;
            vnl::Local stone = VNL_NEW(row_LooseStone, cxv, kind, x, y, side);
            VNL_CALL(array_push, list, stone);
        }
    }
    return result;
}

// The stones draw in their list's order, each as its part of the atlas:
// one texture for all, so one batch. The part's top-left corner is placed
// where a sprite with the kind's origin would put it, with the same
// single-precision angle, sine and cosine as a sprite draw; below the
// angle a sprite draw treats as none the part is not turned either.
VNL_SCRIPT(world_draw_stones) {
    VNL_LINE(50);
    const vnl::Local chunk(VNL_ARG(0));
    const double vx = vnl::Real(VNL_ARG(1)), vy = vnl::Real(VNL_ARG(2));
    const double vw = vnl::Real(VNL_ARG(3)), vh = vnl::Real(VNL_ARG(4));
    // A stone is culled by its centre, so the view is widened by the largest radius; otherwise
    // stones would vanish while their edge still showed.
    const double pad = vnl::Real(vnl::GetGlobal(var_stone_reach)) + 2;
    vnl::Local list = vnl::GetOn(chunk, var_stones);
    const double deepY = vnl::Real(vnl::CallScript(self, other, scr_world::vnl_Script_world_deep_y));
    const double denseY = vnl::Real(vnl::CallScript(self, other, scr_world::vnl_Script_world_dense_y));
    const vnl::Local tint = vnl::CallScript(self, other, scr_visual::vnl_Script_vis, str_deep_stone_colour);
    const vnl::Local kinds = vnl::GetGlobal(var_stone_kinds);
    for (int32_t i = 0, n = Length(list); i < n; ++i) {
        vnl::Local s = vnl::Item(list, i);
        // The rows reach far below the view, so the depth culls most: it is
        // read first, and x only for a stone the depth lets through.
        const double y = Num(s, var_y);
        if (y < vy - pad || y > vy + vh + pad) continue;
        const double x = Num(s, var_x);
        if (x < vx - pad || x > vx + vw + pad) continue;
        vnl::Local k;
        if (!KindOf(kinds, s, k)) continue;
        // Depth is judged at the stone's lowest reach, not its centre. A stone at y 995 with
        // radius 8 and a deep line at 1000 reaches 1003 and is already tinted. The grey picture is
        // chosen by the same value against its own line.
        const double bottom = y + Num(k, var_radius);
        vnl::Local colour = bottom > deepY ? vnl::Value(tint) : vnl::Local(kWhite);
        const double top = Num(k, bottom > denseY ? var_top_grey : var_top);
        // Positions are floored for drawing only; the stone keeps its fractions, so slow motion
        // still adds up.
        const float px = float(std::floor(x)), py = float(std::floor(y));
        const float ox = -float(Num(k, var_ox)), oy = -float(Num(k, var_oy));
        const vnl::Local angle = vnl::GetOn(s, var_angle);
        const float radians = float(vnl::Real(angle)) * (3.1415927f / 180.0f);
        float cx = px + ox, cy = py + oy;
        double turn = 0;
        if (std::fabs(radians) >= 0.001f) {
            // Turns the offset from origin to corner counterclockwise with y pointing down. For
            // origin (6, 4) the offset is (-6, -4), and at 90 degrees the corner goes to (px - 4,
            // py + 6).
            const float sn = std::sin(radians), co = std::cos(radians);
            cx = px + co * ox + sn * oy;
            cy = py - sn * ox + co * oy;
            turn = vnl::Real(angle);
        }
        VNL_CALL(draw_sprite_general, vnl::GetOn(k, var_sprite), 0, vnl::GetOn(k, var_left), top, vnl::GetOn(k, var_w),
                 vnl::GetOn(k, var_h), double(cx), double(cy), 1, 1, turn, colour, colour, colour, colour, 1);
    }
    return result;
}

// --- motion ---------------------------------------------------------------------------------

VNL_SCRIPT(stones_wake) {
    VNL_LINE(60);
    const vnl::Local s(VNL_ARG(0));
    // Guards against a second entry in stones_moving, which would make stones_step move the stone
    // twice in one pass.
    if (vnl::Truth(vnl::GetOn(s, var_moving))) return result;
    vnl::SetOn(s, var_moving, true);
    VNL_CALL(array_push, vnl::GetGlobal(var_stones_moving), s);
    return result;
}

// Pushes the stones near (x, y) forward along dir and sideways off its line. The speed is added to
// what a stone already has, so repeated shoves build up, and each stone touched is woken so that
// stones_step will move it.
VNL_SCRIPT(stones_shove) {
    VNL_LINE(70);
    if (!vnl::Truth(VNL_CALL_SCRIPT(stones_ready))) return result;
    const double x = vnl::Real(VNL_ARG(0)), y = vnl::Real(VNL_ARG(1));
    const double dir = vnl::Real(VNL_ARG(2)), power = vnl::Real(VNL_ARG(3));
    const double reach = Wld(self, other, str_stone_shove_reach);
    // Searching out to the largest radius plus the reach finds stones whose centre lies in a
    // neighbouring chunk. With chunks 512 wide, x = 500 and R = 40, columns 0 and 1 are searched.
    const double R = vnl::Real(vnl::GetGlobal(var_stone_reach)) + reach;
    const float rad = float(dir) * float(M_PI / 180.0);
    // Angles are in degrees and y points down, hence the minus: dir 90 gives (0, -1), which is up.
    // The normal below is this direction turned a quarter, so dir 0 gives (0, 1).
    const double dx = double(std::cos(rad)), dy = double(-std::sin(rad));
    const double nx = -dy, ny = dx;
    const double lead = Wld(self, other, str_stone_shove_lead);
    const double spinFactor = Wld(self, other, str_stone_shove_spin);
    const double wobble = Wld(self, other, str_stone_shove_wobble);
    const double chunkW = World(var_chunk_w);
    const double c0 = std::floor((x - R) / chunkW), c1 = std::floor((x + R) / chunkW);
    const vnl::Local kinds = vnl::GetGlobal(var_stone_kinds);
    for (double c = c0; c <= c1; ++c) {
        VNL_LINE(71);
        vnl::Local chunk = vnl::CallScript(self, other, scr_world::vnl_Script_world_get_chunk, c);
        vnl::Local list = vnl::GetOn(chunk, var_stones);
        for (int32_t i = 0; i < Length(list); ++i) {
            vnl::Local s = vnl::Item(list, i);
            vnl::Local k;
            if (!KindOf(kinds, s, k)) continue;
            const double ox = Num(s, var_x) - x, oy = Num(s, var_y) - y;
            const double d = Distance(ox, oy);
            const double hit = Num(k, var_radius) + reach;
            if (d > hit) continue;
            const double lateral = ox * nx + oy * ny;
            // Within one pixel of the line the sign of lateral would be arbitrary or zero, so the
            // side fixed at placement decides which way the stone goes.
            const double sideSign = std::fabs(lateral) <= 1 ? Num(s, var_side) : (lateral > 0 ? 1 : lateral < 0 ? -1 : 0);
            // The force falls evenly from full power at the centre to nothing at the edge of
            // reach: power 2, d = 10 and hit = 40 give 1.5.
            const double f = power * (1 - d / hit);
            double px = dx * lead + nx * sideSign, py = dy * lead + ny * sideSign;
            // Scaling to unit length lets the lead change only the direction of the push, not its
            // strength.
            const double len = Distance(px, py);
            if (len > 0.001) {
                px /= len;
                py /= len;
            }
            vnl::SetOn(s, var_vx, Num(s, var_vx) + px * f);
            vnl::SetOn(s, var_vy, Num(s, var_vy) + py * f);
            // The cross product of offset and push sets the turn: a push through the line of
            // centres adds none, a push across it the most.
            double spin = Num(s, var_spin) + (ox * py - oy * px) * f * spinFactor;
            spin += vnl::Real(VNL_CALL(random_range, -1, 1)) * f * wobble;
            vnl::SetOn(s, var_spin, spin);
            VNL_CALL_SCRIPT(stones_wake, s);
        }
    }
    return result;
}

// Pushes apart the given stone and each neighbour in the chunk's list that it overlaps. Only
// speeds change here; positions follow in stones_step. A kind that KindOf refuses takes no part on
// either side.
VNL_SCRIPT(stones_separate) {
    VNL_LINE(80);
    const vnl::Local chunk(VNL_ARG(0));
    const vnl::Local s(VNL_ARG(1));
    const vnl::Local kinds = vnl::GetGlobal(var_stone_kinds);
    vnl::Local k;
    if (!KindOf(kinds, s, k)) return result;
    const double pass = Wld(self, other, str_stone_pass_on);
    const double spinFactor = Wld(self, other, str_stone_shove_spin);
    const double body = Num(k, var_body);
    vnl::Local list = vnl::GetOn(chunk, var_stones);
    for (int32_t i = 0; i < Length(list); ++i) {
        vnl::Local o = vnl::Item(list, i);
        if (Same(o, s)) continue;
        vnl::Local ok;
        if (!KindOf(kinds, o, ok)) continue;
        const double ox = Num(o, var_x) - Num(s, var_x), oy = Num(o, var_y) - Num(s, var_y);
        const double minD = Num(ok, var_body) + body;
        const double d = Distance(ox, oy);
        // Stones at the very same spot have no direction to part in and would divide by zero, so
        // they are passed over.
        if (d >= minD || d <= 0) continue;
        // Multiplying the offset by q gives a vector as long as the overlap. Bodies of 6 and 6 at
        // a distance of 9 overlap by 3, so with a pass-on of 0.5 the neighbour gains 1.5 and this
        // stone loses 1.5.
        const double q = (minD - d) / d;
        vnl::SetOn(o, var_vx, Num(o, var_vx) + ox * q * pass);
        vnl::SetOn(o, var_vy, Num(o, var_vy) + oy * q * pass);
        // Uses the moving stone's speed, so it has to come before that stone's own recoil below.
        vnl::SetOn(o, var_spin, Num(o, var_spin) + q * (ox * Num(s, var_vy) - oy * Num(s, var_vx)) * spinFactor);
        vnl::SetOn(s, var_vx, Num(s, var_vx) - ox * q * pass);
        vnl::SetOn(s, var_vy, Num(s, var_vy) - oy * q * pass);
        VNL_CALL_SCRIPT(stones_wake, o);
    }
    return result;
}

VNL_SCRIPT(stones_step) {
    VNL_LINE(90);
    if (!vnl::Truth(VNL_CALL_SCRIPT(stones_ready))) return result;
    const double drag = Wld(self, other, str_stone_drag);
    const double tile = World(var_tile), surfaceY = World(var_surface_y), chunkW = World(var_chunk_w);
    const double top = surfaceY + tile * 0.5;
    const double bottom = surfaceY + World(var_water_row) * tile;
    vnl::Local moving = vnl::GetGlobal(var_stones_moving);
    // Runs backwards so that deleting entry i does not shift the entries still to come. Neighbours
    // woken during the pass are appended beyond i and get their first move in the next pass.
    for (int32_t i = Length(moving) - 1; i >= 0; --i) {
        VNL_LINE(91);
        vnl::Local s = vnl::Item(moving, i);
        // Clears the flag and removes the list entry together, so a later stones_wake can add the
        // stone again. Entry i is gone afterwards, so the caller must continue at once.
        auto settle = [&] {
            vnl::SetOn(s, var_vx, 0);
            vnl::SetOn(s, var_vy, 0);
            vnl::SetOn(s, var_spin, 0);
            vnl::SetOn(s, var_moving, false);
            VNL_CALL(array_delete, moving, i, 1);
        };
        vnl::Local chunk = vnl::CallScript(self, other, scr_world::vnl_Script_world_get_chunk, vnl::GetOn(s, var_cx));
        // A stone the cave or ocean clearing dropped from its chunk stops
        // here instead of moving on and pushing its old neighbours.
        vnl::Local list = vnl::GetOn(chunk, var_stones);
        bool owned = false;
        for (int32_t j = 0, n = Length(list); j < n && !owned; ++j) owned = Same(list.pRefArray->items[j], s);
        if (!owned) {
            settle();
            continue;
        }
        double vx = Num(s, var_vx) * drag, vy = Num(s, var_vy) * drag, spin = Num(s, var_spin) * drag;
        // Both speeds must be low, so a stone that spins in place goes on until its spin has died
        // down too. The test comes after the drag: at drag 0.9 a speed of 0.04 counts as 0.036 and
        // passes.
        if (Distance(vx, vy) < 0.04 && std::fabs(spin) < 0.12) {
            settle();
            continue;
        }
        double x = Num(s, var_x) + vx, y = Num(s, var_y) + vy;
        vnl::SetOn(s, var_angle, Num(s, var_angle) + spin);
        // Holds the stone 4 pixels inside its own chunk, so its cx stays true and stones_shove
        // finds it by position. For cx 2 and width 512 the range is 1028 to 1532.
        const double left = Num(s, var_cx) * chunkW + 4;
        const double right = left + chunkW - 8;
        // Only the blocked direction loses its speed, so a stone can still slide along the edge.
        if (x < left || x > right) {
            x = std::clamp(x, left, right);
            vx = 0;
        }
        if (y < top || y > bottom) {
            y = std::clamp(y, top, bottom);
            vy = 0;
        }
        // Everything is written back before stones_separate, which reads this position and speed
        // and then changes the speed; writing later would wipe out the recoil.
        vnl::SetOn(s, var_x, x);
        vnl::SetOn(s, var_y, y);
        vnl::SetOn(s, var_vx, vx);
        vnl::SetOn(s, var_vy, vy);
        vnl::SetOn(s, var_spin, spin);
        VNL_CALL_SCRIPT(stones_separate, chunk, s);
    }
    return result;
}

}  // namespace loose
}  // namespace scr_stones
