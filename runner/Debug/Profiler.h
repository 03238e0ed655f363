// The profiler: scopes opened by the engine's phases (and by interpreted
// calls) are timed with the microsecond clock and filed in a call tree keyed
// by (category, id) under the scope open when they started. The totals leave
// as a text report ("-profiledump") and as a packed section for the remote
// debugger, which resets them.
//
// The instrumented sites open their scopes with VN_PROFILE_SCOPE
// (ProfileScope.h), which calls Push and Pop while g_ProfilerActive is set.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>

#include "runner/Debug/ProfileScope.h"

class IBuffer;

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
// The profiler's own time in the previous profiled frame: g_ProfilerOverheadUs
// (ProfileScope.h).

// Formats into 1,022 bytes (at most 1,021 characters of text), appends a
// line break and writes the line.
void Profiler_WriteLine(FILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
