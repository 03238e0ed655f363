// A small JSON reader for the skeleton text: strict syntax, bounded nesting,
// every block through the runtime's hooks.
#pragma once

#include <utility>

#include "platform/spine/SpineTypes.h"

namespace spine::json {

enum class Type { Null, Bool, Number, String, Array, Object };

struct Member;

struct Value {
    Value();
    ~Value();
    Value(Value&&) noexcept;
    Value& operator=(Value&&) noexcept;
    Type type = Type::Null;
    bool boolean = false;
    double number = 0;
    String string;
    Vec<Value> items;                        // array elements
    Vec<Member> members;                     // object members in text order

    const Value* Get(std::string_view key) const;
    bool IsNumber() const { return type == Type::Number; }
};

struct Member {
    String first;
    Value second;
};

constexpr int kMaxDepth = 32;

// False with `error` set when the text is not one well-formed JSON value.
bool Parse(const char* text, size_t length, Value& out, String& error);

}  // namespace spine::json
