// The global variables' rows of the builtin-variable registry, from row 93 in
// their fixed order: the current call's arguments, the value constants, the
// run state's rows (GlobalVariables.cpp), the game file's header, input, the
// dates; the operating-system, rollback and wallpaper modules then append
// their own.
#include "runner/Run/GlobalVariables.h"

#include <cmath>
#include <ctime>
#include <iterator>
#include <limits>
#include <string>

#include "runner/Code/Array.h"
#include "runner/Code/Console.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/DateClock.h"
#include "runner/IO/IO_Main.h"
#include "runner/Run/FrameVariables.h"
#include "runner/Run/Run_Main.h"
#include "runner/Runner/GameImage.h"
#include "runner/Support/Timing.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Win32/Win32_Process.h"

namespace global_variable_rows {

// Sets each field of the result itself: -1 gives a pointer with all 64 bits set. The old content
// is overwritten, not released, so the result must come in holding nothing that needs freeing.
bool GetPointerInvalid(CInstance*, int32_t, RValue* result) {
    result->v64 = -1;
    result->flags = 0;
    result->kind = VALUE_PTR;
    return true;
}

bool GetPointerNull(CInstance*, int32_t, RValue* result) {
    result->v64 = 0;
    result->flags = 0;
    result->kind = VALUE_PTR;
    return true;
}

// Has the same zero payload as pointer_null; the kind alone tells them apart. GetArgumentN also
// calls this for an argument the call does not have.
bool GetUndefined(CInstance*, int32_t, RValue* result) {
    result->v64 = 0;
    result->flags = 0;
    result->kind = VALUE_UNDEFINED;
    return true;
}

bool GetNaN(CInstance*, int32_t, RValue* result) {
    RValue_FromReal(result, std::numeric_limits<double>::quiet_NaN());
    return true;
}

bool GetInfinity(CInstance*, int32_t, RValue* result) {
    RValue_FromReal(result, std::numeric_limits<double>::infinity());
    return true;
}

bool GetTransitionSteps(CInstance*, int32_t, RValue* result) {
    RValue_FromReal(result, 0.0);
    return true;
}

// Accepts the write and drops it, so the getter goes on answering 0; returning true reports the
// write as handled.
bool SetTransitionSteps(CInstance*, int32_t, const RValue*) { return true; }

// Whole milliseconds: the integer division drops the rest before the conversion, so 1,999 µs reads
// as 1. The value comes from the timing clock, not from the calendar the current_* fields use.
bool GetCurrentTime(CInstance*, int32_t, RValue* result) {
    RValue_FromReal(result, double(Timing_GetMicroseconds() / 1000));
    return true;
}

// The current_* date fields: the current time broken down by the date
// builtins' time-zone rule; 0 when it cannot be broken down.
template <int tm::*Field, int Offset>
bool GetCurrentDateField(CInstance*, int32_t, RValue* result) {
    // Offset turns the C library's counting into the script's: tm_year counts from 1900, so 124
    // gives 2024, and tm_mon from 0, so January gives 1. The offset is not added when there is no
    // time, so the year then reads 0 and not 1900.
    const struct tm* now = Date_GetNowTm();
    RValue_FromReal(result, now != nullptr ? double(now->*Field + Offset) : 0.0);
    return true;
}

// --- the current call's arguments ------------------------------------------------
// Script_Call owns the values it makes current, so the setters may replace
// them; a write to an argument the call does not have changes nothing.

bool GetArgumentRelative(CInstance*, int32_t, RValue* result) {
    RValue_FromReal(result, g_ArgumentRelative ? 1.0 : 0.0);
    return true;
}

// Serves argument[index], where a missing argument is an error; the argumentN rows answer
// undefined instead. With 3 arguments, indexes 0 to 2 are served.
bool GetArgument(CInstance*, int32_t index, RValue* result) {
    if (index >= 0 && index < g_CurrentArgumentCount) {
        RValue_CopyInit(result, &g_CurrentArguments[index]);
        return true;
    }
    Error_Raise("illegal access of argument, argument is not provided to script");
    return false;
}

bool SetArgument(CInstance*, int32_t index, const RValue* value) {
    // The cast makes a negative index large, so -1 and 16 alike fall to slot 0; 0 to 15 stay as
    // they are.
    uint32_t i = static_cast<uint32_t>(index);
    if (i >= 16) i = 0;
    // Tested after the fold to 0, so a call without arguments is refused for any index. Slot 5 of
    // a 3-argument call is refused too, without the error the getter raises.
    if (i >= static_cast<uint32_t>(g_CurrentArgumentCount)) return false;
    RValue_Assign(&g_CurrentArguments[i], value);
    return true;
}

// argument0 ... argument15: undefined beyond the call's arguments; an index
// reads or writes an element of the argument.
template <int32_t N>
bool GetArgumentN(CInstance*, int32_t index, RValue* result) {
    // Undefined rather than an error: argument2 in a call with 2 arguments has N = 2 and a count
    // of 2, and stops here before g_CurrentArguments is touched.
    if (g_CurrentArgumentCount <= N) return GetUndefined(nullptr, index, result);
    // kBuiltinVariableNoIndex stands for the bare name, argument0, which yields the whole value;
    // any other index, as in argument0[3], goes on to the element read.
    if (index == kBuiltinVariableNoIndex) {
        RValue_CopyInit(result, &g_CurrentArguments[N]);
        return true;
    }
    return Variable_GetArrayElement(result, &g_CurrentArguments[N], nullptr, index, false, false);
}

template <int32_t N>
bool SetArgumentN(CInstance*, int32_t index, const RValue* value) {
    // Refuses by returning false, with nothing raised here and no slot added: a script cannot
    // lengthen its argument list by assigning to it.
    if (g_CurrentArgumentCount <= N) return false;
    if (index == kBuiltinVariableNoIndex) {
        RValue_Assign(&g_CurrentArguments[N], value);
    } else {
        Variable_SetArrayElement(&g_CurrentArguments[N], value, nullptr, index);
    }
    return true;
}

bool GetArgumentCount(CInstance*, int32_t, RValue* result) {
    RValue_FromReal(result, double(g_CurrentArgumentCount));
    return true;
}

// --- the game file's general header ----------------------------------------------

bool GetDebugMode(CInstance*, int32_t, RValue* result) {
    // The flag is inverted: bit 0 clear means debug mode is on, so 2 reads as 1 and 3 as 0. Only
    // this bit counts here.
    RValue_FromReal(result, (g_General.notificationSwitch & 1) == 0 ? 1.0 : 0.0);
    return true;
}

bool GetGameId(CInstance*, int32_t, RValue* result) {
    // Can change during a run: applying a saved state replaces gameId with the saved one.
    RValue_FromReal(result, double(g_General.gameId));
    return true;
}

bool GetGameDisplayName(CInstance*, int32_t, RValue* result) {
    RValue_InitString(result, g_General.displayName != nullptr ? g_General.displayName : "");
    return true;
}

bool GetGameProjectName(CInstance*, int32_t, RValue* result) {
    RValue_InitString(result, g_General.gameName != nullptr ? g_General.gameName : "");
    return true;
}

bool GetGameSaveId(CInstance*, int32_t, RValue* result) {
    std::string folder = Win32_GetSavePrePend();
    // Ends the folder in a separator, so a script can append a file name directly. Emptiness is
    // tested first because back() is undefined on an empty string. Either slash counts as present,
    // so one is not doubled.
    if (folder.empty() || (folder.back() != '/' && folder.back() != '\\')) folder += '\\';
    RValue_InitString(result, folder.c_str());
    return true;
}

// --- room transitions ----------------------------------------------------------------

bool GetTransitionKind(CInstance*, int32_t, RValue* result) {
    RValue_FromReal(result, double(g_TransitionKind));
    return true;
}

// Transitions do not work: the kind is stored, reported and set back to 0.
bool SV_TransitionKind(CInstance*, int32_t, const RValue* value) {
    const double d = RValue_Kind(value) == VALUE_NUMBER ? value->val : RValue_ToReal(value);
    const double rounded = std::nearbyint(d);
    // Rounding comes before the range test, so 2147483647.6, which rounds to 2147483648, is caught
    // and becomes 0; casting NaN, an infinity or a value that large to int32_t would be undefined.
    g_TransitionKind = std::isfinite(rounded) && std::fabs(rounded) < 2147483648.0 ? int32_t(rounded) : 0;
    g_ErrorConsole->Output(
        "%s", "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n");
    g_TransitionKind = 0;
    return true;
}

// Shorthand for the rows' second column. An RW row names a setter as its fourth entry; RO rows
// leave it out.
constexpr bool RW = true;
constexpr bool RO = false;

// Order matters: row k of this table becomes row 93 + k of the registry, so argument_relative is
// 93 and argument0 is 95. A row put in the middle would renumber the rows after it. Each argumentN
// pair is a template instance of its own, because the accessors' signature has no place for N.
constexpr BuiltinVariableRow kGlobalRows[] = {
    {"argument_relative", RO, GetArgumentRelative},
    {"argument", RW, GetArgument, SetArgument},
    {"argument0", RW, GetArgumentN<0>, SetArgumentN<0>},
    {"argument1", RW, GetArgumentN<1>, SetArgumentN<1>},
    {"argument2", RW, GetArgumentN<2>, SetArgumentN<2>},
    {"argument3", RW, GetArgumentN<3>, SetArgumentN<3>},
    {"argument4", RW, GetArgumentN<4>, SetArgumentN<4>},
    {"argument5", RW, GetArgumentN<5>, SetArgumentN<5>},
    {"argument6", RW, GetArgumentN<6>, SetArgumentN<6>},
    {"argument7", RW, GetArgumentN<7>, SetArgumentN<7>},
    {"argument8", RW, GetArgumentN<8>, SetArgumentN<8>},
    {"argument9", RW, GetArgumentN<9>, SetArgumentN<9>},
    {"argument10", RW, GetArgumentN<10>, SetArgumentN<10>},
    {"argument11", RW, GetArgumentN<11>, SetArgumentN<11>},
    {"argument12", RW, GetArgumentN<12>, SetArgumentN<12>},
    {"argument13", RW, GetArgumentN<13>, SetArgumentN<13>},
    {"argument14", RW, GetArgumentN<14>, SetArgumentN<14>},
    {"argument15", RW, GetArgumentN<15>, SetArgumentN<15>},
    {"argument_count", RO, GetArgumentCount},
    {"debug_mode", RO, GetDebugMode},
    {"pointer_invalid", RO, GetPointerInvalid},
    {"pointer_null", RO, GetPointerNull},
    {"undefined", RO, GetUndefined},
    {"NaN", RO, GetNaN},
    {"infinity", RO, GetInfinity},
    {"room", RW, GV_Room, SV_Room},
    {"room_first", RO, GV_RoomFirst},
    {"room_last", RO, GV_RoomLast},
    {"transition_kind", RW, GetTransitionKind, SV_TransitionKind},
    {"transition_steps", RW, GetTransitionSteps, SetTransitionSteps},
    {"score", RW, GV_Score, SV_Score},
    {"lives", RW, GV_Lives, SV_Lives},
    {"health", RW, GV_Health, SV_Health},
    {"game_id", RO, GetGameId},
    {"game_display_name", RO, GetGameDisplayName},
    {"game_project_name", RO, GetGameProjectName},
    {"game_save_id", RO, GetGameSaveId},
    {"working_directory", RO, GV_WorkingDirectory},
    {"temp_directory", RO, GV_TempDirectory},
    {"cache_directory", RO, GV_CacheDirectory},
    {"program_directory", RO, GV_ProgramDirectory},
    {"instance_count", RO, GV_InstanceCount},
    {"instance_id", RO, GV_InstanceId},
    {"room_width", RW, GV_RoomWidth, SV_RoomWidth},
    {"room_height", RW, GV_RoomHeight, SV_RoomHeight},
    {"room_caption", RW, GV_RoomCaption, SV_RoomCaption},
    {"room_speed", RW, GV_RoomSpeed, SV_RoomSpeed},
    {"room_persistent", RW, GV_RoomPersistent, SV_RoomPersistent},
    {"view_enabled", RW, GV_ViewEnabled, SV_ViewEnabled},
    {"view_current", RO, GV_ViewCurrent},
    {"view_visible", RW, GV_ViewVisible, SV_ViewVisible},
    {"view_xview", RW, GV_ViewXView, SV_ViewXView},
    {"view_yview", RW, GV_ViewYView, SV_ViewYView},
    {"view_wview", RW, GV_ViewWView, SV_ViewWView},
    {"view_hview", RW, GV_ViewHView, SV_ViewHView},
    {"view_xport", RW, GV_ViewXPort, SV_ViewXPort},
    {"view_yport", RW, GV_ViewYPort, SV_ViewYPort},
    {"view_wport", RW, GV_ViewWPort, SV_ViewWPort},
    {"view_hport", RW, GV_ViewHPort, SV_ViewHPort},
    {"view_angle", RW, GV_ViewAngle, SV_ViewAngle},
    {"view_hborder", RW, GV_ViewHBorder, SV_ViewHBorder},
    {"view_vborder", RW, GV_ViewVBorder, SV_ViewVBorder},
    {"view_hspeed", RW, GV_ViewHSpeed, SV_ViewHSpeed},
    {"view_vspeed", RW, GV_ViewVSpeed, SV_ViewVSpeed},
    {"view_object", RW, GV_ViewObject, SV_ViewObject},
    {"view_surface_id", RW, GV_ViewSurfaceId, SV_ViewSurfaceId},
    {"view_camera", RW, GV_ViewCamera, SV_ViewCamera},
    {"mouse_x", RO, IO_GV_MouseX},
    {"mouse_y", RO, IO_GV_MouseY},
    {"mouse_button", RW, IO_GV_MouseButton, IO_SV_MouseButton},
    {"mouse_lastbutton", RW, IO_GV_MouseLastButton, IO_SV_MouseLastButton},
    {"keyboard_key", RW, IO_GV_KeyboardKey, IO_SV_KeyboardKey},
    {"keyboard_lastkey", RW, IO_GV_KeyboardLastKey, IO_SV_KeyboardLastKey},
    {"keyboard_lastchar", RW, IO_GV_KeyboardLastChar, IO_SV_KeyboardLastChar},
    {"keyboard_string", RW, IO_GV_KeyboardString, IO_SV_KeyboardString},
    {"cursor_sprite", RW, GV_CursorSprite, SV_CursorSprite},
    {"show_score", RW, GV_ShowScore, SV_ShowScore},
    {"show_lives", RW, GV_ShowLives, SV_ShowLives},
    {"show_health", RW, GV_ShowHealth, SV_ShowHealth},
    {"caption_score", RW, GV_CaptionScore, SV_CaptionScore},
    {"caption_lives", RW, GV_CaptionLives, SV_CaptionLives},
    {"caption_health", RW, GV_CaptionHealth, SV_CaptionHealth},
    {"fps", RO, GV_Fps},
    {"fps_real", RO, GV_FpsReal},
    {"current_time", RO, GetCurrentTime},
    {"current_year", RO, GetCurrentDateField<&tm::tm_year, 1900>},
    {"current_month", RO, GetCurrentDateField<&tm::tm_mon, 1>},
    {"current_day", RO, GetCurrentDateField<&tm::tm_mday, 0>},
    {"current_weekday", RO, GetCurrentDateField<&tm::tm_wday, 0>},
    {"current_hour", RO, GetCurrentDateField<&tm::tm_hour, 0>},
    {"current_minute", RO, GetCurrentDateField<&tm::tm_min, 0>},
    {"current_second", RO, GetCurrentDateField<&tm::tm_sec, 0>},
    {"event_type", RO, GV_EventType},
    {"event_number", RO, GV_EventNumber},
    {"event_object", RO, GV_EventObject},
    {"event_action", RO, GV_EventAction},
    {"error_occurred", RW, GV_ErrorOccurred, SV_ErrorOccurred},
    {"error_last", RW, GV_ErrorLast, SV_ErrorLast},
    {"application_surface", RO, GV_ApplicationSurface},
    {"font_texture_page_size", RW, GV_FontTexturePageSize, SV_FontTexturePageSize},
    {"audio_bus_main", RO, GV_AudioBusMain},
};

// With 101 rows from 93 on, the table ends at row 193 and the next module starts at 194. A row
// added or lost stops the build here instead of silently shifting the rows appended later.
static_assert(std::size(kGlobalRows) == 101);

}  // namespace global_variable_rows

// Adds the table in one call, so its place in the registry depends on when this runs: after the
// rows before 93 and ahead of the modules that append theirs.
void GlobalVariables_Register() {
    using namespace global_variable_rows;
    Variable_BuiltIn_AddRows(kGlobalRows, std::size(kGlobalRows));
}
