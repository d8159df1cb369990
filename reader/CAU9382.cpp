// SPDX-License-Identifier: GPL-3.0-or-later
#include "reader/CAU9382.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "card/CardLayout.h"
#include "platform/ByteOrder.h"
#include "platform/DebugLog.h"
#include "platform/usb/BulkOnly.h"
#include "platform/usb/UsbIds.h"

namespace {
using bulkonly::kCbwLength;
using bulkonly::kCswLength;
// A write's CSW is read into a larger buffer: some adapters pad it.
constexpr uint32_t kWriteCswLength = 64;
constexpr uint8_t kKnownBulkIn = 0x82;
constexpr uint8_t kKnownBulkOut = 0x01;
constexpr uint8_t kGetMaxLun = 0xFE;
constexpr size_t kImageBytes = 8u << 20;
// The medium's device block: 16 to a card sector.
constexpr uint32_t kDeviceBlockBytes = 512;
constexpr UsbConfiguration kConfiguration{0, 0, 0, 4096};

// The classic 15-bit linear congruential generator, one state per thread.
thread_local uint32_t tagSeed = 0;
void SeedTags(uint32_t seed) {
    tagSeed = seed;
}
uint32_t Draw15() {
    tagSeed = tagSeed * 214013u + 2531011u;
    return (tagSeed >> 16) & 0x7FFF;
}
uint32_t NextTag() {
    uint32_t high = Draw15();
    uint32_t low = Draw15();
    return high << 16 | low;
}

}  // namespace

CAU9382::CAU9382() : CAU9382(CurrentUsbStack()) {}

CAU9382::CAU9382(std::shared_ptr<UsbStack> usb)
    : stack(std::move(usb)),
      BulkOutPipe(stack->NewPipe()),
      BulkInPipe(stack->NewPipe()),
      Device(stack->NewDevice()) {
    SeedTags(0);
}

CAU9382::~CAU9382() {
    Close();
    ReleaseDevice();
}

void CAU9382::Fail(const wchar_t* operation, const wchar_t* stage) {
    TORVELIN_LOG("reader: %ls() failed at %ls", operation, stage);
    throw CAU9382Exception(std::wstring(L"CAU9382::") + operation + L"() " + stage);
}

void CAU9382::ReleaseDevice() {
    Device->Close();
    BulkInPipe->Unbind();
    BulkOutPipe->Unbind();
}

int CAU9382::ScanForAdapter() {
    lastOpenRefusal = UsbStatus::Ok;
    for (int i = 0; i <= kMaxDeviceNumber; ++i) {
        UsbStatus opened = Device->Open(i, *deviceList);
        if (opened != UsbStatus::Ok) {
            TORVELIN_LOG("reader: device %d not opened: %ls", i, UsbStatusText(opened).c_str());
            if (opened == UsbStatus::AccessDenied || opened == UsbStatus::Busy)
                lastOpenRefusal = opened;
            return -1;
        }
        UsbDeviceDescriptor descriptor;
        if (Device->GetDeviceDescriptor(descriptor) == UsbStatus::Ok) {
            if (descriptor.serialIndex != 0) {
                uint8_t serial[516];
                uint32_t length = sizeof serial;
                Device->GetStringDescriptor(descriptor.serialIndex, 0, serial, length);
            }
            if (IsAcceptedAdapter({descriptor.vendor, descriptor.product})) {
                TORVELIN_LOG("reader: adapter %04x:%04x found as device %d and claimed", descriptor.vendor,
                             descriptor.product, i);
                return i;
            }
        }
        Device->Close();
    }
    return -1;
}

void CAU9382::Configure() {
    if (Configured)
        return;
    deviceList = stack->CreateDeviceList();
    if (!deviceList)
        Fail(L"Configure", L"CreateDeviceList");
    int number = ScanForAdapter();
    // A failed configuration gives the adapter back at once instead of holding it until Close.
    if (UsbStatus configured = Device->SetConfiguration(kConfiguration); configured != UsbStatus::Ok) {
        // Another program claimed the adapter between the scan and now.
        if (configured == UsbStatus::Busy)
            lastOpenRefusal = UsbStatus::Busy;
        ReleaseDevice();
        Fail(L"Configure", L"SetConfiguration");
    }
    UsbBulkEndpoints endpoints{kKnownBulkIn, kKnownBulkOut};
    UsbDeviceDescriptor descriptor;
    bool known = Device->GetDeviceDescriptor(descriptor) == UsbStatus::Ok &&
                 IsKnownAdapter({descriptor.vendor, descriptor.product});
    if (!known && Device->GetBulkEndpoints(endpoints) != UsbStatus::Ok)
        endpoints = {};
    if (BulkInPipe->Bind(number, endpoints.in, *deviceList) != UsbStatus::Ok) {
        ReleaseDevice();
        Fail(L"Configure", L"BulkInPipe.Bind");
    }
    if (BulkOutPipe->Bind(number, endpoints.out, *deviceList) != UsbStatus::Ok) {
        ReleaseDevice();
        Fail(L"Configure", L"BulkOutPipe.Bind");
    }
    Configured = true;
    for (int i = 0; i < 3; ++i) GetMaxLun();
    Inquiry();
    Unknown23();
    Unknown03();
    Unknown23();
    GetCapacity();
    // The card lies on the medium in 512-byte blocks; a device that counts in other blocks would
    // move the wrong bytes with every command, so it is given back and never used.
    if (blockSize != kDeviceBlockBytes) {
        Close();
        Fail(L"GetCapacity", L"block size");
    }
    ModeSense(0x1C);
    ModeSense(0x3F);
    TestUnitReady();
    TORVELIN_LOG("reader: configured, %u-byte blocks", blockSize);
}

bool CAU9382::IsPresent() {
    auto list = stack->CreateDeviceList();
    if (!list)
        Fail(L"Configure", L"CreateDeviceList");
    // The scan uses its own device object so that a configured reader keeps its own.
    std::swap(list, deviceList);
    auto probe = stack->NewDevice();
    std::swap(probe, Device);
    bool found = ScanForAdapter() >= 0;
    Device->Close();
    std::swap(probe, Device);
    std::swap(list, deviceList);
    return found;
}

void CAU9382::Close() {
    if (!Configured)
        return;
    ReleaseDevice();
    Configured = false;
}

size_t CAU9382::ReadAllBytes(int32_t cardSectors) {
    const bool adapterCard = cardSectors == sector_count || !IsCardSectorCount(cardSectors);
    return adapterCard ? size_t(DEVICE_BLOCKS) * kDeviceBlockBytes : size_t(cardSectors) * sector_size;
}

bool CAU9382::ReadAll(uint8_t* buffer, ProgressCallback progress, void* context, int32_t cardSectors) {
    const bool adapterCard = cardSectors == sector_count || !IsCardSectorCount(cardSectors);
    const uint32_t blocks = adapterCard ? DEVICE_BLOCKS : uint32_t(cardSectors) * blocks_per_sector;
    const size_t bufferBytes = adapterCard ? kImageBytes : size_t(cardSectors) * sector_size;
    uint32_t done = 0;
    size_t offset = 0;
    // What a read that stopped did not fill is zero, so that its buffer never needs zeroing first.
    auto stopped = [&] {
        const size_t end = std::min(ReadAllBytes(cardSectors), bufferBytes);
        if (offset < end)
            std::memset(buffer + offset, 0, end - offset);
        return false;
    };
    try {
        while (done < blocks) {
            uint32_t n = std::min(maxReadBlocks, blocks - done);
            Configure();
            // A block size other than the card's would run past the image; stop as on a failure.
            if (blockSize == 0 || offset + size_t(n) * blockSize > bufferBytes)
                return stopped();
            ReadBlocks(done, n, buffer + offset);
            done += n;
            offset += size_t(n) * blockSize;
            if (progress)
                progress(context, int(double(done) / blocks * 100));
        }
    } catch (const CAU9382Exception&) {
        return stopped();
    }
    return true;
}

bool CAU9382::SendCbw(const Command& command) {
    bulkonly::CommandBlockWrapper wrapper;
    wrapper.tag = NextTag();
    wrapper.dataLength = command.dataLength;
    wrapper.toHost = command.toHost;
    wrapper.commandLength = command.cbLength;
    std::memcpy(wrapper.command.data(), command.cb, sizeof command.cb);
    uint8_t cbw[kCbwLength];
    wrapper.Encode(cbw);
    uint32_t length = kCbwLength;
    return BulkOutPipe->Write(cbw, length, Timeout) == UsbStatus::Ok && length == kCbwLength;
}

bool CAU9382::ReadCsw(uint32_t length, bool* dataLost) {
    uint8_t csw[kWriteCswLength] = {};
    if (BulkInPipe->Read(csw, length, Timeout) != UsbStatus::Ok)
        return false;
    // Three good transfers make a good command, whatever the status says, except for a block
    // transfer whose CSW says its data did not all move: a read then holds the device's padding, a
    // write never reached the medium. A failing status with nothing left over is accepted, since
    // some adapters report that for commands that worked.
    const auto status = bulkonly::CommandStatusWrapper::Decode(csw, length);
    if (status && status->status != 0)
        TORVELIN_LOG("reader: command status %u, %u bytes not moved", status->status, status->residue);
    if (dataLost && status) {
        using bulkonly::CswStatus;
        *dataLost = status->status == uint8_t(CswStatus::PhaseError) ||
                    (status->status == uint8_t(CswStatus::Failed) && status->residue != 0);
    }
    return true;
}

bool CAU9382::Exchange(const Command& command, uint8_t* dataIn, const uint8_t* dataOut, uint32_t cswLength,
                       Stage& failed) {
    if (!SendCbw(command)) {
        failed = Stage::Cbw;
        return false;
    }
    if (command.dataLength > 0) {
        uint32_t length = command.dataLength;
        UsbStatus status = command.toHost ? BulkInPipe->Read(dataIn, length, Timeout)
                                          : BulkOutPipe->Write(dataOut, length, Timeout);
        // A device with less to say ends its data stage early; that is not a failure.
        bool ok = status == UsbStatus::Ok && (command.toHost || length == command.dataLength);
        if (!ok) {
            TORVELIN_LOG("reader: %ls data stage: %ls, %u of %u bytes", command.name,
                         UsbStatusText(status).c_str(), length, command.dataLength);
            failed = Stage::Data;
            return false;
        }
    }
    if (!ReadCsw(cswLength)) {
        failed = Stage::Csw;
        return false;
    }
    return true;
}

void CAU9382::RunStrict(const Command& command, uint8_t* dataIn) {
    Stage failed;
    if (Exchange(command, dataIn, nullptr, kCswLength, failed))
        return;
    Fail(command.name, failed == Stage::Cbw ? L"CBW" : failed == Stage::Data ? L"DATA IN" : L"CSW");
}

void CAU9382::RunTolerant(const Command& command, uint8_t* dataIn) {
    Stage failed;
    if (Exchange(command, dataIn, nullptr, kCswLength, failed))
        return;
    BulkInPipe->Abort();
    BulkInPipe->Reset();
    if (!ReadCsw(kCswLength))
        Fail(command.name, L"CSW");
}

void CAU9382::TestUnitReady() {
    Configure();
    RunTolerant({L"TestUnitReady", {0x00}, 6, 0, false}, nullptr);
}

void CAU9382::Inquiry() {
    Configure();
    uint8_t data[36];
    RunStrict({L"Inquiry", {0x12, 0, 0, 0, 0x24}, 6, sizeof data, true}, data);
}

void CAU9382::Unknown03() {
    Configure();
    uint8_t data[18];
    RunStrict({L"Unknown03", {0x03, 0, 0, 0, 0x12}, 12, sizeof data, true}, data);
}

void CAU9382::Unknown23() {
    Configure();
    uint8_t data[252];
    RunTolerant({L"Unknown23", {0x23, 0, 0, 0, 0, 0, 0, 0, 0xFC}, 10, sizeof data, true}, data);
}

void CAU9382::GetCapacity() {
    Configure();
    uint8_t data[8] = {};
    RunStrict({L"GetCapacity", {0x25}, 10, sizeof data, true}, data);
    blockSize = GetBE32(data + 4);
    capacityBlocks = uint64_t(GetBE32(data)) + 1;
}

int32_t CAU9382::CardSectors() {
    Configure();
    const uint64_t sectors = capacityBlocks / blocks_per_sector;
    if (capacityBlocks % blocks_per_sector == 0 && IsCardSectorCount(int64_t(sectors)))
        return int32_t(sectors);
    return sector_count;
}

void CAU9382::ModeSense(uint8_t pageCode) {
    Configure();
    uint8_t data[192];
    RunTolerant({L"ModeSense", {0x1A, 0, pageCode, 0, 0xC0}, 6, sizeof data, true}, data);
}

uint8_t CAU9382::GetMaxLun() {
    // Answers 0 whatever happens, also when there is no adapter to configure.
    try {
        Configure();
    } catch (const CAU9382Exception&) {
        return 0;
    }
    uint8_t lun = 0;
    uint32_t length = 1;
    if (Device->ClassRequestIn(kGetMaxLun, 0, 0, &lun, length) != UsbStatus::Ok) {
        Device->ClearEndpointHalt(0);
        return 0;
    }
    return length == 1 ? lun : 0;
}

void CAU9382::ReadBlocks(uint32_t first, uint32_t count, uint8_t* buffer) {
    Configure();
    TransferBlocks(false, first, count, buffer, nullptr);
}

void CAU9382::WriteBlocks(uint32_t first, uint32_t count, const uint8_t* data) {
    Configure();
    TransferBlocks(true, first, count, nullptr, data);
}

void CAU9382::TransferBlocks(bool write, uint32_t first, uint32_t count, uint8_t* in, const uint8_t* out) {
    const wchar_t* name = write ? L"WriteBlocks" : L"ReadBlocks";
    // A probe that failed part-way leaves the reader configured with whatever block size it last
    // heard; the buffers hold 512-byte blocks only.
    if (blockSize != kDeviceBlockBytes)
        Fail(name, L"block size");
    Command command{name, {uint8_t(write ? 0x2A : 0x28)}, 10, count * blockSize, !write};
    PutBE32(command.cb + 2, first);
    command.cb[7] = uint8_t(count >> 8);
    command.cb[8] = uint8_t(count);
    if (!SendCbw(command))
        Fail(name, L"CBW");
    bool dataFailed = false;
    if (command.dataLength > 0) {
        UsbPipe& pipe = write ? *BulkOutPipe : *BulkInPipe;
        uint32_t length = command.dataLength;
        UsbStatus status = write ? pipe.Write(out, length, Timeout) : pipe.Read(in, length, Timeout);
        if (status != UsbStatus::Ok || length != command.dataLength) {
            TORVELIN_LOG("reader: %ls of %u at %u: %ls, %u of %u bytes", name, count, first,
                         UsbStatusText(status).c_str(), length, command.dataLength);
            pipe.Abort();
            pipe.Reset();
            dataFailed = true;
        }
    }
    bool dataLost = false;
    if (!ReadCsw(write ? kWriteCswLength : kCswLength, &dataLost))
        Fail(name, L"CSW");
    if (!dataFailed && !dataLost)
        return;
    // A single block whose data did not move has had its second chance: a write that never
    // reached the card, or a read that holds whatever arrived, must not pass for done.
    if (count <= 1)
        Fail(name, L"CSW");
    // A second chance for each block on its own.
    for (uint32_t i = 0; i < count; ++i) {
        size_t offset = size_t(i) * blockSize;
        TransferBlocks(write, first + i, 1, write ? nullptr : in + offset, write ? out + offset : nullptr);
    }
}
