// obj_game: the controlling game object. Its Create builds the game state,
// its Step advances the game-wide state once a frame, Game End saves, and its
// draw events put the world (Post Draw) and the GUI layer (Draw GUI Begin ...
// Draw GUI End) on the screen through the post-process.
//
//   Create:         application_surface_draw_enable(false); game_init(); audio_init();
//   Step:           game_step(); save_step(); display_step(); audio_step(); cheats_step(); steam_step();
//   Game End:       save_game();
//   Draw GUI Begin: gui_surface = surface_fit(gui_surface, display_get_gui_width(), display_get_gui_height());
//                   surface_set_target(gui_surface); draw_clear_alpha(0, 0);
//   Draw GUI End:   surface_reset_target();   (whenever Begin set the target)
//                   if (!surface_exists(gui_surface)) exit;
//                   with (obj_mycelium_controller) myc_glow_composite();
//                   var scaled = the GUI size is not the window's size;
//                   if (scaled) gpu_set_tex_filter(true);
//                   post_layer_draw(gui_surface, 0, 0, display_get_gui_width(), display_get_gui_height());
//                   if (scaled) gpu_set_tex_filter(false);
//   Post Draw:      if (!surface_exists(application_surface)) exit;
//                   draw_clear(0); var p = application_get_position();
//                   post_layer_draw(application_surface, p[0], p[1], p[2] - p[0], p[3] - p[1]);
#include "game/obj_game/obj_game_calls.h"
#include "game/scr_audio/scr_audio.h"
#include "game/scr_game/scr_game.h"
#include "game/scr_save/scr_save.h"

namespace obj_game {

VNL_UNIT();
VNL_BUILTIN(application_surface_draw_enable, "application_surface_draw_enable");
VNL_BUILTIN(application_get_position, "application_get_position");
VNL_BUILTIN(display_get_gui_width, "display_get_gui_width");
VNL_BUILTIN(display_get_gui_height, "display_get_gui_height");
VNL_BUILTIN(surface_exists, "surface_exists");
VNL_BUILTIN(surface_set_target, "surface_set_target");
VNL_BUILTIN(surface_reset_target, "surface_reset_target");
VNL_BUILTIN(draw_clear, "draw_clear");
VNL_BUILTIN(draw_clear_alpha, "draw_clear_alpha");
VNL_BUILTIN(window_get_width, "window_get_width");
VNL_BUILTIN(window_get_height, "window_get_height");
VNL_BUILTIN(gpu_set_tex_filter, "gpu_set_tex_filter");
VNL_BUILTIN(variable_instance_get, "variable_instance_get");
VNL_BUILTIN(is_callable, "is_callable");
VNL_VAR(gui_surface);
VNL_VAR(application_surface);
VNL_VAR(id);
VNL_STRING(myc_glow_composite, "myc_glow_composite");

namespace {
constexpr int kObjMyceliumController = 4;
// Whether this frame's Draw GUI Begin made the GUI surface the target, so
// that Draw GUI End gives it back even when the surface is gone by then.
bool g_guiTargetSet = false;
}  // namespace

VNL_EVENT(obj_game, Create, 0) {
    VNL_LINE(1);
    VNL_CALL(application_surface_draw_enable, false);
    vnl::CallScript(self, other, scr_game::vnl_Script_game_init);
    vnl::CallScript(self, other, scr_audio::vnl_Script_audio_init);
}

VNL_EVENT(obj_game, Step, 0) {
    VNL_LINE(10);
    vnl::CallScript(self, other, scr_game::vnl_Script_game_step);
    vnl::CallScript(self, other, scr_save::vnl_Script_save_step);
    vnl::CallScript(self, other, scr_game::vnl_Script_display_step);
    vnl::CallScript(self, other, scr_audio::vnl_Script_audio_step);
    vnl::CallScript(self, other, scr_game::vnl_Script_cheats_step);
    vnl::CallScript(self, other, scr_game::vnl_Script_steam_step);
}

// Game End.
VNL_EVENT(obj_game, Other, 3) {
    VNL_LINE(20);
    VNL_CALL_SCRIPT(save_game);
}

// Draw GUI Begin: every GUI drawing of the frame goes into gui_surface,
// cleared to transparent black, until Draw GUI End.
VNL_EVENT(obj_game, Draw, 74) {
    VNL_LINE(30);
    vnl::Local w = VNL_CALL(display_get_gui_width);
    vnl::Local h = VNL_CALL(display_get_gui_height);
    vnl::SetGlobal(var_gui_surface, VNL_CALL_SCRIPT(surface_fit, vnl::GetGlobal(var_gui_surface), w, h));
    VNL_LINE(31);
    g_guiTargetSet = vnl::Truth(VNL_CALL(surface_set_target, vnl::GetGlobal(var_gui_surface)));
    VNL_CALL(draw_clear_alpha, 0, 0);
}

// Draw GUI End: the target back to the screen, the mycelium glow, then the
// GUI layer through the post-process over the whole GUI area (its size read
// again). The target Begin set is given back also when the surface was lost
// in between; only the glow and the layer are skipped then.
VNL_EVENT(obj_game, Draw, 75) {
    VNL_LINE(40);
    if (g_guiTargetSet) {
        g_guiTargetSet = false;
        VNL_CALL(surface_reset_target);
    }
    if (!vnl::Truth(VNL_CALL(surface_exists, vnl::GetGlobal(var_gui_surface)))) VNL_EXIT;
    VNL_LINE(41);
    // The controller's glow method is a member its Create sets; a controller
    // without one has no glow to give.
    VNL_WITH(kObjMyceliumController) {
        vnl::Local glow = VNL_CALL(variable_instance_get, vnl::Get(self, var_id), str_myc_glow_composite);
        if (vnl::Truth(VNL_CALL(is_callable, glow))) VNL_CALL_METHOD(glow);
    }
    VNL_LINE(42);
    // The GUI is laid out at the view's size (1920 wide and more) and drawn
    // scaled to the window: filtered then, since point sampling a shrunk
    // layer drops whole rows and columns of the small text's letters.
    const vnl::Local gw = VNL_CALL(display_get_gui_width), gh = VNL_CALL(display_get_gui_height);
    const bool scaled =
        !vnl::Equal(gw, VNL_CALL(window_get_width)) || !vnl::Equal(gh, VNL_CALL(window_get_height));
    if (scaled) VNL_CALL(gpu_set_tex_filter, true);
    VNL_CALL_SCRIPT(post_layer_draw, vnl::GetGlobal(var_gui_surface), 0, 0, gw, gh);
    if (scaled) VNL_CALL(gpu_set_tex_filter, false);
}

// Post Draw: the world, post-processed, into the window rectangle the
// engine would have shown it in, on black.
VNL_EVENT(obj_game, Draw, 77) {
    VNL_LINE(50);
    vnl::Local app = vnl::GetBuiltin(self, var_application_surface);
    if (!vnl::Truth(VNL_CALL(surface_exists, app))) VNL_EXIT;
    VNL_CALL(draw_clear, 0);
    vnl::Local p = VNL_CALL(application_get_position);
    VNL_LINE(51);
    VNL_CALL_SCRIPT(post_layer_draw, app, vnl::Item(p, 0), vnl::Item(p, 1), vnl::Sub(vnl::Item(p, 2), vnl::Item(p, 0)),
                    vnl::Sub(vnl::Item(p, 3), vnl::Item(p, 1)));
}

VNL_OBJECT_ROWS(obj_game,
                VNL_ROW_EVENT(obj_game, Create, 0),
                VNL_ROW_EVENT(obj_game, Step, 0),
                VNL_ROW_EVENT(obj_game, Other, 3),
                VNL_ROW_EVENT(obj_game, Draw, 74),
                VNL_ROW_EVENT(obj_game, Draw, 75),
                VNL_ROW_EVENT(obj_game, Draw, 77));

}  // namespace obj_game
