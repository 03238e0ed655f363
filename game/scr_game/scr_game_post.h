// scr_game's post-process: the frame's finished picture drawn to the screen,
// in black and white with a glow when bw_mode is on. Their rows stand in
// scr_game's list (scr_game.cpp).
#pragma once

#include "runner/Script/CompiledGame.h"

namespace scr_game::post {
extern QXCFunctionRef row_surface_fit;
extern QXCFunctionRef row_bw_shader_set;
extern QXCFunctionRef row_post_layer_draw;
// surface_fit(surface, w, h): surface when it exists at that size, else a new one.
VNL_DECLARE_SCRIPT(surface_fit);
// bw_shader_set(bright): shader 0 current with its six uniforms.
VNL_DECLARE_SCRIPT(bw_shader_set);
// post_layer_draw(surface, x, y, w, h): surface stretched to the rectangle.
VNL_DECLARE_SCRIPT(post_layer_draw);
}  // namespace scr_game::post
