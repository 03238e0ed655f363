// Layer effects on the offscreen device at 1280 x 720: a room frame (clear
// and 1,000 sprite quads into the application-sized surface) without
// effects, with a range filter after the layer, and with a single-layer
// filter around it; and the temporary-surface pool's reuse in a steady
// frame (the "surfaces_made" counter stays 0). Each frame ends with a
// finish, so the time includes the rasteriser's work.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d11/D3D11.h"
#include "runner/Code/RValue.h"
#include "runner/Graphics/Shapes.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/Run/Events.h"
#include "runner/Room/LayerEffects.h"
#include "runner/Shader/EffectsManager.h"
#include "runner/Shader/Shader.h"
#include "runner/Shader/ShaderTable.h"
#include "tools/datafile/Manifest.h"

// Renders the same frame with and without layer effects, to show what each kind of filter adds.
// The first benchmark to run builds one shared scene: a data image assembled from JSON, the
// shaders and effects loaded from it, two effect instances and a target surface. Frame then draws
// into that surface and calls the effects' layer methods around or after the sprites, depending on
// the mode. If any step of the set-up fails, every benchmark here is skipped with an error.
bool RendererBench_DeviceReady();

namespace effects_bench {

// The layout must stay at 16 bytes, since Sprites copies these vertices raw and passes 16 to
// AllocVerts.
struct Vertex {
    float x, y, z;
    uint32_t colour;
};

std::string ReadFile(const std::string& path) {
    // A file that cannot be opened yields an empty string, the same as an empty file.
    std::string s;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

struct Scene {
    // Kept as a member because the chunk loaders receive pointers into it; the scene is static, so
    // the bytes last for the whole run.
    std::vector<uint8_t> image;
    int32_t target = -1;
    EffectInstance* range = nullptr;
    EffectInstance* single = nullptr;
    bool ok = false;

    Scene() {
        if (!RendererBench_DeviceReady()) return;
        const std::string dir = VN_FILTER_DIR;
        const std::string json = "{\"chunks\": [" + ReadFile(dir + "/filters_shdr.json") + "," +
                                 ReadFile(dir + "/filters_feds.json") + ", {\"chunk\": \"STRG\"}]}";
        std::string error;
        if (!datafile::BuildFromManifest(json, dir, image, error)) return;
        // Chunks start after an 8-byte header, each with a 4-byte tag and a 4-byte size before its
        // body. A chunk at 8 with size 100 is followed by one at 116.
        for (size_t at = 8; at + 8 <= image.size();) {
            uint32_t size;
            std::memcpy(&size, &image[at + 4], 4);
            const uint8_t* body = image.data() + at + 8;
            if (std::memcmp(&image[at], "SHDR", 4) == 0 && !Shader_LoadChunk(body, size, image.data(), image.size()))
                return;
            if (std::memcmp(&image[at], "FEDS", 4) == 0 &&
                !g_EffectsManager.LoadChunk(body, size, image.data(), image.size()))
                return;
            at += 8 + size;
        }
        range = g_EffectsManager.CreateEffect("fx_tint");
        single = g_EffectsManager.CreateEffect("fx_wave");
        if (range == nullptr || single == nullptr) return;
        // Kept for the run: the benchmarks hold them in no script variable.
        AddGlobalObject(range);
        AddGlobalObject(single);
        const float tint[4] = {0.9f, 0.8f, 0.7f, 1.0f};
        EffectInstance::SetParameterData(range, "g_TintColour", EFFECT_PARAM_FLOAT, 4, tint);
        const uint8_t on = 1;
        // Only this effect gets the flag; the range effect is left as it was created.
        EffectInstance::SetParameterData(single, "vnAffectsSingleLayerOnly", EFFECT_PARAM_BOOL, 1, &on);
        target = GR_Surface_Create(1280, 720, -1, 6);
        // ok turns true only here, so each early return above leaves the scene marked unusable.
        ok = target >= 0;
    }
};

Scene& TheScene() {
    // Built on the first call and not at program start. A failed scene is not retried.
    static Scene s;
    return s;
}

// With all three matrices set to identity, the sprite positions are already clip coordinates from
// -1 to 1.
void Identity() {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Graphics::SetMatrices(identity, identity, identity);
}

// 1,000 small quads spread over the target, half-transparent.
void Sprites() {
    for (int i = 0; i < 1000; ++i) {
        // The quads form 40 columns and 25 rows; the second division is between integers. The last
        // one, i = 999, starts at x = 0.95, y = 0.92. Columns are 0.05 apart and rows 0.08, so
        // quads of 0.04 by 0.07 do not overlap.
        const float x = float(i % 40) / 20.0f - 1.0f, y = float(i / 40) / 12.5f - 1.0f;
        const float w = 0.04f, h = 0.07f;
        // The mask limits the XOR to the low 24 bits, so the colour varies while the top byte
        // stays 0x80.
        const uint32_t c = 0x80FFFFFFu ^ uint32_t(i * 2654435761u & 0x00FFFFFFu);
        const Vertex q[6] = {{x, y, 0, c}, {x + w, y, 0, c}, {x, y + h, 0, c},
                             {x + w, y, 0, c}, {x + w, y + h, 0, c}, {x, y + h, 0, c}};
        std::memcpy(Graphics::AllocVerts(4, nullptr, 16, 6), q, sizeof q);
    }
}

void CallHost(EffectInstance* e, const char* method) {
    RValue id{};
    id.kind = VALUE_INT32;
    id.v32 = 1;
    Effect_CallMethod(e->host, method, 1, &id);
}

enum Mode { kNone, kRange, kSingle };

void Frame(benchmark::State& state, Mode mode) {
    Scene& s = TheScene();
    if (!s.ok) {
        state.SkipWithError("no device, shaders or surface");
        return;
    }
    g_CurrentEventType = 8;
    g_CurrentEventNumber = 0;
    int64_t made = 0;
    uint32_t poolBefore = 0;
    // The first iteration only records the pool size. Later ones add growth alone: sizes 2, 2, 3
    // would count one surface made.
    bool warm = false;
    for (auto _ : state) {
        GR_Surface_SetTarget(s.target, -1);
        Identity();
        GR_Draw_Clear_Alpha(0x202020, 1.0f);
        // The single-layer filter must open before the sprites and close after them, while the
        // range filter is called only once they are drawn.
        if (mode == kSingle) CallHost(s.single, "layer_begin");
        Sprites();
        if (mode == kSingle) CallHost(s.single, "layer_end");
        if (mode == kRange) CallHost(s.range, "layer_end");
        // Pending quads have to be flushed while the scene's surface is still the target.
        Graphics::Flush();
        GR_Surface_ResetTarget();
        LayerEffects_Step(nullptr);
        Graphics::NextBatchFrame();
        g_D3DContext->Finish();
        // After the first frame the pool holds what a frame needs.
        if (warm && g_EffectsManager.poolCount > poolBefore) made += g_EffectsManager.poolCount - poolBefore;
        poolBefore = g_EffectsManager.poolCount;
        warm = true;
    }
    state.counters["surfaces_made"] = double(made);
}

void BM_EffectsFrameWithoutEffects(benchmark::State& state) { Frame(state, kNone); }
void BM_EffectsFrameRangeFilter(benchmark::State& state) { Frame(state, kRange); }
void BM_EffectsFrameSingleLayerFilter1000Sprites(benchmark::State& state) { Frame(state, kSingle); }

}  // namespace effects_bench

// Registered outside the namespace, so the reported names carry the effects_bench:: prefix.
BENCHMARK(effects_bench::BM_EffectsFrameWithoutEffects)->Unit(benchmark::kMicrosecond);
BENCHMARK(effects_bench::BM_EffectsFrameRangeFilter)->Unit(benchmark::kMicrosecond);
BENCHMARK(effects_bench::BM_EffectsFrameSingleLayerFilter1000Sprites)->Unit(benchmark::kMicrosecond);
