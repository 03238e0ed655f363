// obj_hud: the status bar along the top of the screen: the tabs and the bar,
// the upgrades button, the mycelium's length with its unit, food and water,
// the cave perk icons, the tasks panel, the cave popups and animal markers
// (with a forest controller), the upgrade points and the wind arrows.
#include "game/obj_hud/obj_hud.h"

#include "game/scr_game/scr_game_progression.h"
#include "game/scr_life/scr_life_crows.h"
#include "game/scr_locale/scr_locale.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world_chunks.h"
#include "game/scr_world/scr_world_capture.h"
#include "game/scr_world/scr_world_details.h"
#include "game/scr_world/scr_world_draw.h"

namespace obj_hud::status {

// Places everything from one layout struct, hud_ui, whose members hold positions and scales, and
// takes most of the values shown from globals. StatusBar works through numbered steps; Sprite,
// Text and Counter turn a placement and a value into a draw call, while the icons, tasks, popups
// and markers are left to scripts of other sections. Font, alignment and colour are shared with
// those scripts, so the steps after them set this state again instead of relying on what came
// before. The sequence also fixes what covers what.
VNL_BUILTIN(draw_sprite_ext, "draw_sprite_ext");
VNL_BUILTIN(draw_set_font, "draw_set_font");
VNL_BUILTIN(draw_set_halign, "draw_set_halign");
VNL_BUILTIN(draw_set_valign, "draw_set_valign");
VNL_BUILTIN(draw_set_colour, "draw_set_colour");
VNL_BUILTIN(sprite_get_width, "sprite_get_width");
VNL_BUILTIN(string_width, "string_width");
VNL_BUILTIN(string, "string");
VNL_BUILTIN(round, "round");
VNL_BUILTIN(instance_exists, "instance_exists");
VNL_VAR(hud_ui);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(scale);
VNL_VAR(wind_tab);
VNL_VAR(upgrade_tab);
VNL_VAR(bar);
VNL_VAR(upgrade_icon);
VNL_VAR(food_icon);
VNL_VAR(water_icon);
VNL_VAR(upgrade_button);
VNL_VAR(length_x);
VNL_VAR(text_y);
VNL_VAR(side_scale);
VNL_VAR(length_scale);
VNL_VAR(unit_scale);
VNL_VAR(unit_gap);
VNL_VAR(points_x);
VNL_VAR(points_y);
VNL_VAR(points_scale);
VNL_VAR(wind_x);
VNL_VAR(wind_y);
VNL_VAR(wind_scale);
VNL_VAR(hud_upgrade_btn_hover);
VNL_VAR(hud_upgrade_btn_press);
VNL_VAR(hud_color_ink);
VNL_VAR(hud_color_dim);
VNL_VAR(hud_color_good);
VNL_VAR(hud_color_panel);
VNL_VAR(units_imperial);
VNL_VAR(food);
VNL_VAR(upgrade_points);
VNL_VAR(wind_speed);
VNL_VAR(wind_dir);
VNL_VAR(ui_ox);
VNL_VAR(intro_active);
VNL_VAR(camera_view_x);
VNL_VAR(camera_view_y);
VNL_VAR(camera_width);
VNL_VAR(camera_height);
VNL_STRING(empty, "");
VNL_STRING(hud_in, "hud_in");
VNL_STRING(hud_cm, "hud_cm");
VNL_STRING(cave_icons_x, "cave_icons_x");
VNL_STRING(cave_icons_y, "cave_icons_y");
VNL_STRING(left, "<");
VNL_STRING(right, ">");

constexpr double kWhite = 16777215;
// An object index, used both to ask whether an instance exists and as the target to read its
// variables from. Objects and sprites are numbered separately, so the food sprite's 0 does not
// clash with it.
constexpr int kObjForestController = 0;
constexpr int kSpriteFood = 0, kSpriteTab = 149, kSpriteUpgradesButton = 150, kSpriteUpgradesButtonHover = 151,
              kSpriteUpgradeIcon = 152, kSpriteBar = 153, kSpriteWater = 158;

namespace {

// Expects a placement struct with x, y and scale. One scale serves both axes, and the white tint
// at alpha 1 leaves the sprite's own colours as they are.
void Sprite(CInstance* self, CInstance* other, int sprite, const vnl::Local& placement) {
    const vnl::Local s = vnl::GetOn(placement, var_scale);
    VNL_CALL(draw_sprite_ext, sprite, 0, vnl::GetOn(placement, var_x), vnl::GetOn(placement, var_y), s, s, 0, kWhite, 1);
}

void Text(CInstance* self, CInstance* other, const vnl::Local& x, const vnl::Local& y, const vnl::Local& text,
          const vnl::Local& scale) {
    vnl::CallScript(self, other, text::vnl_Script_hud_text, x, y, text, scale);
}

vnl::Local Colour(CInstance* self, const vnl::VariableRecord& c) { return vnl::Get(self, c); }

// An icon counter centred on the middle of its icon's place.
void Counter(CInstance* self, CInstance* other, int sprite, const vnl::Local& placement, const vnl::Local& text,
             const vnl::Local& u) {
    const vnl::Local s = vnl::GetOn(placement, var_scale);
    // The place's x is taken as the icon's left edge, and half the scaled width is added: x = 100
    // with a 64 px sprite at 0.5 gives 116.
    const vnl::Local cx = vnl::Add(vnl::GetOn(placement, var_x), vnl::Mul(vnl::Mul(VNL_CALL(sprite_get_width, sprite), s), 0.5));
    // The height comes from the bar's common text_y and not from the placement, which keeps the
    // counters on one line with the length.
    vnl::CallScript(self, other, layout::vnl_Script_hud_icon_number, sprite, cx, vnl::GetOn(u, var_text_y), s, text,
                    vnl::GetOn(u, var_side_scale));
}

}  // namespace

void StatusBar(CInstance* self, CInstance* other, const PassValues& pass) {
    CallStackScope frame("obj_hud status bar", 1);
    const vnl::Local u = vnl::Get(self, var_hud_ui);
    // Kept in a local because the same font is set again after each group of outside drawing
    // scripts.
    const vnl::Local font = vnl::CallScript(self, other, scr_locale::vnl_Script_ui_font);
    // 1. The frame: both tabs, then the bar over their tops, then the icon.
    Sprite(self, other, kSpriteTab, vnl::GetOn(u, var_wind_tab));
    Sprite(self, other, kSpriteTab, vnl::GetOn(u, var_upgrade_tab));
    Sprite(self, other, kSpriteBar, vnl::GetOn(u, var_bar));
    Sprite(self, other, kSpriteUpgradeIcon, vnl::GetOn(u, var_upgrade_icon));
    // 2. The upgrades button.
    const vnl::Local button = vnl::GetOn(u, var_upgrade_button);
    // Both sprites are handed over with the hover and press values, so the button's look is chosen
    // in that script and not here.
    vnl::CallScript(self, other, layout::vnl_Script_hud_draw_button, kSpriteUpgradesButton, kSpriteUpgradesButtonHover,
                    vnl::GetOn(button, var_x), vnl::GetOn(button, var_y), vnl::Get(self, var_hud_upgrade_btn_hover),
                    vnl::Get(self, var_hud_upgrade_btn_press));
    // 3. The length and its unit, centred together on length_x.
    VNL_CALL(draw_set_font, font);
    VNL_CALL(draw_set_valign, 1);
    VNL_CALL(draw_set_colour, Colour(self, var_hud_color_ink));
    const bool imperial = vnl::Truth(vnl::GetGlobal(var_units_imperial));
    // pass.cm is in centimetres and an inch is 2.54 of them: 100 shows as "100", or as "39" in
    // imperial units. Rounding comes after the conversion, so its error does not grow.
    const vnl::Local number = VNL_CALL(string, VNL_CALL(round, imperial ? vnl::Div(pass.cm, 2.54) : vnl::Value(pass.cm)));
    const vnl::Local unit = vnl::CallScript(self, other, scr_locale::vnl_Script_loc, imperial ? str_hud_in : str_hud_cm);
    // string_width measures at scale 1 in the current font, so the font must already be set, and
    // each part is multiplied by the scale it will be drawn at.
    const vnl::Local lw = vnl::Mul(VNL_CALL(string_width, number), vnl::GetOn(u, var_length_scale));
    const vnl::Local uw = vnl::Mul(VNL_CALL(string_width, unit), vnl::GetOn(u, var_unit_scale));
    const vnl::Local gap = vnl::GetOn(u, var_unit_gap);
    // Half of the whole run goes to the left of length_x. With lw = 80, gap = 6, uw = 34 and
    // length_x = 500 the number starts at 440, the unit at 526, and the run ends at 560.
    const vnl::Local lx = vnl::Sub(vnl::GetOn(u, var_length_x), vnl::Mul(vnl::Add(vnl::Add(lw, gap), uw), 0.5));
    const vnl::Local ty = vnl::GetOn(u, var_text_y);
    // lx is a left edge, so left alignment is required here; centred text would undo the sum
    // above.
    VNL_CALL(draw_set_halign, 0);
    Text(self, other, lx, ty, number, vnl::GetOn(u, var_length_scale));
    VNL_CALL(draw_set_colour, Colour(self, var_hud_color_dim));
    // Both texts are aligned by their middles, so the 4 px lowers the unit against the number's
    // centre line.
    Text(self, other, vnl::Add(vnl::Add(lx, lw), gap), vnl::Add(ty, 4), unit, vnl::GetOn(u, var_unit_scale));
    // Dim was meant for the unit alone; the counters start from ink again.
    VNL_CALL(draw_set_colour, Colour(self, var_hud_color_ink));
    // 4. Food and water.
    Counter(self, other, kSpriteFood, vnl::GetOn(u, var_food_icon), VNL_CALL(string, vnl::GetGlobal(var_food)), u);
    // Water is rounded to a whole number before it becomes text, while food is turned into text as
    // it is held.
    Counter(self, other, kSpriteWater, vnl::GetOn(u, var_water_icon),
            VNL_CALL(string, VNL_CALL(round, vnl::CallScript(self, other, scr_world::vnl_Script_water_shown))), u);
    // 5, 6. Cave perk icons, the tasks panel.
    const vnl::Local iconsX =
        vnl::Add(vnl::GetGlobal(var_ui_ox), vnl::CallScript(self, other, scr_visual::vnl_Script_vis, str_cave_icons_x));
    // The horizontal place is shifted by the global ui_ox and the vertical one is not: an offset
    // of 40 and a cave_icons_x of 200 give 240.
    vnl::CallScript(self, other, scr_world::vnl_Script_cave_perk_icons_draw, iconsX,
                    vnl::CallScript(self, other, scr_visual::vnl_Script_vis, str_cave_icons_y));
    // The panel is given this instance's own colours, in the order ink, dim, good, panel.
    vnl::CallScript(self, other, scr_game::vnl_Script_tasks_draw, Colour(self, var_hud_color_ink),
                    Colour(self, var_hud_color_dim), Colour(self, var_hud_color_good), Colour(self, var_hud_color_panel));
    // 7, 8. Cave popups and (outside the intro) animal markers, in the view
    // of the forest controller.
    VNL_CALL(draw_set_font, font);
    VNL_CALL(draw_set_valign, 1);
    VNL_CALL(draw_set_halign, 1);
    VNL_CALL(draw_set_colour, Colour(self, var_hud_color_ink));
    // The camera values are read from the controller, so without an instance of it there is
    // nothing to read and both drawings are skipped.
    if (vnl::Truth(VNL_CALL(instance_exists, kObjForestController))) {
        const vnl::Local vx = vnl::GetOn(kObjForestController, var_camera_view_x);
        const vnl::Local vy = vnl::GetOn(kObjForestController, var_camera_view_y);
        vnl::CallScript(self, other, scr_world::vnl_Script_cave_popups_draw, vx, vy);
        // The intro holds back the markers only; cave popups are still drawn during it.
        if (!vnl::Truth(vnl::GetGlobal(var_intro_active))) {
            vnl::CallScript(self, other, scr_life::vnl_Script_animal_markers_draw, vx, vy,
                            vnl::GetOn(kObjForestController, var_camera_width),
                            vnl::GetOn(kObjForestController, var_camera_height));
        }
    }
    // 9, 10. The upgrade points, in the good colour while there are any.
    VNL_CALL(draw_set_font, font);
    // The popup and marker scripts ran in between, so font and alignment are set anew before the
    // points are written.
    VNL_CALL(draw_set_valign, 1);
    VNL_CALL(draw_set_colour, Colour(self, var_hud_color_ink));
    // With left alignment points_x is the text's start, and more digits grow to the right.
    VNL_CALL(draw_set_halign, 0);
    const vnl::Local points = vnl::GetGlobal(var_upgrade_points);
    VNL_CALL(draw_set_colour, Colour(self, vnl::Greater(points, 0) ? var_hud_color_good : var_hud_color_ink));
    Text(self, other, vnl::GetOn(u, var_points_x), vnl::GetOn(u, var_points_y), VNL_CALL(string, points),
         vnl::GetOn(u, var_points_scale));
    // 11. The wind: one arrow for each whole number below wind_speed.
    vnl::Local arrows = vnl::Value(str_empty);
    // A fraction adds an arrow: 2.5 lets 0, 1 and 2 through and gives three, while 2 gives two.
    // Zero or a negative speed gives none.
    const vnl::Local speed = vnl::GetGlobal(var_wind_speed);
    // Only a negative direction points left; zero counts as right.
    const bool leftward = vnl::Less(vnl::GetGlobal(var_wind_dir), 0);
    // At most 64 arrows, whatever the speed holds.
    for (vnl::Local i = 0; vnl::Less(i, speed) && vnl::Less(i, 64); vnl::Inc(i))
        arrows = vnl::Add(arrows, leftward ? str_left : str_right);
    // The points may have left the good colour in force, which would tint the arrows.
    VNL_CALL(draw_set_colour, Colour(self, var_hud_color_ink));
    // Centred on wind_x, so the row of arrows spreads evenly to both sides as the wind rises.
    VNL_CALL(draw_set_halign, 1);
    Text(self, other, vnl::GetOn(u, var_wind_x), vnl::GetOn(u, var_wind_y), arrows, vnl::GetOn(u, var_wind_scale));
    // 12. The resting state.
    VNL_CALL(draw_set_font, vnl::CallScript(self, other, scr_locale::vnl_Script_ui_font_small));
    // Left and top are what code such as PauseMenu counts on when it centres its labels by hand.
    VNL_CALL(draw_set_halign, 0);
    VNL_CALL(draw_set_valign, 0);
}

}  // namespace obj_hud::status
