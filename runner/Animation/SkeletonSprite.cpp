/*
 * Loads a skeleton and its texture atlas, either from an atlas file and a JSON file or from
 * scrambled texts in one buffer, then answers queries about page textures, names and slot
 * attachments. Parsing an atlas calls back into CreateAtlasPageTexture, which picks its way of
 * working from shared state: a renderer object on the atlas means a background load, a zero
 * pageCount in g_SkeletonPageTable means image files, and any other count means rows filled in
 * beforehand. The table must therefore be set before the atlas is built. On teardown the
 * destructor raises SkeletonDisposing so that DisposeAtlasPageTexture releases the page records.
 */
#include "runner/Animation/SkeletonSprite.h"

#include <algorithm>
#include <cstring>

#include "runner/Code/Console.h"
#include "runner/Code/RValue.h"
#include "runner/Graphics/Image.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/IO/LoadSave.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Support/DsContainers.h"
#include "tools/datafile/DataFileLayout.h"

// One table serves the whole process, so two loads that build atlases must not overlap: the second
// would change the counts the first one's page hook is reading.
SkeletonPageTable g_SkeletonPageTable;
// True just while a destructor disposes its atlas; the dispose hook leaves page records untouched
// at other times.
bool SkeletonDisposing = false;

namespace {

// Reads a whole file from the save area, else the bundle; null when neither has it.
uint8_t* ReadAreaFile(const char* name, int32_t* size) {
    *size = 0;
    // The choice rests on existence alone, so a save file that exists but cannot be read is not
    // retried from the bundle. The caller releases the returned bytes with MemoryManager::Free.
    if (LoadSave_SaveFileExists(name)) return LoadSave_ReadSaveFile(name, size);
    if (LoadSave_BundleFileExists(name)) return LoadSave_ReadBundleFile(name, size);
    return nullptr;
}

// Least significant byte first, one byte at a time, so p needs no alignment and the host's byte
// order does not matter: 00 01 00 00 gives 256.
uint32_t ReadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

void SkeletonSprite_InstallHooks() { spine::SetAtlasPageHooks(CreateAtlasPageTexture, DisposeAtlasPageTexture); }

void SkeletonSprite_SplitPath(const char* path, std::string& dir, std::string& base) {
    dir.clear();
    base.clear();
    if (path == nullptr) return;
    const size_t n = std::strlen(path);
    size_t dot = std::string::npos;
    // Scanning from the end makes the first dot met the last one, and returning at the first
    // separator keeps dots in directory names out of it. For "spr/hero.v2.json" the dot is at 11
    // and the separator at 3, so dir is "spr/" and base is the 7 characters "hero.v2".
    for (size_t i = n; i-- > 0;) {
        const char c = path[i];
        if (c == '.' && dot == std::string::npos) dot = i;
        if (c == '/' || c == '\\') {
            dir.assign(path, i + 1);
            base.assign(path + i + 1, (dot != std::string::npos ? dot : n) - (i + 1));
            return;
        }
    }
    base.assign(path, dot != std::string::npos ? dot : n);
}

// The key depends on the position in the text and restarts from the seed on each call, so texts
// that were scrambled separately need a call each; one call over both would garble the second.
void SkeletonSprite_Descramble(uint8_t* bytes, size_t length) {
    uint32_t key = datafile::sprt::SKELETON_SCRAMBLE_SEED;
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = uint8_t(bytes[i] - uint8_t(key));
        key = key * (key + 1);
    }
}

// The skeleton data goes first and the atlas last, because the data was read through a reader
// built on that atlas.
CSkeletonSprite::~CSkeletonSprite() {
    spine::SkeletonData_Dispose(skeletonData);
    delete json;
    delete clipper;
    if (atlas == nullptr) return;  // a record emptied on a worker leaves the flag alone
    SkeletonDisposing = true;
    spine::Atlas_Dispose(atlas);
    SkeletonDisposing = false;
}

// Forgets the pointers without freeing what they point to, so the loaders that begin with it
// expect a record that owns nothing yet.
void CSkeletonSprite::Clear() {
    json = nullptr;
    skeletonData = nullptr;
    atlas = nullptr;
    clipper = nullptr;
    premultiplied = 0;
}

// A failure leaves whatever was already made in the record: after bad JSON, atlas and json stay
// set while skeletonData is null. IsLoaded is then false, and the destructor still disposes of the
// parts.
bool CSkeletonSprite::Build(const char* atlasText, size_t atlasLength, const char* dir, const char* jsonText,
                            size_t jsonLength) {
    SkeletonSprite_InstallHooks();
    spine::String error;
    atlas = spine::Atlas_Create(atlasText, atlasLength, dir, nullptr, &error);
    if (atlas == nullptr) {
        g_DebugConsole->Output("Error: %s\n", error.c_str());
        return false;
    }
    json = new spine::SkeletonJson(atlas);
    skeletonData = json->ReadSkeletonData(jsonText, jsonLength);
    if (skeletonData == nullptr) {
        g_DebugConsole->Output("Error: %s\n", json->error.c_str());
        return false;
    }
    return true;
}

bool CSkeletonSprite::LoadFromPath(const char* path, int requestId) {
    Clear();
    std::string dir, base;
    SkeletonSprite_SplitPath(path, dir, base);
    // A zero count sends the page hook to the image files instead of the embedded rows.
    g_SkeletonPageTable.pageCount = 0;
    if (requestId >= 0) return LoadFilesAsync(base.c_str(), dir.c_str(), requestId);
    return LoadFiles(base.c_str(), dir.c_str());
}

bool CSkeletonSprite::LoadFiles(const char* base, const char* dir) {
    const std::string atlasName = std::string(dir) + base + ".atlas";
    const std::string jsonName = std::string(dir) + base + ".json";
    int32_t atlasSize = 0, jsonSize = 0;
    // Both files are read before either is checked, so one may be present without the other. That
    // case returns false without a message, and the text that was read is still freed below.
    uint8_t* atlasText = ReadAreaFile(atlasName.c_str(), &atlasSize);
    uint8_t* jsonText = ReadAreaFile(jsonName.c_str(), &jsonSize);
    bool ok = false;
    if (atlasText != nullptr && jsonText != nullptr) {
        SkeletonSprite_InstallHooks();
        spine::String error;
        atlas = spine::Atlas_Create(reinterpret_cast<const char*>(atlasText), size_t(atlasSize), dir, nullptr, &error);
        if (atlas == nullptr) {
            g_DebugConsole->Output("Error: %s\n", error.c_str());
        } else {
            if (atlas->regions != nullptr)
                g_DebugConsole->Output("First region name: %s, x: %d, y: %d\n", atlas->regions->name.c_str(),
                                       atlas->regions->x, atlas->regions->y);
            g_DebugConsole->Output("First page name: %s, size: %d, %d\n", atlas->pages->name.c_str(),
                                   atlas->pages->width, atlas->pages->height);
            json = new spine::SkeletonJson(atlas);
            skeletonData = json->ReadSkeletonData(reinterpret_cast<const char*>(jsonText), size_t(jsonSize));
            if (skeletonData != nullptr) {
                g_DebugConsole->Output("Default skin name: %s\n",
                                       skeletonData->defaultSkin != nullptr ? skeletonData->defaultSkin->name.c_str() : "");
                ok = true;
            } else {
                g_DebugConsole->Output("Error: %s\n", json->error.c_str());
            }
        }
    }
    // The texts have to outlive both parses, so they are released here, on success and failure
    // alike.
    if (atlasText != nullptr) MemoryManager::Free(atlasText);
    if (jsonText != nullptr) MemoryManager::Free(jsonText);
    return ok;
}

bool CSkeletonSprite::LoadEmbedded(uint8_t* data, size_t dataSize, uint32_t jsonLength, uint32_t atlasLength,
                                   uint32_t textureIndex, uint32_t width, uint32_t height) {
    Clear();
    // The sum is taken in 64 bits because two 32-bit lengths can wrap: 0xFFFFFFF0 + 0x20 would
    // become 0x10 and pass the check.
    if (data == nullptr || uint64_t(jsonLength) + atlasLength > dataSize) return false;
    SkeletonPageTable& t = g_SkeletonPageTable;
    t.pageCount = 1;
    t.nextPage = 0;
    // The capacity mirrors the length of the four vectors and does not shrink, so rows from an
    // earlier load may remain; the ones in use are overwritten below.
    if (t.capacity < 1) {
        t.capacity = 1;
        t.width.resize(1);
        t.height.resize(1);
        t.textureIndex.resize(1);
        t.entry.resize(1);
    }
    t.width[0] = width;
    t.height[0] = height;
    t.textureIndex[0] = textureIndex;
    t.entry[0] = nullptr;
    // This rewrites the caller's buffer in place and must come before Build. The buffer holds
    // plain text afterwards, so passing it to a loader again would garble it.
    SkeletonSprite_Descramble(data, jsonLength);
    SkeletonSprite_Descramble(data + jsonLength, atlasLength);
    const bool ok = Build(reinterpret_cast<const char*>(data + jsonLength), atlasLength, "",
                          reinterpret_cast<const char*>(data), jsonLength);
    // Reset even when Build failed, so that a later atlas built from files does not pick up these
    // rows.
    t.pageCount = 0;
    return ok;
}

bool CSkeletonSprite::LoadEmbeddedPages(uint8_t* data, size_t dataSize, uint32_t jsonLength, uint32_t atlasLength,
                                        uint32_t pageCount, CSprite* sprite) {
    Clear();
    const uint64_t textEnd = uint64_t(jsonLength) + atlasLength;
    // Each page row takes 12 bytes after the texts. With texts of 100 and 50 bytes and 2 pages,
    // the rows fill bytes 150 to 173 and dataSize must be at least 174. A count of zero is refused
    // because the page hook would take it for a file load.
    if (data == nullptr || pageCount == 0 || textEnd + uint64_t(pageCount) * 12 > dataSize) return false;
    SkeletonPageTable& t = g_SkeletonPageTable;
    if (t.capacity < pageCount) {
        t.capacity = pageCount;
        t.width.resize(pageCount);
        t.height.resize(pageCount);
        t.textureIndex.resize(pageCount);
        t.entry.resize(pageCount);
    }
    t.pageCount = pageCount;
    t.nextPage = 0;
    // The rows are stored unscrambled, so they can be read before the texts are restored.
    const uint8_t* rows = data + textEnd;
    for (uint32_t i = 0; i < pageCount; ++i) {
        t.width[i] = ReadU32(rows + i * 12);
        t.height[i] = ReadU32(rows + i * 12 + 4);
        t.textureIndex[i] = ReadU32(rows + i * 12 + 8);
        // A sprite with fewer entries than pages leaves null in the remaining rows. The entry
        // pointers are borrowed from the sprite, which must keep them valid for as long as the
        // atlas pages refer to them.
        const bool hasEntry = sprite != nullptr && sprite->pageEntries != nullptr && int64_t(i) < sprite->EntryCount();
        t.entry[i] = hasEntry ? const_cast<TPageEntry*>(sprite->pageEntries[i]) : nullptr;
    }
    SkeletonSprite_Descramble(data, jsonLength);
    SkeletonSprite_Descramble(data + jsonLength, atlasLength);
    const bool ok = Build(reinterpret_cast<const char*>(data + jsonLength), atlasLength, "",
                          reinterpret_cast<const char*>(data), jsonLength);
    t.pageCount = 0;
    return ok;
}

// An index outside the page list falls back to the first page: with 2 pages, both 5 and -1 give
// page 0. The result is -1 when there is no atlas or the page has no texture record.
int32_t CSkeletonSprite::GetAtlasTexture(int i) const {
    if (atlas == nullptr || atlas->pages == nullptr) return -1;
    const spine::AtlasPage* page = atlas->pages;
    for (int k = 0; k < i && page != nullptr; ++k) page = page->next;
    if (page == nullptr) page = atlas->pages;  // past the last page: the first
    const auto* rec = static_cast<const AtlasPageTexture*>(page->rendererObject);
    if (rec == nullptr) return -1;
    // A page entry takes precedence over the record's own texture, which stays -1 for pages of an
    // embedded load.
    return rec->entry != nullptr ? rec->entry->page : rec->texture;
}

namespace {
// Copies each name into its own string in list order, so the result stays valid after the skeleton
// data is disposed.
template <class List, class F>
std::vector<std::string> Names(const List& list, F name) {
    std::vector<std::string> out;
    for (const auto* item : list) out.emplace_back(name(item));
    return out;
}
}  // namespace

std::vector<std::string> CSkeletonSprite::AnimationNames() const {
    if (skeletonData == nullptr) return {};
    return Names(skeletonData->animations, [](const spine::Animation* a) { return a->name.c_str(); });
}
std::vector<std::string> CSkeletonSprite::SkinNames() const {
    if (skeletonData == nullptr) return {};
    return Names(skeletonData->skins, [](const spine::Skin* s) { return s->name.c_str(); });
}
std::vector<std::string> CSkeletonSprite::BoneNames() const {
    if (skeletonData == nullptr) return {};
    return Names(skeletonData->bones, [](const spine::BoneData* b) { return b->name.c_str(); });
}
std::vector<std::string> CSkeletonSprite::SlotNames() const {
    if (skeletonData == nullptr) return {};
    return Names(skeletonData->slots, [](const spine::SlotData* s) { return s->name.c_str(); });
}

namespace {
void AppendNames(int32_t listIndex, const std::vector<std::string>& names) {
    CDS_List* list = Ds_Exists(DS_KIND_LIST, listIndex) ? GetDsList(listIndex) : nullptr;
    if (list == nullptr) return;
    for (const std::string& n : names) {
        RValue v{};
        RValue_InitString(&v, n.c_str());
        list->Add(&v);
        RValue_Free(&v);
    }
}
}  // namespace

void CSkeletonSprite::ListAnimations(int32_t list) const { AppendNames(list, AnimationNames()); }
void CSkeletonSprite::ListSkins(int32_t list) const { AppendNames(list, SkinNames()); }
void CSkeletonSprite::ListBones(int32_t list) const { AppendNames(list, BoneNames()); }
void CSkeletonSprite::ListSlots(int32_t list) const { AppendNames(list, SlotNames()); }

void CSkeletonSprite::ListSlotData(int32_t listIndex) const {
    CDS_List* list = Ds_Exists(DS_KIND_LIST, listIndex) ? GetDsList(listIndex) : nullptr;
    if (list == nullptr || skeletonData == nullptr) return;
    for (const spine::SlotData* s : skeletonData->slots) {
        // Each slot gets a new map whose index goes into the list as a real number. Nothing in
        // this method destroys the maps, so they remain after it returns.
        const int32_t map =
            CreateDsMap(3, "name", 0.0, s->name.c_str(), "bone", 0.0, s->boneData->name.c_str(), "attachment", 0.0,
                        s->attachmentName.empty() ? "(none)" : s->attachmentName.c_str());
        RValue v{};
        RValue_SetReal(&v, double(map));
        list->Add(&v);
    }
}

std::vector<std::string> CSkeletonSprite::GetSlotAttachmentNames(const char* slotName) const {
    std::vector<std::string> out;
    if (skeletonData == nullptr || slotName == nullptr) return out;
    const spine::SlotData* slot = skeletonData->FindSlot(slotName);
    if (slot == nullptr) return out;
    for (const spine::Skin* skin : skeletonData->skins)
        for (const auto& e : skin->entries)
            if (e.slotIndex == slot->index) out.emplace_back(e.name.c_str());
    // std::unique drops just neighbouring repeats, so the sort has to come first: "gun", "axe",
    // "gun" becomes "axe", "gun".
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// The first word of a raw texture container file.
constexpr uint32_t kRawTextureContainerMagic = 0x5CA1AB13u;

// Raw formats point src into the caller's file, while the others decode into a buffer that is
// released before returning. The width and height are written once there are pixels of a valid
// size, even if creating the texture then fails, so callers must test the returned index.
int32_t SkeletonPage_CreateTexture(const uint8_t* file, size_t n, int* width, int* height) {
    int w = 0, h = 0;
    uint8_t* pixels = nullptr;
    bool png = false;
    const uint8_t* raw = nullptr;
    if (file == nullptr) return -1;
    // The check for 16 bytes comes first because the size test below subtracts the header from n,
    // which would wrap for a shorter file.
    if (n >= 16 && std::memcmp(file, "RAW ", 4) == 0) {
        // A stored size of 2^31 or more turns negative in the cast and is refused by the w > 0
        // test.
        w = int(ReadU32(file + 4));
        h = int(ReadU32(file + 8));
        // The pixels must lie in the file.
        if (w > 0 && h > 0 && w <= 16384 && h <= 16384 && uint64_t(w) * uint64_t(h) * 4 <= n - 16) raw = file + 16;
    } else if (n >= 4 && file[0] == 0x89 && std::memcmp(file + 1, "PNG", 3) == 0) {
        pixels = DecodePNG(file, n, &w, &h, false);
        png = true;
    } else if (n >= 4 && (std::memcmp(file, "fioq", 4) == 0 || std::memcmp(file, "2zoq", 4) == 0)) {
        pixels = DeltaImage_Decode(file, n, &w, &h);
    } else if (n >= 13 && ReadU32(file) == kRawTextureContainerMagic) {
        // The whole file is the pixel data, its size in 24-bit fields at
        // bytes 7 and 10; the file must hold every pixel it claims.
        w = int(file[7] | file[8] << 8 | file[9] << 16);
        // Pixels are counted from byte 0 here, so no header is added: a 64 by 64 image needs 16384
        // bytes, against 16400 in the "RAW " form.
        h = int(file[10] | file[11] << 8 | file[12] << 16);
        if (w > 0 && h > 0 && w <= kImageMaxSide && h <= kImageMaxSide && uint64_t(w) * uint64_t(h) * 4 <= n)
            raw = file;
    } else if (n >= 4 && std::memcmp(file, "GIF8", 4) == 0) {
        pixels = ReadGIF(file, n, &w, &h, false);
    } else if (n >= 3 && file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF) {
        pixels = ReadJPEG(file, n, &w, &h);
    }
    const uint8_t* src = raw != nullptr ? raw : pixels;
    int32_t texture = -1;
    if (src != nullptr && w > 0 && h > 0) {
        texture = GR_Texture_Create(w, h, src, size_t(w) * size_t(h) * 4, 6, 0);
        *width = w;
        *height = h;
    }
    // The PNG decoder's pixels are given back through its own release call, not Image_Free, and
    // that call is made even when decoding failed. Both releases must follow the texture creation,
    // which reads the pixels.
    if (png)
        PNG_ReleaseWorkingImage();
    else if (pixels != nullptr)
        Image_Free(pixels);
    return texture;
}

void CreateAtlasPageTexture(spine::AtlasPage* page, const char* path) {
    SkeletonPageTable& t = g_SkeletonPageTable;
    // Tested before the table, since a background load also starts with a page count of zero and
    // would otherwise read its image files here.
    if (page->atlas != nullptr && page->atlas->rendererObject != nullptr) {
        // A background load: the page is noted and gets its texture when
        // the load completes.
        auto* deferred = static_cast<SkeletonDeferredPages*>(page->atlas->rendererObject);
        deferred->paths.emplace_back(path != nullptr ? path : "");
        deferred->pages.push_back(page);
        return;
    }
    if (t.pageCount == 0) {
        // A file load: the page's image file, decoded by its first bytes.
        int32_t size = 0;
        uint8_t* file = ReadAreaFile(path, &size);
        // The page is left without a record when its image is missing or does not decode.
        // GetAtlasTexture then reports -1 and the dispose hook has nothing to do, while the atlas
        // itself still loads.
        if (file == nullptr) return;
        int w = 0, h = 0;
        const int32_t texture = SkeletonPage_CreateTexture(file, size_t(size), &w, &h);
        if (texture >= 0) {
            auto* rec = new AtlasPageTexture();
            rec->texture = texture;
            page->rendererObject = rec;
            page->width = w;
            page->height = h;
        }
        MemoryManager::Free(file);
        return;
    }
    // An embedded load: the page takes the next row of the table.
    auto* rec = new AtlasPageTexture();
    // Rows are handed out in the order the atlas names its pages, and extra pages share the last
    // row: with 2 rows, three pages get rows 0, 1 and 1.
    const uint32_t i = std::min(t.nextPage, t.pageCount - 1);
    rec->entry = t.entry[i];
    page->rendererObject = rec;
    page->width = int(t.width[i]);
    page->height = int(t.height[i]);
    if (t.nextPage < t.pageCount - 1) ++t.nextPage;
}

// Frees the texture just when the record owns one. Embedded pages keep texture at -1, so their
// record is deleted while the borrowed page entry is left alone.
void DisposeAtlasPageTexture(spine::AtlasPage* page) {
    auto* rec = static_cast<AtlasPageTexture*>(page->rendererObject);
    if (rec == nullptr || !SkeletonDisposing) return;
    if (rec->texture != -1 && !rec->borrowed) GR_Texture_Free(rec->texture);
    delete rec;
    page->rendererObject = nullptr;
}
