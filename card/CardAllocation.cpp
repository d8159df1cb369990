// SPDX-License-Identifier: GPL-3.0-or-later
#include "card/CardAllocation.h"

#include <algorithm>

#include "card/CardCopies.h"
#include "card/CardImage.h"
#include "card/CardSectors.h"

using namespace card_copies;

namespace {
// Changes only the in-memory copy of the table that is current, so callers switch copies first and
// write the pair out afterwards.
void SetLink(int32_t sector, uint16_t link) {
    TableView(CurrentTable()).SetLink(sector, link);
}
}  // namespace

int32_t FindFreeSector(int32_t start) {
    int32_t limit = GetMediumSectors();
    start = std::clamp(start, 0, limit);
    for (int32_t s = start; s < limit; ++s) {
        if (IsDataSector(s) && GetLink(s) == LINK_FREE)
            return s;
    }
    // Sectors below start come last. The range begins at the first data sector, so it needs no
    // IsDataSector test.
    for (int32_t s = first_data_sector; s < start; ++s) {
        if (GetLink(s) == LINK_FREE)
            return s;
    }
    return no_free_sector;
}

// A dry run first counts n free sectors without marking them, so a failure leaves the table
// unchanged. The caller lowers free_sectors.
int32_t AllocateChain(int32_t n) {
    int32_t first = FindFreeSector(CurrentCard().State().search_start);
    if (first < 0)
        return no_free_sector;
    int32_t s = first;
    for (int32_t i = 1; i < n; ++i) {
        s = FindFreeSector(s + 1);
        // Coming back to first means too few: with only 7 and 9 free and n = 3, the search gives
        // 7, 9, 7.
        if (s < 0 || s == first)
            return no_free_sector;
    }
    s = first;
    for (int32_t i = 1; i < n; ++i) {
        int32_t t = FindFreeSector(s + 1);
        SetLink(s, static_cast<uint16_t>(t));
        s = t;
    }
    SetLink(s, LINK_LAST);
    CurrentCard().State().last_allocated = static_cast<uint16_t>(s);
    return first;
}

void FreeChain(const CardDirEntry& entry) {
    int32_t s = entry.FirstSector();
    for (uint32_t i = 0; i < entry.SectorCount() && IsDataSector(s); ++i) {
        // The next link is read before this one is cleared; a link already free ends the walk, so
        // no sector is counted twice.
        uint16_t next = GetLink(s);
        if (next == LINK_FREE)
            break;
        SetLink(s, LINK_FREE);
        ++CurrentCard().State().free_sectors;
        s = next;
    }
}

int32_t SectorsOnMedium(const CardDirEntry& entry) {
    int32_t n = 0;
    int32_t s = entry.FirstSector();
    for (uint32_t i = 0; i < entry.SectorCount() && IsDataSector(s); ++i) {
        if (s < GetMediumSectors())
            ++n;
        s = GetLink(s);
    }
    return n;
}

int32_t AvailableSectors() {
    return std::min(static_cast<int32_t>(CurrentCard().State().free_sectors), GetUsableFreeSectors());
}

// Uses up one counter, and runs after free_sectors has changed. The checksum comes last because it
// covers the fields set before it.
void UpdateBatHeader() {
    const TableView table(CurrentTable());
    table.SetCounter(NextCounter());
    table.SetFreeSectors(static_cast<uint16_t>(CurrentCard().State().free_sectors));
    table.SetLastAllocated(CurrentCard().State().last_allocated);
    table.StoreChecksum();
}

int32_t FirstEmptyEntry() {
    const ConstDirectoryView dir(CurrentDirectory());
    for (int32_t j = 0; j < dir_entry_count; ++j) {
        if (dir.EntryEmpty(j))
            return j;
    }
    return -1;
}

// Leaves the directory checksum stale; the caller stores it before writing the copy.
void StoreDirEntry(int32_t dirIndex, const CardDirEntry& entry) {
    const DirectoryView dir(CurrentDirectory());
    dir.SetEntry(dirIndex, entry);
    dir.SetCounter(NextCounter());
}
