// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A USB bus in the process: devices in device-number order, some of them simulated card reader
// adapters, the others foreign devices that answer only their descriptors. Records what the host
// does with the devices (open, close, configure, bind) for the tests.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/usb/SimulatedAdapter.h"
#include "platform/usb/Usb.h"
#include "platform/usb/UsbIds.h"

class SimulatedUsb : public UsbStack {
public:
    // A bus with one known adapter whose medium is the image file, so that an image file can stand
    // in for the adapter. Null and an error text when the file is not a medium image.
    static std::shared_ptr<SimulatedUsb> ForImageFile(const std::filesystem::path& file, std::wstring& error);

    void AddForeignDevice(UsbId id);
    void AddAdapter(std::shared_ptr<SimulatedAdapter> adapter);
    void SetListAvailable(bool available);

    std::vector<std::string> Events() const;
    void ClearEvents();

    std::unique_ptr<UsbDeviceList> CreateDeviceList() override;
    std::unique_ptr<UsbDevice> NewDevice() override;
    std::unique_ptr<UsbPipe> NewPipe() override;

    struct Entry {
        UsbId id;
        std::shared_ptr<SimulatedAdapter> adapter;  // null for a foreign device
    };
    // For the bus's own devices and pipes.
    void Record(std::string event);

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::vector<std::string> events_;
    bool listAvailable_ = true;
};
