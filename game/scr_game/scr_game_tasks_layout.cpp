// scr_game: the tasks panel's blocks, their header boxes, when the panel
// shows, and the header click that folds a block.
#include <vector>

#include "game/scr_game/scr_game.h"
#include "game/scr_game/scr_game_progression.h"
#include "game/scr_locale/scr_locale.h"
#include "game/scr_visual/scr_visual.h"

namespace scr_game {
// Works out which task blocks exist and where they stand, and handles the pointer on their
// headers. tasks_blocks stacks the blocks downwards from the tasks global, and tasks_header_rect
// turns a block into its title box. tasks_mouse_step combines the two after checking
// tasks_visible, so clicks follow the same positions the drawing code uses. Blocks are fresh
// structs on each call; the fold levels live in the global's fold_k.
extern ::vnl::UnitRecords vnl_unit;

namespace tasks_layout {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(variable_global_exists, "variable_global_exists");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(draw_set_font, "draw_set_font");
VNL_BUILTIN(string_width, "string_width");
VNL_BUILTIN(string_height, "string_height");
VNL_BUILTIN(point_in_rectangle, "point_in_rectangle");
VNL_BUILTIN(mouse_check_button_pressed, "mouse_check_button_pressed");
VNL_VAR(tasks);
VNL_VAR(stage);
VNL_VAR(popup);
VNL_VAR(fold_k);
VNL_VAR(shown);
VNL_VAR(hud_hidden);
VNL_VAR(title_open);
VNL_VAR(intro_active);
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
VNL_STRING(tasks_name, "tasks");
VNL_STRING(migration_name, "migration");
VNL_STRING(magic_name, "magic");
VNL_STRING(tasks_title, "tasks_title");
VNL_STRING(goal_prefix, "goal_");
VNL_STRING(label_suffix, "_label");
VNL_STRING(letter_a, "A");
VNL_STRING(tasks_x, "tasks_x");
VNL_STRING(tasks_y, "tasks_y");
VNL_STRING(tasks_title_scale, "tasks_title_scale");
VNL_STRING(tasks_first_gap, "tasks_first_gap");
VNL_STRING(tasks_line_px, "tasks_line_px");
VNL_STRING(tasks_block_gap, "tasks_block_gap");
VNL_STRING(tasks_arrow_gap, "tasks_arrow_gap");
VNL_STRING(tasks_arrow_px, "tasks_arrow_px");

namespace {

double Vis(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::Real(vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key));
}
bool Flag(const vnl::VariableRecord& v) { return vnl::Truth(vnl::GetGlobal(v)); }

}  // namespace

VNL_SCRIPT(tasks_blocks) {
    VNL_LINE(1);
    vnl::Local list = vnl::Array(self);
    const vnl::Local t = vnl::GetGlobal(var_tasks);
    std::vector<const vnl::ConstString*> ids;
    // Stage 0 lists the tasks block alone. Later stages list migration and magic, except while
    // popup is still "tasks", when the list stays empty.
    if (vnl::Equal(vnl::GetOn(t, var_stage), 0)) {
        ids = {&str_tasks_name};
    } else if (!vnl::Equal(vnl::GetOn(t, var_popup), str_tasks_name)) {
        ids = {&str_migration_name, &str_magic_name};
    }
    double y = Vis(self, other, str_tasks_y);
    const vnl::Local foldK = vnl::GetOn(t, var_fold_k);
    for (const vnl::ConstString* id : ids) {
        VNL_LINE(2);
        const vnl::Local stored = VNL_CALL(variable_struct_get, foldK, *id);
        // A block with no stored fold level counts as fully unfolded.
        const double k = RValue_Kind(&stored) == VALUE_UNDEFINED || RValue_Kind(&stored) == VALUE_PTR
                             ? 1.0
                             : vnl::Real(stored);
        // Row counts must match what tasks_block_items builds: five for magic, three for
        // migration, and one per definition for tasks.
        double n = 5;
        // Comparing addresses works because ids holds pointers to these very constants; a separate
        // string with the same text would not match.
        if (id == &str_tasks_name) n = vnl::Real(VNL_CALL(array_length, VNL_CALL_SCRIPT(tasks_defs)));
        else if (id == &str_migration_name) n = 3;
        const vnl::Local title =
            id == &str_tasks_name
                ? vnl::CallScript(self, other, scr_locale::vnl_Script_loc, str_tasks_title)
                : vnl::CallScript(self, other, scr_locale::vnl_Script_loc,
                                  vnl::Add(vnl::Add(str_goal_prefix, *id), str_label_suffix));
        vnl::Local b = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::RootScope keep(b);
        vnl::SetOn(b, var_id, *id);
        vnl::SetOn(b, var_title, title);
        vnl::SetOn(b, var_y, y);
        vnl::SetOn(b, var_k, k);
        VNL_CALL(array_push, list, b);
        // The rows' height shrinks with the fold while the block gap stays whole. With a first gap
        // of 40, lines of 30, three rows and a block gap of 50, the next title is 150 lower when
        // unfolded, 100 at k = 0.5 and 50 when folded.
        y += (Vis(self, other, str_tasks_first_gap) + (n - 1) * Vis(self, other, str_tasks_line_px)) * k +
             Vis(self, other, str_tasks_block_gap);
    }
    VNL_RETURN(list);
}

// Measures in the panel font and leaves the small font selected, whatever was set before, so a
// caller that draws afterwards must choose its font again.
VNL_SCRIPT(tasks_header_rect) {
    VNL_LINE(10);
    const RValue& b = VNL_ARG(0);
    VNL_CALL(draw_set_font, vnl::CallScript(self, other, scr_locale::vnl_Script_ui_font));
    const double x = Vis(self, other, str_tasks_x) + vnl::Real(vnl::GetGlobal(var_ui_ox));
    const double s = Vis(self, other, str_tasks_title_scale);
    const double tw = vnl::Real(VNL_CALL(string_width, vnl::GetOn(b, var_title))) * s;
    // The height comes from a fixed letter, so headers are equally tall whatever characters their
    // titles contain.
    const double th = vnl::Real(VNL_CALL(string_height, str_letter_a)) * s;
    VNL_CALL(draw_set_font, vnl::CallScript(self, other, scr_locale::vnl_Script_ui_font_small));
    const double y = vnl::Real(vnl::GetOn(b, var_y));
    vnl::Local r = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope keep(r);
    vnl::SetOn(r, var_x1, x - 8);
    vnl::SetOn(r, var_y1, y - th * 0.5 - 6);
    // The box takes in the arrow as well as the title. With x = 40, a title 200 wide, a gap of 10
    // and an arrow of 20, it runs from 32 to 278.
    vnl::SetOn(r, var_x2, x + tw + Vis(self, other, str_tasks_arrow_gap) + Vis(self, other, str_tasks_arrow_px) + 8);
    vnl::SetOn(r, var_y2, y + th * 0.5 + 6);
    // The scaled title width, from which the drawing code places the arrow.
    vnl::SetOn(r, var_text_w, tw);
    VNL_RETURN(r);
}

VNL_SCRIPT(tasks_visible) {
    VNL_LINE(20);
    // The existence check has to precede the read of the global in the next test.
    if (!vnl::Truth(VNL_CALL(variable_global_exists, str_tasks_name))) VNL_RETURN(false);
    if (!vnl::Truth(vnl::GetOn(vnl::GetGlobal(var_tasks), var_shown))) VNL_RETURN(false);
    VNL_RETURN(vnl::Bool(!Flag(var_hud_hidden) && !Flag(var_title_open) && !Flag(var_intro_active)));
}

// Returns true while the given point is over a header, pressed or not, and false over the rows,
// which take no clicks here.
VNL_SCRIPT(tasks_mouse_step) {
    VNL_LINE(30);
    if (!vnl::Truth(VNL_CALL_SCRIPT(tasks_visible))) VNL_RETURN(false);
    if (vnl::Truth(vnl::CallScript(self, other, scr_game::vnl_Script_ui_blocking))) VNL_RETURN(false);
    const vnl::Local blocks = VNL_CALL_SCRIPT(tasks_blocks);
    const int n = int(vnl::Real(VNL_CALL(array_length, blocks)));
    for (int i = 0; i < n; ++i) {
        const vnl::Local b = vnl::Item(blocks, i);
        const vnl::Local r = VNL_CALL_SCRIPT(tasks_header_rect, b);
        if (vnl::Truth(VNL_CALL(point_in_rectangle, VNL_ARG(0), VNL_ARG(1), vnl::GetOn(r, var_x1), vnl::GetOn(r, var_y1),
                                vnl::GetOn(r, var_x2), vnl::GetOn(r, var_y2)))) {
            // True just in the frame the left button goes down, so holding it does not toggle the
            // block again and again.
            if (vnl::Truth(VNL_CALL(mouse_check_button_pressed, 1))) {
                VNL_CALL_SCRIPT(tasks_block_toggle, vnl::GetOn(b, var_id));
            }
            // Leaving at the first hit also means the block list, built before the toggle, is not
            // used after it.
            VNL_RETURN(true);
        }
    }
    VNL_RETURN(false);
}

}  // namespace tasks_layout
}  // namespace scr_game
