// SPDX-License-Identifier: GPL-3.0-or-later
// Dolphin's card folders in the PC browser, under a fake home: listed as folders of their own,
// saves dragged onto them from the card become ".gci" files named as Dolphin names them, and
// their ".gci" saves go onto the card as they are.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ProgramWorld.h"
#include "platform/Codepage.h"
#include "saves/PcDatabase.h"
#include "saves/SaveFormat.h"
#include "tests/support/FakeHome.h"

namespace fs = std::filesystem;

namespace {

const char kNative[] = ".local/share/dolphin-emu/GC/USA/Card A";
const char kFlatpak[] = ".var/app/org.DolphinEmu.dolphin-emu/data/dolphin-emu/GC/EUR/Card B";

// A ".gci" of blocks blocks with the given codes and file name; its comment lines open its data.
std::vector<uint8_t> GciOf(const CardSave& s) {
    CardDirEntry e = SaveEntryFor(s);
    std::vector<uint8_t> bytes(64);
    EntryToCardOrder(e, bytes.data());
    std::vector<uint8_t> data = SaveData(s);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

bool Shown(const MessageRecorder& m, const std::wstring& text) {
    for (const auto& t : m.Texts())
        if (t == text)
            return true;
    return false;
}

std::string NameOf(const CardSave& s) {
    return DolphinFileName(SaveEntryFor(s).bytes);
}

// Real saves of 1, 8 and 3 blocks, under the names the fixtures (and Dolphin's exports) give them,
// which are not the names a copy gets.
const char kMetroid[] = "01-GM8E-MetroidPrime_A_00.gci";
const char kGauntlet[] = "5D-GUNE-Gauntlet_-_Dark_Legacy_00.gci";
const char kLuigi[] = "01-GLME-LUIGI_MANSION_SAVEDATA_v3_00.gci";

std::string NameOf(const char* fixture) {
    return DolphinFileName(RealSave(fixture).entry.bytes);
}

class DolphinFoldersTest : public ::testing::Test {
protected:
    DolphinFoldersTest() : native(home.Make(kNative)), flatpak(home.Make(kFlatpak)) {}
    void SetUp() override {
        WriteFile(native / NameOf(kOnDisk), GciOf(kOnDisk));
        world = std::make_unique<ProgramWorld>();
    }
    void TearDown() override { EXPECT_TRUE(world->WaitIdle()); }
    CTreeItem* Folder(const QString& label) const { return ChildNamed(world->PcRoot(), label); }
    // Drags the card save labelled label onto the PC folder item.
    void DragCardSaveTo(const QString& label, CTreeItem* folder) {
        SetDragLoop([&](QWidget*, QMimeData* data) {
            DropOn(world->pc, data, PointOn(folder));
            return Qt::CopyAction;
        });
        DragFrom(world->card, ChildNamed(world->CardRoot(), label));
        ASSERT_TRUE(world->WaitIdle());
    }
    // Selects every save of the card and drags them onto the PC folder item.
    void DragWholeCardTo(CTreeItem* folder) {
        for (CTreeItem* row = world->CardRoot()->firstChild; row; row = row->nextSibling)
            world->card->AddToSelection(row);
        DragCardSaveTo(Label(world->CardRoot()->firstChild), folder);
    }
    void RefreshNative() { world->pc->RefreshFolder(world->pc->FindFolderOf(Folder("Dolphin USA Card A"))); }

    const CardSave kOnDisk{"GDLE01", "dolphin_save", "From Dolphin", "second line", 3, 0x21};
    const CardSave kOnCard{"GCRE01", "card:save", "From the card", "", 2, 0x42};
    FakeHome home;
    fs::path native, flatpak;
    std::unique_ptr<ProgramWorld> world;
};

TEST_F(DolphinFoldersTest, AreListedAsFoldersOfTheirOwn) {
    world->PlugIn(CardMedium({}));
    CTreeItem* usa = Folder("Dolphin USA Card A");
    ASSERT_NE(usa, nullptr) << ChildLabels(world->PcRoot()).join("|").toStdString();
    EXPECT_NE(Folder("Dolphin EUR Card B (Flatpak)"), nullptr);
    EXPECT_EQ(ChildLabels(usa), QStringList({"From Dolphin"}));
    // The folders that do not exist are not shown.
    EXPECT_EQ(Folder("Dolphin JAP Card A"), nullptr);
    EXPECT_EQ(DolphinCardFolders(home.Path()).size(), 2u);
}

// A card folder is full when its card is: its tip gives the card's blocks it has left, where
// other folders give their disk's free space.
TEST_F(DolphinFoldersTest, TheirTipGivesTheBlocksTheirCardHasFree) {
    world->PlugIn(CardMedium({}));
    const auto tip = [&](CTreeItem* item) {
        const QPoint p = PointOn(item);
        return world->pc->GetToolTipText(p.x(), p.y());
    };
    const QString nativePath = QString::fromStdString(native.string());
    const QString flatpakPath = QString::fromStdString(flatpak.string());
    EXPECT_EQ(tip(Folder("Dolphin USA Card A")), nativePath + "\r\n2040 of 2043 blocks free");
    EXPECT_EQ(tip(Folder("Dolphin EUR Card B (Flatpak)")), flatpakPath + "\r\n2043 of 2043 blocks free");
    EXPECT_TRUE(tip(world->SavesItem()).contains("\r\nSpace Free: "));
}

TEST_F(DolphinFoldersTest, CardSavesBecomeGciFilesNamedAsDolphinNamesThem) {
    world->PlugIn(CardMedium({kOnCard}));
    DragCardSaveTo("From the card", Folder("Dolphin EUR Card B (Flatpak)"));
    // The ':' of the file name is escaped.
    const std::string name = "01-GCRE-card__3a__save.gci";
    ASSERT_EQ(Listing(flatpak), std::vector<std::string>{name});
    EXPECT_EQ(DetectSaveFormat(flatpak / name).format, SaveFormat::Gci);
    std::optional<SaveContents> save = ReadSaveContents(flatpak / name);
    ASSERT_TRUE(save);
    EXPECT_EQ(save->data, SaveData(kOnCard));
    EXPECT_EQ(ChildLabels(Folder("Dolphin EUR Card B (Flatpak)")), QStringList({"From the card"}));

    // Again: the folder holds the save, which stays as it is unless the user says Yes.
    DragCardSaveTo("From the card", Folder("Dolphin EUR Card B (Flatpak)"));
    ASSERT_EQ(world->messages.Texts().size(), 1u);
    const std::wstring question = world->messages.Texts()[0];
    EXPECT_EQ(
        question.rfind(
            L"The save From the card already exists, would you like to overwrite the current entry?", 0),
        0u)
        << question;
    EXPECT_NE(question.find(L"In the folder: From the card - 2 blocks, saved 2000-01-01 00:00, in " +
                            Utf8ToWide(name) + L"\nDropped: From the card - 2 blocks"),
              std::wstring::npos)
        << question;
    EXPECT_EQ(Listing(flatpak), std::vector<std::string>{name});

    // Any folder holding ".gci" saves gets them too; one without gets ".sav" files.
    WriteFile(world->SavesFolder() / "other.gci", GciOf(kOnDisk));
    world->pc->RefreshFolder(world->pc->FindFolderOf(world->SavesItem()));
    DragCardSaveTo("From the card", world->SavesItem());
    EXPECT_EQ(Listing(world->SavesFolder()), (std::vector<std::string>{name, "other.gci"}));
}

TEST_F(DolphinFoldersTest, TheirGciSavesGoOntoTheCardAsTheyAre) {
    world->PlugIn(CardMedium({}));
    SetDragLoop([&](QWidget*, QMimeData* data) {
        DropOn(world->card, data, PointOn(world->CardRoot()));
        return Qt::CopyAction;
    });
    CTreeItem* folder = Folder("Dolphin USA Card A");
    if (!folder->expanded)
        ToggleByGlyph(world->pc, folder);
    DragFrom(world->pc, ChildNamed(folder, "From Dolphin"));
    ASSERT_TRUE(world->WaitIdle());
    EXPECT_FALSE(Shown(world->messages,
                       L"This file is not in the GameCube save format. \n\r Would you you like "
                       L"to convert this file?"));
    EXPECT_EQ(world->ReadBack(), QStringList({"From Dolphin"}));
    const SaveNode* onCard = world->card->Database().Saves().front().get();
    CardDirEntry entry;
    entry.bytes = onCard->entry;
    EXPECT_EQ(entry.SectorCount(), kOnDisk.sectors);
    EXPECT_EQ(RealSave::TextAt(CardDirEntry::FILE_NAME, entry), "dolphin_save");
}

TEST_F(DolphinFoldersTest, AFullFolderRefusesMoreAsTheCardDoes) {
    world->PlugIn(CardMedium({kOnCard}));
    // 2043 blocks in all: the card the folder stands for is full.
    CardSave big{"GBIG01", "big", "Big", "", 2040, 0x11};
    WriteFile(native / NameOf(big), GciOf(big));
    world->pc->RefreshFolder(world->pc->FindFolderOf(Folder("Dolphin USA Card A")));
    DragCardSaveTo("From the card", Folder("Dolphin USA Card A"));
    EXPECT_EQ(world->messages.Texts(),
              std::vector<std::wstring>{L"The saves do not fit in Dolphin USA Card A and "
                                        L"nothing was written: needs 2 blocks, 0 free."});
    EXPECT_EQ(Listing(native).size(), 2u);
    // The copy that was refused ends the job as failed, as a copy into any folder does.
    const auto& log = world->log.entries;
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const MessageLog::Entry& e) {
        return e.message == WM_APP_WORK_END && e.lParam == SIDE_PC && e.wParam == kJobFailed;
    }));

    // 127 saves of a block each leave room for blocks, but not for a file.
    fs::remove(native / NameOf(big));
    for (int i = 0; i < 126; ++i) {
        CardSave s{"GMNY01", "many" + std::to_string(i), "Many", "", 1, 0x11};
        WriteFile(native / NameOf(s), GciOf(s));
    }
    world->pc->RefreshFolder(world->pc->FindFolderOf(Folder("Dolphin USA Card A")));
    world->messages.Clear();
    DragCardSaveTo("From the card", Folder("Dolphin USA Card A"));
    EXPECT_EQ(world->messages.Texts(),
              std::vector<std::wstring>{
                  L"The saves do not fit in Dolphin USA Card A and nothing was written: needs 1 "
                  L"more file, 0 free of 127."});
    EXPECT_EQ(Listing(native).size(), 127u);
}

// Dolphin's own files need not have the names a copy gets: the folder's save is found by its game
// code and file name, as on a card, and replaced in its file after the card's question.
TEST_F(DolphinFoldersTest, ASaveTheFolderHoldsUnderAnotherNameIsReplacedInItsFile) {
    const RealSave metroid(kMetroid);
    std::vector<uint8_t> older = metroid.gci;
    older.back() ^= 0xFF;
    WriteFile(native / kMetroid, older);
    world->PlugIn(CardMediumWith({kMetroid}));
    RefreshNative();
    const QString label = ChildLabels(world->CardRoot()).value(0);
    for (const int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer);
        world->messages.Clear();
        world->messages.Answer({answer});
        DragCardSaveTo(label, Folder("Dolphin USA Card A"));
        ASSERT_EQ(world->messages.Texts().size(), 1u);
        const std::wstring question = world->messages.Texts()[0];
        // The title's padding goes.
        EXPECT_EQ(question.rfind(L"The save Metroid Prime already exists, would you like to overwrite", 0),
                  0u)
            << question;
        EXPECT_NE(question.find(
                      L"The game's file: MetroidPrime A (GM8E01)\nIn the folder: Metroid Prime - 1 block"),
                  std::wstring::npos)
            << question;
        EXPECT_NE(question.find(L", in 01-GM8E-MetroidPrime_A_00.gci\n"), std::wstring::npos) << question;
        EXPECT_EQ(Listing(native), (std::vector<std::string>{NameOf(kOnDisk), kMetroid}));
        std::optional<SaveContents> kept = ReadSaveContents(native / kMetroid);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->data == metroid.Sectors(), answer == IDYES);
    }
}

// The whole card dropped onto a nearly full folder: the save it replaces frees its blocks, and a
// drop that still does not fit is refused with the numbers before anything is written.
TEST_F(DolphinFoldersTest, AWholeCardOntoANearlyFullFolderFitsOrIsRefusedWithTheNumbers) {
    WriteFile(native / kGauntlet, RealSave(kGauntlet).gci);
    world->PlugIn(CardMediumWith({kGauntlet, kMetroid, kLuigi}));
    // The folder holds the 3 blocks of kOnDisk and the 8 of Gauntlet; the drop needs 1 + 3 more.
    const struct {
        uint16_t filler;
        std::vector<std::string> listing;
        std::wstring refusal;
    } cases[] = {
        {2029,
         {},
         L"The saves do not fit in Dolphin USA Card A and nothing was written: needs 4 blocks, 3 free."},
        {2028, {NameOf(kLuigi), NameOf(kMetroid)}, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filler);
        const CardSave filler{"GFIL01", "filler", "Filler", "", c.filler, 0x11};
        WriteFile(native / NameOf(filler), GciOf(filler));
        RefreshNative();
        world->messages.Clear();
        world->messages.Answer({IDYES});
        DragWholeCardTo(Folder("Dolphin USA Card A"));
        const auto texts = world->messages.Texts();
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts[0].rfind(L"The save Gauntlet Dark Legacy already exists", 0), 0u) << texts[0];
        std::vector<std::wstring> after(texts.begin() + 1, texts.end());
        EXPECT_EQ(after,
                  c.refusal.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{c.refusal});
        std::vector<std::string> listing = {NameOf(kOnDisk), NameOf(filler), kGauntlet};
        listing.insert(listing.end(), c.listing.begin(), c.listing.end());
        std::sort(listing.begin(), listing.end());
        EXPECT_EQ(Listing(native), listing);
    }
}

// A ".gci" and a ".sav" of one save, dragged together onto the card or a Dolphin folder that holds
// neither: the question is about the drop's two files, and No keeps the first.
TEST_F(DolphinFoldersTest, TwoCopiesOfOneSaveInADropAreNamedAsTheDropsOwn) {
    world->PlugIn(CardMedium({}));
    const RealSave luigi(kLuigi);
    WriteFile(world->SavesFolder() / kLuigi, luigi.gci);
    luigi.WriteSav(world->SavesFolder() / "luigi.sav");
    world->pc->RefreshFolder(world->pc->FindFolderOf(world->SavesItem()));
    for (CTreeItem* target : {world->CardRoot(), Folder("Dolphin USA Card A")}) {
        SCOPED_TRACE(Label(target).toStdString());
        world->messages.Clear();
        world->messages.Answer({IDNO});
        QWidget* tree = target == world->CardRoot() ? static_cast<QWidget*>(world->card) : world->pc;
        SetDragLoop([&](QWidget*, QMimeData* data) {
            DropOn(tree, data, PointOn(target));
            return Qt::CopyAction;
        });
        CTreeItem* saves = world->SavesItem();
        ASSERT_EQ(ChildLabels(saves).size(), 2);
        if (!saves->expanded)
            ToggleByGlyph(world->pc, saves);
        world->pc->ClearSelection();
        for (CTreeItem* row = saves->firstChild; row; row = row->nextSibling) world->pc->AddToSelection(row);
        DragFrom(world->pc, saves->firstChild);
        ASSERT_TRUE(world->WaitIdle());
        ASSERT_EQ(world->messages.Texts().size(), 1u);
        const std::wstring question = world->messages.Texts()[0];
        EXPECT_EQ(
            question.rfind(
                L"The drop holds two copies of the save Luigi's Mansion: would you like the "
                L"second to replace the first?\n\nThe game's file: LUIGI_MANSION_SAVEDATA_v3 (GLME01)\n",
                0),
            0u)
            << question;
        for (const wchar_t* file : {L"01-GLME-LUIGI_MANSION_SAVEDATA_v3_00.gci", L"luigi.sav"})
            EXPECT_NE(question.find(L" copy: " + std::wstring(file) + L" - 3 blocks"), std::wstring::npos)
                << question;
        EXPECT_EQ(question.find(L"On the card"), std::wstring::npos) << question;
    }
    EXPECT_EQ(world->ReadBack(), QStringList({"Luigi's Mansion"}));
    EXPECT_EQ(Listing(native), (std::vector<std::string>{NameOf(kOnDisk), NameOf(kLuigi)}));
}

}  // namespace

// The card image standing in for the adapter (--card-image), lying in a PC folder under the name
// a copy there gets, is never written over: a save dragged off the card replaced it after the
// overwrite question (every save of the card lost), and so did a conversion onto its name.
TEST_F(DolphinFoldersTest, TheCardImageStandingInIsNeverWrittenOverByACopy) {
    const fs::path image = flatpak / "01-GCRE-card__3a__save.gci";
    WriteFile(image, CardMedium({kOnCard}));
    world->dlg->SetCardImageChooser([&](QWidget*) { return QString::fromStdString(image.string()); });
    world->dlg->OpenCardImage();
    ASSERT_TRUE(WaitUntil([&] { return world->CardRoot() && !world->card->Busy(); }));
    ASSERT_EQ(ChildLabels(world->CardRoot()), QStringList({"From the card"}));
    const std::vector<uint8_t> before = ReadFileBytes(image);
    world->messages.Answer({IDYES, IDYES});
    DragCardSaveTo("From the card", Folder("Dolphin EUR Card B (Flatpak)"));
    EXPECT_EQ(
        world->messages.Texts(),
        std::vector<std::wstring>{L"The file " + Utf8ToWide(image.string()) +
                                  L" is the card image the card is read from: nothing was written to it."});
    EXPECT_TRUE(ReadFileBytes(image) == before);

    // A foreign file converted into a folder holding the image under the converted file's name.
    world->messages.Clear();
    TempFolder outside;
    WriteFile(outside / "01-GCRE-card__3a__save", {1, 2, 3});
    const fs::path renamed = world->SavesFolder() / "01-GCRE-card__3a__save.sav";
    fs::create_hard_link(image, renamed);
    world->pc->RefreshFolder(world->pc->FindFolderOf(world->SavesItem()));
    std::unique_ptr<QMimeData> drop(FileListData({outside / "01-GCRE-card__3a__save"}));
    ASSERT_TRUE(DropOn(world->pc, drop.get(), PointOn(world->SavesItem())));
    ASSERT_TRUE(world->WaitIdle());
    ASSERT_EQ(world->messages.Texts().size(), 2u);
    EXPECT_EQ(world->messages.Texts()[1],
              L"The file " + Utf8ToWide(renamed.string()) +
                  L" is the card image the card is read from: nothing was written to it.");
    EXPECT_TRUE(ReadFileBytes(image) == before);
}

// A save with the card's system file's identity, from a Dolphin folder or anywhere else, is
// refused by name before any question and nothing is written: it replaced the card's own system
// file after the question about the namesake, and nothing could delete it afterwards.
TEST_F(DolphinFoldersTest, ASystemFileSaveNeverGoesOntoTheCard) {
    world->PlugIn(CardMedium({kOnCard}));
    const CardSave system{"D3GCXX", "TORVELIN.SYS", "TORVELIN SYSTEM FILE", "Do not delete", 25, 0x69};
    const fs::path gci = native / NameOf(system);
    WriteFile(gci, GciOf(system));
    TempFolder outside;
    const fs::path sav = WriteSaveFile(outside.Path(), system, "sys.sav");
    const std::vector<uint8_t> before = world->adapter->Medium();
    world->messages.Answer({IDYES, IDYES});
    std::unique_ptr<QMimeData> drop(FileListData({gci, sav}));
    ASSERT_TRUE(DropOn(world->card, drop.get(), PointOn(world->CardRoot())));
    ASSERT_TRUE(world->WaitIdle());
    const std::wstring refused = L" is a card's system file, which is never copied onto a card";
    EXPECT_EQ(world->messages.Texts(), (std::vector<std::wstring>{Utf8ToWide(gci.string()) + refused,
                                                                  Utf8ToWide(sav.string()) + refused}));
    EXPECT_TRUE(world->adapter->Medium() == before);
    EXPECT_EQ(world->ReadBack(), QStringList({"From the card"}));
}
