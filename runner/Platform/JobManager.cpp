#include "runner/Platform/JobManager.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Platform/HashMap.h"
#include "runner/Platform/Mutex.h"
#include "runner/Platform/Thread.h"
#include "runner/Support/Timing.h"

std::atomic<int64_t> g_JobWorkerIdleMicroseconds{10000000};
JobManager* g_pJobManager = nullptr;

namespace job_manager_hooks {
JobFrameNumberFn g_FrameNumber = nullptr;
}  // namespace job_manager_hooks

void JobManager_SetFrameNumberSource(JobFrameNumberFn source) { job_manager_hooks::g_FrameNumber = source; }

namespace {

std::atomic<uint64_t> s_nextTaskId{0};

void FreeTask(JobTask* task) {
    delete[] task->dependencies;
    delete task;
}

}  // namespace

// ---------------------------------------------------------------------------
// JobWorker

JobWorker::JobWorker(JobManager* manager, int32_t index, bool pooled)
    : m_pooled(pooled),
      m_index(index),
      m_pMutex(new Mutex("JobWorker")),
      m_pManager(manager),
      m_pThreadMutex(new Mutex("JobWorkerThread")) {
    m_tasks = new JobTask*[static_cast<size_t>(m_capacity)]();
}

JobWorker::~JobWorker() {
    if (CThread* t = m_pThread) {
        t->RequestStop();
        t->WaitForExit();
        t->ReleaseHandles();
        delete t;
        m_pThread = nullptr;
    }
    for (int32_t i = m_readPos; m_capacity > 0 && i != m_writePos; i = (i + 1) % m_capacity) FreeTask(m_tasks[i]);
    delete[] m_tasks;
    delete m_pMutex;
    delete m_pThreadMutex;
}

void JobWorker::ReleaseThread() {
    CThread* t = m_pThread;
    t->WaitForExit();
    t->ReleaseHandles();
    delete t;  // deletes its "TermMutex"
    m_pThread = nullptr;
    m_state.store(JOBWORKER_NO_THREAD);
}

int64_t JobWorker::QueueTask(JobFunction function, void* argument, int32_t token, const int32_t* dependencies,
                             int32_t dependencyCount) {
    if (!function) return -1;
    // A token that does not exist is not held, so finishing the task does not
    // report it a second time. Its report may be thrown (main thread, scripts
    // loaded): the token is taken before the task record exists.
    const int32_t held = token >= 0 && m_pManager->AcquireTaskToken(token) ? token : -1;
    auto* task = new JobTask{s_nextTaskId.fetch_add(1), function, argument, held, nullptr, 0};
    if (dependencies && dependencyCount > 0) {
        task->dependencies = new int32_t[static_cast<size_t>(dependencyCount)];
        std::memcpy(task->dependencies, dependencies, sizeof(int32_t) * static_cast<size_t>(dependencyCount));
        task->dependencyCount = dependencyCount;
    }
    const int64_t id = static_cast<int64_t>(task->id);

    MutexHold threadHold(m_pThreadMutex);
    // The thread's wait lock is held around the push so that the worker, which
    // checks its queue under the same lock before sleeping, cannot miss it.
    CThread* waitThread = m_pThread;
    if (waitThread) {
        while (m_state.load() == JOBWORKER_STOPPING) std::this_thread::yield();
        waitThread->Lock();
    }
    m_pMutex->Lock();

    if (m_pending.load() >= m_capacity - 1) {
        const int32_t oldCapacity = m_capacity;
        const int32_t newCapacity = oldCapacity == 0 ? 2 : oldCapacity * 2;
        auto** grown = new JobTask*[static_cast<size_t>(newCapacity)]();
        if (oldCapacity > 0) std::memcpy(grown, m_tasks, sizeof(JobTask*) * static_cast<size_t>(oldCapacity));
        if (m_writePos < m_readPos) {
            // Unwrap: the entries before the write position follow the old end.
            std::memcpy(grown + oldCapacity, grown, sizeof(JobTask*) * static_cast<size_t>(m_writePos));
            m_writePos += oldCapacity;
        }
        delete[] m_tasks;
        m_tasks = grown;
        m_capacity = newCapacity;
    }
    m_tasks[m_writePos] = task;
    m_writePos = (m_writePos + 1) % m_capacity;
    const int32_t pending = m_pending.fetch_add(1) + 1;
    m_highestPending = std::max(m_highestPending, pending);

    // A thread that has ended, or that is ending after its idle time-out (it
    // set that state and its stop flag under these locks, and takes no lock
    // on its way out), is joined now so that the task gets a thread.
    const int32_t state = m_state.load();
    if (m_pThread && (state == JOBWORKER_ENDED || state == JOBWORKER_STOPPING)) {
        if (waitThread) {
            waitThread->Unlock();
            waitThread = nullptr;
        }
        ReleaseThread();
    }

    if (m_state.load() == JOBWORKER_IDLE) {
        if (m_pThread) m_pThread->Wake();
    } else if (m_state.load() == JOBWORKER_NO_THREAD && m_pooled) {
        if (m_pThread) {
            g_ErrorConsole->Output("Job worker thread %d being restarted incorrectly\n", m_index);
            // The old thread may be waiting for either lock: let go of both
            // while it is stopped and joined.
            m_pMutex->Unlock();
            if (waitThread) {
                waitThread->Unlock();
                waitThread = nullptr;
            }
            m_pThread->RequestStop();
            ReleaseThread();
            m_pMutex->Lock();
        }
        auto* thread = new CThread;
        thread->m_passSelf = true;
        // Set before the thread runs: its steps read it.
        m_pThread = thread;
        if (thread->Start(&JobWorker::ThreadMain, this, "Job Worker Thread", 1)) {
            m_state.store(JOBWORKER_RUNNING);
        } else {
            // Left without a thread; the next submission tries again.
            m_pThread = nullptr;
            delete thread;
        }
    }

    m_pMutex->Unlock();
    if (waitThread) waitThread->Unlock();
    return id;
}

bool JobWorker::RunOne() {
    if (m_pending.load() == 0) return true;
    JobTask* task = nullptr;
    m_pMutex->Lock();
    for (int32_t i = m_readPos; i != m_writePos; i = (i + 1) % m_capacity) {
        JobTask* candidate = m_tasks[i];
        bool blocked = false;
        for (int32_t d = 0; d < candidate->dependencyCount && !blocked; ++d)
            blocked = m_pManager->TaskTokenExists(candidate->dependencies[d]);
        if (blocked) continue;
        task = candidate;
        if (i != m_readPos) m_tasks[i] = m_tasks[m_readPos];
        m_tasks[m_readPos] = nullptr;
        m_readPos = (m_readPos + 1) % m_capacity;
        m_pending.fetch_sub(1);
        break;
    }
    m_pMutex->Unlock();
    if (!task) return false;

    m_currentTaskId.store(static_cast<int64_t>(task->id));
    const int32_t token = task->token;
    try {
        task->function(task->argument);
    } catch (...) {
        // A script exception raised by the task on the main thread.
        m_currentTaskId.store(-1);
        FreeTask(task);
        if (token >= 0) m_pManager->ReleaseTaskToken(token);
        throw;
    }
    // The task is done with before its token goes: the token's report may be
    // thrown (main thread, scripts loaded).
    m_currentTaskId.store(-1);
    FreeTask(task);
    if (token >= 0) m_pManager->ReleaseTaskToken(token);
    return true;
}

void JobWorker::Step() {
    if (m_pending.load() != 0) {
        m_state.store(JOBWORKER_RUNNING);
        if (!RunOne() && m_pThread) Timing_Sleep(250, false);
        return;
    }
    CThread* thread = m_pThread;
    if (thread) thread->Lock();
    m_pMutex->Lock();
    const bool nothingPending = m_pending.load() == 0;
    if (nothingPending) {
        const int64_t now = Timing_GetMicroseconds();
        if (m_state.load() != JOBWORKER_IDLE) {
            m_idleSince = now;
            m_state.store(JOBWORKER_IDLE);
        } else if (thread && now - m_idleSince >= g_JobWorkerIdleMicroseconds.load()) {
            m_state.store(JOBWORKER_STOPPING);
            thread->RequestStop();
            m_pMutex->Unlock();
            thread->Unlock();
            return;
        }
    }
    m_pMutex->Unlock();
    if (!thread) return;
    // Sleep only on an empty queue (a task pushed between the first look and
    // the locks found nobody to wake) and not once a stop is asked for (the
    // stop's wake may already have been spent).
    if (nothingPending && m_state.load() == JOBWORKER_IDLE && !thread->StopRequested())
        thread->WaitFor(g_JobWorkerIdleMicroseconds.load());
    else
        thread->Unlock();
}

uint32_t JobWorker::ThreadMain(void* arg) {
    auto* thread = static_cast<CThread*>(arg);
    auto* worker = static_cast<JobWorker*>(thread->m_argument);
    while (!thread->StopRequested()) worker->Step();
    worker->m_state.store(JOBWORKER_ENDED);
    return 0;
}

// ---------------------------------------------------------------------------
// JobManager

JobManager::JobManager(int32_t processorCount) {
    m_workerCount = std::max(1, processorCount - 2);
    m_workers = new JobWorker*[static_cast<size_t>(m_workerCount)];
    for (int32_t i = 0; i < m_workerCount; ++i) m_workers[i] = new JobWorker(this, i, true);
    m_pMainThreadQueue = new JobWorker(this, -1, false);
    m_pTokenMap = new IntHashMap(8);
    m_pMutex = new Mutex("JobManager");
}

JobManager::~JobManager() {
    for (int32_t i = 0; i < m_workerCount; ++i) delete m_workers[i];
    delete[] m_workers;
    delete m_pMainThreadQueue;
    delete m_pTokenMap;
    delete m_pMutex;
}

int64_t JobManager::SubmitTask(JobFunction function, void* argument, int32_t token, const int32_t* dependencies,
                               int32_t dependencyCount, bool forceMainThread) {
    JobWorker* target = nullptr;
    if (forceMainThread || m_workerCount <= 0) {
        target = m_pMainThreadQueue;
    } else {
        const int32_t tries = std::min(m_workerCount, 8);
        int32_t targetPending = 0;
        for (int32_t i = 0; i < tries; ++i) {
            JobWorker* w = m_workers[m_workerCount > 8 ? std::rand() % m_workerCount : i];
            const int32_t pending = w->m_pending.load();
            if (w->m_state.load() == JOBWORKER_IDLE && pending == 0) {
                target = w;
                break;
            }
            if (!target || pending < targetPending) {
                target = w;
                targetPending = pending;
            }
        }
    }
    if (!target) return -1;
    return target->QueueTask(function, argument, token, dependencies, dependencyCount);
}

int32_t JobManager::CreateTaskToken() {
    MutexHold hold(m_pMutex);
    int32_t id;
    // After a wrap, ids still alive are skipped rather than reset.
    do {
        id = m_nextTokenId.load();
        if (id < 0) id = 0;
        m_nextTokenId.store(id == INT32_MAX ? 0 : id + 1);
    } while (m_pTokenMap->Find(id));
    m_pTokenMap->Insert(id, 1);
    return id;
}

bool JobManager::AcquireTaskToken(int32_t token) {
    MutexHold hold(m_pMutex);
    int64_t* count = m_pTokenMap->Find(token);
    if (!count) {
        Error_Raise("JobManager::AcquireTaskToken() - token %d doesn't exist\n", token);
        return false;
    }
    ++*count;
    return true;
}

void JobManager::ReleaseTaskToken(int32_t token) {
    MutexHold hold(m_pMutex);
    int64_t* count = m_pTokenMap->Find(token);
    if (!count) {
        Error_Raise("JobManager::ReleaseTaskToken() - token %d doesn't exist\n", token);
    } else if (*count == 1) {
        m_pTokenMap->Remove(token);
    } else if (*count < 1) {
        Error_Raise("JobManager::ReleaseTaskToken() - token %d has invalid refcount %d - have you missed an acquire?\n",
                    token, static_cast<int32_t>(*count - 1));
    } else {
        --*count;
    }
}

bool JobManager::TaskTokenExists(int32_t token) {
    MutexHold hold(m_pMutex);
    return m_pTokenMap->Find(token) != nullptr;
}

int64_t JobManager::RunMainThreadJobs(int64_t budgetMicroseconds) {
    const int64_t deadline = Timing_GetMicroseconds() + budgetMicroseconds;
    while (m_pMainThreadQueue->m_pending.load() > 0) {
        m_pMainThreadQueue->Step();
        if (Timing_GetMicroseconds() > deadline) break;
    }

    if (m_workerCount > 0) {
        const JobFrameNumberFn frameNumber = job_manager_hooks::g_FrameNumber;
        const int64_t frame = frameNumber != nullptr ? frameNumber() : 0;
        JobWorker* w = m_workers[static_cast<uint64_t>(frame) % static_cast<uint64_t>(m_workerCount)];
        MutexHold threadHold(w->m_pThreadMutex);
        if (CThread* thread = w->m_pThread) {
            thread->Lock();
            w->m_pMutex->Lock();
            // The wait lock goes with the thread: let go of it first.
            thread->Unlock();
            if (w->m_state.load() == JOBWORKER_ENDED) w->ReleaseThread();
            w->m_pMutex->Unlock();
        }
    }
    return std::max<int64_t>(deadline - Timing_GetMicroseconds(), 0);
}

void JobManager_Init() {
    if (!g_pJobManager) g_pJobManager = new JobManager(Thread_GetProcessorCount());
}
