/*
 * Records nested scopes as a call tree and reports the totals to a text file or a debugger buffer.
 * FrameBegin arms the instrumented sites, whose Push and Pop walk the tree and add up calls and
 * microseconds until FrameEnd closes the frame. Push measures its own cost in overhead, which the
 * scope, step and frame times leave out. The tree and totals build up over many frames: Dump reads
 * them without clearing, while WriteDebuggerSection clears them once written.
 */
#include "runner/Debug/Profiler.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Console.h"
#include "runner/Code/RValue.h"
#include "runner/Function/TextData.h"
#include "runner/IO/LoadSave.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Script/Script.h"
#include "runner/Support/Timing.h"
#include "runner/Win32/Win32_Process.h"

CProfiler g_Profiler;

namespace profiler_cpp {

constexpr int32_t kScopeCapacity = 10;
constexpr int32_t kScopeGrowth = 10;
constexpr int32_t kNodeCapacity = 128;

const char* const kLabels[kProfileLabelCount] = {
    "HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision",
    "HandleStep",      "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists",
    "HandleAlarm",     "HandleMouse",        "HandleOther",         "ParticleSystem_UpdateAll",
    "DrawRoom",        "DrawTheRoom",        "GraphicsFlush",       "SpriteDraw",
    "SpriteDrawSimple", "SoundTick",         "ProcessMessages",     "Mainloop_Process",
    "RoomSpeedSync",   "DoAStep",            "RoundTrip",           "ProfileCode",
    "TickDebugger",    "Start_Frame",        "End_Frame",
};

const char* const kPlatforms[] = {
    "Win32", "MacOSX", "PSP",  "iOS",   "Android", "Symbian", "Linux",  "WindowsPhone", "Tizen",       "Windows8Native",
    "WiiU",  "3DS",    "PSVita", "BB10", "PS4",    "XboxOne", "PS3",    "Xbox360",      "Windows UWP",
};

uint64_t Now() { return static_cast<uint64_t>(Timing_GetMicroseconds()); }

// Packs the category into the top 4 bits and the id into the lower 28: category 1 with id 5 gives
// 0x10000005. Dump and the debugger section unpack it the same way.
uint32_t Key(uint32_t category, uint32_t id) { return (category & 0xFu) << 28 | (id & 0x0FFFFFFFu); }

// The caller owns the copy and releases it with VN_FREE; a failed allocation gives null.
char* CopyText(const char* text) {
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(VN_ALLOC(n, false));
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

// Goes through a real RValue whatever the buffer type; a double holds any 32-bit integer exactly.
void Write(IBuffer* buffer, int32_t type, double value) {
    RValue v;
    RValue_InitUndefined(&v);
    RValue_FromReal(&v, value);
    buffer->Write(type, &v);
}

// One report row: the totals of every node with the same (category, id).
struct Row {
    uint32_t key;
    uint64_t calls;
    uint64_t total;
};

// The scope calls the instrumented sites make (ProfileScope.h).
void PushScope(uint32_t category, uint32_t id) { g_Profiler.Push(category, id); }
void PopScope() { g_Profiler.Pop(); }

}  // namespace profiler_cpp

const char* Profiler_LabelName(uint32_t id) { return id < kProfileLabelCount ? profiler_cpp::kLabels[id] : nullptr; }

const char* Profiler_PlatformName(int32_t osType) {
    constexpr int32_t n = static_cast<int32_t>(sizeof profiler_cpp::kPlatforms / sizeof profiler_cpp::kPlatforms[0]);
    return osType >= 0 && osType < n ? profiler_cpp::kPlatforms[osType] : "?";
}

void Profiler_WriteLine(FILE* file, const char* format, ...) {
    char line[1022 + 1];
    va_list args;
    va_start(args, format);
    // At most 1021 characters fit before the terminator. Longer text is cut there, and the newline
    // then overwrites the terminator, so the line is written by length and not as a string.
    int n = std::vsnprintf(line, 1022, format, args);
    va_end(args);
    if (n < 0) n = 0;
    if (n > 1021) n = 1021;
    line[n] = '\n';
    std::fwrite(line, 1, static_cast<size_t>(n) + 1, file);
}

// Empties the tree and appends the root; false when the tree has no room.
bool CProfiler::ResetTree() {
    nodeCount = 0;
    currentNode = 0;
    if (nodes == nullptr || nodeCapacity < 1) return false;
    // Node 0 is the root. Its key 0 is also that of builtin function 0, so the root is told apart
    // by its index, not its key.
    nodes[0] = ProfilerNode{0, 0, 0, -1, -1};
    nodeCount = 1;
    return true;
}

// Adds ten entries by allocating, copying and freeing. On failure the old stack and its capacity
// stay as they were.
bool CProfiler::GrowScopes() {
    const int32_t capacity = scopeCapacity + profiler_cpp::kScopeGrowth;
    auto* grown = static_cast<ProfilerScope*>(VN_ALLOC(sizeof(ProfilerScope) * size_t(capacity), false));
    if (grown == nullptr) return false;
    if (scopeCount > 0) std::memcpy(grown, scopes, sizeof(ProfilerScope) * size_t(scopeCount));
    VN_FREE(scopes);
    scopes = grown;
    scopeCapacity = capacity;
    return true;
}

bool CProfiler::GrowNodes() {
    const int32_t capacity = nodeCapacity * 2;
    // A capacity of zero doubles to zero and is refused here.
    if (capacity <= nodeCapacity) return false;
    auto* grown = static_cast<ProfilerNode*>(VN_REALLOC(nodes, sizeof(ProfilerNode) * size_t(capacity), false));
    if (grown == nullptr) return false;
    // The array may have moved, which is why nodes link to each other by index and no node pointer
    // may be held across a Push.
    nodes = grown;
    nodeCapacity = capacity;
    return true;
}

// A path switches recording on at once and makes reports go to that file; with null the profiler
// waits for SetEnabled. The interval is in seconds, and zero or less means no periodic reports.
void CProfiler::Init(const char* path, int32_t interval) {
    // A second start releases the first one's tables.
    Shutdown();
    initialised = 1;
    enabled = paused = inFrame = 0;
    dumpToFile = path != nullptr ? 1 : 0;
    lastDumpTime = 0;
    scriptNames = nullptr;
    scriptNameCount = 0;
    dumpPath = nullptr;
    dumpInterval = interval;
    frameCount = 0;
    frameTotal = frameStart = stepStart = stepTotal = 0;
    frameToFrameTotal = lastStepTime = 0;
    overhead = 0;

    scopes = static_cast<ProfilerScope*>(VN_ALLOC(sizeof(ProfilerScope) * profiler_cpp::kScopeCapacity, false));
    scopeCapacity = scopes != nullptr ? profiler_cpp::kScopeCapacity : 0;
    scopeCount = 0;
    nodes = static_cast<ProfilerNode*>(VN_ALLOC(sizeof(ProfilerNode) * profiler_cpp::kNodeCapacity, false));
    nodeCapacity = nodes != nullptr ? profiler_cpp::kNodeCapacity : 0;
    // If the node table could not be allocated this leaves nodeCount at 0, and FrameBegin then
    // never turns the switch on.
    ResetTree();
    g_ProfilerActive = 0;

    if (path != nullptr) {
        enabled = 1;
        char* directory = FileName_Directory(path, false);
        const bool bare = directory == nullptr || directory[0] == 0;
        VN_FREE(directory);
        // A bare file name is resolved to a writable location, while a path with a directory is
        // used as given. If resolving fails dumpPath stays null and no report file is written.
        if (bare) {
            char resolved[1024];
            if (LoadSave_ResolveWritePath(resolved, sizeof resolved, path) == 0) dumpPath = profiler_cpp::CopyText(resolved);
        } else {
            dumpPath = profiler_cpp::CopyText(path);
        }
    }
}

void CProfiler::Shutdown() {
    // Makes a second call harmless, and lets Init call this before anything was allocated.
    if (!initialised) return;
    initialised = 0;
    VN_FREE(scopes);
    scopes = nullptr;
    scopeCount = scopeCapacity = 0;
    VN_FREE(nodes);
    nodes = nullptr;
    nodeCount = nodeCapacity = 0;
    if (scriptNames != nullptr) {
        for (int32_t i = 0; i < scriptNameCount; ++i) VN_FREE(scriptNames[i]);
        VN_FREE(scriptNames);
    }
    scriptNames = nullptr;
    scriptNameCount = 0;
    VN_FREE(dumpPath);
    dumpPath = nullptr;
    enabled = paused = inFrame = 0;
    // The tables are gone, so the sites must stop pushing into them.
    g_ProfilerActive = 0;
}

void CProfiler::DumpAtExit() {
    if (initialised && dumpToFile && dumpPath != nullptr) Dump();
}

void CProfiler::FrameBegin() {
    // An uninitialised profiler has no tables to record into.
    if (initialised && enabled && !paused && nodeCount > 0) {
        // The calls go in before the switch goes on, because a site calls through them as soon as
        // it sees the switch.
        g_ProfilerPush = profiler_cpp::PushScope;
        g_ProfilerPop = profiler_cpp::PopScope;
        g_ProfilerActive = 1;
        inFrame = 1;
        // Publishes the previous frame's overhead before the counter restarts for this one.
        g_ProfilerOverheadUs = overhead;
        overhead = 0;
        // Drops scopes left open when the last frame was cut short; the tree itself is kept.
        scopeCount = 0;
        currentNode = 0;
        const uint64_t t = profiler_cpp::Now();
        // frameStart is 0 after an inactive frame, so the gap of a pause is not counted as time
        // between frames.
        if (frameStart != 0) frameToFrameTotal += t - frameStart;
        frameStart = t;
    } else {
        g_ProfilerActive = 0;
        frameStart = 0;
    }
}

void CProfiler::FrameEnd() {
    // Cleared before the test, so that a frame in which the profiler was switched off still ends
    // and a debugger section can follow.
    inFrame = 0;
    if (!g_ProfilerActive) return;
    ++frameCount;
    const uint64_t t = profiler_cpp::Now();
    // overhead restarted at FrameBegin, so it holds this frame's share alone.
    frameTotal += t - overhead - frameStart;
    if (dumpToFile && dumpInterval > 0) {
        // The first frame here just starts the clock. With an interval of 5, a report follows once
        // more than 5,000,000 µs have passed.
        if (lastDumpTime == 0) lastDumpTime = t;
        if (t - lastDumpTime > static_cast<uint64_t>(dumpInterval) * 1000000u) {
            Dump();
            lastDumpTime = t;
        }
    }
}

void CProfiler::StepBegin() {
    // Taking overhead off at both ends leaves out just what builds up in between, including the
    // Push below.
    stepStart = profiler_cpp::Now() - overhead;
    lastStepTime = 0;
    // Push reads the node table without a check, so a step may begin only while the profiler has
    // its tables.
    Push(kProfileCategoryEngine, kProfileDoAStep);
}

void CProfiler::StepEnd() {
    // Closes the scope StepBegin opened; scopes opened inside the step must be closed by now, or
    // this would close one of them instead.
    Pop();
    lastStepTime = profiler_cpp::Now() - overhead - stepStart;
    stepTotal += lastStepTime;
}

// Looks for the key among the current node's children and appends a new last child if there is
// none. The same function called from two places therefore gets two nodes, and a recursive call a
// node one level deeper.
void CProfiler::Push(uint32_t category, uint32_t id) {
    const uint64_t t0 = profiler_cpp::Now();
    const uint32_t key = profiler_cpp::Key(category, id);
    int32_t last = -1;
    int32_t node = nodes[currentNode].firstChild;
    while (node != -1 && nodes[node].key != key) {
        last = node;
        node = nodes[node].nextSibling;
    }
    if (node == -1) {
        // A growth that fails stops recording for this frame rather than
        // writing past the tree.
        if (nodeCount >= nodeCapacity - 1 && !GrowNodes()) {
            g_ProfilerActive = 0;
            return;
        }
        node = nodeCount++;
        nodes[node] = ProfilerNode{key, 0, 0, -1, -1};
        if (last == -1) nodes[currentNode].firstChild = node;
        else nodes[last].nextSibling = node;
    }
    if (scopeCount == scopeCapacity && !GrowScopes()) {
        g_ProfilerActive = 0;
        return;
    }
    currentNode = static_cast<uint32_t>(node);
    ProfilerScope& scope = scopes[scopeCount++];
    scope = ProfilerScope{category, id, static_cast<uint32_t>(node), 0};
    const uint64_t t1 = profiler_cpp::Now();
    overhead += t1 - t0;
    // Example: t0 = 1000, t1 = 1003 and no earlier overhead give overhead 3 and start 1000. If a
    // nested Push then costs 2 and Pop reads 1050, the time is 1050 - 5 - 1000 = 45, the true span
    // without either cost.
    scope.start = t1 - overhead;
}

void CProfiler::Pop() {
    // Read first, so the bookkeeping below does not count towards the scope being closed.
    const uint64_t t = profiler_cpp::Now() - overhead;
    // A guard may outlive the stack it was pushed on, as FrameBegin empties it; such a Pop is
    // ignored.
    if (scopeCount <= 0) return;
    const ProfilerScope& scope = scopes[--scopeCount];
    const uint32_t elapsed = static_cast<uint32_t>(t - scope.start);
    ProfilerNode& node = nodes[scope.node];
    node.calls += 1;
    // Includes the time of nested scopes.
    node.total += elapsed;
    // Back to the enclosing scope's node, or to the root when none is open.
    currentNode = scopeCount > 0 ? scopes[scopeCount - 1].node : 0;
}

// Off takes effect at once, even inside a frame; on waits for the next FrameBegin, so a frame is
// never recorded from its middle.
void CProfiler::SetEnabled(bool on) {
    enabled = on ? 1 : 0;
    if (!on) g_ProfilerActive = 0;
}

void CProfiler::SetPaused(bool on) {
    paused = on ? 1 : 0;
    if (on) g_ProfilerActive = 0;
}

// Only engine labels are formatted into scratch, so the answer may not be used after scratch is
// gone.
const char* CProfiler::RowName(uint32_t category, uint32_t id, char* scratch, size_t size) const {
    switch (category) {
        case kProfileCategoryBuiltin:
            if (id < static_cast<uint32_t>(g_BuiltinFunctionCount) && g_BuiltinFunctions != nullptr &&
                g_BuiltinFunctions[id].name != nullptr)
                return g_BuiltinFunctions[id].name;
            break;
        case kProfileCategoryScript:
            if (id < static_cast<uint32_t>(scriptNameCount) && scriptNames[id] != nullptr) return scriptNames[id];
            break;
        case kProfileCategoryEngine:
            if (const char* label = Profiler_LabelName(id)) {
                std::snprintf(scratch, size, "[%s]", label);
                return scratch;
            }
            break;
        default:
            break;
    }
    return "<?>";
}

void CProfiler::Dump() {
    FILE* file = dumpPath != nullptr ? LoadSave_wfopen(dumpPath, "w") : nullptr;
    g_DebugConsole->Output("Dumping profile data to %s\n", dumpPath != nullptr ? dumpPath : "");
    if (file == nullptr) {
        g_DebugConsole->Output("...FAILED to open file\n");
        return;
    }
    // Script names are copied at the first report and reused until Shutdown, so scripts added
    // later have no name here.
    if (scriptNames == nullptr && Script_Main_number > 0) {
        const int32_t n = Script_Main_number;
        scriptNames = static_cast<char**>(VN_ALLOC(sizeof(char*) * size_t(n), true));
        if (scriptNames != nullptr) {
            scriptNameCount = n;
            for (int32_t i = 0; i < n; ++i) {
                const bool present = Script_Main_items != nullptr && Script_Main_items[i] != nullptr;
                const char* name = Script_Main_names != nullptr ? Script_Main_names[i] : nullptr;
                scriptNames[i] = present && name != nullptr ? profiler_cpp::CopyText(name) : nullptr;
            }
        }
    }

    // Averages over no frame are 0 rather than non-finite numbers.
    const float frameMs = static_cast<float>(frameTotal) / 1000.0f;
    const float frames = static_cast<float>(frameCount);
    const float averageFrame = frameCount != 0 ? frameMs / frames : 0.0f;
    const float averageStep = frameCount != 0 ? (static_cast<float>(stepTotal) / 1000.0f) / frames : 0.0f;

    std::vector<profiler_cpp::Row> rows;
    // Starts at 1 to skip the root. Nodes with one key are merged: 3 calls of 40 µs in all under
    // one caller and 2 calls of 10 µs under another become 5 calls and 50 µs. Since totals include
    // nested scopes, the rows can add up to more than the frame.
    for (int32_t i = 1; i < nodeCount; ++i) {
        const ProfilerNode& n = nodes[i];
        auto same = std::find_if(rows.begin(), rows.end(), [&](const profiler_cpp::Row& r) { return r.key == n.key; });
        if (same != rows.end()) {
            same->calls += n.calls;
            same->total += n.total;
        } else {
            rows.push_back({n.key, n.calls, n.total});
        }
    }
    // Most expensive first; rows with equal totals keep the order in which they were first met in
    // the tree.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const profiler_cpp::Row& a, const profiler_cpp::Row& b) { return a.total > b.total; });

    // The newline in the format comes on top of the one WriteLine adds, leaving a blank line after
    // the title.
    Profiler_WriteLine(file, "%s (%s)\n", g_GameFilePath != nullptr ? g_GameFilePath : "", Profiler_PlatformName(0));
    Profiler_WriteLine(file, "%-30s %d", "Frame Count:", static_cast<int>(frameCount));
    Profiler_WriteLine(file, "%-30s %d", "Frame total ms:", static_cast<int>(frameMs));
    Profiler_WriteLine(file, "%-30s %.2f", "Average frame time(ms):", static_cast<double>(averageFrame));
    Profiler_WriteLine(file, "%-30s %.2f", "Average step time(ms):", static_cast<double>(averageStep));
    Profiler_WriteLine(file, "%s", "");
    Profiler_WriteLine(file, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
    for (const profiler_cpp::Row& r : rows) {
        char scratch[64];
        const char* name = RowName(r.key >> 28, r.key & 0x0FFFFFFFu, scratch, sizeof scratch);
        const double total = static_cast<double>(r.total), calls = static_cast<double>(r.calls);
        // Microseconds to milliseconds: 30000 µs in 60 calls over 10 frames prints 3.000 per
        // frame, 0.500 per call and 6.000 calls per frame.
        const float perFrame = frameCount != 0 ? static_cast<float>(total / frameCount * 0.001) : 0.0f;
        const float perCall = r.calls != 0 ? static_cast<float>(total / calls * 0.001) : 0.0f;
        const float callsPerFrame = frameCount != 0 ? static_cast<float>(calls / frameCount) : 0.0f;
        Profiler_WriteLine(file, "%-50s %-12.3f %-12.3f %.3f", name, static_cast<double>(perFrame),
                           static_cast<double>(perCall), static_cast<double>(callsPerFrame));
    }
    std::fclose(file);
}

void CProfiler::WriteDebuggerSection(IBuffer* buffer) {
    using profiler_cpp::Write;
    // Writing clears the tree that open scopes point into, so inside a frame, or with nothing
    // recorded, a single 0 is the whole section.
    if (inFrame || frameCount == 0) {
        Write(buffer, eBuffer_S32, 0);
        return;
    }
    Write(buffer, eBuffer_S32, static_cast<double>(frameCount));
    Write(buffer, eBuffer_F32, static_cast<double>(static_cast<float>(frameTotal) / 1000.0f));
    Write(buffer, eBuffer_F32, static_cast<double>(static_cast<float>(stepTotal) / 1000.0f));
    Write(buffer, eBuffer_F32, static_cast<double>(static_cast<float>(frameToFrameTotal) / 1000.0f));
    Write(buffer, eBuffer_S32, static_cast<double>(nodeCount));
    // A tree holding just the root sends its count without node records.
    if (nodeCount >= 2) {
        for (int32_t i = 0; i < nodeCount; ++i) {
            const ProfilerNode& n = nodes[i];
            // Category and id as one decimal number: the step's scope, category 6 with id 21,
            // becomes 600021. Ids must stay below 100000 to keep categories apart.
            const uint32_t code = (n.key >> 28) * 100000u + (n.key & 0x0FFFFFFFu);
            Write(buffer, eBuffer_U32, static_cast<double>(code));
            Write(buffer, eBuffer_U32, static_cast<double>(static_cast<uint32_t>(n.calls)));
            Write(buffer, eBuffer_U32, static_cast<double>(static_cast<uint32_t>(n.total)));
            // Links are indexes into the records as written, which is why the root is sent too; -1
            // means none.
            Write(buffer, eBuffer_S32, static_cast<double>(n.firstChild));
            Write(buffer, eBuffer_S32, static_cast<double>(n.nextSibling));
        }
    }
    Write(buffer, eBuffer_U32, 0);
    // The next section covers only frames from here on, and so does the next file report, which
    // reads the same totals.
    frameCount = 0;
    frameTotal = stepTotal = frameToFrameTotal = 0;
    scopeCount = 0;
    ResetTree();
}
