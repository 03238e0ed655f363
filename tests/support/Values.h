// Small value makers and an error observer shared by the test programs. They
// live here, not in each test file, so that unity batches see one definition.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/ScriptRef.h"

inline const double kNaN = std::numeric_limits<double>::quiet_NaN();
inline const double kInf = std::numeric_limits<double>::infinity();
inline const RValue kUndefined = {{0.0}, 0, VALUE_UNDEFINED};
inline const RValue kUnset = {{0.0}, 0, VALUE_UNSET};

// A value of any kind with a raw 64-bit payload and no flags.
inline RValue Raw(uint32_t kind, int64_t payload = 0) {
    RValue v{};
    v.v64 = payload;
    v.kind = kind;
    return v;
}
inline RValue Num(double d) {
    RValue v{};
    RValue_FromReal(&v, d);
    return v;
}
inline RValue Bool(bool b) {
    RValue v{};
    RValue_FromBool(&v, b);
    return v;
}
inline RValue Int32(int32_t i) {
    RValue v = Raw(VALUE_INT32);
    v.v32 = i;
    return v;
}
inline RValue Int64(int64_t i) { return Raw(VALUE_INT64, i); }
inline RValue Ref(uint32_t code, int32_t index) {
    return Raw(VALUE_REF, static_cast<int64_t>((uint64_t{code} << 32) | static_cast<uint32_t>(index)));
}
inline RValue Ptr(const void* p) { return Raw(VALUE_PTR, static_cast<int64_t>(reinterpret_cast<uintptr_t>(p))); }
inline RValue Undefined() { return Raw(VALUE_UNDEFINED); }
// A string value holding its own reference to a copy of text.
inline RValue Str(const char* text) {
    RValue v{};
    RValue_InitString(&v, text);
    return v;
}
inline RValue Obj(QXObjectBase* o) {
    RValue v{};
    RValue_FromObject(&v, o);
    return v;
}
inline RValue Struct() {
    RValue v{};
    RValue_NewStruct(&v);
    return v;
}
inline RValue Method() { return Obj(new CScriptRef(0, kDefaultMemberKindUnset)); }

// Observes the errors raised while it lives.
struct Errors {
    int before = g_ErrorRaiseCount;
    int Count() const { return g_ErrorRaiseCount - before; }
    std::string Last() const { return Count() > 0 ? g_LastErrorMessage : "<none>"; }
};
