// SPDX-License-Identifier: GPL-3.0-or-later
// A drop onto the card that cannot fit is refused before anything is written.
#include <gtest/gtest.h>

#include "ProgramWorld.h"

namespace {

// The tests drive a whole program through its card view: plug in a medium, drop a file, wait until
// idle, then check the messages and the card. Each test gets a new world, so no card or message
// carries over.
class CardDropFitTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(world.WaitIdle()); }
    // A ".sav" of the given blocks outside the data folder.
    std::filesystem::path Sav(const CardSave& s) {
        const std::filesystem::path dir = world.data.Folder() / "outside";
        std::filesystem::create_directories(dir);
        const CardDirEntry entry = SaveEntryFor(s);
        std::vector<uint8_t> data(entry.bytes.begin(), entry.bytes.end());
        const auto sectors = SaveData(s);
        data.insert(data.end(), sectors.begin(), sectors.end());
        SaveNode node;
        // The two comment lines are passed beside the buffer, and the path returned below must
        // match the one written here.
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
    // The answer is set before the drop because the question comes up while the drop is handled.
    world.messages.Answer({IDYES});
    const auto replacement = Sav({"GBIG01", "big", "Big again", "", static_cast<uint16_t>(freeBlocks + 10)});
    std::unique_ptr<QMimeData> drop(FileListData({replacement}));
    ASSERT_TRUE(DropOn(world.card, drop.get(), PointOn(world.CardRoot())));
    // The card and the messages are checked only once the work the drop started has ended.
    ASSERT_TRUE(world.WaitIdle());
    ASSERT_EQ(world.messages.Texts().size(), 1u);
    EXPECT_EQ(world.messages.Texts()[0].rfind(L"The save Big again already exists", 0), 0u);
    // A single title read back shows that the new save took the old one's place instead of being
    // added beside it.
    EXPECT_EQ(world.ReadBack(), QStringList({"Big again"}));
}

TEST_F(CardDropFitTest, AFullDirectoryRefusesANewSave) {
    std::vector<CardSave> many;
    for (int i = 0; i < dir_entry_count - 1; ++i)
        many.push_back({"GMNY01", "save" + std::to_string(i), "Save " + std::to_string(i), "", 1});
    world.PlugIn(CardMedium(many));
    // Confirms that the directory really is full; otherwise the drop could succeed and the test
    // would prove nothing about the limit.
    ASSERT_EQ(GetFileCount(), dir_entry_count) << "with the system file";
    const auto fresh = Sav({"GNEW01", "fresh", "Fresh", "", 1});
    std::unique_ptr<QMimeData> drop(FileListData({fresh}));
    ASSERT_TRUE(DropOn(world.card, drop.get(), PointOn(world.CardRoot())));
    ASSERT_TRUE(world.WaitIdle());
    // Comparing the whole list also shows that no question was asked before the refusal.
    EXPECT_EQ(
        world.messages.Texts(),
        std::vector<std::wstring>{
            L"The saves do not fit on the card and nothing was written: needs 1 more file, 0 free of 127."});
    EXPECT_EQ(ChildNamed(world.CardRoot(), "Fresh"), nullptr);
}

}  // namespace
