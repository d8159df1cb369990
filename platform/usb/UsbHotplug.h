// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Arrival and removal of accepted adapters, from libusb's hotplug events, on a thread of its own.
// Where libusb has no hotplug capability, Start fails and the caller looks for the reader on a
// timer instead.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class UsbHotplug {
public:
    // arrived: true on arrival, false on removal. Runs on the hotplug thread: hand the news on
    // (post an event) rather than doing USB work there.
    using Callback = std::function<void(bool arrived)>;

    UsbHotplug();
    ~UsbHotplug();
    UsbHotplug(const UsbHotplug&) = delete;
    UsbHotplug& operator=(const UsbHotplug&) = delete;

    // False when hotplug events are not available here.
    bool Start(Callback callback);
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
