// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/LyingUsb.h"

#include <algorithm>
#include <cstring>

namespace fuzz {
namespace {
// Two USB stacks share one tape format. The lying one answers calls from the tape's bytes; the
// recording one forwards calls to a wrapped stack and appends the answers in the order the lying
// one takes them. A recorded session therefore replays only while both families handle the same
// fields in the same order, so a change to a method in one needs the same change in its twin.
// Devices and pipes hold the tape of the stack that made them, so call order alone decides which
// bytes an answer gets.
constexpr int kStatusCount = static_cast<int>(UsbStatus::Failed) + 1;

// Carries nothing: the lying device and pipe ignore the list they are given, and creating one
// takes no byte from the tape.
class TapeList : public UsbDeviceList {};

// A real stack may touch every byte of the buffer it was given: so do we, so that a buffer
// shorter than the length the reader names is caught.
void TouchBuffer(const uint8_t* buffer, uint32_t length) {
    // volatile keeps the reads from being optimised away, as their result is not used.
    volatile uint8_t sink = 0;
    for (uint32_t i = 0; i < length; ++i) sink = sink ^ buffer[i];
}

// Every answer: a status byte; a transfer adds the length moved (16 bits) and, inbound, the data.
class LyingDevice : public UsbDevice {
public:
    explicit LyingDevice(std::shared_ptr<Tape> tape) : tape_(std::move(tape)) {}
    UsbStatus Open(int, UsbDeviceList&) override { return tape_->Status(); }
    // Returns no answer, so it takes nothing from the tape, and the recording twin adds nothing.
    void Close() override {}
    UsbStatus GetDeviceDescriptor(UsbDeviceDescriptor& out) override {
        UsbStatus s = tape_->Status();
        // The fields are taken even when the status is an error. The answer has a fixed length of
        // 1 + 2 + 2 + 1 = 6 bytes, and skipping some would shift the answers that follow.
        out.vendor = tape_->Word();
        out.product = tape_->Word();
        out.serialIndex = tape_->Byte();
        return s;
    }
    UsbStatus GetStringDescriptor(uint8_t, uint16_t, uint8_t* buffer, uint32_t& length) override {
        return In(buffer, length);
    }
    UsbStatus SetConfiguration(const UsbConfiguration&) override { return tape_->Status(); }
    UsbStatus GetBulkEndpoints(UsbBulkEndpoints& out) override {
        UsbStatus s = tape_->Status();
        out.in = tape_->Byte();
        out.out = tape_->Byte();
        return s;
    }
    UsbStatus ClassRequestIn(uint8_t, uint16_t, uint16_t, uint8_t* buffer, uint32_t& length) override {
        return In(buffer, length);
    }
    UsbStatus ClearEndpointHalt(uint16_t) override { return tape_->Status(); }

private:
    // On entry length is the room in buffer, on return the bytes moved. A tape word of 600 with
    // room for 512 gives 512, so the buffer is not overrun; the bytes are delivered whatever the
    // status says.
    UsbStatus In(uint8_t* buffer, uint32_t& length) {
        UsbStatus s = tape_->Status();
        length = std::min<uint32_t>(length, tape_->Word());
        tape_->Bytes(buffer, length);
        return s;
    }
    std::shared_ptr<Tape> tape_;
};

class LyingPipe : public UsbPipe {
public:
    explicit LyingPipe(std::shared_ptr<Tape> tape) : tape_(std::move(tape)) {}
    UsbStatus Bind(int, uint8_t, UsbDeviceList&) override { return tape_->Status(); }
    void Unbind() override {}
    UsbStatus Read(uint8_t* buffer, uint32_t& length, uint32_t) override {
        // Done before length is cut down, so the full room the caller claims is touched even if
        // the tape moves only a few bytes.
        TouchBuffer(buffer, length);
        UsbStatus s = tape_->Status();
        length = std::min<uint32_t>(length, tape_->Word());
        tape_->Bytes(buffer, length);
        return s;
    }
    UsbStatus Write(const uint8_t* buffer, uint32_t& length, uint32_t) override {
        TouchBuffer(buffer, length);
        UsbStatus s = tape_->Status();
        // The tape may claim a short write, but never more than was offered. No data follows,
        // since the bytes travel outward.
        length = std::min<uint32_t>(length, tape_->Word());
        return s;
    }
    UsbStatus Abort() override { return tape_->Status(); }
    UsbStatus Reset() override { return tape_->Status(); }

private:
    std::shared_ptr<Tape> tape_;
};

class LyingStack : public UsbStack {
public:
    explicit LyingStack(std::shared_ptr<Tape> tape) : tape_(std::move(tape)) {}
    std::unique_ptr<UsbDeviceList> CreateDeviceList() override {
        // Once the tape has run out there is no list, in line with the NoDevice that Status gives
        // from then on.
        if (tape_->Spent())
            return nullptr;
        return std::make_unique<TapeList>();
    }
    std::unique_ptr<UsbDevice> NewDevice() override { return std::make_unique<LyingDevice>(tape_); }
    std::unique_ptr<UsbPipe> NewPipe() override { return std::make_unique<LyingPipe>(tape_); }

private:
    std::shared_ptr<Tape> tape_;
};

// The recording side.
using Recording = std::shared_ptr<std::vector<uint8_t>>;

void PutStatus(const Recording& r, UsbStatus s) {
    r->push_back(static_cast<uint8_t>(s));
}
// Stores the low 16 bits, low byte first: 4096 becomes 0x00, 0x10. A transfer of 65536 bytes or
// more would not fit and would put the replay out of step.
void PutWord(const Recording& r, uint32_t v) {
    r->push_back(static_cast<uint8_t>(v));
    r->push_back(static_cast<uint8_t>(v >> 8));
}
// Must be called after the transfer, when length is the count moved; the room offered would put
// stale buffer bytes on the tape.
void PutIn(const Recording& r, UsbStatus s, const uint8_t* buffer, uint32_t length) {
    PutStatus(r, s);
    PutWord(r, length);
    r->insert(r->end(), buffer, buffer + length);
}

// Wraps the inner stack's list so that it can be handed back when a device is opened or a pipe
// bound.
class RecordedList : public UsbDeviceList {
public:
    // Inside the initialiser's parentheses inner is the parameter, which hides the member of the
    // same name.
    explicit RecordedList(std::unique_ptr<UsbDeviceList> inner) : inner(std::move(inner)) {}
    std::unique_ptr<UsbDeviceList> inner;
};
UsbDeviceList& Inner(UsbDeviceList& list) {
    // The cast is unchecked: the list must come from RecordingStack::CreateDeviceList, as any
    // other kind would be undefined behaviour.
    return *static_cast<RecordedList&>(list).inner;
}

class RecordingDevice : public UsbDevice {
public:
    RecordingDevice(std::unique_ptr<UsbDevice> inner, Recording r)
        : inner_(std::move(inner)), r_(std::move(r)) {}
    UsbStatus Open(int number, UsbDeviceList& list) override {
        return Put(inner_->Open(number, Inner(list)));
    }
    void Close() override { inner_->Close(); }
    UsbStatus GetDeviceDescriptor(UsbDeviceDescriptor& out) override {
        // Put runs here so that the status lands on the tape ahead of the fields.
        UsbStatus s = Put(inner_->GetDeviceDescriptor(out));
        PutWord(r_, out.vendor);
        PutWord(r_, out.product);
        r_->push_back(out.serialIndex);
        return s;
    }
    UsbStatus GetStringDescriptor(uint8_t index, uint16_t language, uint8_t* buffer,
                                  uint32_t& length) override {
        UsbStatus s = inner_->GetStringDescriptor(index, language, buffer, length);
        // PutIn writes the status itself, so the call above does not go through Put; otherwise the
        // status would be recorded twice.
        PutIn(r_, s, buffer, length);
        return s;
    }
    UsbStatus SetConfiguration(const UsbConfiguration& c) override {
        return Put(inner_->SetConfiguration(c));
    }
    UsbStatus GetBulkEndpoints(UsbBulkEndpoints& out) override {
        UsbStatus s = Put(inner_->GetBulkEndpoints(out));
        r_->push_back(out.in);
        r_->push_back(out.out);
        return s;
    }
    UsbStatus ClassRequestIn(uint8_t request, uint16_t value, uint16_t index, uint8_t* buffer,
                             uint32_t& length) override {
        UsbStatus s = inner_->ClassRequestIn(request, value, index, buffer, length);
        PutIn(r_, s, buffer, length);
        return s;
    }
    UsbStatus ClearEndpointHalt(uint16_t index) override { return Put(inner_->ClearEndpointHalt(index)); }

private:
    // Records a status and hands it back, so a forwarded call can be wrapped in one expression.
    UsbStatus Put(UsbStatus s) {
        PutStatus(r_, s);
        return s;
    }
    std::unique_ptr<UsbDevice> inner_;
    Recording r_;
};

class RecordingPipe : public UsbPipe {
public:
    RecordingPipe(std::unique_ptr<UsbPipe> inner, Recording r) : inner_(std::move(inner)), r_(std::move(r)) {}
    UsbStatus Bind(int number, uint8_t endpoint, UsbDeviceList& list) override {
        return Put(inner_->Bind(number, endpoint, Inner(list)));
    }
    void Unbind() override { inner_->Unbind(); }
    UsbStatus Read(uint8_t* buffer, uint32_t& length, uint32_t timeout) override {
        UsbStatus s = inner_->Read(buffer, length, timeout);
        PutIn(r_, s, buffer, length);
        return s;
    }
    UsbStatus Write(const uint8_t* buffer, uint32_t& length, uint32_t timeout) override {
        UsbStatus s = Put(inner_->Write(buffer, length, timeout));
        // Only the count is recorded, not the data sent, because LyingPipe::Write takes just a
        // status and a word.
        PutWord(r_, length);
        return s;
    }
    UsbStatus Abort() override { return Put(inner_->Abort()); }
    UsbStatus Reset() override { return Put(inner_->Reset()); }

private:
    UsbStatus Put(UsbStatus s) {
        PutStatus(r_, s);
        return s;
    }
    std::unique_ptr<UsbPipe> inner_;
    Recording r_;
};

class RecordingStack : public UsbStack {
public:
    RecordingStack(std::shared_ptr<UsbStack> inner, Recording r)
        : inner_(std::move(inner)), r_(std::move(r)) {}
    std::unique_ptr<UsbDeviceList> CreateDeviceList() override {
        auto list = inner_->CreateDeviceList();
        // A null list is passed on as null rather than wrapped, so the caller still sees the
        // failure and Inner never meets an empty wrapper.
        return list ? std::make_unique<RecordedList>(std::move(list)) : nullptr;
    }
    std::unique_ptr<UsbDevice> NewDevice() override {
        // r_ is copied as a shared pointer, so all devices and pipes append to one vector in the
        // order of the calls.
        return std::make_unique<RecordingDevice>(inner_->NewDevice(), r_);
    }
    std::unique_ptr<UsbPipe> NewPipe() override {
        return std::make_unique<RecordingPipe>(inner_->NewPipe(), r_);
    }

private:
    std::shared_ptr<UsbStack> inner_;
    Recording r_;
};
}  // namespace

UsbStatus Tape::Status() {
    // Tested before a byte is taken, so that a session outliving its tape finds the device gone.
    if (Spent())
        return UsbStatus::NoDevice;
    // Maps any byte to a status, given that the values run from 0 to Failed without gaps. A
    // recorded status is below kStatusCount and so comes back unchanged.
    return static_cast<UsbStatus>(Byte() % kStatusCount);
}

void Tape::Bytes(uint8_t* out, uint32_t length) {
    // The inner min keeps the subtraction from wrapping if at_ is past the end. With 10 bytes on
    // the tape, at_ 8 and length 5, two bytes are copied, three are zeroed and at_ becomes 10.
    size_t n = std::min<size_t>(length, size_ - std::min(at_, size_));
    if (n > 0)
        std::memcpy(out, data_ + at_, n);
    // The missing part is zeroed, so the caller gets defined bytes and the same input gives the
    // same run.
    std::memset(out + n, 0, length - n);
    at_ += n;
}

std::shared_ptr<UsbStack> LyingUsbStack(std::shared_ptr<Tape> tape) {
    return std::make_shared<LyingStack>(std::move(tape));
}

std::shared_ptr<UsbStack> RecordingUsbStack(std::shared_ptr<UsbStack> inner, Recording tape) {
    return std::make_shared<RecordingStack>(std::move(inner), std::move(tape));
}

}  // namespace fuzz
