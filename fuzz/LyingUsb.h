// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A USB stack whose one device answers every request from a tape of bytes: statuses, lengths
// and data all come from the fuzzer, so the adapter may lie in any way a device can. A spent
// tape is a device that went away. The recording stack writes a real conversation (with the
// simulated adapter) onto such a tape, which is how the seeds are made.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/usb/Usb.h"

namespace fuzz {

class Tape {
public:
    Tape(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Spent() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    // A status; NoDevice once the tape is spent.
    UsbStatus Status();
    // Up to length bytes; what the tape lacks reads as zero.
    void Bytes(uint8_t* out, uint32_t length);

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

std::shared_ptr<UsbStack> LyingUsbStack(std::shared_ptr<Tape> tape);

// Forwards to inner and appends each answer to tape, in the form LyingUsbStack reads.
std::shared_ptr<UsbStack> RecordingUsbStack(std::shared_ptr<UsbStack> inner,
                                            std::shared_ptr<std::vector<uint8_t>> tape);

}  // namespace fuzz
