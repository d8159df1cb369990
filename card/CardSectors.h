// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Typed views of the card's system sectors: the header (sector 0), a directory copy (sectors 1
// and 2) and an allocation-table copy (sectors 3 and 4). Each view names the sector's fields over
// its 8192 bytes in card byte order; a view over const bytes only reads.
#include <cstdint>
#include <type_traits>

#include "card/CardLayout.h"

template <typename Byte>
class BasicHeaderView {
public:
    static constexpr bool kWritable = !std::is_const_v<Byte>;
    explicit BasicHeaderView(Byte* sector) : p(sector) {}
    Byte* Bytes() const { return p; }

    uint16_t Encoding() const { return GetBE16(p + HEADER_ENCODING); }
    void SetEncoding(uint16_t v) const requires kWritable { PutBE16(p + HEADER_ENCODING, v); }
    // The card's size in megabits (sectors_per_mbit sectors each).
    uint16_t SizeMbit() const { return GetBE16(p + HEADER_SIZE_MBIT); }
    void SetSizeMbit(uint16_t v) const requires kWritable { PutBE16(p + HEADER_SIZE_MBIT, v); }
    bool Sound() const { return HeaderSound(p); }
    void StoreChecksum() const requires kWritable { StoreHeaderChecksum(p); }

private:
    Byte* p;
};

template <typename Byte>
class BasicDirectoryView {
public:
    static constexpr bool kWritable = !std::is_const_v<Byte>;
    explicit BasicDirectoryView(Byte* sector) : p(sector) {}
    Byte* Bytes() const { return p; }

    // Entry index (0-126) in card byte order.
    Byte* Entry(int32_t index) const { return p + static_cast<size_t>(index) * dir_entry_size; }
    bool EntryEmpty(int32_t index) const { return IsEmptyCardEntry(Entry(index)); }
    CardDirEntry EntryInFileOrder(int32_t index) const { return EntryFromCardOrder(Entry(index)); }
    void SetEntry(int32_t index, const CardDirEntry& entry) const requires kWritable {
        EntryToCardOrder(entry, Entry(index));
    }

    uint16_t Counter() const { return GetBE16(p + DIR_COUNTER); }
    void SetCounter(uint16_t v) const requires kWritable { PutBE16(p + DIR_COUNTER, v); }
    bool Sound() const { return DirectorySound(p); }
    void StoreChecksum() const requires kWritable { StoreDirectoryChecksum(p); }

private:
    Byte* p;
};

template <typename Byte>
class BasicTableView {
public:
    static constexpr bool kWritable = !std::is_const_v<Byte>;
    explicit BasicTableView(Byte* sector) : p(sector) {}
    Byte* Bytes() const { return p; }

    uint16_t Counter() const { return GetBE16(p + BAT_COUNTER); }
    uint16_t FreeSectors() const { return GetBE16(p + BAT_FREE); }
    uint16_t LastAllocated() const { return GetBE16(p + BAT_LAST_ALLOCATED); }
    // The link of a data sector (5-1023): the next sector of its chain, LINK_FREE or LINK_LAST.
    uint16_t Link(int32_t sector) const { return GetBE16(p + 2 * sector); }
    void SetCounter(uint16_t v) const requires kWritable { PutBE16(p + BAT_COUNTER, v); }
    void SetFreeSectors(uint16_t v) const requires kWritable { PutBE16(p + BAT_FREE, v); }
    void SetLastAllocated(uint16_t v) const requires kWritable { PutBE16(p + BAT_LAST_ALLOCATED, v); }
    void SetLink(int32_t sector, uint16_t link) const requires kWritable { PutBE16(p + 2 * sector, link); }
    bool Sound() const { return TableSound(p); }
    void StoreChecksum() const requires kWritable { StoreTableChecksum(p); }

private:
    Byte* p;
};

using HeaderView = BasicHeaderView<uint8_t>;
using ConstHeaderView = BasicHeaderView<const uint8_t>;
using DirectoryView = BasicDirectoryView<uint8_t>;
using ConstDirectoryView = BasicDirectoryView<const uint8_t>;
using TableView = BasicTableView<uint8_t>;
using ConstTableView = BasicTableView<const uint8_t>;
