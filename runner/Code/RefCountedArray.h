// The array record an array value points to. It is created and destroyed
// together with its holder object (GCArrayThing), which is what the collector
// sees; the record owns the item storage.
#pragma once

#include <cstdint>

struct RValue;
class GCArrayThing;

// flags bits
constexpr uint32_t kArrayFlagImmutable = 1u << 0;  // writes are refused
constexpr uint32_t kArrayFlagGrowByHalf = 1u << 1; // capacity grows by half

struct RefCountedArray {
    GCArrayThing* holder;  // owns this record
    RValue* items;         // capacity values; null while capacity is 0
    int64_t ownerStamp;    // copy-on-write owner, 0 = none yet
    int32_t refCount;      // values sharing the record (copy-on-write only)
    uint32_t flags;        // kArrayFlag*
    int32_t length;        // items in use
    int32_t capacity;      // items allocated
};

static_assert(sizeof(RefCountedArray) == 40, "the array record's layout is fixed");
static_assert(__builtin_offsetof(RefCountedArray, holder) == 0, "holder comes first");
static_assert(__builtin_offsetof(RefCountedArray, ownerStamp) == 16);
static_assert(__builtin_offsetof(RefCountedArray, refCount) == 24);
static_assert(__builtin_offsetof(RefCountedArray, length) == 32);
