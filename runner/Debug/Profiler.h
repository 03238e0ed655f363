// The profiler: scopes opened by the engine's phases (and by interpreted
// calls) are timed with the microsecond clock and filed in a call tree keyed
// by (category, id) under the scope open when they started. The totals leave
// as a text report ("-profiledump") and as a packed section for the remote
// debugger, which resets them.
//
// Every instrumented site tests g_ProfilerActive before it opens a scope and
// again before it closes it, so an inactive profiler costs one byte test per
// site: use VN_PROFILE_SCOPE.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>

class IBuffer;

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

// The label of an engine scope id, null outside the table.
const char* Profiler_LabelName(uint32_t id);
// The platform name the report prints for an os_type value ("?" outside).
const char* Profiler_PlatformName(int32_t osType);

struct ProfilerScope {
    uint32_t category;
    uint32_t id;
    uint32_t node;
    uint64_t start;  // µs, already reduced by the overhead
};

struct ProfilerNode {
    uint32_t key;  // category in the top 4 bits, id in the low 28
    uint64_t calls;
    uint64_t total;  // µs
    int32_t firstChild;   // -1 none
    int32_t nextSibling;  // -1 none
};

class CProfiler {
public:
    void Init(const char* dumpPath, int32_t interval);
    void Shutdown();
    void DumpAtExit();
    void FrameBegin();
    void FrameEnd();
    void StepBegin();
    void StepEnd();
    void Push(uint32_t category, uint32_t id);
    void Pop();
    void SetEnabled(bool on);
    void SetPaused(bool on);
    void Dump();
    void WriteDebuggerSection(IBuffer* buffer);

    uint64_t overhead = 0;
    ProfilerScope* scopes = nullptr;
    int32_t scopeCount = 0, scopeCapacity = 0;
    ProfilerNode* nodes = nullptr;
    int32_t nodeCount = 0, nodeCapacity = 0;
    uint8_t initialised = 0;
    uint8_t enabled = 0;
    uint8_t paused = 0;
    uint8_t inFrame = 0;
    uint8_t dumpToFile = 0;
    char* dumpPath = nullptr;
    uint64_t lastDumpTime = 0;
    char** scriptNames = nullptr;
    int32_t scriptNameCount = 0;
    int32_t dumpInterval = 0;
    uint32_t frameCount = 0;
    uint64_t frameStart = 0;
    uint64_t frameTotal = 0;
    uint64_t frameToFrameTotal = 0;
    uint64_t stepStart = 0;
    uint64_t stepTotal = 0;
    uint64_t lastStepTime = 0;
    uint32_t currentNode = 0;

private:
    bool ResetTree();
    bool GrowScopes();
    bool GrowNodes();
    const char* RowName(uint32_t category, uint32_t id, char* scratch, size_t size) const;
};

extern CProfiler g_Profiler;
// This frame is profiled.
extern uint8_t g_ProfilerActive;
// The profiler's own time in the previous profiled frame, in µs.
extern uint64_t g_ProfilerOverheadUs;

// Formats into 1,022 bytes (at most 1,021 characters of text), appends a
// line break and writes the line.
void Profiler_WriteLine(FILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Opens a scope for the rest of the enclosing block while the profiler is
// active; closes it on every exit while it still is.
struct ProfilerScopeGuard {
    ProfilerScopeGuard(uint32_t category, uint32_t id) {
        if (g_ProfilerActive) [[unlikely]] g_Profiler.Push(category, id);
    }
    ~ProfilerScopeGuard() {
        if (g_ProfilerActive) [[unlikely]] g_Profiler.Pop();
    }
    ProfilerScopeGuard(const ProfilerScopeGuard&) = delete;
    ProfilerScopeGuard& operator=(const ProfilerScopeGuard&) = delete;
};

#define VN_PROFILE_CONCAT2(a, b) a##b
#define VN_PROFILE_CONCAT(a, b) VN_PROFILE_CONCAT2(a, b)
#define VN_PROFILE_SCOPE(category, id) \
    ProfilerScopeGuard VN_PROFILE_CONCAT(vn_profile_scope_, __LINE__)((category), (id))
