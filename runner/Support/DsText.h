// Values of containers in their stream form (container texts).
#pragma once

#include "runner/Code/RValue.h"
#include "runner/Support/Stream.h"

// Reading modes: 0 the current texts (x03), 1 legacy, 2 the first texts
// (x01), 3 the second (x02).
enum DsValueMode : int32_t { DS_VALUE_CURRENT = 0, DS_VALUE_LEGACY = 1, DS_VALUE_FIRST = 2, DS_VALUE_SECOND = 3 };

// The value's plain kind (marks left out) and its payload.
void DS_WriteValue(CStream* stream, const RValue* value);
// value (released first) becomes the next value of the stream. False for a
// value that cannot be what the text declares (an array count past the bytes
// left, nesting past 256 arrays): value is then undefined.
bool DS_ReadValue(RValue* value, CStream* stream, int32_t mode);
