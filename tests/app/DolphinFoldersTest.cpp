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

namespace fs = std::filesystem;

namespace {

// HOME set to a fresh folder for as long as the object lives.
class FakeHome {
public:
    FakeHome() {
        const char* home = std::getenv("HOME");
        hadHome_ = home != nullptr;
        if (home)
            previous_ = home;
        setenv("HOME", folder_.Path().c_str(), 1);
    }
    ~FakeHome() {
        if (hadHome_)
            setenv("HOME", previous_.c_str(), 1);
        else
            unsetenv("HOME");
    }
    FakeHome(const FakeHome&) = delete;
    FakeHome& operator=(const FakeHome&) = delete;
    fs::path Make(const fs::path& relative) const {
        fs::create_directories(folder_.Path() / relative);
        return folder_.Path() / relative;
    }
    const fs::path& Path() const { return folder_.Path(); }

private:
    TempFolder folder_;
    std::string previous_;
    bool hadHome_ = false;
};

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

bool ShownEndingWith(const MessageRecorder& m, const std::wstring& end) {
    for (const auto& t : m.Texts())
        if (t.size() >= end.size() && t.compare(t.size() - end.size(), end.size(), end) == 0)
            return true;
    return false;
}

std::string NameOf(const CardSave& s) {
    return DolphinFileName(SaveEntryFor(s).bytes);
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

    // Again: the file exists, and stays as it is unless the user says Yes.
    DragCardSaveTo("From the card", Folder("Dolphin EUR Card B (Flatpak)"));
    EXPECT_TRUE(Shown(world->messages, L"The file " + Utf8ToWide((flatpak / name).string()) +
                                           L" already exists, do you want to overwrite it?"));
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
    EXPECT_TRUE(ShownEndingWith(world->messages, L", not enough free space."));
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
    EXPECT_TRUE(ShownEndingWith(world->messages, L", too many files already exist."));
    EXPECT_EQ(Listing(native).size(), 127u);
}

}  // namespace
