// SPDX-License-Identifier: GPL-3.0-or-later
// The PC browser's "Card history" folder: the kept states as the CLI lists them, their saves
// read-only and brought back to the card by a drag, and a state deleted on request.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTest>
#include <sstream>

#include "ProgramWorld.h"
#include "history/CardHistory.h"
#include "history/KeptStateSaves.h"
#include "platform/Codepage.h"
#include "tests/support/RunProgram.h"

namespace {
const char kLuigi[] = "01-GLME-LUIGI_MANSION_SAVEDATA_v3_00.gci";
const char kZelda[] = "01-D43E-ZELDA_00.gci";
const QString kLuigiLabel = QStringLiteral("Luigi's Mansion");
const QString kZeldaLabel = QStringLiteral("Zelda: Ocarina of Time");

constexpr int kDeleteFile = 32772;
constexpr int kChangeDescription = 32786;
constexpr int kDeleteKeptState = 32800;
constexpr int kRestoreKeptState = 32801;

std::vector<uint8_t> RealCardMedium() {
    return CardMediumWith({kLuigi, kZelda});
}

class CardHistoryFolderTest : public ::testing::Test {
protected:
    void TearDown() override {
        SetDragLoop({});
        SetMenuTracker({});
        EXPECT_TRUE(world.WaitIdle());
    }
    CardHistoryFolder& Folder() { return world.pc->HistoryFolder(); }
    CTreeItem* FolderRow() { return Folder().FolderRow(); }
    // Waits until the folder lists n states.
    bool ListsStates(int n) {
        return WaitUntil([&] { return ChildLabels(FolderRow()).size() == n; });
    }
    std::vector<KeptState> Kept() { return CardHistory(CardHistory::FolderIn(g_appFolder)).List(); }
    // Deletes Zelda from the card, answering Yes: the history then holds a second state.
    bool DeleteZeldaFromTheCard() {
        world.card->ClearSelection();
        world.card->AddToSelection(ChildNamed(world.CardRoot(), kZeldaLabel));
        world.messages.Answer({IDYES});
        world.card->DeleteSelectedItems();
        return world.WaitIdle() && ListsStates(2);
    }
    // Right-clicks row and chooses command from its menu; what the menu offered.
    std::vector<MenuCommand> Choose(CTreeItem* row, int command) {
        std::vector<MenuCommand> offered;
        SetMenuTracker([&](const std::vector<MenuCommand>& commands) {
            offered = commands;
            return command;
        });
        RightClick(world.pc, row);
        SetMenuTracker({});
        return offered;
    }
    QString Tip(const CTreeItem* row) {
        const QPoint p = PointOn(row);
        return world.pc->GetToolTipText(p.x(), p.y());
    }
    // Opens the folder and the state row at index.
    CTreeItem* OpenState(int index) {
        if (!FolderRow()->expanded)
            ToggleByGlyph(world.pc, FolderRow());
        CTreeItem* row = FolderRow()->firstChild;
        for (int i = 0; row && i < index; ++i) row = row->nextSibling;
        if (row && !row->expanded)
            ToggleByGlyph(world.pc, row);
        return row;
    }
    // The data of the card's save of that label, as a fresh read of the adapter gives it.
    std::vector<uint8_t> CardSaveData(const QString& label) {
        world.ReadBack();
        std::span<const uint8_t> image = CurrentCard().View();
        for (const KeptSave& s : KeptStateSaves(image)) {
            std::vector<uint8_t> data = KeptSaveData(image, s);
            auto [line1, line2] = KeptSaveLines(s, data);
            if (QString::fromStdString(line1) == label)
                return data;
        }
        return {};
    }
    void DragOntoCard(CTreeItem* row) {
        SetDragLoop([&](QWidget*, QMimeData* data) {
            EXPECT_TRUE(DropOn(world.card, data, PointOn(world.CardRoot())));
            return Qt::CopyAction;
        });
        DragFrom(world.pc, row);
        ASSERT_TRUE(world.WaitIdle());
    }
    ProgramWorld world;
};
}  // namespace

TEST_F(CardHistoryFolderTest, ListsTheKeptStatesAsTheCliDoesAndRefreshesWhenOneIsKept) {
    world.PlugIn(RealCardMedium());
    ASSERT_NE(FolderRow(), nullptr);
    EXPECT_EQ(ChildLabels(world.PcRoot()).last(), "Card history");
    ASSERT_TRUE(ListsStates(1));
    // The user is at work in the first state when a change to the card keeps a new state.
    CTreeItem* first = OpenState(0);
    CTreeItem* luigi = ChildNamed(first, kLuigiLabel);
    ASSERT_NE(luigi, nullptr);
    world.pc->AddToSelection(luigi);
    ASSERT_TRUE(DeleteZeldaFromTheCard());
    // The new state comes first; the row worked in stays as it was.
    EXPECT_EQ(FolderRow()->firstChild->nextSibling, first);
    EXPECT_TRUE(first->expanded);
    EXPECT_EQ(ChildNamed(first, kLuigiLabel), luigi);
    EXPECT_EQ(world.pc->GetSelection(), std::vector<CTreeItem*>{luigi});

    const QRegularExpression shape(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d · \d+ saves?, \d+ free$)");
    const QStringList labels = ChildLabels(FolderRow());
    for (const QString& label : labels) EXPECT_TRUE(shape.match(label).hasMatch()) << label.toStdString();
    // One save in the singular, here and in the CLI's list.
    EXPECT_TRUE(labels[0].contains("· 1 save,")) << labels[0].toStdString();
    EXPECT_TRUE(labels[1].contains("· 2 saves,")) << labels[1].toStdString();

    // The CLI lists the same states with the same figures, in the same order.
    ProgramResult cli =
        RunProgram(TORVELIN_CLI, {"history", "--data-dir", g_appFolder.string()}, world.data.Folder().Path());
    ASSERT_EQ(cli.status, 0) << cli.err;
    std::istringstream lines(cli.out);
    std::string line;
    std::getline(lines, line);  // the folder
    if (!FolderRow()->expanded)
        ToggleByGlyph(world.pc, FolderRow());
    const QRegularExpression row(R"(^  (\S+)  (\S+ \S+)  ((\d+ saves?), (\d+) blocks free), \d+ bytes$)");
    CTreeItem* state = FolderRow()->firstChild;
    for (; std::getline(lines, line) && line.rfind("  ", 0) == 0;
         state = state ? state->nextSibling : nullptr) {
        QRegularExpressionMatch m = row.match(QString::fromStdString(line));
        ASSERT_TRUE(m.hasMatch()) << line;
        ASSERT_NE(state, nullptr) << "the CLI lists more states: " << line;
        EXPECT_EQ(state->label, m.captured(2) + " · " + m.captured(4) + ", " + m.captured(5) + " free");
        EXPECT_TRUE(Tip(state).endsWith("\r\n" + m.captured(3))) << Tip(state).toStdString();
        EXPECT_TRUE(Tip(state).startsWith(m.captured(1) + "\r\n")) << Tip(state).toStdString();
    }
    EXPECT_EQ(state, nullptr) << "the folder lists more states than the CLI";
    EXPECT_EQ(line, "2 states, " + std::to_string(Kept()[0].size + Kept()[1].size) + " bytes");
}

// Opened from the keyboard as by the glyph: the state's saves are read then too.
TEST_F(CardHistoryFolderTest, RightArrowOpensAStateToItsSaves) {
    world.PlugIn(RealCardMedium());
    ASSERT_TRUE(ListsStates(1));
    ToggleByGlyph(world.pc, FolderRow());
    CTreeItem* state = FolderRow()->firstChild;
    Click(world.pc, state);
    QTest::keyClick(world.pc, Qt::Key_Right);
    EXPECT_TRUE(state->expanded);
    EXPECT_EQ(ChildLabels(state).size(), 2) << ChildLabels(state).join(", ").toStdString();
    QTest::keyClick(world.pc, Qt::Key_Left);
    EXPECT_FALSE(state->expanded);
}

// A kept state lists its saves as the card tree lists the card: by name, not in the order the
// directory holds them.
TEST_F(CardHistoryFolderTest, AStatesSavesAreInTheCardTreesOrder) {
    world.PlugIn(
        CardMediumWith({kZelda, "8P-GSNE-SONIC2B_S01_00.gci", kLuigi, "01-GM8E-MetroidPrime_A_00.gci"}));
    ASSERT_TRUE(ListsStates(1));
    CTreeItem* state = OpenState(0);
    ASSERT_NE(state, nullptr);
    const QStringList cardOrder = ChildLabels(world.CardRoot());
    ASSERT_EQ(cardOrder.size(), 4);
    QStringList sorted = cardOrder;
    sorted.sort(Qt::CaseSensitive);
    EXPECT_EQ(cardOrder, sorted);
    EXPECT_EQ(ChildLabels(state), cardOrder);
}

TEST_F(CardHistoryFolderTest, ADeletedSaveComesBackFromAKeptStateByteForByteWithTheUsualQuestions) {
    world.PlugIn(RealCardMedium());
    ASSERT_TRUE(ListsStates(1));
    const std::vector<uint8_t> keptBytes = ReadFileBytes(Kept()[0].path);
    CTreeItem* state = OpenState(0);
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(ChildLabels(state), QStringList({kLuigiLabel, kZeldaLabel}));
    EXPECT_EQ(world.pc->GetItemImage(state), 2);
    EXPECT_EQ(world.pc->GetItemImage(state->firstChild), 4);
    EXPECT_TRUE(Tip(state->firstChild).startsWith(kLuigiLabel + "\r\n"))
        << Tip(state->firstChild).toStdString();

    // Onto the card that still holds it: the usual question; No writes nothing.
    const uint64_t written = world.adapter->BlocksWritten();
    world.messages.Answer({IDNO});
    DragOntoCard(ChildNamed(state, kZeldaLabel));
    ASSERT_EQ(world.messages.Texts().size(), 1u);
    EXPECT_NE(world.messages.Texts()[0].find(L"already exists, would you like to overwrite"),
              std::wstring::npos);
    EXPECT_EQ(world.adapter->BlocksWritten(), written);
    EXPECT_TRUE(Listing(world.data.Temp()).empty());

    // Deleted from the card, it comes back from the state as it was.
    ASSERT_TRUE(DeleteZeldaFromTheCard());
    state = OpenState(1);
    ASSERT_EQ(ChildLabels(state), QStringList({kLuigiLabel, kZeldaLabel})) << "open rows stay open";
    world.messages.Clear();
    DragOntoCard(ChildNamed(state, kZeldaLabel));
    EXPECT_TRUE(world.messages.Texts().empty());
    EXPECT_TRUE(Listing(world.data.Temp()).empty()) << "the extracted copy goes with the job";
    EXPECT_TRUE(CardSaveData(kZeldaLabel) == RealSave(kZelda).Sectors());
    EXPECT_EQ(ChildLabels(world.CardRoot()), QStringList({kLuigiLabel, kZeldaLabel}));
    EXPECT_TRUE(ReadFileBytes(Kept().back().path) == keptBytes) << "the kept state is never changed";

    // Onto a PC folder it arrives as a card save does.
    SetDragLoop([&](QWidget*, QMimeData* data) {
        EXPECT_TRUE(DropOn(world.pc, data, PointOn(world.SavesItem())));
        return Qt::CopyAction;
    });
    DragFrom(world.pc, ChildNamed(state, kLuigiLabel));
    ASSERT_TRUE(world.WaitIdle());
    ASSERT_EQ(ChildLabels(world.SavesItem()), QStringList({kLuigiLabel}));
    const RealSave luigi(kLuigi);
    const std::vector<uint8_t> sav = ReadFileBytes(world.SavesFolder() / Listing(world.SavesFolder()).at(0));
    ASSERT_EQ(sav.size(), 128 + luigi.gci.size());
    EXPECT_TRUE(std::equal(sav.begin() + 192, sav.end(), luigi.gci.begin() + 64));
}

// A state's own menu restores the card to it, with Restore Card's question naming the state as the
// list shows it; the card then holds that state's bytes and lists its saves.
TEST_F(CardHistoryFolderTest, AStatesMenuRestoresTheCardToItAfterTheQuestion) {
    world.PlugIn(RealCardMedium());
    ASSERT_TRUE(ListsStates(1));
    ASSERT_TRUE(DeleteZeldaFromTheCard());
    const KeptState older = Kept().front().timeMs < Kept().back().timeMs ? Kept().front() : Kept().back();
    if (!FolderRow()->expanded)
        ToggleByGlyph(world.pc, FolderRow());
    CTreeItem* row = nullptr;
    for (CTreeItem* r = FolderRow()->firstChild; r; r = r->nextSibling)
        if (const KeptState* s = Folder().StateOf(r); s && s->path == older.path)
            row = r;
    ASSERT_NE(row, nullptr);

    world.messages.Clear();
    world.messages.Answer({IDYES});
    const std::vector<MenuCommand> offered = Choose(row, kRestoreKeptState);
    ASSERT_TRUE(world.WaitIdle());
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered[0].text, QStringLiteral("&Restore Card to This State\u2026"));
    ASSERT_FALSE(world.messages.Texts().empty());
    EXPECT_NE(
        world.messages.Texts()[0].find(L"with the state kept " +
                                       Utf8ToWide(CardHistory::LocalTimeText(older.timeMs)) + L" (2 saves"),
        std::wstring::npos)
        << WideToUtf8(world.messages.Texts()[0]);
    EXPECT_EQ(world.ReadBack(), QStringList({kLuigiLabel, kZeldaLabel}));
    EXPECT_EQ(ChildLabels(world.CardRoot()), QStringList({kLuigiLabel, kZeldaLabel}));
}

TEST_F(CardHistoryFolderTest, KeptSavesAreReadOnlyAndDeleteOnAStateRemovesItAfterAQuestion) {
    world.PlugIn(RealCardMedium());
    ASSERT_TRUE(ListsStates(1));
    CTreeItem* state = OpenState(0);
    ASSERT_NE(state, nullptr);
    CTreeItem* luigi = ChildNamed(state, kLuigiLabel);
    ASSERT_NE(luigi, nullptr);

    std::vector<MenuCommand> offered;
    SetMenuTracker([&](const std::vector<MenuCommand>& commands) {
        offered = commands;
        return 0;
    });
    RightClick(world.pc, luigi);
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0].id, kDeleteFile);
    EXPECT_FALSE(offered[0].enabled);
    EXPECT_EQ(offered[1].id, kChangeDescription);
    EXPECT_FALSE(offered[1].enabled);

    // Delete on a kept save says why nothing goes; Enter changes nothing either.
    world.pc->ClearSelection();
    world.pc->AddToSelection(luigi);
    world.pc->DeleteSelectedItems();
    ASSERT_EQ(world.messages.Texts().size(), 1u);
    EXPECT_NE(world.messages.Texts()[0].find(L"read-only"), std::wstring::npos);
    world.pc->OnEnterKey(luigi);
    EXPECT_EQ(Kept().size(), 1u);

    // Nothing is dropped into the history.
    const std::filesystem::path outside = world.data.Folder() / "outside";
    std::filesystem::create_directories(outside);
    RealSave(kZelda).WriteSav(outside / "zelda.sav");
    std::unique_ptr<QMimeData> drop(FileListData({outside / "zelda.sav"}));
    for (CTreeItem* target : {FolderRow(), state, luigi}) {
        DropOn(world.pc, drop.get(), PointOn(target));
        EXPECT_FALSE(world.pc->Busy());
    }
    ASSERT_TRUE(world.WaitIdle());
    EXPECT_EQ(Listing(CardHistory::FolderIn(g_appFolder)).size(), 1u);
    EXPECT_EQ(ChildLabels(state), QStringList({kLuigiLabel, kZeldaLabel}));

    // A state and a PC save together: nothing goes, and the user is told to take them apart.
    RealSave(kZelda).WriteSav(world.SavesFolder() / "mine.sav");
    // The Saves folder follows its files by itself.
    ASSERT_TRUE(WaitUntil([&] { return ChildNamed(world.SavesItem(), kZeldaLabel) != nullptr; }));
    CTreeItem* mine = ChildNamed(world.SavesItem(), kZeldaLabel);
    world.messages.Clear();
    world.pc->ClearSelection();
    world.pc->AddToSelection(mine);
    world.pc->AddToSelection(state);
    world.pc->DeleteSelectedItems();
    ASSERT_TRUE(world.WaitIdle());
    ASSERT_EQ(world.messages.Texts().size(), 1u);
    EXPECT_NE(world.messages.Texts()[0].find(L"deleted apart"), std::wstring::npos);
    EXPECT_TRUE(std::filesystem::exists(world.SavesFolder() / "mine.sav"));
    EXPECT_EQ(Kept().size(), 1u);

    // Delete Kept State: the question names the state and defaults to No.
    const KeptState kept = Kept()[0];
    world.messages.Clear();
    world.messages.Answer({IDNO});
    offered = Choose(state, kDeleteKeptState);
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[1].text, "&Delete Kept State");
    std::vector<MessageRecorder::Message> asked = world.messages.Messages();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(
        asked[0].text.find(L"kept " + Utf8ToWide(CardHistory::LocalTimeText(kept.timeMs)) + L" (2 saves, "),
        std::wstring::npos);
    EXPECT_EQ(asked[0].type & MB_DEFMASK, static_cast<unsigned>(MB_DEFBUTTON2));
    EXPECT_TRUE(std::filesystem::exists(kept.path));

    world.messages.Answer({IDYES});
    Choose(FolderRow()->firstChild, kDeleteKeptState);
    EXPECT_FALSE(std::filesystem::exists(kept.path));
    EXPECT_TRUE(ChildLabels(FolderRow()).isEmpty());
}
