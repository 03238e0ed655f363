// The builtins that walk an array (or part of it) and call a script function
// for each visited element. The range is fixed before the first call; each
// visit reads the element from the array's storage as it is then.
#include <cstdint>

#include "runner/Code/Arguments.h"
#include "runner/Code/Array.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/ArraySupport.h"
#include "runner/Function/Function_Array.h"
#include "runner/Variable/GCArrayThing.h"

namespace arr = array_support;

namespace {

// One call of the walk's function: a fresh argument array of counted copies,
// released after the call (also when the function throws), and the answer.
class WalkCall {
public:
    // The function value is borrowed, not copied, so it must outlive this object.
    WalkCall(CInstance* self, CInstance* other, const RValue* method) : m_self(self), m_other(other), m_method(method) {}
    ~WalkCall() { Release(); }
    WalkCall(const WalkCall&) = delete;
    WalkCall& operator=(const WalkCall&) = delete;

    // Calls with (element, index).
    RValue& Visit(const RValue* element, int64_t index) {
        // Drops the arguments and the answer of the previous call. A reference returned earlier,
        // or a pointer from Element, must not be used past this point.
        Release();
        RValue_CopyInit(&m_args[0], element);
        RValue_FromReal(&m_args[1], static_cast<double>(index));
        m_count = 2;
        return Run();
    }
    // Calls with (accumulator, element, index).
    RValue& Fold(const RValue* accumulator, const RValue* element, int64_t index) {
        // The accumulator must live outside this object: Release runs before the copy, so passing
        // the last answer itself would read a value already released.
        Release();
        RValue_CopyInit(&m_args[0], accumulator);
        RValue_CopyInit(&m_args[1], element);
        RValue_FromReal(&m_args[2], static_cast<double>(index));
        m_count = 3;
        return Run();
    }
    // Calls with (index).
    RValue& Index(int64_t index) {
        Release();
        RValue_FromReal(&m_args[0], static_cast<double>(index));
        m_count = 1;
        return Run();
    }
    // The answer is read by the script's truth conversion, so the function need not return a bool.
    bool AnswerIsTrue() const { return RValue_ToBool(&m_answer); }
    // The element passed to the last Visit.
    const RValue* Element() const { return &m_args[0]; }
    RValue& Answer() { return m_answer; }

private:
    RValue& Run() {
        // Release has set the answer to undefined before each call, so nothing from the previous
        // element can show through.
        Method_CallWithOther(m_self, m_other, m_answer, m_method, m_count, m_args);
        return m_answer;
    }
    void Release() {
        for (int32_t k = 0; k < m_count; ++k) RValue_FreeIfCounted(&m_args[k]);
        // Zeroing the count, and resetting the answer below, keeps a second Release, such as the
        // destructor's, from freeing the same values again.
        m_count = 0;
        RValue_FreeIfCounted(&m_answer);
        RValue_InitUndefined(&m_answer);
    }

    CInstance* m_self;
    CInstance* m_other;
    const RValue* m_method;
    // Three slots fit the largest call, Fold; the first m_count of them are in use.
    RValue m_args[3] = {};
    int32_t m_count = 0;
    RValue m_answer = {{0.0}, 0, VALUE_UNDEFINED};
};

// The array index of visit k. With start 4 and step -1, visit 2 reads index 2.
inline int64_t VisitAt(const ArrayRange& r, int64_t k) { return r.start + r.step * k; }

// The array (argument 0) and the function (argument 1) of a walk, and its
// range from arguments 2 and 3. False when the builtin is to return its
// preset result.
struct Walk {
    RefCountedArray* array = nullptr;
    const RValue* method = nullptr;
    // The default range visits nothing until BeginWalk resolves it.
    ArrayRange range = {0, 1, 0};
};

bool BeginWalk(Walk* w, const char* name, CInstance* self, CInstance* other, int32_t argc, RValue* args,
               bool writable) {
    w->array = Arg_GetArray(argc, args, 0, writable);
    // A null array is refused only when argument 0 is not of array kind. An array value without
    // storage goes on and is walked as empty.
    if (w->array == nullptr && (argc < 1 || RValue_Kind(&args[0]) != VALUE_ARRAY)) return false;
    w->method = Arg_GetMethod(argc, args, 1, self, other);
    if (w->method == nullptr) return false;
    return Array_ResolveRange(name, w->array, argc, args, 2, &w->range);
}

// all (stopAt false) and any / find_index (stopAt true): the visit index of
// the first answer equal to stopAt, or -1.
int64_t FirstAnswer(const Walk& w, CInstance* self, CInstance* other, bool stopAt) {
    // Returns an array index, not a visit count. In a backward walk the first match is thus the
    // one with the highest index. Elements after the match are never passed to the function.
    WalkCall call(self, other, w.method);
    for (int64_t k = 0; k < w.range.count; ++k) {
        const int64_t i = VisitAt(w.range, k);
        call.Visit(arr::Slot(w.array, i), i);
        if (call.AnswerIsTrue() == stopAt) return i;
    }
    return -1;
}

// filter (whileTrue false) and copy_while (whileTrue true) into a new array.
void Select(RValue& result, const char* name, CInstance* self, CInstance* other, int32_t argc, RValue* args,
            bool whileTrue) {
    // The result array is made before the arguments are examined, so each early return below
    // leaves an empty array as the answer.
    RefCountedArray* out = arr::NewResultArray(result);
    // Keeps the new array rooted for the collector while script functions run.
    GCRootScope root(out->holder);
    Walk w;
    if (!BeginWalk(&w, name, self, other, argc, args, false) || w.range.count == 0) return;
    // The visit count is the most that can be kept, so one reservation covers every store in the
    // loop.
    if (!arr::Reserve(out, w.range.count)) return;
    WalkCall call(self, other, w.method);
    int64_t kept = 0;
    for (int64_t k = 0; k < w.range.count; ++k) {
        const int64_t i = VisitAt(w.range, k);
        call.Visit(arr::Slot(w.array, i), i);
        if (call.AnswerIsTrue()) {
            // Stores the copy that was passed to the function, so a function that changes the
            // source array does not change what is kept. kept counts stores, which packs the
            // output without gaps.
            arr::Store(out, kept++, call.Element());
        } else if (whileTrue) {
            break;
        }
    }
    Array_SetLength(out, kept);
}

}  // namespace

void F_ArrayAll(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    // The answer for an empty range, and for arguments that are refused.
    RValue_SetBool(&result, true);
    Walk w;
    if (!BeginWalk(&w, "array_all", self, other, argc, args, false)) return;
    // One false answer decides it: for 2, 4, 5 and a test for even numbers the search stops at
    // index 2, and the result is false.
    if (FirstAnswer(w, self, other, false) >= 0) RValue_SetBool(&result, false);
}

void F_ArrayAny(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    RValue_SetBool(&result, false);
    Walk w;
    if (!BeginWalk(&w, "array_any", self, other, argc, args, false)) return;
    if (FirstAnswer(w, self, other, true) >= 0) RValue_SetBool(&result, true);
}

void F_ArrayFindIndex(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    RValue_SetReal(&result, -1.0);
    Walk w;
    if (!BeginWalk(&w, "array_find_index", self, other, argc, args, false)) return;
    // The -1 of a search without a match is passed on as the answer.
    RValue_SetReal(&result, static_cast<double>(FirstAnswer(w, self, other, true)));
}

void F_ArrayForEach(RValue&, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    Walk w;
    if (!BeginWalk(&w, "array_for_each", self, other, argc, args, false)) return;
    // The function's answers are ignored and result is left untouched.
    WalkCall call(self, other, w.method);
    for (int64_t k = 0; k < w.range.count; ++k) {
        const int64_t i = VisitAt(w.range, k);
        call.Visit(arr::Slot(w.array, i), i);
    }
}

void F_ArrayFilter(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    Select(result, "array_filter", self, other, argc, args, false);
}

void F_ArrayCopyWhile(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    Select(result, "array_copy_while", self, other, argc, args, true);
}

void F_ArrayFilterExt(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    RValue_SetReal(&result, 0.0);
    Walk w;
    if (!BeginWalk(&w, "array_filter_ext", self, other, argc, args, true)) return;
    WalkCall call(self, other, w.method);
    int64_t kept = 0;
    for (int64_t k = 0; k < w.range.count; ++k) {
        const int64_t i = VisitAt(w.range, k);
        call.Visit(arr::Slot(w.array, i), i);
        // Packs kept elements to the front of the range in visiting order. kept never passes k, so
        // these stores overwrite no element still to be visited. Keeping values above 3 in 5, 1,
        // 6, 2 leaves 5, 6, 6, 2 and answers 2; the array is not shortened, so the count tells the
        // script where the kept part ends.
        if (call.AnswerIsTrue()) arr::Store(w.array, VisitAt(w.range, kept++), call.Element());
    }
    RValue_SetReal(&result, static_cast<double>(kept));
}

void F_ArrayMap(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    RefCountedArray* out = arr::NewResultArray(result);
    GCRootScope root(out->holder);
    if (argc < 2) {
        Error_Raise("array_map : requires at least 2 arguments");
        return;
    }
    Walk w;
    if (!BeginWalk(&w, "array_map", self, other, argc, args, false) || w.range.count == 0) return;
    if (!arr::Reserve(out, w.range.count)) return;
    // The full length is set and each slot made undefined before the first call, so script code or
    // the collector running meanwhile finds a value in every slot.
    out->length = static_cast<int32_t>(w.range.count);
    for (int64_t k = 0; k < w.range.count; ++k) {
        RValue_InitUndefined(&out->items[k]);
    }
    WalkCall call(self, other, w.method);
    for (int64_t k = 0; k < w.range.count; ++k) {
        const int64_t i = VisitAt(w.range, k);
        // Output goes by visit number, input by array index, so a backward walk reverses the
        // order: doubling 1, 2, 3 from the last element back gives 6, 4, 2.
        arr::Store(out, k, &call.Visit(arr::Slot(w.array, i), i));
    }
}

void F_ArrayMapExt(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    RValue_SetReal(&result, 0.0);
    Walk w;
    if (!BeginWalk(&w, "array_map_ext", self, other, argc, args, true)) return;
    WalkCall call(self, other, w.method);
    for (int64_t k = 0; k < w.range.count; ++k) {
        const int64_t i = VisitAt(w.range, k);
        // Each answer replaces the element it was computed from, so calls later in the walk see
        // the new values in slots already visited.
        arr::Store(w.array, i, &call.Visit(arr::Slot(w.array, i), i));
    }
    RValue_SetReal(&result, static_cast<double>(w.range.count));
}

void F_ArrayReduce(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    // Repeats the checks of BeginWalk because the arguments are laid out differently: the initial
    // value is argument 2, which moves the offset to 3 and the length to 4.
    RefCountedArray* a = Arg_GetArray(argc, args, 0, false);
    if (a == nullptr && (argc < 1 || RValue_Kind(&args[0]) != VALUE_ARRAY)) return;
    const RValue* method = Arg_GetMethod(argc, args, 1, self, other);
    if (method == nullptr) return;
    ArrayRange r;
    if (!Array_ResolveRange("array_reduce", a, argc, args, 3, &r, ArrayRangeReport::DebugConsole)) return;
    arr::OwnedValue accumulator;
    int64_t k = 0;
    // Presence is judged by the argument count, so an undefined passed explicitly still serves as
    // the initial value.
    if (argc >= 3) {
        RValue_CopyInit(&accumulator.v, &args[2]);
    } else if (r.count == 0) {
        Error_Raise("array_reduce :: called with both empty array and no initial value");
        return;
    } else {
        // The first visited element seeds the accumulator and the walk starts at the second. With
        // one element the function is never called and that element is the result.
        RValue_CopyInit(&accumulator.v, arr::Slot(a, r.start));
        k = 1;
    }
    WalkCall call(self, other, method);
    for (; k < r.count; ++k) {
        const int64_t i = VisitAt(r, k);
        RValue& answer = call.Fold(&accumulator.v, arr::Slot(a, i), i);
        // The answer has to be copied out before the next Fold, which releases it. Summing 1, 2, 3
        // without an initial value takes the accumulator through 1, 3 and 6.
        RValue_Assign(&accumulator.v, &answer);
    }
    RValue_Assign(&result, &accumulator.v);
}

void F_ArrayCreateExt(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    RefCountedArray* out = arr::NewResultArray(result);
    GCRootScope root(out->holder);
    const RValue* method = Arg_GetMethod(argc, args, 1, self, other);
    if (method == nullptr) return;
    const int32_t size = Arg_GetInt32(argc, args, 0);
    // A size below 1 answers the empty array made above, without calling the function.
    if (size < 1 || !arr::Reserve(out, size)) return;
    RValue unset;
    RValue_InitUnset(&unset);
    // The last slot is written before any script call, and the loop then fills from 0 upward: for
    // size 3 the order is 2, 0, 1, 2, the final store replacing the unset value.
    arr::Store(out, size - 1, &unset);
    WalkCall call(self, other, method);
    for (int64_t i = 0; i < size; ++i) arr::Store(out, i, &call.Index(i));
}
