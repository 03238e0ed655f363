// Distance-field fonts: the effect settings (from and to script structs),
// the three SDF shaders of the game file and the passes around drawing a
// text.
#include <cmath>
#include <cstring>

#include "runner/Code/Arguments.h"
#include "runner/Code/Console.h"
#include "runner/Code/RValue.h"
#include "runner/Font/Font_Class.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Shader/Shader.h"
#include "runner/Shader/ShaderTable.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/JSObject.h"

namespace font_sdf {

// The values index s_shaders and follow the order of the names in Font_InitSDFShaders, so the two
// must change together.
enum { kModeSDF = 0, kModeEffect = 1, kModeBlur = 2 };

// Points into the records of the shader table, which own the assets. An entry is null when the
// game file lacks that shader, and Font_BeginSDFPass then does nothing for its mode.
ShaderAsset* s_shaders[3] = {};
// Uniform handles, per shader.
int32_t s_distUV[2] = {-1, -1};
int32_t s_drawGlow = -1, s_glowMinMax = -1, s_glowCol = -1, s_drawOutline = -1, s_outlineThresh = -1,
        s_outlineCol = -1, s_coreThresh = -1, s_coreCol = -1;
int32_t s_blurMinMax = -1, s_blurCol = -1;

// The mode of the running pass, or -1 when there is none. It also tells Font_EndSDFPass whether
// there is state to put back.
int32_t s_activeMode = -1;
uint32_t s_savedStage = 0;
uint32_t s_savedFilters[2] = {};

// Keeps a threshold strictly between 0 and 1: -0.2 becomes 0.001 and 1.3 becomes 0.9999. NaN fails
// both comparisons and comes back unchanged, unlike in Limit.
float Clamp01(float v) { return v < 0.001f ? 0.001f : v > 0.9999f ? 0.9999f : v; }

// Lower limit for NaN and anything at or below it.
float Limit(float v, float lo, float hi) {
    // The negated test is what catches NaN, since any comparison with it is false; v <= lo would
    // let it through.
    if (!(v > lo)) return lo;
    return v >= hi ? hi : v;
}

// The lowest byte of the colour becomes the first component. 0x0080FF gives 1.0, about 0.502 and
// 0.0, with alpha passed on separately.
void SetColour(int32_t handle, uint32_t colour, float alpha) {
    Shader_SetUniformF(handle, 4, float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                       float((colour >> 16) & 0xFF) / 255.0f, alpha);
}

// The member as a builtin argument would read it; false when missing.
const RValue* Member(QXObjectBase* s, const char* name, const char* second = nullptr) {
    const RValue* v = s->FindVariable(name);
    // The second spelling is looked up only when the first is missing, so the first wins if a
    // struct has both.
    if (v == nullptr && second != nullptr) v = s->FindVariable(second);
    return v;
}
void ReadFloat(QXObjectBase* s, const char* key, float* field) {
    // A missing member leaves the field alone, so a script can change one setting with a struct
    // that holds just that one.
    if (const RValue* v = Member(s, key)) *field = Arg_GetFloat(1, v, 0);
}
void ReadColour(QXObjectBase* s, const char* key, const char* second, uint32_t* field) {
    if (const RValue* v = Member(s, key, second)) *field = Arg_GetUInt32(1, v, 0);
}
void ReadBool(QXObjectBase* s, const char* key, uint8_t* field) {
    if (const RValue* v = Member(s, key)) *field = Arg_GetBool(1, v, 0) ? 1 : 0;
}

}  // namespace font_sdf

using namespace font_sdf;

// Must run again whenever the shader table is rebuilt, because both the asset pointers and the
// uniform handles belong to the loaded shaders.
void Font_InitSDFShaders() {
    static const char* const kNames[3] = {"__qx_sdf_shader", "__qx_sdf_effect_shader", "__qx_sdf_blur_shader"};
    for (int i = 0; i < 3; ++i) {
        ShaderRecord* r = Shader_Data(Shader_Find(kNames[i]));
        s_shaders[i] = r != nullptr ? &r->asset : nullptr;
    }
    ShaderAsset* sdf = s_shaders[kModeSDF];
    ShaderAsset* fx = s_shaders[kModeEffect];
    ShaderAsset* blur = s_shaders[kModeBlur];
    s_distUV[0] = Shader_GetUniform(sdf, "vn_SDF_Dist_UV");
    s_distUV[1] = Shader_GetUniform(fx, "vn_SDF_Dist_UV");
    s_drawGlow = Shader_GetUniform(fx, "vn_SDF_DrawGlow");
    s_glowMinMax = Shader_GetUniform(fx, "vn_SDF_Glow_MinMax");
    s_glowCol = Shader_GetUniform(fx, "vn_SDF_Glow_Col");
    s_drawOutline = Shader_GetUniform(fx, "vn_SDF_DrawOutline");
    s_outlineThresh = Shader_GetUniform(fx, "vn_SDF_Outline_Thresh");
    s_outlineCol = Shader_GetUniform(fx, "vn_SDF_Outline_Col");
    s_coreThresh = Shader_GetUniform(fx, "vn_SDF_Core_Thresh");
    s_coreCol = Shader_GetUniform(fx, "vn_SDF_Core_Col");
    s_blurMinMax = Shader_GetUniform(blur, "vn_SDF_Blur_MinMax");
    s_blurCol = Shader_GetUniform(blur, "vn_SDF_Blur_Col");
    // A pass begun with the former shaders counts as over, so a later Font_EndSDFPass restores
    // nothing.
    s_activeMode = -1;
}

int32_t Font_ActiveSDFMode() { return s_activeMode; }

// True when the text needs a shadow pass besides its normal one. It is false while a game shader
// is current, in line with Font_BeginSDFPass, which leaves such text alone.
bool Font_UsesEffectPass(const CFontVN* font, const FontEffectParams* settings) {
    if (font == nullptr || Shader_Current() != nullptr || !font->IsSDF()) return false;
    const FontEffectParams& e = settings != nullptr ? *settings : font->effects;
    return e.enable != 0 && e.dropShadowEnable != 0;
}

// Can return early without starting a pass; s_activeMode then stays as it was. State is changed
// only after the checks, apart from the FreeType spread, which is set even when a game shader is
// current.
void Font_BeginSDFPass(const CFontVN* font, bool shadow, const FontEffectParams* settings) {
    // 1. The font's texture.
    if (font == nullptr) return;
    const int32_t id = font->pageEntry != nullptr ? font->pageEntry->page : font->textureId;
    if (id < 0) return;
    const CTexture* t = GR_Texture_Get(id, false, false, false, true);
    // The size scales the distance uniform below, so a texture without one cannot be used.
    if (t == nullptr || t->width == 0 || t->height == 0) return;
    // 2. FreeType renders with the font's spread.
    if (font->IsFreeType() && font->sdfSpread != g_FontSDFSpread && !Font_SetFreeTypeSpread(font->sdfSpread))
        g_DebugConsole->Output("Could not set spread value of %d for SDF rendering of font %s\n", font->sdfSpread,
                               font->name != nullptr ? font->name : "unknown");
    // 3-4. The settings; a game shader draws the text as it is.
    const FontEffectParams& e = settings != nullptr ? *settings : font->effects;
    if (Shader_Current() != nullptr) return;
    // 5. The mode and its shader.
    const int32_t mode = e.enable == 0 ? kModeSDF : shadow && e.dropShadowEnable != 0 ? kModeBlur : kModeEffect;
    ShaderAsset* shader = s_shaders[mode];
    // Passes do not nest. Beginning one inside another would overwrite the saved filters with the
    // linear ones set here, and the originals would be lost.
    if (shader == nullptr || s_activeMode != -1) return;
    // 6.
    Shader_SetCurrent(shader);
    Shader_Apply();
    // 7. The uniforms.
    const float W = float(t->width), H = float(t->height), sp = float(font->sdfSpread);
    // Turns a distance in pixels into a share of the field, which spans the spread on both sides
    // of the edge at 0.5. With a spread of 8, k is 0.0625; a thickness of 2 moves the core
    // threshold from 0.5 to 1 - (0.125 + 0.5) = 0.375, which makes the glyph fatter.
    const float k = 1.0f / (2.0f * sp), th = e.thickness;
    // The blur mode is left out because s_distUV has entries for the first two modes only. A 1024
    // by 512 texture with a spread of 8 gives 51.2 and 25.6.
    if (mode != kModeBlur) Shader_SetUniformF(s_distUV[mode], 2, W * 0.4f / sp, H * 0.4f / sp, 0, 0);
    if (mode == kModeEffect) {
        Shader_SetUniformF(s_drawGlow, 1, e.glowEnable != 0 ? 1.0f : 0.0f, 0, 0, 0);
        // The end of the glow comes first because a greater distance gives a smaller threshold.
        // With k = 0.0625, no thickness, start 0 and end 4, the pair is 0.25 and 0.5.
        Shader_SetUniformF(s_glowMinMax, 2, Clamp01(1.0f - ((th + e.glowEnd) * k + 0.5f)),
                           Clamp01(1.0f - ((th + e.glowStart) * k + 0.5f)), 0, 0);
        SetColour(s_glowCol, e.glowColour, e.glowAlpha);
        Shader_SetUniformF(s_drawOutline, 1, e.outlineEnable != 0 ? 1.0f : 0.0f, 0, 0, 0);
        Shader_SetUniformF(s_outlineThresh, 1, Clamp01(1.0f - ((th + e.outlineDistance) * k + 0.5f)), 0, 0, 0);
        SetColour(s_outlineCol, e.outlineColour, e.outlineAlpha);
        Shader_SetUniformF(s_coreThresh, 1, Clamp01(1.0f - (th * k + 0.5f)), 0, 0, 0);
        SetColour(s_coreCol, e.coreColour, e.coreAlpha);
    } else if (mode == kModeBlur) {
        const float soft = e.dropShadowSoftness;
        // The softness is spread evenly about the thickened edge. With softness 4, thickness 0 and
        // k = 0.0625, the ramp runs from 0.375 to 0.625.
        Shader_SetUniformF(s_blurMinMax, 2, Clamp01(1.0f - ((soft * 0.5f + th) * k + 0.5f)),
                           1.0f - ((th - soft * 0.5f) * k + 0.5f), 0, 0);
        SetColour(s_blurCol, e.dropShadowColour, e.dropShadowAlpha);
    }
    // 8. Linear filtering on the base texture's stage while the pass runs.
    s_savedStage = shader->baseTextureSampler >= 0 ? uint32_t(shader->baseTextureSampler) : 0;
    for (uint32_t s = 0; s < 2; ++s) {
        s_savedFilters[s] = RenderStateManager::GetSamplerState(s_savedStage, s);
        RenderStateManager::SetSamplerState(s_savedStage, s, 1);
    }
    // Set last, so a mode other than -1 means that the shader is current and the filters are
    // saved.
    s_activeMode = mode;
}

void Font_EndSDFPass() {
    // Makes an unmatched end harmless, so callers need not know whether the begin really started a
    // pass.
    if (s_activeMode == -1) return;
    for (uint32_t s = 0; s < 2; ++s) RenderStateManager::SetSamplerState(s_savedStage, s, s_savedFilters[s]);
    // Null is the right state to return to, since a pass starts only when no shader is current.
    Shader_SetCurrent(nullptr);
    Shader_Apply();
    s_activeMode = -1;
}

// Updates the font's own settings in place: first the members present in the struct are read, then
// the ranges are enforced. A null struct changes nothing.
void CFontVN::SetEffectParams(QXObjectBase* s) {
    if (s == nullptr) return;
    FontEffectParams& e = effects;
    ReadFloat(s, "thickness", &e.thickness);
    ReadColour(s, "coreColour", "coreColor", &e.coreColour);
    ReadFloat(s, "coreAlpha", &e.coreAlpha);
    ReadBool(s, "glowEnable", &e.glowEnable);
    ReadFloat(s, "glowStart", &e.glowStart);
    ReadFloat(s, "glowEnd", &e.glowEnd);
    ReadColour(s, "glowColour", "glowColor", &e.glowColour);
    ReadFloat(s, "glowAlpha", &e.glowAlpha);
    ReadBool(s, "outlineEnable", &e.outlineEnable);
    ReadFloat(s, "outlineDistance", &e.outlineDistance);
    ReadColour(s, "outlineColour", "outlineColor", &e.outlineColour);
    ReadFloat(s, "outlineAlpha", &e.outlineAlpha);
    ReadBool(s, "dropShadowEnable", &e.dropShadowEnable);
    ReadFloat(s, "dropShadowSoftness", &e.dropShadowSoftness);
    ReadFloat(s, "dropShadowOffsetX", &e.dropShadowOffsetX);
    ReadFloat(s, "dropShadowOffsetY", &e.dropShadowOffsetY);
    ReadColour(s, "dropShadowColour", "dropShadowColor", &e.dropShadowColour);
    ReadFloat(s, "dropShadowAlpha", &e.dropShadowAlpha);
    // Limiting comes after all reads and covers unchanged fields too. An alpha of 1.5 becomes 1,
    // and a NaN thickness becomes -32. The shadow offsets and the colours have no limits here.
    e.thickness = Limit(e.thickness, -32.0f, 32.0f);
    e.coreAlpha = Limit(e.coreAlpha, 0.0f, 1.0f);
    e.glowAlpha = Limit(e.glowAlpha, 0.0f, 1.0f);
    e.outlineAlpha = Limit(e.outlineAlpha, 0.0f, 1.0f);
    e.dropShadowAlpha = Limit(e.dropShadowAlpha, 0.0f, 1.0f);
    e.glowStart = Limit(e.glowStart, 0.0f, 64.0f);
    e.glowEnd = Limit(e.glowEnd, 0.0f, 64.0f);
    e.outlineDistance = Limit(e.outlineDistance, 0.0f, 64.0f);
    e.dropShadowSoftness = Limit(e.dropShadowSoftness, 0.0f, 64.0f);
}

void CFontVN::GetEffectInfo(RValue* out) const {
    // Whatever out held is released before the new struct overwrites it; otherwise its reference
    // would be lost.
    RValue_FreeIfCounted(out);
    RValue_NewStruct(out);
    Struct_SetupPlainObject(out);
    QXObjectBase* s = out->pObj;
    const FontEffectParams& e = effects;
    // The keys are the first spellings SetEffectParams looks for, so the struct can be edited and
    // passed back to it. Values appear as limited, not as the script first gave them.
    s->AddReal("thickness", e.thickness, 0);
    s->AddReal("coreColour", double(e.coreColour), 0);
    s->AddReal("coreAlpha", e.coreAlpha, 0);
    s->AddBool("glowEnable", e.glowEnable != 0, 0);
    s->AddReal("glowStart", e.glowStart, 0);
    s->AddReal("glowEnd", e.glowEnd, 0);
    s->AddReal("glowColour", double(e.glowColour), 0);
    s->AddReal("glowAlpha", e.glowAlpha, 0);
    s->AddBool("outlineEnable", e.outlineEnable != 0, 0);
    s->AddReal("outlineDistance", e.outlineDistance, 0);
    s->AddReal("outlineColour", double(e.outlineColour), 0);
    s->AddReal("outlineAlpha", e.outlineAlpha, 0);
    s->AddBool("dropShadowEnable", e.dropShadowEnable != 0, 0);
    s->AddReal("dropShadowSoftness", e.dropShadowSoftness, 0);
    s->AddReal("dropShadowOffsetX", e.dropShadowOffsetX, 0);
    s->AddReal("dropShadowOffsetY", e.dropShadowOffsetY, 0);
    s->AddReal("dropShadowColour", double(e.dropShadowColour), 0);
    s->AddReal("dropShadowAlpha", e.dropShadowAlpha, 0);
}
