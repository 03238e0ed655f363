#include "runner/Variable/BuiltinVariables.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "runner/Code/Array.h"
#include "runner/Code/Console.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Object/InstanceVariables.h"
#include "runner/Function/Function_Date.h"
#include "runner/Function/Quor_Functions.h"
#include "runner/IO/IO_Main.h"
#include "runner/Platform/HashMap.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Run/GlobalVariables.h"
#include "runner/Run/RollbackState.h"
#include "runner/Run/Run_Main.h"
#include "runner/Runner/General.h"
#include "runner/Run/FrameVariables.h"
#include "runner/Script/Script.h"
#include "runner/Support/Timing.h"
#include "runner/Win32/Wallpaper.h"
#include "runner/Win32/Win32_Support.h"

BuiltinVariableEntry g_BuiltinVariables[kBuiltinVariableMax];
int32_t g_BuiltinVariableCount = 0;
int32_t g_InstanceBuiltinCount = 0;

namespace {

StringHashMap* g_BuiltinVariableMap = nullptr;

// Message boxes come with the window layer; until then the message goes to
// the error console.
void ShowMessage(const char* text) { g_ErrorConsole->Output("%s\n", text); }

// --- rows whose subsystems are not built yet ---------------------------------
// Each row gets its own stub so that the report names the variable.

template <size_t Row>
bool NotBuiltGet(CInstance*, int32_t, RValue*) {
    Error_Raise("built in variable %s cannot be read: not built yet\n", Variable_BuiltIn_GetName(int32_t(Row)));
    return false;
}

template <size_t Row>
bool NotBuiltSet(CInstance*, int32_t, const RValue*) {
    Error_Raise("built in variable %s cannot be set: not built yet\n", Variable_BuiltIn_GetName(int32_t(Row)));
    return false;
}

// --- rows built here ----------------------------------------------------------

bool GetWebGLEnabled(CInstance*, int32_t, RValue* result) {
    RValue_FromReal(result, 1.0);
    return true;
}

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

bool SetTransitionSteps(CInstance*, int32_t, const RValue*) { return true; }

bool GetCurrentTime(CInstance*, int32_t, RValue* result) {
    RValue_FromReal(result, double(Timing_GetMicroseconds() / 1000));
    return true;
}

// The current_* date fields: the current time broken down by the date
// builtins' time-zone rule; 0 when it cannot be broken down.
template <int tm::*Field, int Offset>
bool GetCurrentDateField(CInstance*, int32_t, RValue* result) {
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

bool GetArgument(CInstance*, int32_t index, RValue* result) {
    if (index >= 0 && index < g_CurrentArgumentCount) {
        RValue_CopyInit(result, &g_CurrentArguments[index]);
        return true;
    }
    Error_Raise("illegal access of argument, argument is not provided to script");
    return false;
}

bool SetArgument(CInstance*, int32_t index, const RValue* value) {
    uint32_t i = static_cast<uint32_t>(index);
    if (i >= 16) i = 0;
    if (i >= static_cast<uint32_t>(g_CurrentArgumentCount)) return false;
    RValue_Assign(&g_CurrentArguments[i], value);
    return true;
}

// argument0 ... argument15: undefined beyond the call's arguments; an index
// reads or writes an element of the argument.
template <int32_t N>
bool GetArgumentN(CInstance*, int32_t index, RValue* result) {
    if (g_CurrentArgumentCount <= N) return GetUndefined(nullptr, index, result);
    if (index == kBuiltinVariableNoIndex) {
        RValue_CopyInit(result, &g_CurrentArguments[N]);
        return true;
    }
    return Variable_GetArrayElement(result, &g_CurrentArguments[N], nullptr, index, false, false);
}

template <int32_t N>
bool SetArgumentN(CInstance*, int32_t index, const RValue* value) {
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
    RValue_FromReal(result, (g_General.notificationSwitch & 1) == 0 ? 1.0 : 0.0);
    return true;
}

bool GetGameId(CInstance*, int32_t, RValue* result) {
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
    g_TransitionKind = std::isfinite(rounded) && std::fabs(rounded) < 2147483648.0 ? int32_t(rounded) : 0;
    g_ErrorConsole->Output(
        "%s", "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n");
    g_TransitionKind = 0;
    return true;
}

// --- the rows, in registration order -------------------------------------------

struct RowSpec {
    const char* name;
    bool writable;
    BuiltinVariableGetter getter = nullptr;  // null: not built yet
    BuiltinVariableSetter setter = nullptr;  // null on a writable row: not built yet
};

constexpr bool RW = true;
constexpr bool RO = false;

constexpr RowSpec kInstanceRows[] = {
    {"x", RW, GV_X, SV_X},
    {"y", RW, GV_Y, SV_Y},
    {"xprevious", RW, GV_XPrevious, SV_XPrevious},
    {"yprevious", RW, GV_YPrevious, SV_YPrevious},
    {"xstart", RW, GV_XStart, SV_XStart},
    {"ystart", RW, GV_YStart, SV_YStart},
    {"hspeed", RW, GV_HSpeed, SV_HSpeed},
    {"vspeed", RW, GV_VSpeed, SV_VSpeed},
    {"direction", RW, GV_Direction, SV_Direction},
    {"speed", RW, GV_Speed, SV_Speed},
    {"friction", RW, GV_Friction, SV_Friction},
    {"gravity", RW, GV_Gravity, SV_Gravity},
    {"gravity_direction", RW, GV_GravityDirection, SV_GravityDirection},
    {"in_collision_tree", RO, GV_InCollisionTree},
    {"object_index", RO, GV_ObjectIndex},
    {"id", RO, GV_Id},
    {"alarm", RW, GV_Alarm, SV_Alarm},
    {"solid", RW, GV_Solid, SV_Solid},
    {"visible", RW, GV_Visible, SV_Visible},
    {"managed", RO, GV_Managed},
    {"collision_space", RO, GV_CollisionSpace},
    {"persistent", RW, GV_Persistent, SV_Persistent},
    {"depth", RW, GV_Depth, SV_Depth},
    {"bbox_left", RO, GV_BBoxLeft},
    {"bbox_right", RO, GV_BBoxRight},
    {"bbox_top", RO, GV_BBoxTop},
    {"bbox_bottom", RO, GV_BBoxBottom},
    {"sprite_index", RW, GV_SpriteIndex, SV_SpriteIndex},
    {"image_index", RW, GV_ImageIndex, SV_ImageIndex},
    {"image_single", RW, GV_ImageSingle, SV_ImageSingle},
    {"image_number", RO, GV_ImageNumber},
    {"sprite_width", RO, GV_SpriteWidth},
    {"sprite_height", RO, GV_SpriteHeight},
    {"sprite_xoffset", RO, GV_SpriteXOffset},
    {"sprite_yoffset", RO, GV_SpriteYOffset},
    {"image_xscale", RW, GV_ImageXScale, SV_ImageXScale},
    {"image_yscale", RW, GV_ImageYScale, SV_ImageYScale},
    {"image_angle", RW, GV_ImageAngle, SV_ImageAngle},
    {"image_alpha", RW, GV_ImageAlpha, SV_ImageAlpha},
    {"image_blend", RW, GV_ImageBlend, SV_ImageBlend},
    {"image_speed", RW, GV_ImageSpeed, SV_ImageSpeed},
    {"mask_index", RW, GV_MaskIndex, SV_MaskIndex},
    {"path_index", RO, GV_PathIndex},
    {"path_position", RW, GV_PathPosition, SV_PathPosition},
    {"path_positionprevious", RW, GV_PathPositionPrevious, SV_PathPositionPrevious},
    {"path_speed", RW, GV_PathSpeed, SV_PathSpeed},
    {"path_scale", RW, GV_PathScale, SV_PathScale},
    {"path_orientation", RW, GV_PathOrientation, SV_PathOrientation},
    {"path_endaction", RW, GV_PathEndAction, SV_PathEndAction},
    {"timeline_index", RW, GV_TimelineIndex, SV_TimelineIndex},
    {"timeline_position", RW, GV_TimelinePosition, SV_TimelinePosition},
    {"timeline_speed", RW, GV_TimelineSpeed, SV_TimelineSpeed},
    {"timeline_running", RW, GV_TimelineRunning, SV_TimelineRunning},
    {"timeline_loop", RW, GV_TimelineLoop, SV_TimelineLoop},
    {"async_load", RO, GV_AsyncLoad},
    {"event_data", RO, GV_EventData},
    {"iap_data", RO, GV_IapData},
    {"phy_rotation", RW, GV_PhyRotation, SV_PhyRotation},
    {"phy_position_x", RW, GV_PhyPositionX, SV_PhyPositionX},
    {"phy_position_y", RW, GV_PhyPositionY, SV_PhyPositionY},
    {"phy_angular_velocity", RW, GV_PhyAngularVelocity, SV_PhyAngularVelocity},
    {"phy_linear_velocity_x", RW, GV_PhyLinearVelocityX, SV_PhyLinearVelocityX},
    {"phy_linear_velocity_y", RW, GV_PhyLinearVelocityY, SV_PhyLinearVelocityY},
    {"phy_speed_x", RW, GV_PhySpeedX, SV_PhySpeedX},
    {"phy_speed_y", RW, GV_PhySpeedY, SV_PhySpeedY},
    {"phy_angular_damping", RW, GV_PhyAngularDamping, SV_PhyAngularDamping},
    {"phy_linear_damping", RW, GV_PhyLinearDamping, SV_PhyLinearDamping},
    {"phy_bullet", RW, GV_PhyBullet, SV_PhyBullet},
    {"phy_fixed_rotation", RW, GV_PhyFixedRotation, SV_PhyFixedRotation},
    {"phy_active", RW, GV_PhyActive, SV_PhyActive},
    {"phy_mass", RO, GV_PhyMass},
    {"phy_inertia", RO, GV_PhyInertia},
    {"phy_com_x", RO, GV_PhyComX},
    {"phy_com_y", RO, GV_PhyComY},
    {"phy_speed", RO, GV_PhySpeed},
    {"phy_dynamic", RO, GV_PhyDynamic},
    {"phy_kinematic", RO, GV_PhyKinematic},
    {"phy_sleeping", RO, GV_PhySleeping},
    {"phy_position_xprevious", RO, GV_PhyPositionXPrevious},
    {"phy_position_yprevious", RO, GV_PhyPositionYPrevious},
    {"phy_collision_points", RO, GV_PhyCollisionPoints},
    {"phy_collision_x", RO, GV_PhyCollisionX},
    {"phy_collision_y", RO, GV_PhyCollisionY},
    {"phy_col_normal_x", RO, GV_PhyColNormalX},
    {"phy_col_normal_y", RO, GV_PhyColNormalY},
    {"display_aa", RO, GV_DisplayAA},
    {"delta_time", RO, GV_DeltaTime},
    {"webgl_enabled", RO, GetWebGLEnabled},
    {"layer", RW, GV_Layer, SV_Layer},
    {"on_ui_layer", RO, GV_OnUiLayer},
    {"in_sequence", RO, GV_InSequence},
    {"sequence_instance", RO, GV_SequenceInstance},
    {"drawn_by_sequence", RW, GV_DrawnBySequence, SV_DrawnBySequence},
};

constexpr RowSpec kGlobalRows[] = {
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
    // The operating-system, rollback and wallpaper rows, in the order their
    // subsystems register them.
    {"os_type", RO, Quor_GV_OsType},
    {"os_device", RO, Quor_GV_OsDevice},
    {"os_version", RO, Quor_GV_OsVersion},
    {"os_browser", RO, Quor_GV_OsBrowser},
    {"browser_width", RO, Quor_GV_BrowserWidth},
    {"browser_height", RO, Quor_GV_BrowserHeight},
    {"rollback_current_frame", RO, Rollback_GV_CurrentFrame},
    {"rollback_confirmed_frame", RO, Rollback_GV_ConfirmedFrame},
    {"rollback_event_id", RO, Rollback_GV_EventId},
    {"rollback_event_param", RO, Rollback_GV_EventParam},
    {"rollback_game_running", RO, Rollback_GV_GameRunning},
    {"rollback_api_server", RO, Rollback_GV_ApiServer},
    {"wallpaper_config", RO, Wallpaper_GV_Config},
    {"wallpaper_subscription_data", RO, Wallpaper_GV_SubscriptionData},
};

constexpr size_t kInstanceRowCount = std::size(kInstanceRows);
constexpr size_t kRegisteredRowCount = kInstanceRowCount + std::size(kGlobalRows);
static_assert(kInstanceRowCount == 93);
static_assert(kRegisteredRowCount == 208);
static_assert(kRegisteredRowCount <= size_t(kBuiltinVariableMax));

template <size_t... Rows>
constexpr std::array<BuiltinVariableGetter, sizeof...(Rows)> MakeNotBuiltGetters(std::index_sequence<Rows...>) {
    return {&NotBuiltGet<Rows>...};
}
template <size_t... Rows>
constexpr std::array<BuiltinVariableSetter, sizeof...(Rows)> MakeNotBuiltSetters(std::index_sequence<Rows...>) {
    return {&NotBuiltSet<Rows>...};
}
constexpr auto kNotBuiltGetters = MakeNotBuiltGetters(std::make_index_sequence<kRegisteredRowCount>{});
constexpr auto kNotBuiltSetters = MakeNotBuiltSetters(std::make_index_sequence<kRegisteredRowCount>{});

// Registers the rows of one table; first is the row the table starts at.
void RegisterRows(const RowSpec* rows, size_t count, size_t first) {
    for (size_t i = 0; i < count; ++i) {
        const RowSpec& row = rows[i];
        BuiltinVariableGetter getter = row.getter != nullptr ? row.getter : kNotBuiltGetters[first + i];
        BuiltinVariableSetter setter = nullptr;
        if (row.writable) setter = row.setter != nullptr ? row.setter : kNotBuiltSetters[first + i];
        Variable_BuiltIn_Add(row.name, getter, setter, 0);
    }
}

bool RowExists(int32_t row) { return row >= 0 && row < g_BuiltinVariableCount; }

}  // namespace

void Variable_BuiltIn_Init() {
    delete g_BuiltinVariableMap;
    g_BuiltinVariableMap = new StringHashMap(8);
    for (BuiltinVariableEntry& row : g_BuiltinVariables) {
        Mem_Free(row.name);
        row = BuiltinVariableEntry{};
    }
    g_BuiltinVariableCount = 0;
    RegisterRows(kInstanceRows, kInstanceRowCount, 0);
    g_InstanceBuiltinCount = g_BuiltinVariableCount;
    RegisterRows(kGlobalRows, std::size(kGlobalRows), kInstanceRowCount);
}

void Variable_BuiltIn_Add(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter, int32_t) {
    if (g_BuiltinVariableCount == kBuiltinVariableMax) {
        ShowMessage("INTERNAL ERROR: Adding too many variables");
        return;
    }
    if (name == nullptr) return;
    if (g_BuiltinVariableMap == nullptr) g_BuiltinVariableMap = new StringHashMap(8);
    BuiltinVariableEntry& row = g_BuiltinVariables[g_BuiltinVariableCount];
    Mem_Free(row.name);
    row.name = Mem_StrDup(name);
    row.getter = getter;
    row.setter = setter;
    row.writable = setter != nullptr ? 1 : 0;
    g_BuiltinVariableMap->Insert(name, g_BuiltinVariableCount);
    ++g_BuiltinVariableCount;
}

int32_t Variable_BuiltIn_Find(const char* name) {
    if (name == nullptr || g_BuiltinVariableMap == nullptr) return -1;
    const int32_t* row = g_BuiltinVariableMap->Find(name);
    return row != nullptr ? *row : -1;
}

const char* Variable_BuiltIn_GetName(int32_t row) {
    if (!RowExists(row) || g_BuiltinVariables[row].name == nullptr) return "<unknown built-in variable>";
    return g_BuiltinVariables[row].name;
}

bool Variable_BuiltIn_Get(CInstance* self, int32_t row, int32_t arrayIndex, RValue* result) {
    result->kind = VALUE_UNSET;
    if (!RowExists(row) || g_BuiltinVariables[row].getter == nullptr) return false;
    return g_BuiltinVariables[row].getter(self, arrayIndex, result);
}

bool Variable_BuiltIn_Set(CInstance* self, int32_t row, int32_t arrayIndex, const RValue* value) {
    if (!RowExists(row) || g_BuiltinVariables[row].setter == nullptr) return false;
    return g_BuiltinVariables[row].setter(self, arrayIndex, value);
}
