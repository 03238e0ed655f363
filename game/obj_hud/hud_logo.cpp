// obj_hud: the logo screen. Its input runs the generator's step and then
// the first of its three buttons under a click (close, grow or reroll,
// clear or edit); its page covers the GUI in black and shows the name being
// typed with a blinking caret, or the grown logo, and the three buttons.
// Both end their pass: nothing of the tree below sees the frame.
#include "game/obj_hud/obj_hud.h"
#include "game/scr_locale/scr_locale.h"
#include "game/scr_logo/scr_logo.h"

namespace obj_hud::logo {

VNL_BUILTIN(point_in_rectangle, "point_in_rectangle");
VNL_BUILTIN(display_get_gui_width, "display_get_gui_width");
VNL_BUILTIN(display_get_gui_height, "display_get_gui_height");
VNL_BUILTIN(draw_set_colour, "draw_set_colour");
VNL_BUILTIN(draw_set_alpha, "draw_set_alpha");
VNL_BUILTIN(draw_set_halign, "draw_set_halign");
VNL_BUILTIN(draw_rectangle, "draw_rectangle");
VNL_VAR(logo_open);
VNL_VAR(logo_phase);
VNL_VAR(logo_text);
VNL_VAR(keyboard_string);
VNL_VAR(current_time);
VNL_VAR(x1);
VNL_VAR(y1);
VNL_VAR(x2);
VNL_VAR(y2);
// The rect and text helpers named here are method values held by the instance, so they are reached
// through Method below, whereas the scr_logo and scr_locale functions go through CallScript.
VNL_VAR(hud_close_button_rect);
VNL_VAR(hud_logo_reroll_rect);
VNL_VAR(hud_logo_clear_rect);
VNL_VAR(hud_text);
VNL_VAR(hud_fit);
VNL_VAR(hud_text_box);
VNL_VAR(hud_color_ink);
VNL_VAR(hud_color_dim);
VNL_VAR(hud_color_deep);
VNL_VAR(hud_color_good);
// The one phase value tested on this screen: Input and Draw treat any other logo_phase as the
// grown logo.
VNL_STRING(type, "type");
VNL_STRING(empty, "");
VNL_STRING(blank, " ");
VNL_STRING(logo_title, "logo_title");
VNL_STRING(logo_caret, "logo_caret");
VNL_STRING(logo_empty, "logo_empty");
VNL_STRING(logo_typing_hint, "logo_typing_hint");
VNL_STRING(logo_grown_hint, "logo_grown_hint");
VNL_STRING(button_clear, "button_clear");
VNL_STRING(button_edit, "button_edit");
VNL_STRING(button_grow, "button_grow");
VNL_STRING(button_reroll, "button_reroll");
VNL_STRING(button_close, "button_close");

namespace {

// 16777215 is 0xFFFFFF, full white; 1 and 0 are the centre and left values draw_set_halign takes.
constexpr double kWhite = 16777215, kCentre = 1, kLeft = 0;

// Looks the method up on self at each call and forwards the arguments, so self must already hold a
// method under that name.
template <class... A>
vnl::Local Method(CInstance* self, CInstance* other, const vnl::VariableRecord& name, A&&... a) {
    return vnl::CallMethod(self, other, vnl::Get(self, name), std::forward<A>(a)...);
}

// Asks the rect method afresh for each test. Draw outlines the rectangles of the same methods, so
// the clickable area and the visible button stay together.
bool Hit(CInstance* self, CInstance* other, const RValue& mx, const RValue& my, const vnl::VariableRecord& rect) {
    const vnl::Local r = Method(self, other, rect);
    return vnl::Truth(VNL_CALL(point_in_rectangle, mx, my, vnl::GetOn(r, var_x1), vnl::GetOn(r, var_y1),
                               vnl::GetOn(r, var_x2), vnl::GetOn(r, var_y2)));
}

vnl::Local Loc(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_locale::vnl_Script_loc, key);
}

// The final true draws the border only. It takes whatever colour and alpha are current, so callers
// set the colour first.
void Outline(CInstance* self, CInstance* other, const vnl::Local& r) {
    VNL_CALL(draw_rectangle, vnl::GetOn(r, var_x1), vnl::GetOn(r, var_y1), vnl::GetOn(r, var_x2), vnl::GetOn(r, var_y2),
             true);
}

}  // namespace

void Input(CInstance* self, CInstance* other, const RValue& mx, const RValue& my, bool left) {
    // Runs before the click test, so the generator advances on frames without a click too, and the
    // phase read below is the one the step leaves behind.
    vnl::CallScript(self, other, scr_logo::vnl_Script_logo_step);
    if (!left) return;
    if (Hit(self, other, mx, my, var_hud_close_button_rect)) {
        vnl::SetGlobal(var_logo_open, false);
        return;
    }
    // One reading of the phase decides what both remaining buttons do under this click.
    const bool typing = vnl::Equal(vnl::GetGlobal(var_logo_phase), str_type);
    if (Hit(self, other, mx, my, var_hud_logo_reroll_rect)) {
        if (!typing) {
            vnl::CallScript(self, other, scr_logo::vnl_Script_logo_reroll);
        } else if (vnl::Truth(vnl::CallScript(self, other, scr_logo::vnl_Script_logo_has_letters))) {
            // Growing needs at least one letter by logo_has_letters, the same test that gives the
            // button its good colour in Draw. Without letters the click does nothing, but the
            // return below still ends the pass.
            vnl::CallScript(self, other, scr_logo::vnl_Script_logo_grow_start);
        }
        return;
    }
    if (Hit(self, other, mx, my, var_hud_logo_clear_rect)) {
        if (typing) {
            // keyboard_string is the runtime's own buffer of typed characters, so emptying
            // logo_text alone would leave the old characters in it.
            vnl::SetBuiltin(self, var_keyboard_string, str_empty);
            vnl::SetGlobal(var_logo_text, str_empty);
        } else {
            vnl::CallScript(self, other, scr_logo::vnl_Script_logo_edit);
        }
    }
}

void Draw(CInstance* self, CInstance* other) {
    const vnl::Local gw = VNL_CALL(display_get_gui_width);
    const vnl::Local gh = VNL_CALL(display_get_gui_height);
    const vnl::Local ink = vnl::Get(self, var_hud_color_ink), dim = vnl::Get(self, var_hud_color_dim);
    const vnl::Local deep = vnl::Get(self, var_hud_color_deep);
    VNL_CALL(draw_set_colour, 0);
    // At 0.97 a trace of what lies beneath still shows through. Alpha is lasting draw state, so it
    // goes back to 1 before any text is drawn.
    VNL_CALL(draw_set_alpha, 0.97);
    VNL_CALL(draw_rectangle, 0, 0, gw, gh, false);
    VNL_CALL(draw_set_alpha, 1);
    const bool typing = vnl::Equal(vnl::GetGlobal(var_logo_phase), str_type);
    const vnl::Local centreX = vnl::Mul(gw, 0.5);
    // Text centred on the screen gets a margin of 40 px on each side: a GUI 1920 wide gives 1840.
    const vnl::Local wide = vnl::Sub(gw, 80);

    VNL_CALL(draw_set_halign, kCentre);
    VNL_CALL(draw_set_colour, dim);
    const vnl::Local title = Loc(self, other, str_logo_title);
    // hud_fit runs first, and its result is passed as hud_text's last argument, where other calls
    // pass a plain scale such as 4.
    Method(self, other, var_hud_text, centreX, 38, title, Method(self, other, var_hud_fit, title, 1.5, wide, 0));
    const vnl::Local text = vnl::GetGlobal(var_logo_text);
    if (typing) {
        // current_time counts milliseconds, and the whole-number division turns it into
        // half-second steps: 1200 gives step 2, even, caret shown; 1700 gives step 3, odd, caret
        // hidden.
        const int64_t ms = int64_t(vnl::Real(vnl::GetBuiltin(self, var_current_time)));
        const bool on = (ms / 500) % 2 == 0;
        // The line is centred, so dropping the caret altogether would shift the name at each
        // blink; a space holds its place.
        const vnl::Local caret = on ? Loc(self, other, str_logo_caret) : vnl::Value(str_blank);
        const bool none = vnl::Equal(text, str_empty);
        VNL_CALL(draw_set_colour, none ? vnl::Value(deep) : vnl::Value(ink));
        // With nothing typed, the placeholder replaces the name and the caret together, so it does
        // not blink.
        const vnl::Local line = none ? Loc(self, other, str_logo_empty) : vnl::Add(text, caret);
        Method(self, other, var_hud_text, centreX, vnl::Sub(vnl::Mul(gh, 0.5), 40), line, 4);
        VNL_CALL(draw_set_colour, deep);
        const vnl::Local hint = Loc(self, other, str_logo_typing_hint);
        Method(self, other, var_hud_text, centreX, vnl::Sub(gh, 72), hint,
               Method(self, other, var_hud_fit, hint, 1.3, wide, 0));
    } else {
        // For a GUI of 1920 x 1080 the four numbers come to 960, 530, 1720 and 680.
        vnl::CallScript(self, other, scr_logo::vnl_Script_logo_draw, centreX, vnl::Sub(vnl::Mul(gh, 0.5), 10),
                        vnl::Sub(gw, 200), vnl::Sub(gh, 400), ink);
        VNL_CALL(draw_set_colour, deep);
        Method(self, other, var_hud_text, centreX, vnl::Sub(gh, 112), text, 1.5);
        const vnl::Local hint = Loc(self, other, str_logo_grown_hint);
        Method(self, other, var_hud_text, centreX, vnl::Sub(gh, 72), hint,
               Method(self, other, var_hud_fit, hint, 1.3, wide, 0));
    }
    // Alignment also outlasts this call, so it is set back to left before the buttons are drawn.
    VNL_CALL(draw_set_halign, kLeft);

    const vnl::Local clear = Method(self, other, var_hud_logo_clear_rect);
    VNL_CALL(draw_set_colour, dim);
    Outline(self, other, clear);
    VNL_CALL(draw_set_colour, ink);
    // The label follows the same typing test as Input, so it names what a click will do.
    Method(self, other, var_hud_text_box, clear, Loc(self, other, typing ? str_button_clear : str_button_edit), 1.4, 20);

    const vnl::Local grow = Method(self, other, var_hud_logo_reroll_rect);
    // The letters are checked only while typing; once the logo is grown the outline stays dim.
    const bool good = typing && vnl::Truth(vnl::CallScript(self, other, scr_logo::vnl_Script_logo_has_letters));
    VNL_CALL(draw_set_colour, good ? vnl::Value(vnl::Get(self, var_hud_color_good)) : vnl::Value(dim));
    Outline(self, other, grow);
    VNL_CALL(draw_set_colour, ink);
    Method(self, other, var_hud_text_box, grow, Loc(self, other, typing ? str_button_grow : str_button_reroll), 1.4, 20);

    const vnl::Local close = Method(self, other, var_hud_close_button_rect);
    VNL_CALL(draw_set_colour, dim);
    Outline(self, other, close);
    VNL_CALL(draw_set_colour, ink);
    Method(self, other, var_hud_text_box, close, Loc(self, other, str_button_close), 1.4, 22);

    // Leaves full alpha and white behind, so that later drawing does not inherit this page's
    // colours.
    VNL_CALL(draw_set_alpha, 1);
    VNL_CALL(draw_set_colour, kWhite);
}

}  // namespace obj_hud::logo
