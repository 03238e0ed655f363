// A picture being drawn for the game's data file: straight RGBA, rows top
// to bottom, and the few drawing operations the sprite painters use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace game_assets {

struct Rgb {
    uint8_t r, g, b;
};

struct Picture {
    int w = 1, h = 1;
    std::vector<uint8_t> rgba;  // w * h * 4, all transparent at first

    Picture() : rgba(4, 0) {}
    Picture(int width, int height) : w(width), h(height), rgba(size_t(width) * size_t(height) * 4, 0) {}

    uint8_t* At(int x, int y) { return &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4]; }
    const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4]; }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }

    // Writes one pixel (clipped); alpha replaces what was there.
    void Set(int x, int y, Rgb c, uint8_t a = 255) {
        if (!Inside(x, y)) return;
        uint8_t* p = At(x, y);
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = a;
    }
    // Filled axis-aligned rectangle [x, x + rw) x [y, y + rh).
    void Rect(int x, int y, int rw, int rh, Rgb c, uint8_t a = 255) {
        for (int yy = y; yy < y + rh; ++yy)
            for (int xx = x; xx < x + rw; ++xx) Set(xx, yy, c, a);
    }
    // Filled ellipse of centre (cx, cy) and radii (rx, ry).
    void Ellipse(double cx, double cy, double rx, double ry, Rgb c, uint8_t a = 255) {
        for (int yy = int(cy - ry) - 1; yy <= int(cy + ry) + 1; ++yy)
            for (int xx = int(cx - rx) - 1; xx <= int(cx + rx) + 1; ++xx) {
                double dx = (xx + 0.5 - cx) / rx, dy = (yy + 0.5 - cy) / ry;
                if (dx * dx + dy * dy <= 1.0) Set(xx, yy, c, a);
            }
    }
    // Clears an ellipse back to fully transparent.
    void Hole(double cx, double cy, double rx, double ry) {
        for (int yy = int(cy - ry) - 1; yy <= int(cy + ry) + 1; ++yy)
            for (int xx = int(cx - rx) - 1; xx <= int(cx + rx) + 1; ++xx) {
                double dx = (xx + 0.5 - cx) / rx, dy = (yy + 0.5 - cy) / ry;
                if (dx * dx + dy * dy <= 1.0 && Inside(xx, yy)) At(xx, yy)[3] = 0;
            }
    }
    // Filled triangle.
    void Triangle(double x0, double y0, double x1, double y1, double x2, double y2, Rgb c, uint8_t a = 255);
    // A line of the given thickness.
    void Line(double x0, double y0, double x1, double y1, double thickness, Rgb c, uint8_t a = 255);
    // Copies src with its top-left at (x, y), alpha-over.
    void Blit(const Picture& src, int x, int y);
};

// A small deterministic generator, so that the pictures are the same on
// every build.
struct Dice {
    uint32_t state;
    explicit Dice(uint32_t seed) : state(seed * 2654435761u + 1u) {}
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    double Unit() { return (Next() >> 8) / double(1u << 24); }
    int Range(int lo, int hi) { return lo + int(Next() % uint32_t(hi - lo + 1)); }
};

}  // namespace game_assets
