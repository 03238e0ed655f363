// obj_mycelium_controller: the placement rules (where a strand may lie: a
// point, a point with clearance, a sampled segment), the stone and water
// tests under them, and the copy of view 0's camera.
#include "game/obj_mycelium_controller/obj_mycelium_controller.h"

#include <cstring>

#include "game/scr_world/scr_world_caves.h"
#include "game/scr_world/scr_world_chunks.h"
#include "game/scr_world/scr_world_capture.h"
#include "game/scr_world/scr_world_details.h"
#include "game/scr_world/scr_world_draw.h"

namespace obj_mycelium_controller {
extern ::vnl::UnitRecords vnl_unit;

namespace placement {

VNL_BUILTIN(camera_get_view_x, "camera_get_view_x");
VNL_BUILTIN(camera_get_view_y, "camera_get_view_y");
VNL_BUILTIN(camera_get_view_width, "camera_get_view_width");
VNL_BUILTIN(camera_get_view_height, "camera_get_view_height");
VNL_BUILTIN(point_distance, "point_distance");
VNL_BUILTIN(lerp, "lerp");
VNL_VAR(view_camera);
VNL_VAR(myc_camera);
VNL_VAR(myc_camera_x);
VNL_VAR(myc_camera_y);
VNL_VAR(myc_view_w);
VNL_VAR(myc_view_h);
VNL_VAR(myc_sample_step);

VNL_SCRIPT(myc_sync_view) {
    VNL_LINE(1);
    vnl::Set(self, var_myc_camera, vnl::GetBuiltin(self, var_view_camera, 0));
    const vnl::Local cam = vnl::Get(self, var_myc_camera);
    if (vnl::NotEqual(cam, -1)) {
        VNL_LINE(3);
        vnl::Set(self, var_myc_camera_x, VNL_CALL(camera_get_view_x, cam));
        vnl::Set(self, var_myc_camera_y, VNL_CALL(camera_get_view_y, cam));
        vnl::Set(self, var_myc_view_w, VNL_CALL(camera_get_view_width, cam));
        vnl::Set(self, var_myc_view_h, VNL_CALL(camera_get_view_height, cam));
    }
    return result;
}

VNL_SCRIPT(myc_has_water_source) {
    VNL_LINE(10);
    VNL_RETURN(vnl::Bool(vnl::Greater(vnl::CallScript(self, other, scr_world::vnl_Script_water_total), 0)));
}

VNL_SCRIPT(myc_is_blocked_point) {
    VNL_LINE(15);
    VNL_RETURN(vnl::Bool(vnl::Equal(vnl::CallScript(self, other, scr_world::vnl_Script_world_tile_at, VNL_ARG(0), VNL_ARG(1)), 2)));
}

VNL_SCRIPT(myc_is_playable_point) {
    VNL_LINE(20);
    const bool pierce = vnl::Truth(VNL_NULLISH(VNL_ARG(2), false));
    if (pierce && vnl::Truth(vnl::CallScript(self, other, scr_world::vnl_Script_world_cave_solid_any, VNL_ARG(0), VNL_ARG(1))))
        VNL_RETURN(false);
    // Without pierce the blocked test asks the same tile: the second query
    // would find the chunk generated and give the same code, so it is asked once.
    const vnl::Local t = vnl::CallScript(self, other, scr_world::vnl_Script_world_tile_at, VNL_ARG(0), VNL_ARG(1));
    if (!pierce && vnl::Equal(t, 2)) VNL_RETURN(false);
    VNL_RETURN(vnl::Bool(vnl::NotEqual(t, -1)));
}

VNL_SCRIPT(myc_is_playable_clear_point) {
    VNL_LINE(30);
    const vnl::Local pierce = vnl::Bool(vnl::Truth(VNL_NULLISH(VNL_ARG(3), false)));
    // The point and its four neighbours share the world's numbers and chunks.
    scr_world::chunks::TileQueryScope share;
    if (!vnl::Truth(VNL_CALL_SCRIPT(myc_is_playable_point, VNL_ARG(0), VNL_ARG(1), pierce))) VNL_RETURN(false);
    if (vnl::Truth(pierce)) VNL_RETURN(true);
    // Stone only, at exactly r in the four axis directions.
    if (vnl::Truth(VNL_CALL_SCRIPT(myc_is_blocked_point, vnl::Sub(VNL_ARG(0), VNL_ARG(2)), VNL_ARG(1)))) VNL_RETURN(false);
    if (vnl::Truth(VNL_CALL_SCRIPT(myc_is_blocked_point, vnl::Add(VNL_ARG(0), VNL_ARG(2)), VNL_ARG(1)))) VNL_RETURN(false);
    if (vnl::Truth(VNL_CALL_SCRIPT(myc_is_blocked_point, VNL_ARG(0), vnl::Sub(VNL_ARG(1), VNL_ARG(2))))) VNL_RETURN(false);
    if (vnl::Truth(VNL_CALL_SCRIPT(myc_is_blocked_point, VNL_ARG(0), vnl::Add(VNL_ARG(1), VNL_ARG(2))))) VNL_RETURN(false);
    VNL_RETURN(true);
}

ClearPoint* g_WalkClear = nullptr;

VNL_SCRIPT(myc_segment_is_playable) {
    VNL_LINE(40);
    // A walk's clear point is for this call alone, not for calls under it.
    ClearPoint own;
    ClearPoint* const clear = g_WalkClear != nullptr ? g_WalkClear : &own;
    g_WalkClear = nullptr;
    const vnl::Local pierce = vnl::Bool(vnl::Truth(VNL_NULLISH(VNL_ARG(5), false)));
    // Only plain numbers are remembered, bit for bit (-0 and 0 stay apart).
    auto isClear = [&](const RValue& x, const RValue& y) {
        const bool numbers = RValue_Kind(&x) == VALUE_NUMBER && RValue_Kind(&y) == VALUE_NUMBER;
        if (numbers && clear->known && std::memcmp(&clear->x, &x.val, sizeof(double)) == 0 &&
            std::memcmp(&clear->y, &y.val, sizeof(double)) == 0) {
            return true;
        }
        const bool ok = vnl::Truth(VNL_CALL_SCRIPT(myc_is_playable_clear_point, x, y, VNL_ARG(4), pierce));
        if (ok && numbers) *clear = {true, x.val, y.val};
        return ok;
    };
    const vnl::Local d = VNL_CALL(point_distance, VNL_ARG(0), VNL_ARG(1), VNL_ARG(2), VNL_ARG(3));
    if (vnl::LessEqual(d, 0)) VNL_RETURN(vnl::Bool(isClear(VNL_ARG(0), VNL_ARG(1))));
    VNL_LINE(43);
    const vnl::Local step = vnl::Get(self, var_myc_sample_step);
    for (vnl::Local s = 0; vnl::LessEqual(s, d); s = vnl::Add(s, step)) {
        const vnl::Local t = vnl::Div(s, d);
        const vnl::Local px = VNL_CALL(lerp, VNL_ARG(0), VNL_ARG(2), t);
        const vnl::Local py = VNL_CALL(lerp, VNL_ARG(1), VNL_ARG(3), t);
        if (!isClear(px, py)) VNL_RETURN(false);
    }
    VNL_LINE(48);
    VNL_RETURN(vnl::Bool(isClear(VNL_ARG(2), VNL_ARG(3))));
}

}  // namespace placement
}  // namespace obj_mycelium_controller
