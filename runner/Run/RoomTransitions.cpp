/*
 * Ends the running room, starts the next one and carries instances between them, for room switches
 * as well as for game start, restart and end. Run_RoomEnd gathers the carried instances into a
 * list, then either keeps the room in its slot or deletes it. Run_RoomStart builds or revives the
 * target room, places the carried instances and runs the creation and start events. A change is
 * asked for through g_NewRoomRequest, which Run_HandleNewRoom acts on. Subsystems such as cameras,
 * layers and input take part through optional service hooks, each tested for null before its call.
 */
#include "runner/Run/RoomTransitions.h"
#include "runner/Debug/DebuggerHooks.h"
#include "runner/Font/GraphicsText.h"

#include "runner/IO/HighScore.h"

#include <cmath>
#include <cstdio>

#include "runner/Code/Console.h"
#include "runner/Sound/Audio_Interface.h"
#include "runner/Code/Exception.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Object/CollisionTree.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Object/InstanceQueues.h"
#include "runner/Object/Object.h"
#include "runner/Object/ObjectLists.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Platform/cArray.h"
#include "runner/Room/Room.h"
#include "runner/Runner/GameImage.h"
#include "runner/Run/Commands.h"
#include "runner/Run/Events.h"
#include "runner/Run/FrameOrder.h"
#include "runner/Run/GameState.h"
#include "runner/Script/ScriptServices.h"
#include "runner/Variable/JSObject.h"
#include "runner/Win32/Win32_Process.h"

int32_t g_RunRoomIndex = -1;

const RoomServices& Room_Services();

namespace room_transitions {

RunTransitionServices s_services{};

// The live copy of each room entered and kept; a cleared slot deletes its
// room. Never destroyed at exit: a room's teardown runs events, which must
// not happen while the process takes its statics down.
cOwningArrayDelete<CRoom>& Copies() {
    static auto* copies = new cOwningArrayDelete<CRoom>();
    return *copies;
}

// The persistent list and its layer names; the list keeps its instances
// alive in the collector's container until they are placed.
cArray<CInstance*> s_persistent;
// Runs parallel to s_persistent: entry k is the layer name of instance k, or null. The strings are
// owned here and freed with VN_FREE.
cArray<char*> s_layerNames;
// The entries in use, which can be fewer than the arrays' length because those grow with spare
// slots.
int32_t s_persistentCount = 0;

constexpr uint32_t kAnyCollisionSpace = kInstanceCollisionSpace1 | kInstanceCollisionSpace2;

bool InSpace(const CInstance* i) { return (i->instanceFlags & kAnyCollisionSpace) != 0; }

// The active lists are brought up to date first, then the dead instances are removed. The room is
// tested afterwards because there may be none running.
void UpdateAndFree(bool nextFrame) {
    UpdateActiveLists();
    if (g_RunRoom != nullptr) g_RunRoom->RemoveDeadInstances(nextFrame);
}

void FreeNames() {
    for (int32_t k = 0; k < s_layerNames.Length(); ++k) VN_FREE(s_layerNames[k]);
    s_layerNames.Clear();
}

// Takes an instance out of a room without freeing it: off the room's lists,
// the id map and its object's lists (it finds its object again when placed).
void TakeOutOfRoom(CRoom* room, CInstance* i) {
    InstanceIdMap_Remove(i);
    room->ForgetInstance(i);
    // Once off the room's lists the instance is reachable only from the carried list, so the
    // collector's container has to hold it until it is placed.
    if (g_GCActive) AddGlobalObject(i);
    i->Unlink();
}

// Runs a room definition's code for an instance (or the room's own code
// with a struct) with the given current event, as event code does.
void RunCode(CCode* code, CInstance* self, int32_t object, int32_t type, int32_t number) {
    // Event code reads these three globals, and this may run inside another event, so the outer
    // values are saved and put back at the end.
    const int32_t savedType = g_CurrentEventType, savedNumber = g_CurrentEventNumber,
                  savedObject = g_CurrentEventObject;
    g_CurrentEventType = type;
    g_CurrentEventNumber = number;
    g_CurrentEventObject = object;
    RValue result;
    RValue_InitUnset(&result);
    try {
        // The exception is caught here so that, if the handler returns, the event globals are
        // still restored.
        CodeHook_Execute(self, self, code, &result, false);
    } catch (QXVNLException& e) {
        RValue_Destroy(&result);
        Exception_HandleUnhandled(e);
    }
    RValue_Destroy(&result);
    g_CurrentEventType = savedType;
    g_CurrentEventNumber = savedNumber;
    g_CurrentEventObject = savedObject;
}

// A creation code of the room definition runs while the room exists and no
// room change is pending, unless the instance goes on with it.
bool CodeMayRun(const CCode* code, const CRoom* room, const CInstance* i) {
    // The room is compared first: code that ran earlier may have replaced the running room, and
    // then no creation code of this one may run.
    if (code == nullptr || g_RunRoom != room) return false;
    return g_NewRoomRequest == kNewRoomRequestNone || (i->instanceFlags & kInstancePersistent) != 0 ||
           room->persistent != 0 || InSpace(i);
}

void ReportMemory() { MemoryManager::DumpMemory(nullptr, nullptr, false); }

// With the collector active, leaving its container is enough and the collector frees the instance
// later. Without it nobody else would, so it is deleted here.
void ReleaseCarried(CInstance* i) {
    if (g_GCActive) {
        RemoveGlobalObject(i);
    } else {
        delete i;
    }
}

}  // namespace room_transitions

void Run_SetTransitionServices(const RunTransitionServices* services) {
    room_transitions::s_services = services != nullptr ? *services : RunTransitionServices{};
}

const RunTransitionServices& Run_TransitionServices() { return room_transitions::s_services; }

// Accepts the special requests and the index of a room that exists. Run_Start treats -2 like no
// request and begins with the first room.
bool Run_IsValidRoomRequest(int32_t request) {
    switch (request) {
        case kNewRoomRequestNone:
        case -2:
        case kNewRoomRequestGameEnd:
        case kNewRoomRequestRestart:
        case kNewRoomRequestStop: return true;
        default: return Room_Exists(request);
    }
}

CRoom* Run_RoomCopy(int32_t index) {
    cOwningArrayDelete<CRoom>& s_copies = room_transitions::Copies();
    return index >= 0 && index < s_copies.Length() ? s_copies[index] : nullptr;
}

void Run_FreeRoomCopies() {
    using namespace room_transitions;
    cOwningArrayDelete<CRoom>& s_copies = Copies();
    s_copies.Clear();
    // The room this named may just have been deleted with its slot.
    g_RunRoom = nullptr;
    g_RunRoomIndex = -1;
    for (int32_t k = 0; k < s_persistentCount; ++k) {
        if (s_persistent[k] != nullptr) ReleaseCarried(s_persistent[k]);
    }
    s_persistent.Clear();
    FreeNames();
    s_persistentCount = 0;
}

int32_t Run_RoomCopyCount() { return room_transitions::Copies().Length(); }

// Replaces the whole set of kept rooms. The CRoom pointers pass into the owning array and are
// deleted by it later; the rooms array itself is only read. A current index outside the range
// leaves no room running.
void Run_ReplaceRoomCopies(CRoom** rooms, int32_t count, int32_t current) {
    using namespace room_transitions;
    cOwningArrayDelete<CRoom>& s_copies = Copies();
    for (int32_t k = 0; k < s_persistentCount; ++k) {
        if (s_persistent[k] != nullptr) ReleaseCarried(s_persistent[k]);
    }
    s_persistent.Clear();
    FreeNames();
    s_persistentCount = 0;
    // Has to happen before the instances below are freed, since clearing the queues writes to the
    // flags of the instances they hold.
    Run_ClearPendingChanges();
    CRoom* const running = g_RunRoom;
    // Starts true when no room is running, so the extra step for a running room outside the kept
    // set is passed over.
    bool runningIsCopy = running == nullptr;
    for (int32_t k = 0; k < s_copies.Length(); ++k) {
        CRoom* room = s_copies[k];
        if (room == nullptr) continue;
        runningIsCopy = runningIsCopy || room == running;
        // Freed first, so that the room's teardown runs no Clean Up event.
        g_RunRoom = room;
        room->FreeActiveInstances(false);
        room->FreeDeactivatedInstances(false);
    }
    if (!runningIsCopy) {
        running->FreeActiveInstances(false);
        running->FreeDeactivatedInstances(false);
    }
    g_RunRoom = nullptr;
    s_copies.Clear();
    CollisionTree_Reset();
    // These counters describe instances of the rooms just deleted, so they start again from
    // nothing.
    g_RoomDeadCount = 0;
    g_RoomActiveHasDead = g_RoomInactiveHasDead = false;

    s_copies.SetLength(count);
    for (int32_t k = 0; k < count; ++k) s_copies[k] = rooms[k];
    g_RunRoomIndex = current;
    CRoom* room = current >= 0 && current < count ? rooms[current] : nullptr;
    g_RunRoom = room;
    if (room == nullptr) return;
    const RoomServices& layers = Room_Services();
    // The new rooms come with their instances linked, but the outside tables do not know them yet:
    // id map, object lists, layers and collision tree are filled here for the current room.
    for (CInstance* i = room->active.first; i != nullptr; i = i->roomNext) {
        if (Instance_FindById(i->id) == nullptr) InstanceIdMap_Add(i);
        if (i->object == nullptr) i->object = Object_FindByIndex(i->objectIndex);
        if (i->object != nullptr) CObject::AddInstance(i->object, i);
        if (layers.addInstance != nullptr) layers.addInstance(room, i);
        // The flag may still be set from the instance's earlier state, while the tree was just
        // reset and does not hold it.
        i->instanceFlags &= ~kInstanceInCollisionTree;
        Room_InheritCollisionFlags(i);
        CollisionTree_AddInstance(i);
    }
    // Deactivated instances lose their tree flag but are not put into the object lists or the
    // tree.
    for (CInstance* i = room->deactivated.first; i != nullptr; i = i->roomNext) {
        i->instanceFlags &= ~kInstanceInCollisionTree;
    }
    CollisionTree_Rebuild(room, true);
}

// --- the persistent list ------------------------------------------------------------

int32_t Run_PersistentCount() { return room_transitions::s_persistentCount; }
CInstance* Run_PersistentAt(int32_t k) {
    return k >= 0 && k < room_transitions::s_persistentCount ? room_transitions::s_persistent[k] : nullptr;
}
bool Run_PersistentListHasId(int32_t instanceId) {
    for (int32_t k = 0; k < room_transitions::s_persistentCount; ++k) {
        const CInstance* i = room_transitions::s_persistent[k];
        if (i != nullptr && i->id == instanceId) return true;
    }
    return false;
}

void Run_AddPersistentInstance(CInstance* instance) {
    using namespace room_transitions;
    // Both arrays grow together by at least one slot with five spare: at count 10 and length 10
    // they become 16 long.
    if (s_persistentCount >= s_persistent.Length()) {
        s_persistent.SetLength(s_persistentCount + 1 + 5);
        s_layerNames.SetLength(s_persistentCount + 1 + 5);
    }
    s_persistent[s_persistentCount] = instance;
    // The layer is remembered by name, because the next room has its own layers and finds the
    // matching one through layerForCarried.
    const char* name = s_services.instanceLayerName != nullptr && g_RunRoom != nullptr
                           ? s_services.instanceLayerName(g_RunRoom, instance)
                           : nullptr;
    s_layerNames[s_persistentCount] = name != nullptr ? Mem_StrDup(name) : nullptr;
    ++s_persistentCount;
    // Keeps the collector from freeing the instance while the list is all that holds it.
    if (g_GCActive) AddGlobalObject(instance);
}

void Run_CollectPersistentInstances(bool roomEnding) {
    using namespace room_transitions;
    // Shrinking the array below drops the pointers without freeing the strings they name.
    for (int32_t k = 0; k < s_layerNames.Length(); ++k) VN_FREE(s_layerNames[k]);
    s_persistent.SetLength(0);
    s_layerNames.SetLength(0);
    s_persistent.SetLength(10);
    s_layerNames.SetLength(10);
    s_persistentCount = 0;
    CRoom* room = g_RunRoom;
    if (room == nullptr) return;
    const uint32_t gone = kInstanceDestroyed | kInstanceDeactivated | kInstanceDestroyDeferred;
    for (CInstance* i = room->active.first; i != nullptr; i = i->roomNext) {
        // An instance in a collision space is carried whatever its state. A persistent one is
        // carried only when the room is ending and it is neither destroyed, deactivated nor
        // waiting to be destroyed.
        const bool carried =
            InSpace(i) || (roomEnding && (i->instanceFlags & kInstancePersistent) != 0 && (i->instanceFlags & gone) == 0);
        if (carried) Run_AddPersistentInstance(i);
    }
    for (CInstance* i = room->deactivated.first; i != nullptr; i = i->roomNext) {
        if (InSpace(i)) Run_AddPersistentInstance(i);
    }
    // A persistent room keeps its lists for a later visit, so the carried instances come off them
    // now; otherwise they would be linked into two rooms.
    if (room->persistent != 0) {
        for (int32_t k = 0; k < s_persistentCount; ++k) TakeOutOfRoom(room, s_persistent[k]);
    }
    UpdateAndFree(true);
}

// Moves the carried instances into the running room, either as themselves or by copying their
// state into an instance of the same id already there. The list is empty afterwards, also when
// there is no room to place them in.
void Run_PlacePersistentInstances() {
    using namespace room_transitions;
    CRoom* room = g_RunRoom;
    const RoomServices& layers = Room_Services();
    for (int32_t k = 0; k < s_persistentCount && room != nullptr; ++k) {
        CInstance* carried = s_persistent[k];
        if (carried == nullptr) continue;
        int32_t layerId = -1;
        // Without a stored name or a hook the layer stays -1.
        if (s_layerNames[k] != nullptr && s_services.layerForCarried != nullptr) {
            layerId = s_services.layerForCarried(room, s_layerNames[k], std::trunc(carried->depth));
        }
        CInstance* existing = room->FindActive(carried->id);
        if (existing != nullptr && existing != carried) {
            // The room kept an instance of that id: it takes the carried state.
            if (layers.removeInstance != nullptr) layers.removeInstance(room, existing);
            existing->CopyFrom(carried, true);
            // Registered anew so that the id leads to the instance that stays, not to the carried
            // one released below.
            InstanceIdMap_Remove(existing);
            InstanceIdMap_Add(existing);
            existing->instanceFlags &= ~(kInstanceOnLayer | kAnyCollisionSpace);
            // Tells Run_RoomStart that this instance has already been created, so its creation
            // events do not run a second time.
            existing->instanceFlags |= kInstanceCarriedIn;
            existing->layer = layerId;
            if (layers.addInstance != nullptr) layers.addInstance(room, existing);
            existing->instanceFlags &= ~kInstanceInCollisionTree;
            s_persistent[k] = nullptr;
            ReleaseCarried(carried);
        } else {
            if (carried->object == nullptr) carried->object = Object_FindByIndex(carried->objectIndex);
            // A deactivated instance is placed in the room but kept out of its object's list.
            const bool deactivated = (carried->instanceFlags & kInstanceDeactivated) != 0;
            if (!deactivated && carried->object != nullptr) CObject::AddInstance(carried->object, carried);
            carried->MarkBBoxDirty();
            if (g_GCActive) AddGlobalObject(carried);
            InstanceIdMap_Add(carried);
            // An instance in a collision space keeps its layer and goes back to the active or
            // deactivated list by its state. Any other joins the active list and is put on the
            // layer found by name.
            if (InSpace(carried)) {
                if (deactivated) room->LinkDeactivatedHead(carried); else room->LinkActiveHead(carried);
            } else {
                room->LinkActiveHead(carried);
                carried->instanceFlags &= ~kInstanceOnLayer;
                carried->layer = layerId;
                if (layers.addInstance != nullptr) layers.addInstance(room, carried);
            }
            carried->instanceFlags &= ~kInstanceInCollisionTree;
            carried->instanceFlags |= kInstanceCarriedIn;
            Room_InheritCollisionFlags(carried);
        }
        s_persistent[k] = nullptr;
    }
    s_persistent.Clear();
    FreeNames();
    s_persistentCount = 0;
}

void Run_FreePersistentInstances() {
    using namespace room_transitions;
    for (int32_t k = 0; k < s_persistentCount; ++k) {
        CInstance* i = s_persistent[k];
        // The slot is emptied before the delete, so anything that looks at the list during the
        // delete does not find the instance.
        s_persistent[k] = nullptr;
        if (i == nullptr) continue;
        // Out of the keep-alive container first: it must never name a freed
        // instance. Only an instance with a valid object-table slot is freed
        // here (-1 has none, -2 is the collector's to free).
        if (g_GCActive) RemoveGlobalObject(i);
        if (i->slot == -1 || i->slot == -2) continue;
        delete i;
    }
    s_persistent.Clear();
    FreeNames();
    s_persistentCount = 0;
}

// --- room end and start --------------------------------------------------------------

void Run_RoomEnd(bool gameEnd) {
    using namespace room_transitions;
    cOwningArrayDelete<CRoom>& s_copies = Copies();
    CRoom* room = g_RunRoom;
    if (room == nullptr) return;
    // Comes ahead of all the events and teardown below, while the room is still complete.
    if (s_services.roomEndCameras != nullptr) s_services.roomEndCameras(room);
    UpdateAndFree(true);

    // The room-end events run as if no change were pending. The saved request is put back
    // afterwards, so one made by these handlers is overwritten.
    const int32_t savedRequest = g_NewRoomRequest;
    g_NewRoomRequest = kNewRoomRequestNone;
    if (s_services.layerEffectsEvent != nullptr) s_services.layerEffectsEvent("room_end");
    Instance_PerformEventAll(kEventOther, 5);
    UpdateAndFree(true);
    if (gameEnd) {
        Instance_PerformEventAll(kEventOther, 3);
        // Game end only: persistent instances will not go on to another room, so their clean-up
        // happens here, after the game-end event.
        room->CleanUpPersistent();
        UpdateAndFree(true);
    }
    g_NewRoomRequest = savedRequest;

    if (s_services.roomEndSubsystems != nullptr) s_services.roomEndSubsystems();
    // Pending activation changes are applied before collecting, because the collection walks the
    // active and deactivated lists and would otherwise see old membership.
    room->ApplyActivation();
    Run_ClearActivationChanges();
    Run_CollectPersistentInstances(true);
    g_InstanceListChanged = g_InstanceActiveListChanged = true;

    if (room->persistent != 0) {
        if (s_services.takeUiLayers != nullptr) s_services.takeUiLayers(room);
        // Instances with one of these flags are passed over. The rest stay behind in the kept room
        // and leave the object lists and the id map, so that lookups in the next room do not find
        // them; Run_RoomStart enters them again on return.
        const uint32_t skip = kInstanceDestroyed | kInstanceDeactivated | kInstancePersistent |
                              kInstanceDestroyDeferred | kAnyCollisionSpace;
        for (CInstance* i = room->active.first; i != nullptr; i = i->roomNext) {
            if ((i->instanceFlags & skip) != 0) continue;
            if (i->object != nullptr) CObject::RemoveInstance(i->object, i);
            InstanceIdMap_Remove(i);
        }
        if (s_services.layersRoomEnd != nullptr) s_services.layersRoomEnd(room);
        CollisionTree_Reset();
    } else {
        // Runs before the room is deleted, since the hook is given the room.
        if (s_services.layersRoomEnd != nullptr) s_services.layersRoomEnd(room);
        const int32_t index = g_RunRoomIndex;
        // The slot is cleared only if it really holds this room. A running room that is not in its
        // slot is deleted directly, without touching whatever the slot holds.
        if (index >= 0 && index < s_copies.Length() && s_copies[index] == room) {
            s_copies.ClearAt(index);
        } else {
            delete room;
        }
        g_RunRoom = nullptr;
    }
    // Cleared a second time so that nothing queued since the first clear reaches the next room.
    Run_ClearActivationChanges();
}

void Run_RoomStart(int32_t index, bool firstRoom) {
    using namespace room_transitions;
    cOwningArrayDelete<CRoom>& s_copies = Copies();
    // Cleared before any event runs, so a request found after this function returns was made
    // during the start of this room.
    g_NewRoomRequest = kNewRoomRequestNone;
    // Every room start clears the input state, so no key or click from the
    // room before is seen in this one (the first room included).
    if (s_services.clearInput != nullptr) s_services.clearInput();
    if (s_services.resetBuiltinParticles != nullptr) s_services.resetBuiltinParticles();
    // A negative index leaves after the input and particle resets, with the running room
    // untouched.
    if (index < 0) return;
    if (s_copies.Length() < index + 1) s_copies.SetLength(index + 1);
    g_RunRoomIndex = index;
    CRoom* room = s_copies[index];
    // A room counts as fresh when its slot is empty: never entered, or deleted at its last end.
    // Creation events and the room's creation code run for a fresh room only.
    const bool fresh = room == nullptr;
    if (fresh) {
        room = new CRoom();
        s_copies[index] = room;
        // Set before the definition is copied in, so code reached from Assign already sees the new
        // room as the running one.
        g_RunRoom = room;
        room->Assign(Room_Data(index), false, true);
    } else {
        g_RunRoom = room;
        // The counterpart of the persistent branch in Run_RoomEnd: object lists, id map and
        // collision tree were emptied of these instances there.
        for (CInstance* i = room->active.first; i != nullptr; i = i->roomNext) {
            if (i->object != nullptr) CObject::AddInstance(i->object, i);
            InstanceIdMap_Add(i);
            i->instanceFlags &= ~kInstanceInCollisionTree;
            CollisionTree_AddInstance(i);
        }
        for (CInstance* i = room->deactivated.first; i != nullptr; i = i->roomNext) {
            i->instanceFlags &= ~kInstanceInCollisionTree;
        }
    }

    CollisionTree_Rebuild(room, true);
    if (s_services.roomStartViews != nullptr) s_services.roomStartViews(room, fresh);
    if (s_services.moveUiLayers != nullptr) s_services.moveUiLayers(room);
    if (s_services.roomStartBeforePlace != nullptr) s_services.roomStartBeforePlace(room);
    // Placed ahead of the creation events, so a new instance's code can already find the carried
    // ones.
    Run_PlacePersistentInstances();
    if (s_services.roomStartAfterPlace != nullptr) s_services.roomStartAfterPlace(room);

    if (fresh) {
        // The list is taken: events may add to the room's order.
        RoomU32Array order = room->creationOrder;
        room->creationOrder = RoomU32Array{};
        for (int32_t k = 0; k < order.count; ++k) {
            // Looked up by id each time, because an earlier instance's creation events may have
            // removed a later one.
            CInstance* i = Instance_FindById(int32_t(order.items[k]));
            if (i == nullptr) continue;
            // The instance came in from the previous room and ran its creation events long ago, so
            // just the mark is taken off.
            if ((i->instanceFlags & kInstanceCarriedIn) != 0) {
                i->instanceFlags &= ~kInstanceCarriedIn;
                continue;
            }
            if ((i->instanceFlags & (kInstanceDestroyed | kInstanceDestroyDeferred)) != 0) continue;
            // Keeps the instance alive while its own events run, even if they destroy it.
            GCRootScope keep(i);
            // Per instance the order is pre-create event, pre-create code, create event, creation
            // code, and all of it is done before the next instance starts. Code of one instance
            // therefore sees later ones not yet created.
            PerformEvent(i, i, i->objectIndex, kEventPreCreate, 0, false);
            if (CodeMayRun(i->preCreateCode, room, i)) {
                RunCode(i->preCreateCode, i, i->objectIndex, kEventPreCreate, 0);
            }
            i->instanceFlags |= kInstanceCreated;
            Instance_PerformEvent(i, i, kEventCreate, 0);
            if (CodeMayRun(i->creationCode, room, i)) {
                RunCode(i->creationCode, i, g_CurrentEventObject, g_CurrentEventType, g_CurrentEventNumber);
            }
        }
        // The array left the room when the order was taken, so it is freed here.
        VN_FREE(order.items);
    }
    UpdateAndFree(false);
    s_persistentCount = 0;

    // This event runs once per game, after the first room's creation events and before its
    // room-start event.
    if (firstRoom) {
        Instance_PerformEventAll(kEventOther, 2);
        UpdateAndFree(false);
    }
    // An earlier event may have ended up with another room running, in which case this room's code
    // is skipped. A room is no instance, so an empty struct serves as self.
    if (fresh && room->creationCode != nullptr && g_RunRoom == room) {
        RValue holder;
        RValue_InitUnset(&holder);
        JS_NewStruct(&holder);
        QXObjectBase* plain = RValue_Kind(&holder) == VALUE_OBJECT ? holder.pObj : nullptr;
        if (plain != nullptr) {
            // Holds the struct against collection while the code runs.
            GCRootScope keep(plain);
            RunCode(room->creationCode, ScriptCall_Instance(plain), -1, -2, -1);
        }
        RValue_Destroy(&holder);
    }
    // Runs at every start, for a revived room as well as for a fresh one.
    Instance_PerformEventAll(kEventOther, 4);
    if (s_services.layerEffectsEvent != nullptr) s_services.layerEffectsEvent("room_start");
    UpdateAndFree(false);
}

void Room_Switch(int32_t index) {
    using namespace room_transitions;
    if (g_General.notificationSwitch == 0 && s_services.debuggerEvent != nullptr) {
        // Long room names are cut to fit; snprintf always ends the text.
        char text[600];
        std::snprintf(text, sizeof text, "Room switch from %s to %s", Room_GetName(g_RunRoomIndex),
                      Room_GetName(index));
        s_services.debuggerEvent(text);
    }
    // The end has to finish first: it fills the carried list that the start then places.
    Run_RoomEnd(false);
    Run_RoomStart(index, false);
}

// Returns true only when the game is to stop. A restart or a room switch is carried out completely
// in here and returns false.
bool Run_HandleNewRoom() {
    using namespace room_transitions;
    const int32_t request = g_NewRoomRequest;
    switch (request) {
        case kNewRoomRequestStop:
        case kNewRoomRequestGameEnd: g_Running = false; return true;
        case kNewRoomRequestRestart:
            // The old game is torn down completely before the new one is built; the carried list
            // left by that end is sorted out in Run_Start.
            Run_EndGame();
            if (s_services.restartAnnounce != nullptr) s_services.restartAnnounce();
            Run_Start(true);
            Debugger_HookOnRoomSwitch();
            return false;
        case kNewRoomRequestNone: return false;
        default: break;
    }
    if (!Room_Exists(request)) {
        // Only a request restored from a saved game can get here.
        g_ErrorConsole->Output("Ignoring the request for room %d, which does not exist\n", request);
        g_NewRoomRequest = kNewRoomRequestNone;
        return false;
    }
    Room_Switch(request);
    Debugger_HookOnRoomSwitch();
    return false;
}

// --- the game ------------------------------------------------------------------------

void Run_Start(bool restart) {
    using namespace room_transitions;
    GR_Text_Reset();
    cOwningArrayDelete<CRoom>& s_copies = Copies();
    if (s_services.effectsInit != nullptr) s_services.effectsInit();
    g_ReleaseConsole->Output("Done g_EffectsManager.Init()\n");
    // A level of the previous game (a restart) is dropped; at the first start
    // the stack is empty and there is none.
    if (g_RenderStateManager.depth > 0) RenderStateManager::PopState(false);
    RenderStateManager::PushState();
    g_ReleaseConsole->Output("Done RenderStateManager\n");
    ObjectLists_Build();
    g_ReleaseConsole->Output("Done ObjectLists\n");
    // A failed start of the extensions leaves before any room is entered.
    if (s_services.extensionInitialize != nullptr && !s_services.extensionInitialize()) return;
    g_ReleaseConsole->Output("Done Extension_Initialize\n");
    if (restart && s_services.rebuildUiLayers != nullptr) s_services.rebuildUiLayers();
    // One slot per room of the game, so a room's index is also its slot.
    s_copies.SetLength(Room_Number());

    if (s_persistentCount > 0) {
        g_ReleaseConsole->Output("Doing Persistent Instances\n");
        int32_t kept = 0;
        for (int32_t k = 0; k < s_persistentCount; ++k) {
            CInstance* i = s_persistent[k];
            // On a restart, instances with the persistent flag belong to the old game and are
            // released, while those carried without it are kept. At the first start nothing is
            // kept.
            if (i != nullptr && restart && (i->instanceFlags & kInstancePersistent) == 0) {
                s_persistent[kept] = i;
                char* name = s_layerNames[k];
                // The old slot is emptied before the name is stored, so the entry survives when
                // kept equals k. Four entries with the second and fourth kept end up in slots 0
                // and 1.
                s_layerNames[k] = nullptr;
                s_layerNames[kept++] = name;
                continue;
            }
            if (i != nullptr) ReleaseCarried(i);
            s_persistent[k] = nullptr;
            VN_FREE(s_layerNames[k]);
            s_layerNames[k] = nullptr;
        }
        // The slots behind the kept ones still name instances that were moved forward, so they are
        // emptied to leave each instance listed once.
        for (int32_t k = kept; k < s_persistentCount; ++k) s_persistent[k] = nullptr;
        s_persistentCount = kept;
        g_ReleaseConsole->Output("Done Persistent Instances\n");
    }
    if (!restart) {
        for (int32_t k = 0; k < s_persistentCount; ++k) {
            if (s_persistent[k] != nullptr) ReleaseCarried(s_persistent[k]);
            s_persistent[k] = nullptr;
        }
        FreeNames();
        s_persistentCount = 0;
    }
    if (s_services.waitForDebugger != nullptr && s_services.waitForDebugger()) {
        ReportMemory();
        return;
    }
    // Something earlier in the start may already have asked to end the game; then no room is
    // entered at all.
    if (g_NewRoomRequest == kNewRoomRequestGameEnd || g_NewRoomRequest == kNewRoomRequestStop) {
        g_ErrorConsole->Output("Game ended before loading first room\n");
        g_Running = false;
        return;
    }
    // Any request that does not name an existing room falls back to the first room, while a valid
    // one is honoured.
    if (g_NewRoomRequest == kNewRoomRequestNone || g_NewRoomRequest == -2 ||
        g_NewRoomRequest == kNewRoomRequestRestart || !Room_Exists(g_NewRoomRequest)) {
        g_NewRoomRequest = Room_First();
    }
    g_ReleaseConsole->Output("About to startroom\n");
    Run_RoomStart(g_NewRoomRequest, true);
    // Run_RoomStart cleared the request, so a value here was set by the first room's own events.
    // One such switch is made at once; a request made during it waits for Run_HandleNewRoom.
    if (g_NewRoomRequest >= 0) Room_Switch(g_NewRoomRequest);
    ReportMemory();
}

namespace room_transitions {
void EndGame();
}  // namespace room_transitions

// An exception abandons the remaining steps of the game end, but not the caller, as long as the
// handler returns.
void Run_EndGame() {
    try {
        room_transitions::EndGame();
    } catch (QXVNLException& e) {
        Exception_HandleUnhandled(e);
    }
}

void room_transitions::EndGame() {
    using namespace room_transitions;
    cOwningArrayDelete<CRoom>& s_copies = Copies();
    if (s_services.uiLayersGameEnd != nullptr) s_services.uiLayersGameEnd();
    // Run first, while the rooms and services are still up, because it performs the game's last
    // events.
    Run_RoomEnd(true);
    s_copies.Clear();
    // A persistent room survives Run_RoomEnd and stays the running one, so the pointer is cleared
    // once the rooms are deleted.
    g_RunRoom = nullptr;
    // A load queued by the ending game must not reach the next one.
    Game_ClearPendingLoad();
    // When the extensions refuse to finish, the resets, the score saving and the final collection
    // below are left out.
    if (s_services.extensionFinalize != nullptr && !s_services.extensionFinalize()) return;
    if (s_services.gameEndReset != nullptr) s_services.gameEndReset();
    // Nothing plays when audio never started (a game that failed to load).
    if (g_AudioInterfaceState == 1) Audio_SoundStopAll(true);
    if (s_services.filesGameEnd != nullptr) s_services.filesGameEnd();
    Score_Save();
    if (s_services.gifsGameEnd != nullptr) s_services.gifsGameEnd();
    CollisionTree_Reset();
    // Comes last, when the rooms are gone and what they held can be collected.
    GC_Collect(4);
}
