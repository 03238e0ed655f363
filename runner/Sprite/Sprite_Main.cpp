// The sprite table, its name map, and the SPRT chunk reader.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/spine/Spine.h"
#include "runner/Code/Console.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Platform/HashMap.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/ImageReader.h"
#include "runner/Graphics/TextureLoadManager.h"
#include "runner/Sprite/Sprite_Class.h"

namespace sprite_table {

// Owns the sprites. A null entry is an empty slot, so indices stay stable after a delete. s_names
// runs parallel to it and owns the texts that both CSprite::name and the map's keys point at.
std::vector<CSprite*> s_sprites;
// Non-owning record of which pointers came from the chunk. It does not grow with the table, so an
// index is checked against its own size before use.
std::vector<CSprite*> s_fileSprites;
std::vector<char*> s_names;
int32_t s_loadedCount = 0;
char s_lastSkeletonError[1024] = "";

// Built on first use and never destroyed, so it stays usable while other static objects are torn
// down.
StringHashMap& NameMap() {
    static StringHashMap* map = new StringHashMap(8);
    return *map;
}

char* CopyText(const char* text) {
    const size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

void EmptyNameMap() {
    StringHashMap& map = NameMap();
    HashMap_FreeEntries(map.entries);
    HashMap_Rebuild(static_cast<StringMap*>(&map));
}

// Only ever enlarges, filling new slots with null, and keeps the name list at least as long as the
// sprite list.
void Grow(size_t n) {
    if (s_sprites.size() < n) s_sprites.resize(n, nullptr);
    if (s_names.size() < n) s_names.resize(n, nullptr);
}

// Removes slot i's name from the map (only when the map points it at i) and
// frees it.
void DropName(size_t i) {
    if (i >= s_names.size() || s_names[i] == nullptr) return;
    int32_t* at = NameMap().Find(s_names[i]);
    // Two slots may hold the same text while the map knows just one of them. If "a" maps to 1,
    // dropping slot 3's "a" must leave that entry alone.
    if (at != nullptr && *at == int32_t(i)) NameMap().Remove(s_names[i]);
    delete[] s_names[i];
    s_names[i] = nullptr;
}

void DeleteAll() {
    // The map's keys are the names freed below.
    EmptyNameMap();
    // Sprites go before the names because each one's name pointer borrows from s_names.
    for (CSprite*& s : s_sprites) {
        delete s;
        s = nullptr;
    }
    for (char*& n : s_names) {
        delete[] n;
        n = nullptr;
    }
    s_sprites.clear();
    s_fileSprites.clear();
    s_names.clear();
    s_loadedCount = 0;
}

}  // namespace sprite_table

using namespace sprite_table;

// Null means either an index out of range or an empty slot; callers can't tell the two apart.
CSprite* Sprite_Data(int32_t index) {
    if (index < 0 || size_t(index) >= s_sprites.size()) return nullptr;
    return s_sprites[size_t(index)];
}

bool Sprite_Exists(int32_t index) { return Sprite_Data(index) != nullptr; }

int32_t Sprite_Find(const char* name) {
    if (name == nullptr) return -1;
    // The map compares the texts: two names sharing a hash never alias.
    const int32_t* at = NameMap().Find(name);
    return at != nullptr ? *at : -1;
}

const char* Sprite_GetName(int32_t index) {
    const CSprite* s = Sprite_Data(index);
    return s != nullptr && s->name != nullptr ? s->name : "<undefined>";
}

// Counts live sprites only, whereas Sprite_SlotCount includes the empty slots.
int32_t Sprite_Count() {
    int32_t n = 0;
    for (const CSprite* s : s_sprites) n += s != nullptr;
    return n;
}

int32_t Sprite_SlotCount() { return int32_t(s_sprites.size()); }
// The slot count from the chunk, empty slots included. Deleting single sprites doesn't lower it.
int32_t Sprite_LoadedCount() { return s_loadedCount; }
// Points into the vector's own storage, so adding sprites may invalidate it.
const void* const* Sprite_Slots() { return reinterpret_cast<const void* const*>(s_sprites.data()); }
const char* Sprite_LastSkeletonError() { return s_lastSkeletonError; }

namespace {
SpriteSkeletonHooks s_skeletonHooks{};
}  // namespace

void Sprite_SetSkeletonHooks(const SpriteSkeletonHooks* hooks) {
    // The hooks are copied, so the caller's struct need not outlive the call. Null resets them
    // all.
    s_skeletonHooks = hooks != nullptr ? *hooks : SpriteSkeletonHooks{};
}
const SpriteSkeletonHooks& Sprite_SkeletonHooks() { return s_skeletonHooks; }

// Appends and never reuses an empty slot: with 5 slots, the new index is 5 and the default name is
// "__newsprite5".
int32_t Sprite_AddEmpty(const char* name) {
    const size_t i = s_sprites.size();
    Grow(i + 1);
    // Declared outside the branch so that the text name points at is still alive when CopyText
    // reads it.
    std::string made;
    if (name == nullptr) {
        made = "__newsprite" + std::to_string(i);
        name = made.c_str();
    }
    s_names[i] = CopyText(name);
    NameMap().Insert(s_names[i], int32_t(i));
    CSprite* s = new CSprite();
    s->index = int32_t(i);
    s->name = s_names[i];
    s_sprites[i] = s;
    return int32_t(i);
}

// Like Sprite_AddEmpty, but the name stays out of the map, so Sprite_Find can't return this slot
// until Sprite_PublishName is called.
int32_t Sprite_AddUnpublished() {
    const size_t i = s_sprites.size();
    Grow(i + 1);
    s_names[i] = CopyText(("__newsprite" + std::to_string(i)).c_str());
    CSprite* s = new CSprite();
    s->index = int32_t(i);
    s->name = s_names[i];
    s_sprites[i] = s;
    return int32_t(i);
}

void Sprite_PublishName(int32_t index) {
    if (index < 0 || size_t(index) >= s_names.size() || s_names[size_t(index)] == nullptr) return;
    int32_t* at = NameMap().Find(s_names[size_t(index)]);
    // The first holder keeps the name; a later slot with the same text is left unpublished.
    if (at == nullptr) NameMap().Insert(s_names[size_t(index)], index);
}

void Sprite_DropLast(int32_t index) {
    // Only the final slot may be removed, since popping any other would shift indices. With 6
    // slots, only index 5 passes.
    if (index < 0 || size_t(index) + 1 != s_sprites.size()) return;
    const size_t i = size_t(index);
    delete s_sprites[i];
    DropName(i);
    s_sprites.pop_back();
    s_names.pop_back();
}

const char* Sprite_GetNameSlot(int32_t index) {
    return index >= 0 && size_t(index) < s_names.size() ? s_names[size_t(index)] : nullptr;
}

// Fills an empty slot but never extends the table. A name made here is not entered in the map.
CSprite* Sprite_EnsureSlot(int32_t index) {
    if (index < 0 || size_t(index) >= s_sprites.size()) return nullptr;
    const size_t i = size_t(index);
    if (s_sprites[i] == nullptr) {
        if (s_names[i] == nullptr) s_names[i] = CopyText(("__newsprite" + std::to_string(i)).c_str());
        s_sprites[i] = new CSprite();
        s_sprites[i]->index = index;
        s_sprites[i]->name = s_names[i];
    }
    return s_sprites[i];
}

// Replaces whatever the slot holds, growing the table if needed: index 10 in a table of 4 leaves
// slots 4 to 9 empty.
CSprite* Sprite_Insert(int32_t index, const CSprite& record, const char* name) {
    if (index < 0) return nullptr;
    const size_t i = size_t(index);
    Grow(i + 1);
    // Cleared before the delete so the chunk list keeps no pointer to a freed sprite.
    if (i < s_fileSprites.size() && s_fileSprites[i] == s_sprites[i]) s_fileSprites[i] = nullptr;
    delete s_sprites[i];
    DropName(i);
    const std::string made = name != nullptr ? std::string(name) : "__newsprite" + std::to_string(i);
    s_names[i] = CopyText(made.c_str());
    NameMap().Insert(s_names[i], index);
    CSprite* s = new CSprite(record);
    // The copy carries the record's own index and name, so both are rebound to this slot.
    s->index = index;
    s->name = s_names[i];
    s_sprites[i] = s;
    return s;
}

bool Sprite_Delete(int32_t index) {
    CSprite* s = Sprite_Data(index);
    if (s == nullptr) return false;
    const size_t i = size_t(index);
    // Image files still loading for it report a failure.
    g_TextureLoadManager.CancelSpriteRequests(index);
    s->Clear();
    delete s;
    s_sprites[i] = nullptr;
    if (i < s_fileSprites.size() && s_fileSprites[i] == s) s_fileSprites[i] = nullptr;
    // Comes after the sprite is gone, because the sprite borrows this text.
    DropName(i);
    return true;
}

// Deletes a sprite and hands its name back to a loaded sprite it was hiding. If slots 0 and 2 of 3
// loaded ones are named "a" and added slot 5 owns "a" in the map, "a" resolves to 2 afterwards, as
// the search runs downwards.
void Sprite_DeleteAdded(int32_t index) {
    const char* slotName = Sprite_GetNameSlot(index);
    // Copied because Sprite_Delete frees the slot's text. It stays empty when the map doesn't
    // resolve the name to this slot, and then nothing needs republishing.
    const std::string name = slotName != nullptr && Sprite_Find(slotName) == index ? slotName : "";
    Sprite_Delete(index);
    if (name.empty()) return;
    for (int32_t i = Sprite_LoadedCount() - 1; i >= 0; --i) {
        const char* fileName = Sprite_GetNameSlot(i);
        if (Sprite_Exists(i) && fileName != nullptr && name == fileName) {
            Sprite_PublishName(i);
            return;
        }
    }
}

void* Sprite_SpineAlloc(size_t size) { return VN_ALLOC(size, false); }
void Sprite_SpineFree(void* block) { VN_FREE(block); }
void* Sprite_SpineRealloc(void* block, size_t size) { return VN_REALLOC(block, size, false); }

void Sprite_ResetTable() {
    DeleteAll();
    // Whatever the skeleton runtime allocates goes through the memory manager.
    spine::SetAllocators(Sprite_SpineAlloc, Sprite_SpineFree, Sprite_SpineRealloc);
}

void Sprite_FreeAll() {
    // Every sprite's destructor releases its runtime textures.
    DeleteAll();
}

void Sprite_CreateAllTextures() {
    // Nothing to make up front: game-file frames draw from their page
    // entries, and sprites made at run time get their textures when their
    // frames are built.
}

// Builds everything in local lists and installs them only once each record has loaded. The table
// is reset first, so a failure leaves it empty rather than holding the previous sprites.
bool Sprite_Load(const uint8_t* chunk, uint32_t size, const uint8_t* image, size_t imageSize) {
    Sprite_ResetTable();
    if (size < 4) {
        g_ErrorConsole->Output("SPRT: the chunk of %u bytes has no slot count\n", size);
        return false;
    }
    const uint32_t n = ReadU32(chunk);
    // Dividing the size avoids the overflow that multiplying n could cause. A chunk of 20 bytes
    // has room for (20 - 4) / 4 = 4 offsets.
    if (n > (size - 4) / 4) {
        g_ErrorConsole->Output("SPRT: %u slots do not fit in the chunk of %u bytes\n", n, size);
        return false;
    }
    const ImageReader r{image, imageSize};
    std::vector<CSprite*> sprites(n, nullptr);
    std::vector<char*> names(n, nullptr);
    // Frees the partly built lists. No name is in the map yet, so no key is left dangling.
    auto fail = [&]() {
        for (CSprite* s : sprites) delete s;
        for (char* t : names) delete[] t;
        return false;
    };
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = ReadU32(chunk + 4 + 4 * size_t(i));
        // A zero offset marks an empty slot; its sprite and name stay null but its index is kept.
        if (at == 0) continue;
        // Offsets count from the start of the image, not of the chunk.
        if (!r.Has(at, 4)) {
            g_ErrorConsole->Output("SPRT: sprite %u: record at offset %u lies outside the file\n", i, at);
            return fail();
        }
        const char* text = nullptr;
        if (!ImageText(image, imageSize, r.U32(at), &text)) {
            g_ErrorConsole->Output("SPRT: sprite %u: name at offset %u lies outside the file\n", i, r.U32(at));
            return fail();
        }
        names[i] = CopyText(text != nullptr ? text : "");
        auto* s = new CSprite();
        sprites[i] = s;
        s->name = names[i];
        s->index = int32_t(i);
        if (!s->LoadFromRecord(image, imageSize, at, int32_t(i))) return fail();
        // Set again so that the slot's values hold whatever LoadFromRecord stored in these fields.
        s->name = names[i];
        s->index = int32_t(i);
    }
    s_sprites = sprites;
    s_fileSprites = sprites;
    s_names = names;
    s_loadedCount = int32_t(n);
    for (uint32_t i = 0; i < n; ++i)
        if (names[i] != nullptr) NameMap().Insert(names[i], int32_t(i));
    return true;
}

// --- skeleton errors ------------------------------------------------------------

// Records and prints the banner of a skeleton sprite without skeleton data.
// Each failure embeds the previous text; the record keeps what fits in its
// 1024 bytes.
void Sprite_ReportSkeletonError(const char* spriteName) {
    std::string line = "Spine Error Detected: ";
    line += spriteName != nullptr ? spriteName : "";
    line += " - ";
    line += s_lastSkeletonError;
    line += "\n";
    // Cuts to 1023 characters, leaving one byte for the terminator copied below.
    if (line.size() >= sizeof s_lastSkeletonError) line.resize(sizeof s_lastSkeletonError - 1);
    std::memcpy(s_lastSkeletonError, line.c_str(), line.size() + 1);
    static const char kBar[] = "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n";
    g_DebugConsole->Output("%s%s%s%s%s", kBar, kBar, s_lastSkeletonError, kBar, kBar);
}

// Resetting the sprite table leaves this text in place; without this call, later reports keep
// embedding it.
void Sprite_ClearSkeletonError() { s_lastSkeletonError[0] = '\0'; }
