// The texture table: one record per texture id (game-file pages, textures
// made at run time, the built-in images), the rules that make a texture
// drawable (loading it, or lending it a fallback's device texture while it
// is not), the embedded-image table of the game file, and the draws that
// turn a texture or a texture-page entry into quads in the vertex batch.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct DeviceTexture;
class CBitmap32;

struct CTexture {
    DeviceTexture* texture;  // own, borrowed, or null while not loaded
    uint16_t width, height;  // nominal size
    float texelWidth, texelHeight;
    uint16_t storedWidth, storedHeight;
    uint32_t mipLevels;
    int32_t sourceIndex;  // page position in the game file; -1 run time; -2 run-time group
    int32_t indexInGroup;
    int32_t group;
    int32_t loadError;
    uint8_t inUse;
    uint8_t borrowed;
    uint8_t internal;
    // The game-file bytes a page builds from again (null: an external file).
    const uint8_t* pageData;
    uint32_t pageDataSize;
    bool pageScale;
};

// A texture-page entry as it lies in the game data image (signed 16-bit
// fields, not aligned).
#pragma pack(push, 1)
struct TPageEntry {
    int16_t x, y, w, h;
    int16_t xOffset, yOffset;
    int16_t cropWidth, cropHeight;
    int16_t originalWidth, originalHeight;
    int16_t page;
};
#pragma pack(pop)
static_assert(sizeof(TPageEntry) == 22, "page entries are 22 bytes");

// One TXTR record as it is handed to the renderer.
struct TexturePageDesc {
    const uint8_t* data;  // image data in the image, null when the file has none
    uint32_t dataSize;
    bool flag;            // bit 0 of the record's flags
    int32_t txtrIndex;    // position in the TXTR chunk
    uint32_t groupIndex;  // index of the texture in its texture group
    uint32_t levelCount;  // not 0 with data: the image carries that many levels
    uint32_t width;       // the record's size (low 16 bits)
    uint32_t height;
};

// --- the table --------------------------------------------------------------------
int32_t GR_Texture_Count();
int32_t GR_Texture_NewSlot();
int32_t GR_Texture_AddPage(const void* data, size_t size, bool scale);
int32_t GR_Texture_Create(int width, int height, const void* data, size_t size, uint32_t format, uint8_t flags);
int32_t GR_Texture_CreateFromBitmap(const CBitmap32* bitmap);
int32_t GR_Texture_CreateFromAlpha(int width, int height, const uint8_t* alpha);
int32_t GR_Texture_CreateEmpty(int width, int height, bool renderTarget, bool withDepth, uint32_t format);
int32_t GR_Texture_CreateFromImage(const void* data, size_t size);
bool GR_Texture_Free(int32_t id);
void GR_Texture_FreeAll();
void GR_Texture_FreeRecords();
CTexture* GR_Texture_Exists(int32_t id);
bool GR_Texture_EnsureLoaded(int32_t id, bool reportQueued, bool force, bool synchronous, bool wholeGroup);
CTexture* GR_Texture_Get(int32_t id, bool reportQueued, bool force, bool synchronous, bool wholeGroup);
DeviceTexture* GR_Texture_GetDeviceTexture(int32_t id);
// A texture handle is a texture id below the count, or the address of a page
// entry the engine made; anything else (and -1) names no texture.
float GR_Texture_GetUVWidth(intptr_t handle);
float GR_Texture_GetUVHeight(intptr_t handle);
bool GR_Texture_Preload(int32_t id);
bool GR_Texture_SetPriority(int32_t id, int priority);
void GR_Texture_FlushAll(bool all);
void GR_Texture_UpdateGroupStatus(int32_t id);
// The page creator the TXTR reader calls (the loader installs it through
// Texture_SetPageCreator): makes the record's texture and returns its id.
int32_t GR_Texture_CreatePage(const TexturePageDesc& page);
// Page entries made by the engine at run time (sprites added from files,
// embedded images) count as texture handles; forget removes one again.
void GR_Texture_RegisterEntry(const TPageEntry* entry);
void GR_Texture_ForgetEntry(const TPageEntry* entry);
const TPageEntry* GR_Texture_HandleEntry(intptr_t handle);
// The loader's test of whether an address is one of the game file's page
// entries, which count as texture handles too (null: none is).
void GR_Texture_SetPageEntryTest(bool (*isEntry)(const void* p));

// The fallback sprite's first-frame texture id (-1: none), from the sprite
// texturegroup_set_mode chose (the sprite layer installs it,
// Sprite_InstallTextureGroupHooks).
extern int32_t (*g_FallbackSpriteTextureHook)();

// --- embedded images ---------------------------------------------------------------
struct EmbeddedImage {
    const char* name;
    const TPageEntry* entry;
};
// The EMBI chunk: u32 version (1), u32 count, count {u32 name offset, u32
// entry offset} from the image start. False (table unchanged) for another
// version or anything that lies outside the chunk or the image.
bool EmbeddedImage_LoadChunk(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize);
const EmbeddedImage* EmbeddedImage_Find(const char* name, bool substring);
const EmbeddedImage* EmbeddedImage_FindFallback();
int32_t EmbeddedImage_Count();
void EmbeddedImage_Free();

// --- drawing ------------------------------------------------------------------------
// Drawing state these draws read: depth and whether a camera with a
// perspective projection is active. The draw alpha, the corner colours and
// the corner-id switch are the draw state's (runner/Function/Function_Graphics.h).
extern float g_GR_Depth;
extern bool g_GR_CameraPerspective;

bool GR_Texture_Draw(int32_t id, float xo, float yo, float x, float y, float xs, float ys, float angle,
                     uint32_t colour, float alpha);
bool GR_Texture_DrawTPE(const TPageEntry* e, float xo, float yo, float x, float y, float xs, float ys, float angle,
                        uint32_t colour, float alpha);
bool GR_Texture_DrawPart(int32_t id, float left, float top, float w, float h, float x, float y, float xs, float ys,
                         float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawPartTPE(const TPageEntry* e, float left, float top, float w, float h, float x, float y, float xs,
                            float ys, float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawGeneral(int32_t id, float left, float top, float w, float h, float x, float y, float xs, float ys,
                            float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
bool GR_Texture_DrawGeneralTPE(const TPageEntry* e, float left, float top, float w, float h, float x, float y,
                               float xs, float ys, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                               float alpha);
bool GR_Texture_DrawPosTPE(const TPageEntry* e, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                           float y4, uint32_t colour, float alpha);
bool GR_Texture_DrawSimple(int32_t id, float x, float y);
bool GR_Texture_DrawSimpleTPE(const TPageEntry* e, float x, float y);
bool GR_Texture_DrawTiled(int32_t id, float xo, float yo, float x, float y, float xs, float ys, bool across,
                          bool down, float al, float at, float aw, float ah, uint32_t colour, float alpha);
bool GR_Texture_DrawTiledTPE(const TPageEntry* e, float xo, float yo, float x, float y, float xs, float ys,
                             bool across, bool down, uint32_t colour, float alpha);
void GR_Texture_DrawQuadCorners(DeviceTexture* texture, float x1, float y1, float x2, float y2, float x3, float y3,
                                float x4, float y4, float ul, float vt, float ur, float vb, uint32_t c1, uint32_t c2,
                                uint32_t c3, uint32_t c4);
