// Sprites made at run time the way the game makes them at start-up: a
// sprite from a surface rectangle (64 x 64 and 512 x 512) and eight frames
// added from surfaces; automatic collision masks over a 1024 x 1024 frame;
// the mask test.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "runner/Code/RValue.h"
#include "runner/Function/Function_Sprite.h"
#include "runner/Graphics/Bitmap.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Sprite/Sprite_Class.h"

// Only the surface benchmark asks this; the mask benchmarks work from bitmaps in memory.
bool RendererBench_DeviceReady();

namespace sprite_bench {

// Calls a built-in function as a script would, with numbers only and no self or other instance.
// The converted arguments live just for the call.
void Call(void (*fn)(RValue&, CInstance*, CInstance*, int32_t, RValue*), std::vector<double> args, RValue* out) {
    std::vector<RValue> a(args.size());
    for (size_t i = 0; i < args.size(); ++i) RValue_FromReal(&a[i], args[i]);
    // Set beforehand, so a function that writes no result leaves undefined and not an old value.
    out->kind = VALUE_UNDEFINED;
    fn(*out, nullptr, nullptr, int32_t(a.size()), a.data());
}

void BM_SpriteFromSurface(benchmark::State& state) {
    if (!RendererBench_DeviceReady()) {
        state.SkipWithError("no device");
        return;
    }
    const int n = int(state.range(0));
    const int32_t surface = GR_Surface_Create(n, n, -1, kSurfaceRGBA8);
    const bool addFrames = state.range(1) != 0;
    for (auto _ : state) {
        RValue r;
        Call(F_SpriteCreateFromSurface, {double(surface), 0, 0, double(n), double(n), 0, 0, 8, 8}, &r);
        // The function returns a reference; the plain index in it is what the later calls take.
        const int32_t sprite = RValue_RefIndex(&r);
        if (addFrames)
            for (int k = 0; k < 8; ++k) {
                RValue ignored;
                Call(F_SpriteAddFromSurface, {double(sprite), double(surface), 0, 0, double(n), double(n), 0, 0},
                     &ignored);
            }
        // Deleted in each iteration, so sprites do not pile up over the run. The deletion is part
        // of the measured time.
        Sprite_Delete(sprite);
    }
    GR_Surface_Free(surface, true);
    Graphics::Flush();
}
BENCHMARK(BM_SpriteFromSurface)->Args({64, 0})->Args({512, 0})->Args({64, 1})->Unit(benchmark::kMicrosecond);

// A 1024 x 1024 frame with an opaque disc in the middle.
CSprite* DiscSprite(int n) {
    const int32_t i = Sprite_AddEmpty(nullptr);
    CSprite* s = Sprite_Data(i);
    s->width = s->height = n;
    s->frameCount = 1;
    // The arrays and bitmap are handed over to the sprite, which callers end with Sprite_Delete.
    s->bitmaps = new CBitmap32*[1];
    s->bitmaps[0] = new CBitmap32(n, n, 0);
    s->bitmapCount = 1;
    int length = 0;
    uint32_t* px = s->bitmaps[0]->GetData(&length);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int dx = x - n / 2, dy = y - n / 2;
            // The radius is n / 3 and the comparison is strict: for n = 256 it is 85, so the
            // middle row is opaque from x = 44 to 212. Elsewhere alpha is zero, which gives the
            // automatic mask an edge to find.
            px[y * n + x] = dx * dx + dy * dy < (n / 3) * (n / 3) ? 0xFF0000FFu : 0u;
        }
    return s;
}

void BM_AutomaticMask(benchmark::State& state) {
    CSprite* s = DiscSprite(1024);
    const float box[4] = {0, 0, 0, 0};
    for (auto _ : state) s->SetCollisionMask(true, 0, box, 0, 0);
    Sprite_Delete(s->index);
}
BENCHMARK(BM_AutomaticMask)->Unit(benchmark::kMillisecond);

void BM_PointInMask(benchmark::State& state) {
    CSprite* s = DiscSprite(256);
    const float box[4] = {0, 0, 0, 0};
    s->SetCollisionMask(true, 0, box, 0, 0);
    // Fetched after SetCollisionMask, which builds the masks, and reused throughout because
    // nothing rebuilds them.
    const uint8_t* mask = s->GetFrameMask(0);
    int64_t hits = 0;
    float x = 0;
    for (auto _ : state) {
        // The check comes before the step, so x stays below 255.7 and within the 256 columns,
        // passing through both hits and misses.
        x = x >= 255 ? 0 : x + 0.7f;
        hits += s->PointInMask(x, 128.5f, mask, 1, 1, true);
    }
    // Using the sum keeps the compiler from dropping the tests.
    benchmark::DoNotOptimize(hits);
    Sprite_Delete(s->index);
}
BENCHMARK(BM_PointInMask);

}  // namespace sprite_bench
