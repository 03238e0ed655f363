// Physics particles: one world step of 5,000 and of 20,000 water particles
// settled in a tank (contacts on the cell grid, pressure, damping, fixture
// contacts and collision, in the sub-steps gravity needs), against an
// anchor of the same run (sorting as many 64-bit keys); and building the
// vertex batch for drawing 10,000 particles with a 2 x 2 sprite.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "runner/Runner/GameFile.h"
#include "bench/BenchWindow.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Object/Object.h"
#include "runner/Object/ObjectLists.h"
#include "runner/Physics/PhysicsWorld.h"
#include "runner/Room/Room.h"
#include "runner/Sprite/PhysicsParticleDraw.h"
#include "runner/Sprite/Sprite_Class.h"

namespace {

// A tank of water: a floor and two walls (static bodies) around a square
// block of about count particles of radius 2 pixels (stride 3), settled for
// a second.
struct Pool {
    explicit Pool(int32_t count) {
        object = new CObject(0);
        object->usesPhysics = true;
        Object_Map().Insert(0, object);
        savedCount = g_ObjectCount;
        g_ObjectCount = 1;
        ObjectLists_Build();
        world = new CPhysicsWorld(0.1f, 60);
        world->SetGravity(0, 10);
        room.physicsWorld = world;
        g_RunRoom = &room;
        const float side = 3.0f * std::sqrt(float(count));  // pixels
        // Floor top at y 1000, walls 1.5 pixels outside the block.
        Static(2000, 1010, side / 2 + 30, 10);
        Static(2000 - side / 2 - 11.5f, 1000 - side, 10, side);
        Static(2000 + side / 2 + 11.5f, 1000 - side, 10, side);
        world->SetParticleRadius(2);
        world->BeginParticleGroup(0, 0, 2000, 1000 - side / 2 - 1.5f, 0, 0, 0, 0, 0x3080FF, 1, 1, 0);
        world->SetParticleGroupBox(side / 2 - 0.01f, side / 2 - 0.01f);
        world->EndParticleGroup();
        for (int32_t k = 0; k < 60; ++k) PhysicsWorldUpdate(world, 60, false);
    }
    void Static(float x, float y, float hw, float hh) {
        CPhysicsFixture* f = PhysicsFixture_Create();
        f->SetBoxShape(hw * 0.1f, hh * 0.1f);
        auto* i = new CInstance(x, y, 300000 + int32_t(walls.size()), 0, false);
        world->CreateBody(f, i, 0, 0, false);
        PhysicsFixture_Delete(f->id);
        walls.push_back(i);
    }
    ~Pool() {
        room.physicsWorld = nullptr;
        delete world;
        for (CInstance* i : walls) delete i;
        g_RunRoom = nullptr;
        ObjectLists_Free();
        Object_Map().Delete(0);
        delete object;
        g_ObjectCount = savedCount;
    }
    CObject* object = nullptr;
    std::vector<CInstance*> walls;
    CRoom room;
    CPhysicsWorld* world = nullptr;
    int32_t savedCount = 0;
};

void BM_PhysicsParticleTankStep(benchmark::State& state) {
    Pool pool(int32_t(state.range(0)));
    for (auto _ : state) pool.world->StepParticles(1.0f / 60.0f);
    state.counters["particles"] = double(pool.world->GetParticleCount());
    state.counters["substeps"] = double(pool.world->particles.SubSteps(1.0f / 60.0f, 0, 10));
    state.SetItemsProcessed(state.iterations() * int64_t(pool.world->GetParticleCount()));
}
BENCHMARK(BM_PhysicsParticleTankStep)->Arg(5000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// The anchor: sorting as many random 64-bit keys, a fixed unit of this
// machine's speed in the same run.
void BM_PhysicsParticleAnchorSort(benchmark::State& state) {
    std::mt19937_64 random(1);
    std::vector<uint64_t> keys(size_t(state.range(0)));
    for (uint64_t& k : keys) k = random();
    std::vector<uint64_t> work;
    for (auto _ : state) {
        work = keys;
        std::sort(work.begin(), work.end());
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_PhysicsParticleAnchorSort)->Arg(5000)->Arg(20000)->Unit(benchmark::kMicrosecond);

void BM_PhysicsParticleDraw10k(benchmark::State& state) {
    if (!bench_game::OpenWindow(256, 256)) {
        state.SkipWithError("no renderer");
        return;
    }
    {
        Pool pool(10000);
        const std::vector<uint32_t> white(4, 0xFFFFFFFFu);
        const int32_t page = GR_Texture_Create(2, 2, white.data(), white.size() * 4, kSurfaceRGBA8, 0);
        TPageEntry entry{0, 0, 2, 2, 0, 0, 2, 2, 2, 2, int16_t(page)};
        CSprite s;
        s.width = s.height = 2;
        s.frameCount = 1;
        CSprite* sprite = Sprite_Insert(0, s, "spr_bench_drop");
        sprite->pageEntries = new const TPageEntry*[1]{&entry};
        for (auto _ : state) {
            PhysicsParticles_Draw(*pool.world, 0xFFFFFFFFu, 0, 0, 0);
            Graphics::Flush();
        }
        state.SetItemsProcessed(state.iterations() * int64_t(pool.world->GetParticleCount()));
        Sprite_ResetTable();
    }
    bench_game::CloseWindow();
}
BENCHMARK(BM_PhysicsParticleDraw10k)->Unit(benchmark::kMicrosecond);

}  // namespace
