// The builtin global variables of the run state: the current room and its
// views, the game speed, the classic score, lives and health with their
// captions, instance counts, directories, dates, the running event and the
// last error. Getters ignore self; rows that need a current room answer -1
// (or the value their comment gives) without one and ignore writes.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <ctime>

#include "runner/Graphics/DrawState.h"

struct RValue;
class CInstance;

// --- run state these rows own ----------------------------------------------------

// The caption texts shown before the score, the lives and the health (null:
// no text), the show switches, and whether a script set show_score.
extern char* g_CaptionScore;
extern char* g_CaptionLives;
extern char* g_CaptionHealth;
extern bool g_ShowScore;
extern bool g_ShowLives;
extern bool g_ShowHealth;
extern bool g_ShowScoreSetByScript;
// The classic score, lives and health (0, -1 and 100 at start).
extern double g_Score;
extern double g_Lives;
extern double g_Health;
// Whether the frame sends the draw events (on at start).
extern bool g_DrawEventEnabled;
// The sprite drawn as the mouse cursor, -1 for none.
extern int32_t g_CursorSprite;
// The action number of the running event: compiled events are one action.
extern int32_t g_CurrentEventAction;
// The game file's directory (null until the game file is located).
extern char* g_WorkingDirectory;
// The texture page size of fonts added at run time (1024); the font module
// reads it when it makes a glyph cache.
extern int32_t Font_TexturePageSize;
bool Font_SetTexturePageSize(int32_t size);
// The main audio bus as a script struct: the audio layer's answer, which
// the core hooks install (AudioBus_MainValue); null (or a false answer)
// reports no value.
using AudioBusGetMainFn = bool (*)(RValue* out);
extern AudioBusGetMainFn g_AudioBusGetMain;

// The run state's start values (Runner_InitGlobals): captions "Health: " and
// none, the show switches off, no cursor sprite.
void GlobalVariables_InitRunState();
// Frees the captions and the working directory (Runner_ResetGlobals).
void GlobalVariables_FreeRunState();

// While the game file is being located: unless a working directory is set,
// the path up to and including its last '/' (else its last '\\'; the empty
// text with neither) becomes it, and the debug console names it.
void Variable_InitWorkingDirectory(const char* gameFilePath);

// The global rows (GlobalVariableRows.cpp): rows 93 to 193. The global
// registrar (Runner_InstallCoreHooks) appends the operating-system, rollback
// and wallpaper rows after them.
void GlobalVariables_Register();

// --- the rows ------------------------------------------------------------------------

#define VN_GLOBAL_VARIABLE_GETTER(name) bool GV_##name(CInstance* self, int32_t arrayIndex, RValue* result)
#define VN_GLOBAL_VARIABLE_SETTER(name) bool SV_##name(CInstance* self, int32_t arrayIndex, const RValue* value)
#define VN_GLOBAL_VARIABLE(name) \
    VN_GLOBAL_VARIABLE_GETTER(name); \
    VN_GLOBAL_VARIABLE_SETTER(name)

VN_GLOBAL_VARIABLE(Room);
VN_GLOBAL_VARIABLE_GETTER(RoomFirst);
VN_GLOBAL_VARIABLE_GETTER(RoomLast);
VN_GLOBAL_VARIABLE(Score);
VN_GLOBAL_VARIABLE(Lives);
VN_GLOBAL_VARIABLE(Health);
VN_GLOBAL_VARIABLE_GETTER(WorkingDirectory);
VN_GLOBAL_VARIABLE_GETTER(TempDirectory);
VN_GLOBAL_VARIABLE_GETTER(CacheDirectory);
VN_GLOBAL_VARIABLE_GETTER(ProgramDirectory);
VN_GLOBAL_VARIABLE_GETTER(InstanceCount);
VN_GLOBAL_VARIABLE_GETTER(InstanceId);
VN_GLOBAL_VARIABLE(RoomWidth);
VN_GLOBAL_VARIABLE(RoomHeight);
VN_GLOBAL_VARIABLE(RoomCaption);
VN_GLOBAL_VARIABLE(RoomSpeed);
VN_GLOBAL_VARIABLE(RoomPersistent);
VN_GLOBAL_VARIABLE(ViewEnabled);
VN_GLOBAL_VARIABLE_GETTER(ViewCurrent);
VN_GLOBAL_VARIABLE(ViewVisible);
VN_GLOBAL_VARIABLE(ViewXView);
VN_GLOBAL_VARIABLE(ViewYView);
VN_GLOBAL_VARIABLE(ViewWView);
VN_GLOBAL_VARIABLE(ViewHView);
VN_GLOBAL_VARIABLE(ViewXPort);
VN_GLOBAL_VARIABLE(ViewYPort);
VN_GLOBAL_VARIABLE(ViewWPort);
VN_GLOBAL_VARIABLE(ViewHPort);
VN_GLOBAL_VARIABLE(ViewAngle);
VN_GLOBAL_VARIABLE(ViewHBorder);
VN_GLOBAL_VARIABLE(ViewVBorder);
VN_GLOBAL_VARIABLE(ViewHSpeed);
VN_GLOBAL_VARIABLE(ViewVSpeed);
VN_GLOBAL_VARIABLE(ViewObject);
VN_GLOBAL_VARIABLE(ViewSurfaceId);
VN_GLOBAL_VARIABLE(ViewCamera);
VN_GLOBAL_VARIABLE(CursorSprite);
VN_GLOBAL_VARIABLE(ShowScore);
VN_GLOBAL_VARIABLE(ShowLives);
VN_GLOBAL_VARIABLE(ShowHealth);
VN_GLOBAL_VARIABLE(CaptionScore);
VN_GLOBAL_VARIABLE(CaptionLives);
VN_GLOBAL_VARIABLE(CaptionHealth);
VN_GLOBAL_VARIABLE_GETTER(FpsReal);
VN_GLOBAL_VARIABLE_GETTER(EventType);
VN_GLOBAL_VARIABLE_GETTER(EventNumber);
VN_GLOBAL_VARIABLE_GETTER(EventObject);
VN_GLOBAL_VARIABLE_GETTER(EventAction);
VN_GLOBAL_VARIABLE(ErrorOccurred);
VN_GLOBAL_VARIABLE(ErrorLast);
VN_GLOBAL_VARIABLE_GETTER(ApplicationSurface);
VN_GLOBAL_VARIABLE(FontTexturePageSize);
VN_GLOBAL_VARIABLE_GETTER(AudioBusMain);

#undef VN_GLOBAL_VARIABLE_GETTER
#undef VN_GLOBAL_VARIABLE_SETTER
#undef VN_GLOBAL_VARIABLE
