// The timeline builtins of the "Resource.." table.
#pragma once

#include <cstdint>

// Functions here match the common builtin signature, and forward declarations suffice because both
// types are used only by pointer or reference.
struct RValue;
class CInstance;

void F_TimelineExists(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_TimelineGetName(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_TimelineAdd(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_TimelineDelete(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// This builtin, F_TimelineClear and F_TimelineMomentAddScript do not write result, so it keeps
// whatever the caller put there.
void F_TimelineMomentClear(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_TimelineClear(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_TimelineMomentAddScript(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_TimelineSize(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_TimelineMaxMoment(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
