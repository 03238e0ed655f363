// The profiler's scopes as the instrumented engine sites open them: the
// engine's scope labels, the categories, the switch every site tests, and
// VN_PROFILE_SCOPE. The profiler itself (Profiler.h) sits with the developer
// tools; it installs its scope calls here before it first turns the switch
// on, so a module below it opens scopes without knowing it. The frame's
// calls of the profiler (its frame and its step) come through here too.
//
// Every instrumented site tests g_ProfilerActive before it opens a scope and
// again before it closes it, so an inactive profiler costs one byte test per
// site.
//
// Main thread only.
#pragma once

#include <cstdint>

// Category 6: the engine's own scope labels.
enum ProfilerLabel : uint32_t {
    kProfileHandleCollision = 0,
    kProfileCollisionInstance = 1,
    kProfileComputeBoundingBox = 2,
    kProfilePreciseCollision = 3,
    kProfileHandleStep = 4,
    kProfileHandleInstanceMovement = 5,
    kProfilePhysicsWorldUpdate = 6,
    kProfileUpdateActiveLists = 7,
    kProfileHandleAlarm = 8,
    kProfileHandleMouse = 9,
    kProfileHandleOther = 10,
    kProfileParticleSystemUpdateAll = 11,
    kProfileDrawRoom = 12,
    kProfileDrawTheRoom = 13,
    kProfileGraphicsFlush = 14,
    kProfileSpriteDraw = 15,
    kProfileSpriteDrawSimple = 16,
    kProfileSoundTick = 17,
    kProfileProcessMessages = 18,
    kProfileMainloopProcess = 19,
    kProfileRoomSpeedSync = 20,
    kProfileDoAStep = 21,
    kProfileRoundTrip = 22,
    kProfileProfileCode = 23,
    kProfileTickDebugger = 24,
    kProfileStartFrame = 25,
    kProfileEndFrame = 26,
    kProfileLabelCount = 27,
};
constexpr uint32_t kProfileCategoryBuiltin = 0;
constexpr uint32_t kProfileCategoryScript = 1;
constexpr uint32_t kProfileCategoryEngine = 6;

// This frame is profiled.
extern uint8_t g_ProfilerActive;

// The profiler's scope calls (CProfiler::Push and Pop of g_Profiler). They do
// nothing until the profiler installs its own, which it does before it sets
// g_ProfilerActive.
using ProfilerPushFn = void (*)(uint32_t category, uint32_t id);
using ProfilerPopFn = void (*)();
extern ProfilerPushFn g_ProfilerPush;
extern ProfilerPopFn g_ProfilerPop;

// The profiler's own time in the previous profiled frame, in µs (set by the
// profiler's frame begin, which the tick subtracts from its busy time).
extern uint64_t g_ProfilerOverheadUs;

// The frame's calls of the profiler (CProfiler::FrameBegin, FrameEnd,
// StepBegin and StepEnd of g_Profiler), installed through
// Runner_InstallCoreHooks; until then each does nothing.
struct ProfilerFrameHooks {
    void (*frameBegin)();
    void (*frameEnd)();
    void (*stepBegin)();
    void (*stepEnd)();
};
// Installs the profiler's frame calls (copied); null removes them.
void Profiler_SetFrameHooks(const ProfilerFrameHooks* hooks);
void Profiler_HookFrameBegin();
void Profiler_HookFrameEnd();
void Profiler_HookStepBegin();
void Profiler_HookStepEnd();

// Opens a scope for the rest of the enclosing block while the profiler is
// active; closes it on every exit while it still is.
struct ProfilerScopeGuard {
    ProfilerScopeGuard(uint32_t category, uint32_t id) {
        if (g_ProfilerActive) [[unlikely]] g_ProfilerPush(category, id);
    }
    ~ProfilerScopeGuard() {
        if (g_ProfilerActive) [[unlikely]] g_ProfilerPop();
    }
    ProfilerScopeGuard(const ProfilerScopeGuard&) = delete;
    ProfilerScopeGuard& operator=(const ProfilerScopeGuard&) = delete;
};

#define VN_PROFILE_CONCAT2(a, b) a##b
#define VN_PROFILE_CONCAT(a, b) VN_PROFILE_CONCAT2(a, b)
#define VN_PROFILE_SCOPE(category, id) \
    ProfilerScopeGuard VN_PROFILE_CONCAT(vn_profile_scope_, __LINE__)((category), (id))
