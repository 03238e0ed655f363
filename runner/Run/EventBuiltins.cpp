// The builtins that run events by hand, read and set alarms, read and set the
// game speed, and steer and inspect the collector. The dispatch, the alarms,
// the speed and the collector live elsewhere; these only pass arguments on.
#include "runner/Run/EventBuiltins.h"

#include "runner/Code/Arguments.h"
#include "runner/Code/Array.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Object/Object.h"
#include "runner/Run/Events.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/JSObject.h"

namespace event_builtins {

// Sub-type of the first user event among the Other events. event_user(3) runs sub-type 10 + 3 =
// 13, which Event_GetName prints as "Other Event: User Defined 3".
constexpr int32_t kUserEventBase = 10;

void SetReal(RValue& r, double d) { RValue_SetReal(&r, d); }

// A builtin may be called with a struct as self, so the pointer need not lead to a room instance.
// The kind is read through the QXObjectBase base before any CInstance member is used, and a null
// self answers false.
bool IsInstance(CInstance* self) {
    return self != nullptr && static_cast<QXObjectBase*>(self)->kind == OBJECT_KIND_INSTANCE;
}

// The result is false when a filter held the event back, and true when it was let through, even if
// the object has no handler for it. Instance_PerformEvent catches a script exception that leaves
// the event, so the calling script does not get it.
void F_EventPerform(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    const int32_t type = Arg_GetInt32(argc, args, 0);
    const int32_t number = Arg_GetInt32(argc, args, 1);
    RValue_SetBool(&result, Instance_PerformEvent(self, other, type, number));
}

// Looks the handler up in the given object type while self stays the instance it runs on.
// PerformEvent is called directly, so a script exception from the handler passes on to the caller,
// unlike in event_perform.
void F_EventPerformObject(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    const int32_t object = Arg_GetInt32(argc, args, 0);
    const int32_t type = Arg_GetInt32(argc, args, 1);
    const int32_t number = Arg_GetInt32(argc, args, 2);
    RValue_SetBool(&result, PerformEvent(self, other, object, type, number, false));
}

// The dispatch's true or false is dropped here, so a script cannot tell a filtered user event from
// one that ran.
void F_EventUser(RValue&, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    Instance_PerformEvent(self, other, kEventOther, kUserEventBase + Arg_GetInt32(argc, args, 0));
}

// Climbs from the object that defined the running handler, not from self's own type. With child,
// middle and base objects, a call in the child's handler runs the middle's; RunEvent then records
// the middle as current, so a call there reaches the base. Starting from self's type would run the
// middle's handler again and again up to the nesting limit.
void F_EventInherited(RValue&, CInstance* self, CInstance* other, int32_t, RValue*) {
    if (!Object_Exists(g_CurrentEventObject)) {
        Error_Raise("Attempt to dispatch event on non-instance object");
        return;
    }
    // The parent's event list already holds what the parent inherits, so one
    // step up finds the nearest ancestor's handler.
    const CObject* owner = Object_FindByIndex(g_CurrentEventObject);
    // Type and number are passed by value, so the nested event may overwrite the globals. A
    // negative parentIndex finds no object, and PerformEvent then runs nothing.
    PerformEvent(self, other, owner->parentIndex, g_CurrentEventType, g_CurrentEventNumber, false);
}

void F_AlarmGet(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
    // GetAlarm belongs to CInstance, so a struct has to be turned away before the call.
    if (!IsInstance(self)) {
        Error_Raise("alarm_get() can only be called from an instance\n");
        return;
    }
    SetReal(result, self->GetAlarm(Arg_GetInt32(argc, args, 0)));
}

void F_AlarmSet(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
    if (!IsInstance(self)) {
        Error_Raise("alarm_set() can only be called from an instance\n");
        return;
    }
    self->SetAlarm(Arg_GetInt32(argc, args, 0), Arg_GetInt32(argc, args, 1));
}

void F_GameGetSpeed(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const double fps = GameSpeed_GetFPS(&g_GameSpeed);
    // Argument 0 equal to 0 asks for frames per second, any other value for the length of a frame
    // in microseconds: at 50 fps that is 1000000 / 50 = 20000.
    SetReal(result, Arg_GetInt32(argc, args, 0) == 0 ? fps : 1000000.0 / fps);
}

void F_GameSetSpeed(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // The speed is read as a real so that a fraction such as 59.94 gets through; the second
    // argument goes on unchanged.
    GameSpeed_SetFromScript(&g_GameSpeed, Arg_GetReal(argc, args, 0), Arg_GetInt32(argc, args, 1));
}

// Only leaves a request in the globals. Nothing has been collected yet when this returns.
void F_GcCollect(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
    g_GCCollectRequested = true;
    g_GCNextGeneration = 3;
}

// Changes the automatic switch alone; a request already left by gc_collect stays in place.
void F_GcEnable(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    g_GCAutomatic = Arg_GetBool(argc, args, 0);
}

void F_GcIsEnabled(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    SetReal(result, g_GCAutomatic ? 1.0 : 0.0);
}

void F_GcTargetFrameTime(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    g_GCTargetStepTime = Arg_GetInt64(argc, args, 0);
}

void F_GcGetTargetFrameTime(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    // The fields are written by hand below, so a counted value still in result must be released
    // first or its reference would be lost. An int64 keeps every digit, where a real is exact only
    // up to 2^53.
    RValue_FreeIfCounted(&result);
    result.v64 = g_GCTargetStepTime;
    result.flags = 0;
    result.kind = VALUE_INT64;
}

void F_GcGetStats(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    RValue_NewStruct(&result);
    Struct_SetupPlainObject(&result);
    QXObjectBase* stats = result.pObj;
    const int32_t g = g_GCLastGeneration;
    // The range tests come before the index into g_GCGenerations. Without a completed step there
    // is no record, and the three figures taken from it are reported as 0, while
    // generation_collected still gives the raw number.
    const bool complete = g >= 0 && g < kGCGenerationCount && g_GCStepCompleted;
    const GCGeneration* record = complete ? &g_GCGenerations[g] : nullptr;
    stats->AddReal("objects_touched", record != nullptr ? record->survivors : 0, 0);
    stats->AddReal("objects_collected", record != nullptr ? record->freed : 0, 0);
    stats->AddReal("traversal_time", record != nullptr ? static_cast<double>(record->time) : 0.0, 0);
    stats->AddReal("collection_time", static_cast<double>(GC_GetThreadCollectionTime()), 0);
    stats->AddReal("gc_frame", g_GCStepCounter, 0);
    stats->AddReal("generation_collected", g_GCLastGeneration, 0);
    stats->AddReal("num_generations", kGCGenerationCount, 0);

    int32_t counts[kGCGenerationCount] = {};
    int32_t seen = 0;
    // Stops once as many live slots were met as the table counts, so a large table with few
    // objects is not walked to its end. A live slot is counted as seen before its generation is
    // checked, so an object outside the range cannot upset that stop.
    for (int32_t slot = 0; slot < g_ObjectTable.capacity && seen < g_ObjectTable.count; ++slot) {
        if (!ObjectTable_IsLive(slot)) continue;
        ++seen;
        const QXObjectBase* o = g_ObjectTable.slots[slot];
        if (o != nullptr && o->generation >= 0 && o->generation < kGCGenerationCount) ++counts[o->generation];
    }
    RValue array{};
    array.pRefArray = Array_Create();
    array.pRefArray->ownerStamp = g_ArrayOwnerStamp;
    array.flags = 0;
    array.kind = VALUE_ARRAY;
    // Element i holds the number of live objects in generation i, so the array has an entry for a
    // generation without objects too.
    for (int32_t i = 0; i < kGCGenerationCount; ++i) {
        RValue n{};
        RValue_SetReal(&n, counts[i]);
        Array_SetElement(&array, &n, nullptr, i);
    }
    stats->Add("num_objects_in_generation", &array, 0);
    // Gives back this function's own hold on the array, which must last until Add has been given
    // it.
    RValue_FreeIfCounted(&array);
}

}  // namespace event_builtins

void Builtins_RegisterEvents() {
    using namespace event_builtins;
    Function_Add("event_perform", F_EventPerform, 2, 1);
    Function_Add("event_perform_object", F_EventPerformObject, 3, 1);
    Function_Add("event_user", F_EventUser, 1, 1);
    Function_Add("event_inherited", F_EventInherited, 0, 1);
    Function_Add("alarm_get", F_AlarmGet, 1, 1);
    Function_Add("alarm_set", F_AlarmSet, 2, 1);
    Function_Add("game_get_speed", F_GameGetSpeed, 2, 1);
    Function_Add("game_set_speed", F_GameSetSpeed, 2, 1);
    Function_Add("gc_collect", F_GcCollect, 0, 1);
    Function_Add("gc_enable", F_GcEnable, 1, 1);
    Function_Add("gc_is_enabled", F_GcIsEnabled, 0, 1);
    Function_Add("gc_target_frame_time", F_GcTargetFrameTime, 1, 1);
    Function_Add("gc_get_target_frame_time", F_GcGetTargetFrameTime, 1, 1);
    Function_Add("gc_get_stats", F_GcGetStats, 0, 1);
}
