// scr_weather: the weather. One global record, global.weather, holds the rain
// cycle (a dry gap, a fade-in, a hold and a fade-out driven by one countdown),
// the gusts of the rain's wind, the gloom that darkens the view around a
// rain, and the rain's particles: a fixed pool of drops in three depth
// bands, the splash rings and the spray where drops land. The forest
// controller steps it once a frame (weather_step) and draws it in two
// passes: band 0 behind the forest (weather_draw_back), the gloom, bands 1
// and 2, the rings and the spray in front (weather_draw_front).
//
//   function weather_init() { global.weather = new Weather(); ... 560 drops, bands 0,1,2,0,1,0 ... }
//   function rain_phase_step(w) { w.timer -= 1; switch (w.phase) { ... } rain_gloom_step(w); }
//   function weather_step(x, y, w, h) { rain_phase_step(W); rain_splashes_step(W);
//       if (W.intensity <= 0) { W.active = 0; exit; } gusts; W.wind = ...; the drop update; }
#include "game/scr_weather/scr_weather.h"

#include <algorithm>
#include <cmath>

#include "game/scr_visual/scr_visual.h"
#include "game/scr_audio/scr_audio.h"
#include "game/scr_worldgen/scr_worldgen.h"

namespace scr_weather {

VNL_UNIT();
VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(array_create, "array_create");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(random, "random");
VNL_BUILTIN(random_range, "random_range");
VNL_BUILTIN(irandom_range, "irandom_range");
VNL_BUILTIN(gpu_set_blendmode, "gpu_set_blendmode");
VNL_BUILTIN(gpu_set_blendmode_ext, "gpu_set_blendmode_ext");
VNL_BUILTIN(draw_primitive_begin, "draw_primitive_begin");
VNL_BUILTIN(draw_primitive_end, "draw_primitive_end");
VNL_BUILTIN(draw_vertex_colour, "draw_vertex_colour");
VNL_BUILTIN(draw_ellipse, "draw_ellipse");
VNL_BUILTIN(draw_rectangle, "draw_rectangle");
VNL_BUILTIN(draw_set_colour, "draw_set_colour");
VNL_BUILTIN(draw_set_alpha, "draw_set_alpha");
VNL_VAR(weather);
VNL_GLOBALVAR(wind_dir);
VNL_GLOBALVAR(wind_speed);
VNL_VAR(phase);
VNL_VAR(timer);
VNL_VAR(intensity);
VNL_VAR(active);
VNL_VAR(wind);
VNL_VAR(gust);
VNL_VAR(gust_target);
VNL_VAR(gust_timer);
VNL_VAR(gloom);
VNL_VAR(colour);
VNL_VAR(gloom_colour);
VNL_VAR(bands);
VNL_VAR(drops);
VNL_VAR(splashes);
VNL_VAR(spray);
VNL_VAR(speed);
VNL_VAR(drift);
VNL_VAR(len);
VNL_VAR(width);
VNL_VAR(alpha);
VNL_VAR(splash);
VNL_VAR(band);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(ground);
VNL_VAR(speed_scale);
VNL_VAR(len_scale);
VNL_VAR(alpha_scale);
VNL_VAR(t);
VNL_VAR(life);
VNL_VAR(size);
VNL_VAR(vx);
VNL_VAR(vy);
VNL_STRING(rain_first_gap_frames, "rain_first_gap_frames");
VNL_STRING(rain_gap_min_frames, "rain_gap_min_frames");
VNL_STRING(rain_gap_max_frames, "rain_gap_max_frames");
VNL_STRING(rain_fade_in_frames, "rain_fade_in_frames");
VNL_STRING(rain_hold_frames, "rain_hold_frames");
VNL_STRING(rain_fade_out_frames, "rain_fade_out_frames");
VNL_STRING(rain_max_drops, "rain_max_drops");
VNL_STRING(rain_max_splashes, "rain_max_splashes");
VNL_STRING(rain_max_spray, "rain_max_spray");
VNL_STRING(rain_splash_chance, "rain_splash_chance");
VNL_STRING(rain_wind_push, "rain_wind_push");
VNL_STRING(rain_gloom_lead_frames, "rain_gloom_lead_frames");
VNL_STRING(rain_gloom_fade_frames, "rain_gloom_fade_frames");
VNL_STRING(rain_gloom_strength, "rain_gloom_strength");
// The one key here that is read through Wld, from the world generation table; the rain_ keys above
// it go through Vis to the visual table.
VNL_STRING(surface_height_px, "surface_height_px");

namespace {

constexpr double kWhite = 16777215;
constexpr int kGloomSound = 20;
// One primitive keeps at most this many vertices; a pass closes and reopens
// its primitive before a streak would cross it.
constexpr int kPrimitiveVertices = 1001;
// rain_streak draws a four-cornered ribbon as two triangles, so two of its corners are sent twice.
// This must equal the number of draw_vertex_colour calls there, or the count of open vertices
// drifts.
constexpr int kStreakVertices = 6;
// Vertices appended to the primitive open now (rain_streak counts them).
int g_openVertices = 0;

// Packs red into the low byte, then green, then blue: Colour(198, 216, 236) is 198 + 55296 +
// 15466496 = 15521990. rain_gloom_draw unpacks with shifts 0, 8 and 16 in the same order.
double Colour(int r, int g, int b) { return r + g * 256.0 + b * 65536.0; }

double Num(const RValue& s, const vnl::VariableRecord& var) { return vnl::Real(vnl::GetOn(s, var)); }

// Looks the key up afresh at each call; nothing in this unit caches a tuning value between frames.
double Vis(CInstance* self, CInstance* other, const RValue& key) {
    return vnl::Real(vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key));
}
double Wld(CInstance* self, CInstance* other, const RValue& key) {
    return vnl::Real(vnl::CallScript(self, other, scr_worldgen::vnl_Script_wld, key));
}
double Random(CInstance* self, CInstance* other, double n) {
    return vnl::Real(vnl::CallBuiltin(self, other, fn_random, n));
}
double RandomRange(CInstance* self, CInstance* other, double a, double b) {
    return vnl::Real(vnl::CallBuiltin(self, other, fn_random_range, a, b));
}
double IRandomRange(CInstance* self, CInstance* other, double a, double b) {
    return vnl::Real(vnl::CallBuiltin(self, other, fn_irandom_range, a, b));
}
// A value that is not an array counts as empty, so loops bounded by this simply do not run.
int32_t Length(const RValue& a) { return RValue_Kind(&a) == VALUE_ARRAY ? a.pRefArray->length : 0; }
// The engine's round: halves to the even neighbour.
double Round(double v) { return std::nearbyint(v); }

// The look and motion shared by the drops of one depth band. The speed is pixels fallen per step
// before the drop's own scale, drift is the share of the wind the band takes, and splash scales
// the ring's size and the spray's upward speed.
struct BandValues {
    double speed, drift, len, width, alpha, splash;
};
// Ordered from far to near: each row falls faster, drifts more and is longer, wider and more
// opaque than the one before. The row index is what a drop stores as its band and what
// rain_bands_draw filters on, so reordering rows also changes which pass draws them.
constexpr BandValues kBands[3] = {
    {13, 0.55, 13, 1.0, 0.2, 0.55},
    {19, 0.85, 22, 1.5, 0.32, 0.85},
    {26, 1.15, 34, 2.3, 0.46, 1.2},
};
// Three far drops, two middle and one near in every six. Since a light rain uses only the first
// part of the pool, interleaving the bands keeps this mix at nearly any intensity; a pool sorted
// by band would start with far drops alone. With 560 drops the bands get 280, 187 and 93.
constexpr int kPattern[6] = {0, 1, 2, 0, 1, 0};

}  // namespace

// Builds a dry, calm record and then the pool of drops. It has to run before the step and draw
// functions, which read global.weather without testing for it.
VNL_SCRIPT(weather_init) {
    VNL_LINE(1);
    vnl::Local w = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope keep(w);
    vnl::SetOn(w, var_phase, 0);
    vnl::SetOn(w, var_timer, Vis(self, other, str_rain_first_gap_frames));
    vnl::SetOn(w, var_intensity, 0);
    // The number of drops at the front of the pool that already have a place in the view;
    // weather_step scatters those from this index on before moving them.
    vnl::SetOn(w, var_active, 0);
    vnl::SetOn(w, var_wind, 0);
    vnl::SetOn(w, var_gust, 1);
    vnl::SetOn(w, var_gust_target, 1);
    vnl::SetOn(w, var_gust_timer, 0);
    vnl::SetOn(w, var_gloom, 0);
    vnl::SetOn(w, var_colour, Colour(198, 216, 236));
    vnl::SetOn(w, var_gloom_colour, Colour(122, 140, 178));
    vnl::SetOn(w, var_bands, vnl::Array(self));
    vnl::Local bands = vnl::GetOn(w, var_bands);
    for (const BandValues& b : kBands) {
        vnl::Local rec = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::RootScope keepBand(rec);
        vnl::SetOn(rec, var_speed, b.speed);
        vnl::SetOn(rec, var_drift, b.drift);
        vnl::SetOn(rec, var_len, b.len);
        vnl::SetOn(rec, var_width, b.width);
        vnl::SetOn(rec, var_alpha, b.alpha);
        vnl::SetOn(rec, var_splash, b.splash);
        VNL_CALL(array_push, bands, rec);
    }
    vnl::SetOn(w, var_drops, vnl::Array(self));
    vnl::SetOn(w, var_splashes, vnl::Array(self));
    vnl::SetOn(w, var_spray, vnl::Array(self));
    vnl::SetGlobal(var_weather, w);
    VNL_LINE(2);
    // The pool is sized here once and is not resized by the steps, so a later change of this key
    // has no effect until weather_init runs again. The lower bound keeps at least one drop.
    const double n = std::max(1.0, Round(Vis(self, other, str_rain_max_drops)));
    vnl::Local drops = VNL_CALL(array_create, 0);
    vnl::SetOn(w, var_drops, drops);
    for (double i = 0; i < n; ++i) {
        vnl::Local d = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::RootScope keepDrop(d);
        // The band is fixed for the life of the drop. The zeros and ones below are only fillers:
        // active starts at 0, so weather_step passes each drop through rain_drop_reset before it
        // first moves.
        vnl::SetOn(d, var_band, kPattern[int64_t(i) % 6]);
        vnl::SetOn(d, var_x, 0);
        vnl::SetOn(d, var_y, 0);
        vnl::SetOn(d, var_ground, 0);
        vnl::SetOn(d, var_speed_scale, 1);
        vnl::SetOn(d, var_len_scale, 1);
        vnl::SetOn(d, var_alpha_scale, 1);
        VNL_CALL(array_push, drops, d);
    }
    return result;
}

// True from the first frame of the fade-in with some intensity to the end of the fade-out. The
// gloom that comes before a rain does not count as raining.
VNL_SCRIPT(weather_is_raining) {
    VNL_LINE(10);
    VNL_RETURN(vnl::Bool(Num(vnl::GetGlobal(var_weather), var_intensity) > 0));
}

// Starts the fade-in from the present intensity, which need not be zero: weather_force_rain may
// call this in the middle of a fade-out.
VNL_SCRIPT(rain_begin) {
    VNL_LINE(20);
    const vnl::Local w(VNL_ARG(0));
    vnl::SetOn(w, var_phase, 1);
    // Only the rest of the fade is left to run, so the intensity does not jump. With a fade of 300
    // frames and an intensity of 0.4 the timer is 180, and the next step gives 1 - 179 / 300,
    // about 0.403.
    vnl::SetOn(w, var_timer, std::max(1.0, Vis(self, other, str_rain_fade_in_frames)) * (1 - Num(w, var_intensity)));
    vnl::SetOn(w, var_gust, 1);
    vnl::SetOn(w, var_gust_target, 1);
    // A timer at zero makes the next rainy step choose a gust target at once.
    vnl::SetOn(w, var_gust_timer, 0);
    return result;
}

// A toggle: in the gap or a fade-out it starts a rain and returns true, in a fade-in or hold it
// starts the fade-out and returns false.
VNL_SCRIPT(weather_force_rain) {
    VNL_LINE(30);
    vnl::Local w = vnl::GetGlobal(var_weather);
    const double phase = Num(w, var_phase);
    if (phase == 0 || phase == 3) {
        VNL_CALL_SCRIPT(rain_begin, w);
        VNL_RETURN(vnl::Bool(true));
    }
    vnl::SetOn(w, var_phase, 3);
    // The fade-out is entered at the point that matches the present intensity. At 0.4 with a fade
    // of 200 frames the timer is 80, and the next step gives 79 / 200 = 0.395.
    vnl::SetOn(w, var_timer, Num(w, var_intensity) * Vis(self, other, str_rain_fade_out_frames));
    VNL_RETURN(vnl::Bool(false));
}

// Phase 0 is the dry gap, 1 the fade-in, 2 the hold and 3 the fade-out. The phase is read once
// after the countdown, so at most one change happens per step and the new phase sets its intensity
// from the next step on.
VNL_SCRIPT(rain_phase_step) {
    VNL_LINE(40);
    const vnl::Local w(VNL_ARG(0));
    const double timer = Num(w, var_timer) - 1;
    vnl::SetOn(w, var_timer, timer);
    const double phase = Num(w, var_phase);
    if (phase == 0) {
        vnl::SetOn(w, var_intensity, 0);
        if (timer <= 0) VNL_CALL_SCRIPT(rain_begin, w);
    } else if (phase == 1) {
        const double f = std::max(1.0, Vis(self, other, str_rain_fade_in_frames));
        // The intensity is derived from the timer instead of being accumulated: with a fade of 120
        // frames and 30 left it is 1 - 30 / 120 = 0.75. The clamp covers a timer that has gone
        // below zero.
        vnl::SetOn(w, var_intensity, std::clamp(1 - timer / f, 0.0, 1.0));
        if (timer <= 0) {
            vnl::SetOn(w, var_phase, 2);
            // Each hold gets its own length, from 0.7 to 1.4 times the table's value: 1000 frames
            // become 700 to 1400.
            vnl::SetOn(w, var_timer, Vis(self, other, str_rain_hold_frames) * RandomRange(self, other, 0.7, 1.4));
        }
    } else if (phase == 2) {
        vnl::SetOn(w, var_intensity, 1);
        if (timer <= 0) {
            vnl::SetOn(w, var_phase, 3);
            vnl::SetOn(w, var_timer, std::max(1.0, Vis(self, other, str_rain_fade_out_frames)));
        }
    } else if (phase == 3) {
        const double f = std::max(1.0, Vis(self, other, str_rain_fade_out_frames));
        // Mirrors the fade-in, falling from 1 to 0 with the timer. The step that ends the phase
        // has already brought the intensity to 0, so the gap begins dry.
        vnl::SetOn(w, var_intensity, std::clamp(timer / f, 0.0, 1.0));
        if (timer <= 0) {
            vnl::SetOn(w, var_phase, 0);
            vnl::SetOn(w, var_timer,
                       IRandomRange(self, other, Vis(self, other, str_rain_gap_min_frames),
                                    Vis(self, other, str_rain_gap_max_frames)));
        }
    }
    VNL_LINE(41);
    // Runs after the phase change because the gloom depends on the new phase and timer; a gap that
    // has just begun is judged by its own countdown, not by the spent one.
    VNL_CALL_SCRIPT(rain_gloom_step, w);
    return result;
}

// --- drops, splashes and spray ---------------------------------------------------

VNL_SCRIPT(rain_drop_reset) {
    // Gives a drop a new place, landing height and random variation, but keeps its band. A drop
    // new to this rain may start anywhere down to the ground, while a recycled one has to come in
    // from above the view.
    VNL_LINE(50);
    const vnl::Local d(VNL_ARG(0));
    const double vx0 = vnl::Real(VNL_ARG(1));
    const double vy0 = vnl::Real(VNL_ARG(2));
    const double vw = vnl::Real(VNL_ARG(3));
    const bool first = vnl::Truth(VNL_ARG(4));
    // Covers 140 pixels beyond each side so that slanting rain also fills the edges. This stays
    // inside the 160 pixel margin of weather_step, which would otherwise recycle drops it had just
    // placed.
    vnl::SetOn(d, var_x, (vx0 - 140) + Random(self, other, vw + 280));
    // Landing heights spread from 4 pixels above the surface to just under 3 below it, so the
    // splashes do not form a straight line.
    const double ground = (Wld(self, other, str_surface_height_px) - 4) + Random(self, other, 7);
    vnl::SetOn(d, var_ground, ground);
    vnl::SetOn(d, var_speed_scale, RandomRange(self, other, 0.85, 1.15));
    vnl::SetOn(d, var_len_scale, RandomRange(self, other, 0.75, 1.35));
    vnl::SetOn(d, var_alpha_scale, RandomRange(self, other, 0.6, 1.3));
    if (first) {
        // Fills the height from 60 pixels above the view to the ground, so rain does not arrive as
        // a falling front. With the view's top at 100 and the ground at 500, y lies between 40 and
        // 500. The minimum of 80 keeps a usable range when the ground is near or above the top.
        vnl::SetOn(d, var_y, (vy0 - 60) + Random(self, other, std::max(80.0, ground - vy0 + 60)));
    } else {
        // Between 40 and 260 pixels above the view, out of sight and well within the 520 pixel
        // limit of weather_step. The spread keeps recycled drops from returning in rows.
        vnl::SetOn(d, var_y, (vy0 - 40) - Random(self, other, 220));
    }
    return result;
}

VNL_SCRIPT(rain_splash_add) {
    VNL_LINE(60);
    const vnl::Local w(VNL_ARG(0));
    const vnl::Local x(VNL_ARG(1));
    const double y = vnl::Real(VNL_ARG(2));
    const double scale = vnl::Real(VNL_ARG(3));
    vnl::Local splashes = vnl::GetOn(w, var_splashes);
    // A full ring list drops the whole splash, spray included. The spray has its own limit below,
    // which leaves the ring just added in place.
    if (Length(splashes) >= Vis(self, other, str_rain_max_splashes)) return result;
    {
        vnl::Local s = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::RootScope keep(s);
        vnl::SetOn(s, var_x, x);
        vnl::SetOn(s, var_y, y);
        vnl::SetOn(s, var_t, 0);
        vnl::SetOn(s, var_life, IRandomRange(self, other, 15, 26));
        vnl::SetOn(s, var_size, RandomRange(self, other, 4, 9) * scale);
        VNL_CALL(array_push, splashes, s);
    }
    VNL_LINE(61);
    vnl::Local spray = vnl::GetOn(w, var_spray);
    if (Length(spray) >= Vis(self, other, str_rain_max_spray)) return result;
    const double k = IRandomRange(self, other, 1, 2);
    const double wind = Num(w, var_wind);
    for (double i = 0; i < k; ++i) {
        vnl::Local p = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::RootScope keep(p);
        vnl::SetOn(p, var_x, x);
        vnl::SetOn(p, var_y, y);
        // Droplets scatter to both sides and take over 12 percent of the wind, so a strong wind
        // visibly leans the spray.
        vnl::SetOn(p, var_vx, RandomRange(self, other, -1.3, 1.3) + wind * 0.12);
        // Negative is upward, since y grows downward; rain_splashes_step then pulls the droplet
        // back.
        vnl::SetOn(p, var_vy, -RandomRange(self, other, 1.1, 2.7) * scale);
        // Up to 3 pixels below the start, where the droplet ends when it falls back.
        vnl::SetOn(p, var_ground, y + Random(self, other, 3));
        vnl::SetOn(p, var_t, 0);
        vnl::SetOn(p, var_life, IRandomRange(self, other, 10, 20));
        VNL_CALL(array_push, spray, p);
    }
    return result;
}

// Ages the rings and the spray by one frame. The survivors are copied to new arrays that replace
// the old ones, so nothing is removed from an array while it is being walked.
VNL_SCRIPT(rain_splashes_step) {
    VNL_LINE(70);
    const vnl::Local w(VNL_ARG(0));
    {
        vnl::Local old = vnl::GetOn(w, var_splashes);
        vnl::Local kept = vnl::Array(self);
        for (int32_t i = 0, n = Length(old); i < n; ++i) {
            vnl::Local s = vnl::Item(old, i);
            const double t = Num(s, var_t) + 1;
            vnl::SetOn(s, var_t, t);
            // Keeping only ages below life means the draw code's t / life stays under 1 and its
            // fade never reaches a negative alpha.
            if (t < Num(s, var_life)) VNL_CALL(array_push, kept, s);
        }
        vnl::SetOn(w, var_splashes, kept);
    }
    VNL_LINE(71);
    vnl::Local old = vnl::GetOn(w, var_spray);
    vnl::Local kept = vnl::Array(self);
    for (int32_t i = 0, n = Length(old); i < n; ++i) {
        vnl::Local p = vnl::Item(old, i);
        const double t = Num(p, var_t) + 1;
        // The pull is added before the move. A droplet launched at -1.7 moves by -1.53 in its
        // first step and hangs still in the tenth, if it lives that long.
        const double vy = Num(p, var_vy) + 0.17;
        const double x = Num(p, var_x) + Num(p, var_vx);
        const double y = Num(p, var_y) + vy;
        vnl::SetOn(p, var_t, t);
        vnl::SetOn(p, var_vy, vy);
        vnl::SetOn(p, var_x, x);
        vnl::SetOn(p, var_y, y);
        if (t < Num(p, var_life) && y < Num(p, var_ground)) VNL_CALL(array_push, kept, p);
    }
    vnl::SetOn(w, var_spray, kept);
    return result;
}

VNL_SCRIPT(weather_step) {
    VNL_LINE(80);
    vnl::Local w = vnl::GetGlobal(var_weather);
    VNL_CALL_SCRIPT(rain_phase_step, w);
    // Comes before the test for rain so that the last rings and droplets finish after the rain has
    // stopped, and before the drop update so that new splashes are first drawn at age 0.
    VNL_CALL_SCRIPT(rain_splashes_step, w);
    if (Num(w, var_intensity) <= 0) {
        // With no placed drops left, the next rain scatters its drops afresh instead of resuming
        // old positions.
        vnl::SetOn(w, var_active, 0);
        return result;
    }
    VNL_LINE(81);
    // The gusts: a new target every 90..260 rainy frames, eased toward.
    double gustTimer = Num(w, var_gust_timer) - 1;
    vnl::SetOn(w, var_gust_timer, gustTimer);
    if (gustTimer <= 0) {
        gustTimer = IRandomRange(self, other, 90, 260);
        vnl::SetOn(w, var_gust_timer, gustTimer);
        vnl::SetOn(w, var_gust_target, RandomRange(self, other, 0.55, 1.7));
    }
    // Closes 1.8 percent of the remaining distance per step: from 1 toward 1.5 the first step
    // gives 1.009. The wind thus swells and dies down without jumps.
    const double gust = Num(w, var_gust) + (Num(w, var_gust_target) - Num(w, var_gust)) * 0.018;
    vnl::SetOn(w, var_gust, gust);
    const double wind = vnl::Real(vnl::GetGlobal(var_wind_dir)) * vnl::Real(vnl::GetGlobal(var_wind_speed)) * gust *
                        Vis(self, other, str_rain_wind_push);
    vnl::SetOn(w, var_wind, wind);

    VNL_LINE(82);
    // The drop update.
    const vnl::Local vx0(VNL_ARG(0));
    const vnl::Local vy0(VNL_ARG(1));
    const vnl::Local vw(VNL_ARG(2));
    const double x0 = vnl::Real(vx0), y0 = vnl::Real(vy0), width = vnl::Real(vw);
    // The top of the view is at or below the surface, so no rain can be seen. Clearing active
    // makes the drops scatter over the view again on the way back up, while the phase and the
    // gusts have already advanced.
    if (y0 >= Wld(self, other, str_surface_height_px)) {
        vnl::SetOn(w, var_active, 0);
        return result;
    }
    vnl::Local drops = vnl::GetOn(w, var_drops);
    vnl::Local bands = vnl::GetOn(w, var_bands);
    // The intensity sets how much of the pool is used, from the front: 560 drops at 0.5 give 280.
    // rain_bands_draw repeats this formula, and the two must agree or it would draw drops that
    // have no place yet.
    const int32_t n = int32_t(Round(Length(drops) * Num(w, var_intensity)));
    const double left = x0 - 160, right = x0 + width + 160;
    const double chance = Vis(self, other, str_rain_splash_chance);
    // Read before the loop and replaced only after it, so the test below compares with the count
    // of the previous step.
    const double active = Num(w, var_active);
    for (int32_t i = 0; i < n; ++i) {
        vnl::Local d = vnl::Item(drops, i);
        if (i >= active) {
            // A drop that joins in this step is only placed; it begins to fall in the next one.
            VNL_CALL_SCRIPT(rain_drop_reset, d, vx0, vy0, vw, true);
            continue;
        }
        vnl::Local b = vnl::Item(bands, Num(d, var_band));
        const double x = Num(d, var_x) + wind * Num(b, var_drift);
        const double y = Num(d, var_y) + Num(b, var_speed) * Num(d, var_speed_scale);
        vnl::SetOn(d, var_x, x);
        vnl::SetOn(d, var_y, y);
        const double ground = Num(d, var_ground);
        if (y >= ground) {
            // Landings more than 32 pixels outside the view make no splash, which saves the
            // limited ring and spray slots for visible ones. The random roll is made only for
            // landings that pass this test.
            if (x0 - 32 < x && x < x0 + width + 32 && Random(self, other, 1) < chance) {
                // The splash sits at the drop's ground and not at y, because a near drop can fall
                // almost 30 pixels in a step (26 * 1.15) and overshoot.
                VNL_CALL_SCRIPT(rain_splash_add, w, x, ground, vnl::GetOn(b, var_splash));
            }
            VNL_CALL_SCRIPT(rain_drop_reset, d, vx0, vy0, vw, false);
        } else if (x < left || x > right || y < y0 - 520) {
            // The drop was blown past the side margins or left far above by a moving view, so it
            // is recycled without a splash.
            VNL_CALL_SCRIPT(rain_drop_reset, d, vx0, vy0, vw, false);
        }
    }
    // When the intensity falls, the drops past n lose their place and are scattered anew if the
    // rain grows again.
    vnl::SetOn(w, var_active, n);
    return result;
}

// --- the gloom -----------------------------------------------------------------------

VNL_SCRIPT(rain_gloom_step) {
    // Moves the gloom toward 1 from the lead time before a rain through its hold, and toward 0 in
    // the fade-out and the rest of the gap. The sky thus darkens before the first drops and starts
    // to clear while the last ones fall.
    VNL_LINE(90);
    const vnl::Local w(VNL_ARG(0));
    const double phase = Num(w, var_phase);
    double target = 0;
    if (phase == 0) target = Num(w, var_timer) <= Vis(self, other, str_rain_gloom_lead_frames) ? 1 : 0;
    else if (phase == 1 || phase == 2) target = 1;
    const double gloom = Num(w, var_gloom);
    // The sound plays once per darkening: the gloom is raised above 0 further down in this same
    // step, so the condition fails from the next step on. A rain forced while some gloom remains
    // stays silent.
    if (target > 0 && gloom <= 0) vnl::CallScript(self, other, scr_audio::vnl_Script_sfx_play, kGloomSound);
    const double rate = 1 / std::max(1.0, Vis(self, other, str_rain_gloom_fade_frames));
    // The change per step is limited to rate but may be smaller, so the gloom lands exactly on its
    // target. With a fade of 100 frames, 0.995 moves by 0.005 to 1 and does not overshoot.
    vnl::SetOn(w, var_gloom, std::clamp(gloom + std::clamp(target - gloom, -rate, rate), 0.0, 1.0));
    return result;
}

// Eases the linear gloom with the polynomial 6g^5 - 15g^4 + 10g^3, which is flat at both ends, so
// the darkening has no visible start or stop. It maps 0 to 0, 0.25 to about 0.10, 0.5 to 0.5 and 1
// to 1.
VNL_SCRIPT(rain_gloom_shade) {
    VNL_LINE(100);
    const double g = Num(VNL_ARG(0), var_gloom);
    VNL_RETURN(g * g * g * (g * (g * 6 - 15) + 10));
}

VNL_SCRIPT(rain_gloom_draw) {
    VNL_LINE(110);
    const vnl::Local w(VNL_ARG(0));
    const double a = vnl::Real(VNL_CALL_SCRIPT(rain_gloom_shade, w)) * Vis(self, other, str_rain_gloom_strength);
    if (!(a > 0)) return result;
    const int64_t c = int64_t(Num(w, var_gloom_colour));
    auto channel = [&](int shift) {
        const double v = double((c >> shift) & 255);
        // Mixes the channel from white toward the gloom colour by a. For 122 and a = 0.5 this is
        // 255 - 66.5 = 188.5, cut to 188; near a = 0 the colour stays almost white.
        return std::trunc(255 + (v - 255) * a);
    };
    const double m = Colour(int(channel(0)), int(channel(8)), int(channel(16)));
    const double x = vnl::Real(VNL_ARG(1)), y = vnl::Real(VNL_ARG(2));
    VNL_CALL(gpu_set_blendmode_ext, 9, 1);
    VNL_CALL(draw_set_colour, m);
    VNL_CALL(draw_rectangle, x, y, x + vnl::Real(VNL_ARG(3)), y + vnl::Real(VNL_ARG(4)), false);
    // The blend mode and the draw colour are shared by all later drawing, so both are put back
    // before returning.
    VNL_CALL(gpu_set_blendmode, 0);
    VNL_CALL(draw_set_colour, kWhite);
    return result;
}

// --- drawing ---------------------------------------------------------------------------

VNL_SCRIPT(rain_streak) {
    // Appends one tapering ribbon to the open primitive, from its head at (x, y) back along (dx,
    // dy) to its tail. The caller must have opened the primitive and made room for the vertices.
    VNL_LINE(120);
    const double x = vnl::Real(VNL_ARG(0)), y = vnl::Real(VNL_ARG(1));
    const double dx = vnl::Real(VNL_ARG(2)), dy = vnl::Real(VNL_ARG(3));
    const double d = std::sqrt(double(float(dx * dx + dy * dy)));
    // A streak without length has no direction and would divide by zero below. It adds no vertices
    // and leaves the count alone.
    if (!(d > 0)) return result;
    const double h = 0.5 * vnl::Real(VNL_ARG(4));
    const vnl::Local c(VNL_ARG(5));
    const vnl::Local a(VNL_ARG(6));
    // The vector at right angles to the streak, half the width long. For dx = 0, dy = 20 and width
    // 2 it is (-1, 0), so the head reaches from x - 1 to x + 1.
    const double nx = -dy / d * h, ny = dx / d * h;
    const double tx = x - dx, ty = y - dy;
    // The two triangles share the diagonal from one head corner to the opposite tail corner. The
    // tail has 0.3 of the head's width and zero alpha, so the streak thins and fades out behind
    // the drop.
    VNL_CALL(draw_vertex_colour, x + nx, y + ny, c, a);
    VNL_CALL(draw_vertex_colour, x - nx, y - ny, c, a);
    VNL_CALL(draw_vertex_colour, tx + 0.3 * nx, ty + 0.3 * ny, c, 0);
    VNL_CALL(draw_vertex_colour, tx + 0.3 * nx, ty + 0.3 * ny, c, 0);
    VNL_CALL(draw_vertex_colour, x - nx, y - ny, c, a);
    VNL_CALL(draw_vertex_colour, tx - 0.3 * nx, ty - 0.3 * ny, c, 0);
    g_openVertices += kStreakVertices;
    return result;
}

namespace {

// Opening and zeroing the count belong together; a primitive opened elsewhere would leave MakeRoom
// working with a stale count.
void BeginStreaks(CInstance* self, CInstance* other) {
    vnl::CallBuiltin(self, other, fn_draw_primitive_begin, 4);
    g_openVertices = 0;
}
// Before each streak: a primitive that could not take six more vertices is
// closed and a new one opened, so no streak is cut off.
void MakeRoom(CInstance* self, CInstance* other) {
    // 166 streaks use 996 vertices, and one more would make 1002, over the limit of 1001, so the
    // 167th goes into a new primitive.
    if (g_openVertices + kStreakVertices > kPrimitiveVertices) {
        vnl::CallBuiltin(self, other, fn_draw_primitive_end);
        BeginStreaks(self, other);
    }
}

}  // namespace

// Draws the placed drops whose band lies from first to last, both included, which lets the two
// passes share one pool. It only reads the record; all movement is done in weather_step.
VNL_SCRIPT(rain_bands_draw) {
    VNL_LINE(130);
    const vnl::Local w(VNL_ARG(0));
    const double first = vnl::Real(VNL_ARG(1)), last = vnl::Real(VNL_ARG(2));
    const double vx = vnl::Real(VNL_ARG(3)), vy = vnl::Real(VNL_ARG(4));
    const double vw = vnl::Real(VNL_ARG(5)), vh = vnl::Real(VNL_ARG(6));
    vnl::Local drops = vnl::GetOn(w, var_drops);
    const double intensity = Num(w, var_intensity);
    const int32_t n = int32_t(Round(Length(drops) * intensity));
    if (n <= 0) return result;
    const double left = vx - 48, right = vx + vw + 48, top = vy - 64;
    // Cuts at the bottom of the view or at the surface, whichever is higher, with 8 pixels to
    // spare for the varied landing heights.
    const double bottom = std::min(vy + vh, Wld(self, other, str_surface_height_px)) + 8;
    vnl::Local bands = vnl::GetOn(w, var_bands);
    const vnl::Local colour = vnl::GetOn(w, var_colour);
    const double wind = Num(w, var_wind);
    VNL_CALL(gpu_set_blendmode, 1);
    BeginStreaks(self, other);
    for (int32_t i = 0; i < n; ++i) {
        vnl::Local d = vnl::Item(drops, i);
        const double band = Num(d, var_band);
        if (band < first || band > last) continue;
        const double x = Num(d, var_x), y = Num(d, var_y);
        if (x < left || x > right || y < top || y > bottom) continue;
        vnl::Local b = vnl::Item(bands, band);
        // The same motion that weather_step applies per frame, so each streak points along the
        // path of its drop. Both places have to change together.
        const double sx = wind * Num(b, var_drift);
        const double sy = Num(b, var_speed) * Num(d, var_speed_scale);
        // Dividing by s gives the direction, which len then stretches: a band 0 drop with no wind
        // and scales of 1 has sy = 13 and s = 13, and its streak is 13 pixels long. The floor of 1
        // avoids dividing by zero.
        const double s = std::max(double(std::sqrt(float(sx * sx + sy * sy))), 1.0);
        const double len = Num(b, var_len) * Num(d, var_len_scale);
        MakeRoom(self, other);
        // The alpha also follows the intensity, so a fading rain gets both sparser and fainter: at
        // 0.5 half the drops are drawn at half their opacity.
        VNL_CALL_SCRIPT(rain_streak, x, y, sx / s * len, sy / s * len, vnl::GetOn(b, var_width), colour,
                        Num(b, var_alpha) * Num(d, var_alpha_scale) * intensity);
    }
    VNL_CALL(draw_primitive_end);
    VNL_CALL(gpu_set_blendmode, 0);
    return result;
}

VNL_SCRIPT(rain_splashes_draw) {
    VNL_LINE(140);
    const vnl::Local w(VNL_ARG(0));
    const double left = vnl::Real(VNL_ARG(1)) - 32;
    const double right = vnl::Real(VNL_ARG(1)) + vnl::Real(VNL_ARG(2)) + 32;
    const vnl::Local colour = vnl::GetOn(w, var_colour);
    VNL_CALL(gpu_set_blendmode, 1);
    VNL_CALL(draw_set_colour, colour);
    vnl::Local splashes = vnl::GetOn(w, var_splashes);
    for (int32_t i = 0, n = Length(splashes); i < n; ++i) {
        vnl::Local r = vnl::Item(splashes, i);
        const double x = Num(r, var_x);
        if (x < left || x > right) continue;
        const double y = Num(r, var_y);
        const double k = Num(r, var_t) / Num(r, var_life);
        // The ring grows from 0.25 to nearly 1.85 times its size while it fades: size 6 at half
        // its life has a radius of 6.3 and an alpha of 0.225. The ellipse is squashed to 0.3 of
        // its width to look flat on the ground.
        const double radius = Num(r, var_size) * (0.25 + 1.6 * k);
        VNL_CALL(draw_set_alpha, 0.45 * (1 - k));
        VNL_CALL(draw_ellipse, x - radius, y - 0.3 * radius, x + radius, y + 0.3 * radius, true);
    }
    // Restored before the spray, whose vertices carry their own colour and alpha.
    VNL_CALL(draw_set_alpha, 1);
    VNL_CALL(draw_set_colour, kWhite);
    VNL_LINE(141);
    BeginStreaks(self, other);
    vnl::Local spray = vnl::GetOn(w, var_spray);
    for (int32_t i = 0, n = Length(spray); i < n; ++i) {
        vnl::Local p = vnl::Item(spray, i);
        const double x = Num(p, var_x);
        if (x < left || x > right) continue;
        MakeRoom(self, other);
        // The streak is 1.6 times the droplet's velocity, so it shortens as the droplet slows near
        // the top of its arc.
        VNL_CALL_SCRIPT(rain_streak, x, Num(p, var_y), 1.6 * Num(p, var_vx), 1.6 * Num(p, var_vy), 1.6, colour,
                        0.5 * (1 - Num(p, var_t) / Num(p, var_life)));
    }
    VNL_CALL(draw_primitive_end);
    VNL_CALL(gpu_set_blendmode, 0);
    return result;
}

VNL_SCRIPT(weather_draw_back) {
    VNL_LINE(150);
    vnl::Local w = vnl::GetGlobal(var_weather);
    // The same surface test as in weather_step, which has not placed any drops for such a view.
    if (vnl::Real(VNL_ARG(1)) >= Wld(self, other, str_surface_height_px)) return result;
    if (Num(w, var_intensity) <= 0) return result;
    VNL_CALL_SCRIPT(rain_bands_draw, w, 0, 0, VNL_ARG(0), VNL_ARG(1), VNL_ARG(2), VNL_ARG(3));
    return result;
}

VNL_SCRIPT(weather_draw_front) {
    VNL_LINE(160);
    vnl::Local w = vnl::GetGlobal(var_weather);
    // Drawn before the front bands so that it darkens the scene and the far rain but not the near
    // streaks and splashes. It also comes before the surface test, so the gloom reaches views
    // below ground.
    VNL_CALL_SCRIPT(rain_gloom_draw, w, VNL_ARG(0), VNL_ARG(1), VNL_ARG(2), VNL_ARG(3));
    if (vnl::Real(VNL_ARG(1)) >= Wld(self, other, str_surface_height_px)) return result;
    if (Num(w, var_intensity) > 0) {
        VNL_CALL_SCRIPT(rain_bands_draw, w, 1, 2, VNL_ARG(0), VNL_ARG(1), VNL_ARG(2), VNL_ARG(3));
    }
    // Tested apart from the intensity, because rings and droplets can outlive the rain by some
    // frames.
    if (Length(vnl::GetOn(w, var_splashes)) > 0 || Length(vnl::GetOn(w, var_spray)) > 0) {
        VNL_CALL_SCRIPT(rain_splashes_draw, w, VNL_ARG(0), VNL_ARG(2));
    }
    return result;
}

// Every function of the script, bound to the global of its own name.
#define SCR_WEATHER_FUNCTIONS(X)                                                                            \
    X(weather_init) X(weather_is_raining) X(weather_force_rain) X(rain_begin) X(rain_phase_step)            \
        X(weather_step) X(rain_drop_reset) X(rain_splash_add) X(rain_splashes_step) X(rain_gloom_step)      \
            X(rain_gloom_shade) X(rain_gloom_draw) X(weather_draw_back) X(weather_draw_front)               \
                X(rain_bands_draw) X(rain_streak) X(rain_splashes_draw)

namespace bindings {
// Declares one variable record per listed function, named after it, for the global it is bound to.
// The list is expanded three times, here, in the binding and in the script rows, so a new function
// needs only one entry there.
#define SCR_WEATHER_BOUND_VAR(name) ::vnl::VariableRecord var_bind_##name{vnl_unit, #name, false};
SCR_WEATHER_FUNCTIONS(SCR_WEATHER_BOUND_VAR)
#undef SCR_WEATHER_BOUND_VAR

VNL_GLOBAL_SCRIPT(scr_weather) {
    // Stores each function as a method in the global of its name. It does not create the weather
    // record; that takes a call to weather_init.
    VNL_LINE(1);
#define SCR_WEATHER_BIND(name) vnl::SetGlobal(var_bind_##name, vnl::Method(self, vnl_Script_##name));
    SCR_WEATHER_FUNCTIONS(SCR_WEATHER_BIND)
#undef SCR_WEATHER_BIND
    return result;
}
}  // namespace bindings

#define SCR_WEATHER_ROW(name) \
    ::vnl::ScriptRow<false, false>("vnl_Script_" #name, vnl_Script_##name, vnl_Script_##name, &row_##name),
VNL_SCRIPT_ROWS(scr_weather,
                ::vnl::GlobalScriptRow("vnl_GlobalScript_scr_weather", bindings::vnl_GlobalScript_scr_weather,
                                       &bindings::row_scr_weather),
                SCR_WEATHER_FUNCTIONS(SCR_WEATHER_ROW));
#undef SCR_WEATHER_ROW

}  // namespace scr_weather
