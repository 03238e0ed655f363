// Getters of the builtin variables the frame keeps: fps, delta_time and
// async_load.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

bool GV_Fps(CInstance* self, int32_t arrayIndex, RValue* result);
bool GV_DeltaTime(CInstance* self, int32_t arrayIndex, RValue* result);
// A reference to the ds_map of the running asynchronous event (index -1
// outside them).
bool GV_AsyncLoad(CInstance* self, int32_t arrayIndex, RValue* result);
