// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The worker threads a browser starts for its jobs. Jobs are never killed: at exit the browser
// waits for each to reach its end (every wait on the GUI thread has been released by then).
#include <atomic>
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

    // Runs job on a new thread, then afterJob on the GUI thread with the job no longer counted
    // (once the GUI thread takes no more work at exit, only the count goes down). Threads of
    // jobs that have ended are joined here.
    void Start(std::function<void()> job, std::function<void()> afterJob);
    // Jobs started and not yet through their afterJob.
    int Active() const { return active; }
    // Waits for every job started so far.
    void JoinAll();

private:
    struct Job {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void JoinFinished();

    std::mutex mutex;
    std::list<std::unique_ptr<Job>> jobs;
    std::atomic<int> active{0};
};
