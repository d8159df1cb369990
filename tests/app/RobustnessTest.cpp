// SPDX-License-Identifier: GPL-3.0-or-later
// The windowed program on bad input and at awkward moments: damaged save files, saves with names
// outside ASCII, Exit while a job waits for an answer.
#include <gtest/gtest.h>

#include "ProgramWorld.h"
#include "card/CardFile.h"
#include "saves/PcDatabase.h"

namespace {

std::filesystem::path WriteSaveFile(const std::filesystem::path& folder, const CardSave& s,
                                    const std::string& name) {
    const CardDirEntry entry = SaveEntryFor(s);
    std::vector<uint8_t> data(entry.bytes.begin(), entry.bytes.end());
    const auto sectors = SaveData(s);
    data.insert(data.end(), sectors.begin(), sectors.end());
    SaveNode node;
    node.CreateSaveFile(data.data(), data.size(), folder / name, s.comment1, s.comment2);
    return folder / name;
}

class AppRobustness : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(world.WaitIdle()); }
    std::filesystem::path Outside() {
        const auto p = world.data.Folder() / "outside";
        std::filesystem::create_directories(p);
        return p;
    }
    ProgramWorld world;
};

}  // namespace

// A ".sav" cut short, dropped on its good namesake: refused before the question, the good save
// stays; in the PC browser its tooltip says it is damaged.
TEST_F(AppRobustness, ADamagedSaveFileIsRefusedBeforeAnyQuestionAndMarked) {
    const CardSave good{"GSAM01", "same", "Same", "kept", 3, 0x21};
    world.PlugIn(CardMedium({good}));
    const auto cut = WriteSaveFile(Outside(), {"GSAM01", "same", "Same", "cut", 3, 0x42}, "same.sav");
    std::filesystem::resize_file(cut, 192 + 2 * 8192 + 17);
    std::unique_ptr<QMimeData> drop(FileListData({cut}));
    ASSERT_TRUE(DropOn(world.card, drop.get(), PointOn(world.CardRoot())));
    ASSERT_TRUE(world.WaitIdle());
    EXPECT_EQ(
        world.messages.Texts(),
        (std::vector<std::wstring>{L"the file same.sav is damaged: it holds 2 of the 3 blocks its header "
                                   L"declares"}));
    EXPECT_EQ(world.ReadBack(), QStringList({"Same"}));
    const SaveNode* kept = world.card->Database().FindSave(ChildNamed(world.CardRoot(), "Same"));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(GetCardFileSize(kept->cardIndex), 64 + 3 * 8192);

    std::filesystem::copy_file(cut, world.SavesFolder() / "same.sav");
    FolderNode* saves = world.pc->Database().FolderAt(world.pc->Database().FolderCount() - 1);
    world.pc->RefreshFolder(saves);
    ASSERT_TRUE(WaitUntil([&] { return world.pc->isEnabled() && !world.pc->Busy(); }, 20000));
    ToggleByGlyph(world.pc, world.SavesItem());
    CTreeItem* item = ChildNamed(world.SavesItem(), "Same");
    ASSERT_NE(item, nullptr);
    const QPoint at = PointOn(item);
    EXPECT_TRUE(world.pc->GetToolTipText(at.x(), at.y())
                    .endsWith("the file same.sav is damaged: it holds 2 of the 3 blocks its header declares"))
        << "[" << world.pc->GetToolTipText(at.x(), at.y()).toStdString() << "]";
}
