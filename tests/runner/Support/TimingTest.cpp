#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <chrono>
#include <thread>
#include <vector>

#include "runner/Support/Timing.h"

namespace {

int64_t SteadyMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Microseconds one Timing_Sleep takes, measured on an independent clock.
int64_t MeasureSleep(int64_t microseconds, bool precise) {
    const int64_t start = SteadyMicroseconds();
    Timing_Sleep(microseconds, precise);
    return SteadyMicroseconds() - start;
}

// A fake clock that moves kFakeStep µs per reading (so spinning ends well
// before the real time does) and a timer sleep that records its requests
// and moves the clock by them.
constexpr int64_t kFakeStep = 20;
std::atomic<int64_t> g_fakeNow{0};
std::atomic<int> g_clockReads{0};
std::vector<int64_t> g_timerSleeps;

int64_t FakeClock() {
    g_clockReads.fetch_add(1);
    return g_fakeNow.fetch_add(kFakeStep);
}

void FakeTimerSleep(int64_t microseconds) {
    g_timerSleeps.push_back(microseconds);
    g_fakeNow.fetch_add(microseconds);
}

class TimingFake : public testing::Test {
protected:
    void SetUp() override {
        g_fakeNow = 1000000;
        g_clockReads = 0;
        g_timerSleeps.clear();
        Timing_SetClockOverride(FakeClock);
        Timing_SetTimerSleepOverride(FakeTimerSleep);
    }
    void TearDown() override {
        Timing_SetClockOverride(nullptr);
        Timing_SetTimerSleepOverride(nullptr);
        g_SleepMargin = 10;
    }
};

struct SleepCase {
    int64_t microseconds;
    bool precise;
    int32_t margin;
    std::vector<int64_t> timerSleeps;  // µs asked of the timer
};

TEST_F(TimingFake, TimerPartAndSpinFollowTheMarginAndTheCap) {
    const SleepCase cases[] = {
        {16666, true, 10, {6000}},        // 6 ms on the timer, 10,666 µs spun
        {5000, true, 10, {}},             // all below the margin: spin only
        {10999, true, 10, {}},            // 0.999 ms above the margin truncates to 0
        {11000, true, 10, {1000}},
        {16666, true, 0, {16000}},
        {16666, true, -5, {16000}},       // a negative margin counts as 0
        {4000000, false, 10, {3000000}},  // capped at 3 s
        {4000000, true, 10, {2990000}},
        {16666, false, 10, {16666}},      // not precise: the whole time
        {1, false, 10, {1}},
        {0, false, 10, {}},
        {-20, true, 10, {}},
    };
    for (const SleepCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.microseconds << " µs, precise " << c.precise << ", margin " << c.margin);
        g_timerSleeps.clear();
        g_SleepMargin = c.margin;
        const int64_t start = g_fakeNow.load();
        const int64_t realStart = SteadyMicroseconds();
        Timing_Sleep(c.microseconds, c.precise);
        const int64_t realSpent = SteadyMicroseconds() - realStart;
        EXPECT_EQ(g_timerSleeps, c.timerSleeps);
        const int64_t capped = c.microseconds > 3000000 ? 3000000 : c.microseconds;
        if (capped > 0) {
            // Never less than the whole time on the fake clock, unless the
            // whole time passed on the real one first (a stalled machine);
            // a precise sleep the fake clock ends stops within a few readings.
            const int64_t fakeSpent = g_fakeNow.load() - start;
            if (realSpent < capped) {
                EXPECT_GE(fakeSpent, capped);
            }
            if (c.precise && fakeSpent >= capped) {
                EXPECT_LE(fakeSpent, capped + 3 * kFakeStep);
            }
        } else {
            EXPECT_EQ(g_fakeNow.load(), start);  // not even a clock reading
        }
    }
}

// A clock that stands still and then reads earlier than the start.
std::atomic<int> g_backwardReads{0};
int64_t BackwardClock() { return g_backwardReads.fetch_add(1) < 3 ? 500 : 499; }

TEST_F(TimingFake, SpinEndsWhenTheClockGoesBack) {
    g_backwardReads = 0;  // a repeated run starts the clock over
    Timing_SetClockOverride(BackwardClock);
    Timing_Sleep(5000, true);
    EXPECT_TRUE(g_timerSleeps.empty());
    EXPECT_EQ(g_backwardReads.load(), 4);
}

TEST(Timing, TicksToMicrosecondsIsExactWithoutOverflow) {
    const int64_t thirtyDays = 30LL * 24 * 3600;
    struct Case {
        int64_t ticks, frequency, micro;
    } cases[] = {
        {thirtyDays * 1000000000, 1000000000, thirtyDays * 1000000},  // ns counter, 30 days
        {thirtyDays * 10000000, 10000000, thirtyDays * 1000000},      // 10 MHz counter
        {1999999999, 1000000000, 1999999},                            // truncates
        {5, 3, 1666666},
        {-1500, 1000, -1500000},
        {12345, 0, 0},  // no counter
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Timing_TicksToMicroseconds(c.ticks, c.frequency), c.micro) << c.ticks << " / " << c.frequency;
    }
}

TEST(Timing, ClockStartsAtInitAndRunsInMicroseconds) {
    // Each reading of the clock under test is bracketed by two readings of an
    // independent one, so the checks hold however long the thread is kept
    // off the processor between two readings.
    const int64_t beforeInit = SteadyMicroseconds();
    Timing_Init();
    const int64_t s0a = SteadyMicroseconds();
    const int64_t t0 = Timing_GetMicroseconds();
    const int64_t s0b = SteadyMicroseconds();
    EXPECT_GE(t0, 0);
    EXPECT_LE(t0, s0b - beforeInit + 1) << "the clock counts from its start";
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const int64_t s1a = SteadyMicroseconds();
    const int64_t t1 = Timing_GetMicroseconds();
    const int64_t s1b = SteadyMicroseconds();
    // The same span as the independent clock, within the brackets (and a
    // microsecond of rounding at each end).
    EXPECT_GE(t1 - t0, s1a - s0b - 2);
    EXPECT_LE(t1 - t0, s1b - s0a + 2);
}

TEST(Timing, SleepsNeverReturnEarlyAndOvershootLittle) {
    struct Case {
        int64_t microseconds;
        bool precise;
    } cases[] = {{16666, true}, {5000, true}, {1500, true}, {16666, false}, {3000, false}};
    for (const Case& c : cases) {
        // Every try must last the whole time. The overshoot bound only catches
        // gross faults (a timer unit a thousand times too large) and holds for
        // the best of three: on a machine loaded far beyond its cores a woken
        // thread may wait a scheduling round or more before it runs. The
        // margin split itself is checked exactly above.
        int64_t best = INT64_MAX;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int64_t took = MeasureSleep(c.microseconds, c.precise);
            // The spin compares whole-microsecond readings: it may end up to
            // one clock step before the exact time.
            EXPECT_GE(took, c.microseconds - 1) << c.microseconds << " precise " << c.precise;
            if (took < best) best = took;
        }
        EXPECT_LE(best, 4 * c.microseconds + 250000) << c.microseconds << " precise " << c.precise;
    }
}

void NoOpHandler(int) {}

TEST(Timing, SignalsDoNotCutASleepShort) {
    struct sigaction sa {};
    sa.sa_handler = NoOpHandler;  // no SA_RESTART: the sleep sees EINTR
    struct sigaction old {};
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);

    std::atomic<bool> done{false};
    const pthread_t sleeper = pthread_self();
    std::thread pester([&] {
        while (!done.load()) {
            pthread_kill(sleeper, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const int64_t notPrecise = MeasureSleep(40000, false);
    const int64_t precise = MeasureSleep(40000, true);
    done = true;
    pester.join();
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_GE(notPrecise, 40000);
    EXPECT_GE(precise, 40000 - 1);
}

}  // namespace
