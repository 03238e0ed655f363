/*
 * Carries out the script-facing commands on instances and records requests to leave the current
 * room. Creation sets the owner, runs Pre-Create, copies in the creation struct and then runs
 * Create, so each step can rely on the one before. Destruction runs the events and sets flags and
 * counters, leaving the instance linked in its room. Room changes, restart and game end meet in
 * g_NewRoomRequest, where a later request can replace an earlier one, except that Room_Goto gives
 * way to a pending end or stop.
 */
#include "runner/Run/Commands.h"

#include <memory>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Object/Instance.h"
#include "runner/Object/Object.h"
#include "runner/Object/ObjectLists.h"
#include "runner/Platform/HashMap.h"
#include "runner/Room/Room.h"
#include "runner/Runner/GameImage.h"
#include "runner/Run/Events.h"
#include "runner/Run/RoomTransitions.h"
#include "runner/Run/Run_Main.h"
#include "runner/Script/ScriptServices.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/ScriptRef.h"
#include "runner/Variable/VariableAccess.h"

int32_t g_NewRoomRequest = kNewRoomRequestNone;
bool g_GameEndRunning = false;
bool g_DebuggerRestarting = false;
void (*g_DebugAddEventMessage)(const char* text, int32_t category) = nullptr;

namespace commands_cpp {

// Once the game-end list has run its count reads -1.
bool s_gameEndListRan = false;

// Instances made by a sequence carry these three flags together.
constexpr uint32_t kInstanceInSequence = (1u << 16) | (1u << 17) | (1u << 23);

// Without an owner the instance keeps its flags as they are. The three flags and the pointer are
// set together, and the barrier tells the collector about the new reference.
void SetOwner(CInstance* i, QXObjectBase* owner) {
    if (owner == nullptr) return;
    i->instanceFlags |= kInstanceInSequence;
    i->sequenceInstance = owner;
    GC_WriteBarrier(i, owner);
}

// Checks value kind, null and object kind in that order, so the cast is reached only for a script
// reference.
CScriptRef* MethodOf(const RValue* v) {
    if (RValue_Kind(v) != VALUE_OBJECT || v->pObj == nullptr || v->pObj->kind != OBJECT_KIND_SCRIPTREF) {
        return nullptr;
    }
    return static_cast<CScriptRef*>(v->pObj);
}

bool BoundTo(const CScriptRef* m, const QXObjectBase* self) {
    return RValue_Kind(&m->boundSelf) == VALUE_OBJECT && m->boundSelf.pObj == self;
}

// A copy of method m bound to self.
CScriptRef* CopyBound(const CScriptRef* m, QXObjectBase* self) {
    // The copy shares code, handlers and static struct with m and differs in its bound self. Each
    // object reference stored directly here gets a barrier; a field added to CScriptRef has to be
    // copied here as well.
    auto* copy = new CScriptRef(0, kDefaultMemberKindUnset);
    copy->interpretedCode = m->interpretedCode;
    copy->builtinFunction = m->builtinFunction;
    copy->compiledFunction = m->compiledFunction;
    RValue_Assign(&copy->functionValue, &m->functionValue);
    copy->staticStruct = m->staticStruct;
    copy->callHandler = m->callHandler;
    copy->constructHandler = m->constructHandler;
    copy->extensionFunctionId = m->extensionFunctionId;
    copy->prototype = m->prototype;
    RValue_FromObject(&copy->boundSelf, self);
    GC_WriteBarrier(copy, self);
    if (m->staticStruct != nullptr) GC_WriteBarrier(copy, m->staticStruct);
    return copy;
}

// Tests the started flag, so an instance counts as gone while its Destroy event is still running.
bool Gone(const CInstance* i) { return (i->instanceFlags & kInstanceDestroyStarted) != 0; }

// Destroy and Clean Up of an instance already known to be one.
void Destroy(CInstance* i) {
    if (Gone(i)) return;
    // Set before the events: a Destroy event that destroys its own instance again returns at the
    // check above instead of recursing.
    i->instanceFlags |= kInstanceDestroyStarted;
    Instance_PerformEvent(i, i, kEventDestroy, 0);
    Instance_PerformEvent(i, i, kEventCleanUp, 0);
    i->instanceFlags |= kInstanceDestroyed;
    ++g_RoomDeadCount;
    // Records which of the room's two lists now holds a dead instance. The deactivated flag is
    // read after the events, since they may have changed it.
    if ((i->instanceFlags & kInstanceDeactivated) != 0) g_RoomInactiveHasDead = true; else g_RoomActiveHasDead = true;
}

// Steps 2 to 6 of a change, on an instance.
void Change(CInstance* i, int32_t objectIndex, bool perform) {
    // Changing into the current object does nothing, not even the events.
    if (objectIndex == i->objectIndex) return;
    // An instance whose destruction has begun does not get Destroy and Clean Up a second time, for
    // example when it changes inside its own Destroy event.
    if (perform && !Gone(i)) {
        Instance_PerformEvent(i, i, kEventDestroy, 0);
        Instance_PerformEvent(i, i, kEventCleanUp, 0);
    }
    // Sits between the two pairs of events: the ones above run as the old object, the ones below
    // as the new one.
    i->ChangeObject(objectIndex);
    if (perform) {
        Instance_PerformEvent(i, i, kEventPreCreate, 0);
        Instance_PerformEvent(i, i, kEventCreate, 0);
    }
}

// The shared second half of both layer forms.
CInstance* CreateOnLayer(CLayer* layer, int32_t objectIndex, float x, float y, QXObjectBase* owner,
                         QXObjectBase* creationStruct) {
    CInstance* i = g_RunRoom->CreateInstanceOnLayer(x, y, layer, objectIndex);
    if (i == nullptr) return nullptr;
    SetOwner(i, owner);
    // When Pre-Create reports false, the struct is not applied, the created flag stays clear and
    // Create does not run, yet the instance is still returned.
    if (Instance_PerformEvent(i, i, kEventPreCreate, 0)) {
        // Applied between the events, so struct members override what Pre-Create set and Create
        // already sees them.
        Command_BindStructMethods(i, creationStruct);
        i->instanceFlags |= kInstanceCreated;
        Instance_PerformEvent(i, i, kEventCreate, 0);
    }
    return i;
}

}  // namespace commands_cpp

CInstance* Command_CreateInstanceDepth(int32_t objectIndex, float x, float y, float depth, QXObjectBase* owner,
                                       QXObjectBase* creationStruct) {
    // Tested before the object index, so without a running room even an unknown object gives null
    // with no error.
    if (g_RunRoom == nullptr) return nullptr;
    if (!Object_Exists(objectIndex)) {
        Error_Raise("Creating instance for non-existing object: %d", objectIndex);
        return nullptr;
    }
    CInstance* i = g_RunRoom->CreateInstanceAtDepth(x, y, depth, objectIndex);
    commands_cpp::SetOwner(i, owner);
    // Unlike the layer forms, this one ignores the result of Pre-Create and goes on to Create
    // either way.
    Instance_PerformEvent(i, i, kEventPreCreate, 0);
    Command_BindStructMethods(i, creationStruct);
    i->instanceFlags |= kInstanceCreated;
    Instance_PerformEvent(i, i, kEventCreate, 0);
    return i;
}

CInstance* Command_CreateInstanceLayer(int32_t objectIndex, float x, float y, int32_t layerId, QXObjectBase* owner,
                                       QXObjectBase* creationStruct) {
    if (!Object_Exists(objectIndex)) {
        Error_Raise("Creating instance for non-existing object: %d", objectIndex);
        return nullptr;
    }
    const RoomServices& services = Room_Services();
    // A missing room, a missing lookup hook and an unknown id all give a null layer and so end in
    // the same error.
    CLayer* layer = g_RunRoom != nullptr && services.layerFromId != nullptr ? services.layerFromId(g_RunRoom, layerId)
                                                                            : nullptr;
    if (layer == nullptr) {
        Error_Raise("instance_create_layer :: specified layer (%d) does not exist", layerId);
        return nullptr;
    }
    return commands_cpp::CreateOnLayer(layer, objectIndex, x, y, owner, creationStruct);
}

CInstance* Command_CreateInstanceLayerByName(int32_t objectIndex, float x, float y, const char* layerName,
                                             QXObjectBase* owner, QXObjectBase* creationStruct) {
    if (!Object_Exists(objectIndex)) {
        Error_Raise("Creating instance for non-existing object: %d", objectIndex);
        return nullptr;
    }
    const RoomServices& services = Room_Services();
    // The name is tested before the lookup, so a null name is reported as a layer that does not
    // exist, with empty quotes in the message.
    CLayer* layer = g_RunRoom != nullptr && services.layerFromName != nullptr && layerName != nullptr
                        ? services.layerFromName(g_RunRoom, layerName)
                        : nullptr;
    if (layer == nullptr) {
        Error_Raise("instance_create_layer :: specified layer \"%s\" does not exist",
                    layerName != nullptr ? layerName : "");
        return nullptr;
    }
    return commands_cpp::CreateOnLayer(layer, objectIndex, x, y, owner, creationStruct);
}

void Command_BindStructMethods(CInstance* instance, QXObjectBase* creationStruct) {
    if (instance == nullptr || creationStruct == nullptr || creationStruct->members == nullptr ||
        creationStruct->members->count == 0) {
        return;
    }
    // Keeps the struct alive through the loop, because the setters can run script code and with it
    // a collection.
    GCRootScope keepStruct(creationStruct);
    // The slots first: setters may run script code that changes the map.
    std::vector<int32_t> slots;
    slots.reserve(size_t(creationStruct->members->count));
    for (const VariableMapEntry& e : *creationStruct->members) slots.push_back(e.key);
    for (int32_t slot : slots) {
        RValue* member = creationStruct->FindVariableBySlot(slot);
        // An earlier setter may have removed this member since the slots were listed.
        if (member == nullptr) continue;
        RValue value;
        RValue_InitUnset(&value);
        // The setter gets a copy, because script code it runs could change the map and leave the
        // member pointer stale.
        RValue_Assign(&value, member);
        Variable_SetOnObject(instance, slot, kArrayIndexWhole, &value);
        RValue_Destroy(&value);
        // Looks up what the instance really stores under the slot. Nothing is found when the
        // setter kept the value elsewhere, and then there is nothing to rebind.
        RValue* own = instance->FindVariableBySlot(slot);
        if (own == nullptr) continue;
        CScriptRef* method = commands_cpp::MethodOf(own);
        // Methods bound to some other object, or to none, keep their binding.
        if (method == nullptr || !commands_cpp::BoundTo(method, creationStruct)) continue;
        CScriptRef* copy = commands_cpp::CopyBound(method, instance);
        RValue bound;
        RValue_FromObject(&bound, copy);
        // Replaces the method just stored with the copy bound to the instance, so the instance no
        // longer shares the struct's method object.
        RValue_Assign(own, &bound);
        GC_WriteBarrier(instance, copy);
        // The struct's own method now runs on the instance too.
        RValue_FromObject(&method->boundSelf, instance);
        // Because the original is rebound too, a second member holding the same method fails the
        // bound test on its turn, and the instance keeps the original there, by then bound to it.
        GC_WriteBarrier(method, instance);
    }
}

void Command_DestroyInstance(QXObjectBase* target) {
    CInstance* i = Instance_Of(target);
    if (i == nullptr) {
        Error_Raise("not an instance");
        return;
    }
    commands_cpp::Destroy(i);
}

bool g_RollbackSessionActive = false;
int32_t g_ManagedObjectLockDepth = 0;
const char* g_ManagedObjectLockReason = "";

void Instance_DestroyTarget(CInstance* self, CInstance* other, int32_t target, bool performEvent,
                            bool ignoreRollback) {
    // Bit 22: the held destroy runs the Destroy event.
    constexpr uint32_t kHeldDestroyRunsEvent = 1u << 22;
    InstanceIterator it;
    // The iterator resolves target relative to self and other, so one call can cover a single
    // instance or many.
    InstanceIterator_Begin(&it, target, self, other, false);
    for (CInstance* i = InstanceIterator_Current(&it); i != nullptr; i = InstanceIterator_Current(&it)) {
        const bool managed = (i->instanceFlags & kInstanceManaged) != 0;
        if (managed && g_ManagedObjectLockDepth > 0) {
            Error_Raise("Unable to destroy managed object during draw or destroy event and before the rollback "
                        "start event.");
        }
        // Dead and deactivated instances are passed over without events or counting.
        if ((i->instanceFlags & (kInstanceDestroyed | kInstanceDeactivated)) != 0) {
            // skipped
        } else if (!ignoreRollback && managed && g_RollbackSessionActive) {
            // A repeated request leaves the first one's frame and event choice in place, and the
            // counter goes up once per instance.
            if ((i->instanceFlags & kInstanceDestroyDeferred) == 0) {
                i->instanceFlags |= kInstanceDestroyDeferred;
                ++g_RoomDeferredDestroyCount;
                i->deferredDestroyFrame = g_RoomRollback.currentFrame;
                // Stores the caller's choice on the instance, because the destroy itself comes
                // later. The bit is cleared explicitly so that an old value cannot linger.
                if (performEvent) i->instanceFlags |= kHeldDestroyRunsEvent;
                else i->instanceFlags &= ~kHeldDestroyRunsEvent;
            }
        } else if (!performEvent) {
            Instance_PerformEvent(i, i, kEventCleanUp, 0);
            i->instanceFlags |= kInstanceDestroyed;
            ++g_RoomDeadCount;
            // The instance was active when it passed the test above, but its Clean Up event may
            // have deactivated it, so the flag is read again.
            if ((i->instanceFlags & kInstanceDeactivated) != 0) g_RoomInactiveHasDead = true;
            else g_RoomActiveHasDead = true;
        } else {
            commands_cpp::Destroy(i);
        }
        InstanceIterator_Advance(&it);
    }
}

void Command_PositionDestroy(float x, float y) {
    if (g_RunRoom == nullptr) return;
    for (CInstance* i = g_RunRoom->active.first; i != nullptr;) {
        // Read before the events run, so the walk does not depend on the links of an instance that
        // script code has just acted on.
        CInstance* next = i->roomNext;
        if (i->Collision_Point(x, y, true)) Command_DestroyInstance(i);
        i = next;
    }
}

void Command_ChangeInstance(QXObjectBase* target, int32_t objectIndex, bool perform) {
    // The object index is tested first, so with both arguments bad the error names the object and
    // not the target.
    if (!Object_Exists(objectIndex)) {
        Error_Raise("Asking to change into non-existing object: %d", objectIndex);
        return;
    }
    CInstance* i = Instance_Of(target);
    if (i != nullptr && objectIndex == i->objectIndex) return;
    if (i == nullptr) {
        Error_Raise("not an instance");
        return;
    }
    commands_cpp::Change(i, objectIndex, perform);
}

void Command_PositionChange(float x, float y, int32_t objectIndex, bool perform) {
    // One check before the walk covers each instance, which is why the loop can call the shared
    // Change directly.
    if (!Object_Exists(objectIndex)) {
        Error_Raise("Asking to change into non-existing object: %d", objectIndex);
        return;
    }
    if (g_RunRoom == nullptr) return;
    for (CInstance* i = g_RunRoom->active.first; i != nullptr;) {
        CInstance* next = i->roomNext;
        if (i->Collision_Point(x, y, true)) commands_cpp::Change(i, objectIndex, perform);
        i = next;
    }
}

void Room_Goto(int32_t room) {
    // End and stop are final for this function. A pending restart or room is not: asking for room
    // 3 and then room 5 in the same frame leaves 5.
    if (g_NewRoomRequest == kNewRoomRequestGameEnd || g_NewRoomRequest == kNewRoomRequestStop) {
        g_DebugConsole->Output("Unable to change room when exiting the game\n");
        return;
    }
    g_TransitionKind = 0;
    if (Room_Exists(room)) {
        g_NewRoomRequest = room;
        return;
    }
    Error_Raise("Unexisting room number: %d", room);
    // After an unknown room the stop code is left in the request, so later calls are refused by
    // the test at the top.
    g_NewRoomRequest = kNewRoomRequestStop;
}

// A restart is an ordinary request for the current index, so it is refused in the same cases as
// other room changes.
void Command_RoomRestart() { Room_Goto(g_RunRoomIndex); }

void Command_RoomGotoNext() {
    // Tested before Room_Next is asked, so that call is never made for the last room. Next follows
    // the room order, which need not be index + 1.
    if (g_RunRoomIndex == Room_Last()) {
        Error_Raise("Moving to next room after the last room.");
        g_NewRoomRequest = kNewRoomRequestStop;
        return;
    }
    Room_Goto(Room_Next(g_RunRoomIndex));
}

void Command_RoomGotoPrevious() {
    // The mirror of the case above: the first room has no predecessor, so the request becomes a
    // stop.
    if (g_RunRoomIndex == Room_First()) {
        Error_Raise("Moving to previous room before the first room.");
        g_NewRoomRequest = kNewRoomRequestStop;
        return;
    }
    Room_Goto(Room_Previous(g_RunRoomIndex));
}

void Command_GameEnd() {
    if (g_DebuggerRestarting) return;
    g_GameEndRunning = true;
    if (!commands_cpp::s_gameEndListRan) {
        // Set first: a game_end inside the list must not run it again.
        commands_cpp::s_gameEndListRan = true;
        const uint32_t* codes = Wad_GameEndCodes();
        const int32_t count = Wad_GameEndCodeCount();
        // The global object's instance serves as both self and other for the codes.
        CInstance* global = ScriptCall_Instance(g_GlobalObject);
        for (int32_t k = 0; codes != nullptr && k < count; ++k) {
            struct CodeDeleter {
                void operator()(CCode* c) const { CodeHook_Delete(c); }
            };
            // Owns the code for one turn of the loop, so it is deleted before the next one is
            // made.
            std::unique_ptr<CCode, CodeDeleter> code(CodeHook_New(int32_t(codes[k]), 0));
            RValue result;
            RValue_InitUnset(&result);
            // Declared after the code holder and therefore destroyed before it: the result is
            // released while the code that produced it still exists.
            struct Release {
                RValue* v;
                ~Release() { RValue_Destroy(v); }
            } release{&result};
            CodeHook_Execute(global, global, code.get(), &result, false);
        }
    }
    g_GameEndRunning = false;
    // Set after the list, so a room change requested by one of its codes is overwritten by the end
    // request.
    g_NewRoomRequest = kNewRoomRequestGameEnd;
}

void Command_ResetGameEnd() {
    // Lets the next Command_GameEnd run the list again; without it a newly loaded game would end
    // without its own codes.
    commands_cpp::s_gameEndListRan = false;
    g_GameEndRunning = false;
}

void Command_RestartGame() {
    // Assigned directly and not through Room_Goto, so it replaces whatever request is pending.
    g_NewRoomRequest = kNewRoomRequestRestart;
    // The message needs both a zero switch and an installed hook; the restart request stands
    // either way.
    if (g_General.notificationSwitch == 0 && g_DebugAddEventMessage != nullptr) {
        g_DebugAddEventMessage("Game restarted", 2);
    }
}
