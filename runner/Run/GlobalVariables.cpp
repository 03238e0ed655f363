/*
 * Answers script reads and writes of built-in variables: a GV_ function fills an RValue for a
 * read, and an SV_ function takes the assigned RValue and stores it. Values pass through the small
 * helpers in global_variables, which fix the rounding, the clamping and the form of the result.
 * The state lives in the globals defined here, in g_RunRoom and its view records, or behind calls
 * into other modules. The return value reports success; SV_RoomSpeed can refuse a value, and
 * GV_AudioBusMain can report that there is none. GlobalVariables_InitRunState and
 * GlobalVariables_FreeRunState bracket the life of the owned texts.
 */
#include "runner/Run/GlobalVariables.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

#include "runner/Code/Arguments.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Debug/OverlayHooks.h"
#include "runner/Code/RefString.h"
#include "runner/Function/TextData.h"
#include "runner/IO/LoadSave.h"
#include "runner/Object/Instance.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Room/Room.h"
#include "runner/Run/Commands.h"
#include "runner/Run/Events.h"
#include "runner/Run/FrameTick.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Run/RoomTransitions.h"
#include "runner/IO/Quor_GUI.h"
#include "runner/Win32/Win32_Process.h"

// Each caption is null or a heap copy owned by its slot. Replace it through ReplaceText, which
// frees the old copy; storing a literal or a borrowed pointer here would later be passed to
// VN_FREE.
char* g_CaptionScore = nullptr;
char* g_CaptionLives = nullptr;
char* g_CaptionHealth = nullptr;
bool g_ShowScore = false;
bool g_ShowLives = false;
bool g_ShowHealth = false;
bool g_ShowScoreSetByScript = false;
double g_Score = 0.0;
// Starting below zero matters to SV_Lives: its event needs an old value above 0, so a first
// assignment of 0 fires nothing.
double g_Lives = -1.0;
double g_Health = 100.0;
bool g_DrawEventEnabled = true;
int32_t g_CursorSprite = -1;
int32_t g_CurrentEventAction = 0;
char* g_WorkingDirectory = nullptr;
AudioBusGetMainFn g_AudioBusGetMain = nullptr;

namespace global_variables {

// Type words for PutRef, which places them in the upper 32 bits of a reference, above the index.
constexpr uint32_t kRefObject = 0x01000000;
constexpr uint32_t kRefRoom = 0x01000003;
constexpr uint32_t kRefSurface = 0x08000004;
// Subevent numbers sent with kEventOther when lives or health run out.
constexpr int32_t kOtherNoMoreLives = 6;
constexpr int32_t kOtherNoMoreHealth = 9;
// The index GV_InstanceId puts in its reference when no instance matches.
constexpr int32_t kNoInstance = -4;

double Real(const RValue* v) { return RValue_AsReal(v); }

// Casting a NaN or an out-of-range double to int32_t is undefined behaviour, so those cases are
// settled before the cast: NaN gives 0 and 3e9 gives 2147483647. The cast itself drops the
// fraction; Int rounds beforehand.
int32_t ToInt32(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(d);
}
// Rounded to the nearest integer, ties to even.
int32_t Int(const RValue* v) { return ToInt32(std::nearbyint(Real(v))); }
// Tests the rounded value, so exactly 0.5 ties to 0 and is false, while 0.6 becomes 1 and is true.
// Negative values are false.
bool FlagAboveHalf(const RValue* v) { return Int(v) > 0; }

// Like the other Put helpers it returns true, so a getter can fill its result and report success
// in one return statement.
bool PutReal(RValue* result, double d) {
    RValue_FromReal(result, d);
    return true;
}
// Packs the type into the high half and the index into the low half: room 5 becomes
// 0x0100000300000005. The index goes through uint32_t first because a negative one would otherwise
// sign-extend over the type; -1 must give 0x01000003FFFFFFFF.
bool PutRef(RValue* result, uint32_t type, int32_t index) {
    result->v64 = static_cast<int64_t>((static_cast<uint64_t>(type) << 32) | static_cast<uint32_t>(index));
    result->flags = 0;
    result->kind = VALUE_REF;
    return true;
}
// Null is accepted and read as empty text, which lets getters pass an unset caption straight in.
bool PutText(RValue* result, const char* text) {
    RValue_InitString(result, text != nullptr ? text : "");
    return true;
}
bool PutUndefined(RValue* result) {
    result->v64 = 0;
    result->flags = 0;
    result->kind = VALUE_UNDEFINED;
    return true;
}

// A directory as scripts see it: ending in a separator.
bool PutDirectory(RValue* result, const char* text) {
    std::string dir = text != nullptr ? text : "";
    // The empty check has to come first, since back() on an empty string is undefined. Either
    // slash counts as an ending, so "a/b/" is kept and "a/b" becomes "a/b\".
    if (dir.empty() || (dir.back() != '/' && dir.back() != '\\')) dir += '\\';
    return PutText(result, dir.c_str());
}

void ReplaceText(char** slot, const char* text) {
    // Copies before freeing, so text may point into the very string the slot holds now. Null text
    // leaves the slot null.
    char* copy = text != nullptr ? Mem_StrDup(text) : nullptr;
    VN_FREE(*slot);
    *slot = copy;
}

// A value's text: a string's own, any other kind's text form.
const char* TextOf(const RValue* v) { return Arg_GetString(1, v, 0); }

// The view an index selects: taken as unsigned, 8 and above select view 0.
RoomView* View(int32_t i) {
    if (g_RunRoom == nullptr) return nullptr;
    // The cast turns a negative index into a huge one, so a single comparison covers both ends: 7
    // selects view 7, while 8 and -1 both select view 0.
    const uint32_t k = static_cast<uint32_t>(i);
    return &g_RunRoom->views[k < 8 ? k : 0];
}

// The active instances of the current room, in list order.
template <class Fn>
void ForEachActive(Fn fn) {
    // The room pointer is not checked here; callers test g_RunRoom first. roomNext is read after
    // fn returns, so fn must leave the instance alive and linked.
    for (CInstance* i = g_RunRoom->active.first; i != nullptr; i = i->roomNext) {
        if ((i->instanceFlags & (kInstanceDestroyed | kInstanceDeactivated)) != 0) continue;
        // fn returns true to go on and false to end the walk early.
        if (!fn(i)) return;
    }
}

// Accepts any kind of value through its text form, unlike SV_RoomCaption, which keeps strings
// only.
bool SetCaption(char** slot, const RValue* value) {
    ReplaceText(slot, TextOf(value));
    return true;
}

}  // namespace global_variables

namespace gv = global_variables;

// --- run state ---------------------------------------------------------------------

void GlobalVariables_InitRunState() {
    // Goes through ReplaceText so that starting again frees the captions of the previous run.
    // Score, lives, health and the working directory are not touched here.
    gv::ReplaceText(&g_CaptionScore, nullptr);
    gv::ReplaceText(&g_CaptionLives, nullptr);
    gv::ReplaceText(&g_CaptionHealth, "Health: ");
    g_ShowScore = g_ShowLives = g_ShowHealth = false;
    g_ShowScoreSetByScript = false;
    g_CursorSprite = -1;
    g_CurrentEventAction = 0;
    g_ViewCurrent = 0;
}

void GlobalVariables_FreeRunState() {
    gv::ReplaceText(&g_CaptionScore, nullptr);
    gv::ReplaceText(&g_CaptionLives, nullptr);
    gv::ReplaceText(&g_CaptionHealth, nullptr);
    // Besides freeing the text, the null left behind lets Variable_InitWorkingDirectory accept a
    // new path; it returns early while a directory is set.
    gv::ReplaceText(&g_WorkingDirectory, nullptr);
}

void Variable_InitWorkingDirectory(const char* path) {
    // The first path wins; later calls neither change the directory nor print.
    if (g_WorkingDirectory != nullptr) return;
    const std::string p = path != nullptr ? path : "";
    // A backslash is looked for only when there is no '/' at all, so "a/b\c.dat" gives "a/".
    size_t cut = p.rfind('/');
    if (cut == std::string::npos) cut = p.rfind('\\');
    // The + 1 keeps the separator: for "games/demo/data.bin" the cut is 10 and the first 11
    // characters, "games/demo/", remain.
    const std::string dir = cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
    gv::ReplaceText(&g_WorkingDirectory, dir.c_str());
    const char* line = "#########################################################################\n";
    g_DebugConsole->Output("%s", line);
    g_DebugConsole->Output("####!!!!$$$$$$ pwd - %s\n", g_WorkingDirectory);
    g_DebugConsole->Output("%s", line);
}

// --- rooms -------------------------------------------------------------------------------

bool GV_Room(CInstance*, int32_t, RValue* result) { return gv::PutRef(result, gv::kRefRoom, g_RunRoomIndex); }
// Assigning a room is a request to Room_Goto rather than a store; reads come from g_RunRoomIndex,
// which this setter does not write itself.
bool SV_Room(CInstance*, int32_t, const RValue* value) {
    Room_Goto(Arg_GetInt32(1, value, 0));
    return true;
}
bool GV_RoomFirst(CInstance*, int32_t, RValue* result) { return gv::PutRef(result, gv::kRefRoom, Room_First()); }
bool GV_RoomLast(CInstance*, int32_t, RValue* result) { return gv::PutRef(result, gv::kRefRoom, Room_Last()); }

bool GV_RoomWidth(CInstance*, int32_t, RValue* result) {
    return gv::PutReal(result, g_RunRoom != nullptr ? g_RunRoom->width : -1);
}
// Rounds and clamps through Int, with no lower bound of its own: a negative width is stored as
// given.
bool SV_RoomWidth(CInstance*, int32_t, const RValue* value) {
    if (g_RunRoom != nullptr) g_RunRoom->width = gv::Int(value);
    return true;
}
bool GV_RoomHeight(CInstance*, int32_t, RValue* result) {
    return gv::PutReal(result, g_RunRoom != nullptr ? g_RunRoom->height : -1);
}
bool SV_RoomHeight(CInstance*, int32_t, const RValue* value) {
    if (g_RunRoom != nullptr) g_RunRoom->height = gv::Int(value);
    return true;
}

bool GV_RoomCaption(CInstance*, int32_t, RValue* result) {
    return gv::PutText(result, g_RunRoom != nullptr ? g_RunRoom->caption : nullptr);
}
bool SV_RoomCaption(CInstance*, int32_t, const RValue* value) {
    if (g_RunRoom == nullptr) return true;
    // A value that is not a string clears the caption instead of being converted, so assigning 5
    // makes the caption read back as empty text.
    const bool isString = RValue_Kind(value) == VALUE_STRING;
    gv::ReplaceText(&g_RunRoom->caption, isString ? RefCountedString_Text(value->pRefString) : nullptr);
    return true;
}

bool GV_RoomSpeed(CInstance*, int32_t, RValue* result) { return gv::PutReal(result, GameSpeed_GetFPS(&g_GameSpeed)); }
bool SV_RoomSpeed(CInstance*, int32_t, const RValue* value) {
    // The limit is tested on the rounded value, but the unrounded one is handed on: 0.5 rounds to
    // 0 and is refused, while 59.94 passes and is set as 59.94. NaN counts as 0 and is refused
    // too.
    if (gv::Int(value) < 1) {
        Error_Raise("Trying to set the room speed to a value <= 0.");
        // False tells the caller that the assignment failed; the speed stays as it was.
        return false;
    }
    GameSpeed_SetFPS(&g_GameSpeed, gv::Real(value));
    return true;
}

// Three answers are possible: 1, 0, or -1 when there is no current room. Scripts that test for
// truth should keep the last one in mind.
bool GV_RoomPersistent(CInstance*, int32_t, RValue* result) {
    return gv::PutReal(result, g_RunRoom != nullptr ? (g_RunRoom->persistent != 0 ? 1 : 0) : -1);
}
bool SV_RoomPersistent(CInstance*, int32_t, const RValue* value) {
    if (g_RunRoom != nullptr) g_RunRoom->persistent = gv::FlagAboveHalf(value) ? 1 : 0;
    return true;
}

// --- views -------------------------------------------------------------------------------

bool GV_ViewEnabled(CInstance*, int32_t, RValue* result) {
    return gv::PutReal(result, g_RunRoom != nullptr ? (g_RunRoom->viewsEnabled != 0 ? 1 : 0) : -1);
}
bool SV_ViewEnabled(CInstance*, int32_t, const RValue* value) {
    if (g_RunRoom != nullptr) g_RunRoom->viewsEnabled = gv::FlagAboveHalf(value) ? 1 : 0;
    return true;
}

// Reads the shared g_ViewCurrent, ignoring the array index; GlobalVariables_InitRunState sets it
// back to 0.
bool GV_ViewCurrent(CInstance*, int32_t, RValue* result) {
    return gv::PutReal(result, g_RunRoom != nullptr ? g_ViewCurrent : -1);
}

bool GV_ViewVisible(CInstance*, int32_t i, RValue* result) {
    const RoomView* view = gv::View(i);
    return gv::PutReal(result, view != nullptr ? (view->visible != 0 ? 1 : 0) : -1);
}
bool SV_ViewVisible(CInstance*, int32_t i, const RValue* value) {
    // An index outside 0 to 7 writes view 0 instead of being ignored, because View maps it there.
    // The same holds for every view setter below.
    if (RoomView* view = gv::View(i)) view->visible = gv::FlagAboveHalf(value) ? 1 : 0;
    return true;
}

// Defines the getter and setter of one view field kept as a float. The setter narrows from double,
// so a value such as 0.1 reads back slightly changed, while whole numbers up to 16777216 survive
// exactly.
#define VN_VIEW_FLOAT_ROW(Name, field)                                                 \
    bool GV_##Name(CInstance*, int32_t i, RValue* result) {                             \
        const RoomView* view = gv::View(i);                                             \
        return gv::PutReal(result, view != nullptr ? double(view->field) : -1.0);       \
    }                                                                                   \
    bool SV_##Name(CInstance*, int32_t i, const RValue* value) {                        \
        if (RoomView* view = gv::View(i)) view->field = static_cast<float>(gv::Real(value)); \
        return true;                                                                    \
    }

// The same pair for whole-number fields. The setter rounds ties to even and clamps, so 2.5 is
// stored as 2 and 3.5 as 4.
#define VN_VIEW_INT_ROW(Name, field)                                                   \
    bool GV_##Name(CInstance*, int32_t i, RValue* result) {                             \
        const RoomView* view = gv::View(i);                                             \
        return gv::PutReal(result, view != nullptr ? double(view->field) : -1.0);       \
    }                                                                                   \
    bool SV_##Name(CInstance*, int32_t i, const RValue* value) {                        \
        if (RoomView* view = gv::View(i)) view->field = gv::Int(value);                 \
        return true;                                                                    \
    }

// Each row expands to definitions that must match the GV_ and SV_ declarations in the header.
// ViewObject reads as a plain number, not as a typed reference like GV_EventObject.
VN_VIEW_FLOAT_ROW(ViewXView, viewX)
VN_VIEW_FLOAT_ROW(ViewYView, viewY)
VN_VIEW_FLOAT_ROW(ViewWView, viewWidth)
VN_VIEW_FLOAT_ROW(ViewHView, viewHeight)
VN_VIEW_INT_ROW(ViewXPort, portX)
VN_VIEW_INT_ROW(ViewYPort, portY)
VN_VIEW_INT_ROW(ViewWPort, portWidth)
VN_VIEW_INT_ROW(ViewHPort, portHeight)
VN_VIEW_FLOAT_ROW(ViewAngle, angle)
VN_VIEW_INT_ROW(ViewHBorder, borderX)
VN_VIEW_INT_ROW(ViewVBorder, borderY)
VN_VIEW_INT_ROW(ViewHSpeed, speedX)
VN_VIEW_INT_ROW(ViewVSpeed, speedY)
VN_VIEW_INT_ROW(ViewObject, objectFollowed)

// The view record keeps its surface id after the followed object. Without a
// room there is no view: -1 reads, writes are ignored.
bool GV_ViewSurfaceId(CInstance*, int32_t i, RValue* result) {
    const RoomView* view = gv::View(i);
    // Without a view the result is still a surface reference, with -1 as its index.
    return gv::PutRef(result, gv::kRefSurface, view != nullptr ? view->surfaceId : -1);
}
bool SV_ViewSurfaceId(CInstance*, int32_t i, const RValue* value) {
    // The value is checked before the view is looked up, so the check runs even when there is no
    // room to write to.
    const int64_t handle = Arg_GetRefChecked(1, value, 0, gv::kRefSurface, nullptr, false, false);
    // Keeps the low 32 bits, which are the index, and drops the type: 0x0800000400000003 stores 3.
    // GV_ViewSurfaceId adds the type again.
    if (RoomView* view = gv::View(i)) view->surfaceId = static_cast<int32_t>(handle & 0xFFFFFFFF);
    return true;
}

// With no current room this reads 0, where the numeric view rows above read -1.
bool GV_ViewCamera(CInstance*, int32_t i, RValue* result) {
    const RoomView* view = gv::View(i);
    return gv::PutReal(result, view != nullptr ? view->cameraId : 0);
}
bool SV_ViewCamera(CInstance*, int32_t i, const RValue* value) {
    if (RoomView* view = gv::View(i)) view->cameraId = gv::Int(value);
    return true;
}

// --- score, lives, health and their display ------------------------------------------------

bool GV_Score(CInstance*, int32_t, RValue* result) { return gv::PutReal(result, g_Score); }
// The score is kept in a double but assigned through Int, so it holds whole numbers within the
// int32_t range: 10.7 becomes 11.
bool SV_Score(CInstance*, int32_t, const RValue* value) {
    g_Score = gv::Int(value);
    return true;
}

bool GV_Lives(CInstance*, int32_t, RValue* result) { return gv::PutReal(result, g_Lives); }
bool SV_Lives(CInstance*, int32_t, const RValue* value) {
    const double old = g_Lives;
    g_Lives = gv::Int(value);
    // Fires on the step from above 0 to 0 or less, so repeated assignments at or below 0 stay
    // silent. The new value is stored first: handlers read it, and one that sets lives again
    // starts from an old value that is no longer positive.
    if (old > 0 && g_Lives <= 0) Instance_PerformEventAll(kEventOther, gv::kOtherNoMoreLives);
    return true;
}

bool GV_Health(CInstance*, int32_t, RValue* result) { return gv::PutReal(result, g_Health); }
bool SV_Health(CInstance*, int32_t, const RValue* value) {
    const double old = g_Health;
    g_Health = gv::Real(value);
    // Uses the same crossing rule as lives, but health is not rounded: falling from 100 to 0.4
    // sends nothing, and the next fall to 0 sends the event. Assigning 0.4 to lives would store 0
    // and fire at once.
    if (old > 0 && g_Health <= 0) Instance_PerformEventAll(kEventOther, gv::kOtherNoMoreHealth);
    return true;
}

bool GV_CursorSprite(CInstance*, int32_t, RValue* result) { return gv::PutReal(result, g_CursorSprite); }
bool SV_CursorSprite(CInstance*, int32_t, const RValue* value) {
    g_CursorSprite = gv::Int(value);
    return true;
}

bool GV_ShowScore(CInstance*, int32_t, RValue* result) { return gv::PutReal(result, g_ShowScore ? 1 : 0); }
bool SV_ShowScore(CInstance*, int32_t, const RValue* value) {
    g_ShowScore = gv::FlagAboveHalf(value);
    // Set on any assignment, even one that turns the display off, so an explicit "off" can be told
    // from a switch never touched.
    g_ShowScoreSetByScript = true;
    return true;
}
bool GV_ShowLives(CInstance*, int32_t, RValue* result) { return gv::PutReal(result, g_ShowLives ? 1 : 0); }
bool SV_ShowLives(CInstance*, int32_t, const RValue* value) {
    g_ShowLives = gv::FlagAboveHalf(value);
    return true;
}
bool GV_ShowHealth(CInstance*, int32_t, RValue* result) { return gv::PutReal(result, g_ShowHealth ? 1 : 0); }
bool SV_ShowHealth(CInstance*, int32_t, const RValue* value) {
    g_ShowHealth = gv::FlagAboveHalf(value);
    return true;
}

bool GV_CaptionScore(CInstance*, int32_t, RValue* result) { return gv::PutText(result, g_CaptionScore); }
bool SV_CaptionScore(CInstance*, int32_t, const RValue* value) { return gv::SetCaption(&g_CaptionScore, value); }
bool GV_CaptionLives(CInstance*, int32_t, RValue* result) { return gv::PutText(result, g_CaptionLives); }
bool SV_CaptionLives(CInstance*, int32_t, const RValue* value) { return gv::SetCaption(&g_CaptionLives, value); }
bool GV_CaptionHealth(CInstance*, int32_t, RValue* result) { return gv::PutText(result, g_CaptionHealth); }
bool SV_CaptionHealth(CInstance*, int32_t, const RValue* value) { return gv::SetCaption(&g_CaptionHealth, value); }

// --- directories ----------------------------------------------------------------------------

bool GV_WorkingDirectory(CInstance*, int32_t, RValue* result) { return gv::PutDirectory(result, g_WorkingDirectory); }

bool GV_TempDirectory(CInstance*, int32_t, RValue* result) {
    const char* dir = File_TempDirectory();
    // The text is passed on as received, with no separator added, unlike the working and program
    // directories. A null directory reads as undefined rather than as text.
    return dir != nullptr ? gv::PutText(result, dir) : gv::PutUndefined(result);
}
bool GV_CacheDirectory(CInstance*, int32_t, RValue* result) {
    const char* dir = File_CacheDirectory();
    return dir != nullptr ? gv::PutText(result, dir) : gv::PutUndefined(result);
}

bool GV_ProgramDirectory(CInstance*, int32_t, RValue* result) {
    char* dir = FileName_Directory(Win32_GetExePath(), false);
    gv::PutDirectory(result, dir);
    // This function owns the directory text, and PutDirectory reads it, so it is freed only after
    // that call.
    VN_FREE(dir);
    return true;
}

// --- instances ------------------------------------------------------------------------------

bool GV_InstanceCount(CInstance*, int32_t, RValue* result) {
    if (g_RunRoom == nullptr) return gv::PutReal(result, -1);
    int32_t n = 0;
    // Nothing is cached: each read walks the room's list, skipping destroyed and deactivated
    // instances.
    gv::ForEachActive([&n](CInstance*) {
        ++n;
        return true;
    });
    return gv::PutReal(result, n);
}

bool GV_InstanceId(CInstance*, int32_t index, RValue* result) {
    int32_t id = gv::kNoInstance;
    if (g_RunRoom != nullptr && index >= 0) {
        int32_t k = 0;
        // The index counts active instances only. With A, a deactivated B, and C in the list,
        // index 1 gives C, and index 2 runs off the end and leaves kNoInstance. Positions shift as
        // instances come and go, and a script loop over all indices walks the list once per read.
        gv::ForEachActive([&](CInstance* i) {
            if (k++ != index) return true;
            id = i->id;
            return false;
        });
    }
    return gv::PutRef(result, kRefTypeInstance, id);
}

// --- timing and dates -------------------------------------------------------------------------

// The overlay's measure: 1,000,000 / the length of the last frame's "Total".
bool GV_FpsReal(CInstance*, int32_t, RValue* result) { return gv::PutReal(result, Overlay_RealFrameRate()); }


// --- the running event ------------------------------------------------------------------------

bool GV_EventType(CInstance*, int32_t, RValue* result) { return gv::PutReal(result, g_CurrentEventType); }
bool GV_EventNumber(CInstance*, int32_t, RValue* result) { return gv::PutReal(result, g_CurrentEventNumber); }
bool GV_EventObject(CInstance*, int32_t, RValue* result) {
    return gv::PutRef(result, gv::kRefObject, g_CurrentEventObject);
}
bool GV_EventAction(CInstance*, int32_t, RValue* result) { return gv::PutReal(result, g_CurrentEventAction); }

// --- errors and the application surface --------------------------------------------------------

bool GV_ErrorOccurred(CInstance*, int32_t, RValue* result) { return gv::PutReal(result, g_ErrorOccurred != 0 ? 1 : 0); }
bool SV_ErrorOccurred(CInstance*, int32_t, const RValue* value) {
    // Compares the unrounded value, so 0.5 counts as true here, whereas FlagAboveHalf would round
    // it to 0.
    g_ErrorOccurred = gv::Real(value) >= 0.5 ? 1 : 0;
    return true;
}

bool GV_ErrorLast(CInstance*, int32_t, RValue* result) {
    // The acquire load pairs with the exchange in SV_ErrorLast, so the string's contents are
    // visible once its pointer is.
    RefCountedString* last = std::atomic_ref<RefCountedString*>(g_LastError).load(std::memory_order_acquire);
    return gv::PutText(result, last != nullptr ? RefCountedString_Text(last) : "");
}
bool SV_ErrorLast(CInstance*, int32_t, const RValue* value) {
    RValue text;
    // The new string is built before the old one is released, so value may share the text being
    // replaced.
    RValue_InitString(&text, gv::TextOf(value));
    RefCountedString* previous =
        std::atomic_ref<RefCountedString*>(g_LastError).exchange(text.pRefString, std::memory_order_acq_rel);
    if (previous != nullptr) RefCountedString_Release(previous);
    return true;
}

bool GV_ApplicationSurface(CInstance*, int32_t, RValue* result) {
    return gv::PutRef(result, gv::kRefSurface, g_ApplicationSurface);
}

bool GV_FontTexturePageSize(CInstance*, int32_t, RValue* result) {
    // Written as a 64-bit integer by hand, where the other numeric rows go through PutReal.
    result->v64 = Font_TexturePageSize;
    result->flags = 0;
    result->kind = VALUE_INT64;
    return true;
}
bool SV_FontTexturePageSize(CInstance*, int32_t, const RValue* value) {
    Font_SetTexturePageSize(Arg_GetInt32(1, value, 0));
    return true;
}

bool GV_AudioBusMain(CInstance*, int32_t, RValue* result) {
    // The null test must come first, as the hook is unset until another module installs it. On
    // false, this function has written nothing to result itself.
    return g_AudioBusGetMain != nullptr && g_AudioBusGetMain(result);
}

#undef VN_VIEW_FLOAT_ROW
#undef VN_VIEW_INT_ROW
