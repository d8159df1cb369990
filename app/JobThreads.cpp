#include "app/JobThreads.h"

#include <vector>

void JobThreads::Start(std::function<void()> job) {
    JoinFinished();
    auto entry = std::make_unique<Job>();
    Job* raw = entry.get();
    {
        std::lock_guard<std::mutex> lock(mutex);
        jobs.push_back(std::move(entry));
    }
    raw->thread = std::thread([raw, job = std::move(job)] {
        job();
        raw->done = true;
    });
}

void JobThreads::JoinFinished() {
    std::list<std::unique_ptr<Job>> finished;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = jobs.begin(); it != jobs.end();) {
            if ((*it)->done && (*it)->thread.joinable()) {
                finished.push_back(std::move(*it));
                it = jobs.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& job : finished) job->thread.join();
}

void JobThreads::JoinAll() {
    std::list<std::unique_ptr<Job>> all;
    {
        std::lock_guard<std::mutex> lock(mutex);
        all.swap(jobs);
    }
    for (auto& job : all) {
        if (job->thread.joinable())
            job->thread.join();
    }
}

int JobThreads::Running() const {
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (const auto& job : jobs) n += job->done ? 0 : 1;
    return n;
}
