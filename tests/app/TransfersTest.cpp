// SPDX-License-Identifier: GPL-3.0-or-later
// The transfer jobs at their edges: a full card, failed extractions, volumes that go while a job
// uses them, the program ending in the middle of a card read, and the naming rules.
#include <gtest/gtest.h>

#include <QCursor>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ProgramWorld.h"
#include "controls/CMessageBox.h"
#include "controls/MessageBoxHandler.h"
#include "res/StringTable.h"

namespace {

// Free data sectors of a freshly formatted card on the adapter's medium.
int32_t FreeSectorsOfEmptyCard() {
    SetReader(nullptr);
    SetMediumSectors(medium_sector_count);
    OpenImage(NewCardImage());
    FormatCard(0);
    const int32_t free = GetUsableFreeSectors();
    CloseImage();
    return free;
}

TEST(TransferNaming, PercentAndSavExtension) {
    const struct {
        unsigned i, n;
        int percent;
    } percents[] = {{0, 4, 0}, {1, 4, 25}, {3, 4, 75}, {1, 3, 33}, {2, 3, 66}, {0, 0, 0}};
    for (const auto& p : percents) EXPECT_EQ(PercentOf(p.i, p.n), p.percent) << p.i << "/" << p.n;

    const struct {
        const char* in;
        const char* out;
    } names[] = {{"data.bin", "data.bin.sav"},
                 {"game.sav", "game.sav"},
                 {"a.sav.bin", "a.sav.bin.sav"},
                 {"x.sav/plain", "x.sav/plain.sav"},
                 {"abc030205_140509.sav", "abc030205_140509.sav"}};
    for (const auto& n : names) EXPECT_EQ(WithSavExtension(n.in).string(), n.out);
}

class TransfersTest : public ProgramTest {};

// The drop needs 8 blocks and 5 are free: it is refused whole, before the first write.
TEST_F(TransfersTest, ADropTooBigForTheCardIsRefusedWithTheNumbers) {
    const int32_t free = FreeSectorsOfEmptyCard();
    world.PlugIn(CardMedium({{"GBIG01", "big", "Big", "", static_cast<uint16_t>(free - 5)}}));
    const auto small = WriteSaveFile(Outside(), {"GSML01", "small", "Small", "", 3}, "small.sav");
    const auto large = WriteSaveFile(Outside(), {"GLRG01", "large", "Large", "", 4}, "large.sav");
    const auto tiny = WriteSaveFile(Outside(), {"GTNY01", "tiny", "Tiny", "", 1}, "tiny.sav");
    std::unique_ptr<QMimeData> drop(FileListData({small, large, tiny}));
    ASSERT_TRUE(DropOn(world.card, drop.get(), PointOn(world.CardRoot())));
    ASSERT_TRUE(world.WaitIdle());
    EXPECT_EQ(world.messages.Texts(),
              std::vector<std::wstring>{
                  L"The saves do not fit on the card and nothing was written: needs 8 blocks, 5 free."});
    EXPECT_EQ(ChildLabels(world.CardRoot()), QStringList({"Big"}));
    EXPECT_EQ(world.ReadBack(), QStringList({"Big"}));
    EXPECT_TRUE(world.card->isEnabled());
}

TEST_F(TransfersTest, SavesThatCannotBeExtractedAreEachNamedAndNoJobStarts) {
    world.PlugIn(CardMedium({{"GAAE01", "one", "One", "", 1}, {"GBBE01", "two", "Two", "", 1}}));
    Click(world.card, ChildNamed(world.CardRoot(), "One"));
    Click(world.card, ChildNamed(world.CardRoot(), "Two"), Qt::ControlModifier);
    // The Temp folder cannot take files: a file stands in its place.
    std::filesystem::remove_all(world.data.Temp());
    WriteFile(world.data.Temp(), {1, 2, 3});
    bool dragged = false;
    SetDragLoop([&](QWidget*, QMimeData*) {
        dragged = true;
        return Qt::CopyAction;
    });
    DragFrom(world.card, ChildNamed(world.CardRoot(), "One"));
    // Nothing to copy: no drag is left following the pointer after the messages, and no job.
    EXPECT_FALSE(dragged);
    EXPECT_FALSE(world.pc->Busy());
    // Each named with the file and the system's reason; the saves themselves are fine.
    const std::vector<std::wstring> texts = world.messages.Texts();
    ASSERT_EQ(texts.size(), 2u);
    for (const auto& text : texts) {
        EXPECT_EQ(text.rfind(L"Failed to create the file\n" + world.data.Temp().wstring() + L"/", 0), 0u)
            << std::string(text.begin(), text.end());
        EXPECT_TRUE(text.ends_with(L": Not a directory")) << std::string(text.begin(), text.end());
    }
    EXPECT_TRUE(world.card->isEnabled()) << "the card is given back when nothing was copied";
    EXPECT_TRUE(Listing(world.SavesFolder()).empty());
    std::filesystem::remove(world.data.Temp());
}

TEST_F(TransfersTest, APlainClickDragsOnlyTheSaveUnderThePointer) {
    world.PlugIn(CardMedium({{"GAAE01", "one", "One", "", 1}, {"GBBE01", "two", "Two", "", 1}}));
    Click(world.card, ChildNamed(world.CardRoot(), "One"));
    int files = -1;
    SetDragLoop([&](QWidget*, QMimeData* data) {
        files = static_cast<int>(data->urls().size());
        return Qt::CopyAction;
    });
    DragFrom(world.card, ChildNamed(world.CardRoot(), "Two"));
    EXPECT_EQ(files, 1);
    // With Shift held, the drag takes the whole selection.
    QTest::keyPress(world.card, Qt::Key_Shift);
    Click(world.card, ChildNamed(world.CardRoot(), "One"), Qt::ControlModifier);
    DragFrom(world.card, ChildNamed(world.CardRoot(), "Two"));
    QTest::keyRelease(world.card, Qt::Key_Shift);
    EXPECT_EQ(files, 2);
}

TEST_F(TransfersTest, AVolumeRemovedWhileAJobFillsItGoesOnceTheJobHasEnded) {
    world.PlugIn(CardMedium({}));
    world.volumes.AddDisk("sdb", FakeVolumes::Bus::Usb, true);
    const auto point = world.volumes.Mount("/dev/sdb1", "STICK");
    world.dlg->OnVolumeArrived(point);
    CTreeItem* stick = world.PcRoot()->firstChild->nextSibling;
    ASSERT_NE(stick, nullptr);
    WriteFile(Outside() / "notes.txt", std::vector<uint8_t>(64, 'n'));

    HeldQuestions questions;
    std::unique_ptr<QMimeData> drop(FileListData({Outside() / "notes.txt"}));
    ASSERT_TRUE(DropOn(world.pc, drop.get(), PointOn(stick)));
    ASSERT_TRUE(questions.WaitAsked());
    EXPECT_FALSE(world.pc->isEnabled());
    // The window keeps working while the job waits for its answer; the volume goes meanwhile.
    world.dlg->OnVolumeRemoved(point);
    EXPECT_EQ(world.pc->Database().FolderCount(), 2u) << "the job still writes into it";
    questions.Release();
    ASSERT_TRUE(world.WaitIdle());
    EXPECT_EQ(world.pc->Database().FolderCount(), 1u);
    // The Saves folder and the card history.
    EXPECT_EQ(ChildLabels(world.PcRoot()).size(), 2);
    EXPECT_EQ(Listing(point), std::vector<std::string>{"notes.txt.sav"});
    EXPECT_TRUE(world.pc->isEnabled());
}

TEST_F(TransfersTest, ExitInTheMiddleOfACardReadStopsTheReadAtOnce) {
    const auto medium = CardMedium({{"GAAE01", "one", "One", "", 1}});
    bool exitQueued = false;
    uint64_t commandsAtExit = 0;
    world.log.onMessage = [&](const CAppMessage& m) {
        // Exit comes from a click, that is from the event loop, never from inside a handler.
        if (m.Message() == WM_APP_PROGRESS && !exitQueued) {
            exitQueued = true;
            QTimer::singleShot(0, world.dlg.get(), [&] {
                commandsAtExit = world.adapter->Commands();
                world.dlg->OnExit();
            });
            // A slow paint: the GUI thread then goes back to its event loop, and to the click,
            // before it takes the read's next message, however fast the read is in this build.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    world.adapter = std::make_shared<SimulatedAdapter>(medium);
    world.bus->AddAdapter(world.adapter);
    SetReader(&world.card->Database().Reader());
    world.dlg->OnDeviceNodesChanged();
    ASSERT_TRUE(WaitUntil([&] { return world.dlg->HasExited(); }));
    world.log.onMessage = {};
    EXPECT_FALSE(world.card->Busy());
    // However far the read got before Exit (that depends on the scheduler), it stops within one
    // chunk of commands afterwards, long before its 2000 reads.
    EXPECT_LT(world.adapter->Commands() - commandsAtExit, 50u) << "the read did not stop at Exit";
    EXPECT_EQ(world.CardRoot(), nullptr);
    EXPECT_TRUE(world.messages.Texts().empty());
}

TEST_F(TransfersTest, ASaveWithoutTheExtensionGetsItWhenCopiedToThePc) {
    world.PlugIn(CardMedium({}));
    WriteFile(Outside() / "backup", SaveBytes("Backup"));
    std::unique_ptr<QMimeData> drop(FileListData({Outside() / "backup"}));
    ASSERT_TRUE(DropOn(world.pc, drop.get(), PointOn(world.SavesItem())));
    ASSERT_TRUE(world.WaitIdle());
    EXPECT_TRUE(world.messages.Texts().empty()) << "a save needs no conversion";
    EXPECT_EQ(Listing(world.SavesFolder()), std::vector<std::string>{"backup.sav"});
    EXPECT_EQ(ChildLabels(world.SavesItem()), QStringList({"Backup"}));
    EXPECT_EQ(ReadFileBytes(world.SavesFolder() / "backup.sav"), SaveBytes("Backup"));
}

}  // namespace

namespace {

TEST_F(TransfersTest, AReaderPulledAndPluggedBackDuringAReadIsReadAgain) {
    const auto first = CardMedium({{"GAAE01", "old", "Old card", "", 1}});
    const auto second = CardMedium({{"GBBE01", "new", "New card", "", 1}});
    bool swapped = false;
    world.log.onMessage = [&](const CAppMessage& m) {
        if (m.Message() != WM_APP_PROGRESS || m.lParam != SIDE_CARD || swapped)
            return;
        swapped = true;
        world.adapter->Vanish();
        world.dlg->OnReaderRemoved();
        world.adapter = std::make_shared<SimulatedAdapter>(second);
        world.bus->AddAdapter(world.adapter);
        world.dlg->OnDeviceNodesChanged();
    };
    world.PlugIn(first);
    world.log.onMessage = {};
    ASSERT_TRUE(swapped);
    EXPECT_TRUE(world.dlg->ReaderPresent());
    EXPECT_EQ(ChildLabels(world.CardRoot()), QStringList({"New card"}));
    EXPECT_TRUE(world.messages.Texts().empty());
}

}  // namespace

namespace {

TEST_F(TransfersTest, ADragLeavingPastTheBottomOrTopScrollsTheCardOneRow) {
    std::vector<CardSave> many;
    for (int i = 0; i < 24; ++i) {
        const std::string n = std::to_string(10 + i);
        many.push_back({"GAAE01", "save" + n, "Save " + n, "", 1});
    }
    world.PlugIn(CardMedium(many));
    ASSERT_EQ(ChildLabels(world.CardRoot()).size(), 24);
    const QRect inside(QPoint(0, 0), world.card->size());
    const struct {
        QPoint cursor;
        double position;
    } steps[] = {
        {QPoint(40, inside.height() + 3), 1},  // past the bottom: one row down
        {QPoint(40, inside.height() + 3), 2},
        {QPoint(40, -3), 1},                                   // past the top: one row up
        {QPoint(inside.width() + 5, inside.height() + 3), 1},  // beside the tree: nothing
    };
    for (const auto& step : steps) {
        QCursor::setPos(world.card->mapToGlobal(step.cursor));
        // Qt delivers a leave only to a widget the drag has entered.
        std::unique_ptr<QMimeData> data(FileListData({world.SavesFolder()}));
        QDragEnterEvent enter(QPoint(40, 100), Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(world.card, &enter);
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(world.card, &leave);
        EXPECT_EQ(world.card->GetScrollPosition(), step.position);
    }
}

}  // namespace

namespace {

TEST_F(TransfersTest, ExitWhileAJobWaitsForAnAnswerEndsTheJobAndTheProgram) {
    world.PlugIn(CardMedium({{"GAAE01", "one", "One", "", 1}}));
    WriteFile(Outside() / "notes.txt", std::vector<uint8_t>(64, 'n'));
    // The program's own boxes: the question waits on the GUI thread for the user.
    MessageBoxHandler recorder = SetMessageBoxHandler({});
    InstallSkinnedMessageBox();
    bool asked = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<CMessageBox*>(QApplication::activeModalWidget());
        if (!box || asked)
            return;
        asked = true;
        // The user presses Exit instead of answering.
        world.dlg->OnExit();
        EXPECT_FALSE(world.card->Busy()) << "Exit returned with the job still running";
        box->done(IDNO);
    });
    poll.start();
    std::unique_ptr<QMimeData> drop(FileListData({Outside() / "notes.txt"}));
    ASSERT_TRUE(DropOn(world.card, drop.get(), PointOn(world.CardRoot())));
    EXPECT_TRUE(WaitUntil([&] { return world.dlg->HasExited(); }));
    poll.stop();
    SetMessageBoxHandler(recorder);
    EXPECT_TRUE(asked);
    EXPECT_FALSE(world.card->Busy());
    EXPECT_EQ(world.adapter->BlocksWritten(), 0u) << "nothing was added without an answer";
    EXPECT_EQ(ChildLabels(world.CardRoot()), QStringList({"One"}));
}

}  // namespace

namespace {

TEST_F(TransfersTest, ADamagedCardIsNamedNeverWrittenAndCanBeFormatted) {
    auto medium = CardMedium({{"GAAE01", "one", "One", "", 1}});
    // Both directories and both allocation tables unreadable.
    std::fill(medium.begin() + sector_size, medium.begin() + 5 * sector_size, 0xEE);
    world.PlugIn(medium);
    const std::wstring unreadable =
        L"Error reading card - remove and restart the application\n\nThe card does not open: both copies of "
        L"its directory, the list of its saves, are damaged.";
    // Then rescue mode is offered; No leaves the card as refused.
    ASSERT_EQ(world.messages.Texts().size(), 2u);
    EXPECT_EQ(world.messages.Texts()[0], unreadable);
    EXPECT_NE(world.messages.Texts()[1].find(L"rescue mode"), std::wstring::npos);
    ASSERT_NE(world.CardRoot(), nullptr);
    EXPECT_TRUE(ChildLabels(world.CardRoot()).empty());
    const QPoint onRoot = PointOn(world.CardRoot());
    EXPECT_TRUE(world.card->GetToolTipText(onRoot.x(), onRoot.y()).isEmpty())
        << "no figures of a broken card";

    const auto save = WriteSaveFile(Outside(), {"GBBE01", "two", "Two", "", 1}, "two.sav");
    std::unique_ptr<QMimeData> drop(FileListData({save}));
    world.messages.Clear();
    ASSERT_TRUE(DropOn(world.card, drop.get(), onRoot));
    ASSERT_TRUE(world.WaitIdle());
    EXPECT_EQ(world.messages.Texts(), std::vector<std::wstring>{unreadable});
    EXPECT_EQ(world.adapter->BlocksWritten(), 0u);

    // Formatting, which the user confirms, makes it a card again.
    world.messages.Clear();
    world.messages.Answer({IDYES});
    world.card->OnMenuCommand(32784);
    EXPECT_EQ(world.messages.Texts(),
              std::vector<std::wstring>{LoadResString(108) +
                                        L"\n\nThe card does not open, so what it holds is not known."});
    EXPECT_GT(world.adapter->BlocksWritten(), 0u);
    world.messages.Clear();
    EXPECT_TRUE(world.ReadBack().empty());
    EXPECT_TRUE(world.messages.Texts().empty());
    ASSERT_TRUE(DropOn(world.card, drop.get(), PointOn(world.CardRoot())));
    ASSERT_TRUE(world.WaitIdle());
    EXPECT_EQ(world.ReadBack(), QStringList({"Two"}));
}

}  // namespace

namespace {

TEST_F(TransfersTest, CardSavesDroppedBackOnTheCardDoNothing) {
    world.PlugIn(CardMedium({{"GAAE01", "one", "One", "", 1}}));
    bool accepted = false;
    SetDragLoop([&](QWidget*, QMimeData* data) {
        accepted = DropOn(world.card, data, PointOn(world.CardRoot()));
        EXPECT_FALSE(world.card->Busy()) << "no job for the card's own saves";
        return Qt::CopyAction;
    });
    DragFrom(world.card, ChildNamed(world.CardRoot(), "One"));
    EXPECT_TRUE(accepted) << "this copy's own drag data is welcome";
    EXPECT_TRUE(world.messages.Texts().empty());
    EXPECT_EQ(world.adapter->BlocksWritten(), 0u);
    EXPECT_TRUE(Listing(world.data.Temp()).empty()) << "the drop empties the Temp folder";
    EXPECT_EQ(ChildLabels(world.CardRoot()), QStringList({"One"}));
}

}  // namespace
