#include "platform/win32/Sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "runner/Platform/Mutex.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(MutexTest, LockedTwiceNeedsTwoUnlocks) {
    Mutex m("test");
    EXPECT_TRUE(m.Lock());
    EXPECT_TRUE(m.Lock());
    std::atomic<bool> acquired{false};
    std::thread other([&] {
        m.Lock();
        acquired = true;
        m.Unlock();
    });
    m.Unlock();
    // Still held once: the other thread must not get in.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(acquired.load());
    m.Unlock();
    auto start = Clock::now();
    while (!acquired && MsSince(start) < 5000) std::this_thread::yield();
    EXPECT_TRUE(acquired.load());
    other.join();
}

// A lock made on first use by racing threads ends up one lock.
TEST(MutexTest, FirstUseFromManyThreadsExcludes) {
    static Mutex s_lazy;  // constant-initialised, created by its first Lock
    int counter = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 20000; ++k) {
                MutexHold hold(&s_lazy);
                ++counter;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 80000);
}

TEST(SlimLockTest, ExcludesUnderContention) {
    SlimLock lock{};
    SlimLock_Init(&lock);
    int64_t counter = 0;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    constexpr int kThreads = 4, kRounds = 100000;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < kRounds; ++k) {
                SlimLockHold hold(&lock);
                if (inside.fetch_add(1) != 0) overlapped = true;
                ++counter;
                inside.fetch_sub(1);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_FALSE(overlapped.load());
    EXPECT_EQ(counter, int64_t{kThreads} * kRounds);
    // Released for good: a try succeeds.
    EXPECT_TRUE(win32::TryAcquireSRWLockExclusive(&lock.lock));
    win32::ReleaseSRWLockExclusive(&lock.lock);
}

struct CvFixture : testing::Test {
    win32::CriticalSection* cs = win32::CreateCriticalSection(0x80000400u);
    win32::ConditionVariable* cv = win32::CreateConditionVariable();
    ~CvFixture() override {
        win32::DeleteConditionVariable(cv);
        win32::DeleteCriticalSection(cs);
    }
};

TEST_F(CvFixture, TimedWaitTimesOutAndKeepsTheLock) {
    win32::EnterCriticalSection(cs);
    auto start = Clock::now();
    EXPECT_EQ(win32::SleepConditionVariableCS(cv, cs, 20), 1);
    EXPECT_GE(MsSince(start), 19);
    // The section is held again after the wait: another thread cannot enter.
    std::atomic<int> tried{-1};
    std::thread other([&] { tried = win32::TryEnterCriticalSection(cs) ? 1 : 0; });
    other.join();
    EXPECT_EQ(tried.load(), 0);
    win32::LeaveCriticalSection(cs);
}

TEST_F(CvFixture, WakeEndsAWaitWithoutLimit) {
    std::atomic<bool> entered{false};
    bool ready = false;  // guarded by cs
    int result = -2;
    std::thread waiter([&] {
        win32::EnterCriticalSection(cs);
        entered = true;
        while (!ready) result = win32::SleepConditionVariableCS(cv, cs, -1);
        win32::LeaveCriticalSection(cs);
    });
    while (!entered) std::this_thread::yield();
    // The waiter holds the section until it sleeps, so once we enter it is
    // asleep and only the wake can end its wait.
    win32::EnterCriticalSection(cs);
    ready = true;
    win32::WakeConditionVariable(cv);
    win32::LeaveCriticalSection(cs);
    waiter.join();
    EXPECT_EQ(result, 0);
}

}  // namespace
