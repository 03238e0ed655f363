// scr_world's underground draw pass and the soil sprite choosers. Their rows
// stand in scr_world's list (scr_world.cpp).
#pragma once

#include "runner/Script/CompiledGame.h"

namespace scr_world::draw {
extern QXCFunctionRef row_world_draw;
extern QXCFunctionRef row_world_soil_sprite;
extern QXCFunctionRef row_world_dirt_sprite;
extern QXCFunctionRef row_world_soil_edge_sprite;
// world_draw(x, y, w, h): the underground in the view rectangle (world
// pixels), back to front, with the current draw state; generates the chunks
// in view down to the lowest visible row.
VNL_DECLARE_SCRIPT(world_draw);
// world_soil_sprite(row), world_dirt_sprite(row): the fill and the speck
// sprite of a row by its tier and band; world_soil_edge_sprite(band, row):
// the edge sprite of the soil just above row (tier of row - 1, variant of
// band).
VNL_DECLARE_SCRIPT(world_soil_sprite);
VNL_DECLARE_SCRIPT(world_dirt_sprite);
VNL_DECLARE_SCRIPT(world_soil_edge_sprite);

// For tests only: false draws the soil cells row by row in one batch, as
// when the row sprites do not tile exactly (the picture must not differ).
void SetSoilCellsSplitForTests(bool on);
// For tests only: false draws the soil cells every frame instead of from the
// surface that keeps them (the picture must not differ).
void SetSoilLayerKeptForTests(bool on);
// For tests only: false leaves the soil's edges and dirt specks off the kept
// layer, drawn each frame after it (the picture must not differ).
void SetSoilDetailsKeptForTests(bool on);
// For tests only: true when the kept layer holds the edges and specks too.
bool SoilLayerHoldsDetailsForTests();
// For tests only: the surface that keeps the soil layer, -1 when none.
vnl::Local SoilLayerSurfaceForTests();
// For tests only: the next soil layer is drawn anew (its surface is left).
void ForgetSoilLayerForTests();
}  // namespace scr_world::draw

namespace scr_world {
// world_draw and the sprite choosers, under the world script's own names.
using draw::vnl_Script_world_draw;
using draw::vnl_Script_world_soil_sprite;
using draw::vnl_Script_world_dirt_sprite;
using draw::vnl_Script_world_soil_edge_sprite;
}  // namespace scr_world
