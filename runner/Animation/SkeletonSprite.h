// Skeleton sprites: the skeleton data and texture atlas of a kind-2 sprite,
// loaded from two files beside each other or from texts embedded in the game
// data file, with the page-texture hooks the runtime calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/spine/AnimationState.h"

struct TPageEntry;
class CSprite;

// The renderer object of each atlas page.
struct AtlasPageTexture {
    TPageEntry* entry = nullptr;
    int32_t texture = -1;
    uint8_t borrowed = 0;  // the texture belongs to something else
};

// Filled by the embedded loaders just before they build an atlas; read by the
// page hook while it is built. Page count 0: pages load from image files.
struct SkeletonPageTable {
    uint32_t capacity = 0;
    uint32_t pageCount = 0;
    uint32_t nextPage = 0;
    std::vector<uint32_t> width, height, textureIndex;
    std::vector<TPageEntry*> entry;
};
extern SkeletonPageTable g_SkeletonPageTable;
extern bool SkeletonDisposing;

struct CSkeletonSprite {
    spine::SkeletonJson* json = nullptr;
    spine::SkeletonData* skeletonData = nullptr;
    spine::Atlas* atlas = nullptr;
    spine::SkeletonClipping* clipper = nullptr;
    uint8_t premultiplied = 0;

    CSkeletonSprite() = default;
    CSkeletonSprite(const CSkeletonSprite&) = delete;
    CSkeletonSprite& operator=(const CSkeletonSprite&) = delete;
    ~CSkeletonSprite();

    // Splits the path into directory and base name and loads "<base>.atlas"
    // and "<base>.json" from there. Only the synchronous load (requestId < 0)
    // exists; a background request id is refused (false).
    bool LoadFromPath(const char* path, int requestId);
    bool LoadFiles(const char* base, const char* dir);
    // Texts embedded in the data file: the JSON text (jsonLength bytes) then
    // the atlas text, both scrambled; the multi-page form then holds per page
    // width, height and texture index (u32 each). `dataSize` bounds the reads.
    bool LoadEmbedded(uint8_t* data, size_t dataSize, uint32_t jsonLength, uint32_t atlasLength, uint32_t textureIndex,
                      uint32_t width, uint32_t height);
    bool LoadEmbeddedPages(uint8_t* data, size_t dataSize, uint32_t jsonLength, uint32_t atlasLength,
                           uint32_t pageCount, CSprite* sprite);

    bool IsLoaded() const { return json != nullptr && skeletonData != nullptr && atlas != nullptr; }
    int32_t GetAtlasTexture(int i) const;
    int32_t GetAtlasPageCount() const { return atlas != nullptr ? atlas->PageCount() : 0; }
    bool IsPremultiplied() const { return premultiplied != 0; }

    std::vector<std::string> AnimationNames() const;
    std::vector<std::string> SkinNames() const;
    std::vector<std::string> BoneNames() const;
    std::vector<std::string> SlotNames() const;
    // Every attachment name any skin holds for the slot, once each, in byte order.
    std::vector<std::string> GetSlotAttachmentNames(const char* slotName) const;

  private:
    void Clear();
    bool Build(const char* atlasText, size_t atlasLength, const char* dir, const char* jsonText, size_t jsonLength);
};

// The directory (up to and including the last separator) and the base name
// (after it, up to the last "." after it) of a path. Without a separator the
// directory is empty.
void SkeletonSprite_SplitPath(const char* path, std::string& dir, std::string& base);

// Reverses the data file's scrambling of an embedded text in place.
void SkeletonSprite_Descramble(uint8_t* bytes, size_t length);

// The runtime's page hooks.
void CreateAtlasPageTexture(spine::AtlasPage* page, const char* path);
void DisposeAtlasPageTexture(spine::AtlasPage* page);
