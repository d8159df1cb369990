// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The card reader adapter: found among the USB devices, configured, probed, and then driven with
// the bulk-only transport (a CBW on the OUT pipe, an optional data stage, a CSW on the IN pipe)
// carrying SCSI commands. Failures throw CAU9382Exception with the operation and the stage.
// One thread at a time uses a reader.
#include <cstdint>
#include <memory>

#include "card/BlockDevice.h"
#include "platform/usb/Usb.h"
#include "reader/CAU9382Exception.h"

class CAU9382 : public BlockDevice {
public:
    static constexpr uint32_t DEVICE_BLOCKS = 16000;
    static constexpr int kMaxDeviceNumber = 126;

    using ProgressCallback = void (*)(void* context, int percent);

    // On the process's current USB stack.
    CAU9382();
    explicit CAU9382(std::shared_ptr<UsbStack> stack);
    ~CAU9382() override;
    CAU9382(const CAU9382&) = delete;
    CAU9382& operator=(const CAU9382&) = delete;

    void Configure();
    bool IsPresent();
    void Close();
    // Fills the first DEVICE_BLOCKS blocks of an 8 MiB buffer; stops silently at a failure. True
    // when every block was read: a partial image must not pass for the card. A card of another
    // size (CardSectors) is read whole into a buffer of its size. The first ReadAllBytes of the
    // buffer are always written: what a stopped read did not reach is zeroed.
    bool ReadAll(uint8_t* buffer, ProgressCallback progress, void* context, int32_t cardSectors = 1024);
    // The sectors of the card on the medium: the 8 MiB card (1024) on the adapter's medium and on
    // any medium that holds no whole card of another size; that size on a medium of exactly a
    // card's blocks (an image of a smaller or larger card standing in for the adapter). Throws as
    // Configure does.
    int32_t CardSectors();
    static size_t ReadAllBytes(int32_t cardSectors);

    void TestUnitReady();
    void Inquiry();
    void Unknown03();
    void Unknown23();
    void GetCapacity();
    void ModeSense(uint8_t pageCode);
    uint8_t GetMaxLun();
    void ReadBlocks(uint32_t first, uint32_t count, uint8_t* buffer) override;
    void WriteBlocks(uint32_t first, uint32_t count, const uint8_t* data) override;

    uint32_t MaxWriteBlocks() const override { return maxWriteBlocks; }
    uint32_t MaxReadBlocks() const override { return maxReadBlocks; }
    uint32_t BlockSize() const override { return blockSize; }
    bool IsConfigured() const { return Configured; }
    // Why the last scan stopped at a device it could not open (AccessDenied, Busy), or Busy when
    // the configuration found the adapter claimed by another program; Ok otherwise. An accepted
    // adapter that refuses to open is present but not usable.
    UsbStatus LastOpenRefusal() const { return lastOpenRefusal; }

    uint32_t Timeout = 2000;

private:
    enum class Stage { Cbw, Data, Csw };
    struct Command {
        const wchar_t* name;  // "Inquiry" in "CAU9382::Inquiry() CSW"
        uint8_t cb[16];
        uint8_t cbLength;
        uint32_t dataLength;
        bool toHost;
    };

    // Scans device numbers from 0; leaves Device open on the adapter and returns its number, or -1.
    int ScanForAdapter();
    // Runs the three stages; returns the stage that failed first, or none.
    bool Exchange(const Command& command, uint8_t* dataIn, const uint8_t* dataOut, uint32_t cswLength,
                  Stage& failed);
    bool SendCbw(const Command& command);
    // False when the CSW did not arrive. With dataLost, also tells whether the device reported
    // that the data stage did not carry the command's data (a phase error, or a failed command
    // with a residue).
    bool ReadCsw(uint32_t length, bool* dataLost = nullptr);
    void RunStrict(const Command& command, uint8_t* dataIn);
    void RunTolerant(const Command& command, uint8_t* dataIn);
    void TransferBlocks(bool write, uint32_t first, uint32_t count, uint8_t* in, const uint8_t* out);
    [[noreturn]] void Fail(const wchar_t* operation, const wchar_t* stage);
    void ReleaseDevice();

    std::shared_ptr<UsbStack> stack;
    std::unique_ptr<UsbDeviceList> deviceList;

    // Field order of the reader object.
    uint32_t blockSize = 0;
    uint64_t capacityBlocks = 0;
    std::unique_ptr<UsbPipe> BulkOutPipe;
    std::unique_ptr<UsbPipe> BulkInPipe;
    std::unique_ptr<UsbDevice> Device;
    bool Configured = false;
    uint32_t maxWriteBlocks = 8;
    uint32_t maxReadBlocks = 8;
    UsbStatus lastOpenRefusal = UsbStatus::Ok;
};
