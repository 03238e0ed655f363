// Stand-ins of the HUD's own parts that later work builds: the
// upgrade-tree screen's input, the draw pass's sections of the build menu
// and the tree, and the nine
// upgrade-tree view methods. Each records its call; the screens end the
// Begin Step as the real ones will. Also the log the other stand-ins of
// this folder record into (obj_hud_standins.h).
#include "game/obj_hud/obj_hud_standins.h"

#include <cstdio>
#include <cstdlib>

#include "game/obj_hud/obj_hud.h"

namespace obj_hud::standin_hooks {

Hooks& Get() {
    static Hooks hooks;
    return hooks;
}

void Reset() { Get() = Hooks{}; }

namespace {

std::string TextOf(const RValue& v) {
    switch (RValue_Kind(&v)) {
        case VALUE_NUMBER: {
            char buffer[64];
            if (v.val > -1e15 && v.val < 1e15 && v.val == double(int64_t(v.val))) {
                std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(v.val));
                return buffer;
            }
            for (int digits = 1; digits <= 17; ++digits) {
                std::snprintf(buffer, sizeof buffer, "%.*g", digits, v.val);
                if (std::strtod(buffer, nullptr) == v.val) break;
            }
            return buffer;
        }
        case VALUE_STRING: return RefCountedString_Text(v.pRefString);
        case VALUE_BOOL: return v.val != 0 ? "true" : "false";
        case VALUE_UNDEFINED: return "undefined";
        case VALUE_ARRAY: return "array";
        case VALUE_OBJECT: return "struct";
        default: return "kind " + std::to_string(RValue_Kind(&v));
    }
}

}  // namespace

void Record(const char* name, int32_t argc, RValue** args) {
    Call call{name, {}};
    for (int32_t i = 0; i < argc; ++i) call.args.push_back(TextOf(*args[i]));
    Get().calls.push_back(std::move(call));
}

std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (const Call& c : Get().calls) out.push_back(c.name);
    return out;
}

}  // namespace obj_hud::standin_hooks

namespace obj_hud::standins {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(display_get_gui_width, "display_get_gui_width");
VNL_BUILTIN(display_get_gui_height, "display_get_gui_height");
VNL_BUILTIN(draw_set_alpha, "draw_set_alpha");
VNL_BUILTIN(draw_set_colour, "draw_set_colour");
VNL_VAR(hud_tree_header_h);
VNL_VAR(hud_tree_footer_h);
VNL_STRING(empty, "");

namespace {

void Note(const char* name, const RValue& mx, const RValue& my, bool left, bool right) {
    RValue values[4];
    values[0] = mx, values[1] = my;
    for (int i = 2; i < 4; ++i) values[i].flags = 0, values[i].kind = VALUE_BOOL;
    values[2].val = left ? 1 : 0, values[3].val = right ? 1 : 0;
    RValue* args[4] = {&values[0], &values[1], &values[2], &values[3]};
    standin_hooks::Record(name, 4, args);
}

}  // namespace

// Stand-in: the upgrade tree's input.
void TreeInput(CInstance*, CInstance*, const RValue& mx, const RValue& my, bool left, bool right) {
    Note("hud_input_tree", mx, my, left, right);
}

// Stand-ins: the draw pass's sections built later, each noting its call.
void DrawBuildMenu(CInstance*, CInstance*) { standin_hooks::Record("hud_draw_build_menu", 0, nullptr); }
// The sections that end the pass leave alpha 1 and white behind.
void DrawTree(CInstance* self, CInstance* other) {
    standin_hooks::Record("hud_draw_tree", 0, nullptr);
    VNL_CALL(draw_set_alpha, 1);
    VNL_CALL(draw_set_colour, 16777215);
}

// Stand-in: hud_tree_canvas(): {0, header, gw, gh - footer}.
VNL_SCRIPT(hud_tree_canvas) {
    standin_hooks::Record("hud_tree_canvas", argc, args);
    VNL_RETURN(vnl::New(self, other, fn_NewVNLObject, text::row_HudRect, 0, vnl::Get(self, var_hud_tree_header_h),
                        VNL_CALL(display_get_gui_width),
                        vnl::Sub(VNL_CALL(display_get_gui_height), vnl::Get(self, var_hud_tree_footer_h))));
}
// Stand-ins: the rest of the tree view, which answer nothing (the pick: no
// node).
VNL_SCRIPT(hud_tree_world) {
    standin_hooks::Record("hud_tree_world", argc, args);
    VNL_RETURN(vnl::New(self, other, fn_NewVNLObject, text::row_HudPoint, 0, 0));
}
VNL_SCRIPT(hud_tree_screen) {
    standin_hooks::Record("hud_tree_screen", argc, args);
    VNL_RETURN(vnl::New(self, other, fn_NewVNLObject, text::row_HudPoint, 0, 0));
}
VNL_SCRIPT(hud_tree_label_back) {
    standin_hooks::Record("hud_tree_label_back", argc, args);
    return result;
}
VNL_SCRIPT(hud_tree_radius) {
    standin_hooks::Record("hud_tree_radius", argc, args);
    VNL_RETURN(0);
}
VNL_SCRIPT(hud_tree_fit) {
    standin_hooks::Record("hud_tree_fit", argc, args);
    return result;
}
VNL_SCRIPT(hud_tree_text_scale) {
    standin_hooks::Record("hud_tree_text_scale", argc, args);
    VNL_RETURN(vnl::Value(VNL_ARG(0)));
}
VNL_SCRIPT(hud_tree_clamp_view) {
    standin_hooks::Record("hud_tree_clamp_view", argc, args);
    return result;
}
VNL_SCRIPT(hud_tree_pick) {
    standin_hooks::Record("hud_tree_pick", argc, args);
    VNL_RETURN(str_empty);
}

}  // namespace obj_hud::standins
