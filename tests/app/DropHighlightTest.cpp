// SPDX-License-Identifier: GPL-3.0-or-later
// The row a drag over a browser would drop onto is highlighted: in the PC browser the folder that
// would receive the files, in the card browser the card itself; nothing for a drag it refuses.
#include <gtest/gtest.h>

#include <QDragLeaveEvent>

#include "ProgramWorld.h"

namespace {

// The drag events one at a time, as the drag loop delivers them while the pointer moves.
bool EnterAt(QWidget* w, const QMimeData* data, QPoint p) {
    QDragEnterEvent e(p, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
    return e.isAccepted();
}

void MoveTo(QWidget* w, const QMimeData* data, QPoint p) {
    QDragMoveEvent e(p, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

void Leave(QWidget* w) {
    QDragLeaveEvent e;
    QCoreApplication::sendEvent(w, &e);
}

void DropAt(QWidget* w, const QMimeData* data, QPoint p) {
    QDropEvent e(QPointF(p), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// Drag data of another running copy of the program (another process), for format.
QMimeData* ForeignData(const std::filesystem::path& file, const char* format, const QWidget* mainWindow) {
    QMimeData* data = FileListData({file});
    QByteArray identity = WindowIdentity(mainWindow);
    identity[0] = static_cast<char>(identity[0] ^ 0x5A);
    data->setData(format, identity);
    return data;
}

class DropHighlightTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.PlugIn(CardMedium({{"GZLE01", "zelda", "Zelda", "", 1}}));
        world.volumes.AddDisk("sdc", FakeVolumes::Bus::Usb, true);
        stickPoint = world.volumes.Mount("/dev/sdc1", "CARDS");
        WriteFile(stickPoint / "one.sav", SaveBytes("One"));
        world.dlg->OnVolumeArrived(stickPoint);
        stick = world.PcRoot()->firstChild->nextSibling;
        ASSERT_EQ(ChildLabels(stick), QStringList({"One"}));
        ToggleByGlyph(world.pc, stick);
        ASSERT_TRUE(stick->firstChild->onScreen);
        file = world.data.Folder() / "x.sav";
        WriteFile(file, SaveBytes("X"));
    }
    void TearDown() override { EXPECT_TRUE(world.WaitIdle()); }

    FolderNode* StickFolder() const {
        const PcDatabase& db = world.pc->Database();
        for (size_t i = 0; i < db.FolderCount(); ++i)
            if (world.pc->ItemOf(db.FolderAt(i)) == stick)
                return db.FolderAt(i);
        return nullptr;
    }

    ProgramWorld world;
    std::filesystem::path stickPoint;
    CTreeItem* stick = nullptr;
    std::filesystem::path file;
};

TEST_F(DropHighlightTest, OverThePcTreeTheFolderThatWouldReceiveTheDropIsHighlighted) {
    std::unique_ptr<QMimeData> data(FileListData({file}));
    CTreeItem* saves = world.SavesItem();
    ASSERT_TRUE(EnterAt(world.pc, data.get(), PointOn(stick->firstChild)));
    EXPECT_EQ(world.pc->DropHighlight(), stick) << "entering over a save shows its folder";

    struct Case {
        const char* where;
        QPoint point;
        CTreeItem* highlighted;
    };
    const Case cases[] = {
        {"a save row", PointOn(stick->firstChild), stick},
        {"a folder row", PointOn(saves), saves},
        {"its own folder's row", PointOn(stick), stick},
        {"the PC Databases row", PointOn(world.PcRoot()), nullptr},
        {"below the last row", QPoint(60, world.pc->height() - 5), nullptr},
        {"back on the save row", PointOn(stick->firstChild), stick},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        MoveTo(world.pc, data.get(), c.point);
        EXPECT_EQ(Label(world.pc->DropHighlight()), Label(c.highlighted));
        // The drop would choose the same folder; the highlight sits on the folder's own row.
        EXPECT_EQ(world.pc->DropHighlight(), c.highlighted);
    }
    Leave(world.pc);
    EXPECT_EQ(world.pc->DropHighlight(), nullptr) << "the drag left";

    ASSERT_TRUE(EnterAt(world.pc, data.get(), PointOn(saves)));
    EXPECT_EQ(world.pc->DropHighlight(), saves);
    DropAt(world.pc, data.get(), PointOn(saves));
    EXPECT_EQ(world.pc->DropHighlight(), nullptr) << "dropped";
    ASSERT_TRUE(world.WaitIdle());
    EXPECT_EQ(Listing(world.SavesFolder()), std::vector<std::string>{"x.sav"});
    EXPECT_EQ(world.card->DropHighlight(), nullptr) << "the other tree never showed one";
}

TEST_F(DropHighlightTest, ADragThePcTreeRefusesHighlightsNothing) {
    for (const char* format : {"FerryLocalFile", "FerryOnlineFile"}) {
        SCOPED_TRACE(format);
        std::unique_ptr<QMimeData> foreign(ForeignData(file, format, world.dlg.get()));
        EXPECT_FALSE(EnterAt(world.pc, foreign.get(), PointOn(world.SavesItem())));
        MoveTo(world.pc, foreign.get(), PointOn(stick));
        EXPECT_EQ(world.pc->DropHighlight(), nullptr);
    }

    // While a job fills the stick, a drop is refused: no folder shows as receiving it.
    WriteFile(world.data.Folder() / "notes.txt", std::vector<uint8_t>(64, 'n'));
    HeldQuestions questions;
    std::unique_ptr<QMimeData> notes(FileListData({world.data.Folder() / "notes.txt"}));
    ASSERT_TRUE(DropOn(world.pc, notes.get(), PointOn(stick)));
    ASSERT_TRUE(questions.WaitAsked());
    std::unique_ptr<QMimeData> data(FileListData({file}));
    EnterAt(world.pc, data.get(), PointOn(world.SavesItem()));
    MoveTo(world.pc, data.get(), PointOn(world.SavesItem()));
    EXPECT_EQ(world.pc->DropHighlight(), nullptr);
    Leave(world.pc);
    questions.Release();
    EXPECT_TRUE(world.WaitIdle());
}

TEST_F(DropHighlightTest, AHighlightedRowThatIsDeletedIsNeverDrawnAgain) {
    std::unique_ptr<QMimeData> data(FileListData({file}));
    const QPoint onSave = PointOn(stick->firstChild);
    ASSERT_TRUE(EnterAt(world.pc, data.get(), onSave));
    ASSERT_EQ(world.pc->DropHighlight(), stick);

    // The stick's files change on disk: its save rows are rebuilt, its own row stays highlighted.
    WriteFile(stickPoint / "two.sav", SaveBytes("Two"));
    world.pc->RefreshFolder(StickFolder());
    ASSERT_EQ(ChildLabels(stick), QStringList({"One", "Two"}));
    EXPECT_EQ(world.pc->DropHighlight(), stick);
    MoveTo(world.pc, data.get(), PointOn(stick->firstChild->nextSibling));
    EXPECT_EQ(world.pc->DropHighlight(), stick);

    // The stick goes under the drag: its rows go, and the highlight with them.
    world.volumes.Unmount(stickPoint);
    world.dlg->OnVolumeRemoved(stickPoint);
    EXPECT_EQ(world.pc->DropHighlight(), nullptr);
    world.pc->grab();  // painted without the row that went (the sanitizer sees any use of it)
    MoveTo(world.pc, data.get(), onSave);
    world.pc->grab();
    Leave(world.pc);
    EXPECT_EQ(world.pc->DropHighlight(), nullptr);
}

TEST_F(DropHighlightTest, OverTheCardTreeTheCardIsHighlightedWhenItWouldTakeTheDrop) {
    std::unique_ptr<QMimeData> data(FileListData({file}));
    CTreeItem* zelda = ChildNamed(world.CardRoot(), "Zelda");
    ASSERT_TRUE(EnterAt(world.card, data.get(), PointOn(zelda)));
    EXPECT_EQ(world.card->DropHighlight(), world.CardRoot()) << "a drop anywhere goes onto the card";
    MoveTo(world.card, data.get(), QPoint(60, world.card->height() - 5));
    EXPECT_EQ(world.card->DropHighlight(), world.CardRoot());
    Leave(world.card);
    EXPECT_EQ(world.card->DropHighlight(), nullptr);

    // The card's own saves, dragged back onto it, go nowhere; another copy's are refused.
    std::unique_ptr<QMimeData> own(FileListData({file}));
    own->setData("FerryOnlineFile", WindowIdentity(world.dlg.get()));
    EXPECT_TRUE(EnterAt(world.card, own.get(), PointOn(zelda)));
    MoveTo(world.card, own.get(), PointOn(zelda));
    EXPECT_EQ(world.card->DropHighlight(), nullptr);
    Leave(world.card);
    std::unique_ptr<QMimeData> foreign(ForeignData(file, "FerryLocalFile", world.dlg.get()));
    EXPECT_FALSE(EnterAt(world.card, foreign.get(), PointOn(zelda)));
    EXPECT_EQ(world.card->DropHighlight(), nullptr);

    // Dropped: the highlight goes before the copy starts.
    ASSERT_TRUE(EnterAt(world.card, data.get(), PointOn(zelda)));
    EXPECT_EQ(world.card->DropHighlight(), world.CardRoot());
    DropAt(world.card, data.get(), PointOn(zelda));
    EXPECT_EQ(world.card->DropHighlight(), nullptr);
    ASSERT_TRUE(world.WaitIdle());

    // Without a card nothing would take the drop.
    world.adapter->Vanish();
    world.dlg->OnReaderRemoved();
    ASSERT_FALSE(world.card->ReaderPresent());
    EnterAt(world.card, data.get(), QPoint(60, 8));
    MoveTo(world.card, data.get(), QPoint(60, 8));
    EXPECT_EQ(world.card->DropHighlight(), nullptr);
    Leave(world.card);
}

}  // namespace
