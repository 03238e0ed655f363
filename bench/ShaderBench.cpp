// A frame's post-process shape on the offscreen device: shader_set, six
// uniform writes, one full-target textured quad (the surface draw) and
// shader_reset, against the same quad drawn without a shader. Each frame
// ends with a finish, so the time includes the rasteriser's work.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/d3d11/D3D11.h"
#include "runner/Code/RValue.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/Shader/ShaderBuiltins.h"
#include "runner/Shader/ShaderTable.h"
#include "tools/datafile/DataFileWriter.h"
#include "tools/datafile/ShaderBlobWriter.h"

// Builds a one-shader data file in memory, loads it through Shader_LoadChunk and draws a grey
// texture over the whole target in a timed loop. PostProcess does this setup once, and both
// benchmarks share it through ThePostProcess. Frame then runs the same quad with or without the
// shader calls, so the gap between the two timings is the cost of the shader path. If setup fails,
// ok stays false and Frame reports an error instead of drawing.
bool RendererBench_DeviceReady();

namespace shader_bench {

// Packed to 24 bytes (8 for u and v, 4 for colour, 12 for position), the stride SurfaceQuad passes
// to AllocVerts. The order of the fields is part of that layout, because the vertices are copied
// in as raw bytes.
struct Vertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

// The position is a row vector multiplied from the left, and row_major makes each group of four
// floats in the buffer one matrix row, so translation sits in the last four. The colour term adds
// zero: it uses the input without moving the vertex.
const char kVS[] =
    "#version 330 core\n"
    "#extension GL_ARB_separate_shader_objects : require\n"
    "layout(std140, row_major) uniform VSConsts { mat4 vn_Matrices[5]; };\n"
    "layout(location = 0) in vec3 in_Position;\n"
    "layout(location = 1) in vec4 in_Colour;\n"
    "layout(location = 2) in vec2 in_Tex;\n"
    "out vec2 v_Tex;\n"
    "out gl_PerVertex { vec4 gl_Position; };\n"
    "void main() { gl_Position = vec4(in_Position, 1.0) * vn_Matrices[4] + 0.0 * in_Colour; v_Tex = in_Tex; }\n";

// Only u_A affects the result. The other five uniforms are multiplied by zero, so they are
// referenced, yet their values leave the colour unchanged.
const char kPS[] =
    "#version 330 core\n"
    "#extension GL_ARB_separate_shader_objects : require\n"
    "layout(std140) uniform PSConsts { vec4 u_A; vec4 u_B; vec4 u_C; vec4 u_D; vec4 u_E; vec4 u_F; };\n"
    "uniform sampler2D vn_BaseTexture;\n"
    "in vec2 v_Tex;\n"
    "layout(location = 0) out vec4 o_Colour;\n"
    "void main() { o_Colour = texture(vn_BaseTexture, v_Tex) * u_A + 0.0 * (u_B + u_C + u_D + u_E + u_F); }\n";

struct PostProcess {
    // Shader_LoadChunk is handed pointers into this buffer; holding it as a member keeps them
    // valid after the constructor returns.
    std::vector<uint8_t> image;
    DeviceTexture* surface = nullptr;
    int32_t handles[6] = {};
    bool ok = false;

    PostProcess() {
        if (!RendererBench_DeviceReady()) return;
        datafile::ShaderBlobSpec vs, ps;
        // Five 4x4 float matrices of 64 bytes each make the 320 bytes. This must agree with the
        // block declared in kVS.
        vs.constantBuffers = {{"VSConsts", 0, 320}};
        vs.uniforms = {{"vn_Matrices", 0, 0, 320, 5, 4, 4, 5}};
        vs.inputs = {{"POSITION", 0}, {"COLOR", 0}, {"TEXCOORD", 0}};
        vs.code = kVS;
        ps.constantBuffers = {{"PSConsts", 0, 96}};
        const char* names[6] = {"u_A", "u_B", "u_C", "u_D", "u_E", "u_F"};
        // Under std140 each vec4 takes 16 bytes, so u_A sits at offset 0, u_C at 32 and u_F at 80,
        // which fills the 96-byte buffer declared above.
        for (uint32_t i = 0; i < 6; ++i) ps.uniforms.push_back({names[i], 0, 16 * i, 16, 3, 4, 1, 0});
        ps.samplers = {{"vn_BaseTexture", 0}};
        ps.code = kPS;
        datafile::ShaderAssetRecord r;
        r.name = "sh_post";
        r.vertex = datafile::WriteShaderBlob(vs);
        r.pixel = datafile::WriteShaderBlob(ps);
        datafile::DataFileWriter w;
        w.AddShaders({r});
        w.AddStrings();
        datafile::FileLayout layout;
        image = w.Finish(&layout);
        const datafile::ChunkLayout* c = layout.Find(datafile::TAG_SHDR);
        if (!Shader_LoadChunk(image.data() + c->bodyOffset, c->bodySize, image.data(), image.size())) return;
        const ShaderRecord* s = Shader_Data(0);
        if (s == nullptr || s->asset.errorText != nullptr) return;
        for (int i = 0; i < 6; ++i) handles[i] = Shader_GetUniform(&s->asset, names[i]);
        std::vector<uint32_t> texels(320 * 180, 0xff808080u);
        surface = Graphics::CreateTextureFromPixels(texels.data(), texels.size() * 4, 320, 180, nullptr, kSurfaceRGBA8, 0);
        Graphics::MakeTextureResident(surface, false, -1);
        // With identity matrices the corners given in SurfaceQuad are already clip-space
        // positions, so -1 to 1 spans the full target. They are set here once, not per frame.
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        Graphics::SetMatrices(identity, identity, identity);
        ok = surface->gpu != nullptr;
    }
};

PostProcess& ThePostProcess() {
    // Constructed on the first call, when a benchmark is already running, and kept for later
    // calls. The library may call a benchmark function several times to settle the iteration
    // count, and those calls reuse this setup, or its failure.
    static PostProcess p;
    return p;
}

void SurfaceQuad(DeviceTexture* t) {
    const uint32_t c = 0xffffffffu;
    // Two triangles sharing the diagonal from top right to bottom left. Texture v grows downwards
    // while clip-space y grows upwards, so v = 0 goes with y = 1.
    const Vertex q[6] = {{0, 0, c, -1, 1, 0}, {1, 0, c, 1, 1, 0},  {0, 1, c, -1, -1, 0},
                         {1, 0, c, 1, 1, 0},  {1, 1, c, 1, -1, 0}, {0, 1, c, -1, -1, 0}};
    std::memcpy(Graphics::AllocVerts(4, t, 24, 6), q, sizeof q);
}

void Frame(benchmark::State& state, bool withShader) {
    PostProcess& p = ThePostProcess();
    if (!p.ok) {
        state.SkipWithError("no device or shader");
        return;
    }
    for (auto _ : state) {
        if (withShader) {
            Shader_Set(0);
            for (int i = 0; i < 6; ++i) {
                RValue args[5];
                for (RValue& a : args) RValue_FromReal(&a, 0.5);
                // Replaces the first 0.5 with the uniform's handle, leaving four components of
                // 0.5. With u_A at 0.5, a texel channel of 128 leaves the pixel shader as about
                // 64.
                RValue_FromReal(&args[0], p.handles[i]);
                Shader_SetUniformFArgs(5, args);
            }
        }
        SurfaceQuad(p.surface);
        if (withShader) Shader_Reset();
        Graphics::Flush();
        Graphics::NextBatchFrame();
        g_D3DContext->Finish();
    }
}

void BM_PostProcessFrame(benchmark::State& state) { Frame(state, true); }
void BM_SurfaceDrawWithoutShader(benchmark::State& state) { Frame(state, false); }

}  // namespace shader_bench

BENCHMARK(shader_bench::BM_PostProcessFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(shader_bench::BM_SurfaceDrawWithoutShader)->Unit(benchmark::kMicrosecond);
