// Polling for a condition another thread makes true.
#pragma once

#include <chrono>
#include <thread>

// Polls cond until it holds, for up to five seconds; false when it never did.
template <typename F>
bool WaitUntil(F cond) {
    const auto start = std::chrono::steady_clock::now();
    while (!cond()) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}
