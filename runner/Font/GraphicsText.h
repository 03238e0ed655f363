// Text layout and drawing in the current font: the line list, the splitter,
// the draw_text family's back ends and string measurement. The text state
// itself (GR_Text_SetFont and the alignments) is declared with the draw state
// in runner/Function/Function_Graphics.h.
//
// Main thread only.
#pragma once

#include <cstdint>

class CFontVN;
struct FontEffectParams;

struct TextLine {
    TextLine* next;
    uint32_t* text;  // a 0-terminated run inside the list's buffer
    float xOffset;
    float yOffset;
    float wordSpacing;
    float width;
    uint8_t lastInParagraph;
    int32_t wordCount;
};

struct TStringList {
    TextLine* head = nullptr;
    TextLine* tail = nullptr;
    int32_t count = 0;
    uint32_t* buffer = nullptr;

    TStringList() = default;
    ~TStringList() { Clear(); }
    TStringList(const TStringList&) = delete;
    TStringList& operator=(const TStringList&) = delete;
    void Clear();
    TextLine* Append(uint32_t* text);
};

// Whether the code point counts as white space for word breaking.
bool GR_Text_IsWhitespace(uint32_t c);
// The current font object (the built-in font when the index names none).
CFontVN* GR_Text_ResolveFont();
CFontVN* GR_Text_CurrentFont();
void GR_Text_SplitLines(const char* text, int32_t width, TStringList* list);
void GR_Text_Draw(float x, float y, const char* text, int32_t separation, int32_t width);
void GR_Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t width, uint32_t c1,
                        uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
void GR_Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t width, float xscale,
                             float yscale, float angle);
void GR_Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t width,
                                   float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                                   uint32_t c4, float alpha);
int32_t GR_Text_Width(const char* text, int32_t width, float spacing);
int32_t GR_Text_Height(const char* text, int32_t separation, int32_t width);

// Lays the text out in a frame: alignment's low byte 0 left, 1 centre,
// 2 right, 3 justify, the next byte 0 top, 1 middle, 2 bottom (wrapping
// only); mode 1 cuts words wider than the frame. Outputs may be null.
void GR_Text_LayoutBlock(const char* text, TStringList* list, int32_t frameWidth, int32_t frameHeight,
                         int32_t alignment, bool wrap, int32_t mode, float charSpacing, float lineSpacing,
                         float paragraphSpacing, float* outWidest, float* outHeight);
void GR_Text_DrawLines(float x, float y, const TStringList* list, float charSpacing, const FontEffectParams* effects,
                       bool baseline);
// Measures in the given font (the current font index is kept).
void GR_Text_MeasureWithFont(const char* text, int32_t fontIndex, float charSpacing, float lineSpacing,
                             float paragraphSpacing, float* outWidth, float* outHeight);
void GR_Text_MeasureWrapped(const char* text, int32_t fontIndex, int32_t frameWidth, bool wrap, int32_t mode,
                            float charSpacing, float lineSpacing, float paragraphSpacing, float* outWidth,
                            float* outHeight);

// The built-in font's description (generated at build time).
extern const struct BuiltinFontDesc* g_BuiltinFontDesc;

// --- text state: the font and alignments draw_text uses ---
int32_t GR_Text_GetFont();
void GR_Text_SetFont(int32_t font);
int32_t GR_Text_GetHAlign();
void GR_Text_SetHAlign(int32_t align);
int32_t GR_Text_GetVAlign();
void GR_Text_SetVAlign(int32_t align);
// Game start and shut-down: the default draw colour, alpha 255, the built-in
// font and both alignments 0. Setting a font that does not exist makes the
// index -1 (the built-in font).
void GR_Text_Reset();
void GR_Text_Shutdown();
