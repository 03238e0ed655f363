// Variable access by target and slot: other.x, obj_hud.state, inst.timer,
// s.anchor, global.seed, all.x.
//
// A target is a struct or instance value, an instance id, an object index or
// one of the special negative targets below; it resolves to one or more
// objects and the slot is read or written on each. Builtin instance
// variables go through their rows' getters and setters; an index of
// kArrayIndexWhole means the whole variable. Also here: the global variable
// access of the interpreter, the globals record of the legacy saved game,
// the declared-global flags and the naming of targets in messages.
//
// Errors are raised with Error_Raise, which throws the script exception while
// scripts run: the access then does not complete.
//
// Main thread only.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;
class QXObjectBase;
struct ValueRecordWriter;
struct ValueRecordReader;

// --- targets -------------------------------------------------------------------

constexpr int32_t kTargetSelf = -1;    // only through Variable_GetOnTargetSelfOther
constexpr int32_t kTargetOther = -2;   // only through Variable_GetOnTargetSelfOther
constexpr int32_t kTargetAll = -3;     // every active instance of the current room
constexpr int32_t kTargetNoone = -4;
constexpr int32_t kTargetGlobal = -5;  // the global object
// 0 .. 99999 an object index (its instances); 100000 and up an instance id.
constexpr int32_t kTargetFirstInstanceId = 100000;

// --- state -----------------------------------------------------------------------

// The object whose member is being indexed (the object itself, the
// prototype the member was found on, or the global object), set around every
// indexed read and restored after it.
extern QXObjectBase* g_VariableArrayOwner;
// Set by a read that found no instance for its target; read together with
// g_IndexFailure to choose the failed read's message.
extern uint8_t g_VariableNoInstance;

// Writes into managed instances (rollback multiplayer) are refused while the
// check is on and the depth is above 0; the reason text ("No error" at
// start) ends the message. The rollback layer sets all three.
extern bool g_ManagedCheckEnabled;
extern int32_t g_ManagedReadOnlyDepth;
extern const char* g_ManagedReadOnlyReason;

// One byte per global slot (slot - 100000); 1 marks a declared global.
extern uint8_t* g_DeclaredGlobalFlags;
extern int32_t g_DeclaredGlobalFlagCount;

// --- reads -----------------------------------------------------------------------
// result belongs to the caller; its old content is released when the read
// stores into it. create: the read is for writing, a missing member becomes
// an empty array and the result is an item reference (a ptr value) instead
// of a copy. grow (with create): an index at or past the end first extends
// the array.

// target.var of compiled code. An object value is read with
// Variable_GetOnObject, anything else as an integer target. Raises
// "Variable Index [%d] out of range [%d] - %d.%d(%d,%d)" or "Unable to get
// variable %s from object %p\n" when an object read fails.
bool Variable_GetOnTarget(const RValue* target, int32_t slot, int32_t index, RValue* result, bool create,
                          bool grow);
// Reads where the target may be self (-1) or other (-2), which must then be
// instances. An object value is read without a message; kinds that are
// neither numbers nor objects leave result as it was.
void Variable_GetOnTargetSelfOther(const RValue* target, int32_t slot, int32_t index, RValue* result,
                                   CInstance* self, CInstance* other);
// One struct or instance, along its prototype chain; no message. A member
// that only a prototype has is read there and not copied. Not found without
// create: result is unset and the answer false.
bool Variable_GetOnObject(QXObjectBase* object, int32_t slot, int32_t index, RValue* result, bool create,
                          bool grow);
// An integer target, with messages. noone reads undefined; an instance id
// that names no live instance answers true and leaves result alone; all
// without a room answers false without a message.
bool Variable_GetOnIntTarget(int32_t target, int32_t slot, int32_t index, RValue* result, bool create, bool grow);
// The first active instance of an object index; none records the
// no-instance reason and fails.
bool Variable_GetOnObjectIndex(int32_t objectIndex, int32_t slot, int32_t index, RValue* result, bool create,
                               bool grow);
// The interpreter's integer-target read, without and with messages.
bool Variable_GetOnId(int32_t target, int32_t slot, int32_t index, RValue* result, bool create, bool grow);
bool Variable_GetOnIdOrError(int32_t target, int32_t slot, int32_t index, RValue* result);
// global.var of the interpreter. False when the global object was made with
// capacity 0. An unset global named like a builtin function reads as a
// method of that builtin.
bool Variable_GetGlobal(int32_t slot, int32_t index, RValue* result, bool create, bool grow);

// --- writes ----------------------------------------------------------------------
// value is copied with reference counting.

// Compiled writes of builtin variables through a target.
void Variable_SetOnTarget(const RValue* target, int32_t slot, int32_t index, const RValue* value);
// Compiled writes of the game's own variables through a target: straight
// into each instance's own member, no builtin setter, no managed check, no
// message when nothing is found.
void Variable_SetOnTargetQuiet(const RValue* target, int32_t slot, int32_t index, const RValue* value);
// One struct or instance. A builtin slot on an instance goes to the row's
// setter ("unable to set built in variable %s\n" for a read-only row); a
// member missing on the object but held by its immediate prototype as a
// "Property" accessor is written through the accessor; otherwise the own
// member is written (created when missing).
bool Variable_SetOnObject(QXObjectBase* object, int32_t slot, int32_t index, const RValue* value);
// Integer targets; the answer is whether some instance was met.
bool Variable_SetOnIntTarget(int32_t target, int32_t slot, int32_t index, const RValue* value);
bool Variable_SetOnIntTargetQuiet(int32_t target, int32_t slot, int32_t index, const RValue* value);
// global.var = value. A member that was unset before gets property flags 7;
// any other keeps the flags it had.
void Variable_SetGlobal(int32_t slot, int32_t index, const RValue* value);

// --- lookups and support -----------------------------------------------------------

// The instance named by an instance id or an object index; raises "Unable to
// find any instance for object index '%d' name '%s'" and answers null when
// there is none.
CInstance* Instance_FindByIdOrObject(int32_t target);
// The first object the target designates for that self and other (self,
// other, the global object, the current room's instances, an instance id,
// an object's instances), or null.
CInstance* Instance_FindForTarget(CInstance* self, CInstance* other, int32_t target);
// What a target refers to, for the interpreter's messages: an object type's
// name, "accessor", "function", a class name, or "<unknown_object>".
const char* Variable_TargetName(int32_t target, int32_t slot, CInstance* self, CInstance* other);

// The declared-global flag of a slot; 0 outside the array.
uint8_t Variable_IsDeclaredGlobal(int32_t slot);
// Start-up: 10,000 cleared declared-global flags.
void Variable_Global_Init();
// Shut-down: frees the builtin variable rows' names and clears the rows, and
// frees the declared-global flags.
void Variable_FreeTables();

// --- the globals record of the legacy saved game -------------------------------------
// s32 global count, s32 flag count n, n x s32 flags, s32 member count m, then
// m x (s32 slot, value record).

void Globals_Save(ValueRecordWriter* buffer);
// Reads the whole record before changing anything: a truncated or malformed
// record (negative or oversized counts, an invalid slot, a refused value
// record) is reported and leaves the flags and the globals as they were. A
// global count that differs from the game's raises "Save game format has
// changed" and loads nothing. A member count that differs from the global
// object's raises it too and, when raising returns, the load goes on. Struct,
// method and accessor members are loaded only with loadAll.
bool Globals_Load(ValueRecordReader* buffer, bool loadAll);
// Globals_Load in two steps, for a caller that checks more before it applies
// anything: a record read and checked whole (null, with the error raised,
// when it is refused; *memberCountDiffers when its member count is not the
// global object's), then applied, then freed (applied or not).
struct GlobalsStaging;
GlobalsStaging* Globals_ReadStaged(ValueRecordReader* buffer, bool* memberCountDiffers);
void Globals_ApplyStaged(GlobalsStaging* staged, bool loadAll);
void Globals_FreeStaged(GlobalsStaging* staged);
