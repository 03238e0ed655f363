// scr_skilltree: the drawing pieces of the upgrade tree (seeded strands with
// root hairs, glow discs, level rings, mushroom icons, guides and hyphae)
// and what the other units of the game call directly.
#pragma once

#include <string>
#include <vector>

#include "runner/Script/CompiledGame.h"

namespace scr_skilltree {

// Strand geometry and drawing (scr_skilltree_strand.cpp):
// tree_seed(text) -> [0, 1299.87]; tree_noise(a, b) -> [-1, 1), stateless;
// tree_strand_point(x1, y1, x2, y2, seed, amp, t) -> {x, y};
// tree_strand_path(x1, y1, x2, y2, seed, amp, width, progress) -> [{x, y, t}];
// tree_draw_hair(x, y, dir, len, width, seed, branch);
// tree_draw_strand(x1, y1, x2, y2, seed, amp, width, colour, alpha, progress, hair);
// tree_draw_glow(x, y, r, colour, alpha).
namespace strand {
VNL_DECLARE_SCRIPT(tree_seed);
VNL_DECLARE_SCRIPT(tree_strand_point);
VNL_DECLARE_SCRIPT(tree_noise);
VNL_DECLARE_SCRIPT(tree_strand_path);
VNL_DECLARE_SCRIPT(tree_draw_hair);
VNL_DECLARE_SCRIPT(tree_draw_strand);
VNL_DECLARE_SCRIPT(tree_draw_glow);
extern QXCFunctionRef row_tree_seed, row_tree_strand_point, row_tree_noise, row_tree_strand_path, row_tree_draw_hair,
    row_tree_draw_strand, row_tree_draw_glow;
// The same noise and curve as plain functions, for the unit's own callers.
double Noise(double a, double b);
void StrandPoint(double x1, double y1, double x2, double y2, double seed, double amp, double t, double* x, double* y);
}  // namespace strand

// Level ring and icons (scr_skilltree_icons.cpp):
// tree_draw_level_ring(x, y, r, level, max, on, off, width);
// tree_icon_box(sheet) -> [l, t, r, b] or undefined; tree_icon_scale(sheet);
// tree_draw_icon(sheet, x, y, size, alpha, crop = false, box_fit = true).
namespace icons {
VNL_DECLARE_SCRIPT(tree_draw_level_ring);
VNL_DECLARE_SCRIPT(tree_icon_box);
VNL_DECLARE_SCRIPT(tree_icon_scale);
VNL_DECLARE_SCRIPT(tree_draw_icon);
extern QXCFunctionRef row_tree_draw_level_ring, row_tree_icon_box, row_tree_icon_scale, row_tree_draw_icon;
}  // namespace icons

// Guides, hyphae and leaf wraps: tree_draw_guide(x1, y1, x2, y2, width,
// colour, alpha, via); tree_bend_point(x0, y0, cx, cy, x1, y1, t) -> {x, y};
// tree_hypha_walk(x, y, dir, len, steps, amp, seed, tx, ty, bend) -> [{x, y}];
// tree_hypha_cells(points, width) -> [{x, y, w, d}]; tree_draw_leaf_wrap(x,
// y, r, colour, alpha, w) (scr_skilltree_guides.cpp); tree_hypha_build(ax,
// ay, bx, by, seed, bend) -> TreeHypha; tree_hypha_get(id, ax, ay, bx, by,
// bend) -> the cached TreeHypha; tree_hypha_length(id)
// (scr_skilltree_hyphae.cpp); tree_hypha_cell_quad(cell, colour);
// tree_hypha_draw(h, ox, oy, zoom, colour, progress)
// (scr_skilltree_hyphae_draw.cpp).
#define SCR_SKILLTREE_HYPHAE(X) \
    X(tree_draw_guide)          \
    X(tree_bend_point)          \
    X(tree_hypha_walk)          \
    X(tree_hypha_cells)         \
    X(tree_hypha_build)         \
    X(tree_hypha_get)           \
    X(tree_hypha_length)        \
    X(tree_hypha_cell_quad)     \
    X(tree_hypha_draw)          \
    X(tree_draw_leaf_wrap)
namespace hyphae {
#define SCR_SKILLTREE_DECLARE(name)   \
    extern QXCFunctionRef row_##name; \
    VNL_DECLARE_SCRIPT(name);
SCR_SKILLTREE_HYPHAE(SCR_SKILLTREE_DECLARE)
#undef SCR_SKILLTREE_DECLARE
}  // namespace hyphae

using strand::vnl_Script_tree_seed;
using strand::vnl_Script_tree_strand_point;
using strand::vnl_Script_tree_noise;
using strand::vnl_Script_tree_strand_path;
using strand::vnl_Script_tree_draw_hair;
using strand::vnl_Script_tree_draw_strand;
using strand::vnl_Script_tree_draw_glow;
using icons::vnl_Script_tree_draw_level_ring;
using icons::vnl_Script_tree_icon_box;
using icons::vnl_Script_tree_icon_scale;
using icons::vnl_Script_tree_draw_icon;
using hyphae::vnl_Script_tree_draw_guide;
using hyphae::vnl_Script_tree_bend_point;
using hyphae::vnl_Script_tree_hypha_walk;
using hyphae::vnl_Script_tree_hypha_cells;
using hyphae::vnl_Script_tree_hypha_build;
using hyphae::vnl_Script_tree_hypha_cell_quad;
using hyphae::vnl_Script_tree_hypha_get;
using hyphae::vnl_Script_tree_hypha_draw;
using hyphae::vnl_Script_tree_hypha_length;
using hyphae::vnl_Script_tree_draw_leaf_wrap;

extern ::vnl::UnitRecords vnl_unit;
extern const vnl::Unit kUnit;
}  // namespace scr_skilltree
