// The sprite table. Most pictures are SVG files under game/data/art/; the
// textures that tile (soil fills, band edges, dirt specks, the sky, the
// parallax forest and the turf) are drawn here by code, on noise that
// repeats every 64 pixels so that they join without seams.
#include "game/data/assets/Sprites.h"

#include <algorithm>
#include <cmath>

namespace game_assets {
namespace {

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

// --- surface ---
void Sky(Picture& p, int) {
    for (int y = 0; y < p.h; ++y) {
        double t = double(y) / (p.h - 1);
        Rgb c{uint8_t(112 + 70 * t), uint8_t(134 + 62 * t), uint8_t(132 + 50 * t)};
        for (int x = 0; x < p.w; ++x) p.Set(x, y, c);
    }
}

// One parallax layer of forest silhouettes: firs (stacked tiers) and
// broadleaf crowns on thin trunks, lit a little from the left, over a bumpy
// band of undergrowth. Every shape is drawn again one layer width to either
// side, so the layer repeats without a seam.
void ForestLayer(Picture& p, Rgb c, uint32_t seed, int count, double scale) {
    Dice d(seed);
    const Rgb lit = Shade(c, 1.12), dark = Shade(c, 0.9);
    for (int i = 0; i < count; ++i) {
        const double x = d.Unit() * p.w, top = p.h * (0.12 + 0.4 * d.Unit()) / (0.6 + 0.4 * scale);
        const double spread = (26 + 34 * d.Unit()) * (0.7 + 0.5 * scale), tw = 3 + 6 * scale * (0.6 + 0.4 * d.Unit());
        const bool fir = d.Unit() < 0.55;
        for (int k = -1; k <= 1; ++k) {
            const double cx = x + k * p.w;
            p.Rect(int(cx - tw / 2), int(top + spread), int(tw), p.h - int(top + spread), dark);
            if (fir) {
                const int tiers = 4;
                for (int t = 0; t < tiers; ++t) {
                    const double ty = top + t * (p.h - top) * 0.16, half = spread * (0.35 + 0.65 * (t + 1) / tiers);
                    const double h = (p.h - top) * 0.24;
                    p.Triangle(cx, ty, cx + half, ty + h, cx - half, ty + h, c);
                    p.Triangle(cx, ty, cx - half * 0.1, ty + h, cx - half, ty + h, lit);
                }
            } else {
                p.Ellipse(cx, top + spread * 0.9, spread * 0.85, spread * 0.8, c);
                p.Ellipse(cx - spread * 0.45, top + spread * 1.2, spread * 0.5, spread * 0.45, c);
                p.Ellipse(cx + spread * 0.45, top + spread * 1.15, spread * 0.55, spread * 0.5, c);
                p.Ellipse(cx - spread * 0.25, top + spread * 0.7, spread * 0.4, spread * 0.35, lit);
            }
        }
    }
    for (int x = 0; x < p.w; ++x) {
        const double bump = 22 + 12 * SmoothNoise(seed * 3 + 1, x, 0, 32, p.w) + 5 * SmoothNoise(seed * 3 + 2, x, 0, 8, p.w);
        for (int y = p.h - int(bump); y < p.h; ++y) p.Set(x, y, dark);
    }
}

void Turf(Picture& p, int) {
    Dice d(5);
    p.Rect(0, p.h - 8, p.w, 8, Rgb{52, 70, 48});
    for (int i = 0; i < p.w; i += 2) {
        double hgt = 6 + d.Unit() * (p.h - 8);
        p.Line(i, p.h - 6, i + (d.Unit() - 0.5) * 4, p.h - 6 - hgt, 1.5, Shade(Rgb{78, 104, 66}, 0.85 + 0.3 * d.Unit()));
    }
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
    art(106, "spr_stone_tiles", 448, 448, 0, 0, "stone_tiles.svg");
    art(107, "spr_loose_stones", 256, 32, 0, 0, "loose_stones.svg");
    art(58, "spr_salt_small", 32, 96, 16, 16, "salt_small.svg");
    art(57, "spr_salt_medium", 32, 96, 16, 16, "salt_medium.svg");
    art(56, "spr_salt_large", 32, 96, 16, 16, "salt_large.svg");
    art(157, "spr_lake_sheet", 801, 180, 0, 0, "lake_water.svg");
    art(156, "spr_lake_basin", 801, 180, 0, 0, "lake_basin.svg");
    art(155, "spr_water_flare", 48, 16, 0, 0, "water_flare.svg");
    art(154, "spr_water_edge", 32, 6, 0, 0, "water_edge.svg");

    // Surface.
    put(2, "spr_sky", 16, 480, 0, 0, Sky);
    put(3, "spr_forest_far", 512, 480, 0, 0, [](Picture& p, int) { ForestLayer(p, Rgb{96, 116, 108}, 3, 16, 0.6); });
    put(4, "spr_forest_middle", 512, 480, 0, 0, [](Picture& p, int) { ForestLayer(p, Rgb{62, 82, 72}, 4, 11, 0.8); });
    put(5, "spr_forest_near", 512, 480, 0, 0, [](Picture& p, int) { ForestLayer(p, Rgb{34, 50, 42}, 5, 7, 1.0); });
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
    art(63, "spr_hedgehog", 720, 60, 0, 0, "hedgehog.svg");
    art(7, "spr_boar", 720, 80, 0, 0, "boar.svg");
    art(104, "spr_squirrel", 810, 150, 0, 0, "squirrel.svg");
    art(21, "spr_crow", 900, 110, 0, 0, "crow.svg");

    // Leaves: white silhouettes and the foreground leaf.
    art(69, "spr_leaf_face0", 48, 48, 0, 0, "leaf_face0.svg");
    art(64, "spr_leaf_face1", 48, 48, 0, 0, "leaf_face1.svg");
    art(66, "spr_leaf_turn01", 384, 48, 0, 0, "leaf_turn01.svg");
    art(65, "spr_leaf_turn10", 384, 48, 0, 0, "leaf_turn10.svg");
    art(67, "spr_leaf_flip", 672, 48, 0, 0, "leaf_flip.svg");

    // Caves and perk icons, per kind: blue, purple, red, green, yellow.
    const struct { int cave, icon, width; const char* kind; } caves[5] = {
        {13, 6, 436, "blue"}, {15, 78, 508, "purple"}, {16, 79, 436, "red"}, {14, 61, 436, "green"}, {17, 161, 508, "yellow"}};
    for (const auto& c : caves) {
        art(c.cave, std::string("spr_cave_") + c.kind, c.width, 240, 0, 0, std::string("cave_") + c.kind + ".svg");
        art(c.icon, std::string("spr_perk_") + c.kind, 44, 44, 22, 22, std::string("perk_") + c.kind + ".svg");
    }
    // Bones: small and large animals share two drawings stretched to their sizes.
    const struct { int index, w, h; const char* name; const char* file; } bones[8] = {
        {100, 60, 40, "squirrel", "bones_small.svg"}, {98, 56, 36, "hedgehog", "bones_small.svg"},
        {96, 60, 40, "crow", "bones_small.svg"},      {99, 80, 44, "pig", "bones_large.svg"},
        {102, 90, 48, "wolf", "bones_large.svg"},     {97, 110, 60, "elk", "bones_large.svg"},
        {101, 320, 180, "t_rex", "bones_t_rex.svg"},  {103, 240, 120, "ufo", "bones_ufo.svg"}};
    for (const auto& b : bones) art(b.index, std::string("spr_bones_") + b.name, b.w, b.h, 0, 0, b.file);

    // Progression and cinematic.
    art(51, "spr_planet", 1336, 1236, 0, 0, "planet.svg");
    art(73, "spr_magic_mushrooms", 490, 184, 0, 0, "magic_mushrooms.svg");
    put(119, "trintrava1", 256, 24, 0, 0, Turf);
    art(120, "CAMERA_TUTOR", 160, 200, 80, 200, "camera_tutor.svg")->subimages = 4;
    for (int f = 1; f <= 28; ++f) {
        char name[32], frame[32];
        std::snprintf(name, sizeof name, "tutor_gribi_1_%05d", f);
        std::snprintf(frame, sizeof frame, "pointing_hand.svg#f%02d", f);
        art(120 + f, name, 64, 64, 10, 6, frame);
    }
    return s;
}

}  // namespace game_assets
