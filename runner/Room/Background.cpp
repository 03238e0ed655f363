/*
 * Owns the tileset table, giving each slot a current tileset and the original read from the game
 * file. Background_Load checks a record against the image before building a CBackground from it,
 * so LoadFromChunk and FrameTile read without bounds checks of the image. Page entries and frame
 * tables of loaded tilesets point into the image, which must therefore outlive the table; names
 * are copied. Set, Delete and Restore change only the current side of a slot, and Background_Clear
 * frees both sides. Textures come later, through Background_PrepareTextures.
 */
#include "runner/Room/Background.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runner/Code/Console.h"
#include "runner/Graphics/Bitmap.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/ImageReader.h"

namespace background_cpp {

// Six 4-byte fields: name offset, three flags, page entry offset, version. From version 2 the
// record goes on to 0x48, where its frame table begins.
constexpr uint32_t kRecordBaseSize = 0x18;
constexpr uint32_t kRecordV2Size = 0x48;

// The current and original pointers may be equal, for tileset and name alike, so whatever frees
// one must compare it with the other first. The struct has no destructor: dropping a Slot from the
// vector releases nothing.
struct Slot {
    CBackground* tileset = nullptr;
    char* name = nullptr;
    CBackground* original = nullptr;  // read from the game file
    char* originalName = nullptr;
};

std::vector<Slot> g_slots;
// Set by Background_Load to the chunk's slot count. Background_Set may grow the table past it, and
// those extra slots have no original to restore.
int32_t g_loadedCount = 0;

// Null gives an allocated empty string, so the result can be released with VN_FREE like any other
// name.
char* CopyName(const char* text) {
    const size_t n = text != nullptr ? std::strlen(text) : 0;
    char* copy = static_cast<char*>(VN_ALLOC(n + 1, false));
    if (n > 0) std::memcpy(copy, text, n);
    copy[n] = '\0';
    return copy;
}

// Frees what a slot holds now, keeping its original for Restore.
void DropCurrent(Slot& s) {
    // A tileset that is also the original is only unlinked here, since Restore needs it again.
    if (s.tileset != nullptr && s.tileset != s.original) delete s.tileset;
    s.tileset = nullptr;
    if (s.name != s.originalName) VN_FREE(s.name);
    s.name = nullptr;
}

void FreeSlot(Slot& s) {
    // The current side goes first, while the original pointers are still there to compare with.
    DropCurrent(s);
    delete s.original;
    s.original = nullptr;
    VN_FREE(s.originalName);
    s.originalName = nullptr;
}

// Formats the message before emptying the table, and returns false so that a check in
// Background_Load can refuse and leave in one statement. Text beyond 191 characters is cut.
__attribute__((format(printf, 1, 2))) bool Refuse(const char* format, ...) {
    char text[192];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_ErrorConsole->Output("BGND: %s\n", text);
    Background_Clear();
    return false;
}

}  // namespace background_cpp

namespace bg = background_cpp;

// --- CBackground ---------------------------------------------------------------------------------

CBackground::CBackground()
    : width(0), height(0), transparent(0), smooth(0), preload(0), texture(-1), bitmap(nullptr), pageEntry(nullptr),
      ownsPageEntry(0), tileWidth(0), tileHeight(0), tileHorizontalSeparator(0), tileVerticalSeparator(0),
      tileBorderX(0), tileBorderY(0), tileColumns(0), frameCount(0), tileCount(0), spriteIndex(-1), frameLength(0),
      frameTable(nullptr) {}

CBackground::~CBackground() { Clear(); }

// Also run by the destructor and at the start of LoadFromChunk. Only an owned entry is deleted,
// after the texture code has been told to forget it; an entry inside the image is just dropped, as
// is the frame table.
void CBackground::Clear() {
    delete bitmap;
    bitmap = nullptr;
    if (ownsPageEntry != 0) {
        GR_Texture_ForgetEntry(pageEntry);
        delete pageEntry;
    }
    pageEntry = nullptr;
    ownsPageEntry = 0;
    FreeTexture();
    width = height = 0;
    transparent = smooth = preload = 0;
    tileWidth = tileHeight = tileHorizontalSeparator = tileVerticalSeparator = 0;
    tileBorderX = tileBorderY = tileColumns = 0;
    spriteIndex = -1;
    // Not left from an earlier record: a version-1 record has no table.
    frameCount = tileCount = 0;
    frameLength = 0;
    frameTable = nullptr;
}

void CBackground::LoadFromChunk(const uint8_t* image, uint32_t record) {
    Clear();
    // The size limit is switched off with SIZE_MAX because Background_Load has already checked
    // these ranges.
    const ImageReader r{image, SIZE_MAX};
    const uint32_t entry = r.U32(record + 0x10);
    if (entry != 0) {
        // Packed: the entry may lie anywhere in the image.
        pageEntry = reinterpret_cast<TPageEntry*>(const_cast<uint8_t*>(image + entry));
        width = pageEntry->originalWidth;
        height = pageEntry->originalHeight;
    }
    transparent = r.U32(record + 0x04) != 0;
    smooth = r.U32(record + 0x08) != 0;
    preload = r.U32(record + 0x0C) != 0;
    // Version 1 records end at 0x18, so the tile fields keep the zeros and the sprite index of -1
    // that Clear gave them.
    if (r.I32(record + 0x14) >= 2) {
        tileWidth = r.I32(record + 0x18);
        tileHeight = r.I32(record + 0x1C);
        tileHorizontalSeparator = r.I32(record + 0x20);
        tileVerticalSeparator = r.I32(record + 0x24);
        tileBorderX = r.I32(record + 0x28);
        tileBorderY = r.I32(record + 0x2C);
        tileColumns = r.I32(record + 0x30);
        frameCount = r.I32(record + 0x34);
        tileCount = r.I32(record + 0x38);
        spriteIndex = r.I32(record + 0x3C);
        std::memcpy(&frameLength, image + record + 0x40, sizeof frameLength);
        frameTable = image + record + bg::kRecordV2Size;
    }
}

void CBackground::FreeTexture() {
    // Id 0 is a valid texture. Resetting to -1 makes a second call harmless, which
    // Background_Shutdown relies on when tileset and original are the same object.
    if (texture >= 0) GR_Texture_Free(texture);
    texture = -1;
}

void CBackground::CreateTexture() {
    FreeTexture();
    texture = bitmap != nullptr ? GR_Texture_CreateFromBitmap(bitmap) : -1;
    if (texture >= 0 && preload != 0) GR_Texture_Preload(texture);
}

// An owned entry is rebuilt on each call because it stores the texture id, which CreateTexture may
// have changed; hence CreateTexture has to run first.
void CBackground::MakePageEntry() {
    if (pageEntry != nullptr && ownsPageEntry == 0) return;
    if (bitmap == nullptr) return;
    if (ownsPageEntry != 0) {
        GR_Texture_ForgetEntry(pageEntry);
        delete pageEntry;
    }
    const int16_t w = int16_t(bitmap->GetWidth()), h = int16_t(bitmap->GetHeight());
    pageEntry = new TPageEntry{0, 0, w, h, 0, 0, w, h, w, h, int16_t(texture)};
    ownsPageEntry = 1;
    // Scripts may hand the entry back as a texture handle.
    GR_Texture_RegisterEntry(pageEntry);
}

intptr_t CBackground::GetTexture() const {
    return pageEntry != nullptr ? reinterpret_cast<intptr_t>(pageEntry) : intptr_t(texture);
}

bool CBackground::DrawGeneral(float left, float top, float w, float h, float x, float y, float xs, float ys,
                              float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const {
    // The texture functions take radians: 90 degrees becomes about 1.5708.
    const float radians = angle * 3.1415927f / 180.0f;
    if (pageEntry != nullptr)
        return GR_Texture_DrawGeneralTPE(pageEntry, left, top, w, h, x, y, xs, ys, radians, c1, c2, c3, c4, alpha);
    return GR_Texture_DrawGeneral(texture, left, top, w, h, x, y, xs, ys, radians, c1, c2, c3, c4, alpha);
}

uint32_t CBackground::FrameTile(int64_t tile, int64_t frame) const {
    if (frameTable == nullptr || tile < 0 || tile >= tileCount || frame < 0 || frame >= frameCount) return 0;
    uint32_t v;
    // With 4 frames per tile, tile 2 at frame 1 is entry 2 * 4 + 1 = 9, at byte 36. The copy is
    // needed because the table may be unaligned.
    std::memcpy(&v, frameTable + (tile * frameCount + frame) * 4, sizeof v);
    return v;
}

// --- the table -----------------------------------------------------------------------------------

bool Background_Load(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize) {
    Background_Clear();
    if (body == nullptr || size < 4) return bg::Refuse("the chunk holds no slot count");
    const uint32_t n = ReadU32(body);
    // Widened to 64 bits so that a count such as 0x40000000 does not wrap to 0 when multiplied by
    // 4. A 12-byte body has room for 2 slots.
    if (uint64_t(n) * 4 > uint64_t(size) - 4) return bg::Refuse("%u slots do not fit the chunk of %u bytes", n, size);
    const ImageReader r{image, imageSize};
    bg::g_slots.resize(n);
    bg::g_loadedCount = int32_t(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t record = ReadU32(body + 4 + size_t(i) * 4);
        // A zero offset marks an empty slot; it stays in the table so that later indices keep
        // their place.
        if (record == 0) continue;
        if (!r.Has(record, bg::kRecordBaseSize)) return bg::Refuse("slot %u: the record lies outside the file", i);
        const uint32_t entry = r.U32(record + 0x10);
        if (entry != 0 && !r.Has(entry, sizeof(TPageEntry)))
            return bg::Refuse("slot %u: the page entry lies outside the file", i);
        if (r.I32(record + 0x14) >= 2) {
            if (!r.Has(record, bg::kRecordV2Size)) return bg::Refuse("slot %u: the record is cut short", i);
            const int32_t frames = r.I32(record + 0x34), tiles = r.I32(record + 0x38);
            // Must precede the product below: with both counts under 2^31, frames * tiles * 4
            // stays within 64 bits. 10 tiles of 3 frames need 120 bytes.
            if (frames < 0 || tiles < 0) return bg::Refuse("slot %u: negative tile or frame count", i);
            const uint64_t table = uint64_t(uint32_t(frames)) * uint64_t(uint32_t(tiles)) * 4;
            if (!r.Has(uint64_t(record) + bg::kRecordV2Size, table))
                return bg::Refuse("slot %u: the frame table of %d x %d lies outside the file", i, tiles, frames);
        }
        const uint32_t nameAt = r.U32(record);
        const char* name = nullptr;
        if (!ImageText(image, imageSize, nameAt, &name)) return bg::Refuse("slot %u: the name lies outside the file", i);
        // Built only after the slot's last check, so a refusal leaks nothing: slots already filled
        // are freed by Background_Clear.
        auto* b = new CBackground();
        b->LoadFromChunk(image, record);
        bg::Slot& s = bg::g_slots[i];
        // A record without a name gets the empty one.
        s.tileset = s.original = b;
        s.name = s.originalName = bg::CopyName(name);
    }
    return true;
}

CBackground* Background_Data(int32_t index) {
    if (index < 0 || size_t(index) >= bg::g_slots.size()) return nullptr;
    return bg::g_slots[size_t(index)].tileset;
}

bool Background_Exists(int32_t index) { return Background_Data(index) != nullptr; }

const char* Background_GetName(int32_t index) {
    if (Background_Data(index) == nullptr) return "<undefined>";
    const char* name = bg::g_slots[size_t(index)].name;
    return name != nullptr ? name : "";
}

int32_t Background_Find(const char* name) {
    if (name == nullptr) return -1;
    for (size_t i = 0; i < bg::g_slots.size(); ++i) {
        const bg::Slot& s = bg::g_slots[i];
        if (s.tileset != nullptr && s.name != nullptr && std::strcmp(s.name, name) == 0) return int32_t(i);
    }
    return -1;
}

// Appends to out without emptying it first.
void Background_ListIndices(std::vector<int32_t>& out) {
    for (size_t i = 0; i < bg::g_slots.size(); ++i)
        if (bg::g_slots[i].tileset != nullptr) out.push_back(int32_t(i));
}

int32_t Background_Number() { return int32_t(bg::g_slots.size()); }
int32_t Background_GetLoadedCount() { return bg::g_loadedCount; }

// If the slot still holds its original, DropCurrent deletes nothing and the same pointers go back.
// A slot that was empty in the chunk becomes empty again.
void Background_Restore(int32_t index) {
    if (index < 0 || index >= bg::g_loadedCount || size_t(index) >= bg::g_slots.size()) return;
    bg::Slot& s = bg::g_slots[size_t(index)];
    bg::DropCurrent(s);
    s.tileset = s.original;
    s.name = s.originalName;
}

bool Background_Delete(int32_t index) {
    if (Background_Data(index) == nullptr) return false;
    bg::DropCurrent(bg::g_slots[size_t(index)]);
    return true;
}

void Background_Set(int32_t index, CBackground* tileset, const char* name) {
    if (index < 0) {
        // Ownership has passed to the table even for a negative index, so the tileset is freed
        // here.
        delete tileset;
        return;
    }
    if (size_t(index) >= bg::g_slots.size()) bg::g_slots.resize(size_t(index) + 1);
    bg::Slot& s = bg::g_slots[size_t(index)];
    // Setting the same tileset again must stop before DropCurrent could delete it; the slot then
    // keeps its present name too.
    if (s.tileset == tileset) return;
    bg::DropCurrent(s);
    s.tileset = tileset;
    s.name = tileset != nullptr ? bg::CopyName(name) : nullptr;
}

void Background_PrepareTextures() {
    for (bg::Slot& s : bg::g_slots) {
        // Tilesets of the game file have no bitmap, so for them both calls leave the page entry as
        // it is.
        if (s.tileset == nullptr) continue;
        s.tileset->CreateTexture();
        s.tileset->MakePageEntry();
    }
}

void Background_Clear() {
    // The slots are freed before the vector is cleared, as clearing it alone would lose their
    // pointers.
    for (bg::Slot& s : bg::g_slots) bg::FreeSlot(s);
    bg::g_slots.clear();
    bg::g_slots.shrink_to_fit();
    bg::g_loadedCount = 0;
}

void Background_Shutdown() {
    for (bg::Slot& s : bg::g_slots) {
        if (s.tileset != nullptr) s.tileset->FreeTexture();
        if (s.original != nullptr) s.original->FreeTexture();
    }
    Background_Clear();
}
