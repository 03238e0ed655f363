// The process-wide job manager: worker threads with a task queue each, one
// more queue drained by the main thread while it waits for the next frame,
// and reference-counted task tokens that later tasks can wait on.
#pragma once

#include <atomic>
#include <cstdint>

class CThread;
class Mutex;
class IntHashMap;
class JobManager;

using JobFunction = void (*)(void* argument);

struct JobTask {
    uint64_t id;
    JobFunction function;
    void* argument;
    int32_t token;          // -1 none
    int32_t* dependencies;  // own copy, or null
    int32_t dependencyCount;
};

// Worker states.
enum : int32_t {
    JOBWORKER_NO_THREAD = 0,
    JOBWORKER_RUNNING = 1,
    JOBWORKER_IDLE = 2,
    JOBWORKER_STOPPING = 3,  // stopping after its idle time-out
    JOBWORKER_ENDED = 4,     // thread ended, not yet released
};

class JobWorker {
public:
    // index -1 and not pooled: the main-thread queue, which never has a thread.
    JobWorker(JobManager* manager, int32_t index, bool pooled);
    // Stops and joins the thread; tasks still queued are dropped unrun.
    ~JobWorker();
    JobWorker(const JobWorker&) = delete;
    JobWorker& operator=(const JobWorker&) = delete;

    // Queues function(argument); starts, restarts or wakes the thread. The
    // task id, or -1 for a null function.
    int64_t QueueTask(JobFunction function, void* argument, int32_t token, const int32_t* dependencies,
                      int32_t dependencyCount);
    // One turn of the worker: run a task, or go idle and sleep.
    void Step();
    // Runs the first task whose dependencies are all gone. False when every
    // pending task is blocked.
    bool RunOne();
    // The worker thread (started with pass-self; the argument is the worker).
    static uint32_t ThreadMain(void* thread);

    bool m_pooled;
    CThread* m_pThread = nullptr;
    JobTask** m_tasks = nullptr;
    int32_t m_readPos = 0;
    int32_t m_writePos = 0;
    std::atomic<int32_t> m_pending{0};
    int32_t m_capacity = 8;
    int32_t m_highestPending = 0;
    int32_t m_index;
    std::atomic<int32_t> m_state{JOBWORKER_NO_THREAD};
    std::atomic<int64_t> m_currentTaskId{-1};
    Mutex* m_pMutex;  // "JobWorker": the ring
    int64_t m_idleSince = -1;

    JobManager* m_pManager;
    // Serialises the submitters and the reaper around m_pThread: only they
    // replace or free the thread, and each takes its wait lock first.
    Mutex* m_pThreadMutex;

    // Joins and frees a thread that has ended or is ending; state 0. Called
    // with m_pThreadMutex and the "JobWorker" lock held, not the wait lock.
    void ReleaseThread();
};

class JobManager {
public:
    // max(1, processorCount - 2) workers, none started.
    explicit JobManager(int32_t processorCount);
    // Stops and joins every worker.
    ~JobManager();
    JobManager(const JobManager&) = delete;
    JobManager& operator=(const JobManager&) = delete;

    // Queues function(argument) on a worker, or on the main-thread queue when
    // forceMainThread is set. A token >= 0 is held by the task until it has
    // run; the task waits while any of its dependency tokens exists. The task
    // id, or -1 when it cannot be queued.
    int64_t SubmitTask(JobFunction function, void* argument, int32_t token, const int32_t* dependencies,
                       int32_t dependencyCount, bool forceMainThread);
    // A new token held once by the caller.
    int32_t CreateTaskToken();
    // One more hold; false (after the error) when the token does not exist.
    bool AcquireTaskToken(int32_t token);
    // One hold less; the token ends with its last hold.
    void ReleaseTaskToken(int32_t token);
    bool TaskTokenExists(int32_t token);
    // Runs main-thread tasks (at least one when any is queued) until the
    // budget is spent, reaps one ended worker thread; the microseconds left.
    int64_t RunMainThreadJobs(int64_t budgetMicroseconds);

    JobWorker** m_workers = nullptr;
    int32_t m_workerCount = 0;
    JobWorker* m_pMainThreadQueue = nullptr;
    std::atomic<int32_t> m_nextTokenId{0};
    IntHashMap* m_pTokenMap = nullptr;  // token id -> reference count
    Mutex* m_pMutex = nullptr;          // "JobManager": the token map
};

// How long a worker stays idle before its thread ends, in microseconds
// (10,000,000); also the longest single sleep of an idle worker.
extern std::atomic<int64_t> g_JobWorkerIdleMicroseconds;

// The frame number that picks the worker RunMainThreadJobs reaps, one per
// frame in turn: the frame loop's counter, which start-up installs. No
// source: always the first worker.
using JobFrameNumberFn = int64_t (*)();
void JobManager_SetFrameNumberSource(JobFrameNumberFn source);

// The process-wide manager, null until JobManager_Init.
extern JobManager* g_pJobManager;
// Creates the process-wide manager for this machine's processor count (once).
void JobManager_Init();
