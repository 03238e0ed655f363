// obj_hud: the debug panel: every key of the three tuning tables (balance,
// visual, worldgen, in that order, each table's keys sorted ascending) with
// its value, in columns of 44 rows across the screen, as far as columns fit.
// The rows are rebuilt every frame; the panel ends the pass at alpha 1 and
// white.
#include "game/obj_hud/obj_hud.h"

#include <vector>

#include "game/scr_locale/scr_locale.h"

namespace obj_hud::debug {

VNL_BUILTIN(draw_set_colour, "draw_set_colour");
VNL_BUILTIN(draw_set_alpha, "draw_set_alpha");
VNL_BUILTIN(draw_rectangle, "draw_rectangle");
VNL_BUILTIN(is_struct, "is_struct");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(array_sort, "array_sort");
VNL_BUILTIN(variable_struct_get_names, "variable_struct_get_names");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_BUILTIN(string, "string");
VNL_VAR(balance);
VNL_VAR(visual);
VNL_VAR(worldgen);
VNL_VAR(hud_color_ink);
VNL_VAR(hud_color_dim);
VNL_VAR(hud_color_good);
VNL_VAR(hud_color_panel);
VNL_STRING(debug_title, "debug_title");
VNL_STRING(bal, "bal");
VNL_STRING(vis, "vis");
VNL_STRING(wld, "wld");

constexpr double kWhite = 16777215;
constexpr int kRowsPerColumn = 44;

namespace {

struct Row {
    vnl::Local tag, key, value;
};

// The rows of one table, its keys in ascending order; none when the global
// does not hold a struct.
void AddRows(CInstance* self, CInstance* other, std::vector<Row>& rows, const vnl::ConstString& tag,
             const vnl::VariableRecord& global) {
    const vnl::Local table = vnl::GetGlobal(global);
    if (!vnl::Truth(VNL_CALL(is_struct, table))) return;
    const vnl::Local names = VNL_CALL(variable_struct_get_names, table);
    VNL_CALL(array_sort, names, true);
    const double n = vnl::Real(VNL_CALL(array_length, names));
    for (int i = 0; i < n; ++i) {
        const vnl::Local key = vnl::Item(names, i);
        rows.push_back({vnl::Value(tag), vnl::Value(key), VNL_CALL(variable_struct_get, table, key)});
    }
}

}  // namespace

void DebugPanel(CInstance* self, CInstance* other, const PassValues& pass) {
    CallStackScope frame("obj_hud debug panel", 1);
    VNL_CALL(draw_set_colour, vnl::Get(self, var_hud_color_panel));
    VNL_CALL(draw_set_alpha, 0.94);
    VNL_CALL(draw_rectangle, 0, 0, pass.gw, pass.gh, false);
    VNL_CALL(draw_set_alpha, 1);
    VNL_LINE(2);
    const vnl::Local ink = vnl::Get(self, var_hud_color_ink), dim = vnl::Get(self, var_hud_color_dim);
    const vnl::Local good = vnl::Get(self, var_hud_color_good);
    VNL_CALL(draw_set_colour, ink);
    vnl::CallScript(self, other, text::vnl_Script_hud_text, 40, 28,
                    vnl::CallScript(self, other, scr_locale::vnl_Script_loc, str_debug_title), 2);
    VNL_LINE(3);
    std::vector<Row> rows;
    AddRows(self, other, rows, str_bal, var_balance);
    AddRows(self, other, rows, str_vis, var_visual);
    AddRows(self, other, rows, str_wld, var_worldgen);
    VNL_LINE(4);
    const double right = vnl::Real(pass.gw) - 120;
    for (size_t i = 0; i < rows.size(); ++i) {
        const double x = 40 + double(i / kRowsPerColumn) * 460, y = 116 + double(i % kRowsPerColumn) * 21;
        if (x > right) break;
        VNL_CALL(draw_set_colour, good);
        vnl::CallScript(self, other, text::vnl_Script_hud_text, x, y, rows[i].tag, 1.1);
        VNL_CALL(draw_set_colour, dim);
        vnl::CallScript(self, other, text::vnl_Script_hud_text, x + 42, y, rows[i].key, 1.1);
        VNL_CALL(draw_set_colour, ink);
        vnl::CallScript(self, other, text::vnl_Script_hud_text, x + 340, y, VNL_CALL(string, rows[i].value), 1.1);
    }
    VNL_LINE(5);
    VNL_CALL(draw_set_alpha, 1);
    VNL_CALL(draw_set_colour, kWhite);
}

}  // namespace obj_hud::debug
