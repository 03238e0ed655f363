#include "runner/Platform/Mutex.h"

namespace {
// Spin count 0x400 with the high flag bit set, as the critical sections of the
// engine are created.
constexpr uint32_t kCriticalSectionSpin = 0x80000400u;
}  // namespace

Mutex::~Mutex() {
    win32::DeleteCriticalSection(m_cs.exchange(nullptr));
}

// Two threads racing to create the same lock keep the first section made.
void Mutex::Init(const char* /*name*/) {
    if (m_cs.load(std::memory_order_acquire)) return;
    win32::CriticalSection* made = win32::CreateCriticalSection(kCriticalSectionSpin);
    win32::CriticalSection* expected = nullptr;
    if (!m_cs.compare_exchange_strong(expected, made, std::memory_order_acq_rel))
        win32::DeleteCriticalSection(made);
}

bool Mutex::Lock() {
    Init(nullptr);
    win32::EnterCriticalSection(m_cs.load(std::memory_order_acquire));
    return true;
}

void Mutex::Unlock() {
    if (auto* cs = m_cs.load(std::memory_order_acquire)) win32::LeaveCriticalSection(cs);
}
