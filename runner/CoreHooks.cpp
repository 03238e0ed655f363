#include "runner/CoreHooks.h"

#include <cstdint>

#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Exception.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Debug/DebugOverlay.h"
#include "runner/Debug/Debugger.h"
#include "runner/Debug/Profiler.h"
#include "runner/Function/Function_Type.h"
#include "runner/Function/Json.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Function/Quor_Functions.h"
#include "runner/Object/InstanceVariables.h"
#include "runner/Object/Motion.h"
#include "runner/Object/Object.h"
#include "runner/Path/MotionPlanning.h"
#include "runner/Platform/JobManager.h"
#include "runner/Run/Asset.h"
#include "runner/Run/GlobalVariables.h"
#include "runner/Run/RollbackState.h"
#include "runner/Run/Run_Main.h"
#include "runner/Script/Script.h"
#include "runner/Script/VM.h"
#include "runner/StartUp.h"
#include "runner/Sound/Audio_Structs.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Variable/Constructor.h"
#include "runner/Variable/JSObject.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Win32/ErrorDialog.h"
#include "runner/Win32/Wallpaper.h"
#include "runner/Win32/Win32_Process.h"
#include "runner/Win32/Win32_Support.h"

namespace core_hooks {

int64_t FrameNumber() { return g_FrameCounter; }

void ProfilerFrameBegin() { g_Profiler.FrameBegin(); }
void ProfilerFrameEnd() { g_Profiler.FrameEnd(); }
void ProfilerStepBegin() { g_Profiler.StepBegin(); }
void ProfilerStepEnd() { g_Profiler.StepEnd(); }

// The global rows, then rows 194 to 207 in the order their subsystems
// register them: the operating system's, rollback's and the wallpaper's.
void GlobalRows() {
    GlobalVariables_Register();
    Quor_RegisterVariables();
    Rollback_RegisterVariables();
    Wallpaper_RegisterVariables();
}

}  // namespace core_hooks

void Runner_InstallCoreHooks() {
    // 1. The builtin-variable rows: the instance variables' registrar, then the
    //    global variables' (which appends the operating-system, rollback and
    //    wallpaper rows). Variable_BuiltIn_Init calls them.
    Variable_BuiltIn_SetRegistrars(InstanceVariables_Register, core_hooks::GlobalRows);
    // 2. Error reports: the option, the dialog, the input and the quit request
    //    of the window module.
    Win32_InstallErrorHost(Runner_EndAfterUnhandled);
    // 3. What goes with the shared prototypes: the method cache, then the
    //    audio bus and effect classes' prototypes.
    Struct_AddSharedPrototypeForgetter(Method_ForgetCache);
    Struct_AddSharedPrototypeForgetter(AudioStructs_ForgetPrototypes);
    // 4. The asset names value texts print for asset handles.
    Conversion_SetAssetNameHook(Asset_GetName);
    // 5. The frame loop's counter, which picks the job worker reaped each frame.
    JobManager_SetFrameNumberSource(core_hooks::FrameNumber);
    // 6. The JSON text of an unhandled exception ("-jsonErrors").
    Exception_SetJsonWriter(JSON_StringifyText);
    // 7. The builtin function table: scripts shadow builtins of the same name,
    //    and the method cache goes with the rows.
    Function_SetHooks(Script_Find, Method_ForgetCache);
    // 8. The script table: scripts by number and by compiled function, their
    //    static structs (methods, constructors, statics); the scripts and code
    //    objects the modules below the scripts find, make and run.
    Script_InstallCoreHooks();
    // 9. The room and the object types: the instances a variable target names.
    InstanceTargets_InstallCoreHooks();
    // 10. The bytecode interpreter: its exception builtins in the internal
    //     set, the interpreted step of method calls, and the static-struct
    //     links of @@CopyStatic@@ and @@SetStatic@@.
    g_JSRegisterTryBuiltins = VM_RegisterTryBuiltins;
    g_ScriptCallInterpreted = VM_CallInterpreted;
    g_JSCopyStaticHook = VM_CopyStatic;
    g_JSSetStaticHook = VM_SetStatic;
    // 11. The window's message pump, which the modules below the window call
    //     while they wait on the user (dialogs, the keyboard wait), and long
    //     interpreted loops every 4096th branch; the renderer's preparation
    //     for the system dialogs the input module shows.
    Win32_SetMessagePump(ProcessMessages);
    Win32_SetDialogPreparation(Graphics::PrepareForSystemDialog);
    g_VMPumpMessages = ProcessMessages;
    // 12. The debug overlay, which the renderer's frame, the frame's timing,
    //     the input and fps_real reach below the developer tools.
    static const DebugOverlayHooks overlay = {DebugOverlay_Init,        DebugOverlay_BeginFrame,
                                               DebugOverlay_EndFrame,    DebugOverlay_TimingBegin,
                                               DebugOverlay_TimingEnd,   DebugOverlay_RealFrameRate,
                                               DebugOverlay_WantsKeyboard, DebugOverlay_WantsMouse};
    Overlay_SetHooks(&overlay);
    // 13. The remote debugger: its command-line switches, its state, tick and
    //     room switch for the frame, its thread around modal dialogs.
    static const DebuggerHooks debugger = {Debugger_CommandLineSwitch, Debug_IsConnected, Debug_IsPaused,
                                           Debug_Tick,                 Debug_OnRoomSwitch, Debug_StartModalThread,
                                           Debug_StopModalThread};
    Debugger_SetHooks(&debugger);
    // 14. The profiler's frame and step, which the frame's tick calls.
    static const ProfilerFrameHooks profiler = {core_hooks::ProfilerFrameBegin, core_hooks::ProfilerFrameEnd,
                                                core_hooks::ProfilerStepBegin, core_hooks::ProfilerStepEnd};
    Profiler_SetFrameHooks(&profiler);
    // 15. Motion planning's free test: the place tests of the room's instances.
    Motion_SetPlaceTest(Motion_PlaceTest);
}
