// scr_game: the evolution tasks. The record `tasks` keeps the statistics
// other code reports, the done marks, the panel's fade and folding, and the
// stage machine: eleven tasks first, then the two goals.
#include <algorithm>

#include "game/scr_balance/scr_balance.h"
#include "game/scr_game/scr_game_progression.h"
#include "game/scr_upgrades/scr_upgrades.h"
#include "game/scr_visual/scr_visual.h"

namespace scr_game {
// Counts what the player does and turns it into finished tasks, upgrade points and popups. Other
// code only adds to the statistics through tasks_stat_add; nothing is judged until tasks_step
// runs, compares each unfinished task through tasks_met and records the result in `done`. When the
// last one is finished, stage 0 gives way to stage 1, in which only the migration and magic goals
// are tested. tasks_init must come before tasks_step and the block scripts, which read the record
// unchecked.
extern ::vnl::UnitRecords vnl_unit;
// Declared outside the namespace below because tasks_met calls it as a member of scr_game.
VNL_DECLARE_SCRIPT(mycelium_cm);

namespace tasks {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(variable_global_exists, "variable_global_exists");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_BUILTIN(variable_struct_set, "variable_struct_set");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(array_length, "array_length");
VNL_VAR(tasks);
VNL_VAR(stats);
VNL_VAR(done);
VNL_VAR(open);
VNL_VAR(goal_open);
VNL_VAR(shown);
VNL_VAR(fold_k);
VNL_VAR(alpha);
VNL_VAR(fill);
VNL_VAR(stage);
VNL_VAR(goals);
VNL_VAR(popup);
VNL_VAR(migration);
VNL_VAR(magic);
VNL_VAR(water);
VNL_VAR(food);
VNL_VAR(rain_points);
VNL_VAR(spores);
VNL_VAR(built);
VNL_VAR(tree_built);
VNL_VAR(stinky_built);
VNL_VAR(hedgehogs);
VNL_VAR(_defs);
VNL_VAR(title_open);
VNL_VAR(intro_active);
VNL_VAR(pause_open);
VNL_VAR(logo_open);
VNL_VAR(upgrade_points);
VNL_STRING(empty, "");
VNL_STRING(tasks_name, "tasks");
VNL_STRING(migration_name, "migration");
VNL_STRING(magic_name, "magic");
VNL_STRING(migration_ready, "migration_ready");
VNL_STRING(final, "final");
VNL_STRING(tasks_fade_frames, "tasks_fade_frames");
VNL_STRING(tasks_fold_frames, "tasks_fold_frames");
VNL_STRING(task_reward_points, "task_reward_points");
VNL_STRING(unlock_absorption, "unlock_absorption");
VNL_STRING(shot_range, "shot_range");
// The k_ strings are task keys, used in `done` and `fill`; the s_ strings are member names in
// `stats`. Some pairs have the same text, but rain_point and rain_points do not, and a key used as
// a statistic's name would read an absent member as 0.
VNL_STRING(k_absorption, "absorption");
VNL_STRING(k_shot_range, "shot_range");
VNL_STRING(k_water, "water");
VNL_STRING(k_rain_point, "rain_point");
VNL_STRING(k_spores, "spores");
VNL_STRING(k_food, "food");
VNL_STRING(k_build, "build");
VNL_STRING(k_hedgehog, "hedgehog");
VNL_STRING(k_grow, "grow");
VNL_STRING(k_trees, "trees");
VNL_STRING(k_stinky, "stinky");
VNL_STRING(s_water, "water");
VNL_STRING(s_food, "food");
VNL_STRING(s_rain_points, "rain_points");
VNL_STRING(s_spores, "spores");
VNL_STRING(s_built, "built");
VNL_STRING(s_tree_built, "tree_built");
VNL_STRING(s_stinky_built, "stinky_built");
VNL_STRING(s_hedgehogs, "hedgehogs");

namespace {

// A task: its key and how it is met (an owned upgrade, a statistic at a
// threshold, or the mycelium's length).
struct TaskDef {
    const vnl::ConstString* key;
    enum class Kind { kUpgrade, kStat, kLength } kind;
    // Null for kLength, whose branch in tasks_met does not read it.
    const vnl::ConstString* what;  // the upgrade id or the statistic's name
    // Met at this value or above. Upgrades carry 0, which is not looked at.
    double need;
};
// The order here is the order of the list from tasks_defs, and so the order in which tasks_step
// checks them. A statistic named here must be one that is reported through tasks_stat_add under
// the same name.
const TaskDef kTasks[] = {
    {&str_k_absorption, TaskDef::Kind::kUpgrade, &str_unlock_absorption, 0},
    {&str_k_shot_range, TaskDef::Kind::kUpgrade, &str_shot_range, 0},
    {&str_k_water, TaskDef::Kind::kStat, &str_s_water, 1000},
    {&str_k_rain_point, TaskDef::Kind::kStat, &str_s_rain_points, 1},
    {&str_k_spores, TaskDef::Kind::kStat, &str_s_spores, 1},
    {&str_k_food, TaskDef::Kind::kStat, &str_s_food, 30},
    {&str_k_build, TaskDef::Kind::kStat, &str_s_built, 5},
    {&str_k_hedgehog, TaskDef::Kind::kStat, &str_s_hedgehogs, 1},
    {&str_k_grow, TaskDef::Kind::kLength, nullptr, 10000},
    {&str_k_trees, TaskDef::Kind::kStat, &str_s_tree_built, 2},
    {&str_k_stinky, TaskDef::Kind::kStat, &str_s_stinky_built, 2},
};

vnl::Local Vis(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key);
}
bool Flag(const vnl::VariableRecord& v) { return vnl::Truth(vnl::GetGlobal(v)); }

// A member of a struct read by name, `fallback` when absent (undefined).
vnl::Local MemberOr(CInstance* self, CInstance* other, const RValue& s, const RValue& name, const vnl::Arg& fallback) {
    vnl::Local v = VNL_CALL(variable_struct_get, s, name);
    // Both kinds count as absent. This lets `done`, `fill` and `fold_k` start as empty structs and
    // gain a member only when one is first written.
    if (RValue_Kind(&v) == VALUE_UNDEFINED || RValue_Kind(&v) == VALUE_PTR) return vnl::Local(*fallback.Get());
    return v;
}

// Member names must match the migration and magic strings, as the flags are later read by those
// names. Each call makes a separate struct, so folding a goal's block cannot mark the goal as
// reached.
vnl::Local NewFlags(CInstance* self, CInstance* other, bool value) {
    vnl::Local g = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::SetOn(g, var_migration, value);
    vnl::SetOn(g, var_magic, value);
    return g;
}

}  // namespace

// Starts from nothing: a second call replaces the record and drops all statistics and done marks.
// From the moment the global is set, tasks_stat_add begins to count.
VNL_SCRIPT(tasks_init) {
    VNL_LINE(1);
    vnl::Local t = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::SetGlobal(var_tasks, t);
    vnl::Local stats = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::SetOn(t, var_stats, stats);
    for (const vnl::VariableRecord* v : {&var_water, &var_food, &var_rain_points, &var_spores, &var_built,
                                         &var_tree_built, &var_stinky_built, &var_hedgehogs}) {
        vnl::SetOn(stats, *v, 0);
    }
    vnl::SetOn(t, var_done, vnl::EmptyStruct(self, other, fn_NewVNLObject));
    vnl::SetOn(t, var_open, true);
    vnl::SetOn(t, var_goal_open, NewFlags(self, other, true));
    vnl::SetOn(t, var_shown, false);
    vnl::SetOn(t, var_fold_k, vnl::EmptyStruct(self, other, fn_NewVNLObject));
    vnl::SetOn(t, var_alpha, 0);
    vnl::SetOn(t, var_fill, vnl::EmptyStruct(self, other, fn_NewVNLObject));
    vnl::SetOn(t, var_stage, 0);
    vnl::SetOn(t, var_goals, NewFlags(self, other, false));
    vnl::SetOn(t, var_popup, str_empty);
    return result;
}

// Builds the list of task keys on the first call and keeps it in a static; later calls find an
// array there and return it.
VNL_SCRIPT(tasks_defs) {
    VNL_LINE(5);
    QXObjectBase* statics = vnl::Statics(row_tasks_defs);
    if (VNL_FIRST_RUN(statics)) vnl::Set(statics, var__defs, vnl::Local());
    vnl::Local defs = vnl::Get(statics, var__defs);
    if (RValue_Kind(&defs) == VALUE_ARRAY) VNL_RETURN(defs);
    vnl::Set(statics, var__defs, vnl::Array(self));
    // The array is read back from the static so that the pushes below fill the stored one;
    // otherwise the next call would find an empty list.
    defs = vnl::Get(statics, var__defs);
    for (const TaskDef& d : kTasks) VNL_CALL(array_push, defs, *d.key);
    VNL_RETURN(defs);
}

// Adds to a statistic by name. Reports that arrive before tasks_init are dropped, and a name not
// yet in `stats` starts from 0.
VNL_SCRIPT(tasks_stat_add) {
    VNL_LINE(10);
    if (!vnl::Truth(VNL_CALL(variable_global_exists, str_tasks_name))) return result;
    const RValue& given = VNL_ARG(1);
    // Only a missing amount means 1; a given 0 adds nothing.
    const vnl::Local amount = RValue_Kind(&given) == VALUE_UNDEFINED ? vnl::Local(1) : vnl::Local(given);
    const vnl::Local stats = vnl::GetOn(vnl::GetGlobal(var_tasks), var_stats);
    const vnl::Local now = MemberOr(self, other, stats, VNL_ARG(0), 0);
    // The new total is not compared with a threshold here. Water going from 990 to 1005 passes its
    // 1000, but the task is marked at the next tasks_step that gets that far.
    VNL_CALL(variable_struct_set, stats, VNL_ARG(0), vnl::Add(now, amount));
    return result;
}

// Tells whether a task's condition holds right now, without looking at `done`. An unknown key
// gives false.
VNL_SCRIPT(tasks_met) {
    VNL_LINE(15);
    for (const TaskDef& d : kTasks) {
        if (!vnl::Equal(VNL_ARG(0), *d.key)) continue;
        switch (d.kind) {
            case TaskDef::Kind::kUpgrade:
                VNL_RETURN(vnl::Bool(vnl::Truth(vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_is_owned, *d.what))));
            case TaskDef::Kind::kLength:
                VNL_RETURN(vnl::Bool(vnl::GreaterEqual(vnl::CallScript(self, other, scr_game::vnl_Script_mycelium_cm), d.need)));
            case TaskDef::Kind::kStat: {
                const vnl::Local stats = vnl::GetOn(vnl::GetGlobal(var_tasks), var_stats);
                VNL_RETURN(vnl::Bool(vnl::GreaterEqual(MemberOr(self, other, stats, *d.what, 0), d.need)));
            }
        }
    }
    VNL_RETURN(false);
}

// Runs once per step. Under the title, intro, pause or logo it returns at once, so the fades stand
// still too.
VNL_SCRIPT(tasks_step) {
    VNL_LINE(20);
    if (Flag(var_title_open) || Flag(var_intro_active) || Flag(var_pause_open) || Flag(var_logo_open)) return result;
    vnl::Local t = vnl::GetGlobal(var_tasks);
    VNL_LINE(21);
    // The panel waits until tutorial_state gives something other than 0 for `final`, and `shown`
    // is then never taken back here. Statistics are counted before that, so several tasks can be
    // finished in the first step after it.
    if (!vnl::Truth(vnl::GetOn(t, var_shown)) &&
        !vnl::Equal(VNL_CALL_SCRIPT(tutorial_state, str_final), 0)) {
        vnl::SetOn(t, var_shown, true);
    }
    if (!vnl::Truth(vnl::GetOn(t, var_shown))) return result;
    VNL_LINE(22);
    // The step is one over the number of frames: 20 frames give 0.05 per step. A setting of 0 is
    // raised to 1, which makes the panel appear at once instead of dividing by zero.
    const double fade = 1.0 / std::max(1.0, vnl::Real(Vis(self, other, str_tasks_fade_frames)));
    vnl::SetOn(t, var_alpha, std::min(1.0, vnl::Real(vnl::GetOn(t, var_alpha)) + fade));
    const double fold = 1.0 / std::max(1.0, vnl::Real(Vis(self, other, str_tasks_fold_frames)));
    const vnl::Local foldK = vnl::GetOn(t, var_fold_k);
    for (const vnl::ConstString* id : {&str_tasks_name, &str_migration_name, &str_magic_name}) {
        // Each block's fold value runs towards 1 while open and towards 0 while folded, and is
        // kept within that range. An absent value counts as 1, so blocks start unfolded without an
        // animation.
        const double v = vnl::Real(MemberOr(self, other, foldK, *id, 1));
        const double d = vnl::Truth(VNL_CALL_SCRIPT(tasks_block_open, *id)) ? 1 : -1;
        VNL_CALL(variable_struct_set, foldK, *id, std::min(1.0, std::max(0.0, v + d * fold)));
    }
    VNL_LINE(23);
    if (vnl::Equal(vnl::GetOn(t, var_stage), 1)) {
        // No goal is tested while a popup shows or the cinematic runs, so a
        // reached goal's popup is never replaced before it is seen.
        if (!vnl::Equal(vnl::GetOn(t, var_popup), str_empty) || vnl::Truth(VNL_CALL_SCRIPT(cine_active))) {
            return result;
        }
        const vnl::Local goals = vnl::GetOn(t, var_goals);
        for (const vnl::ConstString* id : {&str_migration_name, &str_magic_name}) {
            if (vnl::Truth(MemberOr(self, other, goals, *id, false))) continue;
            if (!vnl::Truth(VNL_CALL_SCRIPT(goal_met, *id))) continue;
            // Marked as reached before the popup is set, so the same goal is not tested or
            // announced again once the popup is closed.
            VNL_CALL(variable_struct_set, goals, *id, true);
            // Comparing addresses is enough, because the loop runs over pointers to these very
            // constants.
            vnl::SetOn(t, var_popup, id == &str_migration_name ? str_migration_ready : str_magic_name);
            // One goal per step, since there is only one popup. If both are met together,
            // migration is shown first and magic waits until its popup and the cinematic are over.
            break;
        }
        return result;
    }
    VNL_LINE(24);
    const vnl::Local list = VNL_CALL_SCRIPT(tasks_defs);
    const vnl::Local done = vnl::GetOn(t, var_done);
    const vnl::Local fill = vnl::GetOn(t, var_fill);
    const int n = int(vnl::Real(VNL_CALL(array_length, list)));
    bool allDone = true;
    for (int i = 0; i < n; ++i) {
        const vnl::Local k = vnl::Item(list, i);
        // A finished task stays finished even if its condition stops holding, and its reward is
        // not paid again.
        if (vnl::Truth(MemberOr(self, other, done, k, false))) continue;
        if (vnl::Truth(VNL_CALL_SCRIPT(tasks_met, k))) {
            VNL_CALL(variable_struct_set, done, k, true);
            VNL_CALL(variable_struct_set, fill, k, 0);
            // The reward is paid per task, so three tasks met in one step add it three times.
            vnl::SetGlobal(var_upgrade_points,
                           vnl::Add(vnl::GetGlobal(var_upgrade_points),
                                    vnl::CallScript(self, other, scr_balance::vnl_Script_bal, str_task_reward_points)));
        }
        // Read again rather than reused, because the branch above may have finished the task in
        // this very step.
        if (!vnl::Truth(MemberOr(self, other, done, k, false))) allDone = false;
    }
    if (allDone) {
        // The stage changes in the same step as the last task. From the next step on the goal
        // branch takes over, and it waits there until the congratulation is closed.
        vnl::SetOn(t, var_stage, 1);
        vnl::SetOn(t, var_popup, str_tasks_name);
    }
    return result;
}

// The tasks block has its own `open` member, while the goals share `goal_open`; a goal without an
// entry counts as open.
VNL_SCRIPT(tasks_block_open) {
    VNL_LINE(30);
    const vnl::Local t = vnl::GetGlobal(var_tasks);
    if (vnl::Equal(VNL_ARG(0), str_tasks_name)) VNL_RETURN(vnl::GetOn(t, var_open));
    VNL_RETURN(MemberOr(self, other, vnl::GetOn(t, var_goal_open), VNL_ARG(0), true));
}

// Changes only the target; tasks_step then moves the fold value towards it step by step.
VNL_SCRIPT(tasks_block_toggle) {
    VNL_LINE(35);
    const vnl::Local t = vnl::GetGlobal(var_tasks);
    if (vnl::Equal(VNL_ARG(0), str_tasks_name)) {
        vnl::SetOn(t, var_open, vnl::Not(vnl::GetOn(t, var_open)));
        return result;
    }
    // Asked through tasks_block_open so that a goal without an entry is taken as open and the
    // first toggle folds it.
    const bool open = vnl::Truth(VNL_CALL_SCRIPT(tasks_block_open, VNL_ARG(0)));
    VNL_CALL(variable_struct_set, vnl::GetOn(t, var_goal_open), VNL_ARG(0), !open);
    return result;
}

}  // namespace tasks
}  // namespace scr_game
