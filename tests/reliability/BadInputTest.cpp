// SPDX-License-Identifier: GPL-3.0-or-later
// Bad input the catalogue names where no subsystem's own test shows it whole: ".sav" files cut
// short or too big for any card, a full directory reached from ".sav" files, and update counters
// carried across their wrap by real operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "card/CardFile.h"
#include "card/CardImage.h"
#include "platform/Codepage.h"
#include "saves/SaveNode.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TempFolder.h"
#include "transfer/AddSaveToCard.h"

namespace {
class BadInput : public CardTest {};

// A ".sav" file of size bytes: the magic, a made-up entry from byte 128 that declares the given
// blocks, then data bytes.
std::filesystem::path WriteSaveOfSize(const TempFolder& dir, const std::string& name, size_t size,
                                      uint16_t declared = 1) {
    std::vector<uint8_t> bytes(size, 0x5C);
    std::memset(bytes.data(), 0, std::min<size_t>(size, 128));
    std::memcpy(bytes.data(), "KORALGC_SAVE", 12);
    GciFile f = MadeUpSave(name, declared, 0);
    if (size > 128)
        std::memcpy(bytes.data() + 128, f.entry.bytes.data(), std::min<size_t>(size - 128, 64));
    auto path = dir / (name + ".sav");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(size));
    return path;
}

// Stamps the counters into the four system sectors of the open image and opens it again.
void SetCounters(uint16_t dirA, uint16_t dirB, uint16_t batA, uint16_t batB) {
    uint8_t* s = CurrentCard().Bytes();
    PutBE16(s + DIR_A_SECTOR * sector_size + DIR_COUNTER, dirA);
    PutBE16(s + DIR_B_SECTOR * sector_size + DIR_COUNTER, dirB);
    PutBE16(s + BAT_A_SECTOR * sector_size + BAT_COUNTER, batA);
    PutBE16(s + BAT_B_SECTOR * sector_size + BAT_COUNTER, batB);
    StoreDirectoryChecksum(s + DIR_A_SECTOR * sector_size);
    StoreDirectoryChecksum(s + DIR_B_SECTOR * sector_size);
    StoreTableChecksum(s + BAT_A_SECTOR * sector_size);
    StoreTableChecksum(s + BAT_B_SECTOR * sector_size);
    ASSERT_TRUE(ReopenImage().Ok());
}
}  // namespace

// Files cut short anywhere, up to the end of their data, or longer than the blocks they declare,
// are damaged: refused with a message that names them and says how much they hold, nothing
// allocated. A save bigger than the card's free space, or than the card, is refused as lacking
// space.
TEST_F(BadInput, TruncatedAndOversizedSaveFiles) {
    // Cut inside the entry: what the header declares cannot be read.
    auto cutInEntry = [](size_t bytes) {
        return L" is damaged: it ends after " + std::to_wstring(bytes) +
               L" bytes, inside the 192 bytes of its header and entry";
    };
    const std::wstring cut129 = cutInEntry(129), cut160 = cutInEntry(160), cut191 = cutInEntry(191);
    const std::wstring noData = L" is damaged: it holds 0 of the 1 blocks its header declares";
    const std::wstring byteBeyond = L" is damaged: it holds 1 byte beyond the 1 block its header declares";
    const std::wstring blockBeyond =
        L" is damaged: it holds 8192 bytes beyond the 1 block its header declares";
    const std::wstring noSpace = L"Error - could not add the file %s, not enough free space.";
    struct Case {
        const char* name;
        size_t size;
        bool valid;
        bool added;
        const std::wstring* message;
        uint16_t declared = 1;
    } cases[] = {
        {"header-only", 128, false, false, nullptr},
        {"one-entry-byte", 129, true, false, &cut129},
        {"half-entry", 160, true, false, &cut160},
        {"entry-but-one", 191, true, false, &cut191},
        {"entry-only", 192, true, false, &noData},
        {"one-data-byte", 193, true, false, &noData},
        {"block-but-one-byte", 192 + sector_size - 1, true, false, &noData},
        {"one-block", 192 + sector_size, true, true, nullptr},
        // Taken whole, either would go onto the card as a save of 2 blocks.
        {"one-block-and-a-byte", 192 + sector_size + 1, true, false, &byteBeyond},
        {"two-blocks-declaring-one", 192 + 2 * sector_size, true, false, &blockBeyond},
        {"more-than-free", 192 + size_t(995) * sector_size, true, false, &noSpace, 995},
        {"more-than-a-card", 192 + size_t(1100) * sector_size, true, false, &noSpace, 1100},
    };
    TempFolder dir("reliability");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenFormatted();
        SetMediumSectors(medium_sector_count);
        MessageRecorder messages;
        SaveNode save(WriteSaveOfSize(dir, c.name, c.size, c.declared));
        ASSERT_EQ(save.IsValidSaveFile(), c.valid);
        if (!c.valid)
            continue;
        AddResult result = AddResult::BadSector;
        EXPECT_EQ(AddSaveToCard(&save, &result), c.added);
        const std::wstring file = Utf8ToWide(std::string(c.name) + ".sav");
        if (c.added) {
            const int32_t sectors = int32_t((c.size - 192 + sector_size - 1) / sector_size);
            EXPECT_EQ(GetFileCount(), 2);
            EXPECT_EQ(GetFreeSectors(), 994 - sectors);
            std::vector<uint8_t> back(size_t(GetCardFileSize(1)));
            ASSERT_EQ(ReadCardFile(1, back.data()), int32_t(back.size()));
            EXPECT_EQ(back[64], 0x5C);
            EXPECT_TRUE(std::all_of(back.begin() + 64 + std::streamoff(c.size - 192), back.end(),
                                    [](uint8_t b) { return b == 0; }))
                << "the rest of the last sector is zero";
            EXPECT_TRUE(messages.Texts().empty());
            continue;
        }
        EXPECT_EQ(GetFileCount(), 1);
        EXPECT_EQ(GetFreeSectors(), 994);
        EXPECT_EQ(GetUsableFreeSectors(), 994);
        std::wstring expected = *c.message;
        if (size_t at = expected.find(L"%s"); at != std::wstring::npos)
            expected.replace(at, 2, file);
        else
            expected = L"the file " + file + expected;
        EXPECT_EQ(messages.Texts(), std::vector<std::wstring>{expected});
    }
}

// A card with 127 files: one more ".sav" is refused with the message and the card stays as it
// was; a namesake still replaces its file.
TEST_F(BadInput, ASaveOntoADirectoryOf127Files) {
    OpenFormatted();
    for (int i = 0; i < 126; ++i) {
        ASSERT_EQ(Add(MadeUpSave("F" + std::to_string(i), 1, uint8_t(i))), AddResult::Added);
        ASSERT_EQ(GetFileCount(), i + 2);
    }
    TempFolder dir("reliability");
    MessageRecorder messages;
    SaveNode extra(WriteSaveOfSize(dir, "extra", 192 + sector_size));
    AddResult result = AddResult::BadSector;
    EXPECT_FALSE(AddSaveToCard(&extra, &result));
    EXPECT_EQ(result, AddResult::DirFull);
    EXPECT_EQ(messages.Texts(),
              std::vector<std::wstring>{
                  L"Error - could not add the file extra.sav, too many files already exist."});
    EXPECT_EQ(GetFileCount(), 127);
    EXPECT_EQ(GetFreeSectors(), 994 - 126);

    messages.Clear();
    SaveNode namesake(WriteSaveOfSize(dir, "F7", 192 + 2 * sector_size, 2));
    EXPECT_TRUE(AddSaveToCard(&namesake, &result));
    EXPECT_EQ(result, AddResult::Added);
    EXPECT_EQ(GetFileCount(), 127);
    EXPECT_TRUE(messages.Texts().empty());
}

// Update counters near the top of their range: adds and deletes carry them across the wrap,
// and after every step the card, opened afresh from its bytes, shows exactly what was done.
TEST_F(BadInput, CountersCarriedAcrossTheWrapKeepEveryChange) {
    struct Start {
        uint16_t dirA, dirB, batA, batB;
    } starts[] = {
        {0xFFFC, 0xFFFD, 0xFFFC, 0xFFFD},  // B current, the wrap two updates away
        {0xFFFF, 0xFFFE, 0xFFFE, 0xFFFF},  // A directory and B table current, at the top
        {0x0000, 0xFFFF, 0xFFFF, 0x0000},  // just wrapped: A directory (0) is newer than B
    };
    for (const Start& start : starts) {
        SCOPED_TRACE(start.dirA);
        OpenFormatted();
        SetCounters(start.dirA, start.dirB, start.batA, start.batB);
        std::vector<std::string> expected;
        for (int step = 0; step < 8; ++step) {
            if (step % 3 == 2) {
                ASSERT_TRUE(DeleteCardFile(GetFileCount() - 1));
                expected.pop_back();
            } else {
                std::string name = "W" + std::to_string(step);
                ASSERT_EQ(Add(MadeUpSave(name, uint16_t(1 + step % 2), uint8_t(step))), AddResult::Added);
                expected.push_back(name);
            }
            // The card as another read of it would see it.
            ASSERT_TRUE(OpenCopy(ImageBytes()).Ok()) << "step " << step;
            CardState state = ReadCardState();
            EXPECT_EQ(state.size(), expected.size() + 1) << "step " << step;
            for (const std::string& name : expected) EXPECT_EQ(state.count("GTST01" + name), 1u) << name;
        }
    }
}
