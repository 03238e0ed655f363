// scr_game's camera functions: the explored box and the camera jumps. Their
// rows stand in scr_game's list (scr_game.cpp).
#pragma once

#include "runner/Script/CompiledGame.h"

namespace scr_game::camera {
// The object indices of the two controllers the camera functions visit.
constexpr int kObjForestController = 0;
constexpr int kObjMyceliumController = 4;

extern QXCFunctionRef row_reach_expand;
extern QXCFunctionRef row_camera_bounds;
extern QXCFunctionRef row_camera_jump_to;
extern QXCFunctionRef row_camera_jump_origin;
extern QXCFunctionRef row_mycelium_extreme_tip;
extern QXCFunctionRef row_camera_jump_edge;
// reach_expand(x, y): widens the explored box to hold the point and a margin.
VNL_DECLARE_SCRIPT(reach_expand);
// camera_bounds(view_w, view_h): {x1, x2, y1, y2} of the allowed camera_x/y.
VNL_DECLARE_SCRIPT(camera_bounds);
// camera_jump_to(x, y): centres the camera on the point within the bounds.
VNL_DECLARE_SCRIPT(camera_jump_to);
// camera_jump_origin(): the camera over the mycelium controller, as high as allowed.
VNL_DECLARE_SCRIPT(camera_jump_origin);
// mycelium_extreme_tip(dir): {x, y} of the farthest point towards dir, or undefined.
VNL_DECLARE_SCRIPT(mycelium_extreme_tip);
// The walk of mycelium_extreme_tip over a growths array.
vnl::Local ExtremeTip(CInstance* self, CInstance* other, const RValue& growths, const RValue& dir);
// camera_jump_edge(dir): jumps to that tip, else to the origin.
VNL_DECLARE_SCRIPT(camera_jump_edge);
}  // namespace scr_game::camera
