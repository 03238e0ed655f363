// The program's global allocation operators, routed through the memory
// manager. Every object created with new starts zeroed; every delete form
// frees through the stripe.
//
// The manager answers null for 0 bytes and after a reported failure; the
// operators cannot: a zero-byte request gets a one-byte block, and the
// throwing forms throw std::bad_alloc instead of returning null.
#include <cstring>
#include <new>

#include "runner/Platform/MemoryManager.h"

namespace {

void* NewBlock(size_t size, int line) {
    return MemoryManager::Alloc(size ? size : 1, __FILE__, line, true);
}

void* NewAlignedBlock(size_t size, std::align_val_t alignment, int line) {
    if (!size) size = 1;
    void* p = MemoryManager::AllocAligned(size, static_cast<size_t>(alignment), __FILE__, line);
    if (p) std::memset(p, 0, size);
    return p;
}

[[noreturn]] void OutOfMemory() { throw std::bad_alloc(); }

}  // namespace

void* operator new(size_t size) {
    void* p = NewBlock(size, __LINE__);
    if (!p) OutOfMemory();
    return p;
}

void* operator new[](size_t size) {
    void* p = NewBlock(size, __LINE__);
    if (!p) OutOfMemory();
    return p;
}

// The non-throwing forms report a failure without raising it: nothing may
// leave a noexcept function.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    MemoryManager::NoRaiseScope noRaise;
    return NewBlock(size, __LINE__);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    MemoryManager::NoRaiseScope noRaise;
    return NewBlock(size, __LINE__);
}

void* operator new(size_t size, std::align_val_t alignment) {
    void* p = NewAlignedBlock(size, alignment, __LINE__);
    if (!p) OutOfMemory();
    return p;
}

void* operator new[](size_t size, std::align_val_t alignment) {
    void* p = NewAlignedBlock(size, alignment, __LINE__);
    if (!p) OutOfMemory();
    return p;
}

void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    MemoryManager::NoRaiseScope noRaise;
    return NewAlignedBlock(size, alignment, __LINE__);
}

void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    MemoryManager::NoRaiseScope noRaise;
    return NewAlignedBlock(size, alignment, __LINE__);
}

void operator delete(void* p) noexcept { MemoryManager::Free(p, false); }
void operator delete[](void* p) noexcept { MemoryManager::Free(p, false); }
void operator delete(void* p, size_t) noexcept { MemoryManager::Free(p, false); }
void operator delete[](void* p, size_t) noexcept { MemoryManager::Free(p, false); }
void operator delete(void* p, const std::nothrow_t&) noexcept { MemoryManager::Free(p, false); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { MemoryManager::Free(p, false); }
void operator delete(void* p, std::align_val_t) noexcept { MemoryManager::Free(p, false); }
void operator delete[](void* p, std::align_val_t) noexcept { MemoryManager::Free(p, false); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { MemoryManager::Free(p, false); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
    MemoryManager::Free(p, false);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    MemoryManager::Free(p, false);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    MemoryManager::Free(p, false);
}
