// SPDX-License-Identifier: GPL-3.0-or-later
// The two browsers and the transfers between them, run as the program runs them: the main window
// on a simulated adapter, a data folder and fake removable volumes.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTimer>
#include <functional>

#include "ProgramWorld.h"
#include "app/CDescriptionDlg2.h"
#include "app/CSaveDescriptionDlg.h"
#include "app/EraseQuestions.h"
#include "controls/CHoverButton.h"
#include "controls/CMessageBox.h"
#include "platform/Codepage.h"
#include "reader/DriverCheck.h"
#include "res/StringTable.h"

namespace {

// Only the opening of the question. The tests append a blank line and the saves concerned, for
// example "\n\nC - 1 block", and compare the whole text exactly, so a change of the program's
// wording has to be copied here.
const std::wstring kDeleteOne = L"This will delete the selected item, do you want to continue?";
const std::wstring kDeleteMany = L"This will delete the selected items, do you want to continue?";

// The saves are given out of display order, and two titles differ only in case, so a listing shows
// both how it sorts and that "b" and "B" stay apart. Zelda takes three blocks and the others one
// each, which makes the sizes in tooltips and questions distinguishable.
std::vector<CardSave> SortingSaves() {
    return {{"GZLE01", "zelda", "Zelda", "second line", 3},
            {"GAFE01", "animal", "Animal", "town", 1},
            {"GLME01", "lower", "b", "", 1},
            {"GLME01", "upper", "B", "", 1}};
}

// Counts whole texts only. A question with details appended after its opening is not found this
// way and needs CountStarting.
int CountOf(const std::vector<std::wstring>& texts, const std::wstring& text) {
    return static_cast<int>(std::count(texts.begin(), texts.end(), text));
}

// rfind with position 0 can match only at the very start, so a text that merely contains the
// prefix further on is not counted.
int CountStarting(const std::vector<std::wstring>& texts, const std::wstring& prefix) {
    return static_cast<int>(std::count_if(texts.begin(), texts.end(),
                                          [&](const std::wstring& t) { return t.rfind(prefix, 0) == 0; }));
}

// Each test gets a new world, so the card, folders, volumes and recorded messages of one test
// never reach the next.
class BrowsersTest : public ::testing::Test {
protected:
    // TearDown runs before the fixture's members are destroyed, so a transfer that a test left
    // running is waited for while the window and the data folder still exist.
    void TearDown() override { EXPECT_TRUE(world.WaitIdle()); }
    ProgramWorld world;
};

TEST_F(BrowsersTest, CardIsReadOnArrivalAndListedSortedWithItsTooltips) {
    // The state before the reader arrives is checked first; without it, the checks after PlugIn
    // could pass on a tree that had been there all along.
    EXPECT_FALSE(world.dlg->ReaderPresent());
    EXPECT_EQ(world.CardRoot(), nullptr);
    world.PlugIn(CardMedium(SortingSaves()));

    EXPECT_TRUE(world.dlg->ReaderPresent());
    // Fatal, because the lines below look up children and take screen points from this root.
    ASSERT_NE(world.CardRoot(), nullptr);
    EXPECT_EQ(Label(world.CardRoot()), "Image Database");
    // Code-unit order, case counting; the card's own system file is never listed.
    EXPECT_EQ(ChildLabels(world.CardRoot()), QStringList({"Animal", "B", "Zelda", "b"}));
    EXPECT_TRUE(world.card->isEnabled());
    const auto progress = world.log.Progress(SIDE_CARD);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100u);

    CTreeItem* zelda = ChildNamed(world.CardRoot(), "Zelda");
    const QPoint onZelda = PointOn(zelda);
    // What the entry says of the save follows; SaveArtBrowsersTest has the whole of it.
    EXPECT_TRUE(world.card->GetToolTipText(onZelda.x(), onZelda.y())
                    .startsWith("Zelda\r\nsecond line\r\nSize 24k (3 Blocks)\r\nGame: GZLE01 (USA)\r\n"));
    const QPoint onRoot = PointOn(world.CardRoot());
    // The expected text is built from the program's own free count, so this checks the wording and
    // the conversion, not the count itself. A sector is 8k: 1000 free sectors would read "8000k
    // (1000 Blocks)", just as 1024 blocks give the total of 8192k.
    const int freeSectors = GetFreeSectors();
    EXPECT_EQ(world.card->GetToolTipText(onRoot.x(), onRoot.y()),
              QString("Free Space %1k (%2 Blocks) \r\n Total Size 8192k (1024 Blocks)")
                  .arg(freeSectors * 8)
                  .arg(freeSectors));
    EXPECT_EQ(world.card->GetItemImage(world.CardRoot()), 5);
    EXPECT_EQ(world.card->GetItemImage(zelda), 4);
}

// A save whose first comment line is empty is listed by its file name and can be copied off;
// it was left out of the tree, where nothing could reach it.
TEST_F(BrowsersTest, ASaveWithoutACommentIsListedByItsFileNameAndCopiedOff) {
    world.PlugIn(CardMedium({{"GAAE01", "quiet", "", "", 2}, {"GBBE01", "two", "Two", "", 1}}));
    // "Two" comes before "quiet" because upper-case letters have lower code units than lower-case
    // ones.
    ASSERT_EQ(ChildLabels(world.CardRoot()), QStringList({"Two", "quiet"}));
    CTreeItem* saves = world.SavesItem();
    // The handler plays the user's part while DragFrom is in progress: it receives the data of the
    // drag and drops it on the target. It has to be set before DragFrom is called.
    SetDragLoop([&](QWidget*, QMimeData* data) {
        EXPECT_TRUE(DropOn(world.pc, data, PointOn(saves)));
        return Qt::CopyAction;
    });
    DragFrom(world.card, ChildNamed(world.CardRoot(), "quiet"));
    ASSERT_TRUE(world.WaitIdle());
    // The PC name is the card's file name followed by the game code and ".sav": "quiet" and
    // "GAAE01" give quietGAAE01.sav. The empty title plays no part in it.
    ASSERT_EQ(Listing(world.SavesFolder()), std::vector<std::string>({"quietGAAE01.sav"}));
    SaveNode copy(world.SavesFolder() / "quietGAAE01.sav");
    EXPECT_TRUE(copy.IsValidSaveFile());
    // The data is the 64-byte directory entry and then the sectors, here 64 + 2 * 8192 = 16448
    // bytes.
    EXPECT_EQ(copy.GetDataSize(), 64u + 2 * 8192);
}

TEST_F(BrowsersTest, CardSavesDraggedToAPcFolderArriveAsSavFilesUnderFreeNames) {
    world.PlugIn(CardMedium(SortingSaves()));
    CTreeItem* saves = world.SavesItem();
    bool dropped = false;
    // Recorded inside the drag handler, straight after the drop, because by the time WaitIdle
    // returns the card is enabled again. It needs no reset between the two passes: the handler
    // assigns it each time, and the check of dropped proves that the handler ran.
    bool cardDisabledDuringCopy = false;
    SetDragLoop([&](QWidget*, QMimeData* data) {
        EXPECT_TRUE(data->hasFormat("FerryOnlineFile"));
        EXPECT_EQ(data->urls().size(), 1);
        dropped = DropOn(world.pc, data, PointOn(saves));
        cardDisabledDuringCopy = !world.card->isEnabled();
        return Qt::CopyAction;
    });
    // The same save is dragged twice. The first pass takes the plain name, so the second finds it
    // in use and has to arrive under another one without replacing the first copy.
    for (int copy = 0; copy < 2; ++copy) {
        dropped = false;
        DragFrom(world.card, ChildNamed(world.CardRoot(), "Zelda"));
        ASSERT_TRUE(dropped);
        EXPECT_TRUE(cardDisabledDuringCopy) << "the card waits for the copy";
        ASSERT_TRUE(world.WaitIdle());
        EXPECT_TRUE(world.card->isEnabled());
        EXPECT_TRUE(world.pc->isEnabled());
    }
    const auto names = Listing(world.SavesFolder());
    // Fatal, since the next lines index both names.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].rfind("zeldaGZLE01", 0), 0u);
    EXPECT_EQ(names[1].rfind("zeldaGZLE01", 0), 0u);
    // One copy must have the plain name. For the other only the beginning and the extension are
    // fixed, so the way a free name is formed can change without breaking this test.
    EXPECT_NE(std::find(names.begin(), names.end(), "zeldaGZLE01.sav"), names.end());
    for (const auto& name : names) EXPECT_EQ(name.substr(name.size() - 4), ".sav");
    // Both copies are listed under the folder, by the long name from their files; as the two
    // would read alike, their second lines and a number tell them apart.
    saves = world.SavesItem();
    EXPECT_EQ(ChildLabels(saves), QStringList({"Zelda (second line)", "Zelda (second line) #2"}));
    SaveNode copy(world.SavesFolder() / "zeldaGZLE01.sav");
    EXPECT_TRUE(copy.IsValidSaveFile());
    // 64 bytes of directory entry and three sectors: 64 + 3 * 8192 = 24640.
    EXPECT_EQ(copy.GetDataSize(), 64u + 3 * 8192);
}

TEST_F(BrowsersTest, RealSavesGoToTheCardAndComeBackByteForByte) {
    world.PlugIn(CardMedium({}));
    const std::vector<std::string> files = {"01-GALE-SuperSmashBros0110290334_00.gci",
                                            "01-GM4E-MarioKart_Double_Dash_00.gci",
                                            "8P-GFZE-f_zero.dat_00.gci"};
    std::vector<RealSave> real;
    std::vector<std::filesystem::path> sav;
    // The source files lie beside the Saves folder, not in it, so whatever is found in Saves later
    // can only have come back from the card.
    const std::filesystem::path outside = world.data.Folder() / "outside";
    std::filesystem::create_directories(outside);
    for (const auto& f : files) {
        real.emplace_back(f);
        sav.push_back(outside / (f + ".sav"));
        // Each .gci is first rewrapped as a .sav; the untouched original stays in real, to be
        // compared with what returns at the end.
        real.back().WriteSav(sav.back());
    }
    // The test owns the drag data and DropOn only borrows the pointer, so the data has to outlive
    // the drop.
    std::unique_ptr<QMimeData> drop(FileListData(sav));
    ASSERT_TRUE(DropOn(world.card, drop.get(), PointOn(world.CardRoot())));
    ASSERT_TRUE(world.WaitIdle());
    EXPECT_TRUE(world.messages.Texts().empty()) << "valid saves need no question";
    EXPECT_EQ(world.log.Progress(SIDE_CARD).size() >= 3, true);

    // Written through to the adapter: a fresh read lists them.
    QStringList expected;
    // The titles are bytes in the card's code page and go through AnsiToWide, so that they can be
    // compared with the tree's labels.
    for (const RealSave& r : real) expected << QString::fromStdWString(AnsiToWide(r.comment1));
    // QStringList::sort compares by code unit with case counting, which is also the tree's order,
    // so the two lists can be compared item by item.
    expected.sort();
    // Fatal, because the loop below finds each save on the card by its title.
    ASSERT_EQ(world.ReadBack(), expected);

    // Dragged back to the PC, each is the same save: same entry identity, same sectors.
    SetDragLoop([&](QWidget*, QMimeData* data) {
        DropOn(world.pc, data, PointOn(world.SavesItem()));
        return Qt::CopyAction;
    });
    for (const RealSave& r : real) {
        DragFrom(world.card, ChildNamed(world.CardRoot(), QString::fromStdWString(AnsiToWide(r.comment1))));
        ASSERT_TRUE(world.WaitIdle());
        // Builds the name that the copy is expected to get: the file name field of the entry, then
        // the first six characters of the entry, which are the game code, then the extension.
        const std::string name =
            RealSave::TextAt(CardDirEntry::FILE_NAME, r.entry) + RealSave::TextAt(0, r.entry, 6) + ".sav";
        const auto back = ReadFileBytes(world.SavesFolder() / name);
        // A .sav is the .gci with 128 bytes in front of it. The size is checked first and fatally,
        // because the comparisons below step to fixed offsets in back.
        ASSERT_EQ(back.size(), 128 + r.gci.size()) << name;
        // The sectors start at 192 in the .sav (128 bytes of header and 64 of entry) and at 64 in
        // the .gci, which has the entry alone in front. From there to the end the two must agree.
        EXPECT_TRUE(std::equal(back.begin() + 192, back.end(), r.gci.begin() + 64)) << name;
        // Only the first 40 of the entry's 64 bytes are compared; the other 24 are left open,
        // since an entry also holds fields that depend on the card it was written to.
        EXPECT_TRUE(std::equal(back.begin() + 128, back.begin() + 128 + 40, r.entry.bytes.begin())) << name;
    }
}

TEST_F(BrowsersTest, DroppedFilesAskToConvertOnceAndToOverwriteEachNamesake) {
    world.PlugIn(
        CardMedium({{"GZLE01", "zelda", "Zelda", "", 1, 0x11}, {"GAFE01", "animal", "Animal", "", 1, 0x22}}));
    const std::filesystem::path outside = world.data.Folder() / "outside";
    std::filesystem::create_directories(outside);
    // Namesakes of both card saves, one foreign file twice over and a new save.
    const auto zeldaData = SaveData({"GZLE01", "zelda", "Zelda new", "", 1, 0x33});
    // Builds a .sav as the program would: the 64-byte entry and the sectors are joined into one
    // buffer, 64 + 8192 = 8256 bytes for one block, and CreateSaveFile puts the header with the
    // two comments in front.
    auto asSav = [&](const CardSave& s, const std::string& name) {
        const CardDirEntry entry = SaveEntryFor(s);
        std::vector<uint8_t> data(entry.bytes.begin(), entry.bytes.end());
        const auto sectors = SaveData(s);
        data.insert(data.end(), sectors.begin(), sectors.end());
        SaveNode node;
        node.CreateSaveFile(data.data(), data.size(), outside / name, s.comment1, s.comment2);
        return outside / name;
    };
    // Game code and file name are those of the save on the card while the title differs. The
    // overwrite question is still expected, so a namesake is recognised by the former and not by
    // its title.
    const auto zelda = asSav({"GZLE01", "zelda", "Zelda new", "", 1, 0x33}, "zelda.sav");
    const auto animal = asSav({"GAFE01", "animal", "Animal new", "", 1, 0x44}, "animal.sav");
    const auto fresh = asSav({"GM8E01", "metroid", "Metroid", "", 2, 0x55}, "metroid.sav");
    // The two notes.txt lie in different folders and differ in size and content, so they are
    // separate files that would get the same name on the card.
    WriteFile(outside / "notes.txt", std::vector<uint8_t>(100, 'n'));
    std::filesystem::create_directories(outside / "again");
    WriteFile(outside / "again" / "notes.txt", std::vector<uint8_t>(200, 'N'));
    WriteFile(outside / "photo.bin", std::vector<uint8_t>(9000, 'p'));

    // The answers are used up in the order of the questions: the conversion is asked once for the
    // whole drop, then the namesakes follow in the order of the dropped files, zelda before
    // animal. The question about the second notes.txt comes after these three and has no answer
    // queued for it.
    world.messages.Answer(
        {IDYES /* convert */, IDNO /* keep the card's Zelda */, IDYES /* replace Animal */});
    std::unique_ptr<QMimeData> drop(FileListData({outside / "notes.txt", zelda, outside / "photo.bin", animal,
                                                  fresh, outside / "again" / "notes.txt"}));
    ASSERT_TRUE(DropOn(world.card, drop.get(), PointOn(world.CardRoot())));
    ASSERT_TRUE(world.WaitIdle());

    // Six files are dropped but only four boxes appear: one conversion for all the foreign files,
    // one for each of the two namesakes on the card, and one for the name that occurs twice in the
    // drop. metroid.sav is neither foreign nor a namesake and causes none.
    const auto texts = world.messages.Texts();
    EXPECT_EQ(CountOf(texts, kConvertManyText), 1);
    EXPECT_EQ(CountOf(texts, kConvertOneText), 0);
    EXPECT_EQ(CountStarting(texts, L"The save Zelda new already exists"), 1);
    EXPECT_EQ(CountStarting(texts, L"The save Animal new already exists"), 1);
    EXPECT_EQ(CountStarting(texts, L"The drop holds two copies of the save notes.txt"), 1)
        << "a namesake within the drop";
    EXPECT_EQ(texts.size(), 4u) << "nothing else is asked or shown";
    const std::wstring zeldaQuestion = *std::find_if(texts.begin(), texts.end(), [](const std::wstring& t) {
        return t.rfind(L"The save Zelda new", 0) == 0;
    });
    // The question sets both sides next to each other, and here they have different titles, so the
    // card's "Zelda" and the dropped "Zelda new" cannot be exchanged without failing this.
    EXPECT_NE(zeldaQuestion.find(
                  L"The game's file: zelda (GZLE01)\nOn the card: Zelda - 1 block, saved 2000-01-01 00:00"),
              std::wstring::npos)
        << zeldaQuestion;
    EXPECT_NE(zeldaQuestion.find(L"Dropped: Zelda new - 1 block"), std::wstring::npos) << zeldaQuestion;
    // The questions come first; the four saves kept are then written in turn.
    const auto progress = world.log.Progress(SIDE_CARD);
    // Fatal, because end() - 4 below would otherwise point before the first element.
    ASSERT_GE(progress.size(), 4u);
    // Of the six files, the refused Zelda and one notes.txt drop out, which leaves four. Progress
    // is reported before each one as index * 100 / 4, hence 0, 25, 50 and 75. Only the last four
    // values are compared, as reading the card has reported progress as well.
    EXPECT_EQ(std::vector<uintptr_t>(progress.end() - 4, progress.end()),
              (std::vector<uintptr_t>{0, 25, 50, 75}));

    EXPECT_EQ(ChildLabels(world.CardRoot()),
              QStringList({"Animal new", "Metroid", "Zelda", "notes.txt", "photo.bin"}));
    // The tree is checked above and the medium here. A tree that was updated without the write
    // reaching the adapter would pass the first check and fail this one.
    EXPECT_EQ(world.ReadBack(), QStringList({"Animal new", "Metroid", "Zelda", "notes.txt", "photo.bin"}));
    EXPECT_TRUE(Listing(g_appFolder / "Temp").empty()) << "converted copies do not stay";
}

// Titles are often padded to their field's width: the replace question shows them without it.
TEST_F(BrowsersTest, TheReplaceQuestionShowsTitlesWithoutTheirPadding) {
    const char kSonic[] = "8P-GSNE-SONIC2B_S01_00.gci";
    // The same file is on the card and in the drop, so its namesake is certain and both sides of
    // the question show the same padded title.
    world.PlugIn(CardMediumWith({kSonic}));
    std::unique_ptr<QMimeData> drop(
        FileListData({std::filesystem::path(TORVELIN_SHARED_DIR) / "fixtures" / "real-saves" / kSonic}));
    ASSERT_TRUE(DropOn(world.card, drop.get(), PointOn(world.CardRoot())));
    ASSERT_TRUE(world.WaitIdle());
    const auto texts = world.messages.Texts();
    // One text in all: the .gci is taken as a save without a question about conversion, so the
    // overwrite question stands alone.
    ASSERT_EQ(texts.size(), 1u);
    // The title is followed directly by " already exists", so any padding left between them breaks
    // the match at the start of the text.
    EXPECT_EQ(texts[0].rfind(L"The save SONIC ADVENTURE 2 BATTLE already exists, would you like", 0), 0u)
        << texts[0];
    for (const wchar_t* line : {L"\nOn the card: SONIC ADVENTURE 2 BATTLE - 3 blocks, saved ",
                                L"\nDropped: SONIC ADVENTURE 2 BATTLE - 3 blocks, saved "})
        EXPECT_NE(texts[0].find(line), std::wstring::npos) << texts[0];
}

TEST_F(BrowsersTest, OneForeignFileGetsTheSingularQuestionAndNoLeavesTheCardAlone) {
    world.PlugIn(CardMedium({{"GZLE01", "zelda", "Zelda", "", 1}}));
    const std::filesystem::path file = world.data.Folder() / "readme.txt";
    WriteFile(file, std::vector<uint8_t>(10, 'r'));
    // No is given to the conversion question. The file is then not written at all, and no further
    // question may follow.
    world.messages.Answer({IDNO});
    std::unique_ptr<QMimeData> drop(FileListData({file}));
    ASSERT_TRUE(DropOn(world.card, drop.get(), PointOn(world.CardRoot())));
    ASSERT_TRUE(world.WaitIdle());
    EXPECT_EQ(world.messages.Texts(), std::vector<std::wstring>{kConvertOneText});
    EXPECT_EQ(world.log.Progress(SIDE_CARD).back(), 100u) << "one file: full at once";
    // Read afresh from the adapter, so that a refused file which was written without being listed
    // would be noticed too.
    EXPECT_EQ(world.ReadBack(), QStringList({"Zelda"}));
}

TEST_F(BrowsersTest, ForeignFilesDroppedOnAPcFolderAreConvertedAfterOneQuestion) {
    world.PlugIn(CardMedium({}));
    const std::filesystem::path outside = world.data.Folder() / "outside";
    std::filesystem::create_directories(outside);
    WriteFile(outside / "data.bin", std::vector<uint8_t>(300, 'd'));
    WriteFile(outside / "more.bin", std::vector<uint8_t>(30, 'm'));
    world.messages.Answer({IDYES});
    std::unique_ptr<QMimeData> drop(FileListData({outside / "data.bin", outside / "more.bin"}));
    ASSERT_TRUE(DropOn(world.pc, drop.get(), PointOn(world.SavesItem())));
    ASSERT_TRUE(world.WaitIdle());
    EXPECT_EQ(world.messages.Texts(), std::vector<std::wstring>{kConvertManyText});
    // The extension is added to the full old name, so data.bin becomes data.bin.sav and two files
    // that differ only in their old extension would stay apart. The tree goes on showing the
    // original name.
    EXPECT_EQ(Listing(world.SavesFolder()), (std::vector<std::string>{"data.bin.sav", "more.bin.sav"}));
    EXPECT_EQ(ChildLabels(world.SavesItem()), QStringList({"data.bin", "more.bin"}));
    // Two files, so the steps are 0 * 100 / 2 and 1 * 100 / 2. No 100 is reported at the end.
    EXPECT_EQ(world.log.Progress(SIDE_PC), (std::vector<uintptr_t>{0, 50}));
}

TEST_F(BrowsersTest, CardDeletionAsksFirstAndRemovesExactlyTheChosenSaves) {
    // Directory order differs from display order, so the deletion order matters.
    world.PlugIn(CardMedium({{"GAAE01", "e", "E", "", 1},
                             {"GAAE01", "a", "A", "", 1},
                             {"GAAE01", "d", "D", "", 1},
                             {"GAAE01", "b", "B", "", 1},
                             {"GAAE01", "c", "C", "", 1}}));
    CTreeItem* root = world.CardRoot();
    // A plain click starts a new selection and the Ctrl clicks add to it. The chosen A, D and E
    // are the second, third and first saves of the card, so deleting by position in the tree, or
    // by positions that shift as saves go, would remove the wrong ones.
    Click(world.card, ChildNamed(root, "A"));
    Click(world.card, ChildNamed(root, "D"), Qt::ControlModifier);
    Click(world.card, ChildNamed(root, "E"), Qt::ControlModifier);

    // First the refusal: the question must appear and all five saves must stay. The selection
    // survives it, which is why the next Delete asks the same question without any new clicks.
    world.messages.Answer({IDNO});
    QTest::keyClick(world.card, Qt::Key_Delete);
    ASSERT_TRUE(world.WaitIdle());
    const std::wstring chosen = kDeleteMany + L"\n\nA - 1 block\nD - 1 block\nE - 1 block";
    EXPECT_EQ(world.messages.Texts(), std::vector<std::wstring>{chosen});
    EXPECT_EQ(ChildLabels(world.CardRoot()).size(), 5);

    // Clear forgets the texts recorded so far, so the comparison below sees the second question
    // alone.
    world.messages.Clear();
    world.messages.Answer({IDYES});
    QTest::keyClick(world.card, Qt::Key_Delete);
    ASSERT_TRUE(world.WaitIdle());
    EXPECT_EQ(world.messages.Texts(), std::vector<std::wstring>{chosen});
    EXPECT_EQ(ChildLabels(world.CardRoot()), QStringList({"B", "C"}));
    EXPECT_EQ(world.ReadBack(), QStringList({"B", "C"}));

    // One save through its context menu: the singular question.
    std::vector<QString> offered;
    // Takes the place of the popup menu: it notes what is offered and returns the id of the
    // command to carry out, here the first.
    SetMenuTracker([&](const std::vector<MenuCommand>& commands) {
        for (const auto& c : commands) offered.push_back(c.text);
        return commands.front().id;
    });
    world.messages.Clear();
    world.messages.Answer({IDYES});
    RightClick(world.card, ChildNamed(world.CardRoot(), "C"));
    ASSERT_TRUE(world.WaitIdle());
    // The menu of a save on the card has this one entry, which is why taking the front command
    // above is enough.
    EXPECT_EQ(offered, std::vector<QString>{"&Delete"});
    EXPECT_EQ(world.messages.Texts(), std::vector<std::wstring>{kDeleteOne + L"\n\nC - 1 block"});
    EXPECT_EQ(ChildLabels(world.CardRoot()), QStringList({"B"}));
}

TEST_F(BrowsersTest, FormatCardFromTheRootsMenuEmptiesTheCard) {
    world.PlugIn(CardMedium(SortingSaves()));
    std::vector<QString> offered;
    SetMenuTracker([&](const std::vector<MenuCommand>& commands) {
        for (const auto& c : commands) offered.push_back(c.text);
        return commands.front().id;
    });
    // One answer for each of the two right clicks below: the first must leave the card as it is,
    // the second formats it.
    world.messages.Answer({IDNO, IDYES});
    RightClick(world.card, world.CardRoot());
    // Compared before the second right click, because the tracker appends to offered and would
    // then hold every text twice.
    EXPECT_EQ(offered, (std::vector<QString>{"&Format Card", "&Back up card to a file\u2026",
                                             "Re&store card from\u2026", "Open card image…", "Try the demo card"}));
    EXPECT_EQ(ChildLabels(world.CardRoot()).size(), 4) << "No keeps the card";
    RightClick(world.card, world.CardRoot());
    // Both right clicks ask the same question with the same count. The four saves in the second
    // one also show that the first answer erased nothing.
    EXPECT_EQ(world.messages.Texts(),
              std::vector<std::wstring>(2, LoadResString(108) + L"\n\nThe card holds 4 saves."));
    EXPECT_TRUE(ChildLabels(world.CardRoot()).empty());
    EXPECT_TRUE(world.card->isEnabled());
    // The tree could be empty just because it was cleared; the fresh read shows that the card
    // itself is.
    EXPECT_TRUE(world.ReadBack().empty());
    const QPoint onRoot = PointOn(world.CardRoot());
    EXPECT_TRUE(world.card->GetToolTipText(onRoot.x(), onRoot.y()).startsWith("Free Space "));
}

TEST_F(BrowsersTest, PcDeletionAsksFirstAndTheFolderShowsTheSavesLeft) {
    for (const char* name : {"Alpha", "Beta", "Gamma"})
        WriteFile(world.SavesFolder() / (std::string(name) + ".sav"), SaveBytes(name));
    world.PlugIn(CardMedium({}));
    // The folder was listed when the window was built, before the files were written, so it has to
    // be read again. No drive is attached, so the last folder of the database is the Saves folder.
    world.pc->RefreshFolder(world.pc->Database().FolderAt(world.pc->Database().FolderCount() - 1));
    CTreeItem* saves = world.SavesItem();
    ASSERT_EQ(ChildLabels(saves), QStringList({"Alpha", "Beta", "Gamma"}));
    // Opens the folder, as its rows must be showing before they can be clicked.
    ToggleByGlyph(world.pc, saves);

    Click(world.pc, ChildNamed(saves, "Alpha"));
    Click(world.pc, ChildNamed(saves, "Gamma"), Qt::ControlModifier);
    world.messages.Answer({IDNO});
    QTest::keyClick(world.pc, Qt::Key_Delete);
    EXPECT_TRUE(world.pc->isEnabled());
    // The answer was No, so all three files must still be on disk, whatever the tree shows.
    EXPECT_EQ(Listing(world.SavesFolder()).size(), 3u);

    world.messages.Answer({IDYES});
    QTest::keyClick(world.pc, Qt::Key_Delete);
    ASSERT_TRUE(world.WaitIdle());
    // The messages were not cleared between the two key presses, so the refused and the accepted
    // question are both here and must be the same.
    EXPECT_EQ(world.messages.Texts(),
              std::vector<std::wstring>(2, kDeleteMany + L"\n\nAlpha - 1 block\nGamma - 1 block"));
    EXPECT_EQ(Listing(world.SavesFolder()), std::vector<std::string>{"Beta.sav"});
    EXPECT_EQ(ChildLabels(world.SavesItem()), QStringList({"Beta"}));
    // The database behind the tree has to drop the deleted saves as well, not only their rows.
    EXPECT_EQ(world.pc->Database().FolderAt(0)->saves.size(), 1u);
    EXPECT_TRUE(world.pc->isEnabled());
    // Two files deleted give 0 and 50. The refused attempt reports nothing, or there would be more
    // values.
    EXPECT_EQ(world.log.Progress(SIDE_PC), (std::vector<uintptr_t>{0, 50}));

    // "&Delete File" from the save's menu: the singular question.
    world.messages.Clear();
    world.messages.Answer({IDYES});
    SetMenuTracker([](const std::vector<MenuCommand>& commands) { return commands.front().id; });
    RightClick(world.pc, ChildNamed(world.SavesItem(), "Beta"));
    ASSERT_TRUE(world.WaitIdle());
    EXPECT_EQ(world.messages.Texts(), std::vector<std::wstring>{kDeleteOne + L"\n\nBeta - 1 block"});
    EXPECT_TRUE(Listing(world.SavesFolder()).empty());
    EXPECT_TRUE(ChildLabels(world.SavesItem()).empty());
}

TEST_F(BrowsersTest, ChangeDescriptionEditsTheFileAndTheItemFollows) {
    WriteFile(world.SavesFolder() / "alpha.sav", SaveBytes("Alpha", "old save name"));
    WriteFile(world.data.Folder() / "notes.txt", std::vector<uint8_t>(500, 'n'));
    world.PlugIn(CardMedium({}));
    world.messages.Answer({IDYES});
    std::unique_ptr<QMimeData> drop(FileListData({world.data.Folder() / "notes.txt"}));
    // The drop also has the folder listed again. That is how alpha.sav, written after the window
    // was built, gets into the tree without a call to RefreshFolder.
    ASSERT_TRUE(DropOn(world.pc, drop.get(), PointOn(world.SavesItem())));
    ASSERT_TRUE(world.WaitIdle());
    EXPECT_TRUE(world.SavesItem()->expanded) << "the folder that receives a drop opens";
    ASSERT_EQ(ChildLabels(world.SavesItem()), QStringList({"Alpha", "notes.txt"}));
    // The command that changes the description is the last one in the menu of a save, so both
    // right clicks below reach it through back().
    SetMenuTracker([](const std::vector<MenuCommand>& commands) { return commands.back().id; });

    // An ordinary save: its save name only; the item keeps its long name.
    WhenModalShown<CSaveDescriptionDlg>([](CSaveDescriptionDlg* d) {
        // This runs inside the dialog's own event loop, started by a timer. It has to end with a
        // click on OK, since the right click that opened the dialog returns only after that.
        EXPECT_EQ(d->Edit()->text(), "old save name");
        d->Edit()->setText("new save name");
        d->OkButton()->click();
    });
    RightClick(world.pc, ChildNamed(world.SavesItem(), "Alpha"));
    std::wstring longName, saveName;
    // The names are read back from the file, so an edit that changed only the item in memory would
    // not pass.
    ASSERT_TRUE(ReadSaveNames(world.SavesFolder() / "alpha.sav", longName, saveName));
    EXPECT_EQ(saveName, L"new save name");
    const QPoint onAlpha = PointOn(ChildNamed(world.SavesItem(), "Alpha"));
    // The first line of the tooltip is the long name, which the edit left alone, and the second is
    // the save name just entered.
    EXPECT_TRUE(world.pc->GetToolTipText(onAlpha.x(), onAlpha.y()).startsWith("Alpha\r\nnew save name\r\n"));

    // A converted save: four texts; the item shows the new long name, the card the GameCube name.
    WhenModalShown<CDescriptionDlg2>([](CDescriptionDlg2* d) {
        EXPECT_EQ(d->GameCubeNameEdit()->text(), "notes.txt");
        // The two names are given different texts on purpose, so that each place shows which of
        // them it uses: the PC tree the long name, the card the GameCube name.
        d->GameCubeNameEdit()->setText("My notes on the card");
        d->LongNameEdit()->setText("My notes");
        d->OkButton()->click();
    });
    RightClick(world.pc, ChildNamed(world.SavesItem(), "notes.txt"));
    // The item is looked up again under its new long name; finding it proves that the row followed
    // the edit.
    CTreeItem* notes = ChildNamed(world.SavesItem(), "My notes");
    ASSERT_NE(notes, nullptr);
    SetDragLoop([&](QWidget*, QMimeData* data) {
        DropOn(world.card, data, PointOn(world.CardRoot()));
        return Qt::CopyAction;
    });
    DragFrom(world.pc, notes);
    ASSERT_TRUE(world.WaitIdle());
    EXPECT_EQ(ChildLabels(world.CardRoot()), QStringList({"My notes on the card"}));
}

TEST_F(BrowsersTest, RefreshListsTheFolderAgainAndChangesNoFile) {
    world.PlugIn(CardMedium({}));
    WriteFile(world.SavesFolder() / "late.sav", SaveBytes("Late arrival"));
    // Fifty zero bytes are no valid save. The refresh has to leave the file out of the tree and
    // must not remove it from the disk.
    WriteFile(world.SavesFolder() / "broken.sav", std::vector<uint8_t>(50, 0));
    // New files do not show by themselves; the folder keeps its old listing until it is refreshed.
    EXPECT_TRUE(ChildLabels(world.SavesItem()).empty());
    std::vector<MenuCommand> offered;
    // The whole commands are kept here, not just their texts, because the test also looks at
    // whether one is enabled. The id is returned as a fixed number, and the listing below shows
    // that it reads the folder again.
    SetMenuTracker([&](const std::vector<MenuCommand>& commands) {
        offered = commands;
        return 32780;
    });
    RightClick(world.pc, world.SavesItem());
    ASSERT_EQ(offered.size(), 3u);
    EXPECT_EQ(offered[0].text, "&Refresh");
    EXPECT_EQ(offered[1].text, "&Format Drive");
    EXPECT_FALSE(offered[1].enabled) << "the Saves folder is no drive";
    EXPECT_EQ(offered[2].text, "&Open in file manager");
    EXPECT_EQ(ChildLabels(world.SavesItem()), QStringList({"Late arrival"}));
    EXPECT_EQ(Listing(world.SavesFolder()), (std::vector<std::string>{"broken.sav", "late.sav"}));
    EXPECT_TRUE(world.pc->isEnabled());
}

TEST_F(BrowsersTest, RemovableDrivesComeAndGoAndCanBeFormatted) {
    world.PlugIn(CardMedium({}));
    world.volumes.AddDisk("sdb", FakeVolumes::Bus::Usb, true);
    world.volumes.Label("STICK", "/dev/sdb1");
    const auto point = world.volumes.Mount("/dev/sdb1", "STICK");
    WriteFile(point / "game.sav", SaveBytes("On the stick"));
    // The mount alone tells the window nothing; the test reports the arrival itself, and only
    // after the file is in place, so that the first listing already finds it.
    world.dlg->OnVolumeArrived(point);
    // Saves, the stick, and the card history, which stays last.
    ASSERT_EQ(ChildLabels(world.PcRoot()).size(), 3);
    EXPECT_EQ(ChildLabels(world.PcRoot()).last(), "Card history");
    const QString label = ChildLabels(world.PcRoot())[1];
    EXPECT_TRUE(label.endsWith("(" + QString::fromStdString(point.string()) + ")")) << label.toStdString();
    // Saves is always the first child of the root here and the drive comes right after it, so the
    // drive is reached by position and not by its label.
    CTreeItem* stick = world.PcRoot()->firstChild->nextSibling;
    EXPECT_EQ(ChildLabels(stick), QStringList({"On the stick"}));
    ToggleByGlyph(world.pc, stick);
    EXPECT_EQ(world.pc->GetItemImage(stick), 2);
    // The file is 192 bytes of header and entry and one sector of 8192, so 8384 / 1024 = 8.1875,
    // which the tooltip shows rounded as 8.19 KB.
    const QPoint onSave = PointOn(stick->firstChild);
    // What the entry says of the save follows; SaveArtBrowsersTest has the whole of it.
    EXPECT_TRUE(world.pc->GetToolTipText(onSave.x(), onSave.y())
                    .startsWith(QString("On the stick\r\n\r\nFile: game.sav \r\nSize: %1 KB\r\nGame: ")
                                    .arg((192 + 8192) / 1024.0, 0, 'f', 2)));
    const QPoint onStick = PointOn(stick);
    EXPECT_TRUE(world.pc->GetToolTipText(onStick.x(), onStick.y())
                    .startsWith(QString::fromStdString(point.string()) + "\r\nSpace Free: "));

    // The same volume reported again is not listed twice.
    world.dlg->OnVolumeArrived(point);
    EXPECT_EQ(ChildLabels(world.PcRoot()).size(), 3);

    // Format Drive: asked first, then the drive's device goes to the formatter, and the folder is
    // listed afresh.
    QString formatted;
    world.pc->formatDrive = [&](const QString& device) {
        formatted = device;
        std::filesystem::remove(point / "game.sav");
        return true;
    };
    std::vector<MenuCommand> offered;
    SetMenuTracker([&](const std::vector<MenuCommand>& commands) {
        offered = commands;
        return 32784;
    });
    world.messages.Answer({IDYES});
    RightClick(world.pc, stick);
    ASSERT_EQ(offered.size(), 3u);
    EXPECT_EQ(offered[1].text, "&Format Drive");
    EXPECT_TRUE(offered[1].enabled) << "a removable drive can be formatted";
    // The formatter gets the device and not the mount point, though the tree knows the drive by
    // the latter.
    EXPECT_EQ(formatted, "/dev/sdb1");
    EXPECT_EQ(world.messages.Texts(),
              std::vector<std::wstring>{
                  LoadResString(108) +
                  L"\n\nThe drive holds 1 save at its top level, and whatever else is on it."});
    // Fetched again, because the folder was listed afresh and the old pointer may no longer be
    // valid.
    stick = world.PcRoot()->firstChild->nextSibling;
    ASSERT_NE(stick, nullptr);
    EXPECT_TRUE(ChildLabels(stick).empty());

    // The volume is gone before its removal is reported, as it is with a real stick, so the window
    // has to remove the drive without reading from it.
    world.volumes.Unmount(point);
    world.dlg->OnVolumeRemoved(point);
    EXPECT_EQ(ChildLabels(world.PcRoot()).size(), 2);
    EXPECT_EQ(ChildLabels(world.PcRoot()).last(), "Card history");
    // The tree still has two rows but the database only one folder: the card history is a row
    // without being a folder of the database.
    EXPECT_EQ(world.pc->Database().FolderCount(), 1u);
    EXPECT_TRUE(std::filesystem::exists(world.SavesFolder()));
}

TEST_F(BrowsersTest, SavesMovedBetweenFoldersAreCopiedButNotOntoTheirOwnFolder) {
    world.PlugIn(CardMedium({}));
    world.volumes.AddDisk("sdc", FakeVolumes::Bus::Usb, true);
    const auto point = world.volumes.Mount("/dev/sdc1", "CARDS");
    WriteFile(point / "one.sav", SaveBytes("One"));
    world.dlg->OnVolumeArrived(point);
    CTreeItem* drive = world.PcRoot()->firstChild->nextSibling;
    ASSERT_EQ(ChildLabels(drive), QStringList({"One"}));
    ToggleByGlyph(world.pc, drive);
    CTreeItem* savesItem = world.PcRoot()->firstChild;

    int loops = 0;
    SetDragLoop([&](QWidget*, QMimeData* data) {
        // Counted so that the test fails if the drag never starts, in which case none of the
        // checks inside the handler would have run.
        ++loops;
        EXPECT_TRUE(data->hasFormat("FerryLocalFile"));
        // Onto its own folder first: nothing to do, no job.
        EXPECT_TRUE(DropOn(world.pc, data, PointOn(drive)));
        // Has to stand between the two drops: the second one starts a copy, after which Busy would
        // say nothing about the first.
        EXPECT_FALSE(world.pc->Busy());
        EXPECT_TRUE(DropOn(world.pc, data, PointOn(savesItem)));
        return Qt::CopyAction;
    });
    DragFrom(world.pc, drive->firstChild);
    ASSERT_TRUE(world.WaitIdle());
    EXPECT_EQ(loops, 1);
    EXPECT_EQ(Listing(world.SavesFolder()), std::vector<std::string>{"one.sav"});
    // The file is still on the drive, so the drop copied it and did not move it, and the drop onto
    // its own folder left no second copy.
    EXPECT_EQ(Listing(point), std::vector<std::string>{"one.sav"});
    EXPECT_EQ(ChildLabels(world.PcRoot()->firstChild), QStringList({"One"}));
}

TEST_F(BrowsersTest, ReaderRemovedWhileTheCardIsReadLeavesAnEmptyTree) {
    const auto medium = CardMedium(SortingSaves());
    bool pulled = false;
    // The hook sees the window's messages as they come, which allows the reader to be taken away
    // at a fixed moment, the first progress report of the card, and not after some delay.
    world.log.onMessage = [&](const CAppMessage& m) {
        if (m.Message() == WM_APP_PROGRESS && m.lParam == SIDE_CARD && !pulled) {
            // Set before the removal is carried out, so that a progress message arriving during it
            // cannot start it a second time.
            pulled = true;
            world.adapter->Vanish();
            world.dlg->OnReaderRemoved();
        }
    };
    world.PlugIn(medium);
    // The hook refers to the local pulled, while the world lives on into TearDown, so it is taken
    // out before the test ends.
    world.log.onMessage = {};
    // Guards the test itself: if no progress had been reported, the reader would never have been
    // pulled and the checks below would mean nothing.
    EXPECT_TRUE(pulled);
    EXPECT_FALSE(world.dlg->ReaderPresent());
    EXPECT_FALSE(world.card->ReaderPresent());
    EXPECT_EQ(world.CardRoot(), nullptr);
    EXPECT_EQ(world.card->ItemCount(), 0u);
    EXPECT_TRUE(world.card->isEnabled());
    EXPECT_TRUE(world.messages.Texts().empty()) << "a reader that went away is no damaged card";
    // A drop while no reader is there is ignored.
    std::unique_ptr<QMimeData> drop(FileListData({world.SavesFolder()}));
    // OnDrop is called directly with an arbitrary point, because without a card there is no row
    // from which PointOn could take one.
    world.card->OnDrop(world.card, drop.get(), Qt::CopyAction, QPoint(10, 10));
    EXPECT_FALSE(world.card->Busy());
}

// One row of the table: the format of the drag, whose process and window its identity names, and
// whether each tree should accept it. Both have to be our own; the right process with another
// window is refused just as a foreign process is.
struct ForeignDrag {
    const char* format;
    bool ownProcess;
    bool ownWindow;
    bool cardAccepts;
    bool pcAccepts;
};

TEST_F(BrowsersTest, DragDataOfAnotherRunningCopyIsRefused) {
    world.PlugIn(CardMedium({{"GZLE01", "zelda", "Zelda", "", 1}}));
    const std::filesystem::path file = world.data.Folder() / "x.sav";
    WriteFile(file, SaveBytes("X"));
    const ForeignDrag cases[] = {
        {"FerryOnlineFile", false, true, false, false}, {"FerryLocalFile", false, true, false, false},
        {"FerryLocalFile", true, false, false, false},  {"FerryOnlineFile", true, true, true, true},
        {"FerryLocalFile", true, true, true, true},
    };
    for (const ForeignDrag& c : cases) {
        std::unique_ptr<QMimeData> data(FileListData({file}));
        // The identity is the process id and the main window: forge the other copy's.
        QWidget otherWindow;
        QByteArray identity =
            WindowIdentity(c.ownWindow ? static_cast<QWidget*>(world.dlg.get()) : &otherWindow);
        // XOR with a value other than zero changes the byte whatever it was, so the forged
        // identity always differs from that of this process.
        if (!c.ownProcess)
            identity[0] = static_cast<char>(identity[0] ^ 0x5A);
        // The data also lists a valid save file, so a refusal can only be due to the identity.
        data->setData(c.format, identity);
        SCOPED_TRACE(std::string(c.format) + (c.ownProcess ? " own process" : " other process") +
                     (c.ownWindow ? " own window" : " other window"));
        QDragEnterEvent toCard(PointOn(world.CardRoot()), Qt::CopyAction, data.get(), Qt::LeftButton, {});
        // sendEvent delivers the event before it returns, so the acceptance can be read on the
        // next line.
        QCoreApplication::sendEvent(world.card, &toCard);
        EXPECT_EQ(toCard.isAccepted(), c.cardAccepts);
        QDragEnterEvent toPc(PointOn(world.SavesItem()), Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(world.pc, &toPc);
        EXPECT_EQ(toPc.isAccepted(), c.pcAccepts);
        // Only refused data is handed on to the drop. The accepted cases end with the drag
        // entering, so nothing may have been copied when the contents are checked after the loop.
        if (!c.pcAccepts) {
            // Even handed straight to the drop, the other copy's data starts nothing.
            EXPECT_FALSE(world.pc->OnDrop(world.pc, data.get(), Qt::CopyAction, PointOn(world.SavesItem())));
            world.card->OnDrop(world.card, data.get(), Qt::CopyAction, PointOn(world.CardRoot()));
            EXPECT_FALSE(world.card->Busy());
            EXPECT_FALSE(world.pc->Busy());
        }
    }
    ASSERT_TRUE(world.WaitIdle());
    EXPECT_TRUE(Listing(world.SavesFolder()).empty());
    EXPECT_EQ(ChildLabels(world.CardRoot()), QStringList({"Zelda"}));
    // A file manager's plain file list is welcome on both.
    std::unique_ptr<QMimeData> plain(FileListData({file}));
    QDragEnterEvent plainEnter(PointOn(world.CardRoot()), Qt::CopyAction, plain.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(world.card, &plainEnter);
    EXPECT_TRUE(plainEnter.isAccepted());
}

}  // namespace

namespace {
// What Enter answers on the skinned box the program shows for this question.
int EnterAnswerOf(const MessageRecorder::Message& question) {
    // Builds the box again from the recorded text and type. The type carries the choice of default
    // button, so Enter gives the answer that the user would have given by it.
    CMessageBox box(nullptr, QString::fromStdWString(question.text), question.type);
    // Show does not return until the box is answered, so the key press is queued first and arrives
    // once the box runs its event loop. With the box as context, the timer cannot fire after it is
    // gone.
    QTimer::singleShot(0, &box, [&] {
        // The key goes to the widget with the focus, as a real one would, and to the box itself if
        // none has it.
        QTest::keyClick(box.focusWidget() ? box.focusWidget() : static_cast<QWidget*>(&box), Qt::Key_Return);
    });
    return box.Show();
}

void ChooseFromMenu(const QString& text) {
    // The text is captured by value because the tracker is used after this function has returned.
    // It must match in full, including the "&", and if nothing does, the answer is 0.
    SetMenuTracker([text](const std::vector<MenuCommand>& commands) {
        for (const auto& c : commands)
            if (c.text == text)
                return c.id;
        return 0;
    });
}
}  // namespace

// Enter must never destroy: every question that deletes, formats or overwrites highlights No;
// the question that only converts keeps Yes. Every question is answered No, so nothing changes.
TEST_F(BrowsersTest, EnterOnAQuestionThatDestroysAnswersNo) {
    WriteFile(world.SavesFolder() / "Alpha.sav", SaveBytes("Alpha"));
    world.volumes.AddDisk("sdb", FakeVolumes::Bus::Usb, true);
    world.volumes.Label("STICK", "/dev/sdb1");
    const auto point = world.volumes.Mount("/dev/sdb1", "STICK");
    world.PlugIn(CardMedium({{"GZLE01", "zelda", "Zelda", "", 1, 0x11}}));
    world.pc->RefreshFolder(world.pc->Database().FolderAt(world.pc->Database().FolderCount() - 1));
    world.dlg->OnVolumeArrived(point);
    // Every question here is answered No, so reaching the formatter at all is a failure.
    world.pc->formatDrive = [](const QString&) {
        ADD_FAILURE() << "No formats nothing";
        return false;
    };
    const std::filesystem::path outside = world.data.Folder() / "outside";
    std::filesystem::create_directories(outside);
    // Same game and file name as the save on the card but another title and content, so that
    // dropping it raises the overwrite question.
    const CardSave namesake{"GZLE01", "zelda", "Zelda new", "", 1, 0x33};
    const CardDirEntry entry = SaveEntryFor(namesake);
    std::vector<uint8_t> data(entry.bytes.begin(), entry.bytes.end());
    const auto sectors = SaveData(namesake);
    data.insert(data.end(), sectors.begin(), sectors.end());
    SaveNode().CreateSaveFile(data.data(), data.size(), outside / "zelda.sav", "Zelda new", "");
    WriteFile(outside / "notes.txt", std::vector<uint8_t>(10, 'n'));

    // One question: ask performs the action that raises it, and enter is the answer that Enter
    // must give on its box.
    struct Case {
        const char* what;
        std::function<void()> ask;
        int enter;
    };
    // The cases share one world and run in this order, so each depends on the earlier ones having
    // changed nothing. The overwrite, for instance, needs the Zelda that the first two cases were
    // asked to erase.
    const Case cases[] = {
        {"delete on the card",
         [&] {
             Click(world.card, ChildNamed(world.CardRoot(), "Zelda"));
             QTest::keyClick(world.card, Qt::Key_Delete);
         },
         IDNO},
        {"format the card",
         [&] {
             ChooseFromMenu("&Format Card");
             RightClick(world.card, world.CardRoot());
         },
         IDNO},
        {"overwrite on the card",
         [&] {
             std::unique_ptr<QMimeData> drop(FileListData({outside / "zelda.sav"}));
             ASSERT_TRUE(DropOn(world.card, drop.get(), PointOn(world.CardRoot())));
         },
         IDNO},
        {"delete on the PC",
         [&] {
             CTreeItem* saves = world.SavesItem();
             ToggleByGlyph(world.pc, saves);
             Click(world.pc, ChildNamed(saves, "Alpha"));
             QTest::keyClick(world.pc, Qt::Key_Delete);
         },
         IDNO},
        {"format a drive",
         [&] {
             ChooseFromMenu("&Format Drive");
             RightClick(world.pc, world.PcRoot()->firstChild->nextSibling);
         },
         IDNO},
        {"convert a foreign file",
         [&] {
             std::unique_ptr<QMimeData> drop(FileListData({outside / "notes.txt"}));
             ASSERT_TRUE(DropOn(world.card, drop.get(), PointOn(world.CardRoot())));
         },
         IDYES},
    };
    // Each question is raised in the program, where the recorder answers it, and only then shown
    // as a real box to see what Enter does.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.messages.Clear();
        c.ask();
        ASSERT_TRUE(world.WaitIdle());
        const auto asked = world.messages.Messages();
        // An ASSERT inside ask leaves only the lambda and not the test, so a drop that failed is
        // stopped here, by the missing question, before asked[0] is read.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(EnterAnswerOf(asked[0]), c.enter) << WideToUtf8(asked[0].text);
    }
    EXPECT_EQ(world.ReadBack(), QStringList({"Zelda"}));
    EXPECT_EQ(Listing(world.SavesFolder()), std::vector<std::string>{"Alpha.sav"});
}

// Enter on a PC save is Change Description, only where the file holds a description; Delete is
// the Delete command with its question (CardDeletionAsksFirst… and PcDeletionAsksFirst… press it).
TEST_F(BrowsersTest, EnterOnAPcSaveChangesItsDescriptionOnlyWhereTheFileHoldsOne) {
    WriteFile(world.SavesFolder() / "alpha.sav", SaveBytes("Alpha", "old save name"));
    const RealSave real("01-GM4E-MarioKart_Double_Dash_00.gci");
    // A .gci has no header in front of its entry and so no place for a description of its own,
    // unlike the .sav next to it.
    WriteFile(world.SavesFolder() / "kart.gci", real.gci);
    world.PlugIn(CardMedium({}));
    world.pc->RefreshFolder(world.pc->Database().FolderAt(world.pc->Database().FolderCount() - 1));
    CTreeItem* saves = world.SavesItem();
    ToggleByGlyph(world.pc, saves);
    ASSERT_EQ(ChildLabels(saves).size(), 2);

    // Prepared before the key press, because Enter opens the dialog and does not return until it
    // is closed.
    WhenModalShown<CSaveDescriptionDlg>([](CSaveDescriptionDlg* d) {
        d->Edit()->setText("typed with Enter");
        d->OkButton()->click();
    });
    Click(world.pc, ChildNamed(saves, "Alpha"));
    QTest::keyClick(world.pc, Qt::Key_Return);
    std::wstring longName, saveName;
    ASSERT_TRUE(ReadSaveNames(world.SavesFolder() / "alpha.sav", longName, saveName));
    EXPECT_EQ(saveName, L"typed with Enter");

    // Any dialog shown from here on is a fault: it is closed and counted.
    int opened = 0;
    // A dialog opened by mistake would block the key press for good; the timer runs in that
    // dialog's loop and closes it, so that the test fails with a count and does not hang.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++opened;
            modal->close();
        }
    });
    poll.start();
    const std::vector<uint8_t> kartBefore = ReadFileBytes(world.SavesFolder() / "kart.gci");
    // The folder has two children, so the one that is not Alpha is the .gci. This spares the test
    // from knowing the title stored in the real save.
    CTreeItem* kart =
        ChildLabels(saves).first() == "Alpha" ? saves->firstChild->nextSibling : saves->firstChild;
    for (CTreeItem* item : {kart, saves}) {
        Click(world.pc, item);
        QTest::keyClick(world.pc, Qt::Key_Return);
    }
    // Lets events still waiting be handled while the timer is running, before the count is read.
    QTest::qWait(0);
    poll.stop();
    EXPECT_EQ(opened, 0) << "a .gci and a folder have no description to change";
    // Byte for byte, since a silent change of the file would open no dialog.
    EXPECT_EQ(ReadFileBytes(world.SavesFolder() / "kart.gci"), kartBefore);
    EXPECT_TRUE(world.messages.Texts().empty());
}

// The question box stands over the tree: Delete names the saves it takes (a few, then how many
// more), on both sides, and Format what it erases. Delete on rows that are no saves (the card's
// row, a PC folder) asked the question, and a Yes then deleted nothing and said nothing.
TEST_F(BrowsersTest, DeleteAndFormatNameWhatTheyErase) {
    std::vector<CardSave> many;
    // Makes seven saves, A to G. A alone has three blocks, so the questions show both "3 blocks"
    // and "1 block".
    for (char c = 'A'; c <= 'G'; ++c)
        many.push_back({"GAAE01", std::string(1, c), std::string(1, c), "", uint16_t(c == 'A' ? 3 : 1)});
    world.PlugIn(CardMedium(many));
    for (const char* name : {"Alpha", "Beta"})
        WriteFile(world.SavesFolder() / (std::string(name) + ".sav"), SaveBytes(name));
    world.pc->RefreshFolder(world.pc->Database().FolderAt(world.pc->Database().FolderCount() - 1));
    CTreeItem* root = world.CardRoot();
    // The first click has no modifier and so discards what the previous case selected; the others
    // add with Ctrl. The order of the names is the order of the clicks.
    auto selectCard = [&](std::initializer_list<const char*> names) {
        bool first = true;
        for (const char* n : names) {
            Click(world.card, ChildNamed(root, n), first ? Qt::NoModifier : Qt::ControlModifier);
            first = false;
        }
    };
    // Up to five saves, as in the second case, are all named. With seven, four are named and the
    // rest counted: 4 + 3 = 7. The names follow the selection, not the tree, which is why the last
    // list starts with G.
    const struct {
        const char* what;
        std::initializer_list<const char*> rows;
        std::wstring question;
    } cardCases[] = {
        {"one save of three blocks", {"A"}, kDeleteOne + L"\n\nA - 3 blocks"},
        {"five, all named",
         {"A", "B", "C", "D", "E"},
         kDeleteMany + L"\n\nA - 3 blocks\nB - 1 block\nC - 1 block\nD - 1 block\nE - 1 block"},
        {"seven, four named",
         {"G", "F", "E", "D", "C", "B", "A"},
         kDeleteMany + L"\n\nG - 1 block\nF - 1 block\nE - 1 block\nD - 1 block\nand 3 more"},
    };
    for (const auto& c : cardCases) {
        selectCard(c.rows);
        world.messages.Clear();
        // Always No, so that all seven saves are there for the next case and for the count at the
        // end.
        world.messages.Answer({IDNO});
        QTest::keyClick(world.card, Qt::Key_Delete);
        ASSERT_TRUE(world.WaitIdle());
        EXPECT_EQ(world.messages.Texts(), std::vector<std::wstring>{c.question}) << c.what;
    }

    // The card's row with one save: only the save is named, in the singular.
    Click(world.card, root);
    Click(world.card, ChildNamed(root, "B"), Qt::ControlModifier);
    world.messages.Clear();
    world.messages.Answer({IDNO});
    QTest::keyClick(world.card, Qt::Key_Delete);
    ASSERT_TRUE(world.WaitIdle());
    EXPECT_EQ(world.messages.Texts(), std::vector<std::wstring>{kDeleteOne + L"\n\nB - 1 block"});

    // Rows that are no saves: said so, nothing asked or deleted.
    Click(world.card, root);
    world.messages.Clear();
    // No answer is queued, as a notice and not a question is expected.
    QTest::keyClick(world.card, Qt::Key_Delete);
    ASSERT_TRUE(world.WaitIdle());
    EXPECT_EQ(world.messages.Texts(), std::vector<std::wstring>{kNoSaveSelectedText});
    EXPECT_EQ(ChildLabels(root).size(), 7);
    CTreeItem* saves = world.SavesItem();
    Click(world.pc, saves);
    world.messages.Clear();
    QTest::keyClick(world.pc, Qt::Key_Delete);
    ASSERT_TRUE(world.WaitIdle());
    EXPECT_EQ(world.messages.Texts(), std::vector<std::wstring>{kFolderNotDeletedText});
    EXPECT_EQ(Listing(world.SavesFolder()).size(), 2u);

    // A folder with a save in it: the save alone is named, and deleted.
    ToggleByGlyph(world.pc, saves);
    // The folder is still selected from the click before, so the Ctrl click adds Beta to it.
    Click(world.pc, ChildNamed(saves, "Beta"), Qt::ControlModifier);
    world.messages.Clear();
    world.messages.Answer({IDYES});
    QTest::keyClick(world.pc, Qt::Key_Delete);
    ASSERT_TRUE(world.WaitIdle());
    EXPECT_EQ(world.messages.Texts(), std::vector<std::wstring>{kDeleteOne + L"\n\nBeta - 1 block"});
    // Alpha was in the selected folder but not selected itself, so it has to stay.
    EXPECT_EQ(Listing(world.SavesFolder()), std::vector<std::string>{"Alpha.sav"});

    world.messages.Clear();
    world.messages.Answer({IDNO});
    // The command is given directly, without a menu. The seven saves in its question also confirm
    // that none of the deletions refused above took anything from the card.
    world.card->OnMenuCommand(32784);
    EXPECT_EQ(world.messages.Texts(),
              std::vector<std::wstring>{LoadResString(108) + L"\n\nThe card holds 7 saves."});
}
