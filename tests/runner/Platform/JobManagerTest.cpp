#include "runner/Platform/JobManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/Thread.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/Exception.h"
#include "runner/Platform/HashMap.h"
#include "runner/Platform/Thread.h"
#include "runner/Run/Run_Main.h"
#include "runner/Support/Timing.h"
#include "support/Wait.h"

namespace {

using Clock = std::chrono::steady_clock;


struct CaptureConsole : tagIConsole {
    std::mutex lock;
    std::string text;
    void Output(const char* format, ...) override {
        char buf[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buf, sizeof buf, format, args);
        va_end(args);
        std::lock_guard<std::mutex> hold(lock);
        text += buf;
    }
    std::string Text() {
        std::lock_guard<std::mutex> hold(lock);
        return text;
    }
};

// Captures the error console; restores the idle time-out and frame counter.
class JobManagerTest : public testing::Test {
protected:
    void SetUp() override {
        m_savedConsole = g_ErrorConsole;
        g_ErrorConsole = &m_console;
        m_errorsBefore = g_ErrorRaiseCount;
        m_savedFrame = g_FrameCounter;
    }
    void TearDown() override {
        g_ErrorConsole = m_savedConsole;
        g_JobWorkerIdleMicroseconds = 10000000;
        g_FrameCounter = m_savedFrame;
    }
    int NewErrors() const { return g_ErrorRaiseCount - m_errorsBefore; }

    CaptureConsole m_console;
    tagIConsole* m_savedConsole = nullptr;
    int m_errorsBefore = 0;
    int64_t m_savedFrame = 0;
};

// A task that records that it ran, on which thread, and in which order.
struct Probe {
    std::atomic<int> runs{0};
    std::atomic<uint32_t> thread{0};
    std::vector<int>* order = nullptr;
    int label = 0;
    std::atomic<bool>* gate = nullptr;  // waits until set, when given
};

void Record(void* arg) {
    auto* p = static_cast<Probe*>(arg);
    if (p->gate) {
        while (!p->gate->load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    p->thread = win32::GetCurrentThreadId();
    if (p->order) p->order->push_back(p->label);
    ++p->runs;
}

void Count(void* arg) { ++*static_cast<std::atomic<int>*>(arg); }

TEST_F(JobManagerTest, WorkerCountFromProcessors) {
    for (auto [processors, workers] : {std::pair{1, 1}, {2, 1}, {3, 1}, {4, 2}, {16, 14}}) {
        JobManager jm(processors);
        EXPECT_EQ(jm.m_workerCount, workers) << processors;
        EXPECT_EQ(jm.m_pMainThreadQueue->m_index, -1);
        EXPECT_FALSE(jm.m_pMainThreadQueue->m_pooled);
        EXPECT_EQ(jm.m_workers[workers - 1]->m_index, workers - 1);
        EXPECT_EQ(jm.m_workers[workers - 1]->m_state.load(), JOBWORKER_NO_THREAD);
    }
    JobManager_Init();
    ASSERT_NE(g_pJobManager, nullptr);
    JobManager* first = g_pJobManager;
    EXPECT_EQ(first->m_workerCount, std::max(1, Thread_GetProcessorCount() - 2));
    JobManager_Init();
    EXPECT_EQ(g_pJobManager, first);
}

TEST_F(JobManagerTest, TokenReferenceCounts) {
    JobManager jm(3);
    const int32_t t = jm.CreateTaskToken();
    EXPECT_EQ(t, 0);  // ids start at 0
    EXPECT_TRUE(jm.AcquireTaskToken(t));
    jm.ReleaseTaskToken(t);
    EXPECT_TRUE(jm.TaskTokenExists(t));
    jm.ReleaseTaskToken(t);
    EXPECT_FALSE(jm.TaskTokenExists(t));
    EXPECT_EQ(NewErrors(), 0);

    jm.ReleaseTaskToken(t);
    EXPECT_EQ(NewErrors(), 1);
    EXPECT_STREQ(g_LastErrorMessage, "JobManager::ReleaseTaskToken() - token 0 doesn't exist\n");
    EXPECT_FALSE(jm.AcquireTaskToken(77));
    EXPECT_STREQ(g_LastErrorMessage, "JobManager::AcquireTaskToken() - token 77 doesn't exist\n");

    // A count already below 1 is reported and left as it is.
    jm.m_pTokenMap->Insert(5, 0);
    jm.ReleaseTaskToken(5);
    EXPECT_STREQ(g_LastErrorMessage,
                 "JobManager::ReleaseTaskToken() - token 5 has invalid refcount -1 - have you missed an acquire?\n");
    ASSERT_NE(jm.m_pTokenMap->Find(5), nullptr);
    EXPECT_EQ(*jm.m_pTokenMap->Find(5), 0);
}

TEST_F(JobManagerTest, TokenIdsWrapToZeroSkippingLiveOnes) {
    JobManager jm(3);
    EXPECT_EQ(jm.CreateTaskToken(), 0);  // stays alive
    jm.m_nextTokenId = INT32_MAX;
    EXPECT_EQ(jm.CreateTaskToken(), INT32_MAX);
    EXPECT_EQ(jm.CreateTaskToken(), 1);
    jm.m_nextTokenId = -5;
    EXPECT_EQ(jm.CreateTaskToken(), 2);
}

TEST_F(JobManagerTest, UnknownTokenIsReportedOnceAndTheTaskStillRuns) {
    JobManager jm(3);
    Probe p;
    EXPECT_GE(jm.SubmitTask(&Record, &p, 4242, nullptr, 0, true), 0);
    EXPECT_STREQ(g_LastErrorMessage, "JobManager::AcquireTaskToken() - token 4242 doesn't exist\n");
    jm.RunMainThreadJobs(100000);
    EXPECT_EQ(p.runs.load(), 1);
    EXPECT_EQ(NewErrors(), 1);  // no second report when the task finishes
}

// With scripts loaded a token report on the main thread is thrown: the task
// that met it is not kept, and the queue has no current task afterwards.
TEST_F(JobManagerTest, ThrownTokenReportsLeaveNoTaskBehind) {
    const bool scriptsLoaded = g_ScriptsLoaded;
    g_ScriptsLoaded = true;
    JobManager jm(3);
    Probe p;
    EXPECT_THROW(jm.SubmitTask(&Record, &p, 4242, nullptr, 0, true), QXVNLException);
    EXPECT_EQ(jm.m_pMainThreadQueue->m_pending.load(), 0);

    // The task's token is gone by the time it finishes.
    const int32_t token = jm.CreateTaskToken();
    ASSERT_GE(jm.SubmitTask(&Record, &p, token, nullptr, 0, true), 0);
    jm.ReleaseTaskToken(token);
    jm.ReleaseTaskToken(token);
    EXPECT_THROW(jm.RunMainThreadJobs(100000), QXVNLException);
    EXPECT_EQ(p.runs.load(), 1);
    EXPECT_EQ(jm.m_pMainThreadQueue->m_currentTaskId.load(), -1);
    EXPECT_EQ(jm.m_pMainThreadQueue->m_pending.load(), 0);
    g_ScriptsLoaded = scriptsLoaded;
}

TEST_F(JobManagerTest, MainThreadTasksRunOnlyInsideRunMainThreadJobs) {
    JobManager jm(3);
    EXPECT_EQ(jm.SubmitTask(nullptr, nullptr, -1, nullptr, 0, true), -1);
    Probe p1, p2;
    const int64_t id1 = jm.SubmitTask(&Record, &p1, -1, nullptr, 0, true);
    const int64_t id2 = jm.SubmitTask(&Record, &p2, -1, nullptr, 0, true);
    EXPECT_GE(id1, 0);
    EXPECT_GT(id2, id1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(p1.runs.load(), 0);
    EXPECT_EQ(jm.m_workers[0]->m_pThread, nullptr);  // no worker was involved

    // A budget of 0 still runs one queued task, and leaves 0.
    EXPECT_EQ(jm.RunMainThreadJobs(0), 0);
    EXPECT_EQ(p1.runs.load(), 1);
    EXPECT_EQ(p1.thread.load(), win32::GetCurrentThreadId());

    const int64_t left = jm.RunMainThreadJobs(1000000);
    EXPECT_EQ(p2.runs.load(), 1);
    EXPECT_GT(left, 0);
    EXPECT_LE(left, 1000000);
}

// Each reading of this clock is a millisecond after the one before.
std::atomic<int64_t> g_jobClock{0};
int64_t JobClock() { return g_jobClock += 1000; }

// Tasks run until the budget is spent: with every clock reading a
// millisecond later, a budget of 0 runs one task and one of 1.5 ms two.
TEST_F(JobManagerTest, MainThreadJobsStopWhenTheBudgetIsSpent) {
    JobManager jm(3);
    Probe p[5];
    for (Probe& probe : p) jm.SubmitTask(&Record, &probe, -1, nullptr, 0, true);
    Timing_SetClockOverride(&JobClock);
    EXPECT_EQ(jm.RunMainThreadJobs(0), 0);
    const int afterFirst = p[0].runs + p[1].runs + p[2].runs + p[3].runs + p[4].runs;
    jm.RunMainThreadJobs(1500);
    const int afterSecond = p[0].runs + p[1].runs + p[2].runs + p[3].runs + p[4].runs;
    Timing_SetClockOverride(nullptr);
    EXPECT_EQ(afterFirst, 1);
    EXPECT_EQ(afterSecond, 3);
    EXPECT_EQ(jm.m_pMainThreadQueue->m_pending.load(), 2);
    jm.RunMainThreadJobs(1000000);
    for (const Probe& probe : p) EXPECT_EQ(probe.runs.load(), 1);
}

TEST_F(JobManagerTest, BlockedTaskLetsLaterOnesPassOnTheMainQueue) {
    JobManager jm(3);
    std::vector<int> order;
    const int32_t live = jm.CreateTaskToken();
    const int32_t neverMade = 999;
    Probe a, b, c;
    a.order = b.order = c.order = &order;
    a.label = 1, b.label = 2, c.label = 3;
    jm.SubmitTask(&Record, &a, -1, &live, 1, true);
    jm.SubmitTask(&Record, &b, -1, nullptr, 0, true);
    jm.SubmitTask(&Record, &c, -1, &neverMade, 1, true);
    // Every call takes at least one step whatever its budget, so the free
    // tasks pass even when the thread is preempted past a short budget.
    for (int call = 0; call < 3; ++call) jm.RunMainThreadJobs(0);
    EXPECT_EQ(order, (std::vector<int>{2, 3}));
    EXPECT_EQ(jm.m_pMainThreadQueue->m_pending.load(), 1);
    jm.ReleaseTaskToken(live);
    jm.RunMainThreadJobs(2000);
    EXPECT_EQ(order, (std::vector<int>{2, 3, 1}));
}

// Growing while the ring wraps keeps every task, in order.
TEST_F(JobManagerTest, RingGrowthKeepsOrder) {
    JobManager jm(3);
    std::vector<int> order;
    std::vector<Probe> probes(25);
    for (int i = 0; i < 25; ++i) {
        probes[i].order = &order;
        probes[i].label = i;
    }
    for (int i = 0; i < 5; ++i) jm.SubmitTask(&Record, &probes[i], -1, nullptr, 0, true);
    jm.RunMainThreadJobs(1000000);
    JobWorker* q = jm.m_pMainThreadQueue;
    EXPECT_EQ(q->m_readPos, 5);
    for (int i = 5; i < 25; ++i) jm.SubmitTask(&Record, &probes[i], -1, nullptr, 0, true);
    EXPECT_EQ(q->m_capacity, 32);
    EXPECT_EQ(q->m_highestPending, 20);
    jm.RunMainThreadJobs(1000000);
    std::vector<int> expected;
    for (int i = 0; i < 25; ++i) expected.push_back(i);
    EXPECT_EQ(order, expected);
}

TEST_F(JobManagerTest, DependentTaskWaitsWhileLaterTasksOnItsWorkerRun) {
    JobManager jm(3);  // one worker
    const int32_t t = jm.CreateTaskToken();
    Probe blocked, free;
    jm.SubmitTask(&Record, &blocked, -1, &t, 1, false);
    jm.SubmitTask(&Record, &free, -1, nullptr, 0, false);
    ASSERT_TRUE(WaitUntil([&] { return free.runs.load() == 1; }));
    EXPECT_NE(free.thread.load(), win32::GetCurrentThreadId());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(blocked.runs.load(), 0);
    EXPECT_EQ(jm.m_workers[0]->m_pending.load(), 1);
    jm.ReleaseTaskToken(t);
    EXPECT_TRUE(WaitUntil([&] { return blocked.runs.load() == 1; }));
}

TEST_F(JobManagerTest, TokenHeldByATaskLastsUntilItHasRun) {
    JobManager jm(3);
    const int32_t t = jm.CreateTaskToken();
    std::atomic<bool> gate{false};
    Probe holder, dependent;
    holder.gate = &gate;
    jm.SubmitTask(&Record, &holder, t, nullptr, 0, false);
    jm.ReleaseTaskToken(t);  // the creator lets go; the task still holds it
    EXPECT_TRUE(jm.TaskTokenExists(t));
    jm.SubmitTask(&Record, &dependent, -1, &t, 1, true);
    jm.RunMainThreadJobs(2000);
    EXPECT_EQ(dependent.runs.load(), 0);
    gate = true;
    ASSERT_TRUE(WaitUntil([&] { return !jm.TaskTokenExists(t); }));
    EXPECT_EQ(holder.runs.load(), 1);
    jm.RunMainThreadJobs(2000);
    EXPECT_EQ(dependent.runs.load(), 1);
    EXPECT_EQ(NewErrors(), 0);
}

TEST_F(JobManagerTest, SubmissionPicksTheLeastLoadedWorker) {
    JobManager jm(5);  // three workers, tried in order
    const int32_t t = jm.CreateTaskToken();
    std::atomic<int> ran{0};
    for (int i = 0; i < 6; ++i) jm.SubmitTask(&Count, &ran, -1, &t, 1, false);
    for (int w = 0; w < 3; ++w) EXPECT_EQ(jm.m_workers[w]->m_pending.load(), 2) << w;
    jm.ReleaseTaskToken(t);
    EXPECT_TRUE(WaitUntil([&] { return ran.load() == 6; }));
}

TEST_F(JobManagerTest, ManyWorkersAreChosenAtRandom) {
    std::srand(1);
    JobManager jm(16);  // 14 workers: in order, only the first 8 would be tried
    const int32_t t = jm.CreateTaskToken();
    std::atomic<int> ran{0};
    for (int i = 0; i < 200; ++i) jm.SubmitTask(&Count, &ran, -1, &t, 1, false);
    int beyondEight = 0, total = 0;
    for (int w = 0; w < jm.m_workerCount; ++w) {
        total += jm.m_workers[w]->m_pending.load();
        if (w >= 8) beyondEight += jm.m_workers[w]->m_pending.load();
    }
    EXPECT_EQ(total, 200);
    EXPECT_GT(beyondEight, 0);
    jm.ReleaseTaskToken(t);
    EXPECT_TRUE(WaitUntil([&] { return ran.load() == 200; }));
}

// After its idle time-out the worker's thread ends; the next task restarts it
// quietly, whether or not the main thread has reaped the old one.
TEST_F(JobManagerTest, IdleWorkerEndsAndRestarts) {
    g_JobWorkerIdleMicroseconds = 30000;
    for (bool reap : {false, true}) {
        SCOPED_TRACE(reap);
        JobManager jm(3);
        JobWorker* w = jm.m_workers[0];
        std::atomic<int> ran{0};
        jm.SubmitTask(&Count, &ran, -1, nullptr, 0, false);
        ASSERT_TRUE(WaitUntil([&] { return ran.load() == 1; }));
        ASSERT_TRUE(WaitUntil([&] { return w->m_state.load() == JOBWORKER_ENDED; }));
        if (reap) {
            g_FrameCounter = 3;  // 3 mod 1 worker: worker 0
            jm.RunMainThreadJobs(0);
            EXPECT_EQ(w->m_state.load(), JOBWORKER_NO_THREAD);
            EXPECT_EQ(w->m_pThread, nullptr);
        }
        jm.SubmitTask(&Count, &ran, -1, nullptr, 0, false);
        EXPECT_TRUE(WaitUntil([&] { return ran.load() == 2; }));
        EXPECT_NE(w->m_pThread, nullptr);
        EXPECT_EQ(m_console.Text().find("restarted incorrectly"), std::string::npos);
    }
}

// Each call reaps at most the worker that the frame counter picks (frame
// counter modulo the worker count), and only when its thread has ended.
TEST_F(JobManagerTest, ReapingTakesTheWorkerTheFrameCounterPicks) {
    g_JobWorkerIdleMicroseconds = 30000;
    JobManager jm(5);  // three workers
    ASSERT_EQ(jm.m_workerCount, 3);
    // One task queued on each worker starts each one's thread.
    std::atomic<int> ran{0};
    for (int w = 0; w < 3; ++w) jm.m_workers[w]->QueueTask(&Count, &ran, -1, nullptr, 0);
    ASSERT_TRUE(WaitUntil([&] { return ran.load() == 3; }));
    for (int w = 0; w < 3; ++w) {
        ASSERT_TRUE(WaitUntil([&] { return jm.m_workers[w]->m_state.load() == JOBWORKER_ENDED; })) << w;
        ASSERT_NE(jm.m_workers[w]->m_pThread, nullptr) << w;
    }
    for (const int64_t frame : {int64_t(7), int64_t(9)}) {  // workers 1, then 0
        g_FrameCounter = frame;
        jm.RunMainThreadJobs(0);
    }
    EXPECT_EQ(jm.m_workers[0]->m_pThread, nullptr);
    EXPECT_EQ(jm.m_workers[1]->m_pThread, nullptr);
    EXPECT_NE(jm.m_workers[2]->m_pThread, nullptr) << "worker 2 was not picked";
    EXPECT_EQ(jm.m_workers[2]->m_state.load(), JOBWORKER_ENDED);
}

// A worker whose state says it has no thread while one is there gets a new
// thread after the old one is stopped, and says so.
TEST_F(JobManagerTest, InconsistentWorkerIsRestartedWithAMessage) {
    JobManager jm(3);
    JobWorker* w = jm.m_workers[0];
    std::atomic<int> ran{0};
    jm.SubmitTask(&Count, &ran, -1, nullptr, 0, false);
    ASSERT_TRUE(WaitUntil([&] { return w->m_pThread->m_waiting.load(); }));
    w->m_state = JOBWORKER_NO_THREAD;
    jm.SubmitTask(&Count, &ran, -1, nullptr, 0, false);
    EXPECT_TRUE(WaitUntil([&] { return ran.load() == 2; }));
    EXPECT_NE(m_console.Text().find("Job worker thread 0 being restarted incorrectly\n"), std::string::npos);
    EXPECT_NE(w->m_pThread, nullptr);
    EXPECT_NE(w->m_state.load(), JOBWORKER_NO_THREAD);
}

}  // namespace
