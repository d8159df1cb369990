// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An in-process card reader adapter: it speaks the bulk-only transport at the byte level (takes
// each 31-byte CBW, answers the data stage and a 13-byte CSW) and the SCSI commands the reader
// sends, over a medium held in memory and, when it was made from an image file, written through to
// that file block by block. It can be told to fail in the ways real adapters fail.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileIdentity.h"
#include "platform/FileLock.h"
#include "platform/usb/BulkOnly.h"
namespace platform {
class FileLock;
}

#include "platform/usb/Usb.h"
#include "platform/usb/UsbIds.h"

class SimulatedAdapter {
public:
    static constexpr uint32_t kBlockSize = 512;
    static constexpr uint32_t kMediumBlocks = 16000;
    // The largest card there is: a bigger image file is refused by its size.
    static constexpr uint64_t kLargestImageBytes = 16ull << 20;
    static constexpr uint8_t kDefaultIn = 0x82;
    static constexpr uint8_t kDefaultOut = 0x01;

    enum class DataFault { Stall, Drop };

    // A medium of whole blocks kept in memory only.
    explicit SimulatedAdapter(std::vector<uint8_t> medium, UsbId id = {0x058F, 0x9380});
    // The medium is the image file, locked against other writers for the adapter's life; writes
    // reach it before their CSW is sent (and fail on a file the user cannot write). Null and an
    // error text when the file is in use, is no regular file or block device, cannot be read, or
    // holds less than the 16000 blocks of a card or more than the largest card.
    static std::unique_ptr<SimulatedAdapter> FromImageFile(const std::filesystem::path& file,
                                                           std::wstring& error, UsbId id = {0x058F, 0x9380});

    UsbId Id() const { return id_; }
    UsbBulkEndpoints Endpoints() const { return endpoints_; }
    void SetEndpoints(UsbBulkEndpoints endpoints) { endpoints_ = endpoints; }

    // Faults. Commands are numbered from 1 in the order their CBWs arrive; written blocks from 1.
    // A data stage fault with afterBytes moves that many bytes before failing.
    void FailDataStage(uint64_t command, DataFault fault, uint32_t afterBytes = 0);
    void FailStatusStage(uint64_t command);
    void TimeOut(uint64_t command);
    // Answers command with that CSW status (1 failed, 2 phase error); its transfers still succeed.
    void FailCommandStatus(uint64_t command, uint8_t status = 1);
    // Blocks that cannot be read or written. A command touching one moves its whole data stage (a
    // read sends padding, a write's data is taken and dropped) and then answers CSW status 1 with
    // the whole length as residue, as a device with a medium error does.
    void FailBlocks(uint32_t first, uint32_t count = 1);
    void VanishAfter(uint64_t commands);
    void LosePowerAtBlockWrite(uint64_t block);
    void StallClassRequests(bool stall);
    void RefuseOpen(UsbStatus status);
    // SET_CONFIGURATION answers status, as when another program claimed the adapter between our
    // open and our configuration.
    void RefuseConfiguration(UsbStatus status);
    void Vanish();
    // Disarms every fault set above that has not fired yet, so that a fault planned for one
    // operation cannot strike the next.
    void ClearFaults();

    bool Present() const;
    // False for an image file that is only read (one the user cannot write): its writes fail.
    bool ImageWritable() const;
    // Why the image file is no longer the medium as this adapter last read or wrote it, or empty:
    // another program wrote to it (in place, past its lock), another file was put in its place, or
    // it is gone. A write through to such a file is refused rather than mixed into what the other
    // program wrote: its command fails with a write error and the adapter stays.
    std::string ImageChangedElsewhere();
    // Reads the image file at its name again into the medium (the file now there, locked in place
    // of the old); false with the reason in error, the medium as it was. A card of another size
    // now under the name is refused: it needs an adapter of its own.
    bool ReloadImage(std::wstring& error);
    UsbStatus OpenRefusal() const;
    UsbStatus ConfigurationRefusal() const;
    uint64_t Commands() const;
    uint64_t BlocksWritten() const;
    uint32_t ClearFeatureRequests() const;
    uint32_t HaltsCleared(uint8_t endpoint) const;
    void RecordCbws(bool record);
    std::vector<std::array<uint8_t, bulkonly::kCbwLength>> Cbws() const;
    std::vector<uint8_t> Medium() const;

    // The bus side: bulk traffic on the two endpoints and the control requests.
    UsbStatus BulkOut(const uint8_t* data, uint32_t& length);
    UsbStatus BulkIn(uint8_t* data, uint32_t& length);
    UsbStatus ClearHalt(uint8_t endpoint);
    UsbStatus GetMaxLunRequest(uint8_t* data, uint32_t& length);
    UsbStatus ClearFeature();

private:
    enum class Phase { Command, DataIn, DataOut, Status };
    struct Fault {
        std::optional<DataFault> data;
        uint32_t afterBytes = 0;
        bool status = false;
        bool timeout = false;
        std::optional<uint8_t> cswStatus;
    };

    UsbStatus TakeCbw(const uint8_t* data, uint32_t length);
    void Execute(const uint8_t* cb);
    void ExecuteRead(uint32_t lba, uint32_t count);
    void ExecuteWrite(uint32_t lba, uint32_t count);
    void SetSense(uint8_t key, uint8_t asc);
    bool TouchesFailedBlock(uint32_t lba, uint32_t count) const;
    UsbStatus StoreDataOut(const uint8_t* data, uint32_t& length);
    // Block index of the WRITE under way.
    bool WriteBlockThrough(uint32_t index, const uint8_t* block);
    // The image's name still leads to the file this adapter holds.
    bool NameHoldsImageLocked() const;
    std::string ChangedElsewhereLocked();
    // The held file holds the medium byte for byte.
    bool ImageHoldsMediumLocked() const;
    void EnterStatus();
    const Fault* CurrentFault() const;

    mutable std::mutex mutex_;
    UsbId id_;
    UsbBulkEndpoints endpoints_{kDefaultIn, kDefaultOut};
    std::vector<uint8_t> medium_;
    // The image file as this adapter last read or wrote it. Its change time is set by every write
    // and by no program back, so that a rewrite in place that keeps size and modification time
    // (touch -r) still shows.
    struct ImageState {
        platform::FileIdentity identity;
        int64_t changedNs = 0;
        bool operator==(const ImageState&) const = default;
    };
    static ImageState StateOf(int fd);

    // The image file the medium is written through to, locked; its name, and its state.
    std::unique_ptr<platform::FileLock> image_;
    std::filesystem::path imagePath_;
    ImageState imageState_;

    Phase phase_ = Phase::Command;
    uint64_t commands_ = 0;
    uint32_t tag_ = 0;
    uint32_t expected_ = 0;  // dCBWDataTransferLength
    std::vector<uint8_t> inData_;
    const uint8_t* inSource_ = nullptr;  // a READ's blocks in the medium; else inData_
    size_t inSize_ = 0;
    size_t inPos_ = 0;
    uint32_t outLba_ = 0;
    uint32_t outBlocks_ = 0;
    std::vector<uint8_t> outBuffer_;
    uint32_t moved_ = 0;  // bytes of the current data stage moved so far
    uint8_t status_ = 0;
    bool nothingMoved_ = false;  // the CSW's residue is the whole length
    std::array<uint8_t, 3> sense_{};
    bool inHalted_ = false;
    bool outHalted_ = false;
    bool present_ = true;

    std::map<uint64_t, Fault> faults_;
    std::vector<bool> failedBlocks_;
    std::optional<uint64_t> vanishAfter_;
    std::optional<uint64_t> powerLossBlock_;
    uint64_t blocksWritten_ = 0;
    bool stallClassRequests_ = false;
    UsbStatus openRefusal_ = UsbStatus::Ok;
    UsbStatus configurationRefusal_ = UsbStatus::Ok;
    uint32_t clearFeatures_ = 0;
    std::map<uint8_t, uint32_t> haltsCleared_;
    bool recordCbws_ = false;
    std::vector<std::array<uint8_t, bulkonly::kCbwLength>> cbws_;
};
