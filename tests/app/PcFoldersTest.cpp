// SPDX-License-Identifier: GPL-3.0-or-later
// The PC folders say where they are, open in the file manager, open when they receive a drop and
// follow the changes of their files on disk.
#include <gtest/gtest.h>

#include "ProgramWorld.h"
#include "app/DesktopServices.h"
#include "app/DragData.h"

namespace {

// Drives the PC folder rows through a ProgramWorld as a user would: tooltip, context menu, drop,
// and files changing on disk. Drive mounts a fake USB volume and hands back its row, and the tests
// compare that row with the real folder behind it. Two tests swap PATH for a temporary folder to
// control which file opener can be found. Sav builds the zero-filled save bytes the tests plant;
// its name starts at byte 16 and must stay under 112 bytes, because GALE01 is written at 128.
std::vector<uint8_t> Sav(const std::string& longName) {
    std::vector<uint8_t> bytes(192 + 8192, 0);
    std::memcpy(bytes.data(), "KORALGC_SAVE", 12);
    std::memcpy(bytes.data() + 16, longName.data(), longName.size());
    std::memcpy(bytes.data() + 128, "GALE01", 6);
    return bytes;
}

class PcFoldersTest : public ::testing::Test {
protected:
    // Jobs must have ended before the members are destroyed; a world that stays busy fails the
    // test.
    void TearDown() override { EXPECT_TRUE(world.WaitIdle()); }
    // Cuts the disk out of the device path, so "/dev/sdb1" gives "sdb". The row returned is the
    // root's second child, as the Saves folder comes first; this holds while one drive is mounted.
    CTreeItem* Drive(const std::string& name, const std::string& device) {
        const auto disk = device.substr(5, 3);
        world.volumes.AddDisk(disk, FakeVolumes::Bus::Usb, true);
        mount = world.volumes.Mount(device, name);
        world.dlg->OnVolumeArrived(mount);
        return world.PcRoot()->firstChild->nextSibling;
    }
    ProgramWorld world;
    std::filesystem::path mount;
};

TEST_F(PcFoldersTest, EveryFolderTellsItsFullPathAndOpensInTheFileManager) {
    CTreeItem* saves = world.SavesItem();
    CTreeItem* drive = Drive("STICK", "/dev/sdb1");
    std::vector<std::filesystem::path> opened;
    world.pc->openFolder = [&](const std::filesystem::path& folder) { opened.push_back(folder); };
    // Stands in for the user's choice in the context menu: the command is found by its text, and 0
    // means nothing was chosen.
    SetMenuTracker([](const std::vector<MenuCommand>& commands) {
        for (const MenuCommand& c : commands)
            if (c.text == "&Open in file manager")
                return c.id;
        return 0;
    });
    for (CTreeItem* folder : {saves, drive}) {
        const std::filesystem::path path = folder == drive ? mount : world.SavesFolder();
        const QPoint on = PointOn(folder);
        EXPECT_TRUE(world.pc->GetToolTipText(on.x(), on.y())
                        .startsWith(QString::fromStdString(path.string()) + "\r\nSpace Free: "))
            << path;
        RightClick(world.pc, folder);
        ASSERT_FALSE(opened.empty());
        // On the second pass opened still holds the Saves path, so it is this comparison that
        // shows the drive was opened too.
        EXPECT_EQ(opened.back(), path);
    }
}

TEST_F(PcFoldersTest, WithoutAFileManagerTheUserIsTold) {
    TempFolder bin;
    const std::string path = getenv("PATH") ? getenv("PATH") : "";
    // An empty folder as the whole PATH leaves no opener to be found.
    setenv("PATH", bin.Path().c_str(), 1);
    // Empty until the callback runs, which keeps "not answered yet" apart from an answer of false.
    std::optional<bool> opened;
    OpenFolderInFileManager(world.SavesFolder(), [&](bool ok) { opened = ok; });
    const bool answered = WaitUntil([&] { return opened.has_value(); });
    // Restored before the ASSERT, which would leave the test at once and keep the changed PATH for
    // later tests.
    setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(answered);
    EXPECT_FALSE(*opened);
    EXPECT_EQ(world.messages.Texts(),
              std::vector<std::wstring>{NoFileManagerMessage(world.SavesFolder()).toStdWString()});
}

// A folder whose name is not UTF-8 reaches the opener as its own bytes, not as a lossy decoding
// that names no folder.
TEST_F(PcFoldersTest, TheFileManagerGetsTheFoldersOwnBytes) {
    TempFolder bin;
    const auto told = bin / "told";
    const std::string script = "#!/bin/sh\nprintf '%s' \"$1\" > '" + told.string() + "'\n";
    WriteFile(bin / "xdg-open", std::vector<uint8_t>(script.begin(), script.end()));
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    // The byte E4 followed by a space is not valid UTF-8, yet it is a legal file name on Linux.
    const auto folder = world.data.Folder() / "Spiele \xe4 alt";
    std::filesystem::create_directories(folder);
    const std::string path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", bin.Path().c_str(), 1);
    std::optional<bool> opened;
    OpenFolderInFileManager(folder, [&](bool ok) { opened = ok; });
    const bool answered = WaitUntil([&] { return opened.has_value(); });
    setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(answered);
    EXPECT_TRUE(*opened);
    const auto bytes = ReadFileBytes(told);
    const std::string url(bytes.begin(), bytes.end());
    EXPECT_TRUE(url.starts_with("file:///")) << url;
    // Each raw byte is percent-encoded by itself: E4 becomes %E4 and a space %20. A lossy decoding
    // would have put a replacement character here.
    EXPECT_TRUE(url.ends_with("/Spiele%20%E4%20alt")) << url;
    EXPECT_EQ(FilePath(QUrl::fromEncoded(QByteArray::fromStdString(url))), folder);
}

TEST_F(PcFoldersTest, TheFolderThatReceivesADropOpens) {
    CTreeItem* drive = Drive("CARDS", "/dev/sdc1");
    ASSERT_FALSE(drive->expanded);
    const auto outside = world.data.Folder() / "outside";
    std::filesystem::create_directories(outside);
    WriteFile(outside / "game.sav", Sav("Dropped game"));
    std::unique_ptr<QMimeData> drop(FileListData({outside / "game.sav"}));
    ASSERT_TRUE(DropOn(world.pc, drop.get(), PointOn(drive)));
    ASSERT_TRUE(world.WaitIdle());
    // The row is looked up again because the job's end may have rebuilt the rows, leaving the old
    // pointer dangling.
    drive = world.PcRoot()->firstChild->nextSibling;
    EXPECT_TRUE(drive->expanded);
    EXPECT_EQ(ChildLabels(drive), QStringList({"Dropped game"}));
    EXPECT_TRUE(drive->firstChild->y >= drive->y + 1) << "its save is shown below it";
}

// Files that come and go behind the program's back, in the Saves folder and on a removable drive,
// show without Refresh.
TEST_F(PcFoldersTest, FoldersFollowTheirFilesOnDisk) {
    CTreeItem* drive = Drive("STICK", "/dev/sdd1");
    // The Saves folder is listed first.
    auto saves = [&] { return world.PcRoot()->firstChild; };
    ASSERT_TRUE(ChildLabels(saves()).empty());
    WriteFile(world.SavesFolder() / "late.sav", Sav("Late arrival"));
    EXPECT_TRUE(WaitUntil([&] { return ChildLabels(saves()) == QStringList({"Late arrival"}); }));

    WriteFile(mount / "stick.sav", Sav("On the stick"));
    EXPECT_TRUE(WaitUntil([&] {
        // Looked up on every poll, since a rescan can replace the row between two polls.
        drive = world.PcRoot()->firstChild->nextSibling;
        return ChildLabels(drive) == QStringList({"On the stick"});
    }));
    std::filesystem::remove(mount / "stick.sav");
    EXPECT_TRUE(WaitUntil([&] {
        drive = world.PcRoot()->firstChild->nextSibling;
        return ChildLabels(drive).isEmpty();
    }));
    // Changes made outside the program are followed silently, without a message box.
    EXPECT_TRUE(world.messages.Texts().empty());
}

}  // namespace
