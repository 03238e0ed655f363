// scr_world: the cave masks. Each kind's art region is copied once into a
// byte buffer (its alpha is the wall: 250 and more), and an outline of 360
// points round its opaque part, jittered branches off that outline and stems
// down to the kind's feet are traced from it for the strands that wrap a
// taken cave. Angles are degrees with y up: angle a points to
// (dcos(a), -dsin(a)).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_world/scr_world_caves.h"
#include "runner/Code/RefString.h"

namespace scr_world {

extern ::vnl::UnitRecords vnl_unit;

namespace cave_masks {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(variable_global_exists, "variable_global_exists");
VNL_BUILTIN(variable_struct_set, "variable_struct_set");
VNL_BUILTIN(is_struct, "is_struct");
VNL_BUILTIN(sprite_exists, "sprite_exists");
VNL_BUILTIN(sprite_get_width, "sprite_get_width");
VNL_BUILTIN(sprite_get_height, "sprite_get_height");
VNL_BUILTIN(surface_create, "surface_create");
VNL_BUILTIN(surface_exists, "surface_exists");
VNL_BUILTIN(surface_set_target, "surface_set_target");
VNL_BUILTIN(surface_reset_target, "surface_reset_target");
VNL_BUILTIN(surface_free, "surface_free");
VNL_BUILTIN(draw_clear_alpha, "draw_clear_alpha");
VNL_BUILTIN(draw_get_alpha, "draw_get_alpha");
VNL_BUILTIN(draw_set_alpha, "draw_set_alpha");
VNL_BUILTIN(draw_sprite_part, "draw_sprite_part");
VNL_BUILTIN(gpu_set_blendmode_ext, "gpu_set_blendmode_ext");
VNL_BUILTIN(gpu_set_blendmode, "gpu_set_blendmode");
VNL_BUILTIN(buffer_create, "buffer_create");
VNL_BUILTIN(buffer_get_surface, "buffer_get_surface");
VNL_BUILTIN(buffer_copy, "buffer_copy");
VNL_BUILTIN(buffer_delete, "buffer_delete");
VNL_BUILTIN(buffer_peek, "buffer_peek");
VNL_BUILTIN(show_debug_message, "show_debug_message");
VNL_VAR(cave_masks);
VNL_VAR(id);
VNL_VAR(sprite);
VNL_VAR(left);
VNL_VAR(w);
VNL_VAR(h);
VNL_VAR(feet);
VNL_VAR(buffer);
VNL_VAR(outline);
VNL_VAR(stems);
VNL_VAR(branches);
VNL_VAR(at);
VNL_VAR(delay);
VNL_VAR(points);
VNL_STRING(cave_masks_name, "cave_masks");
VNL_STRING(no_art, "caves: a cave kind's art is missing or empty; that kind has no wall");
VNL_STRING(cave_wrap_out_px, "cave_wrap_out_px");
VNL_STRING(cave_wrap_wobble_px, "cave_wrap_wobble_px");
VNL_STRING(cave_branch_every, "cave_branch_every");
VNL_STRING(cave_branch_min_px, "cave_branch_min_px");
VNL_STRING(cave_branch_max_px, "cave_branch_max_px");
VNL_STRING(cave_branch_spread_deg, "cave_branch_spread_deg");
VNL_STRING(cave_branch_fork_chance, "cave_branch_fork_chance");
VNL_STRING(cave_stem_sway_px, "cave_stem_sway_px");

namespace {

// Exact comparisons are avoided when picking stems: two values closer than kEps count as equal
// there.
constexpr double kPi = 3.14159265358979323846;
constexpr double kEps = 0.00001;

double VisN(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::Real(vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key));
}
// Anything that is not an array has length 0, so loops over a missing member simply do not run.
int32_t Len(const RValue& a) { return RValue_Kind(&a) == VALUE_ARRAY ? a.pRefArray->length : 0; }
double Dcos(double a) { return std::cos(a * kPi / 180); }
double Dsin(double a) { return std::sin(a * kPi / 180); }
double Lerp(double a, double b, double t) { return t * (b - a) + a; }
double Hash(double seed, double index, double salt) {
    const double v = std::sin((seed * 12.9898 + index * 78.233) + salt * 37.719) * 43758.5453;
    return v - std::floor(v);
}

struct Pt {
    double x, y;
};

// Walks from start in n equal steps of at most about 3 pixels and returns n + 1 points, start
// included. A length of 10 gives ceil(10 / 3) = 4 steps of 2.5 and five points; a length of 4
// gives the minimum of 2 steps. The total walked is len, but the bends bring the end nearer to the
// start than that.
std::vector<Pt> BranchPoints(Pt start, double dir, double len, double seed) {
    std::vector<Pt> pts{start};
    const double n = std::max(2.0, std::ceil(len / 3));
    double x = start.x, y = start.y, a = dir;
    for (double i = 1; i <= n; i += 1) {
        // The turn, up to 15 degrees either way, adds to the heading so far, so the branch curves
        // rather than zigzagging about dir.
        a += (Hash(seed, i, 9) - 0.5) * 30;
        x += len / n * Dcos(a);
        y += -(len / n) * Dsin(a);
        pts.push_back({x, y});
    }
    return pts;
}

// Turns the points into a script array of [x, y] pairs in the same order, the shape outline points
// have too.
vnl::Local PointsValue(CInstance* self, CInstance* other, const std::vector<Pt>& pts) {
    vnl::Local list = vnl::Array(self);
    for (const Pt& p : pts) VNL_CALL(array_push, list, vnl::Array(self, p.x, p.y));
    return list;
}

// The alpha bytes of a mask's buffer, each read once through buffer_peek.
class AlphaGrid {
public:
    // A cell of -1 means not read yet. Alpha bytes run from 0 to 255, so the cells are 16 bits
    // wide to hold both. A negative size leaves the grid empty.
    AlphaGrid(CInstance* self, CInstance* other, const RValue& buffer, int32_t w, int32_t h)
        : self_(self), other_(other), buffer_(buffer), w_(w), h_(h), cells_(size_t(std::max(0, w * h)), -1) {}
    bool Inside(double x, double y) const { return x >= 0 && x < w_ && y >= 0 && y < h_; }
    // Has no bounds test of its own: x and y must lie inside the grid, so callers that may leave
    // it ask Inside first. Pixels take four bytes with alpha last; with w = 10, pixel (3, 2) is
    // read at (2 * 10 + 3) * 4 + 3 = 95.
    int32_t At(int32_t x, int32_t y) {
        int16_t& c = cells_[size_t(y) * size_t(w_) + size_t(x)];
        if (c < 0) {
            CInstance* self = self_;
            CInstance* other = other_;
            c = int16_t(vnl::Real(VNL_CALL(buffer_peek, buffer_, (double(y) * w_ + x) * 4 + 3, 1)));
        }
        return c;
    }
    // The threshold must stay the same as in cave_solid_at, or the strands would follow a
    // different edge from the wall that is hit.
    bool Solid(double x, double y) { return At(int32_t(x), int32_t(y)) >= 250; }

private:
    CInstance* self_;
    CInstance* other_;
    vnl::Local buffer_;
    int32_t w_, h_;
    std::vector<int16_t> cells_;
};

}  // namespace

VNL_SCRIPT(cave_hash) {
    VNL_RETURN(Hash(vnl::Real(VNL_ARG(0)), vnl::Real(VNL_ARG(1)), vnl::Real(VNL_ARG(2))));
}

VNL_SCRIPT(cave_branch_points) {
    VNL_LINE(10);
    const vnl::Local start(VNL_ARG(0));
    const Pt s{vnl::Real(vnl::Item(start, 0)), vnl::Real(vnl::Item(start, 1))};
    VNL_RETURN(PointsValue(self, other,
                           BranchPoints(s, vnl::Real(VNL_ARG(1)), vnl::Real(VNL_ARG(2)), vnl::Real(VNL_ARG(3)))));
}

// Takes a mask and its kind's def. The mask must already hold its buffer, w, h and empty outline
// and stems arrays, because points are appended to those two; only branches is created here.
// Coordinates are art pixels from the top left of the kind's box, the same space the def's feet
// are read in.
VNL_SCRIPT(cave_outline_build) {
    VNL_LINE(20);
    const vnl::Local mask(VNL_ARG(0));
    const vnl::Local def(VNL_ARG(1));
    const int32_t w = int32_t(vnl::Real(vnl::GetOn(mask, var_w)));
    const int32_t h = int32_t(vnl::Real(vnl::GetOn(mask, var_h)));
    AlphaGrid grid(self, other, vnl::GetOn(mask, var_buffer), w, h);

    // The centroid of the solid pixels on a 3-pixel grid.
    double sx = 0, sy = 0, count = 0;
    for (int32_t y = 0; y < h; y += 3) {
        for (int32_t x = 0; x < w; x += 3) {
            if (grid.Solid(x, y)) {
                sx += x;
                sy += y;
                count += 1;
            }
        }
    }
    // With no solid pixel at all the centroid becomes (0, 0) instead of a division by zero.
    const double cx = sx / std::max(1.0, count), cy = sy / std::max(1.0, count);

    // Rays marched from outside in, 3 pixels a step, refined to one pixel at
    // the first solid pixel met: a hollow inside the art never shortens them.
    const double maxr = std::sqrt(double(w) * w + double(h) * h);
    // One radius for each whole degree. The march starts at the box's diagonal, beyond which no
    // pixel of the box can lie: a 30 by 40 box starts at 50.
    double rays[360];
    for (int a = 0; a < 360; ++a) {
        const double dx = Dcos(a), dy = -Dsin(a);
        double r = 0;
        for (double t = maxr; t > 0; t -= 3) {
            const double px = std::nearbyint(cx + dx * t), py = std::nearbyint(cy + dy * t);
            if (!grid.Inside(px, py) || !grid.Solid(px, py)) continue;
            r = t;
            // Creeps back outwards over the pixels the coarse step skipped. With hits tested at
            // 50, 47 and 44 and the first solid one at 44, radii 45 and 46 are still open
            // questions, while 47 has already failed.
            while (r + 1 < maxr) {
                const double qx = std::nearbyint(cx + dx * (r + 1)), qy = std::nearbyint(cy + dy * (r + 1));
                if (!grid.Inside(qx, qy) || !grid.Solid(qx, qy)) break;
                r += 1;
            }
            break;
        }
        // A ray that meets nothing solid keeps radius 0, so art without solid pixels still yields
        // 360 points, close round the centroid.
        rays[a] = r;
    }

    const double out = VisN(self, other, str_cave_wrap_out_px);
    const double wob = VisN(self, other, str_cave_wrap_wobble_px);
    std::vector<Pt> outline;
    outline.reserve(360);
    vnl::Local outlineValue = vnl::GetOn(mask, var_outline);
    for (int a = 0; a < 360; ++a) {
        // Wraps the index both ways, so ray(-2) is rays[358] and ray(361) is rays[1], and the
        // smoothing has no seam at angle 0.
        auto ray = [&](int i) { return rays[((i % 360) + 360) % 360]; };
        // A weighted mean of five neighbouring rays with weights 1, 1, 2, 1, 1. A lone spike of 12
        // among zeros comes out as 4 at its own angle and 2 at the two angles on each side.
        const double s = (ray(a - 2) + ray(a - 1) + 2 * ray(a) + ray(a + 1) + ray(a + 2)) / 6;
        // The weights 0.6 and 0.4 add up to 1, so the wobble stays within wob pixels either way.
        // These two sines take a directly as radians, unlike Dcos and Dsin.
        const double R = s + out + wob * (0.6 * std::sin(0.37 * a) + 0.4 * std::sin(0.13 * a + 1.7));
        const Pt p{cx + Dcos(a) * R, cy - Dsin(a) * R};
        outline.push_back(p);
        VNL_CALL(array_push, outlineValue, vnl::Array(self, p.x, p.y));
    }

    // Branches: one primary every `every` degrees, some with a fork.
    vnl::SetOn(mask, var_branches, vnl::Array(self));
    vnl::Local branches = vnl::GetOn(mask, var_branches);
    const std::string id = [&] {
        vnl::Local v = vnl::GetOn(def, var_id);
        return RValue_Kind(&v) == VALUE_STRING ? std::string(RefCountedString_Text(v.pRefString)) : std::string();
    }();
    // The seed comes from the id's length and first byte: "ab" gives 2 * 131 + 97 = 359. Ids that
    // share both draw the same numbers, and an id that is not a string gives seed 0.
    const double seed = double(id.size()) * 131 + (id.empty() ? 0 : double(static_cast<unsigned char>(id[0])));
    // The floor of 3 keeps the loop below moving when the setting is zero or negative, and limits
    // it to 120 primaries.
    const double every = std::max(3.0, VisN(self, other, str_cave_branch_every));
    const double minLen = VisN(self, other, str_cave_branch_min_px), maxLen = VisN(self, other, str_cave_branch_max_px);
    const double spread = VisN(self, other, str_cave_branch_spread_deg);
    const double forkChance = VisN(self, other, str_cave_branch_fork_chance);
    for (double a = 0; a < 360; a += every) {
        // Shifts the root by whole degrees within its own slot. The wrap matters for wide slots: a
        // = 300 with every = 100 and a draw of 0.8 gives 380, which becomes 20. It also keeps the
        // outline index below 360.
        const double at = std::fmod(a + std::floor(Hash(seed, a, 1) * every), 360.0);
        const double len = Lerp(minLen, maxLen, Hash(seed, a, 2));
        // Heads along the outward ray at that angle, turned by up to spread degrees to either
        // side.
        const double dir = at + (Hash(seed, a, 3) - 0.5) * 2 * spread;
        const std::vector<Pt> pts = BranchPoints(outline[size_t(at)], dir, len, seed + a);
        {
            vnl::Local b = vnl::EmptyStruct(self, other, fn_NewVNLObject);
            vnl::RootScope keep(b);
            vnl::SetOn(b, var_at, at);
            vnl::SetOn(b, var_points, PointsValue(self, other, pts));
            VNL_CALL(array_push, branches, b);
        }
        if (Hash(seed, a, 4) < forkChance) {
            // Forks start at the middle point of the primary: index 2 of five points. A primary
            // has at least three points, so the fork never starts at the root.
            const Pt fp = pts[size_t(std::floor(double(pts.size()) * 0.5))];
            const double side = Hash(seed, a, 5) < 0.5 ? -1 : 1;
            vnl::Local b = vnl::EmptyStruct(self, other, fn_NewVNLObject);
            vnl::RootScope keep(b);
            vnl::SetOn(b, var_at, at);
            // Only forks carry a delay member; a primary has none, so readers must allow for its
            // absence.
            vnl::SetOn(b, var_delay, 0.5);
            // The fork turns 25 to 50 degrees to one side of the primary's first heading and is
            // 0.55 of its length. Adding 7 to the seed gives it bends of its own.
            vnl::SetOn(b, var_points,
                       PointsValue(self, other,
                                   BranchPoints(fp, dir + side * Lerp(25, 50, Hash(seed, a, 6)), len * 0.55,
                                                seed + a + 7)));
            VNL_CALL(array_push, branches, b);
        }
    }

    // Stems: from the outline point below each foot that is nearest it
    // sideways (weighted) and lowest, swaying in x, to the foot itself.
    const double sway = VisN(self, other, str_cave_stem_sway_px);
    vnl::Local stems = vnl::GetOn(mask, var_stems);
    vnl::Local feet = vnl::GetOn(def, var_feet);
    const int32_t nf = Len(feet);
    for (int32_t i = 0; i < nf; ++i) {
        vnl::Local f = vnl::Item(feet, i);
        const Pt foot{vnl::Real(vnl::Item(f, 0)), vnl::Real(vnl::Item(f, 1))};
        int best = -1;
        double bestScore = 0;
        for (int a = 0; a < 360; ++a) {
            const Pt& p = outline[size_t(a)];
            // With y growing downwards, a larger y is lower, so only points clearly below the foot
            // are candidates.
            if (!(p.y > foot.y && std::fabs(p.y - foot.y) >= kEps)) continue;
            // The smallest score wins. For a foot at x = 50, a point at (60, 100) scores 30 - 100
            // = -70, while (50, 80) scores -80 and is taken although it is higher.
            const double score = 3 * std::fabs(p.x - foot.x) - p.y;
            // A tie within kEps keeps the earlier angle.
            if (best < 0 || (score < bestScore && std::fabs(score - bestScore) >= kEps)) {
                best = a;
                bestScore = score;
            }
        }
        // A foot with no outline point below it gets no stem, so the stems' indexes need not match
        // the feet's.
        if (best < 0) continue;
        const Pt p = outline[size_t(best)];
        // Steps of at most 4 pixels and at least four of them: a distance of 30 gives ceil(7.5) =
        // 8 steps and nine points.
        const double n = std::max(4.0, std::ceil(std::hypot(foot.x - p.x, foot.y - p.y) / 4));
        const double phase = i * 1.9;
        std::vector<Pt> stem;
        for (double j = 0; j <= n; j += 1) {
            const double t = j / n;
            if (j == n) {
                stem.push_back(foot);  // sway and lerp both end on the foot
                break;
            }
            // The second sine is zero at both ends and tapers the sway, so the stem leaves exactly
            // from the outline point. The phase, 1.9 radians more for each foot, keeps
            // neighbouring stems from swaying in step.
            const double s = std::sin(t * kPi * 2.5 + phase) * sway * std::sin(t * kPi);
            stem.push_back({Lerp(p.x, foot.x, t) + s, Lerp(p.y, foot.y, t)});
        }
        VNL_CALL(array_push, stems, PointsValue(self, other, stem));
    }
    return result;
}

// Builds the masks once: if the global already holds a struct it returns at once, so new art or
// changed wrap settings do not reach existing masks. Until it has run, cave_solid_at answers from
// the box alone.
VNL_SCRIPT(caves_mask_init) {
    VNL_LINE(40);
    if (vnl::Truth(VNL_CALL(variable_global_exists, str_cave_masks_name)) &&
        vnl::Truth(VNL_CALL(is_struct, vnl::GetGlobal(var_cave_masks)))) {
        return result;
    }
    vnl::Local table = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope keepTable(table);
    vnl::Local defs = VNL_CALL_SCRIPT(cave_defs);
    const int32_t n = Len(defs);
    // Every kind's art box side by side on one surface, read back once; each
    // mask's bytes are then copied out of that read row by row. A kind whose
    // box is not whole pixels, or a sheet that cannot be made, is read on a
    // surface of its own.
    std::vector<double> sheetX(size_t(std::max(n, 0)), -1);
    double sheetW = 0, sheetH = 0;
    for (int32_t i = 0; i < n; ++i) {
        vnl::Local d = vnl::Item(defs, i);
        vnl::Local sprite = vnl::GetOn(d, var_sprite);
        const double w = vnl::Real(vnl::GetOn(d, var_w));
        if (!vnl::Truth(VNL_CALL(sprite_exists, sprite))) continue;
        const double h = vnl::Real(VNL_CALL(sprite_get_height, sprite));
        // Whole sizes are needed because rows are later copied by byte offsets computed from w and
        // the sheet's width.
        if (!(h > 0 && vnl::Real(VNL_CALL(sprite_get_width, sprite)) > 0 && w > 0) || w != std::floor(w) ||
            h != std::floor(h))
            continue;
        // The offset is taken before the sheet widens: boxes 100, 60 and 80 wide land at 0, 100
        // and 160 on a sheet 240 wide. Kinds left out keep -1, which the later loops read as not
        // on the sheet.
        sheetX[size_t(i)] = sheetW;
        sheetW += w;
        sheetH = std::max(sheetH, h);
    }
    // Stays undefined when no sheet is made; the cleanup at the end tests for that.
    vnl::Local sheet;
    if (sheetW > 0) {
        vnl::Local surface = VNL_CALL(surface_create, sheetW, sheetH);
        if (vnl::Truth(VNL_CALL(surface_exists, surface))) {
            VNL_CALL(surface_set_target, surface);
            // A new surface's contents are undefined, so it is cleared before any box is drawn.
            VNL_CALL(draw_clear_alpha, 0, 0);
            vnl::Local alpha = VNL_CALL(draw_get_alpha);
            VNL_CALL(draw_set_alpha, 1);
            VNL_CALL(gpu_set_blendmode_ext, 2, 1);
            for (int32_t i = 0; i < n; ++i) {
                if (sheetX[size_t(i)] < 0) continue;
                vnl::Local d = vnl::Item(defs, i);
                vnl::Local sprite = vnl::GetOn(d, var_sprite);
                VNL_CALL(draw_sprite_part, sprite, 0, vnl::GetOn(d, var_left), 0, vnl::GetOn(d, var_w),
                         VNL_CALL(sprite_get_height, sprite), sheetX[size_t(i)], 0);
            }
            // Blend mode, draw alpha and target are put back before the read, so later drawing is
            // not affected.
            VNL_CALL(gpu_set_blendmode, 0);
            VNL_CALL(draw_set_alpha, alpha);
            VNL_CALL(surface_reset_target);
            sheet = VNL_CALL(buffer_create, sheetW * sheetH * 4, 0, 1);
            VNL_CALL(buffer_get_surface, sheet, surface, 0);
            VNL_CALL(surface_free, surface);
        } else {
            // Marking each kind as off the sheet sends it to the surface of its own in the next
            // loop.
            std::fill(sheetX.begin(), sheetX.end(), -1.0);
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        vnl::Local d = vnl::Item(defs, i);
        vnl::Local sprite = vnl::GetOn(d, var_sprite);
        const double w = vnl::Real(vnl::GetOn(d, var_w));
        const bool art = vnl::Truth(VNL_CALL(sprite_exists, sprite));
        const double h = art ? vnl::Real(VNL_CALL(sprite_get_height, sprite)) : 0;
        const bool sized = art && h > 0 && vnl::Real(VNL_CALL(sprite_get_width, sprite)) > 0 && w > 0;
        vnl::Local buf;
        vnl::Local surface;
        const double x = sheetX[size_t(i)];
        if (sized && x < 0) surface = VNL_CALL(surface_create, w, h);
        if (sized && x >= 0) {
            buf = VNL_CALL(buffer_create, w * h * 4, 0, 1);
            // Skips across the sheet by its full width while packing the mask tightly. With sheetW
            // = 240, x = 100 and w = 60, row 2 is read from byte (480 + 100) * 4 = 2320 and
            // written to byte 480, 240 bytes long.
            for (double r = 0; r < h; ++r) VNL_CALL(buffer_copy, sheet, (r * sheetW + x) * 4, w * 4, buf, r * w * 4);
        } else if (sized && vnl::Truth(VNL_CALL(surface_exists, surface))) {
            VNL_CALL(surface_set_target, surface);
            VNL_CALL(draw_clear_alpha, 0, 0);
            // The copy is straight (source one, destination zero) and at alpha
            // 1 whatever alpha the last draw left, so the art's own alpha lands.
            vnl::Local alpha = VNL_CALL(draw_get_alpha);
            VNL_CALL(draw_set_alpha, 1);
            VNL_CALL(gpu_set_blendmode_ext, 2, 1);
            VNL_CALL(draw_sprite_part, sprite, 0, vnl::GetOn(d, var_left), 0, w, h, 0, 0);
            VNL_CALL(gpu_set_blendmode, 0);
            VNL_CALL(draw_set_alpha, alpha);
            VNL_CALL(surface_reset_target);
            buf = VNL_CALL(buffer_create, w * h * 4, 0, 1);
            VNL_CALL(buffer_get_surface, buf, surface, 0);
            VNL_CALL(surface_free, surface);
        } else {
            // No art to read: an open mask (all transparent, as large as the
            // art box), so the kind has no wall, and one line in the log.
            VNL_CALL(show_debug_message, str_no_art);
            // A missing sprite has h = 0, so the sizes are raised to at least 1 to keep the buffer
            // from being empty.
            buf = VNL_CALL(buffer_create, std::max(1.0, w) * std::max(1.0, h) * 4, 0, 1);
        }
        vnl::Local mask = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::RootScope keepMask(mask);
        vnl::SetOn(mask, var_buffer, buf);
        vnl::SetOn(mask, var_w, w);
        vnl::SetOn(mask, var_h, std::max(1.0, h));
        vnl::SetOn(mask, var_outline, vnl::Array(self));
        vnl::SetOn(mask, var_stems, vnl::Array(self));
        // Must come after the members above are set, since the build reads the buffer and appends
        // to both arrays.
        VNL_CALL_SCRIPT(cave_outline_build, mask, d);
        // Stored under the def's id, the key cave_solid_at looks masks up by.
        VNL_CALL(variable_struct_set, table, vnl::GetOn(d, var_id), mask);
    }
    // The sheet can go once each kind has its own copy; those copies stay alive, as the masks hold
    // them for later alpha reads.
    if (RValue_Kind(&sheet) != VALUE_UNDEFINED) VNL_CALL(buffer_delete, sheet);
    // Published last, so the global does not show a table that is still being filled.
    vnl::SetGlobal(var_cave_masks, table);
    return result;
}

// The masks are a global of the loaded game: nothing of this unit to forget.
void ResetForTests() {}

}  // namespace cave_masks

}  // namespace scr_world
