// SPDX-License-Identifier: GPL-3.0-or-later
#include "card/CardImage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "card/BlockDevice.h"
#include "card/CardSectors.h"
#include "platform/CopyBytes.h"
#include "platform/DebugLog.h"
#include "platform/LargePages.h"
#include "platform/MessageBox.h"

namespace {
CardDirEntry parsedDirectory[dir_entry_count];
int32_t slotMap[dir_entry_count];
// Slots at and above this one already hold 0xFF bytes and -1 from an earlier parse; at the
// start none do.
int32_t parsedFilledTo = dir_entry_count;
bool writeThrough = false;
BlockDevice* reader = nullptr;
int32_t mediumSectors = max_sector_count;

uint16_t StoredDirCounter(const CardImageState& state, int copy) {
    return ConstDirectoryView(state.system_sectors[copy]).Counter();
}
uint16_t StoredBatCounter(const CardImageState& state, int copy) {
    return ConstTableView(state.system_sectors[copy]).Counter();
}

// The newer copy when it is sound, else the other when that is; 0 when neither is. The other
// copy's checksum is computed only when it is needed.
uint32_t ChooseCopy(const CardImageState& state, uint32_t a, uint32_t b, uint16_t counterA, uint16_t counterB,
                    bool (*sound)(const uint8_t*)) {
    uint32_t candidate = CounterNewer(counterA, counterB) ? a : b;
    uint32_t other = candidate == a ? b : a;
    if (sound(state.system_sectors[candidate]))
        return candidate;
    return sound(state.system_sectors[other]) ? other : 0;
}

// Block numbers are the card's 512-byte device blocks, so the data moves by that size too: a
// reader configures itself in its first command and reports its block size only afterwards.
void WriteBlocksThrough(uint32_t firstBlock, uint32_t count, const uint8_t* data) {
    while (count > 0) {
        uint32_t n = std::min(std::max<uint32_t>(1, reader->MaxWriteBlocks()), count);
        reader->WriteBlocks(firstBlock, n, data);
        if (reader->BlockSize() != device_block_size)
            throw BlockDeviceError(L"CAU9382::WriteBlocks() block size");
        data += static_cast<size_t>(n) * device_block_size;
        firstBlock += n;
        count -= n;
    }
}

std::wstring FormatWriteFailure(int32_t sector, const std::wstring& text) {
    return L"WriteSector(" + std::to_wstring(sector) + L") = " + text;
}
}  // namespace

// Ready before any code runs, and never destroyed: a thread still at work while the process exits
// finds it. The card file system asks for it at every turn, so it is no function-local static with
// a guard to check.
union CardImageInstance {
    constexpr CardImageInstance() : card() {}
    ~CardImageInstance() {}
    CardImage card;
};

namespace {
constinit CardImageInstance instance;
}  // namespace

CardImage& CurrentCard() {
    return instance.card;
}

std::string CardImageSizesText() {
    std::string text;
    for (int32_t n = min_sector_count; n <= max_sector_count; n *= 2)
        text += std::to_string(static_cast<uint64_t>(n) * sector_size) + ", ";
    return text.substr(0, text.size() - 2) + " or " +
           std::to_string(static_cast<uint64_t>(medium_sector_count) * sector_size);
}

std::unique_ptr<uint8_t[]> NewCardImage(size_t filled, int32_t sectors) {
    const size_t total = static_cast<size_t>(sectors) * sector_size;
    filled = std::min(filled, total);
    // Zeroing bytes that are about to be overwritten would touch the whole card once more for nothing.
    auto image = std::make_unique_for_overwrite<uint8_t[]>(total);
    PreferLargePages(image.get(), total);
    std::memset(image.get() + filled, 0, total - filled);
    return image;
}

std::unique_ptr<uint8_t[]> RefilledCardImage(std::unique_ptr<uint8_t[]> old, size_t oldBytes, size_t filled,
                                             int32_t sectors) {
    const size_t total = static_cast<size_t>(sectors) * sector_size;
    if (!old || oldBytes != total)
        return NewCardImage(filled, sectors);
    filled = std::min(filled, total);
    std::memset(old.get() + filled, 0, total - filled);
    return old;
}

void CardImage::Clear() {
    if (bytes_) {
        workingCopies_.reset();
        for (auto& p : state_.system_sectors) p = nullptr;
    }
    state_ = CardImageState{};
}

OpenOutcome CardImage::Install(std::unique_ptr<uint8_t[]> image, int32_t sectors) {
    Clear();
    bytes_ = std::move(image);  // frees the image open before
    if (!bytes_)
        return {};
    return Parse(sectors ? sectors : sector_count);
}

OpenOutcome CardImage::Parse(int32_t sectors) {
    const uint8_t* image = bytes_.get();
    state_.sector_size = sector_size;
    state_.sector_count = static_cast<uint32_t>(sectors);
    state_.image_size = static_cast<uint32_t>(sectors) * sector_size;

    // Each image gets working copies of its own (Clear frees the last one's): a pointer kept into
    // them across an open is a fault the sanitizers then catch.
    if (!workingCopies_)
        workingCopies_ = std::make_unique_for_overwrite<uint8_t[]>(5 * static_cast<size_t>(sector_size));
    for (int i = 0; i < 5; ++i) {
        state_.system_sectors[i] = workingCopies_.get() + static_cast<size_t>(i) * sector_size;
        std::memcpy(state_.system_sectors[i], image + static_cast<size_t>(i) * sector_size, sector_size);
    }
    uint8_t** s = state_.system_sectors;
    state_.encoding = ConstHeaderView(s[HEADER_SECTOR]).Encoding();

    uint16_t dirA = StoredDirCounter(state_, DIR_A_SECTOR), dirB = StoredDirCounter(state_, DIR_B_SECTOR);
    state_.update_counter = NewerCounter(dirA, dirB);
    state_.dir_copy = ChooseCopy(state_, DIR_A_SECTOR, DIR_B_SECTOR, dirA, dirB, DirectorySound);
    if (state_.dir_copy == 0)
        return {OpenResult::BadDirectory};

    uint16_t batA = StoredBatCounter(state_, BAT_A_SECTOR), batB = StoredBatCounter(state_, BAT_B_SECTOR);
    state_.update_counter =
        NewerCounter(NewerCounter(static_cast<uint16_t>(state_.update_counter), batA), batB);
    state_.bat_copy = ChooseCopy(state_, BAT_A_SECTOR, BAT_B_SECTOR, batA, batB, TableSound);
    if (state_.bat_copy == 0)
        return {OpenResult::BadTable};

    const ConstTableView table(s[state_.bat_copy]);
    state_.free_sectors = table.FreeSectors();
    state_.last_allocated = table.LastAllocated();
    state_.search_start = static_cast<uint16_t>(state_.last_allocated + 1);

    state_.file_count = static_cast<uint32_t>(ParseDirectory(s[state_.dir_copy]));
    const auto files = static_cast<int32_t>(state_.file_count);
    if (int32_t broken = CheckChains(files, 0); broken >= 0)
        return {OpenResult::BrokenChain, files, broken};
    return {OpenResult::Ok, files};
}

namespace {
// A count of the open card's state; -1 with no image open.
int32_t OpenCount(uint32_t CardImageState::*field) {
    const CardImage& card = CurrentCard();
    return card.IsOpen() ? static_cast<int32_t>(card.State().*field) : -1;
}

bool ParsedSlot(int32_t slot) {
    const CardImage& card = CurrentCard();
    return card.IsOpen() && slot >= 0 && slot < static_cast<int32_t>(card.State().file_count);
}
}  // namespace

int32_t GetFileCount() {
    return OpenCount(&CardImageState::file_count);
}
int32_t GetFreeSectors() {
    return OpenCount(&CardImageState::free_sectors);
}
int32_t GetSectorCount() {
    return OpenCount(&CardImageState::sector_count);
}
int32_t GetSectorSize() {
    return OpenCount(&CardImageState::sector_size);
}

int32_t GetDirEntry(int32_t slot, CardDirEntry& entry) {
    if (!ParsedSlot(slot))
        return 0;
    entry = parsedDirectory[slot];
    return 1;
}

const CardDirEntry* GetParsedEntry(int32_t slot) {
    if (!ParsedSlot(slot))
        return nullptr;
    return &parsedDirectory[slot];
}

int32_t GetSlotDirIndex(int32_t slot) {
    if (!ParsedSlot(slot))
        return -1;
    return slotMap[slot];
}

int32_t ParseDirectory(const uint8_t* directory) {
    int32_t used = 0;
    const ConstDirectoryView dir(directory);
    for (int32_t j = 0; j < dir_entry_count; ++j) {
        if (dir.EntryEmpty(j))
            continue;
        parsedDirectory[used] = dir.EntryInFileOrder(j);
        slotMap[used] = j;
        ++used;
    }
    for (int32_t k = used; k < parsedFilledTo; ++k) {
        parsedDirectory[k] = CardDirEntry::Filled(0xFF);
        slotMap[k] = -1;
    }
    parsedFilledTo = used;
    return used;
}

int32_t CheckChains(int32_t count, int32_t first) {
    for (int32_t slot = first; slot < first + count; ++slot) {
        if (slot < 0 || slot >= dir_entry_count)
            return slot;
        const CardDirEntry& e = parsedDirectory[slot];
        if (!CheckChain(e.FirstSector(), e.SectorCount()))
            return slot;
    }
    return -1;
}

int32_t WriteSector(const uint8_t* data, int32_t sector) {
    CardImage& card = CurrentCard();
    if (!card.IsOpen()) {
        AppMessageBox(L"pFlatImage == NULL", MB_OK);
        return -1;
    }
    if (sector < 0) {
        AppMessageBox(L"sector < 0", MB_OK);
        return -1;
    }
    if (sector >= static_cast<int32_t>(card.State().sector_count)) {
        AppMessageBox(L"sector > currentImage.sector_count", MB_OK);
        return -1;
    }
    uint8_t* target = card.Bytes() + static_cast<size_t>(sector) * sector_size;
    const auto to = reinterpret_cast<uintptr_t>(target);
    const auto from = reinterpret_cast<uintptr_t>(data);
    if (to + sector_size <= from || from + sector_size <= to)
        CopyBytes(target, data, sector_size);
    else if (target != data)
        std::memmove(target, data, sector_size);
    return WriteSectorThrough(data, sector);
}

BlockDevice* WriteThroughDevice() {
    return writeThrough ? reader : nullptr;
}

int32_t WriteSectorThrough(const uint8_t* data, int32_t sector) {
    if (!reader || !writeThrough)
        return 0;
    try {
        auto first = static_cast<uint32_t>(sector) * blocks_per_sector;
        if (sector == BAT_A_SECTOR || sector == BAT_B_SECTOR) {
            // A table keeps its checksums and counter in its first device block. Sending that block
            // last means a sector cut short keeps its old counter, so the copy is never taken for
            // the newer one with half its links. A directory keeps them in its last block already.
            WriteBlocksThrough(first + 1, blocks_per_sector - 1, data + device_block_size);
            WriteBlocksThrough(first, 1, data);
        } else {
            WriteBlocksThrough(first, blocks_per_sector, data);
        }
    } catch (const BlockDeviceError& e) {
        TORVELIN_LOG("card: sector %d not written: %ls", sector, e.Text().c_str());
        AppMessageBox(FormatWriteFailure(sector, e.Text()), MB_OK);
        return -1;
    }
    return 0;
}

bool WriteSystemSectors() {
    uint8_t* const* sectors = CurrentCard().State().system_sectors;
    bool ok = true;
    for (int32_t s = DIR_A_SECTOR; s <= BAT_B_SECTOR; ++s) {
        if (!sectors[s] || WriteSector(sectors[s], s) != 0)
            ok = false;
    }
    return ok;
}

void SetWriteThrough(bool flag) {
    writeThrough = flag;
}
void SetReader(BlockDevice* r) {
    reader = r;
}

void SetMediumSectors(int32_t sectors) {
    mediumSectors = std::clamp(sectors, first_data_sector, max_sector_count);
}
int32_t GetMediumSectors() {
    // A medium never holds more of the card than the card has.
    const CardImage& card = CurrentCard();
    if (card.IsOpen() && card.State().sector_count)
        return std::min(mediumSectors, static_cast<int32_t>(card.State().sector_count));
    return mediumSectors;
}

int32_t GetUsableFreeSectors() {
    const CardImage& card = CurrentCard();
    if (!card.IsOpen() || card.State().bat_copy == 0)
        return -1;
    int32_t n = 0;
    for (int32_t s = first_data_sector, end = GetMediumSectors(); s < end; ++s) {
        if (GetLink(s) == LINK_FREE)
            ++n;
    }
    return n;
}

std::string OpenOutcomeText(const OpenOutcome& outcome) {
    switch (outcome.result) {
        case OpenResult::Ok:
            return std::to_string(outcome.files) + " files";
        case OpenResult::BadDirectory:
            return "neither directory copy is sound";
        case OpenResult::BadTable:
            return "neither allocation table copy is sound";
        case OpenResult::BrokenChain:
            return "the chain of slot " + std::to_string(outcome.brokenSlot) + " is broken";
    }
    return {};
}

namespace {
OpenOutcome Logged(const OpenOutcome& outcome) {
    TORVELIN_LOG("card: %s, %s", outcome.Ok() ? "opened" : "not opened", OpenOutcomeText(outcome).c_str());
    return outcome;
}
}  // namespace

OpenOutcome CardImage::Open(std::unique_ptr<uint8_t[]> image, int32_t sectors) {
    const bool any = image != nullptr;
    const OpenOutcome outcome = Install(std::move(image), IsCardSectorCount(sectors) ? sectors : 0);
    return any ? Logged(outcome) : outcome;
}

OpenOutcome CardImage::Reopen() {
    if (!bytes_) {
        Close();
        return {};
    }
    // The image keeps its size.
    const auto sectors = static_cast<int32_t>(state_.sector_count ? state_.sector_count : sector_count);
    Clear();
    return Logged(Parse(sectors));
}

void CardImage::Close() {
    Install(nullptr, 0);
}

std::unique_ptr<uint8_t[]> CardImage::Release() {
    Clear();
    return std::move(bytes_);
}

OpenOutcome OpenImage(std::unique_ptr<uint8_t[]> image, int32_t sectors) {
    return CurrentCard().Open(std::move(image), sectors);
}
OpenOutcome ReopenImage() {
    return CurrentCard().Reopen();
}
void CloseImage() {
    CurrentCard().Close();
}
