// scr_life: the mushroom records. mushroom_add builds a MushroomRecord (its
// fields in a fixed order), gives a predator its orbiting flies and the
// producing kinds their first period, appends it to the global mushrooms,
// plays the grow sound and counts the build statistics; the hit box is the
// rectangle the record's sheet covers (a whole cell for sheets of several
// cells, the sprite's bounding box for a one-cell sheet).
#include "game/scr_audio/scr_audio.h"
#include "game/scr_game/scr_game.h"
#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_names.h"

namespace scr_life {

namespace {


// Creates mushroom records and works out the room rectangle each one covers. A new record gets all
// its defaults first, then the extras of its type, and joins the global list only when complete,
// so code walking that list does not meet a half-built one. The sound and the statistics follow
// the append. The hit box is computed afresh from the record's position and sprite on each call,
// with nothing stored on the record.
void StatAdd(CInstance* self, CInstance* other, const char* key) {
    vnl::CallScript(self, other, scr_game::vnl_Script_tasks_stat_add, names::Word(key), 1);
}

double Query(CInstance* self, CInstance* other, const ::vnl::FunctionRecord& fn, double spr) {
    return vnl::Real(vnl::CallBuiltin(self, other, fn, spr));
}

}  // namespace

VNL_SCRIPT(mushroom_add) {
    VNL_LINE(1);
    const vnl::Local type(VNL_ARG(0));
    const double t = vnl::Real(type);
    // irandom includes its upper bound, hence the subtraction: 3 variants give 0, 1 or 2.
    const vnl::Local variant =
        VNL_CALL(irandom, vnl::Sub(VNL_CALL_SCRIPT(mushroom_type_variants, type), 1));
    VNL_LINE(2);
    vnl::Local m = names::Struct(self, other);
    // The record is rooted while it is filled, since nothing else refers to it before the push
    // below.
    vnl::RootScope keep(m);
    vnl::SetOn(m, var_type, type);
    vnl::SetOn(m, var_variant, variant);
    vnl::SetOn(m, var_x, VNL_ARG(1));
    vnl::SetOn(m, var_y, VNL_ARG(2));
    vnl::SetOn(m, var_active, true);
    vnl::SetOn(m, var_timer, 0);
    vnl::SetOn(m, var_charges, VNL_CALL_SCRIPT(repeller_max_charges));
    vnl::SetOn(m, var_flies, vnl::Array(self));
    // The step and progress code read -1 as not carried, so this value must not change on its own.
    vnl::SetOn(m, var_carried_by, -1);
    vnl::SetOn(m, var_stolen, false);
    vnl::SetOn(m, var_crow_target, false);
    // Undefined until a host is assigned; the consumptor branch of mushrooms_step skips anything
    // that is not a struct.
    vnl::SetOn(m, var_host, vnl::Local());
    vnl::SetOn(m, var_side, 1);
    vnl::SetOn(m, var_stench, vnl::Array(self));
    vnl::SetOn(m, var_stench_due, 0);
    vnl::SetOn(m, var_hold_angle, 0);
    vnl::SetOn(m, var_hold_xscale, 1);
    vnl::SetOn(m, var_hold_yscale, 1);
    vnl::SetOn(m, var_flash, 0);
    vnl::SetOn(m, var_born, vnl::GetBuiltin(self, var_current_time));
    VNL_LINE(3);
    if (names::Eq(t, 1)) {
        const vnl::Local flies = vnl::GetOn(m, var_flies);
        const double count = names::BalN(self, other, "predator_fly_orbit_count");
        // A fractional count rounds up, so 2.5 gives 3 flies, and a count that is not a number
        // gives none.
        for (int i = 0; names::Lt(i, count); ++i) {
            vnl::Local f = names::Struct(self, other);
            vnl::RootScope keepFly(f);
            // Random starting angles, distances and speeds keep the flies from moving as one.
            vnl::SetOn(f, var_angle, VNL_CALL(random, 360));
            vnl::SetOn(f, var_radius, VNL_CALL(random_range, 26, 46));
            vnl::SetOn(f, var_speed, VNL_CALL(random_range, 1.4, 2.6));
            vnl::SetOn(f, var_bob, VNL_CALL(random, 360));
            VNL_CALL(array_push, flies, f);
        }
        // Loading a full period delays the first yield. Left at the default 0, the timer would run
        // out on the very next step.
        vnl::SetOn(m, var_timer, VNL_CALL_SCRIPT(predator_period));
    } else if (names::Eq(t, 3)) {
        vnl::SetOn(m, var_timer, VNL_CALL_SCRIPT(tree_drop_period));
    } else if (names::Eq(t, 6)) {
        vnl::SetOn(m, var_timer, VNL_CALL_SCRIPT(experience_period));
    }
    VNL_LINE(4);
    const vnl::Local list = vnl::GetGlobal(var_mushrooms);
    VNL_CALL(array_push, list, m);
    VNL_LINE(5);
    vnl::CallScript(self, other, scr_audio::vnl_Script_mushroom_grow_sound);
    VNL_LINE(6);
    StatAdd(self, other, "built");
    if (names::Eq(t, 3) || names::Eq(t, 7)) StatAdd(self, other, "tree_built");
    if (names::Eq(t, 5)) StatAdd(self, other, "stinky_built");
    // The new record was appended last, so this is its index, valid only until entries are removed
    // or reordered.
    VNL_RETURN(names::Length(vnl::GetGlobal(var_mushrooms)) - 1);
}

VNL_SCRIPT(mushroom_hit_box_unmirrored) {
    VNL_LINE(20);
    const RValue& m = VNL_ARG(0);
    const double spr = vnl::Real(VNL_CALL_SCRIPT(mushroom_type_sprite, vnl::GetOn(m, var_type)));
    const double mx = names::Num(m, var_x), my = names::Num(m, var_y);
    const double top = Query(self, other, fn_sprite_get_bbox_top, spr);
    // Sprite coordinates become room coordinates by subtracting the origin: y 200, origin 60 and
    // box rows 10 to 58 give 150 to 198. Both kinds of sheet share this vertical range.
    const double y1 = my + top - Query(self, other, fn_sprite_get_yoffset, spr);
    const double y2 = y1 + (Query(self, other, fn_sprite_get_bbox_bottom, spr) - top);
    const double xoff = Query(self, other, fn_sprite_get_xoffset, spr);
    double x1, x2;
    // A bounding box over several cells would span the whole sheet, so the width of one cell is
    // used instead. The right edge is inclusive: x 100, origin 32 and width 64 give 68 to 131.
    if (vnl::Real(VNL_CALL_SCRIPT(shroom_sheet_cells, spr)) > 1) {
        x1 = mx - xoff;
        x2 = x1 + vnl::Real(VNL_CALL_SCRIPT(mushroom_cell_width, spr)) - 1;
    } else {
        const double left = Query(self, other, fn_sprite_get_bbox_left, spr);
        // With x 100, origin 32 and box columns 5 to 50, the range is 73 to 118.
        x1 = mx + left - xoff;
        x2 = x1 + (Query(self, other, fn_sprite_get_bbox_right, spr) - left);
    }
    vnl::Local box = names::Struct(self, other);
    vnl::RootScope keep(box);
    vnl::SetOn(box, var_x1, x1);
    vnl::SetOn(box, var_y1, y1);
    vnl::SetOn(box, var_x2, x2);
    vnl::SetOn(box, var_y2, y2);
    VNL_RETURN(box);
}

VNL_SCRIPT(mushroom_hit_box) {
    VNL_LINE(30);
    // Passes the unmirrored box on as it is, whatever the record's side.
    VNL_RETURN(VNL_CALL_SCRIPT(mushroom_hit_box_unmirrored, VNL_ARG(0)));
}

}  // namespace scr_life
