// The debugger's data writers: values, container pages and their cell
// setters, struct members, instance records and variables, locals, globals,
// the interpreter's call stack and the update of command 11. They only
// append to a reply; handles that come back from the debugger are checked
// against the live object table before anything behind them is read.
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"
#include "runner/Debug/Debugger.h"

class IBuffer;

class CInstance;
class QXObjectBase;
struct RefCountedArray;
struct VMFrame;

// 100000 + the number of global variable names when the game-data packet
// last sent them: slots at or above it travel with their names.
extern int32_t g_DebugNameBoundary;
constexpr int32_t kDebugPageItems = 50;

// Container kinds of commands 13 and 17.
enum : uint32_t {
    kDebugDsList = 0, kDebugDsMap = 1, kDebugDsStack = 2, kDebugDsQueue = 3, kDebugDsPriority = 4, kDebugDsGrid = 5,
};

// The listing of the UI layers' coded instances: u32 count, then for each
// instance node (depth first through the panels) whose object index is not
// negative and whose creation code has a script index: u32 script index,
// u64 bytecode handle, the name of debug-symbol instance entry n + nameBase
// ("" when none), u32 object index. Only u32 0 without a kept chunk.
void UILayer_WriteDebugCodes(DebugReply& reply, uint32_t nameBase);

void Debug_WriteValue(DebugReply& reply, const RValue* value);
// Writes u32 size and u32 count (start adjusted as described for pages).
int32_t Debug_WritePageHeader(DebugReply& reply, uint32_t size, int32_t* start);
// The page of a container (u32 0xFFFFFFFF alone when the id names none);
// a grid's page is one column, or all of a small grid's columns.
void Debug_WriteListPage(DebugReply& reply, int32_t id, int32_t start);
void Debug_WriteMapPage(DebugReply& reply, int32_t id, int32_t start);
void Debug_WriteStackPage(DebugReply& reply, int32_t id, int32_t start);
void Debug_WriteQueuePage(DebugReply& reply, int32_t id, int32_t start);
void Debug_WritePriorityPage(DebugReply& reply, int32_t id, int32_t start);
void Debug_WriteGridColumns(DebugReply& reply, int32_t id, int32_t start);
// Set one cell (a stack's index counts from its top, a map's and a priority
// queue's walk their entries in order); false when the container or the
// position does not exist.
bool Debug_SetListItem(int32_t id, int32_t index, const RValue* value);
bool Debug_SetMapValue(int32_t id, int32_t index, const RValue* value);
bool Debug_SetStackItem(int32_t id, int32_t index, const RValue* value);
bool Debug_SetQueueItem(int32_t id, int32_t index, const RValue* value);
bool Debug_SetPriorityValue(int32_t id, int32_t index, const RValue* value);
bool Debug_SetGridCell(int32_t id, int32_t x, int32_t y, const RValue* value);
void Debug_WriteContainerCounts(DebugReply& reply);

// The object, when handle names a live struct-like object of kind 0..29.
QXObjectBase* Debug_LiveObject(uint64_t handle);
// The array record, when handle names one held by a live array object.
RefCountedArray* Debug_LiveArray(uint64_t handle);

void Debug_WriteStructMembers(DebugReply& reply, QXObjectBase* object, bool on);
void Debug_WriteInstance(DebugReply& reply, CInstance* instance);
void Debug_WriteInstanceVariables(DebugReply& reply, CInstance* instance, bool on);
void Debug_WriteLocals(DebugReply& reply, QXObjectBase* locals, bool on);
void Debug_WriteGlobals(DebugReply& reply, bool on);
void Debug_WriteCallStack(DebugReply& reply, const VMFrame* frame, bool on);
void Debug_WriteInstanceList(DebugReply& reply, bool on);
// The room's instances into a byte stream as reals: the count, then id and
// object index of each instance of the current room's list (none unless
// withInstances); the count is written over its place afterwards.
void Debug_WriteRoomInstances(IBuffer* stream, bool withInstances);
// u32 T, u32 S, T run-time texture ids, S {surface id, texture id}; two
// zeros when off.
void Debug_WriteGraphicsResources(DebugReply& reply, bool on);
void Debug_WritePausedUpdate(DebugReply& reply, int32_t flags);
void Debug_WriteRunningUpdate(DebugReply& reply, int32_t flags);
// The text log as a text, then emptied.
void Debug_WriteLogText(DebugReply& reply);
