// Vertex buffers: script-owned blocks of vertex data laid out by a vertex
// format, filled vertex by vertex with the builder, drawn through the
// batcher, and frozen into device buffers that later draws upload nothing
// for. Handles are refs of type "vertex_buffer" whose index is a slot of
// the table; they come from outside and every entry point checks them.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"

struct VertexBufferBytes;

struct DeviceVertexBuffer;
class IBuffer;
struct VertexFormat;
class CInstance;

constexpr uint32_t kRefTypeVertexBuffer = 0x08000002;
constexpr uint32_t kVertexFormatNone = 0xFFFFFFFFu;

struct VertexBufferRecord {
    uint8_t* data;           // kept when frozen, for a new device
    uint32_t capacity;       // bytes allocated for data
    uint32_t used;           // write offset in bytes
    uint32_t elementIndex;   // lenient writers: elements of the current vertex
    uint32_t elementCount;   // elements per vertex of the building format
    uint32_t writtenMask;    // strict writers: elements of the current vertex
    uint32_t vertexCount;
    uint8_t frozen;
    uint32_t buildingFormat;  // between vertex_begin and vertex_end, else none
    uint32_t format;          // committed by vertex_end, else none
    VertexFormat* buildingRecord;
    DeviceVertexBuffer* device;  // made by freezing, or on the first draw that needs the list
    // Frozen: the distinct vertices and an index list naming them in order,
    // made when it leaves out enough repeated vertices (indexState 1; 2 when
    // it does not, 0 not yet tried). Drawn in place of device where that is
    // exact: no user shader (one may read the vertex number).
    DeviceVertexBuffer* indexed;
    uint8_t indexState;
    // Frozen with 2D positions: their box, so that a draw wholly off the
    // view can be skipped (boxKnown 0: not known, never skipped).
    uint8_t boxKnown;
    float box[4];
    // With the box known, the boxes of each run of kVertexCullBlock
    // vertices (the last may be shorter), so that a triangle-list draw can
    // leave out the runs wholly off the view; null when the buffer is one
    // run or less.
    float (*blockBoxes)[4];
    uint32_t blockCount;
    // Frozen lists of flat opaque rectangles (runner/Graphics/RectCover.h):
    // an indexed buffer of a cover by fewer rectangles, coverIndices indices
    // long, with the boxes of each run of kVertexCullBlock indices
    // (coverBlocks of them), drawn in place of the whole list where that is
    // exact. coverState 0 not tried, 1 made (again after a device loss),
    // 2 none (not such a list, or the cover would not pay).
    DeviceVertexBuffer* cover;
    float (*coverBoxes)[4];
    uint32_t coverBlocks;
    uint32_t coverIndices;
    uint8_t coverState;
};

// Vertices per culling run of a frozen buffer: whole triangles, lines and
// points.
constexpr uint32_t kVertexCullBlock = 192;

extern VertexBufferRecord** g_VertexBuffers;
extern int32_t g_VertexBufferCount;

// A new record with size zero-filled bytes in the first free slot.
int32_t VertexBuffer_Create(uint32_t size);
// The record, or null for an index outside the table or a free slot.
VertexBufferRecord* VertexBuffer_Get(int32_t index);
// The record's bytes as the buffer builtins read them; false for an index
// that names no record.
bool VertexBuffer_Bytes(int32_t index, VertexBufferBytes* out);
void VertexBuffer_Delete(int32_t index);
void VertexBuffer_DeleteAll();
// Reallocates data to exactly bytes (kept contents); false when it failed.
bool VertexBuffer_Resize(VertexBufferRecord* record, uint32_t bytes);
// Uploads count x stride bytes (at most what was written) into a static
// device buffer; the bytes are kept (read-only from now on) so that the
// buffer is rebuilt on the next draw after a device re-creation. 0, or -1
// without a committed format.
int32_t VertexBuffer_Freeze(VertexBufferRecord* record);
// Fills the record from a byte buffer with the format: with byteOffset 0
// and a negative count the buffer's whole used size (vertex count = size /
// stride), else count x stride bytes from byteOffset (read round a wrap
// buffer, clamped in others). The record is committed and not frozen.
// False (after a message) for a format of stride 0, a negative count at a
// non-zero offset, or a block that could not be had.
bool VertexBuffer_FillFromBuffer(VertexBufferRecord* record, IBuffer* buffer, const VertexFormat* format,
                                 int64_t byteOffset, int64_t count);
// Draws count vertices (negative: all) from first with the primitive (1
// point list .. 6 triangle fan) and texture handle (-1 none).
void VertexBuffer_SubmitRange(int32_t index, int32_t primitive, int64_t texture, int32_t first, int32_t count);
// Live records; *highestIndex the highest live slot (-1 none), *tableSize
// the slot count.
int32_t VertexBuffer_GetStats(int32_t* highestIndex, int32_t* tableSize);
// Releases every frozen record's device buffer (the device's release and
// re-creation); the next draw rebuilds it.
void VertexBuffer_ReleaseDeviceBuffers();

// Direct entry points of compiled code: Begin and End as the builtins,
// Position and Colour as the lenient writers, Submit the drawing core.
void VertexBuffer_Begin(int32_t index, uint32_t formatId);
void VertexBuffer_Position(int32_t index, float x, float y);
void VertexBuffer_Colour(int32_t index, uint32_t colour, double alpha);
void VertexBuffer_End(int32_t index);
void VertexBuffer_Submit(int32_t index, int32_t primitive, int64_t texture, int32_t first, int32_t count);

// Registers the vertex_* builtins with the strict writers bound.
void Builtins_RegisterVertexBuffers();
// Rebinds the element writers, vertex_submit, vertex_submit_ext and
// vertex_freeze to the strict (true) or the lenient set.
void Builtins_SelectVertexBuilders(bool strict);
