// What the buffers need of the renderer: a surface's pixels and depth values
// to and from a buffer, and the bytes of a vertex buffer. The renderer's
// functions are installed at start-up (Runner_InstallCoreHooks); until then
// no surface and no vertex buffer exists.
//
// Main thread only.
#pragma once

#include <cstdint>

class IBuffer;

// A vertex buffer as the buffer builtins read it.
struct VertexBufferBytes {
    bool frozen;
    uint32_t vertexCount;
    bool hasFormat;      // a format is committed
    uint32_t stride;     // the format's stride; 0 when the format no longer resolves
    const uint8_t* data;
    uint32_t capacity;   // bytes of the data block
};

struct BufferGraphicsHooks {
    bool (*surfaceExists)(int32_t surface);
    // IBuffer's surface calls (Buffer.h) for a live or a missing surface.
    void (*getSurface)(IBuffer& buffer, int32_t surface);
    bool (*getSurfaceDepth)(IBuffer& buffer, int32_t surface);
    void (*setSurface)(IBuffer& buffer, int32_t surface, int64_t offset);
    bool (*setSurfaceDepth)(IBuffer& buffer, int32_t surface, int64_t offset);
    // The vertex buffer's bytes; false when the id names none.
    bool (*vertexBuffer)(int32_t id, VertexBufferBytes* out);
};

// Installs the hooks (copied); null removes them.
void Buffer_SetGraphicsHooks(const BufferGraphicsHooks* hooks);
const BufferGraphicsHooks& Buffer_GraphicsHooks();
