// SPDX-License-Identifier: GPL-3.0-or-later
// A replace on a card without room for both saves: the old save is kept as a ".sav" in the data
// folder until the new one is on the card, and a copy left behind by a cut is offered back.
#include <gtest/gtest.h>

#include <fstream>

#include "card/CardFile.h"
#include "platform/Codepage.h"
#include "platform/Globals.h"
#include "saves/SaveNode.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TempFolder.h"
#include "transfer/AddSaveToCard.h"
#include "transfer/KeptSaves.h"

namespace fs = std::filesystem;

namespace {
std::filesystem::path WriteSav(const TempFolder& dir, const GciFile& f, const std::string& fileName) {
    std::vector<uint8_t> body(f.entry.bytes.begin(), f.entry.bytes.end());
    body.insert(body.end(), f.data.begin(), f.data.end());
    SaveNode node;
    EXPECT_TRUE(node.CreateSaveFile(body.data(), body.size(), dir / fileName, "long", "save"));
    return dir / fileName;
}

// The kept copies, of every card.
size_t FilesIn(const fs::path& folder) {
    std::error_code ec;
    size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         ++it)
        n += it->is_regular_file() ? 1 : 0;
    return n;
}

// The data folder is a temporary one for each test.
class KeptSavesTest : public CardTest {
protected:
    void SetUp() override {
        previous = g_appFolder;
        g_appFolder = data.Path();
    }
    void TearDown() override {
        g_appFolder = previous;
        CardTest::TearDown();
    }
    // A card whose free space is 2 sectors beside a 4-sector save "replaced".
    void FillAround(const GciFile& old) {
        OpenFormatted();
        SetMediumSectors(medium_sector_count);
        ASSERT_EQ(Add(old), AddResult::Added);
        ASSERT_EQ(Add(MadeUpSave("filler", static_cast<uint16_t>(GetUsableFreeSectors() - 2), 0x11)),
                  AddResult::Added);
    }
    // The replace the tests are about: without a word, the newer save takes the old one's place.
    void ReplaceOldWithNewer() {
        SaveNode save(WriteSav(data, newer, "newer.sav"));
        MessageRecorder rec;
        AddResult r = AddResult::BadSector;
        ASSERT_TRUE(AddSaveToCard(&save, &r));
        EXPECT_EQ(r, AddResult::Added);
        EXPECT_TRUE(rec.Texts().empty());
        EXPECT_EQ(ReadCardState().at(KeyOf(old.entry)).size(), dir_entry_size + newer.data.size());
    }
    TempFolder data{"kept"};
    fs::path previous;
    const GciFile old = MadeUpSave("replaced", 4, 0x5A);
    const GciFile newer = [this] {
        GciFile f = old;
        f.data.assign(5 * static_cast<size_t>(sector_size), 0xA5);
        f.entry.SetSectorCount(5);
        return f;
    }();
};
}  // namespace

TEST_F(KeptSavesTest, AReplaceWithoutRoomLeavesNoCopyOnceTheNewSaveIsOn) {
    FillAround(old);
    ReplaceOldWithNewer();
    EXPECT_EQ(FilesIn(KeptSaves::DefaultFolder()), 0u) << "the kept copy is removed";
    EXPECT_TRUE(fs::is_directory(data / "Kept"));
}

TEST_F(KeptSavesTest, ACopyLeftByACutIsOfferedAndPutBack) {
    FillAround(old);
    // The replace got as far as taking the old save off the card.
    KeptSaves kept;
    std::vector<uint8_t> file(static_cast<size_t>(GetCardFileSize(SlotOf(old.entry))));
    ASSERT_GE(ReadCardFile(SlotOf(old.entry), file.data()), 0);
    ASSERT_TRUE(kept.Keep(old.entry, file));
    ASSERT_TRUE(DeleteCardFile(SlotOf(old.entry)));
    ASSERT_EQ(SlotOf(old.entry), -1);

    auto orphans = kept.FindOrphans();
    ASSERT_EQ(orphans.size(), 1u);
    EXPECT_EQ(orphans[0].file, kept.PathFor(old.entry));
    EXPECT_EQ(orphans[0].name, L"replaced (GTST01)");
    EXPECT_NE(KeptCopyNotice(orphans[0]).find(Utf8ToWide(orphans[0].file.string())), std::wstring::npos);

    // No: the copy stays and is offered again at the next read.
    std::vector<std::wstring> asked;
    auto no = [&](const std::wstring& q) {
        asked.push_back(q);
        return false;
    };
    EXPECT_EQ(OfferKeptSaves(kept, no), 0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], PutBackQuestion(orphans[0]));
    EXPECT_TRUE(fs::exists(orphans[0].file));

    // Yes: the save is back with its data and the copy is gone.
    MessageRecorder rec;
    EXPECT_EQ(OfferKeptSaves(kept, [](const std::wstring&) { return true; }), 1);
    int32_t slot = SlotOf(old.entry);
    ASSERT_GE(slot, 0);
    std::vector<uint8_t> back(static_cast<size_t>(GetCardFileSize(slot)));
    ASSERT_GE(ReadCardFile(slot, back.data()), 0);
    EXPECT_TRUE(std::equal(old.data.begin(), old.data.end(), back.begin() + dir_entry_size));
    EXPECT_FALSE(fs::exists(orphans[0].file));
    EXPECT_TRUE(kept.FindOrphans().empty());
}

TEST_F(KeptSavesTest, ACopyOfASaveTheCardStillHoldsIsRemovedUnasked) {
    FillAround(old);
    KeptSaves kept;
    std::vector<uint8_t> file(static_cast<size_t>(GetCardFileSize(SlotOf(old.entry))));
    ASSERT_GE(ReadCardFile(SlotOf(old.entry), file.data()), 0);
    ASSERT_TRUE(kept.Keep(old.entry, file));  // the cut came before the old save left the card
    EXPECT_TRUE(kept.FindOrphans().empty());
    EXPECT_FALSE(fs::exists(kept.PathFor(old.entry)));
}

// A kept copy already in the card's folder (the only copy of an earlier save of that name, left
// by a cut, or another program's replace under way) is never written over or removed by a later
// replace of a save of the same name. Before, the later copy took its name and was then removed
// with it.
TEST_F(KeptSavesTest, AnEarlierKeptCopyOfTheSameNameSurvivesALaterReplace) {
    FillAround(old);
    GciFile before = old;
    before.data.assign(4 * static_cast<size_t>(sector_size), 0x33);
    std::vector<uint8_t> earlier(before.entry.bytes.begin(), before.entry.bytes.end());
    earlier.insert(earlier.end(), before.data.begin(), before.data.end());
    ASSERT_TRUE(KeptSaves().Keep(before.entry, earlier));
    const fs::path earlierFile = KeptSaves().PathFor(old.entry);
    const std::vector<uint8_t> earlierBytes = ReadBytes(earlierFile);
    ASSERT_FALSE(earlierBytes.empty());

    ReplaceOldWithNewer();
    EXPECT_EQ(ReadBytes(earlierFile), earlierBytes);
    EXPECT_EQ(FilesIn(KeptSaves::DefaultFolder()), 1u) << "this replace's own copy is removed";
}

// A copy left by a cut on one card is neither offered on another card (Yes would put it there)
// nor removed by it, even when that card holds the same save; its own card still gets it back.
// A copy kept before copies named their card is offered on any card, as it was.
TEST_F(KeptSavesTest, ACopyIsOfferedOnItsOwnCardOnly) {
    FillAround(old);
    const std::vector<uint8_t> withSave = ImageBytes();
    KeptSaves kept;
    std::vector<uint8_t> file(static_cast<size_t>(GetCardFileSize(SlotOf(old.entry))));
    ASSERT_GE(ReadCardFile(SlotOf(old.entry), file.data()), 0);
    ASSERT_TRUE(kept.Keep(old.entry, file));
    ASSERT_TRUE(DeleteCardFile(SlotOf(old.entry)));
    const std::vector<uint8_t> afterCut = ImageBytes();
    const fs::path copy = kept.PathFor(old.entry);
    const std::vector<uint8_t> copyBytes = ReadBytes(copy);
    ASSERT_FALSE(copyBytes.empty());
    // Another card: the same but for the serial number in its header.
    auto otherCard = [](std::vector<uint8_t> image) {
        image[0] ^= 0xFF;
        return image;
    };
    std::vector<std::wstring> asked;
    auto yes = [&](const std::wstring& q) {
        asked.push_back(q);
        return true;
    };

    for (const auto& [what, image] : {std::pair{"without the save", otherCard(afterCut)},
                                      std::pair{"holding the same save", otherCard(withSave)}}) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(OpenCopy(image).Ok());
        const CardState before = ReadCardState();
        EXPECT_EQ(OfferKeptSaves(kept, yes), 0);
        EXPECT_TRUE(asked.empty());
        EXPECT_EQ(ReadCardState(), before);
        EXPECT_EQ(ReadBytes(copy), copyBytes) << "the other card's copy stays whole";
    }

    ASSERT_TRUE(OpenCopy(afterCut).Ok());
    const auto orphans = kept.FindOrphans();
    ASSERT_EQ(orphans.size(), 1u);
    EXPECT_EQ(orphans[0].file, copy);

    // Kept before copies named their card: in the Kept folder itself.
    const fs::path unnamed = KeptSaves::DefaultFolder() / copy.filename();
    fs::rename(copy, unnamed);
    ASSERT_TRUE(OpenCopy(otherCard(afterCut)).Ok());
    EXPECT_EQ(OfferKeptSaves(kept, yes), 1);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find(Utf8ToWide(unnamed.string())), std::wstring::npos);
    EXPECT_GE(SlotOf(old.entry), 0);
    EXPECT_FALSE(fs::exists(unnamed));
}

TEST_F(KeptSavesTest, NoCopyNoReplace) {
    FillAround(old);
    const CardState before = ReadCardState();
    // The data folder cannot take the copy: a file stands where its Kept folder would be.
    std::ofstream(data / "Kept") << "in the way";
    SaveNode save(WriteSav(data, newer, "newer.sav"));
    MessageRecorder rec;
    AddResult r = AddResult::BadSector;
    EXPECT_FALSE(AddSaveToCard(&save, &r));
    EXPECT_EQ(r, AddResult::Keep);
    ASSERT_EQ(rec.Texts().size(), 1u);
    EXPECT_NE(rec.Texts()[0].find(L"no copy of the old save could be kept"), std::wstring::npos);
    EXPECT_NE(rec.Texts()[0].find(Utf8ToWide((data / "Kept").string())), std::wstring::npos);
    EXPECT_EQ(ReadCardState(), before);
}
