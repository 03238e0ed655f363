// The custom vertex-format table and the vertex_format_* builtins.
#include "runner/Graphics/VertexFormat.h"

#include <cstring>

#include "runner/Code/Arguments.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/Array.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Variable/QXObjectBase.h"

namespace vertex_format {

// Entry of the hash table: formats whose ids share their low seven bits are chained in one bucket.
// The node and its record are separate blocks, so removing a format frees both.
struct Node {
    Node* previous;
    Node* next;
    uint32_t key;
    VertexFormat* record;
};

// Must stay a power of two, because the bucket is taken with the mask kBucketCount - 1. Ids count
// up in their low bits, so 128 formats ended in a row land in 128 different buckets.
constexpr int kBucketCount = 128;
Node* g_bucketHead[kBucketCount];
Node* g_bucketTail[kBucketCount];
int32_t g_entryCount = 0;
// Result of the last VertexFormat_Get, null after a miss. It borrows a record the table owns, so
// code that frees records must clear it too, or a later lookup would read freed memory.
VertexFormat* g_cache = nullptr;
uint32_t g_nextNumber = 0;
// The record between vertex_format_begin and vertex_format_end. It is not in the table yet, so no
// lookup by id finds it, and VertexFormat_DeleteAll has to free it separately.
VertexFormat* g_building = nullptr;
// Bit for the next element: 1, 2, 4 and so on. The shift after the 32nd element leaves 0, which
// AddFixed takes as full; it is also 0 while no format is under construction.
uint32_t g_nextBit = 0;

const char* const kUsageNames[15] = {"INVALID",   "POSITION",     "COLOR", "NORMAL",  "TEXCOORD",
                                     "BLENDWEIGHT", "BLENDINDICES", "PSIZE", "TANGENT", "BINORMAL",
                                     "TESSFACTOR", "POSITIONT",    "FOG",   "DEPTH",   "SAMPLE"};

// Frees the two arrays the record owns before the record itself. Works for a half-built record
// too, whose inputElements are still null. Unlinking the node and clearing g_cache are left to the
// caller.
void FreeRecord(VertexFormat* f) {
    VertexFormat_FreeInputElements(f);
    if (f->elements != nullptr) MemoryManager::Free(f->elements);
    MemoryManager::Free(f);
}

Node* FindNode(uint32_t id) {
    for (Node* n = g_bucketHead[id & (kBucketCount - 1)]; n != nullptr; n = n->next)
        if (n->key == id) return n;
    return nullptr;
}

// Takes the node out of its chain without freeing it. A missing neighbour means the node was the
// head or tail, so the bucket's own pointer moves instead; for a lone node both become null.
void Unlink(Node* n) {
    int b = static_cast<int>(n->key & (kBucketCount - 1));
    if (n->previous != nullptr) n->previous->next = n->next;
    else g_bucketHead[b] = n->next;
    if (n->next != nullptr) n->next->previous = n->previous;
    else g_bucketTail[b] = n->previous;
    --g_entryCount;
}

void SetHandle(RValue& result, uint32_t id) {
    // The ref type fills the high 32 bits and the id the low 32: id 0x1000005 gives
    // 0x0800000301000005. F_GetInfo masks the low half to get the id back.
    result.v64 = static_cast<int64_t>((static_cast<uint64_t>(kRefTypeVertexFormat) << 32) | id);
    result.flags = 0;
    result.kind = VALUE_REF;
}

// The fixed adds: the record under construction and a free element bit are
// required.
void AddFixed(const char* name, uint32_t type, uint32_t usage) {
    // Tested before the bit, since g_nextBit is 0 here as well and would otherwise report too many
    // elements.
    if (g_building == nullptr) {
        Error_Raise("%s(): haven't started a new format.", name);
        return;
    }
    if (g_nextBit == 0) {
        Error_Raise("%s(): Too many elements", name);
        return;
    }
    VertexFormat_AddElement(g_building, type, usage, g_nextBit);
    g_nextBit <<= 1;
}

void F_Begin(RValue& result, CInstance*, CInstance*, int32_t argc, RValue*) {
    RValue_FromReal(&result, -1.0);
    if (argc != 0) {
        Error_Raise("vertex_format_begin(): Illegal argument count");
        return;
    }
    if (g_building != nullptr) {
        Error_Raise("vertex_format_begin(): Can't start a new format, still creating another one.");
        return;
    }
    // The record has to start zero-filled: VertexFormat_AddElement reads elementCount and elements
    // and ORs into the masks without setting them first.
    g_building = static_cast<VertexFormat*>(MemoryManager::Alloc(sizeof(VertexFormat), __FILE__, __LINE__, true));
    g_nextBit = 1;
}

// The two numbers are type, then usage. The 2D and 3D positions differ only in type, so they set
// the same usageMask bit and the batcher picks the same built-in program for both.
void F_AddPosition(RValue&, CInstance*, CInstance*, int32_t, RValue*) { AddFixed("vertex_format_add_position", 2, 1); }
void F_AddPosition3d(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
    AddFixed("vertex_format_add_position_3d", 3, 1);
}
void F_AddColour(RValue&, CInstance*, CInstance*, int32_t, RValue*) { AddFixed("vertex_format_add_colour", 5, 2); }
void F_AddNormal(RValue&, CInstance*, CInstance*, int32_t, RValue*) { AddFixed("vertex_format_add_normal", 3, 3); }
void F_AddTexcoord(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
    AddFixed("vertex_format_add_textcoord", 2, 4);
}

void F_AddCustom(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    int32_t type = Arg_GetInt32(argc, args, 0);
    int32_t usage = Arg_GetInt32(argc, args, 1);
    if (type < 1 || type > 6) {
        Error_Raise("vertex_format_add_custom(): illegal types");
        return;
    }
    if (usage < 1 || usage > 14) {
        Error_Raise("vertex_format_add_custom(): illegal usage");
        return;
    }
    // Blend weights and blend indices are stored as texture coordinates, so they set that
    // usageMask bit and F_GetInfo reports usage 4. After one ordinary texture coordinate, such an
    // element gets semantic index 1 in Graphics::BuildInputElements.
    if (usage == 5 || usage == 6) usage = 4;
    AddFixed("vertex_format_add_custom", static_cast<uint32_t>(type), static_cast<uint32_t>(usage));
}

// Names the record under construction, hands it to the table and returns its handle. A format
// without elements is accepted and keeps stride 0.
void F_End(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    RValue_InitUnset(&result);
    if (g_building == nullptr) {
        Error_Raise("vertex_format_end(): Can't end format, you haven't started one yet.");
        return;
    }
    VertexFormat* f = g_building;
    // The mask keeps the running number out of the custom bit. The first format gets 0x1000000 and
    // the sixth 0x1000005, which goes to bucket 5.
    f->id = kVertexFormatCustomBit | (g_nextNumber++ & 0xFFFFFF);
    auto* n = static_cast<Node*>(MemoryManager::Alloc(sizeof(Node), __FILE__, __LINE__, true));
    n->key = f->id;
    n->record = f;
    int b = static_cast<int>(f->id & (kBucketCount - 1));
    n->previous = g_bucketTail[b];
    if (g_bucketTail[b] != nullptr) g_bucketTail[b]->next = n;
    else g_bucketHead[b] = n;
    g_bucketTail[b] = n;
    ++g_entryCount;
    // Needs the finished element list, as it makes one input element for each; adding elements
    // afterwards would leave the two arrays out of step.
    Graphics::BuildInputElements(f);
    g_building = nullptr;
    g_nextBit = 0;
    SetHandle(result, f->id);
}

void F_Delete(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    uint32_t id = Arg_GetUInt32(argc, args, 0);
    // The pending batch may still use this format, and drawing it looks the record up by id, so it
    // must go out before the record is freed. That lookup can also set g_cache, hence the cache
    // check comes after.
    Graphics::Flush();
    Node* n = FindNode(id);
    if (n == nullptr) return;
    if (g_cache == n->record) g_cache = nullptr;
    Unlink(n);
    FreeRecord(n->record);
    MemoryManager::Free(n);
}

// Searches the table directly, leaving g_cache as it was. A format still being built does not
// count as existing.
void F_Exists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_FromBool(&result, FindNode(Arg_GetUInt32(argc, args, 0)) != nullptr);
}

void F_GetInfo(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_InitUnset(&result);
    int64_t ref = Arg_GetRefValue(argc, args, 0, kRefTypeVertexFormat, false);
    VertexFormat* f = VertexFormat_Get(static_cast<uint32_t>(ref & 0xFFFFFFFF));
    // An unknown id leaves the result unset; this return comes before the root is pushed, so
    // pushes and pops stay balanced.
    if (f == nullptr) return;
    RValue_NewStruct(&result);
    QXObjectBase* s = result.pObj;
    GC_PushRoot(s);
    s->AddReal("stride", static_cast<double>(f->stride), 0);
    s->AddReal("num_elements", static_cast<double>(f->elementCount), 0);
    // With no elements the member is the number 0, not an empty array, so scripts must check
    // num_elements before indexing.
    if (f->elementCount == 0) {
        s->AddReal("elements", 0.0, 0);
    } else {
        RValue list;
        list.pRefArray = Array_Create();
        list.flags = 0;
        list.kind = VALUE_ARRAY;
        for (uint32_t i = 0; i < f->elementCount; ++i) {
            const VertexFormatElement& e = f->elements[i];
            RValue item;
            RValue_NewStruct(&item);
            QXObjectBase* o = item.pObj;
            o->AddReal("usage", static_cast<double>(e.usage), 0);
            o->AddReal("type", static_cast<double>(e.type), 0);
            o->AddReal("size", static_cast<double>(VertexFormat_TypeSize(e.type)), 0);
            o->AddReal("offset", static_cast<double>(e.offset), 0);
            Array_SetElement(&list, &item, s, static_cast<int32_t>(i));
            RValue_FreeIfCounted(&item);
        }
        s->Add("elements", &list, 0);
        RValue_FreeIfCounted(&list);
    }
    GC_PopRoots(1);
}

}  // namespace vertex_format

VertexFormat* VertexFormat_Get(uint32_t id) {
    using vertex_format::g_cache;
    if (g_cache != nullptr && g_cache->id == id) return g_cache;
    vertex_format::Node* n = vertex_format::FindNode(id);
    // A miss empties the cache, so built-in and unknown ids walk their bucket on each call.
    g_cache = n != nullptr ? n->record : nullptr;
    return g_cache;
}

uint32_t VertexFormat_TypeSize(uint32_t type) {
    // Bytes by type. Types 5 and 6 pack four bytes into one 4-byte component, which is why they
    // count as a single component below.
    static const uint32_t kSizes[7] = {0, 4, 8, 12, 16, 4, 4};
    return type < 7 ? kSizes[type] : 0;
}

uint32_t VertexFormat_ComponentCount(uint32_t type) {
    static const uint32_t kCounts[7] = {0, 1, 2, 3, 4, 1, 1};
    return type < 7 ? kCounts[type] : 0;
}

uint32_t VertexFormat_ComponentSize(uint32_t) { return 4; }

const char* VertexFormat_UsageName(uint32_t usage) {
    return usage < 15 ? vertex_format::kUsageNames[usage] : vertex_format::kUsageNames[0];
}

void VertexFormat_AddElement(VertexFormat* format, uint32_t type, uint32_t usage, uint32_t bit) {
    // The offset is the sum of the sizes already present. Float2 position, colour and float2
    // texture coordinates land at 0, 8 and 12, giving stride 20, allMask 7 and usageMask 22.
    uint32_t offset = 0;
    for (uint32_t i = 0; i < format->elementCount; ++i) offset += VertexFormat_TypeSize(format->elements[i].type);
    format->elements = static_cast<VertexFormatElement*>(MemoryManager::ReAlloc(
        format->elements, sizeof(VertexFormatElement) * (format->elementCount + 1), __FILE__, __LINE__));
    format->elements[format->elementCount++] = VertexFormatElement{offset, type, usage, bit};
    format->allMask |= bit;
    format->stride = offset + VertexFormat_TypeSize(type);
    format->usageMask |= usage < 32 ? 1u << usage : 0u;
}

// Compares layouts and ignores the ids, so two separately built formats can be equal. Two null
// pointers are not equal.
bool VertexFormat_Equal(const VertexFormat* a, const VertexFormat* b) {
    if (a == nullptr || b == nullptr || a->elementCount != b->elementCount) return false;
    for (uint32_t i = 0; i < a->elementCount; ++i) {
        const VertexFormatElement& x = a->elements[i];
        const VertexFormatElement& y = b->elements[i];
        if (x.offset != y.offset || x.type != y.type || x.usage != y.usage || x.bit != y.bit) return false;
    }
    return true;
}

void VertexFormat_DeleteAll() {
    using namespace vertex_format;
    // Drawn first, while the records the pending batch may look up still exist.
    Graphics::Flush();
    for (int b = 0; b < kBucketCount; ++b) {
        Node* n = g_bucketHead[b];
        while (n != nullptr) {
            // Read before the node is freed. Nodes are not unlinked one by one; the heads, tails
            // and count are reset as a whole.
            Node* next = n->next;
            FreeRecord(n->record);
            MemoryManager::Free(n);
            n = next;
        }
        g_bucketHead[b] = g_bucketTail[b] = nullptr;
    }
    g_entryCount = 0;
    g_cache = nullptr;
    if (g_building != nullptr) FreeRecord(g_building);
    g_building = nullptr;
    g_nextBit = 0;
}

void VertexBuffer_CopyToBuffer(const VertexFormat* format, uint8_t* buffer, int32_t count, uint32_t byteOffset,
                               uint32_t bufferSize, bool wrap) {
    if (format == nullptr || buffer == nullptr || count <= 0 || bufferSize == 0) return;
    if (format->stride == 0) {
        g_DebugConsole->Output("Invalid vertex format: 0x%x\n", format->id);
        return;
    }
    if (!wrap) {
        if (byteOffset >= bufferSize) return;
        // Only whole vertices count: 100 bytes from offset 10 with stride 24 leave room for 90 /
        // 24 = 3.
        uint32_t fits = (bufferSize - byteOffset) / format->stride;
        if (static_cast<uint32_t>(count) > fits) count = static_cast<int32_t>(fits);
    }
    for (int32_t v = 0; v < count; ++v) {
        // Computed in 64 bits, since count times stride can pass 32 bits in a wrap buffer, where
        // count is not cut.
        uint64_t base = byteOffset + static_cast<uint64_t>(v) * format->stride;
        for (uint32_t e = 0; e < format->elementCount; ++e) {
            const VertexFormatElement& el = format->elements[e];
            if (el.type < 1 || el.type > 6) continue;
            uint32_t words = VertexFormat_TypeSize(el.type) / 4;
            for (uint32_t w = 0; w < words; ++w) {
                uint64_t at = base + el.offset + 4 * w;
                uint8_t* p[4];
                // Each byte wraps by itself, so a component may straddle the end: at position 8 of
                // a 10-byte buffer it takes bytes 8, 9, 0 and 1.
                for (int k = 0; k < 4; ++k) p[k] = buffer + (wrap ? (at + k) % bufferSize : at + k);
                // The first two bytes are saved because the next two assignments overwrite them: 1
                // 2 3 4 becomes 4 3 2 1.
                uint8_t t0 = *p[0], t1 = *p[1];
                *p[0] = *p[3];
                *p[1] = *p[2];
                *p[2] = t1;
                *p[3] = t0;
            }
        }
    }
}

bool VertexBuffer_NeedsConversion() { return false; }

void Builtins_RegisterVertexFormats() {
    using namespace vertex_format;
    Function_Add("vertex_format_begin", F_Begin, 0, 1);
    Function_Add("vertex_format_add_position", F_AddPosition, 0, 1);
    Function_Add("vertex_format_add_position_3d", F_AddPosition3d, 0, 1);
    Function_Add("vertex_format_add_colour", F_AddColour, 0, 1);
    // Both spellings share one function, as do textcoord and texcoord below.
    Function_Add("vertex_format_add_color", F_AddColour, 0, 1);
    Function_Add("vertex_format_add_normal", F_AddNormal, 0, 1);
    Function_Add("vertex_format_add_textcoord", F_AddTexcoord, 0, 1);
    Function_Add("vertex_format_add_texcoord", F_AddTexcoord, 0, 1);
    Function_Add("vertex_format_add_custom", F_AddCustom, 2, 1);
    Function_Add("vertex_format_end", F_End, 0, 1);
    Function_Add("vertex_format_delete", F_Delete, 1, 1);
    Function_Add("vertex_format_exists", F_Exists, 1, 1);
    Function_Add("vertex_format_get_info", F_GetInfo, 1, 1);
}
