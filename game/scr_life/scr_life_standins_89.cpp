// scr_life stand-ins (see scr_life_standins_89.h).
#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_names.h"
#include "game/scr_life/scr_life_standins_89.h"

namespace scr_life {

bool IntroPlayingForTests();
void CountIntroForTests();

#define SCR_LIFE_NOTHING(name) \
    VNL_SCRIPT(name) { return result; }
SCR_LIFE_NOTHING(intro_init)
SCR_LIFE_NOTHING(intro_draw)
SCR_LIFE_NOTHING(squirrel_art_init)
SCR_LIFE_NOTHING(squirrels_step)
SCR_LIFE_NOTHING(squirrel_draw)
SCR_LIFE_NOTHING(crows_step)
SCR_LIFE_NOTHING(crows_draw)
SCR_LIFE_NOTHING(leaves_step)
SCR_LIFE_NOTHING(leaf_draw)
SCR_LIFE_NOTHING(worms_step)
SCR_LIFE_NOTHING(life_far_init)
SCR_LIFE_NOTHING(life_far_step)
SCR_LIFE_NOTHING(consume_finish)
SCR_LIFE_NOTHING(hover_bar_step_draw)
#undef SCR_LIFE_NOTHING

// intro_step(): false (no intro plays) unless a test says one does.
VNL_SCRIPT(intro_step) {
    CountIntroForTests();
    VNL_RETURN(vnl::Bool(IntroPlayingForTests()));
}

// squirrel_frame_w(): 0 (no squirrel art yet).
VNL_SCRIPT(squirrel_frame_w) { VNL_RETURN(0); }

// consume_frames(host): 1.
VNL_SCRIPT(consume_frames) { VNL_RETURN(1); }

// squirrel_view(): {x, y, w, h} of view 0's camera, or the screen size at
// (0, 0) when view 0 has none.
VNL_SCRIPT(squirrel_view) {
    VNL_LINE(1);
    const vnl::Local cam = vnl::GetBuiltin(self, var_view_camera, 0);
    vnl::Local v = names::Struct(self, other);
    GCRootScope keep(v.pObj);
    if (!names::Eq(vnl::Real(cam), -1)) {
        vnl::SetOn(v, var_x, VNL_CALL(camera_get_view_x, cam));
        vnl::SetOn(v, var_y, VNL_CALL(camera_get_view_y, cam));
        vnl::SetOn(v, var_w, VNL_CALL(camera_get_view_width, cam));
        vnl::SetOn(v, var_h, VNL_CALL(camera_get_view_height, cam));
    } else {
        vnl::SetOn(v, var_x, 0);
        vnl::SetOn(v, var_y, 0);
        vnl::SetOn(v, var_w, names::Vis(self, other, "screen_width_px"));
        vnl::SetOn(v, var_h, names::Vis(self, other, "screen_height_px"));
    }
    VNL_RETURN(v);
}

}  // namespace scr_life
