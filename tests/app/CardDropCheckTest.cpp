// The questions and the refusal of a drop onto the card, asked before anything is written.
#include <gtest/gtest.h>

#include "ProgramWorld.h"
#include "app/CardDropCheck.h"
#include "card/CardFile.h"

namespace {

constexpr uint32_t kDay = 24 * 3600;

// The four rows cover each outcome: nothing differs, blocks only, date only, and both. The last
// two also swap which save is newer, since the wording depends on the direction.
TEST(CardDropCheck, OverwriteQuestionNamesBothSavesAndWhatDiffers) {
    struct Case {
        SaveSummary card, dropped;
        std::wstring differs;
    };
    const Case cases[] = {
        {{L"Zelda", 3, kDay}, {L"Zelda new", 3, kDay}, L"Same blocks and date."},
        {{L"Zelda", 3, kDay}, {L"Zelda new", 5, kDay}, L"Differs in: blocks."},
        {{L"Zelda", 1, kDay}, {L"Zelda new", 1, 2 * kDay}, L"Differs in: date (the dropped save is newer)."},
        {{L"Zelda", 2, 2 * kDay},
         {L"Zelda new", 1, kDay},
         L"Differs in: blocks, date (the save on the card is newer)."},
    };
    for (const Case& c : cases) {
        const std::wstring q = CardOverwriteQuestion(c.card, c.dropped);
        SCOPED_TRACE(testing::Message() << QString::fromStdWString(q).toStdString());
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // the question opens with this text. It names the dropped save, not the one it replaces.
        EXPECT_EQ(
            q.rfind(L"The save Zelda new already exists, would you like to overwrite the current entry?", 0),
            0u);
        EXPECT_NE(q.find(L"On the card: Zelda - " + std::to_wstring(c.card.blocks)), std::wstring::npos);
        EXPECT_NE(q.find(L"Dropped: Zelda new - " + std::to_wstring(c.dropped.blocks)), std::wstring::npos);
        // The comparison takes the tail of the question, so nothing may follow the difference.
        EXPECT_EQ(q.substr(q.size() - c.differs.size()), c.differs);
    }
    // Times are seconds from the start of 2000: 86400 + 3600 + 120 is one day, one hour and two
    // minutes on, hence 2000-01-02 01:02.
    EXPECT_NE(
        CardOverwriteQuestion({L"A", 1, kDay + 3600 + 120}, {L"B", 2, 0}).find(L"saved 2000-01-02 01:02"),
        std::wstring::npos);
}

TEST(CardDropCheck, RefusalGivesTheNumbers) {
    // Each pair holds blocks, then files; the need comes first, then what is free. Here 57 blocks
    // exceed 12 while 1 file fits in 100, so only blocks are named.
    EXPECT_EQ(CardFitRefusal({57, 1}, {12, 100}),
              L"The saves do not fit on the card and nothing was written: needs 57 blocks, 12 free.");
    EXPECT_EQ(
        CardFitRefusal({2, 3}, {12, 1}),
        L"The saves do not fit on the card and nothing was written: needs 3 more files, 1 free of 127.");
    // A need equal to what is free still fits, and an empty string means no refusal.
    EXPECT_EQ(CardFitRefusal({12, 1}, {12, 1}), L"");
    EXPECT_EQ(CardFitRefusal({-3, 0}, {0, 0}), L"") << "a replacement that frees blocks fits";
}

class CardDropFitTest : public ::testing::Test {
protected:
    // Runs before the world is destroyed, so work still going on in it ends first.
    void TearDown() override { EXPECT_TRUE(world.WaitIdle()); }
    // A ".sav" of the given blocks outside the data folder.
    std::filesystem::path Sav(const CardSave& s) {
        const std::filesystem::path dir = world.data.Folder() / "outside";
        std::filesystem::create_directories(dir);
        // The file's bytes are the save's directory entry followed directly by its data sectors.
        const CardDirEntry entry = SaveEntryFor(s);
        std::vector<uint8_t> data(entry.bytes.begin(), entry.bytes.end());
        const auto sectors = SaveData(s);
        data.insert(data.end(), sectors.begin(), sectors.end());
        SaveNode node;
        node.CreateSaveFile(data.data(), data.size(), dir / (s.fileName + ".sav"), s.comment1, s.comment2);
        return dir / (s.fileName + ".sav");
    }
    ProgramWorld world;
};

// A namesake that replaces a big save needs only the blocks beyond the ones it frees.
TEST_F(CardDropFitTest, AReplacementCountsTheBlocksItFrees) {
    world.PlugIn(CardMedium({{"GBIG01", "big", "Big", "", 980}}));
    const int freeBlocks = GetUsableFreeSectors();
    ASSERT_GT(freeBlocks, 5);
    world.messages.Answer({IDYES});
    // Ten blocks more than are free, so counting its full size would refuse it. With 14 free it
    // would take 24 blocks, and 24 - 980 is a net need of -956. The game code and file name match
    // the save on the card; only the title differs.
    const auto replacement = Sav({"GBIG01", "big", "Big again", "", static_cast<uint16_t>(freeBlocks + 10)});
    std::unique_ptr<QMimeData> drop(FileListData({replacement}));
    ASSERT_TRUE(DropOn(world.card, drop.get(), PointOn(world.CardRoot())));
    ASSERT_TRUE(world.WaitIdle());
    // One message means that the overwrite question came and no refusal followed it.
    ASSERT_EQ(world.messages.Texts().size(), 1u);
    EXPECT_EQ(world.messages.Texts()[0].rfind(L"The save Big again already exists", 0), 0u);
    EXPECT_EQ(world.ReadBack(), QStringList({"Big again"}));
}

TEST_F(CardDropFitTest, AFullDirectoryRefusesANewSave) {
    std::vector<CardSave> many;
    // One entry is left for the system file. The saves are one block each with distinct file
    // names, so entries run out and none replaces another.
    for (int i = 0; i < dir_entry_count - 1; ++i)
        many.push_back({"GMNY01", "save" + std::to_string(i), "Save " + std::to_string(i), "", 1});
    world.PlugIn(CardMedium(many));
    ASSERT_EQ(GetFileCount(), dir_entry_count) << "with the system file";
    const auto fresh = Sav({"GNEW01", "fresh", "Fresh", "", 1});
    std::unique_ptr<QMimeData> drop(FileListData({fresh}));
    // The drop counts as taken even though the save is refused; the refusal arrives as a message.
    ASSERT_TRUE(DropOn(world.card, drop.get(), PointOn(world.CardRoot())));
    ASSERT_TRUE(world.WaitIdle());
    EXPECT_EQ(
        world.messages.Texts(),
        std::vector<std::wstring>{
            L"The saves do not fit on the card and nothing was written: needs 1 more files, 0 free of 127."});
    EXPECT_EQ(ChildNamed(world.CardRoot(), "Fresh"), nullptr);
}

}  // namespace
