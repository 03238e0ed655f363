// The texture table, fallback lending and the embedded-image table.
#include "runner/Graphics/TextureTable.h"
#include "runner/Graphics/SurfaceTable.h"

#include <cstring>
#include <unordered_set>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Graphics/Bitmap.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Image.h"
#include "runner/Graphics/TextureLoadManager.h"
#include "runner/Runner/GameImage.h"
#include "runner/Support/ImageReader.h"


namespace texture_table {

// A texture id is an index into this vector. Freed slots stay in place and are reused, so other
// ids never shift, and each record is allocated on its own, so record pointers survive growth of
// the vector until GR_Texture_FreeRecords.
std::vector<CTexture*> s_textures;
// The published count the texture-handle test compares with.
int32_t s_publishedCount = 0;
// Compared by address only, so a stale or foreign pointer can be looked up without being read.
std::unordered_set<const void*> s_engineEntries;
// The loader's test for the game file's page entries (GR_Texture_SetPageEntryTest).
bool (*s_isPageEntry)(const void* p) = nullptr;
std::vector<EmbeddedImage> s_embedded;
// Points into s_embedded, so it must be reset whenever that vector is replaced or emptied.
const EmbeddedImage* s_fallback = nullptr;
// Tells "not searched yet" from "searched and found nothing", so a missing fallback is not
// searched for again on each failed load.
bool s_fallbackLooked = false;

int32_t NoFallbackSprite() { return -1; }

// Negative ids, ids past the end and freed slots all give null; the sign test comes first because
// the cast would turn -1 into a huge index.
CTexture* Live(int32_t id) {
    if (id < 0 || size_t(id) >= s_textures.size()) return nullptr;
    CTexture* t = s_textures[size_t(id)];
    return t != nullptr && t->inUse != 0 ? t : nullptr;
}

// Sets the stored size equal to the given one, so TakeStoredSize must run after it, not before. A
// zero size gets a texel size of 1 to avoid dividing by zero.
void SetSizes(CTexture* t, int w, int h) {
    t->width = t->storedWidth = uint16_t(w);
    t->height = t->storedHeight = uint16_t(h);
    t->texelWidth = w > 0 ? 1.0f / float(w) : 1.0f;
    t->texelHeight = h > 0 ? 1.0f / float(h) : 1.0f;
}

// Stored size and texel size from the device texture made.
void TakeStoredSize(CTexture* t) {
    // Only the stored and texel sizes change; width and height keep the requested size, and
    // UVFraction relies on that difference. Without a usable device texture the values from
    // SetSizes stand.
    if (t->texture == nullptr || t->texture->width == 0 || t->texture->height == 0) return;
    t->storedWidth = uint16_t(t->texture->width);
    t->storedHeight = uint16_t(t->texture->height);
    t->texelWidth = 1.0f / float(t->texture->width);
    t->texelHeight = 1.0f / float(t->texture->height);
}

// Records that borrowed owner's device texture lose it.
void ClearBorrowers(DeviceTexture* owned) {
    // Must run before the owner's device texture is freed or flushed, or borrowers would keep
    // pointing at it. The owner's own record is not touched, since its borrowed flag is 0.
    if (owned == nullptr) return;
    for (CTexture* t : s_textures)
        if (t != nullptr && t->borrowed != 0 && t->texture == owned) {
            t->texture = nullptr;
            t->borrowed = 0;
        }
}

// Needed after each change of the vector's length, because handles below this count are read as
// table ids and others as page entry pointers.
void Publish() { s_publishedCount = int32_t(s_textures.size()); }

int32_t CreatePage(const TexturePageDesc& page) {
    const int32_t id = GR_Texture_AddPage(page.data, page.dataSize, page.flag);
    CTexture* t = Live(id);
    if (t == nullptr) return id;
    // A source index other than -1 also makes GR_Texture_Free keep the record in use, so the
    // page's id stays live after its device texture is gone.
    t->sourceIndex = page.txtrIndex;
    t->indexInGroup = int32_t(page.groupIndex);
    t->mipLevels = page.levelCount;
    t->pageData = page.data;
    t->pageDataSize = page.dataSize;
    t->pageScale = page.flag;
    // GR_Texture_AddPage gives a page without data the size 1 by 1; the real size is known from
    // the description before the pixels are loaded.
    if (page.data == nullptr) {
        SetSizes(t, int(page.width), int(page.height));
    } else if (t->texture != nullptr && page.levelCount != 0) {
        t->texture->mipLevels = page.levelCount;
        t->texture->flags |= kTexFileMips;
    }
    // The page decodes while the rest of the game loads; its first upload
    // takes the pixels. Without a device nothing would take them; bytes
    // outside the runner's own image may be freed before anyone does.
    const uint8_t* image = Wad_Image();
    if (page.data != nullptr && t->texture != nullptr && t->texture->source == page.data && Graphics::DeviceExists() &&
        image != nullptr && page.data >= image && page.data + page.dataSize <= image + Wad_ImageSize())
        ImageAhead_Start(page.data, page.dataSize);
    return id;
}

// The texture id a fallback draws with, or -1.
bool Lend(CTexture* borrower, int32_t fromId, bool reportQueued, bool force) {
    // True means the borrower now shares the lender's device texture. A negative id, a dead
    // lender, the borrower itself or a lender that cannot load leaves the borrower unchanged.
    if (fromId < 0) return false;
    CTexture* from = Live(fromId);
    if (from == nullptr || from == borrower) return false;
    if (!GR_Texture_EnsureLoaded(fromId, reportQueued, force, false, false)) return false;
    // A lender that is itself borrowing is refused, so each loan points straight at an owner and
    // ClearBorrowers can find it by that owner's texture.
    if (from->texture == nullptr || from->borrowed != 0) return false;
    borrower->texture = from->texture;
    // This flag stops the free and flush functions from treating the shared texture as the
    // borrower's own.
    borrower->borrowed = 1;
    return true;
}

}  // namespace texture_table

using texture_table::Live;
using texture_table::s_textures;

int32_t (*g_FallbackSpriteTextureHook)() = texture_table::NoFallbackSprite;

int32_t GR_Texture_Count() { return int32_t(s_textures.size()); }

// Takes the lowest free slot and resets it, or appends a new record. The caller has to set inUse
// once the record is filled; until then Live does not accept it as a texture in use.
int32_t GR_Texture_NewSlot() {
    for (size_t i = 0; i < s_textures.size(); ++i) {
        CTexture* t = s_textures[i];
        if (t != nullptr && t->inUse == 0) {
            *t = CTexture{};
            t->group = -1;
            t->sourceIndex = -1;
            return int32_t(i);
        }
    }
    auto* t = new CTexture{};
    t->group = -1;
    t->sourceIndex = -1;
    s_textures.push_back(t);
    texture_table::Publish();
    return int32_t(s_textures.size() - 1);
}

// Gives a live id even when there is no data or the image cannot be made; such a record has size 1
// by 1 and no device texture, so callers must test the texture and not the id.
int32_t GR_Texture_AddPage(const void* data, size_t size, bool scale) {
    const int32_t id = GR_Texture_NewSlot();
    CTexture* t = s_textures[size_t(id)];
    t->sourceIndex = -1;
    if (data != nullptr) {
        TextureInfo info{};
        t->texture = Graphics::CreateTextureFromImage(data, size, &info, scale);
        if (t->texture != nullptr) {
            t->texture->textureId = id;
            texture_table::SetSizes(t, info.width, info.height);
        } else {
            texture_table::SetSizes(t, 1, 1);
        }
    } else {
        texture_table::SetSizes(t, 1, 1);
    }
    t->inUse = 1;
    t->borrowed = 0;
    return id;
}

int32_t GR_Texture_Create(int width, int height, const void* data, size_t size, uint32_t format, uint8_t flags) {
    const int32_t id = GR_Texture_NewSlot();
    CTexture* t = s_textures[size_t(id)];
    uint32_t bpp;
    // Bytes per pixel, used only to tell raw pixels from an encoded image by their length. For 64
    // by 64 in format 6, exactly 64 * 64 * 4 = 16384 bytes count as raw; another length is read as
    // an image unless flag 0x80 is set.
    switch (format) {
        case 15: bpp = 16; break;
        case 14: bpp = 8; break;
        case 6: case 8: case 10: bpp = 4; break;
        case 9: case 11: case 13: bpp = 2; break;
        default: bpp = 1; break;
    }
    const bool raw = (flags & 0x80) != 0 ||
                     (width > 0 && height > 0 && uint64_t(size) == uint64_t(width) * uint64_t(height) * bpp);
    TextureInfo info{};
    if (raw || data == nullptr)
        t->texture = Graphics::CreateTextureFromPixels(data, size, width, height, &info, format, flags);
    else
        t->texture = Graphics::CreateTextureFromImage(data, size, &info, false);
    if (t->texture != nullptr) t->texture->textureId = id;
    // The caller's size is recorded, not the one in info; the next call then replaces the stored
    // and texel sizes with those of the device texture.
    texture_table::SetSizes(t, width, height);
    texture_table::TakeStoredSize(t);
    t->inUse = 1;
    return id;
}

int32_t GR_Texture_CreateFromBitmap(const CBitmap32* bitmap) {
    if (bitmap == nullptr) return -1;
    int length = 0;
    const uint32_t* px = bitmap->GetData(&length);
    return GR_Texture_Create(bitmap->GetWidth(), bitmap->GetHeight(), px,
                             size_t(bitmap->GetWidth()) * size_t(bitmap->GetHeight()) * 4, kSurfaceRGBA8, 0);
}

int32_t GR_Texture_CreateFromAlpha(int width, int height, const uint8_t* alpha) {
    if (width <= 0 || height <= 0 || alpha == nullptr) return -1;
    std::vector<uint32_t> px(size_t(width) * size_t(height));
    // White pixels with the given coverage in the top byte: alpha 0x80 becomes 0x80FFFFFF.
    for (size_t i = 0; i < px.size(); ++i) px[i] = 0x00FFFFFFu | uint32_t(alpha[i]) << 24;
    const int32_t id = GR_Texture_NewSlot();
    CTexture* t = s_textures[size_t(id)];
    t->texture = Graphics::CreateTexture(width, height, 0, 0, kSurfaceRGBA8);
    t->texture->textureId = id;
    // Set before the copy, because GR_Texture_Free ignores a record not in use and the failure
    // path below depends on it to release the slot.
    t->inUse = 1;
    texture_table::SetSizes(t, width, height);
    texture_table::TakeStoredSize(t);
    if (!Graphics::CopySurface(t->texture, width, height, px.data(), px.size() * 4, kSurfaceRGBA8)) {
        GR_Texture_Free(id);
        return -1;
    }
    return id;
}

int32_t GR_Texture_CreateEmpty(int width, int height, bool renderTarget, bool withDepth, uint32_t format) {
    const int32_t id = GR_Texture_NewSlot();
    CTexture* t = s_textures[size_t(id)];
    // Depth counts only together with a render target: 2 is a target, 10 is 2 plus 8 for depth.
    // Formats 7 and 8 add 4, so a target with depth in format 7 gets 14.
    uint32_t flags = renderTarget ? (withDepth ? 10u : 2u) : 0u;
    if (format == 7 || format == 8) flags |= 4;
    t->texture = Graphics::CreateTexture(width, height, 0, flags, format);
    t->texture->textureId = id;
    t->inUse = 1;
    texture_table::SetSizes(t, width, height);
    texture_table::TakeStoredSize(t);
    return id;
}

int32_t GR_Texture_CreateFromImage(const void* data, size_t size) { return GR_Texture_AddPage(data, size, false); }

// A borrowed texture is only let go, since its owner frees it. False means the id was not live.
bool GR_Texture_Free(int32_t id) {
    CTexture* t = Live(id);
    if (t == nullptr) return false;
    if (t->texture != nullptr && t->borrowed == 0) {
        DeviceTexture* own = t->texture;
        t->texture = nullptr;
        texture_table::ClearBorrowers(own);
        Graphics::FreeTexture(own);
    }
    t->texture = nullptr;
    t->borrowed = 0;
    // Records made at run time give their slot back for reuse; those with a source index stay live
    // so that they can be asked to load again.
    if (t->sourceIndex == -1) t->inUse = 0;
    return true;
}

// Each device texture is freed once, through its owner. Slots are visited whatever their inUse
// flag, and the records go last because ClearBorrowers walks them.
void GR_Texture_FreeAll() {
    GR_Surface_ForgetAll();
    for (size_t i = 0; i < s_textures.size(); ++i) {
        CTexture* t = s_textures[i];
        if (t == nullptr) continue;
        if (t->texture != nullptr && t->borrowed == 0) {
            DeviceTexture* own = t->texture;
            t->texture = nullptr;
            texture_table::ClearBorrowers(own);
            Graphics::FreeTexture(own);
        }
    }
    GR_Texture_FreeRecords();
}

// Deletes the records without freeing device textures, so those must be released first. Publishing
// the empty table leaves no handle that counts as a table id, and all registered entries are
// forgotten too.
void GR_Texture_FreeRecords() {
    for (CTexture* t : s_textures) delete t;
    std::vector<CTexture*>().swap(s_textures);
    texture_table::s_engineEntries.clear();
    texture_table::Publish();
}

CTexture* GR_Texture_Exists(int32_t id) { return Live(id); }

bool GR_Texture_EnsureLoaded(int32_t id, bool reportQueued, bool force, bool synchronous, bool wholeGroup) {
    CTexture* t = Live(id);
    if (t == nullptr) return false;
    return TextureLoadManager_EnsureLoaded(id, t, reportQueued, force, synchronous, wholeGroup);
}

// Tries the texture itself, then the fallback sprite's texture, then the embedded fallback image.
// The result is the record asked for in each case, possibly with a borrowed texture, so callers
// that need its own pixels must check borrowed.
CTexture* GR_Texture_Get(int32_t id, bool reportQueued, bool force, bool synchronous, bool wholeGroup) {
    CTexture* t = Live(id);
    if (t == nullptr) return nullptr;
    if (GR_Texture_EnsureLoaded(id, reportQueued, force, synchronous, wholeGroup)) return t;
    // The load step reported failure although the record owns a device texture; this is logged and
    // that texture is used rather than replaced by a loan.
    if (t->texture != nullptr && t->borrowed == 0) {
        g_DebugConsole->Output("State error for texture %d\n", id);
        return t;
    }
    if (texture_table::Lend(t, g_FallbackSpriteTextureHook(), true, true)) return t;
    const EmbeddedImage* fallback = EmbeddedImage_FindFallback();
    // Reached when the sprite hook gives -1, as it does by default, or its texture cannot be lent.
    if (fallback != nullptr && fallback->entry != nullptr &&
        texture_table::Lend(t, fallback->entry->page, false, true))
        return t;
    return nullptr;
}

// May start a load through GR_Texture_Get, but gives null for a lent fallback so that no caller
// mistakes it for the texture's own.
DeviceTexture* GR_Texture_GetDeviceTexture(int32_t id) {
    CTexture* t = GR_Texture_Get(id, false, false, false, true);
    return t != nullptr && t->borrowed == 0 ? t->texture : nullptr;
}

// The entry's memory must outlive its registration, as a matching handle is handed back as a
// readable entry. Registering twice still needs only one GR_Texture_ForgetEntry.
void GR_Texture_RegisterEntry(const TPageEntry* entry) {
    if (entry != nullptr) texture_table::s_engineEntries.insert(entry);
}
void GR_Texture_ForgetEntry(const TPageEntry* entry) { texture_table::s_engineEntries.erase(entry); }

void GR_Texture_SetPageEntryTest(bool (*isEntry)(const void* p)) { texture_table::s_isPageEntry = isEntry; }

// A handle is either a table id or the address of a page entry. With 12 textures published, handle
// 5 gives null here and callers treat it as an id; a larger value must be a known address, and is
// not dereferenced otherwise.
const TPageEntry* GR_Texture_HandleEntry(intptr_t handle) {
    if (handle >= 0 && handle < texture_table::s_publishedCount) return nullptr;
    const void* p = reinterpret_cast<const void*>(handle);
    if (texture_table::s_engineEntries.count(p) != 0 ||
        (texture_table::s_isPageEntry != nullptr && texture_table::s_isPageEntry(p)))
        return static_cast<const TPageEntry*>(p);
    return nullptr;
}

namespace texture_table {
// The part of the stored texture that the image covers: a width of 100 stored in 128 texels gives
// 100 * 1/128 = 0.78125. Handle -1, unknown handles and textures that cannot be had give 1, the
// full range.
float UVFraction(intptr_t handle, bool width) {
    if (handle == -1) return 1.0f;
    int32_t id;
    if (handle >= 0 && handle < s_publishedCount) {
        id = int32_t(handle);
    } else {
        const TPageEntry* e = GR_Texture_HandleEntry(handle);
        if (e == nullptr) return 1.0f;
        id = e->page;
    }
    CTexture* t = GR_Texture_Get(id, false, false, false, true);
    if (t == nullptr) return 1.0f;
    return width ? float(t->width) * t->texelWidth : float(t->height) * t->texelHeight;
}
}  // namespace texture_table

float GR_Texture_GetUVWidth(intptr_t handle) { return texture_table::UVFraction(handle, true); }
float GR_Texture_GetUVHeight(intptr_t handle) { return texture_table::UVFraction(handle, false); }

// Loads synchronously, so the device texture is there when the two calls below need it. A lent
// fallback counts as failure.
bool GR_Texture_Preload(int32_t id) {
    CTexture* t = GR_Texture_Get(id, false, false, true, true);
    if (t == nullptr || t->texture == nullptr || t->borrowed != 0) return false;
    Graphics::PrefetchTexture(t->texture);
    Graphics::PreloadTexture(t->texture);
    return true;
}

// Does not start a load: it returns false for a texture that has no device texture of its own at
// the moment.
bool GR_Texture_SetPriority(int32_t id, int priority) {
    CTexture* t = Live(id);
    if (t == nullptr || t->texture == nullptr || t->borrowed != 0) return false;
    Graphics::SetTexturePriority(t->texture, priority);
    return true;
}

// Unless all is set, textures flagged kTexKeep are left alone together with their borrowers. The
// record keeps its device texture pointer after the flush.
void GR_Texture_FlushAll(bool all) {
    for (CTexture* t : s_textures) {
        if (t == nullptr || t->inUse == 0 || t->texture == nullptr || t->borrowed != 0) continue;
        if (!all && (t->texture->flags & kTexKeep) != 0) continue;
        // Borrowers ask for their own load again rather than keep a flushed lender.
        texture_table::ClearBorrowers(t->texture);
        Graphics::FlushTexture(t->texture);
    }
}

void GR_Texture_UpdateGroupStatus(int32_t id) { g_TextureGroupStatusHook(id); }

int32_t GR_Texture_CreatePage(const TexturePageDesc& page) { return texture_table::CreatePage(page); }

// --- embedded images -------------------------------------------------------------------

bool EmbeddedImage_LoadChunk(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize) {
    if (body == nullptr || size < 8) {
        g_ErrorConsole->Output("EMBI: the chunk is too short\n");
        return false;
    }
    const uint32_t version = ReadU32(body), count = ReadU32(body + 4);
    if (version != 1) {
        g_ErrorConsole->Output("EMBI: version %u is not 1\n", version);
        return false;
    }
    // The chunk is an 8-byte header and 8 bytes per entry, a name offset and a page entry offset.
    // A size of 24 leaves room for 2 entries; a count of 3 needs 24 bytes and is refused. The
    // product is 64-bit so a huge count cannot wrap, and size is already known to be at least 8.
    if (uint64_t(count) * 8 > size - 8) {
        g_ErrorConsole->Output("EMBI: %u entries do not fit in the chunk\n", count);
        return false;
    }
    // Filled apart from the live table, so a bad entry halfway leaves the previous images and
    // their registrations as they were.
    std::vector<EmbeddedImage> table;
    table.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t nameAt = ReadU32(body + 8 + i * 8), entryAt = ReadU32(body + 12 + i * 8);
        const char* name = nullptr;
        if (!ImageText(image, imageSize, nameAt, &name)) {
            g_ErrorConsole->Output("EMBI: image %u: its name lies outside the file\n", i);
            return false;
        }
        const TPageEntry* entry = nullptr;
        // Offset 0 means an image without a page entry; it stays in the table with a null entry,
        // which users of the table must check.
        if (entryAt != 0) {
            if (uint64_t(entryAt) + sizeof(TPageEntry) > imageSize) {
                g_ErrorConsole->Output("EMBI: image %u: its page entry lies outside the file\n", i);
                return false;
            }
            // Points into the game file's image without a copy, so that memory must stay in place
            // until EmbeddedImage_Free.
            entry = reinterpret_cast<const TPageEntry*>(image + entryAt);
        }
        table.push_back({name, entry});
    }
    // Has to come before the new table is moved in, since it unregisters the old entries by
    // walking the old table and drops the cached fallback that points into it.
    EmbeddedImage_Free();
    texture_table::s_embedded = std::move(table);
    for (const EmbeddedImage& e : texture_table::s_embedded) GR_Texture_RegisterEntry(e.entry);
    return true;
}

// The first match in table order wins. With substring set, the image's name only has to contain
// the given text; both ways are case-sensitive.
const EmbeddedImage* EmbeddedImage_Find(const char* name, bool substring) {
    if (name == nullptr) return nullptr;
    for (const EmbeddedImage& e : texture_table::s_embedded) {
        if (e.name == nullptr) continue;
        if (substring ? std::strstr(e.name, name) != nullptr : std::strcmp(e.name, name) == 0) return &e;
    }
    return nullptr;
}

// The result, null included, is kept until EmbeddedImage_Free, so the search runs once per loaded
// table.
const EmbeddedImage* EmbeddedImage_FindFallback() {
    if (!texture_table::s_fallbackLooked) {
        texture_table::s_fallback = EmbeddedImage_Find("fallbacktexture", true);
        texture_table::s_fallbackLooked = true;
    }
    return texture_table::s_fallback;
}

int32_t EmbeddedImage_Count() { return int32_t(texture_table::s_embedded.size()); }

// Entries are unregistered while the table still lists them. Calling it on an empty table, or
// after GR_Texture_FreeRecords has cleared the registrations, does no harm because erasing an
// absent entry does nothing.
void EmbeddedImage_Free() {
    for (const EmbeddedImage& e : texture_table::s_embedded) GR_Texture_ForgetEntry(e.entry);
    std::vector<EmbeddedImage>().swap(texture_table::s_embedded);
    texture_table::s_fallback = nullptr;
    texture_table::s_fallbackLooked = false;
}
