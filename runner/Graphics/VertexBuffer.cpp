/*
 * Keeps the table of vertex buffers and carries a buffer from building to drawing. Begin clears a
 * record and names its format, the element writers append vertices, and End makes that format the
 * one draws use. Freeze stops further writing and builds device buffers, an index list when enough
 * vertices repeat and the plain list otherwise, plus boxes for skipping what lies off the view.
 * VertexBuffer_SubmitRange draws frozen records from device buffers and copies unfrozen ones into
 * the dynamic batch. The bytes stay in memory after freezing, so released device buffers are built
 * again by the next draw. Script writers come in a strict set that reports errors and a lenient
 * set that drops bad writes, swapped by Builtins_SelectVertexBuilders.
 */
#include "runner/Graphics/VertexBuffer.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferGraphicsHooks.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Graphics/RectCover.h"
#include "runner/Graphics/ViewCull.h"
#include "runner/Code/Arguments.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/HandleTables.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Graphics/VertexFormat.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Graphics/CurrentShader.h"

// Owned records by index, the index being what a script's handle carries. A null entry is a free
// slot that VertexBuffer_Create hands out again, so a handle kept after a delete may later name
// another buffer.
VertexBufferRecord** g_VertexBuffers = nullptr;
// Length of the table, free slots included, not the number of live buffers.
int32_t g_VertexBufferCount = 0;

namespace vertex_buffer {

// Largest signed 32-bit value, so a size that passes this limit also fits the int arguments used
// further down.
constexpr uint32_t kMaxBytes = 0x7FFFFFFF;

// Releases what the result held before overwriting it, since a plain store would lose a counted
// value. The other setters here do the same.
void SetUndefined(RValue& r) {
    RValue_FreeIfCounted(&r);
    r.v64 = 0;
    r.flags = 0;
    r.kind = VALUE_UNDEFINED;
}

void SetNumber(RValue& r, double d) {
    RValue_FreeIfCounted(&r);
    RValue_FromReal(&r, d);
}

// The reference type goes in the high 32 bits and the index in the low 32. The index is made
// unsigned first: sign extension of -1 would otherwise overwrite the type with ones.
void SetHandle(RValue& r, int32_t index) {
    RValue_FreeIfCounted(&r);
    r.v64 = static_cast<int64_t>((uint64_t{kRefTypeVertexBuffer} << 32) | static_cast<uint32_t>(index));
    r.flags = 0;
    r.kind = VALUE_REF;
}

// Takes the low 32 bits back as a signed index, so a handle made from -1 comes out as -1 and
// VertexBuffer_Get answers null for it.
int32_t IndexArg(int32_t argc, const RValue* args, int32_t i) {
    return static_cast<int32_t>(static_cast<uint32_t>(Arg_GetRefValue(argc, args, i, kRefTypeVertexBuffer, false)));
}

// Installed as the handle table's test for this reference type by Builtins_RegisterVertexBuffers.
bool Exists(int32_t index) { return VertexBuffer_Get(index) != nullptr; }

// 0 stands for an unknown format, which VertexBuffer_Freeze treats as a refusal.
uint32_t StrideOf(uint32_t formatId) {
    const VertexFormat* f = VertexFormat_Get(formatId);
    return f != nullptr ? f->stride : 0;
}

// Room for one more vertex at used; false when the block cannot grow.
bool Reserve(VertexBufferRecord* r, uint32_t stride) {
    // The sum is made in 64 bits, because used plus stride could wrap in 32 and pass as small.
    if (uint64_t(r->used) + stride <= r->capacity) return true;
    // Grows by half plus one vertex to keep reallocations rare: 32768 bytes with a stride of 20
    // become 32768 + 16384 + 20 = 49172. The added stride also lets a buffer of capacity 0 grow.
    uint64_t grown = uint64_t(r->capacity) + r->capacity / 2 + stride;
    if (grown < uint64_t(r->used) + stride) grown = uint64_t(r->used) + stride;
    if (grown > kMaxBytes) return false;
    return VertexBuffer_Resize(r, uint32_t(grown));
}

// --- the element writers ------------------------------------------------------------

// Usage 0: matched by type alone.
struct WriterSpec {
    const char* name;
    uint32_t usage;
    // 1 to 4 is a number of floats, 5 a packed colour word and 6 four separate bytes; Encode turns
    // this into the byte count.
    uint32_t type;
    int32_t argc;  // with the buffer
};

// The position in this table is the template argument of the writer functions. A new row needs its
// index added to Writers as well, since registration walks all rows and reads the function tables
// at the same positions.
const WriterSpec kWriters[] = {
    {"vertex_position", 1, 2, 3}, {"vertex_position_3d", 1, 3, 4}, {"vertex_colour", 2, 5, 3},
    {"vertex_color", 2, 5, 3},    {"vertex_argb", 2, 5, 2},        {"vertex_texcoord", 4, 2, 3},
    {"vertex_normal", 3, 3, 4},   {"vertex_float1", 0, 1, 2},      {"vertex_float2", 0, 2, 3},
    {"vertex_float3", 0, 3, 4},   {"vertex_float4", 0, 4, 5},      {"vertex_ubyte4", 0, 6, 5},
};

// Replaces the colour's top byte with the alpha: colour 0x0000FF with alpha 0.5 gives 127.5, cut
// to 127, so 0x7F0000FF.
uint32_t ColourWord(uint32_t colour, double alpha) {
    double a = alpha * 255.0;
    // Clamps before converting, as an out-of-range double to int conversion is undefined. A NaN
    // fails both comparisons and becomes 0.
    int32_t byte = a >= 255.0 ? 255 : a > 0.0 ? int32_t(a) : 0;
    return (colour & 0xFFFFFFu) | (uint32_t(byte) << 24);
}

// The element's bytes from the arguments after the buffer; their count.
uint32_t Encode(const WriterSpec& w, int32_t argc, const RValue* args, uint8_t out[16]) {
    if (w.type == 5) {
        // The writer with two arguments takes a finished word with its alpha inside; the others
        // take colour and alpha apart.
        const uint32_t v = w.argc == 2 ? Arg_GetUInt32(argc, args, 1)
                                       : ColourWord(Arg_GetUInt32(argc, args, 1), Arg_GetReal(argc, args, 2));
        std::memcpy(out, &v, 4);
        return 4;
    }
    if (w.type == 6) {
        // Keeps the low 8 bits without clamping, so 256 is stored as 0.
        for (int i = 0; i < 4; ++i) out[i] = uint8_t(Arg_GetUInt32(argc, args, 1 + i) & 0xFF);
        return 4;
    }
    // For the float types the type is the count. Four floats make 16 bytes, exactly the size of
    // out, so a wider float type would need a larger array in the callers.
    for (uint32_t i = 0; i < w.type; ++i) {
        const float f = Arg_GetFloat(argc, args, int32_t(1 + i));
        std::memcpy(out + 4 * i, &f, 4);
    }
    return 4 * w.type;
}

// Places each element at its own offset in the current vertex and notes it in writtenMask; used
// moves on only when the vertex is whole. With a position of 8 bytes and a colour of 4, the
// position goes to bytes 0-7, the colour to 8-11, and then used becomes 12 and vertexCount 1.
// Elements may therefore come in any order.
void StrictWrite(const WriterSpec& w, int32_t argc, RValue* args) {
    if (argc != w.argc) {
        Error_Raise("VERTEX BUILDER: Illegal argument count");
        return;
    }
    VertexBufferRecord* r = VertexBuffer_Get(IndexArg(argc, args, 0));
    if (r == nullptr || r->frozen) {
        Error_Raise("VERTEX BUILDER: Illegal vertex buffer specified.");
        return;
    }
    if (r->buildingFormat == kVertexFormatNone) {
        Error_Raise("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
        return;
    }
    const VertexFormat* f = r->buildingRecord;
    if (f == nullptr) {
        Error_Raise("VERTEX BUILDER: vertex format invalid\n\n");
        return;
    }
    const VertexFormatElement* found = nullptr;
    bool anyMatch = false;
    for (uint32_t i = 0; i < f->elementCount; ++i) {
        const VertexFormatElement& e = f->elements[i];
        // A writer with a usage needs both usage and type to match. One without fills any element
        // of its type, so vertex_float2 can also supply a 2D position or a texture coordinate.
        const bool match = w.usage != 0 ? (e.usage == w.usage && e.type == w.type) : e.type == w.type;
        if (!match) continue;
        anyMatch = true;
        // Skips elements already written in this vertex, so a format with two equal texture
        // coordinates gets them filled by two calls in turn, in format order.
        if ((r->writtenMask & e.bit) == 0) {
            found = &e;
            break;
        }
    }
    // Separates a format that lacks the element from one whose matching elements are all filled
    // for this vertex; the second case needs the rest of the vertex first.
    if (!anyMatch) {
        Error_Raise("VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
        return;
    }
    if (found == nullptr) {
        Error_Raise("VERTEX BUILDER: element already written, must write the whole vertex first\n\n");
        return;
    }
    // Room for the whole vertex is made at its first element, so the later ones need no growth. A
    // failed growth drops the write without a message.
    if (r->writtenMask == 0 && !Reserve(r, f->stride)) return;
    // Bounds the copy below by this element's own end. It stands before the mask changes, so a
    // refused write is not counted as done.
    if (uint64_t(r->used) + found->offset + VertexFormat_TypeSize(found->type) > r->capacity) return;
    r->writtenMask |= found->bit;
    if (w.usage != 0) {
        // Looks for format elements with a lower bit that are still missing and prints a warning
        // for each. The write goes ahead all the same. Writers matched by type alone skip this
        // test.
        for (uint32_t bit = 1; bit < found->bit; bit <<= 1) {
            if ((f->allMask & bit) != 0 && (r->writtenMask & bit) == 0) {
                g_DebugConsole->Output(
                    "warning - %s - vertex buffer is being filled out of order, should be filled in same order as "
                    "format declaration\n",
                    w.name);
            }
        }
    }
    uint8_t bytes[16];
    // The value arguments are read only after the checks have passed, so a rejected call never
    // converts them.
    const uint32_t n = Encode(w, argc, args, bytes);
    std::memcpy(r->data + r->used + found->offset, bytes, n);
    // The mask equals the format's full mask once the last element is in. Clearing it makes the
    // next write start a new vertex and reserve room again.
    if (r->writtenMask == f->allMask) {
        r->writtenMask = 0;
        ++r->vertexCount;
        r->used += f->stride;
    }
}

// No checks beyond safety: an element whose size differs from the format's
// element at this position is not written (it would run past the vertex).
void LenientStore(VertexBufferRecord* r, const uint8_t* bytes, uint32_t n) {
    // Drops the write without a message for a missing, frozen or not begun buffer; the lenient
    // writers rely on this instead of checking for themselves.
    if (r == nullptr || r->frozen || r->buildingFormat == kVertexFormatNone || r->buildingRecord == nullptr) return;
    const VertexFormat* f = r->buildingRecord;
    // A format with no elements ends here, before the element array is indexed.
    if (r->elementIndex >= f->elementCount) return;
    // Only the size is compared, so a 4-byte colour also fits an element of one float or of four
    // bytes. Calls have to follow the format's order.
    if (VertexFormat_TypeSize(f->elements[r->elementIndex].type) != n) return;
    // Asks for a full stride although n bytes are written; n is the size of one element of the
    // format, so the copy fits.
    if (!Reserve(r, f->stride)) return;
    std::memcpy(r->data + r->used, bytes, n);
    // Unlike in StrictWrite, used moves with each element and can rest in the middle of a vertex.
    // VertexBuffer_Freeze cuts such a tail off.
    r->used += n;
    // The last element closes the vertex and the next write starts again at element 0.
    if (++r->elementIndex >= r->elementCount) {
        r->elementIndex = 0;
        ++r->vertexCount;
    }
}

// Encodes before knowing whether the buffer exists; LenientStore makes that test.
void LenientWrite(const WriterSpec& w, int32_t argc, RValue* args) {
    VertexBufferRecord* r = VertexBuffer_Get(IndexArg(argc, args, 0));
    uint8_t bytes[16];
    const uint32_t n = Encode(w, argc, args, bytes);
    LenientStore(r, bytes, n);
}

// A builtin receives just its result, instances and arguments, so the row of kWriters it serves is
// fixed at compile time, one function for each N.
template <int N>
void F_StrictWriter(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // Set before the work, so the result is defined also when the write is refused.
    SetUndefined(result);
    StrictWrite(kWriters[N], argc, args);
}

template <int N>
void F_LenientWriter(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetUndefined(result);
    LenientWrite(kWriters[N], argc, args);
}

template <int... N>
struct WriterTables {
    // Entry i of strict and of lenient belongs to row i of kWriters; registration and switching
    // both count on this.
    static constexpr BuiltinScriptFn strict[] = {F_StrictWriter<N>...};
    static constexpr BuiltinScriptFn lenient[] = {F_LenientWriter<N>...};
};
using Writers = WriterTables<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11>;

// --- texture handles ----------------------------------------------------------------

// The device texture a handle names; false (after the message) when it names
// none. -1 is no texture.
bool ResolveTexture(int64_t handle, DeviceTexture** out) {
    *out = nullptr;
    // Success with a null texture: the draw goes on untextured and no message is raised.
    if (handle == -1) return true;
    if (handle >= 0 && handle < GR_Texture_Count()) {
        // Asks for a synchronous load without forcing one, so the texture can be used in this same
        // draw.
        if (GR_Texture_EnsureLoaded(int32_t(handle), false, false, true, false)) {
            *out = GR_Texture_GetDeviceTexture(int32_t(handle));
            // A texture that reports loaded but has no device texture drops through to the error
            // at the end.
            if (*out != nullptr) return true;
        }
    } else if (const TPageEntry* entry = GR_Texture_HandleEntry(intptr_t(handle))) {
        // A page entry names its texture through its page field, so the texture looked up is the
        // whole page the entry lies on.
        if (CTexture* t = GR_Texture_Get(entry->page, false, false, true, false)) {
            *out = t->texture;
            if (*out != nullptr) return true;
        }
    }
    Error_Raise("vertex_submit: trying to use a texture that does not exist");
    return false;
}

// Point, line and triangle lists split whole primitives across batches.
int32_t ListMultiple(int32_t primitive) {
    // Answers the number of vertices in one primitive, or 0 for the types SubmitRange refuses to
    // split. The vertices of a strip or fan are shared between neighbours, so a cut would lose the
    // primitives across it.
    switch (primitive) {
        case 1: return 1;
        case 2: return 2;
        case 4: return 3;
        default: return 0;
    }
}

}  // namespace vertex_buffer

using namespace vertex_buffer;

// --- the table ------------------------------------------------------------------------

int32_t VertexBuffer_Create(uint32_t size) {
    // A count without a table would make the slot search read through a null pointer, so the count
    // falls back to 0 and a new table is made below.
    if (g_VertexBufferCount != 0 && g_VertexBuffers == nullptr) {
        Error_Raise("g_VertexBufferCount set without g_VertexBuffers\n");
        g_VertexBufferCount = 0;
    }
    if (size > kMaxBytes) return -1;
    int32_t slot = -1;
    // The lowest free slot is used first, which keeps the table from growing while deleted slots
    // remain.
    for (int32_t i = 0; i < g_VertexBufferCount; ++i) {
        if (g_VertexBuffers[i] == nullptr) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        const int32_t old = g_VertexBufferCount;
        // Sizes run 32, 64, 128 and so on.
        const int32_t grown = old == 0 ? 32 : old * 2;
        // Asks for cleared memory: the entries past the copied ones must read as null to count as
        // free.
        auto** table = static_cast<VertexBufferRecord**>(VN_ALLOC(sizeof(VertexBufferRecord*) * size_t(grown), true));
        if (table == nullptr) return -1;
        if (old > 0) std::memcpy(table, g_VertexBuffers, sizeof(VertexBufferRecord*) * size_t(old));
        if (g_VertexBuffers != nullptr) VN_FREE(g_VertexBuffers);
        g_VertexBuffers = table;
        g_VertexBufferCount = grown;
        // The first new entry sits just after the old ones: growing from 32 to 64 gives slot 32.
        slot = old;
    }
    auto* r = new VertexBufferRecord{};
    // A size of 0 still takes one byte, so data is not null for an empty buffer, while capacity
    // stays 0 and the first write grows it.
    r->data = static_cast<uint8_t*>(VN_ALLOC(size > 0 ? size : 1, true));
    if (r->data == nullptr) {
        delete r;
        return -1;
    }
    r->capacity = size;
    r->buildingFormat = kVertexFormatNone;
    r->format = kVertexFormatNone;
    // Stored last, so an earlier failure leaves the slot free and no half-made record in the
    // table.
    g_VertexBuffers[slot] = r;
    return slot;
}

// The range and null test for indices from scripts. Records are allocated one by one, so a pointer
// from here survives growth of the table and ends with VertexBuffer_Delete.
VertexBufferRecord* VertexBuffer_Get(int32_t index) {
    return index >= 0 && index < g_VertexBufferCount && g_VertexBuffers != nullptr ? g_VertexBuffers[index] : nullptr;
}

// Lends the record's bytes without copying them: data is valid until the buffer is resized or
// deleted. On false the output is left untouched. hasFormat can be true with a stride of 0 when
// the format's id no longer finds a format.
bool VertexBuffer_Bytes(int32_t index, VertexBufferBytes* out) {
    const VertexBufferRecord* r = VertexBuffer_Get(index);
    if (r == nullptr) return false;
    const VertexFormat* f = r->format != kVertexFormatNone ? VertexFormat_Get(r->format) : nullptr;
    out->frozen = r->frozen != 0;
    out->vertexCount = r->vertexCount;
    out->hasFormat = r->format != kVertexFormatNone;
    out->stride = f != nullptr ? f->stride : 0;
    out->data = r->data;
    out->capacity = r->capacity;
    return true;
}

// Frees the bytes, the three device buffers and both box arrays with the record. An index that
// names nothing is ignored, which the failure paths of the create builtins use when they pass -1.
void VertexBuffer_Delete(int32_t index) {
    VertexBufferRecord* r = VertexBuffer_Get(index);
    if (r == nullptr) return;
    if (r->data != nullptr) VN_FREE(r->data);
    Graphics::DeleteDeviceVertexBuffer(r->device);
    Graphics::DeleteDeviceVertexBuffer(r->indexed);
    Graphics::DeleteDeviceVertexBuffer(r->cover);
    delete[] r->blockBoxes;
    delete[] r->coverBoxes;
    delete r;
    // Marks the slot free; otherwise VertexBuffer_Get would hand out the deleted record.
    g_VertexBuffers[index] = nullptr;
}

// Empties the slots but keeps the table and its length for later buffers.
void VertexBuffer_DeleteAll() {
    for (int32_t i = 0; i < g_VertexBufferCount; ++i) VertexBuffer_Delete(i);
}

// Sets the size of the block exactly, up or down, and keeps the bytes that fit. It leaves used
// alone, so a caller that shrinks the block must set used itself, as VertexBuffer_FillFromBuffer
// does. A pointer into data does not survive a change of size.
bool VertexBuffer_Resize(VertexBufferRecord* r, uint32_t bytes) {
    if (r == nullptr || r->frozen) return false;
    if (bytes == r->capacity && r->data != nullptr) return true;
    // The new block is obtained before the old one is freed, so on failure the record still has
    // its bytes and capacity.
    auto* data = static_cast<uint8_t*>(VN_ALLOC(bytes > 0 ? bytes : 1, true));
    if (data == nullptr) return false;
    if (r->data != nullptr) {
        std::memcpy(data, r->data, r->capacity < bytes ? r->capacity : bytes);
        VN_FREE(r->data);
    }
    r->data = data;
    r->capacity = bytes;
    return true;
}

namespace vertex_buffer {

// The static device buffer of a frozen record, from its kept bytes.
void BuildDevice(VertexBufferRecord* r) {
    // Drops an earlier device buffer first, so building again does not leak it.
    Graphics::DeleteDeviceVertexBuffer(r->device);
    r->device = Graphics::NewDeviceVertexBuffer();
    // Sized for vertexCount vertices but filled with used bytes, as a record may count more
    // vertices than were written.
    Graphics::CreateVertexBuffer(r->device, r->format, int(r->vertexCount), 0);
    if (r->data != nullptr) Graphics::UpdateVertexBuffer(r->device, r->data, r->used);
}

// Buffers of fewer vertices keep their list.
constexpr uint32_t kIndexMinVertices = 6;

// The indexed device buffer of a frozen record: its vertices equal byte for
// byte made one, in the order first met, and an index per vertex. It pays
// when it leaves out at least a quarter of the vertices; else indexState 2
// and no buffer.
void BuildIndexed(VertexBufferRecord* r) {
    Graphics::DeleteDeviceVertexBuffer(r->indexed);
    r->indexed = nullptr;
    const VertexFormat* f = VertexFormat_Get(r->format);
    const uint32_t stride = f != nullptr ? f->stride : 0;
    // Every vertex a draw may name: past the written bytes the list's device
    // buffer holds zeros, and so does the index list's last vertex.
    const uint32_t count = stride != 0 ? r->vertexCount : 0;
    const uint32_t written = stride != 0 ? r->used / stride : 0;
    // Stands in for vertices past the written bytes. Its size is also the widest stride that can
    // be indexed, since a whole vertex is compared against it.
    static const uint8_t kZeros[256] = {};
    // State 2 is final for this record: later draws keep to the list and the search for equal
    // vertices is not repeated.
    if (r->indexState == 2 || count < kIndexMinVertices || r->data == nullptr || stride > sizeof kZeros) {
        r->indexState = 2;
        return;
    }
    // Open addressing over the distinct vertices: slots hold index + 1.
    uint32_t slots = 16;
    while (slots < count * 2u) slots <<= 1;
    // Needs cleared memory because a 0 entry means an empty slot. The two arrays below are written
    // before they are read and need none.
    auto* table = static_cast<uint32_t*>(VN_ALLOC(sizeof(uint32_t) * size_t(slots), true));
    auto* indices = static_cast<uint32_t*>(VN_ALLOC(sizeof(uint32_t) * size_t(count), false));
    auto* unique = static_cast<uint8_t*>(VN_ALLOC(size_t(count) * stride, false));
    uint32_t distinct = 0;
    // With any of the three blocks missing distinct stays 0, which counts as not paying, and the
    // record draws from its list.
    if (table != nullptr && indices != nullptr && unique != nullptr) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* v = i < written ? r->data + size_t(i) * stride : kZeros;
            // Vertex elements are whole 32-bit words: hashed a word at a time.
            uint64_t h = 0x9e3779b97f4a7c15ull;
            uint32_t k = 0;
            for (; k + 4 <= stride; k += 4) {
                uint32_t word;
                std::memcpy(&word, v + k, 4);
                h = (h ^ word) * 0xff51afd7ed558ccdull;
            }
            // Takes the bytes left when the stride is not a multiple of 4.
            for (; k < stride; ++k) h = (h ^ v[k]) * 0xff51afd7ed558ccdull;
            h ^= h >> 29;
            // The mask works because slots is a power of two. Being at least twice the vertex
            // count, the table keeps empty slots and the probing below ends: 100 vertices get 256
            // slots.
            uint32_t at = uint32_t(h ^ (h >> 32)) & (slots - 1);
            for (;;) {
                const uint32_t s = table[at];
                if (s == 0) {
                    // A vertex not met before is kept under the next number. The first one stores
                    // 1 in the table and 0 in the index list.
                    std::memcpy(unique + size_t(distinct) * stride, v, stride);
                    table[at] = ++distinct;
                    indices[i] = distinct - 1;
                    break;
                }
                // The bytes decide, not the hash, so two different vertices with the same slot are
                // not merged. The float values 0.0 and -0.0 differ in their bytes and stay apart.
                if (std::memcmp(unique + size_t(s - 1) * stride, v, stride) == 0) {
                    indices[i] = s - 1;
                    break;
                }
                at = (at + 1) & (slots - 1);
            }
        }
    }
    // Rectangles of 6 vertices with 4 different corners pay, as 4 * 4 = 16 is at most 6 * 3 = 18;
    // with 5 different ones 20 is over 18. The products are in 64 bits to avoid wrapping.
    bool pays = distinct > 0 && uint64_t(distinct) * 4 <= uint64_t(count) * 3;
    if (pays) {
        r->indexed = Graphics::NewDeviceVertexBuffer();
        if (!Graphics::CreateIndexedVertexBuffer(r->indexed, r->format, unique, distinct, indices, count)) {
            Graphics::DeleteDeviceVertexBuffer(r->indexed);
            r->indexed = nullptr;
            pays = false;  // the list from now on
        }
    }
    // Made again after a device loss only when it paid.
    r->indexState = pays ? 1 : 2;
    if (table != nullptr) VN_FREE(table);
    if (indices != nullptr) VN_FREE(indices);
    if (unique != nullptr) VN_FREE(unique);
}

// The box of a frozen buffer's positions when they are 2D floats.
void FindBox(VertexBufferRecord* r) {
    // Cleared first, so the early returns leave the record without a box and it is drawn without
    // culling.
    r->boxKnown = 0;
    const VertexFormat* f = VertexFormat_Get(r->format);
    if (f == nullptr || f->stride == 0) return;
    for (uint32_t e = 0; e < f->elementCount; ++e) {
        const VertexFormatElement& el = f->elements[e];
        // The first position element decides. If it is not made of two floats, the search ends
        // with no box.
        if (el.usage != 1) continue;
        if (el.type != 2) return;
        // Counts the vertices actually written, which can be fewer than vertexCount.
        const uint32_t count = r->used / f->stride;
        r->boxKnown = view_cull::PositionBox(r->data, f->stride, el.offset, count, r->box) ? 1 : 0;
        delete[] r->blockBoxes;
        r->blockBoxes = nullptr;
        r->blockCount = 0;
        // One block's box would equal the whole box, so block boxes are made only beyond that.
        if (r->boxKnown == 0 || count <= kVertexCullBlock) return;
        // Rounded up, so a single vertex past a full block gets a block of its own.
        const uint32_t blocks = (count + kVertexCullBlock - 1) / kVertexCullBlock;
        r->blockBoxes = new float[blocks][4];
        r->blockCount = blocks;
        for (uint32_t b = 0; b < blocks; ++b) {
            const uint32_t first = b * kVertexCullBlock;
            // The last block may be short and must not read past the written vertices.
            const uint32_t n = count - first < kVertexCullBlock ? count - first : kVertexCullBlock;
            view_cull::PositionBox(r->data + uint64_t(first) * f->stride, f->stride, el.offset, n, r->blockBoxes[b]);
        }
        return;
    }
}

// Draws vertices [first, first + count) of a frozen record: through its
// index list when indexed, else from its list.
void SubmitFrozen(VertexBufferRecord* r, bool indexed, int primitive, DeviceTexture* tex, uint32_t first,
                  uint32_t count, uint32_t stride) {
    // Hands over the box of the whole buffer even for a range, which is larger than needed but
    // never too small. Null says that the extent is unknown.
    view_cull::SetSubmitBox(r->boxKnown != 0 ? r->box : nullptr);
    // The two calls count differently: the index list starts at an index, the plain list at a
    // byte. A first of 6 with a stride of 20 is passed as 6 or as 120.
    if (indexed) Graphics::SubmitIndexedVertexBuffer(primitive, int(count), first, r->format, tex, r->indexed);
    else Graphics::SubmitVertexBuffer(primitive, int(count), first * stride, r->format, tex, r->device);
}

// Draws a frozen triangle list's range without the runs of vertices wholly
// off the view: they cover no pixel, and the runs that stay draw in their
// order. Runs split whole triangles only when the range starts on one of
// their boundaries (a multiple of 3 from the buffer's start).
void SubmitFrozenCulled(VertexBufferRecord* r, bool indexed, const VertexFormat* f, DeviceTexture* tex, uint32_t first,
                        uint32_t count) {
    // Joins neighbouring blocks that are on the view into one draw. With four blocks and the third
    // off the view, it submits blocks 0 and 1 together, then block 3.
    const uint32_t end = first + count;
    const uint32_t stride = f->stride;
    uint32_t runStart = first;
    bool inRun = false;
    // Starts at the block that holds first, not at block 0, and stops at the first block beyond
    // the range.
    for (uint32_t b = first / kVertexCullBlock; b < r->blockCount && b * kVertexCullBlock < end; ++b) {
        // The first block may begin before the range, so its start is moved up to first.
        const uint32_t from = b * kVertexCullBlock > first ? b * kVertexCullBlock : first;
        const bool off = view_cull::BoxOffView(r->blockBoxes[b], 0.0f);
        if (!off && !inRun) runStart = from, inRun = true;
        if (off && inRun) {
            SubmitFrozen(r, indexed, 4, tex, runStart, from - runStart, stride);
            inRun = false;
        }
    }
    // Vertices past the boxed ones (none were written there) are not known
    // to be off the view.
    const uint32_t boxed = r->blockCount * kVertexCullBlock;
    // Reopens a run for the tail when the last box was off the view. If a run is already open it
    // simply extends over the tail to end.
    if (!inRun && end > boxed) runStart = boxed > first ? boxed : first, inRun = true;
    if (inRun) SubmitFrozen(r, indexed, 4, tex, runStart, end - runStart, stride);
}

// The cover of a frozen list of flat opaque rectangles (RectCover.h) as an
// indexed device buffer: four corners and six indices a rectangle, in the
// list's order. Made only for a format of a 2D float position and a colour
// and when at most three quarters of the rectangles stay; else coverState 2.
void BuildCover(VertexBufferRecord* r) {
    Graphics::DeleteDeviceVertexBuffer(r->cover);
    r->cover = nullptr;
    delete[] r->coverBoxes;
    r->coverBoxes = nullptr;
    r->coverBlocks = 0;
    r->coverIndices = 0;
    // Set before the tests so that giving up at any point below is remembered and SubmitRange does
    // not try again.
    r->coverState = 2;
    const VertexFormat* f = VertexFormat_Get(r->format);
    // Exactly two elements are asked for because the new vertices are made from position and
    // colour alone; data of a third element would be lost.
    if (f == nullptr || f->elementCount != 2 || f->stride == 0 || r->data == nullptr) return;
    int32_t pos = -1, colour = -1;
    for (uint32_t e = 0; e < 2; ++e) {
        const VertexFormatElement& el = f->elements[e];
        if (el.usage == 1 && el.type == 2) pos = int32_t(el.offset);
        if (el.usage == 2 && el.type == 5) colour = int32_t(el.offset);
    }
    const uint32_t stride = f->stride;
    const uint32_t count = r->vertexCount;
    // Both elements must be present and the vertices must be completely written, since the
    // rectangles are read from the bytes of all of them.
    if (pos < 0 || colour < 0 || uint64_t(count) * stride != r->used) return;
    std::vector<rect_cover::Rect> rects;
    if (!rect_cover::Build(r->data, stride, count, uint32_t(pos), uint32_t(colour), rects)) return;
    const uint64_t n = rects.size();
    // From 600 vertices, which are 100 rectangles, a cover of 75 is accepted (300 against 300) and
    // one of 76 is not.
    if (n * 4 > uint64_t(count / 6) * 3) return;
    std::vector<uint8_t> vertices(size_t(n) * 4 * stride, 0);
    std::vector<uint32_t> indices(size_t(n) * 6);
    for (size_t i = 0; i < n; ++i) {
        const rect_cover::Rect& q = rects[i];
        // Corner order is 0 at x0,y0, 1 at x1,y0, 2 at x0,y1 and 3 at x1,y1; the index pattern
        // below depends on it.
        const float corners[4][2] = {{q.x0, q.y0}, {q.x1, q.y0}, {q.x0, q.y1}, {q.x1, q.y1}};
        for (size_t k = 0; k < 4; ++k) {
            uint8_t* v = vertices.data() + (i * 4 + k) * stride;
            // Copies go to the format's own offsets, so the colour may come before the position.
            std::memcpy(v + pos, corners[k], 8);
            std::memcpy(v + colour, &q.colour, 4);
        }
        const uint32_t base = uint32_t(i * 4);
        // Two triangles that share the edge between corners 1 and 2. For the second rectangle base
        // is 4, giving 4, 5, 6, 5, 7, 6.
        const uint32_t tri[6] = {base, base + 1, base + 2, base + 1, base + 3, base + 2};
        std::memcpy(&indices[i * 6], tri, sizeof tri);
    }
    r->cover = Graphics::NewDeviceVertexBuffer();
    if (!Graphics::CreateIndexedVertexBuffer(r->cover, r->format, vertices.data(), uint32_t(n * 4), indices.data(),
                                             uint32_t(n * 6))) {
        Graphics::DeleteDeviceVertexBuffer(r->cover);
        r->cover = nullptr;
        return;
    }
    r->coverIndices = uint32_t(n * 6);
    // Six indices make a rectangle, so one box covers kVertexCullBlock indices. The block length
    // has to stay a multiple of 6, or the starts SubmitCover computes would no longer match these
    // boxes.
    constexpr uint32_t kRectsABlock = kVertexCullBlock / 6;
    r->coverBlocks = uint32_t((n + kRectsABlock - 1) / kRectsABlock);
    r->coverBoxes = new float[r->coverBlocks][4];
    for (uint32_t b = 0; b < r->coverBlocks; ++b) {
        float* box = r->coverBoxes[b];
        // Begins inside out, so the first rectangle's edges replace all four values.
        box[0] = box[1] = INFINITY, box[2] = box[3] = -INFINITY;
        for (size_t i = size_t(b) * kRectsABlock; i < n && i < size_t(b + 1) * kRectsABlock; ++i) {
            box[0] = std::fmin(box[0], rects[i].x0), box[1] = std::fmin(box[1], rects[i].y0);
            box[2] = std::fmax(box[2], rects[i].x1), box[3] = std::fmax(box[3], rects[i].y1);
        }
    }
    // Reached only with both the device buffer and its boxes in place. After the device buffers
    // are released the state stays 1, which lets SubmitRange build the cover again.
    r->coverState = 1;
}

// Draws a record's cover without its runs wholly off the view.
void SubmitCover(VertexBufferRecord* r) {
    // Runs are counted in indices, not rectangles. Block b starts at b * kVertexCullBlock, and
    // blocks on the view that follow each other go out as one draw.
    uint32_t runStart = 0;
    bool inRun = false;
    for (uint32_t b = 0; b < r->coverBlocks; ++b) {
        const uint32_t from = b * kVertexCullBlock;
        const bool off = view_cull::BoxOffView(r->coverBoxes[b], 0.0f);
        if (!off && !inRun) runStart = from, inRun = true;
        if (off && inRun) {
            view_cull::SetSubmitBox(r->boxKnown != 0 ? r->box : nullptr);
            Graphics::SubmitIndexedVertexBuffer(4, int(from - runStart), runStart, r->format, nullptr, r->cover);
            inRun = false;
        }
    }
    if (inRun) {
        // The closing run ends at coverIndices, as the last block may be only partly filled.
        view_cull::SetSubmitBox(r->boxKnown != 0 ? r->box : nullptr);
        Graphics::SubmitIndexedVertexBuffer(4, int(r->coverIndices - runStart), runStart, r->format, nullptr, r->cover);
    }
}

}  // namespace vertex_buffer

// Turns a finished record into one that is only drawn. Returns 0, or -1 with the record unchanged
// when it is null, already frozen or has no usable format. That format is the one set by End or by
// a fill or update, not the one being built.
int32_t VertexBuffer_Freeze(VertexBufferRecord* r) {
    if (r == nullptr || r->frozen) return -1;
    const uint32_t stride = StrideOf(r->format);
    if (stride == 0) return -1;
    // At most the complete vertices go up, and never more than was written.
    uint64_t bytes = uint64_t(r->vertexCount) * stride;
    // Drops an unfinished last vertex: 5 vertices of 20 bytes with used at 108 leave 100. If less
    // was written than vertexCount claims, used stays the limit.
    if (bytes > r->used) bytes = r->used;
    r->frozen = 1;
    // The bytes stay (never written again) so that a new device can get
    // its buffer back.
    r->used = uint32_t(bytes);
    // 0 means that indexing has not been tried. BuildIndexed reads used and vertexCount, so it has
    // to follow the trimming above.
    r->indexState = 0;
    vertex_buffer::BuildIndexed(r);
    // The list goes up now only when there is no index list; else on the
    // first draw that needs it.
    if (r->indexed == nullptr) vertex_buffer::BuildDevice(r);
    vertex_buffer::FindBox(r);
    return 0;
}

// Replaces the contents with bytes from a script buffer and gives the record the format at once,
// without Begin and End. A negative count takes all used bytes; otherwise count vertices are read
// from byteOffset. False leaves the format and counts as they were.
bool VertexBuffer_FillFromBuffer(VertexBufferRecord* r, IBuffer* buffer, const VertexFormat* f, int64_t byteOffset,
                                 int64_t count) {
    if (r == nullptr || buffer == nullptr || f == nullptr || r->frozen) return false;
    const uint64_t stride = f->stride;
    if (stride == 0) {
        Error_Raise("vertex buffer: the vertex format has no elements");
        return false;
    }
    uint64_t bytes;
    uint32_t vertices;
    if (count < 0) {
        if (byteOffset != 0) {
            Error_Raise("vertex buffer: a negative vertex count needs a byte offset of 0");
            return false;
        }
        // The whole used size is copied but only full vertices count: 100 bytes with a stride of
        // 12 give 8 vertices, with used at 100.
        bytes = buffer->m_UsedSize;
        if (!VertexBuffer_Resize(r, uint32_t(bytes))) return false;
        if (bytes > 0) std::memcpy(r->data, buffer->m_pData, size_t(bytes));
        vertices = uint32_t(bytes / stride);
    } else {
        bytes = uint64_t(count) * stride;
        if (bytes > kMaxBytes || !VertexBuffer_Resize(r, uint32_t(bytes))) return false;
        // Cleared before the copy, so vertices the source has no bytes for read as zeros instead
        // of older contents.
        if (bytes > 0) std::memset(r->data, 0, size_t(bytes));
        // The final argument is true for a buffer of the wrap kind, whose reads may run on past
        // its end.
        Memory_CopyWrapped(r->data, int64_t(bytes), buffer->m_pData, buffer->m_Size, byteOffset, int64_t(bytes), 0,
                           false, buffer->m_Kind == buffer_wrap);
        vertices = uint32_t(count);
    }
    // Abandons any vertex or build in progress, as its offsets belong to the replaced contents.
    r->writtenMask = 0;
    r->buildingFormat = kVertexFormatNone;
    r->buildingRecord = nullptr;
    r->format = f->id;
    r->used = uint32_t(bytes);
    r->elementIndex = 0;
    r->elementCount = f->elementCount;
    r->vertexCount = vertices;
    return true;
}

// Draws count vertices from first. Frozen records go straight to the device from their cover,
// index list or plain list; the others are copied into the dynamic batch, in pieces when they are
// too large. Texture is a handle as ResolveTexture reads it.
void VertexBuffer_SubmitRange(int32_t index, int32_t primitive, int64_t texture, int32_t first, int32_t count) {
    VertexBufferRecord* r = VertexBuffer_Get(index);
    if (r == nullptr) {
        Error_Raise("Vertex Submit being passed an invalid buffer index");
        return;
    }
    if (first < 0 || uint32_t(first) > r->vertexCount) return;
    // A negative or too large count means up to the end: with 100 vertices and first at 90, a
    // count of 20 becomes 10. If first equals vertexCount nothing is left and the next line
    // returns.
    if (count < 0 || uint64_t(first) + uint32_t(count) > r->vertexCount) count = int32_t(r->vertexCount - uint32_t(first));
    if (count <= 0) return;
    DeviceTexture* tex = nullptr;
    if (!ResolveTexture(texture, &tex)) return;
    const VertexFormat* f = VertexFormat_Get(r->format);
    if (r->frozen) {
        // Type 6 is not drawn from frozen buffers. The strict builtins raise an error for it
        // earlier; here it passes silently.
        if (primitive == 6) return;
        if (f == nullptr) {
            Error_Raise("vertex_submit: vertex format invalid");
            return;
        }
        // Triangles wholly beyond the view cover no pixel.
        if (primitive >= 4 && r->boxKnown && view_cull::BoxOffView(r->box, 0.0f)) return;
        // A whole list of flat opaque rectangles draws its cover where
        // overdraw cannot show.
        if (primitive == 4 && first == 0 && uint32_t(count) == r->vertexCount && tex == nullptr && r->coverState != 2 &&
            rect_cover::DrawsExactly()) {
            // Made on the first draw that can use it, and again after its device buffer was
            // released. A refusal leaves cover null and the ordinary path below is taken.
            if (r->cover == nullptr) vertex_buffer::BuildCover(r);
            if (r->cover != nullptr) {
                // What is already waiting in the batch goes out first, as this draw bypasses the
                // batch and would otherwise come before it.
                Graphics::Flush();
                vertex_buffer::SubmitCover(r);
                return;
            }
        }
        // The index list draws the same vertices in the same order; a user
        // shader may read the vertex number, which it does not keep.
        const bool builtIn = GR_Shader_Current() == nullptr;
        // State 1 without a buffer means the index list was worth having and was released, so it
        // is built again here.
        if (builtIn && r->indexState == 1 && r->indexed == nullptr) vertex_buffer::BuildIndexed(r);
        const bool indexed = builtIn && r->indexed != nullptr;
        // The plain list is made when first needed, for instance when a user shader draws a record
        // that has had only an index list.
        if (!indexed && r->device == nullptr) vertex_buffer::BuildDevice(r);
        if (!indexed && r->device == nullptr) return;
        Graphics::Flush();
        // Leaving out blocks needs a triangle list that starts on a whole triangle, since blocks
        // are cut from the buffer's start. Other draws go out in one piece.
        if (primitive == 4 && r->blockBoxes != nullptr && first % 3 == 0 && builtIn) {
            vertex_buffer::SubmitFrozenCulled(r, indexed, f, tex, uint32_t(first), uint32_t(count));
            return;
        }
        vertex_buffer::SubmitFrozen(r, indexed, primitive, tex, uint32_t(first), uint32_t(count), f->stride);
        return;
    }
    if (f == nullptr || f->stride == 0 || r->data == nullptr) {
        Error_Raise("vertex_submit: vertex format invalid");
        return;
    }
    // Without a user shader the built-in one needs position and colour in the format; a user
    // shader may do with other elements.
    if (GR_Shader_Current() == nullptr && !Graphics::FormatHasPositionAndColour(f->usageMask)) {
        Error_Raise(
            "vertex_submit: vertex format not supported by fixed function emulation (at a minimum you need position "
            "and colour)");
        return;
    }
    const uint64_t stride = f->stride;
    const int32_t maxVerts = Graphics::GetMaxBatchVerts();
    const uint64_t maxBytes = uint64_t(Graphics::GetDynamicVertexBufferSize());
    const uint8_t* from = r->data + uint64_t(first) * stride;
    // Both limits are strict, so a draw that exactly equals one of them takes the splitting path.
    if (uint64_t(count) * stride < maxBytes && count < maxVerts) {
        void* to = Graphics::AllocVerts(primitive, tex, r->format, count);
        // When the batch gives no room the draw is skipped without a message.
        if (to != nullptr) std::memcpy(to, from, size_t(uint64_t(count) * stride));
        return;
    }
    const int32_t multiple = ListMultiple(primitive);
    if (multiple == 0) {
        g_DebugConsole->Output("vertex_submit()::size exceeds maximum allowable size\n");
        return;
    }
    int64_t chunk = int64_t(maxBytes / stride);
    if (chunk > maxVerts) chunk = maxVerts;
    // Cuts the piece to whole primitives: 1000 bytes with a stride of 20 hold 50 vertices, which
    // become 48 for triangles, so no triangle is torn between two pieces.
    chunk -= chunk % multiple;
    // A piece of 0 vertices would keep the loop below from ever ending.
    if (chunk <= 0) return;
    int64_t remaining = count;
    while (remaining > 0) {
        const int64_t piece = remaining < chunk ? remaining : chunk;
        void* to = Graphics::AllocVerts(primitive, tex, r->format, int(piece));
        if (to != nullptr) std::memcpy(to, from, size_t(uint64_t(piece) * stride));
        from += uint64_t(piece) * stride;
        remaining -= piece;
    }
}

// Returns the number of live buffers. The highest live index is -1 when there are none, and either
// output may be null.
int32_t VertexBuffer_GetStats(int32_t* highestIndex, int32_t* tableSize) {
    int32_t live = 0, highest = -1;
    for (int32_t i = 0; i < g_VertexBufferCount; ++i) {
        if (VertexBuffer_Get(i) != nullptr) {
            ++live;
            highest = i;
        }
    }
    if (highestIndex != nullptr) *highestIndex = highest;
    if (tableSize != nullptr) *tableSize = g_VertexBufferCount;
    return live;
}

// Gives up the device side of the buffers and keeps their bytes, boxes and states, from which
// SubmitRange builds what it needs at the next draw.
void VertexBuffer_ReleaseDeviceBuffers() {
    for (int32_t i = 0; i < g_VertexBufferCount; ++i) {
        VertexBufferRecord* r = VertexBuffer_Get(i);
        if (r == nullptr) continue;
        Graphics::DeleteDeviceVertexBuffer(r->device);
        Graphics::DeleteDeviceVertexBuffer(r->indexed);
        Graphics::DeleteDeviceVertexBuffer(r->cover);
        // The null pointers are what tells SubmitRange to build again; left as they were, they
        // would name deleted buffers.
        r->device = nullptr;
        r->indexed = nullptr;
        r->cover = nullptr;
    }
}

// --- direct entry points --------------------------------------------------------------

namespace vertex_buffer {

// vertex_begin's checks and effect; false after a message.
bool Begin(int32_t index, uint32_t formatId) {
    VertexBufferRecord* r = VertexBuffer_Get(index);
    if (r == nullptr || r->frozen) {
        Error_Raise("Illegal vertex buffer specified");
        return false;
    }
    VertexFormat* f = VertexFormat_Get(formatId);
    if (f == nullptr) {
        Error_Raise("Illegal vertex format specified");
        return false;
    }
    r->writtenMask = 0;
    r->buildingFormat = f->id;
    // Writing restarts at the front of the same block. The capacity is kept, so refilling a buffer
    // of similar size needs no new memory.
    r->used = 0;
    r->vertexCount = 0;
    r->elementIndex = 0;
    r->elementCount = f->elementCount;
    // Kept for the writers, which then need no format lookup for each element. It must be null
    // again when building ends.
    r->buildingRecord = f;
    return true;
}

void End(int32_t index) {
    VertexBufferRecord* r = VertexBuffer_Get(index);
    if (r == nullptr || r->frozen) {
        Error_Raise("Illegal vertex buffer specified.");
        return;
    }
    // Catches a vertex the strict writers left incomplete and keeps the build open so that it can
    // be finished. The lenient writers do not use this mask.
    if (r->writtenMask != 0) {
        Error_Raise("Must finish writing vertex before end.");
        return;
    }
    // Only now does the new format count for drawing and freezing; until here format holds what it
    // had before Begin.
    r->format = r->buildingFormat;
    r->buildingFormat = kVertexFormatNone;
    r->buildingRecord = nullptr;
}

}  // namespace vertex_buffer

void VertexBuffer_Begin(int32_t index, uint32_t formatId) { vertex_buffer::Begin(index, formatId); }

// Uses the lenient store whichever builders are selected, so calls must follow the format's order
// and an element that is not 8 bytes long is left unwritten.
void VertexBuffer_Position(int32_t index, float x, float y) {
    uint8_t bytes[8];
    std::memcpy(bytes, &x, 4);
    std::memcpy(bytes + 4, &y, 4);
    LenientStore(VertexBuffer_Get(index), bytes, 8);
}

// Shares the order and size rule of VertexBuffer_Position, here for an element of 4 bytes; the
// alpha is clamped by ColourWord.
void VertexBuffer_Colour(int32_t index, uint32_t colour, double alpha) {
    const uint32_t v = ColourWord(colour, alpha);
    uint8_t bytes[4];
    std::memcpy(bytes, &v, 4);
    LenientStore(VertexBuffer_Get(index), bytes, 4);
}

void VertexBuffer_End(int32_t index) { vertex_buffer::End(index); }

void VertexBuffer_Submit(int32_t index, int32_t primitive, int64_t texture, int32_t first, int32_t count) {
    VertexBuffer_SubmitRange(index, primitive, texture, first, count);
}

// --- builtins -----------------------------------------------------------------------------

namespace vertex_buffer {

void F_VertexCreateBuffer(RValue& r, CInstance*, CInstance*, int32_t argc, RValue*) {
    SetUndefined(r);
    if (argc != 0) {
        Error_Raise("vertex_create_buffer: Illegal argument count");
        return;
    }
    // A failed creation returns -1, which becomes a handle that names no buffer.
    SetHandle(r, VertexBuffer_Create(32768));
}

void F_VertexCreateBufferExt(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const uint32_t size = Arg_GetUInt32(argc, args, 0);
    // Small requests are raised to 256 bytes, so a size of 0 is accepted.
    SetHandle(r, VertexBuffer_Create(size > 256 ? size : 256));
}

void F_VertexDeleteBuffer(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // The result is -1 after a successful delete as well; it does not tell success from failure.
    SetNumber(r, -1.0);
    if (argc != 1) {
        Error_Raise("vertex_delete_buffer: Illegal argument count");
        return;
    }
    const int32_t index = IndexArg(argc, args, 0);
    if (VertexBuffer_Get(index) == nullptr) {
        Error_Raise("vertex_delete_buffer: Invalid vertex buffer specified");
        return;
    }
    VertexBuffer_Delete(index);
}

void F_VertexBegin(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetUndefined(r);
    const int32_t index = IndexArg(argc, args, 0);
    const uint32_t format = uint32_t(Arg_GetRefValue(argc, args, 1, kRefTypeVertexFormat, false));
    Begin(index, format);
}

void F_VertexEnd(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetUndefined(r);
    End(IndexArg(argc, args, 0));
}

// The checks of strict vertex_submit and vertex_submit_ext; the record or null.
VertexBufferRecord* SubmitChecks(const char* name, int32_t need, int32_t argc, const RValue* args, int32_t* primitive) {
    if (argc != need) {
        Error_Raise("%s: Illegal argument count", name);
        return nullptr;
    }
    VertexBufferRecord* r = VertexBuffer_Get(IndexArg(argc, args, 0));
    if (r == nullptr) {
        Error_Raise("%s: Illegal vertex buffer specified.", name);
        return nullptr;
    }
    // Holds for a buffer that has never been given a format by vertex_end, a fill or an update.
    if (r->format == kVertexFormatNone) {
        Error_Raise("%s: Must finish with vertex_end() before submitting.", name);
        return nullptr;
    }
    *primitive = Arg_GetInt32(argc, args, 1);
    // Types run from 1 to 6, and 6 is refused for frozen buffers, which SubmitRange would skip
    // silently.
    if (*primitive < 1 || *primitive > 6 || (*primitive == 6 && r->frozen)) {
        Error_Raise("%s: Primitive type error.", name);
        return nullptr;
    }
    return r;
}

void F_VertexSubmitStrict(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetNumber(r, -1.0);
    int32_t primitive = 0;
    if (SubmitChecks("vertex_submit", 3, argc, args, &primitive) == nullptr) return;
    // The count of -1 asks for all vertices. The texture is read as number or pointer because a
    // handle can be an id or the address of a page entry.
    VertexBuffer_SubmitRange(IndexArg(argc, args, 0), primitive, Arg_GetNumberOrPtr(argc, args, 2), 0, -1);
}

void F_VertexSubmitExtStrict(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetNumber(r, -1.0);
    int32_t primitive = 0;
    if (SubmitChecks("vertex_submit_ext", 5, argc, args, &primitive) == nullptr) return;
    const int32_t first = Arg_GetInt32(argc, args, 3);
    // Reported here because SubmitRange only returns silently for a negative start.
    if (first < 0) {
        Error_Raise("vertex_submit_ext: offset cannot be a negative number!");
        return;
    }
    VertexBuffer_SubmitRange(IndexArg(argc, args, 0), primitive, Arg_GetNumberOrPtr(argc, args, 2), first,
                             Arg_GetInt32(argc, args, 4));
}

// Adds no checks of its own: a missing buffer is still reported by SubmitRange, while an unfit
// range or type may simply draw nothing.
void F_VertexSubmitLenient(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetNumber(r, -1.0);
    VertexBuffer_SubmitRange(IndexArg(argc, args, 0), Arg_GetInt32(argc, args, 1), Arg_GetNumberOrPtr(argc, args, 2),
                             0, -1);
}

void F_VertexSubmitExtLenient(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetNumber(r, -1.0);
    const int32_t first = Arg_GetInt32(argc, args, 3);
    if (first < 0) {
        Error_Raise("vertex_submit_ext: offset cannot be a negative number!");
        return;
    }
    VertexBuffer_SubmitRange(IndexArg(argc, args, 0), Arg_GetInt32(argc, args, 1), Arg_GetNumberOrPtr(argc, args, 2),
                             first, Arg_GetInt32(argc, args, 4));
}

void F_VertexFreezeStrict(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetNumber(r, -1.0);
    if (argc != 1) {
        Error_Raise("vertex_freeze: Illegal argument count");
        return;
    }
    VertexBufferRecord* v = VertexBuffer_Get(IndexArg(argc, args, 0));
    if (v == nullptr || v->frozen) {
        Error_Raise("vertex_freeze: Illegal vertex buffer specified.");
        return;
    }
    // Freezing during a build would leave vertices that the format in force does not describe, so
    // vertex_end has to come first.
    if (v->buildingFormat != kVertexFormatNone) {
        Error_Raise("vertex_freeze: must end the vertex builder first");
        return;
    }
    SetNumber(r, double(VertexBuffer_Freeze(v)));
}

// A missing or already frozen buffer gives -1 without a message, straight from
// VertexBuffer_Freeze.
void F_VertexFreezeLenient(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetNumber(r, double(VertexBuffer_Freeze(VertexBuffer_Get(IndexArg(argc, args, 0)))));
}

void F_VertexGetNumber(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetNumber(r, 0.0);
    if (argc != 1) {
        Error_Raise("vertex_get_number: Illegal argument count");
        return;
    }
    VertexBufferRecord* v = VertexBuffer_Get(IndexArg(argc, args, 0));
    if (v == nullptr) {
        Error_Raise("vertex_get_number: specified vertex buffer doesn't exists");
        return;
    }
    // Counts complete vertices; one still being written is not included.
    SetNumber(r, double(v->vertexCount));
}

void F_VertexGetBufferSize(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetNumber(r, -1.0);
    VertexBufferRecord* v = VertexBuffer_Get(IndexArg(argc, args, 0));
    if (v == nullptr) {
        Error_Raise("Vertex Buffer index is out of range");
        return;
    }
    // This is the size of the block in bytes, not what was written: a new buffer from
    // vertex_create_buffer reports 32768.
    SetNumber(r, double(v->capacity));
}

void F_VertexBufferExists(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_FreeIfCounted(&r);
    const int32_t index =
        static_cast<int32_t>(static_cast<uint32_t>(Arg_GetRefValue(argc, args, 0, kRefTypeVertexBuffer, true)));
    RValue_FromBool(&r, VertexBuffer_Get(index) != nullptr);
}

// A byte position is aligned when it falls at a 4-byte component of some
// element of the vertex it lies in.
bool Aligned(const VertexFormat* f, uint64_t p) {
    if (f == nullptr || f->stride == 0) return false;
    // Reduced to a position within one vertex. With a stride of 20 and a position of two floats at
    // offset 0, byte 44 gives 4 and is aligned, while byte 46 gives 6 and is not. The end of a
    // vertex gives 0 and so counts as the next one's start.
    const uint64_t q = p % f->stride;
    for (uint32_t i = 0; i < f->elementCount; ++i) {
        const VertexFormatElement& e = f->elements[i];
        const uint64_t size = VertexFormat_TypeSize(e.type);
        if (q >= e.offset && q < e.offset + size && (q - e.offset) % 4 == 0) return true;
    }
    return false;
}

// The record after an update wrote up to end bytes.
void AfterUpdate(VertexBufferRecord* r, const VertexFormat* f, uint64_t end) {
    // Ends any build in progress; the update has set the contents under the record's own format.
    r->writtenMask = 0;
    r->buildingFormat = kVertexFormatNone;
    r->buildingRecord = nullptr;
    // Used and vertexCount only grow, so an update in the middle keeps the vertices behind it. An
    // end of 50 with a stride of 20 counts 2 whole vertices. The stride must not be 0, which both
    // callers have ruled out.
    if (end > r->used) r->used = uint32_t(end);
    r->elementIndex = 0;
    const uint64_t vertices = end / f->stride;
    if (vertices > r->vertexCount) r->vertexCount = uint32_t(vertices);
    r->elementCount = f->elementCount;
}

// Grows the data to exactly end bytes when smaller; false when it cannot.
bool EnsureCapacity(VertexBufferRecord* r, uint64_t end) {
    // Grows to just the size asked for, unlike Reserve, which adds spare room for further
    // vertices.
    if (end <= r->capacity) return true;
    return end <= kMaxBytes && VertexBuffer_Resize(r, uint32_t(end));
}

void F_VertexCreateBufferFromBuffer(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetHandle(r, -1);
    if (argc != 2) {
        Error_Raise("vertex_create_buffer_from_buffer: Illegal argument count");
        return;
    }
    IBuffer* buffer = Buffer_Get(Arg_GetRef(argc, args, 0, 0x08000001, g_BufferCapacity, nullptr, true, false));
    if (buffer == nullptr) {
        Error_Raise("vertex_create_buffer_from_buffer: specified buffer doesn't exists");
        return;
    }
    const VertexFormat* f = VertexFormat_Get(uint32_t(Arg_GetRefValue(argc, args, 1, kRefTypeVertexFormat, false)));
    if (f == nullptr) {
        Error_Raise("vertex_create_buffer_from_buffer: specified vertex format doesn't exist");
        return;
    }
    // At least 256 bytes at creation; the fill then resizes the block to the source's used size
    // exactly.
    const int32_t index = VertexBuffer_Create(buffer->m_UsedSize > 256 ? buffer->m_UsedSize : 256);
    if (index < 0 || !VertexBuffer_FillFromBuffer(VertexBuffer_Get(index), buffer, f, 0, -1)) {
        // Removes the half-made buffer, so a failed fill leaves no slot taken. An index of -1 is
        // ignored.
        VertexBuffer_Delete(index);
        Error_Raise("vertex_create_buffer_from_buffer: could not create vertex buffer");
        return;
    }
    SetHandle(r, index);
}

void F_VertexCreateBufferFromBufferExt(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetHandle(r, -1);
    if (argc != 4) {
        Error_Raise("vertex_create_buffer_from_buffer_ext: Illegal argument count");
        return;
    }
    IBuffer* buffer = Buffer_Get(Arg_GetRef(argc, args, 0, 0x08000001, g_BufferCapacity, nullptr, true, false));
    if (buffer == nullptr) {
        Error_Raise("vertex_create_buffer_from_buffer_ext: specified buffer doesn't exists");
        return;
    }
    const VertexFormat* f = VertexFormat_Get(uint32_t(Arg_GetRefValue(argc, args, 1, kRefTypeVertexFormat, false)));
    if (f == nullptr) {
        Error_Raise("vertex_create_buffer_from_buffer_ext: specified vertex format doesn't exist");
        return;
    }
    const int64_t offset = Arg_GetInt32(argc, args, 2);
    const int64_t count = Arg_GetInt32(argc, args, 3);
    // Sized to what the fill will ask for, so its resize finds the capacity already right. A
    // negative count starts from 0 bytes and lets the fill take the whole source, which it allows
    // only at offset 0.
    const uint64_t bytes = count > 0 ? uint64_t(count) * f->stride : 0;
    const int32_t index = bytes <= kMaxBytes ? VertexBuffer_Create(uint32_t(bytes)) : -1;
    if (index < 0 || !VertexBuffer_FillFromBuffer(VertexBuffer_Get(index), buffer, f, offset, count)) {
        VertexBuffer_Delete(index);
        Error_Raise("vertex_create_buffer_from_buffer_ext: could not create vertex buffer");
        return;
    }
    SetHandle(r, index);
}

void F_VertexUpdateBufferFromBuffer(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetUndefined(r);
    if (argc < 3 || argc > 5) {
        Error_Raise("vertex_update_buffer_from_buffer: Illegal argument count");
        return;
    }
    VertexBufferRecord* v = VertexBuffer_Get(IndexArg(argc, args, 0));
    if (v == nullptr) {
        Error_Raise("vertex_update_buffer_from_buffer: Vertex Buffer index is out of range");
        return;
    }
    // Both offsets and the size are in bytes here, whereas the update from another vertex buffer
    // counts vertices.
    const int64_t destination = Arg_GetInt32(argc, args, 1);
    if (destination < 0) {
        Error_Raise("vertex_update_buffer_from_buffer: destination offset must be a positive number");
        return;
    }
    IBuffer* buffer = Buffer_Get(Arg_GetRef(argc, args, 2, 0x08000001, g_BufferCapacity, nullptr, true, false));
    if (buffer == nullptr) {
        Error_Raise("vertex_update_buffer_from_buffer: specified buffer doesn't exists");
        return;
    }
    const int64_t source = argc > 3 ? Arg_GetInt32(argc, args, 3) : 0;
    if (source < 0) {
        Error_Raise("vertex_update_buffer_from_buffer: source offset must be a positive number");
        return;
    }
    if (v->frozen) {
        Error_Raise("vertex_update_buffer_from_buffer: cannot update a frozen vertex buffer");
        return;
    }
    const VertexFormat* f = VertexFormat_Get(v->format);
    if (v->format == kVertexFormatNone || f == nullptr) {
        Error_Raise("vertex_update_buffer_from_buffer: unknown vertex buffer format");
        return;
    }
    int64_t size = argc > 4 ? Arg_GetInt32(argc, args, 4) : -1;
    const int64_t used = buffer->m_UsedSize;
    if (size < 0) size = used;
    // Cut to what the source has left: 100 used bytes from offset 40 with a size of 80 copy 60. A
    // source offset at or past the end leaves nothing and returns without a message.
    const int64_t bytes = size < used - source ? size : used - source;
    if (bytes <= 0) return;
    if (!Aligned(f, uint64_t(destination))) {
        Error_Raise("vertex_update_buffer_from_buffer: destination offset must be aligned to a vertex element");
        return;
    }
    const uint64_t end = uint64_t(destination) + uint64_t(bytes);
    // The end must be aligned too, so that the last 4-byte component is not left half old and half
    // new.
    if (!Aligned(f, end)) {
        Error_Raise("vertex_update_buffer_from_buffer: destination size must be aligned to a vertex element");
        return;
    }
    if (!EnsureCapacity(v, end)) return;
    std::memmove(v->data + destination, buffer->m_pData + source, size_t(bytes));
    AfterUpdate(v, f, end);
}

void F_VertexUpdateBufferFromVertex(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    SetUndefined(r);
    if (argc < 3 || argc > 5) {
        Error_Raise("vertex_update_buffer_from_vertex: Illegal argument count");
        return;
    }
    VertexBufferRecord* d = VertexBuffer_Get(IndexArg(argc, args, 0));
    if (d == nullptr) {
        Error_Raise("vertex_update_buffer_from_vertex: destination vertex buffer index is out of range");
        return;
    }
    const int64_t dstVertex = Arg_GetInt32(argc, args, 1);
    if (dstVertex < 0) {
        Error_Raise("vertex_update_buffer_from_buffer: destination vertex must be a positive number");
        return;
    }
    VertexBufferRecord* s = VertexBuffer_Get(IndexArg(argc, args, 2));
    if (s == nullptr) {
        Error_Raise("vertex_update_buffer_from_vertex: source vertex buffer index is out of range");
        return;
    }
    // Ruling this out also means that growing the destination cannot move the source's bytes
    // before the copy.
    if (s == d) {
        Error_Raise("vertex_update_buffer_from_vertex: source and destination cannot be the same vertex buffer");
        return;
    }
    if (d->frozen) {
        Error_Raise("vertex_update_buffer_from_vertex: destination vertex buffer cannot be frozen");
        return;
    }
    if (s->frozen) {
        Error_Raise("vertex_update_buffer_from_vertex: source vertex buffer cannot be frozen");
        return;
    }
    const VertexFormat* f = VertexFormat_Get(s->format);
    if (s->format == kVertexFormatNone || f == nullptr || f->stride == 0) {
        Error_Raise("vertex_update_buffer_from_vertex: unknown source vertex buffer format");
        return;
    }
    if (d->format != kVertexFormatNone) {
        if (!VertexFormat_Equal(VertexFormat_Get(d->format), f)) {
            Error_Raise(
                "vertex_update_buffer_from_vertex: source and destination vertex buffers must use the same vertex "
                "format");
            return;
        }
    } else {
        // A destination without a format takes over the source's, so a freshly created buffer can
        // be filled this way.
        d->format = s->format;
    }
    const int64_t srcVertex = argc > 3 ? Arg_GetInt32(argc, args, 3) : 0;
    if (srcVertex < 0) {
        Error_Raise("vertex_update_buffer_from_buffer: source vertex must be a positive number");
        return;
    }
    int64_t count = argc > 4 ? Arg_GetInt32(argc, args, 4) : -1;
    if (count < 0) count = s->vertexCount;
    const int64_t stride = f->stride;
    // Bytes from srcVertex to the source's last complete vertex: 10 vertices from number 4 leave
    // 6. It is negative when the start lies past the end, and the test on bytes below then
    // returns.
    const int64_t available = (int64_t(s->vertexCount) - srcVertex) * stride;
    const int64_t bytes = count * stride < available ? count * stride : available;
    if (bytes <= 0) return;
    // A start beyond the destination's last vertex is accepted; AfterUpdate then counts the
    // vertices in between as well.
    const uint64_t destination = uint64_t(dstVertex) * uint64_t(stride);
    const uint64_t end = destination + uint64_t(bytes);
    // The source's vertices lie inside its block.
    if (uint64_t(srcVertex) * stride + bytes > s->capacity) return;
    if (!EnsureCapacity(d, end)) return;
    std::memmove(d->data + destination, s->data + srcVertex * stride, size_t(bytes));
    AfterUpdate(d, f, end);
}

}  // namespace vertex_buffer

// Makes the builtins known by name, with the strict versions in force until
// Builtins_SelectVertexBuilders chooses otherwise.
void Builtins_RegisterVertexBuffers() {
    Handle_SetTableHook(kRefTypeVertexBuffer, vertex_buffer::Exists);
    Function_Add("vertex_create_buffer", F_VertexCreateBuffer, 0, 0);
    Function_Add("vertex_create_buffer_ext", F_VertexCreateBufferExt, 1, 0);
    Function_Add("vertex_delete_buffer", F_VertexDeleteBuffer, 1, 0);
    Function_Add("vertex_begin", F_VertexBegin, 2, 0);
    Function_Add("vertex_end", F_VertexEnd, 1, 0);
    for (size_t i = 0; i < sizeof kWriters / sizeof kWriters[0]; ++i)
        Function_Add(kWriters[i].name, Writers::strict[i], kWriters[i].argc, 0);
    Function_Add("vertex_submit", F_VertexSubmitStrict, 3, 0);
    Function_Add("vertex_submit_ext", F_VertexSubmitExtStrict, 5, 0);
    Function_Add("vertex_freeze", F_VertexFreezeStrict, 1, 0);
    Function_Add("vertex_get_number", F_VertexGetNumber, 1, 0);
    Function_Add("vertex_get_buffer_size", F_VertexGetBufferSize, 1, 0);
    Function_Add("vertex_buffer_exists", F_VertexBufferExists, 1, 0);
    Function_Add("vertex_create_buffer_from_buffer", F_VertexCreateBufferFromBuffer, 2, 0);
    Function_Add("vertex_create_buffer_from_buffer_ext", F_VertexCreateBufferFromBufferExt, 4, 0);
    // Registered with -1 instead of a fixed count because it takes 3 to 5 arguments and checks the
    // number itself, as does the next one.
    Function_Add("vertex_update_buffer_from_buffer", F_VertexUpdateBufferFromBuffer, -1, 0);
    Function_Add("vertex_update_buffer_from_vertex", F_VertexUpdateBufferFromVertex, -1, 0);
}

// Replaces functions by name, so registration must have run before. The strict writers track a
// vertex through writtenMask and the lenient ones through elementIndex and used, so the switch
// belongs between whole vertices, not inside one.
void Builtins_SelectVertexBuilders(bool strict) {
    for (size_t i = 0; i < sizeof kWriters / sizeof kWriters[0]; ++i)
        Function_Replace(kWriters[i].name, strict ? Writers::strict[i] : Writers::lenient[i]);
    // Builtins not named here, such as vertex_begin and vertex_end, are the same in both modes.
    Function_Replace("vertex_submit", strict ? F_VertexSubmitStrict : F_VertexSubmitLenient);
    Function_Replace("vertex_submit_ext", strict ? F_VertexSubmitExtStrict : F_VertexSubmitExtLenient);
    Function_Replace("vertex_freeze", strict ? F_VertexFreezeStrict : F_VertexFreezeLenient);
}
