// The sprite's precise tests (instance pair, rectangle, line) on a 64 x 64
// ring mask at scales 1, 8, 64 and 300, unrotated and at 30 degrees, each
// a miss that must look at the whole overlap: the rectangle lies in the
// ring's empty middle, the other instance is a single pixel at its centre,
// the line runs across the middle. BM_PlainWalk* time a plain walk of every
// sample over the same overlaps (scales 1, 8 and 64; at 300 one call takes
// seconds) for comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "runner/Sprite/Sprite_Class.h"

namespace sprite_collide_bench {

constexpr int32_t kSize = 64;

struct Ring {
    Ring() {
        const int32_t rowBytes = kSize / 8;
        ring.assign(size_t(rowBytes * kSize), 0);
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x)
                if (x < 2 || y < 2 || x >= kSize - 2 || y >= kSize - 2)
                    ring[size_t(y * rowBytes + x / 8)] |= uint8_t(0x80u >> (x & 7));
        frames[0] = {uint32_t(ring.size()), ring.data()};
        dotBits[0] = 0x80;
        frames[1] = {1, dotBits};
        s.width = s.height = kSize;
        s.xOrigin = s.yOrigin = kSize / 2;
        s.frameCount = 1;
        s.bboxRight = s.bboxBottom = float(kSize - 1);
        s.maskCount = 1;
        s.masks = &frames[0];
        dot.width = dot.height = 1;
        dot.frameCount = 1;
        dot.maskCount = 1;
        dot.masks = &frames[1];
    }
    ~Ring() { s.masks = dot.masks = nullptr, s.maskCount = dot.maskCount = 0; }
    // The instance at the origin with its box.
    SpriteCollider At(float scale, float angle) const {
        SpriteCollider c;
        c.sprite = &s;
        c.xscale = c.yscale = scale, c.angle = angle;
        const float a = angle * 3.1415927f / 180.0f, h = scale * kSize / 2;
        const float e = h * (std::fabs(std::cos(a)) + std::fabs(std::sin(a)));
        c.left = c.top = -e, c.right = c.bottom = e;
        return c;
    }
    SpriteCollider Dot() const {
        SpriteCollider c;
        c.sprite = &dot;
        c.left = c.top = 0, c.right = c.bottom = 1;
        return c;
    }
    std::vector<uint8_t> ring;
    uint8_t dotBits[1] = {};
    SpriteMask frames[2];
    CSprite s, dot;
};

// Every pixel centre of the rectangle, as the instance tests sample it.
bool PlainRectangle(const SpriteCollider& p, float l, float t, float r, float b) {
    const float ix = 1.0f / p.xscale, iy = 1.0f / p.yscale;
    const float rad = -p.angle * 3.1415927f / 180.0f, sn = std::sin(rad), c = std::cos(rad);
    const uint8_t* m = p.sprite->GetFrameMask(0);
    for (float x = std::floor(std::max(l, p.left)) + 0.5f; x < std::ceil(std::min(r, p.right)); x += 1)
        for (float y = std::floor(std::max(t, p.top)) + 0.5f; y < std::ceil(std::min(b, p.bottom)); y += 1) {
            const float dx = x - p.x, dy = y - p.y;
            const float lx = (dx * c + dy * sn) * ix + float(p.sprite->xOrigin);
            const float ly = (dy * c - dx * sn) * iy + float(p.sprite->yOrigin);
            if (lx >= 0 && lx < kSize && ly >= 0 && ly < kSize && p.sprite->PointInMask(lx, ly, m, 1, 1, false))
                return true;
        }
    return false;
}

void BM_CollideRectangleMiss(benchmark::State& state) {
    Ring w;
    const float scale = float(state.range(0)), angle = float(state.range(1));
    const SpriteCollider p = w.At(scale, angle);
    const float in = (kSize / 2 - 4) * scale / 2;
    for (auto _ : state) benchmark::DoNotOptimize(CSprite::CollideRectangle(p, -in, -in, in, in));
}
BENCHMARK(BM_CollideRectangleMiss)->ArgsProduct({{1, 8, 64, 300}, {0, 30}})->Unit(benchmark::kMicrosecond);

void BM_CollideInstanceMiss(benchmark::State& state) {
    Ring w;
    const float scale = float(state.range(0)), angle = float(state.range(1));
    const SpriteCollider p = w.At(scale, angle);
    SpriteCollider dot = w.Dot();
    dot.xscale = dot.yscale = scale;
    dot.left = dot.top = -scale / 2, dot.right = dot.bottom = scale / 2;
    dot.x = dot.y = -scale / 2;
    const bool whole = state.range(2) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(whole ? CSprite::CollideInstanceWhole(p, dot) : CSprite::CollideInstance(p, dot));
}
BENCHMARK(BM_CollideInstanceMiss)->ArgsProduct({{1, 8, 64, 300}, {0, 30}, {0, 1}})->Unit(benchmark::kMicrosecond);

void BM_CollideLineMiss(benchmark::State& state) {
    Ring w;
    const float scale = float(state.range(0)), angle = float(state.range(1));
    const SpriteCollider p = w.At(scale, angle);
    const float in = (kSize / 2 - 4) * scale / 2;
    for (auto _ : state) benchmark::DoNotOptimize(CSprite::CollideLine(p, -in, -in / 3, in, in / 2));
}
BENCHMARK(BM_CollideLineMiss)->ArgsProduct({{1, 8, 64, 300}, {0, 30}})->Unit(benchmark::kMicrosecond);

void BM_PlainWalkRectangleMiss(benchmark::State& state) {
    Ring w;
    const float scale = float(state.range(0)), angle = float(state.range(1));
    const SpriteCollider p = w.At(scale, angle);
    const float in = (kSize / 2 - 4) * scale / 2;
    for (auto _ : state) benchmark::DoNotOptimize(PlainRectangle(p, -in, -in, in, in));
}
BENCHMARK(BM_PlainWalkRectangleMiss)->ArgsProduct({{1, 8, 64}, {0, 30}})->Unit(benchmark::kMicrosecond);

}  // namespace sprite_collide_bench
