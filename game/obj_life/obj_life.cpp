// obj_life: the host of the living things. Its single instance makes their
// state, advances them while neither the intro nor a UI holds the game, and
// draws them every frame.
//
//   Create: depth = -10; life_init();
//   Step:   if (intro_step()) exit; if (ui_blocking()) exit; life_step();
//   Draw:   life_draw();
#include "game/scr_game/scr_game.h"
#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_squirrels.h"
#include "game/scr_life/scr_life_consume.h"

namespace obj_life {

VNL_UNIT();
VNL_VAR(depth);

VNL_EVENT(obj_life, Create, 0) {
    VNL_LINE(1);
    vnl::Set(self, var_depth, -10);
    vnl::CallScript(self, other, scr_life::vnl_Script_life_init);
}

VNL_EVENT(obj_life, Step, 0) {
    VNL_LINE(10);
    if (vnl::Truth(vnl::CallScript(self, other, scr_life::vnl_Script_intro_step))) VNL_EXIT;
    VNL_LINE(11);
    if (vnl::Truth(vnl::CallScript(self, other, scr_game::vnl_Script_ui_blocking))) VNL_EXIT;
    VNL_LINE(12);
    vnl::CallScript(self, other, scr_life::vnl_Script_life_step);
}

VNL_EVENT(obj_life, Draw, 0) {
    VNL_LINE(20);
    vnl::CallScript(self, other, scr_life::vnl_Script_life_draw);
}

VNL_OBJECT_ROWS(obj_life,
                VNL_ROW_EVENT(obj_life, Create, 0),
                VNL_ROW_EVENT(obj_life, Step, 0),
                VNL_ROW_EVENT(obj_life, Draw, 0));

}  // namespace obj_life
