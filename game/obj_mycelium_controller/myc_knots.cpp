// obj_mycelium_controller: knots (the points shots start from), aiming from
// a knot, and the spore knots with the small mushrooms that stand on them.
#include <cmath>

#include "game/obj_mycelium_controller/obj_mycelium_controller.h"
#include "game/scr_world/scr_world_chunks.h"
#include "game/scr_world/scr_world_capture.h"
#include "game/scr_world/scr_world_details.h"
#include "game/scr_world/scr_world_draw.h"
#include "game/scr_balance/scr_balance.h"
#include "game/scr_game/scr_game_camera.h"
#include "game/scr_game/scr_game_progression.h"
#include "game/scr_audio/scr_audio.h"
#include "game/scr_visual/scr_visual.h"

namespace obj_mycelium_controller {
// Keeps the controller's list of knots: structs with x and y, to which spore knots add a mushroom
// and a birth time. The two adding methods run their refusal tests before they change anything,
// then push the struct into the list and expand the camera reach to the new point. The lookup
// methods walk the same list from the front and stop at the first match. A mushroom is stored as
// two small numbers, a kind and a cell, and the rect method turns them into a sprite rectangle
// through a sheet list built once.
extern ::vnl::UnitRecords vnl_unit;

namespace knots {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(point_distance, "point_distance");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(variable_struct_exists, "variable_struct_exists");
VNL_BUILTIN(window_set_cursor, "window_set_cursor");
VNL_BUILTIN(irandom, "irandom");
VNL_BUILTIN(abs, "abs");
VNL_BUILTIN(sprite_get_width, "sprite_get_width");
VNL_BUILTIN(sprite_get_height, "sprite_get_height");
VNL_VAR(current_time);
VNL_VAR(myc_knots);
VNL_VAR(myc_knot_radius);
VNL_VAR(myc_surface_y);
VNL_VAR(myc_dragging);
VNL_VAR(myc_has_aim);
VNL_VAR(myc_aim_origin_x);
VNL_VAR(myc_aim_origin_y);
VNL_VAR(myc_aim_dir);
VNL_VAR(myc_default_aim_dir);
VNL_VAR(myc_aim_len);
VNL_VAR(myc_aim_reach);
VNL_VAR(myc_aim_cost);
VNL_VAR(myc_aim_food);
VNL_VAR(myc_clear_prompts);
VNL_VAR(sheets);
VNL_VAR(sprite);
VNL_VAR(cols);
VNL_VAR(rows);
VNL_VAR(kind);
VNL_VAR(cell);
VNL_VAR(left);
VNL_VAR(top);
VNL_VAR(width);
VNL_VAR(height);
VNL_VAR(hit);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(shroom);
VNL_VAR(born);
VNL_STRING(aim, "aim");
VNL_STRING(shroom, "shroom");
VNL_STRING(spore_shroom_gap_px, "spore_shroom_gap_px");
VNL_STRING(smallshroom_grow_volume, "smallshroom_grow_volume");

namespace {
// Gives 0 when the builtin's answer is not a number, so the loops over the knot list then run zero
// times.
int Length(CInstance* self, CInstance* other, const RValue& a) {
    const vnl::Local n = VNL_CALL(array_length, a);
    return RValue_Kind(&n) == VALUE_NUMBER ? int(n.val) : 0;
}

// A sprite asset of the data file, as compiled code names one.
vnl::Local SpriteRef(int index) {
    constexpr uint64_t kRefTypeSprite = 0x01000001;
    vnl::Local ref;
    // The type tag fills the high 32 bits and the index the low 32: index 83 gives
    // 0x0100000100000053. The cast to uint32_t keeps a negative index from spreading its sign bits
    // over the tag.
    ref.kind = VALUE_REF;
    ref.v64 = int64_t(kRefTypeSprite << 32 | uint32_t(index));
    return ref;
}

// A whole number from v within lo..hi; lo for a value that is not a number.
double WholeIn(const RValue& v, double lo, double hi) {
    const double d = RValue_Kind(&v) == VALUE_NUMBER || RValue_Kind(&v) == VALUE_BOOL ? std::floor(v.val) : lo;
    // Written as a negated comparison because every comparison with NaN is false, so NaN lands on
    // lo too. With lo 0 and hi 8, 3.7 gives 3, -2.5 gives 0 and 11 gives 8.
    if (!(d >= lo)) return lo;  // also NaN
    return d > hi ? hi : d;
}
}  // namespace

VNL_SCRIPT(myc_start_aim_at) {
    VNL_LINE(1);
    vnl::CallScript(self, other, scr_game::vnl_Script_tutorial_event, str_aim, VNL_ARG(0), VNL_ARG(1));
    VNL_LINE(2);
    vnl::Set(self, var_myc_dragging, true);
    vnl::Set(self, var_myc_has_aim, true);
    vnl::Set(self, var_myc_aim_origin_x, VNL_ARG(0));
    vnl::Set(self, var_myc_aim_origin_y, VNL_ARG(1));
    // Each aim begins from the default direction with zero length, reach and prices, so values
    // from an earlier aim do not carry over into this one.
    vnl::Set(self, var_myc_aim_dir, vnl::Get(self, var_myc_default_aim_dir));
    vnl::Set(self, var_myc_aim_len, 0);
    vnl::Set(self, var_myc_aim_reach, 0);
    vnl::Set(self, var_myc_aim_cost, 0);
    vnl::Set(self, var_myc_aim_food, 0);
    VNL_LINE(6);
    VNL_CALL_METHOD(vnl::Get(self, var_myc_clear_prompts));
    // -1 is the engine's cr_none, which hides the mouse pointer.
    VNL_CALL(window_set_cursor, -1);
    return result;
}

// The distance test includes its limit: a knot exactly ARG(2) away counts as near. An empty list
// answers false.
VNL_SCRIPT(myc_has_knot_near) {
    VNL_LINE(10);
    const vnl::Local knots = vnl::Get(self, var_myc_knots);
    for (int i = 0, n = Length(self, other, knots); i < n; ++i) {
        const vnl::Local k = vnl::Item(knots, i);
        const vnl::Local d = VNL_CALL(point_distance, VNL_ARG(0), VNL_ARG(1), vnl::GetOn(k, var_x), vnl::GetOn(k, var_y));
        if (vnl::LessEqual(d, VNL_ARG(2))) VNL_RETURN(true);
    }
    VNL_RETURN(false);
}

VNL_SCRIPT(myc_add_knot) {
    VNL_LINE(20);
    // Knots keep more than 1.6 knot radii apart. With a radius of 10, a point 16 away from a knot
    // is refused and one 17 away passes this test.
    if (vnl::Truth(VNL_CALL_SCRIPT(myc_has_knot_near, VNL_ARG(0), VNL_ARG(1), vnl::Mul(vnl::Get(self, var_myc_knot_radius), 1.6))))
        VNL_RETURN(false);
    if (vnl::Truth(vnl::CallScript(self, other, scr_world::vnl_Script_world_water_shown_at, VNL_ARG(0), VNL_ARG(1))))
        VNL_RETURN(false);
    VNL_LINE(23);
    vnl::Local k = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    // The new struct is held here while its fields are filled, since nothing in the knot list
    // refers to it until the push.
    vnl::RootScope root(k);
    vnl::SetOn(k, var_x, VNL_ARG(0));
    vnl::SetOn(k, var_y, VNL_ARG(1));
    VNL_CALL(array_push, vnl::Get(self, var_myc_knots), k);
    VNL_LINE(24);
    vnl::CallScript(self, other, scr_game::camera::vnl_Script_reach_expand, VNL_ARG(0), VNL_ARG(1));
    VNL_RETURN(true);
}

VNL_SCRIPT(myc_smallshroom_sheets) {
    VNL_LINE(30);
    QXObjectBase* statics = vnl::Statics(row_myc_smallshroom_sheets);
    // The list is built on the first call and kept in the script's statics. Later calls return
    // that same array, so a caller that changed it would change it for everyone.
    if (VNL_FIRST_RUN(statics)) {
        vnl::Set(statics, var_sheets, vnl::Array(self));
        // A mushroom's kind is an index into this list, so reordering the sprites would change the
        // look of mushrooms that already exist.
        for (int sprite : {83, 85}) {
            vnl::Local s = vnl::EmptyStruct(self, other, fn_NewVNLObject);
            // Pushed before its fields are set, so the static list already holds the struct while
            // they are filled in.
            VNL_CALL(array_push, vnl::Get(statics, var_sheets), s);
            vnl::SetOn(s, var_sprite, SpriteRef(sprite));
            vnl::SetOn(s, var_cols, 9);
            vnl::SetOn(s, var_rows, 1);
        }
    }
    VNL_RETURN(vnl::Get(statics, var_sheets));
}

VNL_SCRIPT(myc_smallshroom_new) {
    VNL_LINE(40);
    const vnl::Local sheets = VNL_CALL_SCRIPT(myc_smallshroom_sheets);
    // irandom includes its upper bound, hence the minus one: two sheets give kind 0 or 1, and 9
    // columns by 1 row give cells 0 to 8.
    const vnl::Local kind = VNL_CALL(irandom, Length(self, other, sheets) - 1);
    const vnl::Local sheet = vnl::Item(sheets, kind);
    const vnl::Local cell =
        VNL_CALL(irandom, vnl::Sub(vnl::Mul(vnl::GetOn(sheet, var_cols), vnl::GetOn(sheet, var_rows)), 1));
    vnl::Local s = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope root(s);
    vnl::SetOn(s, var_kind, kind);
    vnl::SetOn(s, var_cell, cell);
    VNL_RETURN(s);
}

// A damaged save may carry a kind outside the sheet list or a cell outside
// its sheet: both are clamped into range, so the draw never fails on them.
VNL_SCRIPT(myc_smallshroom_rect) {
    VNL_LINE(50);
    const vnl::Local sheets = VNL_CALL_SCRIPT(myc_smallshroom_sheets);
    const double kind = WholeIn(vnl::GetOn(VNL_ARG(0), var_kind), 0, Length(self, other, sheets) - 1);
    const vnl::Local sheet = vnl::Item(sheets, kind);
    const vnl::Local cols = vnl::GetOn(sheet, var_cols);
    const vnl::Local rows = vnl::GetOn(sheet, var_rows);
    // The limit comes from the sheet picked by the clamped kind, so kind has to be settled first.
    // A stored cell of 11 on a 9 by 1 sheet becomes 8.
    const double cell = WholeIn(vnl::GetOn(VNL_ARG(0), var_cell), 0, vnl::Real(cols) * vnl::Real(rows) - 1);
    VNL_LINE(52);
    const vnl::Local sprite = vnl::GetOn(sheet, var_sprite);
    const vnl::Local width = vnl::IntDiv(VNL_CALL(sprite_get_width, sprite), cols);
    const vnl::Local height = vnl::IntDiv(VNL_CALL(sprite_get_height, sprite), rows);
    vnl::Local r = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope root(r);
    vnl::SetOn(r, var_sprite, sprite);
    // Cells count left to right, then down by rows. On a 9 by 1 sheet 288 pixels wide a cell is 32
    // wide, so cell 8 starts at left 256, top 0.
    vnl::SetOn(r, var_left, vnl::Mul(vnl::Mod(cell, cols), width));
    vnl::SetOn(r, var_top, vnl::Mul(vnl::IntDiv(cell, cols), height));
    vnl::SetOn(r, var_width, width);
    vnl::SetOn(r, var_height, height);
    VNL_RETURN(r);
}

VNL_SCRIPT(myc_has_smallshroom_near) {
    VNL_LINE(60);
    const vnl::Local knots = vnl::Get(self, var_myc_knots);
    for (int i = 0, n = Length(self, other, knots); i < n; ++i) {
        const vnl::Local k = vnl::Item(knots, i);
        // The presence of the shroom field is what marks a spore knot; plain knots from
        // myc_add_knot lack it and are skipped.
        if (!vnl::Truth(VNL_CALL(variable_struct_exists, k, str_shroom))) continue;
        // Compares x alone, so height plays no part in the spacing of mushrooms.
        if (vnl::LessEqual(VNL_CALL(abs, vnl::Sub(vnl::GetOn(k, var_x), VNL_ARG(0))), VNL_ARG(1))) VNL_RETURN(true);
    }
    VNL_RETURN(false);
}

VNL_SCRIPT(myc_add_spore_knot) {
    VNL_LINE(70);
    const vnl::Local sy = vnl::Get(self, var_myc_surface_y);
    // Tests the ground 4 pixels below the surface line, as y grows downward, while the knot itself
    // is placed on the line.
    if (!vnl::Truth(vnl::CallScript(self, other, scr_world::vnl_Script_world_is_passable, VNL_ARG(0), vnl::Add(sy, 4))))
        VNL_RETURN(false);
    const vnl::Local gap = vnl::CallScript(self, other, scr_balance::vnl_Script_bal, str_spore_shroom_gap_px);
    if (vnl::Truth(VNL_CALL_SCRIPT(myc_has_smallshroom_near, VNL_ARG(0), gap))) VNL_RETURN(false);
    // A second spacing rule, measured against every kind of knot by true distance; the gap above
    // concerns mushrooms alone.
    if (vnl::Truth(VNL_CALL_SCRIPT(myc_has_knot_near, VNL_ARG(0), sy, vnl::Mul(vnl::Get(self, var_myc_knot_radius), 1.6))))
        VNL_RETURN(false);
    VNL_LINE(74);
    vnl::Local k = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope root(k);
    vnl::SetOn(k, var_x, VNL_ARG(0));
    vnl::SetOn(k, var_y, sy);
    vnl::SetOn(k, var_shroom, VNL_CALL_SCRIPT(myc_smallshroom_new));
    // Stamped with the engine's running millisecond clock, which starts anew with each run of the
    // game.
    vnl::SetOn(k, var_born, vnl::GetBuiltin(self, var_current_time));
    VNL_CALL(array_push, vnl::Get(self, var_myc_knots), k);
    VNL_LINE(75);
    vnl::CallScript(self, other, scr_audio::vnl_Script_mushroom_grow_sound, VNL_ARG(0), sy,
                    vnl::CallScript(self, other, scr_visual::vnl_Script_vis, str_smallshroom_grow_volume));
    vnl::CallScript(self, other, scr_game::camera::vnl_Script_reach_expand, VNL_ARG(0), sy);
    VNL_RETURN(true);
}

VNL_SCRIPT(myc_add_root_knot_for_mushroom) {
    VNL_LINE(80);
    // The true or false from myc_add_knot is dropped, so the caller is not told when the knot was
    // refused.
    VNL_CALL_SCRIPT(myc_add_knot, VNL_ARG(0), VNL_ARG(1));
    return result;
}

// Returns the first knot in list order within the radius, which need not be the nearest. For knots
// at x 0 and 10 on one line, a query at 6 with radius 8 gives the one at 0.
VNL_SCRIPT(myc_get_knot_at) {
    VNL_LINE(90);
    const vnl::Local knots = vnl::Get(self, var_myc_knots);
    vnl::Local r = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope root(r);
    for (int i = 0, n = Length(self, other, knots); i < n; ++i) {
        const vnl::Local k = vnl::Item(knots, i);
        const vnl::Local kx = vnl::GetOn(k, var_x);
        const vnl::Local ky = vnl::GetOn(k, var_y);
        if (vnl::LessEqual(VNL_CALL(point_distance, VNL_ARG(0), VNL_ARG(1), kx, ky), VNL_ARG(2))) {
            vnl::SetOn(r, var_hit, true);
            vnl::SetOn(r, var_x, kx);
            vnl::SetOn(r, var_y, ky);
            VNL_RETURN(r);
        }
    }
    // A miss still carries x and y, both 0, which could pass for a real position, so callers must
    // check hit before using them.
    vnl::SetOn(r, var_hit, false);
    vnl::SetOn(r, var_x, 0);
    vnl::SetOn(r, var_y, 0);
    VNL_RETURN(r);
}

}  // namespace knots
}  // namespace obj_mycelium_controller
