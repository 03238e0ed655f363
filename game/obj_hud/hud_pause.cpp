// obj_hud: the pause and settings menu: the screen dimmed, two volume
// sliders (label, percentage, bar filled to the knob), then the column of
// buttons with the current setting after the label for language, units,
// display mode and window size. It ends the pass at alpha 1 and white.
#include "game/obj_hud/obj_hud.h"

#include "game/scr_audio/scr_audio.h"
#include "game/scr_game/scr_game_display.h"
#include "game/scr_locale/scr_locale.h"
#include "game/scr_locale/scr_locale_fonts.h"

namespace obj_hud::pause {

// Draws the menu afresh on each pass: PauseMenu reads the instance's hud_ variables, asks the
// menus scripts for the rectangle of slider or button i, and draws from those numbers without
// writing any of the variables back. SettingText supplies the part after a button's label, and
// both lean on Loc for wording and Length for counts. Font, colour and alpha are shared drawing
// state, so each step sets what it needs just before it draws. The order of the draw calls is also
// the stacking order.
VNL_BUILTIN(draw_set_font, "draw_set_font");
VNL_BUILTIN(draw_set_colour, "draw_set_colour");
VNL_BUILTIN(draw_set_alpha, "draw_set_alpha");
VNL_BUILTIN(draw_rectangle, "draw_rectangle");
VNL_BUILTIN(string_width, "string_width");
VNL_BUILTIN(string_height, "string_height");
VNL_BUILTIN(string, "string");
VNL_BUILTIN(round, "round");
VNL_BUILTIN(min, "min");
VNL_BUILTIN(max, "max");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(is_array, "is_array");
VNL_VAR(hud_volume_channels);
VNL_VAR(hud_volume_labels);
VNL_VAR(hud_volume_drag);
VNL_VAR(hud_pause_items);
VNL_VAR(hud_pause_hover);
VNL_VAR(hud_color_ink);
VNL_VAR(hud_color_dim);
VNL_VAR(hud_color_good);
VNL_VAR(hud_color_panel);
VNL_VAR(units_imperial);
VNL_VAR(display_fullscreen);
VNL_VAR(x1);
VNL_VAR(y1);
VNL_VAR(x2);
VNL_VAR(y2);
VNL_STRING(percent, "%");
VNL_STRING(colon, ": ");
VNL_STRING(times, "x");
VNL_STRING(button_prefix, "button_");
VNL_STRING(language, "language");
VNL_STRING(units, "units");
VNL_STRING(display_mode, "display_mode");
VNL_STRING(window_size, "window_size");
VNL_STRING(language_name, "language_name");
VNL_STRING(units_imperial, "units_imperial");
VNL_STRING(units_metric, "units_metric");
VNL_STRING(display_fullscreen, "display_fullscreen");
VNL_STRING(display_windowed, "display_windowed");

constexpr double kWhite = 16777215;

namespace {

vnl::Local Loc(CInstance* self, CInstance* other, const RValue& key) {
    return vnl::CallScript(self, other, scr_locale::vnl_Script_loc, key);
}

// A value that is not an array counts as length 0, so a loop over an unset or wrong variable runs
// zero times and array_length is asked only about real arrays.
double Length(CInstance* self, CInstance* other, const RValue& v) {
    return vnl::Truth(VNL_CALL(is_array, v)) ? vnl::Real(VNL_CALL(array_length, v)) : 0;
}

// The current value a setting's button shows after its label; undefined for
// the buttons that show none.
vnl::Local SettingText(CInstance* self, CInstance* other, const RValue& item) {
    // The item strings double as selectors here and as the tail of the label key in PauseMenu, so
    // renaming one affects both places.
    if (vnl::Equal(item, str_language)) return Loc(self, other, str_language_name);
    if (vnl::Equal(item, str_units)) {
        return Loc(self, other, vnl::Truth(vnl::GetGlobal(var_units_imperial)) ? str_units_imperial : str_units_metric);
    }
    if (vnl::Equal(item, str_display_mode)) {
        return Loc(self, other,
                   vnl::Truth(vnl::GetGlobal(var_display_fullscreen)) ? str_display_fullscreen : str_display_windowed);
    }
    if (vnl::Equal(item, str_window_size)) {
        const vnl::Local ws = vnl::CallScript(self, other, scr_game::display::vnl_Script_display_window_size);
        // Anything but an array of two or more entries gives undefined, and the button then shows
        // its bare label. A result of [1280, 720] becomes "1280x720".
        if (Length(self, other, ws) < 2) return {};
        return vnl::Add(vnl::Add(VNL_CALL(string, vnl::Item(ws, 0)), str_times), VNL_CALL(string, vnl::Item(ws, 1)));
    }
    return {};
}

}  // namespace

void PauseMenu(CInstance* self, CInstance* other, const PassValues& pass) {
    CallStackScope frame("obj_hud pause menu", 1);
    // The font has to be in force before the button loop, because string_width and string_height
    // measure in the current font.
    VNL_CALL(draw_set_font, vnl::CallScript(self, other, scr_locale::fonts::vnl_Script_ui_font_small));
    VNL_CALL(draw_set_colour, 0);
    // Black at 0.68 leaves 32 percent of the picture underneath visible.
    VNL_CALL(draw_set_alpha, 0.68);
    VNL_CALL(draw_rectangle, 0, 0, pass.gw, pass.gh, false);
    // The slider loop sets colours but no alpha, so without this its bars would be blended at 0.68
    // too.
    VNL_CALL(draw_set_alpha, 1);

    const vnl::Local ink = vnl::Get(self, var_hud_color_ink), dim = vnl::Get(self, var_hud_color_dim);
    const vnl::Local panel = vnl::Get(self, var_hud_color_panel);
    const vnl::Local channels = vnl::Get(self, var_hud_volume_channels);
    const vnl::Local labels = vnl::Get(self, var_hud_volume_labels);
    // Compared with each slider's index below; a value equal to none of them leaves every outline
    // and knob dim.
    const vnl::Local drag = vnl::Get(self, var_hud_volume_drag);
    const double sliders = Length(self, other, channels);
    for (int i = 0; i < sliders; ++i) {
        VNL_LINE(2);
        const vnl::Local r = vnl::CallScript(self, other, menus::vnl_Script_hud_volume_slider_rect, i);
        const vnl::Local x1 = vnl::GetOn(r, var_x1), y1 = vnl::GetOn(r, var_y1);
        const vnl::Local x2 = vnl::GetOn(r, var_x2), y2 = vnl::GetOn(r, var_y2);
        const vnl::Local v = vnl::CallScript(self, other, scr_audio::vnl_Script_audio_get_volume, vnl::Item(channels, i));
        // The knob sits at the volume's share of the bar: x1 = 100, x2 = 300 and v = 0.25 give
        // 150. It stays on the bar as long as v lies between 0 and 1.
        const vnl::Local kx = vnl::Add(x1, vnl::Mul(vnl::Sub(x2, x1), v));
        VNL_CALL(draw_set_colour, dim);
        // The channels decide how many sliders there are; the bound check keeps a shorter label
        // list from being read past its end.
        const vnl::Local label = i < Length(self, other, labels) ? Loc(self, other, vnl::Item(labels, i)) : vnl::Local();
        vnl::CallScript(self, other, text::vnl_Script_hud_text, x1, vnl::Sub(y1, 30), label, 1.2);
        vnl::CallScript(self, other, text::vnl_Script_hud_text, vnl::Sub(x2, 60), vnl::Sub(y1, 30),
                        vnl::Add(VNL_CALL(string, VNL_CALL(round, vnl::Mul(v, 100))), str_percent), 1.2);
        // Painted from back to front: the full bar, the filled part up to the knob, the outline,
        // then the knob. Drawn later, the panel colour would cover the fill.
        VNL_CALL(draw_set_colour, panel);
        VNL_CALL(draw_rectangle, x1, y1, x2, y2, false);
        VNL_CALL(draw_set_colour, vnl::Get(self, var_hud_color_good));
        VNL_CALL(draw_rectangle, x1, y1, kx, y2, false);
        // This colour holds for the outline and for the knob after it, so both light up while this
        // slider is dragged.
        VNL_CALL(draw_set_colour, vnl::Equal(drag, i) ? ink : dim);
        VNL_CALL(draw_rectangle, x1, y1, x2, y2, true);
        // The knob is 8 px wide around kx and stands out 6 px above and below the bar.
        VNL_CALL(draw_rectangle, vnl::Sub(kx, 4), vnl::Sub(y1, 6), vnl::Add(kx, 4), vnl::Add(y2, 6), false);
    }

    const vnl::Local items = vnl::Get(self, var_hud_pause_items);
    const vnl::Local hover = vnl::Get(self, var_hud_pause_hover);
    const double buttons = Length(self, other, items);
    for (int i = 0; i < buttons; ++i) {
        VNL_LINE(3);
        const vnl::Local r = vnl::CallScript(self, other, menus::vnl_Script_hud_pause_button_rect, i);
        const vnl::Local x1 = vnl::GetOn(r, var_x1), y1 = vnl::GetOn(r, var_y1);
        const vnl::Local x2 = vnl::GetOn(r, var_x2), y2 = vnl::GetOn(r, var_y2);
        const vnl::Local item = vnl::Item(items, i);
        // The label's key is the prefix joined to the item, so "units" is looked up as
        // "button_units".
        vnl::Local label = Loc(self, other, vnl::Add(str_button_prefix, item));
        const bool hovered = vnl::Equal(hover, i);
        const bool disabled = vnl::Truth(vnl::CallScript(self, other, menus::vnl_Script_hud_pause_item_disabled, i));
        const vnl::Local setting = SettingText(self, other, item);
        // The kind is tested first so that a button without a setting does not end in a stray
        // colon. A label "Units" with the setting "Metric" reads "Units: Metric".
        if (RValue_Kind(&setting) != VALUE_UNDEFINED) label = vnl::Add(vnl::Add(label, str_colon), setting);
        VNL_CALL(draw_set_colour, panel);
        // Only the fill is slightly see-through; the outline goes back to full alpha.
        VNL_CALL(draw_set_alpha, 0.95);
        VNL_CALL(draw_rectangle, x1, y1, x2, y2, false);
        VNL_CALL(draw_set_colour, hovered ? ink : dim);
        VNL_CALL(draw_set_alpha, 1);
        VNL_CALL(draw_rectangle, x1, y1, x2, y2, true);
        // At most 1.8, no wider than the box less 16 px a side; centred by
        // hand under the pass's left/top alignment.
        const vnl::Local width = VNL_CALL(string_width, label);
        // In a box 300 px wide, a label measuring 200 gets (300 - 32) / 200 = 1.34, while one
        // measuring 100 would get 2.68 and is held at 1.8. The max with 1 prevents a division by
        // zero when the label has no width.
        const vnl::Local s = VNL_CALL(min, 1.8, vnl::Div(vnl::Sub(vnl::Sub(x2, x1), 32), VNL_CALL(max, 1, width)));
        // Half the scaled width is taken off the box's middle: for a box from 100 to 400 and a 200
        // px label at 1.34, 250 - 134 = 116, which is 16 px inside the left edge.
        const vnl::Local x = vnl::Sub(vnl::Mul(vnl::Add(x1, x2), 0.5), vnl::Mul(vnl::Mul(width, s), 0.5));
        const vnl::Local y =
            vnl::Sub(vnl::Mul(vnl::Add(y1, y2), 0.5), vnl::Mul(vnl::Mul(VNL_CALL(string_height, label), s), 0.5));
        VNL_CALL(draw_set_colour, hovered ? ink : dim);
        // Being disabled fades the label alone. Hover still picks its colour, so a disabled button
        // under the pointer shows ink at 0.35.
        VNL_CALL(draw_set_alpha, disabled ? 0.35 : 1.0);
        vnl::CallScript(self, other, text::vnl_Script_hud_text, x, y, label, s);
        VNL_CALL(draw_set_alpha, 1);
    }
    // The loops leave one of the menu's own colours in force, hence the return to white. The font
    // stays the small one chosen at the top.
    VNL_CALL(draw_set_alpha, 1);
    VNL_CALL(draw_set_colour, kWhite);
}

}  // namespace obj_hud::pause
