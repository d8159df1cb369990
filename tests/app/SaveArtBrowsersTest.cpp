// SPDX-License-Identifier: GPL-3.0-or-later
// Saves shown as their owners know them in both browsers: their own icons, animated at the
// console's timing, banners in the tooltips, Japanese texts in Japanese.
#include <gtest/gtest.h>

#include "ProgramWorld.h"
#include "card/CardFile.h"
#include "card/CardFormat.h"
#include "card/CardImage.h"
#include "controls/CTreeIconAnimator.h"

namespace {
const char kLuigi[] = "01-GLME-LUIGI_MANSION_SAVEDATA_v3_00.gci";
const char kJapanese[] = "01-GAEJ-DobutsunomoriE_F_SAVE.gci";
const char kZelda[] = "01-D43E-ZELDA_00.gci";

std::vector<uint8_t> RealCardMedium() {
    return CardMediumWith({kLuigi, kJapanese, kZelda});
}

class SaveArtBrowsersTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(world.WaitIdle()); }
    ProgramWorld world;
};
}  // namespace

TEST_F(SaveArtBrowsersTest, CardSavesShowTheirOwnAnimatedIconsAndBanners) {
    std::vector<uint8_t> medium = RealCardMedium();
    world.PlugIn(medium);
    ASSERT_EQ(ChildLabels(world.CardRoot()),
              QStringList({"Luigi's Mansion", "Zelda: Ocarina of Time", "どうぶつの森ｅ＋"}));
    world.card->grab();  // the rows are drawn, and take their icons

    CTreeItem* luigi = ChildNamed(world.CardRoot(), "Luigi's Mansion");
    ASSERT_TRUE(world.card->HasItemIcon(luigi));
    EXPECT_FALSE(world.card->HasItemIcon(world.CardRoot()));
    // Eight frames of speed 3 played ping-pong: 14 steps of 12 ticks, then round again.
    const CTreeIconAnimator& icons = world.card->IconAnimator();
    EXPECT_EQ(icons.FrameAt(luigi, 12 * 13), 13);
    EXPECT_EQ(icons.FrameAt(luigi, 12 * 14), 0);
    EXPECT_TRUE(WaitUntil([&] { return icons.IsRunning(); }, 5000)) << "animated rows on screen animate";

    // The tip: the banner above the lines of today, and what the entry says of the save.
    const QPoint onLuigi = PointOn(luigi);
    const QString tip = world.card->GetToolTipText(onLuigi.x(), onLuigi.y());
    EXPECT_EQ(tip,
              "Luigi's Mansion\r\nLast saved on 10/13\r\nSize 24k (3 Blocks)\r\nGame: GLME01 (USA)\r\n"
              "Date: 2002-10-13 17:26 UTC\r\nPermissions: public");
    const QImage banner = world.card->GetToolTipImage(onLuigi.x(), onLuigi.y());
    EXPECT_EQ(banner.size(), QSize(96, 32));
    // The Japanese save: its own texts, an icon, no banner.
    CTreeItem* japanese = ChildNamed(world.CardRoot(), "どうぶつの森ｅ＋");
    EXPECT_TRUE(world.card->HasItemIcon(japanese));
    const QPoint onJapanese = PointOn(japanese);
    EXPECT_TRUE(world.card->GetToolTipText(onJapanese.x(), onJapanese.y())
                    .startsWith("どうぶつの森ｅ＋\r\nファミコンのセーブデータ\r\n"));
    EXPECT_TRUE(world.card->GetToolTipImage(onJapanese.x(), onJapanese.y()).isNull());

    // Nothing animates while the window is hidden.
    world.dlg->hide();
    EXPECT_TRUE(WaitUntil([&] { return !icons.IsRunning(); }, 5000));
}

TEST_F(SaveArtBrowsersTest, PcSavesShowTheirOwnIconsAndConvertedOnesTheSkinsPicture) {
    RealSave(kZelda).WriteSav(world.SavesFolder() / "zelda.sav");
    RealSave(kJapanese).WriteSav(world.SavesFolder() / "mori.sav");
    WriteFile(world.SavesFolder() / "notes.txt", std::vector<uint8_t>(100, 'x'));
    ASSERT_TRUE(
        SaveNode::ConvertForeignFile(world.SavesFolder() / "notes.txt", world.SavesFolder() / "notes.sav"));
    world.pc->RefreshFolder(world.pc->FindFolderOf(world.SavesItem()));
    ASSERT_TRUE(world.WaitIdle());
    CTreeItem* saves = world.SavesItem();
    ToggleByGlyph(world.pc, saves);
    // The Japanese save as it was copied from a card: its lines read in Shift-JIS.
    ASSERT_EQ(ChildLabels(saves), QStringList({"Zelda: Ocarina of Time", "notes.txt", "どうぶつの森ｅ＋"}));
    world.pc->grab();

    CTreeItem* zelda = ChildNamed(saves, "Zelda: Ocarina of Time");
    EXPECT_TRUE(world.pc->HasItemIcon(zelda));
    EXPECT_TRUE(world.pc->HasItemIcon(ChildNamed(saves, "どうぶつの森ｅ＋")));
    EXPECT_FALSE(world.pc->HasItemIcon(ChildNamed(saves, "notes.txt")))
        << "a converted save keeps the skin's picture";
    EXPECT_EQ(world.pc->GetItemImage(ChildNamed(saves, "notes.txt")), 4);

    const QPoint onZelda = PointOn(zelda);
    const QString tip = world.pc->GetToolTipText(onZelda.x(), onZelda.y());
    EXPECT_TRUE(tip.startsWith("Zelda: Ocarina of Time\r\n4/7 Save Data\r\nFile: zelda.sav \r\nSize: "))
        << tip.toStdString();
    EXPECT_TRUE(tip.endsWith(
        "\r\nGame: D43E01 (USA)\r\nDate: 2004-04-07 18:38 UTC\r\nBlocks: 15\r\nPermissions: public"))
        << tip.toStdString();
    EXPECT_EQ(world.pc->GetToolTipImage(onZelda.x(), onZelda.y()).size(), QSize(96, 32));
}
