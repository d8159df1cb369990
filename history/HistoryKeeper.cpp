// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/HistoryKeeper.h"

namespace {
// Hands card images to one worker thread through a short queue guarded by mutex_. KeepLater adds
// an image and wakes the worker, Run takes the oldest and calls Keep without the lock, and
// WaitIdle waits until the queue is empty and no image is in work.
constexpr size_t kMostWaiting = 4;
}

// thread_ is the last member, so Run starts after everything it uses is set.
HistoryKeeper::HistoryKeeper(CardHistory& history, std::function<void(const std::string&)> report)
    : history_(history), report_(std::move(report)), thread_([this] { Run(); }) {}

HistoryKeeper::~HistoryKeeper() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void HistoryKeeper::KeepLater(std::vector<uint8_t> image) {
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= kMostWaiting)
            queue_.pop_front();
        queue_.push_back(std::move(image));
    }
    wake_.notify_all();
}

void HistoryKeeper::WaitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void HistoryKeeper::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty())
            return;
        std::vector<uint8_t> image = std::move(queue_.front());
        queue_.pop_front();
        // Set before the unlock, or WaitIdle could see an empty queue while this image is still
        // unwritten.
        busy_ = true;
        lock.unlock();
        std::string error;
        CardHistory::KeepResult r = history_.Keep(image, &error);
        bool tell = false;
        lock.lock();
        if (r == CardHistory::KeepResult::Failed) {
            tell = !reported_;
            reported_ = true;
        } else {
            reported_ = false;
        }
        if (tell && report_) {
            // Unlocked, so report_ may call KeepLater; WaitIdle from there would never return, as
            // busy_ is still set.
            lock.unlock();
            report_(error);
            lock.lock();
        }
        busy_ = false;
        idle_.notify_all();
    }
}
