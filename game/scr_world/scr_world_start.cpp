// scr_world: the start area of a new world. world_start_guarantee adds a
// medium lake and a small clump of food within reach of the start when
// generation left none there; world_start_food_quota then trims and fills the
// start screen to a seeded food value and fills its five neighbours to a
// minimum. Every choice is world_hash01 of the try, the candidate and a fixed
// variant, so a seed always gives the same start.
//
//   function world_start_guarantee() {
//       var ring = world_start_ring();
//       var c0 = floor((ring.x - ring.far - 400) / world.chunk_w);
//       var c1 = floor((ring.x + ring.far + 400) / world.chunk_w);
//       var has_water = false, has_food = false;
//       for (var ci = c0; ci <= c1; ci++) {
//           var ch = world_get_chunk(ci);
//           ... a lake in the band and wholly on the start screen sets has_water,
//           ... an uncollected item in the band and on the screen sets has_food
//       }
//       if (!has_water) world_start_add_lake(ring);
//       if (!has_food) world_start_add_food(ring);
//   }
#include <cmath>

#include "game/scr_stones/scr_stones.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_world/scr_world_chunks.h"
#include "game/scr_worldgen/scr_worldgen.h"
#include "runner/Code/RValue.h"

namespace scr_world {
extern ::vnl::UnitRecords vnl_unit;

namespace start {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(array_delete, "array_delete");
VNL_BUILTIN(point_distance, "point_distance");
VNL_BUILTIN(lengthdir_x, "lengthdir_x");
VNL_BUILTIN(lengthdir_y, "lengthdir_y");
VNL_BUILTIN(variable_struct_exists, "variable_struct_exists");
VNL_BUILTIN(lerp, "lerp");
VNL_BUILTIN(floor, "floor");
VNL_BUILTIN(min, "min");
VNL_BUILTIN(max, "max");
VNL_VAR(world);
VNL_VAR(tile);
VNL_VAR(surface_y);
VNL_VAR(hard_row);
VNL_VAR(chunk_w);
VNL_VAR(start_x);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(near);
VNL_VAR(far);
VNL_VAR(kind);
VNL_VAR(cell);
VNL_VAR(collected);
VNL_VAR(foods);
VNL_VAR(stones);
VNL_VAR(lakes);
VNL_VAR(cx);
VNL_VAR(seed);
VNL_VAR(body_x);
VNL_VAR(body_y);
VNL_VAR(body_w);
VNL_VAR(body_h);
VNL_VAR(amount);
VNL_VAR(full);
VNL_VAR(connected);
VNL_VAR(flares);
VNL_VAR(flare_seq);
VNL_STRING(x, "x");
VNL_STRING(water_lake_gap, "water_lake_gap");
VNL_STRING(stone_water_clearance_px, "stone_water_clearance_px");
VNL_STRING(screen_width_px, "screen_width_px");
VNL_STRING(screen_height_px, "screen_height_px");
VNL_STRING(start_screen_food_min, "start_screen_food_min");
VNL_STRING(start_screen_food_max, "start_screen_food_max");
VNL_STRING(start_side_screen_food_min, "start_side_screen_food_min");

namespace {

vnl::Local Wld(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_worldgen::vnl_Script_wld, key);
}
// The number depends on the three arguments, so two draws meant to differ must not share a triple.
// The callers keep them apart with the try number, a candidate number and a variant such as 92, 96
// or 121; changing one of these moves what a seed places.
vnl::Local Hash(CInstance* self, CInstance* other, const vnl::Arg& a, const vnl::Arg& b, const vnl::Arg& c) {
    return vnl::CallScript(self, other, scr_world::vnl_Script_world_hash01, a.Get(), b.Get(), c.Get());
}
// Takes a chunk index, not a world x: callers pass floor(x / chunk_w). The floor also serves left
// of 0, where x = -1 with chunks 512 wide gives chunk -1.
vnl::Local GetChunk(CInstance* self, CInstance* other, const vnl::Arg& cx) {
    return vnl::CallScript(self, other, chunks::vnl_Script_world_get_chunk, cx.Get());
}
// Tests a whole rectangle against the ring's screen. A single point is asked about by passing it
// as both corners, as the food tests do.
bool OnScreen(CInstance* self, CInstance* other, const vnl::Arg& ring, const vnl::Arg& x1, const vnl::Arg& y1,
              const vnl::Arg& x2, const vnl::Arg& y2) {
    return vnl::Truth(vnl::CallScript(self, other, scr_world::vnl_Script_world_start_on_screen, ring.Get(), x1.Get(),
                                      y1.Get(), x2.Get(), y2.Get()));
}
bool LakeCovers(CInstance* self, CInstance* other, const vnl::Arg& chunk, const vnl::Arg& x, const vnl::Arg& y) {
    return vnl::Truth(
        vnl::CallScript(self, other, scr_world::vnl_Script_world_lake_covers, chunk.Get(), x.Get(), y.Get()));
}
bool StoneCovers(CInstance* self, CInstance* other, const vnl::Arg& chunk, const vnl::Arg& x, const vnl::Arg& y) {
    return vnl::Truth(
        vnl::CallScript(self, other, scr_stones::vnl_Script_world_stone_covers, chunk.Get(), x.Get(), y.Get()));
}
vnl::Local FoodValue(CInstance* self, CInstance* other, const vnl::Arg& kind) {
    return vnl::CallScript(self, other, scr_world::vnl_Script_world_food_value, kind.Get());
}

// A new FoodItem {x, y, kind, cell, collected: false} appended to list.
void PushFood(CInstance* self, CInstance* other, const vnl::Arg& list, const vnl::Arg& px, const vnl::Arg& py,
              const vnl::Arg& kind, const vnl::Arg& cell) {
    vnl::Local item = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    // Holds the new struct while its fields are set and until the push has put it in the list.
    vnl::RootScope root(item);
    vnl::SetOn(item, var_x, px);
    vnl::SetOn(item, var_y, py);
    vnl::SetOn(item, var_kind, kind);
    vnl::SetOn(item, var_cell, cell);
    vnl::SetOn(item, var_collected, vnl::Bool(false));
    VNL_CALL(array_push, list.Get(), item);
}

// x0 <= x < x1 and y0 <= y < y1.
bool Inside(const vnl::Arg& x, const vnl::Arg& y, const vnl::Arg& x0, const vnl::Arg& y0, const vnl::Arg& x1,
            const vnl::Arg& y1) {
    // The far edges are left out, so two rectangles that share an edge never both claim one item:
    // with screens 0 to 640 and 640 to 1280, food at x = 640 belongs to the second alone.
    return vnl::LessEqual(x0.Get(), x.Get()) && vnl::Less(x.Get(), x1.Get()) && vnl::LessEqual(y0.Get(), y.Get()) &&
           vnl::Less(y.Get(), y1.Get());
}

}  // namespace

// --- start food quota ------------------------------------------------------------

VNL_SCRIPT(world_food_value_in) {
    VNL_LINE(1);
    // Sums the worth of the uncollected food inside a rectangle, given as x0, y0, x1, y1 in world
    // units. world_food_fill takes this as its starting count and then keeps that count up to date
    // itself.
    const vnl::Local x0(VNL_ARG(0)), y0(VNL_ARG(1)), x1(VNL_ARG(2)), y1(VNL_ARG(3));
    vnl::Local w = vnl::GetGlobal(var_world);
    vnl::Local chunkW = vnl::GetOn(w, var_chunk_w);
    // The tile row, counted from the surface, in which the rectangle's lower edge lies: y1 = 360
    // with surface_y = 100 and tiles of 16 gives floor(260 / 16) = 16.
    vnl::Local row = VNL_CALL(floor, vnl::Div(vnl::Sub(y1, vnl::GetOn(w, var_surface_y)), vnl::GetOn(w, var_tile)));
    vnl::Local total = 0;
    // The last chunk is inclusive. With chunks 512 wide and x from 100 to 1024, chunks 0 to 2 are
    // visited; food at x = 1024 or beyond is then refused by Inside.
    vnl::Local c1 = VNL_CALL(floor, vnl::Div(x1, chunkW));
    for (vnl::Local c = VNL_CALL(floor, vnl::Div(x0, chunkW)); vnl::LessEqual(c, c1); vnl::Inc(c)) {
        VNL_LINE(2);
        vnl::Local chunk = GetChunk(self, other, c);
        // This must come before the food list is read, so that whatever the call does to the chunk
        // down to that row is part of the count.
        vnl::CallScript(self, other, chunks::vnl_Script_world_chunk_reach, chunk, row);
        vnl::Local foods = vnl::GetOn(chunk, var_foods);
        const double n = vnl::Real(VNL_CALL(array_length, foods));
        for (double i = 0; i < n; ++i) {
            vnl::Local item = vnl::Item(foods, i);
            if (vnl::Truth(vnl::GetOn(item, var_collected))) continue;
            if (Inside(vnl::GetOn(item, var_x), vnl::GetOn(item, var_y), x0, y0, x1, y1)) {
                vnl::AddTo(total, FoodValue(self, other, vnl::GetOn(item, var_kind)));
            }
        }
    }
    VNL_RETURN(total);
}

// Tells whether a food item may lie at x, y: arguments 2 to 5 are the rectangle it must stay in,
// argument 6 the start ring. The plain comparisons come first, so most of the script calls and the
// chunk lookup are spared for a point they already refuse.
VNL_SCRIPT(world_food_spot_ok) {
    VNL_LINE(10);
    const vnl::Local x(VNL_ARG(0)), y(VNL_ARG(1));
    const vnl::Local ring(VNL_ARG(6));
    if (!Inside(x, y, VNL_ARG(2), VNL_ARG(3), VNL_ARG(4), VNL_ARG(5))) VNL_RETURN(vnl::Bool(false));
    vnl::Local w = vnl::GetGlobal(var_world);
    // The first tile row below the surface is kept free: with surface_y = 100 and tiles of 16, y
    // must be at least 116.
    if (vnl::Less(y, vnl::Add(vnl::GetOn(w, var_surface_y), vnl::GetOn(w, var_tile)))) VNL_RETURN(vnl::Bool(false));
    // Only the ring's near distance counts here. The far distance is not asked for, since the fill
    // also serves screens beside and below the start.
    if (vnl::Less(VNL_CALL(point_distance, vnl::GetOn(ring, var_x), vnl::GetOn(ring, var_y), x, y),
                  vnl::GetOn(ring, var_near))) {
        VNL_RETURN(vnl::Bool(false));
    }
    VNL_LINE(11);
    // The point goes in as a rectangle with equal corners. The tile test after it accepts only
    // tile value 0.
    if (vnl::Truth(vnl::CallScript(self, other, scr_world::vnl_Script_world_cave_hits, x, y, x, y, vnl::Local()))) {
        VNL_RETURN(vnl::Bool(false));
    }
    if (vnl::NotEqual(vnl::CallScript(self, other, chunks::vnl_Script_world_tile_at, x, y), 0)) {
        VNL_RETURN(vnl::Bool(false));
    }
    VNL_LINE(12);
    vnl::Local chunk = GetChunk(self, other, VNL_CALL(floor, vnl::Div(x, vnl::GetOn(w, var_chunk_w))));
    if (LakeCovers(self, other, chunk, x, y)) VNL_RETURN(vnl::Bool(false));
    if (StoneCovers(self, other, chunk, x, y)) VNL_RETURN(vnl::Bool(false));
    VNL_RETURN(vnl::Bool(true));
}

// Brings the food value of a rectangle up to minValue and, when maxValue is 0 or more, first down
// towards maxValue. A negative maxValue means no upper bound and so no trim. Both halves work on
// the running count have, which must change with every item removed or added. variant sets the
// hash draws of this call apart from those for other rectangles.
VNL_SCRIPT(world_food_fill) {
    VNL_LINE(20);
    const vnl::Local x0(VNL_ARG(0)), y0(VNL_ARG(1)), x1(VNL_ARG(2)), y1(VNL_ARG(3));
    const vnl::Local minValue(VNL_ARG(4)), maxValue(VNL_ARG(5)), variant(VNL_ARG(6));
    vnl::Local w = vnl::GetGlobal(var_world);
    vnl::Local chunkW = vnl::GetOn(w, var_chunk_w);
    // Counting first also runs world_chunk_reach on every chunk the rectangle touches, before the
    // trim below reads their food lists.
    vnl::Local have = VNL_CALL_SCRIPT(world_food_value_in, x0, y0, x1, y1);
    const bool capped = vnl::GreaterEqual(maxValue, 0);
    if (capped && vnl::Greater(have, maxValue)) {
        // The trim: the most valuable kind first, chunks left to right, each
        // list from its end, never below the minimum.
        VNL_LINE(21);
        vnl::Local c1 = VNL_CALL(floor, vnl::Div(x1, chunkW));
        vnl::Local kinds = vnl::CallScript(self, other, scr_world::vnl_Script_world_food_kinds);
        // Chunks are the outer loop: the leftmost is gone through from the highest kind down to 0
        // before the next one is touched. Each of the three loops also stops as soon as have is no
        // longer above maxValue.
        for (vnl::Local c = VNL_CALL(floor, vnl::Div(x0, chunkW));
             vnl::LessEqual(c, c1) && vnl::Greater(have, maxValue); vnl::Inc(c)) {
            vnl::Local foods = vnl::GetOn(GetChunk(self, other, c), var_foods);
            for (vnl::Local k = vnl::Sub(kinds, 1); vnl::GreaterEqual(k, 0) && vnl::Greater(have, maxValue);
                 vnl::Dec(k)) {
                // The length is read again for each kind, since the pass before may have shortened
                // the list. Walking from the end keeps i valid after array_delete, as only entries
                // already visited move down.
                for (double i = vnl::Real(VNL_CALL(array_length, foods)) - 1; i >= 0 && vnl::Greater(have, maxValue);
                     --i) {
                    vnl::Local item = vnl::Item(foods, i);
                    vnl::Local v = FoodValue(self, other, vnl::GetOn(item, var_kind));
                    // An item goes only if what remains still reaches minValue. With both bounds
                    // at 12 and have at 14, an item worth 5 stays (9 is too little), while two
                    // worth 1 go and end the trim at 12. When no item is small enough, the value
                    // stays above maxValue.
                    if (vnl::Equal(vnl::GetOn(item, var_kind), k) && !vnl::Truth(vnl::GetOn(item, var_collected)) &&
                        Inside(vnl::GetOn(item, var_x), vnl::GetOn(item, var_y), x0, y0, x1, y1) &&
                        vnl::GreaterEqual(vnl::Sub(have, v), minValue)) {
                        VNL_CALL(array_delete, foods, i, 1);
                        vnl::SubFrom(have, v);
                    }
                }
            }
        }
    }
    VNL_LINE(22);
    // The ceiling used when choosing kinds. Without an upper bound it is minValue, so a neighbour
    // screen gets items sized to what it still lacks.
    vnl::Local cap = capped ? vnl::Local(maxValue) : vnl::Local(minValue);
    vnl::Local ring = vnl::CallScript(self, other, scr_world::vnl_Script_world_start_ring);
    vnl::RootScope root(ring);
    // A rectangle may begin above the ground, as the start screen does with y0 = 0. Raising the
    // top to the first row world_food_spot_ok accepts saves tries that could only fail.
    vnl::Local top = VNL_CALL(max, y0, vnl::Add(vnl::GetOn(w, var_surface_y), vnl::GetOn(w, var_tile)));
    // The bound on tries ends the loop where little free ground exists; the rectangle then keeps
    // less than minValue. If have already reaches minValue, nothing is placed.
    for (double t = 0; t < 400 && vnl::Less(have, minValue); ++t) {
        VNL_LINE(23);
        // The middle of a clump, at least 32 inside the usable area. Within one try the second
        // hash argument is 1 and 2 here, 4 to 6 and 8 to 10 for the offsets and 11 to 14 for the
        // cell, so no draw repeats another.
        vnl::Local fx = VNL_CALL(lerp, vnl::Add(x0, 32), vnl::Sub(x1, 32), Hash(self, other, t, 1, variant));
        vnl::Local fy = VNL_CALL(lerp, vnl::Add(top, 32), vnl::Sub(y1, 32), Hash(self, other, t, 2, variant));
        // Up to four items share a clump: the first at its middle, the others up to 45 away on
        // each axis. A refused middle does not end the clump.
        for (int j = 0; j < 4 && vnl::Less(have, minValue); ++j) {
            vnl::Local px = fx;
            vnl::Local py = fy;
            if (j > 0) {
                px = vnl::Add(fx, vnl::Mul(vnl::Sub(Hash(self, other, t, j + 3, variant), 0.5), 90));
                py = vnl::Add(fy, vnl::Mul(vnl::Sub(Hash(self, other, t, j + 7, variant), 0.5), 90));
            }
            // The offset can carry a candidate out of the rectangle: from x0 + 32, a shift of -45
            // lands at x0 - 13. Passing the rectangle along gets such a point refused, so that
            // have counts only food inside.
            if (!vnl::Truth(VNL_CALL_SCRIPT(world_food_spot_ok, px, py, x0, y0, x1, y1, ring))) continue;
            VNL_LINE(24);
            vnl::Local room = vnl::Sub(cap, have);
            // Picks the kind by the value still missing: with cap 12 and have 4 the room is 8,
            // giving kind 2; at have 9 the room is 3, giving kind 1; at have 10 it is kind 0. The
            // limits 5 and 3 go with what world_food_value gives for kinds 2 and 1, so a change
            // there needs a change here to keep have within cap.
            const int kind = vnl::GreaterEqual(room, 5) ? 2 : vnl::GreaterEqual(room, 3) ? 1 : 0;
            vnl::Local cells = vnl::CallScript(self, other, scr_world::vnl_Script_world_food_cells, kind);
            // One of the kind's cells, numbered from 0: 4 cells and a hash of 0.6 give floor(2.4)
            // = 2. The min keeps the number at cells - 1 even for a hash of 1.
            vnl::Local cell =
                VNL_CALL(min, vnl::Sub(cells, 1), VNL_CALL(floor, vnl::Mul(Hash(self, other, t, j + 11, variant), cells)));
            // Looked up from px rather than fx, because the offset may have crossed a chunk border
            // and the item must go into the list of the chunk it lies in.
            vnl::Local chunk = GetChunk(self, other, VNL_CALL(floor, vnl::Div(px, chunkW)));
            PushFood(self, other, vnl::GetOn(chunk, var_foods), px, py, kind, cell);
            vnl::AddTo(have, FoodValue(self, other, kind));
        }
    }
    // No value is set here; StartFoodQuota, the caller in this file, uses none.
    return result;
}

// Fills the start screen first and then the screens left, right, below left, below and below
// right. Each call names its own variant, so the screens do not repeat one another's pattern.
void StartFoodQuota(CInstance* self, CInstance* other) {
    vnl::Local sw = vnl::CallScript(self, other, scr_visual::vnl_Script_vis, str_screen_width_px);
    vnl::Local sh = vnl::CallScript(self, other, scr_visual::vnl_Script_vis, str_screen_height_px);
    // The start screen is centred on start_x across and begins at 0 downwards: start_x = 1000 and
    // a width of 640 give x from 680 to 1320.
    vnl::Local x0 = vnl::Sub(vnl::GetOn(vnl::GetGlobal(var_world), var_start_x), vnl::Mul(sw, 0.5));
    vnl::Local lo = Wld(self, other, str_start_screen_food_min);
    vnl::Local hi = Wld(self, other, str_start_screen_food_max);
    // A whole step from lo towards hi, both ends included: lo = 10, hi = 14 and a hash of 0.5 give
    // 10 + floor(0.5 * 5) = 12.
    vnl::Local target = vnl::Add(
        lo, VNL_CALL(floor, vnl::Mul(Hash(self, other, 7, 7, 120), vnl::Add(vnl::Sub(hi, lo), 1))));
    // The same target as minimum and maximum makes one call both trim and fill.
    vnl::CallScript(self, other, vnl_Script_world_food_fill, x0, 0, vnl::Add(x0, sw), sh, target, target, 121);
    vnl::Local sideMin = Wld(self, other, str_start_side_screen_food_min);
    double variant = 130;
    for (int dy = 0; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            // Skips the start screen before variant is raised, so the five neighbours get 130,
            // 140, 150, 160 and 170 in loop order. Another order of the loops would hand the
            // variants to other screens and change the food a seed gives.
            if (dx == 0 && dy == 0) continue;
            vnl::Local sx = vnl::Add(x0, vnl::Mul(dx, sw));
            vnl::Local sy = vnl::Mul(dy, sh);
            // The -1 turns the upper bound off: a neighbour already richer than sideMin is left as
            // it is.
            vnl::CallScript(self, other, vnl_Script_world_food_fill, sx, sy, vnl::Add(sx, sw), vnl::Add(sy, sh),
                            sideMin, -1, variant);
            variant += 10;
        }
    }
}

// --- start lake and start food ---------------------------------------------------

VNL_SCRIPT(world_start_add_lake) {
    // Tries up to 80 places around the ring's centre and builds a lake at the first that passes
    // every test, returning true. The tests run from plain geometry to chunk lookups, and the
    // chunk's lists are changed only after all have passed.
    VNL_LINE(40);
    const vnl::Local ring(VNL_ARG(0));
    vnl::Local w = vnl::GetGlobal(var_world);
    const double kind = 1;
    // The layout entry for this kind gives the body's size and its offset within the lake; the
    // same kind goes into the new lake and sets its amount.
    vnl::Local lay = vnl::Item(vnl::CallScript(self, other, scr_world::vnl_Script_lake_layout), kind);
    vnl::Local gap = Wld(self, other, str_water_lake_gap);
    vnl::Local clear = Wld(self, other, str_stone_water_clearance_px);
    vnl::Local tile = vnl::GetOn(w, var_tile);
    vnl::Local top = vnl::Add(vnl::GetOn(w, var_surface_y), tile);
    vnl::Local bottom = vnl::Add(vnl::GetOn(w, var_surface_y), vnl::Mul(vnl::GetOn(w, var_hard_row), tile));
    vnl::Local chunkW = vnl::GetOn(w, var_chunk_w);
    vnl::Local bodyW = vnl::GetOn(lay, var_body_w);
    vnl::Local bodyH = vnl::GetOn(lay, var_body_h);
    vnl::Local rx = vnl::GetOn(ring, var_x);
    vnl::Local ry = vnl::GetOn(ring, var_y);
    vnl::Local near = vnl::GetOn(ring, var_near);
    vnl::Local far = vnl::GetOn(ring, var_far);
    // The draw below places the body's centre, while the band is tested against the distance to
    // its rectangle. This moves the centre outwards to make up for part of the body's size.
    vnl::Local allowance = vnl::Mul(VNL_CALL(max, bodyW, bodyH), 0.3);
    for (double i = 0; i < 80; ++i) {
        VNL_LINE(41);
        vnl::Local a = vnl::CallScript(self, other, scr_world::vnl_Script_world_start_angle, i, 91);
        // Takes 0.2 to 0.8 of the way through the band, plus the allowance. For near = 200, far =
        // 600, a hash of 0.5 and a body of 100 by 60, that is 400 + 30 = 430 from the ring's
        // centre.
        vnl::Local d = vnl::Add(VNL_CALL(lerp, near, far, vnl::Add(0.2, vnl::Mul(Hash(self, other, i, 0, 92), 0.6))),
                                allowance);
        vnl::Local bx = VNL_CALL(floor, vnl::Sub(vnl::Add(rx, VNL_CALL(lengthdir_x, d, a)), vnl::Mul(bodyW, 0.5)));
        vnl::Local by = VNL_CALL(floor, vnl::Sub(vnl::Add(ry, VNL_CALL(lengthdir_y, d, a)), vnl::Mul(bodyH, 0.5)));
        vnl::Local bx2 = vnl::Add(bx, bodyW);
        vnl::Local by2 = vnl::Add(by, bodyH);
        vnl::Local e = vnl::CallScript(self, other, scr_world::vnl_Script_world_rect_distance, rx, ry, bx, by, bx2, by2);
        // The margin of 16 makes this stricter than the band test in StartGuarantee, so a lake
        // placed here also meets that one. The body must lie between the first row below the
        // surface and the hard row, and wholly on the screen.
        if (vnl::Less(e, vnl::Add(near, 16)) || vnl::Greater(e, vnl::Sub(far, 16)) || vnl::Less(by, top) ||
            vnl::Greater(by2, bottom) || !OnScreen(self, other, ring, bx, by, bx2, by2)) {
            continue;
        }
        VNL_LINE(42);
        vnl::Local cx = VNL_CALL(floor, vnl::Div(bx, chunkW));
        // The body has to fit into one chunk with the gap free on both sides, since the tests
        // below look only at that chunk's lakes and stones. With chunks 512 wide and a gap of 24,
        // a body in chunk 1 must lie between 536 and 1000.
        if (vnl::Less(bx, vnl::Add(vnl::Mul(cx, chunkW), gap)) ||
            vnl::Greater(bx2, vnl::Sub(vnl::Mul(vnl::Add(cx, 1), chunkW), gap))) {
            continue;
        }
        VNL_LINE(43);
        vnl::Local chunk = GetChunk(self, other, cx);
        bool ok = !vnl::Truth(
            vnl::CallScript(self, other, scr_world::vnl_Script_world_cave_hits, bx, by, bx2, by2, vnl::Local()));
        if (ok) {
            vnl::Local lakes = vnl::GetOn(chunk, var_lakes);
            const double n = vnl::Real(VNL_CALL(array_length, lakes));
            for (double m = 0; m < n && ok; ++m) {
                vnl::Local l = vnl::Item(lakes, m);
                vnl::Local lx = vnl::GetOn(l, var_body_x);
                vnl::Local ly = vnl::GetOn(l, var_body_y);
                // Two bodies clash when they overlap after being widened by the gap on each side;
                // exactly the gap apart is allowed. For a lake ending at x = 300 and a gap of 24,
                // a body starting at 324 passes and one at 323 does not, if they also meet in y.
                ok = !(vnl::Less(bx, vnl::Add(vnl::Add(lx, vnl::GetOn(l, var_body_w)), gap)) &&
                       vnl::Greater(vnl::Add(bx2, gap), lx) &&
                       vnl::Less(by, vnl::Add(vnl::Add(ly, vnl::GetOn(l, var_body_h)), gap)) &&
                       vnl::Greater(vnl::Add(by2, gap), ly));
            }
        }
        VNL_LINE(44);
        if (ok) {
            vnl::Local syEnd = vnl::Add(by2, clear);
            vnl::Local sxEnd = vnl::Add(bx2, clear);
            // world_stone_covers answers for one point, so the body, grown by the clearance, is
            // sampled every 16 units from its top left corner. The first covered point ends both
            // loops.
            for (vnl::Local sy = vnl::Sub(by, clear); ok && vnl::LessEqual(sy, syEnd); vnl::AddTo(sy, 16)) {
                for (vnl::Local sx = vnl::Sub(bx, clear); ok && vnl::LessEqual(sx, sxEnd); vnl::AddTo(sx, 16)) {
                    ok = !StoneCovers(self, other, chunk, sx, sy);
                }
            }
        }
        if (!ok) continue;
        VNL_LINE(45);
        vnl::Local amount = vnl::CallScript(self, other, scr_world::vnl_Script_lake_amount, kind);
        vnl::Local lake = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        {
            // The lake is held until it is in the chunk's list; this scope closes right after the
            // push.
            vnl::RootScope root(lake);
            vnl::SetOn(lake, var_cx, cx);
            // The seed follows from the try that succeeded, so it lies between 900 and 979.
            vnl::SetOn(lake, var_seed, 900 + i);
            vnl::SetOn(lake, var_kind, kind);
            // x and y are the lake's origin, from which the layout's offset leads to the body: bx
            // = 540 with an offset of 12 gives x = 528. body_x and body_y hold the body's own
            // place in the world.
            vnl::SetOn(lake, var_x, vnl::Sub(bx, vnl::GetOn(lay, var_body_x)));
            vnl::SetOn(lake, var_y, vnl::Sub(by, vnl::GetOn(lay, var_body_y)));
            vnl::SetOn(lake, var_body_x, bx);
            vnl::SetOn(lake, var_body_y, by);
            vnl::SetOn(lake, var_body_w, bodyW);
            vnl::SetOn(lake, var_body_h, bodyH);
            // amount and full start equal, so the lake begins full.
            vnl::SetOn(lake, var_amount, amount);
            vnl::SetOn(lake, var_full, amount);
            vnl::SetOn(lake, var_connected, vnl::Bool(false));
            vnl::SetOn(lake, var_flares, vnl::Local());
            vnl::SetOn(lake, var_flare_seq, 0);
            VNL_CALL(array_push, vnl::GetOn(chunk, var_lakes), lake);
        }
        VNL_LINE(46);
        // What now lies in a lake body of the chunk leaves its list.
        vnl::Local foods = vnl::GetOn(chunk, var_foods);
        vnl::Local keptFoods = vnl::Array(self);
        const double nf = vnl::Real(VNL_CALL(array_length, foods));
        for (double m = 0; m < nf; ++m) {
            vnl::Local item = vnl::Item(foods, m);
            if (!LakeCovers(self, other, chunk, vnl::GetOn(item, var_x), vnl::GetOn(item, var_y))) {
                VNL_CALL(array_push, keptFoods, item);
            }
        }
        // The chunk gets a new array rather than an edited one, so a foods value read earlier no
        // longer stands for the chunk's list. The same holds for stones below.
        vnl::SetOn(chunk, var_foods, keptFoods);
        vnl::Local stones = vnl::GetOn(chunk, var_stones);
        vnl::Local keptStones = vnl::Array(self);
        const double ns = vnl::Real(VNL_CALL(array_length, stones));
        for (double m = 0; m < ns; ++m) {
            vnl::Local entry = vnl::Item(stones, m);
            // An entry without an x has no place to test and is kept. The check must stand first,
            // as it keeps the reads of x and y from such entries.
            if (!vnl::Truth(VNL_CALL(variable_struct_exists, entry, str_x)) ||
                !LakeCovers(self, other, chunk, vnl::GetOn(entry, var_x), vnl::GetOn(entry, var_y))) {
                VNL_CALL(array_push, keptStones, entry);
            }
        }
        vnl::SetOn(chunk, var_stones, keptStones);
        VNL_RETURN(vnl::Bool(true));
    }
    VNL_RETURN(vnl::Bool(false));
}

// Looks for a spot in the ring's band and puts a clump of one to four items there, in up to 80
// tries. Unlike world_food_fill it aims at no value: the first try that places anything ends it
// with true.
VNL_SCRIPT(world_start_add_food) {
    VNL_LINE(50);
    const vnl::Local ring(VNL_ARG(0));
    vnl::Local w = vnl::GetGlobal(var_world);
    vnl::Local tile = vnl::GetOn(w, var_tile);
    vnl::Local surfaceY = vnl::GetOn(w, var_surface_y);
    vnl::Local bottom = vnl::Add(surfaceY, vnl::Mul(vnl::GetOn(w, var_hard_row), tile));
    vnl::Local chunkW = vnl::GetOn(w, var_chunk_w);
    vnl::Local rx = vnl::GetOn(ring, var_x);
    vnl::Local ry = vnl::GetOn(ring, var_y);
    vnl::Local near = vnl::GetOn(ring, var_near);
    vnl::Local far = vnl::GetOn(ring, var_far);
    vnl::Local nk = vnl::CallScript(self, other, scr_world::vnl_Script_world_food_kinds);
    for (double i = 0; i < 80; ++i) {
        VNL_LINE(51);
        vnl::Local a = vnl::CallScript(self, other, scr_world::vnl_Script_world_start_angle, i, 95);
        // Draws from the middle half of the band, 0.25 to 0.75, which leaves room for the offsets
        // below. With near = 200 and far = 600 the clump's middle is 300 to 500 away.
        vnl::Local d = VNL_CALL(lerp, near, far, vnl::Add(0.25, vnl::Mul(Hash(self, other, i, 0, 96), 0.5)));
        vnl::Local fx = vnl::Add(rx, VNL_CALL(lengthdir_x, d, a));
        vnl::Local fy = vnl::Add(ry, VNL_CALL(lengthdir_y, d, a));
        int placed = 0;
        for (int k = 0; k < 4; ++k) {
            VNL_LINE(52);
            vnl::Local px = fx;
            vnl::Local py = fy;
            // The later items lie up to 40 from the middle on each axis, and each is tested by
            // itself, so a clump may lose some items and keep others.
            if (k > 0) {
                px = vnl::Add(fx, vnl::Mul(vnl::Sub(Hash(self, other, i, k, 97), 0.5), 80));
                py = vnl::Add(fy, vnl::Mul(vnl::Sub(Hash(self, other, i, k, 98), 0.5), 80));
            }
            vnl::Local e = VNL_CALL(point_distance, rx, ry, px, py);
            vnl::Local chunk = GetChunk(self, other, VNL_CALL(floor, vnl::Div(px, chunkW)));
            vnl::Local row = VNL_CALL(floor, vnl::Div(vnl::Sub(py, surfaceY), tile));
            // Row 0 is the one just below the surface and stays free, as does everything from the
            // hard row down. The distance is taken from the shifted point, not from the clump's
            // middle.
            if (vnl::Less(e, near) || vnl::Greater(e, far) || vnl::Less(row, 1) || vnl::GreaterEqual(py, bottom) ||
                !OnScreen(self, other, ring, px, py, px, py)) {
                continue;
            }
            VNL_LINE(53);
            // The column is counted over the whole world, not from the chunk's left edge, and is
            // passed on in that form.
            vnl::Local col = VNL_CALL(floor, vnl::Div(px, tile));
            if (vnl::NotEqual(vnl::CallScript(self, other, scr_world::vnl_Script_world_chunk_get, chunk, col, row), 0) ||
                LakeCovers(self, other, chunk, px, py) || StoneCovers(self, other, chunk, px, py)) {
                continue;
            }
            VNL_LINE(54);
            // Kind 1, or kind 0 when there is only one kind.
            vnl::Local kind = VNL_CALL(min, vnl::Sub(nk, 1), 1);
            vnl::Local cells = vnl::CallScript(self, other, scr_world::vnl_Script_world_food_cells, kind);
            vnl::Local cell =
                VNL_CALL(min, vnl::Sub(cells, 1), VNL_CALL(floor, vnl::Mul(Hash(self, other, i, k, 99), cells)));
            PushFood(self, other, vnl::GetOn(chunk, var_foods), px, py, kind, cell);
            ++placed;
        }
        if (placed > 0) VNL_RETURN(vnl::Bool(true));
    }
    VNL_RETURN(vnl::Bool(false));
}

// --- the guarantee ------------------------------------------------------------------

void StartGuarantee(CInstance* self, CInstance* other) {
    // Searches the chunks around the ring for a lake and for food that already serve, then calls
    // the add scripts for what was not found.
    vnl::Local ring = vnl::CallScript(self, other, scr_world::vnl_Script_world_start_ring);
    vnl::RootScope root(ring);
    vnl::Local chunkW = vnl::GetOn(vnl::GetGlobal(var_world), var_chunk_w);
    vnl::Local rx = vnl::GetOn(ring, var_x);
    vnl::Local ry = vnl::GetOn(ring, var_y);
    vnl::Local near = vnl::GetOn(ring, var_near);
    vnl::Local far = vnl::GetOn(ring, var_far);
    // The band is widened by 400 on both sides before it is turned into chunk indices. With rx =
    // 1000, far = 600 and chunks 512 wide, the range is floor(0 / 512) = 0 to floor(2000 / 512) =
    // 3.
    vnl::Local c0 = VNL_CALL(floor, vnl::Div(vnl::Sub(vnl::Sub(rx, far), 400), chunkW));
    vnl::Local c1 = VNL_CALL(floor, vnl::Div(vnl::Add(vnl::Add(rx, far), 400), chunkW));
    bool hasWater = false;
    bool hasFood = false;
    for (vnl::Local ci = c0; vnl::LessEqual(ci, c1); vnl::Inc(ci)) {
        vnl::Local ch = GetChunk(self, other, ci);
        vnl::Local lakes = vnl::GetOn(ch, var_lakes);
        const double nl = vnl::Real(VNL_CALL(array_length, lakes));
        for (double i = 0; i < nl; ++i) {
            vnl::Local lk = vnl::Item(lakes, i);
            vnl::Local bx = vnl::GetOn(lk, var_body_x);
            vnl::Local by = vnl::GetOn(lk, var_body_y);
            vnl::Local bx2 = vnl::Add(bx, vnl::GetOn(lk, var_body_w));
            vnl::Local by2 = vnl::Add(by, vnl::GetOn(lk, var_body_h));
            vnl::Local d = vnl::CallScript(self, other, scr_world::vnl_Script_world_rect_distance, rx, ry, bx, by, bx2, by2);
            if (!hasWater) {
                // One lake must meet all three conditions at once; a near lake partly off the
                // screen and a visible one beyond far do not add up to water.
                hasWater = vnl::GreaterEqual(d, near) && vnl::LessEqual(d, far) &&
                           OnScreen(self, other, ring, bx, by, bx2, by2);
            }
        }
        vnl::Local foods = vnl::GetOn(ch, var_foods);
        const double nf = vnl::Real(VNL_CALL(array_length, foods));
        for (double i = 0; i < nf; ++i) {
            vnl::Local f = vnl::Item(foods, i);
            vnl::Local fx = vnl::GetOn(f, var_x);
            vnl::Local fy = vnl::GetOn(f, var_y);
            vnl::Local d = VNL_CALL(point_distance, rx, ry, fx, fy);
            if (!hasFood) {
                hasFood = !vnl::Truth(vnl::GetOn(f, var_collected)) && vnl::GreaterEqual(d, near) &&
                          vnl::LessEqual(d, far) && OnScreen(self, other, ring, fx, fy, fx, fy);
            }
        }
    }
    // The lake comes first, so that the food search sees the new water and avoids it. Neither
    // result is read: if all tries fail, the start goes on without that lake or food.
    if (!hasWater) SpiedCall(self, other, "world_start_add_lake", vnl_Script_world_start_add_lake, ring);
    if (!hasFood) SpiedCall(self, other, "world_start_add_food", vnl_Script_world_start_add_food, ring);
}

}  // namespace start
}  // namespace scr_world
