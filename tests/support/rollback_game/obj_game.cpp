// obj_game: the rollback fixture game's controller, not managed. Its Create
// defines the player object and the input and starts a two-player sync
// test; VN_ROLLBACK_LEAK=1 in the environment switches the players' leak on
// and ends the game after 20 rollback frames instead of 300. Its counter
// counts every simulated step, replays included. At the last frame it
// prints each player's travel and total and ends the game.
//
//   Create: global.leak = environment_get_variable("VN_ROLLBACK_LEAK") == "1";
//           last = global.leak ? 20 : 300; counter = 0;
//           rollback_define_player(obj_player);
//           rollback_define_input({left: vk_left, right: vk_right});
//           rollback_create_game(2);
//   Step:   counter += 1;
//           if (rollback_current_frame >= last) {
//               for (var k = 0; k < instance_number(obj_player); k++) {
//                   var p = instance_find(obj_player, k);
//                   show_debug_message("player {0} travel {1} total {2}", p.player_id, p.x - p.x0, p.total);
//               }
//               show_debug_message("end frame {0}", rollback_current_frame);
//               game_end();
//           }
#include "runner/Script/CompiledGame.h"

namespace obj_game {

VNL_UNIT();
VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(getenv, "environment_get_variable");
VNL_BUILTIN(define_player, "rollback_define_player");
VNL_BUILTIN(define_input, "rollback_define_input");
VNL_BUILTIN(create_game, "rollback_create_game");
VNL_BUILTIN(instance_number, "instance_number");
VNL_BUILTIN(instance_find, "instance_find");
VNL_BUILTIN(show, "show_debug_message");
VNL_BUILTIN(game_end, "game_end");
VNL_VAR(last);
VNL_VAR(counter);
VNL_VAR(left);
VNL_VAR(right);
VNL_VAR(x);
VNL_VAR(x0);
VNL_VAR(total);
VNL_VAR(player_id);
VNL_VAR(rollback_current_frame);
VNL_GLOBALVAR(leak);
VNL_STRING(leak_name, "VN_ROLLBACK_LEAK");
VNL_STRING(one, "1");
VNL_STRING(player_line, "player {0} travel {1} total {2}");
VNL_STRING(end_line, "end frame {0}");

constexpr int kObjPlayer = 0;
constexpr int kVkLeft = 37;
constexpr int kVkRight = 39;

VNL_EVENT(obj_game, Create, 0) {
    VNL_LINE(1);
    vnl::SetGlobal(var_leak, vnl::Bool(vnl::Equal(VNL_CALL(getenv, str_leak_name), str_one)));
    VNL_LINE(2);
    vnl::Set(self, var_last, vnl::Truth(vnl::GetGlobal(var_leak)) ? 20 : 300);
    vnl::Set(self, var_counter, 0);
    VNL_LINE(3);
    VNL_CALL(define_player, kObjPlayer);
    VNL_LINE(4);
    vnl::Local keys = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::SetOn(keys, var_left, kVkLeft);
    vnl::SetOn(keys, var_right, kVkRight);
    VNL_CALL(define_input, keys);
    VNL_LINE(5);
    VNL_CALL(create_game, 2);
}

VNL_EVENT(obj_game, Step, 0) {
    VNL_LINE(6);
    vnl::Set(self, var_counter, vnl::Add(vnl::Get(self, var_counter), 1));
    VNL_LINE(7);
    vnl::Local now = vnl::GetBuiltin(self, var_rollback_current_frame);
    if (!vnl::GreaterEqual(now, vnl::Get(self, var_last))) return;
    VNL_LINE(8);
    const int64_t players = int64_t(vnl::Real(VNL_CALL(instance_number, kObjPlayer)));
    for (int64_t k = 0; k < players; ++k) {
        VNL_LINE(9);
        vnl::Local p = VNL_CALL(instance_find, kObjPlayer, double(k));
        VNL_LINE(10);
        VNL_CALL(show, str_player_line, vnl::GetOn(p, var_player_id),
                 vnl::Sub(vnl::GetOn(p, var_x), vnl::GetOn(p, var_x0)), vnl::GetOn(p, var_total));
    }
    VNL_LINE(12);
    VNL_CALL(show, str_end_line, now);
    VNL_LINE(13);
    VNL_CALL(game_end);
}

VNL_OBJECT_ROWS(obj_game,
                VNL_ROW_EVENT(obj_game, Create, 0),
                VNL_ROW_EVENT(obj_game, Step, 0));

}  // namespace obj_game
