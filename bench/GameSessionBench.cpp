// The whole game run in this process as the runner's entry point runs it
// headless on the offscreen driver with the fixed frame clock:
//  - BM_GameSessionFrames replays the recorded session with the most growth
//    (tests/game/sessions/mushroom.rec: a new game, the intro, shots to a
//    lake, a wave of shots, a mushroom bought and placed, a save and a load) and reports the main thread's CPU time of
//    each frame (mean, 99th percentile, worst), the frames and the resident
//    memory at the end, and what the driver's threads spend a frame beside
//    it (gl_thread_ms_*: Mesa's GL thread, which runs the frame's GL calls;
//    raster_threads_ms_mean: the software rasterizer's threads together)
//    and each drawn frame's wall time (wall_ms_*: the tick, its GL calls
//    queued and the frame presented);
//  - BM_GameSessionFramesNoDraw replays the same session with the room's
//    drawing stage cut down to what the game's state and input depend on
//    (DrawStateOnly: the application surface, the views' cameras and ports,
//    the forest's Draw event, which builds the world's chunks, and the GUI
//    pass's window-to-GUI matrix; no other draw event or layer is drawn;
//    every other stage runs as before): the script and simulation cost, with
//    that one Draw event's share in forest_draw_event_ms_mean. Besides the
//    whole tick (cpu_ms_*, which still holds the renderer's frame start,
//    flush and present) it reports the
//    frame's own stages (stages_ms_*: Run_OneFrame, timed through the frame
//    hook: events, motion, collisions, sequences, particles, the collector);
//    With drawing on it also splits each frame (the room's drawing stage,
//    the rest of the frame's stages, and the tick's remainder: the renderer's
//    frame start, flush, copy and present) and takes the Direct3D layer's
//    counters per frame; the frames between the 90th and 99th percentile and
//    those above it are compared with the median ones on stderr (also
//    without drawing, where the slowest frames are the scripts' own). With
//    VN_BENCH_CALL_TIMES=1 in the environment the layer also times its calls
//    by kind (which adds two clock reads a call to the frame times); with
//    VN_BENCH_STAGES=1 it prints each frame over 3 ms split by the frame's
//    stages (see TimedStages for that and for profiling chosen frames);
//    with VN_BENCH_GL_CALLS=1 it ends with the GL calls a frame by entry
//    point (and with VN_BENCH_GL_TIMES=1 too, their time inside GL); with VN_BENCH_FRAME_HASHES=file it writes a hash of each frame's
//    back buffer to file, to check that two builds draw the same pictures,
//    and with VN_BENCH_FRAME_TIMES=file each frame's times and draws;
//  - BM_GameSession720Frames and BM_GameSession720FramesWindow replay the
//    same play recorded in the game's default 1280 x 720 window (the save
//    fixture mushroom720.save holds that window's settings), drawn by the
//    offscreen driver (mushroom720_offscreen.rec) and in a real window on
//    the X display in DISPLAY (mushroom720.rec); each replay must grow the recorded length of mycelium (the
//    expect file's), else the run fails, and window_w / window_h report the
//    window's size at the end;
//  - BM_GameStartUpToFirstFrame is the wall time from the runner's set-up to
//    the end of the first drawn frame.
// Saves go to a throwaway save area. Run by hand, e.g.
//   build/dev/bench/vantorine_bench --benchmark_filter=BM_Game
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "game/Game.h"
#include "game/obj_mycelium_controller/obj_mycelium_controller_strands.h"
#include "platform/d3d11/D3D11.h"
#include "platform/win32/Window.h"
#include "runner/CommandLine.h"
#include "runner/IO/IO_Session.h"
#include "runner/Run/FrameOrder.h"
#include "runner/Run/FrameStages.h"
#include "runner/Run/FrameTick.h"
#include "runner/Run/RoomTransitions.h"
#include "runner/Script/Script.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/IO/GR_Window.h"
#include "runner/IO/Quor_GUI.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/RoomDraw/RoomDraw.h"
#include "runner/RoomDraw/RoomDrawCameras.h"
#include "runner/Graphics/Camera.h"
#include "runner/Object/ObjectLists.h"
#include "game/obj_forest_controller/obj_forest_controller.h"
#include "runner/Runner/GameFile.h"
#include "runner/Sound/Audio_Interface.h"
#include "runner/StartUp.h"
#include "runner/Win32/Win32_Main.h"
#include "runner/Win32/Win32_Support.h"
#include "BenchRunner.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define VN_BENCH_HAS_CALLGRIND 1
#else
#define VN_BENCH_HAS_CALLGRIND 0
#endif

namespace {

namespace fs = std::filesystem;
using namespace bench_runner;

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The CPU time (ms, the kernel's run time of each thread) of the driver's
// threads that run beside the game's: Mesa's GL thread (named "gl0", after
// the process's name and a colon where it fits) and the software
// rasterizer's ("llvmpipe-0" ...).
struct DriverThreadsMs {
    double gl = 0, raster = 0;
};

DriverThreadsMs DriverThreadsCpuMs() {
    DriverThreadsMs t;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/self/task", ec)) {
        char name[64] = {};
        if (FILE* f = std::fopen((e.path() / "comm").c_str(), "r")) {
            if (std::fgets(name, sizeof name, f) == nullptr) name[0] = 0;
            std::fclose(f);
        }
        std::string n = name;
        while (!n.empty() && n.back() == '\n') n.pop_back();
        const bool raster = n.rfind("llvmpipe-", 0) == 0;
        const size_t at = n.rfind("gl");
        const bool gl = at != std::string::npos && (at == 0 || n[at - 1] == ':') && at + 2 < n.size() &&
                        n.find_first_not_of("0123456789", at + 2) == std::string::npos;
        if (!raster && !gl) continue;
        unsigned long long ns = 0;
        if (FILE* f = std::fopen((e.path() / "schedstat").c_str(), "r")) {
            if (std::fscanf(f, "%llu", &ns) != 1) ns = 0;
            std::fclose(f);
        }
        (raster ? t.raster : t.gl) += double(ns) / 1e6;
    }
    return t;
}

// b - a, field by field (both structs are all uint64_t).
template <class T>
T Delta(const T& a, const T& b) {
    T d{};
    const uint64_t* pa = reinterpret_cast<const uint64_t*>(&a);
    const uint64_t* pb = reinterpret_cast<const uint64_t*>(&b);
    uint64_t* pd = reinterpret_cast<uint64_t*>(&d);
    for (size_t i = 0; i < sizeof d / sizeof(uint64_t); ++i) pd[i] = pb[i] - pa[i];
    return d;
}

// The main thread's CPU time of the last frame's stages, taken by the frame
// hook: it steps aside, runs the frame as the runner would, and comes back.
double g_StagesMs = -1;
// VN_BENCH_STAGES=1: each frame's own stages are timed one by one (the
// frame's collect, input, update, draw and end collect, with the layer's
// counters of each), and frames over 3 ms are printed with that split.
// VN_BENCH_PERF_CTL and VN_BENCH_PERF_ACK name the control and ack fifos of
// "perf record -D -1 --control=fifo:CTL,ACK"; sampling is then switched on
// only around the update stage of the frames VN_BENCH_PERF_FRAMES lists
// ("280-283,391"), so a profile shows what those frames' scripts run (or,
// with VN_BENCH_PERF_STAGE=draw, what their draw stage runs). Under
// "valgrind --tool=callgrind --collect-atstart=no" VN_BENCH_PERF_FRAMES alone
// counts the same frames' instructions.
constexpr int kStageParts = 5;
const char* const kStagePartNames[kStageParts] = {"collect", "io", "update", "draw", "endcollect"};
double g_PartMs[kStageParts];
d3d11::Counters g_PartCounters[kStageParts];
size_t g_FrameIndex = 0;

bool EnvOn(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] == '1';
}

void TimedPart(int k, void (*part)(RunnerFrame*), RunnerFrame* frame) {
    const d3d11::Counters c = d3d11::Stats_Counters();
    const double before = ThreadCpuMs();
    part(frame);
    g_PartMs[k] = ThreadCpuMs() - before;
    g_PartCounters[k] = Delta(c, d3d11::Stats_Counters());
}

// The frame time above which VN_BENCH_STAGES prints a frame's split: 3 ms,
// or VN_BENCH_STAGES_MS (0 prints every frame).
double StagesFloorMs() {
    static const double floorMs = [] {
        const char* v = std::getenv("VN_BENCH_STAGES_MS");
        return v != nullptr ? std::atof(v) : 3.0;
    }();
    return floorMs;
}

bool ProfiledFrame() {
    const char* v = std::getenv("VN_BENCH_PERF_FRAMES");
    if (v == nullptr) return false;
    for (const char* p = v; *p != '\0';) {
        char* end = nullptr;
        const unsigned long from = std::strtoul(p, &end, 10);
        unsigned long to = from;
        if (end == p) return false;
        if (*end == '-') {
            p = end + 1;
            to = std::strtoul(p, &end, 10);
            if (end == p) return false;
        }
        if (g_FrameIndex >= from && g_FrameIndex <= to) return true;
        p = *end == ',' ? end + 1 : end;
        if (*end != ',' && *end != '\0') return false;
    }
    return false;
}

// One command to perf's control fifo, waiting for its ack. Under callgrind
// ("valgrind --tool=callgrind --collect-atstart=no") the same commands switch
// its collection on and off, and each chosen frame's counts are dumped as a
// part of their own ("frame N"), so each frame's instructions are apart.
void PerfControl(const char* command) {
#if VN_BENCH_HAS_CALLGRIND
    // The commands alternate, enable first, so each one flips the collection.
    if (RUNNING_ON_VALGRIND) {
        CALLGRIND_TOGGLE_COLLECT;
        if (std::strncmp(command, "disable", 7) == 0) {
            char label[32];
            std::snprintf(label, sizeof label, "frame %zu", g_FrameIndex);
            CALLGRIND_DUMP_STATS_AT(label);
        }
        return;
    }
#endif
    static FILE* ctl = nullptr;
    static FILE* ack = nullptr;
    if (ctl == nullptr) {
        const char* c = std::getenv("VN_BENCH_PERF_CTL");
        const char* a = std::getenv("VN_BENCH_PERF_ACK");
        if (c == nullptr || a == nullptr) return;
        ctl = std::fopen(c, "w");
        ack = ctl != nullptr ? std::fopen(a, "r") : nullptr;
        if (ctl == nullptr || ack == nullptr) return;
    }
    if (ack == nullptr) return;
    std::fputs(command, ctl);
    std::fflush(ctl);
    char reply[16];
    if (std::fgets(reply, sizeof reply, ack) == nullptr) ack = nullptr;
}

// VN_BENCH_PERF_STAGE=draw samples the chosen frames' draw stage instead,
// VN_BENCH_PERF_STAGE=tick their whole tick (room changes and the renderer's
// frame start and present included).
bool PerfStageIs(const char* stage) {
    const char* v = std::getenv("VN_BENCH_PERF_STAGE");
    return std::strcmp(v != nullptr ? v : "update", stage) == 0;
}

void ProfiledUpdate(RunnerFrame*) {
    const bool profiled = PerfStageIs("update") && ProfiledFrame();
    if (profiled) PerfControl("enable\n");
    Run_Update();
    if (profiled) PerfControl("disable\n");
}

void ProfiledDraw(RunnerFrame* frame) {
    const bool profiled = PerfStageIs("draw") && ProfiledFrame();
    if (profiled) PerfControl("enable\n");
    Run_Draw(frame);
    if (profiled) PerfControl("disable\n");
}

bool RoomRequested() { return g_NewRoomRequest != kNewRoomRequestNone; }

void TimedStages(RunnerFrame* frame) {
    Run_SetFrameHook(nullptr);
    for (double& m : g_PartMs) m = 0;
    for (d3d11::Counters& c : g_PartCounters) c = {};
    const double before = ThreadCpuMs();
    if (EnvOn("VN_BENCH_STAGES") || std::getenv("VN_BENCH_PERF_FRAMES") != nullptr) {
        // The frame's order as Run_OneFrame runs it (headless, never paused
        // for focus).
        TimedPart(0, Run_FrameCollect, frame);
        TimedPart(1, Run_FrameIO, frame);
        TimedPart(2, ProfiledUpdate, frame);
        if (!RoomRequested()) TimedPart(3, ProfiledDraw, frame);
        if (!RoomRequested()) TimedPart(4, Run_EndFrameCollect, frame);
    } else {
        Run_OneFrame();
    }
    g_StagesMs = ThreadCpuMs() - before;
    Run_SetFrameHook(TimedStages);
}

// The room's drawing stage, timed: the frame's own drawRoom hook calls
// through to the stage the start-up installed.
void (*g_DrawRoomStage)() = nullptr;
double g_DrawMs = 0;
void TimedDrawRoom() {
    const double before = ThreadCpuMs();
    if (g_DrawRoomStage != nullptr) g_DrawRoomStage();
    g_DrawMs += ThreadCpuMs() - before;
}

// The drawing stage of the replay without drawing: what the room's drawing
// stage does that the game's state and input depend on, in that stage's
// order, and nothing else drawn. The application surface is made and
// resized (the game reads its size every step and fits the GUI to it); the
// views' cameras follow and their ports are set (mouse_x and mouse_y map the
// window through them: without them a recorded shot lands elsewhere in the
// world and grows nothing); the forest controller's Draw event runs, as it
// builds the surface chunks its view reaches the first time it draws them,
// drawing from the random stream that the growth draws from after it; and
// the GUI pass's window-to-GUI matrix is kept (the title's and the HUD's
// menus read the mouse through it). That event is the one drawing left in:
// the forest's backdrop, soil and plants.
double g_ForestDrawMs = 0;
void DrawStateOnly() {
    g_CameraManager.FreeDestroyed();
    RoomDraw_AppSurfaceFrameStart();
    Room_UpdateViewCameras();
    InstanceIterator it;
    InstanceIterator_Begin(&it, obj_forest_controller::kObject, nullptr, nullptr, false);
    for (CInstance* i = InstanceIterator_Current(&it); i != nullptr; i = InstanceIterator_Current(&it)) {
        InstanceIterator_Advance(&it);
        const double before = ThreadCpuMs();
        obj_forest_controller::vnl_Object_obj_forest_controller_Draw_0(i, i);
        g_ForestDrawMs += ThreadCpuMs() - before;
    }
    GUI_ApplyMatrices();
}

// One frame's split and what the Direct3D layer did in it.
struct FrameRecord {
    size_t index;
    double total, stages, draw, wall;
    d3d11::Counters c;
    d3d11::CallTimes t;
};

// VN_BENCH_GL_CALLS=1: the layer counts its GL calls by entry point, and the
// run ends with the calls a frame of each kind (mean over the drawn frames
// after the first, most first); with VN_BENCH_GL_TIMES=1 too, each kind's
// main-thread time a frame inside GL (two clock reads a call, about a
// microsecond, are in the figures).
bool GLCallsWanted() {
    const char* v = std::getenv("VN_BENCH_GL_CALLS");
    return v != nullptr && v[0] == '1';
}

void PrintGLCalls(size_t frames) {
    if (frames == 0) return;
    std::vector<std::pair<uint64_t, uint32_t>> kinds;
    uint64_t all = 0;
    for (uint32_t k = 0; k < d3d11::Stats_GLCallKinds(); ++k) {
        const uint64_t n = d3d11::Stats_GLCalls(k);
        all += n;
        if (n > 0) kinds.push_back({n, k});
    }
    std::sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::fprintf(stderr, "GL calls a frame: %.1f in all over %zu frames\n", double(all) / double(frames), frames);
    for (const auto& [n, k] : kinds)
        if (EnvOn("VN_BENCH_GL_TIMES"))
            std::fprintf(stderr, "  %-28s %9.2f %9.1f us\n", d3d11::Stats_GLCallName(k), double(n) / double(frames),
                         double(d3d11::Stats_GLCallNs(k)) / 1e3 / double(frames));
        else
            std::fprintf(stderr, "  %-28s %9.2f\n", d3d11::Stats_GLCallName(k), double(n) / double(frames));
}

// VN_BENCH_FRAME_HASHES=file: each frame's back buffer is read back after the
// tick and its FNV-1a hash written to file, one line a frame, so two builds'
// pictures can be compared frame by frame (the read-back adds to the times).
void HashFrame(FILE* out, size_t index) {
    if (out == nullptr || g_BackBuffer == nullptr) return;
    const size_t bytes = size_t(g_BackBuffer->desc.Width) * g_BackBuffer->desc.Height * 4;
    static std::vector<uint8_t> pixels;
    pixels.resize(bytes);
    if (!d3d11::TestHook_ReadLevel(g_BackBuffer, 0, pixels.data(), bytes)) return;
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : pixels) h = (h ^ b) * 1099511628211ull;
    std::fprintf(out, "%zu %016llx\n", index, (unsigned long long)h);
    // VN_BENCH_FRAME_DUMP=dir with VN_BENCH_DUMP_FRAMES=i,j,...: those frames'
    // back buffers are also written raw (RGBA rows, top first) to
    // dir/frame_<i>.rgba, to compare two builds' pictures pixel by pixel.
    const char* dir = std::getenv("VN_BENCH_FRAME_DUMP");
    const char* list = std::getenv("VN_BENCH_DUMP_FRAMES");
    if (dir == nullptr || list == nullptr) return;
    const std::string wanted = "," + std::string(list) + ",";
    if (wanted.find("," + std::to_string(index) + ",") == std::string::npos) return;
    const std::string path = std::string(dir) + "/frame_" + std::to_string(index) + ".rgba";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(pixels.data(), 1, pixels.size(), f);
        std::fclose(f);
    }
}

// VN_BENCH_FRAME_TIMES=file: one line a frame (index, total, stages and room
// draw in ms, the layer's draws and vertices, the frame's wall time in ms and
// its render-target changes), so that two builds' runs can be compared frame
// by frame.
void WriteFrameTimes(const std::vector<FrameRecord>& records) {
    const char* path = std::getenv("VN_BENCH_FRAME_TIMES");
    FILE* out = path != nullptr ? std::fopen(path, "w") : nullptr;
    if (out == nullptr) return;
    for (const FrameRecord& r : records)
        std::fprintf(out, "%zu %.4f %.4f %.4f %llu %llu %.4f %llu\n", r.index, r.total, r.stages, r.draw,
                     (unsigned long long)r.c.draws, (unsigned long long)r.c.vertices, r.wall,
                     (unsigned long long)r.c.targetChanges);
    std::fclose(out);
}

bool CallTimesWanted() {
    const char* v = std::getenv("VN_BENCH_CALL_TIMES");
    return v != nullptr && v[0] == '1';
}

// The mean of each field over records [from, to) of a list sorted by time.
void PrintBand(const char* name, const std::vector<FrameRecord>& sorted, size_t from, size_t to) {
    if (from >= to) return;
    double total = 0, stages = 0, draw = 0;
    constexpr size_t kFields = sizeof(d3d11::Counters) / sizeof(uint64_t);
    constexpr size_t kTimes = sizeof(d3d11::CallTimes) / sizeof(uint64_t);
    double fields[kFields] = {};
    double times[kTimes] = {};
    for (size_t i = from; i < to; ++i) {
        const FrameRecord& r = sorted[i];
        total += r.total, stages += r.stages, draw += r.draw;
        const uint64_t* f = reinterpret_cast<const uint64_t*>(&r.c);
        for (size_t k = 0; k < kFields; ++k) fields[k] += double(f[k]);
        const uint64_t* t = reinterpret_cast<const uint64_t*>(&r.t);
        for (size_t k = 0; k < kTimes; ++k) times[k] += double(t[k]) / 1e6;
    }
    const double n = double(to - from);
    std::fprintf(stderr, "%-8s %5zu %7.2f %7.2f %7.2f %7.2f", name, to - from, total / n, stages / n, draw / n,
                 (total - stages) / n);
    for (double f : fields) std::fprintf(stderr, " %9.1f", f / n);
    if (CallTimesWanted()) {
        std::fprintf(stderr, " | ms:");
        for (double t : times) std::fprintf(stderr, " %6.3f", t / n);
    }
    std::fprintf(stderr, "\n");
}

void PrintFrameBands(std::vector<FrameRecord> records) {
    if (records.size() < 100) return;
    std::sort(records.begin(), records.end(), [](const FrameRecord& a, const FrameRecord& b) { return a.total < b.total; });
    const size_t n = records.size();
    std::fprintf(stderr,
                 "band     frames   total  stages    draw nonstage     draws  vertices   indexed     state      maps  mapbytes "
                 "uplbytes  texupl  texbytes  targets    clears readbacks     blits   flushes  programs  textures "
                 "texpixels  buffers  samplers  layouts deletions%s\n",
                 CallTimesWanted() ? " | ms: draw buffers targets clears state present create flush" : "");
    PrintBand("p45-p55", records, n * 45 / 100, n * 55 / 100);
    PrintBand("p90-p99", records, n * 90 / 100, n * 99 / 100);
    PrintBand(">p99", records, n * 99 / 100, n);
    std::fprintf(stderr, "slowest frames: index total stages draw | draws state targets texupl texbytes programs textures\n");
    for (size_t i = n; i-- > n - std::min<size_t>(n, 20);) {
        const FrameRecord& r = records[i];
        std::fprintf(stderr, "  %5zu %7.2f %7.2f %7.2f | %5llu %5llu %4llu %4llu %9llu %3llu %3llu\n", r.index, r.total,
                     r.stages, r.draw, (unsigned long long)r.c.draws, (unsigned long long)r.c.stateCalls,
                     (unsigned long long)r.c.targetChanges, (unsigned long long)r.c.textureUploads,
                     (unsigned long long)r.c.textureUploadBytes, (unsigned long long)r.c.programsMade,
                     (unsigned long long)r.c.texturesMade);
    }
}

// Mean, 95th and 99th percentile and worst of a list of frame times, as counters.
void ReportTimes(benchmark::State& state, const char* prefix, const std::vector<double>& times) {
    if (times.empty()) return;
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double f : times) sum += f;
    const std::string p = prefix;
    state.counters[p + "_mean"] = sum / double(times.size());
    state.counters[p + "_p95"] = sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * 0.95))];
    state.counters[p + "_p99"] = sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * 0.99))];
    state.counters[p + "_worst"] = sorted.back();
}

// A recorded session to replay: its name in tests/game/sessions/ (its save
// fixture, <name>.save/, copied into the save area first when there is one),
// and where it is drawn: the offscreen driver, or a real window on the X
// display in DISPLAY.
struct SessionReplay {
    const char* name = "mushroom";
    bool window = false;
    const char* fixture = nullptr;  // the save fixture's session, when another's
};

// The value of `"key":` in a recording's expect file, or NaN.
double ExpectedNumber(const char* session, const char* key) {
    const std::string path = std::string(VN_SESSIONS_DIR "/") + session + ".expect.json";
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
        std::fclose(f);
    }
    const size_t at = text.find(std::string("\"") + key + "\":");
    return at == std::string::npos ? std::nan("") : std::strtod(text.c_str() + at + std::strlen(key) + 3, nullptr);
}

double GlobalNumber(const char* name) {
    const RValue* v = g_GlobalObject != nullptr ? g_GlobalObject->FindVariable(name) : nullptr;
    return v != nullptr ? RValue_AsReal(v) : std::nan("");
}

// SDL_VIDEODRIVER set for one replay and put back after it.
class VideoDriver {
public:
    explicit VideoDriver(const char* driver) {
        if (const char* v = std::getenv("SDL_VIDEODRIVER")) m_old = v, m_had = true;
        setenv("SDL_VIDEODRIVER", driver, 1);
    }
    ~VideoDriver() {
        if (m_had)
            setenv("SDL_VIDEODRIVER", m_old.c_str(), 1);
        else
            unsetenv("SDL_VIDEODRIVER");
    }

private:
    std::string m_old;
    bool m_had = false;
};

// Replays a recorded session and reports its frame times; with draw false the
// room's drawing stage is replaced by DrawStateOnly while it runs.
void SessionFrames(benchmark::State& state, bool draw, SessionReplay session = {}) {
    if (session.window && std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no X display in DISPLAY (e.g. Xvfb :92 -screen 0 1920x1080x24 & DISPLAY=:92)");
        return;
    }
    VideoDriver driver(session.window ? "x11" : "offscreen");
    // The video layer stays up between runs of this process (the runner's
    // tear-down keeps it): one that an earlier run brought up on the other
    // driver is closed, so that this run's window is made where it names.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0 && win32::DisplayHasScreen() != session.window) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    int windowW = 0, windowH = 0;
    double lengthPx = 0;
    std::vector<double> frames, stages, glFrames, wallFrames;
    std::vector<FrameRecord> records;
    double rss = 0, rasterMs = 0;
    const int64_t fillsBefore = obj_mycelium_controller::strands::StrandLayerFills();
    for (auto _ : state) {
        SaveArea area;
        if (!area.Ok()) {
            state.SkipWithError("no temporary save area");
            return;
        }
        frames.clear();
        stages.clear();
        glFrames.clear();
        wallFrames.clear();
        records.clear();
        rasterMs = 0;
        g_ForestDrawMs = 0;
        // The session's saved files, as its recording started from them.
        const fs::path fixture =
            fs::path(VN_SESSIONS_DIR) / (std::string(session.fixture != nullptr ? session.fixture : session.name) + ".save");
        if (fs::is_directory(fixture)) {
            std::error_code ec;
            fs::copy(fixture, area.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
            if (ec) {
                state.SkipWithError("the session's save fixture could not be copied");
                return;
            }
        }
        const std::string line =
            GameArguments() + " -inputplayback \"" VN_SESSIONS_DIR "/" + session.name + ".rec\"";
        if (!StartRunner(line) || !IO_Session_IsPlayback()) {
            StopRunner();
            state.SkipWithError("the game or the session did not start");
            return;
        }
        // Drawn where the variant says (a video layer an earlier run of this
        // process left up would keep its driver).
        if (win32::DisplayHasScreen() != session.window) {
            StopRunner();
            state.SkipWithError(session.window ? "the window was not made on the X display" : "the window was not offscreen");
            return;
        }
        // The start-up installed the stages; a null stage is skipped by the frame.
        void (*const drawRoom)() = g_FrameStages.drawRoom;
        g_DrawRoomStage = drawRoom;
        g_FrameStages.drawRoom = draw ? TimedDrawRoom : DrawStateOnly;
        Run_SetFrameHook(TimedStages);
        d3d11::Stats_TimeCalls(draw && CallTimesWanted());
        const bool countGL = draw && GLCallsWanted();
        size_t countedFrames = 0;
        const char* hashPath = std::getenv("VN_BENCH_FRAME_HASHES");
        FILE* hashes = draw && hashPath != nullptr ? std::fopen(hashPath, "w") : nullptr;
        DriverThreadsMs driverBefore = DriverThreadsCpuMs();
        while (g_Running && !IO_Session_PlaybackDone()) {
            // The first frame (loading and first uses) is left out of the GL
            // call counts.
            if (countGL && frames.size() == 1) {
                d3d11::Stats_Clear();
                d3d11::Stats_CountGLCalls(true);
                d3d11::Stats_TimeGLCalls(EnvOn("VN_BENCH_GL_TIMES"));
            }
            if (countGL && frames.size() >= 1) ++countedFrames;
            g_StagesMs = -1;
            g_DrawMs = 0;
            const d3d11::Counters counters = d3d11::Stats_Counters();
            const d3d11::CallTimes callTimes = d3d11::Stats_CallTimes();
            g_FrameIndex = frames.size();
            const bool profiledTick = PerfStageIs("tick") && ProfiledFrame();
            if (profiledTick) PerfControl("enable\n");
            const double before = ThreadCpuMs();
            const auto wallBefore = std::chrono::steady_clock::now();
            Run_FrameTick();
            ProcessMessages();
            const double total = ThreadCpuMs() - before;
            wallFrames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallBefore).count());
            if (profiledTick) PerfControl("disable\n");
            HashFrame(hashes, frames.size());
            frames.push_back(total);
            const DriverThreadsMs driverNow = DriverThreadsCpuMs();
            glFrames.push_back(driverNow.gl - driverBefore.gl);
            rasterMs += driverNow.raster - driverBefore.raster;
            driverBefore = driverNow;
            if (EnvOn("VN_BENCH_STAGES") && total > StagesFloorMs()) {
                std::fprintf(stderr, "frame %zu total %.2f room draw %.2f:", frames.size() - 1, total, g_DrawMs);
                for (int k = 0; k < kStageParts; ++k) {
                    const d3d11::Counters& c = g_PartCounters[k];
                    std::fprintf(stderr, " %s %.2f (draws %llu readbacks %llu texupl %llu textures %llu programs %llu flushes %llu targets %llu)",
                                 kStagePartNames[k], g_PartMs[k], (unsigned long long)c.draws,
                                 (unsigned long long)c.readBacks, (unsigned long long)c.textureUploads,
                                 (unsigned long long)c.texturesMade, (unsigned long long)c.programsMade,
                                 (unsigned long long)c.flushes, (unsigned long long)c.targetChanges);
                }
                std::fprintf(stderr, "\n");
            }
            if (g_StagesMs >= 0) stages.push_back(g_StagesMs);
            records.push_back({frames.size() - 1, total, g_StagesMs >= 0 ? g_StagesMs : 0, g_DrawMs, wallFrames.back(),
                               Delta(counters, d3d11::Stats_Counters()), Delta(callTimes, d3d11::Stats_CallTimes())});
        }
        d3d11::Stats_TimeCalls(false);
        if (hashes != nullptr) std::fclose(hashes);
        WriteFrameTimes(records);
        if (countGL) {
            d3d11::Stats_CountGLCalls(false);
            PrintGLCalls(countedFrames);
        }
        Run_SetFrameHook(nullptr);
        rss = ResidentMb();
        windowW = GR_Window_GetWidth();
        windowH = GR_Window_GetHeight();
        lengthPx = GlobalNumber("mycelium_length_px");
        g_FrameStages.drawRoom = drawRoom;
        g_Running = false;
        StopRunner();
        // The X display's video layer is closed again: the runs after this
        // one start on their own driver.
        if (session.window) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    if (frames.empty()) return;
    // The figures are the session's only when the replay grew what its
    // recording grew (a click that missed grows nothing).
    const double recorded = ExpectedNumber(session.name, "length_px");
    if (!(lengthPx == recorded)) {
        state.SkipWithError(("the replay grew " + std::to_string(lengthPx) + " px of mycelium, the recording " +
                             std::to_string(recorded) + " px (window " + std::to_string(windowW) + " x " +
                             std::to_string(windowH) + ")")
                                .c_str());
        return;
    }
    state.counters["window_w"] = windowW;
    state.counters["window_h"] = windowH;
    state.counters["frames"] = double(frames.size());
    ReportTimes(state, "cpu_ms", frames);
    ReportTimes(state, "stages_ms", stages);
    // Without drawing, the forest's Draw event (which the world's growth
    // needs) is the one drawing inside stages_ms: its share of a frame.
    if (!draw) state.counters["forest_draw_event_ms_mean"] = g_ForestDrawMs / double(frames.size());
    // What the driver's threads spend a frame beside the game's thread: the
    // GL thread runs the frame's GL calls (the frame is counted where the
    // game's thread ended it), the rasterizer's threads their pixels.
    if (draw) {
        ReportTimes(state, "gl_thread_ms", glFrames);
        ReportTimes(state, "wall_ms", wallFrames);
        state.counters["raster_threads_ms_mean"] = rasterMs / double(frames.size());
    }
    state.counters["rss_mb"] = rss;
    state.counters["strand_layer_fills"] = double(obj_mycelium_controller::strands::StrandLayerFills() - fillsBefore);
    // Without drawing the bands and the slowest frames show the script
    // stages' own spikes (the layer's counters stay near zero).
    PrintFrameBands(records);
}
void BM_GameSessionFrames(benchmark::State& state) { SessionFrames(state, true); }
BENCHMARK(BM_GameSessionFrames)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GameSessionFramesNoDraw(benchmark::State& state) { SessionFrames(state, false); }
BENCHMARK(BM_GameSessionFramesNoDraw)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same play recorded in the game's default 1280 x 720 window, drawn by
// the offscreen driver (mushroom720_offscreen.rec) and in a real window on
// the X display in DISPLAY (mushroom720.rec, recorded on a 1920 x 1080
// screen; GLX; skipped without a display). Each recording replays alike
// only where its window started alike (see the recorder).
void BM_GameSession720Frames(benchmark::State& state) {
    SessionFrames(state, true, {"mushroom720_offscreen", false, "mushroom720"});
}
BENCHMARK(BM_GameSession720Frames)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GameSession720FramesWindow(benchmark::State& state) { SessionFrames(state, true, {"mushroom720", true}); }
BENCHMARK(BM_GameSession720FramesWindow)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GameStartUpToFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        SaveArea area;
        const auto start = std::chrono::steady_clock::now();
        const bool started = StartRunner(GameArguments());
        if (started) Run_FrameTick();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        StopRunner();
        if (!started) {
            state.SkipWithError("the game did not start");
            return;
        }
    }
}
BENCHMARK(BM_GameStartUpToFirstFrame)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
