/*
 * Checks how CThread starts, waits, wakes and stops by running small worker functions on real
 * threads. A worker that needs its own CThread gets it by setting m_passSelf, and then reads the
 * test's data from m_argument. The test thread polls with WaitUntil until the worker reaches the
 * wanted state, acts on it, joins with WaitForExit and then reads the results. WaitFor takes
 * microseconds and returns 1 on a time-out and 0 on a wake. A wake is not remembered, so each test
 * must either see the waiter first or check its condition under the wait lock.
 */
#include "runner/Platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <sys/resource.h>
#include <thread>

#include "platform/win32/Sync.h"
#include "platform/win32/Thread.h"
#include "support/Wait.h"

namespace {

using Clock = std::chrono::steady_clock;

// The cast cuts off the fraction, so 19.9 ms reads as 19; callers leave room for that.
int64_t MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}


uint32_t ReturnAt(void*) { return 0; }

// A started thread that has already finished: its wait lock is there to be
// waited on by the test thread.
struct FinishedThread {
    CThread t;
    // The handles are not released after the join, because ReleaseHandles would take the wait lock
    // away and the test thread still needs it. Checks here are EXPECT, since a gtest ASSERT cannot
    // be used in a constructor.
    FinishedThread() {
        EXPECT_TRUE(t.Start(&ReturnAt, nullptr, "test", 1));
        t.WaitForExit();
    }
};

TEST(CThreadWait, TimesOutWithoutWake) {
    FinishedThread ft;
    auto start = Clock::now();
    EXPECT_EQ(ft.t.WaitFor(20000), 1);
    // 20000 microseconds are 20 ms; one less is accepted because MsSince rounds down.
    EXPECT_GE(MsSince(start), 19);
    // Below a millisecond the wait does not sleep at all.
    EXPECT_EQ(ft.t.WaitFor(500), 1);
}

TEST(CThreadWait, WakeWithoutWaiterIsLost) {
    FinishedThread ft;
    // Nobody waits yet, so this wake must leave nothing behind: the wait that follows has to run
    // its full 20 ms and report a time-out.
    ft.t.Wake();
    auto start = Clock::now();
    EXPECT_EQ(ft.t.WaitFor(20000), 1);
    EXPECT_GE(MsSince(start), 19);
}

struct WaitProbe {
    // -2 is neither of WaitFor's results (0 woken, 1 timed out), so it means the wait has not
    // returned.
    std::atomic<int> result{-2};
    int holds = 1;
};

uint32_t WaitWithoutLimit(void* arg) {
    auto* self = static_cast<CThread*>(arg);
    auto* probe = static_cast<WaitProbe*>(self->m_argument);
    // The lock is recursive, so two holds bring its depth to 2. There is no matching Unlock, as
    // WaitFor gives up every hold before it returns.
    for (int i = 0; i < probe->holds; ++i) self->Lock();
    probe->result = self->WaitFor(-1);
    return 0;
}

// The caller's holds (one or two) are all released by the wait.
TEST(CThreadWait, WokenByAnotherThreadReleasesCallerHolds) {
    for (int holds : {1, 2}) {
        SCOPED_TRACE(holds);
        WaitProbe probe;
        probe.holds = holds;
        CThread t;
        t.m_passSelf = true;
        ASSERT_TRUE(t.Start(&WaitWithoutLimit, &probe, "test", 1));
        // Waking before the worker waits would be lost, and with no time limit the join below
        // would then hang.
        ASSERT_TRUE(WaitUntil([&] { return t.m_waiting.load(); }));
        t.Wake();
        t.WaitForExit();
        EXPECT_EQ(probe.result.load(), 0);
        EXPECT_EQ(t.m_pWaitLock->depth.load(), 0);
        // Entering from the test thread works only if no other thread owns the section, which the
        // depth counter alone would not prove.
        ASSERT_TRUE(win32::TryEnterCriticalSection(t.m_pWaitLock->cs));
        win32::LeaveCriticalSection(t.m_pWaitLock->cs);
    }
}

uint32_t WaitForAges(void* arg) {
    auto* self = static_cast<CThread*>(arg);
    // INT64_MAX microseconds do not fit a 64-bit count of nanoseconds, so a plain deadline
    // calculation would overflow.
    static_cast<WaitProbe*>(self->m_argument)->result = self->WaitFor(INT64_MAX);
    return 0;
}

// A time-out too large for the clock waits for the wake instead of timing out
// at once.
TEST(CThreadWait, HugeTimeOutWaitsForTheWake) {
    WaitProbe probe;
    CThread t;
    t.m_passSelf = true;
    ASSERT_TRUE(t.Start(&WaitForAges, &probe, "test", 1));
    // The second condition ends the polling if the wait has already returned, in which case
    // m_waiting might never be seen set.
    ASSERT_TRUE(WaitUntil([&] { return t.m_waiting.load() || probe.result.load() != -2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(probe.result.load(), -2) << "the wait ended by itself";
    t.Wake();
    t.WaitForExit();
    EXPECT_EQ(probe.result.load(), 0);
}

// Consumer checks its queue under the wait lock and then waits; the producer
// pushes and wakes under the same lock. No hand-over may wait for a time-out.
struct HandOver {
    int queued = 0;  // guarded by the wait lock
    // Written by the consumer alone and read by the test after the join, so it needs no lock.
    int consumed = 0;
    std::atomic<int> timeouts{0};
    static constexpr int kItems = 2000;
};

uint32_t Consume(void* arg) {
    auto* self = static_cast<CThread*>(arg);
    auto* h = static_cast<HandOver*>(self->m_argument);
    while (h->consumed < HandOver::kItems) {
        self->Lock();
        if (h->queued == 0) {
            // Two seconds is far longer than a hand-over takes, so a lost wake shows up as a
            // counted time-out and not as a hang.
            if (self->WaitFor(2000000) == 1) ++h->timeouts;
            // WaitFor has already released the lock, so there is no Unlock here; the next pass
            // locks again and rechecks the queue.
            continue;
        }
        --h->queued;
        self->Unlock();
        ++h->consumed;
    }
    return 0;
}

TEST(CThreadWait, CheckThenWaitLosesNoWake) {
    HandOver h;
    CThread t;
    t.m_passSelf = true;
    ASSERT_TRUE(t.Start(&Consume, &h, "consumer", 1));
    // Wakes sent while the consumer is busy are lost, but the count is not: after three pushes in
    // a row it finds queued at 3 and takes them in three passes without waiting.
    for (int i = 0; i < HandOver::kItems; ++i) {
        t.Lock();
        ++h.queued;
        t.Wake();
        t.Unlock();
        if (i % 64 == 0) std::this_thread::yield();
    }
    t.WaitForExit();
    EXPECT_EQ(h.consumed, HandOver::kItems);
    EXPECT_EQ(h.timeouts.load(), 0);
}

uint32_t WaitForStop(void* arg) {
    auto* self = static_cast<CThread*>(arg);
    auto* timeouts = static_cast<std::atomic<int>*>(self->m_argument);
    while (!self->StopRequested()) {
        self->Lock();
        // The second check, under the lock, covers a stop that arrives after the loop condition
        // was read. Its wake would find no waiter, and the thread would sleep for the full two
        // seconds.
        if (self->StopRequested()) {
            self->Unlock();
            break;
        }
        if (self->WaitFor(2000000) == 1) ++*timeouts;
    }
    return 0;
}

TEST(CThreadStop, RequestStopEndsAWaitingThread) {
    std::atomic<int> timeouts{0};
    for (int round = 0; round < 20; ++round) {
        CThread t;
        t.m_passSelf = true;
        ASSERT_TRUE(t.Start(&WaitForStop, &timeouts, "stopper", 1));
        // Odd rounds stop a thread that is already waiting; even rounds ask at once and may hit it
        // anywhere before the wait.
        if (round % 2) WaitUntil([&] { return t.m_waiting.load(); });
        t.RequestStop();
        t.WaitForExit();
        EXPECT_FALSE(t.m_running.load());
    }
    EXPECT_EQ(timeouts.load(), 0);
}

uint32_t ReturnArgument(void* arg) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg)); }
uint32_t ReturnSelfCheck(void* arg) {
    auto* self = static_cast<CThread*>(arg);
    // Returns 70 so that the exit code tells this path from ReturnArgument's 7.
    return self->m_argument == reinterpret_cast<void*>(7) ? 70 : 1;
}

TEST(CThreadStart, PassesArgumentOrSelfAndKeepsExitCode) {
    struct Case {
        bool passSelf;
        CThreadFunction fn;
        uint32_t exitCode;
    };
    for (Case c : {Case{false, &ReturnArgument, 7}, Case{true, &ReturnSelfCheck, 70}}) {
        CThread t;
        t.m_passSelf = c.passSelf;
        ASSERT_TRUE(t.Start(c.fn, reinterpret_cast<void*>(7), "test", 1));
        t.WaitForExit();
        uint32_t code = 0;
        // The exit code must be read before ReleaseHandles, which clears m_hThread.
        ASSERT_TRUE(win32::GetExitCodeThread(t.m_hThread, &code));
        EXPECT_EQ(code, c.exitCode);
        EXPECT_FALSE(t.m_running.load());
        t.ReleaseHandles();
        EXPECT_EQ(t.m_hThread, nullptr);
        EXPECT_EQ(t.m_pWaitLock, nullptr);
    }
}

TEST(CThreadStart, FailureClearsRunningAndKeepsError) {
    CThread t;
    EXPECT_FALSE(t.Start(nullptr, nullptr, "test", 1));
    EXPECT_FALSE(t.m_running.load());
    EXPECT_EQ(t.m_lastError, static_cast<uint32_t>(EINVAL));
    EXPECT_EQ(t.m_hThread, nullptr);
}

struct PriorityProbe {
    std::atomic<uint32_t> tid{0};
    std::atomic<bool> release{false};
};

// Keeps the thread alive until released, so its priority is read while it runs.
uint32_t HoldUntilReleased(void* arg) {
    auto* p = static_cast<PriorityProbe*>(arg);
    p->tid = win32::GetCurrentThreadId();
    while (!p->release) std::this_thread::sleep_for(std::chrono::microseconds(200));
    return 0;
}

TEST(CThreadStart, PriorityLevels) {
    struct Case {
        int priority;
        int level;
    };
    // 0, 1 and 2 have levels of their own; values outside that range, such as 5 and -1, fall back
    // to normal.
    for (Case c : {Case{0, win32::THREAD_PRIORITY_BELOW_NORMAL}, Case{1, win32::THREAD_PRIORITY_NORMAL},
                   Case{2, win32::THREAD_PRIORITY_TIME_CRITICAL}, Case{5, win32::THREAD_PRIORITY_NORMAL},
                   Case{-1, win32::THREAD_PRIORITY_NORMAL}}) {
        SCOPED_TRACE(c.priority);
        PriorityProbe probe;
        CThread t;
        ASSERT_TRUE(t.Start(&HoldUntilReleased, &probe, "test", c.priority));
        EXPECT_EQ(win32::GetThreadPriority(t.m_hThread), c.level);
        probe.release = true;
        t.WaitForExit();
    }
}

// Below normal needs no privilege, so the scheduler must really see it.
TEST(CThreadStart, BelowNormalLowersTheNiceValue) {
    // getpriority can return -1 as a valid nice value, so a failure is told apart by errno, which
    // has to be cleared first.
    errno = 0;
    int base = getpriority(PRIO_PROCESS, 0);
    // The test expects base + 5 and the highest nice value is 19, so 14 is the last base that
    // leaves room.
    if (errno != 0 || base > 14) GTEST_SKIP() << "process nice value too high to lower further";
    PriorityProbe probe;
    CThread t;
    ASSERT_TRUE(t.Start(&HoldUntilReleased, &probe, "test", 0));
    // An id of 0 would make getpriority report on the caller, so the worker must have published
    // its own id first.
    ASSERT_TRUE(WaitUntil([&] { return probe.tid.load() != 0; }));
    // The level is applied either by Start or by the thread's own start.
    EXPECT_TRUE(WaitUntil([&] { return getpriority(PRIO_PROCESS, probe.tid.load()) == base + 5; }));
    probe.release = true;
    t.WaitForExit();
}

}  // namespace
