// scr_world: the underground's details, drawn by world_draw over the soil
// rows: the band edge strips, the dirt specks, water tiles, lakes with their
// water line and flares, the ocean with its flares and shore, and the turf
// strip along the surface (drawn by the forest controller's Draw End).
//
//   function world_draw_soil_edges(x, y, w, h) {
//       var first = max(1, wld("soil_first_rows")), br = max(1, wld("soil_band_rows"));
//       var k0 = max(0, (floor((y - surface_y) / tile - first) div br) - 4);
//       var end = min(rows, ceil((y + h - surface_y) / tile) + 1), band = k0;
//       for (var r = first + k0 * br; r < end; r += br) {
//           var spr = world_soil_edge_sprite(band, r), s = sprite_get_width(spr); band++;
//           if (s <= 0) continue;
//           var yr = surface_y + r * tile;
//           if (yr > y + h || yr + sprite_get_height(spr) < y) continue;
//           for (var p = floor(x / s) * s; p < x + w; p += s) draw_sprite(spr, 0, p, yr);
//       }
//   }
//   The ocean: a gradient over "ocean_fade_px" below world_ocean_y, then the
//   deep colour, the hashed flares, the shore edge on multiples of its width.
//   Ocean flares: one life per cell and cycle, phase, presence and spot
//   hashed from the cell and the cycle (salts 97 .. 100).
//   Lakes: basin, water from the cut row, flares (renewed when their life
//   ends, retried every 500 ms while unplaced, clipped at the line), the
//   surface band over water pixels only.
//   Dirt: one hashed speck per grid cell (salts 71 .. 74).
//   Turf: world.turf repeated on multiples of its width.
#include "game/scr_world/scr_world_details.h"
#include "game/scr_world/scr_world_view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <vector>

#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_world/scr_world_draw.h"
#include "game/scr_worldgen/scr_worldgen.h"

namespace scr_world {
extern ::vnl::UnitRecords vnl_unit;

namespace details {

VNL_BUILTIN(draw_sprite, "draw_sprite");
VNL_BUILTIN(draw_sprite_part, "draw_sprite_part");
VNL_BUILTIN(draw_sprite_part_ext, "draw_sprite_part_ext");
VNL_BUILTIN(draw_set_colour, "draw_set_colour");
VNL_BUILTIN(draw_rectangle, "draw_rectangle");
VNL_BUILTIN(draw_rectangle_colour, "draw_rectangle_colour");
VNL_BUILTIN(merge_colour, "merge_colour");
VNL_BUILTIN(sprite_get_width, "sprite_get_width");
VNL_BUILTIN(sprite_get_height, "sprite_get_height");
VNL_BUILTIN(sprite_get_yoffset, "sprite_get_yoffset");
VNL_BUILTIN(array_length, "array_length");
VNL_VAR(world);
VNL_VAR(tile);
VNL_VAR(seed);
VNL_VAR(surface_y);
VNL_VAR(bottom_y);
VNL_VAR(rows);
VNL_VAR(turf);
VNL_VAR(lakes);
VNL_VAR(lake_kinds);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(kind);
VNL_VAR(left);
VNL_VAR(width);
VNL_VAR(height);
VNL_VAR(spans);
VNL_VAR(amount);
VNL_VAR(full);
VNL_VAR(flares);
VNL_VAR(born);
VNL_VAR(placed);
VNL_VAR(current_time);
VNL_STRING(soil_first_rows, "soil_first_rows");
VNL_STRING(soil_band_rows, "soil_band_rows");
VNL_STRING(dirt_spacing_px, "dirt_spacing_px");
VNL_STRING(dirt_chance, "dirt_chance");
VNL_STRING(turf_offset_y, "turf_offset_y");
VNL_STRING(water_reservoir_colour, "water_reservoir_colour");
VNL_STRING(ocean_deep_colour, "ocean_deep_colour");
VNL_STRING(ocean_fade_px, "ocean_fade_px");
VNL_STRING(ocean_flare_cell_px, "ocean_flare_cell_px");
VNL_STRING(ocean_flare_chance, "ocean_flare_chance");
VNL_STRING(ocean_flare_top_gap_px, "ocean_flare_top_gap_px");
VNL_STRING(water_flare_fps, "water_flare_fps");
VNL_STRING(water_edge_surface_row, "water_edge_surface_row");

namespace {

constexpr int kDirtReference = 47;
constexpr int kWaterEdge = 154;
constexpr int kWaterFlare = 155;
constexpr int kLakeBasin = 156;
constexpr int kLakeWater = 157;
constexpr double kWhite = 16777215;

vnl::Local SpriteRef(int32_t index) {
    vnl::Local r;
    RValue_FromAssetRef(&r, (1 << 24) | index);
    return r;
}
vnl::Local Vis(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key);
}
double VisReal(CInstance* self, CInstance* other, const vnl::ConstString& key) { return vnl::Real(Vis(self, other, key)); }
double WldReal(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::Real(vnl::CallScript(self, other, scr_worldgen::vnl_Script_wld, key));
}
// world_hash01 without the script call: the seed read once per pass.
struct Hasher {
    double seed;
    double operator()(double a, double b, double salt) const { return WorldHash01(a, b, salt, seed); }
};
Hasher SeededHash() { return Hasher{vnl::Real(vnl::GetOn(vnl::GetGlobal(var_world), var_seed))}; }
// One sprite size asked while the soil's details were collected.
struct SizeAsked {
    vnl::Local sprite;
    bool height;
    double value;
};
// While set, Width and Height note what they answer here.
std::vector<SizeAsked>* g_sizesAsked = nullptr;
double Noted(const RValue& spr, bool height, double value) {
    if (g_sizesAsked != nullptr) {
        for (const SizeAsked& a : *g_sizesAsked)
            if (a.sprite.v64 == spr.v64 && RValue_Kind(&a.sprite) == RValue_Kind(&spr) && a.height == height)
                return value;
        g_sizesAsked->push_back({vnl::Local(spr), height, value});
    }
    return value;
}
double Width(CInstance* self, CInstance* other, const RValue& spr) {
    return Noted(spr, false, vnl::Real(VNL_CALL(sprite_get_width, spr)));
}
double Height(CInstance* self, CInstance* other, const RValue& spr) {
    return Noted(spr, true, vnl::Real(VNL_CALL(sprite_get_height, spr)));
}
double Now(CInstance* self) { return vnl::Real(vnl::GetBuiltin(self, var_current_time)); }
double Field(const vnl::Arg& rec, const vnl::VariableRecord& v) { return vnl::Real(vnl::GetOn(rec, v)); }
// The integer part of a / b, as script div does.
double Div(double a, double b) { return std::trunc(a / b); }
// A view the cell walks can cover (scr_world_view.h).
bool Finite(double x, double y, double w, double h) { return WalkableView(x, y, w, h); }
// While set, the soil edges and the dirt specks are recorded here instead
// of drawn (CollectSoilDetails).
std::vector<SoilDetail>* g_collect = nullptr;

// Length of an array value, 0 for anything else.
double LengthOf(CInstance* self, CInstance* other, const RValue& a) {
    return RValue_Kind(&a) == VALUE_ARRAY ? vnl::Real(VNL_CALL(array_length, a)) : 0;
}

}  // namespace

VNL_SCRIPT(world_draw_soil_edges) {
    VNL_LINE(800);
    const double x = vnl::Real(VNL_ARG(0)), y = vnl::Real(VNL_ARG(1));
    const double w = vnl::Real(VNL_ARG(2)), h = vnl::Real(VNL_ARG(3));
    if (!Finite(x, y, w, h)) return result;
    vnl::Local W = vnl::GetGlobal(var_world);
    const double sy = Field(W, var_surface_y), tile = Field(W, var_tile), rows = Field(W, var_rows);
    const double first = std::max(1.0, WldReal(self, other, str_soil_first_rows));
    const double bandRows = std::max(1.0, WldReal(self, other, str_soil_band_rows));
    const double k0 = std::max(0.0, Div(std::floor((y - sy) / tile - first), bandRows) - 4);
    const double rowEnd = std::min(rows, std::ceil((y + h - sy) / tile) + 1);
    double band = k0;
    VNL_LINE(801);
    for (double r = first + k0 * bandRows; r < rowEnd; r += bandRows) {
        vnl::Local spr = vnl::CallScript(self, other, draw::vnl_Script_world_soil_edge_sprite, band, r);
        const double s = Width(self, other, spr);
        band += 1;
        if (!(s > 0)) continue;
        const double yr = sy + r * tile;
        if (yr > y + h || yr + Height(self, other, spr) < y) continue;
        for (double p = std::floor(x / s) * s; p < x + w; p += s) {
            if (g_collect) {
                g_collect->push_back({spr, false, 0, 0, p, yr});
            } else {
                VNL_CALL(draw_sprite, spr, 0, p, yr);
            }
        }
    }
    return result;
}

VNL_SCRIPT(world_draw_water_fill) {
    VNL_LINE(810);
    VNL_CALL(draw_set_colour, Vis(self, other, str_water_reservoir_colour));
    const vnl::Local size(VNL_ARG(2));
    VNL_CALL(draw_rectangle, VNL_ARG(0), VNL_ARG(1), vnl::Sub(vnl::Add(VNL_ARG(0), size), 1),
             vnl::Sub(vnl::Add(VNL_ARG(1), size), 1), vnl::Bool(false));
    VNL_CALL(draw_set_colour, kWhite);
    return result;
}

VNL_SCRIPT(world_draw_ocean_flares) {
    VNL_LINE(820);
    const double vx = vnl::Real(VNL_ARG(0)), vy = vnl::Real(VNL_ARG(1));
    const double vw = vnl::Real(VNL_ARG(2)), vh = vnl::Real(VNL_ARG(3));
    const double oy = vnl::Real(VNL_ARG(4));
    if (!Finite(vx, vy, vw, vh) || !std::isfinite(oy)) return result;
    const double cell = std::max(32.0, VisReal(self, other, str_ocean_flare_cell_px));
    const double chance = VisReal(self, other, str_ocean_flare_chance);
    const double gap = VisReal(self, other, str_ocean_flare_top_gap_px);
    const double fps = std::max(1.0, VisReal(self, other, str_water_flare_fps));
    // A cell size that is not a number would leave the cell walk unbounded.
    if (!std::isfinite(cell) || !std::isfinite(gap)) return result;
    const vnl::Local spr = SpriteRef(kWaterFlare);
    const double fw = Div(Width(self, other, spr), 3);
    const double fh = Height(self, other, spr);
    const double life = vnl::Real(vnl::CallScript(self, other, vnl_Script_lake_flare_life_ms));
    const double now = Now(self);
    const Hasher hash = SeededHash();
    const double yStart = std::max(vy - fh, oy + gap);
    if (yStart >= vy + vh) return result;
    const double c0 = std::floor((vx - fw) / cell), c1 = std::floor((vx + vw) / cell);
    const double r0 = std::floor((yStart - oy) / cell), r1 = std::floor((vy + vh - oy) / cell);
    VNL_LINE(821);
    for (double r = r0; r <= r1; ++r) {
        for (double c = c0; c <= c1; ++c) {
            const double t = now + hash(c, r, 97) * life;
            const double cycle = std::floor(t / life);
            const double age = t - cycle * life;
            if (hash(c * 7 + cycle, r, 98) >= chance) continue;
            const double alpha = vnl::Real(vnl::CallScript(self, other, vnl_Script_lake_flare_alpha, age));
            if (!(alpha > 0)) continue;
            const double fx = c * cell + hash(c + cycle * 131, r, 99) * (cell - fw);
            const double fy = oy + r * cell + hash(c, r + cycle * 131, 100) * (cell - fh);
            if (fy < oy + gap) continue;
            const double frame = std::fmod(std::floor(age * fps / 1000), 3);
            VNL_CALL(draw_sprite_part_ext, spr, 0, frame * fw, 0, fw, fh, std::floor(fx), std::floor(fy), 1, 1, kWhite,
                     alpha);
        }
    }
    return result;
}

VNL_SCRIPT(world_draw_ocean) {
    VNL_LINE(830);
    const double vx = vnl::Real(VNL_ARG(0)), vy = vnl::Real(VNL_ARG(1));
    const double vw = vnl::Real(VNL_ARG(2)), vh = vnl::Real(VNL_ARG(3));
    if (!Finite(vx, vy, vw, vh)) return result;
    const double oy = vnl::Real(vnl::CallScript(self, other, vnl_Script_world_ocean_y));
    const double bottom = vy + vh;
    if (bottom <= oy) return result;
    const double x0 = vx - 1, x1 = vx + vw + 1;
    vnl::Local reservoir = Vis(self, other, str_water_reservoir_colour);
    vnl::Local deep = Vis(self, other, str_ocean_deep_colour);
    const double fade = VisReal(self, other, str_ocean_fade_px);
    const double top = std::max(oy, vy);
    VNL_LINE(831);
    if (top < oy + fade) {
        const double bandBottom = std::min(bottom, oy + fade);
        vnl::Local cTop = VNL_CALL(merge_colour, reservoir, deep, (top - oy) / fade);
        vnl::Local cBottom = VNL_CALL(merge_colour, reservoir, deep, (bandBottom - oy) / fade);
        VNL_CALL(draw_rectangle_colour, x0, top, x1, bandBottom, cTop, cTop, cBottom, cBottom, vnl::Bool(false));
    }
    if (bottom > oy + fade) {
        VNL_CALL(draw_set_colour, deep);
        VNL_CALL(draw_rectangle, x0, std::max(top, oy + fade), x1, bottom, vnl::Bool(false));
    }
    VNL_CALL(draw_set_colour, kWhite);
    VNL_LINE(832);
    vnl::CallScript(self, other, vnl_Script_world_draw_ocean_flares, vx, vy, vw, vh, oy);
    VNL_LINE(833);
    const double row = vnl::Real(vnl::CallScript(self, other, vnl_Script_world_ocean_row));
    vnl::Local band = vnl::CallScript(self, other, vnl_Script_world_soil_band, row - 1);
    vnl::Local edge = vnl::CallScript(self, other, draw::vnl_Script_world_soil_edge_sprite, band, row);
    const double ew = Width(self, other, edge);
    if (ew > 0 && oy + Height(self, other, edge) >= vy && oy <= bottom) {
        for (double x = std::floor(vx / ew) * ew; x < vx + vw; x += ew) VNL_CALL(draw_sprite, edge, 0, x, oy);
    }
    return result;
}

VNL_SCRIPT(world_draw_lakes) {
    VNL_LINE(840);
    if (!vnl::Truth(vnl::CallScript(self, other, vnl_Script_lakes_ready))) return result;
    const double vx = vnl::Real(VNL_ARG(1)), vy = vnl::Real(VNL_ARG(2));
    const double vw = vnl::Real(VNL_ARG(3)), vh = vnl::Real(VNL_ARG(4));
    const vnl::Local chunk(VNL_ARG(0));
    const vnl::Local flareSpr = SpriteRef(kWaterFlare), edgeSpr = SpriteRef(kWaterEdge);
    const vnl::Local basinSpr = SpriteRef(kLakeBasin), waterSpr = SpriteRef(kLakeWater);
    const double fw = Div(Width(self, other, flareSpr), 3), fh = Height(self, other, flareSpr);
    const double ew = Width(self, other, edgeSpr), eh = Height(self, other, edgeSpr);
    const double now = Now(self);
    const double fps = std::max(1.0, VisReal(self, other, str_water_flare_fps));
    const double life = vnl::Real(vnl::CallScript(self, other, vnl_Script_lake_flare_life_ms));
    vnl::Local kinds = vnl::GetGlobal(var_lake_kinds);
    const double kindCount = LengthOf(self, other, kinds);
    vnl::Local lakes = vnl::GetOn(chunk, var_lakes);
    VNL_LINE(841);
    for (double li = 0; li < LengthOf(self, other, lakes); ++li) {
        vnl::Local L = vnl::Item(lakes, li);
        // A kind that names no layout (an edited save) is skipped, never
        // used as an index.
        const double kind = Field(L, var_kind);
        if (!(kind >= 0 && kind < kindCount) || kind != std::floor(kind)) continue;
        vnl::Local K = vnl::Item(kinds, kind);
        const double lx = Field(L, var_x), ly = Field(L, var_y);
        const double kw = Field(K, var_width), kh = Field(K, var_height), kl = Field(K, var_left);
        if (lx + kw < vx || lx > vx + vw || ly + kh < vy || ly > vy + vh) continue;
        VNL_CALL(draw_sprite_part, basinSpr, 0, kl, 0, kw, kh, lx, ly);
        const double amount = Field(L, var_amount);
        if (!(amount > 0)) continue;
        VNL_LINE(842);
        const double cut = vnl::Real(vnl::CallScript(self, other, vnl_Script_lake_cut_row, L, K));
        if (cut < kh) VNL_CALL(draw_sprite_part, waterSpr, 0, kl, cut, kw, kh - cut, lx, ly + cut);
        vnl::Local flaresNow = vnl::GetOn(L, var_flares);
        if (RValue_Kind(&flaresNow) == VALUE_UNDEFINED || RValue_IsUnset(&flaresNow))
            vnl::CallScript(self, other, vnl_Script_lake_init_flares, L, K, cut);
        vnl::Local flares = vnl::GetOn(L, var_flares);
        VNL_LINE(843);
        for (double j = 0; j < LengthOf(self, other, flares); ++j) {
            vnl::Local F = vnl::Item(flares, j);
            const bool placed = vnl::Truth(vnl::GetOn(F, var_placed));
            const double since = now - Field(F, var_born);
            if (placed ? since >= life : since >= 500) {
                vnl::Local spot = vnl::CallScript(self, other, vnl_Script_lake_flare_spot, L, K, j, cut);
                vnl::SetOn(F, var_born, now);
                const bool found = RValue_Kind(&spot) == VALUE_OBJECT;
                vnl::SetOn(F, var_placed, vnl::Bool(found));
                if (found) {
                    vnl::SetOn(F, var_x, vnl::GetOn(spot, var_x));
                    vnl::SetOn(F, var_y, vnl::GetOn(spot, var_y));
                }
            }
            if (!vnl::Truth(vnl::GetOn(F, var_placed))) continue;
            const double age = now - Field(F, var_born);
            const double alpha = vnl::Real(vnl::CallScript(self, other, vnl_Script_lake_flare_alpha, age));
            if (!(alpha > 0)) continue;
            const double fy = Field(F, var_y);
            const double clip = std::max(0.0, cut - fy);
            if (clip >= fh) continue;
            const double frame = std::fmod(std::floor(age * fps / 1000), 3);
            VNL_CALL(draw_sprite_part_ext, flareSpr, 0, frame * fw, clip, fw, fh - clip, lx + Field(F, var_x),
                     ly + fy + clip, 1, 1, kWhite, alpha);
        }
        if (amount >= Field(L, var_full)) continue;
        VNL_LINE(844);
        if (!(ew > 0)) continue;
        const double s = VisReal(self, other, str_water_edge_surface_row);
        vnl::Local spans = vnl::GetOn(K, var_spans);
        const double spanRows = LengthOf(self, other, spans);
        for (double rr = 0; rr < eh; ++rr) {
            const double row = cut - s + rr;
            if (row < 0 || row >= kh) continue;
            const double at = std::max(row, std::min(cut, kh - 1));
            if (!(at < spanRows)) continue;
            vnl::Local pairs = vnl::Item(spans, at);
            const double n = LengthOf(self, other, pairs);
            for (double p = 0; p + 1 < n; p += 2) {
                const double start = vnl::Real(vnl::Item(pairs, p)), end = vnl::Real(vnl::Item(pairs, p + 1));
                for (double x = start; x <= end;) {
                    const double off = x - std::floor(x / ew) * ew;
                    const double pw = std::min(ew - off, end + 1 - x);
                    VNL_CALL(draw_sprite_part, edgeSpr, 0, off, rr, pw, 1, lx + x, ly + row);
                    x += pw;
                }
            }
        }
    }
    return result;
}

VNL_SCRIPT(world_draw_dirt) {
    VNL_LINE(850);
    const double vx = vnl::Real(VNL_ARG(0)), vy = vnl::Real(VNL_ARG(1));
    const double vw = vnl::Real(VNL_ARG(2)), vh = vnl::Real(VNL_ARG(3));
    if (!Finite(vx, vy, vw, vh)) return result;
    vnl::Local W = vnl::GetGlobal(var_world);
    const double sy = Field(W, var_surface_y), by = Field(W, var_bottom_y), tile = Field(W, var_tile);
    const double s = Height(self, other, SpriteRef(kDirtReference));
    const double spacing = std::max(s, WldReal(self, other, str_dirt_spacing_px));
    const double chance = WldReal(self, other, str_dirt_chance);
    // A spacing that is no positive number would never end the grid walk.
    if (!(spacing > 0) || !std::isfinite(spacing)) return result;
    const double top = std::max(vy, sy), bottom = std::min(vy + vh, by);
    if (bottom <= top) return result;
    const double c0 = std::floor(vx / spacing) - 1, c1 = std::floor((vx + vw) / spacing);
    const double r0 = std::floor((top - sy) / spacing) - 1, r1 = std::floor((bottom - sy) / spacing);
    const double room = spacing - s;
    const Hasher hash = SeededHash();
    // The sheet of a soil row, asked once per row of this pass.
    std::map<double, std::array<double, 2>> sheets;  // row: height, cells
    std::map<double, vnl::Local> sheetRefs;
    VNL_LINE(851);
    for (double r = r0; r <= r1; ++r) {
        for (double c = c0; c <= c1; ++c) {
            if (hash(c, r, 71) >= chance) continue;
            const double y = sy + r * spacing + hash(c, r, 73) * room;
            if (y < sy || y + s > by) continue;
            const double x = c * spacing + hash(c, r, 72) * room;
            const double row = std::floor((y + s * 0.5 - sy) / tile);
            auto known = sheets.find(row);
            if (known == sheets.end()) {
                vnl::Local sheet = vnl::CallScript(self, other, draw::vnl_Script_world_dirt_sprite, row);
                const double sh = Height(self, other, sheet);
                const double sn = sh > 0 ? std::max(1.0, Div(Width(self, other, sheet), sh)) : 0;
                known = sheets.emplace(row, std::array<double, 2>{sh, sn}).first;
                sheetRefs.emplace(row, sheet);
            }
            const double h = known->second[0], n = known->second[1];
            if (!(h > 0)) continue;
            const vnl::Local& sheet = sheetRefs.at(row);
            const double k = std::min(n - 1, std::floor(hash(c, r, 74) * n));
            if (g_collect) {
                g_collect->push_back({sheet, true, k * h, h, std::floor(x), std::floor(y)});
            } else {
                VNL_CALL(draw_sprite_part, sheet, 0, k * h, 0, h, h, std::floor(x), std::floor(y));
            }
        }
    }
    return result;
}

namespace {

// The last collection of the soil's details and everything it was made
// from: the rectangle, the world's fields and settings the two scripts read,
// the rows where the dense and the deep soil begin (which pick the sprites)
// and every sprite size they asked. The same inputs give the same draws, so
// a collection over them is the kept list; the view usually stays put.
struct SoilDetailsMemo {
    static constexpr int kInputs = 15;
    bool valid = false;
    double inputs[kInputs] = {};
    std::vector<SizeAsked> sizes;
    std::vector<SoilDetail> draws;
};
SoilDetailsMemo g_detailsMemo;

// A setting as a number, or false when it is none (then nothing is kept).
bool NumberOf(const vnl::Local& v, double* out) {
    if (RValue_Kind(&v) != VALUE_NUMBER) return false;
    *out = vnl::Real(v);
    return true;
}

// The inputs of a collection over the rectangle; false when one is no plain
// number, so the collection is made afresh.
bool DetailInputs(CInstance* self, CInstance* other, double x, double y, double w, double h,
                  double (&in)[SoilDetailsMemo::kInputs]) {
    vnl::Local W = vnl::GetGlobal(var_world);
    const vnl::Local fields[5] = {vnl::GetOn(W, var_surface_y), vnl::GetOn(W, var_bottom_y), vnl::GetOn(W, var_tile),
                                  vnl::GetOn(W, var_rows), vnl::GetOn(W, var_seed)};
    const vnl::Local settings[6] = {
        vnl::CallScript(self, other, scr_worldgen::vnl_Script_wld, str_soil_first_rows),
        vnl::CallScript(self, other, scr_worldgen::vnl_Script_wld, str_soil_band_rows),
        vnl::CallScript(self, other, scr_worldgen::vnl_Script_wld, str_dirt_spacing_px),
        vnl::CallScript(self, other, scr_worldgen::vnl_Script_wld, str_dirt_chance),
        vnl::CallScript(self, other, scr_world::vnl_Script_world_dense_row),
        vnl::CallScript(self, other, scr_world::vnl_Script_world_deep_row)};
    in[0] = x, in[1] = y, in[2] = w, in[3] = h;
    for (int k = 0; k < 5; ++k)
        if (!NumberOf(fields[k], &in[4 + k])) return false;
    for (int k = 0; k < 6; ++k)
        if (!NumberOf(settings[k], &in[9 + k])) return false;
    return true;
}

// True when every size the kept collection asked still reads the same.
bool SizesHold(CInstance* self, CInstance* other, const std::vector<SizeAsked>& sizes) {
    for (const SizeAsked& a : sizes) {
        const double now =
            vnl::Real(a.height ? VNL_CALL(sprite_get_height, a.sprite) : VNL_CALL(sprite_get_width, a.sprite));
        if (!(now == a.value)) return false;
    }
    return true;
}

void Collect(CInstance* self, CInstance* other, double x, double y, double w, double h, std::vector<SoilDetail>& out,
             std::vector<SizeAsked>* sizes) {
    out.clear();
    std::vector<SoilDetail>* const outer = g_collect;
    std::vector<SizeAsked>* const outerSizes = g_sizesAsked;
    g_collect = &out;
    g_sizesAsked = sizes;
    struct Restore {
        std::vector<SoilDetail>* to;
        std::vector<SizeAsked>* sizesTo;
        ~Restore() {
            g_collect = to;
            g_sizesAsked = sizesTo;
        }
    } restore{outer, outerSizes};
    vnl::CallScript(self, other, vnl_Script_world_draw_soil_edges, x, y, w, h);
    vnl::CallScript(self, other, vnl_Script_world_draw_dirt, x, y, w, h);
}

}  // namespace

void CollectSoilDetails(CInstance* self, CInstance* other, double x, double y, double w, double h,
                        std::vector<SoilDetail>& out) {
    SoilDetailsMemo& m = g_detailsMemo;
    double in[SoilDetailsMemo::kInputs];
    if (g_collect != nullptr || !DetailInputs(self, other, x, y, w, h, in)) {
        m.valid = false;
        Collect(self, other, x, y, w, h, out, nullptr);
        return;
    }
    bool same = m.valid;
    for (int k = 0; same && k < SoilDetailsMemo::kInputs; ++k) same = in[k] == m.inputs[k];
    if (same && SizesHold(self, other, m.sizes)) {
        out = m.draws;
        return;
    }
    m.valid = false;
    m.sizes.clear();
    Collect(self, other, x, y, w, h, out, &m.sizes);
    std::copy(std::begin(in), std::end(in), m.inputs);
    m.draws = out;
    m.valid = true;
}

void DrawSoilDetails(CInstance* self, CInstance* other, const std::vector<SoilDetail>& list, double dx, double dy) {
    for (const SoilDetail& d : list) {
        if (d.part) {
            VNL_CALL(draw_sprite_part, d.sprite, 0, d.left, 0, d.size, d.size, d.x + dx, d.y + dy);
        } else {
            VNL_CALL(draw_sprite, d.sprite, 0, d.x + dx, d.y + dy);
        }
    }
}

VNL_SCRIPT(world_draw_turf) {
    VNL_LINE(860);
    const double vx = vnl::Real(VNL_ARG(0)), vy = vnl::Real(VNL_ARG(1));
    const double vw = vnl::Real(VNL_ARG(2)), vh = vnl::Real(VNL_ARG(3));
    if (!Finite(vx, vy, vw, vh)) return result;
    vnl::Local W = vnl::GetGlobal(var_world);
    vnl::Local turf = vnl::GetOn(W, var_turf);
    // asset_get_index gives a sprite reference, or -1 when the data has none.
    vnl::Local spr = turf;
    if (RValue_Kind(&turf) == VALUE_NUMBER) {
        const double index = vnl::Real(turf);
        if (!(index >= 0) || index > 0xFFFFFF) return result;
        spr = SpriteRef(int32_t(index));
    } else if (RValue_Kind(&turf) != VALUE_REF) {
        return result;
    }
    const double tw = Width(self, other, spr);
    if (!(tw > 0)) return result;
    const double line = Field(W, var_surface_y) + WldReal(self, other, str_turf_offset_y);
    const double top = line - vnl::Real(VNL_CALL(sprite_get_yoffset, spr));
    if (top > vy + vh || top + Height(self, other, spr) < vy) return result;
    for (double x = std::floor(vx / tw) * tw; x < vx + vw; x += tw) VNL_CALL(draw_sprite, spr, 0, x, line);
    return result;
}

}  // namespace details
}  // namespace scr_world
