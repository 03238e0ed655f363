// Moving pixels and depth values between surfaces and byte buffers.
#include "runner/Graphics/SurfaceTable.h"

#include <cstring>

#include "runner/Buffer/Buffer.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Platform/MemoryManager.h"

namespace surface_buffer {

// Moves a surface's colour or depth pixels to and from an IBuffer. Each entry point looks up the
// surface record, resolves its texture through Colour or Depth and gives up quietly when either is
// absent. Reads from a surface come back as a heap block that is appended at the buffer's current
// position and then freed. Writes to a surface start at an explicit byte offset and happen only
// when the whole image fits in the buffer.
DeviceTexture* Colour(const SurfaceRecord* r) {
    return r != nullptr ? GR_Texture_GetDeviceTexture(r->colourTexture) : nullptr;
}

// A negative depthTexture means the surface has no depth texture, so it is never looked up.
DeviceTexture* Depth(const SurfaceRecord* r) {
    return r != nullptr && r->depthTexture >= 0 ? GR_Texture_GetDeviceTexture(r->depthTexture) : nullptr;
}

// Appends rows of rowBytes at the position, one WriteRaw each (a row that
// does not fit is not written).
void AppendRows(IBuffer& b, const uint8_t* block, uint64_t rowBytes, int32_t rows) {
    // WriteRaw takes an int32_t length, so the 64-bit row size is bounded before it is narrowed.
    if (rowBytes > uint64_t(kBufferMaxSize)) return;
    for (int32_t row = 0; row < rows; ++row)
        b.WriteRaw(eBuffer_U8, block + uint64_t(row) * rowBytes, int32_t(rowBytes));
}

}  // namespace surface_buffer

void GR_Surface_ToBuffer(IBuffer& b, int32_t surface) {
    using namespace surface_buffer;
    const SurfaceRecord* r = GR_Surface_Get(surface);
    DeviceTexture* t = Colour(r);
    if (t == nullptr) return;
    uint8_t* block = Graphics::ReadSurfaceRect(t, 0, 0, r->width, r->height);
    if (block == nullptr) return;
    // A surface 100 pixels wide at 4 bytes per pixel is appended as rows of 400 bytes.
    AppendRows(b, block, uint64_t(r->width) * GR_Surface_FormatBytesPerPixel(t->format), r->height);
    VN_FREE(block);
}

bool GR_Surface_DepthToBuffer(IBuffer& b, int32_t surface) {
    using namespace surface_buffer;
    const SurfaceRecord* r = GR_Surface_Get(surface);
    DeviceTexture* t = Depth(r);
    if (t == nullptr) return false;
    float* depth = Graphics::ReadSurfaceDepth(t);
    if (depth == nullptr) return false;
    // Depth is one 4-byte float per texel, and the rows follow the texture's own size, not the
    // record's.
    AppendRows(b, reinterpret_cast<const uint8_t*>(depth), uint64_t(t->width) * 4, int32_t(t->height));
    VN_FREE(depth);
    return true;
}

void GR_Surface_FromBuffer(IBuffer& b, int32_t surface, int64_t offset) {
    using namespace surface_buffer;
    const SurfaceRecord* r = GR_Surface_Get(surface);
    DeviceTexture* t = Colour(r);
    if (t == nullptr || b.m_pData == nullptr) return;
    const uint64_t needed = uint64_t(GR_Surface_FormatBytesPerPixel(t->format)) * uint64_t(r->width) * r->height;
    // The pixels must lie wholly inside the buffer.
    if (offset < 0 || uint64_t(offset) + needed > b.m_Size) return;
    // The mark is cleared only after a successful write; a failed one leaves the flags as they
    // were.
    if (Graphics::WriteSurfaceRect(b.m_pData + offset, t, 0, 0, r->width, r->height)) t->flags &= ~kTexSurfaceMark;
}

bool GR_Surface_DepthFromBuffer(IBuffer& b, int32_t surface, int64_t offset) {
    using namespace surface_buffer;
    const SurfaceRecord* r = GR_Surface_Get(surface);
    DeviceTexture* t = Depth(r);
    if (t == nullptr || b.m_pData == nullptr) return false;
    // A 640 by 480 depth texture needs 1,228,800 bytes from the offset onwards.
    const uint64_t needed = uint64_t(t->width) * t->height * 4;
    if (offset < 0 || uint64_t(offset) + needed > b.m_Size) return false;
    // Unaligned offsets are copied into a block of floats first.
    auto* values = static_cast<float*>(VN_ALLOC(size_t(needed), false));
    if (values == nullptr) return false;
    std::memcpy(values, b.m_pData + offset, size_t(needed));
    const bool written = Graphics::WriteSurfaceDepth(values, t);
    VN_FREE(values);
    if (written) t->flags &= ~kTexSurfaceMark;
    return written;
}
