// scr_life: the falling leaves (see scr_life_leaves.h).
//
//   function leaves_step() { leaf_timer -= 1; if (leaf_timer <= 0) { ...; leaf_spawn(); }
//       var kept = []; for (var i = 0; i < array_length(leaves); i++) { fall / absorb / rot }
//       leaves = kept; count down leaf_tendrils_out }
#include "game/scr_life/scr_life_leaves.h"

#include <algorithm>
#include <cmath>

#include "game/scr_audio/scr_audio.h"
#include "game/scr_balance/scr_balance.h"
#include "game/scr_game/scr_game.h"
#include "game/scr_life/scr_life_consume.h"
#include "game/scr_life/scr_life_squirrels.h"
#include "game/scr_upgrades/scr_upgrades.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_worldgen/scr_worldgen.h"

namespace scr_life {
// Carries leaves from spawning to removal and builds the sprites they are drawn with. leaves_step
// drives it: it spawns on a timer, then rebuilds the global leaves array, where a leaf is falling,
// absorbing or lying idle. A finished absorption pays food and hands its tendril cells to
// leaf_tendrils_out, which counts down separately. Drawing, ground contact and the tendril wrap
// take their frame from leaf_fg_frame, so they agree on its box. That art is built by the first
// leaf_draw; until then a leaf's y serves as its bottom edge.
extern ::vnl::UnitRecords vnl_unit;

namespace leaves {
VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(variable_global_exists, "variable_global_exists");
VNL_BUILTIN(variable_struct_exists, "variable_struct_exists");
VNL_BUILTIN(is_struct, "is_struct");
VNL_BUILTIN(is_array, "is_array");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(sprite_get_width, "sprite_get_width");
VNL_BUILTIN(sprite_get_height, "sprite_get_height");
VNL_BUILTIN(sprite_get_xoffset, "sprite_get_xoffset");
VNL_BUILTIN(sprite_get_yoffset, "sprite_get_yoffset");
VNL_BUILTIN(sprite_create_from_surface, "sprite_create_from_surface");
VNL_BUILTIN(surface_create, "surface_create");
VNL_BUILTIN(surface_set_target, "surface_set_target");
VNL_BUILTIN(surface_reset_target, "surface_reset_target");
VNL_BUILTIN(surface_free, "surface_free");
VNL_BUILTIN(draw_clear_alpha, "draw_clear_alpha");
VNL_BUILTIN(gpu_set_blendmode_ext, "gpu_set_blendmode_ext");
VNL_BUILTIN(gpu_set_blendmode_ext_sepalpha, "gpu_set_blendmode_ext_sepalpha");
VNL_BUILTIN(gpu_set_blendmode, "gpu_set_blendmode");
VNL_BUILTIN(draw_sprite, "draw_sprite");
VNL_BUILTIN(draw_sprite_part, "draw_sprite_part");
VNL_BUILTIN(draw_sprite_ext, "draw_sprite_ext");
VNL_BUILTIN(draw_rectangle_colour, "draw_rectangle_colour");
VNL_BUILTIN(buffer_create, "buffer_create");
VNL_BUILTIN(buffer_get_surface, "buffer_get_surface");
VNL_BUILTIN(buffer_peek, "buffer_peek");
VNL_BUILTIN(buffer_delete, "buffer_delete");
VNL_BUILTIN(point_distance, "point_distance");
VNL_BUILTIN(point_direction, "point_direction");
VNL_BUILTIN(lengthdir_x, "lengthdir_x");
VNL_BUILTIN(lengthdir_y, "lengthdir_y");
VNL_BUILTIN(random, "random");
VNL_BUILTIN(random_range, "random_range");
VNL_BUILTIN(irandom, "irandom");
VNL_BUILTIN(irandom_range, "irandom_range");
VNL_BUILTIN(choose, "choose");
VNL_BUILTIN(round, "round");
VNL_BUILTIN(instance_exists, "instance_exists");
VNL_BUILTIN(instance_find, "instance_find");
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(w);
VNL_VAR(x1);
VNL_VAR(x2);
VNL_VAR(y1);
VNL_VAR(y2);
VNL_VAR(phase);
VNL_VAR(mirror);
VNL_VAR(turn);
VNL_VAR(turn_timer);
VNL_VAR(turned);
VNL_VAR(turn_delay);
VNL_VAR(angle);
VNL_VAR(hold_angle);
VNL_VAR(drift);
VNL_VAR(landed);
VNL_VAR(absorbing);
VNL_VAR(timer);
VNL_VAR(life);
VNL_VAR(total);
VNL_VAR(grow_frames);
VNL_VAR(tendril);
VNL_VAR(sound);
VNL_VAR(cells);
VNL_VAR(hit);
VNL_VAR(shape);
VNL_VAR(sprite);
VNL_VAR(faces);
VNL_VAR(turns);
VNL_VAR(rest);
VNL_VAR(face);
VNL_VAR(change_from);
VNL_VAR(change_frame);
VNL_VAR(leaf_art);
VNL_VAR(leaf_fg_art);
VNL_VAR(leaves);
VNL_VAR(leaf_timer);
VNL_VAR(leaf_tendrils_out);
VNL_VAR(wind_dir);
VNL_VAR(wind_speed);
VNL_VAR(myc_get_mycelium_hit);
VNL_VAR(myc_rasterize_branch);
// Field names as text, for variable_struct_exists; reading a field goes through the VNL_VAR
// records above instead.
VNL_STRING(leaf_art_name, "leaf_art");
VNL_STRING(leaf_fg_art_name, "leaf_fg_art");
VNL_STRING(angle_name, "angle");
VNL_STRING(turn_name, "turn");
VNL_STRING(turned_name, "turned");
VNL_STRING(mirror_name, "mirror");
VNL_STRING(face_name, "face");
VNL_STRING(change_from_name, "change_from");
VNL_STRING(sound_name, "sound");
VNL_STRING(tendril_name, "tendril");

constexpr int kObjMyceliumController = 4;
constexpr int kSprFace0 = 69, kSprFace1 = 64, kSprChange0 = 66, kSprChange1 = 65, kSprFgTurn = 67;

namespace {

// The value model's comparisons: within 0.00001 counts as equal.
constexpr double kEps = 0.00001;
bool Lt(double a, double b) { return b - a > kEps; }
bool Gt(double a, double b) { return a - b > kEps; }
// Defined as the negation of Lt, so near-equal values pass: a timer at 0.000005 counts as finished
// under Le(timer, 0) and as not running under Gt(timer, 0). The two tests never disagree about the
// same timer.
bool Ge(double a, double b) { return !Lt(a, b); }
bool Le(double a, double b) { return !Gt(a, b); }

vnl::Local Key(const char* key) {
    vnl::Local s;
    RValue_SetConstString(&s, key);
    return s;
}
double Bal(CInstance* self, CInstance* other, const char* key) {
    return vnl::Real(vnl::CallScript(self, other, scr_balance::vnl_Script_bal, Key(key)));
}
double Vis(CInstance* self, CInstance* other, const char* key) {
    return vnl::Real(vnl::CallScript(self, other, scr_visual::vnl_Script_vis, Key(key)));
}
double Wld(CInstance* self, CInstance* other, const char* key) {
    return vnl::Real(vnl::CallScript(self, other, scr_worldgen::vnl_Script_wld, Key(key)));
}
double Num(const RValue& s, const vnl::VariableRecord& var) { return vnl::Real(vnl::GetOn(s, var)); }
bool Has(CInstance* self, CInstance* other, const RValue& s, const RValue& name) {
    return vnl::Truth(vnl::CallBuiltin(self, other, fn_variable_struct_exists, s, name));
}
// Gives 0 for anything that is not an array, so loops over an unset list do not run and the art
// check in leaf_fg_art_init fails cleanly.
int32_t Length(const RValue& a) {
    return RValue_Kind(&a) == VALUE_ARRAY && a.pRefArray != nullptr ? a.pRefArray->length : 0;
}
vnl::Local SpriteRef(int32_t index) {
    vnl::Local r;
    // Sets bit 24 above the plain index, so 69 becomes 16777285. The index has to stay below that
    // bit.
    RValue_FromAssetRef(&r, (1 << 24) | index);
    return r;
}
vnl::Local NewStruct(CInstance* self, CInstance* other) { return vnl::EmptyStruct(self, other, fn_NewVNLObject); }
double Call(CInstance* self, CInstance* other, const vnl::FunctionRecord& fn, double a, double b) {
    return vnl::Real(vnl::CallBuiltin(self, other, fn, a, b));
}
double Call4(CInstance* self, CInstance* other, const vnl::FunctionRecord& fn, double a, double b, double c,
             double d) {
    return vnl::Real(vnl::CallBuiltin(self, other, fn, a, b, c, d));
}
// The leaf's field, or a default when the struct lacks it.
double Field(CInstance* self, CInstance* other, const RValue& s, const RValue& name, const vnl::VariableRecord& var,
             double dflt) {
    return Has(self, other, s, name) ? Num(s, var) : dflt;
}

}  // namespace

// ---- Near zone --------------------------------------------------------

VNL_SCRIPT(life_near_zone) {
    VNL_LINE(1);
    const vnl::Local v = VNL_CALL_SCRIPT(squirrel_view);
    const double vx = Num(v, var_x), vw = Num(v, var_w);
    // The margin is added on both sides. A view at x 1000, 480 wide, with one near screen gives x1
    // = 520 and x2 = 1960. w keeps the bare view width, which leaves_step needs to scale its spawn
    // interval.
    const double extra = vw * Bal(self, other, "life_near_screens");
    vnl::Local z = NewStruct(self, other);
    vnl::RootScope keep(z);
    vnl::SetOn(z, var_x1, vx - extra);
    vnl::SetOn(z, var_x2, vx + vw + extra);
    vnl::SetOn(z, var_w, vw);
    VNL_RETURN(z);
}

// ---- Leaf art -----------------------------------------------------------

VNL_SCRIPT(leaf_art_ready) {
    VNL_LINE(10);
    // Existence is tested first, and the && keeps the global from being read when it was never
    // set.
    VNL_RETURN(vnl::Bool(vnl::Truth(VNL_CALL(variable_global_exists, str_leaf_art_name)) &&
                         vnl::Truth(VNL_CALL(is_struct, vnl::GetGlobal(var_leaf_art)))));
}

VNL_SCRIPT(leaf_fg_art_ready) {
    VNL_LINE(11);
    VNL_RETURN(vnl::Bool(vnl::Truth(VNL_CALL(variable_global_exists, str_leaf_fg_art_name)) &&
                         vnl::Truth(VNL_CALL(is_struct, vnl::GetGlobal(var_leaf_fg_art)))));
}

// leaf_art_read(sprite, frames): one white silhouette (alpha kept) per
// frame, on a square of the frame width + 4 with the frame at (2, 2). The
// squares lie side by side on one canvas, drawn at once, so that making the
// sprites reads the canvas back once rather than once a frame.
VNL_SCRIPT(leaf_art_read) {
    VNL_LINE(20);
    const vnl::Local spr(VNL_ARG(0));
    const double frames = vnl::Real(VNL_ARG(1));
    const double w = vnl::Real(VNL_CALL(sprite_get_width, spr)), h = vnl::Real(VNL_CALL(sprite_get_height, spr));
    // Division remainders are dropped: a strip 130 wide with 8 frames gives fw = 16 and s = 20.
    // The square's side comes from the width alone, so a frame has to be no taller than fw + 2 to
    // fit whole.
    const double fw = std::floor(w / frames), s = fw + 4;
    double cells = 0;
    // Counts the passes the loops below will make, which rounds a fractional frame count up: 2.5
    // gives 3 squares. The max with 1 keeps the surface from having zero width.
    for (double i = 0; i < frames; ++i) cells += 1;
    const vnl::Local canvas = VNL_CALL(surface_create, s * std::max(cells, 1.0), s);
    vnl::Local out = vnl::Array(self);
    VNL_LINE(21);
    VNL_CALL(surface_set_target, canvas);
    VNL_CALL(draw_clear_alpha, 0, 0);
    // Source colour and alpha are written at full strength onto the cleared canvas, so soft edges
    // keep their exact alpha. Normal blending would multiply alpha by itself and thin them. The
    // mode is put back afterwards because it would otherwise carry over to later drawing.
    VNL_CALL(gpu_set_blendmode_ext, 2, 6);
    for (double i = 0; i < frames; ++i) VNL_CALL(draw_sprite_part, spr, 0, i * fw, 0, fw, h, i * s + 2, 2);
    VNL_CALL(gpu_set_blendmode, 0);
    VNL_CALL(surface_reset_target);
    VNL_LINE(22);
    VNL_CALL(surface_set_target, canvas);
    // Colour and alpha get separate factors: the white rectangle replaces the colour and leaves
    // the alpha already on the canvas alone. That turns the frames into silhouettes without a pass
    // per frame.
    VNL_CALL(gpu_set_blendmode_ext_sepalpha, 2, 1, 1, 2);
    VNL_CALL(draw_rectangle_colour, 0, 0, s * std::max(cells, 1.0), s, 16777215, 16777215, 16777215, 16777215, false);
    VNL_CALL(gpu_set_blendmode, 0);
    VNL_CALL(surface_reset_target);
    for (double i = 0; i < frames; ++i) {
        VNL_LINE(23);
        // Square i starts at i * s, so with s = 20 the third one covers x 40 to 60. The origin is
        // the centre of the square, which makes rotation turn the frame about its middle.
        const vnl::Local made =
            VNL_CALL(sprite_create_from_surface, canvas, i * s, 0, s, s, false, false, s * 0.5, s * 0.5);
        vnl::Local shape = NewStruct(self, other);
        vnl::RootScope keep(shape);
        vnl::SetOn(shape, var_shape, made);
        VNL_CALL(array_push, out, shape);
    }
    // The sprites hold their own copies of the pixels, so the canvas can go once the last one is
    // made.
    VNL_CALL(surface_free, canvas);
    VNL_RETURN(out);
}

// leaf_fg_art_read(sprite, frames, hold): per frame a sprite of the frame
// with a 2 px margin, anchored at the centre of its opaque pixels (or of
// frame 0's when held), and the opaque box measured from that anchor.
VNL_SCRIPT(leaf_fg_art_read) {
    VNL_LINE(30);
    const vnl::Local spr(VNL_ARG(0));
    const double frames = vnl::Real(VNL_ARG(1));
    const bool hold = argc > 2 && vnl::Truth(VNL_ARG(2));
    const double w = vnl::Real(VNL_CALL(sprite_get_width, spr)), h = vnl::Real(VNL_CALL(sprite_get_height, spr));
    const double fw = std::floor(w / frames);
    const vnl::Local strip = VNL_CALL(surface_create, w, h);
    VNL_CALL(surface_set_target, strip);
    VNL_CALL(draw_clear_alpha, 0, 0);
    VNL_CALL(gpu_set_blendmode_ext, 2, 6);
    // Drawing at the sprite's own offset cancels its origin and puts its top left corner at 0, 0.
    // Pixel x, y of the strip is then pixel x, y of the sprite, which the buffer scan relies on.
    VNL_CALL(draw_sprite, spr, 0, VNL_CALL(sprite_get_xoffset, spr), VNL_CALL(sprite_get_yoffset, spr));
    VNL_CALL(gpu_set_blendmode, 0);
    VNL_CALL(surface_reset_target);
    VNL_LINE(31);
    // Four bytes for each pixel of the strip. Reading the surface into memory once lets the scan
    // below look at single pixels without going back to the surface.
    const vnl::Local buf = VNL_CALL(buffer_create, w * h * 4, 0, 1);
    VNL_CALL(buffer_get_surface, buf, strip, 0);
    const vnl::Local canvas = VNL_CALL(surface_create, fw + 4, h + 4);
    vnl::Local out = vnl::Array(self);
    double ax = -1, ay = -1;
    for (double i = 0; i < frames; ++i) {
        VNL_LINE(32);
        // The box starts inside out, with its left at fw and its right at -1, so the first opaque
        // pixel sets all four edges. If none is found it stays inverted, and that is how the empty
        // frame is recognised below.
        double bx1 = fw, by1 = h, bx2 = -1, by2 = -1, sx = 0, sy = 0, n = 0;
        for (double y = 0; y < h; ++y) {
            for (double x = 0; x < fw; ++x) {
                // Rows span the full strip width w, not fw, and alpha is the fourth byte. With w =
                // 224, fw = 16, frame 1, x = 2 and y = 1 the offset is (224 + 16 + 2) * 4 + 3 =
                // 971.
                const double a = vnl::Real(VNL_CALL(buffer_peek, buf, (y * w + i * fw + x) * 4 + 3, 1));
                // Pixels under half opacity are left out, so faint edges neither widen the box nor
                // pull the centre.
                if (a >= 128) {
                    bx1 = std::min(bx1, x);
                    by1 = std::min(by1, y);
                    bx2 = std::max(bx2, x);
                    by2 = std::max(by2, y);
                    sx += x;
                    sy += y;
                    n += 1;
                }
            }
        }
        // A frame without opaque pixels takes the full frame as its box. Its centre falls back to
        // the middle too, since n = 0 cannot be divided by.
        if (bx2 < bx1) {
            bx1 = 0;
            by1 = 0;
            bx2 = fw - 1;
            by2 = h - 1;
        }
        const double cx = n > 0 ? sx / n : fw * 0.5, cy = n > 0 ? sy / n : h * 0.5;
        // A centre is never negative, so ax < 0 holds only on the first frame. With hold that
        // first anchor is kept for the rest; without it each frame gets its own.
        if (ax < 0 || !hold) {
            ax = cx;
            ay = cy;
        }
        VNL_LINE(33);
        VNL_CALL(surface_set_target, canvas);
        VNL_CALL(draw_clear_alpha, 0, 0);
        VNL_CALL(gpu_set_blendmode_ext, 2, 6);
        VNL_CALL(draw_sprite_part, spr, 0, i * fw, 0, fw, h, 2, 2);
        VNL_CALL(gpu_set_blendmode, 0);
        VNL_CALL(surface_reset_target);
        // The frame was drawn 2 px in from the corner, so the anchor moves by the same 2 px to
        // stay on the same pixel.
        const vnl::Local made =
            VNL_CALL(sprite_create_from_surface, canvas, 0, 0, fw + 4, h + 4, false, false, ax + 2, ay + 2);
        vnl::Local shape = NewStruct(self, other);
        vnl::RootScope keep(shape);
        vnl::SetOn(shape, var_sprite, made);
        vnl::SetOn(shape, var_x1, bx1 - ax);
        vnl::SetOn(shape, var_y1, by1 - ay);
        // The right and bottom edges lie one past the last pixel, which makes x2 - x1 the true
        // width. Opaque columns 3 to 12 with the anchor at 7.5 give -4.5 and 5.5, a width of 10.
        vnl::SetOn(shape, var_x2, bx2 + 1 - ax);
        vnl::SetOn(shape, var_y2, by2 + 1 - ay);
        VNL_CALL(array_push, out, shape);
    }
    VNL_CALL(surface_free, canvas);
    VNL_CALL(surface_free, strip);
    VNL_CALL(buffer_delete, buf);
    VNL_RETURN(out);
}

VNL_SCRIPT(leaf_art_init) {
    VNL_LINE(40);
    if (vnl::Truth(VNL_CALL_SCRIPT(leaf_art_ready))) VNL_EXIT;
    const vnl::Local f0 = VNL_CALL_SCRIPT(leaf_art_read, SpriteRef(kSprFace0), 1);
    const vnl::Local f1 = VNL_CALL_SCRIPT(leaf_art_read, SpriteRef(kSprFace1), 1);
    const vnl::Local t0 = VNL_CALL_SCRIPT(leaf_art_read, SpriteRef(kSprChange0), 8);
    const vnl::Local t1 = VNL_CALL_SCRIPT(leaf_art_read, SpriteRef(kSprChange1), 8);
    // Stored only once every read has returned.
    if (RValue_Kind(&f0) != VALUE_ARRAY || RValue_Kind(&f1) != VALUE_ARRAY || RValue_Kind(&t0) != VALUE_ARRAY ||
        RValue_Kind(&t1) != VALUE_ARRAY) {
        VNL_EXIT;
    }
    vnl::Local art = NewStruct(self, other);
    vnl::RootScope keep(art);
    // Array position is the face number: leaf_art_frame looks up faces with face and turns with
    // change_from. Swapping either pair would show the wrong side.
    vnl::SetOn(art, var_faces, vnl::Array(self, f0, f1));
    vnl::SetOn(art, var_turns, vnl::Array(self, t0, t1));
    vnl::SetGlobal(var_leaf_art, art);
    return result;
}

VNL_SCRIPT(leaf_fg_art_init) {
    VNL_LINE(45);
    if (vnl::Truth(VNL_CALL_SCRIPT(leaf_fg_art_ready))) VNL_EXIT;
    // The same strip is read twice. The held read gives all turning frames one pivot, so the
    // picture does not jump as they change. The other read centres each frame on itself, and its
    // last frame is the picture of a leaf that has finished turning.
    const vnl::Local a = VNL_CALL_SCRIPT(leaf_fg_art_read, SpriteRef(kSprFgTurn), 14, true);
    const vnl::Local b = VNL_CALL_SCRIPT(leaf_fg_art_read, SpriteRef(kSprFgTurn), 14, false);
    // Leaves the global unset, so the next leaf_draw tries again.
    if (Length(a) < 1 || Length(b) < 1) VNL_EXIT;
    vnl::Local art = NewStruct(self, other);
    vnl::RootScope keep(art);
    vnl::SetOn(art, var_rest, vnl::Item(a, 0));
    vnl::SetOn(art, var_turn, a);
    vnl::SetOn(art, var_turned, vnl::Item(b, Length(b) - 1));
    vnl::SetGlobal(var_leaf_fg_art, art);
    return result;
}

// ---- Frames and faces ---------------------------------------------------

VNL_SCRIPT(leaf_face_for_wind) {
    VNL_LINE(50);
    // Wind of 0 counts as positive and gives face 1. A flip setting above 0 swaps the result, so
    // wind -1 goes from 0 to 1.
    double face = vnl::GreaterEqual(VNL_ARG(0), 0) ? 1 : 0;
    if (Gt(Vis(self, other, "leaf_face_flip"), 0)) face = 1 - face;
    VNL_RETURN(face);
}

VNL_SCRIPT(leaf_face_sprite) {
    VNL_LINE(51);
    VNL_RETURN(SpriteRef(vnl::Equal(VNL_ARG(0), 0) ? kSprFace0 : kSprFace1));
}

VNL_SCRIPT(leaf_change_sprite) {
    VNL_LINE(52);
    VNL_RETURN(SpriteRef(vnl::Equal(VNL_ARG(0), 0) ? kSprChange0 : kSprChange1));
}

VNL_SCRIPT(leaf_art_frame) {
    VNL_LINE(53);
    const vnl::Local leaf(VNL_ARG(0));
    const vnl::Local art = vnl::GetGlobal(var_leaf_art);
    // leaf_spawn sets neither change_from nor face, so both reads depend on their defaults: -1
    // skips the change frames and 0 then picks the first face.
    const double from = Field(self, other, leaf, str_change_from_name, var_change_from, -1);
    if (Ge(from, 0)) {
        VNL_RETURN(vnl::Item(vnl::Item(vnl::GetOn(art, var_turns), std::trunc(from)),
                             std::trunc(Num(leaf, var_change_frame))));
    }
    const double face = Field(self, other, leaf, str_face_name, var_face, 0);
    VNL_RETURN(vnl::Item(vnl::Item(vnl::GetOn(art, var_faces), std::trunc(face)), 0));
}

VNL_SCRIPT(leaf_fg_frame) {
    VNL_LINE(54);
    const vnl::Local leaf(VNL_ARG(0));
    const vnl::Local art = vnl::GetGlobal(var_leaf_fg_art);
    const double t = Field(self, other, leaf, str_turn_name, var_turn, -1);
    // A turn of 0 or more is a position within the 14 turning frames, cut to a whole index and
    // held at 13 past the end. A negative turn means the leaf is not turning, and the resting
    // picture depends on turned.
    if (Ge(t, 0)) VNL_RETURN(vnl::Item(vnl::GetOn(art, var_turn), std::trunc(std::clamp(t, 0.0, 13.0))));
    if (Has(self, other, leaf, str_turned_name) && vnl::Truth(vnl::GetOn(leaf, var_turned))) {
        VNL_RETURN(vnl::GetOn(art, var_turned));
    }
    VNL_RETURN(vnl::GetOn(art, var_rest));
}

VNL_SCRIPT(leaf_fg_mirror) {
    VNL_LINE(55);
    const double m = Field(self, other, VNL_ARG(0), str_mirror_name, var_mirror, 0);
    // This is the horizontal scale. Ground contact and the tendril wrap multiply their box edges
    // by it, so they match the mirrored drawing.
    VNL_RETURN(Gt(m, 0) ? -1 : 1);
}

VNL_SCRIPT(leaf_start_turn) { VNL_RETURN(vnl::Bool(false)); }

VNL_SCRIPT(leaves_turn_all) {
    VNL_LINE(57);
    for (int32_t i = 0; i < Length(vnl::GetGlobal(var_leaves)); ++i) {
        VNL_CALL_SCRIPT(leaf_start_turn, vnl::Item(vnl::GetGlobal(var_leaves), i));
    }
    return result;
}

// ---- Pose, drawing and yield -------------------------------------------

VNL_SCRIPT(leaf_fg_drop) {
    VNL_LINE(60);
    const vnl::Local leaf(VNL_ARG(0));
    const vnl::Local f = VNL_CALL_SCRIPT(leaf_fg_frame, leaf);
    const double a = Field(self, other, leaf, str_angle_name, var_angle, 0);
    const double m = vnl::Real(VNL_CALL_SCRIPT(leaf_fg_mirror, leaf));
    // Mirroring comes before rotation, the same order in which draw_sprite_ext applies its scale
    // and angle. Only x is mirrored.
    const double x1 = Num(f, var_x1) * m, x2 = Num(f, var_x2) * m, y1 = Num(f, var_y1), y2 = Num(f, var_y2);
    double drop = -9999;
    // Turns each corner of the box about the anchor and keeps the largest downward distance. A box
    // from -8 to 8 by -6 to 6 reaches 6 px down at angle 0 and 8 px at angle 90. The result is
    // added to the leaf's y to find its lowest point.
    for (const auto& [cx, cy] : {std::pair{x1, y1}, std::pair{x2, y1}, std::pair{x1, y2}, std::pair{x2, y2}}) {
        const double d = Call4(self, other, fn_point_distance, 0, 0, cx, cy);
        const double dir = Call4(self, other, fn_point_direction, 0, 0, cx, cy) + a;
        drop = std::max(drop, Call(self, other, fn_lengthdir_y, d, dir));
    }
    VNL_RETURN(drop);
}

VNL_SCRIPT(leaf_draw) {
    VNL_LINE(65);
    const vnl::Local leaf(VNL_ARG(0));
    const vnl::Local alpha(VNL_ARG(1));
    // Costs one check once the art exists. Building it here means that the drop and the wrap have
    // a real box to use from the first draw on.
    VNL_CALL_SCRIPT(leaf_fg_art_init);
    if (!vnl::Truth(VNL_CALL_SCRIPT(leaf_fg_art_ready))) VNL_EXIT;
    const vnl::Local f = VNL_CALL_SCRIPT(leaf_fg_frame, leaf);
    const double a = Field(self, other, leaf, str_angle_name, var_angle, 0);
    // Only the drawn position is rounded; the leaf keeps its fractions, so slow drift still adds
    // up between frames.
    VNL_CALL(draw_sprite_ext, vnl::GetOn(f, var_sprite), 0, VNL_CALL(round, vnl::GetOn(leaf, var_x)),
             VNL_CALL(round, vnl::GetOn(leaf, var_y)), VNL_CALL_SCRIPT(leaf_fg_mirror, leaf), 1, a, 0xFFFFFF, alpha);
    return result;
}

VNL_SCRIPT(leaf_decay_time) {
    VNL_LINE(70);
    const double bonus = vnl::Real(vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_bonus, Key("absorption_speed")));
    // The bonus divides the time: a base of 600 with bonus 0.5 gives 400. However large the bonus,
    // it stops at 30 frames, so a base of 50 with bonus 1 gives 30 and not 25.
    VNL_RETURN(std::max(30.0, Bal(self, other, "leaf_absorb_time") / (1 + bonus)));
}

VNL_SCRIPT(leaf_food_value) {
    VNL_LINE(71);
    const double bonus = vnl::Real(vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_bonus, Key("absorption_yield")));
    // The bonus is added to the reward, not multiplied, and the sum is then rounded down. A reward
    // of 2 with a bonus of 0.6 still pays 2, and with 1.0 it pays 3.
    VNL_RETURN(std::floor(Bal(self, other, "leaf_food_reward") + bonus));
}

// ---- Leaf tendrils ------------------------------------------------------

// leaf_tendril_make(leaf, x, y, myc): a wavy approach from the mycelium
// point to 2 px under the leaf, then a tightening wrap around its box,
// rasterised into strand cells by the controller (none without one).
VNL_SCRIPT(leaf_tendril_make) {
    VNL_LINE(80);
    const vnl::Local leaf(VNL_ARG(0));
    const double sx = vnl::Real(VNL_ARG(1)), sy = vnl::Real(VNL_ARG(2));
    const vnl::Local myc(VNL_ARG(3));
    const double surf = Wld(self, other, "surface_height_px");
    const double m = vnl::Real(VNL_CALL_SCRIPT(leaf_fg_mirror, leaf));
    // A rough box of 16 by 12 px around the leaf's point, used while the art is not ready.
    double bx1 = -8, by1 = -6, bx2 = 8, by2 = 6;
    if (vnl::Truth(VNL_CALL_SCRIPT(leaf_fg_art_ready))) {
        const vnl::Local s = VNL_CALL_SCRIPT(leaf_fg_frame, leaf);
        bx1 = Num(s, var_x1);
        by1 = Num(s, var_y1);
        bx2 = Num(s, var_x2);
        by2 = Num(s, var_y2);
    }
    // Mirroring swaps left and right, so the edges are sorted again: -4.5 and 5.5 become -5.5 and
    // 4.5. Without this the half width below would come out negative.
    const double lx1 = std::min(bx1 * m, bx2 * m), lx2 = std::max(bx1 * m, bx2 * m);
    const double lxp = Num(leaf, var_x), lyp = Num(leaf, var_y);
    const double cx = lxp + (lx1 + lx2) * 0.5, cy = lyp + (by1 + by2) * 0.5;
    // One extra pixel on each side starts the wrap just outside the box. The box is taken without
    // the leaf's angle, unlike the bottom edge computed next.
    const double hw = (lx2 - lx1) * 0.5 + 1, hh = (by2 - by1) * 0.5 + 1;
    const double bottom = vnl::Truth(VNL_CALL_SCRIPT(leaf_fg_art_ready))
                              ? std::floor(lyp + vnl::Real(VNL_CALL_SCRIPT(leaf_fg_drop, leaf)))
                              : std::floor(lyp);
    VNL_LINE(81);
    vnl::Local path = vnl::Array(self);
    auto push = [&](double px, double py) {
        vnl::Local p = NewStruct(self, other);
        vnl::RootScope keep(p);
        vnl::SetOn(p, var_x, px);
        vnl::SetOn(p, var_y, py);
        VNL_CALL(array_push, path, p);
    };
    push(sx, sy);
    // y grows downwards, so the max picks the lower of the leaf's bottom and the surface. The
    // approach thus ends below ground level even for a leaf whose bottom lies above it.
    const double px = cx, py = std::max(bottom, surf) + 2;
    const double d = Call4(self, other, fn_point_distance, sx, sy, px, py);
    const double dir = Call4(self, other, fn_point_direction, sx, sy, px, py);
    // About one point per 14 px, and at least 3: a distance of 140 gives 10 points, and 20 still
    // gives 3.
    const double n = std::max(3.0, vnl::Real(VNL_CALL(round, d / 14)));
    double bend = 0;
    for (double i = 1; i <= n; ++i) {
        const double t = i / n;
        // Each bend keeps 55% of the one before and adds up to 6% of the distance either way, so
        // neighbouring points lean together instead of jittering. For d = 140 a step adds at most
        // 8.4 px, and the sum stays under 8.4 / 0.45, about 18.7 px.
        bend = bend * 0.55 + Call(self, other, fn_random_range, -1, 1) * d * 0.06;
        // The offset is full at the halfway point and falls to 0 at t = 1, so the approach ends
        // exactly on its target whatever the random bends were.
        const double off = bend * (1 - std::fabs(t - 0.5) * 2);
        push(sx + (px - sx) * t + Call(self, other, fn_lengthdir_x, off, dir + 90),
             sy + (py - sy) * t + Call(self, other, fn_lengthdir_y, off, dir + 90));
    }
    VNL_LINE(82);
    const double turns = Vis(self, other, "leaf_tendril_wrap_turns");
    // Twenty steps per turn with a minimum of 8. For 1.5 turns that is 30 steps and, because the
    // loop includes both ends, 31 points.
    const double wn = std::max(8.0, vnl::Real(VNL_CALL(round, 20 * turns)));
    const double sgn = vnl::Real(VNL_CALL(choose, -1, 1));
    for (double j = 0; j <= wn; ++j) {
        const double t = j / wn;
        // Starts at 270, straight down, next to where the approach ends, so the two parts join
        // without crossing the leaf. The radius shrinks from the full half size to 45% of it, and
        // sgn picks the winding direction.
        const double a = 270 + sgn * 360 * turns * t;
        const double r = 1 + (0.45 - 1) * t;
        push(cx + Call(self, other, fn_lengthdir_x, hw * r, a), cy + Call(self, other, fn_lengthdir_y, hh * r, a));
    }
    VNL_LINE(83);
    const double width = Vis(self, other, "strand_thickness");
    vnl::Local cells = vnl::Array(self);
    // The controller is self inside the block, so the method is read from it. The path and width
    // must be ready beforehand, and cells keeps its empty array if the block does not run.
    VNL_WITH(myc) { cells = vnl::CallMethod(self, other, vnl::Get(self, var_myc_rasterize_branch), path, width); }
    VNL_RETURN(cells);
}

// ---- Falling leaves -----------------------------------------------------

VNL_SCRIPT(leaf_spawn) {
    VNL_LINE(90);
    const vnl::Local z = VNL_CALL_SCRIPT(life_near_zone);
    // The random draws here run in a fixed order of x, phase, mirror and delay. Reordering them
    // would give different leaves from the same seed.
    const double x = Call(self, other, fn_random_range, Num(z, var_x1), Num(z, var_x2));
    const double phase = vnl::Real(VNL_CALL(random, 360));
    const double mirror = vnl::Real(VNL_CALL(irandom, 1));
    const double delay = Call(self, other, fn_irandom_range, std::trunc(Vis(self, other, "leaf_turn_delay_min")),
                              std::trunc(Vis(self, other, "leaf_turn_delay_max")));
    // Begins at the full wind push, so a new leaf moves with the wind at once. Fall then eases
    // this value as the wind changes.
    const double drift = vnl::Real(vnl::GetGlobal(var_wind_dir)) * vnl::Real(vnl::GetGlobal(var_wind_speed)) *
                         Vis(self, other, "leaf_wind_push");
    vnl::Local leaf = NewStruct(self, other);
    vnl::RootScope keep(leaf);
    vnl::SetOn(leaf, var_x, x);
    // Starts 40 px above y = 0 and falls into view.
    vnl::SetOn(leaf, var_y, -40);
    vnl::SetOn(leaf, var_phase, phase);
    vnl::SetOn(leaf, var_mirror, mirror);
    vnl::SetOn(leaf, var_turn, -1);
    vnl::SetOn(leaf, var_turn_timer, 0);
    vnl::SetOn(leaf, var_turned, vnl::Bool(false));
    vnl::SetOn(leaf, var_turn_delay, delay);
    vnl::SetOn(leaf, var_angle, 0);
    vnl::SetOn(leaf, var_hold_angle, 0);
    vnl::SetOn(leaf, var_drift, drift);
    vnl::SetOn(leaf, var_landed, vnl::Bool(false));
    vnl::SetOn(leaf, var_absorbing, vnl::Bool(false));
    vnl::SetOn(leaf, var_timer, 0);
    // Counts down only after the leaf has landed without being absorbed; time spent falling does
    // not use it up.
    vnl::SetOn(leaf, var_life, Vis(self, other, "leaf_idle_life"));
    VNL_CALL(array_push, vnl::GetGlobal(var_leaves), leaf);
    return result;
}

namespace {
// The fall of one frame, and on reaching the ground the landing and the
// start of absorption.
void Fall(CInstance* self, CInstance* other, const vnl::Local& leaf, double surf, const vnl::Local& myc) {
    const double push = vnl::Real(vnl::GetGlobal(var_wind_dir)) * vnl::Real(vnl::GetGlobal(var_wind_speed)) *
                        Vis(self, other, "leaf_wind_push");
    double drift = Num(leaf, var_drift);
    // Closes a fixed share of the gap each frame: drift 2, push 4 and ease 0.25 give 2.5. Clamping
    // the ease to 1 keeps a large setting from overshooting the target. The angle below is eased
    // the same way.
    drift += (push - drift) * std::clamp(Vis(self, other, "leaf_wind_ease"), 0.0, 1.0);
    const double phase = Num(leaf, var_phase) + Vis(self, other, "leaf_sway_speed");
    const double spin = std::sin(phase * M_PI / 180) * Vis(self, other, "leaf_spin_degrees");
    double angle = Num(leaf, var_angle);
    angle += (spin - angle) * std::clamp(Vis(self, other, "leaf_spin_ease"), 0.0, 1.0);
    // The sideways step follows the cosine of phase, so the summed sway follows the sine, as the
    // tilt target does. The leaf therefore leans in time with its swing.
    const double x = Num(leaf, var_x) + Call(self, other, fn_lengthdir_x, Vis(self, other, "leaf_sway"), phase) + drift;
    double y = Num(leaf, var_y) + Vis(self, other, "leaf_fall_speed");
    // Stored before the ground test because leaf_fg_drop reads the angle from the leaf, not from
    // these locals.
    vnl::SetOn(leaf, var_drift, drift);
    vnl::SetOn(leaf, var_phase, phase);
    vnl::SetOn(leaf, var_angle, angle);
    vnl::SetOn(leaf, var_x, x);
    vnl::SetOn(leaf, var_y, y);
    const bool art = vnl::Truth(vnl::CallScript(self, other, vnl_Script_leaf_fg_art_ready));
    const double bottom = art ? y + vnl::Real(vnl::CallScript(self, other, vnl_Script_leaf_fg_drop, leaf)) : y;
    if (!Ge(bottom, surf)) return;
    // Lifts the leaf by the amount it sank past the surface. With its bottom at 203.5 and the
    // surface at 200, y goes up by 3.5 and the leaf rests exactly on the ground.
    y -= bottom - surf;
    vnl::SetOn(leaf, var_y, y);
    vnl::SetOn(leaf, var_landed, vnl::Bool(true));
    const bool owned = vnl::Truth(
        vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_is_owned, Key("unlock_absorption")));
    // Absorption is decided only here, on the landing frame. A leaf turned away at this point or
    // by the mycelium test below lies idle until its life runs out, even if mycelium reaches it
    // later. The value -4 is what leaves_step passes when there is no controller.
    if (!owned || vnl::Equal(myc, -4)) return;
    // Searches one tile below the surface, under the leaf, rather than at the leaf itself.
    const double probeY = surf + Wld(self, other, "reference_tile_size");
    const double radius = Bal(self, other, "leaf_absorb_radius");
    vnl::Local h;
    VNL_WITH(myc) { h = vnl::CallMethod(self, other, vnl::Get(self, var_myc_get_mycelium_hit), x, probeY, radius); }
    // Nothing but an object with a true hit passes, which also covers h left unset.
    if (RValue_Kind(&h) != VALUE_OBJECT || !vnl::Truth(vnl::GetOn(h, var_hit))) return;
    const double grow = std::max(1.0, Vis(self, other, "leaf_tendril_grow_frames"));
    const double decay = vnl::Real(vnl::CallScript(self, other, vnl_Script_leaf_decay_time));
    // The leaf hangs for a minimum time after its tendril has grown. With grow 60 and minimum 90,
    // a decay of 400 gives 60 + 340 = 400, while a decay of 100 gives 60 + 90 = 150.
    const double timer = grow + std::max(Bal(self, other, "leaf_min_hang_frames"), decay - grow);
    vnl::SetOn(leaf, var_absorbing, vnl::Bool(true));
    vnl::SetOn(leaf, var_timer, timer);
    // Keeps the starting value, since leaves_step gets the elapsed frames as total minus timer.
    vnl::SetOn(leaf, var_total, timer);
    vnl::SetOn(leaf, var_grow_frames, grow);
    const double hx = Num(h, var_x), hy = Num(h, var_y);
    // Must follow the correction of y above, as the path is built from the leaf's stored position.
    vnl::SetOn(leaf, var_tendril, vnl::CallScript(self, other, vnl_Script_leaf_tendril_make, leaf, hx, hy, myc));
    const double len = Call4(self, other, fn_point_distance, hx, hy, x, surf);
    // The result stays on the leaf so that leaves_step can advance and stop this same sound.
    vnl::SetOn(leaf, var_sound, vnl::CallScript(self, other, scr_audio::vnl_Script_hyphae_sound_begin, len, grow, x, surf));
}
}  // namespace

VNL_SCRIPT(leaves_step) {
    VNL_LINE(100);
    const double t = vnl::Real(vnl::GetGlobal(var_leaf_timer)) - 1;
    vnl::SetGlobal(var_leaf_timer, t);
    if (Le(t, 0)) {
        const vnl::Local z = VNL_CALL_SCRIPT(life_near_zone);
        // Scales the interval by the share of the zone one view covers, so a wider zone does not
        // thin the leaves on screen. An interval of 240 with a view of 480 and a zone of 1440
        // gives 80 frames. The max with 1 prevents division by zero.
        vnl::SetGlobal(var_leaf_timer, Bal(self, other, "leaf_spawn_interval") * Num(z, var_w) /
                                           std::max(1.0, Num(z, var_x2) - Num(z, var_x1)));
        // Has to come before the loop: the new leaf goes into the current array, is copied to kept
        // with the rest, and would be lost if it were added after its pass.
        VNL_CALL_SCRIPT(leaf_spawn);
    }
    VNL_LINE(101);
    const double surf = Wld(self, other, "surface_height_px");
    vnl::Local myc(-4.0);
    if (vnl::Truth(VNL_CALL(instance_exists, kObjMyceliumController))) {
        myc = VNL_CALL(instance_find, kObjMyceliumController, 0);
    }
    // Survivors are copied to a new array instead of being deleted in place, so no index shifts
    // during the loop. A leaf that is not pushed here is gone after this step.
    vnl::Local kept = vnl::Array(self);
    for (int32_t i = 0; i < Length(vnl::GetGlobal(var_leaves)); ++i) {
        VNL_LINE(102);
        const vnl::Local leaf = vnl::Item(vnl::GetGlobal(var_leaves), i);
        if (!vnl::Truth(vnl::GetOn(leaf, var_landed))) {
            Fall(self, other, leaf, surf, myc);
            // Kept even when it lands in this call; its absorbing or idle countdown starts on the
            // next step.
            VNL_CALL(array_push, kept, leaf);
        } else if (vnl::Truth(vnl::GetOn(leaf, var_absorbing))) {
            VNL_LINE(103);
            const double timer = Num(leaf, var_timer) - 1;
            vnl::SetOn(leaf, var_timer, timer);
            const bool sound = Has(self, other, leaf, str_sound_name);
            if (sound) {
                // Passes elapsed frames, not remaining ones: total 400 with timer 399 sends 1.
                vnl::CallScript(self, other, scr_audio::vnl_Script_hyphae_sound_step, vnl::GetOn(leaf, var_sound),
                                Num(leaf, var_total) - timer);
            }
            if (Le(timer, 0)) {
                if (sound) vnl::CallScript(self, other, scr_audio::vnl_Script_hyphae_sound_stop, vnl::GetOn(leaf, var_sound));
                // Paid once, because this leaf is not pushed to kept. The amount is worked out
                // now, so an upgrade bought during absorption counts.
                vnl::CallScript(self, other, scr_game::vnl_Script_food_add, VNL_CALL_SCRIPT(leaf_food_value));
                if (Has(self, other, leaf, str_tendril_name) && vnl::Truth(VNL_CALL(is_array, vnl::GetOn(leaf, var_tendril)))) {
                    // The cells outlive the leaf in a record with their own timer and total. At
                    // least one frame is used, so total is never zero.
                    const double r = std::max(1.0, Vis(self, other, "leaf_tendril_retract_frames"));
                    vnl::Local rec = NewStruct(self, other);
                    vnl::RootScope keep(rec);
                    vnl::SetOn(rec, var_cells, vnl::GetOn(leaf, var_tendril));
                    vnl::SetOn(rec, var_timer, r);
                    vnl::SetOn(rec, var_total, r);
                    VNL_CALL(array_push, vnl::GetGlobal(var_leaf_tendrils_out), rec);
                }
            } else {
                VNL_CALL(array_push, kept, leaf);
            }
        } else {
            const double life = Num(leaf, var_life) - 1;
            vnl::SetOn(leaf, var_life, life);
            // A life of 300 keeps the leaf for 299 steps, and the 300th brings it to 0 and drops
            // it.
            if (Gt(life, 0)) VNL_CALL(array_push, kept, leaf);
        }
    }
    vnl::SetGlobal(var_leaves, kept);
    VNL_LINE(104);
    // Records added by the loop above are counted here in the same step, so one made with 20
    // frames leaves this step at 19, and one made with 1 is already gone.
    vnl::Local out = vnl::Array(self);
    const vnl::Local old = vnl::GetGlobal(var_leaf_tendrils_out);
    for (int32_t i = 0; i < Length(old); ++i) {
        const vnl::Local rec = vnl::Item(old, i);
        const double timer = Num(rec, var_timer) - 1;
        vnl::SetOn(rec, var_timer, timer);
        if (Gt(timer, 0)) VNL_CALL(array_push, out, rec);
    }
    vnl::SetGlobal(var_leaf_tendrils_out, out);
    return result;
}

}  // namespace leaves
}  // namespace scr_life
