// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/usb/SimulatedAdapter.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/ByteOrder.h"
#include "platform/CopyBytes.h"
#include "platform/FileLock.h"
#include "platform/usb/BulkOnly.h"

namespace {
using bulkonly::kCbwLength;
using bulkonly::kCswLength;

// Plays the device end of a USB mass-storage reader. In the command phase BulkOut hands its bytes
// to TakeCbw, which resets the per-command state, runs the command and picks the next phase; later
// BulkOut or BulkIn calls move the data, and a last BulkIn sends the status and returns to the
// command phase. Stage faults are looked up by the number of the command under way. The bus calls
// take mutex_, and the private helpers that touch adapter state rely on their caller holding it,
// since the mutex is not recursive.
bool WriteAt(int fd, uint64_t offset, const uint8_t* data, size_t length) {
    return ::pwrite(fd, data, length, off_t(offset)) == ssize_t(length);
}

// The bytes a regular file or block device holds; -1 when it cannot be told.
int64_t SizeOf(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return -1;
    if (S_ISREG(st.st_mode))
        return st.st_size;
    uint64_t bytes = 0;
    if (S_ISBLK(st.st_mode) && ::ioctl(fd, BLKGETSIZE64, &bytes) == 0)
        return int64_t(bytes);
    return -1;
}

// Uses pread from offset 0, which leaves the descriptor's own position alone, and loops because
// one call may return fewer bytes than asked. An early end of file counts as failure, so true
// means that all length bytes are filled.
bool ReadAll(int fd, uint8_t* data, size_t length) {
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, data + done, length - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}
}  // namespace

SimulatedAdapter::SimulatedAdapter(std::vector<uint8_t> medium, UsbId id)
    : id_(id), medium_(std::move(medium)) {
    // Dividing first drops a trailing partial block: 1300 bytes become 1300 / 512 = 2 blocks, or
    // 1024 bytes.
    medium_.resize(medium_.size() / kBlockSize * kBlockSize);
}

namespace {
// A whole card of 4 to 128 Mbit: 2^19 to 2^24 bytes.
bool HoldsWholeCard(uint64_t bytes) {
    for (uint64_t size = uint64_t(1) << 19; size <= uint64_t(1) << 24; size <<= 1)
        if (bytes == size)
            return true;
    return false;
}
}  // namespace

// The size check, the read and the recorded state all use the locked descriptor, so they concern
// the same file even if its name is moved meanwhile. The lock passes to the adapter at the end; an
// earlier return destroys it with the local pointer.
std::unique_ptr<SimulatedAdapter> SimulatedAdapter::FromImageFile(const std::filesystem::path& file,
                                                                  std::wstring& error, UsbId id) {
    // Held for as long as the adapter lives: no other program changes the image meanwhile.
    auto lock = std::make_unique<platform::FileLock>();
    std::string why;
    if (!lock->Lock(file, platform::FileLock::kWait, why)) {
        error = std::wstring(why.begin(), why.end());
        return nullptr;
    }
    // Refused by its size before anything is read.
    const int64_t size = SizeOf(lock->Fd());
    // 16000 blocks of 512 bytes make 8192000. A smaller file passes only at an exact whole-card
    // size: 4194304 bytes is taken, 5000000 is not.
    const uint64_t least = uint64_t(kMediumBlocks) * kBlockSize;
    // A whole card of a smaller size than the adapter's medium stands in for it too.
    if (size < 0 || (uint64_t(size) < least && !HoldsWholeCard(uint64_t(size))) ||
        uint64_t(size) > kLargestImageBytes) {
        error = L"the image file holds " + std::to_wstring(size < 0 ? 0 : size) +
                L" bytes; a card medium holds " + std::to_wstring(least) + L" to " +
                std::to_wstring(kLargestImageBytes) +
                L", a whole card 524288 (4 Mbit) to 16777216 (128 Mbit)";
        return nullptr;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!ReadAll(lock->Fd(), bytes.data(), bytes.size())) {
        error = L"cannot read the image file";
        return nullptr;
    }
    auto adapter = std::make_unique<SimulatedAdapter>(std::move(bytes), id);
    adapter->imagePath_ = file;
    adapter->imageState_ = StateOf(lock->Fd());
    adapter->image_ = std::move(lock);
    return adapter;
}

// The change time is folded into one nanosecond count: 2 s and 5 ns give 2000000005. When fstat
// fails the result is a default state with changedNs 0.
SimulatedAdapter::ImageState SimulatedAdapter::StateOf(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return {};
    return {platform::FileIdentity::Of(st), int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

std::string SimulatedAdapter::ImageChangedElsewhere() {
    std::lock_guard lock(mutex_);
    return ChangedElsewhereLocked();
}

// A rename over the path leaves the open descriptor on the old file, so the two must be compared
// to see that the name has moved on. A name that leads nowhere gives false too.
bool SimulatedAdapter::NameHoldsImageLocked() const {
    const std::optional<platform::FileIdentity> named = platform::IdentityOf(imagePath_);
    const platform::FileIdentity held = StateOf(image_->Fd()).identity;
    return named && named->SameFileAs(held);
}

// Goes from cheap to costly: the name, the recorded state, and the whole content only when nothing
// but the change time differs. An empty string means unchanged, which is also the answer for a
// medium in memory only.
std::string SimulatedAdapter::ChangedElsewhereLocked() {
    if (!image_)
        return {};
    if (!NameHoldsImageLocked())
        return platform::IdentityOf(imagePath_) ? "another file was put in its place" : "it is gone";
    const ImageState now = StateOf(image_->Fd());
    if (now == imageState_)
        return {};
    // Only the change time moved: a new mode or owner, a link, or a rewrite that set the
    // modification time back. The bytes tell.
    if (now.identity != imageState_.identity || !ImageHoldsMediumLocked())
        return "another program wrote to it";
    // The bytes match, so the new change time becomes the baseline; otherwise each later check
    // would read the whole file again.
    imageState_ = now;
    return {};
}

bool SimulatedAdapter::ImageHoldsMediumLocked() const {
    // ReadAll fetches only as many bytes as the medium has, so without this test a file that had
    // grown at its end would still match.
    if (SizeOf(image_->Fd()) != int64_t(medium_.size()))
        return false;
    std::vector<uint8_t> bytes(medium_.size());
    return ReadAll(image_->Fd(), bytes.data(), bytes.size()) && bytes == medium_;
}

// Works on locals until no step can fail any more, then takes over the bytes, the lock and the
// state. An early return therefore leaves the adapter as it was and destroys a replacement lock.
// Without an image there is nothing to read and the answer is true.
bool SimulatedAdapter::ReloadImage(std::wstring& error) {
    std::lock_guard lock(mutex_);
    if (!image_)
        return true;
    std::unique_ptr<platform::FileLock> replacement;
    const platform::FileLock* file = image_.get();
    if (!NameHoldsImageLocked()) {
        // The file now under the name is another; the lock goes with the file it is on.
        replacement = std::make_unique<platform::FileLock>();
        std::string why;
        if (!replacement->Lock(imagePath_, platform::FileLock::kWait, why)) {
            error = std::wstring(why.begin(), why.end());
            return false;
        }
        file = replacement.get();
    }
    if (SizeOf(file->Fd()) != int64_t(medium_.size())) {
        error = L"it now holds a card of another size";
        return false;
    }
    std::vector<uint8_t> bytes(medium_.size());
    if (!ReadAll(file->Fd(), bytes.data(), bytes.size())) {
        error = L"cannot read the image file";
        return false;
    }
    medium_ = std::move(bytes);
    if (replacement)
        image_ = std::move(replacement);
    imageState_ = StateOf(image_->Fd());
    return true;
}

void SimulatedAdapter::FailDataStage(uint64_t command, DataFault fault, uint32_t afterBytes) {
    std::lock_guard lock(mutex_);
    // The map entry is created on first use, so calls for the same command number add up: one
    // command can carry a data fault, a status fault and a forced CSW status.
    faults_[command].data = fault;
    faults_[command].afterBytes = afterBytes;
}
void SimulatedAdapter::FailStatusStage(uint64_t command) {
    std::lock_guard lock(mutex_);
    faults_[command].status = true;
}
void SimulatedAdapter::TimeOut(uint64_t command) {
    std::lock_guard lock(mutex_);
    faults_[command].timeout = true;
}
void SimulatedAdapter::FailCommandStatus(uint64_t command, uint8_t status) {
    std::lock_guard lock(mutex_);
    faults_[command].cswStatus = status;
}
void SimulatedAdapter::FailBlocks(uint32_t first, uint32_t count) {
    std::lock_guard lock(mutex_);
    failedBlocks_.resize(medium_.size() / kBlockSize);
    // The sum is formed in 64 bits so that first + count cannot wrap; blocks past the end of the
    // medium are ignored.
    for (uint64_t b = first; b < uint64_t(first) + count && b < failedBlocks_.size(); ++b)
        failedBlocks_[b] = true;
}
bool SimulatedAdapter::TouchesFailedBlock(uint32_t lba, uint32_t count) const {
    // One marked block is enough: with block 10 marked, lba 8 with count 2 passes and count 3 does
    // not. The vector's size also bounds the loop, so after ClearFaults it ends at once.
    for (uint64_t b = lba; b < uint64_t(lba) + count && b < failedBlocks_.size(); ++b) {
        if (failedBlocks_[b])
            return true;
    }
    return false;
}
void SimulatedAdapter::VanishAfter(uint64_t commands) {
    std::lock_guard lock(mutex_);
    vanishAfter_ = commands;
}
void SimulatedAdapter::LosePowerAtBlockWrite(uint64_t block) {
    std::lock_guard lock(mutex_);
    powerLossBlock_ = block;
}
void SimulatedAdapter::StallClassRequests(bool stall) {
    std::lock_guard lock(mutex_);
    stallClassRequests_ = stall;
}
void SimulatedAdapter::RefuseOpen(UsbStatus status) {
    std::lock_guard lock(mutex_);
    openRefusal_ = status;
}
// commands_ and blocksWritten_ keep counting, so a fault planned afterwards still needs numbers
// counted from the adapter's first command. An adapter that has already vanished stays gone.
void SimulatedAdapter::ClearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
    failedBlocks_.clear();
    vanishAfter_.reset();
    powerLossBlock_.reset();
    stallClassRequests_ = false;
}
void SimulatedAdapter::RefuseConfiguration(UsbStatus status) {
    std::lock_guard lock(mutex_);
    configurationRefusal_ = status;
}
void SimulatedAdapter::Vanish() {
    std::lock_guard lock(mutex_);
    present_ = false;
}
bool SimulatedAdapter::Present() const {
    std::lock_guard lock(mutex_);
    return present_;
}
bool SimulatedAdapter::ImageWritable() const {
    std::lock_guard lock(mutex_);
    return !image_ || image_->Writable();
}
UsbStatus SimulatedAdapter::OpenRefusal() const {
    std::lock_guard lock(mutex_);
    return openRefusal_;
}
UsbStatus SimulatedAdapter::ConfigurationRefusal() const {
    std::lock_guard lock(mutex_);
    return configurationRefusal_;
}
uint64_t SimulatedAdapter::Commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}
uint64_t SimulatedAdapter::BlocksWritten() const {
    std::lock_guard lock(mutex_);
    return blocksWritten_;
}
uint32_t SimulatedAdapter::ClearFeatureRequests() const {
    std::lock_guard lock(mutex_);
    return clearFeatures_;
}
uint32_t SimulatedAdapter::HaltsCleared(uint8_t endpoint) const {
    std::lock_guard lock(mutex_);
    auto it = haltsCleared_.find(endpoint);
    return it == haltsCleared_.end() ? 0 : it->second;
}
void SimulatedAdapter::RecordCbws(bool record) {
    std::lock_guard lock(mutex_);
    recordCbws_ = record;
}
std::vector<std::array<uint8_t, 31>> SimulatedAdapter::Cbws() const {
    std::lock_guard lock(mutex_);
    return cbws_;
}
std::vector<uint8_t> SimulatedAdapter::Medium() const {
    std::lock_guard lock(mutex_);
    return medium_;
}

// commands_ rises when a CBW is accepted and then stays put until the next one, so it names the
// same command through its data and status stages. The pointer leads into faults_ and may be used
// only while mutex_ is held.
const SimulatedAdapter::Fault* SimulatedAdapter::CurrentFault() const {
    auto it = faults_.find(commands_);
    return it == faults_.end() ? nullptr : &it->second;
}

// Keeps the sense for a later REQUEST SENSE and derives the CSW status from the key: 0 gives 0,
// any other key 1. A command that succeeds thus wipes the sense of an earlier failure.
void SimulatedAdapter::SetSense(uint8_t key, uint8_t asc) {
    sense_ = {key, asc, 0};
    status_ = key == 0 ? 0 : 1;
}

UsbStatus SimulatedAdapter::BulkOut(const uint8_t* data, uint32_t& length) {
    std::lock_guard lock(mutex_);
    uint32_t requested = length;
    length = 0;
    if (!present_)
        return UsbStatus::NoDevice;
    if (outHalted_)
        return UsbStatus::Stall;
    switch (phase_) {
        case Phase::Command: {
            UsbStatus status = TakeCbw(data, requested);
            if (status == UsbStatus::Ok)
                length = requested;
            return status;
        }
        case Phase::DataOut: {
            const Fault* fault = CurrentFault();
            // None of this data is stored. The fault stays planned, so the status read that
            // follows times out as well.
            if (fault && fault->timeout) {
                EnterStatus();
                return UsbStatus::Timeout;
            }
            if (fault && fault->data) {
                // The bytes before the failure are stored normally. With afterBytes 1000 in a
                // longer WRITE to memory, the first block reaches the medium and the other 488
                // bytes stay in outBuffer_, which the next CBW clears.
                uint32_t accepted = std::min(requested, fault->afterBytes);
                uint32_t stored = 0;
                if (accepted > 0) {
                    stored = accepted;
                    UsbStatus s = StoreDataOut(data, stored);
                    if (s != UsbStatus::Ok) {
                        length = stored;
                        return s;
                    }
                }
                length = accepted;
                EnterStatus();
                // Replaces the status settled in TakeCbw, so the CSW reports failure even where
                // Execute had found nothing wrong.
                SetSense(0x0B, 0x47);
                // Drop leaves the pipe usable after the timeout, while Stall halts it until
                // ClearHalt.
                if (*fault->data == DataFault::Drop)
                    return UsbStatus::Timeout;
                outHalted_ = true;
                return UsbStatus::Stall;
            }
            length = requested;
            return StoreDataOut(data, length);
        }
        case Phase::DataIn:
        case Phase::Status:
            // The host sends while the device still owes data or status: a phase error.
            outHalted_ = true;
            return UsbStatus::Stall;
    }
    return UsbStatus::Failed;
}

// Starts a command: Execute prepares the reply or the write target before any data moves. Ok means
// only that the CBW was taken; how the command fared is told in its CSW. A CBW that cannot be
// decoded is not counted and leaves the phase as it was.
UsbStatus SimulatedAdapter::TakeCbw(const uint8_t* data, uint32_t length) {
    const auto cbw = bulkonly::CommandBlockWrapper::Decode(data, length);
    if (!cbw) {
        outHalted_ = true;
        return UsbStatus::Stall;
    }
    // Tested before counting: VanishAfter(3) lets commands 1 to 3 through, and the fourth CBW
    // finds commands_ at 3 and the adapter gone.
    if (vanishAfter_ && commands_ >= *vanishAfter_) {
        present_ = false;
        return UsbStatus::NoDevice;
    }
    ++commands_;
    if (recordCbws_) {
        std::array<uint8_t, kCbwLength> copy;
        std::memcpy(copy.data(), data, kCbwLength);
        cbws_.push_back(copy);
    }
    tag_ = cbw->tag;
    expected_ = cbw->dataLength;
    bool toHost = cbw->toHost;
    // sense_ is not among the fields reset here, because REQUEST SENSE arrives in a CBW of its own
    // and has to find the failure of the command before it.
    moved_ = 0;
    inData_.clear();
    inSource_ = nullptr;
    inSize_ = 0;
    inPos_ = 0;
    outBlocks_ = 0;
    outBuffer_.clear();
    status_ = 0;
    nothingMoved_ = false;
    if (cbw->lun != 0) {
        SetSense(0x05, 0x25);  // logical unit not supported
    } else {
        Execute(cbw->command.data());
    }
    // The phase follows the length and direction the host announced, not the opcode.
    if (expected_ == 0) {
        EnterStatus();
    } else if (toHost) {
        // A device with less to say sends a short data stage; one that owes more pads it.
        if (outBlocks_ > 0)
            status_ = 1;
        phase_ = Phase::DataIn;
    } else {
        phase_ = Phase::DataOut;
        // With no blocks to store, the host's data is still taken, then dropped, and the CSW
        // reports failure.
        if (outBlocks_ == 0)
            status_ = 1;
    }
    const Fault* fault = CurrentFault();
    if (fault && fault->cswStatus)
        status_ = *fault->cswStatus;
    return UsbStatus::Ok;
}

// Bytes for the host are prepared in inData_ or, for a READ, behind inSource_; a WRITE only notes
// its target, and its blocks are stored as they arrive. An unlisted opcode leaves inData_ empty,
// so a host that announced a read gets an empty data stage and then the failing status.
void SimulatedAdapter::Execute(const uint8_t* cb) {
    uint32_t blocks = uint32_t(medium_.size() / kBlockSize);
    switch (cb[0]) {
        case 0x00:  // TEST UNIT READY
            SetSense(0, 0);
            break;
        case 0x03: {  // REQUEST SENSE
            inData_.assign(18, 0);
            inData_[0] = 0x70;
            inData_[2] = sense_[0];
            inData_[7] = 10;
            inData_[12] = sense_[1];
            inData_[13] = sense_[2];
            // Cleared only after it was copied out, so the same sense can be fetched once.
            SetSense(0, 0);
            break;
        }
        case 0x12: {  // INQUIRY
            inData_.assign(36, ' ');
            inData_[0] = 0x00;
            inData_[1] = 0x80;  // removable
            inData_[2] = 0x02;
            inData_[3] = 0x02;
            inData_[4] = 31;
            inData_[5] = inData_[6] = inData_[7] = 0;
            std::memcpy(&inData_[8], "SIMULATE", 8);
            std::memcpy(&inData_[16], "CARD ADAPTER    ", 16);
            std::memcpy(&inData_[32], "1.00", 4);
            SetSense(0, 0);
            break;
        }
        case 0x23: {  // READ FORMAT CAPACITIES: one formatted-media descriptor
            inData_.assign(12, 0);
            inData_[3] = 8;
            PutBE32(&inData_[4], blocks);
            inData_[8] = 0x02;
            inData_[10] = kBlockSize >> 8;
            SetSense(0, 0);
            break;
        }
        case 0x25: {  // READ CAPACITY(10)
            inData_.assign(8, 0);
            // The answer is the address of the last block, not the number of blocks: 16000 blocks
            // give 15999.
            PutBE32(&inData_[0], blocks - 1);
            PutBE32(&inData_[4], kBlockSize);
            SetSense(0, 0);
            break;
        }
        case 0x1A: {  // MODE SENSE(6): header only, not write protected
            inData_ = {3, 0, 0, 0};
            SetSense(0, 0);
            break;
        }
        case 0x28:
            ExecuteRead(GetBE32(cb + 2), GetBE16(cb + 7));
            break;
        case 0x2A:
            ExecuteWrite(GetBE32(cb + 2), GetBE16(cb + 7));
            break;
        default:
            SetSense(0x05, 0x20);  // invalid command operation code
            break;
    }
}

void SimulatedAdapter::ExecuteRead(uint32_t lba, uint32_t count) {
    uint64_t blocks = medium_.size() / kBlockSize;
    // The end is computed in 64 bits because an lba near the top of its range would wrap. The
    // padding counts as moved, so for a host that announced just this length the residue is 0 and
    // only the status tells of the failure.
    if (uint64_t(lba) + count > blocks) {
        inData_.assign(size_t(count) * kBlockSize, 0);
        SetSense(0x05, 0x21);  // out of range: padded data, failing status
        return;
    }
    if (TouchesFailedBlock(lba, count)) {
        inData_.assign(size_t(count) * kBlockSize, 0);
        SetSense(0x03, 0x11);  // unrecovered read error
        nothingMoved_ = true;
        return;
    }
    // Sent straight from the medium.
    inSource_ = medium_.data() + size_t(lba) * kBlockSize;
    inSize_ = size_t(count) * kBlockSize;
    SetSense(0, 0);
}

// Judges the target before any data arrives. Every refusal sets outBlocks_ to 0, which makes
// StoreDataOut take the data without storing it, so the host can finish its data stage and read
// the failing CSW. The image is checked for foreign changes once per command, not per block.
void SimulatedAdapter::ExecuteWrite(uint32_t lba, uint32_t count) {
    uint64_t blocks = medium_.size() / kBlockSize;
    outLba_ = lba;
    outBlocks_ = count;
    if (uint64_t(lba) + count > blocks) {
        outBlocks_ = 0;
        SetSense(0x05, 0x21);
        return;
    }
    // An image another program changed is not written over: the write fails as on a medium that
    // refuses it, and the adapter stays for the card to be read again.
    if (TouchesFailedBlock(lba, count) || !ChangedElsewhereLocked().empty()) {
        outBlocks_ = 0;        // the data is taken but stored nowhere
        SetSense(0x03, 0x0C);  // write error
        nothingMoved_ = true;
        return;
    }
    SetSense(0, 0);
}

// A data stage may be split into transfers at any byte. moved_ counts across all of them, and
// between transfers outBuffer_ holds the moved_ % 512 bytes of the block still incomplete. length
// returns what was taken from this transfer alone.
UsbStatus SimulatedAdapter::StoreDataOut(const uint8_t* data, uint32_t& length) {
    uint32_t requested = length;
    length = 0;
    uint32_t take = std::min(requested, expected_ - moved_);
    while (length < take) {
        // Whole blocks bound for a medium in memory only, with no power loss to come, go there in
        // one copy; every other block one at a time.
        const uint32_t next = moved_ / kBlockSize;
        if (outBuffer_.empty() && !image_ && !powerLossBlock_ && next < outBlocks_ &&
            take - length >= kBlockSize) {
            // If an 8-block WRITE starts with a transfer of 1300 bytes, 1300 / 512 = 2 blocks are
            // copied here and 276 bytes are buffered below; the next transfer first adds 236 to
            // complete the third block, then copies directly again.
            const uint32_t run = std::min((take - length) / kBlockSize, outBlocks_ - next);
            CopyBytes(&medium_[size_t(outLba_ + next) * kBlockSize], data + length, size_t(run) * kBlockSize);
            blocksWritten_ += run;
            length += run * kBlockSize;
            moved_ += run * kBlockSize;
            continue;
        }
        // Fill the block being received; a whole block goes to the medium at once.
        size_t piece = std::min<size_t>(take - length, kBlockSize - outBuffer_.size());
        outBuffer_.insert(outBuffer_.end(), data + length, data + length + piece);
        length += uint32_t(piece);
        moved_ += uint32_t(piece);
        if (outBuffer_.size() < kBlockSize)
            continue;
        // moved_ already includes the block just completed: at 1024 bytes, 1023 / 512 = 1 is the
        // second block.
        uint32_t index = (moved_ - 1) / kBlockSize;
        if (index < outBlocks_) {
            // blocksWritten_ counts over the adapter's life. LosePowerAtBlockWrite(5) strikes when
            // 4 blocks are written, so the fifth does not reach the medium; a number already
            // passed strikes at the next block.
            if (powerLossBlock_ && blocksWritten_ + 1 >= *powerLossBlock_) {
                present_ = false;
                return UsbStatus::NoDevice;
            }
            if (!WriteBlockThrough(index, outBuffer_.data())) {
                present_ = false;
                return UsbStatus::NoDevice;
            }
        }
        outBuffer_.clear();
    }
    if (moved_ >= expected_)
        EnterStatus();
    // The surplus halts only the OUT pipe. The phase is already status, so the CSW can still be
    // read.
    if (take < requested) {
        outHalted_ = true;  // more data than the CBW announced
        return UsbStatus::Stall;
    }
    return UsbStatus::Ok;
}

// The file is written before the memory copy, so a failed write leaves medium_ and blocksWritten_
// untouched. Without the fresh imageState_ the adapter's own write would look like a change by
// another program at the next WRITE.
bool SimulatedAdapter::WriteBlockThrough(uint32_t index, const uint8_t* block) {
    uint64_t offset = uint64_t(outLba_ + index) * kBlockSize;
    if (image_) {
        if (!image_->Writable() || !WriteAt(image_->Fd(), offset, block, kBlockSize))
            return false;
        // After every block: a command cut short has still changed the file.
        imageState_ = StateOf(image_->Fd());
    }
    std::memcpy(&medium_[offset], block, kBlockSize);
    ++blocksWritten_;
    return true;
}

void SimulatedAdapter::EnterStatus() {
    phase_ = Phase::Status;
}

// Data and CSW leave through the same endpoint and are told apart by phase_ alone, so a host that
// reads once too often in the command phase meets a halt.
UsbStatus SimulatedAdapter::BulkIn(uint8_t* data, uint32_t& length) {
    std::lock_guard lock(mutex_);
    uint32_t requested = length;
    length = 0;
    if (!present_)
        return UsbStatus::NoDevice;
    if (inHalted_)
        return UsbStatus::Stall;
    const Fault* fault = CurrentFault();
    switch (phase_) {
        case Phase::Command:
            inHalted_ = true;  // nothing outstanding
            return UsbStatus::Stall;
        case Phase::DataOut:
            inHalted_ = true;
            return UsbStatus::Stall;
        case Phase::DataIn: {
            if (fault && fault->timeout) {
                EnterStatus();
                return UsbStatus::Timeout;
            }
            const uint8_t* source = inSource_ ? inSource_ : inData_.data();
            size_t size = inSource_ ? inSize_ : inData_.size();
            // Limited by both what the command produced and what the host announced: an INQUIRY
            // announced with 96 bytes sends 36 and leaves a residue of 60.
            uint32_t available = uint32_t(std::min<size_t>(size - inPos_, expected_ - moved_));
            if (fault && fault->data) {
                uint32_t sent = std::min({requested, fault->afterBytes, available});
                std::memcpy(data, source + inPos_, sent);
                length = sent;
                EnterStatus();
                if (*fault->data == DataFault::Drop)
                    return UsbStatus::Timeout;
                inHalted_ = true;
                return UsbStatus::Stall;
            }
            uint32_t sent = std::min(requested, available);
            CopyBytes(data, source + inPos_, sent);
            inPos_ += sent;
            moved_ += sent;
            length = sent;
            // The data stage goes on only while transfers are filled and bytes remain: 1024 bytes
            // read as 512 and 512 enter status after the second. An empty reply gets there with
            // its first read.
            if (sent < requested || inPos_ >= size || moved_ >= expected_)
                EnterStatus();
            return UsbStatus::Ok;
        }
        case Phase::Status: {
            if (fault && fault->timeout) {
                phase_ = Phase::Command;
                return UsbStatus::Timeout;
            }
            if (fault && fault->status) {
                faults_[commands_].status = false;  // the CSW is sent once the halt is cleared
                inHalted_ = true;
                return UsbStatus::Stall;
            }
            // The phase is kept, so a second try with a larger buffer still gets the CSW.
            if (requested < kCswLength)
                return UsbStatus::Overflow;
            // The residue is the announced length less what moved. An 8-block WRITE that hits a
            // bad block has moved_ at 4096, yet nothingMoved_ makes its residue 4096 instead of 0.
            bulkonly::CommandStatusWrapper{
                tag_, nothingMoved_ ? expected_ : expected_ - std::min(moved_, expected_), status_}
                .Encode(data);
            length = kCswLength;
            phase_ = Phase::Command;
            return UsbStatus::Ok;
        }
    }
    return UsbStatus::Failed;
}

// Lifts the halt but leaves phase_ alone, so a command whose data stage stalled goes on to its
// CSW. An endpoint that matches neither pipe is still counted and answered with Ok.
UsbStatus SimulatedAdapter::ClearHalt(uint8_t endpoint) {
    std::lock_guard lock(mutex_);
    if (!present_)
        return UsbStatus::NoDevice;
    ++haltsCleared_[endpoint];
    if (endpoint == endpoints_.in)
        inHalted_ = false;
    if (endpoint == endpoints_.out)
        outHalted_ = false;
    return UsbStatus::Ok;
}

UsbStatus SimulatedAdapter::GetMaxLunRequest(uint8_t* data, uint32_t& length) {
    std::lock_guard lock(mutex_);
    uint32_t requested = length;
    length = 0;
    if (!present_)
        return UsbStatus::NoDevice;
    if (stallClassRequests_)
        return UsbStatus::Stall;
    if (requested >= 1) {
        data[0] = 0;
        length = 1;
    }
    return UsbStatus::Ok;
}

UsbStatus SimulatedAdapter::ClearFeature() {
    std::lock_guard lock(mutex_);
    if (!present_)
        return UsbStatus::NoDevice;
    ++clearFeatures_;
    return UsbStatus::Ok;
}
