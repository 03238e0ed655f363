// Typed little-endian fields of the rollback blocks, written and read
// through a buffer's typed slots. Reads are false when the buffer ends.
#pragma once

#include <cstdint>
#include <string>

#include "runner/Buffer/Buffer.h"
#include "runner/Code/RValue.h"

namespace rollback_fields {

inline void PutNumber(IBuffer* b, int32_t type, double d) {
    RValue v;
    RValue_FromReal(&v, d);
    b->Write(type, &v);
}
inline void PutU8(IBuffer* b, uint8_t x) { PutNumber(b, eBuffer_U8, x); }
inline void PutS16(IBuffer* b, int16_t x) { PutNumber(b, eBuffer_S16, x); }
inline void PutS32(IBuffer* b, int32_t x) { PutNumber(b, eBuffer_S32, x); }
inline void PutU32(IBuffer* b, uint32_t x) { PutNumber(b, eBuffer_U32, x); }
inline void PutF32(IBuffer* b, float x) { PutNumber(b, eBuffer_F32, x); }
inline void PutF64(IBuffer* b, double x) { PutNumber(b, eBuffer_F64, x); }
inline void PutU64(IBuffer* b, int64_t x) {
    RValue v{};
    v.v64 = x;
    v.kind = VALUE_INT64;
    b->Write(eBuffer_U64, &v);
}
// Null text is written as the missing-text byte 0x04 and its terminator.
inline void PutText(IBuffer* b, const char* text) { b->WriteString(text); }

inline int64_t Position(IBuffer* b) { return b->Seek(1, 0); }
// Bytes from the position to the end of the buffer.
inline int64_t Remaining(IBuffer* b) {
    const int64_t at = b->Seek(1, 0);
    const int64_t end = b->Seek(2, 0);
    b->Seek(0, at);
    return end > at ? end - at : 0;
}

inline bool GetRaw(IBuffer* b, int32_t type, RValue* out) {
    out->v64 = 0;
    out->flags = 0;
    out->kind = VALUE_UNDEFINED;
    return b->Read(type, out) == 0;
}
// Integer fields come back as int32 or int64 values, floats as reals.
template <class T>
inline bool GetNumber(IBuffer* b, int32_t type, T* x) {
    RValue v;
    if (!GetRaw(b, type, &v)) return false;
    if (RValue_Kind(&v) == VALUE_NUMBER) *x = static_cast<T>(v.val);
    else if (RValue_Kind(&v) == VALUE_INT32) *x = static_cast<T>(v.v32);
    else *x = static_cast<T>(v.v64);
    return true;
}
inline bool GetU8(IBuffer* b, uint8_t* x) { return GetNumber(b, eBuffer_U8, x); }
inline bool GetS16(IBuffer* b, int16_t* x) { return GetNumber(b, eBuffer_S16, x); }
inline bool GetS32(IBuffer* b, int32_t* x) { return GetNumber(b, eBuffer_S32, x); }
inline bool GetU32(IBuffer* b, uint32_t* x) { return GetNumber(b, eBuffer_U32, x); }
inline bool GetF32(IBuffer* b, float* x) { return GetNumber(b, eBuffer_F32, x); }
inline bool GetF64(IBuffer* b, double* x) {
    RValue v;
    if (!GetRaw(b, eBuffer_F64, &v)) return false;
    *x = v.val;
    return true;
}
inline bool GetU64(IBuffer* b, int64_t* x) {
    RValue v;
    if (!GetRaw(b, eBuffer_U64, &v)) return false;
    *x = v.v64;
    return true;
}
// A text field; false when the buffer ends before its terminator.
inline bool GetText(IBuffer* b, std::string* out) {
    const int64_t before = Remaining(b);
    RValue v;
    if (!GetRaw(b, eBuffer_String, &v)) return false;
    const char* text = RValue_StringText(&v);
    out->assign(text != nullptr ? text : "");
    RValue_FreeIfCounted(&v);
    return int64_t(out->size()) < before;
}

}  // namespace rollback_fields
