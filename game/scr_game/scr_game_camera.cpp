// scr_game: the explored box the camera may show, and the camera jumps to
// the mycelium's origin and to its farthest tips.
#include "game/scr_game/scr_game_camera.h"

#include "game/scr_visual/scr_visual.h"

namespace scr_game {
// Keeps the explored box in four cam_box globals and turns it into limits for the camera's
// top-left corner. reach_expand reads the old box before it writes the new one, so the globals
// must hold numbers before its first call. camera_bounds combines the box with the view size, and
// the jumps clamp their target to its answer and zero the camera's velocity. The edge jump looks
// for a tip first and falls back to the origin jump when there is none.
extern ::vnl::UnitRecords vnl_unit;

namespace camera {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(min, "min");
VNL_BUILTIN(max, "max");
VNL_BUILTIN(instance_exists, "instance_exists");
VNL_BUILTIN(array_length, "array_length");
VNL_VAR(cam_box_x1);
VNL_VAR(cam_box_x2);
VNL_VAR(cam_box_y1);
VNL_VAR(cam_box_y2);
VNL_VAR(world);
VNL_VAR(bottom_y);
VNL_VAR(camera_x);
VNL_VAR(camera_y);
VNL_VAR(camera_width);
VNL_VAR(camera_height);
VNL_VAR(camera_vx);
VNL_VAR(camera_vy);
VNL_VAR(myc_growths);
VNL_VAR(branches);
VNL_VAR(points);
VNL_VAR(bx1);
VNL_VAR(bx2);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(x1);
VNL_VAR(x2);
VNL_VAR(y1);
VNL_VAR(y2);
VNL_STRING(camera_reach_margin_px, "camera_reach_margin_px");

namespace {

vnl::Local BottomY() { return vnl::GetOn(vnl::GetGlobal(var_world), var_bottom_y); }

// min(high, max(low, v)).
vnl::Local Clamp(CInstance* self, CInstance* other, const vnl::Local& v, const vnl::Local& low, const vnl::Local& high) {
    // The upper limit is applied last and would win if low lay above high. The ranges from
    // camera_bounds never cross, so for them the order makes no difference.
    return VNL_CALL(min, high, VNL_CALL(max, low, v));
}

// A length that is not a plain number counts as 0, so loops over such a value do not run.
int Length(CInstance* self, CInstance* other, const RValue& a) {
    const vnl::Local n = VNL_CALL(array_length, a);
    return RValue_Kind(&n) == VALUE_NUMBER ? int(n.val) : 0;
}

}  // namespace

VNL_SCRIPT(reach_expand) {
    VNL_LINE(1);
    const vnl::Local m = vnl::CallScript(self, other, scr_visual::vnl_Script_vis, str_camera_reach_margin_px);
    const vnl::Local x(VNL_ARG(0));
    const vnl::Local y(VNL_ARG(1));
    // Comparing with the old edge means the box can grow but not shrink. With a box of 400 to 600,
    // a point at x 500 and a margin of 200, the edges become 300 and 700.
    vnl::SetGlobal(var_cam_box_x1, VNL_CALL(min, vnl::GetGlobal(var_cam_box_x1), vnl::Sub(x, m)));
    vnl::SetGlobal(var_cam_box_x2, VNL_CALL(max, vnl::GetGlobal(var_cam_box_x2), vnl::Add(x, m)));
    // The margin is cut at 0 before the comparison, so it cannot push the top edge into negative
    // y: y 50 with margin 200 gives 0, not -150. The bottom edge is capped at the world's bottom
    // in the same way.
    vnl::SetGlobal(var_cam_box_y1, VNL_CALL(min, vnl::GetGlobal(var_cam_box_y1), VNL_CALL(max, 0, vnl::Sub(y, m))));
    vnl::SetGlobal(var_cam_box_y2,
                   VNL_CALL(max, vnl::GetGlobal(var_cam_box_y2), VNL_CALL(min, BottomY(), vnl::Add(y, m))));
    return result;
}

VNL_SCRIPT(camera_bounds) {
    VNL_LINE(10);
    const vnl::Local w(VNL_ARG(0));
    const vnl::Local h(VNL_ARG(1));
    const vnl::Local bx1 = vnl::GetGlobal(var_cam_box_x1);
    const vnl::Local bx2 = vnl::GetGlobal(var_cam_box_x2);
    vnl::Local x1 = bx1;
    // The camera position is the view's top-left corner, so the far limit is the box edge less the
    // view size. A box of 0 to 3000 and a view 1000 wide allow 0 to 2000.
    vnl::Local x2 = vnl::Sub(bx2, w);
    vnl::Local y1 = vnl::GetGlobal(var_cam_box_y1);
    // The stored bottom is cut to bottom_y again, because that is read afresh here while the
    // stored edge only ever moves down in reach_expand.
    vnl::Local y2 = vnl::Sub(VNL_CALL(min, vnl::GetGlobal(var_cam_box_y2), BottomY()), h);
    VNL_LINE(13);
    // A box narrower than the view leaves no range, so both limits become the one position that
    // centres the box. A box of 0 to 600 in a view of 1000 gives 300 - 500 = -200.
    if (vnl::Less(x2, x1)) {
        x1 = vnl::Sub(vnl::Mul(vnl::Add(bx1, bx2), 0.5), vnl::Mul(w, 0.5));
        x2 = x1;
    }
    // A box shorter than the view is pinned to its top edge instead of being centred, so the
    // surplus view lies below it.
    if (vnl::Less(y2, y1)) y2 = y1;
    vnl::Local b = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::SetOn(b, var_x1, x1);
    vnl::SetOn(b, var_x2, x2);
    vnl::SetOn(b, var_y1, y1);
    vnl::SetOn(b, var_y2, y2);
    VNL_RETURN(b);
}

VNL_SCRIPT(camera_jump_to) {
    VNL_LINE(20);
    const vnl::Local x(VNL_ARG(0));
    const vnl::Local y(VNL_ARG(1));
    // The view size and the bounds are taken from the controller being visited, since self is that
    // instance inside the block.
    VNL_WITH(kObjForestController) {
        const vnl::Local w = vnl::Get(self, var_camera_width);
        const vnl::Local h = vnl::Get(self, var_camera_height);
        const vnl::Local b = VNL_CALL_SCRIPT(camera_bounds, w, h);
        vnl::Set(self, var_camera_x,
                 Clamp(self, other, vnl::Sub(x, vnl::Mul(w, 0.5)), vnl::GetOn(b, var_x1), vnl::GetOn(b, var_x2)));
        vnl::Set(self, var_camera_y,
                 Clamp(self, other, vnl::Sub(y, vnl::Mul(h, 0.5)), vnl::GetOn(b, var_y1), vnl::GetOn(b, var_y2)));
        // Clears the stored velocity so that no motion from before the jump is left in the
        // controller.
        vnl::Set(self, var_camera_vx, 0);
        vnl::Set(self, var_camera_vy, 0);
    }
    return result;
}

VNL_SCRIPT(camera_jump_origin) {
    VNL_LINE(30);
    // Both controllers are needed, one for the position and one for the camera; without either,
    // the camera stays where it is.
    if (!vnl::Truth(VNL_CALL(instance_exists, kObjMyceliumController)) ||
        !vnl::Truth(VNL_CALL(instance_exists, kObjForestController))) {
        return result;
    }
    vnl::Local ox;
    // Takes x from the first instance only and carries it out in a local, because self is a
    // different object in the next block.
    VNL_WITH(kObjMyceliumController) {
        ox = vnl::Get(self, var_x);
        break;
    }
    VNL_WITH(kObjForestController) {
        const vnl::Local w = vnl::Get(self, var_camera_width);
        const vnl::Local h = vnl::Get(self, var_camera_height);
        const vnl::Local b = VNL_CALL_SCRIPT(camera_bounds, w, h);
        vnl::Set(self, var_camera_x,
                 Clamp(self, other, vnl::Sub(ox, vnl::Mul(w, 0.5)), vnl::GetOn(b, var_x1), vnl::GetOn(b, var_x2)));
        // Asking for y 0 gives the highest allowed position: with limits 120 and 500 the clamp
        // returns 120.
        vnl::Set(self, var_camera_y, Clamp(self, other, 0, vnl::GetOn(b, var_y1), vnl::GetOn(b, var_y2)));
        vnl::Set(self, var_camera_vx, 0);
        vnl::Set(self, var_camera_vy, 0);
    }
    return result;
}

// The walk over growths -> branches -> points. A branch whose box edge
// towards dir cannot beat the best point so far is skipped whole; ties keep
// the earlier point. The record is made once the walk is done.
vnl::Local ExtremeTip(CInstance* self, CInstance* other, const RValue& growths, const RValue& dirValue) {
    const vnl::Local dir(dirValue);
    // Multiplying a difference by dir makes "farther" positive on both sides: with dir -1 and a
    // best x of 100, a point at 80 gives -20 * -1 = 20 and wins. Only the sign of dir matters;
    // with 0 the first point found stays the best.
    const bool negative = vnl::Less(dir, 0);
    vnl::Local bestX;
    vnl::Local bestY;
    bool found = false;
    const int ng = Length(self, other, growths);
    for (int g = 0; g < ng; ++g) {
        const vnl::Local branches = vnl::GetOn(vnl::Item(growths, g), var_branches);
        const int nb = Length(self, other, branches);
        for (int k = 0; k < nb; ++k) {
            const vnl::Local branch = vnl::Item(branches, k);
            // The skip relies on bx1 and bx2 enclosing the x of every point in the branch; a box
            // that is too small would hide a farther tip. Until a first point is found there is
            // nothing to compare with, so no branch is skipped.
            if (found) {
                const vnl::Local edge = vnl::GetOn(branch, negative ? var_bx1 : var_bx2);
                if (vnl::LessEqual(vnl::Mul(vnl::Sub(edge, bestX), dir), 0)) continue;
            }
            const vnl::Local points = vnl::GetOn(branch, var_points);
            const int np = Length(self, other, points);
            for (int i = 0; i < np; ++i) {
                const vnl::Local p = vnl::Item(points, i);
                vnl::Local px = vnl::GetOn(p, var_x);
                if (found && !vnl::Greater(vnl::Mul(vnl::Sub(px, bestX), dir), 0)) continue;
                bestX = std::move(px);
                bestY = vnl::GetOn(p, var_y);
                found = true;
            }
        }
    }
    // Undefined stands for "no points at all", and camera_jump_edge tests for exactly that.
    if (!found) return vnl::Local();
    vnl::Local best = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::SetOn(best, var_x, bestX);
    vnl::SetOn(best, var_y, bestY);
    return best;
}

VNL_SCRIPT(mycelium_extreme_tip) {
    VNL_LINE(50);
    if (!vnl::Truth(VNL_CALL(instance_exists, kObjMyceliumController))) VNL_RETURN(vnl::Local());
    vnl::Local growths;
    VNL_WITH(kObjMyceliumController) {
        growths = vnl::Get(self, var_myc_growths);
        break;
    }
    // The walk runs after the block over the controller, so it gets the caller's own self and
    // other.
    VNL_RETURN(ExtremeTip(self, other, growths, VNL_ARG(0)));
}

VNL_SCRIPT(camera_jump_edge) {
    VNL_LINE(60);
    const vnl::Local tip = VNL_CALL_SCRIPT(mycelium_extreme_tip, VNL_ARG(0));
    // Undefined covers both a missing mycelium controller and growths without points.
    if (RValue_Kind(&tip) == VALUE_UNDEFINED) {
        VNL_CALL_SCRIPT(camera_jump_origin);
        return result;
    }
    VNL_CALL_SCRIPT(camera_jump_to, vnl::GetOn(tip, var_x), vnl::GetOn(tip, var_y));
    return result;
}

}  // namespace camera
}  // namespace scr_game
