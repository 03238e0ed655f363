// The call log the HUD's tests record marks into (obj_hud_standins.h); the
// stand-ins that once recorded here have all been replaced.
#include "game/obj_hud/obj_hud_standins.h"

#include <cstdio>
#include <cstdlib>

#include "game/obj_hud/obj_hud.h"

namespace obj_hud::standin_hooks {

// Keeps one log for the whole process, created on the first call of Get and shared by the
// functions below. Record turns the arguments into text at the time of the call and appends them,
// Names lists the calls in order, and Reset swaps in an empty log.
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
            // The range is tested before the cast, which is undefined for values int64_t cannot
            // hold. Whole numbers print without a fraction: 3.0 becomes 3.
            if (v.val > -1e15 && v.val < 1e15 && v.val == double(int64_t(v.val))) {
                std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(v.val));
                return buffer;
            }
            // Takes the fewest digits that read back as the same double, so 0.1 stops at one.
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
