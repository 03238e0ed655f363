// The game's memory over a long play, run in this process through the
// runner's own entry point (offscreen, fixed frame clock; headless:1 as
// "vantorine -headless -inputplayback" runs, headless:0 with a window as a
// player runs it), the player's input fed at each frame's start as the input
// playback feeds it:
//  - BM_GameMemoryMenuLoadCycles starts a new game in slot 1, then 40 times
//    presses Escape, "main_menu" (which saves and restarts the game) and Load
//    Game on slot 1, then idles for 6,000 frames. Its counters: resident MB
//    after the first cycle, after the 40th and after the idle frames
//    (rss_mb_cycle1, rss_mb_cycle40, rss_mb_idle), what a cycle adds after
//    the first (rss_mb_per_cycle), the runner's memory counter likewise
//    (mem_mb_*), and the live objects of the value table (objects_*).
// With VN_BENCH_MEMORY_TRACE=1 each cycle (and every 500 idle frames) prints
// the resident size, the memory counter and the live entries of the runner's
// tables on stderr (=2 lists the live surfaces with their sizes too). Run by
// hand:
//   build/dev/bench/vantorine_bench --benchmark_filter=BM_GameMemory
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "BenchRunner.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Buffer/VertexBuffer.h"
#include "runner/Code/GC.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Quor_GUI.h"
#include "runner/Graphics/FrameTiming.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/IO/IO_Main.h"
#include "runner/Object/Instance.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Run/FrameStages.h"
#include "runner/Run/FrameTick.h"
#include "runner/Script/CompiledGame.h"
#include "runner/Support/DsContainers.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/ObjectTable.h"

namespace {

using namespace bench_runner;

constexpr int kObjHud = 2;
constexpr int kSlot = 0;
constexpr int kKeyEnter = 13, kKeyEscape = 27;
constexpr int kCycles = 40;
constexpr int kIdleFrames = 6000;

// One frame's input, given to the runner's input state at the frame's start.
struct Input {
    bool move = false;
    int x = 0, y = 0;
    std::vector<int> press, release, keysDown, keysUp;
    std::string text;
};
Input g_Next;

void FeedInput() {
    Input in = std::move(g_Next);
    g_Next = Input{};
    if (in.move) IO_OnMouseMove(in.x, in.y);
    for (int b : in.press) IO_OnButtonDown(b, in.x, in.y);
    for (int b : in.release) IO_OnButtonUp(b, in.x, in.y);
    for (int k : in.keysDown) IO_OnKeyDown(k, 0, false);
    for (int k : in.keysUp) IO_OnKeyUp(k, 0);
    for (unsigned char c : in.text) IO_OnChar(c);
    IO_FrameStart();
}

bool Frames(int n) {
    for (int i = 0; i < n && g_Running; ++i) {
        g_FrameStages.ioStartFrame = FeedInput;
        Run_FrameTick();
        ProcessMessages();
    }
    return g_Running;
}

double Global(const char* name) {
    const RValue* v = g_GlobalObject != nullptr ? g_GlobalObject->FindVariable(name) : nullptr;
    return v != nullptr ? RValue_AsReal(v) : -1e300;
}

CInstance* Find(int object) {
    CInstance* s = reinterpret_cast<CInstance*>(g_GlobalObject);
    CInstance* o = s;
    CInstance* found = nullptr;
    vnl::Local target = object;
    for (vnl::WithLoop w(&s, &o, target); w.Visit();) found = s;
    return found;
}

int Item(const char* list, const char* key) {
    CInstance* hud = Find(kObjHud);
    const RValue* items = hud != nullptr ? hud->FindVariable(list) : nullptr;
    if (items == nullptr || RValue_Kind(items) != VALUE_ARRAY) return -1;
    for (int i = 0; i < int(items->pRefArray->length); ++i) {
        const RValue& v = items->pRefArray->items[i];
        if (RValue_Kind(&v) == VALUE_STRING && std::string(RefCountedString_Text(v.pRefString)) == key) return i;
    }
    return -1;
}

// A left click on the centre of the GUI rectangle a HUD method answers for
// item i: the mouse moves there one frame, presses the next, lets go the one
// after. False when the HUD has no such rectangle.
bool Click(const char* method, int i) {
    CInstance* hud = Find(kObjHud);
    RValue* m = hud != nullptr ? hud->FindVariable(method) : nullptr;
    if (m == nullptr || i < 0 || g_Gui.m[0][0] == 0.0f || g_Gui.m[1][1] == 0.0f) return false;
    const vnl::Local rect = vnl::CallMethod(hud, hud, *m, i);
    if (RValue_Kind(&rect) != VALUE_OBJECT) return false;
    const double gx = (RValue_AsReal(rect.pObj->FindVariable("x1")) + RValue_AsReal(rect.pObj->FindVariable("x2"))) / 2;
    const double gy = (RValue_AsReal(rect.pObj->FindVariable("y1")) + RValue_AsReal(rect.pObj->FindVariable("y2"))) / 2;
    const int x = int((gx - g_Gui.m[3][0]) / g_Gui.m[0][0]);
    const int y = int((gy - g_Gui.m[3][1]) / g_Gui.m[1][1]);
    g_Next.move = true, g_Next.x = x, g_Next.y = y;
    Frames(1);
    g_Next.x = x, g_Next.y = y, g_Next.press = {1};
    Frames(1);
    g_Next.x = x, g_Next.y = y, g_Next.release = {1};
    return Frames(2);
}

bool Key(int key) {
    g_Next.keysDown = {key};
    Frames(1);
    g_Next.keysUp = {key};
    return Frames(2);
}

int Live(const DsRegistry& r) {
    int n = 0;
    for (int32_t i = 0; i < r.count; ++i) n += r.slots[i] != nullptr;
    return n;
}

struct Snapshot {
    double rss, memMb;
    int objects, surfaces, textures, vertexBuffers, buffers, maps, lists, grids;
};

Snapshot Take() {
    Snapshot s{};
    s.rss = ResidentMb();
    int64_t used = 0, free = 0, peak = 0;
    MemoryManager::GetTotals(&used, &free, &peak);
    s.memMb = double(used) / (1024.0 * 1024.0);
    s.objects = g_ObjectTable.count;
    s.surfaces = GR_Surface_Count();
    s.textures = GR_Texture_Count();
    for (int32_t i = 0; i < g_VertexBufferCount; ++i) s.vertexBuffers += g_VertexBuffers[i] != nullptr;
    for (int32_t i = 0; i < g_BufferCapacity; ++i) s.buffers += g_Buffers[i] != nullptr;
    s.maps = Live(g_DsMaps), s.lists = Live(g_DsLists), s.grids = Live(g_DsGrids);
    return s;
}

int TraceLevel() {
    static const int level = [] {
        const char* v = std::getenv("VN_BENCH_MEMORY_TRACE");
        return v != nullptr ? std::atoi(v) : 0;
    }();
    return level;
}

void Trace(const char* what, int n, const Snapshot& s) {
    if (TraceLevel() < 1) return;
    std::fprintf(stderr,
                 "%s %4d: rss %7.1f MB  counter %7.1f MB  objects %7d  surfaces %3d  textures %4d  vbuffers %4d  "
                 "buffers %3d  maps %4d  lists %4d  grids %3d\n",
                 what, n, s.rss, s.memMb, s.objects, s.surfaces, s.textures, s.vertexBuffers, s.buffers, s.maps,
                 s.lists, s.grids);
    if (TraceLevel() < 2) return;
    std::fprintf(stderr, "  surfaces:");
    for (int32_t id = 0; id < 4096; ++id)
        if (GR_Surface_Exists(id)) std::fprintf(stderr, " %d:%dx%d", id, GR_Surface_GetWidth(id), GR_Surface_GetHeight(id));
    std::fprintf(stderr, "\n");
}

// Escape, "main_menu" (save and restart), the title, Load Game on the slot.
bool MenuLoadCycle() {
    if (!Key(kKeyEscape) || Global("pause_open") != 1) return false;
    if (!Click("hud_pause_button_rect", Item("hud_pause_items", "main_menu")) || !Frames(10)) return false;
    if (Global("title_open") != 1) return false;
    if (!Click("hud_title_button_rect", Item("hud_title_items", "load_game"))) return false;
    if (!Click("hud_slot_button_rect", kSlot) || Global("title_open") != 0) return false;
    return Frames(30);
}

bool NewGame() {
    if (!Frames(10) || Global("title_open") != 1) return false;
    if (!Click("hud_title_button_rect", Item("hud_title_items", "new_game"))) return false;
    if (!Click("hud_slot_button_rect", kSlot)) return false;
    g_Next.text = "Memo";
    Frames(3);
    if (!Key(kKeyEnter) || Global("title_open") != 0) return false;
    for (int i = 0; i < 900 && Global("intro_active") != 0; ++i) Frames(1);
    return Global("intro_active") == 0 && Frames(30);
}

void BM_GameMemoryMenuLoadCycles(benchmark::State& state) {
    std::string line = GameArguments();
    if (state.range(0) == 0) line.replace(line.find(" -headless"), 10, "");
    for (auto _ : state) {
        SaveArea area;
        if (!area.Ok() || !StartRunner(line)) {
            StopRunner();
            state.SkipWithError("the game did not start");
            return;
        }
        // Headless, the per-frame collection runs as in a replay of a
        // recording (-inputplayback turns it on); this run feeds its input
        // itself, so it turns it on as well.
        if (state.range(0) == 1) g_GCAutomatic = true;
        if (state.range(0) == 0) {
            // With a window, presenting neither paces nor syncs: frames run
            // back to back, as in the game harness.
            g_FramePacing.timingMethod = 2;
            g_VSyncOption = 0;
        }
        if (!NewGame()) {
            StopRunner();
            state.SkipWithError("the new game did not start");
            return;
        }
        Snapshot start = Take(), first{}, last{};
        Trace("start", 0, start);
        bool ok = true;
        for (int c = 1; c <= kCycles && ok; ++c) {
            ok = MenuLoadCycle();
            last = Take();
            if (c == 1) first = last;
            Trace("cycle", c, last);
        }
        if (!ok) {
            StopRunner();
            state.SkipWithError("a menu and load cycle did not reach the loaded game");
            return;
        }
        Snapshot idle{};
        for (int f = 500; f <= kIdleFrames && ok; f += 500) {
            ok = Frames(500);
            idle = Take();
            Trace("idle", f, idle);
        }
        StopRunner();
        if (!ok) {
            state.SkipWithError("the game ended while idle");
            return;
        }
        state.counters["rss_mb_start"] = start.rss;
        state.counters["rss_mb_cycle1"] = first.rss;
        state.counters["rss_mb_cycle40"] = last.rss;
        state.counters["rss_mb_per_cycle"] = (last.rss - first.rss) / (kCycles - 1);
        state.counters["rss_mb_idle"] = idle.rss;
        state.counters["mem_mb_cycle1"] = first.memMb;
        state.counters["mem_mb_cycle40"] = last.memMb;
        state.counters["mem_mb_idle"] = idle.memMb;
        state.counters["objects_cycle1"] = first.objects;
        state.counters["objects_cycle40"] = last.objects;
        state.counters["objects_idle"] = idle.objects;
    }
}
BENCHMARK(BM_GameMemoryMenuLoadCycles)->ArgName("headless")->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
