// The interpreter's instruction handlers: pushes and pops, calls, returns,
// branches, stack shuffles, and the arithmetic, comparison and conversion
// group. Every handler checks that the items it reads lie inside the
// current function's part of the stack.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/CallStack.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/Operators.h"
#include "runner/Code/RefString.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Script/VMInternal.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Script/Code.h"
#include "runner/Script/Script.h"
#include "runner/Variable/ScriptRef.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableAccess.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Variable/GCArrayThing.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Variable/VariableNames.h"
#include "runner/Variable/JSObject.h"
#include "runner/Object/Object.h"
#include "runner/Code/GC.h"
#include "runner/Function/Function_Debug.h"

// Counts the branches taken and has no meaning beyond its low 12 bits: VmCountBranch calls the
// message pump each time those reach zero, which is every 4096th branch. When the counter wraps at
// 2^32 the rhythm is kept, because 4096 divides 2^32.
uint32_t g_vmBranchCount = 0;
// Stays null until a host installs a pump, and VmPumpMessages tests for that, so a build with no
// window to serve needs no stub here.
void (*g_VMPumpMessages)() = nullptr;

namespace {

// The type byte of an instruction sits in bits 16 to 23. Its low half is the type of the item on
// top of the stack and its high half the type of the item under it, so a byte of 0x52 gives 2 here
// and 5 from VmType2.
inline uint32_t VmType1(uint32_t w) { return (w >> 16) & 15; }
inline uint32_t VmType2(uint32_t w) { return (w >> 20) & 15; }

template <typename T>
inline T VmRead(const uint8_t* p) {
    // The copy is needed because an 8-byte double or pointer may lie at an address that is a
    // multiple of 4 but not of 8, and because the block is plain bytes. A cast and a load through
    // the pointer would be undefined there.
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T>
inline void VmWrite(uint8_t* p, T v) {
    // The tags are not touched here. Whoever writes an item must also clear or set its tags, or an
    // old tag would let the new bytes pass for a variable or a string.
    std::memcpy(p, &v, sizeof v);
}

// Whether n bytes of items lie on the current function's stack.
inline bool VmHave(uint8_t* sp, VMFrame* f, int32_t n) {
    // The stack grows downwards, so the marker is the upper bound of what the current function may
    // pop. Items above it are its arguments and its caller's items. The test looks upwards only;
    // room below sp is a separate matter, which VM_EnsureStack handles.
    if (sp + n <= f->marker) return true;
    VM_Error("Stack underflow in %s", f->name);
    return false;
}

// Truncation of a double as the processor does it: out of range (and NaN)
// gives the most negative 64-bit integer.
inline int64_t VmTrunc64(double d) {
    // Written as a negation so that NaN, for which both comparisons are false, leaves here as
    // well. The upper bound is excluded because 2^63 itself does not fit, and converting a double
    // that is out of range is undefined in C++.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(d);
}

// The temporary RValue is deliberately not freed: its one reference passes to the caller, who must
// store the record in an item or give it to VmRelease.
RefCountedString* VmNewString(const char* text) {
    RValue v;
    RValue_InitString(&v, text != nullptr ? text : "");
    return v.pRefString;
}

// The text is borrowed from the record and lasts as long as the record does, so take what is
// needed before the operand is dropped. A null record, which a push of an empty table entry can
// leave on the stack, reads as the empty string.
const char* VmText(const RefCountedString* s) { return s != nullptr ? RefCountedString_Text(s) : ""; }

void VmRelease(RefCountedString* s) {
    if (s != nullptr) RefCountedString_Release(s);
}

// --- lowering --------------------------------------------------------------------

// A stack operand re-typed by what it holds.
enum VmKind { kKDouble, kKInt32, kKInt64, kKString, kKBool, kKPtr, kKUndef, kKArray, kKBad };

// At most one of the two holders owns something. For a typed string item s is owned (ownsS); for a
// string held in a variable s is an alias of the record inside var and ownsS stays false. Setting
// both for one record would release it twice in VmDrop.
struct VmOp {
    VmKind kind;
    double d;
    int64_t i;
    RefCountedString* s;  // owned when ownsS
    bool ownsS;
    RValue var;           // the variable it came from (released by VmDrop)
    bool isVar;
};

// Reads the item of type t at p. Strings are owned by the operand.
VmOp VmLower(uint32_t t, uint8_t* p, VMFrame* f) {
    VmOp o{};
    // The declared type decides how the bytes are read, while the kind that comes out tells how to
    // compute. A bool item is normalised to 0 or 1, and an item declared int16 is read as a full
    // 4-byte word, since that is how the pushes store it.
    switch (t) {
    case kVMDouble: o.kind = kKDouble; o.d = VmRead<double>(p); break;
    case kVMFloat: o.kind = kKDouble; o.d = VmRead<float>(p); break;
    case kVMInt32: case kVMInt16: o.kind = kKInt32; o.i = VmRead<int32_t>(p); break;
    case kVMInt64: o.kind = kKInt64; o.i = VmRead<int64_t>(p); break;
    case kVMBool: o.kind = kKBool; o.i = VmRead<int32_t>(p) != 0; break;
    case kVMString: case kVMDebugString:
        // The 8 bytes are followed as a pointer only when the tag says that the interpreter put a
        // string record there. Eight bytes of raw numbers declared as a string come out as kKBad
        // instead.
        if (!VmIsStr(f, p)) {
            o.kind = kKBad;
            break;
        }
        o.kind = kKString;
        o.s = VmRead<RefCountedString*>(p);
        o.ownsS = true;
        break;
    case kVMVariable: {
        if (!VmIsVar(f, p)) {
            o.kind = kKBad;
            RValue_InitUnset(&o.var);
            break;
        }
        // The bytes are copied without taking a reference, so the operand now stands for the
        // reference the stack item held. The handler must either drop the operand or move its
        // contents on.
        std::memcpy(&o.var, p, 16);
        o.isVar = true;
        const RValue* v = &o.var;
        switch (RValue_Kind(v)) {
        // A bool held in a variable becomes a double, so kKBool arises from typed bool items
        // alone. That is why two variables holding true combine in `and` through the bitwise
        // number path and give the real 1, not a bool.
        case VALUE_NUMBER: case VALUE_BOOL: o.kind = kKDouble; o.d = v->val; break;
        // A reference value takes part in arithmetic and comparison by its low 32 bits, like an
        // int32. Its upper half is dropped here.
        case VALUE_INT32: case VALUE_REF: o.kind = kKInt32; o.i = v->v32; break;
        case VALUE_INT64: o.kind = kKInt64; o.i = v->v64; break;
        case VALUE_STRING: o.kind = kKString; o.s = v->pRefString; break;
        case VALUE_ARRAY: o.kind = kKArray; break;
        case VALUE_PTR: case VALUE_OBJECT: o.kind = kKPtr; o.i = v->v64; break;
        case VALUE_UNDEFINED: case VALUE_NULL: o.kind = kKUndef; break;
        default: o.kind = kKBad; break;
        }
        break;
    }
    default: o.kind = kKBad; break;
    }
    return o;
}

void VmDrop(VmOp& o) {
    // Clearing both flags makes a second drop do nothing. The numbers in d and i stay readable
    // afterwards, which DoNegNot uses when it drops the string before it looks at the parsed
    // value.
    if (o.isVar) RValue_FreeIfCounted(&o.var);
    else if (o.ownsS) VmRelease(o.s);
    o.isVar = false;
    o.ownsS = false;
}

inline bool VmIsNumber(VmKind k) { return k == kKDouble || k == kKInt32 || k == kKInt64; }
inline double VmAsDouble(const VmOp& o) { return o.kind == kKDouble ? o.d : double(o.i); }
inline int64_t VmAsInt64(const VmOp& o) { return o.kind == kKDouble ? VmTrunc64(o.d) : o.i; }

// Parses a string operand into a double operand; false (after the runtime
// error) when the text is no number.
bool VmParseReal(VmOp& o) {
    double d = 0;
    if (!String_ParseReal(VmText(o.s), &d)) {
        Error_Raise("unable to convert string \"%s\" to float", VmText(o.s));
        return false;
    }
    o.kind = kKDouble;
    o.d = d;
    return true;
}

bool VmParseInt64(const VmOp& o, int64_t* out) {
    // Unlike VmParseReal this leaves the operand a string and hands the number out separately.
    // After a failure the output is 0, so a caller that ignores the result goes on computing with
    // 0.
    if (!String_ParseInt64(VmText(o.s), out)) {
        Error_Raise("unable to convert string \"%s\" to int64", VmText(o.s));
        *out = 0;
        return false;
    }
    return true;
}

// The computed value of a two-operand instruction.
struct VmResult {
    VmKind kind;  // double, int32, int64, string or bool
    double d;
    int64_t i;
    RefCountedString* s;
};

// Writes r where the two operands were (their bytes removed: from sp, n
// bytes). The declared pair decides the size.
uint8_t* VmStoreResult(VMFrame* f, uint8_t* sp, int32_t n, uint32_t t1, uint32_t t2, const VmResult& r, bool fourBytes) {
    // Results are aligned to the upper end of the removed operands, because the stack grows down.
    // For an int32 on top of a variable n is 20 and the 16-byte result starts at sp + 4; for two
    // int32s n is 8 and a 4-byte result also starts at sp + 4. The operands must have been read
    // before this, since the result overwrites them.
    uint8_t* end = sp + n;
    if (t1 == kVMVariable || t2 == kVMVariable) {
        uint8_t* at = end - 16;
        RValue v;
        switch (r.kind) {
        // The whole 64-bit payload is zeroed before the 32-bit member is set, so the upper half of
        // the value never carries leftover bytes into a copy that reads all 8.
        case kKInt32: v.v64 = 0; v.v32 = int32_t(r.i); v.flags = 0; v.kind = VALUE_INT32; break;
        case kKInt64: v.v64 = r.i; v.flags = 0; v.kind = VALUE_INT64; break;
        case kKString: v.pRefString = r.s; v.flags = 0; v.kind = VALUE_STRING; break;
        case kKBool: RValue_FromBool(&v, r.i != 0); break;
        default: RValue_FromReal(&v, r.d); break;
        }
        std::memcpy(at, &v, 16);
        VmMarkVar(f, at);
        return at;
    }
    if (fourBytes) {
        uint8_t* at = end - 4;
        // The 4-byte form keeps the low 32 bits. A double is first truncated towards zero, so 3.9
        // would be stored as 3.
        VmWrite<int32_t>(at, int32_t(r.kind == kKDouble ? VmTrunc64(r.d) : r.i));
        VmClearTags(f, at, 4);
        return at;
    }
    uint8_t* at = end - 8;
    VmClearTags(f, at, 8);
    switch (r.kind) {
    // The record's reference moves from r.s into the stack item here, and tag 2 makes it readable
    // as a string again. Without the mark the next instruction would refuse it as malformed.
    case kKString: VmWrite<RefCountedString*>(at, r.s); VmMarkStr(f, at); break;
    case kKInt32: case kKInt64: case kKBool: VmWrite<int64_t>(at, r.i); break;
    default: VmWrite<double>(at, r.d); break;
    }
    return at;
}

// The order of the enumerators is also the order of kVmArithName, which is indexed by them for
// error texts. Add or move one in both places.
enum VmArith { kAdd, kSub, kMul, kDiv, kRem, kMod, kAnd, kOr, kXor, kShl, kShr };
const char* const kVmArithName[] = {"DoAdd", "DoSub", "DoMul", "DoDiv", "DoRem", "DoMod",
                                    "DoAnd", "DoOr",  "DoXor", "DoShl", "DoShr"};

// Refuses what a member cannot lower; the message names the operand (1 the
// first, the top; 2 the second). Members differ in a few texts: DoShl names
// its first operand "DoShl ::", and DoMul calls other kinds, and an array as
// its second operand, "Variable is malformed".
bool VmCheckLowered(const VmOp& o, VmArith op, int which) {
    const char* what = nullptr;
    // The numbers, strings and typed bools leave through the default. The caller checks the top
    // operand before the one below it, so when both are bad the message is about operand 1.
    switch (o.kind) {
    case kKArray: what = op == kMul && which == 2 ? "Variable is malformed" : "illegal array use"; break;
    case kKPtr: what = "illegal pointer use"; break;
    case kKUndef: what = "undefined value"; break;
    case kKBad: what = op == kMul ? "Variable is malformed" : "Malformed variable"; break;
    default: return true;
    }
    if (op == kShl && which == 1)
        VM_Error("%s :: %s", kVmArithName[op], what);
    else
        VM_Error("%s :%d: %s", kVmArithName[op], which, what);
    return false;
}

// A member's Execution Error (DoSub's text has no space before "::").
void VmExecutionError(VmArith op) {
    VM_Error(op == kSub ? "%s:: Execution Error" : "%s :: Execution Error", kVmArithName[op]);
}

// Integer result kind of two integer operands.
inline VmKind VmIntKind(const VmOp& a, const VmOp& b) {
    // Two int32s stay an int32, and any pairing with an int64 widens to int64. It must be asked
    // only for integer operands, as a double would count as "not int32" and come out as int64.
    return a.kind == kKInt32 && b.kind == kKInt32 ? kKInt32 : kKInt64;
}

// Cuts an int32 result back to 32 bits with wrap-around: 2147483647 + 1 arrives as 2147483648 and
// leaves as -2147483648. An int64 passes unchanged, because its callers already computed in
// uint64_t, where overflow wraps instead of being undefined.
inline int64_t VmWrap(VmKind k, int64_t v) { return k == kKInt32 ? int64_t(int32_t(uint32_t(uint64_t(v)))) : v; }

// --- numbers without lowering ------------------------------------------------------
//
// Most operands are a typed int32 or double, or a variable holding a real or
// an int32: for those the two-operand and comparison handlers compute on the
// spot, with the same results as the general path (which takes every other
// kind, and every case that can fail).

inline bool VmIsPlainNumber(uint32_t kind) {
    // These are the kinds whose payload is a bare number with no reference to release. The store
    // paths rely on that: one of these may be written over another without any bookkeeping. A kind
    // that owns memory must not be added here.
    return kind == VALUE_NUMBER || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
}

inline bool HoldsPropertyAccessorCell(const RValue* v) {
    // The null test comes before the look at the object's own kind, since a VALUE_OBJECT may carry
    // a null pointer.
    return RValue_Kind(v) == VALUE_OBJECT && v->pObj != nullptr && v->pObj->kind == OBJECT_KIND_PROPERTY;
}

// Only the member that isInt selects has been written; the other holds garbage. Go through
// AsDouble when the kind is not known.
struct VmNum {
    bool isInt;
    int32_t i;
    double d;
    double AsDouble() const { return isInt ? double(i) : d; }
};

inline bool VmFastNum(uint32_t t, const uint8_t* p, VMFrame* f, VmNum* out) {
    // Refuses without changing anything, so the caller can fall back to VmLower on the same stack.
    // An int64 or bool, typed or in a variable, is refused too: those follow the wider result
    // rules of the general path.
    switch (t) {
    case kVMInt32: out->isInt = true; out->i = VmRead<int32_t>(p); return true;
    case kVMDouble: out->isInt = false; out->d = VmRead<double>(p); return true;
    case kVMVariable: {
        if (!VmIsVar(f, p)) return false;
        // Just the kind word is read first and then a payload of the matching width, instead of
        // loading all 16 bytes. The mask strips whatever other bits share that word.
        const uint32_t kind = VmRead<uint32_t>(p + offsetof(RValue, kind)) & kRValueKindMask;
        if (kind == VALUE_NUMBER) {
            out->isInt = false;
            out->d = VmRead<double>(p);
            return true;
        }
        if (kind == VALUE_INT32) {
            out->isInt = true;
            out->i = VmRead<int32_t>(p);
            return true;
        }
        return false;
    }
    default: return false;
    }
}

// add, sub and mul of two such numbers, the result stored as VmStoreResult
// does: a 16-byte value when either operand is declared a variable, 4 bytes
// for two int32s, else an 8-byte double. Null when the operands are not both
// such numbers.
inline uint8_t* VmFastArith(VmArith op, uint32_t t1, uint32_t t2, int32_t n, uint8_t* sp, VMFrame* f) {
    VmNum b, a;
    // The item on top is the right operand b and the one under it the left operand a. For a - b
    // the order matters: with 3 on top of 10 the result is 7. Null is returned before anything is
    // written.
    if (!VmFastNum(t1, sp, f, &b) || !VmFastNum(t2, sp + VM_StackSize(t1), f, &a)) return nullptr;
    uint8_t* end = sp + n;
    if (a.isInt && b.isInt) {
        // Unsigned arithmetic makes overflow wrap as the general path's VmWrap does, where signed
        // overflow would be undefined behaviour.
        const uint32_t x = uint32_t(a.i), y = uint32_t(b.i);
        const int32_t z = int32_t(op == kAdd ? x + y : op == kSub ? x - y : x * y);
        if (t1 == kVMVariable || t2 == kVMVariable) {
            RValue v;
            v.v64 = 0;
            v.v32 = z;
            v.flags = 0;
            v.kind = VALUE_INT32;
            VmStoreVar(end - 16, v);
            VmMarkVar(f, end - 16);
            return end - 16;
        }
        VmWrite<int32_t>(end - 4, z);
        VmClearTags(f, end - 4, 4);
        return end - 4;
    }
    // One real operand makes the result real: an int32 7 minus a real 0.5 gives 6.5. Neither
    // operand is released afterwards, because plain numbers hold no reference.
    const double x = a.AsDouble(), y = b.AsDouble();
    const double z = op == kAdd ? x + y : op == kSub ? x - y : x * y;
    if (t1 == kVMVariable || t2 == kVMVariable) {
        RValue v;
        RValue_FromReal(&v, z);
        VmStoreVar(end - 16, v);
        VmMarkVar(f, end - 16);
        return end - 16;
    }
    VmClearTags(f, end - 8, 8);
    VmWrite<double>(end - 8, z);
    return end - 8;
}

// The path is always the same: check the bytes, try the fast numbers, lower both operands, compute
// into r, drop the operands and store r where they were. An error branch sets ok to false, so that
// the drop still happens and no result is stored.
uint8_t* VmBinary(VmArith op, uint32_t word, uint8_t* sp, VMFrame* f) {
    const uint32_t t1 = VmType1(word), t2 = VmType2(word);
    const int32_t s1 = VM_StackSize(t1), s2 = VM_StackSize(t2);
    if (!VmHave(sp, f, s1 + s2)) return sp;
    // A type that takes no stack space has no operand to read, so it is refused before any
    // lowering.
    if (s1 == 0 || s2 == 0) {
        VmExecutionError(op);
        return sp;
    }
    if (op == kAdd || op == kSub || op == kMul) {
        if (uint8_t* at = VmFastArith(op, t1, t2, s1 + s2, sp, f)) return at;
    }
    // From here the operands are copies that own their references. Later branches can therefore
    // overwrite the stack bytes freely, but each way out has to drop both.
    VmOp b = VmLower(t1, sp, f);        // right, the top
    VmOp a = VmLower(t2, sp + s1, f);   // left
    const char* name = kVmArithName[op];
    VmResult r{};
    bool ok = true;
    auto fail = [&](const char* text) {
        if (std::strcmp(text, "Execution Error") == 0)
            VmExecutionError(op);
        else
            VM_Error("%s :: %s", name, text);
        ok = false;
    };
    // The size of the result follows from the declared types and not from the values, so that code
    // further on can rely on the stack layout. Two int32s, an int32 plus a string, and a pair of
    // bools under and, or and xor leave 4 bytes; other pairs with no variable in them leave 8.
    bool fourBytes = t1 == kVMInt32 && t2 == kVMInt32;
    if (op == kAdd && t2 == kVMInt32 && t1 == kVMString) fourBytes = true;
    if ((op == kAnd || op == kOr || op == kXor) && t1 == kVMBool && t2 == kVMBool) fourBytes = true;

    if (!VmCheckLowered(b, op, 1) || !VmCheckLowered(a, op, 2)) {
        ok = false;
    } else if (op == kAdd) {
        if (a.kind == kKString && b.kind == kKString) {
            std::string t = std::string(VmText(a.s)) + VmText(b.s);
            // A limit of 0 or less turns the check off. This exit returns directly, so it drops
            // the operands itself instead of reaching the common drop at the end.
            if (g_VMMaxStringBytes > 0 && int64_t(t.size()) > g_VMMaxStringBytes) {
                fail("Execution Error - string too long");
                VmDrop(a);
                VmDrop(b);
                return sp;
            }
            r.kind = kKString;
            r.s = VmNewString(t.c_str());
        } else if (b.kind == kKString && (a.kind == kKDouble || a.kind == kKInt32 || a.kind == kKInt64)) {
            // A number plus a string is a sum, with the string read as a number of the left
            // operand's kind. For a real the parsed value also loses its fraction: 1.5 + "2.7"
            // parses 2.7, cuts it to 2 and gives 3.5.
            if (a.kind == kKDouble) {
                double d = 0;
                if (!String_ParseReal(VmText(b.s), &d)) Error_Raise("unable to convert string \"%s\" to float", VmText(b.s));
                r.kind = kKDouble;
                r.d = a.d + double(int32_t(VmTrunc64(d)));
            } else {
                int64_t v = 0;
                // With an integer on the left the text is parsed as an int64 and the result keeps
                // the left kind, so an int32 5 plus "7" is the int32 12, wrapped to 32 bits if it
                // overflows.
                VmParseInt64(b, &v);
                r.kind = a.kind;
                r.i = VmWrap(a.kind, int64_t(uint64_t(a.i) + uint64_t(v)));
            }
        } else if (VmIsNumber(a.kind) && VmIsNumber(b.kind)) {
            if (a.kind == kKDouble || b.kind == kKDouble) {
                r.kind = kKDouble;
                r.d = VmAsDouble(a) + VmAsDouble(b);
            } else {
                r.kind = VmIntKind(a, b);
                r.i = VmWrap(r.kind, int64_t(uint64_t(a.i) + uint64_t(b.i)));
            }
        } else {
            // A string on the left with a number on the right ends up here. Only string with
            // string joins, and only number with string is summed, so "a" + 1 is an error and not
            // a concatenation.
            fail("Execution Error");
        }
    } else if (op == kMul && b.kind == kKString && (a.kind == kKDouble || a.kind == kKInt32)) {
        // A number times a string repeats the string: 3 * "ab" gives "ababab", and 2.9 counts as
        // 2. An int64 on the left is not part of this case; it goes to the last branch, where the
        // string is parsed as a number. So does a string on the left.
        int64_t count = a.kind == kKDouble ? VmTrunc64(a.d) : a.i;
        std::string t;
        const char* piece = VmText(b.s);
        size_t len = std::strlen(piece);
        // With no configured limit, 2^31 bytes still bounds the text, so that a huge count is
        // refused before the loop starts to build it.
        const uint64_t cap = g_VMMaxStringBytes > 0 ? uint64_t(g_VMMaxStringBytes) : uint64_t(1) << 31;
        if (count > 0 && len > 0 && uint64_t(count) * len > cap) {
            fail("Execution Error");
        } else {
            // The test of len ends the loop at once for an empty piece, which would otherwise be
            // appended count times to no effect. A count of zero or less gives an empty string and
            // no error.
            for (int64_t k = 0; k < count && len > 0; ++k) t += piece;
            r.kind = kKString;
            r.s = VmNewString(t.c_str());
        }
    } else {
        // Every other member reads strings as numbers.
        for (VmOp* o : {&a, &b}) {
            // The left operand is converted first, and ok stops the loop from parsing the second
            // once the first has failed, so one bad string gives one error.
            if (ok && o->kind == kKString && !VmParseReal(*o)) {
                VM_Error("%s :: Execution Engine - Cannot operate on string type", name);
                ok = false;
            }
        }
        const bool bothBool = a.kind == kKBool && b.kind == kKBool;
        const bool boolAndDouble = (a.kind == kKBool && b.kind == kKDouble) || (a.kind == kKDouble && b.kind == kKBool);
        // The empty branch is there to skip the whole chain after a failed parse; the error has
        // been reported and nothing may overwrite r or report again.
        if (!ok) {
        } else if ((op == kAnd || op == kOr || op == kXor) && bothBool) {
            r.kind = kKBool;
            // For two typed bools the operators are logical and the answer is again a bool, 0 or
            // 1. Xor compares the truth of the two sides.
            r.i = op == kAnd ? (a.i && b.i) : op == kOr ? (a.i || b.i) : ((a.i != 0) != (b.i != 0));
        } else if ((op == kAnd || op == kOr) && boolAndDouble) {
            // A bool with a real works on bits after truncation and gives a real: true & 3.7
            // becomes 1 & 3 and yields 1.0. Xor is not in this case, so xor of a bool and a real
            // falls to the check below and is an error, as is a bool paired with an integer.
            int64_t x = a.kind == kKBool ? a.i : VmTrunc64(a.d), y = b.kind == kKBool ? b.i : VmTrunc64(b.d);
            r.kind = kKDouble;
            r.d = double(op == kAnd ? (x & y) : (x | y));
        } else if (!VmIsNumber(a.kind) || !VmIsNumber(b.kind)) {
            fail("Execution Error");
        } else {
            const bool anyDouble = a.kind == kKDouble || b.kind == kKDouble;
            switch (op) {
            case kSub: case kMul:
                if (anyDouble) {
                    r.kind = kKDouble;
                    r.d = op == kSub ? VmAsDouble(a) - VmAsDouble(b) : VmAsDouble(a) * VmAsDouble(b);
                } else {
                    r.kind = VmIntKind(a, b);
                    uint64_t x = uint64_t(a.i), y = uint64_t(b.i);
                    r.i = VmWrap(r.kind, int64_t(op == kSub ? x - y : x * y));
                }
                break;
            case kDiv:
                // With a real on either side the division follows floating-point rules, so a zero
                // divisor gives an infinity or NaN and no error. Only the all-integer case below
                // can report a division by zero.
                if (anyDouble) {
                    r.kind = kKDouble;
                    r.d = VmAsDouble(a) / VmAsDouble(b);
                } else if (b.i == 0) {
                    fail("Divide by zero");
                } else {
                    r.kind = VmIntKind(a, b);
                    // A divisor of -1 is done as a wrapped negation, because INT64_MIN / -1
                    // overflows in C++ and traps on some processors. The int32 case wraps as well:
                    // -2147483648 / -1 stays -2147483648. Other divisors truncate towards zero, so
                    // 7 / 2 is 3.
                    r.i = (b.i == -1) ? VmWrap(r.kind, int64_t(0 - uint64_t(a.i))) : VmWrap(r.kind, a.i / b.i);
                }
                break;
            // Gives the whole quotient, not a remainder: both sides are truncated to int64 first,
            // so 7.9 and 2.0 become 7 and 2 and yield 3.0. A real divisor between -1 and 1, such
            // as 0.5, truncates to 0 and therefore counts as a division by zero.
            case kRem: {
                int64_t x = VmAsInt64(a), y = VmAsInt64(b);
                if (y == 0) {
                    fail("Divide by zero");
                    break;
                }
                int64_t q = y == -1 ? int64_t(0 - uint64_t(x)) : x / y;
                // The result kind depends on the order of the operands. A real divided by an int64
                // gives an int64, while an int64 divided by a real goes to the next case and gives
                // a real.
                if (a.kind == kKDouble && b.kind == kKInt64) {
                    r.kind = kKInt64;
                    r.i = q;
                } else if (anyDouble) {
                    r.kind = kKDouble;
                    r.d = double(q);
                } else {
                    r.kind = VmIntKind(a, b);
                    r.i = VmWrap(r.kind, q);
                }
                break;
            }
            case kMod:
                // The remainder takes the sign of the left operand in both forms, so -7 and 3 give
                // -1. In the real form a divisor within 1e-10 of zero is refused, where fmod with
                // 0 would return NaN.
                if (anyDouble) {
                    double y = VmAsDouble(b);
                    if (std::fabs(y) < 1e-10) {
                        fail("Divide by zero");
                        break;
                    }
                    r.kind = kKDouble;
                    r.d = std::fmod(VmAsDouble(a), y);
                } else if (b.i == 0) {
                    fail("Divide by zero");
                } else {
                    r.kind = VmIntKind(a, b);
                    // Any integer is a multiple of -1, so 0 is right without dividing, and it
                    // avoids INT64_MIN % -1, which is undefined in C++.
                    r.i = b.i == -1 ? 0 : VmWrap(r.kind, a.i % b.i);
                }
                break;
            case kAnd: case kOr: case kXor: {
                int64_t x = VmAsInt64(a), y = VmAsInt64(b);
                int64_t z = op == kAnd ? (x & y) : op == kOr ? (x | y) : (x ^ y);
                // An int64 on either side decides the result kind before a real does, so a real
                // 6.0 and an int64 3 under and give the int64 2. Two reals, or a real and an
                // int32, give a real.
                if (a.kind == kKInt64 || b.kind == kKInt64) {
                    r.kind = kKInt64;
                    r.i = z;
                } else if (anyDouble) {
                    r.kind = kKDouble;
                    r.d = double(z);
                } else {
                    r.kind = kKInt32;
                    r.i = VmWrap(kKInt32, z);
                }
                break;
            }
            case kShl: case kShr: {
                int64_t x = VmAsInt64(a), y = VmAsInt64(b);
                // Two int32s shift in 32 bits with the count taken modulo 32, and every other pair
                // shifts in 64 bits modulo 64. So int32 1 << 33 is 2, while real 1.0 << 33 is
                // 8589934592.0. The masks also keep the count inside the range C++ defines, and a
                // right shift keeps the sign.
                if (a.kind == kKInt32 && b.kind == kKInt32) {
                    int32_t xi = int32_t(x);
                    uint32_t c = uint32_t(y) & 31;
                    r.kind = kKInt32;
                    r.i = op == kShl ? int32_t(uint32_t(xi) << c) : (xi >> c);
                } else {
                    uint32_t c = uint32_t(y) & 63;
                    int64_t z = op == kShl ? int64_t(uint64_t(x) << c) : (x >> c);
                    if (anyDouble) {
                        r.kind = kKDouble;
                        r.d = double(z);
                    } else {
                        r.kind = kKInt64;
                        r.i = z;
                    }
                }
                break;
            }
            default: fail("Execution Error"); break;
            }
        }
    }
    // Safe to do before the result is stored, because a string result is a new record of its own
    // and shares nothing with the operands.
    VmDrop(a);
    VmDrop(b);
    if (!ok) return sp;
    return VmStoreResult(f, sp, s1 + s2, t1, t2, r, fourBytes);
}

// --- comparison --------------------------------------------------------------------

[[gnu::always_inline]] inline bool VmCompareNumbers(double d, int k, double e) {
    // d is left minus right, and differences up to e in size count as equal. With e 0.001 and d
    // 0.0005, kinds 2, 3 and 5 (at most, equal, at least) hold, and 1, 4 and 6 (less, not equal,
    // greater) do not. A NaN makes each of the comparisons false, even "not equal", so callers
    // treat NaN on their own first.
    switch (k) {
    case 1: return d < -e;
    case 2: return d <= e;
    case 3: return -e <= d && d <= e;
    case 4: return d < -e || d > e;
    case 5: return d >= -e;
    case 6: return d > e;
    default: return false;
    }
}

bool VmCompareSign(int64_t c, int k) {
    // The same six kinds without a tolerance, for results that are exact: the order of two
    // strings, addresses, and identity.
    switch (k) {
    case 1: return c < 0;
    case 2: return c <= 0;
    case 3: return c == 0;
    case 4: return c != 0;
    case 5: return c >= 0;
    case 6: return c > 0;
    default: return false;
    }
}

uint8_t* DoSet(uint32_t word, uint8_t* sp, const uint8_t*, VMFrame* f) {
    const uint32_t t1 = VmType1(word), t2 = VmType2(word);
    const int32_t s1 = VM_StackSize(t1), s2 = VM_StackSize(t2);
    // Bits 8 to 11 select the comparison, numbered as in VmCompareNumbers. A number outside 1 to 6
    // compares as false.
    const int k = int((word >> 8) & 15);
    if (!VmHave(sp, f, s1 + s2)) return sp;
    {
        // Two numbers (a NaN difference takes the general path).
        VmNum nb, na;
        if (VmFastNum(t1, sp, f, &nb) && VmFastNum(t2, sp + s1, f, &na)) {
            // Two int32s are subtracted in 64 bits, so even -2147483648 - 2147483647 is exact and
            // the sign is right. A 32-bit subtraction would wrap and turn the order round.
            const double d = na.isInt && nb.isInt ? double(int64_t(na.i) - int64_t(nb.i)) : na.AsDouble() - nb.AsDouble();
            if (!std::isnan(d)) {
                // The answer is a 4-byte 0 or 1 that ends where the lower operand ended, which is
                // the shape the conditional branches read.
                uint8_t* at = sp + s1 + s2 - 4;
                VmWrite<int32_t>(at, VmCompareNumbers(d, k, g_MathEpsilon) ? 1 : 0);
                VmClearTags(f, at, 4);
                return at;
            }
        }
    }
    VmOp b = VmLower(t1, sp, f);
    VmOp a = VmLower(t2, sp + s1, f);
    bool result = false;
    bool ok = true;
    if (b.kind == kKBad || a.kind == kKBad) {
        VM_Error("DoSet :%d: Malformed variable", b.kind == kKBad ? 1 : 2);
        ok = false;
    } else if ((a.kind == kKArray || b.kind == kKArray) && k != 3 && k != 4) {
        VM_Error("illegal array use");
        ok = false;
    } else if (a.kind == kKString && b.kind == kKString) {
        int c = std::strcmp(VmText(a.s), VmText(b.s));
        result = VmCompareSign(c, k);
    } else if ((a.kind == kKString) != (b.kind == kKString) &&
               (VmIsNumber(a.kind) || VmIsNumber(b.kind) || a.kind == kKBool || b.kind == kKBool)) {
        // These references give the two sides names by role, whichever side the string is on. The
        // string is then parsed the way the other side's kind asks for: as a bool, a real or an
        // integer.
        VmOp& s = a.kind == kKString ? a : b;
        VmOp& n = a.kind == kKString ? b : a;
        double parsed = 0;
        bool parsedOk;
        if (n.kind == kKBool) {
            bool bv = false;
            parsedOk = String_ParseBool(VmText(s.s), &bv);
            parsed = bv ? 1 : 0;
        } else if (n.kind == kKDouble) {
            parsedOk = String_ParseReal(VmText(s.s), &parsed);
        } else {
            int64_t v = 0;
            parsedOk = String_ParseInt64(VmText(s.s), &v);
            parsed = double(v);
        }
        if (!parsedOk) {
            // Text that does not parse is simply not equal to a number, so == is false and != is
            // true without an error. Less and greater have no sensible answer and raise one.
            result = k == 4;
            if (k != 3 && k != 4) Error_Raise("unable to convert string \"%s\" to float", VmText(s.s));
        } else {
            double nv = n.kind == kKBool ? double(n.i) : VmAsDouble(n);
            // The difference has to stay left minus right whichever side the string was on, or
            // less and greater would change places.
            double d = a.kind == kKString ? parsed - nv : nv - parsed;
            result = VmCompareNumbers(d, k, g_MathEpsilon);
        }
    } else if ((VmIsNumber(a.kind) || a.kind == kKBool) && (VmIsNumber(b.kind) || b.kind == kKBool)) {
        const bool doubles = (a.kind == kKDouble || a.kind == kKBool) && (b.kind == kKDouble || b.kind == kKBool);
        if (a.kind != kKDouble && b.kind != kKDouble && a.kind != kKBool && b.kind != kKBool) {
            // Two integers subtract as unsigned 64-bit values, which wraps instead of overflowing,
            // and the difference then goes through the same tolerance test as reals do.
            int64_t c = int64_t(uint64_t(a.i) - uint64_t(b.i));
            result = VmCompareNumbers(double(c), k, g_MathEpsilon);
        } else {
            double x = a.kind == kKBool ? double(a.i) : VmAsDouble(a);
            double y = b.kind == kKBool ? double(b.i) : VmAsDouble(b);
            double d = x - y;
            if (std::isnan(d) && doubles) {
                // Subtracting an infinity from itself gives NaN, and this is how the two still
                // compare as equal. Infinities of opposite sign do not arrive here, as their
                // difference is an infinity again. Any other NaN makes only "not equal" true.
                if (std::isinf(x) && std::isinf(y)) result = VmCompareNumbers(0, k, g_MathEpsilon);
                else result = k == 4;
            } else {
                result = VmCompareNumbers(d, k, g_MathEpsilon);
            }
        }
    } else if (a.kind == kKPtr && b.kind == kKPtr) {
        int64_t c = int64_t(uint64_t(a.i) - uint64_t(b.i));
        result = VmCompareSign(c, k);
    } else if (a.kind == kKArray && b.kind == kKArray) {
        // Two arrays are equal when they are the same record. Their contents are not looked at, so
        // two arrays with the same items are unequal.
        result = VmCompareSign(a.var.pRefArray == b.var.pRefArray ? 0 : 1, k);
    } else if (a.kind == kKUndef && b.kind == kKUndef) {
        result = VmCompareSign(0, k);
    } else {
        // Kinds with no common ground, such as a struct and a number or undefined and a string,
        // are unequal and never ordered: only != is true.
        result = k == 4;
    }
    VmDrop(a);
    VmDrop(b);
    if (!ok) return sp;
    uint8_t* at = sp + s1 + s2 - 4;
    VmWrite<int32_t>(at, result ? 1 : 0);
    VmClearTags(f, at, 4);
    return at;
}

// --- one-operand and conversion ---------------------------------------------------

uint8_t* DoNegNot(uint32_t word, uint8_t* sp, VMFrame* f, bool isNot) {
    const uint32_t t = VmType1(word);
    const int32_t s = VM_StackSize(t);
    const char* name = isNot ? "DoNot" : "DoNeg";
    if (!VmHave(sp, f, s) || s == 0) {
        if (s == 0) VM_Error("%s :: Execution Error", name);
        return sp;
    }
    // A number item must not carry a variable or string tag, so the tags over it are cut first.
    // Variables and strings keep theirs, because the checks that follow depend on them.
    if (t != kVMVariable && t != kVMString && t != kVMDebugString) VmClearTags(f, sp, s);
    if (t == kVMVariable && !VmIsVar(f, sp)) {
        VM_Error("%s :: Malformed variable", name);
        return sp;
    }
    switch (t) {
    case kVMDouble: {
        double d = VmRead<double>(sp);
        // The bitwise not of a real truncates first: 5.7 becomes 5, then ~5, and the item ends up
        // holding -6.0.
        VmWrite<double>(sp, isNot ? double(~VmTrunc64(d)) : -d);
        return sp;
    }
    case kVMFloat: {
        float d = VmRead<float>(sp);
        VmWrite<float>(sp, isNot ? float(~int32_t(VmTrunc64(d))) : -d);
        return sp;
    }
    case kVMInt32: case kVMInt16: {
        int32_t v = VmRead<int32_t>(sp);
        // Negating through uint32_t lets -2147483648 wrap to itself, where a plain signed minus
        // would be undefined.
        VmWrite<int32_t>(sp, isNot ? ~v : int32_t(0u - uint32_t(v)));
        return sp;
    }
    case kVMBool: {
        int32_t v = VmRead<int32_t>(sp);
        // Not on a typed bool is logical and gives 1 for 0 and 0 for the rest. On the integer
        // types it flips all the bits, so not of 1 is 0 here but -2 there.
        VmWrite<int32_t>(sp, isNot ? (v == 0 ? 1 : 0) : int32_t(0u - uint32_t(v)));
        return sp;
    }
    case kVMInt64: {
        int64_t v = VmRead<int64_t>(sp);
        VmWrite<int64_t>(sp, isNot ? ~v : int64_t(0 - uint64_t(v)));
        return sp;
    }
    case kVMString: case kVMDebugString: {
        VmOp o = VmLower(t, sp, f);
        if (o.kind != kKString) {
            VM_Error("%s :: Malformed variable", name);
            return sp;
        }
        bool ok = VmParseReal(o);
        VmDrop(o);
        if (!ok) {
            VM_Error("%s :: Execution Engine - Cannot operate on string type", name);
            return sp;
        }
        // The upper end of the item stays where it was. The 16 bytes end at sp + 8, so the
        // variable starts 8 bytes below the old string.
        uint8_t* at = sp + 8 - 16;
        RValue r;
        RValue_FromReal(&r, isNot ? double(~VmTrunc64(o.d)) : -o.d);
        VmStoreVar(at, r);
        VmMarkVar(f, at);
        return at;
    }
    case kVMVariable: {
        RValue value = VmLoadVar(sp);
        RValue* v = &value;
        switch (RValue_Kind(v)) {
        case VALUE_NUMBER: case VALUE_BOOL:
            // A bool in a variable is computed like a real but keeps its kind, because only the
            // payload is replaced.
            v->val = isNot ? double(~VmTrunc64(v->val)) : -v->val;
            VmStoreVar(sp, value);
            return sp;
        case VALUE_INT32:
            v->v32 = isNot ? ~v->v32 : int32_t(0u - uint32_t(v->v32));
            VmStoreVar(sp, value);
            return sp;
        case VALUE_INT64:
            v->v64 = isNot ? ~v->v64 : int64_t(0 - uint64_t(v->v64));
            VmStoreVar(sp, value);
            return sp;
        case VALUE_STRING: {
            VmOp o{};
            o.s = v->pRefString;
            // The text has to be parsed before the next line frees the record. The operand here
            // borrows the record (ownsS is false), so the variable does the one release. After a
            // failed parse the variable is left holding 0.0, so the stack still has a whole value
            // in that place.
            bool ok = VmParseReal(o);
            RValue_FreeIfCounted(v);
            RValue_FromReal(v, ok ? (isNot ? double(~VmTrunc64(o.d)) : -o.d) : 0.0);
            VmStoreVar(sp, value);
            if (!ok) VM_Error("%s :: Execution Engine - Cannot operate on string type", name);
            return sp;
        }
        case VALUE_ARRAY: VM_Error(isNot ? "DoNot :: illegal array use" : "DoNeg :1: illegal array use"); return sp;
        case VALUE_REF:
            if (!isNot) {
                VM_Error("DoNeg :1: illegal reference use");
                return sp;
            }
            [[fallthrough]];
        default: VM_Error("%s :: Malformed variable", name); return sp;
        }
    }
    default: VM_Error("%s :: Execution Error", name); return sp;
    }
}

uint8_t* DoNeg(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return DoNegNot(w, sp, f, false); }
uint8_t* DoNot(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return DoNegNot(w, sp, f, true); }

std::string VmFormat(const char* fmt, double d) {
    // Text that does not fit is cut by snprintf to 63 characters and still terminated. The format
    // passed in must take exactly one double.
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, d);
    return buf;
}

uint8_t* DoConv(uint32_t word, uint8_t* sp, const uint8_t*, VMFrame* f) {
    const uint32_t from = VmType1(word), to = VmType2(word);
    const int32_t sFrom = VM_StackSize(from), sTo = VM_StackSize(to);
    if (!VmHave(sp, f, sFrom)) return sp;
    if (sFrom == 0 || sTo == 0 || to == kVMDebugString) {
        VM_Error("DoConv :: Execution Error");
        return sp;
    }
    // A conversion to the same type leaves the item as it is, so no check of its tag is made here.
    if (from == to) return sp;
    if ((from == kVMVariable && !VmIsVar(f, sp)) || ((from == kVMString || from == kVMDebugString) && !VmIsStr(f, sp))) {
        VM_Error("DoConv :1: Malformed variable");
        return sp;
    }
    const RValue fromValue = from == kVMVariable ? VmLoadVar(sp) : RValue{};
    // An unset variable gets its own message. Past this point VmLower would report it merely as a
    // bad kind.
    if (from == kVMVariable && RValue_Kind(&fromValue) == VALUE_UNSET) {
        VM_Error("DoConv :1: Could not find variable");
        return sp;
    }
    VmOp o = VmLower(from, sp, f);
    if (o.kind == kKArray) {
        VM_Error("DoConv :1: illegal array use");
        return sp;
    }
    // Undefined and null convert to bool, as false, and to nothing else.
    if (o.kind == kKUndef && to != kVMBool) {
        VM_Error("DoConv :1: illegal undefined/null use");
        return sp;
    }
    if (o.kind == kKBad && RValue_Kind(&o.var) != VALUE_INT32) {
        VM_Error("DoConv :1: Malformed variable");
        return sp;
    }
    const bool fromBoolVar = from == kVMVariable && RValue_Kind(&o.var) == VALUE_BOOL;
    // The result ends where the source ended, so sp can move either way: int32 to variable gives
    // sp + 4 - 16, 12 bytes lower, and variable to int32 gives sp + 16 - 4, 12 bytes higher.
    uint8_t* end = sp + sFrom;
    uint8_t* at = end - sTo;
    // The value first (operand bytes may overlap the result).
    double d = 0;
    int64_t i = 0;
    bool b = false;
    std::string text;
    bool ok = true;
    switch (o.kind) {
    // A real counts as true only above 0.5, so 0.3 and -1 are both false.
    case kKDouble: d = o.d; i = VmTrunc64(o.d); b = from == kVMBool ? o.d != 0 : o.d > 0.5; break;
    // An integer is true when it is positive; -1 converts to false, unlike in many languages.
    case kKInt32: case kKInt64: d = double(o.i); i = o.i; b = o.i > 0; break;
    case kKBool: d = double(o.i); i = o.i; b = o.i != 0; break;
    case kKPtr: d = double(uint64_t(o.i)); i = o.i; b = o.i != 0; break;
    case kKUndef: b = false; break;
    case kKString:
        if (to == kVMDouble || to == kVMFloat) ok = VmParseReal(o), d = o.kind == kKDouble ? o.d : 0;
        else if (to == kVMInt32 || to == kVMInt64) VmParseInt64(o, &i);
        else if (to == kVMBool) {
            if (from == kVMVariable) {
                // A string in a variable is true when it is exactly "true" and false otherwise,
                // with no error. A typed string goes through String_ParseBool instead and raises
                // an error for text that function does not accept.
                b = std::strcmp(VmText(o.s), "true") == 0;
            } else if (!String_ParseBool(VmText(o.s), &b)) {
                Error_Raise("unable to convert string \"%s\" to bool", VmText(o.s));
                b = false;
            }
        }
        break;
    default: break;
    }
    (void)ok;
    if (from == kVMFloat) {
        // A float widens exactly.
        d = VmRead<float>(sp);
        i = VmTrunc64(d);
        b = d > 0.5;
        if (to == kVMDouble) {
            VmDrop(o);
            VmWrite<double>(end - 8, d);
            VmClearTags(f, end - 8, 8);
            return end - 8;
        }
    }
    if (from == kVMDouble && to == kVMBool) b = o.d > 0.5;
    // For a variable that holds a bool the 0.5 threshold does not apply: any value other than 0 is
    // true.
    if (fromBoolVar && to != kVMVariable) b = o.d != 0;

    if (to != kVMVariable && to != kVMString) VmClearTags(f, at, sTo);
    switch (to) {
    case kVMDouble: VmWrite<double>(at, d); break;
    case kVMFloat: VmWrite<float>(at, float(d)); break;
    // Values out of the int32 range keep their low 32 bits instead of being clamped. The real
    // 4294967297.0 truncates to 4294967297 and is stored as 1.
    case kVMInt32: VmWrite<int32_t>(at, int32_t(uint32_t(uint64_t(o.kind == kKDouble ? VmTrunc64(d) : i)))); break;
    case kVMInt64: VmWrite<int64_t>(at, o.kind == kKDouble ? VmTrunc64(d) : i); break;
    case kVMBool: VmWrite<int32_t>(at, b ? 1 : 0); break;
    case kVMVariable: {
        RValue v;
        if (from == kVMString) {
            // The string record moves into the variable without a new reference, and clearing
            // ownsS records that the operand no longer holds it.
            v.pRefString = o.s;
            v.flags = 0;
            v.kind = VALUE_STRING;
            o.ownsS = false;
        } else if (from == kVMInt64 || o.kind == kKPtr) {
            v.v64 = i;
            v.flags = 0;
            v.kind = VALUE_INT64;
        } else if (from == kVMBool) {
            RValue_FromBool(&v, b);
        } else {
            RValue_FromReal(&v, d);
        }
        std::memcpy(at, &v, 16);
        VmMarkVar(f, at);
        return at;
    }
    case kVMString: {
        if (o.kind == kKString && from == kVMVariable) {
            RefCountedString* s = o.var.pRefString;
            o.isVar = false;  // the record moves over
            VmWrite<RefCountedString*>(at, s);
            VmMarkStr(f, at);
            return at;
        }
        char buf[64];
        // The text depends on the source type. Reals converted directly are written with six
        // significant digits, so 1234567.0 becomes 1.23457e+06, whereas the number inside a
        // variable is formatted by RValue_AppendText.
        if (from == kVMBool) text = b ? "true" : "false";
        else if (from == kVMInt32 || from == kVMInt16) std::snprintf(buf, sizeof buf, "%d", int32_t(i)), text = buf;
        else if (from == kVMInt64 || o.kind == kKPtr) std::snprintf(buf, sizeof buf, "%lld", (long long)i), text = buf;
        else if (from == kVMVariable) {
            char* start = nullptr;
            char* cursor = nullptr;
            int32_t capacity = 0;
            RValue_AppendText(&cursor, &start, &capacity, &o.var);
            text = start != nullptr ? start : "";
            // RValue_AppendText grows a buffer that the caller has to free. The text is copied
            // into a std::string first, and start stays null when nothing was appended.
            MemoryManager::Free(start);
        } else {
            text = VmFormat("%g", d);
        }
        VmDrop(o);
        VmWrite<RefCountedString*>(at, VmNewString(text.c_str()));
        VmMarkStr(f, at);
        return at;
    }
    default: break;
    }
    VmDrop(o);
    return at;
}

// Chosen by VM_SelectHandler for the one conversion word it fits, and gives the same real variable
// as DoConv without working through its cases. The item grows from 4 to 16 bytes, so sp goes down
// by 12.
uint8_t* DoConvIntToVar(uint32_t, uint8_t* sp, const uint8_t*, VMFrame* f) {
    if (!VmHave(sp, f, 4)) return sp;
    int32_t v = VmRead<int32_t>(sp);
    uint8_t* at = sp + 4 - 16;
    RValue r;
    RValue_FromReal(&r, double(v));
    VmStoreVar(at, r);
    VmMarkVar(f, at);
    return at;
}

// Produces a plain handler function with the common signature for an operator that has no faster
// form of its own, with the operator fixed and the operand pointer ignored.
#define VM_ARITH(fn, op) \
    uint8_t* fn(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return VmBinary(op, w, sp, f); }

// add, sub and mul of two variables holding numbers (VmFastArith's result)
// without VmBinary's set-up; anything else is VmBinary's.
template <VmArith Op>
uint8_t* VmArithVars(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) {
    // One comparison of the type byte tests both declared types. A failed bounds check is not
    // reported here: VmBinary repeats it and raises the error, so that the message is made in one
    // place.
    if (((w >> 16) & 0xFF) == (kVMVariable << 4 | kVMVariable) && sp + 32 <= f->marker && sp >= f->block) {
        const uint8_t* tag = VmTagAt(f, sp);
        const uint32_t kb = VmRead<uint32_t>(sp + offsetof(RValue, kind)) & kRValueKindMask;
        const uint32_t ka = VmRead<uint32_t>(sp + 16 + offsetof(RValue, kind)) & kRValueKindMask;
        // There is one tag for every 4 stack bytes, so tag[4] belongs to the variable 16 bytes
        // above sp. Both tags have to be 1 before the kinds read just above mean anything.
        if (tag[0] == 1 && tag[4] == 1 && (ka == VALUE_NUMBER || ka == VALUE_INT32) &&
            (kb == VALUE_NUMBER || kb == VALUE_INT32)) {
            RValue v;
            if (ka == VALUE_INT32 && kb == VALUE_INT32) {
                const uint32_t x = uint32_t(VmRead<int32_t>(sp + 16)), y = uint32_t(VmRead<int32_t>(sp));
                v.v64 = 0;
                v.v32 = int32_t(Op == kAdd ? x + y : Op == kSub ? x - y : x * y);
                v.flags = 0;
                v.kind = VALUE_INT32;
            } else {
                const double x = ka == VALUE_INT32 ? double(VmRead<int32_t>(sp + 16)) : VmRead<double>(sp + 16);
                const double y = kb == VALUE_INT32 ? double(VmRead<int32_t>(sp)) : VmRead<double>(sp);
                RValue_FromReal(&v, Op == kAdd ? x + y : Op == kSub ? x - y : x * y);
            }
            // The result goes into the left operand's place. The right operand's 16 bytes then lie
            // below the returned sp, where they are no longer an item, and being a number it
            // leaves nothing to release.
            VmStoreVar(sp + 16, v);
            VmMarkVar(f, sp + 16);
            return sp + 16;
        }
    }
    return VmBinary(Op, w, sp, f);
}
uint8_t* DoAdd(uint32_t w, uint8_t* sp, const uint8_t* o, VMFrame* f) { return VmArithVars<kAdd>(w, sp, o, f); }
uint8_t* DoSub(uint32_t w, uint8_t* sp, const uint8_t* o, VMFrame* f) { return VmArithVars<kSub>(w, sp, o, f); }
uint8_t* DoMul(uint32_t w, uint8_t* sp, const uint8_t* o, VMFrame* f) { return VmArithVars<kMul>(w, sp, o, f); }
VM_ARITH(DoDiv, kDiv)
VM_ARITH(DoRem, kRem)
VM_ARITH(DoMod, kMod)
VM_ARITH(DoAnd, kAnd)
VM_ARITH(DoOr, kOr)
VM_ARITH(DoXor, kXor)
VM_ARITH(DoShl, kShl)
VM_ARITH(DoShr, kShr)
#undef VM_ARITH

// --- variables -------------------------------------------------------------------

struct VmRef {
    // The variable's number, from the low bits of the reference. Together with inst it says which
    // member of which scope is meant; index is kArrayIndexWhole unless the reference carried an
    // array index.
    int32_t slot;
    int32_t index;
    // Negative values are the scope codes that VmReadVar and VmWriteVar switch on; a value from 0
    // up is an object index or, from 100000, the id of one instance.
    int32_t inst;
    // -9: the target value; -10: the container (target) and the key, both
    // taken off the stack with the reference and released by VmRefFree.
    RValue target;
    RValue key;
};

// The argument an argument read or write (instance -15) names. "argument"
// takes the argument's number from the array index (none without one) and
// leaves no index for it; "argument0" to "argument15" name their argument
// and leave the array index to that argument's array. False for any other
// slot.
inline bool VmArgumentOf(int32_t slot, int32_t index, int32_t* n, int32_t* element) {
    // The subtraction is done in 64 bits so that it cannot overflow. An offset of 1 is "argument",
    // and offsets 2 to 17 are argument0 to argument15, so an offset of 5 names argument 3.
    const int64_t k = int64_t(slot) - g_ArgumentRelativeRow;
    if (k == 1) {
        *n = index == kArrayIndexWhole ? -1 : index;
        *element = kArrayIndexWhole;
        return true;
    }
    if (k < 2 || k > 17) return false;
    *n = int32_t(k - 2);
    *element = index;
    return true;
}

void VmRefFree(VmRef* r) {
    // Both values are set back to undefined after the release, so calling this again for the same
    // reference does no harm. VmDecodeRef makes them undefined before it does anything else, which
    // means a reference can be freed at any later point.
    RValue_FreeIfCounted(&r->target);
    RValue_FreeIfCounted(&r->key);
    RValue_InitUndefined(&r->target);
    RValue_InitUndefined(&r->key);
}

// Takes a whole variable off the stack into v.
bool VmTakeVar(uint8_t** sp, VMFrame* f, RValue* v) {
    if (!VmHave(*sp, f, 16)) return false;
    if (!VmIsVar(f, *sp)) {
        VM_Error("Push :: Execution Error - the stack target is not a variable in %s", f->name);
        return false;
    }
    // Ownership moves with the bytes: no reference is added, and the tags are cleared so that the
    // stack copy cannot be released or read as a variable a second time. The caller now has to
    // free v.
    std::memcpy(v, *sp, 16);
    VmClearTags(f, *sp, 16);
    *sp += 16;
    return true;
}

// Decodes a variable reference, popping index and instance code as the
// reference says (and the stack target or container and key of -9 and -10).
// False (after the error) when the stack is short.
bool VmDecodeRef(uint32_t word, uint32_t ref, uint8_t** sp, VMFrame* f, VmRef* out) {
    RValue_InitUndefined(&out->target);
    RValue_InitUndefined(&out->key);
    out->slot = int32_t(ref & kVarRefSlotMask);
    out->index = kArrayIndexWhole;
    // An index word lies on the stack when the reference has an index, and also when bit 28 is
    // set. In the second case the word has to be taken off to reach what is below it, but its
    // value is used only if the reference really has an index.
    if ((ref & kVarRefNoIndex) == 0 || (ref & (1u << 28)) != 0) {
        if (!VmHave(*sp, f, 4)) return false;
        int32_t idx = VmRead<int32_t>(*sp);
        *sp += 4;
        if ((ref & kVarRefNoIndex) == 0) out->index = idx;
    }
    if (ref & kVarRefInstanceInWord) {
        // The low 16 bits are sign-extended, so 0xFFF9 in the word becomes the code -7.
        out->inst = int16_t(word & 0xFFFF);
    } else {
        if (!VmHave(*sp, f, 4)) return false;
        out->inst = VmRead<int32_t>(*sp);
        *sp += 4;
    }
    // Instance ids are counted from 100000; one past the int32 range names no
    // instance.
    if (ref & kVarRefInstanceId) out->inst = out->inst > INT32_MAX - 100000 ? kVMNoone : out->inst + 100000;
    if (out->inst == kVMStackTarget) return VmTakeVar(sp, f, &out->target);
    if (out->inst == kVMStackContainer) {
        if (!VmTakeVar(sp, f, &out->target)) return false;
        if (!VmTakeVar(sp, f, &out->key)) {
            // The target has already left the stack at this point, so when the key is missing it
            // must be released here or its reference would be lost.
            VmRefFree(out);
            return false;
        }
    }
    return true;
}

// self and other are declared as instances but may just as well point at a struct, for example
// when a method is bound to one. Code that needs a real instance tests the object's kind first, as
// DoPushBuiltin does.
QXObjectBase* VmObject(CInstance* p) { return reinterpret_cast<QXObjectBase*>(p); }

// The owner of a stack target or container, for messages.
const char* VmOwnerName(const RValue* t) {
    if (RValue_Kind(t) == VALUE_OBJECT && t->pObj != nullptr &&
        t->pObj->className != nullptr)
        return t->pObj->className;
    return "<unknown_object>";
}

const char* VmSlotName(int32_t slot) {
    const char* n = Variable_GetName(slot);
    return n != nullptr ? n : "<unknown variable>";
}

// A target that cannot be resolved: undefined when bad references are
// ignored, else the script reference error.
bool VmUnresolved(const RValue* t, const VmRef& r, RValue* result) {
    // Ignoring the reference counts as a successful read of undefined, which is why this returns
    // true. The other way out throws and does not come back.
    if (g_VMBadRefsIgnore) {
        RValue_InitUndefined(result);
        return true;
    }
    char text[512];
    std::snprintf(text, sizeof text, "Variable %s.%s(%d, %d) cannot be resolved.", VmOwnerName(t), VmSlotName(r.slot),
                  r.slot, r.index);
    JS_ThrowReferenceError(text);
}

// The object a stack target designates, or null (after the error unless
// nothing but the no-instance flag applies).
QXObjectBase* VmTargetObject(const RValue* t, bool* reported) {
    *reported = false;
    switch (RValue_Kind(t)) {
    // A raw pointer (an array item reference among them) is not taken as an
    // object: nothing here can tell what it points at.
    case VALUE_OBJECT: return t->pObj;
    case VALUE_PTR:
        VM_Error("Unable to use a pointer as struct");
        *reported = true;
        return nullptr;
    case VALUE_STRING:
        VM_Error("Unable to use string \"%s\" as struct", RValue_StringText(t));
        *reported = true;
        return nullptr;
    default: {
        // Anything else is taken as a number that names an instance or an object. Below 100000 it
        // is an object index and the text of the error says so.
        const int32_t n = RValue_ToInt32(t);
        CInstance* i = Instance_FindForTarget(nullptr, nullptr, n);
        if (i == nullptr) {
            VM_Error(n < 100000 ? "Unable to find instance for object index %d" : "Unable to get object for index %d\n", n);
            *reported = true;
        }
        return reinterpret_cast<QXObjectBase*>(i);
    }
    }
}

// The owner of a variable for messages: the object's class name, "global",
// "local", the code of statics or the object index's name.
const char* VmOwnerFor(const VmRef& r, VMFrame* f) {
    QXObjectBase* o = nullptr;
    switch (r.inst) {
    case kVMSelf: o = VmObject(f->self); break;
    case kVMOther: o = VmObject(f->other); break;
    case kVMGlobal: return "global";
    case kVMLocal: return "local";
    case kVMStatic: return f->name;
    case kVMStackTarget: case kVMStackContainer: return VmOwnerName(&r.target);
    default:
        if (r.inst >= 0 && r.inst < 100000) return Object_Name(r.inst);
        return "<unknown_object>";
    }
    // A missing self or other, or an object without a class name, is shown by the same
    // placeholder, so building an error message cannot itself fail on a null.
    return o != nullptr && o->className != nullptr ? o->className : "<unknown_object>";
}

bool VmBuiltinRow(int32_t slot) {
    if (slot >= g_BuiltinVariableCount) {
        VM_Error("builtin variable index %d out of range %d", slot, g_BuiltinVariableCount);
        return false;
    }
    return true;
}

// The static struct of the running code, made on first use.
QXObjectBase* VmStatics(VMFrame* f) {
    if (f->code == nullptr) return nullptr;
    // The struct hangs on the code and not on the call, so every call and every recursion level of
    // the same code sees the same statics.
    if (f->code->staticStruct == nullptr) f->code->staticStruct = Method_CreateStaticStruct();
    return f->code->staticStruct;
}

// The backing object that holds the arguments of the scope depth levels
// out: the locals' outer-scope link followed depth times, then that scope's
// "Arguments" object (member 0) and its backing object (member 1). Null
// when the chain ends early.
QXObjectBase* VmArgScopeBacking(VMFrame* f, int32_t depth) {
    QXObjectBase* o = f->locals;
    // With depth 2 the loop follows two links, from the running code's locals to the enclosing
    // scope and on to the one around that. Each step accepts only a link that holds an object, and
    // a null from any step falls through both loops to the return.
    for (int32_t k = 0; k < depth && o != nullptr; ++k) {
        const RValue* link = o->FindVariableBySlot(kVMOuterScopeSlot);
        o = link != nullptr && RValue_Kind(link) == VALUE_OBJECT ? link->pObj : nullptr;
    }
    for (int32_t slot : {0, 1}) {
        if (o == nullptr) break;
        const RValue* m = o->FindVariableBySlot(slot);
        o = m != nullptr && RValue_Kind(m) == VALUE_OBJECT ? m->pObj : nullptr;
    }
    return o;
}

// The text of an array-style access key; false when it has none.
bool VmKeyText(const RValue* key, std::string* out) {
    if (RValue_Kind(key) == VALUE_STRING) {
        *out = RValue_StringText(key);
        return true;
    }
    // Numbers, bools, undefined and null have a text that can serve as a member name. Arrays,
    // structs and pointers do not, and the caller reports that.
    switch (RValue_Kind(key)) {
    case VALUE_NUMBER: case VALUE_INT32: case VALUE_INT64: case VALUE_BOOL: case VALUE_UNDEFINED: case VALUE_NULL: break;
    default: return false;
    }
    RValue text;
    RValue_InitUnset(&text);
    const bool done = JS_ToString(&text, key) == kJSDone && RValue_Kind(&text) == VALUE_STRING;
    if (done) *out = RValue_StringText(&text);
    // The temporary is freed on both outcomes, after its text has been copied out, since the
    // conversion may have produced a new string record.
    RValue_FreeIfCounted(&text);
    return done;
}

inline bool VmIsArrayObject(const QXObjectBase* o) {
    return o != nullptr && o->className != nullptr && std::strcmp(o->className, "Array") == 0;
}

// Reads the variable into result; false when it could not be read. An
// error already raised sets f->failed.
bool VmReadVar(const VmRef& r, VMFrame* f, RValue* result) {
    // DoPush reads this flag to choose between its error messages, so it has to be cleared before
    // each read, or an earlier failure would be reported for this one.
    g_VariableNoInstance = 0;
    switch (r.inst) {
    case kVMSelf: case kVMOther: {
        QXObjectBase* o = VmObject(r.inst == kVMSelf ? f->self : f->other);
        if (o == nullptr) return false;
        // The answer of the lookup is ignored on purpose: a member that does not exist leaves
        // result unset, and DoPush turns that into the "not set before reading" error with the
        // variable's name.
        Variable_GetOnObject(o, r.slot, r.index, result, false, false);
        return true;
    }
    case kVMLocal:
        if (f->locals == nullptr) return false;
        Variable_GetOnObject(f->locals, r.slot, r.index, result, false, false);
        return true;
    case kVMGlobal: return Variable_GetGlobal(r.slot, r.index, result, false, false);
    case kVMArgument: {
        int32_t n = 0, element = kArrayIndexWhole;
        if (!VmArgumentOf(r.slot, r.index, &n, &element)) return false;
        // Reading an argument that was not passed gives undefined and no error, and so does
        // "argument" without an index, for which n is -1. Writing such an argument fails instead;
        // see VmWriteVar.
        if (n < 0 || n >= f->argc) {
            RValue_InitUndefined(result);
            return true;
        }
        RValue arg = VmLoadVar(f->args + 16 * n);
        if (element == kArrayIndexWhole) {
            // The argument stays on the stack for later reads, so the value pushed has to be a
            // copy with a reference of its own.
            RValue_CopyInit(result, &arg);
            return true;
        }
        return Variable_GetArrayElement(result, &arg, nullptr, element, false, false);
    }
    case kVMBuiltin:
        // The order of the tests matters: a declared global wins over a builtin variable, slots
        // below 10000 are builtin rows, and whatever is left is an ordinary member of self.
        if (Variable_IsDeclaredGlobal(r.slot)) return Variable_GetGlobal(r.slot, r.index, result, false, false);
        if (r.slot < 10000) {
            if (!VmBuiltinRow(r.slot)) return false;
            // Off an instance an instance row is self's ordinary member.
            if (!Variable_BuiltIn_OffAnInstance(f->self, r.slot))
                return Variable_BuiltIn_Get(f->self, r.slot, r.index, result);
        }
        if (f->self == nullptr) return false;
        Variable_GetOnObject(VmObject(f->self), r.slot, r.index, result, false, false);
        return true;
    case kVMSelfOrLocal:
        // Locals are asked first, and only for slots from 100000 up. If the local is unset, result
        // is reset and the name is looked up on self.
        if (r.slot >= 100000 && f->locals != nullptr &&
            Variable_GetOnObject(f->locals, r.slot, r.index, result, false, false) && !RValue_IsUnset(result))
            return true;
        RValue_InitUnset(result);
        if (f->self == nullptr) return false;
        Variable_GetOnObject(VmObject(f->self), r.slot, r.index, result, false, false);
        return true;
    case kVMStatic: {
        QXObjectBase* o = VmStatics(f);
        if (o == nullptr) return false;
        Variable_GetOnObject(o, r.slot, r.index, result, false, false);
        return true;
    }
    case kVMArgScope: {
        // The slot packs two numbers: the number of scopes to go outwards in bits 8 to 15 and the
        // argument's number in bits 0 to 7. 0x0203 means argument 3 of the scope two levels out;
        // depth 0 is the running function and is read straight from the stack.
        const int32_t depth = (r.slot >> 8) & 0xFF, n = r.slot & 0xFF;
        if (depth != 0) {
            QXObjectBase* backing = VmArgScopeBacking(f, depth);
            if (backing == nullptr) {
                VM_Error("Unable to find any instance for argument scope '%d / %d'", depth, n);
                return false;
            }
            const RValue* cell = backing->FindVariableBySlot(n);
            // The backing object may lack a cell for an argument that was not passed, and the read
            // then gives undefined, like a missing argument at depth 0.
            if (cell == nullptr || RValue_IsUnset(cell)) RValue_InitUndefined(result);
            else RValue_CopyInit(result, cell);
            return true;
        }
        if (n >= f->argc) {
            RValue_InitUndefined(result);
        } else {
            const RValue arg = VmLoadVar(f->args + 16 * n);
            RValue_CopyInit(result, &arg);
        }
        return true;
    }
    case kVMStackTarget: {
        if (RValue_IsUnset(&r.target) || RValue_Kind(&r.target) == VALUE_UNDEFINED) return VmUnresolved(&r.target, r, result);
        bool reported = false;
        QXObjectBase* o = VmTargetObject(&r.target, &reported);
        if (o == nullptr) return false;
        Variable_GetOnObject(o, r.slot, r.index, result, false, false);
        return true;
    }
    case kVMStackContainer: {
        const RValue* c = &r.target;
        switch (RValue_Kind(c)) {
        case VALUE_ARRAY:
            // The key of an array is turned into an integer index, and the element read reports an
            // index out of range through g_IndexFailure, from which DoPush builds its message.
            return Variable_GetArrayElement(result, const_cast<RValue*>(c), nullptr, RValue_ToInt32(&r.key), false, false);
        case VALUE_OBJECT: {
            if (c->pObj == nullptr) return false;
            // "Array" objects are indexed by the key itself.
            if (VmIsArrayObject(c->pObj)) {
                if (!JS_GetElement(c, &r.key, result)) RValue_InitUndefined(result);
                return true;
            }
            std::string name;
            if (!VmKeyText(&r.key, &name)) {
                VM_Error("could not convert array-style access key to a string");
                return false;
            }
            // The property get (getters run); a member the hooks do not
            // know is read by its slot.
            RValue_InitUnset(result);
            JS_GetValue(c->pObj, result, name.c_str());
            if (RValue_IsUnset(result)) {
                const int32_t slot = Variable_FindSlot(name.c_str());
                if (slot < 0 || !Variable_GetOnObject(c->pObj, slot, kArrayIndexWhole, result, false, false) ||
                    RValue_IsUnset(result))
                    RValue_InitUndefined(result);
            }
            return true;
        }
        case VALUE_UNDEFINED:
        case VALUE_UNSET: return VmUnresolved(c, r, result);
        default: {
            bool reported = false;
            QXObjectBase* o = VmTargetObject(c, &reported);
            if (o == nullptr) return false;
            Variable_GetOnObject(o, r.slot, r.index, result, false, false);
            return true;
        }
        }
    }
    case -14: return true;  // stays unset: the not-set error follows
    case kVMNoone: g_VariableNoInstance = 1; return false;
    default:
        if (r.inst >= 0 || r.inst == kVMAll || r.inst == -11 || r.inst == -12)
            return Variable_GetOnId(r.inst, r.slot, r.index, result, false, false);
        return false;
    }
}

// The plain whole member of a locals object (a struct, never an instance:
// no builtin variables, no managed-object checks) that holds neither an
// accessor nor an array; null for anything the general routines must see.
inline RValue* VmPlainLocal(QXObjectBase* locals, int32_t slot) {
    // The cell that comes back points into the locals object. Use it before doing anything that
    // could add or remove members, and do not keep it beyond the instruction.
    if (locals == nullptr || locals->kind != OBJECT_KIND_STRUCT) return nullptr;
    RValue* cell = locals->FindVariableBySlot(slot);
    if (cell == nullptr) return nullptr;
    const uint32_t kind = RValue_Kind(cell);
    if (kind == VALUE_UNSET || kind == VALUE_ARRAY || HoldsPropertyAccessorCell(cell)) return nullptr;
    return cell;
}

// The reads of a variable that the general path would make with no error
// and no routine but a copy: an argument of the running function, and a
// local's whole value (VmPlainLocal). Null when the general path must run
// (it then sees the stack as it was).
inline uint8_t* VmFastPush(uint32_t word, uint32_t ref, uint8_t* sp, VMFrame* f) {
    // Requires that the scope comes from the instruction word, that it is no instance id, and that
    // no extra word (bit 28) lies on the stack. Any other shape needs VmDecodeRef to pop things in
    // the right order.
    if ((ref & (kVarRefInstanceInWord | kVarRefInstanceId | (1u << 28))) != kVarRefInstanceInWord) return nullptr;
    const int32_t inst = int16_t(word & 0xFFFF);
    RValue value;
    uint8_t* at = sp;
    if (inst == kVMArgument) {
        // Only "argument" with an index: the argument0-15 slots and the
        // others take the general path.
        if (int32_t(ref & kVarRefSlotMask) != g_ArgumentRelativeRow + 1) return nullptr;
        int32_t index = kArrayIndexWhole;
        if ((ref & kVarRefNoIndex) == 0) {
            // Too little stack is not reported here. Null sends the caller to the general path,
            // which meets the same shortage and raises the error; since at is a copy, sp has not
            // moved.
            if (sp + 4 > f->marker) return nullptr;
            index = VmRead<int32_t>(sp);
            at += 4;
        }
        const int32_t n = index == kArrayIndexWhole ? -1 : index;
        if (n < 0 || n >= f->argc) {
            RValue_InitUndefined(&value);
        } else {
            const RValue arg = VmLoadVar(f->args + 16 * n);
            if (RValue_IsUnset(&arg)) return nullptr;
            const uint32_t kind = RValue_Kind(&arg);
            // Kinds that own nothing are copied as plain words. Counted kinds need their own
            // reference, and an accessor goes through the full copy as well.
            if (!RValue_KindIsCounted(kind) && kind != VALUE_ACCESSOR) value = arg;
            else RValue_CopyInit(&value, &arg);
        }
    } else if (inst == kVMLocal && (ref & kVarRefNoIndex) != 0) {
        const RValue* cell = VmPlainLocal(f->locals, int32_t(ref & kVarRefSlotMask));
        if (cell == nullptr) return nullptr;
        RValue_InitUnset(&value);
        RValue_Assign(&value, cell);
    } else {
        return nullptr;
    }
    // The general path clears both of these before it reads, so the fast path does too. Otherwise
    // a later error could be explained by a stale failure.
    g_VariableNoInstance = 0;
    g_IndexFailure.failed = 0;
    // When an index was popped, at stands 4 bytes above the old sp here, so the new item starts 12
    // bytes below it and overwrites the index. Without an index it starts 16 bytes below.
    at -= 16;
    VmStoreVar(at, value);
    VmMarkPushedVar(f, at);
    return at;
}

uint8_t* DoPush(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    // The pushes do not test for room. They count on the low end of the block being kept at least
    // 1024 bytes away between instructions, as VmPair shows; an instruction that can push more
    // than that has to call VM_EnsureStack, as DoDup does.
    switch (VmType1(word)) {
    case kVMDouble: case kVMInt64: sp -= 8; std::memcpy(sp, operand, 8); VmClearTags(f, sp, 8); return sp;
    case kVMFloat: case kVMInt32: case kVMBool: sp -= 4; std::memcpy(sp, operand, 4); VmClearTags(f, sp, 4); return sp;
    // The constant sits in the instruction word itself, so there is no operand to read. It is
    // sign-extended and takes a full 4-byte item.
    case kVMInt16: sp -= 4; VmWrite<int32_t>(sp, int16_t(word & 0xFFFF)); VmClearTags(f, sp, 4); return sp;
    case kVMString: case kVMDebugString: {
        // valid tells an entry that exists but has no text from an index out of range. The first
        // is pushed as a null record with a string tag, which the readers treat as an empty
        // string; the second is an error.
        bool valid = false;
        const char* text = VmType1(word) == kVMDebugString ? VM_ExpressionStringAt(VmRead<uint32_t>(operand), &valid)
                                                           : VM_StringAt(VmRead<uint32_t>(operand), &valid);
        if (!valid) {
            VM_Error("String index %u out of range in %s", VmRead<uint32_t>(operand), f->name);
            return sp;
        }
        sp -= 8;
        VmWrite<RefCountedString*>(sp, text != nullptr ? VmNewString(text) : nullptr);
        VmMarkStr(f, sp);
        return sp;
    }
    case kVMVariable: {
        if (uint8_t* at = VmFastPush(word, VmRead<uint32_t>(operand), sp, f)) return at;
        VmRef r;
        // From here sp may already have moved past the index, the instance code and the target,
        // and r owns what was taken. Each way out below therefore frees r once.
        if (!VmDecodeRef(word, VmRead<uint32_t>(operand), &sp, f, &r)) return sp;
        RValue value;
        RValue_InitUnset(&value);
        bool ok;
        g_IndexFailure.failed = 0;
        try {
            ok = VmReadVar(r, f, &value);
        } catch (...) {
            VmRefFree(&r);
            throw;
        }
        VmRefFree(&r);
        if (!ok) {
            RValue_FreeIfCounted(&value);
            // When the read has already ended the run with an error of its own, a second message
            // would only hide the first.
            if (f->failed) return sp;
            if (g_IndexFailure.failed)
                VM_Error("Push :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)",
                         g_IndexFailure.index, g_IndexFailure.length, r.inst, VmSlotName(r.slot), r.slot, r.index);
            else if (g_VariableNoInstance)
                VM_Error("Unable to find any instance for object index '%d' name '%s'", r.inst, Object_Name(r.inst));
            else
                VM_Error("Push :: Execution Error - Variable Get %d.%s(%d, %d)", r.inst, VmSlotName(r.slot), r.slot, r.index);
            return sp;
        }
        if (RValue_IsUnset(&value)) {
            VM_Error("Variable %s.%s(%d, %d) not set before reading it.", VmOwnerFor(r, f), VmSlotName(r.slot), r.slot,
                     r.index);
            return sp;
        }
        sp -= 16;
        // The value's reference moves to the stack with the bytes, so the local variable is not
        // freed on this path.
        std::memcpy(sp, &value, 16);
        VmMarkVar(f, sp);
        return sp;
    }
    default: return sp;
    }
}

uint8_t* VmPushMember(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f, bool global) {
    (void)word;
    // Only the slot is used from the operand; the scope is fixed by the opcode and the member is
    // always read whole.
    int32_t slot = int32_t(VmRead<uint32_t>(operand) & kVarRefSlotMask);
    RValue value;
    RValue_InitUnset(&value);
    bool ok = global ? Variable_GetGlobal(slot, kArrayIndexWhole, &value, false, false)
                     : (f->locals != nullptr && (Variable_GetOnObject(f->locals, slot, kArrayIndexWhole, &value, false, false), true));
    if (!ok || RValue_IsUnset(&value)) {
        RValue_FreeIfCounted(&value);
        if (global) VM_Error("global variable name '%s' index (%d) not set before reading it.", VmSlotName(slot), slot);
        else VM_Error("local variable %s(%d) not set before reading it.", VmSlotName(slot), slot);
        return sp;
    }
    sp -= 16;
    std::memcpy(sp, &value, 16);
    VmMarkVar(f, sp);
    return sp;
}

uint8_t* DoPushLocal(uint32_t w, uint8_t* sp, const uint8_t* op, VMFrame* f) { return VmPushMember(w, sp, op, f, false); }
uint8_t* DoPushGlobal(uint32_t w, uint8_t* sp, const uint8_t* op, VMFrame* f) { return VmPushMember(w, sp, op, f, true); }

// The builtin variable's getter, with self when self is an instance. Off an
// instance an instance row is self's ordinary member (undefined with no self).
uint8_t* DoPushBuiltin(uint32_t, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    const int32_t slot = int32_t(VmRead<uint32_t>(operand) & kVarRefSlotMask);
    if (slot >= g_BuiltinVariableCount) {
        VM_Error("DoPushBuiltin :: variable index is out of range %d max is %d", slot, g_BuiltinVariableCount);
        return sp;
    }
    // A struct as self is passed on as null, because the getters of builtin variables expect an
    // instance when they get a self at all.
    CInstance* self = f->self != nullptr && VmObject(f->self)->kind == OBJECT_KIND_INSTANCE ? f->self : nullptr;
    RValue value;
    RValue_InitUnset(&value);
    const bool read = Variable_BuiltIn_OffAnInstance(f->self, slot)
                          ? Variable_GetOnObject(VmObject(f->self), slot, kArrayIndexWhole, &value, false, false)
                          : Variable_BuiltIn_Get(self, slot, kArrayIndexWhole, &value);
    if (!read || RValue_IsUnset(&value)) {
        RValue_FreeIfCounted(&value);
        // A builtin variable that cannot be read is pushed as undefined, with no error. This
        // differs from DoPush, where an unset value ends in one.
        RValue_InitUndefined(&value);
    }
    sp -= 16;
    std::memcpy(sp, &value, 16);
    VmMarkVar(f, sp);
    return sp;
}

// Does the same as the int16 case of DoPush. As an opcode of its own it can be recognised by its
// handler alone, which the fusion table and VM_BuildSupers rely on.
uint8_t* DoPushImmediate(uint32_t word, uint8_t* sp, const uint8_t*, VMFrame* f) {
    sp -= 4;
    VmWrite<int32_t>(sp, int16_t(word & 0xFFFF));
    VmClearTags(f, sp, 4);
    return sp;
}

// Takes the value of type t at sp as a variable; false for types that
// carry none.
bool VmTakeValue(uint32_t t, uint8_t** sp, VMFrame* f, RValue* v) {
    int32_t s = VM_StackSize(t);
    // The accepted types are listed one by one, so float, int16 and debug strings are refused even
    // though they take up stack space.
    if (t != kVMDouble && t != kVMInt32 && t != kVMInt64 && t != kVMBool && t != kVMVariable && t != kVMString) {
        VM_Error("Pop :: Execution Engine");
        return false;
    }
    if (!VmHave(*sp, f, s)) return false;
    if ((t == kVMVariable && !VmIsVar(f, *sp)) || (t == kVMString && !VmIsStr(f, *sp))) {
        VM_Error("Pop :: Execution Engine");
        return false;
    }
    switch (t) {
    case kVMDouble: RValue_FromReal(v, VmRead<double>(*sp)); break;
    // A typed int32 is stored as a real, so a script that assigns an integer constant finds a real
    // in the variable. An int64 keeps its kind here.
    case kVMInt32: RValue_FromReal(v, VmRead<int32_t>(*sp)); break;
    case kVMInt64: v->v64 = VmRead<int64_t>(*sp); v->flags = 0; v->kind = VALUE_INT64; break;
    case kVMBool: RValue_FromBool(v, VmRead<int32_t>(*sp) != 0); break;
    // The value moves off the stack without a new reference, for variables and strings alike, so
    // whoever called this must free v.
    case kVMVariable: std::memcpy(v, *sp, 16); break;
    case kVMString: v->pRefString = VmRead<RefCountedString*>(*sp); v->flags = 0; v->kind = VALUE_STRING; break;
    }
    *sp += s;
    return true;
}

bool VmWriteVar(const VmRef& r, VMFrame* f, const RValue* value) {
    // A limit of 0 or less means no limit. True is returned after the error because false would
    // make DoPop add a second message.
    if (g_VMMaxArrayIndex > 0 && r.index != kArrayIndexWhole && r.index > g_VMMaxArrayIndex) {
        VM_Error("Pop :: Execution Error - array index %d past the limit of %d", r.index, g_VMMaxArrayIndex);
        return true;
    }
    // false means that the write failed and nothing has been said, and DoPop then reports it. true
    // means that it was done, was dropped on purpose, or has already been reported. The value
    // still belongs to the caller in each case.
    switch (r.inst) {
    case kVMSelf: case kVMOther: {
        QXObjectBase* o = VmObject(r.inst == kVMSelf ? f->self : f->other);
        return o != nullptr && Variable_SetOnObject(o, r.slot, r.index, value);
    }
    case kVMLocal:
        if (f->locals == nullptr) return true;
        return Variable_SetOnObject(f->locals, r.slot, r.index, value);
    case kVMGlobal: Variable_SetGlobal(r.slot, r.index, value); return true;
    case kVMArgument: {
        int32_t n = 0, element = kArrayIndexWhole;
        if (!VmArgumentOf(r.slot, r.index, &n, &element) || n < 0 || n >= f->argc) return false;
        if (element == kArrayIndexWhole) {
            VmAssignArg(f, n, value);
            return true;
        }
        // The argument is worked on as an aligned copy and written back, so that whatever the
        // element write leaves in it, for instance another array record, reaches the stack. No
        // reference is added or dropped by the two copies.
        RValue arg = VmLoadVar(f->args + 16 * n);
        Variable_SetArrayElement(&arg, value, nullptr, element);
        VmStoreVar(f->args + 16 * n, arg);
        return !g_IndexFailure.failed;
    }
    case kVMBuiltin:
        if (Variable_IsDeclaredGlobal(r.slot)) {
            Variable_SetGlobal(r.slot, r.index, value);
            return true;
        }
        if (r.slot < 10000) {
            if (!VmBuiltinRow(r.slot)) return true;
            if (!Variable_BuiltIn_OffAnInstance(f->self, r.slot)) {
                // A row without a setter is a read-only variable.
                if (g_BuiltinVariables[r.slot].setter == nullptr) {
                    Error_Raise("unable to set built in variable %s\n", Variable_BuiltIn_GetName(r.slot));
                    return false;
                }
                return Variable_BuiltIn_Set(f->self, r.slot, r.index, value);
            }
        }
        return f->self != nullptr && Variable_SetOnObject(VmObject(f->self), r.slot, r.index, value);
    case kVMSelfOrLocal:
        if (Variable_IsDeclaredGlobal(r.slot)) {
            Variable_SetGlobal(r.slot, r.index, value);
            return true;
        }
        return f->self != nullptr && Variable_SetOnObject(VmObject(f->self), r.slot, r.index, value);
    case kVMStatic: {
        QXObjectBase* o = VmStatics(f);
        return o != nullptr && Variable_SetOnObject(o, r.slot, r.index, value);
    }
    case kVMArgScope: {
        const int32_t depth = (r.slot >> 8) & 0xFF, n = r.slot & 0xFF;
        if (depth != 0) {
            QXObjectBase* backing = VmArgScopeBacking(f, depth);
            if (backing == nullptr) {
                VM_Error("Unable to find any instance for argument scope '%d / %d'", depth, n);
                return true;
            }
            GCRootScope root(backing);
            RValue_Assign(backing->GetOrCreateVariableDirect(n), value);
            return true;
        }
        // An argument that was not passed has no place on the stack to write to, so the assignment
        // fails instead of making one.
        if (n >= f->argc) return false;
        VmAssignArg(f, n, value);
        return true;
    }
    case kVMStackTarget: {
        const RValue* t = &r.target;
        switch (RValue_Kind(t)) {
        case VALUE_NUMBER: case VALUE_INT32: case VALUE_INT64: case VALUE_BOOL: case VALUE_REF:
            // A number as the target is an instance id or object index, and the write goes to what
            // it names.
            return Variable_SetOnIntTarget(RValue_ToInt32(t), r.slot, r.index, value);
        case VALUE_OBJECT: return t->pObj != nullptr && Variable_SetOnObject(t->pObj, r.slot, r.index, value);
        default:
            if (g_VMBadRefsIgnore) return true;
            VM_Error("Variable %s.%s(%d, %d) cannot be resolved.", VmOwnerName(t), VmSlotName(r.slot), r.slot, r.index);
            return true;
        }
    }
    case kVMStackContainer: {
        RValue* c = const_cast<RValue*>(&r.target);
        switch (RValue_Kind(c)) {
        case VALUE_ARRAY: Variable_SetArrayElement(c, value, nullptr, RValue_ToInt32(&r.key)); return true;
        case VALUE_OBJECT: {
            QXObjectBase* o = c->pObj;
            if (o == nullptr) return false;
            std::string name;
            if (!VmKeyText(&r.key, &name)) {
                VM_Error("could not convert array-style access key to a string");
                return true;
            }
            // A member holding an accessor runs its setter; anything else
            // goes through the property put ("Array" objects store digit
            // names by index).
            const RValue* own = o->FindVariable(name.c_str());
            if (own != nullptr && RValue_Kind(own) == VALUE_OBJECT && own->pObj != nullptr &&
                own->pObj->kind == OBJECT_KIND_ACCESSOR_PAIR) {
                // These are borrowed copies with no reference of their own: the caller still owns
                // the value and the object still owns the pair, so neither may be freed here.
                RValue pair = *own;
                RValue argument = *value;
                GCRootScope root(own->pObj);
                Accessor_CallSetter(reinterpret_cast<CInstance*>(o), &argument, &pair);
                return true;
            }
            // An object with no put hook and no prototype, and that is no "Array", has nothing
            // that could intercept the write. The name is turned into a slot, made if it is new,
            // and the member is set directly.
            if (o->putProperty == nullptr && !VmIsArrayObject(o) && o->prototype == nullptr) {
                const int32_t slot = Variable_FindOrAddSlot(name.c_str());
                return slot >= 0 && Variable_SetOnObject(o, slot, kArrayIndexWhole, value);
            }
            JS_Put(o, value, name.c_str(), false);
            return true;
        }
        default:
            if (g_VMBadRefsIgnore) return true;
            VM_Error("Variable %s[%s](%d, %d) cannot be resolved.", VmOwnerName(c),
                     RValue_Kind(&r.key) == VALUE_STRING ? RValue_StringText(&r.key) : "?", r.slot, r.index);
            return true;
        }
    }
    default:
        if (r.inst >= 0) return Variable_SetOnIntTarget(r.inst, r.slot, r.index, value);
        VM_Error("Pop :: Execution Error - Variable references invalid object (%d).%s", r.inst, VmSlotName(r.slot));
        return true;
    }
}

// The delete form of pop: removes the member a stack target or container
// names (through the object's property delete) and pushes the answer as a
// bool; a local answers whether it is undefined, an enclosing scope's
// argument false.
uint8_t* VmDelete(uint32_t word, uint32_t ref, uint8_t* sp, VMFrame* f) {
    VmRef r;
    if (!VmDecodeRef(word, ref, &sp, f, &r)) return sp;
    // The values taken by VmDecodeRef are released on every way out, including the early return
    // and the exceptions thrown further down.
    struct Free {
        VmRef* r;
        ~Free() { VmRefFree(r); }
    } release{&r};
    bool answer = false;
    switch (r.inst) {
    case kVMStackTarget: case kVMStackContainer: {
        if (RValue_IsUnset(&r.target)) JS_ThrowReferenceError("Cannot find variable to delete");
        QXObjectBase* o = RValue_Kind(&r.target) == VALUE_OBJECT ? r.target.pObj : nullptr;
        // Deleting a member of something that is not an object is no error; the answer is simply
        // false.
        if (o == nullptr) break;
        std::string name;
        if (r.inst == kVMStackContainer) {
            if (!VmKeyText(&r.key, &name)) {
                VM_Error("could not convert array-style access key to a string");
                return sp;
            }
        } else {
            name = VmSlotName(r.slot);
        }
        RValue out;
        RValue_InitUndefined(&out);
        // An object's own delete routine takes precedence over the common one.
        answer = (o->deleteProperty != nullptr ? o->deleteProperty : JS_DeleteProperty)(o, &out, name.c_str(), false);
        RValue_FreeIfCounted(&out);
        break;
    }
    case kVMLocal: {
        if (f->locals == nullptr) break;
        const RValue* cell = f->locals->FindVariableBySlot(r.slot);
        // A local is not removed. The answer just tells whether it exists and is undefined.
        answer = cell != nullptr && RValue_Kind(cell) == VALUE_UNDEFINED;
        break;
    }
    default: break;
    }
    sp -= 16;
    RValue answerValue;
    RValue_FromBool(&answerValue, answer);
    VmStoreVar(sp, answerValue);
    VmMarkVar(f, sp);
    return sp;
}

uint8_t* DoPop(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    const uint32_t t1 = VmType1(word), t2 = VmType2(word);
    if (t1 == kVMInt16) {
        // Stack move: the top s bytes go d bytes deeper.
        int32_t s = VM_StackSize(t2);
        // The two low bytes are signed counts of 4-byte words: d tells how far the item moves down
        // into the stack, and e how much is popped afterwards. For the exchange of two variables d
        // is 4 words, or 16 bytes. Negative counts are refused below.
        int32_t d = int8_t(word & 0xFF) * 4;
        int32_t e = int8_t((word >> 8) & 0xFF) * 4;
        if (d < 0 || e < 0 || !VmHave(sp, f, s + d) || !VmHave(sp + e, f, 0)) return sp;
        // Only the exchange of the top two items (d = s) keeps every item
        // whole; other distances would copy items twice.
        if (d != s || !VmHave(sp, f, 2 * d)) {
            if (d != s && !f->failed) VM_Error("Pop :: Execution Error - Instruction malformed");
            return sp;
        }
        uint8_t saved[16];
        uint8_t savedTags[4];
        // The top item is saved together with its tags, the lower one slides up into its place,
        // and the saved one is put underneath: A on top of B becomes B on top of A. Tags have to
        // travel with the bytes, or an exchanged variable would no longer be recognised.
        // References only change places, so no count changes.
        std::memcpy(saved, sp, size_t(s));
        std::memcpy(savedTags, VmTagAt(f, sp), size_t(s / 4));
        std::memmove(sp + d - s, sp + d, size_t(d));
        VmCopyTags(f, sp + d - s, sp + d, d);
        std::memcpy(sp + d, saved, size_t(s));
        std::memcpy(VmTagAt(f, sp + d), savedTags, size_t(s / 4));
        VmTrimTags(f, sp + d, s);
        return sp + e;
    }
    if (t1 != kVMVariable && t1 != kVMInt32) {
        VM_Error("Pop :: Execution Error - Instruction malformed");
        return sp;
    }
    // Bit 30 says that an operand follows the word. Without it there is no reference to read, and
    // the bytes after the word belong to the next instruction.
    if ((word & 0x40000000u) == 0) {
        VM_Error("Pop :: Execution Error - Instruction malformed");
        return sp;
    }
    uint32_t ref = VmRead<uint32_t>(operand);
    VmRef r;
    RValue value;
    if (t1 == kVMVariable && t2 == 8) return VmDelete(word, ref, sp, f);
    // The two forms differ in what lies on top. Here it is the index, instance code and target of
    // the reference, with the value beneath; in the other form the value is on top and the parts
    // of the reference lie beneath it.
    if (t1 == kVMVariable) {
        if (!VmDecodeRef(word, ref, &sp, f, &r)) return sp;
        if (!VmTakeValue(t2, &sp, f, &value)) {
            VmRefFree(&r);
            return sp;
        }
    } else {
        if (!VmTakeValue(t2, &sp, f, &value)) return sp;
        // The value-first form stores an int64 as a real.
        if (t2 == kVMInt64) RValue_FromReal(&value, double(value.v64));
        if (!VmDecodeRef(word, ref, &sp, f, &r)) {
            // The value has already left the stack, so when the reference cannot be decoded it has
            // to be released here.
            RValue_FreeIfCounted(&value);
            return sp;
        }
    }
    g_IndexFailure.failed = 0;
    bool ok = VmWriteVar(r, f, &value);
    // Frees only the target and the key. slot, index and inst are plain numbers and can still be
    // used in the messages below.
    VmRefFree(&r);
    RValue_FreeIfCounted(&value);
    if (!ok && !f->failed) {
        if (g_IndexFailure.failed)
            VM_Error("Pop :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)", g_IndexFailure.index,
                     g_IndexFailure.length, r.inst, VmSlotName(r.slot), r.slot, r.index);
        else
            VM_Error("Pop :: Execution Error - Variable set failed %s - read only variable?", VmSlotName(r.slot));
    }
    return sp;
}

uint8_t* DoPopLocal(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    uint32_t ref = VmRead<uint32_t>(operand);
    // A number over a number in an existing plain member: the assignment is
    // a copy of the value's words, with nothing to release or to tell the
    // collector.
    if ((ref & (kVarRefNoIndex | (1u << 28))) == kVarRefNoIndex && sp + 16 <= f->marker && VmIsVar(f, sp)) {
        const RValue value = VmLoadVar(sp);
        if (VmIsPlainNumber(RValue_Kind(&value))) {
            RValue* cell = VmPlainLocal(f->locals, int32_t(ref & kVarRefSlotMask));
            if (cell != nullptr && VmIsPlainNumber(RValue_Kind(cell))) {
                RValue_Assign(cell, &value);
                return sp + 16;
            }
        }
    }
    VmRef r;
    // The flag is forced so that the decoder takes the scope from the instruction word and pops no
    // instance code. The opcode already says that the target is a local, and the decoded scope is
    // not looked at.
    if (!VmDecodeRef(word, ref | kVarRefInstanceInWord, &sp, f, &r)) return sp;
    if (!VmHave(sp, f, 16)) return sp;
    if (!VmIsVar(f, sp)) {
        VM_Error("Pop :: Execution Engine");
        return sp;
    }
    RValue value = VmLoadVar(sp);
    if (f->locals != nullptr) Variable_SetOnObject(f->locals, r.slot, r.index, &value);
    // The variable was given a copy of the value, so the stack's own reference is released here,
    // also when the code has no locals and nothing was stored.
    RValue_FreeIfCounted(&value);
    VmStoreVar(sp, value);
    return sp + 16;
}

uint8_t* DoPopz(uint32_t word, uint8_t* sp, const uint8_t*, VMFrame* f) {
    const uint32_t t = VmType1(word);
    const int32_t s = VM_StackSize(t);
    if (!VmHave(sp, f, s)) return sp;
    if (t == kVMVariable) {
        // Without this check the free below could follow raw numbers as if they were a pointer.
        if (!VmIsVar(f, sp)) {
            VM_Error("DoPopNull : Could not find variable");
            return sp;
        }
        VmFreeVar(sp);
    } else if (t == kVMString || t == kVMDebugString) {
        if (VmIsStr(f, sp)) VmRelease(VmRead<RefCountedString*>(sp));
    }
    // Raw numbers need nothing but the move of sp. Cutting the tags of what was popped keeps a
    // released variable or string from being taken for a live one later.
    VmClearTags(f, sp, s);
    return sp + s;
}

// --- dup ----------------------------------------------------------------------------

uint8_t* DoDup(uint32_t word, uint8_t* sp, const uint8_t*, VMFrame* f) {
    const uint32_t t = (word >> 16) & 0xFF;
    const uint32_t v = word & 0xFFFF;
    // Bit 15 separates two instructions that share this opcode: with it set, two groups of items
    // change places; without it, the top items are duplicated.
    if (v & 0x8000) {
        int32_t unit = t == kVMInt32 ? 4 : (t == kVMVariable || t == kVMInt16) ? 16 : 0;
        if (unit == 0) {
            if (t <= 6) Error_Raise("Argument type %d currently unhandled by DoDup swap mode", int(t));
            return sp;
        }
        // The counts come from bits 0 to 10 (a) and bits 11 to 14 (b), in units of 4 or 16 bytes
        // depending on the type.
        int32_t a = int32_t(v & 0x7FF) * unit, b = int32_t((v >> 11) & 15) * unit;
        if (!VmHave(sp, f, a + b)) return sp;
        // The strings serve as byte buffers here. The constructor with an explicit length copies
        // zero bytes too.
        std::string tmp(reinterpret_cast<char*>(sp), size_t(a + b));
        std::string tags(reinterpret_cast<char*>(VmTagAt(f, sp)), size_t((a + b) / 4));
        // Swap: the top a units and the b below change places; type 15: the
        // a units below the top b units move to the top.
        const int32_t first = t == kVMInt16 ? b : a;
        // first is the number of bytes on top that go underneath, and second is the rest. With
        // variables X, Y, Z from the top down, a = 1 and b = 2, the plain form gives Y, Z, X. For
        // the other type first is b, so the same counts move X and Y under Z and give Z, X, Y.
        const int32_t second = a + b - first;
        std::memcpy(sp, tmp.data() + first, size_t(second));
        std::memcpy(sp + second, tmp.data(), size_t(first));
        std::memcpy(VmTagAt(f, sp), tags.data() + first / 4, size_t(second / 4));
        std::memcpy(VmTagAt(f, sp + second), tags.data(), size_t(first / 4));
        VmTrimTags(f, sp, second);
        VmTrimTags(f, sp + second, first);
        return sp;
    }
    const int32_t s = VM_StackSize(t & 15);
    if (t > 15 || s == 0) return sp;
    // The low byte holds the count less one, so 0 duplicates a single item and 1 duplicates the
    // top two as a group, keeping their order.
    const int32_t bytes = (int32_t(v & 0xFF) + 1) * s;
    if (!VmHave(sp, f, bytes)) return sp;
    // Growing can move the block to another address, so sp must be taken from the return value,
    // and pointers into the old block are of no use afterwards.
    sp = VM_EnsureStack(sp, f, bytes);
    if (f->failed) return sp;
    // All items are checked before the first is copied, so an error leaves neither half a copy nor
    // a reference too many.
    for (int32_t k = 0; k < bytes; k += s) {
        if ((t == kVMVariable && !VmIsVar(f, sp + k)) || (t == kVMString && !VmIsStr(f, sp + k))) {
            VM_Error("DoDup :: Execution Error - item %d is not of type %d", k / s, int(t));
            return sp;
        }
    }
    uint8_t* to = sp - bytes;
    std::memcpy(to, sp, size_t(bytes));
    // A copy of raw items is raw: only variables and strings are copied
    // as values (below), so no value is held twice.
    if (t == kVMVariable || t == kVMString) VmCopyTags(f, to, sp, bytes);
    else VmClearTags(f, to, bytes);
    if (t == kVMVariable) {
        for (int32_t k = 0; k < bytes; k += 16) {
            const RValue item = VmLoadVar(to + k);
            RValue copy;
            // The bytes copied above hold the same references as the originals. This gives each
            // copy its own count, so that both can be freed.
            RValue_CopyInit(&copy, &item);
            VmStoreVar(to + k, copy);
        }
    } else if (t == kVMString) {
        for (int32_t k = 0; k < bytes; k += 8) {
            RefCountedString* s0 = VmRead<RefCountedString*>(to + k);
            // Each copied string item gets a new record, because popping an item releases its
            // record and two items must not release the same one.
            VmWrite<RefCountedString*>(to + k, s0 != nullptr ? VmNewString(RefCountedString_Text(s0)) : nullptr);
        }
    }
    return to;
}

// --- branches, calls, returns ---------------------------------------------------

[[gnu::cold, gnu::noinline]] void VmPumpMessages() {
    if (g_VMPumpMessages != nullptr) g_VMPumpMessages();
}

// Counts a branch taken; the pump is out of line, so the taken branch pays
// only the increment and its test.
inline void VmCountBranch() {
    if ((++g_vmBranchCount & 0xFFFu) == 0) VmPumpMessages();
}

inline uint8_t* VmJump(uint32_t word, uint8_t* sp, VMFrame* f) {
    VmCountBranch();
    // The low 23 bits are a signed distance in 4-byte words from the branch itself, not from the
    // instruction after it. Shifting left by 9 and back extends the sign: 0x7FFFFF becomes -1, so
    // the target is 4 bytes before the branch. Writing pc replaces the address of the next
    // instruction that the loop had put there.
    f->pc = f->current + (int32_t(word << 9) >> 9) * 4;
    return sp;
}

uint8_t* DoBranch(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) { return VmJump(w, sp, f); }
uint8_t* DoBranchTrue(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) {
    if (!VmHave(sp, f, 4)) return sp;
    int32_t c = VmRead<int32_t>(sp);
    // The condition is a raw 4-byte item, as DoSet leaves it, and is popped whether or not the
    // branch is taken.
    return c != 0 ? VmJump(w, sp + 4, f) : sp + 4;
}
uint8_t* DoBranchFalse(uint32_t w, uint8_t* sp, const uint8_t*, VMFrame* f) {
    if (!VmHave(sp, f, 4)) return sp;
    int32_t c = VmRead<int32_t>(sp);
    return c == 0 ? VmJump(w, sp + 4, f) : sp + 4;
}

// Frees the n arguments at sp and clears their tags (a call's arguments go
// with it, also when it throws).
void VmDropArgs(uint8_t* sp, int32_t n, VMFrame* f) {
    for (int32_t i = 0; i < n; ++i) {
        // The items must have been checked as variables beforehand, since this frees them without
        // looking at their tags.
        VmFreeVar(sp + 16 * i);
        VmClearTags(f, sp + 16 * i, 16);
    }
}

// Frees the n arguments at sp and puts result in the 16 bytes ending where
// they ended.
uint8_t* VmReplaceArgs(uint8_t* sp, int32_t n, RValue* result, VMFrame* f) {
    // The arguments are freed first because the result lands on the last of them. With three
    // arguments it is written at sp + 32; with none it is written at sp - 16, which makes the call
    // a push. The result's reference moves to the stack.
    VmDropArgs(sp, n, f);
    uint8_t* at = sp + 16 * n - 16;
    std::memcpy(at, result, 16);
    VmMarkVar(f, at);
    return at;
}

uint8_t* VmCallBuiltin(int32_t id, int32_t n, uint8_t* sp, VMFrame* f) {
    if (id < 0 || id >= g_BuiltinFunctionCount) {
        VM_Error("DoCall :: builtin index %d out of range %d", id, g_BuiltinFunctionCount);
        return sp;
    }
    // The function receives the stack bytes as RValues and will follow their pointers, so each one
    // must carry a variable tag before the call is made.
    for (int32_t i = 0; i < n; ++i) {
        if (!VmIsVar(f, sp + 16 * i)) {
            VM_Error("Call argument %d of %s is not a variable", i, g_BuiltinFunctions[id].name);
            return sp;
        }
    }
    RValue result;
    RValue_InitUndefined(&result);
    BuiltinFunctionEntry* row = &g_BuiltinFunctions[id];
    {
        // Builtins can run scripts that call other builtins, so the outer one is remembered and
        // put back. The destructor does that when the call throws, too.
        BuiltinFunctionEntry* saved = g_CurrentBuiltin;
        g_CurrentBuiltin = row;
        struct Restore {
            BuiltinFunctionEntry* saved;
            VMFrame* f;
            ~Restore() {
                g_CurrentBuiltin = saved;
                f->callSp = nullptr;
            }
        } restore{saved, f};
        // The builtin's own frame on the call stack, line unknown; the
        // calling function's frame shows the line of the call.
        VM_NoteLine(f);
        CallStackScope frame(row->name, -1);
        // Points just above the arguments for the time of the call. It is reset to null
        // afterwards, so that it is set only while a builtin is running.
        f->callSp = sp + 16 * n;
        try {
            // The array may be an aligned copy that its destructor writes back to the stack. It
            // lives inside the try block so that this has happened before the arguments are freed,
            // either by the handler below or by VmReplaceArgs; otherwise changes the builtin made
            // to its arguments would be lost or the old values freed.
            VmArgArray args(sp, n);
            row->function(result, f->self, f->other, n, args.get());
        } catch (...) {
            // The arguments go with the call; the unwinder resets the stack.
            VmDropArgs(sp, n, f);
            RValue_FreeIfCounted(&result);
            throw;
        }
    }
    return VmReplaceArgs(sp, n, &result, f);
}

uint8_t* VmCallExtension(int32_t index, int32_t n, uint8_t* sp, VMFrame* f);

// The object a call's this-value names: a struct that object, a number the
// frame's self, a ref the instance it names (for a native callee an error
// when there is none; for bytecode the frame's self), anything else none.
CInstance* VmThisObject(const RValue* t, VMFrame* f, bool* named, bool native) {
    *named = true;
    switch (RValue_Kind(t)) {
    case VALUE_OBJECT: return reinterpret_cast<CInstance*>(t->pObj);
    case VALUE_NUMBER: case VALUE_INT32: case VALUE_INT64: case VALUE_BOOL: return f->self;
    case VALUE_REF: {
        const int32_t id = t->v32;
        CInstance* i = Instance_FindForTarget(nullptr, nullptr, id);
        if (i != nullptr) return i;
        if (native) Error_Raise("Unable to get object for index %d\n", id);
        return f->self;
    }
    default: *named = false; return nullptr;
    }
}

// Runs fn(self, other) as a call from the frame: the frame's self and other
// are the callee's for the call's duration.
struct VmSelfSwap {
    // Used for callees that run to their end inside the call, builtins and extensions. A bytecode
    // callee runs from the interpreter's loop after the handler has returned, so its self and
    // other are set on the frame directly and the caller's are kept in the call marker.
    VMFrame* f;
    CInstance* savedSelf;
    CInstance* savedOther;
    VmSelfSwap(VMFrame* frame, CInstance* self, CInstance* other) : f(frame), savedSelf(frame->self), savedOther(frame->other) {
        f->self = self;
        f->other = other;
    }
    ~VmSelfSwap() {
        f->self = savedSelf;
        f->other = savedOther;
    }
};

// Compared with the upper 32 bits of a reference value to tell whether it refers to a script. The
// script's id is then in the lower 32 bits.
constexpr uint32_t kVMRefTypeScript = 0x1000005;

}  // namespace

bool g_VMCallvOtherFromThis = false;

namespace {

// call with a function value: the value on top, the this-value below it,
// then the n arguments.
uint8_t* VmCallValue(uint32_t word, uint8_t* sp, VMFrame* f) {
    const int32_t n = int32_t(word & 0xFFFF);
    // The function value and the this-value take the first 32 bytes, and the arguments start above
    // them.
    if (!VmHave(sp, f, 32 + 16 * n)) return sp;
    if (!VmIsVar(f, sp) || !VmIsVar(f, sp + 16)) {
        VM_Error("DoCall :: Execution Engine type error");
        return sp;
    }
    for (int32_t i = 0; i < n; ++i) {
        if (!VmIsVar(f, sp + 32 + 16 * i)) {
            VM_Error("Call argument %d of a function value is not a variable", i);
            return sp;
        }
    }
    RValue fn, thisValue;
    std::memcpy(&fn, sp, 16);
    std::memcpy(&thisValue, sp + 16, 16);
    // From here the two values belong to this function. The Release guard frees them on every
    // exit, and so not before the last use of method, whose object the function value may be the
    // last to hold.
    VmClearTags(f, sp, 32);
    sp += 32;
    struct Release {
        RValue* a;
        RValue* b;
        ~Release() {
            RValue_FreeIfCounted(a);
            RValue_FreeIfCounted(b);
        }
    } release{&fn, &thisValue};
    RValue undefinedResult;
    RValue_InitUndefined(&undefinedResult);

    CScriptRef* method = nullptr;
    const uint32_t fnKind = RValue_Kind(&fn);
    const bool scriptRef = fnKind == VALUE_REF && uint32_t(uint64_t(fn.v64) >> 32) == kVMRefTypeScript;
    switch (fnKind) {
    case VALUE_REF:
        if (!scriptRef) break;
        [[fallthrough]];
    case VALUE_NUMBER: case VALUE_INT32: case VALUE_INT64: case VALUE_BOOL: {
        // One number space covers three sorts of callee: builtin functions from 0, scripts from
        // 100000 to 500000, and extension functions above 500000. An id is accepted only if
        // something is registered under it.
        const int32_t id = fnKind == VALUE_REF ? fn.v32 : RValue_ToInt32(&fn);
        // An index acts as a method made from it with the frame's self:
        // bound when that self is a struct, else the this-value decides.
        const bool boundToSelf = f->self != nullptr && VmObject(f->self)->kind == OBJECT_KIND_STRUCT;
        const bool isBuiltin = id >= 0 && id < g_BuiltinFunctionCount;
        const bool isScript = id >= 100000 && id <= 500000 && g_VMScriptCodeOf(id - 100000) != nullptr;
        const bool isExtension =
            id > 500000 && g_ExtensionGetFunctionName != nullptr && g_ExtensionGetFunctionName(id - 500000) != nullptr;
        if (!isBuiltin && !isScript && !isExtension) {
            Error_Raise("attempting to call invalid function with script index %d", id);
            return VmReplaceArgs(sp, n, &undefinedResult, f);
        }
        bool named = false;
        CInstance* thisObject = boundToSelf ? f->self : VmThisObject(&thisValue, f, &named, !isScript);
        if (isScript) {
            const int32_t depth = f->callDepth;
            uint8_t* next = VM_CallScript(g_VMScriptCodeOf(id - 100000), n, sp, f, nullptr);
            // A deeper call level is the sign that bytecode was really entered. Only then does the
            // frame belong to the callee and may its self be changed; in other cases it is still
            // the caller's.
            if (!f->failed && f->callDepth > depth && !boundToSelf) f->self = thisObject;
            return next;
        }
        // If the this-value names an object, that becomes self and the caller's self becomes
        // other. If it names none, both stay as the caller has them.
        VmSelfSwap swap(f, boundToSelf || named ? thisObject : f->self, boundToSelf || named ? f->self : f->other);
        return isBuiltin ? VmCallBuiltin(id, n, sp, f) : VmCallExtension(id - 500000, n, sp, f);
    }
    case VALUE_OBJECT:
        if (fn.pObj != nullptr && fn.pObj->kind == OBJECT_KIND_SCRIPTREF) method = static_cast<CScriptRef*>(fn.pObj);
        break;
    case VALUE_UNSET:
        JS_ThrowReferenceError("Invalid callv target");
    default: break;
    }
    if (method == nullptr) {
        if (!g_VMBadRefsIgnore) Error_Raise("Invalid callv target #2");
        // With bad references ignored, the call still has to consume its arguments and leave a
        // result, so that the stack has the shape the following code expects.
        return VmReplaceArgs(sp, n, &undefinedResult, f);
    }
    const bool bound = RValue_Kind(&method->boundSelf) == VALUE_OBJECT && method->boundSelf.pObj != nullptr;
    bool named = false;
    CCode* code = method->interpretedCode != nullptr ? static_cast<CScript*>(method->interpretedCode)->GetCode() : nullptr;
    if (code == nullptr) {
        // A builtin function pointer has precedence; the extension id counts only when there is
        // none.
        const bool extension = method->builtinFunction == nullptr && method->extensionFunctionId >= 0;
        if (method->builtinFunction == nullptr && !extension) {
            Error_Raise("Invalid callv target #1");
            return VmReplaceArgs(sp, n, &undefinedResult, f);
        }
        CInstance* thisObject = bound ? nullptr : VmThisObject(&thisValue, f, &named, true);
        // A bound method uses its own object and ignores the this-value. An unbound one takes the
        // object the this-value names, or the caller's self when it names none.
        CInstance* self = bound ? reinterpret_cast<CInstance*>(method->boundSelf.pObj) : named ? thisObject : f->self;
        CInstance* other = bound || named ? f->self : f->other;
        VmSelfSwap swap(f, self, other);
        if (extension) return VmCallExtension(method->extensionFunctionId, n, sp, f);
        RValue result;
        RValue_InitUndefined(&result);
        VM_NoteLine(f);
        try {
            VmArgArray args(sp, n);
            method->builtinFunction(result, self, other, n, args.get());
        } catch (...) {
            VmDropArgs(sp, n, f);
            RValue_FreeIfCounted(&result);
            throw;
        }
        return VmReplaceArgs(sp, n, &result, f);
    }
    CInstance* thisObject = bound ? nullptr : VmThisObject(&thisValue, f, &named, false);
    CInstance* self = bound ? reinterpret_cast<CInstance*>(method->boundSelf.pObj) : thisObject;
    CInstance* other = f->other;
    if (g_VMCallvOtherFromThis) {
        // The game's option: other comes from the this-value (a bound
        // method) or is the caller's self (an unbound one).
        if (bound) {
            bool thisNamed = false;
            CInstance* t = VmThisObject(&thisValue, f, &thisNamed, false);
            if (thisNamed) other = t;
        } else {
            other = f->self;
        }
    }
    // The method's "length" raises the argument count (bounded by what a
    // code entry can declare).
    int32_t atLeast = 0;
    {
        const int32_t lengthSlot = Variable_FindSlot("length");
        const RValue* length = lengthSlot >= 0 ? method->FindVariableBySlot(lengthSlot) : nullptr;
        if (length != nullptr) {
            const uint32_t k = RValue_Kind(length);
            // Only plain numbers are read as a length. Other kinds, negative values and NaN leave
            // atLeast at 0, which asks for no additional arguments; 8191 is the most that is
            // passed on.
            double d = k == VALUE_NUMBER || k == VALUE_BOOL ? length->val
                       : k == VALUE_INT32                    ? double(length->v32)
                       : k == VALUE_INT64                    ? double(length->v64)
                                                             : 0.0;
            if (d > 0x1FFF) d = 0x1FFF;
            if (d > 0) atLeast = int32_t(d);
        }
    }
    // Its own locals unless the code shares the caller's; a captured scope
    // (a struct function value) becomes their outer scope.
    QXObjectBase* locals = nullptr;
    // With bit 2 of the flags set no locals object is made, and null is passed to VM_CallScript.
    // Otherwise the callee gets a new object sized by the code's own count.
    if ((code->flags & 4u) == 0) {
        locals = Locals_New(code->localsCount);
        if (locals != nullptr && RValue_Kind(&method->functionValue) == VALUE_OBJECT &&
            method->functionValue.pObj != nullptr && method->functionValue.pObj->kind == OBJECT_KIND_STRUCT) {
            RValue scope;
            RValue_FromObject(&scope, method->functionValue.pObj);
            Variable_SetOnObject(locals, kVMOuterScopeSlot, kArrayIndexWhole, &scope);
        }
    }
    const int32_t depth = f->callDepth;
    uint8_t* next;
    try {
        next = VM_CallScript(code, n, sp, f, locals, atLeast);
    } catch (...) {
        // The frame has not taken over the new locals yet, so they must be released here or they
        // would be left behind by the exception.
        if (locals != nullptr) GC_FreeObject(locals, false);
        throw;
    }
    // Entered: the caller's self and other are kept in the marker; the new
    // locals go with the return unless the code keeps them.
    if (!f->failed && f->callDepth > depth) {
        f->self = self;
        f->other = other;
        if (locals != nullptr && (code->flags & 2u) == 0) f->localsOwned = true;
    } else if (locals != nullptr) {
        GC_FreeObject(locals, false);
    }
    return next;
}

// A call of extension function index (the call's id less 500000) through
// the extension tables' hook: the arguments are released and the result
// takes the 16 bytes ending where they ended.
uint8_t* VmCallExtension(int32_t index, int32_t n, uint8_t* sp, VMFrame* f) {
    if (g_ExtensionCallFunction == nullptr) {
        VM_Error("DoCall :: extension function %d is not available", index + 500000);
        return sp;
    }
    for (int32_t i = 0; i < n; ++i) {
        if (!VmIsVar(f, sp + 16 * i)) {
            VM_Error("Call argument %d of extension function %d is not a variable", i, index + 500000);
            return sp;
        }
    }
    RValue result;
    RValue_InitUndefined(&result);
    VM_NoteLine(f);
    try {
        VmArgArray args(sp, n);
        // A call without arguments passes null instead of a pointer that may not be read.
        g_ExtensionCallFunction(f->self, f->other, index, n, n > 0 ? args.get() : nullptr, result);
    } catch (...) {
        VmDropArgs(sp, n, f);
        RValue_FreeIfCounted(&result);
        throw;
    }
    return VmReplaceArgs(sp, n, &result, f);
}

uint8_t* DoCall(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    int32_t n = int32_t(word & 0xFFFF);
    // The same opcode has two forms. A variable type and no operand means that the function itself
    // is a value on the stack; an int32 type with an operand carries the function's id in the
    // code.
    if (VmType1(word) == kVMVariable && (word & 0x40000000u) == 0) return VmCallValue(word, sp, f);
    if (VmType1(word) != kVMInt32 || (word & 0x40000000u) == 0) {
        VM_Error("DoCall :: Execution Engine type error");
        return sp;
    }
    int32_t id = VmRead<int32_t>(operand);
    // With this id the callee is not fixed in the code: the top item is a variable holding its
    // number. That item is counted in n but is not an argument, so the call continues with n - 1
    // values from sp + 16.
    if (id == 499999) {
        if (n < 1 || !VmHave(sp, f, 16 * n)) {
            if (n < 1) VM_Error("DoCall :: Execution Engine type error");
            return sp;
        }
        if (!VmIsVar(f, sp)) {
            VM_Error("DoCall :: Execution Engine type error");
            return sp;
        }
        RValue target = VmLoadVar(sp);
        // The number is read before the variable is freed, and 100000 is taken off to get the
        // index among the scripts.
        int32_t idx = int32_t(VmTrunc64(RValue_Kind(&target) == VALUE_INT32 ? target.v32 : target.val)) - 100000;
        RValue_FreeIfCounted(&target);
        VmStoreVar(sp, target);
        return VM_CallScript(g_VMScriptCodeOf(idx), n - 1, sp + 16, f, nullptr);
    }
    if (!VmHave(sp, f, 16 * n)) return sp;
    if (id >= 0 && id < 100000) return VmCallBuiltin(id, n, sp, f);
    if (id >= 100000 && id <= 500000) return VM_CallScript(g_VMScriptCodeOf(id - 100000), n, sp, f, nullptr);
    if (id > 500000) return VmCallExtension(id - 500000, n, sp, f);
    VM_Error("DoCall :: function %d is not available", id);
    return sp;
}

uint8_t* DoCallBuiltin(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    int32_t n = int32_t(word & 0xFFFF);
    // The type bits and the sort of id were tested by VM_SelectHandler when it picked this
    // handler, so they are not tested again. The id is still compared with the number of builtins
    // in VmCallBuiltin.
    if (!VmHave(sp, f, 16 * n)) return sp;
    return VmCallBuiltin(VmRead<int32_t>(operand), n, sp, f);
}

uint8_t* DoCallScript(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    int32_t n = int32_t(word & 0xFFFF);
    if (!VmHave(sp, f, 16 * n)) return sp;
    // VM_SelectHandler picks this for ids from 100000 to 500000 except 499999, so the subtraction
    // cannot go negative.
    return VM_CallScript(g_VMScriptCodeOf(VmRead<int32_t>(operand) - 100000), n, sp, f, nullptr);
}

[[gnu::noinline]] uint8_t* VmRetGeneral(uint32_t word, uint8_t* sp, VMFrame* f) {
    if (f->callDepth == 0) {
        // Returning from the outermost code ends the run by putting pc at the end of the code. The
        // value stays at sp for whoever started the run.
        f->pc = f->codeSize;
        return sp;
    }
    uint32_t t = (word >> 16) & 0xFF;
    int32_t s;
    // This type stands for a return without a value. Undefined is pushed first, so that the rest
    // can treat it as a returned variable.
    if (t == kVMInt16) {
        sp -= 16;
        RValue undefined;
        RValue_InitUndefined(&undefined);
        VmStoreVar(sp, undefined);
        VmMarkVar(f, sp);
        s = 16;
    } else {
        s = t <= 15 ? VM_StackSize(t) : 0;
    }
    if (!VmHave(sp, f, s)) return sp;
    // The tags must be read now: the frame's items are taken down by VM_PopFrame, and the value is
    // written back to an address in the caller's part of the stack.
    const bool isVar = VmIsVar(f, sp), isStr = VmIsStr(f, sp);
    if (s == 16) {
        // The usual case, a variable: fixed-size copies, a field at a time
        // (the value was most often just written so, and a wider load would
        // wait for those stores).
        const uint64_t payload = VmRead<uint64_t>(sp);
        const uint32_t flags = VmRead<uint32_t>(sp + 8), kind = VmRead<uint32_t>(sp + 12);
        // Passing the address above the value leaves it out of what the frame clears away, so its
        // reference survives in the local copies and is put back below.
        uint8_t* end = VM_PopFrame(sp + 16, f);
        if (f->failed) return sp;
        VmWrite<uint64_t>(end - 16, payload);
        VmWrite<uint32_t>(end - 8, flags);
        VmWrite<uint32_t>(end - 4, kind);
        if (isVar) VmMarkVar(f, end - 16);
        else VmClearTags(f, end - 16, 16);
        return end - 16;
    }
    // At most 8 bytes are held here, since the 16-byte case has returned above. The type comes
    // from the code, so the value can be a raw number or a string as well as nothing at all.
    uint8_t value[16];
    std::memcpy(value, sp, size_t(s));
    uint8_t* end = VM_PopFrame(sp + s, f);  // the value is not left behind
    if (f->failed) return sp;
    std::memcpy(end - s, value, size_t(s));
    VmClearTags(f, end - s, s);
    if (s == 16 && isVar) VmMarkVar(f, end - s);
    if (s == 8 && isStr) VmMarkStr(f, end - s);
    return end - s;
}

uint8_t* DoRet(uint32_t word, uint8_t* sp, const uint8_t*, VMFrame* f) {
    // A variable returned from a call, most often with the stack clean.
    if (((word >> 16) & 0xFF) == kVMVariable && f->callDepth != 0) {
        // A null answer means that nothing was changed, so the general form can start again from
        // the same sp.
        if (uint8_t* at = VM_ReturnVariable(sp, f)) return at;
    }
    return VmRetGeneral(word, sp, f);
}

uint8_t* DoExit(uint32_t, uint8_t* sp, const uint8_t*, VMFrame* f) {
    if (f->callDepth == 0) {
        f->pc = f->codeSize;
        return sp;
    }
    sp = VM_PopFrame(sp, f);
    if (f->failed) return sp;
    // Leaving without a value still has to give the caller its one result item, as every call
    // expression counts on a variable being there.
    sp -= 16;
    RValue undefined;
    RValue_InitUndefined(&undefined);
    VmStoreVar(sp, undefined);
    VmMarkVar(f, sp);
    return sp;
}

// --- with ------------------------------------------------------------------------
//
// A `with` block keeps one 16-byte item on the stack while it runs: its
// WithState (the saved self and other and the target list), tagged 3 so
// that nothing else passes for it.

uint8_t* DoPushEnv(uint32_t word, uint8_t* sp, const uint8_t*, VMFrame* f) {
    if (!VmHave(sp, f, 4)) return sp;
    int32_t code = VmRead<int32_t>(sp);
    RValue target;
    // The code -9 means that the target is a variable lying under the code, so 4 + 16 bytes are
    // popped. Any other code is itself the target and is passed on as a number.
    if (code == -9) {
        if (!VmHave(sp, f, 20) || !VmIsVar(f, sp + 4)) {
            if (!f->failed) VM_Error("DoPushEnv :: Execution Error - the with target is not a variable");
            return sp;
        }
        std::memcpy(&target, sp + 4, 16);
        sp += 20;
    } else {
        RValue_FromReal(&target, code);
        sp += 4;
    }
    if (code == kVMGlobal || code == kVMLocal) {
        RValue_FreeIfCounted(&target);
        VM_Error(code == kVMGlobal ? "Cannot use global in with statement" : "Cannot use local in with statement");
        return sp;
    }
    auto* state = new WithState{};
    int32_t count = With_Begin(state, &f->self, &f->other, &target);
    RValue_FreeIfCounted(&target);
    if (count <= 0) {
        // Without targets the block is not entered: the state is closed at once to put self and
        // other back, and no item is left on the stack for a popenv to find.
        With_End(state, &f->self, &f->other);
        delete state;
        // Skip the block: to just past its popenv.
        f->pc = f->current + (int32_t(word << 9) >> 9) * 4;
        return sp;
    }
    sp = VM_EnsureStack(sp, f, 16);
    // The block has been opened by now, so if the stack cannot grow it must be closed again before
    // returning. Nothing on the stack refers to the state yet.
    if (f->failed) {
        With_End(state, &f->self, &f->other);
        delete state;
        return sp;
    }
    sp -= 16;
    std::memset(sp, 0, 16);
    // The item is the pointer to the state and 8 zero bytes. Its special tag is what DoPopEnv and
    // VM_EndWithBlocks look for, and it keeps the other handlers from treating the pointer as a
    // value.
    VmWrite<WithState*>(sp, state);
    VmClearTags(f, sp, 16);
    *VmTagAt(f, sp) = 3;
    return sp;
}

uint8_t* DoPopEnv(uint32_t word, uint8_t* sp, const uint8_t*, VMFrame* f) {
    if (!VmHave(sp, f, 16)) return sp;
    if (*VmTagAt(f, sp) != 3) {
        VM_Error("DoPopEnv :: Execution Error - no with block to leave");
        return sp;
    }
    WithState* state = VmRead<WithState*>(sp);
    // This form belongs to leaving the block early: it skips the step to the next target and goes
    // straight to the clean-up.
    const bool exitForm = ((word >> 16) & 0xFF) == 0xF0;
    // As long as another target remains, self becomes that target and the branch leads back to the
    // start of the block. The state item stays on the stack for the next round.
    if (!exitForm && With_Next(state, &f->self)) {
        f->pc = f->current + (int32_t(word << 9) >> 9) * 4;
        return sp;
    }
    With_End(state, &f->self, &f->other);
    delete state;
    VmClearTags(f, sp, 16);
    return sp + 16;
}

// The second copy of the saved array ("savearef", "restorearef").
GCArrayThing* g_VMSavedArrayCopy = nullptr;

// The array an array-reference operand designates: the value itself when it
// is an array; for an item reference, the element it points at, accepted
// only while it still lies inside the saved array's items (a reference
// outlived by a reallocation or made elsewhere is refused).
RValue* VmArrayOf(RValue* v) {
    // An array is accepted as it is. For nested arrays the operand is a pointer to an item made by
    // VmPushAc, and it must pass the stamp, the holder and the range tests before it is followed.
    if (RValue_Kind(v) == VALUE_ARRAY) return v;
    if (RValue_Kind(v) != VALUE_PTR || v->flags != g_ArrayItemRefStamp || g_CurrentArrayHolder == nullptr) return nullptr;
    RefCountedArray* a = g_CurrentArrayHolder->array;
    RValue* p = static_cast<RValue*>(v->ptr);
    if (a == nullptr || a->items == nullptr || p < a->items || p >= a->items + a->length) return nullptr;
    return p;
}

// The index and the variable below it of pushac and pushaf; false after the
// error.
bool VmIndexAndVar(uint8_t* sp, VMFrame* f, int32_t extra, int32_t* i) {
    // The layout from the top is a 4-byte index, the variable with the array at sp + 4 and, when
    // extra is 16, a second variable at sp + 20.
    if (!VmHave(sp, f, 20 + extra)) return false;
    if (!VmIsVar(f, sp + 4) || (extra == 16 && !VmIsVar(f, sp + 20))) {
        VM_Error("Array setup incorrect");
        return false;
    }
    *i = VmRead<int32_t>(sp);
    // Only the upper bound is tested here. A negative index passes, and each caller reports it
    // with the array's length.
    if (*i >= 32000) {
        VM_Error("Array index must be < %d", 32000);
        return false;
    }
    return true;
}

uint8_t* VmPushAc(uint8_t* sp, VMFrame* f) {
    int32_t i;
    if (!VmIndexAndVar(sp, f, 0, &i)) return sp;
    RValue value = VmLoadVar(sp + 4);
    RValue* v = &value;
    RValue* x = VmArrayOf(v);
    if (x == nullptr) {
        Error_Raise("variable is not an array");
        return sp + 4;
    }
    const int32_t length = x->pRefArray != nullptr ? x->pRefArray->length : 0;
    if (i < 0) {
        Error_Raise("Variable Index [%d] out of range [%d]", i, length);
        return sp + 4;
    }
    RValue ref;
    RValue_InitUndefined(&ref);
    g_IndexFailure.failed = 0;
    // The item is asked for as a pointer and not as a value, so that a following step can go one
    // dimension deeper or store through it. Any other kind of answer is treated as an index error.
    if (!Variable_GetArrayElement(&ref, x, nullptr, i, true, true) || RValue_Kind(&ref) != VALUE_PTR) {
        RValue_FreeIfCounted(&ref);
        Error_Raise("Variable Index [%d] out of range [%d]", i, g_IndexFailure.length);
        return sp + 4;
    }
    RValue_FreeIfCounted(v);
    // The reference takes over the place of the array variable at sp + 4. The variable tag already
    // there stays right, so only the index is popped and no tags change.
    VmStoreVar(sp + 4, ref);
    return sp + 4;
}

uint8_t* VmPushAf(uint8_t* sp, VMFrame* f) {
    int32_t i;
    if (!VmIndexAndVar(sp, f, 0, &i)) return sp;
    RValue value = VmLoadVar(sp + 4);
    RValue* v = &value;
    RValue* x = VmArrayOf(v);
    if (x == nullptr) {
        Error_Raise("variable is not an array");
        return sp + 4;
    }
    RValue result;
    RValue_InitUnset(&result);
    g_IndexFailure.failed = 0;
    if (i < 0 || !Variable_GetArrayElement(&result, x, nullptr, i, false, false)) {
        RValue_FreeIfCounted(&result);
        // A failed read still leaves a whole value, undefined, in the array's place, so the stack
        // keeps its shape after the error is raised.
        RValue_InitUndefined(&result);
        Error_Raise("Variable Index [%d] out of range [%d]", i,
                    x->pRefArray != nullptr ? x->pRefArray->length : 0);
    }
    RValue_FreeIfCounted(v);
    VmStoreVar(sp + 4, result);
    return sp + 4;
}

uint8_t* VmPopAf(uint8_t* sp, VMFrame* f) {
    int32_t i;
    if (!VmIndexAndVar(sp, f, 16, &i)) return sp;
    RValue refValue = VmLoadVar(sp + 4), valueValue = VmLoadVar(sp + 20);
    RValue* ref = &refValue;
    RValue* value = &valueValue;
    // Only an item reference will do as the target. A plain array variable on the stack is refused
    // here, although the two reading forms accept one.
    RValue* x = RValue_Kind(ref) == VALUE_PTR ? VmArrayOf(ref) : nullptr;
    if (x == nullptr) {
        Error_Raise("Array setup incorrect");
    } else if (i < 0) {
        Error_Raise("Variable Index [%d] out of range [%d]", i, x->pRefArray != nullptr ? x->pRefArray->length : 0);
    } else {
        Variable_SetArrayElement(x, value, nullptr, i);
    }
    // The store ends the chain of index steps. Without a holder, VmArrayOf refuses any item
    // reference that is left over.
    g_CurrentArrayHolder = nullptr;
    RValue_FreeIfCounted(value);
    VmStoreVar(sp + 20, valueValue);
    // Index, reference and value together are 4 + 16 + 16 = 36 bytes. The reference owns nothing,
    // so only the value is released above.
    VmClearTags(f, sp, 36);
    return sp + 36;
}

// The code's static struct, named after the code when made here.
QXObjectBase* VmNamedStatics(VMFrame* f) {
    // This has to be noted before VmStatics runs, since that call creates the struct and the
    // difference could not be seen afterwards. A struct that exists already keeps its name.
    const bool fresh = f->code != nullptr && f->code->staticStruct == nullptr;
    QXObjectBase* o = VmStatics(f);
    if (fresh && o != nullptr && f->code->name != nullptr) o->className = f->code->name;
    return o;
}

// A member kept in the static struct itself as a mark that the statics have been set up. 0xFFF9
// sets it and 0xFFFA asks for it.
constexpr int32_t kVMStaticsReadySlot = 99999;

uint8_t* DoBreak(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    uint32_t v = word & 0xFFFF;
    // The low 16 bits choose among a family of small instructions that share this one opcode.
    switch (v) {
    case 0x0000: return sp;  // a breakpoint with no debugger stops nowhere
    case 0xFFF5: {
        // pushref: the operand is a handle (bits 23-0 the index, 31-24 the
        // asset type).
        if ((word & 0x40000000u) == 0 || VM_OperandSize(VmType1(word)) < 4) {
            VM_Error("pushref :: Execution Error - no handle operand");
            return sp;
        }
        sp -= 16;
        RValue r;
        RValue_FromAssetRef(&r, VmRead<int32_t>(operand));
        VmStoreVar(sp, r);
        VmMarkVar(f, sp);
        return sp;
    }
    case 0xFFFF: {
        if (!VmHave(sp, f, 4)) return sp;
        // Only looks at the index on top and leaves it there for the instruction that uses it.
        int32_t i = VmRead<int32_t>(sp);
        if (i < 0) VM_Error("Array index must be positive");
        else if (i >= 32000) VM_Error("Array index must be < %d", 32000);
        return sp;
    }
    case 0xFFFB:
        if (!VmHave(sp, f, 4)) return sp;
        g_ArrayOwnerStamp = VmRead<int32_t>(sp);
        return sp + 4;
    case 0xFFFC: return VmPushAc(sp, f);
    case 0xFFFD: return VmPopAf(sp, f);
    case 0xFFFE: return VmPushAf(sp, f);
    case 0xFFF8:
        // The holder is set aside and cleared, so that evaluating another indexed expression in
        // between cannot disturb this one. 0xFFF7 brings it back, and the saved copy remains as it
        // was.
        g_VMSavedArrayCopy = g_CurrentArrayHolder;
        g_CurrentArrayHolder = nullptr;
        return sp;
    case 0xFFF7: g_CurrentArrayHolder = g_VMSavedArrayCopy; return sp;
    case 0xFFF9: {
        QXObjectBase* o = VmNamedStatics(f);
        if (o != nullptr) {
            RValue one;
            RValue_FromReal(&one, 1);
            Variable_SetOnObject(o, kVMStaticsReadySlot, kArrayIndexWhole, &one);
        }
        return sp;
    }
    case 0xFFFA: {
        bool ready = false;
        if (f->code != nullptr) {
            QXObjectBase* o = VmNamedStatics(f);
            RValue seen;
            RValue_InitUnset(&seen);
            // The mark counts by being set at all, not by its value. A code without statics, or
            // one whose set-up has not been run, answers 0.
            ready = o != nullptr && Variable_GetOnObject(o, kVMStaticsReadySlot, kArrayIndexWhole, &seen, false, false) &&
                    !RValue_IsUnset(&seen);
            RValue_FreeIfCounted(&seen);
        }
        sp -= 4;
        VmWrite<int32_t>(sp, ready ? 1 : 0);
        VmClearTags(f, sp, 4);
        return sp;
    }
    case 0xFFF6: {
        if (!VmHave(sp, f, 16)) return sp;
        const RValue top = VmLoadVar(sp);
        uint32_t k = RValue_Kind(&top);
        // The tested variable stays on the stack and the answer is pushed on top of it as a 4-byte
        // 0 or 1, so the code can branch and still use the value. Undefined and a null pointer
        // count; the number 0 does not.
        bool nullish = k == VALUE_UNDEFINED || (k == VALUE_PTR && top.ptr == nullptr);
        sp -= 4;
        VmWrite<int32_t>(sp, nullish ? 1 : 0);
        VmClearTags(f, sp, 4);
        return sp;
    }
    default:
        VM_Error("Unhandled break instruction %08x", word);
        return sp;
    }
}

// Indexed by bits 24 to 28 of the word, so the position of each entry is its opcode: 5 is DoPop, 7
// is DoConv and 25 is DoCall, the numbers VM_SelectHandler tests. An entry that moves changes the
// meaning of existing bytecode.
constexpr VMHandler kVmOpcodeTable[32] = {
    DoPush,  DoPushLocal, DoPushGlobal, DoPushBuiltin, DoPushImmediate, DoPop,   DoDup,        DoConv,
    DoMul,   DoDiv,       DoRem,        DoMod,         DoAdd,           DoSub,   DoAnd,        DoOr,
    DoXor,   DoNeg,       DoNot,        DoShl,         DoShr,           DoSet,   DoBranch,     DoBranchTrue,
    DoBranchFalse, DoCall, DoPushEnv, DoPopEnv, DoRet,          DoExit,  DoPopz,       DoBreak,
};

// --- runs of the decoded form ---------------------------------------------------------
//
// Two instructions in one entry: first, then the loop's checks between two
// instructions (a failed run ends; a stack near its low end grows; the stack
// pointer recorded for the exception handler), then the next instruction
// with its own word, operand and offset, as the loop would run them. Only
// instructions that leave pc alone come first; the second may branch, call
// or return. Calls are direct, so the pair runs without a dispatch between.

template <VMHandler A, VMHandler B>
uint8_t* VmPair(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    sp = A(word, sp, operand, f);
    if (f->failed) [[unlikely]] return sp;
    // The offset of the second instruction is worked out from the first one's word. A first
    // instruction of 4 bytes with a 4-byte operand at offset 100 gives 108.
    const int32_t q = f->current + 4 + ((word & 0x40000000u) ? VM_OperandSize((word >> 16) & 15) : 0);
    // A growth may move the block, so B has to get the sp returned from here, and f->block is read
    // again by the handlers themselves.
    if (sp - f->block < 1024) [[unlikely]] {
        sp = VM_EnsureStack(sp, f, 16384);
        if (f->failed) return sp;
    }
    *f->spSlot = sp;
    // Branches are relative to f->current, and errors are reported for it, so it must name the
    // second instruction before that one starts.
    f->current = q;
    const uint8_t* at = f->codeBytes + q;
    return B(VmRead<uint32_t>(at), sp, at + 4, f);
}

// The runs that the usual code shapes make: a constant or a variable pushed
// before an operator, a comparison and its branch, an operator whose result
// is stored in a local or returned, the arguments of a call.
constexpr VMHandler kSetBf = VmPair<DoSet, DoBranchFalse>;
constexpr VMHandler kSetBt = VmPair<DoSet, DoBranchTrue>;
// Longer runs nest to the right: the second handler is itself a pair, which works out its own next
// offset from f->current. That is why each half receives the real word and operand of its
// instruction.
constexpr VMHandler kImmSetBf = VmPair<DoPushImmediate, kSetBf>;
constexpr VMHandler kImmSetBt = VmPair<DoPushImmediate, kSetBt>;
constexpr VMHandler kPushSetBf = VmPair<DoPush, kSetBf>;
constexpr VMHandler kPushSetBt = VmPair<DoPush, kSetBt>;
constexpr VMHandler kAddPopLocal = VmPair<DoAdd, DoPopLocal>;
constexpr VMHandler kSubPopLocal = VmPair<DoSub, DoPopLocal>;
constexpr VMHandler kMulPopLocal = VmPair<DoMul, DoPopLocal>;
constexpr VMHandler kImmAdd = VmPair<DoPushImmediate, DoAdd>;
constexpr VMHandler kImmSub = VmPair<DoPushImmediate, DoSub>;
constexpr VMHandler kImmMul = VmPair<DoPushImmediate, DoMul>;
constexpr VMHandler kImmAddPopLocal = VmPair<DoPushImmediate, kAddPopLocal>;
constexpr VMHandler kImmSubPopLocal = VmPair<DoPushImmediate, kSubPopLocal>;
constexpr VMHandler kSubCall = VmPair<DoSub, DoCallScript>;
constexpr VMHandler kAddCall = VmPair<DoAdd, DoCallScript>;
constexpr VMHandler kImmSubCall = VmPair<DoPushImmediate, kSubCall>;
constexpr VMHandler kImmAddCall = VmPair<DoPushImmediate, kAddCall>;
constexpr VMHandler kMulAdd = VmPair<DoMul, DoAdd>;
constexpr VMHandler kImmMulAdd = VmPair<DoPushImmediate, kMulAdd>;
constexpr VMHandler kPushRet = VmPair<DoPush, DoRet>;
constexpr VMHandler kAddRet = VmPair<DoAdd, DoRet>;
constexpr VMHandler kImmPush = VmPair<DoPushImmediate, DoPush>;

// --- runs computed without the stack ------------------------------------------------
//
// A VMSuper entry: its loads and operators on numbers held in registers,
// then its sink; the same values, kinds, branch and store as the
// instructions would make one by one (VmFastPush, VmFastArith, DoSet's and
// DoPopLocal's number paths). Anything else runs the instructions one by
// one, with the loop's checks between them, as a run of pairs does.

uint8_t* VmRunEach(uint32_t word, uint8_t* sp, const uint8_t*, VMFrame* f, int32_t count) {
    const VMBuffer* b = f->buffer;
    int32_t at = f->current;
    const uint8_t* operand = f->codeBytes + at + 4;
    for (int32_t i = 0;;) {
        // The handlers are taken from the buffer's per-word table and not from the decoded form.
        // The decoded entry at this offset is the run that has just given up, and going through it
        // would come straight back here.
        sp = b->handlers[b->wordMap[at / 4]](word, sp, operand, f);
        // The test comes before the move to the next instruction, so f->current still names the
        // last instruction that ran, and a branch as the last one has already set pc.
        if (++i == count || f->failed) return sp;
        at += 4 + ((word & 0x40000000u) ? VM_OperandSize((word >> 16) & 15) : 0);
        if (sp - f->block < 1024) [[unlikely]] {
            sp = VM_EnsureStack(sp, f, 16384);
            if (f->failed) return sp;
        }
        *f->spSlot = sp;
        f->current = at;
        word = VmRead<uint32_t>(f->codeBytes + at);
        operand = f->codeBytes + at + 4;
    }
}

inline RValue VmNumberVar(bool isInt, int32_t i, double d) {
    // Gives an int32 variable for an integer and a real for anything else, as VmFastArith does, so
    // a value has the same kind whichever path computed it.
    RValue v;
    if (isInt) {
        v.v64 = 0;
        v.v32 = i;
        v.flags = 0;
        v.kind = VALUE_INT32;
    } else {
        RValue_FromReal(&v, d);
    }
    return v;
}

// A run's handler gets its VMSuper as the operand (the loop passes an
// entry's super when it has one); the first instruction's operand follows
// its word.
inline const VMSuper& VmSuperOf(const uint8_t* operand) { return *reinterpret_cast<const VMSuper*>(operand); }

uint8_t* VmSuperRun(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    const VMSuper& s = VmSuperOf(operand);
    // The register stack, a field to an array: every read has the width of
    // the write before it.
    bool isInt[VMSuper::kMaxDepth];
    int32_t iv[VMSuper::kMaxDepth];
    double dv[VMSuper::kMaxDepth];
    RValue copied;  // a single load pushed: the variable as the push copies it
    int32_t n = 0;
    auto number = [&](const RValue* v) {
        const uint32_t kind = RValue_Kind(v);
        // Puts one number on the register stack. Kinds other than real and int32 are refused with
        // nothing written, and the caller then leaves by the slow way.
        if (kind == VALUE_NUMBER) {
            isInt[n] = false;
            dv[n++] = v->val;
            return true;
        }
        if (kind == VALUE_INT32) {
            isInt[n] = true;
            iv[n++] = v->v32;
            return true;
        }
        return false;
    };
    auto asDouble = [&](int32_t k) { return isInt[k] ? double(iv[k]) : dv[k]; };
    for (int32_t i = 0; i < s.stepCount; ++i) {
        const VMSuper::Step& step = s.steps[i];
        switch (step.op) {
        case VMSuper::kArg: {
            // The unsigned comparison refuses a negative index together with one that is too
            // large. Every jump to slow is taken before anything outside this function has
            // changed, so the run can start over one instruction at a time.
            if (uint32_t(step.value) >= uint32_t(f->argc)) goto slow;
            const RValue arg = VmLoadVar(f->args + 16 * step.value);
            if (!number(&arg)) goto slow;
            copied = arg;
            break;
        }
        case VMSuper::kLocal: {
            // A real or an int32 is a plain member (VmPlainLocal's other
            // tests follow from the kind).
            QXObjectBase* locals = f->locals;
            if (locals == nullptr || locals->kind != OBJECT_KIND_STRUCT) goto slow;
            const RValue* cell = locals->FindVariableBySlot(step.value);
            if (cell == nullptr || !number(cell)) goto slow;
            // Only a run of a single load needs the whole value, to push exactly what the push
            // instruction would. With more steps the number alone is enough.
            if (s.stepCount == 1) {
                RValue_InitUnset(&copied);
                RValue_Assign(&copied, cell);
            }
            break;
        }
        case VMSuper::kConst:
            isInt[n] = true;
            iv[n++] = step.value;
            break;
        default: {
            // The top register is the right operand. The result replaces the left one, so for the
            // steps 10, 3, subtract, register 0 holds 7 and n goes from 2 to 1.
            const int32_t y = --n, x = n - 1;
            if (isInt[x] && isInt[y]) {
                const uint32_t a = uint32_t(iv[x]), c = uint32_t(iv[y]);
                iv[x] = int32_t(step.op == VMSuper::kAdd ? a + c : step.op == VMSuper::kSub ? a - c : a * c);
            } else {
                const double a = asDouble(x), c = asDouble(y);
                dv[x] = step.op == VMSuper::kAdd ? a + c : step.op == VMSuper::kSub ? a - c : a * c;
                isInt[x] = false;
            }
            break;
        }
        }
    }
    switch (s.sink) {
    case VMSuper::kBranchFalse:
    case VMSuper::kBranchTrue: {
        const double d = isInt[0] && isInt[1] ? double(int64_t(iv[0]) - int64_t(iv[1])) : asDouble(0) - asDouble(1);
        // A NaN difference has its own rules in DoSet, so the run is repeated there instead of
        // being decided here.
        if (std::isnan(d)) goto slow;
        if (s.readsVar) {
            g_VariableNoInstance = 0;
            g_IndexFailure.failed = 0;
        }
        // The comparison's truth is set against the sense of the branch, so one line serves both.
        // When the branch is not taken pc is left alone and the loop goes on after the run.
        if (VmCompareNumbers(d, s.compare, g_MathEpsilon) == (s.sink == VMSuper::kBranchTrue)) {
            VmCountBranch();
            f->pc = s.target;
        }
        return sp;
    }
    case VMSuper::kStore: {
        QXObjectBase* locals = f->locals;
        if (locals == nullptr || locals->kind != OBJECT_KIND_STRUCT) goto slow;
        RValue* cell = locals->FindVariableBySlot(s.target);
        // The member must exist and already hold a plain number. Creating one, replacing an array
        // or string, or running an accessor is work for the general store.
        if (cell == nullptr || !VmIsPlainNumber(RValue_Kind(cell))) goto slow;
        if (s.readsVar) {
            g_VariableNoInstance = 0;
            g_IndexFailure.failed = 0;
        }
        const RValue v = VmNumberVar(isInt[0], iv[0], dv[0]);
        RValue_Assign(cell, &v);
        if (s.jump >= 0) {
            VmCountBranch();
            f->pc = s.jump;
        }
        return sp;
    }
    default: {
        if (s.readsVar) {
            g_VariableNoInstance = 0;
            g_IndexFailure.failed = 0;
        }
        if (s.resultVar) {
            sp -= 16;
            // A run with one step pushes the copied variable, and a longer run builds a new one
            // from its result.
            VmStoreVar(sp, s.stepCount == 1 ? copied : VmNumberVar(isInt[0], iv[0], dv[0]));
            VmMarkVar(f, sp);
        } else {
            sp -= 4;
            // The result is a raw int32 only when no load was a variable. All the loads are then
            // integer constants, so register 0 is certain to be an integer.
            VmWrite<int32_t>(sp, iv[0]);
            VmClearTags(f, sp, 4);
        }
        // A tail of -1 means that nothing follows within the run. Otherwise the call or return is
        // started here with the same checks and updates as between the halves of a VmPair.
        if (s.tailAt < 0) return sp;
        if (sp - f->block < 1024) [[unlikely]] {
            sp = VM_EnsureStack(sp, f, 16384);
            if (f->failed) return sp;
        }
        *f->spSlot = sp;
        f->current = s.tailAt;
        const uint8_t* at = f->codeBytes + s.tailAt;
        return s.tail(VmRead<uint32_t>(at), sp, at + 4, f);
    }
    }
slow:
    return VmRunEach(word, sp, operand, f, s.count);
}

// The usual shapes without the step loop: two loads and a comparison with
// its branch; two loads and an operator whose result is stored or pushed.
// K is a load's op (VMSuper::kArg, kLocal or kConst).
// The member a run stores into, looked up once for the run: a load of the
// same local reads it there (nothing between the loads and the store
// changes the locals' members).
struct VmStoreCell {
    // The slot of the local that the run will store into; a load compares its own slot with it.
    // cell is filled by the first load that matches and stays null when none does.
    int32_t slot;
    RValue* cell;
};

template <int K>
[[gnu::always_inline]] inline bool VmLoadNum(VMFrame* f, int32_t value, bool* isInt, int32_t* i, double* d,
                                             VmStoreCell* target = nullptr) {
    if constexpr (K == VMSuper::kConst) {
        *isInt = true;
        *i = value;
        return true;
    } else {
        const uint8_t* p;
        if constexpr (K == VMSuper::kArg) {
            // The same unsigned test as in VmSuperRun. A missing argument reads as undefined,
            // which is no number, so the general path has to push it.
            if (uint32_t(value) >= uint32_t(f->argc)) return false;
            p = f->args + 16 * value;
        } else {
            QXObjectBase* locals = f->locals;
            if (locals == nullptr || locals->kind != OBJECT_KIND_STRUCT) return false;
            // For a statement such as i = i + 1 the member is looked up once, by the load, and the
            // store then uses the same cell.
            if (target != nullptr && value == target->slot) {
                if (target->cell == nullptr) target->cell = locals->FindVariableBySlot(value);
                p = reinterpret_cast<const uint8_t*>(target->cell);
            } else {
                p = reinterpret_cast<const uint8_t*>(locals->FindVariableBySlot(value));
            }
            if (p == nullptr) return false;
        }
        // Reads the kind and the payload as separate fields. Both an argument on the stack and a
        // member of the locals can be read this way, since neither is assumed to be aligned for an
        // RValue.
        const uint32_t kind = VmRead<uint32_t>(p + offsetof(RValue, kind)) & kRValueKindMask;
        if (kind == VALUE_NUMBER) {
            *isInt = false;
            *d = VmRead<double>(p);
            return true;
        }
        if (kind == VALUE_INT32) {
            *isInt = true;
            *i = VmRead<int32_t>(p);
            return true;
        }
        return false;
    }
}

template <int A, int B, int Op>
[[gnu::always_inline]] inline bool VmSuperBinary(VMFrame* f, const VMSuper& s, bool* isInt, int32_t* i, double* d,
                                                 VmStoreCell* target = nullptr) {
    bool bi;
    int32_t bx;
    double bd;
    // The first load writes straight into the caller's result variables, which then serve as the
    // left operand. On false these may be half filled, so the caller must not use them.
    if (!VmLoadNum<A>(f, s.steps[0].value, isInt, i, d, target) ||
        !VmLoadNum<B>(f, s.steps[1].value, &bi, &bx, &bd, target))
        return false;
    if (*isInt && bi) {
        const uint32_t a = uint32_t(*i), c = uint32_t(bx);
        *i = int32_t(Op == VMSuper::kAdd ? a + c : Op == VMSuper::kSub ? a - c : a * c);
    } else {
        const double a = *isInt ? double(*i) : *d, c = bi ? double(bx) : bd;
        *d = Op == VMSuper::kAdd ? a + c : Op == VMSuper::kSub ? a - c : a * c;
        *isInt = false;
    }
    return true;
}

inline void VmSuperReadDone(const VMSuper& s) {
    // Called only once a run is certain to finish by itself. If it falls back instead, the
    // instructions clear these flags on their own.
    if (s.readsVar) {
        g_VariableNoInstance = 0;
        g_IndexFailure.failed = 0;
    }
}

template <int A, int B, bool True>
uint8_t* VmSuperCompare(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    const VMSuper& s = VmSuperOf(operand);
    bool ai = false, bi = false;
    int32_t ax = 0, bx = 0;
    double ad = 0, bd = 0;
    if (!VmLoadNum<A>(f, s.steps[0].value, &ai, &ax, &ad) || !VmLoadNum<B>(f, s.steps[1].value, &bi, &bx, &bd))
        return VmRunEach(word, sp, operand, f, s.count);
    // Computed as DoSet does: two integers are subtracted exactly in 64 bits, and any real turns
    // both sides into reals.
    const double d = ai && bi ? double(int64_t(ax) - int64_t(bx)) : (ai ? double(ax) : ad) - (bi ? double(bx) : bd);
    if (std::isnan(d)) return VmRunEach(word, sp, operand, f, s.count);
    VmSuperReadDone(s);
    // The template argument is the sense of the branch, so each version has its test fixed: the
    // branch is taken when the comparison comes out as True says.
    if (VmCompareNumbers(d, s.compare, g_MathEpsilon) == True) {
        VmCountBranch();
        f->pc = s.target;
    }
    return sp;
}

// A store's branch back to its loop's test: when the target is a run
// computed in registers that ends in a comparison, it runs at once, as the
// loop would run it next (no step limit to count against; the stack is as
// the loop checked it). Such a run never runs another, so this goes one
// entry deep.
[[gnu::always_inline]] inline uint8_t* VmStoreJump(uint8_t* sp, VMFrame* f, int32_t target) {
    VmCountBranch();
    // pc is set before the shortcut is considered, so that each early return leaves the frame
    // ready for the loop to continue at the target.
    f->pc = target;
    // With a step limit in force each entry has to pass through the loop to be counted. A target
    // at the end of the code finishes the run and has no entry to look up.
    if (g_VMStepLimit > 0 || uint32_t(target) >= uint32_t(f->codeSize)) return sp;
    const VMBuffer::Decoded& d = f->buffer->decoded[uint32_t(target) / 4];
    const VMSuper* next = d.super;
    if (next == nullptr || (next->sink != VMSuper::kBranchFalse && next->sink != VMSuper::kBranchTrue)) return sp;
    f->current = target;
    // Both offsets are set as the loop would set them before it calls a handler: current is the
    // comparison's own start, and pc is the place to go on if its branch is not taken.
    f->pc = d.next;
    return d.handler(VmRead<uint32_t>(f->codeBytes + target), sp, reinterpret_cast<const uint8_t*>(next), f);
}

template <int A, int B, int Op>
uint8_t* VmSuperStore(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    const VMSuper& s = VmSuperOf(operand);
    bool isInt = false;
    int32_t i = 0;
    double d = 0;
    // Lets the two loads share their lookup with the store. The first use of the target's slot
    // fills in the cell, and the store below looks it up itself only if no load did.
    VmStoreCell target{s.target, nullptr};
    if (!VmSuperBinary<A, B, Op>(f, s, &isInt, &i, &d, &target)) return VmRunEach(word, sp, operand, f, s.count);
    QXObjectBase* locals = f->locals;
    if (locals == nullptr || locals->kind != OBJECT_KIND_STRUCT) return VmRunEach(word, sp, operand, f, s.count);
    RValue* cell = target.cell != nullptr ? target.cell : locals->FindVariableBySlot(s.target);
    // All the checks lie before the assignment, so falling back here repeats the loads but cannot
    // store twice.
    if (cell == nullptr || !VmIsPlainNumber(RValue_Kind(cell))) return VmRunEach(word, sp, operand, f, s.count);
    VmSuperReadDone(s);
    const RValue v = VmNumberVar(isInt, i, d);
    RValue_Assign(cell, &v);
    if (s.jump >= 0) return VmStoreJump(sp, f, s.jump);
    return sp;
}

template <int A, int B, int Op>
uint8_t* VmSuperPush(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    const VMSuper& s = VmSuperOf(operand);
    bool isInt = false;
    int32_t i = 0;
    double d = 0;
    if (!VmSuperBinary<A, B, Op>(f, s, &isInt, &i, &d)) return VmRunEach(word, sp, operand, f, s.count);
    VmSuperReadDone(s);
    if (s.resultVar) {
        sp -= 16;
        VmStoreVar(sp, VmNumberVar(isInt, i, d));
        // The cheaper marking is enough because the item is new at the top of the stack. The bytes
        // below it hold no items whose tags would have to be cut.
        VmMarkPushedVar(f, sp);
    } else {
        sp -= 4;
        VmWrite<int32_t>(sp, i);
        VmClearTags(f, sp, 4);
    }
    if (s.tailAt < 0) return sp;
    if (sp - f->block < 1024) [[unlikely]] {
        sp = VM_EnsureStack(sp, f, 16384);
        if (f->failed) return sp;
    }
    *f->spSlot = sp;
    f->current = s.tailAt;
    const uint8_t* at = f->codeBytes + s.tailAt;
    // The tail is an ordinary handler and gets its own word and operand. If it is a call of a
    // script, it only sets up the callee, which then runs from the loop.
    return s.tail(VmRead<uint32_t>(at), sp, at + 4, f);
}

// Three loads and two operators, a op2 (b op1 c) (Nested) or (a op1 b) op2 c,
// stored or pushed; the loads' kinds are read from the run.
[[gnu::always_inline]] inline bool VmLoadAny(VMFrame* f, const VMSuper::Step& step, bool* isInt, int32_t* i,
                                             double* d, VmStoreCell* target) {
    // Picks the fitting load at run time. Giving each combination of three loads a version of its
    // own would multiply the number of handlers by 27.
    switch (step.op) {
    case VMSuper::kArg: return VmLoadNum<VMSuper::kArg>(f, step.value, isInt, i, d);
    case VMSuper::kLocal: return VmLoadNum<VMSuper::kLocal>(f, step.value, isInt, i, d, target);
    default: return VmLoadNum<VMSuper::kConst>(f, step.value, isInt, i, d);
    }
}

template <int Op>
[[gnu::always_inline]] inline void VmApply(bool* xi, int32_t* x, double* xd, bool yi, int32_t y, double yd) {
    // The same rule as in VmSuperBinary, but with the left operand updated in place, so that two
    // operators can be applied one after the other.
    if (*xi && yi) {
        const uint32_t a = uint32_t(*x), c = uint32_t(y);
        *x = int32_t(Op == VMSuper::kAdd ? a + c : Op == VMSuper::kSub ? a - c : a * c);
    } else {
        const double a = *xi ? double(*x) : *xd, c = yi ? double(y) : yd;
        *xd = Op == VMSuper::kAdd ? a + c : Op == VMSuper::kSub ? a - c : a * c;
        *xi = false;
    }
}

template <int Op1, int Op2, bool Nested>
uint8_t* VmSuperThree(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    const VMSuper& s = VmSuperOf(operand);
    bool ai = false, bi = false, ci = false;
    int32_t a = 0, b = 0, c = 0;
    double ad = 0, bd = 0, cd = 0;
    // Only a store has a member to share (a push's target is no slot).
    VmStoreCell target{s.sink == VMSuper::kStore ? s.target : INT32_MIN, nullptr};
    // The third load is step 2 in the nested form (a b c op1 op2) and step 3 in the other (a b op1
    // c op2). All three are loaded before any operator runs, which is allowed because loads have
    // no side effects.
    if (!VmLoadAny(f, s.steps[0], &ai, &a, &ad, &target) || !VmLoadAny(f, s.steps[1], &bi, &b, &bd, &target) ||
        !VmLoadAny(f, s.steps[Nested ? 2 : 3], &ci, &c, &cd, &target))
        return VmRunEach(word, sp, operand, f, s.count);
    // For a - b * c the product is formed first in b's registers and then taken from a: with 10, 2
    // and 3 this is 10 - 6 = 4. For (a + b) * c the sum is formed in a's registers and then
    // multiplied. Either way the result ends up in a.
    if constexpr (Nested) {
        VmApply<Op1>(&bi, &b, &bd, ci, c, cd);
        VmApply<Op2>(&ai, &a, &ad, bi, b, bd);
    } else {
        VmApply<Op1>(&ai, &a, &ad, bi, b, bd);
        VmApply<Op2>(&ai, &a, &ad, ci, c, cd);
    }
    if (s.sink == VMSuper::kStore) {
        QXObjectBase* locals = f->locals;
        if (locals == nullptr || locals->kind != OBJECT_KIND_STRUCT) return VmRunEach(word, sp, operand, f, s.count);
        RValue* cell = target.cell != nullptr ? target.cell : locals->FindVariableBySlot(s.target);
        if (cell == nullptr || !VmIsPlainNumber(RValue_Kind(cell))) return VmRunEach(word, sp, operand, f, s.count);
        VmSuperReadDone(s);
        const RValue v = VmNumberVar(ai, a, ad);
        RValue_Assign(cell, &v);
        if (s.jump >= 0) return VmStoreJump(sp, f, s.jump);
        return sp;
    }
    VmSuperReadDone(s);
    if (s.resultVar) {
        sp -= 16;
        VmStoreVar(sp, VmNumberVar(ai, a, ad));
        VmMarkPushedVar(f, sp);
    } else {
        sp -= 4;
        VmWrite<int32_t>(sp, a);
        VmClearTags(f, sp, 4);
    }
    if (s.tailAt < 0) return sp;
    if (sp - f->block < 1024) [[unlikely]] {
        sp = VM_EnsureStack(sp, f, 16384);
        if (f->failed) return sp;
    }
    *f->spSlot = sp;
    f->current = s.tailAt;
    const uint8_t* at = f->codeBytes + s.tailAt;
    return s.tail(VmRead<uint32_t>(at), sp, at + 4, f);
}

// The first index is the operator that runs first and the second the one that runs after it, each
// counted from kAdd.
template <bool Nested>
constexpr VMHandler kVmSuperThrees[3][3] = {
    {VmSuperThree<VMSuper::kAdd, VMSuper::kAdd, Nested>, VmSuperThree<VMSuper::kAdd, VMSuper::kSub, Nested>,
     VmSuperThree<VMSuper::kAdd, VMSuper::kMul, Nested>},
    {VmSuperThree<VMSuper::kSub, VMSuper::kAdd, Nested>, VmSuperThree<VMSuper::kSub, VMSuper::kSub, Nested>,
     VmSuperThree<VMSuper::kSub, VMSuper::kMul, Nested>},
    {VmSuperThree<VMSuper::kMul, VMSuper::kAdd, Nested>, VmSuperThree<VMSuper::kMul, VMSuper::kSub, Nested>,
     VmSuperThree<VMSuper::kMul, VMSuper::kMul, Nested>},
};

// One variable load pushed as the push copies it, then the call or return.
template <int A>
uint8_t* VmSuperPushOne(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* f) {
    const VMSuper& s = VmSuperOf(operand);
    RValue value;
    if constexpr (A == VMSuper::kArg) {
        if (uint32_t(s.steps[0].value) >= uint32_t(f->argc)) return VmRunEach(word, sp, operand, f, s.count);
        // A plain copy of the bytes is enough: the kind test below lets only a real or an int32
        // through, and those have no reference to count.
        value = VmLoadVar(f->args + 16 * s.steps[0].value);
        const uint32_t kind = RValue_Kind(&value);
        if (kind != VALUE_NUMBER && kind != VALUE_INT32) return VmRunEach(word, sp, operand, f, s.count);
    } else {
        QXObjectBase* locals = f->locals;
        if (locals == nullptr || locals->kind != OBJECT_KIND_STRUCT) return VmRunEach(word, sp, operand, f, s.count);
        const RValue* cell = locals->FindVariableBySlot(s.steps[0].value);
        if (cell == nullptr || (RValue_Kind(cell) != VALUE_NUMBER && RValue_Kind(cell) != VALUE_INT32))
            return VmRunEach(word, sp, operand, f, s.count);
        RValue_InitUnset(&value);
        RValue_Assign(&value, cell);
    }
    VmSuperReadDone(s);
    sp -= 16;
    VmStoreVar(sp, value);
    VmMarkPushedVar(f, sp);
    if (s.tailAt < 0) return sp;
    if (sp - f->block < 1024) [[unlikely]] {
        sp = VM_EnsureStack(sp, f, 16384);
        if (f->failed) return sp;
    }
    *f->spSlot = sp;
    f->current = s.tailAt;
    const uint8_t* at = f->codeBytes + s.tailAt;
    return s.tail(VmRead<uint32_t>(at), sp, at + 4, f);
}

// One table for each pair of load kinds, indexed by whether the branch is taken on true.
template <int A, int B>
constexpr VMHandler kVmSuperCompares[2] = {VmSuperCompare<A, B, false>, VmSuperCompare<A, B, true>};
template <int A, int B>
constexpr VMHandler kVmSuperStores[3] = {VmSuperStore<A, B, VMSuper::kAdd>, VmSuperStore<A, B, VMSuper::kSub>,
                                         VmSuperStore<A, B, VMSuper::kMul>};
template <int A, int B>
constexpr VMHandler kVmSuperPushes[3] = {VmSuperPush<A, B, VMSuper::kAdd>, VmSuperPush<A, B, VMSuper::kSub>,
                                         VmSuperPush<A, B, VMSuper::kMul>};

// The specialised handler of a run, or the general one.
VMHandler VmSuperHandler(const VMSuper& s) {
    // resultVar rules out a constant as the single load, so if it is not an argument it must be a
    // local.
    if (s.stepCount == 1 && s.sink == VMSuper::kPush && s.resultVar)
        return s.steps[0].op == VMSuper::kArg ? VmSuperPushOne<VMSuper::kArg> : VmSuperPushOne<VMSuper::kLocal>;
    if (s.stepCount < 2 || s.steps[0].op > VMSuper::kConst || s.steps[1].op > VMSuper::kConst) return VmSuperRun;
    const int a = s.steps[0].op, b = s.steps[1].op;
// Turns the two load kinds, known only at run time, into template arguments by listing all nine
// pairs. It relies on kArg, kLocal and kConst having the values 0, 1 and 2.
#define VM_SUPER_PICK(table, index)                                                                          \
    (a == 0 ? (b == 0 ? table<0, 0>[index] : b == 1 ? table<0, 1>[index] : table<0, 2>[index])               \
     : a == 1 ? (b == 0 ? table<1, 0>[index] : b == 1 ? table<1, 1>[index] : table<1, 2>[index])             \
              : (b == 0 ? table<2, 0>[index] : b == 1 ? table<2, 1>[index] : table<2, 2>[index]))
    if (s.stepCount == 2 && (s.sink == VMSuper::kBranchFalse || s.sink == VMSuper::kBranchTrue))
        return VM_SUPER_PICK(kVmSuperCompares, s.sink == VMSuper::kBranchTrue ? 1 : 0);
    if (s.stepCount == 3 && s.steps[2].op >= VMSuper::kAdd) {
        const int op = s.steps[2].op - VMSuper::kAdd;
        if (s.sink == VMSuper::kStore) return VM_SUPER_PICK(kVmSuperStores, op);
        if (s.sink == VMSuper::kPush) return VM_SUPER_PICK(kVmSuperPushes, op);
    }
#undef VM_SUPER_PICK
    // a b c op1 op2, or a b op1 c op2.
    auto isLoad = [](uint8_t op) { return op <= VMSuper::kConst; };
    // Five steps made of three loads and two operators can be arranged in two ways, and the third
    // step tells which. Longer or otherwise shaped runs go to VmSuperRun, which handles any of
    // them.
    if (s.stepCount == 5 && (s.sink == VMSuper::kStore || s.sink == VMSuper::kPush) && isLoad(s.steps[0].op) &&
        isLoad(s.steps[1].op) && !isLoad(s.steps[4].op)) {
        if (isLoad(s.steps[2].op) && !isLoad(s.steps[3].op))
            return kVmSuperThrees<true>[s.steps[3].op - VMSuper::kAdd][s.steps[4].op - VMSuper::kAdd];
        if (!isLoad(s.steps[2].op) && isLoad(s.steps[3].op))
            return kVmSuperThrees<false>[s.steps[2].op - VMSuper::kAdd][s.steps[4].op - VMSuper::kAdd];
    }
    return VmSuperRun;
}

// One rule: when first is followed by second, fused can stand for both. second may itself be a
// fused handler, which is how runs of three or more instructions arise from a table of pairs.
struct VmFusion {
    VMHandler first, second, fused;
};
// A three-part run needs its right part in the table as well: push, compare, branch is found as
// DoPush before kSetBf, and that requires the entry for DoSet before DoBranchFalse. If a pair is
// removed, the longer runs built on it can no longer be found.
constexpr VmFusion kVmFusions[] = {
    {DoSet, DoBranchFalse, kSetBf},
    {DoSet, DoBranchTrue, kSetBt},
    {DoPushImmediate, kSetBf, kImmSetBf},
    {DoPushImmediate, kSetBt, kImmSetBt},
    {DoPush, kSetBf, kPushSetBf},
    {DoPush, kSetBt, kPushSetBt},
    {DoPushImmediate, DoSet, VmPair<DoPushImmediate, DoSet>},
    {DoPush, DoSet, VmPair<DoPush, DoSet>},
    {DoAdd, DoPopLocal, kAddPopLocal},
    {DoSub, DoPopLocal, kSubPopLocal},
    {DoMul, DoPopLocal, kMulPopLocal},
    {DoPushImmediate, kAddPopLocal, kImmAddPopLocal},
    {DoPushImmediate, kSubPopLocal, kImmSubPopLocal},
    {DoPush, kImmAddPopLocal, VmPair<DoPush, kImmAddPopLocal>},
    {DoPush, kImmSubPopLocal, VmPair<DoPush, kImmSubPopLocal>},
    {DoPush, kAddPopLocal, VmPair<DoPush, kAddPopLocal>},
    {DoPushImmediate, DoAdd, kImmAdd},
    {DoPushImmediate, DoSub, kImmSub},
    {DoPushImmediate, DoMul, kImmMul},
    {DoMul, DoAdd, kMulAdd},
    {DoPushImmediate, kMulAdd, kImmMulAdd},
    {DoPush, kImmMulAdd, VmPair<DoPush, kImmMulAdd>},
    {DoPush, DoAdd, VmPair<DoPush, DoAdd>},
    {DoPush, DoSub, VmPair<DoPush, DoSub>},
    {DoPush, DoMul, VmPair<DoPush, DoMul>},
    {DoPush, DoPush, VmPair<DoPush, DoPush>},
    {DoSub, DoCallScript, kSubCall},
    {DoAdd, DoCallScript, kAddCall},
    {DoPushImmediate, kSubCall, kImmSubCall},
    {DoPushImmediate, kAddCall, kImmAddCall},
    {DoPush, kImmSubCall, VmPair<DoPush, kImmSubCall>},
    {DoPush, kImmAddCall, VmPair<DoPush, kImmAddCall>},
    {DoPush, DoRet, kPushRet},
    {DoPushImmediate, kPushRet, VmPair<DoPushImmediate, kPushRet>},
    {DoAdd, DoRet, kAddRet},
    {DoPushImmediate, DoPush, kImmPush},
    {DoPushImmediate, DoConvIntToVar, VmPair<DoPushImmediate, DoConvIntToVar>},
};

}  // namespace

VMHandler VM_FuseHandlers(VMHandler first, VMHandler second) {
    // Handlers are compared by address, so a match depends on the specialised handler that was
    // chosen for the instruction and not on its opcode.
    for (const VmFusion& f : kVmFusions) {
        if (f.first == first && f.second == second) return f.fused;
    }
    return nullptr;
}

VMSuper* VM_BuildSupers(VMBuffer* b) {
    const int32_t size = b->size;
    struct Instr {
        uint32_t word;
        int32_t at, next;
        VMHandler handler;
        uint32_t operand;  // the first 4 operand bytes (0 without)
    };
    auto instrAt = [&](int32_t p, Instr* in) {
        // Refuses offsets that are outside the code, unaligned, or in the middle of an instruction
        // (an operand word), and further down an instruction whose operand would run past the end.
        // Everything that looks ahead goes through this, so the scan can probe any offset.
        if (p < 0 || p % 4 != 0 || p + 4 > size || b->wordMap[p / 4] == kVMOperandWord) return false;
        in->word = VmRead<uint32_t>(b->code + p);
        const int32_t bytes = (in->word & 0x40000000u) ? VM_OperandSize((in->word >> 16) & 15) : 0;
        in->at = p;
        in->next = p + 4 + bytes;
        if (in->next > size) return false;
        in->handler = b->handlers[b->wordMap[p / 4]];
        in->operand = bytes >= 4 ? VmRead<uint32_t>(b->code + p + 4) : 0;
        return true;
    };
    // The bits of a reference that determine what it takes off the stack. Only two patterns are
    // accepted: the scope in the word with an index, for arguments, and the scope in the word
    // without one, for locals.
    constexpr uint32_t kRefShape = kVarRefInstanceInWord | kVarRefInstanceId | (1u << 28) | kVarRefNoIndex;
    // A load at p: its step, whether it is a variable, and the offset after it.
    auto load = [&](int32_t p, VMSuper::Step* step, bool* var, int32_t* next) {
        Instr a;
        if (!instrAt(p, &a)) return false;
        if (a.handler == DoPushImmediate) {
            Instr v;
            // A small constant followed by a read of "argument" with an index is
            // argument[constant]. The two instructions become one load, and the constant does not
            // appear as a step of its own.
            if (instrAt(a.next, &v) && v.handler == DoPush && VmType1(v.word) == kVMVariable && v.next - v.at == 8 &&
                (v.operand & kRefShape) == kVarRefInstanceInWord && int16_t(v.word & 0xFFFF) == kVMArgument &&
                int32_t(v.operand & kVarRefSlotMask) == g_ArgumentRelativeRow + 1) {
                *step = {VMSuper::kArg, int16_t(a.word & 0xFFFF)};
                *var = true;
                *next = v.next;
                return true;
            }
            *step = {VMSuper::kConst, int16_t(a.word & 0xFFFF)};
            *var = false;
            *next = a.next;
            return true;
        }
        // A load must be 8 bytes long, a word and a 4-byte operand, which leaves out pushes of
        // doubles and int64s.
        if (a.handler != DoPush || a.next - a.at != 8) return false;
        if (VmType1(a.word) == kVMInt32) {
            *step = {VMSuper::kConst, int32_t(a.operand)};
            *var = false;
        } else if (VmType1(a.word) == kVMVariable && (a.operand & kRefShape) == (kVarRefInstanceInWord | kVarRefNoIndex) &&
                   int16_t(a.word & 0xFFFF) == kVMLocal) {
            *step = {VMSuper::kLocal, int32_t(a.operand & kVarRefSlotMask)};
            *var = true;
        } else {
            return false;
        }
        *next = a.next;
        return true;
    };
    // The type an item on the modelled stack must have been declared with. Operators and
    // comparisons are accepted only if their declared types agree, because those types decide the
    // size of the result.
    auto typeOf = [](bool var) { return var ? kVMVariable : kVMInt32; };

    std::vector<VMSuper> out;
    std::vector<int32_t> at;
    // A run is tried from every instruction and not just after the end of the last one, so runs
    // may overlap. A branch into the middle of one then finds an entry that starts exactly there.
    for (int32_t p = 0; p + 4 <= size; p += 4) {
        if (b->wordMap[p / 4] == kVMOperandWord) continue;
        VMSuper s{};
        bool vars[VMSuper::kMaxDepth];
        int32_t depth = 0, q = p;
        Instr in;
        for (;;) {
            VMSuper::Step step;
            bool var;
            int32_t next;
            if (s.stepCount < VMSuper::kMaxSteps && depth < VMSuper::kMaxDepth && load(q, &step, &var, &next)) {
                // count is in instructions, not steps: an indexed argument covers two. VmRunEach
                // uses it to know how many to run when the fast form gives up.
                s.count += step.op == VMSuper::kArg ? 2 : 1;
                s.readsVar |= var;
                s.steps[s.stepCount++] = step;
                vars[depth++] = var;
                q = next;
                continue;
            }
            // An operator needs two items made within this run. If it would reach below the start
            // of the run, the run ends before it.
            if (s.stepCount < VMSuper::kMaxSteps && depth >= 2 && instrAt(q, &in) &&
                (in.handler == DoAdd || in.handler == DoSub || in.handler == DoMul) &&
                VmType1(in.word) == typeOf(vars[depth - 1]) && VmType2(in.word) == typeOf(vars[depth - 2])) {
                s.steps[s.stepCount++] = {uint8_t(in.handler == DoAdd ? VMSuper::kAdd : in.handler == DoSub ? VMSuper::kSub
                                                                                                           : VMSuper::kMul),
                                          0};
                // The result is a variable if either operand was one, which is the rule
                // VmStoreResult follows for the size.
                vars[depth - 2] = vars[depth - 2] || vars[depth - 1];
                --depth;
                ++s.count;
                q = in.next;
                continue;
            }
            break;
        }
        if (depth == 0) continue;
        Instr sink{}, branch{};
        const bool haveSink = instrAt(q, &sink);
        const int k = int((sink.word >> 8) & 15);
        s.tailAt = -1;
        s.jump = -1;
        if (depth == 2 && haveSink && sink.handler == DoSet && k >= 1 && k <= 6 &&
            VmType1(sink.word) == typeOf(vars[1]) && VmType2(sink.word) == typeOf(vars[0]) &&
            instrAt(sink.next, &branch) && (branch.handler == DoBranchFalse || branch.handler == DoBranchTrue)) {
            const int64_t target = int64_t(branch.at) + int64_t(int32_t(branch.word << 9) >> 9) * 4;
            // A branch that leads outside the code, or not to a whole word, gets no run at all and
            // is left to the ordinary instructions.
            if (target < 0 || target > size || target % 4 != 0) continue;
            s.sink = branch.handler == DoBranchFalse ? VMSuper::kBranchFalse : VMSuper::kBranchTrue;
            s.compare = uint8_t(k);
            s.target = int32_t(target);
            s.count += 2;
            q = branch.next;
        } else if (depth == 1 && vars[0] && s.stepCount >= 3 && haveSink && sink.handler == DoPopLocal &&
                   sink.next - sink.at == 8 && (sink.operand & (kVarRefNoIndex | (1u << 28))) == kVarRefNoIndex) {
            s.sink = VMSuper::kStore;
            s.target = int32_t(sink.operand & kVarRefSlotMask);
            s.count += 1;
            q = sink.next;
            // The branch that closes a loop often follows such a store and then becomes part of
            // the run. If its target is not valid the run ends with the store, and the branch runs
            // by itself.
            if (instrAt(q, &branch) && branch.handler == DoBranch) {
                const int64_t target = int64_t(branch.at) + int64_t(int32_t(branch.word << 9) >> 9) * 4;
                if (target >= 0 && target <= size && target % 4 == 0) {
                    s.jump = int32_t(target);
                    s.count += 1;
                    q = branch.next;
                }
            }
        } else if (depth == 1) {
            s.sink = VMSuper::kPush;
            s.resultVar = vars[0];
            if (haveSink && (sink.handler == DoCallScript || sink.handler == DoCallBuiltin || sink.handler == DoRet)) {
                s.tailAt = sink.at;
                s.tail = sink.handler;
                s.count += 1;
                q = sink.next;
            }
            // A single load with nothing after it gains nothing over its own handler.
            if (s.count < 2) continue;
        } else {
            continue;
        }
        // next is the offset behind the whole run, where the loop goes on if nothing branches. The
        // pointer to the run is filled in at the end, because the vector may still move its
        // elements while it grows.
        b->decoded[p / 4] = VMBuffer::Decoded{VmSuperHandler(s), q, s.count, nullptr};
        out.push_back(s);
        at.push_back(p);
    }
    if (out.empty()) return nullptr;
    // The runs are copied to an array of fixed size whose addresses no longer change, and the
    // entries are then pointed at it. The caller receives the array and has to delete it, and the
    // entries must not be used after that.
    auto* supers = new VMSuper[out.size()];
    std::copy(out.begin(), out.end(), supers);
    for (size_t i = 0; i < out.size(); ++i) b->decoded[at[i] / 4].super = &supers[i];
    return supers;
}

void VM_EndWithBlocks(VMFrame* f, uint8_t* from, uint8_t* to) {
    // Goes from low addresses to high, that is from the innermost block outwards, so each With_End
    // puts back the self and other of the block around it and the outermost one has the last word.
    // Inside a state item the steps of 4 bytes find no tag and pass on.
    for (uint8_t* q = from; q + 16 <= to; q += 4) {
        if (*VmTagAt(f, q) != 3) continue;
        WithState* state = VmRead<WithState*>(q);
        With_End(state, &f->self, &f->other);
        delete state;
        *VmTagAt(f, q) = 0;
    }
}

VMHandler VM_SelectHandler(uint32_t word, const uint8_t* operand, int32_t avail) {
    const uint32_t h = (word >> 24) & 31;
    const bool hasOperand = (word & 0x40000000u) != 0;
    // A pop of a variable into a local: the low half 0xFFF9 is -7 as a signed number, the code for
    // the local scope. The specialised handler covers every case of this word, since it falls back
    // to the general assignment by itself.
    if (h == 5 && hasOperand && VmType1(word) == kVMVariable && VmType2(word) == kVMVariable &&
        (word & 0xFFFF) == 0xFFF9)
        return DoPopLocal;
    if (h == 7 && (word & 0xFF00) == 0 && ((word >> 16) & 0xFF) == 0x52) return DoConvIntToVar;
    // The id is examined only if its 4 bytes lie inside the code. Otherwise the word goes to the
    // general handler from the table.
    if (h == 25 && hasOperand && VmType1(word) == kVMInt32 && avail >= 4) {
        int32_t id = VmRead<int32_t>(operand);
        if (id >= 0 && id < 100000) return DoCallBuiltin;
        // 499999 is left out because its callee is found on the stack at run time, which DoCall
        // takes care of.
        if (id >= 100000 && id <= 500000 && id != 499999) return DoCallScript;
    }
    return kVmOpcodeTable[h];
}


VMHandler VM_OpcodeHandler(uint32_t word) { return kVmOpcodeTable[(word >> 24) & 31]; }
