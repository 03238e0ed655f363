// The vertex batcher: one pending batch in processor memory, drawn through a
// ring of dynamic vertex buffers when the next reservation cannot join it or
// when state changes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "runner/Code/Console.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics/ViewCull.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/Graphics_API/DirectX11/DX11_StateBlock.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Graphics/CurrentShader.h"

VertexBatch g_Batch = {-1, nullptr, 0, 0, 0, true, nullptr, 0, 0, 0, 0, 0, 0, 0, 0};
VertexRing g_VertexRing = {nullptr, nullptr, 0, 0, 0};
uint64_t g_BatchFrame = 1;
bool g_DropClearPrimitives = true;
d3d11::VertexShader* g_BuiltinVS[4];
d3d11::PixelShader* g_BuiltinPS[4];
d3d11::PixelShader* g_BuiltinPSNoFog[4];
d3d11::InputLayout* g_Layout16;
d3d11::InputLayout* g_Layout24;
d3d11::InputLayout* g_Layout36;

namespace dx11_batch {

constexpr int kMaxBatchVerts = 16384;
constexpr int kDynamicVertexBufferSize = 0x90000;

// The stride of a format id: built-in ids are their stride; an unknown
// custom id, or a format without elements (stride 0, which would divide),
// is reported and taken as 1.
int32_t StrideOf(uint32_t format) {
    if ((format & (1u << 24)) == 0) return static_cast<int32_t>(format);
    VertexFormat* f = VertexFormat_Get(format);
    if (f == nullptr || f->stride == 0) {
        g_DebugConsole->Output("Invalid vertex format: 0x%x\n", format);
        return 1;
    }
    return static_cast<int32_t>(f->stride);
}

template <class T>
void ReleaseObject(T*& p) {
    if (p != nullptr) p->Release();
    p = nullptr;
}

d3d11::PrimitiveTopology TopologyOf(int primitive) {
    switch (primitive) {
        case 2: return d3d11::PRIMITIVE_TOPOLOGY_LINELIST;
        case 3: return d3d11::PRIMITIVE_TOPOLOGY_LINESTRIP;
        case 4: return d3d11::PRIMITIVE_TOPOLOGY_TRIANGLELIST;
        case 5: return d3d11::PRIMITIVE_TOPOLOGY_TRIANGLESTRIP;
        default: return d3d11::PRIMITIVE_TOPOLOGY_POINTLIST;
    }
}

DeviceVertexBuffer* CreateRingBuffer(int64_t bytes) {
    if (GR_D3D_Device == nullptr) return nullptr;
    int64_t stride = StrideOf(g_Batch.format);
    if (stride < 1) stride = 1;
    int64_t room = (bytes > kDynamicVertexBufferSize ? bytes : kDynamicVertexBufferSize) / stride;
    int64_t size = stride * room;
    if (size < bytes || size > 0x7fffffff) return nullptr;
    d3d11::BufferDesc desc{};
    desc.ByteWidth = static_cast<uint32_t>(size);
    desc.Usage = d3d11::USAGE_DYNAMIC;
    desc.BindFlags = d3d11::BIND_VERTEX_BUFFER;
    desc.CPUAccessFlags = d3d11::CPU_ACCESS_WRITE;
    d3d11::Buffer* buffer = nullptr;
    GR_CHECK(GR_D3D_Device->CreateBuffer(&desc, nullptr, &buffer), "GR_D3D_Device->CreateBuffer");
    if (buffer == nullptr) return nullptr;
    auto* r = static_cast<DeviceVertexBuffer*>(MemoryManager::Alloc(sizeof(DeviceVertexBuffer), __FILE__, __LINE__, true));
    r->flags = 2;
    r->buffer = buffer;
    r->format = g_Batch.format;
    r->stride = static_cast<uint32_t>(stride);
    r->size = size;
    // Append at the end of the ring.
    if (g_VertexRing.head == nullptr) {
        g_VertexRing.head = r;
    } else {
        DeviceVertexBuffer* last = g_VertexRing.head;
        while (last->next != nullptr) last = last->next;
        last->next = r;
    }
    ++g_VertexRing.count;
    g_VertexRing.current = r;
    return r;
}

// A ring buffer for bytes of the batch: the current one when the batch fits
// after its used bytes, else one not used this frame, else a new one.
DeviceVertexBuffer* ChooseRingBuffer(int64_t bytes, int32_t stride) {
    VertexRing& ring = g_VertexRing;
    if (ring.current != nullptr) {
        if (ring.mostTriedCurrent < 1) ring.mostTriedCurrent = 1;
        DeviceVertexBuffer* c = ring.current;
        int64_t offset = (c->usedBytes + stride - 1) / stride * stride;
        if (offset + bytes <= c->size) {
            c->usedBytes = offset;
            return c;
        }
        int tried = 0;
        DeviceVertexBuffer* b = c->next != nullptr ? c->next : ring.head;
        for (;;) {
            ++tried;
            if (b->size >= bytes && b->lastFrame < g_BatchFrame) {
                if (tried > ring.mostTriedWalk) ring.mostTriedWalk = tried;
                b->usedBytes = 0;
                ring.current = b;
                return b;
            }
            if (b == c) break;
            b = b->next != nullptr ? b->next : ring.head;
        }
        if (tried > ring.mostTriedWalk) ring.mostTriedWalk = tried;
    }
    return CreateRingBuffer(bytes);
}

void DrawWith(int primitive, int count, uint32_t byteOffset, uint32_t format, void* buffer, d3d11::Buffer* indices,
              uint32_t indexWidth, uint32_t firstIndex);

// Quads written as the triangles (0, 1, 2) and (2, 3, 0) of their corners
// (the sprite and glyph shape) or as (0, 1, 2) and (0, 2, 3) (the fan shape
// of grids of cells) go up as the four corners alone and draw through a
// shared list of indices naming them in that order: the same triangles with
// their vertices in the same order, with a third fewer vertices for the
// driver to fetch and transform.
constexpr int32_t kQuadListQuads = 0x4000;  // 16-bit indices name 65,536 corners
enum QuadShape { kNoQuads = -1, kSpriteQuads = 0, kFanQuads = 1 };
d3d11::Buffer* g_QuadIndices[2] = {nullptr, nullptr};
bool g_QuadIndicesRefused[2] = {false, false};  // tried once on this device: batches draw plain

d3d11::Buffer* QuadIndices(int shape) {
    if (g_QuadIndices[shape] != nullptr || g_QuadIndicesRefused[shape] || GR_D3D_Device == nullptr)
        return g_QuadIndices[shape];
    g_QuadIndicesRefused[shape] = true;
    constexpr int32_t kIndices = kQuadListQuads * 6;
    auto* list = static_cast<uint16_t*>(MemoryManager::Alloc(sizeof(uint16_t) * kIndices, __FILE__, __LINE__, false));
    if (list == nullptr) return nullptr;
    static const uint16_t kOrder[2][6] = {{0, 1, 2, 2, 3, 0}, {0, 1, 2, 0, 2, 3}};
    for (int32_t q = 0; q < kQuadListQuads; ++q)
        for (int k = 0; k < 6; ++k) list[q * 6 + k] = static_cast<uint16_t>(q * 4 + kOrder[shape][k]);
    d3d11::BufferDesc desc{sizeof(uint16_t) * kIndices, d3d11::USAGE_IMMUTABLE, d3d11::BIND_INDEX_BUFFER, 0, 0, 0};
    d3d11::SubresourceData init{list, 0, 0};
    GR_CHECK(GR_D3D_Device->CreateBuffer(&desc, &init, &g_QuadIndices[shape]), "GR_D3D_Device->CreateBuffer");
    MemoryManager::Free(list);
    return g_QuadIndices[shape];
}

// The shape whose whole quads make up a triangle-list batch: the sprite
// shape repeats corners 2 and 0 byte for byte as each quad's fourth and
// sixth vertex, the fan shape corners 0 and 2 as its fourth and fifth.
// Only for the built-in programs: a user program may read the vertex id,
// which an indexed draw gives as the corner's index.
int QuadShapeOf(const VertexBatch& b) {
    if (GR_Shader_Programs(0, nullptr)) return kNoQuads;
    if (b.primitive != 4 || b.count < 6 || b.count % 6 != 0 || b.count / 6 > kQuadListQuads || b.stride <= 0)
        return kNoQuads;
    const size_t s = static_cast<size_t>(b.stride);
    const int32_t quads = b.count / 6;
    // Each shape's pair of repeats: vertex 3 equals vertex r3, vertex x
    // equals vertex rx.
    static const int kRepeats[2][4] = {{3, 2, 5, 0}, {3, 0, 4, 2}};
    for (int shape = kSpriteQuads; shape <= kFanQuads; ++shape) {
        const int* r = kRepeats[shape];
        const uint8_t* v = b.memory;
        int32_t q = 0;
        for (; q < quads; ++q, v += 6 * s)
            if (std::memcmp(v + r[0] * s, v + r[1] * s, s) != 0 || std::memcmp(v + r[2] * s, v + r[3] * s, s) != 0) break;
        if (q == quads) return shape;
    }
    return kNoQuads;
}

// Gives the device the batch's bounds after the built-in vertex program's
// transform, so that it knows which part of a surface holds anything; a
// batch of one axis-aligned sprite quad gives its texture coordinates too,
// so that a surface drawn as that quad is drawn only where its drawn part
// lands. A user program may move vertices anywhere: no bounds then.
void GiveBounds(const VertexBatch& b, int shape) {
    g_D3DContext->SetNextDrawBounds(nullptr);
    if (GR_Shader_Programs(0, nullptr) || (b.format != 16 && b.format != 24) || b.count <= 0) return;
    const size_t stride = static_cast<size_t>(b.stride);
    const size_t at = b.format == 24 ? 12 : 0;
    // Row vectors: clip_j = x m[j] + y m[4 + j] + z m[8 + j] + m[12 + j].
    const float* m = Graphics::GetMatrices() + 64;
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    float cornerX[4], cornerY[4], cornerW[4];
    const int corners[4] = {0, 1, 2, 4};
    int corner = 0;
    // With w's column (0, 0, 0, 1), w is exactly 1 at every finite position
    // (and not a number elsewhere): the division and w's sum are left out,
    // the position's finiteness tested instead, the same bounds either way.
    const bool unitW = m[3] == 0 && m[7] == 0 && m[11] == 0 && m[15] == 1;
    for (int32_t i = 0; i < b.count; ++i) {
        float p[3];
        std::memcpy(p, b.memory + i * stride + at, sizeof p);
        const float cx = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
        const float cy = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
        float cw = 1, nx = cx, ny = cy;
        if (unitW) {
            if (!((p[0] - p[0]) + (p[1] - p[1]) + (p[2] - p[2]) == 0) || !std::isfinite(cx) || !std::isfinite(cy))
                return;
        } else {
            cw = p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15];
            if (!(cw > 0) || !std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(cw)) return;
            nx = cx / cw, ny = cy / cw;
        }
        x0 = std::min(x0, nx), x1 = std::max(x1, nx), y0 = std::min(y0, ny), y1 = std::max(y1, ny);
        if (corner < 4 && i == corners[corner]) cornerX[corner] = nx, cornerY[corner] = ny, cornerW[corner++] = cw;
    }
    d3d11::DrawBounds bounds{{x0, y0, x1, y1}, false, {0, 0, 0, 0}};
    if (b.format == 24 && b.count == 6 && shape == kSpriteQuads) {
        // Each corner on a side of the box, the four sides' corners sharing
        // their coordinate, and one depth (no perspective).
        bool quad = x0 < x1 && y0 < y1;
        bool uSet[2] = {false, false}, vSet[2] = {false, false};
        int seen = 0;
        for (int c = 0; c < 4 && quad; ++c) {
            float uv[2];
            std::memcpy(uv, b.memory + corners[c] * stride, sizeof uv);
            const int sx = cornerX[c] == x0 ? 0 : cornerX[c] == x1 ? 1 : -1;
            const int sy = cornerY[c] == y0 ? 0 : cornerY[c] == y1 ? 1 : -1;
            if (sx < 0 || sy < 0 || cornerW[c] != cornerW[0]) {
                quad = false;
                break;
            }
            seen |= 1 << (sx + 2 * sy);
            float& u = bounds.uv[sx];
            float& v = bounds.uv[2 + sy];
            if ((uSet[sx] && u != uv[0]) || (vSet[sy] && v != uv[1])) quad = false;
            u = uv[0], v = uv[1], uSet[sx] = vSet[sy] = true;
        }
        bounds.quad = quad && seen == 15;
    }
    g_D3DContext->SetNextDrawBounds(&bounds);
}

// The byte of a built-in vertex format that holds the colour's alpha, or -1.
int32_t AlphaByteOf(uint32_t format) {
    switch (format) {
        case 16: return 15;
        case 24: return 11;
        case 36: return 27;
        default: return -1;
    }
}

bool FloatSurface(uint32_t format) {
    return format == kSurfaceR16F || format == kSurfaceR32F || format == kSurfaceRGBA16F || format == kSurfaceRGBA32F;
}

// Whether a triangle, line or point whose vertices all have alpha 0 changes
// nothing at all when the batch draws with the states and texture bound now.
// The built-in pixel programs give the interpolated vertex alpha (0) times a
// texel's alpha, exactly 0 while texels are finite (no float texture bound;
// the lit program is left out, since a normal of length 0 makes its colour
// not a number). Then either the alpha test discards every pixel (its
// reference is never below 0), or blending keeps each target value as it
// was: a colour source factor of zero, source alpha or saturated source
// alpha and any alpha source factor make the source term 0, a destination
// factor of one or one minus source alpha keeps the destination whole, added
// or subtracted from it in reverse; exact on an 8-bit unorm target; and
// neither depth nor stencil is written.
bool ClearPrimitivesDrawNothing(const VertexBatch& b) {
    if (!g_DropClearPrimitives || AlphaByteOf(b.format) < 0 || g_BaseTextureStage != 0 ||
        GR_Shader_Programs(0, nullptr))
        return false;
    if (b.format == 36 && g_LastLightingEnabled) return false;
    if (b.format != 16 && g_StageBoundTextures[0] != nullptr && FloatSurface(g_StageBoundTextures[0]->format))
        return false;
    const D3DStateBlock& s = g_D3DStateBlock;
    if (s.alphaTestEnable != 0) return true;
    if (s.blendEnable == 0) return false;
    const d3d11::RenderTargetView* target = g_D3DContext->m_rtv;
    if (target == nullptr || target->texture == nullptr) return false;
    const d3d11::Format f = target->texture->desc.Format;
    if (f != d3d11::FORMAT_R8G8B8A8_UNORM && f != d3d11::FORMAT_B8G8R8A8_UNORM) return false;
    auto keepsDestination = [](uint32_t op, uint32_t dst) {
        return (op == d3d11::BLEND_OP_ADD || op == d3d11::BLEND_OP_REV_SUBTRACT) &&
               (dst == d3d11::BLEND_ONE || dst == d3d11::BLEND_INV_SRC_ALPHA);
    };
    const uint32_t src = StateBlock_ColourFactor(s.colourSrc);
    if (src != d3d11::BLEND_ZERO && src != d3d11::BLEND_SRC_ALPHA && src != d3d11::BLEND_SRC_ALPHA_SAT) return false;
    if (!keepsDestination(StateBlock_BlendOperation(s.colourOp), StateBlock_ColourFactor(s.colourDst)) ||
        !keepsDestination(StateBlock_BlendOperation(s.alphaOp), StateBlock_AlphaFactor(s.alphaDst)))
        return false;
    if (s.depthTestEnable != 0 && s.depthWriteEnable != 0) return false;
    return s.stencilEnable == 0 || (s.stencilWriteMask & 0xffu) == 0;
}

// Leaves out of a list batch each unit whose vertices all have alpha 0:
// whole quads of the batch's quad shape (so it keeps the shape), else each
// triangle, line or point. Strips and fans keep everything, and so do the
// vertices after the last whole unit. Returns the vertices left out.
int32_t DropClearUnits(VertexBatch& b, int shape) {
    int32_t unit;
    switch (b.primitive) {
        case 1: unit = 1; break;
        case 2: unit = 2; break;
        case 4: unit = shape != kNoQuads ? 6 : 3; break;
        default: return 0;
    }
    // The vertices that decide: a quad's four corners (its other two repeat
    // corners byte for byte), else every vertex of the unit.
    static const int kCorners[2][4] = {{0, 1, 2, 4}, {0, 1, 2, 5}};
    const int* corners = unit == 6 ? kCorners[shape] : nullptr;
    const int checks = unit == 6 ? 4 : unit;
    const size_t stride = static_cast<size_t>(b.stride);
    const size_t bytes = stride * static_cast<size_t>(unit);
    const uint8_t* alpha = b.memory + AlphaByteOf(b.format);
    auto clear = [&](int32_t u) {
        const uint8_t* a = alpha + static_cast<size_t>(u) * bytes;
        for (int k = 0; k < checks; ++k)
            if (a[static_cast<size_t>(corners != nullptr ? corners[k] : k) * stride] != 0) return false;
        return true;
    };
    const int32_t units = b.count / unit;
    int32_t u = 0;
    while (u < units && !clear(u)) ++u;
    if (u == units) return 0;
    // Kept units move down over the dropped ones, in order.
    uint8_t* out = b.memory + static_cast<size_t>(u) * bytes;
    for (; u < units; ++u) {
        if (clear(u)) continue;
        std::memcpy(out, b.memory + static_cast<size_t>(u) * bytes, bytes);
        out += bytes;
    }
    const size_t tail = static_cast<size_t>(b.count % unit) * stride;
    std::memmove(out, b.memory + static_cast<size_t>(units) * bytes, tail);
    const int32_t kept = static_cast<int32_t>((out + tail - b.memory) / static_cast<ptrdiff_t>(stride));
    const int32_t dropped = b.count - kept;
    b.count = kept;
    return dropped;
}

void FinishBatch() {
    g_Batch.count = 0;
    g_Batch.primitive = -1;
    g_Batch.noContinue = true;
}

}  // namespace dx11_batch

void* Graphics::AllocVerts(int primitive, void* texture, uint32_t format, int count) {
    VertexBatch& b = g_Batch;
    ++b.reservations;
    if (count < 0) count = 0;
    int64_t n = count;
    int64_t s;
    if (texture == b.texture && primitive == b.primitive && format == b.format &&
        g_RenderStateManager.anyDirty == 0 && !b.noContinue && b.count + n <= b.capacity) {
        s = b.count;
    } else {
        int64_t old = b.count;
        int64_t oldCapacity = b.capacity;
        Graphics::Flush();
        b.primitive = primitive;
        b.texture = texture;
        b.format = format;
        b.stride = dx11_batch::StrideOf(format);
        b.noContinue = primitive == 3 || primitive == 5 || primitive == 6;
        // After an overflow the memory is sized for the old batch plus the
        // request, so batches double while the memory grows; that hint stops
        // at kMaxBatchVerts (then only the request counts). The limit bounds
        // the hint, not the batch: memory is a power of two, so its capacity
        // (memory / stride) can pass 16,384 vertices, e.g. 21,845 vertices
        // of 24 bytes in 512 KiB, and a batch keeps filling it.
        s = old + n > oldCapacity ? old : 0;
        if (s + n > dx11_batch::kMaxBatchVerts) s = 0;
    }
    int64_t bytes = (s + n) * b.stride;
    if (bytes > b.memorySize) {
        int64_t size = 1;
        while (size < bytes) size <<= 1;
        void* grown = MemoryManager::ReAlloc(b.memory, static_cast<size_t>(size), __FILE__, __LINE__);
        // A failed move (answered null where failures are not raised) keeps
        // the old block and its size, so the next reservation stays inside
        // it; this one gets nothing and the batch stays empty.
        if (grown == nullptr) return nullptr;
        b.memory = static_cast<uint8_t*>(grown);
        b.memorySize = size;
        b.capacity = b.stride > 0 ? size / b.stride : 0;
    }
    uint8_t* p = b.memory + static_cast<int64_t>(b.stride) * b.count;
    b.count += count;
    return p;
}

void Graphics::ReturnVerts(int count) { g_Batch.count -= count; }

void Graphics::ForgetBatchTexture(void* texture) {
    if (texture == nullptr || g_Batch.texture != texture) return;
    Graphics::Flush();
    g_Batch.texture = nullptr;
    g_Batch.noContinue = true;
}

void Graphics::Flush() {
    VertexBatch& b = g_Batch;
    if (b.primitive < 0) {
        RenderStateManager::ApplyDirty();
        return;
    }
    if (b.count > b.largestBatch) b.largestBatch = b.count;
    bool fan = b.primitive == 6;
    int32_t stride = b.stride > 0 ? b.stride : 1;
    int shape = GR_D3D_Device != nullptr ? dx11_batch::QuadShapeOf(b) : dx11_batch::kNoQuads;
    // The texture goes to its stage first, so that the drop of primitives
    // that draw nothing knows what the pixel program samples.
    const bool drawable = GR_D3D_Device != nullptr && (fan ? b.count > 2 : b.count > 0);
    if (drawable) {
        Graphics::SetTexture(g_BaseTextureStage, b.texture);
        if (dx11_batch::ClearPrimitivesDrawNothing(b)) dx11_batch::DropClearUnits(b, shape);
    }
    int64_t drawCount = fan ? (static_cast<int64_t>(b.count) - 2) * 3 : b.count;
    if (shape != dx11_batch::kNoQuads && dx11_batch::QuadIndices(shape) == nullptr) shape = dx11_batch::kNoQuads;
    const bool quads = shape != dx11_batch::kNoQuads;
    int64_t bytes = (quads ? drawCount / 6 * 4 : drawCount) * stride;
    DeviceVertexBuffer* r = nullptr;
    // A fan of fewer than 3 vertices (or an empty batch) draws nothing.
    if (drawCount > 0 && GR_D3D_Device != nullptr) r = dx11_batch::ChooseRingBuffer(bytes, stride);
    if (r != nullptr) {
        // Only the batch's own range is mapped: the ring's rule (discard a
        // buffer at its first use in a frame, else write past what earlier
        // draws read) holds for the range as for the whole buffer.
        d3d11::MappedSubresource mapped{};
        d3d11::MapType type = r->usedBytes == 0 ? d3d11::MAP_WRITE_DISCARD : d3d11::MAP_WRITE_NO_OVERWRITE;
        d3d11::HRESULT hr = g_D3DContext->MapRange(r->buffer, type, static_cast<uint32_t>(r->usedBytes),
                                                   static_cast<uint32_t>(bytes), &mapped);
        r->lastFrame = g_BatchFrame;
        if (d3d11::Succeeded(hr) && mapped.pData != nullptr) {
            uint8_t* dst = static_cast<uint8_t*>(mapped.pData);
            if (quads) {
                const uint8_t* src = b.memory;
                // The corner not among the first three: vertex 4 of the
                // sprite shape, vertex 5 of the fan shape.
                const int64_t fourth = shape == dx11_batch::kSpriteQuads ? 4 : 5;
                for (int64_t q = 0; q < drawCount / 6; ++q, src += 6 * stride, dst += 4 * stride) {
                    std::memcpy(dst, src, static_cast<size_t>(stride) * 3);
                    std::memcpy(dst + 3 * stride, src + fourth * stride, static_cast<size_t>(stride));
                }
            } else if (fan) {
                for (int32_t i = 1; i + 1 < b.count; ++i) {
                    std::memcpy(dst, b.memory, static_cast<size_t>(stride));
                    std::memcpy(dst + stride, b.memory + static_cast<int64_t>(i) * stride, static_cast<size_t>(stride) * 2);
                    dst += 3 * stride;
                }
            } else {
                std::memcpy(dst, b.memory, static_cast<size_t>(bytes));
            }
            g_D3DContext->Unmap(r->buffer, 0);
            dx11_batch::GiveBounds(b, shape);
            if (quads)
                dx11_batch::DrawWith(4, static_cast<int>(drawCount), static_cast<uint32_t>(r->usedBytes), b.format,
                                     r->buffer, dx11_batch::g_QuadIndices[shape], 2, 0);
            else
                Graphics::DrawPrimitives(fan ? 4 : b.primitive, static_cast<int>(drawCount),
                                         static_cast<uint32_t>(r->usedBytes), b.format, r->buffer);
            r->usedBytes += bytes;
            b.verticesThisFrame += drawCount;
            ++b.drawCalls;
        } else {
            GR_CHECK(hr, "g_pD3DContext->Map");
        }
    }
    dx11_batch::FinishBatch();
    RenderStateManager::ApplyDirty();
}

namespace dx11_batch {

// A draw of count vertices from a vertex buffer at byteOffset, or with an
// index buffer (width 2 or 4) of count indices from firstIndex.
void DrawWith(int primitive, int count, uint32_t byteOffset, uint32_t format, void* buffer, d3d11::Buffer* indices,
              uint32_t indexWidth, uint32_t firstIndex);

}  // namespace dx11_batch

void Graphics::DrawPrimitives(int primitive, int count, uint32_t byteOffset, uint32_t format, void* buffer) {
    dx11_batch::DrawWith(primitive, count, byteOffset, format, buffer, nullptr, 0, 0);
}

void dx11_batch::DrawWith(int primitive, int count, uint32_t byteOffset, uint32_t format, void* buffer,
                          d3d11::Buffer* indices, uint32_t indexWidth, uint32_t firstIndex) {
    if (g_D3DContext == nullptr || buffer == nullptr) return;
    uint32_t stride = static_cast<uint32_t>(dx11_batch::StrideOf(format));
    d3d11::InputLayout* layout = g_Layout36;
    int program = kProgramPlain;
    d3d11::VertexShader* vs = nullptr;
    d3d11::PixelShader* ps = nullptr;
    // A current user shader draws with its own programs and buffers.
    UserShaderPrograms user{};
    const bool builtIn = !GR_Shader_Programs(format, &user);
    if (!builtIn) {
        layout = user.layout;
        vs = user.vertex;
        ps = user.pixel;
    } else if ((format & (1u << 24)) != 0) {
        VertexFormat* f = VertexFormat_Get(format);
        if (f != nullptr) {
            uint32_t m = f->usageMask;
            constexpr uint32_t kPos = 1u << 1, kCol = 1u << 2, kNorm = 1u << 3, kTex = 1u << 4;
            if (m == (kPos | kCol)) program = kProgramPlain;
            else if (m == (kPos | kCol | kTex)) program = kProgramTextured;
            else if (m == (kPos | kNorm | kCol | kTex)) program = g_LastLightingEnabled ? kProgramLit36 : kProgramUnlit36;
            else program = -1;
            if (program >= 0) layout = BuiltinShader_CustomLayout(program, f);
            else program = kProgramPlain;
        }
    } else if (format == 16) {
        layout = g_Layout16;
        program = kProgramPlain;
    } else if (format == 24) {
        layout = g_Layout24;
        program = kProgramTextured;
    } else if (format == 36) {
        layout = g_Layout36;
        program = g_LastLightingEnabled ? kProgramLit36 : kProgramUnlit36;
    }
    if (layout == nullptr) {
        g_DebugConsole->Output("Draw failed due to invalid input layout\n");
        g_D3DContext->SetNextDrawBounds(nullptr);
        return;
    }
    if (builtIn) {
        vs = g_BuiltinVS[program];
        ps = g_BuiltinPS[program];
        // With fog off the program without the fog step draws the same
        // pixels from one input fewer.
        if (g_D3DStateBlock.fogEnable == 0 && g_BuiltinPSNoFog[program] != nullptr) ps = g_BuiltinPSNoFog[program];
    }
    d3d11::Buffer* vb = static_cast<d3d11::Buffer*>(buffer);
    g_D3DContext->IASetVertexBuffers(0, 1, &vb, &stride, &byteOffset);
    g_D3DContext->IASetPrimitiveTopology(dx11_batch::TopologyOf(primitive));
    g_D3DContext->IASetInputLayout(layout);
    g_D3DContext->VSSetShader(vs);
    g_D3DContext->PSSetShader(ps);
    if (!builtIn) GR_Shader_BindConstants(user.shader);
    StateManager_Apply(&g_StateManager, builtIn);
    if (indices != nullptr) {
        g_D3DContext->IASetIndexBuffer(indices, indexWidth == 2 ? d3d11::FORMAT_R16_UINT : d3d11::FORMAT_R32_UINT, 0);
        g_D3DContext->DrawIndexed(static_cast<uint32_t>(count), firstIndex, 0);
    } else {
        g_D3DContext->Draw(static_cast<uint32_t>(count), 0);
    }
    // After a user shader the built-in programs' buffers are bound again at
    // their next draw.
    if (!builtIn) g_StateManager.pending |= kPendingBuiltinBuffers;
}

namespace dx11_batch {
// The next draw's bounds from the box of a frozen buffer's positions.
void GiveSubmitBounds(bool known, const float ndc[4]) {
    if (g_D3DContext == nullptr) return;
    const d3d11::DrawBounds bounds{{ndc[0], ndc[1], ndc[2], ndc[3]}, false, {0, 0, 0, 0}};
    g_D3DContext->SetNextDrawBounds(known ? &bounds : nullptr);
}
}  // namespace dx11_batch

void Graphics::SubmitVertexBuffer(int primitive, int count, uint32_t byteOffset, uint32_t format, void* texture,
                                  DeviceVertexBuffer* record) {
    float ndc[4];
    const bool known = view_cull::TakeSubmitBounds(ndc);
    if (record == nullptr) return;
    Graphics::Flush();
    Graphics::SetTexture(g_BaseTextureStage, texture);
    dx11_batch::GiveSubmitBounds(known, ndc);
    Graphics::DrawPrimitives(primitive, count, byteOffset, format, record->buffer);
    ++g_Batch.drawCalls;
}

void Graphics::SubmitIndexedVertexBuffer(int primitive, int count, uint32_t firstIndex, uint32_t format, void* texture,
                                         DeviceVertexBuffer* record) {
    float ndc[4];
    const bool known = view_cull::TakeSubmitBounds(ndc);
    if (record == nullptr || record->indexBuffer == nullptr) return;
    Graphics::Flush();
    Graphics::SetTexture(g_BaseTextureStage, texture);
    dx11_batch::GiveSubmitBounds(known, ndc);
    dx11_batch::DrawWith(primitive, count, 0, format, record->buffer, record->indexBuffer, record->indexWidth, firstIndex);
    ++g_Batch.drawCalls;
}

bool Graphics::CreateIndexedVertexBuffer(DeviceVertexBuffer* record, uint32_t format, const void* vertices,
                                         uint32_t vertexCount, const uint32_t* indices, uint32_t indexCount) {
    record->format = format;
    record->stride = static_cast<uint32_t>(dx11_batch::StrideOf(format));
    record->flags = 0;
    const int64_t size = int64_t(record->stride) * vertexCount;
    const uint32_t width = vertexCount <= 0x10000u ? 2 : 4;
    if (GR_D3D_Device == nullptr || size <= 0 || size > 0x7fffffff || indexCount == 0 ||
        uint64_t(indexCount) * width > 0x7fffffffu)
        return false;
    d3d11::BufferDesc desc{static_cast<uint32_t>(size), d3d11::USAGE_DEFAULT, d3d11::BIND_VERTEX_BUFFER, 0, 0, 0};
    d3d11::SubresourceData init{vertices, 0, 0};
    GR_CHECK(GR_D3D_Device->CreateBuffer(&desc, &init, &record->buffer), "GR_D3D_Device->CreateBuffer");
    if (record->buffer == nullptr) return false;
    d3d11::HRESULT hr;
    desc.BindFlags = d3d11::BIND_INDEX_BUFFER;
    desc.ByteWidth = indexCount * width;
    if (width == 2) {
        uint16_t* narrow = static_cast<uint16_t*>(MemoryManager::Alloc(size_t(indexCount) * 2, __FILE__, __LINE__, false));
        if (narrow == nullptr) {
            dx11_batch::ReleaseObject(record->buffer);
            return false;
        }
        for (uint32_t i = 0; i < indexCount; ++i) narrow[i] = static_cast<uint16_t>(indices[i]);
        init.pSysMem = narrow;
        hr = GR_D3D_Device->CreateBuffer(&desc, &init, &record->indexBuffer);
        MemoryManager::Free(narrow);
    } else {
        init.pSysMem = indices;
        hr = GR_D3D_Device->CreateBuffer(&desc, &init, &record->indexBuffer);
    }
    GR_CHECK(hr, "GR_D3D_Device->CreateBuffer");
    if (record->indexBuffer == nullptr) {
        dx11_batch::ReleaseObject(record->buffer);
        return false;
    }
    record->size = size;
    record->indexWidth = width;
    record->indexCount = indexCount;
    return true;
}

bool Graphics::FormatHasPositionAndColour(uint32_t usageMask) { return (usageMask & 6) == 6; }
bool Graphics::CanSubmitPrimitive(int primitive) { return primitive != 6; }

bool Graphics::CreateVertexBuffer(DeviceVertexBuffer* record, uint32_t format, int count, uint32_t flags) {
    record->format = format;
    record->stride = static_cast<uint32_t>(dx11_batch::StrideOf(format));
    record->flags = flags;
    int64_t size = static_cast<int64_t>(record->stride) * (count > 0 ? count : 0);
    record->size = size;
    if (GR_D3D_Device == nullptr || size <= 0 || size > 0x7fffffff) return true;
    d3d11::BufferDesc desc{};
    desc.ByteWidth = static_cast<uint32_t>(size);
    desc.Usage = flags == 2 ? d3d11::USAGE_DYNAMIC : d3d11::USAGE_DEFAULT;
    desc.BindFlags = d3d11::BIND_VERTEX_BUFFER;
    desc.CPUAccessFlags = flags == 2 ? d3d11::CPU_ACCESS_WRITE : 0;
    GR_CHECK(GR_D3D_Device->CreateBuffer(&desc, nullptr, &record->buffer), "GR_D3D_Device->CreateBuffer");
    return true;
}

void Graphics::UpdateVertexBuffer(DeviceVertexBuffer* record, const void* data, uint32_t byteCount) {
    if (record == nullptr || record->buffer == nullptr || g_D3DContext == nullptr) return;
    int64_t right = byteCount < record->size ? byteCount : record->size;
    d3d11::Box box{0, 0, 0, static_cast<uint32_t>(right), 1, 1};
    g_D3DContext->UpdateSubresource(record->buffer, 0, &box, data, 0, 0);
}

bool Graphics::VertexBufferIsValid(DeviceVertexBuffer*) { return true; }

DeviceVertexBuffer* Graphics::NewDeviceVertexBuffer() { return new DeviceVertexBuffer{}; }

void Graphics::DeleteDeviceVertexBuffer(DeviceVertexBuffer* record) {
    if (record == nullptr) return;
    if (record->buffer != nullptr) record->buffer->Release();
    if (record->indexBuffer != nullptr) record->indexBuffer->Release();
    delete record;
}
int Graphics::GetMaxBatchVerts() { return dx11_batch::kMaxBatchVerts; }
int Graphics::GetDynamicVertexBufferSize() { return dx11_batch::kDynamicVertexBufferSize; }

void Graphics::NextBatchFrame() {
    ++g_BatchFrame;
    g_Batch.primitive = -1;
    g_Batch.count = 0;
    if (g_Batch.verticesThisFrame > g_Batch.largestVerticesPerFrame)
        g_Batch.largestVerticesPerFrame = g_Batch.verticesThisFrame;
    g_Batch.verticesThisFrame = 0;
}

void Graphics::BuildInputElements(VertexFormat* format) {
    if (format == nullptr) return;
    VertexFormat_FreeInputElements(format);
    if (format->elementCount == 0) return;
    auto* list = static_cast<d3d11::InputElementDesc*>(
        MemoryManager::Alloc(sizeof(d3d11::InputElementDesc) * format->elementCount, __FILE__, __LINE__, true));
    uint32_t perUsage[32] = {};
    for (uint32_t i = 0; i < format->elementCount; ++i) {
        const VertexFormatElement& e = format->elements[i];
        d3d11::InputElementDesc& d = list[i];
        d.SemanticName = nullptr;  // attached when a layout is made against a program
        d.SemanticIndex = e.usage < 32 ? perUsage[e.usage]++ : 0;
        switch (e.type) {
            case 1: d.Format = d3d11::FORMAT_R32_FLOAT; break;
            case 2: d.Format = d3d11::FORMAT_R32G32_FLOAT; break;
            case 3: d.Format = d3d11::FORMAT_R32G32B32_FLOAT; break;
            case 5: d.Format = d3d11::FORMAT_R8G8B8A8_UNORM; break;
            case 6: d.Format = d3d11::FORMAT_R8G8B8A8_UINT; break;
            default: d.Format = d3d11::FORMAT_R32G32B32A32_FLOAT; break;
        }
        d.InputSlot = 0;
        d.AlignedByteOffset = e.offset;
        d.InputSlotClass = 0;
        d.InstanceDataStepRate = 0;
    }
    format->inputElements = list;
}

void VertexFormat_FreeInputElements(VertexFormat* format) {
    if (format == nullptr || format->inputElements == nullptr) return;
    MemoryManager::Free(format->inputElements);
    format->inputElements = nullptr;
}

void Graphics::ReleaseBatchResources() {
    DeviceVertexBuffer* r = g_VertexRing.head;
    while (r != nullptr) {
        DeviceVertexBuffer* next = r->next;
        dx11_batch::ReleaseObject(r->buffer);
        MemoryManager::Free(r);
        r = next;
    }
    g_VertexRing.head = g_VertexRing.current = nullptr;
    g_VertexRing.count = 0;
    for (int shape = 0; shape < 2; ++shape) {
        dx11_batch::ReleaseObject(dx11_batch::g_QuadIndices[shape]);
        dx11_batch::g_QuadIndicesRefused[shape] = false;
    }
    dx11_batch::ReleaseObject(g_Layout16);
    dx11_batch::ReleaseObject(g_Layout24);
    dx11_batch::ReleaseObject(g_Layout36);
    for (auto*& s : g_BuiltinVS) dx11_batch::ReleaseObject(s);
    for (auto*& s : g_BuiltinPS) dx11_batch::ReleaseObject(s);
    for (auto*& s : g_BuiltinPSNoFog) dx11_batch::ReleaseObject(s);
    BuiltinShader_ReleaseCustomLayouts();
}

void Graphics::CreateBuiltinShaders() {
    Graphics::ReleaseBatchResources();
    if (GR_D3D_Device == nullptr) return;
    // The built-in programs are only drawn as pairs: each stage is compiled
    // once and linked with its partner at the pair's first draw.
    for (int p = 0; p < 4; ++p)
        GR_CHECK(GR_D3D_Device->CreateVertexShader(BuiltinShader_VertexCode(p), &g_BuiltinVS[p], true),
                 "GR_D3D_Device->CreateVertexShader");
    for (int p = 0; p < 4; ++p)
        GR_CHECK(GR_D3D_Device->CreatePixelShader(BuiltinShader_PixelCode(p), &g_BuiltinPS[p], true),
                 "GR_D3D_Device->CreatePixelShader");
    for (int p = 0; p < 4; ++p)
        GR_CHECK(GR_D3D_Device->CreatePixelShader(BuiltinShader_PixelCodeNoFog(p), &g_BuiltinPSNoFog[p], true),
                 "GR_D3D_Device->CreatePixelShader");
    // The textured programs without fog give the vertex colour times the
    // texel: nothing where the texel is clear.
    for (int p = 0; p < 4; ++p)
        if (p != kProgramPlain && g_BuiltinPSNoFog[p] != nullptr) g_BuiltinPSNoFog[p]->zeroTexelGivesZero = true;
    static const d3d11::InputElementDesc k36[] = {
        {"POSITION", 0, d3d11::FORMAT_R32G32B32_FLOAT, 0, 0, 0, 0},
        {"NORMAL", 0, d3d11::FORMAT_R32G32B32_FLOAT, 0, 12, 0, 0},
        {"COLOR", 0, d3d11::FORMAT_R8G8B8A8_UNORM, 0, 24, 0, 0},
        {"TEXCOORD", 0, d3d11::FORMAT_R32G32_FLOAT, 0, 28, 0, 0},
    };
    static const d3d11::InputElementDesc k16[] = {
        {"POSITION", 0, d3d11::FORMAT_R32G32B32_FLOAT, 0, 0, 0, 0},
        {"COLOR", 0, d3d11::FORMAT_R8G8B8A8_UNORM, 0, 12, 0, 0},
    };
    static const d3d11::InputElementDesc k24[] = {
        {"TEXCOORD", 0, d3d11::FORMAT_R32G32_FLOAT, 0, 0, 0, 0},
        {"COLOR", 0, d3d11::FORMAT_R8G8B8A8_UNORM, 0, 8, 0, 0},
        {"POSITION", 0, d3d11::FORMAT_R32G32B32_FLOAT, 0, 12, 0, 0},
    };
    GR_CHECK(GR_D3D_Device->CreateInputLayout(k36, 4, BuiltinShader_VertexCode(kProgramUnlit36), &g_Layout36),
             "GR_D3D_Device->CreateInputLayout");
    GR_CHECK(GR_D3D_Device->CreateInputLayout(k16, 2, BuiltinShader_VertexCode(kProgramPlain), &g_Layout16),
             "GR_D3D_Device->CreateInputLayout");
    GR_CHECK(GR_D3D_Device->CreateInputLayout(k24, 3, BuiltinShader_VertexCode(kProgramTextured), &g_Layout24),
             "GR_D3D_Device->CreateInputLayout");
}
