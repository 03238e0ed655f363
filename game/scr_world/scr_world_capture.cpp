// scr_world: taking caves and what a capture leaves behind. The perks and the
// taken caves live in the globals game_init makes (cave_taken and cave_perks
// saved, cave_flash, cave_wrap, cave_popups and cave_burst_pending not); the
// wrapping strands of a taken cave follow its kind's mask outline, branches
// and stems, answer the controller's nearest-point search once wrapped, and
// are drawn growing from the touch point; world_draw_cave draws the caves in
// view with the flash and glow of the taken ones.
#include <algorithm>
#include <cmath>
#include <vector>

#include "game/scr_audio/scr_audio.h"
#include "game/scr_balance/scr_balance.h"
#include "game/scr_locale/scr_locale.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_world/scr_world_capture.h"
#include "game/scr_world/scr_world_caves.h"

namespace scr_world {

// A touch enters through caves_touch_at, which finds an untaken cave and hands it to cave_take,
// where the globals are written. Taken state, flash times and wraps are keyed by cave id, while
// perks and masks are keyed by kind, so caves of one kind share a perk and an outline. The perk
// functions read those globals back on each call. Strand timing hangs on the wrap's born time:
// cave_wrap_draw grows the strands from it, and caves_wrap_hit ignores a cave until the wrapping
// time has passed. Strands need the masks, so world_draw_cave asks for them before it draws.
extern ::vnl::UnitRecords vnl_unit;

namespace capture {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(variable_global_exists, "variable_global_exists");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_BUILTIN(variable_struct_set, "variable_struct_set");
VNL_BUILTIN(variable_struct_exists, "variable_struct_exists");
VNL_BUILTIN(is_struct, "is_struct");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(lengthdir_x, "lengthdir_x");
VNL_BUILTIN(lengthdir_y, "lengthdir_y");
VNL_BUILTIN(instance_exists, "instance_exists");
VNL_BUILTIN(sprite_get_height, "sprite_get_height");
VNL_BUILTIN(draw_sprite_part_ext, "draw_sprite_part_ext");
VNL_BUILTIN(gpu_set_blendmode, "gpu_set_blendmode");
VNL_BUILTIN(draw_set_alpha, "draw_set_alpha");
VNL_BUILTIN(draw_line_width_colour, "draw_line_width_colour");
VNL_VAR(cave_taken);
VNL_VAR(cave_perks);
VNL_VAR(cave_flash);
VNL_VAR(cave_wrap);
VNL_VAR(cave_popups);
VNL_VAR(cave_burst_pending);
VNL_VAR(cave_masks);
VNL_VAR(mushrooms);
VNL_VAR(timer);
VNL_VAR(current_time);
VNL_VAR(id);
VNL_VAR(def);
VNL_VAR(k);
VNL_VAR(x1);
VNL_VAR(y1);
VNL_VAR(x2);
VNL_VAR(y2);
VNL_VAR(born);
VNL_VAR(from_x);
VNL_VAR(from_y);
VNL_VAR(text);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(hit);
VNL_VAR(dist);
VNL_VAR(outline);
VNL_VAR(branches);
VNL_VAR(stems);
VNL_VAR(points);
VNL_VAR(at);
VNL_VAR(sprite);
VNL_VAR(left);
VNL_VAR(w);
VNL_VAR(myc_glow_set);
VNL_STRING(cave_taken_name, "cave_taken");
VNL_STRING(delay_name, "delay");
VNL_STRING(cave_perks_name, "cave_perks");
VNL_STRING(cave_flash_name, "cave_flash");
VNL_STRING(cave_wrap_name, "cave_wrap");
VNL_STRING(cave_masks_name, "cave_masks");
VNL_STRING(mushrooms_name, "mushrooms");
VNL_STRING(timer_name, "timer");
VNL_STRING(perk_, "perk_");
VNL_STRING(blue, "blue");
VNL_STRING(purple, "purple");
VNL_STRING(green, "green");
VNL_STRING(yellow, "yellow");
VNL_STRING(cave_touch_px, "cave_touch_px");
VNL_STRING(perk_yellow_time_cut, "perk_yellow_time_cut");
VNL_STRING(perk_green_discount, "perk_green_discount");
VNL_STRING(cave_branch_max_px, "cave_branch_max_px");
VNL_STRING(cave_wrap_ms, "cave_wrap_ms");
VNL_STRING(cave_stem_start, "cave_stem_start");
VNL_STRING(cave_stem_ms, "cave_stem_ms");
VNL_STRING(cave_branch_grow, "cave_branch_grow");
VNL_STRING(cave_wrap_halo_colour, "cave_wrap_halo_colour");
VNL_STRING(cave_wrap_core_colour, "cave_wrap_core_colour");
VNL_STRING(cave_wrap_halo_px, "cave_wrap_halo_px");
VNL_STRING(cave_wrap_core_px, "cave_wrap_core_px");
VNL_STRING(cave_flash_ms, "cave_flash_ms");
VNL_STRING(cave_flash_alpha, "cave_flash_alpha");
VNL_STRING(cave_glow_alpha, "cave_glow_alpha");

namespace {

constexpr int kObjMyceliumController = 4;
constexpr double kEps = 0.00001;
// A difference of exactly kEps still counts as equal here. Lt therefore needs a clear gap, while
// Le accepts near-ties.
bool Eq(double a, double b) { return std::fabs(a - b) <= kEps; }
bool Le(double a, double b) { return a < b || Eq(a, b); }
bool Lt(double a, double b) { return a < b && !Eq(a, b); }

double Vis(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::Real(vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key));
}
double Bal(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::Real(vnl::CallScript(self, other, scr_balance::vnl_Script_bal, key));
}
int32_t Len(const RValue& a) { return RValue_Kind(&a) == VALUE_ARRAY ? a.pRefArray->length : 0; }
double Num(const RValue& s, const vnl::VariableRecord& v) { return vnl::Real(vnl::GetOn(s, v)); }
bool Undefined(const RValue& v) { return RValue_Kind(&v) == VALUE_UNDEFINED; }
double Now(CInstance* self) { return vnl::Real(vnl::GetBuiltin(self, var_current_time)); }

// The global of that name when it exists and holds a struct, else undefined.
vnl::Local GlobalStruct(CInstance* self, CInstance* other, const vnl::ConstString& name, const vnl::VariableRecord& var) {
    // Existence is checked before the read, because a caller may run before the global has been
    // made.
    if (!vnl::Truth(VNL_CALL(variable_global_exists, name))) return vnl::Local();
    vnl::Local g = vnl::GetGlobal(var);
    if (!vnl::Truth(VNL_CALL(is_struct, g))) return vnl::Local();
    return g;
}

// True when the member equals true as the scripts compare (a missing member,
// undefined or a pointer is false).
bool MemberTrue(CInstance* self, CInstance* other, const RValue& s, const RValue& name) {
    // An undefined container is the usual sign of a missing global, so a cave or perk without its
    // global reads as not taken or not owned.
    if (Undefined(s)) return false;
    vnl::Local v = VNL_CALL(variable_struct_get, s, name);
    if (RValue_Kind(&v) == VALUE_UNDEFINED || RValue_Kind(&v) == VALUE_PTR) return false;
    return vnl::Equal(v, vnl::Bool(true));
}

bool Taken(CInstance* self, CInstance* other, const RValue& cave) {
    // The lookup goes by the cave's own id, so taking one cave leaves others of its kind open.
    return MemberTrue(self, other, GlobalStruct(self, other, str_cave_taken_name, var_cave_taken),
                      vnl::GetOn(cave, var_id));
}

bool HasPerk(CInstance* self, CInstance* other, const RValue& kind) {
    return MemberTrue(self, other, GlobalStruct(self, other, str_cave_perks_name, var_cave_perks), kind);
}

// The struct global, made empty first when it is missing or not a struct.
vnl::Local EnsureStruct(CInstance* self, CInstance* other, const vnl::ConstString& name, const vnl::VariableRecord& var) {
    vnl::Local g = GlobalStruct(self, other, name, var);
    if (Undefined(g)) {
        // The new struct is stored and then read back, so the caller's writes go to the struct the
        // global holds.
        vnl::SetGlobal(var, vnl::EmptyStruct(self, other, fn_NewVNLObject));
        g = vnl::GetGlobal(var);
    }
    return g;
}

struct Pt {
    double x, y;
};

// point_distance: in single precision, as the builtin computes it.
double PointDistance(double x1, double y1, double x2, double y2) {
    // Coordinates are narrowed before the subtraction, so fine differences vanish far from the
    // origin: 1000000.01 becomes 1000000. Doing the subtraction in double would change which
    // candidates tie in caves_wrap_hit.
    const float dx = float(x2) - float(x1);
    const float dy = float(y2) - float(y1);
    return double(std::sqrt(dx * dx + dy * dy));
}

std::vector<Pt> Points(const RValue& list) {
    std::vector<Pt> out;
    const int32_t n = Len(list);
    out.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        // Each item must itself be an array of at least two numbers, as nothing is checked here.
        // The points are in mask units: callers multiply by the cave's k and add its x1 and y1.
        const RValue& p = list.pRefArray->items[i];
        out.push_back({RValue_AsReal(&p.pRefArray->items[0]), RValue_AsReal(&p.pRefArray->items[1])});
    }
    return out;
}

// The mask of the cave's kind, or undefined before the masks exist.
vnl::Local MaskOf(CInstance* self, CInstance* other, const RValue& cave) {
    vnl::Local masks = GlobalStruct(self, other, str_cave_masks_name, var_cave_masks);
    if (Undefined(masks)) return vnl::Local();
    // The key is the id of the cave's definition, not of the cave, so caves of one kind share one
    // mask.
    return VNL_CALL(variable_struct_get, masks, vnl::GetOn(vnl::GetOn(cave, var_def), var_id));
}

// The cave's CaveWrap, or undefined.
vnl::Local WrapOf(CInstance* self, CInstance* other, const RValue& cave) {
    vnl::Local wraps = GlobalStruct(self, other, str_cave_wrap_name, var_cave_wrap);
    if (Undefined(wraps)) return vnl::Local();
    vnl::Local w = VNL_CALL(variable_struct_get, wraps, vnl::GetOn(cave, var_id));
    // Callers read undefined as strands that are fully grown. That covers a cave whose capture was
    // saved while its wrap, which is not saved, is gone.
    return RValue_Kind(&w) == VALUE_OBJECT ? w : vnl::Local();
}

}  // namespace

VNL_SCRIPT(perk_has) {
    VNL_LINE(1);
    VNL_RETURN(vnl::Bool(HasPerk(self, other, VNL_ARG(0))));
}

VNL_SCRIPT(cave_taken) {
    VNL_LINE(10);
    VNL_RETURN(vnl::Bool(Taken(self, other, VNL_ARG(0))));
}

VNL_SCRIPT(caves_touch_at) {
    VNL_LINE(20);
    const double x = vnl::Real(VNL_ARG(0)), y = vnl::Real(VNL_ARG(1));
    vnl::Local rects = VNL_CALL_SCRIPT(world_cave_rects);
    const double r = Vis(self, other, str_cave_touch_px);
    for (int32_t i = 0; i < Len(rects); ++i) {
        vnl::Local c = vnl::Item(rects, i);
        // The box test first: it is the cheaper of the two.
        if (Lt(x, Num(c, var_x1) - r) || Lt(Num(c, var_x2) + r, x) || Lt(y, Num(c, var_y1) - r) ||
            Lt(Num(c, var_y2) + r, y)) {
            continue;
        }
        // Taken caves are passed over before the mask probes, which may need up to 17 calls for
        // one cave.
        if (Taken(self, other, c)) continue;
        VNL_LINE(21);
        // The touch point itself is probed first, then eight directions 45 degrees apart, each at
        // the full radius and at half of it. With a radius of 10, the rings lie at 10 and 5 px, so
        // a thin part of the cave between them and the centre is less easily missed.
        bool hit = vnl::Truth(VNL_CALL_SCRIPT(cave_solid_at, c, x, y));
        for (double a = 0; a < 360 && !hit; a += 45) {
            hit = vnl::Truth(VNL_CALL_SCRIPT(cave_solid_at, c, x + vnl::Real(VNL_CALL(lengthdir_x, r, a)),
                                             y + vnl::Real(VNL_CALL(lengthdir_y, r, a))));
            if (!hit) {
                hit = vnl::Truth(VNL_CALL_SCRIPT(cave_solid_at, c, x + vnl::Real(VNL_CALL(lengthdir_x, r * 0.5, a)),
                                                 y + vnl::Real(VNL_CALL(lengthdir_y, r * 0.5, a))));
            }
        }
        // The loop goes on after a hit, so one touch can take several caves that lie close
        // together.
        if (hit) VNL_CALL_SCRIPT(cave_take, c, x, y);
    }
    return result;
}

VNL_SCRIPT(cave_take) {
    VNL_LINE(30);
    const vnl::Local cave(VNL_ARG(0));
    const vnl::Local tx(VNL_ARG(1)), ty(VNL_ARG(2));
    // A second call for the same cave changes nothing, so perks, popup and sound come once per
    // cave.
    if (Taken(self, other, cave)) return result;
    vnl::Local kind = vnl::GetOn(vnl::GetOn(cave, var_def), var_id);
    // This must be read before the perk is stored below. Afterwards it would be false for each
    // capture, and the yellow and purple effects would not run.
    const bool first = !HasPerk(self, other, kind);
    vnl::Local id = vnl::GetOn(cave, var_id);
    const double x1 = Num(cave, var_x1), y1 = Num(cave, var_y1), x2 = Num(cave, var_x2), y2 = Num(cave, var_y2);
    const double k = Num(cave, var_k);
    VNL_LINE(31);
    VNL_CALL(variable_struct_set, EnsureStruct(self, other, str_cave_taken_name, var_cave_taken), id, vnl::Bool(true));
    VNL_CALL(variable_struct_set, EnsureStruct(self, other, str_cave_perks_name, var_cave_perks), kind, vnl::Bool(true));
    VNL_LINE(32);
    if (first && vnl::Equal(kind, str_yellow) && vnl::Truth(VNL_CALL(variable_global_exists, str_mushrooms_name))) {
        // Only the first yellow cave shortens timers that are already running. With a cut of 0.25,
        // a timer of 80 becomes 60, and a second yellow cave leaves it at 60. perk_time_mult gives
        // the same factor to its callers.
        const double mult = 1 - Bal(self, other, str_perk_yellow_time_cut);
        vnl::Local list = vnl::GetGlobal(var_mushrooms);
        for (int32_t i = 0; i < Len(list); ++i) {
            vnl::Local m = vnl::Item(list, i);
            // Entries that are not structs or have no timer are skipped, as the multiplication
            // needs a value to work on.
            if (RValue_Kind(&m) != VALUE_OBJECT || !vnl::Truth(VNL_CALL(variable_struct_exists, m, str_timer_name))) continue;
            vnl::SetOn(m, var_timer, vnl::Mul(vnl::GetOn(m, var_timer), mult));
        }
    }
    VNL_LINE(33);
    VNL_CALL(variable_struct_set, EnsureStruct(self, other, str_cave_flash_name, var_cave_flash), id, Now(self));
    {
        // Without a touch point, the strands start from the middle of the top edge.
        const double fx = Undefined(tx) ? (x1 + x2) * 0.5 : vnl::Real(tx);
        const double fy = Undefined(ty) ? y1 : vnl::Real(ty);
        vnl::Local w = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::RootScope keep(w);
        vnl::SetOn(w, var_born, Now(self));
        // The start is kept in mask units, so that cave_wrap_draw can compare it directly with the
        // outline. With x1 = 200 and k = 2, a touch at 260 is stored as 30. k must not be 0.
        vnl::SetOn(w, var_from_x, (fx - x1) / k);
        vnl::SetOn(w, var_from_y, (fy - y1) / k);
        VNL_CALL(variable_struct_set, EnsureStruct(self, other, str_cave_wrap_name, var_cave_wrap), id, w);
    }
    VNL_LINE(34);
    {
        vnl::Local p = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::RootScope keep(p);
        // The text is looked up at the moment of capture, under a key such as "perk_blue", and the
        // popup keeps the result.
        vnl::SetOn(p, var_text, vnl::CallScript(self, other, scr_locale::vnl_Script_loc, vnl::Add(str_perk_, kind)));
        vnl::SetOn(p, var_x, (x1 + x2) * 0.5);
        vnl::SetOn(p, var_y, y1);
        vnl::SetOn(p, var_born, Now(self));
        vnl::Local list = vnl::GetGlobal(var_cave_popups);
        // A missing or replaced list is made new here, since the push needs an array.
        if (RValue_Kind(&list) != VALUE_ARRAY) {
            vnl::SetGlobal(var_cave_popups, vnl::Array(self));
            list = vnl::GetGlobal(var_cave_popups);
        }
        VNL_CALL(array_push, list, p);
    }
    VNL_LINE(35);
    // This runs for each blue cave, not just the first. The global holds a single burst, so a
    // second capture replaces one that is still pending.
    if (vnl::Equal(kind, str_blue)) {
        vnl::Local b = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::RootScope keep(b);
        vnl::SetOn(b, var_x, (x1 + x2) * 0.5);
        vnl::SetOn(b, var_y, (y1 + y2) * 0.5);
        vnl::SetGlobal(var_cave_burst_pending, b);
    }
    VNL_LINE(36);
    if (first && vnl::Equal(kind, str_purple) && vnl::Truth(VNL_CALL(instance_exists, kObjMyceliumController))) {
        // Inside the block, self is the controller instance, so myc_glow_set is read from it and
        // called on it.
        VNL_WITH(kObjMyceliumController) { vnl::CallMethod(self, other, vnl::Get(self, var_myc_glow_set), vnl::Bool(true)); }
    }
    VNL_LINE(37);
    vnl::CallScript(self, other, scr_audio::vnl_Script_water_touch_sound,
                    Undefined(tx) ? (x1 + x2) * 0.5 : vnl::Real(tx), Undefined(ty) ? (y1 + y2) * 0.5 : vnl::Real(ty));
    return result;
}

VNL_SCRIPT(perk_time_mult) {
    VNL_LINE(40);
    // Without the perk the factor is 1, so callers can multiply by it unconditionally. The number
    // of yellow caves taken makes no difference.
    VNL_RETURN(HasPerk(self, other, str_yellow) ? 1 - Bal(self, other, str_perk_yellow_time_cut) : 1.0);
}

VNL_SCRIPT(perk_cost_mult) {
    VNL_LINE(41);
    // Works like the time factor: a discount of 0.2 gives 0.8 once a green cave is taken, however
    // many follow.
    VNL_RETURN(HasPerk(self, other, str_green) ? 1 - Bal(self, other, str_perk_green_discount) : 1.0);
}

// --- the wrapping strands -------------------------------------------------------------------

// Each strand segment of the finished wrapping strands offers its point
// nearest to the query; visited in order, a candidate replaces the result
// when it is no farther (within the tolerance) and not in cave wall. The
// candidates are gathered first and the wall is tested lazily: the nearest
// candidate outside the wall is always taken when it is visited, and the
// result is then settled by the candidates after it, so only candidates up
// to that one in distance and the near-ties after it need a wall test.
VNL_SCRIPT(caves_wrap_hit) {
    VNL_LINE(50);
    const double px = vnl::Real(VNL_ARG(0)), py = vnl::Real(VNL_ARG(1));
    const double maxDist = vnl::Real(VNL_ARG(2));
    bool hit = false;
    // On a miss the caller gets its own point back with dist equal to maxDist, so hit is the
    // member to test.
    double bx = px, by = py, best = maxDist;
    vnl::Local masks = GlobalStruct(self, other, str_cave_masks_name, var_cave_masks);
    if (!Undefined(masks)) {
        struct Candidate {
            double x, y, d;
        };
        std::vector<Candidate> cands;
        vnl::Local rects = VNL_CALL_SCRIPT(world_cave_rects);
        // Branches stick out of the cave's rectangle, so the box is widened by their greatest
        // length and 8 px more, on top of the search distance. A tighter box would lose strands
        // near its edge.
        const double reach = maxDist + Vis(self, other, str_cave_branch_max_px) + 8;
        const double wrapMs = Vis(self, other, str_cave_wrap_ms);
        const double now = Now(self);
        const int32_t n = Len(rects);
        for (int32_t i = 0; i < n; ++i) {
            vnl::Local c = vnl::Item(rects, i);
            const double x1 = Num(c, var_x1), y1 = Num(c, var_y1), k = Num(c, var_k);
            if (!(Le(x1 - reach, px) && Le(px, Num(c, var_x2) + reach) && Le(y1 - reach, py) &&
                  Le(py, Num(c, var_y2) + reach))) {
                continue;
            }
            if (!Taken(self, other, c)) continue;
            vnl::Local w = WrapOf(self, other, c);
            // Strands that are still growing offer no points. A cave without a wrap record counts
            // as finished.
            if (!Undefined(w) && !Le(wrapMs, now - Num(w, var_born))) continue;
            VNL_LINE(51);
            vnl::Local m = VNL_CALL(variable_struct_get, masks, vnl::GetOn(vnl::GetOn(c, var_def), var_id));
            std::vector<std::vector<Pt>> lines;
            // The outline must come first, because index 0 is treated as a closed ring below.
            // Stems are drawn but are not part of the search.
            lines.push_back(Points(vnl::GetOn(m, var_outline)));
            vnl::Local brs = vnl::GetOn(m, var_branches);
            for (int32_t b = 0; b < Len(brs); ++b) lines.push_back(Points(vnl::GetOn(vnl::Item(brs, b), var_points)));
            for (size_t l = 0; l < lines.size(); ++l) {
                const std::vector<Pt>& pts = lines[l];
                const size_t np = pts.size();
                // The ring has as many segments as points, the last one leading back to the start,
                // while a branch has one fewer. The test for 0 matters because np is unsigned and
                // 0 - 1 would wrap to a huge count.
                const size_t segs = l == 0 ? np : (np == 0 ? 0 : np - 1);
                for (size_t j = 0; j < segs; ++j) {
                    const Pt& p = pts[j];
                    const Pt& q = pts[(j + 1) % np];
                    const double ax = x1 + p.x * k, ay = y1 + p.y * k;
                    const double dx = (q.x - p.x) * k, dy = (q.y - p.y) * k;
                    const double len2 = dx * dx + dy * dy;
                    // t is the foot of the perpendicular, held within the segment. From (0,0) to
                    // (10,0) with the query at (4,3), t is 0.4, the point (4,0) and the distance
                    // 3. A segment of zero length uses its start point, which avoids dividing by
                    // 0.
                    const double t = len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0) : 0.0;
                    const double cx = ax + dx * t, cy = ay + dy * t;
                    cands.push_back({cx, cy, PointDistance(px, py, cx, cy)});
                }
            }
        }
        VNL_LINE(52);
        auto solid = [&](const Candidate& c) {
            return vnl::Truth(VNL_CALL_SCRIPT(world_cave_solid_any, c.x, c.y));
        };
        // The nearest candidate within reach that is outside the wall.
        std::vector<size_t> order;
        for (size_t i = 0; i < cands.size(); ++i)
            if (Le(cands[i].d, maxDist)) order.push_back(i);
        // A stable sort keeps candidates at equal distance in visiting order, so the first of them
        // is met first, as in a plain walk through the list.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return cands[a].d < cands[b].d; });
        size_t first = cands.size();
        for (size_t i : order) {
            if (!solid(cands[i])) {
                first = i;
                break;
            }
        }
        if (first < cands.size()) {
            hit = true;
            bx = cands[first].x;
            by = cands[first].y;
            best = cands[first].d;
            // The walk continues in visiting order, not by distance. With open candidates at 5, 3
            // and 3.000005, the second is found first and the third then replaces it, because it
            // is within the tolerance. The distance test comes before solid so that most
            // candidates cost no wall call.
            for (size_t i = first + 1; i < cands.size(); ++i) {
                if (!Le(cands[i].d, best) || solid(cands[i])) continue;
                bx = cands[i].x;
                by = cands[i].y;
                best = cands[i].d;
            }
        }
    }
    vnl::Local out = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope keep(out);
    vnl::SetOn(out, var_hit, vnl::Bool(hit));
    vnl::SetOn(out, var_x, bx);
    vnl::SetOn(out, var_y, by);
    vnl::SetOn(out, var_dist, best);
    VNL_RETURN(out);
}

VNL_SCRIPT(cave_wrap_draw) {
    VNL_LINE(60);
    const vnl::Local c(VNL_ARG(0));
    const double now = vnl::Real(VNL_ARG(1));
    vnl::Local m = MaskOf(self, other, c);
    if (RValue_Kind(&m) != VALUE_OBJECT) return result;
    const std::vector<Pt> outline = Points(vnl::GetOn(m, var_outline));
    const int64_t n = int64_t(outline.size());
    // An empty outline must stop here, since the ring arithmetic below takes remainders by n.
    if (n == 0) return result;
    const double x1 = Num(c, var_x1), y1 = Num(c, var_y1), k = Num(c, var_k);
    VNL_LINE(61);
    // These values describe finished strands and stay as they are when the cave has no wrap
    // record; the ring is then drawn from outline point 0.
    double p = 1, q = 1;
    int64_t s0 = 0;
    vnl::Local w = WrapOf(self, other, c);
    if (!Undefined(w)) {
        const double age = now - Num(w, var_born);
        const double D = std::max(1.0, Vis(self, other, str_cave_wrap_ms));
        p = std::clamp(age / D, 0.0, 1.0);
        // Stems start at a fraction of the wrapping time and have their own duration. With D =
        // 1000, a start of 0.5 and 400 ms, an age of 700 gives p = 0.7 and q = (700 - 500) / 400 =
        // 0.5.
        q = std::clamp((age - D * Vis(self, other, str_cave_stem_start)) / std::max(1.0, Vis(self, other, str_cave_stem_ms)),
                       0.0, 1.0);
        const double fx = Num(w, var_from_x), fy = Num(w, var_from_y);
        double bestD = INFINITY;
        for (int64_t i = 0; i < n; ++i) {
            // Both sides are in mask units, so the cave's position and scale are not needed. The
            // outline point nearest to the touch becomes the start of the growth.
            const double d = std::hypot(outline[size_t(i)].x - fx, outline[size_t(i)].y - fy);
            if (d < bestD) {
                bestD = d;
                s0 = i;
            }
        }
    }
    // The growth starts fast and slows towards the end: half the time gives 0.75 of the way.
    const double ease = 1 - (1 - p) * (1 - p);
    // Each of the two strands covers half the ring. For n = 100 and ease 0.75, reach is 38
    // segments. With an odd n, the finished strands share one segment, so no gap stays open.
    const int64_t reach = int64_t(std::ceil(double(n) * 0.5 * ease));
    const double grow = std::max(1.0, Vis(self, other, str_cave_branch_grow));
    vnl::Local haloC = vnl::CallScript(self, other, scr_visual::vnl_Script_vis, str_cave_wrap_halo_colour);
    vnl::Local coreC = vnl::CallScript(self, other, scr_visual::vnl_Script_vis, str_cave_wrap_core_colour);
    const double haloW = Vis(self, other, str_cave_wrap_halo_px), coreW = Vis(self, other, str_cave_wrap_core_px);

    struct Branch {
        int64_t dd;
        double delay;
        std::vector<Pt> pts;
    };
    std::vector<Branch> branches;
    vnl::Local brs = vnl::GetOn(m, var_branches);
    for (int32_t b = 0; b < Len(brs); ++b) {
        vnl::Local br = vnl::Item(brs, b);
        // Only forks carry a delay: a primary branch has no such member.
        vnl::Local dl = VNL_CALL(variable_struct_get, br, str_delay_name);
        // The distance is counted along the ring by the shorter way. With n = 100, a start at 95
        // and a branch at 5, da is 90 and the stored distance 10.
        const int64_t da = std::llabs(int64_t(Num(br, var_at)) - s0);
        branches.push_back({std::min(da, n - da), Undefined(dl) ? 0.0 : vnl::Real(dl), Points(vnl::GetOn(br, var_points))});
    }
    std::vector<std::vector<Pt>> stems;
    vnl::Local sts = vnl::GetOn(m, var_stems);
    for (int32_t s = 0; s < Len(sts); ++s) stems.push_back(Points(vnl::Item(sts, s)));

    auto line = [&](const Pt& a, const Pt& b, double width, const RValue& colour) {
        VNL_CALL(draw_line_width_colour, x1 + a.x * k, y1 + a.y * k, x1 + b.x * k, y1 + b.y * k, width, colour, colour);
    };
    // A polyline grown to u segments of its m, the last one cut at its fraction.
    auto grown = [&](const std::vector<Pt>& pts, double u, auto widthOf, const RValue& colour) {
        // An empty polyline gives -1 and a single point 0, and in both cases nothing is drawn.
        const int64_t mseg = int64_t(pts.size()) - 1;
        for (int64_t j = 0; j < mseg && Lt(double(j), u); ++j) {
            const Pt& A = pts[size_t(j)];
            const Pt& B = pts[size_t(j + 1)];
            // With u = 2.5, the first two segments are drawn whole and the third to half its
            // length, so the tip moves smoothly instead of jumping from point to point.
            const double f = std::min(1.0, u - double(j));
            line(A, {A.x + (B.x - A.x) * f, A.y + (B.y - A.y) * f}, widthOf(j, mseg), colour);
        }
    };
    VNL_LINE(62);
    // The whole halo is drawn before any core, so the wide faint lines do not cover the bright
    // ones where strands cross.
    for (int pass = 0; pass < 2; ++pass) {
        const RValue& colour = pass == 0 ? static_cast<const RValue&>(haloC) : static_cast<const RValue&>(coreC);
        const double W = pass == 0 ? haloW : coreW;
        VNL_CALL(draw_set_alpha, pass == 0 ? 0.45 : 1.0);
        for (int dir : {-1, 1}) {
            for (int64_t i = 0; i < reach; ++i) {
                // The remainder of a negative number is negative in C++, so 2 * n is added before
                // the second one. With n = 10, index -1 becomes 19 and then 9.
                line(outline[size_t(((s0 + dir * i) % n + 2 * n) % n)], outline[size_t(((s0 + dir * (i + 1)) % n + 2 * n) % n)],
                     W, colour);
            }
        }
        for (const Branch& br : branches) {
            // A branch starts once the ring strand has passed its root and then grows over the
            // next grow outline points. With reach 25, dd 20 and grow 10, g is 0.5; a fork with a
            // delay of 0.5 is still at 0 then.
            const double g = std::clamp(double(reach - br.dd) / grow - br.delay, 0.0, 1.0);
            if (Le(g, 0)) continue;
            const double mb = double(br.pts.size()) - 1;
            grown(br.pts, mb * g, [&](int64_t j, int64_t mseg) {
                // The width tapers from 0.9 of W towards 0.45. Three segments get 0.9, 0.75 and
                // 0.6.
                return W * (0.9 + (0.45 - 0.9) * (double(j) / std::max<double>(1.0, double(mseg))));
            }, colour);
        }
        for (const std::vector<Pt>& st : stems) {
            grown(st, (double(st.size()) - 1) * q, [&](int64_t, int64_t) { return W * 0.8; }, colour);
        }
    }
    // Alpha is drawing state that outlasts this function, so it is put back for whatever is drawn
    // next.
    VNL_CALL(draw_set_alpha, 1);
    return result;
}

VNL_SCRIPT(caves_wrap_draw_visible) {
    VNL_LINE(70);
    // The arguments are the four edges of the view, whereas world_draw_cave takes a corner and a
    // size.
    const double l = vnl::Real(VNL_ARG(0)), t = vnl::Real(VNL_ARG(1)), r = vnl::Real(VNL_ARG(2)), b = vnl::Real(VNL_ARG(3));
    vnl::Local rects = VNL_CALL_SCRIPT(world_cave_rects);
    // One time is read for all caves, so their strands are drawn for the same moment.
    const double now = Now(self);
    for (int32_t i = 0; i < Len(rects); ++i) {
        vnl::Local c = vnl::Item(rects, i);
        if (!Taken(self, other, c)) continue;
        if (Lt(Num(c, var_x2), l) || Lt(r, Num(c, var_x1)) || Lt(Num(c, var_y2), t) || Lt(b, Num(c, var_y1))) continue;
        VNL_CALL_SCRIPT(cave_wrap_draw, c, now);
    }
    return result;
}

// --- drawing the caves ----------------------------------------------------------------------

VNL_SCRIPT(world_draw_cave) {
    VNL_LINE(80);
    const double vx = vnl::Real(VNL_ARG(0)), vy = vnl::Real(VNL_ARG(1));
    const double vw = vnl::Real(VNL_ARG(2)), vh = vnl::Real(VNL_ARG(3));
    // This comes before the drawing because cave_wrap_draw returns without drawing when the cave's
    // kind has no mask.
    VNL_CALL_SCRIPT(caves_mask_init);
    vnl::Local rects = VNL_CALL_SCRIPT(world_cave_rects);
    const double now = Now(self);
    for (int32_t i = 0; i < Len(rects); ++i) {
        vnl::Local c = vnl::Item(rects, i);
        const double x1 = Num(c, var_x1), y1 = Num(c, var_y1), k = Num(c, var_k);
        if (Lt(Num(c, var_x2), vx) || Lt(vx + vw, x1) || Lt(Num(c, var_y2), vy) || Lt(vy + vh, y1)) continue;
        VNL_LINE(81);
        vnl::Local d = vnl::GetOn(c, var_def);
        vnl::Local spr = vnl::GetOn(d, var_sprite);
        vnl::Local h = VNL_CALL(sprite_get_height, spr);
        vnl::Local left = vnl::GetOn(d, var_left), w = vnl::GetOn(d, var_w);
        // A kind's picture is a part of its sprite, starting at left, w wide and as high as the
        // sprite, scaled by the cave's k.
        VNL_CALL(draw_sprite_part_ext, spr, 0, left, 0, w, h, x1, y1, k, k, 0xFFFFFF, 1);
        if (!Taken(self, other, c)) continue;
        VNL_LINE(82);
        // A cave with no flash record counts as taken long ago: at now = 5000 and a flash of 1000
        // ms, the term is 1 - 105, which the maximum turns into 0.
        double t0 = -100000;
        vnl::Local flashes = GlobalStruct(self, other, str_cave_flash_name, var_cave_flash);
        if (!Undefined(flashes)) {
            vnl::Local f = VNL_CALL(variable_struct_get, flashes, vnl::GetOn(c, var_id));
            if (RValue_Kind(&f) != VALUE_UNDEFINED && RValue_Kind(&f) != VALUE_PTR) t0 = vnl::Real(f);
        }
        const double flash = std::max(0.0, 1 - (now - t0) / std::max(1.0, Vis(self, other, str_cave_flash_ms)));
        // The glow swings between half and all of its alpha, about every 4.4 seconds. Adding the
        // index shifts the phase, so neighbouring caves do not pulse in step.
        const double glow = Vis(self, other, str_cave_glow_alpha) * (0.75 + 0.25 * std::sin(now / 700 + double(i)));
        // The stronger of the two wins, so the fading flash passes into the glow without a dip to
        // nothing.
        const double alpha = std::max(glow, flash * Vis(self, other, str_cave_flash_alpha));
        // Mode 1 adds the colours, so drawing the same picture again brightens it. Mode 0 must be
        // back before the strands, which would otherwise be added as well.
        VNL_CALL(gpu_set_blendmode, 1);
        VNL_CALL(draw_sprite_part_ext, spr, 0, left, 0, w, h, x1, y1, k, k, 0xFFFFFF, alpha);
        VNL_CALL(gpu_set_blendmode, 0);
        VNL_CALL_SCRIPT(cave_wrap_draw, c, now);
    }
    return result;
}

}  // namespace capture
}  // namespace scr_world
