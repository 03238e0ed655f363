// obj_hud: the upgrade tree's view helpers shared by its files (the view
// methods, the input handler and the drawing) and the build menu's drawing.
#pragma once

#include "game/obj_hud/obj_hud.h"

namespace obj_hud::tree {

struct Canvas {
    double x1, y1, x2, y2;
};
// The view's geometry as the methods compute it, in plain numbers.
Canvas CanvasOf(CInstance* self, CInstance* other);
void WorldOf(CInstance* self, CInstance* other, const RValue& def, double* x, double* y);
void ScreenOf(CInstance* self, CInstance* other, const RValue& def, double* x, double* y);
double RadiusOf(CInstance* self, CInstance* other, const RValue& def);
double Vis(CInstance* self, CInstance* other, const vnl::ConstString& key);
int32_t Length(const RValue& array);

// The Begin Step's handler while the tree is open (dispatch row 7).
void TreeInput(CInstance* self, CInstance* other, const RValue& mx, const RValue& my, bool left, bool right);
// The draw pass's upgrade-tree section and its tooltip.
void DrawTree(CInstance* self, CInstance* other);
void DrawTreeTooltip(CInstance* self, CInstance* other);
// The draw pass's build menu section (placement ghost, bar, slots, button, camera widget).
void DrawBuildMenu(CInstance* self, CInstance* other);

}  // namespace obj_hud::tree
