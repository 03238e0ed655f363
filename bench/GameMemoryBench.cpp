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
#include "runner/Graphics/VertexBuffer.h"
#include "runner/Code/GC.h"
#include "runner/Code/RefString.h"
#include "runner/IO/Quor_GUI.h"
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
#include "tests/game/PlayerInput.h"

namespace {

using namespace bench_runner;

using player_input::Item;

constexpr int kSlot = 0;
constexpr int kKeyEnter = 13, kKeyEscape = 27;
constexpr int kCycles = 40;
constexpr int kIdleFrames = 6000;

// The next frame's input, given to the runner's input state at the frame's
// start.
player_input::FrameInput g_Next;

void FeedInput() {
    player_input::Apply(g_Next);
    g_Next = player_input::FrameInput{};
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

bool Play(const player_input::Gesture& gesture) {
    for (const auto& [input, frames] : gesture) {
        g_Next = input;
        if (!Frames(frames)) return false;
    }
    return true;
}

// A left click on the centre of the GUI rectangle a HUD method answers for
// item i; false when the HUD has no such rectangle.
bool Click(const char* method, int i) {
    int x = 0, y = 0;
    return player_input::ItemPoint(method, i, &x, &y) && Play(player_input::Click(x, y));
}

bool Key(int key) { return Play(player_input::KeyPress(key)); }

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
