// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The USB operations the card reader needs, and nothing more: a device list, opening a device by
// number, descriptors, configuration, pipes bound to endpoints with synchronous bulk transfers,
// and the two control requests of the bulk-only transport. Implemented over libusb for the real
// adapter and by an in-process simulated adapter for tests and image files.
#include <cstdint>
#include <memory>
#include <string>

enum class UsbStatus {
    Ok,
    NotFound,      // no device with that number, or not open / not bound
    AccessDenied,  // the device is there but we may not open it
    Busy,          // the device is there but another driver or program holds it
    NoDevice,      // the device went away
    Timeout,       // the transfer did not complete in time and was cancelled
    Stall,         // the endpoint is halted
    Overflow,      // the device sent more than was asked for
    Failed,
};

std::wstring UsbStatusText(UsbStatus status);

struct UsbDeviceDescriptor {
    uint16_t vendor = 0;
    uint16_t product = 0;
    uint8_t serialIndex = 0;
};

struct UsbConfiguration {
    uint8_t configIndex = 0;
    uint8_t interfaceNumber = 0;
    uint8_t altSetting = 0;
    uint32_t maxTransferSize = 4096;
};

struct UsbBulkEndpoints {
    uint8_t in = 0;
    uint8_t out = 0;
};

// Every function below that answers a UsbStatus answers Ok on success. The failures each one can
// answer are listed with it; Failed stands for any other failure of the layer underneath.

// A snapshot of the present candidate devices, numbered from 0.
class UsbDeviceList {
public:
    virtual ~UsbDeviceList() = default;
};

class UsbDevice {
public:
    virtual ~UsbDevice() = default;
    // Opens device number of list and claims its interface (an unconfigured device opens without
    // the claim); an open device is closed first. NotFound: no such number, or the device went
    // away before the open. AccessDenied: we may not open it. Busy: another driver or program
    // holds the interface. NoDevice: the device went away. Failed: anything else.
    virtual UsbStatus Open(int number, UsbDeviceList& list) = 0;
    virtual void Close() = 0;
    // NotFound: the device is not open. NoDevice: it went away. Failed: anything else; out is
    // then unchanged.
    virtual UsbStatus GetDeviceDescriptor(UsbDeviceDescriptor& out) = 0;
    // length: in the buffer size, out the bytes received. NotFound: not open. Stall: the device
    // refused the request (no such string). Timeout, NoDevice, Failed as for a transfer.
    virtual UsbStatus GetStringDescriptor(uint8_t index, uint16_t language, uint8_t* buffer,
                                          uint32_t& length) = 0;
    // Puts the device into config unless it is in it already (setting it again would reset the
    // device), claiming the interface again afterwards. NotFound: not open. NotFound or Failed:
    // no such configuration, or it has no such interface and alternate setting. Busy: another
    // program holds the interface or changed the configuration meanwhile. AccessDenied, NoDevice
    // as for Open.
    virtual UsbStatus SetConfiguration(const UsbConfiguration& config) = 0;
    // The first bulk IN and bulk OUT endpoint of interface 0. NotFound: not open. Failed: the
    // interface lacks one of the two.
    virtual UsbStatus GetBulkEndpoints(UsbBulkEndpoints& out) = 0;
    // Class request to interface index, device to host; a short answer is allowed. NotFound: not
    // open. Stall: the device does not support the request. Timeout, NoDevice, Overflow,
    // Failed as for a transfer.
    virtual UsbStatus ClassRequestIn(uint8_t request, uint16_t value, uint16_t index, uint8_t* buffer,
                                     uint32_t& length) = 0;
    // CLEAR_FEATURE(ENDPOINT_HALT) with recipient endpoint. NotFound: not open. Stall, Timeout,
    // NoDevice, Failed as for a transfer.
    virtual UsbStatus ClearEndpointHalt(uint16_t index) = 0;
};

class UsbPipe {
public:
    virtual ~UsbPipe() = default;
    // Binds the pipe to endpoint of device number, opening and claiming the device as Open does
    // unless a device or pipe holds it already. NotFound: no such number. Failed: the device has
    // no such bulk endpoint. AccessDenied, Busy, NoDevice as for Open.
    virtual UsbStatus Bind(int number, uint8_t endpoint, UsbDeviceList& list) = 0;
    virtual void Unbind() = 0;
    // length: in the bytes requested, out the bytes transferred (also on failure). NotFound: not
    // bound, or bound to an endpoint of the other direction (length 0). Timeout: not complete in
    // timeoutMs, and cancelled. Stall: the endpoint is halted (Reset clears it). Overflow: the
    // device sent more than requested (Read only). NoDevice: the device went away.
    virtual UsbStatus Read(uint8_t* buffer, uint32_t& length, uint32_t timeoutMs) = 0;
    virtual UsbStatus Write(const uint8_t* buffer, uint32_t& length, uint32_t timeoutMs) = 0;
    // Cancels pending transfers. NotFound: not bound.
    virtual UsbStatus Abort() = 0;
    // Clears the endpoint's halt state. NotFound: not bound. NoDevice, Failed as for a transfer.
    virtual UsbStatus Reset() = 0;
};

class UsbStack {
public:
    virtual ~UsbStack() = default;
    // Null when the list cannot be made.
    virtual std::unique_ptr<UsbDeviceList> CreateDeviceList() = 0;
    virtual std::unique_ptr<UsbDevice> NewDevice() = 0;
    virtual std::unique_ptr<UsbPipe> NewPipe() = 0;
};

// The stack new readers use: libusb unless start-up chose another (an image file, a test).
std::shared_ptr<UsbStack> CurrentUsbStack();
void SetUsbStack(std::shared_ptr<UsbStack> stack);
