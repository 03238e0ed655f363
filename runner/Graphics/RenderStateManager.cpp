/*
 * Keeps the GPU's render and sampler states in two copies, the requested values and those last
 * sent, with one dirty bit for each state where they differ. Setters change only the requested
 * copy and its bit; ApplyDirty later sends the marked states to the StateBlock functions and
 * brings the applied copy level. Push and pop save and restore requested values through the same
 * setters, so a restore also costs only the real differences. All static methods work on the one
 * global manager, and InitDefaults fills it and the bottom stack entry.
 */
#include "runner/Graphics/RenderStateManager.h"

#include <cstring>

#include "runner/Code/Console.h"
#include "runner/Graphics/Graphics.h"

RenderStateManager g_RenderStateManager;

namespace render_state_manager {
constexpr uint32_t kFloatOne = 0x3f800000u;      // 1.0f
constexpr uint32_t kFloatSixteen = 0x41800000u;  // 16.0f
// Number of sampler states over all stages. State s of stage t has the flat index t *
// kSamplerStateCount + s, and its dirty bit is in word index / 64 at bit index % 64.
constexpr int kSamplerBits = kTextureStageCount * kSamplerStateCount;

// Only zero or nonzero matters in anyDirty: render bits are copied in as they are, while both
// sampler words collapse into bit 0. It must be called after each change to a dirty word.
void RecomputeAnyDirty(RenderStateManager& m) {
    m.anyDirty = m.renderDirty | ((m.samplerDirty[0] | m.samplerDirty[1]) != 0 ? 1u : 0u);
}

// The id must be in range, as it indexes the arrays and sets the shift; the public setters check
// that.
void SetRender(RenderStateManager& m, uint32_t id, uint32_t value) {
    if (m.requestedRender[id] == value) return;
    uint64_t bit = uint64_t{1} << id;
    // The bit follows the applied value, not the previous request. With 5 applied, a request for 2
    // raises the bit and a later request for 5 lowers it again, so nothing is sent.
    if (m.appliedRender[id] != value) m.renderDirty |= bit;
    else m.renderDirty &= ~bit;
    m.requestedRender[id] = value;
    RecomputeAnyDirty(m);
}

// Same scheme as SetRender, with b the flat index over stages and states; index 70 is bit 6 of
// word 1.
void SetSampler(RenderStateManager& m, uint32_t b, uint32_t value) {
    if (m.requestedSampler[b] == value) return;
    uint64_t bit = uint64_t{1} << (b % 64);
    if (m.appliedSampler[b] != value) m.samplerDirty[b / 64] |= bit;
    else m.samplerDirty[b / 64] &= ~bit;
    m.requestedSampler[b] = value;
    RecomputeAnyDirty(m);
}
}  // namespace render_state_manager

// Indexed by state id. Values are raw 32-bit words, so a float state holds the bits of its float,
// as entry 18 does.
const uint32_t g_RenderStateDefaults[kRenderStateCount] = {
    0, 0, 3, 2, 1, 0, 5, 6, 0, 4,                                  // 0-9
    0, 5, 1, 0, 0, 0, 1, 0, render_state_manager::kFloatOne, 0,    // 10-19
    0, 0, 0, 3, 15, 0, 1, 1, 1, 8,                                 // 20-29
    0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 5, 6, 0, 0,                    // 30-37
};
// One stage's worth, indexed by sampler state; InitDefaults repeats it for each stage.
const uint32_t g_SamplerStateDefaults[kSamplerStateCount] = {1, 1, 1, 1, 1, 0, render_state_manager::kFloatSixteen,
                                                             0, 16, 2};

// Script-facing name, state id and a flag that is set on the entries holding float bits, such as
// fogend. The order is not that of the ids, so a position in this table must never be used as one.
const RenderStateKey g_RenderStateKeys[26] = {
    {"blendenable", 12, false},     {"ztestenable", 1, false},       {"zfunc", 9, false},
    {"zwriteenable", 4, false},     {"fogenable", 13, false},        {"fogcolor", 15, false},
    {"fogstart", 17, true},         {"fogend", 18, true},            {"cullmode", 8, false},
    {"srcblend", 6, false},         {"destblend", 7, false},         {"srcblendalpha", 34, false},
    {"destblendalpha", 35, false},  {"sepalphaenable", 33, false},   {"colorwriteenable", 24, false},
    {"alphatestenable", 5, false},  {"alphatestref", 10, false},     {"alphatestfunc", 11, false},
    {"stencilenable", 25, false},   {"stencilfunc", 29, false},      {"stencilref", 30, false},
    {"stencilreadmask", 31, false}, {"stencilwritemask", 32, false}, {"stencilfail", 26, false},
    {"stencilzfail", 27, false},    {"stencilpass", 28, false},
};
// As above for one stage's sampler states; mipfilter, for example, is the third entry but state 4.
const RenderStateKey g_SamplerStateKeys[10] = {
    {"magfilter", 0, false}, {"minfilter", 1, false}, {"mipfilter", 4, false}, {"addressu", 2, false},
    {"addressv", 3, false},  {"mipmip", 5, true},     {"maxmip", 6, true},     {"mipbias", 7, true},
    {"maxaniso", 8, false},  {"mipenable", 9, false},
};

void RenderStateManager::SetRenderState(uint32_t id, uint32_t value) {
    if (id >= kRenderStateCount) return;
    render_state_manager::SetRender(g_RenderStateManager, id, value);
}

void RenderStateManager::SetSamplerState(uint32_t stage, uint32_t state, uint32_t value) {
    if (stage >= kTextureStageCount || state >= kSamplerStateCount) return;
    render_state_manager::SetSampler(g_RenderStateManager, stage * kSamplerStateCount + state, value);
}

// Answers the requested value, even if it has not been sent yet. An id out of range gives 0, which
// looks the same as a state that is 0.
uint32_t RenderStateManager::GetRenderState(uint32_t id) {
    return id < kRenderStateCount ? g_RenderStateManager.requestedRender[id] : 0;
}

uint32_t RenderStateManager::GetSamplerState(uint32_t stage, uint32_t state) {
    if (stage >= kTextureStageCount || state >= kSamplerStateCount) return 0;
    return g_RenderStateManager.requestedSampler[stage * kSamplerStateCount + state];
}

// Answers the applied copy, which can lag behind GetSamplerState until the next ApplyDirty.
uint32_t RenderStateManager::GetAppliedSamplerState(uint32_t stage, uint32_t state) {
    if (stage >= kTextureStageCount || state >= kSamplerStateCount) return 0;
    return g_RenderStateManager.appliedSampler[stage * kSamplerStateCount + state];
}

// Only records the pointer; textures have no dirty bit and ApplyDirty does not send them.
void RenderStateManager::SetTexture(uint32_t stage, void* texture) {
    if (stage < kTextureStageCount) g_RenderStateManager.stageTextures[stage] = texture;
}

// Removes the pointer from the current stages and from the stack entries below depth, comparing
// addresses only; the texture itself is not touched.
void RenderStateManager::ForgetTexture(void* texture) {
    if (texture == nullptr) return;
    RenderStateManager& m = g_RenderStateManager;
    for (void*& t : m.stageTextures)
        if (t == texture) t = nullptr;
    for (int32_t e = 0; e < m.depth; ++e)
        for (void*& t : m.stack[e].stageTextures)
            if (t == texture) t = nullptr;
}

void RenderStateManager::ApplyDirty() {
    RenderStateManager& m = g_RenderStateManager;
    if (m.renderDirty != 0) {
        for (uint32_t id = 0; id < kRenderStateCount; ++id) {
            if ((m.renderDirty & (uint64_t{1} << id)) == 0) continue;
            StateBlock_SetRenderState(id, m.requestedRender[id]);
            m.appliedRender[id] = m.requestedRender[id];
        }
        m.renderDirty = 0;
    }
    if (m.samplerDirty[0] == 0 && m.samplerDirty[1] == 0) {
        // The dirty words were cleared by hand, without RecomputeAnyDirty, so the summary has to
        // be reset on this early way out as well.
        m.anyDirty = 0;
        return;
    }
    for (uint32_t b = 0; b < render_state_manager::kSamplerBits; ++b) {
        if ((m.samplerDirty[b / 64] & (uint64_t{1} << (b % 64))) == 0) continue;
        // Division and remainder undo the flat index and give back the stage and the state.
        StateBlock_SetSamplerState(b / kSamplerStateCount, b % kSamplerStateCount, m.requestedSampler[b]);
        m.appliedSampler[b] = m.requestedSampler[b];
    }
    m.samplerDirty[0] = m.samplerDirty[1] = 0;
    m.anyDirty = 0;
}

void RenderStateManager::ApplyAll() {
    RenderStateManager& m = g_RenderStateManager;
    // One bit for each state and none above: a count of 38 sets bits 0 to 37.
    m.renderDirty = (uint64_t{1} << kRenderStateCount) - 1;
    m.samplerDirty[0] = ~uint64_t{0};
    // The second word holds what is left after the first 64; a total of 80 would set its low 16
    // bits. The shift needs a total of at least 64 and below 128.
    m.samplerDirty[1] = (uint64_t{1} << (render_state_manager::kSamplerBits - 64)) - 1;
    render_state_manager::RecomputeAnyDirty(m);
    ApplyDirty();
}

void RenderStateManager::PushState() {
    RenderStateManager& m = g_RenderStateManager;
    // depth is the entry the next push fills, so the newest saved one is at depth - 1. It stops at
    // kGPUStateStackSize - 1, which keeps this index inside the array.
    GPUStateStackEntry& e = m.stack[m.depth];
    std::memcpy(e.renderStates, m.requestedRender, sizeof e.renderStates);
    std::memcpy(e.samplerStates, m.requestedSampler, sizeof e.samplerStates);
    std::memcpy(e.stageTextures, m.stageTextures, sizeof e.stageTextures);
    if (m.depth < kGPUStateStackSize - 1) ++m.depth;
    else g_DebugConsole->Output("GPU state stack has run out of space\n");
}

void RenderStateManager::PopState(bool restoreTextures) {
    RenderStateManager& m = g_RenderStateManager;
    // With nothing pushed, depth stays 0 and entry 0 is restored, which is why SaveBottomEntry has
    // to fill it beforehand.
    if (m.depth > 0) --m.depth;
    else g_DebugConsole->Output("Attempting to drop below bottom of GPU state stack\n");
    const GPUStateStackEntry& e = m.stack[m.depth];
    // Going through the setters marks only states that differ from the applied ones; the device
    // sees them at the next ApplyDirty.
    for (uint32_t id = 0; id < kRenderStateCount; ++id) render_state_manager::SetRender(m, id, e.renderStates[id]);
    for (uint32_t b = 0; b < render_state_manager::kSamplerBits; ++b)
        render_state_manager::SetSampler(m, b, e.samplerStates[b]);
    // Without the flag, the textures bound now stay bound.
    if (restoreTextures) {
        Graphics::Flush();
        void* saved[kTextureStageCount];
        std::memcpy(saved, e.stageTextures, sizeof saved);
        for (uint32_t stage = 0; stage < kTextureStageCount; ++stage) Graphics::SetTexture(stage, saved[stage]);
    }
}

uint32_t RenderStateManager::PeekPrevState(uint32_t id) {
    RenderStateManager& m = g_RenderStateManager;
    if (m.depth <= 0) {
        g_DebugConsole->Output("RenderStateManager::PeekPrevState() - state stack is empty so nothing to read\n");
        return 0;
    }
    if (id >= kRenderStateCount) return 0;
    // Reads what the next pop would restore, without changing depth.
    return m.stack[m.depth - 1].renderStates[id];
}

// Modes other than 1, 2 and 3 get the pair 5 and 6, source alpha and its inverse. Colour (6, 7)
// and alpha (34, 35) receive the same factors, and blendenable is left alone.
void RenderStateManager::SetBlendMode(int mode) {
    uint32_t src = 5, dst = 6;
    if (mode == 1) {
        dst = 2;
    } else if (mode == 2) {
        dst = 4;
    } else if (mode == 3) {
        src = 1;
        dst = 4;
    }
    SetRenderState(6, src);
    SetRenderState(34, src);
    SetRenderState(7, dst);
    SetRenderState(35, dst);
}

void RenderStateManager::SetLighting(uint8_t on) { SetRenderState(21, on); }

// Sets magfilter and minfilter on every stage; the mip filter, state 4, keeps its value.
void RenderStateManager::SetInterpolation(bool on) {
    uint32_t v = on ? 1 : 0;
    for (uint32_t stage = 0; stage < kTextureStageCount; ++stage) {
        SetSamplerState(stage, 0, v);
        SetSamplerState(stage, 1, v);
    }
}

// Looks at magfilter of stage 0 alone, so a filter set on another stage does not show here.
bool RenderStateManager::IsInterpolating() { return g_RenderStateManager.requestedSampler[0] == 1; }

void RenderStateManager::InitDefaults() {
    RenderStateManager& m = g_RenderStateManager;
    // Both copies are about to hold the same defaults, so comparing them would find nothing to
    // send. Raising every bit makes the next ApplyDirty send them all.
    m.renderDirty = ~uint64_t{0};
    m.samplerDirty[0] = m.samplerDirty[1] = ~uint64_t{0};
    for (int id = 0; id < kRenderStateCount; ++id) m.appliedRender[id] = m.requestedRender[id] = g_RenderStateDefaults[id];
    for (int b = 0; b < render_state_manager::kSamplerBits; ++b)
        m.appliedSampler[b] = m.requestedSampler[b] = g_SamplerStateDefaults[b % kSamplerStateCount];
    for (void*& t : m.stageTextures) t = nullptr;
    m.anyDirty = ~uint64_t{0};
    // Comes last because it copies the requested values just written.
    SaveBottomEntry();
}

// A pop below the bottom restores entry 0; until a push fills it, it must
// hold the states the device started with, not zeros (the game start pops
// before it pushes: zeros would switch colour writes and blending off, the
// bare defaults the game's interpolation setting).
void RenderStateManager::SaveBottomEntry() {
    // Copies the current requests rather than the default tables, so a call after SetInterpolation
    // carries that choice into the entry. Call it only while nothing is pushed, or it overwrites
    // the first saved state.
    RenderStateManager& m = g_RenderStateManager;
    GPUStateStackEntry& bottom = m.stack[0];
    std::memcpy(bottom.renderStates, m.requestedRender, sizeof bottom.renderStates);
    std::memcpy(bottom.samplerStates, m.requestedSampler, sizeof bottom.samplerStates);
    // A pop that restores textures from this entry therefore unbinds every stage.
    for (void*& t : bottom.stageTextures) t = nullptr;
}
