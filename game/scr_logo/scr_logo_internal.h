// scr_logo: what the files of the logo generator share: the unit's records
// (builtins and member names, defined once in scr_logo.cpp), the generator's
// scripts and a few numeric helpers over script values.
#pragma once

#include <cstdint>
#include <vector>

#include "game/scr_logo/scr_logo.h"

namespace scr_logo {

// Ties the sources of the logo generator together through shared runtime records, script
// declarations and plain C++ versions of the path and pen work. Name lists written as macros
// expand here to extern records, so one list serves both declaration and definition. Values kept
// by the scripts are first read into plain structs: ReadPath fills a PathData, PathAt and
// PathNearest query it, and HalfWidth and AnchorOnPaths build on those answers. Changes go the
// other way, into the model value itself: PushBlade adds a blade and widens the model's box
// through Stretch.
extern ::vnl::UnitRecords vnl_unit;

// An entry pairs the C++ identifier with the runtime's own name for the function. They differ for
// NewVNLObject, whose runtime name holds @ signs that an identifier cannot.
#define SCR_LOGO_BUILTINS(X)                                 \
    X(NewVNLObject, "@@NewVNLObject@@")                      \
    X(array_length, "array_length")                          \
    X(array_push, "array_push")                              \
    X(point_direction, "point_direction")                    \
    X(point_distance, "point_distance")                      \
    X(lengthdir_x, "lengthdir_x")                            \
    X(lengthdir_y, "lengthdir_y")                            \
    X(angle_difference, "angle_difference")                  \
    X(string_length, "string_length")                        \
    X(string_char_at, "string_char_at")                      \
    X(string_upper, "string_upper")                          \
    X(string_copy, "string_copy")                            \
    X(string_replace_all, "string_replace_all")              \
    X(ord, "ord")                                            \
    X(variable_struct_get, "variable_struct_get")            \
    X(keyboard_check_pressed, "keyboard_check_pressed")      \
    X(surface_exists, "surface_exists")                      \
    X(surface_free, "surface_free")                          \
    X(surface_create, "surface_create")                      \
    X(surface_set_target, "surface_set_target")              \
    X(surface_reset_target, "surface_reset_target")          \
    X(draw_surface, "draw_surface")                          \
    X(draw_clear_alpha, "draw_clear_alpha")                  \
    X(draw_set_alpha, "draw_set_alpha")                      \
    X(draw_set_colour, "draw_set_colour")                    \
    X(draw_primitive_begin, "draw_primitive_begin")          \
    X(draw_primitive_end, "draw_primitive_end")              \
    X(draw_vertex, "draw_vertex")                            \
    X(display_get_gui_width, "display_get_gui_width")        \
    X(display_get_gui_height, "display_get_gui_height")

// Members and globals both expand to var_ names, so one name belongs in one of the two lists. The
// global logo_open becomes var_logo_open, while the operation logo_open gets row_logo_open, and
// the two do not clash.
#define SCR_LOGO_MEMBERS(X)                                                                                  \
    X(w) X(s) X(pts) X(len) X(total) X(nib) X(letter) X(tip_start) X(tip_end) X(x) X(y) X(dir) X(t) X(dist) \
    X(width) X(root) X(birth) X(span) X(half) X(top) X(bottom) X(has) X(ribbons) X(blades) X(letters)       \
    X(duration) X(x1) X(x2) X(y1) X(y2) X(letter_x1) X(letter_x2) X(letter_y1) X(letter_y2)                 \
    X(keyboard_string)

// The generator's globals, in logo_init's order.
#define SCR_LOGO_GLOBALS(X) \
    X(logo_open) X(logo_phase) X(logo_text) X(logo_seed) X(logo_progress) X(logo_model) X(logo_surface) X(logo_glyphs)

// SCR_LOGO_EXTERN_FN(ord, "ord") gives extern ::vnl::FunctionRecord fn_ord. The text is dropped
// here because a declaration needs just the identifier.
#define SCR_LOGO_EXTERN_FN(id, name) extern ::vnl::FunctionRecord fn_##id;
#define SCR_LOGO_EXTERN_VAR(id) extern ::vnl::VariableRecord var_##id;
SCR_LOGO_BUILTINS(SCR_LOGO_EXTERN_FN)
SCR_LOGO_MEMBERS(SCR_LOGO_EXTERN_VAR)
SCR_LOGO_GLOBALS(SCR_LOGO_EXTERN_VAR)
#undef SCR_LOGO_EXTERN_FN
#undef SCR_LOGO_EXTERN_VAR

// The 29 operations, in the order the global script binds them.
#define SCR_LOGO_OPERATIONS(X)                                                                                \
    X(logo_init) X(logo_open) X(logo_step) X(logo_read_typing) X(logo_has_letters) X(logo_grow_start)         \
    X(logo_reroll) X(logo_edit) X(logo_drop_surface) X(logo_noise) X(logo_text_seed) X(logo_make_path)        \
    X(logo_path_at) X(logo_path_nearest) X(logo_half_width) X(logo_reach) X(logo_stretch) X(logo_push_blade)  \
    X(logo_anchor) X(logo_grow_strand) X(logo_grow_thorn) X(logo_grow_web) X(logo_seed_points) X(logo_outline) \
    X(logo_build) X(logo_draw_ribbon) X(logo_draw_blade) X(logo_paint) X(logo_draw)

// The records the generator makes, as constructors taking their fields in order.
#define SCR_LOGO_RECORDS(X) \
    X(LogoPath) X(LogoPathSample) X(LogoPathHit) X(LogoBlade) X(LogoAnchor) X(LogoSeedPoint) X(LogoOutlineColumn) X(LogoModel)

#define SCR_LOGO_DECLARE(name)             \
    extern QXCFunctionRef row_##name;      \
    VNL_DECLARE_SCRIPT(name);
SCR_LOGO_OPERATIONS(SCR_LOGO_DECLARE)
SCR_LOGO_RECORDS(SCR_LOGO_DECLARE)
#undef SCR_LOGO_DECLARE

// The glyph table (scr_logo_glyphs.cpp): a new struct of the 26 letters.
vnl::Local LogoGlyphTable(CInstance* self, CInstance* other);

namespace num {
// The scripts' tolerant comparisons: within 0.00001 is equal; NaN compares false.
constexpr double kEps = 0.00001;
// True when a is below b by more than kEps: Lt(1, 1.000005) is false and Lt(1, 1.1) is true.
inline bool Lt(double a, double b) { return a < b - kEps; }
inline bool Gt(double a, double b) { return a > b + kEps; }
// Accepts an a that is slightly above b, so Le(1.000005, 1) is true. For ordinary numbers it is
// the opposite of Gt.
inline bool Le(double a, double b) { return a <= b + kEps; }
inline bool Ge(double a, double b) { return a >= b - kEps; }
// Compares exactly, without kEps, and hands a NaN back unchanged. With hi below lo a value above
// both gives hi: Clamp(5, 0, -1) is -1, which logo_outline meets when it has no columns.
inline double Clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

double Vis(CInstance* self, CInstance* other, const vnl::ConstString& key);
int64_t Length(CInstance* self, CInstance* other, const RValue& array);
double Dir(CInstance* self, CInstance* other, double ax, double ay, double bx, double by);
double Dist(CInstance* self, CInstance* other, double ax, double ay, double bx, double by);
double LenX(CInstance* self, CInstance* other, double len, double dir);
double LenY(CInstance* self, CInstance* other, double len, double dir);
double AngleDiff(CInstance* self, CInstance* other, double a, double b);
double Dsin(double deg);
double Dcos(double deg);
// Reads a member and converts it to a double in one step, for members that hold numbers.
inline double Member(const RValue& target, const ::vnl::VariableRecord& v) { return vnl::Real(vnl::GetOn(target, v)); }
// Item j of item i of an array of points.
double Coord(const RValue& points, int64_t i, int j);
vnl::Local Point(CInstance* self, double x, double y);
void Push(CInstance* self, CInstance* other, const RValue& array, const RValue& value);
}  // namespace num

namespace noise {
// logo_noise in C++: |sin(key * 12.9898 + channel * 78.233) * 43758.5453|, its fraction.
double Noise(double key, double channel);
}  // namespace noise

// A pen path read out of its LogoPath value, for the queries.
struct PathData {
    // Parallel lists, one entry a point. len[i] is the distance along the path up to point i: the
    // points (0,0), (3,4), (3,10) give 0, 5, 11.
    std::vector<double> px, py, len;
    // Stays above zero because PathNearest divides by it.
    double total = 0.0001;
    // The pen's full width; HalfWidth takes half of it.
    double nib = 0;
    size_t Count() const { return px.size(); }
};
// The direction is in degrees and is that of the whole segment the point lies on, so it jumps at
// corners.
struct PathSample {
    double x, y, dir;
};
// t is a fraction of the path's length and can go straight into PathAt or HalfWidth. dist stays
// 999999 when no segment was nearer than that.
struct PathHit {
    double t, dist;
};
// The result is a copy of the numbers, so a later change to the path value does not show in it.
PathData ReadPath(CInstance* self, CInstance* other, const RValue& path);
PathSample PathAt(CInstance* self, CInstance* other, const PathData& path, double t);
PathHit PathNearest(CInstance* self, CInstance* other, const PathData& path, double x, double y);
double HalfWidth(CInstance* self, CInstance* other, const PathData& path, double t);
// logo_reach, logo_stretch, logo_anchor and logo_push_blade in C++.
double Reach(CInstance* self, CInstance* other, double direction, double side);
// Changes the model in place and can only widen its box.
void Stretch(const RValue& model, double x, double y);
// The nearest point on the letters and the pen's half width there.
struct Anchor {
    double x, y, half;
};
// Reads the model's ribbons again on each call. For many points against the same ribbons, read
// them once and use AnchorOnPaths.
Anchor AnchorOn(CInstance* self, CInstance* other, const RValue& model, double x, double y);
// The same over paths already read out of the model's ribbons.
Anchor AnchorOnPaths(CInstance* self, CInstance* other, const std::vector<PathData>& ribbons, double x, double y);
// The points may be shared with the caller, who should treat them as given away once the blade is
// recorded.
void PushBlade(CInstance* self, CInstance* other, const RValue& model, const RValue& points, double width,
               double root, double birth, double span);
// logo_grow_strand in C++ (the two presets call it with their settings).
void GrowStrand(CInstance* self, CInstance* other, const RValue& model, double x, double y, double direction,
                double reach, double width, double root, double curl, double birth, double depth, double forks,
                double length_ratio, double width_ratio, double segments, double key);
void GrowThorn(CInstance* self, CInstance* other, const RValue& model, double x, double y, double direction,
               double reach, double width, double root, double curl, double birth, double key);
void GrowWeb(CInstance* self, CInstance* other, const RValue& model, double x, double y, double direction,
             double reach, double width, double root, double curl, double birth, double key);

}  // namespace scr_logo
