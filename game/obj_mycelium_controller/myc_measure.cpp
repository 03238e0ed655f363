// obj_mycelium_controller: how far a straight shot can grow from a point in a
// direction within a length budget, and its water and food prices. These
// read the world and change nothing.
#include "game/obj_mycelium_controller/obj_mycelium_controller.h"
#include "game/scr_world/scr_world_chunks.h"
#include "game/scr_world/scr_world_capture.h"
#include "game/scr_world/scr_world_details.h"
#include "game/scr_world/scr_world_draw.h"
#include "game/scr_balance/scr_balance.h"
#include "game/scr_upgrades/scr_upgrades.h"

#include <cstring>

namespace obj_mycelium_controller {
extern ::vnl::UnitRecords vnl_unit;

namespace measure {

VNL_BUILTIN(lengthdir_x, "lengthdir_x");
VNL_BUILTIN(lengthdir_y, "lengthdir_y");
VNL_BUILTIN(max, "max");
VNL_VAR(myc_sample_step);
VNL_STRING(deepsoil_shot_food_cost, "deepsoil_shot_food_cost");

namespace {
// The point at distance d in direction dir from (x, y).
struct Point {
    vnl::Local x, y;
};
Point At(CInstance* self, CInstance* other, const RValue& x, const RValue& y, const RValue& dir, const RValue& d) {
    return {vnl::Add(x, VNL_CALL(lengthdir_x, d, dir)), vnl::Add(y, VNL_CALL(lengthdir_y, d, dir))};
}
}  // namespace

FarWalk* g_FarWalk = nullptr;

namespace {
bool SameBits(const RValue& a, const RValue& b) {
    return RValue_Kind(&a) == VALUE_NUMBER && RValue_Kind(&b) == VALUE_NUMBER &&
           std::memcmp(&a.val, &b.val, sizeof(double)) == 0;
}
}  // namespace

// myc_measure_allowed_len_from(x, y, dir, len, pierce): the length the terrain
// allows, 0 or a whole multiple of the sample step; the walk stops at the
// first sample whose segment from the last accepted one fails.
//
// A walk under a larger budget from the same point in the same direction
// passes through the same samples with the same sums until the smaller
// budget is spent, so a request armed for this call (FarWalk, with the same
// x, y, dir and len) goes on to the larger budget and leaves its length in
// the request: both lengths for one walk.
VNL_SCRIPT(myc_measure_allowed_len_from) {
    VNL_LINE(1);
    FarWalk* far = g_FarWalk;
    g_FarWalk = nullptr;
    if (far != nullptr && !(argc == 4 && SameBits(*args[0], *far->x) && SameBits(*args[1], *far->y) &&
                            SameBits(*args[2], *far->dir) && SameBits(*args[3], *far->near))) {
        far = nullptr;
    }
    const vnl::Local pierce = vnl::Bool(vnl::Truth(VNL_NULLISH(VNL_ARG(4), false)));
    const vnl::Local pen = vnl::CallScript(self, other, scr_upgrades::vnl_Script_myc_soil_penetration);
    const vnl::Local budget = VNL_CALL(max, 0, VNL_ARG(3));
    // The far walk's own budget, when it is no smaller (else two walks).
    vnl::Local limit = budget;
    if (far != nullptr) {
        vnl::Local farBudget = VNL_CALL(max, 0, *far->budget);
        if (RValue_Kind(&farBudget) == VALUE_NUMBER && RValue_Kind(&budget) == VALUE_NUMBER &&
            vnl::LessEqual(budget, farBudget)) {
            limit = farBudget;
        } else {
            far = nullptr;
        }
    }
    const vnl::Local step = vnl::Get(self, var_myc_sample_step);
    if (!vnl::Greater(step, 0)) {  // no walk without a step
        if (far != nullptr) far->Answer(vnl::Local(0));
        VNL_RETURN(0);
    }
    vnl::Local good = 0;
    vnl::Local walked = 0;
    vnl::Local nearGood;
    bool nearDone = false;
    VNL_LINE(2);
    // Each segment starts at the end the one before found clear.
    placement::ClearPoint clear;
    placement::WalkScope walk;
    // The walk's tile queries share the world's numbers and chunks.
    scr_world::chunks::TileQueryScope share;
    for (vnl::Local d = step;; d = vnl::Add(d, step)) {
        if (!nearDone && !vnl::Less(walked, budget)) {
            nearGood = good;
            nearDone = true;
        }
        if (!vnl::Less(walked, limit)) break;
        const Point p = At(self, other, VNL_ARG(0), VNL_ARG(1), VNL_ARG(2), d);
        const Point g = At(self, other, VNL_ARG(0), VNL_ARG(1), VNL_ARG(2), good);
        walk.Arm(&clear);
        if (!vnl::Truth(VNL_CALL_SCRIPT(myc_segment_is_playable, g.x, g.y, p.x, p.y, 2, pierce))) break;
        vnl::AddTo(walked, vnl::Mul(step, vnl::CallScript(self, other, scr_world::vnl_Script_world_travel_cost, p.x, p.y, pen)));
        good = d;
    }
    if (far == nullptr) VNL_RETURN(good);
    far->Answer(good);
    VNL_RETURN(nearDone ? nearGood : good);
}

// myc_shot_cost_for(x, y, dir, len): the water price, rate x len x the mean
// soil water factor of the samples at 0, step, ... up to len.
VNL_SCRIPT(myc_shot_cost_for) {
    VNL_LINE(10);
    if (vnl::LessEqual(VNL_ARG(3), 0)) VNL_RETURN(0);
    const vnl::Local step = vnl::Get(self, var_myc_sample_step);
    if (!vnl::Greater(step, 0)) VNL_RETURN(0);
    vnl::Local count = 0;
    vnl::Local sum = 0;
    scr_world::chunks::TileQueryScope share;
    for (vnl::Local d = 0; vnl::LessEqual(d, VNL_ARG(3)); d = vnl::Add(d, step)) {
        const Point p = At(self, other, VNL_ARG(0), VNL_ARG(1), VNL_ARG(2), d);
        vnl::AddTo(count, 1);
        vnl::AddTo(sum, vnl::CallScript(self, other, scr_world::vnl_Script_world_soil_water_factor, p.x, p.y));
    }
    VNL_LINE(14);
    const vnl::Local mean = vnl::Div(sum, VNL_CALL(max, 1, count));
    const vnl::Local rate = vnl::CallScript(self, other, scr_upgrades::vnl_Script_myc_shot_water_rate);
    VNL_RETURN(vnl::Mul(vnl::Mul(rate, VNL_ARG(3)), mean));
}

// myc_shot_food_for(x, y, dir, len): bal("deepsoil_shot_food_cost") when a
// sample touches deep soil, else 0.
VNL_SCRIPT(myc_shot_food_for) {
    VNL_LINE(20);
    const vnl::Local step = vnl::Get(self, var_myc_sample_step);
    if (!vnl::Greater(step, 0)) VNL_RETURN(0);
    scr_world::chunks::TileQueryScope share;
    for (vnl::Local d = 0; vnl::LessEqual(d, VNL_ARG(3)); d = vnl::Add(d, step)) {
        const Point p = At(self, other, VNL_ARG(0), VNL_ARG(1), VNL_ARG(2), d);
        if (vnl::Truth(vnl::CallScript(self, other, scr_world::vnl_Script_world_is_deep_soil, p.x, p.y)))
            VNL_RETURN(vnl::CallScript(self, other, scr_balance::vnl_Script_bal, str_deepsoil_shot_food_cost));
    }
    VNL_RETURN(0);
}

}  // namespace measure
}  // namespace obj_mycelium_controller
