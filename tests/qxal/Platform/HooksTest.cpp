// Hook sets, wrappers, log routine, device validity and pacing of the audio
// library's platform layer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "qxal/AudioEngine.h"
#include "qxal/Audio_Platform.h"
#include "tests/qxal/Support/LogCapture.h"

namespace {

int g_allocCalls = 0;
void* CountingAlloc(size_t size) {
    ++g_allocCalls;
    return std::calloc(1, size);
}
void* CountingRealloc(void* p, size_t size) { return std::realloc(p, size); }
void PlainFree(void* p) { std::free(p); }

int g_mutexCreates = 0;
// The handle is an int that holds the lock depth: it starts at 0, lock adds one and unlock takes
// one away, so a test can read whether the mutex is held.
void* CountingMutexCreate() {
    ++g_mutexCreates;
    return new int(0);
}
void IntMutexDestroy(void* h) { delete static_cast<int*>(h); }
void IntMutexLock(void* h) { ++*static_cast<int*>(h); }
void IntMutexUnlock(void* h) { --*static_cast<int*>(h); }

int g_sleeps = 0;
int64_t g_fakeNow = 0;
int64_t FakeClock() { return g_fakeNow; }
void FakeThreadCreate(void** out, void (*)(void*), void*) { *out = nullptr; }
void FakeThreadJoin(void*) {}
// Sleeping is what moves the fake clock, by 1,000,000 ns per millisecond. Pacing code therefore
// finishes without real waiting, but a loop that polled the clock without sleeping would never
// end.
void FakeSleep(uint32_t ms) {
    ++g_sleeps;
    g_fakeNow += int64_t(ms) * 1000000;
}
bool FakeShouldStop(void*) { return false; }

class AudioHooks : public ::testing::Test {
protected:
    void SetUp() override {
        g_allocCalls = g_mutexCreates = g_sleeps = 0;
        ASSERT_EQ(qxal_log::StartLogCapture(), QXAL_OK);
    }
    // Hooks, clock and engine pointer are shared by the whole process. Whatever a test installed
    // has to go here, also when an ASSERT left it early, or the tests of the default thread and
    // mutex would run on fakes.
    void TearDown() override {
        QXAL_SetAllocatorHooks(nullptr);
        QXAL_SetFileHooks(nullptr);
        qxal_log::StopLogCapture();
        QXAL_SetMutexHooks(nullptr);
        QXAL_SetThreadHooks(nullptr);
        Audio_SetSteadyClock(nullptr);
        *AudioEngine::Get() = nullptr;
    }
};

// For allocator, mutex and log the pattern is the same: with a working set in place, a set lacking
// one function is offered, and a call afterwards shows by its effect that the working set still
// serves.
TEST_F(AudioHooks, ASetWithANullFunctionIsRefusedAndTheOldSetStays) {
    AudioAllocatorHooks counting = {CountingAlloc, CountingRealloc, PlainFree};
    ASSERT_EQ(QXAL_SetAllocatorHooks(&counting), QXAL_OK);
    AudioAllocatorHooks noFree = {CountingAlloc, CountingRealloc, nullptr};
    EXPECT_EQ(QXAL_SetAllocatorHooks(&noFree), QXAL_NULL_ARGUMENT);
    EXPECT_STREQ(QXAL_GetLastError(), "Required allocator function was not supplied\n");
    AudioAllocatorHooks other = {std::malloc, CountingRealloc, PlainFree};
    other.reallocate = nullptr;
    EXPECT_EQ(QXAL_SetAllocatorHooks(&other), QXAL_NULL_ARGUMENT);
    void* block = AudioAlloc(16);
    // Had the refused set been taken, std::malloc would have served the block and the count would
    // be 0.
    EXPECT_EQ(g_allocCalls, 1);  // still the counting set
    AudioFree(block);

    AudioFileHooks files = Audio_DefaultFileHooks();
    files.tell = nullptr;
    EXPECT_EQ(QXAL_SetFileHooks(&files), QXAL_NULL_ARGUMENT);
    EXPECT_STREQ(QXAL_GetLastError(), "Required filesystem function was not supplied\n");

    AudioMutexHooks counted = {CountingMutexCreate, IntMutexDestroy, IntMutexLock, IntMutexUnlock};
    ASSERT_EQ(QXAL_SetMutexHooks(&counted), QXAL_OK);
    AudioMutexHooks noUnlock = counted;
    noUnlock.unlock = nullptr;
    EXPECT_EQ(QXAL_SetMutexHooks(&noUnlock), QXAL_NULL_ARGUMENT);
    EXPECT_STREQ(QXAL_GetLastError(), "Required mutex function was not supplied\n");
    void* mutex = nullptr;
    Audio_MutexCreate(&mutex);
    EXPECT_EQ(g_mutexCreates, 1);
    Audio_MutexLock(mutex);
    // The depth of 1 shows that the lock call, too, went to the set that created the mutex.
    EXPECT_EQ(*static_cast<int*>(mutex), 1);
    Audio_MutexUnlock(mutex);
    Audio_MutexDestroy(mutex);

    AudioThreadHooks fake = {FakeThreadCreate, FakeThreadJoin, FakeSleep, FakeShouldStop};
    ASSERT_EQ(QXAL_SetThreadHooks(&fake), QXAL_OK);
    AudioThreadHooks noSleep = fake;
    noSleep.sleep = nullptr;
    EXPECT_EQ(QXAL_SetThreadHooks(&noSleep), QXAL_NULL_ARGUMENT);
    EXPECT_STREQ(QXAL_GetLastError(), "Required thread function was not supplied\n");
    AudioSleep(3);
    EXPECT_EQ(g_sleeps, 1);

    AudioLogHooks noLog = {nullptr};
    EXPECT_EQ(QXAL_SetLogHooks(&noLog), QXAL_NULL_ARGUMENT);
    EXPECT_STREQ(QXAL_GetLastError(), "Required logging function was not supplied\n");
    // The capture begun in SetUp is the working log set here. A single captured line also shows
    // that the refusals above were reported through the last error and not logged.
    Audio_Log(2, "still %s\n", "captured");
    const qxal_log::LogLines logged = qxal_log::LogCopy();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], std::make_pair(2, std::string("still captured\n")));
}

TEST_F(AudioHooks, LongLogTextIsCutTo1023Characters) {
    const std::string text(1500, 'x');
    Audio_Log(3, "%s", text.c_str());
    const qxal_log::LogLines logged = qxal_log::LogCopy();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].first, 3);
    // The beginning of the text is kept, and the rest is dropped rather than logged as a second
    // line.
    EXPECT_EQ(logged[0].second, std::string(1023, 'x'));
}

TEST_F(AudioHooks, TwoInvalidationsMakeOneTickReportTrue) {
    // The pending change is state of the process, so one call uses up what may be left before the
    // next one is expected to report nothing.
    Audio_CheckDeviceValid();  // whatever an earlier test left
    EXPECT_FALSE(Audio_CheckDeviceValid());
    EXPECT_EQ(Audio_InvalidateDevice(), 1);
    // The second call returns 0 because a change is already pending; the two merge into one
    // report.
    EXPECT_EQ(Audio_InvalidateDevice(), 0);
    EXPECT_FALSE(Audio_DevicePresent());
    EXPECT_FALSE(IsOutputDeviceCurrent());
    // This takes the same pending change that Audio_CheckDeviceValid looks at, so the check after
    // it finds nothing.
    EXPECT_TRUE(ConsumeOutputDeviceChange());
    EXPECT_FALSE(Audio_CheckDeviceValid());
    EXPECT_FALSE(Audio_DevicePresent());  // never set back
}

TEST_F(AudioHooks, PacingWaitsInMillisecondSleepsOnTheFakeClock) {
    AudioThreadHooks fake = {FakeThreadCreate, FakeThreadJoin, FakeSleep, FakeShouldStop};
    ASSERT_EQ(QXAL_SetThreadHooks(&fake), QXAL_OK);
    Audio_SetSteadyClock(FakeClock);
    g_fakeNow = 10'000'000'000;
    // Playback started half a second ago at 48000 frames a second, so 24000 of the 48000 frames
    // are due by now. The other 24000 need 500 sleeps of 1 ms, and the last sleep can overshoot by
    // at most 48 frames.
    Audio_PacingStart(g_fakeNow - 500'000'000, 0, 48000);
    const int32_t extra = Audio_PacingWait(48000, 48000);
    EXPECT_GE(extra, 0);
    EXPECT_LE(extra, 48);
    EXPECT_GE(g_sleeps, 499);
    EXPECT_LE(g_sleeps, 501);

    // Time already due: no sleep, the frames beyond what was done.
    g_sleeps = 0;
    // After one second at 1000 frames a second, 1000 are due and 400 are done, which leaves 600;
    // the lower bound allows for rounding.
    Audio_PacingStart(g_fakeNow - 1'000'000'000, 0, 1000);
    const int32_t ahead = Audio_PacingWait(400, 1000);
    EXPECT_EQ(g_sleeps, 0);
    EXPECT_GE(ahead, 599);
    EXPECT_LE(ahead, 600);
}

TEST_F(AudioHooks, PacingStartKeepsTheFractionOfASecond) {
    AudioThreadHooks fake = {FakeThreadCreate, FakeThreadJoin, FakeSleep, FakeShouldStop};
    ASSERT_EQ(QXAL_SetThreadHooks(&fake), QXAL_OK);
    Audio_SetSteadyClock(FakeClock);
    // 24000 frames at 48 kHz end half a second after the start; whole seconds
    // would put the end at the start and report 24000 frames due at once.
    g_fakeNow = 5'000'000'000;
    Audio_PacingStart(g_fakeNow - 500'000'000, 24000, 48000);
    EXPECT_LE(Audio_PacingWait(0, 48000), 1);
    RecordMixEnd(g_fakeNow - 1'000'000'000, 72000, 48000);  // ends 0.5 s from now
    // Reset because the wait just before may have slept once; the count must cover only the call
    // that follows.
    g_sleeps = 0;
    // The recorded end is 72000 / 48000 = 1.5 s after a start one second ago. The call sleeps
    // through the remaining 500 ms and returns at most the 48 frames of one millisecond beyond it.
    EXPECT_LE(FramesSinceMixEnd(0, 48000), 48);
    EXPECT_GE(g_sleeps, 499);
    EXPECT_LE(g_sleeps, 501);
}

TEST_F(AudioHooks, SteadyClockIsMonotonicUnlessReplaced) {
    const int64_t a = Audio_SteadyNow();
    const int64_t b = NowNanoseconds();
    EXPECT_GT(a, 0);
    EXPECT_GE(b, a);
    Audio_SetSteadyClock(FakeClock);
    // Set after the clock was installed: the function is called at each reading, not sampled once.
    g_fakeNow = 42;
    EXPECT_EQ(Audio_SteadyNow(), 42);
}

int g_openedCalls = 0, g_failedCalls = 0;
void* g_openedFile = nullptr;
// The result of Audio_FileOpen tells which callback ran: OnOpened returns the context's number and
// OnFailed its negative.
int OnOpened(void* file, void* context) {
    ++g_openedCalls;
    g_openedFile = file;
    return *static_cast<int*>(context);
}
int OnFailed(void* context) {
    ++g_failedCalls;
    return -*static_cast<int*>(context);
}

TEST_F(AudioHooks, WithoutTheEngineFileCallsFailAtOnce) {
    g_openedCalls = g_failedCalls = 0;
    int context = 7;
    // The path exists on the platform, so the failure comes from the absent engine and not from
    // the file.
    EXPECT_EQ(Audio_FileOpen("/dev/null", &context, OnOpened, OnFailed), -7);
    EXPECT_EQ(g_failedCalls, 1);
    EXPECT_EQ(g_openedCalls, 0);
    char byte;
    // The address of an int is no file object, so these calls have to give up before they use the
    // handle.
    EXPECT_EQ(Audio_FileRead(&byte, 1, 1, &context), 0u);
    EXPECT_EQ(Audio_FileSeek(&context, 0, SEEK_SET), -1);
    EXPECT_EQ(Audio_FileTell(&context), -1);
    EXPECT_EQ(Audio_FileClose(&context), -1);
}

std::string TempPath(const char* leaf) {
    // The process id keeps test runs in parallel from sharing a file.
    return std::string(::testing::TempDir()) + leaf + std::to_string(::getpid());
}

TEST_F(AudioHooks, TheEnginesFileObjectOpensUtf8PathsThroughTheHooks) {
    AudioFileHooks utf8;
    ASSERT_EQ(QXAL_GetUtf8FileHooks(&utf8), QXAL_OK);
    ASSERT_EQ(QXAL_SetFileHooks(&utf8), QXAL_OK);
    EXPECT_EQ(QXAL_GetUtf8FileHooks(nullptr), QXAL_NULL_ARGUMENT);

    // The path holds two-byte UTF-8 sequences. A hexadecimal escape takes in every hex digit after
    // it, so the character following each sequence must not be one.
    const std::string path = TempPath("k\xC3\xB6r\xC3\xA9-");
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("RIFFdata", out);
    std::fclose(out);

    // The engine is local, so the global pointer may refer to it only between Init and Shutdown
    // and is cleared before the object goes out of scope.
    AudioEngine engine;
    engine.Init(false);
    AudioFileSystem& fileSystem = *engine.Files();
    *AudioEngine::Get() = &engine;
    g_openedCalls = g_failedCalls = 0;
    int context = 3;
    EXPECT_EQ(Audio_FileOpen(path.c_str(), &context, OnOpened, OnFailed), 3);
    ASSERT_EQ(g_openedCalls, 1);
    EXPECT_EQ(fileSystem.OpenFileCount(), 1u);
    char text[5] = {};
    // Skips the four bytes of RIFF. Reading the next four leaves the position at 8, and the fifth,
    // zeroed byte of text ends the string.
    EXPECT_EQ(Audio_FileSeek(g_openedFile, 4, SEEK_SET), 0);
    EXPECT_EQ(Audio_FileRead(text, 1, 4, g_openedFile), 4u);
    EXPECT_STREQ(text, "data");
    EXPECT_EQ(Audio_FileTell(g_openedFile), 8);
    EXPECT_EQ(Audio_FileClose(g_openedFile), 0);
    EXPECT_EQ(fileSystem.OpenFileCount(), 0u);

    EXPECT_EQ(Audio_FileOpen((path + "-missing").c_str(), &context, OnOpened, OnFailed), -3);
    EXPECT_EQ(g_failedCalls, 1);
    // A failed open must not leave a file object behind.
    EXPECT_EQ(fileSystem.OpenFileCount(), 0u);
    engine.Shutdown();
    *AudioEngine::Get() = nullptr;
    std::remove(path.c_str());
}

// Shared by the test and its thread, hence the atomics. The thread can be running before Create
// has returned its handle, so the handle is passed on later through this struct.
struct ThreadState {
    std::atomic<void*> handle{nullptr};
    std::atomic<int> rounds{0};
};

// Runs until its own handle reports the stop request.
void RunUntilStopped(void* argument) {
    ThreadState* state = static_cast<ThreadState*>(argument);
    for (;;) {
        void* handle = state->handle.load();
        // Until the handle is stored the loop keeps running, since it has nothing to ask about a
        // stop.
        if (handle && Audio_ThreadShouldStop(handle)) return;
        state->rounds.fetch_add(1);
        AudioSleep(1);
    }
}

TEST_F(AudioHooks, DefaultThreadRunsUntilJoinAsksItToStop) {
    void* handle;
    Audio_ThreadInit(&handle);
    EXPECT_EQ(handle, nullptr);
    EXPECT_FALSE(Audio_ThreadShouldStop(handle));
    Audio_ThreadJoinAndClear(&handle);  // nothing for a null handle

    ThreadState state;
    void* thread = AudioThread::Create(RunUntilStopped, &state);
    ASSERT_NE(thread, nullptr);
    EXPECT_FALSE(AudioThread::StopRequested(thread));
    // Ownership moves by the swap: handle was null, so thread becomes null and only one variable
    // is left to stop the thread.
    Audio_ThreadSwap(&handle, &thread);
    EXPECT_EQ(thread, nullptr);
    // Must come before Stop: without the handle the loop would never see the request and the join
    // would not return. The join also keeps state alive for as long as the thread uses it.
    state.handle.store(handle);
    while (state.rounds.load() < 2) AudioSleep(1);
    AudioThread::Stop(&handle);  // returns only once the loop saw the request
    EXPECT_EQ(handle, nullptr);
}

TEST_F(AudioHooks, DefaultMutexIsRecursiveAndSleepWaitsItsTime) {
    void* mutex;
    Audio_MutexCreate(&mutex);
    Audio_MutexLock(mutex);
    // A second lock on the same thread would hang with a plain mutex; each lock is paired with its
    // own unlock.
    Audio_MutexLock(mutex);
    Audio_MutexUnlock(mutex);
    Audio_MutexUnlock(mutex);
    Audio_MutexDestroy(mutex);

    const auto before = std::chrono::steady_clock::now();
    AudioSleep(5);
    // Only a lower bound is checked, because the scheduler may wake the thread later than asked.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(5));

    void* block = AudioAlloc(64);
    ASSERT_NE(block, nullptr);
    const unsigned char zero[64] = {};
    // Memory from the default allocator arrives filled with zeros.
    EXPECT_EQ(std::memcmp(block, zero, 64), 0);
    AudioFree(block);
    AudioFree(nullptr);
}

}  // namespace
