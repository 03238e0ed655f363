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
struct AsyncImageRequest;
struct CSprite;
class CInstance;
class CSkeletonInstance;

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
    // and "<base>.json" from there: at once (requestId < 0), or in the
    // background for that image request, which then owns this record until
    // the sprite takes it (true when the request took it).
    bool LoadFromPath(const char* path, int requestId);
    bool LoadFiles(const char* base, const char* dir);
    bool LoadFilesAsync(const char* base, const char* dir, int requestId);
    // The page textures of a background load, from the page images its
    // request read (and decoded, with prefetch); false unless this record
    // is the request's and still waits for them.
    bool CreateDeferredPageTextures(AsyncImageRequest* request);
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
    // Append to an existing ds_list, in the skeleton data's order; nothing for
    // a list that does not exist or a sprite without data. ListSlotData
    // appends per slot a new ds_map ("name", "bone", "attachment" or "(none)").
    void ListAnimations(int32_t list) const;
    void ListSkins(int32_t list) const;
    void ListBones(int32_t list) const;
    void ListSlots(int32_t list) const;
    void ListSlotData(int32_t list) const;
    // Every attachment name any skin holds for the slot, once each, in byte order.
    std::vector<std::string> GetSlotAttachmentNames(const char* slotName) const;

    // --- drawing (y-down on; positions in room space) ---
    // The posed skeleton as textured triangles at (x, y), turned by angle
    // degrees; blend states are restored as found.
    void DrawSkeleton(spine::Skeleton* skeleton, float x, float y, uint32_t colour, float alpha, float angle);
    // The sprite drawer's entry: the drawing instance's own skeleton when
    // CurrentSkeletonInstance has one, else a temporary one.
    void Draw(float frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha,
              const CSprite* sprite);
    void DrawAnimation(const char* animation, const char* skin, float frame, float x, float y, float xscale,
                       float yscale, float angle, uint32_t colour, float alpha, CInstance* instance,
                       const CSprite* sprite);
    void DrawAtTime(const char* animation, const char* skin, float time, float x, float y, float xscale, float yscale,
                    float angle, uint32_t colour, float alpha);
    void DrawInstance(const CSkeletonInstance* source, const char* animation, const char* skin, float frame, float x,
                      float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
    // The bounds of a pose in the current draw colour (the colour argument is unused).
    void DrawCollision(const char* animation, float frame, float x, float y, float xscale, float yscale, float angle,
                       uint32_t colour, const CSprite* sprite);
    static void DrawBounds(const spine::SkeletonBounds* bounds, float x, float y);
    static void DrawBoundsLine(float x1, float y1, float x2, float y2);

    // Names of the slots whose attachment lies under (px, py), relative to the
    // skeleton origin; the topmost slot first. The list is cleared first.
    void FindSlotsAtPoint(CInstance* instance, const char* animation, const char* skin, float frame, float xscale,
                          float yscale, float angle, float px, float py, std::vector<std::string>* list);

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

// The process-wide vertex scratch of float pairs (128-byte aligned); grows to
// the next power of two of `pairs`, never shrinks; null when it cannot grow.
float* GetSkeletonVertexScratch(uint32_t pairs);
uint32_t SkeletonVertexScratchCapacity();

// Counts of what skeleton drawing did, for tests and benchmarks.
struct SkeletonDrawStats {
    uint64_t darkUploads = 0;
    uint64_t vertices = 0;
    float lastDark[4] = {0, 0, 0, 0};  // the last dark colour uploaded
    uint32_t lastColour = 0;           // the last vertex colour written
    uint32_t lastStates[4] = {0, 0, 0, 0};  // blend states 6, 7, 34, 35 as it was written
};
const SkeletonDrawStats& SkeletonDraw_Stats();
void SkeletonDraw_ResetStats();
// Forgets the shader the dark-colour uniform was looked up in (the shader
// table is freed or read again).
void SkeletonDraw_ForgetShader();

// Whether (px, py) lies inside a triangle of the slot's mesh attachment.
bool PointInMeshAttachment(const spine::Slot* slot, float px, float py);

// The runtime's page hooks.
void CreateAtlasPageTexture(spine::AtlasPage* page, const char* path);
void DisposeAtlasPageTexture(spine::AtlasPage* page);
void SkeletonSprite_InstallHooks();

// --- skeleton bounds (SkeletonSpriteBounds.cpp) ---
// The integer box (left, top, right, bottom) of the region and mesh
// vertices of a posed skeleton; false when no vertex is seen (a vertex
// outside the 32-bit range is not seen).
bool GetSkeletonPoseBounds(const spine::Skeleton* skeleton, float rect[4]);
// The pose bounds of the skeleton's current skin, else of the first skin
// (in data order) that shows a vertex.
bool ComputeSkeletonBounds(CSkeletonInstance* skeleton, float rect[4]);
bool ComputeSkeletonSize(CSkeletonInstance* skeleton, int32_t* width, int32_t* height);
// Names of the slots under room point (x, y) of an instance of the skeleton
// sprite, topmost first; false for another kind of sprite or no instance.
bool FindSkeletonSlot(const CSprite* sprite, CInstance* instance, float x, float y, std::vector<std::string>* out);
// A texture from a page image file (RAW, PNG, "fioq"/"2zoq", GIF, JPEG or
// the raw texture container, by its first bytes) with its size; -1 when the
// bytes are none of these, do not decode or hold fewer pixels than they claim.
int32_t SkeletonPage_CreateTexture(const uint8_t* file, size_t size, int* width, int* height);

// The pages of an atlas parsed in the background, collected by the page hook
// while the atlas's renderer object points here: each page's image path.
struct SkeletonDeferredPages {
    std::vector<std::string> paths;
    std::vector<spine::AtlasPage*> pages;
};

// The image request's share of a background skeleton load (its load
// record): the texts read on workers, the record parsed from them (owned
// here until the sprite takes it), the deferred pages and the outcome of
// the parse (0 pending, 2 built, 12 nothing to fill, 13 failed).
struct SkeletonLoadJob {
    int32_t requestId = -1;
    std::string dir;
    uint8_t* atlasText = nullptr;
    int32_t atlasSize = 0;
    uint8_t* jsonText = nullptr;
    int32_t jsonSize = 0;
    int32_t pending = 0;  // texts still being read (under the load manager's lock)
    CSkeletonSprite* target = nullptr;
    SkeletonDeferredPages deferred;
    std::string error;
    int32_t result = 0;
    ~SkeletonLoadJob();
};

// The sprite module's skeleton hooks (Sprite_SetSkeletonHooks), filled
// with the functions of this module.
struct SpriteSkeletonHooks;
const SpriteSkeletonHooks& Skeleton_SpriteHooks();

// The load manager's skeleton hooks (see TextureLoadManager.h).
void SkeletonLoad_Step(AsyncImageRequest* request, bool asynchronous);
void SkeletonLoad_Free(void* load);
// A decoded page image of a background skeleton load (page: its place in
// the request's file list), kept whole for its texture; the pixels are
// freed when they cannot be used. Called under the load manager's lock.
void OnSkeletonPageDecoded(AsyncImageRequest* request, int32_t page, uint8_t* pixels, int32_t width, int32_t height);
// A page image's read bytes (taken): kept when there is at least one byte,
// else freed; then one read fewer outstanding, and the last read ends the
// pages' wait. Under the load manager's lock.
void OnSkeletonPageFileRead(AsyncImageRequest* request, int32_t page, uint8_t* bytes, int32_t size);
// The pages' wait ends (every read is in): the images are decoded in the
// background when the load prefetches, else built from their bytes.
void WaitSkeletonPagesTask(AsyncImageRequest* request);
// The background decodes of the pages ended: the pages are loaded.
void MarkSkeletonPagesLoaded(AsyncImageRequest* request);
