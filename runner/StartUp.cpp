#include "runner/Debug/Debugger.h"
#include "runner/Debug/DebugViews.h"
#include "runner/IO/Video.h"
#include "runner/Networking/Socket.h"
#include "runner/Particle/Function_Particle.h"
#include "runner/Particle/Particle.h"
#include "runner/Particle/ParticleDraw.h"
#include "runner/Function/Function_Physics.h"
#include "runner/Physics/PhysicsWorld.h"
#include "runner/Shader/ShaderBuiltins.h"
#include "runner/Shader/Shader.h"
#include "runner/Shader/ShaderTable.h"
#include "runner/StartUp.h"

#include "runner/multiplayer/RollbackGame.h"
#include "runner/Code/Conversion.h"
#include "runner/Debug/Profiler.h"
#include "runner/Graphics/Camera.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/CameraViewBuiltins.h"
#include "runner/Graphics/FrameTiming.h"
#include "runner/Graphics/MatrixBuiltins.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics/Splash.h"
#include "runner/Graphics/TextureBuiltins.h"
#include "runner/Graphics/TextureGroup.h"
#include "runner/Graphics/TextureGroupBuiltins.h"
#include "runner/Graphics/TextureLoadManager.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Path/MotionGrid.h"
#include "runner/Path/Path.h"
#include "runner/Room/LayerEffects.h"
#include "runner/Room/Background.h"
#include "runner/Graphics/VertexFormat.h"

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "runner/Buffer/BufferAsync.h"
#include "runner/CommandLine.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Graphics/VertexBuffer.h"
#include "runner/Code/Array.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/Exception.h"
#include "runner/Code/GC.h"
#include "runner/Code/RuntimeSupport.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Function/Function_Collision.h"
#include "runner/Function/Function_DS.h"
#include "runner/Function/Function_File.h"
#include "runner/Flex/FlexPanel.h"
#include "runner/Function/Function_Font.h"
#include "runner/Function/Function_Game.h"
#include "runner/Function/Function_Resource.h"
#include "runner/Function/Function_Math.h"
#include "runner/Function/Function_Misc.h"
#include "runner/Function/Function_Sprite.h"
#include "runner/Function/Function_String.h"
#include "runner/Function/Function_Variable.h"
#include "runner/Function/Quor_Functions.h"
#include "runner/Graphics/Graphics.h"
#include "runner/IO/GR_Window.h"
#include "runner/IO/HighScore.h"
#include "runner/IO/IO_Main.h"
#include "runner/Run/InputEvents.h"
#include "runner/IO/IO_Session.h"
#include "runner/IO/Gesture.h"
#include "runner/IO/LoadSave.h"
#include "runner/Object/Object.h"
#include "runner/Platform/JobManager.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/RoomDraw/RoomDraw.h"
#include "runner/Room/Room.h"
#include "runner/Room/RoomCameras.h"
#include "runner/Room/Layers.h"
#include "runner/Room/LayerScripts.h"
#include "runner/UILayer/FlexPanelBuiltins.h"
#include "runner/UILayer/UILayer.h"
#include "runner/Run/GameState.h"
#include "runner/Run/AsyncEvents.h"
#include "runner/Run/EventBuiltins.h"
#include "runner/Run/Events.h"
#include "runner/Run/FrameEvents.h"
#include "runner/Run/FrameStages.h"
#include "runner/Run/FrameTick.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Run/GlobalVariables.h"
#include "runner/IO/Quor_GUI.h"
#include "runner/Run/Commands.h"
#include "runner/Run/RoomTransitions.h"
#include "runner/Run/Run_Main.h"
#include "runner/Run/RollbackState.h"
#include "runner/Run/TimeLine.h"
#include "runner/Function/Function_Time.h"
#include "runner/Sequence/TimeSource.h"
#include "runner/Runner/GameFile.h"
#include "runner/Runner/General.h"
#include "runner/Script/Script.h"
#include "runner/Sound/Audio_Interface.h"
#include "runner/Sound/Function_Sound.h"
#include "runner/Support/DsContainers.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Support/Timing.h"
#include "runner/Variable/Constructor.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Variable/JSObject.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/VariableAccess.h"
#include "runner/Win32/SharedRunnerBlock.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Font/Font_Class.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Room/LayerBuiltins.h"
#include "runner/Sequence/SequenceUpdate.h"
#include "runner/Win32/Win32_Main.h"
#include "runner/Win32/Win32_Support.h"
#include "runner/Win32/Wallpaper.h"
#include "runner/Win32/Win32_Window.h"
#include "runner/Extension/Extension.h"
#include "runner/wallpaper/NetworkManager.h"
#include "runner/wallpaper/Wallpaper_State.h"
#include "runner/IO/Gamepad.h"
#include "runner/IO/GamepadBackends.h"
#include "runner/IO/IO_Record.h"
#include "runner/Object/InstanceQueues.h"

bool g_GameSuspended = false;
int64_t g_GameLoadTime = 0;
int64_t g_RunnerStartMicroseconds = 0;

namespace start_up {
RunnerDescriptorSourceFn g_compiledGame = nullptr;
}  // namespace start_up

void Runner_SetCompiledGame(RunnerDescriptorSourceFn source) { start_up::g_compiledGame = source; }

void Runner_InitGlobals() {
    g_Running = false;
    g_GameSuspended = false;
    g_QuitRequested = false;
    g_Score = 0.0;
    g_Lives = -1.0;
    g_Health = 100.0;
    GlobalVariables_InitRunState();
    g_DrawEventEnabled = true;
    g_FrameCounter = 0;
    Run_InitFrameTiming();
    GameSpeed_SetFPS(&g_GameSpeed, 0.0);
    g_GameSpeed.fixed.store(1);
    Joystick_Reset();
    HighScore_Init();
    Path_Init();
    g_ApplicationSurface = static_cast<int32_t>(0xFEEEDEAD);
    g_ApplicationSurfaceWidth = -1;
    g_ApplicationSurfaceHeight = -1;
}

bool Runner_Init() {
    Timing_Init();
    g_RunnerStartMicroseconds = Timing_GetMicroseconds();
    CRC32_InitTable();
    // The platform's per-process state: the pointer table of touch input and
    // the shared runner block.
    Window_ClearPointers();
    SharedRunnerBlock_Init();
    File_CreateTempDirectory();
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::setlocale(LC_NUMERIC, "C");
    std::setlocale(LC_TIME, "");
    Runner_InitGlobals();
    Camera_CreateStartupDefault();
    GR_Draw_InitCircle();
    TimeSource_Init();
    Variable_BuiltIn_Init();
    // Object and depth changes queued by an earlier pass name its instances.
    Run_ClearPendingChanges();
    ProcessMessages();
    return true;
}

void Builtins_RegisterAll() {
    // Each group logs its name on the debug console before it registers.
    g_DebugConsole->Output("Game..");
    Builtins_RegisterGame();
    g_DebugConsole->Output("Math..");
    Builtins_RegisterMath();
    Builtins_RegisterString();
    g_DebugConsole->Output("Graphic..");
    Builtins_RegisterGraphic();
    Builtins_RegisterCameras();
    g_DebugConsole->Output("File..");
    Builtins_RegisterFile();
    g_DebugConsole->Output("Resource..");
    Builtins_RegisterResource();
    g_DebugConsole->Output("Interaction..");
    Builtins_RegisterInteraction();
    Builtins_RegisterAsync();
    g_DebugConsole->Output("3D..");
    Builtins_Register3D();
    g_DebugConsole->Output("Particle..");
    Builtins_RegisterParticle();
    g_DebugConsole->Output("Misc..");
    Builtins_RegisterEvents();
    Builtins_RegisterQuorMisc();
    Builtins_RegisterMisc();
    Builtins_RegisterWallpaper();
    // The script runtime's own functions (struct construction, $PRINT and
    // the other names the compiled code calls) belong with the debug group.
    JS_RegisterBuiltins();
    g_DebugConsole->Output("Time..");
    Builtins_RegisterTime();
    g_DebugConsole->Output("DS..");
    Builtins_RegisterDS();
    g_DebugConsole->Output("Sound..");
    Builtins_RegisterSound();
    g_DebugConsole->Output("Physics..");
    Builtins_RegisterPhysics();
    g_DebugConsole->Output("Gamepad..");
    Builtins_RegisterGamepad();
    g_DebugConsole->Output("Buffers..");
    Builtins_RegisterBuffers();
    // The vertex formats the vertex buffers are built with.
    Builtins_RegisterVertexFormats();
    Builtins_RegisterVertexBuffers();
    g_DebugConsole->Output("Networking..");
    Builtins_RegisterNetworking();
    g_DebugConsole->Output("Shaders..");
    Builtins_RegisterShaders();
    g_DebugConsole->Output("Quor..");
    Builtins_RegisterQuor();
    Builtins_RegisterLayers();
    Builtins_RegisterFlexPanel();
    g_DebugConsole->Output("Multiplayer..");
    Builtins_RegisterRollback();
    g_DebugConsole->Output("Fini\n");
}

namespace start_up {

// A failure of start-up: one line on the error stream, and the pass ends
// with status 1 (a launcher tells it from a clean run).
void Fail(const char* why) {
    std::fprintf(stderr, "%s\n", why);
    std::fflush(stderr);
    g_ExitCode = 1;
}

void StartUp();

// The start-up's clock: the process mark, the end of the last timed step
// and whether this pass has logged its first frame.
using StepClock = std::chrono::steady_clock;
StepClock::time_point g_processStart = StepClock::now();
StepClock::time_point g_stepStart = g_processStart;
bool g_firstFrameNoted = false;

double MsBetween(StepClock::time_point from, StepClock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Logs the step that just ended: its own time and the time since the process
// started. Nothing is formatted when the debug console discards its output.
void StepDone(const char* step) {
    const StepClock::time_point now = StepClock::now();
    if (g_DebugConsoleObject.enabled) {
        g_DebugConsole->Output("Start-up: %s %.1f ms (%.1f ms since start)\n", step, MsBetween(g_stepStart, now),
                               MsBetween(g_processStart, now));
    }
    g_stepStart = StepClock::now();
}

// Between the start of start-up and the end of the shut-down: what the end
// after an unhandled exception has to shut down.
bool g_passStarted = false;

}  // namespace start_up

void Runner_MarkProcessStart() {
    start_up::g_processStart = start_up::StepClock::now();
    start_up::g_stepStart = start_up::g_processStart;
}

void Runner_NoteFrameDone() {
    if (start_up::g_firstFrameNoted) return;
    start_up::g_firstFrameNoted = true;
    Graphics::CountStartUpTextureTimes(false);
    if (!g_DebugConsoleObject.enabled) return;
    const double ms = start_up::MsBetween(start_up::g_processStart, start_up::StepClock::now());
    // What the first room and the first frame spent waiting on read-backs and
    // making textures resident (both counted from the second chunk pass on).
    const Graphics::StartUpTextureTimes t = Graphics::GetStartUpTextureTimes();
    g_DebugConsole->Output("Start-up: read-backs %u %.1f ms, textures made resident %u %.1f ms, %u read-backs from the GPU\n",
                           t.readBacks, t.readBackMs, t.texturesMade, t.textureMs, t.gpuReadBacks);
    // CPU time as well: on a loaded machine the wall time mostly measures
    // the wait for a processor.
    auto cpuMs = [](clockid_t clock) {
        timespec t{};
        return clock_gettime(clock, &t) == 0 ? double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6 : 0.0;
    };
    g_DebugConsole->Output("Start-up: first frame drawn %.1f ms after start (CPU %.1f ms on the main thread, %.1f ms in all)\n",
                           ms, cpuMs(CLOCK_THREAD_CPUTIME_ID), cpuMs(CLOCK_PROCESS_CPUTIME_ID));
}

void Runner_StartUp() {
    start_up::g_firstFrameNoted = false;
    start_up::StepDone("before start-up");
    // An exception no script caught during the load, the global code or the
    // first room's creation takes the unhandled path.
    start_up::g_passStarted = true;
    try {
        start_up::StartUp();
    } catch (QXVNLException& e) {
        Exception_HandleUnhandled(e);
    }
}

void start_up::StartUp() {
    Runner_MarkMainThread();
    g_DebugConsole->Output("Create Error Form\n");
    // Runtime error reports name the object, event and room that ran.
    g_ErrorContextSource = Events_ErrorContext;
    JobManager_Init();
    g_TextureLoadManager.Init();
    MemoryManagerMutex_Init();

    Wad_SetDescriptorSource(start_up::g_compiledGame);
    Wad_SetBuiltinRegistrar(Builtins_RegisterAll);
    Array_InitItemRefStamp();
    RunnerLoadGame();
    g_GameLoadTime = static_cast<int64_t>(std::time(nullptr));
    StepDone("game file read");

    g_DebugConsole->Output("Get Resolution\n");
    if (!Wad_FirstPass(Wad_Image(), Wad_ImageSize())) {
        g_ErrorConsole->Output("Failed to load the game\n");
        g_ExitCode = 1;  // a launcher can tell this from a clean run
        return;
    }
    StepDone("first chunk pass and builtins");

    g_DebugConsole->Output("Create Window\n");
    Window_Create(static_cast<int32_t>(g_General.windowWidth), static_cast<int32_t>(g_General.windowHeight));
    DInput_CreatePads();
    StepDone("window");

    g_DebugConsole->Output("Init Graphics\n");
    if (Window_Handle() == nullptr || !Runner_InitGraphics(Window_Handle())) {
        Fail("The graphics could not be started: the game cannot run.");
        return;
    }
    GR_Window_Init();
    StepDone("graphics");

    g_DebugConsole->Output("IO Init\n");
    IO_Init();
    IO_SetGamepadPoll(Gamepad_Poll);
    g_FrameStages.ioStartFrame = IO_FrameStart;
    IO_InstallEventStages();
    g_FrameStages.audioTick = Audio_Tick;
    g_FrameStages.audioSubTick = Audio_SubTick;
    Layers_InstallServices();
    Sequence_InstallFrameStages();
    IO_InstallTransitionServices();
    Camera_InstallServices();
    LayerScripts_InstallServices();
    UILayer_InstallServices();
    RoomDraw_Install();
    Physics_Install();
    LayerEffects_Install();
    Extension_InstallHooks();
    Particle_Install();
    Video_InstallFrameHook();
    Particle_ClearAll();
    g_DebugConsole->Output("Process Messages\n");
    ProcessMessages();
    StepDone("input and frame services");
    g_DebugConsole->Output("Splash!\n");
    if (!g_RunnerHeadless && Splash_Exists()) {
        const bool interpolating = RenderStateManager::IsInterpolating();
        RenderStateManager::SetInterpolation(true);
        for (int pass = 0; pass < 5; ++pass) {
            Start_Frame();
            Graphics::Clear(0xFF000000u, 1.0f, 0, 1);
            Splash_Draw(pass);
            End_Frame(true);
            ProcessMessages();
            Graphics::Flush();
        }
        RenderStateManager::SetInterpolation(interpolating);
        Splash_Draw(-1);
    }
    StepDone("splash");
    g_DebugConsole->Output("Start Frame\n");
    g_DebugConsole->Output("Part Create Textures\n");
    Particle_CreateTextures();
    g_DebugConsole->Output("Debug Init Remote Interface\n");
    Debug_InitRemoteInterface();
    g_DebugConsole->Output("VM Init\n");
    VM_Init();
    if (g_WallpaperMode) {
        g_DebugConsole->Output("Wallpaper Network\n");
        NetworkManager_Create();
    }

    StepDone("particle textures, debugger link, VM");
    Graphics::CountStartUpTextureTimes(g_DebugConsoleObject.enabled);
    g_DebugConsole->Output("Create Load Form\n");
    g_DebugConsole->Output("Do The Work\n");
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    CRC32_InitTable();
    IO_Session_FixClock();
    if (!LoadGameData()) {
        g_ErrorConsole->Output("Failed to load the game\n");
        g_ExitCode = 1;  // a launcher can tell this from a clean run
        return;
    }
    StepDone("second chunk pass");
    // After the load's own device work (its shaders wait for the driver):
    // the pages' storage is made while the game prepares and builds its
    // first room.
    Graphics::PrepareDecodedPageStorage();
    g_ReleaseConsole->Output("Variable_Global_Init()\n");
    Variable_Global_Init();
    StepDone("global variables");
    g_ReleaseConsole->Output("PrepareGame()\n");
    if (!PrepareGame()) {
        g_ExitCode = 1;  // the failing step has said why
        return;
    }
    StepDone("game preparation");
    g_ReleaseConsole->Output("Run_Start\n");
    Runner_EnterMainLoop();
    StepDone("first room");
}

void Runner_EnterMainLoop() {
    // The game's speed from its header, then the first room.
    Run_ApplyGameSpeed();
    // Running first: a game_end asked for before the first room (global code,
    // a Create of its instances) clears it again, and no frame runs.
    if (!g_Running) {
        g_Running = true;
        Run_Start(false);
        // An end asked for by the first room's creation events: the game
        // ends before its first frame.
        if (g_NewRoomRequest == kNewRoomRequestGameEnd || g_NewRoomRequest == kNewRoomRequestStop) g_Running = false;
    }
    Audio_PostSystemStatus();
    g_GameSuspended = false;
    g_FrameCounter = 0;
    ProcessMessages();
    Run_ResetFrameTiming();
    // A recording or playback of the runner's options starts from frame 0.
    if (!IO_Session_Begin()) g_Running = false;
    g_ReleaseConsole->Output("**********************************.\n");
    g_ReleaseConsole->Output("Entering main loop.\n");
    g_ReleaseConsole->Output("**********************************.\n");
    // The profiler runs unless the game file turns the debugging aids off.
    if (g_General.notificationSwitch == 0) g_Profiler.Init(g_ProfileDumpFile, g_ProfileDumpFrames);
    Debug_ResetPause();
}

void Runner_EndRun() {
    // The input recording of "-inputrecord" and the profiler's last report.
    try {
        IO_Session_End();
        g_Profiler.DumpAtExit();
    } catch (QXVNLException& e) {
        Exception_HandleUnhandled(e);
    }
}

void Runner_EndAfterUnhandled(int32_t status) {
    // The status is the process's; the shut-down runs the instances' Clean Up
    // events, and whatever escapes it is discarded.
    g_ExitCode = status;
    if (start_up::g_passStarted) {
        try {
            Runner_EndRun();
            Runner_Shutdown();
        } catch (...) {
        }
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
}

namespace start_up {
void Shutdown();
}  // namespace start_up

void Runner_Shutdown() {
    try {
        start_up::Shutdown();
    } catch (QXVNLException& e) {
        Exception_HandleUnhandled(e);
    }
    // The game's variables are gone: reports are shown, not thrown, until the
    // next game binds its own.
    g_ScriptsLoaded = false;
    start_up::g_passStarted = false;
    // A next pass times its first step from here, not across this pass.
    start_up::g_stepStart = start_up::StepClock::now();
}

void start_up::Shutdown() {
    Particle_Shutdown();
    Gesture_Shutdown();
    // The workers of this pass's job manager and the collector's thread end
    // here, so that the next pass starts its own instead of finding them
    // running on freed tables.
    delete g_pJobManager;
    g_pJobManager = nullptr;
    GC_StopThread();

    // The instances left in rooms (a headless run ends without the game's
    // end) get their Clean Up while the builtins and variables they call
    // still exist.
    Run_FreePersistentInstances();
    Run_FreeRoomCopies();

    Asset_RefShutdown();
    // The flex-panel nodes and the shared layout configuration end with the game.
    FlexPanel_Reset();
    // Freeing the rooms runs their instances' Clean Up events, which call
    // builtins and read variables: before those tables go.
    Run_FreePersistentInstances();
    Run_FreeRoomCopies();
    Function_FreeTable();
    Variable_FreeTables();
    // The script-made debug views and the fonts queued for the overlay.
    DebugViews_FreeAll();
    DebugOverlay_FreeFontQueue();
    Network_Free();
    Async_FreeAll();
    Buffer_DeleteAll();
    VertexBuffer_DeleteAll();
    VertexFormat_DeleteAll();
    TimeLine_Free();
    TimeSource_Shutdown();
    g_CameraManager.DestroyAll();
    Room_FreeAll();
    Sprite_FreeAll();
    g_TextureLoadManager.FreeAll();
    // The built-in font and the font table free their textures first.
    GR_Text_Shutdown();
    Font_Reinit();
    TextureGroup_FreeAll();
    Background_Shutdown();
    Motion_Grid_FreeAll();
    Path_Free();
    GR_Texture_FreeAll();
    EmbeddedImage_Free();
    Object_Free();
    PhysicsFixture_ClearAll();
    Script_ForgetStaticObjects();
    File_DeleteTempDirectory();
    Script_Free();
    RunnerFreeGame();
    g_Profiler.Shutdown();
    IO_End();
    // The shader table and its native shaders go before the device.
    Shader_SetCurrent(nullptr);
    Shader_FreeTable();
    Shader_FreeAll();
    Graphics::Shutdown();
    Window_Destroy();
    // The containers go with the game: their values name objects that the
    // collections below free, and the next pass starts with none of them.
    DS_DestroyAll();
    g_GCDisposeCall = nullptr;
    GC_DropGlobalRoots();
    GC_CollectAll();
    ObjectTable_Release();
    GC_CollectAll();
    GC_ResetGenerations();
}

void Runner_ResetGlobals() {
    // A game_end of this pass is not the next pass's: its request and the
    // game-end state go with it.
    g_NewRoomRequest = kNewRoomRequestNone;
    Command_ResetGameEnd();
    Win32_SetGameFilePath(nullptr);
    Win32_FreeCachedTexts();
    GlobalVariables_FreeRunState();
    RollbackState_Reset();
    Wallpaper_ResetState();
    Runner_InitGlobals();
    GC_CollectAll();
}
