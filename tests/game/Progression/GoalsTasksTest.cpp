// The goals (their tests, the spore count, the number format) and the
// evolution tasks (statistics, payment, the stage machine, fades and folds).
#include <string>
#include <vector>

#include "tests/game/Progression/ProgressionFixture.h"

namespace {

using namespace progression_test;

// The perk_has calls a test observes, and the kinds it owns.
std::vector<std::string> g_perkCalls;
// These lists sit outside the test class because the function below is called through a plain
// pointer and can capture nothing.
std::vector<std::string> g_perksOwned;
// The kind is noted before ownership is looked up, so a missing perk shows in the calls too. A
// missing or non-string argument is noted as an empty kind.
RValue& RecordingPerkHas(CInstance*, CInstance*, RValue& result, int32_t argc, RValue** args) {
    const std::string kind =
        argc > 0 && RValue_Kind(args[0]) == VALUE_STRING ? RefCountedString_Text(args[0]->pRefString) : "";
    g_perkCalls.push_back(kind);
    bool owned = false;
    for (const std::string& k : g_perksOwned) owned = owned || k == kind;
    RValue_FromBool(&result, owned);
    return result;
}

class GoalsTasksTest : public ProgressionTest {
protected:
    void TearDown() override {
        // The lists outlive each test object, so what one test leaves behind would otherwise show
        // up in the next one run in the same process.
        g_perkCalls.clear();
        g_perksOwned.clear();
        ProgressionTest::TearDown();
    }
    // perk_has answers from g_perksOwned and notes each call.
    void RecordPerks() {
        vnl::Local m;
        RValue_NewMethod(&m, RecordingPerkHas, ScriptCall_Object(Self()));
        SetGlobal("perk_has", m);
    }
    // The global mushrooms: n counting spore mushrooms and one of each kind
    // that does not count (stolen, carried, another type).
    void Mushrooms(int n) {
        vnl::Local list = Builtin("array_create", 0);
        SetGlobal("mushrooms", list);
        // The list is read back from the global, so the pushes below go to the array the global
        // holds.
        list = vnl::Local(*Global("mushrooms"));
        auto add = [&](double type, bool stolen, double carriedBy) {
            vnl::Local m = Struct({{"type", type}, {"carried_by", carriedBy}});
            SetIn(m.pObj, "stolen", vnl::Bool(stolen));
            Builtin("array_push", list, m);
        };
        for (int i = 0; i < n; ++i) add(0, false, -1);
        // The array ends up with n + 3 entries, so counting its length would be wrong:
        // Mushrooms(99) holds 102, yet must stay below a need of 100.
        add(0, true, -1);
        add(0, false, 3);
        add(1, false, -1);
    }
    // The sources are emptied and infinite water is turned off, so the free water alone decides
    // the water stock.
    void Stocks(double food, double water) {
        SetGlobal("food", food);
        SetGlobal("water_free", water);
        SetGlobal("water_sources", Builtin("array_create", 0));
        SetGlobal("water_infinite", vnl::Bool(false));
    }
    bool Met(const char* id) { return vnl::Truth(Script(scr_game::vnl_Script_goal_met, Text(id))); }
    // Level 1 is enough to own an upgrade. The struct is changed in place, so other levels stay as
    // they were.
    void Owned(std::initializer_list<const char*> ids) {
        vnl::Local levels(*Global("upgrade_levels"));
        for (const char* id : ids) Builtin("variable_struct_set", levels, Text(id), vnl::Local(1));
    }
    // The tasks stay hidden and unpaid until this tip leaves its starting state. Needs Begin
    // first, since the tip is looked up in the running game.
    void FinalStarted() { SetIn(TipObj("final"), "state", vnl::Local(1)); }
    void Stat(const char* key, const vnl::Local& amount) {
        Script(scr_game::vnl_Script_tasks_stat_add, Text(key), amount);
    }
    double Points() { return GlobalNum("upgrade_points"); }
};

TEST_F(GoalsTasksTest, MigrationNeedsEveryStockAtItsNeed) {
    Begin();
    struct Case {
        int spores;
        double food, water;
        bool want;
    } cases[] = {
        {100, 10000, 10000, true}, {99, 10000, 10000, false}, {100, 9999, 10000, false},
        {100, 10000, 9999, false}, {150, 20000, 30000, true},
    };
    for (const Case& c : cases) {
        // Builds a new array for each case, so counts do not add up from one case to the next.
        Mushrooms(c.spores);
        Stocks(c.food, c.water);
        EXPECT_EQ(N(Script(scr_game::vnl_Script_goal_spore_count)), c.spores);
        EXPECT_EQ(Met("migration"), c.want) << c.spores << " " << c.food << " " << c.water;
    }
    // An amount that is not a number fails its test.
    Mushrooms(100);
    Stocks(10000, 10000);
    // The other stocks are still at their need, so the unset food is the only reason left to fail.
    SetGlobal("food", vnl::Local());
    EXPECT_FALSE(Met("migration"));
    // No array: no spore mushrooms.
    SetGlobal("mushrooms", vnl::Local(0));
    EXPECT_EQ(N(Script(scr_game::vnl_Script_goal_spore_count)), 0);
}

TEST_F(GoalsTasksTest, MagicAsksTheFivePerksInCaveOrderStoppingAtTheFirstMissing) {
    Begin();
    RecordPerks();
    g_perksOwned = {"blue", "purple", "green", "yellow"};
    EXPECT_FALSE(Met("magic"));
    // Green and yellow are owned but not asked about, since red, the third, is missing.
    EXPECT_EQ(g_perkCalls, (std::vector<std::string>{"blue", "purple", "red"}));
    g_perkCalls.clear();
    // Red is added last, so the order of calls expected below cannot come from the order of this
    // list.
    g_perksOwned.push_back("red");
    // An id that is not "migration" gets the perk test, as the recorded calls show.
    EXPECT_TRUE(Met("anything else"));
    EXPECT_EQ(g_perkCalls, (std::vector<std::string>{"blue", "purple", "red", "green", "yellow"}));
}

TEST_F(GoalsTasksTest, NumberTextGroupsThreeDigitsFromTheRight) {
    Begin();
    const std::pair<double, const char*> cases[] = {{0, "0"},         {100, "100"},       {999, "999"},
                                                    {999.6, "1.000"}, {1000, "1.000"},    {10000, "10.000"},
                                                    {1234567, "1.234.567"}, {2.5, "2"}};
    for (const auto& [n, want] : cases) {
        // The number is rounded before grouping: 999.6 becomes 1000 and so gains a dot, and 2.5
        // goes to the even 2.
        const vnl::Local s = Script(scr_game::vnl_Script_goal_number_text, n);
        EXPECT_EQ(Str(&s), want) << n;
    }
}

TEST_F(GoalsTasksTest, StatisticsBeforeTheFinalTipPayOnTheFirstShownFrame) {
    Begin();
    Stat("food", vnl::Local(40));
    Stat("spores", vnl::Local());  // no amount: 1
    Stat("water", vnl::Local(600));
    // Reports add up, and reaching the need exactly is enough.
    Stat("water", vnl::Local(400));  // exactly 1000
    SetCm(10000);                    // exactly 10000 cm
    const double before = Points();
    // Four tasks are already met, but without the final tip no step may show, pay or fade anything
    // in.
    TasksStep(3);
    EXPECT_EQ(TasksNum("shown"), 0);
    EXPECT_EQ(Points(), before);
    EXPECT_EQ(TasksNum("alpha"), 0);
    FinalStarted();
    TasksStep();
    EXPECT_EQ(TasksNum("shown"), 1);
    // Four tasks at 2 points each, all paid in the same step.
    EXPECT_EQ(Points(), before + 4 * 2);
    for (const char* k : {"food", "spores", "water", "grow"}) {
        EXPECT_EQ(TasksNum("done", k), 1) << k;
        // The fill starts from 0 even for a task that was met long before it could be shown.
        EXPECT_EQ(TasksNum("fill", k), 0) << k;
    }
    EXPECT_EQ(TasksNum("done", "build"), -1e300);  // not met: no member
    // One step of a fade that takes 40.
    EXPECT_DOUBLE_EQ(TasksNum("alpha"), 1.0 / 40);
    // Done marks are kept, and paid once.
    TasksStep();
    EXPECT_EQ(Points(), before + 8);
    // Before the record exists, a report is ignored; an absent statistic reads 0.
    Builtin("variable_struct_remove", *Var(Tasks(), "stats"), Text("hedgehogs"));
    // Its statistic was just removed, so the task compares 0 with its need and is not met, rather
    // than failing.
    EXPECT_FALSE(vnl::Truth(Script(scr_game::vnl_Script_tasks_met, Text("hedgehog"))));
    EXPECT_FALSE(vnl::Truth(Script(scr_game::vnl_Script_tasks_met, Text("no such task"))));
    // With the record gone the report below has nowhere to go and must do nothing. The init call
    // afterwards builds a fresh record.
    SetGlobal("tasks", vnl::Local());
    Stat("food", vnl::Local(1));
    Script(scr_game::vnl_Script_tasks_init);
}

TEST_F(GoalsTasksTest, AllElevenInOneFrameOpenTheGoalsStageThenGoalsWaitForThePopup) {
    Begin();
    RecordPerks();
    g_perksOwned = {"blue", "purple", "red", "green", "yellow"};
    // Two tasks come from upgrades, eight from the statistics below and one from the mycelium
    // length, which makes the eleven.
    Owned({"unlock_absorption", "shot_range"});
    // The first entry spells out std::pair with a double, and the braced ones take their type from
    // it.
    for (const auto& [k, v] : {std::pair{"water", 1000.0}, {"rain_points", 1}, {"spores", 1}, {"food", 30},
                               {"built", 5}, {"hedgehogs", 1}, {"tree_built", 2}, {"stinky_built", 2}}) {
        Stat(k, vnl::Local(v));
    }
    SetCm(10000);
    FinalStarted();
    const double before = Points();
    TasksStep();
    // Eleven tasks at 2 points each.
    EXPECT_EQ(Points(), before + 22);
    EXPECT_EQ(TasksNum("stage"), 1);
    EXPECT_EQ(TasksStr("popup"), "tasks");
    EXPECT_TRUE(g_perkCalls.empty());  // no goal tested that frame
    // While the popup is up (and so while "tasks" shows) no goal is tested.
    TasksStep(3);
    EXPECT_TRUE(g_perkCalls.empty());
    EXPECT_EQ(TasksStr("popup"), "tasks");
    // Both goals met together: the migration first, magic after its popup.
    Mushrooms(100);
    Stocks(10000, 10000);
    // Emptying the popup stands for the player closing it, which lets the next step test the
    // goals.
    SetIn(Tasks(), "popup", Str(""));
    TasksStep();
    EXPECT_EQ(TasksStr("popup"), "migration_ready");
    EXPECT_EQ(TasksNum("goals", "migration"), 1);
    // Magic is met as well, since all five perks are owned, but a step opens one popup at most and
    // the migration is tested first.
    EXPECT_EQ(TasksNum("goals", "magic"), 0);
    TasksStep(2);
    EXPECT_EQ(TasksStr("popup"), "migration_ready");
    SetIn(Tasks(), "popup", Str(""));
    TasksStep();
    EXPECT_EQ(TasksStr("popup"), "magic");
    EXPECT_EQ(TasksNum("goals", "magic"), 1);
    // Both reached: nothing more is tested.
    SetIn(Tasks(), "popup", Str(""));
    // The step that reached magic recorded its perk calls, so they are cleared before checking
    // that no more follow.
    g_perkCalls.clear();
    TasksStep();
    EXPECT_EQ(TasksStr("popup"), "");
    EXPECT_TRUE(g_perkCalls.empty());
}

TEST_F(GoalsTasksTest, FourFlagsFreezeFadesAndFoldsOtherScreensDoNot) {
    Begin();
    FinalStarted();
    struct Case {
        const char* flag;
        bool freezes;
    } cases[] = {{"title_open", true}, {"intro_active", true}, {"pause_open", true}, {"logo_open", true},
                 {"menu_open", false}, {"debug_open", false}};
    for (const Case& c : cases) {
        // A fresh record for each case puts the alpha back to 0 and drops the fold left by the
        // case before.
        Script(scr_game::vnl_Script_tasks_init);
        // Closing the block gives its fold somewhere to move; an open one would stay at 1 and show
        // no difference.
        Script(scr_game::vnl_Script_tasks_block_toggle, Text("tasks"));
        SetGlobal(c.flag, true);
        TasksStep(2);
        // The flag is lowered again before the next case, so each one is tested alone.
        SetGlobal(c.flag, false);
        EXPECT_DOUBLE_EQ(TasksNum("alpha"), c.freezes ? 0 : 2.0 / 40) << c.flag;
        // Two of 12 fold steps leave 1 - 2 / 12 = 0.833. When frozen, no fold member has been
        // created yet, and the helper reads that as -1e300.
        EXPECT_DOUBLE_EQ(TasksNum("fold_k", "tasks"), c.freezes ? -1e300 : 1 - 2.0 / 12) << c.flag;
    }
    // The goals popup does not freeze them either; folds run for all three blocks.
    Script(scr_game::vnl_Script_tasks_init);
    SetIn(Tasks(), "popup", Str("tasks"));
    Script(scr_game::vnl_Script_tasks_block_toggle, Text("magic"));
    EXPECT_FALSE(vnl::Truth(Script(scr_game::vnl_Script_tasks_block_open, Text("magic"))));
    EXPECT_TRUE(vnl::Truth(Script(scr_game::vnl_Script_tasks_block_open, Text("migration"))));
    // One step more than the 12 a fold takes, so the closed block must reach 0 and stay there
    // without going below.
    TasksStep(13);
    EXPECT_EQ(TasksNum("fold_k", "magic"), 0);
    // The blocks left open have their folds written too, at the fully open value.
    EXPECT_EQ(TasksNum("fold_k", "migration"), 1);
    EXPECT_EQ(TasksNum("fold_k", "tasks"), 1);
    // An absent goal_open member counts as open, and a toggle closes it.
    Builtin("variable_struct_remove", *Var(Tasks(), "goal_open"), Text("migration"));
    EXPECT_TRUE(vnl::Truth(Script(scr_game::vnl_Script_tasks_block_open, Text("migration"))));
    Script(scr_game::vnl_Script_tasks_block_toggle, Text("migration"));
    EXPECT_EQ(TasksNum("goal_open", "migration"), 0);
    // A key that names no block also counts as open.
    EXPECT_TRUE(vnl::Truth(Script(scr_game::vnl_Script_tasks_block_open, Text("other"))));
}

TEST_F(GoalsTasksTest, DefsAreOneArrayOfTheElevenKeysInOrder) {
    Begin();
    const vnl::Local a = Script(scr_game::vnl_Script_tasks_defs);
    const vnl::Local b = Script(scr_game::vnl_Script_tasks_defs);
    ASSERT_EQ(RValue_Kind(&a), VALUE_ARRAY);
    // Both results are still held here, so equal pointers mean one shared array and not memory
    // used again.
    EXPECT_EQ(a.pRefArray, b.pRefArray);
    const char* want[] = {"absorption", "shot_range", "water", "rain_point", "spores", "food",
                          "build",      "hedgehog",   "grow",  "trees",      "stinky"};
    EXPECT_EQ(N(Builtin("array_length", a)), 11);
    // The order is checked as well as the names, so adding or moving a task means changing this
    // list and the count above.
    for (int i = 0; i < 11; ++i) {
        const vnl::Local k = vnl::Item(a, i);
        EXPECT_EQ(Str(&k), want[i]) << i;
    }
}

}  // namespace
