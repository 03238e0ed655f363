/*
 * Checks that the main-thread mark belongs to the thread that set it, and that the off-thread
 * check prints its message and the caller's name. Both tests mark the running thread first, then
 * ask the same questions from a short-lived std::thread that is joined before its results are
 * read.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "runner/Support/ThreadRecord.h"

namespace {

TEST(ThreadRecord, OnlyTheMarkedThreadIsTheMainThread) {
    Runner_MarkMainThread();
    EXPECT_TRUE(Runner_IsMainThread());
    EXPECT_EQ(Runner_GetThreadRecord()->mainThreadMark, RUNNER_MAIN_THREAD_MARK);

    // Starts as true so that the check below passes only if the worker really wrote false.
    bool workerIsMain = true;
    const RunnerThreadRecord* workerRecord = nullptr;
    std::thread([&] {
        workerIsMain = Runner_IsMainThread();
        workerRecord = Runner_GetThreadRecord();
    }).join();
    EXPECT_FALSE(workerIsMain);
    EXPECT_NE(workerRecord, Runner_GetThreadRecord());
}

TEST(ThreadRecord, CheckLogsOffTheMainThreadOnly) {
    Runner_MarkMainThread();
    testing::internal::CaptureStdout();
    Runner_CheckMainThread("ObjectTable_Add");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    testing::internal::CaptureStdout();
    std::thread([] {
        Runner_CheckMainThread("ObjectTable_Add");
        Runner_CheckMainThread("GC_WriteBarrier");
    }).join();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "THREAD SAFETY ERROR, this code can only be executed on the main thread:\nObjectTable_Add\n"
              "THREAD SAFETY ERROR, this code can only be executed on the main thread:\nGC_WriteBarrier\n");
}

}  // namespace
