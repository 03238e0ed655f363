// Small value functions that builders of arrays use: copying a value into a
// fresh slot, pushing onto an array, building an array of reals or of reals
// and texts.
#pragma once

#include <cstdint>

struct RValue;
struct RefCountedArray;

void RValue_CopyRefInto(RValue* slot, const RValue* value);
void Array_Push(RValue* array, const RValue* value);
void Array_PushRecord(RefCountedArray* array, const RValue* value);
int32_t Array_LengthOf(const RValue* value);
void Array_CreateFromReals(RValue* result, int32_t n, const double* reals);
// Pairs of (payload, is-text): a real whose bits are the payload, or a new
// string copied from the C text the payload points to.
void Array_CreateFromPairs(RValue* result, int32_t n, const uint64_t* payloads, const int32_t* isText);
