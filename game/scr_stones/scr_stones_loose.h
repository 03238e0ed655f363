// scr_stones: the loose stones (scr_stones_loose.cpp): the seven kinds cut
// from the stone sheet at the first world draw, their placement in each
// generated layer, their drawing, and their motion when strands shove them.
#pragma once

#include "runner/Script/CompiledGame.h"

namespace scr_stones {
namespace loose {
extern QXCFunctionRef row_LooseStone;
extern QXCFunctionRef row_stones_init;
extern QXCFunctionRef row_stones_ready;
extern QXCFunctionRef row_stones_slice_sheet;
extern QXCFunctionRef row_world_paint_stones;
extern QXCFunctionRef row_world_draw_stones;
extern QXCFunctionRef row_stones_wake;
extern QXCFunctionRef row_stones_shove;
extern QXCFunctionRef row_stones_separate;
extern QXCFunctionRef row_stones_step;
// new LooseStone(cx, kind, x, y, side): at rest, angle 0.
VNL_DECLARE_SCRIPT(LooseStone);
// stones_init() builds global.stone_kinds and global.stone_reach once (a
// draw must be allowed): each kind's record holds the one sprite of all
// stones and its parts there (left, w, h, top, top_grey) with its origin in
// the part (ox, oy); stones_ready(); stones_slice_sheet(buffer, w, h) ->
// seven {left, width}.
VNL_DECLARE_SCRIPT(stones_init);
VNL_DECLARE_SCRIPT(stones_ready);
VNL_DECLARE_SCRIPT(stones_slice_sheet);
// world_paint_stones(chunk, layer), world_draw_stones(chunk, x, y, w, h).
VNL_DECLARE_SCRIPT(world_paint_stones);
VNL_DECLARE_SCRIPT(world_draw_stones);
// stones_wake(stone), stones_shove(x, y, dir, power), stones_separate(chunk,
// stone), stones_step().
VNL_DECLARE_SCRIPT(stones_wake);
VNL_DECLARE_SCRIPT(stones_shove);
VNL_DECLARE_SCRIPT(stones_separate);
VNL_DECLARE_SCRIPT(stones_step);

// The measuring and greying of stones_init on a sheet held in a buffer (w x h
// pixels of red, green, blue, alpha), open to tests so that they need no GPU.
struct KindMeasure {
    double ox, oy, rx, ry, radius, body;
};
KindMeasure MeasureKind(CInstance* self, CInstance* other, const RValue& buffer, double w, double h, double left,
                        double width);
void GreyBuffer(CInstance* self, CInstance* other, const RValue& buffer, double w, double h, double amount);
// For tests: the sprite stones_init reads (a negative index gives back the
// stone sheet, 107).
void SetLooseSheetForTests(int sprite);
}  // namespace loose
using loose::vnl_Script_stones_init;
using loose::vnl_Script_stones_ready;
using loose::vnl_Script_stones_slice_sheet;
using loose::vnl_Script_world_paint_stones;
using loose::vnl_Script_world_draw_stones;
using loose::vnl_Script_stones_wake;
using loose::vnl_Script_stones_shove;
using loose::vnl_Script_stones_separate;
using loose::vnl_Script_stones_step;
}  // namespace scr_stones

#define SCR_STONES_LOOSE_ROW_(name) \
    ::vnl::ScriptRow<false, false>("vnl_Script_" #name, ::scr_stones::loose::vnl_Script_##name, &::scr_stones::loose::row_##name)
#define SCR_STONES_LOOSE_ROWS                                                                                    \
    ::vnl::ScriptRow<true, true>("vnl_Script_LooseStone", ::scr_stones::loose::vnl_Script_LooseStone,          \
                                 &::scr_stones::loose::row_LooseStone),                                          \
        SCR_STONES_LOOSE_ROW_(stones_init), SCR_STONES_LOOSE_ROW_(stones_ready),                                 \
        SCR_STONES_LOOSE_ROW_(stones_slice_sheet), SCR_STONES_LOOSE_ROW_(world_paint_stones),                    \
        SCR_STONES_LOOSE_ROW_(world_draw_stones), SCR_STONES_LOOSE_ROW_(stones_wake),                            \
        SCR_STONES_LOOSE_ROW_(stones_shove), SCR_STONES_LOOSE_ROW_(stones_separate),                             \
        SCR_STONES_LOOSE_ROW_(stones_step)
