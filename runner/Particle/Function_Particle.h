// The particle builtins and their registration.
#pragma once

#include <cstdint>

#include "runner/Code/BuiltinFunctions.h"

struct RValue;
struct CLayer;

constexpr uint32_t kRefTypeParticleSystem = 0x04000004;
constexpr uint32_t kRefTypeParticleEmitter = 0x04000008;
constexpr uint32_t kRefTypeParticleType = 0x04000010;
constexpr uint32_t kRefTypeParticleSystemAsset = 0x0100000B;

// Argument index of args as a layer of the target room: a string by name
// (ignoring case), anything else as a "layer" reference or number by id.
// Raises the layer error and answers null when there is none.
CLayer* Arg_GetLayer(int32_t argc, const RValue* args, int32_t index);

// The body of the layer builtin of particle-system elements called name
// (layer_particle_*: LayerParticles.cpp), null for a name that is not one;
// the layer group's table holds the rows' order.
BuiltinScriptFn LayerParticles_Find(const char* name);

// Adds the particle builtins in their order (colour rows twice, with
// color) and installs the table hooks of system and type references.
void Builtins_RegisterParticle();
