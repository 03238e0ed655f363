// What the room transitions (runner/Run/RoomTransitions.h) need of the
// subsystems built elsewhere: each installs its members at start-up. It sits
// below those subsystems (runner/README.md), so that they install them
// without including the frame.
//
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class CRoom;

// What the transitions need of subsystems built elsewhere. Any member left
// null does nothing (the two extension calls then succeed).
struct RunTransitionServices {
    // Room end, step 1: the cameras of the room's views are kept when it is
    // persistent; the others made by the room are destroyed.
    void (*roomEndCameras)(CRoom* room);
    // Room start, before the other subsystems' share: the room's view
    // cameras (copies of the template's when the room is new) and the
    // camera manager's room start.
    void (*roomStartViews)(CRoom* room, bool fresh);
    // The layer effects hear "room_end" and "room_start".
    void (*layerEffectsEvent)(const char* event);
    // Particle systems' room end, input's per-room reset.
    void (*roomEndSubsystems)();
    // Room end of a persistent room: the layers UI layers made leave it.
    void (*takeUiLayers)(CRoom* room);
    // The room-end processing of the room's layer elements.
    void (*layersRoomEnd)(CRoom* room);
    // Room start: clear all input (every room start), reset the built-in
    // particle systems.
    void (*clearInput)();
    void (*resetBuiltinParticles)();
    // Room start, step 5, before and after the carried instances are placed:
    // cameras, particles, application surface, UI layers; the layers' start.
    void (*roomStartBeforePlace)(CRoom* room);
    void (*roomStartAfterPlace)(CRoom* room);
    // Room start, step 5, first: the UI layers kept from the last room move
    // into this one.
    void (*moveUiLayers)(CRoom* room);
    // A carried instance's layer: its name when it can be looked up again
    // (null for none), and the room's layer of that name or a new one at
    // the depth (-1 when none can be made).
    const char* (*instanceLayerName)(CRoom* room, CInstance* instance);
    int32_t (*layerForCarried)(CRoom* room, const char* name, float depth);
    // The debugger's event text ("Room switch from %s to %s").
    void (*debuggerEvent)(const char* text);
    // Restart: every connected gamepad is announced again and the debugger's
    // pause state reset.
    void (*restartAnnounce)();
    // Game start and end of the other subsystems.
    void (*effectsInit)();
    bool (*extensionInitialize)();
    bool (*extensionFinalize)();
    void (*rebuildUiLayers)();
    void (*uiLayersGameEnd)();
    // Game end, step 5, besides the collision trees and the collection:
    // cursor, sounds, text drawing, render states, effects, time sources.
    void (*gameEndReset)();
    // Game end, after the sounds stop: the file builtins' open files,
    // searches and asynchronous buffer jobs go; after the high scores are
    // saved, the GIF encoders go.
    void (*filesGameEnd)();
    void (*gifsGameEnd)();
    // The game waits for the debugger to start the first room.
    bool (*waitForDebugger)();
};
// Installs the services (copied); null clears them. A subsystem that fills
// only its own members reads the installed set first.
void Run_SetTransitionServices(const RunTransitionServices* services);
// The services installed now (to change one member and install the rest).
const RunTransitionServices& Run_TransitionServices();
