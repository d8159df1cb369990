// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/JobThreads.h"

#include "app/AppMessages.h"

void JobThreads::Start(std::function<void()> job, std::function<void()> afterJob) {
    JoinFinished();
    ++active;
    auto entry = std::make_unique<Job>();
    Job* raw = entry.get();
    {
        std::lock_guard<std::mutex> lock(mutex);
        jobs.push_back(std::move(entry));
    }
    raw->thread = std::thread([this, raw, job = std::move(job), afterJob = std::move(afterJob)] {
        job();
        if (!RunOnGuiThread([this, &afterJob] {
                --active;
                afterJob();
            }))
            --active;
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
