// scr_game: the rows a tasks panel block lists, built afresh from the game
// state on every call.
#include "game/scr_balance/scr_balance.h"
#include "game/scr_game/scr_game_progression.h"
#include "game/scr_locale/scr_locale.h"
#include "game/scr_world/scr_world_chunks.h"

namespace scr_game {
// Builds the row list of one tasks panel block, chosen by the block's id. Each branch reads its
// own part of the game state and passes key, text, done and reward flags to Row, which appends a
// struct to the list. Nothing is kept between calls, so the key is what ties a row to its stored
// fill level in the drawing code.
extern ::vnl::UnitRecords vnl_unit;

namespace tasks_items {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(min, "min");
VNL_VAR(tasks);
VNL_VAR(done);
VNL_VAR(food);
VNL_VAR(perk_has);
VNL_VAR(key);
VNL_VAR(text);
VNL_VAR(reward);
VNL_STRING(tasks_name, "tasks");
VNL_STRING(migration_name, "migration");
VNL_STRING(magic_name, "magic");
VNL_STRING(task_prefix, "task_");
VNL_STRING(goal_item_prefix, "goal_item_");
VNL_STRING(migration_prefix, "m:");
VNL_STRING(perk_prefix, "p:");
VNL_STRING(two_spaces, "  ");
VNL_STRING(of, " / ");
VNL_STRING(spores, "spores");
VNL_STRING(water, "water");
VNL_STRING(food_name, "food");
VNL_STRING(green, "green");
VNL_STRING(yellow, "yellow");
VNL_STRING(purple, "purple");
VNL_STRING(blue, "blue");
VNL_STRING(red, "red");
VNL_STRING(migration_spore_mushrooms, "migration_spore_mushrooms");
VNL_STRING(migration_water, "migration_water");
VNL_STRING(migration_food, "migration_food");

namespace {

vnl::Local Loc(CInstance* self, CInstance* other, const vnl::Arg& key) {
    return vnl::CallScript(self, other, scr_locale::vnl_Script_loc, *key.Get());
}
vnl::Local Bal(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_balance::vnl_Script_bal, key);
}
// The key must be the same on every call and differ between blocks, because all blocks share one
// fill record. Hence the prefixes: the water row is stored under "m:water".
void Row(CInstance* self, CInstance* other, const RValue& list, const vnl::Arg& key, const vnl::Arg& text,
         bool done, bool reward) {
    vnl::Local item = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope keep(item);
    vnl::SetOn(item, var_key, key);
    vnl::SetOn(item, var_text, text);
    vnl::SetOn(item, var_done, done);
    vnl::SetOn(item, var_reward, reward);
    VNL_CALL(array_push, list, item);
}

}  // namespace

// An id that matches no branch gives an empty array. The row counts must agree with those
// tasks_blocks uses for the block heights.
VNL_SCRIPT(tasks_block_items) {
    VNL_LINE(1);
    vnl::Local list = vnl::Array(self);
    const RValue& id = VNL_ARG(0);
    if (vnl::Equal(id, str_tasks_name)) {
        const vnl::Local defs = VNL_CALL_SCRIPT(tasks_defs);
        const vnl::Local done = vnl::GetOn(vnl::GetGlobal(var_tasks), var_done);
        const int n = int(vnl::Real(VNL_CALL(array_length, defs)));
        for (int i = 0; i < n; ++i) {
            const vnl::Local k = vnl::Item(defs, i);
            const vnl::Local d = VNL_CALL(variable_struct_get, done, k);
            // A task with no entry in the done record yields neither a bool nor a number and
            // counts as not done, without reaching Truth. These are the rows that carry a reward.
            Row(self, other, list, k, Loc(self, other, vnl::Add(str_task_prefix, k)),
                RValue_Kind(&d) == VALUE_BOOL || RValue_Kind(&d) == VALUE_NUMBER ? vnl::Truth(d) : false, true);
        }
    } else if (vnl::Equal(id, str_migration_name)) {
        VNL_LINE(2);
        // have, need and names are parallel arrays in the order spores, water, food; a new entry
        // needs the same place in all three and a larger loop bound.
        const vnl::Local have[3] = {VNL_CALL_SCRIPT(goal_spore_count),
                                    vnl::CallScript(self, other, scr_world::vnl_Script_water_total),
                                    vnl::GetGlobal(var_food)};
        const vnl::Local need[3] = {Bal(self, other, str_migration_spore_mushrooms), Bal(self, other, str_migration_water),
                                    Bal(self, other, str_migration_food)};
        const vnl::ConstString* names[3] = {&str_spores, &str_water, &str_food_name};
        for (int i = 0; i < 3; ++i) {
            vnl::Local text = vnl::Add(Loc(self, other, vnl::Add(str_goal_item_prefix, *names[i])), str_two_spaces);
            // The shown amount is capped at the need: 130 held of 100 needed formats 100 on both
            // sides of the slash.
            text = vnl::Add(text, VNL_CALL_SCRIPT(goal_number_text, VNL_CALL(min, have[i], need[i])));
            text = vnl::Add(text, str_of);
            text = vnl::Add(text, VNL_CALL_SCRIPT(goal_number_text, need[i]));
            // The test uses the uncapped amount, and a need of 0 is met from the start. The false
            // flag means no reward is drawn.
            Row(self, other, list, vnl::Add(str_migration_prefix, *names[i]), text,
                vnl::GreaterEqual(have[i], need[i]), false);
        }
    } else if (vnl::Equal(id, str_magic_name)) {
        VNL_LINE(3);
        const vnl::Local perkHas = vnl::GetGlobal(var_perk_has);
        for (const vnl::ConstString* c : {&str_green, &str_yellow, &str_purple, &str_blue, &str_red}) {
            // perk_has is called as a method with the colour name, while the key takes the "p:"
            // prefix, as in "p:green".
            Row(self, other, list, vnl::Add(str_perk_prefix, *c), Loc(self, other, vnl::Add(str_goal_item_prefix, *c)),
                vnl::Truth(VNL_CALL_METHOD(perkHas, *c)), false);
        }
    }
    VNL_RETURN(list);
}

}  // namespace tasks_items
}  // namespace scr_game
