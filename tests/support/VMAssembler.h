// A small bytecode assembler for the interpreter's tests: each call emits
// one instruction word and its operand; branches name labels that are
// resolved by Bytes().
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runner/Script/VM.h"

class VMAsm {
public:
    // Instance codes in the word, no array index.
    static constexpr uint32_t kRefPlain = kVarRefInstanceInWord | kVarRefNoIndex;

    VMAsm& push_i(int32_t v) { return Word(0x84u << 24 | 15u << 16 | (uint32_t(v) & 0xFFFF)); }
    VMAsm& push_int(int32_t v) { return Word(0xC0u << 24 | kVMInt32 << 16).U32(uint32_t(v)); }
    // Pushes the byte offset of a label as an int32 (for try offsets).
    VMAsm& push_label(const std::string& l) {
        Word(0xC0u << 24 | kVMInt32 << 16);
        m_offsetFixups.emplace_back(int32_t(m_words.size()), l);
        return U32(0);
    }
    VMAsm& push_b(bool v) { return Word(0xC0u << 24 | kVMBool << 16).U32(v ? 1 : 0); }
    VMAsm& push_l(int64_t v) {
        Word(0xC0u << 24 | kVMInt64 << 16);
        return U32(uint32_t(uint64_t(v))).U32(uint32_t(uint64_t(v) >> 32));
    }
    VMAsm& push_f(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return Word(0xC0u << 24 | kVMFloat << 16).U32(bits);
    }
    VMAsm& push_d(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        Word(0xC0u << 24 | kVMDouble << 16);
        return U32(uint32_t(bits)).U32(uint32_t(bits >> 32));
    }
    VMAsm& push_s(uint32_t stringIndex) { return Word(0xC0u << 24 | kVMString << 16).U32(stringIndex); }
    VMAsm& push_v(int32_t instance, int32_t slot, uint32_t flags = kRefPlain) {
        return Word(0xC0u << 24 | kVMVariable << 16 | (uint32_t(instance) & 0xFFFF)).U32(uint32_t(slot) | flags);
    }
    // Stores the top item of type valueType into instance.slot.
    VMAsm& pop_v(int32_t instance, int32_t slot, uint32_t valueType = kVMVariable, uint32_t flags = kRefPlain) {
        return Word(0x45u << 24 | valueType << 20 | kVMVariable << 16 | (uint32_t(instance) & 0xFFFF))
            .U32(uint32_t(slot) | flags);
    }
    VMAsm& conv(uint32_t from, uint32_t to) { return Word(0x07u << 24 | to << 20 | from << 16); }
    // t1: the top (right) operand's type, t2: the left one's.
    VMAsm& arith(uint8_t op, uint32_t t1, uint32_t t2) { return Word(uint32_t(op) << 24 | t2 << 20 | t1 << 16); }
    VMAsm& neg(uint32_t t) { return Word(uint32_t(kOpNeg) << 24 | t << 16); }
    VMAsm& lnot(uint32_t t) { return Word(uint32_t(kOpNot) << 24 | t << 16); }
    VMAsm& set(uint32_t kind, uint32_t t1, uint32_t t2) {
        return Word(uint32_t(kOpSet) << 24 | t2 << 20 | t1 << 16 | (kind & 15) << 8);
    }
    VMAsm& b(const std::string& l) { return Branch(kOpBranch, l); }
    VMAsm& bt(const std::string& l) { return Branch(kOpBranchTrue, l); }
    VMAsm& bf(const std::string& l) { return Branch(kOpBranchFalse, l); }
    VMAsm& pushenv(const std::string& l) { return Branch(kOpPushEnv, l); }
    VMAsm& popenv(const std::string& l) { return Branch(kOpPopEnv, l); }
    // Leaves a `with` block early (no branch).
    VMAsm& popenv_exit() { return Word(uint32_t(kOpPopEnv) << 24 | 0xF0u << 16); }
    VMAsm& call(int32_t id, int32_t n) { return Word(0xD9u << 24 | kVMInt32 << 16 | (uint32_t(n) & 0xFFFF)).U32(uint32_t(id)); }
    // dup of (extra + 1) items of type t; swap forms pass the raw 16-bit value.
    VMAsm& dup(uint32_t t, uint32_t value = 0) { return Word(0x86u << 24 | t << 16 | (value & 0xFFFF)); }
    VMAsm& ret(uint32_t t = kVMVariable) { return Word(0x9Cu << 24 | t << 16); }
    VMAsm& exit() { return Word(0x9Du << 24); }
    VMAsm& popz(uint32_t t) { return Word(0x9Eu << 24 | t << 16); }
    // Extended instruction; type 15 carries no operand.
    // Calls the function value on top with the this-value below it and the
    // n arguments below that.
    VMAsm& callv(int32_t n) { return Word(0x99u << 24 | kVMVariable << 16 | (uint32_t(n) & 0xFFFF)); }
    VMAsm& ext(uint32_t value) { return Word(0xFFu << 24 | 15u << 16 | (value & 0xFFFF)); }
    // pushref: a 16-byte ref value from a handle (asset type in the top byte).
    VMAsm& pushref(uint32_t handle) { return Word(0xFFu << 24 | kVMInt32 << 16 | 0xFFF5u).U32(handle); }
    // The delete form of pop on instance.slot: pushes whether it went.
    VMAsm& del_v(int32_t instance, int32_t slot, uint32_t flags = kRefPlain) {
        return pop_v(instance, slot, 8, flags);
    }
    VMAsm& label(const std::string& l) {
        m_labels[l] = int32_t(m_words.size());
        return *this;
    }
    // A raw word.
    VMAsm& Word(uint32_t w) {
        m_words.push_back(w);
        return *this;
    }
    VMAsm& U32(uint32_t v) {
        m_words.push_back(v);
        return *this;
    }
    // Offset in bytes of the next word.
    int32_t Here() const { return int32_t(m_words.size()) * 4; }

    std::vector<uint8_t> Bytes() const {
        std::vector<uint32_t> words = m_words;
        for (const auto& [at, l] : m_fixups) {
            auto found = m_labels.find(l);
            int32_t target = found != m_labels.end() ? found->second : 0;
            words[size_t(at)] |= uint32_t(target - at) & 0x7FFFFF;
        }
        for (const auto& [at, l] : m_offsetFixups) {
            auto found = m_labels.find(l);
            words[size_t(at)] = uint32_t(found != m_labels.end() ? found->second * 4 : -1);
        }
        std::vector<uint8_t> out(words.size() * 4);
        std::memcpy(out.data(), words.data(), out.size());
        return out;
    }

private:
    VMAsm& Branch(uint8_t op, const std::string& l) {
        m_fixups.emplace_back(int32_t(m_words.size()), l);
        return Word(uint32_t(op) << 24);
    }

    std::vector<uint32_t> m_words;
    std::map<std::string, int32_t> m_labels;
    std::vector<std::pair<int32_t, std::string>> m_fixups;
    std::vector<std::pair<int32_t, std::string>> m_offsetFixups;
};
