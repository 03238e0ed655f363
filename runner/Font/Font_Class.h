// Fonts: the CFontVN record (bitmap fonts of the game file, the built-in
// font, sprite fonts, and run-time font files), its glyph records, glyph
// lookup with the U+25AF fallback, kerning and width measurement; and the
// font table that script handles index, filled from the FONT chunk.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct TPageEntry;

#pragma pack(push, 1)
struct FontKerning {
    int16_t other;   // the character before this one
    int16_t amount;  // added to the advance
};
// The same layout in memory and in the FONT chunk; the pairs follow it.
struct FontGlyph {
    uint16_t ch;
    int16_t x, y, w, h;
    int16_t shift;    // advance to the next character
    int16_t offset;   // pen to the image's left edge
    int16_t yoffset;  // line top to the image's top
    int16_t kerningCount;
    const FontKerning* Pairs() const { return reinterpret_cast<const FontKerning*>(this + 1); }
    FontKerning* Pairs() { return reinterpret_cast<FontKerning*>(this + 1); }
};
#pragma pack(pop)
static_assert(sizeof(FontGlyph) == 18, "glyph records are 18 bytes");
static_assert(sizeof(FontKerning) == 4, "kerning pairs are 4 bytes");

// Settings of distance-field effects, in this order. Distances are in
// pixels of the distance-field image; colours are colour words (byte 3
// unused: each colour has its own alpha).
struct FontEffectParams {
    uint8_t enable = 0;
    float thickness = 0.0f;
    uint32_t coreColour = 0xFFFFFFFFu;
    float coreAlpha = 1.0f;
    uint8_t glowEnable = 0;
    float glowStart = 0.0f;
    float glowEnd = 32.0f;
    uint32_t glowColour = 0xFFFFFFFFu;
    float glowAlpha = 1.0f;
    uint8_t outlineEnable = 0;
    float outlineDistance = 1.0f;
    uint32_t outlineColour = 0xFFFFFFFFu;
    float outlineAlpha = 1.0f;
    uint8_t dropShadowEnable = 0;
    float dropShadowSoftness = 0.0f;
    float dropShadowOffsetX = 0.0f;
    float dropShadowOffsetY = 0.0f;
    uint32_t dropShadowColour = 0xFF000000u;
    float dropShadowAlpha = 1.0f;
};

// The glyph cache of a font file: one texture divided into equal cells,
// reused oldest-filled first. Cells are linked from head (most recently
// filled) to tail (the one the next glyph takes).
struct GlyphCacheCell {
    GlyphCacheCell* next;  // toward the tail
    GlyphCacheCell* previous;
    struct FontGlyph* glyph;
    int32_t x, y;  // top-left of the image area, inside the padding
    uint32_t stamp;  // frame of the last lookup for drawing
};

struct FT_FaceRec_;
struct DeviceTexture;

struct GlyphCache {
    GlyphCacheCell* head = nullptr;
    GlyphCacheCell* tail = nullptr;
    DeviceTexture* deviceTexture = nullptr;
    FT_FaceRec_* face = nullptr;
    int32_t textureId = -1;
    int32_t cellCount = 0;
    int32_t cellWidth = -1, cellHeight = -1;
    int32_t textureWidth = 0, textureHeight = 0;
    int32_t paddingX = 2, paddingY = 2;
    uint8_t sdfMode = 0;
    int32_t spread = 8;

    // Renders g into a cell (growing the cells first when it does not fit);
    // null when it stays uncached (no cells, or a cell larger than the
    // texture).
    GlyphCacheCell* AddGlyph(FontGlyph* g, uint32_t frame, bool antialias);
    // Evicts every glyph and lays the grid out again.
    void Rebuild();
    // Frees the cells; no texture, no device texture.
    void Release();
};

// A glyph record of the built-in description: its kerning pairs lie apart.
struct BuiltinGlyph {
    uint16_t ch;
    int16_t x, y, w, h, shift, offset;
    int16_t kerningCount;
    const FontKerning* pairs;
};

struct BuiltinFontDesc {
    const char* name;
    const char* faceName;
    float size;
    bool bold, italic;
    uint32_t firstWord;  // bits 0-15 first, 16-23 charset, 24-31 antialias + 1
    int32_t last;
    float scaleX, scaleY;
    int32_t glyphCount;
    const BuiltinGlyph* glyphs;
    const uint8_t* png;
    size_t pngSize;
};

class CFontVN {
public:
    CFontVN();
    // A sprite font: one frame of the sprite per character of the UTF-8 map.
    CFontVN(int32_t sprite, const char* map, bool proportional, int32_t separation);
    // The built-in font.
    explicit CFontVN(const BuiltinFontDesc& desc);
    // A font read from a font file through FreeType (valid = 0 when it
    // cannot be found or opened).
    CFontVN(const char* file, float size, bool bold, bool italic, int32_t first, int32_t last);
    virtual ~CFontVN();
    CFontVN(const CFontVN&) = delete;
    CFontVN& operator=(const CFontVN&) = delete;

    // Fills the font from the FONT record at recordOffset of the image. The
    // caller has checked the record (Font_Load does); the glyphs and page
    // entry are used in place.
    bool LoadFromChunk(const uint8_t* image, size_t imageSize, uint32_t recordOffset, uint32_t version);
    void Clear();
    void FreeTexture();
    // Finds the font file and fills the glyph table and the cache.
    void LoadFontFile();
    // The same from the file's bytes (a memory-manager block the font takes).
    void LoadFontBytes(uint8_t* data, int32_t size);
    // Font files only: switches distance-field glyphs, and their spread;
    // the cache is emptied when what it holds no longer matches.
    void SetSDF(bool on);
    void SetSDFSpread(int32_t spread);
    // Effect settings from a script struct (recognised keys, clamped), and
    // back as a new struct.
    void SetEffectParams(class QXObjectBase* settings);
    void GetEffectInfo(struct RValue* out) const;

    // With resident, a font file's glyph is rendered into the cache when it
    // is not there and its cell stamped with the current frame.
    const FontGlyph* GetGlyph(int32_t ch, bool resident) const;
    int32_t GetShift(int32_t ch) const;
    int32_t GetKernedShift(int32_t previous, int32_t ch) const;
    int32_t TextWidth(const uint32_t* text, float spacing) const;
    float RunWidth(const uint32_t* text, int32_t n, float spacing) const;
    int32_t TextHeight(const char* text) const;

    // One line of 0-terminated code points from (x, y): see Font_Draw.cpp.
    void DrawLine(float x, float y, const uint32_t* text, uint32_t colour, float alpha) const;
    void DrawLineColour(float x, float y, const uint32_t* text, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                        float alpha) const;
    void DrawLineLaidOut(float x, float y, const uint32_t* text, uint32_t colour, float alpha, float charSpacing,
                         float wordSpacing, int32_t, int32_t, const void* effects, bool topAligned) const;
    void DrawLineTransformed(float x, float y, const uint32_t* text, float xs, float ys, float angle, uint32_t colour,
                             float alpha) const;
    void DrawLineTransformedColour(float x, float y, const uint32_t* text, float xs, float ys, float angle,
                                   uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const;

    // The page entry's address when there is one, else the texture id.
    intptr_t GetTexture() const;
    bool IsFreeType() const { return cacheCells != nullptr; }
    bool IsSDF() const { return sdfEnabled != 0; }
    int32_t GetSDFSpread() const { return sdfSpread; }
    bool GetBold() const { return bold != 0; }
    bool GetItalic() const { return italic != 0; }
    int32_t GetFirst() const { return first; }
    int32_t GetLast() const { return last; }
    const char* GetFontName() const { return name; }
    float GetSize() const { return size; }

    // Fields, in this order.
    char* name;
    const TPageEntry* pageEntry;
    const FontGlyph** glyphs;
    uint8_t* fontFile;
    mutable GlyphCache glyphCache;     // font files only
    mutable GlyphCacheCell** cacheCells;  // per glyph; only font files have it
    uint32_t fontFileSize;
    float size;
    int32_t ascenderOffset;
    int32_t ascender;
    int32_t sdfSpread;
    FontEffectParams effects;
    int32_t antialias;
    int32_t first;
    int32_t last;
    int32_t spriteIndex;
    int32_t lineHeight;
    int32_t textureId;
    int32_t glyphCount;
    float scaleX, scaleY;
    uint8_t bold, italic;
    uint8_t valid;
    uint8_t sdfEnabled;

private:
    void SetFresh();
    void FreeFontFileGlyphs();
    // What the font allocated for its glyphs (null for game-file fonts).
    void* ownedGlyphs_;
    // A font file's glyph table and records, one allocation each.
    bool ownsFileGlyphs_;
    TPageEntry* ownedEntry_;
};

// Side of the glyph cache textures of font files (the
// font_texture_page_size variable); Font_SetTexturePageSize checks a new
// value: at or below 0, above the renderer's largest texture side or above
// 32767 (glyph positions are 16-bit) it is refused with a message and false.
extern int32_t Font_TexturePageSize;
bool Font_SetTexturePageSize(int32_t size);

// Whether fonts added from files are antialiased (font_add_enable_aa).
extern bool g_FontAddEnableAA;

// The distance-field spread FreeType renders with (8 until FreeType reports
// its own); new fonts take it.
extern int32_t g_FontSDFSpread;

// The folder searched for font files after the save area and the bundle.
extern const char* g_SystemFontFolder;
// The name below the system fonts folder, or that + ".ttf". Names with ".."
// parts or absolute paths are not looked up there.
bool SystemFont_Exists(const char* name);
// A new NUL-terminated memory-manager block, or null.
uint8_t* SystemFont_Read(const char* name, int32_t* size);

// Number of code points before the terminating 0.
int32_t UTF32_Length(const uint32_t* text);

// --- the font table ---
// FreeType's library and the spread it reports (Font_Init runs it).
void Font_InitFreeType();
// Sets FreeType's distance-field spread; false when it refuses.
bool Font_SetFreeTypeSpread(int32_t spread);
void Font_Init();
void Font_Reinit();
// The FONT chunk of a file whose general header has that version. False,
// with a line naming "FONT" and the slot and the table left as it was, when
// a count, offset, text, glyph or pair lies outside the image or glyphs or
// pairs are out of ascending order.
bool Font_Load(const uint8_t* chunk, uint32_t size, const uint8_t* image, size_t imageSize, uint32_t version);
int32_t Font_Add(const char* file, float size, bool bold, bool italic, int32_t first, int32_t last);
int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation);
int32_t Font_AddSpriteExt(int32_t sprite, const char* map, bool proportional, int32_t separation);
bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation);
bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* map, bool proportional, int32_t separation);
bool Font_Delete(int32_t index);
bool Font_Exists(int32_t index);
CFontVN* Font_Data(int32_t index);
int32_t Font_Number();
int32_t Font_NumberAtLoad();
const char* Font_GetName(int32_t index);
int32_t Font_Find(const char* name);
void Font_ListIndices(std::vector<int32_t>& list);
void Font_Restore(int32_t index);

// Distance-field passes around drawing text in an SDF font: the shadow
// pass (when the settings, or the font's own when null, have effects and
// the drop shadow on) and the main pass. A pass uses one of the three SDF
// shaders of the game file; nothing runs while a game shader is applied.
bool Font_UsesEffectPass(const CFontVN* font, const FontEffectParams* settings);
void Font_BeginSDFPass(const CFontVN* font, bool shadow, const FontEffectParams* settings);
void Font_EndSDFPass();
// After the game file's shaders are loaded: the three SDF shaders and their
// uniform handles.
void Font_InitSDFShaders();
// The mode of the pass in progress (-1: none).
int32_t Font_ActiveSDFMode();
