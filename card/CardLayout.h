// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The on-card format: geometry, the directory entry in its two byte orders, checksums,
// the update counters and the sector chains of the allocation table.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/ByteOrder.h"

inline constexpr int32_t sector_size = 8192;
// The 64 Mbit card (8 MiB), the adapter's card.
inline constexpr int32_t sector_count = 1024;
inline constexpr int32_t image_size = sector_size * sector_count;
// Cards come in 4, 8, 16, 32, 64 and 128 Mbit: 64 to 2048 sectors, 16 to a megabit. The card's
// own count (GetSectorCount) comes from the size of its image; its header's size field says it in
// megabits.
inline constexpr int32_t min_sector_count = 64;
inline constexpr int32_t max_sector_count = 2048;
inline constexpr int32_t sectors_per_mbit = 16;
inline constexpr size_t HEADER_SIZE_MBIT = 0x0022;
// Whether n is the sector count of a card size there is.
constexpr bool IsCardSectorCount(int64_t n) {
    return n >= min_sector_count && n <= max_sector_count && (n & (n - 1)) == 0;
}
inline constexpr int32_t first_data_sector = 5;
inline constexpr int32_t dir_entry_count = 127;
inline constexpr int32_t dir_entry_size = 64;
// Device blocks of the reader's medium.
inline constexpr int32_t device_block_size = 512;
inline constexpr int32_t blocks_per_sector = sector_size / device_block_size;
// What the adapter's medium holds: card sectors 0-999.
inline constexpr int32_t medium_sector_count = 1000;
// The data sectors of the largest card (128 Mbit): more than any save can declare.
inline constexpr int32_t largest_card_data_sectors = max_sector_count - first_data_sector;

// Sector map.
inline constexpr int32_t HEADER_SECTOR = 0;
inline constexpr int32_t DIR_A_SECTOR = 1;
inline constexpr int32_t DIR_B_SECTOR = 2;
inline constexpr int32_t BAT_A_SECTOR = 3;
inline constexpr int32_t BAT_B_SECTOR = 4;

// Header.
inline constexpr size_t HEADER_ENCODING = 0x0024;
inline constexpr size_t HEADER_CHECKED_LENGTH = 0x01FC;
// Directory sector.
inline constexpr size_t DIR_COUNTER = 0x1FFA;
inline constexpr size_t DIR_CHECKSUM = 0x1FFC;
inline constexpr size_t DIR_CHECKED_LENGTH = 0x1FFC;
// Allocation-table sector.
inline constexpr size_t BAT_CHECKSUM = 0x0000;
inline constexpr size_t BAT_CHECKED_FROM = 0x0004;
inline constexpr size_t BAT_COUNTER = 0x0004;
inline constexpr size_t BAT_FREE = 0x0006;
inline constexpr size_t BAT_LAST_ALLOCATED = 0x0008;

// Link values.
inline constexpr uint16_t LINK_FREE = 0x0000;
inline constexpr uint16_t LINK_LAST = 0xFFFF;
inline constexpr uint16_t EMPTY_FIRST_SECTOR = 0xFFFF;

// A data sector of a card of sectors sectors.
inline bool IsDataSectorOf(int32_t sector, int32_t sectors) {
    return sector >= first_data_sector && sector < sectors;
}
// A data sector of the open card (of the 8 MiB card when none is open).
bool IsDataSector(int32_t sector);

// The 64-byte directory entry. On the card (inside a directory sector) it is in card byte order;
// everywhere else, this struct included, it is in file byte order: the 16-bit words listed in
// CardLayout.cpp are little-endian, the time is a little-endian 32-bit word, and the upper halves
// of the icon and comment offsets stay big-endian. The accessors read and write file order.
struct CardDirEntry {
    // Entry offsets.
    static constexpr size_t GAME_CODE = 0;
    static constexpr size_t GAME_CODE_LENGTH = 4;
    static constexpr size_t MAKER_CODE = 4;
    static constexpr size_t MAKER_CODE_LENGTH = 2;
    // Game and maker code together, as FindCardFile compares them.
    static constexpr size_t CODES_LENGTH = GAME_CODE_LENGTH + MAKER_CODE_LENGTH;
    static constexpr size_t BANNER_FORMAT = 6;  // file order; the unused 0xFF byte is at 7
    static constexpr size_t UNUSED_BYTE = 7;
    static constexpr size_t FILE_NAME = 8;
    static constexpr size_t FILE_NAME_LENGTH = 32;
    static constexpr size_t MOD_TIME = 40;
    static constexpr size_t ICON_OFFSET = 44;
    static constexpr size_t ICON_FORMATS = 48;
    static constexpr size_t ANIM_SPEEDS = 50;
    static constexpr size_t PERMISSIONS_WORD = 52;
    static constexpr size_t COPY_COUNT = 52;   // file order
    static constexpr size_t PERMISSIONS = 53;  // file order
    static constexpr size_t FIRST_SECTOR = 54;
    static constexpr size_t SECTOR_COUNT = 56;
    static constexpr size_t RESERVED_WORD = 58;
    static constexpr size_t COMMENT_OFFSET = 60;

    std::array<uint8_t, dir_entry_size> bytes{};

    const uint8_t* GameCode() const { return &bytes[GAME_CODE]; }
    const uint8_t* MakerCode() const { return &bytes[MAKER_CODE]; }
    const uint8_t* FileName() const { return &bytes[FILE_NAME]; }
    // Copies at most the field's length; the rest of the field is zero-filled.
    void SetCodes(const char* gameAndMaker, size_t length = CODES_LENGTH) {
        PutField(GAME_CODE, CODES_LENGTH, gameAndMaker, length);
    }
    void SetFileName(const char* name, size_t length) { PutField(FILE_NAME, FILE_NAME_LENGTH, name, length); }

    uint8_t BannerFormat() const { return bytes[BANNER_FORMAT]; }
    void SetBannerFormat(uint8_t v) { bytes[BANNER_FORMAT] = v; }
    void SetUnusedByte(uint8_t v) { bytes[UNUSED_BYTE] = v; }
    uint32_t ModTime() const { return GetLE32(&bytes[MOD_TIME]); }
    uint32_t IconOffset() const {
        return static_cast<uint32_t>(GetBE16(&bytes[ICON_OFFSET])) << 16 | GetLE16(&bytes[ICON_OFFSET + 2]);
    }
    void SetIconOffset(uint32_t v) {
        PutBE16(&bytes[ICON_OFFSET], static_cast<uint16_t>(v >> 16));
        PutLE16(&bytes[ICON_OFFSET + 2], static_cast<uint16_t>(v));
    }
    uint16_t IconFormats() const { return GetLE16(&bytes[ICON_FORMATS]); }
    void SetIconFormats(uint16_t v) { PutLE16(&bytes[ICON_FORMATS], v); }
    uint16_t AnimSpeeds() const { return GetLE16(&bytes[ANIM_SPEEDS]); }
    void SetAnimSpeeds(uint16_t v) { PutLE16(&bytes[ANIM_SPEEDS], v); }
    uint8_t Permissions() const { return bytes[PERMISSIONS]; }
    void SetPermissions(uint8_t v) { bytes[PERMISSIONS] = v; }
    uint8_t CopyCount() const { return bytes[COPY_COUNT]; }
    void SetCopyCount(uint8_t v) { bytes[COPY_COUNT] = v; }

    uint16_t FirstSector() const { return GetLE16(&bytes[FIRST_SECTOR]); }
    uint16_t SectorCount() const { return GetLE16(&bytes[SECTOR_COUNT]); }
    void SetFirstSector(uint16_t v) { PutLE16(&bytes[FIRST_SECTOR], v); }
    void SetSectorCount(uint16_t v) { PutLE16(&bytes[SECTOR_COUNT], v); }
    // The same in both byte orders.
    void SetReserved(uint16_t v) { PutBE16(&bytes[RESERVED_WORD], v); }
    // The lower half of the comment offset: the part that locates the comments.
    uint16_t CommentOffset() const { return GetLE16(&bytes[COMMENT_OFFSET + 2]); }
    // The whole offset: upper half big-endian, lower half in file order.
    void SetCommentOffset(uint32_t v) {
        PutBE16(&bytes[COMMENT_OFFSET], static_cast<uint16_t>(v >> 16));
        PutLE16(&bytes[COMMENT_OFFSET + 2], static_cast<uint16_t>(v));
    }
    bool IsEmpty() const { return FirstSector() == EMPTY_FIRST_SECTOR; }

    static CardDirEntry Filled(uint8_t value) {
        CardDirEntry e;
        e.bytes.fill(value);
        return e;
    }
    // An entry in file byte order read from (at least) 64 bytes, as a ".sav" file holds it.
    static CardDirEntry FromBytes(const uint8_t* from) {
        CardDirEntry e;
        std::copy(from, from + dir_entry_size, e.bytes.begin());
        return e;
    }

private:
    void PutField(size_t at, size_t fieldLength, const char* text, size_t length) {
        std::fill(&bytes[at], &bytes[at] + fieldLength, uint8_t{0});
        std::copy(text, text + std::min(length, fieldLength), &bytes[at]);
    }
};
static_assert(sizeof(CardDirEntry) == dir_entry_size);

// The words stored in a different order off the card. Swapping their bytes converts either way.
CardDirEntry EntryFromCardOrder(const uint8_t* card);
void EntryToCardOrder(const CardDirEntry& entry, uint8_t* card);
// An entry in a directory sector is empty when its first-sector word is 0xFFFF (either order).
inline bool IsEmptyCardEntry(const uint8_t* card) {
    return GetBE16(card + CardDirEntry::FIRST_SECTOR) == 0xFFFF;
}

// (checksum, inverse checksum) of length bytes read as big-endian words; an odd last byte is
// ignored and a sum of exactly 0xFFFF is stored as 0.
std::pair<uint16_t, uint16_t> Checksum(const uint8_t* data, size_t length);
// Whether the stored checksums of a system sector match its contents.
bool HeaderSound(const uint8_t* header);
bool DirectorySound(const uint8_t* directory);
bool TableSound(const uint8_t* table);
// Recompute and store a system sector's checksums.
void StoreHeaderChecksum(uint8_t* header);
void StoreDirectoryChecksum(uint8_t* directory);
void StoreTableChecksum(uint8_t* table);

// True when counter a was stored after counter b. The counters are 16-bit and wrap, so they are
// ordered by serial-number arithmetic: a is newer when it is ahead of b by less than half the
// range. Two counters exactly half the range apart fall back to the plain comparison.
bool CounterNewer(uint16_t a, uint16_t b);
// The newer of two counters by the rule above.
inline uint16_t NewerCounter(uint16_t a, uint16_t b) {
    return CounterNewer(a, b) ? a : b;
}

// Chain checks on the current allocation table of the image store.
bool CheckChain(uint16_t first, uint16_t count);
// The link of a sector in the current table; 0xFFFF for a sector that is not a data sector.
uint16_t GetLink(int32_t sector);

struct FileLocation {
    int32_t sector;
    uint32_t offset;
};
// The sector holding byte offset of the file and the offset inside it. A position past the end
// of the chain gives a sector that is not a data sector.
FileLocation LocateOffset(const CardDirEntry& entry, uint32_t offset);
