// Shaders: a shader asset's two compiled blobs turned into a native shader
// (device programs, one constant buffer per block with a processor copy of
// its contents, the uniforms and samplers by name, a cache of input layouts
// per vertex format), the uniform setters, and device-object re-creation.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/Graphics/CurrentShader.h"
#include "runner/Shader/ShaderBlob.h"

namespace d3d11 {
class VertexShader;
class PixelShader;
class Buffer;
class InputLayout;
}  // namespace d3d11

// The engine's uniforms, in the order of ShaderAsset::engineUniforms.
enum ShaderEngineUniform {
    kShaderUniformMatrices,
    kShaderUniformLightsDirection,
    kShaderUniformLightsPosRange,
    kShaderUniformLightsColour,
    kShaderUniformAmbientColour,
    kShaderUniformLightingEnabled,
    kShaderUniformVSFogEnabled,
    kShaderUniformPSFogEnabled,
    kShaderUniformFogStart,
    kShaderUniformRcpFogRange,
    kShaderUniformFogColour,
    kShaderUniformAlphaTestEnabled,
    kShaderUniformAlphaRefValue,
    kShaderEngineUniformCount
};

// The shader asset as far as the renderer reads and writes it.
struct ShaderAsset {
    const char* name;
    const uint8_t* vertexBlob;  // null: none
    size_t vertexLength;
    const uint8_t* pixelBlob;
    size_t pixelLength;
    int32_t language;     // 1: matrices are transposed when written
    int32_t nativeIndex;  // -1 none; the asset owns that native shader
    char* errorText;      // null none (owned)
    int32_t errorStage;   // 0 vertex, 1 pixel
    int32_t baseTextureSampler;
    int32_t engineUniforms[kShaderEngineUniformCount];
};

// The asset's start state (no native shader, no error).
void ShaderAsset_Init(ShaderAsset* asset);
// Frees the error text and the native shader the asset was compiled into.
void ShaderAsset_Release(ShaderAsset* asset);

struct NativeShaderConstantBuffer {
    uint32_t reg;
    uint32_t size;
    uint32_t stage;  // 0 vertex, 1 pixel
    uint8_t* data;
    d3d11::Buffer* buffer;
    uint8_t dirty;
};
struct NativeShaderUniform {
    char* name;
    uint8_t* data;  // into its constant buffer's data
    uint32_t buffer;
    uint32_t offset, size, type, columns, rows, elements;
};
struct NativeShaderSampler {
    char* name;
    uint32_t reg;
    uint32_t stage;
};
struct NativeShaderInput {
    uint32_t usage;
    uint32_t index;
};
struct NativeShader;

bool Shader_Prepare(ShaderAsset* asset);
bool Shader_Compile(ShaderAsset* asset);
// The new native shader's index, -1 when the vertex stage is rejected, -2
// when the pixel stage is; error gets the reason.
int32_t Shader_CreateNative(const uint8_t* vertexBlob, size_t vertexLength, const uint8_t* pixelBlob,
                            size_t pixelLength, char* error, size_t errorSize);
NativeShader* Shader_GetNative(int32_t index);
int32_t Shader_NativeCount();
void Shader_RaiseCompileError(ShaderAsset* asset);
int32_t Shader_GetUniform(const ShaderAsset* asset, const char* name);
int32_t Shader_GetSamplerIndex(const ShaderAsset* asset, const char* name);

// The current-shader pair. Shader_SetCurrent records the pending shader
// without touching the device (the change flag is set while it differs
// from the applied one); Shader_Apply flushes the batch, makes the pending
// shader the applied one, raises its error text and uploads the built-in
// uniforms. Shader_Current is the applied shader, which draws use.
ShaderAsset* Shader_Current();
ShaderAsset* Shader_Pending();
bool Shader_ChangePending();
void Shader_SetCurrent(ShaderAsset* asset);
void Shader_Apply();
// The applied shader's device programs and its input layout for the format;
// false when there is no applied shader or it lacks either program. With out
// null it only answers (no input layout is made).
bool Shader_CurrentPrograms(uint32_t format, UserShaderPrograms* out);
// Sends the five matrices (80 floats) to the applied shader when it takes
// them.
void Shader_MatricesChanged(const float* matrices);
// Counts of applies and of built-in uniform uploads (a shader made
// current), for tests and benchmarks.
struct ShaderApplyStats {
    uint64_t applies = 0;
    uint64_t uploads = 0;
};
const ShaderApplyStats& Shader_Stats();

bool Shader_SetUniformF(int32_t handle, int n, float x, float y, float z, float w);
bool Shader_SetUniformI(int32_t handle, int n, double x, double y, double z, double w);
bool Shader_SetUniformFArray(int32_t handle, int count, const float* values);
bool Shader_SetUniformIArray(int32_t handle, int count, const int32_t* values);
bool Shader_SetUniformMatrix(int32_t handle, int n, const float* data);
// Writes bytes of data into uniform handle of shader under the layout rules
// (short-vector arrays by 16-byte registers, matrices transposed for
// language 1); never past the uniform's size. Marks its buffer dirty.
void Shader_WriteUniform(NativeShader* shader, int32_t handle, const void* data, uint32_t bytes, int32_t language);
void Shader_BindConstantBuffers(NativeShader* shader);
d3d11::InputLayout* Shader_GetInputLayout(NativeShader* shader, uint32_t format);
void Shader_FreeDeviceObjects();
void Shader_RecreateDeviceObjects();
// Called after native shaders are freed (a new one may take a freed one's
// address): the skeleton drawer forgets the shader it looked its uniform up
// in. Null: nothing is called.
void Shader_SetFreedHook(void (*hook)());
// Frees every native shader (shut-down and tests).
void Shader_FreeAll();

// What the draw path and tests read of a native shader.
d3d11::VertexShader* NativeShader_VertexShader(NativeShader* shader);
d3d11::PixelShader* NativeShader_PixelShader(NativeShader* shader);
uint32_t NativeShader_UniformCount(NativeShader* shader);
const NativeShaderUniform* NativeShader_Uniform(NativeShader* shader, uint32_t i);
uint32_t NativeShader_ConstantBufferCount(NativeShader* shader);
const NativeShaderConstantBuffer* NativeShader_ConstantBuffer(NativeShader* shader, uint32_t i);
