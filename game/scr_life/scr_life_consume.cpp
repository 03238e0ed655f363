// scr_life: consumptor hosts and the hover progress bars.
//
// A consumptor sits on a host (a standing tree, or a stump, fallen trunk or
// log with a part record) and eats it together with the others on the same
// host; the progress lives on the host (consume, consumed), the eating
// itself is a step of mushrooms_step. consume_finish pays the host out and
// clears it away. The hover bar shows, for the one object under the mouse,
// how far its timed process has come.
#include <algorithm>
#include <cmath>
#include <limits>

#include "game/obj_forest_controller/obj_forest_controller.h"
#include "game/scr_balance/scr_balance.h"
#include "game/scr_game/scr_game.h"
#include "game/scr_game/scr_game_progression.h"
#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_consume.h"
#include "game/scr_life/scr_life_names.h"
#include "game/scr_upgrades/scr_upgrades.h"

namespace scr_life {

// Declared out here because inside namespace consume the same line would declare a different
// function.
double PerkTimeMult(CInstance* self, CInstance* other);

namespace consume {

VNL_BUILTIN(variable_struct_exists, "variable_struct_exists");
VNL_BUILTIN(instance_exists, "instance_exists");
VNL_BUILTIN(instance_find, "instance_find");
VNL_BUILTIN(draw_set_colour, "draw_set_colour");
VNL_BUILTIN(draw_set_alpha, "draw_set_alpha");
VNL_BUILTIN(draw_rectangle, "draw_rectangle");
VNL_BUILTIN(point_in_rectangle, "point_in_rectangle");
VNL_BUILTIN(point_distance, "point_distance");
VNL_VAR(part);
VNL_VAR(slots);
VNL_VAR(minutes);
VNL_VAR(food);
VNL_VAR(consume);
VNL_VAR(body);
VNL_VAR(caught);
VNL_VAR(forest_remove_host);
VNL_VAR(mouse_x);
VNL_VAR(mouse_y);
VNL_STRING(part_name, "part");

namespace {
constexpr int kObjForest = obj_forest_controller::kObject;

bool IsNumber(const RValue& v) {
    const int k = RValue_Kind(&v);
    return k == VALUE_NUMBER || k == VALUE_BOOL || k == VALUE_INT32 || k == VALUE_INT64;
}
// Compares identity, not content: two hosts with equal fields are still different hosts, and a
// missing host matches nothing.
bool SameRecord(const RValue& a, const RValue& b) {
    return RValue_Kind(&a) == VALUE_OBJECT && RValue_Kind(&b) == VALUE_OBJECT && a.pObj == b.pObj;
}
// Whether the record has a member of that name (its value whatever it is).
bool HasPart(CInstance* self, CInstance* other, const RValue& host) {
    return RValue_Kind(&host) == VALUE_OBJECT && vnl::Truth(VNL_CALL(variable_struct_exists, host, str_part_name));
}
// The bonus is a fraction that callers add to 1, so a bonus of 0 leaves their value unchanged.
double Upg(CInstance* self, CInstance* other, const char* id) {
    return vnl::Real(vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_bonus, names::Word(id)));
}
// A consumptor that eats: type 7, not stolen, on this very host.
bool SitsOn(const RValue& m, const RValue& host) {
    return names::Eq(names::Num(m, var_type), 7) && !names::Flag(m, var_stolen) &&
           SameRecord(vnl::GetOn(m, var_host), host);
}
}  // namespace

// Builds a fresh record with the seats, minutes and food of a host. A host without a part member
// is treated as a standing tree, and consume_frames and consume_food both rest on this choice.
VNL_SCRIPT(consume_info) {
    VNL_LINE(1);
    const vnl::Local host(VNL_ARG(0));
    vnl::Local info = names::Struct(self, other);
    vnl::RootScope keep(info);
    if (HasPart(self, other, host)) {
        const vnl::Local p = vnl::GetOn(host, var_part);
        const vnl::Local word = vnl::GetOn(p, var_consume);
        // For a part the seats are the length of its own slot list, while a tree takes the number
        // from the balance table.
        vnl::SetOn(info, var_slots, names::Length(vnl::GetOn(p, var_slots)));
        // The balance key is put together from the part's consume word, so a part with the word
        // "abc" needs the entries consumptor_abc_minutes and consumptor_abc_food.
        vnl::SetOn(info, var_minutes, vnl::CallScript(self, other, scr_balance::vnl_Script_bal,
                                                      vnl::Add(vnl::Add(names::Word("consumptor_"), word), names::Word("_minutes"))));
        vnl::SetOn(info, var_food, vnl::CallScript(self, other, scr_balance::vnl_Script_bal,
                                                   vnl::Add(vnl::Add(names::Word("consumptor_"), word), names::Word("_food"))));
    } else {
        vnl::SetOn(info, var_slots, names::Bal(self, other, "consumptor_tree_slots"));
        vnl::SetOn(info, var_minutes, names::Bal(self, other, "consumptor_tree_minutes"));
        vnl::SetOn(info, var_food, names::Bal(self, other, "consumptor_tree_food"));
    }
    VNL_RETURN(info);
}

VNL_SCRIPT(consume_frames) {
    VNL_LINE(10);
    const vnl::Local info = VNL_CALL_SCRIPT(consume_info, VNL_ARG(0));
    const double minutes = names::Num(info, var_minutes);
    // Minutes become frames; the speed bonus divides the time and the perk factor multiplies it.
    // Two minutes at 60 frames a second with a bonus of 0.5 and a factor of 1 give 7200 / 1.5 =
    // 4800.
    VNL_RETURN(minutes * 60 * names::Fps() / (1 + Upg(self, other, "parasitism_speed")) * PerkTimeMult(self, other));
}

VNL_SCRIPT(consume_food) {
    VNL_LINE(20);
    const vnl::Local info = VNL_CALL_SCRIPT(consume_info, VNL_ARG(0));
    // Rounded after the bonus, so the payout is a whole number: 10 food with a yield bonus of 0.2
    // pays 12.
    VNL_RETURN(VNL_CALL(round, names::Num(info, var_food) * (1 + Upg(self, other, "parasitism_yield"))));
}

VNL_SCRIPT(consumptors_on) {
    VNL_LINE(30);
    const vnl::Local host(VNL_ARG(0));
    vnl::Local out = vnl::Array(self);
    const vnl::Local list = vnl::GetGlobal(var_mushrooms);
    for (int32_t i = 0; i < names::Length(list); ++i) {
        const vnl::Local m = vnl::Item(list, i);
        if (SitsOn(m, host)) VNL_CALL(array_push, out, m);
    }
    VNL_RETURN(out);
}

VNL_SCRIPT(consumptor_variant) {
    // Only the sign matters, and 0 counts with the positive values: -1 gives 0, while 0 and 1 both
    // give 1.
    VNL_RETURN(vnl::Less(VNL_ARG(0), 0) ? 0 : 1);
}

VNL_SCRIPT(consumptor_progress) {
    VNL_LINE(40);
    const vnl::Local m(VNL_ARG(0));
    // Leaving without a value tells hover_bar_step_draw that there is no bar for this mushroom.
    // That differs from a progress of 0, which draws an empty one.
    if (names::Flag(m, var_stolen)) return result;
    const vnl::Local host = vnl::GetOn(m, var_host);
    if (RValue_Kind(&host) != VALUE_OBJECT) return result;
    const vnl::Local c = names::Opt(self, other, host, var_consume);
    // A host on which no eating has been recorded yet has no numeric consume value and reads as 0.
    VNL_RETURN(std::clamp(IsNumber(c) ? vnl::Real(c) : 0.0, 0.0, 1.0));
}

VNL_SCRIPT(consume_finish) {
    VNL_LINE(50);
    const vnl::Local host(VNL_ARG(0));
    // The payout is computed from the host's part or tree values, so it comes before the host is
    // removed. The statistic below repeats the same calculation and therefore records the amount
    // that was paid.
    vnl::CallScript(self, other, scr_game::vnl_Script_food_add, VNL_CALL_SCRIPT(consume_food, host));
    vnl::CallScript(self, other, scr_game::vnl_Script_tasks_stat_add, names::Word("food"),
                    VNL_CALL_SCRIPT(consume_food, host));
    VNL_LINE(53);
    const bool tree = !HasPart(self, other, host);
    const double hostX = names::Num(host, var_x);
    const double off = names::VisN(self, other, "tree_mushroom_offset_x");
    const vnl::Local list = vnl::GetGlobal(var_mushrooms);
    // Walks backwards so that a deletion only shifts entries already visited; going forwards would
    // skip the one after each removal.
    for (int32_t i = names::Length(list) - 1; i >= 0; --i) {
        const vnl::Local m = vnl::Item(list, i);
        // Type 3 mushrooms are matched to a tree by position, not by a host field: with the tree
        // at 300 and an offset of 5, those strictly between 303 and 307 go with it. Hosts with a
        // part take only their consumptors along.
        const bool goes = SitsOn(m, host) || (tree && names::Eq(names::Num(m, var_type), 3) &&
                                              !names::Flag(m, var_stolen) &&
                                              std::fabs(names::Num(m, var_x) - off - hostX) < 2);
        if (!goes) continue;
        VNL_CALL(array_delete, list, i, 1);
        VNL_CALL_SCRIPT(animals_reindex_after_removal, i);
    }
    VNL_LINE(55);
    // Comes once after the loop, when the list has its final order and each removal has been
    // reindexed.
    VNL_CALL_SCRIPT(animals_rebind);
    // Without a forest controller instance the food is still paid and the mushrooms are gone, but
    // the removal of the host is not requested.
    if (vnl::Truth(VNL_CALL(instance_exists, kObjForest))) {
        const vnl::Local forest = VNL_CALL(instance_find, kObjForest, 0);
        vnl::CallMethod(self, other, vnl::GetOn(forest, var_forest_remove_host), host);
    }
    return result;
}

// Takes the bar's horizontal centre and its lower edge, so callers pass the point above which it
// should stand. It leaves the draw colour white and the alpha at 1.
VNL_SCRIPT(hover_bar_draw) {
    VNL_LINE(60);
    const double w = names::VisN(self, other, "hover_bar_w"), h = names::VisN(self, other, "hover_bar_h");
    const double left = std::floor(vnl::Real(VNL_ARG(0)) - w * 0.5);
    const double top = std::floor(vnl::Real(VNL_ARG(1)) - h);
    double p = vnl::Real(VNL_ARG(2));
    // NaN is caught first because clamp would let it through and the fill width would be NaN too.
    p = std::isnan(p) ? 0 : std::clamp(p, 0.0, 1.0);
    // The fill lies inside a one pixel border: a bar 22 wide at half progress fills 10 of its 20
    // inner pixels. At 0 the fill is skipped, since both rectangle corners count as drawn.
    const double fill = std::floor((w - 2) * p);
    VNL_LINE(64);
    VNL_CALL(draw_set_colour, 0);
    VNL_CALL(draw_set_alpha, names::Vis(self, other, "hover_bar_back_alpha"));
    VNL_CALL(draw_rectangle, left, top, left + w - 1, top + h - 1, false);
    VNL_CALL(draw_set_alpha, 1);
    VNL_CALL(draw_set_colour, 0xFFFFFF);
    if (fill > 0) VNL_CALL(draw_rectangle, left + 1, top + 1, left + fill, top + h - 2, false);
    return result;
}

// Draws at most one bar. Mushrooms are tried first, then leaves, then worms, and the first hit
// returns, so this order decides when several lie under the mouse.
VNL_SCRIPT(hover_bar_step_draw) {
    VNL_LINE(70);
    if (vnl::Truth(vnl::CallScript(self, other, scr_game::vnl_Script_ui_blocking))) return result;
    const vnl::Local mx = vnl::GetBuiltin(self, var_mouse_x), my = vnl::GetBuiltin(self, var_mouse_y);
    const double g = names::VisN(self, other, "hover_bar_gap");
    VNL_LINE(72);
    const vnl::Local list = vnl::GetGlobal(var_mushrooms);
    // Goes from the end, so of overlapping mushrooms the one later in the list gets the bar.
    for (int32_t i = names::Length(list) - 1; i >= 0; --i) {
        const vnl::Local m = vnl::Item(list, i);
        const double type = names::Num(m, var_type);
        vnl::Local progress;
        if (names::Eq(type, 1)) progress = VNL_CALL_SCRIPT(predator_progress, m);
        else if (names::Eq(type, 3)) progress = VNL_CALL_SCRIPT(tree_shroom_progress, m);
        else if (names::Eq(type, 6)) progress = VNL_CALL_SCRIPT(experience_progress, m);
        else if (names::Eq(type, 7)) progress = VNL_CALL_SCRIPT(consumptor_progress, m);
        else if (names::Eq(type, 2)) progress = VNL_CALL_SCRIPT(repeller_regen_progress, m);
        // Types without a timed process, and those whose progress function gave no value, are
        // skipped before the hit box, so they do not hide the bar of something behind them.
        if (RValue_Kind(&progress) == VALUE_UNDEFINED) continue;
        const vnl::Local b = VNL_CALL_SCRIPT(mushroom_hit_box, m);
        if (!vnl::Truth(VNL_CALL(point_in_rectangle, mx, my, vnl::GetOn(b, var_x1), vnl::GetOn(b, var_y1),
                                 vnl::GetOn(b, var_x2), vnl::GetOn(b, var_y2))))
            continue;
        VNL_CALL_SCRIPT(hover_bar_draw, (names::Num(b, var_x1) + names::Num(b, var_x2)) * 0.5,
                        names::Num(b, var_y1) - g, progress);
        return result;
    }
    VNL_LINE(76);
    const vnl::Local leaves = vnl::GetGlobal(var_leaves);
    const double lr = names::VisN(self, other, "hover_leaf_radius_px");
    for (int32_t i = 0; i < names::Length(leaves); ++i) {
        const vnl::Local l = vnl::Item(leaves, i);
        if (!names::Flag(l, var_absorbing)) continue;
        if (!vnl::LessEqual(VNL_CALL(point_distance, mx, my, vnl::GetOn(l, var_x), vnl::GetOn(l, var_y)), lr)) continue;
        // The timer counts down, so the elapsed share is one minus what remains: 30 of 120 left
        // shows 0.75. The minimum of 1 avoids dividing by a zero total.
        VNL_CALL_SCRIPT(hover_bar_draw, vnl::GetOn(l, var_x), names::Num(l, var_y) - lr - g,
                        1 - names::Num(l, var_timer) / std::max(1.0, names::Num(l, var_total)));
        return result;
    }
    VNL_LINE(80);
    const vnl::Local worms = vnl::GetGlobal(var_worms);
    const double wr = names::VisN(self, other, "hover_worm_radius_px");
    for (int32_t i = 0; i < names::Length(worms); ++i) {
        const vnl::Local w = vnl::Item(worms, i);
        if (!names::Flag(w, var_caught)) continue;
        const vnl::Local body = vnl::GetOn(w, var_body);
        const int32_t n = names::Length(body);
        double highest = std::numeric_limits<double>::infinity();
        bool hit = false;
        for (int32_t k = 0; k < n; ++k) {
            const vnl::Local pt = vnl::Item(body, k);
            highest = std::min(highest, names::Num(pt, var_y));
            // The distance test stops after the first hit, but the loop runs on because the bar
            // needs the highest point of the whole body.
            if (!hit && vnl::LessEqual(VNL_CALL(point_distance, mx, my, vnl::GetOn(pt, var_x), vnl::GetOn(pt, var_y)), wr))
                hit = true;
        }
        // An empty body never sets hit, so it leaves here before the middle point is read.
        if (!hit) continue;
        // The bar is centred on the middle body point, index 3 of 7, and stands above the highest
        // one, so it clears the worm however it bends.
        const vnl::Local mid = vnl::Item(body, n / 2);
        VNL_CALL_SCRIPT(hover_bar_draw, vnl::GetOn(mid, var_x),
                        highest - names::VisN(self, other, "worm_thickness_px") - g,
                        1 - names::Num(w, var_timer) / std::max(1.0, names::Num(w, var_total)));
        return result;
    }
    return result;
}

}  // namespace consume

}  // namespace scr_life
