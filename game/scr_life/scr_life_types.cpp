// scr_life: the eight mushroom kinds: their food and water prices (the
// experience mushroom's growing with every one standing, the digger's with
// its length upgrade, both less the green perk's discount), the upgrade that
// unlocks each and its name key, and the production numbers of predators,
// repellers and tree mushrooms. Everything is worked out at each call from
// the tuning, the upgrade levels and the perks.
#include <algorithm>
#include <cmath>

#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_names.h"
#include "game/scr_upgrades/scr_upgrades.h"
#include "game/scr_world/scr_world_chunks.h"

namespace scr_life {

namespace {

using names::Bal;
using names::BalN;

// The tuning keys for one kind. waterKey is null for the digger, so its water price has to be
// handled before the table is read.
struct Kind {
    const char* unlock;
    const char* foodKey;
    const char* waterKey;
};
// By MushroomType 0..7; the digger's water and the experience prices are
// worked out apart.
constexpr Kind kKinds[8] = {
    {"unlock_spore", "spore_mushroom_cost", "spore_mushroom_water_cost"},
    {"unlock_predator", "predator_mushroom_cost", "predator_mushroom_water_cost"},
    {"unlock_repeller", "repeller_mushroom_cost", "repeller_mushroom_water_cost"},
    {"unlock_tree", "tree_mushroom_cost", "tree_mushroom_water_cost"},
    {"unlock_digger", "digger_mushroom_cost", nullptr},
    {"unlock_stinky", "stinky_mushroom_cost", "stinky_mushroom_water_cost"},
    {"unlock_experience", "experience_mushroom_cost", "experience_mushroom_water_cost"},
    {"unlock_parasitism", "consumptor_mushroom_cost", "consumptor_mushroom_water_cost"},
};

// The type as an index 0..7, or -1 for any other value.
int KindOf(const RValue& v) {
    // The kind is checked before the conversion, so text or undefined gives -1 instead of being
    // read as a number. A value between two types, such as 2.5, matches none and gives -1 too.
    const int k = RValue_Kind(&v);
    if (k != VALUE_NUMBER && k != VALUE_INT32 && k != VALUE_INT64 && k != VALUE_BOOL) return -1;
    const double t = RValue_AsReal(&v);
    for (int i = 0; i < 8; ++i) {
        if (names::Eq(t, i)) return i;
    }
    return -1;
}


// Goes through the runtime's own round, so that prices follow its rule for halves and not the C++
// library's.
double Round(CInstance* self, CInstance* other, double x) { return vnl::Real(vnl::CallBuiltin(self, other, fn_round, x)); }

double UpgLevel(CInstance* self, CInstance* other, const char* id) {
    return vnl::Real(vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_level, names::Word(id)));
}
double UpgMax(CInstance* self, CInstance* other, const char* id) {
    return vnl::Real(vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_max_level, names::Word(id)));
}
// Most callers use the bonus as a fraction, in 1 + bonus or 1 - bonus; predator_yield adds it as
// an amount.
double UpgBonus(CInstance* self, CInstance* other, const char* id) {
    return vnl::Real(vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_bonus, names::Word(id)));
}

}  // namespace

// The cave perks' factors, called by their global names (the caves' unit
// binds them): 1 while the perk is not owned.
double PerkCostMult(CInstance* self, CInstance* other);
// Multiplies waiting times: a factor below 1 shortens the predator's, the tree's and the
// repeller's periods.
double PerkTimeMult(CInstance* self, CInstance* other);

// Raises the growth factor to the number of experience mushrooms in the list that are not stolen.
// With a growth of 1.5, none standing gives 1 and two give 2.25, so the price falls again when one
// is lost.
VNL_SCRIPT(experience_price_mult) {
    VNL_LINE(1);
    const vnl::Local list = vnl::GetGlobal(var_mushrooms);
    int n = 0;
    for (int32_t i = 0; i < names::Length(list); ++i) {
        const vnl::Local m = vnl::Item(list, i);
        if (names::Eq(names::Num(m, var_type), 6) && !names::Flag(m, var_stolen)) ++n;
    }
    VNL_RETURN(vnl::CallBuiltin(self, other, fn_power, Bal(self, other, "experience_cost_growth"), n));
}

// The price before the perk. An unknown type costs 0. Only the experience price is worked out and
// rounded here: 100 with two standing at a growth of 1.5 gives 225. The others come straight from
// the tuning.
VNL_SCRIPT(mushroom_type_cost_base) {
    VNL_LINE(10);
    const int k = KindOf(VNL_ARG(0));
    if (k < 0) VNL_RETURN(0);
    if (k == 6) {
        VNL_RETURN(Round(self, other, BalN(self, other, "experience_mushroom_cost") *
                                          vnl::Real(VNL_CALL_SCRIPT(experience_price_mult))));
    }
    VNL_RETURN(Bal(self, other, kKinds[k].foodKey));
}

VNL_SCRIPT(mushroom_type_water_cost_base) {
    VNL_LINE(20);
    const int k = KindOf(VNL_ARG(0));
    if (k < 0) VNL_RETURN(0);
    if (k == 6) {
        VNL_RETURN(Round(self, other, BalN(self, other, "experience_mushroom_water_cost") *
                                          vnl::Real(VNL_CALL_SCRIPT(experience_price_mult))));
    }
    // The digger must be caught here, since its water key is null. The price runs between two
    // limits with the share of the length upgrade owned: level 2 of 4 between 10 and 30 gives 20.
    // The floor of 1 avoids dividing by a maximum level of 0.
    if (k == 4) {
        const double t = UpgLevel(self, other, "digger_length") / std::max(1.0, UpgMax(self, other, "digger_length"));
        const vnl::Local l = vnl::CallBuiltin(self, other, fn_lerp, Bal(self, other, "digger_water_cost_min"),
                                              Bal(self, other, "digger_water_cost_max"), t);
        VNL_RETURN(Round(self, other, vnl::Real(l)));
    }
    VNL_RETURN(Bal(self, other, kKinds[k].waterKey));
}

// The perk's factor applies to the base price and the result is rounded again: 33 at 0.9 is 29.7,
// so 30. For the experience mushroom this is a second rounding.
VNL_SCRIPT(mushroom_type_cost) {
    VNL_LINE(30);
    const double base = vnl::Real(VNL_CALL_SCRIPT(mushroom_type_cost_base, VNL_ARG(0)));
    VNL_RETURN(Round(self, other, base * PerkCostMult(self, other)));
}

VNL_SCRIPT(mushroom_type_water_cost) {
    VNL_LINE(35);
    const double base = vnl::Real(VNL_CALL_SCRIPT(mushroom_type_water_cost_base, VNL_ARG(0)));
    VNL_RETURN(Round(self, other, base * PerkCostMult(self, other)));
}

// Having exactly the price is enough. Food is tested first, and when it falls short the water is
// not added up at all. Whether the kind is unlocked is a separate question, answered by
// mushroom_type_unlocked.
VNL_SCRIPT(mushroom_type_affordable) {
    VNL_LINE(40);
    const double food = vnl::Real(vnl::GetGlobal(var_food));
    if (!names::Ge(food, vnl::Real(VNL_CALL_SCRIPT(mushroom_type_cost, VNL_ARG(0))))) VNL_RETURN(false);
    const double water = vnl::Real(vnl::CallScript(self, other, scr_world::vnl_Script_water_total));
    VNL_RETURN(vnl::Bool(names::Ge(water, vnl::Real(VNL_CALL_SCRIPT(mushroom_type_water_cost, VNL_ARG(0))))));
}

VNL_SCRIPT(mushroom_type_unlock_id) {
    VNL_LINE(50);
    const int k = KindOf(VNL_ARG(0));
    VNL_RETURN(names::Word(k < 0 ? "" : kKinds[k].unlock));
}

// Built from the unlock id, so type 3 gives upg_unlock_tree. Renaming an id in the table therefore
// changes the name key as well.
VNL_SCRIPT(mushroom_type_name_key) {
    VNL_LINE(55);
    VNL_RETURN(vnl::Add(names::Word("upg_"), VNL_CALL_SCRIPT(mushroom_type_unlock_id, VNL_ARG(0))));
}

VNL_SCRIPT(mushroom_type_unlocked) {
    VNL_LINE(60);
    VNL_RETURN(vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_is_owned,
                               VNL_CALL_SCRIPT(mushroom_type_unlock_id, VNL_ARG(0))));
}

// The bonus divides the interval, so it speeds up the catch without ever bringing the time to
// zero: 600 frames with a bonus of 0.5 give 400, and a perk factor of 0.8 makes that 320. The
// floor of 60 frames comes last and holds against both.
VNL_SCRIPT(predator_period) {
    VNL_LINE(70);
    const double p = BalN(self, other, "predator_catch_interval") / (1 + UpgBonus(self, other, "predator_digestion")) *
                     PerkTimeMult(self, other);
    VNL_RETURN(std::max(60.0, p));
}

// Rounded down after the sum, so a partial bonus shows only once it completes a whole unit: 2 +
// 0.5 still yields 2.
VNL_SCRIPT(predator_yield) {
    VNL_LINE(75);
    VNL_RETURN(std::floor(BalN(self, other, "predator_food_per_fly") + UpgBonus(self, other, "predator_yield")));
}

VNL_SCRIPT(repeller_max_charges) {
    VNL_LINE(80);
    VNL_RETURN(std::max(1.0, BalN(self, other, "repeller_base_charges")));
}

VNL_SCRIPT(repeller_regen_price) {
    VNL_LINE(85);
    // The discount stops at 80 percent: a bonus of 0.9 still leaves a factor of 0.2, so a price of
    // 100 falls to 20. The rounded price is then kept at 1 or more, so recharging is never free.
    const double f = std::max(0.2, 1 - UpgBonus(self, other, "repeller_regen_cost"));
    VNL_RETURN(std::max(1.0, Round(self, other, BalN(self, other, "repeller_regen_cost") * f)));
}

VNL_SCRIPT(repeller_autoregen_frames) {
    VNL_LINE(90);
    const double level = UpgLevel(self, other, "repeller_autoregen");
    // Without the upgrade the answer is -1, a mark for no automatic recharge and not a time;
    // callers must test for it.
    if (level <= 0) VNL_RETURN(-1);
    // Level 1 gets the first time and each further level takes off one step, down to the minimum.
    // With 10, 2 and 3 minutes, level 3 gives 6, and level 5 would give 2 but is held at 3. The
    // perk's factor comes after this floor and can go below it.
    const double minutes = std::max(BalN(self, other, "repeller_autoregen_minutes_min"),
                                    BalN(self, other, "repeller_autoregen_minutes_first") -
                                        (level - 1) * BalN(self, other, "repeller_autoregen_minutes_step"));
    VNL_RETURN(minutes * 60 * names::Fps() * PerkTimeMult(self, other));
}

// Works like predator_period, but with a floor of 30 frames.
VNL_SCRIPT(tree_drop_period) {
    VNL_LINE(95);
    const double p = BalN(self, other, "tree_drop_interval") / (1 + UpgBonus(self, other, "tree_drop_rate")) *
                     PerkTimeMult(self, other);
    VNL_RETURN(std::max(30.0, p));
}

// Not rounded, so a drop can carry a fraction: 2 with a bonus of 0.25 gives 2.5.
VNL_SCRIPT(tree_drop_water) {
    VNL_LINE(99);
    VNL_RETURN(BalN(self, other, "tree_water_per_drop") * (1 + UpgBonus(self, other, "tree_water_yield")));
}

}  // namespace scr_life
