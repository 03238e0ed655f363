// obj_mycelium_controller: placing a mushroom the player picked in the
// build panel. The check (where it would sit and whether every rule
// passes), the consumptor's seat on a tree or a stump, the placement itself
// with its link strand from the nearest mycelium point, and the chance that
// a landing spore roots.
#include <algorithm>
#include <cmath>
#include <limits>

#include "game/obj_forest_controller/obj_forest_controller.h"
#include "game/obj_mycelium_controller/obj_mycelium_controller.h"
#include "game/scr_audio/scr_audio.h"
#include "game/scr_balance/scr_balance.h"
#include "game/scr_game/scr_game.h"
#include "game/scr_game/scr_game_progression.h"
#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_consume.h"
#include "game/scr_life/scr_life_squirrels.h"
#include "game/scr_upgrades/scr_upgrades.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world_chunks.h"

namespace obj_mycelium_controller {
// Turns a pointed position and a mushroom type into a placement. myc_place_check fills one record
// with the seat, the root on the surface line and the strand's start, and myc_place_mushroom runs
// that check again before it spends or builds, then has myc_add_link_growth lay the strand from
// the record. Type 7 takes its seat from myc_consumptor_spot and is built here, while other types
// go through myc_build_type_at. The controller's myc_surface_y is the shared ground line, and new
// strands go into its myc_growths and myc_active lists. The spore rooting chance stands apart from
// this path.
extern ::vnl::UnitRecords vnl_unit;

namespace place {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(is_array, "is_array");
VNL_BUILTIN(point_distance, "point_distance");
VNL_BUILTIN(point_direction, "point_direction");
VNL_BUILTIN(instance_exists, "instance_exists");
VNL_BUILTIN(instance_find, "instance_find");
VNL_BUILTIN(variable_struct_exists, "variable_struct_exists");
VNL_BUILTIN(sprite_get_yoffset, "sprite_get_yoffset");
VNL_BUILTIN(round, "round");
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(ok);
VNL_VAR(face);
VNL_VAR(host);
VNL_VAR(root_x);
VNL_VAR(from_x);
VNL_VAR(from_y);
VNL_VAR(free);
VNL_VAR(hit);
VNL_VAR(part);
VNL_VAR(slots);
VNL_VAR(side);
VNL_VAR(variant);
VNL_VAR(sprite);
VNL_VAR(points);
VNL_VAR(bx1);
VNL_VAR(by1);
VNL_VAR(bx2);
VNL_VAR(by2);
VNL_VAR(age);
VNL_VAR(duration);
VNL_VAR(finish_age);
VNL_VAR(sound);
VNL_VAR(branches);
VNL_VAR(scanned_length);
VNL_VAR(finished);
VNL_VAR(budding);
VNL_VAR(no_length);
VNL_VAR(vbuf);
VNL_VAR(myc_surface_y);
VNL_VAR(myc_growths);
VNL_VAR(myc_active);
VNL_VAR(myc_growth_duration);
VNL_VAR(forest_find_host_near);
VNL_VAR(stump_slot_at);
VNL_GLOBALVAR(mushrooms);
VNL_STRING(part_name, "part");
VNL_STRING(side_name, "side");
VNL_STRING(mushroom, "mushroom");
VNL_STRING(mushroom_min_gap_px, "mushroom_min_gap_px");
VNL_STRING(mushroom_build_reach_px, "mushroom_build_reach_px");
VNL_STRING(tree_build_reach_px, "tree_build_reach_px");
VNL_STRING(consumptor_tree_top_row, "consumptor_tree_top_row");
VNL_STRING(consumptor_min_gap_px, "consumptor_min_gap_px");
VNL_STRING(spore_base_node_chance, "spore_base_node_chance");
VNL_STRING(spore_quality, "spore_quality");
VNL_STRING(tree_mushroom_offset_x, "tree_mushroom_offset_x");
VNL_STRING(tree_mushroom_height_px, "tree_mushroom_height_px");
VNL_STRING(consumptor_tree_foot_gap_px, "consumptor_tree_foot_gap_px");
VNL_STRING(strand_thickness, "strand_thickness");
VNL_STRING(growth_jitter, "growth_jitter");

namespace {
constexpr int kObjForest = obj_forest_controller::kObject;

double Num(const RValue& v) { return vnl::Real(v); }
// A value that is not an array counts as length 0, so the loops below simply make no pass over a
// missing list.
int Length(CInstance* self, CInstance* other, const RValue& a) {
    if (!vnl::Truth(VNL_CALL(is_array, a))) return 0;
    return int(vnl::Real(VNL_CALL(array_length, a)));
}
bool Undefined(const RValue& v) { return RValue_Kind(&v) == VALUE_UNDEFINED; }
vnl::Local Bal(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_balance::vnl_Script_bal, key);
}
vnl::Local Vis(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key);
}
vnl::Local Point(CInstance* self, CInstance* other, const RValue& x, const RValue& y) {
    vnl::Local p = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope root(p);
    vnl::SetOn(p, var_x, x);
    vnl::SetOn(p, var_y, y);
    return p;
}
}  // namespace

// A seat on the host next to the point: on a stump or fallen trunk one of
// its part's seats (a free one before a taken one, then the nearest, then
// the lower index); on a standing tree the trunk's edge on the point's side
// at the pointed height, kept between the top and foot limits. A part host
// without seats (a damaged table or save) has no seat at all.
VNL_SCRIPT(myc_consumptor_spot) {
    VNL_LINE(1);
    const vnl::Local px = vnl::Value(VNL_ARG(0)), py = vnl::Value(VNL_ARG(1));
    if (!vnl::Truth(VNL_CALL(instance_exists, kObjForest))) return result;
    const vnl::Local forest = VNL_CALL(instance_find, kObjForest, 0);
    const vnl::Local host = vnl::CallMethod(self, other, vnl::GetOn(forest, var_forest_find_host_near), px,
                                            Bal(self, other, str_tree_build_reach_px));
    if (RValue_Kind(&host) != VALUE_OBJECT) return result;
    VNL_LINE(3);
    const vnl::Local on = vnl::CallScript(self, other, scr_life::vnl_Script_consumptors_on, host);
    const int nOn = Length(self, other, on);
    const vnl::Local info = vnl::CallScript(self, other, scr_life::vnl_Script_consume_info, host);
    // The host's total capacity is a separate limit from the spacing of its seats: with 2 slots
    // and 2 consumptors already on it, room is false and no position on that host can come out
    // free.
    const bool room = vnl::Less(nOn, vnl::GetOn(info, var_slots));
    vnl::Local spot = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope root(spot);
    vnl::SetOn(spot, var_host, host);
    if (vnl::Truth(VNL_CALL(variable_struct_exists, host, str_part_name))) {
        VNL_LINE(4);
        const vnl::Local slotAt = vnl::GetOn(forest, var_stump_slot_at);
        const int seats = Length(self, other, vnl::GetOn(vnl::GetOn(host, var_part), var_slots));
        vnl::Local best;
        double bestD = std::numeric_limits<double>::infinity();
        bool bestFree = false;
        for (int j = 0; j < seats; ++j) {
            const vnl::Local seat = vnl::CallMethod(self, other, slotAt, host, j);
            const vnl::Local sx = vnl::GetOn(seat, var_x), sy = vnl::GetOn(seat, var_y);
            bool taken = false;
            for (int k = 0; k < nOn && !taken; ++k) {
                const vnl::Local c = vnl::Item(on, k);
                // A seat counts as taken when a consumptor stands less than 2 px from it. Placed
                // consumptors carry the rounded or copied seat position and not a seat index, so
                // distance is the only link between the two.
                taken = vnl::Less(VNL_CALL(point_distance, vnl::GetOn(c, var_x), vnl::GetOn(c, var_y), sx, sy), 2);
            }
            const double d = Num(VNL_CALL(point_distance, px, py, sx, sy));
            const bool isFree = !taken;
            // A free seat replaces a taken one at any distance, and a taken one never replaces a
            // free one. With a taken seat at 5 px and free ones at 30 and 20, the best goes 5, 30,
            // 20. The strict comparison keeps the lower index on a tie, and the infinite start
            // lets a taken seat win when there is no free one, so the caller still has a position
            // to show.
            if ((isFree && !bestFree) || (isFree == bestFree && d < bestD)) {
                best = seat;
                bestD = d;
                if (isFree) bestFree = true;
            }
        }
        if (Undefined(best)) return result;
        vnl::SetOn(spot, var_x, vnl::GetOn(best, var_x));
        vnl::SetOn(spot, var_y, vnl::GetOn(best, var_y));
        vnl::SetOn(spot, var_face, vnl::GetOn(best, var_face));
        // An empty seat is not enough: the host must also be below its capacity.
        vnl::SetOn(spot, var_free, bestFree && room);
        VNL_RETURN(spot);
    }
    VNL_LINE(5);
    const double hx = Num(vnl::GetOn(host, var_x)), hy = Num(vnl::GetOn(host, var_y));
    // A point exactly on the trunk's x counts as the right side, face 1.
    const double face = vnl::GreaterEqual(px, hx) ? 1 : -1;
    // The sprite's y offset leads from the tree's origin up to its top row, and the balance value
    // then moves the limit down from there. With the tree at y 500, an offset of 200 and a top row
    // of 30, top is 330; a foot gap of 20 puts foot at 480. A pointed height of 300 becomes 330,
    // and 495 becomes 480.
    const double top = hy - Num(VNL_CALL(sprite_get_yoffset, vnl::GetOn(host, var_sprite))) +
                       Num(Bal(self, other, str_consumptor_tree_top_row));
    const double foot = hy - Num(Vis(self, other, str_consumptor_tree_foot_gap_px));
    // The foot limit wins where the two cross (a short sprite).
    const double seatY = std::min(std::max(Num(VNL_CALL(round, py)), top), foot);
    const double gap = Num(Bal(self, other, str_consumptor_min_gap_px));
    bool isFree = room;
    // Only consumptors on the same side compete for height, so two may sit level on opposite sides
    // of the trunk. With a gap of 16, a neighbour 15 px away blocks the seat and one exactly 16 px
    // away does not.
    for (int k = 0; k < nOn && isFree; ++k) {
        const vnl::Local c = vnl::Item(on, k);
        // A record without a side field is read as sitting on face 1.
        const double side = vnl::Truth(VNL_CALL(variable_struct_exists, c, str_side_name)) ? Num(vnl::GetOn(c, var_side)) : 1;
        if (side == face && std::fabs(Num(vnl::GetOn(c, var_y)) - seatY) < gap) isFree = false;
    }
    VNL_LINE(6);
    // The edge is asked for at the limited height, not the pointed one, so x and y describe the
    // same spot on the trunk.
    const vnl::Local edge = vnl::CallScript(self, other, scr_life::vnl_Script_squirrel_edge_x, host, face, seatY);
    vnl::SetOn(spot, var_x, VNL_CALL(round, edge));
    vnl::SetOn(spot, var_y, seatY);
    vnl::SetOn(spot, var_face, face);
    vnl::SetOn(spot, var_free, isFree);
    VNL_RETURN(spot);
}

// Runs the rules in order and stops at the first that fails. It changes no state itself, and the
// record it returns has all its fields on each path, so a caller can read the position even when
// ok is false.
VNL_SCRIPT(myc_place_check) {
    VNL_LINE(10);
    const vnl::Local type = vnl::Value(VNL_ARG(0)), x = vnl::Value(VNL_ARG(1));
    const vnl::Local sy = vnl::Get(self, var_myc_surface_y);
    // Without a height argument the point lies on the surface line. Only type 7 uses this height;
    // the other types work from the surface.
    const vnl::Local y = Undefined(VNL_ARG(2)) ? sy : vnl::Value(VNL_ARG(2));
    vnl::Local r = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope root(r);
    // The record starts as a refusal at the pointed x on the surface, with an empty host and a
    // strand start equal to its end. Early returns rely on these values.
    vnl::SetOn(r, var_ok, false);
    vnl::SetOn(r, var_x, x);
    vnl::SetOn(r, var_y, sy);
    vnl::SetOn(r, var_face, 1);
    vnl::SetOn(r, var_host, vnl::Local());
    vnl::SetOn(r, var_root_x, x);
    vnl::SetOn(r, var_from_x, x);
    vnl::SetOn(r, var_from_y, sy);
    // The root is where the strand meets the surface. It differs from the mushroom's own x for
    // types 3 and 7, which root at the x of their tree or host.
    vnl::Local rootX = x;
    VNL_LINE(12);
    if (vnl::Equal(type, 7)) {
        const vnl::Local spot = VNL_CALL_SCRIPT(myc_consumptor_spot, x, y);
        if (Undefined(spot)) VNL_RETURN(r);
        vnl::SetOn(r, var_x, vnl::GetOn(spot, var_x));
        vnl::SetOn(r, var_y, vnl::GetOn(spot, var_y));
        vnl::SetOn(r, var_face, vnl::GetOn(spot, var_face));
        vnl::SetOn(r, var_host, vnl::GetOn(spot, var_host));
        rootX = vnl::GetOn(vnl::GetOn(spot, var_host), var_x);
        // A taken seat still reports its position, face and host. The root has to be stored here
        // as well, because this return comes before the common assignment further down.
        if (!vnl::Truth(vnl::GetOn(spot, var_free))) {
            vnl::SetOn(r, var_root_x, rootX);
            VNL_RETURN(r);
        }
    } else if (vnl::Equal(type, 3)) {
        VNL_LINE(14);
        const vnl::Local tree = vnl::CallScript(self, other, vnl_Script_myc_find_tree_near, x);
        if (Undefined(tree)) VNL_RETURN(r);
        // The mushroom is drawn away from the tree's x and above the surface, while its root stays
        // at the tree's own x.
        vnl::SetOn(r, var_x, vnl::Add(vnl::GetOn(tree, var_x), Vis(self, other, str_tree_mushroom_offset_x)));
        vnl::SetOn(r, var_y, vnl::Sub(sy, Vis(self, other, str_tree_mushroom_height_px)));
        rootX = vnl::GetOn(tree, var_x);
    }
    VNL_LINE(15);
    vnl::SetOn(r, var_root_x, rootX);
    // This rule gets the pointed x, not the seat or offset position already stored in the record.
    if (!vnl::Truth(vnl::CallScript(self, other, vnl_Script_myc_can_build_type, type, x))) VNL_RETURN(r);
    if (!vnl::Truth(vnl::CallScript(self, other, vnl_Script_myc_has_water_source))) VNL_RETURN(r);
    VNL_LINE(18);
    // Types 3 and 7 skip the ground spacing rule, since they sit on a host. Type 7 has had its
    // spacing tested in myc_consumptor_spot.
    if (!vnl::Equal(type, 3) && !vnl::Equal(type, 7) &&
        vnl::Truth(vnl::CallScript(self, other, vnl_Script_myc_has_mushroom_near, vnl::GetOn(r, var_x), sy,
                                   Bal(self, other, str_mushroom_min_gap_px)))) {
        VNL_RETURN(r);
    }
    VNL_LINE(19);
    // The search starts from the root, not from the mushroom's x, so for types 3 and 7 the
    // mycelium must come within reach of the host's x.
    const vnl::Local h = vnl::CallScript(self, other, vnl_Script_myc_get_mycelium_hit, rootX, sy,
                                         Bal(self, other, str_mushroom_build_reach_px));
    if (!vnl::Truth(vnl::GetOn(h, var_hit))) VNL_RETURN(r);
    const vnl::Local hx = vnl::GetOn(h, var_x), hy = vnl::GetOn(h, var_y);
    VNL_LINE(20);
    // The straight line from the mycelium point to 2 px past the surface line must be playable
    // with a clearance of 1. With pierce off, a sampled point fails if it, or a point 1 px away
    // along either axis, is stone.
    if (!vnl::Truth(vnl::CallScript(self, other, vnl_Script_myc_segment_is_playable, hx, hy, rootX, vnl::Add(sy, 2), 1,
                                    false))) {
        VNL_RETURN(r);
    }
    VNL_LINE(21);
    // This is the only place where ok becomes true, and the strand's start moves to the hit point
    // only now, so a refused record never carries a real start.
    vnl::SetOn(r, var_ok, true);
    vnl::SetOn(r, var_from_x, hx);
    vnl::SetOn(r, var_from_y, hy);
    VNL_RETURN(r);
}

// Lays one strand between two points and registers it as a growth that starts at age 0. It takes
// the end points as given; the playable test belongs to myc_place_check.
VNL_SCRIPT(myc_add_link_growth) {
    VNL_LINE(30);
    const vnl::Local fx = vnl::Value(VNL_ARG(0)), fy = vnl::Value(VNL_ARG(1));
    const vnl::Local tx = vnl::Value(VNL_ARG(2)), ty = vnl::Value(VNL_ARG(3));
    const double d = Num(VNL_CALL(point_distance, fx, fy, tx, ty));
    // Ends less than 2 px apart need no strand, so no growth is added and no sound begins.
    if (d < 2) return result;
    VNL_LINE(32);
    const double w = Num(Vis(self, other, str_strand_thickness)) * 0.8;
    const vnl::Local dir = VNL_CALL(point_direction, fx, fy, tx, ty);
    // One piece for about each 24 px, but at least 4: a distance of 240 gives 10 pieces, and 50
    // rounds to 2 and is raised to 4.
    const double pieces = std::max(4.0, Num(VNL_CALL(round, d / 24)));
    const double jitter = d * Num(Vis(self, other, str_growth_jitter)) * 0.1;
    const vnl::Local strand = vnl::CallScript(self, other, vnl_Script_myc_make_branch, fx, fy, dir, d, pieces, jitter, 0, w);
    VNL_LINE(34);
    vnl::Local pts = vnl::GetOn(strand, var_points);
    const int n = Length(self, other, pts);
    if (n >= 2) {
        // The last point is overwritten with the exact target, so the strand meets the root
        // wherever the generated path ended. The target is then added once more: 5 points become
        // 6, with the last two equal.
        vnl::SetItem(pts, n - 1, Point(self, other, tx, ty));
        VNL_CALL(array_push, pts, Point(self, other, tx, ty));
    }
    VNL_LINE(35);
    // The branch is built only after the end has been fixed, so its bounds, copied into the growth
    // below, come from the corrected points.
    const vnl::Local branch = vnl::CallScript(self, other, vnl_Script_myc_build_branch, pts, 0, w);
    const vnl::Local duration = vnl::Get(self, var_myc_growth_duration);
    const vnl::Local finishAge = vnl::Add(duration, 2);
    vnl::Local g = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope root(g);
    vnl::SetOn(g, var_age, 0);
    vnl::SetOn(g, var_duration, duration);
    vnl::SetOn(g, var_finish_age, finishAge);
    vnl::SetOn(g, var_sound,
               vnl::CallScript(self, other, scr_audio::vnl_Script_hyphae_sound_begin, d, finishAge, vnl::Local(), vnl::Local()));
    vnl::SetOn(g, var_branches, vnl::Array(self, branch));
    vnl::SetOn(g, var_scanned_length, 0);
    vnl::SetOn(g, var_finished, false);
    vnl::SetOn(g, var_budding, false);
    vnl::SetOn(g, var_no_length, true);
    vnl::SetOn(g, var_vbuf, -1);
    vnl::SetOn(g, var_bx1, vnl::GetOn(branch, var_bx1));
    vnl::SetOn(g, var_by1, vnl::GetOn(branch, var_by1));
    vnl::SetOn(g, var_bx2, vnl::GetOn(branch, var_bx2));
    vnl::SetOn(g, var_by2, vnl::GetOn(branch, var_by2));
    VNL_CALL(array_push, vnl::Get(self, var_myc_growths), g);
    const vnl::Local growths = vnl::Get(self, var_myc_growths);
    // The active list receives the entry read back from the end of myc_growths, so the push to
    // that list has to come first.
    VNL_CALL(array_push, vnl::Get(self, var_myc_active), vnl::Item(growths, Length(self, other, growths) - 1));
    return result;
}

// Returns true only when the mushroom was built. A failed check returns before any food or water
// is spent.
VNL_SCRIPT(myc_place_mushroom) {
    VNL_LINE(40);
    const vnl::Local type = vnl::Value(VNL_ARG(0)), x = vnl::Value(VNL_ARG(1));
    const vnl::Local sy = vnl::Get(self, var_myc_surface_y);
    const vnl::Local y = Undefined(VNL_ARG(2)) ? sy : vnl::Value(VNL_ARG(2));
    const vnl::Local check = VNL_CALL_SCRIPT(myc_place_check, type, x, y);
    if (!vnl::Truth(vnl::GetOn(check, var_ok))) VNL_RETURN(false);
    if (vnl::Equal(type, 7)) {
        VNL_LINE(42);
        vnl::CallScript(self, other, scr_game::vnl_Script_food_spend,
                        vnl::CallScript(self, other, scr_life::vnl_Script_mushroom_type_cost, 7));
        vnl::CallScript(self, other, scr_world::vnl_Script_water_spend,
                        vnl::CallScript(self, other, scr_life::vnl_Script_mushroom_type_water_cost, 7));
        // The new mushroom is found through the index that mushroom_add returns, and its host,
        // side and variant are filled in afterwards. The side field is the one myc_consumptor_spot
        // compares when it looks for room on a trunk.
        const vnl::Local index = vnl::CallScript(self, other, scr_life::vnl_Script_mushroom_add, 7, vnl::GetOn(check, var_x),
                                                 vnl::GetOn(check, var_y));
        const vnl::Local m = vnl::Item(vnl::GetGlobal(var_mushrooms), index);
        const vnl::Local face = vnl::GetOn(check, var_face);
        vnl::SetOn(m, var_host, vnl::GetOn(check, var_host));
        vnl::SetOn(m, var_side, face);
        vnl::SetOn(m, var_variant, vnl::CallScript(self, other, scr_life::vnl_Script_consumptor_variant, face));
    } else {
        VNL_LINE(44);
        // For type 3 the builder gets the pointed x, because the x in the check already includes
        // the tree offset.
        const vnl::Local bx = vnl::Equal(type, 3) ? x : vnl::GetOn(check, var_x);
        // A refusal by the builder ends the call here, so neither a strand nor the tutorial event
        // follows a mushroom that was not made.
        if (!vnl::Truth(vnl::CallScript(self, other, vnl_Script_myc_build_type_at, type, bx, sy))) VNL_RETURN(false);
    }
    VNL_LINE(45);
    // The strand ends at the root on the surface line, even when the mushroom itself sits higher
    // on a tree or stump.
    VNL_CALL_SCRIPT(myc_add_link_growth, vnl::GetOn(check, var_from_x), vnl::GetOn(check, var_from_y),
                    vnl::GetOn(check, var_root_x), sy);
    vnl::CallScript(self, other, scr_game::vnl_Script_tutorial_event, str_mushroom);
    VNL_RETURN(true);
}

// Adds the upgrade bonus to the base chance and limits the sum to 0 to 1: 0.7 plus 0.5 gives 1.
// NaN needs its own test because clamp would pass it through.
VNL_SCRIPT(myc_spore_root_chance) {
    VNL_LINE(50);
    const double c = Num(Bal(self, other, str_spore_base_node_chance)) +
                     Num(vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_bonus, str_spore_quality));
    VNL_RETURN(std::isnan(c) ? 0.0 : std::clamp(c, 0.0, 1.0));
}

}  // namespace place
}  // namespace obj_mycelium_controller
