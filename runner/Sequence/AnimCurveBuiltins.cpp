/*
 * Implements the animcurve_* script functions and finds a body by its script name through
 * AnimCurve_BuiltinBody. The bodies that take arguments first store a failure value in the result,
 * then check the argument count and resolve the curve or channel, so an early return after an
 * error leaves that value in place. A curve arrives either as a struct, accepted by its object
 * kind, or as a handle resolved through the table of CAnimCurveManager. That table is the state
 * the bodies share; channels and points made here are not entered in it.
 */
#include "runner/Sequence/AnimCurveBuiltins.h"

#include <cstring>

#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Sequence/AnimCurve.h"
#include "runner/Variable/QXObjectBase.h"

namespace anim_curve_builtins {

// Type code a curve ref carries in its high word; the low byte, 0x0A, is asset kind 10.
constexpr uint32_t kRefTypeAnimCurve = 0x0100000A;

// Null can mean two things here: the value is no object, or it is an object value holding a null
// pointer. Callers treat both as a bad argument.
QXObjectBase* ObjectArg(const RValue& v) { return RValue_Kind(&v) == VALUE_OBJECT ? v.pObj : nullptr; }

// A struct of kind 11 is the curve; any other value is a handle read
// against the curve count (range-checked).
CAnimCurve* FindCurve(int32_t argc, RValue* args, int32_t i) {
    if (RValue_Kind(&args[i]) == VALUE_OBJECT) {
        QXObjectBase* o = args[i].pObj;
        // The kind test is what makes the downcast valid. A struct of another kind gives null at
        // once and is not tried as a handle.
        return o != nullptr && o->kind == OBJECT_KIND_ANIMCURVE ? static_cast<CAnimCurve*>(o) : nullptr;
    }
    const int32_t index =
        Arg_GetRef(argc, args, i, kRefTypeAnimCurve, CAnimCurveManager::GetCount(), nullptr, false, false);
    return CAnimCurveManager::GetCurve(index);
}

// Whether the curve is the one listed in its slot.
bool Known(const CAnimCurve* curve) {
    // A curve struct can outlive its listing, as a script may still hold it after
    // animcurve_destroy. Comparing the slot's content with the pointer also rejects a curve whose
    // old slot now belongs to another one.
    return curve != nullptr && curve->index >= 0 && CAnimCurveManager::GetCurve(curve->index) == curve;
}

void F_AnimCurveCreate(RValue& r, CInstance*, CInstance*, int32_t, RValue*) {
    RValue_SetReal(&r, -1.0);
    CAnimCurve* curve = CAnimCurveManager::NewCurve();
    if (curve == nullptr) {
        Error_Raise("animcurve_create() - could not create new curve");
        return;
    }
    RValue_FromObject(&r, curve);
}

void F_AnimCurveDestroy(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&r, -1.0);
    if (argc != 1) {
        Error_Raise("animcurve_destroy() - requires a curve ID or object");
        return;
    }
    CAnimCurve* curve = FindCurve(argc, args, 0);
    // Known also covers the null FindCurve returns for a wrong struct, so editorFlag below is read
    // only from a listed curve.
    if (!Known(curve)) {
        Error_Raise("animcurve_destroy() - specified curve not valid");
        return;
    }
    // SetLoaded gives this flag to the curves of the game data; only curves without it can be
    // destroyed from script.
    if (curve->editorFlag != 0) {
        Error_Raise("animcurve_destroy() - can't delete a curve created in the IDE");
        return;
    }
    // The result stays -1 on success too, so a script can't tell success from failure by it.
    CAnimCurveManager::DestroyCurve(curve);
}

void F_AnimCurveExists(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&r, -1.0);
    if (argc != 1) {
        Error_Raise("animcurve_exists() - requires an animcurve ID or struct");
        return;
    }
    bool exists = false;
    if (RValue_Kind(&args[0]) == VALUE_OBJECT) {
        QXObjectBase* o = args[0].pObj;
        // A curve struct that is no longer listed counts as not existing, though the object itself
        // is still there.
        exists = o != nullptr && o->kind == OBJECT_KIND_ANIMCURVE && Known(static_cast<CAnimCurve*>(o));
    } else {
        // Read without a range check or type messages.
        // A curve ref carries its type code in the high word: the index is the low one.
        const int64_t value = Arg_GetRefValue(argc, args, 0, kRefTypeAnimCurve, true);
        const int64_t index = value & 0xFFFFFFFF;
        // Example: the ref 0x0100000A00000003 masks to index 3. The sign is tested on the full
        // value because the mask hides it: -4294967295 would otherwise pass as index 1. The upper
        // bound keeps the cast to int32_t from turning a large low word into a negative index.
        exists = value >= 0 && index <= 0x7FFFFFFF && AnimCurve_Exists(int32_t(index));
    }
    RValue_SetReal(&r, exists ? 1.0 : 0.0);
}

void F_AnimCurveGet(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&r, -1.0);
    if (argc != 1) {
        Error_Raise("animcurve_get() - requires a curve ID");
        return;
    }
    CAnimCurve* curve = FindCurve(argc, args, 0);
    // Only null is refused: unlike animcurve_destroy, this hands back a curve struct even when it
    // is no longer listed.
    if (curve == nullptr) {
        Error_Raise("animcurve_get() - specified curve not valid");
        return;
    }
    RValue_FromObject(&r, curve);
}

// Returns the position of the first channel whose name matches exactly, case included, or -1. With
// duplicate names the later channels can be reached only by index. Null channels and channels
// without a name are skipped, but they still count in the positions.
int32_t ChannelByName(const CAnimCurve* curve, const char* name) {
    for (size_t i = 0; i < curve->channels.size(); ++i) {
        const CAnimCurveChannel* ch = curve->channels[i];
        if (ch != nullptr && ch->name != nullptr && std::strcmp(ch->name, name) == 0) return int32_t(i);
    }
    return -1;
}

void F_AnimCurveGetChannel(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&r, -1.0);
    if (argc != 2) {
        Error_Raise("animcurve_get_channel() - wrong number of arguments");
        return;
    }
    CAnimCurve* curve = nullptr;
    if (RValue_Kind(&args[0]) == VALUE_OBJECT) {
        QXObjectBase* o = args[0].pObj;
        if (o == nullptr || o->kind != OBJECT_KIND_ANIMCURVE) {
            Error_Raise("animcurve_get_channel() - invalid object specified as curve object (either null or wrong type)");
            return;
        }
        curve = static_cast<CAnimCurve*>(o);
    } else {
        curve = CAnimCurveManager::GetCurve(Arg_GetInt32(argc, args, 0));
        // A handle that finds no curve returns -1 without raising an error, while a bad struct
        // above raises one.
        if (curve == nullptr) return;
    }
    if (RValue_Kind(&args[1]) == VALUE_STRING) {
        const char* name = RValue_StringText(&args[1]);
        // An unknown name is a quiet -1 so that scripts can probe for a channel; a bad index below
        // raises an error instead.
        const int32_t at = name != nullptr ? ChannelByName(curve, name) : -1;
        if (at >= 0) RValue_FromObject(&r, curve->channels[size_t(at)]);
        return;
    }
    const int32_t index = Arg_GetInt32(argc, args, 1);
    if (index < 0 || index >= int32_t(curve->channels.size())) {
        Error_Raise("animcurve_get_channel() - specified channel index out of range");
        return;
    }
    CAnimCurveChannel* ch = curve->channels[size_t(index)];
    if (ch == nullptr) {
        Error_Raise("animcurve_get_channel() - specified channel is invalid");
        return;
    }
    RValue_FromObject(&r, ch);
}

void F_AnimCurveGetChannelIndex(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&r, -1.0);
    if (argc != 2) {
        Error_Raise("animcurve_get_channel_index() - wrong number of arguments");
        return;
    }
    CAnimCurve* curve = FindCurve(argc, args, 0);
    if (curve == nullptr) {
        Error_Raise("animcurve_get() - specified curve not valid");
        return;
    }
    if (RValue_Kind(&args[1]) != VALUE_STRING) {
        Error_Raise("animcurve_get_channel() - second parameter must be channel name");
        return;
    }
    const char* name = RValue_StringText(&args[1]);
    RValue_SetReal(&r, name != nullptr ? double(ChannelByName(curve, name)) : -1.0);
}

void F_AnimCurveChannelEvaluate(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // Failure gives 0 here, not -1, since the result is a curve value and not a handle.
    RValue_SetReal(&r, 0.0);
    if (argc != 2) {
        Error_Raise("animcurve_channel_evaluate() - wrong number of arguments");
        return;
    }
    QXObjectBase* o = ObjectArg(args[0]);
    if (o == nullptr || o->kind != OBJECT_KIND_ANIMCURVE_CHANNEL) {
        Error_Raise("animcurve_channel_evaluate() - first parameter is not valid animation curve channel");
        return;
    }
    RValue_SetReal(&r, double(static_cast<CAnimCurveChannel*>(o)->Evaluate(Arg_GetFloat(argc, args, 1))));
}

void F_AnimCurveChannelNew(RValue& r, CInstance*, CInstance*, int32_t, RValue*) {
    // The new channel belongs to no curve and has no points; it starts as linear with 16
    // iterations. A script attaches it through a curve's channels property.
    RValue_FromObject(&r, new CAnimCurveChannel());
}

void F_AnimCurvePointNew(RValue& r, CInstance*, CInstance*, int32_t, RValue*) {
    RValue_FromObject(&r, new CCurvePoint());
}

struct Row {
    const char* name;
    BuiltinScriptFn function;
};
constexpr Row kRows[] = {
    {"animcurve_create", F_AnimCurveCreate},
    {"animcurve_destroy", F_AnimCurveDestroy},
    {"animcurve_exists", F_AnimCurveExists},
    {"animcurve_get", F_AnimCurveGet},
    {"animcurve_get_channel", F_AnimCurveGetChannel},
    {"animcurve_get_channel_index", F_AnimCurveGetChannelIndex},
    {"animcurve_channel_evaluate", F_AnimCurveChannelEvaluate},
    {"animcurve_channel_new", F_AnimCurveChannelNew},
    {"animcurve_point_new", F_AnimCurvePointNew},
};

}  // namespace anim_curve_builtins

// Compares the names one by one, so the order of the rows doesn't matter. The name must not be
// null, because strcmp reads it.
BuiltinScriptFn AnimCurve_BuiltinBody(const char* name) {
    for (const anim_curve_builtins::Row& r : anim_curve_builtins::kRows)
        if (std::strcmp(r.name, name) == 0) return r.function;
    return nullptr;
}
