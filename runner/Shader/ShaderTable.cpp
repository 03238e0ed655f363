// The SHDR reader and the shader table.
#include "runner/Shader/ShaderTable.h"

#include <cstring>

#include "runner/Code/Console.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/ImageReader.h"

namespace shader_table {

// Builds the table of shader records from the SHDR chunk and answers lookups by index, name and
// asset address. Shader_LoadChunk works in two passes: Parse checks each used slot and collects
// its pointers in a Parsed, and only when all have passed is the old table freed and Build run for
// the new one. The blobs are pointers into the file image and not copies, so the image must
// outlive the records. A slot's position in g_records is its shader index, and empty slots stay in
// place as null.
std::vector<ShaderRecord*> g_records;

// Byte offsets inside a record. The six program words start at 8 and end at 8 + 6 * 4 = 32, where
// the vertex offset follows; the attribute names start at 44, right after their count.
constexpr uint32_t kRecordName = 0, kRecordType = 4, kRecordPrograms = 8, kRecordVertex = 32, kRecordPixel = 36,
                   kRecordAttributeCount = 40, kRecordAttributes = 44;
// Set in the type word when a trailer follows the attribute names; Build removes it from the kind
// it stores.
constexpr uint32_t kTrailerBit = 0x80000000u;

// What a record says, checked against the file before anything is kept.
struct Parsed {
    // Stays 0 for an empty slot, which is how the second pass knows to build nothing there.
    uint32_t offset = 0;
    const char* name = nullptr;
    uint32_t type = 0;
    const char* programs[6] = {};
    const uint8_t* vertex = nullptr;
    size_t vertexLength = 0;
    const uint8_t* pixel = nullptr;
    size_t pixelLength = 0;
    uint32_t attributeCount = 0;
    // Lives only as long as the load; Build copies the pointers into an array owned by the record.
    std::vector<const char*> attributes;
    const uint8_t* further[4] = {};
    uint32_t furtherSizes[4] = {};
};

bool Fault(uint32_t slot, const char* what) {
    g_ErrorConsole->Output("SHDR: shader %u: %s\n", slot, what);
    return false;
}

// A blob runs at most to the end of the file; a lone blob is an error text
// that ends at its terminator.
bool Blob(const ImageReader& r, uint32_t at, bool text, const uint8_t** out, size_t* length) {
    *out = nullptr;
    *length = 0;
    // Offset 0 means the blob is absent, which is no fault: the outputs stay null and 0.
    if (at == 0) return true;
    if (at >= r.size) return false;
    *out = r.base + at;
    *length = r.size - at;
    if (text) {
        const void* end = std::memchr(*out, 0, *length);
        // The shortened length leaves out the terminator. A text without one keeps the length up
        // to the end of the file.
        if (end != nullptr) *length = size_t(static_cast<const uint8_t*>(end) - *out);
    }
    return true;
}

bool Parse(const ImageReader& r, uint32_t slot, uint32_t at, uint32_t chunkSize, Parsed* p) {
    p->offset = at;
    // Covers the fixed 44 bytes of the record, so the word reads up to the attribute count need no
    // check of their own.
    if (!r.Has(at, kRecordAttributes)) return Fault(slot, "record lies outside the file");
    if (!ImageText(r.base, r.size, r.U32(at + kRecordName), &p->name)) return Fault(slot, "name lies outside the file");
    p->type = r.U32(at + kRecordType);
    for (int i = 0; i < 6; ++i)
        if (!ImageText(r.base, r.size, r.U32(at + kRecordPrograms + 4 * i), &p->programs[i]))
            return Fault(slot, "program text lies outside the file");
    const uint32_t v = r.U32(at + kRecordVertex), px = r.U32(at + kRecordPixel);
    // True when exactly one of the two offsets is set. With v = 0 and px = 900 the pixel blob is
    // read as an error text, while the vertex call returns early as absent.
    const bool lone = (v == 0) != (px == 0);
    if (!Blob(r, v, lone, &p->vertex, &p->vertexLength)) return Fault(slot, "vertex blob lies outside the file");
    if (!Blob(r, px, lone, &p->pixel, &p->pixelLength)) return Fault(slot, "pixel blob lies outside the file");
    p->attributeCount = r.U32(at + kRecordAttributeCount);
    // The limit from the chunk size and the range test both come before the resize, so a damaged
    // count cannot ask for a huge array.
    if (p->attributeCount > chunkSize / 4 || !r.Has(uint64_t(at) + kRecordAttributes, 4ull * p->attributeCount))
        return Fault(slot, "attribute count runs past the chunk");
    p->attributes.resize(p->attributeCount);
    for (uint32_t i = 0; i < p->attributeCount; ++i)
        if (!ImageText(r.base, r.size, r.U32(uint64_t(at) + kRecordAttributes + 4ull * i), &p->attributes[i]))
            return Fault(slot, "attribute name lies outside the file");
    if ((p->type & kTrailerBit) != 0) {
        // The trailer's place depends on the attribute count: a record at 1000 with 3 names has it
        // at 1000 + 44 + 12 = 1056.
        const uint64_t t = uint64_t(at) + kRecordAttributes + 4ull * p->attributeCount;
        if (!r.Has(t, 4)) return Fault(slot, "trailer lies outside the file");
        // A first word of 0 means that no pairs follow, and the further blobs stay null.
        if (r.U32(t) >= 1) {
            if (!r.Has(t + 4, 32)) return Fault(slot, "trailer pairs lie outside the file");
            for (int i = 0; i < 4; ++i) {
                // Four pairs of offset and size, 8 bytes each, follow the first word. For i = 1
                // the offset is at t + 12 and the size at t + 16.
                const uint32_t o = r.U32(t + 4 + 8 * i), n = r.U32(t + 8 + 8 * i);
                if (o == 0) continue;
                if (!r.Has(o, n)) return Fault(slot, "trailer blob lies outside the file");
                p->further[i] = r.base + o;
                p->furtherSizes[i] = n;
            }
        }
    }
    return true;
}

// Runs only on a slot that Parse accepted, so it repeats none of the range checks.
ShaderRecord* Build(int32_t index, const Parsed& p) {
    auto* s = static_cast<ShaderRecord*>(MemoryManager::Alloc(sizeof(ShaderRecord), __FILE__, __LINE__, true));
    s->index = index;
    // A type word of 0x80000002 is stored as kind 2.
    s->kind = int32_t(p.type & ~kTrailerBit);
    for (int i = 0; i < 6; ++i) s->programTexts[i] = p.programs[i];
    for (int i = 0; i < 4; ++i) {
        s->furtherBlobs[i] = p.further[i];
        s->furtherBlobSizes[i] = p.furtherSizes[i];
    }
    s->attributeCount = int32_t(p.attributeCount);
    if (p.attributeCount > 0) {
        s->attributeNames = static_cast<const char**>(
            MemoryManager::Alloc(sizeof(char*) * p.attributeCount, __FILE__, __LINE__, false));
        // Copies the pointers and not the texts, because p goes away after loading.
        std::memcpy(s->attributeNames, p.attributes.data(), sizeof(char*) * p.attributeCount);
    }
    ShaderAsset_Init(&s->asset);
    s->asset.name = p.name;
    s->asset.vertexBlob = p.vertex;
    s->asset.vertexLength = p.vertexLength;
    s->asset.pixelBlob = p.pixel;
    s->asset.pixelLength = p.pixelLength;
    // Comes last, once the name and both blobs are in place. No result is tested here: a refused
    // shader keeps its record and carries an error text.
    Shader_Prepare(&s->asset);
    return s;
}

void Free(ShaderRecord* s) {
    if (s == nullptr) return;
    // The asset is embedded in the record, so it must be released before the record's memory goes.
    ShaderAsset_Release(&s->asset);
    MemoryManager::Free(s->attributeNames);
    MemoryManager::Free(s);
}

}  // namespace shader_table

bool Shader_LoadChunk(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize) {
    using namespace shader_table;
    if (body == nullptr || size < 4) {
        g_ErrorConsole->Output("SHDR: the chunk is too short for its count\n");
        return false;
    }
    const uint32_t count = ReadU32(body);
    // Dividing the space avoids the overflow that multiplying count by 4 could cause. A chunk of
    // 20 bytes has room for (20 - 4) / 4 = 4 offsets.
    if (count > (size - 4) / 4) {
        g_ErrorConsole->Output("SHDR: %u shader offsets run past the chunk\n", count);
        return false;
    }
    const ImageReader r{image, imageSize};
    std::vector<Parsed> parsed(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = ReadU32(body + 4 + 4 * size_t(i));
        // Offset 0 marks an empty slot and is skipped. Any fault returns here, while the old table
        // is still whole.
        if (at != 0 && !Parse(r, i, at, size, &parsed[i])) return false;
    }
    // Freeing releases the old records, so pointers obtained from Shader_Data before a reload must
    // not be kept.
    Shader_FreeTable();
    g_records.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i)
        if (parsed[i].offset != 0) g_records[i] = Build(int32_t(i), parsed[i]);
    return true;
}

void Shader_FreeTable() {
    for (ShaderRecord* s : shader_table::g_records) shader_table::Free(s);
    shader_table::g_records.clear();
}

// Counts empty slots too, so it is the upper bound for indices and not the number of usable
// shaders.
int32_t Shader_Count() { return int32_t(shader_table::g_records.size()); }

ShaderRecord* Shader_Data(int32_t index) {
    if (index < 0 || index >= Shader_Count()) return nullptr;
    return shader_table::g_records[size_t(index)];
}

bool Shader_Exists(int32_t index) { return Shader_Data(index) != nullptr; }

const char* Shader_GetName(int32_t index) {
    const ShaderRecord* s = Shader_Data(index);
    if (s == nullptr) return "<undefined>";
    return s->asset.name != nullptr ? s->asset.name : "";
}

int32_t Shader_Find(const char* name) {
    if (name == nullptr) return -1;
    for (const ShaderRecord* s : shader_table::g_records)
        if (s != nullptr && s->asset.name != nullptr && std::strcmp(s->asset.name, name) == 0) return s->index;
    return -1;
}

// Appends in slot order and does not clear ids first, so a caller can gather into a list that
// already has entries.
void Shader_CollectIds(std::vector<int32_t>& ids) {
    for (const ShaderRecord* s : shader_table::g_records)
        if (s != nullptr) ids.push_back(s->index);
}

int32_t Shader_IndexOf(const ShaderAsset* asset) {
    if (asset == nullptr) return -1;
    // Compares addresses and not contents, so a copy of an asset is not found.
    for (const ShaderRecord* s : shader_table::g_records)
        if (s != nullptr && &s->asset == asset) return s->index;
    return -1;
}
