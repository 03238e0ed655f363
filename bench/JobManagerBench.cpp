// Job manager costs: queueing and running small tasks, on the main-thread
// queue and on the workers, and the task-token round trip.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "runner/Platform/JobManager.h"
#include "runner/Platform/Thread.h"

namespace {

void Increment(void* arg) { static_cast<std::atomic<int64_t>*>(arg)->fetch_add(1, std::memory_order_relaxed); }

// Submit a batch to the main-thread queue, then drain it.
void BM_MainQueueSubmitAndRun(benchmark::State& state) {
    JobManager jm(3);
    std::atomic<int64_t> ran{0};
    const int64_t batch = state.range(0);
    for (auto _ : state) {
        for (int64_t i = 0; i < batch; ++i) jm.SubmitTask(&Increment, &ran, -1, nullptr, 0, true);
        jm.RunMainThreadJobs(1000000000);
    }
    state.SetItemsProcessed(state.iterations() * batch);
    benchmark::DoNotOptimize(ran.load());
}
BENCHMARK(BM_MainQueueSubmitAndRun)->Arg(1)->Arg(64)->Arg(1024);

// Submit a batch to the workers and wait until every task has run.
void BM_WorkerSubmitAndRun(benchmark::State& state) {
    JobManager jm(Thread_GetProcessorCount());
    std::atomic<int64_t> ran{0};
    const int64_t batch = state.range(0);
    int64_t expected = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < batch; ++i) jm.SubmitTask(&Increment, &ran, -1, nullptr, 0, false);
        expected += batch;
        while (ran.load(std::memory_order_relaxed) < expected) std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations() * batch);
    state.counters["workers"] = jm.m_workerCount;
}
BENCHMARK(BM_WorkerSubmitAndRun)->Arg(1)->Arg(64)->Arg(1024)->UseRealTime();

// Create and release one token, with `range` other tokens alive in the map.
void BM_TokenCreateRelease(benchmark::State& state) {
    JobManager jm(3);
    for (int64_t i = 0; i < state.range(0); ++i) jm.CreateTaskToken();
    for (auto _ : state) {
        int32_t t = jm.CreateTaskToken();
        jm.AcquireTaskToken(t);
        jm.ReleaseTaskToken(t);
        jm.ReleaseTaskToken(t);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TokenCreateRelease)->Arg(0)->Arg(1000);

}  // namespace
