/*
 * Draws triangles and lines into a Picture and lays one picture over another. The shapes end in
 * Set, which clips and replaces the pixel, whereas Blit mixes colours by alpha.
 */
#include "game/data/assets/Picture.h"

#include <algorithm>
#include <cmath>

namespace game_assets {

void Picture::Triangle(double x0, double y0, double x1, double y1, double x2, double y2, Rgb c, uint8_t a) {
    int minX = int(std::floor(std::min({x0, x1, x2}))), maxX = int(std::ceil(std::max({x0, x1, x2})));
    int minY = int(std::floor(std::min({y0, y1, y2}))), maxY = int(std::ceil(std::max({y0, y1, y2})));
    auto edge = [](double ax, double ay, double bx, double by, double px, double py) {
        return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    };
    for (int y = minY; y <= maxY; ++y)
        for (int x = minX; x <= maxX; ++x) {
            double px = x + 0.5, py = y + 0.5;
            double e0 = edge(x0, y0, x1, y1, px, py), e1 = edge(x1, y1, x2, y2, px, py),
                   e2 = edge(x2, y2, x0, y0, px, py);
            // A pixel centre inside has three edge values of one sign; accepting either sign lets
            // the corners come in either order.
            if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0)) Set(x, y, c, a);
        }
}

void Picture::Line(double x0, double y0, double x1, double y1, double thickness, Rgb c, uint8_t a) {
    double len = std::hypot(x1 - x0, y1 - y0);
    // Discs are stamped about half a pixel apart, 21 for a length of 10. At least one step avoids
    // dividing by zero when both ends coincide. Overlaps do not build up a translucent line, since
    // Set replaces alpha.
    int steps = std::max(1, int(len * 2));
    for (int i = 0; i <= steps; ++i) {
        double t = double(i) / steps;
        Ellipse(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, thickness / 2, thickness / 2, c, a);
    }
}

void Picture::Blit(const Picture& src, int x, int y) {
    for (int yy = 0; yy < src.h; ++yy)
        for (int xx = 0; xx < src.w; ++xx) {
            const uint8_t* s = src.At(xx, yy);
            if (s[3] == 0 || !Inside(x + xx, y + yy)) continue;
            uint8_t* d = At(x + xx, y + yy);
            int sa = s[3], da = d[3];
            // White at alpha 128 over opaque black: oa = 128 + 127 = 255 and each colour is 255 *
            // 128 / 255 = 128. Over a clear pixel the source is copied unchanged.
            int oa = sa + da * (255 - sa) / 255;
            for (int k = 0; k < 3; ++k) d[k] = uint8_t((s[k] * sa + d[k] * da * (255 - sa) / 255) / std::max(oa, 1));
            d[3] = uint8_t(oa);
        }
}

}  // namespace game_assets
