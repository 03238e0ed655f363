// Vertex formats: the element layout of one vertex, the table of custom
// formats with a one-entry lookup cache, and the vertex_format_* builtins.
// Custom ids are 0x1000000 | n with n counting every format ever ended
// (never reused); ids below name the batcher's built-in layouts (16, 24,
// 36), which are never in the table.
//
// Main thread only.
#pragma once

#include <cstdint>

namespace d3d11 {
struct InputElementDesc;
}

constexpr uint32_t kVertexFormatCustomBit = 1u << 24;
// The script handle's ref type.
constexpr uint32_t kRefTypeVertexFormat = 0x08000003;

// Element types: 1-4 float1-float4, 5 colour, 6 ubyte4. Usages 1 position,
// 2 colour, 3 normal, 4 texture coordinates, ... 14 sample.
struct VertexFormatElement {
    uint32_t offset;
    uint32_t type;
    uint32_t usage;
    uint32_t bit;  // 1 << position in declaration order
};

struct VertexFormat {
    uint32_t id;
    uint32_t elementCount;
    VertexFormatElement* elements;
    d3d11::InputElementDesc* inputElements;  // one per element, made at the end
    uint32_t allMask;    // OR of the element bits
    uint32_t stride;     // sum of the element sizes
    uint32_t usageMask;  // OR of 1 << usage
};

// The record of a custom id, or null (built-in and unknown ids).
VertexFormat* VertexFormat_Get(uint32_t id);
void VertexFormat_AddElement(VertexFormat* format, uint32_t type, uint32_t usage, uint32_t bit);
bool VertexFormat_Equal(const VertexFormat* a, const VertexFormat* b);
uint32_t VertexFormat_TypeSize(uint32_t type);
uint32_t VertexFormat_ComponentCount(uint32_t type);
uint32_t VertexFormat_ComponentSize(uint32_t type);
// The semantic name of a usage ("INVALID" outside the table).
const char* VertexFormat_UsageName(uint32_t usage);
// Flushes the batch and frees every record; the cache is cleared. The id
// counter keeps counting.
void VertexFormat_DeleteAll();
// Reverses the byte order of every 4-byte component of count vertices of
// format in buffer from byteOffset on; positions wrap modulo bufferSize in a
// wrap buffer, else count is cut to what fits. A format of stride 0 is
// refused with "Invalid vertex format: 0x%x\n".
void VertexBuffer_CopyToBuffer(const VertexFormat* format, uint8_t* buffer, int32_t count, uint32_t byteOffset,
                               uint32_t bufferSize, bool wrap);
// Whether vertex data must be converted for this platform: never here.
bool VertexBuffer_NeedsConversion();
void Builtins_RegisterVertexFormats();
