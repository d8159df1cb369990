// SPDX-License-Identifier: GPL-3.0-or-later
#include "card/CardFile.h"

#include <cstring>
#include <vector>

#include "card/CardAllocation.h"
#include "card/CardCopies.h"
#include "card/CardImage.h"
#include "card/CardSectors.h"
#include "card/SystemFile.h"
#include "platform/DebugLog.h"

using namespace card_copies;

namespace {
bool SameCodesAndName(const uint8_t* gameMakerA, const uint8_t* fileNameA, const uint8_t* gameMakerB,
                      const uint8_t* fileNameB) {
    return std::strncmp(reinterpret_cast<const char*>(gameMakerA), reinterpret_cast<const char*>(gameMakerB),
                        CardDirEntry::CODES_LENGTH) == 0 &&
           std::strncmp(reinterpret_cast<const char*>(fileNameA), reinterpret_cast<const char*>(fileNameB),
                        CardDirEntry::FILE_NAME_LENGTH) == 0;
}
}  // namespace

int32_t FindCardFile(const uint8_t* gameMaker, const uint8_t* fileName) {
    if (!CurrentCard().IsOpen())
        return -1;
    for (int32_t slot = 0; slot < static_cast<int32_t>(CurrentCard().State().file_count); ++slot) {
        const CardDirEntry& e = ParsedEntry(slot);
        if (!e.IsEmpty() && SameCodesAndName(e.GameCode(), e.FileName(), gameMaker, fileName))
            return slot;
    }
    return -1;
}

bool SameCardFile(const uint8_t* entryA, const uint8_t* entryB) {
    return SameCodesAndName(entryA + CardDirEntry::GAME_CODE, entryA + CardDirEntry::FILE_NAME,
                            entryB + CardDirEntry::GAME_CODE, entryB + CardDirEntry::FILE_NAME);
}

int32_t GetCardFileSize(int32_t slot) {
    if (!ValidSlot(slot))
        return -1;
    return dir_entry_size + SlotEntry(slot).SectorCount() * sector_size;
}

int32_t ReadCardFile(int32_t slot, uint8_t* buffer) {
    if (!ValidSlot(slot))
        return -1;
    CardDirEntry e = SlotEntry(slot);
    std::memcpy(buffer, e.bytes.data(), dir_entry_size);
    int32_t s = e.FirstSector();
    for (uint32_t k = 0; k < e.SectorCount(); ++k) {
        if (!IsDataSector(s))
            return -1;
        std::memcpy(buffer + dir_entry_size + static_cast<size_t>(k) * sector_size,
                    CurrentCard().Bytes() + static_cast<size_t>(s) * sector_size, sector_size);
        s = GetLink(s);
    }
    return dir_entry_size + e.SectorCount() * sector_size;
}

// Counters an add hands out at most: a delete of its namesake (two), its table, its directory and
// the table that frees a replaced namesake.
constexpr uint32_t kAddCounters = 5;
constexpr uint32_t kDeleteCounters = 2;

namespace {
AddResult AddFileToImage(const CardDirEntry& entry, const uint8_t* data, uint32_t length,
                         ReplacedSaveKeeper* keeper) {
    if (!ImageUsable())
        return AddResult::BadSector;
    if (IsSystemFileEntry(entry))
        return AddResult::SystemFile;
    uint32_t sectors = length / sector_size + (length % sector_size ? 1 : 0);
    if (sectors == 0)
        return AddResult::BadSector;
    if (sectors > CurrentCard().State().sector_count)
        return AddResult::NoSpace;
    auto n = static_cast<int32_t>(sectors);

    // A namesake is replaced in one directory update after the new data are written, so that a
    // cut leaves one of the two. Only when the card has no room for both does it go first, and
    // then the keeper holds a copy of it until the new file is on the card.
    int32_t namesake = FindCardFile(entry.GameCode(), entry.FileName());
    int32_t dirIndex = -1;
    CardDirEntry old;
    bool kept = false;
    if (namesake >= 0) {
        old = SlotEntry(namesake);
        if (n <= AvailableSectors()) {
            dirIndex = GetSlotDirIndex(namesake);
        } else if (n > AvailableSectors() + SectorsOnMedium(old)) {
            return AddResult::NoSpace;
        } else {
            if (!MakeCounterRoom(kAddCounters))
                return AddResult::WriteSystem;
            if (keeper) {
                std::vector<uint8_t> file(static_cast<size_t>(GetCardFileSize(namesake)));
                if (ReadCardFile(namesake, file.data()) < 0 || !keeper->Keep(old, file))
                    return AddResult::Keep;
                kept = true;
            }
            if (!DeleteCardFile(namesake))
                return AddResult::Delete;
            namesake = -1;
        }
    }
    if (dirIndex < 0) {
        if (CurrentCard().State().file_count >= static_cast<uint32_t>(dir_entry_count))
            return AddResult::DirFull;
        dirIndex = FirstEmptyEntry();
        if (dirIndex < 0)
            return AddResult::DirFull;
    }
    if (n > AvailableSectors())
        return AddResult::NoSpace;
    if (!MakeCounterRoom(kAddCounters))
        return AddResult::WriteSystem;

    const StoreState before = SaveState();
    SwitchTable();
    int32_t first = AllocateChain(n);
    if (!IsDataSector(first)) {
        RestoreState(before);
        return AddResult::BadSector;
    }
    CurrentCard().State().free_sectors -= static_cast<uint32_t>(n);
    UpdateBatHeader();

    std::vector<uint8_t> last;
    int32_t s = first;
    for (int32_t k = 0; k < n; ++k) {
        size_t offset = static_cast<size_t>(k) * sector_size;
        const uint8_t* chunk = data + offset;
        if (length - offset < static_cast<size_t>(sector_size)) {
            last.assign(sector_size, 0);
            std::memcpy(last.data(), chunk, length - offset);
            chunk = last.data();
        }
        if (WriteSector(chunk, s) != 0) {
            RestoreState(before);
            return AddResult::WriteData;
        }
        CurrentCard().State().search_start = static_cast<uint16_t>(s);
        s = GetLink(s);
    }

    // The table before the directory: a cut between them leaves the old directory, whose files
    // the new table still holds.
    if (!WriteCopyPair(CurrentCard().State().bat_copy)) {
        RestoreState(before);
        return AddResult::WriteSystem;
    }
    const StoreState tableWritten = SaveState();

    SwitchDirectory();
    CardDirEntry added = entry;
    added.SetFirstSector(static_cast<uint16_t>(first));
    added.SetSectorCount(static_cast<uint16_t>(n));
    added.SetReserved(0xFFFF);
    // Only the lower half of the comment offset locates the comments; the upper half is cleared.
    added.SetCommentOffset(added.CommentOffset());
    StoreDirEntry(dirIndex, added);
    DirectoryView(CurrentDirectory()).StoreChecksum();
    if (!WriteCopyPair(CurrentCard().State().dir_copy)) {
        RestoreState(tableWritten);
        return AddResult::WriteSystem;
    }

    if (namesake >= 0) {
        // No entry names the old chain any more: free it in a table of its own.
        const StoreState dirWritten = SaveState();
        SwitchTable();
        FreeChain(old);
        UpdateBatHeader();
        if (WriteSector(CurrentTable(), static_cast<int32_t>(CurrentCard().State().bat_copy)) != 0) {
            RestoreState(dirWritten);
            return AddResult::WriteSystem;
        }
    }
    Reparse();
    if (kept)
        keeper->Release(old);
    return AddResult::Added;
}

bool DeleteFileFromImage(int32_t slot) {
    if (!ValidSlot(slot) || !ImageUsable())
        return false;
    if (!MakeCounterRoom(kDeleteCounters))
        return false;
    CardDirEntry old = SlotEntry(slot);
    int32_t dirIndex = GetSlotDirIndex(slot);

    // The directory before the table: a cut between them leaves the file gone and its sectors
    // still allocated, never an entry whose sectors are free.
    const StoreState before = SaveState();
    SwitchDirectory();
    StoreDirEntry(dirIndex, CardDirEntry::Filled(0xFF));
    DirectoryView(CurrentDirectory()).StoreChecksum();
    if (!WriteCopyPair(CurrentCard().State().dir_copy)) {
        RestoreState(before);
        return false;
    }
    const StoreState dirWritten = SaveState();

    SwitchTable();
    FreeChain(old);
    UpdateBatHeader();
    if (!WriteCopyPair(CurrentCard().State().bat_copy)) {
        RestoreState(dirWritten);
        return false;
    }
    Reparse();
    return CheckChains(static_cast<int32_t>(CurrentCard().State().file_count), 0) == -1;
}
}  // namespace

// The operations with a line each in the debug log.
const char* AddResultName(AddResult result) {
    switch (result) {
        case AddResult::Added:
            return "Added";
        case AddResult::DirFull:
            return "DirFull";
        case AddResult::NoSpace:
            return "NoSpace";
        case AddResult::Delete:
            return "Delete";
        case AddResult::BadSector:
            return "BadSector";
        case AddResult::WriteData:
            return "WriteData";
        case AddResult::WriteSystem:
            return "WriteSystem";
        case AddResult::Keep:
            return "Keep";
        case AddResult::SystemFile:
            return "SystemFile";
    }
    return "?";
}

AddResult AddCardFile(const CardDirEntry& entry, const uint8_t* data, uint32_t length,
                      ReplacedSaveKeeper* keeper) {
    const AddResult result = AddFileToImage(entry, data, length, keeper);
    // The log line keeps its old figures: the file count after an add, else the code.
    TORVELIN_LOG("card: add \"%.32s\" (%u bytes): %d", reinterpret_cast<const char*>(entry.FileName()),
                 length, result == AddResult::Added ? GetFileCount() : static_cast<int32_t>(result));
    return result;
}

bool DeleteCardFile(int32_t slot) {
    const bool deleted = DeleteFileFromImage(slot);
    TORVELIN_LOG("card: delete slot %d: %s", slot, deleted ? "done" : "failed");
    return deleted;
}
