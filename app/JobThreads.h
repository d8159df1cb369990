// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The worker threads a browser runs its jobs on. A thread whose job has ended waits for the next
// one instead of ending: starting a thread costs more than a short job's own work (a card read
// from a card image takes about a millisecond). At most one such thread waits; a job started
// while every thread is busy gets a new one. Jobs are never killed: at exit the browser waits
// for each to reach its end (every wait on the GUI thread has been released by then).
#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class JobThreads {
public:
    JobThreads() = default;
    ~JobThreads() { JoinAll(); }
    JobThreads(const JobThreads&) = delete;
    JobThreads& operator=(const JobThreads&) = delete;

    // Runs job on a worker thread, then afterJob on the GUI thread with the job no longer counted
    // (once the GUI thread takes no more work at exit, only the count goes down).
    void Start(std::function<void()> job, std::function<void()> afterJob);
    // Jobs started and not yet through their afterJob.
    int Active() const { return active; }
    // Waits for every job started so far; the waiting threads end too.
    void JoinAll();

private:
    struct Worker {
        std::thread thread;
        // The job given to it and not yet taken; guarded by mutex.
        std::function<void()> job;
        std::function<void()> afterJob;
        bool idle = false;   // takes the next job; guarded by mutex
        bool ended = false;  // guarded by mutex
    };
    void Serve(Worker& worker);
    void JoinEnded();

    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;                       // guarded by mutex
    std::list<std::unique_ptr<Worker>> workers;  // guarded by mutex
    std::atomic<int> active{0};
};
