// obj_hud: the functions of the HUD object's files, for the object's list
// (obj_hud.cpp) and for direct calls between its files. Each file keeps its
// own records in a namespace of its own under obj_hud.
#pragma once

#include "runner/Script/CompiledGame.h"

namespace obj_hud {
extern ::vnl::UnitRecords vnl_unit;
}  // namespace obj_hud

// A function of one of the object's files: its row record and its function.
#define HUD_DECLARE(ns, name)            \
    namespace obj_hud::ns {              \
    extern QXCFunctionRef row_##name;    \
    VNL_DECLARE_SCRIPT(name);            \
    }

// HudRect(x1, y1, x2, y2), HudPoint(x, y): the HUD's rectangle and point records.
HUD_DECLARE(text, HudRect)
HUD_DECLARE(text, HudPoint)
HUD_DECLARE(text, hud_text)
HUD_DECLARE(text, hud_fit)
HUD_DECLARE(text, hud_text_box)

HUD_DECLARE(layout, HudPlacement)
HUD_DECLARE(layout, HudLayout)
HUD_DECLARE(layout, hud_layout_apply)
HUD_DECLARE(layout, hud_points_tab_rect)
HUD_DECLARE(layout, hud_wind_tab_rect)
HUD_DECLARE(layout, hud_icon_number)
HUD_DECLARE(layout, hud_draw_button)

HUD_DECLARE(build, HudBuildLayout)
HUD_DECLARE(build, HudCamNavLayout)
HUD_DECLARE(build, hud_cam_sprite)
HUD_DECLARE(build, hud_cam_x)
HUD_DECLARE(build, hud_cam_pick)
HUD_DECLARE(build, hud_cam_draw)
HUD_DECLARE(build, hud_build_types)
HUD_DECLARE(build, hud_build_slot_step)
HUD_DECLARE(build, hud_build_slot_rect)
HUD_DECLARE(build, hud_build_mouse_over)
HUD_DECLARE(build, hud_build_close)
HUD_DECLARE(build, hud_upgrades_button_rect)
HUD_DECLARE(build, hud_upgrades_button_over)

HUD_DECLARE(menus, hud_pause_cy)
HUD_DECLARE(menus, hud_pause_item_disabled)
HUD_DECLARE(menus, hud_credits_top)
HUD_DECLARE(menus, hud_credits_back_rect)
HUD_DECLARE(menus, hud_slot_open)
HUD_DECLARE(menus, hud_slot_close)
HUD_DECLARE(menus, hud_slot_button_rect)
HUD_DECLARE(menus, hud_slot_label)
HUD_DECLARE(menus, hud_title_item_disabled)
HUD_DECLARE(menus, hud_title_button_rect)
HUD_DECLARE(menus, hud_volume_slider_rect)
HUD_DECLARE(menus, hud_pause_button_rect)
HUD_DECLARE(menus, hud_close_button_rect)
HUD_DECLARE(menus, hud_recentre_button_rect)
HUD_DECLARE(menus, hud_logo_button_rect)
HUD_DECLARE(menus, hud_logo_reroll_rect)
HUD_DECLARE(menus, hud_logo_clear_rect)

// The upgrade-tree view's methods (hud_tree_view.cpp).
HUD_DECLARE(tree, hud_tree_canvas)
HUD_DECLARE(tree, hud_tree_world)
HUD_DECLARE(tree, hud_tree_screen)
HUD_DECLARE(tree, hud_tree_label_back)
HUD_DECLARE(tree, hud_tree_radius)
HUD_DECLARE(tree, hud_tree_fit)
HUD_DECLARE(tree, hud_tree_text_scale)
HUD_DECLARE(tree, hud_tree_clamp_view)
HUD_DECLARE(tree, hud_tree_pick)


namespace obj_hud {
namespace create {
extern QXCFunctionRef row_obj_hud_Create_0;
void vnl_Object_obj_hud_Create_0(CInstance* self, CInstance* other);
}  // namespace create
namespace input {
extern QXCFunctionRef row_obj_hud_Step_1;
void vnl_Object_obj_hud_Step_1(CInstance* self, CInstance* other);
}  // namespace input
namespace draw {
extern QXCFunctionRef row_obj_hud_Draw_75;
void vnl_Object_obj_hud_Draw_75(CInstance* self, CInstance* other);
}  // namespace draw

// The in-game screen's input (the Begin Step's last dispatch row but one):
// mouse in GUI pixels and the frame's left and right presses.
namespace input_game {
void InGame(CInstance* self, CInstance* other, const RValue& mx, const RValue& my, bool left, bool right);
}
// The logo screen (hud_logo.cpp): its input, after the generator's step,
// and its page; each ends its pass.
namespace logo {
void Input(CInstance* self, CInstance* other, const RValue& mx, const RValue& my, bool left);
void Draw(CInstance* self, CInstance* other);
}  // namespace logo

// The draw pass's own sections, one file each, with the pass's shared
// values.
struct PassValues {
    vnl::Local gw, gh, cm, step, into;
};
namespace text {
// The title screens' shadowed label centred at (x, y) (hud_text.cpp).
void ShadowLabel(CInstance* self, CInstance* other, const RValue& x, const RValue& y, const RValue& label,
                 const RValue& scale, const RValue& colour);
}
namespace vignette {
void Vignette(CInstance* self, CInstance* other, const PassValues& pass);
}
namespace slots {
void SlotScreen(CInstance* self, CInstance* other, const PassValues& pass);
}
namespace title {
void Credits(CInstance* self, CInstance* other, const PassValues& pass);
void TitleMenu(CInstance* self, CInstance* other, const PassValues& pass);
}
namespace debug {
void DebugPanel(CInstance* self, CInstance* other, const PassValues& pass);
}
namespace pause {
void PauseMenu(CInstance* self, CInstance* other, const PassValues& pass);
}
namespace status {
void StatusBar(CInstance* self, CInstance* other, const PassValues& pass);
}
namespace tooltip {
vnl::Local TooltipText(CInstance* self, CInstance* other, const PassValues& pass);
void Tooltip(CInstance* self, CInstance* other, const PassValues& pass, const RValue& text);
}
}  // namespace obj_hud
