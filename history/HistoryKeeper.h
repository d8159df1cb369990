// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeps card states on a thread of its own, so that the listing never waits for the disk, and
// never fails the job that asked: a failure is reported once (the first since the last state
// kept), and the job goes on.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "history/CardHistory.h"

class HistoryKeeper {
public:
    // report: called on the keeper's thread with the reason of a failure.
    HistoryKeeper(CardHistory& history, std::function<void(const std::string&)> report);
    // Keeps what is still waiting, then ends the thread.
    ~HistoryKeeper();
    HistoryKeeper(const HistoryKeeper&) = delete;
    HistoryKeeper& operator=(const HistoryKeeper&) = delete;

    // Queues a copy of a whole card image. When the disk lags far behind, the older of the
    // waiting states give way to the newer.
    void KeepLater(std::vector<uint8_t> image);
    // Returns once every state queued so far is kept (or has failed).
    void WaitIdle();

private:
    void Run();

    CardHistory& history_;
    std::function<void(const std::string&)> report_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<std::vector<uint8_t>> queue_;
    bool busy_ = false;
    bool stop_ = false;
    bool reported_ = false;
    std::thread thread_;
};
