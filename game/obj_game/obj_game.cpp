// obj_game: the controlling game object. Its Create builds the game state,
// its Step advances the game-wide state once a frame.
//
//   Create: application_surface_draw_enable(false); game_init(); audio_init();
//   Step:   game_step(); save_step(); display_step(); audio_step(); cheats_step(); steam_step();
#include "game/scr_audio/scr_audio.h"
#include "game/scr_game/scr_game.h"
#include "game/scr_save/scr_save.h"

namespace obj_game {

VNL_UNIT();
VNL_BUILTIN(application_surface_draw_enable, "application_surface_draw_enable");

VNL_EVENT(obj_game, Create, 0) {
    VNL_LINE(1);
    VNL_CALL(application_surface_draw_enable, false);
    vnl::CallScript(self, other, scr_game::vnl_Script_game_init);
    vnl::CallScript(self, other, scr_audio::vnl_Script_audio_init);
}

VNL_EVENT(obj_game, Step, 0) {
    VNL_LINE(1);
    vnl::CallScript(self, other, scr_game::vnl_Script_game_step);
    vnl::CallScript(self, other, scr_save::vnl_Script_save_step);
    vnl::CallScript(self, other, scr_game::vnl_Script_display_step);
    vnl::CallScript(self, other, scr_audio::vnl_Script_audio_step);
    vnl::CallScript(self, other, scr_game::vnl_Script_cheats_step);
    vnl::CallScript(self, other, scr_game::vnl_Script_steam_step);
}

// Stand-ins until their issues land: the game-end event and the draw events
// of the post-process and the GUI surface.
VNL_EVENT(obj_game, Other, 3) {}
VNL_EVENT(obj_game, Draw, 74) {}
VNL_EVENT(obj_game, Draw, 75) {}
VNL_EVENT(obj_game, Draw, 77) {}

VNL_OBJECT_ROWS(obj_game,
                VNL_ROW_EVENT(obj_game, Create, 0),
                VNL_ROW_EVENT(obj_game, Step, 0),
                VNL_ROW_EVENT(obj_game, Other, 3),
                VNL_ROW_EVENT(obj_game, Draw, 74),
                VNL_ROW_EVENT(obj_game, Draw, 75),
                VNL_ROW_EVENT(obj_game, Draw, 77));

}  // namespace obj_game
