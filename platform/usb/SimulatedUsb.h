#pragma once
// A USB bus in the process: devices in device-number order, some of them simulated card reader
// adapters, the others foreign devices that answer only their descriptors. Records what the host
// does with the devices (open, close, configure, bind) for the tests.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/usb/SimulatedAdapter.h"
#include "platform/usb/Usb.h"
#include "platform/usb/UsbIds.h"

class SimulatedUsb : public UsbStack {
public:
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
