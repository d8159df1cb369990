// SPDX-License-Identifier: GPL-3.0-or-later
// The hotplug thread starts where libusb can report events and always stops promptly.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/usb/UsbHotplug.h"

TEST(UsbHotplug, StopsPromptlyAndCanStartAgain) {
    UsbHotplug hotplug;
    for (int round = 0; round < 2; ++round) {
        bool started = hotplug.Start([](bool) {});
        auto begin = std::chrono::steady_clock::now();
        hotplug.Stop();
        if (started) {
            EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
        }
    }
    hotplug.Stop();  // stopping a stopped watcher does nothing
}
