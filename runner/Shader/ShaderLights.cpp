// The light set handed to shaders. Until the lights are built, eight
// disabled lights (every value 0) and a zero ambient colour.
#include <cstring>

#include "runner/Shader/Shader.h"

void Shader_GetLightValues(ShaderLightValues* out) { std::memset(out, 0, sizeof *out); }
