// SPDX-License-Identifier: GPL-3.0-or-later
#include "card/CardFormat.h"

#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "card/CardCopies.h"
#include "card/CardImage.h"
#include "card/CardSectors.h"
#include "card/SystemFile.h"
#include "platform/DebugLog.h"
#include "platform/MessageBox.h"

using namespace card_copies;

namespace {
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

namespace {
int32_t FormatImage(uint16_t encoding) {
    if (!CurrentCard().IsOpen()) {
        AppMessageBox(L"pFlatImage == NULL", MB_OK);
        return 0;
    }
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[sector_size]);
    if (!buffer)
        return 0;
    uint8_t* b = buffer.get();
    if (ImageUsable())
        MakeCounterRoom(1);
    uint32_t spareDir = CurrentCard().State().dir_copy == DIR_A_SECTOR ? DIR_B_SECTOR : DIR_A_SECTOR;
    uint32_t keptDir = OtherCopy(spareDir);
    uint32_t spareBat = CurrentCard().State().bat_copy == BAT_A_SECTOR ? BAT_B_SECTOR : BAT_A_SECTOR;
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

    const int32_t sectors = static_cast<int32_t>(CurrentCard().State().sector_count);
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
    ReopenImage();
    return written ? 1 : 0;
}

}  // namespace

int32_t WriteSystemFileSector() {
    int32_t slot = FindSystemFile();
    if (slot < 0 || SlotEntry(slot).FirstSector() != SYSTEM_FILE_SECTOR)
        return 0;
    return WriteSector(SystemFileSectorBytes(), SYSTEM_FILE_SECTOR);
}

// The format has a line in the debug log.
int32_t FormatCard(uint16_t encoding) {
    const int32_t result = FormatImage(encoding);
    TORVELIN_LOG("card: format with encoding %u: %d", encoding, result);
    return result;
}
