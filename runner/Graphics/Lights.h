// Lights for 3D drawing: the builtins' table of eight lights, the ambient
// colour and the lighting switch, and the renderer-side setters that keep the
// renderer's light block (turned into its light constants) in step.
//
// Main thread only.
#pragma once

#include <cstdint>

struct LightEntry {
    float enabled;
    int32_t type;  // 0 directional, 1 point
    float direction[4];
    float posRange[4];
    float colour[4];
};
extern LightEntry g_Lights[8];
extern bool g_LightingEnabled;
extern uint32_t g_AmbientColour;

namespace Graphics {
void SetDirectionalLight(int32_t index, float nx, float ny, float nz, uint32_t colour);
void SetPointLight(int32_t index, float x, float y, float z, float range, uint32_t colour);
void EnableLight(int32_t index, bool enable);
void SetAmbientLight(uint32_t colour);
}  // namespace Graphics

// The eight light rows, appended last by Builtins_Register3D.
void Lights_RegisterBuiltins();
// Start-up state: every light zero, lighting off, ambient opaque black.
void Lights_Reset();
