// obj_hud's Create event: every HUD variable at its start value, the
// palette, the fixed item lists and the credits table, the three layout
// records laid out once for the offsets in force, and the 45 methods bound
// to the instance in the order the rest of the object relies on.
#include "game/obj_hud/obj_hud.h"
#include "game/scr_save/scr_save.h"

namespace obj_hud::create {

// Fills the HUD instance with the state that Begin Step and Draw GUI End later read without first
// checking that it exists. Plain values go straight into variables, records are built by
// fn_NewVNLObject from a constructor row, and scripts are turned into methods by Bind. The order
// matters in two places: the layout script runs after the records and offsets have been stored,
// and hud_pause_items is filled from a list that has to be there already. Apart from the layout
// pass and the question whether a save exists, the event only stores values and calls no HUD
// script.
VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
// One VNL_VAR serves both instance variables and globals. The record holds just the name, and the
// call made with it, Set or SetGlobal, decides where the value lives. In the code below the name x
// is reached as var_x, a string as str_x and a built-in as fn_x.
VNL_VAR(depth);
VNL_VAR(hud_tree_zoom);
VNL_VAR(hud_tree_cx);
VNL_VAR(hud_tree_cy);
VNL_VAR(hud_tree_fitted);
VNL_VAR(hud_tree_fit_zoom);
VNL_VAR(hud_tree_zoom_lo);
VNL_VAR(hud_tree_fit_w);
VNL_VAR(hud_tree_fit_h);
VNL_VAR(hud_tree_bounds);
VNL_VAR(hud_tree_drag);
VNL_VAR(hud_tree_dragged);
VNL_VAR(hud_tree_drag_x);
VNL_VAR(hud_tree_drag_y);
VNL_VAR(hud_tree_press_id);
VNL_VAR(hud_tree_header_h);
VNL_VAR(hud_tree_footer_h);
VNL_VAR(hud_hover_id);
VNL_VAR(hud_pause_hover);
VNL_VAR(hud_volume_drag);
VNL_VAR(ui_capture_mouse);
VNL_VAR(right_click_used);
VNL_VAR(hud_color_ink);
VNL_VAR(hud_color_dim);
VNL_VAR(hud_color_deep);
VNL_VAR(hud_color_good);
VNL_VAR(hud_color_bad);
VNL_VAR(hud_color_gold);
VNL_VAR(hud_color_panel);
VNL_VAR(hud_ui);
VNL_VAR(hud_layout_ox);
VNL_VAR(hud_layout_by);
VNL_VAR(hud_wind_hover);
VNL_VAR(hud_points_hover);
VNL_VAR(hud_build_btn_hover);
VNL_VAR(hud_build_btn_press);
VNL_VAR(hud_upgrade_btn_hover);
VNL_VAR(hud_upgrade_btn_press);
VNL_VAR(hud_build);
VNL_VAR(hud_camnav);
VNL_VAR(hud_cam_hover);
VNL_VAR(hud_cam_press);
VNL_VAR(hud_build_open);
VNL_VAR(hud_build_slide);
VNL_VAR(hud_build_hover);
VNL_VAR(hud_place_type);
VNL_VAR(hud_place_at);
VNL_VAR(hud_pause_items_game);
VNL_VAR(hud_pause_items_title);
VNL_VAR(hud_pause_items);
VNL_VAR(hud_volume_channels);
VNL_VAR(hud_volume_labels);
VNL_VAR(hud_title_items);
VNL_VAR(hud_title_hover);
VNL_VAR(hud_credits_open);
VNL_VAR(hud_credits_back_hover);
VNL_VAR(hud_credits_columns);
VNL_VAR(hud_slot_mode);
VNL_VAR(hud_slot_hover);
VNL_VAR(hud_slot_naming);
VNL_VAR(hud_slot_metas);
VNL_VAR(hud_saves_exist);
// The methods, each bound to the variable of its name.
VNL_VAR(hud_text);
VNL_VAR(hud_fit);
VNL_VAR(hud_text_box);
VNL_VAR(hud_layout_apply);
VNL_VAR(hud_points_tab_rect);
VNL_VAR(hud_wind_tab_rect);
VNL_VAR(hud_icon_number);
VNL_VAR(hud_draw_button);
VNL_VAR(hud_cam_sprite);
VNL_VAR(hud_cam_x);
VNL_VAR(hud_cam_pick);
VNL_VAR(hud_cam_draw);
VNL_VAR(hud_build_types);
VNL_VAR(hud_build_slot_step);
VNL_VAR(hud_build_slot_rect);
VNL_VAR(hud_build_mouse_over);
VNL_VAR(hud_build_close);
VNL_VAR(hud_upgrades_button_rect);
VNL_VAR(hud_upgrades_button_over);
VNL_VAR(hud_pause_cy);
VNL_VAR(hud_pause_item_disabled);
VNL_VAR(hud_credits_top);
VNL_VAR(hud_credits_back_rect);
VNL_VAR(hud_slot_open);
VNL_VAR(hud_slot_close);
VNL_VAR(hud_slot_button_rect);
VNL_VAR(hud_slot_label);
VNL_VAR(hud_title_item_disabled);
VNL_VAR(hud_title_button_rect);
VNL_VAR(hud_volume_slider_rect);
VNL_VAR(hud_pause_button_rect);
VNL_VAR(hud_close_button_rect);
VNL_VAR(hud_recentre_button_rect);
VNL_VAR(hud_logo_button_rect);
VNL_VAR(hud_logo_reroll_rect);
VNL_VAR(hud_logo_clear_rect);
VNL_VAR(hud_tree_canvas);
VNL_VAR(hud_tree_world);
VNL_VAR(hud_tree_screen);
VNL_VAR(hud_tree_label_back);
VNL_VAR(hud_tree_radius);
VNL_VAR(hud_tree_fit);
VNL_VAR(hud_tree_text_scale);
VNL_VAR(hud_tree_clamp_view);
VNL_VAR(hud_tree_pick);
VNL_STRING(empty, "");
VNL_STRING(resume, "resume");
VNL_STRING(display_mode, "display_mode");
VNL_STRING(window_size, "window_size");
VNL_STRING(units, "units");
VNL_STRING(language, "language");
VNL_STRING(main_menu, "main_menu");
VNL_STRING(quit, "quit");
VNL_STRING(sfx, "sfx");
VNL_STRING(music, "music");
VNL_STRING(volume_sfx, "volume_sfx");
VNL_STRING(volume_music, "volume_music");
VNL_STRING(new_game, "new_game");
VNL_STRING(load_game, "load_game");
VNL_STRING(settings, "settings");
VNL_STRING(credits, "credits");
VNL_STRING(exit, "exit");
VNL_STRING(credits_vorrin_hask, "credits_vorrin_hask");
VNL_STRING(credits_tqv_qa, "credits_tqv_qa");
VNL_STRING(credits_art_ui, "credits_art_ui");
VNL_STRING(credits_forest_assets, "credits_forest_assets");
// The names under the credits' headings.
VNL_STRING(name_lead, "Mara Vessel");
VNL_STRING(name_code, "Tobin Arkwell");
VNL_STRING(name_qa, "Ilse Draeven");
VNL_STRING(name_art_1, "Petra Lunn");
VNL_STRING(name_art_2, "Osk Haldane");
VNL_STRING(name_art_3, "Wren Callow");
VNL_STRING(name_art_4, "Juno Terral");
VNL_STRING(name_assets, "Fennick Moor");

namespace {

// Stores fn as a method tied to self, so a call through the variable runs with this HUD as its
// instance, whoever makes the call. Calls that pass the script function to CallScript directly, as
// the layout pass below does, bypass the variable, so putting another method in it would not
// change them.
void Bind(CInstance* self, const vnl::VariableRecord& var, CompiledScriptFn fn) { vnl::Set(self, var, vnl::Method(self, fn)); }

}  // namespace

// A variable that Begin Step or Draw GUI End reads needs its start value here, because the first
// of those events already compares, counts down or draws with it.
VNL_EVENT(obj_hud, Create, 0) {
    VNL_LINE(1);
    vnl::Set(self, var_depth, -1000);
    VNL_LINE(2);
    vnl::Set(self, var_hud_tree_zoom, 1);
    vnl::Set(self, var_hud_tree_cx, 0);
    vnl::Set(self, var_hud_tree_cy, 0);
    vnl::Set(self, var_hud_tree_fitted, false);
    vnl::Set(self, var_hud_tree_fit_zoom, 1);
    vnl::Set(self, var_hud_tree_zoom_lo, 0.25);
    vnl::Set(self, var_hud_tree_fit_w, 0);
    vnl::Set(self, var_hud_tree_fit_h, 0);
    // The bounds start as a real HudRect of zeros rather than as no value, so code that reads a
    // field of the record finds a number even before bounds have been worked out.
    vnl::Set(self, var_hud_tree_bounds, vnl::New(self, other, fn_NewVNLObject, text::row_HudRect, 0, 0, 0, 0));
    vnl::Set(self, var_hud_tree_drag, false);
    vnl::Set(self, var_hud_tree_dragged, false);
    vnl::Set(self, var_hud_tree_drag_x, 0);
    vnl::Set(self, var_hud_tree_drag_y, 0);
    vnl::Set(self, var_hud_tree_press_id, str_empty);
    vnl::Set(self, var_hud_tree_header_h, 104);
    vnl::Set(self, var_hud_tree_footer_h, 72);
    VNL_LINE(3);
    vnl::Set(self, var_hud_hover_id, str_empty);
    // Row hovers count from 0, so -1 is the value for no row. Begin Step puts this one back to -1
    // every frame before any screen handles input.
    vnl::Set(self, var_hud_pause_hover, -1);
    vnl::Set(self, var_hud_volume_drag, -1);
    // These two are globals, unlike the rest of the state here, because they carry the HUD's
    // answer about the mouse to other objects. Begin Step writes both again every frame, so false
    // only has to hold until it first runs.
    vnl::SetGlobal(var_ui_capture_mouse, false);
    vnl::SetGlobal(var_right_click_used, false);
    VNL_LINE(4);
    // The engine packs a colour as blue * 65536 + green * 256 + red, so pure red is 255 and pure
    // blue is 16711680. A hex colour written red first must have its outer two bytes swapped
    // before it is put here.
    vnl::Set(self, var_hud_color_ink, 14873582);
    vnl::Set(self, var_hud_color_dim, 8689804);
    vnl::Set(self, var_hud_color_deep, 4609098);
    vnl::Set(self, var_hud_color_good, 9098922);
    vnl::Set(self, var_hud_color_bad, 6846166);
    vnl::Set(self, var_hud_color_gold, 7914718);
    vnl::Set(self, var_hud_color_panel, 1185298);
    VNL_LINE(5);
    Bind(self, var_hud_text, text::vnl_Script_hud_text);
    Bind(self, var_hud_fit, text::vnl_Script_hud_fit);
    Bind(self, var_hud_text_box, text::vnl_Script_hud_text_box);
    VNL_LINE(6);
    // The arguments are only what the record is built with. The layout script works on the
    // finished record, once below and again at the start of every Begin Step, so a position
    // written into it by hand from elsewhere may not last beyond a frame.
    vnl::Set(self, var_hud_ui, vnl::New(self, other, fn_NewVNLObject, layout::row_HudLayout, -32, -32, -192));
    vnl::Set(self, var_hud_layout_ox, 0);
    vnl::Set(self, var_hud_layout_by, 0);
    Bind(self, var_hud_layout_apply, layout::vnl_Script_hud_layout_apply);
    VNL_LINE(7);
    vnl::Set(self, var_hud_wind_hover, false);
    vnl::Set(self, var_hud_points_hover, false);
    Bind(self, var_hud_points_tab_rect, layout::vnl_Script_hud_points_tab_rect);
    Bind(self, var_hud_wind_tab_rect, layout::vnl_Script_hud_wind_tab_rect);
    Bind(self, var_hud_icon_number, layout::vnl_Script_hud_icon_number);
    VNL_LINE(8);
    vnl::Set(self, var_hud_build_btn_hover, false);
    // The press values are countdowns, not flags. Begin Step lowers them by one a frame and stops
    // at 0, so 0 is the state at rest.
    vnl::Set(self, var_hud_build_btn_press, 0);
    vnl::Set(self, var_hud_upgrade_btn_hover, false);
    vnl::Set(self, var_hud_upgrade_btn_press, 0);
    Bind(self, var_hud_draw_button, layout::vnl_Script_hud_draw_button);
    VNL_LINE(9);
    vnl::Set(self, var_hud_build, vnl::New(self, other, fn_NewVNLObject, build::row_HudBuildLayout, -10));
    vnl::Set(self, var_hud_camnav, vnl::New(self, other, fn_NewVNLObject, build::row_HudCamNavLayout));
    vnl::Set(self, var_hud_cam_hover, -1);
    // One countdown for each camera button. Begin Step walks indices 0 to 2 with a fixed bound, so
    // the array must keep at least three entries, and a fourth button would need both the array
    // and that loop extended.
    vnl::Set(self, var_hud_cam_press, vnl::Array(self, 0, 0, 0));
    Bind(self, var_hud_cam_sprite, build::vnl_Script_hud_cam_sprite);
    Bind(self, var_hud_cam_x, build::vnl_Script_hud_cam_x);
    Bind(self, var_hud_cam_pick, build::vnl_Script_hud_cam_pick);
    Bind(self, var_hud_cam_draw, build::vnl_Script_hud_cam_draw);
    VNL_LINE(10);
    // This has to stay below the creation of hud_ui, hud_build and hud_camnav and the two layout
    // offsets, since the script lays out records that must already exist. Running it here means
    // the records hold usable positions even if something asks for them before the first Begin
    // Step.
    vnl::CallScript(self, other, layout::vnl_Script_hud_layout_apply);
    VNL_LINE(11);
    vnl::Set(self, var_hud_build_open, false);
    vnl::Set(self, var_hud_build_slide, 0);
    vnl::Set(self, var_hud_build_hover, -1);
    // A value of 0 or more means a type is being placed: Begin Step then claims the mouse for the
    // interface while the HUD is shown, and Escape closes the build menu. Type 0 is therefore a
    // valid choice, and a plain truth test on this variable would miss it.
    vnl::Set(self, var_hud_place_type, -1);
    vnl::Set(self, var_hud_place_at, vnl::Local());
    Bind(self, var_hud_build_types, build::vnl_Script_hud_build_types);
    Bind(self, var_hud_build_slot_step, build::vnl_Script_hud_build_slot_step);
    Bind(self, var_hud_build_slot_rect, build::vnl_Script_hud_build_slot_rect);
    Bind(self, var_hud_build_mouse_over, build::vnl_Script_hud_build_mouse_over);
    Bind(self, var_hud_build_close, build::vnl_Script_hud_build_close);
    Bind(self, var_hud_upgrades_button_rect, build::vnl_Script_hud_upgrades_button_rect);
    Bind(self, var_hud_upgrades_button_over, build::vnl_Script_hud_upgrades_button_over);
    VNL_LINE(12);
    // The title list is this one without main_menu, so rows after language shift up by one: index
    // 5 is main_menu here but quit there, and quit is index 6 here. A row index therefore has
    // meaning only together with the list currently in hud_pause_items, which Begin Step picks
    // again each frame from title_open.
    vnl::Set(self, var_hud_pause_items_game,
             vnl::Array(self, str_resume, str_display_mode, str_window_size, str_units, str_language, str_main_menu, str_quit));
    vnl::Set(self, var_hud_pause_items_title,
             vnl::Array(self, str_resume, str_display_mode, str_window_size, str_units, str_language, str_quit));
    // The very array of the game list, not a copy.
    vnl::Set(self, var_hud_pause_items, vnl::Get(self, var_hud_pause_items_game));
    Bind(self, var_hud_pause_cy, menus::vnl_Script_hud_pause_cy);
    Bind(self, var_hud_pause_item_disabled, menus::vnl_Script_hud_pause_item_disabled);
    // Kept in the same order as hud_volume_labels further down: index 0 is sound effects and index
    // 1 is music in both. A channel added to one list needs its label at the same index in the
    // other.
    vnl::Set(self, var_hud_volume_channels, vnl::Array(self, str_sfx, str_music));
    VNL_LINE(13);
    vnl::Set(self, var_hud_title_items, vnl::Array(self, str_new_game, str_load_game, str_settings, str_credits, str_exit));
    vnl::Set(self, var_hud_title_hover, -1);
    VNL_LINE(14);
    vnl::Set(self, var_hud_credits_open, false);
    vnl::Set(self, var_hud_credits_back_hover, false);
    // Two columns of [heading key, [names]] sections; each section goes into
    // the table as soon as it is made, where the collector sees it.
    vnl::Set(self, var_hud_credits_columns, vnl::Array(self, vnl::Array(self), vnl::Array(self)));
    // The two indices are column, then section. Each column starts empty and is filled from 0
    // upwards, so no write leaves a gap. Afterwards [1][0] holds the art heading with its four
    // names, and [1][1] the assets heading with a list of one. A single name still sits in its own
    // array, so every section has the same shape.
    vnl::SetItem2(self, var_hud_credits_columns, 0, 0,
                  vnl::Array(self, str_credits_vorrin_hask, vnl::Array(self, str_name_lead, str_name_code)));
    vnl::SetItem2(self, var_hud_credits_columns, 0, 1, vnl::Array(self, str_credits_tqv_qa, vnl::Array(self, str_name_qa)));
    vnl::SetItem2(self, var_hud_credits_columns, 1, 0,
                  vnl::Array(self, str_credits_art_ui,
                             vnl::Array(self, str_name_art_1, str_name_art_2, str_name_art_3, str_name_art_4)));
    vnl::SetItem2(self, var_hud_credits_columns, 1, 1,
                  vnl::Array(self, str_credits_forest_assets, vnl::Array(self, str_name_assets)));
    Bind(self, var_hud_credits_top, menus::vnl_Script_hud_credits_top);
    Bind(self, var_hud_credits_back_rect, menus::vnl_Script_hud_credits_back_rect);
    VNL_LINE(15);
    // The slot picker counts as open whenever this differs from str_empty, and both the input and
    // the draw event test it that way. There is no separate open flag to keep in step.
    vnl::Set(self, var_hud_slot_mode, str_empty);
    vnl::Set(self, var_hud_slot_hover, -1);
    // While this is 0 or more a slot is being named, and the first Escape ends the naming instead
    // of closing the picker.
    vnl::Set(self, var_hud_slot_naming, -1);
    vnl::Set(self, var_hud_slot_metas, vnl::Array(self));
    Bind(self, var_hud_slot_open, menus::vnl_Script_hud_slot_open);
    Bind(self, var_hud_slot_close, menus::vnl_Script_hud_slot_close);
    Bind(self, var_hud_slot_button_rect, menus::vnl_Script_hud_slot_button_rect);
    Bind(self, var_hud_slot_label, menus::vnl_Script_hud_slot_label);
    VNL_LINE(16);
    // Truth and Bool reduce whatever the script returns to a plain boolean. The answer is taken
    // once, at creation, so a save written or deleted later does not show in this variable until
    // it is set again.
    vnl::Set(self, var_hud_saves_exist,
             vnl::Bool(vnl::Truth(vnl::CallScript(self, other, scr_save::vnl_Script_save_any_exists))));
    Bind(self, var_hud_title_item_disabled, menus::vnl_Script_hud_title_item_disabled);
    Bind(self, var_hud_title_button_rect, menus::vnl_Script_hud_title_button_rect);
    VNL_LINE(17);
    vnl::Set(self, var_hud_volume_labels, vnl::Array(self, str_volume_sfx, str_volume_music));
    Bind(self, var_hud_volume_slider_rect, menus::vnl_Script_hud_volume_slider_rect);
    Bind(self, var_hud_pause_button_rect, menus::vnl_Script_hud_pause_button_rect);
    Bind(self, var_hud_close_button_rect, menus::vnl_Script_hud_close_button_rect);
    Bind(self, var_hud_recentre_button_rect, menus::vnl_Script_hud_recentre_button_rect);
    Bind(self, var_hud_logo_button_rect, menus::vnl_Script_hud_logo_button_rect);
    Bind(self, var_hud_logo_reroll_rect, menus::vnl_Script_hud_logo_reroll_rect);
    Bind(self, var_hud_logo_clear_rect, menus::vnl_Script_hud_logo_clear_rect);
    VNL_LINE(18);
    // The tree methods work on the view variables set at the top of this event. Nothing in the
    // event calls them, so binding them last is enough.
    Bind(self, var_hud_tree_canvas, tree::vnl_Script_hud_tree_canvas);
    Bind(self, var_hud_tree_world, tree::vnl_Script_hud_tree_world);
    Bind(self, var_hud_tree_screen, tree::vnl_Script_hud_tree_screen);
    Bind(self, var_hud_tree_label_back, tree::vnl_Script_hud_tree_label_back);
    Bind(self, var_hud_tree_radius, tree::vnl_Script_hud_tree_radius);
    Bind(self, var_hud_tree_fit, tree::vnl_Script_hud_tree_fit);
    Bind(self, var_hud_tree_text_scale, tree::vnl_Script_hud_tree_text_scale);
    Bind(self, var_hud_tree_clamp_view, tree::vnl_Script_hud_tree_clamp_view);
    Bind(self, var_hud_tree_pick, tree::vnl_Script_hud_tree_pick);
}

}  // namespace obj_hud::create
