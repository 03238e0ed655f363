// Particles: one update of 10,000 live particles in a steady stream (the
// records are pooled, so nothing is allocated once the stream is full), the
// draw of the same as shape-texture quads, and the birth of 1,000.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "BenchGame.h"
#include "BenchWindow.h"
#include "runner/Function/Random.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Particle/Particle.h"
#include "runner/Particle/ParticleDraw.h"
#include "runner/Room/Room.h"

namespace {

// A system whose one emitter streams 100 particles a step of life 100:
// 10,000 live once it has run 100 steps.
int32_t SteadyStream() {
    Particle_ClearAll();
    Random_SeedShifted(5);
    g_RunRoom = nullptr;
    const int32_t s = ParticleSystem_CreateOnLayer(-1, false, -1);
    const int32_t t = ParticleType_Create();
    ParticleType_SetShape(t, 1);
    ParticleType_SetLife(t, 100, 100);
    ParticleType_SetSpeed(t, 1, 2, 0, 0.5f);
    ParticleType_SetDirection(t, 0, 360, 1, 2);
    ParticleType_SetGravity(t, 0.05f, 270);
    ParticleType_SetColour2(t, 0x0000FF, 0xFF0000);
    ParticleType_SetAlpha3(t, 0, 1, 0);
    const int32_t e = ParticleEmitter_Create(s);
    ParticleEmitter_SetRegion(s, e, 0, 400, 0, 300, 1, 0);
    ParticleEmitter_Stream(s, e, t, 100);
    for (int i = 0; i < 120; ++i) ParticleSystem_UpdateAll();
    return s;
}

void BM_ParticleUpdateAll(benchmark::State& state) {
    const int32_t s = SteadyStream();
    for (auto _ : state) ParticleSystem_UpdateAll();
    state.counters["particles"] = double(ParticleSystem_ParticleCount(s));
    Particle_ClearAll();
}
BENCHMARK(BM_ParticleUpdateAll);

void BM_ParticleDraw(benchmark::State& state) {
    if (!bench_game::OpenWindow(640, 480)) {
        state.SkipWithError("no renderer");
        return;
    }
    Particle_CreateTextures();
    const int32_t s = SteadyStream();
    for (auto _ : state) {
        ParticleSystem_Draw(s, 0xFFFFFF, 1);
        Graphics::Flush();
    }
    state.counters["particles"] = double(ParticleSystem_ParticleCount(s));
    Particle_Shutdown();
    bench_game::CloseWindow();
}
BENCHMARK(BM_ParticleDraw);

void BM_ParticleSpawn1000(benchmark::State& state) {
    Particle_ClearAll();
    Random_SeedShifted(5);
    const int32_t s = ParticleSystem_CreateOnLayer(-1, false, -1);
    const int32_t t = ParticleType_Create();
    ParticleType_SetSpeed(t, 1, 2, 0, 0);
    ParticleType_SetColourHSV(t, 0, 255, 100, 200, 200, 255);
    const int32_t e = ParticleEmitter_Create(s);
    ParticleSystemRecord* system = ParticleSystem_Get(s);
    for (auto _ : state) {
        system->slots[e]->count = 0;  // the records stay as spares
        Particle_Spawn(system, e, 10, 10, t, 1000, false, 0);
    }
    Particle_ClearAll();
}
BENCHMARK(BM_ParticleSpawn1000);

}  // namespace
