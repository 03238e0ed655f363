// obj_hud's Draw GUI End: the whole screen-space interface in one pass, in
// a fixed order of sections, each under its own condition. The debug
// panel, the pause menu and the logo screen end the pass; every ending
// leaves alpha 1 and white. The pass reads the HUD's state and changes none.
#include "game/obj_hud/obj_hud.h"
#include "game/obj_hud/hud_tree.h"

#include "game/scr_balance/scr_balance.h"
#include "game/scr_game/scr_game.h"
#include "game/scr_locale/scr_locale.h"

namespace obj_hud::draw {

// Gathers the frame's shared figures into one PassValues, then paints the sections from back to
// front, so whatever is drawn later covers what came before. Global flags and a few instance
// variables decide which sections appear, and each section draws itself from the same PassValues.
// The full-screen panels come last and leave the event early, which is why their order is also
// their priority.
VNL_BUILTIN(draw_set_halign, "draw_set_halign");
VNL_BUILTIN(draw_set_valign, "draw_set_valign");
VNL_BUILTIN(draw_set_font, "draw_set_font");
VNL_BUILTIN(draw_set_colour, "draw_set_colour");
VNL_BUILTIN(draw_set_alpha, "draw_set_alpha");
VNL_BUILTIN(display_get_gui_width, "display_get_gui_width");
VNL_BUILTIN(display_get_gui_height, "display_get_gui_height");
VNL_BUILTIN(clamp, "clamp");
VNL_VAR(hud_hidden);
VNL_VAR(title_open);
VNL_VAR(title_alpha);
VNL_VAR(intro_active);
VNL_VAR(pause_open);
VNL_VAR(debug_open);
VNL_VAR(logo_open);
VNL_VAR(menu_open);
VNL_VAR(cheat_timer);
VNL_VAR(cheat_text);
VNL_VAR(mycelium_points_awarded);
VNL_VAR(hud_slot_mode);
VNL_VAR(hud_credits_open);
VNL_VAR(hud_color_ink);
VNL_VAR(hud_color_dim);
VNL_VAR(hud_color_good);
VNL_VAR(hud_color_panel);
VNL_STRING(empty, "");
VNL_STRING(xp_length_step_cm, "xp_length_step_cm");

constexpr double kWhite = 16777215;

namespace {

bool Flag(const vnl::VariableRecord& global) { return vnl::Truth(vnl::GetGlobal(global)); }

}  // namespace

VNL_EVENT(obj_hud, Draw, 75) {
    VNL_LINE(1);
    // Draw state carries over from whatever drew before, so alignment and font are set afresh.
    // Zero means left and top, which makes text positions top-left corners.
    VNL_CALL(draw_set_halign, 0);
    VNL_CALL(draw_set_valign, 0);
    VNL_CALL(draw_set_font, vnl::CallScript(self, other, scr_locale::vnl_Script_ui_font_small));
    VNL_LINE(2);
    PassValues pass;
    pass.gw = VNL_CALL(display_get_gui_width);
    pass.gh = VNL_CALL(display_get_gui_height);
    pass.cm = vnl::CallScript(self, other, scr_game::vnl_Script_mycelium_cm);
    pass.step = vnl::CallScript(self, other, scr_balance::vnl_Script_bal, str_xp_length_step_cm);
    // Growth since the last awarded point. With a step of 100, 3 points awarded and 340 cm grown,
    // this is 340 - 300 = 40. If awards lag behind growth it can exceed one step: 450 cm gives
    // 150.
    pass.into = vnl::Sub(pass.cm, vnl::Mul(vnl::GetGlobal(var_mycelium_points_awarded), pass.step));
    const bool hidden = Flag(var_hud_hidden);
    VNL_LINE(3);
    if (!hidden) status::StatusBar(self, other, pass);
    VNL_LINE(4);
    if (!hidden && !Flag(var_title_open) && !Flag(var_intro_active)) tree::DrawBuildMenu(self, other);
    VNL_LINE(5);
    if (vnl::Greater(vnl::GetGlobal(var_cheat_timer), 0)) {
        VNL_CALL(draw_set_colour, vnl::Get(self, var_hud_color_good));
        // The text is opaque until the last 45 counts and then fades: a timer of 90 gives 2,
        // clamped to 1, while 9 gives 0.2. Alpha goes back to 1 afterwards, or the sections below
        // would fade too.
        VNL_CALL(draw_set_alpha, VNL_CALL(clamp, vnl::Div(vnl::GetGlobal(var_cheat_timer), 45), 0, 1));
        vnl::CallScript(self, other, text::vnl_Script_hud_text, 40, 204, vnl::GetGlobal(var_cheat_text), 1.4);
        VNL_CALL(draw_set_alpha, 1);
    }
    VNL_LINE(6);
    vnl::CallScript(self, other, scr_game::vnl_Script_tutorial_draw,
                    vnl::CallScript(self, other, build::vnl_Script_hud_upgrades_button_rect),
                    vnl::Get(self, var_hud_color_ink));
    VNL_LINE(7);
    // Tests the fading alpha rather than title_open, so the title stays on screen while it fades
    // after being closed. An open pause menu hides the title pages but keeps the vignette.
    const bool titleShown = vnl::Greater(vnl::GetGlobal(var_title_alpha), 0);
    if (titleShown) vignette::Vignette(self, other, pass);
    // The three title pages are one chain: at most one a frame.
    if (titleShown && !Flag(var_pause_open)) {
        if (vnl::NotEqual(vnl::Get(self, var_hud_slot_mode), str_empty)) {
            slots::SlotScreen(self, other, pass);
        } else if (vnl::Truth(vnl::Get(self, var_hud_credits_open))) {
            title::Credits(self, other, pass);
        } else {
            title::TitleMenu(self, other, pass);
        }
    }
    VNL_LINE(8);
    if (!hidden) {
        const vnl::Local tip = tooltip::TooltipText(self, other, pass);
        if (vnl::NotEqual(tip, str_empty)) tooltip::Tooltip(self, other, pass, tip);
    }
    VNL_LINE(9);
    // Leaving here also skips the cinematic, the tasks popup and every menu below, so none of them
    // can cover the panel.
    if (Flag(var_debug_open)) {
        debug::DebugPanel(self, other, pass);
        VNL_EXIT;
    }
    VNL_LINE(10);
    vnl::CallScript(self, other, scr_game::vnl_Script_cine_draw);
    vnl::CallScript(self, other, scr_game::vnl_Script_tasks_popup_draw, vnl::Get(self, var_hud_color_ink),
                    vnl::Get(self, var_hud_color_dim), vnl::Get(self, var_hud_color_panel));
    VNL_LINE(11);
    // Comes before the logo screen and the tree, so with several flags set only the pause menu is
    // drawn, over the cinematic and popup.
    if (Flag(var_pause_open)) {
        pause::PauseMenu(self, other, pass);
        VNL_EXIT;
    }
    if (Flag(var_logo_open)) {
        logo::Draw(self, other);
        VNL_EXIT;
    }
    VNL_LINE(12);
    // With the tree closed nothing is left to draw, so the draw state is restored here.
    if (!Flag(var_menu_open)) {
        VNL_CALL(draw_set_alpha, 1);
        VNL_CALL(draw_set_colour, kWhite);
        VNL_EXIT;
    }
    tree::DrawTree(self, other);
}

}  // namespace obj_hud::draw
