// Containers and objects of the skeleton runtime. Every block the runtime
// allocates goes through the hooks installed by spine::SetAllocators, so that
// the engine's memory manager sees (and can account for) all of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spine/Spine.h"

namespace spine {

template <class T>
struct HookAllocator {
    using value_type = T;
    HookAllocator() = default;
    template <class U>
    HookAllocator(const HookAllocator<U>&) {}
    T* allocate(size_t n) {
        void* p = Alloc(n * sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { Free(p); }
    template <class U>
    bool operator==(const HookAllocator<U>&) const { return true; }
};

template <class T>
using Vec = std::vector<T, HookAllocator<T>>;
using String = std::basic_string<char, std::char_traits<char>, HookAllocator<char>>;

// Base of every runtime object created with new: its storage comes from the hooks.
struct HookObject {
    static void* operator new(size_t size) {
        void* p = Alloc(size);
        if (p == nullptr) throw std::bad_alloc();
        return p;
    }
    static void operator delete(void* p) { Free(p); }
};

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    void Set(float r_, float g_, float b_, float a_);  // clamped into [0, 1]
    void Clamp();
};

// Parses "rrggbbaa" (or "rrggbb", alpha 1); false on anything else.
bool ParseColor(std::string_view text, Color& out);

}  // namespace spine
