// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fstream>

#include "card/CardFile.h"
#include "card/CardFormat.h"
#include "platform/Codepage.h"
#include "saves/SaveNode.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TempFolder.h"
#include "transfer/AddSaveToCard.h"

namespace {
// A ".sav" file of a save: header, entry in file byte order, data.
std::filesystem::path WriteSav(const TempFolder& dir, const GciFile& f, const std::string& fileName) {
    std::vector<uint8_t> body(f.entry.bytes.begin(), f.entry.bytes.end());
    body.insert(body.end(), f.data.begin(), f.data.end());
    SaveNode node;
    EXPECT_TRUE(node.CreateSaveFile(body.data(), body.size(), dir / fileName, "long", "save"));
    return dir / fileName;
}
}  // namespace

TEST_F(CardTest, AddsRealSavesFromSavFiles) {
    TempFolder dir;
    OpenFormatted();
    for (const auto& f : GciFixtures()) {
        SaveNode node(WriteSav(dir, f, f.fileName + ".sav"));
        AddResult r = AddResult::BadSector;
        ASSERT_TRUE(AddSaveToCard(&node, &r)) << f.fileName;
        EXPECT_EQ(r, AddResult::Added);
    }
    CardState state = ReadCardState();
    for (const auto& f : GciFixtures()) {
        const auto& got = state[KeyOf(f.entry)];
        ASSERT_EQ(got.size(), 64 + f.data.size());
        EXPECT_TRUE(std::equal(f.data.begin(), f.data.end(), got.begin() + 64)) << f.fileName;
    }
}

TEST_F(CardTest, AddSaveToCardRefusalsAndMessages) {
    TempFolder dir;
    OpenFormatted();
    MessageRecorder rec;
    // No data sector: refused, nothing allocated.
    GciFile empty = MadeUpSave("EMPTY", 1, 0);
    empty.data.clear();
    SaveNode tiny(WriteSav(dir, empty, "tiny.sav"));
    AddResult r = AddResult::BadSector;
    EXPECT_FALSE(AddSaveToCard(&tiny, &r));
    EXPECT_EQ(GetFreeSectors(), 994);
    EXPECT_EQ(GetFileCount(), 1);
    ASSERT_EQ(rec.Texts().size(), 1u);
    EXPECT_NE(rec.Texts()[0].find(L"tiny.sav"), std::wstring::npos);

    // Not enough space names the save.
    rec.Clear();
    SaveNode big(WriteSav(dir, MadeUpSave("BIG", 995, 1), "big.sav"));
    EXPECT_FALSE(AddSaveToCard(&big, &r));
    EXPECT_EQ(r, AddResult::NoSpace);
    EXPECT_EQ(rec.Texts(),
              std::vector<std::wstring>{L"Error - could not add the file big.sav, not enough free space."});

    // A write failure shows its text and counts as done, as the transfer expects.
    rec.Clear();
    FakeBlockDevice dev(std::vector<uint8_t>(static_cast<size_t>(medium_sector_count) * sector_size));
    dev.failCommandAt = 2;  // the system file sector goes first, then the data
    SetReader(&dev);
    SetWriteThrough(true);
    SaveNode one(WriteSav(dir, MadeUpSave("ONE", 1, 1), "one.sav"));
    EXPECT_TRUE(AddSaveToCard(&one, &r));
    EXPECT_EQ(r, AddResult::WriteData);
    EXPECT_EQ(rec.Texts(), (std::vector<std::wstring>{L"WriteSector(5) = CAU9382::WriteBlocks() CSW",
                                                      L"TV_FATAL_WRITE_WRITE_SECTOR"}));
    EXPECT_EQ(GetFileCount(), 1);
    EXPECT_EQ(GetFreeSectors(), 994);
}

// A save file with the system file's identity is refused by name before anything is written,
// the system file's sector included.
TEST_F(CardTest, ASystemFileSaveIsRefusedByNameAndWritesNothing) {
    TempFolder dir;
    OpenFormatted();
    FakeBlockDevice dev(std::vector<uint8_t>(static_cast<size_t>(medium_sector_count) * sector_size));
    SetReader(&dev);
    SetWriteThrough(true);
    MessageRecorder rec;
    SaveNode node(WriteSav(dir, MadeUpSave("TORVELIN.SYS", 25, 0x69, "D3GCXX"), "sys.sav"));
    AddResult r = AddResult::Added;
    EXPECT_FALSE(AddSaveToCard(&node, &r));
    EXPECT_EQ(r, AddResult::SystemFile);
    EXPECT_EQ(rec.Texts(),
              std::vector<std::wstring>{Utf8ToWide((dir / "sys.sav").string()) +
                                        L" is a card's system file, which is never copied onto a card"});
    EXPECT_TRUE(dev.SectorsWritten().empty());
    EXPECT_EQ(GetFileCount(), 1);
}

TEST_F(CardTest, AnAddWritesItsDataTheSystemFileAndFourSystemSectors) {
    TempFolder dir;
    OpenFormatted();
    FakeBlockDevice dev(std::vector<uint8_t>(static_cast<size_t>(medium_sector_count) * sector_size));
    SetReader(&dev);
    SetWriteThrough(true);
    GciFile three = MadeUpSave("THREE", 3, 1);
    SaveNode node(WriteSav(dir, three, "three.sav"));
    ASSERT_TRUE(AddSaveToCard(&node));
    // Tables before directories; in each pair the changed copy last.
    EXPECT_EQ(dev.SectorsWritten(), (std::vector<int32_t>{999, 5, 6, 7, 4, 3, 2, 1}));
    dev.blocks.clear();
    WriteSystemFileSector();
    ASSERT_TRUE(DeleteCardFile(SlotOf(three.entry)));
    // Directories before tables.
    EXPECT_EQ(dev.SectorsWritten(), (std::vector<int32_t>{999, 1, 2, 3, 4}));
}
