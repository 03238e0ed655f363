// Native shaders from writer blobs on the offscreen renderer: uniform
// lookups and writes, the user-shader draw path, input layouts and
// device re-creation.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d11/D3D11.h"
#include "runner/Graphics/VertexBuffer.h"
#include "runner/Code/Error.h"
#include "runner/Function/Function.h"
#include "runner/Graphics/VertexFormat.h"
#include "runner/Graphics/Matrix.h"
#include "runner/Shader/Shader.h"
#include "tests/runner/Graphics/GraphicsTestSupport.h"
#include "tests/runner/Shader/ShaderTestSources.h"
#include "support/BuiltinCalls.h"
#include "support/Values.h"
#include "tools/datafile/ShaderBlobWriter.h"

namespace shader_test {
namespace {

using graphics_test::Pixel;
using graphics_test::Rgba;

constexpr const char* kVS = shader_test_sources::kColourVS;

const char kTexVS[] =
    "#version 330 core\n"
    "#extension GL_ARB_separate_shader_objects : require\n"
    "layout(location = 0) in vec3 in_Position;\n"
    "layout(location = 1) in vec2 in_Tex;\n"
    "out gl_PerVertex { vec4 gl_Position; };\n"
    "void main() { gl_Position = vec4(in_Position + vec3(in_Tex, 0.0) * 0.0, 1.0); }\n";

const char kPS[] =
    "#version 330 core\n"
    "#extension GL_ARB_separate_shader_objects : require\n"
    "layout(std140) uniform PSConsts { vec4 u_Colour; vec3 u_Arr[4]; vec2 u_Pair[3]; mat4 u_M; };\n"
    "layout(location = 0) out vec4 o_Colour;\n"
    "void main() { o_Colour = u_Colour + 0.0 * vec4(u_Arr[3] + vec3(u_Pair[2], 0.0) + u_M[0].xyz, 0.0); }\n";

datafile::ShaderBlobSpec VertexSpec() {
    datafile::ShaderBlobSpec s;
    s.constantBuffers = {{"VSConsts", 0, 320}};
    s.uniforms = {{"vn_Matrices", 0, 0, 320, 5, 4, 4, 5}};
    s.inputs = {{"POSITION", 0}, {"COLOR", 0}};
    s.code = kVS;
    return s;
}

// u_Colour at 0, u_Arr (float3[4]) at 16 size 60, u_Pair (float2[3]) at
// 80 size 40, u_M at 128.
datafile::ShaderBlobSpec PixelSpec() {
    datafile::ShaderBlobSpec s;
    s.constantBuffers = {{"PSConsts", 0, 192}};
    s.uniforms = {{"_u_Colour", 0, 0, 16, 3, 4, 1, 0},
                  {"u_Arr", 0, 16, 60, 3, 3, 1, 4},
                  {"u_Pair", 0, 80, 40, 3, 2, 1, 3},
                  {"u_M", 0, 128, 64, 5, 4, 4, 0}};
    s.samplers = {{"sampler__gm_Tex", 3}, {"gm_Tex", 4}};
    s.code = kPS;
    return s;
}

// Makes a the shader draws use.
void Use(ShaderAsset* a) {
    Shader_SetCurrent(a);
    Shader_Apply();
}

class ShaderTest : public graphics_test::RendererTest {
protected:
    void TearDown() override {
        Use(nullptr);
        for (ShaderAsset& a : assets_) ShaderAsset_Release(&a);
        Shader_FreeAll();
        RendererTest::TearDown();
    }

    ShaderAsset* Make(const datafile::ShaderBlobSpec& vs, const datafile::ShaderBlobSpec& ps, int32_t language = 0) {
        blobs_.push_back(datafile::WriteShaderBlob(vs));
        blobs_.push_back(datafile::WriteShaderBlob(ps));
        assets_.reserve(8);
        assets_.emplace_back();
        ShaderAsset* a = &assets_.back();
        ShaderAsset_Init(a);
        a->name = "sh_test";
        a->language = language;
        a->vertexBlob = blobs_[blobs_.size() - 2].data();
        a->vertexLength = blobs_[blobs_.size() - 2].size();
        a->pixelBlob = blobs_.back().data();
        a->pixelLength = blobs_.back().size();
        return a;
    }

    static const float* UniformData(ShaderAsset* a, int32_t handle) {
        return reinterpret_cast<const float*>(
            NativeShader_Uniform(Shader_GetNative(a->nativeIndex), static_cast<uint32_t>(handle))->data);
    }

    std::vector<std::vector<uint8_t>> blobs_;
    std::vector<ShaderAsset> assets_;
};

TEST_F(ShaderTest, LookupsWithTheirPrefixes) {
    ShaderAsset* a = Make(VertexSpec(), PixelSpec());
    ASSERT_TRUE(Shader_Prepare(a)) << DebugText();
    EXPECT_EQ(Shader_GetUniform(a, "vn_Matrices"), 0);
    EXPECT_EQ(a->engineUniforms[kShaderUniformMatrices], 0);
    EXPECT_EQ(Shader_GetUniform(a, "u_Colour"), 1);  // declared as "_u_Colour"
    EXPECT_EQ(Shader_GetUniform(a, "u_M"), 4);
    EXPECT_EQ(Shader_GetUniform(a, "missing"), -1);
    EXPECT_EQ(Shader_GetUniform(nullptr, "u_M"), -1);
    // The earlier of the two forms wins.
    EXPECT_EQ(Shader_GetSamplerIndex(a, "gm_Tex"), 3);
    EXPECT_EQ(Shader_GetSamplerIndex(a, "vn_BaseTexture"), -1);
    EXPECT_EQ(a->engineUniforms[kShaderUniformFogColour], -1);
}

TEST_F(ShaderTest, ArrayWritesByRegisters) {
    ShaderAsset* a = Make(VertexSpec(), PixelSpec());
    ASSERT_TRUE(Shader_Prepare(a));
    Use(a);
    int32_t arr = Shader_GetUniform(a, "u_Arr");
    float v[20];
    for (int i = 0; i < 20; ++i) v[i] = static_cast<float>(i + 1);
    ASSERT_TRUE(Shader_SetUniformFArray(arr, 12, v));
    const float* d = UniformData(a, arr);
    for (int e = 0; e < 4; ++e)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(d[4 * e + k], v[3 * e + k]) << e << k;
    // 11 floats: three elements, then 8 bytes at offset 48.
    float w[11];
    for (int i = 0; i < 11; ++i) w[i] = 100.0f + static_cast<float>(i);
    ASSERT_TRUE(Shader_SetUniformFArray(arr, 11, w));
    EXPECT_EQ(d[8], 106.0f);
    EXPECT_EQ(d[12], 109.0f);
    EXPECT_EQ(d[13], 110.0f);
    EXPECT_EQ(d[14], 12.0f);  // left from the first write
    // 2 floats are too little.
    ASSERT_TRUE(Shader_SetUniformFArray(arr, 2, v));
    EXPECT_NE(DebugText().find("Trying to set too little data for shader uniform u_Arr...\n"), std::string::npos);
    EXPECT_EQ(d[0], 100.0f);
    // More than the array holds is an error.
    ASSERT_TRUE(Shader_SetUniformFArray(arr, 13, v));
    EXPECT_STREQ(g_LastErrorMessage, "shader_set_uniform_f_array: Array too large for shader");
    int32_t ints[13] = {};
    Shader_SetUniformIArray(arr, 13, ints);
    EXPECT_STREQ(g_LastErrorMessage, "shader_set_uniform_i_array: Array too large for shader");

    // float2[3] of 40 bytes given 28: the last 4 bytes would land at 48,
    // past the uniform; nothing is written past byte 40.
    int32_t pair = Shader_GetUniform(a, "u_Pair");
    const float* p = UniformData(a, pair);
    const float* m = UniformData(a, Shader_GetUniform(a, "u_M"));
    ASSERT_TRUE(Shader_SetUniformFArray(pair, 6, v));  // fills 0, 1, 4, 5, 8, 9
    EXPECT_EQ(p[9], 6.0f);
    float seven[7] = {1, 2, 3, 4, 5, 6, 7};
    Shader_WriteUniform(Shader_GetNative(a->nativeIndex), pair, seven, 28, 0);
    EXPECT_EQ(p[8], 5.0f);
    EXPECT_EQ(m[0], 0.0f);  // the next uniform (at byte 48 from u_Pair) untouched
    // Handles outside the table or without a current shader write nothing.
    EXPECT_FALSE(Shader_SetUniformF(99, 1, 1, 0, 0, 0));
    EXPECT_FALSE(Shader_SetUniformF(-1, 1, 1, 0, 0, 0));
    Use(nullptr);
    EXPECT_FALSE(Shader_SetUniformF(1, 1, 1, 0, 0, 0));
}

TEST_F(ShaderTest, MatricesTransposedForLanguageOneOnly) {
    float rows[16];
    for (int i = 0; i < 16; ++i) rows[i] = static_cast<float>(i);
    for (int32_t language : {1, 0, 2}) {
        ShaderAsset* a = Make(VertexSpec(), PixelSpec(), language);
        ASSERT_TRUE(Shader_Prepare(a));
        Use(a);
        int32_t h = Shader_GetUniform(a, "u_M");
        ASSERT_TRUE(Shader_SetUniformMatrix(h, 1, rows));
        const float* d = UniformData(a, h);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(d[4 * r + c], language == 1 ? rows[4 * c + r] : rows[4 * r + c]) << language;
    }
}

TEST_F(ShaderTest, UserShaderDrawsItsUniformColourAndBuiltInsStillDraw) {
    ShaderAsset* a = Make(VertexSpec(), PixelSpec());
    ASSERT_TRUE(Shader_Prepare(a)) << DebugText();
    Use(a);
    ASSERT_TRUE(Shader_SetUniformF(Shader_GetUniform(a, "u_Colour"), 4, 0.0f, 1.0f, 0.0f, 1.0f));
    graphics_test::Quad16(0, 0, 32, 32, 0, Rgba(255, 0, 0, 255));
    Graphics::Flush();
    graphics_test::ExpectNear(ReadPixel(10, 10), {0, 255, 0, 255}, 1, "user shader");
    // The matrices reach it: a world translation by one clip unit moves the quad right.
    float world[16];
    Matrix_Identity(world);
    world[12] = 1.0f;
    Graphics::SetMatrix(Graphics::kMatrixWorld, world);
    graphics_test::Quad16(0, 40, 8, 48, 0, Rgba(255, 0, 0, 255));
    Graphics::Flush();
    graphics_test::ExpectNear(ReadPixel(36, 44), {0, 255, 0, 255}, 1, "moved by the world matrix");
    graphics_test::ExpectNear(ReadPixel(4, 44), {0, 0, 0, 255}, 1, "not at the original place");
    Matrix_Identity(world);
    Graphics::SetMatrix(Graphics::kMatrixWorld, world);
    Use(nullptr);
    graphics_test::Quad16(32, 32, 64, 64, 0, Rgba(0, 0, 255, 255));
    Graphics::Flush();
    graphics_test::ExpectNear(ReadPixel(50, 50), {0, 0, 255, 255}, 1, "built-in after the user shader");
}

// The batcher's quads go up as their corners through an index list only
// with the built-in programs, for the same reason as frozen buffers below.
TEST_F(ShaderTest, QuadBatchesDrawTheirSixVerticesUnderAUserShader) {
    ShaderAsset* a = Make(VertexSpec(), PixelSpec());
    ASSERT_TRUE(Shader_Prepare(a)) << DebugText();
    auto spriteQuad = [] {
        // Corners TL, TR, BR, BL as the triangles (0, 1, 2) and (2, 3, 0).
        auto* v = static_cast<graphics_test::Vertex16*>(Graphics::AllocVerts(4, nullptr, 16, 6));
        const float x[4] = {-1, 0, 0, -1}, y[4] = {1, 1, 0, 0};
        static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
        for (int i = 0; i < 6; ++i) v[i] = {x[kOrder[i]], y[kOrder[i]], 0, Rgba(255, 0, 0, 255)};
        Graphics::Flush();
    };
    for (bool user : {true, false}) {
        Use(user ? a : nullptr);
        d3d11::TestHook_ClearRecords();
        spriteQuad();
        ASSERT_EQ(d3d11::TestHook_DrawCount(), 1u);
        EXPECT_EQ(d3d11::TestHook_Draw(0).indexed, !user) << (user ? "user shader" : "built-in programs");
        EXPECT_EQ(d3d11::TestHook_Draw(0).vertexCount, 6u);
    }
}

// A frozen buffer whose vertices repeat draws through an index list only
// with the built-in programs: a user shader may read the vertex number,
// which an index list does not keep, so with one current the list is drawn.
// This one moves vertices 6 and on off the target.
TEST_F(ShaderTest, UserShadersDrawFrozenBuffersFromTheirList) {
    static const char kNumberVS[] =
        VN_TEST_COLOUR_VS_HEAD
        "void main() {\n"
        "    gl_Position = vec4(in_Position, 1.0) * vn_Matrices[4] + 0.0 * in_Colour;\n"
        "    if (gl_VertexID >= 6) gl_Position.x += 4.0;\n"
        "}\n";
    datafile::ShaderBlobSpec vs = VertexSpec();
    vs.code = kNumberVS;
    ShaderAsset* a = Make(vs, PixelSpec());
    ASSERT_TRUE(Shader_Prepare(a)) << DebugText();
    Function_FreeTable();
    Builtins_RegisterVertexFormats();
    Builtins_RegisterVertexBuffers();
    BuiltinCalls calls;
    auto call = [&](const char* name, std::vector<RValue> args) { return calls.Call(name, std::move(args)); };
    call("vertex_format_begin", {});
    call("vertex_format_add_position", {});
    call("vertex_format_add_colour", {});
    RValue format = call("vertex_format_end", {});
    RValue vb = call("vertex_create_buffer", {});
    call("vertex_begin", {vb, format});
    // Red over the top left, blue over the bottom right: vertices 0-5, 6-11.
    for (int q = 0; q < 2; ++q) {
        const float o = q * 40.0f;
        const float l = graphics_test::ClipX(o), r = graphics_test::ClipX(o + 24);
        const float t = graphics_test::ClipY(o), b = graphics_test::ClipY(o + 24);
        const float corners[6][2] = {{l, t}, {r, t}, {l, b}, {r, t}, {r, b}, {l, b}};
        for (const auto& c : corners) {
            call("vertex_position", {vb, Num(c[0]), Num(c[1])});
            call("vertex_colour", {vb, Num(q == 0 ? 0x0000FF : 0xFF0000), Num(1)});
        }
    }
    call("vertex_end", {vb});
    ASSERT_EQ(call("vertex_freeze", {vb}).val, 0.0);
    ASSERT_NE(VertexBuffer_Get(RValue_RefIndex(&vb))->indexed, nullptr);

    Use(a);
    ASSERT_TRUE(Shader_SetUniformF(Shader_GetUniform(a, "u_Colour"), 4, 0.0f, 1.0f, 0.0f, 1.0f));
    ClearBackBuffer(0, 0, 0, 1);
    uint64_t indexed = d3d11::Stats_Counters().indexedDraws;
    call("vertex_submit", {vb, Num(4), Num(-1)});
    Graphics::Flush();
    EXPECT_EQ(d3d11::Stats_Counters().indexedDraws, indexed);
    graphics_test::ExpectNear(ReadPixel(10, 10), {0, 255, 0, 255}, 1, "user shader, vertices 0-5");
    graphics_test::ExpectNear(ReadPixel(50, 50), {0, 0, 0, 255}, 1, "user shader, vertices 6-11 moved off");
    // Drawn from an index list, the blue quad's corners would be vertices
    // 4-7 and only two of them move: its top edge would stay near here.
    graphics_test::ExpectNear(ReadPixel(60, 42), {0, 0, 0, 255}, 1, "user shader, no corner left behind");
    graphics_test::ExpectNear(ReadPixel(10, 50), {0, 0, 0, 255}, 1, "user shader, nothing between");

    Use(nullptr);
    ClearBackBuffer(0, 0, 0, 1);
    indexed = d3d11::Stats_Counters().indexedDraws;
    call("vertex_submit", {vb, Num(4), Num(-1)});
    Graphics::Flush();
    EXPECT_GT(d3d11::Stats_Counters().indexedDraws, indexed);
    graphics_test::ExpectNear(ReadPixel(10, 10), {255, 0, 0, 255}, 1, "built-in, red");
    graphics_test::ExpectNear(ReadPixel(50, 50), {0, 0, 255, 255}, 1, "built-in, blue");
    calls.Clear();
    VertexBuffer_DeleteAll();
    VertexFormat_DeleteAll();
    Function_FreeTable();
}

TEST_F(ShaderTest, UniformsSurviveADeviceLoss) {
    ShaderAsset* a = Make(VertexSpec(), PixelSpec());
    ASSERT_TRUE(Shader_Prepare(a));
    Use(a);
    Shader_SetUniformF(Shader_GetUniform(a, "u_Colour"), 4, 1.0f, 1.0f, 0.0f, 1.0f);
    Graphics::RecreateDevice();
    ASSERT_NE(GR_D3D_Device, nullptr);
    ASSERT_NE(NativeShader_VertexShader(Shader_GetNative(a->nativeIndex)), nullptr);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Graphics::SetMatrices(identity, identity, identity);
    ClearBackBuffer(0, 0, 0, 1);
    graphics_test::Quad16(0, 0, 32, 32, 0, Rgba(255, 0, 0, 255));
    Graphics::Flush();
    graphics_test::ExpectNear(ReadPixel(10, 10), {255, 255, 0, 255}, 1, "after re-creation");
}

TEST_F(ShaderTest, InputLayoutMismatchIsReportedOnce) {
    datafile::ShaderBlobSpec vs;
    vs.inputs = {{"POSITION", 0}, {"TEXCOORD", 0}};
    vs.code = kTexVS;
    ShaderAsset* a = Make(vs, PixelSpec());
    ASSERT_TRUE(Shader_Prepare(a)) << DebugText();
    Use(a);
    for (int i = 0; i < 2; ++i) {
        graphics_test::Quad16(0, 0, 32, 32, 0, Rgba(255, 0, 0, 255));
        Graphics::Flush();
    }
    std::string text = DebugText();
    const std::string message =
        "Could not generate input layout (is there a mismatch between your shader and vertex format?)\n";
    size_t first = text.find(message);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find(message, first + 1), std::string::npos);
    graphics_test::ExpectNear(ReadPixel(10, 10), {0, 0, 0, 255}, 1, "nothing drawn");
    // The textured built-in layout has both.
    EXPECT_NE(Shader_GetInputLayout(Shader_GetNative(a->nativeIndex), 24), nullptr);
}

TEST_F(ShaderTest, RejectedShadersKeepTheirReason) {
    // A uniform placed where the program does not have it.
    datafile::ShaderBlobSpec ps = PixelSpec();
    ps.uniforms[0].name = "u_Colour";
    ps.uniforms[0].offset = 4;
    ShaderAsset* a = Make(VertexSpec(), ps);
    EXPECT_FALSE(Shader_Prepare(a));
    EXPECT_EQ(a->nativeIndex, -1);
    EXPECT_STREQ(a->errorText, "Pixel shader not compatible with this device");
    EXPECT_EQ(a->errorStage, 1);
    EXPECT_NE(DebugText().find("Shader uniform u_Colour is at offset 4 in the blob but 0 in the program"),
              std::string::npos);
    // The same for a size that differs from the program's (float3[4] is 60).
    datafile::ShaderBlobSpec sized = PixelSpec();
    sized.uniforms[1].size = 64;
    ShaderAsset* f = Make(VertexSpec(), sized);
    EXPECT_FALSE(Shader_Prepare(f));
    EXPECT_EQ(f->errorStage, 1);
    EXPECT_NE(DebugText().find("Shader uniform u_Arr has 64 bytes in the blob but 60 in the program"),
              std::string::npos);
    // A vertex program that does not compile: the log goes to the console.
    datafile::ShaderBlobSpec bad = VertexSpec();
    bad.code = "#version 330 core\nvoid main() { nonsense; }\n";
    ShaderAsset* b = Make(bad, PixelSpec());
    EXPECT_FALSE(Shader_Prepare(b));
    EXPECT_STREQ(b->errorText, "Vertex shader not compatible with this device");
    EXPECT_NE(DebugText().find("nonsense"), std::string::npos);
    // A lone blob is its compile error, raised when the shader is applied.
    ShaderAsset* c = Make(VertexSpec(), PixelSpec());
    const char message[] = "line 3: syntax error";
    c->vertexBlob = reinterpret_cast<const uint8_t*>(message);
    c->vertexLength = sizeof message - 1;
    c->pixelBlob = nullptr;
    EXPECT_FALSE(Shader_Prepare(c));
    EXPECT_STREQ(c->errorText, message);
    Use(c);
    EXPECT_NE(std::string(g_LastErrorMessage).find("FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_test"),
              std::string::npos);
    Use(nullptr);
    // Neither blob: the loader's text.
    ShaderAsset* d = Make(VertexSpec(), PixelSpec());
    d->vertexBlob = d->pixelBlob = nullptr;
    EXPECT_FALSE(Shader_Prepare(d));
    EXPECT_STREQ(d->errorText, "Invalid shader");
    // A malformed blob is rejected, never read outside.
    ShaderAsset* e = Make(VertexSpec(), PixelSpec());
    e->pixelLength = 30;
    EXPECT_FALSE(Shader_Prepare(e));
    EXPECT_STREQ(e->errorText, "Pixel shader not compatible with this device");
    EXPECT_NE(DebugText().find("Invalid shader blob: shorter than its header"), std::string::npos);
}

}  // namespace
}  // namespace shader_test
