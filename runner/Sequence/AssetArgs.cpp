/*
 * Turns a script argument into a curve or sequence object. A struct is judged by its kind alone;
 * other values, apart from sequence names, are read as references and looked up in the manager's
 * table.
 */
#include "runner/Sequence/AssetArgs.h"

#include "runner/Code/Arguments.h"
#include "runner/Code/RValue.h"
#include "runner/Run/Asset.h"
#include "runner/Sequence/AnimCurve.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Variable/QXObjectBase.h"

namespace asset_args {

constexpr uint32_t kRefTypeSequence = kRefTypeAssetBase + ASSET_SEQUENCE;
constexpr uint32_t kRefTypeAnimCurve = kRefTypeAssetBase + ASSET_ANIMATION_CURVE;

// Indices are checked against the tables' capacities.
int32_t AnimCurveCount() { return CAnimCurveManager::GetCapacity(); }
int32_t SequenceCount() { return CSequenceManager::GetSequenceCapacity(); }

// Reports through wasStruct that the argument was a struct even when null is returned, so that
// callers stop there and don't read a struct of the wrong kind as an index.
QXObjectBase* StructOfKind(const RValue* v, int32_t objectKind, bool* wasStruct) {
    *wasStruct = RValue_Kind(v) == VALUE_OBJECT;
    if (!*wasStruct || v->pObj == nullptr) return nullptr;
    return v->pObj->kind == objectKind ? v->pObj : nullptr;
}

}  // namespace asset_args

void* Arg_GetAnimCurve(int32_t argc, const RValue* args, int32_t i) {
    using namespace asset_args;
    // An i outside the arguments skips the direct access and is left to Arg_GetRef.
    if (i >= 0 && i < argc) {
        bool wasStruct = false;
        QXObjectBase* s = StructOfKind(&args[i], OBJECT_KIND_ANIMCURVE, &wasStruct);
        if (wasStruct) return s;
    }
    // Capacity can exceed the listed curves: three calls of NewCurve on an empty table grow it to
    // 4, so index 3 passes the range check though its slot is empty.
    const int32_t count = AnimCurveCount();
    const int32_t index = Arg_GetRef(argc, args, i, kRefTypeAnimCurve, count, nullptr, false, false);
    return CAnimCurveManager::GetCurve(index);
}

void* Arg_GetSequence(int32_t argc, const RValue* args, int32_t i) {
    using namespace asset_args;
    if (i >= 0 && i < argc) {
        bool wasStruct = false;
        QXObjectBase* s = StructOfKind(&args[i], OBJECT_KIND_SEQUENCE, &wasStruct);
        if (wasStruct) return s;
        // By name: the first sequence asset of that name.
        if (RValue_Kind(&args[i]) == VALUE_STRING) {
            const char* name = RValue_StringText(&args[i]);
            // A string ends here, found or not; it is not tried as an index.
            return name != nullptr ? static_cast<QXObjectBase*>(CSequenceManager::FindSequenceByName(name)) : nullptr;
        }
    }
    const int32_t count = SequenceCount();
    const int32_t index = Arg_GetRef(argc, args, i, kRefTypeSequence, count, nullptr, false, false);
    return static_cast<QXObjectBase*>(CSequenceManager::GetSequence(index));
}
