// Event dispatch: the one road by which any part of the runner runs an
// object event on an instance (the object and room modules below the frame
// reach it through Object/FrameCalls.h), its filters, the nesting limit and the
// current-event state scripts read, and the texts naming events.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/Object/EventTypes.h"

class CEvent;
class CInstance;

// The current event type while a timeline moment runs.
constexpr int32_t kEventTimelineMoment = 100000;
// Deepest nesting of PerformEvent.
constexpr int32_t kEventNestingLimit = 32;

// The current event: type, number (sub-type) and the object type that
// defined the running event.
extern int32_t g_CurrentEventType;
extern int32_t g_CurrentEventNumber;
extern int32_t g_CurrentEventObject;
// The instance whose event or timeline moment runs now (null outside
// them): what a builtin called with a struct as self falls back on.
extern CInstance* g_CurrentInstance;
// PerformEvent calls under way.
extern int32_t g_EventNesting;
// The argument_relative switch, cleared while an event's code runs.
extern bool g_ArgumentRelative;

// Runs event (type, subType) of object type objectIndex on self. False when
// filtered out (self not an instance, no room, a pending room change, a
// Clean Up that may not run); true otherwise, also when there is no such
// event. The nesting count and the current event are put back also when an
// exception leaves the event.
bool PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subType, bool force);
// PerformEvent on self's own object type; a script exception leaving the
// event ends the program through the unhandled-exception report.
bool Instance_PerformEvent(CInstance* self, CInstance* other, int32_t type, int32_t subType);
// The event on every active instance of the current room, in list order.
void Instance_PerformEventAll(int32_t type, int32_t subType);
// PerformEvent without the instance, room and filter tests.
void PerformEventDirect(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subType);
// Runs one moment of a timeline.
void TimeLine_PerformMoment(CInstance* self, CInstance* other, int32_t timeline, int32_t moment);

// Runs the event's code with argument_relative cleared.
void CEvent_Execute(CEvent* event, CInstance* self, CInstance* other);

// The timelines. Null until the timeline module installs it: no timeline
// exists. Answers whether the timeline and moment exist; then *entry is the
// moment's entry (a CEvent, or with its lowest bit set a script index
// shifted left by one) and *time the moment's time.
using TimeLineMomentFn = bool (*)(int32_t timeline, int32_t moment, uintptr_t* entry, int32_t* time);
extern TimeLineMomentFn g_TimeLineMoment;

// The error reports' context source: what runs now (the current event, the
// room of its creation code, the timeline moment); false when no script code
// runs. Start-up installs it as g_ErrorContextSource.
struct ErrorContext;
bool Events_ErrorContext(ErrorContext* context);

// "Create Event", " Step Event%d" and so on; valid until the next call.
const char* Event_GetName(int32_t type, int32_t subType);
const char* Event_GetKeyName(int32_t key);
