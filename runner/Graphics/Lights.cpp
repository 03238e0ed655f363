// The light builtins, their table and the renderer's light block.
#include "runner/Graphics/Lights.h"

#include <cmath>
#include <cstring>

#include "runner/Code/Arguments.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/ArrayBuild.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics/Graphics.h"

// Keeps eight lights, an ambient colour and a lighting switch for scripts, in two parallel tables.
// A builtin reads its arguments, stores the values in g_Lights or the globals, then calls a
// Graphics setter that writes g_LightTable and marks the lights as changed. Shader_GetLightValues
// and the getter builtins read the script-side state, not g_LightTable. The two tables hold
// opposite signs for a directional light's direction, so a change to one side must be matched on
// the other.
LightEntry g_Lights[8];
LightTable g_LightTable;
bool g_LightingEnabled = false;
// This is 0xFF000000: alpha 255 in the top byte and the three colour bytes zero. Lights_Reset
// repeats the value.
uint32_t g_AmbientColour = 4278190080u;

namespace {

// About 1/255, which maps a byte of 255 to roughly 1.
constexpr float kByteScale = 0.003921569f;

// Takes the lowest byte first: 0xFF0080FF gives about 1, 0.502, 0 and 1, so red sits in the low
// byte and alpha in the top one.
void ColourFloats(uint32_t c, float out[4]) {
    for (int k = 0; k < 4; ++k) out[k] = float((c >> (8 * k)) & 0xFF) * kByteScale;
}

void MarkLighting() { Graphics::MarkLightsChanged(); }

// The index is unsigned, so a script's -1 arrives as 4294967295 and the single comparison refuses
// it too. The error is raised here, and callers only have to return.
bool IndexOk(uint32_t i) {
    if (i > 7) {
        Error_Raise("Light index out of range - must be between 0 and 7 (inclusive)");
        return false;
    }
    return true;
}

// The two instance parameters stay unnamed because no builtin here uses them.
#define VN_LIGHT_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)

VN_LIGHT_BUILTIN(F_DrawLightDefineDirection) {
    (void)result;
    const uint32_t i = uint32_t(Arg_GetInt32(argc, args, 0));
    if (!IndexOk(i)) return;
    // Every argument is read before anything is stored: a short call
    // raises the reader's error and changes nothing.
    const float dx = Arg_GetFloat(argc, args, 1), dy = Arg_GetFloat(argc, args, 2), dz = Arg_GetFloat(argc, args, 3);
    // Alpha is forced to 255, so a script's alpha byte has no effect on a light.
    const uint32_t colour = uint32_t(Arg_GetInt32(argc, args, 4)) | 0xFF000000u;
    if (argc < 5) return;
    // Scales the direction to length 1: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
    const float inv = 1.0f / std::sqrt(dx * dx + dy * dy + dz * dz);
    const float n[3] = {dx * inv, dy * inv, dz * inv};
    LightEntry& l = g_Lights[i];
    // Stored reversed, so (0, 0.6, 0.8) is kept as (0, -0.6, -0.8). F_DrawLightGet negates it
    // back, while SetDirectionalLight below receives the direction as given. The fourth value is 1
    // so that Shader_GetLightValues can multiply it by the enabled factor.
    l.direction[0] = -n[0], l.direction[1] = -n[1], l.direction[2] = -n[2], l.direction[3] = 1;
    // Clears what an earlier point definition left in the slot. The enabled field is not touched,
    // so redefining a light keeps it on or off.
    std::memset(l.posRange, 0, sizeof l.posRange);
    l.type = 0;
    ColourFloats(colour, l.colour);
    Graphics::SetDirectionalLight(int32_t(i), n[0], n[1], n[2], colour);
}

VN_LIGHT_BUILTIN(F_DrawLightDefinePoint) {
    (void)result;
    const uint32_t i = uint32_t(Arg_GetInt32(argc, args, 0));
    if (!IndexOk(i)) return;
    const float x = Arg_GetFloat(argc, args, 1), y = Arg_GetFloat(argc, args, 2), z = Arg_GetFloat(argc, args, 3);
    const float range = Arg_GetFloat(argc, args, 4);
    const uint32_t colour = uint32_t(Arg_GetInt32(argc, args, 5)) | 0xFF000000u;
    if (argc < 6) return;
    LightEntry& l = g_Lights[i];
    l.type = 1;
    std::memset(l.direction, 0, sizeof l.direction);
    l.posRange[0] = x, l.posRange[1] = y, l.posRange[2] = z, l.posRange[3] = range;
    ColourFloats(colour, l.colour);
    Graphics::SetPointLight(int32_t(i), x, y, z, range, colour);
}

VN_LIGHT_BUILTIN(F_DrawLightEnable) {
    (void)result;
    const uint32_t i = uint32_t(Arg_GetInt32(argc, args, 0));
    if (!IndexOk(i)) return;
    const bool on = Arg_GetBool(argc, args, 1);
    if (argc < 2) return;
    // Held as a float because Shader_GetLightValues uses it as a multiplier.
    g_Lights[i].enabled = on ? 1.0f : 0.0f;
    Graphics::EnableLight(int32_t(i), on);
}

VN_LIGHT_BUILTIN(F_DrawLightGet) {
    if (argc != 1) {
        Error_Raise("draw_light_get() - wrong number of arguments - should take light index");
        return;
    }
    const uint32_t i = uint32_t(Arg_GetInt32(argc, args, 0));
    if (i > 7) {
        Error_Raise("draw_light_get() - light index out of range");
        return;
    }
    const LightEntry& l = g_Lights[i];
    // Result layout: enabled, type, four values that depend on the type, then the packed colour.
    // The four are direction and 1 for a directional light, or position and range for a point
    // light.
    double v[7];
    v[0] = l.enabled;
    v[1] = l.type;
    if (l.type == 0) {
        v[2] = -l.direction[0], v[3] = -l.direction[1], v[4] = -l.direction[2], v[5] = 1;
    } else {
        for (int k = 0; k < 4; ++k) v[2 + k] = l.posRange[k];
    }
    // Truncates, so 0.5 gives 127.5 and then 127. The range test comes before the cast because
    // converting a NaN or an oversized float to an integer is undefined.
    auto byte = [](float f) {
        const float s = f * 255.0f;
        return std::isfinite(s) && s > 0 && s < 4294967296.0f ? uint32_t(int64_t(s)) & 0xFF : 0u;
    };
    // Packs the bytes in the order ColourFloats unpacks them, with red lowest.
    const uint32_t word =
        byte(l.colour[0]) | byte(l.colour[1]) << 8 | byte(l.colour[2]) << 16 | byte(l.colour[3]) << 24;
    v[6] = double(word);
    Array_CreateFromReals(&result, 7, v);
}

VN_LIGHT_BUILTIN(F_DrawLightDefineAmbient) {
    (void)result;
    const uint32_t colour = uint32_t(Arg_GetInt32(argc, args, 0));
    if (argc < 1) return;
    // Kept without forcing alpha, so draw_light_get_ambient returns the bits the script passed.
    // SetAmbientLight sets alpha to 1 only in the renderer's table.
    g_AmbientColour = colour;
    Graphics::SetAmbientLight(colour);
}

VN_LIGHT_BUILTIN(F_DrawLightGetAmbient) {
    (void)argc, (void)args;
    RValue_SetReal(&result, double(g_AmbientColour));
}

VN_LIGHT_BUILTIN(F_DrawSetLighting) {
    (void)result;
    const bool on = Arg_GetBool(argc, args, 0);
    if (argc < 1) return;
    g_LightingEnabled = on;
    RenderStateManager::SetLighting(on ? 1 : 0);
}

VN_LIGHT_BUILTIN(F_DrawGetLighting) {
    (void)argc, (void)args;
    RValue_SetReal(&result, g_LightingEnabled ? 1.0 : 0.0);
}

}  // namespace

namespace Graphics {

void SetDirectionalLight(int32_t index, float nx, float ny, float nz, uint32_t colour) {
    // Out-of-range indexes are ignored without an error, unlike in the builtins. The same holds
    // for the other setters that take an index.
    if (index < 0 || index >= 8) return;
    LightTable::Light& l = g_LightTable.lights[index];
    l.kind = 0;
    l.x = nx, l.y = ny, l.z = nz;
    float c[4];
    ColourFloats(colour | 0xFF000000u, c);
    l.r = c[0], l.g = c[1], l.b = c[2], l.a = 1;
    MarkLighting();
}

void SetPointLight(int32_t index, float x, float y, float z, float range, uint32_t colour) {
    if (index < 0 || index >= 8) return;
    LightTable::Light& l = g_LightTable.lights[index];
    l.kind = 1;
    l.x = x, l.y = y, l.z = z;
    l.range = range;
    float c[4];
    ColourFloats(colour | 0xFF000000u, c);
    l.r = c[0], l.g = c[1], l.b = c[2], l.a = 1;
    MarkLighting();
}

void EnableLight(int32_t index, bool enable) {
    if (index < 0 || index >= 8) return;
    g_LightTable.lights[index].enabled = enable ? 1 : 0;
    MarkLighting();
}

void SetAmbientLight(uint32_t colour) {
    ColourFloats(colour | 0xFF000000u, g_LightTable.ambient);
    g_LightTable.ambient[3] = 1;
    MarkLighting();
}

}  // namespace Graphics

void Shader_GetLightValues(ShaderLightValues* out) {
    std::memset(out, 0, sizeof *out);
    for (int i = 0; i < 8; ++i) {
        const LightEntry& l = g_Lights[i];
        // At most one of the two factors is nonzero. An enabled point light with range 200 yields
        // a range of 200 and a direction w of 0; disabled, both are 0.
        const float directional = l.type == 0 ? l.enabled : 0.0f, point = l.type == 1 ? l.enabled : 0.0f;
        float* d = out->direction + 4 * i;
        d[0] = l.direction[0], d[1] = l.direction[1], d[2] = l.direction[2], d[3] = l.direction[3] * directional;
        float* p = out->posRange + 4 * i;
        p[0] = l.posRange[0], p[1] = l.posRange[1], p[2] = l.posRange[2], p[3] = l.posRange[3] * point;
        std::memcpy(out->colour + 4 * i, l.colour, sizeof l.colour);
    }
    ColourFloats(g_AmbientColour, out->ambient);
    out->lightingEnabled = g_LightingEnabled ? 1 : 0;
}

// The argument counts match the argc tests in the builtins, such as 5 for a directional light and
// 6 for a point light. Change both together.
void Lights_RegisterBuiltins() {
    Function_Add("draw_light_define_direction", F_DrawLightDefineDirection, 5, 1);
    Function_Add("draw_light_define_point", F_DrawLightDefinePoint, 6, 1);
    Function_Add("draw_light_enable", F_DrawLightEnable, 2, 1);
    Function_Add("draw_light_get", F_DrawLightGet, 1, 1);
    Function_Add("draw_light_define_ambient", F_DrawLightDefineAmbient, 1, 1);
    Function_Add("draw_light_get_ambient", F_DrawLightGetAmbient, 0, 1);
    Function_Add("draw_set_lighting", F_DrawSetLighting, 1, 1);
    Function_Add("draw_get_lighting", F_DrawGetLighting, 0, 1);
}

void Lights_Reset() {
    // All zero bytes make each light a disabled directional one, since type 0 is directional.
    std::memset(g_Lights, 0, sizeof g_Lights);
    g_LightingEnabled = false;
    g_AmbientColour = 4278190080u;
    std::memset(&g_LightTable, 0, sizeof g_LightTable);
    // Needed because the table was cleared directly and not through the setters, which mark the
    // change themselves.
    MarkLighting();
}
