// The text state, the line splitter, and drawing and measuring lines of text
// in the current font.
#include <cmath>
#include <cstdlib>
#include <string>

#include "runner/Code/CallStack.h"
#include "runner/Code/Console.h"
#include "runner/Font/Font_Class.h"
#include "runner/Font/GraphicsText.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Function/UTF8.h"

const BuiltinFontDesc* g_BuiltinFontDesc = nullptr;

namespace graphics_text {

int32_t s_font = -1;
int32_t s_halign = 0;
int32_t s_valign = 0;
CFontVN* s_current = nullptr;
CFontVN* s_builtin = nullptr;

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
        TextLine* next = l->next;
        delete l;
        l = next;
    }
    head = tail = nullptr;
    count = 0;
    delete[] buffer;
    buffer = nullptr;
}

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
    if (s_current == s_builtin) s_current = nullptr;
    delete s_builtin;
    s_builtin = nullptr;
    GR_Text_Reset();
}

CFontVN* GR_Text_ResolveFont() {
    s_current = Font_Exists(s_font) ? Font_Data(s_font) : Builtin();
    return s_current;
}

CFontVN* GR_Text_CurrentFont() { return s_current; }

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
    const int32_t W = width < 0 ? 10000000 : width;
    const bool wrap = W != 10000000;
    const int32_t N = UTF8_Length(text);
    uint32_t* b = new uint32_t[size_t(N) + 1];
    const char* p = text;
    for (int32_t k = 0; k < N; ++k) b[k] = *p != 0 ? UTF8_ReadChar(&p) : 0;
    b[N] = 0;
    list->buffer = b;
    if (N == 0) return;
    CFontVN* font = wrap ? GR_Text_ResolveFont() : nullptr;
    int32_t s = 0, i = 0;
    uint32_t prev = b[0];
    while (s < N) {
        int32_t acc = 0;
        if (!wrap) {
            const int32_t from = i;
            while (i < N && b[i] != 13 && b[i] != 10) ++i;
            if (i != from) prev = b[i];
        } else {
            int32_t q = -1;
            while (i < N && acc < W && b[i] == 32) {
                acc += font != nullptr ? font->GetKernedShift(q, 32) : 0;
                q = 32;
                ++i;
            }
            q = -1;
            while (i < N && acc < W && b[i] != 13 && b[i] != 10) {
                acc += font != nullptr ? font->GetKernedShift(q, int32_t(b[i])) : 0;
                q = int32_t(b[i]);
                ++i;
                prev = b[i];
            }
        }
        if ((prev == 10 && b[i] == 13) || (prev == 13 && b[i] == 10)) {
            // The second half of a CR LF or LF CR pair.
            ++s;
            ++i;
            continue;
        }
        if (!wrap) {
            prev = b[i];
            b[i] = 0;
            list->Append(b + s);
        } else {
            if (acc > W) --i;
            if (b[i] == 10 || b[i] == 13) {
                b[i] = 0;
                list->Append(b + s);
            } else if (i == s) {
                g_DebugConsole->Output("string \"%s\" with width %d - unable to fit\ncallstack - %s\n", text, W,
                                       CallStackText().c_str());
                return;
            } else {
                if (i != N && !GR_Text_IsWhitespace(b[i])) {
                    int32_t k = i - 1;
                    while (k > s && !GR_Text_IsWhitespace(b[k])) --k;
                    if (k > s) {
                        i = k;
                    } else {
                        while (!GR_Text_IsWhitespace(b[i])) ++i;
                    }
                }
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

// The shadow pass (when the font uses one) and the main pass; the shadow
// pass's origin moves by the given offset.
template <class F>
void Passes(CFontVN* font, float shadowX, float shadowY, F drawPass) {
    const bool shadow = Font_UsesEffectPass(font);
    for (int pass = shadow ? 0 : 1; pass < 2; ++pass) {
        if (font->IsSDF()) Font_BeginSDFPass(font);
        if (pass == 0) drawPass(shadowX, shadowY);
        else drawPass(0.0f, 0.0f);
        if (font->IsSDF()) Font_EndSDFPass();
    }
}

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
    if (s_valign == 1) y = y - float(h / 2) - float(((n - 1) * sep) / 2);
    else if (s_valign == 2) y = y - float(h) - float((n - 1) * sep);
    Passes(font, 0.0f, 0.0f, [&](float ox, float oy) {
        float ly = y + oy;
        for (TextLine* l = lines.head; l != nullptr; l = l->next, ly += float(sep)) {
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
    if (s_valign == 1) y = y - float((n * sep) / 2);
    else if (s_valign == 2) y = y - float(n * sep);
    Passes(font, 0.0f, 0.0f, [&](float ox, float oy) {
        float ly = y + oy;
        for (TextLine* l = lines.head; l != nullptr; l = l->next, ly += float(sep)) {
            if (l->text[0] == 0) continue;
            const int32_t w = font->TextWidth(l->text, 0.0f);
            font->DrawLineColour(x + ox + AlignOffset(w), ly, l->text, c1, c2, c3, c4, alpha);
        }
    });
}

namespace graphics_text {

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
    const float dx = s * yscale * sep, dy = c * yscale * sep;
    if (s_valign == 1) {
        x -= n * dx * 0.5f;
        y -= n * dy * 0.5f;
    } else if (s_valign == 2) {
        x -= n * dx;
        y -= n * dy;
    }
    const float xs = xscale * font->scaleX, ys = yscale * font->scaleY;
    Passes(font, 0.0f, 0.0f, [&](float ox, float oy) {
        const float sx = xs * ox, sy = ys * oy;
        float lx = x + sx * c + sy * s, ly = y - sx * s + sy * c;
        for (TextLine* l = lines.head; l != nullptr; l = l->next, lx += dx, ly += dy) {
            if (l->text[0] == 0) continue;
            const float w = float(font->TextWidth(l->text, 0.0f));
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
    return h + (lines.count - 1) * sep;
}
