// Typed reads of a record in a buffer (a game save's room or instance) that
// remember the first failure: after a short or mistyped read every later
// read gives 0 or null and ok() answers false, so a reader checks once at
// the end of a group of fields.
#pragma once

#include <cstdint>

#include "runner/Buffer/Buffer.h"
#include "runner/Code/RValue.h"

class BufferRecordReader {
public:
    explicit BufferRecordReader(IBuffer* b) : m_b(b) {}
    bool ok() const { return m_ok; }

    double Number(int32_t type) {
        RValue v;
        RValue_InitUnset(&v);
        if (!m_ok || m_b->Read(type, &v) != 0) {
            m_ok = false;
            RValue_Destroy(&v);
            return 0;
        }
        // Integer types come back as int32 (s32) or int64 (u32) values.
        double d = 0.0;
        switch (RValue_Kind(&v)) {
            case VALUE_NUMBER: d = v.val; break;
            case VALUE_INT32: d = double(v.v32); break;
            case VALUE_INT64: d = double(v.v64); break;
            default: m_ok = false; break;
        }
        RValue_Destroy(&v);
        return d;
    }
    int32_t S32() { return int32_t(Number(eBuffer_S32)); }
    uint32_t U32() { return uint32_t(Number(eBuffer_U32)); }
    float F32() { return float(Number(eBuffer_F32)); }
    // A copy of a zero-terminated text (VN_FREE), or null with the reader
    // failed.
    char* Text() {
        if (!m_ok) return nullptr;
        if (m_b->m_Position >= m_b->m_UsedSize) {
            m_ok = false;
            return nullptr;
        }
        char* t = m_b->ReadString();
        if (t == nullptr) m_ok = false;
        return t;
    }
    // Bytes left to read.
    uint64_t Left() const { return m_b->m_UsedSize > m_b->m_Position ? m_b->m_UsedSize - m_b->m_Position : 0; }

private:
    IBuffer* m_b;
    bool m_ok = true;
};
