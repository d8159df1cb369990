// SPDX-License-Identifier: GPL-3.0-or-later
// The first start without a reader: the card area offers a card image and the demo card, as
// clickable text and in its menu; with a card there, its free space stays in view.
#include <gtest/gtest.h>

#include <QLabel>

#include "ProgramWorld.h"
#include "app/CCardManagerApp.h"
#include "platform/Codepage.h"

namespace {

// Takes a program without a reader through the ways a card can come into view and checks the start
// links, the space text and the card tree's rows. The tests emit linkActivated with "open" or
// "demo" in place of a click on the label, then wait until the tree has a root and the card
// browser is no longer busy. A chooser and a menu tracker set by the test answer where a user
// would. Message boxes are collected in world.messages, so a test can show that none came, or
// exactly which. TearDown requires the world to come to rest, so a job still running at the end of
// a test fails it.
class FirstStartTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(world.WaitIdle()); }
    QString SpaceText() const { return world.card->SpaceLabel()->text(); }
    ProgramWorld world;
};

TEST_F(FirstStartTest, WithoutAReaderTheCardAreaOffersAnImageAndTheDemoCard) {
    QLabel* links = world.card->StartLinks();
    ASSERT_NE(links, nullptr);
    EXPECT_TRUE(links->isVisible());
    EXPECT_TRUE(links->text().contains("Open card image…"));
    EXPECT_TRUE(links->text().contains("Try the demo card"));
    EXPECT_TRUE(SpaceText().isEmpty());

    std::vector<QString> offered;
    // The tracker receives the commands instead of a user: it notes their texts and returns 0
    // rather than a command, so the test reads the menu without running an entry.
    SetMenuTracker([&](const std::vector<MenuCommand>& commands) {
        for (const auto& c : commands) offered.push_back(c.text);
        return 0;
    });
    // A right click on the empty tree, below any row.
    SendMouse(world.card, QEvent::MouseButtonPress, QPoint(100, 120), Qt::RightButton, Qt::RightButton);
    // The release names NoButton as still held, since the right button is up by then.
    SendMouse(world.card, QEvent::MouseButtonRelease, QPoint(100, 120), Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(offered, (std::vector<QString>{"Open card image…", "Try the demo card"}));
}

TEST_F(FirstStartTest, OpenCardImageReadsTheChosenFileAndTheLinksGo) {
    const std::filesystem::path image = world.data.Folder() / "my-card.raw";
    WriteFile(image, CardMedium({{"GZLE01", "zelda", "Zelda", "", 3}}));
    int asked = 0;
    // The first call answers with an empty string, as if the user had cancelled; from the second
    // on it gives the image.
    world.dlg->SetCardImageChooser([&](QWidget*) {
        ++asked;
        return asked == 1 ? QString() : QString::fromStdString(image.string());
    });
    QLabel* links = world.card->StartLinks();
    // The chooser is called within the emit, so its count can be checked on the next line without
    // waiting.
    emit links->linkActivated("open");
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(world.dlg->ReaderPresent()) << "nothing chosen, nothing changes";
    emit links->linkActivated("open");
    ASSERT_TRUE(WaitUntil([&] { return world.CardRoot() && !world.card->Busy(); }));
    EXPECT_TRUE(world.dlg->ReaderPresent());
    EXPECT_EQ(ChildLabels(world.CardRoot()), QStringList({"Zelda"}));
    EXPECT_FALSE(links->isVisible());
    // Both figures come from the medium just read, so the check does not depend on the card's
    // size; the total is the sector count less five.
    EXPECT_EQ(SpaceText(),
              QString("%1 of %2 blocks free").arg(GetUsableFreeSectors()).arg(GetMediumSectors() - 5));
    EXPECT_TRUE(world.messages.Texts().empty());
}

TEST_F(FirstStartTest, TryTheDemoCardListsTheSampleCard) {
    if (CCardManagerApp::SampleCardPath().isEmpty())
        GTEST_SKIP() << "no sample card in this build";
    emit world.card->StartLinks()->linkActivated("demo");
    ASSERT_TRUE(WaitUntil([&] { return world.CardRoot() && !world.card->Busy(); }));
    EXPECT_TRUE(world.dlg->ReaderPresent());
    EXPECT_FALSE(ChildLabels(world.CardRoot()).isEmpty());
    // The demo card must lie as a file in the program's own folder once it has been opened.
    EXPECT_TRUE(std::filesystem::exists(g_appFolder / "demo-card.raw"));
    EXPECT_FALSE(world.card->StartLinks()->isVisible());
}

// The free space follows every job: a drop, a delete.
TEST_F(FirstStartTest, TheFreeSpaceStaysInViewAfterEveryJob) {
    world.PlugIn(CardMedium({{"GZLE01", "zelda", "Zelda", "", 3}}));
    const int total = GetMediumSectors() - 5;
    const int before = GetUsableFreeSectors();
    EXPECT_EQ(SpaceText(), QString("%1 of %2 blocks free").arg(before).arg(total));
    EXPECT_FALSE(world.card->StartLinks()->isVisible());

    // The answer is queued first, because the delete asks its question before it starts the job.
    world.messages.Answer({IDYES});
    // Whatever else is selected would be deleted too and spoil the block count, so Zelda has to be
    // the only item.
    world.card->ClearSelection();
    world.card->AddToSelection(ChildNamed(world.CardRoot(), "Zelda"));
    world.card->DeleteSelectedItems();
    ASSERT_TRUE(world.WaitIdle());
    // Zelda was made with 3 blocks: if 10 were free before, the label must now say 13, with the
    // total unchanged.
    EXPECT_EQ(SpaceText(), QString("%1 of %2 blocks free").arg(before + 3).arg(total));

    world.dlg->OnReaderRemoved();
    EXPECT_TRUE(SpaceText().isEmpty());
    EXPECT_TRUE(world.card->StartLinks()->isVisible());
}

// A card image the user cannot write is read and listed as any other; every change to it is
// refused before any question, naming the file and the cause, and the file stays as it was.
TEST_F(FirstStartTest, AReadOnlyCardImageRefusesEveryChangeNamingTheFile) {
    const std::filesystem::path image = world.data.Folder() / "kept-card.raw";
    WriteFile(image, CardMedium({{"GZLE01", "zelda", "Zelda", "", 3}}));
    namespace fs = std::filesystem;
    // This replaces all permission bits, so it has to follow the writing of the image.
    fs::permissions(image, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::vector<uint8_t> before = ReadFileBytes(image);
    world.dlg->SetCardImageChooser([&](QWidget*) { return QString::fromStdString(image.string()); });
    emit world.card->StartLinks()->linkActivated("open");
    ASSERT_TRUE(WaitUntil([&] { return world.CardRoot() && !world.card->Busy(); }));
    EXPECT_EQ(ChildLabels(world.CardRoot()), QStringList({"Zelda"}));
    EXPECT_TRUE(world.messages.Texts().empty());

    // Luigi is not on the card, so a drop that got through would show as a second row in the last
    // check.
    const fs::path save =
        WriteSaveFile(image.parent_path(), {"GLME01", "luigi", "Luigi", "", 1}, "luigi.sav");
    std::unique_ptr<QMimeData> drop(FileListData({save}));
    DropOn(world.card, drop.get(), PointOn(world.CardRoot()));
    ASSERT_TRUE(world.WaitIdle());
    world.card->AddToSelection(ChildNamed(world.CardRoot(), "Zelda"));
    world.card->DeleteSelectedItems();
    ASSERT_TRUE(world.WaitIdle());
    world.card->FormatCardCommand();
    const std::wstring refusal =
        L"Nothing can be written to the card image " + Utf8ToWide(image.string()) + L": Permission denied.";
    // The drop, the delete and the format each give this one text. A question asked before a
    // refusal would be a further entry, so the exact comparison also shows that none was asked.
    EXPECT_EQ(world.messages.Texts(), std::vector<std::wstring>(3, refusal));
    EXPECT_EQ(ReadFileBytes(image), before);
    EXPECT_EQ(ChildLabels(world.CardRoot()), QStringList({"Zelda"}));
}

}  // namespace
