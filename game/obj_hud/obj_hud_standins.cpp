// Stand-ins of the HUD's own parts that later work builds: the logo
// screen's input, the draw pass's sections of the title screens, the debug
// panel, the pause menu and the logo screen. Each records its call; the screens end the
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

VNL_BUILTIN(draw_set_alpha, "draw_set_alpha");
VNL_BUILTIN(draw_set_colour, "draw_set_colour");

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

// Stand-in: the logo screen's input (logo_step runs there).
void LogoInput(CInstance* self, CInstance* other, const RValue& mx, const RValue& my, bool left, bool right) {
    Note("hud_input_logo", mx, my, left, right);
    vnl::CallScript(self, other, scr_logo_standins::vnl_Script_logo_step);
}

// Stand-ins: the draw pass's sections built later, each noting its call.
void DrawVignette(CInstance*, CInstance*) { standin_hooks::Record("hud_draw_vignette", 0, nullptr); }
void DrawSlots(CInstance*, CInstance*) { standin_hooks::Record("hud_draw_slots", 0, nullptr); }
void DrawCredits(CInstance*, CInstance*) { standin_hooks::Record("hud_draw_credits", 0, nullptr); }
void DrawTitleMenu(CInstance*, CInstance*) { standin_hooks::Record("hud_draw_title_menu", 0, nullptr); }
// The sections that end the pass leave alpha 1 and white behind.
void DrawDebug(CInstance* self, CInstance* other) {
    standin_hooks::Record("hud_draw_debug", 0, nullptr);
    VNL_CALL(draw_set_alpha, 1);
    VNL_CALL(draw_set_colour, 16777215);
}
void DrawPause(CInstance* self, CInstance* other) {
    standin_hooks::Record("hud_draw_pause", 0, nullptr);
    VNL_CALL(draw_set_alpha, 1);
    VNL_CALL(draw_set_colour, 16777215);
}
void DrawLogo(CInstance* self, CInstance* other) {
    standin_hooks::Record("hud_draw_logo", 0, nullptr);
    VNL_CALL(draw_set_alpha, 1);
    VNL_CALL(draw_set_colour, 16777215);
}

}  // namespace obj_hud::standins
