// scr_logo: the logo model build. The letters are laid out on a bowed,
// fanned line (the outer ones larger, raised and leaning outwards), their
// strokes become ribbons, neighbours are bridged, and the word is decorated
// with thorns, wings, drips, a centre spike with its cross-bar and webs,
// every ornament born after the last letter is complete. All variation
// comes from logo_noise of the seed, so a text and seed give one model.
#include <cmath>

#include "game/scr_logo/scr_logo_internal.h"

namespace scr_logo {

namespace build {
VNL_STRING(space, " ");
VNL_STRING(arch, "logo_arch");
VNL_STRING(tilt, "logo_tilt");
VNL_STRING(size_spread, "logo_size_spread");
VNL_STRING(letter_advance, "logo_letter_advance");
VNL_STRING(nib, "logo_nib");
VNL_STRING(glyph_width, "logo_glyph_width");
VNL_STRING(bridges, "logo_bridges");
VNL_STRING(outline_columns, "logo_outline_columns");
VNL_STRING(edge_tolerance, "logo_edge_tolerance");
VNL_STRING(blade_flare, "logo_blade_flare");
VNL_STRING(thorn_width, "logo_thorn_width");
VNL_STRING(thorn_curl, "logo_thorn_curl");
VNL_STRING(drip_chance, "logo_drip_chance");
VNL_STRING(axis_reach, "logo_axis_reach");
VNL_STRING(web_per_letter, "logo_web_per_letter");
VNL_STRING(web_width, "logo_web_width");
VNL_STRING(web_length, "logo_web_length");
VNL_STRING(web_curl, "logo_web_curl");
VNL_STRING(web_inner_length, "logo_web_inner_length");
VNL_STRING(web_inner_density, "logo_web_inner_density");

// The leftmost (lx, ly) and rightmost (rx, ry) stroke points of one letter, between which the
// bridges are laid.
struct Span {
    double lx = 0, ly = 0, rx = 0, ry = 0, size = 1;
};
// A place on a ribbon where a thorn will grow. The roots are all gathered first, because the two
// outermost ones are needed again once every root has its own thorn.
struct ThornRoot {
    double x, y, dir, width, half, key;
};
// One vertical slice of the letters' outline. y grows downwards, so top is the smaller value;
// callers test has before they use top and bottom.
struct Column {
    double x, top, bottom;
    bool has;
};

// Copies the script's array into plain structs, so the loops that follow read doubles instead of
// runner values.
std::vector<Column> Outline(CInstance* self, CInstance* other, const RValue& model, double columns) {
    const vnl::Local cols = vnl::CallScript(self, other, vnl_Script_logo_outline, model, columns);
    std::vector<Column> out;
    const int64_t n = num::Length(self, other, cols);
    for (int64_t c = 0; c < n; ++c) {
        const vnl::Local oc = vnl::Item(cols, double(c));
        out.push_back({num::Member(oc, var_x), num::Member(oc, var_top), num::Member(oc, var_bottom),
                       vnl::Truth(vnl::GetOn(oc, var_has))});
    }
    return out;
}

}  // namespace build

// logo_build(text, seed): a new LogoModel.
VNL_SCRIPT(logo_build) {
    using namespace build;
    VNL_LINE(1);
    const double seed = vnl::Real(VNL_ARG(1));
    vnl::Local model = VNL_NEW(row_LogoModel);
    auto V = [&](const vnl::ConstString& key) { return num::Vis(self, other, key); };
    auto Noise = noise::Noise;

    VNL_LINE(2);
    const vnl::Local glyphs = vnl::GetGlobal(var_logo_glyphs);
    std::vector<vnl::Local> kept;  // a glyph, or undefined for a space
    int n = 0;
    const double length = vnl::Real(VNL_CALL(string_length, VNL_ARG(0)));
    for (double i = 1; i <= length; i += 1) {
        const vnl::Local c = VNL_CALL(string_char_at, VNL_ARG(0), i);
        // A space stays in kept so that the pen moves on, but it does not count towards n, which
        // spreads the letters over the bow.
        if (vnl::Equal(c, str_space)) {
            kept.emplace_back();
            continue;
        }
        if (RValue_Kind(&glyphs) != VALUE_OBJECT) continue;
        vnl::Local g = VNL_CALL(variable_struct_get, glyphs, c);
        // A character without a glyph is dropped whole and leaves no gap, unlike a space.
        if (RValue_Kind(&g) == VALUE_UNDEFINED) continue;
        kept.push_back(std::move(g));
        ++n;
    }
    VNL_LINE(3);
    // Without a letter there is nothing to lay out, so the model goes back as constructed, before
    // duration or the letter box is set.
    if (n == 0) VNL_RETURN(model);

    VNL_LINE(4);
    const double arch = V(str_arch), tilt = V(str_tilt), spread = V(str_size_spread);
    const double advance = V(str_letter_advance), nib = V(str_nib), glyphWidth = V(str_glyph_width);
    double penX = 0;
    std::vector<Span> spans;
    bool firstPoint = true;
    const vnl::Local ribbons = vnl::GetOn(model, var_ribbons);
    std::vector<PathData> paths;
    int letters = 0;

    VNL_LINE(5);
    for (const vnl::Local& g : kept) {
        const double li = letters;
        // Position along the word from -1 to 1: five letters give -1, -0.5, 0, 0.5, 1. A single
        // letter sits at 0, which also avoids dividing by zero.
        const double u = n > 1 ? li / (n - 1) * 2 - 1 : 0;
        // fabs is needed because a negative base with the power 1.5 gives NaN. At u = 0.5 a letter
        // gets about 35% of the spread, at either end all of it.
        const double size = 1 + spread * std::pow(std::fabs(u), 1.5);
        // Negative y is up, so a positive arch lifts the outer letters; halfway out they get a
        // quarter of the lift.
        const double dy = -arch * u * u;
        const double rot = -tilt * u;
        if (RValue_Kind(&g) == VALUE_UNDEFINED) {
            // A fixed gap, scaled neither by the glyph width nor by the letter's size.
            penX += 0.3;
            continue;
        }
        const double gw = num::Member(g, var_w) * glyphWidth;
        // li was read before this increment, so it is the letter's index from 0, while the model
        // holds the running count.
        vnl::SetOn(model, var_letters, ++letters);
        const double co = num::Dcos(rot), si = num::Dsin(rot);
        // The first ribbon of this letter. The joint test below uses one index for both paths and
        // ribbons, so a push to one always needs a push to the other.
        const size_t first = paths.size();
        double lx1 = 9999, lx2 = -9999;
        Span span;
        span.size = size;
        const vnl::Local strokes = vnl::GetOn(g, var_s);
        const int64_t ns = num::Length(self, other, strokes);
        for (int64_t k = 0; k < ns; ++k) {
            const vnl::Local stroke = vnl::Item(strokes, double(k));
            vnl::Local points = vnl::Array(self);
            const int64_t np = num::Length(self, other, stroke);
            for (int64_t p = 0; p < np; ++p) {
                const double px = num::Coord(stroke, p, 0) * gw * size;
                // Subtracting 0.5 puts the glyph's middle height on the line, so scaling and
                // rotation act around that height.
                const double py = (num::Coord(stroke, p, 1) - 0.5) * size;
                const double x = penX + px * co + py * si;
                const double y = dy - px * si + py * co;
                num::Push(self, other, points, num::Point(self, x, y));
                // The box starts at the first real point; otherwise it would also have to enclose
                // whatever values the new model began with.
                if (firstPoint) {
                    vnl::SetOn(model, var_x1, x);
                    vnl::SetOn(model, var_x2, x);
                    vnl::SetOn(model, var_y1, y);
                    vnl::SetOn(model, var_y2, y);
                    firstPoint = false;
                }
                Stretch(model, x, y);
                if (num::Lt(x, lx1)) lx1 = x, span.lx = x, span.ly = y;
                if (num::Gt(x, lx2)) lx2 = x, span.rx = x, span.ry = y;
            }
            vnl::Local path = VNL_CALL_SCRIPT(logo_make_path, points, nib * size);
            // logo_paint times the ribbon by this index: letter 2 is drawn from progress 1.0 to
            // 1.9.
            vnl::SetOn(path, var_letter, li);
            num::Push(self, other, ribbons, path);
            paths.push_back(ReadPath(self, other, path));
        }
        // Free tips: an end within 0.09 x size of another stroke of the letter is a joint.
        for (size_t r = first; r < paths.size(); ++r) {
            const vnl::Local rv = vnl::Item(ribbons, double(r));
            for (int end = 0; end < 2; ++end) {
                const size_t at = end == 0 ? 0 : paths[r].Count() - 1;
                for (size_t o = first; o < paths.size(); ++o) {
                    // A stroke is not tested against itself, since its own end lies on it at
                    // distance 0 and every tip would count as a joint.
                    if (o == r) continue;
                    const PathHit h = PathNearest(self, other, paths[o], paths[r].px[at], paths[r].py[at]);
                    if (num::Lt(h.dist, 0.09 * size)) {
                        // Only joints are written; a free end keeps the value logo_make_path gave
                        // it. The bridges do not exist yet, so they cannot turn a letter's tip
                        // into a joint.
                        vnl::SetOn(rv, end == 0 ? var_tip_start : var_tip_end, false);
                        break;
                    }
                }
            }
        }
        // Spaces add no span, so the letters on both sides of a space are neighbours here and get
        // a bridge too.
        spans.push_back(span);
        penX += gw * size * advance;
    }

    VNL_LINE(6);
    // The box of the letter strokes alone is kept before bridges and ornaments are added. The
    // centre, width and columns below are measured from it.
    vnl::SetOn(model, var_letter_x1, vnl::GetOn(model, var_x1));
    vnl::SetOn(model, var_letter_x2, vnl::GetOn(model, var_x2));
    vnl::SetOn(model, var_letter_y1, vnl::GetOn(model, var_y1));
    vnl::SetOn(model, var_letter_y2, vnl::GetOn(model, var_y2));

    VNL_LINE(7);
    if (num::Gt(V(str_bridges), 0)) {
        for (size_t i = 1; i < spans.size(); ++i) {
            const Span& a = spans[i - 1];
            const Span& b = spans[i];
            // The middle point lies 0.06 above the midpoint of the two ends, so the bridge bows
            // upwards.
            const vnl::Local pts = vnl::Array(self, num::Point(self, a.rx, a.ry),
                                              num::Point(self, (a.rx + b.lx) * 0.5, (a.ry + b.ly) * 0.5 - 0.06),
                                              num::Point(self, b.lx, b.ly));
            vnl::Local bridge = VNL_CALL_SCRIPT(logo_make_path, pts, nib * 0.8);
            // i is the index of the right-hand letter, so the bridge is drawn together with that
            // letter, when the left one is already under way.
            vnl::SetOn(bridge, var_letter, double(i));
            vnl::SetOn(bridge, var_tip_start, false);
            vnl::SetOn(bridge, var_tip_end, false);
            num::Push(self, other, ribbons, bridge);
            paths.push_back(ReadPath(self, other, bridge));
        }
    }

    VNL_LINE(8);
    // The last letter starts at T - 0.5 and takes 0.9, so it is complete at T + 0.4. With five
    // letters T is 2.5 and the last ribbon runs from 2.0 to 2.9. No ornament below may be born
    // before T + 0.4.
    const double T = letters * 0.5;

    VNL_LINE(9);
    const double cols = V(str_outline_columns);
    const std::vector<Column> outline = Outline(self, other, model, cols);
    const double lx = num::Member(model, var_letter_x1);
    // The lower limit keeps the column and centre divisions finite when the letters have no width.
    const double lw = std::max(0.0001, num::Member(model, var_letter_x2) - lx);
    const double cx = (lx + num::Member(model, var_letter_x2)) * 0.5;
    const double cy = (num::Member(model, var_letter_y1) + num::Member(model, var_letter_y2)) * 0.5;
    const double hw = std::max(0.0001, lw * 0.5);
    const double edge = nib * V(str_edge_tolerance);
    const double flare = V(str_blade_flare), thornW = V(str_thorn_width), thornCurl = V(str_thorn_curl);
    // An outline column by index, through the array's bounds check.
    auto Col = [&](double c) -> const Column& {
        // Indexing an empty array raises the runner's own error before the vector is read out of
        // range. The negated test sends NaN that way too.
        if (!(c >= 0 && c < double(outline.size()))) vnl::Item(vnl::Array(self), c);
        return outline[size_t(c)];
    };

    VNL_LINE(10);
    std::vector<ThornRoot> roots;
    for (size_t ri = 0; ri < paths.size(); ++ri) {
        const vnl::Local seeds = vnl::CallScript(self, other, vnl_Script_logo_seed_points, vnl::Item(ribbons, double(ri)));
        const int64_t ns = num::Length(self, other, seeds);
        for (int64_t si = 0; si < ns; ++si) {
            const vnl::Local p = vnl::Item(seeds, double(si));
            const double px = num::Member(p, var_x), py = num::Member(p, var_y);
            // With lx = 0, lw = 4 and 20 columns, px = 1 falls in column 5. A point on the right
            // edge would give 20, so it is clamped to 19.
            const double col = num::Clamp(std::floor((px - lx) / lw * cols), 0, cols - 1);
            const Column& oc = Col(col);
            if (!oc.has) continue;
            // Points deeper inside the outline than edge get no thorn, which keeps thorns on the
            // rim. The first and last columns keep all their points, as they form the sides of the
            // word.
            if (num::Gt(py, oc.top + edge) && num::Lt(py, oc.bottom - edge) && col != 0 && col != cols - 1) continue;
            const double half = HalfWidth(self, other, paths[ri], num::Member(p, var_t));
            roots.push_back({px, py, num::Member(p, var_dir), half * 2 * thornW, half,
                             seed + double(ri) * 29 + double(si) * 7});
        }
    }

    VNL_LINE(11);
    int leftmost = -1, rightmost = -1;
    for (size_t i = 0; i < roots.size(); ++i) {
        const ThornRoot& r = roots[i];
        const double ux = num::Clamp((r.x - cx) / hw, -1, 1);
        const double away = num::Dir(self, other, cx, cy, r.x, r.y);
        // flare is the share of the turn from the root's own direction to the one pointing away
        // from the centre. With dir 90, away 150 and flare 0.5 the thorn heads for 120.
        const double d = r.dir + num::AngleDiff(self, other, away, r.dir) * flare;
        // The curl changes sign at the centre so that the two halves bend in opposite senses, and
        // the births spread from T + 0.4 in the middle to T + 0.8 at the ends.
        GrowThorn(self, other, model, r.x, r.y, d, Reach(self, other, d, ux) * (0.75 + Noise(r.key, 2.3) * 0.5),
                  r.width, r.half, num::Lt(r.x, cx) ? thornCurl : -thornCurl, T + 0.4 + std::fabs(ux) * 0.4, r.key);
        if (leftmost == -1 || num::Lt(r.x, roots[size_t(leftmost)].x)) leftmost = int(i);
        if (rightmost == -1 || num::Gt(r.x, roots[size_t(rightmost)].x)) rightmost = int(i);
    }

    VNL_LINE(12);
    // One more, longer thorn on each outermost root: direction 128 (up and left) on the left side,
    // 52 (up and right) on the right. The indices stay -1 when no root was found.
    for (const double side : {-1.0, 1.0}) {
        const int idx = side < 0 ? leftmost : rightmost;
        if (idx == -1) continue;
        const ThornRoot& r = roots[size_t(idx)];
        const double d = 90 - side * 38;
        GrowThorn(self, other, model, r.x, r.y, d, Reach(self, other, d, side) * 1.4, r.width, r.half,
                  -side * thornCurl, T + 0.8, seed + 501);
    }

    VNL_LINE(13);
    const double dripW = nib * 0.45, dripChance = V(str_drip_chance);
    for (double c = 0; c < cols; c += 1) {
        const Column& oc = Col(c);
        if (!oc.has) continue;
        const double uc = cols > 1 ? c / (cols - 1) * 2 - 1 : 0;
        // The key counts from the nearer end, so mirrored columns draw the same noise: of 10
        // columns, 2 and 7 both use 2. Drips therefore appear in matching pairs wherever both
        // columns have an outline.
        const double ckey = seed + std::min(c, cols - 1 - c) * 37;
        if (num::Gt(Noise(ckey, 6.1), dripChance)) continue;
        // 270 is straight down; the uc term turns the left drips towards 260 and the right ones
        // towards 280, so they fan outwards.
        const double d = 270 + uc * 10 + (Noise(ckey, 4.7) - 0.5) * 8;
        const Anchor a = AnchorOnPaths(self, other, paths, oc.x, oc.bottom);
        // Depth and forks of 0 make each drip a single blade without children.
        GrowStrand(self, other, model, a.x, a.y, d, Reach(self, other, d, uc) * (0.6 + Noise(ckey, 5.9) * 0.9), dripW,
                   a.half, (Noise(ckey, 8.2) - 0.5) * 3, T + 0.9, 0, 0, 0.5, 0.5, 12, ckey + 71);
    }

    VNL_LINE(14);
    const Column& mid = Col(std::trunc(std::trunc(cols) / 2));
    const double axisReach = V(str_axis_reach);
    const double ta = T + 1.2;
    if (mid.has) {
        const Anchor up = AnchorOnPaths(self, other, paths, cx, mid.top);
        const Anchor down = AnchorOnPaths(self, other, paths, cx, mid.bottom);
        GrowThorn(self, other, model, up.x, up.y, 90, axisReach * 0.8, nib * 0.5, up.half, 0, ta, seed + 11);
        GrowStrand(self, other, model, down.x, down.y, 270, axisReach, nib * 0.55, down.half, 0, ta, 0, 0, 0.5, 0.5,
                   12, seed + 12);
        // The cross-bar sits 62% of the way down the lower spike.
        const double dropY = down.y + axisReach * 0.62;
        // The factor is (1 - 0.62)^1.35, the taper Blade draws with, so this is the spike's half
        // width at the cross-bar. It must be recomputed if 0.62, or the exponent in Blade,
        // changes.
        const double dropRoot = nib * 0.55 * 0.27083691323011094 * 0.5;
        for (const double dir : {180.0, 0.0}) {
            GrowStrand(self, other, model, down.x, dropY, dir, axisReach * 0.34, nib * 0.34, dropRoot, 0, ta + 0.3, 0,
                       0, 0.5, 0.5, 8, seed + 13);
        }
    }

    VNL_LINE(15);
    // Longer words get more columns within 16 to 40: at 6 per letter, five letters give 30, while
    // two would give 12 and are raised to 16.
    const double wcols = num::Clamp(letters * V(str_web_per_letter), 16, 40);
    const std::vector<Column> webOutline = Outline(self, other, model, wcols);
    const double webW = nib * V(str_web_width), webLen = V(str_web_length), webCurl = V(str_web_curl);
    for (size_t ci = 0; ci < webOutline.size(); ++ci) {
        const Column& oc = webOutline[ci];
        if (!oc.has) continue;
        const double c = double(ci);
        const double uc = wcols > 1 ? c / (wcols - 1) * 2 - 1 : 0;
        const double wkey = seed + std::min(c, wcols - 1 - c) * 53 + 300;
        const double tw = T + 0.5 + std::fabs(uc) * 0.6;
        for (int e = 0; e < 2; ++e) {
            const double edgeY = e == 0 ? oc.top : oc.bottom;
            const double base = e == 0 ? 90 : 270;
            // dev is added at the top and subtracted at the bottom, so the uc term leans both
            // outwards: at the right end it turns 90 to 64 and 270 to 296.
            const double dev = (Noise(wkey + e * 11, 1.4) - 0.5) * 44 - uc * 26;
            const double d = e == 0 ? base + dev : base - dev;
            const double curl = num::Lt(Noise(wkey + e * 7, 3.8), 0.5) ? -webCurl : webCurl;
            const Anchor a = AnchorOnPaths(self, other, paths, oc.x, edgeY);
            GrowWeb(self, other, model, a.x, a.y, d,
                    Reach(self, other, d, uc) * webLen * (0.6 + Noise(wkey + e, 5.2) * 0.8),
                    webW * (0.7 + Noise(wkey + e, 6.4) * 0.6), a.half, curl, tw + e * 0.15, wkey + e * 3);
        }
    }

    VNL_LINE(16);
    const double innerLen = V(str_web_inner_length), density = V(str_web_inner_density);
    // paths also holds the bridges, so they grow inner webs as well. These webs come last and are
    // the first to be lost when GrowStrand reaches its blade limit; keep more important ornaments
    // earlier in this function.
    for (size_t ri = 0; ri < paths.size(); ++ri) {
        const PathData& r = paths[ri];
        const double count = std::ceil(r.total * density);
        for (double k = 0; k < count; k += 1) {
            const double ikey = seed + double(ri) * 71 + k * 11 + 700;
            // Webs sit at the middle of equal parts, shifted a little by noise: five give 0.1,
            // 0.3, 0.5, 0.7 and 0.9 before the shift. The clamp keeps them off the very ends of
            // the ribbon.
            const double t = num::Clamp((k + 0.5) / count + (Noise(ikey, 1.6) - 0.5) * 0.1, 0.03, 0.97);
            const PathSample p = PathAt(self, other, r, t);
            const double half = HalfWidth(self, other, r, t);
            // Webs alternate between the two sides of the ribbon, and the curl takes the same
            // sign.
            const double sgn = std::fmod(k, 2) == 0 ? 1 : -1;
            const double d = p.dir + sgn * (34 + Noise(ikey, 2.8) * 46);
            GrowWeb(self, other, model, p.x, p.y, d, innerLen * (0.6 + Noise(ikey, 4.2) * 0.9),
                    webW * (0.6 + Noise(ikey, 5.4) * 0.5), half, sgn * webCurl, T + 0.45 + Noise(ikey, 6.8) * 0.7,
                    ikey);
        }
    }

    VNL_LINE(17);
    // At this progress logo_draw stops painting live and caches the image, so growth has to be
    // over by then. The latest births set here are the cross-bars at T + 1.5; a later ornament may
    // need a longer duration.
    vnl::SetOn(model, var_duration, T + 3);
    VNL_RETURN(model);
}

}  // namespace scr_logo
