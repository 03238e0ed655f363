// The upgrade tree: its table and globals, prices, buying, the node states,
// the tree view's strand growth and the strand statistics, called as the
// game calls them once its tuning tables exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/scr_balance/scr_balance.h"
#include "game/scr_upgrades/scr_upgrades.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_weather/scr_weather.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Function.h"
#include "tests/game/GameHarness.h"

namespace {

using game_test::GameHarness;
using game_test::Text;
namespace up = scr_upgrades;

// Fixture that loads a harness with no placed objects and runs four init scripts, so each test
// starts from fresh tables. Helpers turn script values into plain C++ ones, or write straight into
// the script globals to set up a case.
class UpgradesTest : public game_test::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        game_ = std::make_unique<GameHarness>(std::vector<game_test::Placed>{});
        // A fatal failure here ends SetUp, and gtest then skips the test body, so no test runs
        // against a game that did not load. The captured console text explains the failure.
        ASSERT_TRUE(game_->Load()) << capture_.Errors();
        // The init scripts run by hand because the tests use their globals directly: SetBalance
        // writes into `balance`, setRain into `weather`, and the upgrade tests into the tables
        // made by the last call.
        Script(scr_balance::vnl_Script_balance_init);
        Script(scr_visual::vnl_Script_visual_init);
        Script(scr_weather::vnl_Script_weather_init);
        Script(up::vnl_Script_upgrades_init);
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the harness is destroyed before the base class tears down what
        // it had set up first.
        game_.reset();
        GameTest::TearDown();
    }

    static RValue Num(double d) { return RValue{{d}, 0, VALUE_NUMBER}; }
    // Booleans count as 0 or 1, so yes/no scripts can share this path. Another kind gives NaN,
    // which equals nothing, so an EXPECT_EQ or EXPECT_NEAR on it fails instead of reading the
    // wrong union member as a number.
    static double Number(const RValue& v) {
        return RValue_Kind(&v) == VALUE_NUMBER || RValue_Kind(&v) == VALUE_BOOL ? v.val : std::nan("");
    }
    static std::string String(const RValue& v) {
        // The marker text keeps a value of the wrong kind from being read as a string pointer and
        // shows up in the failure message.
        return RValue_Kind(&v) == VALUE_STRING ? RefCountedString_Text(v.pRefString) : "<not a string>";
    }
    // A value that is not an object and a key that is not found both give NaN, so callers need no
    // null check of their own.
    static double Field(const RValue& s, const char* key) {
        const RValue* v = RValue_Kind(&s) == VALUE_OBJECT ? s.pObj->FindVariable(key) : nullptr;
        return v != nullptr ? Number(*v) : std::nan("");
    }
    // Gives "<missing>" when the key or the object is absent, while a key holding another kind
    // gives String's "<not a string>", so a failure tells the two apart.
    static std::string StringField(const RValue& s, const char* key) {
        const RValue* v = RValue_Kind(&s) == VALUE_OBJECT ? s.pObj->FindVariable(key) : nullptr;
        return v != nullptr ? String(*v) : "<missing>";
    }
    void SetGlobal(const char* name, double v) {
        Text n(name);
        Builtin("variable_global_set", {n, Num(v)});
    }
    double GlobalNumber(const char* name) {
        // Global hands back a pointer that may be null, which becomes NaN here. The tests that
        // dereference it directly rely on the init scripts having created that global.
        const RValue* v = Global(name);
        return v != nullptr ? Number(*v) : std::nan("");
    }
    // A key of the balance table set to a number.
    void SetBalance(const char* key, double v) {
        // The change goes into the live table and stays until balance_init is run again.
        Text k(key);
        Builtin("variable_struct_set", {*Global("balance"), k, Num(v)});
    }
    // Writes the level directly, without the price, parent or maximum checks that upg_buy makes.
    // Tests can thus reach a level at no cost, and an entry is created if the node had none.
    void SetLevel(const char* id, double level) {
        Text k(id);
        Builtin("variable_struct_set", {*Global("upgrade_levels"), k, Num(level)});
    }
    // For scripts that take an id and answer with a number or a boolean. The state script answers
    // with a string, which would come out as NaN here, so it has its own helper below.
    double Query(CompiledScriptFn fn, const char* id) {
        Text t(id);
        return Number(Script(fn, t));
    }
    std::string State(const char* id) {
        Text t(id);
        return String(Script(up::vnl_Script_upg_state, t));
    }
    // Keeps the order of the array, so comparisons with an expected list check order as well as
    // content. Anything but an array gives an empty list.
    std::vector<std::string> Ids(const RValue& array) {
        std::vector<std::string> out;
        if (RValue_Kind(&array) != VALUE_ARRAY) return out;
        for (int32_t i = 0; i < array.pRefArray->length; ++i) out.push_back(StringField(array.pRefArray->items[i], "id"));
        return out;
    }
    // Every level node at its maximum level.
    void MaxEverything() {
        const RValue& defs = *Global("upgrade_defs");
        for (int32_t i = 0; i < defs.pRefArray->length; ++i) {
            const std::string id = StringField(defs.pRefArray->items[i], "id");
            // Unlocks and the origin are in the table too and are set to their maximum of 1. The
            // loop is not disturbed by the writes, since levels live in a separate struct from the
            // definitions.
            SetLevel(id.c_str(), Query(up::vnl_Script_upg_max_level, id.c_str()));
        }
    }

    // Declared before game_, so it is also destroyed after it, and SetUp can quote its errors when
    // loading fails.
    wad_test::ConsoleCapture capture_;
    std::unique_ptr<GameHarness> game_;
};

TEST_F(UpgradesTest, InitBuildsTheTableAndTheFiveGlobals) {
    const RValue& defs = *Global("upgrade_defs");
    ASSERT_EQ(RValue_Kind(&defs), VALUE_ARRAY);
    const std::vector<std::string> ids = Ids(defs);
    // Fatal, because the lines below index into the list. The positions checked next also pin the
    // table order that other tests use when they pick a record by index.
    ASSERT_EQ(ids.size(), 32u);
    EXPECT_EQ(ids.front(), "origin");
    EXPECT_EQ(ids[11], "unlock_repeller");
    EXPECT_EQ(ids[20], "unlock_parasitism");
    EXPECT_EQ(ids.back(), "stinky_width");

    // The fields of a level node, a bent unlock node and the origin.
    auto names = [&](int i) {
        vnl::Local n = Builtin("variable_struct_get_names", {defs.pRefArray->items[i]});
        std::vector<std::string> out;
        for (int32_t k = 0; k < n.pRefArray->length; ++k) out.push_back(String(n.pRefArray->items[k]));
        // Sorted so that the comparison does not depend on the order in which the runtime lists
        // struct members.
        std::sort(out.begin(), out.end());
        return out;
    };
    using Names = std::vector<std::string>;
    // A level node carries max_key and step_key, the names of its entries in the balance table,
    // and no cost_key, as its price comes from tier and level.
    EXPECT_EQ(names(1), (Names{"available", "icon", "id", "kind", "max_key", "parent", "px", "py", "req", "step_key",
                               "tier", "trunk"}));
    // An unlock has cost_key in place of max_key and step_key. The bx and by pair is there only
    // for a node whose strand bends.
    EXPECT_EQ(names(11), (Names{"available", "bx", "by", "cost_key", "icon", "id", "kind", "parent", "px", "py", "req",
                                "tier", "trunk"}));
    // The origin has none of the balance keys: it is neither priced nor levelled.
    EXPECT_EQ(names(0), (Names{"available", "icon", "id", "kind", "parent", "px", "py", "req", "tier", "trunk"}));
    // These are raw table units. upg_tree_via scales them for the view, so -406 and 40 come out
    // there as -791.7 and 74.
    EXPECT_EQ(Field(defs.pRefArray->items[11], "bx"), -406);
    EXPECT_EQ(Field(defs.pRefArray->items[11], "by"), 40);
    const RValue& shot = defs.pRefArray->items[1];
    EXPECT_EQ(StringField(shot, "max_key"), "upg_shot_range_max_level");
    EXPECT_EQ(StringField(shot, "step_key"), "upg_shot_range_per_level");
    EXPECT_EQ(StringField(defs.pRefArray->items[23], "cost_key"), "upg_unlock_spore_cost");
    EXPECT_EQ(Field(defs.pRefArray->items[0], "tier"), -0.5);
    EXPECT_EQ(Field(defs.pRefArray->items[0], "req"), 0);
    EXPECT_EQ(Field(shot, "req"), 1);
    EXPECT_EQ(Field(shot, "icon"), -1);

    EXPECT_EQ(GlobalNumber("upgrade_points"), 0);
    vnl::Local levelNames = Builtin("variable_struct_get_names", {*Global("upgrade_levels")});
    // Only the origin has an entry at the start. Other nodes have none until they are bought, and
    // a missing entry reads as level 0.
    ASSERT_EQ(levelNames.pRefArray->length, 1);
    EXPECT_EQ(String(levelNames.pRefArray->items[0]), "origin");
    EXPECT_EQ(RValue_Kind(Global("upgrade_trunks")), VALUE_ARRAY);
    EXPECT_EQ(Global("upgrade_trunks")->pRefArray->length, 0);
    EXPECT_EQ(Query(up::vnl_Script_upg_grow, "origin"), 1);
    EXPECT_EQ(Query(up::vnl_Script_upg_grow, "shot_range"), 0);
    // The global code bound every function to its global name.
    for (const char* name : {"upgrades_init", "upg_buy", "upg_state", "myc_soil_penetration"}) {
        // Fatal, since the next line would dereference a null pointer.
        ASSERT_NE(Global(name), nullptr) << name;
        EXPECT_EQ(RValue_Kind(Global(name)), VALUE_OBJECT) << name;
    }
}

// The price asked for at level n is that of going from n to n + 1, so ten levels give ten prices.
TEST_F(UpgradesTest, PricesFollowTierAndLevel) {
    std::vector<double> tier1, digger;
    for (int level = 0; level < 10; ++level) {
        SetLevel("shot_range", level);
        tier1.push_back(Query(up::vnl_Script_upg_cost, "shot_range"));
    }
    // The row fits 1.4 to the power of the level, rounded up: level 2 is 1.96, so 2, and level 9
    // is 20.66, so 21. Rounding happens once at the end; rounding at each step would give 3 at
    // level 2.
    EXPECT_EQ(tier1, (std::vector<double>{1, 2, 2, 3, 4, 6, 8, 11, 15, 21}));
    for (int level = 0; level < 5; ++level) {
        SetLevel("digger_length", level);
        digger.push_back(Query(up::vnl_Script_upg_cost, "digger_length"));
    }
    // Same growth from a higher start: 1.25 to the fourth is 2.44, so 3 at level 0, and 2.44 x 1.4
    // x 1.4 is 4.79, so 5 at level 2.
    EXPECT_EQ(digger, (std::vector<double>{3, 4, 5, 7, 10}));
    EXPECT_EQ(Query(up::vnl_Script_upg_cost, "node_efficiency"), 2);  // tier 3: 1.5625 up
    // An unlock costs its price whatever its level; the origin and unknown ids nothing.
    EXPECT_EQ(Query(up::vnl_Script_upg_cost, "unlock_spore"), 2);
    SetGlobal("upgrade_points", 5);
    EXPECT_TRUE(Number(Script(up::vnl_Script_upg_buy, Text("unlock_spore"))));
    EXPECT_EQ(Query(up::vnl_Script_upg_cost, "unlock_spore"), 2);
    EXPECT_EQ(Query(up::vnl_Script_upg_cost, "origin"), 0);
    // A node's own growth key replaces the common growth.
    SetBalance("upg_shot_width_cost_growth", 2);
    // Three levels bring in the growth cubed, 8 for a growth of 2. The common growth of 1.4 would
    // give 1.25 x 2.744 = 3.43, so 4, which keeps the two cases apart.
    SetLevel("shot_width", 3);
    EXPECT_EQ(Query(up::vnl_Script_upg_cost, "shot_width"), 10);  // ceil(1.25 x 8)
}

TEST_F(UpgradesTest, UnknownIdsAnswerNothing) {
    // "Origin" differs from a real id only by its capital, so the lookup has to be case-sensitive.
    for (const char* id : {"no_such_node", "Origin", ""}) {
        // RValue_Kind needs an address, which a temporary does not give directly. The cast makes
        // it a reference, and the returned value lives until the whole expression has been
        // evaluated.
        EXPECT_EQ(RValue_Kind(&static_cast<const RValue&>(Script(up::vnl_Script_upg_def, Text(id)))), VALUE_UNDEFINED) << id;
        EXPECT_EQ(Query(up::vnl_Script_upg_level, id), 0) << id;
        EXPECT_EQ(Query(up::vnl_Script_upg_max_level, id), 0) << id;
        EXPECT_EQ(Query(up::vnl_Script_upg_bonus, id), 0) << id;
        EXPECT_EQ(Query(up::vnl_Script_upg_cost, id), 0) << id;
        EXPECT_EQ(Query(up::vnl_Script_upg_grow, id), 0) << id;
        EXPECT_FALSE(Query(up::vnl_Script_upg_is_owned, id)) << id;
        EXPECT_FALSE(Query(up::vnl_Script_upg_requirement_met, id)) << id;
        EXPECT_FALSE(Query(up::vnl_Script_upg_can_buy, id)) << id;
        EXPECT_FALSE(Query(up::vnl_Script_upg_buy, id)) << id;
        // An unknown id shares this answer with a real node whose parent is not yet owned, so
        // "locked" alone does not prove that the node exists.
        EXPECT_EQ(State(id), "locked") << id;
    }
    EXPECT_TRUE(Ids(Script(up::vnl_Script_upg_children, Text("no_such_node"))).empty());
    // An id that is not a string is no node either.
    EXPECT_EQ(Number(Script(up::vnl_Script_upg_level, 3)), 0);
    EXPECT_EQ(String(Script(up::vnl_Script_upg_state, vnl::Local())), "locked");
    EXPECT_FALSE(Number(Script(up::vnl_Script_upg_buy, 3)));
    // The calls above must also stay silent: an answer of 0 together with a reported script error
    // would not be enough.
    EXPECT_EQ(capture_.Errors(), "");
    // Neither node has a max_key, so the maximum of 1 does not come from the balance table.
    EXPECT_EQ(Query(up::vnl_Script_upg_max_level, "unlock_tree"), 1);
    EXPECT_EQ(Query(up::vnl_Script_upg_max_level, "origin"), 1);
    SetLevel("unlock_spore", 1);
    // An unlock has no step_key, so owning it adds no bonus.
    EXPECT_EQ(Query(up::vnl_Script_upg_bonus, "unlock_spore"), 0);
    SetLevel("shot_range", 4);
    // The bonus is level times step: 4 x 0.2125 = 0.85.
    EXPECT_DOUBLE_EQ(Query(up::vnl_Script_upg_bonus, "shot_range"), 0.85);
}

TEST_F(UpgradesTest, StatesAsTheTreeViewShowsThem) {
    struct Case {
        const char* what;
        const char* id;
        double points;
        double level;  // of the node; -1 leaves it at 0 without an entry
        double parentLevel;  // of the node's parent when it is not the origin, -1 for none
        const char* state;
    };
    // The cases separate states that lie close together. With 1 point shot_range is "ready" at
    // level 0, where the price is 1, but "owned" at level 1, where the next costs 2. With no
    // points a child of the origin is "short", while spore_count stays "locked" even with 100
    // points until its parent is owned.
    for (const Case& c : {Case{"the origin", "origin", 0, -1, -1, "root"},
                          {"a child of the origin without points", "shot_range", 0, -1, -1, "short"},
                          {"a grandchild before its parent", "spore_count", 100, -1, -1, "locked"},
                          {"points reach the price", "shot_range", 1, -1, -1, "ready"},
                          {"owned, the next level too dear", "shot_range", 1, 1, -1, "owned"},
                          {"at the maximum with points to spare", "shot_range", 1000, 10, -1, "maxed"},
                          {"a bought unlock", "unlock_spore", 1000, 1, -1, "maxed"},
                          {"a grandchild once its parent is owned", "spore_count", 0, -1, 1, "short"}}) {
        // Rebuilds levels and points for each case, so nothing bought or set by the one before
        // carries over.
        Script(up::vnl_Script_upgrades_init);
        SetGlobal("upgrade_points", c.points);
        if (c.level >= 0) SetLevel(c.id, c.level);
        // The parent is always unlock_spore, because spore_count is the only node in the cases
        // whose parent is not the origin.
        if (c.parentLevel >= 0) SetLevel("unlock_spore", c.parentLevel);
        EXPECT_EQ(State(c.id), c.state) << c.what;
        // Buying is possible in exactly one state, so the two scripts are checked against each
        // other for every case.
        EXPECT_EQ(Query(up::vnl_Script_upg_can_buy, c.id), std::string(c.state) == "ready") << c.what;
    }
    // A placeholder: a record that is not available.
    Text available("available");
    // Changes the record inside the global table itself. Index 2 is shot_width, a child of the
    // origin.
    Builtin("variable_struct_set", {Global("upgrade_defs")->pRefArray->items[2], available, RValue{{0}, 0, VALUE_BOOL}});
    // Far more than its price of 2, so the flag alone is what keeps the node from being bought.
    SetGlobal("upgrade_points", 100);
    EXPECT_EQ(State("shot_width"), "ghost");
    EXPECT_FALSE(Query(up::vnl_Script_upg_can_buy, "shot_width"));
}

TEST_F(UpgradesTest, BuyingTakesThePriceOrChangesNothing) {
    SetGlobal("upgrade_points", 1);
    EXPECT_TRUE(Query(up::vnl_Script_upg_buy, "shot_range"));
    EXPECT_EQ(GlobalNumber("upgrade_points"), 0);
    EXPECT_EQ(Query(up::vnl_Script_upg_level, "shot_range"), 1);
    // Both the points and the level are read again after the refusal, to show that a failed
    // purchase leaves neither half done.
    EXPECT_FALSE(Query(up::vnl_Script_upg_buy, "shot_range"));  // the next level costs 2
    EXPECT_EQ(GlobalNumber("upgrade_points"), 0);
    EXPECT_EQ(Query(up::vnl_Script_upg_level, "shot_range"), 1);
    // A grandchild needs its parent; the origin and a maxed node are never bought.
    SetGlobal("upgrade_points", 100);
    EXPECT_FALSE(Query(up::vnl_Script_upg_buy, "spore_count"));
    EXPECT_FALSE(Query(up::vnl_Script_upg_buy, "origin"));
    EXPECT_TRUE(Query(up::vnl_Script_upg_buy, "unlock_spore"));
    // An unlock has a maximum of 1, so a second purchase is refused although plenty of points
    // remain.
    EXPECT_FALSE(Query(up::vnl_Script_upg_buy, "unlock_spore"));
    EXPECT_TRUE(Query(up::vnl_Script_upg_buy, "spore_count"));
    // Two purchases at 2 points each went through. The exact remainder of 96 also shows that the
    // three refused calls took nothing.
    EXPECT_EQ(GlobalNumber("upgrade_points"), 100 - 2 - 2);
}

TEST_F(UpgradesTest, TreePositionsAndChildren) {
    // The position scripts take the definition record, not the id, so it is fetched first. The
    // result tells whether fn answered with an object; if it did not, x and y are NaN.
    auto pos = [&](CompiledScriptFn fn, const char* id, double* x, double* y) {
        vnl::Local d = Script(up::vnl_Script_upg_def, Text(id));
        vnl::Local p = Script(fn, d);
        *x = Field(p, "x");
        *y = Field(p, "y");
        return RValue_Kind(&p) == VALUE_OBJECT;
    };
    double x = 0, y = 0;
    ASSERT_TRUE(pos(up::vnl_Script_upg_tree_pos, "origin", &x, &y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    ASSERT_TRUE(pos(up::vnl_Script_upg_tree_pos, "shot_range", &x, &y));
    // The view stretches the two axes by different factors. The bend below shows them: -406 x 1.95
    // across, and 40 to 74, a factor of 1.85, down.
    EXPECT_DOUBLE_EQ(x, -1511.25);
    EXPECT_DOUBLE_EQ(y, 190.55);
    ASSERT_TRUE(pos(up::vnl_Script_upg_tree_via, "unlock_repeller", &x, &y));
    EXPECT_DOUBLE_EQ(x, -406 * 1.95);
    EXPECT_DOUBLE_EQ(y, 74);
    ASSERT_TRUE(pos(up::vnl_Script_upg_tree_via, "unlock_parasitism", &x, &y));
    EXPECT_DOUBLE_EQ(x, 406 * 1.95);
    // unlock_spore has no bend, so the script answers with something other than an object.
    EXPECT_FALSE(pos(up::vnl_Script_upg_tree_via, "unlock_spore", &x, &y));

    // Only direct children are listed, level nodes and unlocks alike, in the order of the
    // definition table. spore_count is absent because it hangs below unlock_spore.
    EXPECT_EQ(Ids(Script(up::vnl_Script_upg_children, Text("origin"))),
              (std::vector<std::string>{"shot_range", "shot_width", "water_efficiency", "budding_chance",
                                        "node_efficiency", "soil_penetration", "unlock_absorption",
                                        "unlock_repeller", "unlock_predator", "unlock_tree", "unlock_parasitism",
                                        "unlock_spore", "unlock_experience", "unlock_digger", "unlock_stinky"}));
    EXPECT_EQ(Ids(Script(up::vnl_Script_upg_children, Text("unlock_spore"))),
              (std::vector<std::string>{"spore_count", "spore_quality", "spore_lightness"}));
    EXPECT_TRUE(Ids(Script(up::vnl_Script_upg_children, Text("shot_range"))).empty());
}

TEST_F(UpgradesTest, GrowStepMovesStrandsTowardsOwnership) {
    // shot_range's strand: 1.3 x the distance from the origin to (-1511.25, 190.55).
    const double length = 1.3 * std::hypot(1511.25, 190.55);
    SetLevel("shot_range", 1);
    double last = 0;
    int frames = 0;
    // The frame limit ends the loop if the strand stops growing, so the test fails instead of
    // hanging.
    while (last < 1 && frames < 1000) {
        Script(up::vnl_Script_upgrades_grow_step);
        const double now = Query(up::vnl_Script_upg_grow, "shot_range");
        if (frames == 0) {
            // A step adds 5 units of length, stored as a fraction of the whole strand: 5 / 1980 is
            // about 0.0025. Long strands therefore take more frames than short ones.
            EXPECT_NEAR(now, 5 / length, 1e-6);
        }
        EXPECT_GT(now, last);
        last = now;
        ++frames;
    }
    EXPECT_EQ(last, 1);  // exactly whole, never past it
    // 1980.2 / 5 is 396.04, and the last partial step takes a frame of its own, which makes 397.
    // The tolerance of 1 covers that rounding up.
    EXPECT_NEAR(frames, length / 5, 1);
    Script(up::vnl_Script_upgrades_grow_step);
    EXPECT_EQ(Query(up::vnl_Script_upg_grow, "shot_range"), 1);

    // No longer owned: 0 at once. A missing entry takes its target at once.
    SetLevel("shot_range", 0);
    Text k("origin");
    // Removes the origin's entry to show that the step recreates it. The origin is owned, so it
    // comes back as 1 without growing from 0.
    Builtin("variable_struct_remove", {*Global("upgrade_grow"), k});
    Script(up::vnl_Script_upgrades_grow_step);
    EXPECT_EQ(Query(up::vnl_Script_upg_grow, "shot_range"), 0);
    EXPECT_EQ(Query(up::vnl_Script_upg_grow, "origin"), 1);
}

TEST_F(UpgradesTest, StatisticsAtNoneAndAtTheMaximum) {
    // One row per statistic: its value without upgrades, the same in rain, and with every node at
    // its maximum in dry weather.
    struct Stat {
        const char* name;
        CompiledScriptFn fn;
        double none, rain, max;
    };
    // Rain changes only the water cost and rate, to 0. The rate divides by the base range of 256
    // even at the maximum, where the range itself is 800, so a longer range does not make it
    // cheaper. The shot range maximum is 256 x (1 + 10 x 0.2125) = 800.
    const Stat stats[] = {
        {"myc_shot_range", up::vnl_Script_myc_shot_range, 256, 256, 800},
        {"myc_shot_range_max", up::vnl_Script_myc_shot_range_max, 800, 800, 800},
        {"myc_digger_range", up::vnl_Script_myc_digger_range, 800, 800, 2400},
        {"myc_shot_spread", up::vnl_Script_myc_shot_spread, 1, 1, 2.2},
        {"myc_shot_water_cost", up::vnl_Script_myc_shot_water_cost, 5, 0, 2.2},
        {"myc_shot_water_rate", up::vnl_Script_myc_shot_water_rate, 5.0 / 256, 0, 2.2 / 256},
        {"myc_node_food_cost", up::vnl_Script_myc_node_food_cost, 5, 5, 2},
        {"myc_budding_chance", up::vnl_Script_myc_budding_chance, 0, 0, 1},
        {"myc_soil_penetration", up::vnl_Script_myc_soil_penetration, 0, 0, 0.75},
    };
    auto setRain = [&](bool on) {
        Text k("intensity");
        Builtin("variable_struct_set", {*Global("weather"), k, RValue{{on ? 1.0 : 0.0}, 0, VALUE_NUMBER}});
    };
    for (const Stat& s : stats) EXPECT_NEAR(Number(Script(s.fn)), s.none, 1e-12) << s.name;
    setRain(true);
    for (const Stat& s : stats) EXPECT_NEAR(Number(Script(s.fn)), s.rain, 1e-12) << s.name << " in rain";
    // Rain has to stop before the last pass, or the water cost would read 0 instead of 2.2.
    setRain(false);
    MaxEverything();
    for (const Stat& s : stats) EXPECT_NEAR(Number(Script(s.fn)), s.max, 1e-12) << s.name << " at the maximum";

    // The node price by level, and the shot range leaving the digger's range alone.
    Script(up::vnl_Script_upgrades_init);
    std::vector<double> node;
    for (int level = 0; level <= 8; ++level) {
        SetLevel("node_efficiency", level);
        node.push_back(Number(Script(up::vnl_Script_myc_node_food_cost)));
    }
    // Each level takes 8 percent off the base of 5, and the result is rounded to the nearest whole
    // number: level 1 is 4.6, so 5, level 2 is 4.2, so 4, and level 8 is 1.8, so 2.
    EXPECT_EQ(node, (std::vector<double>{5, 5, 4, 4, 3, 3, 3, 2, 2}));
    SetGlobal("upgrade_points", 10);
    ASSERT_TRUE(Query(up::vnl_Script_upg_buy, "shot_range"));
    EXPECT_EQ(Number(Script(up::vnl_Script_myc_shot_range_max)), 800);
    EXPECT_EQ(Number(Script(up::vnl_Script_myc_digger_range)), 800);
    // One level adds 21.25 percent, giving 310.4, while the two limits checked above stay at 800.
    EXPECT_EQ(Number(Script(up::vnl_Script_myc_shot_range)), 256 * 1.2125);
}

TEST_F(UpgradesTest, StatisticsClampWithAChangedTable) {
    // A row overrides one balance key, sets one upgrade level and names the statistic to read with
    // its expected value.
    struct Case {
        const char* what;
        const char* key;
        double value;
        const char* upgrade;
        double level;
        CompiledScriptFn fn;
        double want;
    };
    // The values are chosen to cross a limit. Water: 8 x 0.2 = 1.6 is cut to 0.75, leaving 5 x
    // 0.25 = 1.25. Node price: a base of 1 becomes 0.36, rounds to 0 and is raised to 1, while 40
    // becomes 14.4 and then 14. Penetration has no upper limit: 0.5 + 0.75 = 1.25. The water rate
    // divides by at least 1, so a base range of 0.5 gives 5 and not 10.
    for (const Case& c :
         {Case{"water efficiency past 0.75: a quarter", "upg_water_efficiency_per_level", 0.2, "water_efficiency", 8,
               up::vnl_Script_myc_shot_water_cost, 5 * 0.25},
          {"node efficiency past 0.8: a fifth", "upg_node_efficiency_per_level", 0.5, "node_efficiency", 8,
           up::vnl_Script_myc_node_food_cost, 1},
          {"node price rounded to 0 becomes 1", "base_node_food_cost", 1, "node_efficiency", 8,
           up::vnl_Script_myc_node_food_cost, 1},
          {"node price of a larger base, rounded", "base_node_food_cost", 40, "node_efficiency", 8,
           up::vnl_Script_myc_node_food_cost, 14},
          {"budding above 1", "base_random_node_chance", 1.5, "budding_chance", 0, up::vnl_Script_myc_budding_chance, 1},
          {"budding pushed past 1", "base_random_node_chance", 0.5, "budding_chance", 10,
           up::vnl_Script_myc_budding_chance, 1},
          {"budding below 0", "base_random_node_chance", -0.5, "budding_chance", 2, up::vnl_Script_myc_budding_chance,
           0},
          {"penetration not clamped", "base_hardsoil_penetration", 0.5, "soil_penetration", 5,
           up::vnl_Script_myc_soil_penetration, 1.25},
          {"water rate over a base range below 1", "base_shot_range", 0.5, "shot_range", 0,
           up::vnl_Script_myc_shot_water_rate, 5}}) {
        // Restores the default balance so the key changed by the previous case does not leak into
        // this one. The override must come after both init calls, since a rebuilt table would lose
        // it.
        Script(scr_balance::vnl_Script_balance_init);
        Script(up::vnl_Script_upgrades_init);
        SetBalance(c.key, c.value);
        SetLevel(c.upgrade, c.level);
        EXPECT_NEAR(Number(Script(c.fn)), c.want, 1e-12) << c.what;
    }
}

}  // namespace
