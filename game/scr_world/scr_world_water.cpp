// scr_world: harvesting at a strand's tip (salt items within a radius, lakes,
// water tiles and the ocean connected as water sources) and the water economy
// that spends the free water and then the sources, oldest first.
//
//   function water_spend(amount) {
//       if (!is_numeric(amount) || amount != amount || amount < 0) exit;
//       if (global.water_infinite) { global.water_dip += amount; global.water_dip_hold = vis("water_dip_hold_frames"); exit; }
//       var left = amount, use = min(global.water_free, left);
//       global.water_free -= use; left -= use;
//       while (left > 0 && array_length(global.water_sources) > 0) {
//           var src = global.water_sources[0];
//           left -= water_source_take(src, left);
//           if (water_source_amount(src) <= 0) array_delete(global.water_sources, 0, 1);
//       }
//   }
#include <cmath>

#include "game/scr_game/scr_game.h"
#include "game/scr_game/scr_game_progression.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_world/scr_world_chunks.h"
#include "runner/Code/RValue.h"

namespace scr_world {
// Moves water and food from the chunks into the player's stores. The connect methods flag a lake
// or water tile and append a source to global.water_sources; a source holds no water itself, only
// a pointer to the lake or chunk cell whose amount is read and lowered in place. Spending drains
// global.water_free first, then the source at index 0, which leaves the queue once empty. Touching
// the ocean sets global.water_infinite, after which spending only adds to global.water_dip, a dent
// in the displayed counter that water_counter_step fades out again.
extern ::vnl::UnitRecords vnl_unit;

namespace water {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(array_delete, "array_delete");
VNL_BUILTIN(point_distance, "point_distance");
VNL_BUILTIN(is_struct, "is_struct");
VNL_BUILTIN(floor, "floor");
VNL_BUILTIN(min, "min");
VNL_BUILTIN(max, "max");
VNL_VAR(world);
VNL_VAR(chunk_w);
VNL_VAR(surface_y);
VNL_VAR(bottom_y);
VNL_VAR(foods);
VNL_VAR(lakes);
VNL_VAR(tiles);
// Read in two shapes: on a lake it is one number, on a chunk it is an array with an entry for each
// cell. The connected flag below works the same way.
VNL_VAR(amount);
VNL_VAR(connected);
VNL_VAR(collected);
VNL_VAR(kind);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(width);
VNL_VAR(height);
VNL_VAR(lake);
VNL_VAR(cx);
VNL_VAR(row);
VNL_VAR(idx);
VNL_VAR(lake_kinds);
// The queue of sources. New ones go to the end and spending takes from the front, so its order
// decides which lake or tile runs dry first.
VNL_VAR(water_sources);
VNL_VAR(water_infinite);
VNL_VAR(water_free);
VNL_VAR(water_dip);
VNL_VAR(water_dip_hold);
VNL_STRING(food, "food");
VNL_STRING(water, "water");
VNL_STRING(water_dip_hold_frames, "water_dip_hold_frames");
VNL_STRING(water_dip_refill_keep, "water_dip_refill_keep");

namespace {

// Takes a chunk index, not a pixel position; callers holding an x divide by chunk_w and floor
// first.
vnl::Local GetChunk(CInstance* self, CInstance* other, const vnl::Arg& cx) {
    return vnl::CallScript(self, other, chunks::vnl_Script_world_get_chunk, cx.Get());
}

void TutorialEvent(CInstance* self, CInstance* other, const vnl::ConstString& name) {
    SpiedCall(self, other, "tutorial_event", scr_game::vnl_Script_tutorial_event, name, vnl::Local(), vnl::Local());
}
// Both callers pass the amount held at the moment of connecting, so the statistic counts water
// gained, and spending it later leaves the figure alone.
void StatAdd(CInstance* self, CInstance* other, const vnl::Arg& amount) {
    SpiedCall(self, other, "tasks_stat_add", scr_game::vnl_Script_tasks_stat_add, str_water, amount.Get());
}

// A new WaterSource {lake, cx, idx}.
vnl::Local Source(CInstance* self, CInstance* other, const vnl::Arg& lake, const vnl::Arg& cx, const vnl::Arg& idx) {
    vnl::Local s = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    // Keeps the struct rooted while its members are set, since this local is its only holder until
    // the caller pushes it.
    vnl::RootScope root(s);
    vnl::SetOn(s, var_lake, lake);
    vnl::SetOn(s, var_cx, cx);
    vnl::SetOn(s, var_idx, idx);
    return s;
}

// NaN is the only number that differs from itself, so the self-comparison finds it.
bool IsNaN(const RValue& v) { return vnl::NotEqual(v, v); }

}  // namespace

// Chunks are picked by x alone, from the one holding x - radius to the one holding x + radius.
// With chunk_w 1000, x 1950 and radius 100 that is floor(1.85) = 1 to floor(2.05) = 2. Flooring
// keeps this right left of the origin, where -50 falls in chunk -1.
VNL_SCRIPT(world_collect_food_at) {
    VNL_LINE(1);
    const vnl::Local x(VNL_ARG(0));
    const vnl::Local y(VNL_ARG(1));
    const vnl::Local radius(VNL_ARG(2));
    vnl::Local chunkW = vnl::GetOn(vnl::GetGlobal(var_world), var_chunk_w);
    vnl::Local total = 0;
    vnl::Local cx2 = VNL_CALL(floor, vnl::Div(vnl::Add(x, radius), chunkW));
    for (vnl::Local c = VNL_CALL(floor, vnl::Div(vnl::Sub(x, radius), chunkW)); vnl::LessEqual(c, cx2); vnl::Inc(c)) {
        VNL_LINE(2);
        vnl::Local foods = vnl::GetOn(GetChunk(self, other, c), var_foods);
        const double n = vnl::Real(VNL_CALL(array_length, foods));
        for (double i = 0; i < n; ++i) {
            vnl::Local item = vnl::Item(foods, i);
            // Items stay in the array after harvest and are only flagged, so this test is what
            // keeps one from paying out twice.
            if (vnl::Truth(vnl::GetOn(item, var_collected))) continue;
            if (vnl::LessEqual(VNL_CALL(point_distance, x, y, vnl::GetOn(item, var_x), vnl::GetOn(item, var_y)),
                               radius)) {
                vnl::SetOn(item, var_collected, vnl::Bool(true));
                vnl::AddTo(total, vnl::CallScript(self, other, scr_world::vnl_Script_world_food_value,
                                                  vnl::GetOn(item, var_kind)));
            }
        }
    }
    VNL_LINE(3);
    // Raised at most once per call however many items were taken, and not at all if their values
    // add up to zero.
    if (vnl::Greater(total, 0)) TutorialEvent(self, other, str_food);
    VNL_RETURN(total);
}

// Connects at most one lake per call, the first match in the chunk's list, and returns true only
// for a new connection. Only the lakes listed by the chunk that contains x are tried.
VNL_SCRIPT(world_connect_lake_at) {
    VNL_LINE(10);
    const vnl::Local x(VNL_ARG(0));
    const vnl::Local y(VNL_ARG(1));
    // A point that is not a number lies in no chunk (and names none).
    if (IsNaN(x) || IsNaN(y)) VNL_RETURN(vnl::Bool(false));
    if (!vnl::Truth(vnl::CallScript(self, other, scr_world::vnl_Script_lakes_ready))) VNL_RETURN(vnl::Bool(false));
    vnl::Local chunkW = vnl::GetOn(vnl::GetGlobal(var_world), var_chunk_w);
    vnl::Local lakes = vnl::GetOn(GetChunk(self, other, VNL_CALL(floor, vnl::Div(x, chunkW))), var_lakes);
    vnl::Local kinds = vnl::GetGlobal(var_lake_kinds);
    const double n = vnl::Real(VNL_CALL(array_length, lakes));
    for (double i = 0; i < n; ++i) {
        VNL_LINE(11);
        vnl::Local l = vnl::Item(lakes, i);
        if (vnl::Truth(vnl::GetOn(l, var_connected)) || vnl::LessEqual(vnl::GetOn(l, var_amount), 0)) continue;
        vnl::Local kind = vnl::Item(kinds, vnl::GetOn(l, var_kind));
        // From here on the point is in whole pixels relative to the lake's own origin, the form
        // lake_solid_at is given.
        vnl::Local lx = VNL_CALL(floor, vnl::Sub(x, vnl::GetOn(l, var_x)));
        vnl::Local ly = VNL_CALL(floor, vnl::Sub(y, vnl::GetOn(l, var_y)));
        // A plain box test, widened by the 4 pixel reach of the probes, spares distant lakes the
        // script calls below.
        if (!(vnl::LessEqual(-4, lx) && vnl::LessEqual(lx, vnl::Add(vnl::GetOn(kind, var_width), 4)) &&
              vnl::LessEqual(-4, ly) && vnl::LessEqual(ly, vnl::Add(vnl::GetOn(kind, var_height), 4)))) {
            continue;
        }
        const double px = vnl::Real(lx), py = vnl::Real(ly);
        // The point itself and four neighbours 4 pixels away, so a near miss still connects. At lx
        // = -3 the point is left of the lake, but the third probe looks at column 1.
        const double probes[5][2] = {{px, py}, {px - 4, py}, {px + 4, py}, {px, py - 4}, {px, py + 4}};
        bool hit = false;
        for (const auto& p : probes) {
            if (vnl::Truth(vnl::CallScript(self, other, scr_world::vnl_Script_lake_solid_at, kind, p[0], p[1]))) {
                hit = true;
                break;
            }
        }
        if (!hit) continue;
        VNL_LINE(12);
        // Set along with the push, so a later touch skips this lake and it can't enter the queue
        // twice.
        vnl::SetOn(l, var_connected, vnl::Bool(true));
        // The source refers to the lake itself; its cx and idx are fillers that are not read while
        // lake is a struct.
        VNL_CALL(array_push, vnl::GetGlobal(var_water_sources), Source(self, other, l, 0, 0));
        StatAdd(self, other, vnl::GetOn(l, var_amount));
        TutorialEvent(self, other, str_water);
        VNL_RETURN(vnl::Bool(true));
    }
    VNL_RETURN(vnl::Bool(false));
}

// Tries the ocean, then a lake, then a single tile, and stops at the first that connects. True
// means something changed; touching water that is already connected gives false.
VNL_SCRIPT(world_connect_water_at) {
    VNL_LINE(20);
    const vnl::Local x(VNL_ARG(0));
    const vnl::Local y(VNL_ARG(1));
    if (IsNaN(x) || IsNaN(y)) VNL_RETURN(vnl::Bool(false));
    vnl::Local w = vnl::GetGlobal(var_world);
    // The surface row counts as inside, the bottom edge does not.
    if (vnl::Less(y, vnl::GetOn(w, var_surface_y)) || vnl::GreaterEqual(y, vnl::GetOn(w, var_bottom_y))) {
        VNL_RETURN(vnl::Bool(false));
    }
    VNL_LINE(21);
    if (vnl::Truth(vnl::CallScript(self, other, scr_world::vnl_Script_world_is_ocean_at, y))) {
        // The ocean has no source in the queue; the global flag alone records it, so a second
        // touch reports nothing new.
        if (vnl::Truth(vnl::GetGlobal(var_water_infinite))) VNL_RETURN(vnl::Bool(false));
        vnl::SetGlobal(var_water_infinite, vnl::Bool(true));
        VNL_RETURN(vnl::Bool(true));
    }
    VNL_LINE(22);
    if (vnl::Truth(VNL_CALL_SCRIPT(world_connect_lake_at, x, y))) VNL_RETURN(vnl::Bool(true));
    VNL_LINE(23);
    vnl::Local loc = vnl::CallScript(self, other, chunks::vnl_Script_world_locate, x, y);
    vnl::RootScope rootLoc(loc);
    vnl::Local cx = vnl::GetOn(loc, var_cx);
    const int32_t idx = vnl::Index(vnl::GetOn(loc, var_idx));
    vnl::Local chunk = GetChunk(self, other, cx);
    vnl::CallScript(self, other, chunks::vnl_Script_world_chunk_reach, chunk, vnl::GetOn(loc, var_row));
    // Tile value 3 is the one that connects. water_source_take sets a drained cell to 0, so it
    // fails this test from then on.
    if (vnl::NotEqual(vnl::GetOn(chunk, var_tiles, idx), 3) || vnl::Truth(vnl::GetOn(chunk, var_connected, idx))) {
        VNL_RETURN(vnl::Bool(false));
    }
    VNL_LINE(24);
    vnl::SetOn(chunk, var_connected, vnl::Bool(true), idx);
    StatAdd(self, other, vnl::GetOn(chunk, var_amount, idx));
    // An empty lake value marks this as a tile source, found again through its chunk index and
    // cell index.
    VNL_CALL(array_push, vnl::GetGlobal(var_water_sources), Source(self, other, vnl::Local(), cx, idx));
    VNL_RETURN(vnl::Bool(true));
}

// --- the water economy ----------------------------------------------------------

VNL_SCRIPT(water_source_amount) {
    VNL_LINE(30);
    const vnl::Local src(VNL_ARG(0));
    vnl::Local lake = vnl::GetOn(src, var_lake);
    // The kind of source is told by whether lake is a struct; both kinds report the amount left
    // now, not the amount at connection.
    if (vnl::Truth(VNL_CALL(is_struct, lake))) VNL_RETURN(vnl::GetOn(lake, var_amount));
    vnl::Local chunk = GetChunk(self, other, vnl::GetOn(src, var_cx));
    VNL_RETURN(vnl::GetOn(chunk, var_amount, vnl::Index(vnl::GetOn(src, var_idx))));
}

VNL_SCRIPT(water_source_take) {
    VNL_LINE(40);
    const vnl::Local src(VNL_ARG(0));
    // Never takes more than the source holds: asked for 40 from a lake with 25, it takes and
    // returns 25, and the caller subtracts that from what it still needs.
    vnl::Local take = VNL_CALL(min, VNL_CALL_SCRIPT(water_source_amount, src), VNL_ARG(1));
    vnl::Local lake = vnl::GetOn(src, var_lake);
    if (vnl::Truth(VNL_CALL(is_struct, lake))) {
        vnl::SetOn(lake, var_amount, vnl::Sub(vnl::GetOn(lake, var_amount), take));
        VNL_RETURN(take);
    }
    VNL_LINE(41);
    vnl::Local chunk = GetChunk(self, other, vnl::GetOn(src, var_cx));
    const int32_t idx = vnl::Index(vnl::GetOn(src, var_idx));
    vnl::Local left = vnl::Sub(vnl::GetOn(chunk, var_amount, idx), take);
    vnl::SetOn(chunk, var_amount, left, idx);
    // A drained water tile turns into soft soil.
    if (vnl::LessEqual(left, 0)) vnl::SetOn(chunk, var_tiles, 0, idx);
    VNL_RETURN(take);
}

VNL_SCRIPT(water_total) {
    VNL_LINE(50);
    // A fixed figure stands for the endless supply; water_shown starts from the same number.
    if (vnl::Truth(vnl::GetGlobal(var_water_infinite))) VNL_RETURN(1000000);
    vnl::Local total = vnl::GetGlobal(var_water_free);
    vnl::Local sources = vnl::GetGlobal(var_water_sources);
    const double n = vnl::Real(VNL_CALL(array_length, sources));
    for (double i = 0; i < n; ++i) vnl::AddTo(total, VNL_CALL_SCRIPT(water_source_amount, vnl::Item(sources, i)));
    VNL_RETURN(total);
}

// Pays from free water, then from sources in order. With 10 free and sources of 25 and 150,
// spending 60 uses the 10, empties and removes the first source, and takes 25 from the second,
// leaving 125.
VNL_SCRIPT(water_spend) {
    VNL_LINE(60);
    const vnl::Local amount(VNL_ARG(0));
    // Only a number of zero or more is spent: a negative amount would add
    // free water or push the counter above a million, NaN would poison it.
    const uint32_t k = RValue_Kind(&amount);
    if (k != VALUE_NUMBER && k != VALUE_INT32 && k != VALUE_INT64 && k != VALUE_BOOL) return result;
    if (IsNaN(amount) || vnl::Less(amount, 0)) return result;
    if (vnl::Truth(vnl::GetGlobal(var_water_infinite))) {
        VNL_LINE(61);
        vnl::SetGlobal(var_water_dip, vnl::Add(vnl::GetGlobal(var_water_dip), amount));
        // Restarted by each spend, so the counter stays down until spending has paused for the
        // whole hold.
        vnl::SetGlobal(var_water_dip_hold,
                       vnl::CallScript(self, other, scr_visual::vnl_Script_vis, str_water_dip_hold_frames));
        return result;
    }
    VNL_LINE(62);
    vnl::Local left = amount;
    vnl::Local use = VNL_CALL(min, vnl::GetGlobal(var_water_free), left);
    vnl::SetGlobal(var_water_free, vnl::Sub(vnl::GetGlobal(var_water_free), use));
    vnl::SubFrom(left, use);
    while (vnl::Greater(left, 0)) {
        VNL_LINE(63);
        vnl::Local sources = vnl::GetGlobal(var_water_sources);
        // With no source left the unpaid rest is dropped, and the caller gets no sign of it.
        if (!(vnl::Real(VNL_CALL(array_length, sources)) > 0)) break;
        vnl::Local src = vnl::Item(sources, 0);
        vnl::SubFrom(left, VNL_CALL_SCRIPT(water_source_take, src, left));
        // Removing index 0 moves the next source to the front for the following pass; a source
        // with water left stays there for the next spend.
        if (vnl::LessEqual(VNL_CALL_SCRIPT(water_source_amount, src), 0)) VNL_CALL(array_delete, sources, 0, 1);
    }
    return result;
}

VNL_SCRIPT(water_shown) {
    VNL_LINE(70);
    if (vnl::Truth(vnl::GetGlobal(var_water_infinite))) {
        // A dip of 300 shows 999700; the floor of 0 covers a dip larger than the whole figure.
        VNL_RETURN(VNL_CALL(max, 0, vnl::Sub(1000000, vnl::GetGlobal(var_water_dip))));
    }
    VNL_RETURN(VNL_CALL_SCRIPT(water_total));
}

// Each call moves the dip one step back to zero, first counting the hold down by one per call,
// then shrinking the dip.
VNL_SCRIPT(water_counter_step) {
    VNL_LINE(80);
    vnl::Local dip = vnl::GetGlobal(var_water_dip);
    if (vnl::LessEqual(dip, 0)) return result;
    vnl::Local hold = vnl::GetGlobal(var_water_dip_hold);
    if (vnl::Greater(hold, 0)) {
        vnl::SetGlobal(var_water_dip_hold, vnl::Sub(hold, 1));
        return result;
    }
    VNL_LINE(81);
    vnl::Local keep = vnl::CallScript(self, other, scr_visual::vnl_Script_vis, str_water_dip_refill_keep);
    // Multiplying alone would only approach zero; the extra 1 makes the dip get there. With a keep
    // of 0.9, 100 becomes 89, then 79.1, and the max stops the last step at 0.
    vnl::SetGlobal(var_water_dip, VNL_CALL(max, 0, vnl::Sub(vnl::Mul(dip, keep), 1)));
    return result;
}

}  // namespace water
}  // namespace scr_world
