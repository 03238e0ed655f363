// obj_mycelium_controller: the node burst of a taken blue cave. Every knot
// is queued, nearest to the cave first, and a few a frame shoot one free
// strand in a random direction while the burst's growing strands stay under
// their cap; only the run's first strand plays the growth sound.
#include <algorithm>
#include <cmath>
#include <vector>

#include "game/obj_mycelium_controller/obj_mycelium_controller.h"
#include "game/scr_upgrades/scr_upgrades.h"
#include "game/scr_visual/scr_visual.h"

namespace obj_mycelium_controller {
// Splits a burst into a request that only fills a queue on the instance and a step that drains it
// over many frames. The queued entries hold copied positions, so later changes to the knot list do
// not affect them. Between steps the instance also keeps the growths counted against the cap and
// whether the sound has played; both are reset when a step finds the queue empty, so a burst
// requested while another is still waiting joins the same run.
extern ::vnl::UnitRecords vnl_unit;

namespace burst {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(is_array, "is_array");
VNL_BUILTIN(is_struct, "is_struct");
VNL_BUILTIN(point_distance, "point_distance");
VNL_BUILTIN(random, "random");
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(d);
VNL_VAR(free);
VNL_VAR(silent);
VNL_VAR(finished);
VNL_VAR(myc_knots);
VNL_VAR(myc_growths);
VNL_VAR(myc_burst_queue);
VNL_VAR(myc_burst_growing);
VNL_VAR(myc_burst_sounded);
VNL_VAR(myc_min_growth_len);
VNL_VAR(myc_measure_allowed_len_from);
VNL_VAR(myc_add_growth_from);
VNL_STRING(cave_burst_per_frame, "cave_burst_per_frame");
VNL_STRING(cave_burst_max_growing, "cave_burst_max_growing");

namespace {
// Turns NaN and infinity into 0. The sort below depends on this, since a NaN distance would break
// the ordering that std::stable_sort requires.
double Num(const RValue& v) {
    const double d = vnl::Real(v);
    return std::isfinite(d) ? d : 0.0;
}
int Length(CInstance* self, CInstance* other, const RValue& a) {
    if (!vnl::Truth(VNL_CALL(is_array, a))) return 0;
    return int(vnl::Real(VNL_CALL(array_length, a)));
}
double Vis(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return Num(vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key));
}
}  // namespace

VNL_SCRIPT(myc_node_burst) {
    VNL_LINE(10);
    struct Entry {
        double x, y, d;
    };
    const double ox = Num(VNL_ARG(0)), oy = Num(VNL_ARG(1));
    std::vector<Entry> entries;
    const vnl::Local knots = vnl::Get(self, var_myc_knots);
    for (int i = 0, n = Length(self, other, knots); i < n; ++i) {
        const vnl::Local k = vnl::Item(knots, i);
        if (!vnl::Truth(VNL_CALL(is_struct, k))) continue;
        const double kx = Num(vnl::GetOn(k, var_x)), ky = Num(vnl::GetOn(k, var_y));
        entries.push_back({kx, ky, Num(VNL_CALL(point_distance, ox, oy, kx, ky))});
    }
    // Stable, so knots equally far from the cave keep their order in the knot list.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.d < b.d; });
    // A new array: the waiting rest first, then this burst's knots.
    vnl::Local queue = vnl::Array(self);
    const vnl::Local old = vnl::Get(self, var_myc_burst_queue);
    for (int i = 0, n = Length(self, other, old); i < n; ++i) VNL_CALL(array_push, queue, vnl::Item(old, i));
    // Distances are ordered only within one burst: if entries at 50 and 90 are still waiting, new
    // ones at 10 and 20 queue up behind them.
    for (const Entry& e : entries) {
        vnl::Local r = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::RootScope root(r);
        vnl::SetOn(r, var_x, e.x);
        vnl::SetOn(r, var_y, e.y);
        vnl::SetOn(r, var_d, e.d);
        VNL_CALL(array_push, queue, r);
    }
    vnl::Set(self, var_myc_burst_queue, queue);
    return result;
}

VNL_SCRIPT(myc_node_burst_step) {
    VNL_LINE(20);
    const vnl::Local queue = vnl::Get(self, var_myc_burst_queue);
    int waiting = Length(self, other, queue);
    // The run ends here, on the first step after the last entry was taken, so the next burst can
    // be heard again.
    if (waiting == 0) {
        vnl::Set(self, var_myc_burst_growing, vnl::Array(self));
        vnl::Set(self, var_myc_burst_sounded, false);
        return result;
    }
    VNL_LINE(22);
    vnl::Local growing = vnl::Array(self);
    const vnl::Local was = vnl::Get(self, var_myc_burst_growing);
    for (int i = 0, n = Length(self, other, was); i < n; ++i) {
        const vnl::Local g = vnl::Item(was, i);
        // Rebuilds the list from growths still under way; each finished one frees a place under
        // the cap.
        if (vnl::Truth(VNL_CALL(is_struct, g)) && !vnl::Truth(vnl::GetOn(g, var_finished))) VNL_CALL(array_push, growing, g);
    }
    vnl::Set(self, var_myc_burst_growing, growing);
    // With 3 a frame, a cap of 10 and 8 growing, the budget is 2. At 10 growing it is 0, so
    // nothing is taken and the queue waits.
    const double budget = std::min(std::max(1.0, Vis(self, other, str_cave_burst_per_frame)),
                                   Vis(self, other, str_cave_burst_max_growing) - Length(self, other, growing));
    // The entries are taken from the front; the rest is kept as a new array.
    int taken = 0;
    for (double started = 0; taken < waiting && started < budget; ++taken) {
        VNL_LINE(24);
        const vnl::Local e = vnl::Item(queue, taken);
        const double dir = Num(VNL_CALL(random, 360));
        const vnl::Local ex = vnl::GetOn(e, var_x), ey = vnl::GetOn(e, var_y);
        const double len = Num(vnl::CallMethod(self, other, vnl::Get(self, var_myc_measure_allowed_len_from), ex, ey, dir,
                                               vnl::CallScript(self, other, scr_upgrades::vnl_Script_myc_shot_range)));
        // Counted before the length test, so an attempt that is too short uses up budget too. Its
        // entry is also taken and not tried again.
        started += 1;
        if (len < Num(vnl::Get(self, var_myc_min_growth_len))) continue;
        vnl::Local opts = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::RootScope root(opts);
        vnl::SetOn(opts, var_free, true);
        vnl::SetOn(opts, var_silent, vnl::Get(self, var_myc_burst_sounded));
        VNL_LINE(26);
        if (vnl::Truth(vnl::CallMethod(self, other, vnl::Get(self, var_myc_add_growth_from), ex, ey, dir, len, opts))) {
            vnl::Set(self, var_myc_burst_sounded, true);
            const vnl::Local gs = vnl::Get(self, var_myc_growths);
            const int n = Length(self, other, gs);
            // Finds the new growth as the last one in myc_growths, which relies on a successful
            // add appending at the end. The list is read after the call for that reason.
            if (n > 0) VNL_CALL(array_push, vnl::Get(self, var_myc_burst_growing), vnl::Item(gs, n - 1));
        }
    }
    vnl::Local rest = vnl::Array(self);
    for (int i = taken; i < waiting; ++i) VNL_CALL(array_push, rest, vnl::Item(queue, i));
    vnl::Set(self, var_myc_burst_queue, rest);
    return result;
}

}  // namespace burst
}  // namespace obj_mycelium_controller
