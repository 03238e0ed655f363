// The kit's member calls, target.f(args): one call site that expects the
// constructor's static method (VNL_CALL_MEMBER_EXPECT) and one that expects
// nothing (VNL_CALL_MEMBER) walked through the same steps, the member
// changed between them. Each step must give the same result, self, other
// and count through both, and an error the same report and stack trace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Variable.h"
#include "runner/Script/CompiledGameTables.h"
#include "runner/Variable/JSObject.h"
#include "tests/runner/Script/ImageBuilder.h"
#include "tests/support/CompiledWorld.h"

namespace member_calls {

// What the last method saw.
CInstance* g_self = nullptr;
CInstance* g_other = nullptr;
int g_bumps = 0;   // runs of m_bump
int g_others = 0;  // runs of m_other

VNL_UNIT();
VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(mc_fail, "mc_fail");
VNL_VAR(count);
VNL_VAR(bump);
VNL_VAR(tick);
VNL_STRING(fail, "fail");
VNL_STRING(fine, "fine");

// function MCounter() constructor { count = 0; static bump = function(by) { ... }; static tick = function() { ... } }
VNL_DECLARE_SCRIPT(m_bump);
VNL_DECLARE_SCRIPT(m_tick);
VNL_CONSTRUCTOR(MCounter) {
    if (VNL_FIRST_RUN(statics)) {
        vnl::Set(statics, var_bump, vnl::Method(nullptr, vnl_Script_m_bump));
        vnl::Set(statics, var_tick, vnl::Method(nullptr, vnl_Script_m_tick));
    }
    vnl::Set(self, var_count, 0);
    return result;
}

// The static method: function(by) { if (by == "fail") mc_fail("bump"); count += by; return count; }
VNL_METHOD_AS(m_bump, "vnl_Script_m_bump@MCounter@member_calls") {
    ++g_bumps;
    g_self = self;
    g_other = other;
    VNL_LINE(2);
    if (vnl::Equal(VNL_ARG(0), str_fail)) VNL_CALL(mc_fail, str_fail);
    VNL_LINE(3);
    vnl::Set(self, var_count, vnl::Add(vnl::Get(self, var_count), VNL_ARG(0)));
    VNL_RETURN(vnl::Get(self, var_count));
}

// The other static method: function() { count += 1; }
VNL_METHOD_AS(m_tick, "vnl_Script_m_tick@MCounter@member_calls") {
    VNL_LINE(2);
    vnl::AddTo(self, var_count, 1);
    return result;
}

// Another function put in the member: function(by) { if (by == "fail") mc_fail("other"); return by; }
VNL_SCRIPT(m_other) {
    ++g_others;
    g_self = self;
    g_other = other;
    VNL_LINE(2);
    if (vnl::Equal(VNL_ARG(0), str_fail)) VNL_CALL(mc_fail, str_fail);
    VNL_RETURN(VNL_ARG(0));
}

// A function with a fixed entry only (no direct entry) put in the member:
// function(by) { return by * 10; }
VNL_SCRIPT_FIXED(m_fixed, 1) {
    ++g_others;
    g_self = self;
    g_other = other;
    VNL_LINE(2);
    VNL_RETURN(vnl::Mul(VNL_ARG(0), 10));
}

// function mc_call(target, by, general) { return target.bump(by); }: the
// call compiled knowing bump (the expecting site) or, with general, knowing
// nothing of it; one function, so that both report the same frames.
VNL_SCRIPT(mc_call) {
    VNL_LINE(7);
    if (vnl::Truth(VNL_ARG(2))) VNL_RETURN(VNL_CALL_MEMBER(VNL_ARG(0), bump, VNL_ARG(1)));
    VNL_RETURN(VNL_CALL_MEMBER_EXPECT(VNL_ARG(0), bump, m_bump, VNL_ARG(1)));
}
// function mc_statement(target, by) { target.bump(by); }
VNL_SCRIPT(mc_statement) {
    VNL_LINE(7);
    VNL_CALL_MEMBER_EXPECT_STATEMENT(VNL_ARG(0), bump, m_bump, VNL_ARG(1));
    return result;
}

// function mc_repeat(target, n, general) { repeat (n) target.tick(); }:
// compiled knowing tick, its calls run with count held in a register
// (vnl::RepeatMemberExpect), or, with general, knowing nothing of it.
VNL_SCRIPT(mc_repeat) {
    VNL_LINE(7);
    if (vnl::Truth(VNL_ARG(2))) {
        VNL_REPEAT(VNL_ARG(1)) VNL_CALL_MEMBER(VNL_ARG(0), tick);
        return result;
    }
    vnl::RepeatMemberExpect<vnl_Script_m_tick, vnl_Script_m_tick>(
        self, VNL_CALL_SITE(), VNL_ARG(0), var_tick, vnl::RepeatCount(VNL_ARG(1)), [](QXObjectBase* o, int64_t left) {
            vnl::HeldNumber count(var_count.cache, o, var_count.slot);
            if (!count) return left;
            for (; left > 0; --left) count.value += 1;
            return left;
        });
    return result;
}

VNL_SCRIPT_ROWS(member_calls, VNL_ROW_CONSTRUCTOR(MCounter), VNL_ROW_METHOD_AS(m_bump, "vnl_Script_m_bump@MCounter@member_calls"),
                VNL_ROW_METHOD_AS(m_tick, "vnl_Script_m_tick@MCounter@member_calls"), VNL_ROW_SCRIPT(m_other),
                VNL_ROW_SCRIPT(m_fixed), VNL_ROW_SCRIPT(mc_call), VNL_ROW_SCRIPT(mc_statement),
                VNL_ROW_SCRIPT(mc_repeat));

}  // namespace member_calls

namespace compiled_member_call_test {

namespace mc = member_calls;

// mc_fail (text): raises "member call failed: <text>".
void F_McFail(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Error_Raise("member call failed: %s", Arg_GetString(argc, args, 0));
}

// A builtin put in the member as a method: returns 100 + by.
void F_McBuiltin(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    ++member_calls::g_others;
    RValue_FromReal(&result, 100 + (argc > 0 ? RValue_AsReal(&args[0]) : 0));
}

std::string Text(const RValue* v) { return v != nullptr ? Arg_GetString(1, const_cast<RValue*>(v), 0) : "<none>"; }

// What one call gave: its result (or "raised: <message>"), the stack trace
// and failing line of the error, and who ran.
struct Outcome {
    std::string result;
    std::string trace;
    std::string line;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    int bumps = 0, others = 0;
};

// Two courses of one call answer alike: the result, the error's trace and
// line, the self and other the method saw and the runs of each function.
void ExpectSameOutcome(const Outcome& got, const Outcome& want) {
    EXPECT_EQ(got.result, want.result);
    EXPECT_EQ(got.trace, want.trace);
    EXPECT_EQ(got.line, want.line);
    EXPECT_EQ(got.self, want.self);
    EXPECT_EQ(got.other, want.other);
    EXPECT_EQ(got.bumps, want.bumps);
    EXPECT_EQ(got.others, want.others);
}

class CompiledMemberCallTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        CompiledWorld_Begin();
        JS_RegisterBuiltins();
        Function_Add("mc_fail", F_McFail, 1, 0);
        CompiledWorld_LinkUnit(mc::kUnit, s_tables, &s_descriptor, s_image);
    }
    static void TearDownTestSuite() { CompiledWorld_End(); }

    void SetUp() override {
        g_ErrorsSuppressed = 0;
        g_Aborting = 0;
        RValue_NewStruct(&caller);
        g_GlobalObject->Add("@@member_call_caller@@", &caller, 0);
    }
    void TearDown() override {
        EXPECT_EQ(CallStack_Head(), nullptr) << "a frame was left on the call stack";
        vnl::Local none;
        g_GlobalObject->Add("@@member_call_caller@@", &none, 0);
        RValue_FreeIfCounted(&caller);
    }

    CInstance* Caller() { return ScriptCall_Instance(caller.pObj); }

    // A new MCounter, kept by the global object.
    vnl::Local NewCounter(const char* keptAs) {
        vnl::Local made = vnl::CallBuiltin(Caller(), Caller(), mc::fn_NewVNLObject, double(mc::row_MCounter.index));
        g_GlobalObject->Add(keptAs, &made, 0);
        return made;
    }

    // site(target, by, general).
    Outcome Call(CompiledScriptFn site, const RValue& target, const RValue& by, bool general = false) {
        mc::g_self = mc::g_other = nullptr;
        mc::g_bumps = mc::g_others = 0;
        Outcome out;
        vnl::Local result, generalFlag = vnl::Bool(general);
        RValue* args[3] = {const_cast<RValue*>(&target), const_cast<RValue*>(&by), &generalFlag};
        try {
            site(Caller(), Caller(), result, 3, args);
            out.result = Text(&result);
        } catch (QXVNLException& e) {
            const QXObjectBase* s = RValue_Kind(&e.value) == VALUE_OBJECT ? e.value.pObj : nullptr;
            out.result = "raised: " + (s != nullptr ? Text(s->FindVariable("message")) : std::string("<no struct>"));
            if (s != nullptr) {
                const RValue* trace = s->FindVariable("stacktrace");
                if (trace != nullptr && RValue_Kind(trace) == VALUE_ARRAY) {
                    const RefCountedArray* items = trace->pRefArray;
                    for (int32_t i = 0; items != nullptr && i < items->length; ++i) {
                        out.trace += Text(&items->items[i]) + "\n";
                    }
                }
                out.line = Text(s->FindVariable("line"));
            }
        }
        out.self = mc::g_self;
        out.other = mc::g_other;
        out.bumps = mc::g_bumps;
        out.others = mc::g_others;
        return out;
    }

    static inline vnl::GameTables s_tables;
    static inline QXCDescriptor s_descriptor{};
    static inline ImageBuilder s_image;
    RValue caller{};
};

// One call site of each kind through every change of the member: the
// expecting site must answer as the general one at every step.
TEST_F(CompiledMemberCallTest, TheExpectingSiteAnswersAsTheGeneralOneAtEveryStep) {
    vnl::Local a = NewCounter("@@mc_a@@");
    vnl::Local b = NewCounter("@@mc_b@@");
    vnl::Local plain;
    RValue_NewStruct(&plain);
    g_GlobalObject->Add("@@mc_plain@@", &plain, 0);
    CInstance* const aSelf = ScriptCall_Instance(a.pObj);
    CInstance* const bSelf = ScriptCall_Instance(b.pObj);

    const vnl::Local otherMethod = vnl::Method(nullptr, mc::vnl_Script_m_other);
    const vnl::Local boundToB = vnl::Method(bSelf, mc::vnl_Script_m_bump);
    const vnl::Local notAMethod = vnl::Add(mc::str_fail, mc::str_fail);
    const vnl::Local one = 1, fail(mc::str_fail);

    enum class Change { kNone, kOwnOther, kOwnBound, kOwnNotAMethod, kRemoveOwn };
    struct Step {
        const char* name;
        Change change;  // made to a's own member first
        const RValue* target;
        const RValue* by;
        // What both sites give; "" for the error steps, which compare the
        // two sites' reports instead.
        const char* result;
        CInstance* self;  // the method's self (null: none ran)
        int bumps, others;
    };
    const Step steps[] = {
        {"the static method", Change::kNone, &a, &one, "1", aSelf, 1, 0},
        {"again, from the cache", Change::kNone, &a, &one, "2", aSelf, 1, 0},
        {"another object of the constructor", Change::kNone, &b, &one, "1", bSelf, 1, 0},
        {"back to the first", Change::kNone, &a, &one, "3", aSelf, 1, 0},
        {"own member: another function", Change::kOwnOther, &a, &one, "1", aSelf, 0, 1},
        {"another function, from the cache", Change::kNone, &a, &one, "1", aSelf, 0, 1},
        {"own member: a bound method", Change::kOwnBound, &a, &one, "2", bSelf, 1, 0},
        {"the bound method, from the cache", Change::kNone, &a, &one, "3", bSelf, 1, 0},
        {"own member: not a method", Change::kOwnNotAMethod, &a, &one, "", nullptr, 0, 0},
        {"own member removed: the static again", Change::kRemoveOwn, &a, &one, "4", aSelf, 1, 0},
        {"the static, from the cache", Change::kNone, &a, &one, "5", aSelf, 1, 0},
        {"an object without the member", Change::kNone, &plain, &one, "", nullptr, 0, 0},
        {"not an object", Change::kNone, &one, &one, "", nullptr, 0, 0},
        {"the expected method raises", Change::kNone, &a, &fail, "", aSelf, 1, 0},
        {"and runs again after it", Change::kNone, &a, &one, "6", aSelf, 1, 0},
        {"another method raises", Change::kOwnOther, &a, &fail, "", aSelf, 0, 1},
        {"removed once more", Change::kRemoveOwn, &a, &one, "7", aSelf, 1, 0},
    };
    auto apply = [&](Change change) {
        switch (change) {
            case Change::kNone:
                break;
            case Change::kOwnOther:
                vnl::Set(a.pObj, mc::var_bump, otherMethod);
                break;
            case Change::kOwnBound:
                vnl::Set(a.pObj, mc::var_bump, boundToB);
                break;
            case Change::kOwnNotAMethod:
                vnl::Set(a.pObj, mc::var_bump, notAMethod);
                break;
            case Change::kRemoveOwn:
                Variable_Struct_Remove(Caller(), Caller(), &a, "bump");
                break;
        }
    };
    // The counts the general site's run adds are taken back, so both sites
    // meet the same state.
    auto countsOf = [&]() { return std::vector<double>{vnl::Real(vnl::GetOn(a, mc::var_count)),
                                                       vnl::Real(vnl::GetOn(b, mc::var_count))}; };
    auto restore = [&](const std::vector<double>& c) {
        vnl::SetOn(a, mc::var_count, c[0]);
        vnl::SetOn(b, mc::var_count, c[1]);
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        apply(step.change);
        const std::vector<double> before = countsOf();
        const Outcome general = Call(mc::vnl_Script_mc_call, *step.target, *step.by, true);
        const std::vector<double> afterGeneral = countsOf();
        restore(before);
        const Outcome expect = Call(mc::vnl_Script_mc_call, *step.target, *step.by);
        EXPECT_EQ(countsOf(), afterGeneral);
        ExpectSameOutcome(expect, general);

        if (*step.result != '\0') {
            EXPECT_EQ(expect.result, step.result);
        } else {
            EXPECT_EQ(expect.result.rfind("raised: ", 0), 0u) << expect.result;
        }
        EXPECT_EQ(expect.self, step.self);
        if (step.self != nullptr) {
            EXPECT_EQ(expect.other, step.self == bSelf && step.target != &b ? aSelf : Caller());
        }
        EXPECT_EQ(expect.bumps, step.bumps);
        EXPECT_EQ(expect.others, step.others);
    }
}

// A raise inside the method reports its own frame above the caller's, at
// the lines they were on, as any script call does, through the expecting
// site and through the general one, whose hits run the method's direct
// entry.
TEST_F(CompiledMemberCallTest, AnErrorInTheCalledMethodNamesItsFrameAndTheCallers) {
    vnl::Local a = NewCounter("@@mc_a@@");
    const vnl::Local fail(mc::str_fail);
    for (int round = 0; round < 4; ++round) {  // per site: the first fills it, the second hits it
        SCOPED_TRACE(round);
        const Outcome out = Call(mc::vnl_Script_mc_call, a, fail, round >= 2);
        EXPECT_EQ(out.result, "raised: member call failed: fail");
        EXPECT_EQ(out.line, "2");
        const size_t method = out.trace.find("vnl_Script_m_bump@MCounter@member_calls");
        const size_t site = out.trace.find("vnl_Script_mc_call");
        ASSERT_NE(method, std::string::npos) << out.trace;
        ASSERT_NE(site, std::string::npos) << out.trace;
        EXPECT_LT(method, site) << "the method's frame is above its caller's";
    }
    EXPECT_EQ(vnl::Real(vnl::GetOn(a, mc::var_count)), 0);
}

// The general site follows whatever the member holds, cached or not: a
// script with a direct entry, one with a fixed entry only, a builtin, the
// static method again, and structs of other layouts holding the method in
// their own cells. Each step's result, self and runs are the method's own.
TEST_F(CompiledMemberCallTest, TheGeneralSiteRunsWhatTheMemberHoldsThroughEveryChange) {
    vnl::Local a = NewCounter("@@mc_a@@");
    // Two structs of other layouts: bump in their own cells, count before
    // it in one and after it in the other.
    vnl::Local countFirst, bumpFirst;
    RValue_NewStruct(&countFirst);
    RValue_NewStruct(&bumpFirst);
    g_GlobalObject->Add("@@mc_count_first@@", &countFirst, 0);
    g_GlobalObject->Add("@@mc_bump_first@@", &bumpFirst, 0);
    const vnl::Local bumpMethod = vnl::Method(nullptr, mc::vnl_Script_m_bump);
    vnl::SetOn(countFirst, mc::var_count, 40);
    vnl::Set(countFirst.pObj, mc::var_bump, bumpMethod);
    vnl::Set(bumpFirst.pObj, mc::var_bump, bumpMethod);
    vnl::SetOn(bumpFirst, mc::var_count, 70);

    const vnl::Local otherMethod = vnl::Method(nullptr, mc::vnl_Script_m_other);
    const vnl::Local fixedMethod = vnl::Method(nullptr, mc::vnl_Script_m_fixed);
    vnl::Local builtinMethod;
    RValue_FromObject(&builtinMethod, JS_NewNativeFunction(F_McBuiltin, 1, false));
    g_GlobalObject->Add("@@mc_builtin@@", &builtinMethod, 0);
    const vnl::Local one = 1, two = 2;

    enum class Put { kNone, kOther, kFixed, kBuiltin, kRemove };
    struct Step {
        const char* name;
        Put put;  // into a's own member first
        const RValue* target;
        const RValue* by;
        const char* result;
        const RValue* self;  // whose instance the method saw (null: none, a builtin)
        int bumps, others;
    };
    const Step steps[] = {
        {"the static method fills the site", Put::kNone, &a, &one, "1", &a, 1, 0},
        {"from the cache", Put::kNone, &a, &one, "2", &a, 1, 0},
        {"a script with a direct entry", Put::kOther, &a, &two, "2", &a, 0, 1},
        {"that script from the cache", Put::kNone, &a, &two, "2", &a, 0, 1},
        {"a script with a fixed entry only", Put::kFixed, &a, &two, "20", &a, 0, 1},
        {"the fixed one from the cache", Put::kNone, &a, &two, "20", &a, 0, 1},
        {"a builtin", Put::kBuiltin, &a, &two, "102", nullptr, 0, 1},
        {"the builtin from the cache", Put::kNone, &a, &two, "102", nullptr, 0, 1},
        {"the static method again", Put::kRemove, &a, &one, "3", &a, 1, 0},
        {"the static from the cache", Put::kNone, &a, &one, "4", &a, 1, 0},
        {"another layout, count first", Put::kNone, &countFirst, &one, "41", &countFirst, 1, 0},
        {"the same from the cache", Put::kNone, &countFirst, &one, "42", &countFirst, 1, 0},
        {"another layout, bump first", Put::kNone, &bumpFirst, &one, "71", &bumpFirst, 1, 0},
        {"the same from the cache", Put::kNone, &bumpFirst, &one, "72", &bumpFirst, 1, 0},
        {"back to the constructor's struct", Put::kNone, &a, &one, "5", &a, 1, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        switch (step.put) {
            case Put::kNone: break;
            case Put::kOther: vnl::Set(a.pObj, mc::var_bump, otherMethod); break;
            case Put::kFixed: vnl::Set(a.pObj, mc::var_bump, fixedMethod); break;
            case Put::kBuiltin: vnl::Set(a.pObj, mc::var_bump, builtinMethod); break;
            case Put::kRemove: Variable_Struct_Remove(Caller(), Caller(), &a, "bump"); break;
        }
        const Outcome out = Call(mc::vnl_Script_mc_call, *step.target, *step.by, true);
        EXPECT_EQ(out.result, step.result);
        EXPECT_EQ(out.bumps, step.bumps);
        EXPECT_EQ(out.others, step.others);
        if (step.self != nullptr) {
            EXPECT_EQ(out.self, ScriptCall_Instance(step.self->pObj));
            EXPECT_EQ(out.other, Caller());
        }
    }
    EXPECT_EQ(vnl::Real(vnl::GetOn(a, mc::var_count)), 5);
    for (const char* kept : {"@@mc_count_first@@", "@@mc_bump_first@@", "@@mc_builtin@@"}) {
        vnl::Local none;
        g_GlobalObject->Add(kept, &none, 0);
    }
}

// Between two calls through one site the method the member leads to
// changes while the member maps keep their shape (nothing added, removed or
// freed): the method in the constructor's static struct replaced, the
// object's prototype changed, the method rebound in place, a struct's own
// function member rewritten. Every change is made after the site's second
// call (the first fills it, the second hits it); the third call must run
// what the member holds now, through each kind of site.
TEST_F(CompiledMemberCallTest, ASiteFollowsTheMethodChangedBetweenTwoOfItsCalls) {
    vnl::Local a = NewCounter("@@mc_a@@");
    vnl::Local b = NewCounter("@@mc_b@@");
    CInstance* const aSelf = ScriptCall_Instance(a.pObj);
    CInstance* const bSelf = ScriptCall_Instance(b.pObj);
    QXObjectBase* const statics = a.pObj->prototype;
    ASSERT_NE(statics, nullptr);
    const vnl::Local staticBump = vnl::Get(statics, mc::var_bump);
    ASSERT_EQ(RValue_Kind(&staticBump), uint32_t(VALUE_OBJECT));
    const vnl::Local otherMethod = vnl::Method(nullptr, mc::vnl_Script_m_other);
    const vnl::Local number = 5;
    const vnl::Local one = 1;
    // A second static struct whose bump is another function, made before the
    // site is filled (making it adds members).
    vnl::Local otherStatics;
    RValue_NewStruct(&otherStatics);
    g_GlobalObject->Add("@@mc_other_statics@@", &otherStatics, 0);
    vnl::Set(otherStatics.pObj, mc::var_bump, otherMethod);
    auto staticSet = [&](const RValue& target, const RValue& to) {
        RValue args[2] = {target, to};
        vnl::Local none;
        F_StaticSet(none, Caller(), Caller(), 2, args);
    };
    vnl::Local protoValue;
    RValue_FromObject(&protoValue, statics);

    enum class Change { kStaticReplaced, kPrototypeChanged, kRebound, kOwnRewritten, kOwnRewrittenNumber };
    struct Case {
        const char* name;
        Change change;
        const char* result;  // of the third call ("raised" for an error)
        CInstance* self;     // the method's self in the third call (null: none ran)
        int bumps, others;
    };
    const Case cases[] = {
        {"the static struct's method replaced", Change::kStaticReplaced, "1", aSelf, 0, 1},
        {"the prototype changed", Change::kPrototypeChanged, "1", aSelf, 0, 1},
        {"the method rebound in place", Change::kRebound, "1", bSelf, 1, 0},
        {"the own function member rewritten", Change::kOwnRewritten, "1", aSelf, 0, 1},
        {"the own function member rewritten with a number", Change::kOwnRewrittenNumber, "raised", nullptr, 0, 0},
    };
    for (const bool general : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (general ? ", the general site" : ", the expecting site"));
            vnl::SetOn(a, mc::var_count, 0);
            vnl::SetOn(b, mc::var_count, 0);
            // An own member holding a method of its own, for the cases that
            // change the own cell or the method in it.
            const vnl::Local ownMethod = vnl::Method(nullptr, mc::vnl_Script_m_bump);
            const bool own = c.change == Change::kRebound || c.change == Change::kOwnRewritten ||
                             c.change == Change::kOwnRewrittenNumber;
            if (own) vnl::Set(a.pObj, mc::var_bump, ownMethod);
            EXPECT_EQ(Call(mc::vnl_Script_mc_call, a, one, general).result, "1");
            EXPECT_EQ(Call(mc::vnl_Script_mc_call, a, one, general).result, "2");
            switch (c.change) {
                case Change::kStaticReplaced: vnl::Set(statics, mc::var_bump, otherMethod); break;
                case Change::kPrototypeChanged: staticSet(a, otherStatics); break;
                case Change::kRebound: {
                    // As an instance taking over a struct's method rebinds it.
                    auto* m = static_cast<CScriptRef*>(ownMethod.pObj);
                    RValue_FromObject(&m->boundSelf, b.pObj);
                    GC_WriteBarrier(m, b.pObj);
                    break;
                }
                case Change::kOwnRewritten: vnl::Set(a.pObj, mc::var_bump, otherMethod); break;
                case Change::kOwnRewrittenNumber: vnl::Set(a.pObj, mc::var_bump, number); break;
            }
            const Outcome third = Call(mc::vnl_Script_mc_call, a, one, general);
            if (std::string(c.result) == "raised") {
                EXPECT_EQ(third.result.rfind("raised: ", 0), 0u) << third.result;
            } else {
                EXPECT_EQ(third.result, c.result);
            }
            EXPECT_EQ(third.self, c.self);
            EXPECT_EQ(third.bumps, c.bumps);
            EXPECT_EQ(third.others, c.others);
            // Back as it was, for the next case.
            if (own) Variable_Struct_Remove(Caller(), Caller(), &a, "bump");
            if (c.change == Change::kStaticReplaced) vnl::Set(statics, mc::var_bump, staticBump);
            if (c.change == Change::kPrototypeChanged) staticSet(a, protoValue);
        }
    }
    vnl::Local none;
    g_GlobalObject->Add("@@mc_other_statics@@", &none, 0);
}

// The statement form drops the result, counted or not, and releases
// nothing the method still holds.
TEST_F(CompiledMemberCallTest, TheStatementFormRunsTheMethodAndDropsItsResult) {
    vnl::Local a = NewCounter("@@mc_a@@");
    const vnl::Local one = 1;
    for (int round = 0; round < 3; ++round) Call(mc::vnl_Script_mc_statement, a, one);
    EXPECT_EQ(vnl::Real(vnl::GetOn(a, mc::var_count)), 3);
    // A method that returns a counted value (its argument): the statement
    // drops the reference it was handed.
    const vnl::Local otherMethod = vnl::Method(nullptr, mc::vnl_Script_m_other);
    vnl::Set(a.pObj, mc::var_bump, otherMethod);
    const vnl::Local text = vnl::Add(mc::str_fine, mc::str_fine);
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(Call(mc::vnl_Script_mc_statement, a, text).others, 1);
        EXPECT_EQ(text.pRefString->refCount, 1) << "the result's reference was dropped";
    }
    // The expected method returning a count drops it as well.
    Variable_Struct_Remove(Caller(), Caller(), &a, "bump");
    Call(mc::vnl_Script_mc_statement, a, one);
    EXPECT_EQ(vnl::Real(vnl::GetOn(a, mc::var_count)), 4);
}

// repeat (n) target.tick() with the member held in a register answers as
// the loop that knows nothing of tick at every step: the count another
// holder of the struct reads afterwards, the errors and their traces, and
// the calls of whatever else the member holds.
TEST_F(CompiledMemberCallTest, ARepeatedExpectedCallWithItsMemberHeldAnswersAsTheGeneralLoop) {
    vnl::Local a = NewCounter("@@mc_a@@");
    vnl::Local b = NewCounter("@@mc_b@@");
    const vnl::Local otherMethod = vnl::Method(nullptr, mc::vnl_Script_m_other);
    const vnl::Local text(mc::str_fine), one = 1;

    enum class Change { kNone, kCountText, kCountUndefined, kOwnOther, kRemoveOwn, kCountNumber, kManaged };
    struct Step {
        const char* name;
        Change change;  // made to a first
        const RValue* target;
        double n;
        const char* count;  // a's count after both loops; "" where both raise
        int others;         // runs of m_other
    };
    const Step steps[] = {
        {"the first run fills the site", Change::kNone, &a, 5, "5", 0},
        {"a long run", Change::kNone, &a, 100000, "100005", 0},
        {"another object of the constructor", Change::kNone, &b, 3, "100005", 0},
        {"back to the first", Change::kNone, &a, 2, "100007", 0},
        {"no calls", Change::kNone, &a, 0, "100007", 0},
        {"a negative count of calls", Change::kNone, &a, -4, "100007", 0},
        {"a fraction of a call", Change::kNone, &a, 2.5, "100009", 0},
        {"count is text", Change::kCountText, &a, 3, "", 0},
        {"count is undefined", Change::kCountUndefined, &a, 3, "", 0},
        {"a number again", Change::kCountNumber, &a, 4, "5", 0},
        {"own member: another function", Change::kOwnOther, &a, 4, "1", 4},
        {"own member removed: the static again", Change::kRemoveOwn, &a, 4, "5", 0},
        {"managed-instance checks on", Change::kManaged, &a, 4, "9", 0},
        {"not an object", Change::kNone, &one, 2, "", 0},
    };
    auto apply = [&](Change change) {
        switch (change) {
            case Change::kNone:
                break;
            case Change::kCountText:
                vnl::SetOn(a, mc::var_count, text);
                break;
            case Change::kCountUndefined:
                vnl::SetOn(a, mc::var_count, vnl::Local());
                break;
            case Change::kCountNumber:
                vnl::SetOn(a, mc::var_count, one);
                break;
            case Change::kOwnOther:
                vnl::SetOn(a, mc::var_count, one);
                vnl::Set(a.pObj, mc::var_tick, otherMethod);
                break;
            case Change::kRemoveOwn:
                Variable_Struct_Remove(Caller(), Caller(), &a, "tick");
                break;
            case Change::kManaged:
                g_ManagedCheckEnabled = true;
                break;
        }
    };
    auto countOf = [](const RValue& target) {
        const vnl::Local c = vnl::GetOn(target, mc::var_count);
        return Text(&c);
    };
    auto counts = [&]() { return countOf(a) + "/" + countOf(b); };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        apply(step.change);
        const vnl::Local beforeA = vnl::GetOn(a, mc::var_count), beforeB = vnl::GetOn(b, mc::var_count);
        const vnl::Local n = step.n;
        // The held loop first, so that it meets the caches the step left
        // (an error on the way moves the member epochs).
        const Outcome held = Call(mc::vnl_Script_mc_repeat, *step.target, n);
        const std::string afterHeld = counts();
        vnl::SetOn(a, mc::var_count, beforeA);
        vnl::SetOn(b, mc::var_count, beforeB);
        const Outcome general = Call(mc::vnl_Script_mc_repeat, *step.target, n, true);
        g_ManagedCheckEnabled = false;
        EXPECT_EQ(afterHeld, counts());
        ExpectSameOutcome(held, general);
        EXPECT_EQ(held.others, step.others);
        if (*step.count != '\0') {
            EXPECT_EQ(countOf(a), step.count);
            EXPECT_EQ(held.result.rfind("raised: ", 0), std::string::npos) << held.result;
        } else {
            EXPECT_EQ(held.result.rfind("raised: ", 0), 0u) << held.result;
        }
    }
    EXPECT_EQ(vnl::Real(vnl::GetOn(b, mc::var_count)), 3);
}

}  // namespace compiled_member_call_test
