// scr_skilltree: the organic hyphae of the upgrade tree. A hypha is built
// once in tree units from its two end points and its node's seed: a main
// strand (an aimed walk of 14 steps) and seeded side branches sprouting from
// it, each stamped into cells; the cache keeps one per node, keyed by the
// geometry, and the growth step asks for its length.
#include <algorithm>
#include <cmath>
#include <vector>

#include "game/scr_balance/scr_balance.h"
#include "game/scr_skilltree/scr_skilltree.h"
#include "game/scr_upgrades/scr_upgrades.h"
#include "game/scr_visual/scr_visual.h"

namespace scr_skilltree::hyphae {

// Turns two end points and an id into a cached shape that the drawing code can reveal step by
// step. The getter compares a text key with the stored one and either returns the stored record or
// builds a new one, handing the builder a seed made from the id. The builder calls the walk and
// then the cell stamper for each strand, and records where each branch starts and how long it is
// as fractions of the main strand. The records live in one global table, shared with the length
// query, which only reads it. The drawing code writes its baked buffer into the same record, so a
// replaced record gives that buffer up first.
VNL_BUILTIN(hypha_new_object, "@@NewVNLObject@@");
VNL_BUILTIN(hypha_point_distance, "point_distance");
VNL_BUILTIN(hypha_point_direction, "point_direction");
VNL_BUILTIN(hypha_array_push, "array_push");
VNL_BUILTIN(hypha_string, "string");
VNL_BUILTIN(variable_global_exists, "variable_global_exists");
VNL_BUILTIN(hypha_struct_get, "variable_struct_get");
VNL_BUILTIN(hypha_struct_set, "variable_struct_set");
VNL_BUILTIN(variable_struct_exists, "variable_struct_exists");
VNL_BUILTIN(vertex_delete_buffer, "vertex_delete_buffer");
VNL_VAR(tree_hyphae);
VNL_VAR(branches);
VNL_VAR(vbuf);
VNL_VAR(total);
VNL_VAR(main_len);
VNL_VAR(cells);
VNL_VAR(start);
VNL_VAR(span);
VNL_VAR(key);
VNL_VAR(hypha);
VNL_VAR(parent);
VNL_STRING(tree_hypha_width, "tree_hypha_width");
VNL_STRING(growth_jitter, "growth_jitter");
VNL_STRING(tree_hypha_wander_max, "tree_hypha_wander_max");
VNL_STRING(tree_hypha_side_max, "tree_hypha_side_max");
VNL_STRING(growth_side_branches, "growth_side_branches");
// The names ending in _name are text for builtins that look things up by string. They must stay
// spelled like the variable records used for direct access.
VNL_STRING(tree_hyphae_name, "tree_hyphae");
VNL_STRING(main_len_name, "main_len");
VNL_STRING(vbuf_name, "vbuf");
VNL_STRING(colon, ":");
VNL_STRING(version, ":v5");

namespace {

double VisOf(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::Real(vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key));
}

// Packs one strand for drawing. Start and span are fractions of the main strand's length, so the
// main strand itself is 0 and 1.
vnl::Local Branch(CInstance* self, CInstance* other, const vnl::Local& cells, double start, double span) {
    vnl::Local b = vnl::EmptyStruct(self, other, fn_hypha_new_object);
    vnl::RootScope keep(b);
    vnl::SetOn(b, var_cells, cells);
    vnl::SetOn(b, var_start, start);
    vnl::SetOn(b, var_span, span);
    return b;
}

// Yields 0 when p is no struct or lacks the member, so bad input gives a coordinate at the origin.
double Coord(const RValue& p, bool y) {
    const RValue* v = RValue_Kind(&p) == VALUE_OBJECT ? p.pObj->FindVariable(y ? "y" : "x") : nullptr;
    return v != nullptr ? RValue_AsReal(v) : 0;
}

}  // namespace

// tree_hypha_build(ax, ay, bx, by, seed, bend): {branches, vbuf -1, total,
// main_len}: the main strand and the side branches, from the seed alone.
VNL_SCRIPT(tree_hypha_build) {
    VNL_LINE(1);
    const double ax = vnl::Real(VNL_ARG(0)), ay = vnl::Real(VNL_ARG(1)), bx = vnl::Real(VNL_ARG(2)), by = vnl::Real(VNL_ARG(3));
    const double seed = vnl::Real(VNL_ARG(4));
    const vnl::Local bend = vnl::Value(VNL_ARG(5));
    const double len = vnl::Real(VNL_CALL(hypha_point_distance, ax, ay, bx, by));
    const double width = VisOf(self, other, str_tree_hypha_width);
    // The drift grows with the distance between the ends until the cap takes over: at length 200
    // and a jitter of 0.5 it is 10, or the cap if that is lower.
    const double amp = std::min(len * VisOf(self, other, str_growth_jitter) * 0.1, VisOf(self, other, str_tree_hypha_wander_max));
    VNL_LINE(2);
    // Direction and length are passed as 0 because a walk with a target works out both itself. Its
    // drift fades out at both ends, so the strand still meets (bx, by).
    const vnl::Local main = VNL_CALL_SCRIPT(tree_hypha_walk, ax, ay, 0, 0, 14, amp, seed, bx, by, bend);
    vnl::Local h = vnl::EmptyStruct(self, other, fn_hypha_new_object);
    vnl::RootScope keepH(h);
    vnl::SetOn(h, var_branches, vnl::Array(self));
    const vnl::Local branches = vnl::GetOn(h, var_branches);
    VNL_CALL(hypha_array_push, branches, Branch(self, other, VNL_CALL_SCRIPT(tree_hypha_cells, main, width), 0, 1));
    VNL_LINE(3);
    const double count = vnl::Real(vnl::CallScript(self, other, scr_balance::vnl_Script_bal, str_growth_side_branches));
    const int32_t n = RValue_Kind(&main) == VALUE_ARRAY ? main.pRefArray->length : 0;
    // cum[i] is the distance walked from the root to point i, drift included, so it has one entry
    // per point.
    std::vector<double> cum{0};
    double mainLen = 0;
    for (int32_t i = 1; i < n; ++i) {
        const vnl::Local a = vnl::Item(main, i - 1), b = vnl::Item(main, i);
        mainLen += vnl::Real(VNL_CALL(hypha_point_distance, Coord(a, false), Coord(a, true), Coord(b, false), Coord(b, true)));
        cum.push_back(mainLen);
    }
    VNL_LINE(4);
    double reach = 1;
    const double sideMax = VisOf(self, other, str_tree_hypha_side_max);
    for (double b = 0; vnl::Less(b, count); b += 1) {
        // Picks the point the branch sprouts from, clear of the first two points and the tip: a
        // noise of 0.5 gives 2 + floor(5.5) = 7. The noise offsets 20, 40, 60 and 80 keep the four
        // choices of a branch apart, without overlap for up to 20 branches.
        const int32_t at = int32_t(2 + std::floor(std::fabs(strand::Noise(seed, 20 + b)) * (14 - 3)));
        if (at + 1 >= n) break;  // only with a walk shorter than its 15 points
        const vnl::Local p = vnl::Item(main, at), q = vnl::Item(main, at + 1);
        const double side = strand::Noise(seed, 40 + b) > 0 ? 1 : -1;
        // The branch leaves the local course of the strand by 25 to 55 degrees, to the side chosen
        // above; a noise of 0.5 gives 40.
        const vnl::Local dir = vnl::Add(VNL_CALL(hypha_point_direction, Coord(p, false), Coord(p, true), Coord(q, false), Coord(q, true)),
                                        side * (25 + 30 * std::fabs(strand::Noise(seed, 60 + b))));
        // Between 0.17 and 0.44 of the straight distance, before the cap: at length 200 and noise
        // 0.5 it is 61.
        const double sideLen = std::min(len * (0.17 + 0.27 * std::fabs(strand::Noise(seed, 80 + b))), sideMax);
        // The undefined target makes this a free walk along dir. The shifted seed gives each
        // branch a drift of its own.
        const vnl::Local walk = VNL_CALL_SCRIPT(tree_hypha_walk, Coord(p, false), Coord(p, true), dir, sideLen, 6, amp * 0.69,
                                                seed + 11.3 * (b + 1), vnl::Local(), vnl::Local());
        // With a main strand of 200, a sprout at 150 and a side length of 61, start is 0.75 and
        // span 0.305. The floor of 1 avoids dividing by zero when both ends coincide.
        const double start = cum[size_t(at)] / std::max(1.0, mainLen), span = sideLen / std::max(1.0, mainLen);
        VNL_CALL(hypha_array_push, branches,
                 Branch(self, other, VNL_CALL_SCRIPT(tree_hypha_cells, walk, width * 0.66), start, span));
        // The example branch ends at 1.055, past the main strand's tip. Drawing multiplies
        // progress by this total, so full progress also completes the longest branch.
        reach = std::max(reach, start + span);
    }
    VNL_LINE(5);
    // A negative value means not baked yet; tree_hypha_draw tests for it and stores its buffer
    // here.
    vnl::SetOn(h, var_vbuf, -1);
    vnl::SetOn(h, var_total, reach);
    vnl::SetOn(h, var_main_len, mainLen);
    VNL_RETURN(h);
}

// tree_hypha_get(id, ax, ay, bx, by, bend): the id's cached hypha while its
// geometry key holds; otherwise a new build replaces the entry, the old
// baked buffer deleted and the old record told so (vbuf -1).
VNL_SCRIPT(tree_hypha_get) {
    VNL_LINE(1);
    const vnl::Local id = vnl::Value(VNL_ARG(0));
    const vnl::Local bend = vnl::Value(VNL_ARG(5));
    if (!vnl::Truth(VNL_CALL(variable_global_exists, str_tree_hyphae_name))) {
        vnl::SetGlobal(var_tree_hyphae, vnl::EmptyStruct(self, other, fn_hypha_new_object));
    }
    const vnl::Local table = vnl::GetGlobal(var_tree_hyphae);
    VNL_LINE(2);
    // Ends (0, 0) and (100, 50) with width 4 give "0:0:100:50:4:v5"; a bend at (60, 10) puts
    // "60:10" before the suffix. Width belongs in the key because the cells are stamped with it.
    vnl::Local key = VNL_CALL(hypha_string, VNL_ARG(1));
    for (int i = 2; i <= 4; ++i) key = vnl::Add(vnl::Add(key, str_colon), VNL_CALL(hypha_string, VNL_ARG(i)));
    key = vnl::Add(vnl::Add(key, str_colon), VNL_CALL(hypha_string, vnl::CallScript(self, other, scr_visual::vnl_Script_vis, str_tree_hypha_width)));
    if (RValue_Kind(&bend) != VALUE_UNDEFINED) {
        key = vnl::Add(vnl::Add(key, str_colon), VNL_CALL(hypha_string, Coord(bend, false)));
        key = vnl::Add(vnl::Add(key, str_colon), VNL_CALL(hypha_string, Coord(bend, true)));
    }
    key = vnl::Add(key, str_version);
    VNL_LINE(3);
    const vnl::Local entry = VNL_CALL(hypha_struct_get, table, id);
    // The undefined test must come first, since an id not yet in the table has no key to read.
    if (RValue_Kind(&entry) != VALUE_UNDEFINED && vnl::Equal(vnl::GetOn(entry, var_key), key)) {
        VNL_RETURN(vnl::GetOn(entry, var_hypha));
    }
    VNL_LINE(4);
    if (RValue_Kind(&entry) != VALUE_UNDEFINED) {
        const vnl::Local old = vnl::GetOn(entry, var_hypha);
        if (vnl::Truth(VNL_CALL(variable_struct_exists, old, str_vbuf_name)) && vnl::GreaterEqual(vnl::GetOn(old, var_vbuf), 0)) {
            // Vertex buffers are not garbage collected, so this one has to be deleted before the
            // table drops its record.
            VNL_CALL(vertex_delete_buffer, vnl::GetOn(old, var_vbuf));
            // A holder of the old record must not submit the deleted buffer.
            vnl::SetOn(old, var_vbuf, -1);
        }
    }
    VNL_LINE(5);
    const vnl::Local h = VNL_CALL_SCRIPT(tree_hypha_build, VNL_ARG(1), VNL_ARG(2), VNL_ARG(3), VNL_ARG(4),
                                         vnl::CallScript(self, other, strand::vnl_Script_tree_seed, id), bend);
    vnl::Local e = vnl::EmptyStruct(self, other, fn_hypha_new_object);
    vnl::RootScope keep(e);
    vnl::SetOn(e, var_key, key);
    vnl::SetOn(e, var_hypha, h);
    VNL_CALL(hypha_struct_set, table, id, e);
    VNL_RETURN(h);
}

// tree_hypha_length(id): main_len x total of the id's built hypha; before
// one is built, 1.3 x the layout distance to its parent; 1 for the root or
// an unknown id.
VNL_SCRIPT(tree_hypha_length) {
    // Reads whatever is cached without checking the key, and never builds.
    VNL_LINE(1);
    if (vnl::Truth(VNL_CALL(variable_global_exists, str_tree_hyphae_name))) {
        const vnl::Local entry = VNL_CALL(hypha_struct_get, vnl::GetGlobal(var_tree_hyphae), VNL_ARG(0));
        if (RValue_Kind(&entry) != VALUE_UNDEFINED) {
            const vnl::Local h = vnl::GetOn(entry, var_hypha);
            if (vnl::Truth(VNL_CALL(variable_struct_exists, h, str_main_len_name))) {
                // Turns the fraction back into tree units: 200 x 1.055 = 211, the reach at full
                // growth.
                VNL_RETURN(vnl::Mul(vnl::GetOn(h, var_main_len), vnl::GetOn(h, var_total)));
            }
        }
    }
    VNL_LINE(2);
    const vnl::Local def = vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_def, VNL_ARG(0));
    if (RValue_Kind(&def) != VALUE_OBJECT) VNL_RETURN(1);
    const vnl::Local parent = vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_def, vnl::GetOn(def, var_parent));
    if (RValue_Kind(&parent) != VALUE_OBJECT) VNL_RETURN(1);
    const vnl::Local a = vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_tree_pos, parent);
    vnl::RootScope ka(a);
    const vnl::Local b = vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_tree_pos, def);
    vnl::RootScope kb(b);
    // The estimate lies above the straight distance: nodes 100 apart give 130.
    VNL_RETURN(vnl::Mul(VNL_CALL(hypha_point_distance, Coord(a, false), Coord(a, true), Coord(b, false), Coord(b, true)), 1.3));
}

}  // namespace scr_skilltree::hyphae
