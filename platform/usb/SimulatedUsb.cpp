// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/usb/SimulatedUsb.h"

#include <cstdio>
#include <cstring>

namespace {
// Presents simulated adapters through the list, device and pipe interfaces of a USB stack. A list
// is a snapshot of the bus's entries, and the number given to Open or Bind is an index into it.
// Devices and pipes copy what they need from the list, share ownership of the adapter and pass
// requests and transfers on to it. They log their events on the bus even from their destructors,
// so the bus must outlive them.
class SimList : public UsbDeviceList {
public:
    std::vector<SimulatedUsb::Entry> devices;
};

SimList* AsSimList(UsbDeviceList& list) {
    return dynamic_cast<SimList*>(&list);
}

// Null for a list of another type or a number outside it. The pointer leads into the list's own
// vector, so callers copy from it rather than keep it.
const SimulatedUsb::Entry* Lookup(UsbDeviceList& list, int number) {
    SimList* sim = AsSimList(list);
    if (!sim || number < 0 || size_t(number) >= sim->devices.size())
        return nullptr;
    return &sim->devices[size_t(number)];
}

std::string Hex(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x", value);
    return text;
}

class SimDevice : public UsbDevice {
public:
    explicit SimDevice(SimulatedUsb& bus) : bus_(bus) {}
    ~SimDevice() override { Close(); }

    // Closes first, so a failed open leaves the device closed. Presence is asked again because an
    // adapter can vanish after the list was made. A foreign device has no adapter and opens
    // without these checks.
    UsbStatus Open(int number, UsbDeviceList& list) override {
        Close();
        const SimulatedUsb::Entry* entry = Lookup(list, number);
        if (!entry)
            return UsbStatus::NotFound;
        if (entry->adapter) {
            if (!entry->adapter->Present())
                return UsbStatus::NoDevice;
            if (entry->adapter->OpenRefusal() != UsbStatus::Ok)
                return entry->adapter->OpenRefusal();
        }
        entry_ = *entry;
        number_ = number;
        open_ = true;
        bus_.Record("open " + std::to_string(number));
        return UsbStatus::Ok;
    }
    void Close() override {
        // Makes repeated calls silent: the destructor after an explicit Close logs no second
        // event.
        if (!open_)
            return;
        open_ = false;
        bus_.Record("close " + std::to_string(number_));
    }
    UsbStatus GetDeviceDescriptor(UsbDeviceDescriptor& out) override {
        if (UsbStatus s = Usable(); s != UsbStatus::Ok)
            return s;
        out.vendor = entry_.id.vendor;
        out.product = entry_.id.product;
        out.serialIndex = 3;
        return UsbStatus::Ok;
    }
    // Each character takes two bytes, low byte first, after a two-byte header: 2 + 2 * 4 = 10
    // bytes. A shorter buffer gets a cut string that still states the full length; 6 bytes carry
    // two characters. Every index but 0 gives the same string.
    UsbStatus GetStringDescriptor(uint8_t index, uint16_t, uint8_t* buffer, uint32_t& length) override {
        if (UsbStatus s = Usable(); s != UsbStatus::Ok)
            return s;
        if (index == 0 || length < 2)
            return UsbStatus::Stall;
        static const char serial[] = "0001";
        uint32_t n = std::min<uint32_t>(length, 2 + 2 * (sizeof serial - 1));
        std::memset(buffer, 0, n);
        buffer[0] = uint8_t(2 + 2 * (sizeof serial - 1));
        buffer[1] = 3;
        for (uint32_t i = 2; i + 1 < n; i += 2) buffer[i] = uint8_t(serial[(i - 2) / 2]);
        length = n;
        return UsbStatus::Ok;
    }
    UsbStatus SetConfiguration(const UsbConfiguration& config) override {
        if (UsbStatus s = Usable(); s != UsbStatus::Ok)
            return s;
        if (config.configIndex != 0 || config.interfaceNumber != 0)
            return UsbStatus::Failed;
        if (entry_.adapter && entry_.adapter->ConfigurationRefusal() != UsbStatus::Ok)
            return entry_.adapter->ConfigurationRefusal();
        bus_.Record("configure " + std::to_string(number_));
        return UsbStatus::Ok;
    }
    UsbStatus GetBulkEndpoints(UsbBulkEndpoints& out) override {
        if (UsbStatus s = Usable(); s != UsbStatus::Ok)
            return s;
        if (!entry_.adapter)
            return UsbStatus::Failed;
        out = entry_.adapter->Endpoints();
        return UsbStatus::Ok;
    }
    UsbStatus ClassRequestIn(uint8_t request, uint16_t, uint16_t, uint8_t* buffer,
                             uint32_t& length) override {
        if (UsbStatus s = Usable(); s != UsbStatus::Ok)
            return s;
        if (!entry_.adapter || request != 0xFE)
            return UsbStatus::Stall;
        return entry_.adapter->GetMaxLunRequest(buffer, length);
    }
    // The endpoint is ignored, since the adapter only counts this request; SimPipe::Reset is the
    // call that lifts a halt.
    UsbStatus ClearEndpointHalt(uint16_t) override {
        if (UsbStatus s = Usable(); s != UsbStatus::Ok)
            return s;
        if (!entry_.adapter)
            return UsbStatus::Stall;
        return entry_.adapter->ClearFeature();
    }

private:
    // Separates a device that is not open (NotFound) from one that vanished while open (NoDevice).
    // The latter keeps open_ set, so its Close is still logged.
    UsbStatus Usable() const {
        if (!open_)
            return UsbStatus::NotFound;
        if (entry_.adapter && !entry_.adapter->Present())
            return UsbStatus::NoDevice;
        return UsbStatus::Ok;
    }

    SimulatedUsb& bus_;
    SimulatedUsb::Entry entry_;
    int number_ = -1;
    bool open_ = false;
};

class SimPipe : public UsbPipe {
public:
    explicit SimPipe(SimulatedUsb& bus) : bus_(bus) {}
    ~SimPipe() override { Unbind(); }

    // Needs no opened SimDevice: the adapter comes straight from the list entry, and the shared
    // pointer keeps it alive after the list is gone.
    UsbStatus Bind(int number, uint8_t endpoint, UsbDeviceList& list) override {
        Unbind();
        const SimulatedUsb::Entry* entry = Lookup(list, number);
        if (!entry)
            return UsbStatus::NotFound;
        if (!entry->adapter)
            return UsbStatus::Failed;
        if (!entry->adapter->Present())
            return UsbStatus::NoDevice;
        UsbBulkEndpoints eps = entry->adapter->Endpoints();
        if (endpoint != eps.in && endpoint != eps.out)
            return UsbStatus::Failed;
        adapter_ = entry->adapter;
        endpoint_ = endpoint;
        bus_.Record("bind " + std::to_string(number) + " " + Hex(endpoint));
        return UsbStatus::Ok;
    }
    void Unbind() override {
        // adapter_ doubles as the bound flag, so a second call logs nothing.
        if (!adapter_)
            return;
        bus_.Record("unbind " + Hex(endpoint_));
        adapter_.reset();
    }
    UsbStatus Read(uint8_t* buffer, uint32_t& length, uint32_t) override {
        // Bit 0x80 of an endpoint address marks the direction to the host: 0x82 can be read, 0x01
        // only written. The timeout argument goes unused, as the adapter answers without waiting,
        // even with a planned Timeout.
        if (!adapter_ || !(endpoint_ & 0x80)) {
            length = 0;
            return UsbStatus::NotFound;
        }
        return adapter_->BulkIn(buffer, length);
    }
    UsbStatus Write(const uint8_t* buffer, uint32_t& length, uint32_t) override {
        if (!adapter_ || (endpoint_ & 0x80)) {
            length = 0;
            return UsbStatus::NotFound;
        }
        return adapter_->BulkOut(buffer, length);
    }
    UsbStatus Abort() override { return adapter_ ? UsbStatus::Ok : UsbStatus::NotFound; }
    UsbStatus Reset() override { return adapter_ ? adapter_->ClearHalt(endpoint_) : UsbStatus::NotFound; }

private:
    SimulatedUsb& bus_;
    std::shared_ptr<SimulatedAdapter> adapter_;
    uint8_t endpoint_ = 0;
};
}  // namespace

std::shared_ptr<SimulatedUsb> SimulatedUsb::ForImageFile(const std::filesystem::path& file,
                                                         std::wstring& error) {
    std::shared_ptr<SimulatedAdapter> adapter = SimulatedAdapter::FromImageFile(file, error);
    if (!adapter)
        return nullptr;
    auto bus = std::make_shared<SimulatedUsb>();
    bus->AddAdapter(std::move(adapter));
    return bus;
}

void SimulatedUsb::AddForeignDevice(UsbId id) {
    std::lock_guard lock(mutex_);
    entries_.push_back({id, nullptr});
}

void SimulatedUsb::AddAdapter(std::shared_ptr<SimulatedAdapter> adapter) {
    std::lock_guard lock(mutex_);
    // Braced initialisers are evaluated left to right, so Id() is read before adapter is moved
    // from.
    entries_.push_back({adapter->Id(), std::move(adapter)});
}

void SimulatedUsb::SetListAvailable(bool available) {
    std::lock_guard lock(mutex_);
    listAvailable_ = available;
}

std::vector<std::string> SimulatedUsb::Events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

void SimulatedUsb::ClearEvents() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

// Takes the bus mutex, so it must not be called by code that already holds it, such as
// CreateDeviceList.
void SimulatedUsb::Record(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

// Vanished adapters are skipped and the rest close up: with the second of three entries gone, the
// third gets number 1. Present takes the adapter's mutex while the bus mutex is held; the adapter
// does not call back into the bus, so the two are not taken in the opposite order.
std::unique_ptr<UsbDeviceList> SimulatedUsb::CreateDeviceList() {
    std::lock_guard lock(mutex_);
    if (!listAvailable_)
        return nullptr;
    auto list = std::make_unique<SimList>();
    for (const Entry& entry : entries_) {
        if (!entry.adapter || entry.adapter->Present())
            list->devices.push_back(entry);
    }
    return list;
}

std::unique_ptr<UsbDevice> SimulatedUsb::NewDevice() {
    return std::make_unique<SimDevice>(*this);
}

std::unique_ptr<UsbPipe> SimulatedUsb::NewPipe() {
    return std::make_unique<SimPipe>(*this);
}
