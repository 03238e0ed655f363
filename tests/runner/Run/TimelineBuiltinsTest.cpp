// The timeline builtins over the timeline table: moments kept in time order,
// one moment per time, the missing and out-of-range answers, names and ids,
// and moments added by script run by the frame's timeline handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/Code/Error.h"
#include "runner/Function/Function_TimeLine.h"
#include "runner/Run/Asset.h"
#include "runner/Script/Link.h"
#include "runner/Script/Script.h"
#include "runner/Variable/ScriptRef.h"
#include "tests/runner/Run/FrameWorld.h"
#include "tests/runner/Script/ImageBuilder.h"
#include "tests/support/Values.h"

namespace timeline_builtins_test {
namespace {

// Calls the timeline builtins on the global timeline table and then lets the frame's timeline
// handler run the moments they created. Three script slots are loaded from a chunk and given
// native functions as their compiled code, so running a moment ends in Moment or ReportMoment.
// Those functions have no access to the fixture and report through globals instead: g_runs
// collects one line per script run, and g_header keeps the error header built during a moment. A
// test must therefore clear or expect the old contents before it runs the handler.
std::vector<std::string> g_runs;

// One function per script slot, told apart by N. While a moment runs, the current event number is
// the moment's time, so "scr1 at 0 by 5" means that script 1 ran for time 0 on instance 5.
template <int N>
RValue& Moment(CInstance* self, CInstance*, RValue& result, int32_t, RValue**) {
    g_runs.push_back("scr" + std::to_string(N) + " at " + std::to_string(g_CurrentEventNumber) + " by " +
                     std::to_string(self != nullptr ? self->id : -1));
    return result;
}

// Written only by ReportMoment, so it stays empty if the moment does not run.
std::string g_header;

// The error context exists only while the moment is running, so the header has to be built in here
// and looked at afterwards.
RValue& ReportMoment(CInstance*, CInstance*, RValue& result, int32_t, RValue**) {
    ErrorContext c{};
    g_header = Events_ErrorContext(&c) ? Error_FormatHeader(c, 1, "boom") : "(no context)";
    return result;
}

class TimelineBuiltinsTest : public FrameWorld {
protected:
    void SetUp() override {
        FrameWorld::SetUp();
        g_runs.clear();
        BuildScriptChunk(image, {{"vnl_Script_scr_0", 0}, {"vnl_Script_scr_1", 1}, {"vnl_Script_scr_2", 2}});
        ASSERT_TRUE(Script_Load(image.Body(), image.BodySize(), image.Data(), image.Size()));
        // The rows are members of the fixture and the scripts keep plain pointers to them, so the
        // scripts must be freed before the fixture goes away.
        Script_Data(0)->compiledRow = &m_rows[0];
        Script_Data(1)->compiledRow = &m_rows[1];
        Script_Data(2)->compiledRow = &m_rows[2];
    }
    void TearDown() override {
        TimeLine_Free();
        Script_Free();
        FrameWorld::TearDown();
    }
    // The caller owns the result and has to free it if it is counted, as Name does with its
    // string. The arguments are released here.
    RValue Call(void (*f)(RValue&, CInstance*, CInstance*, int32_t, RValue*), std::vector<RValue> args) {
        RValue r = Undefined();
        f(r, nullptr, nullptr, int32_t(args.size()), args.data());
        for (RValue& a : args) RValue_FreeIfCounted(&a);
        return r;
    }
    double Real(void (*f)(RValue&, CInstance*, CInstance*, int32_t, RValue*), std::vector<RValue> args) {
        const RValue r = Call(f, std::move(args));
        // Turns any other kind into -999, a value no test expects, so an undefined result cannot
        // pass for the 0 or -1 that some calls answer with.
        return RValue_Kind(&r) == VALUE_NUMBER ? r.val : -999;
    }
    std::string Name(int32_t tl) {
        RValue r = Call(F_TimelineGetName, {Num(tl)});
        // The text is copied before the result is freed, since the characters belong to the
        // result.
        std::string s = RValue_Kind(&r) == VALUE_STRING ? RValue_StringText(&r) : "(not a string)";
        RValue_FreeIfCounted(&r);
        return s;
    }
    // A new timeline comes back as a reference: the upper half must be 0x01000007, the timeline
    // tag, and the lower half is the table index that the tests go on using.
    int32_t Add() {
        const RValue r = Call(F_TimelineAdd, {});
        EXPECT_EQ(RValue_Kind(&r), VALUE_REF);
        EXPECT_EQ(uint32_t(uint64_t(r.v64) >> 32), 0x01000007u);
        return int32_t(uint32_t(r.v64));
    }
    std::vector<int32_t> Times(int32_t tl) {
        std::vector<int32_t> out;
        const CTimeLine* t = TimeLine_Data(tl);
        for (int32_t m = 0; t != nullptr && m < t->GetMomentCount(); ++m) out.push_back(t->GetMomentTime(m));
        return out;
    }

    ImageBuilder image;
    // The names match the chunk's entries in order, so slot N runs Moment<N>.
    QXCScriptRow m_rows[3] = {{"vnl_Script_scr_0", Moment<0>, nullptr},
                              {"vnl_Script_scr_1", Moment<1>, nullptr},
                              {"vnl_Script_scr_2", Moment<2>, nullptr}};
};

TEST_F(TimelineBuiltinsTest, MomentsStayInTimeOrderWithOneMomentPerTime) {
    const int32_t tl = Add();
    EXPECT_EQ(Real(F_TimelineMaxMoment, {Num(tl)}), 0.0) << "a new timeline";
    EXPECT_EQ(Real(F_TimelineSize, {Num(tl)}), 0.0);
    // The steps are added out of order on purpose; 100000 is the id of script 0.
    for (int32_t step : {30, 10, 20}) Call(F_TimelineMomentAddScript, {Num(tl), Num(step), Num(100000)});
    EXPECT_EQ(Times(tl), (std::vector<int32_t>{10, 20, 30}));
    EXPECT_EQ(Real(F_TimelineMaxMoment, {Num(tl)}), 30.0);
    EXPECT_EQ(Real(F_TimelineSize, {Num(tl)}), 3.0);

    // A second script at 20, given as a script reference, replaces the event.
    Call(F_TimelineMomentAddScript, {Num(tl), Num(20), Ref(0x01000005, 100001)});
    EXPECT_EQ(Real(F_TimelineSize, {Num(tl)}), 3.0);
    const CTimeLine* t = TimeLine_Data(tl);
    // A script event is stored as id * 2 + 1, so 100001 becomes 200003. The odd lowest bit tells
    // it apart from a pointer to an event.
    EXPECT_EQ(t->GetMomentEvent(1), uintptr_t(100001) * 2 + 1);
    EXPECT_EQ(t->GetMomentEvent(0), uintptr_t(100000) * 2 + 1);

    // The second argument is a time, not a position in the list, so 15 matches nothing although
    // the timeline has three moments.
    Call(F_TimelineMomentClear, {Num(tl), Num(15)});
    EXPECT_EQ(Times(tl), (std::vector<int32_t>{10, 20, 30})) << "no moment at 15";
    Call(F_TimelineMomentClear, {Num(tl), Num(20)});
    EXPECT_EQ(Times(tl), (std::vector<int32_t>{10, 30}));
    // Clearing time 20 moves the moment at 30 from position 1 + 1 down to 1, and its event, 200001
    // for script 0, has to move along with it.
    EXPECT_EQ(t->GetMomentEvent(1), uintptr_t(100000) * 2 + 1) << "the later moment keeps its own event";
    // Out of range the moment reads are neutral.
    EXPECT_EQ(t->GetMomentTime(2), 0);
    EXPECT_EQ(t->GetMomentEvent(-1), 0u);

    Call(F_TimelineClear, {Num(tl)});
    EXPECT_EQ(Real(F_TimelineSize, {Num(tl)}), 0.0);
    EXPECT_EQ(Real(F_TimelineMaxMoment, {Num(tl)}), 0.0);
}

TEST_F(TimelineBuiltinsTest, DeletedSlotsAreMissingAndIndicesPastTheTableInvalid) {
    const int32_t a = Add();
    const int32_t b = Add();
    const int32_t c = Add();
    EXPECT_EQ(Name(b), "__newtimeline1");
    EXPECT_EQ(Asset_Find(ASSET_TIMELINE, "__newtimeline2"), c);
    EXPECT_STREQ(Asset_GetName(a, ASSET_TIMELINE), "__newtimeline0");

    EXPECT_EQ(Real(F_TimelineDelete, {Num(b)}), 1.0);
    EXPECT_EQ(Real(F_TimelineExists, {Num(b)}), 0.0);
    EXPECT_EQ(Name(b), "<undefined>");
    EXPECT_EQ(TimeLine_Number(), 3) << "other indices do not move";
    EXPECT_EQ(TimeLine_Count(), 2);
    std::vector<int32_t> ids;
    TimeLine_GetIds(ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{a, c}));
    EXPECT_EQ(TimeLine_Find("__newtimeline1"), -1);

    // Deleting an already deleted timeline raises one error and still answers 0.
    auto [count, message] = Raised([&] { EXPECT_EQ(Real(F_TimelineDelete, {Num(b)}), 0.0); });
    EXPECT_EQ(count, 1);
    EXPECT_EQ(message, "Trying to delete non-existing timeline.");
    // A deleted slot is inside the table, so reading it answers -1 without raising anything.
    EXPECT_EQ(Raised([&] { EXPECT_EQ(Real(F_TimelineSize, {Num(b)}), -1.0); }).first, 0);
    EXPECT_EQ(Real(F_TimelineMaxMoment, {Num(b)}), -1.0);

    // Past the table: checked reads raise, exists and get_name do not.
    for (auto f : {F_TimelineSize, F_TimelineClear, F_TimelineMaxMoment, F_TimelineMomentClear}) {
        auto [n, text] = Raised([&] { Call(f, {Num(7)}); });
        EXPECT_EQ(n, 1);
        // The maximum is the number of slots, 3, with the deleted one still counted.
        EXPECT_NE(text.find("invalid reference to (timeline) - requested 7 max is 3"), std::string::npos) << text;
    }
    EXPECT_EQ(Raised([&] {
                  EXPECT_EQ(Real(F_TimelineExists, {Num(7)}), 0.0);
                  EXPECT_EQ(Name(-3), "<undefined>");
              }).first,
              0);
    EXPECT_EQ(Raised([&] { Call(F_TimelineMomentAddScript, {Num(7), Num(1), Num(100000)}); }).first, 1);
}

TEST_F(TimelineBuiltinsTest, ScriptMomentsRunOnTheInstanceInStepOrder) {
    CObject* o = AddObject(0, "obj_runner");
    (void)o;
    BuildLists();
    const int32_t tl = Add();
    // A method value gives its function index; numbers may be plain script
    // indices, which run as script ids.
    RValue method = Method();
    // The method carries the same function as row 2, so its moment is expected to run as script 2.
    static_cast<CScriptRef*>(method.pObj)->compiledFunction = Moment<2>;
    Call(F_TimelineMomentAddScript, {Num(tl), Num(2), method});
    // Moments are added for times 2, 0 and 1, so a correct run order can only come from the sorted
    // times. The plain index 1 here must reach script 1, just as the id 100000 below reaches
    // script 0.
    Call(F_TimelineMomentAddScript, {Num(tl), Num(0), Num(1)});
    Call(F_TimelineMomentAddScript, {Num(tl), Num(1), Num(100000)});

    CInstance* i = Make(0);
    i->SetTimelineIndex(tl);
    i->SetTimelinePosition(0);
    i->SetTimelineSpeed(1);
    i->instanceFlags |= kInstanceTimelineRunning;
    // Four frames at speed 1 starting from 0 go past all three moments with one to spare, so a
    // moment that ran twice would show up as an extra line.
    for (int p = 0; p < 4; ++p) HandleTimeLines();
    const std::string id = std::to_string(i->id);
    EXPECT_EQ(g_runs, (std::vector<std::string>{"scr1 at 0 by " + id, "scr0 at 1 by " + id, "scr2 at 2 by " + id}));
}

TEST_F(TimelineBuiltinsTest, AScriptMomentsErrorReportNamesTheTimeAndTheTimeline) {
    AddObject(0, "obj_runner");
    BuildLists();
    const QXCScriptRow report{"vnl_Script_scr_2", ReportMoment, nullptr};
    // Replaces the row that SetUp gave to slot 2, so the moment stored with id 100002 runs
    // ReportMoment.
    Script_Data(2)->compiledRow = &report;
    const int32_t tl = Add();
    Call(F_TimelineMomentAddScript, {Num(tl), Num(7), Num(100002)});
    CInstance* i = Make(0);
    i->SetTimelineIndex(tl);
    // The position starts exactly on the moment's time, so a single frame is enough to run it.
    i->SetTimelinePosition(7);
    i->instanceFlags |= kInstanceTimelineRunning;
    g_header.clear();
    HandleTimeLines();
    // The action number 1 and the text "boom" are what ReportMoment passes in; the time 7 and the
    // timeline's name must come from the context.
    EXPECT_EQ(g_header, "ERROR in action number 1\nat time step7 of time line __newtimeline" + std::to_string(tl) +
                            ":\nboom");
    ErrorContext after{};
    EXPECT_FALSE(Events_ErrorContext(&after)) << "outside the moment nothing runs";
}

}  // namespace
}  // namespace timeline_builtins_test
