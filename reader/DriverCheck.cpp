// SPDX-License-Identifier: GPL-3.0-or-later
#include "reader/DriverCheck.h"

#include <atomic>

#include "platform/MessageBox.h"
#include "reader/CAU9382.h"

// Tests whether the adapter can be opened, leaves the outcome in two globals and tells the user
// once when it is attached but refuses. CheckDriver probes with a temporary reader, stores the
// result, then takes the message text from AdapterRefusalMessage. An atomic flag turns away a call
// made while another check is still running.
bool driverReady = false;
UsbStatus driverRefusal = UsbStatus::Ok;

namespace {
std::atomic<bool> checkRunning{false};
// Set once the message has been shown for the adapter now attached; cleared when it is gone.
bool unusableReported = false;
}  // namespace

std::wstring UnusableAdapterMessage(const std::wstring& reason) {
    return L"The card reader is attached but cannot be used (" + reason +
           L").\n\nOn Linux the reader needs the udev rule 70-torvelin-adapter.rules, which gives the "
           L"logged-in user access to it. The package installs it as " TORVELIN_UDEV_WIDE
           L"; from the source folder install it with:\n\n"
           L"sudo install -m 644 packaging/udev/70-torvelin-adapter.rules /etc/udev/rules.d/ && "
           L"sudo udevadm control --reload-rules && sudo udevadm trigger\n\n"
           L"Then unplug the reader and plug it in again. If another program is using the reader, close it "
           L"first.";
}

std::wstring AdapterRefusalMessage(UsbStatus refusal) {
    if (refusal == UsbStatus::Busy)
        return kReaderInUseText;
    return UnusableAdapterMessage(UsbStatusText(refusal));
}

bool CheckDriver() {
    if (checkRunning.exchange(true))
        return false;
    bool present = false;
    UsbStatus refusal = UsbStatus::Ok;
    try {
        CAU9382 probe;
        present = probe.IsPresent();
        refusal = probe.LastOpenRefusal();
    } catch (const CAU9382Exception&) {
        // No device list at all: nothing to use, nothing the user can fix here.
    }
    // Both globals are set before the message is shown, so they already hold this check's outcome
    // while the box is open.
    driverReady = present;
    driverRefusal = present ? UsbStatus::Ok : refusal;
    // Without a refusal the adapter either works or was not found, so the next refusal counts as a
    // new arrival and is reported again.
    if (present || refusal == UsbStatus::Ok) {
        unusableReported = false;
    } else if (!unusableReported) {
        unusableReported = true;
        AppMessageBox(AdapterRefusalMessage(refusal), MB_OK);
    }
    checkRunning = false;
    return true;
}
