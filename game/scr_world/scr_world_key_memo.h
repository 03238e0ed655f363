// Keys (chunk keys: "c" or "s" and the index's text; stone cell keys) are
// looked up many times a frame; building the text afresh each time costs a
// string and makes the variable builtins meet a new name every call. A memo
// keeps the text it made for each key it met and hands back that same
// string, so a key has one address for as long as the memo keeps it. KeyMemo
// keeps numbers only (the value kind, by their exact bits); other arguments
// take the full course.
#pragma once

#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "runner/Script/CompiledGame.h"

namespace scr_world {

// The text made for each key met, handed back as the same string; at most
// maxKeys are kept (then the memo starts afresh). A make() that gives no
// string is not kept.
template <class K, class Hash = std::hash<K>>
class TextMemo {
public:
    explicit TextMemo(size_t maxKeys) : m_maxKeys(maxKeys) {}

    template <class Make>
    vnl::Local Get(const K& key, Make&& make) {
        auto found = m_keys.find(key);
        if (found != m_keys.end()) return found->second;
        vnl::Local text = make();
        if (RValue_Kind(&text) != VALUE_STRING) return text;
        if (m_keys.size() >= m_maxKeys) m_keys.clear();
        m_keys.emplace(key, text);
        return text;
    }

private:
    size_t m_maxKeys;
    std::unordered_map<K, vnl::Local, Hash> m_keys;
};

class KeyMemo {
public:
    // The key text for index, made by make(index) on the first meeting.
    template <class Make>
    vnl::Local Get(const RValue& index, Make&& make) {
        if (RValue_Kind(&index) != VALUE_NUMBER) return make(index);
        uint64_t bits;
        std::memcpy(&bits, &index.val, sizeof bits);
        return m_keys.Get(bits, [&] { return make(index); });
    }

private:
    // A bound on what is kept: the chunks a long game walks over.
    TextMemo<uint64_t> m_keys{8192};
};

}  // namespace scr_world
