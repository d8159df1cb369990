// SPDX-License-Identifier: GPL-3.0-or-later
// AppMessageBox through the skinned box: on the GUI thread, from a worker that waits for the
// answer, the give-up at exit that keeps a waiting worker from blocking the program's end, and
// where the box opens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "controls/CHoverButton.h"
#include "controls/CMessageBox.h"
#include "controls/MessageBoxHandler.h"
#include "platform/MessageBox.h"

namespace {
CMessageBox* VisibleBox() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<CMessageBox*>(w); box && box->isVisible())
            return box;
    }
    return nullptr;
}

class SkinnedHandler : public ::testing::Test {
protected:
    void SetUp() override {
        previous = SetMessageBoxHandler(nullptr);
        InstallSkinnedMessageBox();
    }
    void TearDown() override { SetMessageBoxHandler(std::move(previous)); }

    // Answers the next box that opens by clicking the chosen button, and notes its text.
    void AnswerNextBox(CHoverButton* (CMessageBox::*button)() const) {
        auto* timer = new QTimer(qApp);
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, button] {
            if (CMessageBox* box = VisibleBox()) {
                seenText = box->Text();
                seenOnGuiThread = QThread::currentThread() == qApp->thread();
                seenGeometry = box->geometry();
                timer->deleteLater();
                QTest::mouseClick((box->*button)(), Qt::LeftButton);
            }
        });
        timer->start(5);
    }

    MessageBoxHandler previous;
    QString seenText;
    bool seenOnGuiThread = false;
    QRect seenGeometry;
};
}  // namespace

TEST_F(SkinnedHandler, GuiThreadRequestShowsTheBox) {
    AnswerNextBox(&CMessageBox::NoButton);
    EXPECT_EQ(AppMessageBox(L"Delete 2 saves from the card?", MB_YESNO), IDNO);
    EXPECT_EQ(seenText, QStringLiteral("Delete 2 saves from the card?"));
}

TEST_F(SkinnedHandler, WorkerRequestIsShownOnTheGuiThreadAndWaitsForTheAnswer) {
    AnswerNextBox(&CMessageBox::YesButton);
    std::atomic<int> answer{-1};
    std::thread worker([&] { answer = AppMessageBox(L"Replace the save on the card?", MB_YESNO); });
    // The worker blocks until the box on the GUI thread is answered.
    QTRY_VERIFY_WITH_TIMEOUT(answer != -1, 10000);
    worker.join();
    EXPECT_EQ(answer, IDYES);
    EXPECT_TRUE(seenOnGuiThread);
    EXPECT_EQ(seenText, QStringLiteral("Replace the save on the card?"));
}

TEST_F(SkinnedHandler, AbandonAnswersAWaitingWorkerWithTheSafeAnswer) {
    std::atomic<int> answer{-1};
    std::thread worker([&] { answer = AppMessageBox(L"Overwrite?", MB_YESNO); });
    // The GUI thread is busy (as when it joins workers at exit) and never shows the box.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    AbandonPendingMessageBoxes();
    worker.join();
    EXPECT_EQ(answer, IDNO);
    // Once abandoned, later questions are answered at once as well.
    std::thread late([&] { answer = AppMessageBox(L"Again?", MB_YESNO); });
    late.join();
    EXPECT_EQ(answer, IDNO);
    // A question queued before the abandon is never shown after the handler is installed again.
    InstallSkinnedMessageBox();
    QTest::qWait(20);
    EXPECT_EQ(VisibleBox(), nullptr);
}

// A question opens centred over the program's window wherever the user moved it, not in the
// middle of the screen: also when the window is not the active one (a drop from a file manager
// leaves the other program active), and when a worker asks. Nearer an edge than half the box,
// it stays on the screen.
TEST_F(SkinnedHandler, TheBoxOpensCentredOverTheProgramsWindow) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* where;
        QPoint topLeft;
        bool activate;
        bool fromWorker;
    };
    const Case cases[] = {
        {"top left, active", screen.topLeft() + QPoint(20, 10), true, false},
        {"bottom right, not active", screen.bottomRight() - QPoint(430, 330), false, false},
        {"top left, asked by a worker", screen.topLeft() + QPoint(30, 20), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        QWidget window;
        window.resize(420, 320);
        window.move(c.topLeft);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        if (c.activate)
            window.activateWindow();
        else
            QApplication::setActiveWindow(nullptr);
        AnswerNextBox(&CMessageBox::NoButton);
        if (c.fromWorker) {
            std::atomic<int> answer{-1};
            std::thread worker([&] { answer = AppMessageBox(L"Replace the save?", MB_YESNO); });
            QTRY_VERIFY_WITH_TIMEOUT(answer != -1, 10000);
            worker.join();
        } else {
            AppMessageBox(L"Replace the save?", MB_YESNO);
        }
        ASSERT_FALSE(seenGeometry.isEmpty());
        EXPECT_LE((seenGeometry.center() - window.geometry().center()).manhattanLength(), 2)
            << "box at " << seenGeometry.x() << "," << seenGeometry.y() << ", window at " << window.x() << ","
            << window.y();
        EXPECT_TRUE(screen.contains(seenGeometry))
            << "box at " << seenGeometry.x() << "," << seenGeometry.y();
    }
    // A window at the screen's corner: the box is pushed back onto the screen.
    QWidget corner;
    corner.resize(200, 120);
    corner.move(screen.topLeft());
    corner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&corner));
    AnswerNextBox(&CMessageBox::NoButton);
    AppMessageBox(L"Replace the save?", MB_YESNO);
    EXPECT_TRUE(screen.contains(seenGeometry)) << "box at " << seenGeometry.x() << "," << seenGeometry.y();
    EXPECT_TRUE(seenGeometry.intersects(corner.geometry()));
}
