#include "runner/CoreHooks.h"

#include <cstdint>

#include "runner/Animation/SkeletonInstance.h"
#include "runner/Animation/SkeletonSprite.h"
#include "runner/Buffer/BufferGraphicsHooks.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Exception.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Debug/DebugOverlay.h"
#include "runner/Debug/Debugger.h"
#include "runner/Debug/Profiler.h"
#include "runner/Font/Font_Class.h"
#include "runner/Debug/DebuggerHooks.h"
#include "runner/Function/Function_Type.h"
#include "runner/Function/Json.h"
#include "runner/Function/Quor_Functions.h"
#include "runner/Graphics/Camera.h"
#include "runner/Graphics/CurrentShader.h"
#include "runner/Graphics/FrameTiming.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics/TextureGroup.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Graphics/VertexBuffer.h"
#include "runner/IO/GR_Window.h"
#include "runner/IO/Gesture.h"
#include "runner/IO/IO_Session.h"
#include "runner/Object/Collision.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Object/InstanceVariables.h"
#include "runner/Object/Motion.h"
#include "runner/Object/Object.h"
#include "runner/Path/MotionPlanning.h"
#include "runner/Platform/JobManager.h"
#include "runner/Room/Background.h"
#include "runner/Room/Room.h"
#include "runner/RoomDraw/RoomDraw.h"
#include "runner/Run/Asset.h"
#include "runner/Run/Events.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Run/GlobalVariables.h"
#include "runner/Run/InputEvents.h"
#include "runner/Run/RollbackState.h"
#include "runner/Run/Run_Main.h"
#include "runner/Runner/General.h"
#include "runner/Script/Script.h"
#include "runner/Script/VM.h"
#include "runner/Shader/Shader.h"
#include "runner/StartUp.h"
#include "runner/Sound/Audio_Structs.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Sprite/VectorCache.h"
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

double GameFps() { return GameSpeed_GetFPS(&g_GameSpeed); }
void PerformOtherEvent(CInstance* instance, int32_t number) {
    Instance_PerformEvent(instance, instance, kEventOther, number);
}
int32_t EventDataMap() { return g_EventDataMapIndex; }
void SetEventDataMap(int32_t map) { g_EventDataMapIndex = map; }

// A deleted texture group's assets: those the game added go, those of the
// game file get their pages back.
void ReleaseGroupSprite(int32_t s) {
    if (s >= Sprite_LoadedCount())
        Sprite_DeleteAdded(s);
    else if (g_TextureGroupRestoreSprite != nullptr)
        g_TextureGroupRestoreSprite(s);
}
void ReleaseGroupFont(int32_t f) {
    if (f >= Font_NumberAtLoad())
        Font_Delete(f);
    else
        Font_Restore(f);
}
void ReleaseGroupTileset(int32_t t) {
    if (t >= Background_GetLoadedCount())
        Background_Delete(t);
    else
        Background_Restore(t);
}

// Flags the boxes of every instance of the room using the sprite (as sprite
// or mask).
void InvalidateInstanceBounds(int32_t sprite) {
    if (g_RunRoom == nullptr) return;
    for (RoomInstanceList* list : {&g_RunRoom->active, &g_RunRoom->deactivated})
        for (CInstance* i = list->first; i != nullptr; i = i->roomNext) {
            const int32_t used = i->maskIndex >= 0 ? i->maskIndex : i->spriteIndex;
            if (used != sprite) continue;
            i->instanceFlags |= kInstanceBBoxDirty;
            CollisionTree_MarkDirty(i);
        }
}

// The position of the instance a camera follows: an id names an instance,
// an object index its first live instance; the box is brought up to date
// first.
bool SkippedByCamera(const CInstance* i) {
    return (i->instanceFlags & (kInstanceDestroyed | kInstanceDeactivated | kInstanceDestroyDeferred)) != 0;
}
CInstance* FollowedInstance(int32_t target) {
    if (target >= 100000) {
        CInstance* i = Instance_FindById(target);
        return i != nullptr && !SkippedByCamera(i) ? i : nullptr;
    }
    CObject* o = Object_FindByIndex(target);
    if (o == nullptr) return nullptr;
    for (ObjectInstanceNode* n = o->instances.head; n != nullptr; n = n->next) {
        if (n->instance != nullptr && !SkippedByCamera(n->instance)) return n->instance;
    }
    return nullptr;
}
bool CameraFollowedPosition(int32_t target, float* x, float* y) {
    CInstance* i = FollowedInstance(target);
    if (i == nullptr) return false;
    if ((i->instanceFlags & kInstanceBBoxDirty) != 0) Compute_BoundingBox(i, true);
    *x = i->x;
    *y = i->y;
    return true;
}
bool CameraRoomSize(float* width, float* height) {
    const CRoom* room = g_RunRoom;
    if (room == nullptr) return false;
    *width = float(room->width);
    *height = float(room->height);
    return true;
}
bool CameraRoomViews(RunningRoomViews* out) {
    CRoom* room = g_RunRoom;
    if (room == nullptr) return false;
    out->views = room->views;
    out->enabled = room->viewsEnabled != 0;
    out->width = room->width;
    out->height = room->height;
    return true;
}
void CameraCallScript(int32_t index, CInstance* self, RValue* result) {
    Script_Call(index, self, self, 0, result, nullptr);
}
int32_t EventObject() { return g_CurrentEventObject; }
void SetEventObject(int32_t object) { g_CurrentEventObject = object; }

bool RestoreGuiView() {
    if (!g_RoomDraw.inGui) return false;
    GUI_RestoreView();
    return true;
}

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
    static const DebuggerHooks debugger = {Debugger_CommandLineSwitch, Debug_IsConnected,      Debug_IsPaused,
                                           Debug_Tick,                 Debug_OnRoomSwitch,     Debug_StartModalThread,
                                           Debug_StopModalThread,      Debug_AddEventText};
    Debugger_SetHooks(&debugger);
    // 14. The profiler's frame and step, which the frame's tick calls.
    static const ProfilerFrameHooks profiler = {core_hooks::ProfilerFrameBegin, core_hooks::ProfilerFrameEnd,
                                                core_hooks::ProfilerStepBegin, core_hooks::ProfilerStepEnd};
    Profiler_SetFrameHooks(&profiler);
    // 15. Motion planning's free test: the place tests of the room's instances.
    Motion_SetPlaceTest(Motion_PlaceTest);
    // 16. What the renderer asks of the modules beside it: the current user
    //     shader; the device objects of the shaders and the vector-shape cache
    //     on device loss and release; the skeleton drawer, which forgets its
    //     shader when shaders are freed; and the frame counter, which ages the
    //     vector-shape cache.
    static const CurrentShaderHooks shader = {Shader_Current,          Shader_Pending, Shader_ChangePending,
                                              Shader_SetCurrent,       Shader_Apply,   Shader_CurrentPrograms,
                                              Shader_BindConstantBuffers, Shader_MatricesChanged};
    Graphics_SetCurrentShaderHooks(&shader);
    static const DeviceObjectHooks device = {Shader_FreeDeviceObjects, Shader_RecreateDeviceObjects,
                                             VectorCache_FreeAll};
    Graphics_SetDeviceObjectHooks(&device);
    Shader_SetFreedHook(SkeletonDraw_ForgetShader);
    VectorCache_SetFrameSource(core_hooks::FrameNumber);
    // 17. The buffers' surfaces and vertex buffers, which the renderer owns.
    static const BufferGraphicsHooks buffers = {GR_Surface_Exists,          GR_Surface_ToBuffer,
                                                GR_Surface_DepthToBuffer,   GR_Surface_FromBuffer,
                                                GR_Surface_DepthFromBuffer, VertexBuffer_Bytes};
    Buffer_SetGraphicsHooks(&buffers);
    // 18. The game file's texture-page entries, which count as texture
    //     handles in the renderer's texture table; the GUI pass's view, which
    //     the surface stack restores when the window is the target again; the
    //     sprites, fonts and tilesets of a deleted texture group; the room's
    //     instances whose boxes a changed sprite makes stale.
    GR_Texture_SetPageEntryTest(TexturePages_IsEntry);
    GR_Surface_SetGuiViewHook(core_hooks::RestoreGuiView);
    static const TextureGroupAssetHooks groupAssets = {core_hooks::ReleaseGroupSprite, core_hooks::ReleaseGroupFont,
                                                       core_hooks::ReleaseGroupTileset};
    TextureGroup_SetAssetHooks(&groupAssets);
    Sprite_SetInstanceBoundsHook(core_hooks::InvalidateInstanceBounds);
    // 19. What skeletons ask of the frame: the game's frame rate, the
    //     instances' animation events and the event_data map.
    static const SkeletonFrameHooks skeleton = {core_hooks::GameFps, core_hooks::PerformOtherEvent,
                                                core_hooks::EventDataMap, core_hooks::SetEventDataMap};
    Skeleton_SetFrameHooks(&skeleton);
    // 20. What cameras ask of the world: the followed instance's position,
    //     the room's size, their scripts, the event's object index and the
    //     room's views (which the view builtins and the application surface
    //     read too).
    static const CameraWorldHooks camera = {core_hooks::CameraFollowedPosition, core_hooks::CameraRoomSize,
                                            core_hooks::CameraCallScript, core_hooks::EventObject,
                                            core_hooks::SetEventObject, core_hooks::CameraRoomViews};
    Camera_SetWorldHooks(&camera);
    // 21. The audio layer's main bus, which the audio_bus_main row reads.
    g_AudioBusGetMain = AudioBus_MainValue;
    // 22. What the input's gesture recogniser asks of the instances: those
    //     under a gesture, whether any object has gesture events, and the
    //     events' dispatch.
    static const GestureInstanceHooks gestures = {Event_GestureInstancesAt, Event_GestureHandlerCount,
                                                  Event_PerformGesture};
    Gesture_SetInstanceHooks(&gestures);
    // 23. What the window and the input sessions ask of the renderer and the
    //     rooms: the display reset that applies a window change, the
    //     monitor's and the back buffer's sizes, the played room's size; the
    //     presentation a fixed-step session changes and the window's
    //     picture it captures.
    static const GRWindowHooks window = {FrameTimer_RequestReset, Graphics::GetMonitorSize,
                                         Graphics::GetBackBufferSize, core_hooks::CameraRoomSize};
    GR_Window_SetHooks(&window);
    static const IOSessionGraphicsHooks session = {Graphics::GetPresentation, Graphics::SetPresentation,
                                                   Graphics::ReadBackBuffer};
    IO_Session_SetGraphicsHooks(&session);
}
