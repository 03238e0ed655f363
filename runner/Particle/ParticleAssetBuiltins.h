// The particle-system asset builtins (registered with the other particle
// builtins) and the info struct of an asset or a system.
#pragma once

#include <cstdint>

#include "runner/Variable/ScriptRef.h"

struct RValue;

// The info struct of an asset (a "particle_system_resource" reference) or,
// in system mode, of a system; undefined when it names nothing.
void ParticleSystem_BuildInfo(RValue& result, const RValue* argument, bool systemMode);

void F_PartAssetAdd(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_PartAssetDelete(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_PartAssetExists(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_PartAssetGetInfo(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_PartSystemGetInfo(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_PartParticlesBurst(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
