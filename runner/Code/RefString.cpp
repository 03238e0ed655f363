// Reference-counted strings.
#include "runner/Code/RefString.h"

#include <cstring>

#include "runner/Code/RValue.h"
#include "runner/Platform/MemoryManager.h"

namespace {

const char s_EmptyText[1] = {0};

// A new record with count 1 around text. Null when the record cannot be had.
RefCountedString* NewRecord(const char* text, uint32_t length) {
    auto* record = static_cast<RefCountedString*>(VN_ALLOC(sizeof(RefCountedString), false));
    if (record == nullptr) return nullptr;
    record->text = text;
    record->refCount = 1;
    record->length = length;
    return record;
}

// A new record with count 1 owning a copy of text (null text: no text,
// length 0). Null when the record cannot be had.
RefCountedString* NewOwnedRecord(const char* text) {
    if (text == nullptr) return NewRecord(nullptr, 0);
    const size_t length = strlen(text);
    auto* copy = static_cast<char*>(VN_ALLOC(length + 1, false));
    if (copy == nullptr) return NewRecord(nullptr, 0);
    memcpy(copy, text, length + 1);
    RefCountedString* record = NewRecord(copy, static_cast<uint32_t>(length) & kRefStringLengthMask);
    if (record == nullptr) VN_FREE(copy);
    return record;
}

}  // namespace

const char* String_Empty() { return s_EmptyText; }

char* String_Duplicate(const char* text) {
    if (text == nullptr) return nullptr;
    const size_t size = strlen(text) + 1;
    auto* copy = static_cast<char*>(VN_ALLOC(size, false));
    if (copy != nullptr) memcpy(copy, text, size);
    return copy;
}

size_t String_LengthBounded(const char* bytes, size_t n) {
    const void* zero = memchr(bytes, 0, n);
    return zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : n;
}

void RefCountedString_Release(RefCountedString* record) {
    // The collector's thread lets go of strings too: the count falls in one
    // atomic step, and only the release that takes it to zero frees.
    if (__atomic_sub_fetch(&record->refCount, 1, __ATOMIC_ACQ_REL) != 0) return;
    if ((record->length & kRefStringConstant) == 0) VN_FREE(const_cast<char*>(record->text));
    record->text = nullptr;
    record->length = 0;
    VN_FREE(record);
}

void RValue_SetConstString(RValue* v, const char* text) {
    const uint32_t length =
        text != nullptr ? ((static_cast<uint32_t>(strlen(text)) & kRefStringLengthMask) | kRefStringConstant) : 0;
    v->pRefString = NewRecord(text, length);
    v->kind = VALUE_STRING;
}

void RValue_InitString(RValue* v, const char* text) {
    v->pRefString = NewOwnedRecord(text);
    v->kind = VALUE_STRING;
}

void RValue_SetString(RValue* v, const char* text) {
    // The copy is made before the release: text may be the value's own.
    RefCountedString* record = NewOwnedRecord(text);
    RValue_FreeIfCounted(v);
    v->pRefString = record;
    v->flags = 0;
    v->kind = VALUE_STRING;
}

void RValue_SetStringRecord(RValue* v, RefCountedString* record) {
    // The new reference is taken before the release: record may be the one
    // the value holds.
    if (record != nullptr) ++record->refCount;
    RValue_FreeIfCounted(v);
    v->pRefString = record;
    v->flags = 0;
    v->kind = VALUE_STRING;
}
