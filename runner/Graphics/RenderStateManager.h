// The render-state manager: the one place where render and sampler states
// are set. For every state it keeps the value last requested and the value
// last handed to the device-state block, with a dirty bit for each
// difference; changed values reach the device side only when the vertex
// batcher flushes. It also keeps the texture of each of the 8 stages and a
// stack of 32 saved states (gpu_push_state / gpu_pop_state).
//
// Render states 0-37 and sampler states 0-9 (of 8 stages) follow the
// Direct3D 9 numbering; ids, stages and states outside those ranges are
// ignored by every setter and answer 0 in every getter.
//
// Main thread only.
#pragma once

#include <cstdint>

constexpr int kRenderStateCount = 38;
constexpr int kSamplerStateCount = 10;
constexpr int kTextureStageCount = 8;
constexpr int kGPUStateStackSize = 32;

struct GPUStateStackEntry {
    uint32_t renderStates[kRenderStateCount];
    uint32_t samplerStates[kTextureStageCount * kSamplerStateCount];
    void* stageTextures[kTextureStageCount];
};

// A key of gpu_get_state / gpu_set_state.
struct RenderStateKey {
    const char* key;
    uint32_t id;
    bool isFloat;
};
// 26 render-state keys and 10 sampler-state keys, in the order the state
// builtins list them.
extern const RenderStateKey g_RenderStateKeys[26];
extern const RenderStateKey g_SamplerStateKeys[10];

struct RenderStateManager {
    uint64_t renderDirty;
    uint64_t samplerDirty[2];  // bit b = stage * 10 + state
    uint32_t appliedRender[kRenderStateCount];
    uint32_t appliedSampler[kTextureStageCount * kSamplerStateCount];
    void* stageTextures[kTextureStageCount];
    uint32_t requestedRender[kRenderStateCount];
    uint32_t requestedSampler[kTextureStageCount * kSamplerStateCount];
    uint64_t anyDirty;  // non-zero exactly when some dirty bit is set
    GPUStateStackEntry stack[kGPUStateStackSize];
    int32_t depth;

    static void SetRenderState(uint32_t id, uint32_t value);
    static void SetSamplerState(uint32_t stage, uint32_t state, uint32_t value);
    static uint32_t GetRenderState(uint32_t id);
    static uint32_t GetSamplerState(uint32_t stage, uint32_t state);
    static uint32_t GetAppliedSamplerState(uint32_t stage, uint32_t state);
    // Records the stage texture (the device binding is the texture code's).
    static void SetTexture(uint32_t stage, void* texture);
    // Clears every reference to texture in the stages and in stack entries
    // 0 .. depth - 1; nothing for null.
    static void ForgetTexture(void* texture);
    static void ApplyDirty();
    static void ApplyAll();
    static void PushState();
    static void PopState(bool restoreTextures);
    static uint32_t PeekPrevState(uint32_t id);
    static void SetBlendMode(int mode);
    static void SetLighting(uint8_t on);
    static void SetInterpolation(bool on);
    static bool IsInterpolating();
    static void InitDefaults();
    // Entry 0 of the state stack takes the requested states (no textures).
    static void SaveBottomEntry();
};

extern RenderStateManager g_RenderStateManager;

// Default of each render state and of each sampler state.
extern const uint32_t g_RenderStateDefaults[kRenderStateCount];
extern const uint32_t g_SamplerStateDefaults[kSamplerStateCount];
