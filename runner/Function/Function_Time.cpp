// The time-source builtins: argument conversion around the id-based
// operations of the time sources, results back as script values.
#include "runner/Function/Function_Time.h"

#include <cmath>

#include "runner/Code/Arguments.h"
#include "runner/Code/Array.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Sequence/TimeSource.h"

namespace function_time {

// The old value is released first because the write simply replaces it; a string or array still
// held there would lose its count.
void SetReal(RValue& r, double d) {
    RValue_FreeIfCounted(&r);
    RValue_FromReal(&r, d);
}

void SetUndefined(RValue& r) {
    RValue_FreeIfCounted(&r);
    RValue_InitUndefined(&r);
}

// The type code goes in the high 32 bits and the index in the low 32. Casting the index through
// uint32_t stops a negative one from sign-extending over the code: index -1 fills only the low
// word with ones.
void SetRef(RValue& r, int32_t index) {
    RValue_FreeIfCounted(&r);
    r.v64 = int64_t((uint64_t(kRefTypeTimeSource) << 32) | uint32_t(index));
    r.flags = 0;
    r.kind = VALUE_REF;
}

// Argument i as a time source: a "time_source" reference or a plain number
// gives the index; any other value raises the argument's type error.
int32_t Source(int32_t argc, RValue* args, int32_t i, bool quiet = false) {
    // Only the low 32 bits carry the index, so the type code is cut off here and a plain -1 stays
    // -1.
    const int64_t v = Arg_GetRefChecked(argc, args, i, kRefTypeTimeSource, nullptr, false, quiet);
    return int32_t(uint32_t(uint64_t(v)));
}

// The optional tail of create and reconfigure: the arguments array, the
// repetitions and the expiry type by the argument count.
struct Tail {
    // Borrowed from the caller's args, so it is good only while the builtin runs; null when no
    // arguments array was passed.
    const RValue* arguments = nullptr;
    int64_t repetitions = 1;
    uint32_t expiryType = 1;
};
bool ReadTail(const char* name, int32_t argc, RValue* args, Tail* t) {
    // Checked before anything else is read: the callers pass &args[3] as the callback, which
    // exists only from four arguments on.
    if (argc < 4 || argc > 7) {
        Error_Raise("%s: 4-7 arguments are required", name);
        return false;
    }
    // Each optional value needs all those before it. With five arguments the array is set while
    // repetitions and expiryType both stay 1; with six only expiryType keeps its default.
    if (argc >= 5) t->arguments = &args[4];
    if (argc >= 6) t->repetitions = Arg_GetInt64(argc, args, 5);
    if (argc >= 7) t->expiryType = uint32_t(Arg_GetInt32(argc, args, 6));
    return true;
}

void F_TimeSourceCreate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // Set before the checks so that a wrong argument count leaves -1 in the result; success
    // replaces it with a reference.
    SetReal(result, -1);
    Tail t;
    if (!ReadTail("time_source_create", argc, args, &t)) return;
    const int32_t parent = Source(argc, args, 0);
    const double period = Arg_GetReal(argc, args, 1);
    const uint32_t units = uint32_t(Arg_GetInt32(argc, args, 2));
    SetRef(result, TimeSource_Create(parent, period, units, &args[3], t.arguments, t.repetitions, t.expiryType));
}

// The second argument picks between destroying the source alone and its whole tree. It is read
// only when present, so one argument means the source alone. The result slot is left as it came.
void F_TimeSourceDestroy(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t id = Source(argc, args, 0);
    if (argc >= 2 && Arg_GetBool(argc, args, 1))
        TimeSource_DestroyTree(id);
    else
        TimeSource_Destroy(id);
}

// Op is a template parameter, so each instantiation is a plain function with the builtin signature
// and can be registered directly. No result is written.
template <void (*Op)(int32_t)>
void F_Operation(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Op(Source(argc, args, 0));
}

// A wrong argument count returns before the source is looked up, so the source keeps its settings.
void F_TimeSourceReconfigure(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Tail t;
    if (!ReadTail("time_source_reconfigure", argc, args, &t)) return;
    const int32_t id = Source(argc, args, 0);
    const double period = Arg_GetReal(argc, args, 1);
    const uint32_t units = uint32_t(Arg_GetInt32(argc, args, 2));
    TimeSource_Reconfigure(id, period, units, &args[3], t.arguments, t.repetitions, t.expiryType);
}

// The getter signals "no value" with exactly -1.0, which scripts see as undefined; 2.5 comes back
// as 2.5. A getter used here therefore cannot report -1 as a number.
template <double (*Get)(int32_t)>
void F_RealOrUndefined(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const double v = Get(Source(argc, args, 0));
    if (v == -1.0)
        SetUndefined(result);
    else
        SetReal(result, v);
}

// The same rule for integer getters of either width. The result is a double, so 64-bit counts are
// exact up to 2^53.
template <class T, T (*Get)(int32_t)>
void F_CountOrUndefined(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const T v = Get(Source(argc, args, 0));
    if (v == -1)
        SetUndefined(result);
    else
        SetReal(result, double(v));
}

void F_TimeSourceGetChildren(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const std::vector<CTimeSource*>* children = TimeSource_GetChildren(Source(argc, args, 0));
    // Without a child list the result is left as it came; an empty list still gives an empty
    // array.
    if (children == nullptr) return;
    // The ids first: building the array runs nothing that could change the tree.
    std::vector<double> ids;
    for (const CTimeSource* c : *children) ids.push_back(double(c->id));
    RValue_FreeIfCounted(&result);
    result.pRefArray = Array_Create();
    result.pRefArray->ownerStamp = g_ArrayOwnerStamp;
    result.flags = 0;
    // The slot has to be a complete array value before the loop, since Array_SetElement is handed
    // the result itself and fills it from index 0 in child order.
    result.kind = VALUE_ARRAY;
    for (size_t k = 0; k < ids.size(); ++k) {
        RValue v;
        RValue_FromReal(&v, ids[k]);
        Array_SetElement(&result, &v, nullptr, int32_t(k));
    }
}

void F_TimeSourceExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // The final true is the quiet flag, so a value of the wrong type should answer false here and
    // not raise as it does in the other builtins.
    const int64_t v = Arg_GetRefChecked(argc, args, 0, kRefTypeTimeSource, nullptr, false, true);
    RValue_FreeIfCounted(&result);
    // The whole 64-bit value is compared with -1 before narrowing, so the failure value does not
    // reach TimeSource_Exists.
    RValue_FromBool(&result, v != -1 && TimeSource_Exists(int32_t(uint32_t(uint64_t(v)))));
}

template <double (*Convert)(double)>
void F_Convert(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetReal(result, Convert(Arg_GetReal(argc, args, 0)));
}

void F_CallLater(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetReal(result, -1);
    // Period, units and callback must all be there; nothing past them is read.
    if (argc < 3) {
        Error_Raise("call_later: 3-4 arguments are required");
        return;
    }
    const double period = Arg_GetReal(argc, args, 0);
    const uint32_t units = uint32_t(Arg_GetInt32(argc, args, 1));
    // A fourth argument, when present, is read as the loop flag; with three the && stops before
    // args[3] and loop is false.
    const bool loop = argc > 3 && Arg_GetBool(argc, args, 3);
    SetRef(result, TimeSource_CreateSelfDestructing(period, units, &args[2], loop));
}

}  // namespace function_time

void Builtins_RegisterTime() {
    using namespace function_time;
    // Rows given -1 are those whose functions look at argc themselves; rows given 1 read argument
    // 0 without checking the count.
    Function_Add("time_source_create", F_TimeSourceCreate, -1, 1);
    Function_Add("time_source_destroy", F_TimeSourceDestroy, -1, 1);
    Function_Add("time_source_start", F_Operation<TimeSource_Start>, 1, 1);
    Function_Add("time_source_stop", F_Operation<TimeSource_Stop>, 1, 1);
    Function_Add("time_source_pause", F_Operation<TimeSource_Pause>, 1, 1);
    Function_Add("time_source_resume", F_Operation<TimeSource_Resume>, 1, 1);
    Function_Add("time_source_reset", F_Operation<TimeSource_Reset>, 1, 1);
    Function_Add("time_source_reconfigure", F_TimeSourceReconfigure, -1, 1);
    Function_Add("time_source_get_period", F_RealOrUndefined<TimeSource_GetPeriod>, 1, 1);
    Function_Add("time_source_get_reps_completed", F_CountOrUndefined<int64_t, TimeSource_GetRepsCompleted>, 1, 1);
    Function_Add("time_source_get_reps_remaining", F_CountOrUndefined<int64_t, TimeSource_GetRepsRemaining>, 1, 1);
    Function_Add("time_source_get_units", F_CountOrUndefined<int32_t, TimeSource_GetUnits>, 1, 1);
    Function_Add("time_source_get_time_remaining", F_RealOrUndefined<TimeSource_GetTimeRemaining>, 1, 1);
    Function_Add("time_source_get_state", F_CountOrUndefined<int32_t, TimeSource_GetState>, 1, 1);
    Function_Add("time_source_get_parent", F_CountOrUndefined<int32_t, TimeSource_GetParent>, 1, 1);
    Function_Add("time_source_get_children", F_TimeSourceGetChildren, 1, 1);
    Function_Add("time_source_exists", F_TimeSourceExists, 1, 1);
    Function_Add("time_seconds_to_bpm", F_Convert<Time_SecondsToBpm>, 1, 1);
    Function_Add("time_bpm_to_seconds", F_Convert<Time_BpmToSeconds>, 1, 1);
    Function_Add("call_later", F_CallLater, -1, 1);
    // Takes its argument through Source like the other operations, so the reference returned by
    // call_later can be passed straight in.
    Function_Add("call_cancel", F_Operation<TimeSource_Cancel>, 1, 1);
}
