// Stand-ins of the functions obj_game calls, until the saving issue
// (save_game) and the post-process issue (surface_fit, post_layer_draw)
// land. Their rows stand at the end of obj_game's list.
#include "game/obj_game/obj_game_standins.h"

namespace obj_game {

extern ::vnl::UnitRecords vnl_unit;

namespace standins {

VNL_BUILTIN(surface_exists, "surface_exists");
VNL_BUILTIN(surface_get_width, "surface_get_width");
VNL_BUILTIN(surface_get_height, "surface_get_height");
VNL_BUILTIN(surface_free, "surface_free");
VNL_BUILTIN(surface_create, "surface_create");
VNL_BUILTIN(draw_surface_stretched, "draw_surface_stretched");

int64_t g_saveCalls = 0;

// --- stand-in --- save_game(): nothing is written yet.
VNL_SCRIPT(save_game) {
    ++g_saveCalls;
    return result;
}

// --- stand-in --- surface_fit(surface, w, h)
VNL_SCRIPT(surface_fit) {
    VNL_LINE(1);
    const vnl::Local s(VNL_ARG(0));
    if (vnl::Truth(VNL_CALL(surface_exists, s))) {
        if (vnl::Equal(VNL_CALL(surface_get_width, s), VNL_ARG(1)) &&
            vnl::Equal(VNL_CALL(surface_get_height, s), VNL_ARG(2))) {
            VNL_RETURN(s);
        }
        VNL_CALL(surface_free, s);
    }
    VNL_RETURN(VNL_CALL(surface_create, VNL_ARG(1), VNL_ARG(2)));
}

// --- stand-in --- post_layer_draw(surface, x, y, w, h): the plain stretched
// draw of the black-and-white mode off.
VNL_SCRIPT(post_layer_draw) {
    VNL_LINE(10);
    VNL_CALL(draw_surface_stretched, VNL_ARG(0), VNL_ARG(1), VNL_ARG(2), VNL_ARG(3), VNL_ARG(4));
    return result;
}

}  // namespace standins

int64_t SaveGameCallsForTests() { return standins::g_saveCalls; }
void ResetSaveGameCallsForTests() { standins::g_saveCalls = 0; }

}  // namespace obj_game
