/*
 * Turns one argument of a running builtin into a native value. Arg_ functions fetch the value
 * through Argument, which puts a shared undefined value in place of a position outside the count,
 * and then choose by its kind. The number readers hand that value to Read helpers, which work on a
 * single RValue so that digit text can be converted and sent through the same helper again. A
 * refused kind raises an error naming the builtin in g_CurrentBuiltin, and the code after it
 * returns a neutral value. Text and method values built here live in nursery memory, so callers do
 * not free them.
 */
#include "runner/Code/Arguments.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "runner/Code/Console.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/Nursery.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Object/Instance.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Variable/JSObject.h"
#include "runner/Variable/QXObjectBase.h"

namespace {

// The one ref type RValue_IsCallable accepts; it is compared with what RValue_RefType gives.
constexpr uint32_t kRefTypeScript = 0x01000005;

// What a position outside the given arguments reads as.
const RValue kMissingArgument = {{0.0}, 0, VALUE_UNDEFINED};

// Never returns null, so the readers use the result unchecked. With argc 2, i = 1 points at the
// caller's second value and i = 2 at kMissingArgument.
const RValue* Argument(int32_t argc, const RValue* args, int32_t i) {
    return (args != nullptr && i >= 0 && i < argc) ? &args[i] : &kMissingArgument;
}

// Reads the global at the moment of the error, so the message names whichever builtin is current
// then.
const char* CurrentName() { return Builtin_GetName(g_CurrentBuiltin); }

void RaiseTypeError(int32_t i, const RValue* v, const char* expecting) {
    Error_Raise("%s argument %d incorrect type (%s) expecting a %s", CurrentName(), i + 1, RValue_KindName(v),
                expecting);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Only the very first character counts: "12abc" passes, while "-5", ".5", " 5" and the empty text
// do not.
bool StartsWithDigit(const char* text) { return text != nullptr && IsDigit(text[0]); }

// Toward zero; NaN and finite values outside the int64 range give INT64_MIN,
// the value the hardware conversion produces.
int64_t TruncateToInt64(double d) {
    // Written as a negated range so that NaN, for which both comparisons are false, is caught too.
    // The upper bound is excluded because 2^63 does not fit an int64, while -2^63 does. The cast
    // below is undefined for anything outside this range.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(d);
}

// Toward zero to 64 bits, keeping the low 32.
int32_t TruncateToLow32(double d) { return static_cast<int32_t>(static_cast<uint32_t>(TruncateToInt64(d))); }

// Toward zero to 32 bits; NaN and values outside the int32 range give
// INT32_MIN, as the hardware's 32-bit conversion does.
int32_t TruncateToInt32(double d) {
    // The bounds apply before the fraction is cut, so the lower one lies a whole unit further out:
    // -2147483648.9 still passes and truncates to -2147483648.
    if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(d);
}

// --- readers over one value ------------------------------------------------------
//
// Each takes the value and the position for its message. A digit text is
// converted and read again as the number it gives. The float and integer
// readers take a room instance as its id.

// The id of an object value's room instance; false for any other value.
bool ArgumentInstanceId(const RValue* v, int32_t* id) {
    if (RValue_Kind(v) != VALUE_OBJECT) return false;
    const CInstance* instance = Instance_Of(v->pObj);
    if (instance == nullptr) return false;
    *id = instance->id;
    // *id is written only on this path; callers must not read it after false.
    return true;
}

// Has no object case, so a room instance raises here although ReadFloat would give its id.
double ReadReal(const RValue* v, int32_t i) {
    switch (RValue_Kind(v)) {
        case VALUE_NUMBER:
        case VALUE_BOOL:
            // A bool keeps its value in the same double as a number.
            return v->val;
        case VALUE_INT32:
            return static_cast<double>(v->v32);
        case VALUE_REF:
            return static_cast<double>(RValue_RefIndex(v));
        case VALUE_INT64:
            // Above 2^53 a double cannot hold every integer: 9007199254740993 reads as
            // 9007199254740992.
            return static_cast<double>(v->v64);
        case VALUE_STRING: {
            const char* text = RValue_StringText(v);
            // Leaves the switch for the shared type error below it; nothing has been converted
            // yet.
            if (!StartsWithDigit(text)) break;
            RValue number;
            JS_ToNumber(&number, v, false);
            return ReadReal(&number, i);
        }
        default:
            break;
    }
    RaiseTypeError(i, v, "Number (QXGR)");
    return 0.0;
}

double ReadFloat(const RValue* v, int32_t i) {
    switch (RValue_Kind(v)) {
        case VALUE_NUMBER:
        case VALUE_BOOL:
            return v->val;
        case VALUE_INT32:
            return static_cast<double>(v->v32);
        case VALUE_REF:
            return static_cast<double>(RValue_RefIndex(v));
        case VALUE_INT64:
            return static_cast<double>(v->v64);
        case VALUE_STRING: {
            const char* text = RValue_StringText(v);
            // Looking at text[1] is within bounds because a leading '-' means the terminator comes
            // at index 1 or later. "-5" is taken, "-.5" and "--5" are not.
            if (!StartsWithDigit(text) && !(text != nullptr && text[0] == '-' && IsDigit(text[1]))) break;
            RValue number;
            JS_ToNumber(&number, v, false);
            return ReadFloat(&number, i);
        }
        default:
            if (int32_t id; ArgumentInstanceId(v, &id)) return id;
            break;
    }
    RaiseTypeError(i, v, "Number (QXGF)");
    return 0.0;
}

int32_t ReadInt32(const RValue* v, int32_t i) {
    switch (RValue_Kind(v)) {
        case VALUE_NUMBER:
        case VALUE_BOOL:
            // 4294967297.0 gives 1 and 3000000000.0 gives -1294967296. NaN becomes INT64_MIN,
            // whose low 32 bits are 0.
            return TruncateToLow32(v->val);
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_REF:
            // One read serves all three kinds because v32 and a ref's index lie in the low half of
            // v64; the upper half, such as a ref's type code, falls away.
            return static_cast<int32_t>(static_cast<uint32_t>(v->v64));
        case VALUE_STRING: {
            const char* text = RValue_StringText(v);
            if (!StartsWithDigit(text)) break;
            RValue number;
            JS_ToNumber(&number, v, false);
            return ReadInt32(&number, i);
        }
        default:
            if (int32_t id; ArgumentInstanceId(v, &id)) return id;
            break;
    }
    RaiseTypeError(i, v, "Number (QXGI32)");
    return 0;
}

uint32_t ReadUInt32(const RValue* v, int32_t i) {
    switch (RValue_Kind(v)) {
        case VALUE_NUMBER:
        case VALUE_BOOL:
            // The two routes part below the int32 range: -5000000000.0 gives 2147483648 here,
            // where keeping the low 32 bits would give 3589934592. NaN is not less than zero, so
            // it takes the next line and gives 0.
            if (v->val < 0.0) return static_cast<uint32_t>(TruncateToInt32(v->val));
            return static_cast<uint32_t>(TruncateToLow32(v->val));
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_REF:
            return static_cast<uint32_t>(v->v64);
        case VALUE_STRING: {
            const char* text = RValue_StringText(v);
            if (!StartsWithDigit(text)) break;
            RValue number;
            JS_ToNumber(&number, v, false);
            return ReadUInt32(&number, i);
        }
        default:
            if (int32_t id; ArgumentInstanceId(v, &id)) return id;
            break;
    }
    RaiseTypeError(i, v, "Number (QXGU32)");
    return 0;
}

int64_t ReadInt64(const RValue* v, int32_t i) {
    switch (RValue_Kind(v)) {
        case VALUE_NUMBER:
        case VALUE_BOOL:
            // NaN and out-of-range numbers give INT64_MIN here, not the 0 of the 32-bit readers.
            return TruncateToInt64(v->val);
        case VALUE_INT32:
            return v->v32;
        case VALUE_REF:
            return RValue_RefIndex(v);
        case VALUE_INT64:
            return v->v64;
        case VALUE_STRING: {
            const char* text = RValue_StringText(v);
            if (!StartsWithDigit(text)) break;
            RValue number;
            // The only reader that passes true, in keeping with hexadecimal text retaining its 64
            // bits; the second pass can then return an int64 without going through a double.
            JS_ToNumber(&number, v, true);
            return ReadInt64(&number, i);
        }
        default:
            if (int32_t id; ArgumentInstanceId(v, &id)) return id;
            break;
    }
    RaiseTypeError(i, v, "Number");
    return 0;
}

// Frees the scratch text of Arg_GetString also when printing raises.
struct HeapText {
    // RValue_AppendText receives the address of this pointer, so the destructor frees the block it
    // points to at the end, not necessarily the first one allocated.
    char* start;
    ~HeapText() { VN_FREE(start); }
};

}  // namespace

// --- number, bool, pointer and text readers ---------------------------------

double Arg_GetRealGeneral(int32_t argc, const RValue* args, int32_t i) { return ReadReal(Argument(argc, args, i), i); }

float Arg_GetFloatGeneral(int32_t argc, const RValue* args, int32_t i) {
    return static_cast<float>(ReadFloat(Argument(argc, args, i), i));
}

int32_t Arg_GetInt32General(int32_t argc, const RValue* args, int32_t i) { return ReadInt32(Argument(argc, args, i), i); }

uint32_t Arg_GetUInt32(int32_t argc, const RValue* args, int32_t i) {
    return ReadUInt32(Argument(argc, args, i), i);
}

int64_t Arg_GetInt64(int32_t argc, const RValue* args, int32_t i) { return ReadInt64(Argument(argc, args, i), i); }

bool Arg_GetBoolGeneral(int32_t argc, const RValue* args, int32_t i) {
    const RValue* v = Argument(argc, args, i);
    switch (RValue_Kind(v)) {
        case VALUE_NUMBER:
            // 0.5 itself, negative numbers and NaN are all false. The bool case differs: any
            // stored value other than zero is true.
            return v->val > 0.5;
        case VALUE_BOOL:
            return v->val != 0.0;
        case VALUE_PTR:
        case VALUE_OBJECT:
            return v->ptr != nullptr;
        // A missing argument lands here as well, so an omitted flag reads as false without an
        // error.
        case VALUE_UNDEFINED:
            return false;
        case VALUE_INT32:
            return v->v32 > 0;
        case VALUE_REF:
            return RValue_RefIndex(v) > 0;
        case VALUE_INT64:
            return v->v64 > 0;
        default:
            RaiseTypeError(i, v, "Boolean (QXGB)");
            return false;
    }
}

void* Arg_GetPtr(int32_t argc, const RValue* args, int32_t i) {
    const RValue* v = Argument(argc, args, i);
    // A ptr argument holding null gives the same result as a refused argument; only the raised
    // error tells them apart.
    if (RValue_Kind(v) == VALUE_PTR) return v->ptr;
    RaiseTypeError(i, v, "Pointer");
    return nullptr;
}

int64_t Arg_GetNumberOrPtr(int32_t argc, const RValue* args, int32_t i) {
    const RValue* v = Argument(argc, args, i);
    switch (RValue_Kind(v)) {
        case VALUE_NUMBER:
            return TruncateToInt64(v->val);
        case VALUE_PTR:
        case VALUE_INT64:
            // The pointer's bits are read through v64, which shares its storage.
            return v->v64;
        case VALUE_INT32:
            return v->v32;
        case VALUE_REF:
            return RValue_RefIndex(v);
        default:
            RaiseTypeError(i, v, "Number or Pointer");
            return -1;
    }
}

const char* Arg_GetStringGeneral(int32_t argc, const RValue* args, int32_t i) {
    const RValue* v = Argument(argc, args, i);
    switch (RValue_Kind(v)) {
        case VALUE_STRING:
            // This pointer belongs to the argument's string and is good only as long as that
            // string is.
            return RefCountedString_Text(v->pRefString);
        case VALUE_NUMBER:
        case VALUE_ARRAY:
        case VALUE_PTR:
        case VALUE_UNDEFINED:
        case VALUE_OBJECT:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL:
        case VALUE_REF: {
            int32_t capacity = 16;
            HeapText heap{static_cast<char*>(VN_ALLOC(static_cast<size_t>(capacity), false))};
            if (heap.start == nullptr) return String_Empty();
            // The block is not zero-filled, so it is terminated before anything is appended.
            heap.start[0] = '\0';
            char* cursor = heap.start;
            // Takes the addresses of cursor, start and capacity because appending may move and
            // enlarge the block; all three must be read afresh afterwards.
            RValue_AppendText(&cursor, &heap.start, &capacity, v);
            char* text = static_cast<char*>(Nursery_Alloc(static_cast<size_t>(capacity)));
            if (text == nullptr) return String_Empty();
            // The cursor stands on the terminator, hence the + 1: for "12.5" it is 4 past the
            // start and 5 bytes are copied.
            std::memcpy(text, heap.start, static_cast<size_t>(cursor - heap.start) + 1);
            return text;
        }
        default:
            RaiseTypeError(i, v, "String (QXGS)");
            return String_Empty();
    }
}

QXObjectBase* Arg_GetStruct(int32_t argc, const RValue* args, int32_t i) {
    const RValue* v = Argument(argc, args, i);
    // Compares the whole kind word, not RValue_Kind(v). An object value with a null pointer fails
    // here too and gets the last error.
    if (v->kind == VALUE_OBJECT && v->pObj != nullptr) {
        if (v->pObj->kind != OBJECT_KIND_INSTANCE) return v->pObj;
        Error_Raise("%s argument %d cannot be an instance", CurrentName(), i + 1);
        return nullptr;
    }
    Error_Raise("%s argument %d incorrect type (%s) needs to be a struct", CurrentName(), i + 1, RValue_KindName(v));
    return nullptr;
}

// --- arrays and callables ---------------------------------------------------

RefCountedArray* Arg_GetArray(int32_t argc, const RValue* args, int32_t i, bool forWriting) {
    const RValue* v = Argument(argc, args, i);
    if (RValue_Kind(v) != VALUE_ARRAY) {
        Error_Raise("%s :: argument %d is not an array", CurrentName(), i);
        return nullptr;
    }
    RefCountedArray* array = v->pRefArray;
    // An array value without a record passes this test and is returned as null with no error, so
    // callers must check the result even when nothing was raised.
    if (forWriting && array != nullptr && (array->flags & kArrayFlagImmutable) != 0) {
        Error_Raise("%s :: argument %d cannot be an immutable array", CurrentName(), i);
        return nullptr;
    }
    return array;
}

bool RValue_IsCallable(const RValue* v) {
    // Object values are settled here: a struct or a null object is not callable and never reaches
    // the index rule below.
    if (v->kind == VALUE_OBJECT) return v->pObj != nullptr && v->pObj->kind == OBJECT_KIND_SCRIPTREF;
    switch (RValue_Kind(v)) {
        case VALUE_NUMBER:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL:
            break;
        case VALUE_REF:
            // Must come before the index is looked at, since index 5 of some other ref type would
            // otherwise pass for function 5.
            if (RValue_RefType(v) != kRefTypeScript) return false;
            break;
        default:
            return false;
    }
    // The same rule as calling the number through Method_Call.
    return ScriptCall_FunctionIndexIsValid(RValue_ToInt32(v));
}

RValue* Arg_GetMethod(int32_t argc, RValue* args, int32_t i, CInstance* self, CInstance* other) {
    // Does its own range check because the result must be a writable pointer into args, which the
    // const value from Argument is not.
    RValue* arg = (args != nullptr && i >= 0 && i < argc) ? &args[i] : nullptr;
    const RValue* v = arg != nullptr ? arg : &kMissingArgument;
    if (!RValue_IsCallable(v)) {
        Error_Raise("%s :: argument %d is neither a method or a function", CurrentName(), i);
        return nullptr;
    }
    // arg cannot be null here: a missing argument is undefined, which RValue_IsCallable has
    // already refused.
    if (v->kind == VALUE_OBJECT) return arg;

    auto* method = static_cast<RValue*>(Nursery_Alloc(sizeof(RValue)));
    // Running out of nursery memory gives null without raising, so null does not prove that an
    // error was reported.
    if (method == nullptr) return nullptr;
    *method = kMissingArgument;
    int32_t row;
    const char* name;
    BuiltinScriptFn makeMethod = nullptr;
    int32_t argumentCount;
    // Row details are fetched only after a successful lookup; otherwise makeMethod stays null and
    // the result remains the undefined value set above.
    if (Function_Find("method", &row)) Function_GetInfo(row, &name, &makeMethod, &argumentCount);
    if (makeMethod != nullptr) {
        // The first entry stays undefined, which is what leaves the new method unbound; the second
        // receives the function index.
        RValue methodArgs[2] = {kMissingArgument, kMissingArgument};
        RValue_FromInt(&methodArgs[1], RValue_ToInt32(v));
        makeMethod(*method, self, other, 2, methodArgs);
    }
    return method;
}

// --- handles ----------------------------------------------------------------

int64_t Arg_GetRefValue(int32_t argc, const RValue* args, int32_t i, uint32_t expectedType, bool quiet) {
    const RValue* v = Argument(argc, args, i);
    const char* found;
    switch (RValue_Kind(v)) {
        case VALUE_REF:
            if (RValue_RefType(v) == expectedType) return v->v64;
            found = Ref_TypeName(RValue_RefType(v));
            break;
        case VALUE_UNDEFINED:
        case VALUE_OBJECT:
            found = RValue_KindName(v);
            break;
        default:
            // quiet has no effect on this path: text that does not start with a digit raises
            // inside ReadInt32 and gives 0, not -1.
            return ReadInt32(v, i);
    }
    if (!quiet) {
        Error_Raise("%s argument %d incorrect type (%s) expecting a %s", CurrentName(), i + 1, found,
                    Ref_TypeName(expectedType));
    }
    return -1;
}

int32_t Arg_GetRef(int32_t argc, const RValue* args, int32_t i, uint32_t type, int32_t count,
                   const void* const* liveTable, bool noCheck, bool quiet) {
    // Cutting to 32 bits drops the type code of a full ref payload and leaves a plain index, or
    // the -1 of a mismatch, unchanged.
    const int32_t index =
        static_cast<int32_t>(static_cast<uint32_t>(Arg_GetRefValue(argc, args, i, type, quiet)));
    if (noCheck) return index;
    // The range is tested before the table is indexed. The -1 of a quiet mismatch fails here and
    // raises after all, so a silent probe needs noCheck as well.
    const bool valid = index >= 0 && index < count && (liveTable == nullptr || liveTable[index] != nullptr);
    if (!valid) {
        Error_Raise("%s argument %d invalid reference to (%s) - requested %d max is %d", CurrentName(), i + 1,
                    Ref_TypeName(type), index, count);
    }
    return index;
}

int64_t Arg_GetRefChecked(int32_t argc, const RValue* args, int32_t i, uint32_t type, RefValidatorFn validator,
                          bool noCheck, bool quiet) {
    const int64_t value = Arg_GetRefValue(argc, args, i, type, quiet);
    // The result's form depends on this test. A script ref with index 7 returns 0x0100000500000007
    // from here, but plain 7 once a validator has run.
    if (noCheck || validator == nullptr) return value;
    const int32_t index = static_cast<int32_t>(static_cast<uint32_t>(value));
    // The validator is also handed the -1 of a mismatched argument, so it must cope with negative
    // indices.
    if (!validator(index)) {
        Error_Raise("%s argument %d invalid reference to (%s) - requested %d", CurrentName(), i + 1,
                    Ref_TypeName(type), index);
    }
    return index;
}

// --- context ----------------------------------------------------------------

void Builtin_CheckInstanceContext(const QXObjectBase* self) {
    if (self != nullptr && self->kind == OBJECT_KIND_INSTANCE) return;
    Error_Raise("%s() must be called in an instance context", CurrentName());
}

const char* Builtin_GetName(const BuiltinFunctionEntry* row) {
    return row != nullptr ? row->name : "Unknown Function";
}

// --- allocation, console and errors -------------------------------------------

void* Mem_Alloc(size_t size) { return VN_ALLOC(size, false); }

void* Mem_ReAlloc(void* p, size_t size) { return VN_REALLOC(p, size, false); }

void ErrorConsole_Printf(const char* format, ...) {
    char text[1024];
    va_list list;
    va_start(list, format);
    // Writes at most 1,023 characters and the terminator, so longer text is cut but still ends
    // properly.
    std::vsnprintf(text, sizeof text, format, list);
    va_end(list);
    // Passed as an argument to "%s" so that percent signs in the finished text are not read as
    // format directives again.
    g_ErrorConsole->Output("%s", text);
}

// The fixed format keeps a message such as "100% done" literal.
void Error_RaiseText(const char* text) { Error_Raise("%s", text); }
