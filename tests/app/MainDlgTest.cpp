// SPDX-License-Identifier: GPL-3.0-or-later
// The main window with stand-in browsers: its messages, commands, moving, Temp folder and Exit.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

#include "AppTestSupport.h"
#include "app/AppMessages.h"
#include "app/CMainDlg.h"
#include "app/CSaveDescriptionDlg.h"
#include "controls/CHoverButton.h"
#include "controls/CMessageBox.h"
#include "controls/CSkinMenu.h"
#include "controls/CSkinProgress.h"
#include "controls/MessageBoxHandler.h"
#include "controls/SkinWindow.h"
#include "tests/support/MessageRecorder.h"

namespace {

class FakeCard : public CardBrowser {
public:
    // The parent owns the widget and deletes it, so window must not be used once the dialog is
    // gone.
    explicit FakeCard(QWidget* parent) : window(new QWidget(parent)) {
        window->setGeometry(366, 180, 287, 270);
    }
    // Destroying a std::thread that is still joinable ends the process, so a test that stops early
    // must still have its worker joined here.
    ~FakeCard() override { StopWorker(); }
    QWidget* Window() override { return window; }
    // Reports the reader by message before returning, so on the GUI thread the dialog has already
    // taken in the new state when the call comes back.
    bool CheckReader() override {
        ++checks;
        SendToMainWindow(present ? WM_APP_READER_PRESENT : WM_APP_READER_ABSENT);
        return present;
    }
    // Leaves present as it is: the next CheckReader finds the reader again, which is how a test
    // lets it come back.
    void ReaderRemoved() override {
        ++removals;
        SendToMainWindow(WM_APP_READER_ABSENT);
    }
    void StartCardRead() override { ++reads; }
    // True only if the worker has delivered progress and has not yet been told to stop. A dialog
    // that called TerminateWorker first would find stop already set and leave this false.
    void MarkTerminating() override { markedWhileWorkerWaits = !stop && delivered > 0; }
    // The join blocks the GUI thread. A worker waiting inside SendToMainWindow could then never be
    // answered, so the dialog must have stopped making senders wait before it calls this.
    void TerminateWorker() override {
        ++terminations;
        StopWorker();
    }
    void RebuildList() override {}
    void Enable(bool enable) override { enables.push_back(enable); }

    // A job that reports progress until it is told to stop.
    void StartWorker() {
        worker = std::thread([this] {
            SendToMainWindow(WM_APP_PROGRESS_BEGIN, 0, SIDE_CARD);
            // The percentage runs from 0 to 99 and starts over, so the job has no end of its own
            // and lasts until stop is set.
            for (unsigned i = 0; !stop; i = (i + 1) % 100) {
                // Only a send answered with 1 was handled by the dialog; the others do not count
                // as delivered.
                if (SendToMainWindow(WM_APP_PROGRESS, i, SIDE_CARD) == 1)
                    ++delivered;
            }
            SendToMainWindow(WM_APP_WORK_END, 0, SIDE_CARD);
        });
    }
    // May be called again: after the first join the thread is no longer joinable, so the
    // destructor does nothing more after TerminateWorker.
    void StopWorker() {
        stop = true;
        if (worker.joinable())
            worker.join();
    }

    QWidget* window;
    bool present = false;
    int checks = 0, removals = 0, reads = 0, terminations = 0;
    std::vector<bool> enables;
    std::thread worker;
    // stop and delivered are the two fields the worker shares with the GUI thread, hence atomic;
    // the rest belong to the GUI thread.
    std::atomic<bool> stop{false};
    std::atomic<int> delivered{0};
    bool markedWhileWorkerWaits = false;
};

// Writes each call into one list as text, so a test can compare the order of calls as well as
// their number. It sends nothing back to the dialog, and Enable leaves no entry.
class FakePc : public PcBrowser {
public:
    explicit FakePc(QWidget* parent) : window(new QWidget(parent)) { window->setGeometry(30, 180, 287, 270); }
    QWidget* Window() override { return window; }
    void AddRoot() override { calls.push_back("AddRoot"); }
    void FillDatabases(bool drivesOnly) override { calls.push_back(drivesOnly ? "Fill drives" : "Fill all"); }
    void DriveArrived(const std::filesystem::path& p) override { calls.push_back("Arrived " + p.string()); }
    void DriveRemoved(const std::filesystem::path& p) override { calls.push_back("Removed " + p.string()); }
    void Enable(bool) override {}
    void TerminateWorker() override { calls.push_back("Terminate"); }

    QWidget* window;
    std::vector<std::string> calls;
};

class MainDlgTest : public ::testing::Test {
protected:
    std::unique_ptr<CMainDlg> Make(bool readerPresent = false, CMainDlg::Settings settings = {},
                                   bool startWork = true) {
        settings.browsers = [this, readerPresent](QWidget* parent) {
            cards.push_back(std::make_unique<FakeCard>(parent));
            pcs.push_back(std::make_unique<FakePc>(parent));
            card = cards.back().get();
            // Set before the dialog can call CheckReader, so the first detection already gives the
            // answer the test asked for.
            card->present = readerPresent;
            pc = pcs.back().get();
            return Browsers{card, pc};
        };
        // Volumes are watched only when the test brings its own mount table; otherwise disks
        // mounted on the machine running the tests could add calls to the list.
        settings.watchVolumes = settings.watchVolumes && !settings.volumes.mountTable.empty();
        // Without polling or hotplug news, the detections counted in checks are just those the
        // test causes, so exact counts can be compared.
        settings.readerPollMs = 0;
        settings.usbHotplug = false;
        auto dialog = std::make_unique<CMainDlg>(settings);
        if (startWork)
            dialog->StartWork();
        dialog->show();
        return dialog;
    }
    void PutInTemp(const std::string& name) { WriteFile(data.Temp() / name, {1, 2, 3}); }

    TestDataFolder data;
    MessageRecorder messages;
    // The stand-ins are no widgets: the test keeps them, after the windows are gone.
    std::vector<std::unique_ptr<FakeCard>> cards;
    std::vector<std::unique_ptr<FakePc>> pcs;
    // These point to the newest pair; a test that makes several dialogs in a loop sees those of
    // the current round.
    FakeCard* card = nullptr;
    FakePc* pc = nullptr;
};

TEST_F(MainDlgTest, StartUpLaysOutTheWindowAndAsksTheBrowsers) {
    // The file has to be there before Make, because the folder is emptied while the dialog starts
    // its work.
    PutInTemp("left-over.sav");
    auto dlg = Make(false);
    EXPECT_EQ(dlg->size(), QSize(701, 495));
    EXPECT_EQ(dlg->windowTitle(), "Torvelin for Game Cube");
    EXPECT_EQ(dlg->WebButton()->geometry(), QRect(42, 17, 138, 34));
    EXPECT_EQ(dlg->ExitButton()->geometry(), QRect(526, 17, 138, 34));
    EXPECT_EQ(dlg->SleepButton()->geometry(), QRect(526, 51, 138, 34));
    EXPECT_EQ(dlg->Indicator()->geometry(), QRect(252, 0, 196, 131));
    EXPECT_EQ(dlg->PcBar()->geometry(), QRect(90, 147, 213, 16));
    EXPECT_EQ(dlg->CardBar()->geometry(), QRect(426, 147, 213, 16));
    EXPECT_EQ(pc->calls, (std::vector<std::string>{"AddRoot", "Fill all"}));
    EXPECT_EQ(card->checks, 1);
    EXPECT_FALSE(dlg->ReaderPresent());
    // Bitmap 205 shows that no reader is there, 206 that one is. The comparison goes through
    // QImage, since QPixmap has no comparison of its own.
    EXPECT_EQ(dlg->Indicator()->pixmap().toImage(), LoadSkinBitmap(205u).toImage());
    EXPECT_TRUE(Listing(data.Temp()).empty()) << "the Temp folder is emptied at start";
    EXPECT_TRUE(Listing(data.TrashFiles()).empty())
        << "its files are the program's own: deleted, not trashed";
}

TEST_F(MainDlgTest, BuildingTheWindowStartsNoWorkUntilAskedOnce) {
    PutInTemp("left-over.sav");
    auto dlg = Make(true, {}, false);
    // Construction adds the PC tree's root and nothing more: no databases, no detection, and the
    // Temp folder is untouched.
    EXPECT_EQ(pc->calls, std::vector<std::string>{"AddRoot"});
    EXPECT_EQ(card->checks, 0);
    EXPECT_EQ(Listing(data.Temp()), std::vector<std::string>{"left-over.sav"});
    dlg->StartWork();
    // The second call must change nothing: one more "Fill all" or a second check would break the
    // counts below.
    dlg->StartWork();
    EXPECT_EQ(pc->calls, (std::vector<std::string>{"AddRoot", "Fill all"}));
    EXPECT_EQ(card->checks, 1);
    EXPECT_TRUE(dlg->ReaderPresent());
    EXPECT_TRUE(Listing(data.Temp()).empty());
}

TEST_F(MainDlgTest, ReaderPresentStartsOneCardReadUntilTheReaderGoes) {
    auto dlg = Make(true);
    EXPECT_TRUE(dlg->ReaderPresent());
    EXPECT_EQ(card->reads, 1);
    EXPECT_EQ(dlg->Indicator()->pixmap().toImage(), LoadSkinBitmap(206u).toImage());

    EXPECT_EQ(SendToMainWindow(WM_APP_READER_PRESENT), 1);
    EXPECT_EQ(card->reads, 1) << "a second arrival starts no second read";
    dlg->OnDeviceNodesChanged();
    EXPECT_EQ(card->checks, 1) << "no detection while the reader is present";

    // The dialog passes this on to ReaderRemoved, whose READER_ABSENT message then changes the
    // state and the indicator.
    dlg->OnReaderRemoved();
    EXPECT_EQ(card->removals, 1);
    EXPECT_FALSE(dlg->ReaderPresent());
    EXPECT_EQ(dlg->Indicator()->pixmap().toImage(), LoadSkinBitmap(205u).toImage());
    dlg->OnDeviceNodesChanged();
    EXPECT_EQ(card->checks, 2);
    EXPECT_EQ(card->reads, 2) << "the reader came back";
}

TEST_F(MainDlgTest, ProgressMovesOnlyAnActiveBar) {
    struct Case {
        const char* what;
        int beginSide;  // -1: no bar active
        intptr_t progressSide;
        float pcFraction, cardFraction;
    };
    // Card progress moves the card bar if that is active, else the PC bar if that one is; PC
    // progress moves the PC bar alone. A position of 50 is a fraction of 0.5.
    const Case cases[] = {
        {"card active, card progress", SIDE_CARD, SIDE_CARD, 0.0f, 0.5f},
        {"only PC active, card progress moves the PC bar", SIDE_PC, SIDE_CARD, 0.5f, 0.0f},
        {"PC active, PC progress", SIDE_PC, SIDE_PC, 0.5f, 0.0f},
        {"nothing active", -1, SIDE_PC, 0.0f, 0.0f},
        {"card active, PC progress", SIDE_CARD, SIDE_PC, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // Each case gets a new dialog, so no bar stays active from the case before.
        auto dlg = Make();
        if (c.beginSide >= 0)
            SendToMainWindow(WM_APP_PROGRESS_BEGIN, 0, c.beginSide);
        // The message counts as handled, with 1, even when no bar is there to move.
        EXPECT_EQ(SendToMainWindow(WM_APP_PROGRESS, 50, c.progressSide), 1);
        EXPECT_FLOAT_EQ(dlg->PcBar()->Fraction(), c.pcFraction) << c.what;
        EXPECT_FLOAT_EQ(dlg->CardBar()->Fraction(), c.cardFraction) << c.what;
    }
}

TEST_F(MainDlgTest, BusyAndWorkEndDriveTheBarsAndCardEnableTheCardBrowser) {
    auto dlg = Make();
    SendToMainWindow(WM_APP_BUSY_BEGIN, 0, SIDE_PC);
    EXPECT_TRUE(dlg->PcBarActive());
    EXPECT_TRUE(dlg->PcBar()->IsAnimationRunning());
    SendToMainWindow(WM_APP_WORK_END, 0, SIDE_PC);
    EXPECT_FALSE(dlg->PcBarActive());
    // The bar is inactive as soon as the message returns, but its animation may run on for a
    // moment, so its end is waited for.
    EXPECT_TRUE(WaitUntil([&] { return !dlg->PcBar()->IsAnimationRunning(); }));
    EXPECT_FLOAT_EQ(dlg->PcBar()->Fraction(), 0.0f);

    SendToMainWindow(WM_APP_CARD_ENABLE, 0);
    // The first parameter carries the state: 0 disables the card browser, 1 enables it.
    SendToMainWindow(WM_APP_CARD_ENABLE, 1);
    EXPECT_EQ(card->enables, (std::vector<bool>{false, true}));
}

TEST_F(MainDlgTest, WorkerThreadsWaitForTheHandler) {
    auto dlg = Make();
    std::atomic<intptr_t> result{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        SendToMainWindow(WM_APP_PROGRESS_BEGIN, 0, SIDE_CARD);
        result = SendToMainWindow(WM_APP_PROGRESS, 40, SIDE_CARD);
        done = true;
    });
    // Events must be served here before the join: the worker's sends wait for this thread, so
    // joining at once would block both for good.
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(result, 1);
    EXPECT_FLOAT_EQ(dlg->CardBar()->Fraction(), 0.4f) << "the handler had run when the send returned";
}

TEST_F(MainDlgTest, EnterIsIgnoredAndEscapeOnlyEmptiesTheTempFolder) {
    auto dlg = Make();
    PutInTemp("extracted.sav");
    QTest::keyClick(dlg.get(), Qt::Key_Return);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(Listing(data.Temp()).size(), 1u);
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->HasExited());
    // Escape leaves the window open but clears the folder that Return left alone.
    EXPECT_TRUE(Listing(data.Temp()).empty());
}

TEST_F(MainDlgTest, OnlyTheTopBandMovesTheWindow) {
    auto dlg = Make();
    struct Case {
        QPoint at;
        bool moves;
    };
    // Row 100 is the last that moves the window and 101 the first that does not. The events go
    // straight to the dialog, even at (400, 300), which lies inside the card browser's area of x
    // 366 to 652 and y 180 to 449.
    for (const Case& c : {Case{{10, 100}, true}, Case{{10, 101}, false}, Case{{300, 40}, true},
                          Case{{400, 300}, false}, Case{{100, 300}, false}}) {
        QTest::mousePress(dlg.get(), Qt::LeftButton, {}, c.at);
        EXPECT_EQ(dlg->IsDragging(), c.moves) << c.at.x() << "," << c.at.y();
        QTest::mouseRelease(dlg.get(), Qt::LeftButton, {}, c.at);
        EXPECT_FALSE(dlg->IsDragging());
    }
}

TEST_F(MainDlgTest, DoubleClickOnTheIndicatorShowsTheVersion) {
    auto dlg = Make();
    QTest::mouseDClick(dlg.get(), Qt::LeftButton, {}, QPoint(20, 300));
    EXPECT_TRUE(messages.Texts().empty());
    // This point is within the indicator, which covers x 252 to 447 and y 0 to 130; the click
    // before it was well outside.
    QTest::mouseDClick(dlg.get(), Qt::LeftButton, {}, QPoint(350, 60));
    EXPECT_EQ(messages.Texts(),
              std::vector<std::wstring>{L"Game Cube Torvelin for PC Version " TORVELIN_VERSION " Pro"});
}

TEST_F(MainDlgTest, SleepAndShowHideToggleTheWindow) {
    auto dlg = Make();
    // No notification area offscreen: Sleep minimises, so the window can always come back.
    dlg->OnCommand(IDC_SLEEP);
    EXPECT_TRUE(dlg->Hidden());
    // Either outcome counts as put away, so the check holds with or without a notification area.
    EXPECT_TRUE(dlg->isMinimized() || !dlg->isVisible());
    dlg->OnCommand(ID_TRAY_SHOW_HIDE);
    EXPECT_FALSE(dlg->Hidden());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->isMinimized());

    // A double-click on the icon is Show / Hide; a message for another icon is ignored.
    SendToMainWindow(WM_TRAY_NOTIFY, 161, TRAY_LBUTTONDBLCLK);
    EXPECT_FALSE(dlg->Hidden());
    SendToMainWindow(WM_TRAY_NOTIFY, 160, TRAY_LBUTTONDBLCLK);
    EXPECT_TRUE(dlg->Hidden());
    SendToMainWindow(WM_TRAY_NOTIFY, 160, TRAY_LBUTTONDBLCLK);
    EXPECT_FALSE(dlg->Hidden());
}

TEST_F(MainDlgTest, HidingTheWindowDoesNotEndTheProgram) {
    auto dlg = Make();
    bool runningWhileHidden = false;
    // Sleep with a notification area hides the window; a message box closes while it is hidden.
    QTimer::singleShot(20, dlg.get(), [&] { dlg->hide(); });
    // Qt by default ends the event loop when the last visible window closes. With the dialog
    // hidden at 20 ms, closing this one at 40 ms is just such a case.
    QTimer::singleShot(40, dlg.get(), [&] {
        QWidget other;
        other.show();
        other.close();
    });
    QTimer::singleShot(120, dlg.get(), [&] {
        // If the loop had already ended at 40 ms, this timer would not fire and the flag would
        // stay false. It is read before OnExit, which sets HasExited.
        runningWhileHidden = !dlg->isVisible() && !dlg->HasExited();
        dlg->OnExit();
    });
    dlg->Run();
    EXPECT_TRUE(runningWhileHidden);
    EXPECT_TRUE(dlg->HasExited());
}

TEST_F(MainDlgTest, TrayMenuHasShowHideAsDefaultAndTheWebAddress) {
    auto dlg = Make();
    QMenu* menu = dlg->TrayIcon().Menu();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Show / Hide");
    EXPECT_EQ(menu->defaultAction(), menu->actions()[0]);
    EXPECT_TRUE(menu->actions()[1]->text().startsWith("http"));
}

TEST_F(MainDlgTest, ExitEndsEveryThreadAndLeavesNothingBehind) {
    // The first round leaves by the Exit button, the second by closing the window as the desktop
    // does; both must clean up alike.
    for (bool fromDesktop : {false, true}) {
        auto dlg = Make(true);
        PutInTemp("extracted.sav");
        SendToMainWindow(WM_APP_BUSY_BEGIN, 0, SIDE_PC);
        card->StartWorker();
        // Exit has to meet a job in the middle of its sends, so at least four must have been
        // handled first.
        ASSERT_TRUE(WaitUntil([&] { return card->delivered > 3; }));
        if (fromDesktop)
            dlg->close();
        else
            dlg->ExitButton()->click();
        EXPECT_TRUE(dlg->HasExited()) << fromDesktop;
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(card->terminations, 1);
        EXPECT_TRUE(card->markedWhileWorkerWaits) << "jobs are told before Exit stops serving them";
        EXPECT_FALSE(card->worker.joinable()) << "the card job was joined";
        EXPECT_EQ(pc->calls.back(), "Terminate");
        EXPECT_FALSE(dlg->PcBar()->IsAnimationRunning());
        EXPECT_FALSE(dlg->TrayIcon().IsShown());
        EXPECT_TRUE(Listing(data.Temp()).empty());
    }
}

TEST_F(MainDlgTest, ExitFromASignalClosesWhateverIsOpen) {
    // Each of these runs a loop of its own that Exit must end.
    const std::vector<std::pair<const char*, std::function<void()>>> open = {
        {"question", [] { EXPECT_EQ(AppMessageBox(L"Overwrite?", MB_YESNO), IDNO); }},
        {"menu",
         [] {
             QMenu menu;
             menu.addAction("Delete");
             EXPECT_EQ(menu.exec(QPoint(10, 10)), nullptr);
         }},
        {"dialog closed only by its buttons",
         [] {
             CSaveDescriptionDlg dialog;
             EXPECT_EQ(dialog.DoModal(), QDialog::Rejected);
         }},
    };
    // run() blocks in the loop it opens, and returns only because the timer set before it calls
    // OnExit. Each entry checks the answer for nothing chosen: IDNO, no action, or Rejected. A
    // loop that Exit missed would leave the test hanging.
    for (const auto& [what, run] : open) {
        auto dlg = Make();
        // The question needs the real box with a loop of its own, so the handler is set to the
        // skinned one for this round and to the stderr one after it.
        InstallSkinnedMessageBox();
        QTimer::singleShot(30, dlg.get(), [&] { dlg->OnExit(); });
        run();
        EXPECT_TRUE(dlg->HasExited()) << what;
        SetMessageBoxHandler(StderrMessageBox);
    }
}

TEST_F(MainDlgTest, VolumesArriveAndGoThroughTheMonitor) {
    TempFolder fake;
    std::filesystem::create_directories(fake / "sys/class/block/sdz1");
    // The disk's folder and this flag must exist before the mount line appears, since the monitor
    // looks under the sysfs root given below.
    WriteFile(fake / "sys/class/block/sdz1/removable", {'1', '\n'});
    std::filesystem::create_directories(fake / "media/CARD");
    WriteFile(fake / "mounts", {});
    CMainDlg::Settings settings;
    settings.volumes.mountTable = fake / "mounts";
    settings.volumes.sysfsRoot = fake / "sys";
    settings.volumes.labelFolder = fake / "by-label";
    settings.volumeRescanMs = 20;
    auto dlg = Make(false, settings);

    // A line as in the system's mount table: device, mount point, file system, options and two
    // numbers.
    std::string line = "/dev/sdz1 " + (fake / "media/CARD").string() + " vfat rw 0 0\n";
    WriteFile(fake / "mounts", std::vector<uint8_t>(line.begin(), line.end()));
    const std::string arrived = "Arrived " + (fake / "media/CARD").string();
    // The rescan comes from a timer, so the news arrives only while events are served; the last
    // entry tells which came latest.
    EXPECT_TRUE(WaitUntil([&] { return pc->calls.back() == arrived; }));
    WriteFile(fake / "mounts", {});
    const std::string removed = "Removed " + (fake / "media/CARD").string();
    EXPECT_TRUE(WaitUntil([&] { return pc->calls.back() == removed; }));

    dlg->OnExit();
    EXPECT_TRUE(dlg->HasExited());
    WriteFile(fake / "mounts", std::vector<uint8_t>(line.begin(), line.end()));
    // 100 ms would be time for about five rescans at 20 ms each, so a monitor still running would
    // have reported the volume again.
    QTest::qWait(100);
    EXPECT_EQ(pc->calls.back(), "Terminate") << "no volume news after Exit";
}

}  // namespace

namespace {

// While hidden by Sleep, the end or failure of a long job (one with a progress bar) reaches the
// desktop; a visible window, or a short job, tells it nothing.
TEST_F(MainDlgTest, ALongJobThatEndsWhileHiddenIsNotified) {
    std::vector<QString> told;
    CMainDlg::Settings settings;
    // Takes the place of the desktop's notification and keeps title and body as one text; told
    // must outlive the dialog, which may call this until it is gone.
    settings.notify = [&](const QString& title, const QString& body) {
        told.push_back(title + ": " + body);
        return true;
    };
    auto dlg = Make(false, settings);
    // PROGRESS_BEGIN is what makes a job a long one here; the one opened with BUSY_BEGIN further
    // down must stay unreported.
    auto longJob = [](intptr_t side, uintptr_t result) {
        SendToMainWindow(WM_APP_PROGRESS_BEGIN, 0, side);
        SendToMainWindow(WM_APP_WORK_END, result, side);
    };
    longJob(SIDE_CARD, kJobSucceeded);
    EXPECT_TRUE(told.empty()) << "the window is in view";
    dlg->OnSleep();
    ASSERT_TRUE(dlg->Hidden());
    longJob(SIDE_CARD, kJobSucceeded);
    longJob(SIDE_PC, kJobFailed);
    SendToMainWindow(WM_APP_BUSY_BEGIN, 0, SIDE_PC);
    SendToMainWindow(WM_APP_WORK_END, 0, SIDE_PC);
    // Four jobs ended but two are told: the first ended in view of the user, and the last had no
    // progress bar.
    EXPECT_EQ(told, (std::vector<QString>{
                        "Torvelin: The work on the card has ended.",
                        "Torvelin: The work on the PC folders failed; Torvelin's window says why."}));
}

}  // namespace

// The background's menu and the About box it opens wear the skin, as the message box does: the
// menu's frame, white body, selection colour and the dialogs' font face; the About box is the
// skinned box on its own bitmap. A menu of the default style shows none of them.
TEST_F(MainDlgTest, TheBackgroundMenuAndTheAboutBoxWearTheSkin) {
    auto dlg = Make();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    QImage menuImage, selectedImage, aboutImage;
    bool menuSkinned = false, aboutSkinned = false;
    QString menuFace, aboutText;
    auto* poll = new QTimer(dlg.get());
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // The popup may be found before it is shown or filled; such a round is passed over and the
        // timer tries again.
        if (!menu || !menu->isVisible() || menu->actions().isEmpty())
            return;
        // Stopped before the key press, because the About box runs a loop in which the timer would
        // otherwise fire again.
        poll->stop();
        menuSkinned = qobject_cast<CSkinMenu*>(menu) != nullptr;
        menuFace = menu->font().family();
        menuImage = menu->grab().toImage();
        // The first picture was taken with nothing selected, so the two differ by the selection;
        // Return then runs this same item, which opens the About box.
        menu->setActiveAction(menu->actions().first());
        selectedImage = menu->grab().toImage();
        QTest::keyClick(menu, Qt::Key_Return);
    });
    poll->start();
    // Set up before the menu is asked for, since the box is modal and has to be pictured and
    // closed from within its own loop.
    WhenModalShown<CMessageBox>([&](CMessageBox* box) {
        aboutSkinned = true;
        aboutText = box->Text();
        aboutImage = box->grab().toImage();
        box->OkButton()->click();
    });
    const QPoint at(300, 140);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, dlg->mapToGlobal(at));
    QApplication::sendEvent(dlg.get(), &event);
    // The picture is the last result the callback stores, so once it is there the box's text is
    // too.
    ASSERT_TRUE(WaitUntil([&] { return !aboutImage.isNull(); }));

    ASSERT_TRUE(menuSkinned);
    ASSERT_FALSE(menuImage.isNull());
    EXPECT_EQ(menuFace, QString::fromStdWString(g_fontFace));
    const int middle = menuImage.width() / 2;
    EXPECT_EQ(QColor(menuImage.pixel(middle, 0)), QColor(0x5B, 0x4F, 0xE0)) << "the top of the frame";
    EXPECT_EQ(QColor(menuImage.pixel(0, menuImage.height() / 2)), QColor(0x8A, 0x94, 0xA8)) << "the frame";
    EXPECT_EQ(QColor(menuImage.pixel(middle, 4)), QColor(Qt::white)) << "the body";
    // Left of the item's text, in its padding.
    EXPECT_EQ(QColor(menuImage.pixel(8, menuImage.height() / 2)), QColor(Qt::white));
    // The same spot, 8 pixels in and halfway down, was white in the first picture, so the colour
    // comes from the selection.
    EXPECT_EQ(QColor(selectedImage.pixel(8, selectedImage.height() / 2)), QColor(14, 74, 165))
        << "the selected item";
    // A plain menu as a control: if it had the same top colour, the frame check above would prove
    // nothing about the skin.
    QMenu plain;
    plain.addAction(QStringLiteral("About"));
    const QImage plainImage = plain.grab().toImage();
    EXPECT_NE(QColor(plainImage.pixel(plainImage.width() / 2, 0)), QColor(0x5B, 0x4F, 0xE0))
        << "the default style draws another menu";

    ASSERT_TRUE(aboutSkinned);
    EXPECT_TRUE(aboutText.startsWith("GC Torvelin Version ")) << aboutText.toStdString();
    // Left of the text and above the buttons the box shows its bitmap as it is.
    const QImage skin = LoadSkinBitmap(185u).toImage();
    ASSERT_FALSE(skin.isNull());
    // Equal widths let one coordinate be used in both pictures; the points lie 8 pixels from
    // either side and in the middle near the top.
    ASSERT_EQ(aboutImage.width(), skin.width());
    for (const QPoint p : {QPoint(8, 60), QPoint(skin.width() - 8, 60), QPoint(skin.width() / 2, 20)})
        EXPECT_EQ(QColor(aboutImage.pixel(p)), QColor(skin.pixel(p))) << p.x() << "," << p.y();
}
