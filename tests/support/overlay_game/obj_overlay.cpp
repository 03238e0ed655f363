// obj_overlay: the overlay fixture game's one object. Its first step shows
// the debug overlay and its log window; each frame it clears the screen to
// dark blue; after 30 steps it saves the screen (the last frame, overlay
// included) and ends the game.
//
//   Create: steps = 0;
//   Step:   steps += 1;
//           if (steps == 1) { show_debug_overlay(true); show_debug_log(true); }
//           if (steps == 30) { screen_save("frame.png"); game_end(); }
//   Draw:   draw_clear($602010);
#include "runner/Script/CompiledGame.h"

namespace obj_overlay {

VNL_UNIT();
VNL_BUILTIN(show_debug_overlay, "show_debug_overlay");
VNL_BUILTIN(show_debug_log, "show_debug_log");
VNL_BUILTIN(screen_save, "screen_save");
VNL_BUILTIN(draw_clear, "draw_clear");
VNL_BUILTIN(game_end, "game_end");
VNL_VAR(steps);
VNL_STRING(frame_file, "frame.png");

constexpr int kBackground = 0x602010;  // BGR: red 16, green 32, blue 96
constexpr int kLastStep = 30;

VNL_EVENT(obj_overlay, Create, 0) {
    VNL_LINE(1);
    vnl::Set(self, var_steps, 0);
}

VNL_EVENT(obj_overlay, Step, 0) {
    VNL_LINE(2);
    vnl::Set(self, var_steps, vnl::Add(vnl::Get(self, var_steps), 1));
    VNL_LINE(3);
    if (vnl::Equal(vnl::Get(self, var_steps), 1)) {
        VNL_CALL(show_debug_overlay, true);
        VNL_CALL(show_debug_log, true);
    }
    VNL_LINE(4);
    if (vnl::Equal(vnl::Get(self, var_steps), kLastStep)) {
        VNL_CALL(screen_save, str_frame_file);
        VNL_CALL(game_end);
    }
}

VNL_EVENT(obj_overlay, Draw, 0) {
    VNL_LINE(5);
    VNL_CALL(draw_clear, kBackground);
}

VNL_OBJECT_ROWS(obj_overlay,
                VNL_ROW_EVENT(obj_overlay, Create, 0),
                VNL_ROW_EVENT(obj_overlay, Step, 0),
                VNL_ROW_EVENT(obj_overlay, Draw, 0));

}  // namespace obj_overlay
