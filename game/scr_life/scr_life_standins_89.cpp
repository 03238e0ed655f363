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
SCR_LIFE_NOTHING(worms_step)
SCR_LIFE_NOTHING(life_far_init)
SCR_LIFE_NOTHING(life_far_step)
SCR_LIFE_NOTHING(consume_finish)
SCR_LIFE_NOTHING(hover_bar_step_draw)
#undef SCR_LIFE_NOTHING

namespace intro_standin {
VNL_VAR(title_open);
VNL_VAR(pause_open);
VNL_VAR(myc_add_knot);
constexpr int kObjMyceliumController = 4;
}  // namespace intro_standin

// intro_step(): no scene is drawn or walked yet, so the intro is over in its
// first frame that neither the title nor the pause menu holds: intro_active
// goes false and every mycelium controller gets its first knot at its own
// position, where the origin mushroom lands; false then, as in the frame in
// which a real intro finishes. True while held. A test may say an intro
// plays (true, nothing changed).
VNL_SCRIPT(intro_step) {
    using namespace intro_standin;
    CountIntroForTests();
    if (IntroPlayingForTests()) VNL_RETURN(vnl::Bool(true));
    if (!vnl::Truth(vnl::GetGlobal(var_intro_active))) VNL_RETURN(vnl::Bool(false));
    if (vnl::Truth(vnl::GetGlobal(var_pause_open)) || vnl::Truth(vnl::GetGlobal(var_title_open)))
        VNL_RETURN(vnl::Bool(true));
    vnl::SetGlobal(var_intro_active, false);
    VNL_WITH(kObjMyceliumController) {
        vnl::CallMethod(self, other, vnl::Get(self, var_myc_add_knot), vnl::Get(self, var_x), vnl::Get(self, var_y));
    }
    VNL_RETURN(vnl::Bool(false));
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
