// The script library over arrays: length and element queries, creation,
// resizing, insertion and removal, search, ordering and set operations, the
// element get and set entry points that compiled code calls, and the
// builtins that walk an array calling a script function.
//
// Every builtin has the common builtin signature and names itself (through
// the running row) in its messages.
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"

struct RefCountedArray;
class CInstance;

// --- shared array operations --------------------------------------------------

// The walk over part of an array: count indices start, start + step, ...
struct ArrayRange {
    int64_t start;
    int64_t step;   // +1 or -1
    int64_t count;  // 0: nothing to visit
};

// The range an offset and a length select in an array of `length` elements.
// A NaN offset counts as 0; a NaN length selects nothing. False when the
// offset lies outside the array (and is not 0): the caller warns.
bool Array_ResolveRangeValues(double offset, double length, int64_t arrayLength, ArrayRange* range);

// How Array_ResolveRange reports an offset outside the array.
enum class ArrayRangeReport { Warning, DebugConsole };

// Reads the offset (argument offsetArg, default 0) and the length (argument
// offsetArg + 1, default the array's length) as reals and resolves them for
// a (null reads as empty). False after reporting "<name> :: index is not
// within the array bounds.\n".
bool Array_ResolveRange(const char* name, const RefCountedArray* a, int32_t argc, const RValue* args,
                        int32_t offsetArg, ArrayRange* range, ArrayRangeReport report = ArrayRangeReport::Warning);

// Sets the length: n below 0 counts as 0. Shrinking releases the values past
// the new length and leaves undefined in their slots (storage is kept);
// growing past the capacity makes the capacity exactly n, zero-filled. False,
// with nothing changed, when n does not fit in 32 bits or memory is refused.
bool Array_SetLength(RefCountedArray* a, int64_t n);

// 0 when the two arrays hold equal elements (nested arrays compared the same
// way, other elements by RValue_Compare with the math epsilon), else 1. A
// pair of arrays already being compared further up counts as equal, so
// arrays that contain themselves end.
int32_t Array_Equals(RefCountedArray* a, RefCountedArray* b);

// --- builtins ----------------------------------------------------------------

#define VN_ARRAY_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)

VN_ARRAY_BUILTIN(F_ArrayLength);
VN_ARRAY_BUILTIN(F_ArrayLength2D);
VN_ARRAY_BUILTIN(F_ArrayHeight2D);
VN_ARRAY_BUILTIN(F_ArrayFirst);
VN_ARRAY_BUILTIN(F_ArrayLast);
VN_ARRAY_BUILTIN(F_ArrayEquals);
VN_ARRAY_BUILTIN(F_ArrayCreate);
VN_ARRAY_BUILTIN(F_ArrayCopy);
VN_ARRAY_BUILTIN(F_ArrayResize);
VN_ARRAY_BUILTIN(F_ArrayPush);
VN_ARRAY_BUILTIN(F_ArrayPop);
VN_ARRAY_BUILTIN(F_ArrayShift);
VN_ARRAY_BUILTIN(F_ArrayInsert);
VN_ARRAY_BUILTIN(F_ArrayDelete);
VN_ARRAY_BUILTIN(F_ArrayConcat);
VN_ARRAY_BUILTIN(F_ArrayContains);
VN_ARRAY_BUILTIN(F_ArrayContainsExt);
VN_ARRAY_BUILTIN(F_ArrayGetIndex);
VN_ARRAY_BUILTIN(F_ArraySort);
VN_ARRAY_BUILTIN(F_ArrayReverse);
VN_ARRAY_BUILTIN(F_ArrayReverseExt);
VN_ARRAY_BUILTIN(F_ArrayShuffle);
VN_ARRAY_BUILTIN(F_ArrayShuffleExt);
VN_ARRAY_BUILTIN(F_ArrayUnique);
VN_ARRAY_BUILTIN(F_ArrayUniqueExt);
VN_ARRAY_BUILTIN(F_ArrayUnion);
VN_ARRAY_BUILTIN(F_ArrayIntersection);

// Element access for compiled code.
VN_ARRAY_BUILTIN(F_ArrayGet);
VN_ARRAY_BUILTIN(F_ArrayGetInternal);  // @@array_get@@
VN_ARRAY_BUILTIN(F_ArrayGet2D);        // @@array_get_2D@@
VN_ARRAY_BUILTIN(F_ArraySet);
VN_ARRAY_BUILTIN(F_ArraySetPre);
VN_ARRAY_BUILTIN(F_ArraySetPost);
VN_ARRAY_BUILTIN(F_ArraySet2D);
VN_ARRAY_BUILTIN(F_ArraySet2DPre);
VN_ARRAY_BUILTIN(F_ArraySet2DPost);
VN_ARRAY_BUILTIN(F_ArraySetOwner);  // @@array_set_owner@@

// Walks with a script function.
VN_ARRAY_BUILTIN(F_ArrayAll);
VN_ARRAY_BUILTIN(F_ArrayAny);
VN_ARRAY_BUILTIN(F_ArrayFindIndex);
VN_ARRAY_BUILTIN(F_ArrayForEach);
VN_ARRAY_BUILTIN(F_ArrayFilter);
VN_ARRAY_BUILTIN(F_ArrayFilterExt);
VN_ARRAY_BUILTIN(F_ArrayCopyWhile);
VN_ARRAY_BUILTIN(F_ArrayMap);
VN_ARRAY_BUILTIN(F_ArrayMapExt);
VN_ARRAY_BUILTIN(F_ArrayReduce);
VN_ARRAY_BUILTIN(F_ArrayCreateExt);

#undef VN_ARRAY_BUILTIN
