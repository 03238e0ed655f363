// Reading builtin arguments as native types.
//
// A builtin receives (argument count, argument values). Each reader takes
// that pair and the position i it wants, accepts the kinds a script may
// reasonably pass for the native type, and otherwise raises a type error
// that names the running builtin (or "Unknown Function"), the argument and
// its kind, then gives the reader's neutral value. A position outside the
// given count is never read: it reads as an undefined argument, so it gets
// the same answer an explicit undefined would.
//
// Messages number arguments from 1 ("%s argument %d ..."), except those of
// Arg_GetArray and Arg_GetMethod ("%s :: argument %d ..."), which use i.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/Code/RValue.h"

class CInstance;
class QXObjectBase;
struct BuiltinFunctionEntry;
struct RefCountedArray;

// --- number, bool, pointer and text readers ---------------------------------
//
// Strings whose first character is a digit are converted as a whole by the
// script language's text-to-number rule (hexadecimal "0x..." included) and
// the result is read again; text with anything but white space after the
// number reads as NaN.

// number, bool, int32, ref (its index), int64, digit text. Neutral 0.0.
inline double Arg_GetReal(int32_t argc, const RValue* args, int32_t i);
// As Arg_GetReal, rounded to single precision; also text "-<digit>...".
inline float Arg_GetFloat(int32_t argc, const RValue* args, int32_t i);
// Numbers truncate toward zero to 64 bits and keep the low 32 (NaN and values
// outside the 64-bit range give 0); integer kinds keep their low 32 bits.
inline int32_t Arg_GetInt32(int32_t argc, const RValue* args, int32_t i);
// As Arg_GetInt32, but a negative number truncates to a signed 32-bit value
// first, so -1.0 gives 4294967295.
uint32_t Arg_GetUInt32(int32_t argc, const RValue* args, int32_t i);
// Numbers truncate toward zero; int32 and ref sign-extend; hexadecimal text
// keeps its 64 bits.
int64_t Arg_GetInt64(int32_t argc, const RValue* args, int32_t i);
// number > 0.5, bool != 0, ptr and object not null, undefined false, integer
// kinds > 0. Text is refused.
inline bool Arg_GetBool(int32_t argc, const RValue* args, int32_t i);
// Only ptr. Neutral null.
void* Arg_GetPtr(int32_t argc, const RValue* args, int32_t i);
// number (truncated), ptr, int64, int32 and ref (sign-extended); not bool.
// Neutral -1.
int64_t Arg_GetNumberOrPtr(int32_t argc, const RValue* args, int32_t i);
// A string gives its own text (never copied; the empty text for a string
// without one). Numbers, arrays, ptr, undefined, objects, int32, int64, bool
// and ref give their text form in nursery memory, valid until the next frame.
// Neutral: the empty text.
inline const char* Arg_GetString(int32_t argc, const RValue* args, int32_t i);
// A struct: kind word exactly 6 holding an object that is not an instance.
// Neutral null.
QXObjectBase* Arg_GetStruct(int32_t argc, const RValue* args, int32_t i);

// --- arrays and callables ---------------------------------------------------

// The record of an array argument (null for an array without one). Writing
// refuses an immutable array. Null after an error.
RefCountedArray* Arg_GetArray(int32_t argc, const RValue* args, int32_t i, bool forWriting);

// True for a method value, and for a number, int32, int64, bool or "script"
// ref whose value names a builtin row, an existing script (100000 + n) or a
// known extension function (ScriptCall_FunctionIndexIsValid).
bool RValue_IsCallable(const RValue* v);

// A method argument is returned as it is (a pointer into args). A function
// index is turned into an unbound method value in nursery memory by the
// registered "method" builtin, called with (undefined, the index) and the
// caller's self and other (undefined when no such builtin is registered).
// Anything else raises and gives null.
RValue* Arg_GetMethod(int32_t argc, RValue* args, int32_t i, CInstance* self, CInstance* other);

// --- handles ----------------------------------------------------------------

// A ref of expectedType gives its whole payload (type code high, index low).
// A ref of another type, undefined or an object raises (unless quiet) and
// gives -1. Every other kind is read by Arg_GetInt32, so plain numbers are
// taken as indices.
int64_t Arg_GetRefValue(int32_t argc, const RValue* args, int32_t i, uint32_t expectedType, bool quiet);

// The handle index of Arg_GetRefValue. Unless noCheck, an index outside
// [0, count), or whose liveTable entry is null (when a table is given),
// raises "... invalid reference to (%s) - requested %d max is %d". The index
// is returned in every case.
int32_t Arg_GetRef(int32_t argc, const RValue* args, int32_t i, uint32_t type, int32_t count,
                   const void* const* liveTable, bool noCheck, bool quiet);

using RefValidatorFn = bool (*)(int32_t index);
// As Arg_GetRef with validity decided by validator. With noCheck or no
// validator the whole value of Arg_GetRefValue is returned.
int64_t Arg_GetRefChecked(int32_t argc, const RValue* args, int32_t i, uint32_t type, RefValidatorFn validator,
                          bool noCheck, bool quiet);

// --- context ----------------------------------------------------------------

// Raises "%s() must be called in an instance context" unless self is a room
// instance (object kind 1). A struct self, or none, is refused.
void Builtin_CheckInstanceContext(const QXObjectBase* self);

// The row's name; "Unknown Function" for null (no builtin running).
const char* Builtin_GetName(const BuiltinFunctionEntry* row);

// --- allocation, console and errors for builtins and extensions -------------

// Memory-manager blocks, not zero-filled (growth neither). Mem_Free frees.
void* Mem_Alloc(size_t size);
void* Mem_ReAlloc(void* p, size_t size);
// Formats into 1,024 bytes (cut there) and prints on the error console.
void ErrorConsole_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Raises a runtime error whose message is text as it stands.
void Error_RaiseText(const char* text);

// --- the readers' common case -----------------------------------------------
//
// Builtins read most arguments as numbers given as numbers (and texts given
// as strings): that case is inline at the builtin, every other kind, a
// missing argument and every error take the reader's general course.

double Arg_GetRealGeneral(int32_t argc, const RValue* args, int32_t i);
float Arg_GetFloatGeneral(int32_t argc, const RValue* args, int32_t i);
int32_t Arg_GetInt32General(int32_t argc, const RValue* args, int32_t i);
bool Arg_GetBoolGeneral(int32_t argc, const RValue* args, int32_t i);
const char* Arg_GetStringGeneral(int32_t argc, const RValue* args, int32_t i);

// Argument i when it is given and holds kind, else null.
[[gnu::always_inline]] inline const RValue* Arg_OfKind(int32_t argc, const RValue* args, int32_t i, uint32_t kind) {
    if (args == nullptr || i < 0 || i >= argc || RValue_Kind(&args[i]) != kind) return nullptr;
    return &args[i];
}

[[gnu::always_inline]] inline double Arg_GetReal(int32_t argc, const RValue* args, int32_t i) {
    if (const RValue* v = Arg_OfKind(argc, args, i, VALUE_NUMBER)) return v->val;
    return Arg_GetRealGeneral(argc, args, i);
}

[[gnu::always_inline]] inline float Arg_GetFloat(int32_t argc, const RValue* args, int32_t i) {
    if (const RValue* v = Arg_OfKind(argc, args, i, VALUE_NUMBER)) return static_cast<float>(v->val);
    return Arg_GetFloatGeneral(argc, args, i);
}

[[gnu::always_inline]] inline int32_t Arg_GetInt32(int32_t argc, const RValue* args, int32_t i) {
    // Inside the 32-bit range the truncation to 64 bits keeps the same low
    // 32; the rest (large, NaN) goes the general way.
    if (const RValue* v = Arg_OfKind(argc, args, i, VALUE_NUMBER)) {
        if (v->val > -2147483649.0 && v->val < 2147483648.0) return static_cast<int32_t>(v->val);
    }
    return Arg_GetInt32General(argc, args, i);
}

[[gnu::always_inline]] inline bool Arg_GetBool(int32_t argc, const RValue* args, int32_t i) {
    if (const RValue* v = Arg_OfKind(argc, args, i, VALUE_NUMBER)) return v->val > 0.5;
    return Arg_GetBoolGeneral(argc, args, i);
}

[[gnu::always_inline]] inline const char* Arg_GetString(int32_t argc, const RValue* args, int32_t i) {
    if (const RValue* v = Arg_OfKind(argc, args, i, VALUE_STRING)) return RefCountedString_Text(v->pRefString);
    return Arg_GetStringGeneral(argc, args, i);
}
