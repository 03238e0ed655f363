// The painters are simple procedural pictures in the game's palette: every
// size, frame layout, origin and alpha rule the game's code relies on is met,
// but the drawings are plain shapes until the art files replace them.
#include "game/data/assets/Sprites.h"

#include <cmath>
#include <map>

namespace game_assets {
namespace {

constexpr double kPi = 3.14159265358979323846;

const Rgb kInk{238, 243, 226}, kDim{140, 152, 132}, kDeep{74, 84, 70}, kGood{170, 214, 138};
const Rgb kPanel{18, 22, 18}, kGold{222, 196, 120}, kWater{82, 119, 131}, kBone{240, 236, 226};
const Rgb kStone{150, 146, 140}, kWhite{255, 255, 255};

struct Box {
    int l, t, w, h;
};

// A value from -1 to 1 that repeats every `period` pixels in x and y.
double Wrapped(uint32_t seed, int x, int y, int period) {
    x = ((x % period) + period) % period;
    y = ((y % period) + period) % period;
    uint32_t h = seed * 374761393u + uint32_t(x) * 668265263u + uint32_t(y) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return ((h ^ (h >> 16)) & 0xFFFF) / 32767.5 - 1.0;
}

Rgb Shade(Rgb c, double f) {
    auto ch = [f](int v) { return uint8_t(std::clamp(int(v * f), 0, 255)); };
    return Rgb{ch(c.r), ch(c.g), ch(c.b)};
}

// --- HUD ---
void RoundPanel(Picture& p, Rgb fill, Rgb border, uint8_t alpha) {
    double r = std::min(p.w, p.h) * 0.3;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            double dx = std::max({r - x, x - (p.w - 1 - r), 0.0}), dy = std::max({r - y, y - (p.h - 1 - r), 0.0});
            double d = std::hypot(dx, dy);
            if (d > r) continue;
            p.Set(x, y, d > r - 3 ? border : fill, alpha);
        }
}
void Disc(Picture& p, Rgb fill, Rgb ring) {
    double c = p.w / 2.0, r = std::min(p.w, p.h) / 2.0 - 1;
    p.Ellipse(c, p.h / 2.0, r, r, ring);
    p.Ellipse(c, p.h / 2.0, r - 4, r - 4, fill);
}
void SaltIcon(Picture& p, int) {
    Dice d(7);
    for (int i = 0; i < 6; ++i) {
        double cx = p.w * (0.25 + 0.5 * d.Unit()), cy = p.h * (0.35 + 0.45 * d.Unit()), s = p.w * 0.16;
        p.Triangle(cx, cy - s, cx + s, cy, cx - s, cy, Shade(kInk, 0.85 + 0.15 * d.Unit()));
        p.Triangle(cx - s, cy, cx + s, cy, cx, cy + s * 0.8, Shade(kInk, 0.7));
    }
}
void WaterIcon(Picture& p, int) {
    double cx = p.w / 2.0, r = p.w * 0.3;
    p.Ellipse(cx, p.h * 0.62, r, r, Rgb{120, 170, 190});
    p.Triangle(cx - r * 0.95, p.h * 0.55, cx + r * 0.95, p.h * 0.55, cx, p.h * 0.08, Rgb{120, 170, 190});
    p.Ellipse(cx - r * 0.35, p.h * 0.6, r * 0.18, r * 0.3, kInk, 200);
}
void Arrow(Picture& p, int dir) {
    Disc(p, kPanel, kDim);
    double c = p.w / 2.0, s = p.w * 0.22;
    if (dir == 0) {
        p.Ellipse(c, c, s, s, kInk);
        p.Ellipse(c, c, s - 5, s - 5, kPanel);
        p.Ellipse(c, c, 5, 5, kInk);
    } else {
        p.Triangle(c + dir * s, c, c - dir * s * 0.7, c - s, c - dir * s * 0.7, c + s, kInk);
    }
}
void MushroomGlyph(Picture& p, double cx, double cy, double s, Rgb c) {
    p.Rect(int(cx - s * 0.18), int(cy - s * 0.2), int(s * 0.36), int(s * 0.9), c);
    p.Ellipse(cx, cy - s * 0.25, s * 0.75, s * 0.45, c);
    p.Rect(int(cx - s * 0.8), int(cy - s * 0.25), int(s * 1.6), int(s * 0.5), Rgb{0, 0, 0}, 0);
}
void BuildButton(Picture& p, int hovered) {
    Disc(p, hovered ? kDeep : kPanel, hovered ? kInk : kDim);
    MushroomGlyph(p, p.w / 2.0, p.h / 2.0, p.w * 0.3, kInk);
}
void UpgradeButton(Picture& p, int hovered) {
    Disc(p, hovered ? kDeep : kPanel, hovered ? kGold : kDim);
    double c = p.w / 2.0;
    p.Rect(int(c - 4), int(c - p.w * 0.25), 8, int(p.w * 0.5), kGold);
    p.Rect(int(c - p.w * 0.25), int(c - 4), int(p.w * 0.5), 8, kGold);
}
void UpgradePoint(Picture& p, int) {
    double c = p.w / 2.0;
    for (int i = 0; i < 5; ++i) {
        double a0 = -kPi / 2 + i * 2 * kPi / 5;
        p.Triangle(c, c, c + std::cos(a0) * c * 0.95, c + std::sin(a0) * c * 0.95, c + std::cos(a0 + 0.63) * c * 0.4,
                   c + std::sin(a0 + 0.63) * c * 0.4, kGold);
        p.Triangle(c, c, c + std::cos(a0) * c * 0.95, c + std::sin(a0) * c * 0.95, c + std::cos(a0 - 0.63) * c * 0.4,
                   c + std::sin(a0 - 0.63) * c * 0.4, kGold);
    }
}

// --- underground ---
// Smooth noise from -1 to 1 on a lattice of `cell` pixels that repeats every
// `period` pixels (a multiple of `cell`) in x and y.
double SmoothNoise(uint32_t seed, double x, double y, int cell, int period) {
    const int n = period / cell;
    const double gx = x / cell, gy = y / cell;
    const int x0 = int(std::floor(gx)), y0 = int(std::floor(gy));
    auto corner = [&](int i, int j) { return Wrapped(seed, ((i % n) + n) % n, ((j % n) + n) % n, n); };
    auto ease = [](double t) { return t * t * (3 - 2 * t); };
    const double tx = ease(gx - x0), ty = ease(gy - y0);
    const double top = corner(x0, y0) + (corner(x0 + 1, y0) - corner(x0, y0)) * tx;
    const double bottom = corner(x0, y0 + 1) + (corner(x0 + 1, y0 + 1) - corner(x0, y0 + 1)) * tx;
    return top + (bottom - top) * ty;
}
// A soil fill that tiles with itself and with the other variants of its tier:
// the tier's own pattern runs through every edge, and the variant's pattern
// (clods, grit and pale flecks) fades in only away from the edges.
void SoilFill(Picture& p, Rgb base, uint32_t tierSeed, uint32_t variantSeed) {
    auto fade = [](double d) { return std::clamp((d - 4.0) / 10.0, 0.0, 1.0); };
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const double shared = SmoothNoise(tierSeed, x, y, 16, 64) * 0.07 + SmoothNoise(tierSeed + 7, x, y, 4, 64) * 0.05;
            const double w = fade(std::min(x, p.w - 1 - x)) * fade(std::min(y, p.h - 1 - y));
            const double own = SmoothNoise(variantSeed * 13 + 5, x, y, 8, 64) * 0.09 + SmoothNoise(variantSeed * 13 + 6, x, y, 2, 64) * 0.04;
            double f = 1.0 + shared + w * own;
            const double grit = Wrapped(variantSeed * 31 + 2, x, y, 64);
            if (w > 0.5 && grit > 0.985) f *= 0.72;        // dark grit
            else if (w > 0.5 && grit < -0.992) f *= 1.28;  // pale flecks
            const double warm = 1.0 + 0.04 * SmoothNoise(tierSeed + 11, x, y, 32, 64);
            Rgb c = Shade(base, f);
            p.Set(x, y, Rgb{uint8_t(std::clamp(int(c.r * warm), 0, 255)), c.g, uint8_t(std::clamp(int(c.b / warm), 0, 255))});
        }
}
// The strip along a band boundary: darker packed soil with a ragged lower
// edge, repeating every 64 pixels so that it tiles left to right.
void SoilEdge(Picture& p, Rgb base, uint32_t seed) {
    for (int x = 0; x < p.w; ++x) {
        const double wave = 0.5 + 0.3 * SmoothNoise(seed * 7 + 1, x, 0, 16, 64) + 0.2 * SmoothNoise(seed * 7 + 2, x, 0, 4, 64);
        const double depth = p.h * (0.35 + 0.6 * std::clamp(wave, 0.0, 1.0));
        for (int y = 0; y < p.h && y < depth + 1; ++y) {
            const double cover = std::min(1.0, depth - y);  // soft lower edge
            const double f = 0.74 + 0.06 * SmoothNoise(seed * 7 + 3, x, y, 4, 64) + (y == 0 ? 0.08 : 0.0);
            p.Set(x, y, Shade(base, f), uint8_t(255 * std::max(0.0, cover)));
        }
    }
}
void Specks(Picture& p, Rgb base, uint32_t seed) {
    int s = p.h;
    Dice d(seed);
    for (int cell = 0; cell < p.w / s; ++cell)
        for (int i = 0; i < 3; ++i) {
            double r = s * (0.05 + 0.08 * d.Unit());
            p.Ellipse(cell * s + s * (0.2 + 0.6 * d.Unit()), s * (0.2 + 0.6 * d.Unit()), r * 1.3, r,
                      Shade(base, 0.6 + 0.5 * d.Unit()), 230);
        }
}
void StoneSheet(Picture& p, int) {
    for (int tr = 0; tr < 7; ++tr)
        for (int tc = 0; tc < 7; ++tc)
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 48; ++x)
                    p.Set(tc * 64 + x, tr * 64 + y,
                          Shade(kStone, 0.9 + 0.1 * Wrapped(tr * 7 + tc, x / 3, y / 3, 16) - 0.15 * (y > 40)));
}
void LooseStones(Picture& p, int) {
    // Seven pebbles, separated by fully transparent columns.
    const int widths[7] = {22, 30, 26, 38, 24, 34, 28};
    int x = 2;
    for (int i = 0; i < 7; ++i) {
        double rx = widths[i] / 2.0, ry = std::min(p.h / 2.0 - 1, rx * 0.75);
        p.Ellipse(x + rx, p.h / 2.0, rx, ry, Shade(kStone, 1.1 - 0.05 * i));
        p.Ellipse(x + rx * 0.8, p.h / 2.0 - ry * 0.3, rx * 0.4, ry * 0.3, Shade(kStone, 1.3));
        x += widths[i] + 4;
    }
}
void Salt(Picture& p, int) {
    Dice d(uint32_t(p.h));
    for (int cell = 0; cell < p.h / p.w; ++cell) {
        double s = p.w, y0 = cell * s;
        for (int i = 0; i < 3; ++i) {
            double cx = s * (0.3 + 0.4 * d.Unit()), cy = y0 + s * (0.35 + 0.3 * d.Unit()), r = s * 0.2;
            p.Triangle(cx - r, cy, cx, cy - r * 1.2, cx + r, cy, kWhite);
            p.Triangle(cx - r, cy, cx + r, cy, cx, cy + r, Shade(kWhite, 0.82));
        }
    }
}
const Box kLakes[3] = {{0, 0, 351, 0}, {351, 0, 274, 0}, {625, 0, 176, 0}};
const Box kLakeBodies[3] = {{42, 27, 247, 143}, {41, 55, 154, 85}, {38, 65, 93, 51}};
void LakeShapes(Picture& p, Rgb c, uint8_t alpha, double grow) {
    for (int i = 0; i < 3; ++i) {
        const Box& b = kLakeBodies[i];
        double cx = kLakes[i].l + b.l + b.w / 2.0, cy = b.t + b.h / 2.0;
        double rx = b.w / 2.0 * grow, ry = b.h / 2.0 * grow;
        for (int y = 0; y < p.h; ++y)
            for (int x = kLakes[i].l; x < kLakes[i].l + kLakes[i].w; ++x) {
                double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
                // Flat water line on top: the upper half is a wide box.
                if (y + 0.5 >= b.t - 4 && (dy < 0 ? std::fabs(dx) <= 1.0 : dx * dx + dy * dy <= 1.0))
                    p.Set(x, y, Shade(c, 1.0 - 0.25 * (y - b.t) / p.h), alpha);
            }
    }
}
void Flare(Picture& p, int) {
    int fw = p.w / 3;
    for (int f = 0; f < 3; ++f) {
        double c = fw * f + fw / 2.0, m = p.h / 2.0, s = 2 + f * 2;
        p.Rect(int(c - s), int(m), int(2 * s), 1, kInk, 220);
        p.Rect(int(c), int(m - s / 2), 1, int(s), kInk, 220);
        p.Set(int(c), int(m), kWhite);
    }
}
void WaterEdge(Picture& p, int) {
    for (int x = 0; x < p.w; ++x)
        for (int y = 0; y < p.h; ++y) p.Set(x, y, y == 3 ? kInk : Shade(kWater, 1.2 - 0.05 * y), y == 3 ? 230 : 160);
}

// --- surface ---
void Sky(Picture& p, int) {
    for (int y = 0; y < p.h; ++y) {
        double t = double(y) / (p.h - 1);
        Rgb c{uint8_t(112 + 70 * t), uint8_t(134 + 62 * t), uint8_t(132 + 50 * t)};
        for (int x = 0; x < p.w; ++x) p.Set(x, y, c);
    }
}
void ForestLayer(Picture& p, Rgb c, uint32_t seed, int count, double scale) {
    Dice d(seed);
    for (int i = 0; i < count; ++i) {
        double x = d.Unit() * p.w, top = p.h * (0.15 + 0.35 * d.Unit() / scale), tw = 6 + 10 * scale * d.Unit();
        double cr = 30 + 40 * scale * d.Unit();
        for (int k = -1; k <= 1; ++k) {  // drawn on both sides so the layer wraps
            double cx = x + k * p.w;
            p.Rect(int(cx - tw / 2), int(top), int(tw), p.h - int(top), c);
            p.Ellipse(cx, top + cr * 0.6, cr * 0.8, cr * 1.2, Shade(c, 1.08));
        }
    }
    p.Rect(0, p.h - 30, p.w, 30, Shade(c, 0.9));
}
void Bush(Picture& p, Box b, uint32_t seed) {
    Dice d(seed);
    int n = std::max(2, b.w / 25);
    for (int i = 0; i < n; ++i) {
        double cx = b.l + b.w * (i + 0.5) / n, r = std::min(b.h * 0.55, b.w / double(n) * 0.9);
        p.Ellipse(cx, b.t + b.h - r * 0.8, r, r * 0.8 * (0.8 + 0.4 * d.Unit()), Shade(Rgb{58, 82, 62}, 0.9 + 0.2 * d.Unit()));
    }
    p.Rect(b.l, b.t + b.h - 3, b.w, 3, Rgb{44, 62, 48});
}
void Plant(Picture& p, Box b) {
    double cx = b.l + b.w / 2.0;
    p.Line(cx, b.t + b.h - 1, cx, b.t + 2, std::max(2.0, b.w / 6.0), Rgb{80, 108, 74});
    for (int i = 1; i <= 3; ++i) {
        double y = b.t + b.h * i / 4.0;
        p.Line(cx, y, b.l + 1, y - b.h * 0.1, 2, Rgb{96, 124, 84});
        p.Line(cx, y, b.l + b.w - 2, y - b.h * 0.15, 2, Rgb{96, 124, 84});
    }
}
void DecorTree(Picture& p, Box b) {
    double cx = b.l + b.w / 2.0;
    p.Rect(int(cx - b.w * 0.07), b.t + b.h / 3, std::max(3, int(b.w * 0.14)), b.h - b.h / 3, Rgb{52, 60, 50});
    p.Ellipse(cx, b.t + b.h * 0.3, b.w / 2.0, b.h * 0.3, Rgb{56, 78, 60});
}
void Roots(Picture& p, Box b, int ax) {
    Dice d(uint32_t(b.l * 31 + b.t));
    for (int i = 0; i < 7; ++i) {
        double ex = b.l + b.w * (0.05 + 0.9 * i / 6.0), ey = b.t + b.h * (0.5 + 0.48 * d.Unit());
        double mx = (b.l + ax + ex) / 2, my = b.t + (ey - b.t) * 0.3;
        p.Line(b.l + ax, b.t, mx, my, 9 - i % 3 * 2, Rgb{92, 74, 58});
        p.Line(mx, my, ex, ey, 4, Rgb{92, 74, 58});
    }
}
void Stumps(Picture& p, int) {
    const int strips[4][2] = {{4, 150}, {199, 149}, {387, 361}, {786, 474}};
    Rgb bark{96, 84, 68};
    for (int i = 0; i < 2; ++i) {
        int l = strips[i][0], w = strips[i][1];
        p.Rect(l + w / 2 - 38, p.h - 70, 76, 70, bark);
        p.Ellipse(l + w / 2.0, p.h - 70, 38, 8, Rgb{150, 130, 100});
        p.Triangle(l + 10, p.h, l + w / 2.0 - 30, p.h - 30, l + w / 2.0 - 30, p.h, bark);
        p.Triangle(l + w - 10, p.h, l + w / 2.0 + 30, p.h - 30, l + w / 2.0 + 30, p.h, bark);
    }
    p.Line(387 + 20, p.h - 20, 387 + 340, p.h - 60, 40, bark);  // fallen tree
    p.Rect(786 + 10, p.h - 44, 454, 44, bark);                    // log
    p.Ellipse(786 + 12, p.h - 22, 10, 22, Rgb{150, 130, 100});
}
void BigTree(Picture& p, uint32_t seed, int xo) {
    Dice d(seed);
    Rgb bark{72, 66, 58};
    for (int y = 200; y < p.h; ++y) {
        double half = 18 + 10.0 * (y - 200) / (p.h - 200) + (y > p.h - 40 ? (y - p.h + 40) * 0.8 : 0);
        for (int x = int(xo - half); x <= int(xo + half); ++x) p.Set(x, y, Shade(bark, 0.9 + 0.1 * Wrapped(seed, x, y / 6, 64)));
    }
    for (int i = 0; i < 5; ++i)
        p.Ellipse(xo + (d.Unit() - 0.5) * p.w * 0.5, 60 + d.Unit() * 160, p.w * 0.3, 70, Shade(Rgb{50, 72, 56}, 0.9 + 0.2 * d.Unit()));
    p.Line(xo, 320, xo - 70, 250, 10, bark);
    p.Line(xo, 380, xo + 80, 300, 9, bark);
}
void SmallTree(Picture& p, uint32_t seed, int xo) {
    Rgb bark{80, 72, 60};
    p.Rect(xo - 6, p.h / 3, 12, p.h - p.h / 3, bark);
    p.Ellipse(xo, p.h * 0.3, p.w * 0.42, p.h * 0.28, Shade(Rgb{62, 88, 64}, 0.9 + 0.05 * seed));
}
void Turf(Picture& p, int) {
    Dice d(5);
    p.Rect(0, p.h - 8, p.w, 8, Rgb{52, 70, 48});
    for (int i = 0; i < p.w; i += 2) {
        double hgt = 6 + d.Unit() * (p.h - 8);
        p.Line(i, p.h - 6, i + (d.Unit() - 0.5) * 4, p.h - 6 - hgt, 1.5, Shade(Rgb{78, 104, 66}, 0.85 + 0.3 * d.Unit()));
    }
}

// --- mushrooms ---
struct ShroomLook {
    Rgb cap, stem;
};
void Shroom(Picture& p, int left, int cellW, Box box, ShroomLook look, double vary) {
    double cx = left + box.l + box.w / 2.0 + vary;
    double stemW = std::max(3.0, box.w * 0.28), capH = box.h * 0.4;
    for (int y = box.t + int(capH * 0.6); y < box.t + box.h; ++y)
        for (int x = int(cx - stemW / 2); x < int(cx + stemW / 2); ++x)
            if (x >= left && x < left + cellW) p.Set(x, y, look.stem);
    for (int y = box.t; y < box.t + int(capH); ++y) {
        double t = (y - box.t + 0.5) / capH, half = box.w / 2.0 * std::sqrt(std::max(0.0, 1 - (1 - t) * (1 - t)));
        for (int x = int(cx - half); x < int(cx + half); ++x)
            if (x >= left && x < left + cellW) p.Set(x, y, look.cap);
    }
}
std::function<void(Picture&, int)> ShroomSheet(int cells, Box box, ShroomLook look, std::map<int, int> shift = {}) {
    return [=](Picture& p, int) {
        int cw = std::max(1, p.w / cells);
        for (int c = 0; c < cells; ++c) {
            int left = c * cw + (shift.count(c) ? shift.at(c) : 0);
            Shroom(p, left, std::min(cw, p.w - left), box, look, (c % 2 ? -2 : 1));
        }
    };
}
void Consumptor(Picture& p, int) {
    int cw = p.w / 2;
    for (int v = 0; v < 2; ++v) {
        // A bracket fungus growing out of a trunk on the cell's far side.
        double attach = v == 0 ? cw * v + cw - 2 : cw * v + 2;
        for (int i = 0; i < 3; ++i)
            p.Ellipse(attach, 12 + i * 12, 22 - i * 3, 6, Shade(Rgb{206, 170, 120}, 1.0 - 0.08 * i));
        p.Rect(v == 0 ? 0 : cw, 0, 1, 1, kWhite, 0);
    }
    for (int y = 0; y < p.h; ++y) p.At(cw - 1, y)[3] = 0, p.At(cw, y)[3] = 0;
}
void SmallShrooms(Picture& p, Rgb cap) {
    int cw = p.w / 9;
    for (int c = 0; c < 9; ++c) {
        double s = (c + 1) / 9.0;
        Shroom(p, c * cw, cw, Box{int(cw * (0.5 - 0.35 * s)), int(p.h * (1 - s)), std::max(2, int(cw * 0.7 * s)), std::max(2, int(p.h * s))},
               ShroomLook{cap, kInk}, 0);
    }
}

// --- animals ---
void Hedgehog(Picture& p, int) {
    int fw = p.w / 8;
    for (int f = 0; f < 8; ++f) {
        double l = f * fw, step = std::sin(f * kPi / 4) * 4;
        p.Ellipse(l + fw * 0.55, p.h * 0.6, fw * 0.38, p.h * 0.35, Rgb{96, 82, 66});  // spines
        for (int k = 0; k < 9; ++k) p.Line(l + fw * 0.25 + k * 6, p.h * 0.4, l + fw * 0.3 + k * 6, p.h * 0.18, 2, Rgb{70, 58, 48});
        p.Ellipse(l + fw * 0.2, p.h * 0.72, fw * 0.16, p.h * 0.15, Rgb{170, 150, 120});  // snout faces left
        p.Set(int(l + fw * 0.06), int(p.h * 0.7), kPanel);
        p.Rect(int(l + fw * 0.35 + step), int(p.h * 0.85), 5, p.h - int(p.h * 0.85), Rgb{70, 58, 48});
        p.Rect(int(l + fw * 0.7 - step), int(p.h * 0.85), 5, p.h - int(p.h * 0.85), Rgb{70, 58, 48});
    }
}
void Boar(Picture& p, int) {
    int fw = p.w / 6;
    for (int f = 0; f < 6; ++f) {
        double l = f * fw, step = std::sin(f * kPi / 3) * 8;
        p.Ellipse(l + fw * 0.55, p.h * 0.5, fw * 0.35, p.h * 0.28, Rgb{84, 70, 60});
        p.Ellipse(l + fw * 0.18, p.h * 0.55, fw * 0.16, p.h * 0.16, Rgb{84, 70, 60});
        p.Ellipse(l + fw * 0.05, p.h * 0.6, fw * 0.05, p.h * 0.07, Rgb{150, 120, 110});  // snout at the leading edge
        for (int leg = 0; leg < 2; ++leg) {
            double lx = l + fw * (0.35 + 0.4 * leg) + (leg ? -step : step);
            p.Line(lx, p.h * 0.7, lx, p.h - 2, 7, Rgb{64, 54, 46});
        }
    }
}
void Squirrel(Picture& p, int) {
    int fw = p.w / 9;
    Rgb fur{176, 104, 64};
    for (int f = 0; f < 9; ++f) {
        double l = f * fw, sway = std::sin(f * 2 * kPi / 9) * 4;
        p.Ellipse(l + 60 + sway, 40, 14, 30, Shade(fur, 1.1));  // tail, its tip near y 13
        p.Ellipse(l + 51, 95, 16, 28, fur);                   // body around the pivot
        p.Ellipse(l + 40, 128, 11, 12, fur);                  // head, down
        p.Ellipse(l + 34, 138, 3, 2, kPanel);                 // mouth
        p.Line(l + 62, 110, l + 72, 118 + sway, 4, Shade(fur, 0.8));  // paw at the grip line
    }
}
void Crow(Picture& p, int) {
    const int claw[9][2] = {{74, 83}, {70, 82}, {70, 80}, {70, 77}, {76, 95}, {76, 81}, {74, 79}, {74, 81}, {74, 83}};
    int fw = p.w / 9;
    Rgb black{30, 32, 34};
    for (int f = 0; f < 9; ++f) {
        double l = f * fw, wing = std::sin(f * kPi / 4) * 20;
        p.Ellipse(l + 60, 55, 24, 14, black);
        p.Ellipse(l + 32, 48, 10, 9, black);                               // head faces left
        p.Triangle(l + 23, 46, l + 23, 52, l + 12, 50, Rgb{70, 66, 60});  // beak
        p.Triangle(l + 52, 50, l + 72, 50, l + 66, 30 - wing, Shade(black, 1.3));
        p.Line(l + 62, 64, l + claw[f][0], claw[f][1], 3, Rgb{70, 66, 60});
        p.Ellipse(l + claw[f][0] + 0.5, claw[f][1] + 0.5, 3, 3, Rgb{70, 66, 60});
    }
}

// --- leaves ---
void Leaf(Picture& p, double cx, double cy, double r, double turn, Rgb c) {
    double w = std::max(1.5, r * 0.5 * std::fabs(std::cos(turn)));
    p.Ellipse(cx, cy, w, r, c);
    p.Line(cx, cy + r * 0.9, cx, cy + r + 3, 2, c);
}
std::function<void(Picture&, int)> LeafStrip(int frames, double from, double to, Rgb c) {
    return [=](Picture& p, int) {
        int fw = p.w / frames;
        for (int f = 0; f < frames; ++f) {
            double t = frames == 1 ? 0 : double(f) / (frames - 1);
            Leaf(p, f * fw + fw / 2.0, p.h / 2.0 - 3, fw * 0.38, from + (to - from) * t, c);
        }
    };
}

// --- caves, icons, bones ---
void Cave(Picture& p, Rgb glow, double cx) {
    Rgb rock{64, 58, 54};
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) p.Set(x, y, Shade(rock, 0.9 + 0.1 * Wrapped(3, x / 5, y / 5, 64)));
    p.Hole(cx, 118, p.w * 0.42, 80);
    for (int i = 0; i < 5; ++i) MushroomGlyph(p, cx - 80 + i * 40, 150 - (i % 2) * 12, 14, glow);
    // Ground bits of the glow mushrooms stay below the solid threshold.
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            uint8_t* px = p.At(x, y);
            if (px[0] == glow.r && px[1] == glow.g && px[2] == glow.b) px[3] = 200;
        }
}
void Bones(Picture& p, int) {
    double h = p.h, w = p.w;
    p.Ellipse(w * 0.16, h * 0.4, w * 0.12, h * 0.22, kBone);
    p.Ellipse(w * 0.14, h * 0.38, w * 0.03, h * 0.05, kBone, 0);
    p.Line(w * 0.28, h * 0.45, w * 0.92, h * 0.5, std::max(2.0, h * 0.08), kBone);
    for (int i = 0; i < 6; ++i) {
        double x = w * (0.36 + i * 0.08);
        p.Line(x, h * 0.47, x - w * 0.02, h * 0.85, std::max(1.5, h * 0.04), kBone);
    }
}
void Ufo(Picture& p, int) {
    p.Ellipse(p.w / 2.0, p.h * 0.6, p.w * 0.48, p.h * 0.2, kBone);
    p.Ellipse(p.w / 2.0, p.h * 0.42, p.w * 0.2, p.h * 0.22, Shade(kBone, 0.9));
    for (int i = 0; i < 5; ++i) p.Ellipse(p.w * (0.2 + 0.15 * i), p.h * 0.62, 6, 6, Shade(kBone, 0.7));
}

// --- progression ---
void Planet(Picture& p, int) {
    const double cx = 668, cy = 618, r = 540;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            double dx = x + 0.5 - cx, dy = y + 0.5 - cy, d = std::hypot(dx, dy);
            if (d > r) continue;
            double light = 0.75 + 0.25 * (-(dx + dy) / (r * 1.42));
            double land = Wrapped(9, x / 40, y / 40, 64) > 0.2 ? 1 : 0;
            p.Set(x, y, Shade(land ? Rgb{150, 178, 140} : Rgb{120, 150, 160}, light));
        }
}
void MagicMushrooms(Picture& p, int) {
    const Rgb kinds[5] = {{110, 170, 230}, {176, 92, 255}, {230, 90, 80}, {120, 210, 120}, {240, 220, 110}};
    for (int i = 0; i < 5; ++i)
        Shroom(p, 20 + i * 94, 90, Box{10, 40 + (i % 2) * 20, 70, 120 - (i % 2) * 20}, ShroomLook{kinds[i], kInk}, 0);
}
void CameraTutor(Picture& p, int sub) {
    double cx = p.w / 2.0, cy = p.h / 2.0, shift = (sub - 1.5) * 10;
    p.Rect(int(cx - 26), int(cy - 16), 52, 32, kInk, 230);
    p.Ellipse(cx, cy, 11, 11, kPanel);
    p.Triangle(cx - 60 + shift, cy, cx - 44 + shift, cy - 10, cx - 44 + shift, cy + 10, kInk);
    p.Triangle(cx + 60 + shift, cy, cx + 44 + shift, cy - 10, cx + 44 + shift, cy + 10, kInk);
}
void Hand(Picture& p, int frame) {
    double press = std::sin(frame * kPi / 14) * 6;  // the finger taps over the 28 frames
    Rgb skin{236, 222, 204};
    p.Line(10, 6 + press, 22, 30 + press, 9, skin);  // the index finger; its tip is the origin
    p.Ellipse(32, 44 + press, 18, 16, skin);
    p.Ellipse(10, 6 + press, 4, 4, skin);
}

}  // namespace

std::vector<SpriteSpec> GameSprites() {
    std::vector<SpriteSpec> s(149 + 13);
    for (int i = 0; i < int(s.size()); ++i) {
        s[size_t(i)].index = i;
        s[size_t(i)].name = "spr_unused_" + std::to_string(i);
    }
    auto put = [&](int i, std::string name, int w, int h, int xo, int yo, std::function<void(Picture&, int)> paint) {
        SpriteSpec& e = s[size_t(i)];
        e.name = std::move(name), e.w = w, e.h = h, e.xOrigin = xo, e.yOrigin = yo, e.paint = std::move(paint);
        return &e;
    };
    // A sprite drawn from its SVG file under game/data/art/.
    auto art = [&](int i, std::string name, int w, int h, int xo, int yo, std::string file) {
        SpriteSpec* e = put(i, std::move(name), w, h, xo, yo, nullptr);
        e->art = std::move(file);
        return e;
    };
    using P = std::function<void(Picture&, int)>;
    auto fixed = [](void (*f)(Picture&, int), int arg) { return P([=](Picture& p, int) { f(p, arg); }); };

    // HUD: origin top-left everywhere.
    art(0, "spr_food_icon", 100, 100, 0, 0, "food_icon.svg");
    art(9, "spr_camera_left", 80, 80, 0, 0, "camera_left.svg");
    art(74, "spr_camera_home", 80, 80, 0, 0, "camera_home.svg");
    art(10, "spr_camera_right", 80, 80, 0, 0, "camera_right.svg");
    art(70, "spr_build_bar", 1237, 123, 0, 0, "build_bar.svg");
    art(81, "spr_build_button", 124, 122, 0, 0, "build_button_0.svg");
    art(82, "spr_build_button_hover", 124, 122, 0, 0, "build_button_1.svg");
    art(149, "spr_top_tab", 160, 80, 0, 0, "top_tab.svg");
    art(150, "spr_upgrades_button", 96, 96, 0, 0, "upgrades_button_0.svg");
    art(151, "spr_upgrades_button_hover", 96, 96, 0, 0, "upgrades_button_1.svg");
    art(152, "spr_upgrade_point", 100, 100, 0, 0, "upgrade_point.svg");
    art(153, "spr_top_bar", 1920, 40, 0, 0, "top_bar.svg");
    art(158, "spr_water_icon", 100, 100, 0, 0, "water_icon.svg");

    // Soil: fills, band edges (fill - 1) and specks, per tier and variant.
    const int fills[3][4] = {{88, 90, 92, 94}, {39, 41, 43, 45}, {27, 29, 31, 33}};
    const int specks[3][4] = {{47, 48, 49, 50}, {34, 35, 36, 37}, {22, 23, 24, 25}};
    const char* tiers[3] = {"plain", "dense", "deep"};
    const Rgb soil[3] = {{96, 82, 66}, {82, 76, 70}, {58, 52, 54}};
    for (int t = 0; t < 3; ++t)
        for (int v = 0; v < 4; ++v) {
            std::string tag = std::string(tiers[t]) + "_" + char('a' + v);
            Rgb c = soil[t];
            uint32_t seed = uint32_t(t * 4 + v + 1), tierSeed = uint32_t(100 + t);
            put(fills[t][v], "spr_soil_" + tag, 64, 64, 0, 0, [=](Picture& p, int) { SoilFill(p, c, tierSeed, seed); });
            put(fills[t][v] - 1, "spr_soil_edge_" + tag, 64, 12, 0, 0, [=](Picture& p, int) { SoilEdge(p, c, seed); });
            put(specks[t][v], "spr_specks_" + tag, 96, 24, 0, 0, [=](Picture& p, int) { Specks(p, c, seed); });
        }
    put(62, "spr_hard_soil", 64, 64, 0, 0, [](Picture& p, int) { SoilFill(p, Rgb{70, 62, 56}, 40, 41); });
    put(106, "spr_stone_tiles", 448, 448, 0, 0, StoneSheet);
    put(107, "spr_loose_stones", 256, 32, 0, 0, LooseStones);
    put(58, "spr_salt_small", 32, 96, 16, 16, Salt);
    put(57, "spr_salt_medium", 32, 96, 16, 16, Salt);
    put(56, "spr_salt_large", 32, 96, 16, 16, Salt);
    put(157, "spr_lake_sheet", 801, 180, 0, 0, [](Picture& p, int) { LakeShapes(p, kWater, 235, 1.45); });
    put(156, "spr_lake_basin", 801, 180, 0, 0, [](Picture& p, int) { LakeShapes(p, Rgb{66, 56, 48}, 255, 1.55); });
    put(155, "spr_water_flare", 48, 16, 0, 0, Flare);
    put(154, "spr_water_edge", 32, 6, 0, 0, WaterEdge);

    // Surface.
    put(2, "spr_sky", 16, 480, 0, 0, Sky);
    put(3, "spr_forest_far", 512, 480, 0, 0, [](Picture& p, int) { ForestLayer(p, Rgb{84, 104, 96}, 3, 14, 0.6); });
    put(4, "spr_forest_middle", 512, 480, 0, 0, [](Picture& p, int) { ForestLayer(p, Rgb{58, 78, 68}, 4, 9, 0.8); });
    put(5, "spr_forest_near", 512, 480, 0, 0, [](Picture& p, int) { ForestLayer(p, Rgb{36, 52, 44}, 5, 6, 1.0); });
    art(8, "spr_bushes", 788, 222, 0, 0, "bushes.svg");
    art(59, "spr_plants", 506, 109, 0, 0, "plants.svg");
    art(113, "spr_decor_trees_a", 766, 367, 0, 0, "decor_trees_a.svg");
    art(114, "spr_decor_trees_b", 1075, 492, 0, 0, "decor_trees_b.svg");
    art(80, "spr_tree_roots", 884, 740, 0, 0, "tree_roots.svg");
    art(108, "spr_stumps", 1260, 160, 0, 0, "stumps.svg");
    art(110, "spr_tree01", 320, 720, 160, 720, "tree01.svg");
    art(111, "spr_tree02", 320, 720, 160, 720, "tree02.svg");
    art(112, "spr_tree03", 320, 720, 160, 720, "tree03.svg");
    art(116, "spr_small_tree01", 100, 220, 50, 220, "small_tree01.svg");
    art(117, "spr_small_tree02", 100, 240, 50, 240, "small_tree02.svg");
    art(118, "spr_small_tree03", 140, 280, 70, 280, "small_tree03.svg");

    // Mushrooms: 64-pixel cells, one origin per sheet at the foot.
    art(95, "sporeshroom", 128, 64, 22, 64, "sporeshroom.svg");
    art(77, "predatorshroom", 128, 64, 31, 60, "predatorshroom.svg");
    art(54, "explosiveshroom", 128, 64, 24, 48, "explosiveshroom.svg");
    art(53, "explosiveshroom_used", 128, 64, 24, 48, "explosiveshroom_used.svg");
    art(115, "watershroom", 64, 64, 32, 64, "watershroom.svg");
    art(46, "diggershroom", 128, 64, 31, 64, "diggershroom.svg");
    art(105, "stinkyshroom", 192, 64, 23, 57, "stinkyshroom.svg");
    art(52, "experienceshroom", 128, 64, 22, 64, "experienceshroom.svg");
    art(20, "consumptorshroom", 96, 48, 24, 24, "consumptorshroom.svg");
    art(75, "spr_origin_shroom", 200, 160, 100, 160, "origin_shroom.svg");
    art(83, "spr_knot_shrooms_a", 180, 20, 10, 20, "knot_shrooms_a.svg");
    art(85, "spr_knot_shrooms_b", 180, 20, 10, 20, "knot_shrooms_b.svg");
    art(55, "spr_fly", 8, 8, 4, 4, "fly.svg");
    art(159, "spr_water_drop", 8, 12, 4, 6, "water_drop.svg");

    // Animals: frames side by side, facing left.
    put(63, "spr_hedgehog", 720, 60, 0, 0, Hedgehog);
    put(7, "spr_boar", 720, 80, 0, 0, Boar);
    put(104, "spr_squirrel", 810, 150, 0, 0, Squirrel);
    put(21, "spr_crow", 900, 110, 0, 0, Crow);

    // Leaves: white silhouettes and the foreground leaf.
    put(69, "spr_leaf_face0", 48, 48, 0, 0, LeafStrip(1, 0, 0, kWhite));
    put(64, "spr_leaf_face1", 48, 48, 0, 0, LeafStrip(1, kPi, kPi, kWhite));
    put(66, "spr_leaf_turn01", 384, 48, 0, 0, LeafStrip(8, 0, kPi, kWhite));
    put(65, "spr_leaf_turn10", 384, 48, 0, 0, LeafStrip(8, kPi, 2 * kPi, kWhite));
    put(67, "spr_leaf_flip", 672, 48, 0, 0, LeafStrip(14, 0, kPi, Rgb{150, 160, 90}));

    // Caves and perk icons, per kind: blue, purple, red, green, yellow.
    const struct { int cave, icon, width; const char* kind; Rgb glow; } caves[5] = {
        {13, 6, 436, "blue", {110, 170, 230}}, {15, 78, 508, "purple", {176, 92, 255}},
        {16, 79, 436, "red", {230, 90, 80}},   {14, 61, 436, "green", {120, 210, 120}},
        {17, 161, 508, "yellow", {240, 220, 110}}};
    for (const auto& c : caves) {
        Rgb glow = c.glow;
        double cx = c.width == 508 ? 280 : 190;
        put(c.cave, std::string("spr_cave_") + c.kind, c.width, 240, 0, 0, [=](Picture& p, int) { Cave(p, glow, cx); });
        put(c.icon, std::string("spr_perk_") + c.kind, 44, 44, 22, 22, [=](Picture& p, int) {
            p.Ellipse(22, 22, 21, 21, kPanel);
            MushroomGlyph(p, 22, 24, 16, glow);
        });
    }
    const struct { int index, w, h; const char* name; } bones[8] = {
        {100, 60, 40, "squirrel"}, {98, 56, 36, "hedgehog"}, {96, 60, 40, "crow"}, {99, 80, 44, "pig"},
        {102, 90, 48, "wolf"},     {97, 110, 60, "elk"},     {101, 320, 180, "t_rex"}, {103, 240, 120, "ufo"}};
    for (const auto& b : bones) put(b.index, std::string("spr_bones_") + b.name, b.w, b.h, 0, 0, b.index == 103 ? P(Ufo) : P(Bones));

    // Progression and cinematic.
    put(51, "spr_planet", 1336, 1236, 0, 0, Planet);
    put(73, "spr_magic_mushrooms", 490, 184, 0, 0, MagicMushrooms);
    put(119, "trintrava1", 256, 24, 0, 0, Turf);
    SpriteSpec* tutor = put(120, "CAMERA_TUTOR", 160, 100, 80, 100, CameraTutor);
    tutor->subimages = 4;
    for (int f = 1; f <= 28; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "tutor_gribi_1_%05d", f);
        put(120 + f, name, 64, 64, 10, 6, [f](Picture& p, int) { Hand(p, f - 1); });
    }
    return s;
}

}  // namespace game_assets
