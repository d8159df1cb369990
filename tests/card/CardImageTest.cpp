// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "card/CardImage.h"
#include "card/SystemFile.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/MessageRecorder.h"

namespace {
// Three real saves at directory indexes 0, 5 and 9, the middle one fragmented.
std::vector<PlacedFile> ThreeSaves() {
    // The indexes 0, 5 and 9 become slots 0, 1 and 2, and the files use 1 + 3 + 2 = 6 sectors. The
    // tests below rely on these numbers.
    const auto& g = GciFixtures();
    return {
        {g[2].entry, g[2].data, {700}, 0},           // 1 sector
        {g[1].entry, g[1].data, {30, 12, 800}, 5},   // 3 sectors, out of order
        {g[13].entry, g[13].data, {1010, 1011}, 9},  // 2 sectors above 999
    };
}

// The copy is given by its sector, 1 or 2. The checksum covers the counter, so it has to be stored
// again after the change, or the copy would be turned down as unsound whatever its counter says.
void SetDirCounter(std::vector<uint8_t>& img, int copy, uint16_t counter, bool resum = true) {
    uint8_t* d = &img[static_cast<size_t>(copy) * sector_size];
    PutBE16(d + DIR_COUNTER, counter);
    if (resum)
        StoreDirectoryChecksum(d);
}
}  // namespace

TEST_F(CardTest, OpenNullWithNothingOpenChangesNothing) {
    // Opening null is not an error: the outcome is that of a card with no files. The queries
    // answer -1 instead, which keeps "nothing open" apart from "empty".
    EXPECT_EQ(OpenImage(nullptr), Opened(0));
    EXPECT_EQ(GetFileCount(), -1);
    EXPECT_EQ(GetFreeSectors(), -1);
    EXPECT_EQ(GetSectorCount(), -1);
    EXPECT_EQ(GetSectorSize(), -1);
    MessageRecorder rec;
    uint8_t sector[sector_size] = {};
    EXPECT_EQ(WriteSector(sector, 5), -1);
    EXPECT_EQ(rec.Texts(), std::vector<std::wstring>{L"pFlatImage == NULL"});
}

TEST_F(CardTest, ParsesEntriesIntoPackedSlotsWithTheirIndexes) {
    ASSERT_EQ(OpenCopy(BuildForeignCard(ThreeSaves())), Opened(3));
    EXPECT_EQ(GetSlotDirIndex(0), 0);
    EXPECT_EQ(GetSlotDirIndex(1), 5);
    EXPECT_EQ(GetSlotDirIndex(2), 9);
    CardDirEntry e;
    ASSERT_EQ(GetDirEntry(1, e), 1);
    EXPECT_EQ(e.FirstSector(), 30);
    EXPECT_EQ(e.SectorCount(), 3);
    // Three files give slots 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(GetDirEntry(3, e), 0);
    EXPECT_EQ(GetDirEntry(-1, e), 0);
    // The card has 1024 sectors, of which 5 are reserved, and the three saves take 6 of the other
    // 1019.
    EXPECT_EQ(GetFreeSectors(), 1019 - 6);
    // The fragmented file reads back in chain order, byte for byte.
    CardState state = ReadCardState();
    EXPECT_EQ(std::vector<uint8_t>(state[KeyOf(GciFixtures()[1].entry)].begin() + 64,
                                   state[KeyOf(GciFixtures()[1].entry)].end()),
              GciFixtures()[1].data);
}

TEST_F(CardTest, ReopeningTheOpenBufferReparsesIt) {
    ASSERT_EQ(OpenCopy(BuildForeignCard(ThreeSaves())), Opened(3));
    uint8_t* same = CurrentCard().Bytes();
    // Empty entry 9 in both directory copies of the image itself.
    for (int copy : {1, 2}) {
        // Both copies are edited, so it does not matter which one the parser picks. Without a new
        // checksum neither would be accepted.
        uint8_t* d = same + copy * sector_size;
        std::memset(d + 9 * 64, 0xFF, 64);
        StoreDirectoryChecksum(d);
    }
    EXPECT_EQ(ReopenImage(), Opened(2));
    // The image is parsed where it lies, so pointers into the buffer stay good across a reopen.
    EXPECT_EQ(CurrentCard().Bytes(), same);
}

// Soundness comes before age: an unsound copy is out however new it is, and counters decide only
// between two sound ones. With no sound copy the chosen one is 0, which is no directory sector.
TEST_F(CardTest, ChoosesTheCopies) {
    struct Case {
        const char* what;
        uint16_t a, b;
        bool breakA, breakB, wrongInverseOnly;
        uint32_t dirCopy;
        OpenOutcome result;
    } cases[] = {
        {"equal counters choose B", 5, 5, false, false, false, 2, Opened(3)},
        {"higher counter wins", 8, 5, false, false, false, 1, Opened(3)},
        {"newer but unsound falls back", 7, 3, true, false, false, 2, Opened(3)},
        {"a wrong inverse alone is unsound", 7, 3, true, false, true, 2, Opened(3)},
        {"counter wrapped to 0 is newer", 0, 0xFFFF, false, false, false, 1, Opened(3)},
        {"both unsound", 7, 3, true, true, false, 0, {OpenResult::BadDirectory}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> img = BuildForeignCard(ThreeSaves());
        // The counters are set before the damage because setting them stores a new checksum, which
        // would hide it.
        SetDirCounter(img, 1, c.a);
        SetDirCounter(img, 2, c.b);
        if (c.breakA) {
            uint8_t* d = &img[sector_size];
            // The checksum is two words, the sum and its inverse, and this flips one bit in the
            // second. The other branch changes a byte inside the entries and leaves both words as
            // they were.
            if (c.wrongInverseOnly)
                d[DIR_CHECKSUM + 3] ^= 1;
            else
                d[100] ^= 0x55;
        }
        if (c.breakB)
            img[2 * sector_size + 100] ^= 0x55;
        EXPECT_EQ(OpenCopy(img), c.result);
        EXPECT_EQ(CurrentCard().State().dir_copy, c.dirCopy);
    }
}

TEST_F(CardTest, UpdateCounterIsTheNewestAcrossAWrap) {
    // The counters are those of directories A and B, then tables A and B. 0xFFFF is the largest
    // number, but the 0 of table B comes after it, so the next change has to count on from 0.
    std::vector<uint8_t> img = BuildForeignCard(ThreeSaves(), 0xFFFE, 0xFFFF, 0xFFFF, 0);
    ASSERT_EQ(OpenCopy(img), Opened(3));
    EXPECT_EQ(CurrentCard().State().bat_copy, 4u);  // table B wrapped to 0
    EXPECT_EQ(static_cast<uint16_t>(CurrentCard().State().update_counter), 0);
    // The next change is stored as 1 and 2, so it is again the newest after reopening.
    ASSERT_TRUE(DeleteCardFile(0));
    std::vector<uint8_t> after = ImageBytes();
    ASSERT_EQ(OpenCopy(after), Opened(2));
    // A delete numbers the directory first and the table second, the reverse of an add. Both are
    // read through the copies chosen on reopening, so the old 0xFFFF copies must have lost to 1
    // and 2.
    EXPECT_EQ(GetBE16(CurrentCard().State().system_sectors[CurrentCard().State().dir_copy] + DIR_COUNTER), 1);
    EXPECT_EQ(GetBE16(CurrentCard().State().system_sectors[CurrentCard().State().bat_copy] + BAT_COUNTER), 2);
}

TEST_F(CardTest, BrokenChainsAndTablesAreReported) {
    std::vector<PlacedFile> files = ThreeSaves();
    {
        std::vector<uint8_t> img = BuildForeignCard(files);
        // Either table could be the one chosen, so both get the same broken link and a matching
        // checksum. The tables then pass as sound and only the chain check can object.
        for (int t : {3, 4}) {
            uint8_t* bat = &img[static_cast<size_t>(t) * sector_size];
            PutBE16(bat + 2 * 1011, 0);  // slot 2 ends in a free sector
            StoreTableChecksum(bat);
        }
        // The outcome carries the file count and the slot with the broken chain. The card stays
        // open all the same, so its other files can still be reached.
        EXPECT_EQ(OpenCopy(img), (OpenOutcome{OpenResult::BrokenChain, 3, 2}));
        EXPECT_NE(CurrentCard().Bytes(), nullptr);
        EXPECT_EQ(GetFileCount(), 3);
    }
    {
        std::vector<uint8_t> img = BuildForeignCard(files);
        // Here the checksums are left alone, so both tables fail before any chain is looked at.
        img[3 * sector_size + 100] ^= 1;
        img[4 * sector_size + 100] ^= 1;
        EXPECT_EQ(OpenCopy(img), OpenOutcome{OpenResult::BadTable});
    }
}

TEST_F(CardTest, WriteSectorRefusesAndWritesThroughInDeviceBlocks) {
    OpenFormatted();
    MessageRecorder rec;
    std::vector<uint8_t> sector(sector_size, 0xAB);
    // Sectors run from 0 to 1023, so the count itself is already out of range.
    EXPECT_EQ(WriteSector(sector.data(), 1024), -1);
    EXPECT_EQ(WriteSector(sector.data(), -1), -1);
    EXPECT_EQ(rec.Texts(), (std::vector<std::wstring>{L"sector > currentImage.sector_count", L"sector < 0"}));

    FakeBlockDevice dev(std::vector<uint8_t>(static_cast<size_t>(medium_sector_count) * sector_size));
    SetReader(&dev);
    EXPECT_EQ(WriteSector(sector.data(), 998), 0);
    EXPECT_TRUE(dev.commands.empty()) << "write-through is off";
    EXPECT_EQ(CurrentCard().Bytes()[998 * sector_size], 0xAB);

    SetWriteThrough(true);
    EXPECT_EQ(WriteSector(sector.data(), 999), 0);
    // A sector is 16 blocks of 512 bytes and goes out in commands of at most 8. Sector 999 starts
    // at block 999 * 16 = 15984.
    EXPECT_EQ(dev.commands, (std::vector<FakeBlockDevice::Command>{{15984, 8}, {15992, 8}}));
    EXPECT_EQ(dev.medium[999 * sector_size + 511], 0xAB);

    // A table's first block, with its counter and checksums, goes last.
    dev.commands.clear();
    EXPECT_EQ(WriteSector(sector.data(), BAT_A_SECTOR), 0);
    // Table A is sector 3, blocks 48 to 63. Holding back block 48 means that a write cut short
    // leaves the old counter and checksums there, which don't vouch for the new links.
    EXPECT_EQ(dev.commands, (std::vector<FakeBlockDevice::Command>{{49, 8}, {57, 7}, {48, 1}}));
}

TEST_F(CardTest, AReaderFailureIsShownWithTheSector) {
    OpenFormatted();
    MessageRecorder rec;
    FakeBlockDevice dev(std::vector<uint8_t>(static_cast<size_t>(medium_sector_count) * sector_size));
    // Commands count from 0, so the first 8 blocks get through and the second command fails.
    dev.failCommandAt = 1;
    SetReader(&dev);
    SetWriteThrough(true);
    std::vector<uint8_t> sector(sector_size, 0x5A);
    EXPECT_EQ(WriteSector(sector.data(), 1), -1);
    EXPECT_EQ(rec.Texts(), std::vector<std::wstring>{L"WriteSector(1) = CAU9382::WriteBlocks() CSW"});
    // The image is changed before the device is written, so after a failure the two differ and -1
    // does not mean that nothing happened.
    EXPECT_EQ(CurrentCard().Bytes()[sector_size], 0x5A) << "the image holds the new data";
    EXPECT_EQ(dev.blocks.size(), 8u) << "the blocks before the failure stay written";
}
