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

    // Runs job on a new thread. Threads of jobs that have ended are joined here.
    void Start(std::function<void()> job);
    // Waits for every job started so far.
    void JoinAll();
    // How many jobs have not ended yet.
    int Running() const;

private:
    struct Job {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void JoinFinished();

    mutable std::mutex mutex;
    std::list<std::unique_ptr<Job>> jobs;
};
