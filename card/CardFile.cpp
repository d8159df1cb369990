// SPDX-License-Identifier: GPL-3.0-or-later
#include "card/CardFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "card/CardImage.h"
#include "card/CardSectors.h"
#include "card/SaveText.h"
#include "card/SystemFile.h"
#include "platform/Codepage.h"
#include "platform/DebugLog.h"
#include "platform/MessageBox.h"

namespace {
// The store's fields an operation changes, so that a failed operation can go back to what the
// medium still shows. The counter is never taken back: a copy cut short on the medium may hold
// any counter handed out so far.
struct StoreState {
    uint32_t dir_copy;
    uint32_t bat_copy;
    uint32_t free_sectors;
    uint16_t search_start;
    uint16_t last_allocated;
};

StoreState SaveState() {
    return {currentImage.dir_copy, currentImage.bat_copy, currentImage.free_sectors,
            currentImage.search_start, currentImage.last_allocated};
}

uint8_t* Sector(uint32_t n) {
    return currentImage.system_sectors[n];
}
uint8_t* CurrentDirectory() {
    return Sector(currentImage.dir_copy);
}
uint8_t* CurrentTable() {
    return Sector(currentImage.bat_copy);
}

void Reparse() {
    currentImage.file_count = static_cast<uint32_t>(ParseDirectory(CurrentDirectory()));
}

void RestoreState(const StoreState& s) {
    currentImage.dir_copy = s.dir_copy;
    currentImage.bat_copy = s.bat_copy;
    currentImage.free_sectors = s.free_sectors;
    currentImage.search_start = s.search_start;
    currentImage.last_allocated = s.last_allocated;
    Reparse();
}

uint32_t OtherCopy(uint32_t copy) {
    switch (copy) {
        case DIR_A_SECTOR:
            return DIR_B_SECTOR;
        case DIR_B_SECTOR:
            return DIR_A_SECTOR;
        case BAT_A_SECTOR:
            return BAT_B_SECTOR;
        default:
            return BAT_A_SECTOR;
    }
}

// The current copy goes over the other one, which becomes current: the old current copy stays
// as it is, in memory and on the medium, until the new one is complete there.
void SwitchDirectory() {
    uint32_t other = OtherCopy(currentImage.dir_copy);
    std::memcpy(Sector(other), CurrentDirectory(), sector_size);
    currentImage.dir_copy = other;
}

void SwitchTable() {
    uint32_t other = OtherCopy(currentImage.bat_copy);
    std::memcpy(Sector(other), CurrentTable(), sector_size);
    currentImage.bat_copy = other;
}

uint16_t NextCounter() {
    return static_cast<uint16_t>(++currentImage.update_counter);
}

void SetCopyCounter(uint32_t copy, uint16_t counter) {
    uint8_t* s = Sector(copy);
    if (copy <= DIR_B_SECTOR) {
        DirectoryView(s).SetCounter(counter);
        DirectoryView(s).StoreChecksum();
    } else {
        TableView(s).SetCounter(counter);
        TableView(s).StoreChecksum();
    }
}

// Gives both copies of the directory and of the table small counters, keeping their contents
// and which copy is current: first the other copy becomes the current one with counter base
// (under both rules the current copy, near 0x7FFF, stays the newer), then the current copy gets
// base + 1. A cut at any block leaves two copies of the same contents or one sound copy of them.
bool RenumberCopies() {
    uint16_t base = 0;
    for (uint32_t current : {currentImage.dir_copy, currentImage.bat_copy}) {
        uint32_t other = OtherCopy(current);
        std::memcpy(Sector(other), Sector(current), sector_size);
        SetCopyCounter(other, base);
        if (WriteSector(Sector(other), static_cast<int32_t>(other)) != 0)
            return false;
        SetCopyCounter(current, static_cast<uint16_t>(base + 1));
        if (WriteSector(Sector(current), static_cast<int32_t>(current)) != 0)
            return false;
        base = static_cast<uint16_t>(base + 2);
    }
    currentImage.update_counter = static_cast<uint16_t>(base - 1);
    return true;
}

// The console and other card tools take the copy with the larger counter read as a signed 16-bit
// number; we take the one ahead by serial-number arithmetic. The two agree as long as a counter
// never steps from 0x7FFF to 0x8000; the wrap from 0xFFFF to 0 is the same under both. Before an
// operation that hands out up to count counters, the copies are renumbered when those counters
// would step over 0x7FFF. A card whose copies sit on either side of it (written so by another
// tool) reads alike under both rules again once each pair has been written. False when a
// renumbering write failed.
bool MakeCounterRoom(uint32_t count) {
    auto counter = static_cast<uint16_t>(currentImage.update_counter);
    if (counter >= 0x8000 || counter + count < 0x8000)
        return true;
    TORVELIN_LOG("card: renumbering the copies' counters at 0x%04x", counter);
    return RenumberCopies();
}

// Writes both copies of a directory or a table: the copy that kept its bytes first, the changed
// current copy last, so the medium moves on to the new state only with that one complete write.
bool WriteCopyPair(uint32_t current) {
    uint32_t other = OtherCopy(current);
    return WriteSector(Sector(other), static_cast<int32_t>(other)) == 0 &&
           WriteSector(Sector(current), static_cast<int32_t>(current)) == 0;
}

void SetLink(int32_t sector, uint16_t link) {
    TableView(CurrentTable()).SetLink(sector, link);
}

// Frees a file's chain in the current table and counts the sectors freed.
void FreeChain(const CardDirEntry& entry) {
    int32_t s = entry.FirstSector();
    for (uint32_t i = 0; i < entry.SectorCount() && IsDataSector(s); ++i) {
        uint16_t next = GetLink(s);
        if (next == LINK_FREE)
            break;
        SetLink(s, LINK_FREE);
        ++currentImage.free_sectors;
        s = next;
    }
}

// Sectors of a file's chain the medium holds (what deleting it would make usable).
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

// What an add may use: the table's free count, but never sectors the medium does not hold.
int32_t AvailableSectors() {
    return std::min(static_cast<int32_t>(currentImage.free_sectors), GetUsableFreeSectors());
}

int32_t FirstEmptyEntry() {
    const ConstDirectoryView dir(CurrentDirectory());
    for (int32_t j = 0; j < dir_entry_count; ++j) {
        if (dir.EntryEmpty(j))
            return j;
    }
    return -1;
}

bool ImageUsable() {
    return pFlatImage && currentImage.dir_copy != 0 && currentImage.bat_copy != 0;
}

bool ValidSlot(int32_t slot) {
    return pFlatImage && slot >= 0 && slot < static_cast<int32_t>(currentImage.file_count);
}

CardDirEntry SlotEntry(int32_t slot) {
    CardDirEntry e;
    GetDirEntry(slot, e);
    return e;
}

// Only for slots already checked with ValidSlot.
const CardDirEntry& ParsedEntry(int32_t slot) {
    return *GetParsedEntry(slot);
}

bool CutLine(uint8_t* line) {
    if (std::memchr(line, 0, comment_line_size))
        return false;
    line[comment_line_size - 1] = 0;
    return true;
}

// Only the 8 MiB card, the adapter's, holds the system file: it keeps the sectors the adapter's
// medium lacks out of use. A card of another size is formatted empty.
bool HoldsSystemFile(int32_t sectors) {
    return sectors == sector_count;
}

void BuildFormattedDirectory(uint8_t* sector, uint16_t counter, int32_t sectors) {
    std::memset(sector, 0xFF, sector_size);
    const DirectoryView dir(sector);
    if (HoldsSystemFile(sectors)) {
        auto entry = SystemFileCardEntry();
        std::memcpy(dir.Entry(0), entry.data(), entry.size());
    }
    dir.SetCounter(counter);
    dir.StoreChecksum();
}

void BuildFormattedTable(uint8_t* sector, uint16_t counter, int32_t sectors) {
    std::memset(sector, 0, sector_size);
    const TableView table(sector);
    table.SetCounter(counter);
    const int32_t system = HoldsSystemFile(sectors) ? SYSTEM_FILE_SECTORS : 0;
    table.SetFreeSectors(static_cast<uint16_t>(sectors - first_data_sector - system));
    table.SetLastAllocated(4);
    if (system) {
        for (int32_t s = SYSTEM_FILE_SECTOR; s < sectors - 1; ++s)
            table.SetLink(s, static_cast<uint16_t>(s + 1));
        table.SetLink(sectors - 1, LINK_LAST);
    }
    table.StoreChecksum();
}

constexpr uint8_t kIdentityShiftJis[32] = {0xaa, 0x98, 0x6a, 0x24, 0xef, 0x0e, 0x8f, 0x49, 0x8e, 0x19, 0xc7,
                                           0x1a, 0x00, 0x0f, 0x1f, 0x0c, 0x3f, 0xb6, 0x1f, 0x44, 0x03, 0x3b,
                                           0x03, 0x79, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02};
constexpr uint8_t kIdentityAnsi[32] = {0xa1, 0x1c, 0x10, 0xdb, 0xfe, 0x6a, 0x98, 0x9e, 0x1d, 0x0b,
                                       0xbc, 0xd9, 0x00, 0xfd, 0xf2, 0x65, 0x0c, 0x64, 0x55, 0xf4};

void BuildFormattedHeader(uint8_t* header, uint16_t encoding, int32_t sectors) {
    std::memset(header, 0xFF, sector_size);
    std::memcpy(header, encoding == 1 ? kIdentityShiftJis : kIdentityAnsi, 32);
    PutBE16(header + 0x20, 0x0000);
    const HeaderView view(header);
    view.SetSizeMbit(static_cast<uint16_t>(sectors / sectors_per_mbit));
    view.SetEncoding(encoding);
    view.StoreChecksum();
}
// The sectors a format writes do not change: built once. A copies carry counter 0, B copies 1.
using SectorBytes = std::vector<uint8_t>;
void BuildFormattedSector(uint8_t* out, uint32_t copy, int32_t sectors) {
    uint16_t counter = copy == DIR_A_SECTOR || copy == BAT_A_SECTOR ? 0 : 1;
    if (copy <= DIR_B_SECTOR)
        BuildFormattedDirectory(out, counter, sectors);
    else
        BuildFormattedTable(out, counter, sectors);
}

// The 8 MiB card's, built once; null for another size, whose sectors are built as needed.
const uint8_t* FormattedSector(uint32_t copy, int32_t sectors) {
    static const std::array<SectorBytes, 5> cached = [] {
        std::array<SectorBytes, 5> out;
        for (uint32_t c = DIR_A_SECTOR; c <= BAT_B_SECTOR; ++c) {
            out[c].resize(sector_size);
            BuildFormattedSector(out[c].data(), c, sector_count);
        }
        return out;
    }();
    return sectors == sector_count ? cached[copy].data() : nullptr;
}

// A directory without entries: 0xFF bytes but for the counter and the checksums. Its checksum
// follows from the counter alone: 4093 words of 0xFFFF and the counter.
void BuildEmptyDirectory(uint8_t* dir, uint16_t counter) {
    std::memset(dir, 0xFF, sector_size);
    DirectoryView(dir).SetCounter(counter);
    constexpr uint32_t kFilledWords = DIR_CHECKED_LENGTH / 2 - 1;
    auto sum = static_cast<uint16_t>(kFilledWords * 0xFFFFu + counter);
    auto inverse = static_cast<uint16_t>(0xFFFFu - counter);
    PutBE16(dir + DIR_CHECKSUM, sum == 0xFFFF ? 0 : sum);
    PutBE16(dir + DIR_CHECKSUM + 2, inverse == 0xFFFF ? 0 : inverse);
}

// Null for an encoding without a template of its own, or a card other than the 8 MiB one.
const uint8_t* FormattedHeader(uint16_t encoding, int32_t sectors) {
    static const std::array<SectorBytes, 2> headers = [] {
        std::array<SectorBytes, 2> out;
        for (uint16_t e : {0, 1}) {
            out[e].resize(sector_size);
            BuildFormattedHeader(out[e].data(), e, sector_count);
        }
        return out;
    }();
    return encoding <= 1 && sectors == sector_count ? headers[encoding].data() : nullptr;
}

const uint8_t* SystemFileSectorBytes() {
    static const SectorBytes sector = [] {
        SectorBytes s(sector_size);
        BuildSystemFileSector(s.data());
        return s;
    }();
    return sector.data();
}
}  // namespace

int32_t FindCardFile(const uint8_t* gameMaker, const uint8_t* fileName) {
    if (!pFlatImage)
        return -1;
    for (int32_t slot = 0; slot < static_cast<int32_t>(currentImage.file_count); ++slot) {
        const CardDirEntry& e = ParsedEntry(slot);
        if (e.IsEmpty())
            continue;
        auto* code = reinterpret_cast<const char*>(e.GameCode());
        auto* name = reinterpret_cast<const char*>(e.FileName());
        if (std::strncmp(code, reinterpret_cast<const char*>(gameMaker), CardDirEntry::CODES_LENGTH) == 0 &&
            std::strncmp(name, reinterpret_cast<const char*>(fileName), CardDirEntry::FILE_NAME_LENGTH) == 0)
            return slot;
    }
    return -1;
}

uint8_t FilterCommentByte(uint8_t b) {
    if (b == 0x00)
        return 0x00;
    if (b < 0x20 || b == 0x7F || b == 0x99 || b == 0xFF)
        return 0x20;
    if (b >= 0x80 && b <= 0x9F)
        return 0x21;
    return b;
}

namespace {
// The comment filter without a table, so that the compiler can do many bytes at once.
void FilterRun(const uint8_t* from, uint8_t* to, size_t n) {
    for (size_t k = 0; k < n; ++k) {
        uint8_t b = from[k];
        bool space = static_cast<uint8_t>(b - 1) < 0x1F || b == 0x7F || b == 0x99 || b == 0xFF;
        bool bang = static_cast<uint8_t>(b - 0x80) < 0x20 && b != 0x99;
        to[k] = space ? 0x20 : bang ? 0x21 : b;
    }
}

// n filtered bytes of a file from byte start on, along its chain; zero past the file's end.
void ReadFiltered(const CardDirEntry& e, uint32_t start, uint8_t* output, size_t n) {
    std::memset(output, 0, n);
    uint32_t fileBytes = static_cast<uint32_t>(std::max<uint16_t>(e.SectorCount(), 1)) * sector_size;
    if (start >= fileBytes)
        return;
    n = std::min<size_t>(n, fileBytes - start);
    FileLocation at = LocateOffset(e, start);
    for (size_t i = 0; i < n && IsDataSector(at.sector);) {
        // As much as this sector holds, then on along the chain.
        size_t run = std::min<size_t>(n - i, sector_size - at.offset);
        const uint8_t* from = pFlatImage + static_cast<size_t>(at.sector) * sector_size + at.offset;
        FilterRun(from, output + i, run);
        i += run;
        at.sector = GetLink(at.sector);
        at.offset = 0;
    }
}
}  // namespace

int32_t GetComment(int32_t slot, int32_t line, uint8_t* output) {
    std::memset(output, 0, comment_line_size);
    if (!ValidSlot(slot))
        return 0;
    const CardDirEntry& e = ParsedEntry(slot);
    ReadFiltered(e, e.CommentOffset() + (line == 0 ? 0u : uint32_t{comment_line_size}), output,
                 comment_line_size);
    return 1;
}

int32_t GetComments(int32_t slot, uint8_t* line1, uint8_t* line2) {
    uint8_t both[2 * comment_line_size];
    if (!ValidSlot(slot)) {
        std::memset(line1, 0, comment_line_size);
        std::memset(line2, 0, comment_line_size);
        return 0;
    }
    const CardDirEntry& e = ParsedEntry(slot);
    ReadFiltered(e, e.CommentOffset(), both, sizeof both);
    std::memcpy(line1, both, comment_line_size);
    std::memcpy(line2, both + comment_line_size, comment_line_size);
    CutLine(line1);
    CutLine(line2);
    return 1;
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
                    pFlatImage + static_cast<size_t>(s) * sector_size, sector_size);
        s = GetLink(s);
    }
    return dir_entry_size + e.SectorCount() * sector_size;
}

int32_t FindFreeSector(int32_t start) {
    int32_t limit = GetMediumSectors();
    start = std::clamp(start, 0, limit);
    for (int32_t s = start; s < limit; ++s) {
        if (IsDataSector(s) && GetLink(s) == LINK_FREE)
            return s;
    }
    for (int32_t s = first_data_sector; s < start; ++s) {
        if (GetLink(s) == LINK_FREE)
            return s;
    }
    return CARD_ERR_NO_SPACE;
}

int32_t AllocateChain(int32_t n) {
    int32_t first = FindFreeSector(currentImage.search_start);
    if (first < 0)
        return CARD_ERR_NO_SPACE;
    int32_t s = first;
    for (int32_t i = 1; i < n; ++i) {
        s = FindFreeSector(s + 1);
        if (s < 0 || s == first)
            return CARD_ERR_NO_SPACE;
    }
    s = first;
    for (int32_t i = 1; i < n; ++i) {
        int32_t t = FindFreeSector(s + 1);
        SetLink(s, static_cast<uint16_t>(t));
        s = t;
    }
    SetLink(s, LINK_LAST);
    currentImage.last_allocated = static_cast<uint16_t>(s);
    return first;
}

void UpdateBatHeader() {
    const TableView table(CurrentTable());
    table.SetCounter(NextCounter());
    table.SetFreeSectors(static_cast<uint16_t>(currentImage.free_sectors));
    table.SetLastAllocated(currentImage.last_allocated);
    table.StoreChecksum();
}

void StoreDirEntry(int32_t dirIndex, const CardDirEntry& entry) {
    const DirectoryView dir(CurrentDirectory());
    dir.SetEntry(dirIndex, entry);
    dir.SetCounter(NextCounter());
}

// Counters an add hands out at most: a delete of its namesake (two), its table, its directory and
// the table that frees a replaced namesake.
constexpr uint32_t kAddCounters = 5;
constexpr uint32_t kDeleteCounters = 2;

static int32_t AddFileToImage(const CardDirEntry& entry, const uint8_t* data, uint32_t length,
                              ReplacedSaveKeeper* keeper) {
    if (!ImageUsable())
        return CARD_ERR_BAD_SECTOR;
    uint32_t sectors = length / sector_size + (length % sector_size ? 1 : 0);
    if (sectors == 0)
        return CARD_ERR_BAD_SECTOR;
    if (sectors > currentImage.sector_count)
        return CARD_ERR_NO_SPACE;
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
            return CARD_ERR_NO_SPACE;
        } else {
            if (!MakeCounterRoom(kAddCounters))
                return CARD_ERR_WRITE_SYSTEM;
            if (keeper) {
                std::vector<uint8_t> file(static_cast<size_t>(GetCardFileSize(namesake)));
                if (ReadCardFile(namesake, file.data()) < 0 || !keeper->Keep(old, file))
                    return CARD_ERR_KEEP;
                kept = true;
            }
            if (!DeleteCardFile(namesake))
                return CARD_ERR_DELETE;
            namesake = -1;
        }
    }
    if (dirIndex < 0) {
        if (currentImage.file_count >= static_cast<uint32_t>(dir_entry_count))
            return CARD_ERR_DIR_FULL;
        dirIndex = FirstEmptyEntry();
        if (dirIndex < 0)
            return CARD_ERR_DIR_FULL;
    }
    if (n > AvailableSectors())
        return CARD_ERR_NO_SPACE;
    if (!MakeCounterRoom(kAddCounters))
        return CARD_ERR_WRITE_SYSTEM;

    const StoreState before = SaveState();
    SwitchTable();
    int32_t first = AllocateChain(n);
    if (!IsDataSector(first)) {
        RestoreState(before);
        return CARD_ERR_BAD_SECTOR;
    }
    currentImage.free_sectors -= static_cast<uint32_t>(n);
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
            return CARD_ERR_WRITE_DATA;
        }
        currentImage.search_start = static_cast<uint16_t>(s);
        s = GetLink(s);
    }

    // The table before the directory: a cut between them leaves the old directory, whose files
    // the new table still holds.
    if (!WriteCopyPair(currentImage.bat_copy)) {
        RestoreState(before);
        return CARD_ERR_WRITE_SYSTEM;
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
    if (!WriteCopyPair(currentImage.dir_copy)) {
        RestoreState(tableWritten);
        return CARD_ERR_WRITE_SYSTEM;
    }

    if (namesake >= 0) {
        // No entry names the old chain any more: free it in a table of its own.
        const StoreState dirWritten = SaveState();
        SwitchTable();
        FreeChain(old);
        UpdateBatHeader();
        if (WriteSector(CurrentTable(), static_cast<int32_t>(currentImage.bat_copy)) != 0) {
            RestoreState(dirWritten);
            return CARD_ERR_WRITE_SYSTEM;
        }
    }
    Reparse();
    if (kept)
        keeper->Release(old);
    return static_cast<int32_t>(currentImage.file_count);
}

static bool DeleteFileFromImage(int32_t slot) {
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
    if (!WriteCopyPair(currentImage.dir_copy)) {
        RestoreState(before);
        return false;
    }
    const StoreState dirWritten = SaveState();

    SwitchTable();
    FreeChain(old);
    UpdateBatHeader();
    if (!WriteCopyPair(currentImage.bat_copy)) {
        RestoreState(dirWritten);
        return false;
    }
    Reparse();
    return CheckChains(static_cast<int32_t>(currentImage.file_count), 0) == -1;
}

static int32_t FormatImage(uint16_t encoding) {
    if (!pFlatImage) {
        AppMessageBox(L"pFlatImage == NULL", MB_OK);
        return 0;
    }
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[sector_size]);
    if (!buffer)
        return 0;
    uint8_t* b = buffer.get();
    if (ImageUsable())
        MakeCounterRoom(1);
    uint32_t spareDir = currentImage.dir_copy == DIR_A_SECTOR ? DIR_B_SECTOR : DIR_A_SECTOR;
    uint32_t keptDir = OtherCopy(spareDir);
    uint32_t spareBat = currentImage.bat_copy == BAT_A_SECTOR ? BAT_B_SECTOR : BAT_A_SECTOR;
    uint32_t keptBat = OtherCopy(spareBat);

    // First an empty directory, newer than both old ones: it agrees with any table, so the
    // tables can change under it. Until it is complete the old card stands; from then on the
    // card is empty. The final copies with the format's fixed counters come last.
    // A format whose writes fail reports it: the card may then hold the old saves or none.
    bool written = true;
    auto write = [&written](const uint8_t* data, uint32_t sector) {
        written = WriteSector(data, static_cast<int32_t>(sector)) >= 0 && written;
    };
    BuildEmptyDirectory(b, NextCounter());
    write(b, spareDir);

    const int32_t sectors = static_cast<int32_t>(currentImage.sector_count);
    const uint8_t* header = FormattedHeader(encoding, sectors);
    if (!header) {
        BuildFormattedHeader(b, encoding, sectors);
        header = b;
    }
    write(header, HEADER_SECTOR);
    auto formatted = [&](uint32_t copy) {
        if (const uint8_t* cached = FormattedSector(copy, sectors))
            return cached;
        BuildFormattedSector(b, copy, sectors);
        return static_cast<const uint8_t*>(b);
    };
    for (uint32_t copy : {spareBat, keptBat}) write(formatted(copy), copy);
    if (HoldsSystemFile(sectors))
        write(SystemFileSectorBytes(), SYSTEM_FILE_SECTOR);
    for (uint32_t copy : {keptDir, spareDir}) write(formatted(copy), copy);
    OpenImage(pFlatImage);
    return written ? 1 : 0;
}

int32_t WriteSystemFileSector() {
    int32_t slot = FindSystemFile();
    if (slot < 0 || SlotEntry(slot).FirstSector() != SYSTEM_FILE_SECTOR)
        return 0;
    return WriteSector(SystemFileSectorBytes(), SYSTEM_FILE_SECTOR);
}

std::wstring CardTextToWide(const uint8_t* bytes, size_t max) {
    size_t n = strnlen(reinterpret_cast<const char*>(bytes), max);
    // Plain ASCII, the usual case, is the same in the ANSI code page: no converter needed.
    std::wstring out(n, L'\0');
    for (size_t i = 0; i < n; ++i) {
        if (bytes[i] >= 0x80)
            return AnsiToWide(std::string_view(reinterpret_cast<const char*>(bytes), n));
        out[i] = static_cast<wchar_t>(bytes[i]);
    }
    return out;
}

std::wstring ExtractedFileName(const CardDirEntry& entry) {
    // The name in the save's own code page; the file system gets it as UTF-8.
    std::wstring out = SaveTextToWide(entry.FileName(), CardDirEntry::FILE_NAME_LENGTH,
                                      SaveCodepage(entry, CardCodepage(currentImage.encoding)));
    for (size_t i = 0; i < CardDirEntry::CODES_LENGTH && entry.bytes[i] != 0; ++i) {
        // Widened as a signed character, as the extraction always has.
        auto c = static_cast<signed char>(entry.bytes[i]);
        out.push_back(c < 0 ? static_cast<wchar_t>(0xFF00 + static_cast<uint8_t>(c))
                            : static_cast<wchar_t>(c));
    }
    out += L".sav";
    for (wchar_t& c : out) {
        if ((c >= 1 && c <= 31) || std::wstring_view(L"\\/:*?<>|").find(c) != std::wstring_view::npos)
            c = L'_';
    }
    return out;
}

// The operations with a line each in the debug log.
int32_t AddCardFile(const CardDirEntry& entry, const uint8_t* data, uint32_t length,
                    ReplacedSaveKeeper* keeper) {
    const int32_t result = AddFileToImage(entry, data, length, keeper);
    TORVELIN_LOG("card: add \"%.32s\" (%u bytes): %d", reinterpret_cast<const char*>(entry.FileName()),
                 length, result);
    return result;
}

bool DeleteCardFile(int32_t slot) {
    const bool deleted = DeleteFileFromImage(slot);
    TORVELIN_LOG("card: delete slot %d: %s", slot, deleted ? "done" : "failed");
    return deleted;
}

int32_t FormatCard(uint16_t encoding) {
    const int32_t result = FormatImage(encoding);
    TORVELIN_LOG("card: format with encoding %u: %d", encoding, result);
    return result;
}
