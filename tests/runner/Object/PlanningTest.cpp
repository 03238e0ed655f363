// Straight-line and potential-field planning over a fake free test that
// answers per spot and records the spots asked; the planner builtins.
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "CollisionWorld.h"
#include "runner/CoreHooks.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Game.h"
#include "runner/Path/MotionPlanning.h"
#include "runner/Path/Path.h"
#include "tests/support/Values.h"

namespace {

// Spots in the order the planner asked for them, blocked ones included. Tests use it to check both
// which spots were tried and that none were.
std::vector<std::pair<float, float>> g_asked;
bool g_allBlocked = false;
// Matched by exact float values, so a blocked spot works only if the planner computes precisely
// these coordinates.
std::set<std::pair<float, float>> g_blocked;

// Stands in for the collision test. It notes the spot before answering and ignores the instance,
// the object and the last flag, so placed instances have no influence while it is installed.
bool FakeFree(CInstance*, float x, float y, int32_t, bool) {
    g_asked.push_back({x, y});
    return !g_allBlocked && g_blocked.count({x, y}) == 0;
}

using Points = std::vector<std::pair<float, float>>;

class PlanningTest : public CollisionWorld {
protected:
    // The free test and the potential settings are global to the planner, so they are set afresh
    // for each test, together with an empty record of spots and a new path.
    void SetUp() override {
        CollisionWorld::SetUp();
        BoxObject(0, "obj_mover");
        Motion_SetFreeTest(FakeFree);
        Motion_Potential_Settings(30, 10, 3, true);
        g_asked.clear();
        g_blocked.clear();
        g_allBlocked = false;
        path = Path_Add();
    }
    void TearDown() override {
        // Passing null does not block everything: it returns the planner to the collision test on
        // the room's instances.
        Motion_SetFreeTest(nullptr);
        Motion_Potential_Settings(30, 10, 3, true);
        Path_Free();
        Function_FreeTable();
        CollisionWorld::TearDown();
    }
    // Fetches the path by its index on each call and copies the points, so a result stays valid
    // when the planner rewrites the path.
    std::vector<std::pair<float, float>> Got() const {
        std::vector<std::pair<float, float>> out;
        const CPath* p = Path_Data(path);
        for (int32_t i = 0; i < p->GetNumber(); ++i) out.push_back({p->GetPoint(i).x, p->GetPoint(i).y});
        return out;
    }
    int32_t path = -1;
};

TEST_F(PlanningTest, PointDirection) {
    // Angles run counterclockwise while y grows downwards, so a point below the origin lies at 270
    // and (10, -10) at 45. A zero distance gives 0.
    const struct {
        float x, y, want;
    } cases[] = {{0, 10, 270}, {10, 0, 0}, {-10, 0, 180}, {0, -10, 90}, {0, 0, 0}, {10, -10, 45}, {-10, 10, 225}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(Motion_PointDirection(0, 0, c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST_F(PlanningTest, OnTheGoalAndAGoalWithinOneStep) {
    CInstance* me = Place(0, 20, 30);
    EXPECT_TRUE(Motion_Linear_Step(me, 20, 30, 4, -3, false));
    EXPECT_TRUE(Motion_Potential_Step(me, 20, 30, 4, -3, false));
    EXPECT_TRUE(Motion_Linear_Path(me, Path_Data(path), 20, 30, 4, -3, false));
    // Start and goal are both written even when they coincide. The planner replaces the old
    // points, so the next call again leaves two, not four.
    EXPECT_EQ(Got(), (Points{{20, 30}, {20, 30}}));
    EXPECT_TRUE(Motion_Potential_Path(me, Path_Data(path), 20, 30, 4, 2, -3, false));
    EXPECT_EQ(Got(), (Points{{20, 30}, {20, 30}}));
    // On the goal already, the planners answer without asking for a single spot.
    EXPECT_TRUE(g_asked.empty());

    // 3 away with steps of 4, the goal spot taken: true, and self stays.
    g_blocked.insert({23, 30});
    EXPECT_TRUE(Motion_Linear_Step(me, 23, 30, 4, -3, false));
    EXPECT_EQ(me->x, 20.0f);
    EXPECT_TRUE(Motion_Potential_Step(me, 23, 30, 4, -3, false));
    EXPECT_EQ(me->x, 20.0f);
    EXPECT_TRUE(Motion_Linear_Path(me, Path_Data(path), 23, 30, 4, -3, false));
    // The path still ends on the blocked goal, since a goal within one step counts as reached
    // without a test.
    EXPECT_EQ(Got(), (Points{{20, 30}, {23, 30}}));
    EXPECT_TRUE(Motion_Potential_Path(me, Path_Data(path), 23, 30, 4, 2, -3, false));
    EXPECT_EQ(Got(), (Points{{20, 30}, {23, 30}}));
    EXPECT_EQ(me->x, 20.0f);
}

TEST_F(PlanningTest, StepsAndPathsOverOpenGround) {
    CInstance* me = Place(0, 0, 0);
    // An arbitrary angle away from the goal, so that turning and restoring both become visible.
    me->SetDirection(123);
    EXPECT_FALSE(Motion_Linear_Step(me, 10, 0, 4, -3, false));
    EXPECT_EQ(me->x, 4.0f);
    EXPECT_FLOAT_EQ(me->direction, 0);
    me->SetPosition(0, 0);
    me->SetDirection(123);
    EXPECT_TRUE(Motion_Linear_Path(me, Path_Data(path), 10, 0, 4, -3, false));
    // Steps of 4 lead to 4 and 8; the 2 that remain are less than a step, so the goal itself
    // closes the path.
    EXPECT_EQ(Got(), (Points{{0, 0}, {4, 0}, {8, 0}, {10, 0}}));
    EXPECT_EQ(me->x, 0.0f);  // put back, direction too
    EXPECT_EQ(me->direction, 123.0f);
    // Facing the goal, factor 1: a point after every step.
    me->SetDirection(0);
    EXPECT_TRUE(Motion_Potential_Path(me, Path_Data(path), 10, 0, 4, 1, -3, false));
    EXPECT_EQ(Got(), (Points{{0, 0}, {4, 0}, {8, 0}, {10, 0}}));
    EXPECT_FALSE(Motion_Potential_Path(me, Path_Data(path), 10, 0, 4, 0.5f, -3, false));
    EXPECT_EQ(Got().size(), 4u) << "factor below 1: nothing changed";
    EXPECT_FALSE(Motion_Linear_Path(me, Path_Data(path), 10, 0, 0, -3, false));
    EXPECT_FALSE(Motion_Linear_Path(me, nullptr, 10, 0, 4, -3, false));
    // A blocked straight way: the linear path stops.
    g_blocked.insert({8, 0});
    // The step to 4 succeeds and the one to 8 does not, so the instance has moved when planning
    // fails and must still be put back at 0.
    EXPECT_FALSE(Motion_Linear_Path(me, Path_Data(path), 10, 0, 4, -3, false));
    EXPECT_EQ(me->x, 0.0f);
}

TEST_F(PlanningTest, WithoutAFakeTheRoomsInstancesDecideAndWithoutThePlaceTestNothingIsFree) {
    BoxObject(1, "obj_wall");
    Place(1, 20, 0);  // covers x 20 to 29
    CInstance* me = Place(0, 0, 0);
    Motion_SetFreeTest(nullptr);
    // The installed place test: open ground ahead, then the wall's object.
    EXPECT_FALSE(Motion_Linear_Step(me, 100, 0, 4, 1, false));
    EXPECT_EQ(me->x, 4.0f);
    me->SetPosition(8, 0);
    EXPECT_FALSE(Motion_Linear_Step(me, 100, 0, 4, 1, false));
    // The next step would put the mover at 12, covering 12 to 21 and so overlapping the wall from
    // 20 on.
    EXPECT_EQ(me->x, 8.0f);
    // Another object's instances do not stop it.
    EXPECT_FALSE(Motion_Linear_Step(me, 100, 0, 4, 0, false));
    EXPECT_EQ(me->x, 12.0f);

    // Puts the place test back when the test body ends, so later tests find the hook installed
    // again.
    struct Reinstall {
        ~Reinstall() { Runner_InstallCoreHooks(); }
    } reinstall;
    Motion_SetPlaceTest(nullptr);
    me->SetPosition(0, 0);
    EXPECT_FALSE(Motion_Linear_Step(me, 100, 0, 4, 1, false));
    EXPECT_EQ(me->x, 0.0f);
}

TEST_F(PlanningTest, PotentialStepTriesTurnsWithinMaxrotThenTurnsOnTheSpot) {
    CInstance* me = Place(0, 0, 0);
    me->SetDirection(0);
    g_allBlocked = true;
    EXPECT_FALSE(Motion_Potential_Step(me, 100, 0, 4, -3, false));
    // Only the look-ahead spots (3 steps out) are asked: each fails first.
    const float want[] = {0, 0, 350, 10, 340, 20, 330, 30};
    // With maxrot 30 and rotstep 10 the planner asks straight ahead twice and then 10, 20 and 30
    // degrees to each side, minus before plus. Each spot lies 3 steps of 4 away, hence the
    // distance of 12.
    ASSERT_EQ(g_asked.size(), 8u);
    for (size_t k = 0; k < 8; ++k) {
        const float d = Motion_PointDirection(0, 0, g_asked[k].first, g_asked[k].second);
        // Wraps the difference into -180 to 180, so that 359.9995 against 0 counts as -0.0005 and
        // not as nearly a full turn.
        EXPECT_NEAR(std::fmod(d + 360.0f - want[k] + 180.0f, 360.0f) - 180.0f, 0, 1e-3) << k;
        EXPECT_NEAR(std::hypot(g_asked[k].first, g_asked[k].second), 12, 1e-4) << k;
    }
    // With every way blocked the instance turns by maxrot where it stands, from 0 to 30.
    EXPECT_FLOAT_EQ(me->direction, 30);
    EXPECT_EQ(me->x, 0.0f);
    // Without the turn on the spot the direction stays.
    Motion_Potential_Settings(30, 10, 3, false);
    EXPECT_FALSE(Motion_Potential_Step(me, 100, 0, 4, -3, false));
    EXPECT_FLOAT_EQ(me->direction, 30);
    // Blocked straight ahead only: the first free turn is taken.
    g_allBlocked = false;
    me->SetDirection(0);
    g_blocked.insert({12, 0});
    EXPECT_FALSE(Motion_Potential_Step(me, 100, 0, 4, -3, false));
    EXPECT_FLOAT_EQ(me->direction, 350) << "g - 10 first, wrapped by the setter";
    // A step of 4 at 350 degrees moves down by 4 * sin(10), about 0.69.
    EXPECT_GT(me->y, 0.5f) << "350 degrees heads down the screen";
}

TEST_F(PlanningTest, PotentialPathStallsAfter101StepsWithoutProgress) {
    CInstance* me = Place(0, 5, 5);
    me->SetDirection(90);
    g_allBlocked = true;
    EXPECT_FALSE(Motion_Potential_Path(me, Path_Data(path), 100, 5, 4, 10, -3, false));
    // The start point, then one point for each of the 101 steps that got nowhere. The stall limit
    // is what ends the planning, as the goal can't be reached.
    EXPECT_EQ(Path_Data(path)->GetNumber(), 1 + 101);
    EXPECT_EQ(me->x, 5.0f);
    EXPECT_EQ(me->direction, 90.0f);
}

TEST_F(PlanningTest, PlannerBuiltins) {
    Function_FreeTable();
    Builtins_RegisterGame();
    // Calls a builtin the way a script would: by name through the function table, with the result
    // passed as the first argument.
    auto call = [&](const char* name, CInstance* self, std::vector<RValue> args) {
        int32_t index = -1;
        EXPECT_TRUE(Function_Find(name, &index)) << name;
        RValue result = Undefined();
        const char* rowName = nullptr;
        BuiltinScriptFn fn = nullptr;
        int32_t count = 0;
        Function_GetInfo(index, &rowName, &fn, &count);
        fn(result, self, nullptr, int32_t(args.size()), args.data());
        return result;
    };
    CInstance* me = Place(0, 0, 0);
    call("mp_potential_settings", nullptr, {Num(0), Num(0), Num(0), Num(0)});
    const MotionPotentialSettings s = Motion_Potential_GetSettings();
    // Zeros for the three numbers are raised to 1, while the flag is taken as given.
    EXPECT_EQ(s.maxrot, 1);
    EXPECT_EQ(s.rotstep, 1);
    EXPECT_EQ(s.ahead, 1);
    EXPECT_FALSE(s.onspot);
    RValue r = call("mp_linear_step", me, {Num(3), Num(0), Num(4), Num(0)});
    EXPECT_EQ(RValue_AsReal(&r), 1);
    EXPECT_EQ(me->x, 3.0f);
    r = call("mp_linear_path_object", me, {Num(path), Num(20), Num(0), Num(4), Num(0)});
    EXPECT_EQ(RValue_AsReal(&r), 1);
    r = call("mp_potential_step", me, {Num(50), Num(0), Num(4), Num(0)});
    // One step of 4 does not cover the distance to 50, so the builtin reports 0 although the way
    // is free.
    EXPECT_EQ(RValue_AsReal(&r), 0);
    const int before = g_ErrorRaiseCount;
    for (const char* name : {"mp_linear_path", "mp_potential_path"}) {
        // Cleared for each name, so the message of the first builtin can't pass for that of the
        // second.
        g_LastErrorMessage[0] = 0;
        r = call(name, me, {Num(999), Num(20), Num(0), Num(4), Num(2), Num(0)});
        EXPECT_EQ(RValue_Kind(&r), uint32_t(VALUE_UNDEFINED)) << name;
        EXPECT_STREQ(g_LastErrorMessage, "Trying to assign to a non-existing path.");
    }
    // The counter is global and keeps running, so the difference is compared: one error from each
    // of the two calls.
    EXPECT_EQ(g_ErrorRaiseCount - before, 2);
}

}  // namespace
