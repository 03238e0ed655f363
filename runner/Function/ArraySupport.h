// Helpers for the arrays the builtins make and fill: the running builtin's
// name, a new result array, growth, stores and reads of slots. They depend
// on the value core alone, so modules below the builtins use them too.
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"

struct RefCountedArray;

namespace array_support {

// The running builtin's name for messages.
const char* Name();

// A new array carrying the current owner stamp, made the result (what the
// result held is released).
RefCountedArray* NewResultArray(RValue& result);

// Grows the storage to exactly capacity items (zero-filled) when it is
// smaller. False, after raising "<name> :: unable to hold %lld elements",
// when capacity does not fit in 32 bits or memory is refused.
bool Reserve(RefCountedArray* a, int64_t capacity);

// Stores a copy of v at index i of a (growth by the array's rules, no split).
void Store(RefCountedArray* a, int64_t i, const RValue* v);

// The element at i for reading: the slot while i lies inside the storage
// (past the length too), else an undefined value.
const RValue* Slot(const RefCountedArray* a, int64_t i);

// Makes stamp the current owner stamp for the scope.
class OwnerStampScope {
public:
    explicit OwnerStampScope(int64_t stamp) : m_saved(g_ArrayOwnerStamp) { g_ArrayOwnerStamp = stamp; }
    ~OwnerStampScope() { g_ArrayOwnerStamp = m_saved; }
    OwnerStampScope(const OwnerStampScope&) = delete;
    OwnerStampScope& operator=(const OwnerStampScope&) = delete;

private:
    int64_t m_saved;
};

// A value released when the scope ends (also when an exception passes).
struct OwnedValue {
    RValue v;
    OwnedValue() { RValue_InitUndefined(&v); }
    ~OwnedValue() { RValue_FreeIfCounted(&v); }
    OwnedValue(const OwnedValue&) = delete;
    OwnedValue& operator=(const OwnedValue&) = delete;
    void Reset() {
        RValue_FreeIfCounted(&v);
        RValue_InitUndefined(&v);
    }
};

}  // namespace array_support
