// Tilesets: images cut into equal tiles that tilemaps place on a grid, with
// an optional per-tile animation. The table is filled from the game file's
// BGND chunk; texture groups may put other tilesets into its slots and give
// the loaded ones back.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CBitmap32;
struct TPageEntry;

class CBackground {
public:
    CBackground();
    ~CBackground();
    CBackground(const CBackground&) = delete;
    CBackground& operator=(const CBackground&) = delete;

    // Frees the bitmap, an owned entry and the run-time texture, and resets
    // the fields to their constructed values.
    void Clear();
    // Fills the tileset from its record at image offset record; the caller
    // has checked that the record, its entry and its frame table lie in the
    // image.
    void LoadFromChunk(const uint8_t* image, uint32_t record);
    // A run-time texture from the bitmap (-1 without one), preloaded when
    // the tileset asks for it.
    void CreateTexture();
    void FreeTexture();
    // Keeps an entry of the game file; a tileset made from a bitmap gets an
    // owned entry covering its run-time texture.
    void MakePageEntry();
    // The texture handle: the page entry when there is one, else the
    // texture id.
    intptr_t GetTexture() const;
    // Draws part of the image; the angle is in degrees.
    bool DrawGeneral(float left, float top, float w, float h, float x, float y, float xs, float ys, float angle,
                     uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const;
    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    // The image tile shown for tile at an animation frame (both in range):
    // entry tile x frameCount + frame of the frame table, 0 without one.
    uint32_t FrameTile(int64_t tile, int64_t frame) const;

    int32_t width, height;
    uint8_t transparent, smooth, preload;
    int32_t texture;       // run-time texture id, -1 none
    CBitmap32* bitmap;     // owned; none for tilesets of the game file
    TPageEntry* pageEntry;  // in the game file, or owned
    uint8_t ownsPageEntry;
    int32_t tileWidth, tileHeight;
    int32_t tileHorizontalSeparator, tileVerticalSeparator;
    int32_t tileBorderX, tileBorderY;
    int32_t tileColumns;
    int32_t frameCount;  // animation frames per tile
    int32_t tileCount;
    int32_t spriteIndex;  // the sprite whose frame 0 mask holds the tiles' masks, -1 none
    uint64_t frameLength;  // microseconds
    // tileCount x frameCount little-endian u32 tile ids, in the game file
    // and not aligned: read through FrameTile.
    const uint8_t* frameTable;
};

// Reads a BGND chunk body (the table is emptied first). A chunk whose slots,
// records, entries, names or frame tables do not fit the body and the image
// is refused with a message naming BGND and the slot, leaving the table
// empty.
bool Background_Load(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize);
CBackground* Background_Data(int32_t index);
bool Background_Exists(int32_t index);
// "<undefined>" outside the table or for an empty slot.
const char* Background_GetName(int32_t index);
// The lowest existing index whose name equals name byte for byte, or -1.
int32_t Background_Find(const char* name);
void Background_ListIndices(std::vector<int32_t>& out);
int32_t Background_Number();
int32_t Background_GetLoadedCount();
// Below the loaded count: the slot takes back the tileset read from the
// game file (a tileset put there since is freed).
void Background_Restore(int32_t index);
// Frees the slot's tileset (a tileset of the game file stays for
// Background_Restore) and its name, leaving the slot empty. False for an
// empty slot.
bool Background_Delete(int32_t index);
// Puts a tileset the caller made into a slot (the table grows to hold it)
// under a copy of name, freeing a tileset put there before unless it is the
// slot's original. The table owns tileset from now on.
void Background_Set(int32_t index, CBackground* tileset, const char* name);
// For every tileset: CreateTexture, then MakePageEntry.
void Background_PrepareTextures();
// Frees every tileset, name and table.
void Background_Clear();
// At shut-down: the names, every run-time texture and tileset, the table.
void Background_Shutdown();
