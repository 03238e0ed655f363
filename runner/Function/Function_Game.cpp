// The game group: the instance builtins (creation at a depth or on a layer,
// copy, change, destroy, the existence and find queries), the room-change,
// end, restart, save and load requests, sleep and the scheduler resolution,
// and the "Game.." registration table, which also holds the collision,
// motion and path-following rows.
#include "runner/Function/Function_Game.h"

#include "runner/Code/Arguments.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Collision.h"
#include "runner/Function/Function_Math.h"
#include "runner/Function/Function_Planning.h"
#include "runner/Object/Instance.h"
#include "runner/Object/Object.h"
#include "runner/Object/ObjectLists.h"
#include "runner/Option/Options.h"
#include "runner/Room/Room.h"
#include "runner/Run/Commands.h"
#include "runner/Run/Events.h"
#include "runner/Run/GameState.h"
#include "runner/Run/Run_Main.h"
#include "runner/Sprite/SpriteDraw.h"
#include "runner/Win32/GameChange.h"
#include "runner/Support/Timing.h"
#include "runner/Win32/Win32_Process.h"

namespace function_game_cpp {

// The "no instance" answer of the layer creation and the find queries. F_InstanceCreateDepth
// answers -1 instead, so the two must not be mixed up when a result is tested.
constexpr int32_t kNoone = -4;
// Any one of these flags is enough to hide an instance from instance_exists and instance_find,
// even though it may still be in memory.
constexpr uint32_t kNotLive = kInstanceDestroyed | kInstanceDeactivated | kInstanceDestroyDeferred;

// The reference type goes in the high 32 bits and the id in the low 32. Id 100001 fills the low
// half with 0x000186A1, and -4 fills it with 0xFFFFFFFC. Without the cast to uint32_t the sign of
// -4 would overwrite the type. The old value must be released first, since v64 overwrites it.
void SetInstanceRef(RValue& r, int32_t id) {
    RValue_FreeIfCounted(&r);
    r.v64 = int64_t((uint64_t(kRefTypeInstance) << 32) | uint32_t(id));
    r.flags = 0;
    r.kind = VALUE_REF;
}

bool Live(const CInstance* i) { return (i->instanceFlags & kNotLive) == 0; }

// The optional fifth argument: a struct, undefined (none) or an error.
QXObjectBase* CreationStruct(int32_t argc, RValue* args) {
    // The argument count is tested before args[4] is touched, because calls with four arguments
    // are normal.
    if (argc < 5) return nullptr;
    const RValue* v = &args[4];
    if (RValue_Kind(v) == VALUE_UNDEFINED) return nullptr;
    // Null comes back for a missing argument, for undefined and after the error alike. Callers
    // pass it on as "no struct" without telling these apart.
    QXObjectBase* s = Arg_GetStruct(argc, args, 4);
    if (s == nullptr) Error_Raise("argument 5 needs to be a struct");
    return s;
}

// An instance may have no object, and then it counts as not managed.
bool ObjectManaged(const CInstance* i) {
    return i->object != nullptr && (i->object->flags & kObjectFlagManaged) != 0;
}

}  // namespace function_game_cpp

namespace fg = function_game_cpp;

// The result is set to a reference to -1 before anything can fail, so every early way out already
// has its answer. It is replaced only when an instance was really created.
void F_InstanceCreateDepth(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    fg::SetInstanceRef(result, -1);
    // The row is registered with an argument count of -1, so the minimum is checked here, before
    // args is read.
    if (argc < 4) {
        Error_Raise("Insufficient arguments for instance_create_depth");
        return;
    }
    QXObjectBase* s = fg::CreationStruct(argc, args);
    // The script's order is x, y, depth, object, while the command takes the object first. The
    // depth is read as an integer and only then made a float, so a fractional depth does not
    // survive.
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
    // The struct, position and object are read before the room test, so an error in one of them is
    // raised even when no room is running.
    QXObjectBase* s = fg::CreationStruct(argc, args);
    const float x = Arg_GetFloat(argc, args, 0);
    const float y = Arg_GetFloat(argc, args, 1);
    const int32_t obj = Arg_GetInt32(argc, args, 3);
    if (g_RunRoom == nullptr) return;
    // The kind of argument 2 decides how the layer is found: a string is a layer name, and
    // everything else is read as a layer number.
    CInstance* i = args[2].kind == VALUE_STRING
                       ? Command_CreateInstanceLayerByName(obj, x, y, Arg_GetString(argc, args, 2), nullptr, s)
                       : Command_CreateInstanceLayer(obj, x, y, Arg_GetInt32(argc, args, 2), nullptr, s);
    if (i != nullptr) fg::SetInstanceRef(result, i->id);
}

// Makes a second instance with the state of self under a new id, adds it to the running room and,
// if asked, runs its creation events. Failure leaves the real -1 in result, while success gives an
// instance reference.
void F_InstanceCopy(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
    RValue_FreeIfCounted(&result);
    RValue_FromReal(&result, -1.0);
    if (g_RunRoom == nullptr) return;
    // The caller's self can be something other than an instance, which Instance_Of shows by
    // returning null. The fields of self are read below only after this test.
    if (self == nullptr || Instance_Of(ScriptCall_Object(self)) == nullptr) {
        Error_Raise("instance_copy : source is not an instance");
        return;
    }
    // The counter holds the last id given out, so it is raised before use: from 100000 the copy
    // gets 100001.
    const int32_t id = ++g_InstanceIdCounter;
    auto* copy = new CInstance(self->x, self->y, id, self->objectIndex, true);
    copy->CopyFrom(self, false);
    // Set again after CopyFrom, so that the copy keeps its own id whatever was copied over it. Two
    // instances under one id would make references ambiguous.
    copy->id = id;
    // The flag came from the source, but the copy itself has not been put on a layer. It has to be
    // cleared before AddInstance sees the copy.
    copy->instanceFlags &= ~kInstanceOnLayer;
    g_RunRoom->AddInstance(copy);
    // The events run inside this call, so the copy's create code has finished before the script
    // gets the reference. The created flag is set between the two events, which lets the create
    // event find it set. With a false argument neither event runs.
    if (Arg_GetBool(argc, args, 0)) {
        Instance_PerformEvent(copy, copy, kEventPreCreate, 0);
        copy->instanceFlags |= kInstanceCreated;
        Instance_PerformEvent(copy, copy, kEventCreate, 0);
    }
    fg::SetInstanceRef(result, copy->id);
}

// Passes three gates before the change: the option that allows deprecated builtins, a self that is
// an instance, and the lock on managed objects. Each one raises its own message and leaves the
// instance as it was.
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
    // A managed object is refused only while the lock depth is above 0. At depth 0 it can be
    // changed like others, and instances of unmanaged objects are not held back by the lock.
    if (fg::ObjectManaged(i) && g_ManagedObjectLockDepth > 0) {
        Error_Raise("Unable to change managed object: %s",
                    g_ManagedObjectLockReason != nullptr ? g_ManagedObjectLockReason : "");
        return;
    }
    Command_ChangeInstance(i, Arg_GetInt32(argc, args, 0), Arg_GetBool(argc, args, 1));
}

// With no arguments the target stays -1, the language's number for self, and the destroy events
// are performed. The row is registered with a count of -1, so each argument is read only if argc
// covers it.
void F_InstanceDestroy(RValue&, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    int32_t target = -1;
    bool perform = true;
    if (argc >= 1) {
        // An instance passed as an object is turned into its id, so that Instance_DestroyTarget
        // deals with one form of target. Numbers and references go through Arg_GetInt32.
        CInstance* i = RValue_Kind(&args[0]) == VALUE_OBJECT ? Instance_Of(args[0].pObj) : nullptr;
        target = i != nullptr ? i->id : Arg_GetInt32(argc, args, 0);
    }
    if (argc >= 2) perform = Arg_GetBool(argc, args, 1);
    Instance_DestroyTarget(self, other, target, perform, false);
}

// Walks the instances that target stands for, as seen from self and other, and stops at the first
// live one. Existence therefore costs less than a count when an early candidate is live.
bool Instance_ExistsTarget(CInstance* self, CInstance* other, int32_t target) {
    InstanceIterator it;
    InstanceIterator_Begin(&it, target, self, other, false);
    for (CInstance* i = InstanceIterator_Current(&it); i != nullptr; i = InstanceIterator_Current(&it)) {
        // Being handed out by the iterator is not enough. The candidate must be an instance and
        // carry none of the flags in kNotLive, or the walk goes on.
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
    // Each kind of value is brought down to one target number, or answered with the 0 already in
    // result. Undefined and arrays return at once, so asking about an unset variable raises no
    // argument error.
    switch (RValue_Kind(v)) {
        case VALUE_UNDEFINED:
        case VALUE_ARRAY: return;
        case VALUE_OBJECT: {
            CInstance* i = v->pObj != nullptr ? Instance_Of(v->pObj) : nullptr;
            // A struct that is not an instance is simply something that does not exist as one, so
            // the answer is 0 and not an error.
            if (i == nullptr) return;
            target = i->id;
            break;
        }
        case VALUE_REF: {
            const uint32_t type = RValue_RefType(v);
            // The type is checked because the index alone says too little. A reference of an
            // unrelated type could carry a number that also names an object, and would then give a
            // false yes.
            if (type != kRefTypeInstance && type != kRefTypeAssetBase) return;
            target = RValue_RefIndex(v);
            break;
        }
        default: target = Arg_GetInt32(argc, args, 0);
    }
    // The result holds a plain real by now, so it can be overwritten without another release.
    if (Instance_ExistsTarget(self, other, target)) RValue_FromReal(&result, 1.0);
}

void F_InstanceFind(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    fg::SetInstanceRef(result, fg::kNoone);
    const int32_t target = Arg_GetInt32(argc, args, 0);
    const int32_t n = Arg_GetInt32(argc, args, 1);
    if (n < 0) return;
    // Starts at -1 so that the first live instance brings it to 0, which matches an n that counts
    // from 0.
    int32_t counter = -1;
    InstanceIterator it;
    InstanceIterator_Begin(&it, target, self, other, false);
    for (CInstance* i = InstanceIterator_Current(&it); i != nullptr; i = InstanceIterator_Current(&it)) {
        // The order of the tests matters: the counter is raised only when the first two hold. With
        // a live, a destroyed and another live instance, n = 1 gives the third, as the destroyed
        // one is not counted. An n past the last live instance leaves the "no instance" answer.
        if (Instance_Of(ScriptCall_Object(i)) != nullptr && fg::Live(i) && ++counter == n) {
            fg::SetInstanceRef(result, i->id);
            return;
        }
        InstanceIterator_Advance(&it);
    }
}

// Counts along the room's active list from its first instance. Unlike F_InstanceFind it does not
// test the live flags, so the two can number instances differently. The list has no direct access
// by position: a script loop over all n instances walks it again for each one.
void F_InstanceIdGet(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    fg::SetInstanceRef(result, fg::kNoone);
    const int32_t n = Arg_GetInt32(argc, args, 0);
    if (g_RunRoom == nullptr || n < 0 || n >= g_RunRoom->active.count) return;
    CInstance* i = g_RunRoom->active.first;
    // The range test above trusts the list's count, and the null test here keeps the walk inside
    // the list should the links end sooner.
    for (int32_t k = 0; k < n && i != nullptr; ++k) i = i->roomNext;
    if (i != nullptr) fg::SetInstanceRef(result, i->id);
}

void Game_End(int32_t argc, RValue* args) {
    // The exit code is stored before the test below, so a second call from the game-end code can
    // still change it without making a second request. Without an argument the earlier code
    // stands.
    if (argc >= 1) g_ExitCode = Arg_GetInt32(argc, args, 0);
    // From inside the game-end code the request stands already.
    if (g_GameEndRunning) return;
    Command_GameEnd();
    // The line carries the exit code directly after the marker: a call with 3 prints
    // ###game_end###3.
    g_ReleaseConsole->Output("###game_end###%d\n", g_ExitCode);
}

void F_GameEnd(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) { Game_End(argc, args); }

// --- rooms -------------------------------------------------------------------------

namespace function_game_cpp {

constexpr uint32_t kRefTypeRoom = 0x01000003;

// The same packing as SetInstanceRef with the room type. Room 2 becomes 0x0100000300000002, and -1
// becomes a room reference whose low half is 0xFFFFFFFF.
void SetRoomRef(RValue& r, int32_t room) {
    RValue_FreeIfCounted(&r);
    r.v64 = int64_t((uint64_t(kRefTypeRoom) << 32) | uint32_t(room));
    r.flags = 0;
    r.kind = VALUE_REF;
}

// The room argument, checked against the room table (the argument errors).
int32_t RoomArg(int32_t argc, RValue* args) {
    // Room_Number() is the upper bound for the index. The callers that go on to ask for a
    // neighbour still test Room_Exists.
    return Arg_GetRef(argc, args, 0, kRefTypeRoom, Room_Number(), nullptr, false, false);
}

// The resolution set through scheduler_resolution_set, -1 for none.
int32_t s_schedulerResolution = -1;

}  // namespace function_game_cpp

void F_RoomGoto(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) { Room_Goto(fg::RoomArg(argc, args)); }
void F_RoomGotoNext(RValue&, CInstance*, CInstance*, int32_t, RValue*) { Command_RoomGotoNext(); }
void F_RoomGotoPrevious(RValue&, CInstance*, CInstance*, int32_t, RValue*) { Command_RoomGotoPrevious(); }
void F_RoomRestart(RValue&, CInstance*, CInstance*, int32_t, RValue*) { Command_RoomRestart(); }

// Only an existing room is asked for its neighbour. For a missing one the answer is -1, still as a
// room reference, so the result has the same kind in both cases.
void F_RoomNext(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t room = fg::RoomArg(argc, args);
    fg::SetRoomRef(result, Room_Exists(room) ? Room_Next(room) : -1);
}

void F_RoomPrevious(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t room = fg::RoomArg(argc, args);
    fg::SetRoomRef(result, Room_Exists(room) ? Room_Previous(room) : -1);
}

void F_GameRestart(RValue&, CInstance*, CInstance*, int32_t, RValue*) { Command_RestartGame(); }

void F_Sleep(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // In 64 bits: a large count of milliseconds must not wrap into a
    // negative time, which would skip the (capped) sleep.
    const int64_t microseconds = int64_t(Arg_GetInt32(argc, args, 0)) * 1000;
    // A count of 3000000 milliseconds is 3000000000 microseconds, more than the 2147483647 that 32
    // bits can hold. Zero and negative counts return without a sleep.
    if (microseconds > 0) Timing_Sleep(microseconds, false);
}

// Works in two steps: an earlier setting is dropped first, then a positive one is stored. A value
// of 0 or less therefore only clears: after 5 and then 0, Scheduler_GetResolution returns -1.
void Scheduler_SetResolution(int32_t milliseconds) {
    using fg::s_schedulerResolution;
    if (s_schedulerResolution > 0) {
        g_DebugConsole->Output("Unsetting previous scheduler resolution of %d\n", s_schedulerResolution);
        s_schedulerResolution = -1;
    }
    if (milliseconds <= 0) return;
    // This platform has no system timer period to request: the threads'
    // sleeps are as fine as the kernel gives them. The value is kept as
    // given, so scheduler_resolution_get reads it back.
    g_DebugConsole->Output("Setting scheduler resolution to %d\n", milliseconds);
    s_schedulerResolution = milliseconds;
}

int32_t Scheduler_GetResolution() { return fg::s_schedulerResolution; }

void F_SchedulerResolutionSet(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Scheduler_SetResolution(Arg_GetInt32(argc, args, 0));
}

void F_SchedulerResolutionGet(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    RValue_FreeIfCounted(&result);
    // The script reads the real -1 while no resolution is set.
    RValue_FromReal(&result, double(Scheduler_GetResolution()));
}

// --- registration --------------------------------------------------------------------

namespace function_game_cpp {

namespace fc = function_collision_cpp;
namespace fp = function_planning_cpp;
namespace fg_ = function_geometry_cpp;

// One builtin as it is registered. The count and the flag are not used here but handed to
// Function_Add as they stand.
struct GameRow {
    const char* name;
    BuiltinScriptFn function;  // null: gets the guard body (F_NotBuiltYet)
    int32_t argumentCount;
    int32_t flag;
};

// The table's order is the order of registration. The four rows with a count of -1
// (instance_create_depth, instance_create_layer, instance_destroy and game_end) have bodies that
// look at argc themselves. A new row that takes a varying number of arguments must do the same
// before it reads args.
const GameRow kGameRows[] = {
    {"move_random", fc::F_MoveRandom, 2, 0},
    {"place_free", fc::F_PlaceFree, 2, 0},
    {"place_empty", fc::F_PlaceEmpty, 2, 0},
    {"place_meeting", fc::F_PlaceMeeting, 3, 0},
    {"place_snapped", fc::F_PlaceSnapped, 2, 0},
    {"move_snap", fc::F_MoveSnap, 2, 0},
    {"move_towards_point", fc::F_MoveTowardsPoint, 3, 0},
    {"move_contact_solid", fc::F_MoveContactSolid, 2, 0},
    {"move_contact_all", fc::F_MoveContactAll, 2, 0},
    {"move_outside_solid", fc::F_MoveOutsideSolid, 2, 0},
    {"move_outside_all", fc::F_MoveOutsideAll, 2, 0},
    {"move_and_collide", fc::F_MoveAndCollide, 5, 0},
    {"move_bounce_solid", fc::F_MoveBounceSolid, 1, 0},
    {"move_bounce_all", fc::F_MoveBounceAll, 1, 0},
    {"move_wrap", fc::F_MoveWrap, 3, 0},
    {"motion_set", fc::F_MotionSet, 2, 0},
    {"motion_add", fc::F_MotionAdd, 2, 0},
    {"distance_to_point", fg_::F_DistanceToPoint, 2, 0},
    {"distance_to_object", fg_::F_DistanceToObject, 1, 0},
    {"sphere_is_visible", F_SphereIsVisible, 4, 0},
    {"path_start", fc::F_PathStart, 4, 0},
    {"path_end", fc::F_PathEnd, 0, 0},
    {"mp_linear_step", fp::F_MpLinearStep, 4, 0},
    {"mp_linear_path", fp::F_MpLinearPath, 5, 1},
    {"mp_linear_step_object", fp::F_MpLinearStepObject, 4, 0},
    {"mp_linear_path_object", fp::F_MpLinearPathObject, 5, 1},
    {"mp_potential_settings", fp::F_MpPotentialSettings, 4, 0},
    {"mp_potential_step", fp::F_MpPotentialStep, 4, 0},
    {"mp_potential_path", fp::F_MpPotentialPath, 6, 1},
    {"mp_potential_step_object", fp::F_MpPotentialStepObject, 4, 0},
    {"mp_potential_path_object", fp::F_MpPotentialPathObject, 6, 1},
    {"mp_grid_create", fp::F_MpGridCreate, 6, 1},
    {"mp_grid_destroy", fp::F_MpGridDestroy, 1, 1},
    {"mp_grid_clear_all", fp::F_MpGridClearAll, 1, 1},
    {"mp_grid_clear_cell", fp::F_MpGridClearCell, 3, 1},
    {"mp_grid_clear_rectangle", fp::F_MpGridClearRectangle, 5, 1},
    {"mp_grid_add_cell", fp::F_MpGridAddCell, 3, 1},
    {"mp_grid_get_cell", fp::F_MpGridGetCell, 3, 1},
    {"mp_grid_add_rectangle", fp::F_MpGridAddRectangle, 5, 1},
    {"mp_grid_add_instances", fp::F_MpGridAddInstances, 3, 1},
    {"mp_grid_path", fp::F_MpGridPath, 7, 1},
    {"mp_grid_draw", fp::F_MpGridDraw, 1, 1},
    {"mp_grid_to_ds_grid", fp::F_MpGridToDsGrid, 1, 1},
    {"collision_point", fc::F_CollisionPoint, 5, 0},
    {"collision_point_list", fc::F_CollisionPointList, 7, 0},
    {"collision_rectangle", fc::F_CollisionRectangle, 7, 0},
    {"collision_rectangle_list", fc::F_CollisionRectangleList, 9, 0},
    {"collision_circle", fc::F_CollisionCircle, 6, 0},
    {"collision_circle_list", fc::F_CollisionCircleList, 8, 0},
    {"collision_ellipse", fc::F_CollisionEllipse, 7, 0},
    {"collision_ellipse_list", fc::F_CollisionEllipseList, 9, 0},
    {"collision_line", fc::F_CollisionLine, 7, 0},
    {"collision_line_list", fc::F_CollisionLineList, 9, 0},
    {"instance_find", F_InstanceFind, 2, 0},
    {"instance_exists", F_InstanceExists, 1, 0},
    {"instance_number", fc::F_InstanceNumber, 1, 0},
    {"instance_position", fc::F_InstancePosition, 3, 0},
    {"instance_position_list", fc::F_InstancePositionList, 4, 0},
    {"instance_nearest", fc::F_InstanceNearest, 3, 0},
    {"instance_furthest", fc::F_InstanceFurthest, 3, 0},
    {"instance_place", fc::F_InstancePlace, 3, 0},
    {"instance_place_list", fc::F_InstancePlaceList, 5, 0},
    {"instance_create_depth", F_InstanceCreateDepth, -1, 0},
    {"instance_create_layer", F_InstanceCreateLayer, -1, 0},
    {"instance_copy", F_InstanceCopy, 1, 0},
    {"instance_change", F_InstanceChange, 2, 0},
    {"instance_destroy", F_InstanceDestroy, -1, 0},
    {"position_empty", fc::F_PositionEmpty, 2, 0},
    {"position_meeting", fc::F_PositionMeeting, 3, 0},
    {"position_destroy", fc::F_PositionDestroy, 2, 0},
    {"position_change", fc::F_PositionChange, 4, 0},
    {"instance_id_get", F_InstanceIdGet, 1, 0},
    {"instance_deactivate_all", F_InstanceDeactivateAll, 1, 0},
    {"instance_deactivate_object", F_InstanceDeactivateObject, 1, 0},
    {"instance_deactivate_region", F_InstanceDeactivateRegion, 6, 0},
    {"instance_activate_all", F_InstanceActivateAll, 0, 0},
    {"instance_activate_object", F_InstanceActivateObject, 1, 0},
    {"instance_activate_region", F_InstanceActivateRegion, 5, 0},
    {"room_goto", F_RoomGoto, 1, 0},
    {"room_goto_previous", F_RoomGotoPrevious, 0, 0},
    {"room_goto_next", F_RoomGotoNext, 0, 0},
    {"room_previous", F_RoomPrevious, 1, 0},
    {"room_next", F_RoomNext, 1, 0},
    {"room_restart", F_RoomRestart, 0, 0},
    {"game_end", F_GameEnd, -1, 0},
    {"game_restart", F_GameRestart, 0, 0},
    {"game_load", F_GameLoad, 1, 0},
    {"game_save", F_GameSave, 1, 0},
    {"game_save_buffer", F_GameSaveBuffer, 1, 0},
    {"game_load_buffer", F_GameLoadBuffer, 1, 0},
    {"game_change", game_change::F_GameChange, 2, 0},
    {"sleep", F_Sleep, 1, 0},
    {"scheduler_resolution_set", F_SchedulerResolutionSet, 1, 0},
    {"scheduler_resolution_get", F_SchedulerResolutionGet, 0, 0},
    {"point_in_rectangle", fg_::F_PointInRectangle, 6, 1},
    {"point_in_triangle", fg_::F_PointInTriangle, 8, 1},
    {"point_in_circle", fg_::F_PointInCircle, 5, 1},
    {"rectangle_in_rectangle", fg_::F_RectangleInRectangle, 8, 1},
    {"rectangle_in_triangle", fg_::F_RectangleInTriangle, 10, 1},
    {"rectangle_in_circle", fg_::F_RectangleInCircle, 7, 1},
};

}  // namespace function_game_cpp

void Builtins_RegisterGame() {
    // A row with a null function still gets its name registered, with the guard body behind it, so
    // no null pointer is handed to Function_Add.
    for (const fg::GameRow& row : fg::kGameRows)
        Function_Add(row.name, row.function != nullptr ? row.function : F_NotBuiltYet, row.argumentCount, row.flag);
}
