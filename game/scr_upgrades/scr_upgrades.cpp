// scr_upgrades: the upgrade tree of 32 nodes, the player's points and levels,
// the queries the HUD's tree view asks, buying, the growth of the tree view's
// strands, and the nine strand statistics the levels change.
//
// The global code binds every function of the asset to the global of its
// name, as a method of the global struct.
#include "game/scr_upgrades/scr_upgrades.h"

#include "game/scr_balance/scr_balance.h"
#include "game/scr_skilltree/scr_skilltree.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_weather/scr_weather.h"

namespace scr_upgrades {

// Turns a constant table of nodes into script records, then answers questions about them by node
// id. The state sits in four globals: the records in upgrade_defs, bought levels in
// upgrade_levels, unspent points in upgrade_points and strand growth from 0 to 1 in upgrade_grow.
// Queries find a record through upg_def and read its tuning through the key names stored on it;
// upg_can_buy and upg_state combine requirement, limit and price, and upg_buy spends points and
// raises a level. The statistics at the end read levels through upg_bonus. upgrades_init must run
// before the queries, because it creates all four globals.
VNL_UNIT();
VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_BUILTIN(variable_struct_set, "variable_struct_set");
VNL_BUILTIN(variable_struct_exists, "variable_struct_exists");
VNL_BUILTIN(power, "power");
VNL_BUILTIN(ceil, "ceil");
VNL_BUILTIN(round, "round");
VNL_BUILTIN(max, "max");
VNL_BUILTIN(min, "min");
VNL_BUILTIN(clamp, "clamp");
VNL_VAR(upgrade_points);
// A struct from node id to level. A node gets an entry when it is first bought, so a missing entry
// means level 0; origin is the exception and is given 1 at the start.
VNL_VAR(upgrade_levels);
VNL_VAR(upgrade_trunks);
VNL_VAR(upgrade_defs);
// A struct from node id to how far that node's strand has grown, where 1 is complete. It follows
// the levels with a delay and has no say in what can be bought.
VNL_VAR(upgrade_grow);
VNL_VAR(balance);
VNL_VAR(id);
VNL_VAR(trunk);
VNL_VAR(kind);
VNL_VAR(parent);
VNL_VAR(req);
VNL_VAR(tier);
VNL_VAR(px);
VNL_VAR(py);
VNL_VAR(bx);
VNL_VAR(by);
VNL_VAR(available);
VNL_VAR(icon);
// The max_key, step_key and cost_key members hold names of balance entries, not numbers. The value
// is looked up at each query, so a change in the tuning table takes effect without rebuilding the
// records.
VNL_VAR(max_key);
VNL_VAR(step_key);
VNL_VAR(cost_key);
VNL_VAR(x);
VNL_VAR(y);
VNL_STRING(empty, "");
VNL_STRING(origin, "origin");
VNL_STRING(root, "root");
VNL_STRING(level, "level");
VNL_STRING(unlock, "unlock");
VNL_STRING(ghost, "ghost");
VNL_STRING(locked, "locked");
VNL_STRING(maxed, "maxed");
VNL_STRING(ready, "ready");
VNL_STRING(owned, "owned");
VNL_STRING(short_, "short");
VNL_STRING(upg_, "upg_");
VNL_STRING(max_level_, "_max_level");
VNL_STRING(per_level_, "_per_level");
VNL_STRING(cost_, "_cost");
VNL_STRING(cost_growth_, "_cost_growth");
VNL_STRING(bx, "bx");
VNL_STRING(upgrade_cost_base, "upgrade_cost_base");
VNL_STRING(upgrade_cost_growth, "upgrade_cost_growth");
VNL_STRING(upgrade_cost_tier_mult, "upgrade_cost_tier_mult");
VNL_STRING(tree_layout_scale_x, "tree_layout_scale_x");
VNL_STRING(tree_layout_scale_y, "tree_layout_scale_y");
VNL_STRING(tree_grow_speed, "tree_grow_speed");
VNL_STRING(base_shot_range, "base_shot_range");
VNL_STRING(upg_shot_range_max_level, "upg_shot_range_max_level");
VNL_STRING(upg_shot_range_per_level, "upg_shot_range_per_level");
VNL_STRING(base_shot_spread, "base_shot_spread");
VNL_STRING(base_shot_water_cost, "base_shot_water_cost");
VNL_STRING(base_node_food_cost, "base_node_food_cost");
VNL_STRING(base_random_node_chance, "base_random_node_chance");
VNL_STRING(base_hardsoil_penetration, "base_hardsoil_penetration");
VNL_STRING(shot_range, "shot_range");
VNL_STRING(shot_width, "shot_width");
VNL_STRING(water_efficiency, "water_efficiency");
VNL_STRING(node_efficiency, "node_efficiency");
VNL_STRING(budding_chance, "budding_chance");
VNL_STRING(soil_penetration, "soil_penetration");
VNL_STRING(digger_length, "digger_length");

// The 25 global names.
VNL_VAR(upgrades_init);
VNL_VAR(upg_def);
VNL_VAR(upg_tree_pos);
VNL_VAR(upg_tree_via);
VNL_VAR(upg_children);
VNL_VAR(upg_level);
VNL_VAR(upg_max_level);
VNL_VAR(upg_bonus);
VNL_VAR(upg_is_owned);
VNL_VAR(upg_requirement_met);
VNL_VAR(upg_cost);
VNL_VAR(upg_can_buy);
VNL_VAR(upg_buy);
VNL_VAR(upg_state);
VNL_VAR(upgrades_grow_step);
VNL_VAR(upg_grow);
VNL_VAR(myc_shot_range);
VNL_VAR(myc_shot_range_max);
VNL_VAR(myc_digger_range);
VNL_VAR(myc_shot_spread);
VNL_VAR(myc_shot_water_cost);
VNL_VAR(myc_shot_water_rate);
VNL_VAR(myc_node_food_cost);
VNL_VAR(myc_budding_chance);
VNL_VAR(myc_soil_penetration);

// Makes the functions reachable by name and nothing more. No points, levels or records exist until
// upgrades_init is called.
VNL_GLOBAL_SCRIPT(scr_upgrades) {
    vnl::SetGlobal(var_upgrades_init, vnl::Method(self, vnl_Script_upgrades_init));
    vnl::SetGlobal(var_upg_def, vnl::Method(self, vnl_Script_upg_def));
    vnl::SetGlobal(var_upg_tree_pos, vnl::Method(self, vnl_Script_upg_tree_pos));
    vnl::SetGlobal(var_upg_tree_via, vnl::Method(self, vnl_Script_upg_tree_via));
    vnl::SetGlobal(var_upg_children, vnl::Method(self, vnl_Script_upg_children));
    vnl::SetGlobal(var_upg_level, vnl::Method(self, vnl_Script_upg_level));
    vnl::SetGlobal(var_upg_max_level, vnl::Method(self, vnl_Script_upg_max_level));
    vnl::SetGlobal(var_upg_bonus, vnl::Method(self, vnl_Script_upg_bonus));
    vnl::SetGlobal(var_upg_is_owned, vnl::Method(self, vnl_Script_upg_is_owned));
    vnl::SetGlobal(var_upg_requirement_met, vnl::Method(self, vnl_Script_upg_requirement_met));
    vnl::SetGlobal(var_upg_cost, vnl::Method(self, vnl_Script_upg_cost));
    vnl::SetGlobal(var_upg_can_buy, vnl::Method(self, vnl_Script_upg_can_buy));
    vnl::SetGlobal(var_upg_buy, vnl::Method(self, vnl_Script_upg_buy));
    vnl::SetGlobal(var_upg_state, vnl::Method(self, vnl_Script_upg_state));
    vnl::SetGlobal(var_upgrades_grow_step, vnl::Method(self, vnl_Script_upgrades_grow_step));
    vnl::SetGlobal(var_upg_grow, vnl::Method(self, vnl_Script_upg_grow));
    vnl::SetGlobal(var_myc_shot_range, vnl::Method(self, vnl_Script_myc_shot_range));
    vnl::SetGlobal(var_myc_shot_range_max, vnl::Method(self, vnl_Script_myc_shot_range_max));
    vnl::SetGlobal(var_myc_digger_range, vnl::Method(self, vnl_Script_myc_digger_range));
    vnl::SetGlobal(var_myc_shot_spread, vnl::Method(self, vnl_Script_myc_shot_spread));
    vnl::SetGlobal(var_myc_shot_water_cost, vnl::Method(self, vnl_Script_myc_shot_water_cost));
    vnl::SetGlobal(var_myc_shot_water_rate, vnl::Method(self, vnl_Script_myc_shot_water_rate));
    vnl::SetGlobal(var_myc_node_food_cost, vnl::Method(self, vnl_Script_myc_node_food_cost));
    vnl::SetGlobal(var_myc_budding_chance, vnl::Method(self, vnl_Script_myc_budding_chance));
    vnl::SetGlobal(var_myc_soil_penetration, vnl::Method(self, vnl_Script_myc_soil_penetration));
    return result;
}

namespace {

// One row of the node table. kind: 'r' root, 'l' level, 'u' unlock. icon -1
// for none, else a sprite index.
struct NodeRow {
    const char* id;
    const char* trunk;
    char kind;
    // Id of the node that must reach level 1 first. It must match the id of another row exactly,
    // as a parent that matches no row stays at level 0 and keeps this node locked.
    const char* parent;
    // tier feeds the price of level nodes: tiers up to 1 cost the plain base, and each tier above
    // that multiplies by the tier factor once more.
    double tier, px, py;
    bool bend;
    double bx, by;
    int icon;
};

// Row order becomes the order of upgrade_defs and so the order in which upg_children lists nodes.
// An id is also part of the balance keys: shot_range leads to upg_shot_range_max_level, so
// renaming a row means renaming its tuning entries and its key in upgrade_levels.
constexpr NodeRow kNodes[] = {
    {"origin", "", 'r', "", -0.5, 0, 0, false, 0, 0, 75},
    {"shot_range", "hyphae", 'l', "origin", 1, -775, 103, false, 0, 0, -1},
    {"shot_width", "hyphae", 'l', "origin", 2, -558, 185, false, 0, 0, -1},
    {"water_efficiency", "hyphae", 'l', "origin", 2, -288, 245, false, 0, 0, -1},
    {"budding_chance", "hyphae", 'l', "origin", 2, 289, 245, false, 0, 0, -1},
    {"node_efficiency", "hyphae", 'l', "origin", 3, 554, 185, false, 0, 0, -1},
    {"soil_penetration", "hyphae", 'l', "origin", 3, 780, 103, false, 0, 0, -1},
    {"unlock_absorption", "enzymes", 'u', "origin", 1, 0, 290, false, 0, 0, 69},
    {"absorption_speed", "enzymes", 'l', "unlock_absorption", 2, -161, 405, false, 0, 0, -1},
    {"absorption_yield", "enzymes", 'l', "unlock_absorption", 2, 0, 407, false, 0, 0, -1},
    {"unlock_protein", "enzymes", 'u', "unlock_absorption", 3, 166, 405, false, 0, 0, -1},
    {"unlock_repeller", "fruiting", 'u', "origin", 2, -820, -118, true, -406, 40, 54},
    {"repeller_autoregen", "fruiting", 'l', "unlock_repeller", 3, -904, -272, false, 0, 0, -1},
    {"repeller_regen_cost", "fruiting", 'l', "unlock_repeller", 3, -739, -275, false, 0, 0, -1},
    {"unlock_predator", "fruiting", 'u', "origin", 1, -408, -113, false, 0, 0, 77},
    {"predator_digestion", "fruiting", 'l', "unlock_predator", 2, -486, -275, false, 0, 0, -1},
    {"predator_yield", "fruiting", 'l', "unlock_predator", 2, -328, -275, false, 0, 0, -1},
    {"unlock_tree", "fruiting", 'u', "origin", 2, 407, -105, false, 0, 0, 115},
    {"tree_water_yield", "fruiting", 'l', "unlock_tree", 3, 328, -272, false, 0, 0, -1},
    {"tree_drop_rate", "fruiting", 'l', "unlock_tree", 3, 488, -272, false, 0, 0, -1},
    {"unlock_parasitism", "enzymes", 'u', "origin", 3, 820, -105, true, 406, 40, 20},
    {"parasitism_speed", "enzymes", 'l', "unlock_parasitism", 4, 741, -272, false, 0, 0, -1},
    {"parasitism_yield", "enzymes", 'l', "unlock_parasitism", 4, 901, -272, false, 0, 0, -1},
    {"unlock_spore", "fruiting", 'u', "origin", 1, 0, -178, false, 0, 0, 95},
    {"spore_count", "fruiting", 'l', "unlock_spore", 2, -126, -345, false, 0, 0, -1},
    {"spore_quality", "fruiting", 'l', "unlock_spore", 2, 0, -345, false, 0, 0, -1},
    {"spore_lightness", "fruiting", 'l', "unlock_spore", 3, 127, -345, false, 0, 0, -1},
    {"unlock_experience", "fruiting", 'u', "origin", 3, 0, -520, false, 0, 0, 52},
    {"unlock_digger", "hyphae", 'u', "origin", 4, -397, -467, false, 0, 0, 46},
    {"digger_length", "hyphae", 'l', "unlock_digger", 5, -397, -632, false, 0, 0, -1},
    {"unlock_stinky", "fruiting", 'u', "origin", 4, 397, -467, false, 0, 0, 105},
    {"stinky_width", "fruiting", 'l', "unlock_stinky", 5, 397, -632, false, 0, 0, -1},
};

vnl::Local Text(const char* s) {
    vnl::Local v;
    RValue_SetString(&v, s);
    return v;
}

// A sprite asset of the data file, as compiled code names one.
vnl::Local SpriteRef(int index) {
    constexpr uint64_t kRefTypeSprite = 0x01000001;
    vnl::Local ref;
    ref.kind = VALUE_REF;
    // The cast to uint32_t keeps the index inside the lower 32 bits; a sign-extended value would
    // overwrite the type.
    ref.v64 = int64_t(kRefTypeSprite << 32 | uint32_t(index));
    return ref;
}

// Reads one number of the gameplay tuning by key. Prices, limits and statistics come through here,
// while layout and growth speed come through Vis.
vnl::Local Bal(CInstance* self, CInstance* other, const RValue& key) {
    return vnl::CallScript(self, other, scr_balance::vnl_Script_bal, key);
}
vnl::Local Vis(CInstance* self, CInstance* other, const RValue& key) {
    return vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key);
}

// Answers 0 when the length is not a number, so a loop over such a value runs no passes.
int Length(CInstance* self, CInstance* other, const RValue& a) {
    const vnl::Local n = VNL_CALL(array_length, a);
    return RValue_Kind(&n) == VALUE_NUMBER ? int(n.val) : 0;
}

// bonus(id): upg_bonus of the upgrade.
vnl::Local Bonus(CInstance* self, CInstance* other, const vnl::ConstString& id);

}  // namespace

// Resets the whole tree, so a second call discards points and levels. The order matters: the
// growth pass at the end asks upg_is_owned, which needs upgrade_levels to be filled already.
VNL_SCRIPT(upgrades_init) {
    VNL_LINE(1);
    vnl::SetGlobal(var_upgrade_points, 0);
    VNL_LINE(2);
    vnl::SetGlobal(var_upgrade_levels, vnl::EmptyStruct(self, other, fn_NewVNLObject));
    // With origin at level 1, the nodes that hang directly from it meet their requirement of 1
    // from the start.
    VNL_CALL(variable_struct_set, vnl::GetGlobal(var_upgrade_levels), str_origin, 1);
    VNL_LINE(3);
    vnl::SetGlobal(var_upgrade_trunks, vnl::Array(self));
    VNL_LINE(4);
    vnl::SetGlobal(var_upgrade_defs, vnl::Array(self));
    for (const NodeRow& n : kNodes) {
        vnl::Local d = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        VNL_CALL(array_push, vnl::GetGlobal(var_upgrade_defs), d);  // held where the collector sees it
        const vnl::Local id = Text(n.id);
        vnl::SetOn(d, var_id, id);
        vnl::SetOn(d, var_trunk, Text(n.trunk));
        // The one-letter kind becomes the string that the queries compare against. Letters other
        // than r and l end up as unlock.
        vnl::SetOn(d, var_kind, n.kind == 'r' ? vnl::Value(str_root) : n.kind == 'l' ? vnl::Value(str_level) : vnl::Value(str_unlock));
        vnl::SetOn(d, var_parent, Text(n.parent));
        // The level the parent must have. One is enough for every child, so a parent with several
        // levels opens its children at its first.
        vnl::SetOn(d, var_req, n.kind == 'r' ? 0 : 1);
        vnl::SetOn(d, var_tier, n.tier);
        vnl::SetOn(d, var_px, n.px);
        vnl::SetOn(d, var_py, n.py);
        // Straight strands get no bx or by member at all. upg_tree_via relies on that absence and
        // not on a zero, since 0 is a valid coordinate.
        if (n.bend) {
            vnl::SetOn(d, var_bx, n.bx);
            vnl::SetOn(d, var_by, n.by);
        }
        vnl::SetOn(d, var_available, true);
        // The icon is either a sprite reference or the number -1, so a reader must tell the two
        // apart before drawing.
        if (n.icon >= 0) vnl::SetOn(d, var_icon, SpriteRef(n.icon));
        else vnl::SetOn(d, var_icon, -1);
        if (n.kind == 'l') {
            // Level nodes carry a limit and a step, unlock nodes a price. For digger_length the
            // two keys are upg_digger_length_max_level and upg_digger_length_per_level; for
            // unlock_tree the price key is upg_unlock_tree_cost.
            vnl::SetOn(d, var_max_key, vnl::Add(vnl::Add(str_upg_, id), str_max_level_));
            vnl::SetOn(d, var_step_key, vnl::Add(vnl::Add(str_upg_, id), str_per_level_));
        } else if (n.kind == 'u') {
            vnl::SetOn(d, var_cost_key, vnl::Add(vnl::Add(str_upg_, id), str_cost_));
        }
    }
    VNL_LINE(5);
    vnl::SetGlobal(var_upgrade_grow, vnl::EmptyStruct(self, other, fn_NewVNLObject));
    const vnl::Local defs = vnl::GetGlobal(var_upgrade_defs);
    for (int i = 0, n = Length(self, other, defs); i < n; ++i) {
        const vnl::Local id = vnl::GetOn(vnl::Item(defs, i), var_id);
        const bool owned = vnl::Truth(VNL_CALL_SCRIPT(upg_is_owned, id));
        // Nodes owned at the start appear fully grown instead of growing in. After the reset above
        // that is origin, with 1, and the others start at 0.
        VNL_CALL(variable_struct_set, vnl::GetGlobal(var_upgrade_grow), id, owned ? 1 : 0);
    }
    return result;
}

// A linear scan that hands back the first record with this id. Callers test the kind of the answer
// for an object, as an id without a record leaves the result untouched.
VNL_SCRIPT_FIXED(upg_def, 1) {
    VNL_LINE(10);
    const vnl::Local defs = vnl::GetGlobal(var_upgrade_defs);
    // Nothing in the scan can change the table, so its length is read once.
    for (int i = 0, n = Length(self, other, defs); i < n; ++i) {
        vnl::Local d = vnl::Item(defs, i);
        if (vnl::Equal(vnl::GetOn(d, var_id), VNL_ARG(0))) VNL_RETURN(d);
    }
    return result;
}

VNL_SCRIPT_FIXED(upg_tree_pos, 1) {
    VNL_LINE(20);
    vnl::Local p = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    // Keeps the new struct alive for the collector while the Vis calls below run script code.
    vnl::RootScope root(p);
    // With the default scale of 1.95, a px of -775 becomes -1511.25; y has its own factor, so the
    // layout can be stretched in one direction.
    vnl::SetOn(p, var_x, vnl::Mul(vnl::GetOn(VNL_ARG(0), var_px), Vis(self, other, str_tree_layout_scale_x)));
    vnl::SetOn(p, var_y, vnl::Mul(vnl::GetOn(VNL_ARG(0), var_py), Vis(self, other, str_tree_layout_scale_y)));
    VNL_RETURN(p);
}

VNL_SCRIPT_FIXED(upg_tree_via, 1) {
    VNL_LINE(25);
    // Asks for the member by name first, because nodes with a straight strand have no bend point
    // and get no struct here.
    if (!vnl::Truth(VNL_CALL(variable_struct_exists, VNL_ARG(0), str_bx))) return result;
    vnl::Local p = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope root(p);
    vnl::SetOn(p, var_x, vnl::Mul(vnl::GetOn(VNL_ARG(0), var_bx), Vis(self, other, str_tree_layout_scale_x)));
    vnl::SetOn(p, var_y, vnl::Mul(vnl::GetOn(VNL_ARG(0), var_by), Vis(self, other, str_tree_layout_scale_y)));
    VNL_RETURN(p);
}

// Gathers direct children in table order, not grandchildren. A node without children, or an
// unknown id, gives an empty array.
VNL_SCRIPT(upg_children) {
    VNL_LINE(30);
    vnl::Local out = vnl::Array(self);
    const vnl::Local defs = vnl::GetGlobal(var_upgrade_defs);
    for (int i = 0; i < Length(self, other, defs); ++i) {
        vnl::Local d = vnl::Item(defs, i);
        if (vnl::Equal(vnl::GetOn(d, var_parent), VNL_ARG(0))) VNL_CALL(array_push, out, d);
    }
    VNL_RETURN(out);
}

VNL_SCRIPT_FIXED(upg_level, 1) {
    VNL_LINE(40);
    if (RValue_Kind(&VNL_ARG(0)) != VALUE_STRING) VNL_RETURN(0);  // ids are strings; nothing else has an entry
    // The lookup gives undefined for a node that was never bought, and the fallback turns this
    // into 0 so that callers can compare and add.
    VNL_RETURN(VNL_NULLISH(VNL_CALL(variable_struct_get, vnl::GetGlobal(var_upgrade_levels), VNL_ARG(0)), 0));
}

// Unlock nodes and the root have a limit of 1, which makes an unlock a single purchase. Level
// nodes take theirs from the tuning.
VNL_SCRIPT_FIXED(upg_max_level, 1) {
    VNL_LINE(45);
    const vnl::Local d = VNL_CALL_SCRIPT(upg_def, VNL_ARG(0));
    if (RValue_Kind(&d) != VALUE_OBJECT) VNL_RETURN(0);
    if (vnl::Equal(vnl::GetOn(d, var_kind), str_level)) VNL_RETURN(Bal(self, other, vnl::GetOn(d, var_max_key)));
    VNL_RETURN(1);
}

// Level times step: level 3 with a step of 0.1 gives 0.3. Whether that is a share or an absolute
// amount is up to the statistic that uses it. Unlock nodes give 0 even when owned.
VNL_SCRIPT_FIXED(upg_bonus, 1) {
    VNL_LINE(50);
    const vnl::Local d = VNL_CALL_SCRIPT(upg_def, VNL_ARG(0));
    if (RValue_Kind(&d) != VALUE_OBJECT || !vnl::Equal(vnl::GetOn(d, var_kind), str_level)) VNL_RETURN(0);
    VNL_RETURN(vnl::Mul(VNL_CALL_SCRIPT(upg_level, VNL_ARG(0)), Bal(self, other, vnl::GetOn(d, var_step_key))));
}

VNL_SCRIPT_FIXED(upg_is_owned, 1) {
    VNL_LINE(55);
    VNL_RETURN(vnl::Bool(vnl::Greater(VNL_CALL_SCRIPT(upg_level, VNL_ARG(0)), 0)));
}

VNL_SCRIPT_FIXED(upg_requirement_met, 1) {
    VNL_LINE(60);
    const vnl::Local d = VNL_CALL_SCRIPT(upg_def, VNL_ARG(0));
    if (RValue_Kind(&d) != VALUE_OBJECT) VNL_RETURN(false);
    const vnl::Local parent = vnl::GetOn(d, var_parent);
    // A node without a parent has nothing to wait for, so the level comparison below is skipped.
    if (vnl::Equal(parent, str_empty)) VNL_RETURN(true);
    VNL_RETURN(vnl::Bool(vnl::GreaterEqual(VNL_CALL_SCRIPT(upg_level, parent), vnl::GetOn(d, var_req))));
}

// Price of the next level, taken from the current one. It does not look at the limit, so a maxed
// node still gets a number; upg_can_buy and upg_state test the limit before they compare points.
VNL_SCRIPT_FIXED(upg_cost, 1) {
    VNL_LINE(70);
    const vnl::Local d = VNL_CALL_SCRIPT(upg_def, VNL_ARG(0));
    if (RValue_Kind(&d) != VALUE_OBJECT) VNL_RETURN(0);
    const vnl::Local kind = vnl::GetOn(d, var_kind);
    if (vnl::Equal(kind, str_root) || vnl::Equal(kind, str_ghost)) VNL_RETURN(0);
    // An unlock has one flat price, untouched by tier or growth.
    if (vnl::Equal(kind, str_unlock)) VNL_RETURN(Bal(self, other, vnl::GetOn(d, var_cost_key)));
    VNL_LINE(73);
    // The exponent is the tier less one, held at 0 or above. Tier 1 gives a factor of 1, tier 3
    // the square of the multiplier.
    const vnl::Local tierFactor = VNL_CALL(power, Bal(self, other, str_upgrade_cost_tier_mult),
                                           VNL_CALL(max, 0, vnl::Sub(vnl::GetOn(d, var_tier), 1)));
    vnl::Local growth = Bal(self, other, str_upgrade_cost_growth);
    const vnl::Local growthKey = vnl::Add(vnl::Add(str_upg_, VNL_ARG(0)), str_cost_growth_);
    const vnl::Local table = vnl::GetGlobal(var_balance);
    // A node may have its own growth factor. The balance struct is asked directly for existence,
    // so a node without such an entry keeps the shared factor read above.
    if (RValue_Kind(&table) == VALUE_OBJECT && vnl::Truth(VNL_CALL(variable_struct_exists, table, growthKey))) {
        growth = VNL_CALL(variable_struct_get, table, growthKey);
    }
    VNL_LINE(77);
    // Base times tier factor times growth to the power of the level. Suppose a base of 10, a
    // multiplier of 2 and a growth of 1.5: a tier 2 node at level 3 costs 10 * 2 * 3.375 = 67.5,
    // which the rounding up below makes 68.
    const vnl::Local price = vnl::Mul(vnl::Mul(Bal(self, other, str_upgrade_cost_base), tierFactor),
                                      VNL_CALL(power, growth, VNL_CALL_SCRIPT(upg_level, VNL_ARG(0))));
    VNL_RETURN(VNL_CALL(ceil, price));
}

// The checks run from record to price and stop at the first refusal. upg_buy depends on this
// answer alone, so a new rule for buying belongs here.
VNL_SCRIPT_FIXED(upg_can_buy, 1) {
    VNL_LINE(80);
    const vnl::Local d = VNL_CALL_SCRIPT(upg_def, VNL_ARG(0));
    if (RValue_Kind(&d) != VALUE_OBJECT) VNL_RETURN(false);
    if (!vnl::Truth(vnl::GetOn(d, var_available))) VNL_RETURN(false);
    const vnl::Local kind = vnl::GetOn(d, var_kind);
    if (vnl::Equal(kind, str_root) || vnl::Equal(kind, str_ghost)) VNL_RETURN(false);
    if (!vnl::Truth(VNL_CALL_SCRIPT(upg_requirement_met, VNL_ARG(0)))) VNL_RETURN(false);
    if (!vnl::Less(VNL_CALL_SCRIPT(upg_level, VNL_ARG(0)), VNL_CALL_SCRIPT(upg_max_level, VNL_ARG(0)))) VNL_RETURN(false);
    // Points equal to the price are enough, and the purchase then leaves 0.
    VNL_RETURN(vnl::Bool(vnl::GreaterEqual(vnl::GetGlobal(var_upgrade_points), VNL_CALL_SCRIPT(upg_cost, VNL_ARG(0)))));
}

VNL_SCRIPT(upg_buy) {
    VNL_LINE(90);
    if (!vnl::Truth(VNL_CALL_SCRIPT(upg_can_buy, VNL_ARG(0)))) VNL_RETURN(false);
    // The points must go before the level rises. upg_cost reads the current level, so in the other
    // order the player would pay the price of the level after this one.
    vnl::SetGlobal(var_upgrade_points, vnl::Sub(vnl::GetGlobal(var_upgrade_points), VNL_CALL_SCRIPT(upg_cost, VNL_ARG(0))));
    VNL_CALL(variable_struct_set, vnl::GetGlobal(var_upgrade_levels), VNL_ARG(0),
             vnl::Add(VNL_CALL_SCRIPT(upg_level, VNL_ARG(0)), 1));
    VNL_RETURN(true);
}

// Names the one state the view shows, and the order of the tests decides between states that hold
// together. It repeats the conditions of upg_can_buy, so the two have to change together.
VNL_SCRIPT_FIXED(upg_state, 1) {
    VNL_LINE(100);
    const vnl::Local d = VNL_CALL_SCRIPT(upg_def, VNL_ARG(0));
    if (RValue_Kind(&d) != VALUE_OBJECT) VNL_RETURN(str_locked);
    const vnl::Local kind = vnl::GetOn(d, var_kind);
    if (vnl::Equal(kind, str_root)) VNL_RETURN(str_root);
    if (vnl::Equal(kind, str_ghost) || !vnl::Truth(vnl::GetOn(d, var_available))) VNL_RETURN(str_ghost);
    if (!vnl::Truth(VNL_CALL_SCRIPT(upg_requirement_met, VNL_ARG(0)))) VNL_RETURN(str_locked);
    if (vnl::GreaterEqual(VNL_CALL_SCRIPT(upg_level, VNL_ARG(0)), VNL_CALL_SCRIPT(upg_max_level, VNL_ARG(0)))) VNL_RETURN(str_maxed);
    // Ready comes before owned: a node at level 2 of 5 shows ready while the next level is
    // affordable, and owned when it is not.
    if (vnl::GreaterEqual(vnl::GetGlobal(var_upgrade_points), VNL_CALL_SCRIPT(upg_cost, VNL_ARG(0)))) VNL_RETURN(str_ready);
    // Out of reach by price alone: owned if at least one level was bought, short if none was.
    VNL_RETURN(vnl::Truth(VNL_CALL_SCRIPT(upg_is_owned, VNL_ARG(0))) ? vnl::Value(str_owned) : vnl::Value(str_short_));
}

// Moves each strand one step towards 1 for an owned node or 0 for any other. Growth is gradual,
// but a strand whose node is no longer owned falls to 0 in a single call.
VNL_SCRIPT(upgrades_grow_step) {
    VNL_LINE(110);
    const vnl::Local defs = vnl::GetGlobal(var_upgrade_defs);
    const vnl::Local grow = vnl::GetGlobal(var_upgrade_grow);
    for (int i = 0; i < Length(self, other, defs); ++i) {
        const vnl::Local id = vnl::GetOn(vnl::Item(defs, i), var_id);
        const vnl::Local target = vnl::Truth(VNL_CALL_SCRIPT(upg_is_owned, id)) ? 1 : 0;
        const vnl::Local current = VNL_CALL(variable_struct_get, grow, id);
        // A missing entry is not below the target: it takes the target at once.
        if (RValue_Kind(&current) != VALUE_UNDEFINED && vnl::Greater(target, current)) {
            // The step (strand length and speed) only matters while the
            // strand grows; the lookups have no effects, so the entries that
            // stand at their target (nearly all of them) skip them.
            const vnl::Local len = vnl::CallScript(self, other, scr_skilltree::vnl_Script_tree_hypha_length, id);
            // Speed over length makes long strands take more calls: at speed 5 a length of 400
            // moves 0.0125 a call and needs 80. Lengths below 1 count as 1, which avoids a
            // division by zero.
            const vnl::Local step = vnl::Div(Vis(self, other, str_tree_grow_speed), VNL_CALL(max, 1, len));
            // The smaller of target and sum keeps the last step from passing 1.
            VNL_CALL(variable_struct_set, grow, id, VNL_CALL(min, target, vnl::Add(current, step)));
        } else if (!(RValue_Kind(&current) == VALUE_NUMBER && current.val == target.val)) {
            // An entry that already holds the target as a number stays as it is.
            VNL_CALL(variable_struct_set, grow, id, target);
        }
    }
    return result;
}

// Answers 0 for a value that is not a string or an id without an entry, so a drawing caller always
// has a number for those cases.
VNL_SCRIPT_FIXED(upg_grow, 1) {
    VNL_LINE(120);
    if (RValue_Kind(&VNL_ARG(0)) != VALUE_STRING) VNL_RETURN(0);
    VNL_RETURN(VNL_NULLISH(VNL_CALL(variable_struct_get, vnl::GetGlobal(var_upgrade_grow), VNL_ARG(0)), 0));
}

// --- the strand statistics ----------------------------------------------------------

namespace {
vnl::Local Bonus(CInstance* self, CInstance* other, const vnl::ConstString& id) {
    return vnl::CallScript(self, other, vnl_Script_upg_bonus, id);
}
}  // namespace

// The bonus is a share on top of the base: a bonus of 0.2 gives 1.2 times the base range.
VNL_SCRIPT(myc_shot_range) {
    VNL_LINE(200);
    VNL_RETURN(vnl::Mul(Bal(self, other, str_base_shot_range), vnl::Add(1, Bonus(self, other, str_shot_range))));
}

// The range at full upgrade, worked out from the limit and step in the tuning. The player's own
// level plays no part.
VNL_SCRIPT(myc_shot_range_max) {
    VNL_LINE(205);
    const vnl::Local top = vnl::Mul(Bal(self, other, str_upg_shot_range_max_level), Bal(self, other, str_upg_shot_range_per_level));
    VNL_RETURN(vnl::Mul(Bal(self, other, str_base_shot_range), vnl::Add(1, top)));
}

// Starts from the maximum shot range, so buying shot_range levels does not lengthen the digger;
// digger_length levels do.
VNL_SCRIPT(myc_digger_range) {
    VNL_LINE(210);
    VNL_RETURN(vnl::Mul(VNL_CALL_SCRIPT(myc_shot_range_max), vnl::Add(1, Bonus(self, other, str_digger_length))));
}

VNL_SCRIPT(myc_shot_spread) {
    VNL_LINE(215);
    VNL_RETURN(vnl::Mul(Bal(self, other, str_base_shot_spread), vnl::Add(1, Bonus(self, other, str_shot_width))));
}

VNL_SCRIPT(myc_shot_water_cost) {
    VNL_LINE(220);
    // Rain makes the shot free whatever the upgrades, and myc_shot_water_rate becomes 0 with it.
    if (vnl::Truth(vnl::CallScript(self, other, scr_weather::vnl_Script_weather_is_raining))) VNL_RETURN(0);
    // Efficiency stops helping at a bonus of 0.75: with 0.9 the difference would be 0.1, and the
    // factor stays at 0.25.
    const vnl::Local factor = VNL_CALL(max, 0.25, vnl::Sub(1, Bonus(self, other, str_water_efficiency)));
    VNL_RETURN(vnl::Mul(Bal(self, other, str_base_shot_water_cost), factor));
}

VNL_SCRIPT(myc_shot_water_rate) {
    VNL_LINE(225);
    // Divides by the base range, not the upgraded one, so shot_range levels leave the rate as it
    // is. A base below 1 counts as 1 to keep the division defined.
    VNL_RETURN(vnl::Div(VNL_CALL_SCRIPT(myc_shot_water_cost), VNL_CALL(max, 1, Bal(self, other, str_base_shot_range))));
}

VNL_SCRIPT(myc_node_food_cost) {
    VNL_LINE(230);
    const vnl::Local factor = VNL_CALL(max, 0.2, vnl::Sub(1, Bonus(self, other, str_node_efficiency)));
    // The factor has a floor of 0.2 and the rounded cost a floor of 1, so a node is never free. A
    // base of 2 with a bonus of 0.9 gives 0.4, rounds to 0 and is raised to 1.
    VNL_RETURN(VNL_CALL(max, 1, VNL_CALL(round, vnl::Mul(Bal(self, other, str_base_node_food_cost), factor))));
}

VNL_SCRIPT(myc_budding_chance) {
    VNL_LINE(235);
    const vnl::Local sum = vnl::Add(Bal(self, other, str_base_random_node_chance), Bonus(self, other, str_budding_chance));
    // Holds the sum within 0 and 1: a base of 0.9 and a bonus of 0.3 give 1, not 1.2.
    VNL_RETURN(VNL_CALL(clamp, sum, 0, 1));
}

VNL_SCRIPT(myc_soil_penetration) {
    VNL_LINE(240);
    // Here the bonus is added to the base instead of scaling it, and the sum has no upper bound.
    VNL_RETURN(vnl::Add(Bal(self, other, str_base_hardsoil_penetration), Bonus(self, other, str_soil_penetration)));
}

// Lists the global code and the functions for the unit. A new function needs a row here as well as
// its binding in the global code above.
VNL_SCRIPT_ROWS(scr_upgrades,
                VNL_ROW_GLOBAL(scr_upgrades),
                VNL_ROW_SCRIPT(upgrades_init),
                VNL_ROW_SCRIPT(upg_def),
                VNL_ROW_SCRIPT(upg_tree_pos),
                VNL_ROW_SCRIPT(upg_tree_via),
                VNL_ROW_SCRIPT(upg_children),
                VNL_ROW_SCRIPT(upg_level),
                VNL_ROW_SCRIPT(upg_max_level),
                VNL_ROW_SCRIPT(upg_bonus),
                VNL_ROW_SCRIPT(upg_is_owned),
                VNL_ROW_SCRIPT(upg_requirement_met),
                VNL_ROW_SCRIPT(upg_cost),
                VNL_ROW_SCRIPT(upg_can_buy),
                VNL_ROW_SCRIPT(upg_buy),
                VNL_ROW_SCRIPT(upg_state),
                VNL_ROW_SCRIPT(upgrades_grow_step),
                VNL_ROW_SCRIPT(upg_grow),
                VNL_ROW_SCRIPT(myc_shot_range),
                VNL_ROW_SCRIPT(myc_shot_range_max),
                VNL_ROW_SCRIPT(myc_digger_range),
                VNL_ROW_SCRIPT(myc_shot_spread),
                VNL_ROW_SCRIPT(myc_shot_water_cost),
                VNL_ROW_SCRIPT(myc_shot_water_rate),
                VNL_ROW_SCRIPT(myc_node_food_cost),
                VNL_ROW_SCRIPT(myc_budding_chance),
                VNL_ROW_SCRIPT(myc_soil_penetration));

}  // namespace scr_upgrades
