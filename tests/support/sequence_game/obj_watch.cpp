// obj_watch: the sequence fixture game's one object. The room's assets layer
// plays seq_slide above it: spr_dot moved along x by the curve ac_slide (0 to
// 40 over 60 frames) at a fixed y, with the message "ping" at frame 30.
// The object clears the screen each frame, saves it at two steps 30 apart,
// ends the game, and prints every broadcast message it is sent.
//
//   Create:   steps = 0;
//   Step:     steps += 1;
//             if (steps == 10) screen_save("early.png");
//             if (steps == 40) { screen_save("late.png"); game_end(); }
//   Draw:     draw_clear(c_black);
//   Other 76: show_debug_message("message {0}", async_load[? "message"]);
#include "runner/Script/CompiledGame.h"

namespace obj_watch {

VNL_UNIT();
VNL_BUILTIN(show, "show_debug_message");
VNL_BUILTIN(find, "ds_map_find_value");
VNL_BUILTIN(screen_save, "screen_save");
VNL_BUILTIN(draw_clear, "draw_clear");
VNL_BUILTIN(game_end, "game_end");
VNL_VAR(steps);
VNL_VAR(async_load);
VNL_STRING(early_file, "early.png");
VNL_STRING(late_file, "late.png");
VNL_STRING(message_line, "message {0}");
VNL_STRING(message_key, "message");

constexpr int kEarlyStep = 10;
constexpr int kLateStep = 40;

VNL_EVENT(obj_watch, Create, 0) {
    VNL_LINE(1);
    vnl::Set(self, var_steps, 0);
}

VNL_EVENT(obj_watch, Step, 0) {
    VNL_LINE(2);
    vnl::Set(self, var_steps, vnl::Add(vnl::Get(self, var_steps), 1));
    VNL_LINE(3);
    if (vnl::Equal(vnl::Get(self, var_steps), kEarlyStep)) VNL_CALL(screen_save, str_early_file);
    VNL_LINE(4);
    if (vnl::Equal(vnl::Get(self, var_steps), kLateStep)) {
        VNL_CALL(screen_save, str_late_file);
        VNL_CALL(game_end);
    }
}

VNL_EVENT(obj_watch, Draw, 0) {
    VNL_LINE(6);
    VNL_CALL(draw_clear, 0);
}

VNL_EVENT(obj_watch, Other, 76) {
    VNL_LINE(7);
    VNL_CALL(show, str_message_line, VNL_CALL(find, vnl::Get(self, var_async_load), str_message_key));
}

VNL_OBJECT_ROWS(obj_watch,
                VNL_ROW_EVENT(obj_watch, Create, 0),
                VNL_ROW_EVENT(obj_watch, Step, 0),
                VNL_ROW_EVENT(obj_watch, Draw, 0),
                VNL_ROW_EVENT(obj_watch, Other, 76));

}  // namespace obj_watch
