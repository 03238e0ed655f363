// Asset tags: the registered tag texts and, per asset, its tag list. Tags are
// matched by exact text; every tag in a list is a registered pointer, so two
// entries are the same tag exactly when the pointers are equal. The tables
// come from the TAGS chunk and change at run time through the tag builtins.
#pragma once

#include <cstddef>
#include <cstdint>

struct AssetTagList {
    int32_t count;
    int32_t capacity;
    const char** tags;  // capacity entries
};

// kind << 24 | index & 0xFFFFFF, in unsigned arithmetic.
inline uint32_t AssetTagKey(int32_t index, int32_t kind) {
    return uint32_t(kind) << 24 | (uint32_t(index) & 0xFFFFFFu);
}

class TagManager {
public:
    // Replaces each text of tags[0..count) by its registered tag, keeping the
    // known ones at the front; with add, an unknown non-empty text is copied
    // and registered. Returns the number kept.
    int32_t InternTags(const char** tags, int32_t count, bool add);
    // Appends the tags the asset lacks (creating its list); true when the
    // list grew. The texts array is rewritten by the interning.
    bool AddTags(int32_t index, int32_t kind, const char** tags, int32_t count);
    // Removes the named tags, each gap taking the last entry; true when any went.
    bool RemoveTags(int32_t index, int32_t kind, const char** tags, int32_t count);
    // Empties the asset's list (kept); false when the asset has none.
    bool ClearTags(int32_t index, int32_t kind);
    // With all: every text is a known tag and in the list; without: any is.
    bool HasTags(int32_t index, int32_t kind, const char** tags, int32_t count, bool all);
    AssetTagList* FindAssetTags(int32_t index, int32_t kind);
    // The names of the assets holding any of the tags (null and 0 when none);
    // the array is the caller's to free with VN_FREE.
    const char** GetAssetsWithTags(const char** tags, int32_t count, int32_t* resultCount);
    // The indices of the assets of the kind (-1: every kind) holding any of
    // the tags, script ids for kind 5; the caller frees the array.
    int32_t* GetAssetIdsWithTags(const char** tags, int32_t kind, int32_t count, int32_t* resultCount);

    // Reads a TAGS chunk body into fresh tables (the old ones are freed). An
    // unknown version is logged and leaves empty tables; a chunk whose
    // offsets, counts or texts do not fit is refused with a message naming
    // TAGS, also leaving empty tables.
    bool LoadChunk(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize);
    // Frees both tables and the texts registered at run time.
    void Free();
};

extern TagManager g_TagManager;
