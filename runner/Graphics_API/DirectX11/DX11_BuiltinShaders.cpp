// The eight built-in programs in GLSL: plain (position, colour), textured
// (position, colour, texture coordinates), and unlit and lit 36-byte
// programs (position, normal, colour, texture coordinates), each with its
// pixel program. Matrices are row-major and used with row vectors.
#include <unordered_map>

#include "runner/Graphics_API/DirectX11/DX11_Globals.h"

namespace dx11_builtin_shaders {

// Holds the GLSL sources as string literals, the tables that bind them to buffer slots, samplers
// and vertex inputs, and a cache of input layouts. The sources are glued together from shared
// macros, so a vertex and a pixel program with the same number agree on the locations of colour,
// texture coordinates and fog. Callers pick a program by a number from 0 to 3 and get a pointer
// into a constant table, or null outside that range. Layouts for custom vertex formats are built
// on first request and stay cached until BuiltinShader_ReleaseCustomLayouts drops them.
#define DX11_GLSL_HEADER                                            \
    "#version 330 core\n"                                           \
    "#extension GL_ARB_separate_shader_objects : require\n"

// The gl_PerVertex block is redeclared because separable programs need it. FogValue is left
// unclamped, since clamping at the vertices would bend the fog across a large triangle; Finish
// clamps per pixel. With fogstart 100, rcpfogrange 0.01 and a view depth of 150 it gives 0.5.
#define DX11_GLSL_VS_COMMON                                                              \
    "layout(std140, row_major) uniform ModelViewProjectionConstantBuffer {\n"            \
    "    mat4 worldmat; mat4 worldviewmat; mat4 worldviewprojmat; };\n"                  \
    "layout(std140) uniform MaterialConstantBuffer {\n"                                  \
    "    uint lightingenable; uint fogenable; float fogstart; float rcpfogrange; };\n"   \
    "out gl_PerVertex { vec4 gl_Position; };\n"                                          \
    "layout(location = 0) out vec4 v_Colour;\n"                                          \
    "layout(location = 1) out vec2 v_TexCoord;\n"                                        \
    "layout(location = 2) out float v_Fog;\n"                                            \
    "float FogValue(vec4 p) {\n"                                                         \
    "    return fogenable != 0u ? ((p * worldviewmat).z - fogstart) * rcpfogrange : 0.0;\n" \
    "}\n"

// This format has no texture coordinates, but the shared output block declares them, so they are
// written as zero rather than left undefined.
const char kPlainVS[] = DX11_GLSL_HEADER DX11_GLSL_VS_COMMON
    "layout(location = 0) in vec3 in_Position;\n"
    "layout(location = 1) in vec4 in_Colour;\n"
    "void main() {\n"
    "    vec4 p = vec4(in_Position, 1.0);\n"
    "    gl_Position = p * worldviewprojmat;\n"
    "    v_Colour = in_Colour; v_TexCoord = vec2(0.0); v_Fog = FogValue(p);\n"
    "}\n";

// Position, colour and texture coordinates passed through.
#define DX11_GLSL_TEXTURED_MAIN                                                   \
    "layout(location = 0) in vec3 in_Position;\n"                                 \
    "layout(location = 1) in vec4 in_Colour;\n"                                   \
    "layout(location = 2) in vec2 in_TexCoord;\n"                                 \
    "void main() {\n"                                                             \
    "    vec4 p = vec4(in_Position, 1.0);\n"                                      \
    "    gl_Position = p * worldviewprojmat;\n"                                   \
    "    v_Colour = in_Colour; v_TexCoord = in_TexCoord; v_Fog = FogValue(p);\n"  \
    "}\n"

const char kTexturedVS[] = DX11_GLSL_HEADER DX11_GLSL_VS_COMMON DX11_GLSL_TEXTURED_MAIN;

// The unlit 36-byte program declares the normal it does not read, so its
// inputs are those of the lit one.
const char kUnlit36VS[] = DX11_GLSL_HEADER DX11_GLSL_VS_COMMON
    "layout(location = 3) in vec3 in_Normal;\n" DX11_GLSL_TEXTURED_MAIN;

// Light directions run from the light to the surface, hence the negated normal. Point lights have
// no falloff: full strength below the range, nothing from the range on, and a zero direction at
// distance 0 avoids dividing by zero. Ambient is added after the vertex colour is applied, so it
// is not tinted: 0.5 * 0.8 + 0.2 = 0.6. Alpha is untouched. In std140 the directional lights start
// at byte 16, the point lights at 272, and the block ends at 528; the buffer bound there must
// match.
const char kLit36VS[] = DX11_GLSL_HEADER DX11_GLSL_VS_COMMON
    "struct DirLight { vec4 direction; vec4 colour; };\n"
    "struct PointLight { vec4 posrange; vec4 colour; };\n"
    "layout(std140) uniform LightingConstantBuffer {\n"
    "    vec4 ambientcol; DirLight m_dirlights[8]; PointLight m_pointlights[8]; };\n"
    "layout(location = 0) in vec3 in_Position;\n"
    "layout(location = 1) in vec4 in_Colour;\n"
    "layout(location = 2) in vec2 in_TexCoord;\n"
    "layout(location = 3) in vec3 in_Normal;\n"
    "void main() {\n"
    "    vec4 p = vec4(in_Position, 1.0);\n"
    "    gl_Position = p * worldviewprojmat;\n"
    "    vec4 c = in_Colour;\n"
    "    if (lightingenable != 0u) {\n"
    "        vec3 n = normalize(in_Normal * mat3(worldmat));\n"
    "        vec3 wp = (p * worldmat).xyz;\n"
    "        vec3 sum = vec3(0.0);\n"
    "        for (int i = 0; i < 8; ++i)\n"
    "            sum += max(dot(-n, m_dirlights[i].direction.xyz), 0.0) * m_dirlights[i].colour.rgb;\n"
    "        for (int i = 0; i < 8; ++i) {\n"
    "            vec3 d = wp - m_pointlights[i].posrange.xyz;\n"
    "            float dist = length(d);\n"
    "            float inRange = dist < m_pointlights[i].posrange.w ? 1.0 : 0.0;\n"
    "            vec3 dir = dist > 0.0 ? d / dist : vec3(0.0);\n"
    "            sum += inRange * max(dot(-n, dir), 0.0) * m_pointlights[i].colour.rgb;\n"
    "        }\n"
    "        c.rgb = min(sum * in_Colour.rgb + ambientcol.rgb, vec3(1.0));\n"
    "    }\n"
    "    v_Colour = c; v_TexCoord = in_TexCoord; v_Fog = FogValue(p);\n"
    "}\n";

// The pixel material's members are named apart from the vertex material's:
// members of unnamed blocks share one name space across the stages of a
// linked program.
#define DX11_GLSL_PS_DECLARATIONS                                                      \
    "layout(std140) uniform MaterialConstantBuffer {\n"                                \
    "    uint psfogenable; float fogcol_r; float fogcol_g; float fogcol_b;\n"         \
    "    uint alphatestenable; float alpharef; vec2 pad; };\n"                         \
    "layout(location = 0) in vec4 v_Colour;\n"                                         \
    "layout(location = 1) in vec2 v_TexCoord;\n"                                       \
    "layout(location = 2) in float v_Fog;\n"                                           \
    "layout(location = 0) out vec4 o_Colour;\n"

// The alpha test drops a pixel whose alpha equals the reference, so 0.5 against 0.5 is discarded.
// Fog moves the colour towards the fog colour and leaves alpha alone: 0.8 with fog colour 0.4 and
// f 0.25 becomes 0.7.
#define DX11_GLSL_PS_COMMON                                                            \
    DX11_GLSL_PS_DECLARATIONS                                                          \
    "vec4 Finish(vec4 c) {\n"                                                          \
    "    if (alphatestenable != 0u && alpharef >= c.a) discard;\n"                     \
    "    float f = clamp(v_Fog, 0.0, 1.0);\n"                                          \
    "    if (psfogenable != 0u) c.rgb = c.rgb + f * (vec3(fogcol_r, fogcol_g, fogcol_b) - c.rgb);\n" \
    "    return c;\n"                                                                  \
    "}\n"

// The same programs for draws with fog off: Finish without the fog step,
// which leaves the colour as it is when fog is off. They do not read v_Fog,
// so linked with a vertex program that program drops the fog output.
#define DX11_GLSL_PS_COMMON_NO_FOG                                                     \
    DX11_GLSL_PS_DECLARATIONS                                                          \
    "vec4 Finish(vec4 c) {\n"                                                          \
    "    if (alphatestenable != 0u && alpharef >= c.a) discard;\n"                     \
    "    return c;\n"                                                                  \
    "}\n"

#define DX11_GLSL_PLAIN_PS_MAIN "void main() { o_Colour = Finish(v_Colour); }\n"
// The texel is multiplied by the vertex colour before Finish, so vertex alpha counts in the alpha
// test: 0.5 times 0.5 is tested as 0.25.
#define DX11_GLSL_TEXTURED_PS_MAIN                                                \
    "uniform sampler2D simpleTexture;\n"                                         \
    "void main() { o_Colour = Finish(v_Colour * texture(simpleTexture, v_TexCoord)); }\n"

// In these four strings the header comes first because GLSL wants #version ahead of other code,
// and the common part comes before main because Finish must be defined before it is called.
const char kPlainPS[] = DX11_GLSL_HEADER DX11_GLSL_PS_COMMON DX11_GLSL_PLAIN_PS_MAIN;
const char kTexturedPS[] = DX11_GLSL_HEADER DX11_GLSL_PS_COMMON DX11_GLSL_TEXTURED_PS_MAIN;
const char kPlainNoFogPS[] = DX11_GLSL_HEADER DX11_GLSL_PS_COMMON_NO_FOG DX11_GLSL_PLAIN_PS_MAIN;
const char kTexturedNoFogPS[] = DX11_GLSL_HEADER DX11_GLSL_PS_COMMON_NO_FOG DX11_GLSL_TEXTURED_PS_MAIN;

// The tables below take a prefix of this array by count: 2 leaves lighting out, 3 includes it. The
// lighting entry must therefore stay last.
const d3d11::ShaderSlot kVSBuffers[] = {
    {"ModelViewProjectionConstantBuffer", 0}, {"MaterialConstantBuffer", 1}, {"LightingConstantBuffer", 2}};
// Slots are numbered per stage, so the material block is slot 0 here although it is slot 1 for the
// vertex stage.
const d3d11::ShaderSlot kPSBuffers[] = {{"MaterialConstantBuffer", 0}};
const d3d11::ShaderSlot kPSSamplers[] = {{"simpleTexture", 0}};
// The last number of each entry is the GLSL input location, and must equal the layout(location) in
// the vertex source.
const d3d11::ShaderInput kInputs16[] = {{"POSITION", 0, 0}, {"COLOR", 0, 1}};
const d3d11::ShaderInput kInputs24[] = {{"POSITION", 0, 0}, {"COLOR", 0, 1}, {"TEXCOORD", 0, 2}};
// The entries follow the shader locations, not the order of the vertex bytes, where the normal
// comes second.
const d3d11::ShaderInput kInputs36[] = {{"POSITION", 0, 0}, {"COLOR", 0, 1}, {"TEXCOORD", 0, 2}, {"NORMAL", 0, 3}};

// The position in this table is the program number: 0 unlit, 1 lit, 2 plain, 3 textured. Each
// count must match its array, or the prefix meant to be used.
const d3d11::ShaderCode kVertexCode[4] = {
    {kUnlit36VS, kVSBuffers, 2, nullptr, 0, kInputs36, 4},
    {kLit36VS, kVSBuffers, 3, nullptr, 0, kInputs36, 4},
    {kPlainVS, kVSBuffers, 2, nullptr, 0, kInputs16, 2},
    {kTexturedVS, kVSBuffers, 2, nullptr, 0, kInputs24, 3},
};
// Must keep the order of kVertexCode. Programs 0, 1 and 3 share one pixel program because lighting
// is finished in the vertex stage.
const d3d11::ShaderCode kPixelCode[4] = {
    {kTexturedPS, kPSBuffers, 1, kPSSamplers, 1, nullptr, 0},
    {kTexturedPS, kPSBuffers, 1, kPSSamplers, 1, nullptr, 0},
    {kPlainPS, kPSBuffers, 1, nullptr, 0, nullptr, 0},
    {kTexturedPS, kPSBuffers, 1, kPSSamplers, 1, nullptr, 0},
};
// Same order as kPixelCode, so a draw can switch to the version without fog by using the same
// number.
const d3d11::ShaderCode kPixelCodeNoFog[4] = {
    {kTexturedNoFogPS, kPSBuffers, 1, kPSSamplers, 1, nullptr, 0},
    {kTexturedNoFogPS, kPSBuffers, 1, kPSSamplers, 1, nullptr, 0},
    {kPlainNoFogPS, kPSBuffers, 1, nullptr, 0, nullptr, 0},
    {kTexturedNoFogPS, kPSBuffers, 1, kPSSamplers, 1, nullptr, 0},
};

// One map per program from custom format id to its layout.
std::unordered_map<uint32_t, d3d11::InputLayout*> g_customLayouts[4];

}  // namespace dx11_builtin_shaders

const d3d11::ShaderCode* BuiltinShader_VertexCode(int program) {
    return program >= 0 && program < 4 ? &dx11_builtin_shaders::kVertexCode[program] : nullptr;
}

const d3d11::ShaderCode* BuiltinShader_PixelCode(int program) {
    return program >= 0 && program < 4 ? &dx11_builtin_shaders::kPixelCode[program] : nullptr;
}

const d3d11::ShaderCode* BuiltinShader_PixelCodeNoFog(int program) {
    return program >= 0 && program < 4 ? &dx11_builtin_shaders::kPixelCodeNoFog[program] : nullptr;
}

// The cache owns the layout it returns, so a caller must not release it. Each program has its own
// map because a layout is created against the inputs of one vertex program, and within a map the
// format id alone is the key.
d3d11::InputLayout* BuiltinShader_CustomLayout(int program, VertexFormat* format) {
    if (program < 0 || program >= 4 || format == nullptr || GR_D3D_Device == nullptr) return nullptr;
    auto& cache = dx11_builtin_shaders::g_customLayouts[program];
    auto it = cache.find(format->id);
    if (it != cache.end()) return it->second;
    if (format->inputElements == nullptr) Graphics::BuildInputElements(format);
    d3d11::InputElementDesc elements[16];
    // The local array holds 16 elements, so the count is capped: a format with 18 passes its first
    // 16.
    uint32_t n = format->elementCount < 16 ? format->elementCount : 16;
    for (uint32_t i = 0; i < n; ++i) {
        // The element is copied before its semantic name is replaced, which leaves the format's
        // own array as it was.
        elements[i] = format->inputElements[i];
        uint32_t usage = format->elements[i].usage;
        elements[i].SemanticName = VertexFormat_UsageName(usage);
    }
    d3d11::InputLayout* layout = nullptr;
    GR_CHECK(GR_D3D_Device->CreateInputLayout(elements, n, BuiltinShader_VertexCode(program), &layout),
             "GR_D3D_Device->CreateInputLayout");
    // The result is stored even when it is null, and the lookup above then returns that null
    // without another creation attempt until the cache is cleared.
    cache[format->id] = layout;
    return layout;
}

// Releases the reference held for each cached layout. The maps must be cleared as well, or a later
// lookup would return a released pointer; after clearing, layouts are built again on request.
void BuiltinShader_ReleaseCustomLayouts() {
    for (auto& cache : dx11_builtin_shaders::g_customLayouts) {
        for (auto& entry : cache)
            if (entry.second != nullptr) entry.second->Release();
        cache.clear();
    }
}
