// The call log of the HUD's tests: the builtins and marks a test records,
// in order, with their arguments as text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runner/Code/RefString.h"
#include "runner/Script/CompiledGame.h"

namespace hud_call_log {

// One recorded call: its name and its arguments as text
// (numbers in their shortest form, strings as they are, "undefined",
// "true"/"false", or the value's kind).
struct Call {
    std::string name;
    std::vector<std::string> args;
};

struct Hooks {
    std::vector<Call> calls;
};

// The process's log; Reset() empties it.
inline Hooks& Get() {
    static Hooks hooks;
    return hooks;
}

inline void Reset() { Get() = Hooks{}; }

namespace detail {

inline std::string TextOf(const RValue& v) {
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

}  // namespace detail

inline void Record(const char* name, int32_t argc, RValue** args) {
    Call call{name, {}};
    for (int32_t i = 0; i < argc; ++i) call.args.push_back(detail::TextOf(*args[i]));
    Get().calls.push_back(std::move(call));
}

inline std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (const Call& c : Get().calls) out.push_back(c.name);
    return out;
}

}  // namespace hud_call_log
