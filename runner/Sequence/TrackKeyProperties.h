// The script property tables of the track key classes ("keyframe data").
#pragma once

#include <cstdint>

#include "runner/Variable/QXObjectBase.h"

// The table of a key class by its prototype row (0 the base class, then
// graphic, instance, particle, text, sequence, audio, sprite frames, bool,
// string, colour, real, audio effect, message event); null beyond.
const NativeClassProperty* TrackKey_PropertyRows(int32_t row, int32_t* count);
