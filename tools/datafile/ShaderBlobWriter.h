// Writes compiled-shader blobs of one stage: the header of counts and table
// offsets, the constant-buffer, uniform, sampler, fourth and vertex-input
// tables, the names and the program text. For tests and for the shader
// chunk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace datafile {

struct ShaderBlobSpec {
    struct ConstantBuffer {
        std::string name;
        uint32_t reg = 0;
        uint32_t size = 0;
    };
    struct Uniform {
        std::string name;
        uint32_t buffer = 0;
        uint32_t offset = 0;
        uint32_t size = 0;
        uint32_t type = 0;  // 5: matrix
        uint32_t columns = 1;
        uint32_t rows = 1;
        uint32_t elements = 0;
    };
    struct Sampler {
        std::string name;
        uint32_t reg = 0;
    };
    struct Input {
        std::string semantic;
        uint32_t index = 0;
    };
    uint32_t firstWord = 0;
    std::vector<ConstantBuffer> constantBuffers;
    std::vector<Uniform> uniforms;
    std::vector<Sampler> samplers;
    std::vector<Input> inputs;
    std::string code;  // GLSL 330 source
};

std::vector<uint8_t> WriteShaderBlob(const ShaderBlobSpec& spec);

}  // namespace datafile
