/*
 * Serves the loaded image's state to later readers out of one shared record, g_WadImage, and holds
 * the default general header. The accessors mostly hand back what the passes stored, so they are
 * meaningful only once the pass that fills their field has run. Wad_CodeEntry and the debug
 * lookups go further: they follow offsets read from file bytes and check each against the file's
 * size before forming a pointer. The claim functions keep the memory that stops an in-place patch
 * from being applied twice.
 */
#include "runner/Runner/GameImage.h"

#include <cstring>

#include "runner/Support/ImageReader.h"
#include "tools/datafile/DataFileLayout.h"

WadImageState g_WadImage;
bool g_CodeNativeMode = true;

namespace game_image {

int32_t ReadI32(const uint8_t* p) { return int32_t(ReadU32(p)); }
// Copied byte by byte because a field in the image may sit at an odd address.
uint16_t ReadU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace game_image

// The values are positional and must follow the field order of GeneralHeader; a field added there
// needs its value at the same place here.
GeneralHeader g_General = {
    nullptr, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0,
    datafile::gen8::DEFAULT_WINDOW_WIDTH, datafile::gen8::DEFAULT_WINDOW_HEIGHT, datafile::gen8::DEFAULT_INFO_FLAGS,
    datafile::gen8::DEFAULT_WINDOW_WIDTH, datafile::gen8::DEFAULT_WINDOW_HEIGHT, ~uint64_t(0),
    false, false, false, nullptr, 0, false, 0.0f,
};

// --- the image ----------------------------------------------------------------------

uint8_t* Wad_Image() { return g_WadImage.image; }
size_t Wad_ImageSize() { return g_WadImage.imageSize; }

// Tests the bounds of the first pass, not the loaded file's, so it answers false until those are
// set, even when Wad_Image is not null. The comparison is made on integers because ordering
// pointers into unrelated blocks has no defined result in C++.
bool Wad_ContainsPointer(const void* p) {
    const uintptr_t q = reinterpret_cast<uintptr_t>(p);
    return g_WadImage.imageBase != nullptr && p != nullptr &&
           q >= reinterpret_cast<uintptr_t>(g_WadImage.imageBase) &&
           q <= reinterpret_cast<uintptr_t>(g_WadImage.imageEnd);
}

// --- in-place writes -------------------------------------------------------------

void Wad_BeginImage(const uint8_t* image) {
    // Drops the result of the write check together with the claims, since both describe the
    // previous contents even when the address is the same.
    g_WadImage.claimImage = image;
    g_WadImage.claims.clear();
    g_WadImage.writesCheckedImage = nullptr;
    g_WadImage.writesRefused.clear();
}

bool Wad_ClaimInPlaceWrite(const uint8_t* image, WadInPlaceWrite kind, uint32_t offset) {
    if (image != g_WadImage.claimImage) Wad_BeginImage(image);
    // The kind sits above the 32-bit offset, so different kinds never collide at one offset:
    // OldBytecode (1) at 0x40 gives the key 0x100000040. insert reports true only for a key not
    // yet present.
    return g_WadImage.claims.insert((uint64_t(kind) << 32) | offset).second;
}

// --- what the passes keep ---------------------------------------------------------

const uint32_t* Wad_StringOffsets() {
    return g_WadImage.stringOffsets.empty() ? nullptr : g_WadImage.stringOffsets.data();
}
uint32_t Wad_StringCount() { return uint32_t(g_WadImage.stringOffsets.size()); }
bool Wad_CodeChunkSeen() { return g_WadImage.codeSeen; }
int32_t Wad_CodeCount() { return g_WadImage.codeCount; }

// Writes out only on success; after false the caller's record is unchanged.
bool Wad_CodeEntry(int32_t index, WadCodeEntry* out) {
    namespace gen8 = datafile::gen8;
    namespace code = datafile::code;
    using game_image::ReadI32;
    using game_image::ReadU16;
    const WadImageState& w = g_WadImage;
    // The index is held against codeCount alone, so codeCount must never exceed the number of
    // offsets stored at codeOffsets.
    if (g_CodeNativeMode || w.codeOffsets == nullptr || index < 0 || index >= w.codeCount || w.imageBase == nullptr)
        return false;
    const uint8_t* image = w.imageBase;
    const size_t imageSize = size_t(w.imageEnd - w.imageBase);
    const uint32_t at = ReadU32(w.codeOffsets + 4 * size_t(index));
    const bool extended = g_General.bytecodeVersion >= gen8::NEWER_CODE_SINCE;
    const uint32_t fixed = extended ? code::ENTRY_SIZE_15 : code::OLD_ENTRY_SIZE;
    if (at == 0 || uint64_t(at) + fixed > imageSize) return false;
    const int32_t length = ReadI32(image + at + code::LENGTH);
    if (length < 0) return false;
    int64_t start = int64_t(at) + code::OLD_BYTECODE;
    WadCodeEntry e{};
    if (extended) {
        // The stored value is signed and counts from the position of its own field, not from the
        // entry or the image start: a field at image offset 1012 holding -212 puts the bytecode at
        // 800.
        start = int64_t(at) + code::BYTECODE_OFFSET + ReadI32(image + at + code::BYTECODE_OFFSET);
        e.locals = ReadU16(image + at + 8);
        e.arguments = ReadU16(image + at + 10);
        const uint32_t offset = ReadU32(image + at + code::PARENT_OFFSET);
        // Compared unsigned, so a negative value is refused as a huge one. A start equal to the
        // length passes.
        if (offset > uint32_t(length)) return false;
        e.startOffset = int32_t(offset);
    }
    // The sign is tested first, because a negative start would turn into a huge number in the
    // unsigned sum.
    if (start < 0 || uint64_t(start) + uint64_t(length) > imageSize) return false;
    e.code = image + start;
    e.length = length;
    // The name: a text inside the image, ended before the image does.
    const uint32_t nameAt = ReadU32(image + at);
    // A bad name does not fail the entry: e.name stays null and the bytecode is still returned.
    if (nameAt != 0 && nameAt < imageSize && std::memchr(image + nameAt, 0, imageSize - nameAt) != nullptr)
        e.name = reinterpret_cast<const char*>(image + nameAt);
    *out = e;
    return true;
}

const uint32_t* Wad_GameEndCodes() { return g_WadImage.gameEndCodes; }
int32_t Wad_GameEndCodeCount() { return g_WadImage.gameEndCodeCount; }

// --- the debug-information file ------------------------------------------------

const uint8_t* DebugInfo_Find(int32_t codeIndex) {
    const WadImageState& d = g_WadImage;
    if (codeIndex < 0 || uint32_t(codeIndex) >= d.debugIndexCount) return nullptr;
    // Two lookups lead to a record: the code index picks a record number, and that number picks an
    // offset. Code 5 may thus share record 2 with another code.
    const int32_t j = int32_t(ReadU32(d.debugIndices + 4 * size_t(codeIndex)));
    if (j < 0 || uint32_t(j) >= d.debugOffsetCount) return nullptr;
    const uint32_t offset = ReadU32(d.debugOffsets + 4 * size_t(j));
    if (offset == 0 || offset >= d.debugSize) return nullptr;
    return d.debugImage + offset;
}

bool DebugInfo_CodeRecord(int32_t codeIndex, const uint8_t** pairs, int32_t* bytes, const char** source) {
    const WadImageState& d = g_WadImage;
    *pairs = nullptr;
    *bytes = 0;
    *source = nullptr;
    const uint8_t* record = DebugInfo_Find(codeIndex);
    if (record == nullptr) return false;
    const uint64_t at = uint64_t(record - d.debugImage);
    if (at + 4 > d.debugSize) return false;
    const uint32_t size = ReadU32(record);
    // The subtraction cannot wrap, because the test above ensured at + 4 fits. The size is then
    // rounded down to whole 8-byte pairs, so 20 bytes give 16, two pairs.
    if (size > d.debugSize - at - 4 || size > 0x7FFFFFF8u) return false;
    *pairs = record + 4;
    *bytes = int32_t(size & ~7u);
    // The source text of the same record number, when the script chunk has it.
    const int32_t j = int32_t(ReadU32(d.debugIndices + 4 * size_t(codeIndex)));
    if (d.debugScripts != nullptr) {
        // debugScripts points just past the chunk's count, hence the step back of four bytes.
        const uint32_t count = ReadU32(d.debugScripts - 4);
        const uint64_t entry = uint64_t(d.debugScripts - d.debugImage) + 4 * uint64_t(j);
        if (uint32_t(j) < count && entry + 4 <= d.debugSize) {
            const char* text = nullptr;
            if (ImageText(d.debugImage, d.debugSize, ReadU32(d.debugImage + entry), &text)) *source = text;
        }
    }
    return true;
}

const uint8_t* DebugInfo_Scripts() { return g_WadImage.debugScripts; }
const uint8_t* DebugInfo_Instances() { return g_WadImage.debugInstances; }
uint32_t DebugInfo_InstanceCount() { return g_WadImage.debugInstanceCount; }
const uint8_t* DebugInfo_Image(size_t* size) {
    if (size != nullptr) *size = g_WadImage.debugImage != nullptr ? g_WadImage.debugSize : 0;
    return g_WadImage.debugImage;
}
