// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/usb/LibusbStack.h"

#include <libusb.h>

#include <map>
#include <mutex>
#include <vector>

#include "platform/DebugLog.h"
#include "platform/usb/UsbIds.h"

namespace {
constexpr int kInterface = 0;
constexpr unsigned kControlTimeoutMs = 2000;
constexpr uint8_t kClassInterfaceIn = 0xA1;     // device to host, class, interface
constexpr uint8_t kStandardEndpointOut = 0x02;  // host to device, standard, endpoint

// Takes a plain result code, not a transfer count: a positive count would fall to default and read
// as Failed, so callers that get counts back test for r < 0 first.
UsbStatus FromLibusb(int error) {
    switch (error) {
        case LIBUSB_SUCCESS:
            return UsbStatus::Ok;
        case LIBUSB_ERROR_ACCESS:
            return UsbStatus::AccessDenied;
        case LIBUSB_ERROR_BUSY:
            return UsbStatus::Busy;
        case LIBUSB_ERROR_NO_DEVICE:
            return UsbStatus::NoDevice;
        case LIBUSB_ERROR_NOT_FOUND:
            return UsbStatus::NotFound;
        case LIBUSB_ERROR_TIMEOUT:
            return UsbStatus::Timeout;
        case LIBUSB_ERROR_PIPE:
            return UsbStatus::Stall;
        case LIBUSB_ERROR_OVERFLOW:
            return UsbStatus::Overflow;
        default:
            return UsbStatus::Failed;
    }
}

// One open device with its interface claimed; shared by the device object and its pipes. An
// unconfigured device has no interface to claim until SetConfiguration gives it one.
struct Claim {
    libusb_device_handle* handle = nullptr;
    // Tells the destructor whether there is an interface to give back; ChangeConfiguration keeps
    // it in step when it releases and claims again.
    bool claimed = false;
    ~Claim() {
        // Automatic detach is on here: releasing gives the interface back to the kernel's driver.
        if (claimed)
            libusb_release_interface(handle, kInterface);
        libusb_close(handle);
    }
};

class LibusbList : public UsbDeviceList {
public:
    // The body runs before the members go, so each device is unreferenced while context still
    // keeps libusb initialised.
    ~LibusbList() override {
        for (libusb_device* d : devices) libusb_unref_device(d);
    }
    std::vector<libusb_device*> devices;
    // Keeps the libusb context alive for as long as the devices are referenced.
    std::shared_ptr<void> context;
};

// Looks at the active configuration only, in the first alternate setting of interface 0, and needs
// a bulk endpoint in both directions. An unconfigured device has no active configuration and gives
// false, so a pipe cannot be bound to it until it is given one. After false, out is not to be
// used.
bool FindBulkEndpoints(libusb_device* device, UsbBulkEndpoints& out) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS)
        return false;
    out = {};
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& itf = config->interface[i];
        if (itf.num_altsetting < 1 || itf.altsetting[0].bInterfaceNumber != kInterface)
            continue;
        const libusb_interface_descriptor& alt = itf.altsetting[0];
        for (int e = 0; e < alt.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& ep = alt.endpoint[e];
            if ((ep.bmAttributes & 0x03) != LIBUSB_TRANSFER_TYPE_BULK)
                continue;
            // The top bit of the address is the direction: bulk endpoint 0x81 goes to in, 0x02 to
            // out. Zero marks an empty slot, so later endpoints of the same direction are ignored.
            uint8_t& slot = (ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) ? out.in : out.out;
            if (slot == 0)
                slot = ep.bEndpointAddress;
        }
    }
    libusb_free_config_descriptor(config);
    return out.in != 0 && out.out != 0;
}

bool HasEndpoint(libusb_device* device, uint8_t endpoint) {
    UsbBulkEndpoints eps;
    return FindBulkEndpoints(device, eps) && (eps.in == endpoint || eps.out == endpoint);
}
}  // namespace

struct LibusbStack::State {
    libusb_context* context = nullptr;
    std::mutex mutex;
    // Weak, so the map finds a claim in use without keeping the device open; the last device or
    // pipe to let go closes it.
    std::map<libusb_device*, std::weak_ptr<Claim>> claims;

    ~State() {
        if (context)
            libusb_exit(context);
    }

    // The claim of device, opening and claiming it when nobody holds it yet.
    UsbStatus Acquire(libusb_device* device, std::shared_ptr<Claim>& out) {
        // Let go of a previous claim before locking: its release takes the lock too.
        out.reset();
        // Held across the lookup, the open and the claim, so two callers cannot both find no claim
        // and open the device twice.
        std::lock_guard lock(mutex);
        // Sharing is needed because an interface can be claimed by one handle at a time: a device
        // object and its pipes must use the same one.
        if (auto existing = claims[device].lock()) {
            out = existing;
            return UsbStatus::Ok;
        }
        libusb_device_handle* handle = nullptr;
        if (int r = libusb_open(device, &handle); r != LIBUSB_SUCCESS)
            return FromLibusb(r);
        // Detaches the kernel's driver when we claim, gives the interface back when we release it.
        libusb_set_auto_detach_kernel_driver(handle, 1);
        int r = libusb_claim_interface(handle, kInterface);
        int configuration = -1;
        // A claim also fails on a device in configuration 0, which has no interfaces yet. Such a
        // device is kept open so that SetConfiguration can configure it; with a nonzero
        // configuration, or when it cannot be read, the handle is closed and the claim's error
        // returned.
        bool unconfigured = r != LIBUSB_SUCCESS && libusb_get_configuration(handle, &configuration) == 0 &&
                            configuration == 0;
        if (r != LIBUSB_SUCCESS && !unconfigured) {
            libusb_close(handle);
            return FromLibusb(r);
        }
        TORVELIN_LOG("usb: device opened, interface %s",
                     unconfigured ? "not claimed (unconfigured)" : "claimed");
        // The deleter runs when the last share goes: if a device object and a pipe hold the claim,
        // closing the device object leaves the handle open, and unbinding the pipe then releases
        // the interface, closes the handle and drops the map entry.
        auto claim = std::shared_ptr<Claim>(new Claim{handle, !unconfigured}, [this, device](Claim* c) {
            // The state outlives every claim: devices and pipes hold it.
            delete c;
            std::lock_guard lock(mutex);
            auto it = claims.find(device);
            // Between the delete and the lock another thread may have stored a fresh claim for the
            // same device; that one has not expired and its entry must stay.
            if (it != claims.end() && it->second.expired())
                claims.erase(it);
        });
        claims[device] = claim;
        out = claim;
        return UsbStatus::Ok;
    }
};

namespace {
using State = LibusbStack::State;

// Numbers are positions in the given list, valid for that list alone. A list of another class, a
// negative number or one past the end gives null.
libusb_device* Lookup(UsbDeviceList& list, int number) {
    auto* l = dynamic_cast<LibusbList*>(&list);
    if (!l || number < 0 || size_t(number) >= l->devices.size())
        return nullptr;
    return l->devices[size_t(number)];
}

class LibusbDevice : public UsbDevice {
public:
    explicit LibusbDevice(std::shared_ptr<State> state) : state_(std::move(state)) {}
    ~LibusbDevice() override { Close(); }

    UsbStatus Open(int number, UsbDeviceList& list) override {
        Close();
        libusb_device* device = Lookup(list, number);
        if (!device)
            return UsbStatus::NotFound;
        UsbStatus status = state_->Acquire(device, claim_);
        // The reference is taken only on success, so device_ is non-null just while claim_ is
        // held.
        if (status == UsbStatus::Ok)
            libusb_ref_device(device_ = device);
        return status;
    }
    void Close() override {
        claim_.reset();
        if (device_)
            libusb_unref_device(device_);
        device_ = nullptr;
    }
    UsbStatus GetDeviceDescriptor(UsbDeviceDescriptor& out) override {
        if (!claim_)
            return UsbStatus::NotFound;
        libusb_device_descriptor d;
        if (int r = libusb_get_device_descriptor(device_, &d); r != LIBUSB_SUCCESS)
            return FromLibusb(r);
        out.vendor = d.idVendor;
        out.product = d.idProduct;
        out.serialIndex = d.iSerialNumber;
        return UsbStatus::Ok;
    }
    UsbStatus GetStringDescriptor(uint8_t index, uint16_t language, uint8_t* buffer,
                                  uint32_t& length) override {
        if (!claim_)
            return UsbStatus::NotFound;
        // length goes in as the buffer's size and comes out as the bytes received, or 0 when the
        // transfer fails.
        int r = libusb_get_string_descriptor(claim_->handle, index, language, buffer, int(length));
        if (r < 0) {
            length = 0;
            return FromLibusb(r);
        }
        length = uint32_t(r);
        return UsbStatus::Ok;
    }
    UsbStatus SetConfiguration(const UsbConfiguration& config) override {
        if (!claim_)
            return UsbStatus::NotFound;
        libusb_config_descriptor* descriptor = nullptr;
        // configIndex is the descriptor's position, while the device is switched by its
        // bConfigurationValue: index 0 may well have value 1.
        if (int r = libusb_get_config_descriptor(device_, config.configIndex, &descriptor);
            r != LIBUSB_SUCCESS)
            return FromLibusb(r);
        int wanted = descriptor->bConfigurationValue;
        bool hasInterface = false;
        for (int i = 0; i < descriptor->bNumInterfaces; ++i) {
            const libusb_interface& itf = descriptor->interface[i];
            for (int a = 0; a < itf.num_altsetting; ++a) {
                hasInterface |= itf.altsetting[a].bInterfaceNumber == config.interfaceNumber &&
                                itf.altsetting[a].bAlternateSetting == config.altSetting;
            }
        }
        libusb_free_config_descriptor(descriptor);
        if (!hasInterface)
            return UsbStatus::Failed;
        int current = 0;
        if (int r = libusb_get_configuration(claim_->handle, &current); r != LIBUSB_SUCCESS)
            return FromLibusb(r);
        // Setting the configuration the device already has would reset it; leave it alone.
        if (current == wanted)
            return UsbStatus::Ok;
        return ChangeConfiguration(current, wanted);
    }
    // libusb's order: the configuration changes with no interface claimed and no kernel driver
    // bound, so the release must not re-attach the kernel's driver (automatic detach off for it);
    // then the interface is claimed again, detaching the driver the kernel may have bound to the
    // new configuration, and the configuration is checked, since another program may have
    // changed it in between.
    UsbStatus ChangeConfiguration(int current, int wanted) {
        libusb_device_handle* handle = claim_->handle;
        libusb_set_auto_detach_kernel_driver(handle, 0);
        if (claim_->claimed)
            libusb_release_interface(handle, kInterface);
        // Pipes share this claim, and its destructor must not release an interface that is no
        // longer held if claiming again fails.
        claim_->claimed = false;
        int r = libusb_set_configuration(handle, wanted);
        libusb_set_auto_detach_kernel_driver(handle, 1);
        TORVELIN_LOG("usb: configuration %d -> %d: %s", current, wanted, libusb_error_name(r));
        // Tried even when the change failed, so that the device can stay in use in its old
        // configuration.
        int c = libusb_claim_interface(handle, kInterface);
        claim_->claimed = c == LIBUSB_SUCCESS;
        if (r != LIBUSB_SUCCESS || c != LIBUSB_SUCCESS)
            return FromLibusb(r != LIBUSB_SUCCESS ? r : c);
        int now = 0;
        if (int g = libusb_get_configuration(handle, &now); g != LIBUSB_SUCCESS)
            return FromLibusb(g);
        // Busy tells the caller that the device ended up in a configuration other than the wanted
        // one.
        return now == wanted ? UsbStatus::Ok : UsbStatus::Busy;
    }
    UsbStatus GetBulkEndpoints(UsbBulkEndpoints& out) override {
        if (!claim_)
            return UsbStatus::NotFound;
        return FindBulkEndpoints(device_, out) ? UsbStatus::Ok : UsbStatus::Failed;
    }
    UsbStatus ClassRequestIn(uint8_t request, uint16_t value, uint16_t index, uint8_t* buffer,
                             uint32_t& length) override {
        if (!claim_)
            return UsbStatus::NotFound;
        int r = libusb_control_transfer(claim_->handle, kClassInterfaceIn, request, value, index, buffer,
                                        uint16_t(length), kControlTimeoutMs);
        if (r < 0) {
            length = 0;
            return FromLibusb(r);
        }
        length = uint32_t(r);
        return UsbStatus::Ok;
    }
    UsbStatus ClearEndpointHalt(uint16_t index) override {
        if (!claim_)
            return UsbStatus::NotFound;
        // index carries the endpoint's address. This sends the bare request, while
        // LibusbPipe::Reset lets libusb_clear_halt do the work for endpoint_.
        int r = libusb_control_transfer(claim_->handle, kStandardEndpointOut, LIBUSB_REQUEST_CLEAR_FEATURE,
                                        0 /* ENDPOINT_HALT */, index, nullptr, 0, kControlTimeoutMs);
        return r < 0 ? FromLibusb(r) : UsbStatus::Ok;
    }

private:
    // Declared before claim_ so that it is destroyed after it: the claim's deleter uses the
    // state's mutex and map.
    std::shared_ptr<State> state_;
    std::shared_ptr<Claim> claim_;
    libusb_device* device_ = nullptr;
};

class LibusbPipe : public UsbPipe {
public:
    explicit LibusbPipe(std::shared_ptr<State> state) : state_(std::move(state)) {}
    ~LibusbPipe() override { Unbind(); }

    UsbStatus Bind(int number, uint8_t endpoint, UsbDeviceList& list) override {
        Unbind();
        libusb_device* device = Lookup(list, number);
        if (!device)
            return UsbStatus::NotFound;
        // Checked before Acquire, so that a wrong endpoint does not open the device.
        if (!HasEndpoint(device, endpoint))
            return UsbStatus::Failed;
        UsbStatus status = state_->Acquire(device, claim_);
        if (status == UsbStatus::Ok)
            endpoint_ = endpoint;
        return status;
    }
    void Unbind() override { claim_.reset(); }
    UsbStatus Read(uint8_t* buffer, uint32_t& length, uint32_t timeoutMs) override {
        return Transfer(buffer, length, timeoutMs, true);
    }
    UsbStatus Write(const uint8_t* buffer, uint32_t& length, uint32_t timeoutMs) override {
        // libusb takes a non-const buffer for both directions; an OUT transfer only reads it.
        return Transfer(const_cast<uint8_t*>(buffer), length, timeoutMs, false);
    }
    // Our transfers are synchronous: libusb has already cancelled one that timed out, so nothing
    // is pending here.
    UsbStatus Abort() override { return claim_ ? UsbStatus::Ok : UsbStatus::NotFound; }
    UsbStatus Reset() override {
        if (!claim_)
            return UsbStatus::NotFound;
        return FromLibusb(libusb_clear_halt(claim_->handle, endpoint_));
    }

private:
    // length is the request on entry and the bytes moved on return, even on a timeout: 512 asked
    // and 64 moved in time gives Timeout with length 64. Without a claim, or when the direction
    // does not match the endpoint's, it is 0 and NotFound is returned.
    UsbStatus Transfer(uint8_t* buffer, uint32_t& length, uint32_t timeoutMs, bool in) {
        uint32_t requested = length;
        length = 0;
        if (!claim_ || bool(endpoint_ & LIBUSB_ENDPOINT_IN) != in)
            return UsbStatus::NotFound;
        int transferred = 0;
        int r =
            libusb_bulk_transfer(claim_->handle, endpoint_, buffer, int(requested), &transferred, timeoutMs);
        length = uint32_t(transferred);
        return FromLibusb(r);
    }

    std::shared_ptr<State> state_;
    std::shared_ptr<Claim> claim_;
    uint8_t endpoint_ = 0;
};
}  // namespace

// A failed init leaves a null context, which makes CreateDeviceList return null and the state's
// destructor skip libusb_exit.
LibusbStack::LibusbStack() : state_(std::make_shared<State>()) {
    if (libusb_init(&state_->context) != LIBUSB_SUCCESS)
        state_->context = nullptr;
}

// Drops the stack's own share of the state; lists, devices and pipes still alive keep the libusb
// context open.
LibusbStack::~LibusbStack() = default;

// Null means that enumeration failed; an empty list means that no accepted adapter was found.
// Numbers passed to Open and Bind count accepted adapters only: if the sole one is the fourth
// device on the bus, it is number 0.
std::unique_ptr<UsbDeviceList> LibusbStack::CreateDeviceList() {
    if (!state_->context)
        return nullptr;
    libusb_device** all = nullptr;
    ssize_t count = libusb_get_device_list(state_->context, &all);
    if (count < 0)
        return nullptr;
    auto list = std::make_unique<LibusbList>();
    list->context = state_;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor d;
        if (libusb_get_device_descriptor(all[i], &d) != LIBUSB_SUCCESS)
            continue;
        if (!IsAcceptedAdapter({d.idVendor, d.idProduct}))
            continue;
        // The list takes its own reference, because freeing libusb's array below drops the one
        // that came with it.
        list->devices.push_back(libusb_ref_device(all[i]));
    }
    libusb_free_device_list(all, 1);
    return list;
}

std::unique_ptr<UsbDevice> LibusbStack::NewDevice() {
    return std::make_unique<LibusbDevice>(state_);
}

std::unique_ptr<UsbPipe> LibusbStack::NewPipe() {
    return std::make_unique<LibusbPipe>(state_);
}
