// The "Graphic.." group's registrar and the colour builtins; the draw state they
// set is the renderer's (runner/Graphics/DrawState.cpp).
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
#include "runner/Graphics/Shapes.h"
#include "runner/Function/Function_Skeleton.h"
#include "runner/Function/Function_Sprite.h"
#include "runner/Function/Function_Window.h"
#include "runner/Function/TextureGroupAdd.h"
#include "runner/Debug/OverlayHooks.h"
#include "runner/Function/Function_Debug.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics/TextureBuiltins.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Run/GlobalVariables.h"
#include "runner/Variable/GCArrayThing.h"

namespace function_graphics {

// NaN clamps to 0.
float Clamp01(float v) { return !(v > 0.0f) ? 0.0f : v > 1.0f ? 1.0f : v; }

constexpr uint32_t kRefTypeFont = 0x01000006;

}  // namespace function_graphics

using namespace function_graphics;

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
    RValue_SetBool(&result, Overlay_WantsKeyboard());
}
VN_GRAPHIC_BUILTIN(F_IsMouseOverDebugOverlay) {
    (void)argc, (void)args;
    RValue_SetBool(&result, Overlay_WantsMouse());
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
void FamilyTextures() {
    Builtins_RegisterTextures();
    Function_Add("texturegroup_add", F_TexturegroupAdd, 3, 1);
    Function_Add("texturegroup_delete", F_TexturegroupDelete, 1, 1);
}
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
// overlay's windows. Their bodies are the developer tools'.
DebugViewBuiltinHooks s_debugViewHooks{};
struct DebugViewRow {
    const char* name;
    int32_t argumentCount;
};
const DebugViewRow kDebugViewRows[] = {
    {"ref_create", -1},         {"dbg_view", -1},           {"dbg_section", -1},
    {"dbg_same_line", 0},       {"dbg_button", -1},         {"dbg_sprite_button", -1},
    {"dbg_checkbox", -1},       {"dbg_colour", -1},         {"dbg_color", -1},
    {"dbg_watch", -1},          {"dbg_text_input", -1},     {"dbg_slider", -1},
    {"dbg_slider_int", -1},     {"dbg_drop_down", -1},      {"dbg_sprite", -1},
    {"dbg_text", 1},            {"dbg_text_separator", -1}, {"dbg_add_font_glyphs", -1},
    {"dbg_control_delete", 1},  {"dbg_control_exists", 1},  {"dbg_section_delete", 1},
    {"dbg_section_exists", 1},  {"dbg_set_section", 1},     {"dbg_view_delete", 1},
    {"dbg_view_exists", 1},     {"dbg_set_view", 1},
};
void FamilyDebugViews() {
    if (s_debugViewHooks.installRefCheck != nullptr) s_debugViewHooks.installRefCheck();
    for (const DebugViewRow& row : kDebugViewRows) {
        BuiltinScriptFn body = s_debugViewHooks.body != nullptr ? s_debugViewHooks.body(row.name) : nullptr;
        Function_Add(row.name, body != nullptr ? body : F_NotBuiltYet, row.argumentCount, 0);
    }
    Function_Add("dbg_get_gamepad_input", F_DbgGetGamepadInput, 0, 0);
}
void FamilyDebugOverlay() {
    Function_Add("is_mouse_over_debug_overlay", F_IsMouseOverDebugOverlay, -1, 1);
    Function_Add("is_keyboard_used_debug_overlay", F_IsKeyboardUsedDebugOverlay, -1, 1);
}

}  // namespace function_graphics


void Builtins_SetDebugViewHooks(const DebugViewBuiltinHooks* hooks) {
    function_graphics::s_debugViewHooks = hooks != nullptr ? *hooks : DebugViewBuiltinHooks{};
}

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
