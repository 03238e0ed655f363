#include "runner/CoreHooks.h"

#include <cstdint>

#include "runner/Animation/SkeletonInstance.h"
#include "runner/Animation/SkeletonSprite.h"
#include "runner/Buffer/BufferGraphicsHooks.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Exception.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Debug/DebugBreakpoints.h"
#include "runner/Debug/DebugExpression.h"
#include "runner/Debug/DebugOverlay.h"
#include "runner/Extension/RunnerInterface.h"
#include "runner/Debug/DebugRefs.h"
#include "runner/Debug/DebugViews.h"
#include "runner/Debug/Debugger.h"
#include "runner/Debug/Profiler.h"
#include "runner/Flex/FlexPanel.h"
#include "runner/Font/Font_Class.h"
#include "runner/Debug/DebuggerHooks.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Function/Function_File.h"
#include "runner/Function/Function_Gif.h"
#include "runner/Function/Function_Type.h"
#include "runner/Function/Json.h"
#include "runner/Function/JsonHooks.h"
#include "runner/Function/Quor_Functions.h"
#include "runner/Graphics/Camera.h"
#include "runner/Graphics/CurrentShader.h"
#include "runner/Graphics/DrawState.h"
#include "runner/Graphics/FrameTiming.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/Shapes.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics/TextureGroup.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Graphics/VertexBuffer.h"
#include "runner/IO/GR_Window.h"
#include "runner/IO/Gesture.h"
#include "runner/IO/IO_Session.h"
#include "runner/Object/Collision.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/FrameCalls.h"
#include "runner/Object/Instance.h"
#include "runner/Object/InstanceVariables.h"
#include "runner/Object/Motion.h"
#include "runner/Option/Options.h"
#include "runner/Object/Object.h"
#include "runner/Object/ObjectLists.h"
#include "runner/Path/MotionGrid.h"
#include "runner/Particle/Function_Particle.h"
#include "runner/Particle/ParticleAsset.h"
#include "runner/Path/MotionPlanning.h"
#include "runner/Physics/PhysicsWorld.h"
#include "runner/Platform/JobManager.h"
#include "runner/Room/Background.h"
#include "runner/Room/LayerScripts.h"
#include "runner/Room/LayerBuiltins.h"
#include "runner/Room/LayerSequenceHooks.h"
#include "runner/Room/Room.h"
#include "runner/RoomDraw/RoomDraw.h"
#include "runner/Run/Asset.h"
#include "runner/Run/Commands.h"
#include "runner/Run/Events.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Run/GlobalVariables.h"
#include "runner/Run/InputEvents.h"
#include "runner/Run/RollbackState.h"
#include "runner/Run/RoomTransitions.h"
#include "runner/Run/Run_Main.h"
#include "runner/Run/TransitionServices.h"
#include "runner/Runner/General.h"
#include "runner/Script/Script.h"
#include "runner/Script/VM.h"
#include "runner/Sequence/SequenceLoad.h"
#include "runner/Shader/EffectsManager.h"
#include "runner/Sequence/AnimCurve.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sequence/SequenceBuiltins.h"
#include "runner/Shader/Shader.h"
#include "runner/StartUp.h"
#include "runner/Sound/Audio_Interface.h"
#include "runner/Sound/Audio_Structs.h"
#include "runner/Sprite/SpriteRuntime.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Sprite/VectorCache.h"
#include "runner/UILayer/UILayerStruct.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Variable/Constructor.h"
#include "runner/Variable/JSObject.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Win32/ErrorDialog.h"
#include "runner/Win32/Wallpaper.h"
#include "runner/Win32/Win32_Process.h"
#include "runner/Win32/Win32_Support.h"
#include "runner/multiplayer/RollbackValue.h"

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

// What the layer effects ask: the normal Draw event, the scissor of the view
// the room draws (its surface, or its port scaled to the window), and the
// sampler sprites.
bool EffectsInDrawEvent() { return g_CurrentEventType == kEventDraw && g_CurrentEventNumber == 0; }
bool EffectsViewScissor(int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
    const CRoom* room = g_RunRoom;
    if (room == nullptr || !room->viewsEnabled) return false;
    const int32_t index = g_LayerDrawView;
    if (index < 0 || index >= 8) return false;
    const RoomView& v = room->views[index];
    if (v.surfaceId != -1 && GR_Surface_Exists(v.surfaceId)) {
        *x = *y = 0;
        *width = GR_Surface_GetWidth(v.surfaceId);
        *height = GR_Surface_GetHeight(v.surfaceId);
        return true;
    }
    *x = int32_t(float(v.portX) * g_LayerPortScaleX);
    *y = int32_t(float(v.portY) * g_LayerPortScaleY);
    *width = int32_t(float(v.portWidth) * g_LayerPortScaleX);
    *height = int32_t(float(v.portHeight) * g_LayerPortScaleY);
    return true;
}
bool EffectsSpriteTexture(int32_t index, intptr_t* texture, int32_t* width, int32_t* height) {
    const CSprite* sprite = Sprite_Exists(index) ? Sprite_Data(index) : nullptr;
    if (sprite == nullptr || sprite->kind != kSpriteKindBitmap || sprite->frameCount <= 0) return false;
    *texture = sprite->GetTexture(0);
    *width = sprite->width;
    *height = sprite->height;
    return true;
}

void ProfilerFrameBegin() { g_Profiler.FrameBegin(); }
void ProfilerFrameEnd() { g_Profiler.FrameEnd(); }
void ProfilerStepBegin() { g_Profiler.StepBegin(); }
void ProfilerStepEnd() { g_Profiler.StepEnd(); }
void ProfilerPause() { g_Profiler.SetPaused(true); }

// The global rows, then rows 194 to 207 in the order their subsystems
// register them: the operating system's, rollback's and the wallpaper's.
void GlobalRows() {
    GlobalVariables_Register();
    Quor_RegisterVariables();
    Rollback_RegisterVariables();
    Wallpaper_RegisterVariables();
}

// What the physics world asks of the object types, the room and the events.
const char* InstanceObjectName(const CInstance* i) {
    return i->object != nullptr && i->object->name != nullptr ? i->object->name : "";
}
int32_t ObjectParent(int32_t index) {
    const CObject* o = Object_FindByIndex(index);
    return o != nullptr && o->parentIndex >= 0 && Object_Exists(o->parentIndex) ? o->parentIndex : -1;
}
CInstance* RunRoomFirstActive() { return g_RunRoom != nullptr ? g_RunRoom->active.first : nullptr; }
CPhysicsWorld* RunRoomWorld() { return g_RunRoom != nullptr ? g_RunRoom->physicsWorld : nullptr; }
CPhysicsWorld* RoomWorld(CRoom* room) { return room->physicsWorld; }
constexpr int32_t kOtherEndOfPath = 8;
void EndOfPathEvent(CInstance* i) { Instance_PerformEvent(i, i, kEventOther, kOtherEndOfPath); }
void CollisionEvent(CInstance* self, CInstance* other) {
    Instance_PerformEvent(self, other, kEventCollision, other->objectIndex);
}

// A grid's instances: a sprite whose mask is a rotated rectangle.
bool RotatedMask(int32_t sprite) {
    const CSprite* s = Sprite_Data(sprite);
    return s != nullptr && s->collisionKind == kSpriteCollisionRotated;
}

// A native library's sprite loaded from a URL: a new empty sprite and its
// load record.
void* SpriteUrlContext(int32_t* spriteIndex, int32_t xOrigin, int32_t yOrigin, int32_t imageCount, int32_t flags) {
    void* record = Sprite_CreateAsyncRecord(imageCount, xOrigin, yOrigin, uint32_t(flags));
    if (spriteIndex != nullptr) *spriteIndex = Sprite_AsyncRecordSprite(record);
    return record;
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
    // 4. The asset names value texts print for asset handles, and the asset
    //    tables of the modules above the frame's registry: sequences,
    //    animation curves and particle systems.
    Conversion_SetAssetNameHook(Asset_GetName);
    Asset_SetTable(ASSET_SEQUENCE, {Sequence_Exists, Sequence_GetName, Sequence_Find,
                                    CSequenceManager::GetSequenceCapacity});
    Asset_SetTable(ASSET_ANIMATION_CURVE,
                   {AnimCurve_Exists, AnimCurve_GetName, AnimCurve_Find, CAnimCurveManager::GetCapacity});
    Asset_SetTable(ASSET_PARTICLE_SYSTEM, {ParticleSystemAsset_Exists, ParticleSystemAsset_Name,
                                           ParticleSystemAsset_Find, ParticleSystemAsset_Count});
    // 5. The frame loop's counter, which picks the job worker reaped each frame.
    JobManager_SetFrameNumberSource(core_hooks::FrameNumber);
    // 6. The JSON text of an unhandled exception ("-jsonErrors"), and the JSON
    //    texts of the modules below the builtins.
    Exception_SetJsonWriter(JSON_StringifyText);
    //    The JSON library's reader and writer for the modules below the
    //    builtins (the wallpaper link, flex panels).
    static const JsonHooks json = {JSON_Parse, JSON_StringifyText, JSON_ObjectToValue};
    Json_SetHooks(&json);
    // 7. The builtin function table: scripts shadow builtins of the same name,
    //    and the method cache goes with the rows.
    Function_SetHooks(Script_Find, Method_ForgetCache);
    //    Rollback writes methods by function index and makes them again.
    g_RollbackMethodHooks = RollbackMethodHooks{F_Method, Method_GetFunctionIndex};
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
    // 21. What the physics world asks of the object types, the room and the
    //     events, and the renderer's primitives of its debug drawing.
    static const PhysicsWorldHooks physicsWorld = {Object_Name,
                                                   core_hooks::InstanceObjectName,
                                                   core_hooks::ObjectParent,
                                                   ObjectLists_ColPairPartners,
                                                   core_hooks::RunRoomFirstActive,
                                                   core_hooks::RunRoomWorld,
                                                   core_hooks::RoomWorld,
                                                   core_hooks::EndOfPathEvent,
                                                   core_hooks::CollisionEvent};
    Physics_SetWorldHooks(&physicsWorld);
    static const PhysicsDrawHooks physicsDraw = {GR_Draw_Get_Colour, GR_Draw_Set_Colour, GR_Draw_Line,
                                                 GR_Draw_Triangle,   GR_Draw_Ellipse,    GR_Draw_Rectangle};
    Physics_SetDrawHooks(&physicsDraw);
    // 22. What motion-planning grids ask of the instances' boxes, the sprites'
    //     masks and the renderer.
    static const MotionGridHooks grid = {Compute_BoundingBox, core_hooks::RotatedMask, GR_Draw_Rectangle_Colour};
    Motion_Grid_SetHooks(&grid);
    // 23. What the draw state and the audio take from the game's options.
    static const OptionsHooks options = {GR_Draw_TakeOptions, Audio_TakeOptions};
    Options_SetHooks(&options);
    // 24. The UI layers' elements of a flex node's struct form, and the
    //     sprites native libraries load from a URL.
    static const FlexUiElementHooks uiElements = {UILayer_ApplyStructElements, UILayer_WriteStructElements};
    FlexPanel_SetUiElementHooks(&uiElements);
    static const RunnerInterfaceSpriteHooks extensionSprites = {Sprite_AsyncImageProcess, Sprite_AsyncImageCleanup,
                                                                core_hooks::SpriteUrlContext};
    RunnerInterface_SetSpriteHooks(&extensionSprites);
    // 25. What the layer effects ask of the frame, the room draw and the
    //     sprites: the Draw event, the drawn view's scissor, sampler sprites.
    static const EffectsWorldHooks effects = {core_hooks::EffectsInDrawEvent, core_hooks::EffectsViewScissor,
                                              Sprite_Find, core_hooks::EffectsSpriteTexture};
    Effects_SetWorldHooks(&effects);
    // 26. What the interpreter asks of the developer tools at a breakpoint
    //     stop: the breakpoint's condition, the profiler paused.
    static const DebugStopHooks stop = {Debug_EvaluateCondition, core_hooks::ProfilerPause};
    Debug_SetStopHooks(&stop);
    // 27. The developer tools' builtins, whose rows the graphics group
    //     registers in their place: their bodies and the debug refs' check.
    static const DebugViewBuiltinHooks debugViews = {DbgRef_InstallHook, DebugViews_BuiltinBody};
    Builtins_SetDebugViewHooks(&debugViews);
    // 28. Skeletal animation for the sprites of the skeleton kind: their
    //     records, pose sizes and boxes, drawing and background loads.
    Sprite_SetSkeletonHooks(&Skeleton_SpriteHooks());
    // 29. The sequences for the sprites whose record holds one of their own.
    Sprite_SetSequenceHooks(&Sequence_SpriteHooks());
    // 30. What the objects and rooms ask of the frame: its event dispatch,
    //     destruction, the persistent list and the rooms' live copies.
    static const FrameCalls frame = {Instance_PerformEvent,   Command_DestroyInstance, Instance_DestroyTarget,
                                     Run_PersistentCount,     Run_PersistentAt,        Run_PersistentListHasId,
                                     Run_RoomCopy};
    FrameCalls_Set(&frame);
    // 31. The layer builtins of sequence and particle-system elements, which
    //     their modules keep: the layer group finds their bodies by name.
    Layers_SetElementBuiltinFinders(LayerSequences_Find, LayerParticles_Find);
    // 32. The builtins' share of the game end: the open files and the GIF
    //     encoders go.
    RunTransitionServices transitions = Run_TransitionServices();
    transitions.filesGameEnd = File_ResetAtGameEnd;
    transitions.gifsGameEnd = Gif_FreeAll;
    Run_SetTransitionServices(&transitions);
    // 33. The audio layer's main bus, which the audio_bus_main row reads.
    g_AudioBusGetMain = AudioBus_MainValue;
    // 34. What the input's gesture recogniser asks of the instances: those
    //     under a gesture, whether any object has gesture events, and the
    //     events' dispatch.
    static const GestureInstanceHooks gestures = {Event_GestureInstancesAt, Event_GestureHandlerCount,
                                                  Event_PerformGesture};
    Gesture_SetInstanceHooks(&gestures);
    // 35. What the window and the input sessions ask of the renderer and the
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
    // 36. What the rooms ask of the sequences for their sequence elements:
    //     the instance each plays, its handlers and its end, and the
    //     sequence list of a room record.
    Layers_SetSequenceHooks(&Sequence_LayerHooks());
}
