// scr_game: the migration cinematic. The record `tasks.cine` runs through
// "show" (a camera tour over the spore mushrooms ending in a great burst at
// the origin and a white-out), "play" (a planet among stars on which strands
// spread), "hold" (the picture at rest under the closing popup) and "out"
// (the fade, after which the record goes). The record is never saved.
#include <algorithm>
#include <cmath>
#include <vector>

#include "game/scr_balance/scr_balance.h"
#include "game/scr_game/scr_game_progression.h"
#include "game/scr_life/scr_life_92.h"
#include "game/scr_upgrades/scr_upgrades.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_worldgen/scr_worldgen.h"
#include "runner/Code/GC.h"

namespace scr_game {
// Runs the cinematic as a state machine over one shared record, the global tasks.cine, whose
// absence means that nothing is playing. cine_show_start plans the stops and stores the record,
// and cine_step then has to run once per frame to advance its time and phase. When ShowStep passes
// the last stop it calls cine_planet_start, which works out all stars and strands in advance.
// cine_draw reads the record without changing it, so timing depends on the step alone. cine_step
// does not leave "hold" by itself; it waits there until the phase reads "out".
extern ::vnl::UnitRecords vnl_unit;

namespace cine {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(variable_global_exists, "variable_global_exists");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_BUILTIN(variable_struct_exists, "variable_struct_exists");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(array_shuffle, "array_shuffle");
VNL_BUILTIN(instance_exists, "instance_exists");
VNL_BUILTIN(random, "random");
VNL_BUILTIN(random_range, "random_range");
VNL_BUILTIN(choose, "choose");
VNL_BUILTIN(game_get_speed, "game_get_speed");
VNL_BUILTIN(display_get_gui_width, "display_get_gui_width");
VNL_BUILTIN(display_get_gui_height, "display_get_gui_height");
VNL_BUILTIN(draw_set_alpha, "draw_set_alpha");
VNL_BUILTIN(draw_set_colour, "draw_set_colour");
VNL_BUILTIN(draw_rectangle, "draw_rectangle");
VNL_BUILTIN(draw_circle, "draw_circle");
VNL_BUILTIN(draw_line_width, "draw_line_width");
VNL_BUILTIN(draw_sprite_ext, "draw_sprite_ext");
VNL_BUILTIN(merge_colour, "merge_colour");
VNL_BUILTIN(gpu_set_blendmode, "gpu_set_blendmode");
VNL_BUILTIN(sprite_get_width, "sprite_get_width");
VNL_VAR(tasks);
VNL_VAR(popup);
VNL_VAR(cine);
VNL_VAR(phase);
VNL_VAR(t);
VNL_VAR(alpha);
VNL_VAR(stop);
VNL_VAR(shot);
VNL_VAR(stops);
VNL_VAR(white);
VNL_VAR(shake_k);
VNL_VAR(stars);
VNL_VAR(segs);
VNL_VAR(clock);
VNL_VAR(firing);
VNL_VAR(next);
VNL_VAR(rays);
VNL_VAR(left);
VNL_VAR(power);
VNL_VAR(a);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(r);
VNL_VAR(s);
VNL_VAR(ph);
VNL_VAR(sp);
VNL_VAR(w);
VNL_VAR(x1);
VNL_VAR(y1);
VNL_VAR(x2);
VNL_VAR(y2);
VNL_VAR(time);
VNL_VAR(seconds);
VNL_VAR(count);
VNL_VAR(type);
VNL_VAR(stolen);
VNL_VAR(carried_by);
VNL_VAR(mushrooms);
VNL_VAR(start_x);
VNL_VAR(camera_x);
VNL_VAR(camera_y);
VNL_VAR(camera_width);
VNL_VAR(camera_height);
VNL_VAR(camera_vx);
VNL_VAR(camera_vy);
VNL_VAR(myc_spawn_spores_show);
VNL_VAR(myc_spawn_spores_rays);
VNL_VAR(repel_flash_sprite);
VNL_VAR(current_time);
VNL_STRING(tasks_name, "tasks");
VNL_STRING(cine_name, "cine");
VNL_STRING(k_clock, "clock");
VNL_STRING(k_firing, "firing");
VNL_STRING(k_white, "white");
VNL_STRING(k_shake_k, "shake_k");
VNL_STRING(show, "show");
VNL_STRING(play, "play");
VNL_STRING(hold, "hold");
VNL_STRING(out, "out");
VNL_STRING(migration_end, "migration_end");
VNL_STRING(spore_count, "spore_count");
VNL_STRING(migration_spore_stops, "migration_spore_stops");
VNL_STRING(migration_stop_seconds, "migration_stop_seconds");
VNL_STRING(migration_origin_seconds, "migration_origin_seconds");
VNL_STRING(migration_origin_spore_mult, "migration_origin_spore_mult");
VNL_STRING(surface_height_px, "surface_height_px");
VNL_STRING(spore_base_count, "spore_base_count");
VNL_STRING(upg_spore_count_per_level, "upg_spore_count_per_level");
VNL_STRING(upg_spore_count_max_level, "upg_spore_count_max_level");
VNL_STRING(migration_cine_ball_share, "migration_cine_ball_share");
VNL_STRING(migration_camera_ground_share, "migration_camera_ground_share");
VNL_STRING(migration_shot_delay_seconds, "migration_shot_delay_seconds");
VNL_STRING(migration_burst_seconds, "migration_burst_seconds");
VNL_STRING(migration_mega_rays, "migration_mega_rays");
VNL_STRING(migration_mega_emit_seconds, "migration_mega_emit_seconds");
VNL_STRING(migration_mega_speed, "migration_mega_speed");
VNL_STRING(migration_mega_shake_max, "migration_mega_shake_max");
VNL_STRING(migration_white_from, "migration_white_from");
VNL_STRING(migration_cine_seconds, "migration_cine_seconds");
VNL_STRING(migration_cine_fade_out_seconds, "migration_cine_fade_out_seconds");
VNL_STRING(boar_shake_px, "boar_shake_px");
VNL_STRING(migration_shake_mult, "migration_shake_mult");
VNL_STRING(migration_cine_white_from, "migration_cine_white_from");
VNL_STRING(migration_cine_white_to, "migration_cine_white_to");
VNL_STRING(migration_cine_myc_from, "migration_cine_myc_from");
VNL_STRING(migration_cine_myc_to, "migration_cine_myc_to");
VNL_STRING(migration_white_clear_seconds, "migration_white_clear_seconds");

namespace {

// The same indices as the constants in scr_game_camera.h, so a change to the object order has to
// be made in both places.
constexpr int kObjForestController = 0;
constexpr int kObjMyceliumController = 4;
constexpr int kPlanetSprite = 51;
// Colours are in the runner's 0xBBGGRR order, so kGlowBlue has blue 0xFF, green 0xAA and red 0x6E.
constexpr int kBlack = 0x000000, kWhite = 0xFFFFFF, kGlowBlue = 0xFFAA6E, kStrand = 0xECF4F6;
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

double Vis(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::Real(vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key));
}
double Bal(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::Real(vnl::CallScript(self, other, scr_balance::vnl_Script_bal, key));
}
// cine_show_start does not set white, shake_k, clock or firing, so their readers test with this
// and use a default until the tour has written them.
bool Absent(const RValue& v) { return RValue_Kind(&v) == VALUE_UNDEFINED || RValue_Kind(&v) == VALUE_PTR; }
// s[$ name], undefined when s has no such member.
vnl::Local Member(CInstance* self, CInstance* other, const RValue& s, const vnl::ConstString& name) {
    return VNL_CALL(variable_struct_get, s, name);
}
// The record, undefined while no cinematic runs.
vnl::Local Record(CInstance* self, CInstance* other) {
    // The global is tested before it is read, so the queries below can be asked before tasks has
    // been created. Any value of cine that is not a struct also counts as no record, which covers
    // the undefined written at the end of the fade.
    if (!vnl::Truth(VNL_CALL(variable_global_exists, str_tasks_name))) return vnl::Local();
    vnl::Local c = Member(self, other, vnl::GetGlobal(var_tasks), str_cine_name);
    if (RValue_Kind(&c) != VALUE_OBJECT) return vnl::Local();
    return c;
}
bool Exists(CInstance* self, CInstance* other, int object) {
    return vnl::Truth(VNL_CALL(instance_exists, object));
}
int Length(CInstance* self, CInstance* other, const RValue& a) {
    return int(vnl::Real(VNL_CALL(array_length, a)));
}
double Num(const vnl::Local& v) { return vnl::Real(v); }
// Progress of t from a to b, held within 0 and 1: t 3 between 2 and 6 gives 0.25. The floor of
// 0.001 avoids a division by zero when b is not above a; the ramp then turns into a near-instant
// step just after a.
double Span(double t, double a, double b) { return std::clamp((t - a) / std::max(0.001, b - a), 0.0, 1.0); }
vnl::Local Point(CInstance* self, CInstance* other, double x, double y) {
    vnl::Local p = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    // Nothing but this local refers to the new struct yet, so it is rooted for the collector while
    // its members are set. The same pattern recurs wherever a struct is filled below.
    vnl::RootScope keep(p);
    vnl::SetOn(p, var_x, x);
    vnl::SetOn(p, var_y, y);
    return p;
}

// Angles are in degrees and run counter-clockwise on a screen whose y grows downwards, hence the
// minus in the y part: length 1 at 90 degrees gives y -1, which is up.
double LengthdirX(double len, double deg) { return len * std::cos(deg * kDegToRad); }
double LengthdirY(double len, double deg) { return -len * std::sin(deg * kDegToRad); }
double PointDirection(double x1, double y1, double x2, double y2) {
    // The inverse of the two functions above. atan2 answers in -180 to 180, so negative angles are
    // moved up by a full turn: straight down comes out as -90 and is returned as 270.
    double d = std::atan2(-(y2 - y1), x2 - x1) / kDegToRad;
    if (d < 0) d += 360;
    return d;
}
// The signed difference a - b folded into -180 .. 180.
double AngleDifference(double a, double b) {
    // Takes the short way round the circle: for 10 and 350, fmod leaves -160, a turn makes it 200,
    // and the result is 20 rather than -340. The extra step is needed because fmod keeps the sign
    // of its first argument.
    double d = std::fmod(a - b + 180.0, 360.0);
    if (d < 0) d += 360.0;
    return d - 180.0;
}

}  // namespace

VNL_SCRIPT(cine_active) {
    VNL_LINE(1);
    const vnl::Local c = Record(self, other);
    VNL_RETURN(vnl::Bool(RValue_Kind(&c) == VALUE_OBJECT));
}

VNL_SCRIPT(cine_blocking) {
    VNL_LINE(2);
    const vnl::Local c = Record(self, other);
    // The fade counts as active but no longer as blocking, so the game can take over again while
    // the picture disappears. The kind is tested first, because without a record there is no phase
    // to read.
    VNL_RETURN(vnl::Bool(RValue_Kind(&c) == VALUE_OBJECT && !vnl::Equal(vnl::GetOn(c, var_phase), str_out)));
}

VNL_SCRIPT(cine_showing) {
    VNL_LINE(3);
    const vnl::Local c = Record(self, other);
    VNL_RETURN(vnl::Bool(RValue_Kind(&c) == VALUE_OBJECT && vnl::Equal(vnl::GetOn(c, var_phase), str_show)));
}

VNL_SCRIPT(cine_spore_spots) {
    VNL_LINE(5);
    vnl::Local spots = vnl::Array(self);
    const vnl::Local list = vnl::GetGlobal(var_mushrooms);
    // Without a mushroom array the result is an empty array, so callers can take its length
    // without a further check.
    if (RValue_Kind(&list) == VALUE_ARRAY) {
        const int n = Length(self, other, list);
        for (int i = 0; i < n; ++i) {
            const vnl::Local m = vnl::Item(list, i);
            // Only mushrooms of type 0 that are neither stolen nor carried count; a carried_by of
            // -1 means that nobody holds it.
            if (!vnl::Equal(vnl::GetOn(m, var_type), 0)) continue;
            if (vnl::Truth(vnl::GetOn(m, var_stolen))) continue;
            if (!vnl::Equal(vnl::GetOn(m, var_carried_by), -1)) continue;
            // Pushes a new point instead of the mushroom itself. ShowStep can therefore add its
            // own member to the spots without marking the mushrooms, and the spots stay put if a
            // mushroom moves later.
            VNL_CALL(array_push, spots, Point(self, other, Num(vnl::GetOn(m, var_x)), Num(vnl::GetOn(m, var_y))));
        }
    }
    VNL_RETURN(spots);
}

VNL_SCRIPT(cine_show_start) {
    VNL_LINE(10);
    double cx = 0, cy = 0;
    if (Exists(self, other, kObjForestController)) {
        const vnl::Local fx = vnl::GetOn(kObjForestController, var_camera_x);
        const vnl::Local fy = vnl::GetOn(kObjForestController, var_camera_y);
        const vnl::Local fw = vnl::GetOn(kObjForestController, var_camera_width);
        const vnl::Local fh = vnl::GetOn(kObjForestController, var_camera_height);
        // The middle of the current view, used to find the mushroom nearest to what is on screen.
        // Without the forest controller it stays at 0, 0.
        cx = Num(fx) + Num(fw) * 0.5;
        cy = Num(fy) + Num(fh) * 0.5;
    }
    VNL_LINE(11);
    // The start position at surface height is only the fallback; an existing mycelium controller
    // replaces both coordinates.
    double ox = Num(vnl::GetGlobal(var_start_x));
    double oy = vnl::Real(vnl::CallScript(self, other, scr_worldgen::vnl_Script_wld, str_surface_height_px));
    if (Exists(self, other, kObjMyceliumController)) {
        ox = Num(vnl::GetOn(kObjMyceliumController, var_x));
        oy = Num(vnl::GetOn(kObjMyceliumController, var_y));
    }
    VNL_LINE(12);
    const vnl::Local spots = VNL_CALL_SCRIPT(cine_spore_spots);
    const int n = Length(self, other, spots);
    // The nearest mushroom becomes the first stop, so the tour begins close to the current view.
    // On equal distances the earlier one in the list is kept.
    int nearest = -1;
    double best = INFINITY;
    for (int i = 0; i < n; ++i) {
        const vnl::Local p = vnl::Item(spots, i);
        const double d = std::hypot(Num(vnl::GetOn(p, var_x)) - cx, Num(vnl::GetOn(p, var_y)) - cy);
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
    VNL_LINE(13);
    vnl::Local others = vnl::Array(self);
    for (int i = 0; i < n; ++i) {
        if (i != nearest) VNL_CALL(array_push, others, vnl::Item(spots, i));
    }
    // Only the others are shuffled, so the stops after the first vary from one run to the next.
    others = VNL_CALL(array_shuffle, others);
    VNL_LINE(14);
    std::vector<std::pair<double, double>> points;
    const double most = Vis(self, other, str_migration_spore_stops);
    // The nearest spot is added without a look at the limit; the limit applies to the shuffled
    // ones that follow.
    if (nearest >= 0) {
        const vnl::Local p = vnl::Item(spots, nearest);
        points.emplace_back(Num(vnl::GetOn(p, var_x)), Num(vnl::GetOn(p, var_y)));
    }
    const int m = Length(self, other, others);
    for (int i = 0; i < m && double(points.size()) < most; ++i) {
        const vnl::Local p = vnl::Item(others, i);
        points.emplace_back(Num(vnl::GetOn(p, var_x)), Num(vnl::GetOn(p, var_y)));
    }
    while (points.size() < 2) {
        const double k = double(points.size());
        const double side = k > 0 ? 1 : -1;
        points.emplace_back(ox + side * (1400 + 300 * k), oy);
    }
    VNL_LINE(15);
    // The great burst is sized as if the spore upgrade were at its highest level, whatever the
    // player owns. With a base of 10, 0.5 per level, 4 levels and a multiplier of 3 it is 10 * 3 *
    // 3 = 90 spores.
    const double originCount =
        std::round(Bal(self, other, str_spore_base_count) *
                   (1 + Bal(self, other, str_upg_spore_count_per_level) * Bal(self, other, str_upg_spore_count_max_level)) *
                   Vis(self, other, str_migration_origin_spore_mult));
    const double stopSeconds = Vis(self, other, str_migration_stop_seconds);
    vnl::Local plan = vnl::Array(self);
    auto push = [&](double x, double y, double seconds, double count) {
        vnl::Local s = Point(self, other, x, y);
        vnl::RootScope keep(s);
        vnl::SetOn(s, var_seconds, seconds);
        vnl::SetOn(s, var_count, count);
        VNL_CALL(array_push, plan, s);
    };
    // A count of 0 marks an ordinary stop, which ShowStep leaves before the burst. The origin is
    // pushed last because its white-out has to lead straight into the planet scene.
    for (const auto& [x, y] : points) push(x, y, stopSeconds, 0);
    push(ox, oy, Vis(self, other, str_migration_origin_seconds), originCount);
    VNL_LINE(16);
    vnl::Local c = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope keep(c);
    vnl::SetOn(c, var_phase, str_show);
    vnl::SetOn(c, var_t, 0);
    vnl::SetOn(c, var_alpha, 1);
    // Starting at -1 makes the first ShowStep move on to stop 0 through the same path as every
    // later change of stop.
    vnl::SetOn(c, var_stop, -1);
    vnl::SetOn(c, var_shot, vnl::Bool(false));
    vnl::SetOn(c, var_stops, plan);
    // The finished record is put in place last and replaces whatever was there. tasks itself must
    // already exist.
    vnl::SetOn(vnl::GetGlobal(var_tasks), var_cine, c);
    return result;
}

VNL_SCRIPT(cine_ball) {
    VNL_LINE(20);
    const double w = Num(VNL_CALL(display_get_gui_width));
    const double h = Num(VNL_CALL(display_get_gui_height));
    // Worked out from the GUI size on each call, so the ball follows a change of resolution. At a
    // height of 1080 its centre lies at y 486.
    vnl::Local b = Point(self, other, w * 0.5, h * 0.45);
    vnl::RootScope keep(b);
    vnl::SetOn(b, var_r, h * Vis(self, other, str_migration_cine_ball_share));
    VNL_RETURN(b);
}

VNL_SCRIPT(cine_planet_start) {
    VNL_LINE(25);
    // Expects the record to exist, since its results are written into it at the end.
    const vnl::Local c = vnl::GetOn(vnl::GetGlobal(var_tasks), var_cine);
    auto rnd = [&](double n) { return Num(VNL_CALL(random, n)); };
    auto range = [&](double lo, double hi) { return Num(VNL_CALL(random_range, lo, hi)); };
    vnl::Local stars = vnl::Array(self);
    for (int i = 0; i < 260; ++i) {
        vnl::Local star = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::RootScope keep(star);
        // Positions are fractions of the screen, scaled only when drawn. ph is a starting angle in
        // degrees and sp a speed factor, so the stars do not twinkle in step.
        vnl::SetOn(star, var_x, rnd(1));
        vnl::SetOn(star, var_y, rnd(1));
        // Repeated values act as weights: size 2 comes up in three cases out of seven, 3 in two,
        // and 1 and 4 in one each.
        vnl::SetOn(star, var_s, VNL_CALL(choose, 1, 2, 2, 2, 3, 3, 4));
        vnl::SetOn(star, var_a, range(0.7, 1));
        vnl::SetOn(star, var_ph, rnd(360));
        vnl::SetOn(star, var_sp, range(1, 4));
        VNL_CALL(array_push, stars, star);
    }
    VNL_LINE(26);
    // Seeds, tips and pieces use ball units: 0, 0 is the centre and 1 the radius. A seed's delay
    // is when its growth begins, and its pace is the distance covered per unit of time.
    struct Seed {
        double x, y, delay, pace;
    };
    // A growing end of a strand, with its heading in degrees, its thickness and the index of the
    // seed it came from.
    struct Tip {
        double x, y, a, w;
        int seed;
    };
    struct Piece {
        double x1, y1, x2, y2, time, w;
    };
    std::vector<Seed> seeds;
    std::vector<Tip> tips;
    for (int i = 0; i < 7; ++i) {
        const double heading = rnd(360);
        // The first seed starts near the centre with no delay; the other six lie farther out and
        // begin later.
        const double dist = i == 0 ? rnd(0.2) : range(0.25, 0.8);
        Seed s{LengthdirX(dist, heading), LengthdirY(dist, heading), 0, 0};
        s.delay = i == 0 ? 0 : range(0.05, 0.45);
        s.pace = range(0.6, 1.4);
        seeds.push_back(s);
        // Ten tips start 36 degrees apart. A jitter of at most 12 either way leaves at least 12
        // degrees between neighbours.
        for (int j = 0; j < 10; ++j) tips.push_back({s.x, s.y, j * 360.0 / 10 + range(-12, 12), 1, i});
    }
    VNL_LINE(27);
    std::vector<Piece> pieces;
    double timeMax = 0.01;
    // Each round moves every tip one step. The limit is tested between rounds only, so the last
    // round may take the total somewhat above 9000.
    while (!tips.empty() && pieces.size() < 9000) {
        std::vector<Tip> next;
        for (Tip tip : tips) {
            const Seed& sd = seeds[size_t(tip.seed)];
            // Strands are drawn outwards, away from their seed. A tip still on its seed has no
            // such direction, as the angle between equal points comes out as 0 and would pull all
            // ten the same way, so it uses its own heading.
            const double target = tip.x == sd.x && tip.y == sd.y ? tip.a : PointDirection(sd.x, sd.y, tip.x, tip.y);
            // Turns a fifth of the way back to the outward direction and then adds a random
            // wobble. A heading of 100 with a target of 60 becomes 92 before the wobble.
            tip.a += AngleDifference(target, tip.a) * 0.2 + range(-32, 32);
            const double ex = tip.x + LengthdirX(0.03, tip.a), ey = tip.y + LengthdirY(0.03, tip.a);
            // A tip whose next step would leave the disc ends here without a piece, which keeps
            // the strands inside the planet's edge.
            if (std::hypot(ex, ey) > 0.97) continue;
            // Time follows the straight distance from the seed, not the length of the path, so
            // growth spreads as a widening ring. A delay of 0.2, a distance of 0.3 and a pace of
            // 0.6 give 0.7.
            const double time = sd.delay + std::hypot(tip.x - sd.x, tip.y - sd.y) / sd.pace;
            pieces.push_back({tip.x, tip.y, ex, ey, time, tip.w});
            timeMax = std::max(timeMax, time);
            tip.x = ex;
            tip.y = ey;
            next.push_back(tip);
            // The size test limits forking only; existing tips grow on. A fork is 0.82 times as
            // thick as its parent, so after nine forks in a row it is about 0.17 and cannot fork
            // again, while the parent keeps its thickness.
            if (tips.size() + next.size() < 240 && rnd(1) < 0.12 && tip.w > 0.2) {
                const double turn = range(25, 55);
                const double side = Num(VNL_CALL(choose, -1, 1));
                next.push_back({tip.x, tip.y, tip.a + side * turn, tip.w * 0.82, tip.seed});
            }
        }
        tips = std::move(next);
    }
    VNL_LINE(28);
    vnl::Local segs = vnl::Array(self);
    for (const Piece& p : pieces) {
        vnl::Local seg = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::RootScope keep(seg);
        vnl::SetOn(seg, var_x1, p.x1);
        vnl::SetOn(seg, var_y1, p.y1);
        vnl::SetOn(seg, var_x2, p.x2);
        vnl::SetOn(seg, var_y2, p.y2);
        // Dividing by the latest time puts every value within 0 to 1, so cine_draw can compare it
        // with its own progress and has shown all strands at 1. timeMax starts at 0.01, which
        // keeps the divisor above zero even with no pieces.
        vnl::SetOn(seg, var_time, p.time / timeMax);
        vnl::SetOn(seg, var_w, p.w);
        VNL_CALL(array_push, segs, seg);
    }
    // The phase changes only when stars and segs are complete, because cine_draw reads both in
    // every phase other than "show". t starts again from 0, as the play phase is timed from here.
    vnl::SetOn(c, var_phase, str_play);
    vnl::SetOn(c, var_t, 0);
    vnl::SetOn(c, var_white, 1);
    vnl::SetOn(c, var_shake_k, 1);
    vnl::SetOn(c, var_stars, stars);
    vnl::SetOn(c, var_segs, segs);
    return result;
}

VNL_SCRIPT(cine_span) {
    VNL_LINE(30);
    VNL_RETURN(Span(vnl::Real(VNL_ARG(0)), vnl::Real(VNL_ARG(1)), vnl::Real(VNL_ARG(2))));
}

VNL_SCRIPT(cine_shake) {
    VNL_LINE(31);
    // Only the tour shakes. In other phases no offset pair is returned, so callers have to test
    // for an array before they index it.
    if (!vnl::Truth(VNL_CALL_SCRIPT(cine_showing))) return result;
    const vnl::Local k = Member(self, other, vnl::GetOn(vnl::GetGlobal(var_tasks), var_cine), str_k_shake_k);
    const double a = Vis(self, other, str_boar_shake_px) * Vis(self, other, str_migration_shake_mult) *
                     (Absent(k) ? 1.0 : Num(k));
    const double t = Num(vnl::GetBuiltin(self, var_current_time));
    // Two sines of different rates make the motion look irregular. Their weights add up to 1, so
    // the offset stays within a vertically and 0.45 of a sideways: for a = 10, at most 10 and 4.5.
    // current_time is in milliseconds, so the rate 0.031 means a swing of about 0.2 seconds.
    const double dx = a * 0.45 * (0.6 * std::sin(0.031 * t) + 0.4 * std::sin(0.057 * t + 1.3));
    const double dy = a * (0.6 * std::sin(0.043 * t + 0.7) + 0.4 * std::sin(0.089 * t + 2.1));
    VNL_RETURN(vnl::Array(self, dx, dy));
}

namespace {

// One frame of the tour: the stop change, the camera cut, the spots' puffs
// and, at a stop with a count, the great burst with its shake and white-out.
void ShowStep(CInstance* self, CInstance* other, const vnl::Local& c, double dt) {
    const vnl::Local stops = vnl::GetOn(c, var_stops);
    const int nStops = Length(self, other, stops);
    int stop = int(Num(vnl::GetOn(c, var_stop)));
    // The test for a negative stop comes first, so the list is not read at index -1.
    if (stop < 0 || Num(vnl::GetOn(c, var_t)) >= Num(vnl::GetOn(vnl::Item(stops, stop), var_seconds))) {
        ++stop;
        vnl::SetOn(c, var_stop, stop);
        vnl::SetOn(c, var_t, 0);
        vnl::SetOn(c, var_shot, vnl::Bool(false));
        // Past the last stop there is nothing left to show, so the planet scene is set up and this
        // frame ends before the list is read out of range.
        if (stop >= nStops) {
            vnl::CallScript(self, other, vnl_Script_cine_planet_start);
            return;
        }
    }
    const vnl::Local s = vnl::Item(stops, stop);
    const double sx = Num(vnl::GetOn(s, var_x)), sy = Num(vnl::GetOn(s, var_y));
    if (Exists(self, other, kObjForestController)) {
        const double share = Vis(self, other, str_migration_camera_ground_share);
        // Set on every frame of the stop, so other camera movement cannot build up. The position
        // is not limited by camera_bounds, and the stop's point sits at the given share of the
        // view height: 700 below the top for a height of 1000 and a share of 0.7.
        VNL_WITH(kObjForestController) {
            vnl::Set(self, var_camera_x, sx - Num(vnl::Get(self, var_camera_width)) * 0.5);
            vnl::Set(self, var_camera_y, sy - Num(vnl::Get(self, var_camera_height)) * share);
            vnl::Set(self, var_camera_vx, 0);
            vnl::Set(self, var_camera_vy, 0);
        }
    }
    const double delay = Vis(self, other, str_migration_shot_delay_seconds);
    const vnl::Local clockWas = Member(self, other, c, str_k_clock);
    // Unlike t, this clock is not reset at a change of stop, so the puffs keep their rhythm across
    // the whole tour.
    const double clock = (Absent(clockWas) ? 0.0 : Num(clockWas)) + dt;
    vnl::SetOn(c, var_clock, clock);
    const double burst = Vis(self, other, str_migration_burst_seconds);
    // Runs once, on the first frame of the tour; afterwards the list in the record is used.
    if (Absent(Member(self, other, c, str_k_firing))) {
        vnl::Local spots = VNL_CALL_SCRIPT(cine_spore_spots);
        // Stored before it is filled. array_push changes the shared array in place, so the points
        // added below appear in the record too.
        vnl::SetOn(c, var_firing, spots);
        if (Length(self, other, spots) == 0) {
            for (int i = 0; i < nStops; ++i) {
                const vnl::Local st = vnl::Item(stops, i);
                // With no mushrooms the ordinary stops puff instead; the origin is left out
                // because it has its own burst.
                if (Num(vnl::GetOn(st, var_count)) > 0) continue;
                VNL_CALL(array_push, spots, Point(self, other, Num(vnl::GetOn(st, var_x)), Num(vnl::GetOn(st, var_y))));
            }
        }
        const int n = Length(self, other, spots);
        // A random first time within one period keeps the spots from all puffing at once.
        for (int i = 0; i < n; ++i) vnl::SetOn(vnl::Item(spots, i), var_next, VNL_CALL(random, burst));
    }
    const bool forest = Exists(self, other, kObjForestController);
    const double reach = forest ? Num(vnl::GetOn(kObjForestController, var_camera_width)) : 2000;
    const bool myc = Exists(self, other, kObjMyceliumController);
    const vnl::Local firing = vnl::GetOn(c, var_firing);
    const int nFiring = Length(self, other, firing);
    for (int i = 0; i < nFiring; ++i) {
        const vnl::Local f = vnl::Item(firing, i);
        const double next = Num(vnl::GetOn(f, var_next));
        if (clock < next) continue;
        // Counts on from the planned time and not from the clock, so late frames do not shift the
        // rhythm: a puff due at 0.4 with a period of 1.5 is followed by one at 1.9.
        vnl::SetOn(f, var_next, next + burst);
        const double fx = Num(vnl::GetOn(f, var_x)), fy = Num(vnl::GetOn(f, var_y));
        // Tested after the next time is set, so a distant spot stays in rhythm without spawning
        // anything. The view is centred on sx, so a reach of one view width takes in half a view
        // beyond either side.
        if (std::fabs(fx - sx) > reach || !myc) continue;
        // Here the player's current spore bonus counts, in contrast to the fixed highest level
        // used for the origin's burst.
        const double n = std::round(Bal(self, other, str_spore_base_count) *
                                    (1 + Num(vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_bonus,
                                                             str_spore_count))));
        VNL_WITH(kObjMyceliumController) {
            vnl::CallMethod(self, other, vnl::Get(self, var_myc_spawn_spores_show), fx, fy - 52, n, 1);
        }
    }
    const double count = Num(vnl::GetOn(s, var_count));
    if (count <= 0) return;
    const double t = Num(vnl::GetOn(c, var_t));
    // shot lets this run once per stop, as soon as the delay has passed. The ray fan and the
    // spores still to be sent are kept on the stop itself, since the burst is spread over many
    // frames.
    if (!vnl::Truth(vnl::GetOn(c, var_shot)) && t >= delay) {
        vnl::SetOn(c, var_shot, vnl::Bool(true));
        vnl::Local rays = vnl::Array(self);
        vnl::SetOn(s, var_rays, rays);
        vnl::SetOn(s, var_left, count);
        const double nRays = Vis(self, other, str_migration_mega_rays);
        for (int k = 0; k < nRays; ++k) {
            // Each ray gets its own slice of the range -12 to 192, and 0.15 to 0.85 keeps it off
            // the slice's borders, so neighbours cannot coincide. With 12 rays a slice is 17 wide
            // and the first ray falls between -9.45 and 2.45.
            const double u = Num(VNL_CALL(random_range, 0.15, 0.85));
            const double v = Num(VNL_CALL(random_range, 0.65, 1));
            vnl::Local ray = vnl::EmptyStruct(self, other, fn_NewVNLObject);
            vnl::RootScope keep(ray);
            vnl::SetOn(ray, var_a, -12 + (k + u) * 204 / nRays);
            vnl::SetOn(ray, var_power, v);
            VNL_CALL(array_push, rays, ray);
        }
    }
    if (vnl::Truth(vnl::GetOn(c, var_shot))) {
        const double left = Num(vnl::GetOn(s, var_left));
        if (left > 0) {
            // Spreads the burst over the emit time. Rounding up sends at least one spore per frame
            // and so finishes slightly early: 300 spores over 2 seconds at 60 frames are 2.5 per
            // frame, sent as 3. The last portion is cut to what is left.
            const double n =
                std::min(left, std::ceil(count * dt / std::max(0.05, Vis(self, other, str_migration_mega_emit_seconds))));
            vnl::SetOn(s, var_left, left - n);
            if (myc) {
                const double speed = Vis(self, other, str_migration_mega_speed);
                const vnl::Local rays = vnl::GetOn(s, var_rays);
                VNL_WITH(kObjMyceliumController) {
                    vnl::CallMethod(self, other, vnl::Get(self, var_myc_spawn_spores_rays), sx, sy - 22, n, rays, speed);
                }
            }
        }
    }
    const double seconds = Num(vnl::GetOn(s, var_seconds));
    const double since = t - delay;
    // Before the shot, since is negative and Span holds it at 0, so the shake stays at its normal
    // strength of 1. From there it climbs to its maximum by the end of the stop.
    vnl::SetOn(c, var_shake_k, 1 + (Vis(self, other, str_migration_mega_shake_max) - 1) * Span(since, 0, seconds - delay));
    // The exponent holds the white back at first and lets it rush in late: halfway through it is
    // about 0.33. It reaches 1 at the end of the stop, which matches the full white that the play
    // phase opens with.
    vnl::SetOn(c, var_white, std::pow(Span(since, Vis(self, other, str_migration_white_from), seconds - delay), 1.6));
}

}  // namespace

VNL_SCRIPT(cine_step) {
    VNL_LINE(40);
    const vnl::Local c = Record(self, other);
    if (RValue_Kind(&c) != VALUE_OBJECT) return result;
    // A fixed step taken from the set game speed, not from measured time, so the cinematic slows
    // down along with the game. The floor of 1 guards the division against a speed of 0.
    const double dt = 1.0 / std::max(1.0, Num(VNL_CALL(game_get_speed, 0)));
    vnl::SetOn(c, var_t, Num(vnl::GetOn(c, var_t)) + dt);
    if (vnl::Equal(vnl::GetOn(c, var_phase), str_show)) {
        ShowStep(self, other, c, dt);
        // Returns even when ShowStep has just switched to "play", so the checks below first see
        // the new phase on the next frame.
        return result;
    }
    VNL_LINE(41);
    if (vnl::Equal(vnl::GetOn(c, var_phase), str_play) &&
        Num(vnl::GetOn(c, var_t)) >= Vis(self, other, str_migration_cine_seconds)) {
        // Leaving "play" here means the popup is requested once only. t keeps counting in the
        // later phases, which keeps the stars and the glow moving under the popup.
        vnl::SetOn(c, var_phase, str_hold);
        vnl::SetOn(vnl::GetGlobal(var_tasks), var_popup, str_migration_end);
    }
    if (vnl::Equal(vnl::GetOn(c, var_phase), str_out)) {
        const double alpha =
            Num(vnl::GetOn(c, var_alpha)) - dt / std::max(0.05, Vis(self, other, str_migration_cine_fade_out_seconds));
        vnl::SetOn(c, var_alpha, alpha);
        // Writing undefined ends the cinematic: Record no longer finds a struct, and cine_active
        // turns false.
        if (alpha <= 0) vnl::SetOn(vnl::GetGlobal(var_tasks), var_cine, vnl::Local());
    }
    return result;
}

VNL_SCRIPT(cine_draw) {
    VNL_LINE(50);
    const vnl::Local c = Record(self, other);
    if (RValue_Kind(&c) != VALUE_OBJECT) return result;
    const double gw = Num(VNL_CALL(display_get_gui_width));
    const double gh = Num(VNL_CALL(display_get_gui_height));
    const vnl::Local phase = vnl::GetOn(c, var_phase);
    // During the tour the game itself stays visible and only the white-out lies over it. It must
    // return here, as the stars and strands do not exist yet.
    if (vnl::Equal(phase, str_show)) {
        const vnl::Local wv = Member(self, other, c, str_k_white);
        const double w = Absent(wv) ? 0.0 : Num(wv);
        if (w > 0) {
            VNL_CALL(draw_set_alpha, w);
            VNL_CALL(draw_set_colour, kWhite);
            VNL_CALL(draw_rectangle, 0, 0, gw, gh, vnl::Bool(false));
            VNL_CALL(draw_set_alpha, 1);
        }
        return result;
    }
    VNL_LINE(51);
    const bool playing = vnl::Equal(phase, str_play);
    // The fade's opacity is a factor in every alpha used from here on, so the whole picture
    // disappears together and the game shows through.
    const double a = Num(vnl::GetOn(c, var_alpha));
    const double pt = Num(vnl::GetOn(c, var_t)) + (playing ? 0.0 : Vis(self, other, str_migration_cine_seconds));
    const vnl::Local ball = VNL_CALL_SCRIPT(cine_ball);
    const double bx = Num(vnl::GetOn(ball, var_x)), by = Num(vnl::GetOn(ball, var_y)), br = Num(vnl::GetOn(ball, var_r));
    VNL_CALL(draw_set_alpha, a);
    VNL_CALL(draw_set_colour, kBlack);
    VNL_CALL(draw_rectangle, 0, 0, gw, gh, vnl::Bool(false));
    VNL_LINE(52);
    const vnl::Local stars = vnl::GetOn(c, var_stars);
    const int nStars = Length(self, other, stars);
    VNL_CALL(draw_set_colour, kWhite);
    for (int i = 0; i < nStars; ++i) {
        const vnl::Local st = vnl::Item(stars, i);
        // The brightness swings between 0.7 and 1. The angle grows by 60 degrees per second times
        // sp, so a star with sp 1 takes 6 seconds for a cycle and one with sp 4 takes 1.5.
        const double tw =
            0.85 + 0.15 * std::sin((Num(vnl::GetOn(st, var_ph)) + pt * 60 * Num(vnl::GetOn(st, var_sp))) * kDegToRad);
        const double sx = Num(vnl::GetOn(st, var_x)) * gw, sy = Num(vnl::GetOn(st, var_y)) * gh;
        const double size = Num(vnl::GetOn(st, var_s));
        const double sa = a * Num(vnl::GetOn(st, var_a)) * tw;
        VNL_CALL(draw_set_alpha, sa);
        VNL_CALL(draw_set_colour, kWhite);
        // Both corners belong to the rectangle, hence the minus 1: size 3 at x 10 covers 10 to 12.
        VNL_CALL(draw_rectangle, sx, sy, sx + size - 1, sy + size - 1, vnl::Bool(false));
        // Larger stars get a fainter cross three times their size: for size 3 at x 10 the
        // horizontal arm runs from 7 to 15.
        if (size >= 3) {
            const double h = (size - 1) * 0.5;
            VNL_CALL(draw_set_alpha, sa * 0.45);
            VNL_CALL(draw_rectangle, sx - size, sy + h - 0.5, sx + 2 * size - 1, sy + h + 0.5, vnl::Bool(false));
            VNL_CALL(draw_rectangle, sx + h - 0.5, sy - size, sx + h + 0.5, sy + 2 * size - 1, vnl::Bool(false));
        }
    }
    VNL_LINE(53);
    const double wk = Span(pt, Vis(self, other, str_migration_cine_white_from), Vis(self, other, str_migration_cine_white_to));
    const double sc = br / 540;
    // The art has to be set up before the global sprite is read on the next line.
    vnl::CallScript(self, other, scr_life::vnl_Script_repeller_cloud_art_init);
    const vnl::Local glow = vnl::GetGlobal(var_repel_flash_sprite);
    // Half the sprite's width is the radius it has at scale 1, so dividing a wanted radius by it
    // gives the scale. The floor keeps the divisor above zero.
    const double half = std::max(0.5, Num(VNL_CALL(sprite_get_width, glow)) * 0.5);
    const vnl::Local glowColour = VNL_CALL(merge_colour, kGlowBlue, kWhite, wk);
    const double pulse = 1 + 0.04 * std::sin(3 * pt);
    VNL_LINE(54);
    // Mode 1 adds the glow to what lies beneath, so the two layers brighten each other. It must be
    // set back to 0, or everything drawn later would be added as well. The glow comes before the
    // planet, which then covers its middle.
    VNL_CALL(gpu_set_blendmode, 1);
    const double outer = br * 2.4 * pulse / half, inner = br * 1.5 / half;
    VNL_CALL(draw_sprite_ext, glow, 0, bx, by, outer, outer, 0, glowColour, a * (0.35 + (0.6 - 0.35) * wk));
    VNL_CALL(draw_sprite_ext, glow, 0, bx, by, inner, inner, 0, glowColour, a * (0.45 + (0.9 - 0.45) * wk));
    VNL_CALL(gpu_set_blendmode, 0);
    VNL_LINE(55);
    // The offsets shrink and grow with the sprite, so the same point of the picture stays on the
    // ball's centre at any size. At a radius of 540 the scale is 1.
    VNL_CALL(draw_sprite_ext, kPlanetSprite, 0, bx - 668 * sc, by - 618 * sc, sc, sc, 0, kWhite, a);
    VNL_LINE(56);
    const double m = Span(pt, Vis(self, other, str_migration_cine_myc_from), Vis(self, other, str_migration_cine_myc_to));
    if (m > 0) {
        // Strands thicken as the planet whitens and the growth proceeds, from just above 1 to at
        // most 5.5 before each piece's own thickness is applied.
        const double lw = 1 + 3 * wk + 1.5 * m;
        VNL_CALL(draw_set_colour, kStrand);
        VNL_CALL(draw_set_alpha, a);
        const vnl::Local segs = vnl::GetOn(c, var_segs);
        const int nSegs = Length(self, other, segs);
        for (int i = 0; i < nSegs; ++i) {
            const vnl::Local p = vnl::Item(segs, i);
            // A piece appears once the growth has reached its time, and the list need not be
            // sorted for this.
            if (Num(vnl::GetOn(p, var_time)) > m) continue;
            // Ball units become screen positions by scaling with the radius and adding the centre.
            // Thin pieces are kept at least 1 wide so that they do not vanish.
            VNL_CALL(draw_line_width, bx + Num(vnl::GetOn(p, var_x1)) * br, by + Num(vnl::GetOn(p, var_y1)) * br,
                     bx + Num(vnl::GetOn(p, var_x2)) * br, by + Num(vnl::GetOn(p, var_y2)) * br,
                     std::max(1.0, lw * (0.4 + 0.6 * Num(vnl::GetOn(p, var_w)))));
        }
    }
    VNL_LINE(57);
    if (wk > 0) {
        // Squaring makes the white disc come in slowly: at half progress it has a quarter of its
        // opacity. It lies over the planet and the strands and so covers them at full strength.
        VNL_CALL(draw_set_alpha, a * wk * wk);
        VNL_CALL(draw_set_colour, kWhite);
        VNL_CALL(draw_circle, bx, by, br, vnl::Bool(false));
    }
    // Starts at full white to continue the end of the tour without a visible cut, and then clears.
    const double wc = 1 - Span(pt, 0, Vis(self, other, str_migration_white_clear_seconds));
    if (playing && wc > 0) {
        VNL_CALL(draw_set_alpha, a * wc);
        VNL_CALL(draw_set_colour, kWhite);
        VNL_CALL(draw_rectangle, 0, 0, gw, gh, vnl::Bool(false));
    }
    // Alpha and colour are global drawing state, so they are put back for whatever is drawn next.
    VNL_CALL(draw_set_alpha, 1);
    VNL_CALL(draw_set_colour, kWhite);
    return result;
}

}  // namespace cine
}  // namespace scr_game
