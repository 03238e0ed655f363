// The particle builtins: argument conversion and one engine operation each.
#include "runner/Particle/Function_Particle.h"

#include <cmath>

#include "runner/Code/Arguments.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/HandleTables.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/Matrix.h"
#include "runner/Particle/Particle.h"
#include "runner/Particle/ParticleAsset.h"
#include "runner/Particle/ParticleAssetBuiltins.h"
#include "runner/Particle/ParticleEffect.h"
#include "runner/Room/LayerBuiltins.h"
#include "runner/Room/Layers.h"
#include "runner/Sprite/Sprite_Class.h"

namespace function_particle_cpp {

using Args = RValue*;

const char* Name() { return Builtin_GetName(g_CurrentBuiltin); }

// Packs a handle: the reference type in the upper 32 bits, the index in the lower 32, so type
// 0x04000010 with index 3 gives 0x0400001000000003. The index goes through uint32_t so that -1
// fills only the lower half and does not overwrite the type by sign extension.
void SetRef(RValue& r, uint32_t type, int32_t index) {
    RValue_FreeIfCounted(&r);
    r.v64 = int64_t((uint64_t(type) << 32) | uint32_t(index));
    r.flags = 0;
    r.kind = VALUE_REF;
}
void SetReal(RValue& r, double d) {
    RValue_FreeIfCounted(&r);
    RValue_FromReal(&r, d);
}

bool SystemValid(int32_t id) { return ParticleSystem_Exists(id); }
bool TypeValid(int32_t id) { return ParticleType_Exists(id); }
bool SpriteValid(int32_t id) { return Sprite_Exists(id); }

// Drops the upper 32 bits, where a packed reference carries its type, and keeps the index:
// 0x0400000400000007 becomes 7, and a lower half of 0xFFFFFFFF becomes -1.
int32_t Low(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// P, P-unvalidated (check false), P-quiet (check false, quiet true).
int32_t P(int32_t argc, Args args, int32_t i, bool check = true, bool quiet = false) {
    // With check on, SystemValid is handed over as the test for the id. With check off there is no
    // such test, so the body must pass the id only to an engine call that may be given a system
    // that no longer exists.
    return Low(Arg_GetRefChecked(argc, args, i, kRefTypeParticleSystem, check ? SystemValid : nullptr, !check, quiet));
}
// E of the system read first.
int32_t E(int32_t argc, Args args, int32_t i, int32_t system, bool check = true, bool quiet = false) {
    // An emitter index counts within one system, so the count handed on is that system's
    // slotCount, and the system argument has to be read first. A system that is not found gives a
    // count of 0.
    ParticleSystemRecord* s = ParticleSystem_Get(system);
    const int32_t count = s != nullptr ? s->slotCount : 0;
    return Arg_GetRef(argc, args, i, kRefTypeParticleEmitter, count, nullptr, !check, quiet);
}
int32_t T(int32_t argc, Args args, int32_t i, bool check = true, bool quiet = false) {
    return Low(Arg_GetRefChecked(argc, args, i, kRefTypeParticleType, check ? TypeValid : nullptr, !check, quiet));
}
int32_t S(int32_t argc, Args args, int32_t i) {
    return Low(Arg_GetRefChecked(argc, args, i, kRefTypeAssetBase + 1, SpriteValid, false, false));
}
float F(int32_t argc, Args args, int32_t i) { return Arg_GetFloat(argc, args, i); }
int32_t I(int32_t argc, Args args, int32_t i) { return Arg_GetInt32(argc, args, i); }
bool B(int32_t argc, Args args, int32_t i) { return Arg_GetBool(argc, args, i); }

// Gives the bodies one common signature. The two instance pointers stay unnamed, so no body can
// depend on them, and result is marked as possibly unused because many bodies return nothing.
#define BUILTIN(fn) void fn([[maybe_unused]] RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)

// --- types ---
BUILTIN(F_TypeCreate) {
    (void)argc;
    (void)args;
    SetRef(result, kRefTypeParticleType, ParticleType_Create());
}
BUILTIN(F_TypeDestroy) { ParticleType_Destroy(T(argc, args, 0)); }
// Read without a test and quietly, because a type that is gone is a normal question here, answered
// with 0.
BUILTIN(F_TypeExists) { SetReal(result, ParticleType_Exists(T(argc, args, 0, false, true)) ? 1 : 0); }
BUILTIN(F_TypeClear) { ParticleType_Clear(T(argc, args, 0)); }
// The type is read in a statement of its own because C++ does not fix the order in which one
// call's arguments are evaluated. That way argument 0 is converted before the rest; arguments read
// inside the same call have no set order among themselves.
BUILTIN(F_TypeShape) { const int32_t t = T(argc, args, 0); ParticleType_SetShape(t, I(argc, args, 1)); }
BUILTIN(F_TypeSprite) {
    const int32_t t = T(argc, args, 0);
    const int32_t s = S(argc, args, 1);
    ParticleType_SetSprite(t, s, B(argc, args, 2), B(argc, args, 3), B(argc, args, 4));
}
BUILTIN(F_TypeSubimage) { const int32_t t = T(argc, args, 0); ParticleType_SetSubimage(t, I(argc, args, 1)); }
// Stamps out bodies that differ only in the engine call: a type in argument 0 and four floats in 1
// to 4, hence the 5 arguments they are registered with.
#define FOUR_FLOATS(fn, op)                                                                          \
    BUILTIN(fn) {                                                                                    \
        const int32_t t = T(argc, args, 0);                                                          \
        op(t, F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4));               \
    }
FOUR_FLOATS(F_TypeSize, ParticleType_SetSize)
FOUR_FLOATS(F_TypeSizeX, ParticleType_SetSizeX)
FOUR_FLOATS(F_TypeSizeY, ParticleType_SetSizeY)
FOUR_FLOATS(F_TypeSpeed, ParticleType_SetSpeed)
FOUR_FLOATS(F_TypeDirection, ParticleType_SetDirection)
#undef FOUR_FLOATS
BUILTIN(F_TypeScale) { const int32_t t = T(argc, args, 0); ParticleType_SetScale(t, F(argc, args, 1), F(argc, args, 2)); }
BUILTIN(F_TypeLife) { const int32_t t = T(argc, args, 0); ParticleType_SetLife(t, I(argc, args, 1), I(argc, args, 2)); }
BUILTIN(F_TypeStep) {
    const int32_t t = T(argc, args, 0);
    const int32_t n = I(argc, args, 1);
    // The second type is read unchecked, unlike the type being changed, so TypeValid is not
    // applied to it before ParticleType_SetStep gets the id.
    ParticleType_SetStep(t, n, T(argc, args, 2, false));
}
BUILTIN(F_TypeDeath) {
    const int32_t t = T(argc, args, 0);
    const int32_t n = I(argc, args, 1);
    ParticleType_SetDeath(t, n, T(argc, args, 2, false));
}
BUILTIN(F_TypeOrientation) {
    const int32_t t = T(argc, args, 0);
    ParticleType_SetOrientation(t, F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4),
                                B(argc, args, 5));
}
BUILTIN(F_TypeGravity) { const int32_t t = T(argc, args, 0); ParticleType_SetGravity(t, F(argc, args, 1), F(argc, args, 2)); }
BUILTIN(F_TypeColourMix) {
    const int32_t t = T(argc, args, 0);
    ParticleType_SetColourMix(t, uint32_t(I(argc, args, 1)), uint32_t(I(argc, args, 2)));
}
BUILTIN(F_TypeColourRGB) {
    const int32_t t = T(argc, args, 0);
    uint32_t v[6];
    // Fills v[0] to v[5] from arguments 1 to 6, one after another, so the order of conversion is
    // fixed here. The signed value is reused as unsigned bits: -1 becomes 0xFFFFFFFF.
    for (int k = 0; k < 6; ++k) v[k] = uint32_t(I(argc, args, k + 1));
    ParticleType_SetColourRGB(t, v[0], v[1], v[2], v[3], v[4], v[5]);
}
BUILTIN(F_TypeColourHSV) {
    const int32_t t = T(argc, args, 0);
    uint32_t v[6];
    for (int k = 0; k < 6; ++k) v[k] = uint32_t(I(argc, args, k + 1));
    ParticleType_SetColourHSV(t, v[0], v[1], v[2], v[3], v[4], v[5]);
}
BUILTIN(F_TypeColour1) { const int32_t t = T(argc, args, 0); ParticleType_SetColour1(t, uint32_t(I(argc, args, 1))); }
BUILTIN(F_TypeColour2) {
    const int32_t t = T(argc, args, 0);
    ParticleType_SetColour2(t, uint32_t(I(argc, args, 1)), uint32_t(I(argc, args, 2)));
}
BUILTIN(F_TypeColour3) {
    const int32_t t = T(argc, args, 0);
    ParticleType_SetColour3(t, uint32_t(I(argc, args, 1)), uint32_t(I(argc, args, 2)), uint32_t(I(argc, args, 3)));
}
BUILTIN(F_TypeAlpha1) { const int32_t t = T(argc, args, 0); ParticleType_SetAlpha1(t, F(argc, args, 1)); }
BUILTIN(F_TypeAlpha2) { const int32_t t = T(argc, args, 0); ParticleType_SetAlpha2(t, F(argc, args, 1), F(argc, args, 2)); }
BUILTIN(F_TypeAlpha3) {
    const int32_t t = T(argc, args, 0);
    ParticleType_SetAlpha3(t, F(argc, args, 1), F(argc, args, 2), F(argc, args, 3));
}
BUILTIN(F_TypeBlend) { const int32_t t = T(argc, args, 0); ParticleType_SetBlend(t, B(argc, args, 1)); }

// --- systems ---
BUILTIN(F_SystemCreate) {
    // The row is registered with -1 in place of a count, and the body looks at argc itself: with
    // an argument the system is built from that asset, without one it is created with no asset.
    if (argc >= 1) {
        const int32_t asset = Low(Arg_GetRefValue(argc, args, 0, kRefTypeParticleSystemAsset, false));
        // Set before the asset is tested, so the error path leaves the -1 handle and not an older
        // value.
        SetRef(result, kRefTypeParticleSystem, -1);
        if (!ParticleSystemAsset_IsValid(asset)) {
            Error_Raise("%s particle system resource %d does not exist", Name(), asset);
            return;
        }
        // The first -1 stands where F_SystemCreateLayer passes its layer id, and true where it
        // passes the persistent flag.
        SetRef(result, kRefTypeParticleSystem, ParticleSystem_CreateFromAsset(asset, -1, true, nullptr, -1));
        return;
    }
    SetRef(result, kRefTypeParticleSystem, ParticleSystem_CreateOnLayer(-1, true, -1));
}
BUILTIN(F_SystemDestroy) { ParticleSystem_Destroy(P(argc, args, 0, false)); }
BUILTIN(F_SystemExists) { SetReal(result, ParticleSystem_Exists(P(argc, args, 0, false, true)) ? 1 : 0); }
BUILTIN(F_SystemClear) { ParticleSystem_Clear(P(argc, args, 0), true); }
BUILTIN(F_SystemDrawOrder) { const int32_t s = P(argc, args, 0); ParticleSystem_SetDrawOrder(s, B(argc, args, 1)); }
BUILTIN(F_SystemDepth) { const int32_t s = P(argc, args, 0); ParticleSystem_SetDepth(s, F(argc, args, 1)); }
BUILTIN(F_SystemColour) {
    const int32_t s = P(argc, args, 0);
    const uint32_t c = uint32_t(I(argc, args, 1));
    ParticleSystem_SetColour(s, c, F(argc, args, 2));
}
BUILTIN(F_SystemPosition) {
    const int32_t s = P(argc, args, 0);
    ParticleSystem_SetPosition(s, F(argc, args, 1), F(argc, args, 2));
}
BUILTIN(F_SystemAngle) { const int32_t s = P(argc, args, 0); ParticleSystem_SetAngle(s, F(argc, args, 1)); }
BUILTIN(F_SystemAutoUpdate) { const int32_t s = P(argc, args, 0); ParticleSystem_SetAutoUpdate(s, B(argc, args, 1)); }
BUILTIN(F_SystemAutoDraw) { const int32_t s = P(argc, args, 0); ParticleSystem_SetAutoDraw(s, B(argc, args, 1)); }
BUILTIN(F_SystemUpdate) { ParticleSystem_Update(P(argc, args, 0)); }
// Draws one system at once under its own transform. The transform is multiplied with the current
// world matrix, not put in its place, so a world matrix set beforehand still counts.
BUILTIN(F_SystemDrawit) {
    ParticleSystemRecord* s = ParticleSystem_Get(P(argc, args, 0));
    if (s == nullptr) return;
    float saved[16], product[16];
    Graphics::GetMatrix(Graphics::kMatrixWorld, saved);
    // The product goes to its own array because saved is needed unchanged for the restore. The
    // system's transform is the left factor; swapping the two would in general give a different
    // matrix.
    Matrix_Multiply(product, s->transform, saved);
    Graphics::SetMatrix(Graphics::kMatrixWorld, product);
    ParticleSystem_Draw(s->id, 0xFFFFFFu, 1.0f);
    // Without this, whatever is drawn next under the world matrix would still carry the system's
    // transform.
    Graphics::SetMatrix(Graphics::kMatrixWorld, saved);
}
BUILTIN(F_SystemCreateLayer) {
    // Set first so that a missing layer or asset leaves the -1 handle as the result.
    SetRef(result, kRefTypeParticleSystem, -1);
    CLayer* layer = Arg_GetLayer(argc, args, 0);
    if (layer == nullptr) return;
    const bool persistent = argc >= 2 ? B(argc, args, 1) : false;
    // The asset sits at index 2, so a script that names one has to give the persistent flag as
    // well. With the flag left out it is false, while part_system_create passes true.
    if (argc >= 3) {
        const int32_t asset = Low(Arg_GetRefValue(argc, args, 2, kRefTypeParticleSystemAsset, false));
        if (!ParticleSystemAsset_IsValid(asset)) {
            Error_Raise("%s particle system resource %d does not exist", Name(), asset);
            return;
        }
        SetRef(result, kRefTypeParticleSystem, ParticleSystem_CreateFromAsset(asset, layer->id, persistent, nullptr, -1));
        return;
    }
    SetRef(result, kRefTypeParticleSystem, ParticleSystem_CreateOnLayer(layer->id, persistent, -1));
}
BUILTIN(F_SystemGetLayer) { SetReal(result, ParticleSystem_GetLayer(P(argc, args, 0))); }
BUILTIN(F_SystemLayer) {
    const int32_t s = P(argc, args, 0);
    CLayer* layer = Arg_GetLayer(argc, args, 1);
    // With no such layer the error is already raised and the system's layer is not changed.
    if (layer != nullptr) ParticleSystem_SetLayer(s, layer->id);
}
BUILTIN(F_SystemGlobalSpace) { const int32_t s = P(argc, args, 0); ParticleSystem_SetGlobalSpace(s, B(argc, args, 1)); }

// --- particles ---
BUILTIN(F_ParticlesCreate) {
    const int32_t s = P(argc, args, 0);
    const float x = F(argc, args, 1), y = F(argc, args, 2);
    const int32_t t = T(argc, args, 3);
    ParticleSystem_CreateParticles(s, x, y, t, I(argc, args, 4));
}
BUILTIN(F_ParticlesCreateColour) {
    const int32_t s = P(argc, args, 0);
    const float x = F(argc, args, 1), y = F(argc, args, 2);
    const int32_t t = T(argc, args, 3);
    const uint32_t c = uint32_t(I(argc, args, 4));
    // The colour takes index 4 here, which moves the number of particles to index 5; in
    // F_ParticlesCreate the number is at 4.
    ParticleSystem_CreateParticlesColour(s, x, y, t, c, I(argc, args, 5));
}
BUILTIN(F_ParticlesClear) { ParticleSystem_ClearParticles(P(argc, args, 0)); }
BUILTIN(F_ParticlesCount) { SetReal(result, ParticleSystem_ParticleCount(P(argc, args, 0))); }

// --- emitters ---
BUILTIN(F_EmitterCreate) {
    // The handle holds only the emitter type and the index that ParticleEmitter_Create gave, not
    // the system. That is why builtins for a single emitter take the system as argument 0 as well.
    SetRef(result, kRefTypeParticleEmitter, ParticleEmitter_Create(P(argc, args, 0)));
}
BUILTIN(F_EmitterDestroy) {
    const int32_t s = P(argc, args, 0, false);
    ParticleEmitter_Destroy(s, E(argc, args, 1, s, false));
}
BUILTIN(F_EmitterDestroyAll) { ParticleEmitter_DestroyAll(P(argc, args, 0)); }
BUILTIN(F_EmitterEnable) {
    const int32_t s = P(argc, args, 0);
    const int32_t e = E(argc, args, 1, s);
    ParticleEmitter_Enable(s, e, B(argc, args, 2));
}
BUILTIN(F_EmitterExists) {
    const int32_t s = P(argc, args, 0, false, true);
    // A system or emitter that is gone is a question to answer with 0, so both are read unchecked
    // and quietly; s must be known before E can take its count.
    SetReal(result, ParticleEmitter_Exists(s, E(argc, args, 1, s, false, true)) ? 1 : 0);
}
BUILTIN(F_EmitterClear) {
    const int32_t s = P(argc, args, 0);
    ParticleEmitter_Clear(s, E(argc, args, 1, s));
}
BUILTIN(F_EmitterRegion) {
    const int32_t s = P(argc, args, 0);
    const int32_t e = E(argc, args, 1, s);
    ParticleEmitter_SetRegion(s, e, F(argc, args, 2), F(argc, args, 3), F(argc, args, 4), F(argc, args, 5),
                              I(argc, args, 6), I(argc, args, 7));
}
// The number truncated to an integer; non-finite and huge numbers are
// clamped before the conversion.
float WholeNumber(float f) {
    // NaN and both infinities give 0 and do not reach the clamp, so an infinite number does not
    // turn into the largest one.
    if (!std::isfinite(f)) return 0;
    // 2147483520 is 2^31 - 128, the largest float below 2^31, so the result fits a signed 32-bit
    // integer; 2147483647 as a float would round up to 2^31. Examples: 2.9 gives 2, -2.9 gives -2,
    // and 3e9 gives 2147483520.
    return std::trunc(std::fmax(-2147483520.0f, std::fmin(2147483520.0f, f)));
}
BUILTIN(F_EmitterBurst) {
    const int32_t s = P(argc, args, 0);
    const int32_t e = E(argc, args, 1, s);
    const int32_t t = T(argc, args, 2);
    ParticleEmitter_Burst(s, e, t, WholeNumber(F(argc, args, 3)));
}
BUILTIN(F_EmitterStream) {
    const int32_t s = P(argc, args, 0);
    const int32_t e = E(argc, args, 1, s);
    const int32_t t = T(argc, args, 2);
    ParticleEmitter_Stream(s, e, t, WholeNumber(F(argc, args, 3)));
}
void CheckUnit(uint32_t unit) {
    // Units 0 and 1 pass. The parameter is unsigned, so the one comparison catches negative units
    // too: -1 becomes 4294967295. The 5 in the message is the one-based position of the unit,
    // index 4 in both callers, and has to change with it.
    if (unit > 1) Error_Raise("%s invalid argument %d expecting a time source unit", Name(), 5);
}
BUILTIN(F_EmitterDelay) {
    const int32_t s = P(argc, args, 0);
    const int32_t e = E(argc, args, 1, s);
    const float lo = F(argc, args, 2), hi = F(argc, args, 3);
    const uint32_t unit = uint32_t(I(argc, args, 4));
    CheckUnit(unit);
    ParticleEmitter_SetDelay(s, e, lo, hi, int32_t(unit));
}
BUILTIN(F_EmitterInterval) {
    const int32_t s = P(argc, args, 0);
    const int32_t e = E(argc, args, 1, s);
    const float lo = F(argc, args, 2), hi = F(argc, args, 3);
    const uint32_t unit = uint32_t(I(argc, args, 4));
    CheckUnit(unit);
    ParticleEmitter_SetInterval(s, e, lo, hi, int32_t(unit));
}
BUILTIN(F_EmitterRelative) {
    const int32_t s = P(argc, args, 0);
    const int32_t e = E(argc, args, 1, s);
    ParticleEmitter_SetRelative(s, e, B(argc, args, 2));
}
#undef BUILTIN

// Adds the row, and a second one with "color" in place of "colour".
void Add(const char* name, BuiltinScriptFn fn, int32_t count) { Function_Add(name, fn, count, 0); }

}  // namespace function_particle_cpp

CLayer* Arg_GetLayer(int32_t argc, const RValue* args, int32_t index) {
    namespace fp = function_particle_cpp;
    // Without a target room there is no layer to find: the null is carried on, and either branch
    // below then ends in its layer error.
    CRoom* room = CLayerManager::GetTargetRoom();
    // The test of index comes first, since args[index] would otherwise lie beyond the arguments. A
    // missing argument thus goes to the reference branch, where Arg_GetRefValue is given argc as
    // well.
    if (index < argc && RValue_Kind(&args[index]) == VALUE_STRING) {
        const char* name = Arg_GetString(argc, args, index);
        CLayer* layer = room != nullptr ? CLayerManager::GetLayerFromName(room, name) : nullptr;
        if (layer == nullptr)
            Error_Raise("%s invalid argument %d layer name (%s) does not exist", fp::Name(), index + 1,
                        name != nullptr ? name : "");
        return layer;
    }
    const int32_t id = fp::Low(Arg_GetRefValue(argc, args, index, kRefTypeLayer, false));
    CLayer* layer = room != nullptr ? CLayerManager::GetLayerFromID(room, id) : nullptr;
    // Messages count arguments from 1, so index 0 is reported as argument 1. Callers must still
    // test for null before they use the layer.
    if (layer == nullptr) Error_Raise("%s invalid argument %d layer ID (%d) does not exist", fp::Name(), index + 1, id);
    return layer;
}

// For the bodies above, the last value of a row is one more than the highest argument index read;
// -1 marks the two that look at argc themselves. The others read fixed indices without testing
// argc, so change a body's arguments and its row together.
void Builtins_RegisterParticle() {
    namespace fp = function_particle_cpp;
    using fp::Add;
    Add("part_type_create", fp::F_TypeCreate, 0);
    Add("part_type_destroy", fp::F_TypeDestroy, 1);
    Add("part_type_exists", fp::F_TypeExists, 1);
    Add("part_type_clear", fp::F_TypeClear, 1);
    Add("part_type_shape", fp::F_TypeShape, 2);
    Add("part_type_sprite", fp::F_TypeSprite, 5);
    Add("part_type_subimage", fp::F_TypeSubimage, 2);
    Add("part_type_size", fp::F_TypeSize, 5);
    Add("part_type_size_x", fp::F_TypeSizeX, 5);
    Add("part_type_size_y", fp::F_TypeSizeY, 5);
    Add("part_type_scale", fp::F_TypeScale, 3);
    Add("part_type_life", fp::F_TypeLife, 3);
    Add("part_type_step", fp::F_TypeStep, 3);
    Add("part_type_death", fp::F_TypeDeath, 3);
    Add("part_type_speed", fp::F_TypeSpeed, 5);
    Add("part_type_direction", fp::F_TypeDirection, 5);
    Add("part_type_orientation", fp::F_TypeOrientation, 6);
    Add("part_type_gravity", fp::F_TypeGravity, 3);
    // Each spelling has a row of its own bound to the same body, so a change to one row has to be
    // made in its twin as well.
    Add("part_type_color_mix", fp::F_TypeColourMix, 3);
    Add("part_type_colour_mix", fp::F_TypeColourMix, 3);
    Add("part_type_color_rgb", fp::F_TypeColourRGB, 7);
    Add("part_type_colour_rgb", fp::F_TypeColourRGB, 7);
    Add("part_type_color_hsv", fp::F_TypeColourHSV, 7);
    Add("part_type_colour_hsv", fp::F_TypeColourHSV, 7);
    Add("part_type_color1", fp::F_TypeColour1, 2);
    Add("part_type_colour1", fp::F_TypeColour1, 2);
    Add("part_type_color2", fp::F_TypeColour2, 3);
    Add("part_type_colour2", fp::F_TypeColour2, 3);
    Add("part_type_color3", fp::F_TypeColour3, 4);
    Add("part_type_colour3", fp::F_TypeColour3, 4);
    Add("part_type_alpha1", fp::F_TypeAlpha1, 2);
    Add("part_type_alpha2", fp::F_TypeAlpha2, 3);
    Add("part_type_alpha3", fp::F_TypeAlpha3, 4);
    Add("part_type_blend", fp::F_TypeBlend, 2);
    Add("particle_add", F_PartAssetAdd, 1);
    Add("particle_delete", F_PartAssetDelete, 1);
    Add("particle_exists", F_PartAssetExists, 1);
    Add("particle_get_info", F_PartAssetGetInfo, 1);
    Add("part_system_create", fp::F_SystemCreate, -1);
    Add("part_system_destroy", fp::F_SystemDestroy, 1);
    Add("part_system_exists", fp::F_SystemExists, 1);
    Add("part_system_clear", fp::F_SystemClear, 1);
    Add("part_system_draw_order", fp::F_SystemDrawOrder, 2);
    Add("part_system_depth", fp::F_SystemDepth, 2);
    Add("part_system_color", fp::F_SystemColour, 3);
    Add("part_system_colour", fp::F_SystemColour, 3);
    Add("part_system_position", fp::F_SystemPosition, 3);
    Add("part_system_angle", fp::F_SystemAngle, 2);
    Add("part_system_automatic_update", fp::F_SystemAutoUpdate, 2);
    Add("part_system_automatic_draw", fp::F_SystemAutoDraw, 2);
    Add("part_system_update", fp::F_SystemUpdate, 1);
    Add("part_system_drawit", fp::F_SystemDrawit, 1);
    Add("part_system_create_layer", fp::F_SystemCreateLayer, -1);
    Add("part_system_get_layer", fp::F_SystemGetLayer, 1);
    Add("part_system_layer", fp::F_SystemLayer, 2);
    Add("part_system_global_space", fp::F_SystemGlobalSpace, 2);
    Add("part_system_get_info", F_PartSystemGetInfo, 1);
    Add("part_particles_create", fp::F_ParticlesCreate, 5);
    Add("part_particles_create_color", fp::F_ParticlesCreateColour, 6);
    Add("part_particles_create_colour", fp::F_ParticlesCreateColour, 6);
    Add("part_particles_burst", F_PartParticlesBurst, 4);
    Add("part_particles_clear", fp::F_ParticlesClear, 1);
    Add("part_particles_count", fp::F_ParticlesCount, 1);
    Add("part_emitter_create", fp::F_EmitterCreate, 1);
    Add("part_emitter_destroy", fp::F_EmitterDestroy, 2);
    Add("part_emitter_destroy_all", fp::F_EmitterDestroyAll, 1);
    Add("part_emitter_enable", fp::F_EmitterEnable, 3);
    Add("part_emitter_exists", fp::F_EmitterExists, 2);
    Add("part_emitter_clear", fp::F_EmitterClear, 2);
    Add("part_emitter_region", fp::F_EmitterRegion, 8);
    Add("part_emitter_burst", fp::F_EmitterBurst, 4);
    Add("part_emitter_stream", fp::F_EmitterStream, 4);
    Add("part_emitter_delay", fp::F_EmitterDelay, 5);
    Add("part_emitter_interval", fp::F_EmitterInterval, 5);
    Add("part_emitter_relative", fp::F_EmitterRelative, 3);
    Builtins_RegisterParticleEffects();
    // The tests that P and T hand over also serve the handle tables. Emitters get no hook here: an
    // emitter index says nothing without its system, and these tests take a single id.
    Handle_SetTableHook(kRefTypeParticleSystem, fp::SystemValid);
    Handle_SetTableHook(kRefTypeParticleType, fp::TypeValid);
}
