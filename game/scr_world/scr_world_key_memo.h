// Chunk keys ("c" or "s" and the index's text) are looked up many times a
// frame; building the text afresh each time costs a string and makes the
// variable builtins meet a new name every call. A KeyMemo keeps the text it
// made for each number it met and hands back that same string, so a key has
// one address for as long as the memo keeps it. Only numbers (the value
// kind, by their exact bits) are kept; other arguments take the full course.
#pragma once

#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "runner/Script/CompiledGame.h"

namespace scr_world {

class KeyMemo {
public:
    // The key text for index, made by make(index) on the first meeting.
    template <class Make>
    vnl::Local Get(const RValue& index, Make&& make) {
        if (RValue_Kind(&index) != VALUE_NUMBER) return make(index);
        uint64_t bits;
        std::memcpy(&bits, &index.val, sizeof bits);
        auto found = m_keys.find(bits);
        if (found != m_keys.end()) return found->second;
        vnl::Local key = make(index);
        if (RValue_Kind(&key) != VALUE_STRING) return key;
        // A bound on what is kept: the chunks a long game walks over.
        if (m_keys.size() >= kMaxKeys) m_keys.clear();
        m_keys.emplace(bits, key);
        return key;
    }

private:
    static constexpr size_t kMaxKeys = 8192;
    std::unordered_map<uint64_t, vnl::Local> m_keys;
};

}  // namespace scr_world
