// The records of vector sprites (kind 1, SWF, and kind 3, SVG): pre-triangulated
// shapes with their fill styles and anti-aliasing fringes, the SWF character
// list and timeline, and the readers of their payloads.
//
// Payloads are hostile: every count, length and index is checked against the
// words left before anything is allocated, and a bad payload fails the load
// with everything built so far freed. The records own copies of all they
// hold; nothing points into the bytes they were read from.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct CTexture;

constexpr float kSWFTwipScale = 0.05f;

struct VectorGradientStop {
    uint32_t ratio;  // 0..255
    uint32_t colour;
};

constexpr int32_t kVectorFillSolid = 1;
constexpr int32_t kVectorFillGradient = 2;
constexpr int32_t kVectorFillBitmap = 3;

struct VectorFillStyle {
    int32_t type = 0;
    // solid
    uint32_t colour = 0;
    // gradient
    int32_t gradientKind = 0;  // 0 linear, 1 radial
    int32_t rampEntry = -1;    // texture-page entry of the sprite holding a prepared ramp
    int32_t stopCount = 0;
    VectorGradientStop* stops = nullptr;
    int32_t rampTexture = -1;
    CTexture* rampRecord = nullptr;
    // bitmap
    uint32_t bitmapFlags = 0;
    int32_t characterId = 0;
    int32_t characterIndex = -1;
    // gradient and bitmap: row-major, a point (x, y) maps to
    // (m0 x + m4 y + m12, m1 x + m5 y + m13)
    float matrix[16] = {};
};

// Header words, then ten arrays whose element counts are header fields.
struct VectorMesh {
    int32_t header[13] = {};
    float* fillVerts = nullptr;      // h3 x (x, y)
    uint32_t* colours = nullptr;     // h4
    uint16_t* pairs = nullptr;       // h5 x 2
    uint16_t* fillTris = nullptr;    // h6 x 3
    float* lineVerts = nullptr;      // h7 x (x, y)
    uint16_t* lineTris = nullptr;    // h8 x 3
    uint16_t* fillEdges = nullptr;   // h9 x 2
    float* fillOffsets = nullptr;    // h10 x (dx, dy)
    uint16_t* lineEdges = nullptr;   // h11 x 2
    float* lineOffsets = nullptr;    // h12 x (dx, dy)

    int32_t FillStyle() const { return header[1]; }
    int32_t LineColour() const { return header[2]; }
    int32_t FillVertexCount() const { return header[3]; }
    int32_t ColourCount() const { return header[4]; }
    int32_t FillTriangleCount() const { return header[6]; }
    int32_t LineVertexCount() const { return header[7]; }
    int32_t LineTriangleCount() const { return header[8]; }
    int32_t FillEdgeCount() const { return header[9]; }
    int32_t FillOffsetCount() const { return header[10]; }
    int32_t LineEdgeCount() const { return header[11]; }
    int32_t LineOffsetCount() const { return header[12]; }
};

struct VectorSubShape {
    VectorMesh* meshes = nullptr;
    VectorFillStyle** fillStyles = nullptr;  // null entries: types without a record
    uint32_t* lineColours = nullptr;
    int32_t meshCount = 0;
    int32_t fillStyleCount = 0;
    int32_t lineColourCount = 0;
};

struct VectorCacheMap;

struct VectorShape {
    VectorSubShape* subshapes = nullptr;
    float bounds[4] = {};  // left, right, top, bottom
    int32_t subshapeCount = 0;
    int32_t totalFillVertices = 0;
    int32_t totalVerticesAA = 0;
    uint8_t noCache = 0;
    VectorCacheMap* cacheMap = nullptr;
};

constexpr int32_t kSWFCharacterShape = 1;
constexpr int32_t kSWFCharacterBitmap = 2;

struct SWFCharacter {
    int32_t type = 0;
    int32_t id = 0;
    VectorShape* shape = nullptr;  // type 1
    // type 2
    int32_t texture = -1;
    CTexture* textureRecord = nullptr;
    int32_t entryIndex = -1;
    int32_t width = 0, height = 0;
};

struct SWFDisplayObject {
    int32_t hasCharacter = 0;
    int32_t characterIndex = 0;
    int32_t depth = 0;
    int32_t clipDepth = 0;
    int32_t colourMul[4] = {256, 256, 256, 256};  // r, g, b, a; 256 = 1.0
    int32_t colourAdd[4] = {};
    float bounds[4] = {};
    float matrix[16] = {};
};
static_assert(sizeof(SWFDisplayObject) == 32 * 4, "a display object is 32 words");

struct SWFFrame {
    SWFDisplayObject* objects = nullptr;
    float bounds[4] = {};
    int32_t objectCount = 0;
};

struct SWFTimeline {
    SWFFrame* frames = nullptr;
    uint32_t stored = 0;
    float bounds[4] = {};  // left, right, top, bottom
    int32_t frameCount = 0;
};

// The 4 x 4 row-major matrix of the file's six values (a, c, tx, b, d, ty).
void Vector_MatrixFromFile(float out[16], float a, float c, float tx, float b, float d, float ty);

// Sets the totals and the no-cache flag of shape from its meshes.
bool VectorShape_ComputeTotals(VectorShape* shape);
// The ramp colour at position p (clamped to 0..255); 0 without stops.
uint32_t SWF_GradientColour(const VectorFillStyle* gradient, int32_t p);
// Builds the ramp texture of a gradient fill: 256 x 1 for linear, 64 x 64
// for radial; other kinds get none. The pixels are handed back when wanted
// (tests), in r, g, b, a byte order.
void SWF_BuildRampPixels(const VectorFillStyle* gradient, uint32_t* out, int32_t* width, int32_t* height);
// Decodes an embedded bitmap into the character's texture. Sizes are checked
// before anything is allocated; a block that does not decode leaves the
// character without a texture.
void SWF_DecodeBitmap(SWFCharacter* character, int32_t kind, int32_t width, int32_t height, uint32_t imageLength,
                      uint32_t alphaLength, uint32_t paletteLength, const uint8_t* image, const uint8_t* alpha,
                      const uint8_t* palette, const uint8_t* jpegTables, uint32_t jpegTablesLength);
// The pixels SWF_DecodeBitmap would make (r, g, b, a bytes), or false; the
// caller frees them with delete[].
bool SWF_DecodeBitmapPixels(int32_t kind, int32_t width, int32_t height, uint32_t imageLength, uint32_t alphaLength,
                            uint32_t paletteLength, const uint8_t* image, const uint8_t* alpha, const uint8_t* palette,
                            const uint8_t* jpegTables, uint32_t jpegTablesLength, uint8_t** pixels, int32_t* outWidth,
                            int32_t* outHeight);

// Releases one shape with its arrays, fill styles (and ramp textures) and
// cache map.
void VectorShape_Free(VectorShape* shape);

// Decodes run-length masks into an mask array of count masks of `bytes` each
// (rows x row bytes); runs stop at each mask's end and at the run data's end.
void Vector_DecodeRunMask(const uint8_t* runs, uint32_t runLength, uint8_t* out, size_t bytes);

// Why the last vector load failed.
const char* Vector_LastError();

// The shape cache's hooks: freeing a shape's map (set by the cache).
extern void (*g_VectorFreeShapeMap)(VectorShape* shape);
