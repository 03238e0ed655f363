// The stages of the frame that other modules carry out: room transitions and
// room operations, motion, collisions, drawing, input, sequences, particles,
// audio and the asynchronous saves. Each is a hook that the module owning the
// stage installs; a null hook does nothing (and the predicates answer their
// stated default), so a frame runs with whatever modules exist.
//
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class CRoom;

struct FrameStages {
    // --- physics ---
    // The room's physics world steps (speed: whole frames a second).
    void (*physicsStep)(CRoom* room, int32_t speed, bool anyPath);
    // --- drawing ---
    void (*drawRoom)();
    // Re-applies every render and sampler state at the frame start.
    void (*renderStatesDirty)();
    // Finishes the texture loads that completed in the background.
    void (*finishTextureLoads)();
    // --- queued list changes owned by layers and particles ---
    void (*applyDepthChanges)();
    void (*applyParticleDepthChanges)();
    void (*applyLayerElementRemovals)();
    // --- input ---
    void (*ioStartFrame)();
    void (*keyboardEvents)();
    void (*mouseEvents)();
    // Whether the game window is the active window (null: the focus the
    // window procedure keeps).
    bool (*windowIsActive)();
    // --- other modules' per-frame work ---
    void (*asyncSavesAndLoads)();
    void (*networkingEvents)();
    // The live-wallpaper link's update, the frame's last step.
    void (*wallpaperLinkStep)();
    // phase 0 begin step, 1 moments and messages, 2 step, 3 end step, 4
    // playback updates.
    void (*sequencePhase)(int32_t phase);
    // The room's sequences run event (type, subType) (asynchronous events).
    void (*sequencePerformEvent)(int32_t type, int32_t subType);
    void (*layerEffectsStep)();
    void (*particlesUpdate)();
    void (*videoStep)();
    void (*audioTick)();
    void (*audioSubTick)();
};

extern FrameStages g_FrameStages;

// Every hook back to null.
void FrameStages_Reset();
