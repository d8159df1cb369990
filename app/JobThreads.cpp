// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/JobThreads.h"

#include <algorithm>

#include "app/AppMessages.h"

// Hands jobs to worker threads and keeps at most one idle thread for the next job. Start fills an
// idle worker's slot or makes a new worker; Serve takes the job out, runs it unlocked and finishes
// it on the GUI thread. Threads that leave Serve mark themselves ended and are joined by the next
// Start or by JoinAll. The mutex guards the list and the workers' slots and flags, and active is
// counted up before the job can run.
void JobThreads::Start(std::function<void()> job, std::function<void()> afterJob) {
    JoinEnded();
    ++active;
    std::unique_lock<std::mutex> lock(mutex);
    stopping = false;
    auto idle = std::find_if(workers.begin(), workers.end(), [](const auto& w) { return w->idle; });
    Worker* worker =
        idle != workers.end() ? idle->get() : workers.emplace_back(std::make_unique<Worker>()).get();
    worker->idle = false;
    worker->job = std::move(job);
    worker->afterJob = std::move(afterJob);
    if (idle == workers.end()) {
        worker->thread = std::thread([this, worker] { Serve(*worker); });
    } else {
        lock.unlock();
        // All workers share one condition variable, so waking just one could wake the wrong
        // thread.
        wake.notify_all();
    }
    ExpectSenderSoon();
}

void JobThreads::Serve(Worker& worker) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        // A job already handed over is run even when stopping is set, since the loop ends only on
        // an empty slot.
        wake.wait(lock, [&] { return worker.job || stopping; });
        if (!worker.job)
            break;
        std::function<void()> job = std::move(worker.job);
        std::function<void()> afterJob = std::move(worker.afterJob);
        worker.job = nullptr;
        worker.afterJob = nullptr;
        lock.unlock();
        job();
        const bool ended = RunLastOnGuiThread([&] {
            // A job started from here on, afterJob's own included, goes to this thread.
            {
                std::lock_guard<std::mutex> idleLock(mutex);
                worker.idle = true;
            }
            --active;
            afterJob();
        });
        // The GUI thread did not run the block, so the count is lowered here instead.
        if (!ended)
            --active;
        // What the job held goes now, not when the next job comes.
        job = nullptr;
        afterJob = nullptr;
        lock.lock();
        // afterJob may have started a job on this worker before it got back to waiting; that job
        // is taken at once.
        if (worker.job)
            continue;
        worker.idle = true;
        // One thread waiting is enough.
        const bool another = std::any_of(workers.begin(), workers.end(),
                                         [&](const auto& w) { return w->idle && w.get() != &worker; });
        if (another || stopping)
            break;
    }
    worker.idle = false;
    worker.ended = true;
}

void JobThreads::JoinEnded() {
    std::list<std::unique_ptr<Worker>> ended;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = workers.begin(); it != workers.end();) {
            if ((*it)->ended) {
                ended.push_back(std::move(*it));
                it = workers.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Joined outside the lock, so other workers can go on using the mutex.
    for (auto& worker : ended) worker->thread.join();
}

void JobThreads::JoinAll() {
    std::list<std::unique_ptr<Worker>> all;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        // The local list keeps each Worker alive until its thread is joined, because Serve holds a
        // reference to it.
        all.swap(workers);
    }
    wake.notify_all();
    for (auto& worker : all) {
        if (worker->thread.joinable())
            worker->thread.join();
    }
}
