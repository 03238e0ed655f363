// The life around the mycelium: the life state and its pacing, the mushroom
// kinds' prices and production numbers, the mushroom records, sheets and
// drawing, the production pass and the water drops, the hedgehogs and the
// back profile traced from the hedgehog sheet. The game and life objects
// stand in a fixture room; the scripts are called directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_squirrels.h"
#include "game/scr_life/scr_life_consume.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Function.h"
#include "runner/Function/Random.h"
#include "runner/Variable/BuiltinVariables.h"
#include "tests/game/GameHarness.h"

namespace {

using game_test::GameHarness;
using game_test::Text;
namespace life = scr_life;

constexpr int kObjGame = 1, kObjLife = 3;

// A CompiledScriptFn is a plain function and can't capture a value, so PerkFactor reads its answer
// from this file-level variable. It outlives a single test, which is why SetUp puts it back to 1
// before each one.
double g_perkFactor = 1;
RValue& PerkFactor(CInstance*, CInstance*, RValue& result, int32_t, RValue**) {
    RValue_FromReal(&result, g_perkFactor);
    return result;
}

class LifeTest : public game_test::GameTest {
protected:
    // The life state is cleared before the game is built, so nothing left by an earlier test is
    // there when the room loads. The flags and the view size are set after Load, because they are
    // globals of the loaded game. With pause_open true, LifeStepsOnlyWhileNothingHoldsTheGame sees
    // no life step at all.
    void SetUp() override {
        GameTest::SetUp();
        life::ResetLifeForTests();
        game_ = std::make_unique<GameHarness>(std::vector<game_test::Placed>{{kObjGame}, {kObjLife}},
                                              game_test::HarnessOptions{.graphics = true});
        ASSERT_TRUE(game_->Load()) << capture_.Errors();
        for (const char* flag : {"menu_open", "debug_open", "pause_open", "logo_open", "intro_active", "title_open"})
            SetGlobal(flag, Bool(false));
        SetGlobal("view_w", Num(1280));
        SetGlobal("view_h", Num(720));
        g_perkFactor = 1;
    }
    // The order matters: the life state is cleared while the game still stands, then the game is
    // destroyed, and only then is the console text searched. An "ERROR" printed during the
    // shutdown therefore fails the test too.
    void TearDown() override {
        life::ResetLifeForTests();
        game_.reset();
        EXPECT_EQ(capture_.Errors().find("ERROR"), std::string::npos) << capture_.Errors();
        GameTest::TearDown();
    }

    template <class... A>
    static vnl::Local Call(CompiledScriptFn fn, A&&... a) {
        // The same instance is passed as self and as other, so a script called this way sees no
        // difference between the two.
        return vnl::CallScript(Self(), Self(), fn, std::forward<A>(a)...);
    }
    // For scripts that answer a number. An undefined or string answer becomes NaN, which equals
    // nothing, so an EXPECT_EQ on it fails instead of passing by chance.
    template <class... A>
    static double CallN(CompiledScriptFn fn, A&&... a) {
        return Number(Call(fn, std::forward<A>(a)...));
    }
    static RValue Num(double d) { return RValue{{d}, 0, VALUE_NUMBER}; }
    static RValue Bool(bool b) { return RValue{{b ? 1.0 : 0.0}, 0, VALUE_BOOL}; }
    // Bools count as numbers here, so a flag such as "active" can be compared with 1. Other kinds
    // give NaN; the progress tests use exactly that, through std::isnan, to tell an undefined
    // answer from a progress of 0.
    static double Number(const RValue& v) {
        const int k = RValue_Kind(&v);
        return k == VALUE_NUMBER || k == VALUE_BOOL || k == VALUE_INT32 || k == VALUE_INT64 ? RValue_AsReal(&v)
                                                                                           : std::nan("");
    }
    // A value of another kind gives a text that no test expects, so the failure message shows that
    // the kind was wrong and not just the words.
    static std::string String(const RValue& v) {
        return RValue_Kind(&v) == VALUE_STRING ? RefCountedString_Text(v.pRefString) : "<not a string>";
    }
    static void SetGlobal(const char* name, const RValue& v) { Builtin("variable_global_set", {Text(name), v}); }
    static void SetField(const RValue& s, const char* name, const RValue& v) {
        Builtin("variable_struct_set", {s, Text(name), v});
    }
    // Reads the member straight from the object without going through a script builtin. A value
    // that is no object and a member that isn't there both give NaN, so comparisons with ==, < or
    // >= on it come out false.
    static double Field(const RValue& s, const char* name) {
        const RValue* v = RValue_Kind(&s) == VALUE_OBJECT ? s.pObj->FindVariable(name) : nullptr;
        return v != nullptr ? Number(*v) : std::nan("");
    }
    static bool Has(const RValue& s, const char* name) {
        return vnl::Truth(Builtin("variable_struct_exists", {s, Text(name)}));
    }
    static double GlobalN(const char* name) {
        const RValue* v = Global(name);
        return v != nullptr ? Number(*v) : std::nan("");
    }
    // A global that doesn't exist gives an empty Local. Structs and arrays come back as references
    // to the game's own data: a SetField on Mushroom(0) changes the record that the next script
    // call reads.
    static vnl::Local GlobalV(const char* name) {
        const RValue* v = Global(name);
        return v != nullptr ? vnl::Local(*v) : vnl::Local();
    }
    // A value that is no array gives -1, not 0, so a check for an empty list can't be met by a
    // global that was never made.
    static int Length(const RValue& a) { return RValue_Kind(&a) == VALUE_ARRAY ? a.pRefArray->length : -1; }
    // Neither the kind nor the index is checked. The caller must know that the value is an array
    // and that i is below its length, so tests that can't take the length for granted assert it
    // first.
    static vnl::Local At(const RValue& a, int i) { return vnl::Local(a.pRefArray->items[i]); }
    static vnl::Local Mushroom(int i) { return At(GlobalV("mushrooms"), i); }
    static vnl::Local Hedgehog(int i) { return At(GlobalV("animals"), i); }

    static void Bal(const char* key, double v) { SetField(GlobalV("balance"), key, Num(v)); }
    static void Vis(const char* key, double v) { SetField(GlobalV("visual"), key, Num(v)); }
    static void Level(const char* id, double level) { SetField(GlobalV("upgrade_levels"), id, Num(level)); }
    // Both cave perks' factors (their global methods answer it).
    static void Perks(double factor) {
        // The replaced methods answer the same factor whatever they are asked about, so one call
        // shifts prices and periods together. They stay bound for the rest of the test.
        g_perkFactor = factor;
        SetGlobal("perk_cost_mult", vnl::Method(Self(), PerkFactor));
        SetGlobal("perk_time_mult", vnl::Method(Self(), PerkFactor));
    }
    static QXCFunctionRef Ref(const char* name) {
        // The index starts at -1 and is filled in by Function_Find from the name. NewHedgehog
        // needs the pair to name the builtin that makes the object.
        QXCFunctionRef r{name, -1};
        Function_Find(name, &r.index);
        return r;
    }
    // new Hedgehog(x, y, dir, speed, frame_timer, carrying)
    static vnl::Local NewHedgehog(double x, double y, double dir, double speed, double frameTimer, double carrying) {
        return vnl::New(Self(), Self(), Ref("@@NewVNLObject@@"), life::row_Hedgehog, x, y, dir, speed, frameTimer,
                        carrying);
    }
    // Returns the index of the new record in global.mushrooms, as MushroomAddBuildsTheRecord
    // checks. The default y of 480 is the height at which the hedgehog tests place their
    // hedgehogs.
    static double Add(int type, double x = 0, double y = 480) { return CallN(life::vnl_Script_mushroom_add, type, x, y); }
    // Both lists are emptied together because they point into each other by index: a hedgehog's
    // "carrying" is a mushroom index and a mushroom's "carried_by" a hedgehog index. Clearing just
    // one would leave links to entries that are gone.
    static void ClearMushrooms() {
        SetGlobal("mushrooms", Builtin("array_create", {Num(0)}));
        SetGlobal("animals", Builtin("array_create", {Num(0)}));
    }
    // A counter that has not been counted yet may have no member, which gives NaN. Tests that
    // compare before and after take that as 0.
    static double Stat(const char* key) {
        const vnl::Local tasks = GlobalV("tasks");
        const RValue* stats = tasks.pObj->FindVariable("stats");
        return stats != nullptr ? Field(*stats, key) : std::nan("");
    }
    static double Now() { return Number(Builtin("variable_global_get", {Text("current_time")})); }
    static double BuiltinFps() {
        vnl::Local r;
        Variable_BuiltIn_Get(Self(), Variable_BuiltIn_Find("fps"), kArrayIndexWhole, &r);
        return Number(r);
    }

    // Both members exist before SetUp runs, so text printed while the game loads can be shown if
    // Load fails. The capture is declared first and so is destroyed after the game.
    wad_test::ConsoleCapture capture_;
    std::unique_ptr<GameHarness> game_;
};

TEST_F(LifeTest, EveryFunctionIsBoundToTheGlobalOfItsName) {
    // The names are collected and reported together, so one run lists every unbound function and
    // doesn't stop at the first.
    std::vector<std::string> unbound;
// Passed to the header's function lists, which expand it once for each name. #name gives the text
// to look up, so a function added to a list is checked here without a change to the test. Hedgehog
// is added by hand after the lists.
#define LIFE_TEST_BOUND(name)                                                              \
    if (const RValue* v = Global(#name); v == nullptr || RValue_Kind(v) != VALUE_OBJECT) { \
        unbound.push_back(#name);                                                          \
    }
    SCR_LIFE_FUNCTIONS(LIFE_TEST_BOUND)
    SCR_LIFE_CONSUME(LIFE_TEST_BOUND)
    LIFE_TEST_BOUND(Hedgehog)
#undef LIFE_TEST_BOUND
    EXPECT_TRUE(unbound.empty()) << ::testing::PrintToString(unbound);
    // Called by name, a bound function runs: the spore mushroom's price.
    const vnl::Local cost = vnl::CallMethod(Self(), Self(), GlobalV("mushroom_type_cost"), 0);
    EXPECT_EQ(Number(cost), 10);
}

// --- the mushroom kinds -------------------------------------------------------------

TEST_F(LifeTest, PricesFollowTheStandingMushroomsTheDiggerLengthAndThePerk) {
    ClearMushrooms();
    // Each standing mushroom multiplies the price by 1.5, and rounding comes only at the end: 40 *
    // 1.5^4 = 202.5 shows as 202, and 40 * 1.5^5 = 303.75 as 304, where 202 * 1.5 would give 303.
    // Halves go to the even number, so 202.5 goes down while 7.5 further below goes up to 8.
    const double food[7] = {40, 60, 90, 135, 202, 304, 456}, water[7] = {60, 90, 135, 202, 304, 456, 683};
    for (int n = 0; n < 7; ++n) {
        EXPECT_EQ(CallN(life::vnl_Script_mushroom_type_cost, 6), food[n]) << n << " standing";
        EXPECT_EQ(CallN(life::vnl_Script_mushroom_type_water_cost, 6), water[n]) << n << " standing";
        // Added after the two checks, so in round n exactly n mushrooms of the kind are standing.
        // The loop leaves seven, hence the 683 that follows.
        Add(6, 100 * n);
    }
    // A stolen one no longer counts; a carried one still does.
    EXPECT_EQ(CallN(life::vnl_Script_mushroom_type_cost, 6), 683) << "7 standing";
    SetField(Mushroom(6), "stolen", Bool(true));
    EXPECT_EQ(CallN(life::vnl_Script_mushroom_type_cost, 6), 456);
    // The price stays at that of six standing mushrooms: 40 * 1.5^6 = 455.6, shown as 456. Were
    // carried ones left out as well, it would fall to 304.
    SetField(Mushroom(5), "carried_by", Num(0));
    EXPECT_EQ(CallN(life::vnl_Script_mushroom_type_cost, 6), 456);

    // The digger's water price rises by a fixed 34 for each level of "digger_length", from 70 to
    // 70 + 5 * 34 = 240. No digger is standing, so the growth by count plays no part.
    const double digger[6] = {70, 104, 138, 172, 206, 240};
    for (int level = 0; level <= 5; ++level) {
        Level("digger_length", level);
        EXPECT_EQ(CallN(life::vnl_Script_mushroom_type_water_cost, 4), digger[level]) << "digger length " << level;
    }

    // The green perk's 0.75: 7.5 rounds to 8, 18.75 to 19.
    Perks(0.75);
    EXPECT_EQ(CallN(life::vnl_Script_mushroom_type_cost, 0), 8);
    EXPECT_EQ(CallN(life::vnl_Script_mushroom_type_water_cost, 1), 19);
    // The perk is still at 0.75 here: the base price is the one before the perk, while the price
    // to pay is already 8.
    EXPECT_EQ(CallN(life::vnl_Script_mushroom_type_cost_base, 0), 10);

    // Any other type value: nothing to pay, key "upg_", never unlocked.
    Level("unlock_spore", 1);
    // One value below the range 0 to 7, one above it and one between two kinds. "unlock_spore" is
    // set first, so the false answers come from the type value and not from a game in which
    // nothing is unlocked.
    for (double t : {-1.0, 8.0, 2.5}) {
        EXPECT_EQ(CallN(life::vnl_Script_mushroom_type_cost, t), 0) << t;
        EXPECT_EQ(CallN(life::vnl_Script_mushroom_type_water_cost, t), 0) << t;
        EXPECT_EQ(String(Call(life::vnl_Script_mushroom_type_name_key, t)), "upg_") << t;
        EXPECT_FALSE(vnl::Truth(Call(life::vnl_Script_mushroom_type_unlocked, t))) << t;
    }
    EXPECT_EQ(String(Call(life::vnl_Script_mushroom_type_name_key, 7)), "upg_unlock_parasitism");
    EXPECT_TRUE(vnl::Truth(Call(life::vnl_Script_mushroom_type_unlocked, 0)));
    EXPECT_FALSE(vnl::Truth(Call(life::vnl_Script_mushroom_type_unlocked, 1)));
}

// Type 3 costs 20 food and 5 water. A shortfall of about 0.00001 still counts as enough, so
// 19.99999 food or 4.999995 water will do, while 19.9 or 4.9 will not. In the third case 100 water
// can't make up for the food.
TEST_F(LifeTest, AffordableAsksWaterOnlyWhenTheFoodCovers) {
    Perks(1);
    SetGlobal("water_infinite", Bool(false));
    const struct {
        double food, water;
        bool affordable;
    } cases[] = {{20, 5, true}, {19.99999, 5, true}, {19.9, 100, false}, {20, 4.9, false}, {20, 4.999995, true}};
    for (const auto& c : cases) {
        SetGlobal("food", Num(c.food));
        SetGlobal("water_free", Num(c.water));
        EXPECT_EQ(vnl::Truth(Call(life::vnl_Script_mushroom_type_affordable, 3)), c.affordable)
            << c.food << " food, " << c.water << " water";
    }
}

TEST_F(LifeTest, ProductionNumbersByLevelAndPerk) {
    // Fits 3 + level / 2 with the half dropped: level 3 makes 4.5 and yields 4, level 4 makes 5.
    // The first level alone therefore changes nothing.
    const double yield[7] = {3, 3, 4, 4, 5, 5, 6};
    for (int level = 0; level <= 6; ++level) {
        Level("predator_yield", level);
        EXPECT_EQ(CallN(life::vnl_Script_predator_yield), yield[level]) << level;
    }
    // Fits 10 * (1 - 0.15 * level), rounded with halves to the even number: level 1 gives 8.5 and
    // shows 8, level 3 gives 5.5 and shows 6.
    const double price[5] = {10, 8, 7, 6, 4};
    for (int level = 0; level <= 4; ++level) {
        Level("repeller_regen_cost", level);
        EXPECT_EQ(CallN(life::vnl_Script_repeller_regen_price), price[level]) << level;
    }
    // The factor's floor 0.2 and the price's floor 1.
    Bal("upg_repeller_regen_cost_per_level", 0.5);
    // "repeller_regen_cost" is still at level 4 from the loop, so the factor would be 1 - 0.5 * 4
    // = -1. It is held at 0.2, and 10 * 0.2 = 2. With a base price of 1 the product is 0.2, and
    // the second floor lifts it to 1.
    EXPECT_EQ(CallN(life::vnl_Script_repeller_regen_price), 2);
    Bal("repeller_regen_cost", 1);
    EXPECT_EQ(CallN(life::vnl_Script_repeller_regen_price), 1);

    // -1 means that there is no recharge at all, as long as the upgrade has level 0. A caller must
    // test for it before using the answer as a number of frames. From level 1 on it runs from
    // 18000 frames down to 3600.
    EXPECT_EQ(CallN(life::vnl_Script_repeller_autoregen_frames), -1);
    for (int level = 1; level <= 5; ++level) {
        Level("repeller_autoregen", level);
        EXPECT_EQ(CallN(life::vnl_Script_repeller_autoregen_frames), (6 - level) * 3600) << level;
    }
    EXPECT_EQ(CallN(life::vnl_Script_predator_period), 8400);
    EXPECT_EQ(CallN(life::vnl_Script_tree_drop_period), 3600);
    EXPECT_EQ(CallN(life::vnl_Script_tree_drop_water), 5);
    EXPECT_EQ(CallN(life::vnl_Script_repeller_max_charges), 1);

    // The yellow perk halves every period and recharge time; the floors hold.
    Perks(0.5);
    // "repeller_autoregen" is still at level 5 from the loop, so its 3600 frames become 1800
    // alongside the other halved periods.
    EXPECT_EQ(CallN(life::vnl_Script_predator_period), 4200);
    EXPECT_EQ(CallN(life::vnl_Script_tree_drop_period), 1800);
    EXPECT_EQ(CallN(life::vnl_Script_repeller_autoregen_frames), 1800);
    EXPECT_EQ(CallN(life::vnl_Script_experience_period), 5400);
    // With the perk at 0.5 these settings would give 50 and 25 frames. The floors raise them to 60
    // and 30, so no setting or perk can bring a period down to nothing.
    Bal("predator_catch_interval", 100);
    Bal("tree_drop_interval", 50);
    Bal("experience_point_interval", 1.0 / 60);
    EXPECT_EQ(CallN(life::vnl_Script_predator_period), 60);
    EXPECT_EQ(CallN(life::vnl_Script_tree_drop_period), 30);
    EXPECT_EQ(CallN(life::vnl_Script_experience_period), 60);
}

// --- the life state ----------------------------------------------------------------

TEST_F(LifeTest, LifeInitDrawsItsTimersInOrderAndKeepsTheGameFpsApart) {
    const double measured = BuiltinFps();
    // The same seed is set before life_init and again before the draws below. The values agree
    // only if life_init draws the same ranges in the same order with no other draw between them; a
    // new timer drawn earlier would shift the ones after it.
    Random_SeedMasked(777);
    Call(life::vnl_Script_life_init);
    // The same three draws, in the order hedgehog, squirrel, crow.
    Random_SeedMasked(777);
    const double hedgehog = Number(Builtin("random_range", {Num(60), Num(90)}));
    const double squirrel = Number(Builtin("random_range", {Num(1 - 0.33), Num(1 + 0.33)}));
    const double crow = Number(Builtin("random_range", {Num(1 - 0.33), Num(1 + 0.33)}));
    // The first hedgehog's wait adds its draw to 240 s: (240 + 60 to 90) * 60 is 18000 to 19800
    // frames. The squirrel's and the crow's multiply theirs: 180 * 60 times 0.67 to 1.33 is 7236
    // to 14364 frames. The boar's first wait has no draw and is exactly 43200.
    EXPECT_DOUBLE_EQ(GlobalN("hedgehog_timer"), (240 + hedgehog) * 60);
    EXPECT_DOUBLE_EQ(GlobalN("squirrel_timer"), 180 * 60 * squirrel);
    EXPECT_DOUBLE_EQ(GlobalN("crow_timer"), 240 * 60 * crow);
    EXPECT_EQ(GlobalN("boar_timer"), 720 * 60);
    EXPECT_EQ(GlobalN("leaf_timer"), 2700);
    EXPECT_EQ(GlobalN("worm_timer"), 60);
    EXPECT_EQ(GlobalN("repel_kick"), 0);
    const vnl::Local crowTimers = GlobalV("experience_crow_timers");
    ASSERT_EQ(Length(crowTimers), 2);
    EXPECT_EQ(Number(At(crowTimers, 0)), 150 * 60);
    EXPECT_EQ(Number(At(crowTimers, 1)), 190 * 60);
    const vnl::Local pending = GlobalV("crow_pending");
    ASSERT_EQ(Length(pending), 3);
    // Three slots that exist but hold undefined. The length alone wouldn't tell them from slots
    // already filled.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(RValue_Kind(&pending.pRefArray->items[i]), VALUE_UNDEFINED);
    for (const char* a : {"mushrooms", "animals", "leaves", "leaf_tendrils_out", "drops", "squirrels", "boars",
                          "boar_flung", "repel_clouds", "crows", "worms", "worm_trail"})
        EXPECT_EQ(Length(GlobalV(a)), 0) << a;

    // global.fps is the game's member of the global object; the runner's
    // measured fps builtin is another value, which the write leaves alone.
    ASSERT_NE(Global("fps"), nullptr);
    EXPECT_EQ(GlobalN("fps"), 60);
    EXPECT_EQ(BuiltinFps(), measured);
    ASSERT_EQ(game_->Step(1), 1);
    EXPECT_EQ(GlobalN("fps"), 60) << "the game's fps in the first frame";

    // A game speed of 0 gives fps 1.
    game_test::BuiltinScript speed({"game_get_speed"}, [](const std::string&, int32_t, RValue*, RValue& r) {
        RValue_FromReal(&r, 0);
        return true;
    });
    // The timers are seconds times fps, so an fps of 0 would start them all at 0. With 1 in its
    // place the boar's 720 s become 720 frames.
    Call(life::vnl_Script_life_init);
    EXPECT_EQ(GlobalN("fps"), 1);
    EXPECT_EQ(GlobalN("boar_timer"), 720);
}

TEST_F(LifeTest, AnimalPacing) {
    ClearMushrooms();
    // Each mushroom takes 0.01 off the interval, up to the maximum cut, and the step is one
    // divided by what remains: 10 mushrooms give 1 / 0.9, 60 give 1 / 0.4 = 2.5, and 100 stay at
    // 2.5. With a maximum cut of 1 nothing would remain, so the rest is held at 0.05, which gives
    // 20.
    const struct {
        int mushrooms;
        double maxCut, step;
    } cases[] = {{0, 0.6, 1}, {10, 0.6, 1 / 0.9}, {60, 0.6, 2.5}, {100, 0.6, 2.5}, {100, 1, 20}};
    for (const auto& c : cases) {
        ClearMushrooms();
        Bal("animal_interval_max_cut", c.maxCut);
        for (int i = 0; i < c.mushrooms; ++i) Add(0, i);
        EXPECT_DOUBLE_EQ(CallN(life::vnl_Script_animal_timer_step), c.step) << c.mushrooms;
    }
    // Carried and stolen mushrooms do not count.
    Bal("animal_interval_max_cut", 0.6);
    SetField(Mushroom(0), "stolen", Bool(true));
    SetField(Mushroom(1), "carried_by", Num(0));
    EXPECT_EQ(CallN(life::vnl_Script_animal_mushroom_count), 98);

    // The jitter is clamped to 0 .. 0.95.
    const struct {
        double jitter, clamped;
    } jitters[] = {{0.33, 0.33}, {2, 0.95}, {-1, 0}};
    // Without the clamp a jitter of 2 would draw factors from -1 to 3, and so negative waits. Held
    // at 0.95 the factor runs from 0.05 to 1.95, or 540 to 21060 frames. A jitter of -1 becomes 0,
    // and the wait is exactly 10800.
    for (const auto& j : jitters) {
        Bal("animal_interval_jitter", j.jitter);
        // Seeded before the script and again before the test's own draw, so both take the same
        // number from the generator.
        Random_SeedMasked(5);
        const double got = CallN(life::vnl_Script_animal_interval, Text("squirrel_spawn_interval"));
        Random_SeedMasked(5);
        const double draw = Number(Builtin("random_range", {Num(1 - j.clamped), Num(1 + j.clamped)}));
        const double want = 180 * 60 * draw;
        EXPECT_DOUBLE_EQ(got, want) << j.jitter;
    }
}

TEST_F(LifeTest, LifeStepsOnlyWhileNothingHoldsTheGame) {
    const struct {
        bool intro, pause;
        int64_t steps;
    } frames[] = {{false, false, 1}, {false, true, 0}, {true, false, 0}};
    for (const auto& f : frames) {
        life::SetIntroPlayingForTests(f.intro);
        SetGlobal("pause_open", Bool(f.pause));
        // The counters are read before and after the frame and only the difference is checked, so
        // the frames of earlier rounds don't matter. A held frame still draws the life once; only
        // the step is left out.
        const life::LifeCallsForTests before = life::LifeCalls();
        ASSERT_EQ(game_->Step(1), 1);
        const life::LifeCallsForTests after = life::LifeCalls();
        EXPECT_EQ(after.step - before.step, f.steps) << f.intro << f.pause;
        EXPECT_EQ(after.draw - before.draw, 1);
    }
}

// --- the records, sheets and drawing ------------------------------------------------

TEST_F(LifeTest, MushroomAddBuildsTheRecord) {
    ClearMushrooms();
    // The counts are taken first because the statistics may already hold values, or have no such
    // member yet. The checks at the end look at the increase alone.
    const double built = Stat("built"), tree = Stat("tree_built"), stinky = Stat("stinky_built");
    EXPECT_EQ(Add(1, 10, 500), 0);
    EXPECT_EQ(Add(3), 1);
    EXPECT_EQ(Add(6), 2);
    // These eight go to indices 3 to 10, behind the three above, which is why the loop below reads
    // Mushroom(3 + type).
    for (int type = 0; type < 8; ++type) Add(type);
    const vnl::Local p = Mushroom(0);
    ASSERT_EQ(Length(*p.pObj->FindVariable("flies")), 3);
    for (int i = 0; i < 3; ++i) {
        const vnl::Local f = At(*p.pObj->FindVariable("flies"), i);
        EXPECT_GE(Field(f, "radius"), 26);
        EXPECT_LT(Field(f, "radius"), 46);
        EXPECT_GE(Field(f, "speed"), 1.4);
        EXPECT_LT(Field(f, "speed"), 2.6);
    }
    // An exact match: it holds because the clock reads the same here as it did when the mushroom
    // was added. No frame is stepped in between.
    EXPECT_EQ(Field(p, "born"), Now());
    EXPECT_EQ(Field(p, "carried_by"), -1);
    EXPECT_EQ(Field(p, "x"), 10);
    EXPECT_EQ(Field(p, "y"), 500);
    // Only three kinds start with a running timer, each at its full period: 8400 for type 1, 3600
    // for type 3 and 10800 for type 6. A timer counts down, so a new mushroom waits a whole period
    // before it first produces.
    const double timers[8] = {0, 8400, 0, 3600, 0, 0, 10800, 0};
    for (int type = 0; type < 8; ++type) {
        const vnl::Local m = Mushroom(3 + type);
        EXPECT_EQ(Field(m, "timer"), timers[type]) << type;
        EXPECT_EQ(Field(m, "charges"), 1) << type;
        EXPECT_EQ(Field(m, "active"), 1) << type;
        EXPECT_EQ(Length(*m.pObj->FindVariable("flies")), type == 1 ? 3 : 0) << type;
        const double v = Field(m, "variant");
        EXPECT_TRUE(v >= 0 && v < (type == 5 ? 3 : type == 3 ? 1 : 2)) << type;
    }
    // Two predators, two tree mushrooms, two experience, one of each other.
    EXPECT_EQ(Stat("built") - (std::isnan(built) ? 0 : built), 11);
    EXPECT_EQ(Stat("tree_built") - (std::isnan(tree) ? 0 : tree), 3) << "tree and consumptor";
    EXPECT_EQ(Stat("stinky_built") - (std::isnan(stinky) ? 0 : stinky), 1);
}

TEST_F(LifeTest, SheetsCellsAndVariants) {
    ClearMushrooms();
    const double sheets[9] = {95, 77, 54, 115, 46, 105, 52, 20, 95};
    for (int t = 0; t <= 8; ++t) EXPECT_EQ(CallN(life::vnl_Script_mushroom_type_sprite, t), sheets[t]) << t;
    EXPECT_EQ(CallN(life::vnl_Script_mushroom_type_variants, 8), 2);
    EXPECT_EQ(CallN(life::vnl_Script_shroom_sheet_cells, 7), 1);
    // The cells of a sheet are not evenly spaced. The width is the sheet's width over the number
    // of cells, rounded down, but the third cell of sheet 105 starts 7 pixels further right and
    // the second of sheet 52 starts 4 pixels further left. Sheet 95 has no such shift.
    const double cw = CallN(life::vnl_Script_mushroom_cell_width, 105);
    EXPECT_EQ(cw, std::floor(Number(Builtin("sprite_get_width", {Num(105)})) / 3));
    EXPECT_EQ(CallN(life::vnl_Script_mushroom_cell_left, 105, 2), 2 * cw + 7);
    EXPECT_EQ(CallN(life::vnl_Script_mushroom_cell_left, 105, 1), cw);
    const double ew = CallN(life::vnl_Script_mushroom_cell_width, 52);
    EXPECT_EQ(CallN(life::vnl_Script_mushroom_cell_left, 52, 1), ew - 4);
    EXPECT_EQ(CallN(life::vnl_Script_mushroom_cell_left, 95, 1), CallN(life::vnl_Script_mushroom_cell_width, 95));

    Add(2);
    const vnl::Local m = Mushroom(0);
    // Type 2 has two variants, so a stored number is held to 0 or 1: -3 shows 0 and 5 shows 1. A
    // record without the member shows 0 too, so no stored value can select a cell outside the
    // sheet.
    const struct {
        double variant;
        double shown;
    } variants[] = {{-3, 0}, {0, 0}, {1, 1}, {5, 1}};
    for (const auto& v : variants) {
        SetField(m, "variant", Num(v.variant));
        EXPECT_EQ(CallN(life::vnl_Script_mushroom_variant, m), v.shown) << v.variant;
    }
    Builtin("variable_struct_remove", {m, Text("variant")});
    EXPECT_EQ(CallN(life::vnl_Script_mushroom_variant, m), 0);
    EXPECT_EQ(CallN(life::vnl_Script_mushroom_sprite_now, m), 54);
    SetField(m, "active", Bool(false));
    EXPECT_EQ(CallN(life::vnl_Script_mushroom_sprite_now, m), 53);
    SetField(m, "type", Num(0));
    EXPECT_EQ(CallN(life::vnl_Script_mushroom_sprite_now, m), 95) << "only a repeller changes sheet";
}

TEST_F(LifeTest, GrowInScale) {
    ClearMushrooms();
    Add(0);
    const vnl::Local m = Mushroom(0);
    const double now = Now();
    // The values fit a back ease-out over 1000 ms: with u = t - 1, the scale is 1 + 2.70158 u^3 +
    // 1.70158 u^2. At 250 ms u is -0.75, which gives 1 - 1.140 + 0.957 = 0.817. The curve passes 1
    // before it settles, so a scale of 1.088 halfway is right.
    const struct {
        double ms, scale;
    } points[] = {{0, 0}, {250, 0.817}, {500, 1.088}, {750, 1.064}, {1000, 1}, {5000, 1}};
    for (const auto& p : points) {
        SetField(m, "born", Num(now - p.ms));
        EXPECT_NEAR(CallN(life::vnl_Script_shroom_grow_scale, m), p.scale, 0.0005) << p.ms;
    }
    // A born time ahead of the clock (a knot saved in another session) is
    // fully grown, not held at 0.
    SetField(m, "born", Num(now + 5000));
    EXPECT_EQ(CallN(life::vnl_Script_shroom_grow_scale, m), 1);
    // A record without "born" is drawn at full size. The drawing tests remove the member for this
    // reason: their positions and scales then don't depend on the clock.
    Builtin("variable_struct_remove", {m, Text("born")});
    EXPECT_EQ(CallN(life::vnl_Script_shroom_grow_scale, m), 1);
}

TEST_F(LifeTest, MushroomDrawTakesTheRotatedPathOnlyBeyondTheTolerance) {
    ClearMushrooms();
    Add(5);
    const vnl::Local m = Mushroom(0);
    Builtin("variable_struct_remove", {m, Text("born")});
    SetField(m, "variant", Num(2));
    game_test::BuiltinRecorder recorder({"draw_sprite_part_ext", "draw_sprite_general"});
    // The two angles lie on either side of the tolerance: 0.000005 counts as upright and takes the
    // plain cell draw, 0.00002 takes the rotated one. The second call also passes a scale of 2.
    Call(life::vnl_Script_mushroom_draw, m, 100, 200, 0xFFFFFF, 1, 0.000005);
    Call(life::vnl_Script_mushroom_draw, m, 100, 200, 0xFFFFFF, 1, 0.00002, 2);
    ASSERT_EQ(recorder.Calls().size(), 2u);
    // The numbers follow the builtin's arguments: 2 is the left edge in the sheet, 4 the width, 6
    // and 7 the position, 8 the horizontal scale. Argument 10 is the colour in
    // draw_sprite_part_ext but the angle in draw_sprite_general.
    const game_test::BuiltinCall& flat = recorder.Calls()[0];
    const double w = Number(Builtin("sprite_get_width", {Num(105)}));
    const double xo = Number(Builtin("sprite_get_xoffset", {Num(105)}));
    const double yo = Number(Builtin("sprite_get_yoffset", {Num(105)}));
    const double cw = std::floor(w / 3), left = 2 * cw + 7;
    EXPECT_EQ(flat.name, "draw_sprite_part_ext");
    EXPECT_EQ(flat.numbers[2], left);
    EXPECT_EQ(flat.numbers[4], std::min(cw, w - left)) << "the shifted cell is cut at the sheet's edge";
    EXPECT_EQ(flat.numbers[6], 100 - xo);
    EXPECT_EQ(flat.numbers[7], 200 - yo);
    const game_test::BuiltinCall& turned = recorder.Calls()[1];
    EXPECT_EQ(turned.name, "draw_sprite_general");
    // The origin's offset grows with the scale, so at scale 2 the corner lies twice the offset
    // away from 100, 200. The margin of 0.01 leaves room for the tiny turn, which moves the corner
    // a little.
    EXPECT_NEAR(turned.numbers[6], 100 - 2 * xo, 0.01);
    EXPECT_NEAR(turned.numbers[7], 200 - 2 * yo, 0.01);
    EXPECT_EQ(turned.numbers[8], 2);
    EXPECT_EQ(turned.numbers[10], 0.00002);
}

TEST_F(LifeTest, HitBoxes) {
    ClearMushrooms();
    Add(0, 300, 480);
    Add(3, 300, 480);
    // The spore's sheet holds two cells side by side, so its box takes the width of a whole cell
    // and only the height from the sprite's bounding box. The tree mushroom's sheet is a single
    // cell, and its box follows the bounding box on all sides. x2 is the last column inside the
    // box, hence the + 1.
    const vnl::Local spore = Call(life::vnl_Script_mushroom_hit_box, Mushroom(0));
    const auto q = [](const char* f, double spr) { return Number(Builtin(f, {Num(spr)})); };
    EXPECT_EQ(Field(spore, "x1"), 300 - q("sprite_get_xoffset", 95));
    EXPECT_EQ(Field(spore, "x2") - Field(spore, "x1") + 1, q("sprite_get_width", 95) / 2) << "a whole cell";
    EXPECT_EQ(Field(spore, "y1"), 480 + q("sprite_get_bbox_top", 95) - q("sprite_get_yoffset", 95));
    EXPECT_EQ(Field(spore, "y2") - Field(spore, "y1"), q("sprite_get_bbox_bottom", 95) - q("sprite_get_bbox_top", 95));
    const vnl::Local tree = Call(life::vnl_Script_mushroom_hit_box, Mushroom(1));
    EXPECT_EQ(Field(tree, "x1"), 300 + q("sprite_get_bbox_left", 115) - q("sprite_get_xoffset", 115));
    EXPECT_EQ(Field(tree, "x2") - Field(tree, "x1"), q("sprite_get_bbox_right", 115) - q("sprite_get_bbox_left", 115));
    // The first record is still held by "tree" while the second is made, so differing addresses
    // mean two objects. A caller may keep or change its box without touching a later one.
    EXPECT_NE(Call(life::vnl_Script_mushroom_hit_box, Mushroom(1)).pObj, tree.pObj) << "a new record each call";
}

TEST_F(LifeTest, LifeDrawCullsAndColoursInOrder) {
    ClearMushrooms();
    Builtin("view_set_camera", {Num(0), Num(-1)});  // the view: 0, 0, 1920, 1080
    const struct {
        int type;
        double x;
        const char* set;
    } shrooms[] = {
        {0, -160, nullptr}, {0, -161, nullptr}, {0, 1920 + 160, nullptr}, {0, 2081, nullptr},
        {0, 500, "stolen"}, {0, 600, "carried_by"}, {0, 700, "flash"}, {1, 800, "inactive"},
        {2, 900, "inactive"}, {6, 1000, "inactive flash"},
    };
    for (const auto& s : shrooms) {
        Add(s.type, s.x, 480);
        const vnl::Local m = Mushroom(Length(GlobalV("mushrooms")) - 1);
        Builtin("variable_struct_remove", {m, Text("born")});
        const std::string set = s.set != nullptr ? s.set : "";
        if (set == "stolen") SetField(m, "stolen", Bool(true));
        // The 0 names the hedgehog that is pushed after this loop, and that one carries mushroom
        // 5, this very entry. Both sides of the link must agree for the carried mushroom to be
        // drawn by its hedgehog.
        if (set == "carried_by") SetField(m, "carried_by", Num(0));
        if (set.find("flash") != std::string::npos) SetField(m, "flash", Num(3));
        if (set.find("inactive") != std::string::npos) SetField(m, "active", Bool(false));
    }
    // A hedgehog carrying mushroom 5, a squirrel holding a stolen mushroom, a drop.
    Builtin("array_push", {GlobalV("animals"), NewHedgehog(600, 480, -1, 2, 4, 5)});
    // These records hold just the members set here, enough for the draw pass. They are never
    // stepped.
    vnl::Local squirrel = Builtin("@@NewVNLObject@@", {});
    SetField(squirrel, "x", Num(500));
    SetField(squirrel, "mushroom", Mushroom(4));
    Builtin("array_push", {GlobalV("squirrels"), squirrel});
    vnl::Local drop = Builtin("@@NewVNLObject@@", {});
    SetField(drop, "x", Num(40));
    SetField(drop, "y", Num(300));
    Builtin("array_push", {GlobalV("drops"), drop});

    Call(life::vnl_Script_hedgehog_back_init);  // traced before the recording
    Call(life::vnl_Script_squirrel_art_init);
    std::vector<game_test::BuiltinCall> calls;
    {
        // The recorder lives only in this block and its calls are copied out, so the builtins
        // called by the checks below are not mixed in with those of life_draw.
        game_test::BuiltinRecorder recorder({"draw_sprite_part_ext", "draw_sprite_general", "draw_sprite"});
        Call(life::vnl_Script_life_draw);
        calls = recorder.Calls();
    }
    std::vector<std::string> seen;
    for (const game_test::BuiltinCall& c : calls) seen.push_back(c.name + " " + c.args[0]);
    // The mushroom pass: -160 and 2080 drawn, -161 and 2081 not, stolen and
    // carried skipped; white, the flash colour over inactive, the inactive
    // tint, an inactive repeller white. Then the predator's flies only for an
    // active predator (the one here is inactive).
    std::vector<double> colours, xs;
    size_t i = 0;
    // Walks through the mushroom pass and stops at the first draw of sheet 63, the hedgehog's. i
    // then marks where the mushrooms end, and the later checks count from there.
    for (; i < calls.size() && calls[i].name == "draw_sprite_part_ext" && calls[i].numbers[0] != 63; ++i) {
        colours.push_back(calls[i].numbers[10]);
        // The sheet's x offset is added back to turn the drawn corner into the mushroom's own x.
        // This works because these mushrooms are drawn at scale 1.
        xs.push_back(calls[i].numbers[6] + Number(Builtin("sprite_get_xoffset", {Num(calls[i].numbers[0])})));
    }
    EXPECT_EQ(xs, (std::vector<double>{-160, 2080, 700, 800, 900, 1000}));
    EXPECT_EQ(colours, (std::vector<double>{0xFFFFFF, 0xFFFFFF, 0xA8E2FF, 0x76807A, 0xFFFFFF, 0xA8E2FF}));
    // Then the hedgehog with its mushroom over it (carry scale 0.85, no
    // flash colour), the squirrel's held mushroom, and the drop last.
    ASSERT_EQ(calls.size(), i + 4) << ::testing::PrintToString(seen);
    EXPECT_EQ(calls[i].numbers[0], 63);
    EXPECT_EQ(calls[i + 1].name, "draw_sprite_part_ext");
    EXPECT_EQ(calls[i + 1].numbers[8], 0.85);
    EXPECT_EQ(calls[i + 1].numbers[10], 0xFFFFFF);
    EXPECT_EQ(calls[i + 2].name, "draw_sprite_general");
    EXPECT_EQ(calls[i + 2].numbers[0], 95);
    EXPECT_EQ(calls[i + 3].name, "draw_sprite");
    EXPECT_EQ(calls[i + 3].numbers[0], 159);
    EXPECT_EQ(calls[i + 3].numbers[2], 40);
}

TEST_F(LifeTest, AFrameShowsTheMushroomsAndTheCarryingHedgehog) {
    ClearMushrooms();
    Builtin("view_set_camera", {Num(0), Num(-1)});
    // Far more frames than the test runs, so no hedgehog of the game's own walks into the picture.
    SetGlobal("hedgehog_timer", Num(1e9));
    ASSERT_EQ(game_->Step(1), 1);
    int w = 0, h = 0;
    const std::vector<uint8_t> empty = GameHarness::ReadFrame(&w, &h);
    ASSERT_GT(w, 0);
    // Five kinds in a row, and a hedgehog standing still with a spore
    // mushroom on its back.
    for (int type : {0, 1, 2, 5, 6}) Add(type, 150 + 150 * (Length(GlobalV("mushrooms"))), 400);
    // This one gets index 5, behind the row of five. The hedgehog is made with nothing to carry
    // and stands at the same x, so it picks the mushroom up in its first step; its carried_by is
    // checked below.
    Add(0, 960, 480);
    Builtin("array_push", {GlobalV("animals"), NewHedgehog(960, 480, 1, 0, 4, -1)});
    for (int i = 0; i < Length(GlobalV("mushrooms")); ++i) Builtin("variable_struct_remove", {Mushroom(i), Text("born")});
    ASSERT_EQ(game_->Step(2), 2);
    EXPECT_EQ(Field(Mushroom(5), "carried_by"), 0);
    const std::vector<uint8_t> shown = GameHarness::ReadFrame(&w, &h);
    ASSERT_EQ(shown.size(), empty.size());
    // Changed pixels above each mushroom's foot and around the hedgehog.
    const auto room = [](const char* name) {
        vnl::Local v;
        Variable_BuiltIn_Get(Self(), Variable_BuiltIn_Find(name), kArrayIndexWhole, &v);
        return Number(v);
    };
    // The room (view 0 shows it whole) is stretched to the window.
    const double sx = double(w) / room("room_width"), sy = double(h) / room("room_height");
    ASSERT_GT(sx, 0);
    ASSERT_GT(sy, 0);
    // Counts the pixels that differ between the two frames inside a rectangle given in room
    // coordinates. Each pixel has four bytes, of which the first three are compared. The rectangle
    // is scaled to the window and cut at its right and bottom edges.
    const auto changed = [&](double x0, double y0, double x1, double y1) {
        int n = 0;
        for (int y = int(y0 * sy); y < int(y1 * sy) && y < h; ++y)
            for (int x = int(x0 * sx); x < int(x1 * sx) && x < w; ++x) {
                const size_t k = (size_t(y) * size_t(w) + size_t(x)) * 4;
                n += shown[k] != empty[k] || shown[k + 1] != empty[k + 1] || shown[k + 2] != empty[k + 2];
            }
        return n;
    };
    for (int i = 0; i < 5; ++i) EXPECT_GT(changed(150 + 150 * i - 30, 340, 150 + 150 * i + 40, 400), 50) << i;
    EXPECT_GT(changed(920, 430, 1000, 480), 200) << "the hedgehog";
    // Saves the picture only when the environment variable is set, to look at by eye; the result
    // of the test doesn't depend on it.
    if (const char* keep = std::getenv("VN_LIFE_FRAME_PNG")) GameHarness::SaveFrame(keep);
}

// --- production -----------------------------------------------------------------------

TEST_F(LifeTest, ProductionFrames) {
    ClearMushrooms();
    Call(life::vnl_Script_life_init);  // fps 60
    ClearMushrooms();
    SetGlobal("drops", Builtin("array_create", {Num(0)}));
    // 0 predator carried, 1 predator stolen, 2 experience, 3 tree stolen, 4 tree at y 500, 5 repeller.
    Add(1);
    Add(1);
    Add(6);
    Add(3);
    Add(3, 100, 500);
    Add(2);
    SetField(Mushroom(0), "carried_by", Num(0));
    SetField(Mushroom(1), "stolen", Bool(true));
    SetField(Mushroom(3), "stolen", Bool(true));
    // Both predators start at 5, which one ordinary step would take to 4. The 8400 afterwards
    // shows that the timer is set back to a full period, so a freed predator must wait the whole
    // time again, unlike the experience mushroom, which goes on from where it stopped.
    for (int i : {0, 1}) SetField(Mushroom(i), "timer", Num(5));
    SetField(Mushroom(2), "timer", Num(100));
    SetField(Mushroom(4), "timer", Num(1));
    Call(life::vnl_Script_mushrooms_step);
    EXPECT_EQ(Field(Mushroom(0), "timer"), 8400) << "a carried predator is held at a full period";
    EXPECT_EQ(Field(Mushroom(1), "timer"), 8400) << "a stolen one too";
    EXPECT_EQ(Field(Mushroom(2), "timer"), 99);
    EXPECT_EQ(Field(Mushroom(3), "timer"), 3600) << "a stolen tree mushroom stands still";
    EXPECT_EQ(Field(Mushroom(4), "timer"), 3600);
    // The experience mushroom's timer freezes while carried and goes on after.
    SetField(Mushroom(2), "carried_by", Num(0));
    Call(life::vnl_Script_mushrooms_step);
    EXPECT_EQ(Field(Mushroom(2), "timer"), 99);
    SetField(Mushroom(2), "carried_by", Num(-1));
    Call(life::vnl_Script_mushrooms_step);
    EXPECT_EQ(Field(Mushroom(2), "timer"), 98);

    // One drop, from the tree at y 500 only; it lands at y 496 or below on
    // its 37th move and adds the drop's water once.
    vnl::Local drops = GlobalV("drops");
    // The two trees tell the cases apart: the stolen one gives nothing, and the one at 100, 500
    // runs out on its first step. Its drop starts 18 to the right of the foot and 150 above it.
    ASSERT_EQ(Length(drops), 1);
    EXPECT_EQ(Field(At(drops, 0), "x"), 118);
    EXPECT_EQ(Field(At(drops, 0), "y"), 350);
    SetGlobal("water_free", Num(0));
    // The 37 moves fit a fall of 4 pixels each: 350 + 36 * 4 = 494 is still above 496, and one
    // more reaches 498. The extra step after the landing makes sure that the water isn't added
    // twice.
    for (int move = 1; move <= 36; ++move) Call(life::vnl_Script_drops_step);
    ASSERT_EQ(Length(GlobalV("drops")), 1);
    EXPECT_LT(Field(At(GlobalV("drops"), 0), "y"), 496);
    EXPECT_EQ(GlobalN("water_free"), 0);
    Call(life::vnl_Script_drops_step);
    EXPECT_EQ(Length(GlobalV("drops")), 0);
    EXPECT_EQ(GlobalN("water_free"), 5);
    Call(life::vnl_Script_drops_step);
    EXPECT_EQ(GlobalN("water_free"), 5);

    // The repeller: its regen_timer stays 0 while active or without the
    // upgrade; with it, it counts and recharges on the last frame.
    const vnl::Local r = Mushroom(5);
    SetField(r, "active", Bool(false));
    SetField(r, "charges", Num(0));
    Call(life::vnl_Script_mushrooms_step);
    EXPECT_EQ(Field(r, "regen_timer"), 0);
    EXPECT_TRUE(std::isnan(Number(Call(life::vnl_Script_repeller_regen_progress, r))));
    Level("repeller_autoregen", 5);  // one minute: 3600 frames
    // Counts up, unlike the other timers. From 3598 one step gives 3599, and the next completes
    // the 3600 frames: the timer goes back to 0 and the repeller is active again with its charge.
    SetField(r, "regen_timer", Num(3598));
    Call(life::vnl_Script_mushrooms_step);
    EXPECT_EQ(Field(r, "regen_timer"), 3599);
    EXPECT_NEAR(Number(Call(life::vnl_Script_repeller_regen_progress, r)), 3599.0 / 3600, 1e-12);
    Call(life::vnl_Script_mushrooms_step);
    EXPECT_EQ(Field(r, "regen_timer"), 0);
    EXPECT_EQ(Field(r, "active"), 1);
    EXPECT_EQ(Field(r, "charges"), 1);
}

TEST_F(LifeTest, PredatorFoodAndExperiencePoints) {
    Call(life::vnl_Script_life_init);
    ClearMushrooms();
    Add(1);
    Add(6);
    SetField(Mushroom(0), "timer", Num(1));
    SetGlobal("food", Num(0));
    SetGlobal("upgrade_points", Num(0));
    Call(life::vnl_Script_mushrooms_step);
    EXPECT_EQ(GlobalN("food"), 3);
    EXPECT_EQ(Field(Mushroom(0), "timer"), 8400);
    // One point every 10800 frames (180 s at 60 fps), with a flash of 24
    // frames; "rain_points" counts only in rain.
    const double rainBefore = std::isnan(Stat("rain_points")) ? 0 : Stat("rain_points");
    // One step was made before the loop and 10798 are made in it, 10799 in all, so the experience
    // mushroom stands one frame short of its point. The next step is the 10800th and brings it.
    for (int f = 2; f < 10800; ++f) Call(life::vnl_Script_mushrooms_step);
    EXPECT_EQ(GlobalN("upgrade_points"), 0);
    Call(life::vnl_Script_mushrooms_step);
    EXPECT_EQ(GlobalN("upgrade_points"), 1);
    EXPECT_EQ(Field(Mushroom(1), "flash"), 24);
    EXPECT_EQ((std::isnan(Stat("rain_points")) ? 0 : Stat("rain_points")), rainBefore) << "dry";
    Call(life::vnl_Script_mushrooms_step);
    EXPECT_EQ(Field(Mushroom(1), "flash"), 23);
    // Only the intensity is changed to make it rain. The timer is set to 1 so that the point falls
    // due in the next step and not after another full period.
    SetField(GlobalV("weather"), "intensity", Num(1));
    SetField(Mushroom(1), "timer", Num(1));
    Call(life::vnl_Script_mushrooms_step);
    EXPECT_EQ(GlobalN("upgrade_points"), 2);
    EXPECT_EQ(Stat("rain_points"), rainBefore + 1);
}

TEST_F(LifeTest, ProgressQueriesAreUndefinedWhereNoBarShows) {
    Call(life::vnl_Script_life_init);
    ClearMushrooms();
    Add(0);
    const vnl::Local m = Mushroom(0);
    Level("repeller_autoregen", 1);
    struct Case {
        bool stolen, carried, active;
        bool predator, experience, tree, repeller;  // defined?
    };
    // The same spore mushroom answers all four queries, so they go by the record's state and not
    // by its type. Being stolen hides every bar. Being carried hides the predator's and the
    // repeller's, while the other two stay. The repeller's also needs an inactive mushroom and the
    // upgrade.
    const Case cases[] = {
        {false, false, false, true, true, true, true},  {true, false, false, false, false, false, false},
        {false, true, false, false, true, true, false}, {false, false, true, true, true, true, false},
    };
    for (const Case& c : cases) {
        SetField(m, "stolen", Bool(c.stolen));
        SetField(m, "carried_by", Num(c.carried ? 0 : -1));
        SetField(m, "active", Bool(c.active));
        SetField(m, "timer", Num(2100));
        const auto defined = [&](CompiledScriptFn fn) { return !std::isnan(Number(Call(fn, m))); };
        EXPECT_EQ(defined(life::vnl_Script_predator_progress), c.predator);
        EXPECT_EQ(defined(life::vnl_Script_experience_progress), c.experience);
        EXPECT_EQ(defined(life::vnl_Script_tree_shroom_progress), c.tree);
        EXPECT_EQ(defined(life::vnl_Script_repeller_regen_progress), c.repeller);
    }
    SetField(m, "stolen", Bool(false));
    SetField(m, "carried_by", Num(-1));
    // The progress is the elapsed share of the period: 1 - 2100 / 8400 = 0.75 for the predator. A
    // timer below 0 would give more than 1 and is held at 1.
    EXPECT_EQ(CallN(life::vnl_Script_predator_progress, m), 0.75);
    EXPECT_EQ(CallN(life::vnl_Script_tree_shroom_progress, m), 1 - 2100.0 / 3600);
    SetField(m, "timer", Num(-5));
    EXPECT_EQ(CallN(life::vnl_Script_experience_progress, m), 1);
    Level("repeller_autoregen", 0);
    SetField(m, "active", Bool(false));
    EXPECT_TRUE(std::isnan(Number(Call(life::vnl_Script_repeller_regen_progress, m))));
}

// --- hedgehogs --------------------------------------------------------------------

class HedgehogTest : public LifeTest {
protected:
    void SetUp() override {
        LifeTest::SetUp();
        Call(life::vnl_Script_life_init);
        ClearMushrooms();
        // Keeps the game from sending a hedgehog of its own during a test, so the indices in
        // global.animals are those the test created. The spawning test sets the timer itself.
        SetGlobal("hedgehog_timer", Num(1e9));
        const vnl::Local span = Call(life::vnl_Script_hedgehog_world_span);
        left_ = Field(span, "left");
        right_ = Field(span, "right");
        // The middle of the span is rounded down to a whole number, so the distances added to it
        // in the tests, such as 48 and 48.01, stay on the intended side of the limit.
        mid_ = std::floor((left_ + right_) / 2);
        margin_ = CallN(life::vnl_Script_hedgehog_border_margin);
    }
    double left_ = 0, right_ = 0, mid_ = 0, margin_ = 0;
    // Made with speed 0 and nothing to carry, so it stays at x through a step unless the test
    // gives it a speed.
    static void AddHedgehog(double x, double dir) {
        Builtin("array_push", {GlobalV("animals"), NewHedgehog(x, 480, dir, 0, 4, -1)});
    }
    static void Step() { Call(life::vnl_Script_animals_step); }
    static double Carrying(int h) { return Field(Hedgehog(h), "carrying"); }
    // Every mushroom's carried_by names the hedgehog whose carrying names it.
    static void ExpectLinksMatch() {
        const vnl::Local shrooms = GlobalV("mushrooms"), animals = GlobalV("animals");
        for (int j = 0; j < Length(shrooms); ++j) {
            const double by = Field(At(shrooms, j), "carried_by");
            if (by == -1) continue;
            ASSERT_TRUE(by >= 0 && by < Length(animals)) << j;
            EXPECT_EQ(Field(At(animals, int(by)), "carrying"), j);
        }
        for (int i = 0; i < Length(animals); ++i) {
            const double c = Field(At(animals, i), "carrying");
            if (c == -1) continue;
            ASSERT_TRUE(c >= 0 && c < Length(shrooms)) << i;
            EXPECT_EQ(Field(At(shrooms, int(c)), "carried_by"), i);
        }
    }
};

TEST_F(HedgehogTest, WhatAHedgehogTakes) {
    // The reach is 48 to either side, the limit included, and height plays no part: a mushroom 300
    // higher is still taken. Types 3, 4 and 7 are left alone, and type 2 is taken only once
    // inactive. A carried_by of 7 protects the mushroom although no hedgehog has that index here.
    const struct {
        int type;
        double dx, dy;
        const char* set;
        bool taken;
    } cases[] = {
        {0, 48, 0, nullptr, true},       {0, 48.01, 0, nullptr, false},   {0, -48, -300, nullptr, true},
        {1, 0, 0, nullptr, true},        {5, 0, 0, nullptr, true},        {6, 0, 0, nullptr, true},
        {3, 0, 0, nullptr, false},       {4, 0, 0, nullptr, false},       {7, 0, 0, nullptr, false},
        {2, 0, 0, nullptr, false},       {2, 0, 0, "inactive", true},     {0, 0, 0, "stolen", false},
        {0, 0, 0, "crow_target", false}, {0, 0, 0, "carried_by", false},
    };
    for (const auto& c : cases) {
        ClearMushrooms();
        AddHedgehog(mid_, 1);  // stands still: speed 0
        Add(c.type, mid_ + c.dx, 480 + c.dy);
        const std::string set = c.set != nullptr ? c.set : "";
        if (set == "inactive") SetField(Mushroom(0), "active", Bool(false));
        if (set == "stolen") SetField(Mushroom(0), "stolen", Bool(true));
        if (set == "crow_target") SetField(Mushroom(0), "crow_target", Bool(true));
        if (set == "carried_by") SetField(Mushroom(0), "carried_by", Num(7));
        Step();
        EXPECT_EQ(Carrying(0) == 0, c.taken) << c.type << " at " << c.dx << " " << set;
        if (c.taken) {
            EXPECT_EQ(Field(Mushroom(0), "carry_angle"), -50);
            // The hedgehog didn't move, so the point can be worked out from the middle and the
            // frame it shows now. The mushroom must be there in the very step in which it is
            // taken, or it would be drawn at its old place first.
            const vnl::Local p = Call(life::vnl_Script_hedgehog_back_point, mid_, 480, 1, Field(Hedgehog(0), "frame"));
            EXPECT_EQ(Field(Mushroom(0), "x"), Number(At(p, 0))) << "on the back at once";
            EXPECT_EQ(Field(Mushroom(0), "y"), Number(At(p, 1)));
        }
    }
}

TEST_F(HedgehogTest, TheEarlierHedgehogWinsAndACarrierPassesOthersBy) {
    AddHedgehog(mid_, 1);
    AddHedgehog(mid_ + 10, -1);
    Add(0, mid_ + 5);
    Add(0, mid_ + 30);
    Step();
    EXPECT_EQ(Carrying(0), 0) << "the lowest-indexed mushroom in reach";
    EXPECT_EQ(Carrying(1), 1) << "the later hedgehog takes the next one";
    ExpectLinksMatch();
    // Put right under the first hedgehog, and also within reach of the second. Both are carrying
    // by now, so it must stay free.
    Add(1, mid_);
    Step();
    EXPECT_EQ(Carrying(0), 0);
    EXPECT_EQ(Field(Mushroom(2), "carried_by"), -1);
}

TEST_F(HedgehogTest, LeavingDeletesTheMushroomAndLowersLaterIndices) {
    const double out = right_ + margin_;
    // Hedgehog 0 takes mushroom 1 in the same step in which hedgehog 1 takes mushroom 0 and walks
    // out with it. Deleting index 0 moves the rest down by one, so hedgehog 0 must end with 0.
    // Mushroom 2 is out of reach and only shows that the list keeps the others.
    AddHedgehog(out - 1000, 1);
    AddHedgehog(out, 1);  // takes mushroom 0, then leaves on this move
    Add(0, out);
    Add(0, out - 1000);
    Add(0, out - 3000);
    SetField(Hedgehog(1), "speed", Num(1));
    Step();
    ASSERT_EQ(Length(GlobalV("animals")), 1);
    ASSERT_EQ(Length(GlobalV("mushrooms")), 2);
    EXPECT_EQ(Carrying(0), 0) << "was 1, lowered by the deletion";
    EXPECT_EQ(Field(Mushroom(0), "carried_by"), 0);
    ExpectLinksMatch();
    // One turned back leaves past the left border.
    SetField(Hedgehog(0), "dir", Num(-1));
    SetField(Hedgehog(0), "x", Num(left_ - margin_));
    SetField(Hedgehog(0), "speed", Num(0.5));
    Step();
    EXPECT_EQ(Length(GlobalV("animals")), 0);
    EXPECT_EQ(Length(GlobalV("mushrooms")), 1);
}

TEST_F(HedgehogTest, RandomDeletionsKeepTheLinksMatched) {
    // A fixed seed, so a failing round comes up again in the next run of the same build.
    std::mt19937 rng(89);
    for (int round = 0; round < 20; ++round) {
        ClearMushrooms();
        const int n = 4 + int(rng() % 8);
        for (int j = 0; j < n; ++j) Add(0, 1000 + 200 * j);
        std::vector<int> order;
        order.resize(size_t(n));
        for (int j = 0; j < n; ++j) order[size_t(j)] = j;
        // The shuffle gives each hedgehog a different mushroom, and one whose index usually
        // differs from its own. Code that mixed up the two kinds of index would pass if hedgehog i
        // simply carried mushroom i.
        std::shuffle(order.begin(), order.end(), rng);
        for (int i = 0; i < n; ++i) {
            AddHedgehog(0, 1);
            if (rng() % 2) SetField(Hedgehog(i), "carrying", Num(order[size_t(i)]));
        }
        // So far only the hedgehogs' side of the links is set. The rebind fills in the mushrooms'
        // carried_by from it.
        Call(life::vnl_Script_animals_rebind);
        const int deletions = 1 + int(rng() % 3);
        for (int d = 0; d < deletions && Length(GlobalV("mushrooms")) > 0; ++d) {
            const int at = int(rng() % Length(GlobalV("mushrooms")));
            // The index passed to the reindexing belongs to the list as it was just before this
            // deletion, so the two calls must follow each other directly. Two deletions in a row
            // would make the second index refer to a list that has already moved.
            Builtin("array_delete", {GlobalV("mushrooms"), Num(at), Num(1)});
            Call(life::vnl_Script_animals_reindex_after_removal, at);
        }
        Call(life::vnl_Script_animals_rebind);
        ExpectLinksMatch();
    }
}

TEST_F(HedgehogTest, SpawningWalkingAndTheWalkCycle) {
    // With 1 left the timer runs out in this step. The new hedgehog also walks in that same step,
    // which is why its x is already 2.4 past the starting point outside the border.
    SetGlobal("hedgehog_timer", Num(1));
    Step();
    ASSERT_EQ(Length(GlobalV("animals")), 1);
    const vnl::Local span = Call(life::vnl_Script_hedgehog_world_span);
    const double margin = CallN(life::vnl_Script_hedgehog_border_margin);
    const vnl::Local h = Hedgehog(0);
    const double dir = Field(h, "dir");
    EXPECT_EQ(Field(h, "x"), (dir > 0 ? Field(span, "left") - margin : Field(span, "right") + margin) + dir * 2.4);
    EXPECT_EQ(Field(h, "y"), 480);
    // The timer must have been drawn anew. 0.66 lies just under the smallest factor, 1 - 0.33, so
    // any regular draw passes.
    EXPECT_GT(GlobalN("hedgehog_timer"), 240 * 60 * 0.66);
    std::vector<double> frames;
    for (int f = 0; f < 28; ++f) {
        frames.push_back(Field(h, "frame"));
        Step();
    }
    // Walked one frame already: the frame changes every 4 frames, 0 to 5.
    const std::vector<double> want = {0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 0, 0, 0, 1};
    EXPECT_EQ(frames, want);
    // The debug summon with nothing to carry, then with a mushroom right of the middle.
    EXPECT_EQ(String(Call(life::vnl_Script_hedgehog_summon)), "hedgehog (nothing to carry)");
    // The view now covers x 0 to 1920. A mushroom at 1500 lies right of its middle, so the
    // hedgehog comes in from the left edge, starting one frame's width plus 40 outside, and walks
    // right towards it.
    Builtin("view_set_camera", {Num(0), Num(-1)});
    Add(0, 1500);
    EXPECT_EQ(String(Call(life::vnl_Script_hedgehog_summon)), "hedgehog");
    const vnl::Local summoned = Hedgehog(Length(GlobalV("animals")) - 1);
    EXPECT_EQ(Field(summoned, "dir"), 1);
    EXPECT_EQ(Field(summoned, "x"), -(CallN(life::vnl_Script_hedgehog_frame_w) + 40));
}

// --- the hedgehog art -----------------------------------------------------------------

// A synthetic 8-frame sheet of 40 x 40 frames: per frame, runs of columns
// [from, to] whose opaque part starts at row top; the rest of each frame
// starts at row 30; frames 6 and 7 hold only pixels below alpha 128.
TEST_F(LifeTest, BackProfileTracedFromTheSheet) {
    // Drops any profile traced earlier, so the first call meets the untraced state. It then
    // answers the given x unrounded and the general back height, without an error.
    SetGlobal("hedgehog_back", vnl::Local());
    const vnl::Local untraced = Call(life::vnl_Script_hedgehog_back_point, 100.7, 480, 1, 3);
    EXPECT_EQ(Number(At(untraced, 0)), 100.7);
    EXPECT_EQ(Number(At(untraced, 1)), 480 + CallN(life::vnl_Script_hedgehog_back_y));

    struct Run {
        int frame, from, to, top;
    };
    const Run runs[] = {
        {0, 2, 10, 10}, {0, 20, 28, 10},                 // two equal peaks: the left one (centre 6)
        {1, 0, 8, 10},                                    // a dip at the frame's left edge: no smoothing across
        {2, 2, 14, 10},                                   // a plateau holding column 6: it stays
        {3, 4, 16, 10},                                   // a plateau from column 8: its left end
        {4, 2, 10, 10}, {4, 24, 32, 5},                   // a higher peak beyond 6 columns is not followed
        {5, 8, 16, 5},                                    // one exactly 6 columns away is
    };
    // The sheet's pixels, white: opaque parts at alpha 128 (just counted),
    // frames 6 and 7 at alpha 127 (not counted), written through a buffer.
    std::vector<int> top(320, 30);
    // 40 is one row below the frame, so no pixel of frames 6 and 7 is counted as opaque. Their
    // profile then keeps the height of an empty column, the 40 in the expected values.
    for (int c = 240; c < 320; ++c) top[size_t(c)] = 40;
    for (const Run& r : runs)
        for (int c = r.from; c <= r.to; ++c) top[size_t(r.frame * 40 + c)] = r.top;
    const vnl::Local buf = Builtin("buffer_create", {Num(320 * 40 * 4), Num(0), Num(1)});
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 320; ++x) {
            // 128 is the lowest alpha that counts and 127 the highest that doesn't, so the last
            // two frames hold visible pixels that the trace must still pass over.
            const int a = y >= top[size_t(x)] ? 128 : x >= 240 ? 127 : 0;
            for (int ch = 0; ch < 3; ++ch) Builtin("buffer_write", {buf, Num(1), Num(a > 0 ? 255 : 0)});
            Builtin("buffer_write", {buf, Num(1), Num(a)});
        }
    }
    const vnl::Local surf = Builtin("surface_create", {Num(320), Num(40)});
    Builtin("buffer_set_surface", {buf, surf, Num(0)});
    // The pixels are in the surface by now, so the buffer can go. The surface is freed in turn
    // once the sprite has been made from it.
    Builtin("buffer_delete", {buf});
    const vnl::Local sheet =
        Builtin("sprite_create_from_surface", {surf, Num(0), Num(0), Num(320), Num(40), Bool(false), Bool(false), Num(0), Num(0)});
    Builtin("surface_free", {surf});
    Builtin("sprite_assign", {Num(63), sheet});
    // Makes sure that the synthetic sheet is in place; otherwise the trace would run on the game's
    // own picture and every value below would be off.
    ASSERT_EQ(Number(Builtin("sprite_get_width", {Num(63)})), 320);

    Call(life::vnl_Script_hedgehog_back_init);
    const vnl::Local back = GlobalV("hedgehog_back");
    ASSERT_EQ(Length(back), 8);
    // The x values are column centres, hence the .5. Each frame is searched around the first
    // frame's column 6 and not around the frame before: frame 2 is at 6.5 after 0.5, and frame 6
    // is at 6.5 after 12.5. Frame 5's peak at column 12 is just near enough, frame 4's at 28 is
    // not.
    const double want[8][2] = {{6.5, 10}, {0.5, 10}, {6.5, 10}, {8.5, 10}, {6.5, 10}, {12.5, 5}, {6.5, 40}, {6.5, 40}};
    for (int f = 0; f < 8; ++f) {
        EXPECT_EQ(Field(At(back, f), "x"), want[f][0]) << "frame " << f;
        EXPECT_EQ(Field(At(back, f), "y"), want[f][1]) << "frame " << f;
    }
    // Left and right carry points lie mirror-symmetric about floor(x).
    for (int f = 0; f < 8; ++f) {
        const vnl::Local l = Call(life::vnl_Script_hedgehog_back_point, 100.7, 480, -1, f);
        const vnl::Local r = Call(life::vnl_Script_hedgehog_back_point, 100.7, 480, 1, f);
        // The x is rounded down first, so the mirror line is 100 and not 100.7, and the two sides
        // add up to 200.
        EXPECT_NEAR(Number(At(l, 0)) + Number(At(r, 0)), 200, 1e-9) << f;
        EXPECT_EQ(Number(At(l, 1)), Number(At(r, 1))) << f;
    }
    const vnl::Local p = Call(life::vnl_Script_hedgehog_back_point, 100.7, 480, -1, 9);
    // Facing left, the carry point lies 30 sheet pixels beyond the traced column, measured from
    // the frame's middle at 20 and scaled by 2/3: 100 + 16.5 * 2 / 3 = 111. The height goes from
    // the frame's top, 480 - 26.67, down by 58 * 2 / 3 to 492.
    EXPECT_NEAR(Number(At(p, 0)), 100 + (6.5 + 30 - 20) * 2.0 / 3, 1e-9) << "frame held to 7";
    EXPECT_NEAR(Number(At(p, 1)), 480 - 40 * 2.0 / 3 + (40 + 18) * 2.0 / 3, 1e-9);
    // A second trace changes nothing, even over another sheet.
    Builtin("sprite_assign", {Num(63), Num(95)});
    Call(life::vnl_Script_hedgehog_back_init);
    // The same array object, not just equal values: the trace runs once, and later calls return
    // without reading the sheet again.
    EXPECT_EQ(GlobalV("hedgehog_back").pRefArray, back.pRefArray);
    EXPECT_EQ(Field(At(GlobalV("hedgehog_back"), 5), "x"), 12.5);
}

TEST_F(LifeTest, HedgehogDrawMirrorsWhenWalkingRightOrStanding) {
    const double w = Number(Builtin("sprite_get_width", {Num(63)})) / 8;
    const double h = Number(Builtin("sprite_get_height", {Num(63)}));
    const double s = 2.0 / 3;
    EXPECT_NEAR(CallN(life::vnl_Script_hedgehog_frame_w), w * s, 1e-9);
    EXPECT_NEAR(CallN(life::vnl_Script_hedgehog_back_y), -0.68 * h * s, 1e-9);
    game_test::BuiltinRecorder recorder({"draw_sprite_part_ext"});
    // The fractions in 100.7 and 480.5 are dropped before drawing, so the positions below count
    // from 100 and 480. Direction 0 stands for a hedgehog at rest.
    for (double dir : {-1.0, 1.0, 0.0}) Call(life::vnl_Script_hedgehog_draw, 100.7, 480.5, dir, 3);
    ASSERT_EQ(recorder.Calls().size(), 3u);
    const game_test::BuiltinCall& left = recorder.Calls()[0];
    EXPECT_EQ(left.numbers[2], 3 * w);
    EXPECT_NEAR(left.numbers[6], 100 - w * s / 2, 1e-9);
    EXPECT_NEAR(left.numbers[7], 480 - h * s, 1e-9);
    EXPECT_NEAR(left.numbers[8], s, 1e-9);
    for (int i : {1, 2}) {
        // A negative scale draws the frame leftwards from its x, so the drawing starts at the
        // right edge, half a width beyond 100. The mirrored hedgehog then covers the same columns
        // as the one facing left.
        EXPECT_NEAR(recorder.Calls()[i].numbers[6], 100 + w * s / 2, 1e-9) << i;
        EXPECT_NEAR(recorder.Calls()[i].numbers[8], -s, 1e-9) << i;
    }
}

}  // namespace
