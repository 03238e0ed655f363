// The shader builtins ("Shaders.." group) and the entries compiled scripts
// call in their place.
#pragma once

#include <cstdint>

struct RValue;

// shader_set for compiled code: -1 resets; an index outside the table
// raises "Illegal shader handle"; applies at once when the choice changed.
void Shader_Set(int32_t index);
// shader_reset for compiled code.
void Shader_Reset();
// shader_set_uniform_f for compiled code (handle, then up to four values).
void Shader_SetUniformFArgs(int32_t argc, const RValue* args);
void Builtins_RegisterShaders();
