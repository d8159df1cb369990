// SPDX-License-Identifier: GPL-3.0-or-later
// Comments at arbitrary offsets: one file whose entry, chain links and data come from the input,
// on an otherwise formatted card. The comment offset and the sector count may point anywhere.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "card/CardImage.h"
#include "card/CardTexts.h"
#include "fuzz/FuzzSupport.h"

namespace {
constexpr size_t kLinkedSectors = 16;

// The formatted card every input starts from.
const uint8_t* FormattedTemplate() {
    static const std::vector<uint8_t> copy = [] {
        fuzz::InstallFormattedCard();
        std::vector<uint8_t> c(CurrentCard().Bytes(), CurrentCard().Bytes() + 5 * sector_size);
        CloseImage();
        return c;
    }();
    return copy.data();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietMessageBoxes();
    FormattedTemplate();
    return 0;
}

// Input: the entry in card byte order (64 bytes), kLinkedSectors big-endian links for the sectors
// from 5 on, then the data of those sectors.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t* image = fuzz::ReusedImage();
    std::memcpy(image, FormattedTemplate(), 5 * sector_size);
    uint8_t* dir = image + DIR_B_SECTOR * sector_size;
    uint8_t* table = image + BAT_B_SECTOR * sector_size;

    size_t at = 0;
    size_t take = std::min(size, static_cast<size_t>(dir_entry_size));
    std::memcpy(dir + dir_entry_size, data, take);
    at += take;
    take = std::min(size - at, kLinkedSectors * 2);
    std::memcpy(table + 2 * first_data_sector, data + at, take);
    at += take;
    take = std::min(size - at, kLinkedSectors * sector_size);
    std::memcpy(image + first_data_sector * sector_size, data + at, take);
    StoreDirectoryChecksum(dir);
    StoreTableChecksum(table);

    ReopenImage();
    for (int32_t slot = -1; slot <= GetFileCount(); ++slot) {
        uint8_t line[comment_line_size], line1[comment_line_size], line2[comment_line_size];
        for (int32_t l = -1; l <= 2; ++l) GetComment(slot, l, line);
        GetComments(slot, line1, line2);
        if (slot >= 0 && slot < GetFileCount()) {
            // A line is either cut or ends in a NUL of its own.
            if (!std::memchr(line1, 0, comment_line_size) || !std::memchr(line2, 0, comment_line_size))
                __builtin_trap();
            CardDirEntry entry;
            GetDirEntry(slot, entry);
            LocateOffset(entry, uint32_t{entry.SectorCount()} * sector_size + 100);
            LocateOffset(entry, entry.CommentOffset());
        }
    }
    return 0;
}
