// SPDX-License-Identifier: GPL-3.0-or-later
#include "card/CardRestore.h"

#include <algorithm>
#include <cstring>

#include "card/BlockDevice.h"
#include "card/CardImage.h"
#include "card/CardLayout.h"
#include "card/CardRescue.h"
#include "platform/CopyBytes.h"
#include "platform/DebugLog.h"

namespace {
// A directory without entries: whatever tables lie under it, the card opens, empty.
std::vector<uint8_t> EmptyDirectory(uint16_t counter) {
    std::vector<uint8_t> dir(sector_size, 0xFF);
    PutBE16(&dir[DIR_COUNTER], counter);
    StoreDirectoryChecksum(dir.data());
    return dir;
}

const uint8_t* SectorIn(std::span<const uint8_t> image, int32_t n) {
    return image.data() + static_cast<size_t>(n) * sector_size;
}

int32_t Other(int32_t dirSector) {
    return dirSector == DIR_A_SECTOR ? DIR_B_SECTOR : DIR_A_SECTOR;
}

// Each sector goes to the reader alone when one is written through, and the store takes the card
// back from the reader afterwards, so that no sector is copied twice; with none it goes into the
// store only.
struct Writer {
    const std::function<void(int)>& progress;
    int32_t total;
    bool through;
    int32_t done = 0;
    bool ok = true;
    // What was sent to the reader, in order; a write cut short puts these into the store, as
    // WriteSector would have.
    std::vector<std::pair<const uint8_t*, int32_t>> sent{};

    void Put(const uint8_t* data, int32_t sector) {
        if (!ok)
            return;
        if (through)
            sent.emplace_back(data, sector);
        ok = (through ? WriteSectorThrough(data, sector) : WriteSector(data, sector)) == 0;
        if (ok && progress)
            progress(static_cast<int>(++done * 100 / total));
    }

    void StoreWhatWasSent() const {
        for (const auto& [data, sector] : sent)
            CopyBytes(CurrentCard().Bytes() + static_cast<size_t>(sector) * sector_size, data, sector_size);
    }
};

// Sector s of the card read from the medium, in the largest commands the device takes.
void ReadSector(BlockDevice& device, int32_t s, uint8_t* into) {
    const uint32_t most = device.MaxReadBlocks();
    for (uint32_t b = 0; b < blocks_per_sector;) {
        const uint32_t n = std::min<uint32_t>(most, blocks_per_sector - b);
        device.ReadBlocks(static_cast<uint32_t>(s) * blocks_per_sector + b, n, into + b * device_block_size);
        if (device.BlockSize() != device_block_size)
            throw BlockDeviceError(L"ReadBlocks() block size");
        b += n;
    }
}

// The medium's sectors 0 to sectors - 1 read back in order: readBack(s) reads sector s and says
// whether it came back otherwise than written, which differing records. A read that fails stops
// it with ReadBackFailed and stoppedAt the sector it did not reach.
template <typename ReadBackSector>
RestoreResult ReadBackEach(int32_t sectors, std::vector<int32_t>* differing, int32_t& stoppedAt,
                           ReadBackSector readBack) {
    bool same = true;
    for (stoppedAt = 0; stoppedAt < sectors; ++stoppedAt) {
        try {
            if (!readBack(stoppedAt))
                continue;
        } catch (const BlockDeviceError& e) {
            TORVELIN_LOG("card: read back stopped at sector %d: %ls", stoppedAt, e.Text().c_str());
            return RestoreResult::ReadBackFailed;
        }
        same = false;
        if (differing)
            differing->push_back(stoppedAt);
    }
    return same ? RestoreResult::Verified : RestoreResult::Differs;
}

// The medium's sectors read back into the store, each compared with image as it arrives. A read
// that fails leaves the sectors it did not reach as they were written.
RestoreResult ReadBackComparing(BlockDevice& device, std::span<const uint8_t> image, int32_t sectors,
                                std::vector<int32_t>* differing) {
    uint8_t* store = CurrentCard().Bytes();
    int32_t stoppedAt = 0;
    const RestoreResult result = ReadBackEach(sectors, differing, stoppedAt, [&](int32_t s) {
        uint8_t* at = store + static_cast<size_t>(s) * sector_size;
        ReadSector(device, s, at);
        return std::memcmp(at, SectorIn(image, s), sector_size) != 0;
    });
    if (result == RestoreResult::ReadBackFailed) {
        const size_t from = static_cast<size_t>(stoppedAt) * sector_size,
                     to = static_cast<size_t>(sectors) * sector_size;
        CopyBytes(store + from, image.data() + from, to - from);
    }
    return result;
}

// The medium's sectors read back into image itself, each through a small buffer that stays in
// the processor's cache and compared there; only a sector that came back otherwise is copied over
// the image's. A read that fails leaves the sectors it did not reach as they were written.
RestoreResult ReadBackInPlace(BlockDevice& device, uint8_t* image, int32_t sectors,
                              std::vector<int32_t>* differing) {
    alignas(64) uint8_t back[sector_size];
    int32_t stoppedAt = 0;
    return ReadBackEach(sectors, differing, stoppedAt, [&](int32_t s) {
        ReadSector(device, s, back);
        uint8_t* at = image + static_cast<size_t>(s) * sector_size;
        if (std::memcmp(at, back, sector_size) == 0)
            return false;
        CopyBytes(at, back, sector_size);
        return true;
    });
}

struct WriteOutcome {
    bool through;  // the sectors went to a reader that can read them back
    bool ok;
};

// Writes image over the card in the cut-safe order, through to the reader when there is one. A
// write through cut short leaves in the store what was sent.
WriteOutcome WriteInOrder(std::span<const uint8_t> image, const std::function<void(int)>& progress) {
    const int32_t medium = GetMediumSectors();
    BlockDevice* device = WriteThroughDevice();
    // Only which copies are current orders the writes; no file's chain needs walking.
    const SystemCopies now = FindSystemCopies(CurrentCard().View());
    const SystemCopies next = FindSystemCopies(image);
    const int32_t spareNow = Other(now.dirCopy);
    const int32_t newCurrent = next.dirCopy;
    const uint16_t newCounter = next.directories[newCurrent - DIR_A_SECTOR].counter;
    bool secondEmpty = newCurrent == spareNow;
    Writer w{progress, medium + 1 + (secondEmpty ? 1 : 0), device && device->MaxReadBlocks() > 0};

    // An empty directory newer than the card's own first: from then on the card opens empty
    // until the image's directory is complete, whatever else is half written.
    const std::vector<uint8_t> firstEmpty =
        EmptyDirectory(static_cast<uint16_t>(now.directories[now.dirCopy - DIR_A_SECTOR].counter + 1));
    w.Put(firstEmpty.data(), spareNow);
    w.Put(SectorIn(image, HEADER_SECTOR), HEADER_SECTOR);
    for (int32_t s = first_data_sector; s < medium; ++s) w.Put(SectorIn(image, s), s);
    int32_t newTable = next.batCopy;
    w.Put(SectorIn(image, newTable == BAT_A_SECTOR ? BAT_B_SECTOR : BAT_A_SECTOR),
          newTable == BAT_A_SECTOR ? BAT_B_SECTOR : BAT_A_SECTOR);
    w.Put(SectorIn(image, newTable), newTable);
    // The image's current directory goes where the empty one is or beside it; when it replaces
    // the empty one, a second empty one, older than it, stands beside it first.
    const std::vector<uint8_t> secondEmptyDir = EmptyDirectory(static_cast<uint16_t>(newCounter - 1));
    if (secondEmpty)
        w.Put(secondEmptyDir.data(), Other(newCurrent));
    w.Put(SectorIn(image, newCurrent), newCurrent);
    w.Put(SectorIn(image, Other(newCurrent)), Other(newCurrent));
    if (w.through && !w.ok)
        w.StoreWhatWasSent();
    return {w.through, w.ok};
}

bool Fits(std::span<const uint8_t> image) {
    return CurrentCard().IsOpen() && image.size() == CurrentCard().View().size();
}
}  // namespace

RestoreResult WriteWholeCard(std::span<const uint8_t> image, const std::function<void(int)>& progress,
                             std::vector<int32_t>* differing) {
    if (!Fits(image))
        return RestoreResult::NoImage;
    // WriteSector stores into the installed image: an image that is that buffer is written from a
    // copy, or the directory written first would stand in for the image's own.
    std::vector<uint8_t> own;
    const auto from = reinterpret_cast<uintptr_t>(image.data());
    const auto installed = reinterpret_cast<uintptr_t>(CurrentCard().Bytes());
    if (from < installed + image.size() && installed < from + image.size()) {
        own.assign(image.begin(), image.end());
        image = own;
    }
    const WriteOutcome w = WriteInOrder(image, progress);
    RestoreResult result = w.ok ? RestoreResult::Written : RestoreResult::WriteFailed;
    if (w.through && w.ok)
        result = ReadBackComparing(*WriteThroughDevice(), image, GetMediumSectors(), differing);
    ReopenImage();
    return result;
}

RestoreResult WriteWholeCard(std::unique_ptr<uint8_t[]> image, size_t bytes,
                             const std::function<void(int)>& progress, std::vector<int32_t>* differing) {
    if (!image || !Fits({image.get(), bytes}))
        return RestoreResult::NoImage;
    const WriteOutcome w = WriteInOrder({image.get(), bytes}, progress);
    if (!w.through || !w.ok) {
        ReopenImage();
        return w.ok ? RestoreResult::Written : RestoreResult::WriteFailed;
    }
    const int32_t medium = GetMediumSectors();
    const RestoreResult result = ReadBackInPlace(*WriteThroughDevice(), image.get(), medium, differing);
    // Past the medium the card keeps what the store held: nothing was written there.
    const size_t end = static_cast<size_t>(medium) * sector_size;
    CopyBytes(image.get() + end, CurrentCard().Bytes() + end, bytes - end);
    OpenImage(std::move(image), static_cast<int32_t>(bytes / sector_size));
    return result;
}

std::vector<int32_t> DifferingSectors(std::span<const uint8_t> a, std::span<const uint8_t> b, int32_t count) {
    std::vector<int32_t> out;
    for (int32_t s = 0; s < count; ++s) {
        size_t at = static_cast<size_t>(s) * sector_size;
        if (at + sector_size > a.size() || at + sector_size > b.size() ||
            std::memcmp(a.data() + at, b.data() + at, sector_size) != 0)
            out.push_back(s);
    }
    return out;
}

std::string RestorePastMedium(std::span<const uint8_t> image, int32_t mediumSectors) {
    std::string names;
    // Saves that are whole on the image, the system file aside, with a block the medium lacks.
    for (const RescuedSave& save : AnalyseCard(image).saves) {
        if (!save.intact || save.system ||
            std::none_of(save.sectors.begin(), save.sectors.end(),
                         [mediumSectors](uint16_t s) { return s >= mediumSectors; }))
            continue;
        names += (names.empty() ? "" : ", ") + EntryNameText(save.entry);
    }
    if (names.empty())
        return {};
    const auto last = image.size() / sector_size - 1;
    return "holds saves in blocks " + std::to_string(mediumSectors) + "-" + std::to_string(last) +
           ", which the card reader's medium does not hold (" + names + "): they would come back cut short";
}

std::string UnopenableReason(const RescueReport& report) {
    // A chosen copy that is not sound means neither copy of its kind is.
    std::string problems;
    if (!report.dirChosenSound)
        problems = "both directory copies are damaged";
    if (!report.batChosenSound)
        problems += (problems.empty() ? "" : "; ") + std::string("both table copies are damaged");
    return problems;
}

std::string RestoreUnopenable(std::span<const uint8_t> image) {
    const std::string problems = UnopenableReason(AnalyseCard(image));
    return problems.empty() ? std::string() : "is no card image that opens (" + problems + ")";
}

std::string UnopenableRestoreNote(std::span<const uint8_t> image) {
    return RestoreUnopenable(image).empty()
               ? std::string()
               : " It is written back as it was, and the card opens again once it is repaired.";
}

std::string RestoreSizeMismatch(size_t imageBytes, size_t cardBytes) {
    if (imageBytes == cardBytes)
        return {};
    auto card = [](size_t bytes) {
        const auto blocks = static_cast<int64_t>(bytes / sector_size) - first_data_sector;
        return std::to_string(blocks) + " blocks (" + std::to_string(bytes) + " bytes)";
    };
    return "the image of a card of " + card(imageBytes) + ", but the card is one of " + card(cardBytes);
}
