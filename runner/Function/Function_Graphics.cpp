// The "Graphic.." group's registrar, the draw state and the colour builtins.
#include "runner/Debug/DebugRefs.h"
#include "runner/Debug/DebugViews.h"
#include "runner/Sprite/VectorCache.h"
#include "runner/Function/Function_Graphics.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runner/Code/Arguments.h"
#include "runner/Code/Array.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Font.h"
#include "runner/Function/Function_GraphicsSprite.h"
#include "runner/Function/Function_Shapes.h"
#include "runner/Function/Function_Skeleton.h"
#include "runner/Function/Function_Sprite.h"
#include "runner/Function/Function_Window.h"
#include "runner/Debug/DebugOverlay.h"
#include "runner/Function/Function_Debug.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics/TextureBuiltins.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/StartUp.h"
#include "runner/Variable/GCArrayThing.h"

// --- draw state -----------------------------------------------------------------

uint32_t g_DrawColour = 0xFF000000u;
int32_t g_DrawAlpha = 255;
uint32_t g_DefaultDrawColour = 0xFFFFFFFFu;
int32_t g_CirclePrecision = 24;
float g_CircleCos[65];
float g_CircleSin[65];
float g_PrimitiveOffset[2] = {1.0f, 1.0f};
bool g_SkeletonBlendModes = false;
bool g_SkeletonBlendOverride = true;
bool g_CornerIdEnabled = false;
bool g_SWFAntiAlias = false;
float g_SWFAALevel = 1.0f;
bool g_SVGAntiAlias = false;
float g_SVGAALevel = 1.0f;

namespace function_graphics {

const uint32_t kWhite[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
const uint32_t kWhiteCorners[4] = {0xFFFEFFFEu, 0xFFFEFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
uint32_t s_scratch[4];


// NaN clamps to 0.
float Clamp01(float v) { return !(v > 0.0f) ? 0.0f : v > 1.0f ? 1.0f : v; }
float Clamp255(float v) { return !(v > 0.0f) ? 0.0f : v > 255.0f ? 255.0f : v; }

void FillCircle(int32_t p) {
    g_CirclePrecision = p;
    for (int32_t k = 0; k <= p; ++k) {
        const float angle = float(2 * k) * 3.1415927f / float(p);
        g_CircleCos[k] = std::cos(angle);
        g_CircleSin[k] = std::sin(angle);
    }
}

constexpr uint32_t kRefTypeFont = 0x01000006;

}  // namespace function_graphics

using namespace function_graphics;

void GR_Draw_Set_Colour(uint32_t colour) { g_DrawColour = uint32_t(g_DrawAlpha) << 24 | (colour & 0xFFFFFFu); }

void GR_Draw_Set_Alpha(float alpha) {
    g_DrawAlpha = int32_t(Clamp01(alpha) * 255.0f);
    g_DrawColour = (g_DrawColour & 0xFFFFFFu) | uint32_t(g_DrawAlpha) << 24;
}

float GR_Draw_Get_Alpha() { return float(g_DrawAlpha) / 255.0f; }
uint32_t GR_Draw_Get_Colour() { return g_DrawColour; }

void GR_Draw_Set_Circle_Precision(int32_t n) {
    int32_t p = n < 4 ? 4 : n;
    p = p > 64 ? 64 : p - p % 4;
    FillCircle(p);
}

int32_t GR_Draw_Get_Circle_Precision() { return g_CirclePrecision; }
void GR_Draw_InitCircle() { FillCircle(24); }

const uint32_t* GR_Draw_QuadColours(uint32_t colour, float alpha) {
    if ((colour & 0xFFFFFFu) == 0xFFFFFFu && alpha >= 1.0f) return g_CornerIdEnabled ? kWhiteCorners : kWhite;
    // NaN gives alpha 0.
    const float scaled = alpha * 255.0f;
    const uint32_t a = !(scaled > 0.0f) ? 0u : scaled >= 256.0f ? 255u : uint32_t(int32_t(scaled));
    const uint32_t c = (colour & 0xFFFFFFu) | (a > 255 ? 255u : a) << 24;
    if (!g_CornerIdEnabled) {
        for (uint32_t& k : s_scratch) k = c;
    } else {
        const uint32_t base = c & ~0x00010001u;
        s_scratch[0] = base;
        s_scratch[1] = base | 0x000001u;
        s_scratch[2] = base | 0x010000u;
        s_scratch[3] = base | 0x010001u;
    }
    return s_scratch;
}

void GR_Draw_ApplyOptions(const char* drawColourText, bool primitiveOffsets) {
    if (drawColourText != nullptr) {
        g_DefaultDrawColour = uint32_t(std::strtoul(drawColourText, nullptr, 0));
        g_DrawColour = g_DefaultDrawColour;
    }
    g_PrimitiveOffset[0] = g_PrimitiveOffset[1] = primitiveOffsets ? 1.0f : 0.0f;
}

// --- colours ----------------------------------------------------------------------

uint32_t Colour_GetRed(uint32_t colour) { return colour & 0xFF; }
uint32_t Colour_GetGreen(uint32_t colour) { return colour >> 8 & 0xFF; }
uint32_t Colour_GetBlue(uint32_t colour) { return colour >> 16 & 0xFF; }

int32_t Colour_MakeRGB(int32_t r, int32_t g, int32_t b) {
    return int32_t(uint32_t(r) + uint32_t(g) * 256u + uint32_t(b) * 65536u);
}

int32_t Colour_FromRGBBytes(uint8_t r, uint8_t g, uint8_t b) { return Colour_MakeRGB(r, g, b); }

void Colour_ToHSV(uint32_t colour, float* h, float* s, float* v) {
    const float r = float(colour & 0xFF) / 255.0f, g = float(colour >> 8 & 0xFF) / 255.0f,
                b = float(colour >> 16 & 0xFF) / 255.0f;
    const float mx = std::fmax(r, std::fmax(g, b)), mn = std::fmin(r, std::fmin(g, b)), d = mx - mn;
    float hue = 0, sat = 0;
    if (mx > 0) {
        sat = d / mx;
        if (sat != 0) {
            hue = r == mx ? 60.0f * (g - b) / d : g == mx ? 60.0f * (b - r) / d + 120.0f : 60.0f * (r - g) / d + 240.0f;
            if (hue < 0) hue += 360.0f;
        }
    }
    *h = Clamp255(hue * 255.0f / 360.0f);
    *s = Clamp255(sat * 255.0f);
    *v = Clamp255(mx * 255.0f);
}

void Colour_ClampHSV(float* h, float* s, float* v) {
    *h = Clamp255(*h);
    *s = Clamp255(*s);
    *v = Clamp255(*v);
}

uint32_t Colour_HSVToRGB(float h, float s, float v) {
    if (std::isnan(h)) h = 0;
    if (std::isnan(s)) s = 0;
    if (std::isnan(v)) v = 0;
    float H = h * 360.0f / 255.0f;
    if (H == 360.0f) H = 0;
    const float S = s / 255.0f, V = v / 255.0f;
    float r = V, g = V, b = V;
    if (S != 0) {
        H /= 60.0f;
        const int32_t i = int32_t(H);
        const float f = H - float(i), p = (1 - S) * V, q = (1 - f * S) * V, t = (1 - (1 - f) * S) * V;
        switch (i) {
            case 0: r = V, g = t, b = p; break;
            case 1: r = q, g = V, b = p; break;
            case 2: r = p, g = V, b = t; break;
            case 3: r = p, g = q, b = V; break;
            case 4: r = t, g = p, b = V; break;
            default: r = V, g = p, b = q; break;
        }
    }
    auto channel = [](float c) {
        const float x = std::trunc(c * 255.0f + 0.5f);
        return uint32_t(x < 0 ? 0 : x > 255 ? 255 : x);
    };
    return channel(r) | channel(g) << 8 | channel(b) << 16;
}

uint32_t Colour_Merge(uint32_t c1, uint32_t c2, float t) {
    if (std::isnan(t)) t = 0;
    // Three channels; the top byte of the result is always 0 (alpha is
    // carried separately by every caller).
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const float a = float(c1 >> shift & 0xFF), b = float(c2 >> shift & 0xFF);
        const double m = std::rint(double(a * (1 - t) + b * t));
        // Out-of-range amounts keep the low 8 bits, as an integer would.
        const int64_t k = std::isfinite(m) && std::fabs(m) < 9.0e18 ? int64_t(m) : 0;
        out |= (uint32_t(k) & 0xFF) << shift;
    }
    return out;
}

uint32_t Colour_Multiply(uint32_t c1, uint32_t c2) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) out |= ((c1 >> shift & 0xFF) * (c2 >> shift & 0xFF) / 255) << shift;
    return out;
}

void Colour_ToBytes(uint8_t* record, uint8_t a, uint8_t b, uint8_t c) {
    record[0] = c;
    record[1] = b;
    record[2] = a;
}

uint32_t Colour_FromBytes(const uint8_t* record) {
    return uint32_t(record[0]) << 16 | uint32_t(record[1]) << 8 | uint32_t(record[2]);
}

// --- value functions --------------------------------------------------------------

void RValue_CopyRefInto(RValue* slot, const RValue* value) {
    switch (RValue_Kind(value)) {
        case VALUE_STRING:
        case VALUE_ARRAY:
        case VALUE_OBJECT:
            slot->v64 = 0;
            RValue_CopyCounted(slot, value);
            slot->kind = value->kind;
            slot->flags = value->flags;
            break;
        default: *slot = *value; break;
    }
}

void Array_PushRecord(RefCountedArray* a, const RValue* value) {
    if (a == nullptr || value == nullptr || a->length == INT32_MAX) return;
    if (a->length >= a->capacity) {
        // Exactly the new length, no doubling.
        const int32_t capacity = a->length + 1;
        auto* items = static_cast<RValue*>(VN_REALLOC(a->items, size_t(capacity) * sizeof(RValue), false));
        if (items == nullptr) return;
        std::memset(static_cast<void*>(items + a->capacity), 0, size_t(capacity - a->capacity) * sizeof(RValue));
        a->items = items;
        a->capacity = capacity;
    }
    RValue* slot = &a->items[a->length++];
    RValue_FreeIfCounted(slot);
    RValue_InitUndefined(slot);
    GCRootScope root(a->holder);
    RValue_CopyRefInto(slot, value);
}

void Array_Push(RValue* array, const RValue* value) {
    if (array == nullptr || RValue_Kind(array) != VALUE_ARRAY || array->pRefArray == nullptr) return;
    Array_PushRecord(array->pRefArray, value);
}

int32_t Array_LengthOf(const RValue* value) {
    if (value == nullptr || RValue_Kind(value) != VALUE_ARRAY || value->pRefArray == nullptr) return -1;
    return value->pRefArray->length;
}

namespace function_graphics {

RefCountedArray* NewArrayOf(RValue* result, int32_t n) {
    RefCountedArray* a = Array_Create();
    if (n > 0) {
        a->items = static_cast<RValue*>(VN_ALLOC(size_t(n) * sizeof(RValue), true));
        if (a->items != nullptr) a->capacity = a->length = n;
    }
    RValue_FreeIfCounted(result);
    result->pRefArray = a;
    result->flags = 0;
    result->kind = VALUE_ARRAY;
    return a;
}

}  // namespace function_graphics

void Array_CreateFromReals(RValue* result, int32_t n, const double* reals) {
    RefCountedArray* a = NewArrayOf(result, n);
    for (int32_t i = 0; i < a->length; ++i) RValue_FromReal(&a->items[i], reals[i]);
}

void Array_CreateFromPairs(RValue* result, int32_t n, const uint64_t* payloads, const int32_t* isText) {
    RefCountedArray* a = NewArrayOf(result, n);
    GCRootScope root(a->holder);
    for (int32_t i = 0; i < a->length; ++i) {
        if (isText[i] == 0) {
            a->items[i].v64 = int64_t(payloads[i]);
            a->items[i].flags = 0;
            a->items[i].kind = VALUE_NUMBER;
        } else {
            RValue_InitString(&a->items[i], reinterpret_cast<const char*>(uintptr_t(payloads[i])));
        }
    }
}

// --- builtins ---------------------------------------------------------------------

#define VN_GRAPHIC_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)

namespace function_graphics {

VN_GRAPHIC_BUILTIN(F_DrawSetColour) {
    (void)result;
    GR_Draw_Set_Colour(uint32_t(Arg_GetInt32(argc, args, 0)));
}
VN_GRAPHIC_BUILTIN(F_DrawSetAlpha) {
    (void)result;
    GR_Draw_Set_Alpha(Arg_GetFloat(argc, args, 0));
}
VN_GRAPHIC_BUILTIN(F_DrawGetColour) {
    (void)argc, (void)args;
    RValue_SetReal(&result, double(g_DrawColour & 0xFFFFFFu));
}
VN_GRAPHIC_BUILTIN(F_DrawGetAlpha) {
    (void)argc, (void)args;
    RValue_SetReal(&result, double(float(g_DrawAlpha) / 255.0f));
}
VN_GRAPHIC_BUILTIN(F_MakeColourRGB) {
    const int32_t b = Arg_GetInt32(argc, args, 2), g = Arg_GetInt32(argc, args, 1), r = Arg_GetInt32(argc, args, 0);
    RValue_SetReal(&result, double(Colour_MakeRGB(r, g, b)));
}
VN_GRAPHIC_BUILTIN(F_MakeColourHSV) {
    float h = Arg_GetFloat(argc, args, 0), s = Arg_GetFloat(argc, args, 1), v = Arg_GetFloat(argc, args, 2);
    Colour_ClampHSV(&h, &s, &v);
    RValue_SetReal(&result, double(Colour_HSVToRGB(h, s, v)));
}
VN_GRAPHIC_BUILTIN(F_ColourGetRed) { RValue_SetReal(&result, Colour_GetRed(uint32_t(Arg_GetInt32(argc, args, 0)))); }
VN_GRAPHIC_BUILTIN(F_ColourGetGreen) {
    RValue_SetReal(&result, Colour_GetGreen(uint32_t(Arg_GetInt32(argc, args, 0))));
}
VN_GRAPHIC_BUILTIN(F_ColourGetBlue) {
    RValue_SetReal(&result, Colour_GetBlue(uint32_t(Arg_GetInt32(argc, args, 0))));
}
// Component 0 hue, 1 saturation, 2 value.
void HSVComponent(RValue& result, int32_t argc, RValue* args, int component) {
    float hsv[3];
    Colour_ToHSV(uint32_t(Arg_GetInt32(argc, args, 0)), &hsv[0], &hsv[1], &hsv[2]);
    RValue_SetReal(&result, double(hsv[component]));
}
VN_GRAPHIC_BUILTIN(F_ColourGetHue) { HSVComponent(result, argc, args, 0); }
VN_GRAPHIC_BUILTIN(F_ColourGetSaturation) { HSVComponent(result, argc, args, 1); }
VN_GRAPHIC_BUILTIN(F_ColourGetValue) { HSVComponent(result, argc, args, 2); }
VN_GRAPHIC_BUILTIN(F_MergeColour) {
    const uint32_t c1 = uint32_t(Arg_GetInt32(argc, args, 0)), c2 = uint32_t(Arg_GetInt32(argc, args, 1));
    RValue_SetReal(&result, double(Colour_Merge(c1, c2, Arg_GetFloat(argc, args, 2))));
}
VN_GRAPHIC_BUILTIN(F_DrawGetCirclePrecision) {
    (void)argc, (void)args;
    RValue_SetReal(&result, g_CirclePrecision);
}
VN_GRAPHIC_BUILTIN(F_DrawSetCirclePrecision) {
    (void)result;
    GR_Draw_Set_Circle_Precision(Arg_GetInt32(argc, args, 0));
}
VN_GRAPHIC_BUILTIN(F_DrawGetFont) {
    (void)argc, (void)args;
    RValue_FreeIfCounted(&result);
    result.v64 = int64_t(uint64_t(kRefTypeFont) << 32 | uint32_t(GR_Text_GetFont()));
    result.flags = 0;
    result.kind = VALUE_REF;
}
VN_GRAPHIC_BUILTIN(F_DrawSetFont) {
    (void)result;
    GR_Text_SetFont(Arg_GetRef(argc, args, 0, kRefTypeFont, 0, nullptr, true, false));
}
VN_GRAPHIC_BUILTIN(F_DrawGetHAlign) {
    (void)argc, (void)args;
    RValue_SetReal(&result, GR_Text_GetHAlign());
}
VN_GRAPHIC_BUILTIN(F_DrawSetHAlign) {
    (void)result;
    GR_Text_SetHAlign(Arg_GetInt32(argc, args, 0));
}
VN_GRAPHIC_BUILTIN(F_DrawGetVAlign) {
    (void)argc, (void)args;
    RValue_SetReal(&result, GR_Text_GetVAlign());
}
VN_GRAPHIC_BUILTIN(F_DrawSetVAlign) {
    (void)result;
    GR_Text_SetVAlign(Arg_GetInt32(argc, args, 0));
}

template <bool* Flag>
VN_GRAPHIC_BUILTIN(F_SetFlag) {
    (void)result;
    *Flag = Arg_GetBool(argc, args, 0);
}
template <bool* Flag>
VN_GRAPHIC_BUILTIN(F_GetFlag) {
    (void)argc, (void)args;
    RValue_SetBool(&result, *Flag);
}
template <float* Level>
VN_GRAPHIC_BUILTIN(F_SetLevel) {
    (void)result;
    *Level = Clamp01(Arg_GetFloat(argc, args, 0));
}
template <float* Level>
VN_GRAPHIC_BUILTIN(F_GetLevel) {
    (void)argc, (void)args;
    RValue_SetReal(&result, double(*Level));
}

// --- the vector sprite cache ---
void SetInt32Value(RValue& r, int32_t v) {
    RValue_FreeIfCounted(&r);
    r.v64 = 0;
    r.v32 = v;
    r.flags = 0;
    r.kind = VALUE_INT32;
}
VN_GRAPHIC_BUILTIN(F_VectorCacheLimit) {
    (void)result;
    VectorCache_SetLimit(Arg_GetInt32(argc, args, 0));
}
VN_GRAPHIC_BUILTIN(F_VectorCachePruneFraction) {
    (void)result;
    const float f = Arg_GetFloat(argc, args, 0);
    g_VectorCache.pruneFraction = f > 1 ? 1.0f : f > 0 ? f : 0.0f;
}
VN_GRAPHIC_BUILTIN(F_VectorCachePruneAge) {
    (void)result;
    g_VectorCache.pruneAge = int64_t(Arg_GetInt32(argc, args, 0));
}
VN_GRAPHIC_BUILTIN(F_VectorCacheGetLimit) {
    (void)argc, (void)args;
    SetInt32Value(result, g_VectorCache.limit);
}
VN_GRAPHIC_BUILTIN(F_VectorCacheGetPruneFraction) {
    (void)argc, (void)args;
    RValue_SetReal(&result, double(g_VectorCache.pruneFraction));
}
VN_GRAPHIC_BUILTIN(F_VectorCacheGetPruneAge) {
    (void)argc, (void)args;
    SetInt32Value(result, int32_t(g_VectorCache.pruneAge));
}
VN_GRAPHIC_BUILTIN(F_VectorCacheGetUsed) {
    (void)argc, (void)args;
    SetInt32Value(result, g_VectorCache.used);
}
VN_GRAPHIC_BUILTIN(F_VectorCacheGetMaxUsed) {
    (void)argc, (void)args;
    SetInt32Value(result, g_VectorCache.maxUsed);
}
VN_GRAPHIC_BUILTIN(F_VectorCacheGetOldestEntryAge) {
    (void)argc, (void)args;
    RValue_FreeIfCounted(&result);
    result.v64 = VectorCache_OldestEntryAge();
    result.flags = 0;
    result.kind = VALUE_INT64;
}

VN_GRAPHIC_BUILTIN(F_IsKeyboardUsedDebugOverlay) {
    (void)argc, (void)args;
    RValue_SetBool(&result, DebugOverlay_WantsKeyboard());
}
VN_GRAPHIC_BUILTIN(F_IsMouseOverDebugOverlay) {
    (void)argc, (void)args;
    RValue_SetBool(&result, DebugOverlay_WantsMouse());
}
// -1 while the overlay takes no gamepad input, else its gamepad, -3 for any.
VN_GRAPHIC_BUILTIN(F_DbgGetGamepadInput) {
    (void)argc, (void)args;
    const int32_t index = g_DebugOverlayGamepadIndex == -1 ? -3 : g_DebugOverlayGamepadIndex;
    RValue_SetReal(&result, g_DebugOverlayGamepadNavigation ? double(index) : -1.0);
}

// --- the families, in registration order ------------------------------------------

void FamilyDisplay() { Builtins_RegisterDisplay(); }
void FamilyDrawEvent() { Function_Add("draw_enable_drawevent", F_SetFlag<&g_DrawEventEnabled>, 1, 1); }
void FamilyWindow() { Builtins_RegisterWindow(); }
void FamilyScreenSave() { Builtins_RegisterScreenSave(); }
void FamilyGetPixel() { Builtins_RegisterGetPixel(); }
void FamilyColours() {
    Function_Add("draw_set_color", F_DrawSetColour, 1, 1);
    Function_Add("draw_set_colour", F_DrawSetColour, 1, 1);
    Function_Add("draw_set_alpha", F_DrawSetAlpha, 1, 1);
    Function_Add("draw_get_color", F_DrawGetColour, 0, 1);
    Function_Add("draw_get_colour", F_DrawGetColour, 0, 1);
    Function_Add("draw_get_alpha", F_DrawGetAlpha, 0, 1);
    Function_Add("make_color_rgb", F_MakeColourRGB, 3, 1);
    Function_Add("make_colour_rgb", F_MakeColourRGB, 3, 1);
    Function_Add("make_color_hsv", F_MakeColourHSV, 3, 1);
    Function_Add("make_colour_hsv", F_MakeColourHSV, 3, 1);
    Function_Add("color_get_red", F_ColourGetRed, 1, 1);
    Function_Add("colour_get_red", F_ColourGetRed, 1, 1);
    Function_Add("color_get_green", F_ColourGetGreen, 1, 1);
    Function_Add("colour_get_green", F_ColourGetGreen, 1, 1);
    Function_Add("color_get_blue", F_ColourGetBlue, 1, 1);
    Function_Add("colour_get_blue", F_ColourGetBlue, 1, 1);
    Function_Add("color_get_hue", F_ColourGetHue, 1, 1);
    Function_Add("colour_get_hue", F_ColourGetHue, 1, 1);
    Function_Add("color_get_saturation", F_ColourGetSaturation, 1, 1);
    Function_Add("colour_get_saturation", F_ColourGetSaturation, 1, 1);
    Function_Add("color_get_value", F_ColourGetValue, 1, 1);
    Function_Add("colour_get_value", F_ColourGetValue, 1, 1);
    Function_Add("merge_color", F_MergeColour, 3, 1);
    Function_Add("merge_colour", F_MergeColour, 3, 1);
}
void FamilyShapes() { Builtins_RegisterShapes(); }
void FamilyCirclePrecision() {
    Function_Add("draw_get_circle_precision", F_DrawGetCirclePrecision, 0, 1);
    Function_Add("draw_set_circle_precision", F_DrawSetCirclePrecision, 1, 1);
}
void FamilyPrimitives() { Builtins_RegisterPrimitives(); }
void FamilySpriteUVs() { Builtins_RegisterSpriteUVs(); }
void FamilyFontUVs() { Builtins_RegisterFontUVs(); }
void FamilySpriteTexture() { Builtins_RegisterSpriteTexture(); }
void FamilyFontTexture() { Builtins_RegisterFontTexture(); }
void FamilyTextures() { Builtins_RegisterTextures(); }
void FamilyTextState() {
    Function_Add("draw_get_font", F_DrawGetFont, 0, 1);
    Function_Add("draw_set_font", F_DrawSetFont, 1, 1);
    Function_Add("draw_get_halign", F_DrawGetHAlign, 0, 1);
    Function_Add("draw_set_halign", F_DrawSetHAlign, 1, 1);
    Function_Add("draw_get_valign", F_DrawGetVAlign, 0, 1);
    Function_Add("draw_set_valign", F_DrawSetVAlign, 1, 1);
}
void FamilyText() { Builtins_RegisterText(); }
void FamilyCornerId() { Function_Add("shader_enable_corner_id", F_SetFlag<&g_CornerIdEnabled>, 1, 1); }
void FamilySurfaces() { Builtins_RegisterSurfaces(); }
void FamilySurfaceDraw() { Builtins_RegisterSurfaceDraw(); }
void FamilySurfaceSave() { Builtins_RegisterSurfaceSave(); }
void FamilySkeleton() { Builtins_RegisterSkeleton(); }
void FamilySkeletonBlend() {
    Function_Add("draw_enable_skeleton_blendmodes", F_SetFlag<&g_SkeletonBlendModes>, 1, 1);
    Function_Add("draw_get_enable_skeleton_blendmodes", F_GetFlag<&g_SkeletonBlendModes>, 0, 1);
    Function_Add("draw_enable_skeleton_blend_override", F_SetFlag<&g_SkeletonBlendOverride>, 1, 1);
    Function_Add("draw_get_enable_skeleton_blend_override", F_GetFlag<&g_SkeletonBlendOverride>, 0, 1);
}
void FamilySkeletonQueries() { Builtins_RegisterSkeletonQueries(); }
void FamilyVectorAA() {
    Function_Add("draw_enable_swf_aa", F_SetFlag<&g_SWFAntiAlias>, 1, 1);
    Function_Add("draw_set_swf_aa_level", F_SetLevel<&g_SWFAALevel>, 1, 1);
    Function_Add("draw_get_swf_aa_level", F_GetLevel<&g_SWFAALevel>, 0, 1);
    Function_Add("draw_enable_svg_aa", F_SetFlag<&g_SVGAntiAlias>, 1, 1);
    Function_Add("draw_set_svg_aa_level", F_SetLevel<&g_SVGAALevel>, 1, 1);
    Function_Add("draw_get_svg_aa_level", F_GetLevel<&g_SVGAALevel>, 0, 1);
}
void FamilyVectorCache() {
    Function_Add("vector_sprite_cache_limit", F_VectorCacheLimit, 1, 0);
    Function_Add("vector_sprite_cache_prune_fraction", F_VectorCachePruneFraction, 1, 0);
    Function_Add("vector_sprite_cache_prune_age", F_VectorCachePruneAge, 1, 0);
    Function_Add("vector_sprite_cache_get_limit", F_VectorCacheGetLimit, 0, 0);
    Function_Add("vector_sprite_cache_get_prune_fraction", F_VectorCacheGetPruneFraction, 0, 0);
    Function_Add("vector_sprite_cache_get_prune_age", F_VectorCacheGetPruneAge, 0, 0);
    Function_Add("vector_sprite_cache_get_used", F_VectorCacheGetUsed, 0, 0);
    Function_Add("vector_sprite_cache_get_max_used", F_VectorCacheGetMaxUsed, 0, 0);
    Function_Add("vector_sprite_cache_get_oldest_entry_age", F_VectorCacheGetOldestEntryAge, 0, 0);
}
// ref_create first; the views, sections and controls come with the
// overlay's windows.
void FamilyDebugViews() {
    DbgRef_InstallHook();
    Function_Add("ref_create", F_RefCreate, -1, 0);
    DebugViews_RegisterBuiltins();
    Function_Add("dbg_get_gamepad_input", F_DbgGetGamepadInput, 0, 0);
}
void FamilyDebugOverlay() {
    Function_Add("is_mouse_over_debug_overlay", F_IsMouseOverDebugOverlay, -1, 1);
    Function_Add("is_keyboard_used_debug_overlay", F_IsKeyboardUsedDebugOverlay, -1, 1);
}

}  // namespace function_graphics


void Builtins_RegisterGraphic() {
    void (*const kFamilies[])() = {
        FamilyDisplay,       FamilyDrawEvent,      FamilyWindow,           FamilyScreenSave,
        FamilyGetPixel,      FamilyColours,        FamilyShapes,           FamilyCirclePrecision,
        FamilyPrimitives,    FamilySpriteUVs,      FamilyFontUVs,          FamilySpriteTexture,
        FamilyFontTexture,   FamilyTextures,       FamilyTextState,        FamilyText,
        Builtins_RegisterSpriteDraw, FamilyCornerId, FamilySurfaces,       FamilySurfaceDraw,
        FamilySurfaceSave,   FamilySkeleton,       FamilySkeletonBlend,    FamilySkeletonQueries,
        FamilyVectorAA,      FamilyVectorCache,    FamilyDebugViews,       FamilyDebugOverlay,
    };
    static_assert(sizeof kFamilies / sizeof kFamilies[0] == 28, "the group has 28 families");
    for (auto family : kFamilies) family();
}
