/*
 * Turns script arguments into timeline indices and forwards the work to the timeline table. Delete
 * and the moment builtins pass the current table size along with the argument, so an index out of
 * range raises an error; the exists and name queries pass 0 instead. An empty slot gives a null
 * timeline, for which the editing builtins do nothing and the two measuring ones answer -1.
 */
#include "runner/Function/Function_TimeLine.h"

#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Function/Function_Type.h"
#include "runner/Run/TimeLine.h"
#include "runner/Variable/QXObjectBase.h"

namespace function_timeline_cpp {

// Used both to read references and to build them in F_TimelineAdd, so the two must stay the same
// value.
constexpr uint32_t kRefTypeTimeline = 0x01000007;

void SetReal(RValue& r, double d) {
    RValue_FreeIfCounted(&r);
    RValue_FromReal(&r, d);
}

// Argument 0 as a timeline: an index outside the table raises the
// invalid-reference text; an empty slot gives null.
CTimeLine* Checked(int32_t argc, RValue* args) {
    const int32_t index = Arg_GetRef(argc, args, 0, kRefTypeTimeline, TimeLine_Number(), nullptr, false, false);
    return TimeLine_Data(index);
}

// The pointer is tested before its kind is read, because an object value may hold null.
bool IsMethod(const RValue* v) {
    return RValue_Kind(v) == VALUE_OBJECT && v->pObj != nullptr && v->pObj->kind == OBJECT_KIND_SCRIPTREF;
}

}  // namespace function_timeline_cpp

namespace ftl = function_timeline_cpp;

void F_TimelineExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t index = Arg_GetRef(argc, args, 0, ftl::kRefTypeTimeline, 0, nullptr, true, true);
    ftl::SetReal(result, TimeLine_Exists(index) ? 1.0 : 0.0);
}

void F_TimelineGetName(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t index = Arg_GetRef(argc, args, 0, ftl::kRefTypeTimeline, 0, nullptr, true, false);
    const char* name = TimeLine_Name(index);
    RValue_FreeIfCounted(&result);
    // A missing name becomes an empty string, so the script gets a string either way.
    RValue_InitString(&result, name != nullptr ? name : "");
}

void F_TimelineAdd(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    const int32_t index = TimeLine_Add();
    RValue_FreeIfCounted(&result);
    result.v64 = int64_t((uint64_t(ftl::kRefTypeTimeline) << 32) | uint32_t(index));
    result.flags = 0;
    result.kind = VALUE_REF;
}

void F_TimelineDelete(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t index = Arg_GetRef(argc, args, 0, ftl::kRefTypeTimeline, TimeLine_Number(), nullptr, false, false);
    // An index inside the table can still name an empty slot, which is why existence is tested
    // separately from the range.
    if (!TimeLine_Exists(index)) {
        ftl::SetReal(result, 0.0);
        Error_Raise("Trying to delete non-existing timeline.");
        return;
    }
    ftl::SetReal(result, TimeLine_Delete(index) ? 1.0 : 0.0);
}

void F_TimelineMomentClear(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    CTimeLine* t = ftl::Checked(argc, args);
    if (t == nullptr) return;
    t->DeleteMoment(Arg_GetInt32(argc, args, 1));
}

void F_TimelineClear(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    CTimeLine* t = ftl::Checked(argc, args);
    if (t != nullptr) t->Clear();
}

void F_TimelineMomentAddScript(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    CTimeLine* t = ftl::Checked(argc, args);
    if (t == nullptr) return;
    const int32_t step = Arg_GetInt32(argc, args, 1);
    // args[2] is inspected only when it was passed. A method becomes its function index, so a
    // method on script 5 gives kFunctionIndexScriptBase + 5; other values are read as a number.
    const int32_t f = argc > 2 && ftl::IsMethod(&args[2]) ? Method_GetFunctionIndex(&args[2]) : Arg_GetInt32(argc, args, 2);
    // A negative find means the step has no moment yet. Replacing the script of an existing one
    // keeps a step from getting a second moment.
    if (t->FindMoment(step) < 0)
        t->AddMoment(step, f);
    else
        t->SetMomentScript(step, f);
}

void F_TimelineSize(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const CTimeLine* t = ftl::Checked(argc, args);
    ftl::SetReal(result, t != nullptr ? t->GetMomentCount() : -1.0);
}

void F_TimelineMaxMoment(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const CTimeLine* t = ftl::Checked(argc, args);
    // The last entry is taken as the highest, which relies on moments being kept in step order.
    // With no moments the index passed is -1, so GetMomentTime has to accept that.
    ftl::SetReal(result, t != nullptr ? t->GetMomentTime(t->GetMomentCount() - 1) : -1.0);
}
