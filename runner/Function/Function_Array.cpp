/*
 * Implements the array builtins: size, copying, insertion and removal, search, sorting, shuffling
 * and set operations. Most of them fetch the array record, resolve an optional offset and length
 * into a start, a step and a count, and then visit the elements through that range. Functions that
 * return an array build a fresh one and root it while storing, whereas the in-place ones change
 * the argument's record. Slots own their values, so code that moves them as raw memory must clear
 * or overwrite the places left behind. Script comparison functions are reached through a stack of
 * records, because a comparison may start another sort.
 */
#include "runner/Function/Function_Array.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runner/Code/Arguments.h"
#include "runner/Code/Array.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/Exception.h"
#include "runner/Code/GC.h"
#include "runner/Code/Operators.h"
#include "runner/Code/Console.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/ArraySupport.h"
#include "runner/Function/Function.h"
#include "runner/Function/Random.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Variable/GCArrayThing.h"

namespace arr = array_support;

namespace {

// The argument is the builtin's script name.
constexpr const char kBoundsText[] = "%s :: index is not within the array bounds.\n";

// The array record of an array argument without raising (null when the
// argument is no array or has no record).
RefCountedArray* ArrayOrNull(int32_t argc, const RValue* args, int32_t i) {
    if (args == nullptr || i >= argc) return nullptr;
    return RValue_Kind(&args[i]) == VALUE_ARRAY ? args[i].pRefArray : nullptr;
}

// An array value may have no record; it counts as empty throughout.
int32_t LengthOf(const RefCountedArray* a) { return a != nullptr ? a->length : 0; }

// Numbers within g_MathEpsilon count as equal here. The set functions further down compare hash
// keys instead.
bool ValuesEqual(const RValue* a, const RValue* b) { return RValue_Compare(a, b, g_MathEpsilon, false) == 0; }

// Makes an empty slot: payload 0, flags 0, the given kind.
void ClearSlot(RValue* v, uint32_t kind) {
    v->v64 = 0;
    v->flags = 0;
    v->kind = kind;
}

// The index a visit k of range lands on.
inline int64_t At(const ArrayRange& r, int64_t k) { return r.start + r.step * k; }

}  // namespace

// --- shared array operations ----------------------------------------------------

bool Array_ResolveRangeValues(double offset, double length, int64_t L, ArrayRange* range) {
    *range = {0, 1, 0};
    // Turns an offset and a length into a range inside 0 .. L - 1. A negative offset counts from
    // the end and a negative length walks backwards, starting at the offset itself. With L = 5,
    // offset -2 and length -3, start is 3, step is -1 and count is min(3, 4) = 3, so indexes 3, 2
    // and 1 are visited.
    if (std::isnan(offset)) offset = 0.0;
    const double Ld = static_cast<double>(L);
    // Offset 0 passes even for an empty array, which then gives an empty range and no message.
    if (std::fabs(offset) > 0.0 && (offset < -Ld || offset >= Ld)) return false;
    if (L == 0 || std::isnan(length)) return true;
    const double start = offset >= 0.0 ? std::trunc(std::fmin(offset, Ld - 1)) : std::trunc(std::fmax(offset + Ld, 0.0));
    range->start = static_cast<int64_t>(start);
    double count;
    // Clamped before the cast to an integer, so a huge or infinite length cannot overflow it. With
    // L = 5, start 3 and length 10 the count is 2.
    if (length >= 0.0) {
        count = std::trunc(std::fmin(length, Ld - start));
    } else {
        range->step = -1;
        count = std::trunc(std::fmin(-length, start + 1));
    }
    range->count = count > 0.0 ? static_cast<int64_t>(count) : 0;
    return true;
}

bool Array_ResolveRange(const char* name, const RefCountedArray* a, int32_t argc, const RValue* args,
                        int32_t offsetArg, ArrayRange* range, ArrayRangeReport report) {
    // Missing arguments mean the whole array: offset 0 and length L. The length argument is the
    // one right after the offset.
    const int64_t L = LengthOf(a);
    const double offset = argc > offsetArg ? Arg_GetReal(argc, args, offsetArg) : 0.0;
    const double length = argc > offsetArg + 1 ? Arg_GetReal(argc, args, offsetArg + 1) : static_cast<double>(L);
    if (Array_ResolveRangeValues(offset, length, L, range)) return true;
    if (report == ArrayRangeReport::Warning) {
        Error_Warning(kBoundsText, name);
    } else {
        g_DebugConsole->Output(kBoundsText, name);
    }
    return false;
}

// Shortens or lengthens an array in place; a negative n means 0. Shortening releases the dropped
// values but keeps the capacity, so slots between length and capacity must stay cleared:
// lengthening within the capacity shows them as they are. False means no record, too large a
// length or no memory, and the array is then unchanged.
bool Array_SetLength(RefCountedArray* a, int64_t n) {
    if (a == nullptr) return false;
    if (n < 0) n = 0;
    if (n > INT32_MAX) return false;
    if (n <= a->length) {
        for (int64_t k = n; k < a->length; ++k) {
            RValue_FreeIfCounted(&a->items[k]);
            ClearSlot(&a->items[k], VALUE_UNDEFINED);
        }
        a->length = static_cast<int32_t>(n);
        return true;
    }
    if (n > a->capacity) {
        RValue* items;
        {
            // Without this scope a failed allocation would raise its own error; here it becomes a
            // false return, which F_ArrayResize reports with the requested size.
            MemoryManager::NoRaiseScope quiet;
            items = static_cast<RValue*>(VN_REALLOC(a->items, size_t(n) * sizeof(RValue), false));
        }
        if (items == nullptr) return false;
        // The new memory is indeterminate, and later code would otherwise release garbage as
        // counted values.
        std::memset(static_cast<void*>(items + a->capacity), 0, size_t(n - a->capacity) * sizeof(RValue));
        a->items = items;
        a->capacity = static_cast<int32_t>(n);
    }
    a->length = static_cast<int32_t>(n);
    return true;
}

// Returns 0 when the arrays are equal and 1 when they differ. Nested arrays are compared through
// an explicit stack of pairs instead of recursion, so deep nesting does not use up the call stack.
// For [1, [2, 3]] and [1, [2, 4]], index 1 pushes the inner pair, and 3 against 4 then ends the
// walk with 1.
int32_t Array_Equals(RefCountedArray* a, RefCountedArray* b) {
    struct Frame {
        RefCountedArray* first;
        RefCountedArray* second;
        int32_t next;
    };
    std::vector<Frame> walk;
    // A pair met again while it is still being compared is part of a cycle. Taking it as equal at
    // that point lets arrays that contain themselves finish.
    auto onWalk = [&walk](RefCountedArray* x, RefCountedArray* y) {
        for (const Frame& f : walk) {
            if (f.first == x && f.second == y) return true;
        }
        return false;
    };
    auto enter = [&walk](RefCountedArray* x, RefCountedArray* y) {
        if (LengthOf(x) != LengthOf(y)) return false;
        walk.push_back({x, y, 0});
        return true;
    };
    if (!enter(a, b)) return 1;
    while (!walk.empty()) {
        Frame& f = walk.back();
        if (f.next >= LengthOf(f.first)) {
            walk.pop_back();
            continue;
        }
        const RValue* x = &f.first->items[f.next];
        const RValue* y = &f.second->items[f.next];
        // Advanced before enter is called, because push_back may move the frames and leave f
        // dangling.
        ++f.next;
        if (RValue_Kind(x) == VALUE_ARRAY && RValue_Kind(y) == VALUE_ARRAY) {
            RefCountedArray* nx = x->pRefArray;
            RefCountedArray* ny = y->pRefArray;
            if (nx == ny || onWalk(nx, ny)) continue;
            if (!enter(nx, ny)) return 1;
            continue;
        }
        if (RValue_Compare(y, x, g_MathEpsilon, false) != 0) return 1;
    }
    return 0;
}

// --- length, first and last, equality ---------------------------------------------

void F_ArrayLength(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // Anything that is not an array has length 0; no error is raised.
    RValue_SetReal(&result, LengthOf(ArrayOrNull(argc, args, 0)));
}

// The length of row args[1]. A first argument that is no array, an index out of bounds or a row
// that is no array leaves the 0 set at the start.
void F_ArrayLength2D(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&result, 0.0);
    RefCountedArray* a = ArrayOrNull(argc, args, 0);
    if (a == nullptr) return;
    const int32_t i = Arg_GetInt32(argc, args, 1);
    if (i < 0 || i >= a->length) return;
    const RValue* item = &a->items[i];
    if (RValue_Kind(item) == VALUE_ARRAY) RValue_SetReal(&result, LengthOf(item->pRefArray));
}

void F_ArrayHeight2D(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&result, argc == 1 ? LengthOf(ArrayOrNull(argc, args, 0)) : 0);
}

namespace {
// Assigns the chosen end element to the result. An empty array leaves the result as the caller
// prepared it.
void FirstOrLast(RValue& result, int32_t argc, RValue* args, bool last) {
    RefCountedArray* a = Arg_GetArray(argc, args, 0, false);
    if (a == nullptr || a->length == 0) return;
    RValue_Assign(&result, &a->items[last ? a->length - 1 : 0]);
}
}  // namespace

void F_ArrayFirst(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    FirstOrLast(result, argc, args, false);
}

void F_ArrayLast(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    FirstOrLast(result, argc, args, true);
}

void F_ArrayEquals(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (argc != 2) Error_Raise("array_equals :: takes 2 arguments");
    // Guards the reads of args[0] and args[1] below in case Error_Raise returns. With more than
    // two arguments the comparison still goes ahead.
    if (argc < 2) return;
    if (RValue_Kind(&args[0]) != VALUE_ARRAY || RValue_Kind(&args[1]) != VALUE_ARRAY) {
        // Called for the error it raises on the first argument that is not an array; its return
        // value is not needed.
        Arg_GetArray(argc, args, RValue_Kind(&args[0]) != VALUE_ARRAY ? 0 : 1, false);
        return;
    }
    RValue_SetBool(&result, Array_Equals(args[0].pRefArray, args[1].pRefArray) == 0);
}

// --- creation, size, insertion and removal ----------------------------------------

void F_ArrayCreate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t size = argc > 0 ? Arg_GetInt32(argc, args, 0) : 0;
    if (size < 1) {
        arr::NewResultArray(result);
        return;
    }
    // The storage is made first, so that a size that cannot be held leaves
    // no array behind.
    RefCountedArray* a = Array_Create();
    a->ownerStamp = g_ArrayOwnerStamp;
    if (!arr::Reserve(a, size)) return;
    // The old result is released just before it is replaced, so a failed Reserve leaves it as it
    // was.
    RValue_FreeIfCounted(&result);
    result.pRefArray = a;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
    GCRootScope root(a->holder);
    if (argc < 2) {
        RValue zero;
        RValue_FromReal(&zero, 0.0);
        // One store at the last index brings the length to size; the slots below keep what Reserve
        // left in them.
        arr::Store(a, size - 1, &zero);
        return;
    }
    // Starting at the top brings the array to its full length with the first store, so the later
    // ones stay within it.
    for (int64_t i = size - 1; i >= 0; --i) arr::Store(a, i, &args[1]);
}

void F_ArrayCopy(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (argc != 5) {
        Error_Raise("array_copy :: takes 5 arguments");
        return;
    }
    RefCountedArray* dest = Arg_GetArray(argc, args, 0, true);
    if (dest == nullptr) return;
    double destIndex = Arg_GetReal(argc, args, 1);
    RefCountedArray* src = Arg_GetArray(argc, args, 2, false);
    if (src == nullptr) return;
    double srcIndex = Arg_GetReal(argc, args, 3);
    const double length = Arg_GetReal(argc, args, 4);
    const int64_t L = src->length;
    if (L == 0) return;
    // The source range with its index clamped into the source (no warning).
    if (std::isnan(srcIndex)) srcIndex = 0.0;
    // An offset past either end would make the range function fail, so it is pulled to the last or
    // first element here. With L = 4, an index of 9 becomes 3 and -9 becomes -4, which resolves to
    // 0.
    if (srcIndex >= static_cast<double>(L)) srcIndex = static_cast<double>(L - 1);
    if (srcIndex < -static_cast<double>(L)) srcIndex = -static_cast<double>(L);
    ArrayRange r;
    Array_ResolveRangeValues(srcIndex, length, L, &r);
    if (r.count == 0) return;
    if (std::isnan(destIndex)) destIndex = 0.0;
    // A negative destination counts from the end: with 5 elements, -2 becomes 3, and -9 stops at
    // 0.
    if (destIndex < 0.0) destIndex = std::fmax(destIndex + dest->length, 0.0);
    const double lastIndex = std::trunc(destIndex + static_cast<double>(r.count - 1));
    // Written as a negated comparison so that NaN is refused too. A destination of 4 with 3
    // elements gives a last index of 6.
    if (!(lastIndex < static_cast<double>(INT32_MAX))) {
        Error_Raise("%s :: unable to hold %.0f elements", arr::Name(), lastIndex + 1);
        return;
    }
    GCRootScope root(dest->holder);
    for (int64_t k = r.count - 1; k >= 0; --k) {
        const int64_t d = static_cast<int64_t>(std::trunc(destIndex + static_cast<double>(k)));
        arr::Store(dest, d, arr::Slot(src, At(r, k)));
    }
}

void F_ArrayResize(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RefCountedArray* a = Arg_GetArray(argc, args, 0, true);
    if (a == nullptr) return;
    const int32_t size = Arg_GetInt32(argc, args, 1);
    // A negative size empties the array, as Array_SetLength raises it to 0.
    if (!Array_SetLength(a, size)) Error_Raise("%s :: unable to hold %d elements", arr::Name(), size);
}

void F_ArrayPush(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RefCountedArray* a = Arg_GetArray(argc, args, 0, true);
    if (a == nullptr) return;
    // Set even if no values follow. F_ArrayInsert reads this flag when it has to enlarge the
    // storage.
    a->flags |= kArrayFlagGrowByHalf;
    const int64_t n = argc - 1;
    if (n <= 0) return;
    const int64_t L = a->length;
    if (L + n > INT32_MAX) {
        Error_Raise("%s :: unable to hold %lld elements", arr::Name(), static_cast<long long>(L + n));
        return;
    }
    // The stores below run under the array's own stamp instead of the current one; the scope
    // covers the whole loop.
    arr::OwnerStampScope stamp(a->ownerStamp);
    // Stores from the top down: pushing two values onto three elements writes index 4 and then 3,
    // so the length is final after the first store.
    for (int64_t i = n - 1; i >= 0; --i) arr::Store(a, L + i, &args[1 + i]);
}

void F_ArrayPop(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RefCountedArray* a = Arg_GetArray(argc, args, 0, true);
    if (a == nullptr || a->length == 0) return;
    RValue* last = &a->items[a->length - 1];
    // The result takes the value before the slot gives it up; the other order could free the value
    // while it is still needed.
    RValue_Assign(&result, last);
    RValue_FreeIfCounted(last);
    // The slot stays within the capacity, so it must not keep a payload that a later lengthening
    // would bring back.
    ClearSlot(last, VALUE_UNDEFINED);
    --a->length;
}

void F_ArrayShift(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RefCountedArray* a = Arg_GetArray(argc, args, 0, true);
    if (a == nullptr || a->length == 0) return;
    RValue_Assign(&result, &a->items[0]);
    RValue_FreeIfCounted(&a->items[0]);
    // Reported after slot 0 is released but before the rest moves down, while the indexes still
    // match the old layout.
    GC_ArrayItemsRemoved(a, 0, 1);
    std::memmove(static_cast<void*>(a->items), a->items + 1, size_t(a->length - 1) * sizeof(RValue));
    // The move copied this slot's bits one place down. Clearing it without a release leaves the
    // value with a single owner.
    ClearSlot(&a->items[a->length - 1], VALUE_UNSET);
    --a->length;
}

// Opens a gap of n slots at the index and stores the values there. With 5 elements, index 2 and
// two values, elements 2 to 4 move to 4 to 6 and the values go to 2 and 3. An index past the end
// moves nothing; the values are stored at that index and the array ends after them.
void F_ArrayInsert(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (argc < 3) {
        Error_Raise("array_insert :: takes at least 3 arguments.");
        return;
    }
    RefCountedArray* a = Arg_GetArray(argc, args, 0, true);
    if (a == nullptr) return;
    const int64_t L = a->length;
    const int64_t n = argc - 2;
    int64_t index = Arg_GetInt32(argc, args, 1);
    // A negative index counts from the end and stops at the first element: with L = 5, -9 becomes
    // -5 and then 0.
    if (index < -L) index = -L;
    if (index < 0) index += L;
    const int64_t end = std::max(L + n, index + n);
    if (end > INT32_MAX) {
        Error_Raise("%s :: unable to hold %lld elements", arr::Name(), static_cast<long long>(end));
        return;
    }
    if (L + n > a->capacity) {
        int64_t capacity = L + n;
        // A capacity of 10 that must hold 11 goes to 15, so repeated insertions do not reallocate
        // each time. The result is capped at the largest 32-bit length.
        if ((a->flags & kArrayFlagGrowByHalf) != 0) capacity = std::max(capacity, int64_t(a->capacity) * 3 / 2);
        if (capacity > INT32_MAX) capacity = INT32_MAX;
        if (!arr::Reserve(a, capacity)) return;
    }
    a->length = static_cast<int32_t>(L + n);
    if (index < L) {
        std::memmove(static_cast<void*>(a->items + index + n), a->items + index, size_t(L - index) * sizeof(RValue));
        // The gap still holds the bits of values that now live further up. Without the zero fill,
        // a store would release them there a second time.
        std::memset(static_cast<void*>(a->items + index), 0, size_t(n) * sizeof(RValue));
    }
    arr::OwnerStampScope stamp(a->ownerStamp);
    for (int64_t i = n - 1; i >= 0; --i) arr::Store(a, index + i, &args[2 + i]);
}

void F_ArrayDelete(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (argc < 3) {
        Error_Raise("array_delete :: takes 3 arguments.");
        return;
    }
    RefCountedArray* a = Arg_GetArray(argc, args, 0, true);
    if (a == nullptr) return;
    double index = Arg_GetReal(argc, args, 1);
    const double number = Arg_GetReal(argc, args, 2);
    if (std::isnan(index)) index = 0.0;
    const int64_t L = a->length;
    const double Ld = static_cast<double>(L);
    // An empty array is refused for any index, 0 included, unlike in Array_ResolveRangeValues.
    if (index < -Ld || index >= Ld) {
        Error_Warning(kBoundsText, "array_delete");
        return;
    }
    if (std::isnan(number)) return;
    const int64_t start = static_cast<int64_t>(index >= 0.0 ? std::trunc(std::fmin(index, Ld - 1))
                                                            : std::trunc(std::fmax(index + Ld, 0.0)));
    int64_t count;
    int64_t begin;
    if (number >= 0.0) {
        count = static_cast<int64_t>(std::trunc(std::fmin(number, static_cast<double>(L - start))));
        begin = start;
    } else {
        count = static_cast<int64_t>(std::trunc(std::fmin(-number, static_cast<double>(start + 1))));
        // A negative number removes backwards from the index, the index itself included. With 6
        // elements, index 4 and number -3, count is 3 and begin is 2, so elements 2, 3 and 4 go.
        begin = start - count + 1;
    }
    if (count <= 0) return;
    // Releasing comes first, because the move below overwrites these slots without looking at what
    // they own.
    for (int64_t k = begin; k < begin + count; ++k) {
        RValue_FreeIfCounted(&a->items[k]);
        ClearSlot(&a->items[k], VALUE_UNDEFINED);
    }
    const int64_t following = L - (begin + count);
    GC_ArrayItemsRemoved(a, static_cast<int32_t>(begin), static_cast<int32_t>(count));
    if (following > 0) {
        std::memmove(static_cast<void*>(a->items + begin), a->items + begin + count, size_t(following) * sizeof(RValue));
        // Clears the slots the tail has left. In the example above, element 5 moves to slot 2 and
        // slots 3 to 5 are zeroed; if nothing follows the removed run, the undefined slots are
        // already in order.
        std::memset(static_cast<void*>(a->items + L - count), 0, size_t(count) * sizeof(RValue));
    }
    a->length = static_cast<int32_t>(L - count);
}

namespace {

// Checks that arguments 0 .. argc - 1 are arrays (the first that is not
// raises its error) and sums their lengths. False after an error.
bool AllArrays(int32_t argc, RValue* args, int64_t* total) {
    *total = 0;
    for (int32_t i = 0; i < argc; ++i) {
        if (RValue_Kind(&args[i]) != VALUE_ARRAY) {
            Arg_GetArray(argc, args, i, false);
            return false;
        }
        *total += LengthOf(args[i].pRefArray);
    }
    return true;
}

}  // namespace

void F_ArrayConcat(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (argc < 2) {
        Error_Raise("array_concat :: needs at least 2 arguments to operate on");
        return;
    }
    // Made before the checks, so a wrong argument or a total of 0 leaves an empty array as the
    // result.
    RefCountedArray* out = arr::NewResultArray(result);
    int64_t total;
    if (!AllArrays(argc, args, &total) || total == 0 || !arr::Reserve(out, total)) return;
    GCRootScope root(out->holder);
    // Filled from the back, last argument first. Lengths 2 and 3 give a total of 5: the last
    // argument fills 4, 3 and 2, the first one 1 and 0.
    int64_t at = total;
    for (int32_t i = argc - 1; i >= 0; --i) {
        RefCountedArray* a = args[i].pRefArray;
        for (int64_t k = LengthOf(a) - 1; k >= 0; --k) arr::Store(out, --at, &a->items[k]);
    }
}

// --- search --------------------------------------------------------------------------

namespace {

// The first visit of r whose element equals value, or -1.
int64_t FindVisit(const RefCountedArray* a, const ArrayRange& r, const RValue* value) {
    for (int64_t k = 0; k < r.count; ++k) {
        if (ValuesEqual(arr::Slot(a, At(r, k)), value)) return k;
    }
    return -1;
}

// Lets a missing argument be searched for as undefined. The shared constant must not be changed or
// released.
const RValue* ArgOrUndefined(int32_t argc, const RValue* args, int32_t i) {
    static const RValue kNothing = {{0.0}, 0, VALUE_UNDEFINED};
    return i < argc ? &args[i] : &kNothing;
}

}  // namespace

void F_ArrayContains(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetBool(&result, false);
    RefCountedArray* a = Arg_GetArray(argc, args, 0, false);
    if (a == nullptr) return;
    ArrayRange r;
    if (!Array_ResolveRange("array_contains", a, argc, args, 2, &r)) return;
    // The value is argument 1, with the optional offset and length in arguments 2 and 3.
    RValue_SetBool(&result, FindVisit(a, r, ArgOrUndefined(argc, args, 1)) >= 0);
}

void F_ArrayGetIndex(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&result, -1.0);
    RefCountedArray* a = Arg_GetArray(argc, args, 0, false);
    if (a == nullptr) return;
    ArrayRange r;
    if (!Array_ResolveRange("array_get_index", a, argc, args, 2, &r)) return;
    const int64_t k = FindVisit(a, r, ArgOrUndefined(argc, args, 1));
    // The visit number is turned back into an array index. Searching [7, 8, 7] for 7 with offset
    // -1 and length -3 hits on visit 0, which is index 2.
    if (k >= 0) RValue_SetReal(&result, static_cast<double>(At(r, k)));
}

void F_ArrayContainsExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetBool(&result, false);
    RefCountedArray* a = Arg_GetArray(argc, args, 0, false);
    if (a == nullptr) return;
    RefCountedArray* values = Arg_GetArray(argc, args, 1, false);
    // An array value without a record passes this test and is handled as an empty list just below;
    // a value of another type stops here with the result false.
    if (values == nullptr && RValue_Kind(ArgOrUndefined(argc, args, 1)) != VALUE_ARRAY) return;
    // With nothing to look for the answer is true, and the offset is not even checked.
    if (LengthOf(values) == 0) {
        RValue_SetBool(&result, true);
        return;
    }
    const bool all = argc > 2 && Arg_GetBool(argc, args, 2);
    ArrayRange r;
    if (!Array_ResolveRange("array_contains_ext", a, argc, args, 3, &r)) return;
    int64_t matched = 0;
    for (int64_t k = 0; k < r.count; ++k) {
        const RValue* e = arr::Slot(a, At(r, k));
        bool hit = false;
        for (int32_t j = 0; j < values->length && !hit; ++j) hit = ValuesEqual(&values->items[j], e);
        if (!hit) continue;
        if (!all) {
            RValue_SetBool(&result, true);
            return;
        }
        ++matched;
    }
    if (all) RValue_SetBool(&result, matched == values->length);
}

// --- sorting -----------------------------------------------------------------------

namespace {

// What a comparison needs to call the script function. The method pointer refers to the running
// sort's argument, so a record must not outlive that sort.
struct SortComparator {
    const RValue* method;
    CInstance* self;
    CInstance* other;
};
// One record per sort with a script function in progress; a comparison
// function may sort again.
std::deque<SortComparator> s_sortComparators;

struct ComparatorRecord {
    // Tying push and pop to a scope takes the record off even when the script function throws, so
    // an outer sort finds its own record on top again.
    explicit ComparatorRecord(const SortComparator& c) { s_sortComparators.push_back(c); }
    ~ComparatorRecord() { s_sortComparators.pop_back(); }
    ComparatorRecord(const ComparatorRecord&) = delete;
    ComparatorRecord& operator=(const ComparatorRecord&) = delete;
};

int32_t ArraySort_CompareAscending(const RValue* a, const RValue* b) { return RValue_CompareOperands(a, b, false); }

// Negating the answer leaves ties at 0, so equal elements keep their order in a descending sort
// too.
int32_t ArraySort_CompareDescending(const RValue* a, const RValue* b) { return -ArraySort_CompareAscending(a, b); }

int32_t ArraySort_CompareByFunction(const RValue* a, const RValue* b) {
    // The innermost running sort is the one on top.
    const SortComparator& c = s_sortComparators.back();
    arr::OwnedValue first;
    arr::OwnedValue second;
    arr::OwnedValue answer;
    // The script function gets copies, so whatever it does to its arguments leaves the sorted
    // elements alone. The copies and the answer are released when the function ends, by a throw as
    // well.
    RValue_CopyInit(&first.v, a);
    RValue_CopyInit(&second.v, b);
    RValue* argv[2] = {&first.v, &second.v};
    Method_Call(c.self, c.other, answer.v, 2, c.method, argv);
    return RValue_ToInt32(&answer.v);
}

// Bottom-up merge sort of the positions 0 .. n - 1 of items: stable, and
// every comparison stays on valid positions whatever the comparator answers.
void MergeSortPositions(const RValue* items, int64_t n, int32_t (*compare)(const RValue*, const RValue*),
                        std::vector<int32_t>& order) {
    order.resize(size_t(n));
    for (int64_t k = 0; k < n; ++k) order[size_t(k)] = static_cast<int32_t>(k);
    std::vector<int32_t> buffer(static_cast<size_t>(n));
    // Runs of width elements are merged in pairs and the width doubles each pass. Five elements
    // take widths 1, 2 and 4; a run without a partner has mid == hi and is copied through
    // unchanged.
    for (int64_t width = 1; width < n; width *= 2) {
        for (int64_t lo = 0; lo < n; lo += 2 * width) {
            const int64_t mid = std::min(lo + width, n);
            const int64_t hi = std::min(lo + 2 * width, n);
            int64_t i = lo;
            int64_t j = mid;
            int64_t out = lo;
            while (i < mid && j < hi) {
                // The right element goes first only if it is strictly less. Testing in this
                // direction makes a tie take the left one, which keeps the sort stable.
                if (compare(&items[order[size_t(j)]], &items[order[size_t(i)]]) < 0) {
                    buffer[size_t(out++)] = order[size_t(j++)];
                } else {
                    buffer[size_t(out++)] = order[size_t(i++)];
                }
            }
            while (i < mid) buffer[size_t(out++)] = order[size_t(i++)];
            while (j < hi) buffer[size_t(out++)] = order[size_t(j++)];
        }
        // Each pass writes all n positions to buffer, so after the swap order holds the complete
        // result of that pass.
        order.swap(buffer);
    }
}

}  // namespace

void F_ArraySort(RValue&, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    RefCountedArray* a = Arg_GetArray(argc, args, 0, true);
    if (a == nullptr) return;
    int32_t (*compare)(const RValue*, const RValue*) = nullptr;
    const RValue* method = nullptr;
    // A boolean picks the built-in order, true for ascending; anything else must be a method. This
    // is settled before the length test, so a bad argument is rejected for short arrays too.
    if (argc > 1 && RValue_Kind(&args[1]) == VALUE_BOOL) {
        compare = args[1].val != 0.0 ? ArraySort_CompareAscending : ArraySort_CompareDescending;
    } else {
        method = Arg_GetMethod(argc, args, 1, self, other);
        if (method == nullptr) return;
        compare = ArraySort_CompareByFunction;
    }
    const int64_t n = a->length;
    if (n < 2) return;
    // The elements are sorted in a copy held by an array of its own, so the
    // comparison can change the array (or throw) without the sort reading
    // outside anything; the sorted copy is then written over the array.
    RefCountedArray* copy = Array_Create();
    // No script value refers to the copy, so without this root a collection during a comparison
    // could take it.
    GCRootScope copyRoot(copy->holder);
    if (!arr::Reserve(copy, n)) return;
    for (int64_t k = 0; k < n; ++k) RValue_CopyInit(&copy->items[k], &a->items[k]);
    copy->length = static_cast<int32_t>(n);
    std::vector<int32_t> order;
    if (method != nullptr) {
        // The record lives just as long as the merge; the built-in comparisons need none.
        ComparatorRecord record({method, self, other});
        MergeSortPositions(copy->items, n, compare, order);
    } else {
        MergeSortPositions(copy->items, n, compare, order);
    }
    GCRootScope root(a->holder);
    // The array may have been shortened by the comparison function. Writing index n - 1 first
    // brings it back to n elements; elements added beyond n stay.
    for (int64_t k = n - 1; k >= 0; --k) arr::Store(a, k, &copy->items[order[size_t(k)]]);
}

// --- reverse and shuffle ---------------------------------------------------------------

void F_ArrayReverse(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RefCountedArray* a = Arg_GetArray(argc, args, 0, false);
    if (a == nullptr && RValue_Kind(ArgOrUndefined(argc, args, 0)) != VALUE_ARRAY) return;
    // Made before the range is resolved, so an offset out of bounds gives an empty array as the
    // result.
    RefCountedArray* out = arr::NewResultArray(result);
    ArrayRange r;
    if (!Array_ResolveRange("array_reverse", a, argc, args, 1, &r) || r.count == 0) return;
    if (!arr::Reserve(out, r.count)) return;
    GCRootScope root(out->holder);
    // The result is the visits in reverse. For [1, 2, 3, 4] with offset 1 and length 2 the visits
    // read 2 and 3, and the result is [3, 2].
    for (int64_t k = 0; k < r.count; ++k) arr::Store(out, r.count - 1 - k, arr::Slot(a, At(r, k)));
}

void F_ArrayReverseExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RefCountedArray* a = Arg_GetArray(argc, args, 0, true);
    if (a == nullptr) return;
    RValue_SetReal(&result, 0.0);
    ArrayRange r;
    if (!Array_ResolveRange("array_reverse_ext", a, argc, args, 1, &r)) return;
    // Announced before the swaps, which exchange slots as raw values and so do not pass through
    // Store.
    GC_ArrayItemsMoved(a);
    // Swaps the outer pair first and works inwards. Five visits need two swaps and the middle
    // element stays; the direction of the range makes no difference.
    for (int64_t k = 0; k < r.count / 2; ++k) {
        std::swap(a->items[At(r, k)], a->items[At(r, r.count - 1 - k)]);
    }
    // The script gets the number of elements in the range, or the 0 set above if the offset was
    // out of bounds.
    RValue_SetReal(&result, static_cast<double>(r.count));
}

namespace {

// 8 x count swaps of two drawn positions inside items[0 .. count).
void ShuffleRun(RValue* items, int64_t count) {
    for (int64_t s = 0; s < 8 * count; ++s) {
        const int32_t i = Random_Integer(static_cast<int32_t>(count));
        const int32_t j = Random_Integer(static_cast<int32_t>(count));
        std::swap(items[i], items[j]);
    }
}

// The lowest index a range visits.
int64_t LowestIndex(const ArrayRange& r) { return r.step > 0 ? r.start : r.start - r.count + 1; }

}  // namespace

void F_ArrayShuffle(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RefCountedArray* a = Arg_GetArray(argc, args, 0, false);
    if (a == nullptr && RValue_Kind(ArgOrUndefined(argc, args, 0)) != VALUE_ARRAY) return;
    ArrayRange r;
    // Resolved before the result array is made, so an offset out of bounds leaves the result as it
    // was, not an empty array as in F_ArrayReverse.
    if (!Array_ResolveRange("array_shuffle", a, argc, args, 1, &r)) return;
    RefCountedArray* out = arr::NewResultArray(result);
    if (r.count == 0 || !arr::Reserve(out, r.count)) return;
    GCRootScope root(out->holder);
    const int64_t low = LowestIndex(r);
    // Copies the run in array order, whichever way the range walks, and the shuffle then mixes the
    // copy.
    for (int64_t k = r.count - 1; k >= 0; --k) arr::Store(out, k, arr::Slot(a, low + k));
    ShuffleRun(out->items, r.count);
}

void F_ArrayShuffleExt(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RefCountedArray* a = Arg_GetArray(argc, args, 0, true);
    if (a == nullptr) return;
    ArrayRange r;
    if (!Array_ResolveRange("array_shuffle_ext", a, argc, args, 1, &r) || r.count == 0) return;
    GC_ArrayItemsMoved(a);
    // The pointer is moved to the start of the run, so elements outside the range keep their
    // places.
    ShuffleRun(a->items + LowestIndex(r), r.count);
}

// --- sets ------------------------------------------------------------------------------

void F_ArrayUnique(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RefCountedArray* a = Arg_GetArray(argc, args, 0, false);
    if (a == nullptr && RValue_Kind(ArgOrUndefined(argc, args, 0)) != VALUE_ARRAY) return;
    RefCountedArray* out = arr::NewResultArray(result);
    ArrayRange r;
    if (!Array_ResolveRange("array_unique", a, argc, args, 1, &r) || r.count == 0) return;
    if (!arr::Reserve(out, r.count)) return;
    GCRootScope root(out->holder);
    std::unordered_set<int64_t> seen;
    int64_t kept = 0;
    for (int64_t k = 0; k < r.count; ++k) {
        const RValue* e = arr::Slot(a, At(r, k));
        // Two values count as the same when their hash keys match, and the first one visited is
        // kept: [3, 1, 3, 2] gives [3, 1, 2].
        if (seen.insert(RValue_ToHash(e)).second) arr::Store(out, kept++, e);
    }
    Array_SetLength(out, kept);
}

// Packs the distinct values of the range towards its start and returns how many there are. The
// array keeps its length, and the visits after the kept ones keep their old values: [1, 1, 2]
// becomes [1, 2, 2] with the result 2, so the script has to resize it.
void F_ArrayUniqueExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RefCountedArray* a = Arg_GetArray(argc, args, 0, true);
    if (a == nullptr) return;
    RValue_SetReal(&result, 0.0);
    ArrayRange r;
    if (!Array_ResolveRange("array_unique_ext", a, argc, args, 1, &r)) return;
    std::unordered_set<int64_t> seen;
    int64_t kept = 0;
    // The k-th kept value goes to visit position kept <= k, already visited.
    for (int64_t k = 0; k < r.count; ++k) {
        const RValue* e = arr::Slot(a, At(r, k));
        if (!seen.insert(RValue_ToHash(e)).second) continue;
        const int64_t to = At(r, kept++);
        // A value already in its place is not stored onto itself.
        if (to != At(r, k)) arr::Store(a, to, e);
    }
    RValue_SetReal(&result, static_cast<double>(kept));
}

void F_ArrayUnion(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (argc < 2) {
        Error_Raise("array_union :: needs at least 2 arguments to operate on");
        return;
    }
    RefCountedArray* out = arr::NewResultArray(result);
    int64_t total;
    if (!AllArrays(argc, args, &total) || total == 0 || !arr::Reserve(out, total)) return;
    GCRootScope root(out->holder);
    std::unordered_set<int64_t> seen;
    int64_t kept = 0;
    for (int32_t i = 0; i < argc; ++i) {
        const RefCountedArray* a = args[i].pRefArray;
        for (int32_t k = 0; k < LengthOf(a); ++k) {
            // The set spans all arguments, so the result lists values in the order they first
            // appear: [1, 2] and [2, 3] give [1, 2, 3].
            if (seen.insert(RValue_ToHash(&a->items[k])).second) arr::Store(out, kept++, &a->items[k]);
        }
    }
    // The storage was reserved for every element; the length ends at the values kept.
    Array_SetLength(out, kept);
}

void F_ArrayIntersection(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (argc < 2) {
        Error_Raise("array_intersection :: needs at least 2 arguments to operate on");
        return;
    }
    RefCountedArray* out = arr::NewResultArray(result);
    int64_t total;
    if (!AllArrays(argc, args, &total)) return;
    const RefCountedArray* first = args[0].pRefArray;
    // The result can hold no more than the first array does, so that length is enough. The total
    // is not used here; AllArrays is called for its check.
    if (LengthOf(first) == 0 || !arr::Reserve(out, LengthOf(first))) return;
    GCRootScope root(out->holder);
    // A key's mark is the last argument (from 1) in which it was seen while
    // it had been seen in every argument before.
    std::unordered_map<int64_t, int32_t> marks;
    for (int32_t k = 1; k < argc; ++k) {
        const RefCountedArray* a = args[k].pRefArray;
        for (int32_t j = 0; j < LengthOf(a); ++j) {
            const int64_t key = RValue_ToHash(&a->items[j]);
            // The second argument starts the table. Later arguments only raise marks that exist,
            // so a key missing from the second array cannot qualify.
            if (k == 1) {
                marks[key] = 1;
                continue;
            }
            auto it = marks.find(key);
            // Raised only from k - 1, so a key that skipped an array stays behind for good, and a
            // repeat within one array changes nothing.
            if (it != marks.end() && it->second == k - 1) it->second = k;
        }
    }
    int64_t kept = 0;
    for (int32_t j = 0; j < first->length; ++j) {
        auto it = marks.find(RValue_ToHash(&first->items[j]));
        // With [1, 2, 2, 3], [2, 3] and [2], the marks end at 2 for key 2 and at 1 for key 3. The
        // wanted mark is argc - 1 = 2, so the result is [2].
        if (it == marks.end() || it->second != argc - 1) continue;
        // argc - 1 is at least 1, so a mark of 0 cannot match again and a repeat in the first
        // array is dropped.
        it->second = 0;
        arr::Store(out, kept++, &first->items[j]);
    }
    Array_SetLength(out, kept);
}
