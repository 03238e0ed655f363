/*
 * Holds the table of texture groups, which is filled from the TGIN chunk and extended at run time,
 * with ids handed out from a free-id stack. After a load, page numbers are remapped to texture
 * ids, and then each listed texture is stamped with its group index, so lookups work in both
 * directions. Status flags are recomputed from the textures themselves, either directly or through
 * the hook set at install. Deleting a group cancels its requests, frees its textures, returns its
 * id and runs the asset hooks before the slot is cleared.
 */
#include "runner/Graphics/TextureGroup.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/IO/LoadSave.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Buffer/Buffer.h"
#include "runner/Graphics/TextureLoadManager.h"
#include "runner/Platform/Mutex.h"
#include "runner/Run/FrameStages.h"

namespace texture_groups {

std::vector<TextureGroup> g_groups;
// The free-id stack: ids [0, g_idsUsed) are in use, the rest free.
std::vector<int32_t> g_ids;
// Entries of g_ids from this position up are the free ids, and those below it are leftovers that
// nothing reads. With five ids used, deleting id 2 writes 2 at position 4 and lowers this to 4, so
// the next new group gets id 2 again.
int32_t g_idsUsed = 0;
// Guards the id stack before the manager's lock exists.
Mutex s_localLock("TextureGroupIds");
// What a deleted group does with its assets (TextureGroup_SetAssetHooks).
TextureGroupAssetHooks s_assetHooks{};

// Copies through memcpy because chunk offsets need not be 4-byte aligned. The value is taken in
// the machine's own byte order.
uint32_t U32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

char* CopyText(const char* text) { return Mem_StrDup(text != nullptr ? text : ""); }

// A zero-terminated text at offset inside the image (0: none, the empty text).
bool ReadText(const uint8_t* image, size_t imageSize, uint32_t offset, const char** out) {
    if (offset == 0) {
        *out = "";
        return true;
    }
    // The terminator must also lie inside the image, so later string calls on the result cannot
    // run past its end.
    if (offset >= imageSize) return false;
    const void* end = std::memchr(image + offset, 0, imageSize - offset);
    if (end == nullptr) return false;
    *out = reinterpret_cast<const char*>(image + offset);
    return true;
}

// On success values points into the image and nothing is copied, so the image must outlive any
// group that keeps the list. Offset 0 stands for an empty list with a null pointer.
bool ReadList(const uint8_t* image, size_t imageSize, uint32_t offset, int32_t* count, TextureGroupList* values) {
    *count = 0;
    *values = TextureGroupList{nullptr};
    if (offset == 0) return true;
    if (uint64_t(offset) + 4 > imageSize) return false;
    const uint32_t n = U32(image + offset);
    // The sums are made in 64 bits so a huge count cannot wrap round. At offset 100 with n = 3 the
    // list needs 100 + 4 + 12 = 116 bytes of image. The second test keeps the count positive once
    // it becomes an int32_t.
    if (uint64_t(offset) + 4 + uint64_t(n) * 4 > imageSize || n > 0x7FFFFFFF) return false;
    *count = int32_t(n);
    // Lists are 4-byte values in place; their alignment is not promised.
    *values = TextureGroupList{image + offset + 4};
    return true;
}

// Releases what the group owns and zeroes the slot, which also clears inUse. The sprite, font and
// tileset lists are not freed here, as they point into the image or at ownSprites. For buffers
// only the array goes; the use counts are lowered in TextureGroup_Delete.
void FreeGroup(TextureGroup& g) {
    for (int32_t i = 0; i < g.textureCount; ++i) {
        if (g.paths != nullptr) VN_FREE(g.paths[i]);
    }
    delete[] g.paths;
    delete[] g.buffers;
    VN_FREE(g.name);
    VN_FREE(g.directory);
    VN_FREE(g.extension);
    delete[] g.textures;
    delete[] g.ownSprites;
    g = TextureGroup{};
}

// Adds five empty slots and pushes their indices as free ids. The resize may move the whole
// vector, so references and TextureGroup pointers taken earlier must not be used after it.
void Grow() {
    const size_t old = g_groups.size();
    g_groups.resize(old + 5, TextureGroup{});
    for (size_t i = old; i < old + 5; ++i) g_ids.push_back(int32_t(i));
}

void StatusHook(int32_t textureId) {
    if (CTexture* t = GR_Texture_Exists(textureId); t != nullptr && t->group >= 0) TextureGroup_UpdateStatus(t->group);
}

const char* NameHook(int32_t textureId) {
    CTexture* t = GR_Texture_Exists(textureId);
    TextureGroup* g = t != nullptr ? TextureGroup_Get(t->group) : nullptr;
    return g != nullptr ? g->name : nullptr;
}

}  // namespace texture_groups

using namespace texture_groups;

bool TextureGroup_LoadChunk(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize) {
    TextureGroup_FreeAll();
    // Drops the groups built so far, so a failure in a later record never leaves a half-filled
    // table.
    auto refuse = [](const char* what, uint32_t i) {
        g_ErrorConsole->Output("TGIN: group %u: %s\n", i, what);
        TextureGroup_FreeAll();
        return false;
    };
    if (body == nullptr || size < 8) {
        g_ErrorConsole->Output("TGIN: the chunk is too short\n");
        return false;
    }
    const uint32_t version = U32(body);
    if (version > 1) {
        g_ErrorConsole->Output("TGIN: version %u is not supported\n", version);
        return false;
    }
    const uint32_t count = U32(body + 4);
    // Compares in 64 bits against what follows the 8-byte header. A chunk of 20 bytes has room for
    // 12 / 4 = 3 offsets.
    if (uint64_t(count) * 4 > size - 8) {
        g_ErrorConsole->Output("TGIN: %u groups do not fit in the chunk\n", count);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = U32(body + 8 + i * 4);
        // A record is eight 4-byte fields, hence 32 bytes. Checking them together here lets the
        // reads at r to r + 28 go without further tests.
        if (at == 0 || uint64_t(at) + 32 > imageSize) return refuse("its record lies outside the file", i);
        const uint8_t* r = image + at;
        const char *name, *directory, *extension;
        if (!ReadText(image, imageSize, U32(r), &name) || !ReadText(image, imageSize, U32(r + 4), &directory) ||
            !ReadText(image, imageSize, U32(r + 8), &extension))
            return refuse("a text lies outside the file", i);
        const uint32_t kind = U32(r + 12);
        if (kind != kTextureGroupDefault && kind != kTextureGroupDynamic) return refuse("its kind is unknown", i);
        int32_t nt, ns, nf, nl;
        TextureGroupList textures, sprites, fonts, tilesets;
        if (!ReadList(image, imageSize, U32(r + 16), &nt, &textures) ||
            !ReadList(image, imageSize, U32(r + 20), &ns, &sprites) ||
            !ReadList(image, imageSize, U32(r + 24), &nf, &fonts) ||
            !ReadList(image, imageSize, U32(r + 28), &nl, &tilesets))
            return refuse("a list lies outside the file", i);
        // All checks on the record are done before a slot is taken. As the table started empty,
        // ids come out as 0, 1, 2 and so on, matching the record order. The reference is taken
        // after the call because TextureGroup_New may move the vector.
        const int32_t index = TextureGroup_New();
        TextureGroup& g = g_groups[size_t(index)];
        g.name = CopyText(name);
        g.directory = CopyText(directory);
        g.extension = CopyText(extension);
        g.kind = kind;
        g.loaded = kind == kTextureGroupDefault ? 1 : 0;
        g.textureCount = nt;
        // Texture values are copied because remapping overwrites them, while the other lists stay
        // in the image. One element is allocated even for an empty list, so the pointer is never
        // null.
        g.textures = new int32_t[size_t(nt > 0 ? nt : 1)];
        if (nt > 0) std::memcpy(g.textures, textures.at, size_t(nt) * 4);
        g.spriteCount = ns;
        g.sprites = sprites;
        g.fontCount = nf;
        g.fonts = fonts;
        g.tilesetCount = nl;
        g.tilesets = tilesets;
    }
    return true;
}

// With ids {7, 9}, a list {1, 0} becomes {9, 7}. Values outside the page range stay as they are.
// Run it once per load: a second pass would take the new texture ids for page numbers.
void TextureGroup_RemapTextures(const int32_t* ids, int32_t pages) {
    for (TextureGroup& g : g_groups) {
        if (g.inUse == 0) continue;
        for (int32_t i = 0; i < g.textureCount; ++i) {
            if (g.textures[i] >= 0 && g.textures[i] < pages && ids != nullptr) g.textures[i] = ids[g.textures[i]];
        }
    }
}

// Must follow the remap, since the list values are looked up as texture ids. A texture listed by
// several groups ends up with the last one.
void TextureGroup_AssignTextures() {
    for (size_t k = 0; k < g_groups.size(); ++k) {
        TextureGroup& g = g_groups[k];
        if (g.inUse == 0) continue;
        const bool internal = g.name != nullptr && std::strncmp(g.name, "__QX__", 6) == 0;
        for (int32_t i = 0; i < g.textureCount; ++i) {
            if (CTexture* t = GR_Texture_Exists(g.textures[i])) {
                t->group = int32_t(k);
                t->internal = internal ? 1 : 0;
            }
        }
    }
}

void TextureGroup_FreeAll() {
    for (TextureGroup& g : g_groups) FreeGroup(g);
    g_groups.clear();
    g_ids.clear();
    g_idsUsed = 0;
}

// Counts slots, free ones included, so a loop up to this number must still check TextureGroup_Get
// for null.
int32_t TextureGroup_Count() { return int32_t(g_groups.size()); }

TextureGroup* TextureGroup_Get(int32_t index) {
    if (index < 0 || size_t(index) >= g_groups.size() || g_groups[size_t(index)].inUse == 0) return nullptr;
    return &g_groups[size_t(index)];
}

// Ignores case and returns the first match. On failure index is left untouched, so callers that
// read it set it beforehand.
TextureGroup* TextureGroup_Find(const char* name, int32_t* index) {
    for (size_t i = 0; name != nullptr && i < g_groups.size(); ++i) {
        TextureGroup& g = g_groups[i];
        if (g.inUse != 0 && g.name != nullptr && strcasecmp(g.name, name) == 0) {
            if (index != nullptr) *index = int32_t(i);
            return &g;
        }
    }
    return nullptr;
}

TextureGroup* TextureGroup_FindByTexture(int32_t textureId) {
    for (TextureGroup& g : g_groups) {
        if (g.inUse == 0) continue;
        for (int32_t i = 0; i < g.textureCount; ++i) {
            if (g.textures[i] == textureId) return &g;
        }
    }
    return nullptr;
}

void TextureGroup_UpdateStatus(int32_t index) {
    TextureGroup* g = TextureGroup_Get(index);
    if (g == nullptr) return;
    // Starts from the best case and lets each texture take flags away, so a group with no textures
    // counts as loaded and fetched. A page that has its texture but no gpu object clears fetched
    // alone, leaving the group loaded but not fetched.
    g->loaded = g->fetched = 1;
    g->failed = 0;
    for (int32_t i = 0; i < g->textureCount; ++i) {
        CTexture* t = GR_Texture_Exists(g->textures[i]);
        if (t == nullptr) {
            g->loaded = g->fetched = 0;
            break;
        }
        if (t->loadError != 0) g->failed = 1;
        if (t->texture == nullptr || t->borrowed != 0) {
            g->loaded = g->fetched = 0;
            break;
        }
        if (t->texture->gpu == nullptr) g->fetched = 0;
    }
}

int32_t TextureGroup_New() {
    if (g_idsUsed >= int32_t(g_ids.size())) Grow();
    const int32_t index = g_ids[size_t(g_idsUsed++)];
    TextureGroup& g = g_groups[size_t(index)];
    if (g.inUse != 0) g_DebugConsole->Output("Trying to reuse texture group ID %d which is still in use!\n", index);
    FreeGroup(g);
    g.inUse = 1;
    return index;
}

// The group's previous copy is freed first, so sprites must not point into it. With n of 0 or less
// the list becomes empty.
void TextureGroup_SetSprites(int32_t index, const int32_t* sprites, int32_t n) {
    TextureGroup* g = TextureGroup_Get(index);
    if (g == nullptr) return;
    delete[] g->ownSprites;
    g->ownSprites = nullptr;
    if (n > 0) {
        g->ownSprites = new int32_t[size_t(n)];
        std::memcpy(g->ownSprites, sprites, size_t(n) * sizeof(int32_t));
    }
    g->sprites = TextureGroupList{g->ownSprites};
    g->spriteCount = n > 0 ? n : 0;
}

bool TextureGroup_Delete(int32_t index) {
    TextureGroup* g = TextureGroup_Get(index);
    if (g == nullptr || g->kind != kTextureGroupAdded) return false;
    // Requests for the group are cancelled before the textures they refer to are freed.
    g_TextureLoadManager.CancelGroupRequests(index, true);
    Graphics::Flush();
    for (int32_t i = 0; i < g->textureCount; ++i) {
        GR_Texture_Free(g->textures[i]);
        // The group's placeholder records die with it: their slots are free
        // for the next texture (else every add and delete would keep them).
        if (CTexture* t = GR_Texture_Exists(g->textures[i]); t != nullptr && t->sourceIndex == -2) t->inUse = 0;
        if (g->buffers != nullptr && g->buffers[i] != nullptr) {
            if (g->buffers[i]->m_UseCount == 0)
                g_DebugConsole->Output("Decrementing buffer ref count to less than zero\n");
            else
                --g->buffers[i]->m_UseCount;
            g->buffers[i] = nullptr;
        }
        if (g->paths != nullptr) {
            VN_FREE(g->paths[i]);
            g->paths[i] = nullptr;  // FreeGroup below frees what is left
        }
    }
    // Has to run while inUse is still set, because TextureGroup_Get gives null for a cleared slot
    // and the update would do nothing.
    TextureGroup_UpdateStatus(index);
    {
        MutexHold hold(g_TextureLoadManager.m_pLock != nullptr ? g_TextureLoadManager.m_pLock : &s_localLock);
        if (g_idsUsed > 0) g_ids[size_t(--g_idsUsed)] = index;
    }
    // Sprites, fonts and tilesets the game added go; those from the game
    // file get theirs back.
    const TextureGroupAssetHooks& assets = s_assetHooks;
    // The hooks read lists that FreeGroup is about to drop, so they come before it. The id is
    // already back on the stack here, so a hook must not create a group: it would be given this
    // very slot.
    if (assets.releaseSprite != nullptr)
        for (int32_t i = 0; i < g->spriteCount; ++i) assets.releaseSprite(g->sprites[i]);
    if (assets.releaseFont != nullptr)
        for (int32_t i = 0; i < g->fontCount; ++i) assets.releaseFont(g->fonts[i]);
    if (assets.releaseTileset != nullptr)
        for (int32_t i = 0; i < g->tilesetCount; ++i) assets.releaseTileset(g->tilesets[i]);
    FreeGroup(*g);
    return true;
}

bool TextureGroup_PageFileName(int32_t textureId, char* out, size_t outSize) {
    CTexture* t = GR_Texture_Exists(textureId);
    if (t == nullptr || outSize == 0) return false;
    TextureGroup* g = TextureGroup_Get(t->group);
    int n;
    if (g == nullptr) {
        n = std::snprintf(out, outSize, "texture_%d.qxtex", t->sourceIndex);
    } else if (g->kind == kTextureGroupDefault || g->kind == kTextureGroupAdded) {
        // Default pages are in the game file; added groups name their files themselves.
        return false;
    } else if (g->directory != nullptr && g->directory[0] != '\0') {
        // Directory "tex", name "ui", index 2 and extension ".png" give "tex/ui_2.png".
        n = std::snprintf(out, outSize, "%s/%s_%d%s", g->directory, g->name, t->indexInGroup, g->extension);
    } else {
        n = std::snprintf(out, outSize, "%s_%d%s", g->name, t->indexInGroup, g->extension);
    }
    // snprintf returns the length without the terminator, so a result equal to outSize was cut
    // short. The 12-character name above needs an outSize of at least 13.
    return n > 0 && size_t(n) < outSize;
}

void (*g_TextureGroupRestoreSprite)(int32_t sprite) = nullptr;

void TextureGroup_SetAssetHooks(const TextureGroupAssetHooks* hooks) {
    s_assetHooks = hooks != nullptr ? *hooks : TextureGroupAssetHooks{};
}

void TextureGroup_Install() {
    g_FrameStages.finishTextureLoads = TextureLoadManager_Update;
    g_TextureGroupStatusHook = StatusHook;
    g_TextureGroupNameHook = NameHook;
}
