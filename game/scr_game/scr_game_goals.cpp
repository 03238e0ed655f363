// scr_game: the two goals of the second stage (the great migration and the
// five magic mushrooms) and the number format their amounts are shown in.
#include <string>

#include "game/scr_balance/scr_balance.h"
#include "game/scr_game/scr_game_progression.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_world/scr_world_caves.h"
#include "game/scr_world/scr_world_chunks.h"

namespace scr_game {
// Decides whether a goal is met and turns amounts into grouped text. goal_met reads the current
// globals and balance values on each call and stores no result, with goal_spore_count supplying
// the mushroom part of the migration goal. goal_number_text stands apart and works on its argument
// alone.
extern ::vnl::UnitRecords vnl_unit;

namespace goals {

VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(round, "round");
VNL_BUILTIN(string, "string");
VNL_VAR(mushrooms);
VNL_VAR(food);
VNL_VAR(perk_has);
VNL_VAR(type);
VNL_VAR(stolen);
VNL_VAR(carried_by);
VNL_VAR(id);
VNL_STRING(migration, "migration");
VNL_STRING(migration_spore_mushrooms, "migration_spore_mushrooms");
VNL_STRING(migration_food, "migration_food");
VNL_STRING(migration_water, "migration_water");

namespace {
vnl::Local Bal(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_balance::vnl_Script_bal, key);
}
}  // namespace

VNL_SCRIPT(goal_met) {
    VNL_LINE(1);
    if (vnl::Equal(VNL_ARG(0), str_migration)) {
        // Mushrooms, food and water must all reach their balance values, and an equal amount is
        // enough; the first shortfall ends the check.
        if (!vnl::GreaterEqual(VNL_CALL_SCRIPT(goal_spore_count), Bal(self, other, str_migration_spore_mushrooms))) {
            VNL_RETURN(false);
        }
        if (!vnl::GreaterEqual(vnl::GetGlobal(var_food), Bal(self, other, str_migration_food))) VNL_RETURN(false);
        VNL_RETURN(vnl::Bool(vnl::GreaterEqual(vnl::CallScript(self, other, scr_world::vnl_Script_water_total),
                                               Bal(self, other, str_migration_water))));
    }
    // A name other than "migration" ends up here. perk_has holds a method that is asked about the
    // id of each cave definition; the first miss gives false, and an empty list gives true.
    VNL_LINE(2);
    const vnl::Local defs = vnl::CallScript(self, other, scr_world::vnl_Script_cave_defs);
    const int n = int(vnl::Real(VNL_CALL(array_length, defs)));
    const vnl::Local perkHas = vnl::GetGlobal(var_perk_has);
    for (int i = 0; i < n; ++i) {
        const vnl::Local def = vnl::Item(defs, i);
        if (!vnl::Truth(VNL_CALL_METHOD(perkHas, vnl::GetOn(def, var_id)))) VNL_RETURN(false);
    }
    VNL_RETURN(true);
}

VNL_SCRIPT(goal_spore_count) {
    VNL_LINE(10);
    const vnl::Local list = vnl::GetGlobal(var_mushrooms);
    // Without an array in the global the count is 0, so goal_met can ask at that point too.
    if (RValue_Kind(&list) != VALUE_ARRAY) VNL_RETURN(0);
    const int n = int(vnl::Real(VNL_CALL(array_length, list)));
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const vnl::Local m = vnl::Item(list, i);
        // A mushroom counts only with type 0, not stolen, and with -1 in carried_by.
        if (!vnl::Equal(vnl::GetOn(m, var_type), 0)) continue;
        if (vnl::Truth(vnl::GetOn(m, var_stolen))) continue;
        if (vnl::Equal(vnl::GetOn(m, var_carried_by), -1)) ++count;
    }
    VNL_RETURN(count);
}

VNL_SCRIPT(goal_number_text) {
    VNL_LINE(20);
    const vnl::Local s = VNL_CALL(string, VNL_CALL(round, VNL_ARG(0)));
    std::string text = RValue_Kind(&s) == VALUE_STRING ? RefCountedString_Text(s.pRefString) : "";
    std::string out;
    // Moves three digits at a time from the end: 1234567 becomes 1234 and ".567", then 1 and
    // ".234.567", which join to 1.234.567. Text of three characters or fewer stays as it is.
    while (text.size() > 3) {
        out = "." + text.substr(text.size() - 3) + out;
        text.resize(text.size() - 3);
    }
    text += out;
    vnl::Local r;
    RValue_SetString(&r, text.c_str());
    VNL_RETURN(r);
}

}  // namespace goals
}  // namespace scr_game
