// The sprite asset (CSprite), the sprite table with its name map, and the
// reader of the SPRT chunk of the game data file.
//
// A sprite is a sequence of equally sized frames with an origin, a collision
// box, collision masks and a playback speed. Frames of game-file sprites are
// texture-page entries inside the game data image; sprites made at run time
// have runtime textures instead. Nothing that lies inside the image (page
// entries, mask blocks) is ever freed here.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runner/Sprite/NineSlice.h"

class TBitmap;
class IBitmap;
class IBitmapLoader;

class CBitmap32;
class CInstance;
struct AsyncImageRequest;
struct CSequence;
class CSequenceBaseTrack;
class IKeyframeStore;
struct SpriteFrameTiming;
class QXObjectBase;
struct CSkeletonSprite;
struct TPageEntry;
struct CSprite;
struct SWFCharacter;
struct SWFDisplayObject;
struct SWFTimeline;
struct VectorShape;

constexpr int32_t kSpriteKindBitmap = 0;
constexpr int32_t kSpriteKindSWF = 1;
constexpr int32_t kSpriteKindSkeleton = 2;
constexpr int32_t kSpriteKindSVG = 3;
constexpr int32_t kSpriteCollisionBox = 0;
constexpr int32_t kSpriteCollisionPrecise = 1;
constexpr int32_t kSpriteCollisionRotated = 2;
constexpr int32_t kSpriteCollisionSkeleton = 3;
constexpr int32_t kSpriteSkeletonFrameCount = 0x7FFFFFFF;

// One runtime collision mask: its byte size and its bits.
struct SpriteMask {
    uint32_t size;
    uint8_t* bits;
};

// An instance as the precise collision tests see it: its collision sprite,
// frame, room box and transform (angle in degrees, counter-clockwise).
struct SpriteCollider {
    const CSprite* sprite = nullptr;
    int32_t frame = 0;
    float left = 0, top = 0, right = 0, bottom = 0;
    float x = 0, y = 0, xscale = 1, yscale = 1, angle = 0;
};

struct CSprite {
    CSprite() = default;
    // Copies share every pointer; only records that own nothing are copied
    // (tests place such records in the table with Sprite_Insert).
    CSprite(const CSprite&) = default;
    CSprite& operator=(const CSprite&) = default;
    virtual ~CSprite();

    // Releases what the sprite owns and resets its fields.
    void Clear();
    // Reads the SPRT record at recordOffset of the image. False, with a line
    // on the error console naming "SPRT" and the slot, when any part of the
    // record lies outside the image or contradicts itself.
    bool LoadFromRecord(const uint8_t* image, size_t imageSize, uint32_t recordOffset, int32_t slot);
    // Attaches nine-slice settings (null detaches). With the collector off
    // the object let go of is deleted when no other sprite holds it; with it
    // on, the sprite's proxy keeps the object held now alive and the
    // collector takes the one let go of.
    void SetNineSlice(CNineSliceData* data);
    void ReleaseNineSlice();
    bool NineSliceEnabled() const { return nineSlice != nullptr && nineSlice->enabled; }

    // The collision mask bits of frame, rows of MaskRowBytes over the
    // collision box, most significant bit first; null without masks (or when
    // the mask held is smaller than the current box needs).
    const uint8_t* GetFrameMask(int32_t frame) const;
    int32_t MaskRowBytes() const;
    int32_t MaskRows() const;

    // --- frames, bitmaps, boxes and masks ---
    // The frame's texture handle (page entry address, else runtime texture
    // id); -1 for vector sprites and sprites without frames.
    intptr_t GetTexture(int32_t frame) const;
    // Whether image point (x, y) hits the mask (null: hit); nine-slice
    // settings map the stretched point back into the image first.
    bool PointInMask(float x, float y, const uint8_t* mask, float xscale, float yscale, bool whole) const;
    void GetFrameBounds(float out[4], int32_t frame) const;

    // --- precise collision tests ---
    // Each walks room samples over the overlap of the boxes, maps every one
    // into the sprites' images and asks their masks; the first sample solid
    // for both answers true. The plain forms sample pixel centres with float
    // positions; the Whole forms (collision compatibility switch) sample whole
    // pixels, and their callers pass rounded positions and coordinates. Runs
    // of samples that fall on the same mask cells are decided once, so the
    // cost follows the masks, not the room area. Non-finite input: false.
    static bool CollideInstance(const SpriteCollider& a, const SpriteCollider& b);
    static bool CollideInstanceWhole(const SpriteCollider& a, const SpriteCollider& b);
    static bool CollideRectangle(const SpriteCollider& p, float left, float top, float right, float bottom);
    static bool CollideRectangleWhole(const SpriteCollider& p, float left, float top, float right, float bottom);
    // x1 <= x2, the segment already clipped to the box.
    static bool CollideLine(const SpriteCollider& p, float x1, float y1, float x2, float y2);
    static bool CollideLineWhole(const SpriteCollider& p, float x1, float y1, float x2, float y2);
    // The box of p is not used.
    static bool CollidePoint(const SpriteCollider& p, float px, float py);
    static bool CollidePointWhole(const SpriteCollider& p, float px, float py);
    // The ellipse inscribed in the rectangle; p's position whole.
    static bool CollideEllipse(const SpriteCollider& p, float left, float top, float right, float bottom);
    // Tiles: room is the tile's room quad and maskQuad the matching points
    // in the tileset sprite's image (corners top-left, top-right,
    // bottom-right, bottom-left as x, y pairs); tileMask may be null.
    static bool CollideTileInstance(const SpriteCollider& p, const float room[8], const float maskQuad[8],
                                    const uint8_t* tileMask, const CSprite* tileset);
    static bool CollideTileRectangle(const CSprite* tileset, const uint8_t* tileMask, const float room[8],
                                     const float maskQuad[8], float left, float top, float right, float bottom);
    static bool CollideTileEllipse(const CSprite* tileset, const uint8_t* tileMask, const float room[8],
                                   const float maskQuad[8], float left, float top, float right, float bottom);
    // x1 <= x2.
    static bool CollideTileLine(const CSprite* tileset, const uint8_t* tileMask, const float room[8],
                                const float maskQuad[8], float x1, float y1, float x2, float y2);
    // The box about the origin at the scales (instance boxes).
    void GetScaledBoundingBox(float out[4], float xscale, float yscale) const;
    CBitmap32* GenerateBitmapDataForFrame(int32_t frame) const;
    bool GenerateBitmaps();
    // A new TBitmap of frame's bitmap, or null.
    TBitmap* GetFrameBitmap(int32_t frame) const;
    void CreateTextures(bool raw);
    void BuildRuntimeEntries();
    void FreeTextures();
    void FreeMasks();
    void ComputeBoundingRadius();
    void ComputeBoundingBox();
    void CreateMasks();
    void SetCollisionMask(bool separate, int32_t mode, const float box[4], int32_t shape, uint32_t tolerance);
    void BuildMask(const uint8_t* accumulate, uint8_t* destination, size_t size, const CBitmap32* bitmap,
                   int32_t mode, int32_t shape, uint32_t tolerance) const;
    void SetBBoxMode(int32_t mode);
    void SetBBox(const float box[4]);
    // The origin changed: the bounding radius follows.
    void UpdateOffset();

    // --- run-time sprites ---
    bool LoadFromFile(const char* path, int32_t frames, int32_t collision, bool removeBack, bool smooth,
                      int32_t xo, int32_t yo, bool keepAlpha);
    bool LoadVectorFile(const char* path, int32_t xo, int32_t yo);
    // Background loads: the request is registered with the texture load
    // manager; the frames are filled in by CompleteAsyncLoad.
    bool LoadFromFileAsync(const char* name, int32_t frames, int32_t xo, int32_t yo, bool prefetch);
    bool CompleteAsyncLoad(AsyncImageRequest* request);
    bool LoadFromImageData(const uint8_t* bytes, uint32_t size, int32_t frames, int32_t collision, bool removeBack,
                           bool smooth, int32_t xo, int32_t yo, bool keepAlpha);
    bool LoadFromPixels(const uint8_t* pixels, int32_t w, int32_t h, int32_t frames, int32_t collision,
                        bool removeBack, bool smooth, int32_t xo, int32_t yo, bool keepAlpha);
    // False (sprite cleared) when there is no image or the frames would be
    // less than a pixel wide.
    bool LoadStrip(IBitmapLoader* loader, bool removeBack, bool smooth, int32_t frames, bool keepAlpha);
    bool LoadDDS(const uint8_t* bytes, uint32_t size, int32_t collision, int32_t xo, int32_t yo);
    // False (nothing changed) when refused.
    bool Merge(CSprite* src);
    void CopyFrom(const CSprite* src);
    void ReplaceFromBitmap(IBitmap* image, int32_t collision, bool transparent, bool smooth, bool preload,
                           int32_t xo, int32_t yo, bool keepAlpha);
    void AddFrameFromBitmap(IBitmap* image, bool removeBack, bool smooth, bool keepAlpha);
    bool SetAlphaFromSprite(CSprite* src);
    // Whether pageEntries are shared with the game file (not owned).
    bool SharesEntries() const { return pageEntries != nullptr && !ownsPageEntries; }

    // --- drawing ---
    void Draw(float subimg, float x, float y, float xs, float ys, float angle, uint32_t colour, float alpha) const;
    void DrawInstance(CInstance* instance) const;
    void DrawSimple(float subimg, float x, float y) const;
    void DrawInstanceSimple(CInstance* instance) const;
    void DrawStretched(float subimg, float x, float y, float w, float h, uint32_t colour, float alpha) const;
    void DrawPart(float subimg, float left, float top, float w, float h, float x, float y, float xs, float ys,
                  uint32_t colour, float alpha) const;
    void DrawGeneral(float subimg, float left, float top, float w, float h, float x, float y, float xs, float ys,
                     float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const;
    void DrawPos(float subimg, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                 uint32_t colour, float alpha) const;
    void DrawTiled(float subimg, float x, float y, float xs, float ys, bool across, bool down, float al, float at,
                   float aw, float ah, uint32_t colour, float alpha) const;
    // Vector drawers (VectorDraw.cpp) and their tile grid.
    void DrawSWF(int32_t frame, float xo, float yo, float x, float y, float xs, float ys, float angle,
                 uint32_t colour, float alpha) const;
    void DrawSVG(int32_t frame, float xo, float yo, float x, float y, float xs, float ys, float angle,
                 uint32_t colour, float alpha) const;
    // One placed object of an SWF frame and one SVG shape, through the
    // sprite matrix, with the gradient base matrix (gradient space to ramp
    // texture space) and the combined colour (0xAARRGGBB).
    static void DrawSWFObject(const CSprite* sprite, const SWFDisplayObject* object, const float* spriteMatrix,
                              const float* gradientBase, uint32_t colour, bool aa);
    static void DrawSVGShape(const CSprite* sprite, const VectorShape* shape, const float* spriteMatrix,
                             const float* gradientBase, uint32_t colour, bool aa);
    void DrawSWFTiled(int32_t frame, float x, float y, float xs, float ys, bool across, bool down, float al,
                      float at, float aw, float ah, uint32_t colour, float alpha) const;
    void DrawSVGTiled(int32_t frame, float x, float y, float xs, float ys, bool across, bool down, float al,
                      float at, float aw, float ah, uint32_t colour, float alpha) const;

    // --- vector data ---
    // Read the SWF or SVG payload of wordCount little-endian words (an SVG
    // payload given its format version). False, with everything built freed
    // and Vector_LastError() saying why, for no data or a bad payload.
    // Sprites not from the game file take their box, origin and collision
    // kind from the payload; game-file sprites keep their record's.
    bool LoadSWF(const uint8_t* words, size_t wordCount, int32_t xo, int32_t yo);
    bool LoadSVG(const uint8_t* words, size_t wordCount, int32_t xo, int32_t yo, int32_t svgVersion);
    // Run-length masks into owned runtime masks over the collision box (only
    // for precise collision).
    void DecodeVectorMasks(const uint8_t* const* pointers, const uint32_t* lengths, int32_t count);
    void FreeSWF();
    void FreeSVG();

    // Builds `skeleton` from the skeleton header and data at `at` (none when
    // the payload is bad or of format version 4 or more).
    void LoadSkeletonPayload(const uint8_t* image, size_t imageSize, uint64_t at);

    // Fields, in this order.
    int32_t maskCount = 0;
    SpriteMask* masks = nullptr;  // owned when ownsMasks
    int32_t bitmapCount = 0;
    CBitmap32** bitmaps = nullptr;
    int32_t textureCount = 0;
    int32_t* textures = nullptr;
    const TPageEntry** pageEntries = nullptr;  // EntryCount() items; the array is owned, the entries only when ownsPageEntries
    CSkeletonSprite* skeleton = nullptr;
    const uint8_t* fileMasks = nullptr;
    const char* name = nullptr;
    SWFCharacter** swfCharacters = nullptr;  // swfCharacterCount items, owned
    SWFTimeline* swfTimeline = nullptr;
    VectorShape** svgShapes = nullptr;  // svgShapeCount items, owned
    int32_t svgShapeCount = 0;
    int32_t* svgFrameShapes = nullptr;  // svgFrameCount shape indices, owned
    int32_t svgFrameCount = 0;
    CSequence* sequence = nullptr;
    // The sequence read with the sprite's record (sequence points at it);
    // kept alive while the sprite lives.
    CSequence* ownedSequence = nullptr;
    CNineSliceData* nineSlice = nullptr;
    Sprite_GCProxy* gcProxy = nullptr;
    int32_t swfCharacterCount = 0;
    int32_t bboxMode = 0;
    float bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;
    int32_t frameCount = 0;
    int32_t width = 1, height = 1;
    int32_t xOrigin = 0, yOrigin = 0;
    int32_t boundingRadius = 0;
    int32_t textureFormat = 0;
    int32_t ownedEntryCount = 0;
    int32_t index = 0;
    int32_t fileMaskCount = 0;
    float playbackSpeed = 30.0f;
    int32_t playbackSpeedType = 0;
    int32_t kind = 0;
    uint8_t fromGameFile = 0;
    int32_t collisionKind = kSpriteCollisionPrecise;
    uint8_t ownsMasks = 0;
    uint8_t transparent = 1;
    uint8_t smooth = 0;
    uint8_t preload = 1;
    uint8_t separateMasks = 1;
    uint8_t ownsPageEntries = 0;
    // Items in pageEntries for a vector or skeleton sprite: its atlas pages,
    // which its frame count says nothing about.
    int32_t pageCount = 0;

    // The items in pageEntries: one per frame for a bitmap sprite, the atlas
    // pages for the other kinds (a skeleton sprite's frame count is a marker).
    int32_t EntryCount() const {
        if (pageEntries == nullptr) return 0;
        return kind == kSpriteKindBitmap ? frameCount : pageCount;
    }
};

// The bounding radius of a w x h image about the origin (ox, oy): the largest
// corner distance, rounded up.
int32_t Sprite_BoundingRadius(int32_t w, int32_t h, int32_t ox, int32_t oy);

// --- the table ---
CSprite* Sprite_Data(int32_t index);
bool Sprite_Exists(int32_t index);
// Index of the sprite of that name, or -1.
int32_t Sprite_Find(const char* name);
// The name, or "<undefined>" for an index outside the table or an empty slot.
const char* Sprite_GetName(int32_t index);
int32_t Sprite_Count();
// Number of slots (occupied or not).
int32_t Sprite_SlotCount();
int32_t Sprite_LoadedCount();
// The slot array (null entries are empty), Sprite_SlotCount items.
const void* const* Sprite_Slots();
// Appends the index of every occupied slot, in increasing order.
template <class List>
void Sprite_CollectIds(List& list) {
    for (int32_t i = 0; i < Sprite_SlotCount(); ++i)
        if (Sprite_Exists(i)) list.push_back(i);
}
// A new empty sprite in a new slot at the end; null name: "__newsprite<n>".
int32_t Sprite_AddEmpty(const char* name);
bool Sprite_Delete(int32_t index);
// Deletes a sprite added at run time (a texture group's); when it held the
// name of one of the game file's sprites, the last of the file's sprites of
// that name answers to it again, as after loading.
void Sprite_DeleteAdded(int32_t index);
// The SPRT chunk. False, with the table emptied and a message naming "SPRT"
// and the slot, when the chunk or a record lies outside its bounds.
bool Sprite_Load(const uint8_t* chunk, uint32_t size, const uint8_t* image, size_t imageSize);
void Sprite_ResetTable();
// The skeleton runtime's allocation hooks: the memory manager's blocks.
void* Sprite_SpineAlloc(size_t size);
void Sprite_SpineFree(void* block);
void* Sprite_SpineRealloc(void* block, size_t size);
void Sprite_FreeAll();
void Sprite_CreateAllTextures();
// Gives the load manager the sprite layer's share of image requests:
// whether the sprite exists, the trimming of decoded frames and the frame
// building (CSprite::CompleteAsyncLoad).
void Sprite_InstallImageRequestHooks();
// The fallback sprite's first-frame texture for the texture table
// (texturegroup_set_mode), and the image-request hooks above; the resource
// group calls it before it registers its builtins.
void Sprite_InstallTextureGroupHooks();
// A new empty sprite in a new slot named "__newsprite<n>" whose name is not
// yet in the name map (Sprite_PublishName puts it there); Sprite_DropLast
// gives the slot back when a load into it fails.
int32_t Sprite_AddUnpublished();
void Sprite_PublishName(int32_t index);
void Sprite_DropLast(int32_t index);
// The table's copy of slot's name (null for none).
const char* Sprite_GetNameSlot(int32_t index);
// The sprite of a slot inside the table, made (empty) when the slot is
// empty; null outside the table.
CSprite* Sprite_EnsureSlot(int32_t index);
// Puts a copy of record at index (growing the table), with the name given or
// "__newsprite<n>"; replaces what the slot held. Returns the table's copy.
CSprite* Sprite_Insert(int32_t index, const CSprite& record, const char* name = nullptr);
// Flags the boxes of every instance using the sprite (as sprite or mask),
// through the hook the room installs at start-up (Runner_InstallCoreHooks;
// null: no instance is flagged).
void Sprite_InvalidateInstanceBounds(int32_t sprite);
void Sprite_SetInstanceBoundsHook(void (*invalidate)(int32_t sprite));
// Small routines of the sprite code.
bool EllipseOverlapsBox(const float box[4], float x1, float y1, float x2, float y2);
bool LineOverlapsBox(const float box[4], float x1, float y1, float x2, float y2);
float WrapFloat(float x, float y);
float ClampDepth(float d);
void SetDrawDepth(float d);
void SetViewForRect(float x, float y, float w, float h, float angle);

// The last skeleton error text (empty before the first failure).
const char* Sprite_LastSkeletonError();
// Empties it again (a new game).
void Sprite_ClearSkeletonError();

// --- skeleton sprites ---
// What a sprite of the skeleton kind asks of skeletal animation: its record
// read, loaded, sized, boxed, drawn and freed, and the skeleton side of the
// background image requests. Filled by Runner_InstallCoreHooks; until then
// no skeleton record is made (a game file's skeleton sprite reports its
// skeleton error and draws nothing, a skeleton file loads as an image file
// would) and the image requests' skeleton steps do nothing.
struct SpriteSkeletonHooks {
    // A record from the game file's texts (data: a copy the call may change,
    // size bytes): the JSON text of jsonLength bytes, the atlas text of
    // atlasLength bytes, then for pages 0 one page of that texture, width
    // and height, else that many page rows (the sprite's page entries).
    // The record is returned whether or not it loaded.
    CSkeletonSprite* (*readEmbedded)(uint8_t* data, size_t size, uint32_t jsonLength, uint32_t atlasLength,
                                     uint32_t pages, uint32_t texture, uint32_t width, uint32_t height,
                                     CSprite* sprite);
    // "<base>.json" and "<base>.atlas" read at once; a loaded record or null.
    CSkeletonSprite* (*loadFiles)(const char* path);
    void (*free)(CSkeletonSprite* skeleton);
    bool (*loaded)(const CSkeletonSprite* skeleton);
    // The setup pose's size, and its box (room orientation); false without
    // skeleton data or a visible vertex.
    bool (*setupSize)(CSkeletonSprite* skeleton, int32_t* width, int32_t* height);
    bool (*setupBounds)(CSkeletonSprite* skeleton, float rect[4]);
    // The sprite drawer's entry (CurrentSkeletonInstance's pose when it has one).
    void (*draw)(CSkeletonSprite* skeleton, float frame, float x, float y, float xscale, float yscale, float angle,
                 uint32_t colour, float alpha, const CSprite* sprite);
    // The record a finished background load built, its page textures made;
    // null when there is none or it did not load (the request keeps it).
    CSkeletonSprite* (*takeLoaded)(AsyncImageRequest* request);
    // The texture load manager's skeleton steps (TextureLoadManager.h) and
    // a decoded page image of a background load.
    void (*requestStep)(AsyncImageRequest* request, bool asynchronous);
    void (*requestFree)(void* load);
    void (*pageRead)(AsyncImageRequest* request, int32_t page, uint8_t* bytes, int32_t size);
    void (*pagesRead)(AsyncImageRequest* request);
    void (*pagesDecoded)(AsyncImageRequest* request);
    void (*pageDecoded)(AsyncImageRequest* request, int32_t page, uint8_t* pixels, int32_t width, int32_t height);
};
// Installs the hooks (copied); null removes them.
void Sprite_SetSkeletonHooks(const SpriteSkeletonHooks* hooks);
const SpriteSkeletonHooks& Sprite_SkeletonHooks();

// The sprite's own sequence in the game file, which the sequence module
// reads, and its frame sequence (SpriteFrameSequence.h), which the sequence
// module plays. Filled by Runner_InstallCoreHooks; until then a sprite record
// with a sequence fails to read ("no sequence reader") and no sprite has a
// frame sequence.
struct SpriteSequenceHooks {
    // One sequence record at offset at (bounded by end) as a new sequence
    // that no table lists, with its origin; null, with the message in error,
    // for a bad record.
    CSequence* (*read)(const uint8_t* image, size_t imageSize, size_t at, size_t end, std::string* error,
                       float* xOrigin, float* yOrigin);
    // The sequence as the object the collector keeps.
    QXObjectBase* (*object)(CSequence* sequence);
    // The frame sequence's calls, as SpriteFrameSequence.h describes them;
    // all of them or none.
    void (*timing)(const CSequence* frames, SpriteFrameTiming* out);
    CSequenceBaseTrack* (*track)(const CSequence* frames);
    int32_t (*linkedKeyCount)(CSequenceBaseTrack* track);
    IKeyframeStore* (*linkedStore)(CSequenceBaseTrack* track);
    int32_t (*keyCount)(IKeyframeStore* store);
    float (*keyFrame)(IKeyframeStore* store, int32_t k);
    float (*keyLength)(IKeyframeStore* store, int32_t k, float sequenceLength);
    float (*frameAt)(CSequenceBaseTrack* track, float p);
    void (*collectMessages)(CSequence* frames, int32_t id, double fps, float multiplier, float direction,
                            float lastPosition, float position);
};
// Installs the hooks (copied); null removes them.
void Sprite_SetSequenceHooks(const SpriteSequenceHooks* hooks);
const SpriteSequenceHooks& Sprite_SequenceHooks();

// --- drawing state ---
// The sprite cull switch, GR_SpriteCullDisabled: Graphics/DrawState.h.
// The instance whose draw, step or collision is in progress.
extern CInstance* CurrentSkeletonInstance;
// The cull test: whether the sphere is at least partly inside the view
// frustum, through the world matrix when useWorld.
bool Sprite_SphereIsVisible(float x, float y, float z, float radius, bool useWorld);
void SpriteDraw_Shutdown();
