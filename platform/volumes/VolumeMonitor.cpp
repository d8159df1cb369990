// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/volumes/VolumeMonitor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

// Compares successive lists of removable volumes on a worker thread and reports the differences.
// Start takes the baseline and launches Run, which waits in poll for a stop signal, a mount table
// change or the rescan interval, and calls Rescan after the latter two. The mutex guards only the
// last seen list, which Volumes copies for other threads.
VolumeMonitor::VolumeMonitor(VolumeSettings settings) : settings_(std::move(settings)) {}

VolumeMonitor::~VolumeMonitor() {
    Stop();
}

bool VolumeMonitor::Start(ArrivedCallback arrived, RemovedCallback removed,
                          std::chrono::milliseconds rescanInterval) {
    if (thread_.joinable())
        return false;
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0)
        return false;
    arrived_ = std::move(arrived);
    removed_ = std::move(removed);
    {
        // Taken before the thread exists, so the first Rescan already has a baseline to compare
        // with.
        std::lock_guard<std::mutex> lock(mutex_);
        known_ = ListRemovableVolumes(settings_);
    }
    thread_ = std::thread([this, rescanInterval] { Run(rescanInterval); });
    return true;
}

void VolumeMonitor::Stop() {
    if (!thread_.joinable())
        return;
    // The eventfd stays readable once written, so a stop requested during a Rescan is seen at the
    // next poll. Only an interrupted write is repeated.
    uint64_t one = 1;
    while (::write(stopFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
    ::close(stopFd_);
    stopFd_ = -1;
}

std::vector<VolumeInfo> VolumeMonitor::Volumes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return known_;
}

void VolumeMonitor::Run(std::chrono::milliseconds rescanInterval) {
    // The kernel's mount table reports a change as POLLPRI/POLLERR; a plain file never does, so
    // the rescan interval covers tables that cannot signal.
    int tableFd = ::open(settings_.mountTable.c_str(), O_RDONLY | O_CLOEXEC);
    for (;;) {
        // Without an open table only the stop descriptor is polled, and the timeout alone drives
        // the rescans.
        pollfd fds[2] = {{stopFd_, POLLIN, 0}, {tableFd, POLLPRI, 0}};
        int n = ::poll(fds, tableFd >= 0 ? 2 : 1, static_cast<int>(rescanInterval.count()));
        if (n < 0 && errno == EINTR)
            continue;
        if (fds[0].revents & POLLIN)
            break;
        if (tableFd >= 0 && (fds[1].revents & (POLLERR | POLLPRI | POLLNVAL))) {
            // Reading the table to its end re-arms the kernel's notification.
            ::close(tableFd);
            tableFd = ::open(settings_.mountTable.c_str(), O_RDONLY | O_CLOEXEC);
        }
        // A table that could not be opened is tried again on each round.
        if (tableFd < 0)
            tableFd = ::open(settings_.mountTable.c_str(), O_RDONLY | O_CLOEXEC);
        Rescan();
    }
    if (tableFd >= 0)
        ::close(tableFd);
}

void VolumeMonitor::Rescan() {
    std::vector<VolumeInfo> now = ListRemovableVolumes(settings_);
    std::vector<VolumeInfo> before;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        before = known_;
        known_ = now;
    }
    // Volumes are matched by mount point alone, so another medium at the same mount point updates
    // the stored list but triggers no callback.
    auto holds = [](const std::vector<VolumeInfo>& list, const VolumeInfo& v) {
        return std::any_of(list.begin(), list.end(),
                           [&](const VolumeInfo& o) { return o.mountPoint == v.mountPoint; });
    };
    // Removals are reported before arrivals. The mutex is already released here, so a callback may
    // call Volumes, but not Stop, which would join the calling thread.
    for (const auto& v : before) {
        if (!holds(now, v) && removed_)
            removed_(v.mountPoint);
    }
    for (const auto& v : now) {
        if (!holds(before, v) && arrived_)
            arrived_(v);
    }
}
