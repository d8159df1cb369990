// SPDX-License-Identifier: GPL-3.0-or-later
// The windowed program on bad input and at awkward moments: damaged save files, saves with names
// outside ASCII, Exit while a job waits for an answer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QLineEdit>
#include <csignal>
#include <thread>

#include "ProgramWorld.h"
#include "app/CSaveDescriptionDlg.h"
#include "controls/CHoverButton.h"
#include "card/CardFile.h"
#include "saves/PcDatabase.h"
#include "saves/SaveMessages.h"
#include "tests/card/CardTestSupport.h"
#include "transfer/TransferCore.h"

namespace {

class AppRobustness : public ProgramTest {};

int FailedJobs(const ProgramWorld& world, intptr_t side) {
    return static_cast<int>(
        std::count_if(world.log.entries.begin(), world.log.entries.end(), [&](const MessageLog::Entry& e) {
            return e.message == WM_APP_WORK_END && e.lParam == side && e.wParam == kJobFailed;
        }));
}

// The data of s as the card holds it, past its directory entry; empty when the card lists no s.
std::vector<uint8_t> CardDataOf(ProgramWorld& world, const CardSave& s) {
    const SaveNode* onCard = world.card->FindSave(ChildNamed(world.CardRoot(), QString::fromStdString(s.comment1)));
    if (!onCard)
        return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(GetCardFileSize(onCard->cardIndex)));
    if (ReadCardFile(onCard->cardIndex, bytes.data()) < 0)
        return {};
    return std::vector<uint8_t>(bytes.begin() + 64, bytes.end());
}

// While it lives, every open of the file at path fails with "Operation not permitted", as an
// open the system refuses would; opens of its folder's other files go on. Needs the right to
// watch the file system (root); Watching() is false without it.
class RefusedOpens {
public:
    explicit RefusedOpens(std::filesystem::path path) : path_(std::move(path)) {
        fan_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
        if (fan_ < 0 || ::fanotify_mark(fan_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                                        path_.parent_path().c_str()) != 0)
            return;
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        answering_ = std::thread([this] { Answer(); });
    }
    ~RefusedOpens() {
        if (answering_.joinable()) {
            const uint64_t one = 1;
            (void)!::write(stop_, &one, sizeof one);
            answering_.join();
        }
        if (stop_ >= 0)
            ::close(stop_);
        if (fan_ >= 0)
            ::close(fan_);
    }
    bool Watching() const { return answering_.joinable(); }

private:
    void Answer() {
        alignas(fanotify_event_metadata) char buffer[4096];
        for (;;) {
            pollfd fds[2] = {{fan_, POLLIN, 0}, {stop_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || fds[1].revents)
                return;
            const ssize_t n = ::read(fan_, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            for (ssize_t left = n; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                if (event->fd < 0)
                    continue;
                std::error_code ec;
                const auto opened =
                    std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(event->fd), ec);
                fanotify_response answer{event->fd, opened == path_ ? uint32_t{FAN_DENY} : uint32_t{FAN_ALLOW}};
                (void)!::write(fan_, &answer, sizeof answer);
                ::close(event->fd);
            }
        }
    }

    std::filesystem::path path_;
    int fan_ = -1;
    int stop_ = -1;
    std::thread answering_;
};

}  // namespace

// A ".sav" cut short, dropped on its good namesake: refused before the question, the good save
// stays; in the PC browser its tooltip says it is damaged.
TEST_F(AppRobustness, ADamagedSaveFileIsRefusedBeforeAnyQuestionAndMarked) {
    const CardSave good{"GSAM01", "same", "Same", "kept", 3, 0x21};
    world.PlugIn(CardMedium({good}));
    const auto cut = WriteSaveFile(Outside(), {"GSAM01", "same", "Same", "cut", 3, 0x42}, "same.sav");
    std::filesystem::resize_file(cut, 192 + 2 * 8192 + 17);
    std::unique_ptr<QMimeData> drop(FileListData({cut}));
    ASSERT_TRUE(DropOn(world.card, drop.get(), PointOn(world.CardRoot())));
    ASSERT_TRUE(world.WaitIdle());
    EXPECT_EQ(
        world.messages.Texts(),
        (std::vector<std::wstring>{L"the file same.sav is damaged: it holds 2 of the 3 blocks its header "
                                   L"declares"}));
    EXPECT_EQ(world.ReadBack(), QStringList({"Same"}));
    const SaveNode* kept = world.card->FindSave(ChildNamed(world.CardRoot(), "Same"));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(GetCardFileSize(kept->cardIndex), 64 + 3 * 8192);

    std::filesystem::copy_file(cut, world.SavesFolder() / "same.sav");
    FolderNode* saves = world.pc->Database().FolderAt(world.pc->Database().FolderCount() - 1);
    world.pc->RefreshFolder(saves);
    ASSERT_TRUE(WaitUntil([&] { return world.pc->isEnabled() && !world.pc->Busy(); }, 20000));
    ToggleByGlyph(world.pc, world.SavesItem());
    CTreeItem* item = ChildNamed(world.SavesItem(), "Same");
    ASSERT_NE(item, nullptr);
    const QPoint at = PointOn(item);
    EXPECT_TRUE(world.pc->GetToolTipText(at.x(), at.y())
                    .endsWith("the file same.sav is damaged: it holds 2 of the 3 blocks its header declares"))
        << "[" << world.pc->GetToolTipText(at.x(), at.y()).toStdString() << "]";
}

// A dropped file gone since it was listed (another program deleted it), or a folder, is named
// with the cause before any question, on the card and on a PC folder alike; the rest of the drop
// is copied, and the job ends failed. Before, each was taken for a file to convert: the user was
// asked, then nothing happened without a word.
TEST_F(AppRobustness, ADroppedFileThatCannotBeReadIsNamedBeforeAnyQuestion) {
    world.PlugIn(CardMedium({}));
    const auto good = WriteSaveFile(Outside(), {"GGOD01", "good", "Good", "", 1}, "good.sav");
    const auto gone = WriteSaveFile(Outside(), {"GGON01", "gone", "Gone", "", 1}, "gone.sav");
    std::filesystem::remove(gone);
    const auto folder = Outside() / "folder.sav";
    std::filesystem::create_directory(folder);
    const std::vector<std::wstring> refusals = {
        L"The file " + gone.wstring() + L" cannot be read: no such file. It was not copied.",
        L"The file " + folder.wstring() + L" cannot be read: not a regular file. It was not copied."};
    auto failedJobs = [&](intptr_t side) {
        return std::count_if(
            world.log.entries.begin(), world.log.entries.end(), [&](const MessageLog::Entry& e) {
                return e.message == WM_APP_WORK_END && e.lParam == side && e.wParam == kJobFailed;
            });
    };

    std::unique_ptr<QMimeData> drop(FileListData({gone, folder, good}));
    ASSERT_TRUE(DropOn(world.card, drop.get(), PointOn(world.CardRoot())));
    ASSERT_TRUE(world.WaitIdle());
    EXPECT_EQ(world.messages.Texts(), refusals);
    EXPECT_EQ(failedJobs(SIDE_CARD), 1);
    EXPECT_EQ(world.ReadBack(), QStringList({"Good"}));

    world.messages.Clear();
    std::unique_ptr<QMimeData> toPc(FileListData({gone, folder, good}));
    ASSERT_TRUE(DropOn(world.pc, toPc.get(), PointOn(world.SavesItem())));
    ASSERT_TRUE(world.WaitIdle());
    EXPECT_EQ(world.messages.Texts(), refusals);
    EXPECT_EQ(failedJobs(SIDE_PC), 1);
    EXPECT_EQ(Listing(world.SavesFolder()), std::vector<std::string>({"good.sav"}));
}

// Files of a drop that another program deletes after the drop was checked (here while the
// question to convert is up) are named with the cause, the rest is copied, and the job ends
// failed, on a PC folder and on the card alike. Before, each no longer looked like a save, went to
// the conversion, and was skipped without a word.
TEST_F(AppRobustness, AFileDeletedDuringADropsQuestionIsNamedNotSkipped) {
    const CardSave kept{"GKEP01", "kept", "Kept", "on card", 1, 0x21};
    world.PlugIn(CardMedium({kept}));
    struct Case {
        const char* where;
        intptr_t side;
    };
    for (const Case& c : {Case{"a PC folder", SIDE_PC}, Case{"the card", SIDE_CARD}}) {
        SCOPED_TRACE(c.where);
        const auto notes = Outside() / "notes.txt";
        const auto text = Outside() / "later.txt";
        WriteFile(notes, {1, 2, 3});
        WriteFile(text, {4, 5, 6});
        const auto save = WriteSaveFile(Outside(), {"GLAT01", "later", "Later", "", 1}, "later.sav");
        world.messages.Clear();
        MessageBoxHandler recorder = SetMessageBoxHandler({});
        SetMessageBoxHandler([&](const std::wstring& message, unsigned type) {
            recorder(message, type);
            if (MessageBoxButtons(type) != MB_YESNO)
                return static_cast<int>(IDOK);
            std::filesystem::remove(text);
            std::filesystem::remove(save);
            return static_cast<int>(IDYES);
        });
        std::unique_ptr<QMimeData> drop(FileListData({notes, text, save}));
        if (c.side == SIDE_PC)
            ASSERT_TRUE(DropOn(world.pc, drop.get(), PointOn(world.SavesItem())));
        else
            ASSERT_TRUE(DropOn(world.card, drop.get(), PointOn(world.CardRoot())));
        ASSERT_TRUE(world.WaitIdle());
        SetMessageBoxHandler(recorder);
        EXPECT_EQ(world.messages.Texts(),
                  (std::vector<std::wstring>{
                      kConvertManyText,
                      L"The file " + text.wstring() + L" cannot be read: no such file. It was not copied.",
                      L"The file " + save.wstring() + L" cannot be read: no such file. It was not copied."}));
        EXPECT_EQ(FailedJobs(world, c.side), 1);
    }
    EXPECT_EQ(Listing(world.SavesFolder()), std::vector<std::string>({"notes.txt.sav"}));
    EXPECT_EQ(world.ReadBack(), QStringList({"Kept", "notes.txt"}));
    EXPECT_EQ(CardDataOf(world, kept), SaveData(kept));
}

// A conversion of a file dropped on the card that fails (here Temp may not take a file past a
// few bytes, or its disk is full) names the file and the system's cause, never the program's own
// copy in Temp; the rest of the drop is copied, nothing of that file reaches the card, the card's
// other saves keep their bytes, and the job ends failed. Before, nothing was said and the job
// ended as succeeded; then the copy in Temp was named as the file at fault.
TEST_F(AppRobustness, AFailedConversionOntoTheCardIsNamedAndWritesNothingOfIt) {
    const CardSave kept{"GKEP01", "kept", "Kept", "on card", 1, 0x21};
    world.PlugIn(CardMedium({kept}));
    const auto fresh = Outside() / "fresh.txt";
    WriteFile(fresh, {1, 2, 3});
    const std::filesystem::path temp = CMainDlg::TempFolder();
    struct Case {
        const char* fault;
        bool fullDisk;  // else a file size limit
        CardSave other;
        std::wstring cause;
    };
    const Case cases[] = {
        {"a file size limit", false, {"GGOD01", "good", "Good", "", 1}, L"File too large"},
        // Last, as it is skipped without the right to mount.
        {"Temp's disk full", true, {"GSEC01", "second", "Second", "", 1},
         L"No space left on device in " + temp.wstring() + L", where the program keeps its temporary copies"},
    };
    QStringList onCard{"Kept"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const auto other = WriteSaveFile(Outside(), c.other, c.other.fileName + ".sav");
        // A disk of one page over Temp, for as long as the drop runs.
        struct Mount {
            const std::filesystem::path& at;
            bool done;
            ~Mount() {
                if (done)
                    ::umount2(at.c_str(), MNT_DETACH);
            }
        } small{temp, c.fullDisk && ::mount("tmpfs", temp.c_str(), "tmpfs", 0, "size=4k") == 0};
        if (c.fullDisk && !small.done)
            GTEST_SKIP() << "needs the right to mount a small disk over Temp";

        // The limit holds from the Yes to converting until the conversion has failed, so that the
        // card itself is written without it.
        struct rlimit before {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        world.messages.Clear();
        MessageBoxHandler recorder = SetMessageBoxHandler({});
        SetMessageBoxHandler([&](const std::wstring& message, unsigned type) {
            recorder(message, type);
            if (MessageBoxButtons(type) != MB_YESNO) {
                ::setrlimit(RLIMIT_FSIZE, &before);
                return static_cast<int>(IDOK);
            }
            const struct rlimit limit = {4096, before.rlim_max};
            if (!c.fullDisk)
                ::setrlimit(RLIMIT_FSIZE, &limit);
            return static_cast<int>(IDYES);
        });
        std::unique_ptr<QMimeData> drop(FileListData({fresh, other}));
        const bool dropped = DropOn(world.card, drop.get(), PointOn(world.CardRoot())) && world.WaitIdle();
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previous);
        SetMessageBoxHandler(recorder);
        ASSERT_TRUE(dropped);

        EXPECT_EQ(world.messages.Texts(),
                  (std::vector<std::wstring>{kConvertManyText, L"The file " + fresh.wstring() +
                                                                   L" could not be converted: " + c.cause +
                                                                   L". It was not copied."}));
        EXPECT_EQ(FailedJobs(world, SIDE_CARD), 1);
        world.log.entries.clear();
        onCard.append(QString::fromStdString(c.other.comment1));
        onCard.sort();
        EXPECT_EQ(world.ReadBack(), onCard);
        EXPECT_EQ(CardDataOf(world, kept), SaveData(kept));
        EXPECT_TRUE(std::filesystem::is_empty(temp));
    }
}

// A file dropped on the card whose converted copy cannot be opened once written (the system
// refuses the open; another program removes the copy) names the file and the cause, leaves
// nothing in Temp and nothing of it on the card, and the job ends failed. Before, the file was
// left out without a word and the job ended as succeeded.
TEST_F(AppRobustness, AConvertedCopyThatCannotBeReadBackIsNamedNotSkipped) {
    const CardSave kept{"GKEP01", "kept", "Kept", "on card", 1, 0x21};
    world.PlugIn(CardMedium({kept}));
    const auto fresh = Outside() / "fresh.txt";
    WriteFile(fresh, {1, 2, 3});
    const auto good = WriteSaveFile(Outside(), {"GGOD01", "good", "Good", "", 1}, "good.sav");
    const RefusedOpens refused(CMainDlg::TempFolder() / "fresh.txt");
    if (!refused.Watching())
        GTEST_SKIP() << "needs the right to watch opens (fanotify)";
    world.messages.Answer({IDYES});
    std::unique_ptr<QMimeData> drop(FileListData({fresh, good}));
    ASSERT_TRUE(DropOn(world.card, drop.get(), PointOn(world.CardRoot())));
    ASSERT_TRUE(world.WaitIdle());

    EXPECT_EQ(world.messages.Texts(),
              (std::vector<std::wstring>{kConvertManyText,
                                         L"The file " + fresh.wstring() +
                                             L" could not be converted: the converted copy could not be read "
                                             L"back: Operation not permitted. It was not copied."}));
    EXPECT_EQ(FailedJobs(world, SIDE_CARD), 1);
    EXPECT_EQ(world.ReadBack(), QStringList({"Good", "Kept"}));
    EXPECT_EQ(CardDataOf(world, kept), SaveData(kept));
    EXPECT_TRUE(std::filesystem::is_empty(CMainDlg::TempFolder()));
}

// A dropped file that another program rewrites with another save while the drop's question is
// up (Dolphin writing its card folder, a sync tool) is refused with the reason: the card keeps its
// saves. Before, the save the file held then went onto the card, over its namesake there, though
// nobody was asked about it.
TEST_F(AppRobustness, ADroppedFileRewrittenDuringTheQuestionIsNotCopied) {
    const CardSave a{"GAAA01", "a", "A", "on card", 1, 0x21};
    const CardSave b{"GBBB01", "b", "B", "on card", 1, 0x31};
    world.PlugIn(CardMedium({a, b}));
    const auto file = WriteSaveFile(Outside(), {"GAAA01", "a", "A", "dropped", 1, 0x22}, "a.sav");
    const auto other = WriteSaveFile(Outside(), {"GBBB01", "b", "B", "newer", 1, 0x32}, "b.sav");
    // Yes to the question, once the other program has put its save in the file.
    MessageBoxHandler recorder = SetMessageBoxHandler({});
    SetMessageBoxHandler([&](const std::wstring& text, unsigned type) {
        if (MessageBoxButtons(type) == MB_YESNO)
            std::filesystem::rename(other, file);
        const int answer = recorder(text, type);
        return MessageBoxButtons(type) == MB_YESNO ? IDYES : answer;
    });
    std::unique_ptr<QMimeData> drop(FileListData({file}));
    ASSERT_TRUE(DropOn(world.card, drop.get(), PointOn(world.CardRoot())));
    ASSERT_TRUE(world.WaitIdle());
    SetMessageBoxHandler(recorder);
    const std::vector<std::wstring> texts = world.messages.Texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1], L"The file " + file.wstring() +
                            L" was changed by another program after it was chosen: it was not copied.");
    EXPECT_EQ(texts[2], kTransferAbortedText);
    EXPECT_EQ(world.ReadBack(), QStringList({"A", "B"}));
    for (const CardSave& s : {a, b}) {
        const SaveNode* onCard =
            world.card->FindSave(ChildNamed(world.CardRoot(), QString::fromStdString(s.comment1)));
        ASSERT_NE(onCard, nullptr);
        std::vector<uint8_t> bytes(static_cast<size_t>(GetCardFileSize(onCard->cardIndex)));
        ASSERT_GE(ReadCardFile(onCard->cardIndex, bytes.data()), 0);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 64, bytes.end()), SaveData(s)) << s.comment1;
    }
}

// Files copied into a PC folder that goes while the copy runs (a drive pulled, the folder removed
// by another program): one message names the folder and every file not copied, and the job ends
// failed. A copy that fails while the folder is there is one message with the file and the cause.
// Before, each save got two boxes, the system's text and then "An error occured copying the
// file.", a long copy into a folder that went one pair after the other.
TEST_F(AppRobustness, ACopyIntoAFolderThatWentSaysSoOnceNamingTheFilesNotCopied) {
    world.PlugIn(CardMedium({}));
    const std::filesystem::path saves = world.SavesFolder();
    const auto notes = Outside() / "notes.txt";
    WriteFile(notes, {1, 2, 3});
    const auto a = WriteSaveFile(Outside(), {"GAAA01", "a", "A", "", 1}, "a.sav");
    const auto b = WriteSaveFile(Outside(), {"GBBB01", "b", "B", "", 1}, "b.sav");
    const std::vector<uint8_t> aBytes = ReadFileBytes(a), bBytes = ReadFileBytes(b);
    auto failedJobs = [&] {
        return std::count_if(world.log.entries.begin(), world.log.entries.end(), [](const MessageLog::Entry& e) {
            return e.message == WM_APP_WORK_END && e.lParam == SIDE_PC && e.wParam == kJobFailed;
        });
    };
    auto copy = [&](const std::vector<std::filesystem::path>& files) {
        std::unique_ptr<QMimeData> drop(FileListData(files));
        ASSERT_TRUE(DropOn(world.pc, drop.get(), PointOn(world.SavesItem())));
        ASSERT_TRUE(world.WaitIdle());
    };

    // The folder goes while the question to convert the first file is up.
    MessageBoxHandler recorder = SetMessageBoxHandler({});
    SetMessageBoxHandler([&](const std::wstring& text, unsigned type) {
        const int answer = recorder(text, type);
        if (MessageBoxButtons(type) != MB_YESNO)
            return answer;
        std::filesystem::remove_all(saves);
        return static_cast<int>(IDNO);
    });
    copy({notes, a, b});
    SetMessageBoxHandler(recorder);
    EXPECT_EQ(world.messages.Texts(),
              (std::vector<std::wstring>{kConvertManyText,
                                         L"The folder " + saves.wstring() +
                                             L" is no longer there (No such file or directory): these files "
                                             L"were not copied:\n" +
                                             a.wstring() + L"\n" + b.wstring()}));
    EXPECT_EQ(failedJobs(), 1);

    // Every copy fails in a folder that is there: the files may not grow past a few bytes.
    std::filesystem::create_directories(saves);
    world.messages.Clear();
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit small = {4096, before.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    copy({a, b});
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    std::vector<std::wstring> each;
    for (const char* name : {"a.sav", "b.sav"})
        each.push_back(L"An error occured copying the file.\n" + (saves / name).wstring() + L": File too large");
    EXPECT_EQ(world.messages.Texts(), each);
    EXPECT_EQ(failedJobs(), 2);
    EXPECT_TRUE(Listing(saves).empty()) << "no half file";
    EXPECT_EQ(ReadFileBytes(a), aBytes);
    EXPECT_EQ(ReadFileBytes(b), bBytes);
}

// A removable drive pulled from a fixed mount point (one from /etc/fstab, which stays as an empty
// folder on the file system beneath) takes no more saves, whether it goes during the copy or
// before the program has heard of it: one message names the drive's folder and the files not
// copied, and the job ends failed. Before, they were copied into the empty mount point, on
// another file system than the drive the user dropped them on.
TEST_F(AppRobustness, ACopyOntoADriveThatWentFromItsMountPointIsRefused) {
    world.PlugIn(CardMedium({}));
    world.volumes.AddDisk("sdb", FakeVolumes::Bus::Usb, true);
    const auto point = world.volumes.Mount("/dev/sdb1", "STICK");
    world.dlg->OnVolumeArrived(point);
    const auto notes = Outside() / "notes.txt";
    WriteFile(notes, {1, 2, 3});
    const auto a = WriteSaveFile(Outside(), {"GAAA01", "a", "A", "", 1}, "a.sav");
    const auto b = WriteSaveFile(Outside(), {"GBBB01", "b", "B", "", 1}, "b.sav");
    auto failedJobs = [&] {
        return std::count_if(world.log.entries.begin(), world.log.entries.end(), [](const MessageLog::Entry& e) {
            return e.message == WM_APP_WORK_END && e.lParam == SIDE_PC && e.wParam == kJobFailed;
        });
    };
    auto copy = [&](const std::vector<std::filesystem::path>& files) {
        CTreeItem* stick = world.PcRoot()->firstChild->nextSibling;
        ASSERT_NE(stick, nullptr);
        std::unique_ptr<QMimeData> drop(FileListData(files));
        ASSERT_TRUE(DropOn(world.pc, drop.get(), PointOn(stick)));
        ASSERT_TRUE(world.WaitIdle());
    };
    const std::wstring refusal = L"The folder " + point.wstring() +
                                 L" is no longer a mounted drive: these files were not copied:";

    // The drive goes while the question to convert the first file is up.
    MessageBoxHandler recorder = SetMessageBoxHandler({});
    SetMessageBoxHandler([&](const std::wstring& text, unsigned type) {
        const int answer = recorder(text, type);
        if (MessageBoxButtons(type) == MB_YESNO)
            world.volumes.Unmount(point);
        return answer;
    });
    copy({notes, a, b});
    SetMessageBoxHandler(recorder);
    EXPECT_EQ(world.messages.Texts(),
              (std::vector<std::wstring>{kConvertManyText, refusal + L"\n" + a.wstring() + L"\n" + b.wstring()}));
    EXPECT_EQ(failedJobs(), 1);
    EXPECT_TRUE(Listing(point).empty()) << "nothing in the empty mount point";

    // Mounted again, then gone before the program heard of it.
    world.dlg->OnVolumeRemoved(point);
    world.volumes.Mount("/dev/sdb1", "STICK");
    world.dlg->OnVolumeArrived(point);
    world.volumes.Unmount(point);
    world.messages.Clear();
    copy({a});
    EXPECT_EQ(world.messages.Texts(), (std::vector<std::wstring>{refusal + L"\n" + a.wstring()}));
    EXPECT_EQ(failedJobs(), 2);
    EXPECT_TRUE(Listing(point).empty());
}

// A conversion into a PC folder that fails (here the files may not grow past a few bytes) names
// the file and the cause, and the job ends failed; the folder is left as it was: no temporary or
// half file, and a namesake the user let it replace keeps its bytes. Before, nothing was said and
// the job ended as succeeded.
TEST_F(AppRobustness, AFailedConversionIntoAFolderIsNamedAndLeavesTheFolderAsItWas) {
    world.PlugIn(CardMedium({}));
    const std::filesystem::path saves = world.SavesFolder();
    const auto fresh = Outside() / "fresh.txt";
    const auto old = Outside() / "old.txt";
    WriteFile(fresh, {1, 2, 3});
    WriteFile(old, {4, 5, 6});
    const auto namesake = WriteSaveFile(saves, {"GOLD01", "old", "Old", "", 1}, "old.txt.sav");
    const std::vector<uint8_t> namesakeBytes = ReadFileBytes(namesake);
    world.messages.Answer({IDYES, IDYES});

    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit small = {4096, before.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::unique_ptr<QMimeData> drop(FileListData({fresh, old}));
    const bool dropped = DropOn(world.pc, drop.get(), PointOn(world.SavesItem())) && world.WaitIdle();
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(dropped);

    EXPECT_EQ(world.messages.Texts(),
              (std::vector<std::wstring>{
                  kConvertManyText,
                  L"The file " + fresh.wstring() + L" could not be converted: " + (saves / "fresh.txt.sav").wstring() +
                      L": File too large. It was not copied.",
                  FillText(kOverwriteFileText, namesake.wstring()),
                  L"The file " + old.wstring() + L" could not be converted: " + namesake.wstring() +
                      L": File too large. It was not copied."}));
    EXPECT_EQ(std::count_if(world.log.entries.begin(), world.log.entries.end(), [](const MessageLog::Entry& e) {
                  return e.message == WM_APP_WORK_END && e.lParam == SIDE_PC && e.wParam == kJobFailed;
              }),
              1);
    EXPECT_EQ(Listing(saves), std::vector<std::string>({"old.txt.sav"})) << "no temporary or half file";
    EXPECT_EQ(ReadFileBytes(namesake), namesakeBytes);
}

// A card save whose name and comments hold characters outside ASCII is extracted and dragged to
// the PC like any other; before, building its path threw out of the drag and ended the program.
TEST_F(AppRobustness, SavesNamedOutsideAsciiAreExtractedAndDragged) {
    world.PlugIn(CardMedium({{"GCAF01", "caf\xe9-\xdf/x", "Caf\xe9 \xfc", "\xe0 bient\xf4t", 1}}));
    CTreeItem* save = world.CardRoot()->firstChild;
    ASSERT_NE(save, nullptr);
    SaveNode* node = world.card->FindSave(save);
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(world.card->Database().ExtractSave(node));
    const std::filesystem::path extracted = node->extractedPath;
    EXPECT_TRUE(std::filesystem::is_regular_file(extracted)) << extracted;
    EXPECT_EQ(extracted.filename().string().rfind("caf\xc3\xa9-\xc3\x9f_x", 0), 0u) << extracted;
    bool dropped = false;
    SetDragLoop([&](QWidget*, QMimeData* data) {
        EXPECT_EQ(data->urls().size(), 1);
        dropped = DropOn(world.pc, data, PointOn(world.SavesItem()));
        return Qt::CopyAction;
    });
    DragFrom(world.card, save);
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(world.WaitIdle());
    const auto names = Listing(world.SavesFolder());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind("caf\xc3\xa9-\xc3\x9f_x", 0), 0u) << names[0];
    EXPECT_TRUE(world.messages.Texts().empty());
}

// On a card formatted by another tool, a save in blocks past the adapter's medium is marked in
// its tooltip and refused for copying, with the reason.
TEST_F(AppRobustness, ASaveBeyondTheMediumIsMarkedAndNotCopiedOff) {
    const CardSave save{"GHIG01", "high", "High", "", 3};
    const CardDirEntry entry = SaveEntryFor(save);
    std::vector<uint8_t> medium = BuildForeignCard({{entry, SaveData(save), {998, 999, 1000}, 0}});
    medium.resize(8192000);
    world.PlugIn(medium);
    CTreeItem* item = ChildNamed(world.CardRoot(), "High");
    ASSERT_NE(item, nullptr);
    const QPoint at = PointOn(item);
    EXPECT_TRUE(world.card->GetToolTipText(at.x(), at.y())
                    .endsWith("Out of the card reader's reach: it lies partly in blocks 1000-1023"))
        << world.card->GetToolTipText(at.x(), at.y()).toStdString();
    int files = -1;
    SetDragLoop([&](QWidget*, QMimeData* data) {
        files = static_cast<int>(data->urls().size());
        return Qt::CopyAction;
    });
    DragFrom(world.card, item);
    EXPECT_EQ(files, -1) << "a drag left following the pointer after the message";
    EXPECT_EQ(
        world.messages.Texts(),
        std::vector<std::wstring>{L"The save High lies partly in blocks 1000-1023, which the card reader's "
                                  L"medium does not hold: it cannot be copied off the card."});
    EXPECT_TRUE(Listing(world.data.Temp()).empty());
}

// A save file whose name is not valid UTF-8 (byte 0xFF) works like any other: converted when
// dropped from a file manager, given a new description, dragged to the card and deleted. Before,
// its name was read back through UTF-8 and named no file: the drop asked to convert and did nothing.
TEST_F(AppRobustness, FilesNamedOutsideUtf8WorkLikeAnyOther) {
    const std::string odd = "odd\xff";
    WriteSaveFile(world.SavesFolder(), {"GODD01", "odd", "Odd name", "second line", 1}, odd + ".sav");
    WriteFile(Outside() / (odd + "notes.txt"), std::vector<uint8_t>(500, 'n'));
    world.PlugIn(CardMedium({}));
    world.pc->RefreshFolder(world.pc->Database().FolderAt(world.pc->Database().FolderCount() - 1));
    ASSERT_TRUE(WaitUntil([&] { return world.pc->isEnabled() && !world.pc->Busy(); }, 20000));
    ASSERT_EQ(ChildLabels(world.SavesItem()), QStringList({"Odd name"}));

    // As a file manager drops it: the name's bytes percent-encoded.
    world.messages.Answer({IDYES});
    auto* fromFileManager = new QMimeData;
    fromFileManager->setUrls({QUrl::fromEncoded(
        "file://" + QByteArray::fromStdString((Outside() / (odd + "notes.txt")).native()).toPercentEncoding("/"))});
    std::unique_ptr<QMimeData> drop(fromFileManager);
    ASSERT_TRUE(DropOn(world.pc, drop.get(), PointOn(world.SavesItem())));
    ASSERT_TRUE(world.WaitIdle());
    ASSERT_EQ(Listing(world.SavesFolder()).size(), 2u) << "converted";
    ASSERT_EQ(ChildLabels(world.SavesItem()).size(), 2);

    SetMenuTracker([](const std::vector<MenuCommand>& commands) { return commands.back().id; });
    WhenModalShown<CSaveDescriptionDlg>([](CSaveDescriptionDlg* d) {
        d->Edit()->setText("new save name");
        d->OkButton()->click();
    });
    RightClick(world.pc, ChildNamed(world.SavesItem(), "Odd name"));
    SetMenuTracker({});
    std::wstring longName, saveName;
    ASSERT_TRUE(ReadSaveNames(world.SavesFolder() / (odd + ".sav"), longName, saveName));
    EXPECT_EQ(saveName, L"new save name");

    SetDragLoop([&](QWidget*, QMimeData* data) {
        DropOn(world.card, data, PointOn(world.CardRoot()));
        return Qt::CopyAction;
    });
    ASSERT_TRUE(world.SavesItem()->expanded);
    Click(world.pc, world.SavesItem()->firstChild);
    Click(world.pc, world.SavesItem()->firstChild->nextSibling, Qt::ControlModifier);
    DragFrom(world.pc, world.SavesItem()->firstChild);
    ASSERT_TRUE(world.WaitIdle());
    SetDragLoop({});
    const QStringList onCard = ChildLabels(world.CardRoot());
    EXPECT_EQ(onCard.size(), 2) << onCard.join(", ").toStdString();
    EXPECT_TRUE(onCard.contains("Odd name")) << onCard.join(", ").toStdString();

    world.messages.Clear();
    world.messages.Answer({IDYES});
    Click(world.pc, ChildNamed(world.SavesItem(), "Odd name"));
    QTest::keyClick(world.pc, Qt::Key_Delete);
    ASSERT_TRUE(world.WaitIdle());
    EXPECT_EQ(world.messages.Texts(),
              std::vector<std::wstring>{
                  L"This will delete the selected item, do you want to continue?\n\nOdd name - 1 block"});
    EXPECT_FALSE(std::filesystem::exists(world.SavesFolder() / (odd + ".sav")));
    EXPECT_EQ(ChildLabels(world.SavesItem()).size(), 1);
}

// Another program holds the adapter, refusing our claim at open or taking it before our
// configuration: the user reads exactly that, not a read error, and nothing is listed.
TEST(AppReaderInUse, AnAdapterHeldByAnotherProgramIsNamed) {
    for (const bool atConfiguration : {false, true}) {
        SCOPED_TRACE(atConfiguration ? "claimed before the configuration" : "claim refused");
        ProgramWorld world;
        auto adapter = std::make_shared<SimulatedAdapter>(CardMedium({{"GHLD01", "held", "Held", "", 1}}));
        if (atConfiguration)
            adapter->RefuseConfiguration(UsbStatus::Busy);
        else
            adapter->RefuseOpen(UsbStatus::Busy);
        world.bus->AddAdapter(adapter);
        SetReader(&world.card->Database().Reader());
        world.dlg->OnDeviceNodesChanged();
        ASSERT_TRUE(world.WaitIdle());
        ASSERT_TRUE(WaitUntil([&] { return !world.messages.Texts().empty(); }));
        EXPECT_EQ(world.messages.Texts(), (std::vector<std::wstring>{L"the card reader is in use by another program"}));
        EXPECT_TRUE(!world.CardRoot() || !world.CardRoot()->firstChild) << "nothing of the card is listed";
        // Unplugged, so that the next arrival is told again.
        adapter->Vanish();
        world.dlg->OnReaderRemoved();
        world.dlg->OnDeviceNodesChanged();
        ASSERT_TRUE(world.WaitIdle());
    }
}
