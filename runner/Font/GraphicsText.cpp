// The text state, the line splitter, and drawing and measuring lines of text
// in the current font.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runner/Code/CallStack.h"
#include "runner/Code/Console.h"
#include "runner/Font/Font_Class.h"
#include "runner/Font/GraphicsText.h"
#include "runner/Graphics/DrawState.h"
#include "runner/Support/UTF8.h"

// The generated description (tools/font-atlas).
extern const BuiltinFontDesc g_BuiltinFontData;
// Builtin() reads this pointer only while no built-in font object exists, so a change made after
// the first use has no effect until GR_Text_Shutdown has dropped that object.
const BuiltinFontDesc* g_BuiltinFontDesc = &g_BuiltinFontData;

namespace graphics_text {

int32_t s_font = -1;
int32_t s_halign = 0;
int32_t s_valign = 0;
// The result of the last GR_Text_ResolveFont call, not a live view of s_font: GR_Text_SetFont
// leaves it alone, so it can lag behind the index until the next resolve.
CFontVN* s_current = nullptr;
CFontVN* s_builtin = nullptr;

// Builds the built-in font on first use and keeps it in s_builtin until GR_Text_Shutdown. Returns
// null when there is no description to build from, which is why callers test the font.
CFontVN* Builtin() {
    if (s_builtin == nullptr && g_BuiltinFontDesc != nullptr) s_builtin = new CFontVN(*g_BuiltinFontDesc);
    return s_builtin;
}

std::string CallStackText() {
    std::string text;
    for (CallStackFrame* f = g_ppCallStackHead != nullptr ? CallStack_Head() : nullptr; f != nullptr; f = f->next) {
        text += f->name != nullptr ? f->name : "";
        text += "\n";
    }
    return text;
}

const uint32_t kM[2] = {'M', 0};

}  // namespace graphics_text

using namespace graphics_text;

// --- the line list ------------------------------------------------------------

void TStringList::Clear() {
    for (TextLine* l = head; l != nullptr;) {
        // The link is read before the node is deleted. The nodes' text pointers lead into buffer,
        // which the list owns and frees once, after the nodes.
        TextLine* next = l->next;
        delete l;
        l = next;
    }
    head = tail = nullptr;
    count = 0;
    delete[] buffer;
    buffer = nullptr;
}

// Links a new line at the tail without copying the text. The pointer must lead into the list's own
// buffer, so that it stays valid exactly as long as the node does.
TextLine* TStringList::Append(uint32_t* text) {
    auto* l = new TextLine{nullptr, text, 0, 0, 0, 0, 0, 0};
    if (tail != nullptr) tail->next = l;
    else head = l;
    tail = l;
    ++count;
    return l;
}

// --- the text state -----------------------------------------------------------

int32_t GR_Text_GetFont() { return s_font; }
void GR_Text_SetFont(int32_t font) {
    if (Font_Exists(font)) {
        s_font = font;
        return;
    }
    Builtin();
    s_font = -1;
}
int32_t GR_Text_GetHAlign() { return s_halign; }
void GR_Text_SetHAlign(int32_t align) { s_halign = align == 1 || align == 2 ? align : 0; }
int32_t GR_Text_GetVAlign() { return s_valign; }
void GR_Text_SetVAlign(int32_t align) { s_valign = align == 1 || align == 2 ? align : 0; }

void GR_Text_Reset() {
    g_DrawColour = g_DefaultDrawColour;
    g_DrawAlpha = 255;
    s_font = -1;
    s_halign = s_valign = 0;
}

void GR_Text_Shutdown() {
    // Must come before the delete: otherwise GR_Text_CurrentFont would go on returning the freed
    // object. A font that is not the built-in one stays current.
    if (s_current == s_builtin) s_current = nullptr;
    delete s_builtin;
    s_builtin = nullptr;
    GR_Text_Reset();
}

// Checks the index again on every call, so a font that has gone since GR_Text_SetFont falls back
// to the built-in one while s_font keeps its value. The drawing and measuring functions call this
// first, and the result can be null.
CFontVN* GR_Text_ResolveFont() {
    s_current = Font_Exists(s_font) ? Font_Data(s_font) : Builtin();
    return s_current;
}

CFontVN* GR_Text_CurrentFont() { return s_current; }

// Code point 0 counts as white space, which lets the forward scan in GR_Text_SplitLines stop at
// the buffer's final 0. 8199 is left out of the 8192 to 8205 range, so lines do not break there.
bool GR_Text_IsWhitespace(uint32_t c) {
    switch (c) {
        case 0: case 9: case 10: case 11: case 12: case 13: case 32: case 133: case 5760: case 6158:
        case 8232: case 8233: case 8287: case 12288: return true;
        default: return (c >= 8192 && c <= 8198) || (c >= 8200 && c <= 8205);
    }
}

// --- splitting ------------------------------------------------------------------

void GR_Text_SplitLines(const char* text, int32_t width, TStringList* list) {
    list->Clear();
    if (text == nullptr) return;
    // 10000000 stands for "no wrapping", so passing exactly that width gives the same result as a
    // negative one: lines end at line breaks only and no font is needed.
    const int32_t W = width < 0 ? 10000000 : width;
    const bool wrap = W != 10000000;
    const int32_t N = UTF8_Length(text);
    // The extra element holds the final 0, so b[i] may be read and written even when i has reached
    // N. Lines are later ended by writing 0 over the character they stop at, inside this one
    // buffer.
    uint32_t* b = new uint32_t[size_t(N) + 1];
    const char* p = text;
    for (int32_t k = 0; k < N; ++k) b[k] = *p != 0 ? UTF8_ReadChar(&p) : 0;
    b[N] = 0;
    list->buffer = b;
    if (N == 0) return;
    CFontVN* font = wrap ? GR_Text_ResolveFont() : nullptr;
    int32_t s = 0, i = 0;
    uint32_t prev = b[0];
    // s is the start of the line being built and i the scan position. The character at i is used
    // up by each line, so both go on from i + 1. Text that ends in a break gets no extra empty
    // line: "a\n" gives one line.
    while (s < N) {
        int32_t acc = 0;
        if (!wrap) {
            const int32_t from = i;
            while (i < N && b[i] != 13 && b[i] != 10) ++i;
            if (i != from) prev = b[i];
        } else {
            int32_t q = -1;
            // Leading spaces use up width and stay part of the line. The kerning partner is reset
            // after them, so the first character of the word is measured as if it began the line.
            while (i < N && acc < W && b[i] == 32) {
                acc += font != nullptr ? font->GetKernedShift(q, 32) : 0;
                q = 32;
                ++i;
            }
            q = -1;
            // Stops at the first character that reaches or passes W, with i already one beyond it.
            // With W 10 and characters 6 wide, it ends at acc 12 and i = s + 2.
            while (i < N && acc < W && b[i] != 13 && b[i] != 10) {
                acc += font != nullptr ? font->GetKernedShift(q, int32_t(b[i])) : 0;
                q = int32_t(b[i]);
                ++i;
                prev = b[i];
            }
        }
        // For "a\r\nb" the CR ends line "a" and leaves prev at 13; the next round finds the LF at
        // once and skips it here without adding a line. This has to run before the branches below,
        // which would take the LF for an empty line.
        if ((prev == 10 && b[i] == 13) || (prev == 13 && b[i] == 10)) {
            // The second half of a CR LF or LF CR pair. A pair is two
            // characters: the break after it starts afresh, so that "CR LF LF"
            // is two breaks, as the block layout reads it.
            prev = 0;
            ++s;
            ++i;
            continue;
        }
        if (!wrap) {
            prev = b[i];
            b[i] = 0;
            list->Append(b + s);
        } else {
            // The last character went over the width, so it is given back; one that lands exactly
            // on W stays.
            if (acc > W) --i;
            if (b[i] == 10 || b[i] == 13) {
                // The break, also after an empty line, for the pair rule.
                prev = b[i];
                b[i] = 0;
                // Breaks are tested before i == s, because an empty line also has i == s and would
                // otherwise be reported as text that does not fit.
                list->Append(b + s);
            } else if (i == s) {
                // Not even one character fits, so no further progress is possible. The lines found
                // so far stay in the list and the rest of the text is dropped.
                g_DebugConsole->Output("string \"%s\" with width %d - unable to fit\ncallstack - %s\n", text, W,
                                       CallStackText().c_str());
                return;
            } else {
                // The cut would fall on a word character, so it moves back to the nearest white
                // space after s. With characters 1 wide and W 5, "aaa bbb" stops at i = 5, moves
                // back to 3 and gives "aaa", then "bbb". A word with no white space before it is
                // never split: i runs forward to its end and the line becomes wider than W.
                if (i != N && !GR_Text_IsWhitespace(b[i])) {
                    int32_t k = i - 1;
                    while (k > s && !GR_Text_IsWhitespace(b[k])) --k;
                    if (k > s) {
                        i = k;
                    } else {
                        while (!GR_Text_IsWhitespace(b[i])) ++i;
                    }
                }
                // Ends the line at its last visible character, so trailing white space does not
                // count when the line is measured for centre or right alignment.
                if (i > s) {
                    int32_t k = i;
                    while (k - 1 >= s && GR_Text_IsWhitespace(b[k - 1])) --k;
                    if (k < i) b[k] = 0;
                }
                b[i] = 0;
                list->Append(b + s);
            }
        }
        s = i;
        ++s;
        ++i;
    }
}

// --- drawing ------------------------------------------------------------------

namespace graphics_text {

float DrawAlpha() { return GR_Draw_Get_Alpha(); }

// The shadow pass (when the font uses one), drawn moved by the drop-shadow
// offset, then the main pass; an SDF font wraps each in its shader pass.
// settings: the caller's effect settings, null for the font's own.
template <class F>
void Passes(CFontVN* font, const FontEffectParams* settings, F drawPass) {
    const bool shadow = Font_UsesEffectPass(font, settings);
    const FontEffectParams& e = settings != nullptr ? *settings : font->effects;
    for (int pass = shadow ? 0 : 1; pass < 2; ++pass) {
        if (font->IsSDF()) Font_BeginSDFPass(font, pass == 0, settings);
        if (pass == 0) drawPass(e.dropShadowOffsetX, e.dropShadowOffsetY);
        else drawPass(0.0f, 0.0f);
        if (font->IsSDF()) Font_EndSDFPass();
    }
}

// 32-bit products and sums that wrap as the integer arithmetic of the line
// maths does, without overflowing a signed type.
int32_t Mul32(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
int32_t Add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

// The shift from the anchor for a line w wide. The halving is done in integers, so centring a
// width of 7 moves the line by -3 and keeps it on whole units.
float AlignOffset(int32_t w) {
    if (s_halign == 1) return float(-(w / 2));
    if (s_halign == 2) return float(-w);
    return 0.0f;
}

}  // namespace graphics_text

void GR_Text_Draw(float x, float y, const char* text, int32_t separation, int32_t width) {
    CFontVN* font = GR_Text_ResolveFont();
    if (font == nullptr || text == nullptr) return;
    TStringList lines;
    GR_Text_SplitLines(text, width, &lines);
    const int32_t n = lines.count;
    const int32_t h = font->TextHeight("M");
    const int32_t sep = separation < 0 ? h : separation;
    // The block is one text height plus n - 1 steps. With h 20, sep 30 and three lines it is 80
    // high, and the middle case moves y up by 10 + 30 = 40.
    if (s_valign == 1) y = y - float(h / 2) - float(Mul32(n - 1, sep) / 2);
    else if (s_valign == 2) y = y - float(h) - float(Mul32(n - 1, sep));
    Passes(font, nullptr, [&](float ox, float oy) {
        float ly = y + oy;
        for (TextLine* l = lines.head; l != nullptr; l = l->next, ly += float(sep)) {
            // An empty line draws nothing, but the loop step still adds sep to ly, so blank lines
            // keep their room.
            if (l->text[0] == 0) continue;
            const int32_t w = font->TextWidth(l->text, 0.0f);
            font->DrawLine(x + ox + AlignOffset(w), ly, l->text, GR_Draw_Get_Colour(), DrawAlpha());
        }
    });
}

void GR_Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t width, uint32_t c1,
                        uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
    CFontVN* font = GR_Text_ResolveFont();
    if (font == nullptr || text == nullptr) return;
    TStringList lines;
    GR_Text_SplitLines(text, width, &lines);
    const int32_t n = lines.count;
    const int32_t sep = separation < 0 ? font->TextHeight("M") : separation;
    // Counts n full steps, unlike GR_Text_Draw, which counts one text height and n - 1 steps. The
    // two agree only while sep equals the height of "M": with h 20, sep 30 and three lines this
    // moves y up by 45, not 40.
    if (s_valign == 1) y = y - float(Mul32(n, sep) / 2);
    else if (s_valign == 2) y = y - float(Mul32(n, sep));
    Passes(font, nullptr, [&](float ox, float oy) {
        float ly = y + oy;
        for (TextLine* l = lines.head; l != nullptr; l = l->next, ly += float(sep)) {
            if (l->text[0] == 0) continue;
            const int32_t w = font->TextWidth(l->text, 0.0f);
            font->DrawLineColour(x + ox + AlignOffset(w), ly, l->text, c1, c2, c3, c4, alpha);
        }
    });
}

namespace graphics_text {

// Shared body of the two transformed draws. It places each line's start along the rotated axes and
// leaves the glyphs to drawLine, which is called once for each non-empty line in each pass.
template <class F>
void Transformed(float x, float y, const char* text, int32_t separation, int32_t width, float xscale, float yscale,
                 float angle, F drawLine) {
    CFontVN* font = GR_Text_ResolveFont();
    if (font == nullptr || text == nullptr) return;
    TStringList lines;
    GR_Text_SplitLines(text, width, &lines);
    const float n = float(lines.count);
    const float r = angle * 3.1415927f / 180.0f;
    const float s = std::sin(r), c = std::cos(r);
    const float sep = float(separation < 0 ? font->TextHeight("M") : separation);
    // The step from one line to the next is the downward direction turned by the angle. At 0
    // degrees it is (0, sep); at 90 degrees it is about (sep, 0), so the lines follow each other
    // to the right.
    const float dx = s * yscale * sep, dy = c * yscale * sep;
    if (s_valign == 1) {
        x -= n * dx * 0.5f;
        y -= n * dy * 0.5f;
    } else if (s_valign == 2) {
        x -= n * dx;
        y -= n * dy;
    }
    // The font's own scale goes into the glyph scale and the shadow offset only. Line steps and
    // alignment use the caller's xscale and yscale alone, applied to what TextHeight and TextWidth
    // return.
    const float xs = xscale * font->scaleX, ys = yscale * font->scaleY;
    Passes(font, nullptr, [&](float ox, float oy) {
        const float sx = xs * ox, sy = ys * oy;
        // The shadow offset is scaled and turned with the text, so the shadow stays on the same
        // side of the glyphs at any angle.
        float lx = x + sx * c + sy * s, ly = y - sx * s + sy * c;
        for (TextLine* l = lines.head; l != nullptr; l = l->next, lx += dx, ly += dy) {
            if (l->text[0] == 0) continue;
            const float w = float(font->TextWidth(l->text, 0.0f));
            // The alignment shift runs along the turned baseline, whose direction is (c, -s);
            // hence the plus for x and the minus for y in the call below.
            const float offset = s_halign == 1 ? -(w * xscale * 0.5f) : s_halign == 2 ? -(w * xscale) : 0.0f;
            drawLine(font, lx + offset * c, ly - offset * s, l->text, xs, ys);
        }
    });
}

}  // namespace graphics_text

void GR_Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t width, float xscale,
                             float yscale, float angle) {
    Transformed(x, y, text, separation, width, xscale, yscale, angle,
                [&](CFontVN* f, float lx, float ly, const uint32_t* line, float xs, float ys) {
                    f->DrawLineTransformed(lx, ly, line, xs, ys, angle, GR_Draw_Get_Colour(), DrawAlpha());
                });
}

void GR_Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t width,
                                   float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                                   uint32_t c4, float alpha) {
    Transformed(x, y, text, separation, width, xscale, yscale, angle,
                [&](CFontVN* f, float lx, float ly, const uint32_t* line, float xs, float ys) {
                    f->DrawLineTransformedColour(lx, ly, line, xs, ys, angle, c1, c2, c3, c4, alpha);
                });
}

int32_t GR_Text_Width(const char* text, int32_t width, float spacing) {
    CFontVN* font = GR_Text_ResolveFont();
    if (font == nullptr || text == nullptr) return 0;
    TStringList lines;
    GR_Text_SplitLines(text, width, &lines);
    int32_t widest = 0;
    for (TextLine* l = lines.head; l != nullptr; l = l->next) {
        const int32_t w = font->TextWidth(l->text, spacing);
        // The first line is taken whatever its width, so the result is a real line width even if
        // negative spacing brings all of them below 0. Text without lines gives 0.
        if (l == lines.head || w > widest) widest = w;
    }
    return widest;
}

int32_t GR_Text_Height(const char* text, int32_t separation, int32_t width) {
    CFontVN* font = GR_Text_ResolveFont();
    if (font == nullptr || text == nullptr) return 0;
    TStringList lines;
    GR_Text_SplitLines(text, width, &lines);
    if (lines.count == 0) return 0;
    const int32_t h = font->TextHeight("M");
    const int32_t sep = separation < 0 ? h : separation;
    // One text height plus a step for each further line: three lines with h 20 and separation 15
    // give 20 + 2 * 15 = 50.
    return Add32(h, Mul32(lines.count - 1, sep));
}

// --- block layout ---------------------------------------------------------------

namespace graphics_text {

struct Paragraph {
    int32_t start, length;
};

// The buffer of a block: code points, the used length (through the final 0)
// and the paragraphs whose starts follow every move of its tail.
struct Block {
    uint32_t* b;
    int32_t used;  // code points in use, the final 0 included
    int32_t capacity;
    std::vector<Paragraph>* paragraphs;
    size_t current;  // the paragraph being laid out

    // Inserts a 0 at pos, moving the rest one place right; false when full.
    bool Insert(int32_t pos) {
        if (used >= capacity) return false;
        std::memmove(b + pos + 1, b + pos, size_t(used - pos) * sizeof(uint32_t));
        b[pos] = 0;
        ++used;
        Shift(1);
        return true;
    }
    // Removes count code points at pos, moving the rest left.
    void Remove(int32_t pos, int32_t count) {
        std::memmove(b + pos, b + pos + count, size_t(used - pos - count) * sizeof(uint32_t));
        used -= count;
        Shift(-count);
    }
    // The edit lies inside the current paragraph, so that one changes length, while the later ones
    // keep their length and move.
    void Shift(int32_t by) {
        (*paragraphs)[current].length += by;
        for (size_t k = current + 1; k < paragraphs->size(); ++k) (*paragraphs)[k].start += by;
    }
};

}  // namespace graphics_text

void GR_Text_LayoutBlock(const char* text, TStringList* list, int32_t frameWidth, int32_t frameHeight,
                         int32_t alignment, bool wrap, int32_t mode, float charSpacing, float lineSpacing,
                         float paragraphSpacing, float* outWidest, float* outHeight) {
    // Null text returns before the list and the outputs are touched, so callers keep whatever they
    // held.
    if (text == nullptr) return;
    list->Clear();
    CFontVN* font = GR_Text_ResolveFont();
    const int32_t N = UTF8_Length(text);
    const bool cutting = wrap && mode == 1;
    // Cutting inserts a 0 between two pieces of a word. Each piece has at least one character, so
    // N characters need fewer than N extra places.
    const int32_t capacity = cutting ? 2 * N + 1 : N + 1;
    uint32_t* b = new uint32_t[size_t(capacity)]();
    const char* p = text;
    for (int32_t k = 0; k < N; ++k) b[k] = *p != 0 ? UTF8_ReadChar(&p) : 0;
    list->buffer = b;

    std::vector<Paragraph> paragraphs;
    int32_t start = 0;
    // Splits the text at its breaks and writes 0 over them, so each paragraph is already
    // terminated. Two different break characters in a row count as one: "a\r\nb" gives {0, 1} and
    // {3, 1}, while "\n\n" gives two empty paragraphs.
    for (int32_t k = 0; k < N; ++k) {
        if (b[k] != 13 && b[k] != 10) continue;
        paragraphs.push_back({start, k - start});
        const uint32_t c = b[k];
        b[k] = 0;
        if (k + 1 < N && (b[k + 1] == 13 || b[k + 1] == 10) && b[k + 1] != c) b[++k] = 0;
        start = k + 1;
    }
    if (start < N) paragraphs.push_back({start, N - start});

    const float LH = font != nullptr ? float(font->lineHeight) : 0.0f;
    const float sx = font != nullptr ? font->scaleX : 1.0f;
    const float SP = (font != nullptr ? float(font->GetShift(32)) * sx : 0.0f) + charSpacing;
    const float W = float(frameWidth);
    float y = 0.0f, widest = 0.0f;
    Block block{b, N + 1, capacity, &paragraphs, 0};
    // Adds a line at the current y and moves y on. The terminating 0 must be in place by the time
    // the line is read; this does not write it.
    auto append = [&](int32_t at, float width, int32_t words) {
        TextLine* l = list->Append(b + at);
        l->yOffset = y;
        l->width = width;
        l->wordCount = words;
        widest = std::max(widest, width);
        y += LH + lineSpacing;
        return l;
    };
    auto runWidth = [&](int32_t at, int32_t n) { return font != nullptr ? font->RunWidth(b + at, n, charSpacing) : 0.0f; };

    for (size_t pi = 0; pi < paragraphs.size(); ++pi) {
        block.current = pi;
        TextLine* last = nullptr;
        if (!wrap) {
            const Paragraph& para = paragraphs[pi];
            const float w = font != nullptr ? float(font->TextWidth(b + para.start, charSpacing)) : 0.0f;
            // A word count of 0 keeps unwrapped lines out of justification.
            last = append(para.start, w, 0);
        } else {
            int32_t cur = paragraphs[pi].start;
            // Computed on each call, because block.Remove and block.Insert change the paragraph's
            // length while the loop runs.
            auto end = [&]() { return paragraphs[pi].start + paragraphs[pi].length; };
            while (cur < end() && b[cur] == 32) ++cur;
            // An empty paragraph, or one of spaces only, adds no line when wrapping but still
            // takes a line's height and the paragraph spacing.
            if (cur >= end()) {
                y += LH + lineSpacing + paragraphSpacing;
                continue;
            }
            // The open line runs from lineStart to lineEnd, holds k words and is L wide. It is
            // appended only when a word does not fit or the paragraph ends.
            int32_t lineStart = cur, lineEnd = cur, k = 0;
            float L = 0.0f;
            while (cur < end()) {
                const int32_t a = cur;
                int32_t e = a;
                while (e < end() && b[e] != 32 && b[e] != 0) ++e;
                // Two or more spaces after the word become one.
                int32_t r = e;
                while (r < end() && b[r] == 32) ++r;
                // Keeps the first space and drops the others, so the next word starts at e + 1 and
                // a single 0 can part two lines: "a   b" becomes "a b".
                if (r - e >= 2) block.Remove(e + 1, r - e - 1);
                const float ww = runWidth(a, e - a);
                // The test leaves out one charSpacing that L then includes. With W 100, L 60, SP
                // 12, charSpacing 2 and a word of 29, the candidate is 99 and fits, although L
                // becomes 101.
                const float candidate = ww + L + (k >= 1 ? SP - charSpacing : 0.0f);
                if (candidate <= W) {
                    L += ww + (k >= 1 ? SP : 0.0f);
                    ++k;
                    lineEnd = e;
                } else if (ww <= W || mode != 1) {
                    // The word is wider than the frame but may not be cut, so it gets a line of
                    // its own and k stays 0, with no line open.
                    if (k == 0) {
                        b[e] = 0;
                        last = append(a, ww, 1);
                        lineStart = lineEnd = e + 1;
                        L = 0.0f;
                    } else {
                        // Closes the open line at the space after its last word and starts the
                        // next one with this word. An over-wide word is accepted here too when
                        // mode is not 1.
                        b[lineEnd] = 0;
                        last = append(lineStart, L, k);
                        k = 1;
                        L = ww;
                        lineStart = a;
                        lineEnd = e;
                    }
                } else {
                    if (k > 0) {
                        b[lineEnd] = 0;
                        last = append(lineStart, L, k);
                    }
                    // Cut the word between characters.
                    int32_t piece = a;
                    // With W 25 and characters 10 wide, "abcde" becomes "ab", "cd" and "e". The
                    // last piece is not appended but becomes the open line, so following words can
                    // join it.
                    for (;;) {
                        int32_t acc = 0, q = piece, prev = -1;
                        while (q < e) {
                            const int32_t c = int32_t(b[q]);
                            const int32_t adv =
                                c == 0 ? 0
                                       : int32_t(float(font != nullptr ? font->GetKernedShift(prev, c) : 0) * sx +
                                                 charSpacing);
                            // The q > piece test lets each piece take at least one character, even
                            // one wider than the frame; without it the loop would not advance.
                            if (q > piece && float(acc + adv) > W) break;
                            acc += adv;
                            prev = c;
                            ++q;
                        }
                        if (q < e && block.Insert(q)) {
                            // The inserted 0 pushed the rest of the word one place right, so its
                            // end moves too and the next piece starts after the 0.
                            ++e;
                            last = append(piece, float(acc), 1);
                            piece = q + 1;
                            continue;
                        }
                        k = 1;
                        L = float(acc);
                        lineStart = piece;
                        lineEnd = e;
                        break;
                    }
                }
                cur = e < end() ? e + 1 : end();
                if (k == 0) lineStart = lineEnd = cur;
            }
            // The last line is measured again as one run up to the paragraph's end instead of
            // using L. It needs no 0 written, since a former break or the final 0 follows it.
            if (k > 0) last = append(lineStart, runWidth(lineStart, end() - lineStart), k);
        }
        // When wrapping, each paragraph that has lines gets its spacing here; without wrapping
        // only the last one does, so breaks in unwrapped text are parted by lineSpacing alone.
        if (last != nullptr && (wrap || pi + 1 == paragraphs.size())) {
            last->lastInParagraph = 1;
            y += paragraphSpacing;
        }
    }
    // Takes off the spacing added after the last line. Two wrapped one-line paragraphs with line
    // height 20, line spacing 5 and paragraph spacing 10 bring y to 70 and H to 55.
    const float H = y - lineSpacing - paragraphSpacing;
    if (wrap) {
        const int32_t valign = (alignment >> 8) & 0xFF;
        // Text taller than the frame gives a negative amount, so it sticks out at both ends when
        // centred and at the top when aligned to the bottom.
        const float amount = valign == 1 ? (float(frameHeight) - H) * 0.5f : valign == 2 ? float(frameHeight) - H : 0.0f;
        if (amount != 0.0f)
            for (TextLine* l = list->head; l != nullptr; l = l->next) l->yOffset += amount;
    }
    const int32_t halign = alignment & 0xFF;
    if (halign != 0) {
        const float R = wrap ? W : widest;
        for (TextLine* l = list->head; l != nullptr; l = l->next) {
            if (halign == 1) l->xOffset = (R - l->width) * 0.5f;
            else if (halign == 2) l->xOffset = R - l->width;
            else if (halign == 3 && l->lastInParagraph == 0 && l->wordCount > 1)
                l->wordSpacing = (R - l->width) / float(l->wordCount - 1);
        }
    }
    if (outWidest != nullptr) *outWidest = widest;
    if (outHeight != nullptr) *outHeight = H;
}

// Draws with the font that is current now, while the offsets come from the layout, so the same
// font has to be set for both calls.
void GR_Text_DrawLines(float x, float y, const TStringList* list, float charSpacing, const FontEffectParams* effects,
                       bool baseline) {
    if (list == nullptr) return;
    CFontVN* font = GR_Text_ResolveFont();
    if (font == nullptr) return;
    Passes(font, effects, [&](float ox, float oy) {
        for (const TextLine* l = list->head; l != nullptr; l = l->next) {
            if (l->text[0] == 0) continue;
            font->DrawLineLaidOut(x + ox + l->xOffset, y + oy + l->yOffset, l->text, GR_Draw_Get_Colour(), DrawAlpha(),
                                  charSpacing, l->wordSpacing, 0, 0, effects, baseline);
        }
    });
}

void GR_Text_MeasureWithFont(const char* text, int32_t fontIndex, float charSpacing, float lineSpacing,
                             float paragraphSpacing, float* outWidth, float* outHeight) {
    // Without wrapping and with alignment 0 the frame size does not affect the result, so
    // INT32_MAX merely fills the parameter.
    GR_Text_MeasureWrapped(text, fontIndex, INT32_MAX, false, 0, charSpacing, lineSpacing, paragraphSpacing, outWidth,
                           outHeight);
}

// Runs the layout on a temporary list just for its two outputs. The font index is put back at the
// end, but s_current still holds the measured font until the next GR_Text_ResolveFont.
void GR_Text_MeasureWrapped(const char* text, int32_t fontIndex, int32_t frameWidth, bool wrap, int32_t mode,
                            float charSpacing, float lineSpacing, float paragraphSpacing, float* outWidth,
                            float* outHeight) {
    const int32_t saved = GR_Text_GetFont();
    GR_Text_SetFont(fontIndex);
    GR_Text_ResolveFont();
    TStringList list;
    GR_Text_LayoutBlock(text, &list, frameWidth, INT32_MAX, 0, wrap, mode, charSpacing, lineSpacing, paragraphSpacing,
                        outWidth, outHeight);
    GR_Text_SetFont(saved);
}
