// scr_game: the tasks panel on screen: each block's shadowed title with its
// fold arrow, and, while unfolded, its rows with check boxes that fill up and
// the reward of a completed task. The fill levels advance here, once a drawn
// frame.
#include <algorithm>
#include <cmath>
#include <string>

#include "game/scr_balance/scr_balance.h"
#include "game/scr_game/scr_game_progression.h"
#include "game/scr_locale/scr_locale.h"
#include "game/scr_visual/scr_visual.h"

namespace scr_game {
// Draws the tasks panel block by block and moves the check-box fills on by one step per drawn
// frame. tasks_draw stops if the panel is hidden; otherwise it gets the blocks and their rows from
// the layout and item scripts and passes them to tasks_block_draw with the colours and a common
// step. Blocks and rows are rebuilt each frame, so the fill record in the global tasks struct,
// held by row key, carries the animation across frames. Each block advances its levels before it
// draws from them.
extern ::vnl::UnitRecords vnl_unit;

namespace tasks_draw {

VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_BUILTIN(variable_struct_set, "variable_struct_set");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(string, "string");
VNL_BUILTIN(string_width, "string_width");
VNL_BUILTIN(sprite_get_height, "sprite_get_height");
VNL_BUILTIN(display_get_gui_width, "display_get_gui_width");
VNL_BUILTIN(device_mouse_x_to_gui, "device_mouse_x_to_gui");
VNL_BUILTIN(device_mouse_y_to_gui, "device_mouse_y_to_gui");
VNL_BUILTIN(point_in_rectangle, "point_in_rectangle");
VNL_BUILTIN(draw_set_font, "draw_set_font");
VNL_BUILTIN(draw_set_halign, "draw_set_halign");
VNL_BUILTIN(draw_set_valign, "draw_set_valign");
VNL_BUILTIN(draw_set_colour, "draw_set_colour");
VNL_BUILTIN(draw_set_alpha, "draw_set_alpha");
VNL_BUILTIN(draw_text_transformed, "draw_text_transformed");
VNL_BUILTIN(draw_triangle, "draw_triangle");
VNL_BUILTIN(draw_circle, "draw_circle");
VNL_BUILTIN(draw_sprite_ext, "draw_sprite_ext");
VNL_VAR(tasks);
VNL_VAR(alpha);
VNL_VAR(fill);
VNL_VAR(ui_ox);
VNL_VAR(id);
VNL_VAR(title);
VNL_VAR(y);
VNL_VAR(k);
VNL_VAR(x1);
VNL_VAR(y1);
VNL_VAR(x2);
VNL_VAR(y2);
VNL_VAR(text_w);
VNL_VAR(key);
VNL_VAR(text);
VNL_VAR(done);
VNL_VAR(reward);
VNL_STRING(plus, "+");
VNL_STRING(task_reward_points, "task_reward_points");
VNL_STRING(tasks_x, "tasks_x");
VNL_STRING(tasks_title_scale, "tasks_title_scale");
VNL_STRING(tasks_text_scale, "tasks_text_scale");
VNL_STRING(tasks_line_px, "tasks_line_px");
VNL_STRING(tasks_first_gap, "tasks_first_gap");
VNL_STRING(tasks_box_px, "tasks_box_px");
VNL_STRING(tasks_box_gap, "tasks_box_gap");
VNL_STRING(tasks_arrow_px, "tasks_arrow_px");
VNL_STRING(tasks_arrow_gap, "tasks_arrow_gap");
VNL_STRING(tasks_reward_gap, "tasks_reward_gap");
VNL_STRING(tasks_reward_icon_px, "tasks_reward_icon_px");
VNL_STRING(tasks_fill_frames, "tasks_fill_frames");

namespace {

// The reward icon: sprite 152 of the game data, passed as a sprite asset
// reference.
vnl::Local RewardIcon() {
    // The type tag fills the upper 32 bits and the sprite index the lower ones, giving
    // 0x0100000100000098 for index 152. The constant is 64 bits wide so the shift loses nothing.
    constexpr uint64_t kRefTypeSprite = 0x01000001;
    vnl::Local ref;
    ref.kind = VALUE_REF;
    ref.v64 = int64_t(kRefTypeSprite << 32 | 152);
    return ref;
}

double Vis(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::Real(vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key));
}
double R(const RValue& v) { return vnl::Real(v); }
// A stored 0 is not missing, which keeps an empty box apart from a row that has no level yet.
bool Missing(const RValue& v) { return RValue_Kind(&v) == VALUE_UNDEFINED || RValue_Kind(&v) == VALUE_PTR; }

}  // namespace

VNL_SCRIPT(tasks_block_draw) {
    VNL_LINE(1);
    const RValue& b = VNL_ARG(0);
    const vnl::Local items(VNL_ARG(1));
    const RValue& ink = VNL_ARG(2);
    const RValue& dim = VNL_ARG(3);
    const RValue& good = VNL_ARG(4);
    const RValue& panel = VNL_ARG(5);
    const double step = R(VNL_ARG(6));
    const vnl::Local t = vnl::GetGlobal(var_tasks);
    const double a = R(vnl::GetOn(t, var_alpha));
    // This call leaves the small font selected, so the panel font has to be set after it.
    const vnl::Local r = VNL_CALL_SCRIPT(tasks_header_rect, b);
    const double x = Vis(self, other, str_tasks_x) + R(vnl::GetGlobal(var_ui_ox));
    const double y = R(vnl::GetOn(b, var_y));
    const double ts = Vis(self, other, str_tasks_title_scale);
    double xs = Vis(self, other, str_tasks_text_scale);
    const double lh = Vis(self, other, str_tasks_line_px);
    const double br = Vis(self, other, str_tasks_box_px) * 0.5;
    const double ap = Vis(self, other, str_tasks_arrow_px);
    // The rectangle is the one tasks_mouse_step tests, so the title lights up over the area that
    // takes the click.
    const bool hover = vnl::Truth(VNL_CALL(point_in_rectangle, VNL_CALL(device_mouse_x_to_gui, 0),
                                           VNL_CALL(device_mouse_y_to_gui, 0), vnl::GetOn(r, var_x1),
                                           vnl::GetOn(r, var_y1), vnl::GetOn(r, var_x2), vnl::GetOn(r, var_y2)));
    // The fold level runs from 1, unfolded, to 0, folded; it turns the arrow and scales the row
    // offsets and opacity.
    const double k = R(vnl::GetOn(b, var_k));
    VNL_LINE(2);
    VNL_CALL(draw_set_font, vnl::CallScript(self, other, scr_locale::vnl_Script_ui_font));
    // Middle alignment makes y the centre line of the text, as tasks_header_rect assumes when it
    // extends the box equally above and below.
    VNL_CALL(draw_set_valign, 1);
    VNL_CALL(draw_set_halign, 0);
    const vnl::Local title = vnl::GetOn(b, var_title);
    VNL_CALL(draw_set_colour, 0);
    VNL_CALL(draw_set_alpha, a * 0.6);
    VNL_CALL(draw_text_transformed, x + 3, y + 3, title, ts, ts, 0);
    VNL_CALL(draw_set_colour, hover ? good : ink);
    VNL_CALL(draw_set_alpha, a);
    VNL_CALL(draw_text_transformed, x, y, title, ts, ts, 0);
    VNL_LINE(3);
    // The fold arrow: apex up when unfolded, down when folded.
    {
        const double ax = x + R(vnl::GetOn(r, var_text_w)) + Vis(self, other, str_tasks_arrow_gap) + ap * 0.5;
        // The factor goes from 1 at k = 1 through 0 at k = 0.5 to -1 at k = 0. With an arrow of
        // 20, s is 9, 0 and -9, so the triangle flattens and then turns over.
        const double s = ap * 0.45 * (1 + (-1 - 1) * (1 - k));
        VNL_CALL(draw_triangle, ax - ap * 0.5, y + s, ax + ap * 0.5, y + s, ax, y - s, false);
    }
    VNL_LINE(4);
    // The fill levels move towards their targets, whatever the fold.
    const vnl::Local fill = vnl::GetOn(t, var_fill);
    const int n = RValue_Kind(&items) == VALUE_ARRAY ? int(R(VNL_CALL(array_length, items))) : 0;
    for (int i = 0; i < n; ++i) {
        const vnl::Local item = vnl::Item(items, i);
        const vnl::Local key = vnl::GetOn(item, var_key);
        const double target = vnl::Truth(vnl::GetOn(item, var_done)) ? 1 : 0;
        const vnl::Local stored = VNL_CALL(variable_struct_get, fill, key);
        // A row seen for the first time starts at its target, so a task that is already done
        // appears full instead of filling up.
        const double f = Missing(stored) ? target : R(stored);
        // The clamp stops at the target: 0.95 with a step of 0.1 becomes 1, not 1.05. A level
        // already at its target takes the max branch and stays there.
        VNL_CALL(variable_struct_set, fill, key, vnl::Less(f, target) ? std::min(target, f + step) : std::max(target, f - step));
    }
    // The return has to follow the fill loop, or levels would stand still while the block is
    // folded.
    if (vnl::LessEqual(k, 0)) return result;
    VNL_LINE(5);
    const vnl::Local icon = RewardIcon();
    const double tx = x + 2 * br + Vis(self, other, str_tasks_box_gap);
    // Scale that brings the icon to the configured height: 32 wanted from a sprite 64 high gives
    // 0.5. The lower bound of 1 prevents division by zero.
    const double isc = Vis(self, other, str_tasks_reward_icon_px) / std::max(1.0, R(VNL_CALL(sprite_get_height, icon)));
    // Squaring k fades the rows faster than they move: half folded, they have a quarter of the
    // panel's opacity.
    const double ia = a * k * k;
    const double w = R(VNL_CALL(display_get_gui_width)) * 0.34 - (tx - x) - 60;
    for (int i = 0; i < n; ++i) {
        // The scale returned for one row is the starting scale for the next, and the last result
        // serves them all. Hence the separate loop before any row is drawn.
        xs = R(VNL_CALL_SCRIPT(goal_fit, vnl::GetOn(vnl::Item(items, i), var_text), xs, w, 0, -1));
    }
    VNL_LINE(6);
    for (int i = 0; i < n; ++i) {
        const vnl::Local item = vnl::Item(items, i);
        const vnl::Local text = vnl::GetOn(item, var_text);
        const vnl::Local stored = VNL_CALL(variable_struct_get, fill, vnl::GetOn(item, var_key));
        const double f = Missing(stored) ? 0 : R(stored);
        // Rows slide out from under the title. With a first gap of 40, lines of 30 and k = 0.5,
        // the third row sits 50 below it. tasks_blocks reserves height by the same formula, so the
        // two must change together.
        const double iy = y + (Vis(self, other, str_tasks_first_gap) + i * lh) * k;
        const double bx = x + br;
        VNL_CALL(draw_set_alpha, ia);
        VNL_CALL(draw_set_colour, ink);
        VNL_CALL(draw_circle, bx, iy, br, false);
        VNL_CALL(draw_set_colour, panel);
        // A panel-coloured disc 2 pixels smaller leaves the ink disc visible as a ring.
        VNL_CALL(draw_circle, bx, iy, br - 2, false);
        if (vnl::Greater(f, 0)) {
            VNL_CALL(draw_set_colour, good);
            // The fill grows inside the ring, from a radius of at least 1 pixel: br = 12 and f =
            // 0.5 give 5.
            VNL_CALL(draw_circle, bx, iy, std::max(1.0, (br - 2) * f), false);
        }
        VNL_CALL(draw_set_colour, 0);
        VNL_CALL(draw_set_alpha, ia * 0.6);
        VNL_CALL(draw_text_transformed, tx + 2, iy + 2, text, xs, xs, 0);
        const bool paid = vnl::Truth(vnl::GetOn(item, var_done)) && vnl::Truth(vnl::GetOn(item, var_reward));
        VNL_CALL(draw_set_colour, paid ? dim : ink);
        VNL_CALL(draw_set_alpha, ia);
        VNL_CALL(draw_text_transformed, tx, iy, text, xs, xs, 0);
        if (!paid) continue;
        // string_width measures at scale 1, so the width is multiplied by the row's scale to find
        // where the text ends.
        const double rx = tx + R(VNL_CALL(string_width, text)) * xs + Vis(self, other, str_tasks_reward_gap);
        // The reward swells and settles as the box fills: scale 1 at f = 0, 1.35 at 0.5 and 1
        // again at 1.
        const double pop = 1 + std::sin(f * vnl::kPi) * 0.35;
        const double rs = xs * pop;
        const vnl::Local rt = vnl::Add(str_plus, VNL_CALL(string, vnl::CallScript(self, other, scr_balance::vnl_Script_bal,
                                                                               str_task_reward_points)));
        VNL_CALL(draw_set_alpha, ia * f);
        VNL_CALL(draw_set_colour, good);
        VNL_CALL(draw_text_transformed, rx, iy, rt, rs, rs, 0);
        const double isz = isc * pop;
        // Half the drawn height is taken off y, which centres the icon on the row for a sprite
        // whose origin is at its top. Width and height use the popped scale so text and icon swell
        // together.
        VNL_CALL(draw_sprite_ext, icon, 0, rx + R(VNL_CALL(string_width, rt)) * rs + 4,
                 iy - R(VNL_CALL(sprite_get_height, icon)) * isz * 0.5, isz, isz, 0, 0xFFFFFF, ia * f);
    }
    return result;
}

VNL_SCRIPT(tasks_draw) {
    VNL_LINE(20);
    // Must come first: tasks_visible also checks that the tasks global exists, and the calls below
    // read it.
    if (!vnl::Truth(VNL_CALL_SCRIPT(tasks_visible))) return result;
    const vnl::Local blocks = VNL_CALL_SCRIPT(tasks_blocks);
    // Fill change per drawn frame, 0.05 for a setting of 20. Settings below 1 count as 1, so a box
    // then fills in a single frame.
    const double step = 1.0 / std::max(1.0, Vis(self, other, str_tasks_fill_frames));
    const int n = int(R(VNL_CALL(array_length, blocks)));
    for (int i = 0; i < n; ++i) {
        const vnl::Local b = vnl::Item(blocks, i);
        VNL_CALL_SCRIPT(tasks_block_draw, b, VNL_CALL_SCRIPT(tasks_block_items, vnl::GetOn(b, var_id)), VNL_ARG(0),
                        VNL_ARG(1), VNL_ARG(2), VNL_ARG(3), step);
    }
    VNL_LINE(21);
    // Opacity, font and alignment are set for whatever is drawn next; the colour stays as the last
    // block left it.
    VNL_CALL(draw_set_alpha, 1);
    VNL_CALL(draw_set_font, vnl::CallScript(self, other, scr_locale::vnl_Script_ui_font_small));
    VNL_CALL(draw_set_halign, 0);
    VNL_CALL(draw_set_valign, 0);
    return result;
}

}  // namespace tasks_draw
}  // namespace scr_game
