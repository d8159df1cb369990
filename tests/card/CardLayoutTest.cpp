// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "card/CardLayout.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/MessageRecorder.h"

// The sum adds big-endian 16-bit words and the inverse adds their complements, both modulo 65536.
// 8188 bytes are 4094 words, and 4094 times 0xFFFF leaves 0xF002. A result of 0xFFFF is stored as
// 0, as the two-byte rows show. An odd last byte is left out: 0x61 0x62 0x63 sums to 0x6162.
TEST(Checksum, KnownValues) {
    struct Case {
        std::vector<uint8_t> data;
        uint16_t sum, inverse;
    } cases[] = {
        {std::vector<uint8_t>(8188, 0xFF), 0xF002, 0x0000},
        {std::vector<uint8_t>(8188, 0x00), 0x0000, 0xF002},
        {{0x00, 0x00}, 0, 0},
        {{0xFF, 0xFF}, 0, 0},
        {{0x61, 0x62, 0x63}, 0x6162, 0x9E9D},
    };
    for (const auto& c : cases) {
        auto [sum, inverse] = Checksum(c.data.data(), c.data.size());
        EXPECT_EQ(sum, c.sum) << c.data.size();
        EXPECT_EQ(inverse, c.inverse) << c.data.size();
    }
}

TEST_F(CardTest, FreshlyFormattedTablesHaveTheKnownChecksums) {
    OpenFormatted();
    const uint8_t* a = CurrentCard().Bytes() + BAT_A_SECTOR * sector_size;
    const uint8_t* b = CurrentCard().Bytes() + BAT_B_SECTOR * sector_size;
    EXPECT_EQ(GetBE16(a), 0x62B9);
    EXPECT_EQ(GetBE16(a + 2), 0x8D49);
    // Table B differs from A only by a counter one higher, so its sum is one more and its inverse
    // one less.
    EXPECT_EQ(GetBE16(b), 0x62BA);
    EXPECT_EQ(GetBE16(b + 2), 0x8D48);
    EXPECT_EQ(GetBE16(a + BAT_FREE), 994);
    // Each second copy is written with the higher counter, so B is current for both the directory
    // and the table.
    EXPECT_EQ(CurrentCard().State().dir_copy, 2u);
    EXPECT_EQ(CurrentCard().State().bat_copy, 4u);
    EXPECT_EQ(CurrentCard().State().search_start, 5);
}

TEST(CardDirEntry, ByteOrdersConvertBothWays) {
    uint8_t card[64];
    // Distinct values in nearly all bytes make a swapped or misplaced byte show up.
    for (int i = 0; i < 64; ++i) card[i] = static_cast<uint8_t>(i + 1);
    card[52] = 0x04;  // permissions
    card[53] = 0x0B;  // copy counter
    card[40] = 1, card[41] = 2, card[42] = 3, card[43] = 4;
    CardDirEntry e = EntryFromCardOrder(card);
    // The two single bytes at 52 and 53 trade places, the 32-bit field at 40 is reversed whole,
    // and the 16-bit fields have their two bytes swapped.
    EXPECT_EQ(e.bytes[52], 0x0B);
    EXPECT_EQ(e.bytes[53], 0x04);
    EXPECT_EQ((std::vector<uint8_t>(&e.bytes[40], &e.bytes[44])), (std::vector<uint8_t>{4, 3, 2, 1}));
    EXPECT_EQ(e.bytes[6], card[7]);
    EXPECT_EQ(e.bytes[7], card[6]);
    // Bytes kept as on the card: codes, name, the high halves of both offsets, the reserved word.
    for (int i : {0, 5, 8, 39, 44, 45, 58, 59, 60, 61}) EXPECT_EQ(e.bytes[i], card[i]) << i;
    // The accessors read the converted entry, yet give the same numbers as a big-endian read of
    // the card's bytes.
    EXPECT_EQ(e.FirstSector(), GetBE16(card + 54));
    EXPECT_EQ(e.SectorCount(), GetBE16(card + 56));
    EXPECT_EQ(e.CommentOffset(), GetBE16(card + 62));
    uint8_t back[64];
    EntryToCardOrder(e, back);
    EXPECT_EQ(0, std::memcmp(back, card, 64));
}

TEST(CardDirEntry, RealSavesReadTheirSizeInFileOrder) {
    for (const auto& f : GciFixtures()) {
        EXPECT_EQ(f.entry.SectorCount() * static_cast<size_t>(sector_size), f.data.size()) << f.fileName;
    }
    // Without this an empty fixture list would pass the loop unnoticed. Other tests also pick
    // saves by index.
    ASSERT_EQ(GciFixtures().size(), 30u);
}

// The distance is taken modulo 65536, so 3 is 5 steps after 0xFFFE and counts as newer. At exactly
// 0x8000 apart both directions are equally far, and the larger number wins.
TEST(CounterNewer, SerialNumberOrder) {
    struct Case {
        uint16_t a, b;
        bool newer;
    } cases[] = {
        {1, 0, true},       {0, 1, false},
        {5, 5, false},      {0, 0xFFFF, true},  // wrapped to 0
        {0xFFFF, 0, false}, {3, 0xFFFE, true},
        {0x7FFF, 0, true},  {0x8000, 0, true},  // half apart: plain
        {0, 0x8000, false}, {0x9000, 0x1000, true},
    };
    for (const auto& c : cases) EXPECT_EQ(CounterNewer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST_F(CardTest, ChainChecks) {
    // Links of a hand-made table: 10 -> 11 -> end, 20 -> 3, 30 -> 1024 (no data sector), 40 -> free.
    std::vector<PlacedFile> none;
    ASSERT_EQ(OpenCopy(BuildForeignCard(none)), Opened(0));
    // The links go straight into the current table of the open image. No checksum is needed, as
    // nothing parses the image again.
    uint8_t* table = CurrentCard().State().system_sectors[CurrentCard().State().bat_copy];
    PutBE16(table + 2 * 10, 11);
    PutBE16(table + 2 * 11, LINK_LAST);
    PutBE16(table + 2 * 20, 3);
    PutBE16(table + 2 * 30, 1024);
    PutBE16(table + 2 * 50, LINK_LAST);
    struct Case {
        uint16_t first, count;
        // The count has to match the length exactly: 10 -> 11 is sound for 2 and not for 1 or 3.
        // Sector 3 is reserved, so it may neither start a chain nor be linked to. A count of 0
        // passes at 11, which ends its chain.
        bool sound;
    } cases[] = {
        {10, 2, true}, {11, 1, true},  {11, 0, true},  {10, 1, false}, {10, 3, false},
        {3, 1, false}, {20, 2, false}, {30, 2, false}, {40, 1, false}, {50, 1, true},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckChain(c.first, c.count), c.sound) << c.first << "/" << c.count;
    // Sectors outside 5 to 1023 answer with the end mark, so code that follows links stops there
    // and doesn't read past the table.
    EXPECT_EQ(GetLink(4), LINK_LAST);
    EXPECT_EQ(GetLink(1024), LINK_LAST);
    EXPECT_EQ(GetLink(10), 11);
}

TEST_F(CardTest, FormatsEmptyDirectoryIsSoundForEveryCounter) {
    // The format's first write is an empty directory whose checksum is worked out, not summed.
    for (uint16_t counter : {0, 1, 2, 0x0FFD, 0x7FFF, 0xFFFE, 0xFFFF}) {
        OpenFormatted();
        // The format raises the counter before using it, so it starts one lower. For 0 the cast
        // wraps it to 0xFFFF.
        CurrentCard().State().update_counter = static_cast<uint16_t>(counter - 1);
        FakeBlockDevice dev(std::vector<uint8_t>(static_cast<size_t>(medium_sector_count) * sector_size));
        dev.powerCutAt = blocks_per_sector;  // keeps only the first sector written
        // The device is attached only after OpenFormatted, so the first sector it sees is the one
        // the second format writes first.
        SetReader(&dev);
        SetWriteThrough(true);
        MessageRecorder rec;
        FormatCard(0);
        // The device lives for one round of the loop, so it has to be detached before it goes
        // away.
        SetReader(nullptr);
        SetWriteThrough(false);
        const uint8_t* dir = dev.medium.data() + DIR_A_SECTOR * sector_size;
        EXPECT_EQ(GetBE16(dir + DIR_COUNTER), counter);
        EXPECT_TRUE(DirectorySound(dir)) << counter;
        CloseImage();
    }
}
