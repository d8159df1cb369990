// SPDX-License-Identifier: GPL-3.0-or-later
// Cards of every size, 4 to 128 Mbit: formatted with the header's size field, filled with the
// real saves, emptied in part and filled again, every chain within the card.
#include <gtest/gtest.h>

#include <set>

#include "CardTestSupport.h"
#include "card/CardRescue.h"
#include "card/SystemFile.h"

namespace {

struct SizeCase {
    int32_t sectors;
    int32_t freeAfterFormat;
};

// The 8 MiB card is the adapter's: its system file keeps the sectors the medium lacks.
const SizeCase kSizes[] = {{64, 59}, {128, 123}, {256, 251}, {512, 507}, {1024, 994}, {2048, 2043}};

// Every file's chain lies within the card and no sector is in two chains; the table's free count
// is what the chains leave.
void ExpectSoundChains(int32_t sectors) {
    std::set<int32_t> used;
    for (int32_t slot = 0; slot < GetFileCount(); ++slot) {
        CardDirEntry e;
        ASSERT_EQ(GetDirEntry(slot, e), 1);
        int32_t s = e.FirstSector();
        for (uint32_t k = 0; k < e.SectorCount(); ++k) {
            ASSERT_GE(s, first_data_sector);
            ASSERT_LT(s, sectors);
            EXPECT_TRUE(used.insert(s).second) << "sector " << s << " twice";
            s = GetLink(s);
        }
        EXPECT_EQ(s, LINK_LAST);
    }
    EXPECT_EQ(GetFreeSectors(), sectors - first_data_sector - static_cast<int32_t>(used.size()));
    EXPECT_EQ(GetUsableFreeSectors(), GetFreeSectors());
    std::vector<uint8_t> image(CurrentCard().Bytes(),
                               CurrentCard().Bytes() + static_cast<size_t>(sectors) * sector_size);
    EXPECT_TRUE(AnalyseCard(image).Sound());
}

// Adds every real save that fits; one that does not leaves the card as it was.
int AddAllThatFit() {
    int added = 0;
    for (const GciFile& f : GciFixtures()) {
        std::vector<uint8_t> before(CurrentCard().View().begin(), CurrentCard().View().end());
        AddResult r = AddCardFile(f.entry, f.data.data(), static_cast<uint32_t>(f.data.size()));
        if (r == AddResult::NoSpace) {
            EXPECT_EQ(std::vector<uint8_t>(CurrentCard().View().begin(), CurrentCard().View().end()), before)
                << f.fileName;
            continue;
        }
        EXPECT_EQ(r, AddResult::Added) << f.fileName;
        ++added;
    }
    return added;
}

TEST_F(CardTest, CardsOfEverySizeFormatFillEmptyAndRefill) {
    for (const SizeCase& c : kSizes) {
        SCOPED_TRACE(c.sectors);
        SetMediumSectors(c.sectors);
        OpenImage(NewCardImage(0, c.sectors), c.sectors);
        ASSERT_EQ(FormatCard(0), 1);
        EXPECT_EQ(GetSectorCount(), c.sectors);
        EXPECT_EQ(GetFreeSectors(), c.freeAfterFormat);
        EXPECT_EQ(GetFileCount(), c.sectors == sector_count ? 1 : 0);
        EXPECT_EQ(GetBE16(CurrentCard().Bytes() + HEADER_SIZE_MBIT), c.sectors / 16);
        EXPECT_TRUE(HeaderSound(CurrentCard().Bytes()));

        const int added = AddAllThatFit();
        EXPECT_GT(added, 0);
        ExpectSoundChains(c.sectors);
        // Room is counted on this card: a save of one block more than is free never fits.
        GciFile tooBig = MadeUpSave("too big", static_cast<uint16_t>(GetFreeSectors() + 1), 0x77);
        EXPECT_EQ(Add(tooBig), AddResult::NoSpace);

        // Every other save goes, then as many as fit come back.
        for (int32_t slot = GetFileCount() - 1; slot >= 0; slot -= 2) {
            CardDirEntry e;
            GetDirEntry(slot, e);
            if (IsSystemFileEntry(e))
                continue;
            ASSERT_TRUE(DeleteCardFile(slot));
        }
        ExpectSoundChains(c.sectors);
        AddAllThatFit();
        ExpectSoundChains(c.sectors);

        // The card opens again from its bytes, with the same saves.
        const int32_t files = GetFileCount();
        std::vector<uint8_t> bytes = ImageBytes(CurrentCard().State().image_size);
        std::unique_ptr<uint8_t[]> copy = NewCardImage(bytes.size(), c.sectors);
        std::copy(bytes.begin(), bytes.end(), copy.get());
        EXPECT_EQ(OpenImage(std::move(copy), c.sectors), Opened(files));
        ExpectSoundChains(c.sectors);
    }
}

TEST_F(CardTest, AnImageOpenedAgainKeepsItsSize) {
    OpenImage(NewCardImage(0, 256), 256);
    ASSERT_EQ(FormatCard(1), 1);
    EXPECT_EQ(ReopenImage(), Opened(0));
    EXPECT_EQ(GetSectorCount(), 256);
    EXPECT_EQ(GetFreeSectors(), 251);
    // A different image without a size is the 8 MiB card's.
    OpenImage(NewCardImage());
    EXPECT_EQ(GetSectorCount(), sector_count);
}

}  // namespace
