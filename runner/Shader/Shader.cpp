// Native shaders from compiled blobs, uniform writes, constant-buffer
// binding, input layouts per vertex format and device-object re-creation.
#include "runner/Shader/Shader.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d11/D3D11.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/Lights.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics/VertexFormat.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/Platform/MemoryManager.h"

// A vertex and pixel program pair with what is needed to feed it. Uniform writes go into processor
// copies of the constant buffers, and Shader_BindConstantBuffers uploads the changed ones. The
// parsed blobs and the copies outlive the device objects, so these can be released and built again
// with the uniform values kept.
struct NativeShader {
    d3d11::VertexShader* vs = nullptr;
    d3d11::PixelShader* ps = nullptr;
    ShaderBlob vertex{};
    ShaderBlob pixel{};
    std::vector<NativeShaderConstantBuffer> buffers;
    std::vector<NativeShaderSampler> samplers;
    std::vector<NativeShaderUniform> uniforms;
    std::vector<NativeShaderInput> inputs;
    // The layer's view of the two programs.
    std::vector<d3d11::ShaderSlot> vsBufferSlots, psBufferSlots, vsSamplerSlots, psSamplerSlots;
    // vsCode and psCode point into these slot vectors and into the blobs' names. Changing a vector
    // without running BuildCode again would leave them dangling.
    std::vector<d3d11::ShaderInput> vsInputs;
    d3d11::ShaderCode vsCode{}, psCode{};
    struct Layout {
        uint32_t format;
        d3d11::InputLayout* layout;
    };
    // One input layout per vertex format met so far. lastLayout is the index of the one used last,
    // or -1, and spares the search when consecutive draws share a format.
    std::vector<Layout> layouts;
    int32_t lastLayout = -1;
    // The asset compiled into this shader, which frees it when it goes.
    const ShaderAsset* owner = nullptr;
};

namespace shader_native {

// Called once native shaders have been destroyed, so that a cached NativeShader pointer can be
// dropped. Releasing only the device objects does not call it, since the NativeShader stays at its
// address.
void (*g_freedHook)() = nullptr;

void CallFreedHook() {
    if (g_freedHook != nullptr) g_freedHook();
}

// ShaderAsset::nativeIndex is an index into this table. New shaders are appended, and a freed slot
// in the middle stays null and is not reused.
std::vector<NativeShader*> g_table;
ShaderAsset* g_current = nullptr;  // applied: what the renderer draws with
ShaderAsset* g_pending = nullptr;  // chosen by Shader_SetCurrent
bool g_changed = false;            // pending differs from applied
ShaderApplyStats g_stats;

// The order must match the kShaderUniform constants: entry i is looked up into engineUniforms[i],
// and the upload reads it by constant. Moving a name alone would send values to the wrong uniform.
const char* const kEngineUniformNames[kShaderEngineUniformCount] = {
    "vn_Matrices",       "vn_Lights_Direction", "vn_Lights_PosRange", "vn_Lights_Colour", "vn_AmbientColour",
    "vn_LightingEnabled", "vn_VS_FogEnabled",   "vn_PS_FogEnabled",   "vn_FogStart",      "vn_RcpFogRange",
    "vn_FogColour",       "vn_AlphaTestEnabled", "vn_AlphaRefValue"};

// The copy comes from MemoryManager and must be freed there. A null name stays null.
char* Duplicate(const char* s) {
    if (s == nullptr) return nullptr;
    size_t n = std::strlen(s);
    char* d = static_cast<char*>(MemoryManager::Alloc(n + 1, __FILE__, __LINE__, false));
    std::memcpy(d, s, n + 1);
    return d;
}

// Returns the usage number shared with the vertex formats: 1 position, 2 colour, 3 normal, 4
// texture coordinate and so on. Case is ignored. An unknown or null semantic counts as a texture
// coordinate.
uint32_t UsageOfSemantic(const char* name) {
    static const char* const kNames[13] = {"",         "POSITION",  "COLOR",      "NORMAL",   "TEXCOORD",
                                           "BLENDWEIGHT", "BLENDINDICES", "PSIZE", "TANGENT", "BINORMAL",
                                           "TESSFACTOR", "POSITIONT", "FOG"};
    if (name != nullptr)
        for (uint32_t u = 1; u < 13; ++u)
            if (strcasecmp(name, kNames[u]) == 0) return u;
    return 4;
}

template <class T>
void ReleaseObject(T*& p) {
    if (p != nullptr) p->Release();
    p = nullptr;
}

// Describes the two blobs to the device layer. It must run before CreatePrograms, and again before
// the programs are re-created. The names are borrowed from the blobs, which therefore have to live
// as long as the shader.
void BuildCode(NativeShader* s) {
    s->vsBufferSlots.clear();
    s->psBufferSlots.clear();
    s->vsSamplerSlots.clear();
    s->psSamplerSlots.clear();
    s->vsInputs.clear();
    for (uint32_t i = 0; i < s->vertex.constantBufferCount; ++i)
        s->vsBufferSlots.push_back({s->vertex.constantBuffers[i].name, s->vertex.constantBuffers[i].reg});
    for (uint32_t i = 0; i < s->pixel.constantBufferCount; ++i)
        s->psBufferSlots.push_back({s->pixel.constantBuffers[i].name, s->pixel.constantBuffers[i].reg});
    for (uint32_t i = 0; i < s->vertex.samplerCount; ++i)
        s->vsSamplerSlots.push_back({s->vertex.samplers[i].name, s->vertex.samplers[i].reg});
    for (uint32_t i = 0; i < s->pixel.samplerCount; ++i)
        s->psSamplerSlots.push_back({s->pixel.samplers[i].name, s->pixel.samplers[i].reg});
    // Blob input i is attribute location i.
    for (uint32_t i = 0; i < s->vertex.inputCount; ++i)
        s->vsInputs.push_back({s->vertex.inputs[i].semantic, s->vertex.inputs[i].index, i});
    s->vsCode = {s->vertex.code, s->vsBufferSlots.data(), static_cast<uint32_t>(s->vsBufferSlots.size()),
                 s->vsSamplerSlots.data(), static_cast<uint32_t>(s->vsSamplerSlots.size()), s->vsInputs.data(),
                 static_cast<uint32_t>(s->vsInputs.size())};
    s->psCode = {s->pixel.code, s->psBufferSlots.data(), static_cast<uint32_t>(s->psBufferSlots.size()),
                 s->psSamplerSlots.data(), static_cast<uint32_t>(s->psSamplerSlots.size()), nullptr, 0};
}

// Empties what BuildObjects fills again, together with the input layouts, which belong to the
// device. Constant buffers are not touched here. While the lists are empty every uniform handle is
// out of range, so writes are refused.
void FreeLists(NativeShader* s) {
    for (auto& u : s->uniforms) MemoryManager::Free(u.name);
    for (auto& m : s->samplers) MemoryManager::Free(m.name);
    s->uniforms.clear();
    s->samplers.clear();
    s->inputs.clear();
    for (auto& l : s->layouts) ReleaseObject(l.layout);
    s->layouts.clear();
    s->lastLayout = -1;
}

// Device buffers (and, the first time, the processor copies), samplers,
// uniforms and inputs.
void BuildObjects(NativeShader* s, bool firstTime) {
    const ShaderBlob* stages[2] = {&s->vertex, &s->pixel};
    if (firstTime) {
        // Vertex buffers are appended first and pixel buffers after them. The index calculation
        // for uniforms below relies on that order.
        for (uint32_t st = 0; st < 2; ++st)
            for (uint32_t i = 0; i < stages[st]->constantBufferCount; ++i) {
                const ShaderBlobConstantBuffer& c = stages[st]->constantBuffers[i];
                NativeShaderConstantBuffer b{};
                b.reg = c.reg;
                b.size = c.size;
                b.stage = st;
                // The copy starts zeroed and is allocated just once, so values written before a
                // device loss are still there for the new buffer. At least one byte is allocated,
                // even for an empty buffer.
                b.data = static_cast<uint8_t*>(MemoryManager::Alloc(c.size > 0 ? c.size : 1, __FILE__, __LINE__, true));
                b.dirty = 1;
                s->buffers.push_back(b);
            }
    }
    for (auto& b : s->buffers) {
        // A new device buffer holds none of the values yet, so every copy is marked for upload at
        // the next bind.
        b.dirty = 1;
        if (GR_D3D_Device == nullptr || b.buffer != nullptr || b.size == 0) continue;
        // The size is rounded up to a multiple of 16: 20 bytes become (20 + 15) & ~15 = 32, while
        // 32 stays 32.
        d3d11::BufferDesc d{};
        // Constant buffers are whole 16-byte registers.
        d.ByteWidth = (b.size + 15u) & ~15u;
        d.Usage = d3d11::USAGE_DEFAULT;
        d.BindFlags = d3d11::BIND_CONSTANT_BUFFER;
        GR_CHECK(GR_D3D_Device->CreateBuffer(&d, nullptr, &b.buffer), "GR_D3D_Device->CreateBuffer");
    }
    // Clearing first keeps a rebuild from doubling the lists. They are refilled from the same
    // blobs in the same order, so handles that callers already hold stay valid.
    FreeLists(s);
    for (uint32_t st = 0; st < 2; ++st)
        for (uint32_t i = 0; i < stages[st]->samplerCount; ++i)
            s->samplers.push_back({Duplicate(stages[st]->samplers[i].name), stages[st]->samplers[i].reg, st});
    // A blob counts its buffers from 0 in each stage, but the shader has one list. With two vertex
    // buffers, pixel buffer 0 is entry 2.
    uint32_t shift = s->vertex.constantBufferCount;
    for (uint32_t st = 0; st < 2; ++st)
        for (uint32_t i = 0; i < stages[st]->uniformCount; ++i) {
            const ShaderBlobUniform& u = stages[st]->uniforms[i];
            // A uniform naming a buffer its stage does not have is left out, which keeps the
            // lookup in the buffers below in range.
            if (u.buffer >= stages[st]->constantBufferCount) continue;
            uint32_t index = st == 0 ? u.buffer : u.buffer + shift;
            NativeShaderUniform n{Duplicate(u.name), s->buffers[index].data + u.offset, index, u.offset, u.size,
                                  u.type, u.columns, u.rows, u.elements};
            s->uniforms.push_back(n);
        }
    for (uint32_t i = 0; i < s->vertex.inputCount; ++i)
        s->inputs.push_back({UsageOfSemantic(s->vertex.inputs[i].semantic), s->vertex.inputs[i].index});
}

// Releases what belongs to the device but keeps the blobs and the buffer copies, from which
// Shader_RecreateDeviceObjects builds everything again.
void FreeDevice(NativeShader* s) {
    ReleaseObject(s->vs);
    ReleaseObject(s->ps);
    for (auto& b : s->buffers) ReleaseObject(b.buffer);
    FreeLists(s);
}

// The uniforms point into the buffer copies and the code descriptions into the blobs, so the
// device objects and lists go first and the memory they refer to afterwards.
void Destroy(NativeShader* s) {
    FreeDevice(s);
    for (auto& b : s->buffers) MemoryManager::Free(b.data);
    ShaderBlob_Free(&s->vertex);
    ShaderBlob_Free(&s->pixel);
    delete s;
}

// Frees the native shader the asset owns and empties its slot; the table
// keeps its length only up to its last live shader, so indexes held by other
// assets stay valid.
void FreeOwned(ShaderAsset* asset) {
    const int32_t index = asset->nativeIndex;
    asset->nativeIndex = -1;
    if (index < 0 || static_cast<size_t>(index) >= g_table.size()) return;
    NativeShader*& slot = g_table[static_cast<size_t>(index)];
    // The owner test keeps an asset with an outdated index from destroying a shader that is not
    // its own. Shader_FreeAll, for instance, empties the table without touching the assets'
    // indexes.
    if (slot == nullptr || slot->owner != asset) return;
    Destroy(slot);
    slot = nullptr;
    while (!g_table.empty() && g_table.back() == nullptr) g_table.pop_back();
    CallFreedHook();  // a new shader may take the freed one's address
}

// Each uniform the program keeps must sit where the blob says, with the same
// size: writes go to the blob's offsets, draws read the program's.
bool UniformsMatch(d3d11::Shader* program, const ShaderBlob& blob, char* error, size_t errorSize) {
    for (uint32_t i = 0; i < blob.uniformCount; ++i) {
        const ShaderBlobUniform& u = blob.uniforms[i];
        int32_t offset = -1;
        uint32_t extent = 0;
        // A uniform the program does not report has no place to compare, so it is accepted.
        if (!program->UniformLayout(u.name, &offset, &extent)) continue;
        const char* name = u.name != nullptr ? u.name : "";
        if (static_cast<uint32_t>(offset) != u.offset) {
            if (error != nullptr && errorSize > 0)
                std::snprintf(error, errorSize, "Shader uniform %s is at offset %u in the blob but %d in the program",
                              name, u.offset, offset);
            return false;
        }
        // A reported size of 0 is not compared; the offset alone decides then.
        if (extent != 0 && extent != u.size) {
            if (error != nullptr && errorSize > 0)
                std::snprintf(error, errorSize, "Shader uniform %s has %u bytes in the blob but %u in the program",
                              name, u.size, extent);
            return false;
        }
    }
    return true;
}

// Creates both programs; -1 or -2 naming the stage that failed.
int32_t CreatePrograms(NativeShader* s, char* error = nullptr, size_t errorSize = 0) {
    if (GR_D3D_Device == nullptr) return -1;
    if (d3d11::Failed(GR_D3D_Device->CreateVertexShader(&s->vsCode, &s->vs)) || s->vs == nullptr) {
        g_DebugConsole->Output("%s\n", d3d11::LastShaderLog());
        return -1;
    }
    if (!UniformsMatch(s->vs, s->vertex, error, errorSize)) {
        ReleaseObject(s->vs);
        return -1;
    }
    if (d3d11::Failed(GR_D3D_Device->CreatePixelShader(&s->psCode, &s->ps)) || s->ps == nullptr) {
        g_DebugConsole->Output("%s\n", d3d11::LastShaderLog());
        // Failure leaves neither program behind: the vertex program is released when the pixel
        // stage fails, so a shader has both or none.
        ReleaseObject(s->vs);
        return -2;
    }
    if (!UniformsMatch(s->ps, s->pixel, error, errorSize)) {
        ReleaseObject(s->vs);
        ReleaseObject(s->ps);
        return -2;
    }
    return 0;
}

// The shader that uniform writes go to: the applied one, not a pending one. Null when none is
// applied or its asset has no native shader.
NativeShader* CurrentNative() {
    if (g_current == nullptr) return nullptr;
    return Shader_GetNative(g_current->nativeIndex);
}

// A handle is an index into the shader's uniform list. The -1 of a uniform that was not found
// fails here, so callers need not test for it.
bool Writable(NativeShader* s, int32_t handle) {
    return s != nullptr && handle >= 0 && static_cast<size_t>(handle) < s->uniforms.size();
}

// Cuts the write off at the end of the uniform. With room 16, at 12 and bytes 8, only 4 bytes are
// copied. Comparing with room - at, after the first test, cannot wrap around as at + bytes could.
void Copy(uint8_t* dst, uint32_t room, uint32_t at, const void* src, uint32_t bytes) {
    if (at >= room) return;
    if (bytes > room - at) bytes = room - at;
    std::memcpy(dst + at, src, bytes);
}

}  // namespace shader_native

// Zero is a valid index for the shader, the sampler and the uniforms, so these fields need -1 to
// mean none.
void ShaderAsset_Init(ShaderAsset* asset) {
    std::memset(asset, 0, sizeof *asset);
    asset->nativeIndex = -1;
    asset->baseTextureSampler = -1;
    for (int32_t& u : asset->engineUniforms) u = -1;
}

// Frees what compiling produced and takes the asset out of the current and pending slots, so that
// neither points to an asset that is gone. The asset itself and its blobs are left alone.
void ShaderAsset_Release(ShaderAsset* asset) {
    MemoryManager::Free(asset->errorText);
    asset->errorText = nullptr;
    using namespace shader_native;
    FreeOwned(asset);
    if (g_current == asset) g_current = nullptr;
    if (g_pending == asset) g_pending = nullptr;
    g_changed = g_current != g_pending;
}

// Returns null for -1, an index past the end, or an emptied slot, so a result always needs a null
// check.
NativeShader* Shader_GetNative(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= shader_native::g_table.size()) return nullptr;
    return shader_native::g_table[static_cast<size_t>(index)];
}

int32_t Shader_NativeCount() { return static_cast<int32_t>(shader_native::g_table.size()); }

// Returns the table index of the new shader, or -1 or -2 for a failure in the vertex or the pixel
// stage. Shader_Compile turns that number into the stage of its error text. The caller should pass
// error as an empty string: the general message is written only when no detail is there.
int32_t Shader_CreateNative(const uint8_t* vertexBlob, size_t vertexLength, const uint8_t* pixelBlob,
                            size_t pixelLength, char* error, size_t errorSize) {
    auto* s = new NativeShader();
    if (!ShaderBlob_Parse(vertexBlob, vertexLength, &s->vertex, error, errorSize)) {
        delete s;
        return -1;
    }
    if (!ShaderBlob_Parse(pixelBlob, pixelLength, &s->pixel, error, errorSize)) {
        ShaderBlob_Free(&s->vertex);
        delete s;
        return -2;
    }
    shader_native::BuildCode(s);
    int32_t r = shader_native::CreatePrograms(s, error, errorSize);
    if (r < 0) {
        if (error != nullptr && errorSize > 0 && error[0] == 0)
            std::snprintf(error, errorSize, "%s", r == -1 ? "vertex program rejected" : "pixel program rejected");
        shader_native::Destroy(s);
        return r;
    }
    // The processor copies are created only here, once the programs exist. Later rebuilds pass
    // false and keep them.
    shader_native::BuildObjects(s, true);
    shader_native::g_table.push_back(s);
    return static_cast<int32_t>(shader_native::g_table.size() - 1);
}

bool Shader_Compile(ShaderAsset* asset) {
    MemoryManager::Free(asset->errorText);
    asset->errorText = nullptr;
    // The old shader goes before the new one is built, so after a failed compile the asset has no
    // shader, with nativeIndex -1.
    shader_native::FreeOwned(asset);
    bool hasVertex = asset->vertexBlob != nullptr, hasPixel = asset->pixelBlob != nullptr;
    if (hasVertex && hasPixel) {
        char reason[256] = "";
        int32_t r = Shader_CreateNative(asset->vertexBlob, asset->vertexLength, asset->pixelBlob, asset->pixelLength,
                                        reason, sizeof reason);
        if (r >= 0) {
            asset->nativeIndex = r;
            // Ownership is what later allows FreeOwned to destroy this shader through the asset.
            shader_native::g_table[static_cast<size_t>(r)]->owner = asset;
            return true;
        }
        // The detailed reason goes to the console only; the asset keeps the general message for
        // Shader_RaiseCompileError.
        if (reason[0] != 0) g_DebugConsole->Output("%s\n", reason);
        asset->errorText = shader_native::Duplicate(r == -1 ? "Vertex shader not compatible with this device"
                                                            : "Pixel shader not compatible with this device");
        asset->errorStage = r == -1 ? 0 : 1;
        return false;
    }
    if (hasVertex || hasPixel) {
        // A lone blob is the compiler's error message.
        const uint8_t* b = hasVertex ? asset->vertexBlob : asset->pixelBlob;
        size_t n = hasVertex ? asset->vertexLength : asset->pixelLength;
        // One byte more than the blob, because its length does not count a terminator.
        asset->errorText = static_cast<char*>(MemoryManager::Alloc(n + 1, __FILE__, __LINE__, false));
        if (n > 0) std::memcpy(asset->errorText, b, n);
        asset->errorText[n] = 0;
        asset->errorStage = hasVertex ? 0 : 1;
    }
    return false;
}

// Compiles the asset and looks up its base texture sampler and built-in uniforms once, so that
// Shader_Apply needs no name searches. On failure errorText is set in every case, and Shader_Apply
// uses it to raise the error when the shader is used.
bool Shader_Prepare(ShaderAsset* asset) {
    if (!Shader_Compile(asset)) {
        if (asset->errorText == nullptr) {
            g_DebugConsole->Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n",
                                   asset->name != nullptr ? asset->name : "");
            asset->errorText = shader_native::Duplicate("Invalid shader");
        }
        return false;
    }
    asset->baseTextureSampler = Shader_GetSamplerIndex(asset, "vn_BaseTexture");
    for (int i = 0; i < kShaderEngineUniformCount; ++i)
        asset->engineUniforms[i] = Shader_GetUniform(asset, shader_native::kEngineUniformNames[i]);
    return true;
}

void Shader_RaiseCompileError(ShaderAsset* asset) {
    if (asset == nullptr || asset->errorText == nullptr) return;
    // The report's header names the stage and the shader.
    Error_Raise("FATAL ERROR in %s Shader compilation\n\nShaderName: %s\n\n%s",
                asset->errorStage == 0 ? "Vertex" : "Fragment", asset->name != nullptr ? asset->name : "",
                asset->errorText);
}

// Returns the handle the setters take: the position in the uniform list, vertex uniforms before
// pixel ones. A stored name may have one leading underscore, so "_speed" is found as "speed". The
// first match wins, so a name present in both stages gives the vertex one.
int32_t Shader_GetUniform(const ShaderAsset* asset, const char* name) {
    if (asset == nullptr || name == nullptr) return -1;
    NativeShader* s = Shader_GetNative(asset->nativeIndex);
    if (s == nullptr) return -1;
    for (size_t i = 0; i < s->uniforms.size(); ++i) {
        const char* n = s->uniforms[i].name;
        if (n == nullptr) continue;
        if (std::strcmp(n, name) == 0 || (n[0] == '_' && std::strcmp(n + 1, name) == 0))
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Returns the sampler's register, not its place in the list. Stored names may carry the prefix
// "sampler__", which is 9 characters long. Vertex samplers are searched first.
int32_t Shader_GetSamplerIndex(const ShaderAsset* asset, const char* name) {
    if (asset == nullptr || name == nullptr) return -1;
    NativeShader* s = Shader_GetNative(asset->nativeIndex);
    if (s == nullptr) return -1;
    for (const auto& m : s->samplers) {
        if (m.name == nullptr) continue;
        if (std::strcmp(m.name, name) == 0 ||
            (std::strncmp(m.name, "sampler__", 9) == 0 && std::strcmp(m.name + 9, name) == 0))
            return static_cast<int32_t>(m.reg);
    }
    return -1;
}

ShaderAsset* Shader_Current() { return shader_native::g_current; }
ShaderAsset* Shader_Pending() { return shader_native::g_pending; }
bool Shader_ChangePending() { return shader_native::g_changed; }
const ShaderApplyStats& Shader_Stats() { return shader_native::g_stats; }

// Only records the choice. Drawing and uniform writes keep using the old shader until
// Shader_Apply, and choosing the applied shader again before then cancels the change.
void Shader_SetCurrent(ShaderAsset* asset) {
    using namespace shader_native;
    if (asset == g_pending) return;
    g_pending = asset;
    g_changed = g_current != g_pending;
}

namespace shader_native {

// The built-in uniforms, in upload order.
void UploadBuiltIns(ShaderAsset* a) {
    NativeShader* s = Shader_GetNative(a->nativeIndex);
    if (s == nullptr) return;
    ++g_stats.uploads;
    const int32_t* h = a->engineUniforms;
    const int32_t lang = a->language;
    auto ints = [&](int which, int32_t v) { Shader_WriteUniform(s, h[which], &v, 4, lang); };
    auto floats = [&](int which, const float* v, uint32_t n) { Shader_WriteUniform(s, h[which], v, 4 * n, lang); };
    ShaderLightValues lights{};
    Shader_GetLightValues(&lights);
    // 80 floats are five 4 by 4 matrices, the same count Shader_MatricesChanged sends.
    floats(kShaderUniformMatrices, Graphics::GetMatrices(), 80);
    floats(kShaderUniformAmbientColour, lights.ambient, 4);
    floats(kShaderUniformLightsDirection, lights.direction, 32);
    floats(kShaderUniformLightsColour, lights.colour, 32);
    floats(kShaderUniformLightsPosRange, lights.posRange, 32);
    auto state = [](uint32_t id) { return RenderStateManager::GetRenderState(id); };
    // These states hold the bit pattern of a float in an integer. Copying the bits recovers it,
    // where a cast would convert the integer's value.
    auto stateFloat = [&](uint32_t id) {
        const uint32_t bits = state(id);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    };
    ints(kShaderUniformLightingEnabled, lights.lightingEnabled);
    const int32_t fog = state(13) != 0 ? 1 : 0;
    ints(kShaderUniformVSFogEnabled, fog);
    ints(kShaderUniformPSFogEnabled, fog);
    const float start = stateFloat(17), range = stateFloat(18) - start;
    floats(kShaderUniformFogStart, &start, 1);
    // The shader gets the reciprocal: a start of 100 and an end of 300 give 1/200 = 0.005. An
    // empty or reversed range gives 1 and avoids dividing by zero.
    const float rcp = range > 0.0f ? 1.0f / range : 1.0f;
    floats(kShaderUniformRcpFogRange, &rcp, 1);
    const uint32_t c = state(15);
    // Splits the packed colour from the low byte up, and 0.003921569 is 1/255. A value of
    // 0x000000FF gives {1, 0, 0, 0}.
    const float colour[4] = {float(c & 0xFF) * 0.003921569f, float(c >> 8 & 0xFF) * 0.003921569f,
                             float(c >> 16 & 0xFF) * 0.003921569f, float(c >> 24 & 0xFF) * 0.003921569f};
    floats(kShaderUniformFogColour, colour, 4);
    ints(kShaderUniformAlphaTestEnabled, int32_t(state(5)));
    const float ref = float(state(10)) / 255.0f;
    floats(kShaderUniformAlphaRefValue, &ref, 1);
}

}  // namespace shader_native

void Shader_Apply() {
    using namespace shader_native;
    // Geometry queued so far was meant for the old shader, so it is drawn before the switch.
    Graphics::Flush();
    g_current = g_pending;
    g_changed = false;
    ++g_stats.applies;
    ShaderAsset* a = g_current;
    if (a != nullptr && a->errorText != nullptr) Shader_RaiseCompileError(a);
    // The base texture goes to the shader's sampler (register 0 when the
    // shader names none).
    g_BaseTextureStage = a != nullptr && a->baseTextureSampler >= 0 ? uint32_t(a->baseTextureSampler) : 0;
    // The built-in uniforms are sent on every apply, even when the shader is unchanged, since the
    // engine's state may have moved on.
    if (a != nullptr) UploadBuiltIns(a);
}

// Writes tightly packed values into the processor copy in the layout the shader expects and marks
// the buffer for upload. It takes one of three ways: array elements spread to registers, square
// matrices transposed, or a plain copy. Copy keeps every write inside the uniform.
void Shader_WriteUniform(NativeShader* shader, int32_t handle, const void* data, uint32_t bytes, int32_t language) {
    using shader_native::Copy;
    if (!shader_native::Writable(shader, handle) || data == nullptr) return;
    NativeShaderUniform& u = shader->uniforms[static_cast<size_t>(handle)];
    const uint8_t* src = static_cast<const uint8_t*>(data);
    uint32_t c = u.columns, r = u.rows, e = u.elements, size = u.size;
    // In a constant buffer each array element starts a new 16-byte register. Three floats given as
    // 12 bytes have s = 4 and n = 3, and go to offsets 0, 16 and 32. Four-column elements fill
    // their registers already and need no spreading.
    if (c != 4 && e != 0 && r == 1) {
        uint32_t s = 4 * c;
        uint32_t n = s > 0 ? bytes / s : 0;
        if (n < 1) {
            g_DebugConsole->Output("Trying to set too little data for shader uniform %s...\n", u.name);
        } else if (16ull * n - 16 + 4ull * c > size) {
            g_DebugConsole->Output("Trying to set too much data for shader uniform %s...\n", u.name);
        } else {
            for (uint32_t i = 0; i < n; ++i) Copy(u.data, size, 16 * i, src + s * i, s);
            // The remainder stays inside the uniform.
            if (bytes > n * s) Copy(u.data, size, 16 * n, src + n * s, bytes - n * s);
        }
    } else if (language == 1 && u.type == kShaderUniformTypeMatrix && c == r && c >= 2 && c <= 4) {
        uint32_t in = 4 * c * c;           // bytes of a source matrix
        uint32_t out = c == 4 ? 64 : 16 * c;  // destination: c registers
        for (uint32_t m = 0; m < bytes / in; ++m) {
            float t[16] = {};
            float f[16];
            std::memcpy(f, src + m * in, in);
            for (uint32_t k = 0; k < c; ++k)
                for (uint32_t j = 0; j < c; ++j) t[4 * k + j] = f[c * j + k];
            Copy(u.data, size, m * out, t, out);
        }
    } else {
        Copy(u.data, size, 0, src, bytes);
    }
    shader->buffers[u.buffer].dirty = 1;
}

// Needs an applied shader and returns false without one or for a bad handle. The count is limited
// to 1 to 4, and just that many values are written.
bool Shader_SetUniformF(int32_t handle, int n, float x, float y, float z, float w) {
    NativeShader* s = shader_native::CurrentNative();
    if (!shader_native::Writable(s, handle)) return false;
    if (n < 1) n = 1;
    if (n > 4) n = 4;
    const float v[4] = {x, n > 1 ? y : 0, n > 2 ? z : 0, n > 3 ? w : 0};
    Shader_WriteUniform(s, handle, v, 4u * static_cast<uint32_t>(n), shader_native::g_current->language);
    return true;
}

bool Shader_SetUniformI(int32_t handle, int n, double x, double y, double z, double w) {
    NativeShader* s = shader_native::CurrentNative();
    if (!shader_native::Writable(s, handle)) return false;
    if (n < 1) n = 1;
    if (n > 4) n = 4;
    // Converting a NaN or an out-of-range double to an integer is undefined in C++, so those
    // become 0. Others lose their fraction: 2.9 gives 2 and -2.9 gives -2.
    auto I = [](double d) { return d != d || d >= 2147483648.0 || d < -2147483648.0 ? 0 : static_cast<int32_t>(d); };
    const int32_t v[4] = {I(x), n > 1 ? I(y) : 0, n > 2 ? I(z) : 0, n > 3 ? I(w) : 0};
    Shader_WriteUniform(s, handle, v, 4u * static_cast<uint32_t>(n), shader_native::g_current->language);
    return true;
}

namespace shader_native {

// The room is counted in single values, not elements: an array of two four-column vectors takes 4
// * 1 * 2 = 8. A larger count raises an error and writes nothing. The return value tells only
// whether the handle was usable, so it is true in that case too.
bool SetArray(int32_t handle, int count, const void* values, const char* builtin) {
    NativeShader* s = CurrentNative();
    if (!Writable(s, handle)) return false;
    const NativeShaderUniform& u = s->uniforms[static_cast<size_t>(handle)];
    uint64_t room = static_cast<uint64_t>(u.columns) * u.rows * (u.elements > 0 ? u.elements : 1);
    if (count < 0) count = 0;
    if (static_cast<uint64_t>(count) > room) {
        Error_Raise("%s: Array too large for shader", builtin);
        return true;
    }
    Shader_WriteUniform(s, handle, values, 4u * static_cast<uint32_t>(count), g_current->language);
    return true;
}

}  // namespace shader_native

bool Shader_SetUniformFArray(int32_t handle, int count, const float* values) {
    return shader_native::SetArray(handle, count, values, "shader_set_uniform_f_array");
}

bool Shader_SetUniformIArray(int32_t handle, int count, const int32_t* values) {
    return shader_native::SetArray(handle, count, values, "shader_set_uniform_i_array");
}

// Takes n matrices of 16 floats, 64 bytes each. There is no size error here as there is for
// arrays: what does not fit the uniform is cut off.
bool Shader_SetUniformMatrix(int32_t handle, int n, const float* data) {
    NativeShader* s = shader_native::CurrentNative();
    if (!shader_native::Writable(s, handle)) return false;
    if (n < 0) n = 0;
    Shader_WriteUniform(s, handle, data, 64u * static_cast<uint32_t>(n), shader_native::g_current->language);
    return true;
}

// Uploads the buffers written since the last bind and binds all of them to their stage, so several
// uniform writes between two draws cost one upload. A buffer without a device object, such as an
// empty one, is skipped.
void Shader_BindConstantBuffers(NativeShader* shader) {
    if (shader == nullptr || g_D3DContext == nullptr) return;
    for (auto& b : shader->buffers) {
        if (b.buffer == nullptr) continue;
        if (b.dirty != 0) {
            // The device buffer is whole registers; the tail past size is zero.
            uint32_t width = b.buffer->desc.ByteWidth;
            // The upload covers the whole device buffer. Reading that many bytes from b.data would
            // run past its end when the size is not a multiple of 16, so the data goes through a
            // padded copy.
            std::vector<uint8_t> whole(width, 0);
            std::memcpy(whole.data(), b.data, b.size);
            g_D3DContext->UpdateSubresource(b.buffer, 0, nullptr, whole.data(), 0, 0);
            b.dirty = 0;
        }
        if (b.stage == 0) g_D3DContext->VSSetConstantBuffers(b.reg, 1, &b.buffer);
        else g_D3DContext->PSSetConstantBuffers(b.reg, 1, &b.buffer);
    }
}

// Matches the shader's inputs with the elements of a vertex format and caches the resulting
// layout. The shader owns the layout; callers must not release it. Null means the format cannot be
// drawn with this shader.
d3d11::InputLayout* Shader_GetInputLayout(NativeShader* s, uint32_t format) {
    if (s == nullptr) return nullptr;
    if (s->lastLayout >= 0 && s->layouts[static_cast<size_t>(s->lastLayout)].format == format)
        return s->layouts[static_cast<size_t>(s->lastLayout)].layout;
    for (size_t i = 0; i < s->layouts.size(); ++i)
        if (s->layouts[i].format == format) {
            s->lastLayout = static_cast<int32_t>(i);
            return s->layouts[i].layout;
        }
    std::vector<d3d11::InputElementDesc> described;
    std::vector<std::string> names;
    // Script-defined formats have their own element list, which is built on first need. An element
    // must agree in both usage and semantic index.
    if ((format & kVertexFormatCustomBit) != 0) {
        VertexFormat* f = VertexFormat_Get(format);
        if (f != nullptr && f->inputElements == nullptr) Graphics::BuildInputElements(f);
        for (size_t i = 0; f != nullptr && f->inputElements != nullptr && i < s->inputs.size(); ++i)
            for (uint32_t k = 0; k < f->elementCount; ++k)
                if (f->elements[k].usage == s->inputs[i].usage && f->inputElements[k].SemanticIndex == s->inputs[i].index) {
                    d3d11::InputElementDesc d = f->inputElements[k];
                    d.SemanticName = VertexFormat_UsageName(f->elements[k].usage);
                    described.push_back(d);
                    break;
                }
    } else {
        // The built-in formats are named by their vertex size in bytes: 16, 24 and 36. In the
        // 36-byte one the position is at 0, the normal at 12, the colour at 24 and the texture
        // coordinates at 28, ending at 28 + 8.
        struct Builtin {
            uint32_t usage;
            d3d11::Format format;
            uint32_t offset;
        };
        const Builtin k16[2] = {{1, d3d11::FORMAT_R32G32B32_FLOAT, 0}, {2, d3d11::FORMAT_R8G8B8A8_UNORM, 12}};
        const Builtin k24[3] = {
            {4, d3d11::FORMAT_R32G32_FLOAT, 0}, {2, d3d11::FORMAT_R8G8B8A8_UNORM, 8}, {1, d3d11::FORMAT_R32G32B32_FLOAT, 12}};
        const Builtin k36[4] = {{1, d3d11::FORMAT_R32G32B32_FLOAT, 0},
                                {3, d3d11::FORMAT_R32G32B32_FLOAT, 12},
                                {2, d3d11::FORMAT_R8G8B8A8_UNORM, 24},
                                {4, d3d11::FORMAT_R32G32_FLOAT, 28}};
        const Builtin* table = format == 16 ? k16 : format == 24 ? k24 : format == 36 ? k36 : nullptr;
        int n = format == 16 ? 2 : format == 24 ? 3 : format == 36 ? 4 : 0;
        for (const NativeShaderInput& in : s->inputs)
            for (int k = 0; k < n; ++k)
                if (table[k].usage == in.usage) {
                    described.push_back({VertexFormat_UsageName(in.usage), in.index, table[k].format, 0,
                                         table[k].offset, 0, 0});
                    break;
                }
    }
    d3d11::InputLayout* layout = nullptr;
    if (!described.empty() && GR_D3D_Device != nullptr) {
        if (d3d11::Failed(GR_D3D_Device->CreateInputLayout(described.data(), static_cast<uint32_t>(described.size()),
                                                           &s->vsCode, &layout)))
            layout = nullptr;
        if (layout == nullptr)
            g_DebugConsole->Output(
                "Could not generate input layout (is there a mismatch between your shader and vertex format?)\n");
    }
    // A null layout is stored as well, so a mismatch is reported once per format and not at every
    // draw.
    s->layouts.push_back({format, layout});
    s->lastLayout = static_cast<int32_t>(s->layouts.size() - 1);
    return layout;
}

// The table and the uniform values stay, so the assets' indexes remain valid. Until the objects
// are re-created, Shader_CurrentPrograms returns false and uniform writes are refused.
void Shader_FreeDeviceObjects() {
    for (NativeShader* s : shader_native::g_table)
        if (s != nullptr) shader_native::FreeDevice(s);
}

// Expects Shader_FreeDeviceObjects to have run, because the create calls write over the program
// pointers without releasing them. A shader whose programs fail again keeps its slot but has no
// programs, so it is not drawn with.
void Shader_RecreateDeviceObjects() {
    for (NativeShader* s : shader_native::g_table) {
        if (s == nullptr) continue;
        shader_native::BuildCode(s);
        if (shader_native::CreatePrograms(s) < 0) continue;
        shader_native::BuildObjects(s, false);
    }
}

void Shader_SetFreedHook(void (*hook)()) { shader_native::g_freedHook = hook; }

// Tells whether a user shader with both programs is applied, and fills in what a draw needs when
// out is given. A null out asks the question without building a layout. True does not promise a
// layout: out->layout may be null.
bool Shader_CurrentPrograms(uint32_t format, UserShaderPrograms* out) {
    ShaderAsset* user = shader_native::g_current;
    NativeShader* native = user != nullptr ? Shader_GetNative(user->nativeIndex) : nullptr;
    if (native == nullptr || NativeShader_VertexShader(native) == nullptr || NativeShader_PixelShader(native) == nullptr)
        return false;
    if (out == nullptr) return true;
    out->shader = native;
    out->vertex = NativeShader_VertexShader(native);
    out->pixel = NativeShader_PixelShader(native);
    out->layout = Shader_GetInputLayout(native, format);
    return true;
}

// Keeps the applied shader's matrices current when they change between applies. Shaders without
// that uniform are left alone.
void Shader_MatricesChanged(const float* matrices) {
    ShaderAsset* user = shader_native::g_current;
    if (user != nullptr && user->engineUniforms[kShaderUniformMatrices] >= 0)
        Shader_SetUniformMatrix(user->engineUniforms[kShaderUniformMatrices], 5, matrices);
}

// Destroys the shaders, but the assets keep their nativeIndex. The empty table makes lookups with
// those indexes return null.
void Shader_FreeAll() {
    for (NativeShader* s : shader_native::g_table)
        if (s != nullptr) shader_native::Destroy(s);
    shader_native::g_table.clear();
    shader_native::g_current = shader_native::g_pending = nullptr;
    shader_native::g_changed = false;
    shader_native::CallFreedHook();  // a new shader may take a freed one's address
}

d3d11::VertexShader* NativeShader_VertexShader(NativeShader* s) { return s != nullptr ? s->vs : nullptr; }
d3d11::PixelShader* NativeShader_PixelShader(NativeShader* s) { return s != nullptr ? s->ps : nullptr; }
uint32_t NativeShader_UniformCount(NativeShader* s) { return s != nullptr ? static_cast<uint32_t>(s->uniforms.size()) : 0; }
// The pointer goes into the shader's list and holds only until the lists are rebuilt or the shader
// is freed. An index past the end gives null.
const NativeShaderUniform* NativeShader_Uniform(NativeShader* s, uint32_t i) {
    return s != nullptr && i < s->uniforms.size() ? &s->uniforms[i] : nullptr;
}
uint32_t NativeShader_ConstantBufferCount(NativeShader* s) {
    return s != nullptr ? static_cast<uint32_t>(s->buffers.size()) : 0;
}
const NativeShaderConstantBuffer* NativeShader_ConstantBuffer(NativeShader* s, uint32_t i) {
    return s != nullptr && i < s->buffers.size() ? &s->buffers[i] : nullptr;
}
