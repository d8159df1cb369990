// SPDX-License-Identifier: GPL-3.0-or-later
// The card history in the program: each card read is kept, and a card that does not open can be
// listed read-only in rescue mode and repaired from there.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLabel>
#include <cstring>
#include <fstream>

#include "ProgramWorld.h"
#include "history/CardHistory.h"
#include "platform/Codepage.h"
#include "tests/card/CardTestSupport.h"

namespace {
class CardHistoryAppTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(world.WaitIdle()); }
    size_t KeptStates() { return CardHistory(CardHistory::FolderIn(g_appFolder)).List().size(); }
    ProgramWorld world;
};

constexpr int kRestoreCard = 32797;
constexpr int kRepairCard = 32798;

// The chain of the card's one two-block save, in both tables, runs into a system block: the card
// does not open. False when there is no such save.
bool BreakTheChainOfTheTwoBlockSave(std::vector<uint8_t>& medium) {
    std::vector<uint8_t> img(image_size, 0);
    std::copy(medium.begin(), medium.end(), img.begin());
    RescueReport before = AnalyseCard(img, medium_sector_count);
    const RescuedSave* two = nullptr;
    for (const RescuedSave& s : before.saves)
        if (s.entry.SectorCount() == 2)
            two = &s;
    if (!two)
        return false;
    for (int32_t t : {BAT_A_SECTOR, BAT_B_SECTOR}) {
        uint8_t* table = &medium[static_cast<size_t>(t) * sector_size];
        PutBE16(table + 2 * two->sectors[0], 2);
        StoreTableChecksum(table);
    }
    return true;
}

// A bad byte in the newer directory copy, which alone holds the save added last; its letter.
wchar_t DamageTheNewerDirectoryCopy(std::vector<uint8_t>& medium) {
    const auto counter = [&](int32_t dir) {
        return GetBE16(&medium[static_cast<size_t>(dir) * sector_size + DIR_COUNTER]);
    };
    const int32_t newer = counter(DIR_A_SECTOR) > counter(DIR_B_SECTOR) ? DIR_A_SECTOR : DIR_B_SECTOR;
    medium[static_cast<size_t>(newer) * sector_size + 0x1FD0] ^= 0x5A;
    return newer == DIR_A_SECTOR ? L'A' : L'B';
}
}  // namespace

TEST_F(CardHistoryAppTest, EachReadOfACardIsKeptOnceAndAChangeAddsAState) {
    auto medium = CardMedium({{"GAAE01", "one", "One", "", 1}, {"GBBE01", "two", "Two", "", 2}});
    world.PlugIn(medium);
    EXPECT_TRUE(WaitUntil([&] { return KeptStates() == 1; }));
    EXPECT_EQ(world.ReadBack(), QStringList({"One", "Two"}));
    // Read again, the same bytes: still one state, named as the one that holds them.
    std::string kept;
    ASSERT_TRUE(world.card->History().KeepNow(kept));
    EXPECT_EQ(KeptStates(), 1u);
    EXPECT_EQ(kept, world.card->History().History().List().front().name);
}

TEST_F(CardHistoryAppTest, ADamagedCardOpensInRescueModeWritesNothingAndCanBeRepaired) {
    auto medium = CardMedium({{"GAAE01", "one", "One", "", 1}, {"GBBE01", "two", "Two", "", 2}});
    ASSERT_TRUE(BreakTheChainOfTheTwoBlockSave(medium));
    world.messages.Answer({IDYES});
    world.PlugIn(medium);
    ASSERT_EQ(world.messages.Texts().size(), 2u);
    EXPECT_EQ(ChildLabels(world.CardRoot()),
              QStringList({"One", "Two (damaged: its chain runs into system block 2)"}));
    EXPECT_TRUE(world.card->RescueMode());
    EXPECT_TRUE(WaitUntil([&] { return KeptStates() == 1; }));
    // A save dropped on it is refused with what to do, not told to restart the program.
    world.messages.Clear();
    const auto save = WriteSaveFile(g_appFolder / "Temp", {"GCCE01", "three", "Three", "", 1}, "three.sav");
    std::unique_ptr<QMimeData> drop(FileListData({save}));
    // Nor is the card shown as taking it while the drag passes over.
    QDragEnterEvent over(PointOn(world.CardRoot()), Qt::CopyAction, drop.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(world.card, &over);
    EXPECT_TRUE(over.isAccepted()) << "taken, to say why at the drop";
    EXPECT_EQ(world.card->DropHighlight(), nullptr);
    ASSERT_TRUE(DropOn(world.card, drop.get(), PointOn(world.CardRoot())));
    ASSERT_TRUE(world.WaitIdle());
    ASSERT_EQ(world.messages.Texts().size(), 1u);
    EXPECT_EQ(world.messages.Texts()[0].rfind(L"The card is damaged and open read-only in rescue mode", 0),
              0u);
    EXPECT_EQ(world.adapter->BlocksWritten(), 0u) << "nothing written in rescue mode";

    // A No to the repair's question writes nothing; a Yes repairs.
    world.messages.Clear();
    world.messages.Answer({IDNO});
    world.card->OnMenuCommand(kRepairCard);
    EXPECT_EQ(world.adapter->BlocksWritten(), 0u);
    world.messages.Clear();
    world.messages.Answer({IDYES});
    world.card->OnMenuCommand(kRepairCard);
    ASSERT_EQ(world.messages.Texts().size(), 1u);
    EXPECT_NE(world.messages.Texts()[0].find(L"Repair the card? 1 intact save is kept"), std::wstring::npos);
    EXPECT_FALSE(world.card->RescueMode());
    EXPECT_EQ(ChildLabels(world.CardRoot()), QStringList({"One"}));
    EXPECT_EQ(world.ReadBack(), QStringList({"One"}));
}

// A bad byte in the newer directory copy: the card opens from the older one, which lacks the save
// added last. A drop or a Delete would rewrite the damaged copy and lose that save for good, so
// either asks first, and a No writes nothing.
TEST_F(CardHistoryAppTest, AChangeThatWouldLoseASaveOnlyTheDamagedNewerCopyHoldsAsksFirst) {
    auto medium = CardMedium({{"GAAE01", "one", "One", "", 1}, {"GBBE01", "two", "Two", "", 2}});
    const wchar_t copy = DamageTheNewerDirectoryCopy(medium);
    world.messages.Answer({IDNO});
    world.PlugIn(medium);
    ASSERT_EQ(ChildLabels(world.CardRoot()), QStringList({"One"}));
    const std::wstring question = L"The card opens without saves that only its damaged directory copy " +
                                  std::wstring(1, copy) + L" holds: \"two\".";

    const auto save = WriteSaveFile(g_appFolder / "Temp", {"GCCE01", "three", "Three", "", 1}, "three.sav");
    std::unique_ptr<QMimeData> drop(FileListData({save}));
    world.messages.Clear();
    world.messages.Answer({IDNO});
    DropOn(world.card, drop.get(), PointOn(world.CardRoot()));
    ASSERT_TRUE(world.WaitIdle());
    ASSERT_EQ(world.messages.Texts().size(), 1u);
    EXPECT_EQ(world.messages.Texts()[0].rfind(question, 0), 0u) << world.messages.Texts()[0];
    world.card->ClearSelection();
    world.card->AddToSelection(ChildNamed(world.CardRoot(), "One"));
    world.messages.Clear();
    world.messages.Answer({IDYES, IDNO});
    world.card->DeleteSelectedItems();
    ASSERT_TRUE(world.WaitIdle());
    ASSERT_EQ(world.messages.Texts().size(), 2u);
    EXPECT_EQ(world.messages.Texts()[1].rfind(question, 0), 0u) << world.messages.Texts()[1];
    EXPECT_EQ(world.adapter->BlocksWritten(), 0u);
    EXPECT_EQ(world.ReadBack(), QStringList({"One"}));

    // Yes makes the change, as before.
    world.messages.Clear();
    world.messages.Answer({IDYES});
    DropOn(world.card, drop.get(), PointOn(world.CardRoot()));
    ASSERT_TRUE(world.WaitIdle());
    EXPECT_EQ(world.ReadBack(), QStringList({"One", "Three"}));
}

// Read, such a card offers rescue mode: there the save only the damaged copy holds is listed to be
// copied off, nothing can be dropped on the card, and its repair writes the save back.
TEST_F(CardHistoryAppTest, ACardWhoseDamagedNewerCopyHoldsASaveOffersRescueModeWhenRead) {
    auto medium = CardMedium({{"GAAE01", "one", "One", "", 1}, {"GBBE01", "two", "Two", "", 2}});
    const wchar_t copy = DamageTheNewerDirectoryCopy(medium);
    world.messages.Answer({IDYES});
    world.PlugIn(medium);
    ASSERT_EQ(world.messages.Texts().size(), 1u);
    EXPECT_EQ(world.messages.Texts()[0],
              L"The card opens without saves that only its damaged directory copy " + std::wstring(1, copy) +
                  L" holds: \"two\". Open the card read-only in rescue mode, where they are listed to be "
                  L"copied off and Repair card\u2026 writes them back?");
    ASSERT_TRUE(world.card->RescueMode());
    EXPECT_EQ(ChildLabels(world.CardRoot()),
              QStringList({"One", QString::fromStdWString(L"Two (only in the damaged directory copy " +
                                                          std::wstring(1, copy) +
                                                          L"; its entry may carry the damage)")}));

    world.messages.Clear();
    const auto save = WriteSaveFile(g_appFolder / "Temp", {"GCCE01", "three", "Three", "", 1}, "three.sav");
    std::unique_ptr<QMimeData> drop(FileListData({save}));
    DropOn(world.card, drop.get(), PointOn(world.CardRoot()));
    ASSERT_TRUE(world.WaitIdle());
    ASSERT_EQ(world.messages.Texts().size(), 1u);
    EXPECT_EQ(world.messages.Texts()[0].rfind(L"The card is damaged and open read-only in rescue mode", 0),
              0u);
    EXPECT_EQ(world.adapter->BlocksWritten(), 0u);

    world.messages.Clear();
    world.messages.Answer({IDYES});
    world.card->OnMenuCommand(kRepairCard);
    ASSERT_TRUE(world.WaitIdle());
    EXPECT_FALSE(world.card->RescueMode());
    EXPECT_EQ(ChildLabels(world.CardRoot()), QStringList({"One", "Two"}));
    EXPECT_EQ(world.ReadBack(), QStringList({"One", "Two"}));
}

// The card area says a card is in rescue mode, read-only, and where the way out is; a later read
// whose rescue is declined leaves the mode, and with it the repair of a card read before.
TEST_F(CardHistoryAppTest, TheCardAreaSaysRescueModeUntilTheCardLeavesIt) {
    auto medium = CardMedium({{"GAAE01", "one", "One", "", 1}, {"GBBE01", "two", "Two", "", 2}});
    ASSERT_TRUE(BreakTheChainOfTheTwoBlockSave(medium));
    world.messages.Answer({IDYES});
    world.PlugIn(medium);
    ASSERT_TRUE(world.card->RescueMode());
    EXPECT_TRUE(world.card->SpaceLabel()->text().startsWith(QStringLiteral("Rescue mode, read-only")))
        << world.card->SpaceLabel()->text().toStdString();

    world.messages.Clear();
    world.messages.Answer({IDNO});
    world.ReadBack();
    EXPECT_FALSE(world.card->RescueMode());
    EXPECT_TRUE(world.card->SpaceLabel()->text().isEmpty()) << world.card->SpaceLabel()->text().toStdString();
    world.messages.Clear();
    world.card->OnMenuCommand(kRepairCard);
    EXPECT_TRUE(world.messages.Texts().empty()) << "a repair offered for a card not in rescue mode";
    EXPECT_EQ(world.adapter->BlocksWritten(), 0u);
}

// In rescue mode a save is named as a card that opens names it: a Japanese save in Shift-JIS.
TEST_F(CardHistoryAppTest, RescueModeNamesJapaneseSavesInTheirOwnCodePage) {
    // "どうぶつの森" in Shift-JIS.
    const std::string mori = "\x82\xC7\x82\xA4\x82\xD4\x82\xC2\x82\xCC\x90\x58";
    auto medium = CardMedium({{"GAFJ01", "mori", mori, "", 1}, {"GBBJ01", "two", mori + "2", "", 2}});
    ASSERT_TRUE(BreakTheChainOfTheTwoBlockSave(medium));
    world.messages.Answer({IDYES});
    world.PlugIn(medium);
    ASSERT_TRUE(world.card->RescueMode());
    EXPECT_EQ(ChildLabels(world.CardRoot()),
              QStringList({QStringLiteral("どうぶつの森"),
                           QStringLiteral("どうぶつの森2 (damaged: its chain runs into system block 2)")}));
}

// In rescue mode the saves are listed as on a card that opens: by name, and saves that would read
// alike (a game's several saves) add their second line, so that the right one is copied off.
TEST_F(CardHistoryAppTest, RescueModeListsTheSavesByNameAndTellsAlikeOnesApart) {
    auto medium = CardMedium({{"GZZE01", "zoo", "Zoo", "Park", 1},
                              {"GAFE01", "town", "Animal Crossing", "Munchy Town Data", 1},
                              {"GBBE01", "two", "Two", "", 2},
                              {"GAFE01", "letters", "Animal Crossing", "Bonus Letters:0", 1},
                              {"GNNE01", "untitled", "", "", 1}});
    ASSERT_TRUE(BreakTheChainOfTheTwoBlockSave(medium));
    world.messages.Answer({IDYES});
    world.PlugIn(medium);
    ASSERT_TRUE(world.card->RescueMode());
    // One without a comment line by its file name: a save left out here could not be copied off.
    EXPECT_EQ(ChildLabels(world.CardRoot()),
              QStringList({"Animal Crossing (Munchy Town Data)", "Animal Crossing (Bonus Letters:0)",
                           "Two (damaged: its chain runs into system block 2)", "Zoo", "untitled"}));
}

// The question before a damaged save is copied comes as its drag starts, and answering it with the
// mouse lets the button go: no drag is left following the pointer to drop wherever the next click
// falls. The user is told to drag again, and that drag copies it without asking a second time.
TEST_F(CardHistoryAppTest, ACopyQuestionEndsItsDragAndTheNextDragCopiesWithoutAsking) {
    auto medium = CardMedium({{"GAAE01", "one", "One", "", 1}, {"GBBE01", "two", "Two", "", 2}});
    ASSERT_TRUE(BreakTheChainOfTheTwoBlockSave(medium));
    world.messages.Answer({IDYES});
    world.PlugIn(medium);
    ASSERT_TRUE(world.card->RescueMode());
    const CTreeItem* two = ChildNamed(world.CardRoot(), "Two (damaged: its chain runs into system block 2)");
    ASSERT_NE(two, nullptr);
    std::vector<std::vector<std::filesystem::path>> drags;
    SetDragLoop([&](QWidget*, QMimeData* data) {
        drags.push_back(DroppedFiles(data));
        return Qt::CopyAction;
    });
    world.messages.Clear();
    world.messages.Answer({IDYES});
    world.card->ClearSelection();
    DragFrom(world.card, two);
    EXPECT_TRUE(drags.empty()) << "a drag ran after the question took the button";
    ASSERT_EQ(world.messages.Texts().size(), 2u);
    EXPECT_EQ(world.messages.Texts()[0].rfind(L"The save Two is damaged", 0), 0u);
    EXPECT_EQ(world.messages.Texts()[1],
              L"Nothing was copied: the message ended the drag. Drag again to copy.");

    world.messages.Clear();
    world.card->ClearSelection();
    DragFrom(world.card, two);
    EXPECT_TRUE(world.messages.Texts().empty()) << "asked again";
    ASSERT_EQ(drags.size(), 1u);
    ASSERT_EQ(drags[0].size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(drags[0][0]));
}

// A damaged save not one of whose blocks is left is named, with the cause, and not offered.
TEST_F(CardHistoryAppTest, ARescuedSaveWithNoBlockLeftIsNamedAndNotOffered) {
    auto medium = CardMedium({{"GAAE01", "one", "One", "", 1}, {"GBBE01", "two", "Two", "", 2}});
    // Its first block lies outside the card, in both directories.
    for (int32_t d : {DIR_A_SECTOR, DIR_B_SECTOR}) {
        uint8_t* dir = &medium[static_cast<size_t>(d) * sector_size];
        for (int i = 0; i < dir_entry_count; ++i) {
            uint8_t* e = dir + i * dir_entry_size;
            if (std::memcmp(e + CardDirEntry::FILE_NAME, "two", 4) == 0) {
                e[CardDirEntry::FIRST_SECTOR] = 0xF0;
                e[CardDirEntry::FIRST_SECTOR + 1] = 0xFF;
            }
        }
        StoreDirectoryChecksum(dir);
    }
    world.messages.Answer({IDYES});
    world.PlugIn(medium);
    ASSERT_TRUE(world.card->RescueMode());
    CTreeItem* two = world.CardRoot()->firstChild ? world.CardRoot()->firstChild->nextSibling : nullptr;
    ASSERT_NE(two, nullptr);
    ASSERT_TRUE(two->label.startsWith("two (damaged: its first block")) << two->label.toStdString();
    world.messages.Clear();
    bool dragged = false;
    SetDragLoop([&](QWidget*, QMimeData*) {
        dragged = true;
        return Qt::IgnoreAction;
    });
    world.card->ClearSelection();
    DragFrom(world.card, two);
    ASSERT_EQ(world.messages.Texts().size(), 1u);
    const std::wstring text = world.messages.Texts()[0];
    EXPECT_EQ(text.rfind(L"The save two is damaged (its first block", 0), 0u) << WideToUtf8(text);
    EXPECT_NE(text.find(L"): none of its 2 blocks is left to copy."), std::wstring::npos) << WideToUtf8(text);
    EXPECT_TRUE(Listing(world.data.Temp()).empty());
}

TEST_F(CardHistoryAppTest, RestoreOfAnImageTheCardCannotHoldIsRefusedBeforeAnythingIsAsked) {
    world.PlugIn(CardMedium({{"GAAE01", "one", "One", "", 1}}));
    EXPECT_TRUE(WaitUntil([&] { return KeptStates() == 1; }));
    const auto& g = GciFixtures();
    const uint8_t* name = g[9].entry.FileName();
    const std::string saveName(reinterpret_cast<const char*>(name),
                               strnlen(reinterpret_cast<const char*>(name), CardDirEntry::FILE_NAME_LENGTH));
    struct Case {
        std::string file;
        std::vector<uint8_t> bytes;
        std::wstring why;
    };
    const Case cases[] = {
        {"big.raw", std::vector<uint8_t>(static_cast<size_t>(max_sector_count) * sector_size, 0),
         L" is the image of a card of 2043 blocks (16777216 bytes), but the card is one of 1019 blocks "
         L"(8388608 bytes)."},
        // A card formatted by another tool, with a save where the adapter's medium has ended.
        {"high.raw", BuildForeignCard({{g[9].entry, g[9].data, {998, 999, 1000, 1001, 1002}, 0}}),
         L" holds saves in blocks 1000-1023, which the card reader's medium does not hold (" +
             Utf8ToWide(saveName) + L"): they would come back cut short."},
        {"short.raw", std::vector<uint8_t>(4000000, 0),
         L" is not a card image (4000000 bytes; a card image has 524288, 1048576, 2097152, 4194304, 8388608, "
         L"16777216 or 8192000 bytes)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::filesystem::path file = world.data.Folder() / c.file;
        WriteFile(file, c.bytes);
        WhenModalShown<QFileDialog>([&](QFileDialog* d) {
            d->selectFile(QString::fromStdString(file.string()));
            static_cast<QDialog*>(d)->accept();
        });
        world.messages.Clear();
        world.card->OnMenuCommand(kRestoreCard);
        EXPECT_EQ(world.messages.Texts(), std::vector<std::wstring>{L"The file " + file.wstring() + c.why +
                                                                    L" Nothing was changed."});
        EXPECT_EQ(world.adapter->BlocksWritten(), 0u);
        EXPECT_EQ(KeptStates(), 1u) << "nothing to keep: nothing was going to change";
        EXPECT_EQ(world.ReadBack(), QStringList({"One"}));
    }
}

// An image no card opens from (zeros here; the state kept before a repair of a card that did not
// open) is written back as it was once the question, which says so, is answered Yes: it was
// refused, and a repair could not be undone.
TEST_F(CardHistoryAppTest, RestoreOfAnImageNoCardOpensFromAsksAndWritesItAsItWas) {
    world.PlugIn(CardMedium({{"GAAE01", "one", "One", "", 1}}));
    EXPECT_TRUE(WaitUntil([&] { return KeptStates() == 1; }));
    const std::filesystem::path file = world.data.Folder() / "zeros.raw";
    WriteFile(file, std::vector<uint8_t>(static_cast<size_t>(sector_count) * sector_size, 0));
    for (int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer);
        WhenModalShown<QFileDialog>([&](QFileDialog* d) {
            d->selectFile(QString::fromStdString(file.string()));
            static_cast<QDialog*>(d)->accept();
        });
        world.messages.Clear();
        world.messages.Answer({answer});
        world.card->OnMenuCommand(kRestoreCard);
        ASSERT_TRUE(world.WaitIdle());
        ASSERT_FALSE(world.messages.Texts().empty());
        EXPECT_EQ(world.messages.Texts()[0],
                  L"Replace everything on the card (1 save, 993 blocks free) with " + file.wstring() +
                      L" (does not open: both directory copies are damaged; both table copies are damaged)? "
                      L"It is written back as it was, and the card opens again once it is repaired.");
        if (answer == IDNO) {
            EXPECT_EQ(world.adapter->BlocksWritten(), 0u);
            EXPECT_EQ(world.ReadBack(), QStringList({"One"}));
        } else {
            // The result is told as the restore's, not as a read that failed.
            ASSERT_GE(world.messages.Texts().size(), 2u);
            EXPECT_EQ(world.messages.Texts()[1],
                      L"The card now holds " + file.wstring() +
                          L" as it was: it does not open as a card (both directory copies are damaged; both "
                          L"table copies are damaged) until it is repaired (Repair card\u2026 on the card's "
                          L"menu, in rescue mode).");
            for (const std::wstring& text : world.messages.Texts())
                EXPECT_EQ(text.find(L"Error reading card"), std::wstring::npos) << WideToUtf8(text);
        }
    }
    EXPECT_TRUE(world.adapter->Medium() == std::vector<uint8_t>(world.adapter->Medium().size(), 0));
}

// Copied off in rescue mode, a save whose chain broke off is named as a copy in part, in its file
// name and its description, never as the whole save. The rescue question does not promise intact
// saves to a card that has none.
TEST_F(CardHistoryAppTest, ACopyInPartFromRescueModeIsNamedSoAndTheQuestionFitsTheCard) {
    auto medium = CardMedium({{"GBBE01", "two", "Two", "", 2}});
    ASSERT_TRUE(BreakTheChainOfTheTwoBlockSave(medium));
    world.messages.Answer({IDYES});
    world.PlugIn(medium);
    ASSERT_TRUE(world.card->RescueMode());
    // The read error first, then the question.
    ASSERT_EQ(world.messages.Texts().size(), 2u);
    const std::wstring question = world.messages.Texts()[1];
    EXPECT_EQ(question.find(L"its intact saves are listed"), std::wstring::npos) << WideToUtf8(question);
    EXPECT_NE(question.find(L"none of its saves is intact"), std::wstring::npos) << WideToUtf8(question);
    CTreeItem* two = world.CardRoot()->firstChild;
    ASSERT_NE(two, nullptr);
    world.messages.Clear();
    world.messages.Answer({IDYES});
    SetDragLoop([](QWidget*, QMimeData*) { return Qt::IgnoreAction; });
    world.card->ClearSelection();
    DragFrom(world.card, two);
    // The question, then the word that the drag it ended must be made again.
    ASSERT_EQ(world.messages.Texts().size(), 2u);
    EXPECT_NE(world.messages.Texts()[0].find(L"Copy the 1 of its 2 blocks that are left?"),
              std::wstring::npos);
    const auto files = Listing(world.data.Temp());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].find("(1 of 2 blocks).sav"), std::string::npos) << files[0];
    std::ifstream in(world.data.Temp() / files[0], std::ios::binary);
    std::string header(128, '\0');
    in.read(header.data(), 128);
    EXPECT_EQ(header.substr(16, 19), "Two (1 of 2 blocks)");
}

// In rescue mode a save whose entry only the damaged newer directory copy holds is listed as such:
// any byte of that entry may be the damage.
TEST_F(CardHistoryAppTest, RescueModeSaysWhichSavesEntryComesFromTheDamagedCopy) {
    auto medium = CardMedium({{"GAAE01", "one", "One", "", 1}, {"GBBE01", "two", "Two", "", 2}});
    const auto counter = [&](int32_t dir) {
        return GetBE16(&medium[static_cast<size_t>(dir) * sector_size + DIR_COUNTER]);
    };
    const int32_t newer = counter(DIR_A_SECTOR) > counter(DIR_B_SECTOR) ? DIR_A_SECTOR : DIR_B_SECTOR;
    medium[static_cast<size_t>(newer) * sector_size + 0x1FD0] ^= 0x5A;
    // One's chain runs into a system block, in both tables: the card does not open.
    std::vector<uint8_t> img(image_size, 0);
    std::copy(medium.begin(), medium.end(), img.begin());
    RescueReport before = AnalyseCard(img, medium_sector_count);
    for (const RescuedSave& s : before.saves)
        if (s.entry.SectorCount() == 1 && !s.system)
            for (int32_t t : {BAT_A_SECTOR, BAT_B_SECTOR}) {
                uint8_t* table = &medium[static_cast<size_t>(t) * sector_size];
                PutBE16(table + 2 * s.sectors[0], 2);
                StoreTableChecksum(table);
            }
    world.messages.Answer({IDYES});
    world.PlugIn(medium);
    ASSERT_TRUE(world.card->RescueMode());
    const QString copy = newer == DIR_A_SECTOR ? QStringLiteral("A") : QStringLiteral("B");
    EXPECT_TRUE(ChildLabels(world.CardRoot())
                    .contains("Two (only in the damaged directory copy " + copy +
                              "; its entry may carry the damage)"))
        << ChildLabels(world.CardRoot()).join(" | ").toStdString();
}

// "Error reading card - remove and restart the application" named neither the card image nor
// why the card does not open; now a line below it says both, for the card in the reader and
// for an image standing in.
TEST_F(CardHistoryAppTest, ACardThatDoesNotOpenIsNamedWithTheCause) {
    auto medium = CardMedium({{"GAAE01", "one", "One", "", 1}, {"GBBE01", "two", "Two", "", 2}});
    ASSERT_TRUE(BreakTheChainOfTheTwoBlockSave(medium));
    const std::wstring error = L"Error reading card - remove and restart the application\n\n";
    const std::wstring cause =
        L" does not open: the save \"two\" is damaged: its chain runs into system block 2.";
    world.messages.Answer({IDNO});
    world.PlugIn(medium);
    ASSERT_FALSE(world.messages.Texts().empty());
    EXPECT_EQ(world.messages.Texts()[0], error + L"The card" + cause);
    world.dlg->OnReaderRemoved();

    const std::filesystem::path image = world.data.Folder() / "broken.raw";
    WriteFile(image, medium);
    world.dlg->SetCardImageChooser([&](QWidget*) { return QString::fromStdString(image.string()); });
    world.messages.Clear();
    world.messages.Answer({IDNO});
    emit world.card->StartLinks()->linkActivated("open");
    ASSERT_TRUE(WaitUntil([&] { return world.CardRoot() && !world.card->Busy(); }));
    ASSERT_FALSE(world.messages.Texts().empty());
    EXPECT_EQ(world.messages.Texts()[0], error + L"The card image " + Utf8ToWide(image.string()) + cause);
}
