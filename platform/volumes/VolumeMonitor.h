// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Watches the mount table and reports removable volumes as they arrive and go, on a thread of its
// own. The callbacks run on that thread; the receiver hands them to its own thread.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/volumes/Volumes.h"

class VolumeMonitor {
public:
    using ArrivedCallback = std::function<void(const VolumeInfo&)>;
    using RemovedCallback = std::function<void(const std::filesystem::path& mountPoint)>;

    explicit VolumeMonitor(VolumeSettings settings = {});
    ~VolumeMonitor();
    VolumeMonitor(const VolumeMonitor&) = delete;
    VolumeMonitor& operator=(const VolumeMonitor&) = delete;

    // The volumes present when Start is called are the baseline and are not reported. A change
    // is noticed at once where the table signals it (the kernel's table does) and otherwise at
    // the next rescan, every rescanInterval.
    bool Start(ArrivedCallback arrived, RemovedCallback removed,
               std::chrono::milliseconds rescanInterval = std::chrono::milliseconds(2000));
    // Ends the thread and waits for it; no callback runs after Stop returns.
    void Stop();
    bool IsRunning() const { return thread_.joinable(); }

    // The volumes as the monitor last saw them.
    std::vector<VolumeInfo> Volumes() const;

private:
    void Run(std::chrono::milliseconds rescanInterval);
    void Rescan();

    VolumeSettings settings_;
    ArrivedCallback arrived_;
    RemovedCallback removed_;
    std::thread thread_;
    int stopFd_ = -1;
    mutable std::mutex mutex_;
    std::vector<VolumeInfo> known_;
};
