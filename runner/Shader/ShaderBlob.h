// The compiled-shader blob of one stage: a header of counts and table
// offsets, tables of constant buffers, uniforms, samplers and vertex inputs,
// and the program text (GLSL 330 on this back end). Blobs come from the
// game data file, so every count, offset and name is checked against the
// blob's length before anything is copied.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kShaderBlobHeaderSize = 52;
constexpr uint32_t kShaderBlobConstantBufferSize = 20;
constexpr uint32_t kShaderBlobUniformSize = 32;
constexpr uint32_t kShaderBlobSamplerSize = 12;
constexpr uint32_t kShaderBlobFourthSize = 12;
constexpr uint32_t kShaderBlobInputSize = 20;
// Uniform type code of matrices.
constexpr uint32_t kShaderUniformTypeMatrix = 5;

struct ShaderBlobConstantBuffer {
    char* name;
    uint32_t reg;
    uint32_t size;
};
struct ShaderBlobUniform {
    char* name;
    uint32_t buffer;  // index within the stage
    uint32_t offset, size, type, columns, rows, elements;
};
struct ShaderBlobSampler {
    char* name;
    uint32_t reg;
};
struct ShaderBlobInput {
    char* semantic;
    uint32_t index;
};

// The owned description of one blob (every string duplicated).
struct ShaderBlob {
    uint32_t firstWord;
    uint32_t constantBufferCount, uniformCount, samplerCount, inputCount;
    ShaderBlobConstantBuffer* constantBuffers;
    ShaderBlobUniform* uniforms;
    ShaderBlobSampler* samplers;
    ShaderBlobInput* inputs;
    char* code;  // NUL-terminated copy
    uint32_t codeLength;
};

// Parses length bytes into out (zeroed first). On a malformed blob nothing
// is kept, out stays empty, error gets a text naming the fault and the
// answer is false.
bool ShaderBlob_Parse(const uint8_t* data, size_t length, ShaderBlob* out, char* error, size_t errorSize);
void ShaderBlob_Free(ShaderBlob* blob);
