// The one registration point of the value core's hooks: the core (runner/Code,
// runner/Variable, runner/Platform) includes nothing of the modules above it,
// and where it must call up, it calls a hook that this function fills with
// the owning module's function. See runner/Code/README.md for the list. It
// fills too the few hooks through which a module above the core calls up past
// its layer (the window's message pump, Win32_Process.h; the debug overlay,
// OverlayHooks.h; the debugger, DebuggerHooks.h; the renderer's current
// shader, Graphics/CurrentShader.h, and device objects, Graphics/Graphics.h;
// the freed shaders, Shader/Shader.h; the buffers' surfaces and vertex
// buffers, Buffer/BufferGraphicsHooks.h; the game file's page entries,
// Graphics/TextureTable.h; the frame's rate and events for skeletons,
// Animation/SkeletonInstance.h; the world cameras look at, Graphics/Camera.h;
// the main audio bus, Run/GlobalVariables.h; the instances gestures reach,
// IO/Gesture.h; the renderer and the room the window and input sessions
// ask of, IO/GR_Window.h and IO/IO_Session.h).
#pragma once

// Fills every hook, in the documented order. Idempotent; prints nothing. The
// entry point calls it first of all (before the restart loop), and so do the
// test, benchmark and fuzz programs' own entry points.
void Runner_InstallCoreHooks();
