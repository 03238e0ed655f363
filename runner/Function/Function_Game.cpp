// The instance builtins: creation at a depth or on a layer, copy, change,
// destroy, and the existence and find queries; and game_end.
#include "runner/Function/Function_Game.h"

#include "runner/Code/Arguments.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function.h"
#include "runner/Object/Instance.h"
#include "runner/Object/Object.h"
#include "runner/Object/ObjectLists.h"
#include "runner/Option/Options.h"
#include "runner/Room/Room.h"
#include "runner/Run/Commands.h"
#include "runner/Run/Events.h"
#include "runner/Run/InstanceQueues.h"
#include "runner/Run/Run_Main.h"
#include "runner/Win32/Win32_Main.h"

namespace function_game_cpp {

constexpr int32_t kNoone = -4;
constexpr uint32_t kNotLive = kInstanceDestroyed | kInstanceDeactivated | kInstanceDestroyDeferred;

void SetInstanceRef(RValue& r, int32_t id) {
    RValue_FreeIfCounted(&r);
    r.v64 = int64_t((uint64_t(kRefTypeInstance) << 32) | uint32_t(id));
    r.flags = 0;
    r.kind = VALUE_REF;
}

bool Live(const CInstance* i) { return (i->instanceFlags & kNotLive) == 0; }

// The optional fifth argument: a struct, undefined (none) or an error.
QXObjectBase* CreationStruct(int32_t argc, RValue* args) {
    if (argc < 5) return nullptr;
    const RValue* v = &args[4];
    if (RValue_Kind(v) == VALUE_UNDEFINED) return nullptr;
    QXObjectBase* s = Arg_GetStruct(argc, args, 4);
    if (s == nullptr) Error_Raise("argument 5 needs to be a struct");
    return s;
}

bool ObjectManaged(const CInstance* i) {
    return i->object != nullptr && (i->object->flags & kObjectFlagManaged) != 0;
}

}  // namespace function_game_cpp

namespace fg = function_game_cpp;

void F_InstanceCreateDepth(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    fg::SetInstanceRef(result, -1);
    if (argc < 4) {
        Error_Raise("Insufficient arguments for instance_create_depth");
        return;
    }
    QXObjectBase* s = fg::CreationStruct(argc, args);
    CInstance* i = Command_CreateInstanceDepth(Arg_GetInt32(argc, args, 3), Arg_GetFloat(argc, args, 0),
                                               Arg_GetFloat(argc, args, 1), float(Arg_GetInt32(argc, args, 2)),
                                               nullptr, s);
    if (i != nullptr) fg::SetInstanceRef(result, i->id);
}

void F_InstanceCreateLayer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    fg::SetInstanceRef(result, fg::kNoone);
    if (argc < 4) {
        Error_Raise("Insufficient arguments for instance_create_layer");
        return;
    }
    QXObjectBase* s = fg::CreationStruct(argc, args);
    const float x = Arg_GetFloat(argc, args, 0);
    const float y = Arg_GetFloat(argc, args, 1);
    const int32_t obj = Arg_GetInt32(argc, args, 3);
    if (g_RunRoom == nullptr) return;
    CInstance* i = args[2].kind == VALUE_STRING
                       ? Command_CreateInstanceLayerByName(obj, x, y, Arg_GetString(argc, args, 2), nullptr, s)
                       : Command_CreateInstanceLayer(obj, x, y, Arg_GetInt32(argc, args, 2), nullptr, s);
    if (i != nullptr) fg::SetInstanceRef(result, i->id);
}

void F_InstanceCopy(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
    RValue_FreeIfCounted(&result);
    RValue_FromReal(&result, -1.0);
    if (g_RunRoom == nullptr) return;
    if (self == nullptr || Instance_Of(ScriptCall_Object(self)) == nullptr) {
        Error_Raise("instance_copy : source is not an instance");
        return;
    }
    const int32_t id = ++g_InstanceIdCounter;
    auto* copy = new CInstance(self->x, self->y, id, self->objectIndex, true);
    copy->CopyFrom(self, false);
    copy->id = id;
    copy->instanceFlags &= ~kInstanceOnLayer;
    g_RunRoom->AddInstance(copy);
    if (Arg_GetBool(argc, args, 0)) {
        Instance_PerformEvent(copy, copy, kEventPreCreate, 0);
        copy->instanceFlags |= kInstanceCreated;
        Instance_PerformEvent(copy, copy, kEventCreate, 0);
    }
    fg::SetInstanceRef(result, copy->id);
}

void F_InstanceChange(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
    if (!g_OptionDeprecatedBuiltins) {
        Error_Raise("Calling instance_change when it is marked as deprecated");
        return;
    }
    CInstance* i = self != nullptr ? Instance_Of(ScriptCall_Object(self)) : nullptr;
    if (i == nullptr) {
        Error_Raise("instance_change() can only be called from an instance\n");
        return;
    }
    if (fg::ObjectManaged(i) && g_ManagedObjectLockDepth > 0) {
        Error_Raise("Unable to change managed object: %s",
                    g_ManagedObjectLockReason != nullptr ? g_ManagedObjectLockReason : "");
        return;
    }
    Command_ChangeInstance(i, Arg_GetInt32(argc, args, 0), Arg_GetBool(argc, args, 1));
}

void F_InstanceDestroy(RValue&, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    int32_t target = -1;
    bool perform = true;
    if (argc >= 1) {
        CInstance* i = RValue_Kind(&args[0]) == VALUE_OBJECT ? Instance_Of(args[0].pObj) : nullptr;
        target = i != nullptr ? i->id : Arg_GetInt32(argc, args, 0);
    }
    if (argc >= 2) perform = Arg_GetBool(argc, args, 1);
    Instance_DestroyTarget(self, other, target, perform, false);
}

bool Instance_ExistsTarget(CInstance* self, CInstance* other, int32_t target) {
    InstanceIterator it;
    InstanceIterator_Begin(&it, target, self, other, false);
    for (CInstance* i = InstanceIterator_Current(&it); i != nullptr; i = InstanceIterator_Current(&it)) {
        if (Instance_Of(ScriptCall_Object(i)) != nullptr && fg::Live(i)) return true;
        InstanceIterator_Advance(&it);
    }
    return false;
}

void F_InstanceExists(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    RValue_FreeIfCounted(&result);
    RValue_FromReal(&result, 0.0);
    if (argc < 1) return;
    const RValue* v = &args[0];
    int32_t target;
    switch (RValue_Kind(v)) {
        case VALUE_UNDEFINED:
        case VALUE_ARRAY: return;
        case VALUE_OBJECT: {
            CInstance* i = v->pObj != nullptr ? Instance_Of(v->pObj) : nullptr;
            if (i == nullptr) return;
            target = i->id;
            break;
        }
        case VALUE_REF: {
            const uint32_t type = RValue_RefType(v);
            if (type != kRefTypeInstance && type != kRefTypeAssetBase) return;
            target = RValue_RefIndex(v);
            break;
        }
        default: target = Arg_GetInt32(argc, args, 0);
    }
    if (Instance_ExistsTarget(self, other, target)) RValue_FromReal(&result, 1.0);
}

void F_InstanceFind(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    fg::SetInstanceRef(result, fg::kNoone);
    const int32_t target = Arg_GetInt32(argc, args, 0);
    const int32_t n = Arg_GetInt32(argc, args, 1);
    if (n < 0) return;
    int32_t counter = -1;
    InstanceIterator it;
    InstanceIterator_Begin(&it, target, self, other, false);
    for (CInstance* i = InstanceIterator_Current(&it); i != nullptr; i = InstanceIterator_Current(&it)) {
        if (Instance_Of(ScriptCall_Object(i)) != nullptr && fg::Live(i) && ++counter == n) {
            fg::SetInstanceRef(result, i->id);
            return;
        }
        InstanceIterator_Advance(&it);
    }
}

void F_InstanceIdGet(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    fg::SetInstanceRef(result, fg::kNoone);
    const int32_t n = Arg_GetInt32(argc, args, 0);
    if (g_RunRoom == nullptr || n < 0 || n >= g_RunRoom->active.count) return;
    CInstance* i = g_RunRoom->active.first;
    for (int32_t k = 0; k < n && i != nullptr; ++k) i = i->roomNext;
    if (i != nullptr) fg::SetInstanceRef(result, i->id);
}

void Game_End(int32_t argc, RValue* args) {
    if (argc >= 1) g_ExitCode = Arg_GetInt32(argc, args, 0);
    // From inside the game-end code the request stands already.
    if (g_GameEndRunning) return;
    Command_GameEnd();
    g_ReleaseConsole->Output("###game_end###%d\n", g_ExitCode);
}

void F_GameEnd(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) { Game_End(argc, args); }

void Builtins_RegisterGame() {
    Function_Add("instance_create_depth", F_InstanceCreateDepth, -1, 1);
    Function_Add("instance_create_layer", F_InstanceCreateLayer, -1, 1);
    Function_Add("instance_copy", F_InstanceCopy, 1, 1);
    Function_Add("instance_change", F_InstanceChange, 2, 1);
    Function_Add("instance_destroy", F_InstanceDestroy, -1, 1);
    Function_Add("instance_exists", F_InstanceExists, 1, 1);
    Function_Add("instance_find", F_InstanceFind, 2, 1);
    Function_Add("instance_id_get", F_InstanceIdGet, 1, 1);
    Function_Add("game_end", F_GameEnd, -1, 0);
}
