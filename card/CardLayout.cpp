// SPDX-License-Identifier: GPL-3.0-or-later
#include "card/CardLayout.h"

#include <bit>
#include <cstring>

#include "card/CardImage.h"
#include "card/CardSectors.h"

namespace {
// Word offsets that are 16-bit numbers in both orders (the 32-bit time is handled on its own).
constexpr size_t kSwappedWords[] = {6, 46, 48, 50, 52, 54, 56, 62};

void SwapOrder(const uint8_t* in, uint8_t* out) {
    for (int i = 0; i < dir_entry_size; ++i) out[i] = in[i];
    for (size_t w : kSwappedWords) {
        out[w] = in[w + 1];
        out[w + 1] = in[w];
    }
    for (int i = 0; i < 4; ++i) out[CardDirEntry::MOD_TIME + i] = in[CardDirEntry::MOD_TIME + 3 - i];
}

bool ChecksumMatches(const uint8_t* data, size_t length, const uint8_t* stored) {
    auto [sum, inverse] = Checksum(data, length);
    return GetBE16(stored) == sum && GetBE16(stored + 2) == inverse;
}

void StoreChecksum(const uint8_t* data, size_t length, uint8_t* stored) {
    auto [sum, inverse] = Checksum(data, length);
    PutBE16(stored, sum);
    PutBE16(stored + 2, inverse);
}
}  // namespace

CardDirEntry EntryFromCardOrder(const uint8_t* card) {
    CardDirEntry e;
    SwapOrder(card, e.bytes.data());
    return e;
}

void EntryToCardOrder(const CardDirEntry& entry, uint8_t* card) {
    SwapOrder(entry.bytes.data(), card);
}

static_assert(std::endian::native == std::endian::little, "Checksum reads words little-endian");

// clang refuses clones of a function used before its definition in the same file, and under
// ThreadSanitizer the clones' resolver runs before the sanitizer is ready and crashes at load.
#if defined(__x86_64__) && defined(__has_attribute) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#if __has_attribute(target_clones)
#define TORVELIN_WIDE_ADDS __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef TORVELIN_WIDE_ADDS
#define TORVELIN_WIDE_ADDS
#endif

// Every open and every change sums whole sectors: where the processor has wider adds, use them.
TORVELIN_WIDE_ADDS std::pair<uint16_t, uint16_t> Checksum(const uint8_t* data, size_t length) {
    // The inverse sum is (0xFFFF - w) per word, that is words * 0xFFFF - sum, modulo 65536.
    // Summed as native 16-bit loads, which the compiler does many at a time; the two byte
    // halves are then put back in big-endian order.
    size_t words = length / 2;
    uint32_t first = 0, second = 0;
    for (size_t i = 0; i < words; ++i) {
        uint16_t v;
        std::memcpy(&v, data + 2 * i, 2);
        first += v & 0xFF;  // data[2i] on a little-endian load: the word's high byte
        second += v >> 8;
    }
    uint32_t sum = (first << 8) + second;
    auto checksum = static_cast<uint16_t>(sum);
    auto inverse = static_cast<uint16_t>(static_cast<uint32_t>(words) * 0xFFFFu - sum);
    if (checksum == 0xFFFF)
        checksum = 0;
    if (inverse == 0xFFFF)
        inverse = 0;
    return {checksum, inverse};
}

bool HeaderSound(const uint8_t* h) {
    return ChecksumMatches(h, HEADER_CHECKED_LENGTH, h + HEADER_CHECKED_LENGTH);
}
bool DirectorySound(const uint8_t* d) {
    return ChecksumMatches(d, DIR_CHECKED_LENGTH, d + DIR_CHECKSUM);
}
bool TableSound(const uint8_t* t) {
    return ChecksumMatches(t + BAT_CHECKED_FROM, sector_size - BAT_CHECKED_FROM, t + BAT_CHECKSUM);
}
void StoreHeaderChecksum(uint8_t* h) {
    StoreChecksum(h, HEADER_CHECKED_LENGTH, h + HEADER_CHECKED_LENGTH);
}
void StoreDirectoryChecksum(uint8_t* d) {
    StoreChecksum(d, DIR_CHECKED_LENGTH, d + DIR_CHECKSUM);
}
void StoreTableChecksum(uint8_t* t) {
    StoreChecksum(t + BAT_CHECKED_FROM, sector_size - BAT_CHECKED_FROM, t);
}

bool CounterNewer(uint16_t a, uint16_t b) {
    auto ahead = static_cast<uint16_t>(a - b);
    if (ahead == 0x8000)
        return a > b;
    return ahead != 0 && ahead < 0x8000;
}

namespace {
// The open card's sectors, or the 8 MiB card's with none open. The card is looked up once by the
// callers below, which run for every link of every chain.
int32_t CardSectors(const CardImageState& card) {
    return card.sector_count ? static_cast<int32_t>(card.sector_count) : sector_count;
}
}  // namespace

bool IsDataSector(int32_t sector) {
    return IsDataSectorOf(sector, CardSectors(CurrentCard().State()));
}

uint16_t GetLink(int32_t sector) {
    const CardImageState& card = CurrentCard().State();
    if (!IsDataSectorOf(sector, CardSectors(card)) || card.bat_copy == 0)
        return LINK_LAST;
    return ConstTableView(card.system_sectors[card.bat_copy]).Link(sector);
}

bool CheckChain(uint16_t first, uint16_t count) {
    if (count == 0)
        count = 1;
    const CardImageState& card = CurrentCard().State();
    if (card.bat_copy == 0)
        return false;
    const ConstTableView table(card.system_sectors[card.bat_copy]);
    const int32_t sectors = CardSectors(card);
    int32_t s = first;
    if (!IsDataSectorOf(s, sectors))
        return false;
    for (uint32_t i = 1; i < count; ++i) {
        s = table.Link(s);
        if (!IsDataSectorOf(s, sectors))
            return false;
    }
    return table.Link(s) == LINK_LAST;
}

FileLocation LocateOffset(const CardDirEntry& entry, uint32_t offset) {
    int32_t sector = entry.FirstSector();
    while (offset >= static_cast<uint32_t>(sector_size)) {
        sector = GetLink(sector);
        offset -= sector_size;
    }
    return {sector, offset};
}
