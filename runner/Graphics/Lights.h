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

// The renderer's light table (8 lights and the ambient colour), which the
// back end turns into its light constants; a change to it is followed by
// Graphics::MarkLightsChanged.
struct LightTable {
    struct Light {
        uint8_t enabled;
        int32_t kind;  // 0 directional, 1 point
        float x, y, z;
        float range;
        float r, g, b, a;
    };
    Light lights[8];
    float ambient[4];
};
extern LightTable g_LightTable;

namespace Graphics {
void SetDirectionalLight(int32_t index, float nx, float ny, float nz, uint32_t colour);
void SetPointLight(int32_t index, float x, float y, float z, float range, uint32_t colour);
void EnableLight(int32_t index, bool enable);
void SetAmbientLight(uint32_t colour);
}  // namespace Graphics

// The light set as the shaders' built-in uniforms take it: per light direction
// (w times the enabled factor), position with range (range times the
// enabled factor), colour; the ambient colour in 0..1.
struct ShaderLightValues {
    float direction[32];
    float posRange[32];
    float colour[32];
    float ambient[4];
    int32_t lightingEnabled;
};
void Shader_GetLightValues(ShaderLightValues* out);

// The eight light rows, appended last by Builtins_Register3D.
void Lights_RegisterBuiltins();
// Start-up state: every light zero, lighting off, ambient opaque black.
void Lights_Reset();
