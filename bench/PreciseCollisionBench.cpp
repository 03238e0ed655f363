// Precise collision tests of a 64 x 64 mask at scales 1, 8 and 64: a
// rectangle over the whole instance that misses (a ring mask, the rectangle
// inside the ring's empty middle), and two overlapping instances that miss (a
// ring against a single pixel at its centre). The cost should follow the
// masks' pixels, not the room area the scaled instances cover.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "runner/Object/Collision.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Object/InstanceQueues.h"
#include "runner/Room/Room.h"
#include "runner/Sprite/Sprite_Class.h"

namespace {

constexpr int32_t kSize = 64;

struct PreciseWorld {
    explicit PreciseWorld(float scale) {
        saved = g_RunRoom;
        g_RunRoom = &room;
        const int32_t rowBytes = kSize / 8;
        ring.assign(size_t(rowBytes * kSize), 0);
        dot.assign(size_t(rowBytes * kSize), 0);
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x) {
                const bool edge = x < 2 || y < 2 || x >= kSize - 2 || y >= kSize - 2;
                if (edge) ring[size_t(y * rowBytes + x / 8)] |= uint8_t(0x80u >> (x & 7));
            }
        dot[size_t(32 * rowBytes + 4)] = 0x80;  // pixel (32, 32)
        frames[0] = {uint32_t(ring.size()), ring.data()};
        frames[1] = {uint32_t(dot.size()), dot.data()};
        for (int k = 0; k < 2; ++k) {
            CSprite s;
            s.width = s.height = kSize;
            s.frameCount = 1;
            s.collisionKind = kSpriteCollisionPrecise;
            s.bboxRight = s.bboxBottom = float(kSize - 1);
            s.maskCount = 1;
            s.masks = &frames[k];
            Sprite_Insert(k, s);
        }
        a = new CInstance(0, 0, 300000, -1, false);
        b = new CInstance(0, 0, 300001, -1, false);
        a->SetSpriteIndex(0);
        b->SetSpriteIndex(1);
        for (CInstance* i : {a, b}) {
            i->SetImageScaleX(scale);
            i->SetImageScaleY(scale);
        }
    }
    ~PreciseWorld() {
        delete a;
        delete b;
        Run_ClearPendingChanges();
        Sprite_ResetTable();
        g_RunRoom = saved;
    }
    CRoom room;
    CRoom* saved;
    std::vector<uint8_t> ring, dot;
    SpriteMask frames[2];
    CInstance* a;
    CInstance* b;
};

void BM_PreciseRectangleMiss(benchmark::State& state) {
    const float scale = float(state.range(0));
    PreciseWorld w(scale);
    const float in = 3 * scale, out = (kSize - 3) * scale;
    for (auto _ : state) benchmark::DoNotOptimize(w.a->Collision_Rectangle(in, in, out, out, true));
    state.counters["room_px"] = double(out - in) * double(out - in);
}
BENCHMARK(BM_PreciseRectangleMiss)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_PreciseInstanceMiss(benchmark::State& state) {
    PreciseWorld w(float(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Collision_Instance(w.a, w.b, true));
}
BENCHMARK(BM_PreciseInstanceMiss)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace
