// obj_player: the rollback fixture game's managed player object, made once
// per player by the session. Each step it moves by its player's input, draws
// a number from the generator and adds it up; with the leak switch on it
// also copies obj_game's counter, which lives outside the saved state.
//
//   Create: x0 = x; total = 0; drift = 0;
//   Step:   var inp = rollback_get_input();
//           x += 2 * (inp.right - inp.left);
//           roll = irandom(99); total += roll;
//           if (global.leak) drift = obj_game.counter;
#include "runner/Script/CompiledGame.h"

namespace obj_player {

VNL_UNIT();
VNL_BUILTIN(get_input, "rollback_get_input");
VNL_BUILTIN(irandom, "irandom");
VNL_VAR(x);
VNL_VAR(x0);
VNL_VAR(total);
VNL_VAR(roll);
VNL_VAR(drift);
VNL_VAR(left);
VNL_VAR(right);
VNL_VAR(counter);
VNL_GLOBALVAR(leak);

constexpr int kObjGame = 1;

VNL_EVENT(obj_player, Create, 0) {
    VNL_LINE(1);
    vnl::Set(self, var_x0, vnl::Get(self, var_x));
    vnl::Set(self, var_total, 0);
    vnl::Set(self, var_drift, 0);
}

VNL_EVENT(obj_player, Step, 0) {
    VNL_LINE(2);
    vnl::Local inp = VNL_CALL(get_input);
    VNL_LINE(3);
    const int dx = (vnl::Truth(vnl::GetOn(inp, var_right)) ? 2 : 0) - (vnl::Truth(vnl::GetOn(inp, var_left)) ? 2 : 0);
    vnl::Set(self, var_x, vnl::Add(vnl::Get(self, var_x), dx));
    VNL_LINE(4);
    vnl::Set(self, var_roll, VNL_CALL(irandom, 99));
    vnl::Set(self, var_total, vnl::Add(vnl::Get(self, var_total), vnl::Get(self, var_roll)));
    VNL_LINE(5);
    if (vnl::Truth(vnl::GetGlobal(var_leak))) vnl::Set(self, var_drift, vnl::GetOn(kObjGame, var_counter));
}

VNL_OBJECT_ROWS(obj_player,
                VNL_ROW_EVENT(obj_player, Create, 0),
                VNL_ROW_EVENT(obj_player, Step, 0));

}  // namespace obj_player
