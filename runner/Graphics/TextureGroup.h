// Texture groups: the pages of the default group live in the game file; the
// pages of dynamic groups live in files beside it ("%s/%s_%d%s" or
// "%s_%d%s": directory, group name, index in group, extension) and are read
// when something needs them; a page without a group is "texture_%d.qxtex".
// The group table comes from the TGIN chunk.
//
// Loading and unloading go through the texture load manager
// (TextureLoadManager.h). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class IBuffer;

constexpr uint32_t kTextureGroupDefault = 0;
constexpr uint32_t kTextureGroupDynamic = 1;
constexpr uint32_t kTextureGroupAdded = 3;

// A list of 4-byte values at any alignment (in the game file's image or in
// storage of the group's own), each read through memcpy.
struct TextureGroupList {
    constexpr TextureGroupList(const void* values = nullptr) : at(values) {}  // NOLINT: lists stand for pointers
    const void* at;
    int32_t operator[](int32_t i) const {
        int32_t v;
        std::memcpy(&v, static_cast<const uint8_t*>(at) + size_t(i) * 4, 4);
        return v;
    }
};

struct TextureGroup {
    char* name;
    char* directory;
    // A group added at run time: per texture a file path or a buffer (the
    // other null).
    char** paths;
    IBuffer** buffers;
    char* extension;
    uint32_t kind;
    uint8_t inUse;
    uint8_t loaded;
    uint8_t fetched;
    uint8_t failed;
    int32_t textureCount, spriteCount, fontCount, tilesetCount;
    int32_t* textures;        // own copy (page numbers, then texture ids)
    TextureGroupList sprites;  // in the chunk, or ownSprites
    int32_t* ownSprites;       // the sprites built for a group added at run time
    TextureGroupList fonts;    // in the chunk
    TextureGroupList tilesets; // in the chunk
};

// The TGIN chunk: u32 version (at most 1), u32 count, count u32 record
// offsets (from the image start); a record is u32 name, directory and
// extension text offsets, u32 kind, u32 offsets of the texture, sprite, font
// and tileset lists (u32 count, count i32). Every offset, count and text is
// checked against the image; a bad chunk leaves the table empty and gives
// false with a message.
bool TextureGroup_LoadChunk(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize);
// Texture-list values that are page numbers of the game file become those
// pages' texture ids (ids: the pages' texture ids in page order, pages their
// count); then every listed texture takes its group index (and the internal
// flag of groups named "__QX__...").
void TextureGroup_RemapTextures(const int32_t* ids, int32_t pages);
void TextureGroup_AssignTextures();
// Frees every group (game end, a new game file).
void TextureGroup_FreeAll();

int32_t TextureGroup_Count();
TextureGroup* TextureGroup_Find(const char* name, int32_t* index);
TextureGroup* TextureGroup_Get(int32_t index);
TextureGroup* TextureGroup_FindByTexture(int32_t textureId);
void TextureGroup_UpdateStatus(int32_t index);
// A new group (in use, everything else cleared) and its index.
int32_t TextureGroup_New();
// The group's sprite list becomes a copy of the n indices.
void TextureGroup_SetSprites(int32_t index, const int32_t* sprites, int32_t n);
// Only for an in-use group added at run time: frees its textures and names
// and gives its index back. False otherwise.
bool TextureGroup_Delete(int32_t index);

// The external file name of a page (260 bytes); false when the page is kept
// in the game file.
bool TextureGroup_PageFileName(int32_t textureId, char* out, size_t outSize);

// Installs the group hooks of the device textures and the manager's frame
// stage.
void TextureGroup_Install();
// Sprites added at run time are deleted by TextureGroup_Delete; those the
// game file had are restored (null: left as they are).
extern void (*g_TextureGroupRestoreSprite)(int32_t sprite);
// What TextureGroup_Delete does with the group's sprites, fonts and tilesets:
// those the game added go, those of the game file get their pages back. The
// modules that own them install these at start-up (Runner_InstallCoreHooks);
// a null member leaves them as they are.
struct TextureGroupAssetHooks {
    void (*releaseSprite)(int32_t sprite);
    void (*releaseFont)(int32_t font);
    void (*releaseTileset)(int32_t tileset);
};
// Installs the hooks (copied); null removes them.
void TextureGroup_SetAssetHooks(const TextureGroupAssetHooks* hooks);
