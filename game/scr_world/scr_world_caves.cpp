// scr_world: the cave kinds, placing a cave in a host, the seeded cave layout
// of a world with its repeating blue caves, and the two big skeletons.
//
// Nothing here draws a random number: every choice is world_hash01 of fixed
// numbers, so the caves of a world depend only on its seed, its start x and
// the tuning.
#include <cmath>
#include <limits>
#include <string>

#include "game/scr_stones/scr_stones.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_world/scr_world_caves.h"
#include "game/scr_worldgen/scr_worldgen.h"
#include "runner/Code/RefString.h"

namespace scr_world {

extern ::vnl::UnitRecords vnl_unit;

namespace caves {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(array_concat, "array_concat");
VNL_BUILTIN(lerp, "lerp");
VNL_BUILTIN(round, "round");
VNL_BUILTIN(string, "string");
VNL_BUILTIN(sprite_get_width, "sprite_get_width");
VNL_BUILTIN(sprite_get_height, "sprite_get_height");
VNL_BUILTIN(variable_global_exists, "variable_global_exists");
VNL_BUILTIN(is_struct, "is_struct");
VNL_VAR(world);
VNL_VAR(start_x);
VNL_VAR(seed);
VNL_VAR(surface_y);
VNL_VAR(tile);
VNL_VAR(id);
VNL_VAR(sprite);
VNL_VAR(left);
VNL_VAR(right);
VNL_VAR(w);
VNL_VAR(hud);
VNL_VAR(feet);
VNL_VAR(def);
VNL_VAR(k);
VNL_VAR(x1);
VNL_VAR(y1);
VNL_VAR(x2);
VNL_VAR(y2);
VNL_VAR(key);
VNL_VAR(used);
VNL_VAR(cx);
VNL_VAR(cy);
VNL_VAR(r);
VNL_VAR(kind);
VNL_VAR(tier);
VNL_VAR(col);
VNL_VAR(row);
VNL_VAR(mazes);
VNL_VAR(walls);
VNL_VAR(clay);
VNL_VAR(deep);
VNL_VAR(dir);
VNL_VAR(n);
VNL_VAR(gap);
VNL_VAR(cursor);
VNL_VAR(cave_blue_state);
VNL_VAR(_defs);
VNL_VAR(_cache);
VNL_VAR(_key);
VNL_STRING(blue, "blue");
VNL_STRING(purple, "purple");
VNL_STRING(red, "red");
VNL_STRING(green, "green");
VNL_STRING(yellow, "yellow");
VNL_STRING(maze, "maze");
VNL_STRING(clay, "clay");
VNL_STRING(t_rex, "t_rex");
VNL_STRING(ufo, "ufo");
VNL_STRING(blue_, "blue_");
VNL_STRING(blue_0, "blue_0");
VNL_STRING(colon, ":");
VNL_STRING(empty, "");
VNL_STRING(cave_blue_state_name, "cave_blue_state");
VNL_STRING(cave_scale, "cave_scale");
VNL_STRING(screen_width_px, "screen_width_px");
VNL_STRING(screen_height_px, "screen_height_px");
VNL_STRING(caves_margin_px, "caves_margin_px");
VNL_STRING(caves_clearance_px, "caves_clearance_px");
VNL_STRING(caves_enabled, "caves_enabled");
VNL_STRING(caves_host_reach_screens, "caves_host_reach_screens");
VNL_STRING(surface_wall_depth_screens, "surface_wall_depth_screens");
VNL_STRING(caves_purple_x, "caves_purple_x");
VNL_STRING(caves_purple_depth, "caves_purple_depth");
VNL_STRING(caves_clay_x, "caves_clay_x");
VNL_STRING(caves_yellow_x, "caves_yellow_x");
VNL_STRING(caves_blue_first_x, "caves_blue_first_x");
VNL_STRING(caves_blue_depth, "caves_blue_depth");
VNL_STRING(caves_blue_every_x, "caves_blue_every_x");
VNL_STRING(caves_blue_gap_growth, "caves_blue_gap_growth");
VNL_STRING(caves_blue_jitter, "caves_blue_jitter");
VNL_STRING(caves_extend_ahead_screens, "caves_extend_ahead_screens");
VNL_STRING(bones_big_x, "bones_big_x");
VNL_STRING(bones_big_depth, "bones_big_depth");

namespace {

bool Same(const RValue& a, const RValue& b) { return RValue_Equal(&a, &b); }

constexpr double kEps = 0.00001;
// The script comparisons of numbers: closer than the epsilon is equal.
bool Eq(double a, double b) { return std::fabs(a - b) < kEps; }
// Counts a value a hair above b as not above it: 5.000001 against 5 is true, so two boxes that
// touch but for rounding noise still pass the clearance tests.
bool Le(double a, double b) { return a < b || Eq(a, b); }
// Needs a lead of at least the epsilon, so two near-equal values are a tie and neither is less
// than the other.
bool Lt(double a, double b) { return a < b && !Eq(a, b); }

// Returns the tuning value as it is, since some keys hold a pair of numbers and not a single one.
// WldN is for keys with a plain number.
vnl::Local Wld(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_worldgen::vnl_Script_wld, key);
}
double WldN(CInstance* self, CInstance* other, const vnl::ConstString& key) { return vnl::Real(Wld(self, other, key)); }
double VisN(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::Real(vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key));
}
// Sets bit 24 above the index, so index 13 becomes 16777229. The index has to stay below that bit.
vnl::Local SpriteRef(int32_t index) {
    vnl::Local r;
    RValue_FromAssetRef(&r, (1 << 24) | index);
    return r;
}
// Gives 0 for anything that is not an array, so loops over an undefined list run no steps.
int32_t Len(const RValue& a) { return RValue_Kind(&a) == VALUE_ARRAY ? a.pRefArray->length : 0; }
double Num(const RValue& s, const vnl::VariableRecord& v) { return vnl::Real(vnl::GetOn(s, v)); }
double WorldNum(const vnl::VariableRecord& v) { return Num(vnl::GetGlobal(var_world), v); }
// The world seed is the fourth input, so the first three numbers must tell the draws apart.
// Changing one of them at a call moves that cave or skeleton in every existing world.
double Hash(double a, double b, double c) { return WorldHash01(a, b, c, WorldNum(var_seed)); }
// Reads a tuning pair and blends between its two ends by t, which callers take from Hash.
double Range(CInstance* self, CInstance* other, const vnl::ConstString& key, double t) {
    vnl::Local r = Wld(self, other, key);
    return vnl::Real(vnl::CallScript(self, other, vnl_Script_cave_range, r, t));
}
// string(world.start_x) + ":" + string(world.seed).
vnl::Local WorldKey(CInstance* self, CInstance* other) {
    // The colon keeps the two numbers apart: start 1 with seed 23 and start 12 with seed 3 would
    // both read 123 without it.
    vnl::Local w = vnl::GetGlobal(var_world);
    return vnl::Add(vnl::Add(VNL_CALL(string, vnl::GetOn(w, var_start_x)), str_colon),
                    VNL_CALL(string, vnl::GetOn(w, var_seed)));
}
void Push(CInstance* self, CInstance* other, const RValue& list, const RValue& v) {
    VNL_CALL(array_push, list, v);
}
// A cached result of a function with statics _cache and _key: the cache when
// it was made for key, else undefined.
QXObjectBase* CacheStatics(CInstance* self, const QXCFunctionRef& row, const char* name) {
    QXObjectBase* statics = vnl::Statics(row);
    // Only the first run sets the fields, so later calls find the cache of an earlier build.
    // Callers test the cache for undefined before they compare the key.
    if (vnl::FirstRun(statics, self, name)) {
        vnl::Set(statics, var__cache, vnl::Local());
        vnl::Set(statics, var__key, str_empty);
    }
    return statics;
}

// One row of the table that cave_defs turns into script structs. The width is unscaled; cave_place
// multiplies it by cave_scale.
struct KindRow {
    const vnl::ConstString* id;
    int32_t sprite;
    double w;
    int32_t hud;
    std::vector<std::array<double, 2>> feet;
};

}  // namespace

// Builds the list of kinds on the first call and returns the same array afterwards, so its structs
// are shared by all callers, and the def of a placed cave is one of them. A change to one shows
// everywhere.
VNL_SCRIPT(cave_defs) {
    VNL_LINE(1);
    QXObjectBase* statics = vnl::Statics(row_cave_defs);
    if (VNL_FIRST_RUN(statics)) vnl::Set(statics, var__defs, vnl::Local());
    vnl::Local defs = vnl::Get(statics, var__defs);
    if (RValue_Kind(&defs) == VALUE_ARRAY) VNL_RETURN(defs);
    static const KindRow kKinds[] = {
        {&str_blue, 13, 436, 6, {{145, 172}, {170, 167}, {202, 160}, {212, 157}, {240, 160}}},
        {&str_purple, 15, 508, 78, {{245, 182}, {262, 190}, {285, 182}, {305, 177}, {317, 180}}},
        {&str_red, 16, 436, 79, {{150, 172}, {172, 175}, {187, 165}, {207, 162}, {235, 165}}},
        {&str_green, 14, 436, 61, {{142, 165}, {172, 160}, {190, 157}}},
        {&str_yellow, 17, 508, 161, {{245, 180}, {265, 190}, {285, 185}, {302, 177}, {312, 185}}},
    };
    // The array goes into the static before it is filled and is then read back, so it stays
    // reachable while the calls below allocate, and the pushes land in the stored list.
    vnl::Set(statics, var__defs, vnl::Array(self));
    defs = vnl::Get(statics, var__defs);
    for (const KindRow& kr : kKinds) {
        vnl::Local d = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        // Keeps the new struct alive until it is pushed, because nothing else refers to it while
        // its fields and feet are made.
        vnl::RootScope keep(d);
        vnl::SetOn(d, var_id, *kr.id);
        vnl::SetOn(d, var_sprite, SpriteRef(kr.sprite));
        vnl::SetOn(d, var_left, 0);
        vnl::SetOn(d, var_w, kr.w);
        vnl::SetOn(d, var_hud, SpriteRef(kr.hud));
        vnl::Local feet = vnl::Array(self);
        for (const auto& f : kr.feet) Push(self, other, feet, vnl::Array(self, f[0], f[1]));
        vnl::SetOn(d, var_feet, feet);
        Push(self, other, defs, d);
    }
    VNL_RETURN(defs);
}

// Searches the kinds by id. An id that matches none falls back to the first row, blue, so callers
// need no undefined check and the blue row has to stay first.
VNL_SCRIPT(cave_def) {
    VNL_LINE(10);
    vnl::Local defs = VNL_CALL_SCRIPT(cave_defs);
    const int32_t n = Len(defs);
    for (int32_t i = 0; i < n; ++i) {
        vnl::Local d = vnl::Item(defs, i);
        vnl::Local id = vnl::GetOn(d, var_id);
        if (Same(id, VNL_ARG(0))) VNL_RETURN(d);
    }
    VNL_RETURN(vnl::Item(defs, 0));
}

VNL_SCRIPT(cave_range) {
    VNL_LINE(20);
    const vnl::Local range(VNL_ARG(0));
    VNL_RETURN(VNL_CALL(lerp, vnl::Item(range, 0), vnl::Item(range, 1), VNL_ARG(1)));
}

namespace {

// Whether the candidate (x, y, w, h) keeps g away from the record along one axis.
bool FreeOf(double x, double y, double w, double h, double g, const RValue& o) {
    // One true test is enough, as boxes apart on one axis cannot meet. A gap of exactly g counts
    // as free: x 100, w 50 and g 10 pass against a record whose x1 is 160, whatever the heights
    // are.
    return Le(x + w + g, Num(o, var_x1)) || Le(Num(o, var_x2) + g, x) || Le(y + h + g, Num(o, var_y1)) ||
           Le(Num(o, var_y2) + g, y);
}
// An empty or undefined list blocks nothing, which is why HostPlace and ClusterPlace can pass
// undefined as the list to avoid.
bool FreeOfAll(double x, double y, double w, double h, double g, const RValue& list) {
    const int32_t n = Len(list);
    for (int32_t i = 0; i < n; ++i) {
        if (!FreeOf(x, y, w, h, g, vnl::Item(list, i))) return false;
    }
    return true;
}

}  // namespace

// Takes the list to add to, the kind, the id, the wanted centre x and y, the top and bottom of the
// allowed band and a second list to avoid. It fixes the height first, then tries up to twelve x
// positions, and returns the new record or undefined when none is free.
VNL_SCRIPT(cave_place) {
    VNL_LINE(30);
    // Counted before the search, so the change counter also goes up when no cave is placed.
    NoteCaveListMayChange();
    const vnl::Local placed(VNL_ARG(0));
    const vnl::Local avoid(VNL_ARG(7));
    vnl::Local def = VNL_CALL_SCRIPT(cave_def, VNL_ARG(1));
    const double k = VisN(self, other, str_cave_scale);
    const double w = vnl::Real(VNL_CALL(round, vnl::Mul(vnl::GetOn(def, var_w), k)));
    const double h = vnl::Real(VNL_CALL(round, vnl::Mul(VNL_CALL(sprite_get_height, vnl::GetOn(def, var_sprite)), k)));
    const double m = WldN(self, other, str_caves_margin_px);
    // The gap kept to every neighbour is twice the tuned clearance.
    const double g = WldN(self, other, str_caves_clearance_px) * 2;
    const double wantX = vnl::Real(VNL_ARG(3)), wantY = vnl::Real(VNL_ARG(4));
    const double top = vnl::Real(VNL_ARG(5)), bottom = vnl::Real(VNL_ARG(6));
    const double lo = top + m;
    // hi never drops below lo, so in a band too low for the cave the top margin wins. With top
    // 100, bottom 400, margin 20 and h 300 the bottom rule gives 80, and hi becomes 120, the same
    // as lo.
    const double hi = std::max(top + m, bottom - m - h);
    const double y = std::floor(std::min(hi, std::max(lo, wantY - h * 0.5)));
    for (int i = 0; i < 12; ++i) {
        const double s = (i % 2 == 1) ? 1 : -1;
        // The integer division walks outward from the wanted x, right before left: 0, +1, -1, +2,
        // -2 and so on up to +6 steps of w + g. With w 400 and g 50 the offsets are 0, +450, -450,
        // +900, -900 and at last +2700.
        const double d = ((i + 1) / 2) * s * (w + g);
        const double x = std::floor(wantX + d - w * 0.5);
        // The cave has to clear both the caves already placed and the obstacles to avoid. Only x
        // changes between tries.
        if (!FreeOfAll(x, y, w, h, g, placed) || !FreeOfAll(x, y, w, h, g, avoid)) continue;
        vnl::Local c = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::RootScope keep(c);
        vnl::SetOn(c, var_id, VNL_ARG(2));
        vnl::SetOn(c, var_def, def);
        vnl::SetOn(c, var_k, k);
        vnl::SetOn(c, var_x1, x);
        vnl::SetOn(c, var_y1, y);
        vnl::SetOn(c, var_x2, x + w);
        vnl::SetOn(c, var_y2, y + h);
        // Goes into the caller's own list, so this cave blocks the ones placed after it.
        Push(self, other, placed, c);
        VNL_RETURN(c);
    }
    return result;
}

// Finds the unused host whose centre lies nearest to the given distance from the start x. Side -1
// or 1 limits it to the left or right, and 0 allows both. It does not mark the host as used;
// HostPlace and ClusterPlace do that.
VNL_SCRIPT(cave_host_pick) {
    VNL_LINE(40);
    const vnl::Local hosts(VNL_ARG(0));
    const double side = vnl::Real(VNL_ARG(1));
    const double distance = vnl::Real(VNL_ARG(2));
    const double sx = WorldNum(var_start_x);
    double bestE = std::numeric_limits<double>::infinity();
    int32_t best = -1;
    const int32_t n = Len(hosts);
    for (int32_t i = 0; i < n; ++i) {
        vnl::Local h = vnl::Item(hosts, i);
        const double dx = (Num(h, var_x1) + Num(h, var_x2)) * 0.5 - sx;
        if (vnl::Truth(vnl::GetOn(h, var_used))) continue;
        // A host centred exactly on the start has sign 0, so it can be picked only when side is 0.
        const double sg = dx > 0 ? 1 : (dx < 0 ? -1 : 0);
        if (!Eq(side, 0) && !Eq(sg, side)) continue;
        // With start 1000 and distance 800, a centre at 1900 is 900 away and misses by 100, while
        // one at 150 is 850 away and misses by 50, so the second wins when both sides are allowed.
        const double e = std::fabs(std::fabs(dx) - distance);
        // On a tie the earlier host stays, so the result follows the order of the list.
        if (Lt(e, bestE)) {
            bestE = e;
            best = i;
        }
    }
    if (best < 0) return result;
    VNL_RETURN(vnl::Item(hosts, best));
}

namespace {

// A CaveHost of a surface obstacle: its key and x-span, from the surface down
// to the host depth d.
vnl::Local ObstacleHost(CInstance* self, CInstance* other, const RValue& ob, double sy, double d) {
    vnl::Local h = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope keep(h);
    vnl::SetOn(h, var_key, vnl::GetOn(ob, var_key));
    vnl::SetOn(h, var_x1, vnl::GetOn(ob, var_x1));
    vnl::SetOn(h, var_y1, sy);
    vnl::SetOn(h, var_x2, vnl::GetOn(ob, var_x2));
    vnl::SetOn(h, var_y2, sy + d);
    vnl::SetOn(h, var_used, vnl::Bool(false));
    return h;
}

double HostDepth(CInstance* self, CInstance* other) {
    const double sh = VisN(self, other, str_screen_height_px);
    // Rounds the depth to a whole number of 48 pixel steps: half a screen of 1080 is 540, or 11.25
    // steps, which becomes 11 steps and 528 pixels.
    return vnl::Real(VNL_CALL(round, WldN(self, other, str_surface_wall_depth_screens) * sh / 48)) * 48;
}

// Places a cave inside a maze host, with fx and fy from 0 to 1 choosing the spot within the insets
// below.
vnl::Local HostPlace(CInstance* self, CInstance* other, const RValue& placed, const vnl::ConstString& kind,
                     const RValue& host, double fx, double fy, double bandTop, double bandBottom) {
    vnl::Local def = vnl::CallScript(self, other, vnl_Script_cave_def, kind);
    const double dw = Num(def, var_w);
    // Keeps the wanted centre half the kind's width plus 144 from both sides. For a host from 0 to
    // 2000 and a width of 508 the centre lies between 398 and 1602.
    const double x = vnl::Real(VNL_CALL(lerp, Num(host, var_x1) + dw * 0.5 + 144, Num(host, var_x2) - dw * 0.5 - 144, fx));
    const double y = vnl::Real(VNL_CALL(lerp, Num(host, var_y1) + 336, Num(host, var_y2) - 432, fy));
    // Set before the placing and kept even if cave_place finds no room, so the host is not picked
    // again and cave_blue_place steers around it.
    vnl::SetOn(host, var_used, vnl::Bool(true));
    return vnl::CallScript(self, other, vnl_Script_cave_place, placed, kind, kind, x, y,
                           std::max(bandTop, Num(host, var_y1)), std::min(bandBottom, Num(host, var_y2)), vnl::Local());
}

// Places a cave near the middle of a rock cluster; fx and fy of 0.5 mean its exact centre. With r
// 10 the centre moves at most 96 pixels sideways and 72 up or down, and the band is the cluster's
// own y-span.
vnl::Local ClusterPlace(CInstance* self, CInstance* other, const RValue& placed, const vnl::ConstString& kind,
                        const RValue& host, double fx, double fy) {
    vnl::SetOn(host, var_used, vnl::Bool(true));
    const double r = Num(host, var_r);
    const double x = Num(host, var_cx) + (fx - 0.5) * r * 48 * 0.4;
    const double y = Num(host, var_cy) + (fy - 0.5) * r * 48 * 0.3;
    return vnl::CallScript(self, other, vnl_Script_cave_place, placed, kind, kind, x, y, vnl::GetOn(host, var_y1),
                           vnl::GetOn(host, var_y2), vnl::Local());
}

// The state of the blue caves on one side: n counts the steps taken, gap is the present spacing
// and cursor the next wanted x. The cursor is 0 only until world_cave_rects sets it.
vnl::Local SideRecord(CInstance* self, CInstance* other, double dir, double gap) {
    vnl::Local s = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope keep(s);
    vnl::SetOn(s, var_dir, dir);
    vnl::SetOn(s, var_n, 0);
    vnl::SetOn(s, var_gap, gap);
    vnl::SetOn(s, var_cursor, 0);
    return s;
}

}  // namespace

namespace {

// The list world_cave_rects last handed out and the start and seed it was
// built for: while the cached list is that list and the numbers are the
// same, so is the key, and the key's text need not be made.
struct RectsSeen {
    // Only compared with the cached array's address, not read through.
    const void* array = nullptr;
    double startX = 0, seed = 0;
};
RectsSeen& LastRects() {
    static RectsSeen r;
    return r;
}
// Counts full builds of the list, while the next counter also goes up for each call that might add
// a cave.
uint64_t g_caveListBuilds = 0;
uint64_t g_caveListChanges = 0;

}  // namespace

uint64_t CaveListBuilds() { return g_caveListBuilds; }
uint64_t CaveListChanges() { return g_caveListChanges; }
void NoteCaveListMayChange() { ++g_caveListChanges; }

// Returns the cave list of the present world, building it when the start or seed has changed. The
// caves go in as purple, red, green, yellow and then blue, and each is tested against the ones
// before it, so another order gives another layout. The returned list is the live one that
// caves_extend goes on filling.
VNL_SCRIPT(world_cave_rects) {
    VNL_LINE(50);
    QXObjectBase* statics = CacheStatics(self, row_world_cave_rects, frame.name);
    vnl::Local cache = vnl::Get(statics, var__cache);
    const vnl::Local world = vnl::GetGlobal(var_world);
    const double startX = Num(world, var_start_x), seed = Num(world, var_seed);
    RectsSeen& seen = LastRects();
    if (RValue_Kind(&cache) == VALUE_ARRAY && cache.pRefArray == seen.array && seen.startX == startX &&
        seen.seed == seed) {
        VNL_RETURN(cache);
    }
    vnl::Local key = WorldKey(self, other);
    if (RValue_Kind(&cache) != VALUE_UNDEFINED && Same(vnl::Get(statics, var__key), key)) {
        // The list matched by its key, so it is noted here and the next call can skip making the
        // text.
        if (RValue_Kind(&cache) == VALUE_ARRAY) seen = {cache.pRefArray, startX, seed};
        VNL_RETURN(cache);
    }
    // The key and the list are recorded first: a call made during the build
    // (caves_extend below) gets this list instead of starting a second build.
    vnl::Set(statics, var__key, key);
    vnl::Set(statics, var__cache, vnl::Array(self));
    vnl::Local out = vnl::Get(statics, var__cache);
    // Noted before the build goes on, so the call that caves_extend makes back into this function
    // takes the quick return above.
    seen = {out.pRefArray, startX, seed};
    ++g_caveListBuilds;
    ++g_caveListChanges;
    // The blue state of an earlier world is dropped with its list: a world
    // without caves would otherwise have the old state's blue caves appended
    // to its empty list by the next caves_extend.
    if (vnl::Truth(VNL_CALL(variable_global_exists, str_cave_blue_state_name))) {
        vnl::SetGlobal(var_cave_blue_state, vnl::Local());
    }
    VNL_LINE(51);
    // With caves switched off the empty list stays cached under its key, and caves_extend finds no
    // blue state to work on.
    if (!(WldN(self, other, str_caves_enabled) > 0)) VNL_RETURN(out);

    const double sw = VisN(self, other, str_screen_width_px);
    const double sh = VisN(self, other, str_screen_height_px);
    const double sx = WorldNum(var_start_x), sy = WorldNum(var_surface_y);
    const double top = sy + 2 * WorldNum(var_tile);
    const double dense = vnl::Real(VNL_CALL_SCRIPT(world_dense_y));
    const double reach = sw * WldN(self, other, str_caves_host_reach_screens);
    const double d = HostDepth(self, other);

    // The host lists live on the blue state from the start, so the collector
    // sees them while they fill.
    vnl::Local state = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope keepState(state);
    vnl::SetOn(state, var_mazes, vnl::Array(self));
    // Mazes may hold a cave, while walls are only ever avoided.
    vnl::SetOn(state, var_walls, vnl::Array(self));
    vnl::Local mazes = vnl::GetOn(state, var_mazes);
    vnl::Local walls = vnl::GetOn(state, var_walls);
    vnl::Local scratch = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope keepScratch(scratch);
    vnl::SetOn(scratch, var_clay, vnl::Array(self));
    vnl::SetOn(scratch, var_deep, vnl::Array(self));
    vnl::Local clay = vnl::GetOn(scratch, var_clay);
    vnl::Local deep = vnl::GetOn(scratch, var_deep);

    VNL_LINE(55);
    for (double side : {-1.0, 1.0}) {
        // Asks for the obstacles out to the reach on this side, left first and then right. The
        // order of the lists matters to cave_host_pick when two hosts tie.
        vnl::Local obs = vnl::CallScript(self, other, scr_stones::vnl_Script_world_obstacles_reach, side, sx + side * reach);
        const int32_t n = Len(obs);
        for (int32_t i = 0; i < n; ++i) {
            vnl::Local ob = vnl::Item(obs, i);
            vnl::Local h = ObstacleHost(self, other, ob, sy, d);
            Push(self, other, Same(vnl::GetOn(ob, var_kind), str_maze) ? mazes : walls, h);
        }
    }
    VNL_LINE(56);
    {
        vnl::Local clusters = vnl::CallScript(self, other, scr_stones::vnl_Script_world_rock_clusters);
        const int32_t n = Len(clusters);
        for (int32_t i = 0; i < n; ++i) {
            vnl::Local c = vnl::Item(clusters, i);
            vnl::Local h = vnl::EmptyStruct(self, other, fn_NewVNLObject);
            vnl::RootScope keep(h);
            vnl::SetOn(h, var_key, vnl::GetOn(c, var_id));
            vnl::SetOn(h, var_x1, vnl::GetOn(c, var_x1));
            vnl::SetOn(h, var_y1, vnl::GetOn(c, var_y1));
            vnl::SetOn(h, var_x2, vnl::GetOn(c, var_x2));
            vnl::SetOn(h, var_y2, vnl::GetOn(c, var_y2));
            vnl::SetOn(h, var_used, vnl::Bool(false));
            // Turns a grid column into the pixel at the middle of its cell: column 10 gives 504.
            vnl::SetOn(h, var_cx, (Num(c, var_col) + 0.5) * 48);
            vnl::SetOn(h, var_cy, (Num(c, var_row) + 0.5) * 48);
            vnl::SetOn(h, var_r, vnl::GetOn(c, var_r));
            // Clay clusters take the red and green caves and all others the yellow one. Both lists
            // serve this build alone and are not kept on the blue state.
            Push(self, other, Same(vnl::GetOn(c, var_tier), str_clay) ? clay : deep, h);
        }
    }

    VNL_LINE(57);
    {
        const double dist = sw * Range(self, other, str_caves_purple_x, Hash(2, 2, 303));
        // Side 0 lets the purple cave use a maze on either side of the start, whichever is nearest
        // to the drawn distance.
        vnl::Local h = VNL_CALL_SCRIPT(cave_host_pick, mazes, 0, dist);
        if (RValue_Kind(&h) != VALUE_UNDEFINED) {
            HostPlace(self, other, out, str_purple, h, Hash(2, 4, 303), Hash(2, 3, 303), top, dense);
        } else {
            // Without a free maze the purple cave still gets a try in open ground, at the drawn
            // distance from the start, and there it has to avoid the walls.
            VNL_CALL_SCRIPT(cave_place, out, str_purple, str_purple, sx + dist,
                            sy + sh * Range(self, other, str_caves_purple_depth, Hash(2, 3, 303)), top, dense, walls);
        }
    }
    VNL_LINE(58);
    {
        const double side = Hash(3, 1, 304) < 0.5 ? -1 : 1;
        for (int i = 0; i < 2; ++i) {
            const vnl::ConstString& kind = i == 0 ? str_red : str_green;
            // Red and green go to opposite sides: a draw of 0.3 puts red on the left and green on
            // the right.
            const double s = i == 0 ? side : -side;
            vnl::Local h = VNL_CALL_SCRIPT(cave_host_pick, clay, s,
                                           sw * Range(self, other, str_caves_clay_x, Hash(3 + i, 2, 304)));
            // Unlike purple, these kinds have no second choice, so a world without a fitting clay
            // cluster on that side goes without the cave.
            if (RValue_Kind(&h) != VALUE_UNDEFINED) {
                ClusterPlace(self, other, out, kind, h, Hash(3 + i, 4, 304), Hash(3 + i, 3, 304));
            }
        }
    }
    VNL_LINE(59);
    {
        // Yellow draws its own side, apart from the one for red and green, and needs a cluster
        // that is not clay.
        const double side = Hash(5, 1, 305) < 0.5 ? -1 : 1;
        vnl::Local h =
            VNL_CALL_SCRIPT(cave_host_pick, deep, side, sw * Range(self, other, str_caves_yellow_x, Hash(5, 2, 305)));
        if (RValue_Kind(&h) != VALUE_UNDEFINED) {
            ClusterPlace(self, other, out, str_yellow, h, Hash(5, 4, 305), Hash(5, 3, 305));
        }
    }
    VNL_LINE(60);
    const double bside = Hash(1, 1, 301) < 0.5 ? -1 : 1;
    vnl::Local first = Wld(self, other, str_caves_blue_first_x);
    const double first0 = vnl::Real(vnl::Item(first, 0)), first1 = vnl::Real(vnl::Item(first, 1));
    // At least one pixel: a gap of 0 or less would never move the cursors and
    // caves_extend would step forever.
    const double gap = std::max(1.0, sw * WldN(self, other, str_caves_blue_every_x));
    vnl::SetOn(state, var_left, SideRecord(self, other, -1, gap));
    vnl::SetOn(state, var_right, SideRecord(self, other, 1, gap));
    vnl::Local b0 = VNL_CALL_SCRIPT(cave_blue_place, out, state, str_blue_0,
                                    sx + bside * sw * Range(self, other, str_caves_blue_first_x, Hash(1, 2, 301)),
                                    sy + sh * Range(self, other, str_caves_blue_depth, Hash(1, 3, 301)));
    VNL_LINE(61);
    // The centre of the first blue cave as placed, which may differ from the wanted x. If it found
    // no room, the far end of its range stands in.
    const double bx = RValue_Kind(&b0) != VALUE_UNDEFINED ? (Num(b0, var_x1) + Num(b0, var_x2)) / 2
                                                          : sx + bside * sw * first1;
    vnl::Local right = vnl::GetOn(state, var_right);
    vnl::Local left = vnl::GetOn(state, var_left);
    // The side with the first blue cave goes on one gap beyond it, the other one gap beyond the
    // near end of the range. With start 0, screen width 1000, a range of 1 to 2, gap 3000 and the
    // cave at 1500 on the right, the cursors are 4500 and -4000.
    vnl::SetOn(right, var_cursor, (bside == 1 ? bx : sx + sw * first0) + Num(right, var_gap));
    vnl::SetOn(left, var_cursor, (bside == -1 ? bx : sx - sw * first0) - Num(left, var_gap));
    // Published only once both cursors are set, since caves_extend steps from them.
    vnl::SetGlobal(var_cave_blue_state, state);
    VNL_LINE(62);
    // Fills the list to half the host reach on each side, plus the distance caves_extend looks
    // ahead.
    VNL_CALL_SCRIPT(caves_extend, sx - reach / 2);
    VNL_CALL_SCRIPT(caves_extend, sx + reach / 2);
    VNL_RETURN(out);
}

// Places one blue cave at the wanted spot, clear of the walls and of the mazes already in use, and
// claims the mazes it lands on. Returns undefined when cave_place finds no room.
VNL_SCRIPT(cave_blue_place) {
    VNL_LINE(70);
    const vnl::Local rects(VNL_ARG(0));
    const vnl::Local state(VNL_ARG(1));
    const double top = WorldNum(var_surface_y) + 2 * WorldNum(var_tile);
    vnl::Local bottom = VNL_CALL_SCRIPT(world_dense_y);
    vnl::Local mazes = vnl::GetOn(state, var_mazes);
    // Joining with an empty array makes a new one, so the mazes pushed below do not end up in the
    // state's list of walls.
    vnl::Local avoid = VNL_CALL(array_concat, vnl::GetOn(state, var_walls), vnl::Array(self));
    const int32_t n = Len(mazes);
    for (int32_t i = 0; i < n; ++i) {
        vnl::Local h = vnl::Item(mazes, i);
        // A maze not yet in use is left out, so a blue cave may lie inside it.
        if (vnl::Truth(vnl::GetOn(h, var_used))) Push(self, other, avoid, h);
    }
    vnl::Local r = VNL_CALL_SCRIPT(cave_place, rects, str_blue, VNL_ARG(2), VNL_ARG(3), VNL_ARG(4), top, bottom, avoid);
    if (RValue_Kind(&r) == VALUE_UNDEFINED) return result;
    const double rx1 = Num(r, var_x1), ry1 = Num(r, var_y1), rx2 = Num(r, var_x2), ry2 = Num(r, var_y2);
    for (int32_t i = 0; i < n; ++i) {
        vnl::Local h = vnl::Item(mazes, i);
        // Edges that only touch are no overlap. A maze marked here is avoided by the blue caves
        // that come later.
        if (rx2 > Num(h, var_x1) && rx1 < Num(h, var_x2) && ry2 > Num(h, var_y1) && ry1 < Num(h, var_y2)) {
            vnl::SetOn(h, var_used, vnl::Bool(true));
        }
    }
    VNL_RETURN(r);
}

namespace {

// Lets caves_extend ask for obstacles again and again and add only those whose key is not in the
// list yet.
bool HasHostKey(const RValue& hosts, const RValue& key) {
    const int32_t n = Len(hosts);
    for (int32_t i = 0; i < n; ++i) {
        if (Same(vnl::GetOn(vnl::Item(hosts, i), var_key), key)) return true;
    }
    return false;
}

}  // namespace

// Adds blue caves on the side of the given x until that side's cursor has passed x plus the
// look-ahead. A second call with the same x adds nothing, as the cursor is already beyond the
// limit.
VNL_SCRIPT(caves_extend) {
    VNL_LINE(80);
    NoteCaveListMayChange();
    // Comes before the state is read: for a new world this call rebuilds the list and replaces or
    // clears the blue state, so the two belong together.
    vnl::Local rects = VNL_CALL_SCRIPT(world_cave_rects);
    if (!vnl::Truth(VNL_CALL(variable_global_exists, str_cave_blue_state_name))) return result;
    vnl::Local state = vnl::GetGlobal(var_cave_blue_state);
    if (!vnl::Truth(VNL_CALL(is_struct, state))) return result;
    const double sw = VisN(self, other, str_screen_width_px);
    const double sh = VisN(self, other, str_screen_height_px);
    const double x = vnl::Real(VNL_ARG(0));
    const double sx = WorldNum(var_start_x), sy = WorldNum(var_surface_y);
    // An x equal to the start counts as the right side.
    const double dir = x >= sx ? 1 : -1;
    vnl::Local side = vnl::GetOn(state, dir > 0 ? var_right : var_left);
    const double limit = x + dir * sw * WldN(self, other, str_caves_extend_ahead_screens);
    VNL_LINE(81);
    // The cursor moves outward by at least one pixel per step, so the loop comes to an end.
    while (dir > 0 ? Le(Num(side, var_cursor), limit) : Le(limit, Num(side, var_cursor))) {
        const double n = Num(side, var_n) + 1;
        // Counts steps and not caves, so a step that finds no room still uses up its number and
        // later caves keep theirs.
        vnl::SetOn(side, var_n, n);
        // The sign keeps the two sides apart in both the hash and the id: the third step gives 3
        // on the right and -3 on the left. Number 0 is left for the first blue cave.
        const double t = dir * n;
        const double gap = Num(side, var_gap);
        // Spreads the draw evenly around 0: a hash of 0.75, a jitter of 0.2 and a gap of 1000 give
        // +100. It shifts only the wanted x and not the cursor, so the shifts do not add up.
        const double jitter = (Hash(t, 4, 302) - 0.5) * 2 * WldN(self, other, str_caves_blue_jitter) * gap;
        const double wantX = Num(side, var_cursor) + jitter;
        // Looks four screens past the wanted x, so the obstacles there are listed before the cave
        // is placed.
        vnl::Local obs =
            vnl::CallScript(self, other, scr_stones::vnl_Script_world_obstacles_reach, dir, wantX + dir * sw * 4);
        const int32_t m = Len(obs);
        if (m > 0) {
            const double d = HostDepth(self, other);
            vnl::Local mazes = vnl::GetOn(state, var_mazes);
            vnl::Local walls = vnl::GetOn(state, var_walls);
            for (int32_t i = 0; i < m; ++i) {
                vnl::Local ob = vnl::Item(obs, i);
                const bool isMaze = Same(vnl::GetOn(ob, var_kind), str_maze);
                const vnl::Local& list = isMaze ? mazes : walls;
                vnl::Local key = vnl::GetOn(ob, var_key);
                if (HasHostKey(list, key)) continue;
                Push(self, other, list, ObstacleHost(self, other, ob, sy, d));
            }
        }
        vnl::Local id = vnl::Add(str_blue_, VNL_CALL(string, t));
        // The result is not needed: without room there is no cave at this step, and the cursor
        // moves on.
        VNL_CALL_SCRIPT(cave_blue_place, rects, state, id, wantX,
                        sy + sh * Range(self, other, str_caves_blue_depth, Hash(t, 5, 302)));
        // A growth below 1 counts as 1, so the caves never get closer together further out. The
        // cursor moves by the grown gap: from 4500 with gap 1000 and growth 1.5 it goes to 6000
        // and then 8250.
        const double grown = std::max(1.0, gap * std::max(1.0, WldN(self, other, str_caves_blue_gap_growth)));
        vnl::SetOn(side, var_gap, grown);
        vnl::SetOn(side, var_cursor, Num(side, var_cursor) + dir * grown);
    }
    return result;
}

// Makes the records of the two big skeletons once per start and seed. They lie between the deep
// and ocean levels, each inset by the cave margin, on opposite sides of the start.
VNL_SCRIPT(world_big_bones) {
    VNL_LINE(90);
    QXObjectBase* statics = CacheStatics(self, row_world_big_bones, frame.name);
    vnl::Local key = WorldKey(self, other);
    vnl::Local cache = vnl::Get(statics, var__cache);
    if (RValue_Kind(&cache) != VALUE_UNDEFINED && Same(vnl::Get(statics, var__key), key)) {
        VNL_RETURN(cache);
    }
    vnl::Set(statics, var__key, key);
    vnl::Set(statics, var__cache, vnl::Array(self));
    vnl::Local out = vnl::Get(statics, var__cache);
    const double sw = VisN(self, other, str_screen_width_px);
    const double sh = VisN(self, other, str_screen_height_px);
    const double margin = WldN(self, other, str_caves_margin_px);
    const double top = vnl::Real(VNL_CALL_SCRIPT(world_deep_y)) + margin;
    const double bottom = vnl::Real(VNL_CALL_SCRIPT(world_ocean_y)) - margin;
    // Fetched before any placing, because both skeletons are moved clear of the caves in this
    // list.
    vnl::Local caves = VNL_CALL_SCRIPT(world_cave_rects);
    const double side = Hash(6, 1, 406) < 0.5 ? -1 : 1;
    const double sx = WorldNum(var_start_x), sy = WorldNum(var_surface_y);
    const double pad = WldN(self, other, str_caves_clearance_px) * 2;
    for (int i = 0; i < 2; ++i) {
        const vnl::ConstString& id = i == 0 ? str_t_rex : str_ufo;
        vnl::Local sprite = SpriteRef(i == 0 ? 101 : 103);
        const double dside = i == 0 ? side : -side;
        const double w = vnl::Real(VNL_CALL(sprite_get_width, sprite));
        const double h = vnl::Real(VNL_CALL(sprite_get_height, sprite));
        const double cx = sx + dside * sw * Range(self, other, str_bones_big_x, Hash(7 + i, 2, 406));
        const double cy = sy + sh * Range(self, other, str_bones_big_depth, Hash(7 + i, 3, 406));
        // Holds the skeleton within the band, with the top winning if it is too tall. With top
        // 1000, bottom 3000 and h 400, a centre of 2900 asks for 2700 and gets 2600, and one of
        // 1100 asks for 900 and gets 1000.
        const double y1 = std::floor(std::min(std::max(top, bottom - h), std::max(top, cy - h * 0.5)));
        double x1 = std::floor(cx - w * 0.5);
        for (int k = 0; k < 12; ++k) {
            if (FreeOfAll(x1, y1, w, h, pad, caves)) break;
            // Moves only away from the start, so the skeleton stays on its own side; with w 500
            // and pad 60 each shift is 560 pixels.
            x1 += dside * (w + pad);
        }
        vnl::Local b = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::RootScope keep(b);
        vnl::SetOn(b, var_id, id);
        vnl::SetOn(b, var_sprite, sprite);
        vnl::SetOn(b, var_x1, x1);
        vnl::SetOn(b, var_y1, y1);
        vnl::SetOn(b, var_x2, x1 + w);
        vnl::SetOn(b, var_y2, y1 + h);
        // Both skeletons are recorded in every build, whereas cave_place may return without a
        // cave.
        Push(self, other, out, b);
    }
    VNL_RETURN(out);
}

}  // namespace caves

namespace cave_masks {
void ResetForTests();
}
namespace cave_zones {
void ResetForTests();
}
namespace bones {
void ResetForTests();
}

// Drops the cached lists and kinds so that the next calls build them afresh. The global blue state
// is not touched here; the next build in world_cave_rects clears it, and caves_extend makes that
// call before it reads the state.
void ResetCavesForTests() {
    using namespace caves;
    cave_masks::ResetForTests();
    cave_zones::ResetForTests();
    bones::ResetForTests();
    // Forgets the old list's address along with the cache, so the quick return in world_cave_rects
    // has nothing left to match.
    LastRects() = RectsSeen{};
    for (const QXCFunctionRef* row : {&row_world_cave_rects, &row_world_big_bones}) {
        QXObjectBase* statics = vnl::Statics(*row);
        // Statics that are null or lack the flag are left as they are.
        if (statics != nullptr && (statics->flags & kObjectFlagClassNameFixed) != 0) {
            vnl::Set(statics, var__cache, vnl::Local());
            vnl::Set(statics, var__key, str_empty);
        }
    }
    QXObjectBase* statics = vnl::Statics(row_cave_defs);
    if (statics != nullptr && (statics->flags & kObjectFlagClassNameFixed) != 0) vnl::Set(statics, var__defs, vnl::Local());
}

}  // namespace scr_world
