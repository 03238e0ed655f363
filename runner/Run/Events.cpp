/*
 * Runs object events and timeline moments on instances, and names them for error reports.
 * PerformEvent applies the filters, looks the handler up with GetEvent and passes it to RunEvent,
 * which counts the nesting, records the current event in globals and lets CEvent_Execute run the
 * code. Instance_PerformEvent and Instance_PerformEventAll lead into PerformEvent, while
 * PerformEventDirect goes to RunEvent without its tests. Scope objects save and restore the
 * globals, so a nested event or an exception leaves the outer event's values in place.
 * Events_ErrorContext reads the same globals to tell what was running.
 */
#include "runner/Run/Events.h"
#include "runner/Run/TimeLine.h"

#include <cstdio>

#include "runner/Code/Error.h"
#include "runner/Code/Exception.h"
#include "runner/Code/RValue.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Object/Object.h"
#include "runner/Room/Room.h"
#include "runner/Run/Commands.h"
#include "runner/Run/RoomTransitions.h"
#include "runner/Script/ScriptServices.h"

// Zero is also the type of the Create event, so these values alone do not show whether an event is
// running; g_EventNesting does.
int32_t g_CurrentEventType = 0;
int32_t g_CurrentEventNumber = 0;
int32_t g_CurrentEventObject = 0;
int32_t g_EventNesting = 0;
CInstance* g_CurrentInstance = nullptr;
TimeLineMomentFn g_TimeLineMoment = nullptr;

namespace events_cpp {

constexpr const char* kRecursionMessage =
    "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting";

// Puts the current event and instance back on every exit, an exception's
// included.
class CurrentEventScope {
public:
    // The old values are saved in the initialiser list, before the body overwrites them. Nested
    // scopes thus form a stack: a Destroy event (1) raised inside an Alarm event (2) saves 2, sets
    // 1 and puts 2 back when it ends.
    CurrentEventScope(int32_t type, int32_t number, int32_t object, CInstance* instance)
        : m_type(g_CurrentEventType),
          m_number(g_CurrentEventNumber),
          m_object(g_CurrentEventObject),
          m_instance(g_CurrentInstance) {
        g_CurrentEventType = type;
        g_CurrentEventNumber = number;
        g_CurrentEventObject = object;
        g_CurrentInstance = instance;
    }
    ~CurrentEventScope() {
        g_CurrentEventType = m_type;
        g_CurrentEventNumber = m_number;
        g_CurrentEventObject = m_object;
        g_CurrentInstance = m_instance;
    }
    // A copy would restore the saved values a second time, possibly over those of a newer event.
    CurrentEventScope(const CurrentEventScope&) = delete;
    CurrentEventScope& operator=(const CurrentEventScope&) = delete;

private:
    int32_t m_type, m_number, m_object;
    CInstance* m_instance;
};

// One level of nesting, given back on every exit.
class NestingScope {
public:
    NestingScope() { ++g_EventNesting; }
    ~NestingScope() { --g_EventNesting; }
    // A copy would lower the count without having raised it.
    NestingScope(const NestingScope&) = delete;
    NestingScope& operator=(const NestingScope&) = delete;
};

// self when it is a room instance; else the instance already current.
CInstance* InstanceOrCurrent(CInstance* self) {
    // Keeps g_CurrentInstance on a room instance when self is null or a struct. PerformEvent has
    // already refused such a self, so this matters for PerformEventDirect and for timeline
    // moments.
    return self != nullptr && self->kind == OBJECT_KIND_INSTANCE ? self : g_CurrentInstance;
}

// Steps 5 to 8 of dispatch: the nesting limit, the current event, the code.
void RunEvent(CEvent* event, CInstance* self, CInstance* other, int32_t type, int32_t subType) {
    NestingScope nesting;
    // The count already includes this call: with a limit of 32, the 32nd level still runs and the
    // 33rd raises the error. The current event is set only after this test, so a refused event
    // leaves it alone, and the early return still gives its level back.
    if (g_EventNesting > kEventNestingLimit) {
        Error_Raise("%s", kRecursionMessage);
        return;
    }
    // Records the object that defined the handler, which for an inherited event is an ancestor of
    // the type asked for. event_inherited climbs from this value.
    CurrentEventScope current(type, subType, event->owner, InstanceOrCurrent(self));
    if (event->code != nullptr) CEvent_Execute(event, self, other);
}

bool RoomChangePending() { return g_NewRoomRequest != kNewRoomRequestNone; }

// Each range of sub-types indexes its own table after its base is subtracted: 23 gives
// kJoy1Buttons[2], "Joystick 1 Button 3", and 52 gives kGlobal[2], "Glob Middle Button". The
// bounds match the table sizes, so a table and its range must change together. Numbers in the
// gaps, such as 12 or 20, are unknown.
const char* MouseName(int32_t s) {
    static const char* const kLow[] = {"Left Button",    "Right Button",   "Middle Button",  "No Button",
                                       "Left Pressed",   "Right Pressed",  "Middle Pressed", "Left Released",
                                       "Right Released", "Middle Released", "Mouse Enter",   "Mouse Leave"};
    static const char* const kGlobal[] = {"Glob Left Button",   "Glob Right Button",   "Glob Middle Button",
                                          "Glob Left Pressed",  "Glob Right Pressed",  "Glob Middle Pressed",
                                          "Glob Left Released", "Glob Right Released", "Glob Middle Released"};
    static const char* const kJoy1[] = {"Joystick 1 Left", "Joystick 1 Right", "Joystick 1 Up", "Joystick 1 Down"};
    static const char* const kJoy2[] = {"Joystick 2 Left", "Joystick 2 Right", "Joystick 2 Up", "Joystick 2 Down"};
    static const char* const kJoy1Buttons[] = {"Joystick 1 Button 1", "Joystick 1 Button 2", "Joystick 1 Button 3",
                                               "Joystick 1 Button 4", "Joystick 1 Button 5", "Joystick 1 Button 6",
                                               "Joystick 1 Button 7", "Joystick 1 Button 8"};
    static const char* const kJoy2Buttons[] = {"Joystick 2 Button 1", "Joystick 2 Button 2", "Joystick 2 Button 3",
                                               "Joystick 2 Button 4", "Joystick 2 Button 5", "Joystick 2 Button 6",
                                               "Joystick 2 Button 7", "Joystick 2 Button 8"};
    if (s >= 0 && s <= 11) return kLow[s];
    if (s >= 16 && s <= 19) return kJoy1[s - 16];
    if (s >= 21 && s <= 28) return kJoy1Buttons[s - 21];
    if (s >= 31 && s <= 34) return kJoy2[s - 31];
    if (s >= 36 && s <= 43) return kJoy2Buttons[s - 36];
    if (s >= 50 && s <= 58) return kGlobal[s - 50];
    if (s == 60) return "Mouse Wheel Up";
    if (s == 61) return "Mouse Wheel Down";
    return "<unknown>";
}

// The numbered names are written into the caller's scratch, so the returned text may live only as
// long as that buffer. Sub-type 17 gives "User Defined 7" and 43 gives "Outside View 3"; the fixed
// names do not touch scratch.
const char* OtherName(int32_t s, char* scratch, size_t size) {
    static const char* const kLow[] = {"Outside Room", "Intersect Boundary", "Game Start",    "Game End",
                                       "Room Start",   "Room End",           "No More Lives", "Animation End",
                                       "End Of Path",  "No More Health"};
    if (s >= 0 && s <= 9) return kLow[s];
    if (s >= 10 && s <= 25) {
        std::snprintf(scratch, size, "User Defined %d", s - 10);
        return scratch;
    }
    if (s == 30) return "Close Button";
    if (s >= 40 && s <= 47) {
        std::snprintf(scratch, size, "Outside View %d", s - 40);
        return scratch;
    }
    if (s >= 50 && s <= 57) {
        std::snprintf(scratch, size, "Boundary View %d", s - 50);
        return scratch;
    }
    if (s == 58) return "Animation Update";
    return "<unknown>";
}

// Event_GetName comes here only for sub-types from 60 up, so lower ones need no names. Numbers
// between the cases, such as 64, are unknown.
const char* AsyncName(int32_t s) {
    switch (s) {
        case 60: return "Image Loaded";
        case 61: return "Sound Loaded";
        case 62: return "HTTP";
        case 63: return "Dialog";
        case 66: return "IAP";
        case 67: return "Cloud";
        case 68: return "Networking";
        case 69: return "Steam";
        case 70: return "Social";
        case 71: return "Push";
        case 72: return "Save-Load";
        case 73: return "Audio Recording";
        case 74: return "Audio Playback";
        case 75: return "System Event";
        case 80: return "Audio Playback Ended";
        default: return "<unknown>";
    }
}

}  // namespace events_cpp

void CEvent_Execute(CEvent* event, CInstance* self, CInstance* other) {
    // The member initialiser saves the switch before the constructor body clears it. Restoring it
    // on exit lets the code that raised this event go on with its own setting, also after an
    // exception.
    struct RelativeScope {
        bool saved = g_ArgumentRelative;
        RelativeScope() { g_ArgumentRelative = false; }
        ~RelativeScope() { g_ArgumentRelative = saved; }
    } relative;
    // RunEvent has tested this already, but TimeLine_PerformMoment calls here without a test.
    if (event->code == nullptr) return;
    RValue scratch;
    RValue_InitUnset(&scratch);
    // The code's result is not used, yet it may hold a reference. A destructor releases it because
    // an exception can leave CodeHook_Execute.
    struct ScratchRelease {
        RValue* v;
        ~ScratchRelease() { RValue_Destroy(v); }
    } release{&scratch};
    CodeHook_Execute(self, other, event->code, &scratch, true);
}

bool PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subType, bool force) {
    if (self == nullptr || self->kind != OBJECT_KIND_INSTANCE) {
        Error_Raise("Attempt to dispatch event on non-instance object");
        return false;
    }
    if (g_RunRoom == nullptr) return false;
    // Clean Up has a filter of its own: neither force nor a pending room change plays a part. It
    // is held back when an error was noted while suppressed, or when the instance never got its
    // created flag.
    if (type == kEventCleanUp) {
        if (g_ErrorNotedWhileSuppressed != 0 || (self->instanceFlags & kInstanceCreated) == 0) return false;
    } else {
        // Such an instance is treated as forced, which lifts only the room-change filter below;
        // force is read nowhere else.
        if ((self->instanceFlags & kInstanceCollisionSpace1) != 0) force = true;
        if (!force && events_cpp::RoomChangePending()) {
            // Two tests must pass while a room change is pending: the instance or the room is
            // persistent, and the type is one of the five listed. A persistent instance therefore
            // still gets its Alarm event but not its Draw event.
            if ((self->instanceFlags & kInstancePersistent) == 0 && g_RunRoom->persistent == 0) return false;
            const bool goesOn = type == kEventCreate || type == kEventDestroy || type == kEventAlarm ||
                                type == kEventOther || type == kEventPreCreate;
            if (!goesOn) return false;
        }
    }
    const CObject* o = Object_FindByIndex(objectIndex);
    // An index without an object, negative ones included, counts as nothing to do and not as a
    // refusal. event_inherited relies on this when there is no parent.
    if (o == nullptr) return true;
    CEvent* event = o->GetEvent(type, subType);
    if (event == nullptr) return true;
    events_cpp::RunEvent(event, self, other, type, subType);
    return true;
}

// A null self is answered quietly here, where PerformEvent would raise an error.
bool Instance_PerformEvent(CInstance* self, CInstance* other, int32_t type, int32_t subType) {
    if (self == nullptr) return false;
    try {
        return PerformEvent(self, other, self->objectIndex, type, subType, false);
    } catch (QXVNLException& e) {
        // Unwinding has destroyed the scopes by now, so the nesting count and the current event
        // are back at the values from before this event. Exceptions of other types are not caught.
        Exception_HandleUnhandled(e);
    }
}

void Instance_PerformEventAll(int32_t type, int32_t subType) {
    // Tested once for the whole pass, so a pending change stops persistent instances as well. If
    // an event asks for a new room midway, the walk goes on and PerformEvent filters each
    // remaining instance.
    if (events_cpp::RoomChangePending() || g_RunRoom == nullptr) return;
    for (CInstance* i = g_RunRoom->active.first; i != nullptr;) {
        if ((i->instanceFlags & (kInstanceDestroyed | kInstanceDeactivated | kInstanceDestroyDeferred)) == 0) {
            PerformEvent(i, i, i->objectIndex, type, subType, false);
        }
        // The link is read after the event has run, so the walk follows changes the event made to
        // the list.
        i = i->roomNext;
    }
}

// The nesting limit and the current-event record still apply, as both sit in RunEvent. Nothing is
// returned, so a caller cannot learn whether a handler was found.
void PerformEventDirect(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subType) {
    const CObject* o = Object_FindByIndex(objectIndex);
    if (o == nullptr) return;
    CEvent* event = o->GetEvent(type, subType);
    if (event == nullptr) return;
    events_cpp::RunEvent(event, self, other, type, subType);
}

void TimeLine_PerformMoment(CInstance* self, CInstance* other, int32_t timeline, int32_t moment) {
    if (events_cpp::RoomChangePending() || g_TimeLineMoment == nullptr) return;
    uintptr_t entry = 0;
    int32_t time = 0;
    if (!g_TimeLineMoment(timeline, moment, &entry, &time) || entry == 0) return;
    // The moment's time stands as the event number and the timeline's index as the event object,
    // which is how Events_ErrorContext finds the timeline's name. No nesting level is taken here.
    events_cpp::CurrentEventScope current(kEventTimelineMoment, time, timeline, events_cpp::InstanceOrCurrent(self));
    // A CEvent's address is even because of its alignment, which leaves the lowest bit free to
    // mark a script. Entry 15 gives 15 >> 1 = 7, raised to script 100007; entry 200015 gives
    // 100007 and stays as it is.
    if ((entry & 1) != 0) {
        int32_t index = int32_t(entry >> 1);
        if (index < 100000) index += 100000;
        RValue result;
        RValue_InitUnset(&result);
        // Releases the script's unused result on an exception too.
        struct ResultRelease {
            RValue* v;
            ~ResultRelease() { RValue_Destroy(v); }
        } release{&result};
        ScriptHook_Call(index, self, other, 0, &result, nullptr);
        return;
    }
    CEvent_Execute(reinterpret_cast<CEvent*>(entry), self, other);
}

// --- names --------------------------------------------------------------------------

const char* Event_GetKeyName(int32_t key) {
    // Shared by the computed names, so each of them overwrites the one before; the fixed names are
    // literals and stay valid.
    static char text[64];
    switch (key) {
        case 0: return "<no key>";
        case 1: return "<any key>";
        case 8: return "<Backspace>";
        case 9: return "<Tab>";
        case 13: return "<Enter>";
        case 16: return "<Shift>";
        case 17: return "<Ctrl>";
        case 18: return "<Alt>";
        case 27: return "<Escape>";
        case 32: return "<Space>";
        case 33: return "<Page Up>";
        case 34: return "<Page Down>";
        case 35: return "<End>";
        case 36: return "<Home>";
        case 37: return "<Left>";
        case 38: return "<Up>";
        case 39: return "<Right>";
        case 40: return "<Down>";
        case 45: return "<Insert>";
        case 46: return "<Delete>";
        case 106: return "Keypad *";
        case 107: return "Keypad +";
        case 109: return "Keypad -";
        case 110: return "Keypad .";
        case 111: return "Keypad /";
        default: break;
    }
    // Codes of digits and capital letters equal their characters, so 65 gives "A-key". The other
    // ranges subtract a base: 96 gives "Keypad-0" and 112 gives "F1" through 112 - 111.
    if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90)) {
        std::snprintf(text, sizeof text, "%c-key", char(key));
    } else if (key >= 96 && key <= 105) {
        std::snprintf(text, sizeof text, "Keypad-%d", key - 96);
    } else if (key >= 112 && key <= 123) {
        std::snprintf(text, sizeof text, "F%d", key - 111);
    } else {
        return "<unknown>";
    }
    return text;
}

bool Events_ErrorContext(ErrorContext* context) {
    // Timeline moments run outside the event nesting, and a script moment may
    // run without a code name: the moment's own event record marks them.
    if (context == nullptr ||
        (g_EventNesting <= 0 && CodeHook_RunningName() == nullptr && g_CurrentEventType != kEventTimelineMoment))
        return false;
    *context = ErrorContext{};
    // The context was reset just above, so each case fills in only the names that apply to it.
    // When the function answers false, the caller's context is left untouched.
    context->eventType = g_CurrentEventType;
    context->eventNumber = g_CurrentEventNumber;
    switch (g_CurrentEventType) {
        case -2:
            // The room index is used only while there is a running room; otherwise the name stays
            // null.
            context->roomName = g_RunRoom != nullptr ? Room_GetName(g_RunRoomIndex) : nullptr;
            break;
        case -1:  // shader compilation: its name comes with the shader loader
            break;
        case kEventTimelineMoment:
            // A moment runs with its timeline's index as the event object.
            context->timelineName = TimeLine_Name(g_CurrentEventObject);
            break;
        default: {
            // The names are copied: Event_GetName's text is overwritten by the
            // next call.
            static char eventName[512];
            std::snprintf(eventName, sizeof eventName, "%s", Event_GetName(g_CurrentEventType, g_CurrentEventNumber));
            context->eventName = eventName;
            context->objectName = Object_Name(g_CurrentEventObject);
            break;
        }
    }
    return true;
}

// Formatted names share one static buffer, while names without a number are literals.
// Event_GetKeyName and OtherName return text in other buffers, so it can be formatted into this
// one without overlap.
const char* Event_GetName(int32_t type, int32_t subType) {
    static char text[512];
    char scratch[64];
    switch (type) {
        case 0: return "Create Event";
        case 1: return "Destroy Event";
        case 2: std::snprintf(text, sizeof text, "Alarm Event for alarm %d", subType); break;
        case 3: std::snprintf(text, sizeof text, " Step Event%d", subType); break;
        case 4: std::snprintf(text, sizeof text, " Step Event%s", Object_Name(subType)); break;
        case 5: std::snprintf(text, sizeof text, "Keyboard Event for %s Key", Event_GetKeyName(subType)); break;
        case 6: std::snprintf(text, sizeof text, "Mouse Event for %s", events_cpp::MouseName(subType)); break;
        case 7:
            // Type 7 covers two families, split at 60: sub-type 62 gives "Async Event: HTTP" and
            // 13 gives "Other Event: User Defined 3". scratch has to outlive the formatting,
            // because OtherName may return a pointer into it.
            if (subType >= 60) {
                std::snprintf(text, sizeof text, "Async Event: %s", events_cpp::AsyncName(subType));
            } else {
                std::snprintf(text, sizeof text, "Other Event: %s",
                              events_cpp::OtherName(subType, scratch, sizeof scratch));
            }
            break;
        case 8: return "Draw Event";
        case 9: std::snprintf(text, sizeof text, "Key Press Event for %s Key", Event_GetKeyName(subType)); break;
        case 10: std::snprintf(text, sizeof text, "Key Release Event for %s Key", Event_GetKeyName(subType)); break;
        case 14: return "PreCreate Event";
        default: return "<Unknown Event>";
    }
    return text;
}
