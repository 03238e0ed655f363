// obj_probe: the input fixture game's one object. Every step it prints what
// the scripts see of the input and one draw of the random generator, so two
// runs of one recorded session can be compared line by line. With
// "-playback" it also prints whether key A and the left button are held,
// and after 40 steps it ends the game (a windowed run has no other end).
//
//   Create: steps = 0;
//   Step:   steps += 1;
//           show_debug_message("frame {0} mouse {1} text {2} random {3} key {4} button {5}",
//               steps, mouse_x, keyboard_string, random(1000),
//               keyboard_check(ord("A")), mouse_check_button(mb_left));
//           if (steps == 40) game_end();
#include "runner/Script/CompiledGame.h"

namespace obj_probe {

VNL_UNIT();
VNL_BUILTIN(show, "show_debug_message");
VNL_BUILTIN(random, "random");
VNL_BUILTIN(keyboard_check, "keyboard_check");
VNL_BUILTIN(mouse_check_button, "mouse_check_button");
VNL_BUILTIN(game_end, "game_end");
VNL_VAR(steps);
VNL_VAR(mouse_x);
VNL_VAR(keyboard_string);
VNL_STRING(line, "frame {0} mouse {1} text {2} random {3} key {4} button {5}");

constexpr int kKeyA = 'A';
constexpr int kMbLeft = 1;
constexpr int kLastStep = 40;

VNL_EVENT(obj_probe, Create, 0) {
    VNL_LINE(1);
    vnl::Set(self, var_steps, 0);
}

VNL_EVENT(obj_probe, Step, 0) {
    VNL_LINE(2);
    vnl::Set(self, var_steps, vnl::Add(vnl::Get(self, var_steps), 1));
    VNL_LINE(3);
    VNL_CALL(show, str_line, vnl::Get(self, var_steps), vnl::GetBuiltin(self, var_mouse_x),
             vnl::GetBuiltin(self, var_keyboard_string), VNL_CALL(random, 1000), VNL_CALL(keyboard_check, kKeyA),
             VNL_CALL(mouse_check_button, kMbLeft));
    VNL_LINE(6);
    if (vnl::Equal(vnl::Get(self, var_steps), kLastStep)) VNL_CALL(game_end);
}

VNL_OBJECT_ROWS(obj_probe,
                VNL_ROW_EVENT(obj_probe, Create, 0),
                VNL_ROW_EVENT(obj_probe, Step, 0));

}  // namespace obj_probe
