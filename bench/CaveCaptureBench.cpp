// Taking caves and their wrapping strands, on the cave layout of a default
// world: caves_touch_at per harvested point near a cave (inside its widened
// box, all 17 probes open: the dearest miss) and far from every cave;
// caves_wrap_hit per query near a taken cave whose kind has a mask of the
// real size (360 outline points, 40 branches of 20 points); and cave_wrap_draw
// of one taken cave per frame through the batcher, on the masks built from the
// game's art.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "BenchGame.h"
#include "BenchWindow.h"
#include "game/scr_world/scr_world_capture.h"
#include "game/scr_world/scr_world_caves.h"
#include "runner/Graphics/Graphics.h"

// Sets up cave state through the game's own scripts and builtins, then times one script per
// benchmark on the first cave of the world's list. CaptureGlobals has to run after the game is
// loaded and before the capture scripts, which work on the globals it makes. The touch and
// wrap-hit runs lean on LoadedGame for loading and cleanup; the drawing run opens a window and
// does both by hand. A failed load or an empty cave list ends a run with an error instead of a
// figure.
void RendererBench_ReleaseDevice();

namespace cave_capture_bench {

using bench_game::LoadedGame;

void SetGlobal(const char* name, const RValue& v) {
    vnl::Local n;
    RValue_SetString(&n, name);
    bench_game::Builtin("variable_global_set", {n, v});
}
// The capture globals as game_init makes them.
void CaptureGlobals() {
    // The builtin is called anew on each pass, so every global gets a struct of its own and keys
    // set in one do not show up in another.
    for (const char* g : {"cave_taken", "cave_perks", "cave_flash", "cave_wrap"})
        SetGlobal(g, bench_game::Builtin("@@NewVNLObject@@", {}));
    SetGlobal("cave_popups", bench_game::Builtin("array_create", {bench_game::Num(0)}));
    SetGlobal("cave_burst_pending", RValue{{0.0}, 0, VALUE_BOOL});
}
vnl::Local Pair(double x, double y) {
    vnl::Local p = bench_game::Builtin("array_create", {bench_game::Num(0)});
    bench_game::Builtin("array_push", {p, bench_game::Num(x)});
    bench_game::Builtin("array_push", {p, bench_game::Num(y)});
    return p;
}

void BM_CavesTouchAt(benchmark::State& state) {
    LoadedGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load");
        return;
    }
    CaptureGlobals();
    vnl::Local caves = game.Script(scr_world::vnl_Script_world_cave_rects);
    if (caves.pRefArray->length == 0) {
        state.SkipWithError("no cave");
        return;
    }
    // c refers into the array's items, so caves has to stay in scope as long as c is used.
    const RValue& c = caves.pRefArray->items[0];
    const bool near = state.range(0) == 0;
    // Near: the widened box's top-left corner, outside the wall of every probe.
    const double x = near ? LoadedGame::Field(c, "x1") - 15 : LoadedGame::Field(c, "x1") - 5000;
    const double y = near ? LoadedGame::Field(c, "y1") - 15 : LoadedGame::Field(c, "y1");
    for (auto _ : state) game.Script(scr_world::vnl_Script_caves_touch_at, x, y);
    state.counters["caves"] = double(caves.pRefArray->length);
    // cave_popups starts empty, so this counter shows how many entries the timed calls added.
    state.counters["taken"] = double(g_GlobalObject->FindVariable("cave_popups")->pRefArray->length);
}
BENCHMARK(BM_CavesTouchAt)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CavesWrapHit(benchmark::State& state) {
    LoadedGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load");
        return;
    }
    CaptureGlobals();
    vnl::Local caves = game.Script(scr_world::vnl_Script_world_cave_rects);
    if (caves.pRefArray->length == 0) {
        state.SkipWithError("no cave");
        return;
    }
    const RValue& c = caves.pRefArray->items[0];
    const RValue& def = *c.pObj->FindVariable("def");
    const double w = LoadedGame::Field(def, "w"), k = LoadedGame::Field(c, "k");
    // The cave's box is in world pixels and the mask in the kind's own units; k is the scale
    // between them. With y1 = 100, y2 = 500 and k = 2 the mask is 200 high.
    const double h = (LoadedGame::Field(c, "y2") - LoadedGame::Field(c, "y1")) / k;
    // A mask of the real size: an oval outline and its branches.
    vnl::Local mask = game.Builtin("@@NewVNLObject@@", {});
    vnl::Local outline = game.Builtin("array_create", {LoadedGame::Num(0)});
    for (int a = 0; a < 360; ++a) {
        const double r = a * M_PI / 180;
        // The sine is subtracted because y grows downwards: at 90 degrees the point lies at 0.05
        // h, near the top edge.
        game.Builtin("array_push", {outline, Pair(w / 2 + w * 0.45 * std::cos(r), h / 2 - h * 0.45 * std::sin(r))});
    }
    vnl::Local branches = game.Builtin("array_create", {LoadedGame::Num(0)});
    for (int b = 0; b < 40; ++b) {
        // 40 branches at steps of 9 degrees make one full turn.
        const double r = b * 9 * M_PI / 180;
        vnl::Local pts = game.Builtin("array_create", {LoadedGame::Num(0)});
        for (int i = 0; i < 20; ++i) {
            // d runs from 0.45, on the outline, to 0.64, outside the box. The branch at 90 degrees
            // thus climbs from 0.05 h to -0.14 h, above the cave's top.
            const double d = 0.45 + i * 0.01;
            game.Builtin("array_push", {pts, Pair(w / 2 + w * d * std::cos(r), h / 2 - h * d * std::sin(r))});
        }
        vnl::Local br = game.Builtin("@@NewVNLObject@@", {});
        game.SetField(br, "at", LoadedGame::Num(b * 9));
        game.SetField(br, "points", pts);
        game.Builtin("array_push", {branches, br});
    }
    game.SetField(mask, "outline", outline);
    game.SetField(mask, "branches", branches);
    game.SetField(mask, "stems", game.Builtin("array_create", {LoadedGame::Num(0)}));
    vnl::Local masks = game.Builtin("@@NewVNLObject@@", {});
    // Two different keys: masks are stored under the id of the cave's kind, taken caves under the
    // id of the cave itself.
    game.SetField(masks, RValue_StringText(def.pObj->FindVariable("id")), mask);
    SetGlobal("cave_masks", masks);
    game.SetField(*g_GlobalObject->FindVariable("cave_taken"), RValue_StringText(c.pObj->FindVariable("id")),
                  RValue{{1.0}, 0, VALUE_BOOL});
    // w * k * 0.5 turns half the mask's width into world pixels: w = 200 and k = 2 put the point
    // 200 px right of x1. It sits 20 px above the cave, on the side the 90-degree branch grows
    // towards.
    const double x = LoadedGame::Field(c, "x1") + w * k * 0.5, y = LoadedGame::Field(c, "y1") - 20;
    int64_t hits = 0;
    for (auto _ : state) {
        vnl::Local r = game.Script(scr_world::vnl_Script_caves_wrap_hit, x, y, 60.0);
        hits += RValue_AsBool(r.pObj->FindVariable("hit"));
    }
    state.counters["hit_share"] = benchmark::Counter(double(hits), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CavesWrapHit)->Unit(benchmark::kMicrosecond);

void BM_CaveWrapDraw(benchmark::State& state) {
    // The last argument 0 keeps a driver already set in the environment. This has to happen before
    // the window is opened.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    RendererBench_ReleaseDevice();
    // Kept apart because the window can open and the data still fail to load; the window must be
    // closed then too.
    bool window = false, ok = false;
    if (bench_game::ReadGameFile()) {
        window = bench_game::OpenWindow(1280, 720);
        ok = window && LoadGameData() && PrepareGame();
    }
    if (ok) {
        bench_game::InitWorld();
        CaptureGlobals();
        bench_game::Script(scr_world::vnl_Script_caves_mask_init);
        vnl::Local caves = bench_game::Script(scr_world::vnl_Script_world_cave_rects);
        if (caves.pRefArray->length == 0) {
            state.SkipWithError("no cave");
        } else {
            const RValue& c = caves.pRefArray->items[0];
            // Taking the cave must come first: the start time read next is looked up in cave_wrap
            // under the cave's id.
            bench_game::Script(scr_world::vnl_Script_cave_take, c);
            const double born = bench_game::Field(
                *g_GlobalObject->FindVariable("cave_wrap")->pObj->FindVariable(RValue_StringText(c.pObj->FindVariable("id"))),
                "born");
            // Time moves 16 per pass and wraps at 3200, so 200 different pictures repeat; the last
            // 12, from 3008 to 3184, lie past the first 3 s.
            int64_t frame = 0;
            for (auto _ : state) {
                // The first 3 s of the wrap over and over, then its final picture.
                bench_game::Script(scr_world::vnl_Script_cave_wrap_draw, c, born + double((frame++ * 16) % 3200));
                // Flushing inside the loop puts the batched drawing into the measured time.
                Graphics::Flush();
            }
        }
    } else {
        state.SkipWithError("the game's data file did not load with graphics");
    }
    // Cleanup runs after a failed load as well. The script values above are out of scope by now,
    // before the runner is freed.
    scr_world::ResetForTests();
    bench_game::FreeScripts();
    if (window) bench_game::CloseWindow();
    bench_game::FreeRunner();
}
BENCHMARK(BM_CaveWrapDraw)->Unit(benchmark::kMicrosecond);

}  // namespace cave_capture_bench
