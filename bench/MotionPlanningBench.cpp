// Paths and motion-planning grids: grid searches over 1024 x 1024 cells
// (empty and a maze, with and without diagonals), rebuilding a closed smooth
// path of 1000 points at precision 8, 10,000 followers' positions a frame on
// a 2000-point path, and marking 10,000 instances on a grid.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "runner/Object/Collision.h"
#include "runner/Object/Instance.h"
#include "runner/Object/Object.h"
#include "runner/Path/MotionGrid.h"
#include "runner/Path/Path.h"
#include "runner/Sprite/Sprite_Class.h"

namespace {

// Corridors: every other column is a wall with one gap, alternating at the
// top and the bottom, so the way winds through every column; the last
// column stays open for the goal.
void Maze(int32_t g, int32_t n) {
    for (int32_t x = 1; x < n - 1; x += 2) {
        for (int32_t y = 0; y < n; ++y) Motion_Grid_AddCell(g, x, y);
        Motion_Grid_ClearCell(g, x, (x / 2) % 2 == 0 ? n - 1 : 0);
    }
}

void BM_MpGridPath1024(benchmark::State& state) {
    const bool maze = state.range(0) != 0, diagonal = state.range(1) != 0;
    const int32_t n = 1024;
    const int32_t g = Motion_Grid_Create(0, 0, n, n, 1, 1);
    if (maze) Maze(g, n);
    const int32_t path = Path_Add();
    for (auto _ : state) {
        const bool found = Motion_Grid_Path(g, path, 0, 0, n - 1, n - 1, diagonal);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n) * n);
    Path_Free();
    Motion_Grid_FreeAll();
}
BENCHMARK(BM_MpGridPath1024)
    ->ArgNames({"maze", "diagonal"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

void BM_PathComputeSmooth1000(benchmark::State& state) {
    CPath p;
    p.SetKind(1);
    p.SetClosed(true);
    for (int k = 0; k < 1000; ++k) {
        const float a = float(k) * 6.2831853f / 1000.0f;
        p.AddPoint(5000.0f * std::cos(a), 5000.0f * std::sin(a) + float(k % 7) * 40.0f, 100);
    }
    int32_t precision = 8;
    for (auto _ : state) {
        // Alternating keeps every call a full rebuild at precision 8 or 7.
        p.SetPrecision(precision);
        precision = precision == 8 ? 7 : 8;
        benchmark::DoNotOptimize(p.GetLength());
    }
    state.counters["computed"] = double(p.ComputedCount());
}
BENCHMARK(BM_PathComputeSmooth1000)->Unit(benchmark::kMillisecond);

void BM_PathFollowers10k(benchmark::State& state) {
    CPath p;
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> pos(0, 2000);
    for (int k = 0; k < 2000; ++k) p.AddPoint(pos(rng), pos(rng), 100);
    std::vector<float> t(10000);
    for (size_t k = 0; k < t.size(); ++k) t[k] = float(k) / float(t.size());
    for (auto _ : state) {
        float sum = 0;
        for (float& f : t) {
            float x, y, s;
            p.GetPosition(f, &x, &y, &s);
            sum += x + y + s;
            f += 0.0001f;
            if (f > 1) f -= 1;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(t.size()));
}
BENCHMARK(BM_PathFollowers10k)->Unit(benchmark::kMicrosecond);

// 10,000 turned 16 x 16 boxes (rotated-rectangle masks) over a 2000 x 2000
// room on cells of 8.
void BM_MpGridAddInstances10k(benchmark::State& state) {
    const bool precise = state.range(0) != 0;
    CSprite sprite;
    sprite.width = 16;
    sprite.height = 16;
    sprite.frameCount = 1;
    sprite.bboxRight = 15;
    sprite.bboxBottom = 15;
    Sprite_Insert(0, sprite);
    const int32_t savedCount = g_ObjectCount;
    auto* type = new CObject(0);
    type->spriteIndex = 0;
    Object_Map().Insert(0, type);
    g_ObjectCount = 1;
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> pos(0, 2000), angle(0, 360);
    std::vector<CInstance*> all;
    for (int32_t k = 0; k < 10000; ++k) {
        auto* i = new CInstance(pos(rng), pos(rng), 300000 + k, 0, true);
        i->SetImageAngle(angle(rng));
        Compute_BoundingBox(i, false);
        all.push_back(i);
    }
    const int32_t g = Motion_Grid_Create(0, 0, 250, 250, 8, 8);
    for (auto _ : state) {
        Motion_Grid_ClearAll(g);
        for (CInstance* i : all) Motion_Grid_AddInstance(g, i, precise);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(all.size()));
    Motion_Grid_FreeAll();
    for (CInstance* i : all) delete i;
    Object_Map().Delete(0);
    delete type;
    g_ObjectCount = savedCount;
    Sprite_ResetTable();
}
BENCHMARK(BM_MpGridAddInstances10k)->ArgNames({"precise"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
