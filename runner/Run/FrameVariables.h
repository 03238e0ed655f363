// The getter of the fps builtin variable, which the frame keeps (delta_time
// and async_load are instance-table rows: Object/InstanceVariables.h).
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

bool GV_Fps(CInstance* self, int32_t arrayIndex, RValue* result);
