// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "FakeVolumes.h"
#include "Unprivileged.h"
#include "platform/Codepage.h"
#include "platform/Globals.h"
#include "saves/PcDatabase.h"
#include "tests/saves/SaveFileBytes.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> FileNames(const FolderNode& folder) {
    std::vector<std::string> names;
    for (const auto& s : folder.saves) names.push_back(s->path.filename().string());
    return names;
}

std::vector<std::wstring> LongNames(const FolderNode& folder) {
    std::vector<std::wstring> names;
    for (const auto& s : folder.saves) names.push_back(s->longName);
    return names;
}

// A database with one folder on a temporary folder, as the Saves folder.
class PcDatabaseFolder : public ::testing::Test {
protected:
    void SetUp() override {
        g_appFolder = app_.Path();
        fs::create_directory(SavesFolderPath());
        db_.ScanDrives(false);
        ASSERT_EQ(db_.FolderCount(), 1u);
    }
    void TearDown() override { g_appFolder.clear(); }

    fs::path Put(const fs::path& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(SavesFolderPath() / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return SavesFolderPath() / name;
    }
    FolderNode& Saves() {
        db_.RescanFolder(db_.FolderAt(0));
        return *db_.FolderAt(0);
    }

    TempFolder app_;
    PcDatabase db_{VolumeSettings{"/nonexistent/mounts", "/nonexistent/sys", "/nonexistent/labels"}};
    MessageRecorder messages_;
};

TEST_F(PcDatabaseFolder, SavesFolderNameRootAndLabel) {
    FolderNode* f = db_.FolderAt(0);
    EXPECT_FALSE(f->isDrive);
    EXPECT_EQ(f->kind, DbNode::KIND_FOLDER);
    EXPECT_EQ(f->name, Utf8ToWide((app_.Path() / "Saves").string()) + L"/");
    EXPECT_EQ(f->root, MountPointOf(app_.Path()));
    EXPECT_EQ(f->label, L"Saves/ (" + Utf8ToWide(f->root.string()) + L")");
    EXPECT_EQ(db_.FindDrive(f->root), f);
    EXPECT_GT(f->GetFreeSpace(), 0u);
}

TEST_F(PcDatabaseFolder, ListsOnlyValidReadableSaveFiles) {
    auto save = SaveBytes("s");
    auto wrongMagic = save;
    wrongMagic[11] = 'X';
    auto cut = [&](size_t n) { return std::vector<uint8_t>(save.begin(), save.begin() + n); };
    Put("valid.sav", save);
    Put("magic.sav", wrongMagic);
    Put("exactly128.sav", cut(128));
    Put("just129.sav", cut(129));
    Put("noentry.sav", cut(150));
    Put("empty.sav", {});
    Put("other.txt", save);
    Put("UPPER.SAV", save);
    Put("sav", save);
    Put("\xFF\xFE-latin1.sav", save);
    fs::create_directory(SavesFolderPath() / "folder.sav");
    ::mkfifo((SavesFolderPath() / "pipe.sav").c_str(), 0644);
    std::vector<std::string> expected = {"UPPER.SAV", "just129.sav", "noentry.sav", "valid.sav",
                                         "\xFF\xFE-latin1.sav"};
    auto listed = FileNames(Saves());
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    EXPECT_TRUE(messages_.Texts().empty());

    for (const auto& s : db_.FolderAt(0)->saves) {
        EXPECT_EQ(s->path, SavesFolderPath() / s->path.filename());
        EXPECT_EQ(s->cardIndex, -1);
        EXPECT_EQ(s->name, Utf8ToWide(s->path.filename().string()));
        EXPECT_TRUE(s->IsValidSaveFile());
    }

    // A save its user may not read is left out without a word.
    ::chmod(Put("locked.sav", save).c_str(), 0);
    EXPECT_TRUE(AsUnprivilegedUser([&] {
        auto names = FileNames(Saves());
        std::sort(names.begin(), names.end());
        return names == expected && messages_.Texts().empty();
    }));
}

TEST_F(PcDatabaseFolder, SortsByLongNameCodeUnitByCodeUnit) {
    Put("1.sav", SaveBytes("b"));
    Put("2.sav", SaveBytes("B"));
    Put("3.sav", SaveBytes("\xE9t\xE9"));  // été in Windows-1252
    Put("4.sav", SaveBytes("z"));
    Put("5.sav", SaveBytes(""));
    Put("6.sav", SaveBytes("Ab"));
    EXPECT_EQ(LongNames(Saves()),
              (std::vector<std::wstring>{L"", L"Ab", L"B", L"b", L"z", L"\u00E9t\u00E9"}));
}

TEST_F(PcDatabaseFolder, EqualLongNamesKeepTheSearchOrder) {
    for (int i = 0; i < 20; ++i)
        Put("same" + std::to_string(i) + ".sav", SaveBytes("Same", std::to_string(i)));
    Put("first.sav", SaveBytes("A"));
    std::vector<std::string> searchOrder;
    for (const auto& e : fs::directory_iterator(SavesFolderPath())) {
        if (e.path().filename() != "first.sav")
            searchOrder.push_back(e.path().filename());
    }
    auto listed = FileNames(Saves());
    ASSERT_EQ(listed.size(), 21u);
    EXPECT_EQ(listed.front(), "first.sav");
    EXPECT_EQ(std::vector<std::string>(listed.begin() + 1, listed.end()), searchOrder);
}

TEST_F(PcDatabaseFolder, NamesFillTheirFieldsAndCaseVariantsAreDistinctFiles) {
    auto bytes = SaveBytes("");
    std::memset(bytes.data() + 16, 'L', 56);
    std::memset(bytes.data() + 72, 'S', 56);
    Put("full.sav", bytes);
    Put("case.sav", SaveBytes("lower"));
    Put("CASE.sav", SaveBytes("upper"));
    FolderNode& f = Saves();
    ASSERT_EQ(f.saves.size(), 3u);
    EXPECT_EQ(f.saves[0]->longName, std::wstring(55, L'L'));
    EXPECT_EQ(f.saves[0]->saveName, std::wstring(55, L'S'));
    EXPECT_EQ(LongNames(f), (std::vector<std::wstring>{std::wstring(55, L'L'), L"lower", L"upper"}));
}

TEST_F(PcDatabaseFolder, MissingFolderListsNothing) {
    fs::remove(SavesFolderPath());
    EXPECT_TRUE(Saves().saves.empty());
    EXPECT_EQ(db_.FolderCount(), 1u);
}

// A folder that is there but cannot be read is said, once until it can be read again, and its
// tooltip's text keeps saying it; it never just looks empty.
TEST_F(PcDatabaseFolder, AnUnreadableFolderIsReportedNotShownEmpty) {
    Put("valid.sav", SaveBytes("s"));
    struct Case {
        const char* what;
        std::function<void()> block;
        std::string why;
    };
    const fs::path saves = SavesFolderPath();
    std::vector<Case> cases = {
        {"a symbolic-link loop",
         [&] {
             fs::rename(saves, app_.Path() / "kept");
             fs::create_symlink(app_.Path() / "loop", saves);
             fs::create_symlink(saves, app_.Path() / "loop");
         },
         "Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages_.Clear();
        c.block();
        EXPECT_TRUE(Saves().saves.empty());
        EXPECT_EQ(Saves().readError, c.why);
        const std::wstring text = L"The folder " + saves.wstring() + L" cannot be read: " + Utf8ToWide(c.why) +
                                  L". Its saves are not listed.";
        EXPECT_EQ(messages_.Texts(), std::vector<std::wstring>{text}) << "told once, not at every scan";
        EXPECT_EQ(PcDatabase::UnreadableFolderText(Saves()), text);

        // Readable again: listed, and the next failure is told again.
        if (fs::is_symlink(saves)) {
            fs::remove(saves);
            fs::remove(app_.Path() / "loop");
            fs::rename(app_.Path() / "kept", saves);
        }
        fs::permissions(saves, fs::perms::owner_all);
        EXPECT_EQ(Saves().saves.size(), 1u);
        EXPECT_TRUE(Saves().readError.empty());
    }

    // No permission, as a user without privileges (root reads a folder whatever its mode).
    fs::permissions(saves, fs::perms::none);
    messages_.Clear();
    EXPECT_TRUE(AsUnprivilegedUser([&] {
        return Saves().saves.empty() && Saves().readError == "Permission denied" &&
               messages_.Texts() == std::vector<std::wstring>{L"The folder " + saves.wstring() +
                                                              L" cannot be read: Permission denied. Its saves "
                                                              L"are not listed."};
    }));
    fs::permissions(saves, fs::perms::owner_all);
}

TEST_F(PcDatabaseFolder, DeleteRemovesTheFileAndRescans) {
    Put("a.sav", SaveBytes("a"));
    Put("b.sav", SaveBytes("b"));
    FolderNode& f = Saves();
    ASSERT_EQ(f.saves.size(), 2u);
    EXPECT_EQ(db_.DeleteSave(f.saves[0].get(), true), &f);
    EXPECT_FALSE(fs::exists(SavesFolderPath() / "a.sav"));
    EXPECT_EQ(FileNames(f), std::vector<std::string>{"b.sav"});

    // Without rescan the node stays listed until the next scan.
    EXPECT_EQ(db_.DeleteSave(f.saves[0].get(), false), &f);
    EXPECT_EQ(f.saves.size(), 1u);
    EXPECT_TRUE(messages_.Texts().empty());
    EXPECT_TRUE(fs::is_empty(SavesFolderPath()));
}

TEST_F(PcDatabaseFolder, DeleteFailuresShowTheMessageAndKeepTheSave) {
    Put("ro.sav", SaveBytes("ro"));
    FolderNode& f = Saves();
    SaveNode* save = f.saves[0].get();
    ::chmod(save->path.c_str(), 0444);
    EXPECT_EQ(db_.DeleteSave(save, true), nullptr);
    EXPECT_TRUE(fs::exists(SavesFolderPath() / "ro.sav"));
    EXPECT_EQ(f.saves.size(), 1u);
    // Each failure names the file and the cause.
    const std::wstring failed = L"An error occured deleting the file.\n";
    const std::wstring ro = (SavesFolderPath() / "ro.sav").wstring();
    ASSERT_EQ(messages_.Messages().size(), 1u);
    EXPECT_EQ(messages_.Messages()[0].text, failed + ro + L": the file is read-only");
    EXPECT_EQ(messages_.Messages()[0].type, MB_OK);

    // Gone since it was listed: another program deleted it.
    ::chmod(save->path.c_str(), 0644);
    fs::remove(save->path);
    messages_.Clear();
    EXPECT_EQ(db_.DeleteSave(save, true), nullptr);
    EXPECT_EQ(messages_.Texts(), std::vector<std::wstring>{failed + ro + L": No such file or directory"});

    // A folder the user may not change.
    Put("w.sav", SaveBytes("w"));
    Saves();
    ::chmod(SavesFolderPath().c_str(), 0555);
    messages_.Clear();
    EXPECT_TRUE(AsUnprivilegedUser([&] {
        return db_.DeleteSave(f.saves[0].get(), true) == nullptr &&
               messages_.Texts() ==
                   std::vector<std::wstring>{failed + (SavesFolderPath() / "w.sav").wstring() +
                                             L": Permission denied"};
    }));
    ::chmod(SavesFolderPath().c_str(), 0755);
    EXPECT_TRUE(fs::exists(SavesFolderPath() / "w.sav"));
}

// Another program (Dolphin writing its card folder, a sync tool) puts another save under a listed
// name before the user's delete: that save stays, and the message names the file. Before, the
// delete took whatever file had the name.
TEST_F(PcDatabaseFolder, ASaveReplacedSinceTheListingIsNotDeleted) {
    const std::vector<uint8_t> sameSize = SaveBytes("theirs", {}, 1, 0x33);
    const std::vector<uint8_t> larger = SaveBytes("theirs", {}, 2, 0x33);
    struct Case {
        const char* how;
        const std::vector<uint8_t>& theirs;
        std::function<void(const fs::path& file, const std::vector<uint8_t>& theirs)> replace;
    };
    const Case cases[] = {
        {"renamed over the name", sameSize,
         [&](const fs::path& file, const std::vector<uint8_t>& theirs) {
             fs::rename(Put("theirs.tmp", theirs), file);
         }},
        {"rewritten in place, another size", larger,
         [&](const fs::path& file, const std::vector<uint8_t>& theirs) { Put(file.filename(), theirs); }},
        // Same inode, same size: only the time tells, the other program's write being the later.
        {"rewritten in place, the same size", sameSize,
         [&](const fs::path& file, const std::vector<uint8_t>& theirs) {
             struct stat listed {};
             ASSERT_EQ(::stat(file.c_str(), &listed), 0);
             Put(file.filename(), theirs);
             const struct timespec later[2] = {{0, UTIME_OMIT}, {listed.st_mtim.tv_sec + 1, listed.st_mtim.tv_nsec}};
             ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), later, 0), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const fs::path file = Put("mine.sav", SaveBytes("mine"));
        FolderNode& f = Saves();
        ASSERT_EQ(f.saves.size(), 1u);
        c.replace(file, c.theirs);
        messages_.Clear();
        EXPECT_EQ(db_.DeleteSave(f.saves[0].get(), true), nullptr);
        EXPECT_EQ(ReadFileBytes(file), c.theirs);
        EXPECT_EQ(messages_.Texts(), std::vector<std::wstring>{L"The file " + file.wstring() +
                                                              L" was changed by another program since it was "
                                                              L"listed: it was not deleted."});
        fs::remove(file);
    }

    // What its owner changes without writing it keeps it the listed file.
    const fs::path file = Put("mine.sav", SaveBytes("mine"));
    FolderNode& f = Saves();
    ::chmod(file.c_str(), 0600);
    messages_.Clear();
    EXPECT_EQ(db_.DeleteSave(f.saves[0].get(), true), &f);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(messages_.Texts().empty());
}

TEST_F(PcDatabaseFolder, SavesNotInTheDatabaseAreNotDeleted) {
    // Nodes die with every scan and their memory may be reused by the next one, so callers look a
    // node up again (Holds) before they delete; only nodes that never were the database's are
    // tried here.
    Put("a.sav", SaveBytes("a"));
    Saves();
    // A node that names a listed file but belongs to no folder.
    SaveNode stranger(SavesFolderPath() / "a.sav");
    EXPECT_EQ(db_.DeleteSave(&stranger, true), nullptr);
    EXPECT_EQ(db_.DeleteSave(nullptr, true), nullptr);
    EXPECT_TRUE(fs::exists(SavesFolderPath() / "a.sav"));
}

TEST_F(PcDatabaseFolder, HoldsOnlyItsOwnNodesAndFindsThemByIndex) {
    Put("a.sav", SaveBytes("a"));
    Put("b.sav", SaveBytes("b"));
    FolderNode* f = db_.FolderAt(0);
    Saves();
    EXPECT_TRUE(db_.Holds(f));
    EXPECT_TRUE(db_.Holds(f->saves[1].get()));
    SaveNode stranger;
    EXPECT_FALSE(db_.Holds(&stranger));
    EXPECT_FALSE(db_.Holds(nullptr));
    EXPECT_EQ(db_.OwnerOf(f->saves[1].get()), f);

    EXPECT_EQ(db_.FolderAt(1), nullptr);
    EXPECT_EQ(db_.SaveCount(1), 0u);
    EXPECT_EQ(db_.SaveAt(0, 2), nullptr);
    EXPECT_EQ(db_.SaveAt(0, 1), f->saves[1].get());
}

TEST(FolderNodeTest, AddSaveRefusesNamesEqualIgnoringCase) {
    FolderNode f;
    auto named = [](std::wstring name) {
        auto s = std::make_unique<SaveNode>();
        s->name = std::move(name);
        return s;
    };
    EXPECT_TRUE(f.AddSave(named(L"abc.sav")));
    EXPECT_FALSE(f.AddSave(named(L"ABC.SAV")));
    EXPECT_TRUE(f.AddSave(named(L"")));
    EXPECT_TRUE(f.AddSave(named(L"")));
    EXPECT_EQ(f.saves.size(), 3u);
    f.ClearSaves();
    EXPECT_TRUE(f.saves.empty());
    EXPECT_EQ(f.GetFreeSpace(), 0u);
}

TEST(PcDatabaseDrives, RemovableVolumesComeFirstThenTheSavesFolder) {
    FakeVolumes fake;
    fake.AddDisk("sdb", FakeVolumes::Bus::Usb, true);
    fake.AddDisk("sdc", FakeVolumes::Bus::Pci, false);
    fake.AddDisk("sdd", FakeVolumes::Bus::Usb, true);
    fake.Label("DATA", "/dev/sdb1");
    fs::path e = fake.Mount("/dev/sdb1", "DATA");
    fs::path fixed = fake.Mount("/dev/sdc1", "FIXED");
    fs::path g = fake.Mount("/dev/sdd1", "6A1B-22C0");
    std::ofstream(e / "on-drive.sav", std::ios::binary)
        .write(reinterpret_cast<const char*>(SaveBytes("D").data()), 8384);
    TempFolder app;
    g_appFolder = app.Path();
    PcDatabase db(fake.Settings());
    db.ScanDrives(false);
    g_appFolder.clear();

    ASSERT_EQ(db.FolderCount(), 3u);
    EXPECT_EQ(db.FolderAt(0)->label, L"DATA (" + Utf8ToWide(e.string()) + L")");
    EXPECT_EQ(db.FolderAt(0)->name, Utf8ToWide(e.string()) + L"/");
    EXPECT_TRUE(db.FolderAt(0)->isDrive);
    EXPECT_EQ(db.SaveCount(0), 1u);
    EXPECT_EQ(db.FolderAt(1)->label, L" (" + Utf8ToWide(g.string()) + L")");
    EXPECT_FALSE(db.FolderAt(2)->isDrive);

    EXPECT_EQ(db.AddDrive(fixed), nullptr);
    EXPECT_EQ(db.AddDrive(fake.Root()), nullptr);
    FolderNode* again = db.AddDrive(g.string() + "/");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(db.FolderCount(), 4u);
    EXPECT_EQ(db.FindDrive(g), db.FolderAt(1));
    db.RemoveFolder(db.FolderAt(1));
    EXPECT_EQ(db.FindDrive(g), again);
    EXPECT_EQ(db.FindDrive(fixed), nullptr);

    PcDatabase drivesOnly(fake.Settings());
    drivesOnly.ScanDrives(true);
    EXPECT_EQ(drivesOnly.FolderCount(), 2u);
}

// A drive is still its folder while the mount table lists a removable volume at its root: not
// once unmounted (the mount point stays as an empty folder), nor once a fixed disk is mounted
// over it. The Saves folder is no drive and always counts.
TEST(PcDatabaseDrives, ADriveIsMountedWhileTheTableListsARemovableVolumeAtItsRoot) {
    FakeVolumes fake;
    fake.AddDisk("sdb", FakeVolumes::Bus::Usb, true);
    fake.AddDisk("sdc", FakeVolumes::Bus::Pci, false);
    const fs::path point = fake.Mount("/dev/sdb1", "STICK");
    PcDatabase db(fake.Settings());
    FolderNode* stick = db.AddDrive(point.string() + "/");
    ASSERT_NE(stick, nullptr);
    FolderNode saves;
    saves.isDrive = false;
    saves.root = point;
    EXPECT_TRUE(db.DriveMounted(*stick));
    fake.AddRawLine("/dev/sdc1 " + point.string() + " ext4 rw 0 0");
    EXPECT_FALSE(db.DriveMounted(*stick)) << "a fixed disk mounted over it";
    fake.Unmount(point);
    EXPECT_TRUE(fs::is_directory(point));
    EXPECT_FALSE(db.DriveMounted(*stick)) << "unmounted";
    EXPECT_TRUE(db.DriveMounted(saves));
    fake.Mount("/dev/sdb1", "STICK");
    EXPECT_TRUE(db.DriveMounted(*stick)) << "mounted again";
}

}  // namespace

// What the scan says the folder held is what a watcher finds there, whatever the entries are, so
// that the rows' own listing (no second one) tells changes from the program's own writes.
TEST_F(PcDatabaseFolder, ScanListsTheFolderAsAWatcherDoes) {
    Put("a.sav", SaveBytes("a"));
    Put("B.GCI", {1, 2, 3});
    Put("notes.txt", {4});
    fs::create_directory(SavesFolderPath() / "sub.sav");
    fs::create_symlink(SavesFolderPath() / "gone", SavesFolderPath() / "dangling.sav");
    fs::create_symlink(SavesFolderPath() / "a.sav", SavesFolderPath() / "link.sav");
    const FolderNode& folder = Saves();
    EXPECT_EQ(folder.saves.size(), 2u);  // a.sav and the link to it
    EXPECT_TRUE(folder.listed == platform::FingerprintOf(SavesFolderPath()));

    // Any change of an entry shows: a size, a time, a name, one more or one less.
    const std::function<void()> changes[] = {
        [&] { Put("notes.txt", {4, 5}); },
        [&] {
            const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (SavesFolderPath() / "a.sav").c_str(), times, 0), 0);
        },
        [&] { fs::rename(SavesFolderPath() / "notes.txt", SavesFolderPath() / "notes2.txt"); },
        [&] { Put("c.sav", SaveBytes("c")); },
        [&] { fs::remove(SavesFolderPath() / "B.GCI"); },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        const platform::FolderFingerprint before = Saves().listed;
        changes[i]();
        EXPECT_FALSE(before == platform::FingerprintOf(SavesFolderPath())) << "change " << i;
        EXPECT_TRUE(Saves().listed == platform::FingerprintOf(SavesFolderPath())) << "change " << i;
    }
}

// A save's path is the folder's path and its file name, as std::filesystem would join them.
TEST_F(PcDatabaseFolder, SavePathsJoinFolderAndName) {
    Put("x.sav", SaveBytes("x"));
    for (const fs::path& folderPath : {SavesFolderPath(), fs::path(SavesFolderPath().string() + "/")}) {
        db_.FolderAt(0)->path = folderPath;
        const FolderNode& folder = Saves();
        ASSERT_EQ(folder.saves.size(), 1u);
        EXPECT_EQ(folder.saves[0]->path.Path(), folderPath / "x.sav");
        EXPECT_EQ(folder.saves[0]->path.filename(), "x.sav");
    }
}
