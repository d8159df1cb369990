// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The real adapter through libusb. The device list holds the present devices whose vendor and
// product are accepted (UsbIds.h). Opening a device detaches the kernel's mass-storage driver from
// interface 0 and claims it; the device object and the pipes bound to the same device share that
// claim, and the last of them to let go releases the interface, which gives it back to the kernel.
#include <memory>

#include "platform/usb/Usb.h"

class LibusbStack : public UsbStack {
public:
    LibusbStack();
    ~LibusbStack() override;

    std::unique_ptr<UsbDeviceList> CreateDeviceList() override;
    std::unique_ptr<UsbDevice> NewDevice() override;
    std::unique_ptr<UsbPipe> NewPipe() override;

    struct State;

private:
    std::shared_ptr<State> state_;
};
