// The fx_* builtins.
#include <cstring>

#include "runner/Code/Arguments.h"
#include "runner/Code/Array.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Code/ArrayBuild.h"
#include "runner/Shader/EffectsManager.h"
#include "runner/Variable/JSObject.h"

namespace effect_builtins_cpp {

QXObjectBase* AsObject(CInstance* i) { return reinterpret_cast<QXObjectBase*>(i); }

// Wrong count: the error, and false.
bool Count(int32_t, bool ok, const char* name) {
    if (ok) return true;
    Error_Raise("%s() - wrong number of arguments", name);
    return false;
}

// The index is tested before args is read, so a missing argument also ends in the error. Callers
// must return on null; their result then keeps the default set at their start.
EffectInstance* Effect(int32_t argc, RValue* args, int32_t i, const char* name, const char* which) {
    EffectInstance* e = i < argc ? FX_GetEffect(&args[i]) : nullptr;
    if (e == nullptr) Error_Raise("%s() - %s should be an FX object", name, which);
    return e;
}

// Releases what the result held before overwriting it, so it can be called again on a result that
// is already set.
void Real(RValue& r, double d) {
    RValue_FreeIfCounted(&r);
    RValue_FromReal(&r, d);
}

// The result is set to -1 before any check, so a wrong count or a failed creation answers -1 with
// no further work. The other builtins here set their default the same way.
void F_FxCreate(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Real(r, -1);
    if (!Count(argc, argc == 1, "fx_create")) return;
    const char* name = Arg_GetString(argc, args, 0);
    EffectInstance* e = g_EffectsManager.CreateEffect(name != nullptr ? name : "");
    if (e != nullptr) RValue_FromObject(&r, e);
}

void F_FxGetName(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Real(r, -1);
    if (!Count(argc, argc == 1, "fx_get_name")) return;
    EffectInstance* e = Effect(argc, args, 0, "fx_get_name", "parameter");
    if (e == nullptr) return;
    // An effect without info, or whose info has no name, answers an empty string, not the -1 kept
    // for errors.
    RValue_SetString(&r, e->info != nullptr && e->info->name != nullptr ? e->info->name : "");
}

void F_FxGetParameter(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Real(r, -1);
    if (!Count(argc, argc == 2, "fx_get_parameter")) return;
    EffectInstance* e = Effect(argc, args, 0, "fx_get_parameter", "first parameter");
    if (e == nullptr) return;
    const RValue* cell = EffectInstance::GetParameter(e, Arg_GetString(argc, args, 1));
    if (cell != nullptr) RValue_Assign(&r, cell);
}

void F_FxGetParameterNames(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Real(r, -1);
    if (!Count(argc, argc == 1, "fx_get_parameter_names")) return;
    EffectInstance* e = Effect(argc, args, 0, "fx_get_parameter_names", "parameter");
    // An effect with no host, no info or no parameters raises no error and leaves -1 in the
    // result.
    if (e == nullptr || e->host == nullptr || e->info == nullptr || e->info->paramCount <= 0) return;
    EffectInstance::GetParameterNames(e, &r);
}

// Gives Struct_ToString the builtin signature, so it can be wrapped as the toString method of the
// struct made below.
void F_ParamToString(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    Struct_ToString(result, self, other, argc, args);
}

// Copies the current parameter values into a new struct with its own prototype, which carries
// toString. Parameters without a name or without a value are left out.
void F_FxGetParameters(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Real(r, -1);
    if (!Count(argc, argc == 1, "fx_get_parameters")) return;
    EffectInstance* e = Effect(argc, args, 0, "fx_get_parameters", "parameter");
    if (e == nullptr || e->host == nullptr || e->info == nullptr || e->info->paramCount <= 0) return;
    RValue s{};
    RValue_InitUndefined(&s);
    RValue_NewStruct(&s);
    QXObjectBase* object = s.pObj;
    // Until it is stored in the result, the struct is held only by this local variable, so it is
    // rooted while later allocations may start a collection. The prototype is rooted for the same
    // reason until the struct refers to it.
    GCRootScope root(object);
    QXObjectBase::SetClassName(object, "EffectParameterObject");
    QXObjectBase* proto = QXObjectBase::Alloc(0, kDefaultMemberKindUnset, OBJECT_KIND_PROTOTYPE);
    GCRootScope protoRoot(proto);
    QXObjectBase::SetClassName(proto, "[[EffectParameterObject]]");
    proto->AddObject("toString", JS_NewNativeFunction(F_ParamToString, 0, false), kPropertyBuiltin);
    object->prototype = proto;
    GC_WriteBarrier(object, proto);
    for (int32_t i = 0; i < e->info->paramCount; ++i) {
        const char* name = e->info->params[i].name;
        if (name == nullptr) continue;
        const RValue* cell = EffectInstance::GetParameter(e, name);
        if (cell != nullptr) object->Add(name, cell, 0);
    }
    RValue_FreeIfCounted(&r);
    // A plain copy hands the struct over to the result, so s must not be released afterwards.
    r = s;
}

void F_FxGetSingleLayer(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // The default here is 0 and not -1, so a wrong argument, an effect without a host and an unset
    // variable all read as off.
    Real(r, 0);
    if (!Count(argc, argc == 1, "fx_get_single_layer")) return;
    EffectInstance* e = Effect(argc, args, 0, "fx_get_single_layer", "parameter");
    if (e == nullptr || e->host == nullptr) return;
    const RValue* v = e->host->FindVariable("vnAffectsSingleLayerOnly");
    if (v != nullptr && RValue_Kind(v) != VALUE_UNSET && RValue_ToBool(v)) Real(r, 1);
}

void F_FxSetParameter(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Real(r, -1);
    if (!Count(argc, argc >= 3, "fx_set_parameter")) return;
    EffectInstance* e = Effect(argc, args, 0, "fx_set_parameter", "first parameter");
    if (e == nullptr) return;
    const char* name = Arg_GetString(argc, args, 1);
    // One value is passed on as it is; more are gathered into an array. A call with an effect, a
    // name and 1, 2, 3 has argc 5, so arguments 2 to 4 become an array of three.
    if (argc == 3) {
        EffectInstance::SetParameter(e, name, &args[2]);
        return;
    }
    RValue array{};
    RefCountedArray* a = Array_Create();
    array.pRefArray = a;
    array.flags = 0;
    array.kind = VALUE_ARRAY;
    for (int32_t i = 2; i < argc; ++i) Array_Push(&array, &args[i]);
    EffectInstance::SetParameter(e, name, &array);
    // Releases the reference this function holds once SetParameter has returned; the single-value
    // path has nothing to release, since the argument belongs to the caller.
    RValue_FreeIfCounted(&array);
}

void F_FxSetParameters(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Real(r, -1);
    if (!Count(argc, argc == 2, "fx_set_parameters")) return;
    EffectInstance* e = Effect(argc, args, 0, "fx_set_parameters", "first parameter");
    if (e == nullptr) return;
    // The kind is tested first because pObj is meaningful only for an object value, and the null
    // test must come before the object's own kind is read.
    if (RValue_Kind(&args[1]) != VALUE_OBJECT || args[1].pObj == nullptr ||
        args[1].pObj->kind != OBJECT_KIND_STRUCT) {
        Error_Raise("fx_set_parameters() - second parameter should be a parameter struct");
        return;
    }
    EffectInstance::SetParameters(e, args[1].pObj);
}

void F_FxSetSingleLayer(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Real(r, -1);
    if (!Count(argc, argc == 2, "fx_set_single_layer")) return;
    EffectInstance* e = Effect(argc, args, 0, "fx_set_single_layer", "first parameter");
    if (e == nullptr) return;
    const uint8_t on = Arg_GetBool(argc, args, 1) ? 1 : 0;
    // Passes one bool as raw data, so the byte only has to live through the call. The name must
    // match the one F_FxGetSingleLayer looks up, or the setting could not be read back.
    EffectInstance::SetParameterData(e, "vnAffectsSingleLayerOnly", EFFECT_PARAM_BOOL, 1, &on);
}

struct Row {
    const char* name;
    EffectBuiltinFn fn;
};
// A builtin is reachable by name only through a row here, so a new function needs one as well.
const Row kRows[] = {
    {"fx_create", F_FxCreate},
    {"fx_get_name", F_FxGetName},
    {"fx_get_parameter_names", F_FxGetParameterNames},
    {"fx_get_parameter", F_FxGetParameter},
    {"fx_get_parameters", F_FxGetParameters},
    {"fx_get_single_layer", F_FxGetSingleLayer},
    {"fx_set_parameter", F_FxSetParameter},
    {"fx_set_parameters", F_FxSetParameters},
    {"fx_set_single_layer", F_FxSetSingleLayer},
};

}  // namespace effect_builtins_cpp

// Compares names exactly, letter case included, in a linear scan; a null or unknown name gives
// null, which the caller must test before calling.
EffectBuiltinFn Effects_BuiltinBody(const char* name) {
    if (name == nullptr) return nullptr;
    for (const effect_builtins_cpp::Row& row : effect_builtins_cpp::kRows)
        if (std::strcmp(row.name, name) == 0) return row.fn;
    return nullptr;
}
