// 10,000 physics particles settled in a box on a static ground: one frame's
// particle step (neighbour grid and fixture collision) and building the
// vertex batch for drawing all of them with a 2 x 2 sprite.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "runner/Runner/GameFile.h"
#include "bench/BenchWindow.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Object/Instance.h"
#include "runner/Object/Object.h"
#include "runner/Object/ObjectLists.h"
#include "runner/Physics/PhysicsWorld.h"
#include "runner/Room/Room.h"
#include "runner/Run/EngineGlobals.h"
#include "runner/Run/InstanceQueues.h"
#include "runner/Sprite/Sprite_Class.h"

namespace {

struct Pool {
    Pool() {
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
        CPhysicsFixture* f = PhysicsFixture_Create();
        f->SetBoxShape(200.0f, 1.0f);
        ground = new CInstance(2000, 1000, 300000, 0, false);
        world->CreateBody(f, ground, 0, 0, false);
        PhysicsFixture_Delete(f->id);
        world->SetParticleRadius(2);  // stride 3 pixels: a 100 x 100 lattice in 300 x 300
        world->BeginParticleGroup(0, 0, 2000, 840, 0, 0, 0, 0, 0x3080FF, 1, 1, 0);
        world->SetParticleGroupBox(149, 149);
        world->EndParticleGroup();
        for (int32_t k = 0; k < 60; ++k) PhysicsWorldUpdate(world, 60, false);
    }
    ~Pool() {
        room.physicsWorld = nullptr;
        delete world;
        delete ground;
        g_RunRoom = nullptr;
        ObjectLists_Free();
        Object_Map().Delete(0);
        delete object;
        g_ObjectCount = savedCount;
    }
    CObject* object = nullptr;
    CInstance* ground = nullptr;
    CRoom room;
    CPhysicsWorld* world = nullptr;
    int32_t savedCount = 0;
};

void BM_PhysicsParticleFrame10k(benchmark::State& state) {
    Pool pool;
    for (auto _ : state) pool.world->StepParticles(1.0f / 60.0f);
    state.counters["particles"] = double(pool.world->GetParticleCount());
    state.SetItemsProcessed(state.iterations() * int64_t(pool.world->GetParticleCount()));
}
BENCHMARK(BM_PhysicsParticleFrame10k)->Unit(benchmark::kMicrosecond);

void BM_PhysicsParticleDraw10k(benchmark::State& state) {
    if (!bench_game::OpenWindow(256, 256)) {
        state.SkipWithError("no renderer");
        return;
    }
    {
        Pool pool;
        const std::vector<uint32_t> white(4, 0xFFFFFFFFu);
        const int32_t page = GR_Texture_Create(2, 2, white.data(), white.size() * 4, kSurfaceRGBA8, 0);
        TPageEntry entry{0, 0, 2, 2, 0, 0, 2, 2, 2, 2, int16_t(page)};
        CSprite s;
        s.width = s.height = 2;
        s.frameCount = 1;
        CSprite* sprite = Sprite_Insert(0, s, "spr_bench_drop");
        sprite->pageEntries = new const TPageEntry*[1]{&entry};
        for (auto _ : state) {
            pool.world->DrawParticles(0xFFFFFFFFu, 0, 0, 0);
            Graphics::Flush();
        }
        state.SetItemsProcessed(state.iterations() * int64_t(pool.world->GetParticleCount()));
        Sprite_ResetTable();
    }
    bench_game::CloseWindow();
}
BENCHMARK(BM_PhysicsParticleDraw10k)->Unit(benchmark::kMicrosecond);

}  // namespace
