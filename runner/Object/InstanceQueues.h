// The runner state room instances are listed in between event phases: the
// queued object changes and the queued activation changes. The room being
// played is the rooms' own (g_RunRoom, runner/Room/Room.h); the event-pass
// counter and the collision tree's hooks are the instances'
// (runner/Object/Instance.h), so that the services below the world reach
// them.
//
// The frame's list update applies the queues after each phase; until it
// exists the queues are applied by whoever calls Run_ApplyObjectChanges.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/Object/Instance.h"

// Raised when an instance's activation changes (the two list-changed flags
// of the main loop).
extern bool g_InstanceListChanged;
extern bool g_InstanceActiveListChanged;
// Raised when an instance is made or freed, or its activation or layer kind
// changes: the activation builtins' candidate lists are rebuilt on the next
// call (runner/Function/Function_Game.h).
extern bool g_InstanceListsDirty;
// Raised by the first collision query against every instance: from then on
// the collision tree holds every instance.
extern bool g_CollisionTreeHoldsAll;

// The three collections below keep their order; a slot is null when its
// instance was freed before the queue was applied, and readers skip it.
//
// Instances whose object index changed and whose list membership has not yet
// moved (no duplicates; doubles when full).
extern CInstance** g_ObjectChangeQueue;
extern int32_t g_ObjectChangeCount;
// Instances whose activation changed since the lists were last reconciled
// (no duplicates).
extern CInstance** g_ActivationChangeSet;
extern int32_t g_ActivationChangeCount;

// Instances whose depth changed since the lists were last updated (no
// duplicates; doubles when full). The layers' list update moves each to a
// layer at its new depth; the queue is emptied after it.
extern CInstance** g_DepthChangeQueue;
extern int32_t g_DepthChangeCount;

void Run_QueueObjectChange(CInstance* instance);
void Run_QueueDepthChange(CInstance* instance);
void Run_AddActivationChange(CInstance* instance);
// Moves every queued instance's list membership to its new object and
// empties the queue.
void Run_ApplyObjectChanges();
// Empty the depth-change queue or the activation-change set (clearing the
// instances' membership flags) without applying them.
void Run_ClearDepthChanges();
void Run_ClearActivationChanges();
// Empties the queues without applying them and frees their storage.
void Run_ClearPendingChanges();
// The instance is being freed: it leaves the queues that hold it, O(1) each
// (its slot is emptied; the order of the others is kept).
void Run_UnregisterInstance(CInstance* instance);
