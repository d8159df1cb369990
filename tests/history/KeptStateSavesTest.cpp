// SPDX-License-Identifier: GPL-3.0-or-later
// The saves of a kept state, read from its bytes: whole saves only, byte-exact.
#include <gtest/gtest.h>

#include <algorithm>

#include "card/CardTexts.h"
#include "history/KeptStateSaves.h"
#include "tests/card/CardTestSupport.h"

namespace {
// Three real saves; the middle one's chain runs into a system block.
std::vector<uint8_t> StateWithADamagedSave() {
    const auto& g = GciFixtures();
    std::vector<uint8_t> img =
        BuildForeignCard({{g[0].entry, g[0].data, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, 0},
                          {g[1].entry, g[1].data, {30, 31, 32}, 1},
                          {g[9].entry, g[9].data, {40, 41, 42, 43, 44}, 2}});
    for (int32_t t : {BAT_A_SECTOR, BAT_B_SECTOR}) {
        uint8_t* table = &img[static_cast<size_t>(t) * sector_size];
        PutBE16(table + 2 * 31, 2);
        StoreTableChecksum(table);
    }
    return img;
}

// The entry as the save file holds it: the first block is the card's own.
bool SameEntry(CardDirEntry a, CardDirEntry b) {
    for (CardDirEntry* e : {&a, &b})
        std::fill_n(e->bytes.begin() + CardDirEntry::FIRST_SECTOR, 2, uint8_t{0});
    return a.bytes == b.bytes;
}
}  // namespace

TEST(KeptStateSavesTest, OffersTheWholeSavesByteExactAndLeavesTheDamagedOneOut) {
    const auto& g = GciFixtures();
    ASSERT_EQ(g[0].data.size(), 15u * sector_size);
    ASSERT_EQ(g[9].data.size(), 5u * sector_size);
    std::vector<uint8_t> img = StateWithADamagedSave();
    std::vector<KeptSave> saves = KeptStateSaves(img);
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[0].dirIndex, 0);
    EXPECT_EQ(saves[1].dirIndex, 2);
    EXPECT_EQ(saves[0].blocks, 15);
    EXPECT_TRUE(SameEntry(saves[0].entry, g[0].entry));
    EXPECT_TRUE(SameEntry(saves[1].entry, g[9].entry));
    EXPECT_TRUE(KeptSaveData(img, saves[0]) == g[0].data);
    EXPECT_TRUE(KeptSaveData(img, saves[1]) == g[9].data);
}

TEST(KeptStateSavesTest, ASaveNoLongerInTheStateGivesNothing) {
    const auto& g = GciFixtures();
    std::vector<uint8_t> img = StateWithADamagedSave();
    KeptSave first = KeptStateSaves(img).front();
    // Another save in the same directory slot.
    std::vector<uint8_t> other = BuildForeignCard({{g[2].entry, g[2].data, {5}, 0}});
    EXPECT_TRUE(KeptSaveData(other, first).empty());
    EXPECT_TRUE(KeptSaveData({}, first).empty());
    KeptSave damaged{1, g[1].entry, 3};
    EXPECT_TRUE(KeptSaveData(img, damaged).empty());
}

TEST(KeptStateSavesTest, CommentLinesAreTakenAsTheCardsExtractionStoresThem) {
    const auto& g = GciFixtures();
    std::vector<uint8_t> img = StateWithADamagedSave();
    KeptSave save = KeptStateSaves(img).front();
    std::vector<uint8_t> data = KeptSaveData(img, save);
    // A control byte shows as a space, a line without an end keeps 31 bytes.
    const size_t at = save.entry.CommentOffset();
    data[at] = 0x07;
    std::fill_n(data.begin() + at + comment_line_size, comment_line_size, uint8_t{'x'});
    auto [line1, line2] = KeptSaveLines(save, data);
    EXPECT_EQ(line1[0], ' ');
    EXPECT_EQ(line1.substr(1), std::string(reinterpret_cast<const char*>(&g[0].data[at + 1])).substr(0, 30));
    EXPECT_EQ(line2, std::string(31, 'x'));
    // Data that ends before its lines gives empty lines.
    auto [none1, none2] = KeptSaveLines(save, std::span<const uint8_t>(data.data(), at));
    EXPECT_TRUE(none1.empty() && none2.empty());
}
