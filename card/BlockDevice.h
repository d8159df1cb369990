// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the card image store needs of a medium to write sectors through to it and read them back.
// The card layer defines it; the reader implements it.
#include <cstdint>
#include <string>
#include <utility>

// The one failure of a block device: one wide text naming the operation and the stage, for
// example "CAU9382::WriteBlocks() CSW". Thrown and caught by value or by reference.
class BlockDeviceError {
public:
    explicit BlockDeviceError(std::wstring text) : text_(std::move(text)) {}
    virtual ~BlockDeviceError() = default;
    const std::wstring& Text() const { return text_; }

private:
    std::wstring text_;
};

class BlockDevice {
public:
    virtual ~BlockDevice() = default;
    // Writes count device blocks starting at block first; throws BlockDeviceError (or a type
    // derived from it) on failure, after which any of the blocks may or may not be written.
    virtual void WriteBlocks(uint32_t first, uint32_t count, const uint8_t* data) = 0;
    // The most blocks one WriteBlocks call moves; 0 before the device is configured.
    virtual uint32_t MaxWriteBlocks() const = 0;
    // The device's block size in bytes; 0 before the device is configured.
    virtual uint32_t BlockSize() const = 0;
    // Reads count device blocks starting at block first into buffer; throws as WriteBlocks does.
    // Only called on a device whose MaxReadBlocks is not 0.
    virtual void ReadBlocks(uint32_t first, uint32_t count, uint8_t* buffer) {
        (void)first;
        (void)count;
        (void)buffer;
        throw BlockDeviceError(L"ReadBlocks() not offered");
    }
    // The most blocks one ReadBlocks call moves; 0 for a medium that is only written.
    virtual uint32_t MaxReadBlocks() const { return 0; }
};
