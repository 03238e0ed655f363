// The out-of-line helpers of the compiled-game kit: unary minus, the integer
// operators, builtin variables and the try statement's runner.
#include "runner/Script/CompiledGame.h"

#include <type_traits>

#include "runner/Code/Error.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Variable/GCArrayThing.h"
#include "runner/Variable/VariableAccess.h"

namespace vnl {

namespace {

// An operand of the integer operators as a 64-bit integer; numbers saturate.
int64_t IntegerOperand(const RValue* v) {
    // The cast is undefined for NaN and out-of-range doubles, so those are settled first. The
    // upper test includes 2^63 itself, which does not fit, while -2^63 does and is cast. 3.9 gives
    // 3 and -3.9 gives -3.
    const uint32_t kind = RValue_Kind(v);
    if (kind == VALUE_NUMBER || kind == VALUE_BOOL) {
        const double d = v->val;
        if (d != d) return 0;
        if (d >= 9223372036854775808.0) return INT64_MAX;
        if (d < -9223372036854775808.0) return INT64_MIN;
        return static_cast<int64_t>(d);
    }
    return RValue_ToInt64(v);
}

bool IsInt64(const RValue* v) { return RValue_Kind(v) == VALUE_INT64; }

// A result returned as a number goes through a double, so integers beyond 2^53 may be rounded; the
// int64 form keeps every bit.
Local IntegerResult(int64_t n, bool asInt64) {
    Local r;
    if (asInt64) {
        r.v64 = n;
        r.kind = VALUE_INT64;
    } else {
        RValue_FromReal(&r, static_cast<double>(n));
    }
    return r;
}

}  // namespace

namespace detail {

void ReleaseValue(RValue v) noexcept { RValue_FreeOutOfLine(&v); }
void RetainValue(RValue v) noexcept {
    RValue copy;
    RValue_CopyInit(&copy, &v);  // the count a copy of v takes; the copy is the caller's
}

// Works on copies of the words: the caller must store the returned value over its old one, whose
// reference may already be released.
RValue AssignValue(RValue old, RValue src) {
    RValue_AssignOutOfLine(&old, &src);
    return old;
}

// The operators' general courses on values: the new value comes back. The
// result is a local until then, so an error raised through the operator
// releases what it held.
namespace {
// One operator's general course, mixed (RValue_AddMixed, RValue_AddRealMixed,
// ...), with b a value or a double.
template <auto Mixed, class B>
RValue Course(RValue a, B b) {
    Local r;
    if constexpr (std::is_same_v<B, RValue>) {
        Mixed(&r, &a, &b);
    } else {
        Mixed(&r, &a, b);
    }
    // The words are copied out before Forget, so the reference leaves with the returned value
    // instead of being released by the local's destructor.
    const RValue out = r;
    r.Forget();
    return out;
}
}  // namespace
RValue AddValues(RValue a, RValue b) { return Course<RValue_AddMixed>(a, b); }
RValue SubValues(RValue a, RValue b) { return Course<RValue_SubMixed>(a, b); }
RValue MulValues(RValue a, RValue b) { return Course<RValue_MulMixed>(a, b); }
RValue DivValues(RValue a, RValue b) { return Course<RValue_DivMixed>(a, b); }
RValue AddNumberValue(RValue a, double d) { return Course<RValue_AddRealMixed>(a, d); }
RValue SubNumberValue(RValue a, double d) { return Course<RValue_SubRealMixed>(a, d); }
RValue MulNumberValue(RValue a, double d) { return Course<RValue_MulRealMixed>(a, d); }
RValue DivNumberValue(RValue a, double d) { return Course<RValue_DivRealMixed>(a, d); }
bool LessNumberValue(RValue a, double d) { return RValue_LessRealMixed(&a, d); }
bool GreaterNumberValue(RValue a, double d) { return RValue_GreaterRealMixed(&a, d); }

}  // namespace detail

RValue& StoreDirectResultGeneral(RValue& result, RValue r) {
    // The assignment takes its own reference, so the one r arrived with is dropped here, also when
    // the assignment throws.
    struct Release {
        RValue* v;
        ~Release() { RValue_Destroy(v); }
    } release{&r};
    RValue_Assign(&result, &r);
    return result;
}

Local Neg(const Arg& a) {
    const RValue* v = a.Get();
    Local r;
    switch (RValue_Kind(v)) {
        case VALUE_NUMBER:
        case VALUE_BOOL: RValue_FromReal(&r, -v->val); break;
        case VALUE_INT32:
            // v32 fills only half of the payload, so the whole is zeroed first.
            r.v64 = 0;
            // Subtracting as unsigned wraps where a signed negation would overflow: 5 gives -5,
            // and the lowest int32 gives itself.
            r.v32 = static_cast<int32_t>(0u - static_cast<uint32_t>(v->v32));
            r.kind = VALUE_INT32;
            break;
        case VALUE_INT64:
            r.v64 = static_cast<int64_t>(0ull - static_cast<uint64_t>(v->v64));
            r.kind = VALUE_INT64;
            break;
        default: RValue_FromReal(&r, -RValue_ToReal(v)); break;
    }
    return r;
}

Local BitAnd(const Arg& a, const Arg& b) {
    // a is converted before b, so when both conversions would fail, a's error is the one raised.
    // For 6.7 and 3 the operands are 6 and 3 and the result is the number 2.
    const int64_t x = IntegerOperand(a.Get()), y = IntegerOperand(b.Get());
    return IntegerResult(x & y, IsInt64(a.Get()) || IsInt64(b.Get()));
}
Local BitOr(const Arg& a, const Arg& b) {
    const int64_t x = IntegerOperand(a.Get()), y = IntegerOperand(b.Get());
    return IntegerResult(x | y, IsInt64(a.Get()) || IsInt64(b.Get()));
}
Local BitXor(const Arg& a, const Arg& b) {
    const int64_t x = IntegerOperand(a.Get()), y = IntegerOperand(b.Get());
    return IntegerResult(x ^ y, IsInt64(a.Get()) || IsInt64(b.Get()));
}
Local BitNot(const Arg& a) { return IntegerResult(~IntegerOperand(a.Get()), IsInt64(a.Get())); }
Local ShiftLeft(const Arg& a, const Arg& b) {
    const int64_t x = IntegerOperand(a.Get()), n = IntegerOperand(b.Get());
    // C++ leaves shifts by 64 or more, or by a negative count, undefined, hence the range test.
    // The shift is done unsigned so that bits may pass through the sign: 3 << 2 is 12, 3 << 64 is
    // 0.
    const int64_t shifted = n >= 0 && n < 64 ? static_cast<int64_t>(static_cast<uint64_t>(x) << n) : 0;
    return IntegerResult(shifted, IsInt64(a.Get()) || IsInt64(b.Get()));
}
Local ShiftRight(const Arg& a, const Arg& b) {
    const int64_t x = IntegerOperand(a.Get()), n = IntegerOperand(b.Get());
    // Counts out of range give what repeated shifting would end at: -8 >> 1 is -4, -8 >> 70 is -1
    // and 8 >> 70 is 0.
    const int64_t shifted = n >= 0 && n < 64 ? x >> n : (x < 0 ? -1 : 0);
    return IntegerResult(shifted, IsInt64(a.Get()) || IsInt64(b.Get()));
}

Local GetBuiltin(CInstance* self, const QXCVariableRef& v, int32_t index) {
    Local r;
    // When the slot is to be read off an instance, self is treated as a plain object and the
    // variable as its member; otherwise the builtin's own row answers.
    const bool read = Variable_BuiltIn_OffAnInstance(self, v.slot)
                          ? Variable_GetOnObject(reinterpret_cast<QXObjectBase*>(self), v.slot, index, &r, false, false)
                          : Variable_BuiltIn_Get(self, v.slot, index, &r);
    // A failed read may have left something in r, so it is released before r is reset. An unset
    // value is turned into undefined as well, so the caller never receives the unset kind.
    if (!read || RValue_IsUnset(&r)) {
        RValue_FreeIfCounted(&r);
        r.Forget();
    }
    return r;
}

void SetBuiltin(CInstance* self, const QXCVariableRef& v, const Arg& value, int32_t index) {
    if (Variable_BuiltIn_OffAnInstance(self, v.slot)) {
        Variable_SetOnObject(reinterpret_cast<QXObjectBase*>(self), v.slot, index, value.Get());
        return;
    }
    // The bounds tests must come before the table is indexed. The return after the error keeps a
    // slot without a setter from reaching the write below.
    if (v.slot < 0 || v.slot >= g_BuiltinVariableCount || g_BuiltinVariables[v.slot].setter == nullptr) {
        Error_Raise("unable to set built in variable %s\n", Variable_BuiltIn_GetName(v.slot));
        return;
    }
    Variable_BuiltIn_Set(self, v.slot, index, value.Get());
}

void TryBreakOutsideLoop() {
    Error_Raise("break or continue left a try statement closed with VNL_END_TRY: close it with VNL_END_TRY_IN_LOOP");
}

// Reads the array pointer without looking at the kind, so v must already be known to hold an
// array, as RootScope::RootObject makes sure.
QXObjectBase* detail::ArrayRootObject(const RValue& v) noexcept {
    return v.pRefArray != nullptr ? v.pRefArray->holder : nullptr;
}

}  // namespace vnl
