/*
 * Keeps the tags of assets in two hash tables: one maps a tag's text to a single registered
 * pointer, the other maps an asset key to its list of such pointers. The tables are filled by
 * loading a chunk or by adding tags at run time, and the queries read them. Callers' texts first
 * go through InternTags, which swaps them for the registered pointers, so that lists can be
 * compared by address instead of by characters. That step rewrites the caller's array in place.
 * Loading starts by freeing everything, so it also drops tags added at run time.
 */
#include "runner/Run/TagManager.h"

#include <cstring>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Platform/HashMap.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Run/Asset.h"
#include "runner/Support/ImageReader.h"
#include "runner/Script/ScriptServices.h"

TagManager g_TagManager;

namespace {

constexpr uint32_t kTagsVersion = 1;
constexpr int32_t kScriptKind = 5;
// A script key with a lower index holds an asset index, any other a script id: 3 is looked up
// through ScriptHook_Name, 100003 through Asset_GetName.
constexpr int32_t kScriptIdBase = 100000;
constexpr int32_t kTagResultStart = 256;

using TagTextMap = HashMap<const char*, const char*>;
using AssetTagMap = HashMap<int32_t, AssetTagList>;

// Null until the first load or the first run-time tag.
TagTextMap* s_tagTexts = nullptr;
// Each entry owns its tags array, but not the texts the array points to.
AssetTagMap* s_assetTags = nullptr;
std::vector<char*> s_tagCopies;  // texts registered at run time

// The map is raw memory whose constructor never runs, so the capacity must be set by hand before
// the rebuild. Free likewise releases it without a destructor.
template <class M>
M* TagNewMap() {
    auto* map = static_cast<M*>(VN_ALLOC(sizeof(M), true));
    if (map == nullptr) return nullptr;
    map->capacity = 8;
    HashMap_Rebuild(map);
    return map;
}

// Creates only what is missing, so it can be called repeatedly without losing entries. If one
// table fails to allocate, the other stays and a later call tries again for the missing one.
bool TagEnsureTables() {
    if (s_tagTexts == nullptr) s_tagTexts = TagNewMap<TagTextMap>();
    if (s_assetTags == nullptr) s_assetTags = TagNewMap<AssetTagMap>();
    return s_tagTexts != nullptr && s_assetTags != nullptr;
}

// Returns the registered pointer for an equal text, or null if the text is unknown. The result,
// not the argument, is what the lists hold.
const char* TagRegistered(const char* text) {
    if (s_tagTexts == nullptr || text == nullptr) return nullptr;
    const int32_t i = HashMap_FindIndex(s_tagTexts, text, HashMap_StoredHash(HashMap_HashString(text)));
    return i < 0 ? nullptr : s_tagTexts->entries[i].value;
}

// Stores the pointer as both key and value, so the text must live as long as the table. The table
// must already exist; callers run TagEnsureTables first.
void TagRegister(const char* text) {
    HashMap_InsertHashed(s_tagTexts, text, text, HashMap_StoredHash(HashMap_HashString(text)));
}

// The key is cast to signed before hashing, as FindAssetTags does; both must hash the same value
// or the lookup would miss.
void TagInsertList(uint32_t key, const AssetTagList& list) {
    HashMap_InsertHashed(s_assetTags, int32_t(key), list, HashMap_StoredHash(Hash_Integer(int32_t(key))));
}

// Compares addresses, so the tag must have come through InternTags first.
bool TagListHolds(const AssetTagList& list, const char* tag) {
    for (int32_t i = 0; i < list.count; ++i)
        if (list.tags[i] == tag) return true;
    return false;
}

bool TagListHoldsAny(const AssetTagList& list, const char* const* tags, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (TagListHolds(list, tags[i])) return true;
    return false;
}

// Appends to a result array that starts with room for 256 and doubles.
template <class T>
bool TagAppend(T*& array, int32_t& count, int32_t& capacity, T value) {
    // Grows 0, 256, 512 and so on. On failure the old array and count stay intact, so the caller
    // can still return what it gathered.
    if (count == capacity) {
        const int32_t grown = capacity == 0 ? kTagResultStart : capacity * 2;
        auto* bigger = static_cast<T*>(VN_ALLOC(sizeof(T) * size_t(grown), false));
        if (bigger == nullptr) return false;
        if (count > 0) std::memcpy(bigger, array, sizeof(T) * size_t(count));
        VN_FREE(array);
        array = bigger;
        capacity = grown;
    }
    array[count++] = value;
    return true;
}

}  // namespace

void TagManager::Free() {
    if (s_assetTags != nullptr) {
        // The tag arrays must go before the entries, which hold the only pointers to them.
        for (auto it = HashMap_Begin(s_assetTags); it != HashMap_End(s_assetTags); ++it) VN_FREE(it->value.tags);
        HashMap_FreeEntries(s_assetTags->entries);
        VN_FREE(s_assetTags);
        s_assetTags = nullptr;
    }
    if (s_tagTexts != nullptr) {
        HashMap_FreeEntries(s_tagTexts->entries);
        VN_FREE(s_tagTexts);
        s_tagTexts = nullptr;
    }
    // Only run-time copies are freed here, after the table whose keys point to them. Texts from a
    // loaded chunk lie in the file image and are not owned.
    for (char* copy : s_tagCopies) VN_FREE(copy);
    s_tagCopies.clear();
}

// Compacts the known tags to the front of the array and returns their number. With add false, {a,
// unknown, b} gives 2 with the registered a and b in the first two slots; later slots keep their
// old contents and must not be read as interned. With add true, unknown texts that are not empty
// are registered, and one is dropped if memory runs out.
int32_t TagManager::InternTags(const char** tags, int32_t count, bool add) {
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        const char* text = tags[i];
        const char* tag = TagRegistered(text);
        if (tag == nullptr && add && text != nullptr && text[0] != '\0' && TagEnsureTables()) {
            const size_t length = std::strlen(text) + 1;
            // The table keeps the pointer, so it gets its own copy and does not depend on the
            // lifetime of the caller's text.
            auto* copy = static_cast<char*>(VN_ALLOC(length, false));
            if (copy != nullptr) {
                std::memcpy(copy, text, length);
                s_tagCopies.push_back(copy);
                TagRegister(copy);
                tag = copy;
            }
        }
        if (tag != nullptr) tags[kept++] = tag;
    }
    return kept;
}

// The result points into the table's entries, so do not hold it across an insertion.
AssetTagList* TagManager::FindAssetTags(int32_t index, int32_t kind) {
    if (s_assetTags == nullptr) return nullptr;
    const int32_t key = int32_t(AssetTagKey(index, kind));
    const int32_t i = HashMap_FindIndex(s_assetTags, key, HashMap_StoredHash(Hash_Integer(key)));
    return i < 0 ? nullptr : &s_assetTags->entries[i].value;
}

// Returns true only if the list gained a tag; tags already held are skipped, also when repeated
// within the same call.
bool TagManager::AddTags(int32_t index, int32_t kind, const char** tags, int32_t count) {
    if (index < 0 || !TagEnsureTables()) return false;
    if (FindAssetTags(index, kind) == nullptr) TagInsertList(AssetTagKey(index, kind), AssetTagList{0, 0, nullptr});
    const int32_t kept = InternTags(tags, count, true);
    // Found again: interning may not move the list, but a lookup is cheap
    // and keeps this independent of the text table.
    AssetTagList* list = FindAssetTags(index, kind);
    if (list == nullptr) return false;
    // Makes room as if every kept tag were new: 3 held, capacity 4 and 2 kept gives capacity 5,
    // even if both turn out to be held already.
    if (int64_t(list->count) + kept > list->capacity) {
        const int32_t capacity = list->count + kept;
        auto* grown = static_cast<const char**>(VN_ALLOC(sizeof(char*) * size_t(capacity), false));
        if (grown == nullptr) return false;
        if (list->count > 0) std::memcpy(grown, list->tags, sizeof(char*) * size_t(list->count));
        VN_FREE(list->tags);
        list->tags = grown;
        list->capacity = capacity;
    }
    const int32_t before = list->count;
    for (int32_t i = 0; i < kept; ++i)
        if (!TagListHolds(*list, tags[i])) list->tags[list->count++] = tags[i];
    return list->count > before;
}

bool TagManager::RemoveTags(int32_t index, int32_t kind, const char** tags, int32_t count) {
    if (index < 0) return false;
    AssetTagList* list = FindAssetTags(index, kind);
    if (list == nullptr) return false;
    const int32_t kept = InternTags(tags, count, false);
    bool removed = false;
    for (int32_t k = 0; k < kept; ++k) {
        for (int32_t i = 0; i < list->count; ++i) {
            if (list->tags[i] != tags[k]) continue;
            // The last tag fills the hole, so order is not kept: removing a from {a, b, c} leaves
            // {c, b}.
            list->tags[i] = list->tags[--list->count];
            removed = true;
            break;
        }
    }
    return removed;
}

bool TagManager::ClearTags(int32_t index, int32_t kind) {
    if (index < 0) return false;
    AssetTagList* list = FindAssetTags(index, kind);
    if (list == nullptr) return false;
    // The entry and its array stay, so later additions reuse the capacity. An already empty list
    // also returns true.
    list->count = 0;
    return true;
}

bool TagManager::HasTags(int32_t index, int32_t kind, const char** tags, int32_t count, bool all) {
    AssetTagList* list = FindAssetTags(index, kind);
    if (list == nullptr) return false;
    const int32_t known = InternTags(tags, count, false);
    if (all) {
        // A tag that was never registered cannot be in any list, so one dropped text already fails
        // the test: 3 asked and 2 known is false.
        if (known < count) return false;
        for (int32_t i = 0; i < known; ++i)
            if (!TagListHolds(*list, tags[i])) return false;
        return true;
    }
    return known > 0 && TagListHoldsAny(*list, tags, known);
}

// Returns null with a count of 0 when nothing matches. Otherwise the array comes from VN_ALLOC and
// passes to the caller; the names in it are not copied.
const char** TagManager::GetAssetsWithTags(const char** tags, int32_t count, int32_t* resultCount) {
    *resultCount = 0;
    const int32_t known = InternTags(tags, count, false);
    if (known == 0 || s_assetTags == nullptr) return nullptr;
    const char** names = nullptr;
    int32_t capacity = 0;
    for (auto it = HashMap_Begin(s_assetTags); it != HashMap_End(s_assetTags); ++it) {
        if (!TagListHoldsAny(it->value, tags, known)) continue;
        const uint32_t key = uint32_t(it->key);
        // The low 24 bits are the index and the top byte the kind: key 0x05000003 is index 3 of
        // kind 5.
        const int32_t index = int32_t(key & 0xFFFFFFu), keyKind = int32_t(key >> 24);
        // A script key from the chunk holds the script's asset index; one
        // tagged by name at run time holds its script id.
        const char* name = keyKind == kScriptKind && index < kScriptIdBase ? ScriptHook_Name(index)
                                                                           : Asset_GetName(index, keyKind);
        if (name != nullptr && !TagAppend(names, *resultCount, capacity, name)) break;
    }
    return names;
}

// Works like GetAssetsWithTags but yields ids, limited to one kind unless kind is -1.
int32_t* TagManager::GetAssetIdsWithTags(const char** tags, int32_t kind, int32_t count, int32_t* resultCount) {
    *resultCount = 0;
    const int32_t known = InternTags(tags, count, false);
    if (known == 0 || s_assetTags == nullptr) return nullptr;
    int32_t* ids = nullptr;
    int32_t capacity = 0;
    for (auto it = HashMap_Begin(s_assetTags); it != HashMap_End(s_assetTags); ++it) {
        const uint32_t key = uint32_t(it->key);
        const int32_t keyKind = int32_t(key >> 24);
        if ((kind != -1 && keyKind != kind) || !TagListHoldsAny(it->value, tags, known)) continue;
        int32_t id = int32_t(key & 0xFFFFFFu);
        if (keyKind == kScriptKind && id < kScriptIdBase) {
            // Script asset index to script id, through its name.
            int32_t found = 0;
            const char* name = ScriptHook_Name(id);
            // A script without a name still takes a place in the result, as -1.
            id = name != nullptr ? Asset_GetIndex(name, &found) : -1;
        }
        if (!TagAppend(ids, *resultCount, capacity, id)) break;
    }
    return ids;
}

// Loads in two passes: the first checks every offset and count, the second inserts. A refused
// chunk leaves both tables empty, never half filled. The lists point into the image, which must
// therefore outlive them.
bool TagManager::LoadChunk(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize) {
    Free();
    if (!TagEnsureTables()) return false;
    auto refuse = [&](const char* what, uint32_t at) {
        g_ErrorConsole->Output("TAGS: %s (%u)\n", what, at);
        Free();
        TagEnsureTables();
        return false;
    };
    if (body == nullptr || size < 8) return refuse("the chunk is too small for its version and tag count", size);
    const uint32_t version = ReadU32(body);
    if (version != kTagsVersion) {
        // No cleanup is needed here, since the tables are still empty at this point.
        g_DebugConsole->Output("unknown TAGS_VERSION:%d expected:%d\n", int32_t(version), int32_t(kTagsVersion));
        return false;
    }
    // Checked in full before anything is inserted; sizes in 64 bits.
    const uint64_t tagCount = ReadU32(body + 4);
    // The last 4 bytes are the asset count that follows the offsets. With 3 tags it lies at 8 + 12
    // = 20, so the chunk needs at least 24 bytes. This also bounds the vector below by the chunk
    // size.
    if (8 + tagCount * 4 + 4 > size) return refuse("the tag texts do not fit in the chunk; tag count", uint32_t(tagCount));
    std::vector<const char*> texts(size_t(tagCount), nullptr);
    for (uint64_t i = 0; i < tagCount; ++i) {
        const uint32_t at = ReadU32(body + 8 + i * 4);
        if (!ImageText(image, imageSize, at, &texts[size_t(i)]) || texts[size_t(i)] == nullptr)
            return refuse("a tag text lies outside the file; tag", uint32_t(i));
    }
    const uint64_t assetsAt = 8 + tagCount * 4;
    const uint64_t assetCount = ReadU32(body + assetsAt);
    if (assetsAt + 4 + assetCount * 4 > size)
        return refuse("the asset records do not fit in the chunk; asset count", uint32_t(assetCount));
    const ImageReader reader{image, imageSize};
    for (uint64_t a = 0; a < assetCount; ++a) {
        const uint32_t record = ReadU32(body + assetsAt + 4 + a * 4);
        // Eight bytes cover the key and the tag count, which are read before the size of the rest
        // is known.
        if (!reader.Has(record, 8)) return refuse("an asset record lies outside the file; asset", uint32_t(a));
        const uint64_t k = reader.U32(uint64_t(record) + 4);
        // List counts are int32_t, so a larger count is refused before the narrowing in the second
        // pass.
        if (k > INT32_MAX || !reader.Has(uint64_t(record) + 8, k * 4))
            return refuse("an asset record's tags lie outside the file; asset", uint32_t(a));
        for (uint64_t t = 0; t < k; ++t) {
            const char* text = nullptr;
            if (!ImageText(image, imageSize, reader.U32(uint64_t(record) + 8 + t * 4), &text) || text == nullptr)
                return refuse("an asset's tag text lies outside the file; asset", uint32_t(a));
        }
    }
    for (const char* text : texts) TagRegister(text);
    for (uint64_t a = 0; a < assetCount; ++a) {
        const uint32_t record = ReadU32(body + assetsAt + 4 + a * 4);
        const uint32_t key = reader.U32(record);
        const int32_t k = int32_t(reader.U32(uint64_t(record) + 4));
        // Count and capacity are both k, so the first tag added at run time reallocates the array.
        AssetTagList list{k, k, nullptr};
        if (k > 0) {
            list.tags = static_cast<const char**>(VN_ALLOC(sizeof(char*) * size_t(k), false));
            // Refusing here also frees the lists inserted by earlier rounds.
            if (list.tags == nullptr) return refuse("no memory for an asset's tags; asset", uint32_t(a));
            for (int32_t t = 0; t < k; ++t)
                list.tags[t] = reinterpret_cast<const char*>(image + reader.U32(uint64_t(record) + 8 + uint64_t(t) * 4));
        }
        // A later record of the same key replaces the earlier one.
        if (AssetTagList* old = FindAssetTags(int32_t(key & 0xFFFFFFu), int32_t(key >> 24))) VN_FREE(old->tags);
        // From here the table owns list.tags, and Free releases it.
        TagInsertList(key, list);
    }
    return true;
}
